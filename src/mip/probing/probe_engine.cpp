// The probe propagation engine: one bound change with the incremental
// update of the row activities it touches, the consequences through rows,
// cliques, clique rows, indicators and special ordered sets, and the undo
// that takes a whole probe back in time proportional to what it changed.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
// Outward factors: a positive product shrinks, a negative one grows, so the
// computed minimum never exceeds the exact one.
constexpr double kDown = 0.9999999999999997;
constexpr double kUp = 1.0000000000000002;
// The relaxations' solvers take a continuous column narrower than this as
// fixed at one of its bounds.
constexpr double kFixedWidth = 1e-10;
// A room within this many units in the last place of a row's terms is
// only their rounding.
constexpr double kRoundingUnits = 16;
// The feasibility tolerance of the relaxations at its default: a column
// that moves a row by no more than this over its whole domain is one the
// row never bounds.
constexpr double kRowTolerance = 1e-6;

void charge(probe_context* c, std::uint64_t units) {
    if (c->ticks != nullptr) clk_charge(c->ticks, units);
}

bool is_binary(const probe_context* c, std::int32_t j) {
    return c->view->col_types != nullptr && c->view->col_types[j] == 'B';
}

bool is_continuous(const probe_context* c, std::int32_t j) {
    const char* t = c->view->ext_types != nullptr ? c->view->ext_types : c->view->col_types;
    return t == nullptr || t[j] == 'C';
}

double row_range(const probe_context* c, std::int32_t r) {
    return c->view->row_range != nullptr ? c->view->row_range[r] : 1e75;
}

void push_row(index_queue* q, std::int32_t slot) {
    if (q != nullptr && q->mark[slot] == 0) probe_queue_push(q, slot);
}

void clear_queues(probe_context* c, index_queue* rows, index_queue* lits) {
    if (rows != nullptr) probe_queue_clear(rows, c->ticks);
    if (lits != nullptr) probe_queue_clear(lits, c->ticks);
}

bool literal_quiet(const probe_context* c, std::int32_t lit) {
    return c->literal_marks != nullptr && c->literal_marks[lit] != 0;
}

// Adds the change of one bound (g = new - old, or the new value when the old
// one was infinite) to the activities of the column's rows; queues the rows
// whose side may now tighten.
void update_activities(probe_context* c, index_queue* rows, std::int32_t j, bool lower_side, double g,
                       bool was_infinite, bool queue) {
    const prop_view* v = c->view;
    const std::int64_t begin = v->col_begin[j];
    const std::int64_t end = begin + v->col_count[j];
    const std::int32_t m = c->m;
    for (std::int64_t p = begin; p < end; ++p) {
        const std::int32_t r = v->col_row[p];
        if (r >= m) continue;
        const double a = v->col_val[p];
        // A raised lower bound moves the minimum of positive terms and the
        // maximum of negative ones; a lowered upper bound the converse.
        const bool on_min = lower_side ? a > 0 : a < 0;
        if (on_min) {
            if (c->min_inf[r] == kProbeRowOut) continue;
            c->min_act[r] += g * a;
            if (was_infinite) --c->min_inf[r];
            if (queue && c->min_inf[r] == 0 && c->sense[r] != 'G' &&
                row_range(c, r) - 1e-10 > v->row_rhs[r] - c->min_act[r])
                push_row(rows, r);
        } else {
            if (c->max_inf[r] == kProbeRowOut) continue;
            c->max_act[r] += g * a;
            if (was_infinite) --c->max_inf[r];
            if (queue && c->max_inf[r] == 0 && c->sense[r] != 'L' &&
                row_range(c, r) - 1e-10 > c->max_act[r] - v->row_rhs[r])
                push_row(rows, m + r);
        }
    }
    charge(c, 10 * static_cast<std::uint64_t>(end - begin));
}

}  // namespace

