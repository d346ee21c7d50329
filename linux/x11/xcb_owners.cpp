#include "linux/x11/xcb_owners.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/shm.h>

namespace vtrl::x11 {

std::unique_ptr<ShmSegment> ShmSegment::Attach(xcb_connection_t* connection, std::size_t size) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present || size == 0) return nullptr;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    std::unique_ptr<ShmSegment> segment(new ShmSegment(connection, address, size));
    const std::uint32_t seg = xcb_generate_id(connection);
    const auto error = Owned(xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, static_cast<std::uint32_t>(id), 0)));
    // Both sides attached (or the server refused): the segment now lives as long as an attachment does.
    shmctl(id, IPC_RMID, nullptr);
    if (error) return nullptr;
    segment->segment_ = seg;
#ifdef MADV_POPULATE_READ
    // The pages made in one call rather than by a fault each as the server
    // writes and the encoder reads: a new segment's first copy is the slow one.
    // Kernels before 5.14 refuse it, and the pages come by faults as before.
    madvise(address, size, MADV_POPULATE_READ);
#endif
    return segment;
}

ShmSegment::~ShmSegment() {
    if (segment_) {
        xcb_shm_detach(connection_, segment_);
        xcb_flush(connection_);
    }
    shmdt(address_);
}

}  // namespace vtrl::x11
