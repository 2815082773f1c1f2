// Linear form of the set constraints over the membership columns of their
// set variables. Values are matched through a sorted index of each domain,
// so every kind is linear (up to the sort) in the domains it reads. Rows are
// collected and added in one call at the end; binaries are added before the
// rows that name them.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "gencons/setvars.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;

// Growable row store over the environment's allocator.
class row_batch {
public:
    // Errors are sticky: after a failed allocation row() and term() do nothing and flush() returns
    // the code, so the builders need not check each call.
    explicit row_batch(zlmenv* env) : env_(env) {}
    row_batch(const row_batch&) = delete;
    row_batch& operator=(const row_batch&) = delete;
    ~row_batch() {
        mem_allocator* a = env_allocator(env_);
        mem_free(a, rhs_);
        mem_free(a, sense_);
        mem_free(a, beg_);
        mem_free(a, ind_);
        mem_free(a, val_);
    }
    int status() const { return rc_; }
    // Starts a row; terms follow through term().
    void row(char sense, double rhs) {
        if (rc_ != 0 || !grow_rows()) return;
        rhs_[nrows_] = rhs;
        sense_[nrows_] = sense;
        // Stores where the row's terms begin; they run up to the next row's start or the total
        // count. A row may have no terms, which lin_domain uses to state 0 = 1.
        beg_[nrows_] = nnz_;
        ++nrows_;
    }
    void term(std::int32_t j, double v) {
        if (rc_ != 0 || !grow_nz()) return;
        ind_[nnz_] = j;
        val_[nnz_] = v;
        ++nnz_;
    }
    int flush(zlmlp* lp) {
        // Nothing reaches the problem if an earlier step failed, and an empty batch skips the
        // call. Resetting both counts keeps a second flush from adding the same rows again.
        if (rc_ == 0 && nrows_ > 0) rc_ = gc_add_rows(env_, lp, nrows_, nnz_, rhs_, sense_, beg_, ind_, val_, nullptr);
        clk_charge_env(env_, 3 * static_cast<std::uint64_t>(nnz_));
        nrows_ = 0;
        nnz_ = 0;
        return rc_;
    }

private:
    template <class T>
    bool grow(T** p, std::int64_t need, std::int64_t* cap) {
        if (need <= *cap) return true;
        // Capacities go 16, 32, 64 and so on. One doubling suffices because callers ask for a
        // single entry more than they hold.
        std::int64_t want = *cap < 16 ? 16 : *cap * 2;
        const std::uint64_t bytes = sizeof(T) * static_cast<std::uint64_t>(want);
        void* q = *p == nullptr ? mem_alloc(env_allocator(env_), bytes) : mem_realloc(env_allocator(env_), *p, bytes);
        if (q == nullptr) {
            rc_ = ZLMERR_NO_MEMORY;
            return false;
        }
        *p = static_cast<T*>(q);
        *cap = want;
        return true;
    }
    bool grow_rows() {
        // The three arrays share one recorded capacity, so each grows from the same old value and
        // rcap_ moves only after the last has succeeded. If the second fails, the first is merely
        // larger than recorded.
        std::int64_t c = rcap_;
        if (!grow(&rhs_, nrows_ + 1, &c)) return false;
        c = rcap_;
        if (!grow(&sense_, nrows_ + 1, &c)) return false;
        c = rcap_;
        if (!grow(&beg_, nrows_ + 1, &c)) return false;
        rcap_ = c;
        return true;
    }
    bool grow_nz() {
        std::int64_t c = zcap_;
        if (!grow(&ind_, nnz_ + 1, &c)) return false;
        c = zcap_;
        if (!grow(&val_, nnz_ + 1, &c)) return false;
        zcap_ = c;
        return true;
    }
    zlmenv* env_;
    int rc_ = 0;
    std::int32_t nrows_ = 0;
    std::int64_t nnz_ = 0, rcap_ = 0, zcap_ = 0;
    double* rhs_ = nullptr;
    char* sense_ = nullptr;
    std::int64_t* beg_ = nullptr;
    std::int32_t* ind_ = nullptr;
    double* val_ = nullptr;
};

