// The environment's arena of reusable blocks.
#pragma once

namespace zelmo {

struct zlmenv;

int mem_arena_create(zlmenv* env);
void mem_arena_destroy(zlmenv* env);

}  // namespace zelmo
