// Worker clone environments of a parallel MIP search: each worker runs its
// simplex solves in an environment of its own, with its own parameters,
// tick counter, random seed and, when asked, its own log.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;

// Closes any existing clones, then makes n: one thread each, seed of the
// master plus k, a tick counter starting at the master's count. 1001 for a
// negative n or no memory; a failure closes the clones made so far.
int clone_env_create(zlmenv* env, int n);
// Closes every clone's log, frees the clones and carries the largest clone
// tick count to the master. Called by the environment's destructor too.
void clone_env_free(zlmenv* env);
// The clone log of worker thread: "<workdir>/clone<thread>.log" opened for
// appending when the master's clone-log setting asks for one (1, or 0 with
// a master log file). The header is written unless the search restarted.
// A log that cannot be opened is ignored; errors of the working directory
// are returned.
int clone_log_attach(zlmenv* master, zlmenv* clone, const char* problem_name, int thread, int restarts);

// Frees a worker's MIP extension made for its node problem: the controls,
// the node description, the mutex when the record owns it, the record.
// NULL-safe; *ext becomes NULL.
void clone_mip_ext_free(zlmenv* env, mip_ext** ext, zlmlp* node_lp);

// A copy of source solved again by the dual simplex from source's basis,
// in *copy (made when NULL, refreshed otherwise); the copy holds source's
// data, scaling, quadratic parts and basis. 1009 for an invalid source; on
// any failure the copy is freed.
int clone_lp_for_solve(zlmenv* env, zlmlp* source, zlmlp** copy);

}  // namespace zelmo
