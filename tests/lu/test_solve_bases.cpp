// Solves on real factors: bases of netlib models (and a generated sparse
// model) factorized in each copy, then updated by random pivots; after 0, a
// few and many updates every solve form must agree with a dense long double
// solve of the current basis, and the four copies with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "formats/mps/mps.hpp"
#include "formats/mps/mps_test_util.hpp"
#include "lu/lu_solve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "simplex/basis_solves.hpp"

namespace zelmo::test {
namespace {

using LD = long double;

struct Model {
    int m = 0, n = 0;
    std::vector<std::int64_t> beg;
    std::vector<int> cnt, ind;
    std::vector<double> val;
};

bool load_netlib(zlmenv* env, const std::string& name, Model* out) {
    const std::string path = std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz";
    mps_read_result r{};
    if (mpstest::read_mps_file(env, path, &r) != 0) return false;
    const problem_file_data& d = r.data;
    out->m = d.nrows;
    out->n = d.ncols;
    for (int j = 0; j < d.ncols; ++j) {
        out->beg.push_back(static_cast<std::int64_t>(out->ind.size()));
        int c = 0;
        for (std::int64_t p = d.matbeg[j]; p < d.matbeg[j] + d.matcnt[j]; ++p) {
            out->ind.push_back(d.matind[p]);
            out->val.push_back(d.matval[p]);
            ++c;
        }
        out->cnt.push_back(c);
    }
    mps_read_result_free(env, &r);
    return true;
}

Model random_model(int m, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    Model md;
    md.m = m;
    md.n = n;
    for (int j = 0; j < n; ++j) {
        md.beg.push_back(static_cast<std::int64_t>(md.ind.size()));
        const int k = 1 + static_cast<int>(rng() % 4);
        std::vector<int> rows;
        while (static_cast<int>(rows.size()) < k) {
            const int r = static_cast<int>(rng() % m);
            if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
        }
        for (int r : rows) {
            md.ind.push_back(r);
            md.val.push_back(uni(rng) + (uni(rng) < 0 ? -0.5 : 0.5));
        }
        md.cnt.push_back(k);
    }
    return md;
}

// The model with every row an inequality (so every row has a slack), a
// basis of up to m/2 structural columns and slacks, factored in copy <V,P>.
// How another column's solve meets the entering column's in a pivot.
enum class Stale { kNone, kDenseAfterOther, kOtherAfterOwn, kDenseKeeps };

template <class V, class P>
class BasisRun {
public:
    BasisRun(zlmenv* env, const Model& md, unsigned seed) : env_(env), md_(md), rng_(seed) {
        int st = -1;
        lp_ = lp_create(env, &st, "solve");
        EXPECT_EQ(0, st);
        const int m = md.m, n = md.n;
        std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1e20), rhs(m, 1.0);
        std::vector<char> sense(m, 'L');
        std::vector<std::int64_t> beg = md.beg;
        std::vector<int> cnt = md.cnt, ind = md.ind;
        std::vector<double> val = md.val;
        if (beg.empty()) beg.push_back(0);
        ind.push_back(0);
        val.push_back(0.0);
        EXPECT_EQ(0, lp_copy_lp(env, lp_, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(),
                                cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr,
                                nullptr));
        EXPECT_EQ(0, lp_build_slack_list(env, lp_));
        EXPECT_EQ(0, lp_prepare_simplex_record(env, lp_, m, 0.01));
        lp_->spx_work->singlim = 10;
        const lp_data* d = lp_->data;
        slack_of_row_.assign(m, -1);
        for (int l = 0; l < d->ncols_slk - d->ncols_rng; ++l) slack_of_row_[d->slack_rows[l]] = d->ncols_rng + l;
        head_.resize(m);
        std::vector<int> perm(n);
        std::iota(perm.begin(), perm.end(), 0);
        std::shuffle(perm.begin(), perm.end(), rng_);
        for (int k = 0; k < m; ++k) head_[k] = (k % 2 == 0 && k / 2 < n) ? perm[k / 2] : slack_of_row_[k];
        vstat_.assign(d->ncols_slk + 2 * m + 1, 0);
        xbasic_.assign(m, 0.0);
        sol_.head = head_.data();
        sol_.vstat = vstat_.data();
        sol_.xbasic = xbasic_.data();
        lp_->solution = &sol_;
        EXPECT_EQ(0, (lu_create<V, P>(env, lp_)));
        refactor();
    }
    ~BasisRun() {
        lp_->solution = nullptr;
        lp_free(env_, &lp_);
    }

