// Giving the process's freed heap memory back to the system.
#pragma once

namespace plat {

// glibc keeps the memory of freed small blocks inside its heaps, so a process that once held a
// million small texts stays that large after freeing them; this returns every wholly free page.
// Windows' heap decommits free pages by itself: there it only compacts the process heap. Safe to
// call from any thread; it takes a few tens of milliseconds on a heap of some hundred megabytes.
void releaseFreedMemory();

} // namespace plat