// A set variable of the problem with its value index.
struct set_view {
    const setvar_record* r = nullptr;
    value_index ix{};
};

class set_views {
public:
    explicit set_views(zlmenv* env) : env_(env) {}
    set_views(const set_views&) = delete;
    set_views& operator=(const set_views&) = delete;
    ~set_views() {
        for (auto& v : v_) value_index_free(env_, &v.ix);
    }
    // The set variable j as the k-th view (k < 3); 1200 out of range.
    int open(zlmlp* lp, int k, int j) {
        gc_holder* h = nullptr;
        // The view borrows the holder's record and its index borrows dom, so both must outlive the
        // view. Open each k once per object, since value_index_build overwrites the previous order
        // pointer without freeing it.
        if (int rc = gc_get_holder(env_, lp, kGcSetVar, j, &h); rc != 0) return rc;
        v_[k].r = static_cast<const setvar_record*>(h->record);
        clk_charge_env(env_, 2 * static_cast<std::uint64_t>(v_[k].r->ndom));
        return value_index_build(env_, v_[k].r->dom, v_[k].r->ndom, &v_[k].ix);
    }
    const setvar_record* rec(int k) const { return v_[k].r; }
    // Membership column of the first possible value of set k equal to v, -1
    // when v is not possible.
    std::int32_t col_of(int k, double v) const {
        const std::int32_t p = value_index_find(&v_[k].ix, v);
        return p >= 0 ? v_[k].r->cols[p] : -1;
    }

private:
    zlmenv* env_;
    set_view v_[3];
};

// Adds the columns at once, not through the row batch. Callers read ncols beforehand to learn the
// first new index: with 40 columns and n = 3 the binaries are 40, 41 and 42. A count of zero
// succeeds without adding anything.
int add_binaries(zlmenv* env, zlmlp* lp, std::int32_t n) {
    if (n <= 0) return 0;
    mem_allocator* a = env_allocator(env);
    auto* types = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(n)));
    if (types == nullptr) return ZLMERR_NO_MEMORY;
    std::memset(types, 'B', static_cast<std::size_t>(n));
    const int rc = gc_add_cols(env, lp, n, nullptr, nullptr, nullptr, types, nullptr);
    mem_free(a, types);
    return rc;
}

int indicator(zlmenv* env, zlmlp* lp, std::int32_t z, std::int32_t y, char sense, double rhs) {
    const double one = 1.0;
    return ind_add_silent(env, lp, z, 0, 1, sense, rhs, &y, &one, kIndIf, nullptr);
}

// Kinds 16 and 17: y is the smallest (largest) weight of a member.
int lin_extreme(zlmenv* env, zlmlp* lp, const setweight_record* r, const setvar_record* s, bool is_min,
                row_batch& rows) {
    const std::int32_t y = r->result_cols.indices[0];
    // Only positions with both a weight and a domain value take part, so neither array is read
    // past its end when the lengths differ.
    const std::int32_t n = r->nweights < s->ndom ? r->nweights : s->ndom;
    if (n <= 0) return 0;
    double w0 = is_min ? kInf : -kInf;
    for (std::int32_t k = 0; k < n; ++k) w0 = is_min ? (r->weights[k] < w0 ? r->weights[k] : w0)
                                                     : (r->weights[k] > w0 ? r->weights[k] : w0);
    const std::int32_t t0 = lp->data->ncols;
    if (int rc = add_binaries(env, lp, n); rc != 0) return rc;
    for (std::int32_t k = 0; k < n; ++k) {
        const double w = r->weights[k];
        // Bounds y from one side by each member's weight: y <= w_k for the minimum, y >= w_k for
        // the maximum. The rows with t_k supply the opposite bound.
        if (int rc = indicator(env, lp, s->cols[k], y, is_min ? 'L' : 'G', w); rc != 0) return rc;
        rows.row('G', 0.0);  // t_k only for a member
        rows.term(s->cols[k], 1.0);
        rows.term(t0 + k, -1.0);
        rows.row(is_min ? 'L' : 'G', -w0);  // y beyond w_k when t_k, beyond the extreme otherwise
        // For the minimum the row reads y >= w0 + (w_k - w0) t_k. With weights 4, 7, 3, w0 is 3
        // and k = 0 gives y >= 3 + t_0: t_0 = 1 lifts the bound to 4, which meets the indicator's
        // y <= 4, while t_0 = 0 leaves y >= 3.
        rows.term(t0 + k, w - w0);
        rows.term(y, -1.0);
    }
    rows.row('G', 0.0);  // a non-empty set attains its extreme somewhere
    // Reads n * sum(t) >= sum(s). With n = 3 and two members, sum(t) must be at least 2/3, hence 1
    // for binaries. An empty set leaves each t at 0, and y is then bounded only by w0.
    for (std::int32_t k = 0; k < n; ++k) rows.term(t0 + k, static_cast<double>(n));
    for (std::int32_t k = 0; k < n; ++k) rows.term(s->cols[k], -1.0);
    return 0;
}

