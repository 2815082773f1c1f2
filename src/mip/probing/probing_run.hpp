// The records the probing driver shares with its workers: the run (the
// master context, the candidate list, budgets, limits and shared counters)
// and one worker (its context copy, tables, queues, logs and counters).
#pragma once

#include <cstdint>

#include "mip/probing/probe_engine.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct clk_timer;
struct mip_solve_state;

struct probing_run {
    zlmenv* env;
    probe_context* master;
    const prop_view* view;
    const std::int32_t* candidates;
    std::int32_t count;
    int workers;
    double budget;  // tick-counter units of propagation work
    std::int64_t literal_budget;
    const double* x;
    int level;
    int has_incumbent;
    clk_timer* timer;      // the caller's probing timer
    clk_timer* log_timer;  // NULL: no progress lines
    double time_limit;     // seconds of the probing timer, 1e75 none
    double tick_limit;     // ticks of the probing timer, 1e75 none
    double ticks_at_cycle;  // the probing timer's ticks when the workers' cycle began
    std::int32_t* fixings;
    std::int32_t* tightenings;
    std::int32_t* probes;
    std::int32_t* equalities;  // rows whose slack probe made them equalities
    int change_sense;          // the probing context's rows may become equalities
    // The informational callbacks of probing: raised when problem is set
    // (not from the root cut loop), at most once per 500 ticks unless forced.
    zlmlp* problem;
    mip_solve_state* state;
    std::uint64_t* info_ticks;
};

struct probe_worker {
    probe_context ctx;
    // A copy's reduced-cost test: the master's with its thresholds buffered
    // here, replayed into the master's table when the worker merges.
    probe_rc_test rc;
    probe_threshold_buffer thresholds;
    detclock* own_ticks;  // NULL when the worker probes on the master
    double* lb;
    double* ub;
    double* min_act;
    double* max_act;
    std::int32_t* min_inf;
    std::int32_t* max_inf;
    char* sense;
    std::int32_t* literal_work;
    clique_table* cliques;
    implication_table* implications;
    var_link_forest* links;
    std::int32_t* row_ring;
    std::int32_t* row_mark;
    std::int32_t* lit_ring;
    std::int32_t* lit_mark;
    std::int32_t* map;
    std::int32_t* change_col;
    char* change_kind;
    double* change_val;
    std::int32_t* slack_row;
    std::int32_t* slack_lit;
    double* slack_bound;
    index_queue rows;
    index_queue lits;
    probe_undo_log logs[4];
    probe_scratch scratch;
    std::int32_t number;
    std::int32_t position;
    double work;
    std::int32_t fixings;
    std::int32_t tightenings;
    std::int32_t probes;
    std::int32_t equalities;
    std::int32_t probes_at_start;
    std::int32_t fixings_at_start;
    std::int32_t tightenings_at_start;
    std::int32_t links_at_start;
    std::uint64_t cycle_start;
    int status;
};

// copy: the worker gets its own context copy and tables (several workers);
// otherwise it probes on the master. 0 or 1001 (free with probe_worker_free).
int probe_worker_setup(zlmenv* env, probe_worker* w, const probing_run* run, int copy);
// Callback 107 with probe phase 1 and the progress fraction; 0 or 114.
int probing_raise_info(const probing_run* run, double progress, int force);
void probe_worker_free(zlmenv* env, probe_worker* w);
// The master's bounds, activities and senses into the worker's copy.
void probe_worker_refresh(probe_worker* w, const probing_run* run);
// Probes positions position, position + k, ... while the work stays in the
// stretched budget.
void probing_batch(probe_worker* w, const probing_run* run);
// Every worker's batches and merges until the candidates or the budget are
// spent; the shared counters of run are updated. A status as probe_binary's
// or the termination test's.
int probing_run_workers(zlmenv* env, probing_run* run, probe_worker* workers, int k);

}  // namespace zelmo
