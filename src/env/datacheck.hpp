// Data-check warnings installed on root environments.
#pragma once

namespace zelmo {

struct zlmenv;

int env_datacheck_install(zlmenv* env);
void env_datacheck_free(zlmenv* env);

}  // namespace zelmo
