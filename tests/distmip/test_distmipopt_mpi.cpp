// ZLMSdistmipopt across processes over MPI on this machine: one mpirun
// command starts this test program as rank 0 (the master) and
// `zelmo-worker -mpi` on the other ranks, on loopback. Skipped where Open
// MPI's launcher or the worker's MPI mode is missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "distmip/distmip_test_paths.hpp"
#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace {

constexpr const char* kMasterVar = "ZELMO_DISTMIP_MPI_MODELS";
// A file the master rank creates once MPI_Init has returned.
constexpr const char* kJoinedVar = "ZELMO_DISTMIP_MPI_JOINED";

std::string worker_path() {
    std::string p = distmip_test::helper_path("zelmo-worker");
    if (access(p.c_str(), X_OK) == 0) return p;
    const std::string dir = p.substr(0, p.rfind('/'));
    return dir.substr(0, dir.rfind('/') + 1) + "zelmo-worker";
}

std::string run_text(const std::string& command, int* rc) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        *rc = -1;
        return out;
    }
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    const int st = pclose(p);
    *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Why the job cannot run here, or "" when it can.
std::string missing_piece() {
    if (std::system("command -v mpirun.openmpi >/dev/null 2>&1") != 0) return "mpirun.openmpi absent";
    const std::string w = worker_path();
    if (access(w.c_str(), X_OK) != 0) return "zelmo-worker not built";
    // A worker without the MPI mode answers with its usage at once; one
    // with it waits for a master and is ended by the timeout.
    int rc = 0;
    const std::string out = run_text("timeout 3 " + w + " -mpi </dev/null 2>&1", &rc);
    if (out.find("usage:") != std::string::npos) return "zelmo-worker has no -mpi mode";
    return "";
}

std::string self_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

// The ranks' sanitizer options. Under LeakSanitizer each rank ends with
// Open MPI's own never-freed allocations, made in components it has
// unloaded by then: frames in an unloaded module have no name, so the
// suppression file can only match them by the Open MPI library frames
// below, which the fast unwinder loses (those libraries keep no frame
// pointers). The ranks unwind their allocations fully; leak detection
// stays on in them, and a leak of this program's or the worker's still
// ends the job. (Without a sanitizer the variable is not read.)
std::string rank_sanitizer_env() {
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string before = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    return "ASAN_OPTIONS='" + before + "fast_unwind_on_malloc=0' ";
}

// One mpirun job: this program's master test on rank 0, workers on the
// rest; `last_worker`, when given, replaces the command of the last rank
// (of rank 1, the master's first worker, with first).
int mpi_job(int ranks, const std::string& models, const std::string& last_worker = "", bool quiet = false,
            std::string* output = nullptr, bool first = false) {
    const int plain = last_worker.empty() ? ranks - 1 : ranks - 2;
    std::string cmd =
        rank_sanitizer_env() +
        "timeout 300 mpirun.openmpi --allow-run-as-root --oversubscribe -x ASAN_OPTIONS --mca pml ob1 "
        "--mca btl self,vader,tcp --mca btl_tcp_if_include lo --mca oob_tcp_if_include lo "
        "--mca btl_vader_single_copy_mechanism none -np 1 -x " +
        std::string(kMasterVar) + "=" + models + " " + self_path() + " --gtest_filter=DistMipMpi.MasterRank";
    if (!last_worker.empty() && first) cmd += " : -np 1 " + last_worker;
    cmd += " : -np " + std::to_string(plain) + " " + worker_path() + " -mpi";
    if (!last_worker.empty() && !first) cmd += " : -np 1 " + last_worker;
    cmd += " 2>&1";
    int rc = 0;
    const std::string out = run_text(cmd, &rc);
    if (rc != 0 && !quiet) std::fprintf(stderr, "%s\n", out.c_str());
    if (output != nullptr) *output = out;
    return rc;
}

