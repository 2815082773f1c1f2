// Change notification: every change to a problem ends with a change code,
// and each code drops exactly the derived data the change makes wrong. The
// codes map to fixed sequences of steps, each acting on one derived record
// (and doing nothing when that record is absent).
#include "analysis/analysis.hpp"
#include "barrier/barrier.hpp"
#include "env/env.hpp"
#include "lu/lu.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "qp/qp.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

enum step : std::uint8_t {
    // Must stay 0: shorter initialisers of a step_list are filled with zeros, and those zeros are
    // what ends the list.
    kEnd = 0,
    kBase,
    kCopy2,
    kStatus,
    kPrimal,
    kDual,
    kWork,
    kFactor,
    // Invalidates the factor where kFactor frees it. The row-wise matrix has the same split, with
    // kRowwise freeing and the two stale steps marking.
    kFactorStale,
    kSolution,
    kSolCurrent,
    kSolExists,
    kRowwise,
    kRowwiseStale,
    kRowwiseStaleLink,
    kIis,
    kConflict,
    kPresolve,
    kBarrier,
    kMipState,
    kSymmetry,
    kQSub,
    kQSubNotify,
    kQSubBounds,
    kQFactors,
    kSifting,
    kBenders,
    // The three pool steps make the same call with 1, 2 or 3 as its argument; a list uses at most
    // one of them.
    kPool1,
    kPool2,
    kPool3,
    kRatioCosts,
    kDualNorms,
    kWorkFlag1,
    kWorkFlag2,
    kBasis,
    kProtected,
    kScale,
    kPm1,
    kMipReset,
    kFilterTypes,
    kFilters,
    kPoolFree,
    // Stands for the whole sequence in chg_drop_all, without kBase; kDropAllBase runs kBase first.
    kDropAll,
    kDropAllBase,
};

// The longest lists, kCode30 and kCode32, have 20 steps. A list that filled all 24 places would
// have no end mark, which is why the loops test the index as well.
constexpr int kMaxSteps = 24;
using step_list = step[kMaxSteps];

// Step lists of the codes 1 to 66, in the order they run.
constexpr step_list kCode3 = {kBase, kCopy2, kStatus, kRowwiseStaleLink, kSolCurrent, kRatioCosts,
                              kWorkFlag1, kWorkFlag2, kIis, kConflict, kPresolve, kBarrier,
                              kMipState, kPool1, kSymmetry, kQSub, kSifting, kBenders, kPm1};
// The list of code 3 without the five steps on the row-wise matrix, the solution flag, the ratio
// costs and the two simplex flags.
constexpr step_list kCode8 = {kBase, kCopy2, kStatus, kIis, kConflict, kPresolve, kBarrier,
                              kMipState, kPool1, kSymmetry, kQSub, kSifting, kBenders, kPm1};
// kDropAllBase leaves out the basis, scaling, quadratic factors, pool and pm1_class, so lists that
// need those gone name them separately.
constexpr step_list kCode18 = {kDropAllBase, kPm1, kPool1};
constexpr step_list kCode25 = {kDropAllBase, kQFactors, kPm1, kPool1};
// Differs from kCode32 in the pool step alone: 3 here, 1 there. An edit to one list usually
// concerns the other.
constexpr step_list kCode30 = {kBase, kCopy2, kStatus, kRowwiseStaleLink, kPrimal, kDual, kWork,
                               kFactor, kSolution, kIis, kConflict, kPresolve, kBarrier, kMipState,
                               kPool3, kSymmetry, kQSub, kSifting, kBenders, kPm1};
constexpr step_list kCode32 = {kBase, kCopy2, kStatus, kRowwiseStaleLink, kPrimal, kDual, kWork,
                               kFactor, kSolution, kIis, kConflict, kPresolve, kBarrier, kMipState,
                               kPool1, kSymmetry, kQSub, kSifting, kBenders, kPm1};
