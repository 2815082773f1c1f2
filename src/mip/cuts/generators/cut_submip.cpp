// Sub-MIP strengthening of a cut against the row it came from: small MIPs
// over that one row and the column bounds bound the cut's activity from
// above (a better rhs) and, with one free binary fixed at 1 or at 0, give
// the room that binary's coefficient may take up. Each bound is the child
// search's best bound, which holds however early the search stops.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "lpopt/mip_drivers.hpp"
#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/heur/heur.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/search/search.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr int kMaxBinaries = 100;
constexpr long long kChildNodeLimit = 1000;

// The child environment and problem, freed on every path.
struct child_run {
    zlmenv* parent;
    zlmenv* env = nullptr;
    zlmlp* lp = nullptr;
    explicit child_run(zlmenv* p) : parent(p) {}
    ~child_run() {
        if (lp != nullptr) lp_free(env, &lp);
        bc_subenv_free(parent, &env);
    }
    child_run(const child_run&) = delete;
    child_run& operator=(const child_run&) = delete;
};

int make_child(zlmenv* env, child_run& c) {
    if (int rc = bc_subenv_create(env, 0, &c.env); rc != 0) return rc;
    if (c.env == nullptr) return ZLMERR_NO_MEMORY;
    if (int rc = param_set_dbl(c.env, ZLM_PARAM_EPINT, 0.0); rc != 0) return rc;
    if (int rc = param_set_long(c.env, ZLM_PARAM_NODELIM, kChildNodeLimit); rc != 0) return rc;
    heur_submip_params(c.env);
    heur_submip_pool_off(c.env);
    int status = 0;
    c.lp = lp_create(c.env, &status, "");
    return c.lp != nullptr ? 0 : (status != 0 ? status : ZLMERR_NO_MEMORY);
}

// A child bound that is no number, or one of the search's markers for "no
// bound" (+-1e75 when the child ends without a result or proves its
// problem infeasible), says nothing about the cut's activity.
bool usable_bound(double z) { return std::isfinite(z) && std::fabs(z) < 1e20; }

// The child's best bound on the cut's activity; rounded down when the
// activity is integral. *usable is false when the child gave no bound.
int solve_bound(child_run& c, bool integral, double* z, bool* usable) {
    int rc = lpopt_drive_mip(c.env, c.lp, nullptr);
    if (rc != 0) return rc;
    if ((rc = mip_get_best_objval(c.env, c.lp, z)) != 0) return rc;
    *usable = usable_bound(*z);
    if (*usable && integral) *z = std::floor(*z + 1e-5);
    return 0;
}

}  // namespace

