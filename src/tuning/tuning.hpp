// The parameter tuning tool: problem sets, test lists and the results table,
// the test loop, the report that picks the best test, and the LP and QP
// catalogues. A tuning call runs each problem under candidate settings and
// leaves the winner's settings in the environment.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct param_set;
struct clk_timer;
struct detclock;

// ---------------------------------------------------------------- problem sets

// One problem of a set. An entry read from a file owns the problem read
// when it joined the set, so the runs never read the file again.
struct tune_problem {
    zlmlp* problem;  // owned when file_name is set
    char* file_name;  // owned; NULL for a problem handed in as an object
    char* file_type;  // owned; NULL when none was given
    std::int32_t num_cols;
    std::int32_t num_rows;
    std::int32_t num_indicators;
    std::int32_t num_qconstrs;
    std::int64_t num_nz;
    std::int32_t num_int;
    std::int32_t num_bin;
    std::int32_t num_semi;
    std::int32_t num_sos;
    std::int32_t is_mip;
    std::int32_t is_qcp;
    std::int32_t is_qp;
};

// The set owns its array and each entry's strings, never an entry's problem.
struct tune_problem_set {
    std::int32_t count;
    std::int32_t capacity;
    std::int32_t all_mip;
    std::int32_t all_qcp;
    std::int32_t all_qp;
    std::int32_t any_nonlp;
    tune_problem* entries;
};

tune_problem_set* tune_probset_create(zlmenv* env);
void tune_probset_free(zlmenv* env, tune_problem_set** set);
int tune_probset_add_file(tune_problem_set* set, zlmenv* env, const char* file_name, const char* file_type);
int tune_probset_add_problem(tune_problem_set* set, zlmenv* env, zlmlp* lp);
// repeat - 1 permuted copies ("copy1", ...) appended to the set; the array
// of copies (NULL when none) is the caller's, even after a failure.
int tune_make_copies(zlmenv* env, zlmlp* lp, zlmlp*** copies, int repeat, tune_problem_set* set);
int tune_probset_model_check(zlmenv* env, tune_problem_set* set);
int tune_probset_count(const tune_problem_set* set);
int tune_probset_all_mip_qc(const tune_problem_set* set);
// Reads an entry's file into a fresh problem with the readers' notes off;
// 0 and *out, or the reader's status with *out NULL.
int tune_read_entry(zlmenv* env, const tune_problem* entry, zlmlp** out);

// ---------------------------------------------------------------- entry workers

// Fixed settings from the caller's three arrays (NULL for none).
int tune_fixed_from_arrays(zlmenv* env, int int_count, const int* int_ids, const int* int_values, int dbl_count,
                           const int* dbl_ids, const double* dbl_values, int str_count, const int* str_ids,
                           char* const* str_values, param_set** out);
int tune_one(zlmenv* env, zlmlp* lp, int int_count, const int* int_ids, const int* int_values, int dbl_count,
             const int* dbl_ids, const double* dbl_values, int str_count, const int* str_ids, char* const* str_values,
             int* tune_status);
int tune_probset(zlmenv* env, int file_count, char* const* file_names, char* const* file_types, int int_count,
                 const int* int_ids, const int* int_values, int dbl_count, const int* dbl_ids,
                 const double* dbl_values, int str_count, const int* str_ids, char* const* str_values,
                 int* tune_status);
int tune_from_list_file(zlmenv* env, const char* prm_file, const char* list_file, int* tune_status);
int tune_one_from_prm_file(zlmenv* env, zlmlp* lp, const char* prm_file, int* tune_status);
// Called between two lines of a list file, for tests that change the file
// while it is read.
extern void (*tune_list_line_hook)(int line);

// ---------------------------------------------------------------- tests and results

inline constexpr int kTuneNameSlot = 32;

struct tune_test_list {
    param_set* base;
    param_set* fixed;
    std::int32_t count;
    std::int32_t capacity;
    param_set** tests;
    char** names;  // entry k points at byte 32 k of name_storage
    char* name_storage;
};

struct tune_result {
    std::int32_t valid;
    std::int32_t status;
    std::int32_t method;
    std::int32_t primal_feasible;
    std::int32_t dual_feasible;
    double objective;
    double best_bound;
    double root_obj_after_cuts;
    double root_first_lp_obj;
    double rel_gap;
    double measure;
    double root_seconds;
    double root_lp_seconds;
    double root_ticks;
    double root_lp_ticks;
    std::int64_t iterations;
    std::int64_t root_iterations_after_cuts;
    std::int64_t root_lp_iterations;
    std::int32_t root_restarts;
    std::int64_t nodes;
    std::int64_t open_nodes_left;
    std::int64_t incumbent_serial;
    std::int64_t root_lp_solves;
    std::int32_t presolved_cols;
    std::int32_t presolved_rows;
};

