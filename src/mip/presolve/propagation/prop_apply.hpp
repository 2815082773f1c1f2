// Small helpers the propagation rules share: column kinds, lattice
// rounding and writing one bound with its count, mark and fan-out.
#pragma once

#include <cmath>
#include <cstdint>

#include "mip/presolve/propagation/propagate.hpp"

namespace zelmo {

inline char prop_type(const prop_view* v, std::int32_t j) {
    if (v->ext_types != nullptr) return v->ext_types[j];
    return v->col_types != nullptr ? v->col_types[j] : 'C';
}
inline bool prop_is_continuous(const prop_view* v, std::int32_t j) {
    const char t = prop_type(v, j);
    return t != 'B' && t != 'I';
}
inline bool prop_is_binary(const prop_view* v, std::int32_t j) {
    return v->col_types != nullptr ? v->col_types[j] == 'B' : prop_type(v, j) == 'B';
}

// v onto column j's lattice {offset + k step}, down or up with margin t;
// unchanged without a lattice, with step 0 or for |v| >= 1e20.
inline double prop_lattice_down(const prop_view* view, std::int32_t j, double v, double t) {
    if (view->lattice == nullptr) return v;
    const double s = view->lattice[2 * j];
    const double o = view->lattice[2 * j + 1];
    if (!(s > 0) || !(std::fabs(v) < 1e20)) return v;
    return o + s * std::floor((v - o) / s + t);
}
inline double prop_lattice_up(const prop_view* view, std::int32_t j, double v, double t) {
    if (view->lattice == nullptr) return v;
    const double s = view->lattice[2 * j];
    const double o = view->lattice[2 * j + 1];
    if (!(s > 0) || !(std::fabs(v) < 1e20)) return v;
    return o + s * std::ceil((v - o) / s - t);
}

inline void prop_mark(std::int32_t* marks, std::int32_t j, std::int32_t value) {
    if (marks != nullptr) marks[j] = value;
}

// Writes ub[j] = value (or lb[j]), counts it, marks it with mark (0: no
// mark) and fans it out when queue is set.
inline void prop_write_upper(prop_context* c, std::int32_t j, double value, std::int32_t mark, bool queue) {
    c->view->ub[j] = value;
    ++c->changes;
    if (mark != 0) prop_mark(c->ub_marks, j, mark);
    if (queue) mpre_queue_after_change(c, j, 'U', 1);
}
inline void prop_write_lower(prop_context* c, std::int32_t j, double value, std::int32_t mark, bool queue) {
    c->view->lb[j] = value;
    ++c->changes;
    if (mark != 0) prop_mark(c->lb_marks, j, mark);
    if (queue) mpre_queue_after_change(c, j, 'L', 1);
}

}  // namespace zelmo
