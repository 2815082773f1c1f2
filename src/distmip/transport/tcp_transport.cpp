// Frames over TCP/IP. The master connects to a worker's address and first
// sends a greeting (magic, version, token); the worker reads it within a
// bounded time into a bounded buffer, compares the token in constant time
// and answers accepted or refused before it reads any request. Greetings
// are read side by side, so a connection that stays silent holds up no
// other. The link is authenticated, not encrypted: it belongs on a
// trusted network or inside an SSH tunnel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/transport/transport_impl.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

constexpr unsigned char kMagic[4] = {'Z', 'L', 'M', 'T'};
// 2: the worker answers the greeting (kTcpAccepted or kTcpRefused).
// 3: each text a worker forwards carries the worker's clock count, so a
// worker of another build is refused at the greeting rather than misread.
constexpr std::uint32_t kVersion = 3;
constexpr int kConnectMs = 10000;

struct tcp_transport {
    transport base;
    int fd;
    int listen_fd;  // worker side: a second connection is closed at once
};

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
std::uint32_t get32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Equal lengths and bytes, in a time that depends on neither: every byte of
// the longest possible token is looked at.
bool token_equal(const unsigned char* a, int alen, const unsigned char* b, int blen) {
    unsigned diff = static_cast<unsigned>(alen ^ blen);
    for (int i = 0; i < kTcpTokenMax; ++i) {
        unsigned char x = i < alen ? a[i] : 0;
        unsigned char y = i < blen ? b[i] : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

void drop_second(tcp_transport* t) {
    if (t->listen_fd < 0) return;
    for (;;) {
        int extra = accept4(t->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (extra < 0) return;
        close(extra);
    }
}

int tcp_send(transport* base, std::uint32_t kind, const void* payload, std::uint64_t length) {
    auto* t = reinterpret_cast<tcp_transport*>(base);
    drop_second(t);
    return frame_send_fd(t->fd, kind, payload, length, base);
}

int tcp_recv(transport* base, std::uint32_t* kind, frame_buffer* out) {
    auto* t = reinterpret_cast<tcp_transport*>(base);
    // While the header is awaited the listener is watched too, so that a
    // second connection is refused at once rather than left queued.
    if (t->listen_fd >= 0) {
        for (;;) {
            pollfd p[2] = {{t->fd, POLLIN, 0}, {t->listen_fd, POLLIN, 0}};
            int rc = poll(p, 2, transport_wait_ms(base, -1));
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return kTransportSyscall;
            if (rc == 0) return transport_wait_failed(base, kTransportProtocol);
            if (p[1].revents != 0) drop_second(t);
            if (p[0].revents != 0) break;
        }
    }
    return frame_recv_fd(t->fd, base->max_frame, base->stall_ms, kind, out, base);
}

void tcp_close(transport* base) {
    auto* t = reinterpret_cast<tcp_transport*>(base);
    if (t->fd >= 0) close(t->fd);
    mem_free(mem_global_allocator, t);
}

const transport_ops kTcpOps = {tcp_send, tcp_recv, tcp_close};

tcp_transport* make_transport(int fd, int listen_fd, std::uint64_t max_frame) {
    auto* t = static_cast<tcp_transport*>(mem_calloc(mem_global_allocator, 1, sizeof(tcp_transport)));
    if (t == nullptr) return nullptr;
    t->base.ops = &kTcpOps;
    t->base.max_frame = max_frame;
    t->base.stall_ms = kFrameStallMs;
    t->base.spin_us = 0;
    t->fd = fd;
    t->listen_fd = listen_fd;
    return t;
}

// "host:port" with the port after the last colon.
int split_address(const char* text, char* host, std::size_t hsize, int* port) {
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text) return kTransportBadArgument;
    const std::size_t n = static_cast<std::size_t>(colon - text);
    if (n >= hsize) return kTransportBadArgument;
    char* end = nullptr;
    errno = 0;
    long p = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != '\0' || errno == ERANGE || p < 0 || p > 65535) return kTransportBadArgument;
    std::memcpy(host, text, n);
    host[n] = '\0';
    *port = static_cast<int>(p);
    return 0;
}

// kTransportNoPeer when no address of host took the connection in time.
int connect_to(const char* host, int port, std::int64_t deadline_us, int* out) {
    *out = -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return kTransportSyscall;
    int status = kTransportNoPeer;
    int wait_ms = kConnectMs;
    if (deadline_us != 0) {
        const std::int64_t left = (deadline_us - transport_now_us()) / 1000;
        wait_ms = left <= 0 ? 0 : static_cast<int>(left < wait_ms ? left : wait_ms);
    }
    for (addrinfo* ai = list; ai != nullptr && *out < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            rc = poll(&p, 1, wait_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0
                     ? 0
                     : -1;
        }
        if (rc == 0) {
            *out = fd;
            status = 0;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(list);
    if (*out >= 0) {
        int one = 1;
        setsockopt(*out, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return status;
}

}  // namespace

int tcp_read_token(const char* path, char* token, int capacity, int* length) {
    *length = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kTransportOpenRead;
    struct stat st {};
    // A token that others can read authenticates nobody.
    if (fstat(fd, &st) != 0 || (st.st_mode & 0044) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kTransportUnsafeFile;
    }
    char buf[kTcpTokenMax + 2];
    ssize_t n = 0;
    for (;;) {
        ssize_t r = read(fd, buf + n, sizeof buf - static_cast<std::size_t>(n));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += r;
        if (n == static_cast<ssize_t>(sizeof buf)) break;
    }
    close(fd);
    int len = 0;
    while (len < n && buf[len] != '\n' && buf[len] != '\r') ++len;
    if (len < kTcpTokenMin || len > kTcpTokenMax || len > capacity) return kTransportBadArgument;
    std::memcpy(token, buf, static_cast<std::size_t>(len));
    *length = len;
    return 0;
}

int tcp_transport_connect(int argc, char* const* argv, std::int64_t deadline_us, transport** out) {
    *out = nullptr;
    const char* address = nullptr;
    const char* token_path = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "-address=", 9) == 0) address = argv[i] + 9;
        else if (std::strncmp(argv[i], "-tokenfile=", 11) == 0) token_path = argv[i] + 11;
    }
    if (address == nullptr || token_path == nullptr) return kTransportBadArgument;
    std::uint64_t max_frame = 0;
    if (int st = transport_max_frame(argc, argv, &max_frame); st != 0) return st;
    char host[1024];
    int port = 0;
    if (int st = split_address(address, host, sizeof host, &port); st != 0) return st;
    char token[kTcpTokenMax];
    int token_len = 0;
    if (int st = tcp_read_token(token_path, token, sizeof token, &token_len); st != 0) return st;
    int fd = -1;
    if (int st = connect_to(host, port, deadline_us, &fd); st != 0) return st;
    tcp_transport* t = make_transport(fd, -1, max_frame);
    if (t == nullptr) {
        close(fd);
        return kTransportNoMemory;
    }
    t->base.deadline_us = deadline_us;
    unsigned char greeting[kTcpGreetingMax];
    std::memcpy(greeting, kMagic, 4);
    put32(greeting + 4, kVersion);
    put32(greeting + 8, static_cast<std::uint32_t>(token_len));
    std::memcpy(greeting + 12, token, static_cast<std::size_t>(token_len));
    int status = 0;
    {
        sigpipe_guard guard;
        status = fd_write_all(fd, greeting, 12 + static_cast<std::uint64_t>(token_len), kTcpGreetingMs, &t->base);
    }
    std::memset(token, 0, sizeof token);
    std::memset(greeting, 0, sizeof greeting);
    // The worker's answer to the greeting, within the greeting's time: a
    // refusal is its own outcome, not a lost connection.
    if (status == 0) {
        unsigned char answer[kFrameHeaderSize];
        status = fd_read_exact(fd, answer, sizeof answer, kTcpGreetingMs, kTcpGreetingMs, &t->base);
        // No answer within the greeting's time: a peer that took the
        // connection and says nothing is no worker, and no refusal either
        // (the deadline's own end stays kTransportTimedOut).
        if (status == kTransportProtocol) status = kTransportNoPeer;
        std::uint32_t kind = 0;
        std::uint64_t length = 0;
        if (status == 0) frame_get_header(answer, &kind, &length);
        if (status == 0 && (length != 0 || (kind != kTcpAccepted && kind != kTcpRefused))) status = kTransportProtocol;
        if (status == 0 && kind == kTcpRefused) status = kTransportRefused;
    }
    if (status != 0) {
        tcp_close(&t->base);
        return status;
    }
    *out = &t->base;
    return 0;
}

// ---------------------------------------------------------------- worker side

// A connection whose greeting is still being read, and the time it has.
struct tcp_pending {
    int fd;
    int have;
    std::int64_t until_us;
    unsigned char g[kTcpGreetingMax];
};

struct tcp_listener {
    int fd;
    int port;
    int token_len;
    unsigned char token[kTcpTokenMax];
    std::uint64_t max_frame;
    int npending;
    tcp_pending pending[kTcpPendingMax];
};

int tcp_listener_open(const char* host, int port, const char* token_path, tcp_listener** out) {
    *out = nullptr;
    if (token_path == nullptr || port < 0 || port > 65535) return kTransportBadArgument;
    auto* l = static_cast<tcp_listener*>(mem_calloc(mem_global_allocator, 1, sizeof(tcp_listener)));
    if (l == nullptr) return kTransportNoMemory;
    l->max_frame = kFrameMaxDefault;
    int status = tcp_read_token(token_path, reinterpret_cast<char*>(l->token), kTcpTokenMax, &l->token_len);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (status == 0 && inet_pton(AF_INET, host != nullptr ? host : "127.0.0.1", &addr.sin_addr) != 1)
        status = kTransportBadArgument;
    l->fd = -1;
    if (status == 0) {
        l->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        if (l->fd < 0 || setsockopt(l->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            bind(l->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(l->fd, kTcpPendingMax) != 0)
            status = kTransportSyscall;
    }
    socklen_t len = sizeof addr;
    if (status == 0 && getsockname(l->fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) status = kTransportSyscall;
    if (status != 0) {
        tcp_listener_close(&l);
        return status;
    }
    l->port = ntohs(addr.sin_port);
    *out = l;
    return 0;
}

int tcp_listener_port(const tcp_listener* l) { return l->port; }

namespace {

void pending_drop(tcp_listener* l, int k) {
    tcp_pending& p = l->pending[k];
    close(p.fd);
    std::memset(p.g, 0, sizeof p.g);
    l->pending[k] = l->pending[--l->npending];
}

// The worker's one-frame answer to a greeting, without waiting: the
// socket's buffer takes 12 bytes.
void answer_greeting(int fd, std::uint32_t kind) {
    unsigned char h[kFrameHeaderSize];
    frame_put_header(h, kind, 0);
    const ssize_t n = send(fd, h, sizeof h, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)n;
}

// Reads what a pending connection has sent: 1 when its greeting is whole
// and carries the token, -1 when it is to go (closed, refused, malformed),
// 0 while more is awaited.
int pending_read(tcp_listener* l, tcp_pending& p) {
    for (;;) {
        const int need = p.have < 12 ? 12 : 12 + static_cast<int>(get32(p.g + 8));
        if (p.have == need) break;
        const ssize_t n = read(p.fd, p.g + p.have, static_cast<std::size_t>(need - p.have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) return -1;
        p.have += static_cast<int>(n);
        if (p.have >= 12 && (std::memcmp(p.g, kMagic, 4) != 0 || get32(p.g + 4) != kVersion ||
                             get32(p.g + 8) > static_cast<std::uint32_t>(kTcpTokenMax))) {
            answer_greeting(p.fd, kTcpRefused);
            return -1;
        }
    }
    if (!token_equal(p.g + 12, p.have - 12, l->token, l->token_len)) {
        answer_greeting(p.fd, kTcpRefused);
        return -1;
    }
    return 1;
}

}  // namespace

int tcp_listener_accept(tcp_listener* l, int timeout_ms, transport** out) {
    *out = nullptr;
    const std::int64_t end_us = timeout_ms >= 0 ? transport_now_us() + 1000LL * timeout_ms : 0;
    int won = -1;
    bool refused = false;
    while (won < 0) {
        std::int64_t now = transport_now_us();
        for (int k = l->npending - 1; k >= 0; --k) {
            if (l->pending[k].until_us > now) continue;
            pending_drop(l, k);
            refused = true;
        }
        // A greeting refused or not made in time ends the wait as it always
        // did; the other connections keep their time in the listener for
        // the next call.
        if (refused) return kTransportProtocol;
        if (end_us != 0 && now >= end_us) return kTransportProtocol;
        std::int64_t wake = end_us;
        pollfd p[kTcpPendingMax + 1];
        p[0] = {l->fd, POLLIN, 0};
        for (int k = 0; k < l->npending; ++k) {
            p[k + 1] = {l->pending[k].fd, POLLIN, 0};
            if (wake == 0 || l->pending[k].until_us < wake) wake = l->pending[k].until_us;
        }
        const int wait = wake == 0 ? -1 : static_cast<int>((wake - now + 999) / 1000);
        const int rc = poll(p, static_cast<nfds_t>(l->npending + 1), wait);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return kTransportSyscall;
        // Greetings first, over the connections polled (new ones come
        // after them in the array and were not).
        const int polled = l->npending;
        for (int k = polled - 1; k >= 0 && won < 0; --k) {
            if (p[k + 1].revents == 0) continue;
            const int r = pending_read(l, l->pending[k]);
            if (r > 0) {
                won = k;
            } else if (r < 0) {
                pending_drop(l, k);
                refused = true;
            }
        }
        if (won >= 0 || p[0].revents == 0) continue;
        for (;;) {
            const int fd = accept4(l->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            if (l->npending == kTcpPendingMax) {
                // The oldest has had the longest time to greet.
                int oldest = 0;
                for (int k = 1; k < l->npending; ++k)
                    if (l->pending[k].until_us < l->pending[oldest].until_us) oldest = k;
                pending_drop(l, oldest);
            }
            tcp_pending& q = l->pending[l->npending++];
            q.fd = fd;
            q.have = 0;
            q.until_us = transport_now_us() + 1000LL * kTcpGreetingMs;
        }
    }
    const int fd = l->pending[won].fd;
    std::memset(l->pending[won].g, 0, sizeof l->pending[won].g);
    l->pending[won] = l->pending[--l->npending];
    // One master at a time: the others waiting to greet are let go.
    while (l->npending > 0) pending_drop(l, l->npending - 1);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    tcp_transport* t = make_transport(fd, l->fd, l->max_frame);
    if (t == nullptr) {
        close(fd);
        return kTransportNoMemory;
    }
    int status = 0;
    {
        sigpipe_guard guard;
        status = frame_send_fd(fd, kTcpAccepted, nullptr, 0, &t->base);
    }
    if (status != 0) {
        tcp_close(&t->base);
        return status;
    }
    *out = &t->base;
    return 0;
}

void tcp_listener_close(tcp_listener** l) {
    if (l == nullptr || *l == nullptr) return;
    while ((*l)->npending > 0) pending_drop(*l, (*l)->npending - 1);
    if ((*l)->fd >= 0) close((*l)->fd);
    std::memset((*l)->token, 0, sizeof (*l)->token);
    mem_free_and_null(mem_global_allocator, l);
}

}  // namespace zelmo
