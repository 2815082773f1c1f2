// The layer between the row-based separators and the seven generators:
// one generator by type with its thresholds resolved from the caller's
// marker, all enabled types on a base row (and its negation) keeping the
// cut of best efficacy, and the adders that tighten the winner and file it.
#include <cmath>
#include <utility>

#include "mip/cuts/generators/cut_tighten.hpp"
#include "mip/cuts/covers/cover.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/generators/cutgen_internal.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// A type number is at once an index into kKinds, a bit position in the callers' mask and a case in
// cut_postprocess, so the three must be changed together. Types 3 and 5 are distinct generators
// filed under the same kind, which means the kind alone does not tell them apart.
constexpr int kTypes = 7;
constexpr int kKinds[kTypes] = {kCutGubCover, kCutCover, kCutLocalCover, kCutMir, kCutFractional, kCutMir,
                                kCutFlowCover};

// The two scratch rows are created on first use and stay with the workspace. If the second
// creation fails, the first row remains and a later call picks it up.
int ensure_rows(zlmenv* env, cutgen_workspace* ws) {
    if (ws->work_row_a == nullptr)
        if (cutgen_row_create(env, &ws->work_row_a, ws) != 0) return 1001;
    if (ws->work_row_b == nullptr)
        if (cutgen_row_create(env, &ws->work_row_b, ws) != 0) return 1001;
    return 0;
}

// The base row times -1 (the origin tag follows unless mixed).
void negate(cutgen_row* row, detclock* ticks) { cutgen_row_scale(row, ticks, -1.0); }

// Scores the row as a <= cut. The result serves only to rank candidates against each other; the
// score handed to callers is the generator's own.
double efficacy(const cutgen_row* cut, const double* x, const double* ref, const double* lb, const double* ub,
                const double* redcost, detclock* ticks) {
    return cut_score(cut->nnz, 'L', cut->ind, cut->val, x, ref, cut->rhs, 0.001, lb, ub, redcost, nullptr, nullptr,
                     nullptr, nullptr, nullptr, ticks);
}

}  // namespace

// An out-of-range type maps to the cover kind, so no caller can index past the table.
int cutgen_type_kind(int type) { return type >= 0 && type < kTypes ? kKinds[type] : kCutCover; }

// Runs one generator on base as given, without negating it. out is cleared first, so an unknown
// type returns 0 with an empty row and a zero score. Callers take a positive score as the sign
// that out holds a usable cut.
int cut_postprocess(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, const cutgen_row* base, const double* x,
                    const double* redcost, double a, double b, const std::int32_t* bstat, const int* choice, int type,
                    cutgen_row* out, double* delta, double* score) {
    if (delta != nullptr) *delta = 0.0;
    if (score != nullptr) *score = 0.0;
    detclock* ticks = clk_current(env);
    cutgen_row_clear(out, ticks);
    if (type < 0 || type >= kTypes) return 0;
    // The markers are recognised by exact comparison, so callers must pass the constants
    // themselves. Defaults give t = 0.1, h = 0.05, v = -0.001; relaxed gives t = 0.01, h = 0.001,
    // v = -1e-5. Any other b is used directly: 0.02 gives t = v = 0.02 with h left at 0.05.
    const bool first = b == kCutgenDefaults, second = b == kCutgenRelaxed;
    const double t = first ? 0.1 : second ? 0.1 * 0.1 : b;
    const double h = second ? 0.001 : 0.05;
    const double v = first ? -0.001 : second ? -1e-5 : b;
    double s = 0.0;
    int st = 0;
    switch (type) {
        case 0: st = cutgen_gub_cover(env, state, ws, base, x, out, t, &s); break;
        case 1: st = cutgen_cover(env, state, ws, base, x, redcost, t, out, &s); break;
        case 2: st = cutgen_local_cover(env, state, ws, base, x, redcost, t, out, &s); break;
        // The one generator that receives delta; for every other type it stays at the zero set
        // above.
        case 3: st = cutgen_cmir(env, ws, base, x, out, delta, a, h, v, &s, ticks); break;
        case 4: st = cutgen_gmi_lattice(env, ws, base, x, bstat, choice, h, v, out, &s, ticks); break;
        case 5: st = cutgen_strong_cg(env, ws, base, x, out, &s, a, h, v, ticks); break;
        default: st = cutgen_flowcover(env, ws, base, x, out, &s, v, ticks); break;
    }
    if (score != nullptr) *score = s;
    return st;
}

