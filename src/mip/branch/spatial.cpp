// Spatial branching on the columns of product terms: a relaxation of a
// linearised non-convex quadratic part can be integer feasible while a
// product column w differs from x*y. The column whose terms are most
// violated is split, and each child receives the McCormick inequalities
// that its tighter bound allows; at the root the envelope of every term
// goes in as global cuts.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/branch/branch.hpp"
#include "mip/branch/node_division.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/mip_solve_state.hpp"
#include "problem/problem.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

std::int64_t bc_next_seqnum(search_controls* controls);

namespace {

constexpr int kParamMinWidth = 2170;
constexpr int kParamScoreKind = 4013;
constexpr int kParamEstimateKind = 4014;
constexpr int kParamPointWeight = 4015;
constexpr int kCutKindChild = 23;
constexpr int kCutKindRoot = 29;
constexpr int kCutStatus = 29;
constexpr double kFixedWidth = 1e-10;
// The narrowest factor the spatial rule splits when nothing wider carries
// a miss.
constexpr double kNarrowWidth = 1e-9;

bool finite(double v) { return v > -kInfBound && v < kInfBound; }

double unscaled(const double* v, const double* scales, std::int32_t j) {
    if (scales == nullptr || std::fabs(v[j]) >= kInfBound) return v[j];
    return v[j] / scales[j];
}

// Adds ax x + ay y - w (sense) rhs.
int add_cut(zlmenv* env, cut_pool* pool, int kind, char sense, double rhs, std::int32_t x, double ax, std::int32_t y,
            double ay, std::int32_t w) {
    int ind[3] = {x, w, y};
    double val[3] = {ax, -1.0, ay};
    int dup = 0, pos = 0, rejected = 0;
    return cpool_add_cut_to_pool(env, pool, kind, kCutStatus, 3, sense, rhs, 1e75, ind, val, &dup, &pos, &rejected);
}

// The secant w - (l + u) x <= -l u of a square term over finite bounds.
int secant(zlmenv* env, cut_pool* pool, int kind, std::int32_t x, std::int32_t w, double l, double u) {
    if (!finite(l) || !finite(u)) return 0;
    int ind[2] = {x, w};
    double val[2] = {-(l + u), 1.0};
    int dup = 0, pos = 0, rejected = 0;
    return cpool_add_cut_to_pool(env, pool, kind, kCutStatus, 2, 'L', -l * u, 1e75, ind, val, &dup, &pos, &rejected);
}

const double* scales_of(const zlmlp* lp) { return lp_is_scaled(lp) ? lp->data->colscale : nullptr; }

// Objective coefficients of one column's product columns, in a work array
// of the environment that frees itself.
class term_coefs {
public:
    term_coefs(zlmenv* env, std::int32_t n)
        : a_(env_allocator(env)), p_(blk_alloc<double>(a_, n > 0 ? n : 1)) {}
    ~term_coefs() { mem_free(a_, p_); }
    term_coefs(const term_coefs&) = delete;
    term_coefs& operator=(const term_coefs&) = delete;
    bool ok() const { return p_ != nullptr; }
    // Fills the coefficients of n terms from the LP's objective.
    double* fill(const zlmlp* lp, std::int32_t n, const std::int32_t* products) {
        const double* scales = scales_of(lp);
        for (std::int32_t t = 0; t < n; ++t)
            p_[t] = products[t] >= 0 ? unscaled(lp->data->obj, scales, products[t]) : 0.0;
        return p_;
    }

private:
    mem_allocator* a_;
    double* p_;
};

// The product column of the term of columns j < k, which column j's
// entries name at row k (each column's entries run by increasing row);
// -1 when j lists no such term.
std::int32_t listed_product(const miqp_side_record* side, std::int32_t j, std::int32_t k) {
    const std::int32_t* first = side->term_partner + side->term_begin[j];
    const std::int32_t* last = first + side->term_count[j];
    const std::int32_t* at = std::lower_bound(first, last, k);
    return at != last && *at == k ? side->term_product[at - side->term_partner] : -1;
}

// Column j's product columns for all of its terms: an entry with a lower
// partner i names no product (the term is listed once, under i), so it is
// looked up there. A term whose other factor is fixed by the node box is
// then still split on j, and j's children get its envelope; without that
// a node whose only wrong products had a fixed factor found no column to
// split and was dropped with its optimum.
class column_products {
public:
    column_products(zlmenv* env, std::int32_t n) : a_(env_allocator(env)), p_(blk_alloc<std::int32_t>(a_, n > 0 ? n : 1)) {}
    ~column_products() { mem_free(a_, p_); }
    column_products(const column_products&) = delete;
    column_products& operator=(const column_products&) = delete;
    bool ok() const { return p_ != nullptr; }
    const std::int32_t* fill(zlmenv* env, const miqp_side_record* side, std::int32_t j) {
        const std::int64_t b = side->term_begin[j];
        const std::int32_t n = side->term_count[j];
        std::uint64_t work = static_cast<std::uint64_t>(n);
        for (std::int32_t t = 0; t < n; ++t) {
            const std::int32_t i = side->term_partner[b + t];
            std::int32_t w = side->term_product[b + t];
            if (w < 0 && i < j) {
                w = listed_product(side, i, j);
                work += 2 + static_cast<std::uint64_t>(std::log2(1.0 + side->term_count[i]));
            }
            p_[t] = w;
        }
        clk_charge_env(env, work);
        return p_;
    }

private:
    mem_allocator* a_;
    std::int32_t* p_;
};

// The bound a child of column j takes at point, as the children are laid:
// binary and integer columns round it to the integer side. The envelope
// of the rounded bound is the tighter one, and at a factor fixed by it
// the exact one.
double child_bound(const char* ctypes, std::int32_t j, char kind, double point) {
    if (ctypes == nullptr || (ctypes[j] != 'B' && ctypes[j] != 'I')) return point;
    const double f = std::floor(point + 1e-10);
    return kind == 'U' ? f + 1.0 : f;
}

std::int32_t longest_list(const miqp_side_record* side, std::int32_t n) {
    std::int32_t m = 0;
    for (std::int32_t j = 0; j < n; ++j) m = std::max(m, side->term_count[j]);
    return m;
}

}  // namespace

