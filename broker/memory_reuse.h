#pragma once
// Allocator settings for a process that handles large blocks one after the
// other.

namespace broker {

// Keeps memory that the process frees for its next allocations instead of
// handing it back to the kernel. A broker that signs requests of up to
// 32 MiB otherwise maps fresh pages for every request and pays a page fault
// for each 4 KiB of them, which costs more than the signing. The process
// keeps what its largest request needed. Does nothing under an allocator
// that ignores these settings (the sanitizers' own).
void KeepFreedMemoryForReuse();

}  // namespace broker
