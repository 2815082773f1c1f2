// Network entry points that read: counts, data, incidence lists, the
// solution and basis; and the network handles.
#include "api/network_open.hpp"
#include "env/data_scan.hpp"
#include "io/serializer.hpp"
#include "lpopt/lp_drivers.hpp"

namespace zelmo {
namespace {

// Members that return a value report a failure and answer fail_value.
template <class R>
R value_of(ZLMCENVptr handle, ZLMCNETptr net, R fail_value, R (*read)(const zlmnet*)) {
    zlmenv* env = api_env(handle);
    if (int st = api_open_net(env, net); st != 0) {
        api_finish(env, st);
        return fail_value;
    }
    return read(api_as_net(net));
}

template <class R>
R count_of(ZLMCENVptr handle, ZLMCNETptr net, bool phase1) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    std::int64_t n = 0;
    if (st == 0) n = phase1 ? net_get_phase1cnt(api_as_net(net), &st) : net_get_itcnt(api_as_net(net), &st);
    if (st != 0) {
        api_finish(env, st);
        n = 0;
    }
    if constexpr (sizeof(R) == sizeof(int))
        return err_narrow_count(env, n);
    else
        return n;
}

// Data of arcs ('l', 'u', 'o') or nodes ('s') over a checked range.
int get_values(ZLMCENVptr handle, ZLMCNETptr net, char which, double* out, int begin, int end,
               const char* fn) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    const zlmnet* n = api_as_net(net);
    if (st == 0 && !api_check_range(env, fn, begin, end, 0, which == 's' ? n->nnodes : n->narcs))
        st = ZLMERR_INDEX_RANGE;
    if (st == 0) net_get_values(env, n, which, out, begin, end);
    return api_finish(env, st);
}

int get_arcnodes(ZLMCENVptr handle, ZLMCNETptr net, int* tail, int* head, int begin, int end,
                 const char* fn) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    const zlmnet* n = api_as_net(net);
    if (st == 0 && !api_check_range(env, fn, begin, end, 0, n->narcs)) st = ZLMERR_INDEX_RANGE;
    if (st == 0) net_get_arcnodes(env, n, tail, head, begin, end);
    return api_finish(env, st);
}

int get_nodearcs(ZLMCENVptr handle, ZLMCNETptr net, int* count, int* begins, int* arcs, int space,
                 int* surplus, int begin, int end, const char* fn) {
    if (surplus != nullptr) *surplus = 0;
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    const zlmnet* n = api_as_net(net);
    if (st == 0 && space < 0) st = ZLMERR_BAD_ARGUMENT;
    if (st == 0 && !api_check_range(env, fn, begin, end, 0, n->nnodes)) st = ZLMERR_INDEX_RANGE;
    if (st == 0) st = net_get_nodearcs(env, n, count, begins, arcs, space, surplus, begin, end);
    if (st == ZLMERR_NEGATIVE_SURPLUS && space == 0) return st;
    return api_finish(env, st);
}

// Flows ('x') and reduced costs ('d') of arcs, potentials ('p') and slacks
// ('s') of nodes: the range is tested without a message.
int get_solution_values(ZLMCENVptr handle, ZLMCNETptr net, char which, double* out, int begin,
                        int end) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    const zlmnet* n = api_as_net(net);
    if (st == 0 && out == nullptr) st = ZLMERR_NULL_POINTER;
    const bool arcs = which == 'x' || which == 'd';
    if (st == 0 && (begin < 0 || end >= (arcs ? n->narcs : n->nnodes))) st = ZLMERR_INDEX_RANGE;
    if (st == 0) st = net_get_solution_values(env, n, which, out, begin, end);
    return api_finish(env, st);
}

int get_objval(ZLMCENVptr handle, ZLMCNETptr net, double* objval) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && objval == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = net_get_objval(env, api_as_net(net), objval);
    return api_finish(env, st);
}

int solution(ZLMCENVptr handle, ZLMCNETptr net, int* stat, double* objval, double* x, double* pi,
             double* slack, double* dj) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0) st = net_solution(env, api_as_net(net), stat, objval, x, pi, slack, dj);
    return api_finish(env, st);
}

int solninfo(ZLMCENVptr handle, ZLMCNETptr net, int* pfeas, int* dfeas) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0) st = net_solninfo(api_as_net(net), pfeas, dfeas);
    return api_finish(env, st);
}

int get_base(ZLMCENVptr handle, ZLMCNETptr net, int* astat, int* nstat) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0) st = net_get_base(env, api_as_net(net), astat, nstat);
    return api_finish(env, st);
}

// ---------------------------------------------------------------- handles

int store_handle(ZLMCENVptr handle, ZLMSERIALIZERptr ser, ZLMCNETptr net) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && ser == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = net_store_handle(env, ser, api_as_net(net));
    return api_finish(env, st);
}

int load_handle(ZLMCENVptr handle, ZLMDESERIALIZERptr deser, ZLMNETptr* net_p) {
    zlmenv* env = api_env(handle);
    if (net_p != nullptr) *net_p = nullptr;
    int st = api_check_env(env, nullptr);
    if (st == 0 && (deser == nullptr || net_p == nullptr)) st = ZLMERR_NULL_POINTER;
    zlmnet* net = nullptr;
    if (st == 0) st = net_load_handle(env, deser, &net);
    if (st == 0) *net_p = reinterpret_cast<ZLMNETptr>(net);
    return api_finish(env, st);
}

int primopt(ZLMCENVptr handle, ZLMNETptr net) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0) st = api_scan_net_data(env, api_as_net(net));
    if (st == 0) st = lpopt_drive_netprimopt(env, api_as_net(net), nullptr);
    return api_finish(env, st);
}

