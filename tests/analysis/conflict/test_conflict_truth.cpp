// What the refiner claims, checked from the original data: on the shared
// infeasible LPs and the analysis regressions, every road answers with a
// conflict (never "feasible", never empty); a conflict reported minimal is
// infeasible on its own and needs every member (group by group for the
// caller's groups) it holds,
// each sub-problem rebuilt in a fresh problem and solved there. On MIPs made
// infeasible by an objective cut, groups that hold the binaries' bounds
// give a conflict that has no integer point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/conflict/conflict_check.hpp"
#include "common/lp_test_util.hpp"

namespace {

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

std::string path_of(const char* set, const char* model) {
    return std::string(ZELMO_TEST_DATA) + "/" + set + "/" + model + ".mps.gz";
}

// How the conflict is asked for: the automatic algorithm, propagation or
// presolve, FAST mode, or caller groups of one row each and every finite
// bound in one group.
enum class road { automatic, propagate, presolve, fast, rows_and_bounds };

struct model_case {
    const char* set;
    const char* name;
};

const model_case kModels[] = {
    {"infeasible", "bgprtr"},   {"infeasible", "box1"},    {"infeasible", "chemcom"},
    {"infeasible", "ex72a"},    {"infeasible", "forest6"}, {"infeasible", "galenet"},
    {"infeasible", "itest2"},   {"infeasible", "itest6"},  {"infeasible", "klein1"},
    {"infeasible", "woodinfe"}, {"analysis-regressions", "cplex2"},
    {"analysis-regressions", "refinery"}, {"analysis-regressions", "qual"},
    {"analysis-regressions", "vol1"},
};

// The caller's groups: one row each, then every finite bound in one.
struct row_groups {
    std::vector<int> beg, ind;
    std::vector<char> kind;
    std::vector<double> pref;
    row_groups(ZLMENVptr env, ZLMLPptr lp) {
        const int m = ZLMgetnumrows(env, lp), n = ZLMgetnumcols(env, lp);
        std::vector<double> lb(n), ub(n);
        ZLMgetlb(env, lp, lb.data(), 0, n - 1);
        ZLMgetub(env, lp, ub.data(), 0, n - 1);
        for (int i = 0; i < m; ++i) {
            beg.push_back(static_cast<int>(ind.size()));
            ind.push_back(i);
            kind.push_back(ZLM_CON_LINEAR);
        }
        beg.push_back(static_cast<int>(ind.size()));
        for (int j = 0; j < n; ++j) {
            if (lb[j] > -ZLM_INFBOUND) {
                ind.push_back(j);
                kind.push_back(ZLM_CON_LOWER_BOUND);
            }
            if (ub[j] < ZLM_INFBOUND) {
                ind.push_back(j);
                kind.push_back(ZLM_CON_UPPER_BOUND);
            }
        }
        if (beg.back() == static_cast<int>(ind.size())) beg.pop_back();
        pref.assign(beg.size(), 1.0);
    }
    int groups() const { return static_cast<int>(beg.size()); }
    int refine(ZLMENVptr env, ZLMLPptr lp) const {
        return ZLMrefineconflictext(env, lp, groups(), static_cast<int>(ind.size()), pref.data(), beg.data(),
                                    ind.data(), kind.data());
    }
    // Rows and bound sides (4 lower, 5 upper) of the groups switched on.
    void members(const std::vector<bool>& on, std::vector<int>* rows, std::vector<std::pair<int, int>>* bounds) const {
        for (int g = 0; g < groups(); ++g) {
            if (!on[g]) continue;
            const int end = g + 1 < groups() ? beg[g + 1] : static_cast<int>(ind.size());
            for (int k = beg[g]; k < end; ++k) {
                if (kind[k] == ZLM_CON_LINEAR) rows->push_back(ind[k]);
                else bounds->push_back({ind[k], kind[k] == ZLM_CON_LOWER_BOUND ? 4 : 5});
            }
        }
    }
};

// The rebuilt sub-problem's verdict by the library's own LP in a fresh
// problem: the dual simplex, repeated unscaled when it does not settle;
// true when infeasible.
bool infeasible_alone(ZLMENVptr env, const conflicttest::subsystem_builder& b, const std::vector<int>& rows,
                      const std::vector<std::pair<int, int>>& bounds) {
    ZLMLPptr sub = b.build(rows, bounds);
    EXPECT_EQ(ZLMdualopt(env, sub), 0);
    int stat = ZLMgetstat(env, sub);
    if (stat != ZLM_STAT_INFEASIBLE && stat != ZLM_STAT_OPTIMAL) stat = conflicttest::settle_unscaled(env, sub, true);
    ZLMfreeprob(env, &sub);
    return stat == ZLM_STAT_INFEASIBLE;
}

class ConflictTruth : public lptest::env_lp_test,
                      public ::testing::WithParamInterface<std::tuple<model_case, road>> {};

TEST_P(ConflictTruth, AnswerIsAConflictAndMinimalWhereClaimed) {
    const auto [mc, how] = GetParam();
    const std::string file = path_of(mc.set, mc.name);
    if (!readable(file)) GTEST_SKIP() << "needs ../shared/data/" << mc.set;
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    const row_groups groups(env_, lp_);
    const int G = groups.groups();
    std::vector<bool> on(G, false);
    int nr = -1, nc = -1;
    if (how == road::rows_and_bounds) {
        ASSERT_EQ(groups.refine(env_, lp_), 0);
        std::vector<int> gs(G);
        ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs.data(), 0, G - 1), 0);
        for (int g = 0; g < G; ++g) on[g] = gs[g] != ZLM_CONFLICT_EXCLUDED;
    } else {
        const int alg = how == road::automatic   ? ZLM_CONFLICTALG_AUTO
                        : how == road::propagate ? ZLM_CONFLICTALG_PROPAGATE
                        : how == road::presolve  ? ZLM_CONFLICTALG_PRESOLVE
                                                 : ZLM_CONFLICTALG_FAST;
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, alg), 0);
        ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
        EXPECT_GE(nr, 0);
        EXPECT_GE(nc, 0);
    }
    const int status = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(status == ZLM_STAT_CONFLICT_MINIMAL || status == ZLM_STAT_CONFLICT_ABORT_CONTRADICTION) << status;
    const conflicttest::conflict_view v = conflicttest::read_conflict(env_, lp_);
    ASSERT_FALSE(v.rows.empty() && v.cols.empty()) << "empty conflict";
    if (status != ZLM_STAT_CONFLICT_MINIMAL) return;
    const conflicttest::subsystem_builder b(env_, lp_);
    // The roads by algorithm end in the IIS whose irreducibility the
    // plain refinement's tests check member by member; here the conflict
    // must be infeasible on its own.
    if (how != road::rows_and_bounds) {
        // Possible bound statuses (0 both, 1 lower, 2 upper) read as the
        // proven ones the builder takes.
        std::vector<std::pair<int, int>> sides = conflicttest::bound_list(v);
        for (auto& [j, s] : sides) s = s == 0 ? 3 : s == 1 ? 4 : s == 2 ? 5 : s;
        EXPECT_TRUE(infeasible_alone(env_, b, v.rows, sides)) << "the conflict alone is feasible";
        // Claimed minimal, it needs each row and each bound side it holds
        // (FAST mode on itest2 kept a lower bound the rows contradict alone).
        for (size_t k = 0; k < v.rows.size(); ++k) {
            std::vector<int> rest = v.rows;
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
            EXPECT_FALSE(infeasible_alone(env_, b, rest, sides)) << "row " << v.rows[k] << " is not needed";
        }
        for (size_t k = 0; k < sides.size(); ++k) {
            std::vector<std::pair<int, int>> rest = sides;
            if (sides[k].second == 3) {
                // Both sides: each is dropped in turn.
                for (int side : {4, 5}) {
                    rest[k].second = side == 4 ? 5 : 4;
                    EXPECT_FALSE(infeasible_alone(env_, b, v.rows, rest))
                        << "a bound of column " << sides[k].first << " is not needed";
                }
                continue;
            }
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
            EXPECT_FALSE(infeasible_alone(env_, b, v.rows, rest))
                << "the bound of column " << sides[k].first << " is not needed";
        }
        return;
    }
    std::vector<int> rows;
    std::vector<std::pair<int, int>> bounds;
    groups.members(on, &rows, &bounds);
    EXPECT_TRUE(infeasible_alone(env_, b, rows, bounds)) << "the conflict alone is feasible";
    for (int g = 0; g < G; ++g) {
        if (!on[g]) continue;
        on[g] = false;
        rows.clear();
        bounds.clear();
        groups.members(on, &rows, &bounds);
        EXPECT_FALSE(infeasible_alone(env_, b, rows, bounds)) << "group " << g << " is not needed";
        on[g] = true;
    }
}

