// Environments of sub-solves. A heuristic's sub-MIP, a separator's LP or an
// auxiliary root thread solves in a child environment so that its parameter
// changes and callbacks never reach the caller's.
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/heur/heur.hpp"
#include "mip/search/search.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

int bc_subenv_create(zlmenv* env, int mode, zlmenv** child) {
    int status = 0;
    zlmenv* c = nullptr;
    switch (mode & 3) {
        case 0: c = env_clone_for_thread(env, 0, &status); break;
        case 1: c = env_clone_with_params(env, 0, 0, &status); break;
        default:
            c = env_clone_with_params(env, 1, 0, &status);
            if (c != nullptr && (mode & 3) == 2) param_reset_all(c, 1);
            break;
    }
    if (c == nullptr) {
        *child = nullptr;
        return status != 0 ? status : ZLMERR_NO_MEMORY;
    }
    if ((mode & 4) != 0) heur_submip_params(c);
    // Environments made from the child inherit the depth: solves below a
    // sub-solve know they are not at the top.
    ++c->submip_depth;
    *child = c;
    return 0;
}

void bc_subenv_free(zlmenv* env, zlmenv** child) {
    if (child == nullptr || *child == nullptr) return;
    env_free_child(env, child);
}

}  // namespace zelmo
