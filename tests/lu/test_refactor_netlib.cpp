// Crash-style refactorizations of netlib models (the 1.5 m shortest
// structural columns as candidates) in all four copies, and the dependent
// equality rows of the models in both forms of the search.
#include <string>

#include "lu/refactor_offer.hpp"
#include "test_refactor_fixture.hpp"

namespace zelmo::test {
namespace {

bool read_model(const char* name, RefacModel* out) {
    return with_netlib_model(name, [out](const lp_data* d) {
        RefacModel& b = *out;
        b.m = d->nrows;
        b.cols = model_columns(d);
        b.sense.assign(d->sense, d->sense + b.m);
        b.rhs.assign(d->rhs, d->rhs + b.m);
        b.rng.assign(b.m, 0.0);
        if (d->rngval != nullptr)
            for (int i = 0; i < b.m; ++i) b.rng[i] = d->rngval[i];
    });
}

std::vector<int> crash_candidates(const RefacModel& b) {
    std::vector<int> cand(b.cols.size());
    for (std::size_t j = 0; j < cand.size(); ++j) cand[j] = static_cast<int>(j);
    std::stable_sort(cand.begin(), cand.end(),
                     [&](int x, int y) { return b.cols[x].size() < b.cols[y].size(); });
    cand.resize(std::min(cand.size(), static_cast<std::size_t>(1.5 * b.m)));
    return cand;
}

const char* const kModels[] = {"afiro", "sc50a", "adlittle", "blend", "bore3d", "brandy", "israel", "agg"};

TEST(RefactorNetlib, CrashCandidatesGiveNonsingularHeadsInEveryCopy) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    int seen = 0;
    for (const char* name : kModels) {
        RefacModel b;
        if (!read_model(name, &b)) continue;
        ++seen;
        const auto cand = crash_candidates(b);
        for (int copy = 0; copy < 4; ++copy) {
            SCOPED_TRACE(std::string(name) + " copy " + std::to_string(copy));
            RefacProblem pb(env, b);
            const int rc = copy == 0   ? lu_create(env, pb.lp())
                           : copy == 1 ? lu_create_d32(env, pb.lp())
                           : copy == 2 ? lu_create_x64(env, pb.lp())
                                       : lu_create_x32(env, pb.lp());
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(pb.refactor(cand), 0);
            const auto head = pb.head();
            ASSERT_EQ(std::set<int>(head.begin(), head.end()).size(), static_cast<std::size_t>(b.m));
            switch (copy) {
                case 0: expect_head_solves<double, std::int64_t>(pb, 1); break;
                case 1: expect_head_solves<double, std::int32_t>(pb, 1); break;
                case 2: expect_head_solves<long double, std::int64_t>(pb, 1); break;
                default: expect_head_solves<long double, std::int32_t>(pb, 1); break;
            }
        }
    }
    env_close(&env);
    if (seen == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
}

int structurals(const std::vector<int>& head, int n) {
    return static_cast<int>(std::count_if(head.begin(), head.end(), [n](int j) { return j < n; }));
}

// A fifth of the crash candidates, the rest in the reserve pool: the pool
// columns are brought into the elimination of the first fifth, which is
// completed in place and becomes the factor. A choice too large to enter
// in place restarts the kernel on the enlarged list instead, at most five
// times, so there is exactly one elimination per kernel call: none per
// batch and no second factorization of the basis. The head reaches the
// structural rank that one elimination of all the columns reaches.
TEST(RefactorNetlib, PoolColumnsJoinTheEliminationInPlaceOrByRestart) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    int seen = 0;
    for (const char* name : kModels) {
        RefacModel b;
        if (!read_model(name, &b)) continue;
        ++seen;
        const auto cand = crash_candidates(b);
        const int n = static_cast<int>(b.cols.size());
        for (int copy = 0; copy < 4; ++copy) {
            SCOPED_TRACE(std::string(name) + " copy " + std::to_string(copy));
            auto create = [&](RefacProblem& pb) {
                return copy == 0   ? lu_create(env, pb.lp())
                       : copy == 1 ? lu_create_d32(env, pb.lp())
                       : copy == 2 ? lu_create_x64(env, pb.lp())
                                   : lu_create_x32(env, pb.lp());
            };
            RefacProblem all(env, b);
            ASSERT_EQ(create(all), 0);
            ASSERT_EQ(all.refactor(cand), 0);
            const int rank = structurals(all.head(), n);

            RefacProblem pb(env, b);
            ASSERT_EQ(create(pb), 0);
            const int first = b.m / 5;
            std::vector<int> list(cand.begin(), cand.begin() + first);
            std::vector<int> pool(cand.begin() + first, cand.end());
            list.resize(static_cast<std::size_t>(b.m) + 1, -9);
            std::int32_t nl = first, nn = 0, piv = 0;
            std::vector<double> rprio(b.m, 1.0), cprio(pb.d()->ncols_slk + b.m + 1, 1.0);
            double u = 0.01;
            const std::int64_t runs0 = lu_fresh_runs.load(), restarts0 = lu_refactor_restarts.load();
            ASSERT_EQ(lu_refactor(env, pb.lp(), &nl, list.data(), &nn, nullptr, 1.5, 1e-11, 0.0,
                                  static_cast<std::int32_t>(pool.size()), pool.data(), nullptr, &piv, rprio.data(),
                                  cprio.data(), &u, 0, nullptr, 0),
                      0);
            const std::int64_t restarts = lu_refactor_restarts.load() - restarts0;
            EXPECT_LE(restarts, 5);
            EXPECT_EQ(lu_fresh_runs.load() - runs0, 1 + restarts);
            const auto head = pb.head();
            ASSERT_EQ(std::set<int>(head.begin(), head.end()).size(), static_cast<std::size_t>(b.m));
            EXPECT_EQ(structurals(head, n), rank);
            switch (copy) {
                case 0: expect_head_solves<double, std::int64_t>(pb, 3); break;
                case 1: expect_head_solves<double, std::int32_t>(pb, 3); break;
                case 2: expect_head_solves<long double, std::int64_t>(pb, 3); break;
                default: expect_head_solves<long double, std::int32_t>(pb, 3); break;
            }
        }
    }
    env_close(&env);
    if (seen == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
}

// The later sources of the same route: a fifth of the crash candidates,
// the rest as the nucleus list (every row below the priority threshold, so
// no row takes its logical column before the nucleus is asked), or no
// nucleus but the kernel mode's search of short structural columns. Either
// way the columns enter the elimination (in place, or by a restart of the
// kernel on the enlarged list), which becomes the factor; the
// head is a basis that solves, and it holds more structural columns than
// the fifth alone gives.
TEST(RefactorNetlib, NucleusAndShortColumnsJoinTheElimination) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    int seen = 0, short_gains = 0;
    for (const char* name : kModels) {
        RefacModel b;
        if (!read_model(name, &b)) continue;
        ++seen;
        const auto cand = crash_candidates(b);
        const int n = static_cast<int>(b.cols.size());
        const int first = b.m / 5;
        int alone = -1;
        for (int source = 0; source < 3; ++source) {  // none, nucleus, short columns
            SCOPED_TRACE(std::string(name) + " source " + std::to_string(source));
            RefacProblem pb(env, b);
            ASSERT_EQ(lu_create(env, pb.lp()), 0);
            std::vector<int> list(cand.begin(), cand.begin() + first);
            list.resize(static_cast<std::size_t>(b.m) + 1, -9);
            std::vector<int> nuc;
            if (source == 1) nuc.assign(cand.begin() + first, cand.end());
            nuc.push_back(-9);
            std::int32_t nl = first, nn = source == 1 ? static_cast<std::int32_t>(nuc.size()) - 1 : 0, piv = 0;
            const std::int32_t nn0 = nn;
            // Short columns qualify where their priority per entry exceeds
            // the rows' priority.
            std::vector<double> rprio(b.m, 1.0), cprio(pb.d()->ncols_slk + b.m + 1, source == 2 ? 10.0 : 1.0);
            double u = 0.01;
            const std::int64_t runs0 = lu_fresh_runs.load(), restarts0 = lu_refactor_restarts.load();
            ASSERT_EQ(lu_refactor(env, pb.lp(), &nl, list.data(), &nn, nuc.data(), 1.5, 1e-11, 0.0, 0, nullptr,
                                  nullptr, &piv, rprio.data(), cprio.data(), &u, 0, nullptr, source == 2 ? 1 : 0),
                      0);
            const std::int64_t restarts = lu_refactor_restarts.load() - restarts0;
            EXPECT_LE(restarts, 5);
            EXPECT_EQ(lu_fresh_runs.load() - runs0, 1 + restarts);
            const auto head = pb.head();
            ASSERT_EQ(std::set<int>(head.begin(), head.end()).size(), static_cast<std::size_t>(b.m));
            expect_head_solves<double, std::int64_t>(pb, 3);
            const int structural = structurals(head, n);
            if (source == 0) {
                alone = structural;
                continue;
            }
            EXPECT_GE(structural, alone);
            if (source == 1) {
                EXPECT_LT(nn, nn0) << "taken columns leave the nucleus";
                EXPECT_GT(structural, alone);
            } else if (structural > alone) {
                ++short_gains;
            }
        }
    }
    env_close(&env);
    if (seen > 0) { EXPECT_GT(short_gains, 0) << "no model gained a short structural column"; }
    if (seen == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
}

// Offered columns enter in batches, one row-file rewrite per batch; the
// batches must give what entering the columns one at a time gives: the
// same head and the same factor, bit for bit, whether the columns come
// from the reserve pool or from the nucleus list.
TEST(RefactorNetlib, BatchedInsertionGivesTheColumnByColumnFactor) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    int seen = 0;
    const std::int64_t cols0 = lu_refac_batched_columns.load(), relays0 = lu_refac_row_relays.load();
    for (const char* name : kModels) {
        RefacModel b;
        if (!read_model(name, &b)) continue;
        ++seen;
        const auto cand = crash_candidates(b);
        const int first = b.m / 5;
        for (int source = 0; source < 2; ++source) {  // pool, nucleus
            SCOPED_TRACE(std::string(name) + " source " + std::to_string(source));
            std::vector<int> heads[2];
            std::vector<double> xs[2];
            for (int one = 0; one < 2; ++one) {
                lu_refac_insert_one_by_one(one == 1);
                RefacProblem pb(env, b);
                ASSERT_EQ(lu_create(env, pb.lp()), 0);
                std::vector<int> list(cand.begin(), cand.begin() + first);
                list.resize(static_cast<std::size_t>(b.m) + 1, -9);
                std::vector<int> rest(cand.begin() + first, cand.end());
                rest.push_back(-9);
                const auto nrest = static_cast<std::int32_t>(rest.size()) - 1;
                std::int32_t nl = first, nn = source == 1 ? nrest : 0, piv = 0;
                std::vector<double> rprio(b.m, 1.0), cprio(pb.d()->ncols_slk + b.m + 1, 1.0);
                double u = 0.01;
                const int rc = lu_refactor(env, pb.lp(), &nl, list.data(), &nn, source == 1 ? rest.data() : nullptr,
                                           1.5, 1e-11, 0.0, source == 0 ? nrest : 0,
                                           source == 0 ? rest.data() : nullptr, nullptr, &piv, rprio.data(),
                                           cprio.data(), &u, 0, nullptr, 0);
                lu_refac_insert_one_by_one(false);
                ASSERT_EQ(rc, 0);
                heads[one] = pb.head();
                auto& f = static_cast<LuFactor<double, std::int64_t>&>(*pb.lp()->factor);
                std::vector<double> rhs(b.m);
                for (int r = 0; r < b.m; ++r) rhs[r] = 1.0 + 0.25 * (r % 7);
                xs[one].assign(b.m, 0.0);
                lu_ftran(f, xs[one].data(), rhs.data(), clk_dummy_counter());
            }
            EXPECT_EQ(heads[0], heads[1]);
            EXPECT_EQ(xs[0], xs[1]);
        }
    }
    env_close(&env);
    if (seen == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
    const std::int64_t cols = lu_refac_batched_columns.load() - cols0, relays = lu_refac_row_relays.load() - relays0;
    EXPECT_GT(relays, 0) << cols;
    EXPECT_GT(cols, 2 * relays) << "batches should carry several columns per row-file rewrite";
}

// Rank of the structural columns restricted to the equality rows.
int equality_rank(const RefacModel& b) {
    std::vector<int> eq(b.m, -1);
    int neq = 0;
    for (int i = 0; i < b.m; ++i)
        if (b.sense[i] == 'E') eq[i] = neq++;
    std::vector<std::vector<long double>> a;
    for (const auto& c : b.cols) {
        std::vector<long double> v(neq, 0);
        for (auto& [r, x] : c)
            if (eq[r] >= 0) v[eq[r]] += x;
        a.push_back(v);
    }
    std::vector<char> used(neq, 0);
    int rank = 0;
    for (auto& col : a) {
        int best = -1;
        long double big = 1e-9L;
        for (int r = 0; r < neq; ++r)
            if (!used[r] && std::fabs(col[r]) > big) big = std::fabs(col[best = r]);
        if (best < 0) continue;
        used[best] = 1;
        ++rank;
        for (auto& other : a)
            if (&other != &col && other[best] != 0) {
                const long double t = other[best] / col[best];
                for (int r = 0; r < neq; ++r) other[r] -= t * col[r];
            }
    }
    return neq - rank;
}

TEST(RefactorNetlib, DependentEqualityRowsMatchTheRankInBothForms) {
    int status = -1;
    zlmenv* env = env_open(&status);
    ASSERT_EQ(status, 0);
    int seen = 0;
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "bore3d", "brandy"}) {
        RefacModel b;
        if (!read_model(name, &b)) continue;
        ++seen;
        SCOPED_TRACE(name);
        const int expect = equality_rank(b);
        for (bool weighted : {false, true}) {
            RefacProblem pb(env, b);
            std::vector<int> flags(b.m, -1);
            std::vector<double> resid(b.m, 0.0);
            std::int32_t ndep = -1;
            const int rc = weighted ? lu_find_dependent_rows_weighted(env, pb.lp(), &ndep, flags.data(), resid.data(), 1e-8)
                                    : lu_find_dependent_rows(env, pb.lp(), &ndep, flags.data(), resid.data(), 1e-8);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(ndep, expect) << (weighted ? "weighted" : "plain");
            for (int i = 0; i < b.m; ++i)
                if (flags[i] != 0) { EXPECT_EQ(b.sense[i], 'E'); }
        }
    }
    env_close(&env);
    if (seen == 0) GTEST_SKIP() << "needs ../shared/data/netlib";
}

}  // namespace
}  // namespace zelmo::test
