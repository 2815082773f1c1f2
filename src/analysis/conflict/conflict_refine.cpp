// The refinement core and its two drivers: settings for the call, the
// road, the stored record, and the groups of the library's own making.
#include <cmath>
#include <cstring>

#include "analysis/conflict/conflict.hpp"
#include "analysis/conflict/conflict_search.hpp"
#include "env/argcheck.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/data/mipstart.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

// Mode of the MIP-start road, written past the public range of the
// algorithm parameter.
constexpr int kModeMipStart = 7;
constexpr int kParamCount = 11;

// Settings that would disturb repeated feasibility tests, saved and put
// back on every exit of the core.
struct core_settings {
    zlmenv* env;
    param_saved saved[kParamCount];
    int count = 0;
    char prefix0 = 0;
    char* prefix = nullptr;
    explicit core_settings(zlmenv* e) : env(e) {
        auto set_dbl = [&](int id, double v) {
            saved[count++] = param_remember(env, id);
            param_set_dbl(env, id, v);
        };
        set_dbl(ZLM_PARAM_CUTUP, 1e75);
        set_dbl(ZLM_PARAM_CUTLO, -1e75);
        set_dbl(ZLM_PARAM_OBJULIM, 1e75);
        set_dbl(ZLM_PARAM_OBJLLIM, -1e75);
        saved[count++] = param_remember(env, ZLM_PARAM_INTSOLLIM);
        param_set_long(env, ZLM_PARAM_INTSOLLIM, 1);
        if (param_int(env, ZLM_PARAM_CONFLICTDISPLAY) <= 1)
            for (int id : {ZLM_PARAM_SIMDISPLAY, ZLM_PARAM_SIFTDISPLAY, ZLM_PARAM_BARDISPLAY, ZLM_PARAM_MIPDISPLAY,
                           kParamPresolveCodeMessages}) {
                saved[count++] = param_remember(env, id);
                param_set_int(env, id, 0);
            }
        // The stored text itself is emptied for the call (an empty one is
        // left alone: it may be the shared empty text of a failed lookup).
        prefix = const_cast<char*>(param_str(env, ZLM_PARAM_INTSOLFILEPREFIX));
        if (prefix != nullptr && prefix[0] == '\0') prefix = nullptr;
        if (prefix != nullptr) {
            prefix0 = prefix[0];
            prefix[0] = '\0';
        }
    }
    ~core_settings() {
        for (int k = count - 1; k >= 0; --k) param_put_back(env, saved[k]);
        if (prefix != nullptr) prefix[0] = prefix0;
    }
    core_settings(const core_settings&) = delete;
    core_settings& operator=(const core_settings&) = delete;
};

