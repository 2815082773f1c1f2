// Registry of general-constraint kinds held by each environment.
#pragma once

namespace zelmo {

struct zlmenv;

// One kind's record in an environment's registry; the operations of each
// kind are added when the kinds themselves are built.
struct gc_kind_ops {
    int code;
};

// Registers the built-in kinds 6 to 9 and 12 to 26, in this order.
int gc_kinds_register(zlmenv* env);
void gc_kinds_free(zlmenv* env);

}  // namespace zelmo
