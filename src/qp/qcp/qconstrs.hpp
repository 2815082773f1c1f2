// Quadratic constraints of a problem: the store (one record per constraint
// in a set hung on the problem), its queries and names, and the services
// presolve and aggregation read them through.
//
// A constraint reads  sum lin_val[k] x[lin_ind[k]]
//                   + sum quad_val[k] x[quad_row[k]] x[quad_col[k]]  (sense)  rhs.
// Its terms are kept in one normal form: every product pair in the lower
// triangle (quad_row >= quad_col), ordered by column then row, each pair and
// each linear column once (repeats are summed, so a full symmetric matrix
// ends as one term per pair with twice its entry). Zero coefficients stay.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct name_set;
struct detclock;
struct cholesky_factor;

struct qconstr {
    std::int32_t lin_count;
    std::int64_t quad_count;
    double rhs;
    char sense;              // 'L', 'G' or 'E' (the entry points and readers refuse others)
    std::int32_t* lin_ind;
    double* lin_val;
    std::int32_t* quad_row;  // the larger index of each pair
    std::int32_t* quad_col;  // the smaller index
    double* quad_val;
    // Derived data of the convexity test, which alone writes it; dropped
    // whenever the columns are renumbered and never copied. The record is
    // also the cone matrix the Cholesky code orders and analyses: the
    // terms above are its main coordinate set, the both-triangle copy its
    // alternate one.
    std::int64_t full_count;     // entries of the both-triangle copy; 0 without one
    std::int32_t* full_row;      // the index other than the group's column
    std::int32_t* full_col;      // the grouping column (groups in the order of vars)
    double* full_val;            // off-diagonal values halved
    std::int64_t* var_link;      // per variable of Q; var_count means no link
    std::int32_t* factor_cols;   // problem column of each position of factor
    std::int32_t var_count;      // distinct variables of Q; -1 until computed
    std::int32_t test_arg;       // column count when the test ran; -1 when unset
    double test_scale;           // 0 when unset
    std::int32_t* vars;          // the distinct columns of Q in the order met
    cholesky_factor* factor;       // factor of Q restricted to vars, or NULL
    // Start of each variable's run in the grouping array (the copy when
    // there is one, else the triplets), var_count + 1 entries with the
    // array's length last; lives and goes with vars. The cone links
    // rewrite rows and values only, so the runs never move.
    std::int64_t* var_first;
};

// The derived fields of a fresh record: nothing computed.
inline void qcp_init_derived(qconstr* q) {
    q->full_count = 0;
    q->full_row = nullptr;
    q->full_col = nullptr;
    q->full_val = nullptr;
    q->var_link = nullptr;
    q->factor_cols = nullptr;
    q->var_count = -1;
    q->test_arg = -1;
    q->test_scale = 0.0;
    q->vars = nullptr;
    q->factor = nullptr;
    q->var_first = nullptr;
}

// The MIP side's index of the linearised quadratic constraints. The store
// only copies and frees it; the meaning of its words belongs to its builder.
// Optional arrays are NULL when absent.
struct qconstr_index {
    std::int32_t word0;
    std::int32_t word1;
    std::int32_t n_first;
    std::int32_t n_items;
    std::int32_t* first;        // n_first entries
    std::int32_t n_lists;
    std::int64_t* list_beg;     // n_lists + 1 entries
    std::int32_t* list_ind;     // list_beg[n_lists] entries
    double* list_val;           // optional, list_beg[n_lists] entries
    double* item_val;           // optional, n_items entries
    std::int32_t* item[4];      // each optional, n_items entries
    std::int32_t word2;
    std::int32_t word3;
};

struct qconstr_set {
    std::int32_t count;
    std::int32_t capacity;  // slots of items; slots count.. are NULL
    qconstr** items;
    qconstr_index* index;   // NULL unless the MIP side built one
    name_set* names;        // NULL until a constraint is first named
};

// Change code of every change to the quadratic constraints.
inline constexpr std::int32_t kChgQconstrs = 63;

// ---------------------------------------------------------------- store

