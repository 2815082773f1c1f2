// Steepest-edge weights kept through a stream of pivots on netlib bases
// against the exact 1 + ||B^-1 a_j||^2, and the dual weights against
// ||e_k^T B^-1||^2 formed from column solves.
#include "problem/block_alloc.hpp"
#include "simplex/spx_fixture.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo::test {
namespace {

// These tests compare the primal and dual pricing weights with values recomputed by linear solves
// on the current factor or worked out by hand. A test first installs a slack or random basis, then
// creates the pricing state and the weight record, and only then initialises the weights. The
// primal tests next feed pivots to the weight update, which must see the basis as it was before
// the exchange. Weights checked against independent solves get a relative tolerance, while two
// routes through the same arithmetic must agree bit for bit.
class WeightsTest : public SpxTest {
protected:
    double exact_gamma(zlmlp* lp, int j) {
        // The sum starts at 1 for the entering column's own unit component, so no exact weight is
        // below 1.
        double g = 1.0;
        for (double v : ftran_col(lp, j)) g += v * v;
        return g;
    }

    void expect_exact(zlmlp* lp, double tol) {
        const lp_data* d = lp->data;
        const double* w = lp->pspx->steep->weights;
        for (int j = 0; j < d->ncols_slk; ++j) {
            // Basic columns and those marked 2 in col_work cannot enter, so their stored weights
            // need not equal the formula.
            if (lp->solution->vstat[j] == kBasic || lp->spx_work->col_work[j] == 2) continue;
            const double g = exact_gamma(lp, j);
            // The tolerance is relative. As g is at least 1, it never shrinks below tol itself.
            EXPECT_NEAR(w[j], g, tol * g) << "column " << j;
        }
    }

    // A random basis with every `upper_every`-th bounded column at its
    // upper bound (to exercise the signs) and exact steepest-edge weights.
    void steepest_start(zlmlp* lp, int swaps, unsigned seed, int upper_every) {
        random_basis(lp, swaps, seed);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        // Only nonbasic columns with a finite upper bound are flipped, so the set of basic columns
        // stays as random_basis left it. With upper_every 4 the candidates are columns 0, 4, 8 and
        // so on.
        for (int j = 0; j < d->ncols; j += upper_every)
            if (s->vstat[j] == kAtLower && d->ub[j] < kInfBound) s->vstat[j] = kAtUpper;
        ASSERT_EQ(pspx_init_state(env_, lp), 0);
        // The mode is set before pnorms_create, and the tests then read the record through
        // pspx->steep.
        lp->pspx->pricing_mode = 2;
        ASSERT_EQ(pnorms_create(env_, lp), 0);
        pnorms_init(env_, lp, nullptr, 0);
    }

    // A structural column drawn at random as q and, when it may enter,
    // its column solved into alpha; returns the last position where that
    // has an entry above 0.1, -1 for none or a column that may not enter.
    int draw_pivot(zlmlp* lp, std::mt19937& rng, spx_hvec* alpha, int* q) {
        *q = static_cast<int>(rng() % lp->data->ncols);
        // This return comes before the solve, so alpha is still as the caller passed it.
        if (lp->solution->vstat[*q] == kBasic || lp->spx_work->col_work[*q] == 2) return -1;
        if (spx_solve_ftran_column(lp, *q, alpha, nullptr) != 0) {
            // The fatal ASSERT macros need a void function, so the failure is recorded here and -1
            // sends the caller on to its next draw.
            ADD_FAILURE() << "column solve";
            return -1;
        }
        // The last eligible entry in list order wins, not the largest: 0.5 at position 3, then
        // -0.2 at 5, then 0.05 at 7 gives 5. The 0.1 threshold keeps the factor 1 / alpha_r^2 in
        // the weight update below 100.
        int r = -1;
        for (int k = 0; k < alpha->count; ++k)
            if (std::fabs(alpha->val[alpha->ind[k]]) > 0.1) r = alpha->ind[k];
        return r;
    }

