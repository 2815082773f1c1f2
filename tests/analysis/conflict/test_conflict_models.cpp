// Conflicts of real infeasible LPs, checked independently of the refiner:
// each is infeasible on its own and irreducible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/conflict/conflict_check.hpp"
#include "common/lp_test_util.hpp"

namespace {

const char* const kModels[] = {"bgprtr", "box1", "chemcom", "ex72a", "forest6",
                               "galenet", "itest2", "itest6", "klein1", "woodinfe"};

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

std::string model_path(const char* model) { return std::string(ZELMO_TEST_DATA) + "/infeasible/" + model + ".mps.gz"; }

// Appends the objective as a row, c'x `sense` rhs, over the columns of
// nonzero cost; returns ZLMaddrows's status.
int add_objective_row(ZLMENVptr env, ZLMLPptr lp, double rhs, char sense) {
    const int n = ZLMgetnumcols(env, lp);
    std::vector<double> c(n);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0.0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    const int beg = 0;
    return ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                      nullptr, nullptr);
}

// How the refinement is asked for; after_dual first proves the problem
// infeasible with the dual simplex, so the analysis starts from its proof;
// elastic does the same under the odd hidden setting 1018, where the
// proof comes from the problem with its rows made elastic.
enum class road { plain, groups, iis_mode, after_dual, elastic };

class ConflictModels : public lptest::env_lp_test,
                       public ::testing::WithParamInterface<std::tuple<const char*, road>> {};

TEST_P(ConflictModels, ConflictIsInfeasibleAndIrreducible) {
    const auto [model, how] = GetParam();
    if (!readable(model_path(model))) GTEST_SKIP() << "needs ../shared/data/infeasible";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, model_path(model).c_str(), nullptr), 0);
    const int m = ZLMgetnumrows(env_, lp_), n = ZLMgetnumcols(env_, lp_);
    conflicttest::conflict_view v;
    if (how == road::groups) {
        // One group per row and per finite bound, as the caller's groups.
        std::vector<double> lb(n), ub(n), pref;
        ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
        std::vector<int> beg, ind;
        std::vector<char> kind;
        auto add = [&](int i, char k) {
            beg.push_back(static_cast<int>(ind.size()));
            ind.push_back(i);
            kind.push_back(k);
            pref.push_back(1.0);
        };
        for (int i = 0; i < m; ++i) add(i, ZLM_CON_LINEAR);
        for (int j = 0; j < n; ++j)
            if (lb[j] > -ZLM_INFBOUND) add(j, ZLM_CON_LOWER_BOUND);
        for (int j = 0; j < n; ++j)
            if (ub[j] < ZLM_INFBOUND) add(j, ZLM_CON_UPPER_BOUND);
        const int g = static_cast<int>(beg.size());
        ASSERT_EQ(ZLMrefineconflictext(env_, lp_, g, g, pref.data(), beg.data(), ind.data(), kind.data()), 0);
        v = conflicttest::read_conflict(env_, lp_);
        std::vector<int> gs(g);
        ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs.data(), 0, g - 1), 0);
        int members = 0;
        for (int s : gs) members += s == ZLM_CONFLICT_MEMBER ? 1 : 0;
        EXPECT_GE(members, static_cast<int>(v.rows.size() + v.cols.size()));
    } else {
        if (how == road::elastic) {
            ASSERT_EQ(ZLMsetintparam(env_, 1018, 1), 0);
        }
        if (how == road::after_dual || how == road::elastic) {
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
            ASSERT_EQ(ZLMdualopt(env_, lp_), 0);
            ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_INFEASIBLE);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 1), 0);
        }
        if (how == road::iis_mode) {
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_CONFLICTALG, ZLM_CONFLICTALG_IIS), 0);
        }
        int nr = -1, nc = -1;
        ASSERT_EQ(ZLMrefineconflict(env_, lp_, &nr, &nc), 0);
        v = conflicttest::read_conflict(env_, lp_);
        EXPECT_EQ(nr, static_cast<int>(v.rows.size()));
        EXPECT_EQ(nc, static_cast<int>(v.cols.size()));
        // The elastic columns are gone again.
        EXPECT_EQ(ZLMgetnumcols(env_, lp_), n);
        EXPECT_EQ(ZLMgetnumrows(env_, lp_), m);
    }
    EXPECT_EQ(v.status, ZLM_STAT_CONFLICT_MINIMAL);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    ASSERT_FALSE(v.rows.empty() && v.cols.empty());
    const conflicttest::subsystem_builder b(env_, lp_);
    int unsettled = 0;
    conflicttest::expect_irreducible_infeasible(env_, b, v, &unsettled);
    // klein1 leaves drops open in double precision: its conflict keeps
    // x3 >= 0 on a dual of 8e-5 (1.5e-5 of the largest), and without it
    // the best points of both simplex methods miss the rows by 3.4e-5
    // while no certificate proves the drop infeasible. Such drops are
    // decided in rational arithmetic, so every drop of every model is
    // settled.
