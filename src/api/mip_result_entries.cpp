// Entry points of the MIP results: iteration and node counts, best bound,
// relative gap, cutoff, cut counts, the root's ticks and the cuts of the
// shared cut list. Each checks the environment, answers for a fixed
// problem through the problem it was fixed from, requires a MIP, calls its
// worker and reports a nonzero status once. Counts are 64-bit in the small
// and large widths; the 32-bit width narrows them, saturating with 1810.
#include <cstdint>

#include "api/frame.hpp"
#include "api/query_open.hpp"
#include "mip/mip_results.hpp"
#include "mip/search/progress.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {
namespace {

// The opening every result query shares.
int open_mip(zlmenv* env, ZLMCLPptr lp, zlmlp** base) {
    int st = api_open_query(env, lp, base);
    if (st == 0) st = lp_check_mip(*base);
    return st;
}

// A count query: the worker's status goes to the error channel, the count
// is 0 on any failure.
std::int64_t count_of(ZLMCENVptr handle, ZLMCLPptr lp, std::int64_t (*worker)(zlmenv*, zlmlp*, int*)) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip(env, lp, &base);
    const std::int64_t n = st == 0 ? worker(env, base, &st) : 0;
    return st != 0 ? (api_finish(env, st), 0) : n;
}

// The processed-node count has no status of its own: the query judges
// whether there are results after the flush.
std::int64_t node_count(zlmenv* env, zlmlp* base, int* status) {
    *status = chg_flush(env, base);
    if (*status == 0 && !bc_results_available(base)) *status = ZLMERR_NO_SOLN;
    return *status == 0 ? mip_get_node_cnt(env, base) : 0;
}

// The incumbent's node: -1 on any failure.
std::int64_t nodeint(ZLMCENVptr handle, ZLMCLPptr lp) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip(env, lp, &base);
    const std::int64_t n = st == 0 ? mip_incumbent_node(env, base, &st) : -1;
    return st != 0 ? (api_finish(env, st), -1) : n;
}

// The last node subproblem's status or algorithm: 0 on any failure.
int sub_figure(ZLMCENVptr handle, ZLMCLPptr lp, int (*worker)(zlmenv*, zlmlp*, int*)) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip(env, lp, &base);
    const int v = st == 0 ? worker(env, base, &st) : 0;
    return st != 0 ? (api_finish(env, st), 0) : v;
}

std::int64_t itcnt(ZLMCENVptr env, ZLMCLPptr lp) { return count_of(env, lp, mip_get_itcnt); }
std::int64_t nodecnt(ZLMCENVptr env, ZLMCLPptr lp) { return count_of(env, lp, node_count); }
std::int64_t nodeleftcnt(ZLMCENVptr env, ZLMCLPptr lp) { return count_of(env, lp, mip_get_nodes_left); }

int narrow(ZLMCENVptr handle, std::int64_t n) { return err_narrow_count(api_env(handle), n); }

int figure(ZLMCENVptr handle, ZLMCLPptr lp, double* out, int (*worker)(zlmenv*, zlmlp*, double*)) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip(env, lp, &base);
    if (st == 0) st = worker(env, base, out);
    return api_finish(env, st);
}

int num_cuts(ZLMCENVptr handle, ZLMCLPptr lp, int kind, int* num) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip(env, lp, &base);
    if (st == 0 && (kind < 0 || kind >= ZLM_CUT_NUM_TYPES)) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && num == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = mip_num_cuts(env, base, kind, num);
    return api_finish(env, st);
}

// Asked while tuning, between runs: the failures go back unprinted, and a
// fixed problem has no root of its own.
int root_ticks(ZLMCENVptr handle, ZLMCLPptr lp, double* ticks, double* seconds) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, lp);
    zlmlp* p = api_as_lp(lp);
    if (st == 0 && !lp_is_valid(p)) st = ZLMERR_NO_PROBLEM;
    if (st == 0 && !lp_is_single_problem(p)) st = ZLMERR_NOT_ONE_PROBLEM;
    if (st == 0) st = mip_root_ticks(env, p, ticks, seconds);
    return st;
}

