// Entry points that meet an LP and its network: extraction into a network
// object, the hybrid network optimizer, and the embedded network written
// to a file or device.
#include "api/frame.hpp"
#include "api/network_open.hpp"
#include "env/datacheck.hpp"
#include "lpopt/lp_drivers.hpp"
#include "network/net_extract.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

zlmlp* as_lp(const void* lp) { return reinterpret_cast<zlmlp*>(const_cast<void*>(lp)); }

int extract(ZLMCENVptr handle, ZLMNETptr net, ZLMCLPptr lp, int* colmap, int* rowmap) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = net_extract(env, api_as_net(net), as_lp(lp), colmap, rowmap);
    return api_finish(env, st);
}

int hybnetopt(ZLMCENVptr handle, ZLMLPptr lp, int method) {
    zlmenv* env = api_env(handle);
    int st = api_check_env(env, as_lp(lp));
    if (st == 0 && !lp_is_valid(as_lp(lp))) st = ZLMERR_NO_PROBLEM;
    if (st == 0)
        st = api_optimize_bracket(env, as_lp(lp), [&] {
            return lpopt_hold_presolve_verdict(env, as_lp(lp), [&] { return lpopt_drive_network(env, as_lp(lp), nullptr, method); });
        });
    return api_finish(env, st);
}

int embwrite(ZLMCENVptr handle, ZLMLPptr lp, const char* name, ZLMIODEVICE* dev, bool device) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, as_lp(lp));
    if (st == 0 && device && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = net_write_embedded(env, as_lp(lp), name, dev);
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_IMPL_3(int, NETextract, (ZLMCENVptr env, ZLMNETptr net, ZLMCLPptr lp, int* colmap, int* rowmap),
           extract(env, net, lp, colmap, rowmap))
ZLM_IMPL_3(int, hybnetopt, (ZLMCENVptr env, ZLMLPptr lp, int method), hybnetopt(env, lp, method))
ZLM_IMPL_3(int, embwrite, (ZLMCENVptr env, ZLMLPptr lp, const char* filename),
           embwrite(env, lp, filename, nullptr, false))
ZLM_IMPL_E3(int, embwritedev, (ZLMCENVptr env, ZLMLPptr lp, const char* name, ZLMIODEVICE* dev),
            embwrite(env, lp, name, dev, true))
