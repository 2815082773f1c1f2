// The refactorization route: a basis chosen from a candidate set of any
// size, completed by logical columns on the rows the candidates leave
// uncovered; the factorization of a column subset; the search for dependent
// equality rows. Every routine exists in the four copies (one template over
// <V, P>, copies named by the suffixes _d32, _x64, _x32; copy A carries none
// or _d64 where the dispatcher takes the plain name).
#pragma once

#include <atomic>
#include <cstdint>

#include "lu/lu_factor.hpp"

namespace zelmo {

// Test probe: the number of fresh factorizations run so far in the process.
extern std::atomic<std::int64_t> lu_fresh_runs;
// Test probe: the dense tails factored by the BLAS library so far.
extern std::atomic<std::int64_t> lu_dense_library_runs;
// Test probe: the kernel calls that ended in a restart request so far.
extern std::atomic<std::int64_t> lu_refactor_restarts;
// Offered columns entered in batches, and the row-file rewrites that made
// room for them (one per batch).
extern std::atomic<std::int64_t> lu_refac_batched_columns;
extern std::atomic<std::int64_t> lu_refac_row_relays;

// Row pattern of one triangular-selection pass over the open rows: per row
// its entries from start, active (candidate undecided) and stale (decided,
// not yet purged); an entry is the candidate's list index k when usable as
// a pivot, -(k + 1) when too small.
struct lu_trisel_pattern {
    std::int64_t* start;
    std::int32_t* active;
    std::int32_t* stale;
    std::int32_t* entry;
};

// One greedy pass choosing columns that can be placed triangularly against
// the open rows: column singletons first, then (row_phase) rows with one
// undecided entry and, with row_choice, the rows of least weight x count,
// where the best column of merit per entry is kept and the others rejected.
// Selected columns go to sel_out (*nsel), their rows to rows_out; with at
// least one selected, *nnz_out receives their entry total and the
// candidate list is compacted to the candidates not chosen. 0 or 1001.
int lu_trisel_pass(zlmenv* env, zlmlp* lp, std::int32_t* sel_out, std::int32_t* nsel, std::int64_t* nnz_out,
                   std::int32_t* cand, double ceiling, double tol, std::int32_t* ncand, const std::int32_t* placed,
                   std::int32_t nplaced, const double* row_weight, const double* col_merit,
                   const std::int32_t* row_flags, const std::int32_t* row_need, int value_test, int row_phase,
                   int row_choice, std::int64_t budget, std::int32_t limit, std::int32_t* rows_out,
                   std::int32_t* nrows_out, detclock* clk);

// Three passes (without and with the row choice, then singletons alone on
// the rows left), appending behind the *nsel columns already in sel_out up
// to limit in all. need_mode: rows are marked through the row needs, else
// through the row flags; the caller's arrays are not changed. 0 or 1001.
int lu_trisel_select(zlmenv* env, zlmlp* lp, std::int32_t* sel_out, std::int32_t* nsel, std::int64_t* nnz,
                     std::int32_t* cand, std::int32_t* ncand, double ceiling, double tol,
                     const std::int32_t* placed, std::int32_t nplaced, const double* row_weight,
                     const double* col_merit, const std::int32_t* row_flags, const std::int32_t* row_need,
                     int need_mode, std::int32_t limit, detclock* clk);

// Keeps the working list between m and floor(1.5 m) columns with a
// triangular core at its end: columns of merit below seltol leave a list
// longer than 1.2 m, and of a list longer than m the columns outside the
// core beyond the bound move to the end of the pool, least merit first.
// With the rebuild switch on the list is merged into the pool, the core
// chosen from it and the list refilled by merit up to min(1.5 m, rows in
// need). The pool must have room for both lists. 0 or 1001.
int lu_trisel_update_list(zlmenv* env, zlmlp* lp, std::int32_t* nlist, std::int32_t* list, std::int32_t* npool,
                          std::int32_t* pool, double seltol, double abstol, const double* row_weight,
                          const double* col_merit, const std::int32_t* row_need, int rebuild);

// One kernel call: selects pivot columns among the candidates by threshold
// Markowitz elimination, drops the others and (without a row mask)
// completes the basis on every uncovered row by its range column, else its
// slack, else a new unit column; the elimination that chose the columns is
// completed in place and becomes the factor. While the candidate set is
// small, and whenever its search runs dry with rows uncovered, further
// columns are offered to the elimination where it stands: pool columns
// first (those examined leave the pool). cand must have room for
// max(*ncand, m) entries (floor(1.5 m) with a restart request); on success
// its first m entries are the basis in position order; with a row mask it
// holds the selection list (at most cand_room entries) whose positions the
// elimination uses, and each pool batch is eliminated afresh with the
// columns kept. row_flags (m entries, may be NULL) receives 1 for every row
// that has its pivot or lies outside the row mask.
//
// Once the pool is spent with rows still uncovered (and no row mask), the
// extension inputs below bring further columns: the rows of priority at or
// above the threshold take their range or slack column, then the nucleus
// list is offered (its examined columns leave it); in the kernel mode with
// an empty nucleus, short structural columns that reach an uncovered row
// of low priority are chosen triangularly, the other uncovered rows take
// their logical columns, and the chosen columns are offered. All members
// may be absent.
struct lu_kernel_ext {
    std::int32_t* nnucleus = nullptr;
    std::int32_t* nucleus = nullptr;
    double priority = 0.0;
    const double* row_prio = nullptr;
    const double* col_prio = nullptr;
    const double* growth = nullptr;
    int kernel_mode = 0;
    // The restart request (may be absent): set when an offer chose more
    // columns than can enter the elimination in place; the call then
    // returns 0 with the enlarged list in cand (room cand_room) and no
    // factor, and the caller calls again.
    std::int32_t* restart = nullptr;
};

template <class V, class P>
int lu_markowitz_kernel(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand, std::int32_t cand_room,
                        std::int32_t* npool,
                        std::int32_t* pool, double markowitz_tol,
                        double abstol, double growth, std::int32_t* npivots, const std::int32_t* row_mask,
                        std::int32_t* row_flags, double* ratio_out, const lu_kernel_ext* ext = nullptr);

// Refactorization driver of one copy (see lu_refactor for the arguments);
// row_mask, row_flags_out and dep_flag belong to the column-subset route.
template <class V, class P>
int lu_refactor_core_copy(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand, std::int32_t* nnucleus,
                          std::int32_t* nucleus, double priority, double abstol, double seltol, std::int32_t npool,
                          std::int32_t* pool, double* growth, std::int32_t* npivots, const double* row_prio,
                          const double* col_prio, double* markowitz_tol, int repair, double* ratio_out,
                          int kernel_mode, const std::int32_t* row_mask, std::int32_t* row_flags_out, int dep_flag);

#define ZLM_REFACTOR_DECL(sfx)                                                                                     \
    int lu_refactor_core##sfx(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand,                    \
                              std::int32_t* nnucleus, std::int32_t* nucleus, double priority, double abstol,       \
                              double seltol, std::int32_t npool, std::int32_t* pool, double* growth,              \
                              std::int32_t* npivots, const double* row_prio, const double* col_prio,              \
                              double* markowitz_tol, int repair, double* ratio_out, int kernel_mode,               \
                              const std::int32_t* row_mask, std::int32_t* row_flags_out, int dep_flag);            \
    int lu_factor_columns##sfx(zlmenv* env, zlmlp* lp, std::int32_t ncand, const std::int32_t* cand,             \
                               std::int32_t* cand_out, std::int32_t* row_out, double markowitz_tol, double abstol, \
                               const std::int32_t* row_mask);                                                     \
    int lu_refactor_columns##sfx(zlmenv* env, zlmlp* lp, std::int32_t ncand, std::int32_t* cand,                 \
                                 const double* row_prio, const double* col_prio, double markowitz_tol,             \
                                 double abstol, std::int32_t* row_out, const std::int32_t* row_mask);
