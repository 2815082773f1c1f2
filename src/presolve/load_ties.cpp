// The outside ties of the presolve copy's columns: its own copies of the
// special ordered sets and of the indicator table, and the flag bits that
// keep reductions from moving a column in a direction those ties forbid.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// SOS flag bits: a member of a restricting set, and such a member that may
// move up or down from zero.
constexpr std::int32_t kSosMember = 0x200;
constexpr std::int32_t kSosUp = 0x400;
constexpr std::int32_t kSosDown = 0x800;

int copy_sos(zlmenv* env, const sos_data* src, sos_data** out) {
    mem_allocator* a = env_allocator(env);
    const std::int64_t nnz = src->begin[src->count];
    auto* s = static_cast<sos_data*>(mem_calloc(a, 1, sizeof(sos_data)));
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    s->count = src->count;
    s->type = static_cast<char*>(mem_alloc(a, static_cast<std::uint64_t>(src->count) + 1));
    s->begin = static_cast<std::int64_t*>(mem_alloc(a, sizeof(std::int64_t) * (static_cast<std::uint64_t>(src->count) + 1)));
    s->index = static_cast<std::int32_t*>(mem_alloc(a, sizeof(std::int32_t) * static_cast<std::uint64_t>(std::max<std::int64_t>(nnz, 1))));
    s->weight = static_cast<double*>(mem_alloc(a, sizeof(double) * static_cast<std::uint64_t>(std::max<std::int64_t>(nnz, 1))));
    *out = s;
    if (s->type == nullptr || s->begin == nullptr || s->index == nullptr || s->weight == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(s->type, src->type, static_cast<std::size_t>(src->count));
    std::copy(src->begin, src->begin + src->count + 1, s->begin);
    std::copy(src->index, src->index + nnz, s->index);
    std::copy(src->weight, src->weight + nnz, s->weight);
    return 0;
}

}  // namespace

int pre_load_ties(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t s, detclock* counter) {
    if (ps->col_aux == nullptr) return 0;
    const lp_data* d = lp->data;
    if (const sos_data* src = d->sos; src != nullptr && src->count > 0) {
        int rc = copy_sos(env, src, &ps->sos_copy);
        if (rc != 0) return rc;
        sos_data* c = ps->sos_copy;
        for (std::int32_t k = 0; k < c->count; ++k) {
            const std::int64_t b = c->begin[k], e = c->begin[k + 1];
            // A set too small to restrict anything is retyped and ignored.
            if ((c->type[k] == '1' && e - b <= 1) || (c->type[k] == '2' && e - b <= 2)) {
                c->type[k] = 'k';
                continue;
            }
            for (std::int64_t q = b; q < e; ++q) {
                const std::int32_t j = c->index[q];
                std::int32_t& f = ps->col_aux[j];
                f |= kSosMember;
                if (ps->lb[j] <= ps->int_tol && ps->ub[j] >= -ps->int_tol) {
                    if (ps->lb[j] < 0) f |= kSosDown | kSosMember;
                    if (ps->ub[j] > 0) f |= kSosUp;
                }
            }
        }
        clk_charge(counter, 2 * static_cast<std::uint64_t>(c->begin[c->count]) + static_cast<std::uint64_t>(c->count));
        if (ps->sos_info == nullptr) {
            ps->sos_info = static_cast<std::int32_t*>(mem_env_alloc(env, sizeof(std::int32_t) * c->count));
            if (ps->sos_info == nullptr) return ZLMERR_NO_MEMORY;
        }
        for (std::int32_t k = 0; k < c->count; ++k) ps->sos_info[k] = k;
        ps->sos_count = c->count;
    }
    if (const ind_table* src = d->indicators; src != nullptr && src->count > 0) {
        int rc = ind_table_copy(env, &ps->ind_info, src, 0, 0);
        if (rc != 0) return rc;
        // Entries the problem's table marks removed keep their word 5 and
        // stay removed for the rest of presolve.
        ind_table* t = ps->ind_info;
        if ((rc = ind_table_index_by_ind(env, t, ps->col_cap, 1)) != 0) return rc;
        // Indicator columns are binaries whatever the problem says.
        for (std::int32_t e = 0; e < t->count; ++e) {
            const std::int32_t j = t->ind_col[e];
            if (t->state[e] == 5 || j < 0 || j >= s) continue;
            if (ps->ctype != nullptr) ps->ctype[j] = 'B';
            ps->lb[j] = std::max(ps->lb[j], 0.0);
            ps->ub[j] = std::min(ps->ub[j], 1.0);
        }
        if ((rc = ind_table_index_by_target(env, t, ps->col_cap, 1)) != 0) return rc;
        ind_table_mark_locks(t, ps->col_aux, counter);
    }
    return 0;
}

}  // namespace zelmo
