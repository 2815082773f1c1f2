// The check of row multipliers as a Farkas certificate of the barrier's
// rows: x1 + x2 = 1 (no slack) and x1 + x2 - s = 3 with s >= 0 (a 'G'
// row), x1, x2 >= 0 and at most u. Cut off from each other, the two rows
// admit no point; y proves it only when y'b lies beyond all that y'[A S]x
// reaches within the bounds and the slack's sign.
#include <gtest/gtest.h>

#include <cstdint>

#include "barrier/barrier_records.hpp"
#include "zelmo/zelmo.h"

namespace {

TEST(FarkasMargin, ProvesOnlyWhatTheBoundsAllow) {
    std::int64_t beg[] = {0, 2}, end[] = {2, 4};
    std::int32_t ind[] = {0, 1, 0, 1}, ones[] = {1, 1};
    double val[] = {1, 1, 1, 1}, rhs[] = {1, 3}, lb[] = {0, 0};
    char sense[] = {'E', 'G'};
    const struct {
        const char* what;
        double u;     // both columns' upper bound
        double y[2];
        bool proves;
    } cases[] = {
        {"the two rows against each other", 1e20, {-1, 1}, true},
        {"a multiplier the slack can absorb", 1e20, {-1, 0.5}, true},
        {"the slack's sign turned", 1e20, {1, -1}, false},
        {"towards an infinite upper bound", 1e20, {1, 0}, false},
        {"the first row against finite upper bounds", 0.4, {1, 0}, true},
        {"finite upper bounds that reach the row", 0.5, {1, 0}, false},
        {"no multipliers", 1e20, {0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double ub[] = {c.u, c.u};
        zelmo::barrier_state st{};
        st.rows = 2;
        st.cols = st.structcols = 2;
        st.objsense = 1;
        st.matbeg = beg;
        st.matend = end;
        st.matind = ind;
        st.matval = val;
        st.allones = ones;
        st.rhs = rhs;
        st.sense = sense;
        st.lb = lb;
        st.ub = ub;
        st.boundflags = c.u < 1e20 ? zelmo::kBarHasUpper : 0;
        zelmo::barrier_work work{};
        work.state = &st;
        const double margin = zelmo::bar_farkas_margin(nullptr, &work, c.y);
        if (c.proves) {
            EXPECT_GT(margin, 1e-3);
        } else {
            EXPECT_LE(margin, 0.0);
        }
    }
}

// The check of a primal ray of x1 - x2 = 0 and x1 + x2 >= 3 with x1,
// x2 >= 0: (1, 1) keeps both rows' recession cones (the slacks are not
// read); the objective must fall along it in the sense of the model.
TEST(PrimalRay, HoldsOnlyARayOfTheRowsAlongWhichTheObjectiveFalls) {
    std::int64_t beg[] = {0, 2}, end[] = {2, 4};
    std::int32_t ind[] = {0, 1, 0, 1}, ones[] = {1, 0};
    double val[] = {1, 1, -1, 1}, rhs[] = {0, 3}, lb[] = {0, 0}, ub[] = {1e20, 1e20};
    char sense[] = {'E', 'G'};
    const struct {
        const char* what;
        int objsense;
        double c[2];
        double x[4];  // x1, x2, then the rows' slack slots
        bool holds;
    } cases[] = {
        {"a ray with a falling cost", 1, {-1, 0}, {1e6, 1e6, 0, 2e6}, true},
        {"the same ray, maximised", -1, {1, 0}, {1e6, 1e6, 0, 2e6}, true},
        {"a cost that rises along it", 1, {1, 0}, {1e6, 1e6, 0, 2e6}, false},
        {"a row off by a thousandth", 1, {-1, 0}, {1e6, 1.001e6, 0, 2e6}, false},
        {"against the lower bounds", 1, {1, 0}, {-1e6, -1e6, 0, 0}, false},
        {"no direction at all", 1, {-1, 0}, {0, 0, 0, 0}, false},
    };
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    ASSERT_NE(handle, nullptr);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(handle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double obj[] = {c.c[0], c.c[1]};
        zelmo::barrier_state st{};
        st.rows = 2;
        st.cols = st.structcols = 2;
        st.objsense = c.objsense;
        st.obj = obj;
        st.matbeg = beg;
        st.matend = end;
        st.matind = ind;
        st.matval = val;
        st.allones = ones;
        st.rhs = rhs;
        st.sense = sense;
        st.lb = lb;
        st.ub = ub;
        zelmo::barrier_work work{};
        work.state = &st;
        EXPECT_EQ(zelmo::bar_primal_ray_holds(env, &work, c.x), c.holds);
    }
    ZLMcloseZELMO(&handle);
}

// One equation a x1 + b x2 = 0 with x1 in [0, 1] and x2 free, cost 5 on
// x2, at two scales of the row: entries near 1e-9 and the same row times
// 1e9. Along x2 falling alone the row breaks by its whole terms: no ray at
// either scale (at the small one the absolute share of a unit step let it
// pass on a model with an optimum). With x1 unbounded above, a step that
// moves x1 with x2 and keeps the row is a ray at both.
TEST(PrimalRay, ARowOfTinyEntriesHoldsTheRayAsAnyRow) {
    std::int64_t beg[] = {0, 1}, end[] = {1, 2};
    std::int32_t ind[] = {0, 0}, ones[] = {0, 0};
    double rhs[] = {0}, lb[] = {0, -1e20}, obj[] = {0, 5};
    char sense[] = {'E'};
    const struct {
        const char* what;
        double scale;
        double u1;    // upper bound of x1
        double x[3];  // x1, x2, the row's slack slot
        bool holds;
    } cases[] = {
        {"x2 alone against a row of 1e-9", 1e-9, 1, {0, -1e6, 0}, false},
        {"x2 alone against the row scaled to 1", 1, 1, {0, -1e6, 0}, false},
        {"x1 keeping a row of 1e-9", 1e-9, 1e20, {1e6, -1.5e6, 0}, true},
        {"x1 keeping the row scaled to 1", 1, 1e20, {1e6, -1.5e6, 0}, true},
    };
    int status = 0;
    ZLMENVptr handle = ZLMopenZELMO(&status);
    ASSERT_NE(handle, nullptr);
    auto* env = reinterpret_cast<zelmo::zlmenv*>(handle);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double val[] = {6e0 * c.scale, 4e0 * c.scale}, ub[] = {c.u1, 1e20};
        zelmo::barrier_state st{};
        st.rows = 1;
        st.cols = st.structcols = 2;
        st.objsense = 1;
        st.obj = obj;
        st.matbeg = beg;
        st.matend = end;
        st.matind = ind;
        st.matval = val;
        st.allones = ones;
        st.rhs = rhs;
        st.sense = sense;
        st.lb = lb;
        st.ub = ub;
        st.boundflags = zelmo::kBarHasUpper | zelmo::kBarNonzeroLower;
        zelmo::barrier_work work{};
        work.state = &st;
        EXPECT_EQ(zelmo::bar_primal_ray_holds(env, &work, c.x), c.holds);
    }
    ZLMcloseZELMO(&handle);
}

}  // namespace
