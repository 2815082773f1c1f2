// The records of the quadratic-constraint presolve, replayed for the
// quadratically constrained uncrush: column shifts, the two parts of the
// reduced costs, cone norms and the gradient vectors of the constraints.
//
// In split mode each reduced cost is kept in a primary part P and a
// secondary part S; these records move amounts between the two.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "presolve/postsolve/post_replay_ctx.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Magnitudes at or below this count as zero: such pairs are left out of gradient vectors, and such
// factors are not divided by.
constexpr double kTiny = 1e-10;
// Kinds 32 and 33 treat a value of the record at or beyond this size as infinite.
constexpr double kInf = 1e20;

// A negative index carries a column together with a flag: column 0 is stored as -1 and column 5 as
// -6, and -1 - index gives the column back. Callers test the sign of the raw index separately,
// since it selects the variant of the record.
std::int32_t column_of(std::int32_t index) { return index < 0 ? -1 - index : index; }

bool valid_col(const replay_ctx& c, std::int32_t j) { return j >= 0 && j < c.ncols; }

// Kind 30 keeps a pointer to its column list in the place of its second
// value.
const std::int32_t* list_of(const postsolve_record* r) {
    const std::int32_t* p = nullptr;
    // The pointer's bytes lie in a double, so this only builds where both have the same size.
    // Copying the bytes avoids reading the double through a pointer of another type.
    static_assert(sizeof p == sizeof r->b);
    std::memcpy(&p, &r->b, sizeof p);
    return p;
}

// The marks must start at zero, because a zero mark is how the readers know that no record has
// written the slot. Arrays made before a failed allocation stay in the context for
// post_replay_free_split.
int ensure_cones(replay_ctx& c) {
    if (c.cone_acc != nullptr) return 0;
    const std::int32_t n = c.ncones > 0 ? c.ncones : 1;
    mem_allocator* a = env_allocator(c.env);
    c.cone_acc = blk_calloc<double>(a, n);
    c.cone_scaled = blk_calloc<double>(a, n);
    c.cone_acc_mark = blk_calloc<std::uint8_t>(a, n);
    c.cone_scaled_mark = blk_calloc<std::uint8_t>(a, n);
    if (c.cone_acc == nullptr || c.cone_scaled == nullptr || c.cone_acc_mark == nullptr || c.cone_scaled_mark == nullptr)
        return ZLMERR_NO_MEMORY;
    return 0;
}

// Adds v to the column's sum. The caller has to check the column's range first, as col indexes the
// marks directly.
void acc_add(replay_ctx& c, std::int32_t col, double v) {
    if (!c.acc_marks[col]) {
        c.acc_marks[col] = 1;
        // acc_clear resets only the marks, so a value from an earlier use may still be here and
        // has to be dropped on first touch.
        c.acc_vals[col] = 0.0;
        c.acc_list[c.acc_count++] = col;
    }
    c.acc_vals[col] += v;
}

// Unlike acc_add, this overwrites: if a column comes twice, the last value stands, and the column
// is still listed once.
void acc_set(replay_ctx& c, std::int32_t col, double v) {
    if (!c.acc_marks[col]) {
        c.acc_marks[col] = 1;
        c.acc_list[c.acc_count++] = col;
    }
    c.acc_vals[col] = v;
}

// Walks only the touched columns, so the cost follows the size of the constraint and not the
// number of columns.
void acc_clear(replay_ctx& c) {
    for (std::int32_t k = 0; k < c.acc_count; ++k) c.acc_marks[c.acc_list[k]] = 0;
    c.work += static_cast<std::uint64_t>(c.acc_count);
    c.acc_count = 0;
}

