// The undo log of a probe: a sparse set of the changed indices with the
// value each had before its first change.
#include <cstring>
#include <utility>

#include "env/env.hpp"
#include "mip/probing/probing.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

double* tracked(const probe_undo_log* log) { return *static_cast<double* const*>(log->target); }

bool is_live(const probe_undo_log* log, std::int32_t i) {
    const std::int32_t p = log->position[i];
    return p >= 0 && p < log->count && log->index[p] == i;
}

}  // namespace

void probe_undo_init(probe_undo_log* log) {
    if (log == nullptr) return;
    log->target = nullptr;
    log->index = nullptr;
    log->saved = nullptr;
    log->position = nullptr;
    log->count = 0;
    log->restored = 0;
    log->mark = 0;
}

int probe_undo_create(zlmenv* env, probe_undo_log* log, std::int32_t n, void* target) {
    mem_allocator* a = env_allocator(env);
    log->size = n;
    log->target = target;
    log->count = log->restored = log->mark = 0;
    const std::int64_t len = n > 0 ? n : 1;
    log->index = blk_alloc<std::int32_t>(a, len);
    if (log->index == nullptr) return ZLMERR_NO_MEMORY;
    // Zero-filled once: a stale position is harmless because membership is
    // decided by the cross-check with index, so nothing is cleared later.
    log->position = blk_calloc<std::int32_t>(a, len);
    if (log->position == nullptr) return ZLMERR_NO_MEMORY;
    log->saved = blk_alloc<double>(a, len);
    if (log->saved == nullptr) return ZLMERR_NO_MEMORY;
    return 0;
}

void probe_undo_free(zlmenv* env, probe_undo_log* log) {
    if (log == nullptr) return;
    mem_allocator* a = env_allocator(env);
    log->count = log->restored = log->mark = 0;
    mem_free_and_null(a, &log->saved);
    mem_free_and_null(a, &log->position);
    mem_free_and_null(a, &log->index);
}

void probe_undo_set(probe_undo_log* log, std::int32_t i, double x) {
    double* v = tracked(log);
    if (is_live(log, i)) {
        const std::int32_t p = log->position[i];
        if (v[i] != x && p < log->mark) {
            // A changed entry of the marked prefix moves just past it, so
            // that mark .. count-1 keep naming everything changed since.
            const std::int32_t last = log->mark - 1;
            if (p < last) {
                const std::int32_t other = log->index[last];
                std::swap(log->index[p], log->index[last]);
                std::swap(log->saved[p], log->saved[last]);
                log->position[i] = last;
                log->position[other] = p;
            }
            log->mark = last;
        }
        v[i] = x;
        return;
    }
    const std::int32_t k = log->count++;
    log->position[i] = k;
    log->index[k] = i;
    log->saved[k] = v[i];
    v[i] = x;
}

double probe_undo_first_value(const probe_undo_log* log, std::int32_t i) {
    if (log->position != nullptr && is_live(log, i)) return log->saved[log->position[i]];
    return tracked(log)[i];
}

void probe_undo_restore(probe_undo_log* log, detclock* ticks) {
    double* v = tracked(log);
    for (std::int32_t k = 0; k < log->count; ++k) std::swap(v[log->index[k]], log->saved[k]);
    if (ticks != nullptr) clk_charge(ticks, 2 * static_cast<std::uint64_t>(log->count));
    log->restored = log->count;
    log->count = 0;
}

void probe_undo_reset(probe_undo_log* log) {
    log->count = 0;
    log->restored = 0;
    log->mark = 0;
}

std::int32_t probe_undo_mark(probe_undo_log* log) {
    log->mark = log->count;
    return log->count;
}

}  // namespace zelmo
