// The root set-up's entries to the implication passes: each runs on the
// state's row view, made for the call when the state has none.
#include <cstdint>

#include "mip/mip_solve_state.hpp"
#include "mip/presolve/cliques/root_cliques.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/probing/implication_passes.hpp"
#include "mip/probing/probe_engine.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/search.hpp"
#include "problem/problem.hpp"

namespace zelmo {

namespace {

// Calls pass once and hands back its status. A failed build returns its own code, with neither the
// pass nor the release run; a view that was already there and fits stays in place afterwards.
template <typename Pass>
int with_row_view(zlmenv* env, zlmlp* lp, mip_solve_state* s, Pass pass) {
    const lp_data* d = lp->data;
    // A view whose dimensions differ from the problem's is rebuilt too: one of 40 rows does not
    // serve a problem that now has 38.
    const bool own = s->row_begin.current == nullptr || s->rv_nrows != d->nrows || s->rv_ncols != d->ncols;
    if (own)
        if (int rc = mpre_rowview_build(env, lp, s); rc != 0) return rc;
    // The status is held so that a view built here is released even when the pass fails.
    const int status = pass();
    if (own) mpre_rowview_release(env, s);
    return status;
}

}  // namespace

int impl_root_fill(zlmenv* env, zlmlp* lp, mip_solve_state* s) {
    auto* table = static_cast<implication_table*>(s->parts[kPartImplTable].current);
    // Testing before with_row_view spares a skipped call the building of a view; 0 therefore means
    // either done or nothing to do.
    if (table == nullptr || lp->data->ncols <= 0 || lp->data->nrows <= 0 || lp_is_scaled(lp)) return 0;
    return with_row_view(env, lp, s, [&] {
        int rc = impl_from_rows(env, lp, s);
        if (rc == 0) rc = mpre_indicator_implications(env, lp, s, lp->data->indicators);
        // Compaction waits until both sources have succeeded; after an error the table stays as
        // the failing step left it.
        if (rc == 0) impl_compact(env, table);
        return rc;
    });
}

int impl_root_coef_strengthen(zlmenv* env, zlmlp* lp, mip_solve_state* s, int presolved) {
    const auto* table = static_cast<const implication_table*>(s->parts[kPartImplTable].current);
    if (table == nullptr || impl_count(table) == 0 || probing_level(env) < 2 || lp->data->ncols <= 0 ||
        lp->data->nrows <= 0 || lp_is_scaled(lp))
        return 0;
    return with_row_view(env, lp, s, [&] {
        // Read before the pass, since a null record afterwards could also mean there never was
        // one.
        const bool had_clique_rows = s->clique_rows.current != nullptr;
        int rc = impl_coef_strengthen(env, lp, s, presolved, lp->copy2);
        // Rewritten rows drop the clique-row record: it is found again on
        // the rows as they are now.
        if (rc == 0 && had_clique_rows && s->clique_rows.current == nullptr) rc = mpre_clqrow_detect(env, lp, s);
        return rc;
    });
}

int cover_probing_root(zlmenv* env, zlmlp* lp, mip_solve_state* s, int level, clk_timer* timer) {
    // Level 0 still runs; only negative levels skip.
    if (level < 0 || lp->data->ncols <= 0 || lp->data->nrows <= 0) return 0;
    return with_row_view(env, lp, s, [&] { return cover_probing(env, lp, s, nullptr, level, timer); });
}

}  // namespace zelmo
