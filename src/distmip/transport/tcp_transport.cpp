// Frames over TCP/IP. The master connects to a worker's address and first
// sends a greeting (magic, version, token); the worker reads it within a
// bounded time into a bounded buffer and compares the token in constant
// time before it reads any request. The link is authenticated, not
// encrypted: it belongs on a trusted network or inside an SSH tunnel.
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
constexpr std::uint32_t kVersion = 1;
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
    return frame_send_fd(t->fd, kind, payload, length);
}

int tcp_recv(transport* base, std::uint32_t* kind, frame_buffer* out) {
    auto* t = reinterpret_cast<tcp_transport*>(base);
    // While the header is awaited the listener is watched too, so that a
    // second connection is refused at once rather than left queued.
    if (t->listen_fd >= 0) {
        for (;;) {
            pollfd p[2] = {{t->fd, POLLIN, 0}, {t->listen_fd, POLLIN, 0}};
            int rc = poll(p, 2, -1);
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0) return kTransportSyscall;
            if (p[1].revents != 0) drop_second(t);
            if (p[0].revents != 0) break;
        }
    }
    return frame_recv_fd(t->fd, base->max_frame, base->stall_ms, kind, out);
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

int connect_to(const char* host, int port, int* out) {
    *out = -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return kTransportSyscall;
    int status = kTransportLost;
    for (addrinfo* ai = list; ai != nullptr && *out < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            rc = poll(&p, 1, kConnectMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0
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
        return kTransportBadArgument;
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

int tcp_transport_connect(int argc, char* const* argv, transport** out) {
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
    if (int st = connect_to(host, port, &fd); st != 0) return st;
    unsigned char greeting[kTcpGreetingMax];
    std::memcpy(greeting, kMagic, 4);
    put32(greeting + 4, kVersion);
    put32(greeting + 8, static_cast<std::uint32_t>(token_len));
    std::memcpy(greeting + 12, token, static_cast<std::size_t>(token_len));
    int status = 0;
    {
        sigpipe_guard guard;
        status = fd_write_all(fd, greeting, 12 + static_cast<std::uint64_t>(token_len), kTcpGreetingMs);
    }
    std::memset(token, 0, sizeof token);
    std::memset(greeting, 0, sizeof greeting);
    tcp_transport* t = status == 0 ? make_transport(fd, -1, max_frame) : nullptr;
    if (t == nullptr) {
        close(fd);
        return status != 0 ? status : kTransportNoMemory;
    }
    *out = &t->base;
    return 0;
}

// ---------------------------------------------------------------- worker side

struct tcp_listener {
    int fd;
    int port;
    int token_len;
    unsigned char token[kTcpTokenMax];
    std::uint64_t max_frame;
};

int tcp_greeting_check(int fd, const unsigned char* token, int token_len, int timeout_ms) {
    // The whole greeting within its time, into a buffer of fixed size: an
    // unauthenticated peer can make the worker read at most 256 bytes.
    unsigned char g[kTcpGreetingMax];
    int status = fd_read_exact(fd, g, 12, timeout_ms, timeout_ms);
    std::uint32_t length = status == 0 ? get32(g + 8) : 0;
    if (status == 0 && (std::memcmp(g, kMagic, 4) != 0 || get32(g + 4) != kVersion || length > kTcpTokenMax))
        status = kTransportProtocol;
    if (status == 0) status = fd_read_exact(fd, g + 12, length, timeout_ms, timeout_ms);
    if (status == 0 && !token_equal(g + 12, static_cast<int>(length), token, token_len)) status = kTransportProtocol;
    std::memset(g, 0, sizeof g);
    return status != 0 ? kTransportProtocol : 0;
}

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
            bind(l->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(l->fd, 4) != 0)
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

int tcp_listener_accept(tcp_listener* l, int timeout_ms, transport** out) {
    *out = nullptr;
    pollfd p{l->fd, POLLIN, 0};
    int rc = poll(&p, 1, timeout_ms);
    if (rc == 0) return kTransportProtocol;
    if (rc < 0) return kTransportSyscall;
    int fd = accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return kTransportSyscall;
    if (tcp_greeting_check(fd, l->token, l->token_len, kTcpGreetingMs) != 0) {
        close(fd);
        return kTransportProtocol;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    tcp_transport* t = make_transport(fd, l->fd, l->max_frame);
    if (t == nullptr) {
        close(fd);
        return kTransportNoMemory;
    }
    *out = &t->base;
    return 0;
}

void tcp_listener_close(tcp_listener** l) {
    if (l == nullptr || *l == nullptr) return;
    if ((*l)->fd >= 0) close((*l)->fd);
    std::memset((*l)->token, 0, sizeof (*l)->token);
    mem_free_and_null(mem_global_allocator, l);
}

}  // namespace zelmo
