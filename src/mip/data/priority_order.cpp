// Priority orders: which integer columns the search branches on first and
// in which direction. A problem holds at most one order in its MIP
// extension; without one, an order can be generated from costs or bound
// ranges when the order-type parameter asks for it.
//
// Column indices are checked whatever the data check says (the order is
// later used to index per-column arrays); repeats, negative priorities and
// unknown directions wait for the data check.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/argcheck.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/gencons.hpp"
#include "mip/data/priority_order.hpp"
#include "mip/mip.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "problem/problem_params.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

constexpr int kParamMipDisplay = 2012;
constexpr int kParamMipOrdType = 2032;
// Costs at or below this count as zero when keys are built.
constexpr double kZeroCost = 1e-10;
// Bounds beyond these are clipped to half the int range before a range is
// taken, so that the range of a wide integer column still fits.
constexpr double kWideBound = 2.1e9;
constexpr double kClippedBound = 1.05e9;

// Arrays of an order and the scratch arrays of order_generate come from this one allocator, so
// whoever ends up holding them must also free them through it.
mem_allocator* alloc(zlmenv* env) { return env_allocator(env); }

// A null source is no error: the target stays null and the result is 0. That is how an order
// records that priorities or directions were not given. The count must not be negative, since it
// is cast to an unsigned size; mip_copy_order rejects such counts before it gets here.
template <class T>
int copy_array(zlmenv* env, const T* from, std::int32_t n, T** to) {
    *to = nullptr;
    if (from == nullptr) return 0;
    *to = blk_alloc<T>(alloc(env), n);
    if (*to == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(*to, from, sizeof(T) * static_cast<std::size_t>(n));
    return 0;
}

void results(zlmenv* env, const char* text) {
    if (param_int(env, kParamMipDisplay) != 0) chan_print(env, env->channel[kChanResults], "%s", text);
}

}  // namespace

// The record starts zeroed, so an order whose arrays are only partly filled can still go to
// mip_order_free.
int mip_order_new(zlmenv* env, priority_order** out) {
    *out = static_cast<priority_order*>(mem_calloc(alloc(env), 1, sizeof(priority_order)));
    return *out == nullptr ? ZLMERR_NO_MEMORY : 0;
}

// The arrays go before the record that holds their pointers. A null argument or an already empty
// pointer is accepted, so callers need not test whether an order exists.
void mip_order_free(zlmenv* env, priority_order** order) {
    if (order == nullptr || *order == nullptr) return;
    mem_allocator* a = alloc(env);
    mem_free_and_null(a, &(*order)->columns);
    mem_free_and_null(a, &(*order)->priorities);
    mem_free_and_null(a, &(*order)->directions);
    mem_free_and_null(a, order);
}

// The MIP extension frees its order through this name.
void priority_order_free(zlmenv* env, priority_order** order) { mip_order_free(env, order); }

// Entries of deleted columns leave the order; the others are renumbered.
int order_delete_cols(zlmenv* env, priority_order* order, const std::int32_t* map, std::int32_t n) {
    std::int32_t kept = 0;
    // The arrays are compacted in place, which works because kept never runs ahead of k. A
    // negative map entry means the column is deleted, and columns at or past n keep their index.
    // With map {0, -1, 1} and columns {2, 1}, the first entry becomes 1, the second is dropped and
    // the count ends at 1.
    for (std::int32_t k = 0; k < order->count; ++k) {
        const std::int32_t j = order->columns[k];
        const std::int32_t to = j < n ? map[j] : j;
        if (to < 0) continue;
        order->columns[kept] = to;
        if (order->priorities != nullptr) order->priorities[kept] = order->priorities[k];
        if (order->directions != nullptr) order->directions[kept] = order->directions[k];
        ++kept;
    }
    // Charged before the count shrinks, so the work covers the dropped entries too.
    clk_charge_env(env, static_cast<std::uint64_t>(order->count));
    order->count = kept;
    return 0;
}

// The problem keeps ownership of the returned order, and a later mip_copy_order on the same
// problem frees it. Null covers an invalid problem, a missing extension and an extension without
// an order alike.
priority_order* mip_order_of(const zlmlp* lp) {
    return lp_is_valid(lp) && lp->mip != nullptr ? lp->mip->order : nullptr;
}

