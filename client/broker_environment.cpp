/*
 * Builds the environment list for the broker: it validates the caller's changes, copies this
 * process's variables except the changed ones, then appends the new values. Lookups and later
 * edits work on that one list of "NAME=value" entries. The pipe directory is settled last, and
 * written back into the list if a change touched a variable it depends on.
 */
#include "client/broker_environment.h"

#include <algorithm>
#include <optional>
#include <string>

extern char** environ;

namespace quillstroke::detail {
namespace {

// What decides where the broker makes its pipe (os/pipe_dir.h): the home
// only when the shared folder's name is taken by another user.
constexpr std::string_view kPipeSettings[] = {"QUILLSTROKE_PIPE_DIR", "XDG_RUNTIME_DIR", "HOME"};

// An entry without "=" is its own name in full, since substr accepts npos as a length.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// A name and value for messages, with a NUL shown as \0.
std::string Shown(std::string_view text) {
    std::string shown;
    for (char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return shown;
}

tl::unexpected<base::Failure> Refuse(const std::string& why) {
    return base::Fail("cannot start the broker: its environment " + why);
}

}  // namespace

base::Result<BrokerEnvironment> BrokerEnvironment::From(const BrokerOptions::Changes& changes) {
    // All changes are checked before anything is copied, so a refused change never yields a partly
    // built environment.
    for (const auto& [name, value] : changes) {
        if (name.empty()) return Refuse("holds a variable without a name");
        // The explicit length 2 keeps the NUL in the set; built from the bare literal, the view
        // would end after "=".
        if (name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
            return Refuse("variable name \"" + Shown(name) + "\" holds \"=\" or a NUL character");
        }
        if (value && value->find('\0') != std::string::npos) {
            return Refuse("variable " + name + " has a value with a NUL character");
        }
    }
    BrokerEnvironment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Every inherited entry of a changed name is dropped, even a duplicate, so the value
        // appended below is the only one.
        if (!changes.contains(std::string(NameOf(text)))) environment.entries_.emplace_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value) environment.entries_.push_back(name + "=" + *value);
        // Checked outside the test for a value, because removing one of these variables can move
        // the pipe just as setting it can.
        if (std::find(std::begin(kPipeSettings), std::end(kPipeSettings), name) != std::end(kPipeSettings)) {
            environment.pipe_settings_changed_ = true;
        }
    }
    return environment;
}

std::size_t BrokerEnvironment::Find(std::string_view name) const {
    std::size_t index = 0;
    while (index < entries_.size() && NameOf(entries_[index]) != name) ++index;
    return index;
}

std::optional<std::string_view> BrokerEnvironment::Setting(std::string_view name) const {
    const std::size_t index = Find(name);
    if (index == entries_.size()) return std::nullopt;
    // The extra 1 skips the "=": for "HOME=/x" the name has 4 characters, so the value starts at
    // index 5.
    const std::string_view value = std::string_view(entries_[index]).substr(name.size() + 1);
    return value.empty() ? std::nullopt : std::optional<std::string_view>(value);
}

void BrokerEnvironment::Set(const std::string& name, const std::string& value) {
    const std::size_t index = Find(name);
    if (index < entries_.size()) {
        entries_[index] = name + "=" + value;
    } else {
        entries_.push_back(name + "=" + value);
    }
}

os::PipeDirectoryChoice BrokerEnvironment::SettlePipeDirectory() {
    // Unchanged settings: the broker reads the very values this process has.
    if (!pipe_settings_changed_) return os::ChoosePipeDirectory();
    os::PipeDirectoryChoice choice = os::ChoosePipeDirectoryFrom([this](const char* name) {
        const std::optional<std::string_view> value = Setting(name);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    });
    // Follows the choice, which must read the caller's settings before this entry replaces them.
    Set("QUILLSTROKE_PIPE_DIR", choice.path);
    return choice;
}

}  // namespace quillstroke::detail
