// The iteration data of a barrier work record: its modes, its work vectors
// and its two saved-point slots.
#include "barrier/barrier_records.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/threads_count.hpp"

namespace zelmo {

namespace {

constexpr int kParamBarAlg = 3007;
constexpr int kParamBarInfeasReduce = 3034;

// Self-dual form: the algorithm setting 1 or 2 as given, 3 the standard
// form; automatic takes the self-dual form for an LP, and for a separable
// QP only when its dense columns are ordered with the rows.
std::int32_t self_dual_mode(int alg, bool quadratic, const bar_dense_split* dense) {
    // Settings 1 and 2 pass through as the mode itself because the two differ later: mode 2 starts
    // the loop from the fixed point, mode 1 from the least-squares start. A setting outside 1 to 3
    // falls through to the automatic choice, where a QP without a dense split gets 0.
    if (alg == 1 || alg == 2) return alg;
    if (alg == 3) return 0;
    if (!quadratic) return 1;
    return dense != nullptr && dense->kind == 2 ? 1 : 0;
}

// The standard form gets 0 whatever the setting. With a self-dual form, -1 turns it off, 1 forces
// it on, and other settings turn it on for an LP only: mode 1 with setting 0 gives 1 for an LP and
// 0 for a QP.
std::int32_t infeas_reduce_mode(std::int32_t selfdual, int setting, bool quadratic) {
    if (selfdual == 0 || setting == -1) return 0;
    if (setting == 1) return 1;
    return quadratic ? 0 : 1;
}

}  // namespace

// Needs work->state and work->dense settled beforehand, since the modes and array lengths come
// from them. On failure the partly filled record stays attached to work, and bar_iter_data_free is
// what releases it.
int bar_iter_data_create(zlmenv* env, barrier_work* work, int extended) {
    // Iteration data still in the record would be lost by the new one.
    bar_iter_data_free_cone(env, work);
    // Has to precede the full free, because it reaches the record through work->iter_data.
    bar_iter_data_free(env, &work->iter_data);
    auto* it = static_cast<barrier_iter_data*>(mem_env_calloc(env, 1, sizeof(barrier_iter_data)));
    work->iter_data = it;
    if (it == nullptr) return ZLMERR_NO_MEMORY;
    // The zeros of the fresh record would read as residuals already reached when the loop tests
    // these minima for smallness.
    it->min_pinf_sum = it->min_pinf_max = it->min_dinf_sum = it->min_dinf_max = kBarNotComputed;
    const barrier_state* st = work->state;
    const bool quadratic = st->qdiag != nullptr;
    it->selfdual = self_dual_mode(param_int(env, kParamBarAlg), quadratic, work->dense);
    it->infeas_reduce = infeas_reduce_mode(it->selfdual, param_int(env, kParamBarInfeasReduce), quadratic);
    it->threads = thr_usable_threads(env);
    const std::int64_t n = st->cols;
    const std::int64_t m = st->rows;
    const std::int64_t nm = n + m;
    const bool upper = (st->boundflags & kBarHasUpper) != 0;
    // Arrays in the record's order; those of length n only with a finite
    // upper bound, the cone arrays only in the extended set.
    struct array_spec {
        double** slot;
        std::int64_t len;
        // False leaves the slot null, and code such as the row polish tests the pointer before
        // using it.
        bool made;
    };
    const bool cone = extended != 0;
    // With n = 5 and m = 3, dx takes 8 entries, ds 5 and rp 3. The vectors dy, dy2, rhs and rhs2
    // need more than m entries because the predictor stores the split dense columns at m + k,
    // behind the rows.
    const array_spec arrays[] = {
        {&it->dx, nm, true},         {&it->ds, n, upper},          {&it->dy, nm, true},
        {&it->dz, nm, true},         {&it->dw, n, upper},          {&it->corr, nm, true},
        {&it->corr_u, n, upper},     {&it->cone1, nm, cone},       {&it->cone2, nm, cone},
        {&it->cone3, nm, cone},      {&it->cone4, nm, cone},       {&it->cone5, nm, cone},
        {&it->cone6, nm, cone},      {&it->cone7, nm, cone},       {&it->cone8, n, cone},
        {&it->cone9, st->qccount, cone},  {&it->cone10, st->qccount, cone},
        {&it->cone11, st->qccount, cone}, {&it->cone12, st->qccount, cone},
        {&it->best_dx, nm, true},    {&it->best_ds, n, upper},     {&it->best_dy, m, true},
        {&it->best_dz, nm, true},    {&it->best_dw, n, upper},     {&it->best_corr, nm, true},
        {&it->best_corr_u, n, upper}, {&it->best_fvec, nm, true},  {&it->cand_dx, nm, true},
        {&it->cand_dy, nm, true},    {&it->rp, m, true},           {&it->rd, nm, true},
        {&it->ru, n, upper},         {&it->cone13, nm, cone},      {&it->theta, nm, true},
        {&it->rhs, nm, true},        {&it->rhs2, nm, true},        {&it->fvec, nm, true},
        {&it->gvec, nm, true},       {&it->dx2, nm, true},         {&it->dy2, nm, true},
    };
    for (const array_spec& a : arrays)
        if (a.made && !bar_take(env, a.slot, a.len)) return ZLMERR_NO_MEMORY;
    // The loop goes back to best1 on a resume or a bad ending, and uses best2 to undo a trial step
    // or polish.
    if (int rc = bar_saved_point_create(env, work, &it->best1); rc != 0) return rc;
    return bar_saved_point_create(env, work, &it->best2);
}

// Leaves the record and its other arrays in place. A cone array added to the creation list belongs
// here and in bar_iter_data_free as well.
void bar_iter_data_free_cone(zlmenv* env, barrier_work* work) {
    barrier_iter_data* it = work->iter_data;
    if (it == nullptr) return;
    double** cone[] = {&it->cone1, &it->cone2,  &it->cone3,  &it->cone4, &it->cone5,
                       &it->cone6, &it->cone7,  &it->cone8,  &it->cone9, &it->cone10,
                       &it->cone11, &it->cone12, &it->cone13};
    for (double** p : cone) mem_free_env(env, p);
    mem_free_env(env, &it->col_map);
    mem_free_env(env, &it->col_weight);
    mem_free_env(env, &it->shared_weight);
    mem_free_env(env, &it->cone_scratch);
    bar_rank_one_free(env, &it->rank_one);
    bar_pair_vectors_free(env, &it->pair_vectors);
}

void bar_iter_data_free(zlmenv* env, barrier_iter_data** slot) {
    barrier_iter_data* it = *slot;
    if (it == nullptr) return;
    // Must name each array the record can own, since the record goes at the end and a pointer left
    // out would be lost with it.
    double** arrays[] = {&it->dx,       &it->ds,        &it->dy,        &it->dz,        &it->dw,
                         &it->corr,     &it->corr_u,    &it->cone1,     &it->cone2,     &it->cone3,
                         &it->cone4,    &it->cone5,     &it->cone6,     &it->cone7,     &it->cone8,
                         &it->cone9,    &it->cone10,    &it->cone11,    &it->cone12,    &it->best_dx,
                         &it->best_ds,  &it->best_dy,   &it->best_dz,   &it->best_dw,   &it->best_corr,
                         &it->best_corr_u, &it->best_fvec, &it->cand_dx, &it->cand_dy,  &it->rp,
                         &it->rd,       &it->ru,        &it->cone13,    &it->theta,     &it->rhs,
                         &it->rhs2,     &it->fvec,      &it->gvec,      &it->dx2,       &it->dy2,
                         &it->col_weight, &it->shared_weight, &it->cone_scratch};
    for (double** p : arrays) mem_free_env(env, p);
    mem_free_env(env, &it->col_map);
    bar_rank_one_free(env, &it->rank_one);
    bar_pair_vectors_free(env, &it->pair_vectors);
    // The two slots are embedded in the record, so only their points are released separately.
    bar_point_free(env, &it->best1.point);
    bar_point_free(env, &it->best2.point);
    // Comes last because the frees above read their pointers through the record.
    mem_free_env(env, slot);
}

}  // namespace zelmo