    void refactor() {
        double u = 0.01;
        const int st = lu_factor_basis(env_, lp_, &u, 1, nullptr, 1e-11);
        ASSERT_TRUE(st == 0 || st == 9002) << st;
        ASSERT_TRUE((lu_is_copy<V, P>(*lp_->factor)));
    }
    LuFactor<V, P>& f() { return static_cast<LuFactor<V, P>&>(*lp_->factor); }
    zlmlp* lp() { return lp_; }
    int m() const { return md_.m; }
    // How another column's solve meets the entering one (see pivot()).
    void set_stale_spike(Stale mode) { stale_spike_ = mode; }

    int head(int q) const { return head_[q]; }
    std::vector<std::pair<int, double>> column(int j) const {
        const lp_data* d = lp_->data;
        std::vector<std::pair<int, double>> out;
        if (j < d->ncols_rng) {
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                out.push_back({d->matind[p], d->matval[p]});
        } else {
            out.push_back({d->slack_rows[j - d->ncols_rng], d->slack_sign[j - d->ncols_rng]});
        }
        return out;
    }

    // Dense B⁻¹ in long double by Gauss–Jordan with partial pivoting:
    // inv[j][r], j basis position, r row.
    std::vector<LD> dense_inverse() const {
        const int m = md_.m;
        std::vector<LD> a(static_cast<std::size_t>(m) * m, 0), inv(static_cast<std::size_t>(m) * m, 0);
        for (int q = 0; q < m; ++q)
            for (auto& [r, v] : column(head_[q])) a[static_cast<std::size_t>(r) * m + q] += v;
        for (int i = 0; i < m; ++i) inv[static_cast<std::size_t>(i) * m + i] = 1;
        // Solve B·X = I for X = B⁻¹ (rows of X by basis position).
        std::vector<int> piv_row(m);
        for (int c = 0; c < m; ++c) {
            int p = c;
            for (int r = c + 1; r < m; ++r)
                if (std::fabs(a[static_cast<std::size_t>(r) * m + c]) > std::fabs(a[static_cast<std::size_t>(p) * m + c])) p = r;
            for (int k = 0; k < m; ++k) {
                std::swap(a[static_cast<std::size_t>(c) * m + k], a[static_cast<std::size_t>(p) * m + k]);
                std::swap(inv[static_cast<std::size_t>(c) * m + k], inv[static_cast<std::size_t>(p) * m + k]);
            }
            const LD d = a[static_cast<std::size_t>(c) * m + c];
            for (int k = 0; k < m; ++k) {
                a[static_cast<std::size_t>(c) * m + k] /= d;
                inv[static_cast<std::size_t>(c) * m + k] /= d;
            }
            for (int r = 0; r < m; ++r) {
                if (r == c) continue;
                const LD t = a[static_cast<std::size_t>(r) * m + c];
                if (t == 0) continue;
                for (int k = 0; k < m; ++k) {
                    a[static_cast<std::size_t>(r) * m + k] -= t * a[static_cast<std::size_t>(c) * m + k];
                    inv[static_cast<std::size_t>(r) * m + k] -= t * inv[static_cast<std::size_t>(c) * m + k];
                }
            }
        }
        return inv;  // row q of X is basis position q
    }

