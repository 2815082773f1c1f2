// Quadratic constraints through the public entry points in the three widths:
// the normal form of what is added, the problem type, deletions of
// constraints and of columns, names, the surplus convention, slacks and
// infeasibilities, and the codes of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "zelmo/zelmo.h"

namespace {

// One width's entry points over one signature: the large width's 64-bit
// quadratic counts are narrowed back for the comparisons.
struct qc_width {
    // Names the width in test names and error messages, so it must match the text pasted in front
    // of the function names.
    const char* prefix;
    // Linear and quadratic counts come first, then rhs and sense, then the linear index and value
    // arrays and the quadratic row, column and value arrays. The name comes last and may be NULL.
    int (*add)(ZLMCENVptr, ZLMLPptr, int, long long, double, char, const int*, const double*, const int*,
               const int*, const double*, const char*);
    // There are two space and surplus pairs, one for the linear arrays and one for the quadratic
    // arrays, so either part can be too short on its own.
    int (*get)(ZLMCENVptr, ZLMCLPptr, int*, long long*, double*, char*, int*, double*, int, int*, int*, int*,
               double*, long long, long long*, int);
    int (*del)(ZLMCENVptr, ZLMLPptr, int, int);
    int (*num)(ZLMCENVptr, ZLMCLPptr);
    int (*name)(ZLMCENVptr, ZLMCLPptr, char*, long long, long long*, int);
    int (*slack)(ZLMCENVptr, ZLMCLPptr, double*, int, int);
    // With x NULL this asks about the problem's own solution; with x given it evaluates the
    // constraints there.
    int (*infeas)(ZLMCENVptr, ZLMCLPptr, const double*, double*, int, int);
    int (*fromx)(ZLMCENVptr, ZLMCLPptr, const double*, double*);
    int (*xqxax)(ZLMCENVptr, ZLMCLPptr, double*, int, int);
    int (*index)(ZLMCENVptr, ZLMCLPptr, const char*, int*);
};

// Keeps a NULL argument NULL through the narrowing. Passing the address of the temporary
// regardless would hide from the library that the caller gave no pointer.
template <class Q>
Q* narrow_ptr(long long* p, Q* tmp) { return p != nullptr ? tmp : nullptr; }

// P is the prefix pasted onto each function name, Q the type of the quadratic counts and S the
// type of the name sizes. The lambdas capture nothing, so they convert to the plain function
// pointers of qc_width. Entry points without a Q or S argument are stored directly, so their
// signatures must match the fields exactly. Outputs are copied back whatever the status, because
// the surplus matters on a short buffer too.
#define QC_WIDTH(P, Q, S)                                                                                        \
    qc_width {                                                                                                   \
        #P,                                                                                                      \
        [](ZLMCENVptr e, ZLMLPptr l, int ln, long long qn, double r, char s, const int* li, const double* lv,     \
           const int* qr, const int* qc, const double* qv, const char* nm) {                                    \
            return P##addqconstr(e, l, ln, static_cast<Q>(qn), r, s, li, lv, qr, qc, qv, nm);                   \
        },                                                                                                       \
        [](ZLMCENVptr e, ZLMCLPptr l, int* ln, long long* qn, double* r, char* s, int* li, double* lv, int lsp,  \
           int* lsu, int* qr, int* qc, double* qv, long long qsp, long long* qsu, int w) {                      \
            Q qn1 = 0, qsu1 = 0;                                                                                 \
            const int st = P##getqconstr(e, l, ln, narrow_ptr(qn, &qn1), r, s, li, lv, lsp, lsu, qr, qc, qv,     \
                                         static_cast<Q>(qsp), narrow_ptr(qsu, &qsu1), w);                        \
            if (qn != nullptr) *qn = qn1;                                                                        \
            if (qsu != nullptr) *qsu = qsu1;                                                                     \
            return st;                                                                                           \
        },                                                                                                       \
        P##delqconstrs, P##getnumqconstrs,                                                                       \
        [](ZLMCENVptr e, ZLMCLPptr l, char* b, long long sp, long long* su, int w) {                             \
            S su1 = 0;                                                                                           \
            const int st = P##getqconstrname(e, l, b, static_cast<S>(sp), su != nullptr ? &su1 : nullptr, w);   \
            if (su != nullptr) *su = su1;                                                                        \
            return st;                                                                                           \
        },                                                                                                       \
        P##getqconstrslack, P##getqconstrinfeas, P##qconstrslackfromx, P##getxqxax, P##getqconstrindex          \
    }

