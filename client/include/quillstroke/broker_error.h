#pragma once
// The one exception type of the broker client: every failure to start, reach
// or understand the broker, and every request that the broker answered with
// "nothing was done", is a BrokerError. what() is a sentence for a person:
// it says what went wrong and, where there is something to do, what to do;
// when the broker said why, its words follow, one line each.
//
// The broker's words: unless the caller chose otherwise (BrokerOptions::
// keep_broker_output, or QUILLSTROKE_TRACE set) the client keeps what the
// started broker writes (its trace and its messages) in a private file of
// its own, and a failure carries what the broker wrote about it:
//   broker_messages()  what it told the user, where no desktop dialog could
//                      (e.g. "The certificate store (folder /home/jane/...)
//                      holds no certificate with its private key. Add ...")
//   broker_reasons()   its trace lines naming the cause, each "AREA: text"
//                      (e.g. "signing component: StartSign failed
//                      (0x80092004): ...", "component runtime: FILE: cannot
//                      find the module: No such file or directory"); all it
//                      wrote when it ended before it accepted the connection
// A plug-in can show what() as it is, or the messages in its own window and
// the reasons in its log.

// First: it stops a compiler that does not read C++20 before anything else.
#include <quillstroke/export.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillstroke {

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
    kCancelled,         // BrokerClient::Cancel closed the connection during (or before) the call
};

class QUILLSTROKE_API BrokerError : public std::runtime_error {
public:
    BrokerError(BrokerErrorKind kind, const std::string& message, std::vector<std::string> broker_messages = {},
                std::vector<std::string> broker_reasons = {});
    BrokerErrorKind kind() const noexcept { return kind_; }
    // The client's own sentence, without the broker's words.
    const std::string& summary() const noexcept { return summary_; }
    const std::vector<std::string>& broker_messages() const noexcept { return messages_; }
    const std::vector<std::string>& broker_reasons() const noexcept { return reasons_; }

private:
    BrokerErrorKind kind_;
    std::string summary_;
    std::vector<std::string> messages_;
    std::vector<std::string> reasons_;
};

}  // namespace quillstroke
