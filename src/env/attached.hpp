// Objects attached to an environment: problems, networks, child environments.
#pragma once

namespace zelmo {

struct zlmenv;

// Frees every object still attached (problems, networks, children).
void env_free_attached(zlmenv* env);

}  // namespace zelmo
