// Links of symmetric continuous columns in MIP presolve: the orbits of
// columns only the continuous part can exchange become equalities in the
// presolve's link forest.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/core_presolve.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_model.hpp"

namespace zelmo::miptest {
namespace {

// Each test loads a small model whose first k columns are identical while the others all differ,
// then checks how many links the orbit step put into a fresh link forest. The fixture's link
// helper copies the model's bounds, builds the forest, runs sym_orbit_links on both and hands back
// the count beside the return code. The forest and the bound copies stay in the fixture, so a test
// can inspect the bounds afterwards. A model must be loaded before link is called.
constexpr int kAbortInfeasible = 114;

class SymLinks : public SymModelTest {
protected:
    void TearDown() override {
        impl_link_forest_free(raw_env(), &forest_);
        SymModelTest::TearDown();
    }
    int link(int* links, int* flag = nullptr) {
        const lp_data* d = raw()->data;
        lb_.assign(d->lb, d->lb + d->ncols);
        ub_.assign(d->ub, d->ub + d->ncols);
        // A table test calls link once per case, so the previous forest is dropped first; on the
        // first call forest_ is still null.
        impl_link_forest_free(raw_env(), &forest_);
        EXPECT_EQ(impl_link_forest_create(raw_env(), &forest_, d->nrows, d->ncols, 0), 0);
        const int rc = sym_orbit_links(raw_env(), raw(), nullptr, forest_, lb_.data(), ub_.data(), 0, flag);
        *links = impl_link_count(forest_);
        return rc;
    }
    var_link_forest* forest_ = nullptr;
    std::vector<double> lb_, ub_;
};

// k interchangeable columns of the given type beside eight distinct
// integer columns, in rows that tie them all together.
sym_model orbit_of(int k, char type) {
    sym_model m;
    const int n = k + 8;
    for (int j = 0; j < n; ++j) {
        m.types += j < k ? type : 'I';
        m.lb.push_back(0);
        // The upper bounds 5 + j differ among the eight other columns, so no two of them can trade
        // places; with k = 2 they run from 7 to 14.
        m.ub.push_back(j < k ? 1 : 5 + j);
        m.obj.push_back(j < k ? 1 : j);
    }
    for (int r = 0; r < 6; ++r) {
        sym_row row{std::vector<double>(static_cast<std::size_t>(n), 0.0), 'L', 10.0 + r};
        for (int j = 0; j < k; ++j) row.coef[static_cast<std::size_t>(j)] = 1 + r;
        for (int j = k; j < n; ++j) row.coef[static_cast<std::size_t>(j)] = (j + r) % 4 + 1 + 0.1 * j;
        m.rows.push_back(row);
    }
    return m;
}

TEST_F(SymLinks, OrbitsOfContinuousColumnsAreLinked) {
    struct links_case {
        const char* name;
        int k;
        char type;
        int links;
    };
    // Tying k equal columns together takes k - 1 equalities, hence one link for two columns and
    // two for three.
    const std::vector<links_case> cases = {
        {"two continuous columns: one link", 2, 'C', 1},
        {"a three-column orbit: two links", 3, 'C', 2},
        {"binary columns are never linked", 2, 'B', 0},
        {"nor integer ones", 3, 'I', 0},
    };
    for (const links_case& c : cases) {
        SCOPED_TRACE(c.name);
        load(orbit_of(c.k, c.type));
        int links = -1, flag = -1;
        ASSERT_EQ(link(&links, &flag), 0);
        EXPECT_EQ(links, c.links);
        EXPECT_EQ(flag, 0);
        // Linking records equalities only: the working bounds of the linked columns must still be
        // 0 and 1.
        for (int j = 0; j < c.k && c.links > 0; ++j) {
            EXPECT_EQ(lb_[static_cast<std::size_t>(j)], 0.0);
            EXPECT_EQ(ub_[static_cast<std::size_t>(j)], 1.0);
        }
    }
}

int g_terminate = 0;

TEST_F(SymLinks, UserInterruptLinksNothing) {
    load(orbit_of(3, 'C'));
    g_terminate = 1;
    ZLMsetterminate(env_, &g_terminate);
    int links = -1;
    // This check is non-fatal, so the call that detaches the flag still runs when it fails.
    EXPECT_EQ(link(&links), kAbortInfeasible);
    ZLMsetterminate(env_, nullptr);
    EXPECT_EQ(links, 0);
}

}  // namespace
}  // namespace zelmo::miptest
