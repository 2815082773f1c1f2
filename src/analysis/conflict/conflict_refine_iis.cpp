// A conflict request answered by one run of the LP infeasibility analysis:
// the groups become row priorities, switched-off rows and removed bounds,
// and the IIS comes back as group statuses.
#include "analysis/conflict/conflict.hpp"
#include "env/env.hpp"
#include "problem/block_alloc.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Runs the infeasibility analysis once on the caller's own problem, edited for the duration of the
// call, and turns its record into statuses. confl_refine_iis saves the column bounds, applies the
// groups, calls the analysis and passes the outcome through map_result; when that yields a
// conflict or an abort, derive_group_statuses fills in the groups. Originals must be read before
// the first edit and written back after the analysis, because the edits go straight into the
// problem. The work arrays of iis_work carry the saved and the temporary values between these
// steps.
constexpr std::int32_t kDefaultPriority = 100000;

// The work arrays of one call in one block.
struct iis_work {
    mem_allocator* a = nullptr;
    void* block = nullptr;
    std::int32_t* rowstat = nullptr;
    std::int32_t* colstat = nullptr;
    std::int32_t* prio = nullptr;
    std::int32_t* off = nullptr;
    char* new_sense = nullptr;
    char* old_sense = nullptr;
    double* new_rhs = nullptr;
    double* old_rhs = nullptr;
    double* lb = nullptr;
    double* ub = nullptr;
    ~iis_work() { mem_free(a, block); }
    bool alloc(mem_allocator* alloc, std::int32_t m, std::int32_t n) {
        a = alloc;
        const std::size_t mm = static_cast<std::size_t>(m) + 1, nn = static_cast<std::size_t>(n) + 1;
        // Doubles come first, then 32-bit integers, then chars, so each array is aligned without
        // padding. The extra element per dimension keeps the sizes nonzero for an empty problem.
        // With m = 2 and n = 3, mm is 3 and nn is 4, giving 112 + 52 + 6 + 64 = 234 bytes.
        const std::size_t bytes = 8 * (2 * mm + 2 * nn) + 4 * (3 * mm + nn) + 2 * mm + 64;
        block = mem_alloc(a, bytes);
        if (block == nullptr) return false;
        auto* d = static_cast<double*>(block);
        new_rhs = d, d += mm;
        old_rhs = d, d += mm;
        lb = d, d += nn;
        ub = d, d += nn;
        auto* i = reinterpret_cast<std::int32_t*>(d);
        rowstat = i, i += mm;
        prio = i, i += mm;
        off = i, i += mm;
        colstat = i, i += nn;
        auto* c = reinterpret_cast<char*>(i);
        new_sense = c, c += mm;
        old_sense = c;
        return true;
    }
};

// Limits and user aborts return 0 with a status, so the caller sees them as answers, not errors.
// An unrecognised code is passed through and leaves *conflict_status unwritten.
int map_result(int result, const iis_record* iis, int* conflict_status) {
    switch (result) {
        case 0:
            *conflict_status = iis != nullptr && iis->kind == ZLMIIS_COMPLETE ? ZLM_STAT_CONFLICT_MINIMAL
                                                                             : ZLM_STAT_CONFLICT_ABORT_CONTRADICTION;
            return 0;
        case kIisFeasible:
        case kIisNoInfeasibility:
        case kIisOptimalInfeas: *conflict_status = ZLM_STAT_CONFLICT_FEASIBLE; return 0;
        case kIisNothingProven: return ZLMERR_NO_CONFLICT;
        // Neither verdict stands: no status, the solver's tests decide.
        case kIisAtTolerance: *conflict_status = 0; return 0;
        case kIisObjLimit: *conflict_status = ZLM_STAT_CONFLICT_ABORT_OBJ_LIM; return 0;
        case kIisItLimit: *conflict_status = ZLM_STAT_CONFLICT_ABORT_IT_LIM; return 0;
        case kIisTimeLimit: *conflict_status = ZLM_STAT_CONFLICT_ABORT_TIME_LIM; return 0;
        case kIisUserAbort: *conflict_status = ZLM_STAT_CONFLICT_ABORT_USER; return 0;
        case kIisDetTimeLimit: *conflict_status = ZLM_STAT_CONFLICT_ABORT_DETTIME_LIM; return 0;
        default: return result;
    }
}

