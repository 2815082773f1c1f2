// Frames between two ranks of the world communicator, through the run-time
// MPI binding. Each frame is two messages on a tag of its own (never the
// stop tag 358): the 12-byte header, then the payload as bytes.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/transport/transport_impl.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

constexpr int kFrameTag = 359;
constexpr int kMaxItems = 128;

// Every MPI call of the transports goes under this lock: the library is
// initialised at MPI_THREAD_SERIALIZED, which allows calls from any thread
// as long as no two run at once.
std::mutex& mpi_lock() {
    static std::mutex m;
    return m;
}

struct mpi_transport {
    transport base;
    mpi_api* api;
    int peer;
    // The tag of the stop message a worker watches for while it waits for
    // a frame (-1: none). A stop that arrives ends the wait as a lost
    // peer; the message itself stays for mpi_transport_take_stop.
    int stop_tag;
    // A frame goes out as two non-blocking sends from these buffers of the
    // transport's own, so that a peer that never takes it (a stopped rank)
    // costs a wait of the deadline's length, not the sender's life. Until
    // both sends completed the buffers belong to MPI: a frame whose sends
    // were given up leaves them with MPI for good (stuck set), and the
    // transport sends nothing more.
    unsigned char header[kFrameHeaderSize];
    unsigned char* staged;
    std::uint64_t staged_capacity;
    mpi_handle requests[2];
    int pending;
    int stuck;
};

// Waits for a message from the peer on the frame tag. A frame's messages
// usually follow each other within microseconds, so the first probes come
// back to back; after that the wait sleeps between probes, 10 us growing
// to 200 us, and to 1 ms once nothing has come for 5 ms. Every exchange
// is a request and its reply, and the master's calls come in runs (a poll,
// then the paused job's progress, clock and resume), so each side's sleep
// step adds to every call of a run: with steps doubling to 2.5 ms a call
// to a worker that had sat idle took about 8 ms on an idle machine. A rank
// left waiting for long (a racing worker, polled every 10 ms or more)
// wakes a thousand times a second, a waiting one within a run of calls
// five thousand times: a few per cent of a core, not a spinning core. -1
// waits without end; the transport's deadline ends any wait. 0, -1, -4 or
// -14.
int wait_message(mpi_transport* t, int timeout_ms, int* bytes) {
    constexpr int kEagerProbes = 256;
    constexpr long kBurstSleepUs = 200;
    constexpr long kQuietSleepUs = 1000;
    constexpr long kQuietAfterUs = 5000;
    mpi_api* a = t->api;
    const int bound_ms = transport_wait_ms(&t->base, timeout_ms);
    // The bound holds on the clock: summed sleep steps fall behind it by
    // each sleep's overshoot and each probe's own time (a tenth and more
    // at 1 ms steps, 4 s past a deadline 33 s away).
    const std::int64_t end_us = bound_ms >= 0 ? transport_now_us() + 1000LL * bound_ms : 0;
    long waited_us = 0;
    long step_us = 10;
    // A thread with nothing else to do looks without a pause for a while:
    // a reply or the next request usually comes within it, and a sleep's
    // wake-up costs more than the look.
    const int spin_us = t->base.spin_us;
    timespec spin_from{0, 0};
    if (spin_us > 0) clock_gettime(CLOCK_MONOTONIC, &spin_from);
    for (int probe = 0;; ++probe) {
        int flag = 0;
        mpi_status_buf status{};
        {
            std::lock_guard<std::mutex> g(mpi_lock());
            if (a->iprobe(a, t->peer, kFrameTag, a->comm_world, &flag, &status) != a->success) return kTransportSyscall;
            if (flag != 0) {
                if (a->get_count(a, &status, kMpiByte, bytes) != a->success) return kTransportSyscall;
                return 0;
            }
            if (t->stop_tag >= 0) {
                if (a->iprobe(a, t->peer, t->stop_tag, a->comm_world, &flag, &status) != a->success)
                    return kTransportSyscall;
                if (flag != 0) return kTransportLost;
            }
        }
        if (probe < kEagerProbes) continue;
        if (spin_us > 0) {
            timespec now{0, 0};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long spun = (now.tv_sec - spin_from.tv_sec) * 1000000L + (now.tv_nsec - spin_from.tv_nsec) / 1000;
            if (spun < spin_us) continue;
        }
        if (bound_ms >= 0 && transport_now_us() >= end_us) return transport_wait_failed(&t->base, kTransportProtocol);
        timespec ts{0, step_us * 1000};
        nanosleep(&ts, nullptr);
        waited_us += step_us;
        step_us = std::min(2 * step_us, waited_us < kQuietAfterUs ? kBurstSleepUs : kQuietSleepUs);
    }
}