int read_numarcs(const zlmnet* n) { return n->narcs; }
int read_numnodes(const zlmnet* n) { return n->nnodes; }
int read_objsen(const zlmnet* n) { return n->objsen; }

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_NET_IMPL_3(int, getnumarcs, (ZLMCENVptr env, ZLMCNETptr net), value_of<int>(env, net, 0, read_numarcs))
ZLM_NET_IMPL_3(int, getnumnodes, (ZLMCENVptr env, ZLMCNETptr net), value_of<int>(env, net, 0, read_numnodes))
ZLM_NET_IMPL_3(int, getobjsen, (ZLMCENVptr env, ZLMCNETptr net), value_of<int>(env, net, 0, read_objsen))
ZLM_NET_IMPL_3(int, getstat, (ZLMCENVptr env, ZLMCNETptr net), value_of<int>(env, net, -1, net_get_stat))

extern "C" int zlm_impl_ZLMNETgetitcnt(ZLMCENVptr env, ZLMCNETptr net) { return count_of<int>(env, net, false); }
extern "C" ZLMSIZE zlm_impl_ZLMSNETgetitcnt(ZLMCENVptr env, ZLMCNETptr net) {
    return count_of<ZLMSIZE>(env, net, false);
}
extern "C" ZLMSIZE zlm_impl_ZLMLNETgetitcnt(ZLMCENVptr env, ZLMCNETptr net) {
    return count_of<ZLMSIZE>(env, net, false);
}
extern "C" int zlm_impl_ZLMNETgetphase1cnt(ZLMCENVptr env, ZLMCNETptr net) { return count_of<int>(env, net, true); }
extern "C" ZLMSIZE zlm_impl_ZLMSNETgetphase1cnt(ZLMCENVptr env, ZLMCNETptr net) {
    return count_of<ZLMSIZE>(env, net, true);
}
extern "C" ZLMSIZE zlm_impl_ZLMLNETgetphase1cnt(ZLMCENVptr env, ZLMCNETptr net) {
    return count_of<ZLMSIZE>(env, net, true);
}

ZLM_NET_IMPL_3(int, getlb, (ZLMCENVptr env, ZLMCNETptr net, double* low, int begin, int end),
               get_values(env, net, 'l', low, begin, end, fn))
ZLM_NET_IMPL_3(int, getub, (ZLMCENVptr env, ZLMCNETptr net, double* up, int begin, int end),
               get_values(env, net, 'u', up, begin, end, fn))
ZLM_NET_IMPL_3(int, getobj, (ZLMCENVptr env, ZLMCNETptr net, double* obj, int begin, int end),
               get_values(env, net, 'o', obj, begin, end, fn))
ZLM_NET_IMPL_3(int, getsupply, (ZLMCENVptr env, ZLMCNETptr net, double* supply, int begin, int end),
               get_values(env, net, 's', supply, begin, end, fn))
ZLM_NET_IMPL_3(int, getarcnodes, (ZLMCENVptr env, ZLMCNETptr net, int* fromnode, int* tonode, int begin, int end),
               get_arcnodes(env, net, fromnode, tonode, begin, end, fn))
ZLM_NET_IMPL_3(int, getnodearcs,
               (ZLMCENVptr env, ZLMCNETptr net, int* arccnt_p, int* arcbeg, int* arc, int arcspace,
                int* surplus_p, int begin, int end),
               get_nodearcs(env, net, arccnt_p, arcbeg, arc, arcspace, surplus_p, begin, end, fn))
ZLM_NET_IMPL_3(int, getx, (ZLMCENVptr env, ZLMCNETptr net, double* x, int begin, int end),
               get_solution_values(env, net, 'x', x, begin, end))
ZLM_NET_IMPL_3(int, getdj, (ZLMCENVptr env, ZLMCNETptr net, double* dj, int begin, int end),
               get_solution_values(env, net, 'd', dj, begin, end))
ZLM_NET_IMPL_3(int, getpi, (ZLMCENVptr env, ZLMCNETptr net, double* pi, int begin, int end),
               get_solution_values(env, net, 'p', pi, begin, end))
ZLM_NET_IMPL_3(int, getslack, (ZLMCENVptr env, ZLMCNETptr net, double* slack, int begin, int end),
               get_solution_values(env, net, 's', slack, begin, end))
ZLM_NET_IMPL_3(int, getobjval, (ZLMCENVptr env, ZLMCNETptr net, double* objval_p), get_objval(env, net, objval_p))
ZLM_NET_IMPL_3(int, solution,
               (ZLMCENVptr env, ZLMCNETptr net, int* netstat_p, double* objval_p, double* x, double* pi,
                double* slack, double* dj),
               solution(env, net, netstat_p, objval_p, x, pi, slack, dj))
ZLM_NET_IMPL_3(int, solninfo, (ZLMCENVptr env, ZLMCNETptr net, int* pfeasind_p, int* dfeasind_p),
               solninfo(env, net, pfeasind_p, dfeasind_p))
ZLM_NET_IMPL_3(int, getbase, (ZLMCENVptr env, ZLMCNETptr net, int* astat, int* nstat), get_base(env, net, astat, nstat))

ZLM_NET_IMPL_3(int, primopt, (ZLMCENVptr env, ZLMNETptr net), primopt(env, net))

ZLM_IMPL_3(int, storeNEThandle, (ZLMCENVptr env, ZLMSERIALIZERptr ser, ZLMCNETptr net), store_handle(env, ser, net))
ZLM_IMPL_3(int, loadNEThandle, (ZLMCENVptr env, ZLMDESERIALIZERptr deser, ZLMNETptr* net_p),
           load_handle(env, deser, net_p))
