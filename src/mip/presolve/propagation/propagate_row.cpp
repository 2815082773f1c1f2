// The fan-out of one bound change to everything it can affect, and the rule
// for one side of one linear row: infeasibility, forcing, a single unbounded
// term, clique rows, and the general tightening by the row's range.
#include <cmath>

#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/presolve/propagation/prop_apply.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

void push(index_queue* q, std::int32_t e) {
    if (q->mark[e] == 0) probe_queue_push(q, e);
}

bool implication_driven(const prop_view* v) {
    return v->impl != nullptr && v->impl->needs_sort && v->impl_heads[0] != nullptr;
}

}  // namespace

void mpre_queue_after_change(prop_context* c, std::int32_t j, char kind, int to_fixed_list) {
    prop_view* v = c->view;
    const std::int32_t m = v->nrows;
    const std::int32_t n = v->ncols;
    if (to_fixed_list && c->fixed_list != nullptr && std::fabs(v->ub[j] - v->lb[j]) < 1e-10)
        c->fixed_list[(*c->fixed_count)++] = j;
    // The bound-literal rows keep their own queue of rows to examine.
    if (c->bound_rows != nullptr) brow_set_queue_watchers(c->bound_rows, j, kind, c->ticks);
    const bool driven = implication_driven(v);
    std::uint64_t work = 0;
    const double g = kind == 'L' ? 1.0 : -1.0;
    const std::int64_t beg = v->col_begin[j];
    const std::int64_t end = beg + v->col_count[j];
    for (std::int64_t p = beg; p < end; ++p) {
        const std::int32_t i = v->col_row[p];
        if (driven && v->row_class != nullptr && (v->row_class[i] == 13 || v->row_class[i] == 14)) continue;
        const char sense = v->row_sense[i];
        if (g * v->col_val[p] > 0) {
            if (sense == 'L' || sense == 'E') push(c->rows, i);
        } else if (sense == 'G' || sense == 'E') {
            push(c->rows, m + i);
        }
    }
    work += 3 * static_cast<std::uint64_t>(end - beg);
    if (kind == 'L' && v->nsos > 0 && v->col_sos_begin != nullptr) {
        for (std::int64_t p = v->col_sos_begin[j]; p < v->col_sos_begin[j + 1]; ++p) push(c->rows, 2 * m + v->col_sos[p]);
        work += static_cast<std::uint64_t>(v->col_sos_begin[j + 1] - v->col_sos_begin[j]);
    }
    const std::int32_t fwd = 2 * m + v->nsos;
    const std::int32_t contra = fwd + v->nind;
    // Every quadratic constraint of the column: a square term's least value
    // moves with either bound.
    if (const cone_record* q = v->qcons; q != nullptr && q->col_con_begin != nullptr && j < q->ncols) {
        const std::int32_t first = contra + v->nind;
        for (std::int64_t p = q->col_con_begin[j]; p < q->col_con_begin[j + 1]; ++p) push(c->rows, first + q->col_con[p]);
        work += static_cast<std::uint64_t>(q->col_con_begin[j + 1] - q->col_con_begin[j]);
    }
    bool binary_indicators = true;
    if (driven) {
        if (prop_is_binary(v, j)) {
            std::int32_t b = 0, val = 0, t = 0;
            char k = 0;
            double beta = 0;
            if (impl_first_for_literal(v->impl, j, kind == 'L' ? 1 : 0, &b, &val, &t, &k, &beta) >= 0 && t < n)
                push(c->cols, kind == 'L' ? j : n + j);
            binary_indicators = false;
        } else {
            if (v->impl_heads[kind == 'L' ? 0 : 1][j] != -1) push(c->cols, kind == 'L' ? j : n + j);
            clk_charge(c->ticks, work);
            return;
        }
    }
    if (v->nind > 0) {
        if (binary_indicators && v->bin_ind_begin != nullptr) {
            for (std::int32_t p = v->bin_ind_begin[j]; p < v->bin_ind_begin[j + 1]; ++p) {
                const std::int32_t k = v->bin_ind[p];
                if (v->ind_off != nullptr && v->ind_off[k] != 0) continue;
                if (v->lb[j] == 1.0 ? v->ind_compl[k] >= 0 : v->ind_compl[k] < 0) push(c->rows, fwd + k);
            }
            work += static_cast<std::uint64_t>(v->bin_ind_begin[j + 1] - v->bin_ind_begin[j]);
        }
        if (v->col_ind_begin != nullptr) {
            for (std::int32_t p = v->col_ind_begin[j]; p < v->col_ind_begin[j + 1]; ++p) {
                const std::int32_t k = v->col_ind[p];
                if (v->ind_off != nullptr && v->ind_off[k] != 0) continue;
                if (kind == 'U' ? v->ind_sense[k] != 'L' : v->ind_sense[k] != 'G') push(c->rows, contra + k);
            }
            work += static_cast<std::uint64_t>(v->col_ind_begin[j + 1] - v->col_ind_begin[j]);
        }
    }
    clk_charge(c->ticks, work);
}

