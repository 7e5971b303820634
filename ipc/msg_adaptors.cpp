#include "ipc/msg_adaptors.h"

namespace ipc {

ByteBuffer UnpackBlob(Value& value) { return value.GetByteBuffer(); }

}  // namespace ipc
