// The numeric supernodal L·D·L' factorization inside the Cholesky area: the
// per-thread records, the panel kernels and the panel walks. Other areas
// reach it through cholesky.hpp (chol_factor_numeric, chol_factorize,
// chol_get_column, chol_free_numeric).
//
// Panels: every supernode wider than the panel width limit is cut into
// panels of that width (the last one takes the rest). panel_of follows the
// convention of snode: at a panel's first column its last column, at every
// other column the panel's first column. A panel is known by its first
// column s; its width is panel_of[s] − s + 1, its rows col_rows[s] (its own
// columns first), its values start at col_start[s]: the diagonal block as
// a packed lower triangle by rows, then each row below with w values.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "cholesky/cholesky.hpp"
#include "runtime/clock.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

struct zlmenv;
struct detclock;
struct barrier_state;
struct bar_dense_split;

// The widest panel, and the floors of the width limit.
inline constexpr int kCholMaxPanelWidth = 112;
inline constexpr int kCholMinPanelWidth = 24;
inline constexpr int kCholFormationPanelWidth = 2;
// Factors below this much estimated work run as one task.
inline constexpr double kCholOneTaskWork = 5000000.0;
// Below this many nonzeros in L a sweep runs on the calling thread. A sweep
// reads each value once, so its work is a few nanoseconds per nonzero, and
// the root panels it ends with form one chain whatever the thread count:
// on the netlib-large factors (up to 1.3e6 nonzeros) the team's sweep took
// as long as the calling thread's at two threads and up to ten times as
// long at eight, where the members spin on the chain's done flags.
inline constexpr std::int64_t kCholTeamSweepEntries = std::int64_t{1} << 22;

// Pivot thresholds.
inline constexpr double kCholTinyRelative = 1.84e-15;  // |a + 1e-10|·this > |d|: tiny
inline constexpr double kCholTinyOffset = 1e-10;
inline constexpr double kCholNegativeRelative = 1e-6;  // d < −this·(|a| + 1): negative
inline constexpr double kCholRaisedPivot = 1e-6;       // floor of a raised dropped pivot
inline constexpr double kCholSignificantEntry = 1e-10;
inline constexpr double kCholBorderPivot = 1e-10;      // replacement pivot at the border
inline constexpr double kCholZeroDiagonal = 1e-8;      // assembled zero diagonal at a border

// Lock bits (hidden 3041): which queues use the spin lock.
inline constexpr int kCholSpinFactor = 1;
inline constexpr int kCholSpinBackward = 2;
inline constexpr int kCholSpinForward = 4;

// Task states of a run.
inline constexpr int kTaskFree = -1;
inline constexpr int kTaskTaken = 0;
inline constexpr int kTaskDone = 1;

// Panel done flags.
inline constexpr int kPanelPending = 0;
inline constexpr int kPanelDone = 1;
inline constexpr int kPanelFailed = -1;

// A column generator: adds or writes column j (factor order) of the lower
// triangle of the matrix being factored into x at the positions of j's
// structure (the diagonal at x[j]).
using chol_column_fn = void (*)(chol_factor_ctx* ctx, int j, double* x, detclock* counter);

// What one factorization decided once for all its panels: the generator,
// the factor kernel and the pieces of the pivot rule.
struct chol_run_policy {
    chol_column_fn column;
    int plain_generator;      // the normal-equations generator
    int fix_zero_diagonal;    // an exact zero assembled diagonal becomes 1e-8
    int regularised;          // chol_panel_factor_reg, else chol_panel_factor
    int border_scan;          // a tiny pivot is replaced when its panel reaches the border
    const std::int32_t* unpermute;  // position -> unpermuted index for the scan
    std::int32_t border_rows;       // unpermuted indices from here on are border rows
    double shift;             // added to each pivot by the regularising variant
    int kernel_choice;        // hidden 3038
};

// One thread of the numeric factorization. Record 0 also holds the shared
// parts; records 1..T−1 are copies that differ in their number, their
// slices of the per-thread arrays, their counter and their status.
struct chol_thread_rec {
    zlmenv* env;
    chol_factor_ctx* context;
    barrier_state* problem;
    std::int32_t sweep_phase;
    std::int32_t option_bits;
    std::int32_t threads;
    std::int32_t number;
    std::int64_t max_panel_storage;
    std::int32_t n;
    std::int32_t* snode;
    std::int32_t* panel_of;
    std::int32_t* col_count;
    std::int64_t* col_start;
    std::int32_t** col_rows;
    double* values;
    double* diag;
    double* diag_ref;
    std::int64_t nnz;
    double factor_work;
    double formation_work;
    clk_timer solve_timer;
    clk_timer iter_timer;
    std::int32_t width_limit;
    std::int64_t* pull_start;
    std::int32_t* pull_src;
    std::int32_t* pull_pos;
    std::int32_t* iscratch;
    double* dscratch;
    double* bscratch;
    std::int32_t* posmap;
    double* sweep_vec[2];
    std::int32_t col_first, col_end;
    std::int32_t row_first, row_end;
    void* kernel_vecs[4];
    std::int32_t task_count;
    std::int32_t* task_first;
    std::int32_t* task_end;
    std::int32_t* next_task;
    std::int32_t* resume_panel;
    std::int64_t* resume_pos;
    std::int32_t* task_state;
    std::int32_t* done;
    std::int32_t run_threads;
    detclock* own;
    detclock* caller;
    thr_task* jobs;
    pthread_mutex_t* mutex;
    volatile int* spin;
    std::int32_t lock_bits;
    std::int64_t* task_work;
    std::int32_t* next_charge;
    std::int64_t kernel_work;
    chol_ooc* ooc;
    // The row lists of the one-column panels back to back, for the sweeps
    // of an in-core factor: column j's list starts at narrow_rows +
    // narrow_at[j] (both NULL out of core or without such panels). Record
    // 0 owns them.
    std::int32_t* narrow_rows;
    std::int64_t* narrow_at;
    // The border block: one-column panels whose rows below the diagonal
    // all lie in the root supernode (columns border_first.. n-1, a few
    // dozen at most) keep those entries again as a dense column of
    // border_stride values (zeros where the list has no row), at
    // border_block + border_slot[j]·border_stride (slot −1: not kept).
    // A factor built of long columns split off as border rows holds
    // thousands of such panels, and the dense column turns their scattered
    // updates of the root rows into contiguous ones. Filled after every
    // factorization; used only by sweeps on the calling thread
    // (border_live). NULL out of core or when the block would not pay.
    double* border_block;
    std::int32_t* border_slot;
    std::int32_t border_first;
    std::int32_t border_stride;
    std::int32_t border_live;
    std::uint64_t border_stamp;  // the factorization count it was filled at (0: never)
    std::int32_t neg_pivots;
    std::int32_t dropped_pivots;
    double* ratio_target;
    double min_pivot;
    std::int32_t status;
    // Set by each factorization.
    chol_run_policy policy;
};