// Sets the vector of one quadratic constraint to the n pairs given, sorted
// by column. The vector's arrays are the replay's to give: the caller frees
// them with the environment's allocator.
int set_vector(replay_ctx& c, std::int32_t q, const std::int32_t* ind, const double* val, std::int32_t n) {
    // A constraint number out of range is not an error of the replay: the duals are marked
    // unavailable and the replay goes on.
    if (q < 0 || q >= c.ncones) {
        c.ps->duals_unavailable = 1;
        return 0;
    }
    qc_vector& v = c.qc_vectors[q];
    mem_free_env(c.env, &v.ind);
    mem_free_env(c.env, &v.val);
    // The count is zeroed before the new arrays are made, so a failed allocation leaves an empty
    // vector and not a count over missing entries.
    v.count = 0;
    v.ind = mem_env_alloc_array<std::int32_t>(c.env, n > 0 ? n : 1);
    v.val = mem_env_alloc_array<double>(c.env, n > 0 ? n : 1);
    if (v.ind == nullptr || v.val == nullptr) return ZLMERR_NO_MEMORY;
    // Insertion by column: the vectors are short (one entry per column of
    // the constraint).
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t p = v.count++;
        // The strict comparison keeps pairs of equal column in the order given; they are not
        // summed. Columns 7, 2, 5 become 2, 5, 7, each value moving with its column.
        while (p > 0 && v.ind[p - 1] > ind[k]) {
            v.ind[p] = v.ind[p - 1];
            v.val[p] = v.val[p - 1];
            --p;
        }
        v.ind[p] = ind[k];
        v.val[p] = val[k];
    }
    c.work += 2 * static_cast<std::uint64_t>(n);
    return 0;
}

// A scratch of n pairs for building one vector.
struct pair_buf {
    zlmenv* env;
    std::int32_t* ind = nullptr;
    double* val = nullptr;
    std::int32_t n = 0;
    // The capacity is fixed here and keep does not check it, so cap must cover every pair the
    // caller may offer. Test ok() before the first keep.
    pair_buf(zlmenv* e, std::int64_t cap) : env(e) {
        ind = mem_env_alloc_array<std::int32_t>(env, cap > 0 ? cap : 1);
        val = mem_env_alloc_array<double>(env, cap > 0 ? cap : 1);
    }
    ~pair_buf() {
        mem_free_env(env, &ind);
        mem_free_env(env, &val);
    }
    bool ok() const { return ind != nullptr && val != nullptr; }
    void keep(std::int32_t j, double v) {
        if (std::fabs(v) <= kTiny) return;
        ind[n] = j;
        val[n] = v;
        ++n;
    }
};

// Computes the secondary part of one column from its cone. If kinds 37 or 38 left an amount in the
// cone's accumulator, that amount is scaled and used up; otherwise the value is a norm over the S
// entries of the listed columns, together with the scaled value kind 41 may have left.
int replay_cone_norm(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t cone = r->ind[0];
    const double a = r->val[0];
    if (!(std::fabs(a) > kTiny) || c.S == nullptr) return 0;
    const std::int32_t col = column_of(r->index);
    if (!valid_col(c, col) || cone < 0 || cone >= c.ncones) {
        c.ps->duals_unavailable = 1;
        return 0;
    }
    if (int rc = ensure_cones(c); rc != 0) return rc;
    const double f = r->a;
    double res;
    if (c.cone_acc_mark[cone]) {
        const double v = c.cone_acc[cone];
        // Taking the amount clears the slot, so a later record on the same cone does not use it
        // again.
        c.cone_acc[cone] = 0.0;
        c.cone_acc_mark[cone] = 0;
        if (std::fabs(f) <= kTiny) {
            res = v;
        } else if (r->index < 0) {
            // A positive factor leaves no square root to scale by: the norm
            // cannot be told, so it is given as 0 and the duals as inexact.
            if (f > 0.0) {
                res = 0.0;
                c.ps->duals_unavailable = 1;
            } else {
                res = a * v / std::sqrt(-f);
            }
        } else {
            // The sign of the factor is carried outside the root. With a = 2, v = 3 and f = -4 the
            // result is 2 * 3 * -1 / 2 = -3; with f = 4 it is 3.
            const double sigma = f < -kTiny ? -1.0 : 1.0;
            res = a * v * sigma / std::sqrt(std::fabs(f));
        }
    } else {
        double s = 0.0;
        if (c.cone_scaled_mark[cone]) {
            const double w = c.cone_scaled[cone];
            // The mark tells which variant of kind 41 wrote the value: 1 for a nonnegative index,
            // 2 for a negative one. Only mark 1 read by a record of nonnegative index enters the
            // sum with a minus.
            s = r->index >= 0 && c.cone_scaled_mark[cone] == 1 ? -w * w : w * w;
        }
        const std::int32_t* list = list_of(r);
        if (list != nullptr) {
            for (std::int32_t m = r->ind[1]; m < r->count; ++m) {
                const std::int32_t l = list[m];
                // With a negative record index every listed column adds its square. Otherwise the
                // sign of the list entry decides: entry 4 adds the square of S[4], entry -5
                // subtracts it.
                if (r->index < 0 || l >= 0) {
                    const std::int32_t k = column_of(l);
                    if (valid_col(c, k)) s += c.S[k] * c.S[k];
                } else if (valid_col(c, -1 - l)) {
                    s -= c.S[-1 - l] * c.S[-1 - l];
                }
            }
            c.work += static_cast<std::uint64_t>(r->count);
        }
        if (r->index < 0) {
            res = std::sqrt(std::max(s, 0.0));
            if (std::fabs(f) > kTiny) res *= a / std::sqrt(std::fabs(f));
        } else {
            // The sum may be negative here, so the root is taken of its size and the sign comes
            // from a. With w = 3 under mark 1 and one added entry of 5, s = -9 + 25 = 16; a = 2
            // and f = 4 then give -4 * 2 / 2 = -4.
            res = s == 0.0 ? 0.0 : std::sqrt(std::fabs(s));
            if (a >= -kTiny) res = -res;
            if (std::fabs(f) > kTiny) res *= std::fabs(a) / std::sqrt(std::fabs(f));
        }
    }
    c.S[col] = res;
    return 0;
}

