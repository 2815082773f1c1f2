// The supernodal factor of the augmented systems of real models: the
// inertia of the sequential factor, solves to a small backward error
// against K as the test builds it, and dinv, pivot kinds, delays and static
// counts bitwise equal for every thread count; ticks repeat at each count.
// Then the accuracy ladder on a factor whose check cannot pass.
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

struct sn_run {
    std::vector<double> dinv, dinv_off;
    std::vector<int> kinds;
    int delayed = 0, statics = 0, retry = 0;
    double pivot_tol = 0;
    ldl_inertia inertia{0, 0, 0};
    std::uint64_t ticks = 0;
    double berr = 0;
    std::int32_t nsuper = 0;
    double nnz = 0;
};

// Inertia from the packed pivots: a 2x2 block counts its eigenvalue signs.
ldl_inertia packed_inertia(const ldl_supernodal* sn) {
    ldl_inertia in{0, 0, 0};
    std::int64_t pair = 0;
    for (int q = 0; q < sn->n; ++q) {
        const int kind = sn->pivot_kind[q];
        if (kind == kLdlKindZero) ++in.zero;
        else if (kind == kLdlKind1x1) (sn->dinv[q] > 0 ? in.positive : in.negative)++;
        else if (kind == kLdlKindPairFirst) {
            const double a = sn->dinv[q], c = sn->dinv[q + 1], b = sn->dinv_offdiag[pair++];
            const double det = a * c - b * b;
            if (det < 0) {
                ++in.positive;
                ++in.negative;
            } else if (a + c > 0) {
                in.positive += 2;
            } else {
                in.negative += 2;
            }
        }
    }
    return in;
}

class LdlSnFactor : public ldl_test {
protected:
    bool load(const std::string& path) { return load_quasidefinite(path); }

    // Orders, analyses and factors in mode 1 with the given thread count;
    // the symbolic step relaxes the supernodes as the iteration's does,
    // unless relaxed is clear (mode 1 set only after it).
    sn_run run(int threads, bool relaxed = true) {
        sn_run out;
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        const lp_data* d = p()->data;
        const int n = d->ncols + d->nrows;
        qpbar_free_factor(e(), &f_);
        const std::uint64_t t0 = clk_count(clk_current(e()));
        EXPECT_EQ(qpbar_factor_create(e(), &f_, n), 0);
        EXPECT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
        if (relaxed) f_->mode = 1;
        EXPECT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
        f_->mode = 1;
        out.nsuper = f_->nsuper;
        out.nnz = f_->factor_nonzeros;
        EXPECT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
        if (f_->supernodal == nullptr) return out;
        EXPECT_EQ(f_->supernodal->threads, threads);
        // Small models on the team too (they would run on one thread).
        f_->supernodal->team_min_work = 0;
        EXPECT_EQ(qpbar_ldl_group_tasks(e(), f_->supernodal), 0);
        on_team(threads, [&] {
            const std::uint64_t in0 = clk_count(clk_current(e()));
            EXPECT_EQ(qpbar_sn_factor(e(), newton_, f_), 0);
            out.ticks = clk_count(clk_current(e())) - in0;
        });
        const ldl_supernodal* sn = f_->supernodal;
        out.ticks += clk_count(clk_current(e())) - t0;
        out.dinv.assign(sn->dinv, sn->dinv + n);
        out.kinds.assign(sn->pivot_kind, sn->pivot_kind + n);
        std::int64_t pairs = 0;
        for (int q = 0; q < n; ++q) pairs += sn->pivot_kind[q] == kLdlKindPairFirst;
        out.dinv_off.assign(sn->dinv_offdiag, sn->dinv_offdiag + pairs);
        out.delayed = sn->delayed;
        out.statics = sn->static_pivots;
        out.retry = sn->retry;
        out.pivot_tol = sn->pivot_tol;
        out.inertia = packed_inertia(sn);
        const std::vector<double> b = random_vector(n, 3);
        std::vector<double> x = b;
        EXPECT_EQ(qpbar_ldl_solve_refined(e(), f_, x.data()), 0);
        out.berr = backward_error(augmented_matrix(true), x, b);
        return out;
    }

