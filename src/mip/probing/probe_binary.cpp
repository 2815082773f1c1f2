// Probing one binary column: fixed to 0 and to 1 in turn, propagated and
// undone; a contradiction fixes the other value, bounds reached both ways
// hold globally, a column that follows the binary both ways is linked to
// it, and one-way consequences become two-literal cliques and implications.
// The binary slack of a row is probed at 1 only: when that contradicts, the
// row holds with equality.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mip/branch/cutoff_table.hpp"
#include "mip/core_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/clique_table.hpp"
#include "mip/probing/probe_engine.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

bool binary_col(const probe_context* c, std::int32_t k) {
    return c->view->col_types != nullptr && c->view->col_types[k] == 'B';
}

char target_type(const probe_context* c, std::int32_t k) {
    const char* t = c->view->ext_types != nullptr ? c->view->ext_types : c->view->col_types;
    return t != nullptr ? t[k] : 'C';
}

// The entries of a restored log: index[e] reached saved[e], e < restored.
struct reached {
    const probe_undo_log* log;
    std::int32_t size() const { return log->restored; }
    std::int32_t col(std::int32_t e) const { return log->index[e]; }
    double value(std::int32_t e) const { return log->saved[e]; }
};

std::int32_t append(probe_scratch* s, std::int32_t len, std::int32_t col, char kind, double value) {
    s->change_col[len] = col;
    s->change_kind[len] = kind;
    s->change_val[len] = value;
    return len + 1;
}

// Entries of a and b on the same column: a change to the weaker of the two
// values (the smaller lower bound, the larger upper bound).
std::int32_t common_bounds(probe_scratch* s, std::int32_t len, reached a, reached b, char kind) {
    for (std::int32_t e = 0; e < a.size(); ++e) s->map[a.col(e)] = e + 1;
    for (std::int32_t e = 0; e < b.size(); ++e) {
        const std::int32_t k = b.col(e);
        if (s->map[k] == 0) continue;
        const double va = a.value(s->map[k] - 1), vb = b.value(e);
        len = append(s, len, k, kind, kind == 'L' ? std::min(va, vb) : std::max(va, vb));
    }
    for (std::int32_t e = 0; e < a.size(); ++e) s->map[a.col(e)] = 0;
    return len;
}

// Columns raised onto their upper bound in one direction and lowered onto
// their lower bound in the other: x_k = l + (u - l) x_j (rising with j) or
// u - (u - l) x_j.
void record_links(zlmenv* env, probe_context* c, std::int32_t j, probe_scratch* s, reached raised, reached lowered,
                  bool rising) {
    const double* lb = c->lower.values;
    const double* ub = c->upper.values;
    auto boxed = [&](std::int32_t k) { return k != j && lb[k] > -1e7 && ub[k] < 1e7; };
    for (std::int32_t e = 0; e < raised.size(); ++e) {
        const std::int32_t k = raised.col(e);
        if (boxed(k) && raised.value(e) >= ub[k] - 1e-10) s->map[k] = 1;
    }
    for (std::int32_t e = 0; e < lowered.size(); ++e) {
        const std::int32_t k = lowered.col(e);
        if (s->map[k] == 0 || lowered.value(e) > lb[k] + 1e-10) continue;
        const double l = lb[k], u = ub[k];
        if (u - l <= 1e-10) continue;
        // Bound changes the forest would make go to no array: the probing
        // context keeps its activities in step with its own changes only.
        impl_merge_link(env, c->links, c->view->col_types, k, j, nullptr, rising ? u - l : l - u, rising ? l : u,
                        nullptr, nullptr, nullptr);
    }
    for (std::int32_t e = 0; e < raised.size(); ++e) s->map[raised.col(e)] = 0;
}

// The least slack of row r over the context's bounds, -1 when a term is
// unbounded: the minimum activity less the rhs for a 'G' row, the rhs less
// the maximum activity for an 'L' row.
double least_slack(probe_context* c, std::int32_t r) {
    const prop_view* v = c->view;
    const std::int64_t b = v->row_begin[r], e = v->row_end[r];
    const bool at_least = c->sense[r] == 'G';
    double sum = 0;
    std::int32_t infinite = 0;
    probe_row_min_activity(e - b, v->row_col + b, v->row_val + b, c->lower.values, c->upper.values, at_least ? 0 : 1,
                           &sum, &infinite, c->ticks);
    if (infinite != 0) return -1;
    return at_least ? sum - v->row_rhs[r] : v->row_rhs[r] + sum;
}