int branch_mccormick_cuts(zlmenv* env, std::int32_t column, char kind, int each_pair_once, std::int32_t term_count,
                          const std::int32_t* partners, int sense, const std::int32_t* products, const double* coefs,
                          const double* lower, const double* upper, const double* scales, int cut_kind,
                          cut_pool* pool) {
    const std::int32_t x = column;
    const double l = unscaled(lower, scales, x), u = unscaled(upper, scales, x);
    for (std::int32_t t = 0; t < term_count; ++t) {
        const std::int32_t y = partners[t], w = products[t];
        if (w < 0 || (each_pair_once != 0 && y <= x && y != x)) continue;
        int rc = 0;
        if (y == x) {
            rc = secant(env, pool, cut_kind, x, w, l, u);
        } else {
            const double ly = unscaled(lower, scales, y), uy = unscaled(upper, scales, y);
            if (coefs[t] * sense > 0) {
                // The objective pushes w down: under-estimators hold it up.
                if (kind != 'D' && finite(l) && finite(ly))
                    rc = add_cut(env, pool, cut_kind, 'L', l * ly, x, ly, y, l, w);
                if (rc == 0 && kind != 'U' && finite(u) && finite(uy))
                    rc = add_cut(env, pool, cut_kind, 'L', u * uy, x, uy, y, u, w);
            } else {
                if (kind != 'U' && finite(u) && finite(ly))
                    rc = add_cut(env, pool, cut_kind, 'G', u * ly, x, ly, y, u, w);
                if (rc == 0 && kind != 'D' && finite(l) && finite(uy))
                    rc = add_cut(env, pool, cut_kind, 'G', l * uy, x, uy, y, l, w);
            }
        }
        if (rc != 0) return rc;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(term_count));
    return 0;
}