// Room for n constraints (grown while one slot is still free).
int qcp_reserve(zlmenv* env, qconstr_set* set, std::int32_t n);
// Initialises a caller's record: counts given, rhs 0, sense 'L', derived
// fields unset, the five term arrays allocated (1001 on a bad count or no
// memory, the record left holding nothing).
int qcp_qconstr_init(zlmenv* env, qconstr* q, std::int32_t lin_count, std::int64_t quad_count);
// Brings a record's terms to normal form; with symmetric set every
// off-diagonal pair must come twice with one value (5012, the record then
// ordered but unmerged).
int qcp_normalize_qconstr(zlmenv* env, qconstr* q, int symmetric);
// Appends one constraint, brought to normal form; with symmetric set, every
// off-diagonal pair must come twice with equal values (5012 otherwise). On
// failure the set keeps its earlier constraints.
int qcp_append_qconstr(zlmenv* env, qconstr_set* set, int symmetric, std::int32_t lin_count,
                       std::int64_t quad_count, char sense, double rhs, const std::int32_t* lin_ind,
                       const double* lin_val, const std::int32_t* quad_row, const std::int32_t* quad_col,
                       const double* quad_val, const char* name);
// Appends one constraint to the problem, making its set when it has none;
// change code 63 on success, the problem type recomputed in every case.
int qcp_add_qconstr(zlmenv* env, zlmlp* lp, int linnz, int quadnz, char sense, const int* linind, double rhs,
                    const double* linval, const int* quadrow, const int* quadcol, const double* quadval,
                    const char* name);
// Deletes constraints first..last (1200 for a bad range, nothing changed);
// the set goes when its last constraint does. notify 1 sends code 63.
int qcp_del_qconstrs(zlmenv* env, zlmlp* lp, int first, int last, int notify);
void qcp_free_qconstr(zlmenv* env, qconstr** slot);
void qcp_free_qconstrs(zlmenv* env, qconstr_set** set);
// Frees every quadratic constraint and the set.
void qcp_free_of_problem(zlmenv* env, zlmlp* lp);
// Gives the problem an empty set (problem-type change to a QCP type).
int qcp_create_empty(zlmenv* env, zlmlp* lp);
// Replaces the problem's set by a copy of src (names travel); on failure the
// problem ends with none. The problem type is left to the caller.
int qcp_copy_qconstrs(zlmenv* env, zlmlp* lp, const qconstr_set* src, int flag);
// Frees *set and puts a new empty set in its place (1001 leaves NULL).
int qcp_reset_qconstrs(zlmenv* env, qconstr_set** set);
// qcp_copy_qconstrs of src's set onto dst, then dst's type recomputed.
int qcp_clone_qconstrs(zlmenv* env, zlmlp* dst, const zlmlp* src, int copy_index);
// Renumbers the columns of every constraint by map (new index, -1 for a
// deleted column) over the n old columns; terms on deleted columns go.
int qcp_delete_cols(zlmenv* env, zlmlp* lp, const std::int32_t* map, std::int32_t n);
// Removes columns first..last from every constraint, lowering the indices
// above them; derived fields dropped.
int qcp_delete_columns(zlmenv* env, zlmlp* lp, std::int32_t first, std::int32_t last);
// Derived data of the convexity test: the factor with its link and column
// arrays, then the arrays needed only while testing (the factor stays).
void qcp_free_factor(zlmenv* env, qconstr* q);
void qcp_free_derived_arrays(zlmenv* env, qconstr* q);
// Drops every derived field: the record reads as never tested.
void qcp_drop_derived(zlmenv* env, qconstr* q);
// The index record: a copy replaces the slot's record only on success.
int qcp_qindex_copy(zlmenv* env, qconstr_index** slot, const qconstr_index* src);
void qcp_qindex_free(zlmenv* env, qconstr_index** slot);
// Conflict refiner: hands out and zeroes, then writes back, the counts and
// rhs of constraint i (the arrays stay). No change is notified.
void qcp_detach_terms(qconstr_set* set, std::int32_t i, std::int32_t* lin_count, std::int64_t* quad_count,
                      double* rhs);
void qcp_restore_terms(qconstr_set* set, std::int32_t i, std::int32_t lin_count, std::int64_t quad_count,
                       double rhs);
// Feasibility relaxation: appends k linear terms (not normalised) to
// constraint i; nothing for an i outside the set.
int qcp_append_linear_terms(zlmenv* env, zlmlp* lp, std::int32_t i, std::int32_t k, const std::int32_t* ind,
                            const double* val);
// Column k (factor position) of the constraint's factor: *count entries,
// the pivot first, then L below it, with their positions. Returns var_count
// for a position whose variable has no link; for a linked one the pivot
// comes back negated (its sign in Q) and the result is the factor position
// of the linked variable. The factor must exist.
std::int32_t qcp_factor_column(const qconstr* q, std::int32_t k, int* count, std::int32_t* rows, double* vals,
                               detclock* counter);