// ---------------------------------------------------------------- set-up pieces

// Kernel option bits from hidden 3026 (0: paired kernel and BLAS).
int chol_option_bits_from(int setting);
// Lock bits from hidden 3041; packages is the processor package count,
// −1 when it could not be read.
int chol_lock_bits_from(int setting, int packages);
// Panel width limit from the critical path, the work estimates and T.
int chol_panel_width_limit(double factor_work, double critical_path, double formation_work,
                           int threads);
// Ratio of the largest to the smallest nonzero pivot magnitude.
double chol_pivot_ratio(const double* pivots, int n, detclock* counter);

// ---------------------------------------------------------------- panel kernels

// Assembles columns s..s+w−1 into the cleared panel storage and writes the
// assembled diagonal into piv (and ref when given).
void chol_panel_assemble(chol_thread_rec* rec, int s, std::int64_t r, int w, const std::int32_t* rows,
                         double* ref, double* piv, double* storage, double* x, detclock* counter);
// Subtracts the update of source panel (width c, rc rows) rows p..q−1 fall
// in the target (width e); src points at the source's row p.
void chol_panel_update(int choice, std::int64_t rc, int c, const std::int32_t* src_rows,
                       const double* src, int e, double* target, const double* src_piv,
                       std::int64_t p, std::int64_t q, const std::int32_t* map, std::int32_t* iscratch,
                       double* dscratch, double* bscratch, int option_bits, detclock* counter);
// Factors an assembled and updated panel (diagonal block, then the rows
// below through the block solve); inv gets the inverse pivots.
void chol_panel_factor(int s, std::int64_t r, int w, double* storage, double* piv, double* inv,
                       double* scratch, chol_thread_rec* rec, detclock* counter);
// The regularising variant: column by column over the whole panel, a
// dropped pivot raised once a significant entry appears below it.
void chol_panel_factor_reg(int s, std::int64_t r, int w, double* storage, double* piv, double* inv,
                           double* row_scratch, chol_thread_rec* rec, detclock* counter);
// The pivot rule for computed pivot d with reference a; returns the pivot
// to store and counts it in the record.
double chol_pivot_rule(chol_thread_rec* rec, double d, double a, std::int64_t r,
                       const std::int32_t* rows, detclock* counter);

// ---------------------------------------------------------------- out of core

// Panel classes of the store (2 through the window, 1 root of a subtree
// factored in memory, 0 inside one), after the I/O estimate and the cost
// test, and the update size of the class-1 roots. Uses the record's
// position map, integer scratch and dense buffer. 0 or 1810.
int chol_ooc_classify(chol_thread_rec* rec, chol_ooc* store, detclock* counter);

// ---------------------------------------------------------------- border block

// The widest root a border block is kept for, and the most dense values it
// may hold per entry of the lists it copies.
inline constexpr int kCholBorderBlockWidth = 64;
inline constexpr int kCholBorderBlockFill = 4;
// Copies the factored values of the border block's columns into it.
void chol_border_block_fill(chol_thread_rec* rec, detclock* counter);

// ---------------------------------------------------------------- walks

// Panels with first columns in [a, b), in order, in the calling thread.
void chol_factor_panels(chol_thread_rec* rec, int a, int b, detclock* counter);
void chol_worker_blocking(thr_worker_ctx* ctx, void* rec);
void chol_worker_resumable(thr_worker_ctx* ctx, void* rec);

// Storage of a panel of r rows and width w, in doubles.
inline std::int64_t chol_panel_storage(std::int64_t r, std::int64_t w) {
    return r * w - w * (w - 1) / 2;
}
// Offset of entry (row position k, column i) in a panel of width w.
inline std::int64_t chol_panel_entry(std::int64_t k, std::int64_t i, std::int64_t w) {
    return k < w ? k * (k + 1) / 2 + i : w * (w + 1) / 2 + (k - w) * w + i;
}

}  // namespace zelmo
