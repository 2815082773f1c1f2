// Network optimizer: the face of the network area to the rest of the
// library.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmnet;

// Frees a network problem and detaches it from the environment; sets the
// pointer to NULL. NULL is ignored.
void net_free(zlmenv* env, zlmnet** net);

}  // namespace zelmo
