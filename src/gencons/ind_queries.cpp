// Slacks and infeasibilities of indicator constraints at a point, and their
// deletion.
#include <cmath>

#include "env/argcheck.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"


namespace zelmo {

struct anno_vector;
int anno_delete_set(zlmenv* env, anno_vector* anno, std::int32_t kind, const std::int32_t* map,
                    std::int32_t n);

namespace {

constexpr int kParamEpInt = 2010;
constexpr int kParamEpLin = 2068;
constexpr std::int32_t kChgIndicators = 23;
constexpr std::int32_t kAnnoIndicators = 4;
constexpr double kInf = 1e20;

// Scratch arrays that free themselves.
template <class T>
struct scratch {
    // One object owns one array. get overwrites p without releasing an earlier block, so it is
    // called once per object, and the destructor then covers the early error returns of the
    // functions below.
    zlmenv* env;
    T* p = nullptr;
    ~scratch() { mem_free_env(env, &p); }
    bool get(std::int64_t n) {
        // A length of zero is raised to one, so a null result means that memory ran out and not
        // that there was nothing to allocate.
        p = mem_env_alloc_array<T>(env, n > 0 ? n : 1);
        return p != nullptr;
    }
};

// One indicator read into the work arrays: z, activity and the record.
struct ind_view {
    // indvar is -1 for a constraint without an indicator column, and its value then counts as 0. A
    // nonzero comp means the row is switched on by 0 instead of 1.
    int indvar, comp, type, nz;
    char sense;
    double rhs;
};

// Fails with a negative surplus when the row is longer than space, which is why the callers size
// both arrays with row_room.
int read_one(zlmenv* env, zlmlp* lp, int i, int* ind, double* val, int space, ind_view* v) {
    int surplus = 0;
    v->type = 1;
    // The space passed on is at least one, because ind_get takes zero as a question about the size
    // and copies no entries.
    int rc = ind_get(env, lp, &v->indvar, &v->comp, &v->nz, &v->sense, &v->rhs, &v->type, ind, val,
                     space > 0 ? space : 1, &surplus, i);
    return rc;
}

// Room for the longest linear part (repeated columns may make it longer
// than the column count).
int row_room(zlmlp* lp) {
    int room = lp->data->ncols;
    // Without a store the rows come from the indicator table, where each has a single entry, so
    // the minimum of one below is enough.
    if (const gc_store* s = lp->data->gencons; s != nullptr) {
        const gc_kind_list& l = s->lists[kGcIndicator];
        for (int i = 0; i < l.count; ++i) {
            const auto* r = static_cast<const ind_record*>(l.holders[i]->record);
            if (r->row.expr.head.count > room) room = r->row.expr.head.count;
        }
    }
    return room > 0 ? room : 1;
}

double activity(const int* ind, const double* val, int nz, const double* x) {
    double a = 0.0;
    for (int k = 0; k < nz; ++k) a += val[k] * x[ind[k]];
    return a;
}

// Fills x with the problem's own point when none is given: a MIP's point is
// its incumbent, so a MIP without one answers that integer values are
// missing rather than that no solution exists.
int point_of(zlmenv* env, zlmlp* lp, const double* x, scratch<double>& own, const double** out) {
    const std::int32_t n = lp->data->ncols;
    // The point is held by own and *out refers into it, so own has to live as long as the point is
    // used.
    if (!own.get(n)) return ZLMERR_NO_MEMORY;
    if (x != nullptr) {
        for (std::int32_t j = 0; j < n; ++j) own.p[j] = x[j];
    } else if (n > 0) {
        // Skipped for a problem without columns, where the range would run from 0 to -1.
        int rc = lp_get_x(env, lp, own.p, 0, n - 1);
        if (rc == ZLMERR_NO_SOLN && lp_is_mip(lp)) rc = ZLMERR_NO_INT_X;
        if (rc != 0) return rc;
    }
    *out = own.p;
    return 0;
}

// The slack is the right-hand side minus the activity whatever the sense or type: a right-hand
// side of 4 with activity 6 gives -2. Results are stored from slack[0], not from slack[begin].
int slacks(zlmenv* env, zlmlp* lp, const double* x, double* slack, int begin, int end) {
    scratch<double> own{env};
    const double* pt = nullptr;
    if (int rc = point_of(env, lp, x, own, &pt); rc != 0) return rc;
    const std::int32_t n = row_room(lp);
    scratch<int> ind{env};
    scratch<double> val{env};
    if (!ind.get(n) || !val.get(n)) return ZLMERR_NO_MEMORY;
    const double epint = param_dbl(env, kParamEpInt);
    std::uint64_t work = 0;
    for (int i = begin; i <= end; ++i) {
        ind_view v{};
        if (int rc = read_one(env, lp, i, ind.p, val.p, n, &v); rc != 0) return rc;
        const double z = v.indvar >= 0 ? pt[v.indvar] : 0.0;
        // Only an indicator within the tolerance of its off value switches the row off. With a
        // tolerance of 1e-5, an uncomplemented z of 1e-6 gives the infinite slack, while z = 0.5
        // still gets the row's real slack.
        const bool inactive = v.comp ? z > 1.0 - epint : z < epint;
        slack[i - begin] = inactive ? kInf : v.rhs - activity(ind.p, val.p, v.nz, pt);
        work += 2 + 3 * static_cast<std::uint64_t>(v.nz);
    }
    clk_charge_env(env, work);
    return 0;
}

}  // namespace

int ind_slack(zlmenv* env, zlmlp* lp, const double* x, double* slack, int begin, int end) {
    if (slack == nullptr) return ZLMERR_NULL_POINTER;
    // Pending changes go in first, so that the range is checked against the count they lead to.
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!api_check_range(env, "ZLMgetindconstrslack", begin, end, 0, ind_count(env, lp))) return ZLMERR_INDEX_RANGE;
    return slacks(env, lp, x, slack, begin, end);
}

