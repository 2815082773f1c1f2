#include "runtime/limits.hpp"

#include "env/env.hpp"

namespace zelmo {

struct limit_frame {
    limit_frame* outer;
    double deadline;
    std::uint64_t tick_limit;
};

int lim_push_frame(zlmenv* env) {
    auto* f = static_cast<limit_frame*>(mem_alloc(env->allocator, sizeof(limit_frame)));
    if (f == nullptr) return ZLMERR_NO_MEMORY;
    f->outer = env->limits;
    f->deadline = 1e75;
    f->tick_limit = kCountInfinite;
    env->limits = f;
    return 0;
}

void lim_pop_frame(zlmenv* env) {
    limit_frame* f = env->limits;
    if (f == nullptr) return;
    env->limits = f->outer;
    mem_free(env->allocator, f);
}

void lim_copy_deadlines(zlmenv* child, const zlmenv* parent) {
    if (child->limits == nullptr || parent->limits == nullptr) return;
    child->limits->deadline = parent->limits->deadline;
    child->limits->tick_limit = parent->limits->tick_limit;
}

}  // namespace zelmo
