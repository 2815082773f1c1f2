// Linear rows as propagation records: the row's minimum and maximum activity
// over the current column bounds, the classic activity-based tightening of
// its members, and the drop of a row that can no longer be violated. Both
// arithmetic modes err on the safe side: the minimum downward, the maximum
// and every derived range upward, so a derived bound is never tighter than
// exact arithmetic would make it.
#include <algorithm>
#include <cfenv>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "presolve/propagation/prop_engine.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Coefficients this small take part in the activities but never yield a bound.
constexpr double kTinyCoef = 1e-10;
// Row limits beyond this magnitude give nothing to propagate.
constexpr double kFarLimit = 1e16;

void prop_row_link(prop_record* rec, prop_engine* e, detclock* counter) {
    auto* r = reinterpret_cast<prop_row_record*>(rec);
    prop_row_node* nodes = prop_row_nodes(r);
    for (std::int32_t k = 0; k < r->nmem; ++k) prop_watch_node(e, nodes[k].col, &nodes[k].head);
    clk_charge(counter, static_cast<std::uint64_t>(r->nmem));
}

int prop_row_init(prop_record* rec, prop_engine* e, detclock* counter) {
    auto* r = reinterpret_cast<prop_row_record*>(rec);
    prop_row_node* nodes = prop_row_nodes(r);
    double minact = 0, maxact = 0, maxrange = 0;
    std::int32_t mininf = 0, maxinf = 0;
    if (!e->directed_rounding) {
        for (std::int32_t k = 0; k < r->nmem; ++k) {
            const double a = nodes[k].a, l = e->lb[nodes[k].col], u = e->ub[nodes[k].col];
            if (l * kPropUp > -kPropInf) {
                const double t = l * a * (l < 0 ? kPropUp : kPropDown);
                (a > 0 ? minact : maxact) += t;
            } else {
                ++(a > 0 ? mininf : maxinf);
            }
            if (u * kPropUp < kPropInf) {
                const double t = u * a * (u < 0 ? kPropDown : kPropUp);
                (a > 0 ? maxact : minact) += t;
            } else {
                ++(a > 0 ? maxinf : mininf);
            }
            maxrange = std::max(maxrange, std::fabs(a) * (u - l));
        }
    } else {
        {
            prop_round_guard g(FE_DOWNWARD);
            double least = 0;
            for (std::int32_t k = 0; k < r->nmem; ++k) {
                const double a = nodes[k].a, l = e->lb[nodes[k].col], u = e->ub[nodes[k].col];
                if (a > 0) {
                    if (l > -kPropInf) minact += a * l;
                    else ++mininf;
                    if (!(u < kPropInf)) ++maxinf;
                } else {
                    if (u < kPropInf) minact += a * u;
                    else ++mininf;
                    if (!(l > -kPropInf)) ++maxinf;
                }
                least = std::min(least, (l - u) * std::fabs(a));
            }
            maxrange = -least;
        }
        prop_round_guard g(FE_UPWARD);
        for (std::int32_t k = 0; k < r->nmem; ++k) {
            const double a = nodes[k].a, l = e->lb[nodes[k].col], u = e->ub[nodes[k].col];
            if (a > 0) {
                if (u < kPropInf) maxact += a * u;
            } else if (l > -kPropInf) {
                maxact += a * l;
            }
        }
    }
    r->minact = minact;
    r->maxact = maxact;
    r->maxrange = maxrange;
    r->mininf = mininf;
    r->maxinf = maxinf;
    clk_charge(counter, 4 * static_cast<std::uint64_t>(r->nmem));
    if (r->hi - r->lo < -e->feas_tol) return 1;
    if (mininf == 0 && maxinf == 0 && maxact - minact < -e->feas_tol) return 1;
    return 0;
}

// A candidate computed under a rounding mode, applied in the caller's mode.
template <class F>
double rounded(bool directed, int mode, F f) {
    if (!directed) return f();
    prop_round_guard g(mode);
    return f();
}

// The largest |a|*(u - l) over the members able to yield a bound, from the
// bounds now current (rounded upward in directed mode).
double current_maxrange(const prop_engine* e, const prop_row_record* r, const prop_row_node* nodes) {
    return rounded(e->directed_rounding != 0, FE_UPWARD, [&] {
        double m = 0;
        for (std::int32_t k = 0; k < r->nmem; ++k) {
            const double a = nodes[k].a;
            if (std::fabs(a) <= kTinyCoef) continue;
            m = std::max(m, std::fabs(a) * (e->ub[nodes[k].col] - e->lb[nodes[k].col]));
        }
        return m;
    });
}

bool min_term_infinite(const prop_engine* e, const prop_row_node& n) {
    return (n.a > kTinyCoef && prop_lb_infinite(e, e->lb[n.col])) ||
           (n.a < -kTinyCoef && prop_ub_infinite(e, e->ub[n.col]));
}

bool max_term_infinite(const prop_engine* e, const prop_row_node& n) {
    return (n.a > kTinyCoef && prop_ub_infinite(e, e->ub[n.col])) ||
           (n.a < -kTinyCoef && prop_lb_infinite(e, e->lb[n.col]));
}