// Tries the enabled types and keeps one winner by swapping two scratch rows, so no cut is copied.
// base is negated in place during the run and turned back before returning, so it must not be read
// elsewhere meanwhile. The row in best belongs to the workspace and lasts only until the next run
// clears it. best is set even when nothing was found, so callers must test the score too.
int cutgen_run_types(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cutgen_row* base, int passes,
                     const double* x, double a, double b, const double* incumbent, const double* lb, const double* ub,
                     const double* redcost, const std::int32_t* bstat, const int* choice, int mask, cutgen_row** best,
                     int* type, double* delta, double* score) {
    if (type != nullptr) *type = -1;
    if (delta != nullptr) *delta = 0.0;
    if (score != nullptr) *score = 0.0;
    if (best != nullptr) *best = nullptr;
    if (int st = ensure_rows(env, ws); st != 0) return st;
    detclock* ticks = clk_current(env);
    cutgen_row* cand = ws->work_row_a;
    cutgen_row* keep = ws->work_row_b;
    // Clears the winner left by an earlier run, so that keep is empty if no type succeeds this
    // time.
    cutgen_row_clear(keep, ticks);
    double E = 0.0, best_score = 0.0, D = 0.0;
    int best_type = -1;
    int status = 0;
    int negated = 0;
    // passes = 0 uses base alone and passes = 1 adds its negation. The sign flips only at pass 1.
    for (int pass = 0; pass <= passes && status == 0; ++pass) {
        if (pass == 1) {
            negate(base, ticks);
            negated = 1;
        }
        for (int t = 0; t < kTypes && status == 0; ++t) {
            clk_charge(ticks, 1);
            if ((mask & (1 << t)) == 0) continue;
            double s = 0.0, dl = 0.0;
            status = cut_postprocess(env, state, ws, base, x, redcost, a, b, bstat, choice, t, cand, &dl, &s);
            if (status != 0) break;
            bool became_best = false;
            if (s > 0) {
                const double e = efficacy(cand, x, incumbent, lb, ub, redcost, ticks);
                // The strict comparison lets the earlier type win ties, and starting from E = 0
                // means a candidate without positive efficacy is never kept.
                if (e > E) {
                    // The winner moves to keep and the old one becomes the next candidate's space,
                    // which cut_postprocess clears before writing.
                    std::swap(cand, keep);
                    E = e;
                    best_type = t;
                    best_score = s;
                    became_best = true;
                }
            }
            // The first nonzero delta is remembered even if its cut loses; a later winner replaces
            // it only with a nonzero delta of its own. If a losing cut gives 0.5 and a winner then
            // gives 2, D ends at 2, and a further winner with 0 leaves it there.
            if (D == 0.0) D = dl;
            if (became_best && dl != 0.0) D = dl;
        }
    }
    // Done before the status check, so a generator failing in the negated pass still leaves base
    // with its original sign.
    if (negated) negate(base, ticks);
    // The local pointers may have traded places, so they are stored back with the winner in
    // work_row_b.
    ws->work_row_a = cand;
    ws->work_row_b = keep;
    if (status != 0) return status;
    if (best != nullptr) *best = keep;
    if (type != nullptr) *type = best_type;
    if (delta != nullptr) *delta = D;
    if (score != nullptr) *score = best_type >= 0 ? best_score : 0.0;
    return 0;
}