void derive_group_statuses(const confl_groups& g, const iis_record* iis, iis_work& w, std::int32_t m,
                           std::int32_t n, std::int32_t* group_status) {
    // -1 marks a row or column outside the IIS; without a record everything stays at -1.
    for (std::int32_t i = 0; i < m; ++i) w.rowstat[i] = -1;
    for (std::int32_t j = 0; j < n; ++j) w.colstat[j] = -1;
    if (iis != nullptr) {
        for (std::int32_t k = 0; k < iis->nrows; ++k) w.rowstat[iis->rows[k]] = iis->rowstat[k];
        for (std::int32_t k = 0; k < iis->ncols; ++k) w.colstat[iis->cols[k]] = iis->colstat[k];
    }
    const bool definite = iis != nullptr && iis->kind != ZLMIIS_PARTIAL;
    for (std::int64_t k = 0; k < g.group_count; ++k) {
        group_status[k] = ZLM_CONFLICT_EXCLUDED;
        const double p = g.pref[k];
        if (p < 0) continue;
        // Preference zero is settled without looking at the members, whether or not the IIS
        // contains them.
        if (p == 0) {
            group_status[k] = ZLM_CONFLICT_POSSIBLE_MEMBER;
            continue;
        }
        const std::int64_t end = confl_group_end(g, k);
        for (std::int64_t e = g.begin[k]; e < end; ++e) {
            const int kind = g.kind[e];
            const std::int32_t i = g.index[e];
            // Column status 3 matches both bounds, 5 only the upper and 4 only the lower. A bound
            // match does not end the loop, so later members can overwrite it: a group listing the
            // lower, then the upper bound of a column with status 3 ends as the UB variant.
            // Members of other kinds match nothing.
            if (kind == ZLM_CON_UPPER_BOUND && (w.colstat[i] == 5 || w.colstat[i] == 3)) {
                group_status[k] = definite ? ZLM_CONFLICT_UB : ZLM_CONFLICT_POSSIBLE_UB;
            } else if (kind == ZLM_CON_LOWER_BOUND && (w.colstat[i] == 4 || w.colstat[i] == 3)) {
                group_status[k] = definite ? ZLM_CONFLICT_LB : ZLM_CONFLICT_POSSIBLE_LB;
            } else if (kind == ZLM_CON_LINEAR && w.rowstat[i] != -1) {
                group_status[k] = definite ? ZLM_CONFLICT_MEMBER : ZLM_CONFLICT_POSSIBLE_MEMBER;
                // A row match is final; bound members after it cannot replace the status.
                break;
            }
        }
    }
}

}  // namespace