    // One random pivot: a nonbasic structural enters at the position of
    // largest magnitude in its FTRAN.
    bool pivot() {
        const int m = md_.m;
        std::vector<char> basic(lp_->data->ncols_slk, 0);
        for (int k = 0; k < m; ++k) basic[head_[k]] = 1;
        for (int tries = 0; tries < 20; ++tries) {
            const int j = static_cast<int>(rng_() % md_.n);
            if (basic[j]) continue;
            // The entering column's FTRAN keeps its spike for the update,
            // as the simplex does.
            std::vector<std::int32_t> ci, hi(m);
            std::vector<double> cv, x(m, 0.0);
            for (auto& [r, v] : column(j)) ci.push_back(r), cv.push_back(v);
            spx_svec col{static_cast<std::int32_t>(ci.size()), ci.data(), cv.data()};
            spx_hvec res{m, 0, -1, hi.data(), x.data()};
            const int other = (j + 1) % md_.n;
            std::vector<std::int32_t> oi, ohi(m);
            std::vector<double> ov, ox(m, 0.0);
            for (auto& [r, v] : column(other)) oi.push_back(r), ov.push_back(v);
            spx_svec ocol{static_cast<std::int32_t>(oi.size()), oi.data(), ov.data()};
            spx_hvec ores{m, 0, -1, ohi.data(), ox.data()};
            if (stale_spike_ == Stale::kDenseAfterOther) {
                // Another column's entering solve kept its spike and its
                // pivot was not made; this column is solved densely, which
                // keeps no spike: the update must not take the other one.
                lu_ftran_packed(f(), &ores, &ocol, other, clk_dummy_counter());
                std::vector<double> a(m, 0.0);
                for (auto& [r, v] : column(j)) a[r] += v;
                lu_ftran(f(), x.data(), a.data(), clk_dummy_counter());
            } else if (stale_spike_ == Stale::kDenseKeeps) {
                // As the dual's dense road: after another column's kept
                // spike, the dense solve keeps this column's own, and the
                // update takes it.
                lu_ftran_packed(f(), &ores, &ocol, other, clk_dummy_counter());
                std::vector<double> a(m, 0.0);
                for (auto& [r, v] : column(j)) a[r] += v;
                EXPECT_EQ(0, spx_solve_ftran_dense_entering(lp_, j, x.data(), a.data(), clk_dummy_counter()));
                EXPECT_EQ(j, f().spike_col);
            } else {
                lu_ftran_packed(f(), &res, &col, j, clk_dummy_counter());
            }
            if (stale_spike_ == Stale::kOtherAfterOwn) {
                // After the entering column's own solve, another column's
                // spike is kept by each keep path in turn: the tag follows
                // the spike, so the update loads the entering column again.
                std::vector<double> r1(m, 0.0);
                std::int64_t w1 = 0;
                switch (keep_turn_++ % 3) {
                    case 0: lu_load_column(f(), &ocol, other, clk_dummy_counter()); break;
                    case 1: lu_ftran_counted(f(), &ores, &ocol, &w1, other, clk_dummy_counter()); break;
                    default: lu_ftran_pair(f(), &ores, &ocol, r1.data(), &col, other, clk_dummy_counter()); break;
                }
                EXPECT_EQ(other, f().spike_col);
            }
            int r = 0;
            for (int k = 1; k < m; ++k)
                if (std::fabs(x[k]) > std::fabs(x[r])) r = k;
            if (std::fabs(x[r]) < 1e-3) continue;
            spx_work* sw = lp_->spx_work;
            sw->leave_pos = r;
            sw->enter_col = j;
            sw->pivot_column = x.data();
            const int before = f().update_count;
            std::int32_t status = 0;
            lu_update_pivot(lp_, 0, &status, clk_dummy_counter(), x[r]);
            if (status == 0) { EXPECT_EQ(0, lu_update_refactor_check(env_, lp_)); }
            sw->pivot_column = nullptr;
            head_[r] = j;
            // A refused or costly update refactorized the old basis.
            if (status != 0 || f().update_count != before + 1) refactor();
            return true;
        }
        return false;
    }

private:
    zlmenv* env_;
    Model md_;
    std::mt19937 rng_;
    zlmlp* lp_ = nullptr;
    lp_solution sol_{};
    std::vector<int> head_;
    std::vector<std::int32_t> vstat_;
    std::vector<double> xbasic_;
    std::vector<int> slack_of_row_;
    Stale stale_spike_ = Stale::kNone;
    int keep_turn_ = 0;
};

::testing::AssertionResult close(const std::vector<double>& got, const std::vector<LD>& ref, double tol) {
    LD scale = 1;
    for (LD r : ref) scale = std::max(scale, std::fabs(r));
    for (std::size_t i = 0; i < ref.size(); ++i)
        if (std::fabs(static_cast<LD>(got[i]) - ref[i]) > tol * scale)
            return ::testing::AssertionFailure() << "entry " << i << ": " << got[i] << " vs "
                                                 << static_cast<double>(ref[i]);
    return ::testing::AssertionSuccess();
}

template <class V, class P>
::testing::AssertionResult scratch_clean(const LuFactor<V, P>& f) {
    for (int i = 0; i < f.rows; ++i) {
        if (f.work2[i] != V(0) || f.work3[i] != V(0) || f.work4[i] != V(0) || f.work5[i] != V(0))
            return ::testing::AssertionFailure() << "work vector not zero at " << i;
        if (f.mark1[i] != 0 || f.mark2[i] != 0) return ::testing::AssertionFailure() << "mark left at " << i;
    }
    if (f.heap.length != 0) return ::testing::AssertionFailure() << "heap not empty";
    for (std::int64_t i = 0; i < lu_bits_words(f.rows); ++i)
        if (f.pend_bits[i] != 0) return ::testing::AssertionFailure() << "pending bits left in word " << i;
    return ::testing::AssertionSuccess();
}

// Every solve form against the dense inverse; returns the dense FTRAN of a
// fixed right-hand side for the cross-copy comparison.
template <class V, class P>
std::vector<double> check_forms(BasisRun<V, P>& run, unsigned seed) {
    LuFactor<V, P>& f = run.f();
    const int m = run.m();
    const std::vector<LD> inv = run.dense_inverse();
    auto ftran_ref = [&](const std::vector<double>& a) {
        std::vector<LD> x(m, 0);
        for (int q = 0; q < m; ++q)
            for (int r = 0; r < m; ++r) x[q] += inv[static_cast<std::size_t>(q) * m + r] * a[r];
        return x;
    };
    auto btran_ref = [&](const std::vector<double>& c) {
        std::vector<LD> y(m, 0);
        for (int q = 0; q < m; ++q)
            for (int r = 0; r < m; ++r) y[r] += c[q] * inv[static_cast<std::size_t>(q) * m + r];
        return y;
    };
    const double tol = 1e-8;
    detclock* clk = clk_dummy_counter();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> first_x;
    for (int n : {1, std::max(2, m * 3 / 100), m}) {
        SCOPED_TRACE("nnz " + std::to_string(n));
        std::vector<double> a(m, 0.0), b(m, 0.0);
        for (int i = 0; i < n; ++i) a[rng() % m] = uni(rng);
        for (int i = 0; i < std::max(1, n / 2); ++i) b[rng() % m] = uni(rng);
        const std::vector<LD> xa = ftran_ref(a), xb = ftran_ref(b), ya = btran_ref(a);
        std::vector<double> x(m);
        lu_ftran(f, x.data(), a.data(), clk);
        EXPECT_TRUE(close(x, xa, tol));
        if (first_x.empty()) first_x = x;

        std::vector<std::int32_t> ai, bi, hi(m), hi2(m), ri(m);
        std::vector<double> av, bv, hv(m, 0.0), hv2(m, 0.0), rv(m), r1(m, 0.0);
        for (int r = 0; r < m; ++r) {
            if (a[r] != 0.0) ai.push_back(r), av.push_back(a[r]);
            if (b[r] != 0.0) bi.push_back(r), bv.push_back(b[r]);
        }
        ai.push_back(0), av.push_back(0), bi.push_back(0), bv.push_back(0);
        spx_svec sa{static_cast<std::int32_t>(ai.size() - 1), ai.data(), av.data()};
        spx_svec sb{static_cast<std::int32_t>(bi.size() - 1), bi.data(), bv.data()};
        spx_hvec h{m, 0, -1, hi.data(), hv.data()};
        spx_hvec h2{m, 0, -1, hi2.data(), hv2.data()};
        lu_ftran_sparse(f, &h, &sa, clk);
        EXPECT_TRUE(close(hv, xa, tol));
        lu_ftran_packed(f, &h2, &sa, -1, clk);
        EXPECT_EQ(0, std::memcmp(hv.data(), hv2.data(), sizeof(double) * m));
        std::int64_t work = 0;
        lu_ftran_counted(f, &h, &sa, &work, -1, clk);
        EXPECT_EQ(0, std::memcmp(hv.data(), hv2.data(), sizeof(double) * m));
        EXPECT_TRUE(scratch_clean(f));

        // Paired FTRAN: main a, companion b.
        lu_ftran_pair(f, &h, &sa, r1.data(), &sb, -1, clk);
        EXPECT_TRUE(close(hv, xa, tol));
        for (int q = 0; q < h.count; ++q) {
            const int c = hi[q];
            EXPECT_NEAR(static_cast<double>(xb[c]), r1[c], (LuTraits<V, P>::kExtended ? 1e-8 : 1e-5));
            r1[c] = 0.0;
        }
        for (double v : r1) EXPECT_EQ(0.0, v);
        EXPECT_TRUE(scratch_clean(f));

        std::vector<double> y(m);
        lu_btran(f, y.data(), a.data(), clk);
        EXPECT_TRUE(close(y, ya, tol));
        std::vector<std::int32_t> ci(ai);
        std::vector<double> cv(av);
        ci.resize(m + 1);  // the result needs room for m entries
        cv.resize(m + 1);
        spx_svec sc{sa.count, ci.data(), cv.data()};
        lu_btran_sparse(f, &sc, &sc, clk);
        std::vector<double> yd(m, 0.0);
        for (int q = 0; q < sc.count; ++q) yd[ci[q]] = cv[q];
        EXPECT_TRUE(close(yd, ya, tol));
        EXPECT_TRUE(scratch_clean(f));
    }
    for (int i : {0, m / 2, m - 1}) {
        SCOPED_TRACE("row " + std::to_string(i));
        std::vector<double> e(m, 0.0);
        e[i] = 1.0;
        const std::vector<LD> row = btran_ref(e);
        std::vector<std::int32_t> ri(m), ri2(m);
        std::vector<double> rv(m), rv2(m);
        spx_svec r{0, ri.data(), rv.data()}, r2{0, ri2.data(), rv2.data()};
        auto dense = [&](const spx_svec& s) {
            std::vector<double> d(m, 0.0);
            for (int q = 0; q < s.count; ++q) d[s.ind[q]] = s.val[q];
            return d;
        };
        lu_btran_unit_sparse(f, &r, i, clk);
        EXPECT_TRUE(close(dense(r), row, tol));
        lu_btran_row(f, &r, i, clk);
        EXPECT_TRUE(close(dense(r), row, tol));
        std::int64_t work = 0;
        f.unit_row_col = -1;
        lu_btran_row_counted(f, &r2, i, &work, clk);
        EXPECT_EQ(r.count, r2.count);
        if (r.count == r2.count) { EXPECT_EQ(0, std::memcmp(rv.data(), rv2.data(), sizeof(double) * r.count)); }
        // Paired with a dense second vector.
        std::vector<std::int32_t> si(m);
        std::vector<double> sv(m), res2(m);
        spx_hvec sec{m, 0, m, si.data(), sv.data()};
        std::vector<double> c(m);
        for (int q = 0; q < m; ++q) {
            si[q] = q;
            sv[q] = c[q] = std::sin(q + 1.0);
        }
        lu_btran_pair_row(f, &r, i, res2.data(), &sec, clk);
        EXPECT_TRUE(close(dense(r), row, tol));
        EXPECT_TRUE(close(res2, btran_ref(c), LuTraits<V, P>::kExtended ? 1e-8 : 1e-5));
        EXPECT_TRUE(scratch_clean(f));
        f.unit_row_col = -1;
    }
    return first_x;
}

// The factor's kept spike as (L position, value) pairs in position order.
template <class V, class P>
std::vector<std::pair<std::int32_t, V>> sorted_spike(const LuFactor<V, P>& f) {
    std::vector<std::pair<std::int32_t, V>> s;
    for (int e = 0; e < f.spike.count; ++e) s.push_back({f.spike.ind[e], f.spike.val[e]});
    std::sort(s.begin(), s.end());
    return s;
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), sizeof(double) * x.size()) == 0;
}

