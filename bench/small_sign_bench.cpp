// Small signatures through the real broker, each beside its reference, timed
// alternately in the same iterations and compared by their medians:
//
// BM_SignCertBesideSshAgent: SignCert of 16 bytes (and of 200 KB) beside
// OpenSSH's ssh-agent signing the same bytes with the same RSA-2048 key
// (rsa-sha2-256), both over a Unix socket from this process. The counter
// vs_ssh_agent is median(broker) / median(agent). Skipped, saying why, where
// ssh-agent or ssh-add is missing (Debian package openssh-client).
//
// BM_SignCertLargeStoreBesideOneEntry: SignCert of 16 bytes from a folder
// store of 2,000 other entries before the chosen one, beside the same from a
// store of that one entry; vs_one_entry is the ratio of the medians, and
// vs_one_entry_cpu the ratio of the processor time that each broker used
// (from /proc), which a loaded machine disturbs far less.

#include <benchmark/benchmark.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "ipc/message_ids.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/env_override.h"
#include "tests/support/proc_status.h"
#include "tests/support/signing_broker.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// A broker that has answered SignData, with `env` added to the setup's.
struct ReadyBroker {
    ReadyBroker(const qs_test::SigningSetup& setup, const std::string& name, const std::vector<std::string>& env = {})
        : broker(setup, name, env) {
        std::vector<ipc::Value> args;
        args.push_back(qs_test::SignDataArgument());
        if (!broker.Client().Send(ipc::kSignDataRequest, std::move(args)) ||
            !qs_test::ReplyBlob(broker.Client().ReadReply(std::chrono::seconds(120)))) {
            std::fprintf(stderr, "small_sign_bench: SignData failed for %s\n", name.c_str());
            std::exit(1);
        }
    }

    // One SignCert; its wall time in seconds, or nothing without a signature.
    std::optional<double> Sign(const qs_test::WireBytes& request) {
        const auto start = Clock::now();
        if (!broker.Client().SendRaw(request)) return std::nullopt;
        if (!qs_test::ReplyBlob(broker.Client().ReadReply(std::chrono::seconds(60)))) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    qs_test::SigningBroker broker;
};

qs_test::WireBytes SignCertRequest(const Bytes& content) {
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(content.data(), content.size()));
    return qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));
}

// --- OpenSSH's agent ---------------------------------------------------

void PutU32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void PutString(Bytes& out, const Bytes& bytes) {
    PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}
