// The results of a MIP optimization as the entry points and other areas
// read them. Every worker flushes the problem's pending changes first and
// returns that status when it fails; without results (no solve state or no
// solution status) it answers 1217. Objective figures are in the caller's
// sense. The problem handed in is never a fixed problem: the entry points
// resolve it to the problem it was fixed from.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_solve_state;

// The incumbent's objective, the values of columns cbegin..cend and the
// slacks of rows rbegin..rend; each output only when given. The caller has
// checked the ranges and that there is an incumbent. Asking only for the
// objective reads neither the values nor the matrix.
int inc_get_solution(zlmenv* env, zlmlp* lp, double* objval, double* x, double* slack, int rbegin, int rend,
                     int cbegin, int cend);

// Counters of the search, 0 without results (the status, 1217 or the flush
// failure, in *status when given).
std::int64_t mip_get_itcnt(zlmenv* env, zlmlp* lp, int* status);
std::int64_t mip_get_node_cnt(zlmenv* env, zlmlp* lp);
std::int64_t mip_get_nodes_left(zlmenv* env, zlmlp* lp, int* status);
// The node at which the current incumbent was found; -1 and 1217 without
// an incumbent.
std::int64_t mip_incumbent_node(zlmenv* env, zlmlp* lp, int* status);

// The status and the algorithm of the last node subproblem the search
// recorded (a failed or stopped node LP); both 0 when there was none.
int mip_get_sub_status(zlmenv* env, zlmlp* lp, int* status);
int mip_get_sub_method(zlmenv* env, zlmlp* lp, int* status);

// The best bound; a MIP without results answers -1e75 (1e75 when
// maximising) with status 0, any other problem 1217. 1004 for NULL.
int mip_get_best_objval(zlmenv* env, zlmlp* lp, double* value);
// sense x (incumbent - bound) / (|incumbent| + 1e-10), 0 within 1e-10 or
// when the two differ by at most 1e-8.
int mip_get_rel_gap(zlmenv* env, zlmlp* lp, double* gap);
// The objective value the incumbent store's current record holds.
int mip_get_cutoff(zlmenv* env, zlmlp* lp, double* cutoff);
// Cuts of one public kind (0 .. 21, checked by the caller) applied.
int mip_num_cuts(zlmenv* env, zlmlp* lp, int kind, int* num);
// Ticks and wall-clock seconds of the root processing; both 0 without a
// solve state. 1004 when either output is NULL.
int mip_root_ticks(zlmenv* env, zlmlp* lp, double* ticks, double* seconds);

// The cuts of the search's shared cut list, mapped back to the problem's
// own columns when it was presolved (1120 for a cut that cannot be). Room
// for cutspace cuts and nzspace nonzeros; when either is short the result
// is 1207 and the surpluses say how much was missing (negated).
int mip_grab_active_cuts(zlmenv* env, zlmlp* lp, int* cut_cnt, std::int64_t* nz_cnt, std::int64_t* beg, int* ind,
                         double* val, char* sense, double* rhs, int cutspace, std::int64_t nzspace, int* cut_surplus,
                         std::int64_t* nz_surplus);

// The global bounds of the search tighter than the searched problem's own,
// over the problem's columns (a presolved column mapping to no single
// column gives none), lower before upper for each column. Room for bspace
// bounds; the row outputs report no rows. 1207 when bspace is short or a
// row space negative; the counts and surpluses follow the space protocol.
int mip_grab_global_info(zlmenv* env, zlmlp* lp, std::int64_t* bcnt, int* bind, double* bd, char* lu,
                         std::int64_t bspace, std::int64_t* bsurplus, std::int64_t* rcnt, std::int64_t rspace,
                         std::int64_t* rsurplus, std::int64_t* nzcnt, std::int64_t nzspace,
                         std::int64_t* nzsurplus);