int record_cliques_and_implications(zlmenv* env, probe_context* c, const probe_undo_log* logs, const double* x,
                                    std::int32_t j, std::int64_t literal_budget, const probe_scratch* scratch) {
    const double* lb = c->lower.values;
    const double* ub = c->upper.values;
    clique_table* table = c->local_cliques;
    std::int64_t literals = 0;
    if (c->global_cliques != nullptr) literals += clq_get_literal_total(c->global_cliques);
    if (table != nullptr && table != c->global_cliques) literals += clq_get_literal_total(table);
    const bool cliques = table != nullptr && literals < literal_budget;
    for (int d = 0; d < 2; ++d) {
        const std::int32_t probe_lit = d == 0 ? -(j + 1) : j + 1;
        for (int side = 0; side < 2; ++side) {
            const probe_undo_log* log = &logs[d + 2 * side];  // side 0 lower bounds, 1 upper
            const char kind = side == 0 ? 'L' : 'U';
            for (std::int32_t e = log->mark; e < log->restored; ++e) {
                const std::int32_t k = log->index[e];
                const double v = log->saved[e];
                if (k == j) continue;
                if (binary_col(c, k)) {
                    if (!cliques) continue;
                    clk_charge(c->ticks, 5);
                    double violation = 1e75;
                    std::int32_t pair[2] = {probe_lit, 0};
                    if (side == 0) {
                        if (lb[k] != 0 || v != 1) continue;
                        pair[1] = -(k + 1);
                        if (x != nullptr) violation = d == 0 ? 1 - x[j] - x[k] : x[j] - x[k];
                    } else {
                        if (ub[k] != 1 || v != 0) continue;
                        pair[1] = k + 1;
                        if (x != nullptr) violation = d == 0 ? x[k] - x[j] : x[j] + x[k] - 1;
                    }
                    if (violation <= 0.1) continue;
                    if (int rc = clq_add_clique(env, table, 2, pair, kCliqueFromProbing, nullptr, c->ticks); rc != 0)
                        return rc;
                    continue;
                }
                if (c->local_impl == nullptr) continue;
                clk_charge(c->ticks, 4);
                if (side == 0 ? v <= lb[k] + 1e-10 : v >= ub[k] - 1e-10) continue;
                if (int rc = impl_add(env, c->local_impl, lb, ub, j, k, v, target_type(c, k), kind, d, 0); rc != 0)
                    return rc;
            }
        }
    }
    // j = d leaves row r a slack of at least the bound: a lower bound on
    // the row's slack column n + r.
    if (c->local_impl != nullptr)
        for (std::int32_t q = 0; q < scratch->slack_count; ++q) {
            const std::int32_t t = c->n + scratch->slack_row[q];
            clk_charge(c->ticks, 4);
            if (int rc = impl_add(env, c->local_impl, lb, ub, j, t, scratch->slack_bound[q], target_type(c, t), 'L',
                                  scratch->slack_lit[q], 0);
                rc != 0)
                return rc;
        }
    return 0;
}

}  // namespace

