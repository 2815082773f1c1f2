// Calls the public interface refuses leave the problem as it was: every
// query answers afterwards what it answered before, the solution status
// included. The cases are lists whose last entry is the bad one, so a call
// that makes part of its list before it sees the fault shows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

// What the queries answer of a problem, as one text.
std::string picture(ZLMENVptr env, ZLMLPptr lp) {
    const int nr = ZLMgetnumrows(env, lp), nc = ZLMgetnumcols(env, lp);
    std::string out = std::to_string(nr) + "x" + std::to_string(nc) + " stat " + std::to_string(ZLMgetstat(env, lp));
    auto doubles = [&](const char* what, auto get, int n) {
        std::vector<double> v(n + 1);
        if (n > 0 && get(v.data(), n) != 0) out += std::string(" ") + what + " fails";
        for (int k = 0; k < n; ++k) out += " " + std::to_string(v[k]);
    };
    doubles("obj", [&](double* v, int n) { return ZLMgetobj(env, lp, v, 0, n - 1); }, nc);
    doubles("lb", [&](double* v, int n) { return ZLMgetlb(env, lp, v, 0, n - 1); }, nc);
    doubles("ub", [&](double* v, int n) { return ZLMgetub(env, lp, v, 0, n - 1); }, nc);
    doubles("rhs", [&](double* v, int n) { return ZLMgetrhs(env, lp, v, 0, n - 1); }, nr);
    doubles("rng", [&](double* v, int n) { return ZLMgetrngval(env, lp, v, 0, n - 1); }, nr);
    double offset = 0;
    ZLMgetobjoffset(env, lp, &offset);
    out += " offset " + std::to_string(offset);
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j) {
            double v = 0;
            ZLMgetcoef(env, lp, i, j, &v);
            out += " " + std::to_string(v);
        }
    return out;
}

class RefusedChanges : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0), 0);
        lp_ = ZLMcreateprob(env_, &status, "refused");
        ASSERT_EQ(status, 0);
        // min x0 + 2 x1 - x2 over two rows, solved: the refused calls must
        // not drop the solution either.
        const double obj[] = {1, 2, -1}, rhs[] = {4, 1}, lb[] = {0, 0, 0}, ub[] = {5, 5, 3}, rng[] = {0, 0};
        const double val[] = {1, 1, 1, -1, 1};
        const int beg[] = {0, 2, 4}, cnt[] = {2, 2, 1}, ind[] = {0, 1, 0, 1, 0};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 3, 2, ZLM_MIN, obj, rhs, "LG", beg, cnt, ind, val, lb, ub, rng), 0);
        ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
        ASSERT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

struct refused_case {
    const char* name;
    int code;
    std::function<int(ZLMENVptr, ZLMLPptr)> call;
};

TEST_F(RefusedChanges, RefusedListsChangeNothing) {
    const refused_case cases[] = {
        // Two coefficients: the second addresses a row or column that does
        // not exist, or the objective's range; the first is a real change.
        {"coeflist bad row second", ZLMERR_INDEX_RANGE,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int r[] = {0, 2}, c[] = {0, 0};
             const double v[] = {7, 1};
             return ZLMchgcoeflist(e, lp, 2, r, c, v);
         }},
        {"coeflist bad column second", ZLMERR_INDEX_RANGE,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int r[] = {1, 0}, c[] = {2, -3};
             const double v[] = {7, 1};
             return ZLMchgcoeflist(e, lp, 2, r, c, v);
         }},
        {"coeflist objective range second", ZLMERR_NO_RHS_IN_OBJ,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int r[] = {0, -1}, c[] = {-1, -2};
             const double v[] = {9, 1};
             return ZLMchgcoeflist(e, lp, 2, r, c, v);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = picture(env_, lp_);
        EXPECT_EQ(c.call(env_, lp_), c.code);
        EXPECT_EQ(picture(env_, lp_), before);
    }
}

// The basis a problem holds, as one text (or why there is none).
std::string basis_picture(ZLMENVptr env, ZLMLPptr lp) {
    const int nr = ZLMgetnumrows(env, lp), nc = ZLMgetnumcols(env, lp);
    std::vector<int> cs(nc), rs(nr);
    if (int st = ZLMgetbase(env, lp, cs.data(), rs.data()); st != 0) return "no basis: " + std::to_string(st);
    std::string out;
    for (int v : cs) out += std::to_string(v);
    out += "/";
    for (int v : rs) out += std::to_string(v);
    return out;
}

// A start the problem refuses (a status outside 0 to 3, a norm that is no
// number, a damaged solution file) leaves the basis the problem holds; the
// basis record was replaced before the checks ran and every refusal dropped
// it.
TEST_F(RefusedChanges, RefusedStartsKeepTheBasis) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    const std::string path = ::testing::TempDir() + "refused_start.sol";
    ASSERT_EQ(ZLMsolwrite(env_, lp_, path.c_str()), 0);
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file's last status attribute misspelt, as a damaged file may have
    // it: that entry has no status while the others have theirs.
    const std::size_t at = text.rfind("status=\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "st9tus");
    const std::string bad = ::testing::TempDir() + "refused_start_bad.sol";
    std::ofstream(bad, std::ios::binary) << text;
    const refused_case cases[] = {
        {"start with a bad row status last", ZLMERR_BAD_STATUS,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int cs[] = {1, 0, 0}, rs[] = {1, 7};
             return ZLMcopystart(e, lp, cs, rs, nullptr, nullptr, nullptr, nullptr);
         }},
        {"start with a bad value last", ZLMERR_NAN,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const double x[] = {1, 0, std::nan("")};
             return ZLMcopystart(e, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr);
         }},
        {"basis with a bad column status last", ZLMERR_BAD_STATUS,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int cs[] = {1, 1, -1}, rs[] = {0, 0};
             return ZLMcopybase(e, lp, cs, rs);
         }},
        {"basis with a norm that is no number", ZLMERR_NAN,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int cs[] = {1, 1, 0}, rs[] = {0, 0};
             const double dn[] = {1, std::nan("")};
             return ZLMcopybasednorms(e, lp, cs, rs, dn);
         }},
        {"solution file with a status missing", ZLMERR_BAD_STATUS,
         [&bad](ZLMENVptr e, ZLMLPptr lp) { return ZLMreadcopysol(e, lp, bad.c_str()); }},
    };
    const std::string basis = basis_picture(env_, lp_);
    ASSERT_EQ(basis.rfind("no basis", 0), std::string::npos) << basis;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(env_, lp_), c.code);
        EXPECT_EQ(basis_picture(env_, lp_), basis);
    }
    // The basis kept is still the optimal one: a re-solve needs no pivot.
    ASSERT_EQ(ZLMlpopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLM_STAT_OPTIMAL);
    EXPECT_EQ(ZLMgetitcnt(env_, lp_), 0);
    std::remove(path.c_str());
    std::remove(bad.c_str());
}

}  // namespace
