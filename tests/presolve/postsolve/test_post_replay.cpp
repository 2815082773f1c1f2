// The replay of single postsolve records on a small problem: for each kind,
// the vectors given in, the values, duals and statuses expected out, worked
// by hand; then the whole carry-back onto the problem's solution and basis.
#include <cmath>
#include <cstring>
#include <sstream>

#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve_fixture.hpp"
#include "problem/queries.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::test {
namespace {

// Vector entries written "x1=2 p0=-1 c3=1": x values, s slacks, p duals,
// d reduced costs, c column statuses, r row statuses.
struct vectors {
    // The -1 column statuses are no status a replay sets, so a column that no record touched still
    // shows -1 afterwards. The x values 1, 2, 3, 4 are distinct, and the worked numbers in the
    // case table rest on them, so changing a default changes the expected results.
    std::vector<double> x{1, 2, 3, 4}, s{0, 0, 0}, p{0, 0, 0}, d{0, 0, 0, 0};
    std::vector<int> c{-1, -1, -1, -1}, r{1, 1, 1};

    // Only the entries named in the text change; empty text changes nothing. "c2=1" gives v = 'c',
    // i = 2 and val = 1. An index beyond a vector makes at() throw rather than write out of range.
    // FAIL() returns from the function, so the return type must stay void.
    void apply(const std::string& text) {
        std::istringstream in(text);
        std::string tok;
        while (in >> tok) {
            const char v = tok[0];
            const auto eq = tok.find('=');
            const int i = std::stoi(tok.substr(1, eq - 1));
            const double val = std::stod(tok.substr(eq + 1));
            switch (v) {
                case 'x': x.at(i) = val; break;
                case 's': s.at(i) = val; break;
                case 'p': p.at(i) = val; break;
                case 'd': d.at(i) = val; break;
                case 'c': c.at(i) = static_cast<int>(val); break;
                case 'r': r.at(i) = static_cast<int>(val); break;
                default: FAIL() << "bad token " << tok;
            }
        }
    }
};

// Values are compared with an absolute tolerance of 1e-12, statuses exactly. The loop runs over
// the size of the first vector and indexes the second unchecked, which holds because both start at
// the same fixed lengths and apply() never resizes.
void expect_same(const vectors& got, const vectors& want) {
    auto near = [](const std::vector<double>& a, const std::vector<double>& b, const char* what) {
        for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << what << k;
    };
    near(got.x, want.x, "x");
    near(got.s, want.s, "s");
    near(got.p, want.p, "p");
    near(got.d, want.d, "d");
    EXPECT_EQ(got.c, want.c);
    EXPECT_EQ(got.r, want.r);
}

// Filled by position, so the field order must match the initialisers in the case table. ind and
// val must be equally long: push() reads val[k] for every k of ind.
struct rec {
    int kind, index;
    double a, b, c;
    std::vector<int> ind;
    std::vector<double> val;
    // Kinds 15 and 27 give it, as their payload holds more than one list: with count 1 the six
    // entries are the cost 3, the pivot (row 1, coefficient 2), one other row (row 0, coefficient
    // 1), the right-hand side 8 and the two remaining row terms.
    int count = -1;  // the payload length unless given
};

// Replays hand-made records without running presolve. state() builds a problem whose maps say
// everything was removed, push() stacks records as presolve would, and replay() carries the
// caller's vectors back in place.
class PostReplay : public PresolveTest {
protected:
    // 3 rows, 4 columns in [0, 10]; presolve removed everything (each case
    // says which column is still in the reduced problem).
    presolve_state* state(double sense = 1.0) {
        // The matrix only gives the problem its shape: the records bring their own coefficients.
        // Row 0 here holds x0 and x3, for instance, while the push cases work with x0 + x1.
        small_lp s;
        s.rows = 3;
        s.cols = 4;
        for (int j = 0; j < 4; ++j) s.entries.push_back({j % 3, j, 1.0});
        s.ub = {10, 10, 10, 10};
        presolve_state* ps = load(lp_ = build(s));
        ps->obj_sense = sense;
        // The list starts empty so that only records pushed by the test are replayed, and the maps
        // send every column to its record and no row to the reduced problem.
        ps->reduction_list = nullptr;
        for (int j = 0; j < ps->orig_cols; ++j) ps->col_map[j] = kColByRecord;
        for (int i = 0; i < ps->orig_rows; ++i) ps->row_map[i] = -1;
        return ps;
    }
    // The new record goes to the head of the list, so the last one pushed is the first one
    // replayed. Tests must therefore push in the order in which presolve would have made the
    // reductions.
    void push(presolve_state* ps, const rec& r) {
        postsolve_record* p = pre_push_postsolve(env_, ps, static_cast<std::int64_t>(r.ind.size()));
        ASSERT_NE(p, nullptr);
        p->kind = r.kind;
        p->index = r.index;
        p->count = r.count >= 0 ? r.count : static_cast<int>(r.ind.size());
        p->a = r.a;
        p->b = r.b;
        p->c = r.c;
        for (size_t k = 0; k < r.ind.size(); ++k) p->ind[k] = r.ind[k], p->val[k] = r.val[k];
        p->next = ps->reduction_list;
        ps->reduction_list = p;
    }
    // Without a basis both status arrays are passed as null and the no-basis flag is set along
    // with them; the two must agree. The vectors are both input and output, and the return value
    // is the error code, 0 on success.
    int replay(vectors& v, bool basis, int split = 0) {
        return presolve_uncrush(env_, lp_, basis ? v.r.data() : nullptr, basis ? v.c.data() : nullptr, v.x.data(),
                                v.s.data(), v.p.data(), v.d.data(), basis ? 0 : 1, 0, 1, split, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    }
    // Points to the problem of the latest state() call; the problems_ list is what keeps it for
    // freeing.
    zlmlp* lp_ = nullptr;
};

// "in" is applied to the default vectors before the replay and "out" on top of that for the
// expected result. Whatever "out" does not name must therefore come back unchanged.
struct Case {
    const char* what;
    rec r;
    bool basis;
    const char* in;
    const char* out;
    int keep = 0;
    int in_reduced = -1;  // a column presolve kept
};

// Payload of a column pushed as far as row 0 (x0 + x1 <= 5 or >= 5) lets it.
const std::vector<int> kPushInd{-2, -1, ~0, 1};
// With x1 = 2 the payload gives 5 - 1 * 2 = 3 for x0. Kind 1 takes the smaller of this and the
// bound in c, kind 2 the larger of this and the bound in b; on a tie the bound wins and the row
// keeps its status.
const std::vector<double> kPushVal{0, 1, 5, -1};

// Typical traces: kind 6 divides the reduced cost 4 by the coefficient 2, so the row gets dual 2
// and the column's reduced cost drops to 0. Kind 9 compares -2/1 with 3/-1, takes -3 as the row's
// dual, and leaves d0 = -2 + 3 = 1 and d1 = 3 - 3 = 0.
TEST_F(PostReplay, EachKindRestoresValuesDualsAndStatuses) {
    // More traces: kind 11 solves 2 x3 + x0 + x1 = 10 for x3 = (10 - 1 - 2)/2 = 3.5 with dual 4/2
    // = 2. Kind 15 solves 2 x3 + x0 + x1 = 8 for x3 = 2.5, and its dual is (3 - 1 * 1)/2 = 1. Kind
    // 16 moves d0 = 2 onto row 2, which leaves x1 with 0 - 2 = -2.
    const Case cases[] = {
        {"1: row 0 gives 5 - x1 = 3 below the bound", {1, 0, 0, -1e75, 10, kPushInd, kPushVal}, true, "", "x0=3 c0=1 r0=0"},
        {"1: tie with the bound keeps the bound", {1, 0, 0, -1e75, 3, kPushInd, kPushVal}, true, "", "x0=3 c0=2"},
        {"2: row 0 gives 3 above the bound", {2, 0, 0, 0, 1e75, kPushInd, kPushVal}, true, "", "x0=3 c0=1 r0=0"},
        {"3: fixed at 4, reduced cost 2 - 0.5", {3, 0, 2, 4, 4, {0}, {1}}, true, "p0=0.5", "x0=4 d0=1.5 c0=0"},
        {"3: negative reduced cost puts it at its upper bound", {3, 0, -2, 4, 4, {0}, {1}}, true, "p0=0.5",
         "x0=4 d0=-2.5 c0=2"},
        {"4: at its lower bound", {4, 1, 1, 0, 10, {1}, {1}}, true, "p1=3", "x1=0 d1=-2 c1=0"},
        {"5: at its upper bound", {5, 1, 1, 0, 10, {1}, {1}}, true, "p1=3", "x1=10 d1=-2 c1=2"},
        {"5: no-basis mode sets no status", {5, 1, 1, 0, 10, {1}, {1}}, false, "", "x1=10 d1=1"},
        {"6: column at the row's bound becomes basic", {6, 1, 0, 1, 0, {2}, {2}}, true, "c2=0 d2=4",
         "c2=1 r1=0 p1=2 d2=0"},
        {"6: basic column leaves the row basic", {6, 1, 0, 1, 0, {2}, {2}}, true, "c2=1 r1=0 d2=4", "r1=1"},
        {"6: no-basis, reduced cost toward the bound", {6, 1, 0, 1, 0, {2}, {2}}, false, "d2=4", "p1=2 d2=0"},
        {"6: no-basis, reduced cost away from the bound", {6, 1, 0, 1, 0, {2}, {2}}, false, "d2=-4", "d2=-4"},
        {"6: keep_bounds and a looser implied bound change nothing", {6, 1, 0, -5, 0, {2}, {2}}, true, "c2=0 d2=4",
         "c2=0 d2=4", 1, 2},
        {"6: keep_bounds, the column gone: the gate passes", {6, 1, 0, -5, 0, {2}, {2}}, true, "c2=0 d2=4",
         "c2=1 r1=0 p1=2 d2=0", 1},
        {"7: column at the row's upper bound", {7, 1, 0, 0, 3, {2}, {2}}, true, "c2=2 d2=-4",
         "c2=1 r1=0 p1=-2 d2=0"},
        {"8: equality singleton fixes the column", {8, 1, 6, 0, 0, {2}, {2}}, true, "d2=4",
         "x2=3 p1=2 d2=0 c2=1 r1=0"},
        {"9: forcing at the minimum, smallest ratio wins", {9, 0, 0, 0, 0, {0, 1}, {1, -1}}, true, "d0=-2 d1=3",
         "c0=0 c1=1 r0=0 p0=-3 d0=1 d1=0"},
        {"9: no candidate leaves the row basic", {9, 0, 0, 0, 0, {0, 1}, {1, -1}}, true, "d0=1 d1=-1",
         "c0=0 c1=2 d0=1 d1=-1"},
        {"9: ratio tie, the first column wins", {9, 0, 0, 0, 0, {0, 1}, {1, -1}}, true, "d0=-2 d1=2",
         "c0=1 c1=2 r0=0 p0=-2 d0=0 d1=0"},
        {"10: forcing at the maximum, largest ratio wins", {10, 0, 0, 0, 0, {0, 1}, {1, -1}}, true, "d0=2 d1=-3",
         "c0=2 c1=1 r0=0 p0=3 d0=-1 d1=0"},
        {"11: free column singleton", {11, 2, 0, 0, 0, {3, -1, -1, 0, 1}, {2, 4, 10, 1, 1}}, true, "",
         "x3=3.5 p2=2 d3=0 c3=1 r2=0"},
        {"12: free column at zero", {12, 3, 1, 0, 0, {0}, {2}}, true, "p0=0.25", "x3=0 d3=0.5 c3=3"},
        {"13: slack singleton takes the row's status", {13, 2, 0, 0, 0, {3, -1, -1, 0, 1}, {2, 4, 10, 1, 1}}, true,
         "p2=1 r2=2", "x3=3.5 p2=3 d3=-2 c3=2 r2=0"},
        {"14: slack singleton takes the mirrored status", {14, 2, 0, 0, 0, {3, -1, -1, 0, 1}, {2, 4, 10, 1, 1}},
         true, "p2=1 r2=2", "x3=3.5 p2=3 d3=-2 c3=0 r2=0"},
        {"15: aggregated through row 1", {15, 3, 0, 0, 0, {-1, 1, 0, 6, 0, 1}, {3, 2, 1, 8, 1, 1}, 1}, true, "p0=1",
         "x3=2.5 p1=1 d3=0 c3=1 r1=0"},
        {"27: inequality row stays basic under a basic column", {27, 3, 0, 0, 0, {-1, 1, 0, 6, 0, 1},
                                                                 {3, 2, 1, 8, 1, 1}, 1},
         true, "p0=1 c3=1", "x3=2.5 p1=1 d3=0 c3=1 r1=1"},
        {"16: lower bound moved back: transfer to the row", {16, 2, 0, 0, 10, {0, 1, -4}, {1, 1, 5}}, true,
         "x0=1 c0=0 d0=2", "x1=4 p2=2 d0=0 d1=-2 c0=1 c1=2 r2=0"},
        {"16: keep_bounds gate fails", {16, 2, 0, -1, 10, {0, 1, -4}, {1, 1, 5}}, true, "x0=1 c0=0 d0=2",
         "x1=4 c0=0 d0=2", 1, 0},
        {"18: no-basis, negative reduced cost", {18, 2, 0, 0, 10, {0, 1, -4}, {1, 1, 5}}, false, "x0=1 d0=-2",
         "x1=4 p2=-2 d0=0 d1=2"},
        {"19: duplicate at its lower side", {19, 0, 0, 0, 0, {0, 0, 1}, {1, 0, 2}}, true, "x0=3 c0=1 d0=4",
         "x0=4 x1=0 c0=1 c1=0 d1=2"},
        {"19: duplicate carried by the merged column", {19, 0, 0, 0, 0, {2, 0, 1}, {1, 0, 2}}, true,
         "x0=3 c0=1 d0=4", "x0=1 x1=6 c0=2 c1=1 d1=2"},
        {"20: no-basis slack column absorbs the row's slack", {20, 3, 0, 0, 1e20, {0}, {1}}, false, "s0=2 p0=1",
         "x3=2 s0=0 d3=-1"},
        {"20: basic row hands its status to the column", {20, 3, 0, 0, 1e20, {0}, {1}}, true, "s0=2 r0=1",
         "x3=2 s0=0 c3=1 r0=0"},
        {"21: split duplicate", {21, 0, 0, 0, 0, {0, 2, 1}, {1, 2, 1}}, true, "x0=5 c0=1 d0=1",
         "x0=1 x1=4 c0=0 c1=1 d1=1"},
        {"22: dominated row hands over its dual", {22, 0, 0, 0, 0, {'L', 0, 1}, {0, 0, 2}}, true, "p0=1 r0=0",
         "p0=0 p1=2 r0=1 r1=0"},
        {"23: quadratic fixing", {23, 2, -3, 5, 5, {}, {}}, true, "", "x2=5 d2=-3 c2=2"},
        {"24: reduced cost from the quadratic terms", {24, 2, 0, 0, 0, {0, 1}, {2, 1}}, true, "", "d2=4"},
        {"25: the row of a basic range column turns basic", {25, 3, 0, 0, 0, {1}, {0}}, true, "c3=1 r1=0",
         "c3=1 r1=1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        presolve_state* ps = state();
        ps->keep_mode = k.keep;
        // Marks the column as still present in the reduced problem. The two kind 6 cases with keep
        // = 1 differ in this alone: with the column kept nothing changes, with it gone the row
        // takes the dual.
        if (k.in_reduced >= 0) ps->col_map[k.in_reduced] = 0;
        push(ps, k.r);
        vectors got;
        got.apply(k.in);
        // The copy must be taken before the replay, since replay() overwrites "got".
        vectors want = got;
        want.apply(k.out);
        ASSERT_EQ(replay(got, k.basis), 0);
        expect_same(got, want);
        // Each case has its own problem. Taking it off the list after freeing keeps a freed
        // problem out of problems_.
        lp_free(env_, &problems_.back());
        problems_.pop_back();
    }
}

TEST_F(PostReplay, RecordsReplayNewestFirstAndUnknownKindsMarkTheDualsInexact) {
    presolve_state* ps = state();
    // x3 was aggregated out of x3 + x0 = 6 first, then x0 fixed at 2: the
    // replay must give x0 before it solves for x3.
    push(ps, {15, 3, 0, 0, 0, {-1, 1, 4, 0}, {0, 1, 6, 1}, 0});
    // Replayed before the aggregation, this sets x0 to its lower bound 2, and x3 = 6 - 2 = 4
    // follows. In the opposite order x3 would be computed from the default x0 = 1 and come out as
    // 5.
    push(ps, {4, 0, 0, 2, 10, {}, {}});
    // The unknown kind sits on top of the stack, so the values checked below also show that the
    // replay goes on past it and still returns 0.
    push(ps, {99, 0, 0, 0, 0, {}, {}});
    // Cleared first, so that the 1 found afterwards can only come from the replay.
    ps->duals_unavailable = 0;
    vectors v;
    ASSERT_EQ(replay(v, false), 0);
    EXPECT_EQ(v.x[0], 2);
    EXPECT_EQ(v.x[3], 4);
    EXPECT_EQ(ps->duals_unavailable, 1);
    // The stack is only read: a second replay gives the same.
    vectors again;
    ASSERT_EQ(replay(again, false), 0);
    expect_same(again, v);
}

TEST_F(PostReplay, MaximisationTurnsRecordedCostsIntoMinimisingForm) {
    presolve_state* ps = state(-1.0);
    // The same record gives 2 - 0.5 = 1.5 and status 0 in the table above. Only the recorded cost
    // changes sign here; the dual in v.p is used as given.
    push(ps, {3, 0, 2, 4, 4, {0}, {1}});
    vectors v;
    v.p[0] = 0.5;
    ASSERT_EQ(replay(v, true), 0);
    // g = -1: d = -2 - 0.5.
    EXPECT_DOUBLE_EQ(v.d[0], -2.5);
    EXPECT_EQ(v.c[0], kAtUpper);
}

}  // namespace
}  // namespace zelmo::test

namespace zelmo::test {
namespace {

// min x0 + x1 + x2 with x0 + x1 >= 2 and x2 = 3, all in [0, 10]. Presolve
// took row 1 as a singleton fixing x2 (kind 8), then removed x2 at its
// value (kind 3); the reduced problem is min x0 + x1, x0 + x1 >= 2.
class PostUncrush : public PresolveTest {
protected:
    ZLMENVptr henv() { return reinterpret_cast<ZLMENVptr>(env_); }
    ZLMLPptr h(zlmlp* lp) { return reinterpret_cast<ZLMLPptr>(lp); }