    // The dual state the dual simplex would own, with the vectors the
    // weight code uses.
    void dual_state(zlmlp* lp, int type) {
        mem_allocator* a = env_allocator(env_);
        lp->dspx = blk_calloc<dual_simplex_state>(a, 1);
        ASSERT_NE(lp->dspx, nullptr);
        // The type goes in before the caller creates the norms for this state.
        lp->dspx->pricing_type = type;
        // rho is indexed by row, so nrows is enough, while row_work needs a place for each
        // structural and logical column.
        ASSERT_EQ(spxk::sv_alloc(env_, &lp->dspx->rho, lp->data->nrows), 0);
        ASSERT_EQ(spx_hvec_alloc(env_, &lp->dspx->row_work, lp->data->ncols_slk), 0);
    }

    // ||e_k^T B^-1||^2 for every position, from the columns of B^-1.
    std::vector<double> exact_row_norms(zlmlp* lp) {
        const int m = lp->data->nrows;
        std::vector<double> w(m, 0.0), e(m), x(m);
        for (int i = 0; i < m; ++i) {
            // The whole vector is reset so that the right-hand side is a unit vector whatever the
            // previous solve left in it.
            std::fill(e.begin(), e.end(), 0.0);
            e[i] = 1.0;
            EXPECT_EQ(spx_solve_ftran_dense(lp, x.data(), e.data(), nullptr), 0);
            // Solve i yields column i of the inverse, whose entry k belongs to row k, so the
            // squares build up all row norms side by side. For an inverse with rows (0.5, 0) and
            // (-0.5, 1), the first solve adds 0.25 to both sums and the second adds 0 and 1,
            // giving 0.25 and 1.25.
            for (int k = 0; k < m; ++k) w[k] += x[k] * x[k];
        }
        return w;
    }
};

TEST_F(WeightsTest, SlackBasisWeightsNeedNoSolve) {
    // The matrix is given by rows, so column 1 is (2, 0) and its expected weight is 1 + 4 = 5.
    // Column 2 has both bounds at 2, which makes it the fixed one.
    zlmlp* lp = make(2, 3, {1, 2, 0, 3, 0, 4}, "LG", {1, 1}, {}, {1, 1, 1}, {0, 0, 2}, {1, 1, 2});
    slack_basis(lp);
    ASSERT_EQ(pspx_init_state(env_, lp), 0);
    ASSERT_EQ(pnorms_create(env_, lp), 0);
    // The two statuses trade places after the set-up and nothing is factored again, so the
    // expected weights are plain column norms. Small integers make exact comparison possible.
    lp->solution->vstat[3] = kAtLower;  // one slack nonbasic
    lp->solution->vstat[0] = kBasic;
    pnorms_init(env_, lp, nullptr, 0);
    const double* w = lp->pspx->steep->weights;
    EXPECT_EQ(w[0], 1.0);              // basic
    EXPECT_EQ(w[1], 1.0 + 4.0);        // 1 + ||a||^2
    EXPECT_EQ(w[2], 1.0);              // fixed and left out
    EXPECT_EQ(w[3], 2.0);              // nonbasic slack
    EXPECT_EQ(w[4], 1.0);              // basic slack
}

TEST_F(WeightsTest, SteepestEdgeWeightsFollowAPivotStreamExactly) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50a", "adlittle"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        steepest_start(lp, 15, 9, 4);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        // Checking the start separately means that a mismatch after the stream points to the
        // updates and not to the initial weights.
        expect_exact(lp, 1e-9);
        pnorm_set* rec = lp->pspx->steep;
        spx_hvec alpha{};
        ASSERT_EQ(spx_hvec_alloc(env_, &alpha, d->nrows), 0);
        std::mt19937 rng(3);
        int pivots = 0;
        // The loop ends at 25 pivots or 400 draws, whichever comes first. The minimum of 10
        // checked after it keeps the test from passing on a stream that hardly pivoted.
        for (int tries = 0; tries < 400 && pivots < 25; ++tries) {
            // Logical columns may enter here too, unlike in draw_pivot, which draws structural
            // ones only.
            const int q = static_cast<int>(rng() % d->ncols_slk);
            if (s->vstat[q] == kBasic || lp->spx_work->col_work[q] == 2) continue;
            ASSERT_EQ(spx_solve_ftran_column(lp, q, &alpha, nullptr), 0);
            int r = -1;
            for (int k = 0; k < alpha.count; ++k) {
                const int p = alpha.ind[k];
                // The first eligible position is taken without a random draw, and each later one
                // replaces it with chance one half. Three eligible positions are thus chosen with
                // chances 1/4, 1/4 and 1/2.
                if (std::fabs(alpha.val[p]) > 0.1 && (r < 0 || rng() % 2 == 0)) r = p;
            }
            if (r < 0) {
                // alpha is reused by the next solve, so its entries are cleared on this path as
                // well.
                spxk::hv_clear(&alpha, nullptr);
                continue;
            }
            const int f = s->head[r];
            ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
            // The update runs while head, statuses and factor still describe the old basis, in
            // which f sits at position r and q is nonbasic. Moving the exchange below ahead of it
            // would give it the wrong pivot row.
            ASSERT_EQ(pnorms_update(rec, lp, r, f, q, &alpha, nullptr, nullptr, nullptr), 0);
            spxk::hv_clear(&alpha, nullptr);
            // The row-wise matrix follows the nonbasic set: q is taken out before it turns basic,
            // and f is put in once its status is nonbasic.
            spx_rowmat_remove_column(lp, q, nullptr);
            s->vstat[q] = kBasic;
            s->head[r] = q;
            // No ratio test is made and no step is taken, because the exact weights depend on the
            // basis and not on the point.
            s->vstat[f] = kAtLower;
            spx_rowmat_add_column(lp, f, nullptr);
            // A fresh factor after each pivot keeps factor-update error out of the solves, so the
            // drift measured at the end comes from the weight updates.
            factor(lp);
            ++pivots;
        }
        EXPECT_GE(pivots, 10);
        // The tolerance is a hundred times wider than at the start, to allow for rounding over up
        // to 25 successive updates.
        expect_exact(lp, 1e-7);
        spx_hvec_free(env_, &alpha);
    }
}

