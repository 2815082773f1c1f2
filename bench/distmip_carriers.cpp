// ZLMSdistmipopt over worker processes beside the same run over in-process
// workers (threads of this program on socket pairs), with the same
// settings: the two carriers must give the same run (nodes, ticks,
// status), so any gap in wall time is the carrier's. One line per run:
//
//   distmip_carriers model workers carrier [time_limit] [display] [rampup] [seed] [rampup_ticks]
//
// carrier is "process" or "inproc"; the ramp-up is dynamic unless rampup
// gives another mode (0 the default race, -1 skips it). seed, when given,
// is added to the master's ZLM_PARAM_RANDOMSEED: a one-worker run at seed
// k races with the settings worker k gets in a larger run, which is how
// bench/compare_distmip_peers.sh bounds the race's speed-up. display 2
// also prints the run's log on stderr. Two more carriers serve that script's
// MPI mode: "mpi" runs this program as rank 0 of an mpirun job whose other
// ranks are `zelmo-worker -mpi` (workers must match their count), and
// "local" runs the local ZLMmipopt at `workers` threads instead. Prints
// model, workers, carrier, the call's result and status, objective, nodes,
// the run's ticks and wall seconds, and the ramp-up's seconds and winner
// from the log.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/dispatch.hpp"
#include "distmip_bench_log.hpp"
#include "distmip/search/distmip.hpp"
#include "distmip/search/in_process_workers.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "runtime/clock.hpp"

using namespace zelmo;
using distmip_bench::capture;
using distmip_bench::seconds_after;
using distmip_bench::worker_path;