const char* const kRoadNames[] = {"auto", "propagate", "presolve", "fast", "rowsbounds"};

std::string case_name(const ::testing::TestParamInfo<std::tuple<model_case, road>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + kRoadNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Models, ConflictTruth,
                         ::testing::Combine(::testing::ValuesIn(kModels),
                                            ::testing::Values(road::automatic, road::propagate, road::presolve,
                                                              road::fast, road::rows_and_bounds)),
                         case_name);

// ---------------------------------------------------------------- cut MIPs

// p0033 and lseu with the row c'x <= z* - 1: groups of one row each and
// every bound (the binaries' among them) in one group. The conflict holds
// the cut, and with binaries whose bounds are out taken as free integers
// it has no integer point.
class ConflictCutMip : public lptest::env_lp_test, public ::testing::WithParamInterface<std::pair<const char*, double>> {};

TEST_P(ConflictCutMip, GroupsWithBinaryBoundsGiveAConflict) {
    const auto [name, zstar] = GetParam();
    const std::string file = path_of("miplib3", name);
    if (!readable(file)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    // lseu's refinement solves some hundred MIPs of general integers: a
    // minute.
    if (std::string(name) == "lseu" && std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow case";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
    std::vector<double> c(n), lb(n), ub(n);
    ZLMgetobj(env_, lp_, c.data(), 0, n - 1);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    const double rhs = zstar - 1.0;
    const char sense = 'L';
    const int zero = 0;
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &zero, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    const row_groups groups(env_, lp_);
    const int G = groups.groups();
    ASSERT_EQ(groups.refine(env_, lp_), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    std::vector<int> gs(G);
    ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs.data(), 0, G - 1), 0);
    std::vector<bool> on(G);
    for (int g = 0; g < G; ++g) on[g] = gs[g] != ZLM_CONFLICT_EXCLUDED;
    EXPECT_TRUE(on[m]) << "the cut is not in the conflict";
    std::vector<int> rows;
    std::vector<std::pair<int, int>> bounds;
    groups.members(on, &rows, &bounds);
    ASSERT_FALSE(rows.empty() && bounds.empty()) << "empty conflict";
    // The conflict alone, its binaries general integers.
    const conflicttest::subsystem_builder b(env_, lp_);
    ZLMLPptr sub = b.build(rows, bounds);
    const std::string types(n, 'I');
    ASSERT_EQ(ZLMcopyctype(env_, sub, types.c_str()), 0);
    ASSERT_EQ(ZLMmipopt(env_, sub), 0);
    EXPECT_EQ(ZLMgetstat(env_, sub), ZLMMIP_INFEASIBLE);
    ZLMfreeprob(env_, &sub);
    // The problem is whole again: the binaries are binaries.
    std::vector<char> ct(n);
    ASSERT_EQ(ZLMgetctype(env_, lp_, ct.data(), 0, n - 1), 0);
    EXPECT_EQ(ZLMgetnumbin(env_, lp_), n);
}

INSTANTIATE_TEST_SUITE_P(Miplib, ConflictCutMip,
                         ::testing::Values(std::make_pair("p0033", 3089.0), std::make_pair("lseu", 1120.0)),
                         [](const auto& info) { return std::string(info.param.first); });

}  // namespace

