// Annotations through the public interface: creating, finding, naming,
// counting, setting and reading long and double annotations in the three
// widths, their argument errors and messages, and values that stay with
// their objects when rows and columns are deleted, added, cloned or
// permuted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "annotation_test_util.hpp"
#include "formats/xml/annotations.hpp"
#include "problem/perturb_permute.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace {

// The public handles are pointers to the internal structs, so a cast is enough to reach them. The
// tests need this because the getters fill in defaults and cannot show how long a stored list is.
zelmo::zlmlp* internal(ZLMLPptr lp) { return reinterpret_cast<zelmo::zlmlp*>(lp); }
zelmo::zlmenv* internal(ZLMENVptr env) { return reinterpret_cast<zelmo::zlmenv*>(env); }

using zelmo::annotest::kCols;
using zelmo::annotest::kRows;

// Adds one named problem, lp_, to the collected-error environment. A test that makes further
// problems with new_problem or by cloning must free them itself, since TearDown frees lp_ alone.
class Annotations : public zelmo::annotest::AnnotationEnv {
protected:
    void SetUp() override {
        AnnotationEnv::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check a
        // problem would be created on an environment that did not open.
        if (HasFatalFailure()) return;
        lp_ = new_problem(true);
    }
    void TearDown() override {
        // lp_ is still null when SetUp stopped early. The problem has to go before the environment
        // it was created in is closed.
        if (lp_ != nullptr) ZLMfreeprob(env_, &lp_);
        AnnotationEnv::TearDown();
    }

    // Reads objects 0 to n - 1. The getter's end index is inclusive, hence n - 1. The fill of -99
    // is a value no test sets, so a slot the getter did not write shows up in the comparison.
    std::vector<double> dbl_values(ZLMLPptr lp, int idx, int objtype, int n) {
        std::vector<double> v(static_cast<std::size_t>(n), -99.0);
        EXPECT_EQ(ZLMgetdblannotations(env_, lp, idx, objtype, v.data(), 0, n - 1), 0);
        return v;
    }
    std::vector<ZLMLONG> long_values(ZLMLPptr lp, int idx, int objtype, int n) {
        std::vector<ZLMLONG> v(static_cast<std::size_t>(n), -99);
        EXPECT_EQ(ZLMgetlongannotations(env_, lp, idx, objtype, v.data(), 0, n - 1), 0);
        return v;
    }
    // Values 100 + k for objects k of the list, set in one call.
    void set_dbl_run(ZLMLPptr lp, int idx, int objtype, std::vector<int> objects) {
        // The value names the object it was set on: the list {0, 2, 4, 6} stores 100, 102, 104 and
        // 106, so after a move a reader can tell where each value came from.
        std::vector<double> vals;
        for (int k : objects) vals.push_back(100.0 + k);
        // A failure here leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_EQ(ZLMsetdblannotations(env_, lp, idx, objtype, static_cast<int>(objects.size()), objects.data(),
                                       vals.data()),
                  0);
    }

    ZLMLPptr lp_ = nullptr;
};