// Tests the frame's pending sends once, under the lock; those that
// completed are freed. 1 when none is pending any more, 0 while one is,
// -1 on an MPI failure.
int sends_done(mpi_transport* t) {
    mpi_api* a = t->api;
    std::lock_guard<std::mutex> g(mpi_lock());
    for (int i = 0; i < 2; ++i) {
        if ((t->pending & (1 << i)) == 0) continue;
        int flag = 0;
        mpi_status_buf status{};
        if (a->request_get_status(a, t->requests[i], &flag, &status) != a->success) return -1;
        if (flag == 0) return 0;
        if (a->request_free(a, &t->requests[i]) != a->success) return -1;
        t->pending &= ~(1 << i);
    }
    return 1;
}

// Sends a frame and waits for both of its messages to leave. A send to a
// peer that takes nothing (stopped, or busy without calling MPI) would
// hold a blocking MPI_Send, and with it the lock every transport of the
// process needs, for as long as the peer does; here the wait looks at the
// requests between sleeps (the same steps as a wait for a message) and
// ends at the transport's deadline, or when nothing moved for the stall
// bound, with the peer lost.
int mpi_send(transport* base, std::uint32_t kind, const void* payload, std::uint64_t length) {
    auto* t = reinterpret_cast<mpi_transport*>(base);
    mpi_api* a = t->api;
    if (t->stuck != 0) return kTransportLost;
    if (length > 0x7FFFFFFF) return kTransportBadArgument;
    if (length > t->staged_capacity) {
        auto* grown = static_cast<unsigned char*>(t->staged != nullptr ? mem_realloc(mem_global_allocator, t->staged, length)
                                                                      : mem_alloc(mem_global_allocator, length));
        if (grown == nullptr) return kTransportNoMemory;
        t->staged = grown;
        t->staged_capacity = length;
    }
    frame_put_header(t->header, kind, length);
    if (length > 0) std::memcpy(t->staged, payload, length);
    {
        std::lock_guard<std::mutex> g(mpi_lock());
        t->requests[0] = a->request_null;
        t->requests[1] = a->request_null;
        if (a->isend(a, t->header, kFrameHeaderSize, kMpiByte, t->peer, kFrameTag, a->comm_world, &t->requests[0]) !=
            a->success)
            return kTransportLost;
        t->pending = 1;
        if (length > 0) {
            if (a->isend(a, t->staged, static_cast<int>(length), kMpiByte, t->peer, kFrameTag, a->comm_world,
                         &t->requests[1]) != a->success) {
                t->stuck = 1;
                return kTransportLost;
            }
            t->pending |= 2;
        }
    }
    const int bound_ms = transport_wait_ms(&t->base, t->base.stall_ms);
    const std::int64_t end_us = transport_now_us() + 1000LL * bound_ms;
    long waited_us = 0;
    long step_us = 10;
    for (int probe = 0;; ++probe) {
        const int done = sends_done(t);
        if (done == 1) return 0;
        if (done < 0) {
            t->stuck = 1;
            return kTransportLost;
        }
        if (probe < 256) continue;
        if (transport_now_us() >= end_us) {
            t->stuck = 1;
            return transport_wait_failed(&t->base, kTransportLost);
        }
        timespec ts{0, step_us * 1000};
        nanosleep(&ts, nullptr);
        waited_us += step_us;
        step_us = std::min(2 * step_us, waited_us < 5000 ? 200L : 1000L);
    }
}

int mpi_recv(transport* base, std::uint32_t* kind, frame_buffer* out) {
    auto* t = reinterpret_cast<mpi_transport*>(base);
    mpi_api* a = t->api;
    out->length = 0;
    int bytes = 0;
    if (int st = wait_message(t, -1, &bytes); st != 0) return st;
    unsigned char header[kFrameHeaderSize];
    if (bytes != kFrameHeaderSize) return kTransportProtocol;
    {
        std::lock_guard<std::mutex> g(mpi_lock());
        mpi_status_buf status{};
        if (a->recv(a, header, kFrameHeaderSize, kMpiByte, t->peer, kFrameTag, a->comm_world, &status) != a->success)
            return kTransportLost;
    }
    std::uint64_t length = 0;
    frame_get_header(header, kind, &length);
    if (length > base->max_frame) return kTransportProtocol;
    if (length == 0) return 0;
    // The payload message has arrived whole when the probe sees it: its
    // true size, not the header's word, decides the allocation.
    if (int st = wait_message(t, base->stall_ms, &bytes); st != 0) return st;
    if (bytes < 0 || static_cast<std::uint64_t>(bytes) != length) return kTransportProtocol;
    if (out->capacity < length) {
        auto* grown = static_cast<unsigned char*>(out->data != nullptr ? mem_realloc(mem_global_allocator, out->data, length)
                                 : mem_alloc(mem_global_allocator, length));
        if (grown == nullptr) return kTransportNoMemory;
        out->data = grown;
        out->capacity = length;
    }
    std::lock_guard<std::mutex> g(mpi_lock());
    mpi_status_buf status{};
    if (a->recv(a, out->data, bytes, kMpiByte, t->peer, kFrameTag, a->comm_world, &status) != a->success)
        return kTransportLost;
    out->length = length;
    return 0;
}