namespace {

// A MIP with c'x <= z* - 1 and every row and every bound side a group of
// its own, refined by the automatic algorithm and in FAST mode. Each drop
// of a binary's bound frees an integer column: p0033's sub-problems' branch
// and bound may never end (the refinement ran over an hour), and enigma's
// propagation held a binary in [0, 1] by its type once its lower bound was
// out, so the cheap stage called a feasible set of groups infeasible
// (error 1720 in automatic mode, a feasible "conflict" in FAST mode). The
// refinement ends well within its time limit with a conflict that holds
// the cut and has no integer point. p0033 takes a minute: only with
// ZELMO_SLOW_TESTS.
struct each_bound_case {
    const char* model;
    double cut;
    int alg;
    bool slow;
};

void PrintTo(const each_bound_case& c, std::ostream* os) { *os << c.model << " alg " << c.alg; }

class ConflictEachBound : public lptest::env_lp_test, public ::testing::WithParamInterface<each_bound_case> {};

TEST_P(ConflictEachBound, RefinementEndsWithAConflictOfTheCutMip) {
    const each_bound_case tc = GetParam();
    const std::string file = path_of("miplib3", tc.model);
    if (!readable(file)) GTEST_SKIP() << "needs ../shared/data/miplib3";
    if (tc.slow && std::getenv("ZELMO_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow case";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, tc.alg), 0);
    const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
    std::vector<double> c(n), lb(n), ub(n);
    ZLMgetobj(env_, lp_, c.data(), 0, n - 1);
    ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
    ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
    std::vector<int> ind, beg, members;
    std::vector<double> val;
    std::vector<char> kind;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    const double rhs = tc.cut;
    const char sense = 'L';
    const int zero = 0;
    ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &zero, ind.data(), val.data(),
                         nullptr, nullptr),
              0);
    for (int i = 0; i <= m; ++i) {
        beg.push_back(static_cast<int>(members.size()));
        members.push_back(i);
        kind.push_back(ZLM_CON_LINEAR);
    }
    for (int j = 0; j < n; ++j)
        for (char k : {ZLM_CON_LOWER_BOUND, ZLM_CON_UPPER_BOUND}) {
            beg.push_back(static_cast<int>(members.size()));
            members.push_back(j);
            kind.push_back(k);
        }
    const int G = static_cast<int>(beg.size());
    std::vector<double> pref(G, 1.0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 900.0), 0);
    ASSERT_EQ(ZLMrefineconflictext(env_, lp_, G, static_cast<int>(members.size()), pref.data(), beg.data(),
                                   members.data(), kind.data()),
              0);
    const int status = ZLMgetstat(env_, lp_);
    ASSERT_TRUE(status == ZLM_STAT_CONFLICT_MINIMAL || status == ZLM_STAT_CONFLICT_ABORT_CONTRADICTION) << status;
    std::vector<int> gs(G);
    ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs.data(), 0, G - 1), 0);
    std::vector<int> rows;
    std::vector<std::pair<int, int>> bounds;
    for (int g = 0; g < G; ++g) {
        if (gs[g] == ZLM_CONFLICT_EXCLUDED) continue;
        if (kind[beg[g]] == ZLM_CON_LINEAR) rows.push_back(members[beg[g]]);
        else bounds.push_back({members[beg[g]], kind[beg[g]] == ZLM_CON_LOWER_BOUND ? 4 : 5});
    }
    ASSERT_FALSE(rows.empty() && bounds.empty()) << "empty conflict";
    EXPECT_NE(std::find(rows.begin(), rows.end(), m), rows.end()) << "the cut is not in the conflict";
    // The conflict alone, every column a general integer.
    const conflicttest::subsystem_builder b(env_, lp_);
    ZLMLPptr sub = b.build(rows, bounds);
    const std::string types(n, 'I');
    ASSERT_EQ(ZLMcopyctype(env_, sub, types.c_str()), 0);
    ASSERT_EQ(ZLMsetdblparam(env_, ZLM_PARAM_TILIM, 120.0), 0);
    ASSERT_EQ(ZLMmipopt(env_, sub), 0);
    EXPECT_EQ(ZLMgetstat(env_, sub), ZLMMIP_INFEASIBLE);
    ZLMfreeprob(env_, &sub);
}

