// The conflict search on small problems that each show one rule: the
// deletion search's passes and log, the order of the groups, the budget,
// the stage the modes choose, the tests' limits and node budget, the
// switching of general constraints, and the sub-problem file names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/conflict/conflict_search.hpp"
#include "common/lp_test_util.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "problem/problem.hpp"

namespace {

using zelmo::confl_state;

class ConflictSearch : public lptest::env_lp_test {
protected:
    zelmo::zlmenv* E() { return reinterpret_cast<zelmo::zlmenv*>(env_); }
    zelmo::zlmlp* P() { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    void cols(const std::vector<double>& lb, const std::vector<double>& ub, const char* types = nullptr) {
        ASSERT_EQ(ZLMnewcols(env_, lp_, static_cast<int>(lb.size()), nullptr, lb.data(), ub.data(), types, nullptr),
                  0);
    }
    void row(const std::vector<int>& ind, const std::vector<double>& val, char sense, double rhs) {
        const int beg = 0;
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                             nullptr, nullptr),
                  0);
    }
    // One group per row, preference 1 unless given.
    int refine_rows(std::vector<double> pref = {}) {
        const int m = ZLMgetnumrows(env_, lp_);
        if (pref.empty()) pref.assign(m, 1.0);
        std::vector<int> beg(m), ind(m);
        std::vector<char> kind(m, ZLM_CON_LINEAR);
        for (int i = 0; i < m; ++i) beg[i] = ind[i] = i;
        return ZLMrefineconflictext(env_, lp_, m, m, pref.data(), beg.data(), ind.data(), kind.data());
    }
    std::vector<int> group_statuses(int groups) {
        std::vector<int> s(groups, -9);
        EXPECT_EQ(ZLMgetconflictext(env_, lp_, s.data(), 0, groups - 1), 0);
        return s;
    }
    void capture_results() {
        ZLMCHANNELptr results = nullptr, w = nullptr, er = nullptr, lg = nullptr;
        ASSERT_EQ(ZLMgetchannels(env_, &results, &w, &er, &lg), 0);
        ZLMdisconnectchannel(env_, results);
        ASSERT_EQ(ZLMaddfuncdest(env_, results, &log_,
                                 [](void* h, const char* text) { *static_cast<std::string*>(h) += text; }),
                  0);
    }
    // The four rows c0: x <= 10, c1: x >= 5, c2: x <= 8, c3: x <= 2 over a
    // free column: {c1, c3} is the only conflict.
    void four_candidates() {
        cols({-ZLM_INFBOUND}, {ZLM_INFBOUND});
        row({0}, {1}, 'L', 10);
        row({0}, {1}, 'G', 5);
        row({0}, {1}, 'L', 8);
        row({0}, {1}, 'L', 2);
    }
    confl_state* state(int mode, const std::vector<double>& pref, const std::vector<std::int64_t>& beg,
                       const std::vector<int>& ind, const std::vector<char>& kind) {
        // The state keeps the group arrays: they live in the fixture.
        status_.assign(pref.size(), 0);
        pref_ = pref;
        beg_ = beg;
        ind_ = ind;
        kind_ = kind;
        const zelmo::confl_groups g{static_cast<std::int64_t>(pref_.size()), static_cast<std::int64_t>(ind_.size()),
                                    pref_.data(), beg_.data(), ind_.data(), kind_.data()};
        int st = -1;
        confl_state* s = zelmo::confl_state_create(E(), P(), mode, g, status_.data(), &st);
        EXPECT_EQ(st, 0);
        return s;
    }
    std::string log_;
    std::vector<std::int32_t> status_;
    std::vector<double> pref_;
    std::vector<std::int64_t> beg_;
    std::vector<int> ind_;
    std::vector<char> kind_;
};

TEST(ConflictBudget, GrowsWithTheCandidates) {
    const struct {
        std::int64_t n, budget;
    } cases[] = {{1, 10}, {99, 10}, {100, 30}, {150, 30}, {999, 30}, {1000, 50}, {9999, 50}, {10000, 10}, {25000, 25}};
    for (const auto& c : cases) EXPECT_EQ(zelmo::confl_budget(c.n), c.budget) << c.n;
}