void mpi_close(transport* base) {
    auto* t = reinterpret_cast<mpi_transport*>(base);
    if (t->pending != 0 && sends_done(t) != 1) {
        // A frame the peer never took: its requests are let go, but MPI
        // may still read the header and the payload should the peer wake,
        // so the record that holds them stays allocated (one frame per
        // lost rank, at most).
        {
            std::lock_guard<std::mutex> g(mpi_lock());
            for (int i = 0; i < 2; ++i)
                if ((t->pending & (1 << i)) != 0) t->api->request_free(t->api, &t->requests[i]);
        }
        mpi_api_free(&t->api);
        return;
    }
    mem_free(mem_global_allocator, t->staged);
    mpi_api_free(&t->api);
    mem_free(mem_global_allocator, t);
}

const transport_ops kMpiOps = {mpi_send, mpi_recv, mpi_close};

}  // namespace

int mpi_transport_open(int argc, char* const* argv, transport** out) {
    *out = nullptr;
    if (argc < 0 || argc > kMaxItems) return kTransportBadArgument;
    int peer = -1;
    int stop_tag = -1;
    char* work[kMaxItems];
    int n = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "-remoterank=", 12) == 0) {
            char* end = nullptr;
            errno = 0;
            long r = std::strtol(argv[i] + 12, &end, 10);
            if (end == argv[i] + 12 || *end != '\0' || errno == ERANGE || r < 0 || r > 0x7FFFFFFF)
                return kTransportBadArgument;
            peer = static_cast<int>(r);
        } else if (std::strncmp(argv[i], "-stoptag=", 9) == 0) {
            char* end = nullptr;
            errno = 0;
            long v = std::strtol(argv[i] + 9, &end, 10);
            // The frame tag cannot double as the stop tag.
            if (end == argv[i] + 9 || *end != '\0' || errno == ERANGE || v < 0 || v > 0x7FFFFFFF || v == kFrameTag)
                return kTransportBadArgument;
            stop_tag = static_cast<int>(v);
        } else {
            work[n++] = argv[i];
        }
    }
    if (peer < 0) return kTransportBadArgument;
    std::uint64_t max_frame = 0;
    if (int st = transport_max_frame(argc, argv, &max_frame); st != 0) return st;
    // One MPI message carries a count of int: the largest frame fits.
    if (max_frame > 0x7FFFFFFF) max_frame = 0x7FFFFFFF;
    mpi_api* api = nullptr;
    if (int st = mpi_binding_create(&n, work, &api); st != 0) return st;
    int initialized = 0;
    int provided = 0;
    int status = 0;
    {
        std::lock_guard<std::mutex> g(mpi_lock());
        if (api->initialized(api, &initialized) != api->success || initialized == 0) {
            mpi_trace_printf("MPI transport: MPI is not initialised\n");
            status = kTransportSyscall;
        } else if (api->query_thread(api, &provided) != api->success || provided < api->thread_serialized) {
            // A funneled level would hold only on the thread that initialised
            // MPI; a distributed run may run on another thread of the team.
            mpi_trace_printf("MPI transport: thread level %d is below MPI_THREAD_SERIALIZED\n", provided);
            status = kTransportSyscall;
        }
    }
    auto* t = status == 0 ? static_cast<mpi_transport*>(mem_calloc(mem_global_allocator, 1, sizeof(mpi_transport)))
                          : nullptr;
    if (t == nullptr) {
        mpi_api_free(&api);
        return status != 0 ? status : kTransportNoMemory;
    }
    t->base.ops = &kMpiOps;
    t->base.max_frame = max_frame;
    t->base.stall_ms = kFrameStallMs;
    t->base.spin_us = 0;
    t->api = api;
    t->peer = peer;
    t->stop_tag = stop_tag;
    *out = &t->base;
    return 0;
}

int mpi_transport_take_stop(transport* base, int* value) {
    auto* t = reinterpret_cast<mpi_transport*>(base);
    *value = 0;
    if (base == nullptr || base->ops != &kMpiOps || t->stop_tag < 0) return 0;
    mpi_api* a = t->api;
    std::lock_guard<std::mutex> g(mpi_lock());
    int flag = 0;
    mpi_status_buf status{};
    if (a->iprobe(a, t->peer, t->stop_tag, a->comm_world, &flag, &status) != a->success || flag == 0) return 0;
    int bytes = 0;
    if (a->get_count(a, &status, kMpiByte, &bytes) != a->success || bytes != 4) {
        // Not the one int of a stop message: take it off the queue all the
        // same, so that it cannot come back, and count it as a stop.
        void* sink = bytes > 0 ? mem_alloc(mem_global_allocator, static_cast<std::uint64_t>(bytes)) : nullptr;
        if (bytes <= 0 || sink != nullptr)
            a->recv(a, sink, bytes > 0 ? bytes : 0, kMpiByte, t->peer, t->stop_tag, a->comm_world, &status);
        mem_free(mem_global_allocator, sink);
        *value = -1;
        return 1;
    }
    int v = 0;
    if (a->recv(a, &v, 1, kMpiInt, t->peer, t->stop_tag, a->comm_world, &status) != a->success) v = -1;
    *value = v;
    return 1;
}

}  // namespace zelmo
