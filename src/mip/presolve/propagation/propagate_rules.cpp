// The logical propagation rules: SOS sets, the two directions of an
// indicator, and the two walks over the implication table.
#include <cmath>

#include "mip/presolve/propagation/prop_apply.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Smallest distance from zero at which a member's box counts as nonzero. It is fixed, so the scan
// for nonzero members does not move with the feasibility tolerance.
constexpr double kNonzero = 1e-5;

// Sets one member to 0; 1 when that crosses its other bound.
int set_member_zero(prop_context* c, std::int32_t j) {
    // Each side is written only if it lies more than 1e-10 from zero, so a box of [-3, 5] takes
    // two writes and a member already at zero queues nothing. The opposite bound is tested before
    // the write, so a refused side is left as it was.
    prop_view* v = c->view;
    int writes = 0;
    if (v->lb[j] < -1e-10) {
        if (v->ub[j] < -c->tol) return 1;
        prop_write_lower(c, j, 0.0, 1, true);
        ++writes;
    }
    if (v->ub[j] > 1e-10) {
        if (v->lb[j] > c->tol) return 1;
        prop_write_upper(c, j, 0.0, 1, true);
        ++writes;
    }
    clk_charge(c->ticks, 2 * static_cast<std::uint64_t>(writes));
    return 0;
}

bool active_at_one(const prop_view* v, std::int32_t k) { return v->ind_compl[k] == 1; }
// ind_compl holds the switching value: 1 means the row applies at binary 1, a negative value means
// it applies at binary 0. Anything else, or a nonzero ind_off, keeps the indicator out of both
// directions.
bool takes_part(const prop_view* v, std::int32_t k) {
    if (v->ind_off != nullptr && v->ind_off[k] != 0) return false;
    return v->ind_compl[k] == 1 || v->ind_compl[k] < 0;
}

}  // namespace

int mpre_prop_sos(prop_context* c, std::int32_t k) {
    // Works on positions within the set, not column indices, because adjacency in type 2 is
    // defined by that order. Only the outermost two members whose boxes exclude zero are needed.
    prop_view* v = c->view;
    const std::int64_t beg = v->sos_begin[k];
    const std::int64_t end = v->sos_begin[k + 1];
    const std::int64_t size = end - beg;
    c->work += size;
    clk_charge(c->ticks, 2 * static_cast<std::uint64_t>(size));
    std::int64_t first = -1, last = -1;
    for (std::int64_t p = 0; p < size; ++p) {
        const std::int32_t j = v->sos_col[beg + p];
        if (v->lb[j] > kNonzero || v->ub[j] < -kNonzero) {
            if (first < 0) first = p;
            last = p;
        }
    }
    if (first < 0) return 0;
    std::int64_t keep_from, keep_to;
    if (v->sos_type[k] == '1') {
        if (first != last) return 1;
        keep_from = keep_to = first;
    } else if (v->sos_type[k] == '2') {
        // Two nonzeros must be neighbours: positions 2 and 4 conflict, while 2 and 3 keep exactly
        // that pair. A lone nonzero at 2 keeps 1 to 3, since its partner may be on either side. At
        // position 0 the range starts at -1, which the loop below never reaches.
        if (first < last - 1) return 1;
        if (first == last) {
            keep_from = first - 1;
            keep_to = first + 1;
        } else {
            keep_from = first;
            keep_to = last;
        }
    } else {
        return 0;
    }
    for (std::int64_t p = 0; p < size; ++p) {
        if (p >= keep_from && p <= keep_to) continue;
        if (set_member_zero(c, v->sos_col[beg + p])) return 1;
    }
    return 0;
}

