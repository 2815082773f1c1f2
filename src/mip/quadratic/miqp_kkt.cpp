// The KKT problem of an indefinite QP and the set-up of a node LP of a
// linearised nonconvex QP: product columns carry the replaced terms in the
// linear objective, the convex part of the diagonal stays as a separable
// Q, the node's "indefqp" takes the whole Q, and the record keeps the
// linear part of the QP's first-order conditions for node presolve.
#include "mip/quadratic/miqp_kkt.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/mip_records.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "qp/kkt_arrays.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr int kParamScaInd = 1034;  // ZLM_PARAM_SCAIND
constexpr std::int64_t kMaxKktCols = 1073741823;  // 2^30 - 1
// Three times this is 2147483646, so kMaxInt - 3 * m in miqp_build_kkt cannot be negative.
constexpr std::int64_t kMaxKktRows = 715827882;
constexpr std::int64_t kMaxInt = 2147483647;
constexpr std::int64_t kMaxLong = 0x7fffffffffffffffLL;

// Q read by columns: the stored matrix, or for a separable Q one diagonal
// entry per column whose value is nonzero (a NaN counts as nonzero so
// that it reaches the checks of whoever reads the KKT problem).
struct q_columns {
    mem_allocator* a;
    std::int32_t n = 0;
    const std::int64_t* beg = nullptr;
    const std::int32_t* cnt = nullptr;
    const std::int32_t* ind = nullptr;
    const double* val = nullptr;
    // Filled only for a separable Q. Otherwise beg, cnt, ind and val point into the problem's own
    // matrix, which must outlive this view and is not freed by it.
    std::int64_t* own_beg = nullptr;
    std::int32_t* own_cnt = nullptr;
    std::int32_t* own_ind = nullptr;
    double* own_val = nullptr;
    q_columns(mem_allocator* al, std::int32_t cols) : a(al), n(cols) {}
    ~q_columns() {
        mem_free_and_null(a, &own_beg);
        mem_free_and_null(a, &own_cnt);
        mem_free_and_null(a, &own_ind);
        mem_free_and_null(a, &own_val);
    }
    q_columns(const q_columns&) = delete;
    q_columns& operator=(const q_columns&) = delete;
    // Zero without a Q and for columns past its end, so a loop over every column of the problem
    // needs no test of its own.
    std::int64_t count(std::int32_t k) const { return beg != nullptr && k < n ? cnt[k] : 0; }
};

int read_q(const zlmlp* lp, q_columns* qc) {
    const q_matrix* q = lp->q_obj != nullptr ? lp->q_obj->q : nullptr;
    if (q == nullptr) return 0;
    const std::int32_t n = std::min(qc->n, q->ncols);
    if (!q->diagonal) {
        qc->n = n;
        qc->beg = q->beg;
        qc->cnt = q->cnt;
        qc->ind = q->ind;
        qc->val = q->val;
        return 0;
    }
    qc->own_beg = blk_alloc<std::int64_t>(qc->a, std::max(n, 1));
    qc->own_cnt = blk_alloc<std::int32_t>(qc->a, std::max(n, 1));
    qc->own_ind = blk_alloc<std::int32_t>(qc->a, std::max(n, 1));
    qc->own_val = blk_alloc<double>(qc->a, std::max(n, 1));
    if (qc->own_beg == nullptr || qc->own_cnt == nullptr || qc->own_ind == nullptr || qc->own_val == nullptr)
        return ZLMERR_NO_MEMORY;
    std::int64_t z = 0;
    // A diagonal 4, 0, -2 gives begins 0, 1, 1, counts 1, 0, 1, indices 0, 2 and values 4, -2.
    for (std::int32_t k = 0; k < n; ++k) {
        const double v = q->diag != nullptr ? q->diag[k] : 0.0;
        qc->own_beg[k] = z;
        qc->own_cnt[k] = 0;
        if (v != 0.0 || std::isnan(v)) {
            qc->own_ind[z] = k;
            qc->own_val[z] = v;
            qc->own_cnt[k] = 1;
            ++z;
        }
    }
    qc->n = n;
    qc->beg = qc->own_beg;
    qc->cnt = qc->own_cnt;
    qc->ind = qc->own_ind;
    qc->val = qc->own_val;
    return 0;
}

}  // namespace