namespace {

// Forcing: the side is tight, so every column sits at the bound that
// realises the minimum activity.
void force_row(prop_context* c, std::int64_t length, const std::int32_t* cols, const double* vals, double s) {
    prop_view* v = c->view;
    std::uint64_t work = 0;
    for (std::int64_t p = 0; p < length; ++p) {
        const std::int32_t j = cols[p];
        const double a = s * vals[p];
        const double lo = v->lb[j];
        const double up = v->ub[j];
        work += 4;
        if (!(up > lo) || std::fabs(a) < c->tol) continue;
        const std::int32_t mark = prop_is_continuous(v, j) ? 0 : 1;
        // A range worth less than a tenth of the tolerance: prefer a value
        // with a small denominator among the two bounds.
        if (0.1 * c->tol / static_cast<double>(length) > std::fabs(a) * (up - lo)) {
            bool done = false;
            for (int d = 1; d <= 20 && !done; ++d) {
                work += 3;
                if (std::fabs(d * lo - std::floor(d * lo + 0.5)) <= 1e-13) {
                    prop_write_upper(c, j, lo, mark, true);
                    done = true;
                } else if (std::fabs(d * up - std::floor(d * up + 0.5)) <= 1e-13) {
                    prop_write_lower(c, j, up, mark, true);
                    done = true;
                }
            }
            if (done) continue;
            // A continuous column whose whole range moves the row by so
            // little holds the row at any value in it: forced, it would
            // take a bound that may be an earlier rule's rounding (a bound
            // drawn through a row is eased by 1e-9), and an entry of 3e6
            // of the column elsewhere carries that 1e-9 3e-3 past another
            // row's side. Left as it is, the row still holds within a tenth
            // of the tolerance (random MIPs of every kind, 1643/12: the
            // branching probe of a node refuted the side that held the
            // optimum, and 18.73 was proved optimal for 17.96).
            if (mark == 0) continue;
        }
        if (a > 0)
            prop_write_upper(c, j, lo, mark, true);
        else
            prop_write_lower(c, j, up, mark, true);
    }
    clk_charge(c->ticks, work);
}

int apply_clique_row(prop_context* c, std::int32_t row, int side) {
    prop_view* v = c->view;
    if (v->clique_rows == nullptr || v->clique_fix_scratch == nullptr) return 0;
    const clqrow_rows rows{v->row_begin, v->row_end, v->row_col, v->row_val, v->row_rhs, v->ext_types, v->lattice};
    std::int32_t count = 0;
    std::int32_t y = -1;
    double ylo = 0, yup = 0;
    int infeasible = 0;
    mpre_clqrow_propagate_row(v->clique_rows, &rows, v->lb, v->ub, row, side == 0, side == 1, v->clique_fix_scratch,
                              &count, &y, &ylo, &yup, &infeasible, c->ticks);
    if (infeasible) return 1;
    const std::int32_t n = v->ncols;
    for (std::int32_t q = 0; q < count; ++q) {
        const std::int32_t e = v->clique_fix_scratch[q];
        if (e < n) {
            if (v->ub[e] > 0.0) prop_write_upper(c, e, 0.0, 1, true);
        } else if (v->lb[e - n] < 1.0) {
            prop_write_lower(c, e - n, 1.0, 1, true);
        }
        const std::int32_t j = e < n ? e : e - n;
        if (v->lb[j] > v->ub[j] + 1000 * c->tol) return 1;
    }
    clk_charge(c->ticks, 2 * static_cast<std::uint64_t>(count));
    if (y < 0) return 0;
    const std::int32_t mark = prop_is_continuous(v, y) ? 0 : 1;
    if (ylo > v->lb[y] + 1e-10) {
        const bool far = ylo - v->lb[y] > 0.01 * std::fabs(ylo);
        prop_write_lower(c, y, ylo, mark, far);
    }
    if (yup < v->ub[y] - 1e-10) {
        const bool far = v->ub[y] - yup > 0.01 * std::fabs(yup);
        prop_write_upper(c, y, yup, mark, far);
    }
    // Crossed bounds here are a proof, not a rounding artefact.
    return v->lb[y] > v->ub[y] + 1000 * c->tol ? 1 : 0;
}

// Exactly one term has an infinite minimum: it alone can be bounded.
void single_unbounded(prop_context* c, std::int64_t length, const std::int32_t* cols, const double* vals, double s,
                      double srhs, double minact) {
    prop_view* v = c->view;
    const double margin = std::fmax(1e-5, c->tol);
    std::int64_t p = 0;
    for (; p < length; ++p) {
        const std::int32_t j = cols[p];
        const double a = s * vals[p];
        if (!prop_is_continuous(v, j) || !(std::fabs(a) > c->tol)) continue;
        if ((a > 0 && v->lb[j] <= -1e20) || (a < 0 && v->ub[j] >= 1e20)) break;
    }
    clk_charge(c->ticks, 5 * static_cast<std::uint64_t>(p < length ? p + 1 : length));
    if (p == length) return;
    const std::int32_t j = cols[p];
    const double a = s * vals[p];
    double w = (srhs - minact) / a;
    // The bound found lies on the column's infinite side. One at or past
    // the infinite value itself would be written as that value, the same
    // bound each time: counted as a change and its rows queued again, two
    // rows handed the column back and forth without end (a node of a small
    // model propagated for its whole time limit). Such a bound is left out,
    // and so is any write that would not move the bound.
    if (a > 0) {
        w = prop_lattice_down(v, j, w, margin);
        const double u0 = v->ub[j];
        if (u0 - w < 1e-10 * (std::fabs(w) + 1) || w > 1e10 || !(w > -1e20)) return;
        const double nb = std::fmax(v->lb[j], w);
        if (nb < u0) {
            const bool far = u0 - w > 0.01 * std::fabs(w);
            prop_write_upper(c, j, nb, 0, far);
        }
    } else {
        w = prop_lattice_up(v, j, w, margin);
        const double l0 = v->lb[j];
        if (w - l0 < 1e-10 * (std::fabs(w) + 1) || w < -1e10 || !(w < 1e20)) return;
        const double nb = std::fmin(v->ub[j], w);
        if (nb > l0) {
            const bool far = w - l0 > 0.01 * std::fabs(w);
            prop_write_lower(c, j, nb, 0, far);
        }
    }
}

void general_tightening(prop_context* c, std::int64_t length, const std::int32_t* cols, const double* vals, double s,
                        double slack) {
    prop_view* v = c->view;
    const double margin = std::fmax(1e-5, c->tol);
    std::int64_t t = 0;
    while (t < length && prop_type(v, cols[t]) == 'B') ++t;
    const double vp = 1.00001 * slack;
    std::uint64_t work = 0;
    for (std::int64_t p = 0; p < t; ++p) {
        const std::int32_t j = cols[p];
        const double a = s * vals[p];
        work += 4;
        if (std::fabs(a) < c->tol || std::fabs(a) <= vp) break;
        const bool free = v->lb[j] == 0.0 && v->ub[j] == 1.0;
        if (!free) continue;
        if (a > vp)
            prop_write_upper(c, j, 0.0, 1, true);
        else
            prop_write_lower(c, j, 1.0, 1, true);
    }
    for (std::int64_t p = t; p < length; ++p) {
        const std::int32_t j = cols[p];
        const double a = s * vals[p];
        work += 5;
        if (std::fabs(a) < c->tol) continue;
        const double lo = v->lb[j];
        const double up = v->ub[j];
        const bool cont = prop_is_continuous(v, j);
        if (a > 0 && slack < a * (up - lo) - 1e-10) {
            const double implied = prop_lattice_down(v, j, lo + slack / a, margin);
            double nb;
            if (cont) {
                if ((slack / a + 1) * 1e-10 > up - implied || implied > 1e10) continue;
                nb = implied + 1e-9;
            } else {
                nb = std::floor(implied + 1e-5);
                if (nb > 2.1e9) continue;
            }
            if (!(nb < up)) continue;
            if (up - nb > 0.01 * (up - lo)) {
                const std::int32_t mark = !cont && nb - lo < 1e-10 ? 1 : (implied - nb > 0.01 ? -1 : 0);
                v->ub[j] = nb < lo ? lo : nb;
                ++c->changes;
                if (mark != 0) prop_mark(c->ub_marks, j, mark);
                mpre_queue_after_change(c, j, 'U', 1);
            } else {
                v->ub[j] = nb < lo ? lo : nb;
                ++c->changes;
            }
        } else if (a < 0 && slack < -a * (up - lo) - 1e-10) {
            const double implied = prop_lattice_up(v, j, up + slack / a, margin);
            double nb;
            if (cont) {
                if ((1 - slack / a) * 1e-10 > implied - lo || implied < -1e10) continue;
                nb = implied - 1e-9;
            } else {
                nb = std::ceil(implied - 1e-5);
                if (nb < -2.1e9) continue;
            }
            if (!(nb > lo)) continue;
            if (nb - lo > 0.01 * (up - lo)) {
                const std::int32_t mark = !cont && up - nb < 1e-10 ? 1 : (nb - implied > 0.01 ? -1 : 0);
                v->lb[j] = nb > up ? up : nb;
                ++c->changes;
                if (mark != 0) prop_mark(c->lb_marks, j, mark);
                mpre_queue_after_change(c, j, 'L', 1);
            } else {
                v->lb[j] = nb > up ? up : nb;
                ++c->changes;
            }
        }
    }
    clk_charge(c->ticks, work);
}

}  // namespace

