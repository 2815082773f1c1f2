// Frames over file descriptors (sockets and pipes), shared by the TCP/IP
// and process transports, and the transport dispatch.
#include <poll.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/transport/transport_impl.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// The first allocation for a payload, then doubling as bytes arrive: a
// peer announcing 1 GiB and sending nothing costs no more than this.
constexpr std::uint64_t kFirstChunk = 64 * 1024;

int wait_fd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = poll(&p, 1, timeout_ms);
        if (rc > 0) return 0;
        if (rc == 0) return kTransportProtocol;
        if (errno != EINTR) return kTransportSyscall;
    }
}

}  // namespace

void frame_buffer_free(frame_buffer* b) {
    if (b == nullptr) return;
    mem_free_and_null(mem_global_allocator, &b->data);
    b->length = 0;
    b->capacity = 0;
}

void frame_put_header(unsigned char* h, std::uint32_t kind, std::uint64_t length) {
    for (int i = 0; i < 4; ++i) h[i] = static_cast<unsigned char>(kind >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i) h[4 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
}

void frame_get_header(const unsigned char* h, std::uint32_t* kind, std::uint64_t* length) {
    std::uint32_t k = 0;
    std::uint64_t n = 0;
    for (int i = 0; i < 4; ++i) k = (k << 8) | h[i];
    for (int i = 0; i < 8; ++i) n = (n << 8) | h[4 + i];
    *kind = k;
    *length = n;
}

int fd_write_all(int fd, const void* data, std::uint64_t length, int timeout_ms) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        if (int st = wait_fd(fd, POLLOUT, timeout_ms); st != 0) return st == kTransportProtocol ? kTransportLost : st;
        ssize_t n = write(fd, p, length > (1u << 30) ? (1u << 30) : length);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return kTransportLost;
        }
        p += n;
        length -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

int fd_read_exact(int fd, void* data, std::uint64_t length, int first_timeout_ms, int timeout_ms) {
    auto* p = static_cast<unsigned char*>(data);
    bool first = true;
    while (length > 0) {
        int st = wait_fd(fd, POLLIN, first ? first_timeout_ms : timeout_ms);
        if (st != 0) return st;
        ssize_t n = read(fd, p, length > (1u << 30) ? (1u << 30) : length);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return first ? kTransportLost : kTransportProtocol;
        }
        if (n == 0) return first ? kTransportLost : kTransportProtocol;
        first = false;
        p += n;
        length -= static_cast<std::uint64_t>(n);
    }
    return 0;
}

int frame_send_fd(int fd, std::uint32_t kind, const void* payload, std::uint64_t length) {
    sigpipe_guard guard;
    unsigned char header[kFrameHeaderSize];
    frame_put_header(header, kind, length);
    // Header and payload in one call when the descriptor takes it all: the
    // payload is never copied into a staging buffer.
    iovec v[2] = {{header, sizeof header}, {const_cast<void*>(payload), static_cast<std::size_t>(length)}};
    ssize_t n = writev(fd, v, length > 0 ? 2 : 1);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return kTransportLost;
    std::uint64_t done = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    if (done < sizeof header) {
        if (int st = fd_write_all(fd, header + done, sizeof header - done, kFrameStallMs); st != 0) return st;
        done = sizeof header;
    }
    const std::uint64_t sent = done - sizeof header;
    return fd_write_all(fd, static_cast<const unsigned char*>(payload) + sent, length - sent, kFrameStallMs);
}

int frame_recv_fd(int fd, std::uint64_t max_frame, int stall_ms, std::uint32_t* kind, frame_buffer* out) {
    unsigned char header[kFrameHeaderSize];
    out->length = 0;
    if (int st = fd_read_exact(fd, header, sizeof header, -1, stall_ms); st != 0) return st;
    std::uint64_t length = 0;
    frame_get_header(header, kind, &length);
    if (length > max_frame) return kTransportProtocol;
    std::uint64_t have = 0;
    while (have < length) {
        if (have == out->capacity) {
            std::uint64_t want = out->capacity < kFirstChunk ? kFirstChunk : 2 * out->capacity;
            if (want > length) want = length;
            auto* grown = static_cast<unsigned char*>(out->data != nullptr ? mem_realloc(mem_global_allocator, out->data, want)
                                     : mem_alloc(mem_global_allocator, want));
            if (grown == nullptr) return kTransportNoMemory;
            out->data = grown;
            out->capacity = want;
        }
        std::uint64_t chunk = (length < out->capacity ? length : out->capacity) - have;
        int st = fd_read_exact(fd, out->data + have, chunk, stall_ms, stall_ms);
        if (st != 0) return st == kTransportLost ? kTransportProtocol : st;
        have += chunk;
    }
    out->length = length;
    return 0;
}

// ---------------------------------------------------------------- dispatch

int transport_max_frame(int argc, char* const* argv, std::uint64_t* out) {
    *out = kFrameMaxDefault;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "-maxframe=", 10) != 0) continue;
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(argv[i] + 10, &end, 10);
        if (end == argv[i] + 10 || *end != '\0' || errno == ERANGE || argv[i][10] == '-') return kTransportBadArgument;
        if (v < *out) *out = v;
    }
    return 0;
}

int transport_open(const char* name, int argc, char* const* argv, transport** out) {
    *out = nullptr;
    if (name == nullptr) return kTransportBadArgument;
    if (std::strcmp(name, "processtransport") == 0) return process_transport_open(argc, argv, out);
    if (std::strcmp(name, "tcpiptransport") == 0) return tcp_transport_connect(argc, argv, out);
    if (std::strcmp(name, "mpitransport") == 0) return mpi_transport_open(argc, argv, out);
    return kTransportUnsupported;
}

int transport_send(transport* t, std::uint32_t kind, const void* payload, std::uint64_t length) {
    if (t == nullptr || (payload == nullptr && length > 0)) return kTransportBadArgument;
    if (length > t->max_frame) return kTransportBadArgument;
    return t->ops->send(t, kind, payload, length);
}

int transport_recv(transport* t, std::uint32_t* kind, frame_buffer* out) {
    if (t == nullptr || kind == nullptr || out == nullptr) return kTransportBadArgument;
    return t->ops->recv(t, kind, out);
}

void transport_close(transport** t) {
    if (t == nullptr || *t == nullptr) return;
    transport* x = *t;
    *t = nullptr;
    x->ops->close(x);
}

}  // namespace zelmo
