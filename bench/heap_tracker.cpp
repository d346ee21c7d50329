/*
 * Replaces malloc, free and their relatives so that the heap use between BeginHeapTracking and
 * EndHeapTracking can be measured. The replacements get their blocks from glibc and report them to
 * Remember and Forget, which keep address and size in one static table and the running totals in
 * g_stats. Outside that window both return at once and the program allocates as usual. The shared
 * state has no lock, so one thread must do all the work while tracking is on.
 */
#include "bench/heap_tracker.h"

#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

// glibc's own allocator entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void __libc_free(void* ptr) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* ptr, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

namespace vtrl::bench {
namespace {

// Live blocks allocated while tracking, in a fixed open-addressing table: the
// tracker must not allocate itself. Frees of blocks from before tracking began
// are not found here and so do not lower the count.
constexpr std::size_t kSlots = std::size_t{1} << 16;
void* const kTombstone = reinterpret_cast<void*>(std::uintptr_t{1});

struct Slot {
    void* ptr;
    std::size_t size;
};

Slot g_slots[kSlots];
bool g_enabled = false;
HeapStats g_stats;

// On 64-bit glibc blocks are 16-byte aligned, so the low four bits tell nothing and are dropped.
// The top 16 bits of the product give an index from 0 to 65535, exactly the range of kSlots; a
// larger table would need a smaller shift.
std::size_t SlotFor(const void* ptr) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(ptr));
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 48) & (kSlots - 1);
}

void Remember(void* ptr) {
    if (!g_enabled || ptr == nullptr) return;
    // The usable size can exceed the request, so the totals count what the block really holds.
    const std::size_t size = malloc_usable_size(ptr);
    ++g_stats.allocations;
    for (std::size_t i = SlotFor(ptr), probes = 0; probes < kSlots; i = (i + 1) & (kSlots - 1), ++probes) {
        if (g_slots[i].ptr == nullptr || g_slots[i].ptr == kTombstone) {
            g_slots[i] = Slot{ptr, size};
            g_stats.liveBytes += size;
            if (g_stats.liveBytes > g_stats.peakBytes) g_stats.peakBytes = g_stats.liveBytes;
            return;
        }
    }
    g_stats.overflowed = true;
}

void Forget(void* ptr) {
    if (!g_enabled || ptr == nullptr) return;
    for (std::size_t i = SlotFor(ptr), probes = 0; probes < kSlots; i = (i + 1) & (kSlots - 1), ++probes) {
        if (g_slots[i].ptr == nullptr) return;
        if (g_slots[i].ptr == ptr) {
            g_stats.liveBytes -= g_slots[i].size;
            // A null here would end the probe too early for blocks stored further along the same
            // run; the tombstone keeps them reachable.
            g_slots[i].ptr = kTombstone;
            return;
        }
    }
}

bool ValidAlignment(std::size_t alignment) {
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

}  // namespace

void BeginHeapTracking() {
    for (Slot& slot : g_slots) slot = Slot{nullptr, 0};
    g_stats = HeapStats{};
    g_enabled = true;
}

HeapStats EndHeapTracking() {
    g_enabled = false;
    return g_stats;
}

}  // namespace vtrl::bench

using vtrl::bench::Forget;
using vtrl::bench::Remember;

extern "C" {

void* malloc(std::size_t size) noexcept {
    void* ptr = __libc_malloc(size);
    Remember(ptr);
    return ptr;
}

void free(void* ptr) noexcept {
    Forget(ptr);
    __libc_free(ptr);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    void* ptr = __libc_calloc(count, size);
    Remember(ptr);
    return ptr;
}

void* realloc(void* old, std::size_t size) noexcept {
    if (old == nullptr) return malloc(size);
    if (size == 0) {
        free(old);
        return nullptr;
    }
    void* ptr = __libc_realloc(old, size);
    if (ptr == nullptr) return nullptr;  // the old block stays as it was
    // Forgetting first keeps a block that grows in place from 1000 to 3000 bytes from counting as
    // 4000 live bytes.
    if (ptr == old) {
        Forget(old);
        Remember(ptr);
    } else {
        // Both blocks were live while the contents moved.
        Remember(ptr);
        Forget(old);
    }
    return ptr;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    void* ptr = __libc_memalign(alignment, size);
    Remember(ptr);
    return ptr;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    if (!vtrl::bench::ValidAlignment(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    // An alignment of 4 is a power of two but is refused where pointers take 8 bytes. On failure
    // *out stays untouched.
    if (!vtrl::bench::ValidAlignment(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* ptr = memalign(alignment, size);
    if (ptr == nullptr) return ENOMEM;
    *out = ptr;
    return 0;
}

}  // extern "C"
