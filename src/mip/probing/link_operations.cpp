// Recording affine relations in the column link forest: path halving on
// both sides, then a link, a fixing or a contradiction made visible as
// crossed bounds.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/core_presolve.hpp"
#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Keeps each column as x_k = scale * x_parent + offset, a negative parent marking a root, and
// merges a relation by reducing both columns to their roots and comparing there. The reduction
// shortens the paths it walks, so even a lookup writes to the forest. Linking two roots changes no
// bound; fixings and contradictions go straight into the caller's bound arrays, and no code is
// returned for them. A worker's forest is folded into the master one relation at a time and then
// emptied.
constexpr double kDegenerate = 1e-10;
constexpr double kMoved = 1e-6;
constexpr int kParamFeasibility = 1016;
constexpr int kParamIntegrality = 2010;

struct change_counter {
    const char* types;
    std::int32_t* binary;
    std::int32_t* other;
    void note(std::int32_t r, double before, double after) const {
        // Moves of up to 1e-6 still reach the bounds but are not counted.
        if (!(std::fabs(after - before) > kMoved)) return;
        std::int32_t* c = types != nullptr && types[r] == 'B' ? binary : other;
        if (c != nullptr) ++*c;
    }
};

double param_or(zlmenv* env, int id, double fallback) {
    double v = fallback;
    if (env != nullptr && param_get_dbl(env, id, &v) != 0) v = fallback;
    return v;
}

void raise_lb(double* lb, std::int32_t r, double w, const change_counter& cc) {
    if (lb == nullptr || !(w > lb[r])) return;
    cc.note(r, lb[r], w);
    lb[r] = w;
}

void lower_ub(double* ub, std::int32_t r, double w, const change_counter& cc) {
    if (ub == nullptr || !(w < ub[r])) return;
    cc.note(r, ub[r], w);
    ub[r] = w;
}

// Fixes through the one-sided updates, so a value outside the present bounds leaves them crossed:
// v = 5 against [0, 4] gives lb 5 and ub 4.
void fix_column(zlmenv* env, std::int32_t r, double v, double* lb, double* ub, const change_counter& cc) {
    const double eps = std::max(1e-5, param_or(env, kParamIntegrality, 1e-5));
    const bool integral = cc.types != nullptr && cc.types[r] != 'C';
    // With eps at 1e-5, an integer column's 2.999995 gives w = 3 and is fixed there, while 2.4
    // gives w = 2 with 0.4 left over and ends with lb at least 3 and ub at most 2.
    const double w = integral ? std::floor(v + eps) : v;
    if (v - w <= eps) {
        raise_lb(lb, r, w, cc);
        lower_ub(ub, r, w, cc);
    } else {
        // An integer column forced to a fraction: the bounds cross.
        raise_lb(lb, r, w + 1, cc);
        lower_ub(ub, r, w, cc);
    }
}

}  // namespace

link_affine impl_link_find_root(var_link_forest* f, std::int32_t k, double mult, double constant,
                                std::uint64_t* work) {
    std::int32_t* parent = f->parent;
    double* scale = f->scale;
    double* offset = f->offset;
    while (parent[k] >= 0) {
        const std::int32_t p = parent[k];
        if (parent[p] >= 0) {
            // The offset needs the old scale[k], so it is composed first: with x_k = 2 x_p + 3 and
            // x_p = 4 x_g + 1, k gets offset 5 and then scale 8.
            offset[k] = scale[k] * offset[p] + offset[k];
            scale[k] = scale[k] * scale[p];
            parent[k] = parent[p];
        }
        constant += mult * offset[k];
        mult *= scale[k];
        k = parent[k];
        *work += 7;
    }
    return {mult, constant, k};
}

void impl_merge_link(zlmenv* env, var_link_forest* forest, const char* types, std::int32_t i,
                     std::int32_t j, double* lb, double a, double b, double* ub,
                     std::int32_t* binary_changes, std::int32_t* other_changes) {
    if (forest == nullptr) return;
    std::uint64_t work = 0;
    const link_affine left = impl_link_find_root(forest, i, 1.0, 0.0, &work);
    const link_affine right = impl_link_find_root(forest, j, a, b, &work);
    clk_charge_env(env, work);
    // left.mult x_ri - h x_rj = c.
    const double c = right.constant - left.constant;
    // Under a common root the two terms fold into one: with x_i = 2 x_j + 3 stored, merging x_j =
    // x_i gives e_eff = 1 - 2 = -1 and c = 3, so x_j is fixed at -3.
    const bool same = left.root == right.root;
    const double e_eff = same ? left.mult - right.mult : left.mult;
    const double h = same ? 0.0 : right.mult;
    const change_counter cc{types, binary_changes, other_changes};
    const bool e_live = std::fabs(e_eff) > kDegenerate;
    const bool h_live = std::fabs(h) > kDegenerate;
    if (e_live && h_live) {
        // Both sides are live only for two different roots, and a root is hung below the other
        // one, so no cycle can form.
        forest->parent[left.root] = right.root;
        forest->scale[left.root] = h / e_eff;
        forest->offset[left.root] = c / e_eff;
        ++forest->nlinks;
    } else if (e_live) {
        fix_column(env, left.root, c / e_eff, lb, ub, cc);
    } else if (h_live) {
        fix_column(env, right.root, -c / h, lb, ub, cc);
    } else if (std::fabs(c) > param_or(env, kParamFeasibility, 1e-6) && lb != nullptr && ub != nullptr) {
        // The relation reads 0 = c: infeasible. lb - 1 rounds back to lb
        // once |lb| passes 2^53 (and -1e20 - 1 is -1e20), so the step scales
        // with the bound to make the pair cross at every magnitude.
        const std::int32_t r = right.root;
        const double target = lb[r] - std::max(1.0, 1e-6 * std::fabs(lb[r]));
        if (ub[r] > target) {
            cc.note(r, ub[r], target);
            ub[r] = target;
        }
    }
}

int impl_link_forest_merge(zlmenv* env, var_link_forest* master, var_link_forest* worker,
                           const char* types, double* lb, double* ub, std::int32_t* binary_changes,
                           std::int32_t* other_changes) {
    if (master == nullptr || worker == nullptr) return 0;
    // Growing comes first, since worker indices are used directly in the master; if it fails, the
    // worker's links are still whole.
    if (worker->ncols > master->ncols)
        if (int rc = impl_link_forest_grow(env, master, worker->ncols); rc != 0) return rc;
    for (std::int32_t k = 0; k < worker->ncols; ++k) {
        if (worker->parent[k] < 0) continue;
        impl_merge_link(env, master, types, k, worker->parent[k], lb, worker->scale[k], worker->offset[k], ub,
                        binary_changes, other_changes);
    }
    for (std::int32_t k = 0; k < worker->ncols; ++k) {
        worker->parent[k] = -1;
        worker->scale[k] = 1.0;
        worker->offset[k] = 0.0;
    }
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(std::max(worker->ncols, 0)));
    worker->nlinks = 0;
    return 0;
}

}  // namespace zelmo