// Whether column j moves the row by no more than the feasibility
// tolerance over its whole domain: the row then holds within the
// tolerance at any value of j, and a bound drawn from it on j is one the
// tolerances never ask for. Drawn all the same, it turned the rounding of
// a side into a bound: -2.9999999999999 + 3, read in binary as 9.992e-14,
// over an entry of 1e-7 held a column 2e-6 wide below 9.992e-7 where the
// optimum sits at 1e-6, and an entry of 3e6 of that column in another row
// then pushed a third column 8e-4 past its bound, and presolve called a
// feasible draw infeasible (random MIPs of every kind, 1530/1).
bool moves_within_tolerance(const prop_engine* e, double a, std::int32_t j) {
    const double l = e->lb[j], u = e->ub[j];
    return l > -kPropInf && u < kPropInf && std::fabs(a) * (u - l) <= e->feas_tol;
}

// Upper side: sum a x <= hi with the minimum activity of the others.
void propagate_upper(prop_engine* e, prop_row_record* r, prop_row_node* nodes, double s, detclock* counter) {
    const bool directed = e->directed_rounding != 0;
    const double hi = r->hi, minact = r->minact;
    std::uint64_t visited = 0;
    if (r->mininf == 0) {
        const double slack = rounded(directed, FE_UPWARD, [&] { return hi - minact; });
        if (slack + s >= r->maxrange) return;
        for (std::int32_t k = 0; k < r->nmem; ++k) {
            const double a = nodes[k].a;
            const std::int32_t j = nodes[k].col;
            ++visited;
            if (moves_within_tolerance(e, a, j)) continue;
            if (a > kTinyCoef) {
                const double v = directed ? rounded(true, FE_UPWARD, [&] { return (a * e->lb[j] + slack) / a; })
                                          : (hi - (minact - a * e->lb[j])) / a;
                if (v < e->ub[j]) round_upper_bound_by_type(e, j, v);
            } else if (a < -kTinyCoef) {
                double v;
                if (directed) {
                    const double num = rounded(true, FE_UPWARD, [&] { return a * e->ub[j] + slack; });
                    v = rounded(true, FE_DOWNWARD, [&] { return num / a; });
                } else {
                    v = (hi - (minact - a * e->ub[j])) / a;
                }
                if (v > e->lb[j]) round_bound_by_type(e, j, v);
            }
        }
        r->maxrange = current_maxrange(e, r, nodes);
        visited += static_cast<std::uint64_t>(r->nmem);
    } else if (r->mininf == 1) {
        for (std::int32_t k = 0; k < r->nmem; ++k) {
            ++visited;
            if (!min_term_infinite(e, nodes[k])) continue;
            const double a = nodes[k].a;
            const std::int32_t j = nodes[k].col;
            const double num = rounded(directed, FE_UPWARD, [&] { return hi - minact; });
            if (a > 0) {
                const double v = rounded(directed, FE_UPWARD, [&] { return num / a; });
                if (v < e->ub[j]) round_upper_bound_by_type(e, j, v);
            } else {
                const double v = rounded(directed, FE_DOWNWARD, [&] { return num / a; });
                if (v > e->lb[j]) round_bound_by_type(e, j, v);
            }
            break;
        }
    }
    clk_charge(counter, 3 * visited);
}

// Lower side: sum a x >= lo with the maximum activity of the others.
void propagate_lower(prop_engine* e, prop_row_record* r, prop_row_node* nodes, double s, detclock* counter) {
    const bool directed = e->directed_rounding != 0;
    const double lo = r->lo, maxact = r->maxact;
    std::uint64_t visited = 0;
    if (r->maxinf == 0) {
        const double surplus = rounded(directed, FE_UPWARD, [&] { return maxact - lo; });
        if (surplus + s >= r->maxrange) return;
        const double gap = rounded(directed, FE_DOWNWARD, [&] { return lo - maxact; });
        for (std::int32_t k = 0; k < r->nmem; ++k) {
            const double a = nodes[k].a;
            const std::int32_t j = nodes[k].col;
            ++visited;
            if (moves_within_tolerance(e, a, j)) continue;
            if (a > kTinyCoef) {
                const double v = directed ? rounded(true, FE_DOWNWARD, [&] { return (a * e->ub[j] + gap) / a; })
                                          : (lo - (maxact - a * e->ub[j])) / a;
                if (v > e->lb[j]) round_bound_by_type(e, j, v);
            } else if (a < -kTinyCoef) {
                double v;
                if (directed) {
                    const double num = rounded(true, FE_DOWNWARD, [&] { return a * e->lb[j] + gap; });
                    v = rounded(true, FE_UPWARD, [&] { return num / a; });
                } else {
                    v = (lo - (maxact - a * e->lb[j])) / a;
                }
                if (v < e->ub[j]) round_upper_bound_by_type(e, j, v);
            }
        }
        r->maxrange = current_maxrange(e, r, nodes);
        visited += static_cast<std::uint64_t>(r->nmem);
    } else if (r->maxinf == 1) {
        for (std::int32_t k = 0; k < r->nmem; ++k) {
            ++visited;
            if (!max_term_infinite(e, nodes[k])) continue;
            const double a = nodes[k].a;
            const std::int32_t j = nodes[k].col;
            const double num = rounded(directed, FE_DOWNWARD, [&] { return lo - maxact; });
            if (a > 0) {
                const double v = rounded(directed, FE_DOWNWARD, [&] { return num / a; });
                if (v > e->lb[j]) round_bound_by_type(e, j, v);
            } else {
                const double v = rounded(directed, FE_UPWARD, [&] { return num / a; });
                if (v < e->ub[j]) round_upper_bound_by_type(e, j, v);
            }
            break;
        }
    }
    clk_charge(counter, 3 * visited);
}

