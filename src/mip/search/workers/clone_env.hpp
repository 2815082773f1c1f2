// Worker clone environments of a parallel MIP search: each worker runs its
// simplex solves in an environment of its own, with its own parameters,
// tick counter, random seed and, when asked, its own log.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node_link;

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

// The column-type link of a problem copy: the copy's column count, marker
// -1, no solve state, and the column types of source_link (shared, not
// copied). Nothing is made without a source link. 0 or 1001.
int clone_lp_coltype_link(zlmenv* env, zlmlp* copy, const mip_node_link* source_link);

// The relaxation solution of source put into clone (same dimensions): the
// basis header, the statuses, the basic values, prices and reduced costs,
// and the solution's flags. Nothing when source holds no simplex solution.
int clone_node_solution_copy(zlmenv* env, zlmlp* source, zlmlp* clone);

// What one worker needs of problem (a MIP with its node problem in copy2
// and its MIP extension): with log set, its clone log; a clone of the node
// problem with its companions and column-type link, based on itself; and a
// MIP extension with controls resolved as problem's own and a copy of the
// node description. Everything is made in the clone environment. On
// failure nothing is left behind.
int clone_log_open(zlmenv* master, zlmlp* problem, zlmenv* clone, zlmlp** node_lp, mip_ext** ext, int thread,
                   int log);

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
