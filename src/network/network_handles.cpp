// Network handles through a serializer: 16 bytes, the object's address in
// native byte order followed by eight zero bytes. A handle means something
// only inside the process that stored it, and bytes read back may come
// from anywhere, so a loaded address is compared with the networks attached
// to the caller's root before anything behind it is read.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "io/serializer.hpp"
#include "network/network.hpp"

namespace zelmo {

namespace {

constexpr std::int64_t kHandleBytes = 16;

}  // namespace

int net_store_handle(zlmenv* env, zlmserializer* ser, const zlmnet* net) {
    (void)env;
    unsigned char bytes[kHandleBytes] = {};
    std::memcpy(bytes, &net, sizeof net);
    return ser_of(ser)->addbytes(ser, kHandleBytes, reinterpret_cast<const std::int8_t*>(bytes));
}

int net_load_handle(zlmenv* env, zlmdeserializer* deser, zlmnet** out) {
    *out = nullptr;
    unsigned char bytes[kHandleBytes] = {};
    if (int status = deser_of(deser)->getbytes(deser, kHandleBytes, reinterpret_cast<std::int8_t*>(bytes));
        status != 0)
        return status;
    zlmnet* net = nullptr;
    std::memcpy(&net, bytes, sizeof net);
    if (net == nullptr) return 0;
    // A live network of the caller's root also records that root.
    if (!net_is_live(env, net) || net->env != env_root(env)) return ZLMERR_BAD_ARGUMENT;
    *out = net;
    return 0;
}

}  // namespace zelmo
