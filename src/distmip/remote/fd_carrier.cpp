// Frames over a pair of descriptors the caller already holds: the
// worker's standard input and output under the process transport, or one
// end of a socket pair when master and worker share a process.
#include <unistd.h>

#include <new>

#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/transport/transport_impl.hpp"

namespace zelmo {
namespace {

struct fd_carrier {
    transport base;
    int in_fd;
    int out_fd;
    int owns;
};

int fd_send(transport* base, std::uint32_t kind, const void* payload, std::uint64_t length) {
    auto* t = reinterpret_cast<fd_carrier*>(base);
    sigpipe_guard guard;
    return frame_send_fd(t->out_fd, kind, payload, length, base);
}

int fd_recv(transport* base, std::uint32_t* kind, frame_buffer* out) {
    auto* t = reinterpret_cast<fd_carrier*>(base);
    return frame_recv_fd(t->in_fd, base->max_frame, base->stall_ms, kind, out, base);
}

void fd_close(transport* base) {
    auto* t = reinterpret_cast<fd_carrier*>(base);
    if (t->owns != 0) {
        close(t->in_fd);
        if (t->out_fd != t->in_fd) close(t->out_fd);
    }
    delete t;
}

const transport_ops kFdOps = {fd_send, fd_recv, fd_close};

}  // namespace

int remote_fd_carrier(int in_fd, int out_fd, int owns, transport** out) {
    auto* t = new (std::nothrow) fd_carrier{};
    if (t == nullptr) return ZLMERR_NO_MEMORY;
    t->base.ops = &kFdOps;
    t->base.max_frame = kFrameMaxDefault;
    t->base.stall_ms = kFrameStallMs;
    t->base.spin_us = 0;
    t->in_fd = in_fd;
    t->out_fd = out_fd;
    t->owns = owns;
    *out = &t->base;
    return 0;
}

}  // namespace zelmo
