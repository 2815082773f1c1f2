// Extended entry points over problem data: renaming quadratic constraints
// and special ordered sets (indices refused whatever the data check, the
// unnamed ones keeping their default names) and the objective at a given
// point.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

class ExtendedQueries : public ::testing::Test {
protected:
    void SetUp() override {
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        chan_add_func_dest(env(), env()->channel[kChanError], &errors_, &append);
        lp_ = ZLMcreateprob(env_, &status, "ext");
        ASSERT_EQ(status, 0);
        const double obj[] = {1, -2, 3}, ub[] = {10, 10, 10};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, nullptr, ub, nullptr, nullptr), 0);
    }
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    // A new environment and problem for each case of a table.
    void fresh() {
        TearDown();
        SetUp();
    }
    zlmenv* env() const { return reinterpret_cast<zlmenv*>(env_); }
    zlmlp* raw() const { return reinterpret_cast<zlmlp*>(lp_); }
    static void append(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

public:
    // Three unnamed objects of a kind, added through its store.
    void add_three_qconstrs() {
        const int ind[] = {0};
        const double one[] = {1};
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(qcp_add_qconstr(env(), raw(), 1, 1, 'L', ind, 4.0 + k, one, ind, ind, one, nullptr), 0);
    }
    void add_three_sos() {
        const int beg[] = {0, 2, 4}, ind[] = {0, 1, 1, 2, 0, 2};
        const double wt[] = {1, 2, 1, 2, 1, 2};
        ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_MILP), 0);
        ASSERT_EQ(ZLMaddsos(env_, lp_, 3, 6, "111", beg, ind, wt, nullptr), 0);
    }

protected:
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
    std::string errors_;
};

// The names of a kind as its store holds them ("" for no table).
std::vector<std::string> qc_names(zlmenv* env, zlmlp* lp) {
    std::vector<std::string> out;
    if (!qcp_has_qconstr_names(lp)) return out;
    for (int i = 0; i < qcp_get_num_qconstrs(env, lp); ++i) out.emplace_back(qcp_get_qconstr_name(env, lp, i));
    return out;
}
std::vector<std::string> sos_names(zlmenv* env, zlmlp* lp) {
    auto e = reinterpret_cast<ZLMENVptr>(env);
    auto p = reinterpret_cast<ZLMLPptr>(lp);
    const int n = ZLMgetnumsos(e, p);
    std::vector<char*> ptrs(n);
    char store[256];
    int surplus = 0;
    std::vector<std::string> out;
    if (ZLMgetsosname(e, p, ptrs.data(), store, sizeof store, &surplus, 0, n - 1) != 0) return out;
    for (char* q : ptrs) out.emplace_back(q);
    return out;
}

struct renamer {
    const char* what;
    int (*rename)(ZLMCENVptr, ZLMLPptr, int, const int*, char**);
    int (*rename_large)(ZLMCENVptr, ZLMLPptr, int, const int*, char**);
    void (ExtendedQueries::*add_three)();
    std::vector<std::string> (*names)(zlmenv*, zlmlp*);
    char letter;
};

const renamer kRenamers[] = {
    {"quadratic constraints", ZLMEchgqcname, ZLMLEchgqcname, &ExtendedQueries::add_three_qconstrs, qc_names, 'q'},
    {"special ordered sets", ZLMEchgsosname, ZLMLEchgsosname, &ExtendedQueries::add_three_sos, sos_names, 's'},
};

TEST_F(ExtendedQueries, RenamingKeepsTheOthersDefaultNames) {
    for (const renamer& r : kRenamers) {
        SCOPED_TRACE(r.what);
        fresh();
        (this->*r.add_three)();
        const std::string l(1, r.letter);
        EXPECT_EQ(r.names(env(), raw()), std::vector<std::string>{}) << "no table before a name is given";
        const int which[] = {1};
        char* mid[] = {const_cast<char*>("middle")};
        ASSERT_EQ(r.rename(env_, lp_, 1, which, mid), 0);
        EXPECT_EQ(r.names(env(), raw()), (std::vector<std::string>{l + "1", "middle", l + "3"}));
        // The widths share the implementation.
        const int both[] = {2, 0};
        char* two[] = {const_cast<char*>("last"), const_cast<char*>("first")};
        ASSERT_EQ(r.rename_large(env_, lp_, 2, both, two), 0);
        EXPECT_EQ(r.names(env(), raw()), (std::vector<std::string>{"first", "middle", "last"}));
    }
}

