// The remote layer over MPI: this program is rank 0, ranks 1 and 2 are
// zelmo-worker -mpi, all three started by one mpirun command. The master
// lists the other ranks as machines, opens a remote environment on each,
// ships p0033's SAV image through a group, runs a job to its end and
// checks its answer against the model, pauses a job at a small tick budget
// (progress, cutoff, resume, stop), runs the distributed tree search over
// the same two workers, and stops them with ZLMSfinalizeMPIworkers, on
// every road.
// Argument: the miplib3 data folder. Exit 77 when it is absent.
#define OMPI_SKIP_MPICXX 1
#include <mpi.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "distmip/helpers/search_over_remotes.hpp"
#include "distmip/remote/remote.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "mip/mip_answer_check.hpp"
#include "zelmo/zelmo.h"

using namespace zelmo;

namespace {

// Prints to standard error and returns 1, so a caller can write return fail(...) and pass the
// failure up to main's exit status. The number in brackets is a status code or whatever value was
// wrong, such as a job state.
int fail(const char* what, int st = 0) {
    std::fprintf(stderr, "rank 0: %s (%d)\n", what, st);
    return 1;
}

// Goes through a temporary file because ZLMwriteprob writes to a named file. mkstemp reserves a
// unique name, the image goes to that name plus ".sav", and both files are removed whether or not
// the write succeeded. An empty image counts as a failure.
bool read_image(ZLMENVptr env, ZLMLPptr lp, std::vector<char>* sav) {
    char path[] = "/tmp/zelmo_mpi_remote_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    const std::string file = std::string(path) + ".sav";
    const bool ok = ZLMwriteprob(env, lp, file.c_str(), "SAV") == 0;
    std::ifstream in(file, std::ios::binary);
    sav->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    std::remove(path);
    return ok && !sav->empty();
}

// Returns 0, or 1 at the first check that fails. Worker 0 runs a job to its end and worker 1 has
// one paused and stopped. An environment refuses a second problem while it holds one, so both
// problems are freed before master's tree search uses the same environments.
int scenario(ZLMENVptr env, ZLMLPptr model, const std::vector<char>& sav, ZLMENVptr* envs) {
    int st = 0;
    ZLMLPptr lps[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if ((st = ZLMLsetintparam(envs[i], ZLM_PARAM_THREADS, 1)) != 0) return fail("threads", st);
        lps[i] = ZLMLcreateprob(envs[i], &st, "p0033");
        if (lps[i] == nullptr) return fail("createprob", st);
        // The refusal must show in both ways, a null problem and this exact code. The error left
        // in st is overwritten by the next call.
        if (ZLMLcreateprob(envs[i], &st, "second") != nullptr || st != ZLMERR_MULTIPLE_PROBS_IN_REMOTE_ENVIRONMENT)
            return fail("a second problem", st);
    }
    remote_group* group = nullptr;
    if ((st = remote_group_create(&group, 2, envs)) != 0) return fail("group", st);
    st = remote_group_readcopyprob(group, "p0033.sav", sav.data(), static_cast<std::int64_t>(sav.size()), "SAV");
    // Freed before the status is tested, so a failed shipment leaves no group behind.
    remote_group_free(&group);
    if (st != 0) return fail("readcopyprob", st);

    remote_job* job = nullptr;
    if ((st = remote_mipopt_start(envs[0], lps[0], &job)) != 0) return fail("start", st);
    // No poll comes before this: finish itself sees the job to its end, and the status, objective
    // and solution are read only afterwards.
    if ((st = remote_job_finish(&job)) != 0) return fail("finish", st);
    if (ZLMLgetstat(envs[0], lps[0]) != ZLMMIP_OPTIMAL) return fail("status", ZLMLgetstat(envs[0], lps[0]));
    double obj = 0.0;
    if (ZLMLgetobjval(envs[0], lps[0], &obj) != 0 || std::fabs(obj - 3089.0) > 1e-6) return fail("objective");
    std::vector<double> x(33);
    // Both ends of the range count: 0 to 32 fills the 33 values of x.
    if ((st = ZLMLgetx(envs[0], lps[0], x.data(), 0, 32)) != 0) return fail("getx", st);
    // Checked against the model this rank read itself, so the worker's answer is not judged by the
    // worker's own copy.
    const auto answer = miptest::mip_check_answer(env, model, x, 3089.0, 0);
    if (!answer.ok) return fail(answer.fault.c_str());

    // The budget is set before the start, and is so small that the job should pause rather than
    // run through.
    if ((st = remote_set_job_budget(envs[1], 1e-9, 0.0)) != 0) return fail("budget", st);
    if ((st = remote_mipopt_start(envs[1], lps[1], &job)) != 0) return fail("start 2", st);
    int state = 1;
    // State 1 is running, 2 paused and 0 ended. The bound turns a job that never pauses into a
    // failure that prints 1, while one that ended too early prints 0.
    for (int spin = 0; spin < 200000 && state == 1; ++spin)
        if ((st = remote_job_poll(job, &state)) != 0) return fail("poll", st);
    if (state != 2) return fail("not paused", state);
    mip_async_progress p{};
    if ((st = remote_job_progress(envs[1], job, &p)) != 0 || p.status != -1) return fail("progress", st);
    if ((st = remote_job_set_cutoff(envs[1], job, 3089.0)) != 0) return fail("cutoff", st);
    if ((st = remote_job_resume(envs[1], job, 1e-9, 0.0)) != 0) return fail("resume", st);
    // Nothing polls between the resume and this stop, so it must work on a job still running or
    // paused again. The single poll that follows expects 0 at once, without a loop.
    if ((st = remote_job_stop(envs[1], job, 100.0)) != 0) return fail("stop", st);
    if ((st = remote_job_poll(job, &state)) != 0 || state != 0) return fail("not ended", state);
    remote_job_finish(&job);
    for (int i = 0; i < 2; ++i)
        if ((st = ZLMLfreeprob(envs[i], &lps[i])) != 0) return fail("freeprob", st);
    return 0;
}

// Returns 0 or 1. What is opened here is closed in reverse at the end: the remotes, then the
// runtime they were opened through, then the local model and environment.
int master(const char* data) {
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (env == nullptr) return fail("environment", st);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMLPptr model = ZLMcreateprob(env, &st, "p0033");
    const std::string path = std::string(data) + "/p0033.mps.gz";
    std::vector<char> sav;
    if (ZLMreadcopyprob(env, model, path.c_str(), nullptr) != 0 || !read_image(env, model, &sav))
        return fail("model");
    // Must come before e->vm_config is read below, as that is the machine list the remotes are
    // opened from.
    if ((st = ZLMScopyvmconfig(env, "mpi")) != 0) return fail("copyvmconfig", st);
    zelmo::zlmenv* e = api_resolve(env);
    auto* list = static_cast<vmconfig*>(e->vm_config);
    remote_runtime* runtime = nullptr;
    // A library count of 0 means the open function was found in this process and nothing was
    // loaded.
    if ((st = remote_runtime_load(&runtime)) != 0 || runtime->library_count != 0) return fail("runtime", st);
    vmc_remote* remotes = nullptr;
    int count = 0;
    // Exactly two remotes are required, which also keeps the indexing of remotes[0] and remotes[1]
    // below in range.
    if ((st = vmc_open_remotes(e, list, runtime, &remotes, &count)) != 0 || count != 2) return fail("open", st);
    ZLMENVptr envs[2] = {remotes[0].env, remotes[1].env};
    int rc = scenario(env, model, sav, envs);
    if (rc == 0) {
        // The tree search over the same workers, from the shipped root.
        vmc_remote_set set{};
        if ((st = vmc_remote_set_build(e, count, remotes, &set)) != 0) return fail("remote set", st);
        const auto r = distmip_test::search_over_remotes(env, model, &set);
        vmc_remote_set_free(e, &set);
        // Also catches -2, which search_over_remotes sets when a worker still holds a job after
        // the search.
        if (r.result != 0) rc = fail("tree search", r.result);
        else if (r.status != ZLMMIP_OPTIMAL || std::fabs(r.objective - 3089.0) > 1e-6) rc = fail("search answer", r.status);
        else if (!miptest::mip_check_answer(env, model, r.x, 3089.0, 0).ok) rc = fail("search x");
    }
    // The close stands first in the condition so that it runs even after a failure; with rc tested
    // first it would be skipped. An earlier failure keeps its place in rc.
    if ((st = vmc_close_remotes(e, &remotes, count)) != 0 && rc == 0) rc = fail("close", st);
    remote_runtime_unload(&runtime);
    ZLMfreeprob(env, &model);
    ZLMcloseZELMO(&env);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
    int rank = 0;
    int size = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    int rc = 0;
    // The checks run in order: argc is tested before argv[1] is used, and a missing data folder
    // gives 77, not a failure.
    if (size != 3 || rank != 0) {
        rc = fail("needs three ranks, this program as rank 0");
    } else if (argc < 2 || access((std::string(argv[1]) + "/p0033.mps.gz").c_str(), R_OK) != 0) {
        std::puts("needs ../shared/data/miplib3");
        rc = 77;
    } else {
        rc = master(argv[1]);
    }
    // On every road, so that no worker waits for ever.
    if (size == 3 && rank == 0) {
        // Has to come before MPI_Finalize, after which no message can be sent. A failure here
        // changes only an rc of 0, so 77 or an earlier failure stands.
        const int st = ZLMSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0);
        if (st != 0 && rc == 0) rc = fail("finalize", st);
    }
    MPI_Finalize();
    return rc;
}