void branch_spatial_score(zlmenv* env, mip_solve_state* state, spatial_candidate* c, int score_kind,
                          int estimate_kind, double min_width, double point_weight, spatial_candidate* best) {
    const double* x = c->x_values;
    auto value = [&](std::int32_t j) { return c->scales != nullptr ? x[j] / c->scales[j] : x[j]; };
    const double m = value(c->column);
    c->range_low = c->range_high = m;
    c->max_violation = c->max_weighted = c->sum_weighted = 0.0;
    c->min_weighted = 1e10;
    for (std::int32_t t = 0; t < c->term_count; ++t) {
        const std::int32_t y = c->partners[t], w = c->products[t];
        if (w < 0) continue;
        const double v = value(y), a = value(w);
        double violation = 0.0;
        if (y == c->column) {
            const double r = std::sqrt(std::max(a, 0.0));
            c->range_low = std::min(c->range_low, -r);
            c->range_high = std::max(c->range_high, r);
            violation = m * v - std::max(a, 0.0);
        } else {
            const double vv = std::fabs(v) < 1e-5 ? (v < 0 ? -1e-5 : 1e-5) : v;
            c->range_low = std::min(c->range_low, a / vv);
            c->range_high = std::max(c->range_high, a / vv);
            violation = m * v - a;
        }
        const double signed_coef = c->coefs[t] * c->sense;
        const double directed = std::max(0.0, signed_coef < 0 ? -violation : violation);
        double weighted = signed_coef * violation;
        if (score_kind == 5) weighted /= std::fabs(v + m) + 1.0;
        if (weighted >= 0) {
            c->max_weighted = std::max(c->max_weighted, weighted);
            c->sum_weighted += weighted;
            if (weighted > 1e-10) c->min_weighted = std::min(c->min_weighted, weighted);
        }
        c->max_violation = std::max(c->max_violation, directed);
    }
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(c->term_count) + 1);
    if (c->max_violation <= 0) {
        c->score = c->sum_weighted = c->width = 0.0;
        return;
    }
    const double lo = c->lower, hi = c->upper, width = c->width;
    const double mid = 0.5 * (lo + hi);
    if (hi - 0.1 * width > 100.0 * min_width + lo + 0.1 * width) {
        const double p = (1.0 - point_weight) * mid + point_weight * std::max(lo, std::min(hi, m));
        c->point = std::min(hi - 0.1 * width, std::max(lo + 0.1 * width, p));
    } else {
        c->point = mid;
    }
    switch (estimate_kind) {
        case 2:
            c->down_measure = (c->point - lo) * c->sum_weighted;
            c->up_measure = (hi - c->point) * c->sum_weighted;
            break;
        case 3:
            c->down_measure = c->point - c->range_low;
            c->up_measure = c->range_high - c->point;
            break;
        case 4:
            c->down_measure = c->point - lo;
            c->up_measure = hi - c->point;
            break;
        default: c->down_measure = c->up_measure = c->sum_weighted * width; break;
    }
    switch (score_kind) {
        case 0: {
            pseudocost_table* pc = state != nullptr ? state->pc_table : nullptr;
            const double d = pc != nullptr ? pc_estimate(env, pc, c->column, -c->down_measure) : c->down_measure;
            const double e = pc != nullptr ? pc_estimate(env, pc, c->column, c->up_measure) : c->up_measure;
            c->score = branch_product_score(d, e);
            break;
        }
        case 2: c->score = c->sum_weighted * width; break;
        case 3: c->score = c->range_high - c->range_low; break;
        case 4: c->score = width; break;
        default: c->score = c->sum_weighted; break;
    }
    if (c->sum_weighted > min_width && c->score > best->score) *best = *c;
}