// Replaces the stored order. The flush comes first because the indices are checked against the
// column count read after it.
int mip_copy_order(zlmenv* env, zlmlp* lp, int cnt, const int* indices, const int* priority, const int* direction) {
    int rc = chg_flush(env, lp);
    if (rc == 0 && lp->mip == nullptr) rc = mip_ext_create(env, lp);
    // The old order goes before the arguments are looked at. A count of 0 therefore just clears
    // the order, and a call that fails further down leaves the problem with none.
    if (lp->mip != nullptr) mip_order_free(env, &lp->mip->order);
    if (rc != 0 || cnt == 0) return rc;
    if (indices == nullptr) return ZLMERR_NULL_POINTER;
    if (cnt < 0) return ZLMERR_BAD_ARGUMENT;
    const std::int32_t ncols = lp->data->ncols;
    if ((rc = api_check_indices(env, 'c', ncols, cnt, indices)) != 0) return rc;
    if (param_int(env, kParamDataCheck) != 0) {
        if ((rc = api_check_index_list(env, 'c', ncols, cnt, indices)) != 0) return rc;
        if ((rc = api_check_priorities(env, cnt, priority)) != 0) return rc;
        if ((rc = api_check_directions(env, cnt, direction)) != 0) return rc;
    }
    // The new order is built aside and attached only once all three copies have succeeded, so the
    // problem never holds a partly filled one.
    priority_order* o = nullptr;
    if ((rc = mip_order_new(env, &o)) != 0) return rc;
    rc = copy_array(env, indices, cnt, &o->columns);
    if (rc == 0) rc = copy_array(env, priority, cnt, &o->priorities);
    if (rc == 0) rc = copy_array(env, direction, cnt, &o->directions);
    if (rc != 0) {
        mip_order_free(env, &o);
        return rc;
    }
    o->count = cnt;
    lp->mip->order = o;
    clk_charge_env(env, 3 * static_cast<std::uint64_t>(cnt) + 3);
    return 0;
}

// Builds an order from the problem without storing it there. On success the caller owns the three
// arrays, which have room for all columns but hold only count entries; on failure they are null.
// Directions are left at 0 throughout.
int order_generate(zlmenv* env, zlmlp* lp, int type, int* count, int** columns, int** priorities,
                   int** directions) {
    *count = 0;
    *columns = *priorities = *directions = nullptr;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (type < 1 || type > 3) return ZLMERR_BAD_ARGUMENT;
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols;
    mem_allocator* a = alloc(env);
    int* cols = blk_alloc<int>(a, n);
    int* prio = blk_calloc<int>(a, n);
    int* dirs = blk_calloc<int>(a, n);
    double* key = blk_alloc<double>(a, n);
    std::int32_t* order = blk_alloc<std::int32_t>(a, n);
    char* types = blk_alloc<char>(a, n);
    auto release = [&] {
        mem_free_and_null(a, &key);
        mem_free_and_null(a, &order);
        mem_free_and_null(a, &types);
    };
    if (cols == nullptr || prio == nullptr || dirs == nullptr || key == nullptr || order == nullptr ||
        types == nullptr) {
        mem_free_and_null(a, &cols);
        mem_free_and_null(a, &prio);
        mem_free_and_null(a, &dirs);
        release();
        return ZLMERR_NO_MEMORY;
    }
    // The marking below changes types, so it works on a private copy and the problem's own column
    // types stay as they are. Without a type array every column starts as continuous.
    for (std::int32_t j = 0; j < n; ++j) types[j] = d->ctype != nullptr ? d->ctype[j] : 'C';
    const bool scaled = lp_is_scaled(lp) && d->colscale != nullptr;
    if (type == 1 || type == 3) {
        // Continuous columns that an SOS or a general constraint ties to
        // discrete decisions take part in a cost order.
        mip_sos_mark_members(types, d->sos);
        gc_mark_columns(env, gc_store_synced(env, lp), lp, types);
        std::int32_t m = 0;
        for (std::int32_t j = 0; j < n; ++j) {
            key[j] = 0.0;
            order[j] = j;
            const double c = std::fabs(d->obj[j]);
            if (types[j] == 'C') continue;
            // A column without coefficients would divide by zero below. It counts towards m and
            // keeps key 0, which puts it at the favoured end once type 3 reverses the levels.
            if (type == 3 && d->matcnt[j] == 0) {
                ++m;
                continue;
            }
            if (c <= kZeroCost) continue;
            // Costs are multiplied by the column factor and bounds, in the other branch, divided
            // by it, so both are ranked in unscaled terms.
            key[j] = scaled ? c * d->colscale[j] : c;
            if (type == 3) key[j] /= d->matcnt[j];
            ++m;
        }
        std::int32_t level = 1;
        // No column contributed a key, so all that are not continuous share priority 1. This also
        // keeps m out of the division below and covers a problem with no columns.
        if (m == 0) {
            for (std::int32_t j = 0; j < n; ++j)
                if (types[j] != 'C') prio[j] = 1;
        } else {
            std::sort(order, order + n, [key](std::int32_t x, std::int32_t y) { return key[x] < key[y]; });
            // A new level starts only where the gap to the previous key exceeds a quarter of the
            // average spread. Three integer columns costing 1, 1.5 and 10 give t = 9 * 0.25 / 3 =
            // 0.75, so the first two share level 1 and the third gets level 2. Equal keys always
            // share a level, so the order in which the sort leaves ties does not matter.
            const double t = (key[order[n - 1]] - key[order[0]]) * 0.25 / m;
            bool first = true;
            double prev = 0.0;
            for (std::int32_t k = 0; k < n; ++k) {
                const std::int32_t j = order[k];
                if (types[j] == 'C') continue;
                if (!first && key[j] > prev + t) ++level;
                first = false;
                prio[j] = level;
                // The comparison is with the neighbour, not with the start of the level, so a long
                // chain of small gaps stays on one level.
                prev = key[j];
            }
        }
        results(env, "Generated priority order by ");
        if (type == 1) {
            results(env, "decreasing cost.\n");
        } else {
            results(env, "increasing cost per coefficient count.\n");
            // Levels rise with the key, but here the smallest key should come first, so they are
            // mirrored: with 3 levels, 1 becomes 3 and 3 becomes 1. Zero marks a column outside
            // the order and must stay zero.
            for (std::int32_t j = 0; j < n; ++j)
                if (prio[j] != 0) prio[j] = level - prio[j] + 1;
        }
    } else {
        double h = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            key[j] = 0.0;
            if (types[j] == 'B' || types[j] == 'S') {
                key[j] = 1.0;
            } else if (types[j] == 'I' || types[j] == 'N') {
                if (d->lb[j] > -kInfBound && d->ub[j] < kInfBound) {
                    double l = scaled ? d->lb[j] / d->colscale[j] : d->lb[j];
                    double u = scaled ? d->ub[j] / d->colscale[j] : d->ub[j];
                    if (l < -kWideBound) l = -kClippedBound;
                    if (u > kWideBound) u = kClippedBound;
                    key[j] = std::floor(u - l);
                    h = std::max(h, key[j]);
                } else {
                    // Kept out of h, so that one unbounded column does not swamp the finite
                    // ranges.
                    key[j] = kInfBound;
                }
            }
        }
        // Narrow ranges rank first. With integer ranges 3 and 10, h is 10: types B and S get 12,
        // the range of 3 gets 9, the range of 10 gets 2, and a column with an infinite bound gets
        // 1.
        for (std::int32_t j = 0; j < n; ++j) {
            if (types[j] == 'B' || types[j] == 'S')
                prio[j] = static_cast<int>(h + 2);
            else if (types[j] == 'I' || types[j] == 'N')
                prio[j] = key[j] < 1e17 ? static_cast<int>(h + 2 - key[j]) : 1;
        }
        results(env, "Generated priority order by increasing bound range.\n");
    }
    int kept = 0;
    // Packs the listed columns to the front in index order. Since kept never exceeds j, no entry
    // is overwritten before it is read.
    for (std::int32_t j = 0; j < n; ++j) {
        if (prio[j] == 0 && dirs[j] == 0) continue;
        cols[kept] = j;
        prio[kept] = prio[j];
        dirs[kept] = dirs[j];
        ++kept;
    }
    release();
    clk_charge_env(env, 9 * static_cast<std::uint64_t>(n));
    *count = kept;
    *columns = cols;
    *priorities = prio;
    *directions = dirs;
    return 0;
}