// One double annotation "d" (default 0.5) on a fresh problem; each case runs
// its steps, and the row or column values then read as listed.
TEST_F(Annotations, ValueListCases) {
    // The size of expected also decides how many objects are read, so it must equal the number
    // left after the steps, for example 7 once three of ten rows are deleted. The type written
    // inside steps has to agree with objtype.
    struct value_case {
        const char* what;
        int objtype;
        std::function<int(ZLMENVptr, ZLMLPptr)> steps;
        int status;
        std::vector<double> expected;  // values of every object of the type
        int stored;                    // length of the stored list afterwards
    };
    const double d = 0.5;
    auto set = [](ZLMENVptr env, ZLMLPptr lp, int type, std::vector<int> idx, std::vector<double> val) {
        // A count of 0 still needs both arrays.
        idx.reserve(1), val.reserve(1);
        // data() of an empty vector may be null, and a null array is refused even when the count
        // is 0. The reserve calls above give both vectors real storage.
        return ZLMsetdblannotations(env, lp, 0, type, static_cast<int>(idx.size()), idx.data(), val.data());
    };
    // Indices 0 to n - 1 with values 100 + k, so exactly n entries are stored: run_to(3) gives {0,
    // 1, 2} and {100, 101, 102}.
    auto run_to = [&](int n) {
        std::vector<int> idx;
        std::vector<double> val;
        for (int k = 0; k < n; ++k) idx.push_back(k), val.push_back(100.0 + k);
        return std::make_pair(idx, val);
    };
    // A stored list reaches from index 0 to the highest index set, with gaps holding the default,
    // and objects past its end also read the default. Setting only column 7 therefore stores 8
    // entries, the first seven being 0.5.
    const std::vector<value_case> cases = {
        {"only column 7", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) { return set(e, lp, 1, {7}, {7.5}); }, 0,
         {d, d, d, d, d, d, d, 7.5, d, d}, 8},
        {"the same index twice keeps the second", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) { return set(e, lp, 1, {3, 3}, {1.0, 2.0}); }, 0,
         {d, d, d, 2.0, d, d, d, d, d, d}, 4},
        {"a count of zero stores nothing", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) { return set(e, lp, 1, {}, {}); }, 0,
         {d, d, d, d, d, d, d, d, d, d}, 0},
        {"one index out of range changes nothing", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             // Leaves 9.0 in column 1 and a list of length 2, so that the refused call below has
             // something it could damage.
             if (int rc = set(e, lp, 1, {1}, {9.0}); rc != 0) return rc;
             // Indices 1 and 2 are valid and come before the bad index 10. Had the call written
             // while checking, column 1 would read 4.0 and the length would be 3, so the whole
             // list must be checked before the first write.
             return set(e, lp, 1, {1, 2, kCols}, {4.0, 5.0, 6.0});
         },
         ZLMERR_INDEX_RANGE, {d, 9.0, d, d, d, d, d, d, d, d}, 2},
        {"a negative index changes nothing", ZLM_ANNOTATIONOBJ_ROW,
         [&](ZLMENVptr e, ZLMLPptr lp) { return set(e, lp, 2, {0, -1}, {1.0, 2.0}); }, ZLMERR_INDEX_RANGE,
         {d, d, d, d, d, d, d, d, d, d}, 0},
        {"the objective takes index 0", ZLM_ANNOTATIONOBJ_OBJ,
         [&](ZLMENVptr e, ZLMLPptr lp) { return set(e, lp, 0, {0}, {3.25}); }, 0, {3.25}, 1},
        {"the objective refuses index 1", ZLM_ANNOTATIONOBJ_OBJ,
         [&](ZLMENVptr e, ZLMLPptr lp) { return set(e, lp, 0, {1}, {3.25}); }, ZLMERR_INDEX_RANGE, {d}, 0},
        {"rows 2..4 deleted with 3 values stored", ZLM_ANNOTATIONOBJ_ROW,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             // Only row 2 of the deleted rows has a stored entry; rows 3 and 4 lie past the end of
             // the list. The length drops from 3 to 2, not by the full three rows.
             auto [i, v] = run_to(3);
             if (int rc = set(e, lp, 2, i, v); rc != 0) return rc;
             return ZLMdelrows(e, lp, 2, 4);
         },
         0, {100, 101, d, d, d, d, d}, 2},
        {"rows 2..4 deleted with 10 values stored", ZLM_ANNOTATIONOBJ_ROW,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             // Here the deleted rows are in the middle of the list, so the values of rows 5 to 9
             // slide down to rows 2 to 6 and the length becomes 7.
             auto [i, v] = run_to(10);
             if (int rc = set(e, lp, 2, i, v); rc != 0) return rc;
             return ZLMdelrows(e, lp, 2, 4);
         },
         0, {100, 101, 105, 106, 107, 108, 109}, 7},
        {"marked columns deleted", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             auto [i, v] = run_to(6);
             if (int rc = set(e, lp, 1, i, v); rc != 0) return rc;
             // Columns 0, 2, 5 and 7 go. The stored entries 0 to 5 lose three and keep 101, 103
             // and 104. Column 7 had no entry, so it reduces the column count to 6 but not the
             // list.
             int marks[kCols] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 0};
             return ZLMdelsetcols(e, lp, marks);
         },
         0, {101, 103, 104, d, d, d}, 3},
        {"marked rows deleted", ZLM_ANNOTATIONOBJ_ROW,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             auto [i, v] = run_to(10);
             if (int rc = set(e, lp, 2, i, v); rc != 0) return rc;
             // Marks rows 1, 2 and 9, a pair near the front and the last row, so the compaction
             // must cope with neighbours and with a deletion at the very end.
             int marks[kRows] = {0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
             return ZLMdelsetrows(e, lp, marks);
         },
         0, {100, 103, 104, 105, 106, 107, 108}, 7},
        {"column range deleted", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             auto [i, v] = run_to(10);
             if (int rc = set(e, lp, 1, i, v); rc != 0) return rc;
             // Deletes a run that starts at 0, so the three survivors, columns 7 to 9, become
             // columns 0 to 2.
             return ZLMdelcols(e, lp, 0, 6);
         },
         0, {107, 108, 109}, 3},
        {"a smaller problem copied in, then a column deleted", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             auto [i, v] = run_to(10);
             if (int rc = set(e, lp, 1, i, v); rc != 0) return rc;
             // Four columns and one row, with a single nonzero in column 0. The other columns have
             // a count of 0, so their begin of 1 refers to no entry.
             const double obj[4] = {}, lb[4] = {}, ub[4] = {1, 1, 1, 1}, rhs[1] = {1.0}, val[1] = {1.0};
             const char sense[1] = {'L'};
             const int beg[4] = {0, 1, 1, 1}, cnt[4] = {1, 0, 0, 0}, ind[1] = {0};
             if (int rc = ZLMcopylp(e, lp, 4, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr);
                 rc != 0)
                 return rc;
             // The annotation outlives the copy, but the list had 10 entries for what are now 4
             // columns. A length of 3 after this deletion shows that entries 4 to 9 are gone;
             // shifting alone would leave 9.
             return ZLMdelcols(e, lp, 0, 0);
         },
         0, {101, 102, 103}, 3},
        {"new columns read the default", ZLM_ANNOTATIONOBJ_COL,
         [&](ZLMENVptr e, ZLMLPptr lp) {
             auto [i, v] = run_to(10);
             if (int rc = set(e, lp, 1, i, v); rc != 0) return rc;
             // Adding columns does not lengthen the list: it stays at 10, and columns 10 and 11
             // read 0.5 because they lie past its end.
             return ZLMnewcols(e, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         0, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, d, d}, 10},
    };
    // Each case works on a problem of its own, so deletions in one cannot alter the sizes another
    // expects. The messages are cleared after the setup, which leaves only those printed by the
    // steps.
    for (const value_case& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = new_problem(true);
        ASSERT_EQ(ZLMnewdblannotation(env_, lp, "d", d), 0);
        errors_.clear();
        EXPECT_EQ(c.steps(env_, lp), c.status);
        // A message must appear exactly when the steps fail: silence on an error is as wrong as
        // text on a success.
        EXPECT_EQ(errors_.empty(), c.status == 0) << errors_;
        EXPECT_EQ(dbl_values(lp, 0, c.objtype, static_cast<int>(c.expected.size())), c.expected);
        // lists is indexed by object type, and items by the annotation's index within its kind.
        EXPECT_EQ(internal(lp)->anno_dbl->items[0]->lists[c.objtype].count, c.stored);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(Annotations, NamesKindsAndTheDataCheck) {
    // A long and a double annotation may share a name, also with the check on.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
    ASSERT_EQ(ZLMnewlongannotation(env_, lp_, "a", 7), 0);
    ASSERT_EQ(ZLMnewdblannotation(env_, lp_, "a", 1.5), 0);
    EXPECT_EQ(ZLMnewlongannotation(env_, lp_, "a", 8), ZLMERR_DUP_ENTRY);
    EXPECT_NE(errors_.find("1222"), std::string::npos);
    // The refused duplicate was not added.
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp_), 1);
    // Off: the repeat is accepted and lookups find the newer one.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);
    ASSERT_EQ(ZLMnewlongannotation(env_, lp_, "a", 8), 0);
    ASSERT_EQ(ZLMnewlongannotation(env_, lp_, "b", 9), 0);
    int idx = -5;
    EXPECT_EQ(ZLMgetlongannotationindex(env_, lp_, "a", &idx), 0);
    // The long annotations are now a with 7, a with 8 and b with 9. The lookup gives the second a,
    // not the first match.
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(ZLMgetdblannotationindex(env_, lp_, "a", &idx), 0);
    // Long and double annotations are numbered separately, so the double a has index 0 whatever
    // the long list holds.
    EXPECT_EQ(idx, 0);
    // The index pointer is optional, which lets a caller merely ask whether a name exists.
    EXPECT_EQ(ZLMgetlongannotationindex(env_, lp_, "a", nullptr), 0);
    errors_.clear();
    EXPECT_EQ(ZLMgetlongannotationindex(env_, lp_, "zz", &idx), ZLMERR_NAME_NOT_FOUND);
    // A failed lookup overwrites the output with -1; it held 0 from the double lookup before.
    EXPECT_EQ(idx, -1);
    EXPECT_NE(errors_.find("1210"), std::string::npos);
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp_), 3);
    EXPECT_EQ(ZLMgetnumdblannotations(env_, lp_), 1);

    // Deleting the first of three moves the others down.
    ASSERT_EQ(ZLMdellongannotation(env_, lp_, 0), 0);
    ZLMLONG dv = 0;
    ASSERT_EQ(ZLMgetlongannotationdefval(env_, lp_, 0, &dv), 0);
    // What was index 1 is now index 0. An index kept from before a deletion may name another
    // annotation and has to be looked up again.
    EXPECT_EQ(dv, 8);
    ASSERT_EQ(ZLMgetlongannotationdefval(env_, lp_, 1, &dv), 0);
    EXPECT_EQ(dv, 9);
    double dd = 0;
    ASSERT_EQ(ZLMgetdblannotationdefval(env_, lp_, 0, &dd), 0);
    EXPECT_EQ(dd, 1.5);
    EXPECT_EQ(ZLMgetdblannotationdefval(env_, lp_, 0, nullptr), 0);
    // Deleting all of a kind leaves an empty list.
    ASSERT_EQ(ZLMdeldblannotation(env_, lp_, 0), 0);
    EXPECT_EQ(ZLMgetnumdblannotations(env_, lp_), 0);
    // The emptied store stays allocated, so a non-null anno_dbl does not mean that there are
    // annotations; the count has to be consulted.
    EXPECT_NE(internal(lp_)->anno_dbl, nullptr);
}

