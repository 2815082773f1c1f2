// The special ordered sets of a problem carried into its reduced problem
// through the column map. Presolve removes a member only by fixing it; a
// member fixed at zero simply leaves its set, while one fixed away from zero
// decides the set: every other member of an SOS1, and every member of an
// SOS2 that is not its neighbour, must be zero, and of its two neighbours
// at most one may be nonzero.
#include <cmath>
#include <vector>

#include "mip/mip.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

struct reduced_sets {
    std::vector<char> type;
    std::vector<std::int64_t> begin{0};
    std::vector<int> index;
    std::vector<double> weight;
    std::vector<std::int32_t> zero;  // reduced columns that must be zero

    void add(char t, const std::vector<int>& cols, const std::vector<double>& w) {
        type.push_back(t);
        index.insert(index.end(), cols.begin(), cols.end());
        weight.insert(weight.end(), w.begin(), w.end());
        begin.push_back(static_cast<std::int64_t>(index.size()));
    }
};

// The member at position q, fixed away from zero: what it leaves of set k.
void decided_set(const sos_data* s, std::int32_t k, std::int64_t q, const std::int32_t* col_map, reduced_sets& out) {
    const std::int64_t b = s->begin[k], e = s->begin[k + 1];
    std::vector<int> pair;
    std::vector<double> w;
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t c = col_map[s->index[p]];
        if (p == q || c < 0) continue;
        if (s->type[k] == '2' && (p == q - 1 || p == q + 1)) {
            pair.push_back(c);
            w.push_back(s->weight[p]);
        } else {
            out.zero.push_back(c);
        }
    }
    if (pair.size() == 2) out.add('1', pair, w);
}

}  // namespace

int mpre_map_sos_to_reduced(zlmenv* env, zlmlp* lp, zlmlp* red, const std::int32_t* col_map, const std::int32_t*) {
    const presolve_state* ps = lp->presolve;
    const sos_data* s = ps != nullptr ? ps->sos_copy : nullptr;
    if (s == nullptr || red == nullptr) return 0;
    reduced_sets out;
    std::uint64_t units = 0;
    for (std::int32_t k = 0; k < s->count; ++k) {
        if (s->type[k] != '1' && s->type[k] != '2') continue;
        const std::int64_t b = s->begin[k], e = s->begin[k + 1];
        units += static_cast<std::uint64_t>(e - b) + 1;
        std::int64_t nonzero = -1;
        std::vector<int> cols;
        std::vector<double> w;
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t j = s->index[p];
            if (col_map[j] >= 0) {
                cols.push_back(col_map[j]);
                w.push_back(s->weight[p]);
            } else if (std::fabs(ps->lb[j]) > ps->int_tol || std::fabs(ps->ub[j]) > ps->int_tol) {
                nonzero = p;
            }
        }
        if (nonzero >= 0) decided_set(s, k, nonzero, col_map, out);
        else if (cols.size() > (s->type[k] == '1' ? 1u : 2u)) out.add(s->type[k], cols, w);
    }
    clk_charge(pre_counter(env), units);
    if (!out.zero.empty()) {
        const std::vector<char> lu(out.zero.size(), 'B');
        const std::vector<double> zero(out.zero.size(), 0.0);
        if (int rc = lp_chg_bds(env, red, static_cast<std::int64_t>(out.zero.size()), out.zero.data(), lu.data(),
                                zero.data());
            rc != 0)
            return rc;
    }
    if (out.type.empty()) return 0;
    return mip_add_sos_nocheck(env, red, static_cast<int>(out.type.size()), out.begin.back(), out.type.data(),
                               out.begin.data(), out.index.data(), out.weight.data(), nullptr);
}

}  // namespace zelmo