TEST(DistMipMpi, QuickListOnThreeRanksAndTwoModelsOnTwoAndFour) {
    const std::string why = missing_piece();
    if (!why.empty()) GTEST_SKIP() << why;
    if (zelmo::miptest::miplib_models({"p0033"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::string quick;
    for (const std::string& m : zelmo::miptest::miplib_quick_models()) quick += (quick.empty() ? "" : ",") + m;
    EXPECT_EQ(mpi_job(3, quick), 0);
    EXPECT_EQ(mpi_job(2, "p0033,lseu"), 0);
    EXPECT_EQ(mpi_job(4, "p0033,lseu"), 0);
}

// A worker rank killed in the middle of the tree search: under MPI the
// launcher ends the whole job (the master cannot outlive a lost rank), so
// the job ends with a failure soon after the kill instead of hanging on the
// dead worker, and the timeout of 300 s is never reached.
TEST(DistMipMpi, AKilledWorkerRankEndsTheJob) {
    const std::string why = missing_piece();
    if (!why.empty()) GTEST_SKIP() << why;
    if (std::system("command -v timeout >/dev/null 2>&1") != 0) GTEST_SKIP() << "no timeout program";
    if (zelmo::miptest::miplib_models({"stein45"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const auto started = std::chrono::steady_clock::now();
    const int rc = mpi_job(3, "die:stein45", "timeout -s KILL 3 " + worker_path() + " -mpi", true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, 124) << "the job hung until the timeout";
    EXPECT_LT(seconds, 60.0);
}

// A worker rank that stops (SIGSTOP) without leaving the job cannot hold
// the master past its time limit of 3 s: the master counts it as lost
// after the limit and a short grace, and its run ends with the time
// limit's status. The master rank then leaves the job at once (the
// stopped rank would hold MPI's finalization). What the other worker found
// by then is the run's answer.
TEST(DistMipMpi, AStoppedWorkerRankCannotHoldTheTimeLimit) {
    const std::string why = missing_piece();
    if (!why.empty()) GTEST_SKIP() << why;
    if (zelmo::miptest::miplib_models({"pk1"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // The rank stops a second after the master has left MPI_Init, which
    // needs every rank: stopped inside its own start-up (a slow start on a
    // loaded machine or under the sanitizer), it would hold the job there,
    // before any time limit runs. The master marks the moment with a file.
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::string joined =
        std::string(tmp != nullptr ? tmp : "/tmp/") + "distmip-mpi-joined-" + std::to_string(getpid());
    std::remove(joined.c_str());
    setenv(kJoinedVar, joined.c_str(), 1);
    // In the race, and in the tree search with the stopped rank the first
    // worker, which holds the root: the other worker's solutions are the
    // run's.
    for (const char* what : {"stop:pk1", "stoptree:pk1"}) {
        SCOPED_TRACE(what);
        const bool first = what[4] == 't';
        std::remove(joined.c_str());
        std::string out;
        const auto started = std::chrono::steady_clock::now();
        mpi_job(3, what,
                "sh -c '( i=0; while [ ! -e " + joined + " ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done; "
                "sleep 1; kill -STOP $$ ) </dev/null >/dev/null 2>&1 & exec " +
                    worker_path() + " -mpi'",
                true, &out, first);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_NE(out.find("time limit held"), std::string::npos) << out;
        EXPECT_LT(seconds, 60.0);
        if (first) {
            // The stopped rank is dropped from the tree search and the live
            // one searches on to the limit: pk1 ended at 18 (the optimum is
            // 11) when it sat at its first pause after the stop.
            const auto at = out.find("objective ");
            ASSERT_NE(at, std::string::npos) << out;
            EXPECT_LT(std::atof(out.c_str() + at + 10), 17.5) << out;
        }
    }
    unsetenv(kJoinedVar);
    std::remove(joined.c_str());
}

// Open MPI's C entries, looked up in the library: the test program owns
// MPI's life cycle as a master linked with MPI would.
struct mpi_calls {
    void* lib = nullptr;
    int (*init_thread)(int*, char***, int, int*) = nullptr;
    int (*finalize)() = nullptr;
    bool load() {
        for (const char* name : {"libmpi.so.40", "libmpi.so"}) {
            lib = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
            if (lib != nullptr) break;
        }
        if (lib == nullptr) return false;
        init_thread = reinterpret_cast<int (*)(int*, char***, int, int*)>(dlsym(lib, "MPI_Init_thread"));
        finalize = reinterpret_cast<int (*)()>(dlsym(lib, "MPI_Finalize"));
        return init_thread != nullptr && finalize != nullptr;
    }
};

struct outcome {
    int rc = -1, stat = 0;
    double objective = NAN;
    long long nodes = -1;
};

outcome solve(ZLMENVptr env, const zelmo::miptest::miplib_model& m, std::vector<double>* x, ZLMLPptr* lp_out) {
    outcome o;
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, m.name.c_str());
    const std::string path = zelmo::miptest::miplib_dir() + m.name + ".mps.gz";
    if (lp == nullptr || ZLMreadcopyprob(env, lp, path.c_str(), nullptr) != 0) return o;
    o.rc = ZLMSdistmipopt(env, lp);
    o.stat = ZLMgetstat(env, lp);
    ZLMgetobjval(env, lp, &o.objective);
    o.nodes = ZLMgetnodecnt(env, lp);
    x->assign(static_cast<std::size_t>(ZLMgetnumcols(env, lp)), 0.0);
    ZLMgetx(env, lp, x->data(), 0, static_cast<int>(x->size()) - 1);
    *lp_out = lp;
    return o;
}

// Rank 0 of the job above; skipped when run on its own.
TEST(DistMipMpi, MasterRank) {
    const char* list = std::getenv(kMasterVar);
    if (list == nullptr) GTEST_SKIP() << "rank 0 of the MPI job only";
    mpi_calls mpi;
    ASSERT_TRUE(mpi.load());
    int provided = 0;
    ASSERT_EQ(mpi.init_thread(nullptr, nullptr, 2 /* serialized */, &provided), 0);
    if (const char* joined = std::getenv(kJoinedVar); joined != nullptr)
        if (std::FILE* f = std::fopen(joined, "w"); f != nullptr) std::fclose(f);
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ASSERT_NE(env, nullptr);
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ASSERT_EQ(ZLMScopyvmconfig(env, "mpi"), 0);
    std::string text = list;
    const bool stop_race = text.rfind("stop:", 0) == 0, stop_tree = text.rfind("stoptree:", 0) == 0;
    if (stop_race || stop_tree) {
        const auto models = zelmo::miptest::miplib_models({text.substr(text.find(':') + 1)});
        ASSERT_EQ(models.size(), 1u);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 3.0);
        if (stop_tree) ZLMsetintparam(env, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DISABLED);
        std::vector<double> x;
        ZLMLPptr lp = nullptr;
        const auto started = std::chrono::steady_clock::now();
        const outcome o = solve(env, models[0], &x, &lp);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The live worker's solutions are the run's: the time limit's
        // status with a solution that holds in the model.
        const auto answer = o.stat == ZLMMIP_TIME_LIM_FEAS ? zelmo::miptest::mip_check_answer(env, lp, x)
                                                           : zelmo::miptest::mip_answer{false, "no solution"};
        const bool held = o.rc == 0 && answer.ok && seconds < 3.0 + 4.0;
        std::printf("%s: rc %d status %d objective %.10g after %.2f s (%s)\n",
                    held ? "time limit held" : "time limit missed", o.rc, o.stat, o.objective, seconds,
                    answer.ok ? "solution checked" : answer.fault.c_str());
        std::fflush(stdout);
        std::_Exit(held ? 0 : 1);
    }
    const bool dying = text.rfind("die:", 0) == 0;
    if (dying) {
        // A worker is killed under this long run: the launcher ends the job;
        // should the call return first, it must report the lost worker.
        const auto models = zelmo::miptest::miplib_models({text.substr(4)});
        ASSERT_EQ(models.size(), 1u);
        ZLMsetintparam(env, ZLM_PARAM_RAMPUPDURATION, ZLM_RAMPUP_DISABLED);
        std::vector<double> x;
        ZLMLPptr lp = nullptr;
        const outcome o = solve(env, models[0], &x, &lp);
        EXPECT_NE(o.rc, 0);
        std::_Exit(1);
    }
    std::vector<std::string> names;
    std::stringstream in(text);
    for (std::string n; std::getline(in, n, ',');) names.push_back(n);
    const auto models = zelmo::miptest::miplib_models(names);
    ASSERT_EQ(models.size(), names.size()) << "a model of the list is missing";
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        std::vector<double> x;
        ZLMLPptr lp = nullptr;
        const outcome a = solve(env, m, &x, &lp);
        EXPECT_EQ(a.rc, 0);
        EXPECT_TRUE(a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL) << a.stat;
        if (lp != nullptr) {
            const auto answer = zelmo::miptest::mip_check_answer(env, lp, x, m.optimum, m.digits);
            EXPECT_TRUE(answer.ok) << answer.fault;
            ZLMfreeprob(env, &lp);
        }
        if (m.name == "lseu") {
            // Deterministic mode: the same run again gives the same answer.
            const outcome b = solve(env, m, &x, &lp);
            EXPECT_EQ(b.stat, a.stat);
            EXPECT_EQ(b.objective, a.objective);
            EXPECT_EQ(b.nodes, a.nodes);
            if (lp != nullptr) ZLMfreeprob(env, &lp);
        }
    }
    EXPECT_EQ(ZLMSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0), 0);
    ZLMcloseZELMO(&env);
    mpi.finalize();
}

}  // namespace
