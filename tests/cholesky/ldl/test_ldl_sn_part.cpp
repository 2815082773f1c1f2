// The supernodal part of real augmented systems: the analysis against K as
// the test builds it from the model (blocks, row lists, links, the
// diagonal's constant part), the norm and product of K, the per-thread
// resources for one and four threads, and every allocation failure of the
// analysis. Then the update buffers and bit sets on small cases.
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cholesky/ldl/ldl_fixture.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "common/failing_allocator.hpp"
#include "common/lp_test_util.hpp"
#include "runtime/detclock.hpp"

namespace zelmo::ldltest {
namespace {

class LdlPart : public ldl_test {
protected:
    // Reads a model and builds its Newton records: positive column
    // entries, small negative row entries.
    bool load(const std::string& path) {
        if (ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr) != 0) return false;
        const lp_data* d = p()->data;
        qpbar_records_free(e(), &point_, &newton_);
        if (qpbar_records_create(e(), d->ncols, d->nrows, &point_, &newton_) != 0) return false;
        if (qpbar_newton_build_rows(e(), p(), newton_) != 0) return false;
        for (int j = 0; j < d->ncols; ++j) newton_->diag[j] = 1.0 + 0.5 * (j % 5);
        for (int i = 0; i < d->nrows; ++i) newton_->diag[d->ncols + i] = -1e-6 * (1 + i % 3);
        return true;
    }
    // Ordering and symbolic step; the analysis is left to the case.
    void symbolic() {
        const lp_data* d = p()->data;
        qpbar_free_factor(e(), &f_);
        ASSERT_EQ(qpbar_factor_create(e(), &f_, d->ncols + d->nrows), 0);
        ASSERT_EQ(qpbar_order_augmented(e(), p(), newton_, f_, 1), 0);
        ASSERT_EQ(qpbar_symbolic(e(), p(), newton_, f_, 1, 0, kLdlKindAugmented), 0);
        f_->mode = 1;
    }