// Moves the amount gathered by kinds 37 and 38 into the scaled slot. Clearing the accumulator's
// mark also sends a later kind 30 on this cone to its norm branch, which is where the scaled value
// is read.
int replay_cone_scaling(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t cone = r->ind[0];
    if (cone < 0 || cone >= c.ncones) {
        c.ps->duals_unavailable = 1;
        return 0;
    }
    if (int rc = ensure_cones(c); rc != 0) return rc;
    if (!c.cone_acc_mark[cone]) return 0;
    const double w = c.cone_acc[cone];
    c.cone_acc[cone] = 0.0;
    c.cone_acc_mark[cone] = 0;
    const double f = r->a;
    // A negative index accepts a factor of either sign, a nonnegative one only a positive factor;
    // otherwise the root is 0 and the value is given up below.
    const double root = r->index < 0 ? std::sqrt(std::fabs(f)) : (f > 0.0 ? std::sqrt(f) : 0.0);
    if (root == 0.0) {
        // No scale to divide by: the value is unknown.
        c.cone_scaled[cone] = 0.0;
        c.cone_scaled_mark[cone] = r->index < 0 ? 2 : 1;
        c.ps->duals_unavailable = 1;
        return 0;
    }
    if (r->index < 0) {
        // For a value of 2, w = 3 and f = -4 the slot gets 2 * 3 / 2 = 3; with f = 4 it gets -3.
        const double s = f <= kTiny ? 1.0 : -1.0;
        c.cone_scaled[cone] = r->val[0] * w * s / root;
        c.cone_scaled_mark[cone] = 2;
    } else {
        c.cone_scaled[cone] = r->val[0] * w / root;
        c.cone_scaled_mark[cone] = 1;
    }
    return 0;
}

// Builds one gradient vector from pairs of target and source column, each scaling the source's
// secondary part. If a kind 40 record is pending, its accumulated columns are merged in.
int replay_gradient_pairs(replay_ctx& c, const postsolve_record* r) {
    const std::int32_t pairs = r->count / 2;
    // Room for each pair plus each accumulated column, the most that can be kept when no column is
    // shared.
    pair_buf buf(c.env, static_cast<std::int64_t>(pairs) + (c.pending_merge ? c.acc_count : 0));
    if (!buf.ok()) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < pairs; ++k) {
        const std::int32_t j = r->ind[2 * k];
        const std::int32_t from = r->ind[2 * k + 1];
        if (!valid_col(c, j) || !valid_col(c, from)) continue;
        double v = r->val[2 * k] * c.S[from];
        // The product is formed first, then the column's own secondary part is used up; a later
        // pair with this source reads 0.
        if (j == from) c.S[j] = 0.0;
        // An accumulated 1.5 on a column whose pair gives 2 * 3 becomes one entry of 7.5. Zeroing
        // the value keeps a second pair on the same column from adding it again.
        if (c.pending_merge && c.acc_marks[j]) {
            v += c.acc_vals[j];
            c.acc_vals[j] = 0.0;
            c.acc_marks[j] = 2;  // taken
        }
        buf.keep(j, v);
    }
    if (c.pending_merge) {
        for (std::int32_t k = 0; k < c.acc_count; ++k) {
            const std::int32_t j = c.acc_list[k];
            // Mark 1 means no pair took the column, so it enters by itself. The marks are needed
            // up to here, hence acc_clear comes after this loop.
            if (c.acc_marks[j] == 1) buf.keep(j, c.acc_vals[j]);
        }
        acc_clear(c);
        c.pending_merge = false;
    }
    c.work += static_cast<std::uint64_t>(r->count);
    return set_vector(c, r->index, buf.ind, buf.val, buf.n);
}

}  // namespace

