// The work queue of the propagation loops.
#include <algorithm>

#include "mip/probing/probing.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

void probe_queue_init(index_queue* q, std::int32_t n, std::int32_t* ring, std::int32_t* marks,
                      detclock* ticks) {
    q->head_pos = 0;
    q->queued = 0;
    q->size = n;
    q->ring = ring;
    q->mark = marks;
    if (n > 0) std::fill(marks, marks + n, 0);
    if (ticks != nullptr) clk_charge(ticks, static_cast<std::uint64_t>(std::max(n, 0)) / 2);
}

void probe_queue_detach(index_queue* q) { *q = index_queue{}; }

void probe_queue_resize(index_queue* q, std::int32_t n, std::int32_t* ring, std::int32_t* marks,
                        detclock* ticks) {
    const std::int32_t old = q->size;
    q->ring = ring;
    q->mark = marks;
    q->size = n;
    if (n <= old) return;
    std::fill(marks + old, marks + n, 0);
    std::uint64_t work = static_cast<std::uint64_t>(n - old) / 2;
    // A wrapped ring keeps its order under the new modulus: the front part
    // that sat at 0 .. wrapped-1 follows the tail at old, old+1, ...; what
    // does not fit below n moves down to the start of the ring.
    const std::int64_t end = static_cast<std::int64_t>(q->head_pos) + q->queued;
    if (end > old) {
        const std::int32_t wrapped = static_cast<std::int32_t>(end - old);
        const std::int32_t room = n - old;
        const std::int32_t moved_up = std::min(wrapped, room);
        for (std::int32_t k = 0; k < moved_up; ++k) ring[old + k] = ring[k];
        for (std::int32_t k = moved_up; k < wrapped; ++k) ring[k - moved_up] = ring[k];
        work += 2 * static_cast<std::uint64_t>(wrapped);
    }
    if (ticks != nullptr) clk_charge(ticks, work);
}

void probe_queue_clear(index_queue* q, detclock* ticks) {
    std::uint64_t work = 0;
    if (q->queued < q->size / 3) {
        const std::int64_t end = static_cast<std::int64_t>(q->head_pos) + q->queued;
        const std::int32_t first_end = static_cast<std::int32_t>(std::min<std::int64_t>(end, q->size));
        for (std::int32_t p = q->head_pos; p < first_end; ++p) q->mark[q->ring[p]] = 0;
        for (std::int32_t p = 0; p < static_cast<std::int32_t>(end - first_end); ++p) q->mark[q->ring[p]] = 0;
        work = 2 * static_cast<std::uint64_t>(q->queued);
    } else {
        std::fill(q->mark, q->mark + q->size, 0);
        work = static_cast<std::uint64_t>(q->size) / 2;
    }
    q->head_pos = 0;
    q->queued = 0;
    if (ticks != nullptr) clk_charge(ticks, work);
}

}  // namespace zelmo