    void check_model(const std::string& path, const std::string& name, bool all_threads) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(load(path));
        const lp_data* d = p()->data;
        const sn_run one = run(1);
        EXPECT_EQ(one.inertia.positive, d->ncols);
        EXPECT_EQ(one.inertia.negative, d->nrows);
        EXPECT_EQ(one.inertia.zero, 0);
        // The check is absolute (||K x - b||_1 <= 1e-6 for b = 1/n), so a
        // badly scaled K may walk the whole ladder; it then ends at 0.1.
        if (one.retry != 0) {
            EXPECT_EQ(one.pivot_tol, 0.1);
        } else {
            EXPECT_LE(one.pivot_tol, 0.1);
        }
        EXPECT_LT(one.berr, 1e-13);
        if (!all_threads) return;
        for (int threads : {2, 4, 8}) {
            const sn_run t = run(threads);
            EXPECT_EQ(t.dinv, one.dinv) << threads;
            EXPECT_EQ(t.dinv_off, one.dinv_off) << threads;
            EXPECT_EQ(t.kinds, one.kinds) << threads;
            EXPECT_EQ(t.delayed, one.delayed) << threads;
            EXPECT_EQ(t.statics, one.statics) << threads;
            const sn_run again = run(threads);
            EXPECT_EQ(again.ticks, t.ticks) << threads;
        }
    }
};

TEST_F(LdlSnFactor, NetlibAugmentedSystems) {
    const std::vector<std::string> names = lptest::model_names("netlib", 0);
    if (names.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const std::string& name : names) check_model(lptest::netlib(name.c_str()), name, name.size() % 3 == 0);
}