// The entering column a_j beside one or two more dense vectors in one pass
// over the factor: each result bit for bit the single dense FTRAN's and each
// clock charged what that solve charges, the spike the packed FTRAN's. The
// other vectors: a row of the inverse (as steepest edge's rho), one dense
// with zeros and entries below the drop magnitude (so that at many
// positions one vector is applied and another skipped), and zero; inputs
// sharing arrays with other lanes' outputs, as the dual passes them.
template <class V, class P>
void check_dense_lanes(BasisRun<V, P>& run, int j, const std::vector<double>& a,
                       const std::vector<std::pair<std::int32_t, V>>& spike, std::mt19937& rng) {
    LuFactor<V, P>& f = run.f();
    const int m = run.m();
    std::vector<std::int32_t> ri(m);
    std::vector<double> rv(m);
    spx_svec rho{0, ri.data(), rv.data()};
    lu_btran_unit_sparse(f, &rho, static_cast<std::int32_t>(rng() % m), clk_dummy_counter());
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> row(m, 0.0), mixed(m, 0.0), zero(m, 0.0);
    for (int e = 0; e < rho.count; ++e) row[rho.ind[e]] = rho.val[e];
    for (int i = 0; i < m; ++i) {
        const unsigned pick = rng() % 4;
        mixed[i] = pick == 0 ? 0.0 : pick == 1 ? 1e-20 * uni(rng) : uni(rng);
    }
    const std::vector<std::vector<const std::vector<double>*>> cases = {
        {&row, &mixed}, {&mixed, &row}, {&row}, {&zero}, {&mixed}};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const int lanes = 1 + static_cast<int>(cases[c].size());
        // Clocks that count plain units: the single solves' and the lanes'.
        detclock single[kLuDenseLanes] = {{{0}, 0}, {{0}, 0}, {{0}, 0}};
        detclock joint[kLuDenseLanes] = {{{0}, 0}, {{0}, 0}, {{0}, 0}};
        std::vector<std::vector<double>> want(lanes, std::vector<double>(m)), got(lanes, std::vector<double>(m));
        lu_ftran(f, want[0].data(), a.data(), &single[0]);
        for (int l = 1; l < lanes; ++l) lu_ftran(f, want[l].data(), cases[c][l - 1]->data(), &single[l]);
        // Lane l > 0 reads its input from lane (l mod (lanes-1)) + 1's
        // output array, filled with the input first.
        double* out[kLuDenseLanes];
        const double* in[kLuDenseLanes];
        detclock* clk[kLuDenseLanes];
        for (int l = 0; l < lanes; ++l) {
            out[l] = got[l].data();
            clk[l] = &joint[l];
        }
        in[0] = a.data();
        for (int l = 1; l < lanes; ++l) {
            const int host = l % (lanes - 1) + 1;
            got[host] = *cases[c][l - 1];
            in[l] = got[host].data();
        }
        std::int64_t saved = 0;
        ASSERT_EQ(0, spx_solve_ftran_dense_entering_lanes(run.lp(), j, lanes, out, in, clk, &saved));
        for (int l = 0; l < lanes; ++l) {
            SCOPED_TRACE("lane " + std::to_string(l));
            EXPECT_TRUE(same_bits(want[l], got[l]));
            // A lane solved in place is charged no copy of its input.
            const bool own = in[l] == out[l];
            EXPECT_EQ(clk_count(&single[l]) - (own ? 2 * static_cast<std::uint64_t>(m) : 0), clk_count(&joint[l]));
        }
        EXPECT_EQ(j, f.spike_col);
        EXPECT_EQ(spike, sorted_spike(f));
        EXPECT_TRUE(scratch_clean(f));
        f.spike.count = 0;
        f.spike_col = -1;
    }
}