void probe_row_min_activity(std::int64_t count, const std::int32_t* cols, const double* vals, const double* lower,
                            const double* upper, int negate, double* sum, std::int32_t* infinite, detclock* ticks) {
    double s = 0;
    std::int32_t inf = 0;
    // A bound of zero adds zero whichever factor it takes, so the factor
    // is picked by b >= 0: on 0/1 columns the test then always goes the same
    // way, where b > 0 went either way at random, and the sum is the same to
    // the bit.
    for (std::int64_t k = 0; k < count; ++k) {
        const double a = negate ? -vals[k] : vals[k];
        const std::int32_t j = cols[k];
        if (a > 0) {
            const double b = lower[j];
            if (b <= -kInf) ++inf;
            else s += b * (b >= 0 ? kDown : kUp) * a;
        } else {
            const double b = upper[j];
            if (b >= kInf) ++inf;
            else s += b * (b >= 0 ? kUp : kDown) * a;
        }
    }
    *sum = s;
    *infinite = inf;
    if (ticks != nullptr) clk_charge(ticks, 3 * static_cast<std::uint64_t>(count));
}

void probe_activities_init(probe_context* c) {
    const prop_view* v = c->view;
    for (std::int32_t r = 0; r < c->m; ++r) {
        const char s = c->sense[r];
        if (v->row_begin == nullptr || (s != 'L' && s != 'E' && s != 'G')) {
            c->min_act[r] = c->max_act[r] = 0;
            c->min_inf[r] = c->max_inf[r] = kProbeRowOut;
            continue;
        }
        const std::int64_t b = v->row_begin[r], len = v->row_end[r] - b;
        probe_row_min_activity(len, v->row_col + b, v->row_val + b, c->lower.values, c->upper.values, 0,
                               &c->min_act[r], &c->min_inf[r], c->ticks);
        double neg = 0;
        probe_row_min_activity(len, v->row_col + b, v->row_val + b, c->lower.values, c->upper.values, 1, &neg,
                               &c->max_inf[r], c->ticks);
        c->max_act[r] = -neg;
    }
    charge(c, 9 * static_cast<std::uint64_t>(c->m));
}

void probe_set_bound(probe_context* c, index_queue* rows, index_queue* lits, std::int32_t j, char kind,
                     int* infeasible, double x, std::int32_t* fixings, std::int32_t* tightenings) {
    const prop_view* v = c->view;
    double* lb = c->lower.values;
    double* ub = c->upper.values;
    const double l = lb[j], u = ub[j];
    const bool binary = is_binary(c, j);
    const double step = !binary && v->lattice != nullptr ? v->lattice[2 * j] : 0;
    const bool raise = kind == 'L';
    double g = 0;
    bool significant = true, was_infinite = false;
    if (raise) {
        if (step > 0 && std::fabs(x) < kInf) {
            const double o = v->lattice[2 * j + 1];
            x = o + step * std::ceil((x - o) / step - 1e-5);
        }
        if (x > u && x <= u + 1e-6) x = u;
        if (x <= l + 1e-10) return;
        was_infinite = l <= -kInf;
        g = was_infinite ? x : x - l;
        if (!was_infinite) significant = !((u < kInf && g < 0.001 * (u - l)) || (u >= kInf && g < 0.001 * std::fabs(l)));
        probe_undo_set(c->lb_log, j, x);
    } else {
        if (step > 0 && std::fabs(x) < kInf) {
            const double o = v->lattice[2 * j + 1];
            x = o + step * std::floor((x - o) / step + 1e-5);
        }
        if (x < l && x >= l - 1e-6) x = l;
        if (x >= u - 1e-10) return;
        was_infinite = u >= kInf;
        g = was_infinite ? x : x - u;
        if (!was_infinite)
            significant = !((l > -kInf && -g < 0.001 * (u - l)) || (l <= -kInf && -g < 0.001 * std::fabs(u)));
        probe_undo_set(c->ub_log, j, x);
    }
    std::int32_t* counter = binary ? fixings : tightenings;
    if (counter != nullptr) ++*counter;
    charge(c, 10);
    const bool crossed = ub[j] - lb[j] < -1e-6;
    if (crossed) {
        *infeasible = 1;
    } else {
        if (raise && x > 1e-5 && l <= 1e-5 && v->nsos > 0 && v->col_sos_begin != nullptr && rows != nullptr) {
            for (std::int64_t p = v->col_sos_begin[j]; p < v->col_sos_begin[j + 1]; ++p)
                push_row(rows, 2 * c->m + 2 + v->col_sos[p]);
            charge(c, 3 * static_cast<std::uint64_t>(v->col_sos_begin[j + 1] - v->col_sos_begin[j]));
        }
        if (binary && lits != nullptr) {
            const std::int32_t lit = raise ? c->n + j : j;
            if (!literal_quiet(c, lit) && lits->mark[lit] == 0) probe_queue_push(lits, lit);
        }
    }
    update_activities(c, rows, j, raise, g, was_infinite, !crossed && significant && rows != nullptr);
}