// The driver's frame: Benders off, a limit frame, and the lazy constraints,
// user cuts and cut callbacks (with the pool capacity) set aside, all put
// back at the end: the sub-problems the refiner solves are the problem's
// own rows, and a callback's cuts would be answers to other questions.
struct driver_frame {
    zlmenv* env;
    zlmlp* lp;
    param_saved benders;
    param_saved pool;
    bool pushed = false;
    bool aside = false;
    mip_rows* usercuts = nullptr;
    mip_rows* lazycons = nullptr;
    ZLMX_CALLBACK_CUT* lazy_cb = nullptr;
    ZLMX_CALLBACK_CUT* user_cb = nullptr;
    void* lazy_handle = nullptr;
    void* user_handle = nullptr;
    driver_frame(zlmenv* e, zlmlp* p) : env(e), lp(p) {
        benders = param_remember(env, ZLM_PARAM_BENDERSSTRATEGY);
        param_set_int(env, ZLM_PARAM_BENDERSSTRATEGY, -1);
    }
    int open() {
        int st = lim_push_frame(env);
        if (st != 0) return st;
        pushed = true;
        return chg_flush(env, lp);
    }
    void set_aside() {
        aside = true;
        usercuts = lp->data->usercuts;
        lazycons = lp->data->lazycons;
        lp->data->usercuts = nullptr;
        lp->data->lazycons = nullptr;
        pool = param_remember(env, ZLM_PARAM_SOLNPOOLCAPACITY);
        auto* h = reinterpret_cast<ZLMENVptr>(env);
        if (ZLMgetlazyconstraintcallbackfunc(h, &lazy_cb, &lazy_handle) != 0) lazy_cb = nullptr;
        if (ZLMgetusercutcallbackfunc(h, &user_cb, &user_handle) != 0) user_cb = nullptr;
        if (lazy_cb != nullptr) ZLMsetlazyconstraintcallbackfunc(h, nullptr, nullptr);
        if (user_cb != nullptr) ZLMsetusercutcallbackfunc(h, nullptr, nullptr);
    }
    void warn() {
        zlmchannel* ch = env->channel[kChanWarning];
        if (lazycons != nullptr) chan_print(env, ch, "Warning:  Lazy constraints ignored during conflict refinement.\n");
        if (usercuts != nullptr) chan_print(env, ch, "Warning:  User cuts ignored during conflict refinement.\n");
        if (lazy_cb != nullptr || user_cb != nullptr)
            chan_print(env, ch, "Warning:  Cut callbacks ignored during conflict refinement.\n");
        if (param_int(env, ZLM_PARAM_SOLNPOOLCAPACITY) > 0) param_set_int(env, ZLM_PARAM_SOLNPOOLCAPACITY, 0);
    }
    ~driver_frame() {
        if (aside) {
            lp->data->usercuts = usercuts;
            lp->data->lazycons = lazycons;
            param_put_back(env, pool);
            auto* h = reinterpret_cast<ZLMENVptr>(env);
            if (lazy_cb != nullptr) ZLMsetlazyconstraintcallbackfunc(h, lazy_cb, lazy_handle);
            if (user_cb != nullptr) ZLMsetusercutcallbackfunc(h, user_cb, user_handle);
        }
        if (pushed) lim_pop_frame(env);
        param_put_back(env, benders);
    }
    driver_frame(const driver_frame&) = delete;
    driver_frame& operator=(const driver_frame&) = delete;
};

bool feasible_status(int s) {
    switch (s) {
        case 1: case 5: case 6: case 23: case 30: case 101: case 102: case 104: case 105: case 107: case 109:
        case 111: case 113: case 116: case 127: case 131: case 203: return true;
        default: return false;
    }
}

// Whether a stored conflict answers the call: a minimal one is taken as it
// is, any other is continued.
int reuse_stored(zlmenv* env, zlmlp* lp, const confl_groups& g) {
    if (lp->conflict->status == ZLM_STAT_CONFLICT_MINIMAL) return 0;
    return confl_resume(env, lp, g);
}

// The search road: a state over the groups, the search, the record from
// what it decided, and the problem given back. Sub-solves run inside this
// call: the environment counts as busy, so that none of them starts a run
// on the thread team of its own.
int refine_by_search(zlmenv* env, zlmlp* lp, const confl_groups& g, std::int32_t* group_status, int mode,
                     std::int64_t proven, conflict_record** rec) {
    lp->status = 0;
    env_add_busy(env, 1);
    int st = 0;
    confl_state* s = confl_state_create(env, lp, mode, g, group_status, &st);
    if (s != nullptr) {
        s->proven = proven;
        s->in_sub += proven;
        st = confl_search(s);
        if (st == ZLMERR_CONFLICT_UNSTABLE && s->cheap_refuted) {
            // A cheap stage called infeasible what the solver finds
            // feasible: none of its claims stands, and the search starts
            // over with the solver deciding every test. An infeasible
            // problem then still gets its conflict, never an error for the
            // stage's fault.
            const std::int64_t iterations = s->iterations, tests = s->tests;
            if (confl_state_free(env, &s) != 0) st = ZLMERR_NO_MEMORY;
            if (st == ZLMERR_CONFLICT_UNSTABLE) {
                lp->status = 0;
                s = confl_state_create(env, lp, kConflModeSolve, g, group_status, &st);
            }
            if (s != nullptr) {
                s->proven = proven;
                s->in_sub += proven;
                s->iterations = iterations;
                s->tests = tests;
                st = confl_search(s);
            }
        }
    }
    if (s != nullptr) {
        if (st == 0 || st == ZLMERR_CONFLICT_UNSTABLE) {
            const confl_groups normal{g.group_count, g.member_count, g.pref, g.begin, s->index, s->kind};
            int err = 0;
            *rec = confl_record_build(env, lp, s->conflict_status, s->mode, s->guesses > 0,
                                      static_cast<std::uint64_t>(s->iterations), normal, group_status, &err);
            if (err != 0) {
                st = err;
            } else {
                lp->status = *rec != nullptr ? (*rec)->status : s->conflict_status;
                if (*rec != nullptr) (*rec)->tests = static_cast<std::uint64_t>(s->tests);
            }
        }
        if (confl_state_free(env, &s) != 0) st = ZLMERR_NO_MEMORY;
    }
    env_add_busy(env, -1);
    return st;
}

}  // namespace