    // Builds the state by hand. The pushes follow presolve's order, row 1 first, so the replay
    // starts with kind 3: x2 = 3 with reduced cost 1. Kind 8 then turns that into the dual of row
    // 1, 1/1 = 1, leaves d2 = 0 and makes x2 basic.
    void SetUp() override {
        PresolveTest::SetUp();
        small_lp o{2, 3, {{0, 0, 1}, {0, 1, 1}, {1, 2, 1}}, {1, 1, 1}, {0, 0, 0}, {10, 10, 10}, {2, 3}, {}, "GE"};
        lp_ = build(o);
        ps_ = load(lp_);
        // Set before the pushes below, which chain onto this head.
        ps_->reduction_list = nullptr;
        ps_->dual_mode = -1;
        // A map entry of 0 or more is the index in the reduced problem: x0, x1 and row 0 keep
        // their places, while x2 and row 1 have none.
        ps_->col_map[0] = 0;
        ps_->col_map[1] = 1;
        ps_->col_map[2] = kColByRecord;
        ps_->row_map[0] = 0;
        ps_->row_map[1] = -1;
        push({8, 1, 3, 0, 0, {2}, {1}});
        push({3, 2, 1, 3, 3, {}, {}});
    }
    void push(const rec& r) {
        postsolve_record* p = pre_push_postsolve(env_, ps_, static_cast<std::int64_t>(r.ind.size()));
        ASSERT_NE(p, nullptr);
        p->kind = r.kind;
        p->index = r.index;
        p->count = static_cast<int>(r.ind.size());
        p->a = r.a;
        p->b = r.b;
        p->c = r.c;
        for (size_t k = 0; k < r.ind.size(); ++k) p->ind[k] = r.ind[k], p->val[k] = r.val[k];
        p->next = ps_->reduction_list;
        ps_->reduction_list = p;
    }
    // The reduced problem, solved, handed to the state (which frees it).
    zlmlp* attach_reduced(const small_lp& r, int objsense = 1) {
        // build() also enters the problem in problems_. It is taken off again because the state
        // frees it, and two owners would free it twice.
        zlmlp* red = build(r);
        problems_.pop_back();
        red->data->objsense = objsense;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(ZLMlpopt(henv(), h(red)), 0);
        ps_->reduced_lp = red;
        return red;
    }
    zlmlp* attach_default_reduced() {
        return attach_reduced({1, 2, {{0, 0, 1}, {0, 1, 1}}, {1, 1}, {0, 0}, {10, 10}, {2}, {}, "G"});
    }
    zlmlp* lp_ = nullptr;
    presolve_state* ps_ = nullptr;
};

// The second type runs over the solution stored by the first, so the zero duals expected there
// also show that the earlier ones do not survive.
TEST_F(PostUncrush, SolutionTypesStoreValuesDualsAndFlags) {
    attach_default_reduced();
    struct Case {
        int type;
        bool duals;
    } cases[] = {{kUncrushSolution, true}, {kUncrushPrimalOnly, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(post_uncrush_solution(env_, lp_, c.type), 0);
        double obj = 0, x[3], pi[2], slack[2], dj[3];
        ASSERT_EQ(ZLMsolution(henv(), h(lp_), nullptr, &obj, x, pi, slack, dj), 0);
        EXPECT_NEAR(obj, 5, 1e-9);
        // The optimum may split 2 between x0 and x1 in different ways, so only the sum is checked.
        EXPECT_NEAR(x[0] + x[1], 2, 1e-9);
        EXPECT_NEAR(x[2], 3, 1e-12);
        EXPECT_NEAR(slack[0], 0, 1e-9);
        EXPECT_NEAR(slack[1], 0, 1e-12);
        EXPECT_NEAR(pi[0], c.duals ? 1 : 0, 1e-9);
        EXPECT_NEAR(pi[1], c.duals ? 1 : 0, 1e-9);
        // Zero in both rounds: with duals, each column has cost 1 less a row dual of 1.
        for (double d : dj) EXPECT_NEAR(d, 0, 1e-9);
        int pfeas = -1, dfeas = -1;
        ASSERT_EQ(ZLMsolninfo(henv(), h(lp_), nullptr, nullptr, &pfeas, &dfeas), 0);
        EXPECT_EQ(pfeas, 1);
        EXPECT_EQ(dfeas, 1);
    }
}

TEST_F(PostUncrush, BasisTypesGiveAnOptimalBasisOfTheOriginal) {
    attach_default_reduced();
    for (int type : {kUncrushPrelimBasis, kUncrushBasis}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(post_uncrush_solution(env_, lp_, type), 0);
        int cstat[3], rstat[2];
        ASSERT_EQ(ZLMgetbase(henv(), h(lp_), cstat, rstat), 0);
        EXPECT_EQ(cstat[2], kBasic);
        EXPECT_EQ(rstat[1], kAtLower);
        // A basis of the original needs one basic variable per row, hence two over columns and
        // rows together: x2 from its record and one more from the reduced problem.
        int basic = 0;
        for (int s : cstat) basic += s == kBasic;
        for (int s : rstat) basic += s == kBasic;
        EXPECT_EQ(basic, 2);
    }
    // The original problem solved from that basis needs no iteration.
    pre_free_state(env_, lp_);
    ASSERT_EQ(ZLMlpopt(henv(), h(lp_)), 0);
    double obj = 0;
    ASSERT_EQ(ZLMgetobjval(henv(), h(lp_), &obj), 0);
    EXPECT_NEAR(obj, 5, 1e-9);
    // No iterations means the carried-back basis was already optimal for the original, not merely
    // a valid starting point.
    EXPECT_EQ(ZLMgetitcnt(henv(), h(lp_)), 0);
}

TEST_F(PostUncrush, ReducedProblemWithoutBasisGives1262Unprinted) {
    // Built but never solved, so it has no basis to carry back. The call must return the error
    // code and leave the error channel empty.
    zlmlp* red = build({1, 2, {{0, 0, 1}, {0, 1, 1}}, {1, 1}, {0, 0}, {10, 10}, {2}, {}, "G"});
    problems_.pop_back();
    ps_->reduced_lp = red;
    std::string errors;
    ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors, capture), 0);
    EXPECT_EQ(post_uncrush_solution(env_, lp_, kUncrushBasis), ZLMERR_NO_BASIS);
    EXPECT_EQ(errors, "");
}

TEST_F(PostUncrush, EverythingRemovedStartsFromZeroAndFillsFixedColumns) {
    // No reduced problem: x0 and x1 were fixed at their bounds without a
    // record, the feasibility flags are both set.
    ps_->col_map[0] = kColAtUpper;
    // These replace the reduced indices set in SetUp(). Both columns now take their value from the
    // bound named in the map, 10 and 0, while x2 still gets 3 from its record.
    ps_->col_map[1] = kColAtLower;
    ps_->row_map[0] = -1;
    ASSERT_EQ(post_uncrush_solution(env_, lp_, kUncrushSolution), 0);
    double x[3], slack[2], dj[3];
    ASSERT_EQ(ZLMsolution(henv(), h(lp_), nullptr, nullptr, x, nullptr, slack, dj), 0);
    EXPECT_EQ(x[0], 10);
    EXPECT_EQ(x[1], 0);
    EXPECT_EQ(x[2], 3);
    // Slack is right-hand side less activity: 2 - (10 + 0) = -8. Row 0 left no record, so its dual
    // is 0 and x0 keeps its full cost 1 as reduced cost.
    EXPECT_NEAR(slack[0], 2 - 10, 1e-12);
    EXPECT_NEAR(dj[0], 1, 1e-12);
    int pfeas = -1, dfeas = -1;
    ASSERT_EQ(ZLMsolninfo(henv(), h(lp_), nullptr, nullptr, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 1);
    EXPECT_EQ(dfeas, 1);
}

TEST_F(PostUncrush, DualFormedStateReadsPrimalFromDualsAndCrossesTheFlags) {
    // Presolve solved the dual of min x0, x0 >= 1 (row 0), x0 >= 0: max y,
    // y <= 1 (the row of x0), y >= 0 (the column of row 0).
    ps_->reduction_list = nullptr;
    // In this mode the maps cross over: col_map[0] names a row of the reduced problem and
    // row_map[0] a column of it.
    ps_->dual_mode = 1;
    ps_->col_map[0] = 0;
    ps_->col_map[1] = kColAtLower;
    ps_->col_map[2] = kColAtLower;
    ps_->row_map[0] = 0;
    ps_->row_map[1] = -1;
    zlmlp* red = attach_reduced({1, 1, {{0, 0, 1}}, {1}, {0}, {1e20}, {1}, {}, "L"}, -1);
    ASSERT_NE(red->solution, nullptr);
    // The two flags are set unequal on purpose; with equal ones the exchange of primal and dual
    // feasibility checked at the end could not be seen.
    red->solution->pfeas = 1;
    red->solution->dfeas = 0;
    double ry = 0, rpi = 0;
    ASSERT_EQ(ZLMsolution(henv(), h(red), nullptr, nullptr, &ry, &rpi, nullptr, nullptr), 0);
    // Only the size of the dual is fixed here. The check on x[0] then compares with rpi itself, so
    // the sign must carry over unchanged.
    ASSERT_NEAR(std::fabs(rpi), 1, 1e-9);
    ASSERT_EQ(post_uncrush_solution(env_, lp_, kUncrushSolution), 0);
    // The column's value is the dual of its reduced row, the row's dual the
    // value of its reduced column.
    double x[3], pi[2];
    ASSERT_EQ(ZLMsolution(henv(), h(lp_), nullptr, nullptr, x, pi, nullptr, nullptr), 0);
    EXPECT_NEAR(x[0], rpi, 1e-9);
    EXPECT_NEAR(pi[0], ry, 1e-9);
    int pfeas = -1, dfeas = -1;
    ASSERT_EQ(ZLMsolninfo(henv(), h(lp_), nullptr, nullptr, &pfeas, &dfeas), 0);
    EXPECT_EQ(pfeas, 0);
    EXPECT_EQ(dfeas, 1);
}

}  // namespace
}  // namespace zelmo::test