void probe_log_implications(probe_context* c, index_queue* rows, index_queue* lits, double margin, int* infeasible,
                            std::int32_t* fixings, std::int32_t* tightenings) {
    const implication_table* local =
        c->local_impl != nullptr && c->local_impl != c->global_impl && impl_count(c->local_impl) > 0 ? c->local_impl
                                                                                                      : nullptr;
    const implication_table* global =
        c->global_impl != nullptr && impl_count(c->global_impl) > 0 ? c->global_impl : nullptr;
    const implication_table* tables[2] = {local, global};
    for (int value = 0; value < 2 && *infeasible == 0; ++value) {
        const probe_undo_log* log = value == 0 ? c->ub_log : c->lb_log;
        const std::int32_t entries = log->count;
        charge(c, 2 * static_cast<std::uint64_t>(entries));
        for (std::int32_t e = 0; e < entries && *infeasible == 0; ++e) {
            const std::int32_t b = log->index[e];
            if (b >= c->n || !is_binary(c, b)) continue;
            for (const implication_table* t : tables) {
                if (t == nullptr || *infeasible != 0) continue;
                std::int32_t src = 0, val = 0, tgt = 0;
                char kind = 0;
                double beta = 0;
                for (std::int64_t pos = impl_first_for_literal(t, b, value, &src, &val, &tgt, &kind, &beta);
                     pos >= 0 && *infeasible == 0; pos = impl_next_for_literal(t, pos, &src, &val, &tgt, &kind, &beta)) {
                    charge(c, 2);
                    // A list whose first entry has another source is a target list.
                    if (src != b || val != value) break;
                    if (tgt >= c->n || std::fabs(beta) >= 1e75) continue;
                    if (kind == 'L' && beta > c->lower.values[tgt] + margin)
                        probe_set_bound(c, rows, lits, tgt, 'L', infeasible, beta, fixings, tightenings);
                    else if (kind == 'U' && beta < c->upper.values[tgt] - margin)
                        probe_set_bound(c, rows, lits, tgt, 'U', infeasible, beta, fixings, tightenings);
                }
            }
        }
    }
}

void probe_change_bound(probe_context* c, std::int32_t j, char kind, index_queue* rows, index_queue* lits,
                        int use_implications, double x, int* infeasible, std::int32_t* fixings,
                        std::int32_t* tightenings) {
    const std::int32_t lit = kind == 'U' ? j : c->n + j;
    const std::int32_t saved_mark = lits->mark[lit];
    if (saved_mark == 0) lits->mark[lit] = 1;
    const double before = kind == 'L' ? c->lower.values[j] : c->upper.values[j];
    probe_set_bound(c, rows, lits, j, kind, infeasible, x, fixings, tightenings);
    lits->mark[lit] = saved_mark;
    const double after = kind == 'L' ? c->lower.values[j] : c->upper.values[j];
    if (*infeasible == 0 && after != before) {
        if (is_binary(c, j)) {
            const int value = kind == 'U' ? 0 : 1;
            if (c->global_cliques != nullptr)
                probe_clique_consequences(c, c->global_cliques, rows, lits, j, value, infeasible, fixings, tightenings);
            if (*infeasible == 0 && c->local_cliques != nullptr && c->local_cliques != c->global_cliques)
                probe_clique_consequences(c, c->local_cliques, rows, lits, j, value, infeasible, fixings, tightenings);
        }
        if (*infeasible == 0 && use_implications)
            probe_log_implications(c, rows, lits, 0.0, infeasible, fixings, tightenings);
        if (*infeasible == 0) probe_indicator_consequences(c, rows, lits, j, kind, infeasible, fixings, tightenings);
    }
    if (*infeasible != 0) clear_queues(c, rows, lits);
}