void probe_reduced_cost_test(probe_context* c, std::int32_t index, int d, int mode, int* infeasible) {
    const probe_rc_test* t = c->rc;
    if (t == nullptr) return;
    // Every point of the rows costs at least the relaxation's objective
    // plus each nonbasic column's reduced cost times its distance from the
    // bound it sits at; the logs say how far the probe pushes them. Row
    // slacks are left out, which only weakens the bound.
    double g = t->objective;
    // The objective's least value over the box moves with the same logs:
    // a raised lower bound of a column that costs, a lowered upper bound of
    // one that pays.
    double f = t->floor;
    const double* cost = t->cost;
    std::uint64_t work = 0;
    const probe_undo_log* lower = c->lb_log;
    for (std::int32_t e = 0; e < lower->count; ++e) {
        const std::int32_t k = lower->index[e];
        if (k >= c->n) continue;
        const double moved = c->lower.values[k] - lower->saved[e];
        if (t->rise_lower[k] > 0) g += moved * t->rise_lower[k];
        if (cost != nullptr && cost[k] > 0) f += moved * cost[k];
    }
    const probe_undo_log* upper = c->ub_log;
    for (std::int32_t e = 0; e < upper->count; ++e) {
        const std::int32_t k = upper->index[e];
        if (k >= c->n) continue;
        const double moved = upper->saved[e] - c->upper.values[k];
        if (t->rise_upper[k] > 0) g += moved * t->rise_upper[k];
        if (cost != nullptr && cost[k] < 0) f -= moved * cost[k];
    }
    work += 4 * static_cast<std::uint64_t>(lower->count + upper->count);
    clk_charge(c->ticks, work);
    if (t->cutoff < g || (cost != nullptr && t->cutoff < f)) {
        *infeasible = 1;
        return;
    }
    if (mode < 0 || (t->table == nullptr && t->buffer == nullptr) || !(g > t->objective + 1e-10)) return;
    // The table's entries are the columns, then ncols + row: the context's
    // index space, as the table is made for its n columns.
    const std::int32_t target = index < c->n ? 1 - d : 0;
    if (t->table != nullptr) {
        branch_cft_record(t->table, index, target, g);
        return;
    }
    probe_threshold_buffer* b = t->buffer;
    if (b->count >= b->capacity) return;
    b->index[b->count] = index;
    b->target[b->count] = target;
    b->value[b->count] = g;
    ++b->count;
}

void probe_thresholds_replay(probe_threshold_buffer* buffer, cutoff_fixing_table* table, detclock* ticks) {
    if (buffer == nullptr) return;
    for (std::int32_t q = 0; q < buffer->count; ++q)
        branch_cft_record(table, buffer->index[q], buffer->target[q], buffer->value[q]);
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(buffer->count));
    buffer->count = 0;
}

void probe_slack_implications(probe_context* c, probe_scratch* s, int v) {
    const prop_view* view = c->view;
    if (s->slack_row == nullptr || view->ext_types == nullptr || view->row_begin == nullptr ||
        view->col_begin == nullptr)
        return;
    const std::int32_t n = c->n, m = c->m;
    // The list in map[0 .. m), a row's listed flag in map[m + r].
    std::int32_t* list = s->map;
    std::int32_t* listed = s->map + m;
    std::int32_t count = 0;
    std::uint64_t work = 0;
    for (const probe_undo_log* log : {c->lb_log, c->ub_log}) {
        for (std::int32_t e = 0; e < log->count; ++e) {
            const std::int32_t k = log->index[e];
            work += 3;
            if (k >= n) continue;
            const std::int64_t b = view->col_begin[k], end = b + view->col_count[k];
            for (std::int64_t p = b; p < end; ++p) {
                const std::int32_t r = view->col_row[p];
                if (r >= m || listed[r] != 0) continue;
                listed[r] = 1;
                list[count++] = r;
            }
            work += 3 * static_cast<std::uint64_t>(end - b);
        }
    }
    for (std::int32_t q = 0; q < count; ++q) {
        const std::int32_t r = list[q];
        listed[r] = 0;
        list[q] = 0;
        work += 6;
        const char sense = c->sense[r];
        if ((sense != 'L' && sense != 'G') || view->ext_types[n + r] == 'B') continue;
        // The activities propagation keeps tell at once whether the row can
        // be tight; rows outside propagation are computed.
        const double rhs = view->row_rhs[r];
        const bool away = sense == 'G'
                              ? c->min_inf[r] == kProbeRowOut || (c->min_inf[r] == 0 && c->min_act[r] > rhs + 1e-6)
                              : c->max_inf[r] == kProbeRowOut || (c->max_inf[r] == 0 && c->max_act[r] < rhs - 1e-6);
        if (!away) continue;
        const double slack = least_slack(c, r);
        if (!(slack >= 1e-4) || s->slack_count >= 2 * m + 2) continue;
        s->slack_row[s->slack_count] = r;
        s->slack_lit[s->slack_count] = v;
        s->slack_bound[s->slack_count++] = slack;
    }
    clk_charge(c->ticks, work);
}

