// Element-by-element listings of where a continuous problem's solution is
// infeasible: bound violations of columns and rows, and for a basic
// solution the reduced-cost and dual sign violations of the nonbasic
// columns and of the rows. Lines go to the log channel only, one per
// element above 1e-10, under one header per part; nothing at all is printed
// when nothing is listed.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/quality/quality.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"

namespace zelmo {

namespace {

using scratch = env_array<double>;

// Violations at or below this are rounding, not worth a line.
constexpr double kListTol = 1e-10;
// Bounds closer than this make a fixed column: any reduced cost is right.
constexpr double kFixedWidth = 1e-10;
// The name field of a line is exactly this wide, so the '=' columns align.
constexpr int kNameField = 22;
// A row's name is taken up to this many characters behind its prefix.
constexpr int kRowNameMax = 255;
// The line buffer: prefix, the longest row name taken, '=', two numbers.
constexpr int kLineSize = 6 + kRowNameMax + 64;

struct lister {
    zlmenv* env;
    zlmchannel* log;
    bool scaled;
    const char* header_plain;
    const char* header_scaled;
    bool header_done = false;
    char* line;

    // One listed element: the name field, '=' and the violation (with its
    // scaled value on a scaled problem).
    void put(const char* prefix, const char* name, double v, double vs) {
        if (!header_done) {
            chan_print(env, log, "%s", scaled ? header_scaled : header_plain);
            header_done = true;
        }
        char field[6 + kRowNameMax + 1];
        std::snprintf(field, sizeof field, "%s%.*s", prefix, kRowNameMax, name);
        int at = std::snprintf(line, kLineSize, "%-*.*s=", kNameField, kNameField, field);
        if (scaled)
            std::snprintf(line + at, static_cast<std::size_t>(kLineSize - at), "%12.5e  (%12.5e)\n", v, vs);
        else
            std::snprintf(line + at, static_cast<std::size_t>(kLineSize - at), "%12.5e\n", v);
        chan_print(env, log, "%s", line);
    }
};

const char* col_name(const lp_data* d, std::int32_t j, char* buf) {
    return str_col_name(d->colname, d->ncols, j, buf);
}

const char* row_prefix(char sense) {
    if (sense == 'E') return "artif ";
    if (sense == 'R') return "range ";
    return "slack ";
}

// The bound violation of row i at slack s, or -1 when it is not violated
// in the way the listing counts.
double row_violation(const lp_data* d, std::int32_t i, double s) {
    switch (d->sense[i]) {
        case 'E': return std::fabs(s);
        case 'G': return s;
        case 'L': return -s;
        case 'R': {
            const double rho = d->rngval != nullptr ? d->rngval[i] : 0.0;
            if (rho * s < 0.0) return std::fabs(s);
            if (std::fabs(s) > std::fabs(rho) && std::fabs(rho) < kQualInfinity) return std::fabs(s - rho);
            return -1.0;
        }
        default: return -1.0;
    }
}

// The larger of the two bound violations of column j at x (user bounds).
double column_violation(const lp_data* d, const double* s, std::int32_t j, double xj) {
    const double inv = s != nullptr ? 1.0 / s[j] : 1.0;
    const double above = xj - d->ub[j] * inv;
    const double below = d->lb[j] * inv - xj;
    return above > below ? above : below;
}

struct listing_arrays {
    scratch x, slack, pi, dj;
    env_array<char> line;
    listing_arrays(zlmenv* env, const lp_data* d, bool duals)
        : x(env, d->ncols), slack(env, d->nrows), pi(env, duals ? d->nrows : 0), dj(env, duals ? d->ncols : 0),
          line(env, kLineSize) {}
    bool ok() const {
        return x.p != nullptr && slack.p != nullptr && pi.p != nullptr && dj.p != nullptr && line.p != nullptr;
    }
};

int fetch(zlmenv* env, zlmlp* lp, listing_arrays* a, bool duals) {
    const lp_data* d = lp->data;
    if (d->nrows == 0 && d->ncols == 0) return 0;
    return lp_solution_core(env, lp, nullptr, nullptr, d->ncols > 0 ? a->x.p : nullptr,
                            duals && d->nrows > 0 ? a->pi.p : nullptr, d->nrows > 0 ? a->slack.p : nullptr,
                            duals && d->ncols > 0 ? a->dj.p : nullptr, 0, d->nrows > 0 ? d->nrows - 1 : 0, 0,
                            d->ncols > 0 ? d->ncols - 1 : 0);
}

void list_column_bound(lister* l, const lp_data* d, const double* s, std::int32_t j, double xj, char* buf) {
    const double v = column_violation(d, s, j, xj);
    if (v > kListTol) l->put("", col_name(d, j, buf), v, s != nullptr ? v * s[j] : v);
}

void list_row_bound(lister* l, zlmenv* env, const lp_data* d, const double* r, std::int32_t i, double si) {
    const double v = row_violation(d, i, si);
    if (v > kListTol)
        l->put(row_prefix(d->sense[i]), str_row_name(env, d->rowname, d->nrows, i), v, r != nullptr ? v / r[i] : v);
}

}  // namespace

int qual_list_bound_infeas(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    listing_arrays a(env, d, false);
    if (!a.ok()) return ZLMERR_NO_MEMORY;
    if (int rc = fetch(env, lp, &a, false); rc != 0) return rc;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double* s = scaled ? d->colscale : nullptr;
    const double* r = scaled ? d->rowscale : nullptr;
    lister l{env, env->channel[kChanLog], scaled, "Bound infeasibilities:\n",
             "Bound infeasibilities--unscaled (scaled):\n", false, a.line.p};
    char buf[kNameScratchSize];
    for (std::int32_t j = 0; j < d->ncols; ++j) list_column_bound(&l, d, s, j, a.x.p[j], buf);
    for (std::int32_t i = 0; i < d->nrows; ++i) list_row_bound(&l, env, d, r, i, a.slack.p[i]);
    clk_charge_env(env, 4 * static_cast<std::uint64_t>(d->ncols + d->nrows));
    return 0;
}

int qual_list_basic_infeas(zlmenv* env, zlmlp* lp) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    listing_arrays a(env, d, true);
    if (!a.ok()) return ZLMERR_NO_MEMORY;
    if (int rc = fetch(env, lp, &a, true); rc != 0) return rc;
    const bool scaled = lp_is_scaled(lp) != 0;
    const double* s = scaled ? d->colscale : nullptr;
    const double* r = scaled ? d->rowscale : nullptr;
    const std::int32_t* cstat = lp->basis != nullptr ? lp->basis->cstat : nullptr;
    const std::int32_t* rstat = lp->basis != nullptr ? lp->basis->rstat : nullptr;
    char buf[kNameScratchSize];
    std::uint64_t ticks = 0;