int confl_refine_core(zlmenv* env, zlmlp* lp, const confl_groups& g, std::int32_t* group_status, int mode,
                      std::int64_t proven) {
    const bool mip_or_qc = lp_is_mip(lp) || lp_has_qconstr_type(lp);
    // Groups of many members go through the search, which filters them
    // group by group after the IIS of their members.
    const bool single = g.group_count == g.member_count;
    if (mode == ZLM_CONFLICTALG_IIS && !single) mode = ZLM_CONFLICTALG_AUTO;
    const bool iis_road = (mode == ZLM_CONFLICTALG_IIS || (mode == ZLM_CONFLICTALG_AUTO && !mip_or_qc)) && single;
    core_settings settings(env);
    if (param_int(env, ZLM_PARAM_REDUCE) != 3) pre_free_state(env, lp);
    conflict_free(env, &lp->conflict);
    conflict_record* rec = nullptr;
    int st = 0;
    if (iis_road) {
        int cstat = 0;
        st = confl_refine_iis(env, lp, 1, g, group_status, &cstat);
        // The analysis reads the continuous relaxation of the rows: that it
        // has points says nothing of a MIP or of quadratic constraints
        // (p0033 under an objective cut, infeasible, was called feasible).
        if (st == 0 && cstat == ZLM_STAT_CONFLICT_FEASIBLE && mip_or_qc) st = ZLMERR_NO_CONFLICT;
        if (st == 0 && cstat == 0) {
            // Neither of the analysis's verdicts stood at the tolerance:
            // the search decides with the full solver, whose verdicts are
            // put to the same test.
            st = refine_by_search(env, lp, g, group_status, ZLM_CONFLICTALG_SOLVE, proven, &rec);
        } else {
            if (st == 0)
                rec = confl_record_build(env, lp, cstat, ZLM_CONFLICTALG_IIS, false, 1, g, group_status, &st);
            if (st == 0) lp->status = rec != nullptr ? rec->status : cstat;
        }
    } else {
        st = refine_by_search(env, lp, g, group_status, mode, proven, &rec);
    }
    lp->conflict = rec;
    if (st == 0) st = confl_trust_lp(env, lp);
    // A conflict means the stored starts failed to explain feasibility:
    // they go, as they would after any refinement that did not find the
    // problem feasible.
    if (lp->status != ZLM_STAT_CONFLICT_FEASIBLE && lp->mip != nullptr && lp->mip->mipstarts != nullptr)
        mst_free_set(env, &lp->mip->mipstarts);
    return st;
}

int confl_same_groups(const conflict_record* c, const confl_groups& g) {
    if (c->group_count != g.group_count || c->member_count != g.member_count) return 0;
    for (std::int64_t k = 0; k < g.group_count; ++k)
        if (std::fabs(g.pref[k] - c->pref[k]) > 1e-10 || g.begin[k] != c->begin[k]) return 0;
    for (std::int64_t k = 0; k < g.member_count; ++k)
        if (g.index[k] != c->index[k] || g.kind[k] != c->kind[k]) return 0;
    return 1;
}

