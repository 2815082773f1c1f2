// Bound propagation on every MIPLIB 3 model keeps the published optimal
// solution: from the root bounds, and again with a random half of the
// binaries fixed at their optimal values (as a dive would), it neither
// excludes the solution nor calls the box infeasible.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/search/search.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/miplib_search.hpp"
#include "problem/change_cache.hpp"
#include "prop_harness.hpp"

namespace zelmo::miptest {
namespace {

using proptest::Row;
using proptest::TinyMip;
using proptest::ViewBuilder;

// Loads MIPLIB models one after another, reads the stored solution of each and runs
// mpre_propagate_bounds on copies of the bounds, then compares the tightened copies with that
// solution column by column. One test flattens the problem to a TinyMip and lets ViewBuilder make
// the view, first from the root bounds and then with binaries fixed. The other builds the search's
// solve state step by step and fills the view from it. Both skip when models.tsv cannot be opened
// and pass over a model without a solution file.
class PropagationMiplib : public MipTest {
protected:
    std::string dir() const { return std::string(ZELMO_TEST_DATA) + "/miplib3/"; }

    std::vector<std::string> models() const { return miplib_model_names(); }

    // Fills x in column order by looking each name of the file up in the loaded problem, so the
    // model must be read first. A missing file gives false and leaves x untouched.
    bool read_solution(const std::string& model, std::vector<double>* x) {
        std::ifstream in(dir() + "solutions/" + model + ".sol");
        if (!in) return false;
        // Zeros first, so a column the file does not list counts as 0.
        x->assign(static_cast<std::size_t>(ZLMgetnumcols(env_, lp_)), 0.0);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            double value = 0;
            if (line.rfind("#", 0) == 0 || !(fields >> name >> value)) continue;
            // Starts at -1 so that nothing is written into x if the lookup sets no index.
            int j = -1;
            EXPECT_EQ(ZLMgetcolindex(env_, lp_, name.c_str(), &j), 0) << name;
            if (j >= 0) (*x)[static_cast<std::size_t>(j)] = value;
        }
        return true;
    }

    // The loaded problem as plain rows (ranged rows left out: dropping a row
    // only weakens propagation).
    TinyMip as_tiny() {
        // Pending edits must be flushed before raw()->data is read directly, or the arrays could
        // lag behind the problem.
        EXPECT_EQ(chg_flush(raw_env(), raw()), 0);
        const lp_data* d = raw()->data;
        TinyMip mip;
        const int n = d->ncols;
        const int m = d->nrows;
        mip.types.assign(static_cast<std::size_t>(n), 'C');
        if (d->ctype != nullptr) mip.types.assign(d->ctype, d->ctype + n);
        mip.lb.assign(d->lb, d->lb + n);
        mip.ub.assign(d->ub, d->ub + n);
        std::vector<Row> rows(static_cast<std::size_t>(m));
        for (int j = 0; j < n; ++j)
            for (std::int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
                rows[d->matind[p]].cols.push_back(j);
                rows[d->matind[p]].vals.push_back(d->matval[p]);
            }
        for (int i = 0; i < m; ++i) {
            if (d->sense[i] == 'R') continue;
            rows[i].sense = d->sense[i];
            rows[i].rhs = d->rhs[i];
            mip.rows.push_back(rows[i]);
        }
        return mip;
    }
};

TEST_F(PropagationMiplib, KnownOptimaSurvivePropagation) {
    if (!std::ifstream(dir() + "models.tsv")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    std::mt19937 rng(7);
    for (const std::string& model : models()) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (dir() + model + ".mps.gz").c_str(), nullptr), 0);
        std::vector<double> x;
        if (!read_solution(model, &x)) continue;
        const TinyMip mip = as_tiny();
        ViewBuilder b(raw_env(), mip);
        int tightened = 0;
        for (int pass = 0; pass < 2; ++pass) {
            // Each pass starts from fresh copies, because propagation tightens lo and up in place
            // and mip.lb and mip.ub serve as the reference below.
            std::vector<double> lo(mip.lb), up(mip.ub);
            std::vector<std::int32_t> changed;
            std::string kinds;
            if (pass == 1) {
                for (int j = 0; j < mip.n(); ++j) {
                    if (mip.types[j] != 'B' || rng() % 2 == 0) continue;
                    lo[j] = up[j] = x[j];
                    changed.push_back(j);
                    // A binary at 1 had its lower bound raised, hence 'U'; one at 0 had its upper
                    // bound lowered, hence 'D'. The letter at position k belongs to changed[k].
                    kinds.push_back(x[j] > 0.5 ? 'U' : 'D');
                }
            }
            prop_view v = b.view(lo, up);
            std::int64_t changes = 0;
            // Pass 0 has no list of changes and runs mode 3; pass 1 runs mode 1 and hands over the
            // fixed columns.
            const int mode = pass == 0 ? 3 : 1;
            const int infeasible =
                mpre_propagate_bounds(raw_env(), nullptr, b.workspace(), &v, mode, 0, 1, 1, 0, changed.data(),
                                      kinds.empty() ? nullptr : kinds.c_str(), static_cast<std::int32_t>(changed.size()),
                                      nullptr, nullptr, &changes, nullptr, nullptr, nullptr, nullptr);
            ASSERT_EQ(infeasible, 0) << "pass " << pass;
            for (int j = 0; j < mip.n(); ++j) {
                // Integer values are exact; continuous ones carry about eight
                // digits.
                const double tol = mip.types[j] == 'C' ? 1e-4 * (1 + std::fabs(x[j])) : 1e-9;
                EXPECT_GE(x[j], lo[j] - tol) << "pass " << pass << " column " << j;
                EXPECT_LE(x[j], up[j] + tol) << "pass " << pass << " column " << j;
                tightened += lo[j] > mip.lb[j] || up[j] < mip.ub[j];
            }
        }
        EXPECT_GT(tightened, 0);
    }
}