struct tune_results {
    tune_problem_set* problems;  // not owned
    tune_test_list* tests;       // not owned
    std::int32_t problem_slots;
    std::int32_t test_rows;
    tune_result** rows;
};

struct tune_stats {
    double unsolved_share;
    double mean_gap;
    double cut_gain;
    double tree_gain;
    double total_gain;
    double solved_time;
    double root_end_seconds;
    double root_lp_seconds;
    double root_end_ticks;
    double root_lp_ticks;
    double iterations;
    double root_iterations_after_cuts;
    double root_lp_iterations;
    double root_restarts;
    double nodes;
    double open_nodes_left;
    double incumbent_serial;
    double root_lp_solves;
    double presolved_cols;
    double presolved_rows;
    std::int32_t runs;
};

tune_test_list* tune_test_list_create(zlmenv* env, int* status);
int tune_test_list_grow(zlmenv* env, tune_test_list* list);
int tune_test_list_add(zlmenv* env, tune_test_list* list, const param_set* set, const char* name);
int tune_test_list_set_base(zlmenv* env, tune_test_list* list, const param_set* set);
int tune_test_list_set_fixed(zlmenv* env, tune_test_list* list, const param_set* set);
void tune_test_list_free(zlmenv* env, tune_test_list** list);
// The list's own settings of test k (not a copy).
param_set* tune_test_settings(const tune_results* results, int k, int* status);

// A table of problem_slots x test_rows fresh records.
tune_results* tune_results_create(zlmenv* env, tune_problem_set* problems, tune_test_list* tests, int* status);
// Makes room for test k on problem i (doubling rows or slots).
int tune_results_reserve(zlmenv* env, tune_results* results, int test, int problem);
void tune_results_free(zlmenv* env, tune_results** results);

// Status classes of a run.
int tune_status_solved(int status);
int tune_status_limited(int status);

void tune_stats_compute(const tune_results* results, int test, tune_stats* out, detclock* counter);
double tune_score(const tune_stats* stats, double scale, double gap_bound);

// ---------------------------------------------------------------- loop and report

// What the driver hands to the catalogues and the loop.
struct tune_context {
    param_set* base;
    const param_set* fixed;
    clk_timer* timer;
    int deterministic;
    double time_limit;  // of the whole run
    double tick_limit;  // of the whole run
    double run_limit;   // of each run
    int measure;
    int goal;
    int display;
};

int tune_driver(zlmenv* env, tune_problem_set* set, const param_set* fixed, param_set** best, int* tune_status);

int tune_run(zlmenv* env, tune_problem_set* set, tune_test_list* tests, int first_batch, int measure, int first,
             double time_limit, double tick_limit, double run_limit, clk_timer* timer, int deterministic, int hint,
             double* progress, tune_results** results, int* tune_status);
double tune_best_reference(const tune_results* results, int first, int nprob, int measure);
// The limit of a test's next run: the per-run limit cut to 1.1 times the
// best time so far (one problem) or to what the test has left of the
// reference (several); negative when the test can no longer win.
double tune_run_limit(int nprob, int measure, double cur, double best, double accumulated, double run_limit);
double tune_remaining_estimate(int measure, int first, int ntests, const double* accumulated, double best);
// The progress in percent before test j (hint as tune_run takes it).
struct tune_progress_in {
    int hint;
    int nprob;
    int ntests;
    int first;
    int test;
    double run_limit;
    double elapsed;
    double remaining;
    int have_best;
    double cur;
    double best;
    int measure;
    const double* accumulated;
};
double tune_progress(const tune_progress_in& in);

int tune_report(zlmenv* env, tune_results* results, int n, int deterministic, int measure, int goal,
                param_set** best);
int tune_best_by_goal_average(zlmenv* env, const tune_results* results, int goal, int* best);
int tune_best_by_gap_average(zlmenv* env, const tune_results* results, int goal, int* best);
int tune_best_by_goal_minmax(zlmenv* env, const tune_results* results, int goal, int* best);
int tune_best_by_gap_minmax(zlmenv* env, const tune_results* results, int goal, int* best);

// ---------------------------------------------------------------- catalogues

// Puts an int setting into a test unless the caller fixed that parameter.
int tune_put_setting(zlmenv* env, const param_set* fixed, param_set* test, int id, int value);

