// What presolve asks of a problem's Benders record: its column partition
// and the record carried over to the presolved copy.
#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/benders/benders.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

// The block of each structural column (0 the master), or NULL when the
// problem has no partition.
const std::int32_t* bend_column_partition(const zlmlp* lp) {
    return lp != nullptr && lp->benders != nullptr ? lp->benders->partition : nullptr;
}

// The presolved copy of an internal copy shares the source's decomposition
// but must read a partition of its own; the presolved copy of the user's
// problem takes the partition through the presolve column map and nothing
// of what a run built on the unreduced columns.
int bend_copy_to_reduced(zlmenv* env, zlmlp* lp, benders_record** out) {
    if (out == nullptr) return ZLMERR_NULL_POINTER;
    if (lp == nullptr || lp->benders == nullptr) return 0;
    const benders_record* src = lp->benders;
    benders_record* r = nullptr;
    if (src->internal != 0) {
        if (int rc = bend_record_copy(env, &r, src); rc != 0) return rc;
        if ((r->owns & kBendOwnsPartition) != 0) bend_partition_release(env, &r->partition);
        r->owns = static_cast<std::uint8_t>(r->owns & ~kBendOwnsPartition);
        r->partition = nullptr;
        r->count = -1;
    } else {
        if (int rc = bend_record_create(env, &r); rc != 0) return rc;
        r->phase = src->phase;
        // The presolved copy is what the MIP driver searches: it goes on
        // the road its source is on.
        r->road = src->road;
        const presolve_state* ps = lp->presolve;
        const zlmlp* red = ps != nullptr ? ps->reduced_lp : nullptr;
        if (src->partition != nullptr && ps != nullptr && ps->col_map != nullptr) {
            const std::int32_t n = lp->data->ncols;
            const std::int32_t m = red != nullptr && red->data != nullptr ? red->data->ncols : n;
            r->partition = bend_partition_alloc(env, m);
            if (r->partition == nullptr) {
                bend_free_record(env, &r);
                return ZLMERR_NO_MEMORY;
            }
            r->owns |= kBendOwnsPartition;
            for (std::int32_t j = 0; j < n && j < ps->orig_cols; ++j) {
                const std::int32_t k = ps->col_map[j];
                if (k >= 0 && k < m) r->partition[k] = src->partition[j];
            }
            r->count = src->count;
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
        }
    }
    bend_free_record(env, out);
    *out = r;
    return 0;
}

int bend_keep_road_after_presolve(zlmenv* env, zlmlp* lp) {
    benders_record* r = lp != nullptr ? lp->benders : nullptr;
    if (r == nullptr || r->road == 0) return 0;
    // Without a partition the root phase makes one from the column types.
    if (r->partition == nullptr) return 1;
    bool master = false, sub = false;
    const std::int32_t n = lp->data->ncols;
    for (std::int32_t j = 0; j < n && !(master && sub); ++j) (r->partition[j] == 0 ? master : sub) = true;
    clk_charge_env(env, static_cast<std::uint64_t>(n));
    if (master && sub) return 1;
    // Presolve fixed or removed every column of one side: nothing is left
    // to decompose. The reduced problem is not what plain branch and cut
    // would search (presolve kept the partition's columns apart), and its
    // search trailed the plain one (qnet1: 4063 ticks against 1610): the
    // road ends at once and the caller's problem goes to plain branch and
    // cut (bend_optimize). A problem presolve did not reduce, or a copy
    // with no caller's record, is searched as it stands.
    r->road = 0;
    zlmlp* user = lp->user_origin;
    if (user == nullptr || user == lp || user->benders == nullptr || user->benders->road == 0) return 0;
    user->benders->plain_instead = 1;
    r->plain_instead = 1;
    return 1;
}

}  // namespace zelmo