// The same through the solve state the search keeps: its global bounds, row
// view, row structures and lattice, filled into the view as the search
// fills it.
TEST_F(PropagationMiplib, TheSolveStateViewKeepsTheOptimum) {
    if (!std::ifstream(dir() + "models.tsv")) GTEST_SKIP() << "needs ../shared/data/miplib3";
    for (const char* model : {"p0201", "egout", "misc03", "bell3a", "fixnet6", "10teams"}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, (dir() + model + ".mps.gz").c_str(), nullptr), 0);
        std::vector<double> x;
        if (!read_solution(model, &x)) continue;
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
        // The solve state hangs on raw()->mip, so it can be read only after the extension and the
        // state have been created; the root setup and the row structures then go into it.
        mip_solve_state* s = raw()->mip->solve_state;
        ASSERT_EQ(bc_state_setup_root(raw_env(), raw(), s), 0);
        ASSERT_EQ(mpre_rowview_build(raw_env(), raw(), s), 0);
        ASSERT_EQ(mpre_build_long_row_store(raw_env(), raw(), s, nullptr), 0);
        ASSERT_NE(mpre_row_ranges(s), nullptr);
        const int n = raw()->data->ncols;
        node_workspace* ws = nullptr;
        ASSERT_EQ(node_ws_create(raw_env(), &ws, n, raw()->data->nrows, 0), 0);
        // Copies, so the propagation moves these vectors and leaves the state's global bounds as
        // they were set up.
        std::vector<double> lo(s->global_lb, s->global_lb + n), up(s->global_ub, s->global_ub + n);
        prop_view v{};
        mpre_prop_view_fill(&v, raw(), s, lo.data(), up.data());
        std::int64_t changes = 0;
        double objbound = 0;
        EXPECT_EQ(mpre_propagate_bounds(raw_env(), s, ws, &v, 3, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                        &changes, nullptr, &objbound, nullptr, nullptr),
                  0);
        for (int j = 0; j < n; ++j) {
            const double tol = raw()->data->ctype[j] == 'C' ? 1e-4 * (1 + std::fabs(x[j])) : 1e-9;
            EXPECT_GE(x[j], lo[j] - tol) << "column " << j;
            EXPECT_LE(x[j], up[j] + tol) << "column " << j;
        }
        // An infinite or overflowed objective bound fails here.
        EXPECT_LT(objbound, 1e75);
        // The workspace is made anew for each model. The checks since its creation are EXPECTs,
        // which do not return, so this line is reached even when they fail.
        node_ws_free(raw_env(), &ws);
    }
}

}  // namespace
}  // namespace zelmo::miptest
