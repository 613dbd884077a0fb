// Freed heap memory on Windows: the heap decommits free pages itself; compacting merges the rest.
#include "memory.h"
#include "win_util.h"

namespace plat {

void releaseFreedMemory()
{
    ::HeapCompact(::GetProcessHeap(), 0);
}

void returnLargeBlocksWhenFreed() {}

} // namespace plat
