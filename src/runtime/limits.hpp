// Limit frames: the stack of time and tick limits of an environment.
#pragma once

namespace zelmo {

struct zlmenv;

int lim_push_frame(zlmenv* env);
void lim_pop_frame(zlmenv* env);
void lim_copy_deadlines(zlmenv* child, const zlmenv* parent);

}  // namespace zelmo
