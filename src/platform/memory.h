// Giving the process's freed heap memory back to the system.
#pragma once

namespace plat {

// glibc keeps the memory of freed small blocks inside its heaps, so a process that once held a
// million small texts stays that large after freeing them; this returns every wholly free page.
// Windows' heap decommits free pages by itself: there it only compacts the process heap. Safe to
// call from any thread; it takes a few tens of milliseconds on a heap of some hundred megabytes.
void releaseFreedMemory();

// From now on every block of 128 KiB or more gets pages of its own, which go back to the system the
// moment it is freed. glibc otherwise raises that mark to the largest block freed so far (up to
// 32 MiB); blocks below it then come from its heaps and, freed between blocks still in use, stay
// there: after a large import or send, a hundred megabytes and more that nothing uses. Call once
// at start, before other threads run. Elsewhere it does nothing.
void returnLargeBlocksWhenFreed();

} // namespace plat
