/*
 * Builds a repeatable stream of requests from one seed. The constructor fills a buffer with random
 * bytes; Make then settles a kind, draws the sizes and variants that kind needs, and cuts its
 * content as windows out of that buffer instead of generating new bytes. The draws share one
 * generator, so a request depends on the calls to Make before it as well as on its index. To
 * repeat a run, call Make with the same indices in the same order, built with the same standard
 * library, since the distributions' algorithms are left to the implementation.
 */
#include "tests/soak/request_mix.h"

#include "ipc/message_ids.h"

namespace soak {
namespace {

ipc::Value Blob(std::string_view bytes) {
    return ipc::Value(ipc::ByteBuffer{static_cast<std::uint32_t>(bytes.size()),
                                      reinterpret_cast<const std::uint8_t*>(bytes.data())});
}

}  // namespace

// Twice the largest content, so that even a 1 MiB window has 1,048,577 possible starts. The bytes
// come from a second engine, so filling the buffer takes nothing from random_.
RequestMix::RequestMix(std::uint32_t seed) : random_(seed), pattern_(2 * kLargestContent, '\0') {
    std::independent_bits_engine<std::mt19937, 8, unsigned> bytes(seed);
    for (char& byte : pattern_) byte = static_cast<char>(bytes());
}

RequestKind RequestMix::PickKind() {
    // Weights: SignData 8, SignCert 50, control 17, wrong type 15, wrong count 10.
    static constexpr int kWeights[] = {8, 50, 17, 15, 10};
    // The distribution yields the index of a weight, which is cast straight to RequestKind, so the
    // weights must stay in the order of the enumerators.
    std::discrete_distribution<int> pick(std::begin(kWeights), std::end(kWeights));
    return static_cast<RequestKind>(pick(random_));
}

std::size_t RequestMix::PickContentSize() {
    auto between = [this](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    };
    // The limits are cumulative percentages: 10% empty, 40% up to 4 KiB, 30% up to 64 KiB, 17%
    // above that and 3% exactly the largest. A bucket of 79 gives 4097 to 65536 bytes, a bucket of
    // 80 at least 65537.
    const int bucket = std::uniform_int_distribution<int>(0, 99)(random_);
    if (bucket < 10) return 0;
    if (bucket < 50) return between(1, 4096);
    if (bucket < 80) return between(4097, 64 * 1024);
    if (bucket < 97) return between(64 * 1024 + 1, kLargestContent);
    return kLargestContent;
}

std::string_view RequestMix::Content(std::size_t size) {
    // Both bounds are inclusive: 16 bytes can start at 0 to 2,097,136. The size must not exceed
    // the buffer, or the unsigned subtraction wraps.
    const std::size_t offset = std::uniform_int_distribution<std::size_t>(0, pattern_.size() - size)(random_);
    return std::string_view(pattern_).substr(offset, size);
}

SoakRequest RequestMix::Make(std::uint32_t index) {
    SoakRequest request;
    request.kind = index == 0 ? RequestKind::kSignData : index < kWarmUp ? RequestKind::kSignCert : PickKind();
    // Serves two choices: which service a malformed request addresses, and which of two forms an
    // empty SignCert takes.
    const bool to_sign_cert = std::uniform_int_distribution<int>(0, 1)(random_) == 1;
    switch (request.kind) {
        case RequestKind::kSignData:
            request.msg_id = ipc::kSignDataRequest;
            request.args.push_back(ipc::Value(ipc::ByteBuffer{0, nullptr}));
            break;
        case RequestKind::kSignCert: {
            request.msg_id = ipc::kSignCertRequest;
            request.content = Content(index < kWarmUp ? kLargestContent : PickContentSize());
            // No bytes travel as an empty Blob or as a NullBlob.
            if (request.content.empty() && to_sign_cert) {
                request.args.push_back(ipc::Value(ipc::ByteBuffer{0, nullptr}));
            } else {
                // An empty window still points into pattern_, so this form has length 0 with a
                // non-null pointer.
                request.args.push_back(Blob(request.content));
            }
            break;
        }
        case RequestKind::kControl:
            request.msg_id = ipc::kControlRequest;
            request.args.push_back(ipc::Value(ipc::Int32E{0}));
            break;
        case RequestKind::kWrongType: {
            request.msg_id = to_sign_cert ? ipc::kSignCertRequest : ipc::kSignDataRequest;
            switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
                case 0: request.args.push_back(ipc::Value("a narrow text")); break;
                case 1: request.args.push_back(ipc::Value(u"a wide text")); break;
                case 2: request.args.push_back(ipc::Value(std::int32_t{42})); break;
                default: request.args.push_back(ipc::Value(static_cast<const char*>(nullptr))); break;
            }
            break;
        }
        case RequestKind::kWrongCount: {
            request.msg_id = to_sign_cert ? ipc::kSignCertRequest : ipc::kSignDataRequest;
            const int count = std::uniform_int_distribution<int>(2, 10)(random_);
            for (int i = 0; i < count; ++i) request.args.push_back(Blob(Content(16)));
            break;
        }
    }
    return request;
}

const char* KindName(RequestKind kind) {
    switch (kind) {
        case RequestKind::kSignData: return "SignData";
        case RequestKind::kSignCert: return "SignCert";
        case RequestKind::kControl: return "control";
        case RequestKind::kWrongType: return "wrong argument type";
        case RequestKind::kWrongCount: return "wrong argument count";
    }
    return "?";
}

}  // namespace soak
