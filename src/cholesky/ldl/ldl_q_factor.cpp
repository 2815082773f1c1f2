// The LDL' factor of the objective's Q alone, kept on the quadratic
// objective record for the QP presolve, with the summary it reads: the
// number of negative pivots, of 2x2 blocks and of significant entries per
// row of L.
#include <cmath>
#include <cstring>

#include "cholesky/ldl/ldl.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "runtime/detclock.hpp"
#include "presolve/setup_hooks.hpp"

namespace zelmo {

namespace {

// Below this a pivot's square root, an eigenvalue's square root, a factor
// entry or an eigenvector component counts as nothing.
constexpr double kSignificant = 1e-13;

}  // namespace

// Factors the objective's Q and condenses the result into counts of 2x2 blocks, negative 1x1
// pivots and significant entries per row. The factor lives in the ldl slot of the objective
// record: the build runs create, order, symbolic and numeric in that order, because each step
// reads what the earlier ones stored there. A step that fails ends the build and leaves the
// partial factor in the slot, where the next build releases it. Without a Q nothing is touched and
// 0 is returned. The summary needs a finished numeric factor, and it shares its 2x2 decision with
// the separable form through one split function.
int qpbar_factor_q(zlmenv* env, zlmlp* lp) {
    q_objective* rec = lp->q_obj;
    if (rec == nullptr || rec->q == nullptr) return 0;
    auto** slot = reinterpret_cast<ldl_factor**>(&rec->ldl);
    qpbar_free_factor(env, slot);
    if (int rc = qpbar_factor_create(env, slot, rec->q->nnz_cols); rc != 0) return rc;
    if (int rc = qpbar_order_q(env, rec); rc != 0) return rc;
    if (int rc = qpbar_symbolic(env, lp, nullptr, *slot, 0, 1, kLdlKindQ); rc != 0) return rc;
    return qpbar_ldl_factor(env, lp, nullptr, *slot, 0, kLdlKindQ);
}

void qpbar_eigen2x2(double a, double b, double c, double* l1, double* l2, double* p, double* q, double* r,
                    double* s) {
    // With a = 2, b = 2, c = -1: e = 3 and f = 5, so the eigenvalues are 3 and -2. The first
    // branch gives (4, 2) and (2, -4) before scaling to unit length.
    const double e = a - c;
    const double f = std::sqrt(4.0 * b * b + e * e);
    *l1 = 0.5 * (a + c + f);
    *l2 = 0.5 * (a + c - f);
    if (b == 0.0 && e == 0.0) {
        // A multiple of the identity: both formulas below give vectors of
        // length 0; every basis is an eigenbasis.
        *p = 1.0;
        *q = 0.0;
        *r = 0.0;
        *s = 1.0;
        return;
    }
    double pp, qq, rr, ss;
    // Both branches give the same directions up to sign. The choice makes e + f or f - e a sum of
    // two nonnegative terms, which avoids cancellation and keeps both lengths above zero when b is
    // 0 but e is not.
    if (a > c) {
        pp = 0.5 * (e + f);
        qq = b;
        rr = b;
        ss = -0.5 * (e + f);
    } else {
        pp = b;
        qq = 0.5 * (f - e);
        rr = 0.5 * (e - f);
        ss = b;
    }
    const double n1 = std::hypot(pp, qq), n2 = std::hypot(rr, ss);
    *p = pp / n1;
    *q = qq / n1;
    *r = rr / n2;
    *s = ss / n2;
}

ldl_block_split qpbar_split_2x2(double a, double b, double c) {
    ldl_block_split t{};
    qpbar_eigen2x2(a, b, c, &t.l1, &t.l2, &t.p, &t.q, &t.r, &t.s);
    // The test is on the root, so an eigenvalue counts once its size passes about 1e-26. For a =
    // 4, b = 0, c = 0 the eigenvalues are 4 and 0 with p = 1 and q = 0, so first is kept and
    // second is not.
    t.big1 = std::sqrt(std::fabs(t.l1)) > kSignificant;
    t.big2 = std::sqrt(std::fabs(t.l2)) > kSignificant;
    t.first = (t.big1 && std::fabs(t.p) > kSignificant) || (t.big2 && std::fabs(t.r) > kSignificant);
    t.second = (t.big1 && std::fabs(t.q) > kSignificant) || (t.big2 && std::fabs(t.s) > kSignificant);
    return t;
}

void qpbar_q_pivot_summary(ldl_factor* f, detclock* ticks, std::int64_t* count2x2, std::int64_t* negatives) {
    std::int64_t pairs = 0, neg = 0, total = 0;
    std::uint64_t work = static_cast<std::uint64_t>(f->n);
    // Starting from zero lets the summary be repeated on the same factor without adding to earlier
    // counts.
    if (f->sig_count != nullptr) std::memset(f->sig_count, 0, sizeof(std::int32_t) * static_cast<std::size_t>(f->n));
    std::int32_t* sig = f->sig_count;
    for (std::int32_t sn = 0; sn < f->nsuper; ++sn) {
        const std::int32_t* pt = f->snode_pivtype[sn];
        const std::int32_t* rl = f->snode_rowlist[sn];
        const double* blk = f->snode_block[sn];
        const std::int32_t R = f->snode_rows[sn], P = f->snode_cols[sn];
        if (pt == nullptr) continue;
        for (std::int32_t j = 0; j < P;) {
            const double* col = blk + static_cast<std::int64_t>(j) * R;
            if (pt[j] == kLdlPivot1x1) {
                const double d = col[j];
                // A pivot that fails this test drops its whole column: neither its sign nor the
                // entries below it are counted.
                if (std::sqrt(std::fabs(d)) > kSignificant) {
                    if (d < 0) ++neg;
                    // Counts are kept by problem index, which the row list supplies, not by
                    // position in the block.
                    ++sig[rl[j]];
                    ++total;
                    for (std::int32_t k = j + 1; k < R; ++k)
                        if (std::fabs(col[k]) > kSignificant) {
                            ++sig[rl[k]];
                            ++total;
                        }
                }
                work += static_cast<std::uint64_t>(R - j);
                j += 1;
            } else if (pt[j] == kLdlPivot2x2First) {
                // Each block counts here even if the split keeps neither column, and its negative
                // eigenvalues are not added to the negative count.
                ++pairs;
                const double* col2 = col + R;
                // The pivot block is read from its lower triangle, so b comes from the first
                // column's row j + 1. The rows of L therefore start at j + 2.
                const double a = col[j], b = col[j + 1], c = col2[j + 1];
                const ldl_block_split split = qpbar_split_2x2(a, b, c);
                const double det = a * c - b * b;
                const bool first = split.first, second = split.second;
                if (first) {
                    ++sig[rl[j]];
                    ++total;
                }
                if (second) {
                    ++sig[rl[j + 1]];
                    ++total;
                }
                // For a 2x2 pivot the stored rows are L times the block, so the row (u, v) is
                // multiplied by the block's inverse before it is tested. With a = c = 0, b = 2 and
                // the row (4, 0), det is -4 and the entries of L are 0 and 2: only the second one
                // counts.
                for (std::int32_t k = j + 2; k < R; ++k) {
                    const double u = col[k], v = col2[k];
                    if (first && std::fabs((u * c - v * b) / det) > kSignificant) {
                        ++sig[rl[k]];
                        ++total;
                    }
                    if (second && std::fabs((v * a - u * b) / det) > kSignificant) {
                        ++sig[rl[k]];
                        ++total;
                    }
                }
                work += 3 * static_cast<std::uint64_t>(R - j);
                j += 2;
            } else {
                // Other pivot types, zero pivots among them, add nothing to the counts.
                j += 1;
            }
        }
    }
    f->sig_total = total;
    *count2x2 = pairs;
    *negatives = neg;
    clk_charge(ticks, work);
}

// Hands out pointers into the record without copying, so they end with the Q or factor that owns
// them. Either is NULL when its source is absent, and so is the returned record when lp has no
// quadratic objective.
q_objective* qpbar_q_factor_maps(zlmlp* lp, const std::int32_t** col_to_position, const std::int32_t** sig_count) {
    q_objective* rec = lp->q_obj;
    const auto* f = rec != nullptr ? static_cast<const ldl_factor*>(rec->ldl) : nullptr;
    *col_to_position = rec != nullptr && rec->q != nullptr ? rec->q->col_pos : nullptr;
    *sig_count = f != nullptr ? f->sig_count : nullptr;
    return rec;
}

// The names LP presolve set-up links to.
int qpbar_build_q_ldl(zlmenv* env, zlmlp* lp) { return qpbar_factor_q(env, lp); }

// Both counts are zeroed first so that a NULL factor reports none.
void qpbar_ldl_counts(const void* ldl, detclock* counter, std::int64_t* count2x2, std::int64_t* negatives) {
    *count2x2 = 0;
    *negatives = 0;
    if (ldl == nullptr) return;
    // The summary writes its per-row counts into the factor the record owns.
    qpbar_q_pivot_summary(static_cast<ldl_factor*>(const_cast<void*>(ldl)), counter, count2x2, negatives);
}

void qpbar_ldl_layout(zlmlp* lp, const std::int32_t** col_factor, const std::int32_t** extra) {
    (void)qpbar_q_factor_maps(lp, col_factor, extra);
}

}  // namespace zelmo