int probe_binary(zlmenv* env, probe_context* c, probe_undo_log* logs, index_queue* rows, index_queue* lits,
                 const double* x, std::int32_t j, int mode, int has_incumbent, int* infeasible_direction,
                 std::int32_t* fixings, std::int32_t* tightenings, probe_scratch* scratch,
                 std::int32_t* list_length, double* work, std::int64_t literal_budget) {
    if (infeasible_direction != nullptr) *infeasible_direction = -1;
    if (list_length != nullptr) *list_length = 0;
    scratch->slack_count = 0;
    int bad_direction = -1;
    std::int32_t len = 0;
    for (int d = 0; d < 2 && bad_direction < 0; ++d) {
        c->lb_log = &logs[d];
        c->ub_log = &logs[d + 2];
        probe_reset_logs(c);
        probe_queue_clear(rows, c->ticks);
        probe_queue_clear(lits, c->ticks);
        const std::uint64_t start = clk_count(c->ticks);
        int bad = 0;
        const char kind = d == 0 ? 'U' : 'L';
        if (mode < 0) {
            probe_set_bound(c, rows, lits, j, kind, &bad, d, nullptr, nullptr);
        } else {
            probe_change_bound(c, j, kind, rows, lits, 1, d, &bad, nullptr, nullptr);
            probe_undo_mark(c->lb_log);
            probe_undo_mark(c->ub_log);
        }
        if (bad == 0) probe_propagate(c, rows, lits, &bad, nullptr, nullptr);
        if (work != nullptr) *work += static_cast<double>(clk_count(c->ticks) - start);
        if (bad == 0 && mode >= 0) probe_reduced_cost_test(c, j, d, mode, &bad);
        // Slack implications are recorded with the others, into a table.
        if (bad == 0 && mode >= 0 && c->local_impl != nullptr) probe_slack_implications(c, scratch, d);
        probe_undo(c);
        if (bad == 0) continue;
        bad_direction = d;
        if (d == 0) {
            len = append(scratch, 0, j, 'L', 1.0);
        } else {
            // Direction 1 fails: j is 0 with everything that follows from it.
            const reached lower0{&logs[0]}, upper0{&logs[2]};
            for (std::int32_t e = 0; e < lower0.size(); ++e) len = append(scratch, len, lower0.col(e), 'L', lower0.value(e));
            for (std::int32_t e = 0; e < upper0.size(); ++e) len = append(scratch, len, upper0.col(e), 'U', upper0.value(e));
        }
    }
    if (bad_direction < 0) {
        len = common_bounds(scratch, 0, reached{&logs[0]}, reached{&logs[1]}, 'L');
        len = common_bounds(scratch, len, reached{&logs[2]}, reached{&logs[3]}, 'U');
        if (mode >= 0 && c->links != nullptr) {
            record_links(env, c, j, scratch, reached{&logs[1]}, reached{&logs[2]}, true);
            record_links(env, c, j, scratch, reached{&logs[0]}, reached{&logs[3]}, false);
        }
    }
    if (infeasible_direction != nullptr) *infeasible_direction = bad_direction;
    if (list_length != nullptr) *list_length = len;
    if (mode < 0) return 0;
    // Cliques and implications first: applying the list reuses the logs
    // that hold what each direction reached. Recorded against the bounds
    // before the accepted changes they are still valid, at worst redundant.
    if (bad_direction < 0)
        if (int rc = record_cliques_and_implications(env, c, logs, x, j, literal_budget, scratch); rc != 0)
            return rc;
    if (len > 0) {
        c->lb_log = &logs[0];
        c->ub_log = &logs[2];
        probe_reset_logs(c);
        int bad = 0;
        probe_apply_changes(c, rows, lits, len, scratch->change_col, scratch->change_kind, scratch->change_val, 0,
                            &bad, fixings, tightenings);
        probe_reset_logs(c);
        if (bad != 0) return has_incumbent ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
    }
    return 0;
}

bool probe_row_has_binary_slack(const prop_view* v, const double* lb, const double* ub, std::int32_t r,
                                detclock* ticks) {
    const std::int32_t n = v->ncols;
    if (v->row_begin == nullptr || v->col_types == nullptr || ub[n + r] == 0) return false;
    const char sense = v->row_sense[r];
    if (sense != 'L' && sense != 'G') return false;
    const double rhs = v->row_rhs[r];
    auto integral = [](double a) { return std::fabs(a - std::round(a)) <= 1e-10; };
    if (!integral(rhs)) return false;
    const std::int64_t b = v->row_begin[r], e = v->row_end[r];
    for (std::int64_t p = b; p < e; ++p)
        if (v->col_types[v->row_col[p]] != 'B' || !integral(v->row_val[p])) return false;
    // The slack's range: the side against the activity that leaves the row
    // slackest.
    double sum = 0;
    std::int32_t infinite = 0;
    probe_row_min_activity(e - b, v->row_col + b, v->row_val + b, lb, ub, sense == 'L' ? 0 : 1, &sum, &infinite,
                           ticks);
    if (infinite != 0) return false;
    const double range = sense == 'L' ? rhs - sum : -sum - rhs;
    return std::fabs(range - 1) < 1e-6;
}