// The dense solve of an entering column that keeps its spike: its result
// is the dense FTRAN's and its spike the packed FTRAN's, bit for bit; so
// with other vectors in the same pass.
template <class V, class P>
void check_dense_entering(BasisRun<V, P>& run, unsigned seed) {
    LuFactor<V, P>& f = run.f();
    const int m = run.m();
    std::mt19937 rng(seed);
    detclock* clk = clk_dummy_counter();
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE("solve " + std::to_string(t));
        // An entering candidate: a structural column outside the basis.
        std::vector<char> basic(run.lp()->data->ncols_slk, 0);
        for (int q = 0; q < m; ++q) basic[run.head(q)] = 1;
        int j = static_cast<int>(rng() % run.lp()->data->ncols_rng);
        while (basic[j]) j = (j + 1) % run.lp()->data->ncols_rng;
        std::vector<std::int32_t> ci;
        std::vector<double> cv;
        for (auto& [r, v] : run.column(j)) ci.push_back(r), cv.push_back(v);
        const spx_svec col{static_cast<std::int32_t>(ci.size()), ci.data(), cv.data()};
        std::vector<std::int32_t> hi(m);
        std::vector<double> hv(m, 0.0);
        spx_hvec single{m, 0, 0, hi.data(), hv.data()};
        lu_ftran_packed(f, &single, &col, j, clk);
        const std::vector<std::pair<std::int32_t, V>> spike1 = sorted_spike(f);
        f.spike.count = 0;
        f.spike_col = -1;
        std::vector<double> a(m, 0.0), x3(m, 0.0), x4(m, 0.0);
        for (int e = 0; e < col.count; ++e) a[col.ind[e]] += col.val[e];
        lu_ftran(f, x3.data(), a.data(), clk);
        ASSERT_EQ(0, spx_solve_ftran_dense_entering(run.lp(), j, x4.data(), a.data(), clk));
        EXPECT_EQ(x3, x4);
        EXPECT_EQ(j, f.spike_col);
        EXPECT_EQ(spike1, sorted_spike(f));
        EXPECT_TRUE(scratch_clean(f));
        f.spike.count = 0;
        f.spike_col = -1;
        // In place, with and without the spike: the same bits, and the same
        // charge as the solve from a right-hand side of its own.
        for (const int keep : {j, -1}) {
            SCOPED_TRACE(keep < 0 ? "in place" : "in place, entering");
            detclock apart{{0}, 0};
            detclock over{{0}, 0};
            ASSERT_EQ(0, spx_solve_ftran_dense_entering(run.lp(), j, x4.data(), a.data(), &apart));
            f.spike.count = 0;
            f.spike_col = -1;
            std::vector<double> x5 = a;
            ASSERT_EQ(0, spx_solve_ftran_dense_over(run.lp(), keep, x5.data(), &over));
            EXPECT_EQ(x3, x5);
            EXPECT_EQ(clk_count(&apart), clk_count(&over));
            EXPECT_EQ(keep, f.spike_col);
            if (keep >= 0) { EXPECT_EQ(spike1, sorted_spike(f)); }
            EXPECT_TRUE(scratch_clean(f));
            f.spike.count = 0;
            f.spike_col = -1;
        }
        check_dense_lanes(run, j, a, spike1, rng);
    }
}

