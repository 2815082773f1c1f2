// Problem queries through the public interface: data in the caller's units
// whatever the internal scaling, the surplus protocol of the space-taking
// getters, range and pointer errors with their messages, names and indices,
// pending changes, fixed problem types.
#include <cstdint>
#include <limits>

#include "test_queries_fixture.hpp"

namespace zelmo::test {
namespace {

TEST_F(QueryTest, DataComesBackInTheCallersUnits) {
    zlmlp* lp = build(false);
    const lp_model m;
    EXPECT_EQ(ZLMgetnumrows(api(), api(lp)), 3);
    EXPECT_EQ(ZLMgetnumcols(api(), api(lp)), 4);
    EXPECT_EQ(ZLMgetnumnz(api(), api(lp)), 8);
    EXPECT_EQ(ZLMLgetnumnz(api(), api(lp)), 8);
    EXPECT_EQ(ZLMgetobjsen(api(), api(lp)), 1);
    EXPECT_EQ(ZLMgetprobtype(api(), api(lp)), 0);

    std::vector<double> v(4);
    ASSERT_EQ(ZLMgetobj(api(), api(lp), v.data(), 0, 3), 0);
    EXPECT_EQ(v, m.obj);
    ASSERT_EQ(ZLMgetlb(api(), api(lp), v.data(), 0, 3), 0);
    EXPECT_EQ(v, m.lb);
    ASSERT_EQ(ZLMgetub(api(), api(lp), v.data(), 0, 3), 0);
    EXPECT_EQ(v, m.ub);
    std::vector<double> r(3);
    ASSERT_EQ(ZLMgetrhs(api(), api(lp), r.data(), 0, 2), 0);
    EXPECT_EQ(r, m.rhs);
    ASSERT_EQ(ZLMgetrngval(api(), api(lp), r.data(), 0, 2), 0);
    EXPECT_EQ(r, m.rng);
    char s[3];
    ASSERT_EQ(ZLMgetsense(api(), api(lp), s, 0, 2), 0);
    EXPECT_EQ(std::string(s, 3), "LGR");

    // Columns 1..3 in stored order, rows 1..2 in ascending column order.
    int nz = 0, surplus = 0, beg[3], ind[8];
    double val[8];
    ASSERT_EQ(ZLMgetcols(api(), api(lp), &nz, beg, ind, val, 8, &surplus, 1, 3), 0);
    EXPECT_EQ(nz, 6);
    EXPECT_EQ(surplus, 2);
    EXPECT_EQ(std::vector<int>(beg, beg + 3), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(std::vector<int>(ind, ind + 6), (std::vector<int>{0, 2, 1, 2, 0, 2}));
    EXPECT_EQ(std::vector<double>(val, val + 6), (std::vector<double>{2, 1, -1, 1, 1, 4}));
    ASSERT_EQ(ZLMgetrows(api(), api(lp), &nz, beg, ind, val, 8, &surplus, 1, 2), 0);
    EXPECT_EQ(nz, 5);
    EXPECT_EQ(std::vector<int>(beg, beg + 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(std::vector<int>(ind, ind + 5), (std::vector<int>{0, 2, 1, 2, 3}));
    EXPECT_EQ(std::vector<double>(val, val + 5), (std::vector<double>{3, -1, 1, 1, 4}));
    // A single row takes the one-row road.
    ASSERT_EQ(ZLMgetrows(api(), api(lp), &nz, beg, ind, val, 8, &surplus, 0, 0), 0);
    EXPECT_EQ(nz, 3);
    EXPECT_EQ(std::vector<int>(ind, ind + 3), (std::vector<int>{0, 1, 3}));
    EXPECT_TRUE(errors_.empty()) << errors_;
    free_lp(&lp);
}

TEST_F(QueryTest, GetcoefSelectsByRowAndColumn) {
    zlmlp* lp = build(false);
    lp->data->objoffset = 7.5;
    struct coef_case {
        int i, j, status;
        double value;
    };
    const coef_case cases[] = {
        {-1, -1, 0, 7.5},   // the objective constant
        {-1, 2, 0, 3.0},    // an objective coefficient
        {1, -1, 0, 3.0},    // a right-hand side
        {2, -2, 0, 40.0},   // a range value
        {0, -2, 0, 0.0},    // an unranged row
        {2, 3, 0, 4.0},     // a stored entry
        {1, 1, 0, 0.0},     // no entry in that column
        {-1, -2, 1200, 0},  // refused by the worker
        {0, -3, 1200, 0},   // refused at the entry point
        {3, 0, 1200, 0},
        {0, 4, 1200, 0},
    };
    for (const coef_case& c : cases) {
        double v = -99.0;
        EXPECT_EQ(ZLMgetcoef(api(), api(lp), c.i, c.j, &v), c.status) << c.i << "," << c.j;
        if (c.status == 0) {
            EXPECT_EQ(v, c.value) << c.i << "," << c.j;
        }
    }
    EXPECT_EQ(ZLMgetcoef(api(), api(lp), 0, 0, nullptr), ZLMERR_NULL_POINTER);
    // A problem without range values answers 0 for every row.
    zlmlp* plain = build(false, false);
    double rng[3] = {-1, -1, -1};
    mem_free_env(env_, &plain->data->rngval);
    plain->data->sense[2] = 'E';
    ASSERT_EQ(ZLMgetrngval(api(), api(plain), rng, 0, 2), 0);
    EXPECT_EQ(std::vector<double>(rng, rng + 3), (std::vector<double>{0, 0, 0}));
    free_lp(&plain);
    free_lp(&lp);
}

// The same queries on a scaled and an unscaled copy of one model give the
// same answers: every worker undoes the scaling on the way out.
TEST_F(QueryTest, ScaledAndUnscaledCopiesAgree) {
    zlmlp* plain = build(false);
    zlmlp* scaled = build(true);
    ASSERT_TRUE(lp_is_scaled(scaled));
    ASSERT_NE(scaled->data->obj[1], plain->data->obj[1]);
    using getter = int (*)(ZLMCENVptr, ZLMCLPptr, double*, int, int);
    const std::pair<getter, int> getters[] = {{ZLMgetobj, 4}, {ZLMgetlb, 4}, {ZLMgetub, 4},
                                              {ZLMgetrhs, 3}, {ZLMgetrngval, 3}};
    for (auto [get, n] : getters) {
        std::vector<double> a(n), b(n);
        ASSERT_EQ(get(api(), api(plain), a.data(), 0, n - 1), 0);
        ASSERT_EQ(get(api(), api(scaled), b.data(), 0, n - 1), 0);
        for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(a[k], b[k]) << k;
    }
    for (bool rows : {false, true}) {
        int nz[2], sp[2], beg[2][4], ind[2][8];
        double val[2][8];
        zlmlp* lps[2] = {plain, scaled};
        for (int k = 0; k < 2; ++k) {
            auto get = rows ? ZLMgetrows : ZLMgetcols;
            ASSERT_EQ(get(api(), api(lps[k]), &nz[k], beg[k], ind[k], val[k], 8, &sp[k], 0, rows ? 2 : 3), 0);
        }
        ASSERT_EQ(nz[0], nz[1]);
        for (int p = 0; p < nz[0]; ++p) {
            EXPECT_EQ(ind[0][p], ind[1][p]);
            EXPECT_DOUBLE_EQ(val[0][p], val[1][p]);
        }
    }
    for (int i = -1; i < 3; ++i)
        for (int j = -2; j < 4; ++j) {
            if (i == -1 && j == -2) continue;
            double a = 0, b = 0;
            ASSERT_EQ(ZLMgetcoef(api(), api(plain), i, j, &a), 0);
            ASSERT_EQ(ZLMgetcoef(api(), api(scaled), i, j, &b), 0);
            EXPECT_DOUBLE_EQ(a, b) << i << "," << j;
        }
    // An infinite bound is never unscaled.
    double lb = 0;
    ASSERT_EQ(ZLMgetlb(api(), api(scaled), &lb, 3, 3), 0);
    EXPECT_EQ(lb, -kInfBound);
    free_lp(&scaled);
    free_lp(&plain);
}

// The surplus rule of every space-taking getter: a space of 0 is a silent
// size query, a short space gets 1207 printed with what fits written, an
// exact space succeeds with surplus 0.
TEST_F(QueryTest, SurplusRuleAsOneTable) {
    zlmlp* lp = build(false);
    struct space_case {
        const char* what;
        int space;
        int status;
        int surplus;
        bool printed;
    };
    // Columns 0..3 hold 8 nonzeros; rows 0..2 hold 8; names x1..x4 need
    // 3 bytes each; the problem name "demo" needs 5 bytes, the size query
    // answers the conversion's upper bound (5 + 9) x 1 + 1.
    const space_case cases[] = {
        {"cols", 0, 1207, -8, false}, {"cols", 5, 1207, -3, true},  {"cols", 8, 0, 0, false},
        {"rows", 0, 1207, -8, false}, {"rows", 5, 1207, -3, true},  {"rows", 8, 0, 0, false},
        {"names", 0, 1207, -52, false}, {"names", 10, 1207, -2, true}, {"names", 12, 0, 0, false},
        {"probname", 0, 1207, -15, false}, {"probname", 3, 1207, -2, true}, {"probname", 5, 0, 0, false},
    };
    for (const space_case& c : cases) {
        errors_.clear();
        const std::string what = c.what;
        int status = 0, surplus = 99, nz = -1, beg[4] = {-1, -1, -1, -1}, ind[8];
        double val[8];
        char* names[4] = {};
        char store[16] = {};
        if (what == "cols")
            status = ZLMgetcols(api(), api(lp), &nz, beg, ind, val, c.space, &surplus, 0, 3);
        else if (what == "rows")
            status = ZLMgetrows(api(), api(lp), &nz, beg, ind, val, c.space, &surplus, 0, 2);
        else if (what == "names")
            status = ZLMgetcolname(api(), api(lp), c.space == 0 ? nullptr : names, store, c.space, &surplus, 0, 3);
        else
            status = ZLMgetprobname(api(), api(lp), store, c.space, &surplus);
        SCOPED_TRACE(what + " space " + std::to_string(c.space));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(surplus, c.surplus);
        EXPECT_EQ(!errors_.empty(), c.printed) << errors_;
        if (c.printed) { EXPECT_NE(errors_.find("ZELMO Error  1207: Insufficient array length"), std::string::npos); }
        if (what == "cols" && c.space == 5) {
            // The entries that fit, a complete begin array.
            EXPECT_EQ(nz, 5);
            EXPECT_EQ(std::vector<int>(beg, beg + 4), (std::vector<int>{0, 2, 4, 6}));
            EXPECT_EQ(std::vector<int>(ind, ind + 5), (std::vector<int>{0, 1, 0, 2, 1}));
        }
        if (what == "rows" && c.space == 5) {
            // Too little room: only the begin array.
            EXPECT_EQ(std::vector<int>(beg, beg + 3), (std::vector<int>{0, 3, 5}));
        }
        if (what == "names" && c.space == 12) {
            EXPECT_EQ(names[0], store);
            EXPECT_EQ(names[3], store + 9);
            EXPECT_STREQ(names[2], "x3");
        }
        if (what == "probname" && c.space == 3) { EXPECT_EQ(std::string(store, 3), "dem"); }
        if (what == "probname" && c.space == 5) { EXPECT_STREQ(store, "demo"); }
    }
    // A space of 0 without a surplus output is no size query.
    int nz = 0;
    EXPECT_EQ(ZLMgetcols(api(), api(lp), &nz, nullptr, nullptr, nullptr, 0, nullptr, 0, 3), ZLMERR_NULL_POINTER);
    // The large width hands out the 64-bit values unchanged.
    ZLMCNT lnz = 0, lsurplus = 0, lbeg[4];
    EXPECT_EQ(ZLMLgetcols(api(), api(lp), &lnz, lbeg, nullptr, nullptr, 0, &lsurplus, 0, 3), 1207);
    EXPECT_EQ(lsurplus, -8);
    free_lp(&lp);
}

TEST_F(QueryTest, RangeAndPointerErrors) {
    zlmlp* lp = build(false);
    double v[8] = {};
    // End at the count: the 1206 line naming the entry point, then 1200.
    EXPECT_EQ(ZLMgetobj(api(), api(lp), v, 0, 4), ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors_.find("ZLMgetobj: 'end' value 4 is greater than 3"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find("ZELMO Error  1200:"), std::string::npos);
    errors_.clear();
    // Both sides wrong: both lines, with the width's own name.
    ZLMCNT nz = 0, surplus = 0, beg[8];
    int ind[8];
    EXPECT_EQ(ZLMLgetrows(api(), api(lp), &nz, beg, ind, v, 8, &surplus, -1, 3), ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors_.find("ZLMLgetrows: 'begin' value -1 is less than 0"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find("ZLMLgetrows: 'end' value 3 is greater than 2"), std::string::npos) << errors_;
    errors_.clear();
    // A begin above the end copies nothing; a missing array is refused
    // even then.
    v[0] = 42.0;
    EXPECT_EQ(ZLMgetobj(api(), api(lp), v, 2, 1), 0);
    EXPECT_EQ(v[0], 42.0);
    EXPECT_EQ(ZLMgetobj(api(), api(lp), nullptr, 2, 1), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMgetslack(api(), api(lp), nullptr, 0, 0), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMSgetrngval(api(), api(lp), v, 0, 3), ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors_.find("ZLMSgetrngval: 'end' value 3 is greater than 2"), std::string::npos) << errors_;
    // Not a problem at all.
    errors_.clear();
    EXPECT_EQ(ZLMgetprobtype(api(), nullptr), -1);
    EXPECT_NE(errors_.find("No problem exists"), std::string::npos);
    EXPECT_EQ(ZLMgetnumcols(api(), nullptr), 0);
    free_lp(&lp);
}

TEST_F(QueryTest, PendingColumnsAreCountedAndFlushedByDataQueries) {
    zlmlp* lp = build(false);
    const double obj[2] = {6.0, 7.0};
    ASSERT_EQ(chg_cache_new_cols(env_, lp, 2, obj, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetnumcols(api(), api(lp)), 6);
    EXPECT_EQ(lp->data->ncols, 4) << "counting must not flush";
    double v = 0;
    ASSERT_EQ(ZLMgetobj(api(), api(lp), &v, 5, 5), 0);
    EXPECT_EQ(v, 7.0);
    EXPECT_EQ(lp->data->ncols, 6);
    free_lp(&lp);
}

TEST_F(QueryTest, NamesAndIndices) {
    zlmlp* lp = build(false);
    lp->data->objname = static_cast<char*>(mem_env_alloc(env_, 5));
    std::strcpy(lp->data->objname, "cost");
    char buf[16] = {};
    int surplus = 0;
    ASSERT_EQ(ZLMgetobjname(api(), api(lp), buf, 16, &surplus), 0);
    EXPECT_STREQ(buf, "cost");
    EXPECT_EQ(surplus, 11);
    char* names[3];
    char store[16];
    ASSERT_EQ(ZLMgetrowname(api(), api(lp), names, store, 16, &surplus, 1, 2), 0);
    EXPECT_STREQ(names[0], "c2");
    EXPECT_STREQ(names[1], "c3");
    // The large width: 64-bit space and surplus.
    ZLMSIZE lsurplus = 0;
    ASSERT_EQ(ZLMLgetrowname(api(), api(lp), names, store, 16, &lsurplus, 0, 0), 0);
    EXPECT_EQ(lsurplus, 13);

    // Two rows of one name: the lower index answers.
    const char* dup[] = {"c2"};
    ASSERT_EQ(lp_append_rows(env_, lp, 1, nullptr, nullptr, nullptr, dup, 1), 0);
    int index = -1;
    ASSERT_EQ(ZLMgetrowindex(api(), api(lp), "c2", &index), 0);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(ZLMgetcolindex(api(), api(lp), "x4", &index), 0);
    EXPECT_EQ(index, 3);
    errors_.clear();
    index = 77;
    EXPECT_EQ(ZLMgetcolindex(api(), api(lp), "nope", &index), ZLMERR_NAME_NOT_FOUND);
    EXPECT_EQ(index, 77);
    EXPECT_TRUE(errors_.empty()) << "a missing name is an answer, not an error";

    zlmlp* anon = build(false, false);
    EXPECT_EQ(ZLMgetcolindex(api(), api(anon), "x1", &index), ZLMERR_NO_NAMES);
    surplus = 5;
    EXPECT_EQ(ZLMgetcolname(api(), api(anon), names, store, 16, &surplus, 0, 0), ZLMERR_NO_NAMES);
    EXPECT_EQ(surplus, 0);
    // No objective name: 1219 even for a size query.
    EXPECT_EQ(ZLMgetobjname(api(), api(anon), nullptr, 0, &surplus), ZLMERR_NO_NAMES);
    free_lp(&anon);
    free_lp(&lp);
}

TEST_F(QueryTest, FixedProblemAnswersFromItsBase) {
    zlmlp* base = build(false);
    int status = 0;
    zlmlp* fixed = lp_create(env_, &status, "fixed");
    ASSERT_EQ(status, 0);
    fixed->probtype = kProbFixedMilp;
    fixed->base = base;
    EXPECT_EQ(ZLMgetprobtype(api(), api(fixed)), kProbFixedMilp);
    EXPECT_EQ(ZLMgetnumcols(api(), api(fixed)), 4);
    double obj[4];
    ASSERT_EQ(ZLMgetobj(api(), api(fixed), obj, 0, 3), 0);
    EXPECT_EQ(obj[1], -2.0);
    fixed->base = nullptr;  // the base belongs to the test
    fixed->probtype = kProbLp;
    free_lp(&fixed);
    free_lp(&base);
}

// The dual norms come out in the order of the basic variables: basic
// columns by index, then basic slacks by row.
TEST_F(QueryTest, BasisAndNorms) {
    zlmlp* lp = build(false);
    int cstat[4], rstat[3];
    double dnorm[3];
    EXPECT_EQ(ZLMgetbase(api(), api(lp), cstat, rstat), ZLMERR_NO_BASIS);
    const int cs[4] = {1, 2, 0, 1};
    const int rs[3] = {0, 1, 0};
    ASSERT_EQ(lp_copy_base(env_, lp, cs, rs), 0);
    ASSERT_EQ(ZLMgetbase(api(), api(lp), cstat, rstat), 0);
    EXPECT_EQ(std::vector<int>(cstat, cstat + 4), (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(ZLMgetbase(api(), api(lp), nullptr, nullptr), 0);
    EXPECT_EQ(ZLMgetbasednorms(api(), api(lp), cstat, rstat, dnorm), ZLMERR_NO_NORMS);
    EXPECT_EQ(ZLMgetdnorms(api(), api(lp), dnorm, nullptr, nullptr), ZLMERR_NO_NORMS);
    EXPECT_EQ(ZLMgetpnorms(api(), api(lp), nullptr, nullptr, nullptr), ZLMERR_NO_NORMS);
    // Norms stored for the slack of row 1, column 3 and column 0.
    const double norm[3] = {5.0, 7.0, 9.0};
    const int head[3] = {-2, 3, 0};
    ASSERT_EQ(lp_copy_dnorms(env_, lp, norm, head, 3), 0);
    ASSERT_EQ(ZLMgetbasednorms(api(), api(lp), cstat, rstat, dnorm), 0);
    EXPECT_EQ(std::vector<double>(dnorm, dnorm + 3), (std::vector<double>{9.0, 7.0, 5.0}));
    int len = 0, h[3];
    ASSERT_EQ(ZLMgetdnorms(api(), api(lp), dnorm, h, &len), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::vector<int>(h, h + 3), (std::vector<int>{-2, 3, 0}));
    // One basic variable too many.
    lp->basis->rstat[0] = 1;
    EXPECT_EQ(ZLMgetbasednorms(api(), api(lp), cstat, rstat, dnorm), ZLMERR_NO_BASIS);
    EXPECT_EQ(ZLMgetbasednorms(api(), api(lp), cstat, nullptr, dnorm), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEcangetbase(api(), api(lp)), 1);
    free_lp(&lp);
}

}  // namespace
}  // namespace zelmo::test
