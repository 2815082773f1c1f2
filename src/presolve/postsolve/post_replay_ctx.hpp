// The working set of one replay, shared by the files that replay the
// records: the vectors being filled, the modes, and the accumulators of the
// records made by the quadratic-constraint presolve.
#pragma once

#include <cstdint>

#include "presolve/postsolve/postsolve_replay.hpp"

namespace zelmo {

struct presolve_state;
struct postsolve_record;

struct replay_ctx {
    zlmenv* env;
    zlmlp* lp;
    presolve_state* ps;
    std::int32_t* rstat;
    std::int32_t* cstat;
    double* x;
    double* slack;
    double* pi;
    double* P;  // the reduced costs, or their primary part in split mode
    double* S;  // the secondary part in split mode, else NULL
    bool basis;
    bool duals;
    bool nobasis;
    bool split;
    bool duals_feasible;
    double g;
    double tol;
    std::int32_t ncols;  // columns of the presolve column space
    std::int32_t nrows;
    // Original bounds for the gates of the bound-moving records; columns at
    // and beyond nbounds have none and always pass.
    const double* orig_lb;
    const double* orig_ub;
    std::int32_t nbounds;
    const double* cone_values;
    const double* cone_objective;
    qc_vector* qc_vectors;
    // Cone slots: the accumulator of kinds 37/38 and the scaled cone values
    // of kind 41, each with a mark per slot (made on first use).
    std::int32_t ncones;
    double* cone_acc;
    std::uint8_t* cone_acc_mark;
    double* cone_scaled;
    std::uint8_t* cone_scaled_mark;
    // The column accumulator of kinds 29, 40 and 42.
    std::int32_t* acc_list;
    std::uint8_t* acc_marks;
    double* acc_vals;
    std::int32_t acc_count;
    bool pending_merge;
    std::uint64_t work;
};

// Replays one record of kinds 26 and 28 to 42; 0 or 1001.
int post_replay_split_kind(replay_ctx& c, const postsolve_record* r, const postsolve_record* newer);
// Frees the accumulators a split replay made.
void post_replay_free_split(replay_ctx& c);

}  // namespace zelmo