// Mode 6: the first pass expands to c0..c3 and proves c3, the second
// excludes c2 and bisects to c1, the third excludes c0.
TEST_F(ConflictSearch, FourCandidatesInTheFullSolverMode) {
    four_candidates();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_SOLVE), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 1), 0);
    capture_results();
    ASSERT_EQ(refine_rows(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(group_statuses(4), (std::vector<int>{-1, 3, -1, 3}));
    EXPECT_EQ(P()->conflict->algorithm, ZLM_CONFLICTALG_SOLVE);
    EXPECT_EQ(P()->conflict->iterations, 4u);
    const std::string header = "\nRefine conflict on 4 members...\n\n Iteration  Max Members  Min Members\n";
    ASSERT_EQ(log_.find(header), 0u) << log_;
    std::istringstream lines(log_.substr(header.size()));
    std::vector<long> iterations, proven;
    long it = 0, in = 0, pr = 0;
    while (lines >> it >> in >> pr) {
        iterations.push_back(it);
        proven.push_back(pr);
    }
    EXPECT_EQ(iterations, (std::vector<long>{1, 2, 3, 4}));
    EXPECT_EQ(proven, (std::vector<long>{1, 1, 2, 2}));
    // Nothing is printed at display 0, and the problem is whole.
    log_.clear();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(refine_rows(), 0);
    EXPECT_EQ(log_, "");
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 1);
    EXPECT_EQ(ZLMgetnumrows(env_, lp_), 4);
}

// Automatic mode on a MILP that propagation proves infeasible: the search
// runs on propagation (the proven column shows 0 meanwhile), then the full
// solver verifies the conflict, whose record names the full solver.
TEST_F(ConflictSearch, AutomaticModeVerifiesWithTheFullSolver) {
    cols({0, 0, 0}, {100, 100, 10}, "III");
    row({0, 1}, {1, 1}, 'G', 18);
    row({2}, {1}, 'L', 4);
    row({0}, {1}, 'L', 3);
    row({1}, {1}, 'L', 3);
    for (double r : {5.0, 6.0, 7.0}) row({2}, {1}, 'L', r);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTDISPLAY, 1), 0);
    capture_results();
    ASSERT_EQ(refine_rows(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(group_statuses(7), (std::vector<int>{3, -1, 3, 3, -1, -1, -1}));
    ASSERT_NE(P()->conflict, nullptr);
    EXPECT_EQ(P()->conflict->algorithm, ZLM_CONFLICTALG_SOLVE);
    const std::string head = " Iteration  Max Members  Min Members\n";
    const std::size_t at = log_.find(head);
    ASSERT_NE(at, std::string::npos) << log_;
    std::istringstream lines(log_.substr(at + head.size()));
    std::vector<long> proven;
    long it = 0, in = 0, pr = 0;
    while (lines >> it >> in >> pr) proven.push_back(pr);
    // Zeros while propagation decides, then the verification's counts.
    ASSERT_GE(proven.size(), 2u) << log_;
    EXPECT_EQ(proven.front(), 0) << log_;
    EXPECT_EQ(proven.back(), 3);
}

TEST_F(ConflictSearch, OneNecessaryCandidate) {
    cols({0}, {2});
    row({0}, {1}, 'G', 5);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_SOLVE), 0);
    ASSERT_EQ(refine_rows(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(group_statuses(1), (std::vector<int>{3}));
}

// No candidate at all (the always-kept groups alone are infeasible): the
// empty set is the minimal conflict.
TEST_F(ConflictSearch, NoCandidatesIsMinimal) {
    four_candidates();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_SOLVE), 0);
    ASSERT_EQ(refine_rows({0, 0, -1, 0}), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(group_statuses(4), (std::vector<int>{0, 0, -1, 0}));
}