// Nz is the width's nonzero type: the begins and the nonzero figures are
// 64-bit inside and narrowed for the int widths (begins fit, being below
// the caller's int space; the surplus saturates with 1810).
template <class Nz>
int grab_cuts(ZLMCENVptr handle, ZLMCLPptr lp, int* cut_cnt, Nz* nz_cnt, Nz* beg, int* ind, double* val, char* sense,
              double* rhs, int cutspace, Nz nzspace, int* cut_surplus, Nz* nz_surplus) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = open_mip(env, lp, &base);
    if (st == 0 && (cutspace < 0 || nzspace < 0)) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && (cut_cnt == nullptr || nz_cnt == nullptr || cut_surplus == nullptr || nz_surplus == nullptr ||
                    (cutspace > 0 && (beg == nullptr || sense == nullptr || rhs == nullptr)) ||
                    (nzspace > 0 && (ind == nullptr || val == nullptr))))
        st = ZLMERR_NULL_POINTER;
    if (st != 0) return api_finish(env, st);
    env_array<std::int64_t> wide(env, sizeof(Nz) == sizeof(std::int64_t) ? 0 : cutspace);
    if (wide.p == nullptr) return api_finish(env, ZLMERR_NO_MEMORY);
    std::int64_t* begins = sizeof(Nz) == sizeof(std::int64_t) ? reinterpret_cast<std::int64_t*>(beg) : wide.p;
    std::int64_t nz = 0, surplus = 0;
    int cuts = 0, cut_room = 0;
    st = mip_grab_active_cuts(env, base, &cuts, &nz, begins, ind, val, sense, rhs, cutspace, nzspace, &cut_room,
                              &surplus);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return api_finish(env, st);
    *cut_cnt = cuts;
    *cut_surplus = cut_room;
    if constexpr (sizeof(Nz) == sizeof(std::int64_t)) {
        *nz_cnt = nz;
        *nz_surplus = surplus;
    } else {
        for (int i = 0; i < cuts; ++i) beg[i] = static_cast<Nz>(wide.p[i]);
        *nz_cnt = static_cast<Nz>(nz);
        if (mem_narrow_value(surplus, nz_surplus) != 0) {
            *nz_surplus = surplus < 0 ? INT32_MIN : INT32_MAX;
            st = ZLMERR_OVERFLOW;
        }
    }
    // A size query (no room at all) is answered without a message.
    if (st == ZLMERR_NEGATIVE_SURPLUS && cutspace == 0 && nzspace == 0) return st;
    return api_finish(env, st);
}

// Stores a 64-bit figure in the caller's type; an int that cannot hold it
// saturates and the call ends with 1810.
template <class T>
void narrow_into(T* out, std::int64_t v, int* st) {
    if (out == nullptr) return;
    if constexpr (sizeof(T) == sizeof(std::int64_t)) {
        *out = v;
    } else if (mem_narrow_value(v, out) != 0) {
        *out = v < 0 ? INT32_MIN : INT32_MAX;
        *st = ZLMERR_OVERFLOW;
    }
}

// Nz as for the cuts. A count or surplus that does not fit the caller's int
// saturates with 1810; the row outputs are accepted and report no rows.
template <class Nz>
int grab_global(ZLMCENVptr handle, ZLMCLPptr lp, Nz* bcnt, int* bind, double* bd, char* lu, Nz bspace,
                Nz* bsurplus, Nz* rcnt, double* rhs, char* sense, Nz rspace, Nz* rsurplus, Nz* nzcnt, Nz* rmatbeg,
                int* rmatind, double* rmatval, Nz nzspace, Nz* nzsurplus) {
    (void)rhs, (void)sense, (void)rmatbeg, (void)rmatind, (void)rmatval;
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0 && bspace > 0 && (bind == nullptr || bd == nullptr || lu == nullptr)) st = ZLMERR_NULL_POINTER;
    if (st != 0) return api_finish(env, st);
    std::int64_t v[6] = {};
    st = mip_grab_global_info(env, base, &v[0], bind, bd, lu, bspace, &v[1], &v[2], rspace, &v[3], &v[4], nzspace,
                              &v[5]);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return api_finish(env, st);
    Nz* outs[6] = {bcnt, bsurplus, rcnt, rsurplus, nzcnt, nzsurplus};
    for (int k = 0; k < 6; ++k) narrow_into(outs[k], v[k], &st);
    // A size query (no room at all) is answered without a message.
    if (st == ZLMERR_NEGATIVE_SURPLUS && bspace == 0 && rspace == 0 && nzspace == 0) return st;
    return api_finish(env, st);
}

