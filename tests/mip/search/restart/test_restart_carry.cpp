// A search restarted from its tree goes on with what the earlier passes
// found: the next pass's node log starts under a header of its own with the
// incumbent of the user's problem already in its "Best Integer" column (no
// worse than the last one before the restart), its node numbers go on from
// the earlier passes' (they once started again at 1), and the search still
// ends at the known optimum with an answer that passes an independent check.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

class RestartCarry : public ::testing::Test {
protected:
    void SetUp() override { bc_test_force_restart = 1; }
    void TearDown() override { bc_test_force_restart = 0; }
};

struct log_pass {
    double last_incumbent = NAN;  // the last "*" line's best integer
    std::vector<std::string> node_lines;
};

// The log cut at its node-log headers: one entry per pass.
std::vector<log_pass> passes_of(const std::string& log) {
    std::vector<log_pass> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("Node  Left") != std::string::npos) {
            out.emplace_back();
            continue;
        }
        if (out.empty()) continue;
        std::istringstream f(line);
        std::vector<std::string> t;
        for (std::string w; f >> w;) t.push_back(w);
        if (t.empty()) continue;
        if (t[0] == "*") {
            // A heuristic's line ("*  node+  left  best  bound  gap") or a
            // node's ("*  node  left  integral  0  best  bound  itcnt  gap").
            const bool heuristic = t.size() > 1 && t[1].back() == '+';
            const std::size_t back = heuristic ? 3 : 4;
            if (t.size() > back && t.back().back() == '%') out.back().last_incumbent = std::stod(t[t.size() - back]);
        } else if (std::isdigit(static_cast<unsigned char>(t[0][0])) && t.size() >= 6) {
            out.back().node_lines.push_back(line);
        }
    }
    return out;
}

// The best integer of a node line, NAN when the line shows none (a line
// with an incumbent ends in its gap).
double best_integer_of(const std::string& line) {
    std::istringstream f(line);
    std::vector<std::string> t;
    for (std::string w; f >> w;) t.push_back(w);
    if (t.empty() || t.back().back() != '%') return NAN;
    // node left objective|status [iinf] best bound itcnt gap
    return std::stod(t[t.size() - 4]);
}

// The node number a node line starts with ("*" and a trailing "+" aside).
long node_of(const std::string& line) {
    std::istringstream f(line);
    std::string w;
    f >> w;
    if (w == "*") f >> w;
    return std::stol(w);
}

TEST_F(RestartCarry, TheNextPassStartsWithTheIncumbentAndTheSearchEndsAtTheOptimum) {
    const std::vector<miplib_model> models = miplib_models({"bell5", "misc03", "stein27"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const miplib_model& m : models) {
        // misc03's passes are the longest: one thread is enough there.
        for (const int threads : {1, 4}) {
            if (m.name == "misc03" && threads > 1) continue;
            SCOPED_TRACE(m.name + ", threads " + std::to_string(threads));
            const std::string path = miplib_dir() + m.name + ".mps.gz";
            const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
                ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
                ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
                ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
                // A checkpoint after the first nodes, which the seam turns
                // into a restart; every node on its own log line.
                ZLMsetlongparam(env, 2116, 20);
                ZLMsetlongparam(env, ZLM_PARAM_MIPINTERVAL, 1);
                // Fixings spread over symmetry orbits keep a symmetric image
                // of every solution, not each solution itself: the carried
                // incumbent may lie outside them and not show in the next
                // pass. What is checked here is the carry itself.
                ZLMsetintparam(env, ZLM_PARAM_SYMMETRY, 0);
            });
            ASSERT_EQ(r.rc, 0);
            EXPECT_NEAR(r.objective, m.optimum,
                        1e-6 * std::max(1.0, std::fabs(m.optimum)) + std::pow(10.0, -m.digits));
            const mip_answer a = mip_check_answer_file(path, r.x, m.optimum, m.digits);
            EXPECT_TRUE(a.ok) << a.fault;
            const std::vector<log_pass> passes = passes_of(r.log);
            ASSERT_GE(passes.size(), 2u) << "no restart";
            for (std::size_t k = 1; k < passes.size(); ++k) {
                SCOPED_TRACE("pass " + std::to_string(k));
                if (!passes[k - 1].node_lines.empty() && !passes[k].node_lines.empty()) {
                    EXPECT_GE(node_of(passes[k].node_lines.front()), node_of(passes[k - 1].node_lines.back()))
                        << passes[k - 1].node_lines.back() << "\n" << passes[k].node_lines.front();
                }
                const double before = passes[k - 1].last_incumbent;
                if (std::isnan(before) || passes[k].node_lines.empty()) continue;
                const double carried = best_integer_of(passes[k].node_lines.front());
                ASSERT_FALSE(std::isnan(carried)) << passes[k].node_lines.front();
                EXPECT_LE(carried, before + 1e-6 * std::max(1.0, std::fabs(before)));
            }
        }
    }
}

// What the info callback hears of the incumbent: the value it last read,
// and whether a call after one had been found read none.
struct heard_incumbent {
    double best = 1e75;
    bool lost = false;
};

int hear_incumbent(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle) {
    if (wherefrom != ZLM_CALLBACK_MIP) return 0;
    auto* h = static_cast<heard_incumbent*>(handle);
    double best = 1e75;
    if (ZLMgetcallbackinfo(env, cbdata, wherefrom, ZLM_CALLBACK_INFO_BEST_INTEGER, &best) != 0) best = 1e75;
    if (h->best < 1e75 && !(best < 1e75)) h->lost = true;
    h->best = best;
    return 0;
}

// pk1 restarted after its first nodes: the restart's presolve, run under
// the cutoff of the incumbent 18, leaves a problem the crushed incumbent
// does not satisfy, so the next pass holds its value without a point. The
// pass still has that incumbent: its node log shows it with a gap from the
// first line on (the column once stood empty until the pass found a point
// of its own), the info callback reads it, and a search stopped before a
// better one is found answers with the user's point of value 18.
TEST_F(RestartCarry, AnIncumbentTheRestartedProblemCannotHoldStillBoundsItsPass) {
    const std::vector<miplib_model> models = miplib_models({"pk1"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + "pk1.mps.gz";
    heard_incumbent h;
    const search_run r = solve_search([&](ZLMENVptr env, ZLMLPptr lp) {
        ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        ZLMsetlongparam(env, 2116, 20);
        ZLMsetlongparam(env, ZLM_PARAM_MIPINTERVAL, 1);
        // The next pass finds 14 at node 520: the search stops before.
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 300);
        ZLMsetinfocallbackfunc(env, hear_incumbent, &h);
    });
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.stat, ZLMMIP_NODE_LIM_FEAS);
    EXPECT_NEAR(r.objective, 18, 1e-6);
    const mip_answer a = mip_check_answer_file(path, r.x, 18);
    EXPECT_TRUE(a.ok) << a.fault;
    EXPECT_FALSE(h.lost);
    EXPECT_NEAR(h.best, 18, 1e-6);
    const std::vector<log_pass> passes = passes_of(r.log);
    ASSERT_GE(passes.size(), 2u) << "no restart";
    EXPECT_EQ(passes[0].last_incumbent, 18);
    ASSERT_FALSE(passes[1].node_lines.empty());
    for (const std::string& line : passes[1].node_lines) EXPECT_EQ(best_integer_of(line), 18) << line;
}

}  // namespace
}  // namespace zelmo::miptest
