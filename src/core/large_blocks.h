// How the process's large memory blocks are kept.
#pragma once

namespace velqor {

// Blocks of 4 MB or more (the pane's text, its line tables) come straight from the system's
// virtual memory, so that growing one remaps its pages instead of copying them. glibc would
// otherwise raise its own threshold for that each time such a block is freed, up to 32 MB, and
// copy every block under it at each doubling: under a flood the window then stalled for tens of
// milliseconds each time a pane's storage doubled. Call it first thing in main(). Where the C
// library is not glibc it does nothing.
void map_large_blocks();

} // namespace velqor
