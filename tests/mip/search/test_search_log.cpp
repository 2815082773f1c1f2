// The node log of a whole search through the MIP optimizer: the column
// header, the root line, the node lines and the incumbent lines in their
// exact layout, the open-node column, and the short form of display
// level 1. They solve real models and skip without the data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mip/miplib_search.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/tree_run.hpp"

namespace zelmo::miptest {
namespace {

// A solve with the node log at the given display level; path (when not
// empty) is read first, then build adds to the problem.
// start_points 0 keeps the set-up's start points (hidden 2148) off, for
// problems they would solve before the root.
search_run solve_logged(const std::string& path, int display, const std::function<void(ZLMENVptr, ZLMLPptr)>& build,
                        int start_points = 1) {
    return solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) {
            if (!path.empty()) ZLMreadcopyprob(env, lp, path.c_str(), nullptr);
            if (build) build(env, lp);
        },
        [&](ZLMENVptr env, ZLMLPptr) {
            ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
            ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, display);
            ZLMsetdblparam(env, ZLM_PARAM_EPGAP, 0.0);
            ZLMsetintparam(env, 2148, start_points);
        });
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One node-log line split into its columns by the layout
// "%c%6lld%c%5lld %19s %13s %13s %8s %8s".
struct log_line {
    char incumbent_mark;
    long long node;
    char heuristic_mark;
    long long left;
    std::string objective, integer, bound, iterations, gap;
};

bool parse_line(const std::string& s, log_line* l) {
    static const std::regex layout(R"(^([ *])([ 0-9]{5}[0-9])([ +])([ 0-9-]{4}[0-9]) (.{19}) (.{13}) (.{13}) (.{8}) (.{8})$)");
    std::smatch m;
    if (!std::regex_match(s, m, layout)) return false;
    l->incumbent_mark = m[1].str()[0];
    l->node = std::stoll(m[2].str());
    l->heuristic_mark = m[3].str()[0];
    l->left = std::stoll(m[4].str());
    l->objective = m[5].str();
    l->integer = m[6].str();
    l->bound = m[7].str();
    l->iterations = m[8].str();
    l->gap = m[9].str();
    return true;
}

std::string format(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}


const char* const kHeader =
    "\n        Nodes                                         Cuts/\n"
    "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap\n\n";