// israel's K is scaled so that ||K x - b||_1 for b = 1/n stays above 1e-6
// however it is pivoted: from a static-pivot control of 0 the ladder raises
// it to 1 (off) first, then the pivot tolerance to 0.1, and ends with
// retry set, status 0 and a factor that still solves accurately.
TEST_F(LdlSnFactor, FailingCheckWalksBothLadders) {
    const std::string path = lptest::netlib("israel");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load(path));
    const lp_data* d = p()->data;
    const int n = d->ncols + d->nrows;
    ASSERT_EQ(qpbar_factor_create(e(), &f_, n), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    f_->mode = 1;
    ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
    ldl_supernodal* sn = f_->supernodal;
    EXPECT_EQ(sn->pivot_tol, 0.001);
    EXPECT_EQ(sn->static_pivot, 1.0);
    qpbar_ldl_set_static_pivot(sn, 0.0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    EXPECT_EQ(sn->retry, 1);
    EXPECT_EQ(sn->static_pivot, 1.0);
    EXPECT_EQ(sn->pivot_tol, 0.1);
    const std::vector<double> b = random_vector(n, 8);
    std::vector<double> x = b;
    ASSERT_EQ(qpbar_ldl_solve_refined(e(), f_, x.data()), 0);
    EXPECT_LT(backward_error(augmented_matrix(true), x, b), 1e-13);
    // The controls stay raised for the next call.
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    EXPECT_EQ(sn->pivot_tol, 0.1);
    EXPECT_EQ(sn->retry, 1);
}

// The refined solve, the plain solve and the refactorization's check run
// in every barrier iteration: once the part exists they take their vectors
// from it, so a refactorization and the solves after it allocate nothing
// (the allocator counts every request and refuses none).
TEST_F(LdlSnFactor, IterationCallsAllocateNothing) {
    const std::string path = lptest::netlib("afiro");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    ASSERT_TRUE(load(path));
    const lp_data* d = p()->data;
    const int n = d->ncols + d->nrows;
    ASSERT_EQ(qpbar_factor_create(e(), &f_, n), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    f_->mode = 1;
    ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    const std::vector<double> b = random_vector(n, 5);
    std::vector<double> x = b, y = b;
    mem_allocator* saved = e()->allocator;
    test::one_failure count(saved, -1);
    e()->allocator = &count.ops;
    const int solved = qpbar_ldl_solve_refined(e(), f_, x.data());
    const long after_solve = count.seen;
    const int plain = qpbar_ldl_solve(e(), f_, y.data());
    const long after_plain = count.seen;
    e()->allocator = saved;
    ASSERT_EQ(solved, 0);
    ASSERT_EQ(plain, 0);
    EXPECT_EQ(after_solve, 0);
    EXPECT_EQ(after_plain, 0);
    EXPECT_LT(backward_error(augmented_matrix(true), x, b), 1e-13);
    // The factor's passes still take their fronts, as many each time once
    // the buffers have grown; the check adds no vector of n to them.
    std::vector<long> counts;
    for (int k = 0; k < 3; ++k) {
        e()->allocator = &count.ops;
        count.seen = 0;
        const int rc = qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented);
        e()->allocator = saved;
        ASSERT_EQ(rc, 0);
        counts.push_back(count.seen);
    }
    EXPECT_EQ(counts[2], counts[1]);
    EXPECT_LE(counts[1], counts[0]);
}

TEST_F(LdlSnFactor, MarosMeszarosAugmentedSystems) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/";
    const std::vector<std::string> names = lptest::model_names("maros-meszaros", 3000);
    if (names.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    for (const std::string& name : names) check_model(dir + name + ".mps.gz", name, name.size() % 3 == 0);
}

// Relaxed supernodes: a supernode joins the next one, its parent, while
// the explicit zeros stay under 5 % of the merged entries. On models whose
// chains merge, the factor has fewer supernodes, at most 1/0.95 of the
// entries, the same inertia, and solves as accurately as the fundamental
// one; a merged row list that lost a row of the parent would show in the
// backward error.
TEST_F(LdlSnFactor, RelaxedSupernodesKeepTheFactor) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/";
    int merged = 0, tried = 0;
    for (const char* name : {"CVXQP1_M", "PRIMAL1", "QSHARE2B", "AUG2DC", "DUALC1"}) {
        if (!std::ifstream(dir + name + ".mps.gz").good()) continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(load(dir + name + ".mps.gz"));
        ++tried;
        const sn_run fundamental = run(1, false);
        const sn_run relaxed = run(1, true);
        EXPECT_LE(relaxed.nsuper, fundamental.nsuper);
        EXPECT_GE(relaxed.nnz, fundamental.nnz);
        EXPECT_LE(relaxed.nnz * 0.95, fundamental.nnz);
        merged += relaxed.nsuper < fundamental.nsuper ? 1 : 0;
        EXPECT_EQ(relaxed.inertia.positive, fundamental.inertia.positive);
        EXPECT_EQ(relaxed.inertia.negative, fundamental.inertia.negative);
        EXPECT_EQ(relaxed.inertia.zero, 0);
        EXPECT_LT(relaxed.berr, 1e-13);
        const sn_run team = run(4, true);
        EXPECT_EQ(team.dinv, relaxed.dinv);
        EXPECT_EQ(team.kinds, relaxed.kinds);
    }
    if (tried == 0) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    EXPECT_GT(merged, 0);
}

}  // namespace
}  // namespace zelmo::ldltest