struct SolveBases : public ::testing::Test {
    void SetUp() override {
        int st = -1;
        env_ = env_open(&st);
        ASSERT_EQ(0, st);
    }
    void TearDown() override { env_close(&env_); }
    zlmenv* env_ = nullptr;

    template <class V, class P>
    std::vector<std::vector<double>> run(const Model& md, unsigned seed, Stale stale_spike = Stale::kNone) {
        BasisRun<V, P> b(env_, md, seed);
        b.set_stale_spike(stale_spike);
        std::vector<std::vector<double>> xs;
        int done = 0;
        for (int target : {0, 3, 30}) {
            SCOPED_TRACE("after " + std::to_string(target) + " updates");
            while (done < target && b.pivot()) ++done;
            xs.push_back(check_forms(b, seed + target));
        }
        return xs;
    }

    void all_copies(const Model& md, unsigned seed) {
        auto a = run<double, std::int64_t>(md, seed);
        auto bb = run<double, std::int32_t>(md, seed);
        auto c = run<long double, std::int64_t>(md, seed);
        auto d = run<long double, std::int32_t>(md, seed);
        // The two double copies follow the same pivots bit for bit, and so
        // do the two extended ones; across precisions within tolerance.
        ASSERT_EQ(a.size(), bb.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i], bb[i]);
            EXPECT_EQ(c[i], d[i]);
            for (std::size_t k = 0; k < a[i].size(); ++k)
                EXPECT_NEAR(a[i][k], c[i][k], 1e-8 * (1 + std::fabs(c[i][k])));
        }
    }
};