// Takes the primal state but neither the dual state nor the factor, so owed dual norms are not
// settled for this code.
constexpr step_list kCode38 = {kStatus, kPrimal, kBarrier, kSifting, kBenders};
constexpr step_list kCode41 = {kStatus, kPrimal, kDual, kWork, kFactor, kSolution, kRowwise,
                               kBarrier, kSifting, kBenders};
// kDualNorms comes with kFactorStale here, so owed norms are given up, not solved. kCode44 is this
// list without kCopy2, kPresolve, kMipState and kPool1.
constexpr step_list kCode42 = {kCopy2, kStatus, kRowwiseStale, kSolCurrent, kRatioCosts,
                               kDualNorms, kFactorStale, kSolExists, kBarrier, kPresolve,
                               kMipState, kPool1, kQSubNotify, kSifting};
constexpr step_list kCode55 = {kSolCurrent, kRatioCosts, kSifting};

// The lists are static, so the returned pointer stays valid after the call. Codes that share a
// list get the same pointer, and null means that the code has no steps.
const step* steps_of(std::int32_t code) {
    static constexpr step_list kCode1 = {kBase, kPresolve, kBarrier, kMipState, kPool1, kSymmetry, kPm1};
    // Code 1 plus kFactor and kSolution. Those two make owed dual norms be settled first, which
    // code 1 does not.
    static constexpr step_list kCode2 = {kBase, kFactor, kSolution, kPresolve, kBarrier, kMipState,
                                         kPool1, kSymmetry, kPm1};
    // Marks the bounds of the KKT record stale through kQSubBounds, while code 5 drops that record
    // with kQSub.
    static constexpr step_list kCode4 = {kBase, kCopy2, kStatus, kSifting, kRowwiseStale, kSolCurrent,
                                         kRatioCosts, kWorkFlag2, kIis, kConflict, kPresolve, kBarrier,
                                         kMipState, kPool1, kSymmetry, kQSubBounds, kBenders};
    static constexpr step_list kCode5 = {kCopy2, kStatus, kSifting, kRowwiseStale, kSolCurrent,
                                         kRatioCosts, kWorkFlag1, kWorkFlag2, kIis, kConflict,
                                         kPresolve, kBarrier, kMipState, kPool1, kSymmetry, kQSub};
    static constexpr step_list kCode6 = {kBase, kCopy2, kStatus, kRowwiseStaleLink, kIis, kConflict,
                                         kPresolve, kBarrier, kMipState, kPool1, kSymmetry, kQSub,
                                         kSifting, kBenders, kPm1};
    static constexpr step_list kCode12 = {kBase, kCopy2, kStatus, kSolCurrent, kRatioCosts, kPresolve,
                                          kBarrier, kMipState, kPool1, kQSub, kQFactors, kBenders,
                                          kSifting};
    // The same steps as code 12, with kSifting moved from the end to third place.
    static constexpr step_list kCode13 = {kBase, kCopy2, kSifting, kStatus, kSolCurrent, kRatioCosts,
                                          kPresolve, kBarrier, kMipState, kPool1, kQSub, kQFactors,
                                          kBenders};
    static constexpr step_list kCode14 = {kBase, kCopy2, kSifting, kStatus, kSolCurrent, kRatioCosts,
                                          kPresolve, kBarrier, kMipState, kPool2, kSymmetry, kQSub,
                                          kBenders, kSifting};
    static constexpr step_list kCode16 = {kBase, kCopy2, kStatus, kSifting, kSolCurrent, kRatioCosts,
                                          kPresolve, kBarrier, kMipState, kPool2, kSymmetry, kQSub,
                                          kBenders};
    static constexpr step_list kCode17 = {kDropAllBase, kBasis, kProtected, kScale, kPm1, kFilters,
                                          kPoolFree};
    static constexpr step_list kCode24 = {kBase, kCopy2};
    // Clears the mark that a solution exists but frees neither the solution nor the factor, unlike
    // kCode30.
    static constexpr step_list kCode29 = {kBase, kCopy2, kSolExists, kStatus, kRowwiseStaleLink,
                                          kPrimal, kDual, kWork, kIis, kConflict, kPresolve, kBarrier,
                                          kMipState, kPool3, kSymmetry, kQSub, kSifting, kBenders, kPm1};
    static constexpr step_list kCode35 = {kBase, kCopy2, kStatus, kRowwiseStaleLink, kPrimal, kDual,
                                          kWork, kFactor, kSolution, kIis, kConflict, kPresolve,
                                          kBarrier, kMipState, kPool1, kSymmetry, kQSub, kPm1, kBenders};
    static constexpr step_list kCode36 = {kStatus, kRowwiseStaleLink, kSolCurrent, kDual, kBarrier,
                                          kSifting, kBenders};
    static constexpr step_list kCode37 = {kStatus, kSolCurrent, kDual, kBarrier, kSifting, kBenders};
    static constexpr step_list kCode40 = {kStatus, kPrimal, kDual, kWork, kFactor, kSolution, kRowwise,
                                          kSifting, kBenders};
    static constexpr step_list kCode44 = {kStatus, kRowwiseStale, kSolCurrent, kRatioCosts,
                                          kDualNorms, kFactorStale, kSolExists, kBarrier, kQSubNotify,
                                          kSifting};
    // Touches nothing but the dual norms.
    static constexpr step_list kCode45 = {kDualNorms};
    // kDualNorms stands before kFactor, but its place does not matter to drops_owed_norms: finding
    // it anywhere in the list rules out settling.
    static constexpr step_list kCode46 = {kStatus, kRatioCosts, kDualNorms, kPrimal, kFactor,
                                          kSolution, kRowwise, kBarrier, kBenders};
    static constexpr step_list kCode52 = {kRowwiseStale, kSolCurrent, kRatioCosts, kWorkFlag1,
                                          kWorkFlag2, kDualNorms, kFactorStale, kSolExists, kSifting};
    static constexpr step_list kCode53 = {kCopy2, kStatus, kPresolve, kMipState, kSymmetry, kSifting};
    static constexpr step_list kCode54 = {kRowwiseStale, kSolCurrent, kRatioCosts, kDualNorms, kSifting};
    static constexpr step_list kCode57 = {kDropAllBase, kBasis, kFilters, kPoolFree};
    static constexpr step_list kCode58 = {kPrimal, kDual, kWork, kFactor, kRowwise};
    static constexpr step_list kCode62 = {kStatus, kSifting, kBenders};
    // kCode18 with kBasis added. Since the basis goes, owed norms are not settled here, whereas
    // for kCode18 they are.
    static constexpr step_list kCode63 = {kDropAllBase, kBasis, kPm1, kPool1};
    static constexpr step_list kCode64 = {kStatus};
    static constexpr step_list kCode65 = {kStatus, kPrimal, kDual, kBarrier, kWork, kFactor, kSolution,
                                          kRowwise, kSifting};
    // Uses kDropAll, so kBase does not run, and drops the filters' types but not the filters
    // themselves as code 17 does.
    static constexpr step_list kCode66 = {kMipReset, kDropAll, kBasis, kQSubNotify, kPm1, kScale,
                                          kQFactors, kFilterTypes, kPoolFree};
    switch (code) {
        case 1: return kCode1;
        case 2: return kCode2;
        case 3: case 59: return kCode3;
        case 4: return kCode4;
        case 5: return kCode5;
        case 6: return kCode6;
        case 7: case 9: case 11: case 28: case 61: return kCode18;
        case 8: case 10: return kCode8;
        case 12: return kCode12;
        case 13: return kCode13;
        case 14: return kCode14;
        case 16: return kCode16;
        case 17: return kCode17;
        case 18: case 19: case 20: case 23: return kCode18;
        case 24: return kCode24;
        case 25: case 26: case 27: return kCode25;
        case 29: return kCode29;
        case 30: case 31: return kCode30;
        case 32: case 33: case 34: return kCode32;
        case 35: return kCode35;
        case 36: return kCode36;
        case 37: return kCode37;
        case 38: case 39: return kCode38;
        case 40: return kCode40;
        case 41: case 47: case 49: case 50: case 51: return kCode41;
        case 42: case 43: return kCode42;
        case 44: return kCode44;
        case 45: return kCode45;
        case 46: return kCode46;
        case 52: return kCode52;
        case 53: return kCode53;
        case 54: return kCode54;
        case 55: case 56: return kCode55;
        case 57: return kCode57;
        case 58: return kCode58;
        case 62: return kCode62;
        case 63: return kCode63;
        case 64: return kCode64;
        case 65: return kCode65;
        case 66: return kCode66;
        default: return nullptr;  // 15, 21, 22, 48, 60 and anything outside 1..66
    }
}