    // Everything the analysis promises, against K of the test.
    void check_analysis(const std::string& name) {
        SCOPED_TRACE(name);
        symbolic();
        ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
        const ldl_supernodal* sn = f_->supernodal;
        ASSERT_NE(sn, nullptr);
        const sym_matrix k = augmented_matrix(true);
        const int n = k.n;
        ASSERT_EQ(sn->n, n);
        // Tasks: consecutive runs covering every supernode once.
        ASSERT_GE(sn->task_count, 1);
        EXPECT_EQ(sn->task_first[0], 0);
        EXPECT_EQ(sn->task_end[sn->task_count - 1], sn->nsuper);
        for (int t = 0; t < sn->task_count; ++t) {
            const int first = sn->task_first[t], end = sn->task_end[t];
            EXPECT_LT(first, end);
            if (t > 0) {
                EXPECT_EQ(first, sn->task_end[t - 1]);
            }
        }
        if (sn->threads == 1) {
            EXPECT_EQ(sn->task_count, sn->nsuper);
        }
        EXPECT_EQ(std::vector<int>(sn->perm, sn->perm + n), std::vector<int>(f_->perm, f_->perm + n));
        std::int64_t g = 0, mismatches = 0;
        const ldl_block_store* bs = sn->source->blocks;
        ASSERT_NE(bs, nullptr);
        for (int s = 0; s < sn->nsuper; ++s) {
            const ldl_snode* node = sn->snodes[s];
            g += static_cast<std::int64_t>(node->ncols) * node->nrows;
            const int off = node->nrows - node->ncols;
            // Off-diagonal rows: ascending positions below the own columns,
            // exactly the rows with a nonzero in the supernode's columns or
            // fill (so a superset of K's pattern there).
            std::set<int> rows(node->offdiag, node->offdiag + off);
            EXPECT_EQ(static_cast<int>(rows.size()), off);
            EXPECT_TRUE(std::is_sorted(node->offdiag, node->offdiag + off));
            if (off > 0) {
                EXPECT_GE(node->offdiag[0], node->first + node->ncols);
                EXPECT_EQ(node->parent, sn->col_snode[node->offdiag[0]]);
            } else {
                EXPECT_EQ(node->parent, -1);
            }
            for (int c = 0; c < node->ncols; ++c) {
                const int pos = node->first + c;
                EXPECT_EQ(sn->col_snode[pos], s);
                const int col = sn->perm[pos];
                for (auto [row, v] : k.rows[col]) {
                    const int rp = f_->iperm[row];
                    if (rp < pos) continue;
                    // Find the block row of rp: own column or off-diagonal row.
                    int r = -1;
                    if (rp < node->first + node->ncols) r = rp - node->first;
                    else {
                        const int* at = std::lower_bound(bs->offdiag_start[s], bs->offdiag_start[s] + off, rp);
                        if (at != bs->offdiag_start[s] + off && *at == rp)
                            r = node->ncols + static_cast<int>(at - bs->offdiag_start[s]);
                    }
                    if (r < 0) {
                        ++mismatches;
                        continue;
                    }
                    if (bs->block[s][static_cast<std::int64_t>(c) * node->nrows + r] != v) ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        // The diagonal's constant part is -s q_jj at column positions.
        const q_objective* o = p()->q_obj;
        for (int pos = 0; pos < n; ++pos) {
            const int j = sn->perm[pos];
            double want = 0;
            if (o != nullptr && o->q != nullptr && j < p()->data->ncols && j < o->q->ncols) {
                const q_matrix* q = o->q;
                for (std::int64_t t = q->beg[j]; t < q->beg[j] + q->cnt[j]; ++t)
                    if (q->ind[t] == j) want = -p()->data->objsense * q->val[t];
            }
            if (sn->diag_const[pos] != want) {
                ADD_FAILURE() << "diag_const at " << pos;
                break;
            }
        }
        // One thread: one buffer with a tenth of headroom, no dependency
        // copies, no per-thread counters.
        if (sn->threads == 1) {
            ASSERT_NE(sn->work_buffers[0], nullptr);
            EXPECT_EQ(sn->work_buffers[0]->capacity, g + g / 10);
            EXPECT_EQ(sn->marks2, nullptr);
            EXPECT_EQ(sn->slots[0].counter, nullptr);
            if (sn->nsuper > 0) {
                EXPECT_EQ(sn->snodes[0]->updaters2, nullptr);
            }
        }
        // The norm and the product against K of the test, both in
        // positions.
        int st = -1;
        const double norm = qpbar_ldl_norms(e(), f_->supernodal, &st);
        ASSERT_EQ(st, 0);
        EXPECT_NEAR(norm, k.norm_inf(), 1e-12 * k.norm_inf());
        const std::uint64_t t0 = clk_count(clk_current(e()));
        EXPECT_EQ(qpbar_ldl_norms(e(), f_->supernodal, &st), norm);
        EXPECT_EQ(clk_count(clk_current(e())), t0);
        const std::vector<double> x = random_vector(n, 5);
        std::vector<double> xp(n), y(n);
        for (int pos = 0; pos < n; ++pos) xp[pos] = x[sn->perm[pos]];
        ASSERT_EQ(qpbar_ldl_multiply(e(), sn, xp.data(), y.data()), 0);
        const std::vector<double> want = k.times(x);
        double err = 0;
        for (int pos = 0; pos < n; ++pos) err = std::max(err, std::fabs(y[pos] - want[sn->perm[pos]]));
        EXPECT_LE(err, 1e-12 * k.norm_inf() * max_abs(x));
    }
};

TEST_F(LdlPart, AnalysisOfNetlibAugmentedSystems) {
    const std::vector<std::string> names = lptest::model_names("netlib", 0);
    if (names.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const std::string& name : names) {
        ASSERT_TRUE(load(lptest::netlib(name.c_str()))) << name;
        check_analysis(name);
    }
}

TEST_F(LdlPart, AnalysisOfMarosMeszarosAugmentedSystems) {
    const std::string dir = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/";
    const std::vector<std::string> names = lptest::model_names("maros-meszaros", 3000);
    if (names.empty()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    for (const std::string& name : names) {
        ASSERT_TRUE(load(dir + name + ".mps.gz")) << name;
        check_analysis(name);
    }
}

// A new diagonal only recomputes the diagonal part of the norm; a state of
// 1 keeps the row sums.
TEST_F(LdlPart, NormFollowsANewDiagonal) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/maros-meszaros/share2qp.mps.gz";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/maros-meszaros";
    ASSERT_TRUE(load(path));
    symbolic();
    ASSERT_EQ(qpbar_ldl_analyze(e(), p(), newton_, f_, 1), 0);
    ldl_supernodal* sn = f_->supernodal;
    int st = 0;
    qpbar_ldl_norms(e(), sn, &st);
    const int n = sn->n;
    for (int j = 0; j < n; ++j) {
        newton_->diag[j] *= 3.0;
        sn->source->diag[j] = newton_->diag[j];
    }
    qpbar_ldl_set_norm_state(sn, 1);
    qpbar_ldl_clear_diag_flag(sn);
    const double norm = qpbar_ldl_norms(e(), sn, &st);
    const sym_matrix k = augmented_matrix(true);
    EXPECT_NEAR(norm, k.norm_inf(), 1e-12 * k.norm_inf());
}

// Four threads share 20% headroom: g = 1000 gives four buffers of 300,
// each thread its own counter and second bit set, every supernode its
// dependency list.
TEST_F(LdlPart, FourThreadsGetFourBuffersAndCounters) {
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 4);
    ldl_supernodal* sn = nullptr;
    const std::int32_t ncols[] = {10, 0}, nrows[] = {100, 0};
    ASSERT_EQ(qpbar_ldl_setup(e(), &sn, 10, 1, ncols, nrows, 0), 0);
    if (sn->threads != 4) {
        qpbar_ldl_free(e(), &sn);
        GTEST_SKIP() << "four threads not usable here";
    }
    for (int t = 0; t < 4; ++t) {
        ASSERT_NE(sn->work_buffers[t], nullptr);
        EXPECT_EQ(sn->work_buffers[t]->capacity, 300);
        EXPECT_NE(sn->slots[t].counter, nullptr);
        EXPECT_NE(sn->marks2[t], nullptr);
        EXPECT_EQ(sn->slots[t].thread_no, t);
        EXPECT_EQ(sn->tasks[t].arg, &sn->slots[t]);
    }
    EXPECT_NE(sn->snodes[0]->updaters2, nullptr);
    EXPECT_EQ(sn->snodes[0]->threads, 4);
    qpbar_ldl_free(e(), &sn);
    EXPECT_EQ(sn, nullptr);
    qpbar_ldl_free(e(), &sn);
}

// Every allocation of the analysis fails in turn: 1001 and no part left;
// the leak check of the sanitizer build sees the rest.
TEST_F(LdlPart, EveryAllocationFailureOfTheAnalysis) {
    const std::string path = lptest::netlib("afiro");
    if (!std::ifstream(path).good()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (int threads : {1, 3}) {
        ZLMsetintparam(env_, ZLM_PARAM_THREADS, threads);
        ASSERT_TRUE(load(path));
        mem_allocator* saved = e()->allocator;
        int first_success = -1;
        for (int k = 0; k < 2000 && first_success < 0; ++k) {
            symbolic();
            test::failing_allocator fail(saved, k);
            e()->allocator = &fail.ops;
            const int st = qpbar_ldl_analyze(e(), p(), newton_, f_, 1);
            e()->allocator = saved;
            if (st == 0) {
                first_success = k;
                break;
            }
            EXPECT_EQ(st, ZLMERR_NO_MEMORY) << k;
            EXPECT_EQ(f_->supernodal, nullptr) << k;
        }
        EXPECT_GT(first_success, 10) << threads;
    }
}

// Room is a bump of the head chunk; a full head grows the chain by a tenth
// (one thread), the last room can be given back, and a reset makes one
// chunk as large as the chain was.
TEST_F(LdlPart, UpdateBufferTakesGrowsAndResets) {
    ldl_supernodal* sn = nullptr;
    const std::int32_t ncols[] = {10}, nrows[] = {10};
    ZLMsetintparam(env_, ZLM_PARAM_THREADS, 1);
    ASSERT_EQ(qpbar_ldl_setup(e(), &sn, 10, 1, ncols, nrows, 0), 0);
    ASSERT_EQ(sn->threads, 1);
    ASSERT_EQ(sn->work_buffers[0]->capacity, 110);
    double* a = nullptr;
    double* b = nullptr;
    double* c = nullptr;
    ASSERT_EQ(qpbar_workbuf_take(e(), sn, &a, 51, 0), 0);
    EXPECT_EQ(sn->work_buffers[0]->used, 52);
    ASSERT_EQ(qpbar_workbuf_take(e(), sn, &b, 40, 0), 0);
    EXPECT_EQ(b, a + 52);
    qpbar_workbuf_give_back(sn, 40, 0);
    EXPECT_EQ(sn->work_buffers[0]->used, 52);
    ASSERT_EQ(qpbar_workbuf_take(e(), sn, &c, 100, 0), 0);
    EXPECT_EQ(sn->work_buffers[0]->capacity, 121);
    EXPECT_EQ(sn->work_buffers[0]->prev->capacity, 110);
    EXPECT_EQ(c, sn->work_buffers[0]->data);
    ASSERT_EQ(qpbar_workbuf_take(e(), sn, &c, 1000, 0), 0);
    EXPECT_EQ(sn->work_buffers[0]->capacity, 1000);
    ASSERT_EQ(qpbar_workbuf_reset(e(), &sn->work_buffers[0]), 0);
    EXPECT_EQ(sn->work_buffers[0]->prev, nullptr);
    EXPECT_EQ(sn->work_buffers[0]->capacity, 1231);
    EXPECT_EQ(sn->work_buffers[0]->used, 0);
    qpbar_ldl_free(e(), &sn);
}

// Bit sets to lists and back: ascending, counted once, cleared by either
// route; a list that already has the set's count is left alone.
TEST_F(LdlPart, BitSetsMergeUpdaterLists) {
    ldl_bitset* b = nullptr;
    ASSERT_EQ(qpbar_bitset_create(e(), &b, 200), 0);
    EXPECT_EQ(b->byte_count, 26);
    ldl_int_list* l = nullptr;
    ASSERT_EQ(qpbar_list_create(e(), &l), 0);
    for (int v : {3, 17, 199}) ASSERT_EQ(qpbar_list_append(e(), l, v), 0);
    qpbar_bitset_add_list(b, l);
    qpbar_bitset_add(b, 17);
    qpbar_bitset_add(b, 0);
    qpbar_bitset_add(b, 64);
    EXPECT_EQ(b->set_count, 5);
    ldl_int_list* out = nullptr;
    ASSERT_EQ(qpbar_list_create(e(), &out), 0);
    ASSERT_EQ(qpbar_list_from_bitset(e(), out, b, 200), 0);
    EXPECT_EQ(std::vector<int>(out->items, out->items + out->count), (std::vector<int>{0, 3, 17, 64, 199}));
    // Flipping the listed bits (5 * 8 < 26 fails, so bytes are cleared).
    qpbar_bitset_clear(b, 200, out->items, out->count);
    EXPECT_EQ(b->set_count, 0);
    for (std::int64_t i = 0; i < b->byte_count; ++i) EXPECT_EQ(b->bytes[i], 0) << i;
    qpbar_bitset_add(b, 150);
    qpbar_bitset_add(b, 7);
    const std::int32_t two[] = {7, 150};
    qpbar_bitset_clear(b, 200, two, 2);
    for (std::int64_t i = 0; i < b->byte_count; ++i) EXPECT_EQ(b->bytes[i], 0) << i;
    qpbar_bitset_free(e(), &b);
    qpbar_list_free(e(), &l);
    qpbar_list_free(e(), &out);
}

TEST(LdlAxpy, ZeroFactorAndEmptyCountDoNothing) {
    detclock* c = clk_current(nullptr);
    const double x[] = {1, 2, 3};
    struct row {
        std::int64_t count;
        double a;
        std::vector<double> want;
        std::uint64_t units;
    } cases[] = {{3, 2.0, {3, 5, 7}, 6}, {3, 0.0, {1, 1, 1}, 0}, {0, 2.0, {1, 1, 1}, 0}, {-1, 2.0, {1, 1, 1}, 0}};
    for (const row& r : cases) {
        std::vector<double> y{1, 1, 1};
        const std::uint64_t t0 = clk_count(c);
        qpbar_axpy(r.count, x, y.data(), c, r.a);
        EXPECT_EQ(y, r.want) << r.count << " " << r.a;
        EXPECT_EQ(clk_count(c) - t0, r.units);
    }
    std::vector<double> y{1, 1, 1};
    qpbar_axpy(3, x, y.data(), c, std::nan(""));
    EXPECT_TRUE(std::isnan(y[0]));
}

}  // namespace
}  // namespace zelmo::ldltest