TEST_F(SolveBases, NetlibBasesInEveryCopy) {
    for (const char* name : {"afiro", "sc50a", "adlittle", "blend", "sc105"}) {
        SCOPED_TRACE(name);
        Model md;
        if (!load_netlib(env_, name, &md)) GTEST_SKIP() << "needs ../shared/data/netlib";
        all_copies(md, 17);
    }
}

TEST_F(SolveBases, DenseEnteringSolveKeepsThePackedSpike) {
    std::vector<std::pair<std::string, Model>> models = {{"random", random_model(300, 600, 41)}};
    for (const char* name : {"afiro", "sc105", "bandm"}) {
        Model md;
        if (load_netlib(env_, name, &md)) models.push_back({name, md});
    }
    for (const auto& [name, md] : models) {
        SCOPED_TRACE(name);
        auto each = [&](auto tag) {
            using V = typename decltype(tag)::first_type;
            using P = typename decltype(tag)::second_type;
            BasisRun<V, P> b(env_, md, 23);
            int done = 0;
            for (int target : {0, 3, 40, 150}) {
                SCOPED_TRACE("after " + std::to_string(target) + " updates");
                while (done < target && b.pivot()) ++done;
                // A small model may run out of entering candidates first.
                ASSERT_GE(done, std::min(target, 40));
                check_dense_entering(b, 7 + target);
            }
        };
        each(std::pair<double, std::int64_t>{});
        each(std::pair<double, std::int32_t>{});
        each(std::pair<long double, std::int64_t>{});
        each(std::pair<long double, std::int32_t>{});
    }
}