TEST_F(ConflictSearch, PreferencesOrderTheGroups) {
    four_candidates();
    confl_state* s = state(ZLM_CONFLICTALG_AUTO, {3, 0, -2, 5}, {0, 1, 2, 3}, {0, 1, 2, 3},
                           std::vector<char>(4, ZLM_CON_LINEAR));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::vector<std::int64_t>(s->order, s->order + 4), (std::vector<std::int64_t>{3, 0, 1, 2}));
    EXPECT_EQ(s->candidates, 2);
    EXPECT_EQ(s->active, 3);
    EXPECT_EQ(std::vector<std::int32_t>(s->internal, s->internal + 4), (std::vector<std::int32_t>{0, 0, -1, 0}));
    EXPECT_EQ(zelmo::confl_state_free(E(), &s), 0);
}

// A conflict that the full solver does not reproduce: 1720 and status 32.
TEST_F(ConflictSearch, FeasibleFullSubproblemIsUnstable) {
    cols({0}, {10});
    row({0}, {1}, 'G', 1);
    row({0}, {1}, 'L', 5);
    confl_state* s = state(ZLM_CONFLICTALG_SOLVE, {1, 1}, {0, 1}, {0, 1}, {ZLM_CON_LINEAR, ZLM_CON_LINEAR});
    ASSERT_NE(s, nullptr);
    s->internal[0] = s->internal[1] = 1;
    EXPECT_EQ(zelmo::confl_verify(s, 0), ZLMERR_CONFLICT_UNSTABLE);
    EXPECT_EQ(s->conflict_status, ZLM_STAT_CONFLICT_ABORT_CONTRADICTION);
    EXPECT_EQ(zelmo::confl_state_free(E(), &s), 0);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 1);
}

// Propagation cannot see a min constraint: asked for, presolve tests.
TEST_F(ConflictSearch, MinConstraintNeverUsesPropagation) {
    cols({0, 0, 0}, {5, 5, 5}, "III");
    const int beg[] = {0, 1}, ind[] = {0, 1};
    const double val[] = {1, 1};
    ASSERT_EQ(ZLMEaddminexpr(env_, lp_, 2, 2, 2, beg, ZLM_INFBOUND, ind, val, "m"), 0);
    row({2}, {1}, 'G', 3);
    row({0}, {1}, 'L', 2);
    for (int mode : {ZLM_CONFLICTALG_PROPAGATE, ZLM_CONFLICTALG_FAST}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, mode), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
        ASSERT_EQ(refine_rows(), 0);
        // FAST mode's presolve tests are not verified by the solver: its
        // conflict is a possible one.
        EXPECT_EQ(ZLMgetstat(env_, lp_), mode == ZLM_CONFLICTALG_FAST ? ZLM_STAT_CONFLICT_ABORT_CONTRADICTION
                                                                       : ZLM_STAT_CONFLICT_MINIMAL);
        ASSERT_NE(P()->conflict, nullptr);
        EXPECT_NE(P()->conflict->algorithm, ZLM_CONFLICTALG_PROPAGATE);
        EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp_, ZLM_CON_MINEXPR), 1);
    }
}

// A limit met while testing ends the search with its abort status.
TEST_F(ConflictSearch, TimeLimitInThePresolveStageGivesAbortStatus) {
    four_candidates();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_PRESOLVE), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 0.0), 0);
    ASSERT_EQ(refine_rows(), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_ABORT_TIME_LIM);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 1);
}