// Takes up to maxnodes open nodes (all of them when fewer, plus the node the
// search holds apart) out of the search, as bounds and rows over the
// problem's columns: per node its objective bound and where its bounds
// (bbeg) and rows (rbeg) begin. On 1207 every node goes back and the tree
// is as it was. All begins and counts are 64-bit.
int mip_grab_nodes(zlmenv* env, zlmlp* lp, std::int64_t* nodecnt, double* objval, std::int64_t* bcnt,
                   std::int64_t* bbeg, int* bind, double* bd, char* lu, std::int64_t bspace, std::int64_t* bsurplus,
                   std::int64_t* rcnt, std::int64_t* rbeg, double* rhs, char* sense, std::int64_t rspace,
                   std::int64_t* rsurplus, std::int64_t* nzcnt, std::int64_t* rmatbeg, int* rmatind, double* rmatval,
                   std::int64_t nzspace, std::int64_t* nzsurplus, std::int64_t maxnodes, int lend = 0);

// With lend set, mip_grab_nodes keeps the nodes it took (after those of
// earlier lending grabs, numbered from 0 in the order taken) instead of
// freeing them, so that a coordinator that deals some of them back to the
// same search returns them as they were rather than starting a new search
// on each. mip_return_lent_nodes puts the count nodes named by ids (in
// that order) back into the search's tree and frees the others; 3412 when
// the tree refuses one, ZLMERR_BAD_ARGUMENT for an id out of range or
// named twice (nothing is put back then, and every lent node is freed).
// Lent nodes live only until the search goes on or the problem changes:
// the caller returns them before either.
int mip_return_lent_nodes(zlmenv* env, zlmlp* lp, std::int64_t count, const std::int64_t* ids);
// The number of nodes lent and not yet returned or freed.
std::int64_t mip_lent_node_count(const zlmlp* lp);
// Frees the lent nodes of a solve state (at its end, or when none goes back).
void mip_drop_lent_nodes(zlmenv* env, mip_solve_state* state);

// Outcomes of mip_load_node.
inline constexpr int kLoadNodeRefused = 0;  // no kept search, or a bound it cannot carry
inline constexpr int kLoadNodeLoaded = 1;   // the search goes on with the node at its next call
inline constexpr int kLoadNodePruned = 2;   // the node's bounds contradict the kept search

// Loads an open node of another search of the same problem into the search
// the problem keeps (paused, or ended with its tree empty): the node's
// bounds over the problem's columns (nbd entries, 'L', 'U' or 'B') are
// crushed onto the searched problem's columns and the node becomes the one
// the search takes up first at its next call, with its objective bound
// (caller's sense), instead of a new search with its root, cuts and
// heuristics. A bound on a column presolve removed is checked against the
// value it was fixed at, or dropped when the column's own bounds imply it;
// one on a column presolve merged into others refuses the load unless
// implied. The caller's search must cover the node's region (no bound of
// the problem tighter than the node's). With drop_open the search's own
// open nodes (a search stopped after its root, say) are freed once the node
// is loaded, so that it goes on with that node alone; without it a search
// holding a node apart refuses. 1003 for malformed arguments.
int mip_load_node(zlmenv* env, zlmlp* lp, int nbd, const int* ind, const char* lu, const double* bd, double objval,
                  int drop_open, int* outcome);

// Offers a solution found elsewhere (n values over the problem's columns)
// to the search the problem keeps (paused, or stopped at a limit), so that
// the search goes on with it as its incumbent when it is better: its
// cutoff, and the heuristics that start from an incumbent, then work from
// that point and not from its value alone. The point is checked on the
// model the search runs on (after the crush onto a presolved copy); one
// that fails the check, or is no better, is not taken (*accepted 0).
// Without a kept search nothing happens (*accepted 0). 1003 for n other
// than the column count or a value that is not finite; 1004.
int mip_offer_solution(zlmenv* env, zlmlp* lp, int n, const double* x, int* accepted);

// The length of the longest name among special ordered sets first..last;
// 0 for an invalid problem, no sets or no set names.
int sos_name_max_len(const zlmlp* lp, int first, int last);

}  // namespace zelmo