int branch_spatial_child_cuts(zlmenv* env, zlmlp* lp, const miqp_side_record* side, std::int32_t column, char kind,
                              cut_pool* pool, double point) {
    lp_data* d = lp->data;
    const double* scales = scales_of(lp);
    const double scaled = scales != nullptr ? point * scales[column] : point;
    double* bound = kind == 'U' ? &d->lb[column] : &d->ub[column];
    const double kept = *bound;
    // The child's bound stands in the LP only for the call: every path
    // below puts the node's own bound back.
    *bound = scaled;
    int rc = 0;
    if (side->term_begin != nullptr) {
        const std::int64_t b = side->term_begin[column];
        term_coefs coefs(env, side->term_count[column]);
        column_products products(env, side->term_count[column]);
        if (!coefs.ok() || !products.ok()) {
            *bound = kept;
            return ZLMERR_NO_MEMORY;
        }
        const std::int32_t* w = products.fill(env, side, column);
        const double* coef = coefs.fill(lp, side->term_count[column], w);
        rc = branch_mccormick_cuts(env, column, kind, 0, side->term_count[column], side->term_partner + b,
                                   d->objsense < 0 ? -1 : 1, w, coef, d->lb, d->ub, scales, kCutKindChild, pool);
    } else {
        for (std::int32_t t = 0; t < side->squares && rc == 0; ++t)
            if (side->square_factor[t] == column)
                rc = secant(env, pool, kCutKindChild, column, side->square_column[t], unscaled(d->lb, scales, column),
                            unscaled(d->ub, scales, column));
    }
    *bound = kept;
    return rc;
}

namespace {

// The children of a variable rule's split of a column with product terms
// get the envelopes of their new bound, as spatial children do. Nothing
// else gives them: the node box bounds a product column by its factors'
// bounds alone, so where an integer factor lies strictly inside its root
// range the root envelopes leave w = x_j x_k open even at integral
// points. A binary column needs none: the root envelopes are exact at
// both of its values.
int variable_children_cuts(zlmenv* env, zlmlp* lp, const miqp_side_record* side, const char* ctypes,
                           branch_child* children, std::int32_t count) {
    for (std::int32_t r = 0; r < count; ++r) {
        branch_child* ch = &children[r];
        const std::int32_t j = ch->column;
        if ((ch->kind != 'D' && ch->kind != 'U') || j < 0 || j >= lp->data->ncols - side->aux_columns) continue;
        if (ctypes != nullptr && ctypes[j] == 'B') continue;
        const bool terms = side->term_begin != nullptr ? side->term_count[j] > 0 : side->squares > 0;
        if (!terms) continue;
        if (ch->cuts == nullptr)
            if (int rc = cpool_create(env, 1, 20, kCutDupNone, 0, nullptr, &ch->cuts); rc != 0) return rc;
        if (int rc = branch_spatial_child_cuts(env, lp, side, j, ch->kind, ch->cuts,
                                               child_bound(ctypes, j, ch->kind, ch->value));
            rc != 0)
            return rc;
    }
    return 0;
}

}  // namespace

miqp_node_counts miqp_test_node_counts;

