#pragma once

// Fewer page faults for the large buffers of the decoding road. They are filled once from end to
// end, and a page fault per 4 KiB of them costs more than the filling itself on virtual machines:
// - adviseHugePages asks for the block to be backed by 2 MiB pages where it is aligned for them
//   (it commits nothing; a fresh reservation of any size may take it);
// - populate makes the pages of the block present in one go, so call it only on what is about
//   to be written: it commits them.
// Small blocks are left alone; where the kernel refuses, the pages come one fault at a time.

#include <cstddef>

void adviseHugePages(void* data, size_t size) noexcept;
void populate(void* data, size_t size) noexcept;