// Kind 19: S against the constant set V.
int lin_domain(zlmenv* env, const setvalues_record* r, const setvar_record* s, const set_views& sv,
               row_batch& rows) {
    value_index vix{};
    if (int rc = value_index_build(env, r->vals, r->nvals, &vix); rc != 0) return rc;
    // Covering needs each value of V to be possible for S; one outside the domain makes the
    // constraint infeasible, written as an empty row.
    if (r->covers)
        for (std::int32_t q = 0; q < r->nvals; ++q)
            if (sv.col_of(0, r->vals[q]) < 0) rows.row('E', 1.0);  // 0 = 1
    for (std::int32_t k = 0; k < s->ndom; ++k) {
        const bool in_v = value_index_find(&vix, s->dom[k]) >= 0;
        if (in_v && r->covers) {
            rows.row('E', 1.0);
            rows.term(s->cols[k], 1.0);
        }
        // Avoiding V removes the shared values, staying within V removes the others. For domain
        // {1, 2, 3} and V = {2}, avoids fixes the column of 2 to zero and within fixes those of 1
        // and 3.
        if ((in_v && r->avoids) || (!in_v && r->within)) {
            rows.row('E', 0.0);
            rows.term(s->cols[k], 1.0);
        }
    }
    // Strictness becomes a bound on the number of members. With three distinct values in V, covers
    // asks for at least 4 members and within for at most 2. If both flags are set, the two rows
    // contradict each other.
    if (r->strict && !r->avoids) {
        if (r->covers) {
            rows.row('G', r->nvals + 1.0);
            for (std::int32_t k = 0; k < s->ndom; ++k) rows.term(s->cols[k], 1.0);
        }
        if (r->within) {
            rows.row('L', r->nvals - 1.0);
            for (std::int32_t k = 0; k < s->ndom; ++k) rows.term(s->cols[k], 1.0);
        }
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(s->ndom + r->nvals));
    value_index_free(env, &vix);
    return 0;
}