int confl_refine_iis(zlmenv* env, zlmlp* lp, int single_row, const confl_groups& g, std::int32_t* group_status,
                     int* conflict_status) {
    const std::int32_t m = lp_num_rows(env, lp), n = lp_num_cols(env, lp);
    iis_work w;
    if (!w.alloc(env_allocator(env), m, n)) return ZLMERR_NO_MEMORY;
    int st = n > 0 ? lp_get_lb(env, lp, w.lb, 0, n - 1) : 0;
    if (st == 0 && n > 0) st = lp_get_ub(env, lp, w.ub, 0, n - 1);
    if (st != 0) return st;
    // Rows that no group of nonnegative preference names keep this priority.
    for (std::int32_t i = 0; i < m; ++i) w.prio[i] = kDefaultPriority;
    std::int32_t noff = 0;
    for (std::int64_t k = 0; k < g.group_count && st == 0; ++k) {
        const double p = g.pref[k];
        const std::int64_t end = confl_group_end(g, k);
        for (std::int64_t e = g.begin[k]; e < end && st == 0; ++e) {
            const int kind = g.kind[e];
            const std::int32_t i = g.index[e];
            if (p < 0) {
                if (kind == ZLM_CON_LINEAR) {
                    w.off[noff++] = i;
                } else if (kind == ZLM_CON_LOWER_BOUND || kind == ZLM_CON_UPPER_BOUND) {
                    const char lu = kind == ZLM_CON_LOWER_BOUND ? 'L' : 'U';
                    const double bd = kind == ZLM_CON_LOWER_BOUND ? -1e20 : 1e20;
                    // This overwrites the problem's bound; w.lb and w.ub already hold the
                    // original. A column in [0, 10] whose lower bound is removed becomes [-1e20,
                    // 10].
                    st = lp_chg_bds(env, lp, 1, &i, &lu, &bd);
                }
            } else if (kind == ZLM_CON_LINEAR) {
                w.prio[i] = confl_row_priority(p);
            }
        }
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(g.member_count + g.group_count + n + m));
    bool switched = false;
    if (st == 0) {
        const int advanced = lp->status == ZLM_STAT_INFEASIBLE && lp_has_basis(lp) ? 1 : 0;
        if (noff > 0 && m > 0) {
            st = lp_get_rhs(env, lp, w.old_rhs, 0, m - 1);
            if (st == 0) st = lp_get_sense(env, lp, w.old_sense, 0, m - 1);
            for (std::int32_t k = 0; k < noff; ++k) {
                // A row turned into "<= 1e20" no longer restricts anything, yet stays in place, so
                // row indices remain valid for the priorities and the IIS.
                w.new_sense[k] = 'L';
                w.new_rhs[k] = 1e20;
            }
            if (st == 0) {
                // Set before the first change, so that a failure in either call still leads to the
                // restore below.
                switched = true;
                st = lp_chg_sense(env, lp, noff, w.off, w.new_sense);
                if (st == 0) st = lp_chg_rhs(env, lp, noff, w.off, w.new_rhs);
            }
        }
        std::int32_t nr = 0, nc = 0;
        iis_record* iis = nullptr;
        if (st == 0) {
            const int result = lp_infeas_analysis(env, lp, &nr, &nc, 1, advanced, single_row, w.prio, &iis);
            // The problem takes over the new record. The old one is dropped first, and the
            // comparison keeps a record the problem already holds from being dropped while still
            // in use here.
            if (iis != nullptr && iis != lp->iis) {
                lp_drop_iis(env, lp);
                lp->iis = iis;
            }
            st = map_result(result, iis, conflict_status);
            if (st == 0 && *conflict_status != ZLM_STAT_CONFLICT_FEASIBLE && *conflict_status != 0)
                derive_group_statuses(g, iis, w, m, n, group_status);
        }
    }
    int rc_sense = 0, rc_rhs = 0;
    if (switched) {
        for (std::int32_t k = 0; k < noff; ++k) {
            // The saved arrays are indexed by row, the change lists by position in off. With off =
            // {4, 1}, entry 0 takes the values of row 4 and entry 1 those of row 1.
            w.new_sense[k] = w.old_sense[w.off[k]];
            w.new_rhs[k] = w.old_rhs[w.off[k]];
        }
        rc_sense = lp_chg_sense(env, lp, noff, w.off, w.new_sense);
        rc_rhs = lp_chg_rhs(env, lp, noff, w.off, w.new_rhs);
    }
    // Bounds are written back even when an earlier step failed, since some may already have been
    // removed.
    lp_write_col_bounds(lp, n, w.lb, w.ub, clk_current(env));
    // The earliest failure wins: a restore error is reported only if the analysis itself
    // succeeded.
    return st != 0 ? st : rc_sense != 0 ? rc_sense : rc_rhs;
}

}  // namespace zelmo
