// Independent checks of a presolved problem with quadratic constraints: the
// reduced problem's constraints are cones in the barrier's form, a point of
// the original problem is carried onto the reduced columns through the
// rows that define the new columns, and a reduced point is feasible.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo::test {

// "" when every quadratic constraint of red is a cone: no linear part, rhs
// 0, sense 'L', diagonal terms with one -1 (the head) and +1 otherwise, no
// column in two cones; outside a MIP heads in [0, inf), body members free
// and every other column in [0, inf).
inline std::string cone_form_error(const zlmlp* red, bool mip) {
    const lp_data* d = red->data;
    const qconstr_set* set = red->qconstrs;
    std::vector<int> role(d->ncols, 0);  // 0 outside, 1 head, 2 body
    for (std::int32_t i = 0; set != nullptr && i < set->count; ++i) {
        const qconstr* q = set->items[i];
        const std::string at = "cone " + std::to_string(i) + ": ";
        if (q->lin_count != 0 || q->rhs != 0.0 || q->sense != 'L') return at + "not in cone form";
        int heads = 0;
        for (std::int64_t t = 0; t < q->quad_count; ++t) {
            const int c = q->quad_col[t];
            if (q->quad_row[t] != c) return at + "off-diagonal term";
            if (c < 0 || c >= d->ncols) return at + "column out of range";
            if (role[c] != 0) return at + "column " + std::to_string(c) + " in two cones";
            if (q->quad_val[t] == -1.0) {
                ++heads;
                role[c] = 1;
            } else if (q->quad_val[t] == 1.0) {
                role[c] = 2;
            } else {
                return at + "coefficient not a unit";
            }
        }
        if (heads != 1) return at + std::to_string(heads) + " heads";
    }
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        const double l = d->lb[j], u = d->ub[j];
        const std::string at = "column " + std::to_string(j) + ": ";
        if (role[j] == 1 && l < 0) return at + "head below 0";
        if (mip) continue;
        if (role[j] == 2 && (l > -1e20 || u < 1e20)) return at + "body member not free";
        if (role[j] != 2 && (l != 0.0 || u < 1e20)) return at + "not in [0, inf)";
    }
    return "";
}

// The most any row, bound or cone of red is violated by x (absolute).
inline double reduced_violation(const zlmlp* red, const std::vector<double>& x, std::string* where = nullptr) {
    const lp_data* d = red->data;
    std::vector<double> act(d->nrows, 0.0);
    double worst = 0.0;
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) act[d->matind[p]] += d->matval[p] * x[j];
        const double bv = std::max(d->lb[j] - x[j], x[j] - d->ub[j]);
        if (where != nullptr && bv > worst)
            *where = "bound of column " + std::to_string(j) + " [" + std::to_string(d->lb[j]) + ", " +
                     std::to_string(d->ub[j]) + "] at " + std::to_string(x[j]);
        worst = std::max(worst, bv);
    }
    for (std::int32_t i = 0; i < d->nrows; ++i) {
        const double r = act[i] - d->rhs[i];
        const double v = d->sense[i] == 'L' ? r : d->sense[i] == 'G' ? -r : std::fabs(r);
        if (where != nullptr && v / (1.0 + std::fabs(d->rhs[i])) > worst) *where = "row " + std::to_string(i);
        worst = std::max(worst, v / (1.0 + std::fabs(d->rhs[i])));
    }
    const qconstr_set* set = red->qconstrs;
    for (std::int32_t i = 0; set != nullptr && i < set->count; ++i) {
        const qconstr* q = set->items[i];
        double s = 0.0, h = 0.0;
        for (std::int64_t t = 0; t < q->quad_count; ++t) {
            const double v = x[q->quad_col[t]];
            s += q->quad_val[t] * v * v;
            if (q->quad_val[t] < 0) h = v * v;
        }
        if (where != nullptr && s / (1.0 + h) > worst) *where = "cone " + std::to_string(i);
        worst = std::max(worst, s / (1.0 + h));
    }
    return worst;
}

inline double reduced_objective(const zlmlp* red, const std::vector<double>& x) {
    double v = red->data->objoffset;
    for (std::int32_t j = 0; j < red->data->ncols; ++j) v += red->data->obj[j] * x[j];
    return v;
}