#if !ZELMO_TEST_EXACT
    if (unsettled > 0) GTEST_SKIP() << unsettled << " drops need rational arithmetic (GMP) to settle";
#endif
    EXPECT_EQ(unsettled, 0);
}

INSTANTIATE_TEST_SUITE_P(Infeasible, ConflictModels,
                         ::testing::Combine(::testing::ValuesIn(kModels),
                                            ::testing::Values(road::plain, road::groups, road::iis_mode, road::after_dual,
                                                              road::elastic)));

// The conflict written as an LP file and read back is infeasible.
class ConflictFiles : public lptest::env_lp_test {};

TEST_F(ConflictFiles, WrittenConflictsReadBackInfeasible) {
    if (!readable(model_path("woodinfe"))) GTEST_SKIP() << "needs ../shared/data/infeasible";
    const std::string file = ::testing::TempDir() + "conflict_back.lp";
    for (const char* model : kModels) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, model_path(model).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMclpwrite(env_, lp_, file.c_str()), 0);
        int st = 0;
        ZLMLPptr back = ZLMcreateprob(env_, &st, "back");
        ASSERT_EQ(ZLMreadcopyprob(env_, back, file.c_str(), nullptr), 0);
        ASSERT_EQ(ZLMlpopt(env_, back), 0);
        int stat = ZLMgetstat(env_, back);
        if (stat == ZLM_STAT_OPTIMAL_INFEAS) stat = conflicttest::settle_unscaled(env_, back, false);
        EXPECT_TRUE(stat == ZLM_STAT_INFEASIBLE || stat == ZLM_STAT_INForUNBD) << stat;
        ZLMfreeprob(env_, &back);
    }
    std::remove(file.c_str());
}

}  // namespace

namespace {

// Every netlib model made infeasible by the row c'x <= z* - d (>= for a
// maximisation), d = 1e-3 max(1, |z*|): the conflict holds the added row
// and passes the same two checks. It is minimal but where its rows have no
// combination that vanishes on the columns it leaves free: boeing1's,
// boeing2's and etamacro's conflicts are feasible in exact arithmetic (the
// bench conflict_exact builds their points, of 2e19, 3e19 and 5e8, and
// checks them in rationals), and only possible ones.
class ConflictBelowOptimum : public lptest::env_lp_test {};

bool feasible_in_exact_arithmetic(const std::string& name) {
    return name == "boeing1" || name == "boeing2" || name == "etamacro";
}

TEST_F(ConflictBelowOptimum, ObjectiveCutIsInTheConflict) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const auto& [name, zstar] : optima) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(name.c_str()).c_str(), nullptr), 0);
        const int m = ZLMgetnumrows(env_, lp_);
        double offset = 0.0;
        ASSERT_EQ(ZLMgetobjoffset(env_, lp_, &offset), 0);
        const double d = 1e-3 * std::max(1.0, std::fabs(zstar));
        const bool maximise = ZLMgetobjsen(env_, lp_) == ZLM_MAX;
        ASSERT_EQ(add_objective_row(env_, lp_, (maximise ? zstar + d : zstar - d) - offset, maximise ? 'G' : 'L'), 0);
        ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
        EXPECT_EQ(ZLMgetstat(env_, lp_), feasible_in_exact_arithmetic(name) ? ZLM_STAT_CONFLICT_ABORT_CONTRADICTION
                                                                          : ZLM_STAT_CONFLICT_MINIMAL);
        const conflicttest::conflict_view v = conflicttest::read_conflict(env_, lp_);
        EXPECT_NE(std::find(v.rows.begin(), v.rows.end(), m), v.rows.end()) << "the added row is not in the conflict";
        const conflicttest::subsystem_builder b(env_, lp_);
        int unsettled = 0;
        // etamacro's conflict has points (of 5e8): the dual simplex, its
        // certificates held to each column's own terms, answers it with one.
        conflicttest::expect_irreducible_infeasible(env_, b, v, &unsettled, 200, feasible_in_exact_arithmetic(name));
        EXPECT_EQ(unsettled, 0);
    }
}