// An entering solve that kept its column's spike, followed by a pivot on
// another column (the dual simplex after a candidate it did not take):
// solved by the plain dense FTRAN the factor holds a spike of the wrong
// column, and the update must load the entering column itself; solved by
// the dense FTRAN that keeps its spike, the update takes the new one. The
// runs check every solve form on the updated factors.
TEST_F(SolveBases, UpdateIgnoresASpikeKeptForAnotherColumn) {
    for (const char* name : {"afiro", "sc50a", "adlittle"}) {
        SCOPED_TRACE(name);
        Model md;
        if (!load_netlib(env_, name, &md)) GTEST_SKIP() << "needs ../shared/data/netlib";
        for (Stale mode : {Stale::kDenseAfterOther, Stale::kOtherAfterOwn, Stale::kDenseKeeps}) {
            run<double, std::int32_t>(md, 5, mode);
            run<long double, std::int64_t>(md, 5, mode);
        }
    }
}

// The estimate is ‖B‖∞ times a lower bound of ‖B⁻¹‖∞: between 1 and the
// true condition number; a factor only held still answers.
TEST_F(SolveBases, ConditionEstimateBoundedByTrueCondition) {
    for (const char* name : {"afiro", "sc50a", "blend"}) {
        SCOPED_TRACE(name);
        Model md;
        if (!load_netlib(env_, name, &md)) GTEST_SKIP() << "needs ../shared/data/netlib";
        BasisRun<long double, std::int32_t> b(env_, md, 3);
        const int m = b.m();
        const std::vector<LD> inv = b.dense_inverse();
        LD norm_inv = 0, norm_b = 0;
        std::vector<LD> rows(m, 0);
        for (int q = 0; q < m; ++q) {
            LD s = 0;
            for (int r = 0; r < m; ++r) s += std::fabs(inv[static_cast<std::size_t>(q) * m + r]);
            norm_inv = std::max(norm_inv, s);
            for (auto& [r, v] : b.column(b.head(q))) rows[r] += std::fabs(v);
        }
        for (LD s : rows) norm_b = std::max(norm_b, s);
        double est = 0.0;
        ASSERT_EQ(0, lu_condition_estimate(env_, b.lp(), &est, 1e37));
        EXPECT_GE(est, 1.0 - 1e-12);
        EXPECT_LE(est, static_cast<double>(norm_b * norm_inv) * (1 + 1e-9));
        EXPECT_TRUE(scratch_clean(b.f()));
        b.f().factored_held = 1;
        b.f().factored = 0;
        double held = 0.0;
        EXPECT_EQ(0, lu_condition_estimate_x32(env_, b.lp(), &held, 1e37));
        EXPECT_EQ(est, held);
        b.f().factored_held = 0;
        EXPECT_EQ(1258, lu_condition_estimate(env_, b.lp(), &held, 1e37));
        EXPECT_EQ(-1.0, held);
        b.f().factored = 1;
        // A cap below the growth of the transposed solve gives 1e75.
        EXPECT_EQ(0, lu_condition_estimate(env_, b.lp(), &held, 0.5));
        EXPECT_EQ(1e75, held);
    }
}

TEST_F(SolveBases, GeneratedSparseBasis) {
    all_copies(random_model(400, 600, 5), 9);
}

}  // namespace
}  // namespace zelmo::test