// The update of every weight the pivot row reaches, formed one column at
// a time in the plainest way, against the kernel: the same bits for every
// weight and the same charge.
TEST_F(WeightsTest, SteepestEdgeUpdateMatchesAColumnByColumnReference) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"adlittle", "scfxm1", "bandm", "e226"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        steepest_start(lp, 40, 5, 3);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        // One build serves the whole loop, since the trial pivots never change the basis. Only the
        // weights carry over from one trial to the next.
        ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
        pnorm_set* rec = lp->pspx->steep;
        const int m = d->nrows, total = d->ncols_slk;
        spx_hvec alpha{}, prow{};
        spx_svec rho{}, packed{};
        ASSERT_EQ(spx_hvec_alloc(env_, &alpha, m), 0);
        ASSERT_EQ(spx_hvec_alloc(env_, &prow, total), 0);
        ASSERT_EQ(spxk::sv_alloc(env_, &rho, m), 0);
        ASSERT_EQ(spxk::sv_alloc(env_, &packed, m), 0);
        std::mt19937 rng(11);
        int checked = 0;
        for (int tries = 0; tries < 200 && checked < 12; ++tries) {
            int q = -1;
            const int r = draw_pivot(lp, rng, &alpha, &q);
            if (r >= 0) {
                ASSERT_EQ(spx_solve_btran_unit(lp, r, &rho, nullptr), 0);
                spx_price_row_hybrid(&prow, &rho, lp->rowwise, s->vstat, nullptr, nullptr);
                packed.count = 0;
                // The solve below overwrites its right-hand side, so it gets a packed copy and
                // alpha stays intact for the reference and the kernel.
                for (int k = 0; k < alpha.count; ++k) {
                    packed.ind[packed.count] = alpha.ind[k];
                    packed.val[packed.count++] = alpha.val[alpha.ind[k]];
                }
                ASSERT_EQ(spx_solve_btran_sparse(lp, &packed, nullptr), 0);
                // tau is B^-T alpha spread out by row, so the dot products with matrix columns can
                // index it directly.
                std::vector<double> tau(m, 0.0);
                for (int k = 0; k < packed.count; ++k) tau[packed.ind[k]] = packed.val[k];
                // The reference, on a copy of the weights.
                std::vector<double> want(rec->weights, rec->weights + total);
                detclock sq{};
                // This sum has its own clock, because its charge is added to the hand-counted
                // ticks in the comparison with the kernel.
                const double gq = spxk::hv_sumsq(&alpha, &sq) + 1.0;
                double e = alpha.val[r];
                // The guard keeps the pivot's sign and bounds its size away from zero. It has no
                // effect on the pivots drawn here, which exceed 0.1 in size.
                if (std::fabs(e) < 1e-10) e = e < 0.0 ? -1e-10 : 1e-10;
                const double c = gq / (e * e);
                std::uint64_t ticks = 0;
                std::vector<int> listed;
                // A negative count means the row has no index list, so the nonzeros are collected
                // by scanning the dense values.
                if (prow.count >= 0) {
                    listed.assign(prow.ind, prow.ind + prow.count);
                } else {
                    for (int j = 0; j < total; ++j)
                        if (prow.val[j] != 0.0) listed.push_back(j);
                }
                for (const int j : listed) {
                    const double ap = prow.val[j];
                    double t = 0.0;
                    if (j < d->ncols_rng) {
                        // Summing in storage order and negating only at the end matters, since
                        // another order could round differently and break the bitwise match.
                        for (std::int64_t p = d->matbeg[j]; p < d->colend[j]; ++p) t += tau[d->matind[p]] * d->matval[p];
                        t = -t;
                        // A column with 4 entries costs 3 * 4 + 5 = 17 here and 5 more below, 22
                        // in all. A logical column costs 6 + 5 = 11.
                        ticks += 3 * static_cast<std::uint64_t>(d->colend[j] - d->matbeg[j]) + 5;
                    } else {
                        const int i = j - d->ncols_rng;
                        t = -d->slack_sign[i] * tau[d->slack_rows[i]];
                        ticks += 6;
                    }
                    // The flip reaches only the cross term, as c * ap * ap has no sign to change.
                    if (s->vstat[j] == kAtUpper) t = -t;
                    // With alpha = (2, 1) and the pivot at 2, gq is 6 and c is 6 / 4 = 1.5. An old
                    // weight of 5 with ap = 1 and t = 0.5 becomes 5 + (1.5 - 0.5) * 1 = 6.
                    double g = want[j] + (c * ap - (2.0 / e) * t) * ap;
                    // Cancellation can push the result under the bound of 1, and the weight then
                    // restarts from the row entry alone: ap = 0.5 gives 1.25.
                    if (g < 1.0) g = ap * ap + 1.0;
                    want[j] = g;
                    ticks += 5;
                }
                const int f = s->head[r];
                // The leaving column's weight is set after the loop, so it replaces anything the
                // loop wrote there.
                if (f < total) want[f] = std::fmax(1e-4, c);
                detclock got{};
                // The kernel changes the record in place, so it runs only after the reference has
                // taken its copy.
                pnorms_apply_update(rec, lp, r, f, q, &alpha, &prow, tau.data(), &got);
                EXPECT_EQ(clk_count(&got), ticks + clk_count(&sq));
                for (int j = 0; j < total; ++j) ASSERT_EQ(rec->weights[j], want[j]) << "column " << j;
                ++checked;
            }
            spxk::hv_clear(&alpha, nullptr);
            spxk::hv_clear(&prow, nullptr);
        }
        EXPECT_GE(checked, 8);
        spx_hvec_free(env_, &alpha);
        spx_hvec_free(env_, &prow);
        spx_svec_free(env_, &rho);
        spx_svec_free(env_, &packed);
    }
}

