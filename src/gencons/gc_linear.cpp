// Column lists, linear expressions and linear rows inside general-constraint
// records, and the small linear routines every kind uses.
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/gencons.hpp"
#include "mip/mip_records.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Bounds at or beyond this magnitude count as infinite and are never multiplied into a sum.
constexpr double kInf = 1e20;
// The double just above 1 and three units in the last place below it: every
// activity bound errs outward.
constexpr double kUp = 1.0000000000000002;
constexpr double kDn = 0.9999999999999997;

// Ints first, then the doubles at the first 16-byte boundary.
std::size_t values_offset(int n) { return ((sizeof(std::int32_t) * static_cast<std::size_t>(n) + 15) / 16) * 16; }

// Both arrays share one block owned through head.indices, so values must never be freed by itself.
// Whatever e held before is overwritten without being released, and head.next is cleared. For n of
// zero or less, capacity stays 0, which the rest of the code reads as having no block.
int expr_alloc(zlmenv* env, gc_lin_expr* e, int n) {
    e->head.next = nullptr;
    e->head.count = 0;
    e->head.indices = nullptr;
    e->values = nullptr;
    e->head.capacity = 0;
    if (n <= 0) return 0;
    // For n = 3 the indices take 12 bytes, the values start at offset 16 and the block is 40
    // bytes. For n = 5 the values start at offset 32.
    auto* block = static_cast<char*>(
        mem_alloc(env_allocator(env), values_offset(n) + sizeof(double) * static_cast<std::size_t>(n)));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    e->head.indices = reinterpret_cast<std::int32_t*>(block);
    e->values = reinterpret_cast<double*>(block + values_offset(n));
    e->head.capacity = n;
    return 0;
}

// Removes entries with |value| below the threshold, order kept.
void drop_small(gc_lin_expr* e, detclock* counter, double threshold) {
    // Compacts in place. kept never passes k, so no entry is overwritten before it has been read.
    // The test is strict: with threshold 1e-9, the values 2, 1e-12, -3 become 2, -3, while an
    // entry of exactly 1e-9 stays.
    int kept = 0;
    for (int k = 0; k < e->head.count; ++k) {
        if (std::fabs(e->values[k]) < threshold) continue;
        e->head.indices[kept] = e->head.indices[k];
        e->values[kept++] = e->values[k];
    }
    // The charge covers the entries scanned, so it has to come before count is reduced.
    clk_charge(counter, 2 * static_cast<std::uint64_t>(e->head.count));
    e->head.count = kept;
    if (std::fabs(e->constant) < threshold) e->constant = 0.0;
}

}  // namespace

int gc_col_list_init(zlmenv* env, gc_col_list* list, int n) {
    list->next = nullptr;
    list->count = 0;
    list->capacity = 0;
    list->indices = nullptr;
    if (n <= 0) return 0;
    list->indices = static_cast<std::int32_t*>(mem_alloc(env_allocator(env), sizeof(std::int32_t) * static_cast<std::size_t>(n)));
    if (list->indices == nullptr) return ZLMERR_NO_MEMORY;
    list->capacity = n;
    return 0;
}