namespace zelmo::ldltest {
namespace {

// Columns with a zero Newton entry cannot be pivoted before their rows:
// they go to the parent, stay there in the next pass, and the factor has
// the inertia and accuracy of the sequential one. Two column patterns
// make one or two delaying children; on a team the children run on
// different threads and the parent's front, pivot order and pivots are
// bitwise those of one thread.
class LdlSnDelays : public ldl_test, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    // Two columns and three rows with a zero Newton entry on the columns:
    // one pattern each makes two supernodes, and with two_children both
    // feed a third.
    void load_delay_model(bool two_children) {
        std::vector<int> beg{0, 0}, cnt{0, 0}, ind;
        std::vector<double> val;
        const std::vector<std::vector<std::pair<int, double>>> cols =
            two_children ? std::vector<std::vector<std::pair<int, double>>>{{{0, 1.0}, {1, 2.0}}, {{1, 1.0}, {2, 3.0}}}
                         : std::vector<std::vector<std::pair<int, double>>>{{{0, 1.0}, {1, 2.0}, {2, 1.5}},
                                                                            {{0, 2.0}, {1, -1.0}, {2, 0.5}}};
        for (int j = 0; j < 2; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (auto [r, v] : cols[j]) {
                ind.push_back(r);
                val.push_back(v);
            }
            cnt[j] = static_cast<int>(ind.size()) - beg[j];
        }
        std::vector<double> obj(2, 1.0), lb(2, -10), ub(2, 10), rhs(3, 0.0);
        std::vector<char> sense(3, 'E');
        ASSERT_EQ(ZLMcopylp(env_, lp_, 2, 3, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                            ind.data(), val.data(), lb.data(), ub.data(), nullptr),
                  0);
        make_newton([](int) { return 0.0; }, [](int i) { return -1.0 - i; });
    }
    // A fresh supernodal part of the loaded model for t threads.
    void analyse_delay_model(int t) {
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, t);
        qpbar_free_factor(e(), &f_);
        ASSERT_EQ(qpbar_factor_create(e(), &f_, 5), 0);
        ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
        ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
        f_->mode = 1;
        ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
        // Each supernode a task of the team, however small the model.
        f_->supernodal->team_min_work = 0;
        ASSERT_EQ(qpbar_ldl_group_tasks(e(), f_->supernodal), 0);
        if (t > 1) {
            ASSERT_EQ(f_->supernodal->task_count, f_->supernodal->nsuper);
        }
    }
    // Every position in exactly one supernode's columns, and no delay left
    // waiting in a chain.
    void expect_whole_structure() {
        const ldl_supernodal* sn = f_->supernodal;
        std::vector<int> owners(static_cast<std::size_t>(sn->n), 0);
        for (int s = 0; s < sn->nsuper; ++s) {
            const ldl_snode* node = sn->snodes[s];
            for (int c = 0; c < node->ncols; ++c) ++owners[static_cast<std::size_t>(node->cols[c])];
            for (int th = 0; th < node->threads; ++th) {
                EXPECT_EQ(node->pending[th], nullptr);
            }
        }
        EXPECT_EQ(owners, std::vector<int>(static_cast<std::size_t>(sn->n), 1));
    }
};