void probe_clique_consequences(probe_context* c, const clique_table* table, index_queue* rows, index_queue* lits,
                               std::int32_t j, int v, int* infeasible, std::int32_t* fixings,
                               std::int32_t* tightenings) {
    // Column j at v makes its literal true: sign 0 the positive literal
    // (v = 1), sign 1 the complement (v = 0).
    const std::int32_t sign = v == 1 ? 0 : 1;
    const std::int32_t count = clq_get_occurrence_count(table, j, sign);
    const std::int32_t* list = clq_get_occurrence_list(table, j, sign);
    if (list == nullptr) return;
    const double* lb = c->lower.values;
    const double* ub = c->upper.values;
    for (std::int32_t q = 0; q < count && *infeasible == 0; ++q) {
        const std::int32_t id = list[q];
        const std::int32_t size = clq_get_size(table, id);
        const std::int32_t* literals = clq_get_literals(table, id);
        charge(c, 3 + 3 * static_cast<std::uint64_t>(size));
        for (std::int32_t t = 0; t < size && *infeasible == 0; ++t) {
            const std::int32_t lit = literals[t];
            const std::int32_t k = clq_column(lit);
            if (k == j) continue;
            if (lit < 0) {
                if (lb[k] < 0.5) probe_set_bound(c, rows, lits, k, 'L', infeasible, 1.0, fixings, tightenings);
            } else if (ub[k] > 0.5) {
                probe_set_bound(c, rows, lits, k, 'U', infeasible, 0.0, fixings, tightenings);
            }
        }
    }
}

void probe_indicator_consequences(probe_context* c, index_queue* rows, index_queue* lits, std::int32_t j, char kind,
                                  int* infeasible, std::int32_t* fixings, std::int32_t* tightenings) {
    const prop_view* v = c->view;
    if (v->nind <= 0 || v->bin_ind_begin == nullptr || !is_binary(c, j)) return;
    const int active = kind == 'U' ? -1 : 1;
    for (std::int32_t p = v->bin_ind_begin[j]; p < v->bin_ind_begin[j + 1] && *infeasible == 0; ++p) {
        charge(c, 4);
        const std::int32_t k = v->bin_ind[p];
        if (v->ind_off != nullptr && v->ind_off[k] != 0) continue;
        const int state = v->ind_compl[k] < 0 ? -1 : v->ind_compl[k] == 1 ? 1 : 0;
        if (state != active) continue;
        const double x = v->ind_rhs[k];
        if (std::fabs(x) > 2.1e9) continue;
        const std::int32_t t = v->ind_col[k];
        const bool cont = is_continuous(c, t);
        const char s = v->ind_sense[k];
        if (s == 'L' || s == 'E')
            probe_set_bound(c, rows, lits, t, 'U', infeasible, cont ? x : std::floor(x + 1e-5), fixings, tightenings);
        if (*infeasible == 0 && (s == 'E' || s == 'G'))
            probe_set_bound(c, rows, lits, t, 'L', infeasible, cont ? x : std::ceil(x - 1e-5), fixings, tightenings);
    }
}