// Copies the winner into the caller's row, which then survives later runs on the workspace. dest
// must be a different row from base, since it is cleared before base is read, and it stays empty
// on failure or when no cut is found.
int cutgen_run_types_into(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cutgen_row* base, int passes,
                          const double* x, double a, double b, const double* incumbent, const double* lb,
                          const double* ub, const double* redcost, const std::int32_t* bstat, const int* choice,
                          int mask, cutgen_row* dest, int* type, double* delta, double* score) {
    detclock* ticks = clk_current(env);
    cutgen_row_clear(dest, ticks);
    cutgen_row* best = nullptr;
    double s = 0.0;
    const int st = cutgen_run_types(env, state, ws, base, passes, x, a, b, incumbent, lb, ub, redcost, bstat, choice,
                                    mask, &best, type, delta, &s);
    if (score != nullptr) *score = s;
    if (st == 0 && s > 0 && best != nullptr) cutgen_row_copy(dest, best, ticks);
    return st;
}

// Consumes the row: whatever the pool answers, it comes back empty and ready for the next
// generator. count and nonzeros are running totals that are added to and never reset here, so the
// caller sets their starting values.
int cutgen_row_add_tightened(zlmenv* env, cutgen_workspace* ws, cut_pool* pool, cutgen_row* row, int kind, int* count,
                             std::int64_t* nonzeros) {
    detclock* ticks = clk_current(env);
    // The tightening below works directly on the row's arrays, length and right-hand side, so a
    // column map kept from before could point at entries that have moved or gone.
    cutgen_row_forget_map(row, ticks);
    int tst = 0;
    cut_tighten_row(env, ws->ctype, ws->lb_glob, ws->ub_glob, 3, &row->nnz, &row->rhs, row->ind, row->val, nullptr,
                    &tst);
    // Taken after tightening and before the clear, so the total counts the entries actually filed.
    const std::int32_t nnz = row->nnz;
    int dup = 0, position = -1, rejected = 0;
    const int st = cpool_add_cut_to_pool(env, pool, kind, row->status, nnz, 'L', row->rhs, kCutNoRatioLimit, row->ind,
                                         row->val, &dup, &position, &rejected);
    cutgen_row_clear(row, ticks);
    row->origin = 0;
    // A cut rejected by the pool is left out of the totals but is no error; the status returned is
    // still 0.
    if (st == 0 && rejected == 0) {
        if (count != nullptr) ++*count;
        if (nonzeros != nullptr) *nonzeros += nnz;
    }
    return st;
}

// Files only the single best cut over all types and passes. The tightening comes after the choice,
// so type and score describe the cut as generated, not as stored. With no winner, type is -1 and
// the pool is untouched.
int cutgen_run_types_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool, cutgen_row* base,
                         int passes, double a, double b, const double* x, const double* incumbent, const double* lb,
                         const double* ub, const double* redcost, const std::int32_t* bstat, const int* choice,
                         int mask, int kind, int* type, double* delta, double* score, int* count,
                         std::int64_t* nonzeros) {
    cutgen_row* best = nullptr;
    int t = -1;
    double s = 0.0;
    int st = cutgen_run_types(env, state, ws, base, passes, x, a, b, incumbent, lb, ub, redcost, bstat, choice, mask,
                              &best, &t, delta, &s);
    if (type != nullptr) *type = t;
    if (score != nullptr) *score = s;
    if (st == 0 && s > 0 && best != nullptr)
        st = cutgen_row_add_tightened(env, ws, pool, best, kind == kCutgenKindByType ? cutgen_type_kind(t) : kind,
                                      count, nonzeros);
    return st;
}

// Takes base as const because no negated pass is made. An unknown type yields a zero score, and
// therefore nothing is filed.
int cutgen_run_one_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool,
                       const cutgen_row* base, const double* x, double a, double b, const double* redcost,
                       const std::int32_t* bstat, const int* choice, int type, int kind, double* delta, double* score,
                       int* count, std::int64_t* nonzeros) {
    if (score != nullptr) *score = 0.0;
    if (int st = ensure_rows(env, ws); st != 0) return st;
    double s = 0.0;
    int st = cut_postprocess(env, state, ws, base, x, redcost, a, b, bstat, choice, type, ws->work_row_a, delta, &s);
    if (score != nullptr) *score = s;
    if (st == 0 && s > 0)
        st = cutgen_row_add_tightened(env, ws, pool, ws->work_row_a,
                                      kind == kCutgenKindByType ? cutgen_type_kind(type) : kind, count, nonzeros);
    return st;
}

