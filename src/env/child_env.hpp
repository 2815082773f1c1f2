// Child environments: each worker thread of a parallel algorithm, each
// nested solve, and each environment a caller makes with ZLMparenv gets its
// own parameters, message buffer, limit frames and tick holder, while it
// shares its parent's allocator and current tick counter.
#pragma once

namespace zelmo {

struct zlmenv;

// The environment at the top of the parent chain; *mode (when given)
// receives the largest call mode met on the way, the environment's own
// included. NULL (and mode 0) for NULL.
zlmenv* env_root(zlmenv* env, int* mode);
const zlmenv* env_root(const zlmenv* env, int* mode);

// The informational-callback state is the calling thread's: while one
// thread of a search runs the caller's informational callback, another
// thread of the same root environment must not be refused as if it were
// inside it. env_info_callback_enter marks the calling thread as inside an
// informational callback of root and returns the mark it replaced, which
// env_info_callback_leave puts back; env_root reports call mode 1 for the
// marked root on the marked thread only.
const zlmenv* env_info_callback_enter(const zlmenv* root);
void env_info_callback_leave(const zlmenv* previous);

// Worker of ZLMparenv: a child with its own channels and a copy of all the
// parent's parameters. 1019 for a parent that is itself a child, 1020 when
// the parent's thread limit is reached.
zlmenv* env_parenv(zlmenv* parent, int* status);
// A worker environment with default parameters and call mode 2; a failure
// is reported on the parent before NULL is returned.
zlmenv* env_clone_for_thread(zlmenv* parent, int own_channels, int* status);
// A worker environment with a copy of all the parent's parameters; with
// keep_callbacks it keeps the parent's callbacks (call mode 0), otherwise
// its callback functions are cleared (call mode 2).
zlmenv* env_clone_with_params(zlmenv* parent, int keep_callbacks, int own_channels, int* status);
// Unlinks and destroys a child; NULL is ignored. The pointer is NULL after.
void env_free_child(zlmenv* parent, zlmenv** child);

void env_copy_params(zlmenv* dst, const zlmenv* src);
void env_copy_thread_params(zlmenv* dst, const zlmenv* src);

// Clears the callbacks a tuning run must not call; 1 when any of the tested
// ones was set.
int env_clear_callbacks(zlmenv* env);
// Clears every callback function and sets call mode 2; with warn set and a
// tested callback present it first prints the tuning warning.
int lim_clear_callbacks_for_tuning(zlmenv* env, int warn);
// Clears the informational and the auxiliary-task MIP callbacks and sets
// call mode 2 (the MIP clones).
void env_set_mode_two(zlmenv* env);

}  // namespace zelmo
