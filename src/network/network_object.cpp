// Network problem objects as the environment releases them.
#include "env/attached.hpp"
#include "env/env.hpp"
#include "network/network.hpp"

namespace zelmo {

// Networks cannot be built yet; the record is a single block until the
// network code lands, whose full definition then takes this one's place.
[[gnu::weak]] void net_free(zlmenv* env, zlmnet** net) {
    if (net == nullptr || *net == nullptr) return;
    zlmnet* old = *net;
    mem_free_and_null(env_allocator(env), net);
    env_detach(env, kAttachNetwork, old);
}

}  // namespace zelmo
