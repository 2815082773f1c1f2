// Framed message transports between a distributed master and its workers:
// over MPI between two ranks, over TCP/IP with an authentication token, and
// to a child process over its standard input and output. Every transport
// moves whole frames: a fixed big-endian header (kind, payload length) and
// the payload.
#pragma once

#include <cstdint>

namespace zelmo {

// 4 bytes kind, 8 bytes payload length, both big-endian.
inline constexpr int kFrameHeaderSize = 12;
inline constexpr std::uint64_t kFrameMaxDefault = std::uint64_t{1} << 30;
// Once a header has arrived its payload must follow without a longer stall.
inline constexpr int kFrameStallMs = 60000;

// The receiver's buffer: it grows as payload bytes arrive, never by an
// announced length alone.
struct frame_buffer {
    unsigned char* data;
    std::uint64_t length;
    std::uint64_t capacity;
};

void frame_buffer_free(frame_buffer* b);

struct transport;

struct transport_ops {
    int (*send)(transport* t, std::uint32_t kind, const void* payload, std::uint64_t length);
    int (*recv)(transport* t, std::uint32_t* kind, frame_buffer* out);
    void (*close)(transport* t);
};

struct transport {
    const transport_ops* ops;
    std::uint64_t max_frame;
    int stall_ms;
    // Microseconds a wait for the next frame keeps looking before it
    // sleeps between looks, on a carrier that has no blocking wait of its
    // own (MPI); 0 for its short default. Set by the owner of the waiting
    // thread, which knows whether that thread has anything else to do.
    int spin_us;
    // CLOCK_MONOTONIC microseconds past which no wait for the peer goes
    // on but a short last one (0: none): a wait that ends past it ends
    // with kTransportTimedOut and sets timed_out. The owner sets it from its own time limit, so a
    // peer that stops answering without closing cannot hold it past that.
    std::int64_t deadline_us;
    int timed_out;
};

// Now on CLOCK_MONOTONIC, in microseconds.
std::int64_t transport_now_us();
// Sets t's deadline seconds from now (seconds < 0 or >= 1e75: none).
void transport_set_deadline(transport* t, double seconds);
// The wait of at most cap_ms (-1: unbounded) that t's deadline leaves,
// never below a short while (250 ms) even once it has passed.
int transport_wait_ms(const transport* t, int cap_ms);
// After a wait that ended without the peer: kTransportTimedOut (and
// timed_out set) when t's deadline has passed, else status.
int transport_wait_failed(transport* t, int status);

// Opens the transport named "processtransport", "tcpiptransport" or
// "mpitransport" with a machine's items. Transport status (0 or negative).
int transport_open(const char* name, int argc, char* const* argv, transport** out);
int transport_send(transport* t, std::uint32_t kind, const void* payload, std::uint64_t length);
int transport_recv(transport* t, std::uint32_t* kind, frame_buffer* out);
void transport_close(transport** t);

// "-maxframe=N" among the items: N bytes, at most the default. 0 or -11.
int transport_max_frame(int argc, char* const* argv, std::uint64_t* out);

// An MPI worker's transport opened with "-stoptag=N": 1 and the int of the
// stop message when one from the peer waits (it is taken), else 0.
int mpi_transport_take_stop(transport* t, int* value);

// ---------------------------------------------------------------- over descriptors

void frame_put_header(unsigned char* header, std::uint32_t kind, std::uint64_t length);
void frame_get_header(const unsigned char* header, std::uint32_t* kind, std::uint64_t* length);
// The waits below also end at the deadline of t when t is not NULL.
int fd_write_all(int fd, const void* data, std::uint64_t length, int timeout_ms, transport* t = nullptr);
// Reads exactly length bytes; -10 when the peer closed before the first
// byte, -4 when it closed or stalled past timeout_ms after it (-1 waits).
int fd_read_exact(int fd, void* data, std::uint64_t length, int first_timeout_ms, int timeout_ms,
                  transport* t = nullptr);
int frame_send_fd(int fd, std::uint32_t kind, const void* payload, std::uint64_t length, transport* t = nullptr);
int frame_recv_fd(int fd, std::uint64_t max_frame, int stall_ms, std::uint32_t* kind, frame_buffer* out,
                  transport* t = nullptr);

// ---------------------------------------------------------------- TCP/IP worker side

// The token of "-tokenfile=PATH": its first line, 16 to 240 bytes, from a
// file that neither group nor others may read. 0, -5 or -11.
int tcp_read_token(const char* path, char* token, int capacity, int* length);

// The worker's answer to a greeting it read whole: accepted or refused.
// The master waits for it before its first request, so that a refused
// token is told from a connection that failed.
inline constexpr std::uint32_t kTcpAccepted = 0x5A4C4D41u;  // "ZLMA"
inline constexpr std::uint32_t kTcpRefused = 0x5A4C4D4Eu;   // "ZLMN"

struct tcp_listener;
// Listens on host (127.0.0.1 when NULL) and port (0: the system picks).
int tcp_listener_open(const char* host, int port, const char* token_path, tcp_listener** out);
int tcp_listener_port(const tcp_listener* l);
// Waits up to timeout_ms for a connection whose greeting carries the
// token; on success the connection is a transport that closes any second
// connection at once. Connections are read side by side, each within its
// own greeting time, so an idle one delays no other: one that sends a bad
// greeting is refused and closed, one that stays silent is closed when
// its time is up. -4 when none succeeded in time.
int tcp_listener_accept(tcp_listener* l, int timeout_ms, transport** out);
void tcp_listener_close(tcp_listener** l);

inline constexpr int kTcpGreetingMax = 256;
inline constexpr int kTcpGreetingMs = 10000;
// Connections whose greeting is awaited at once; past it the oldest goes.
inline constexpr int kTcpPendingMax = 64;
inline constexpr int kTcpTokenMin = 16;
inline constexpr int kTcpTokenMax = kTcpGreetingMax - 12;

}  // namespace zelmo
