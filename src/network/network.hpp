// Network optimizer: the face of the network area to the rest of the
// library. A network is a minimum-cost flow problem (nodes with supplies,
// arcs with costs and flow bounds) held in its own object, apart from the
// LP problem object.
#pragma once

#include <cstdint>

#include "runtime/clock.hpp"

struct zlmserializer;
struct zlmdeserializer;

namespace zelmo {

struct zlmenv;
struct name_set;
struct net_pricer;

// Bounds of this magnitude and beyond stand for infinity.
inline constexpr double kNetInfBound = 1e20;

// Solution states (zlmnet::solstat).
inline constexpr std::int32_t kNetNoBasis = 0;
inline constexpr std::int32_t kNetBasisOnly = 1;
inline constexpr std::int32_t kNetInfeasibleRunning = 2;
inline constexpr std::int32_t kNetFeasibleRunning = 6;
inline constexpr std::int32_t kNetOptimal = 10;
inline constexpr std::int32_t kNetInfeasible = 11;
inline constexpr std::int32_t kNetUnbounded = 12;
inline constexpr std::int32_t kNetInfOrUnbd = 13;

// Arc statuses (net_arc::status); a node's artificial arc is basic (1) or
// nonbasic (4).
inline constexpr std::int32_t kArcAtLower = 0;
inline constexpr std::int32_t kArcBasic = 1;
inline constexpr std::int32_t kArcAtUpper = 2;
inline constexpr std::int32_t kArcFree = 3;
inline constexpr std::int32_t kArcFixed = 4;

struct net_node {
    double supply;  // positive for a source
    double pi;      // potential
    double flow;    // flow on the tree link, child to parent
    net_node* parent;
    net_node* child;  // first child
    net_node* next;   // next sibling
    net_node* prev;   // previous sibling
    std::int32_t size;    // descendants, the node itself not counted
    std::int32_t pred;    // tree arc, or ~index for the node's artificial arc
    std::int32_t status;  // artificial arc: 1 basic, 4 nonbasic
    std::int32_t infeas;  // phase-1 mark
};

struct net_arc {
    double cost;  // objective coefficient times objsen: always a minimisation
    double lb;
    double ub;
    net_node* head;  // the node the arc enters
    net_node* tail;  // the node the arc leaves
    std::int32_t status;
};

// The environment's attach list re-points the second word of a moved
// network at its new root: self and env keep their places.
struct zlmnet {
    zlmnet* self;  // own address while alive
    zlmenv* env;   // root environment
    char* name;
    std::int32_t solstat;
    std::int32_t quiet;
    std::int32_t objsen;
    std::int32_t arc_capacity;
    std::int32_t node_capacity;
    std::int32_t narcs;
    std::int32_t nnodes;
    net_arc* arcs;
    net_node* nodes;
    name_set* arc_names;
    name_set* node_names;
    net_pricer* pricer;
    // During a solve, the tree's preorder as index arrays apart from the
    // node records, so that a subtree is one run of size + 1 nodes from its
    // top and a walk over it chases only a small array: next and previous
    // in preorder (a ring through the root) and the last node of each
    // node's subtree. NULL outside a solve.
    std::int32_t* thread;
    std::int32_t* rthread;
    std::int32_t* last;
    std::int32_t root;
    std::int32_t display;
    std::int64_t log_interval;
    std::int32_t log_lines;
    double cost_scale;
    double epopt;
    double eprhs;
    std::int64_t phase1_count;
    std::int64_t itcount;
    std::int32_t stop;
    clk_timer timer;
    std::int32_t ninfeas;
    double objoffset;
    double obj_true;
    double obj_penalized;
    double infeas_sum;
};

inline std::int32_t net_node_index(const zlmnet* net, const net_node* node) {
    return static_cast<std::int32_t>(node - net->nodes);
}

// ---------------------------------------------------------------- object

zlmnet* net_create(zlmenv* env, int* status, const char* name);
// Frees a network problem and detaches it from the environment; sets the
// pointer to NULL. NULL, or a record that is no live network, is ignored.
void net_free(zlmenv* env, zlmnet** net);
// Empties the object; storage, capacities and the problem name stay.
void net_clear(zlmenv* env, zlmnet* net);
// 1 when net is non-NULL and holds its own address. Reads *net: only for
// networks known to be alive (net_is_live checks an address first).
int net_is_valid(const zlmnet* net);
// 1 when net is a network attached to env's root (or to one of its child
// environments) and holds its own address; nothing behind net is read
// unless the address is on the list.
int net_is_live(const zlmenv* env, const void* net);
int net_reserve(zlmenv* env, zlmnet* net, std::int64_t node_request, std::int64_t arc_request);
void net_node_init(zlmnet* net, net_node* node, double supply);
void net_arc_init(zlmnet* net, net_arc* arc, std::int32_t tail, std::int32_t head, double lb,
                  double ub, double cost);
int net_has_solution(const zlmnet* net);
int net_has_names(const zlmnet* net);
const char* net_name(const zlmnet* net);
double net_elapsed_seconds(zlmenv* env, const zlmnet* net);
void net_set_quiet(zlmnet* net);
int net_store_handle(zlmenv* env, zlmserializer* ser, const zlmnet* net);
int net_load_handle(zlmenv* env, zlmdeserializer* deser, zlmnet** out);
// After a change of the data: a solution (states 2..15) becomes a basis
// only (1), keeping the statuses for the next solve.
inline void net_drop_solution(zlmnet* net) {
    if (net_has_solution(net)) net->solstat = kNetBasisOnly;
}

// ---------------------------------------------------------------- data

int net_add_nodes(zlmenv* env, zlmnet* net, std::int32_t count, const double* supply,
                  const char* const* names);
// Node references of new arcs: a negative index (or one that leaves no
// room for the node count) never reaches the node array, data checking or
// not. 0, or the printed 1230 negated.
int net_check_node_refs(zlmenv* env, std::int32_t count, const std::int32_t* tail,
                        const std::int32_t* head);
int net_add_arcs(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* tail,
                 const std::int32_t* head, const double* lb, const double* ub, const double* obj,
                 const char* const* names);
int net_copy_net(zlmenv* env, zlmnet* net, std::int32_t objsen, std::int32_t nnodes,
                 const double* supply, const char* const* node_names, std::int32_t narcs,
                 const std::int32_t* tail, const std::int32_t* head, const double* lb,
                 const double* ub, const double* obj, const char* const* arc_names);
int net_del_nodes(zlmenv* env, zlmnet* net, std::int32_t first, std::int32_t last);
int net_del_arcs(zlmenv* env, zlmnet* net, std::int32_t first, std::int32_t last);
int net_del_set(zlmenv* env, zlmnet* net, std::int32_t* node_marks, std::int32_t* arc_marks);
int net_get_nodeindex(zlmenv* env, const zlmnet* net, const char* name, std::int32_t* index);
int net_get_arcindex(zlmenv* env, const zlmnet* net, const char* name, std::int32_t* index);
int net_get_names(zlmenv* env, const zlmnet* net, bool nodes, char** pointers, char* store,
                  std::int64_t size, std::int64_t* surplus, std::int32_t first,
                  std::int32_t last);
void net_get_arcnodes(zlmenv* env, const zlmnet* net, std::int32_t* tail, std::int32_t* head,
                      std::int32_t first, std::int32_t last);
int net_get_nodearcs(zlmenv* env, const zlmnet* net, std::int32_t* count, std::int32_t* begin,
                     std::int32_t* arcs, std::int32_t space, std::int32_t* surplus,
                     std::int32_t first, std::int32_t last);
// Arc data by letter: 'l' lower bounds, 'u' upper bounds, 'o' objective
// coefficients (as given, sense applied back); node data: 's' supplies.
void net_get_values(zlmenv* env, const zlmnet* net, char which, double* out, std::int32_t first,
                    std::int32_t last);
int net_get_probname(const zlmnet* net, char* buf, std::int64_t size, std::int64_t* surplus);
int net_arc_status(const zlmnet* net, std::int64_t j);
int net_node_status(const zlmnet* net, std::int64_t i);
// The entry's name, or its default name (in scratch, at least 24 bytes)
// when the object has no names; NULL out of range.
const char* net_arc_name(const zlmnet* net, std::int64_t j, char* scratch);
const char* net_node_name(const zlmnet* net, std::int64_t i, char* scratch);

// ---------------------------------------------------------------- changes

int net_chg_bds(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                const char* letters, const double* values);
int net_chg_obj(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                const double* values);
int net_chg_objsen(zlmenv* env, zlmnet* net, std::int32_t sense);
int net_chg_supply(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                   const double* values);
int net_chg_arcnodes(zlmenv* env, zlmnet* net, std::int32_t count, const std::int32_t* indices,
                     const std::int32_t* tail, const std::int32_t* head);
// Renames: nodes when nodes is true, else arcs. Default names first when
// the object has none.
int net_chg_names(zlmenv* env, zlmnet* net, bool nodes, std::int32_t count,
                  const std::int32_t* indices, const char* const* names);
int net_default_names(zlmenv* env, zlmnet* net);
void net_clear_names(zlmnet* net);
int net_set_name(zlmenv* env, zlmnet* net, const char* name);

// ---------------------------------------------------------------- solution

int net_get_stat(const zlmnet* net);
int net_solution(zlmenv* env, const zlmnet* net, int* stat, double* objval, double* x, double* pi,
                 double* slack, double* dj);
int net_solninfo(const zlmnet* net, int* pfeas, int* dfeas);
int net_get_objval(zlmenv* env, const zlmnet* net, double* objval);
// Flows ('x'), reduced costs ('d'), potentials ('p'), slacks ('s').
int net_get_solution_values(zlmenv* env, const zlmnet* net, char which, double* out,
                            std::int32_t first, std::int32_t last);
std::int64_t net_get_itcnt(const zlmnet* net, int* status);
std::int64_t net_get_phase1cnt(const zlmnet* net, int* status);
int net_get_base(zlmenv* env, const zlmnet* net, std::int32_t* arc_stat,
                 std::int32_t* node_stat);
int net_copy_base(zlmenv* env, zlmnet* net, const std::int32_t* arc_stat,
                  const std::int32_t* node_stat);
// The network simplex behind ZLMNETprimopt; timer (may be NULL) is added
// to the object's timer. How the solve ended is the solution state.
int net_primopt(zlmenv* env, zlmnet* net, clk_timer* timer);

// True and penalized objective sums of the current flows (minimising form,
// objoffset included) and the infeasibility sum.
void net_objective_sums(const zlmnet* net, double* true_sum, double* penalized_sum,
                        double* infeas_sum);

}  // namespace zelmo
