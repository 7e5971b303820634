/*
 * Gives MsgIn a view of a blob argument's bytes, uncopied.
 */
#include "ipc/msg_adaptors.h"

namespace ipc {

ByteBuffer UnpackBlob(const Value& value) { return value.GetByteBuffer(); }

}  // namespace ipc