namespace {

// The two variants that add as they go: every cut (all) or the first per
// pass. out_types receives the bit mask of the types that gave cuts (all)
// or the lowest such type (first).
int run_adding(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool, cutgen_row* base,
               int passes, double a, double b, const double* x, const double* redcost, const std::int32_t* bstat,
               const int* choice, int mask, int kind, bool all, int* out_types, double* delta, double* largest,
               int* count, std::int64_t* nonzeros) {
    // The empty result differs by mode: 0 is an empty bit mask, -1 is no type at all.
    int types = all ? 0 : -1;
    double top = 0.0, D = 0.0;
    if (int st = ensure_rows(env, ws); st != 0) return st;
    detclock* ticks = clk_current(env);
    int status = 0;
    for (int pass = 0; pass <= passes && status == 0; ++pass) {
        if (pass == 1) negate(base, ticks);
        for (int t = 0; t < kTypes && status == 0; ++t) {
            if ((mask & (1 << t)) == 0) continue;
            double s = 0.0, dl = 0.0;
            status = cut_postprocess(env, state, ws, base, x, redcost, a, b, bstat, choice, t, ws->work_row_a, &dl, &s);
            // Keeps the first nonzero delta of the run, whether or not its cut is filed, as there
            // is no winner here to prefer.
            if (D == 0.0) D = dl;
            if (status != 0 || s <= 0) continue;
            top = std::fmax(top, s);
            // Filing empties work_row_a, so the same row serves each type in turn and no second
            // buffer is needed.
            status = cutgen_row_add_tightened(env, ws, pool, ws->work_row_a,
                                              kind == kCutgenKindByType ? cutgen_type_kind(t) : kind, count, nonzeros);
            if (all) {
                // Cuts from types 1 and 3 give 2 + 8 = 10. The bit records that the generator
                // found a cut, even if the pool then rejected it.
                types |= 1 << t;
            } else {
                // The break ends this pass only, so the negated row may still add a cut. If the
                // first pass stops at type 4 and the second at type 1, the result is 1.
                if (types < 0 || t < types) types = t;
                break;
            }
        }
    }
    if (passes >= 1) negate(base, ticks);
    if (out_types != nullptr) *out_types = types;
    if (delta != nullptr) *delta = D;
    if (largest != nullptr) *largest = top;
    return status;
}

}  // namespace

// Files at most one cut per pass, the first type in numeric order with a positive score, without
// ranking by efficacy. This spares the remaining generators of the pass.
int cutgen_run_first_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool, cutgen_row* base,
                         int passes, double a, double b, const double* x, const double* redcost,
                         const std::int32_t* bstat, const int* choice, int mask, int kind, int* first_type,
                         double* delta, double* largest, int* count, std::int64_t* nonzeros) {
    return run_adding(env, state, ws, pool, base, passes, a, b, x, redcost, bstat, choice, mask, kind, false,
                      first_type, delta, largest, count, nonzeros);
}

// Files every cut found, so one base row can add up to seven cuts per pass. largest is the
// greatest generator score, not an efficacy.
int cutgen_run_all_add(zlmenv* env, mip_solve_state* state, cutgen_workspace* ws, cut_pool* pool, cutgen_row* base,
                       int passes, double a, double b, const double* x, const double* redcost,
                       const std::int32_t* bstat, const int* choice, int mask, int kind, int* type_mask,
                       double* delta, double* largest, int* count, std::int64_t* nonzeros) {
    return run_adding(env, state, ws, pool, base, passes, a, b, x, redcost, bstat, choice, mask, kind, true, type_mask,
                      delta, largest, count, nonzeros);
}

}  // namespace zelmo
