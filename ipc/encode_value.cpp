/*
 * Picks one of the encoder's three writers by the value's type code and hands that code on as the
 * type word. Payloads are swapped into a local first, so a second swap can undo a refusal.
 */
#include "ipc/encode_value.h"

#include <string>

namespace ipc {

bool EncodeValue(Encoder& encoder, Value& value) {
    const auto type = static_cast<std::int32_t>(value.GetType());
    switch (value.GetType()) {
        case ValueType::Int32A:
        case ValueType::Int32B:
        case ValueType::Int32C:
        case ValueType::Int32D:
        case ValueType::Int8:
        case ValueType::Int16:
        case ValueType::Int32E:
        case ValueType::NullString:
        case ValueType::NullWString:
        case ValueType::NullBlob:
            return encoder.WriteScalar(value.GetScalar(), type);
        case ValueType::String:
        case ValueType::Blob: {
            // Starts empty, so the swap leaves the value empty; WriteString copies the bytes
            // before this local is destroyed.
            ByteString ctemp;
            value.SwapString(ctemp);
            if (encoder.WriteString(ctemp, type)) return true;
            value.SwapString(ctemp);  // refused: the value keeps its payload
            return false;
        }
        case ValueType::WString: {
            std::u16string wtemp;
            value.SwapWString(wtemp);
            if (encoder.WriteWString(wtemp, type)) return true;
            value.SwapWString(wtemp);
            return false;
        }
    }
    return false;
}

}  // namespace ipc
