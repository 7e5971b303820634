// A small fuzzing driver for targets that clang cannot build (qpdf's headers
// need a newer clang than the one at hand), so that GCC builds them with its
// sanitizers instead. It runs the target's LLVMFuzzerTestOneInput as
// libFuzzer would, and takes a few of libFuzzer's flags:
//
//   TARGET [-max_total_time=SECONDS] [-dict=FILE] [-artifact_prefix=PREFIX]
//          [-max_len=BYTES] [-timeout=SECONDS] [-seed=N] CORPUS_DIR_OR_FILE...
//
// Without -max_total_time it only replays: each file of the corpus runs once
// (a regression test). With it, after the replay it mutates inputs of the
// corpus for that long: libFuzzer's kinds of byte mutation, the
// dictionary's tokens, splices of two inputs, and the target's own
// LLVMFuzzerCustomMutator when it has one. An input that reaches code of the
// target no other did (GCC's -fsanitize-coverage=trace-pc on the code under
// test) joins the corpus and is written to the first corpus folder, named by
// its hash.
//
// An input that makes the target crash (a sanitizer's report, a signal, an
// abort) is written to PREFIX + "crash-<hash>", one that runs longer than
// -timeout to PREFIX + "timeout-<hash>"; the process then ends as the
// sanitizer ends it (or with 70 for a timeout), so a non-zero status means a
// finding.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) size_t LLVMFuzzerCustomMutator(std::uint8_t* data, size_t size, size_t max_size,
                                                                unsigned int seed);
// The sanitizers' runtime, when the program has one, calls this back before
// it ends the process over a fault.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Coverage: GCC calls __sanitizer_cov_trace_pc at each basic block of the
// code built with -fsanitize-coverage=trace-pc; each block's address is
// counted in a slot of this map.
constexpr std::size_t kMapSize = 1 << 16;
std::array<std::uint8_t, kMapSize> g_hits;
// The counts seen so far, as libFuzzer buckets them (1, 2, 3, 4-7, 8-15,
// 16-31, 32-127, 128+), one bit per bucket.
std::array<std::uint8_t, kMapSize> g_seen;

// What the current input is, for the handlers that keep it when it crashes.
const std::uint8_t* g_input = nullptr;
std::size_t g_input_size = 0;
std::string g_artifact_prefix = "./";

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Writes the current input to PREFIX + kind + "-" + its hash. Only calls
// that are safe in a signal handler.
void KeepInput(const char* kind) {
    if (g_input == nullptr) return;
    char name[4096];
    std::snprintf(name, sizeof name, "%s%s-%016llx", g_artifact_prefix.c_str(), kind,
                  static_cast<unsigned long long>(Hash(g_input, g_input_size)));
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        for (std::size_t done = 0; done < g_input_size;) {
            const ssize_t wrote = ::write(fd, g_input + done, g_input_size - done);
            if (wrote <= 0) break;
            done += static_cast<std::size_t>(wrote);
        }
        ::close(fd);
    }
    const char intro[] = "\nmutation_driver: the input that failed is kept as ";
    (void)!::write(STDERR_FILENO, intro, sizeof intro - 1);
    (void)!::write(STDERR_FILENO, name, std::strlen(name));
    (void)!::write(STDERR_FILENO, "\n", 1);
}

void OnSanitizerDeath() { KeepInput("crash"); }

void OnTimeout(int) {
    KeepInput("timeout");
    ::_exit(70);
}

// An exception that left the target: say what it was.
void OnTerminate() {
    if (const std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "mutation_driver: the target let an exception out: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "mutation_driver: the target let an exception out that is no std::exception\n");
        }
    }
    KeepInput("crash");
    std::abort();
}

std::uint8_t Bucket(std::uint8_t count) {
    if (count == 0) return 0;
    if (count <= 3) return static_cast<std::uint8_t>(1u << (count - 1));
    if (count <= 7) return 8;
    if (count <= 15) return 16;
    if (count <= 31) return 32;
    if (count <= 127) return 64;
    return 128;
}