namespace {

// Open MPI's entries, looked up in its library: this program owns MPI's
// life cycle on rank 0 as a master linked with MPI would.
struct mpi_calls {
    void* lib = nullptr;
    int (*init_thread)(int*, char***, int, int*) = nullptr;
    int (*finalize)() = nullptr;
    bool load() {
        for (const char* n : {"libmpi.so.40", "libmpi.so"}) {
            lib = dlopen(n, RTLD_NOW | RTLD_GLOBAL);
            if (lib != nullptr) break;
        }
        if (lib == nullptr) return false;
        init_thread = reinterpret_cast<int (*)(int*, char***, int, int*)>(dlsym(lib, "MPI_Init_thread"));
        finalize = reinterpret_cast<int (*)()>(dlsym(lib, "MPI_Finalize"));
        return init_thread != nullptr && finalize != nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: distmip_carriers model workers process|inproc|mpi|local [time_limit] [display] [rampup] [seed] "
                     "[rampup_ticks]\n");
        return 2;
    }
    const std::string name = argv[1];
    const int workers = std::atoi(argv[2]);
    const std::string carrier = argv[3];
    const double limit = argc > 4 ? std::atof(argv[4]) : 0.0;
    const int display = argc > 5 ? std::atoi(argv[5]) : 1;
    // The ramp-up mode (ZLM_RAMPUP_*), dynamic unless given.
    const int rampup = argc > 6 ? std::atoi(argv[6]) : ZLM_RAMPUP_DYNAMIC;
    const int seed_offset = argc > 7 ? std::atoi(argv[7]) : 0;
    // rampup_ticks above 0: ZLM_PARAM_RAMPUPDETTILIM, after which a dynamic
    // ramp-up hands over to the tree search.
    const double rampup_ticks = argc > 8 ? std::atof(argv[8]) : 0.0;
    const std::string path = std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz";
    const bool known = carrier == "process" || carrier == "inproc" || carrier == "mpi" || carrier == "local";
    if (access(path.c_str(), R_OK) != 0 || workers < 1 || !known) {
        std::fprintf(stderr, "no model '%s', no worker or no such carrier\n", path.c_str());
        return 2;
    }
    mpi_calls mpi;
    if (carrier == "mpi") {
        int provided = 0;
        if (!mpi.load() || mpi.init_thread(nullptr, nullptr, 2 /* serialized */, &provided) != 0) {
            std::fprintf(stderr, "no MPI library, or MPI_Init_thread failed\n");
            return 2;
        }
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, carrier == "local" ? workers : 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, display);
    ZLMsetintparam(env, ZLM_PARAM_RAMPUPDURATION, rampup);
    if (rampup_ticks > 0.0) ZLMsetdblparam(env, ZLM_PARAM_RAMPUPDETTILIM, rampup_ticks);
    if (seed_offset != 0) {
        int seed = 0;
        ZLMgetintparam(env, ZLM_PARAM_RANDOMSEED, &seed);
        ZLMsetintparam(env, ZLM_PARAM_RANDOMSEED, seed + seed_offset);
    }
    if (limit > 0.0) ZLMsetdblparam(env, ZLM_PARAM_TILIM, limit);
    std::string log;
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
    ZLMgetchannels(env, &res, &warn, &err, &lg);
    ZLMaddfuncdest(env, res, &log, capture);
    ZLMLPptr lp = ZLMcreateprob(env, &st, name.c_str());
    ZLMreadcopyprob(env, lp, path.c_str(), nullptr);
    double t0 = 0.0, t1 = 0.0;
    ZLMgetdettime(env, &t0);
    const double w0 = clk_wall_seconds();
    int rc = 0;
    // Both runs have the same machine list: its machines' seeds go to the
    // workers in the race.
    std::string text = "<vmc>";
    for (int i = 0; i < workers; ++i)
        text += "<machine><transport type='process'><cmdline><item value='" + worker_path() +
                "'/><item value='-stdio'/></cmdline></transport></machine>";
    if (carrier == "mpi") ZLMScopyvmconfig(env, "mpi");
    else if (carrier != "local") ZLMScopyvmconfig(env, (text + "</vmc>").c_str());
    if (carrier == "local") {
        rc = ZLMmipopt(env, lp);
    } else if (carrier == "process" || carrier == "mpi") {
        rc = ZLMSdistmipopt(env, lp);
    } else {
        distmip_test::in_process_workers w(workers);
        rc = ZLMERR_NO_MEMORY;
        zelmo::zlmenv* e = api_resolve(env);
        w.take_machines(static_cast<const zelmo::vmconfig*>(e->vm_config));
        if (w.ok(workers))
            rc = distmip_optimize_on(e, reinterpret_cast<zelmo::zlmlp*>(lp), static_cast<const zelmo::vmconfig*>(e->vm_config),
                                     w.set(), nullptr);
    }
    const double wall = clk_wall_seconds() - w0;
    ZLMgetdettime(env, &t1);
    double obj = 0.0;
    ZLMgetobjval(env, lp, &obj);
    std::printf("%s workers=%d carrier=%s rc=%d status=%d objective=%.10g nodes=%lld ticks=%.2f seconds=%.3f "
                "rampup_s=%.2f winner=%d\n",
                name.c_str(), workers, carrier.c_str(), rc, ZLMgetstat(env, lp), obj,
                static_cast<long long>(ZLMgetnodecnt(env, lp)), t1 - t0, wall,
                seconds_after(log, "Ramp-up time = "),
                log.find("Ramp-up finished (winner: ") == std::string::npos
                    ? -1
                    : static_cast<int>(seconds_after(log, "Ramp-up finished (winner: ")));
    // display 2 and more also print the run's log, for tracing.
    if (display >= 2) std::fputs(log.c_str(), stderr);
    ZLMdelfuncdest(env, res, &log, capture);
    ZLMfreeprob(env, &lp);
    // Every worker rank waits for this call, on every road.
    if (carrier == "mpi" && ZLMSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0) != 0 && rc == 0) rc = -1;
    ZLMcloseZELMO(&env);
    if (carrier == "mpi") mpi.finalize();
    return rc == 0 ? 0 : 1;
}
