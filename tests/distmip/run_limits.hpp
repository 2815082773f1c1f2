// Limits of whole distributed runs at this build's speed and the machine's
// load, shared by the tests whose runs are held to a time limit or whose
// wall time is bounded: a sanitizer's build is several times slower, which
// no load measure sees, and a loaded machine slows a run that an idle one
// would finish well within its bounds.
#pragma once

#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/machine_load.hpp"
#include "mip/miplib_search.hpp"
#include "zelmo/zelmo.h"

namespace distmip_test {

// How many times the processor time of an optimized build this build
// takes for a search: a run held to a limit set for an optimized build
// reached it before its proof (the thread checker's build, status 107 at a
// 10 s limit, where it takes 7 s alone). The measure is a local search of
// rgn on one thread for 100 ticks, a fixed amount of work in any build, in
// processor time, against the 0.1 s an optimized build takes for it on the
// machine these runs' limits were set on (the thread checker's takes 2 s).
// Never below 1, so that a faster machine keeps those limits, nor above 4:
// the runs' waits on the stopped workers do not slow with the build, a
// limit four times as long leaves such a build's runs five times what they
// need, and the reply bound, a tenth of the limit, stays short enough that
// the tests of many stopped runs keep within ctest's 300 s.
inline double build_scale() {
    static const double scale = [] {
        const std::string path = zelmo::miptest::miplib_dir() + "rgn.mps.gz";
        if (access(path.c_str(), R_OK) != 0) return 1.0;
        int st = 0;
        ZLMENVptr env = ZLMopenZELMO(&st);
        if (env == nullptr) return 1.0;
        ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_DETTILIM, 100.0);
        ZLMLPptr lp = ZLMcreateprob(env, &st, "rgn");
        double used = 0.0;
        if (lp != nullptr && ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0) {
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            if (ZLMmipopt(env, lp) == 0) used = zelmo::testing_load::seconds_since(cpu, CLOCK_PROCESS_CPUTIME_ID);
        }
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return std::clamp(used / 0.1, 1.0, 4.0);
    }();
    return scale;
}

// One run's limits: limit() before the run, within() after it, which takes
// the highest load seen before, during (a watch runs from limit() on) and
// after it. A load that came while the run ran slowed it although both
// ends found the machine idle.
class run_limits {
public:
    double limit(double seconds) {
        watch_.reset();
        scale_ = zelmo::testing_load::load_scale();
        watch_.emplace();
        return seconds < 1e75 ? seconds * scale_ * build_scale() : seconds;
    }
    double within(double seconds) {
        double load = std::max(scale_, zelmo::testing_load::load_scale());
        if (watch_) load = std::max(load, watch_->highest());
        watch_.reset();
        return seconds * build_scale() * load;
    }

private:
    double scale_ = 1.0;
    std::optional<zelmo::testing_load::load_watch> watch_;
};

}  // namespace distmip_test