// The first width uses int for both sizes, the second widens only the name sizes, and the third
// widens the quadratic counts as well.
const qc_width kWidths[] = {QC_WIDTH(ZLM, int, int), QC_WIDTH(ZLMS, int, ZLMSIZE), QC_WIDTH(ZLML, ZLMCNT, ZLMSIZE)};

// One constraint as read back, held in vectors so that a test can compare whole arrays at once.
struct qc_read {
    std::vector<int> li, qr, qc;
    std::vector<double> lv, qv;
    char sense = 0;
    double rhs = 0;
};

// Each test runs once per width on its own environment and problem, so nothing a test adds or sets
// reaches another one.
class QcpEntries : public ::testing::TestWithParam<qc_width> {
protected:
    void SetUp() override {
        int st = 0;
        env_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        ZLMsetintparam(env_, ZLM_PARAM_SCRIND, 0);
        lp_ = ZLMcreateprob(env_, &st, "qc");
        ASSERT_EQ(st, 0);
        // Six columns make 0 to 5 the valid indices; the tests of bad input rely on 6 being the
        // first one out of range.
        ASSERT_EQ(ZLMnewcols(env_, lp_, 6, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
    // The problem goes first because freeing it still needs the open environment.
    void TearDown() override {
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    const qc_width& w() const { return GetParam(); }
    // Views the public handle as the internal struct, for checks on fields that no entry point
    // returns, such as the capacity.
    zelmo::zlmlp* raw() const { return reinterpret_cast<zelmo::zlmlp*>(lp_); }
    // Both counts are taken from li and qv alone, so lv must be as long as li, and qr and qc as
    // long as qv; a shorter one would be read past its end.
    int add(std::vector<int> li, std::vector<double> lv, std::vector<int> qr, std::vector<int> qc,
            std::vector<double> qv, char sense = 'L', double rhs = 1.0, const char* name = nullptr) {
        // The quadratic arrays must be given even when empty.
        static const int no_index[1] = {0};
        static const double no_value[1] = {0.0};
        // An empty vector's data() may be NULL, which would be refused, so an empty quadratic part
        // passes the one-element arrays with a count of 0.
        const bool none = qv.empty();
        return w().add(env_, lp_, static_cast<int>(li.size()), static_cast<long long>(qv.size()), rhs, sense,
                       li.data(), lv.data(), none ? no_index : qr.data(), none ? no_index : qc.data(),
                       none ? no_value : qv.data(), name);
    }
    // Reads in two passes: the first offers no space and learns the lengths from the surpluses,
    // the second fills arrays of exactly that size.
    qc_read get(int which) {
        qc_read r;
        int ln = 0, ls = 0;
        long long qn = 0, qs = 0;
        // The status is ignored here because a negative surplus is the expected outcome for a
        // constraint that has terms.
        w().get(env_, lp_, &ln, &qn, &r.rhs, &r.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs,
                which);
        // With no space offered the surplus is 0 minus the length, so -3 means three entries and 0
        // leaves the vectors empty.
        r.li.resize(-ls), r.lv.resize(-ls), r.qr.resize(-qs), r.qc.resize(-qs), r.qv.resize(-qs);
        // EXPECT is used since ASSERT can only return from a void function; on failure the caller
        // still gets r.
        EXPECT_EQ(w().get(env_, lp_, &ln, &qn, &r.rhs, &r.sense, r.li.data(), r.lv.data(), -ls, &ls, r.qr.data(),
                          r.qc.data(), r.qv.data(), -qs, &qs, which),
                  0);
        return r;
    }
    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

// Follows the problem type as well: a quadratic constraint, then an integer column, then the
// constraint gone again.
TEST_P(QcpEntries, AddStoresTheNormalFormAndSetsTheType) {
    // (2, 5) and (5, 2) become one lower-triangle term; linear columns
    // 3, 1, 3 become 3 then 1 with the coefficients of 3 summed; a zero
    // coefficient stays.
    ASSERT_EQ(add({3, 1, 3}, {1.0, 2.0, 4.0}, {2, 5, 0, 4}, {5, 2, 0, 1}, {1.0, 1.0, 0.0, 3.0}, 'G', 2.5), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_QCP);
    const qc_read r = get(0);
    EXPECT_EQ(r.li, (std::vector<int>{3, 1}));
    EXPECT_EQ(r.lv, (std::vector<double>{5.0, 2.0}));
    // The terms come back as (0,0), (4,1), (5,2), which is not the order in which they were given.
    EXPECT_EQ(r.qr, (std::vector<int>{0, 4, 5}));
    EXPECT_EQ(r.qc, (std::vector<int>{0, 1, 2}));
    // The last value is 1.0 + 1.0 from the two mirrored terms; the 0.0 at (0,0) is stored rather
    // than dropped.
    EXPECT_EQ(r.qv, (std::vector<double>{0.0, 3.0, 2.0}));
    EXPECT_EQ(r.sense, 'G');
    EXPECT_EQ(r.rhs, 2.5);
    const char ctype[1] = {'I'};
    const int col[1] = {0};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, col, ctype), 0);
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_MIQCP);
    ASSERT_EQ(w().del(env_, lp_, 0, 0), 0);
    EXPECT_EQ(w().num(env_, lp_), 0);
    // Deleting the last constraint releases the whole container, so code reading qconstrs must
    // expect NULL when there are none.
    EXPECT_EQ(raw()->qconstrs, nullptr);
    // The integer column outlives the constraint, so the type falls back to MILP and not to LP.
    EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_MILP);
}

// Twelve constraints fit in 13 slots with one free. The thirteenth would take the last one, so the
// array grows to 27 = 2·13 + 1 at that addition.
TEST_P(QcpEntries, CapacityGrowsWhileOneSlotIsFree) {
    for (int k = 0; k < 13; ++k) {
        // The remainder keeps the column index within the six columns while k runs to 12.
        ASSERT_EQ(add({}, {}, {k % 6}, {k % 6}, {1.0}), 0);
        EXPECT_EQ(raw()->qconstrs->capacity, k < 12 ? 13 : 27) << k;
    }
    EXPECT_EQ(w().num(env_, lp_), 13);
}

TEST_P(QcpEntries, BadInputIsRefusedAndEarlierConstraintsStay) {
    ASSERT_EQ(add({0}, {1.0}, {1}, {1}, {1.0}, 'L', 3.0, "keep"), 0);
    // These arrays are static so that the lambdas below can use them without a capture and still
    // convert to function pointers.
    static const int one[1] = {1};
    static const double v[1] = {1.0};
    struct bad {
        const char* what;
        int datacheck;
        int code;
        // The width is an argument because a lambda without captures cannot reach the fixture's
        // parameter.
        int (*call)(const qc_width&, ZLMCENVptr, ZLMLPptr);
    };
    const bad cases[] = {
        {"negative quadratic count", 0, ZLMERR_BAD_ARGUMENT,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             return w.add(e, l, 0, -1, 0, 'L', nullptr, nullptr, one, one, v, nullptr);
         }},
        {"negative linear count", 0, ZLMERR_BAD_ARGUMENT,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             return w.add(e, l, -1, 1, 0, 'L', nullptr, nullptr, one, one, v, nullptr);
         }},
        {"NULL quadratic values", 0, ZLMERR_NULL_POINTER,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             return w.add(e, l, 0, 1, 0, 'L', nullptr, nullptr, one, one, nullptr, nullptr);
         }},
        {"linear index at the column count, no data check", 0, ZLMERR_COL_INDEX_RANGE,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             // Six equals the column count, so this catches a bound test written with > in place
             // of >=.
             static const int six[1] = {6};
             return w.add(e, l, 1, 1, 0, 'L', six, v, one, one, v, nullptr);
         }},
        {"negative linear index, no data check", 0, ZLMERR_COL_INDEX_RANGE,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             static const int neg[1] = {-1};
             return w.add(e, l, 1, 1, 0, 'L', neg, v, one, one, v, nullptr);
         }},
        {"quadratic column beyond the columns", 0, ZLMERR_COL_INDEX_RANGE,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             static const int big[1] = {60};
             return w.add(e, l, 0, 1, 0, 'L', nullptr, nullptr, one, big, v, nullptr);
         }},
        {"sense N", 0, ZLMERR_BAD_ARGUMENT,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             return w.add(e, l, 0, 1, 0, 'N', nullptr, nullptr, one, one, v, nullptr);
         }},
        {"NaN quadratic value under the data check", 1, ZLMERR_NAN,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             static double q[1];
             q[0] = std::nan("");
             return w.add(e, l, 0, 1, 0, 'L', nullptr, nullptr, one, one, q, nullptr);
         }},
        {"infinite linear value under the data check", 1, ZLMERR_DBL_MAX,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) {
             static const double inf[1] = {HUGE_VAL};
             return w.add(e, l, 1, 1, 0, 'L', one, inf, one, one, v, nullptr);
         }},
        {"delete with end below begin", 0, ZLMERR_INDEX_RANGE,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) { return w.del(e, l, 1, 0); }},
        {"delete beyond the constraints", 0, ZLMERR_INDEX_RANGE,
         [](const qc_width& w, ZLMCENVptr e, ZLMLPptr l) { return w.del(e, l, 0, 1); }},
    };
    // The index cases run with the data check off, which shows that the range test does not depend
    // on it; only the NaN and infinity cases switch it on.
    for (const bad& c : cases) {
        ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, c.datacheck);
        EXPECT_EQ(c.call(w(), env_, lp_), c.code) << c.what;
        // The count must still be 1 after every call, so a refused addition leaves no partial
        // constraint and a refused deletion removes nothing.
        EXPECT_EQ(w().num(env_, lp_), 1) << c.what;
    }
    // The rhs 3.0 belongs to the constraint added first, so its content survived along with the
    // count.
    EXPECT_EQ(get(0).rhs, 3.0);
    EXPECT_EQ(w().add(nullptr, lp_, 0, 1, 0, 'L', nullptr, nullptr, one, one, v, nullptr), ZLMERR_NO_ENVIRONMENT);
    EXPECT_EQ(w().add(env_, nullptr, 0, 1, 0, 'L', nullptr, nullptr, one, one, v, nullptr), ZLMERR_NO_PROBLEM);
    // A clean-up of the data check's setting for the next width.
    ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1);
}

