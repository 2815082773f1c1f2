// Rows a callback adds while a heuristic's candidate is checked: the root
// rounding heuristics offer points that go through the lazy-constraint
// callback, and the rows it adds then reach the node relaxation from inside
// the heuristic. Such rows sit past the ones the cut pool's list follows;
// the root purge once read the basis statuses of every row into an array
// sized for the listed ones only, and the heap it overran later failed in
// the relaxation's factor. The search must close at the model's optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mip/mip_answer_check.hpp"
#include "mip/miplib_search.hpp"

namespace zelmo::miptest {
namespace {

// The model's own rows, as the callback hands them back.
struct model_rows {
    int m = 0, n = 0;
    std::vector<int> beg, ind;
    std::vector<double> val, rhs;
    std::string sense;
};

model_rows read_rows(ZLMENVptr env, ZLMLPptr lp) {
    model_rows r;
    r.m = ZLMgetnumrows(env, lp);
    r.n = ZLMgetnumcols(env, lp);
    int nz = 0, surplus = 0;
    r.beg.assign(static_cast<std::size_t>(r.m) + 1, 0);
    ZLMgetrows(env, lp, &nz, r.beg.data(), nullptr, nullptr, 0, &surplus, 0, r.m - 1);
    r.ind.assign(static_cast<std::size_t>(-surplus), 0);
    r.val.assign(static_cast<std::size_t>(-surplus), 0.0);
    EXPECT_EQ(ZLMgetrows(env, lp, &nz, r.beg.data(), r.ind.data(), r.val.data(), -surplus, &surplus, 0, r.m - 1), 0);
    r.beg[static_cast<std::size_t>(r.m)] = nz;
    r.rhs.assign(static_cast<std::size_t>(r.m), 0.0);
    r.sense.assign(static_cast<std::size_t>(r.m), 'E');
    EXPECT_EQ(ZLMgetrhs(env, lp, r.rhs.data(), 0, r.m - 1), 0);
    EXPECT_EQ(ZLMgetsense(env, lp, r.sense.data(), 0, r.m - 1), 0);
    return r;
}

// Which road adds the rows, and how: every row added is one of the
// model's (so valid), once for each point the callback has not seen
// before, so that every place that checks a point (a node's relaxation,
// a heuristic's candidate) sees rows come in, and the search still ends.
struct row_giver {
    const model_rows* rows = nullptr;
    std::set<std::vector<double>> seen;
    int calls = 0, adding = 0, failures = 0, added = 0;
    bool reject_first = false;
    int rejected = 0;
};

int give_row(ZLMCENVptr env, void* cbdata, int w, void* h, int* action) {
    auto* g = static_cast<row_giver*>(h);
    *action = ZLM_CALLBACK_DEFAULT;
    ++g->calls;
    const model_rows& r = *g->rows;
    std::vector<double> x(static_cast<std::size_t>(r.n));
    if (int e = ZLMgetcallbacknodex(env, cbdata, w, x.data(), 0, r.n - 1); e != 0) {
        fprintf(stderr, "DBG nodex rc %d where %d call %d\n", e, w, g->calls);
        ++g->failures;
        return 0;
    }
    if (g->added >= g->adding || !g->seen.insert(x).second) return 0;
    const auto i = static_cast<std::size_t>((g->added * 7) % r.m);
    const int b = r.beg[i], e = r.beg[i + 1];
    if (ZLMcutcallbackadd(env, cbdata, w, e - b, r.rhs[i], r.sense[i], r.ind.data() + b, r.val.data() + b,
                          ZLM_USECUT_FORCE) != 0) {
        fprintf(stderr, "DBG add fail where %d call %d\n", w, g->calls);
        ++g->failures; }
    else
        ++g->added;
    return 0;
}

int reject_first(ZLMCENVptr, void*, int, void* h, double, double*, int* isfeas, int* action) {
    auto* g = static_cast<row_giver*>(h);
    *action = ZLM_CALLBACK_DEFAULT;
    if (g->reject_first && g->rejected == 0) {
        *isfeas = 0;
        ++g->rejected;
    }
    return 0;
}

enum class road { kLazy, kUserCut, kBoth, kLazyAndRejectedIncumbent };

struct road_case {
    const char* name;
    const char* model;
    road how;
};

class LazyHeuristicRows : public ::testing::TestWithParam<road_case> {};

// The run that crashed: a lazy-constraint callback on khb05250 with the
// root heuristics on, and the same on a second model; the user-cut and
// rejecting-incumbent roads add their rows from the same place.
TEST_P(LazyHeuristicRows, SearchKeepsItsFactorAndReachesTheOptimum) {
    const road_case& c = GetParam();
    const std::vector<miplib_model> known = miplib_models({c.model});
    if (known.empty()) GTEST_SKIP() << "needs ../shared/data/miplib3";
    const std::string path = miplib_dir() + c.model + ".mps.gz";
    model_rows rows;
    row_giver g;
    g.rows = &rows;
    g.adding = 200;
    g.reject_first = c.how == road::kLazyAndRejectedIncumbent;
    const search_run r = solve_search(
        [&](ZLMENVptr env, ZLMLPptr lp) {
            ASSERT_EQ(ZLMreadcopyprob(env, lp, path.c_str(), nullptr), 0);
            rows = read_rows(env, lp);
        },
        [&](ZLMENVptr env, ZLMLPptr) {
            // The callback reads and cuts the model as given.
            ASSERT_EQ(ZLMsetintparam(env, ZLM_PARAM_MIPCBREDLP, 0), 0);
            ASSERT_EQ(ZLMsetdblparam(env, ZLM_PARAM_TILIM, 120.0), 0);
            if (c.how == road::kUserCut || c.how == road::kBoth) {
                ASSERT_EQ(ZLMsetusercutcallbackfunc(env, give_row, &g), 0);
            }
            if (c.how != road::kUserCut) {
                ASSERT_EQ(ZLMsetlazyconstraintcallbackfunc(env, give_row, &g), 0);
            }
            if (c.how == road::kLazyAndRejectedIncumbent) {
                ASSERT_EQ(ZLMsetincumbentcallbackfunc(env, reject_first, &g), 0);
            }
        });
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.stat == ZLMMIP_OPTIMAL || r.stat == ZLMMIP_OPTIMAL_TOL) << r.stat;
    ASSERT_TRUE(r.has_incumbent);
    EXPECT_EQ(g.failures, 0);
    EXPECT_GT(g.added, 0);
    const mip_answer a = mip_check_answer_file(path, r.x, known[0].optimum, known[0].digits);
    EXPECT_TRUE(a.ok) << a.fault;
}

INSTANTIATE_TEST_SUITE_P(Roads, LazyHeuristicRows,
                         ::testing::Values(road_case{"khb05250_lazy", "khb05250", road::kLazy},
                                           road_case{"p0201_lazy", "p0201", road::kLazy},
                                           road_case{"khb05250_user_cut", "khb05250", road::kUserCut},
                                           road_case{"khb05250_both", "khb05250", road::kBoth},
                                           road_case{"vpm2_both", "vpm2", road::kBoth},
                                           road_case{"khb05250_lazy_rejected", "khb05250",
                                                     road::kLazyAndRejectedIncumbent}),
                         [](const ::testing::TestParamInfo<road_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zelmo::miptest