// The column the spatial rule would divide lp's node at, in *best (column
// -1: none). The fallback (the largest violation the objective pushes)
// counts only when no variable branching was asked for.
static int spatial_choose(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                          const miqp_side_record* side, bool with_fallback, spatial_candidate* chosen) {
    const lp_data* d = lp->data;
    const double* scales = scales_of(lp);
    const double min_width = param_dbl(env, kParamMinWidth);
    const int score_kind = param_int(env, kParamScoreKind), estimate_kind = param_int(env, kParamEstimateKind);
    const double weight = param_dbl(env, kParamPointWeight);
    const int sense = d->objsense < 0 ? -1 : 1;
    spatial_candidate& best = *chosen;
    best = spatial_candidate{};
    best.column = -1;
    best.score = -1.0;
    // The column with the largest violation the objective pushes, for a
    // node whose products miss by more than the products' tolerance while
    // their weight in the objective stays under the score's threshold:
    // without a variable branching nothing else divides such a node, and
    // dropping it would drop whatever optimum it holds.
    spatial_candidate fallback{};
    fallback.column = -1;
    fallback.max_violation = 0.0;
    spatial_candidate c{};
    c.x_values = controls->node_x;
    c.scales = nullptr;  // node_x holds values in the problem's units
    c.sense = sense;
    term_coefs coefs(env, d->ncols);
    const std::int32_t ordinary = d->ncols - side->aux_columns;
    column_products resolved(env, side->term_begin != nullptr ? longest_list(side, ordinary) : 1);
    if (!coefs.ok() || !resolved.ok()) return ZLMERR_NO_MEMORY;
    double floor_width = min_width;
    auto score = [&](std::int32_t j, std::int64_t first, std::int32_t n, const std::int32_t* partners,
                     const std::int32_t* products) {
        c.column = j;
        c.lower = unscaled(d->lb, scales, j);
        c.upper = unscaled(d->ub, scales, j);
        c.width = c.upper - c.lower;
        if (!(c.width > floor_width)) return;
        if (floor_width < min_width && c.width > min_width) return;  // scored already
        c.first_term = first;
        c.term_count = n;
        c.partners = partners;
        c.products = products;
        c.coefs = coefs.fill(lp, n, products);
        branch_spatial_score(env, state, &c, score_kind, estimate_kind, min_width, weight, &best);
        if (c.max_violation > fallback.max_violation) fallback = c;
    };
    auto visit = [&]() {
        if (side->term_begin == nullptr) {
            for (std::int32_t t = 0; t < side->squares; ++t)
                score(side->square_factor[t], t, 1, &side->square_factor[t], &side->square_column[t]);
        } else {
            for (std::int32_t j = 0; j < ordinary; ++j)
                if (side->term_count[j] > 0)
                    score(j, side->term_begin[j], side->term_count[j], side->term_partner + side->term_begin[j],
                          resolved.fill(env, side, j));
        }
    };
    visit();
    if (best.column < 0 && fallback.column >= 0 && with_fallback) best = fallback;
    // A node settled at its point for want of a wide factor that misses,
    // whose point then failed the rows, is divided on the narrow factors
    // its misses lie on: left undivided it would go with no child and no
    // proof, whatever optimum it held.
    if (best.column < 0 && with_fallback && controls->products_hold == 3) {
        floor_width = kNarrowWidth;
        visit();
        if (best.column < 0 && fallback.column >= 0) best = fallback;
    }
    return 0;
}

bool branch_spatial_finds_column(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls) {
    const miqp_side_record* side = lp != nullptr ? lp->miqp_side : nullptr;
    if (side == nullptr || controls == nullptr || controls->node_x == nullptr) return false;
    spatial_candidate best{};
    if (spatial_choose(env, state, lp, controls, side, true, &best) != 0) return true;  // let the brancher report it
    return best.column >= 0;
}

