// Problem handles through a serializer: 16 bytes, the problem's address
// followed by eight zero bytes. A handle means something only inside the
// process that stored it, and bytes read back may come from anywhere, so a
// loaded address is compared with the problems attached to the
// environment's tree before it is ever used as a problem.
#include <cstring>

#include "env/argcheck.hpp"
#include "env/attached.hpp"
#include "env/env.hpp"
#include "io/serializer.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"

namespace zelmo {

namespace {

constexpr std::int64_t kHandleBytes = 16;

}  // namespace

int lp_store_handle(zlmenv* env, zlmserializer* ser, const zlmlp* lp) {
    unsigned char bytes[kHandleBytes] = {};
    std::memcpy(bytes, &lp, sizeof lp);
    return ser_of(ser)->addbytes(ser, kHandleBytes, reinterpret_cast<const std::int8_t*>(bytes));
}

int lp_load_handle(zlmenv* env, zlmdeserializer* deser, zlmlp** out) {
    *out = nullptr;
    unsigned char bytes[kHandleBytes] = {};
    if (int status = deser_of(deser)->getbytes(deser, kHandleBytes, reinterpret_cast<std::int8_t*>(bytes));
        status != 0)
        return status;
    zlmlp* lp = nullptr;
    std::memcpy(&lp, bytes, sizeof lp);
    if (lp == nullptr) return 0;
    if (!env_tree_holds(env_root(env), kAttachProblem, lp)) return ZLMERR_NO_PROBLEM;
    if (int status = api_check_env(env, lp); status != 0) return status;
    *out = lp;
    return 0;
}

}  // namespace zelmo