// The original point x0 carried onto the reduced columns: each reduced
// column of an original column takes its value (shifted or flipped as the
// state's records say), and the new columns follow from the equality rows
// that define them; a cone's missing head is its body's norm, and a head
// and body tied by one row (the epigraph's h - b = 1) are solved from the
// cone itself. Empty when some column stays unknown.
inline std::vector<double> carry_point(const zlmlp* lp, const std::vector<double>& x0, std::string* unknown = nullptr) {
    const presolve_state* ps = lp->presolve;
    const zlmlp* red = ps->reduced_lp;
    const lp_data* d = red->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    std::vector<double> x(n, 0.0);
    std::vector<char> known(n, 0);
    std::vector<double> shift(ps->orig_cols, 0.0);
    std::vector<char> flip(ps->orig_cols, 0);
    for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next)
        if (r->kind == kPsQcShift) {
            const std::int32_t j = r->index < 0 ? ~r->index : r->index;
            shift[j] = r->a;
            flip[j] = r->index < 0;
        }
    for (std::int32_t j = 0; j < ps->orig_cols && j < static_cast<std::int32_t>(x0.size()); ++j) {
        const std::int32_t k = ps->col_map[j];
        if (k < 0 || k >= n) continue;
        x[k] = flip[j] ? shift[j] - x0[j] : x0[j] - shift[j];
        known[k] = 1;
    }
    // Rows by their unknowns.
    std::vector<std::vector<std::pair<int, double>>> rows(m);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) rows[d->matind[p]].push_back({j, d->matval[p]});
    const qconstr_set* set = red->qconstrs;
    auto cone_of = [&](int col, int* cone) {
        for (std::int32_t i = 0; set != nullptr && i < set->count; ++i)
            for (std::int64_t t = 0; t < set->items[i]->quad_count; ++t)
                if (set->items[i]->quad_col[t] == col) {
                    *cone = i;
                    return set->items[i]->quad_val[t] < 0;
                }
        *cone = -1;
        return false;
    };
    // Values in the presolve index space, for columns a doubleton equation
    // removed in favour of a column presolve added: the kept column
    // follows from the removed one, a_j x_j + a_k x_k = r.
    std::vector<double> space(ps->orig_cols, 0.0);
    std::vector<char> space_known(ps->orig_cols, 0);
    for (std::int32_t j = 0; j < ps->orig_cols && j < static_cast<std::int32_t>(x0.size()); ++j)
        space[j] = x0[j], space_known[j] = 1;
    auto take_doubletons = [&] {
        bool any = false;
        for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) {
            if (r->kind != kPsTwoEntryLower && r->kind != kPsTwoEntryBoth && r->kind != kPsTwoEntryUpper) continue;
            const std::int32_t j = r->ind[0], k = r->ind[1];
            if (j < 0 || k < 0 || j >= ps->orig_cols || k >= ps->orig_cols || !space_known[k] || space_known[j]) continue;
            space[j] = (r->val[2] - r->val[1] * space[k]) / r->val[0];
            space_known[j] = 1;
            any = true;
            const std::int32_t red_col = ps->col_map[j];
            if (red_col >= 0 && red_col < n && !known[red_col]) {
                x[red_col] = flip[j] ? shift[j] - space[j] : space[j] - shift[j];
                known[red_col] = 1;
            }
        }
        // A free column solved from its equality row (kinds 11, 13, 14):
        // val[0] x_j + sum over positions 3.. of val x = val[2]; with x_j
        // known, a single unknown of the sum follows.
        for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) {
            if (r->kind != kPsFreeColumnSingleton && r->kind != kPsSlackSingletonLower &&
                r->kind != kPsSlackSingletonUpper)
                continue;
            const std::int32_t j = r->ind[0];
            if (j < 0 || j >= ps->orig_cols || !space_known[j]) continue;
            double rest = r->val[2] - r->val[0] * space[j];
            int unknown_at = -1, count = 0;
            for (std::int32_t t = 3; t < r->count; ++t) {
                const std::int32_t c = r->ind[t];
                if (c < 0 || c >= ps->orig_cols) continue;
                const std::int32_t rc = ps->col_map[c];
                const bool have = space_known[c] || (rc >= 0 && rc < n && known[rc]);
                if (have) rest -= r->val[t] * (space_known[c] ? space[c] : x[rc]);
                else ++count, unknown_at = t;
            }
            if (count != 1) continue;
            const std::int32_t c = r->ind[unknown_at];
            space[c] = rest / r->val[unknown_at];
            space_known[c] = 1;
            const std::int32_t rc = ps->col_map[c];
            if (rc >= 0 && rc < n && !known[rc]) {
                x[rc] = flip[c] ? shift[c] - space[c] : space[c] - shift[c];
                known[rc] = 1;
            }
            any = true;
        }
        return any;
    };
    for (bool moved = true; moved;) {
        moved = take_doubletons();
        for (std::int32_t i = 0; i < m; ++i) {
            int unknown = -1, count = 0;
            double rest = d->rhs[i], coef = 0.0;
            for (auto [j, a] : rows[i]) {
                if (known[j]) rest -= a * x[j];
                else {
                    ++count;
                    unknown = j;
                    coef = a;
                }
            }
            if (count == 1 && (d->sense[i] == 'E' || d->sense[i] == 'G')) {
                x[unknown] = rest / coef;
                known[unknown] = 1;
                moved = true;
            } else if (count == 2 && d->sense[i] == 'E') {
                // h - b = r with h the head of a cone whose other members
                // are known: h + b = q / r.
                int h = -1, b = -1;
                double ah = 0, ab = 0;
                for (auto [j, a] : rows[i])
                    if (!known[j]) {
                        int cone = -1;
                        if (cone_of(j, &cone)) h = j, ah = a;
                        else b = j, ab = a;
                    }
                int ch = -1, cb = -1;
                if (h < 0 || b < 0 || ah != -ab) continue;
                cone_of(h, &ch);
                cone_of(b, &cb);
                if (ch < 0 || ch != cb) continue;
                double q = 0.0;
                bool all = true;
                const qconstr* c = set->items[ch];
                for (std::int64_t t = 0; t < c->quad_count; ++t) {
                    const int j = c->quad_col[t];
                    if (j == h || j == b) continue;
                    all = all && known[j];
                    q += x[j] * x[j];
                }
                if (!all) continue;
                const double diff = rest / ah, sum = q / diff;
                x[h] = (sum + diff) / 2;
                x[b] = (sum - diff) / 2;
                known[h] = known[b] = 1;
                moved = true;
            }
        }
        if (moved) continue;
        // A head no row defines: the norm of its known body.
        for (std::int32_t i = 0; set != nullptr && i < set->count && !moved; ++i) {
            const qconstr* c = set->items[i];
            int h = -1;
            double s = 0.0;
            bool all = true;
            for (std::int64_t t = 0; t < c->quad_count; ++t) {
                const int j = c->quad_col[t];
                if (c->quad_val[t] < 0) h = j;
                else all = all && known[j], s += x[j] * x[j];
            }
            if (h >= 0 && !known[h] && all) {
                x[h] = std::sqrt(s);
                known[h] = 1;
                moved = true;
            }
        }
    }
    bool all = true;
    for (std::int32_t j = 0; j < n; ++j)
        if (!known[j]) {
            all = false;
            if (unknown != nullptr) {
                *unknown += std::to_string(j) + " (";
                for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
                    *unknown += std::to_string(d->matind[p]) + d->sense[d->matind[p]] + " ";
                int cone = -1;
                *unknown += cone_of(j, &cone) ? "head " : "";
                *unknown += std::to_string(cone) + ") ";
                for (std::int32_t jj = 0; jj < ps->orig_cols; ++jj)
                    if (ps->col_map[jj] == j) {
                        *unknown += "space " + std::to_string(jj) + " records:";
                        for (const postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) {
                            bool hit = r->index == jj || r->index == ~jj;
                            for (std::int32_t t = 0; t < r->count && t < 8 && r->ind != nullptr; ++t) hit = hit || r->ind[t] == jj;
                            if (hit) *unknown += " k" + std::to_string(r->kind) + "@" + std::to_string(r->index);
                        }
                        for (const postsolve_record* r = ps->subst_list; r != nullptr; r = r->next) {
                            bool hit = r->col == jj;
                            for (std::int32_t t = 0; t < r->nterms && t < 8; ++t) hit = hit || r->ind[t] == jj;
                            if (hit) *unknown += " s" + std::to_string(r->col);
                        }
                    }
            }
        }
    return all ? x : std::vector<double>{};
}

}  // namespace zelmo::test
