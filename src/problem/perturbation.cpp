// Seeded perturbation of the numbers of a problem read from a file. The
// order of the draws (all rows, then column by column with the objective
// before the column's coefficients) decides which value gets which random
// number, so it is kept fixed: the same file and seed give the same bits.
#include <cmath>

#include "env/params.hpp"
#include "problem/perturb_permute.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/random.hpp"

namespace zelmo {

namespace {

constexpr int kParamIdPerturbSeed = 1108;
// Values this small are left alone and draw nothing: a relative change of
// 1e-15 would be meaningless on them, and zeros must stay zeros.
constexpr double kPerturbFloor = 1e-13;
constexpr double kPerturbScale = 1e-15;

inline void perturb(zlmenv* env, double* v) {
    const double a = std::fabs(*v);
    if (a < kPerturbFloor) return;
    *v += (a + 1.0) * kPerturbScale * rand_next_double(env);
}

}  // namespace

int lp_perturb_data(zlmenv* env, zlmlp* lp) {
    if (!lp_is_valid(lp)) return 0;
    lp_data* d = lp->data;
    std::uint64_t saved = 0;
    rand_get_state(env, &saved);
    rand_set_state(env, static_cast<std::uint64_t>(param_int(env, kParamIdPerturbSeed)));
    std::uint64_t work = static_cast<std::uint64_t>(d->nrows > 0 ? d->nrows : 0);
    for (std::int32_t i = 0; i < d->nrows; ++i) perturb(env, &d->rhs[i]);
    for (std::int32_t j = 0; j < d->ncols; ++j) {
        perturb(env, &d->obj[j]);
        const std::int64_t end = d->colend != nullptr ? d->colend[j] : d->matbeg[j] + d->matcnt[j];
        for (std::int64_t k = d->matbeg[j]; k < end; ++k) perturb(env, &d->matval[k]);
        work += 3 + static_cast<std::uint64_t>(end > d->matbeg[j] ? end - d->matbeg[j] : 0);
    }
    rand_set_state(env, saved);
    clk_charge_env(env, work);
    return 0;
}

}  // namespace zelmo
