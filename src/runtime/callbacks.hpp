// The caller's callbacks of an environment, the terminate flags, and the
// answers to callback information requests outside the MIP search.
#pragma once

#include <cstdint>

#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Callbacks as the library calls them (env is the caller's handle).
using cb_lp_fn = ZLMX_CALLBACK*;
using cb_prof_fn = ZLMX_CALLBACK_PROF*;
using cb_terminate_fn = ZLMX_CALLBACK_TERMINATE*;
using cb_pause_fn = ZLMX_CALLBACK_PAUSE*;
// Any other kind of callback is kept untyped and cast by its user.
using cb_any_fn = void (*)();

// MIP control callbacks that, like the LP, network and MIP callbacks, make a
// MIP single-threaded by default.
enum cb_mip_control : int {
    kCbBranch = 0,
    kCbBranchNoSolution,
    kCbLazyConstraint,
    kCbUserCut,
    kCbHeuristic,
    kCbIncumbent,
    kCbSolve,
    kCbDeleteNode,
    kCbNode,
    kCbMipControlCount
};

struct cb_slot {
    cb_any_fn fn;
    void* handle;
};

struct cb_registry {
    // Slots that travel with an environment's parameters.
    cb_lp_fn lp_fn;
    void* lp_handle;
    cb_lp_fn net_fn;
    void* net_handle;
    cb_lp_fn tuning_fn;
    void* tuning_handle;
    cb_prof_fn prof_fn;
    void* prof_handle;
    cb_slot analysis;
    cb_slot mip;
    cb_slot info;
    cb_slot mip_internal;
    cb_slot mip_control[kCbMipControlCount];
    // The caller's node and delete-node functions set through the 32-bit
    // entries; the 64-bit slots then hold an adapter whose handle points
    // here.
    cb_slot node32;
    cb_slot deletenode32;
    volatile int* terminate_flag;
    volatile int* async_terminate_flag;
    // Slots of the environment itself.
    cb_terminate_fn terminate_fn;
    void* terminate_handle;
    cb_pause_fn pause_fn;
    void* pause_handle;
};

// The registry lives from the first setting to the environment's end; a
// missing registry reads as all slots empty.
cb_registry* cb_registry_get(zlmenv* env);
void cb_registry_free(zlmenv* env);
// Copies (keep nonzero) or clears the parameter-held slots of a child or
// clone from its parent; the environment's own slots stay empty.
int cb_registry_copy_params(zlmenv* child, const zlmenv* parent, int keep);

void lim_set_lp_callback(zlmenv* env, cb_lp_fn fn, void* handle);
void lim_get_lp_callback(const zlmenv* env, cb_lp_fn* fn, void** handle);
// Raises the optimizer callback, when one is set, for `lp` at `where` under
// the environment's callback lock; true when the caller asks to stop.
bool lim_call_lp_callback(zlmenv* env, zlmlp* lp, int where);
// The running optimizer's answers to the information queries of its LP
// callback: `run` is the optimizer's own record, read only while the
// callback it was raised with runs (the optimizer is paused in it), and
// only for the problem and context it was raised with; any other query
// finds no record to answer from. The codes the context does not answer
// never reach it; it answers a code it has no value for with 1006.
using cb_lp_answer_fn = int (*)(const void* run, zlmenv* env, int which, void* result);
// lim_call_lp_callback with the optimizer's answers in reach of the call.
bool lim_call_lp_callback_with(zlmenv* env, zlmlp* lp, int where, cb_lp_answer_fn answer, const void* run);
// Stores an iteration count or other counter for `which`: the 64-bit codes
// take it as it is, the others narrowed (1810 and the clamped value when it
// does not fit). long_code names the 64-bit form of the count.
int cb_put_count(int which, int long_code, std::int64_t v, void* result);
void lim_set_prof_callback(zlmenv* env, cb_prof_fn fn, void* handle);
// Raises the profiling callback, when one is set, with an event code under
// the environment's callback lock.
void lim_call_prof_callback(zlmenv* env, int code);
void lim_set_tuning_callback(zlmenv* env, cb_lp_fn fn, void* handle);
void lim_get_tuning_callback(const zlmenv* env, cb_lp_fn* fn, void** handle);
void lim_set_analysis_callback(zlmenv* env, cb_any_fn fn, void* handle);
void lim_set_mip_callback(zlmenv* env, cb_any_fn fn, void* handle);
void lim_get_mip_callback(const zlmenv* env, cb_any_fn* fn, void** handle);
void lim_set_info_callback(zlmenv* env, cb_any_fn fn, void* handle);
void lim_get_info_callback(const zlmenv* env, cb_any_fn* fn, void** handle);
void lim_set_mip_internal_callback(zlmenv* env, cb_any_fn fn, void* handle);
void lim_set_net_callback(zlmenv* env, cb_lp_fn fn, void* handle);
void lim_get_net_callback(const zlmenv* env, cb_lp_fn* fn, void** handle);
void lim_set_mip_control_callback(zlmenv* env, int which, cb_any_fn fn, void* handle);
void lim_get_mip_control_callback(const zlmenv* env, int which, cb_any_fn* fn, void** handle);
int lim_set_terminate(zlmenv* env, volatile int* flag);
int lim_set_async_terminate(zlmenv* env, volatile int* flag);
void lim_set_terminate_func(zlmenv* env, cb_terminate_fn fn, void* handle);
void lim_set_pause_callback(zlmenv* env, cb_pause_fn fn, void* handle);

// 1 when a callback is installed that makes a MIP single-threaded by default
// (LP, network, MIP or a MIP control callback; not the informational one).
int cb_mip_single_thread_callbacks(const zlmenv* env);

// Callback information. The subsystem that owns a context's working records
// answers its codes through a provider; the codes every problem context
// shares (time, tick and user-problem codes), the tuning context and all
// argument checks are answered here.
using cb_info_provider = int (*)(zlmenv* env, void* cbdata, int wherefrom, int which,
                                 void* result);
inline constexpr int kCbProviderMip = 0;  // provider slot of the MIP contexts
void cb_register_info_provider(int wherefrom_or_mip, cb_info_provider fn);
int lim_get_callback_info(zlmenv* env, void* cbdata, int wherefrom, int which, void* result);
// The time and tick items (19, 27, 28, 29) from the environment's innermost
// limit frame, for providers that answer them in their own contexts.
void cb_time_answer(const zlmenv* env, int which, double* out);
// 1 when the informational MIP callback, the info callback or the
// informational hook is set: the search then reports its progress.
int lp_mip_ops_active(const zlmenv* env);

}  // namespace zelmo
