// Condition statistics of the node relaxations' optimal bases: a sample (or
// every one) of the bases is sorted into four stability classes. The
// condition estimate runs with deterministic time suspended, so switching
// the statistics on never changes the course of a deterministic search.
#include <algorithm>

#include "analysis/analysis.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Each limit is the lowest condition number of its class, and the limits must stay in ascending
// order because mipprog_kappa_classify tests them from the largest down.
constexpr double kSuspicious = 1e7;
constexpr double kUnstable = 1e10;
constexpr double kIllposed = 1e14;
// Sample mode examines the calls whose count is a multiple of this.
constexpr std::int64_t kSampleEvery = 10;

// A plain copy of a record's figures without its lock, so they can be read under one record's lock
// and stored later under another's. The order of counts is a contract between read_figures and
// write_counts, so a change to one needs the same change in the other.
struct kappa_figures {
    double max_kappa;
    std::int64_t counts[6];  // calls, bases, stable, suspicious, unstable, ill-posed
};

// Takes no lock itself: the caller either holds the record's lock or has to keep other threads
// away from the record.
kappa_figures read_figures(const mipprog_kappa* k) {
    return {k->max_kappa, {k->calls, k->bases, k->stable, k->suspicious, k->unstable, k->illposed}};
}

// Leaves max_kappa alone, because a maximum cannot be added or subtracted like the counts; each
// caller decides what becomes of it.
void write_counts(mipprog_kappa* k, const std::int64_t* c) {
    k->calls = c[0];
    k->bases = c[1];
    k->stable = c[2];
    k->suspicious = c[3];
    k->unstable = c[4];
    k->illposed = c[5];
}

// Stable bases add nothing, so the level runs from 0 (all stable) to 1 (all ill-posed). With 100
// bases of which 1 is ill-posed, 10 unstable and 20 suspicious it is 0.01 + 0.03 + 0.002 = 0.042.
double attention_of(const mipprog_kappa* k) {
    const double b = static_cast<double>(k->bases);
    return static_cast<double>(k->illposed) / b + 0.3 * static_cast<double>(k->unstable) / b +
           0.01 * static_cast<double>(k->suspicious) / b;
}

// The getter is a plain function pointer, so the lambdas passed in must not capture anything, and
// callers name T because a lambda cannot be used to deduce it. The result is copied out before the
// lock is released.
template <typename T>
T locked_read(zlmenv* env, mipprog_kappa* k, T fallback, T (*get)(const mipprog_kappa*)) {
    if (k == nullptr) return fallback;
    prog_lock hold(env, &k->lock, false);
    return get(k);
}

// Both counts are converted before the division; dividing the integers would turn 3 of 4 into 0
// instead of 0.75.
double fraction(const mipprog_kappa* k, std::int64_t count) {
    return static_cast<double>(count) / static_cast<double>(k->bases);
}

}  // namespace

// ---------------------------------------------------------------- life cycle

mipprog_kappa* mipprog_kappa_create(zlmenv* env, int* status) {
    int rc = 0;
    // The zeroed allocation is what starts the maximum and all counts at 0.
    auto* k = static_cast<mipprog_kappa*>(mem_env_calloc(env, 1, sizeof(mipprog_kappa)));
    if (k == nullptr) {
        rc = ZLMERR_NO_MEMORY;
    } else if ((rc = thr_rwlock_init(env, &k->lock)) != 0) {
        // The function still returns k after this, so it relies on mem_free_env clearing the
        // pointer whose address it is given.
        mem_free_env(env, &k);
    }
    if (status != nullptr) *status = rc;
    return k;
}

mipprog_kappa* mipprog_kappa_clone(zlmenv* env, mipprog_kappa* source, int* status) {
    mipprog_kappa* k = mipprog_kappa_create(env, status);
    // Without a source the new record stays at zero; status was already set by the create call.
    if (k == nullptr || source == nullptr) return k;
    kappa_figures f{};
    {
        prog_lock hold(env, &source->lock, false);
        f = read_figures(source);
    }
    // No lock is needed on k, since no other thread can know the new record yet.
    k->max_kappa = f.max_kappa;
    write_counts(k, f.counts);
    return k;
}

void mipprog_kappa_free(zlmenv* env, mipprog_kappa** record) {
    if (record == nullptr || *record == nullptr) return;
    // The lock lives inside the record, so it has to be destroyed before the memory goes, and no
    // thread may still be using it.
    thr_rwlock_destroy(&(*record)->lock);
    mem_free_env(env, record);
}

// ---------------------------------------------------------------- reconciliation

void mipprog_kappa_subtract(const mipprog_kappa* a, mipprog_kappa* b) {
    // Subtracting a record from itself would wipe its counts, hence the a == b test. Neither
    // record is locked here. With 40 calls in a and 55 in b, b keeps 15, which
    // mipprog_kappa_add_from can add elsewhere without counting the 40 twice. The maximum of b
    // stays as it is.
    if (a == nullptr || b == nullptr || a == b) return;
    kappa_figures fa = read_figures(a), fb = read_figures(b);
    for (int i = 0; i < 6; ++i) fb.counts[i] -= fa.counts[i];
    write_counts(b, fb.counts);
}