// Within the switch, a return accepts or skips the record, while a break falls through to the end
// and marks the duals unavailable.
int post_replay_split_kind(replay_ctx& c, const postsolve_record* r, const postsolve_record*) {
    presolve_state* ps = c.ps;
    const bool parts = c.duals && c.S != nullptr;
    const std::int32_t j = column_of(r->index);
    switch (r->kind) {
        // Undoes a shift, or a mirrored shift when the index is negative: with a = 10, x = 3
        // becomes 7. The secondary part is folded into P with the matching sign and then cleared,
        // so it is not counted twice.
        case kPsQcShift:
            if (!valid_col(c, j)) break;
            if (r->index >= 0) {
                c.x[j] += r->a;
                if (parts) c.P[j] += c.S[j];
            } else {
                c.x[j] = r->a - c.x[j];
                if (parts) c.P[j] -= c.S[j];
            }
            if (parts) c.S[j] = 0.0;
            return 0;
        case kPsReserved: {
            if (!c.duals || c.cone_objective == nullptr || !valid_col(c, j)) return 0;
            const std::int32_t i = column_of(r->ind[0]);
            c.P[j] += c.cone_objective[i] * c.g;
            return 0;
        }
        // A run of records builds one vector: each row record adds its multiplier times its
        // coefficients, and index -1 closes the run. Multipliers 2 and -1 on coefficients 3 and 4
        // of one column give 6 - 4 = 2. Closing with nothing gathered leaves the vector as it was.
        case 29: {
            if (c.qc_vectors == nullptr) return 0;
            if (int rc = post_ensure_accumulator(c.env, &c.acc_list, &c.acc_marks, &c.acc_vals, c.ncols); rc != 0)
                return rc;
            if (r->index == -1) {
                if (c.acc_count == 0) return 0;
                pair_buf buf(c.env, c.acc_count);
                if (!buf.ok()) return ZLMERR_NO_MEMORY;
                for (std::int32_t k = 0; k < c.acc_count; ++k) buf.keep(c.acc_list[k], c.acc_vals[c.acc_list[k]]);
                acc_clear(c);
                return set_vector(c, r->ind[0], buf.ind, buf.val, buf.n);
            }
            if (c.pi == nullptr || r->index < 0 || r->index >= c.nrows) return 0;
            const double y = c.pi[r->index];
            for (std::int32_t k = 0; k < r->count; ++k)
                if (valid_col(c, r->ind[k])) acc_add(c, r->ind[k], y * r->val[k]);
            c.work += static_cast<std::uint64_t>(r->count);
            return 0;
        }
        case kPsQcFixedColumn:
            return replay_cone_norm(c, r);
        case 32:
        case 33:
        case 34:
        case 35:
        case 36: {
            if (!parts || !valid_col(c, j)) return 0;
            double& p = c.P[j];
            double& s = c.S[j];
            // Kinds 32 and 34 move a positive P into S, kinds 33 and 35 a negative one, and kind
            // 36 moves either sign. Under kind 32, P = 4 and S = 1 become 0 and 5, while P = -3
            // stays. Kinds 32 and 33 also depend on the record's value.
            if (r->kind == 32) {
                const bool applies = r->index < 0 ? std::fabs(r->a) <= kTiny : r->a <= -kInf;
                if (!applies) return 0;
                s += std::max(p, 0.0);
                if (p > -kTiny) p = 0.0;
            } else if (r->kind == 33) {
                if (!(r->a >= kInf)) return 0;
                s += std::min(p, 0.0);
                if (p < kTiny) p = 0.0;
            } else if (r->kind == 34) {
                const double q = std::max(p, 0.0);
                if (q > kTiny) {
                    s += q;
                    if (p > -kTiny) p = 0.0;
                }
            } else if (r->kind == 35) {
                const double q = std::min(p, 0.0);
                if (q < -kTiny) {
                    s += q;
                    if (p < kTiny) p = 0.0;
                }
            } else {
                s += p;
                p = 0.0;
            }
            return 0;
        }
        case 37:
        case 38: {
            if (c.cone_values == nullptr) return 0;
            if (r->index < 0 || r->index >= c.ncones) {
                ps->duals_unavailable = 1;
                return 0;
            }
            if (int rc = ensure_cones(c); rc != 0) return rc;
            // Several records may name the same cone; their amounts add up until kind 30 or 41
            // takes the sum.
            c.cone_acc[r->index] += c.cone_values[r->ind[0]] * c.g;
            c.cone_acc_mark[r->index] = 1;
            return 0;
        }
        case 39: {
            if (c.qc_vectors == nullptr || c.pi == nullptr) return 0;
            const double y = c.pi[r->ind[0]];
            pair_buf buf(c.env, r->count);
            if (!buf.ok()) return ZLMERR_NO_MEMORY;
            // Entry 0 of ind holds the row, so the pairs start at 1 and the arrays reach up to
            // index count.
            for (std::int32_t k = 0; k < r->count; ++k) buf.keep(r->ind[k + 1], r->val[k + 1] * y);
            return set_vector(c, r->index, buf.ind, buf.val, buf.n);
        }
        case 40: {
            if (c.qc_vectors == nullptr || c.pi == nullptr) return 0;
            if (int rc = post_ensure_accumulator(c.env, &c.acc_list, &c.acc_marks, &c.acc_vals, c.ncols); rc != 0)
                return rc;
            // Leaves the accumulated values for the next kind 42 record, which merges them and
            // clears the flag.
            c.pending_merge = true;
            const bool two = r->val[0] == 1.0;
            // Multipliers 4 and 3 give 4 * 0.5 + 3 = 5 in the two-row form; the one-row form gives
            // 2. The columns start after the row numbers, at 2 or 1.
            const double y = two ? c.pi[r->ind[0]] * 0.5 + c.pi[r->ind[1]] : c.pi[r->ind[0]] * 0.5;
            for (std::int32_t k = two ? 2 : 1; k < r->count; ++k)
                if (valid_col(c, r->ind[k])) acc_set(c, r->ind[k], r->val[k] * y);
            c.work += static_cast<std::uint64_t>(r->count);
            return 0;
        }
        case 41:
            return replay_cone_scaling(c, r);
        case 42:
            if (c.qc_vectors == nullptr || c.S == nullptr) return 0;
            if (c.pending_merge && c.acc_list == nullptr) c.pending_merge = false;
            return replay_gradient_pairs(c, r);
        default:
            break;
    }
    // Records this replay does not know (and column records out of range)
    // leave the duals unknown.
    ps->duals_unavailable = 1;
    return 0;
}

