#pragma once
// The environment that the client starts the broker with: this process's
// own as it is at the start, with the caller's changes (BrokerOptions::
// environment), and where that environment puts the broker's pipe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillstroke/broker_client.h>

#include "base/result.h"
#include "os/pipe_dir.h"

namespace quillstroke::detail {

class BrokerEnvironment {
public:
    // This process's environment with `changes`: a name with a value sets
    // it, a name without one removes it. Fails, naming the entry at fault,
    // for a name that is empty or holds "=" or a NUL, and for a value that
    // holds a NUL: the broker could not be given it.
    static base::Result<BrokerEnvironment> From(const BrokerOptions::Changes& changes);

    // The value of `name` (a view into this environment, valid until it is
    // changed), or nothing when it is unset or empty: an empty setting
    // counts as none, as the broker reads it.
    std::optional<std::string_view> Setting(std::string_view name) const;
    // Sets `name` to `value`, in place of any value it had.
    void Set(const std::string& name, const std::string& value);

    // The pipe directory of a broker started with this environment, as it
    // chooses it. When the caller changed a variable that the choice depends
    // on, the directory is also set as QUILLSTROKE_PIPE_DIR, so that broker
    // and client settle on the same one whatever this process's own settings.
    os::PipeDirectoryChoice SettlePipeDirectory();

    // "NAME=value" entries, for starting the broker.
    const std::vector<std::string>& Entries() const { return entries_; }

private:
    BrokerEnvironment() = default;

    // The index of the entry of `name`, or the number of entries.
    std::size_t Find(std::string_view name) const;

    std::vector<std::string> entries_;
    bool pipe_settings_changed_ = false;
};

}  // namespace quillstroke::detail
