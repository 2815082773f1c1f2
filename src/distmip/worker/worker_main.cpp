// zelmo-worker: serves a master's remote environment. "-stdio" answers on
// standard input and output until the input closes; "-listen=host:port"
// with "-tokenfile=PATH" serves authenticated TCP/IP masters one at a time
// ("-once": a single one).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int serve_stdio() {
    // The frames keep their own copy of standard output; the stream itself
    // goes to /dev/null so that nothing else can write into them.
    const int frames_out = dup(1);
    if (frames_out < 0) return 1;
    std::fflush(stdout);
    std::FILE* unused = std::freopen("/dev/null", "w", stdout);
    (void)unused;
    zelmo::transport* t = nullptr;
    if (zelmo::remote_fd_carrier(0, frames_out, 0, &t) != 0) return 1;
    zelmo::remote_serve(t);
    zelmo::transport_close(&t);
    return 0;
}

int serve_tcp(const char* address, const char* token_path, bool once) {
    char host[256] = "127.0.0.1";
    const char* colon = std::strrchr(address, ':');
    const char* port_text = address;
    if (colon != nullptr) {
        const std::size_t n = static_cast<std::size_t>(colon - address);
        if (n >= sizeof host) return 2;
        if (n > 0) {
            std::memcpy(host, address, n);
            host[n] = '\0';
        }
        port_text = colon + 1;
    }
    char* end = nullptr;
    const long port = std::strtol(port_text, &end, 10);
    if (end == port_text || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "zelmo-worker: bad address '%s'\n", address);
        return 2;
    }
    zelmo::tcp_listener* l = nullptr;
    if (zelmo::tcp_listener_open(host, static_cast<int>(port), token_path, &l) != 0) {
        std::fprintf(stderr, "zelmo-worker: cannot listen on %s (token file missing or readable by others?)\n",
                     address);
        return 2;
    }
    // The chosen port goes to standard error so a caller that asked for
    // port 0 learns it.
    std::fprintf(stderr, "zelmo-worker: listening on port %d\n", zelmo::tcp_listener_port(l));
    std::fflush(stderr);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    while (g_stop == 0) {
        zelmo::transport* t = nullptr;
        const int st = zelmo::tcp_listener_accept(l, 500, &t);
        if (st != 0 || t == nullptr) continue;  // timeout or a refused greeting: listen on
        zelmo::remote_serve(t);
        zelmo::transport_close(&t);
        if (once) break;
    }
    zelmo::tcp_listener_close(&l);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* listen = nullptr;
    const char* token = nullptr;
    bool stdio = false;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-stdio") == 0) stdio = true;
        else if (std::strcmp(argv[i], "-once") == 0) once = true;
        else if (std::strncmp(argv[i], "-listen=", 8) == 0) listen = argv[i] + 8;
        else if (std::strncmp(argv[i], "-tokenfile=", 11) == 0) token = argv[i] + 11;
    }
    if (stdio) return serve_stdio();
    if (listen != nullptr) {
        if (token == nullptr) {
            std::fprintf(stderr, "zelmo-worker: -listen needs -tokenfile=PATH\n");
            return 2;
        }
        return serve_tcp(listen, token, once);
    }
    std::fprintf(stderr, "usage: zelmo-worker -stdio | -listen=[host:]port -tokenfile=PATH [-once]\n");
    return 2;
}
