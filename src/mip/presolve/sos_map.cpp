// The special ordered sets and the priority order of a problem carried into
// its reduced problem through the column map, and the map from each of the
// problem's sets to its index there (sos_info, -1 for a set gone).
//
// The SOS presolve settles a set whose member is bounded away from zero,
// but passes after it may still fix a member at a nonzero value. Such a
// member decides its set here: every other member of an SOS1, and every
// member of an SOS2 that is not its neighbour, must be zero, and of its two
// neighbours at most one may be nonzero. Copying the set with the member
// simply left out would lose that condition.
#include <cmath>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "mip/data/priority_order.hpp"
#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// The sets of the reduced problem, written into arrays sized by the
// memberships of the unreduced sets (a set never grows).
struct reduced_sets {
    char* type;
    std::int64_t* begin;
    int* index;
    double* weight;
    char** name;
    std::int32_t* zero;  // reduced columns that must be zero
    std::int32_t sets = 0, zeros = 0;

    void start(char t, char* n) {
        type[sets] = t;
        if (name != nullptr) name[sets] = n;
    }
    void push(int c, double w) { index[begin[sets + 1]] = c, weight[begin[sets + 1]++] = w; }
    // Keeps the set just pushed when it has at least least members; returns
    // its index, or -1 when it was dropped.
    std::int32_t close(std::int64_t least) {
        if (begin[sets + 1] - begin[sets] >= least) {
            ++sets;
            begin[sets + 1] = begin[sets];
            return sets - 1;
        }
        begin[sets + 1] = begin[sets];
        return -1;
    }
};

bool valid_set(const sos_data* s, std::int32_t k) {
    const std::int64_t size = s->begin[k + 1] - s->begin[k];
    return (s->type[k] == '1' && size > 1) || (s->type[k] == '2' && size > 2);
}

// The member at position q, fixed away from zero: what it leaves of set k.
std::int32_t decided_set(const sos_data* s, std::int32_t k, std::int64_t q, const std::int32_t* col_map, char* name,
                         reduced_sets& out) {
    const std::int64_t b = s->begin[k], e = s->begin[k + 1];
    out.start('1', name);
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t c = col_map[s->index[p]];
        if (p == q || c < 0) continue;
        if (s->type[k] == '2' && (p == q - 1 || p == q + 1)) out.push(c, s->weight[p]);
        else out.zero[out.zeros++] = c;
    }
    return out.close(2);
}

void say_error(zlmenv* env, int code) {
    chan_print(env, env->channel[kChanError], "%s\n", err_text(env, code));
}