// Replaces the contents and reuses the array when it is large enough. The indices passed in must
// not lie in the list's own array, which may be freed before the copy.
int gc_col_list_set(zlmenv* env, gc_col_list* list, int n, const std::int32_t* indices) {
    if (list->capacity < n) {
        // Growing resets the whole node, including next, so it belongs before the node is linked
        // into a list. If the new allocation fails, the list is left empty.
        gc_col_list_free(env, list);
        if (int rc = gc_col_list_init(env, list, n); rc != 0) return rc;
    }
    if (n > 0) std::memcpy(list->indices, indices, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    list->count = n > 0 ? n : 0;
    return 0;
}

void gc_col_list_free(zlmenv* env, gc_col_list* list) {
    // A positive capacity is what marks the array as owned. next is left alone, so a caller
    // walking a chain can still step on from a freed node.
    if (list->capacity > 0) mem_free_and_null(env_allocator(env), &list->indices);
    list->indices = nullptr;
    list->capacity = 0;
    list->count = 0;
}

int gc_lin_expr_init(zlmenv* env, gc_lin_expr* expr, int n) {
    expr->constant = 0.0;
    return expr_alloc(env, expr, n);
}

void gc_lin_expr_free(zlmenv* env, gc_lin_expr* expr) {
    // Releasing the index pointer releases the values too. The link and the constant are left as
    // they were.
    if (expr->head.capacity > 0) mem_free(env_allocator(env), expr->head.indices);
    expr->head.indices = nullptr;
    expr->values = nullptr;
    expr->head.count = expr->head.capacity = 0;
}

// Sets the terms and resets the constant to zero, so a caller wanting a constant must assign it
// afterwards. As with column lists, growing clears head.next and a failed growth leaves no terms.
int gc_lin_expr_set(zlmenv* env, gc_lin_expr* expr, int n, const std::int32_t* indices, const double* values) {
    if (expr->head.capacity < n) {
        gc_lin_expr_free(env, expr);
        if (int rc = expr_alloc(env, expr, n); rc != 0) return rc;
    }
    if (n > 0) {
        std::memcpy(expr->head.indices, indices, sizeof(std::int32_t) * static_cast<std::size_t>(n));
        std::memcpy(expr->values, values, sizeof(double) * static_cast<std::size_t>(n));
    }
    expr->head.count = n > 0 ? n : 0;
    expr->constant = 0.0;
    return 0;
}

int gc_lin_expr_copy(zlmenv* env, gc_lin_expr* dst, const gc_lin_expr* src) {
    // Sized by the source's count, not its capacity, so spare room in the source is not carried
    // over.
    if (int rc = gc_lin_expr_set(env, dst, src->head.count, src->head.indices, src->values); rc != 0) return rc;
    dst->constant = src->constant;
    return 0;
}

// Sums only the terms. The expression's constant is left out, and a caller that needs it has to
// add it.
double gc_lin_activity(const gc_lin_expr* expr, const double* x, detclock* counter) {
    double sum = 0.0;
    for (int k = 0; k < expr->head.count; ++k) sum += expr->values[k] * x[expr->head.indices[k]];
    clk_charge(counter, 3 * static_cast<std::uint64_t>(expr->head.count));
    return sum;
}

double gc_lin_mean_abs(const gc_lin_expr* expr, detclock* counter) {
    // An empty expression gives 0 instead of dividing by zero. Coefficients 3 and -1 give a mean
    // of 2.
    if (expr->head.count == 0) return 0.0;
    double sum = 0.0;
    for (int k = 0; k < expr->head.count; ++k) sum += std::fabs(expr->values[k]);
    clk_charge(counter, static_cast<std::uint64_t>(expr->head.count));
    return sum / expr->head.count;
}

// Computes the smallest and largest value the terms can take within the column bounds, again
// without the constant. For 2x - y with x in [-1, 3] and y in [0, 4], the minimum is -2 - 4 = -6
// and the maximum 6 - 0 = 6, each widened by a few rounding units.
void gc_lin_act_bounds(const gc_lin_expr* expr, const double* lb, const double* ub, const char* ctype,
                       double* out_min, double* out_max, detclock* counter) {
    double lo = 0.0, hi = 0.0;
    bool lo_inf = false, hi_inf = false;
    int k = 0;
    // Once both sides are infinite, no later term can change the result, so the scan stops early.
    for (; k < expr->head.count && !(lo_inf && hi_inf); ++k) {
        const int j = expr->head.indices[k];
        const double a = expr->values[k];
        double l = lb[j];
        const double u = ub[j];
        // A semi-continuous column may sit at zero below its lower bound.
        if (ctype != nullptr && (ctype[j] == 'S' || ctype[j] == 'N') && l > 0.0) l = 0.0;
        // The factor depends on the sign of the bound, not of the coefficient. Scaling away from
        // zero when u is positive and towards zero when it is negative moves the product outward
        // in both uses: up when it feeds the maximum, down when it feeds the minimum.
        auto term_u = [&](double& sum, bool& inf) {
            if (u >= kInf) inf = true;
            else sum += (u >= 0.0 ? a * kUp : a * kDn) * u;
        };
        auto term_l = [&](double& sum, bool& inf) {
            if (l <= -kInf) inf = true;
            else sum += (l <= 0.0 ? a * kUp : a * kDn) * l;
        };
        // A positive coefficient reaches its maximum at the upper bound and its minimum at the
        // lower; a negative one swaps them. A side already known to be infinite takes no further
        // terms.
        if (a > 0.0) {
            if (!hi_inf) term_u(hi, hi_inf);
            if (!lo_inf) term_l(lo, lo_inf);
        } else {
            if (!hi_inf) term_l(hi, hi_inf);
            if (!lo_inf) term_u(lo, lo_inf);
        }
    }
    // k is the number of terms actually visited, which can be less than count after an early stop.
    clk_charge(counter, 5 * static_cast<std::uint64_t>(k));
    *out_min = lo_inf ? -kInf : lo;
    *out_max = hi_inf ? kInf : hi;
}

void gc_lin_expr_drop_small(gc_lin_expr* expr, detclock* counter, double threshold) {
    drop_small(expr, counter, threshold);
}

// The starting sense 'L' and right-hand side 0 are also the state gc_lin_row_free returns a row
// to.
int gc_lin_row_init(zlmenv* env, gc_lin_row* row, int n) {
    row->rhs = 0.0;
    row->sense = 'L';
    return gc_lin_expr_init(env, &row->expr, n);
}

void gc_lin_row_free(zlmenv* env, gc_lin_row* row) {
    gc_lin_expr_free(env, &row->expr);
    row->expr.constant = 0.0;
    row->rhs = 0.0;
    row->sense = 'L';
}

int gc_lin_row_set(zlmenv* env, gc_lin_row* row, int n, const std::int32_t* indices, const double* values,
                   char sense, double rhs) {
    // The expression is set first, so if it cannot grow, the row keeps its old sense and
    // right-hand side but has lost its terms.
    if (int rc = gc_lin_expr_set(env, &row->expr, n, indices, values); rc != 0) return rc;
    row->sense = sense;
    row->rhs = rhs;
    return 0;
}

int gc_lin_row_copy(zlmenv* env, gc_lin_row* dst, const gc_lin_row* src) {
    if (int rc = gc_lin_expr_copy(env, &dst->expr, &src->expr); rc != 0) return rc;
    dst->sense = src->sense;
    dst->rhs = src->rhs;
    return 0;
}

// Adds terms at the end without merging, so a column already in the row gets a second entry. On
// failure the row is unchanged.
int gc_lin_row_append(zlmenv* env, gc_lin_row* row, int n, const std::int32_t* indices, const double* values) {
    if (n <= 0) return 0;
    gc_lin_expr& e = row->expr;
    // With 3 terms held, capacity 4 and 2 more to add, total is 5 and a new block for exactly 5 is
    // made.
    const int total = e.head.count + n;
    if (e.head.capacity < total) {
        // The new block is built in a temporary because expr_alloc clears the link and count. Only
        // the pointers and the capacity are moved over, so a row already linked into a holder's
        // list stays linked and keeps its constant.
        gc_lin_expr grown{};
        if (int rc = expr_alloc(env, &grown, total); rc != 0) return rc;
        if (e.head.count > 0) {
            std::memcpy(grown.head.indices, e.head.indices, sizeof(std::int32_t) * static_cast<std::size_t>(e.head.count));
            std::memcpy(grown.values, e.values, sizeof(double) * static_cast<std::size_t>(e.head.count));
        }
        // The old block is freed only after its terms are copied. The input arrays are read after
        // this point, so they must not point into the row itself.
        if (e.head.capacity > 0) mem_free(env_allocator(env), e.head.indices);
        e.head.indices = grown.head.indices;
        e.values = grown.values;
        e.head.capacity = total;
    }
    std::memcpy(e.head.indices + e.head.count, indices, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::memcpy(e.values + e.head.count, values, sizeof(double) * static_cast<std::size_t>(n));
    e.head.count = total;
    return 0;
}

void gc_lin_row_drop_small(gc_lin_row* row, detclock* counter, double threshold) {
    // The right-hand side is judged by the same threshold as the coefficients and the expression's
    // constant.
    if (std::fabs(row->rhs) < threshold) row->rhs = 0.0;
    drop_small(&row->expr, counter, threshold);
}

void gc_cleanup(gc_store* store, detclock* counter, double threshold) {
    if (store == nullptr) return;
    // Starts at 6, the number of kGcIndicator, and visits the expressions and rows of every holder
    // from there on.
    for (int k = 6; k < store->nlists; ++k) {
        const gc_kind_list* l = &store->lists[k];
        for (int j = 0; j < l->count; ++j) {
            // The lists link nodes through their embedded gc_col_list. The casts hold only while
            // that head is the first member of gc_lin_expr and the expression is the first member
            // of gc_lin_row.
            for (gc_col_list* n = l->holders[j]->exprs_list; n != nullptr; n = n->next)
                drop_small(reinterpret_cast<gc_lin_expr*>(n), counter, threshold);
            for (gc_col_list* n = l->holders[j]->rows_list; n != nullptr; n = n->next)
                gc_lin_row_drop_small(reinterpret_cast<gc_lin_row*>(n), counter, threshold);
        }
    }
}

int gc_add_rows(zlmenv* env, zlmlp* lp, int count, std::int64_t nnz, const double* rhs, const char* sense,
                const std::int64_t* begin, const std::int32_t* index, const double* value, char** names) {
    int rc = lp_add_rows(env, lp, 0, count, nnz, rhs, sense, begin, index, value, nullptr, names);
    // The pool is told only after the rows are really in the problem.
    if (rc == 0) pool_note_problem_change(env, lp, 1);
    return rc;
}

int gc_add_cols(zlmenv* env, zlmlp* lp, int count, const double* obj, const double* lb, const double* ub,
                const char* types, char** names) {
    // Column-map work still outstanding is flushed before the column count changes.
    gc_flush_col_map(env, lp);
    int rc = lp_new_cols(env, lp, count, obj, lb, ub, types, names);
    // Flushing comes before ncols is read, so the identity map set up next is sized from the
    // updated problem. Each step runs only if the one before succeeded, and a late failure does
    // not take the new columns out again.
    if (rc == 0) rc = chg_flush(env, lp);
    if (rc == 0 && lp->data->gencons != nullptr) rc = gc_col_map_identity(env, lp->data->gencons, lp->data->ncols);
    if (rc == 0) pool_note_problem_change(env, lp, 3);
    return rc;
}

}  // namespace zelmo