int mpre_prop_ind_forward(prop_context* c, std::int32_t k) {
    prop_view* v = c->view;
    c->work += 2;
    if (!takes_part(v, k)) return 0;
    const std::int32_t z = v->ind_bin[k];
    // Only a binary at the active value switches the row on.
    if (active_at_one(v, k) ? !(v->lb[z] > 0.5) : !(v->ub[z] < 0.5)) return 0;
    const std::int32_t x = v->ind_col[k];
    const char sense = v->ind_sense[k];
    const double r = v->ind_rhs[k];
    const double margin = std::fmax(1e-5, c->tol);
    const bool cont = prop_is_continuous(v, x);
    const std::int32_t mark = cont ? 0 : 1;
    // An equality runs this block and the next, and the second sees the upper bound just written
    // here.
    if ((sense == 'L' || sense == 'E') && r < v->ub[x] - c->tol) {
        double nb = prop_lattice_down(v, x, r, margin);
        // The 1e-5 keeps rounding noise from costing a whole unit: 2.999995 gives 3, and so does
        // 3.4.
        if (!cont) nb = std::floor(nb + 1e-5);
        v->ub[x] = nb;
        ++c->changes;
        // The bound is already written when the conflict is found, so a return of 1 leaves the box
        // crossed and queues nothing.
        if (!(v->lb[x] <= nb + c->tol)) return 1;
        prop_mark(c->ub_marks, x, mark);
        mpre_queue_after_change(c, x, 'U', 1);
    }
    if ((sense == 'G' || sense == 'E') && r > v->lb[x] + c->tol) {
        double nb = prop_lattice_up(v, x, r, margin);
        if (!cont) nb = std::ceil(nb - 1e-5);
        v->lb[x] = nb;
        ++c->changes;
        if (!(nb <= v->ub[x] + c->tol)) return 1;
        prop_mark(c->lb_marks, x, mark);
        mpre_queue_after_change(c, x, 'L', 1);
    }
    // Also catches a box that was crossed on entry when neither side needed moving.
    return v->ub[x] + c->tol < v->lb[x] ? 1 : 0;
}

int mpre_prop_ind_contra(prop_context* c, std::int32_t k) {
    prop_view* v = c->view;
    c->work += 4;
    if (!takes_part(v, k)) return 0;
    const std::int32_t x = v->ind_col[k];
    const std::int32_t z = v->ind_bin[k];
    const char sense = v->ind_sense[k];
    const double r = v->ind_rhs[k];
    // The row is broken only if the whole box lies beyond its side: x <= 4 with a lower bound of
    // 5, for example. An equality can be broken from either side.
    const bool broken = ((sense == 'L' || sense == 'E') && r < v->lb[x] - c->tol) ||
                        ((sense == 'G' || sense == 'E') && r > v->ub[x] + c->tol);
    if (!broken) return 0;
    // The row cannot hold, so the binary takes its inactive value.
    if (!active_at_one(v, k)) {
        if (v->lb[z] < 1 - c->tol) {
            v->lb[z] = 1.0;
            ++c->changes;
            // A binary already fixed at its active value cannot switch the row off, so the box is
            // infeasible.
            if (v->ub[z] + c->tol < 1) return 1;
            prop_mark(c->lb_marks, z, 1);
            mpre_queue_after_change(c, z, 'L', 1);
        }
    } else if (v->ub[z] > c->tol) {
        v->ub[z] = 0.0;
        ++c->changes;
        if (v->lb[z] > c->tol) return 1;
        prop_mark(c->ub_marks, z, 1);
        mpre_queue_after_change(c, z, 'U', 1);
    }
    return v->lb[z] > v->ub[z] + c->tol ? 1 : 0;
}