// With sigma = -1 for maximisation and 1 otherwise, the rows are A x + e s = b, then -sigma Q x +
// A'y + d = sigma c, then e y + w = 0, where e is the row's sign from kkt_slack_sign. The columns
// start at 0 for x, n for s, n + m for y, n + 2m for d and 2n + 2m for w; the bound loops and the
// entry loops must both keep to these offsets.
zlmlp* miqp_build_kkt(zlmenv* env, zlmlp* qp, int* status) {
    int local = 0;
    int* st = status != nullptr ? status : &local;
    *st = 0;
    if (!lp_is_valid(qp)) {
        *st = ZLMERR_NO_PROBLEM;
        return nullptr;
    }
    const std::int64_t n = qp->data->ncols, m = qp->data->nrows;
    // Tested in 64 bits before any cast to 32, since the column count 2n + 3m must fit an int.
    if (n > kMaxKktCols || m > kMaxKktRows || 2 * n > kMaxInt - 3 * m) {
        *st = ZLMERR_LIMITS_TOO_BIG;
        return nullptr;
    }
    q_columns qc(env_allocator(env), static_cast<std::int32_t>(n));
    if ((*st = read_q(qp, &qc)) != 0) return nullptr;
    if (lp_is_scaled(qp)) lp_unscale(env, qp);
    const lp_data* d = qp->data;
    std::int64_t nnz_a = 0, nnz_q = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        nnz_a += d->matcnt[k];
        nnz_q += qc.count(k);
    }
    const std::int64_t t = nnz_a + m;
    // The total is n + m + nnz_q + 2t. The tests go in this order so that none of them overflows
    // itself: t is bounded first, then 2t + nnz_q, then the whole.
    if (t > (std::int64_t{1} << 62) - 1 || kMaxLong - 2 * t < nnz_q || kMaxLong - n - m < nnz_q + 2 * t) {
        *st = ZLMERR_LIMITS_TOO_BIG;
        return nullptr;
    }
    // For n = 2, m = 1 with two entries in A and two in Q there are 7 columns, 4 rows and 11
    // entries: 4 for x, 1 for s, 3 for y, 2 for d and 1 for w.
    const std::int64_t cols = 2 * n + 3 * m, rows = n + 2 * m, nz = n + 3 * m + nnz_q + 2 * nnz_a;
    mem_allocator* al = env_allocator(env);
    kkt_arrays k(al);
    k.name = blk_alloc<char>(al, 4);
    k.obj = blk_calloc<double>(al, cols + 1);
    k.rhs = blk_calloc<double>(al, rows + 1);
    k.sense = blk_alloc<char>(al, rows + 1);
    k.beg = blk_alloc<std::int64_t>(al, cols + 2);
    k.cnt = blk_alloc<std::int32_t>(al, cols + 1);
    k.ind = blk_alloc<std::int32_t>(al, nz + 1);
    k.val = blk_alloc<double>(al, nz + 1);
    k.lb = blk_alloc<double>(al, cols + 1);
    k.ub = blk_alloc<double>(al, cols + 1);
    // The rows of A, for the multiplier columns: row_beg/row_col/row_val.
    env_array<std::int64_t> row_beg(env, m + 1);
    env_array<std::int32_t> row_col(env, std::max<std::int64_t>(nnz_a, 1));
    env_array<double> row_val(env, std::max<std::int64_t>(nnz_a, 1));
    if (k.name == nullptr || k.obj == nullptr || k.rhs == nullptr || k.sense == nullptr || k.beg == nullptr ||
        k.cnt == nullptr || k.ind == nullptr || k.val == nullptr || k.lb == nullptr || k.ub == nullptr ||
        row_beg.p == nullptr || row_col.p == nullptr || row_val.p == nullptr) {
        *st = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    std::memcpy(k.name, "kkt", 4);
    // Row lengths are counted one place up, so that the running sum turns them into starts:
    // lengths 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
    for (std::int64_t l = 0; l <= m; ++l) row_beg[l] = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++row_beg[d->matind[p] + 1];
    for (std::int64_t l = 0; l < m; ++l) row_beg[l + 1] += row_beg[l];
    {
        // A moving copy of the starts, so that row_beg itself stays intact for the y columns
        // below.
        env_array<std::int64_t> next(env, m + 1);
        if (next.p == nullptr) {
            *st = ZLMERR_NO_MEMORY;
            return nullptr;
        }
        for (std::int64_t l = 0; l < m; ++l) next[l] = row_beg[l];
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                const std::int64_t q = next[d->matind[p]]++;
                row_col[q] = j;
                row_val[q] = d->matval[p];
            }
    }
    const double sigma = d->objsense < 0 ? -1.0 : 1.0;
    for (std::int64_t r = 0; r < rows; ++r) k.sense[r] = 'E';
    for (std::int64_t l = 0; l < m; ++l) k.rhs[l] = d->rhs[l];
    for (std::int64_t j = 0; j < n; ++j) k.rhs[m + j] = sigma * d->obj[j];
    // Bounds by block: x, s, y, d, w.
    for (std::int64_t j = 0; j < n; ++j) {
        k.lb[j] = d->lb[j];
        k.ub[j] = d->ub[j];
        // The multiplier d may be negative only with a finite upper bound and positive only with a
        // finite lower one. For x >= 0 without an upper bound d lies in [0, inf); for a free x it
        // is fixed at 0.
        k.lb[n + 2 * m + j] = d->ub[j] < kInf ? -kInf : 0.0;
        k.ub[n + 2 * m + j] = d->lb[j] > -kInf ? kInf : 0.0;
    }
    for (std::int64_t l = 0; l < m; ++l) {
        const char s = d->sense[l];
        // An inequality gets s and w both in [0, inf); an equality has s fixed at 0 and w free.
        double slo = 0.0, shi = 0.0, wlo = 0.0, whi = kInf;
        if (s == 'E') {
            wlo = -kInf;
        } else if (s == 'R') {
            const double r = d->rngval != nullptr ? d->rngval[l] : 0.0;
            // The range may have either sign: -3 gives s in [-3, 0]. With both ends finite w is
            // free, as the row can be active at either.
            slo = std::min(0.0, r);
            shi = std::max(0.0, r);
            wlo = shi < kInf ? -kInf : 0.0;
            whi = slo > -kInf ? kInf : 0.0;
        } else {
            shi = kInf;
        }
        k.lb[n + l] = slo;
        k.ub[n + l] = shi;
        // y itself is free; its sign is held by the bounds of w through the row e y + w = 0.
        k.lb[n + m + l] = -kInf;
        k.ub[n + m + l] = kInf;
        k.lb[2 * n + 2 * m + l] = wlo;
        k.ub[2 * n + 2 * m + l] = whi;
    }
    // Entries, column by column.
    std::int64_t z = 0;
    // z counts entries and c columns over all five blocks. Each column is one open, its puts and
    // one close, as close takes the count from z; the blocks must follow the order of the offsets
    // used for the bounds.
    std::int64_t c = 0;
    auto open = [&]() { k.beg[c] = z; };
    auto put = [&](std::int64_t row, double v) {
        k.ind[z] = static_cast<std::int32_t>(row);
        k.val[z] = v;
        ++z;
    };
    auto close = [&]() {
        k.cnt[c] = static_cast<std::int32_t>(z - k.beg[c]);
        ++c;
    };
    for (std::int32_t j = 0; j < n; ++j) {
        open();
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) put(d->matind[p], d->matval[p]);
        // count is asked before beg is read, because beg is null without a Q and too short for
        // columns past its end.
        for (std::int64_t p = qc.count(j) > 0 ? qc.beg[j] : 0; p < (qc.count(j) > 0 ? qc.beg[j] + qc.cnt[j] : 0); ++p)
            put(m + qc.ind[p], -sigma * qc.val[p]);
        close();
    }
    for (std::int64_t l = 0; l < m; ++l) {
        open();
        put(l, kkt_slack_sign(d->sense[l]));
        close();
    }
    for (std::int64_t l = 0; l < m; ++l) {
        open();
        for (std::int64_t p = row_beg[l]; p < row_beg[l + 1]; ++p) put(m + row_col[p], row_val[p]);
        put(n + m + l, kkt_slack_sign(d->sense[l]));
        close();
    }
    for (std::int64_t j = 0; j < n; ++j) {
        open();
        put(m + j, 1.0);
        close();
    }
    for (std::int64_t l = 0; l < m; ++l) {
        open();
        put(n + m + l, 1.0);
        close();
    }
    k.beg[cols] = z;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(2 * z + 4 * cols + 2 * rows));
    // The scaling parameter is held at -1 for this one call only. The old value is put back before
    // the result is tested, so that a failed creation does not leave it changed.
    int scaind = 0;
    (void)param_get_int(env, kParamScaInd, &scaind);
    (void)param_set_int(env, kParamScaInd, -1);
    zlmlp* kkt = lp_create_from_arrays(env, st, &k.name, static_cast<std::int32_t>(cols),
                                       static_cast<std::int32_t>(rows), 1, &k.obj, &k.rhs, &k.sense, &k.beg, &k.cnt,
                                       &k.ind, &k.val, &k.lb, &k.ub, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       static_cast<std::int32_t>(cols + 1), static_cast<std::int32_t>(rows + 1), nz + 1,
                                       0, 0, nullptr);
    (void)param_set_int(env, kParamScaInd, scaind);
    if (kkt == nullptr) {
        if (*st == 0) *st = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    kkt->data->objoffset = 0.0;
    kkt->probtype = kProbLp;
    return kkt;
}