INSTANTIATE_TEST_SUITE_P(Miplib, ConflictEachBound,
                         ::testing::Values(each_bound_case{"p0033", 3088.0, ZLM_CONFLICTALG_AUTO, true},
                                           each_bound_case{"enigma", -1.0, ZLM_CONFLICTALG_AUTO, false},
                                           each_bound_case{"enigma", -1.0, ZLM_CONFLICTALG_FAST, false}),
                         [](const auto& info) {
                             return std::string(info.param.model) +
                                    (info.param.alg == ZLM_CONFLICTALG_FAST ? "_fast" : "_auto");
                         });

}  // namespace

namespace {

// The refinement's claim against the exact answer (bench conflict_exact):
// vol1's, qual's and refinery's plain conflicts pass the floating-point
// proof, yet no combination of their rows vanishes on the columns they
// leave free, so they are feasible in exact arithmetic (at points of 1e13
// and beyond) and only possible conflicts. The others are irreducible in
// exact arithmetic and stay minimal. Grouped (each row a group, every
// bound in one), refinery's conflict has no exact certificate on the
// support of its floating-point proof, nor a checked exact point: in doubt,
// a possible one.
struct exact_case {
    const char* set;
    const char* name;
    int status;
    bool grouped = false;
};

void PrintTo(const exact_case& c, std::ostream* os) { *os << c.name << (c.grouped ? " grouped" : ""); }

class ConflictExactClaim : public lptest::env_lp_test, public ::testing::WithParamInterface<exact_case> {};

TEST_P(ConflictExactClaim, MinimalOnlyWhereExactArithmeticAgrees) {
    const exact_case tc = GetParam();
    const std::string file = path_of(tc.set, tc.name);
    if (!readable(file)) GTEST_SKIP() << "needs ../shared/data/" << tc.set;
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, file.c_str(), nullptr), 0);
    if (tc.grouped) {
        const row_groups groups(env_, lp_);
        ASSERT_EQ(groups.refine(env_, lp_), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), tc.status);
        const conflicttest::conflict_view v = conflicttest::read_conflict(env_, lp_);
        EXPECT_FALSE(v.rows.empty() && v.cols.empty()) << "empty conflict";
        return;
    }
    int nr = -1, nc = -1;
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), tc.status);
    EXPECT_GT(nr + nc, 0);
    // A possible conflict has possible members only: the drops that made
    // each one needed rest on the rounding the claim was withdrawn for.
    if (tc.status != ZLM_STAT_CONFLICT_ABORT_CONTRADICTION) return;
    const conflicttest::conflict_view v = conflicttest::read_conflict(env_, lp_);
    for (int s : v.rowstat) EXPECT_EQ(s, ZLM_CONFLICT_POSSIBLE_MEMBER);
    for (int s : v.colstat)
        EXPECT_TRUE(s == ZLM_CONFLICT_POSSIBLE_MEMBER || s == ZLM_CONFLICT_POSSIBLE_LB || s == ZLM_CONFLICT_POSSIBLE_UB)
            << s;
}