// A pivot row the caller hands in: the update sets the quotients of its
// columns on the way and zeroes the row, and the tell that follows (the
// row's list, then the leaving and entering columns) leaves every weight
// and quotient with the bits of the update that prices its own row and a
// tell that recomputes every listed quotient.
TEST_F(WeightsTest, SteepestEdgeUpdateTakingTheCallersRowMatchesTheSeparatePasses) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"adlittle", "scfxm1", "bandm"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        steepest_start(lp, 40, 7, 3);
        lp_data* d = lp->data;
        lp_solution* s = lp->solution;
        ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
        pnorm_set* rec = lp->pspx->steep;
        const int m = d->nrows, total = d->ncols_slk;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        // Random reduced costs give the quotients varied values without a solve.
        for (int j = 0; j < total; ++j) s->dj[j] = unit(rng);
        std::int32_t chosen = -1;
        // The call is made for the quotients it refreshes; the column it chooses is not checked.
        pnorms_select(env_, rec, lp, nullptr, &chosen, 1e-9);  // fresh quotients
        ASSERT_EQ(rec->stale, 0);
        spx_hvec alpha{}, hybrid{};
        spx_svec rho{};
        ASSERT_EQ(spx_hvec_alloc(env_, &alpha, m), 0);
        ASSERT_EQ(spx_hvec_alloc(env_, &hybrid, total), 0);
        ASSERT_EQ(spxk::sv_alloc(env_, &rho, m), 0);
        std::vector<double> row_val(total, 0.0);
        // The two spare places hold the leaving and entering columns that are appended for the
        // tell.
        std::vector<std::int32_t> list(total + 2), copy;
        int checked = 0;
        for (int tries = 0; tries < 200 && checked < 8; ++tries) {
            int q = -1;
            const int r = draw_pivot(lp, rng, &alpha, &q);
            if (r >= 0) {
                const int f = s->head[r];
                ASSERT_EQ(spx_solve_btran_unit(lp, r, &rho, nullptr), 0);
                spx_price_row_hybrid(&hybrid, &rho, lp->rowwise, s->vstat, nullptr, nullptr);
                int n = 0;
                for (int j = 0; j < total; ++j)
                    if (hybrid.val[j] != 0.0) list[n++] = j;
                // Both arrays are saved so that the second route starts from exactly the same
                // state as the first.
                const std::vector<double> w0(rec->weights, rec->weights + total);
                const std::vector<double> q0(rec->quotients, rec->quotients + total);
                auto tell = [&](const std::int32_t* vars) { pnorms_update_quotients(env_, rec, lp, n + 2, vars); };
                // Taking the row.
                for (int k = 0; k < n; ++k) row_val[list[k]] = hybrid.val[list[k]];
                // row is only a view of list and row_val, so it is not freed with the other
                // vectors.
                spx_hvec row{total, 0, n, list.data(), row_val.data()};
                spx_hvec* row_p = &row;
                ASSERT_EQ(pnorms_update(rec, lp, r, f, q, &alpha, nullptr, &row_p, nullptr), 0);
                // Besides checking the update, this upholds what the next trial needs: row_val is
                // filled only at listed columns and must be zero elsewhere.
                for (int j = 0; j < total; ++j) ASSERT_EQ(row_val[j], 0.0) << "column " << j;
                // f and q are appended after the update, which was given only the n entries of the
                // row.
                list[n] = f;
                list[n + 1] = q;
                tell(list.data());
                const std::vector<double> w1(rec->weights, rec->weights + total);
                const std::vector<double> q1(rec->quotients, rec->quotients + total);
                // The separate passes from the same start.
                std::copy(w0.begin(), w0.end(), rec->weights);
                std::copy(q0.begin(), q0.end(), rec->quotients);
                ASSERT_EQ(pnorms_update(rec, lp, r, f, q, &alpha, nullptr, nullptr, nullptr), 0);
                // These are the same indices in a buffer the update never saw, for the tell that
                // recomputes each listed quotient.
                copy.assign(list.begin(), list.begin() + n + 2);
                tell(copy.data());
                for (int j = 0; j < total; ++j) {
                    ASSERT_EQ(rec->weights[j], w1[j]) << "column " << j;
                    ASSERT_EQ(rec->quotients[j], q1[j]) << "column " << j;
                }
                ++checked;
            }
            spxk::hv_clear(&alpha, nullptr);
            spxk::hv_clear(&hybrid, nullptr);
        }
        EXPECT_GE(checked, 5);
        spx_hvec_free(env_, &alpha);
        spx_hvec_free(env_, &hybrid);
        spx_svec_free(env_, &rho);
    }
}