// A caller's begin array in 64-bit form: the array itself in the large
// width, a scratch copy of n entries in the int widths.
template <class Nz>
struct wide_begins {
    env_array<std::int64_t> copy;
    std::int64_t* p;
    wide_begins(zlmenv* env, Nz* caller, std::int64_t n)
        : copy(env, sizeof(Nz) == sizeof(std::int64_t) || caller == nullptr ? 0 : std::max<std::int64_t>(n, 0)),
          p(sizeof(Nz) == sizeof(std::int64_t) ? reinterpret_cast<std::int64_t*>(caller)
                                                : (caller == nullptr ? nullptr : copy.p)) {}
    bool failed(Nz* caller) const { return caller != nullptr && p == nullptr; }
    // The first n entries back into the caller's array.
    void back(Nz* caller, std::int64_t n, int* st) const {
        if constexpr (sizeof(Nz) != sizeof(std::int64_t))
            for (std::int64_t k = 0; caller != nullptr && k < n; ++k) narrow_into(caller + k, p[k], st);
    }
};

// Cnt is the node count's type (int in the 32-bit width), Nz the width's
// nonzero type. The sizes come back after 1207 as well, so that a size
// query tells every width what the second call needs.
template <class Cnt, class Nz>
int grab_nodes(ZLMCENVptr handle, ZLMLPptr lp, Cnt* nodecnt, double* objval, Nz* bcnt, Nz* bbeg, int* bind,
               double* bd, char* lu, Nz bspace, Nz* bsurplus, Nz* rcnt, Nz* rbeg, double* rhs, char* sense, Nz rspace,
               Nz* rsurplus, Nz* nzcnt, Nz* rmatbeg, int* rmatind, double* rmatval, Nz nzspace, Nz* nzsurplus,
               Cnt maxnodes) {
    zlmenv* env = api_env(handle);
    zlmlp* base = nullptr;
    int st = api_open_query(env, lp, &base);
    if (st == 0 && ((maxnodes > 0 && (objval == nullptr || bbeg == nullptr || rbeg == nullptr)) ||
                    (bspace > 0 && (bind == nullptr || bd == nullptr || lu == nullptr)) ||
                    (rspace > 0 && (rhs == nullptr || sense == nullptr || rmatbeg == nullptr)) ||
                    (nzspace > 0 && (rmatind == nullptr || rmatval == nullptr))))
        st = ZLMERR_NULL_POINTER;
    if (st != 0) return api_finish(env, st);
    const wide_begins<Nz> bb(env, bbeg, maxnodes), rb(env, rbeg, maxnodes), mb(env, rmatbeg, rspace);
    if (bb.failed(bbeg) || rb.failed(rbeg) || mb.failed(rmatbeg)) return api_finish(env, ZLMERR_NO_MEMORY);
    std::int64_t v[7] = {};
    st = mip_grab_nodes(env, base, &v[0], objval, &v[1], bb.p, bind, bd, lu, bspace, &v[2], &v[3], rb.p, rhs, sense,
                        rspace, &v[4], &v[5], mb.p, rmatind, rmatval, nzspace, &v[6], maxnodes);
    if (st != 0 && st != ZLMERR_NEGATIVE_SURPLUS) return api_finish(env, st);
    narrow_into(nodecnt, v[0], &st);
    narrow_into(bcnt, v[1], &st);
    narrow_into(bsurplus, v[2], &st);
    narrow_into(rcnt, v[3], &st);
    narrow_into(rsurplus, v[4], &st);
    narrow_into(nzcnt, v[5], &st);
    narrow_into(nzsurplus, v[6], &st);
    bb.back(bbeg, v[0], &st);
    rb.back(rbeg, v[0], &st);
    mb.back(rmatbeg, v[3], &st);
    // A size query (no room for bounds, rows or nonzeros) is answered without a message.
    if (st == ZLMERR_NEGATIVE_SURPLUS && bspace == 0 && rspace == 0 && nzspace == 0) return st;
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

extern "C" int zlm_impl_ZLMgetmipitcnt(ZLMCENVptr env, ZLMCLPptr lp) { return narrow(env, itcnt(env, lp)); }
extern "C" ZLMSIZE zlm_impl_ZLMSgetmipitcnt(ZLMCENVptr env, ZLMCLPptr lp) { return itcnt(env, lp); }
extern "C" ZLMSIZE zlm_impl_ZLMLgetmipitcnt(ZLMCENVptr env, ZLMCLPptr lp) { return itcnt(env, lp); }
extern "C" int zlm_impl_ZLMgetnodecnt(ZLMCENVptr env, ZLMCLPptr lp) { return narrow(env, nodecnt(env, lp)); }
extern "C" ZLMSIZE zlm_impl_ZLMSgetnodecnt(ZLMCENVptr env, ZLMCLPptr lp) { return nodecnt(env, lp); }
extern "C" ZLMSIZE zlm_impl_ZLMLgetnodecnt(ZLMCENVptr env, ZLMCLPptr lp) { return nodecnt(env, lp); }
extern "C" int zlm_impl_ZLMgetnodeleftcnt(ZLMCENVptr env, ZLMCLPptr lp) { return narrow(env, nodeleftcnt(env, lp)); }
extern "C" ZLMSIZE zlm_impl_ZLMSgetnodeleftcnt(ZLMCENVptr env, ZLMCLPptr lp) { return nodeleftcnt(env, lp); }
extern "C" ZLMSIZE zlm_impl_ZLMLgetnodeleftcnt(ZLMCENVptr env, ZLMCLPptr lp) { return nodeleftcnt(env, lp); }

extern "C" int zlm_impl_ZLMgetnodeint(ZLMCENVptr env, ZLMCLPptr lp) { return narrow(env, nodeint(env, lp)); }
extern "C" ZLMSIZE zlm_impl_ZLMSgetnodeint(ZLMCENVptr env, ZLMCLPptr lp) { return nodeint(env, lp); }
extern "C" ZLMSIZE zlm_impl_ZLMLgetnodeint(ZLMCENVptr env, ZLMCLPptr lp) { return nodeint(env, lp); }

ZLM_IMPL_3(int, getsubstat, (ZLMCENVptr env, ZLMCLPptr lp), sub_figure(env, lp, mip_get_sub_status))
ZLM_IMPL_3(int, getsubmethod, (ZLMCENVptr env, ZLMCLPptr lp), sub_figure(env, lp, mip_get_sub_method))
ZLM_IMPL_3(int, getbestobjval, (ZLMCENVptr env, ZLMCLPptr lp, double* objval_p),
           figure(env, lp, objval_p, mip_get_best_objval))
ZLM_IMPL_3(int, getmiprelgap, (ZLMCENVptr env, ZLMCLPptr lp, double* gap_p), figure(env, lp, gap_p, mip_get_rel_gap))
ZLM_IMPL_3(int, getcutoff, (ZLMCENVptr env, ZLMCLPptr lp, double* cutoff_p), figure(env, lp, cutoff_p, mip_get_cutoff))
ZLM_IMPL_3(int, getnumcuts, (ZLMCENVptr env, ZLMCLPptr lp, int cuttype, int* num_p), num_cuts(env, lp, cuttype, num_p))
ZLM_IMPL_E3(int, getrootticks, (ZLMCENVptr env, ZLMCLPptr lp, double* rootticks_p, double* roottime_p),
            root_ticks(env, lp, rootticks_p, roottime_p))

extern "C" int zlm_impl_ZLMEgrabactivecuts(ZLMCENVptr env, ZLMCLPptr lp, int* cutcnt_p, int* nzcnt_p, int* cutbeg,
                                           int* cutind, double* cutval, char* sense, double* rhs, int rhsspace,
                                           int space, int* rhssurplus_p, int* surplus_p) {
    return grab_cuts(env, lp, cutcnt_p, nzcnt_p, cutbeg, cutind, cutval, sense, rhs, rhsspace, space, rhssurplus_p,
                     surplus_p);
}
extern "C" int zlm_impl_ZLMSEgrabactivecuts(ZLMCENVptr env, ZLMCLPptr lp, int* cutcnt_p, int* nzcnt_p, int* cutbeg,
                                            int* cutind, double* cutval, char* sense, double* rhs, int rhsspace,
                                            int space, int* rhssurplus_p, int* surplus_p) {
    return grab_cuts(env, lp, cutcnt_p, nzcnt_p, cutbeg, cutind, cutval, sense, rhs, rhsspace, space, rhssurplus_p,
                     surplus_p);
}
extern "C" int zlm_impl_ZLMLEgrabactivecuts(ZLMCENVptr env, ZLMCLPptr lp, int* cutcnt_p, ZLMCNT* nzcnt_p,
                                            ZLMCNT* cutbeg, int* cutind, double* cutval, char* sense, double* rhs,
                                            int rhsspace, ZLMCNT space, int* rhssurplus_p, ZLMCNT* surplus_p) {
    return grab_cuts(env, lp, cutcnt_p, nzcnt_p, cutbeg, cutind, cutval, sense, rhs, rhsspace, space, rhssurplus_p,
                     surplus_p);
}

#define ZLM_GRAB_GLOBAL(prefix, Nz)                                                                            \
    extern "C" int zlm_impl_##prefix##grabglobalinfo(                                                          \
        ZLMCENVptr env, ZLMCLPptr lp, Nz* bcnt_p, int* bind, double* bd, char* lu, Nz bspace, Nz* bsurplus_p,  \
        Nz* rcnt_p, double* rhs, char* sense, Nz rspace, Nz* rsurplus_p, Nz* nzcnt_p, Nz* rmatbeg, int* rmatind, \
        double* rmatval, Nz nzspace, Nz* nzsurplus_p) {                                                        \
        return grab_global(env, lp, bcnt_p, bind, bd, lu, bspace, bsurplus_p, rcnt_p, rhs, sense, rspace,      \
                           rsurplus_p, nzcnt_p, rmatbeg, rmatind, rmatval, nzspace, nzsurplus_p);              \
    }