// The constraint vectors are not freed here, since they are handed to the caller.
void post_replay_free_split(replay_ctx& c) {
    mem_allocator* a = env_allocator(c.env);
    mem_free_and_null(a, &c.cone_acc);
    mem_free_and_null(a, &c.cone_scaled);
    mem_free_and_null(a, &c.cone_acc_mark);
    mem_free_and_null(a, &c.cone_scaled_mark);
    mem_free_and_null(a, &c.acc_list);
    mem_free_and_null(a, &c.acc_marks);
    mem_free_and_null(a, &c.acc_vals);
}

// Makes the three arrays on the first call and does nothing later, so each kind that needs them
// may call it. The marks must be zeroed; the list need not be, as only its first acc_count entries
// are read.
int post_ensure_accumulator(zlmenv* env, std::int32_t** list, std::uint8_t** marks, double** values,
                            std::int32_t n) {
    if (*list != nullptr) return 0;
    mem_allocator* a = env_allocator(env);
    const std::int64_t m = n > 0 ? n : 1;
    *list = blk_alloc<std::int32_t>(a, m);
    *marks = blk_calloc<std::uint8_t>(a, m);
    *values = blk_calloc<double>(a, m);
    if (*list == nullptr || *marks == nullptr || *values == nullptr) {
        // Freeing all three resets the list to null, so a later call does not take a partial set
        // for a complete one.
        mem_free_and_null(a, list);
        mem_free_and_null(a, marks);
        mem_free_and_null(a, values);
        return ZLMERR_NO_MEMORY;
    }
    return 0;
}

}  // namespace zelmo