int branch_spatial(zlmenv* env, mip_solve_state* state, zlmlp* lp, search_controls* controls,
                   const miqp_side_record* side, const char* ctypes, int* node_state, branch_child** children,
                   std::int32_t* capacity, std::int32_t* count) {
    if (side == nullptr) return 0;
    const lp_data* d = lp->data;
    const double* scales = scales_of(lp);
    auto width_of = [&](std::int32_t j) { return unscaled(d->ub, scales, j) - unscaled(d->lb, scales, j); };
    if (*count > 0) {
        const branch_child& c0 = (*children)[0];
        if (c0.column < 0 || (c0.kind != 'D' && c0.kind != 'U')) return 0;
        if (width_of(c0.column) < 3.0) return variable_children_cuts(env, lp, side, ctypes, *children, *count);
    }
    for (std::int32_t j = 0; j < d->ncols; ++j)
        if (d->ub[j] < kInfBound && unscaled(d->ub, scales, j) - unscaled(d->lb, scales, j) < -kFixedWidth) {
            *node_state = 1;
            return 0;
        }

    spatial_candidate best{};
    if (int rc = spatial_choose(env, state, lp, controls, side, *count == 0, &best); rc != 0) return rc;
    if (best.column < 0) return *count > 0 ? variable_children_cuts(env, lp, side, ctypes, *children, *count) : 0;
    const std::int32_t j = best.column;

    char first = 'D';
    const std::int32_t order_dir = controls->col_direction != nullptr ? controls->col_direction[j] : 0;
    const incumbent_store* inc = state != nullptr ? state->incumbents : nullptr;
    if (order_dir != 0) first = order_dir == 1 ? 'U' : 'D';
    else if (controls->s.branch_dir == 1) first = 'U';
    else if (controls->s.branch_dir == -1) first = 'D';
    else if (controls->s.dive_type == 3 && inc != nullptr && inc_has_incumbent(inc) != 0 && inc_has_values(inc) != 0 &&
             inc->current != nullptr && inc->current->values != nullptr)
        first = inc->current->values[j] > best.point ? 'U' : 'D';

    if (*capacity < 2)
        if (int rc = branch_child_grow(env, children, capacity, 2); rc != 0) return rc;
    for (std::int32_t r = 0; r < 2; ++r) {
        branch_child* ch = &(*children)[r];
        if (r >= *count) branch_child_set_seqnum(ch, bc_next_seqnum(controls));
        if (ch->cuts == nullptr)
            if (int rc = cpool_create(env, 1, 20, kCutDupNone, 0, nullptr, &ch->cuts); rc != 0) return rc;
    }
    *count = 2;
    miqp_test_node_counts.spatial_branches.fetch_add(1, std::memory_order_relaxed);
    branch_child* up = &(*children)[first == 'U' ? 0 : 1];
    branch_child* down = &(*children)[first == 'U' ? 1 : 0];
    // The children's estimate becomes their bound in the tree: the measures
    // guess the objective's rise and bound nothing, so they go as the aux
    // value only.
    branch_child_set(env, up, 'U', j, -1, up->seqnum, best.point, controls->node_objective, 0.0);
    branch_child_set_aux(up, best.up_measure);
    if (int rc = branch_spatial_child_cuts(env, lp, side, j, 'U', up->cuts, child_bound(ctypes, j, 'U', best.point));
        rc != 0)
        return rc;
    branch_child_set(env, down, 'D', j, -1, down->seqnum, best.point, controls->node_objective, 0.0);
    branch_child_set_aux(down, best.down_measure);
    return branch_spatial_child_cuts(env, lp, side, j, 'D', down->cuts, child_bound(ctypes, j, 'D', best.point));
}

int branch_mccormick_root(zlmenv* env, mip_solve_state* state, zlmlp* lp, const miqp_side_record* side, int thread) {
    if (side == nullptr || state == nullptr || state->cut_set_shared == nullptr) return 0;
    cut_pool* pool = cpool_thread_pool(state->cut_set_shared, thread);
    if (pool == nullptr) return 0;
    const lp_data* d = lp->data;
    const double* scales = scales_of(lp);
    int rc = 0;
    if (side->term_begin == nullptr) {
        for (std::int32_t t = 0; t < side->squares && rc == 0; ++t) {
            const std::int32_t x = side->square_factor[t];
            rc = secant(env, pool, kCutKindRoot, x, side->square_column[t], unscaled(d->lb, scales, x),
                        unscaled(d->ub, scales, x));
        }
    } else {
        term_coefs coefs(env, d->ncols);
        if (!coefs.ok()) return ZLMERR_NO_MEMORY;
        const std::int32_t ordinary = d->ncols - side->aux_columns;
        for (std::int32_t j = 0; j < ordinary && rc == 0; ++j) {
            const std::int64_t b = side->term_begin[j];
            const std::int32_t n = side->term_count[j];
            const double* coef = coefs.fill(lp, n, side->term_product + b);
            rc = branch_mccormick_cuts(env, j, 'B', 1, n, side->term_partner + b, d->objsense < 0 ? -1 : 1,
                                       side->term_product + b, coef, d->lb, d->ub, scales, kCutKindRoot, pool);
        }
    }
    // Into the shared pool, then the imported cuts into the root LP.
    int seen = 0;
    if (rc == 0) rc = cpool_exchange(env, state->cut_set_shared, thread, &seen, nullptr);
    if (rc == 0) rc = cpool_load_and_reset(env, lp, state->cut_set_shared, thread);
    // The thread's new cuts never outlive the call, also after a failure.
    cpool_clear(env, pool);
    return rc;
}

}  // namespace zelmo