TEST_F(WeightsTest, DualWeightsAreTheSquaredRowsOfTheInverse) {
    if (!netlib_present()) GTEST_SKIP() << "needs ../shared/data/netlib";
    for (const char* name : {"afiro", "sc50b", "blend"}) {
        SCOPED_TRACE(name);
        zlmlp* lp = load(name);
        random_basis(lp, 20, 13);
        dual_state(lp, 2);
        ASSERT_EQ(dnorms_create(env_, lp), 0);
        EXPECT_EQ(lp->dspx->pricing_index, lp->dspx->norms->index);
        dnorms_init(env_, lp, nullptr, 0);
        ASSERT_EQ(lp->dspx->norms->valid, 1);
        const std::vector<double> want = exact_row_norms(lp);
        // The pointer is kept across the second dnorms_init, so the later comparison also relies
        // on the weights staying in the same array.
        const double* w = lp->dspx->norms->weights;
        for (int k = 0; k < lp->data->nrows; ++k) EXPECT_NEAR(w[k], want[k], 1e-9 * want[k]) << k;

        // Stored norms whose heads no longer match are solved for again.
        std::vector<double> stored(lp->data->nrows);
        // The norms are copied out because the live weights are overwritten below.
        for (int k = 0; k < lp->data->nrows; ++k) stored[k] = w[k];
        ASSERT_EQ(spx_save_basis(env_, lp, stored.data()), 0);
        lp->basis->dnorm_head[0] = lp->data->ncols + 100000;  // a head no basis has
        lp->basis->dnorm[1] = 0.0;                            // a norm below the floor
        // A squared norm cannot be negative, so any position the second initialisation fails to
        // fill stands out.
        for (int k = 0; k < lp->data->nrows; ++k) lp->dspx->norms->weights[k] = -7.0;
        lp->dspx->norms->valid = 0;
        // The last argument is 1 here, where the first initialisation passed 0, and the stored
        // norms come into play.
        dnorms_init(env_, lp, nullptr, 1);
        for (int k = 0; k < lp->data->nrows; ++k) EXPECT_NEAR(w[k], want[k], 1e-9 * want[k]) << k;
        EXPECT_EQ(spx_killdnorms(env_, lp), 0);
        // Killing the norms clears the flag but leaves the record in place, as it is still read
        // here.
        EXPECT_EQ(lp->dspx->norms->valid, 0);
        EXPECT_FALSE(lp_has_dnorms(lp));
    }
}