namespace {

void fix_literal(probe_context* c, index_queue* rows, index_queue* lits, std::int32_t lit, int* infeasible,
                 std::int32_t* fixings, std::int32_t* tightenings) {
    if (lit < c->n) probe_set_bound(c, rows, lits, lit, 'U', infeasible, 0.0, fixings, tightenings);
    else probe_set_bound(c, rows, lits, lit - c->n, 'L', infeasible, 1.0, fixings, tightenings);
}

void clique_row_side(probe_context* c, std::int32_t r, int side, index_queue* rows, index_queue* lits,
                     int* infeasible, std::int32_t* fixings, std::int32_t* tightenings) {
    const prop_view* v = c->view;
    clqrow_rows view_rows{v->row_begin, v->row_end, v->row_col, v->row_val, v->row_rhs, v->col_types, v->lattice};
    std::int32_t count = 0, trailing = -1;
    double t_lo = -1e75, t_up = 1e75;
    int bad = 0;
    mpre_clqrow_propagate_row(v->clique_rows, &view_rows, c->lower.values, c->upper.values, r, side == 0 ? 1 : 0,
                              side == 1 ? 1 : 0, c->literal_work, &count, &trailing, &t_lo, &t_up, &bad, c->ticks);
    if (bad != 0) {
        *infeasible = 1;
        return;
    }
    for (std::int32_t k = 0; k < count && *infeasible == 0; ++k)
        fix_literal(c, rows, lits, c->literal_work[k], infeasible, fixings, tightenings);
    if (trailing < 0 || trailing >= c->n) return;
    if (*infeasible == 0 && t_lo > c->lower.values[trailing] + 1e-10)
        probe_set_bound(c, rows, lits, trailing, 'L', infeasible, t_lo, fixings, tightenings);
    if (*infeasible == 0 && t_up < c->upper.values[trailing] - 1e-10)
        probe_set_bound(c, rows, lits, trailing, 'U', infeasible, t_up, fixings, tightenings);
}

void tighten_side(probe_context* c, std::int32_t r, int side, index_queue* rows, index_queue* lits, int* infeasible,
                  std::int32_t* fixings, std::int32_t* tightenings) {
    const prop_view* v = c->view;
    const std::int64_t begin = v->row_begin[r], end = v->row_end[r];
    const double* lb = c->lower.values;
    const double* ub = c->upper.values;
    double act = 0;
    std::int32_t inf = 0;
    probe_row_min_activity(end - begin, v->row_col + begin, v->row_val + begin, lb, ub, side, &act, &inf, c->ticks);
    if (side == 0) {
        c->min_act[r] = act;
        c->min_inf[r] = inf;
    } else {
        c->max_act[r] = -act;
        c->max_inf[r] = inf;
    }
    if (inf != 0) return;
    const double rhs = v->row_rhs[r];
    const double slack = side == 0 ? rhs - act : -rhs - act;
    if (slack < -0.001) {
        *infeasible = 1;
        return;
    }
    if (slack >= row_range(c, r) - 1e-10) return;
    // A row short by less than the margin above is not called infeasible,
    // and the bounds it gives are read as from a row with no room left: a
    // column taken past its opposite bound by the shortfall over its entry
    // would make the same row infeasible after all. Rows that bound one
    // another around a single point (c4 gives x3 through x5, x6 and x7,
    // which c1 and the piecewise-linear rows bound through x3) carry a
    // bound's rounding round the cycle grown each time: 2.3e-10 past
    // x3 = 1.5 became 3.4e-5 in six turns, c4 fell 1.4e-4 short, the upper
    // bound it gave the integer x2 fell a unit below its lower one, and the
    // probe of a binary at the value the optimum takes was called
    // infeasible.
    const double room = std::fmax(slack, 0.0);
    // Whether the room is more than a few units in the last place of the
    // row's terms: asked only of a bound that would leave a column narrow,
    // which is rare, so the terms are summed then.
    int real_room = -1;
    auto room_beyond_rounding = [&]() {
        if (real_room < 0) {
            double size = std::fabs(rhs);
            for (std::int64_t q = begin; q < end; ++q) {
                const std::int32_t k = v->row_col[q];
                size += std::fabs(v->row_val[q]) * std::fmax(std::fabs(lb[k]), std::fabs(ub[k]));
            }
            real_room = room > kRoundingUnits * DBL_EPSILON * std::fmax(1.0, size) ? 1 : 0;
        }
        return real_room == 1;
    };
    std::int64_t p = begin;
    // Leading binaries, by decreasing magnitude.
    for (; p < end && is_binary(c, v->row_col[p]); ++p) {
        const double a = side == 0 ? v->row_val[p] : -v->row_val[p];
        if (1.00001 * room > std::fabs(a)) break;
        const std::int32_t k = v->row_col[p];
        if (lb[k] != 0 || ub[k] != 1) continue;
        if (a > 1e-10) probe_set_bound(c, rows, lits, k, 'U', infeasible, 0.0, fixings, tightenings);
        else if (a < -1e-10) probe_set_bound(c, rows, lits, k, 'L', infeasible, 1.0, fixings, tightenings);
        if (*infeasible != 0) return;
    }
    while (p < end && is_binary(c, v->row_col[p])) ++p;
    for (; p < end && *infeasible == 0; ++p) {
        const double a = side == 0 ? v->row_val[p] : -v->row_val[p];
        const std::int32_t k = v->row_col[p];
        const double l = lb[k], u = ub[k];
        const bool cont = is_continuous(c, k);
        // A column whose whole domain moves the row by no more than the
        // tolerance gets no bound from it: the row holds within the
        // tolerance wherever the column is, and the bound would only be
        // the rounding of the others' terms over a small entry (kinds
        // 2183/194, presolve off: x3 in [0, 2] under c1's entry of 1e-7
        // got its bounds off c1's room, and root probing cut off the
        // point worth 12.9999955; 13.0047 was proved). Presolve's
        // propagation keeps the same rule.
        if (std::fabs(a) * (u - l) <= kRowTolerance) continue;
        // A continuous column left narrower than the fixed width but not
        // fixed is taken by the relaxation at its other bound: the row then
        // misses by the width times the entry, which a small entry of
        // another column in the row turns into a large move of that column
        // (kinds 1688/190: x3 held to [-2, -2 + 3.3e-14] by c1's room of
        // 1e-13, the relaxation took x3 at -2, and c1's entry of 1e-7 on x4
        // made x4 1e-6 under its cost of 1e6, the root bound a unit above
        // the optimum). Such a bound is not drawn, unless the room is only
        // the rounding of the row's terms: the bound then fixes the column,
        // as the relaxation takes it.
        if (a > 1e-10 && room < (u - l) * a - 1e-10) {
            double nu = l + room / a;
            if (cont ? nu > 1e10 : (nu = std::floor(nu + 1e-5)) > 2.1e9) continue;
            if (cont && nu > l && nu - l < kFixedWidth && room_beyond_rounding()) continue;
            if (nu < u - 1e-10) probe_set_bound(c, rows, lits, k, 'U', infeasible, nu, fixings, tightenings);
        } else if (a < -1e-10 && room < -(u - l) * a - 1e-10) {
            double nl = u + room / a;
            if (cont ? nl < -1e10 : (nl = std::ceil(nl - 1e-5)) < -2.1e9) continue;
            if (cont && nl < u && u - nl < kFixedWidth && room_beyond_rounding()) continue;
            if (nl > l + 1e-10) probe_set_bound(c, rows, lits, k, 'L', infeasible, nl, fixings, tightenings);
        }
    }
}

void process_set(probe_context* c, std::int32_t k, index_queue* rows, index_queue* lits, int* infeasible,
                 std::int32_t* fixings, std::int32_t* tightenings) {
    const prop_view* v = c->view;
    const std::int64_t begin = v->sos_begin[k], end = v->sos_begin[k + 1];
    const double* lb = c->lower.values;
    std::int64_t first = -1, second = -1;
    std::int32_t nonzero = 0;
    for (std::int64_t p = begin; p < end; ++p) {
        if (lb[v->sos_col[p]] <= 1e-5) continue;
        if (nonzero == 0) first = p - begin;
        else if (nonzero == 1) second = p - begin;
        ++nonzero;
    }
    charge(c, 3 * static_cast<std::uint64_t>(end - begin));
    std::int64_t keep_lo = 0, keep_hi = -1;
    if (v->sos_type[k] == '1') {
        if (nonzero >= 2) {
            *infeasible = 1;
            return;
        }
        if (nonzero == 0) return;
        keep_lo = keep_hi = first;
    } else {
        if (nonzero >= 3 || (nonzero == 2 && second != first + 1)) {
            *infeasible = 1;
            return;
        }
        if (nonzero == 0) return;
        keep_lo = nonzero == 2 ? first : first - 1;
        keep_hi = first + 1;
    }
    for (std::int64_t p = begin; p < end && *infeasible == 0; ++p) {
        const std::int64_t pos = p - begin;
        if (pos >= keep_lo && pos <= keep_hi) continue;
        const std::int32_t col = v->sos_col[p];
        if (c->upper.values[col] >= 1e-10)
            probe_set_bound(c, rows, lits, col, 'U', infeasible, 0.0, fixings, tightenings);
    }
}

// Pops every queued literal and applies its cliques and indicators.
void drain_literals(probe_context* c, index_queue* rows, index_queue* lits, int* infeasible, std::int32_t* fixings,
                    std::int32_t* tightenings, std::uint64_t* popped) {
    while (lits->queued > 0 && *infeasible == 0) {
        const std::int32_t lit = probe_queue_pop(lits);
        ++*popped;
        const bool up = lit >= c->n;
        const std::int32_t j = up ? lit - c->n : lit;
        if (is_binary(c, j)) {
            if (c->global_cliques != nullptr)
                probe_clique_consequences(c, c->global_cliques, rows, lits, j, up ? 1 : 0, infeasible, fixings,
                                          tightenings);
            if (*infeasible == 0 && c->local_cliques != nullptr && c->local_cliques != c->global_cliques)
                probe_clique_consequences(c, c->local_cliques, rows, lits, j, up ? 1 : 0, infeasible, fixings,
                                          tightenings);
        }
        if (*infeasible == 0)
            probe_indicator_consequences(c, rows, lits, j, up ? 'L' : 'U', infeasible, fixings, tightenings);
    }
}

}  // namespace

