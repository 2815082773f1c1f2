// What the search hands its node log: the root lines, the line of every
// processed node and the incumbent reports, each with the figures the log
// shows (best bound, incumbent, iterations). The open nodes the log shows
// are the search statistics' count, which every node created or removed
// keeps, plus the node kept aside; the events add none of their own.
// Building an event charges no ticks, so the log never changes the course
// of the search.
#include <algorithm>

#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/progress.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kNone = 1e75;

}  // namespace

double bc_log_best_bound(const mip_solve_state* s) {
    double b = s->best_bound;
    if (s->bounds != nullptr) b = std::max(b, mipprog_best_bound(s->bounds));
    return b;
}

int bc_log_root_line(zlmenv* env, mip_solve_state* s, zlmlp* node_lp, const search_controls* c, double objective,
                     int cls, const std::int32_t* cut_counts) {
    if (s == nullptr || s->nodelog == nullptr) return 0;
    const incumbent_store* store = s->incumbents;
    const int has = store != nullptr && inc_has_incumbent(store) != 0 ? 1 : 0;
    const double incumbent = store != nullptr ? inc_get_objective_or_inf(store) : kNone;
    const int iinf = c != nullptr ? c->infeas_count : -1;
    // A root line is no node event: the node count stays 0 through the
    // root rounds, and the first node of the tree is node 1.
    return nodelog_root_event(env, s->nodelog, node_lp, c, nullptr, objective, bc_log_best_bound(s), incumbent, 'N',
                              cls, has, cut_counts, 0, s->progress.node_iterations, iinf, 0, 0, 0);
}

int bc_log_incumbent(zlmenv* env, mip_solve_state* s, const search_controls* c, zlmlp* node_lp, double objective,
                     int by_heuristic) {
    if (s == nullptr || s->nodelog == nullptr) return 0;
    // The report counts the tree's open nodes less one: the adjustment
    // leaves it at none, since the statistics hold them all.
    const std::int64_t open = s->tree != nullptr ? tree_open_node_count(s->tree) : 0;
    return mipprog_log_event(env, s->nodelog, s, c, node_lp, 0, objective, 1 - open, s->progress.node_iterations,
                             by_heuristic);
}

void bc_log_node_begin(zlmenv* env, nodelog_event* event, zlmlp* node_lp, const mip_node* node, char direction,
                       double objective, int cls, int iinf, int new_incumbent) {
    clk_suspend_guard quiet(env);
    nodelog_branch where{};
    where.node_id = node != nullptr ? node->sequence + 1 : 0;
    where.var = node != nullptr ? node->branch_column : -1;
    where.parent_id = -1;
    where.depth = node != nullptr ? node->depth : 0;
    nodelog_event_init(env, event, node_lp, &where, direction, objective, cls, iinf, new_incumbent, 0, 1);
}

int bc_log_node_end(zlmenv* env, mip_solve_state* s, zlmlp* node_lp, const search_controls* c, nodelog_event* event,
                    const std::int32_t* cut_counts) {
    if (s == nullptr || s->nodelog == nullptr) return 0;
    const incumbent_store* store = s->incumbents;
    const int has = store != nullptr && inc_has_incumbent(store) != 0 ? 1 : 0;
    const double incumbent = store != nullptr ? inc_get_objective_or_inf(store) : kNone;
    return nodelog_node_event(env, s->nodelog, node_lp, c, event, bc_log_best_bound(s), incumbent, has, cut_counts, 0,
                              s->progress.node_iterations);
}

}  // namespace zelmo