TEST_F(WeightsTest, DualWeightsOfASlackBasis) {
    zlmlp* lp = make(2, 2, {1, 2, 3, 4}, "LL", {1, 1}, {}, {1, 1}, {0, 0}, {1, 1});
    slack_basis(lp);
    // The row-wise matrix is built once ahead of the loop, and the create call used there keeps it
    // for the following cases.
    ASSERT_EQ(spx_rowmat_build(env_, lp), 0);
    struct type_case {
        int type;
        double w0, w1;
    };
    // Steep types: 1; full steepest edge: 2 + the squared row norm.
    for (const type_case& c : {type_case{2, 1.0, 1.0}, type_case{0, 1.0, 1.0}, type_case{3, 2.0 + 1 + 4, 2.0 + 9 + 16}}) {
        SCOPED_TRACE(c.type);
        dual_state(lp, c.type);
        ASSERT_EQ(dnorms_create_keep_rowmat(env_, lp), 0);
        dnorms_init(env_, lp, nullptr, 0);
        EXPECT_EQ(lp->dspx->norms->weights[0], c.w0);
        EXPECT_EQ(lp->dspx->norms->weights[1], c.w1);
        // Switching to full pricing drops the norm record and points pricing_index at the new one,
        // so the index must not be cached across the call.
        ASSERT_EQ(dspx_full_pricing_create(env_, lp), 0);
        EXPECT_EQ(lp->dspx->norms, nullptr);
        EXPECT_EQ(lp->dspx->pricing_index, lp->dspx->full->index);
        dspx_free_state(env_, lp);
    }
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

TEST_F(WeightsTest, DualChoiceTakesTheLargestWeightedInfeasibility) {
    zlmlp* lp = make(4, 1, {1, 1, 1, 1}, "LLLL", {1, 1, 1, 1}, {}, {1}, {0}, {1});
    slack_basis(lp);
    dual_state(lp, 2);
    ASSERT_EQ(dnorms_create(env_, lp), 0);
    dual_simplex_state* ds = lp->dspx;
    lp_solution* s = lp->solution;
    double w[4] = {1.0, 4.0, 1.0, 1.0};
    for (int k = 0; k < 4; ++k) {
        ds->norms->weights[k] = w[k];
        // These two arrays serve as the lower and upper bounds by position, so each basic value is
        // feasible within 0 to 10.
        s->row_work_b[k] = 0.0;
        s->row_work_c[k] = 10.0;
    }
    // The weights were written by hand, so the record is marked valid by hand too.
    ds->norms->valid = 1;
    ds->phase = 2;
    ds->phase2_tol = 1e-6;
    // Infeasibilities 1, 3 (weight 4: key 2.25), 1.2 above the upper bound, 0.
    const double x[4] = {-1.0, -3.0, 11.2, 5.0};
    // The keys are the squared infeasibility over the weight: 1 / 1 = 1, 9 / 4 = 2.25, 1.44 / 1 =
    // 1.44 and 0. Position 1 wins despite its larger weight.
    for (int k = 0; k < 4; ++k) s->xbasic[k] = x[k];
    std::int32_t pos = -1, second = -1;
    EXPECT_EQ(dspx_select_leaving(env_, ds, lp, &pos, &second), 1);
    EXPECT_EQ(pos, 1);
    // Position 1 repaired and told: position 2 next.
    s->xbasic[1] = 0.0;
    const std::int32_t changed[1] = {1};
    // Only the changed position is reported. With its key gone, 1.44 at position 2 beats 1 at
    // position 0.
    dspx_pricing_tell_positions(env_, ds, lp, 1, changed);
    EXPECT_EQ(dspx_select_leaving(env_, ds, lp, &pos, &second), 1);
    EXPECT_EQ(pos, 2);
    for (int k = 0; k < 4; ++k) s->xbasic[k] = 1.0;
    // All four values moved, so a full refresh takes the place of a tell. With each value at 1
    // nothing is infeasible, and the choice returns 0 with position -1.
    dspx_pricing_refresh(ds, 0);
    EXPECT_EQ(dspx_select_leaving(env_, ds, lp, &pos, &second), 0);
    EXPECT_EQ(pos, -1);
}

}  // namespace
}  // namespace zelmo::test