void probe_row_tighten(probe_context* c, std::int32_t r, int side, index_queue* rows, index_queue* lits,
                       int* infeasible, std::int32_t* fixings, std::int32_t* tightenings) {
    const prop_view* v = c->view;
    if (c->min_inf[r] == 0 && c->max_inf[r] == 0 && std::fabs(c->max_act[r] - c->min_act[r]) < 1e-6) {
        const double rhs = v->row_rhs[r];
        const char s = c->sense[r];
        if ((s == 'L' && c->min_act[r] > rhs + 0.001) || (s == 'G' && c->max_act[r] < rhs - 0.001) ||
            (s == 'E' && std::fabs(c->min_act[r] - rhs) > 0.001))
            *infeasible = 1;
        return;
    }
    const std::int32_t slot = side == 0 ? r : c->m + r;
    const std::int32_t before = rows->mark[slot];
    if (before == 0) rows->mark[slot] = 1;
    if (row_range(c, r) == kCliqueRowRange && v->clique_rows != nullptr)
        clique_row_side(c, r, side, rows, lits, infeasible, fixings, tightenings);
    else
        tighten_side(c, r, side, rows, lits, infeasible, fixings, tightenings);
    if (before == 0) rows->mark[slot] = 0;
}

void probe_propagate(probe_context* c, index_queue* rows, index_queue* lits, int* infeasible,
                     std::int32_t* fixings, std::int32_t* tightenings) {
    std::uint64_t popped = 0;
    drain_literals(c, rows, lits, infeasible, fixings, tightenings, &popped);
    const std::int32_t m = c->m;
    while (*infeasible == 0 && rows->queued > 0) {
        const std::int32_t item = probe_queue_pop(rows);
        ++popped;
        if (item < 2 * m) {
            probe_row_tighten(c, item < m ? item : item - m, item < m ? 0 : 1, rows, lits, infeasible, fixings,
                              tightenings);
        } else if (item >= 2 * m + 2) {
            rows->mark[item] = 1;
            process_set(c, item - 2 * m - 2, rows, lits, infeasible, fixings, tightenings);
            rows->mark[item] = 0;
        }
        if (*infeasible == 0) drain_literals(c, rows, lits, infeasible, fixings, tightenings, &popped);
    }
    clear_queues(c, rows, lits);
    charge(c, popped);
}