// Every argument fault with its code; nothing changes.
TEST_F(Annotations, ArgumentErrors) {
    // One annotation of each kind makes index 0 valid and index 1 the first one out of range.
    ASSERT_EQ(ZLMnewlongannotation(env_, lp_, "l", 0), 0);
    ASSERT_EQ(ZLMnewdblannotation(env_, lp_, "d", 0.0), 0);
    ZLMLONG lv[4] = {};
    double dv[4] = {};
    int one[1] = {0};
    char buf[16];
    int surplus = 0;
    // message is NULL in two situations: the call succeeds, or there is no environment to print
    // through.
    struct error_case {
        const char* what;
        std::function<int()> call;
        int status;
        const char* message;  // part of the printed text, or NULL for none
    };
    // The valid range is 0 to the object count minus 1, and the messages quote that upper bound: 9
    // for ten rows, 0 for the single objective, -1 for a type with no objects. Reading 0 to -1 is
    // then an empty range and succeeds. The type 6 case also passes a null output array, so its
    // status shows that the type is checked before the array.
    const std::vector<error_case> cases = {
        {"NULL environment", [&] { return ZLMnewlongannotation(nullptr, lp_, "x", 0); }, ZLMERR_NO_ENVIRONMENT, nullptr},
        {"NULL problem", [&] { return ZLMnewlongannotation(env_, nullptr, "x", 0); }, ZLMERR_NO_PROBLEM, "1009"},
        {"NULL name", [&] { return ZLMnewdblannotation(env_, lp_, nullptr, 0.0); }, ZLMERR_NULL_POINTER, "1004"},
        {"NULL name to find", [&] { return ZLMgetdblannotationindex(env_, lp_, nullptr, one); }, ZLMERR_NULL_POINTER,
         "1004"},
        {"delete past the end", [&] { return ZLMdellongannotation(env_, lp_, 1); }, ZLMERR_INDEX_RANGE, "1200"},
        {"delete below 0", [&] { return ZLMdeldblannotation(env_, lp_, -1); }, ZLMERR_INDEX_RANGE, "1200"},
        {"object type 6", [&] { return ZLMgetdblannotations(env_, lp_, 0, 6, nullptr, 0, 0); }, ZLMERR_BAD_ARGUMENT,
         "1003"},
        {"object type -1", [&] { return ZLMsetlongannotations(env_, lp_, 0, -1, 1, one, lv); }, ZLMERR_BAD_ARGUMENT,
         "1003"},
        {"negative count", [&] { return ZLMsetlongannotations(env_, lp_, 0, 1, -1, one, lv); }, ZLMERR_BAD_ARGUMENT,
         "1003"},
        {"NULL indices with count 0", [&] { return ZLMsetdblannotations(env_, lp_, 0, 1, 0, nullptr, dv); },
         ZLMERR_NULL_POINTER, "1004"},
        {"NULL values", [&] { return ZLMsetdblannotations(env_, lp_, 0, 1, 1, one, nullptr); }, ZLMERR_NULL_POINTER,
         "1004"},
        {"NULL out array", [&] { return ZLMgetlongannotations(env_, lp_, 0, 1, nullptr, 0, 0); }, ZLMERR_NULL_POINTER,
         "1004"},
        {"set on a missing annotation", [&] { return ZLMsetlongannotations(env_, lp_, 1, 1, 1, one, lv); },
         ZLMERR_INDEX_RANGE, "1200"},
        {"default of a missing annotation", [&] { return ZLMgetdblannotationdefval(env_, lp_, 3, dv); },
         ZLMERR_INDEX_RANGE, "1200"},
        {"name of a missing annotation", [&] { return ZLMgetlongannotationname(env_, lp_, 2, buf, 16, &surplus); },
         ZLMERR_INDEX_RANGE, "1200"},
        {"begin below 0", [&] { return ZLMgetlongannotations(env_, lp_, 0, 1, lv, -1, 0); }, ZLMERR_INDEX_RANGE,
         "ZLMgetlongannotations: 'begin' value -1 is less than 0"},
        {"end at the count", [&] { return ZLMgetdblannotations(env_, lp_, 0, 2, dv, 0, kRows); }, ZLMERR_INDEX_RANGE,
         "ZLMgetdblannotations: 'end' value 10 is greater than 9"},
        {"the objective read to index 1", [&] { return ZLMgetdblannotations(env_, lp_, 0, 0, dv, 0, 1); },
         ZLMERR_INDEX_RANGE, "'end' value 1 is greater than 0"},
        // A problem without sets, indicators or quadratic constraints has
        // none of those objects.
        {"a set value", [&] { return ZLMsetlongannotations(env_, lp_, 0, ZLM_ANNOTATIONOBJ_SOS, 1, one, lv); },
         ZLMERR_INDEX_RANGE, "1200"},
        {"an indicator value", [&] { return ZLMgetlongannotations(env_, lp_, 0, ZLM_ANNOTATIONOBJ_IND, lv, 0, 0); },
         ZLMERR_INDEX_RANGE, "'end' value 0 is greater than -1"},
        {"a quadratic-constraint value",
         [&] { return ZLMsetdblannotations(env_, lp_, 0, ZLM_ANNOTATIONOBJ_QC, 1, one, dv); }, ZLMERR_INDEX_RANGE,
         "1200"},
        {"an empty range of indicators", [&] { return ZLMgetdblannotations(env_, lp_, 0, ZLM_ANNOTATIONOBJ_IND, dv, 0, -1); },
         0, nullptr},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a message left by an earlier case could satisfy the search below.
        errors_.clear();
        EXPECT_EQ(c.call(), c.status);
        if (c.message == nullptr)
            EXPECT_EQ(errors_, "");
        else
            EXPECT_NE(errors_.find(c.message), std::string::npos) << errors_;
    }
    EXPECT_EQ(ZLMgetnumlongannotations(env_, lp_), 1);
    EXPECT_EQ(ZLMgetnumdblannotations(env_, lp_), 1);
    // A null environment gives 0, not an error code, so the result looks the same as for a problem
    // without annotations.
    EXPECT_EQ(ZLMgetnumlongannotations(nullptr, lp_), 0);
    // The refused set calls on annotation 0 must not have started a column list.
    EXPECT_EQ(internal(lp_)->anno_long->items[0]->lists[1].count, 0);
}