struct Options {
    long max_total_time = 0;
    std::size_t max_len = 64 * 1024;
    unsigned timeout = 25;
    unsigned seed = 0;
    std::vector<std::string> dictionary_files;
    std::vector<std::string> corpus;
};

class Fuzzer {
public:
    explicit Fuzzer(const Options& options) : options_(options), random_(options.seed) {
        for (const std::string& file : options.dictionary_files) ReadDictionary(file);
    }

    // Runs `input` once; true when it reached code no input reached before.
    bool Run(const Bytes& input) {
        g_hits.fill(0);
        g_input = input.data();
        g_input_size = input.size();
        ::alarm(options_.timeout);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ::alarm(0);
        g_input = nullptr;
        ++runs_;
        bool fresh = false;
        for (std::size_t slot = 0; slot < kMapSize; ++slot) {
            const std::uint8_t bucket = Bucket(g_hits[slot]);
            if ((bucket & ~g_seen[slot]) != 0) {
                g_seen[slot] |= bucket;
                fresh = true;
            }
        }
        return fresh;
    }

    void Replay(const std::vector<Bytes>& inputs) {
        for (const Bytes& input : inputs) {
            if (Run(input)) corpus_.push_back(input);
        }
        // Inputs that add nothing are still mutated from, as long as there are none better.
        if (corpus_.empty()) corpus_ = inputs;
        if (corpus_.empty()) corpus_.push_back(Bytes{});
    }

    void Fuzz(const fs::path& out) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(options_.max_total_time);
        auto next_report = start + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            Bytes input = Mutant();
            if (Run(input)) {
                corpus_.push_back(input);
                if (!out.empty()) {
                    char name[32];
                    std::snprintf(name, sizeof name, "%016llx",
                                  static_cast<unsigned long long>(Hash(input.data(), input.size())));
                    std::ofstream(out / name, std::ios::binary)
                        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
                }
            }
            if (std::chrono::steady_clock::now() >= next_report) {
                Report("pulse");
                next_report += std::chrono::seconds(10);
            }
        }
        Report("done ");
    }

    void Report(const char* what) const {
        const auto covered = std::count_if(g_seen.begin(), g_seen.end(), [](std::uint8_t bits) { return bits != 0; });
        std::fprintf(stderr, "#%llu\t%s cov: %ld corp: %zu\n", static_cast<unsigned long long>(runs_), what,
                     static_cast<long>(covered), corpus_.size());
    }

    std::uint64_t Runs() const { return runs_; }

    // The byte-level mutations (libFuzzer's LLVMFuzzerMutate).
    std::size_t Mutate(std::uint8_t* data, std::size_t size, std::size_t max_size) {
        Bytes bytes(data, data + size);
        const int rounds = 1 + static_cast<int>(Below(4));
        for (int round = 0; round < rounds; ++round) MutateOnce(bytes, max_size);
        std::copy(bytes.begin(), bytes.end(), data);
        return bytes.size();
    }

