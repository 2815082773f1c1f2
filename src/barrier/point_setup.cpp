// The iterate and the saved-point slots of a barrier work record.
#include "barrier/barrier_records.hpp"
#include "env/env.hpp"

namespace zelmo {

// Clears the five pointers before the first allocation, so after a failure those not reached are
// null and bar_point_free can take the partly built point. Arrays the point already owned would be
// lost. Without upper bounds s and w stay null, which is how copy_point knows to skip them.
int bar_point_alloc_vectors(zlmenv* env, barrier_point* point, std::int32_t n, std::int64_t nm,
                            int has_upper) {
    point->x = point->y = point->z = point->s = point->w = nullptr;
    if (!bar_take(env, &point->x, nm, true) || !bar_take(env, &point->y, nm, true) ||
        !bar_take(env, &point->z, nm, true))
        return ZLMERR_NO_MEMORY;
    if (has_upper && (!bar_take(env, &point->s, n, true) || !bar_take(env, &point->w, n, true)))
        return ZLMERR_NO_MEMORY;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(nm) + (has_upper ? 2 * static_cast<std::uint64_t>(n) : 0));
    return 0;
}

void bar_point_free(zlmenv* env, barrier_point** point) {
    barrier_point* p = *point;
    if (p == nullptr) return;
    mem_free_env(env, &p->x);
    mem_free_env(env, &p->y);
    mem_free_env(env, &p->z);
    mem_free_env(env, &p->s);
    mem_free_env(env, &p->w);
    mem_free_env(env, point);
}

namespace {

int point_vectors(zlmenv* env, const barrier_work* work, barrier_point* point) {
    const barrier_state* st = work->state;
    return bar_point_alloc_vectors(env, point, st->cols, static_cast<std::int64_t>(st->cols) + st->rows,
                                   st->boundflags & kBarHasUpper);
}

}  // namespace

int bar_point_create(zlmenv* env, barrier_work* work) {
    // A point still in the record would be lost by the new one.
    bar_point_free(env, &work->point);
    auto* point = static_cast<barrier_point*>(mem_env_calloc(env, 1, sizeof(barrier_point)));
    // Stored before the vectors are allocated, so if they fail the partial point stays reachable
    // through the record and is released by bar_point_free.
    work->point = point;
    if (point == nullptr) return ZLMERR_NO_MEMORY;
    point->pinf_sum = point->pinf_max = point->pinf_rel = kBarNotComputed;
    point->uinf_sum = point->uinf_max = kBarNotComputed;
    point->dinf_sum = point->dinf_max = point->dinf_rel = kBarNotComputed;
    return point_vectors(env, work, point);
}

// Unlike bar_point_create, this cleans up after itself: on failure the slot's point is null. A
// point already in the slot is not released here, so the caller must free it first.
int bar_saved_point_create(zlmenv* env, barrier_work* work, bar_saved_point* slot) {
    slot->point = nullptr;
    slot->value = kBarNotComputed;
    auto* point = static_cast<barrier_point*>(mem_env_calloc(env, 1, sizeof(barrier_point)));
    if (point == nullptr) return ZLMERR_NO_MEMORY;
    // A negative stamp marks a slot in which nothing has been saved; bar_save_if_better then
    // accepts the first point whatever its merit.
    point->stamp = -1;
    if (int rc = point_vectors(env, work, point); rc != 0) {
        bar_point_free(env, &point);
        return rc;
    }
    slot->point = point;
    return 0;
}

}  // namespace zelmo