TEST_P(LdlSnDelays, ZeroColumnsAreDelayedForGood) {
    const bool two_children = std::get<0>(GetParam()) == 2;
    const int threads = std::get<1>(GetParam());
    load_delay_model(two_children);
    // The sequential factor for reference.
    ASSERT_EQ(qpbar_factor_create(e(), &f_, 5), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    const ldl_inertia want = qpbar_ldl_inertia(f_);
    EXPECT_EQ(want.positive, 2);
    EXPECT_EQ(want.negative, 3);
    const sym_matrix k = augmented_matrix(true);
    // The supernodal factor, two passes, on `t` threads; the packed
    // pivots and order of each pass.
    auto passes = [&](int t) {
        std::vector<std::vector<double>> out;
        analyse_delay_model(t);
        if (t == 1) {
            // Room for every front in one chunk.
            qpbar_workbuf_free_chain(e(), &f_->supernodal->work_buffers[0]);
            EXPECT_EQ(qpbar_workbuf_create(e(), &f_->supernodal->work_buffers[0], 1000), 0);
        }
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            on_team(t, [&] { EXPECT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0); });
            const ldl_supernodal* sn = f_->supernodal;
            if (pass == 0) {
                EXPECT_GT(sn->delayed, 0);
                // One child before its parent on one thread: the parent's
                // grown front takes the place of its old one, so the buffer
                // holds just the child's front and the parent's new one.
                const ldl_block_store* bs = sn->source->blocks;
                if (t == 1 && !two_children && sn->nsuper == 2 && bs != nullptr) {
                    auto even = [](std::int64_t m) { return m + (m & 1); };
                    const ldl_snode* top = sn->snodes[1];
                    EXPECT_EQ(sn->work_buffers[0]->used,
                              even(static_cast<std::int64_t>(bs->nrows[0]) * bs->ncols[0]) +
                                  even(static_cast<std::int64_t>(top->nrows) * top->ncols));
                }
            } else {
                EXPECT_EQ(sn->delayed, 0);
            }
            EXPECT_EQ(sn->static_pivots, 0);
            EXPECT_EQ(sn->retry, 0);
            const ldl_inertia got = qpbar_ldl_inertia(f_);
            EXPECT_EQ(got.positive, want.positive);
            EXPECT_EQ(got.negative, want.negative);
            EXPECT_EQ(got.zero, want.zero);
            expect_whole_structure();
            std::vector<double> x = random_vector(5, 9);
            const std::vector<double> b = x;
            EXPECT_EQ(qpbar_ldl_solve(e(), f_, x.data()), 0);
            EXPECT_LT(backward_error(k, x, b), 1e-14);
            std::vector<double> packed(sn->dinv, sn->dinv + 5);
            for (int q = 0; q < 5; ++q) packed.push_back(sn->pivot_kind[q]);
            for (int q = 0; q < 5; ++q) packed.push_back(sn->pivot_order[q]);
            out.push_back(packed);
        }
        return out;
    };
    const auto one = passes(1);
    if (threads > 1) {
        EXPECT_EQ(passes(threads), one);
    }
}


// A pass that stops after a child delayed and before its parent took the
// columns in (a terminate at each supernode in turn, or an allocation
// failing at each request) leaves no delay pointing into its fronts: the
// columns go back to the child, and the next pass on the same part gives
// the factor of a part that never failed. The sanitizer build reads no
// freed memory here.
TEST_P(LdlSnDelays, FailedPassLeavesAPartTheNextPassFactors) {
    const bool two_children = std::get<0>(GetParam()) == 2;
    const int threads = std::get<1>(GetParam());
    load_delay_model(two_children);
    const sym_matrix k = augmented_matrix(true);
    // The factor on the team, with `allowed` allocations of it passing
    // (-1: all).
    auto factor = [&](long allowed = -1) {
        int st = -1;
        on_team(threads, [&] {
            mem_allocator* saved = e()->allocator;
            counted_failures fail(saved, allowed);
            if (allowed >= 0) e()->allocator = &fail.ops;
            st = qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented);
            e()->allocator = saved;
        });
        return st;
    };
    analyse_delay_model(threads);
    ASSERT_EQ(factor(), 0);
    const ldl_inertia inertia = qpbar_ldl_inertia(f_);
    auto expect_sound_second_pass = [&] {
        expect_whole_structure();
        ASSERT_EQ(factor(), 0);
        expect_whole_structure();
        const ldl_inertia got = qpbar_ldl_inertia(f_);
        EXPECT_EQ(got.positive, inertia.positive);
        EXPECT_EQ(got.negative, inertia.negative);
        std::vector<double> x = random_vector(5, 3);
        const std::vector<double> b = x;
        EXPECT_EQ(qpbar_ldl_solve(e(), f_, x.data()), 0);
        EXPECT_LT(backward_error(k, x, b), 1e-14);
    };
    int stopped = 0;
    for (int stop_at = 1; stop_at <= 6; ++stop_at) {
        SCOPED_TRACE(stop_at);
        analyse_delay_model(threads);
        int calls = 0;
        struct stop_rule {
            int* calls;
            int at;
        } rule{&calls, stop_at};
        ZLMEsetterminatefunc(
            env_,
            [](ZLMCENVptr, void* h) {
                auto* r = static_cast<stop_rule*>(h);
                return ++*r->calls >= r->at ? 1 : 0;
            },
            &rule);
        const int st = factor();
        ZLMEsetterminatefunc(env_, nullptr, nullptr);
        if (st != 0) {
            EXPECT_EQ(st, ZLM_STAT_ABORT_USER);
            ++stopped;
        }
        expect_sound_second_pass();
    }
    EXPECT_GT(stopped, 0);
    int failed = 0;
    for (long allowed = 0; allowed < 400; ++allowed) {
        SCOPED_TRACE(allowed);
        analyse_delay_model(threads);
        const int st = factor(allowed);
        if (st == 0) break;
        EXPECT_EQ(st, ZLMERR_NO_MEMORY);
        ++failed;
        expect_sound_second_pass();
    }
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Children, LdlSnDelays, ::testing::Combine(::testing::Values(1, 2), ::testing::Values(1, 2, 4)));

}  // namespace
}  // namespace zelmo::ldltest

