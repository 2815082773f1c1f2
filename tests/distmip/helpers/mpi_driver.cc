// A three-rank MPI job for the distributed area: rank 0 lists the other
// ranks as machines, exchanges frames with each over the MPI transport and
// stops them with ZLMSfinalizeMPIworkers; ranks 1 and 2 echo frames and
// wait for the stop message. Every rank exits 0 when all held.
// With the argument "stopped", rank 2 stops itself (SIGSTOP) after its
// echoes instead, and rank 0 sends it a frame too large for MPI to buffer
// under a deadline of 2 s: the send must give up at the deadline with the
// peer lost, and rank 0 then says "large send held" and leaves the job at
// once (the stopped rank would hold MPI's finalization).
// The C interface only: the C++ bindings of Open MPI do not build cleanly
// with every warning switched on.
#define OMPI_SKIP_MPICXX 1
#include <mpi.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

const std::uint64_t kSizes[] = {0, 1, std::uint64_t{1} << 20};

int fail(int rank, const char* what) {
    std::fprintf(stderr, "rank %d: %s\n", rank, what);
    return 1;
}

// The frame to the stopped rank 2: 8 MiB, far past any eager limit, so the
// send completes only once the rank takes it.
int send_to_stopped(vmc_machine* m) {
    transport* t = nullptr;
    if (transport_open("mpitransport", m->argc, m->argv, &t) != 0) return fail(0, "open rank 2");
    std::vector<unsigned char> payload(std::size_t{8} << 20, 0x5A);
    transport_set_deadline(t, 2.0);
    const auto started = std::chrono::steady_clock::now();
    const int st = transport_send(t, 7, payload.data(), payload.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The caller's buffer is its own again at once, whatever MPI still holds.
    payload.assign(payload.size(), 0);
    const int again = transport_send(t, 7, nullptr, 0);
    transport_close(&t);
    std::printf("send to the stopped rank: status %d (timed out %d) after %.2f s, next send %d\n", st,
                st == kTransportTimedOut ? 1 : 0, seconds, again);
    if (st != kTransportTimedOut) return fail(0, "the send did not end at the deadline");
    if (seconds > 2.0 + 1.0) return fail(0, "the send outlasted its deadline");
    if (again != kTransportLost) return fail(0, "a second send to the lost rank");
    // A wait for a frame the stopped rank never sends ends at its deadline
    // on the clock, not after as many sleep steps (which came to 9 s and
    // more for 8 under load, 8.7 on an idle machine).
    if (transport_open("mpitransport", m->argc, m->argv, &t) != 0) return fail(0, "open rank 2 again");
    transport_set_deadline(t, 8.0);
    frame_buffer buf{};
    std::uint32_t kind = 0;
    const auto waited = std::chrono::steady_clock::now();
    const int got = transport_recv(t, &kind, &buf);
    const double wait = std::chrono::duration<double>(std::chrono::steady_clock::now() - waited).count();
    frame_buffer_free(&buf);
    transport_close(&t);
    std::printf("wait for the stopped rank: status %d after %.2f s\n", got, wait);
    if (got != kTransportTimedOut) return fail(0, "the wait did not end at the deadline");
    if (wait > 8.0 + 0.3) return fail(0, "the wait outlasted its deadline");
    return 0;
}

int master(int size, bool stopped) {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    if (handle == nullptr) return fail(0, "no environment");
    if (ZLMScopyvmconfig(handle, "mpi") != 0) return fail(0, "copyvmconfig mpi");
    auto* env = reinterpret_cast<zelmo::zlmenv*>(handle);
    auto* list = static_cast<vmconfig*>(env->vm_config);
    if (list == nullptr || list->count != size - 1) return fail(0, "machine count");
    int expect = 1;
    vmc_machine* last = nullptr;
    for (vmc_machine* m = list->first; m != nullptr; m = m->next, ++expect) {
        last = m;
        char item[32];
        std::snprintf(item, sizeof item, "-remoterank=%d", expect);
        if (m->transport != kVmcTransportMpi || m->rank != expect || m->argc != 2 ||
            std::strcmp(m->argv[0], "-mpinoload") != 0 || std::strcmp(m->argv[1], item) != 0 || m->speed != 1.0)
            return fail(0, "machine record");
        transport* t = nullptr;
        if (transport_open("mpitransport", m->argc, m->argv, &t) != 0) return fail(0, "open");
        frame_buffer buf{};
        for (std::uint64_t n : kSizes) {
            std::vector<unsigned char> payload(n);
            for (std::uint64_t i = 0; i < n; ++i) payload[i] = static_cast<unsigned char>(i * 7 + expect);
            std::uint32_t kind = 0;
            if (transport_send(t, 5, payload.data(), n) != 0) return fail(0, "send");
            if (transport_recv(t, &kind, &buf) != 0 || kind != 5 || buf.length != n ||
                (n > 0 && std::memcmp(buf.data, payload.data(), n) != 0))
                return fail(0, "echo");
        }
        frame_buffer_free(&buf);
        transport_close(&t);
    }
    const char* items[] = {"-tag=99"};
    if (stopped) {
        if (int rc = send_to_stopped(last); rc != 0) return rc;
        const int first[] = {1};
        if (ZLMSfinalizeMPIworkers(1, first, 1, items, 0) != 0) return fail(0, "finalize rank 1");
        ZLMcloseZELMO(&handle);
        std::puts("large send held");
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (ZLMSfinalizeMPIworkers(-1, nullptr, 1, items, 0) != 0) return fail(0, "finalize");
    ZLMcloseZELMO(&handle);
    return 0;
}

int worker(int rank, bool stopped) {
    char noload[] = "-mpinoload";
    char peer[] = "-remoterank=0";
    char* items[] = {noload, peer};
    transport* t = nullptr;
    if (transport_open("mpitransport", 2, items, &t) != 0) return fail(rank, "open");
    frame_buffer buf{};
    for (int i = 0; i < 3; ++i) {
        std::uint32_t kind = 0;
        if (transport_recv(t, &kind, &buf) != 0) return fail(rank, "recv");
        if (transport_send(t, kind, buf.data, buf.length) != 0) return fail(rank, "send");
    }
    frame_buffer_free(&buf);
    transport_close(&t);
    if (stopped && rank == 2) {
        // A stopped rank outlives a launcher that gives up on the job, and
        // holds the test's output open: a watchdog (no MPI in it) kills it
        // after 30 s, so the job always ends.
        const pid_t self = getpid();
        if (fork() == 0) {
            close(1);
            close(2);
            sleep(30);
            if (getppid() == self) kill(self, SIGKILL);
            _exit(0);
        }
        raise(SIGSTOP);
    }
    int stop = 0;
    MPI_Recv(&stop, 1, MPI_INT, 0, 99, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    if (stop != 4) return fail(rank, "stop message");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int provided = 0;
    // Serialized: the transports may be driven from any one thread at a
    // time, which a funneled level would not allow.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    const bool stopped = argc > 1 && std::strcmp(argv[1], "stopped") == 0;
    int rc = size != 3 ? fail(rank, "needs three ranks") : rank == 0 ? master(size, stopped) : worker(rank, stopped);
    // With a stopped rank no finalization can complete: leave at once.
    if (stopped) {
        std::fflush(stdout);
        std::_Exit(rc);
    }
    MPI_Finalize();
    return rc;
}
