// A three-rank MPI job for the distributed area: rank 0 lists the other
// ranks as machines, exchanges frames with each over the MPI transport and
// stops them with ZLMSfinalizeMPIworkers; ranks 1 and 2 echo frames and
// wait for the stop message. Every rank exits 0 when all held.
// The C interface only: the C++ bindings of Open MPI do not build cleanly
// with every warning switched on.
#define OMPI_SKIP_MPICXX 1
#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <vector>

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

int master(int size) {
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    if (handle == nullptr) return fail(0, "no environment");
    if (ZLMScopyvmconfig(handle, "mpi") != 0) return fail(0, "copyvmconfig mpi");
    auto* env = reinterpret_cast<zelmo::zlmenv*>(handle);
    auto* list = static_cast<vmconfig*>(env->vm_config);
    if (list == nullptr || list->count != size - 1) return fail(0, "machine count");
    int expect = 1;
    for (vmc_machine* m = list->first; m != nullptr; m = m->next, ++expect) {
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
    if (ZLMSfinalizeMPIworkers(-1, nullptr, 1, items, 0) != 0) return fail(0, "finalize");
    ZLMcloseZELMO(&handle);
    return 0;
}

int worker(int rank) {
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
    int rc = size != 3 ? fail(rank, "needs three ranks") : rank == 0 ? master(size) : worker(rank);
    MPI_Finalize();
    return rc;
}
