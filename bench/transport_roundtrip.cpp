// Round-trip latency and throughput of 1 KiB and 1 MiB frames over each
// transport on this machine: TCP/IP on 127.0.0.1 (an echo worker in a
// thread), a child process over pipes (this program re-run as the echo
// child), and MPI between ranks 0 and 1 beside a plain MPI_Send/MPI_Recv
// ping-pong of the same sizes through the run-time binding. The MPI mode
// runs under mpirun (bench/transport_roundtrip.sh); nothing here links MPI.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"

using namespace zelmo;

namespace {

// Times echo round trips over three kinds of connection and prints one line per size and
// connection. In each mode one side runs ping, or an equivalent loop, while the other returns what
// it receives, so one frame is in flight at a time. The echo side has no round count: it runs
// until a receive or send fails or, over MPI, until an end frame arrives. Every mode must
// therefore end its echo side before it cleans up.
const std::uint64_t kSizes[] = {1024, 1 << 20};

// Fewer rounds for the large frame keep the run short: 500 rounds of 1 MiB still move 1000 MiB,
// counting both directions, against about 10 MiB for 5000 rounds of 1 KiB.
int rounds_for(std::uint64_t n) { return n <= 1024 ? 5000 : 500; }

// The factor 2 counts the payload out and back. For example, 500 rounds of 1 MiB in 0.5 s give
// 1000 us per round trip and 2000 MiB/s.
void report(const char* what, std::uint64_t n, int rounds, double seconds) {
    const double us = seconds * 1e6 / rounds;
    const double mib_s = 2.0 * static_cast<double>(n) * rounds / seconds / (1 << 20);
    std::printf("%-22s %8llu bytes  %10.2f us/round trip  %10.1f MiB/s\n", what, static_cast<unsigned long long>(n),
                us, mib_s);
}

// Sends and receives back rounds frames of n bytes through t.
double ping(transport* t, std::uint64_t n, int rounds) {
    std::vector<unsigned char> payload(n, 0x5a);
    frame_buffer buf{};
    std::uint32_t kind = 0;
    // Ten untimed rounds come first, so that start-up costs stay out of the figure.
    for (int i = 0; i < 10; ++i) {
        transport_send(t, 1, payload.data(), n);
        transport_recv(t, &kind, &buf);
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        // Send comes before receive because the peer only answers. The echo is checked by its
        // length, and a failure ends the whole program, since a partial time would be meaningless.
        if (transport_send(t, 1, payload.data(), n) != 0 || transport_recv(t, &kind, &buf) != 0 || buf.length != n) {
            std::fprintf(stderr, "round trip failed\n");
            std::exit(1);
        }
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    frame_buffer_free(&buf);
    return s;
}

// Returns each frame with the kind it came with and stops at the first nonzero status, which is
// how the end of the connection shows up here.
void echo(transport* t) {
    frame_buffer buf{};
    std::uint32_t kind = 0;
    while (transport_recv(t, &kind, &buf) == 0)
        if (transport_send(t, kind, buf.data, buf.length) != 0) break;
    frame_buffer_free(&buf);
}

// Runs in the child started by run_process. Standard output carries the frames, so nothing else
// may be printed there in this mode.
int echo_child() {
    // Frames on standard input, echoed on standard output.
    frame_buffer buf{};
    std::uint32_t kind = 0;
    while (frame_recv_fd(0, kFrameMaxDefault, kFrameStallMs, &kind, &buf) == 0)
        if (frame_send_fd(1, kind, buf.data, buf.length) != 0) break;
    frame_buffer_free(&buf);
    return 0;
}

int run_tcp() {
    const std::string token = "/tmp/zelmo_bench_token_" + std::to_string(getpid());
    FILE* f = std::fopen(token.c_str(), "w");
    std::fputs("bench-token-0123456789\n", f);
    std::fclose(f);
    chmod(token.c_str(), 0600);
    tcp_listener* l = nullptr;
    if (tcp_listener_open(nullptr, 0, token.c_str(), &l) != 0) return 1;
    // The echo side needs a thread of its own: ping blocks in its receive until the answer comes.
    std::thread worker([l] {
        transport* t = nullptr;
        if (tcp_listener_accept(l, 10000, &t) == 0) echo(t);
        transport_close(&t);
    });
    // The listener was opened with port 0, so the port to connect to is asked of it here.
    std::string address = "-address=127.0.0.1:" + std::to_string(tcp_listener_port(l));
    std::string tokenfile = "-tokenfile=" + token;
    char* items[] = {address.data(), tokenfile.data()};
    transport* t = nullptr;
    if (transport_open("tcpiptransport", 2, items, &t) != 0) return 1;
    for (std::uint64_t n : kSizes) report("tcp/ip", n, rounds_for(n), ping(t, n, rounds_for(n)));
    // Closing this end makes the worker's receive fail and its loop finish. With the join first,
    // both sides would wait forever. The listener is closed after the join because the worker uses
    // it.
    transport_close(&t);
    worker.join();
    tcp_listener_close(&l);
    std::remove(token.c_str());
    return 0;
}

int run_process() {
    char self[4096];
    // readlink writes no terminator, hence the byte kept free in the size and the zero stored
    // after the path.
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 1;
    self[len] = '\0';
    char mode[] = "--echo";
    // The child is this same executable with --echo, which main sends to echo_child.
    char* items[] = {self, mode};
    transport* t = nullptr;
    if (transport_open("processtransport", 2, items, &t) != 0) return 1;
    for (std::uint64_t n : kSizes) report("process pipes", n, rounds_for(n), ping(t, n, rounds_for(n)));
    transport_close(&t);
    return 0;
}

int run_mpi() {
    char lib[] = "-mpilib=mpi";
    char* items[] = {lib};
    int argc = 1;
    mpi_api* api = nullptr;
    if (mpi_binding_create(&argc, items, &api) != 0) return 1;
    int provided = 0;
    api->init_thread(api, nullptr, nullptr, api->thread_serialized, &provided);
    int rank = 0;
    int size = 0;
    api->comm_rank(api, api->comm_world, &rank);
    api->comm_size(api, api->comm_world, &size);
    // A ping-pong needs two ranks; any further ranks skip the exchanges and go on to the common
    // finalize.
    if (size < 2) return 1;
    mpi_status_buf st{};
    void* ignore = &st;
    // The peer of the transport: a plain ping-pong through the binding.
    for (std::uint64_t n : kSizes) {
        std::vector<unsigned char> buf(n, 0x5a);
        const int rounds = rounds_for(n);
        const int count = static_cast<int>(n);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds + 10; ++i) {
            // The clock restarts after ten warm-up rounds, so exactly rounds exchanges are timed,
            // as in ping.
            if (i == 10) t0 = std::chrono::steady_clock::now();
            // The two ranks call send and receive in opposite order. If both received first,
            // neither would ever send.
            if (rank == 0) {
                api->send(api, buf.data(), count, kMpiByte, 1, 7, api->comm_world);
                api->recv(api, buf.data(), count, kMpiByte, 1, 7, api->comm_world, ignore);
            } else if (rank == 1) {
                api->recv(api, buf.data(), count, kMpiByte, 0, 7, api->comm_world, ignore);
                api->send(api, buf.data(), count, kMpiByte, 0, 7, api->comm_world);
            }
        }
        if (rank == 0)
            report("mpi plain ping-pong", n, rounds,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    char noload[] = "-mpinoload";
    // Ranks 0 and 1 name each other as peer; higher ranks build the string but open no transport.
    std::string peer = rank == 0 ? "-remoterank=1" : "-remoterank=0";
    char* titems[] = {noload, peer.data()};
    transport* t = nullptr;
    if (rank <= 1) {
        if (int st = transport_open("mpitransport", 2, titems, &t); st != 0) {
            std::fprintf(stderr, "rank %d: mpi transport open: %d\n", rank, st);
            return 1;
        }
    }
    if (rank == 0) {
        for (std::uint64_t n : kSizes) report("mpi transport", n, rounds_for(n), ping(t, n, rounds_for(n)));
        // Tells rank 1 to stop. The marker cannot be taken for a payload, as ping sends kind 1,
        // and rank 1 leaves its loop without echoing it.
        transport_send(t, 0xFFFFFFFFu, nullptr, 0);
    } else if (rank == 1) {
        frame_buffer buf{};
        std::uint32_t kind = 0;
        while (transport_recv(t, &kind, &buf) == 0 && kind != 0xFFFFFFFFu) transport_send(t, kind, buf.data, buf.length);
        frame_buffer_free(&buf);
    }
    // The transport must be closed before finalize, since MPI allows no communication afterwards.
    transport_close(&t);
    api->finalize(api);
    mpi_api_free(&api);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "local";
    // Tested before anything is printed, because the parent reads this process's standard output
    // as frames.
    if (std::strcmp(mode, "--echo") == 0) return echo_child();
    if (std::strcmp(mode, "mpi") == 0) return run_mpi();
    // Any other mode word also lands here; the pipe run starts only if the TCP run returned 0.
    int rc = run_tcp();
    if (rc == 0) rc = run_process();
    return rc;
}