int mip_get_order(zlmenv* env, zlmlp* lp, int* cnt_p, int* indices, int* priority, int* direction, int ordspace,
                  int* surplus_p) {
    // Cleared before any check, so an early error return leaves zeros in the outputs that were
    // passed.
    if (cnt_p != nullptr) *cnt_p = 0;
    if (surplus_p != nullptr) *surplus_p = 0;
    if (int rc = lp_check_mip(lp); rc != 0) return rc;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    if (surplus_p == nullptr) return ZLMERR_NULL_POINTER;
    const int type = param_int(env, kParamMipOrdType);
    priority_order* stored = mip_order_of(lp);
    // Stays empty when a stored order exists, so the frees at the end release only a generated
    // order and never the problem's own. A generated order is not kept; the next call builds it
    // again.
    priority_order made{};
    const priority_order* o = stored;
    if (o == nullptr) {
        if (type <= 0) return ZLMERR_NO_ORDER;
        if (int rc = order_generate(env, lp, type, &made.count, &made.columns, &made.priorities, &made.directions);
            rc != 0)
            return rc;
        o = &made;
    }
    int rc = 0;
    *surplus_p = ordspace - o->count;
    // Lets a caller ask for the size: with 5 entries and ordspace 0 the surplus is -5, nothing is
    // copied and the count stays 0. A second call with room for 5 gets surplus 0 and the data.
    if (*surplus_p < 0) {
        rc = ZLMERR_NEGATIVE_SURPLUS;
    } else if (ordspace > 0) {
        if (indices == nullptr || cnt_p == nullptr) {
            rc = ZLMERR_NULL_POINTER;
        } else {
            const auto n = static_cast<std::size_t>(o->count);
            *cnt_p = o->count;
            std::memcpy(indices, o->columns, n * sizeof(int));
            if (priority != nullptr) {
                // Arrays the order was stored without are reported as zeros, so the caller's
                // buffers are filled either way.
                if (o->priorities != nullptr)
                    std::memcpy(priority, o->priorities, n * sizeof(int));
                else
                    std::fill(priority, priority + n, 0);
            }
            if (direction != nullptr) {
                if (o->directions != nullptr)
                    std::memcpy(direction, o->directions, n * sizeof(int));
                else
                    std::fill(direction, direction + n, 0);
            }
            clk_charge_env(env, 3 * static_cast<std::uint64_t>(n));
        }
    }
    mem_allocator* a = alloc(env);
    mem_free_and_null(a, &made.columns);
    mem_free_and_null(a, &made.priorities);
    mem_free_and_null(a, &made.directions);
    return rc;
}

}  // namespace zelmo