// Carries out one step by calling the owner of the record concerned. The drop-all steps call back
// into chg_drop_all, whose own list has no drop-all step, so the nesting ends there.
void run_step(zlmenv* env, zlmlp* lp, step s) {
    switch (s) {
        case kEnd: break;
        case kBase: lp_drop_copy_a(env, lp); break;
        case kCopy2: lp_drop_copy_b(env, lp); break;
        case kStatus: lp_clear_status(lp); break;
        case kPrimal: pspx_free_state(env, lp); break;
        case kDual: dspx_free_state(env, lp); break;
        case kWork: lp_drop_simplex_record(env, lp); break;
        case kFactor: lu_free_owned(env, lp); break;
        case kFactorStale: lu_invalidate_owned(env, lp); break;
        case kSolution: lp_drop_solution(env, lp); break;
        case kSolCurrent: lp_clear_solution_flag(lp); break;
        case kSolExists: lp_clear_solution_exists(lp); break;
        case kRowwise: spx_rowmat_free(env, lp); break;
        case kRowwiseStale: spx_rowmat_invalidate(lp); break;
        case kRowwiseStaleLink: spx_rowmat_invalidate_all(lp); break;
        case kIis: lp_drop_iis(env, lp); break;
        case kConflict: conflict_free(env, &lp->conflict); break;
        case kPresolve: pre_free_state(env, lp); break;
        case kBarrier: bar_free_of_problem(env, lp); break;
        case kMipState:
            // The guard means a problem without a MIP record is passed over; for kSymmetry it also
            // keeps a null record from being handed on.
            if (lp->mip != nullptr) bc_state_free(env, lp);
            break;
        case kSymmetry:
            if (lp->mip != nullptr) mip_release_symmetry(env, lp->mip);
            break;
        case kQSub: qp_drop_kkt(env, lp); break;
        case kQSubNotify: qp_notify_kkt(env, lp); break;
        case kQSubBounds: qp_kkt_bounds_stale(lp); break;
        case kQFactors: qp_drop_factors(env, lp); break;
        case kSifting: sift_free_state(env, lp); break;
        case kBenders: bend_free_record(env, &lp->benders); break;
        case kPool1: pool_note_problem_change(env, lp, 1); break;
        case kPool2: pool_note_problem_change(env, lp, 2); break;
        case kPool3: pool_note_problem_change(env, lp, 3); break;
        case kRatioCosts: dspx_mark_costs_stale(lp); break;
        case kDualNorms: dnorms_invalidate(lp); break;
        case kWorkFlag1: lp_clear_simplex_flag(lp); break;
        case kWorkFlag2: lp_clear_simplex_flag2(lp); break;
        case kBasis: lp_drop_basis(env, lp); break;
        case kProtected: lp_drop_record72(env, lp); break;
        case kScale: scale_drop_factors(env, lp); break;
        // Frees nothing: the stored class is set back to -1.
        case kPm1: lp->data->pm1_class = -1; break;
        case kMipReset: mip_data_reset(env, lp, 3); break;
        // The filters are passed by value here and by address in kFilters, since this step keeps
        // the filter record itself.
        case kFilterTypes: pool_filters_drop_types(env, lp->pool_filters); break;
        case kFilters: pool_filters_free(env, &lp->pool_filters); break;
        case kPoolFree: pool_free(env, &lp->pool); break;
        case kDropAll: chg_drop_all(env, lp, 0); break;
        case kDropAllBase: chg_drop_all(env, lp, 1); break;
    }
}

