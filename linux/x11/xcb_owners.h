// Owners of what xcb and System V shared memory hand out. Leaves out server-side
// ids (windows, pixmaps), which their users destroy.
#pragma once
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vtrl::x11 {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// A reply, an error or any other block that xcb allocates with malloc.
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Takes what an xcb call returned: `auto reply = Owned(xcb_..._reply(...))`.
template <class T>
XcbReply<T> Owned(T* p) noexcept {
    return XcbReply<T>(p);
}

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* p) const noexcept { xcb_key_symbols_free(p); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

// One shared-memory segment of the server's and ours, for MIT-SHM copies.
// Marked for removal as soon as both have attached it, so it goes with the
// last detach even when the process dies.
class ShmSegment {
public:
    // Nothing when the server lacks the extension, the kernel refuses the
    // segment, or the server cannot see it (another host or IPC namespace).
    static std::unique_ptr<ShmSegment> Attach(xcb_connection_t* connection, std::size_t size);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    std::uint32_t Id() const { return segment_; }  // xcb_shm_seg_t
    const std::uint8_t* Data() const { return static_cast<const std::uint8_t*>(address_); }
    std::size_t Size() const { return size_; }

private:
    ShmSegment(xcb_connection_t* connection, void* address, std::size_t size)
        : connection_(connection), address_(address), size_(size) {}

    xcb_connection_t* connection_;
    void* address_;
    std::size_t size_;
    std::uint32_t segment_ = 0;  // 0 until the server has it
};

}  // namespace vtrl::x11