// Works in place on p->copy2: copies the side record, moves the linearised terms from the
// quadratic part to the objective, then gives indefqp the whole Q and builds the KKT problem from
// that. A failure can leave the node half set up, with its record attached.
int miqp_node_setup(zlmenv* env, zlmlp* p) {
    const std::int32_t t = p->probtype;
    const miqp_side_record* s = p->miqp_side;
    const bool quad = t == kProbQp || t == kProbMiqp || t == kProbFixedMiqp || t == kProbNodeQp;
    if (!quad || s == nullptr || (s->squares <= 0 && s->aux_columns <= 0)) return 0;
    zlmlp* node = p->copy2;
    if (!lp_is_valid(node) || node->indefqp == nullptr) return ZLMERR_NO_PROBLEM;
    miqp_side_free(env, node);
    if (int rc = miqp_side_create(env, node); rc != 0) return rc;
    miqp_side_record* r = node->miqp_side;
    mem_allocator* al = env_allocator(env);
    const std::int32_t n = s->count_a;
    std::uint64_t words = 0;
    // An empty or null source counts as success and leaves the target alone, so a pointer in r may
    // still be null after all copies succeed.
    auto copy = [&](auto** dst, const auto* src, std::int64_t count) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(*dst)>>;
        if (count <= 0 || src == nullptr) return true;
        *dst = blk_alloc<T>(al, count);
        if (*dst == nullptr) return false;
        std::memcpy(*dst, src, sizeof(T) * static_cast<std::size_t>(count));
        words += static_cast<std::uint64_t>(count);
        return true;
    };
    r->count_a = n;
    r->squares = s->squares;
    r->entry_count = s->entry_count;
    r->aux_columns = s->aux_columns;
    bool ok = copy(&r->square_factor, s->square_factor, s->squares) &&
              copy(&r->square_column, s->square_column, s->squares);
    if (ok && (s->squares > 0 || s->aux_columns > 0)) ok = copy(&r->values, s->values, n);
    if (ok && s->entry_count > 0)
        ok = copy(&r->term_begin, s->term_begin, static_cast<std::int64_t>(n) + 1) &&
             copy(&r->term_count, s->term_count, n) && copy(&r->term_partner, s->term_partner, s->entry_count) &&
             copy(&r->term_product, s->term_product, s->entry_count) &&
             copy(&r->entry_value, s->entry_value, s->entry_count);
    if (!ok) return ZLMERR_NO_MEMORY;
    // The convex remainder: the diagonal of the base columns whose squares
    // kept their place in Q, none for the product columns.
    const std::int32_t cols = node->data->ncols;
    env_array<double> diag(env, std::max(cols, 1));
    if (diag.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t j = 0; j < cols; ++j) diag[j] = j < n && r->values != nullptr ? r->values[j] : 0.0;
    double* obj = node->data->obj;
    // The objective is 0.5 x'Qx, so a square with Q_jj = -4 puts -2 on its product column. Its
    // diagonal entry must then go, or the term would count twice.
    for (std::int32_t q = 0; q < r->squares; ++q) {
        obj[r->square_column[q]] = 0.5 * r->values[r->square_factor[q]];
        diag[r->square_factor[q]] = 0.0;
    }
    // Each pair is taken from its smaller column only, so the value is not halved: Q_12 = Q_21 = 3
    // makes 3 x_1 x_2 and puts 3 on the product column.
    if (r->term_begin != nullptr)
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int64_t q = r->term_begin[j]; q < r->term_begin[j] + r->term_count[j]; ++q)
                if (r->term_partner[q] > j && r->term_product[q] >= 0) obj[r->term_product[q]] = r->entry_value[q];
    words += static_cast<std::uint64_t>(cols) + 2 * static_cast<std::uint64_t>(r->entry_count);
    // With every square linearised (binary programs), nothing convex is
    // left: the node relaxation stays an LP. An empty Q installed anyway
    // made every node a QP, solved by the QP simplex, whose warm starts
    // after cut rounds ended "non-optimal" where the dual simplex needs a
    // few hundred iterations from the same basis, and the search never
    // moved its bound.
    bool remainder = false;
    for (std::int32_t j = 0; j < cols && !remainder; ++j) remainder = diag[j] != 0.0;
    if (remainder)
        if (int rc = qp_copy_qpsep(env, node, diag.p); rc != 0) return -rc;
    // Must come before miqp_build_kkt, which reads Q from indefqp. The source is p, whose
    // objective still has the terms that were taken out of the node's own.
    if (int rc = qp_clone_qobj(env, p, node->indefqp); rc != 0) return rc;
    int rc = 0;
    zlmlp* kkt = miqp_build_kkt(env, node->indefqp, &rc);
    clk_charge(clk_current(env), words);
    if (kkt == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    r->qside_kkt = kkt;
    return 0;
}

}  // namespace zelmo
