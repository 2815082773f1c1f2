// Small shared services of the MIP search: the record user callbacks get as
// their data pointer, the predicates that tell the problem queries whether
// a MIP solve has results, the relative gap, the node-log banner, the cut
// counters, node numbering, the polishing trigger, the combination of
// statuses from several threads, and the fault record of a node relaxation.
#pragma once

#include <cstdint>

#include "mip/mip_solve_state.hpp"

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct search_controls;
struct sos_data;
struct detclock;

struct callback_context {
    zlmlp* user_problem;
    zlmlp* problem;
    mip_solve_state* state;
    zlmenv* env;
    zlmlp* node_lp;
    mip_ext* ext;
    const char* column_types;
    const sos_data* sos;
    std::int32_t caller_word;
    std::int32_t thread;
    std::int32_t probe_phase;
    double probe_progress;
    double fraccut_progress;
    double disjcut_progress;
    double flowmir_progress;
    std::int64_t further[2];  // read only by the callback query functions
    void* scratch;  // the incumbent values fetched during one call; released after it
    std::int64_t cached_index;  // the origin of the candidate a lazy-constraint callback checks (111, 117, 119)
    // ---- What the callback queries read beyond the search's records: the
    // integer infeasibility of the current node for callbacks other than
    // the node callback.
    double node_siinf;
    std::int32_t node_niinf;
};

int bc_cbcontext_init(callback_context* ctx, zlmlp* user_problem, zlmlp* problem, mip_solve_state* state,
                      zlmenv* env, zlmlp* node_lp, mip_ext* ext, const char* column_types, const sos_data* sos,
                      int caller_word, int thread);
void bc_cbcontext_release(zlmenv* env, callback_context* ctx);

// Whether a MIP solve left results (a fixed problem answers for the
// problem it was fixed from).
// The problem whose search holds the figures: the reduced problem of a
// presolved copy when there is one, else the problem itself.
zlmlp* bc_searched_problem(zlmlp* lp);
int bc_results_available(const zlmlp* lp);
int bc_has_incumbent(const zlmlp* lp);
int bc_has_primal_incumbent(const zlmlp* lp);
int bc_incumbent_has_x(const zlmlp* lp);
int bc_dual_feasible_flag(const zlmlp* lp);
int bc_status_relaxed(const zlmlp* lp);
int bc_status_is_feasopt(const zlmlp* lp);
int bc_has_mipstarts(const zlmlp* lp);
int bc_has_order(const zlmlp* lp);
int bc_lp_infeasible(const zlmlp* lp);

double bc_rel_gap(int sense, double incumbent, double bound);
std::int64_t tree_nodes_left(const mip_solve_state* state, std::int64_t n);
std::int64_t bc_next_seqnum(search_controls* controls);
void bc_controls_set_node(search_controls* controls, mip_node* node);
void nodelog_header(zlmenv* env);

// The search's reports to its node log (no ticks charged). A root line
// carries the root's class as its kind and the per-kind counts of the cuts
// a round added (NULL: none); a node line is begun when the node's outcome is
// known and ended, with the figures after publication, once it is settled.
struct nodelog_event;
double bc_log_best_bound(const mip_solve_state* s);
int bc_log_root_line(zlmenv* env, mip_solve_state* s, zlmlp* node_lp, const search_controls* c, double objective,
                     int cls, const std::int32_t* cut_counts);
int bc_log_incumbent(zlmenv* env, mip_solve_state* s, const search_controls* c, zlmlp* node_lp, double objective,
                     int by_heuristic);
void bc_log_node_begin(zlmenv* env, nodelog_event* event, zlmlp* node_lp, const mip_node* node, char direction,
                       double objective, int cls, int iinf, int new_incumbent);
int bc_log_node_end(zlmenv* env, mip_solve_state* s, zlmlp* node_lp, const search_controls* c, nodelog_event* event,
                    const std::int32_t* cut_counts);

// Cut counters by kind: a snapshot of the shared pool set's counts, the
// gain since (all 0 without a set), and the applied cuts counted again
// from the rows the relaxation holds.
void cut_counts_snapshot(mip_solve_state* state);
void cut_counts_delta(const mip_solve_state* state, std::int32_t* out);
void bc_count_applied_cuts(const zlmlp* lp, mip_solve_state* state, detclock* counter);

struct polish_request {
    int requested;
    double gap;
};
polish_request bc_polish_requested(zlmenv* env);
int bc_status_combine(int a, int b);
int bc_status_map_nomem(int status);

void node_lp_fault_clear(node_lp_fault* f);
void node_lp_fault_set(node_lp_fault* f, int code, int detail);
void node_lp_fault_copy(node_lp_fault* to, const node_lp_fault* from);
int node_lp_fault_present(const node_lp_fault* f);
int node_lp_fault_is_error(const node_lp_fault* f);
int node_lp_fault_status(const node_lp_fault* f);
int node_lp_fault_code(const node_lp_fault* f);
// The status text of the code into buffer (at least 510 bytes).
char* node_lp_fault_text(zlmenv* env, const node_lp_fault* f, char* buffer);

}  // namespace zelmo
