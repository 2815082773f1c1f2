// The branching subsystem's face: the child records a branching writes
// before any node exists, the pseudo-cost table that several rules share
// (one master per solve, one copy per search worker), the scores and
// directions of candidates, the variable-selection driver and the turning
// of child records into nodes.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct detclock;
struct bound_change_list;
struct cut_pool;
struct search_controls;
struct thr_rwlock;

// ---------------------------------------------------------------- child records

// One child to create when a node is divided. Kinds: 'N' none yet, 'U'/'D'
// up/down branch on column ('u'/'d' the same made from a callback pair),
// 'L'/'R' the parts of a set or partition row, 'C' local cuts only, 'X' a
// branch-callback child, 'A' assignment exclusion; others belong to the
// set, indicator and spatial branchings.
struct branch_child {
    char kind;               // 'N'
    std::int32_t column;     // -1: not a column branch
    std::int32_t set_index;  // 0; column children carry -1
    std::int64_t seqnum;     // -1: no sequence number
    double value;            // branching point (column value or set share)
    double aux_value;        // -1.0; when >= 0 the change pseudo-costs learn from
    double ind_measure;      // -2.0; when >= 0 added to the learnt change
    double estimate;         // 0: node objective plus expected rise
    double user_estimate;    // 0: estimate given by a branch callback
    double est_increment;    // 0: degradation to an integer solution
    void* user_handle;       // node user handle from a branch callback
    bound_change_list* bounds;        // NULL: the child's own bound changes
    bound_change_list* extra_bounds;  // NULL: changes mapped to the presolved model
    cut_pool* cuts;                   // NULL: cuts local to the child's subtree
};

// Grows the array to n records (one when n is 0), initialising the new
// ones; 1001 for a negative n or a failed allocation, array and capacity
// then unchanged. One tick per initialised record.
int branch_child_grow(zlmenv* env, branch_child** children, std::int32_t* capacity, std::int32_t n);
// Refills a record; its bound list and cut pool are emptied, not freed.
void branch_child_set(zlmenv* env, branch_child* child, char kind, std::int32_t column, std::int32_t set_index,
                      std::int64_t seqnum, double value, double estimate, double est_increment);
// Initial values; value and user_handle stay, list and pool pointers are
// dropped without freeing.
void branch_child_reset(branch_child* child);
void branch_child_get(const branch_child* child, int* kind, std::int32_t* column, std::int32_t* set_index,
                      double* value, std::int64_t* seqnum, double* estimate, double* est_increment,
                      double* user_estimate);
void branch_child_set_increment(branch_child* child, double v);
void branch_child_set_user_estimate(branch_child* child, double v);
void branch_child_set_handle(branch_child* child, void* handle);
void branch_child_set_seqnum(branch_child* child, std::int64_t seqnum);
std::int64_t branch_child_seqnum(const branch_child* child);
void branch_child_set_aux(branch_child* child, double v);
double branch_child_aux(const branch_child* child);
// Frees the lists and pools of the first count records, then the array.
void branch_children_free(zlmenv* env, branch_child** children, std::int32_t count);

// The branching fields of new search controls: candidate arrays for the
// columns and indicator constraints, the priority order by column when the
// run uses it; 0 or 1001. The free is NULL-safe field by field.
int branch_controls_init(zlmenv* env, const zlmlp* lp, search_controls* controls, std::int32_t nind);
void branch_controls_free(zlmenv* env, search_controls* controls);

// ---------------------------------------------------------------- pseudo-costs

// Mean objective rise per unit of down and up change, per column and over
// all columns, with the counts behind the means; the baseline is the live
// set at a worker copy's last synchronisation.
struct pseudocost_table {
    thr_rwlock* lock;
    std::int32_t ncols;
    double* down_mean;
    double* up_mean;
    std::int64_t* down_count;
    std::int64_t* up_count;
    double global_down_mean;
    double global_up_mean;
    std::int64_t global_down_count;
    std::int64_t global_up_count;
    double* base_down_mean;
    double* base_up_mean;
    std::int64_t* base_down_count;
    std::int64_t* base_up_count;
    double base_global_down_mean;
    double base_global_up_mean;
    std::int64_t base_global_down_count;
    std::int64_t base_global_up_count;
};

// The floor of every mean written, and the mean of a fresh table.
inline constexpr double kPcMinMean = 1e-4;

// A table for the problem's columns; 1001 (or the lock's status) with
// *out NULL and nothing allocated.
int pc_table_create(zlmenv* env, pseudocost_table** out, const zlmlp* lp);
void pc_table_free(zlmenv* env, pseudocost_table** table);
// A copy whose live set and baseline are src's live set; NULL src gives
// NULL and 0.
int pc_table_clone(zlmenv* env, pseudocost_table** out, const zlmlp* lp, pseudocost_table* src);
std::int32_t pc_table_columns(const pseudocost_table* table);
// Learns one child outcome: obj_change is the child's rise over its parent,
// frac_change the column's signed movement. record writes the column's
// trial record in the controls (with mark); infeasible alone teaches
// nothing; synthetic observations count without moving the global mean.
void pc_update(zlmenv* env, pseudocost_table* table, search_controls* controls, std::int32_t column,
               std::int64_t mark, int record, double obj_change, double frac_change, int infeasible, int synthetic);
// Estimated rise for a signed change of the column (read lock taken).
double pc_estimate(zlmenv* env, pseudocost_table* table, std::int32_t column, double change);
// The same under a read lock the caller holds; current trial costs of the
// controls (when given) replace the means.
double pc_estimate_unlocked(const pseudocost_table* table, const search_controls* controls, std::int32_t column,
                            double change);
void pc_read_lock(zlmenv* env, pseudocost_table* table);
void pc_unlock(pseudocost_table* table);
// 1 when both directions of the column have enough observations for the
// controls' reliability setting; the caller holds the read lock.
int pc_is_reliable(const pseudocost_table* table, const search_controls* controls, std::int64_t iterations,
                   std::int64_t dynamic_threshold, std::int32_t column);

// Synchronisation of a worker copy with the master, called in this order
// while no other thread uses either table: the worker's observations since
// its baseline, their merge into the master, the worker refreshed.
void pc_table_to_delta(pseudocost_table* master, pseudocost_table* worker, detclock* ticks);
void pc_table_merge_delta(pseudocost_table* master, pseudocost_table* worker, detclock* ticks);
void pc_table_refresh(pseudocost_table* master, pseudocost_table* worker, detclock* ticks);
std::int64_t pc_down_count_of(const pseudocost_table* table, std::int32_t column);
std::int64_t pc_up_count_of(const pseudocost_table* table, std::int32_t column);
// The global means; 1e-4 for a NULL table.
double pc_global_down_mean(const pseudocost_table* table);
double pc_global_up_mean(const pseudocost_table* table);

}  // namespace zelmo