// The name getters in the three widths: a size query is silent and gives
// -(length + 1); a short buffer is reported; an exact one fits.
TEST_F(Annotations, NameGettersInEveryWidth) {
    ASSERT_EQ(ZLMnewdblannotation(env_, lp_, "partition", 0.0), 0);
    ASSERT_EQ(ZLMnewlongannotation(env_, lp_, "p<q", 0), 0);
    char buf[32];
    {
        // Surplus is the buffer size minus the name length minus 1 for the terminator. "partition"
        // has 9 characters, so size 0 gives -10 and size 10 gives 0. "p<q" needs 4, so size 3
        // gives -1. The size query and the short buffer return the same status, but only the
        // latter prints.
        int surplus = 5;
        errors_.clear();
        EXPECT_EQ(ZLMgetdblannotationname(env_, lp_, 0, nullptr, 0, &surplus), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(surplus, -10);
        EXPECT_EQ(errors_, "");
        EXPECT_EQ(ZLMgetdblannotationname(env_, lp_, 0, buf, 10, &surplus), 0);
        EXPECT_STREQ(buf, "partition");
        EXPECT_EQ(surplus, 0);
        EXPECT_EQ(ZLMgetlongannotationname(env_, lp_, 0, buf, 3, &surplus), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(surplus, -1);
        EXPECT_NE(errors_.find("1207"), std::string::npos);
    }
    using name_fn = int (*)(ZLMCENVptr, ZLMCLPptr, int, char*, ZLMSIZE, ZLMSIZE*);
    // These two variants share one signature, with ZLMSIZE for both the size and the surplus, so
    // one pointer type serves both. "p<q" in 32 characters leaves 32 - 4 = 28.
    for (name_fn f : {ZLMSgetlongannotationname, ZLMLgetlongannotationname}) {
        ZLMSIZE surplus = 5;
        errors_.clear();
        EXPECT_EQ(f(env_, lp_, 0, nullptr, 0, &surplus), ZLMERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(surplus, -4);
        EXPECT_EQ(errors_, "");
        EXPECT_EQ(f(env_, lp_, 0, buf, 32, &surplus), 0);
        EXPECT_STREQ(buf, "p<q");
        EXPECT_EQ(surplus, 28);
    }
    // The other widths reach the same store.
    int idx = -1;
    EXPECT_EQ(ZLMSgetdblannotationindex(env_, lp_, "partition", &idx), 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(ZLMLnewdblannotation(env_, lp_, "third", 2.0), 0);
    EXPECT_EQ(ZLMSgetnumdblannotations(env_, lp_), 2);
    const int cols[2] = {9, 0};
    // 2^40 needs more than 32 bits and its low 32 bits are zero, so a value cut to an int would
    // read back as 0. The indices 9 and 0 also show that the list need not be ascending.
    const ZLMLONG vals[2] = {1LL << 40, -3};
    EXPECT_EQ(ZLMLsetlongannotations(env_, lp_, 0, 1, 2, cols, vals), 0);
    // cols + 1 points at the entry 0, so row 0 receives 2^40.
    EXPECT_EQ(ZLMSsetlongannotations(env_, lp_, 0, 2, 1, cols + 1, vals), 0);
    ZLMLONG got[kCols];
    EXPECT_EQ(ZLMSgetlongannotations(env_, lp_, 0, 1, got, 0, kCols - 1), 0);
    EXPECT_EQ(got[0], -3);
    EXPECT_EQ(got[9], 1LL << 40);
    EXPECT_EQ(ZLMLgetlongannotations(env_, lp_, 0, 2, got, 0, 0), 0);
    EXPECT_EQ(got[0], 1LL << 40);
    EXPECT_EQ(ZLMLdeldblannotation(env_, lp_, 1), 0);
    EXPECT_EQ(ZLMLgetnumdblannotations(env_, lp_), 1);
}

// A clone carries its own copy; a permutation moves values with their
// columns and rows and back again.
TEST_F(Annotations, CloneAndPermutationKeepValuesWithTheirObjects) {
    ASSERT_EQ(ZLMnewdblannotation(env_, lp_, "d", -1.0), 0);
    ASSERT_EQ(ZLMnewlongannotation(env_, lp_, "l", 0), 0);
    // Gaps are left on purpose: columns 1, 3 and 5 and rows 0 and 2 read the default -1, so a
    // permutation has to carry defaults along with set values.
    set_dbl_run(lp_, 0, 1, {0, 2, 4, 6});
    set_dbl_run(lp_, 0, 2, {1, 3});
    const int obj0[1] = {0};
    const ZLMLONG big[1] = {42};
    ASSERT_EQ(ZLMsetlongannotations(env_, lp_, 0, 0, 1, obj0, big), 0);

    int status = -1;
    ZLMLPptr copy = ZLMcloneprob(env_, lp_, &status);
    ASSERT_EQ(status, 0);
    set_dbl_run(lp_, 0, 1, {0});  // the source changes; the clone does not
    // The run above writes 100 to column 0 again; 77 is what makes source and clone differ. The
    // clone still reading 100 there shows that the two do not share a list.
    const double v0 = 77.0;
    ASSERT_EQ(ZLMsetdblannotations(env_, lp_, 0, 1, 1, obj0, &v0), 0);
    EXPECT_EQ(dbl_values(copy, 0, 1, 5), (std::vector<double>{100, -1, 102, -1, 104}));
    EXPECT_EQ(long_values(copy, 0, 0, 1), std::vector<ZLMLONG>{42});
    ZLMfreeprob(env_, &copy);

    // Reverse both orders: new column k was column 9 - k.
    std::vector<int> p(kCols), q(kRows);
    // Reversal is its own inverse, so p reads the same as an old-to-new or a new-to-old map, and
    // applying it twice restores the original order.
    for (int k = 0; k < kCols; ++k) p[k] = kCols - 1 - k;
    for (int i = 0; i < kRows; ++i) q[i] = kRows - 1 - i;
    zelmo::zlmenv* env = internal(env_);
    ASSERT_EQ(zelmo::prob_permute_apply(env, internal(lp_), p.data(), q.data()), 0);
    // Column 6 moves to 3, 4 to 5, 2 to 7 and 0, now holding 77, to 9. For the rows below, 3 moves
    // to 6 and 1 to 8.
    EXPECT_EQ(dbl_values(lp_, 0, 1, kCols), (std::vector<double>{-1, -1, -1, 106, -1, 104, -1, 102, -1, 77}));
    EXPECT_EQ(dbl_values(lp_, 0, 2, kRows), (std::vector<double>{-1, -1, -1, -1, -1, -1, 103, -1, 101, -1}));
    // The row list had 4 entries before. Permuting writes it out at full length, defaults
    // included, even though the last set value is now in row 8.
    EXPECT_EQ(internal(lp_)->anno_dbl->items[0]->lists[2].count, kRows);
    ASSERT_EQ(zelmo::prob_permute_apply(env, internal(lp_), p.data(), q.data()), 0);
    EXPECT_EQ(dbl_values(lp_, 0, 1, 7), (std::vector<double>{77, -1, 102, -1, 104, -1, 106}));
    // The objective is a single object, so neither permutation touches its value.
    EXPECT_EQ(long_values(lp_, 0, 0, 1), std::vector<ZLMLONG>{42});
}

// An allocation that fails leaves the store as it was.
TEST_F(Annotations, OutOfMemoryLeavesTheStoreAsItWas) {
    ASSERT_EQ(ZLMnewdblannotation(env_, lp_, "d", 0.25), 0);
    set_dbl_run(lp_, 0, 1, {0});
    // Raising n moves the forced failure to a later allocation. Setting column 9 when only column
    // 0 is stored makes the list grow from 1 entry to 10, which needs memory.
    for (long n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const int cols[1] = {9};
        const double v[1] = {5.0};
        zelmo::mem_fault_inject_after(n);
        const int rc = ZLMsetdblannotations(env_, lp_, 0, 1, 1, cols, v);
        // Injection is switched off before the checks, because they call the library too.
        zelmo::mem_fault_inject_after(0);
        // Once the call succeeds column 9 holds 5.0, so the unchanged values expected below no
        // longer apply.
        if (rc == 0) break;
        EXPECT_EQ(rc, ZLMERR_NO_MEMORY);
        EXPECT_EQ(dbl_values(lp_, 0, 1, kCols), (std::vector<double>{100, .25, .25, .25, .25, .25, .25, .25, .25, .25}));
    }
    for (long n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // A new problem each round, because the first annotation of a kind also has to create the
        // store, and that step should fail here as well.
        ZLMLPptr fresh = new_problem(false);
        zelmo::mem_fault_inject_after(n);
        const int rc = ZLMnewlongannotation(env_, fresh, "l", 1);
        zelmo::mem_fault_inject_after(0);
        EXPECT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        EXPECT_EQ(ZLMgetnumlongannotations(env_, fresh), rc == 0 ? 1 : 0);
        // A failed first creation must not leave an empty store behind.
        if (rc != 0) { EXPECT_EQ(internal(fresh)->anno_long, nullptr); }
        ZLMfreeprob(env_, &fresh);
    }
}

// The capacity doubles until it covers the need: from 1 with need 3 it goes to 2, then 4, and from
// 6 with need 7 to 12. If doubling would pass 2^31 - 1 the need itself is taken, and a need above
// that limit gives -1.
TEST(AnnotationCapacity, GrowsInSixtyFourBitsAndClampsToTheNeed) {
    struct grow_case {
        // The fields are 64 bits wide because the last row asks for 2^31, which an int cannot
        // hold.
        std::int64_t old, need, expected;
    };
    const grow_case cases[] = {
        {0, 1, 1},
        {0, 8, 8},
        {1, 3, 4},
        {6, 7, 12},
        {1LL << 30, (1LL << 30) + 1, (1LL << 30) + 1},  // doubling would pass 2^31 - 1
        {(1LL << 31) - 2, (1LL << 31) - 1, (1LL << 31) - 1},
        {(1LL << 31) - 1, 1LL << 31, -1},  // beyond the 32-bit range
    };
    for (const grow_case& c : cases)
        EXPECT_EQ(zelmo::anno_grow_capacity(c.old, c.need), c.expected) << c.old << " " << c.need;
}

}  // namespace
