// Solves with the sequential LDL' factor. Vectors stay in problem order:
// every block row names its problem index. Columns below a 1x1 pivot hold L;
// the two columns below a 2x2 pivot hold L times the 2x2 block, so the
// passes go through the block's inverse there.
#include "cholesky/ldl/ldl.hpp"
#include "cholesky/ldl/ldl_supernodal.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Solves in place with the factor in three passes: forward with L, division by D, and backward
// with L transposed. Supernodes run in ascending order going forward and descending going
// backward, and each pass skips those without pivot types. Because 2x2 columns store L times the
// block, the forward pass leaves such pairs multiplied by the inverse block and repairs them at
// its end, while the backward pass multiplies them first. The public entry points choose between
// these passes and the supernodal form, which works in another vector order.
struct pair_block {
    double a, b, c, det;
};

// Reads the symmetric block at columns j and j + 1 from its lower triangle; the upper entry was
// zeroed during factorization.
inline pair_block pair_at(const double* blk, std::int32_t r, std::int32_t j) {
    const double a = blk[static_cast<std::int64_t>(j) * r + j];
    const double b = blk[static_cast<std::int64_t>(j) * r + j + 1];
    const double c = blk[static_cast<std::int64_t>(j + 1) * r + j + 1];
    return {a, b, c, a * c - b * b};
}

// (w1, w2) := block * (w1, w2) for every 2x2 pair.
std::uint64_t multiply_pairs(const ldl_factor* f, double* v) {
    std::uint64_t work = 0;
    for (std::int32_t s = 0; s < f->nsuper; ++s) {
        const std::int32_t* pt = f->snode_pivtype[s];
        if (pt == nullptr) continue;  // not reached by a factorization that failed
        const std::int32_t* rl = f->snode_rowlist[s];
        const std::int32_t r = f->snode_rows[s], p = f->snode_cols[s];
        for (std::int32_t j = 0; j < p; ++j) {
            if (pt[j] != kLdlPivot2x2First) continue;
            const pair_block q = pair_at(f->snode_block[s], r, j);
            const double w1 = v[rl[j]], w2 = v[rl[j + 1]];
            v[rl[j]] = q.a * w1 + q.b * w2;
            v[rl[j + 1]] = q.b * w1 + q.c * w2;
            // Together with the loop's own step this passes the second column of the pair.
            ++j;
        }
        work += 3 * static_cast<std::uint64_t>(p) + 1;
    }
    return work;
}

}  // namespace

// Solves with L. A row below the pivot block may belong to an ancestor, and its entry of v is
// corrected here before that supernode is reached.
void qpbar_seq_forward(const ldl_factor* f, double* v, detclock* ticks) {
    std::uint64_t work = 0;
    for (std::int32_t s = 0; s < f->nsuper; ++s) {
        const std::int32_t* pt = f->snode_pivtype[s];
        if (pt == nullptr) continue;  // not reached by a factorization that failed
        const std::int32_t* rl = f->snode_rowlist[s];
        const double* blk = f->snode_block[s];
        const std::int32_t r = f->snode_rows[s], p = f->snode_cols[s];
        for (std::int32_t j = 0; j < p;) {
            if (pt[j] == kLdlPivot1x1) {
                const double x = v[rl[j]];
                const double* col = blk + static_cast<std::int64_t>(j) * r;
                if (x != 0.0)
                    for (std::int32_t k = j + 1; k < r; ++k) v[rl[k]] -= col[k] * x;
                work += 2 * static_cast<std::uint64_t>(r - j);
                j += 1;
            } else if (pt[j] == kLdlPivot2x2First) {
                const pair_block q = pair_at(blk, r, j);
                const double w1 = v[rl[j]], w2 = v[rl[j + 1]];
                // Applies the inverse block, since c1 and c2 contain the block as a factor. For a
                // = 0, b = 2, c = 0 and (3, 5), the determinant is -4 and the result is (2.5,
                // 1.5).
                const double y1 = (q.c * w1 - q.b * w2) / q.det, y2 = (q.a * w2 - q.b * w1) / q.det;
                v[rl[j]] = y1;
                v[rl[j + 1]] = y2;
                const double* c1 = blk + static_cast<std::int64_t>(j) * r;
                const double* c2 = c1 + r;
                for (std::int32_t k = j + 2; k < r; ++k) v[rl[k]] -= c1[k] * y1 + c2[k] * y2;
                work += 3 * static_cast<std::uint64_t>(r - j);
                j += 2;
            } else {
                // A zero pivot has a cleared column, so there is nothing to subtract.
                j += 1;
            }
        }
        work += 3 * static_cast<std::uint64_t>(p) + 1;
    }
    // Turns the pairs back into the true result of the L solve; (2.5, 1.5) from the block above
    // becomes (3, 5) again. This can wait until the end because later columns do not read entries
    // of earlier pivots.
    work += multiply_pairs(f, v);
    clk_charge(ticks, work);
}