int cut_submip_tighten(zlmenv* env, const char* types, const double* lb, const double* ub, std::int32_t* nnz,
                       double* rhs, double source_rhs, std::int32_t* ind, double* val, std::int32_t source_n,
                       const std::int32_t* source_ind, const double* source_val, std::int32_t* companion,
                       int* changes) {
    int count = 0;
    if (changes != nullptr) *changes = 0;
    if (types == nullptr || *nnz < 1 || source_n < 1) return 0;
    std::int32_t nbin = 0;
    bool equal = true;
    double first = 0.0;
    for (std::int32_t k = 0; k < source_n; ++k) {
        nbin += types[source_ind[k]] == 'B';
        const double a = std::fabs(source_val[k]);
        if (a <= 1e-10) continue;
        if (first == 0.0) first = a;
        else if (std::fabs(a - first) > 1e-10) equal = false;
    }
    if (nbin < 1 || nbin > kMaxBinaries || equal) return 0;
    // Child columns: the cut's, then the source row's others.
    std::int32_t maxcol = 0;
    for (std::int32_t k = 0; k < *nnz; ++k) maxcol = std::max(maxcol, ind[k]);
    for (std::int32_t k = 0; k < source_n; ++k) maxcol = std::max(maxcol, source_ind[k]);
    const std::int32_t cap = *nnz + source_n;
    env_array<std::int32_t> pos(env, std::int64_t{maxcol} + 1), cols(env, cap), rind(env, source_n);
    env_array<double> obj(env, cap), clb(env, cap), cub(env, cap);
    env_array<char> ctype(env, std::int64_t{cap} + 1);
    env_array<std::int64_t> rbeg(env, 2);
    if (pos.p == nullptr || cols.p == nullptr || rind.p == nullptr || obj.p == nullptr || clb.p == nullptr ||
        cub.p == nullptr || ctype.p == nullptr || rbeg.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(pos.p, pos.p + maxcol + 1, -1);
    std::int32_t k = 0;
    for (std::int32_t q = 0; q < *nnz; ++q) {
        if (pos[ind[q]] >= 0) continue;
        pos[ind[q]] = k;
        cols[k] = ind[q];
        obj[k++] = val[q];
    }
    for (std::int32_t q = 0; q < source_n; ++q) {
        const std::int32_t j = source_ind[q];
        if (pos[j] < 0) {
            pos[j] = k;
            cols[k] = j;
            obj[k++] = 0.0;
        }
        rind[q] = pos[j];
    }
    bool integral = true;
    for (std::int32_t q = 0; q < k; ++q) {
        const std::int32_t j = cols[q];
        clb[q] = lb[j];
        cub[q] = ub[j];
        ctype[q] = types[j];
        if (q < *nnz && (types[j] == 'C' || std::fabs(obj[q] - std::nearbyint(obj[q])) > 1e-10)) integral = false;
    }
    ctype[k] = '\0';
    rbeg[0] = 0;
    rbeg[1] = source_n;
    child_run c(env);
    int rc = make_child(env, c);
    const char sense = 'L';
    if (rc == 0) rc = lp_new_cols(c.env, c.lp, k, obj.p, clb.p, cub.p, nullptr, nullptr);
    if (rc == 0)
        rc = lp_add_rows(c.env, c.lp, 0, 1, source_n, &source_rhs, &sense, rbeg.p, rind.p, source_val, nullptr,
                         nullptr);
    if (rc == 0) rc = mip_copy_ctype(c.env, c.lp, ctype.p);
    if (rc == 0) rc = lp_chg_objsen(c.env, c.lp, -1);
    double V = *rhs, z = 0.0;
    bool bounded = true, usable = true;
    if (rc == 0) rc = solve_bound(c, integral, &z, &bounded);
    if (rc == 0 && bounded && V - z > 0.01 * std::max(V, 1.0)) {
        V = z;
        ++count;
    }
    std::int32_t n = *nnz;
    // Without a bound on the cut over the source row (the row holds nowhere
    // in the box) the cut stays as it came.
    for (std::int32_t q = 0; q < k && rc == 0 && bounded; ++q) {
        const std::int32_t j = cols[q];
        if (types[j] != 'B' || lb[j] != 0.0 || ub[j] != 1.0) continue;
        // The cut's term of the column (appended when the cut lacks it).
        std::int32_t t = -1;
        for (std::int32_t p = 0; p < n && t < 0; ++p)
            if (ind[p] == j) t = p;
        const double w = t >= 0 ? val[t] : 0.0;
        const double tol = 0.01 * std::max(std::fabs(w), 1.0);
        auto set_coef = [&](double v) {
            if (t < 0) {
                t = n++;
                ind[t] = j;
                if (companion != nullptr) companion[t] = 0;
            }
            val[t] = v;
            return lp_chg_obj(c.env, c.lp, 1, &q, &v);
        };
        const char lo = 'L', up = 'U';
        const double one = 1.0, zero = 0.0;
        // Up: with the binary at 1 the cut has room d1 to spare.
        if ((rc = lp_chg_bds(c.env, c.lp, 1, &q, &lo, &one)) != 0) break;
        rc = solve_bound(c, integral, &z, &usable);
        if (rc == 0) rc = lp_chg_bds(c.env, c.lp, 1, &q, &lo, &zero);
        if (rc != 0) break;
        // A child without a bound (the binary cannot be 1) tells nothing
        // about the room; the coefficient stays.
        if (usable && V - z > tol) {
            if ((rc = set_coef(w + V - z)) != 0) break;
            ++count;
        }
        // Down: with the binary at 0 the rhs may come down by d2, the
        // binary's coefficient with it.
        if ((rc = lp_chg_bds(c.env, c.lp, 1, &q, &up, &zero)) != 0) break;
        rc = solve_bound(c, integral, &z, &usable);
        if (rc == 0) rc = lp_chg_bds(c.env, c.lp, 1, &q, &up, &one);
        if (rc != 0) break;
        const double d2 = usable ? V - z : 0.0;
        if (d2 > tol) {
            if ((rc = set_coef(w - d2)) != 0) break;
            V -= d2;
            ++count;
        }
    }
    if (rc == 0 && count > 0) {
        // Zero terms leave; companions move with their terms.
        std::int32_t m = 0;
        for (std::int32_t p = 0; p < n; ++p) {
            if (std::fabs(val[p]) <= 1e-10) continue;
            ind[m] = ind[p];
            val[m] = val[p];
            if (companion != nullptr) companion[m] = companion[p];
            ++m;
        }
        *nnz = m;
        *rhs = V;
    }
    if (changes != nullptr) *changes = count;
    return rc;
}

}  // namespace zelmo