ZLM_GRAB_GLOBAL(ZLME, int)
ZLM_GRAB_GLOBAL(ZLMSE, int)
ZLM_GRAB_GLOBAL(ZLMLE, ZLMCNT)

#define ZLM_GRAB_NODES(prefix, Cnt, Nz)                                                                            \
    extern "C" int zlm_impl_##prefix##grabnodes(                                                                   \
        ZLMCENVptr env, ZLMLPptr lp, Cnt* nodecnt_p, double* nodeobj, Nz* bdcnt_p, Nz* bdbeg, int* bdind,           \
        double* bdval, char* lu, Nz bdspace, Nz* bdsurplus_p, Nz* rowcnt_p, Nz* rowbeg, double* rhs, char* sense,    \
        Nz rowspace, Nz* rowsurplus_p, Nz* nzcnt_p, Nz* rmatbeg, int* rmatind, double* rmatval, Nz nzspace,          \
        Nz* nzsurplus_p, Cnt maxnodes) {                                                                           \
        return grab_nodes(env, lp, nodecnt_p, nodeobj, bdcnt_p, bdbeg, bdind, bdval, lu, bdspace, bdsurplus_p,     \
                          rowcnt_p, rowbeg, rhs, sense, rowspace, rowsurplus_p, nzcnt_p, rmatbeg, rmatind, rmatval, \
                          nzspace, nzsurplus_p, maxnodes);                                                         \
    }
ZLM_GRAB_NODES(ZLME, int, int)
ZLM_GRAB_NODES(ZLMSE, ZLMCNT, int)
ZLM_GRAB_NODES(ZLMLE, ZLMCNT, ZLMCNT)