// Kinds 23 and 25: one binary z per value of A that B can hold too.
int lin_pairs_with_z(zlmenv* env, zlmlp* lp, bool differ, const set_views& sv, row_batch& rows) {
    const setvar_record* A = sv.rec(0);
    const setvar_record* B = sv.rec(1);
    // Counted first so that the binaries arrive in one call; the loop below repeats the same test
    // and so uses exactly m of them, from z0 up.
    std::int32_t m = 0;
    for (std::int32_t i = 0; i < A->ndom; ++i)
        if (sv.col_of(1, A->dom[i]) >= 0) ++m;
    const std::int32_t z0 = lp->data->ncols;
    if (int rc = add_binaries(env, lp, m); rc != 0) return rc;
    std::int32_t z = z0;
    for (std::int32_t i = 0; i < A->ndom; ++i) {
        const std::int32_t bj = sv.col_of(1, A->dom[i]);
        if (bj < 0) continue;
        if (differ) {
            // z = 1 forces exactly one of a_i, b_j
            rows.row('L', 2.0);
            // With z = 1 the two rows read a + b <= 1 and a + b >= 1. With z = 0 they read a + b
            // <= 2 and a + b >= 0, which binaries always satisfy.
            rows.term(z, 1.0);
            rows.term(A->cols[i], 1.0);
            rows.term(bj, 1.0);
            rows.row('G', 0.0);
            rows.term(z, -1.0);
            rows.term(A->cols[i], 1.0);
            rows.term(bj, 1.0);
        } else {
            // z = 1 only when both hold the shared value
            rows.row('L', 0.0);
            // The rows say z <= a and z <= b. z may stay 0 when both are 1, as one witness is
            // enough.
            rows.term(z, 1.0);
            rows.term(A->cols[i], -1.0);
            rows.row('L', 0.0);
            rows.term(z, 1.0);
            rows.term(bj, -1.0);
        }
        ++z;
    }
    // At least one witness is required. For an intersection with no common possible value the row
    // is empty and reads 0 >= 1, so the problem is infeasible.
    rows.row('G', 1.0);
    for (std::int32_t k = z0; k < z; ++k) rows.term(k, 1.0);
    if (differ) {
        // A member that the other set cannot hold proves a difference by itself, so its column
        // counts directly and needs no binary.
        for (std::int32_t i = 0; i < A->ndom; ++i)
            if (sv.col_of(1, A->dom[i]) < 0) rows.term(A->cols[i], 1.0);
        for (std::int32_t j = 0; j < B->ndom; ++j)
            if (sv.col_of(0, B->dom[j]) < 0) rows.term(B->cols[j], 1.0);
    }
    return 0;
}

// Kind 26: S differs from the constant set V.
int lin_neq_const(zlmenv* env, zlmlp* lp, const setvalues_record* r, const setvar_record* s, const set_views& sv,
                  row_batch& rows) {
    // If V has a value S cannot take, the constraint holds for every S and no row is needed. The
    // test comes before the index is built, so this return has nothing to free.
    for (std::int32_t q = 0; q < r->nvals; ++q)
        if (sv.col_of(0, r->vals[q]) < 0) return 0;  // S can never equal V
    value_index vix{};
    if (int rc = value_index_build(env, r->vals, r->nvals, &vix); rc != 0) return rc;
    std::int32_t m = 0;
    for (std::int32_t k = 0; k < s->ndom; ++k)
        if (value_index_find(&vix, s->dom[k]) >= 0) ++m;
    const std::int32_t z0 = lp->data->ncols;
    int rc = add_binaries(env, lp, m);
    std::int32_t z = z0;
    for (std::int32_t k = 0; rc == 0 && k < s->ndom; ++k) {
        if (value_index_find(&vix, s->dom[k]) < 0) continue;
        rows.row('E', 1.0);  // z = 1 when the value is missing from S
        rows.term(z++, 1.0);
        rows.term(s->cols[k], 1.0);
    }
    if (rc == 0) {
        // S differs if a value of V is missing or a value outside V is present. For domain {1, 2,
        // 3} and V = {1, 2} the row is z_1 + z_2 + s_3 >= 1, which excludes just S = {1, 2}. For
        // an empty V it asks for a non-empty S.
        rows.row('G', 1.0);
        for (std::int32_t k = z0; k < z; ++k) rows.term(k, 1.0);
        for (std::int32_t k = 0; k < s->ndom; ++k)
            if (value_index_find(&vix, s->dom[k]) < 0) rows.term(s->cols[k], 1.0);
    }
    value_index_free(env, &vix);
    return rc;
}

}  // namespace

