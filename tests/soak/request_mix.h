#pragma once
// The soak run's requests: SignData, SignCert of 0 B to 1 MiB, control
// requests, and requests whose arguments have the wrong type or count, mixed
// at random from a seed.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/value.h"

namespace soak {

enum class RequestKind { kSignData, kSignCert, kControl, kWrongType, kWrongCount };

inline constexpr std::size_t kLargestContent = std::size_t{1} << 20;

struct SoakRequest {
    RequestKind kind = RequestKind::kControl;
    std::int32_t msg_id = 0;
    std::vector<ipc::Value> args;
    // SignCert: the bytes to sign (they stay valid as long as the mix).
    std::string_view content;

    // Only the two services reply; the broker answers the others with
    // silence and goes on.
    bool ExpectsReply() const { return kind == RequestKind::kSignData || kind == RequestKind::kSignCert; }
};

class RequestMix {
public:
    explicit RequestMix(std::uint32_t seed);

    // The request with this index. The first ones are fixed: SignData, so
    // that every SignCert after it makes a signature, then SignCert of the
    // largest content, so that the broker's memory reaches its peak early.
    SoakRequest Make(std::uint32_t index);

    // Requests fixed at the start of every run.
    static constexpr std::uint32_t kWarmUp = 4;

private:
    RequestKind PickKind();
    std::size_t PickContentSize();
    std::string_view Content(std::size_t size);

    std::mt19937 random_;
    std::string pattern_;
};

const char* KindName(RequestKind kind);

}  // namespace soak