private:
    std::size_t Below(std::size_t limit) {
        return limit == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, limit - 1)(random_);
    }

    Bytes Mutant() {
        Bytes input = corpus_[Below(corpus_.size())];
        if (Below(8) == 0 && corpus_.size() > 1) {
            // Splice: the start of this input, the rest of another.
            const Bytes& other = corpus_[Below(corpus_.size())];
            const std::size_t cut = Below(input.size() + 1);
            const std::size_t from = Below(other.size() + 1);
            input.resize(cut);
            input.insert(input.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        }
        if (input.size() > options_.max_len) input.resize(options_.max_len);
        const std::size_t size = input.size();
        input.resize(options_.max_len);
        const std::size_t mutated =
            LLVMFuzzerCustomMutator != nullptr
                ? LLVMFuzzerCustomMutator(input.data(), size, options_.max_len, static_cast<unsigned>(random_()))
                : Mutate(input.data(), size, options_.max_len);
        input.resize(std::min(mutated, options_.max_len));
        return input;
    }

    void MutateOnce(Bytes& bytes, std::size_t max_size) {
        switch (Below(9)) {
            case 0:  // flip a bit
                if (!bytes.empty()) bytes[Below(bytes.size())] ^= static_cast<std::uint8_t>(1u << Below(8));
                break;
            case 1:  // set a byte
                if (!bytes.empty()) bytes[Below(bytes.size())] = static_cast<std::uint8_t>(Below(256));
                break;
            case 2: {  // erase a run
                if (bytes.empty()) break;
                const std::size_t at = Below(bytes.size());
                const std::size_t length = 1 + Below(std::min<std::size_t>(bytes.size() - at, 64));
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
                break;
            }
            case 3: {  // insert random bytes
                const std::size_t length = 1 + Below(8);
                if (bytes.size() + length > max_size) break;
                Bytes inserted(length);
                for (std::uint8_t& byte : inserted) byte = static_cast<std::uint8_t>(Below(256));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(Below(bytes.size() + 1)), inserted.begin(),
                             inserted.end());
                break;
            }
            case 4: {  // copy a run over another place, or insert it there
                if (bytes.empty()) break;
                const std::size_t from = Below(bytes.size());
                const std::size_t length = 1 + Below(std::min<std::size_t>(bytes.size() - from, 128));
                const Bytes run(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes.begin() + static_cast<std::ptrdiff_t>(from + length));
                const std::size_t to = Below(bytes.size());
                if (Below(2) == 0 && bytes.size() + length <= max_size) {
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(to), run.begin(), run.end());
                } else {
                    for (std::size_t i = 0; i < length && to + i < bytes.size(); ++i) bytes[to + i] = run[i];
                }
                break;
            }
            case 5:
            case 6: {  // a token of the dictionary, inserted or written over
                if (dictionary_.empty()) break;
                const std::string& token = dictionary_[Below(dictionary_.size())];
                const std::size_t at = Below(bytes.size() + 1);
                if (Below(2) == 0 && bytes.size() + token.size() <= max_size) {
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), token.begin(), token.end());
                } else {
                    for (std::size_t i = 0; i < token.size() && at + i < bytes.size(); ++i) {
                        bytes[at + i] = static_cast<std::uint8_t>(token[i]);
                    }
                }
                break;
            }
            case 7: {  // a decimal number changed to another
                if (bytes.empty()) break;
                std::size_t at = Below(bytes.size());
                while (at < bytes.size() && (bytes[at] < '0' || bytes[at] > '9')) ++at;
                if (at == bytes.size()) break;
                std::size_t end = at;
                while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
                static const char* const kNumbers[] = {"0", "1", "-1", "2147483647", "2147483648", "4294967295",
                                                       "9223372036854775807", "99999999999999999999", "65535", "255"};
                std::string number = kNumbers[Below(std::size(kNumbers))];
                if (Below(2) == 0) {
                    const std::string old(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
                    // strtoll stops at its limits, so the change cannot overflow.
                    const long long value = std::clamp(std::strtoll(old.c_str(), nullptr, 10), -(1LL << 62), 1LL << 62);
                    number = std::to_string(value + static_cast<long long>(Below(33)) - 16);
                }
                if (bytes.size() - (end - at) + number.size() > max_size) break;
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), number.begin(), number.end());
                break;
            }
            default:  // cut the end off, now and then: most formats stop reading at once then
                if (!bytes.empty() && Below(4) == 0) bytes.resize(Below(bytes.size()));
                break;
        }
    }

    // libFuzzer's dictionary format: one token a line, in double quotes,
    // optionally after a name and "="; \\, \" and \xNN escapes.
    void ReadDictionary(const std::string& file) {
        std::ifstream in(file);
        if (!in) {
            std::fprintf(stderr, "mutation_driver: cannot read the dictionary %s\n", file.c_str());
            std::exit(1);
        }
        for (std::string line; std::getline(in, line);) {
            const std::size_t open = line.find('"');
            const std::size_t close = line.rfind('"');
            if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
            std::string token;
            for (std::size_t i = open + 1; i < close; ++i) {
                if (line[i] == '\\' && i + 1 < close) {
                    if (line[i + 1] == 'x' && i + 3 < close) {
                        token.push_back(static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                        i += 3;
                    } else {
                        token.push_back(line[++i]);
                    }
                } else {
                    token.push_back(line[i]);
                }
            }
            if (!token.empty()) dictionary_.push_back(token);
        }
    }

    Options options_;
    std::mt19937 random_;
    std::vector<std::string> dictionary_;
    std::vector<Bytes> corpus_;
    std::uint64_t runs_ = 0;
};