int prop_row_propagate(prop_record* rec, prop_engine* e, std::int64_t index, detclock* counter) {
    auto* r = reinterpret_cast<prop_row_record*>(rec);
    prop_row_node* nodes = prop_row_nodes(r);
    if (r->mininf > 1 && r->maxinf > 1) return 0;
    const double s = e->directed_rounding ? 0.0 : 0.01 * e->min_change;
    if (r->hi < kFarLimit) propagate_upper(e, r, nodes, s, counter);
    if (r->lo > -kFarLimit) propagate_lower(e, r, nodes, s, counter);
    const bool lo_met = r->lo <= -kFarLimit || (r->mininf == 0 && r->lo < r->minact);
    const bool hi_met = r->hi >= kFarLimit || (r->maxinf == 0 && r->maxact < r->hi);
    if (lo_met && hi_met) {
        prop_drop_record(e, index);
    } else if (e->extra_redundancy && r->mininf == 0 && r->maxinf == 0 && r->maxact - r->minact <= e->feas_tol) {
        prop_drop_record(e, index);
    }
    return 0;
}

const prop_ops prop_row_ops = {prop_row_link, prop_row_init, nullptr, nullptr, prop_row_propagate};

}  // namespace

int prop_build_rows(zlmenv* env, prop_engine* e, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t m = d->nrows, n = std::min(d->ncols, e->ncols);
    if (m <= 0) return 0;
    if (e->nrecs + m > e->rec_capacity) return ZLMERR_NO_MEMORY;
    detclock* counter = clk_current(env);
    auto* place = static_cast<prop_row_record**>(mem_env_calloc(env, static_cast<std::uint64_t>(m), sizeof(void*)));
    if (place == nullptr) return ZLMERR_NO_MEMORY;
    // Count the row lengths in the slots that will hold the record pointers.
    auto* count = reinterpret_cast<std::int64_t*>(place);
    std::uint64_t nnz = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++count[d->matind[p]];
        nnz += static_cast<std::uint64_t>(std::max(d->matcnt[j], 0));
    }
    clk_charge(counter, nnz + static_cast<std::uint64_t>(n));
    std::uint64_t bytes = 0;
    int status = 0;
    if (!mem_size_add1(&bytes, sizeof(prop_row_record), static_cast<std::uint64_t>(m)) ||
        !mem_size_add1(&bytes, sizeof(prop_row_node), nnz)) {
        mem_free(env_allocator(env), place);
        return ZLMERR_NO_MEMORY;
    }
    char* block = static_cast<char*>(prop_alloc_block(env, e, bytes, &status));
    if (block == nullptr) {
        mem_free(env_allocator(env), place);
        return status;
    }
    const std::int64_t first = e->nrecs;
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int64_t len = count[i];
        auto* r = reinterpret_cast<prop_row_record*>(block);
        block += sizeof(prop_row_record) + static_cast<std::uint64_t>(len) * sizeof(prop_row_node);
        r->head.ops = &prop_row_ops;
        r->head.state = kPropRow;
        const double rhs = d->rhs[i];
        switch (d->sense[i]) {
            case 'E': r->lo = r->hi = rhs; break;
            case 'L': r->lo = -kPropInf, r->hi = rhs; break;
            case 'G': r->lo = rhs, r->hi = kPropInf; break;
            default: {
                const double rg = d->rngval != nullptr ? d->rngval[i] : 0.0;
                if (rg < 0) r->lo = rhs + rg, r->hi = rhs;
                else r->lo = rhs, r->hi = rhs + rg;
            }
        }
        r->minact = kPropInf;
        r->maxact = -kPropInf;
        r->maxrange = 0;
        r->mininf = r->maxinf = r->nmem = 0;
        place[i] = r;
        prop_add_record(e, &r->head);
    }
    for (std::int32_t j = 0; j < n; ++j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
            const std::int32_t i = d->matind[p];
            prop_row_record* r = place[i];
            prop_row_node* node = prop_row_nodes(r) + r->nmem++;
            node->head.rec = first + i;
            node->a = d->matval[p];
            node->col = j;
            prop_watch_node(e, j, &node->head);
        }
    }
    clk_charge(counter, 2 * nnz + static_cast<std::uint64_t>(m));
    mem_free(env_allocator(env), place);
    return 0;
}

}  // namespace zelmo