void mipprog_kappa_add_from(mipprog_kappa* a, const mipprog_kappa* b) {
    if (a == nullptr || b == nullptr) return;
    kappa_figures fa = read_figures(a), fb = read_figures(b);
    for (int i = 0; i < 6; ++i) fa.counts[i] += fb.counts[i];
    write_counts(a, fa.counts);
    a->max_kappa = std::max(a->max_kappa, b->max_kappa);
}

void mipprog_kappa_copy_values(const mipprog_kappa* a, mipprog_kappa* b) {
    if (a == nullptr || b == nullptr) return;
    const kappa_figures fa = read_figures(a);
    write_counts(b, fa.counts);
    // The counts of b are replaced but its maximum can only rise: 1e8 in a and 1e12 in b leaves
    // 1e12. mipprog_kappa_copy_locked, in contrast, overwrites the maximum too.
    b->max_kappa = std::max(a->max_kappa, b->max_kappa);
}

void mipprog_kappa_copy_locked(zlmenv* env, mipprog_kappa* target, mipprog_kappa* source) {
    if (target == nullptr || source == nullptr || target == source) return;
    kappa_figures f{};
    {
        // The source's lock is released before the target's is taken, so two threads copying in
        // opposite directions cannot block each other for good.
        prog_lock hold(env, &source->lock, false);
        f = read_figures(source);
    }
    if (f.counts[0] <= 0) return;  // a record that never recorded keeps the target's figures
    prog_lock hold(env, &target->lock, true);
    target->max_kappa = f.max_kappa;
    write_counts(target, f.counts);
}

mipprog_kappa* mipprog_kappa_stats(zlmlp* lp) {
    // The result still belongs to the solve state and may be NULL; the functions here that receive
    // it accept that.
    if (!lp_is_valid(lp) || lp->mip == nullptr || lp->mip->solve_state == nullptr) return nullptr;
    return lp->mip->solve_state->kappa;
}

void mipprog_kappa_copy_problem(zlmenv* env, zlmlp* target, zlmlp* source) {
    mipprog_kappa_copy_locked(env, mipprog_kappa_stats(target), mipprog_kappa_stats(source));
}

// ---------------------------------------------------------------- recording and reporting

int mipprog_kappa_classify(double kappa) {
    // A value on a limit falls into the worse class: 1e10 gives 2 (unstable), while 9.9e9 gives 1
    // (suspicious).
    return kappa >= kIllposed ? 3 : kappa >= kUnstable ? 2 : kappa >= kSuspicious ? 1 : 0;
}

int mipprog_kappa_record(zlmenv* env, int mode, mipprog_kappa* record, zlmlp* node_problem) {
    if (mode != 1 && mode != 2) return mode - 1;
    if (record == nullptr) return 0;
    bool examine = mode == 2;
    if (!examine) {
        prog_lock hold(env, &record->lock, false);
        // A new record has 0 calls, so the first call is examined, then the 11th, the 21st and so
        // on. The lock is dropped again before the costly estimate, so readers do not wait for it.
        examine = record->calls % kSampleEvery == 0;
    }
    double kappa = -1.0;
    if (examine) {
        clk_suspend_guard quiet(env);
        // A failed estimate is not a call: the next call tries the same turn again.
        if (int rc = qual_get_kappa(env, node_problem, &kappa); rc != 0) return rc;
    }
    // One write lock covers the class, bases and calls, so a reader never sees bases differ from
    // the sum of the four classes halfway through an update.
    prog_lock hold(env, &record->lock, true);
    if (examine) {
        record->max_kappa = std::max(record->max_kappa, kappa);
        // The order must match the class numbers 0 to 3 from mipprog_kappa_classify.
        std::int64_t* classes[4] = {&record->stable, &record->suspicious, &record->unstable, &record->illposed};
        *classes[mipprog_kappa_classify(kappa)] += 1;
        record->bases += 1;
    }
    // Calls that were not examined count too; otherwise the count would stick at a sampling turn
    // or never reach the next one.
    record->calls += 1;
    return 0;
}