int ind_slack_from_x(zlmenv* env, zlmlp* lp, const double* x, double* slack) {
    if (slack == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    const int n = ind_count(env, lp);
    // With no indicator constraints the call succeeds without needing a point, even when the
    // problem has no solution yet.
    return n > 0 ? slacks(env, lp, x, slack, 0, n - 1) : 0;
}

int ind_infeasibility(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin, int end) {
    if (infeas == nullptr) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (!api_check_range(env, "ZLMgetindconstrinfeas", begin, end, 0, ind_count(env, lp))) return ZLMERR_INDEX_RANGE;
    scratch<double> own{env};
    const double* pt = nullptr;
    if (int rc = point_of(env, lp, x, own, &pt); rc != 0) return rc;
    const std::int32_t n = row_room(lp);
    scratch<int> ind{env};
    scratch<double> val{env};
    if (!ind.get(n) || !val.get(n)) return ZLMERR_NO_MEMORY;
    const double epint = param_dbl(env, kParamEpInt);
    const double m = param_dbl(env, kParamEpLin);
    for (int i = begin; i <= end; ++i) {
        ind_view iv{};
        if (int rc = read_one(env, lp, i, ind.p, val.p, n, &iv); rc != 0) return rc;
        const double v = iv.rhs - activity(ind.p, val.p, iv.nz, pt);
        const double z = iv.indvar >= 0 ? pt[iv.indvar] : 0.0;
        const bool inactive = iv.comp ? z > 1.0 - epint : z < epint;
        // A fractional indicator is neither inactive nor active, so both flags can be false and
        // the choice of result further down has to cover that case.
        const bool active = iv.comp ? z < epint : z > 1.0 - epint;
        // Row violation, and the shortfall from violating the row by the margin.
        double r = 0.0, s = 0.0;
        // The results carry a sign. An 'L' row with right-hand side 4 and activity 6 has v = -2
        // and r = 2; a 'G' row with activity 1 has v = 3 and r = -3. For s, an 'L' row exactly at
        // its right-hand side has v = 0 and gives -m, since it still holds and is not yet broken
        // by the margin.
        switch (iv.sense) {
            case 'L':
                r = v >= 0.0 ? 0.0 : -v;
                s = -m >= v ? 0.0 : -(v + m);
                break;
            case 'G':
                r = v <= 0.0 ? 0.0 : -v;
                s = v >= m ? 0.0 : m - v;
                break;
            default:
                r = v == 0.0 ? 0.0 : -v;
                s = std::fabs(v) > m ? 0.0 : std::fmin(-(v + m), m - v);
                break;
        }
        // The row must hold while the indicator is on, or must fail while it is off, or both. At a
        // fractional indicator the first and the last kind report r and the second reports s.
        double out;
        if (iv.type == kIndIf)
            out = inactive ? 0.0 : r;
        else if (iv.type == kIndOnlyIf)
            out = active ? 0.0 : s;
        else
            out = inactive ? s : r;
        infeas[i - begin] = out;
    }
    return 0;
}

int ind_delete_range(zlmenv* env, zlmlp* lp, int begin, int end) {
    int rc = chg_flush(env, lp);
    // Taken before the deletion, because the map for the annotations is indexed by the old
    // positions.
    const int count = rc == 0 ? ind_count(env, lp) : 0;
    if (rc == 0 && 0 <= begin && begin <= end && end < count && lp->data->gencons != nullptr) {
        rc = gc_delete(env, lp, kGcIndicator, begin, end);
        if (rc == 0 && (lp->anno_long != nullptr || lp->anno_dbl != nullptr)) {
            std::int32_t* map = mem_env_alloc_array<std::int32_t>(env, count);
            if (map == nullptr) {
                rc = ZLMERR_NO_MEMORY;
            } else {
                // Maps each old position to its new one, with -1 for a deleted constraint.
                // Deleting 1 to 2 out of five gives 0, -1, -1, 1, 2.
                for (int i = 0, next = 0; i < count; ++i) map[i] = i >= begin && i <= end ? -1 : next++;
                if (lp->anno_long != nullptr) rc = anno_delete_set(env, lp->anno_long, kAnnoIndicators, map, count);
                if (rc == 0 && lp->anno_dbl != nullptr)
                    rc = anno_delete_set(env, lp->anno_dbl, kAnnoIndicators, map, count);
                mem_free_env(env, &map);
            }
        }
        // Announced only once the constraints and their annotations have both been updated without
        // error.
        if (rc == 0) chg_notify(env, lp, kChgIndicators);
    } else if (rc == 0) {
        // A bad range is refused without a range line, as by the other
        // deletions of a problem's constraints by range.
        rc = ZLMERR_INDEX_RANGE;
    }
    // Runs on the error paths too, and leaves rc as it is.
    lp_set_type(lp);
    return rc;
}

}  // namespace zelmo