int probe_row_slack(zlmenv* env, probe_context* c, probe_undo_log* logs, index_queue* rows, index_queue* lits,
                    std::int32_t r, int change_sense, std::int32_t* equalities, probe_scratch* scratch,
                    double* work) {
    const prop_view* v = c->view;
    const std::int32_t n = c->n;
    double* lb = c->lower.values;
    double* ub = c->upper.values;
    if (c->sense[r] == 'E' || ub[n + r] == 0) return 0;
    c->lb_log = &logs[0];
    c->ub_log = &logs[2];
    probe_reset_logs(c);
    scratch->slack_count = 0;
    const std::uint64_t start = clk_count(c->ticks);
    // Every free column where it leaves the row slackest: over binaries one
    // unit from the tightest activity, that is exactly the slack at 1.
    const double sigma = c->sense[r] == 'L' ? 1 : -1;
    std::int32_t len = 0;
    for (std::int64_t p = v->row_begin[r]; p < v->row_end[r]; ++p) {
        const std::int32_t k = v->row_col[p];
        if (ub[k] - lb[k] < 0.5) continue;
        const bool lower = sigma * v->row_val[p] > 0;
        len = append(scratch, len, k, lower ? 'U' : 'L', lower ? 0.0 : 1.0);
    }
    clk_charge(c->ticks, static_cast<std::uint64_t>(v->row_end[r] - v->row_begin[r]));
    int bad = 0;
    probe_apply_changes(c, rows, lits, len, scratch->change_col, scratch->change_kind, scratch->change_val, 1, &bad,
                        nullptr, nullptr);
    if (bad == 0) probe_reduced_cost_test(c, n + r, 0, 0, &bad);
    if (bad == 0 && c->local_impl != nullptr) probe_slack_implications(c, scratch, 1);
    probe_undo(c);
    if (work != nullptr) *work += static_cast<double>(clk_count(c->ticks) - start);
    if (bad == 0) {
        // With integral coefficients over binaries the slack is 1 exactly
        // when every free column sits where the probe put it, so what the
        // probe reached is implied by the slack at 1.
        if (c->local_impl == nullptr) return 0;
        const std::int32_t source = n + r;
        for (int side = 0; side < 2; ++side) {
            const probe_undo_log* log = &logs[2 * side];
            const char kind = side == 0 ? 'L' : 'U';
            for (std::int32_t e = log->mark; e < log->restored; ++e) {
                const std::int32_t k = log->index[e];
                const double reached_value = log->saved[e];
                if (k >= n || binary_col(c, k)) continue;
                clk_charge(c->ticks, 4);
                if (side == 0 ? reached_value <= lb[k] + 1e-10 : reached_value >= ub[k] - 1e-10) continue;
                if (int rc = impl_add(env, c->local_impl, lb, ub, source, k, reached_value, target_type(c, k), kind,
                                      1, 0);
                    rc != 0)
                    return rc;
            }
        }
        for (std::int32_t q = 0; q < scratch->slack_count; ++q) {
            const std::int32_t t = n + scratch->slack_row[q];
            if (t == source) continue;
            clk_charge(c->ticks, 4);
            if (int rc = impl_add(env, c->local_impl, lb, ub, source, t, scratch->slack_bound[q], target_type(c, t),
                                  'L', 1, 0);
                rc != 0)
                return rc;
        }
        return 0;
    }
    // The slack cannot be 1, so it is 0: the row holds with equality.
    ub[n + r] = 0;
    // A clique row keeps its own propagation, which reads it as a packing.
    const bool clique_row = v->row_range != nullptr && v->row_range[r] == kCliqueRowRange;
    if (change_sense != 0 && !clique_row) c->sense[r] = 'E';
    ++*equalities;
    return 0;
}

}  // namespace zelmo
