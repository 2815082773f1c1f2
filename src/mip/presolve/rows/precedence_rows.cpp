// Pruning of implied precedence rows. A row of two active entries of equal
// magnitude and opposite sign with right-hand side 0 says x_a <= x_b: an arc
// a -> b. A row a -> u is implied when u can be reached from a through
// another arc a -> t and a short path from t; such rows are removed. The
// search depth is bounded so that the pass stays linear in practice.
#include <algorithm>
#include <cmath>

#include "env/env.hpp"
#include "env/params.hpp"
#include "mip/presolve/rows/row_passes.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr int kParamPrecedence = 2201;
// Paths of at most this many arcs after the first one count.
constexpr std::int32_t kDefaultDepth = 10;
constexpr std::int32_t kFirstArcRoom = 128;

struct arc {
    std::int32_t target;
    std::int32_t row;
    std::int32_t next;
};

// The arc of row i (tail a, head b), or false when the row is no
// precedence row.
bool row_arc(const presolve_state* ps, std::int32_t i, std::int32_t* a, std::int32_t* b) {
    if (ps->row_len[i] != 2 || ps->rhs[i] != 0.0) return false;
    const char sense = ps->sense[i];
    if (sense != 'L' && sense != 'G') return false;
    const double s = sense == 'L' ? 1.0 : -1.0;
    std::int32_t tail = -1, head = -1;
    double vt = 0, vh = 0;
    for (std::int64_t p = ps->row_beg[i]; p < ps->row_end[i]; ++p) {
        const std::int32_t j = ps->rw_col_ind[p];
        if (ps->col_len[j] <= 0) continue;
        const double v = s * ps->rw_val[p];
        if (v < -1e-10) {
            if (head >= 0) return false;
            head = j;
            vh = v;
        } else if (v > 1e-10) {
            if (tail >= 0) return false;
            tail = j;
            vt = v;
        }
    }
    if (tail < 0 || head < 0 || std::fabs(vt + vh) > 1e-13) return false;
    *a = tail;
    *b = head;
    return true;
}

}  // namespace

int mpre_prune_precedence_rows(zlmenv* env, presolve_state* ps) {
    detclock* ticks = pre_counter(env);
    const std::int32_t m = ps->orig_rows, n = ps->orig_cols;
    const int setting = param_int(env, kParamPrecedence);
    // Bits above the two timing bits give the depth and lift the density
    // test.
    const bool custom = (setting >> 2) > 0;
    const std::int32_t depth = custom ? (setting >> 2) : kDefaultDepth;
    mem_allocator* al = env_allocator(env);
    env_array<std::int32_t> head(env, n), stamp(env, n), cand(env, n), queue(env, 2 * static_cast<std::int64_t>(n));
    arc* arcs = blk_alloc<arc>(al, kFirstArcRoom);
    if (head.p == nullptr || stamp.p == nullptr || cand.p == nullptr || queue.p == nullptr || arcs == nullptr) {
        mem_free_and_null(al, &arcs);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t room = kFirstArcRoom, n_arcs = 0;
    std::int32_t n_cand = 0, active = 0;
    std::fill(head.p, head.p + n, -1);
    std::fill(stamp.p, stamp.p + n, 0);
    std::uint64_t units = static_cast<std::uint64_t>(n) / 2;
    for (std::int32_t i = 0; i < m; ++i) {
        units += 5;
        if (ps->row_len[i] > 0) ++active;
        std::int32_t a = -1, b = -1;
        if (!row_arc(ps, i, &a, &b)) continue;
        units += 6;
        if (n_arcs == room) {
            if (blk_resize(al, &arcs, 2 * room) != 0) {
                mem_free_and_null(al, &arcs);
                return ZLMERR_NO_MEMORY;
            }
            room *= 2;
        }
        const bool second = head[a] >= 0 && arcs[head[a]].next < 0;
        arcs[n_arcs] = {b, i, head[a]};
        head[a] = static_cast<std::int32_t>(n_arcs++);
        if (second) cand[n_cand++] = a;
    }
    int status = 0;
    // Few precedence rows among many: the searches would rarely pay.
    const bool sparse = !custom && active > 0 && static_cast<double>(n_arcs) / active < 0.5;
    std::int32_t last_stamp = 0;
    for (std::int32_t k = 0; k < n_cand && status == 0 && !sparse; ++k) {
        const std::int32_t c = cand[k];
        for (std::int32_t e = head[c]; e >= 0 && status == 0; e = arcs[e].next) {
            const std::int32_t t = arcs[e].target;
            const std::int32_t st = ++last_stamp;
            stamp[c] = st;
            stamp[t] = st;
            std::int32_t qh = 0, qt = 0;
            queue[qt++] = t;
            queue[qt++] = 0;
            while (qh < qt) {
                const std::int32_t x = queue[qh], d = queue[qh + 1];
                qh += 2;
                if (d + 1 > depth) continue;
                for (std::int32_t f = head[x]; f >= 0; f = arcs[f].next) {
                    units += 2;
                    const std::int32_t y = arcs[f].target;
                    if (stamp[y] == st) continue;
                    stamp[y] = st;
                    queue[qt++] = y;
                    queue[qt++] = d + 1;
                }
            }
            // c's other arcs into the stamped set are implied by c -> t.
            std::int32_t* link = &head[c];
            while (*link >= 0) {
                arc& g = arcs[*link];
                if (g.target != c && g.target != t && stamp[g.target] == st) {
                    status = pre_remove_row(env, ps, ps->row_beg, ps->row_end, ps->rw_col_ind, ps->row_len,
                                            ps->col_len, g.row, 0, 1);
                    *link = g.next;
                    if (status != 0) break;
                } else {
                    link = &g.next;
                }
                units += 2;
            }
        }
    }
    mem_free_and_null(al, &arcs);
    clk_charge(ticks, units);
    return status;
}

}  // namespace zelmo