// Coefficients at or below eps in magnitude become 0 (terms stay).
void qcp_cleanup(qconstr_set* set, detclock* counter, double eps);

// ---------------------------------------------------------------- queries

int qcp_get_num_qconstrs(zlmenv* env, zlmlp* lp);
// Copies constraint which; a space of 0 with its surplus pointer only sizes
// (1207 with the negated count); short space copies what fits, 1207.
int qcp_get_qconstr(zlmenv* env, zlmlp* lp, int* linnz, int* quadnz, double* rhs, char* sense, int* linind,
                    double* linval, int linspace, int* linsurplus, int* quadrow, int* quadcol, double* quadval,
                    int quadspace, int* quadsurplus, int which);
int qcp_has_qconstr_names(const zlmlp* lp);
// Names begin..end with the surplus convention of the name tables; 1219
// without names, 1200 for a bad range.
int qcp_get_qconstr_names(zlmenv* env, zlmlp* lp, char** names, char* store, std::int64_t space,
                          std::int64_t* surplus, int begin, int end);
// The stored name of constraint i, or its default "q<i+1>" in the
// environment's name scratch.
const char* qcp_get_qconstr_name(zlmenv* env, zlmlp* lp, int i);
int qcp_find_qconstr_by_name(zlmenv* env, zlmlp* lp, const char* name, int* index);
// Renames constraints at indices (a table of default names is made first
// when there is none); indices out of range are refused whatever the data
// check (1203), repeats only under it (1222); 1236 for a control character.
int qcp_change_names(zlmenv* env, zlmlp* lp, int cnt, const int* indices, const char* const* names);
// Drops the names (defaults from then on).
int qcp_del_names(zlmenv* env, zlmlp* lp);
// Slack (rhs - activity) of one constraint at x, of constraints begin..end
// (a valid range of a flushed problem) at x, and of constraints begin..end
// at the problem's current solution.
int qcp_qconstr_slack_of_x(const qconstr* q, const double* x, double* out, detclock* counter);
int qcp_qconstr_slacks_at(zlmenv* env, zlmlp* lp, const double* x, double* slack, int begin, int end);
int qcp_get_qconstr_slack(zlmenv* env, zlmlp* lp, double* slack, int begin, int end);
// Worker of ZLMgetqconstrname: the stored name of which with the surplus
// convention (1200, 1219 without names, 1004, 1207).
int qcp_copy_qconstr_name(zlmenv* env, zlmlp* lp, char* buf, std::int64_t space, std::int64_t* surplus, int which);
// Longest name among first..last; 0 without names.
std::int64_t qcp_max_name_len(const zlmlp* lp, int first, int last);
// Slacks of every constraint at x (one entry per column); 0 and nothing
// written without constraints.
int qcp_slack_from_x(zlmenv* env, zlmlp* lp, const double* x, double* slack);
// Infeasibilities of begin..end at x, or at the current x when x is NULL:
// positive for a violated 'L', negative for a violated 'G'.
int qcp_get_qconstr_infeas(zlmenv* env, zlmlp* lp, const double* x, double* infeas, int begin, int end);
// a'x + x'Qx of begin..end at the current x (1217 without any solution).
int qcp_get_xqxax(zlmenv* env, zlmlp* lp, double* out, int begin, int end);
// Smallest and largest nonzero magnitude of the quadratic terms, the linear
// terms and the right-hand sides, with where each was met (-1 positions and
// 1e75 / 0 without terms). Outputs are optional.
void qcp_quad_coef_stats(const zlmlp* lp, double* min, int* min_q, int* min_row, int* min_col, double* max,
                         int* max_q, int* max_row, int* max_col, detclock* counter);
void qcp_lin_coef_stats(const zlmlp* lp, double* min, int* min_q, int* min_col, double* max, int* max_q,
                        int* max_col, detclock* counter);
double qcp_rhs_stats(const zlmlp* lp, double* min, int* min_q, double* max, int* max_q, detclock* counter);
// 1 when some constraint has sense 'E'.
int qcp_has_equality(const zlmlp* lp);
// Dual-slack vectors the uncrush rebuilds: one per quadratic constraint
// (the larger of presolve's count and the problem's), plus one when the
// objective's quadratic part became a cone.
int qcp_num_dslack_vectors(const zlmlp* lp);

}  // namespace zelmo