int map_sets(zlmenv* env, zlmlp* lp, zlmlp* red, const std::int32_t* col_map) {
    presolve_state* ps = lp->presolve;
    const sos_data* s = ps->sos_copy;
    if (s == nullptr) return 0;
    detclock* ticks = pre_counter(env);
    // First pass: the members that survive in valid sets.
    std::int64_t members = 0;
    std::int32_t sets = 0;
    for (std::int32_t k = 0; k < s->count; ++k) {
        if (!valid_set(s, k)) continue;
        std::int64_t alive = 0;
        for (std::int64_t p = s->begin[k]; p < s->begin[k + 1]; ++p) alive += col_map[s->index[p]] >= 0;
        members += alive;
        sets += alive > 0;
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(s->begin[s->count]) + 4 * static_cast<std::uint64_t>(s->count));
    const bool named = s->names != nullptr;
    env_array<char> type(env, sets + 1);
    env_array<std::int64_t> begin(env, sets + 2);
    env_array<int> index(env, members);
    env_array<double> weight(env, members);
    env_array<std::int32_t> zero(env, members);
    env_array<char*> name(env, named ? sets + 1 : 0);
    if (type.p == nullptr || begin.p == nullptr || index.p == nullptr || weight.p == nullptr || zero.p == nullptr ||
        name.p == nullptr)
        return ZLMERR_NO_MEMORY;
    reduced_sets out{type.p, begin.p, index.p, weight.p, named ? name.p : nullptr, zero.p};
    out.begin[0] = out.begin[1] = 0;
    // Second pass: fill, and turn each set's place in the copy into its
    // index in the reduced problem.
    std::int32_t t = 0;
    for (std::int32_t k = 0; k < s->count; ++k) {
        std::int32_t own = -1;
        while (t < ps->sos_count && ps->sos_info[t] < k) ++t;
        if (t < ps->sos_count && ps->sos_info[t] == k) own = t, ps->sos_info[t] = -1;
        if (!valid_set(s, k)) continue;
        char* nm = named && k < names_count(s->names) ? names_get(s->names, k) : nullptr;
        const std::int64_t b = s->begin[k], e = s->begin[k + 1];
        std::int64_t nonzero = -1;
        for (std::int64_t p = b; p < e && nonzero < 0; ++p) {
            const std::int32_t j = s->index[p];
            if (col_map[j] < 0 && (std::fabs(ps->lb[j]) > ps->int_tol || std::fabs(ps->ub[j]) > ps->int_tol))
                nonzero = p;
        }
        std::int32_t at;
        if (nonzero >= 0) {
            at = decided_set(s, k, nonzero, col_map, nm, out);
        } else {
            out.start(s->type[k], nm);
            for (std::int64_t p = b; p < e; ++p)
                if (col_map[s->index[p]] >= 0) out.push(col_map[s->index[p]], s->weight[p]);
            at = out.close(1);
        }
        if (own >= 0) ps->sos_info[own] = at;
    }
    clk_charge(ticks, 2 * static_cast<std::uint64_t>(s->begin[s->count]));
    if (out.zeros > 0) {
        env_array<char> lu(env, out.zeros);
        env_array<double> bound(env, out.zeros);
        if (lu.p == nullptr || bound.p == nullptr) return ZLMERR_NO_MEMORY;
        for (std::int32_t k = 0; k < out.zeros; ++k) lu[k] = 'B', bound[k] = 0.0;
        if (int rc = lp_chg_bds(env, red, out.zeros, out.zero, lu.p, bound.p); rc != 0) return rc;
    }
    if (out.sets == 0) return 0;
    if (int rc = mip_copy_sos(env, red, out.sets, out.begin[out.sets], out.type, out.begin, out.index, out.weight,
                              named ? name.p : nullptr);
        rc != 0) {
        say_error(env, ZLMERR_PRESLV_COPYSOS);
        return rc;
    }
    return 0;
}

int map_order(zlmenv* env, zlmlp* lp, zlmlp* red, const std::int32_t* col_map) {
    const priority_order* o = mip_order_of(lp);
    if (o == nullptr || o->count <= 0) return 0;
    env_array<int> cols(env, o->count), prio(env, o->priorities != nullptr ? o->count : 0),
        dir(env, o->directions != nullptr ? o->count : 0);
    if (cols.p == nullptr || prio.p == nullptr || dir.p == nullptr) return ZLMERR_NO_MEMORY;
    int kept = 0;
    for (std::int32_t k = 0; k < o->count; ++k) {
        const std::int32_t j = o->columns[k];
        if (j < 0 || j >= lp->data->ncols || col_map[j] < 0) continue;
        cols[kept] = col_map[j];
        if (o->priorities != nullptr) prio[kept] = o->priorities[k];
        if (o->directions != nullptr) dir[kept] = o->directions[k];
        ++kept;
    }
    clk_charge(pre_counter(env), 3 * static_cast<std::uint64_t>(o->count));
    if (kept == 0) return 0;
    if (int rc = mip_copy_order(env, red, kept, cols.p, o->priorities != nullptr ? prio.p : nullptr,
                                o->directions != nullptr ? dir.p : nullptr);
        rc != 0) {
        say_error(env, ZLMERR_PRESLV_COPYORDER);
        return rc;
    }
    return 0;
}

}  // namespace

int mpre_map_sos_to_reduced(zlmenv* env, zlmlp* lp, zlmlp* red, const std::int32_t* col_map, const std::int32_t*) {
    if (lp->presolve == nullptr || red == nullptr) return 0;
    if (int rc = map_sets(env, lp, red, col_map); rc != 0) return rc;
    return map_order(env, lp, red, col_map);
}

}  // namespace zelmo