void probe_undo(probe_context* c) {
    const prop_view* v = c->view;
    const std::int32_t m = c->m;
    for (int side = 0; side < 2; ++side) {
        probe_undo_log* log = side == 0 ? c->lb_log : c->ub_log;
        const double* current = side == 0 ? c->lower.values : c->upper.values;
        for (std::int32_t e = 0; e < log->count; ++e) {
            const std::int32_t j = log->index[e];
            if (j >= c->n) continue;
            const double b = log->saved[e], a = current[j];
            const bool was_infinite = side == 0 ? b <= -kInf : b >= kInf;
            const double delta = was_infinite ? -a : b - a;
            const std::int64_t begin = v->col_begin[j], end = begin + v->col_count[j];
            for (std::int64_t p = begin; p < end; ++p) {
                const std::int32_t r = v->col_row[p];
                if (r >= m) continue;
                const double coef = v->col_val[p];
                const bool on_min = side == 0 ? coef > 0 : coef < 0;
                if (on_min) {
                    if (c->min_inf[r] == kProbeRowOut) continue;
                    c->min_act[r] += delta * coef;
                    if (was_infinite) ++c->min_inf[r];
                } else {
                    if (c->max_inf[r] == kProbeRowOut) continue;
                    c->max_act[r] += delta * coef;
                    if (was_infinite) ++c->max_inf[r];
                }
            }
            charge(c, 7 + 3 * static_cast<std::uint64_t>(end - begin));
        }
    }
    probe_undo_restore(c->lb_log, c->ticks);
    probe_undo_restore(c->ub_log, c->ticks);
}

}  // namespace zelmo