// grow7 under a cut: a proof of 213 rows and bounds whose duals alone
// showed it infeasible was reported minimal, yet eight of its lower bounds
// could go and the rest stayed infeasible (by as much: a least total row
// relaxation of 557.8 either way). The sample of the check above misses
// them; here every member is dropped in turn.
TEST_F(ConflictBelowOptimum, EveryMemberOfAProvenConflictIsNeeded) {
    const auto optima = lptest::known_optima();
    const auto it = optima.find("grow7");
    if (it == optima.end()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("grow7").c_str(), nullptr), 0);
    // 0.1 % below the optimum, rounded to the cent: the proof the model's
    // duals give there holds the eight needless bounds.
    ASSERT_EQ(add_objective_row(env_, lp_, -47835599.62, 'L'), 0);
    ASSERT_EQ(ZLMrefineconflict(env_, lp_, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_CONFLICT_MINIMAL);
    const conflicttest::conflict_view v = conflicttest::read_conflict(env_, lp_);
    const conflicttest::subsystem_builder b(env_, lp_);
    // The drops are judged as the conflict itself is: a rest that the dual
    // simplex calls infeasible with a certificate that proves it is
    // infeasible, whatever point a relative tolerance would let through.
    const std::vector<std::pair<int, int>> bounds = conflicttest::bound_list(v);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    int needless = 0;
    const int members = static_cast<int>(v.rows.size() + bounds.size());
    for (int k = 0; k < members; ++k) {
        std::vector<int> rows = v.rows;
        std::vector<std::pair<int, int>> bd = bounds;
        if (k < static_cast<int>(rows.size())) rows.erase(rows.begin() + k);
        else bd.erase(bd.begin() + (k - static_cast<int>(rows.size())));
        ZLMLPptr sub = b.build(rows, bd);
        ASSERT_EQ(ZLMdualopt(env_, sub), 0);
        if (ZLMgetstat(env_, sub) == ZLM_STAT_INFEASIBLE) {
            const lptest::lp_model_data d(env_, sub);
            std::vector<double> y(d.m);
            double proof = 0.0;
            if (ZLMdualfarkas(env_, sub, y.data(), &proof) == 0 && d.proves_infeasible(y, nullptr)) ++needless;
        }
        ZLMfreeprob(env_, &sub);
    }
    EXPECT_EQ(needless, 0) << "of " << members << " members";
    int unsettled = 0;
    conflicttest::expect_irreducible_infeasible(env_, b, v, &unsettled, SIZE_MAX);
    EXPECT_EQ(unsettled, 0);
}

}  // namespace

namespace {

// etamacro under its objective cut, each row a group and every bound in
// one: while the groups are filtered a sub-solve meets a basis the simplex
// cannot repair, which decides nothing about the sub-problem. The
// refinement goes on (the sub-problem solved again) and ends with a
// conflict holding the cut, not with error 1256.
class ConflictSingularSubsolve : public lptest::env_lp_test {};

TEST_F(ConflictSingularSubsolve, GroupsOfRowsAndBoundsGiveAConflict) {
    const auto optima = lptest::known_optima();
    const auto it = optima.find("etamacro");
    if (it == optima.end()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib("etamacro").c_str(), nullptr), 0);
    const int n = ZLMgetnumcols(env_, lp_), m = ZLMgetnumrows(env_, lp_);
    std::vector<double> lb(n), ub(n);
    ZLMgetlb(env_, lp_, lb.data(), 0, n - 1);
    ZLMgetub(env_, lp_, ub.data(), 0, n - 1);
    double offset = 0.0;
    ASSERT_EQ(ZLMgetobjoffset(env_, lp_, &offset), 0);
    ASSERT_EQ(add_objective_row(env_, lp_, it->second - 1e-3 * std::max(1.0, std::fabs(it->second)) - offset, 'L'), 0);
    std::vector<int> beg, members;
    std::vector<char> kind;
    for (int i = 0; i <= m; ++i) {
        beg.push_back(static_cast<int>(members.size()));
        members.push_back(i);
        kind.push_back(ZLM_CON_LINEAR);
    }
    beg.push_back(static_cast<int>(members.size()));
    for (int j = 0; j < n; ++j) {
        if (lb[j] > -ZLM_INFBOUND) {
            members.push_back(j);
            kind.push_back(ZLM_CON_LOWER_BOUND);
        }
        if (ub[j] < ZLM_INFBOUND) {
            members.push_back(j);
            kind.push_back(ZLM_CON_UPPER_BOUND);
        }
    }
    const int G = static_cast<int>(beg.size());
    std::vector<double> pref(G, 1.0);
    ASSERT_EQ(ZLMrefineconflictext(env_, lp_, G, static_cast<int>(members.size()), pref.data(), beg.data(),
                                   members.data(), kind.data()),
              0);
    const int status = ZLMgetstat(env_, lp_);
    EXPECT_TRUE(status == ZLM_STAT_CONFLICT_MINIMAL || status == ZLM_STAT_CONFLICT_ABORT_CONTRADICTION) << status;
    std::vector<int> gs(G);
    ASSERT_EQ(ZLMgetconflictext(env_, lp_, gs.data(), 0, G - 1), 0);
    EXPECT_NE(gs[m], ZLM_CONFLICT_EXCLUDED) << "the cut is not in the conflict";
}

}  // namespace