INSTANTIATE_TEST_SUITE_P(Models, ConflictExactClaim,
                         ::testing::Values(exact_case{"analysis-regressions", "vol1", ZLM_STAT_CONFLICT_ABORT_CONTRADICTION},
                                           exact_case{"analysis-regressions", "qual", ZLM_STAT_CONFLICT_ABORT_CONTRADICTION},
                                           exact_case{"analysis-regressions", "refinery",
                                                      ZLM_STAT_CONFLICT_ABORT_CONTRADICTION},
                                           exact_case{"analysis-regressions", "gran", ZLM_STAT_CONFLICT_MINIMAL},
                                           exact_case{"infeasible", "klein1", ZLM_STAT_CONFLICT_MINIMAL},
                                           exact_case{"infeasible", "forest6", ZLM_STAT_CONFLICT_MINIMAL},
                                           exact_case{"infeasible", "chemcom", ZLM_STAT_CONFLICT_MINIMAL},
                                           exact_case{"analysis-regressions", "refinery",
                                                      ZLM_STAT_CONFLICT_ABORT_CONTRADICTION, true},
                                           exact_case{"infeasible", "klein1", ZLM_STAT_CONFLICT_MINIMAL, true}),
                         [](const auto& info) {
                             return std::string(info.param.name) + (info.param.grouped ? "_grouped" : "");
                         });

}  // namespace