int setcon_linearise(zlmenv* env, zlmlp* lp, int kind, const void* record) {
    // Pending changes go in first because the helpers take ncols as the index of the next new
    // column.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    set_views sv(env);
    row_batch rows(env);
    int rc = 0;
    switch (kind) {
        case kGcSetMember:
        case kGcSetCard:
        case kGcSetSum:
        case kGcSetMin:
        case kGcSetMax: {
            // The shapes with a result column start alike.
            const auto* list = static_cast<const gc_col_list*>(record);
            // Without a single valid result column there is nothing to define, so the call
            // succeeds and adds no row.
            if (list->count != 1 || list->indices[0] < 0) return 0;
            const std::int32_t y = list->indices[0];
            const std::int32_t S = kind == kGcSetMember ? static_cast<const setmember_record*>(record)->setvar
                                   : kind == kGcSetCard ? static_cast<const setcard_record*>(record)->setvar
                                                        : static_cast<const setweight_record*>(record)->setvar;
            if ((rc = sv.open(lp, 0, S)) != 0) return rc;
            const setvar_record* s = sv.rec(0);
            if (kind == kGcSetMember) {
                const double v = static_cast<const setmember_record*>(record)->value;
                std::int32_t last = -1;
                for (std::int32_t k = 0; k < s->ndom; ++k)
                    if (s->dom[k] == v) last = k;
                // Sets y equal to the membership column. When v is not possible the second term is
                // missing and the row fixes y to 0.
                rows.row('E', 0.0);
                rows.term(y, 1.0);
                if (last >= 0) rows.term(s->cols[last], -1.0);
            } else if (kind == kGcSetCard || kind == kGcSetSum) {
                const auto* w = kind == kGcSetSum ? static_cast<const setweight_record*>(record) : nullptr;
                const std::int32_t n = w == nullptr ? s->ndom : (w->nweights < s->ndom ? w->nweights : s->ndom);
                rows.row('E', 0.0);
                rows.term(y, 1.0);
                // The row is y - sum(s_k) = 0 for the cardinality and y - sum(w_k s_k) = 0 for the
                // sum. Positions past the weight array add nothing.
                for (std::int32_t k = 0; k < n; ++k) rows.term(s->cols[k], w == nullptr ? -1.0 : -w->weights[k]);
            } else {
                rc = lin_extreme(env, lp, static_cast<const setweight_record*>(record), s, kind == kGcSetMin, rows);
            }
            break;
        }
        case kGcSetDomain:
        case kGcSetNeqCst: {
            const auto* r = static_cast<const setvalues_record*>(record);
            if ((rc = sv.open(lp, 0, r->setvar)) != 0) return rc;
            rc = kind == kGcSetDomain ? lin_domain(env, r, sv.rec(0), sv, rows)
                                      : lin_neq_const(env, lp, r, sv.rec(0), sv, rows);
            break;
        }
        case kGcSetSubset: {
            const auto* r = static_cast<const setpair_record*>(record);
            if ((rc = sv.open(lp, 0, r->first)) != 0 || (rc = sv.open(lp, 1, r->second)) != 0) return rc;
            const setvar_record *A = sv.rec(0), *B = sv.rec(1);
            for (std::int32_t k = 0; k < A->ndom; ++k) {
                const std::int32_t bp = sv.col_of(1, A->dom[k]);
                rows.row(bp >= 0 ? 'G' : 'E', 0.0);
                if (bp >= 0) rows.term(bp, 1.0);
                rows.term(A->cols[k], -1.0);
            }
            if (r->third != 0) {
                // Given the inclusion above, having at least one member more than A makes it
                // strict.
                rows.row('G', 1.0);
                for (std::int32_t j = 0; j < B->ndom; ++j) rows.term(B->cols[j], 1.0);
                for (std::int32_t k = 0; k < A->ndom; ++k) rows.term(A->cols[k], -1.0);
            }
            break;
        }
        case kGcSetUnion:
        case kGcSetIntersection: {
            const auto* r = static_cast<const setpair_record*>(record);
            // View 0 is the result set, views 1 and 2 are the operands; the col_of calls below
            // depend on this numbering.
            if ((rc = sv.open(lp, 0, r->first)) != 0 || (rc = sv.open(lp, 1, r->second)) != 0 ||
                (rc = sv.open(lp, 2, r->third)) != 0)
                return rc;
            const setvar_record *S = sv.rec(0), *A = sv.rec(1);
            for (std::int32_t k = 0; k < S->ndom; ++k) {
                const std::int32_t ai = sv.col_of(1, S->dom[k]), bj = sv.col_of(2, S->dom[k]);
                const std::int32_t sk = S->cols[k];
                if (kind == kGcSetUnion) {
                    rows.row('L', 0.0);  // a member of S comes from A or B
                    rows.term(sk, 1.0);
                    if (ai >= 0) rows.term(ai, -1.0);
                    if (bj >= 0) rows.term(bj, -1.0);
                    if (ai >= 0 || bj >= 0) {
                        rows.row('G', 0.0);  // a member of A or B is in S
                        // One row covers both operands: 2s >= a + b. With a = 1 and b = 0 it gives
                        // s >= 1/2, so a binary s must be 1.
                        rows.term(sk, 2.0);
                        if (ai >= 0) rows.term(ai, -1.0);
                        if (bj >= 0) rows.term(bj, -1.0);
                    }
                } else if (ai >= 0 && bj >= 0) {
                    rows.row('L', 0.0);
                    // 2s <= a + b keeps s at 0 unless both are 1, and s >= a + b - 1 forces it to
                    // 1 when they are.
                    rows.term(sk, 2.0);
                    rows.term(ai, -1.0);
                    rows.term(bj, -1.0);
                    rows.row('G', -1.0);
                    rows.term(sk, 1.0);
                    rows.term(ai, -1.0);
                    rows.term(bj, -1.0);
                } else {
                    rows.row('E', 0.0);
                    rows.term(sk, 1.0);
                }
            }
            if (kind == kGcSetUnion) {
                // Values S cannot hold must stay out of both operands; the loop above runs over
                // the domain of S and does not reach them.
                for (int side = 1; side <= 2; ++side) {
                    const setvar_record* T = sv.rec(side);
                    for (std::int32_t i = 0; i < T->ndom; ++i)
                        if (sv.col_of(0, T->dom[i]) < 0) {
                            rows.row('E', 0.0);
                            rows.term(T->cols[i], 1.0);
                        }
                }
            } else {
                for (std::int32_t i = 0; i < A->ndom; ++i) {
                    const std::int32_t bj = sv.col_of(2, A->dom[i]);
                    // What remains are values both operands can hold but S cannot: these may not
                    // be in A and B together. Values in the domain of S were settled above.
                    if (bj < 0 || sv.col_of(0, A->dom[i]) >= 0) continue;
                    rows.row('L', 1.0);
                    rows.term(A->cols[i], 1.0);
                    rows.term(bj, 1.0);
                }
            }
            break;
        }
        case kGcSetNullIntersect:
        case kGcSetIntersect:
        case kGcSetEq:
        case kGcSetNeq: {
            const auto* r = static_cast<const setpair_record*>(record);
            if ((rc = sv.open(lp, 0, r->first)) != 0 || (rc = sv.open(lp, 1, r->second)) != 0) return rc;
            const setvar_record *A = sv.rec(0), *B = sv.rec(1);
            if (kind == kGcSetIntersect || kind == kGcSetNeq) {
                rc = lin_pairs_with_z(env, lp, kind == kGcSetNeq, sv, rows);
                // Leaves the switch, so the rows from the helper still reach the flush at the end.
                break;
            }
            for (std::int32_t i = 0; i < A->ndom; ++i) {
                const std::int32_t bj = sv.col_of(1, A->dom[i]);
                if (kind == kGcSetNullIntersect) {
                    if (bj < 0) continue;
                    rows.row('L', 1.0);
                    rows.term(A->cols[i], 1.0);
                    rows.term(bj, 1.0);
                } else {
                    rows.row('E', 0.0);
                    rows.term(A->cols[i], 1.0);
                    if (bj >= 0) rows.term(bj, -1.0);
                }
            }
            // The loop over A misses values only B can hold; equality needs those to be absent
            // too.
            if (kind == kGcSetEq)
                for (std::int32_t j = 0; j < B->ndom; ++j)
                    if (sv.col_of(0, B->dom[j]) < 0) {
                        rows.row('E', 0.0);
                        rows.term(B->cols[j], 1.0);
                    }
            break;
        }
        default: return 0;
    }
    if (rc != 0) return rc;
    return rows.flush(lp);
}

}  // namespace zelmo