// A surplus is the space offered minus the space needed, and a negative one comes with its own
// status while the counts and fitting entries are still written.
TEST_P(QcpEntries, QueriesFollowTheSurplusConvention) {
    ASSERT_EQ(add({0, 2}, {1.0, 1.0}, {0, 1, 1}, {0, 0, 1}, {1.0, 2.0, 3.0}), 0);
    // The counts start at 7, a value that no correct answer here has, so a count left unwritten
    // would show.
    int ln = 7, ls = 0;
    long long qn = 7, qs = 0;
    double rhs = 0;
    char sense = 0;
    EXPECT_EQ(w().get(env_, lp_, &ln, &qn, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs,
                      0),
              ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(ls, -2);
    EXPECT_EQ(qs, -3);
    int li[1];
    double lv[1];
    // One linear slot for two terms: the surplus is 1 - 2 = -1, the returned count is the 1 entry
    // written, and that entry is the first term.
    EXPECT_EQ(w().get(env_, lp_, &ln, &qn, &rhs, &sense, li, lv, 1, &ls, nullptr, nullptr, nullptr, 0, &qs, 0),
              ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(ln, 1);
    EXPECT_EQ(ls, -1);
    EXPECT_EQ(li[0], 0);
    // Only constraint 0 exists, so index 1 is a range error and not a matter of space.
    EXPECT_EQ(w().get(env_, lp_, &ln, &qn, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs,
                      1),
              ZLMERR_INDEX_RANGE);
    EXPECT_EQ(get(0).qr, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(get(0).qc, (std::vector<int>{0, 0, 1}));
}

// Names exist for all constraints or for none: the public queries report missing names until one
// constraint is named.
TEST_P(QcpEntries, NamesAndDefaultNames) {
    for (int k = 0; k < 5; ++k) ASSERT_EQ(add({}, {}, {k}, {k}, {1.0}), 0);
    char buf[32];
    long long surplus = 0;
    EXPECT_EQ(w().name(env_, lp_, buf, sizeof buf, &surplus, 4), ZLMERR_NO_NAMES);
    // The internal lookup makes up a default from the index plus one, so index 4 gives "q5" even
    // while no names are stored.
    EXPECT_STREQ(zelmo::qcp_get_qconstr_name(nullptr, raw(), 4), "q5");
    int index = -1;
    EXPECT_EQ(w().index(env_, lp_, "q5", &index), ZLMERR_NO_NAMES);
    // Renaming one of them gives the others their default names.
    const int which[1] = {2};
    // A writable array, because the renaming function takes char pointers that are not const.
    char name[] = "cap";
    char* names[1] = {name};
    ASSERT_EQ(ZLMEchgqcname(env_, lp_, 1, which, names), 0);
    const char* expect[5] = {"q1", "q2", "cap", "q4", "q5"};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(w().name(env_, lp_, buf, sizeof buf, &surplus, k), 0);
        EXPECT_STREQ(buf, expect[k]);
    }
    // A NULL buffer with zero space is a legal length query, whereas a NULL buffer with space 8
    // below is an error.
    EXPECT_EQ(w().name(env_, lp_, nullptr, 0, &surplus, 2), ZLMERR_NEGATIVE_SURPLUS);
    // "cap" needs three characters and a terminator, so at least 4 are missing; the bound leaves
    // room for a larger request.
    EXPECT_LE(surplus, -4);
    EXPECT_EQ(w().name(env_, lp_, nullptr, 8, &surplus, 2), ZLMERR_NULL_POINTER);
    EXPECT_EQ(w().name(env_, lp_, buf, sizeof buf, &surplus, 5), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(w().index(env_, lp_, "cap", &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(w().index(env_, lp_, "q4", &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(w().index(env_, lp_, "none", &index), ZLMERR_NAME_NOT_FOUND);
    EXPECT_EQ(w().index(env_, lp_, nullptr, &index), ZLMERR_NULL_POINTER);
    // Deleting one keeps the order and names of the others.
    ASSERT_EQ(w().del(env_, lp_, 1, 1), 0);
    EXPECT_EQ(w().index(env_, lp_, "cap", &index), 0);
    // "cap" moves from index 2 to 1 since constraint 1 was deleted in front of it, so the name
    // lookup has to follow the shift.
    EXPECT_EQ(index, 1);
    ASSERT_EQ(ZLMdelnames(env_, lp_), 0);
    EXPECT_EQ(w().index(env_, lp_, "cap", &index), ZLMERR_NO_NAMES);
}

// The slack is rhs minus activity for both senses, so its sign alone does not tell a violation.
// The infeasibility is 0 when the constraint holds, positive above an 'L' rhs and negative below a
// 'G' rhs.
TEST_P(QcpEntries, SlacksAndInfeasibilitiesAtAGivenX) {
    // x0 = 1, x1 = 2: 'L' with activity 1 + 4 = 5 against 4, 'G' with
    // activity 3 against 4, and one of each that holds.
    ASSERT_EQ(add({0}, {1.0}, {1}, {1}, {1.0}, 'L', 4.0), 0);
    ASSERT_EQ(add({0, 1}, {1.0, 1.0}, {}, {}, {}, 'G', 4.0), 0);
    ASSERT_EQ(add({}, {}, {1}, {0}, {1.0}, 'L', 4.0), 0);
    ASSERT_EQ(add({}, {}, {1}, {0}, {1.0}, 'G', 1.0), 0);
    const double x[6] = {1.0, 2.0, 0, 0, 0, 0};
    double slack[4], infeas[4];
    ASSERT_EQ(w().fromx(env_, lp_, x, slack), 0);
    // 4 - 5 = -1, a violated 'L'; constraint 3 has the same slack, 1 - 2 = -1, but holds because
    // it is a 'G'.
    EXPECT_EQ(slack[0], -1.0);
    EXPECT_EQ(slack[1], 1.0);
    EXPECT_EQ(slack[2], 2.0);
    EXPECT_EQ(slack[3], -1.0);
    ASSERT_EQ(w().infeas(env_, lp_, x, infeas, 0, 3), 0);
    EXPECT_EQ(infeas[0], 1.0);
    EXPECT_EQ(infeas[1], -1.0);
    EXPECT_EQ(infeas[2], 0.0);
    EXPECT_EQ(infeas[3], 0.0);
    // The output starts at the first constraint asked for, so constraint 1 lands in infeas[0].
    ASSERT_EQ(w().infeas(env_, lp_, x, infeas, 1, 1), 0);
    EXPECT_EQ(infeas[0], -1.0);
    EXPECT_EQ(w().infeas(env_, lp_, x, infeas, 2, 4), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(w().infeas(env_, lp_, x, nullptr, 0, 0), ZLMERR_NULL_POINTER);
    EXPECT_EQ(w().fromx(env_, lp_, nullptr, slack), ZLMERR_NULL_POINTER);
    EXPECT_EQ(w().fromx(env_, lp_, x, nullptr), ZLMERR_NULL_POINTER);
    // No optimizer gives a QCP a solution yet.
    EXPECT_EQ(w().slack(env_, lp_, slack, 0, 3), ZLMERR_NO_SOLN);
    EXPECT_EQ(w().xqxax(env_, lp_, slack, 0, 3), ZLMERR_NO_SOLN);
    // A NULL x is no pointer error here: it asks for the stored solution, and there is none. fromx
    // has no such fallback and refuses NULL above.
    EXPECT_EQ(w().infeas(env_, lp_, nullptr, infeas, 0, 3), ZLMERR_NO_SOLN);
    // The range is tested before the solution, so an end of 4 with four constraints gives the
    // index error.
    EXPECT_EQ(w().slack(env_, lp_, slack, 0, 4), ZLMERR_INDEX_RANGE);
    const char ctype[1] = {'I'};
    const int col[1] = {0};
    ASSERT_EQ(ZLMchgctype(env_, lp_, 1, col, ctype), 0);
    // An integer column changes the reason reported: what is missing is now an integer solution.
    EXPECT_EQ(w().slack(env_, lp_, slack, 0, 3), ZLMERR_NO_INT_X);
}

// With no constraints there is nothing to evaluate, so NULL arrays are accepted although the same
// calls fail once a constraint exists.
TEST_P(QcpEntries, SlackFromXWithoutConstraintsWritesNothing) {
    double slack[1] = {7.0};
    EXPECT_EQ(w().fromx(env_, lp_, nullptr, slack), 0);
    EXPECT_EQ(w().fromx(env_, lp_, nullptr, nullptr), 0);
    // The 7.0 put there beforehand shows that the output was not touched.
    EXPECT_EQ(slack[0], 7.0);
    EXPECT_EQ(w().num(env_, lp_), 0);
}

TEST_P(QcpEntries, ColumnDeletionsRenumberTheTerms) {
    // Columns 2..3 go: linear 1, 2, 4 become 1, 2; (4, 1) becomes (2, 1);
    // (3, 0) goes with column 3.
    ASSERT_EQ(add({1, 2, 4}, {1.0, 2.0, 3.0}, {4, 3}, {1, 0}, {5.0, 6.0}), 0);
    ASSERT_EQ(add({5}, {1.0}, {5}, {5}, {1.0}), 0);
    ASSERT_EQ(ZLMdelcols(env_, lp_, 2, 3), 0);
    qc_read r = get(0);
    // Old column 4 is written as 4 - 2 because two columns in front of it were deleted. The linear
    // term on column 2 vanished together with its coefficient 2.0.
    EXPECT_EQ(r.li, (std::vector<int>{1, 4 - 2}));
    EXPECT_EQ(r.lv, (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(r.qr, (std::vector<int>{2}));
    EXPECT_EQ(r.qc, (std::vector<int>{1}));
    EXPECT_EQ(r.qv, (std::vector<double>{5.0}));
    EXPECT_EQ(get(1).li, (std::vector<int>{3}));
    // The marked form: column 0 goes, the others move down by one.
    int delstat[4] = {1, 0, 0, 0};
    ASSERT_EQ(ZLMdelsetcols(env_, lp_, delstat), 0);
    r = get(0);
    EXPECT_EQ(r.li, (std::vector<int>{0, 1}));
    EXPECT_EQ(r.qr, (std::vector<int>{1}));
    EXPECT_EQ(r.qc, (std::vector<int>{0}));
    // The second constraint's column has moved twice: 5 became 3 after the first deletion and 2
    // after this one.
    EXPECT_EQ(get(1).qr, (std::vector<int>{2}));
}

// The second constraint is added without a name, so the clone must match given and generated names
// alike, and must find each one by lookup at its old position.
TEST_P(QcpEntries, CloneCopiesConstraintsAndNames) {
    ASSERT_EQ(add({0}, {1.0}, {1}, {0}, {2.0}, 'G', 1.0, "a"), 0);
    ASSERT_EQ(add({}, {}, {2}, {2}, {1.0}, 'E', 3.0), 0);
    int st = 0;
    ZLMLPptr c = ZLMcloneprob(env_, lp_, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(w().num(env_, c), 2);
    EXPECT_EQ(ZLMgetprobtype(env_, c), ZLMPROB_QCP);
    for (int k = 0; k < 2; ++k) {
        char a[32], b[32];
        long long sa = 0, sb = 0;
        ASSERT_EQ(w().name(env_, lp_, a, sizeof a, &sa, k), 0);
        ASSERT_EQ(w().name(env_, c, b, sizeof b, &sb, k), 0);
        EXPECT_STREQ(a, b);
        int index = -1;
        EXPECT_EQ(w().index(env_, c, a, &index), 0);
        EXPECT_EQ(index, k);
    }
    // The fixture frees only lp_, so the clone has to be freed here while the environment is open.
    ZLMfreeprob(env_, &c);
}

// The handle given at registration is the string to fill; each message is appended, so a test must
// clear it between calls.
void collect(void* h, const char* t) { static_cast<std::string*>(h)->append(t); }

TEST_P(QcpEntries, RangeMessagesNameTheWidthsFunction) {
    ASSERT_EQ(add({}, {}, {0}, {0}, {1.0}), 0);
    std::string errors;
    auto* ie = reinterpret_cast<zelmo::zlmenv*>(env_);
    chan_add_func_dest(ie, ie->channel[zelmo::kChanError], &errors, &collect);
    double out[2];
    EXPECT_EQ(w().slack(env_, lp_, out, 0, 1), ZLMERR_INDEX_RANGE);
    // The prefix is directly followed by the function name, so a message from another width would
    // not match: "ZLMgetqconstrslack" does not occur in "ZLMSgetqconstrslack".
    EXPECT_NE(errors.find(std::string(w().prefix) + "getqconstrslack"), std::string::npos) << errors;
    errors.clear();
    int ln = 0, ls = 0;
    long long qn = 0, qs = 0;
    double rhs = 0;
    char sense = 0;
    EXPECT_EQ(w().get(env_, lp_, &ln, &qn, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0,
                      &qs, 1),
              ZLMERR_INDEX_RANGE);
    EXPECT_NE(errors.find(std::string(w().prefix) + "getqconstr"), std::string::npos) << errors;
    errors.clear();
    char* names[1];
    char store[16];
    std::int64_t surplus = 0;
    // The range 0 to 1 is already too long for one constraint, yet missing names are reported
    // first; the range error appears only once a name has been given.
    EXPECT_EQ(zelmo::qcp_get_qconstr_names(ie, raw(), names, store, sizeof store, &surplus, 0, 1), ZLMERR_NO_NAMES);
    char nm[] = "n";
    char* given[1] = {nm};
    const int which[1] = {0};
    ASSERT_EQ(ZLMEchgqcname(env_, lp_, 1, which, given), 0);
    EXPECT_EQ(zelmo::qcp_get_qconstr_names(ie, raw(), names, store, sizeof store, &surplus, 0, 1), ZLMERR_INDEX_RANGE);
    // The expected name is the same in all widths because the internal function is called
    // directly.
    EXPECT_NE(errors.find("ZLMPgetqconstrnames"), std::string::npos) << errors;
    // Must be removed before the string goes out of scope: the environment lives until TearDown,
    // and a later message would write into a dead object.
    chan_del_func_dest(ie, ie->channel[zelmo::kChanError], &errors, &collect);
}

// The prefixes become test name suffixes, for which the framework requires unique names.
INSTANTIATE_TEST_SUITE_P(Widths, QcpEntries, ::testing::ValuesIn(kWidths),
                         [](const auto& info) { return std::string(info.param.prefix); });

}  // namespace
