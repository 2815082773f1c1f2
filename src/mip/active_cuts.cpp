// The cuts the search holds in its shared cut list, handed to the caller
// as rows over the problem's own columns: a presolved problem's cuts live
// over the presolved columns and are mapped back one by one, the constant
// the mapping leaves moving into the right-hand side.
#include <cstdint>
#include <cstring>

#include "mip/search/progress.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/presolve.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

const cut_index_list* shared_cuts(const zlmlp* searched) {
    if (!lp_is_valid(searched) || searched->mip == nullptr || searched->mip->solve_state == nullptr) return nullptr;
    return cpool_shared_list(searched->mip->solve_state->cut_set_shared);
}

}  // namespace

int mip_grab_active_cuts(zlmenv* env, zlmlp* lp, int* cut_cnt, std::int64_t* nz_cnt, std::int64_t* beg, int* ind,
                         double* val, char* sense, double* rhs, int cutspace, std::int64_t nzspace, int* cut_surplus,
                         std::int64_t* nz_surplus) {
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    zlmlp* searched = bc_searched_problem(lp);
    const bool map_back = searched != lp;
    const cut_index_list* list = shared_cuts(searched);
    const int cuts = cpool_list_count(list);

    // A mapped row has at most one entry per column of the problem.
    const std::int64_t width = map_back ? lp->data->ncols : 0;
    env_array<int> map_ind(env, map_back ? width : 0);
    env_array<double> map_val(env, map_back ? width : 0);
    if (map_ind.p == nullptr || map_val.p == nullptr) return ZLMERR_NO_MEMORY;

    std::int64_t cut_room = cutspace, nz_room = nzspace, position = 0;
    int written = 0, status = 0;
    for (int i = 0; i < cuts && status == 0; ++i) {
        cut_record* cut = nullptr;
        if ((status = cpool_list_cut_at(list, i, &cut)) != 0) break;
        int n = cut_get_nnz(cut);
        const int* cind = cut_get_ind(cut);
        const double* cval = cut_get_val(cut);
        double offset = 0.0;
        if (map_back) {
            if ((status = post_uncrush_form(env, lp, n, cind, cval, &n, &offset, map_ind.p, map_val.p)) != 0) break;
            cind = map_ind.p;
            cval = map_val.p;
        }
        if (cut_room > 0) {
            sense[i] = cut_get_sense(cut);
            // The mapped row meets the pool's row as p.x' = a.x + offset,
            // so p.x' <= r holds exactly when a.x <= r - offset.
            rhs[i] = cut_get_rhs(cut) - offset;
            if (nz_room >= n) {
                ++written;
                beg[i] = position;
                std::memcpy(ind + position, cind, sizeof(int) * static_cast<std::size_t>(n));
                std::memcpy(val + position, cval, sizeof(double) * static_cast<std::size_t>(n));
                position += n;
            }
        }
        cut_room -= 1;
        nz_room -= n;
    }
    clk_charge_env(env, 2 * static_cast<std::uint64_t>(position) + static_cast<std::uint64_t>(cuts));
    if (status != 0) return status;
    *cut_cnt = written;
    *nz_cnt = position;
    *cut_surplus = static_cast<int>(cut_room);
    *nz_surplus = nz_room;
    return cut_room < 0 || nz_room < 0 ? ZLMERR_NEGATIVE_SURPLUS : 0;
}

}  // namespace zelmo