TEST_F(ExtendedQueries, RefusedRenamesChangeNothing) {
    char* one[] = {const_cast<char*>("x")};
    char* two[] = {const_cast<char*>("x"), const_cast<char*>("y")};
    char* tab[] = {const_cast<char*>("a\tb")};
    const int neg[] = {-1}, past[] = {3}, zero[] = {0}, twice[] = {1, 1};
    struct refused {
        int datacheck, cnt;
        const int* ind;
        char** names;
        int status;
    };
    // Out of range is refused with the check off as well: the name table
    // must never be written outside its entries.
    const refused cases[] = {
        {0, 1, neg, one, 1203},   {0, 1, past, one, 1203},    {2, 1, past, one, 1203},
        {1, 2, twice, two, 1222}, {0, 1, zero, tab, 1236},    {0, 1, nullptr, one, 1004},
        {0, 1, zero, nullptr, 1004}, {0, -1, zero, one, 1003},
    };
    for (const renamer& r : kRenamers) {
        SCOPED_TRACE(r.what);
        fresh();
        (this->*r.add_three)();
        for (const refused& c : cases) {
            SCOPED_TRACE(testing::Message() << "datacheck " << c.datacheck << " status " << c.status);
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck), 0);
            errors_.clear();
            EXPECT_EQ(r.rename(env_, lp_, c.cnt, c.ind, c.names), c.status);
            EXPECT_NE(errors_, "") << "refusals are reported";
            EXPECT_EQ(r.names(env(), raw()), std::vector<std::string>{}) << "no table was left behind";
        }
    }
}

TEST_F(ExtendedQueries, QuadraticConstraintNamesFollowDeletionsAndEmptyProblems) {
    const int any[] = {0};
    char* one[] = {const_cast<char*>("x")};
    // Nothing to rename: an index is always out of range, with or without
    // the data check.
    for (int check : {0, 1}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, check), 0);
        EXPECT_EQ(ZLMEchgqcname(env_, lp_, 1, any, one), 1203);
    }
    EXPECT_EQ(ZLMEchgqcname(env_, lp_, 0, any, one), 0);
    add_three_qconstrs();
    const int all[] = {0, 1, 2};
    char* three[] = {const_cast<char*>("a"), const_cast<char*>("b"), const_cast<char*>("c")};
    ASSERT_EQ(ZLMSEchgqcname(env_, lp_, 3, all, three), 0);
    ASSERT_EQ(qcp_del_qconstrs(env(), raw(), 1, 1, 1), 0);
    EXPECT_EQ(qc_names(env(), raw()), (std::vector<std::string>{"a", "c"}));
    int index = -1;
    EXPECT_EQ(qcp_find_qconstr_by_name(env(), raw(), "c", &index), 0);
    EXPECT_EQ(index, 1) << "the index follows the rename and the deletion";
    EXPECT_EQ(ZLMEchgqcname(env_, lp_, 1, all + 2, one), 1203) << "the deleted position is gone";
    EXPECT_EQ(ZLMEchgqcname(nullptr, lp_, 1, all, one), 1002);
}

TEST_F(ExtendedQueries, ObjectiveAtAPoint) {
    // c = (1, -2, 3), Q = diag(4, 0, 2) as 1/2 x'Qx, constant 7.5.
    const double x[] = {2, 5, -1};
    const double linear = 1 * 2 - 2 * 5 + 3 * -1;
    EXPECT_DOUBLE_EQ(ZLMEobjfromx(lp_, x), linear);
    const double zero[] = {0, 0, 0};
    EXPECT_EQ(ZLMEobjfromx(lp_, zero), 0.0);
    ASSERT_EQ(ZLMEsetobjoffset(env_, lp_, 7.5), 0);
    EXPECT_EQ(ZLMEobjfromx(lp_, zero), 7.5) << "the constant alone";
    EXPECT_DOUBLE_EQ(ZLMSEobjfromx(lp_, x), linear + 7.5);
    const double diag[] = {4, 0, 2};
    ASSERT_EQ(qp_copy_qpsep(env(), raw(), diag), 0);
    const double quad = 0.5 * (4 * 2 * 2 + 2 * 1 * 1);
    EXPECT_DOUBLE_EQ(ZLMLEobjfromx(lp_, x), linear + quad + 7.5);
    // Columns still waiting in the cache count: x has one value per column
    // the caller has added.
    const double big[] = {100};
    ASSERT_EQ(ZLMEcacheNewCols(env_, lp_, 1, big, nullptr, nullptr, nullptr, nullptr), 0);
    const double x4[] = {2, 5, -1, 1};
    EXPECT_DOUBLE_EQ(ZLMEobjfromx(lp_, x4), linear + quad + 7.5 + 100);
    EXPECT_EQ(ZLMgetnumcols(env_, lp_), 4);
    // Failures answer 0.0 and print nothing.
    errors_.clear();
    EXPECT_EQ(ZLMEobjfromx(lp_, nullptr), 0.0);
    EXPECT_EQ(ZLMEobjfromx(nullptr, x), 0.0);
    EXPECT_EQ(errors_, "");
}

}  // namespace
}  // namespace zelmo