    // A dual simplex solution short of dual feasibility has basic values
    // that mean nothing yet: its bound part is left out.
    if (!(lp_solution_is_dual_simplex(lp) && !lp_solution_dual_feasible(lp))) {
        lister l{env, env->channel[kChanLog], scaled, "Bound infeasibilities:\n",
                 "Bound infeasibilities--unscaled (scaled):\n", false, a.line.p};
        for (std::int32_t j = 0; j < n; ++j) {
            if (cstat == nullptr || cstat[j] != kBasic) continue;
            list_column_bound(&l, d, s, j, a.x.p[j], buf);
            ticks += 3;
        }
        for (std::int32_t i = 0; i < m; ++i) list_row_bound(&l, env, d, r, i, a.slack.p[i]);
        ticks += 3 * static_cast<std::uint64_t>(m);
    }

    // A simplex stopped in its infeasible phase priced as a minimization.
    const double f = lp_simplex_solution_own_infeasible(lp) ? 1.0 : (d->objsense < 0 ? -1.0 : 1.0);
    lister l{env, env->channel[kChanLog], scaled, "Reduced-cost infeasibilities:\n",
             "Reduced-cost infeasibilities--unscaled (scaled):\n", false, a.line.p};
    for (std::int32_t j = 0; j < n && cstat != nullptr; ++j) {
        if (cstat[j] == kBasic || d->ub[j] - d->lb[j] < kFixedWidth) continue;
        const double t = f * a.dj.p[j];
        double v = 0.0;
        switch (cstat[j]) {
            case kAtLower: v = -t; break;
            case kAtUpper: v = t; break;
            case kFreeSuper: v = std::fabs(t); break;
            default: break;
        }
        if (v > kListTol) l.put("", col_name(d, j, buf), v, s != nullptr ? v / s[j] : v);
    }
    ticks += 5 * static_cast<std::uint64_t>(n);
    for (std::int32_t i = 0; i < m; ++i) {
        const char sense = d->sense[i];
        if (sense == 'E') continue;
        const double t = f * a.pi.p[i];
        double v = -t;
        // A ranged row resting on its upper end prices like a 'L' row.
        if (sense == 'L' || (sense == 'R' && rstat != nullptr && rstat[i] == kAtUpper)) v = t;
        if (v > kListTol) {
            l.put(sense == 'R' ? "range " : "slack ", str_row_name(env, d->rowname, m, i), v,
                  r != nullptr ? v * r[i] : v);
        }
    }
    ticks += 3 * static_cast<std::uint64_t>(m);
    if (d->ncols_rng > n) ticks += 2 * static_cast<std::uint64_t>(m) + 2 * static_cast<std::uint64_t>(d->ncols_rng - n);
    clk_charge_env(env, ticks);
    return 0;
}

}  // namespace zelmo
