// The special ordered sets of a problem carried into its reduced problem
// through the column map. Presolve removes a member only by fixing it; a
// member fixed at zero simply leaves its set, while one fixed away from zero
// decides the set: every other member of an SOS1, and every member of an
// SOS2 that is not its neighbour, must be zero, and of its two neighbours
// at most one may be nonzero.
#include <cmath>

#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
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
    std::int32_t* zero;  // reduced columns that must be zero
    std::int32_t sets = 0, zeros = 0;

    void start(char t) { type[sets] = t; }
    void push(int c, double w) { index[begin[sets + 1]] = c, weight[begin[sets + 1]++] = w; }
    // Keeps the set just pushed when it restricts anything, else drops it.
    void close(std::int64_t least) {
        if (begin[sets + 1] - begin[sets] > least) {
            ++sets;
            begin[sets + 1] = begin[sets];
        } else {
            begin[sets + 1] = begin[sets];
        }
    }
};

// The member at position q, fixed away from zero: what it leaves of set k.
void decided_set(const sos_data* s, std::int32_t k, std::int64_t q, const std::int32_t* col_map, reduced_sets& out) {
    const std::int64_t b = s->begin[k], e = s->begin[k + 1];
    out.start('1');
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t c = col_map[s->index[p]];
        if (p == q || c < 0) continue;
        if (s->type[k] == '2' && (p == q - 1 || p == q + 1)) out.push(c, s->weight[p]);
        else out.zero[out.zeros++] = c;
    }
    out.close(1);
}

}  // namespace

int mpre_map_sos_to_reduced(zlmenv* env, zlmlp* lp, zlmlp* red, const std::int32_t* col_map, const std::int32_t*) {
    const presolve_state* ps = lp->presolve;
    const sos_data* s = ps != nullptr ? ps->sos_copy : nullptr;
    if (s == nullptr || red == nullptr) return 0;
    const std::int64_t members = s->begin[s->count];
    env_array<char> type(env, s->count + 1);
    env_array<std::int64_t> begin(env, s->count + 2);
    env_array<int> index(env, members);
    env_array<double> weight(env, members);
    env_array<std::int32_t> zero(env, members);
    env_array<char> lu(env, members);
    env_array<double> bound(env, members);
    if (type.p == nullptr || begin.p == nullptr || index.p == nullptr || weight.p == nullptr || zero.p == nullptr ||
        lu.p == nullptr || bound.p == nullptr)
        return ZLMERR_NO_MEMORY;
    reduced_sets out{type.p, begin.p, index.p, weight.p, zero.p};
    out.begin[0] = out.begin[1] = 0;
    std::uint64_t units = 0;
    for (std::int32_t k = 0; k < s->count; ++k) {
        if (s->type[k] != '1' && s->type[k] != '2') continue;
        const std::int64_t b = s->begin[k], e = s->begin[k + 1];
        units += static_cast<std::uint64_t>(e - b) + 1;
        std::int64_t nonzero = -1;
        for (std::int64_t p = b; p < e && nonzero < 0; ++p) {
            const std::int32_t j = s->index[p];
            if (col_map[j] < 0 && (std::fabs(ps->lb[j]) > ps->int_tol || std::fabs(ps->ub[j]) > ps->int_tol))
                nonzero = p;
        }
        if (nonzero >= 0) {
            decided_set(s, k, nonzero, col_map, out);
            continue;
        }
        out.start(s->type[k]);
        for (std::int64_t p = b; p < e; ++p)
            if (col_map[s->index[p]] >= 0) out.push(col_map[s->index[p]], s->weight[p]);
        out.close(s->type[k] == '1' ? 1 : 2);
    }
    clk_charge(pre_counter(env), units);
    if (out.zeros > 0) {
        for (std::int32_t k = 0; k < out.zeros; ++k) lu[k] = 'B', bound[k] = 0.0;
        if (int rc = lp_chg_bds(env, red, out.zeros, out.zero, lu.p, bound.p); rc != 0) return rc;
    }
    if (out.sets == 0) return 0;
    return mip_add_sos_nocheck(env, red, out.sets, out.begin[out.sets], out.type, out.begin, out.index, out.weight,
                               nullptr);
}

}  // namespace zelmo
