// What a MIP control or informational callback may ask of the search and
// do to it while it runs: the information and value queries, the actions
// on cuts, branches and node handles, and the pieces they share (the space
// of a call, the wherefrom sets, the node list the node queries index).
// Every function answers from the callback context the callback received;
// the API edge prints the codes they return.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_node;
struct callback_context;
struct search_controls;
struct mip_solve_state;

// ---------------------------------------------------------------- shared pieces

// The wherefrom sets the functions accept.
enum cb_where_set : int {
    kCbWhereAll,            // 101..119
    kCbWhereNot112,         // 101..111, 113..119
    kCbWhereNot103Or112,    // 101, 102, 104..111, 113..119
    kCbWhereCut,            // 106, 114, 115, 116
    kCbWhereBranch,         // 102, 113
    kCbWhereNode,           // 103
};
bool cb_where_allowed(int set, int wherefrom);

// The space of a call's indices and values: the searched problem, or the
// problem the caller optimized (mapped through presolve when that is
// another problem). status maps an unreduced column to its presolved one
// (negative: removed), r2o the other way.
struct cb_space {
    zlmlp* lp;             // the problem indices refer to
    bool mapped;           // the unreduced problem, distinct from the searched one
    const std::int32_t* status;
    const std::int32_t* r2o;
    std::int32_t ncols;
};
// 1006 when the unreduced space is asked for and cannot be reached.
int cb_choose_space(zlmenv* env, const callback_context* ctx, cb_space* space, bool force_unreduced = false);
// Makes the maps of the unreduced space before the workers of a parallel
// search start, when a callback may ask for them: the workers share the
// user's presolve state, whose maps are otherwise made on first use by
// whichever worker asks first, so that two could make them at once and
// the ticks went to the thread that came first.
int cb_prepare_spaces(zlmenv* env, zlmlp* user, const zlmlp* problem);

// The node list of the node queries: the worker's local nodes, then the
// shared queue in slot order, then the nodes on file. cb_node_at finds
// entry i: 3504 on file, 1200 without a queue or beyond the list, 1003 for
// an empty local slot; *slot is the queue slot (-1 for a local node).
std::int64_t cb_node_list_total(const callback_context* ctx);
int cb_node_at(const callback_context* ctx, std::int64_t i, mip_node** node, std::int64_t* slot);

// ---------------------------------------------------------------- information

// The MIP items of the callback information: registered as the provider
// of the MIP contexts (the cut-count overload keeps answering from a set).
int lim_get_callback_info_mip(zlmenv* env, void* cbdata, int wherefrom, int which, void* result);
int cbq_node_info(zlmenv* env, void* cbdata, int wherefrom, std::int64_t index, int which, void* result);
int cbq_seq_info(zlmenv* env, void* cbdata, int wherefrom, std::int64_t seqnum, int which, void* result);
int cbq_sos_info(zlmenv* env, void* cbdata, int wherefrom, int sosindex, int member, int which, void* result);
int cbq_indicator_info(zlmenv* env, void* cbdata, int wherefrom, int iindex, int which, void* result);
int cbq_node_lp(zlmenv* env, void* cbdata, int wherefrom, zlmlp** lp);
int cbq_lp(zlmenv* env, void* cbdata, int wherefrom, zlmlp** lp);
int cbq_node_objval(zlmenv* env, void* cbdata, int wherefrom, double* objval);
int cbq_node_stat(zlmenv* env, void* cbdata, int wherefrom, int* stat);

// ---------------------------------------------------------------- values

// out[0 .. end - begin] for columns begin..end of the call's space; 1200
// after the range message naming the entry point.
int cbq_node_x(zlmenv* env, void* cbdata, int wherefrom, double* x, int begin, int end);
int cbq_ctype(zlmenv* env, void* cbdata, int wherefrom, char* xctype, int begin, int end);
int cbq_order(zlmenv* env, void* cbdata, int wherefrom, int* priority, int* direction, int begin, int end);
int cbq_pseudocosts(zlmenv* env, void* cbdata, int wherefrom, double* uppc, double* downpc, int begin, int end);
int cbq_incumbent(zlmenv* env, void* cbdata, int wherefrom, double* x, int begin, int end);
int cbq_node_intfeas(zlmenv* env, void* cbdata, int wherefrom, int* feas, int begin, int end);
// upper: the upper bounds, else the lower ones.
int cbq_global_bounds(zlmenv* env, void* cbdata, int wherefrom, double* bound, int begin, int end, bool upper);
int cbq_node_bounds(zlmenv* env, void* cbdata, int wherefrom, double* bound, int begin, int end, bool upper);

// ---------------------------------------------------------------- actions

int cba_cut_add(zlmenv* env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense, const int* cutind,
                const double* cutval, int purgeable);
int cba_cut_add_local(zlmenv* env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense, const int* cutind,
                      const double* cutval);
// The one worker of the three bound-and-row branch entries; the begins are
// 64-bit (the edge widens them). *seqnum is -1 when no child was made.
int cba_branch_general(zlmenv* env, void* cbdata, int wherefrom, int varcnt, const int* varind, const char* varlu,
                       const double* varbd, int rcnt, std::int64_t nzcnt, const double* rhs, const char* sense,
                       const std::int64_t* rmatbeg, const int* rmatind, const double* rmatval, double nodeest,
                       void* userhandle, std::int64_t* seqnum);
int cba_branch_as_proposed(zlmenv* env, void* cbdata, int wherefrom, int num, void* userhandle, std::int64_t* seqnum);
// Rows of proposed child `which`: the row count alone (status through
// *status, -1 on failure), then the rows with 64-bit begins.
int cb_branch_constraint_count(zlmenv* env, void* cbdata, int wherefrom, int which, int* status);
int cba_get_branch_constraints(zlmenv* env, void* cbdata, int wherefrom, int which, int* cuts, std::int64_t* nzcnt,
                               double* rhs, char* sense, std::int64_t* rmatbeg, int* rmatind, double* rmatval,
                               std::int64_t rmatspace, std::int64_t* surplus);
int cba_set_user_handle(zlmenv* env, void* cbdata, int wherefrom, void* userhandle, void** old);
int cba_set_node_user_handle(zlmenv* env, void* cbdata, int wherefrom, std::int64_t nodeindex, void* userhandle,
                             void** old);

// ---------------------------------------------------------------- node bounds

// Bounds of columns begin..end of the node relaxation (into lb and ub from
// index 0, either may be NULL), rounded inward for non-continuous columns
// with the integrality tolerance (binaries clamped to [0, 1]), then
// tightened by the box node presolve saved for node key when a slot of the
// controls' workspace holds it (*flag 1), else by the solve state's global
// bounds (*flag 0). heads (NULL, or two int64 arrays) receives the
// implication list heads of the same source. Negative codes.
int mpre_round_int_bounds(zlmenv* env, mip_solve_state* state, zlmlp* node_lp, search_controls* controls,
                          const char* ctype, std::int64_t key, double* lb, double* ub, void* heads, int begin,
                          int end, int* flag);

}  // namespace zelmo
