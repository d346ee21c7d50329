#pragma once
// Counts the heap bytes that one stretch of code allocates, by replacing the C
// allocator of this executable (operator new of libstdc++ and libjpeg's memory
// manager both end up in malloc). Single-threaded use only.
#include <cstddef>

namespace vtrl::bench {

struct HeapStats {
    std::size_t peakBytes = 0;    // most bytes live at once among those allocated while tracking
    std::size_t liveBytes = 0;    // still live when tracking ended
    std::size_t allocations = 0;  // blocks handed out while tracking
    bool overflowed = false;      // more live blocks than the tracker can remember: figures too low
};

// Starts counting from zero; only blocks allocated from now on are counted.
void BeginHeapTracking();
HeapStats EndHeapTracking();

}  // namespace vtrl::bench