int mpre_propagate_row(prop_context* c, std::int32_t row, int side, std::int64_t length, const std::int32_t* cols,
                       const double* vals, char sense, double range, double rhs) {
    const std::int32_t entry = row >= 0 ? row + side * c->view->nrows : -1;
    if (entry >= 0) c->rows->mark[entry] = 1;
    int result = 0;
    if ((side == 0 && sense == 'G') || (side == 1 && sense == 'L')) {
        if (entry >= 0) c->rows->mark[entry] = 0;
        return 0;
    }
    const double s = side == 0 ? 1.0 : -1.0;
    c->work += length;
    double minact = 0;
    std::int32_t infinite = 0;
    mpre_row_activity_bound(static_cast<std::int32_t>(length), cols, vals, c->view->lb, c->view->ub, side, &minact,
                            &infinite, c->ticks);
    const double srhs = s * rhs;
    const double slack = infinite == 0 ? srhs - minact : 1e20;
    if (slack < -1000 * c->tol) {
        result = 1;
    } else if (slack < 1e-10) {
        force_row(c, length, cols, vals, s);
    } else if (range == kCliqueRowRange) {
        result = apply_clique_row(c, row, side);
    } else if (infinite == 1) {
        single_unbounded(c, length, cols, vals, s, srhs, minact);
    } else if (slack < range - 1e-10) {
        general_tightening(c, length, cols, vals, s, slack);
    }
    if (entry >= 0) c->rows->mark[entry] = 0;
    return result;
}

}  // namespace zelmo
