// Network file entry points: problems and bases read from files or memory
// and written to files or devices, and the copy of a network into an LP.
#include "api/frame.hpp"
#include "api/network_open.hpp"
#include "io/io.hpp"
#include "network/net_file.hpp"
#include "problem/problem.hpp"

namespace zelmo {

// Defined with the network's LP map.
int lp_copy_net_to_lp(zlmenv* env, zlmlp* lp, zlmnet* net);

namespace {

int read_prob(ZLMCENVptr handle, ZLMNETptr net, const char* name, const void* buffer, ZLMLONG length,
              bool memory) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0)
        st = memory ? net_readcopyprob_mem(env, api_as_net(net), name, buffer, length)
                    : net_readcopyprob(env, api_as_net(net), name);
    return api_finish(env, st);
}

int write_prob(ZLMCENVptr handle, ZLMCNETptr net, const char* name, ZLMIODEVICE* dev, const char* type,
               bool device) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0)
        st = device ? net_write_dev(env, api_as_net(net), name, dev, type) : net_write(env, api_as_net(net), name, type);
    return api_finish(env, st);
}

int read_base(ZLMCENVptr handle, ZLMNETptr net, const char* name, const void* buffer, ZLMLONG length,
              bool memory) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && name == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0)
        st = memory ? net_readcopybase_mem(env, api_as_net(net), buffer, length)
                    : net_readcopybase(env, api_as_net(net), name);
    return api_finish(env, st);
}

int write_base(ZLMCENVptr handle, ZLMCNETptr net, const char* name, ZLMIODEVICE* dev, bool device) {
    zlmenv* env = api_env(handle);
    int st = api_open_net(env, net);
    if (st == 0 && device && dev == nullptr) st = ZLMERR_NULL_POINTER;
    if (st == 0) st = net_write_basis_dev(env, api_as_net(net), name, dev);
    return api_finish(env, st);
}

int copy_net_to_lp(ZLMCENVptr handle, ZLMLPptr lp, ZLMCNETptr net) {
    zlmenv* env = api_env(handle);
    int st = api_check_env_lp(env, reinterpret_cast<zlmlp*>(lp));
    if (st == 0 && !net_is_live(env, net)) st = ZLMERR_NO_PROBLEM;
    if (st == 0) st = lp_copy_net_to_lp(env, reinterpret_cast<zlmlp*>(lp), api_as_net(net));
    return api_finish(env, st);
}

}  // namespace
}  // namespace zelmo

using namespace zelmo;

ZLM_NET_IMPL_3(int, readcopyprob, (ZLMCENVptr env, ZLMNETptr net, const char* filename),
               read_prob(env, net, filename, nullptr, 0, false))
ZLM_NET_IMPL_3(int, writeprob, (ZLMCENVptr env, ZLMCNETptr net, const char* filename, const char* format),
               write_prob(env, net, filename, nullptr, format, false))
ZLM_NET_IMPL_3(int, readcopybase, (ZLMCENVptr env, ZLMNETptr net, const char* filename),
               read_base(env, net, filename, nullptr, 0, false))
ZLM_NET_IMPL_3(int, basewrite, (ZLMCENVptr env, ZLMCNETptr net, const char* filename),
               write_base(env, net, filename, nullptr, false))
ZLM_IMPL_E3(int, NETwriteprobdev,
            (ZLMCENVptr env, ZLMCNETptr net, const char* name, ZLMIODEVICE* dev, const char* filetype),
            write_prob(env, net, name, dev, filetype, true))
ZLM_IMPL_E3(int, NETbasewritedev, (ZLMCENVptr env, ZLMCNETptr net, const char* name, ZLMIODEVICE* dev),
            write_base(env, net, name, dev, true))
ZLM_IMPL_3(int, copynettolp, (ZLMCENVptr env, ZLMLPptr lp, ZLMCNETptr net), copy_net_to_lp(env, lp, net))

extern "C" ZLMAPI int ZLMENETreadcopyprob(ZLMCENVptr env, ZLMNETptr net, const char* name, const void* buffer,
                                          ZLMLONG length) {
    return read_prob(env, net, name, buffer, length, true);
}

extern "C" ZLMAPI int ZLMENETreadcopybase(ZLMCENVptr env, ZLMNETptr net, const char* name, const void* buffer,
                                          ZLMLONG length) {
    return read_base(env, net, name, buffer, length, true);
}