// Whether the LP catalogue tests sifting for this set.
int tune_lp_wants_sifting(const tune_problem_set* set);
// The batch-1 tests of the LP catalogue into an empty list.
int tune_lp_first_batch(zlmenv* env, const tune_problem_set* set, const param_set* fixed, tune_test_list* list);
// The simplex method of batch 2 from the batch-1 results: 1 or 2, or 0
// when some later test beats the winner, -1 when test 0 or 1 has no run.
int tune_lp_batch2_method(const tune_results* results, int batch1_count);
// The batch-2 tests of method (1 or 2) appended to the list.
int tune_lp_second_batch(zlmenv* env, const param_set* fixed, int method, tune_test_list* list);
int tune_qp_tests_build(zlmenv* env, const param_set* fixed, tune_test_list* list);

int tune_lp_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, param_set** best, int* tune_status);

// ---------------------------------------------------------------- MIP catalogue

// What the MIP rules read of the default runs, averaged over the problems.
struct tune_mip_quantities {
    double unsolved;          // U: share of runs not solved
    double solved_time;       // T: solved runs' measure over all runs
    double estimate;          // F = U x per-run limit + T
    double nodes;             // N
    double root_lp;           // R: until the first root LP, in the measure's unit
    double root_lp_solves;    // C
    double iterations;        // I
    double cols;              // presolved columns
    double rows;              // presolved rows
    double size;              // X = cols + rows
    double cut_gain;          // Gc
    double tree_gain;         // Gt
    double incumbent_serial;  // Q
    int all_qcp;
    int all_mip_qc;           // every problem a MIP with quadratic constraints
};

tune_mip_quantities tune_mip_quantities_of(const tune_stats& s, const tune_problem_set* set, double run_limit,
                                           int deterministic);
// The fixed catalogue's tests for these quantities, appended to the list.
int tune_mip_catalogue_build(zlmenv* env, const param_set* fixed, const tune_mip_quantities& q,
                             tune_test_list* list);
int tune_mip_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, param_set** best, int* tune_status);

// The adaptive search's setting groups: 0 cuts, 1 heuristics, 2 probing,
// 3 branching; a level outside a group's table sets nothing.
inline constexpr int kTuneGroups = 4;
int tune_put_setting_dbl(zlmenv* env, const param_set* fixed, param_set* test, int id, double value);
int tune_set_node_lp(zlmenv* env, const param_set* fixed, param_set* test, int choice);
int tune_set_cut_level(zlmenv* env, const param_set* fixed, param_set* test, int level);
int tune_set_group_level(zlmenv* env, const param_set* fixed, param_set* test, int group, int level);
// The levels a group tries for these quantities, first to last.
void tune_group_range(int group, const tune_mip_quantities& q, int* first, int* last);
// The short runs' limit: a tenth of the smaller of the per-run limit and
// the defaults' reference time.
double tune_short_limit(double run_limit, double reference);
// Advances the four positions to the next combination of at least two
// groups: 0 when one is ready, 1 when the enumeration is exhausted.
int tune_next_combination(const int counts[kTuneGroups], int positions[kTuneGroups]);
// Short trial runs of the groups and their combinations; appends up to
// three "long_test%d" tests to the catalogue's list.
int tune_mip_adaptive_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, const tune_mip_quantities& q,
                            const tune_results* defaults, tune_test_list* catalogue, int* tune_status,
                            double* progress);
// The loop the adaptive search runs its short batches with; tests put a
// scripted one in its place.
using tune_batch_fn = int (*)(zlmenv* env, tune_problem_set* set, tune_test_list* tests, int first_batch,
                              int measure, int first, double time_limit, double tick_limit, double run_limit,
                              clk_timer* timer, int deterministic, int hint, double* progress,
                              tune_results** results, int* tune_status);
extern tune_batch_fn tune_short_batch;

// ---------------------------------------------------------------- repeated runs

// Solves a private copy of the problem N times (hidden parameter 1121),
// permuted before every run but the first, and gives the relative spread
// of the runs' times or iteration counts (1122 report level, 1123 measure).
int tune_repeated_runs(zlmenv* env, zlmlp* lp, double* result);
// Called before each run (numbered from 1), for tests that change a run.
extern void (*tune_repeat_before_run)(zlmenv* env, int run);
int tune_qp_tests(zlmenv* env, tune_problem_set* set, const tune_context& ctx, param_set** best, int* tune_status);

}  // namespace zelmo