namespace zelmo::ldltest {
namespace {

// The residual's sums are extended: 1e16 + 1 - 1e16 is 1, not 0.
TEST_F(ldl_test, ResidualProductSumsInExtendedPrecision) {
    std::vector<double> obj{1}, lb{0}, ub{1}, rhs(3, 0.0), val{1e16, 1, -1e16};
    std::vector<char> sense(3, 'E');
    std::vector<int> beg{0}, cnt{3}, ind{0, 1, 2};
    ASSERT_EQ(ZLMcopylp(env_, lp_, 1, 3, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    std::vector<std::int32_t> perm{0, 1, 2, 3};
    std::vector<double> diag(4, 0.0);
    ldl_source src{};
    src.problem = p();
    src.perm = perm.data();
    src.diag = diag.data();
    const std::vector<double> x{0, 1, 1, 1};
    std::vector<long double> kx(4);
    ASSERT_EQ(qpbar_sn_residual_product(e(), &src, 4, x.data(), kx.data(), 0), 0);
    EXPECT_EQ(static_cast<double>(kx[0]), 1.0);
}

// b = 0 gives x = 0 without a solve; an exact factor converges after one.
TEST_F(ldl_test, RefinedSolveOfZeroAndOfAnExactFactor) {
    const int n = 3, m = 2;
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 10), rhs{1, 2};
    std::vector<char> sense{'E', 'E'};
    std::vector<int> beg{0, 2, 3}, cnt{2, 1, 2}, ind{0, 1, 0, 0, 1};
    std::vector<double> val{1, 2, 3, -1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    make_newton([](int j) { return 2.0 + j; }, [](int) { return -1.0; });
    ASSERT_EQ(qpbar_factor_create(e(), &f_, n + m), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    f_->mode = 1;
    ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    const ldl_supernodal* sn = f_->supernodal;
    std::vector<double> zero(n + m, 0.0), x(n + m, 5.0);
    double rmax = -1, r1 = -1, rel = -1;
    ASSERT_EQ(qpbar_sn_refine(e(), sn, zero.data(), x.data(), &rmax, &r1, &rel), 0);
    EXPECT_EQ(x, zero);
    EXPECT_EQ(rmax, 0);
    EXPECT_EQ(rel, 0);
    const std::vector<double> b = random_vector(n + m, 4);
    ASSERT_EQ(qpbar_sn_refine(e(), sn, b.data(), x.data(), &rmax, &r1, &rel), 0);
    EXPECT_LT(rel, 1e-14);
    // One solve: the same x as the plain solve.
    std::vector<double> plain = b;
    ASSERT_EQ(qpbar_sn_solve(e(), sn, plain.data()), 0);
    EXPECT_EQ(x, plain);
    // A factor three times too large in D^-1 makes the residual -2b after
    // the first solve: it grew, so the refinement stops there and keeps
    // that correction (status 0, never a failure).
    ldl_supernodal* bad = f_->supernodal;
    for (int q = 0; q < n + m; ++q) bad->dinv[q] *= 3;
    std::int64_t pairs = 0;
    for (int q = 0; q < n + m; ++q) pairs += bad->pivot_kind[q] == kLdlKindPairFirst;
    for (std::int64_t t = 0; t < pairs; ++t) bad->dinv_offdiag[t] *= 3;
    std::vector<double> once = b;
    ASSERT_EQ(qpbar_sn_solve(e(), bad, once.data()), 0);
    ASSERT_EQ(qpbar_sn_refine(e(), bad, b.data(), x.data(), &rmax, &r1, &rel), 0);
    EXPECT_EQ(x, once);
    EXPECT_GT(rmax, max_abs(b));
}

// The residual product reads K from the problem, from a lower triangle
// with a position map when there is no problem, and from the block store
// when there is neither; all three give K x as the test's matrix does. A
// source that describes no matrix is refused.
TEST_F(ldl_test, ResidualProductFromEachSourceForm) {
    const int n = 3, m = 2;
    std::vector<double> obj(n, 1), lb(n, 0), ub(n, 10), rhs{1, 2};
    std::vector<char> sense{'E', 'E'};
    std::vector<int> beg{0, 2, 3}, cnt{2, 1, 2}, ind{0, 1, 0, 0, 1};
    std::vector<double> val{1, 2, 3, -1, 1};
    ASSERT_EQ(ZLMcopylp(env_, lp_, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    make_newton([](int j) { return 2.0 + j; }, [](int i) { return -1.0 - i; });
    ASSERT_EQ(qpbar_factor_create(e(), &f_, n + m), 0);
    ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
    f_->mode = 1;
    ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
    ASSERT_EQ(qpbar_ldl_factor(e(), p(), newton_, f_, 1, kLdlKindAugmented), 0);
    const ldl_supernodal* sn = f_->supernodal;
    const sym_matrix k = augmented_matrix(true);
    // x by position; the test's K x by position.
    const std::vector<double> x = random_vector(n + m, 5);
    std::vector<double> xp(n + m), want(n + m);
    for (int q = 0; q < n + m; ++q) xp[sn->perm[q]] = x[q];
    const std::vector<double> kxp = k.times(xp);
    for (int q = 0; q < n + m; ++q) want[q] = kxp[sn->perm[q]];
    // The lower triangle of K by problem index, diagonal first.
    std::vector<std::int64_t> lbeg{0};
    std::vector<std::int32_t> lind, map(n + m);
    std::vector<double> lval;
    for (int j = 0; j < n + m; ++j) {
        lind.push_back(j);
        lval.push_back(k.rows[j].count(j) ? k.rows[j].at(j) : 0.0);
        for (auto [i, v] : k.rows[j])
            if (i > j) {
                lind.push_back(i);
                lval.push_back(v);
            }
        lbeg.push_back(static_cast<std::int64_t>(lind.size()));
    }
    for (int q = 0; q < n + m; ++q) map[sn->perm[q]] = q;
    enum form { problem_form, lower_form, block_form, no_form };
    for (form fm : {problem_form, lower_form, block_form, no_form}) {
        SCOPED_TRACE(static_cast<int>(fm));
        ldl_source src = *sn->source;
        if (fm != problem_form) src.problem = nullptr;
        if (fm == lower_form) {
            src.lower_n = n + m;
            src.lower_begin = lbeg.data();
            src.lower_index = lind.data();
            src.lower_value = lval.data();
            src.lower_map = map.data();
        }
        if (fm == no_form) src.blocks = nullptr;
        std::vector<long double> kx(n + m, 7.0L);
        const int st = qpbar_sn_residual_product(e(), &src, n + m, x.data(), kx.data(), 1);
        if (fm == no_form) {
            EXPECT_EQ(st, ZLMERR_BAD_ARGUMENT);
            continue;
        }
        ASSERT_EQ(st, 0);
        for (int q = 0; q < n + m; ++q) {
            EXPECT_NEAR(static_cast<double>(kx[q]), want[q], 1e-14 * k.norm_inf()) << q;
        }
    }
}

}  // namespace
}  // namespace zelmo::ldltest