void mipprog_kappa_report(zlmenv* env, zlmlp* problem) {
    mipprog_kappa* k = mipprog_kappa_stats(problem);
    if (k == nullptr || env == nullptr) return;
    zlmchannel* out = env->channel[kChanResults];
    // Held until the end, so that all printed figures describe the same moment.
    prog_lock hold(env, &k->lock, false);
    if (k->bases <= 0) return;
    const double b = static_cast<double>(k->bases);
    chan_print(env, out, "\nBranch-and-cut subproblem optimization:\n");
    chan_print(env, out, "Max condition number:                    %.4e\n", k->max_kappa);
    chan_print(env, out, "Percentage (number) of stable bases:     %6.2f%%   (%lld)\n", 100.0 * k->stable / b,
               static_cast<long long>(k->stable));
    chan_print(env, out, "Percentage (number) of suspicious bases: %6.2f%%   (%lld)\n", 100.0 * k->suspicious / b,
               static_cast<long long>(k->suspicious));
    chan_print(env, out, "Percentage (number) of unstable bases:   %6.2f%%   (%lld)\n", 100.0 * k->unstable / b,
               static_cast<long long>(k->unstable));
    chan_print(env, out, "Percentage (number) of ill-posed bases:  %6.2f%%   (%lld)\n", 100.0 * k->illposed / b,
               static_cast<long long>(k->illposed));
    const double attention = attention_of(k);
    // A single suspicious basis among 20000 gives 5e-7 and prints nothing; one among 5000 gives
    // 2e-6 and prints both lines.
    if (attention > 1e-6) {
        chan_print(env, out, "Attention level:                         %f\n", attention);
        chan_print(env, out, "ZELMO encountered numerical difficulties while solving this model.\n");
    }
}

int mipprog_kappa_quality(zlmenv* env, zlmlp* problem, double* max, double* stable, double* suspicious,
                          double* unstable, double* illposed, double* attention) {
    double* outs[6] = {max, stable, suspicious, unstable, illposed, attention};
    // Clearing the outputs before any check means that every error return leaves zeros in them.
    for (double* o : outs)
        if (o != nullptr) *o = 0.0;
    if (!lp_is_mip(problem)) return ZLMERR_NOT_MIP;
    mipprog_kappa* k = mipprog_kappa_stats(problem);
    if (k == nullptr) return ZLMERR_NO_KAPPASTATS;
    prog_lock hold(env, &k->lock, false);
    // A record without examined bases reports the same error as no record at all, which also keeps
    // the divisions below away from zero.
    if (k->bases <= 0) return ZLMERR_NO_KAPPASTATS;
    // The order must match outs, since the loop below pairs the two arrays by index.
    const double values[6] = {k->max_kappa,           fraction(k, k->stable),   fraction(k, k->suspicious),
                              fraction(k, k->unstable), fraction(k, k->illposed), attention_of(k)};
    for (int i = 0; i < 6; ++i)
        if (outs[i] != nullptr) *outs[i] = values[i];
    return 0;
}

// ---------------------------------------------------------------- getters

std::int64_t mipprog_kappa_count(zlmenv* env, mipprog_kappa* k) {
    // This is the number of bases examined, not of calls: 25 successful sample-mode calls on a new
    // record give 3.
    return locked_read<std::int64_t>(env, k, 0, [](const mipprog_kappa* r) { return r->bases; });
}
std::int64_t mipprog_kappa_num_stable(zlmenv* env, mipprog_kappa* k) {
    return locked_read<std::int64_t>(env, k, 0, [](const mipprog_kappa* r) { return r->stable; });
}
std::int64_t mipprog_kappa_suspicious(zlmenv* env, mipprog_kappa* k) {
    return locked_read<std::int64_t>(env, k, 0, [](const mipprog_kappa* r) { return r->suspicious; });
}
std::int64_t mipprog_kappa_unstable(zlmenv* env, mipprog_kappa* k) {
    return locked_read<std::int64_t>(env, k, 0, [](const mipprog_kappa* r) { return r->unstable; });
}
std::int64_t mipprog_kappa_illposed(zlmenv* env, mipprog_kappa* k) {
    return locked_read<std::int64_t>(env, k, 0, [](const mipprog_kappa* r) { return r->illposed; });
}
// The share lies between 0 and 1; only the report scales it to a percentage.
double mipprog_kappa_frac_stable(zlmenv* env, mipprog_kappa* k) {
    return locked_read<double>(env, k, 0.0, [](const mipprog_kappa* r) { return fraction(r, r->stable); });
}
double mipprog_kappa_frac_suspicious(zlmenv* env, mipprog_kappa* k) {
    return locked_read<double>(env, k, 0.0, [](const mipprog_kappa* r) { return fraction(r, r->suspicious); });
}
double mipprog_kappa_frac_unstable(zlmenv* env, mipprog_kappa* k) {
    return locked_read<double>(env, k, 0.0, [](const mipprog_kappa* r) { return fraction(r, r->unstable); });
}
double mipprog_kappa_frac_illposed(zlmenv* env, mipprog_kappa* k) {
    return locked_read<double>(env, k, 0.0, [](const mipprog_kappa* r) { return fraction(r, r->illposed); });
}
double mipprog_kappa_max(zlmenv* env, mipprog_kappa* k) {
    return locked_read<double>(env, k, 0.0, [](const mipprog_kappa* r) { return r->max_kappa; });
}
double mipprog_kappa_attention(zlmenv* env, mipprog_kappa* k) {
    return locked_read<double>(env, k, 0.0, attention_of);
}

}  // namespace zelmo