// Whether the steps drop what owed dual norms are solved from (the dual
// state, the factor, the solution) while the basis they would be stored
// with stays valid. Norms solved at once would have stayed with that basis,
// so owed ones are settled first; a code that drops the basis or declares
// its norms invalid takes them either way.
bool drops_owed_norms(const step* steps) {
    // The result cannot be returned at the first match, because a later step may still rule it
    // out. Code 63 sets drops at kDropAllBase, then meets kBasis and gives false; code 2 meets
    // kFactor and no such step, and gives true.
    bool drops = false;
    for (int i = 0; i < kMaxSteps && steps[i] != kEnd; ++i) {
        switch (steps[i]) {
            case kBasis:
            case kDualNorms: return false;
            case kDual:
            case kFactor:
            case kFactorStale:
            case kSolution:
            case kSolExists:
            // The drop-all steps count because their sequence holds kDual, kFactor and kSolution.
            case kDropAll:
            case kDropAllBase: drops = true; break;
            default: break;
        }
    }
    return drops;
}

// Settling must come before the first step, as it needs the dual state, factor and solution that
// the steps are about to remove. Its result is ignored: the change has to be carried through even
// if the norms cannot be had.
void run_code(zlmenv* env, zlmlp* lp, const step* steps) {
    if (lp->dspx != nullptr && lp->dspx->norms_owed != 0 && drops_owed_norms(steps))
        (void)dspx_settle_owed_norms(env, lp);
    for (int i = 0; i < kMaxSteps && steps[i] != kEnd; ++i) {
        // Tested again before every step, so the rest of the list is skipped once the problem is
        // no longer valid.
        if (!lp_is_valid(lp)) return;
        run_step(env, lp, steps[i]);
    }
}

}  // namespace