// Without and with the repeated presolve (flugpl repeats it at two
// threads): the pass after it opens with a header and a root line of its
// own, and carries the incumbent the first pass found. That incumbent is
// no news: it was announced once ("integral", with the new root's weaker
// bound, before the mend), and no line shows a bound below one the log
// showed before.
TEST(SearchLog, LinesOfAWholeSearchFollowTheLayout) {
    const std::vector<miplib_model> models = miplib_models({"p0033", "flugpl"});
    if (models.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    int repeated = 0;
    for (const miplib_model& m : models) {
        for (const int repeat : {0, -1}) {
            SCOPED_TRACE(m.name + (repeat == 0 ? " without" : " with") + " the repeated presolve");
            // Root tasks off: an incumbent they find before the root would
            // show on the root's line, whose layout this reads without one.
            const search_run r = solve_logged(miplib_dir() + m.name + ".mps.gz", 2, [repeat](ZLMENVptr env, ZLMLPptr) {
                ZLMsetintparam(env, 2149, -1);
                ZLMsetintparam(env, ZLM_PARAM_REPEATPRESOLVE, repeat);
            });
            ASSERT_EQ(r.rc, 0);
            ASSERT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
            const bool again = r.log.find("\nRepeating presolve.\n") != std::string::npos;
            if (repeat == 0) { EXPECT_FALSE(again); }
            repeated += again ? 1 : 0;
            // The header once a pass, then the root line: node 0, the root kept
            // aside as the one open node, its relaxation value and fractional
            // count, no incumbent, the bound equal to the objective, no gap.
            const std::size_t at = r.log.find(kHeader);
            ASSERT_NE(at, std::string::npos) << r.log;
            if (!again) { EXPECT_EQ(r.log.find(kHeader, at + 1), std::string::npos); }
            const std::vector<std::string> after = lines_of(r.log.substr(at + std::string(kHeader).size()));
            ASSERT_FALSE(after.empty());
            log_line root{};
            ASSERT_TRUE(parse_line(after[0], &root)) << after[0];
            EXPECT_EQ(root.incumbent_mark, ' ');
            EXPECT_EQ(root.node, 0);
            EXPECT_EQ(root.left, 1);
            EXPECT_EQ(root.integer, std::string(13, ' '));
            EXPECT_EQ(root.objective.substr(0, 13), root.bound);
            EXPECT_EQ(root.gap, std::string(8, ' '));

            // Every line: open nodes never negative, node numbers never going
            // back; incumbent lines from a node relaxation say "integral", those
            // of a heuristic ('+' after the node) leave the column blank; all
            // improve strictly, show the gap of their bound, and the last is the
            // optimum.
            long long last_node = 0;
            double last_incumbent = 1e300, last_bound = -1e300;
            int incumbents = 0, elapsed = 0;
            for (const std::string& s : after) {
                if (s.rfind("Elapsed time = ", 0) == 0) ++elapsed;
                log_line l{};
                if (!parse_line(s, &l)) continue;
                EXPECT_GE(l.left, 0) << s;
                EXPECT_GE(l.node, last_node) << s;
                last_node = l.node;
                // Both models minimise; the column may name cuts instead.
                const bool figure = l.bound.find_first_of("0123456789") != std::string::npos;
                if (figure && l.bound.find(':') == std::string::npos) {
                    const double b = std::stod(l.bound);
                    EXPECT_GE(b, last_bound - 1e-9 * std::max(1.0, std::fabs(last_bound))) << s;
                    last_bound = std::max(last_bound, b);
                }
                if (l.incumbent_mark != '*') continue;
                ++incumbents;
                EXPECT_EQ(l.objective, l.heuristic_mark == '+' ? std::string(19, ' ') : "     integral     0") << s;
                const double v = std::stod(l.integer), b = std::stod(l.bound);
                EXPECT_LT(v, last_incumbent) << s;
                last_incumbent = v;
                EXPECT_EQ(l.integer, format(std::fabs(v) >= 1e7 ? "%13.5e" : "%13.4f", v)) << s;
                const double g = 100 * bc_rel_gap(1, v, b);
                if (std::fabs(g) < 999.99) { EXPECT_EQ(l.gap, format("%7.2f%%", g)) << s; }
            }
            EXPECT_GT(incumbents, 0) << r.log;
            EXPECT_GE(elapsed, 1);
            EXPECT_NEAR(last_incumbent, m.optimum, 1e-4 * std::max(1.0, std::fabs(m.optimum)));
        }
    }
    // The second case is worth its run only where a presolve repeats.
    EXPECT_GT(repeated, 0);
}

TEST(SearchLog, DisplayOneGivesTheShortForm) {
    if (miplib_models({"p0033"}).empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const search_run r = solve_logged(miplib_dir() + "p0033.mps.gz", 1, nullptr);
    ASSERT_EQ(r.rc, 0);
    EXPECT_NE(r.log.find("\nNode log . . .\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("   Node  Left"), std::string::npos);
    // One line per new incumbent; the last names the optimum.
    static const std::regex best(R"(Best integer = ([ 0-9.e+-]{14})  Node = ([ 0-9]{7})  Best node = ([ 0-9.e+-]{14}))");
    std::string last;
    int count = 0;
    for (const std::string& s : lines_of(r.log)) {
        std::smatch m;
        if (!std::regex_match(s, m, best)) continue;
        ++count;
        last = m[1].str();
    }
    ASSERT_GT(count, 0) << r.log;
    EXPECT_EQ(last, format("%14.6e", r.objective));
}

TEST(SearchLog, ASearchEndingAtTheRootLogsItsIncumbentThenTheRoot) {
    // max 3x + 2y, x + y <= 4, x <= 2, integers: the relaxation's optimum
    // (2, 2) is integral.
    auto build = [](double ub_x) {
        return [ub_x](ZLMENVptr env, ZLMLPptr lp) {
            const double obj[] = {3, 2}, lb[] = {0, 0}, ub[] = {ub_x, 10};
            ZLMnewcols(env, lp, 2, obj, lb, ub, "II", nullptr);
            const double rhs = 4;
            const char sense = 'L';
            const int beg = 0, ind[] = {0, 1};
            const double val[] = {1, 1};
            ZLMaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
            ZLMchgobjsen(env, lp, ZLM_MAX);
            // Presolve alone would solve it before the root is logged, and
            // so would the root tasks.
            ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
            ZLMsetintparam(env, 2149, -1);
        };
    };
    const search_run integral = solve_logged("", 2, build(2), 0);
    ASSERT_EQ(integral.rc, 0);
    EXPECT_EQ(integral.stat, ZLMMIP_OPTIMAL);
    EXPECT_NE(integral.log.find(kHeader), std::string::npos) << integral.log;
    std::vector<log_line> lines;
    for (const std::string& s : lines_of(integral.log)) {
        log_line l{};
        if (parse_line(s, &l)) lines.push_back(l);
    }
    ASSERT_FALSE(lines.empty()) << integral.log;
    // The first line reports the root's solution as the incumbent, in the
    // user's (maximising) sense.
    EXPECT_EQ(lines[0].incumbent_mark, '*');
    EXPECT_EQ(lines[0].node, 0);
    EXPECT_EQ(lines[0].objective, "     integral     0");
    EXPECT_EQ(lines[0].integer, format("%13.4f", 10.0));
    EXPECT_EQ(lines[0].gap, format("%7.2f%%", 0.0));
    // Then the root's own line, with nothing left open.
    ASSERT_EQ(lines.size(), 2u) << integral.log;
    EXPECT_EQ(lines[1].incumbent_mark, ' ');
    EXPECT_EQ(lines[1].node, 0);
    EXPECT_EQ(lines[1].left, 0);
    EXPECT_EQ(lines[1].objective, format("%13.4f", 10.0) + "     0");
    EXPECT_EQ(lines[1].bound, format("%13.4f", 10.0));
}

}  // namespace
}  // namespace zelmo::miptest
