// The offers through which the search hands new solutions to the incumbent
// store, and the completion of integer-feasible points with lazy
// constraints that comes before an offer.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct mip_ext;
struct mip_node;
struct mip_solve_state;
struct incumbent_store;
struct solution_pool;
struct search_controls;
struct callback_context;
struct sol_record;
struct cut_pool;
struct inc_provenance;

// Outcome codes of a node offer (left unchanged in every other case).
inline constexpr std::int32_t kOfferMoreWork = 3;        // keep working at this node instead
inline constexpr std::int32_t kOfferQuadInfeasible = 4;  // the quadratic re-check failed
inline constexpr std::int32_t kOfferRejected = 5;        // refused: check, cutoff, callback or skip
// The offer's detail for a refusal that settles the node: a point the
// incumbent callback refused (its rule, which the model does not show) or
// one worth no more than the user's cutoff. Any other refusal (the point
// misses the user's model or the cones) says nothing of the node's other
// points.
inline constexpr std::int32_t kOfferDetailCallbackRejected = -10;
inline constexpr std::int32_t kOfferDetailAboveCutoff = -11;

// The check of a candidate on the user's model when hidden 2087 or
// ZLM_PARAM_NUMERICALEMPHASIS asks for it: on original after uncrushing
// when lp is its presolved copy (a failure is announced on the results
// channel), else with numerical emphasis on lp itself. *feasible 1 when
// no check ran.
int inc_check_on_original(zlmenv* env, zlmlp* original, zlmlp* lp, const double* x, int* feasible);
// A heuristic's candidate on the user's model, whatever the settings: on
// original after uncrushing when lp is its presolved copy (a failure is
// announced as above); *feasible 1 when lp is no presolved copy.
int inc_check_heuristic_on_original(zlmenv* env, zlmlp* original, zlmlp* lp, const double* x, int* feasible);

// A point x of lp valued on the user's quadratic objective when lp is the
// presolved copy of a user's problem (original, else lp's user origin)
// with one: *objective (the minimisation sense) becomes the larger of the
// two values. Presolve's product columns meet their products only where
// the binary is exactly 0 or 1, so a point inside the integrality
// tolerance may claim more through them than it is worth. 0 or 1001.
int inc_value_on_user_objective(zlmenv* env, zlmlp* original, zlmlp* lp, const double* x, double* objective);

// Whether a node's point x of lp, its searched value `searched` (the
// minimisation sense), is worth so much more on the user's objective that
// the points between the two (below the user's cutoff and the incumbent)
// may beat the gap: a node closed on x would drop them. False where lp is
// no presolved copy with a quadratic objective. 0 or 1001.
int inc_point_short_of_its_value(zlmenv* env, incumbent_store* store, callback_context* ctx, zlmlp* lp,
                                 const double* x, double searched, bool* short_of);

// A complete solution of the search problem lp (objective in the
// minimisation sense, raised to its user value as above): stored when
// strictly better, offered to pool unless stale whether better or not. A
// copy of sol is stored. 0 also when not accepted.
int inc_submit(incumbent_store* s, zlmenv* env, zlmlp* original, zlmlp* lp, solution_pool* pool, int k,
               double objective, int restart, std::int64_t node_count, std::int64_t node_number,
               std::int64_t iterations, int submit_flag, const double* x, int stale, int ccount, const int* cstat,
               int rcount, const int* rstat, const sol_record* sol, int no_cutoff_test, int check, int* accepted);

// The columns of a point crushed into the presolved problem of a MIP with
// quadratic rows that the crush left open (NaN in y): each from an
// equation it is left alone in, the objective's epigraph from value (what
// the point is worth, in the minimising sense), the columns lifting long
// cones from their members. False when a column stays open; the point
// must still be checked on every row and quadratic row.
bool inc_complete_crushed_point(zlmenv* env, const zlmlp* reduced, double value, double* y);

// The check of a search candidate x in the caller's units against what a
// scaled relaxation may hold only approximately: every indicator entry in
// force at x (its column's bound, and every row through that column) and
// the general constraints. *feasible 1 or 0; 0 or 1001.
int inc_check_indicator_rows(zlmenv* env, zlmlp* model, const double* x, int* feasible);

// An integer-feasible node relaxation. Better means an improvement of more
// than 1e-10 (|objective| + 1); *detail gets the pool's admission outcome,
// or kOfferDetailCallbackRejected when the incumbent callback refused the
// candidate (the pool then never sees it), or kOfferDetailAboveCutoff when
// it is worth more than the user's cutoff; *outcome one of the kOffer*
// codes or unchanged.
int inc_update_from_node(mip_solve_state* state, incumbent_store* store, zlmlp* problem, search_controls* controls,
                         solution_pool* pool, int thread, double objective, int restart, std::int64_t node_count,
                         std::int64_t node_number, std::int64_t iterations, callback_context* ctx,
                         double* out_objective, std::int32_t* recheck, int submit_flag, int heuristic, zlmenv* env,
                         zlmlp* node_lp, mip_node* node, std::int32_t* accepted, std::int32_t* detail,
                         std::int32_t* outcome);

// A solution x of the unreduced problem (objective v in the minimisation
// sense) carried into the presolved problem lp and offered to lp's store
// in slot k. The crushed point is offered only once it passes lp's own
// model and its objective there agrees with v; otherwise (and for
// problems whose crushed points cannot be trusted) lp's cutoff takes v
// alone. A checked point the store does not take is remembered in its
// history (inc_remember_candidate). The offer leaves lp's update count as
// it found it. 0 or an error code (1001; an error of the row check).
int inc_offer_crushed(zlmenv* env, zlmlp* unreduced, zlmlp* lp, int k, const inc_provenance* from, double v,
                      const double* x, int* accepted);

// A complete solution x of lp found outside its search (objective v in
// the minimisation sense) offered to the search on lp: crushed into lp's
// presolved copy when that is what the search runs on (inc_offer_crushed),
// else checked against lp's own model (integrality, bounds, rows and the
// other constraints) and offered to lp's store with its objective
// recomputed. The search's count of solutions it found is left as it was.
// *accepted 1 when the store took it. 0 or an error code.
int inc_offer_outside(zlmenv* env, zlmlp* lp, zlmlp* searched, double v, const double* x, int* accepted);

// An objective without values: a record that had values keeps them,
// marked stale.
int inc_offer_objective(incumbent_store* s, zlmenv* env, int k, int restart, std::int64_t node_count,
                        std::int64_t node_number, double objective, std::int64_t iterations, int submit_flag,
                        int* accepted);

}  // namespace zelmo