// Runs the steps directly, not through run_code, so it settles no owed norms. When reached from a
// step list, run_code has dealt with them already; a direct caller gets the drop alone.
void chg_drop_all(zlmenv* env, zlmlp* lp, std::int32_t with_base) {
    // Walked by a range loop, so it needs no kEnd and is not bound by kMaxSteps.
    static constexpr step kAll[] = {kCopy2, kStatus, kPrimal, kDual, kWork, kFactor, kSolution,
                                    kRowwise, kIis, kConflict, kPresolve, kBarrier, kMipState,
                                    kSymmetry, kQSub, kSifting, kBenders};
    if (!lp_is_valid(lp)) return;
    // The base step goes first, as it does in the step lists that name it.
    if (with_base) run_step(env, lp, kBase);
    for (step s : kAll) run_step(env, lp, s);
}

// Unknown codes and invalid problems are ignored without an error, so a caller cannot learn from
// here that a code had no steps.
void chg_notify(zlmenv* env, zlmlp* lp, std::int32_t code) {
    const step* steps = steps_of(code);
    if (steps == nullptr || !lp_is_valid(lp)) return;
    run_code(env, lp, steps);
    if (code != 66) return;
    // An advanced-start reset resets the whole chain of base problems; the
    // bases themselves stay.
    for (zlmlp* b = lp->base; lp_is_valid(b); b = b->base) run_code(env, b, steps);
}

}  // namespace zelmo
