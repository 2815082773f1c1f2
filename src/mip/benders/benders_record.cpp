// The Benders decomposition record of a problem.
#include "env/env.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip_records.hpp"
#include "problem/problem.hpp"

namespace zelmo {

void bend_free_record(zlmenv* env, benders_record** record) {
    if (record == nullptr || *record == nullptr) return;
    mem_allocator* a = env_allocator(env);
    if ((*record)->owns) mem_free_and_null(a, &(*record)->annotation);
    mem_free_and_null(a, record);
}

int bend_is_original_problem(const zlmlp* lp) {
    return lp != nullptr && lp->benders != nullptr && lp->benders->partition == 0 ? 1 : 0;
}

}  // namespace zelmo
