// Frames over file descriptors (sockets and pipes), shared by the TCP/IP
// and process transports, and the transport dispatch.
#include <poll.h>
#include <pthread.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
// The floor for a single wait under a deadline, in microseconds: a wait begun 10 ms before the
// deadline, or after it, still gets 250 ms.
constexpr std::int64_t kLateWaitUs = 250000;

// Returns 0 as soon as poll reports anything, an error or a hang-up included, so the read or write
// that follows is what finds the failure. An interrupted poll starts over with its wait computed
// afresh: a deadline keeps counting down, while a plain timeout_ms begins again in full.
int wait_fd(int fd, short events, int timeout_ms, transport* t) {
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = poll(&p, 1, transport_wait_ms(t, timeout_ms));
        if (rc > 0) return 0;
        if (rc == 0) return transport_wait_failed(t, kTransportProtocol);
        if (errno != EINTR) return kTransportSyscall;
    }
}

}  // namespace

std::int64_t transport_now_us() {
    timespec now{0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void transport_set_deadline(transport* t, double seconds) {
    if (t == nullptr) return;
    // The flag belongs to the previous deadline; left set, it would make proc_close kill a child
    // that answered in time.
    t->timed_out = 0;
    // Beyond a year reads as no deadline: the sum stays far from overflow.
    if (!(seconds >= 0.0) || seconds >= 3.2e7) {
        // Zero stands for no deadline. The negated test also brings NaN here, along with the
        // negative value that transport_open passes when no item was given.
        t->deadline_us = 0;
        return;
    }
    t->deadline_us = transport_now_us() + static_cast<std::int64_t>(seconds * 1e6) + 1;
}

// A negative cap_ms means no cap, and without a deadline it goes back unchanged, which poll takes
// as an endless wait. With 1500 ms left, a cap of 1000 gives 1000 and a cap of -1 gives 1500.
int transport_wait_ms(const transport* t, int cap_ms) {
    if (t == nullptr || t->deadline_us == 0) return cap_ms;
    // Near and past the deadline each wait still gets a short while: a
    // peer that is there answers within it, so the master can still take
    // in what the others have once one of them was found silent, and a
    // silent one costs that while once (it is lost after it).
    const std::int64_t left_us = std::max<std::int64_t>(t->deadline_us - transport_now_us(), kLateWaitUs);
    // Rounded up: a wait cut short by a fraction of a millisecond would end before the deadline,
    // and transport_wait_failed would then report the plain status instead of a timeout.
    const std::int64_t left_ms = (left_us + 999) / 1000;
    if (cap_ms >= 0 && cap_ms < left_ms) return cap_ms;
    // A deadline may lie up to 3.2e10 ms ahead, more than an int holds.
    return left_ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left_ms);
}

// Called once a wait has run out, to tell the two causes apart: status comes back while the
// deadline is absent or still ahead. Past it, timed_out stays set for the close, which proc_close
// reads to end the child at once.
int transport_wait_failed(transport* t, int status) {
    if (t == nullptr || t->deadline_us == 0 || transport_now_us() < t->deadline_us) return status;
    t->timed_out = 1;
    return kTransportTimedOut;
}

void frame_buffer_free(frame_buffer* b) {
    if (b == nullptr) return;
    mem_free_and_null(mem_global_allocator, &b->data);
    b->length = 0;
    b->capacity = 0;
}

// Most significant byte first on any machine: four bytes of kind, then eight of length. A length
// of 300 ends in the bytes 01 2C.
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

// The timeout bounds each wait for room, not the whole transfer, so a slow peer that keeps taking
// bytes is not cut off by it; only the deadline limits the total.
int fd_write_all(int fd, const void* data, std::uint64_t length, int timeout_ms, transport* t) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // A peer that takes nothing counts as lost; a passed deadline keeps its own status.
        if (int st = wait_fd(fd, POLLOUT, timeout_ms, t); st != 0) return st == kTransportProtocol ? kTransportLost : st;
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

// Until the first byte arrives, end of file or a read error means the peer is gone; after it, the
// data was cut off midway and the result is a protocol error. One byte is also enough to switch
// from first_timeout_ms to timeout_ms.
int fd_read_exact(int fd, void* data, std::uint64_t length, int first_timeout_ms, int timeout_ms, transport* t) {
    auto* p = static_cast<unsigned char*>(data);
    bool first = true;
    while (length > 0) {
        int st = wait_fd(fd, POLLIN, first ? first_timeout_ms : timeout_ms, t);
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

int frame_send_fd(int fd, std::uint32_t kind, const void* payload, std::uint64_t length, transport* t) {
    // Declared first so that it spans the writev and both fd_write_all calls.
    sigpipe_guard guard;
    unsigned char header[kFrameHeaderSize];
    frame_put_header(header, kind, length);
    // Header and payload in one call when the descriptor takes it all: the
    // payload is never copied into a staging buffer.
    iovec v[2] = {{header, sizeof header}, {const_cast<void*>(payload), static_cast<std::size_t>(length)}};
    ssize_t n = writev(fd, v, length > 0 ? 2 : 1);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return kTransportLost;
    // A partial write is picked up from here. With a 100-byte payload, 50 bytes taken means the 12
    // of the header and 38 of the payload, leaving 62; 5 taken means 7 header bytes go first, then
    // all 100.
    std::uint64_t done = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    if (done < sizeof header) {
        if (int st = fd_write_all(fd, header + done, sizeof header - done, kFrameStallMs, t); st != 0) return st;
        done = sizeof header;
    }
    const std::uint64_t sent = done - sizeof header;
    return fd_write_all(fd, static_cast<const unsigned char*>(payload) + sent, length - sent, kFrameStallMs, t);
}

int frame_recv_fd(int fd, std::uint64_t max_frame, int stall_ms, std::uint32_t* kind, frame_buffer* out,
                  transport* t) {
    unsigned char header[kFrameHeaderSize];
    out->length = 0;
    // The wait for a frame to begin has no limit but the deadline; once it has begun, each gap is
    // held to stall_ms.
    if (int st = fd_read_exact(fd, header, sizeof header, -1, stall_ms, t); st != 0) return st;
    std::uint64_t length = 0;
    frame_get_header(header, kind, &length);
    if (length > max_frame) return kTransportProtocol;
    std::uint64_t have = 0;
    while (have < length) {
        if (have == out->capacity) {
            // From an empty buffer, a frame of 200000 bytes grows it to 65536, 131072 and then
            // 200000, each step only after the bytes before it have arrived.
            std::uint64_t want = out->capacity < kFirstChunk ? kFirstChunk : 2 * out->capacity;
            if (want > length) want = length;
            auto* grown = static_cast<unsigned char*>(out->data != nullptr ? mem_realloc(mem_global_allocator, out->data, want)
                                     : mem_alloc(mem_global_allocator, want));
            if (grown == nullptr) return kTransportNoMemory;
            out->data = grown;
            out->capacity = want;
        }
        // A reused buffer can be larger than this frame; bounding by length keeps the read out of
        // the next frame.
        std::uint64_t chunk = (length < out->capacity ? length : out->capacity) - have;
        int st = fd_read_exact(fd, out->data + have, chunk, stall_ms, stall_ms, t);
        // The header already came, so a peer lost here left a frame unfinished.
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
        // strtoull accepts a minus sign and wraps the value, so "-1" would otherwise read as the
        // largest number.
        if (end == argv[i] + 10 || *end != '\0' || errno == ERANGE || argv[i][10] == '-') return kTransportBadArgument;
        // The item can only lower the default, and the smallest of several wins.
        if (v < *out) *out = v;
    }
    return 0;
}

int transport_open(const char* name, int argc, char* const* argv, transport** out) {
    *out = nullptr;
    if (name == nullptr) return kTransportBadArgument;
    // "-deadline=S" is the opener's own item: S seconds from now no wait
    // for the peer goes on, from the greeting to the last reply. It never
    // reaches a transport's items (nor a worker program's command line).
    if (argc < 0 || (argc > 0 && argv == nullptr)) return kTransportBadArgument;
    double seconds = -1.0;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr || std::strncmp(argv[i], "-deadline=", 10) != 0) {
            ++kept;
            continue;
        }
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(argv[i] + 10, &end);
        // The negated test refuses "nan" too. Of several valid items the last one counts.
        if (end == argv[i] + 10 || *end != '\0' || errno == ERANGE || !(v >= 0.0)) return kTransportBadArgument;
        seconds = v;
    }
    char** items = nullptr;
    // The list is copied only when something has to be left out; the copy holds the caller's own
    // strings and ends in a null entry.
    if (kept < argc) {
        items = static_cast<char**>(mem_calloc(mem_global_allocator, static_cast<std::uint64_t>(kept) + 1, sizeof(char*)));
        if (items == nullptr) return kTransportNoMemory;
        int n = 0;
        for (int i = 0; i < argc; ++i)
            if (argv[i] == nullptr || std::strncmp(argv[i], "-deadline=", 10) != 0) items[n++] = argv[i];
    }
    char* const* use = items != nullptr ? items : argv;
    // Holds the deadline before any transport exists, so time spent opening counts against it.
    transport probe{};
    transport_set_deadline(&probe, seconds);
    int st = kTransportUnsupported;
    if (std::strcmp(name, "processtransport") == 0) st = process_transport_open(kept, use, out);
    else if (std::strcmp(name, "tcpiptransport") == 0) st = tcp_transport_connect(kept, use, probe.deadline_us, out);
    else if (std::strcmp(name, "mpitransport") == 0) st = mpi_transport_open(kept, use, out);
    mem_free(mem_global_allocator, items);
    if (st == 0 && *out != nullptr) (*out)->deadline_us = probe.deadline_us;
    return st;
}

int transport_send(transport* t, std::uint32_t kind, const void* payload, std::uint64_t length) {
    if (t == nullptr || (payload == nullptr && length > 0)) return kTransportBadArgument;
    // Refused before any byte goes out, so the stream stays in step.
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
    // The caller's pointer is already null, so a second transport_close does nothing; x must not
    // be used after this call.
    x->ops->close(x);
}

}  // namespace zelmo
