#include <quillstroke/broker_error.h>

#include <utility>

namespace quillstroke {
namespace {

// The sentence, then the broker's words one line each: what it told the user
// when there is any, else the reasons it traced.
std::string FullText(const std::string& summary, const std::vector<std::string>& messages,
                     const std::vector<std::string>& reasons) {
    std::string text = summary;
    for (const std::string& line : messages.empty() ? reasons : messages) text += "\n  " + line;
    return text;
}

}  // namespace

BrokerError::BrokerError(BrokerErrorKind kind, const std::string& message, std::vector<std::string> broker_messages,
                         std::vector<std::string> broker_reasons)
    : std::runtime_error(FullText(message, broker_messages, broker_reasons)),
      kind_(kind),
      summary_(message),
      messages_(std::move(broker_messages)),
      reasons_(std::move(broker_reasons)) {}

}  // namespace quillstroke
