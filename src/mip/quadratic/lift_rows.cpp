// The lifted-row record's queries, the removal of its rows from the node
// QCP sub-problem, and the weighted union-find the lifting uses to see
// columns that equalities tie to a multiple of one another.
#include <cmath>

#include "env/env.hpp"
#include "mip/quadratic/qconstr_lift.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"

namespace zelmo {

const qconstr_lift* miqp_lift_of(const zlmlp* lp) {
    if (lp == nullptr || lp->qconstrs == nullptr) return nullptr;
    return lp->qconstrs->index;
}

bool miqp_lift_present(const zlmlp* lp) { return miqp_lift_of(lp) != nullptr; }

std::int32_t miqp_lift_row_count(const zlmlp* lp) {
    const qconstr_lift* r = miqp_lift_of(lp);
    return r != nullptr ? r->n_items : 0;
}

std::int32_t miqp_lift_map_length(const zlmlp* lp) {
    const qconstr_lift* r = miqp_lift_of(lp);
    return r != nullptr ? r->n_first : 0;
}

int miqp_drop_lift_rows(zlmenv* env, const zlmlp* lp, zlmlp* sub) {
    const qconstr_lift* r = miqp_lift_of(lp);
    if (r == nullptr || r->n_first < 1 || sub == nullptr) return 0;
    const std::int32_t first = r->word2, end = r->word3;
    // Rows never installed (or a range the sub-problem does not hold)
    // leave nothing to remove.
    if (first < 0 || end <= first || end > sub->data->nrows) return 0;
    return lp_del_rows(env, sub, first, end - 1);
}

std::int32_t miqp_uf_find(std::int32_t j, std::int32_t* parent, double* mult, double* mult_out) {
    // First walk: the root and the product along the path.
    std::int32_t root = j;
    double total = 1.0;
    while (parent[root] != root) {
        total *= mult[root];
        root = parent[root];
    }
    // Second walk: every column on the path gets the root as its parent and
    // its own product to the root as its multiplier.
    double rest = total;
    std::int32_t c = j;
    while (parent[c] != c) {
        const std::int32_t next = parent[c];
        const double own = mult[c];
        parent[c] = root;
        mult[c] = rest;
        rest /= own;
        c = next;
    }
    if (mult_out != nullptr) *mult_out = total;
    return root;
}

// The largest scale between two columns the lifting takes as one member.
constexpr double kMaxTwinRatio = 1e3;

int miqp_uf_merge_pair(std::int32_t c1, double a1, std::int32_t c2, double a2, std::int32_t* parent, double* mult) {
    if (std::fabs(a1) <= 1e-10 || std::fabs(a2) <= 1e-10) return 0;
    double m1 = 1.0, m2 = 1.0;
    const std::int32_t r1 = miqp_uf_find(c1, parent, mult, &m1);
    const std::int32_t r2 = miqp_uf_find(c2, parent, mult, &m2);
    if (r1 == r2) return 0;
    // a1 m1 x_r1 + a2 m2 x_r2 = 0: the larger root becomes a multiple of
    // the smaller one.
    const double link = r1 < r2 ? -(a1 * m1) / (a2 * m2) : -(a2 * m2) / (a1 * m1);
    // A member's weight goes over to the root times the square of its
    // multiplier, and the lifted row then holds only as well as the root's
    // value does, times that square: a factor row with a pivot of 1e-7
    // tied a member to a column 1e7 times smaller, its term came in with a
    // weight of 1e14 over a value of 1e-15, and the settled point of the
    // right integers missed the row by 2e-4 and was thrown away. Twins that
    // far apart in scale stay two members.
    if (!(std::fabs(link) <= kMaxTwinRatio && std::fabs(link) >= 1.0 / kMaxTwinRatio)) return 0;
    if (r1 < r2) {
        parent[r2] = r1;
        mult[r2] = link;
    } else {
        parent[r1] = r2;
        mult[r1] = link;
    }
    return 1;
}

}  // namespace zelmo