Fuzzer* g_fuzzer = nullptr;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ParseFlag(std::string_view argument, std::string_view name, std::string& value) {
    if (!argument.starts_with(name) || argument.substr(name.size(), 1) != "=") return false;
    value = argument.substr(name.size() + 1);
    return true;
}

}  // namespace

extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined)) void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uint8_t& slot = g_hits[(pc ^ (pc >> 16)) & (kMapSize - 1)];
    if (slot != 255) ++slot;
}

extern "C" size_t LLVMFuzzerMutate(std::uint8_t* data, size_t size, size_t max_size) {
    return g_fuzzer->Mutate(data, size, max_size);
}

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string value;
        if (ParseFlag(argument, "-max_total_time", value)) {
            options.max_total_time = std::stol(value);
        } else if (ParseFlag(argument, "-max_len", value)) {
            options.max_len = std::stoul(value);
        } else if (ParseFlag(argument, "-timeout", value)) {
            options.timeout = static_cast<unsigned>(std::stoul(value));
        } else if (ParseFlag(argument, "-seed", value)) {
            options.seed = static_cast<unsigned>(std::stoul(value));
        } else if (ParseFlag(argument, "-dict", value)) {
            options.dictionary_files.push_back(value);
        } else if (ParseFlag(argument, "-artifact_prefix", value)) {
            g_artifact_prefix = value;
        } else if (argument.starts_with("-")) {
            std::fprintf(stderr, "mutation_driver: unknown flag %s\n", argv[i]);
            return 64;
        } else {
            options.corpus.emplace_back(argument);
        }
    }
    if (options.seed == 0) options.seed = static_cast<unsigned>(std::random_device()());

    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(OnSanitizerDeath);
    std::set_terminate(OnTerminate);
    struct sigaction timeout {};
    timeout.sa_handler = OnTimeout;
    ::sigaction(SIGALRM, &timeout, nullptr);

    // The corpus: each file named, and the files of each folder named, in
    // name order.
    std::vector<Bytes> inputs;
    for (const std::string& place : options.corpus) {
        std::vector<fs::path> files;
        if (fs::is_directory(place)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(place)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else if (fs::is_regular_file(place)) {
            files.emplace_back(place);
        } else {
            std::fprintf(stderr, "mutation_driver: no corpus file or folder %s\n", place.c_str());
            return 1;
        }
        for (const fs::path& file : files) inputs.push_back(ReadBytes(file));
    }

    Fuzzer fuzzer(options);
    g_fuzzer = &fuzzer;
    fuzzer.Replay(inputs);
    fuzzer.Report("INITED");
    if (options.max_total_time > 0) {
        fs::path out;
        if (!options.corpus.empty() && fs::is_directory(options.corpus.front())) out = options.corpus.front();
        fuzzer.Fuzz(out);
    }
    std::fprintf(stderr, "stat::number_of_executed_units: %llu\n", static_cast<unsigned long long>(fuzzer.Runs()));
    return 0;
}