// An SSH mpint: big-endian, with a zero byte before a set top bit.
Bytes Mpint(const BIGNUM* number) {
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    if (!bytes.empty() && (bytes[0] & 0x80) != 0) bytes.insert(bytes.begin(), 0);
    return bytes;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SshAgent {
public:
    // Starts ssh-agent in a folder of its own and adds the key of the PEM
    // file `pem` (certificate and key); `problem` says why not.
    bool Start(const std::string& pem, std::string& problem) {
        for (const char* tool : {"ssh-agent", "ssh-add"}) {
            if (qs_test::RunProgram({"sh", "-c", std::string("command -v ") + tool}).status != 0) {
                problem = std::string(tool) + " is missing (Debian package openssh-client)";
                return false;
            }
        }
        socket_ = (folder_.Path() / "agent.sock").string();
        // It tells where it listens on standard output, which is not ours.
        agent_ = qs_test::ChildProcess::Spawn({"sh", "-c", "exec ssh-agent -D -a \"$0\" >/dev/null", socket_});
        for (int tries = 0; tries < 500 && ::access(socket_.c_str(), F_OK) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // ssh-add takes the key alone, from a private file.
        const std::string text = ReadFileText(pem);
        const std::size_t begin = text.find("-----BEGIN PRIVATE KEY-----");
        const std::size_t end = text.find("-----END PRIVATE KEY-----");
        if (begin == std::string::npos || end == std::string::npos) {
            problem = "the certificate file holds no PKCS #8 key";
            return false;
        }
        const std::string key_path = (folder_.Path() / "id_rsa").string();
        {
            std::ofstream key(key_path);
            key << text.substr(begin, end - begin) << "-----END PRIVATE KEY-----\n";
        }
        ::chmod(key_path.c_str(), 0600);
        const qs_test::ProgramRun added = qs_test::RunProgram({"env", "SSH_AUTH_SOCK=" + socket_, "ssh-add", "-q", key_path});
        if (added.status != 0) {
            problem = "ssh-add failed: " + added.output;
            return false;
        }
        if (!KeyBlob(pem, problem)) return false;

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
        connection_ = base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(connection_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            problem = "cannot connect to ssh-agent";
            return false;
        }
        return true;
    }

    // One sign request (rsa-sha2-256) and its answer; the wall time in
    // seconds, or nothing when the agent gave no signature.
    std::optional<double> Sign(const Bytes& content) {
        Bytes body;
        body.push_back(13);  // SSH2_AGENTC_SIGN_REQUEST
        PutString(body, key_blob_);
        PutString(body, content);
        PutU32(body, 2);  // SSH_AGENT_RSA_SHA2_256
        Bytes request;
        PutU32(request, static_cast<std::uint32_t>(body.size()));
        request.insert(request.end(), body.begin(), body.end());

        const auto start = Clock::now();
        if (::send(connection_.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return std::nullopt;
        std::uint8_t length[4];
        if (!ReadExactly(length, 4)) return std::nullopt;
        Bytes answer((std::size_t{length[0]} << 24) | (std::size_t{length[1]} << 16) | (std::size_t{length[2]} << 8) |
                     length[3]);
        if (answer.empty() || !ReadExactly(answer.data(), answer.size()) || answer[0] != 14) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    bool ReadExactly(std::uint8_t* into, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::recv(connection_.Get(), into + done, size - done, 0);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    // The public key in SSH form: "ssh-rsa", e, n.
    bool KeyBlob(const std::string& pem, std::string& problem) {
        FILE* file = std::fopen(pem.c_str(), "r");
        EVP_PKEY* key = file != nullptr ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
        if (file != nullptr) std::fclose(file);
        BIGNUM* e = nullptr;
        BIGNUM* n = nullptr;
        const bool ok = key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1 &&
                        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1;
        if (ok) {
            const std::string type = "ssh-rsa";
            PutString(key_blob_, Bytes(type.begin(), type.end()));
            PutString(key_blob_, Mpint(e));
            PutString(key_blob_, Mpint(n));
        } else {
            problem = "the key is not an RSA key";
        }
        BN_free(e);
        BN_free(n);
        EVP_PKEY_free(key);
        return ok;
    }

    qs_test::TempFolder folder_;
    std::string socket_;
    qs_test::ChildProcess agent_;
    base::UniqueFd connection_;
    Bytes key_blob_;
};

void BM_SignCertBesideSshAgent(benchmark::State& state) {
    static qs_test::SigningSetup setup;
    SshAgent agent;
    std::string problem;
    if (!agent.Start(setup.CertificatePath(), problem)) {
        state.SkipWithError(("ssh-agent comparison skipped: " + problem).c_str());
        return;
    }
    ReadyBroker broker(setup, "beside-agent");
    const Bytes content(static_cast<std::size_t>(state.range(0)), 0x5A);
    const qs_test::WireBytes request = SignCertRequest(content);
    std::vector<double> broker_times, agent_times;
    for (auto _ : state) {
        const std::optional<double> signed_by_broker = broker.Sign(request);
        const std::optional<double> signed_by_agent = agent.Sign(content);
        if (!signed_by_broker || !signed_by_agent) {
            state.SkipWithError(!signed_by_broker ? "the broker made no signature" : "ssh-agent made no signature");
            return;
        }
        broker_times.push_back(*signed_by_broker);
        agent_times.push_back(*signed_by_agent);
        state.SetIterationTime(*signed_by_broker);
    }
    state.counters["broker_ms"] = Median(broker_times) * 1e3;
    state.counters["agent_ms"] = Median(agent_times) * 1e3;
    if (Median(agent_times) > 0) state.counters["vs_ssh_agent"] = Median(broker_times) / Median(agent_times);
}
BENCHMARK(BM_SignCertBesideSshAgent)->Arg(16)->Arg(200 * 1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SignCertLargeStoreBesideOneEntry(benchmark::State& state) {
    static qs_test::SigningSetup setup;
    // 2,000 entries (EC keys, quick to make) whose names come before the
    // chosen "signer.pem", then the chosen one itself.
    static qs_test::TempStore large;
    static const bool filled = [] {
        for (int i = 0; i < 2000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "other-%04d.pem", i);
            large.AddCertificate(name, qs_test::ValidCert(storetool::KeyKind::kEc));
        }
        large.WriteFile("signer.pem", ReadFileText(setup.CertificatePath()));
        return true;
    }();
    (void)filled;
    ReadyBroker one(setup, "one-entry");
    ReadyBroker many(setup, "large-store", {"QUILLSTROKE_STORE=" + large.Path()});
    const qs_test::WireBytes request = SignCertRequest(Bytes(16, 0x5A));
    std::vector<double> many_times, one_times;
    const double many_cpu_before = qs_test::ProcessCpuSeconds(many.broker.Pid()).value_or(0);
    const double one_cpu_before = qs_test::ProcessCpuSeconds(one.broker.Pid()).value_or(0);
    for (auto _ : state) {
        const std::optional<double> from_many = many.Sign(request);
        const std::optional<double> from_one = one.Sign(request);
        if (!from_many || !from_one) {
            state.SkipWithError("the broker made no signature");
            return;
        }
        many_times.push_back(*from_many);
        one_times.push_back(*from_one);
        state.SetIterationTime(*from_many);
    }
    const double many_cpu = qs_test::ProcessCpuSeconds(many.broker.Pid()).value_or(0) - many_cpu_before;
    const double one_cpu = qs_test::ProcessCpuSeconds(one.broker.Pid()).value_or(0) - one_cpu_before;
    if (one_cpu > 0) state.counters["vs_one_entry_cpu"] = many_cpu / one_cpu;
    state.counters["one_entry_ms"] = Median(one_times) * 1e3;
    state.counters["large_store_ms"] = Median(many_times) * 1e3;
    if (Median(one_times) > 0) state.counters["vs_one_entry"] = Median(many_times) / Median(one_times);
}
BENCHMARK(BM_SignCertLargeStoreBesideOneEntry)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