// The limited-solve mode: the first proof sets the node budget, a later
// test stopped at the budget counts as feasible with status 127.
TEST_F(ConflictSearch, LimitedSolveCountsABudgetStopAsFeasible) {
    // sum 2 x_j = 13 over binaries: no point, and branch and bound without
    // presolve, cuts and heuristics needs many nodes to see it.
    const int n = 13;
    cols(std::vector<double>(n, 0), std::vector<double>(n, 1), std::string(n, 'B').c_str());
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    row(ind, std::vector<double>(n, 2.0), 'E', n);
    for (auto [id, v] : {std::pair{ZLM_PARAM_PREIND, 0}, {ZLM_PARAM_CUTPASS, -1}, {ZLM_PARAM_HEURFREQ, -1},
                         {ZLM_PARAM_PROBE, -1}, {ZLM_PARAM_THREADS, 1}})
        ASSERT_EQ(ZLMsetintparam(env_, id, v), 0);
    confl_state* s = state(ZLM_CONFLICTALG_LIMITSOLVE, {1}, {0}, {0}, {ZLM_CON_LINEAR});
    ASSERT_NE(s, nullptr);
    zelmo::confl_add_groups(s, 0, 0);
    int error = -1;
    EXPECT_EQ(zelmo::confl_test(s->model, ZLM_CONFLICTALG_LIMITSOLVE, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_GT(s->model->node_budget, 40);
    s->model->node_budget = 40;
    // A changed sub-problem, as between any two tests of a search.
    zelmo::confl_drop_groups(s, 0, 0);
    zelmo::confl_add_groups(s, 0, 0);
    EXPECT_EQ(zelmo::confl_test(s->model, ZLM_CONFLICTALG_LIMITSOLVE, &error), 1);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_FEASIBLE);
    EXPECT_EQ(zelmo::confl_stop_check(s), 0);
    EXPECT_EQ(zelmo::confl_state_free(E(), &s), 0);
}

// Indicator 0 of three dropped: the others become 0 and 1; added back, it
// is indicator 2. The problem gets its own order back at the end.
TEST_F(ConflictSearch, DroppedIndicatorIsAddedAtTheEnd) {
    cols({0, 0, 0, 0}, {1, 1, 1, 10}, "BBBC");
    for (int k = 0; k < 3; ++k) {
        const int j = 3;
        const double v = 1.0;
        ASSERT_EQ(ZLMaddindconstr(env_, lp_, k, 0, 1, 1.0 + k, 'L', &j, &v, nullptr), 0);
    }
    confl_state* s = state(ZLM_CONFLICTALG_SOLVE, {1, 1, 1}, {0, 1, 2}, {0, 1, 2},
                           std::vector<char>(3, ZLM_CON_INDICATOR));
    ASSERT_NE(s, nullptr);
    const zelmo::confl_kind_entry& k = s->model->kinds[ZLM_CON_INDICATOR];
    zelmo::confl_drop_groups(s, 0, 0);
    EXPECT_EQ(std::vector<std::int32_t>(k.map, k.map + 3), (std::vector<std::int32_t>{-1, 0, 1}));
    EXPECT_EQ(ZLMgetnumindconstrs(env_, lp_), 2);
    zelmo::confl_add_groups(s, 0, 0);
    EXPECT_EQ(std::vector<std::int32_t>(k.map, k.map + 3), (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_EQ(k.current_count, 3);
    EXPECT_EQ(s->error, 0);
    EXPECT_EQ(zelmo::confl_state_free(E(), &s), 0);
    for (int i = 0; i < 3; ++i) {
        int indvar = -1, comp = 0, nz = 0, surplus = 0, lin = 0;
        double rhs = 0, v = 0;
        char sense = 0;
        ASSERT_EQ(ZLMgetindconstr(env_, lp_, &indvar, &comp, &nz, &rhs, &sense, &lin, &v, 1, &surplus, i), 0);
        EXPECT_EQ(indvar, i);
        EXPECT_EQ(rhs, 1.0 + i);
    }
}

// An indicator's column is binary whatever the bounds a conflict leaves
// it: x >= 1 puts x -> y >= 4 in force against y <= 3, and the bounds of
// x are needed by none of it. (With both dropped, x was a general integer
// on a free range that the rewriting made binary by its type alone; the
// bound check called every sub-problem holding the indicator infeasible,
// and the indicator alone was reported as the minimal conflict.)
TEST_F(ConflictSearch, IndicatorColumnNeedsNoBoundsToStayBinary) {
    cols({0, 0}, {1, 3}, "BC");
    row({0}, {1.0}, 'G', 1.0);
    const int y = 1;
    const double one = 1.0;
    ASSERT_EQ(ZLMaddindconstr(env_, lp_, 0, 0, 1, 4.0, 'G', &y, &one, nullptr), 0);
    // Groups: the row, x's two bounds, y's two bounds, the indicator.
    const int beg[] = {0, 1, 2, 3, 4, 5}, ind[] = {0, 0, 0, 1, 1, 0};
    const char kind[] = {ZLM_CON_LINEAR,      ZLM_CON_LOWER_BOUND, ZLM_CON_UPPER_BOUND,
                         ZLM_CON_LOWER_BOUND, ZLM_CON_UPPER_BOUND, ZLM_CON_INDICATOR};
    const double pref[] = {1, 1, 1, 1, 1, 1};
    for (const int alg : {ZLM_CONFLICTALG_AUTO, ZLM_CONFLICTALG_SOLVE}) {
        SCOPED_TRACE(alg);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, alg), 0);
        ASSERT_EQ(ZLMrefineconflictext(env_, lp_, 6, 6, pref, beg, ind, kind), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
        int gs[6] = {};
        ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs, 0, 5), 0);
        const int in = ZLM_CONFLICT_MEMBER, out = ZLM_CONFLICT_EXCLUDED;
        EXPECT_EQ(std::vector<int>(gs, gs + 6), (std::vector<int>{in, out, out, out, in, in}));
    }
}

