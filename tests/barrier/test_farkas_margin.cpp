// The check of row multipliers as a Farkas certificate of the barrier's
// rows: x1 + x2 = 1 (no slack) and x1 + x2 - s = 3 with s >= 0 (a 'G'
// row), x1, x2 >= 0 and at most u. Cut off from each other, the two rows
// admit no point; y proves it only when y'b lies beyond all that y'[A S]x
// reaches within the bounds and the slack's sign.
#include <gtest/gtest.h>

#include <cstdint>

#include "barrier/barrier_records.hpp"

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

}  // namespace