ZLM_REFACTOR_DECL()
ZLM_REFACTOR_DECL(_d32)
ZLM_REFACTOR_DECL(_x64)
ZLM_REFACTOR_DECL(_x32)
#undef ZLM_REFACTOR_DECL

// Factors a basis chosen from the candidates (cand with room for
// max(*ncand, m) entries) in the copy the factor record or the hidden
// parameters name; a 32-bit copy that overflows its positions is converted
// to 64-bit positions and the whole call runs again on the caller's lists.
// On success the head of the solution record (when there is one) receives
// the chosen columns. 0, 1256, 1001, 9002 or a stop code.
int lu_refactor(zlmenv* env, zlmlp* lp, std::int32_t* ncand, std::int32_t* cand, std::int32_t* nnucleus,
                std::int32_t* nucleus, double priority, double abstol, double seltol, std::int32_t npool,
                std::int32_t* pool, double* growth, std::int32_t* npivots, const double* row_prio,
                const double* col_prio, double* markowitz_tol, int repair, double* ratio_out, int kernel_mode);

// Column subsets in a chosen copy.
template <class V, class P>
int lu_factor_columns_copy(zlmenv* env, zlmlp* lp, std::int32_t ncand, const std::int32_t* cand,
                           std::int32_t* cand_out, std::int32_t* row_out, double markowitz_tol, double abstol,
                           const std::int32_t* row_mask);
template <class V, class P>
int lu_refactor_columns_copy(zlmenv* env, zlmlp* lp, std::int32_t ncand, std::int32_t* cand, const double* row_prio,
                             const double* col_prio, double markowitz_tol, double abstol, std::int32_t* row_out,
                             const std::int32_t* row_mask);

// Dependent equality rows: dep_flags (m) marks them, residual (m) holds
// how far each right-hand side is from consistent. The problem's own factor
// record is set aside and put back untouched. 0, 1009, 1001 or a stop code.
int lu_find_dependent_rows(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags, double* residual,
                           double abstol);
int lu_find_dependent_rows_weighted(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags,
                                    double* residual, double abstol);
template <class V, class P>
int lu_find_dependent_rows_copy(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags,
                                double* residual, double abstol, bool weighted);
#define ZLM_DEPROWS_DECL(sfx)                                                                                  \
    int lu_find_dependent_rows##sfx(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags,      \
                                    double* residual, double abstol);                                         \
    int lu_find_dependent_rows_weighted##sfx(zlmenv* env, zlmlp* lp, std::int32_t* ndep, std::int32_t* dep_flags, \
                                             double* residual, double abstol);
ZLM_DEPROWS_DECL(_d64)
ZLM_DEPROWS_DECL(_d32)
ZLM_DEPROWS_DECL(_x64)
ZLM_DEPROWS_DECL(_x32)
#undef ZLM_DEPROWS_DECL

}  // namespace zelmo