// Divides by D. Here the 2x2 result is final, unlike in the forward pass.
void qpbar_seq_diag_solve(const ldl_factor* f, double* v, detclock* ticks) {
    std::uint64_t work = 0;
    for (std::int32_t s = 0; s < f->nsuper; ++s) {
        const std::int32_t* pt = f->snode_pivtype[s];
        if (pt == nullptr) continue;  // not reached by a factorization that failed
        const std::int32_t* rl = f->snode_rowlist[s];
        const double* blk = f->snode_block[s];
        const std::int32_t r = f->snode_rows[s], p = f->snode_cols[s];
        for (std::int32_t j = 0; j < p;) {
            if (pt[j] == kLdlPivot1x1) {
                v[rl[j]] /= blk[static_cast<std::int64_t>(j) * r + j];
                j += 1;
            } else if (pt[j] == kLdlPivot2x2First) {
                const pair_block q = pair_at(blk, r, j);
                const double w1 = v[rl[j]], w2 = v[rl[j + 1]];
                v[rl[j]] = (q.c * w1 - q.b * w2) / q.det;
                v[rl[j + 1]] = (q.a * w2 - q.b * w1) / q.det;
                j += 2;
            } else {
                // No equation is left to determine this component, so it is set to zero instead of
                // being divided by the zero diagonal.
                v[rl[j]] = 0.0;
                j += 1;
            }
        }
        work += 3 * static_cast<std::uint64_t>(p);
    }
    clk_charge(ticks, work);
}

void qpbar_seq_backward(const ldl_factor* f, double* v, detclock* ticks) {
    // For a pair the transposed step is the inverse block times (block * v - stored columns' * x).
    // The product with the block is formed here for all pairs; each one is read only at its own
    // turn.
    std::uint64_t work = multiply_pairs(f, v);
    for (std::int32_t s = f->nsuper - 1; s >= 0; --s) {
        const std::int32_t* pt = f->snode_pivtype[s];
        if (pt == nullptr) continue;  // not reached by a factorization that failed
        const std::int32_t* rl = f->snode_rowlist[s];
        const double* blk = f->snode_block[s];
        const std::int32_t r = f->snode_rows[s], p = f->snode_cols[s];
        // Runs from the last column up, because each component needs the finished values of the
        // rows below it. A pair is therefore met at its second column and handled from there.
        for (std::int32_t j = p - 1; j >= 0;) {
            if (pt[j] == kLdlPivot1x1) {
                const double* col = blk + static_cast<std::int64_t>(j) * r;
                double sum = 0.0;
                for (std::int32_t k = j + 1; k < r; ++k) sum += col[k] * v[rl[k]];
                v[rl[j]] -= sum;
                work += 2 * static_cast<std::uint64_t>(r - j);
                j -= 1;
            } else if (pt[j] == kLdlPivot2x2Second) {
                const pair_block q = pair_at(blk, r, j - 1);
                const double* c1 = blk + static_cast<std::int64_t>(j - 1) * r;
                const double* c2 = c1 + r;
                double h = 0.0, g = 0.0;
                for (std::int32_t k = j + 1; k < r; ++k) {
                    h += c1[k] * v[rl[k]];
                    g += c2[k] * v[rl[k]];
                }
                // Both right-hand sides are saved before v is overwritten, as each new component
                // depends on both.
                const double w1 = v[rl[j - 1]] - h, w2 = v[rl[j]] - g;
                v[rl[j]] = (q.a * w2 - q.b * w1) / q.det;
                v[rl[j - 1]] = (q.c * w1 - q.b * w2) / q.det;
                work += 3 * static_cast<std::uint64_t>(r - j);
                j -= 2;
            } else {
                j -= 1;
            }
        }
        work += 3 * static_cast<std::uint64_t>(p) + 1;
    }
    clk_charge(ticks, work);
}

// Overwrites v with the solution, in problem order for both forms. The three sequential passes
// must keep this order, and they cannot fail; the supernodal path may return an error, in which
// case nothing is scattered back to v.
int qpbar_ldl_solve(zlmenv* env, const ldl_factor* f, double* v) {
    detclock* ticks = clk_current(env);
    if (f->mode == 1 && f->supernodal != nullptr) {
        // The supernodal form solves in position order.
        const ldl_supernodal* sn = f->supernodal;
        ldl_scratch<double> pos(env, sn->work_x, sn->n);
        if (pos.p == nullptr) return ZLMERR_NO_MEMORY;
        qpbar_sn_gather(sn, v, pos.p, ticks);
        if (int rc = qpbar_sn_solve(env, sn, pos.p); rc != 0) return rc;
        qpbar_sn_scatter(sn, pos.p, v, ticks);
        return 0;
    }
    qpbar_seq_forward(f, v, ticks);
    qpbar_seq_diag_solve(f, v, ticks);
    qpbar_seq_backward(f, v, ticks);
    return 0;
}

// The order of the result depends on the form: the sequential one leaves v in problem order and
// does not touch work, while the supernodal one uses work for the gathered input.
void qpbar_ldl_forward(const ldl_factor* f, double* v, double* work, detclock* ticks) {
    if (f->mode == 1 && f->supernodal != nullptr) {
        // v ends in final order.
        qpbar_sn_gather(f->supernodal, v, work, ticks);
        qpbar_sn_forward(f->supernodal, work, v, ticks);
        return;
    }
    qpbar_seq_forward(f, v, ticks);
}

}  // namespace zelmo
