// The presolve copy of a problem's special ordered sets, and the marks its
// members carry so that no reduction moves a member in a direction the set
// forbids.
#include <algorithm>
#include <cstring>

#include "env/env.hpp"
#include "mip/core_presolve.hpp"
#include "mip/mip.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/names.hpp"

namespace zelmo {

// The copy is built in a local pointer and handed over only when complete, so *out is NULL after
// any failure.
int sos_data_clone(zlmenv* env, const sos_data* src, sos_data** out) {
    *out = nullptr;
    mem_allocator* a = env_allocator(env);
    const std::int32_t count = src->count;
    // The entry past the last set holds the total member count, so begin needs one entry even when
    // there are no sets.
    const std::int64_t nnz = src->begin[count];
    auto* s = blk_calloc<sos_data>(a, 1);
    if (s == nullptr) return ZLMERR_NO_MEMORY;
    s->count = count;
    // The minimum of 1 here and below keeps requests from being empty for a problem without sets
    // or members.
    s->type = blk_alloc<char>(a, std::max(count, 1));
    s->begin = blk_alloc<std::int64_t>(a, static_cast<std::int64_t>(count) + 1);
    s->index = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(nnz, 1));
    s->weight = blk_alloc<double>(a, std::max<std::int64_t>(nnz, 1));
    int rc = s->type == nullptr || s->begin == nullptr || s->index == nullptr || s->weight == nullptr
                 ? ZLMERR_NO_MEMORY
                 : 0;
    // Names are optional; a source without them leaves the copy's names NULL from the zeroed
    // allocation. The entries are added only if the table itself could be made.
    if (rc == 0 && src->names != nullptr) {
        s->names = names_create(a, names_count(src->names), names_bytes(src->names), 's', 0, &rc);
        if (rc == 0)
            rc = names_add(a, s->names, names_count(src->names), names_array(src->names));
    }
    if (rc != 0) {
        mip_sos_free(env, &s);
        return rc;
    }
    std::memcpy(s->type, src->type, static_cast<std::size_t>(count));
    std::copy(src->begin, src->begin + count + 1, s->begin);
    std::copy(src->index, src->index + nnz, s->index);
    if (src->weight != nullptr) {
        std::copy(src->weight, src->weight + nnz, s->weight);
    } else {
        // The numbering restarts with each set: begins 0, 3, 5 give the weights 1, 2, 3, 1, 2. The
        // copy thus has weights even when its source has none.
        for (std::int32_t k = 0; k < count; ++k)
            for (std::int64_t q = s->begin[k]; q < s->begin[k + 1]; ++q)
                s->weight[q] = static_cast<double>(q - s->begin[k] + 1);
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(nnz) + static_cast<std::uint64_t>(count));
    *out = s;
    return 0;
}

void sos_data_free_copy(zlmenv* env, sos_data** sos) { mip_sos_free(env, sos); }

// flags is indexed by column and only gains bits, so a column in several sets collects the marks
// of all of them and bits set earlier survive.
void mpre_sos_mark_columns(presolve_state* ps, std::int32_t* flags, detclock* counter) {
    sos_data* c = ps->sos_copy;
    if (c == nullptr) return;
    for (std::int32_t k = 0; k < c->count; ++k) {
        const std::int64_t b = c->begin[k];
        const std::int64_t e = c->begin[k + 1];
        // A set too small to restrict its members is retyped and ignored.
        if ((c->type[k] == '1' && e - b <= 1) || (c->type[k] == '2' && e - b <= 2)) {
            c->type[k] = 'k';
            continue;
        }
        for (std::int64_t q = b; q < e; ++q) {
            const std::int32_t j = c->index[q];
            std::int32_t& f = flags[j];
            f |= kSosMemberBit;
            // The tolerance decides only whether 0 is within reach; the directions are tested
            // against 0 itself. Bounds [0, 10] give the up bit, [-5, 5] both, and [2, 8] neither,
            // leaving just the member bit.
            if (ps->lb[j] <= ps->int_tol && ps->ub[j] >= -ps->int_tol) {
                if (ps->lb[j] < 0) f |= kSosDownBit;
                if (ps->ub[j] > 0) f |= kSosUpBit;
            }
        }
    }
    clk_charge(counter, 4 * static_cast<std::uint64_t>(c->begin[c->count]) + 4 * static_cast<std::uint64_t>(c->count));
}

}  // namespace zelmo
