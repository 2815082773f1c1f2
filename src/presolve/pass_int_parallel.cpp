/*
 * Returns 0 at once and leaves the parallel groups untouched.
 */
#include "presolve/parallel_groups.hpp"
namespace zelmo {
int pre_aggregate_int_groups(parallel_ctx*, parallel_groups*, std::int32_t) { return 0; }
}