int mpre_prop_literal_walk(prop_context* c, std::int32_t j, int value) {
    prop_view* v = c->view;
    const std::int32_t n = v->ncols;
    // Applies the bounds implied by binary j taking this value; dispatch passes 1 for a raised
    // lower bound and 0 for a lowered upper bound.
    const double margin = std::fmax(1e-5, c->tol);
    std::int32_t b = 0, val = 0, t = 0;
    char kind = 0;
    double beta = 0;
    std::uint64_t visited = 0;
    for (std::int64_t pos = impl_first_for_literal(v->impl, j, value, &b, &val, &t, &kind, &beta); pos >= 0;
         pos = impl_next_for_literal(v->impl, pos, &b, &val, &t, &kind, &beta)) {
        ++visited;
        if (t >= n) break;  // row slacks come last
        if (std::fabs(beta) >= 1e75) continue;
        const bool cont = prop_is_continuous(v, t);
        if (kind == 'U' && beta < v->ub[t]) {
            // The range is taken before the write because the queueing test below measures the
            // move against it.
            const double old_range = v->ub[t] - v->lb[t];
            const double old_ub = v->ub[t];
            double nb = prop_lattice_down(v, t, beta, margin);
            if (!cont) nb = std::floor(nb + 1e-5);
            v->ub[t] = nb;
            ++c->changes;
            c->work += 2;
            // A crossing of more than 100 tolerances is a conflict. A smaller one is treated as
            // rounding: the bound is set back onto the opposite one and nothing is queued.
            if (v->lb[t] > v->ub[t] + 100 * c->tol) return 1;
            if (v->ub[t] < v->lb[t]) {
                v->ub[t] = v->lb[t];
            } else if (old_range > 0 && old_ub - nb > 0.01 * old_range) {
                // Only a move of more than 1% of the old range is passed on, which damps long
                // chains of tiny steps. In a box of [0, 10], an upper bound of 9.95 is kept but
                // not queued, while 4 is queued. The mark is 1 when a non-continuous column
                // becomes fixed, and -1 when rounding took more than 0.01 off the implied bound.
                const std::int32_t mark = !cont && nb - v->lb[t] < 1e-10 ? 1 : (beta - nb > 0.01 ? -1 : 0);
                if (mark != 0) prop_mark(c->ub_marks, t, mark);
                mpre_queue_after_change(c, t, 'U', 1);
            }
        } else if (kind == 'L' && beta > v->lb[t]) {
            const double old_range = v->ub[t] - v->lb[t];
            const double old_lb = v->lb[t];
            double nb = prop_lattice_up(v, t, beta, margin);
            if (!cont) nb = std::ceil(nb - 1e-5);
            v->lb[t] = nb;
            ++c->changes;
            c->work += 2;
            if (v->lb[t] > v->ub[t] + 100 * c->tol) return 1;
            if (v->lb[t] > v->ub[t]) {
                v->lb[t] = v->ub[t];
            } else if (old_range > 0 && nb - old_lb > 0.01 * old_range) {
                // The mirror case: the mark is 1 when the raised lower bound meets the upper one.
                const std::int32_t mark = !cont && v->ub[t] - nb < 1e-10 ? 1 : (nb - beta > 0.01 ? -1 : 0);
                if (mark != 0) prop_mark(c->lb_marks, t, mark);
                mpre_queue_after_change(c, t, 'L', 1);
            }
        } else {
            c->work += 1;
        }
        if (v->lb[t] > v->ub[t] + 100 * c->tol) return 1;
    }
    clk_charge(c->ticks, 5 * visited);
    return 0;
}

int mpre_prop_target_walk(prop_context* c, std::int32_t j, char kind) {
    prop_view* v = c->view;
    const std::int32_t n = v->ncols;
    // The head is a resume point: entries before it have already been handled, and stay so while
    // bounds only tighten. When the engine attaches the heads, they are workspace copies, so
    // advancing them leaves the table's own heads alone.
    std::int64_t* head = &v->impl_heads[kind == 'L' ? 0 : 1][j];
    std::uint64_t visited = 0;
    std::int64_t pos = *head;
    while (pos >= 0) {
        std::int32_t b = 0, val = 0, t = 0;
        char k = 0;
        double beta = 0;
        impl_entry_at(v->impl, pos, &b, &val, &t, &k, &beta, nullptr);
        ++visited;
        c->work += 1;
        if (b < n && std::fabs(beta) < 1e75) {
            // Read backwards: if b = 1 implies x <= 3 and x now has a lower bound of 5, b cannot
            // be 1.
            const bool applies = kind == 'L' ? beta < v->lb[j] - c->tol : beta > v->ub[j] + c->tol;
            // Stopping here relies on the list being ordered with the most easily violated bound
            // first: ascending beta for 'L', descending for 'U'. The head then rests on this
            // entry, to be tested again after the next change.
            if (!applies) break;
            c->work += 1;
            // The literal is ruled out by moving b to its opposite value; a binary already there
            // is neither counted nor queued again.
            if (val == 1 && v->ub[b] > c->tol) {
                v->ub[b] = 0.0;
                ++c->changes;
                c->work += 1;
                if (v->lb[b] > c->tol) {
                    *head = pos;
                    return 1;
                }
                prop_mark(c->ub_marks, b, 1);
                mpre_queue_after_change(c, b, 'U', 1);
            } else if (val == 0 && v->lb[b] < 1 - c->tol) {
                v->lb[b] = 1.0;
                ++c->changes;
                c->work += 1;
                if (v->ub[b] + c->tol < 1) {
                    *head = pos;
                    return 1;
                }
                prop_mark(c->lb_marks, b, 1);
                mpre_queue_after_change(c, b, 'L', 1);
            }
            if (v->lb[b] > v->ub[b] + c->tol) {
                *head = pos;
                return 1;
            }
        }
        std::int32_t nb = 0, nv = 0, nt = 0;
        char nk = 0;
        double nbeta = 0;
        // Only the position is used; the entry itself is read again at the top of the loop. A
        // negative position ends the walk and is stored as the head.
        pos = impl_next_for_target(v->impl, pos, &nb, &nv, &nt, &nk, &nbeta);
    }
    *head = pos;
    clk_charge(c->ticks, 5 * visited);
    return 0;
}

}  // namespace zelmo