// The file-name patterns of the sub-problem files: one integer conversion
// with flags and width, and "%%"; anything else, or a name past the
// buffer, names no file.
TEST(ConflictDumpName, OneIntegerConversionOnly) {
    const struct {
        std::string pattern;
        const char* name;  // NULL: no file
    } cases[] = {
        {"sub%d.lp", "sub7.lp"}, {"sub%d.mps", "sub7.mps"}, {".lp", nullptr},          {"", nullptr},
        {"%s", nullptr},         {"%n", nullptr},           {"%d%d", nullptr},         {"%5d.lp", "    7.lp"},
        {"%%%d.lp", "%7.lp"},    {"x%-3dy.lp", "x7  y.lp"}, {"%ld.lp", nullptr},       {"%.3d.lp", nullptr},
        {std::string(595, 'a') + "%d.lp", nullptr},         {"%999999d.lp", nullptr},  {"%d%", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        char out[zelmo::kConflDumpNameRoom];
        const int ok = zelmo::confl_dump_name(c.pattern.c_str(), 7, out);
        EXPECT_EQ(ok, c.name != nullptr ? 1 : 0);
        if (c.name != nullptr) {
            EXPECT_STREQ(out, c.name);
        }
    }
}

// "sub%d.lp" writes LP files named by the iteration, "%d.mps" MPS files;
// the default writes nothing.
TEST_F(ConflictSearch, SubproblemFilesFollowThePattern) {
    const char* tmp = std::getenv("TEST_TMPDIR");
    // The process id keeps test runs of other build trees apart.
    const std::string dir =
        std::string(tmp != nullptr ? tmp : "/tmp/") + "conflict_dump_" + std::to_string(::getpid()) + "_";
    four_candidates();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_SOLVE), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_ADVIND, 0), 0);
    for (const char* ext : {"lp", "mps"}) {
        for (int k = 0; k <= 4; ++k) std::remove((dir + std::to_string(k) + "." + ext).c_str());
        ASSERT_EQ(zelmo::param_set_str(E(), zelmo::kParamConflictDumpFormat, (dir + "%d." + ext).c_str()), 0);
        ASSERT_EQ(refine_rows(), 0);
        for (int k = 1; k <= 3; ++k) {
            std::ifstream in(dir + std::to_string(k) + "." + ext);
            ASSERT_TRUE(in.good()) << k << ext;
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_NE(text.str().find(std::string(ext) == "mps" ? "\nROWS\n" : "\nSubject To\n"), std::string::npos)
                << text.str();
        }
    }
    for (int k = 0; k <= 4; ++k) {
        std::remove((dir + std::to_string(k) + ".lp").c_str());
        std::remove((dir + std::to_string(k) + ".mps").c_str());
    }
    ASSERT_EQ(zelmo::param_set_str(E(), zelmo::kParamConflictDumpFormat, ".lp"), 0);
    ASSERT_EQ(refine_rows(), 0);
    EXPECT_FALSE(std::ifstream(".lp").good());
    EXPECT_FALSE(std::ifstream(dir + "1.lp").good());
}

}  // namespace
