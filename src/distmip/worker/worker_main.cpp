// zelmo-worker: serves a master's remote environment. "-stdio" answers on
// standard input and output until the input closes; "-listen=host:port"
// with "-tokenfile=PATH" serves authenticated TCP/IP masters one at a time
// ("-once": a single one); "-mpi" serves rank 0 of the MPI job it runs in,
// one remote environment after another, until rank 0 sends the stop
// message (an int 4 on tag 358, or on the tag of "-tag=N").
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "distmip/mpi_binding.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/transport/transport.hpp"
#include "zelmo/zelmo.h"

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

constexpr int kStopTag = 358;
constexpr int kStopCommand = 4;
constexpr int kMaxMpiItems = 120;

int mpi_fail(const char* what) {
    std::fprintf(stderr, "zelmo-worker: %s\n", what);
    return 2;
}

// items: the program's arguments other than "-mpi"; those of the binding
// ("-mpilib=", "-mpiapi=", ...) choose the MPI library, "-tag=N" the stop
// message's tag.
int serve_mpi(int argc, char** items) {
    if (argc > kMaxMpiItems) return mpi_fail("too many arguments");
    int tag = kStopTag;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(items[i], "-tag=", 5) != 0) continue;
        char* end = nullptr;
        const long v = std::strtol(items[i] + 5, &end, 10);
        if (end == items[i] + 5 || *end != '\0' || v < 0 || v > 0x7FFFFFFF) return mpi_fail("bad -tag=");
        tag = static_cast<int>(v);
    }
    // The binding consumes the items it knows in a working copy.
    char* work[kMaxMpiItems];
    for (int i = 0; i < argc; ++i) work[i] = items[i];
    int n = argc;
    zelmo::mpi_api* api = nullptr;
    if (zelmo::mpi_binding_create(&n, work, &api) != 0) return mpi_fail("no MPI library");
    int initialized = 0;
    int provided = 0;
    int rank = 0;
    bool ours = false;
    int result = 0;
    if (api->initialized(api, &initialized) != api->success) {
        result = mpi_fail("MPI_Initialized failed");
    } else if (initialized == 0) {
        // Serialized: the job's thread and the serve loop both reach MPI,
        // never at once.
        ours = api->init_thread(api, nullptr, nullptr, api->thread_serialized, &provided) == api->success;
        if (!ours) result = mpi_fail("MPI_Init_thread failed");
        else if (provided < api->thread_serialized) result = mpi_fail("MPI lacks MPI_THREAD_SERIALIZED");
    }
    if (result == 0 && (api->comm_rank(api, api->comm_world, &rank) != api->success || rank == 0))
        result = mpi_fail("-mpi serves from a rank other than 0");
    zelmo::transport* t = nullptr;
    if (result == 0) {
        // The library is in the process now: the transport looks its
        // functions up there.
        char noload[] = "-mpinoload";
        char peer[] = "-remoterank=0";
        char stop[32];
        std::snprintf(stop, sizeof stop, "-stoptag=%d", tag);
        char* targs[] = {noload, peer, stop};
        if (zelmo::transport_open("mpitransport", 3, targs, &t) != 0) result = mpi_fail("cannot open the transport");
    }
    // One remote environment after another; a transport failure that is no
    // stop message ends the worker with an error.
    for (bool stopped = false; result == 0 && !stopped;) {
        const int served = zelmo::remote_serve(t);
        int value = 0;
        if (zelmo::mpi_transport_take_stop(t, &value) != 0) {
            stopped = true;
            if (value != kStopCommand) result = mpi_fail("unknown stop message");
        } else if (served == ZLMERR_SYSCALL) {
            result = mpi_fail("MPI transport failed");
        }
    }
    zelmo::transport_close(&t);
    if (ours) api->finalize(api);
    zelmo::mpi_api_free(&api);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const char* listen = nullptr;
    const char* token = nullptr;
    bool stdio = false;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-mpi") == 0) {
            // Everything else goes to the MPI mode.
            char* rest[kMaxMpiItems + 1];
            int n = 0;
            for (int k = 1; k < argc && n <= kMaxMpiItems; ++k)
                if (k != i) rest[n++] = argv[k];
            return serve_mpi(n, rest);
        }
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
    std::fprintf(stderr,
                 "usage: zelmo-worker -stdio | -listen=[host:]port -tokenfile=PATH [-once] | -mpi [-tag=N]\n");
    return 2;
}
