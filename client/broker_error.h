#pragma once
// The one exception type of the broker client: every failure to start, reach
// or understand the broker, and every request that the broker answered with
// "nothing was done", is a BrokerError. what() is a sentence for a person:
// it says what went wrong and, where there is something to do, what to do.

#include <stdexcept>
#include <string>

#include "client/export.h"

namespace ipc {

enum class BrokerErrorKind {
    kStartFailed,       // the broker program could not be started (not found, not executable)
    kBrokerExited,      // the broker ended before it accepted the connection
    kConnectFailed,     // its pipe could not be reached within the wait
    kNotConnected,      // a request on a client that is not (or no longer) connected
    kConnectionClosed,  // the broker closed the connection or went away during a request
    kTimeout,           // no reply within the reply time limit
    kInvalidReply,      // bytes that are not a message, or a reply of the wrong shape
    kUnexpectedReply,   // a well-formed message with an id that does not answer the request
    kRequestTooLarge,   // the bytes to sign do not fit in one message
    kSigningFailed,     // SignData: the signing operation failed or was cancelled
    kNoSignature,       // SignCert: the broker made no signature
};

class QUILLSTROKE_API BrokerError : public std::runtime_error {
public:
    BrokerError(BrokerErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    BrokerErrorKind kind() const noexcept { return kind_; }

private:
    BrokerErrorKind kind_;
};

}  // namespace ipc