int confl_resume(zlmenv* env, zlmlp* lp, const confl_groups& g) {
    mem_allocator* a = env_allocator(env);
    conflict_record* old = lp->conflict;
    lp->conflict = nullptr;
    auto* pref = blk_alloc<double>(a, g.group_count);
    auto* stat = blk_alloc<std::int32_t>(a, g.group_count);
    if (pref == nullptr || stat == nullptr) {
        mem_free_and_null(a, &pref);
        mem_free_and_null(a, &stat);
        lp->conflict = old;
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t proven = 0;
    for (std::int64_t k = 0; k < g.group_count; ++k) {
        const int s = old->group_status[k];
        if (s >= 3 && s <= 5) {
            pref[k] = 0.0;
            ++proven;
        } else {
            pref[k] = s == ZLM_CONFLICT_EXCLUDED ? -1.0 : g.pref[k];
        }
    }
    int mode = param_int(env, ZLM_PARAM_CONFLICTALG);
    if (mode == 0 && old->algorithm == 6) mode = 6;
    confl_groups resumed = g;
    resumed.pref = pref;
    int st = confl_refine_core(env, lp, resumed, stat, mode, proven);
    bool kept = false;
    if (st == 0) {
        if (lp->conflict != nullptr) {
            for (std::int64_t k = 0; k < g.group_count; ++k) {
                const int s = old->group_status[k];
                if ((s >= 3 && s <= 5) || s == -1) lp->conflict->group_status[k] = s;
            }
        } else {
            lp->conflict = old;
            kept = true;
        }
    }
    if (!kept) conflict_free(env, &old);
    mem_free(a, pref);
    mem_free(a, stat);
    return st;
}

int conflict_refine(zlmenv* env, zlmlp* lp, int* nrows_p, int* ncols_p) {
    driver_frame frame(env, lp);
    int st = frame.open();
    if (st != 0) return st;
    frame.set_aside();
    const int mode = param_int(env, ZLM_PARAM_CONFLICTALG);
    if (param_int(env, ZLM_PARAM_ADVIND) != 0 && feasible_status(lp->status) &&
        !(lp->status == ZLM_STAT_CONFLICT_FEASIBLE && mode == kModeMipStart)) {
        lp->status = ZLM_STAT_CONFLICT_FEASIBLE;
        return 0;
    }
    frame.warn();
    const std::int32_t m = lp_num_rows(env, lp), n = lp_num_cols(env, lp);
    const std::int64_t cap = static_cast<std::int64_t>(m) + 2 * static_cast<std::int64_t>(n);
    mem_allocator* a = env_allocator(env);
    // Preferences, begins, indices, kinds and statuses in one block.
    const std::size_t c = static_cast<std::size_t>(cap) + 2;
    void* block = mem_alloc(a, c * (8 + 8 + 4 + 4 + 1) + 64);
    double* lb = blk_alloc<double>(a, n);
    double* ub = blk_alloc<double>(a, n);
    if (block == nullptr || lb == nullptr || ub == nullptr) {
        mem_free(a, block);
        mem_free_and_null(a, &lb);
        mem_free_and_null(a, &ub);
        return ZLMERR_NO_MEMORY;
    }
    auto* pref = static_cast<double*>(block);
    auto* begin = reinterpret_cast<std::int64_t*>(pref + c);
    auto* index = reinterpret_cast<std::int32_t*>(begin + c);
    auto* status = index + c;
    auto* kind = reinterpret_cast<char*>(status + c);
    if (n > 0) st = lp_get_lb(env, lp, lb, 0, n - 1);
    if (st == 0 && n > 0) st = lp_get_ub(env, lp, ub, 0, n - 1);
    std::int64_t k = 0;
    if (st == 0) {
        const char* ctype = lp->data->ctype;
        auto add = [&](std::int32_t i, char kd, double p) {
            pref[k] = p;
            begin[k] = k;
            index[k] = i;
            kind[k] = kd;
            ++k;
        };
        for (std::int32_t i = 0; i < m; ++i) add(i, ZLM_CON_LINEAR, 1.0);
        // A binary column's bounds at 0 and 1 are its type, not a constraint.
        for (std::int32_t j = 0; j < n; ++j)
            if (lb[j] > -1e20 && !(ctype != nullptr && ctype[j] == 'B' && lb[j] < 0.5)) add(j, ZLM_CON_LOWER_BOUND, 2.0);
        for (std::int32_t j = 0; j < n; ++j)
            if (ub[j] < 1e20 && !(ctype != nullptr && ctype[j] == 'B' && ub[j] > 0.5)) add(j, ZLM_CON_UPPER_BOUND, 2.0);
        clk_charge(clk_current(env), static_cast<std::uint64_t>(k + n));
    }
    const confl_groups g{k, k, pref, begin, index, kind};
    if (st == 0 && param_int(env, ZLM_PARAM_ADVIND) != 0 && mode != kModeMipStart && lp->conflict != nullptr &&
        lp->conflict->algorithm != kModeMipStart && confl_same_groups(lp->conflict, g)) {
        st = reuse_stored(env, lp, g);
        // The counts are the conflict's the call leaves, as on a fresh
        // refinement: a continued one left the stopped run's (p0033 under a
        // cut: 17 rows given back for a conflict of 12).
        if (st == 0 && lp->status != ZLM_STAT_CONFLICT_FEASIBLE && lp->conflict != nullptr) {
            int rows = 0, cols = 0;
            st = conflict_get(env, lp, nullptr, nullptr, nullptr, &rows, nullptr, nullptr, &cols);
            if (st == 0 && nrows_p != nullptr) *nrows_p = rows;
            if (st == 0 && ncols_p != nullptr) *ncols_p = cols;
        }
    } else if (st == 0) {
        st = confl_refine_core(env, lp, g, status, mode, 0);
        if (st == 0 && lp->status != ZLM_STAT_CONFLICT_FEASIBLE) {
            std::int32_t rows = 0, cols = 0;
            auto* mark = blk_calloc<unsigned char>(a, n);
            if (mark == nullptr) {
                st = ZLMERR_NO_MEMORY;
            } else {
                for (std::int64_t e = 0; e < k; ++e) {
                    if (status[e] < 0) continue;
                    if (kind[e] == ZLM_CON_LINEAR) {
                        ++rows;
                    } else if (!mark[index[e]]) {
                        mark[index[e]] = 1;
                        ++cols;
                    }
                }
                mem_free(a, mark);
                if (nrows_p != nullptr) *nrows_p = rows;
                if (ncols_p != nullptr) *ncols_p = cols;
            }
        }
    }
    mem_free(a, block);
    mem_free(a, lb);
    mem_free(a, ub);
    return st;
}

int conflict_refine_entry(zlmenv* env, zlmlp* lp, std::int64_t group_count, std::int64_t member_count,
                          const double* pref, const std::int64_t* begin, const std::int32_t* index,
                          const char* kind) {
    driver_frame frame(env, lp);
    int st = frame.open();
    if (st != 0 || group_count < 1 || member_count < 1) return st;
    frame.set_aside();
    if (pref == nullptr || begin == nullptr || index == nullptr || kind == nullptr) return ZLMERR_NULL_POINTER;
    // The structural checks always run: a kind, begin or index out of range
    // would read and write outside the refiner's arrays.
    const bool datacheck = param_int(env, ZLM_PARAM_DATACHECK) != 0;
    if (datacheck) {
        st = api_check_finite(env, group_count, pref);
        if (st != 0) return st;
    }
    st = api_check_groups(env, lp, group_count, member_count, begin, reinterpret_cast<const signed char*>(kind),
                          index, ZLM_CON_SETVARNEQCST, datacheck ? 1 : 0);
    if (st != 0) return st;
    if (group_count > (std::int64_t{1} << 62) - 5) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_allocator(env);
    auto* status = blk_alloc<std::int32_t>(a, group_count);
    if (status == nullptr) return ZLMERR_NO_MEMORY;
    const confl_groups g{group_count, member_count, pref, begin, index, kind};
    if (param_int(env, ZLM_PARAM_ADVIND) != 0 && lp->conflict != nullptr && confl_same_groups(lp->conflict, g)) {
        st = reuse_stored(env, lp, g);
    } else if (param_int(env, ZLM_PARAM_ADVIND) != 0 && feasible_status(lp->status) &&
               !(lp->status == ZLM_STAT_CONFLICT_FEASIBLE && param_int(env, ZLM_PARAM_CONFLICTALG) == kModeMipStart)) {
        lp->status = ZLM_STAT_CONFLICT_FEASIBLE;
    } else {
        frame.warn();
        st = confl_refine_core(env, lp, g, status, param_int(env, ZLM_PARAM_CONFLICTALG), 0);
    }
    mem_free(a, status);
    return st;
}

}  // namespace zelmo
