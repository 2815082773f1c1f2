// The root cut rounds report to the informational callback: Gomory
// separation under its own where-from code, disjunctive separation and the
// aggregated-row separation under theirs, each from progress 0 to 1 and
// never backwards; an answer that asks to stop inside a round ends the
// optimization as aborted, and nothing more of that round is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::miptest {
namespace {

struct round_calls {
    int wherefrom = 0;  // the round listened to
    int item = 0;       // its progress item
    std::vector<double> progress;
    int other_codes = 0;  // calls from codes no search reports with
    int stop_at = -1;     // answer nonzero at this call of the round
};

int watch_round(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    auto* c = static_cast<round_calls*>(handle);
    if (wherefrom != ZLM_CALLBACK_MIP && (wherefrom < ZLM_CALLBACK_MIP_PROBE || wherefrom > ZLM_CALLBACK_MIP_FLOWMIR))
        ++c->other_codes;
    if (wherefrom != c->wherefrom) return 0;
    double p = -1;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, c->item, &p) != 0) p = -2;
    c->progress.push_back(p);
    return static_cast<int>(c->progress.size()) - 1 == c->stop_at ? 1 : 0;
}

struct round_case {
    const char* family;
    int param;  // the family's parameter, set to 2 (aggressive)
    int wherefrom;
    int item;
};

struct round_result {
    int rc = -1, stat = 0;
};

round_result solve_root(const std::string& path, const round_case& rc, round_calls* calls) {
    round_result out;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "rounds");
    if (ZLMreadcopyprob(env, lp, path.c_str(), nullptr) == 0) {
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
        ZLMsetintparam(env, rc.param, 2);
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 0);
        ZLMsetinfocallbackfunc(env, watch_round, calls);
        out.rc = ZLMmipopt(env, lp);
        out.stat = ZLMgetstat(env, lp);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out;
}

TEST(CutRoundInfoCallback, EachRoundReportsItsProgressAndAStopEndsTheSearch) {
    const std::string path = miplib_dir() + "p0033.mps.gz";
    if (!std::ifstream(path)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const round_case cases[] = {
        {"Gomory", ZLM_PARAM_FRACCUTS, ZLM_CALLBACK_MIP_FRACCUT, ZLM_CALLBACK_INFO_FRACCUT_PROGRESS},
        {"disjunctive", ZLM_PARAM_DISJCUTS, ZLM_CALLBACK_MIP_DISJCUT, ZLM_CALLBACK_INFO_DISJCUT_PROGRESS},
        {"MIR", ZLM_PARAM_MIRCUTS, ZLM_CALLBACK_MIP_FLOWMIR, ZLM_CALLBACK_INFO_FLOWMIR_PROGRESS},
    };
    for (const round_case& c : cases) {
        SCOPED_TRACE(c.family);
        round_calls calls;
        calls.wherefrom = c.wherefrom;
        calls.item = c.item;
        const round_result r = solve_root(path, c, &calls);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(calls.other_codes, 0);
        // Forced calls open and close every round.
        ASSERT_GE(calls.progress.size(), 2u);
        EXPECT_EQ(calls.progress.front(), 0.0);
        EXPECT_EQ(calls.progress.back(), 1.0);
        for (std::size_t i = 1; i < calls.progress.size(); ++i) {
            EXPECT_GE(calls.progress[i], 0.0);
            EXPECT_LE(calls.progress[i], 1.0);
            // A new round starts again at 0.
            if (calls.progress[i] != 0.0) {
                EXPECT_GE(calls.progress[i], calls.progress[i - 1]) << i;
            }
        }

        // Asked to stop at the opening call of the first round: the search
        // ends aborted at once, without the closing call.
        round_calls stop;
        stop.wherefrom = c.wherefrom;
        stop.item = c.item;
        stop.stop_at = 0;
        const round_result s = solve_root(path, c, &stop);
        ASSERT_EQ(s.rc, 0);
        EXPECT_TRUE(s.stat == ZLMMIP_ABORT_INFEAS || s.stat == ZLMMIP_ABORT_FEAS) << s.stat;
        EXPECT_EQ(stop.progress.size(), 1u);
    }
}

}  // namespace
}  // namespace zelmo::miptest
