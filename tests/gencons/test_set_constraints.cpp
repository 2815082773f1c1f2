// Set variables and set constraints. The linear forms are checked by brute
// force over tiny domains: a membership assignment (and result value) is
// feasible for the linearised problem, for some value of the binaries the
// linearisation added, exactly when it satisfies the constraint's meaning.
#include <cmath>
#include <functional>
#include <vector>

#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "gencons/setvars.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

// For the kinds tested by brute force, a test adds one constraint to the problem from base(),
// linearises a copy and lets brute() walk through all memberships of the three sets. For each of
// them feasible() fills in the membership columns, tries every 0/1 setting of the columns added
// later, and asks holds() whether bounds, rows and indicators accept the point. The answer is
// compared with a direct formula on bit masks. The remaining tests look at the columns and rows
// themselves, at refused arguments, at cloning and at the error lines.
constexpr double kTol = 1e-6;
using mask = unsigned;  // bit v: value v is a member (values 1..3)

// Bit 0 stands for no value and is never set by brute(), so the bit count is the number of
// members: 6 is {1, 2} and gives 2.
int card(mask m) { return __builtin_popcount(m); }

class SetTest : public MipTest {
protected:
    // Column 0 is a result column y in [-100, 100]; set variables S = {1, 2,
    // 3} (0), A = {1, 2} (1), B = {2, 3} (2).
    ZLMLPptr base() {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "sets");
        // The range is much wider than any result tested, the largest being the sum 5 + 3 + 8 =
        // 16. When y + 1 or y - 1 is refused, it is the constraint that refuses it and not a
        // bound.
        const double lb = -100, ub = 100;
        EXPECT_EQ(ZLMnewcols(env_, lp, 1, nullptr, &lb, &ub, nullptr, nullptr), 0);
        const double s[] = {1, 2, 3}, a[] = {1, 2}, b[] = {2, 3};
        // The order of these three calls fixes the indexes 0, 1 and 2, which the constraints under
        // test, setvar() and the mask arrays all rely on.
        EXPECT_EQ(ZLMEaddsetvar(env_, lp, 3, s, 0, nullptr, "S"), 0);
        EXPECT_EQ(ZLMEaddsetvar(env_, lp, 2, a, 0, nullptr, "A"), 0);
        EXPECT_EQ(ZLMEaddsetvar(env_, lp, 2, b, 0, nullptr, "B"), 0);
        return lp;
    }
    // Linearised copy keeping the indicators, which the check slot tests.
    zlmlp* linearised(ZLMLPptr lp) {
        int status = 0;
        // Linearising changes the problem it is given, so it works on a copy and lp keeps its set
        // constraints.
        zlmlp* copy = gc_presolve_copy(raw_env(), reinterpret_cast<zlmlp*>(lp), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(gc_linearise(raw_env(), copy, nullptr, 1, 0, 0), 0);
        return copy;
    }
    // A point passes only if it meets the column bounds, every row and every indicator. The first
    // failure ends the test.
    bool holds(zlmlp* p, const std::vector<double>& x) {
        const lp_data* d = p->data;
        // The matrix is stored by columns, so the activities of all rows are built up in one pass
        // over the columns before any row can be compared.
        std::vector<double> act(static_cast<std::size_t>(d->nrows), 0.0);
        for (int j = 0; j < d->ncols; ++j) {
            if (x[j] < d->lb[j] - kTol || x[j] > d->ub[j] + kTol) return false;
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                act[d->matind[k]] += d->matval[k] * x[j];
        }
        for (int i = 0; i < d->nrows; ++i) {
            const double r = d->rhs[i];
            if ((d->sense[i] == 'L' && act[i] > r + kTol) || (d->sense[i] == 'G' && act[i] < r - kTol) ||
                (d->sense[i] == 'E' && std::fabs(act[i] - r) > kTol))
                return false;
        }
        // The linear form may contain indicators, and they are not rows of the matrix. Skipping
        // them would accept points that the constraint excludes. The check slot returns 0 for a
        // violated one.
        const gc_kind_ops* ops = gc_kind_table(raw_env(), ZLM_CON_INDICATOR);
        const gc_store* s = d->gencons;
        for (int j = 0; j < s->lists[ZLM_CON_INDICATOR].count; ++j) {
            const gc_holder* h = s->lists[ZLM_CON_INDICATOR].holders[j];
            if (ops->check(raw_env(), h->record, x.data(), h) == 0) return false;
        }
        return true;
    }
    // The record is read from the linearised problem, where it names the membership column of each
    // possible value: cols[k] belongs to dom[k].
    const setvar_record* setvar(zlmlp* p, int j) {
        void* rec = nullptr;
        EXPECT_EQ(gc_get_data(raw_env(), p, kGcSetVar, j, &rec), 0);
        return static_cast<const setvar_record*>(rec);
    }
    // Some 0/1 values of the columns added after the membership columns
    // make the linear form hold with the given memberships and y.
    bool feasible(zlmlp* p, const mask m[3], double y) {
        // Columns that are not set below stay at 0. The first column is always y.
        std::vector<double> x(static_cast<std::size_t>(p->data->ncols), 0.0);
        x[0] = y;
        int last_member = 0;
        for (int j = 0; j < 3; ++j) {
            const setvar_record* r = setvar(p, j);
            for (int k = 0; k < r->ndom; ++k) {
                // The value itself is the bit number. For B with mask 12 the values 2 and 3 read
                // bits 2 and 3, so both of its columns become 1.
                x[r->cols[k]] = (m[j] >> static_cast<int>(r->dom[k])) & 1;
                // The membership columns come before anything a constraint adds, so the highest of
                // them separates the given part of the point from the part to be searched.
                last_member = std::max(last_member, r->cols[k]);
            }
        }
        std::vector<int> extra;
        for (int j = last_member + 1; j < p->data->ncols; ++j) extra.push_back(j);
        // The search doubles with every added column; six of them mean 64 points for each call.
        EXPECT_LE(extra.size(), 6u);
        // With no added column the loop still runs once, since 1 << 0 is 1, and tests the point as
        // it is.
        for (unsigned e = 0; e < (1u << extra.size()); ++e) {
            for (std::size_t b = 0; b < extra.size(); ++b) x[extra[b]] = (e >> b) & 1;
            if (holds(p, x)) return true;
        }
        return false;
    }
    // Every membership assignment of S, A, B: feasibility equals meaning.
    // With a result, meaning gives y (NaN: the assignment is excluded).
    void brute(zlmlp* p, const std::function<bool(const mask*)>& ok,
               const std::function<double(const mask*)>& result = nullptr) {
        // There are 8 * 4 * 4 = 128 assignments. The shifts turn counters into masks over the
        // possible values only: b = 3 becomes 12, which is {2, 3}.
        for (mask s = 0; s < 8; ++s)
            for (mask a = 0; a < 4; ++a)
                for (mask b = 0; b < 4; ++b) {
                    const mask m[3] = {s << 1, a << 1, b << 2};  // domains {1,2,3}, {1,2}, {2,3}
                    SCOPED_TRACE(testing::Message() << "S " << m[0] << " A " << m[1] << " B " << m[2]);
                    if (result == nullptr) {
                        // The constraints without a result do not mention y, so the value 0 is as
                        // good as any other within its bounds.
                        EXPECT_EQ(feasible(p, m, 0.0), ok(m));
                        continue;
                    }
                    const double y = result(m);
                    // NaN means that the formula has no value here, as for the minimum of an empty
                    // set, and nothing is expected of the linear form.
                    if (std::isnan(y)) continue;
                    // The right value must be possible and its two neighbours impossible. A linear
                    // form that bounds y from one side only would pass the first check and fail
                    // one of the others.
                    EXPECT_TRUE(feasible(p, m, y));
                    EXPECT_FALSE(feasible(p, m, y + 1));
                    EXPECT_FALSE(feasible(p, m, y - 1));
                }
    }
};

// No member of a may lie outside b: for {1} and {2, 3}, 2 & ~12 is 2 and the answer is false.
bool subset(mask a, mask b) { return (a & ~b) == 0; }

// Each case pairs the call that adds the constraint with its meaning on the masks, where m[0] is
// S, m[1] is A and m[2] is B.
TEST_F(SetTest, PairKindsByBruteForce) {
    struct pair_case {
        const char* what;
        std::function<int(ZLMENVptr, ZLMLPptr)> add;
        std::function<bool(const mask*)> ok;
    };
    // The unequal domains matter. A = {1, 2} and B = {2, 3} share only the value 2, so the subset
    // cases force 1 out of A. With the intersection stored in A, the value 3 has no column in the
    // result and may therefore not be in both S and B.
    const pair_case cases[] = {
        {"subset", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarsubset(e, l, 1, 2, 0, nullptr); },
         [](const mask* m) { return subset(m[1], m[2]); }},
        {"strict subset", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarsubset(e, l, 1, 2, 1, nullptr); },
         [](const mask* m) { return subset(m[1], m[2]) && m[1] != m[2]; }},
        {"union", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarunion(e, l, 0, 1, 2, nullptr); },
         [](const mask* m) { return m[0] == (m[1] | m[2]); }},
        {"intersection", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarintersection(e, l, 0, 1, 2, nullptr); },
         [](const mask* m) { return m[0] == (m[1] & m[2]); }},
        {"intersection into A", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarintersection(e, l, 1, 0, 2, nullptr); },
         [](const mask* m) { return m[1] == (m[0] & m[2]); }},
        {"nullintersect", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarnullintersect(e, l, 1, 2, nullptr); },
         [](const mask* m) { return (m[1] & m[2]) == 0; }},
        {"intersect", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarintersect(e, l, 0, 2, nullptr); },
         [](const mask* m) { return (m[0] & m[2]) != 0; }},
        {"eq", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvareq(e, l, 1, 2, nullptr); },
         [](const mask* m) { return m[1] == m[2]; }},
        {"neq", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarneq(e, l, 0, 1, nullptr); },
         [](const mask* m) { return m[0] != m[1]; }},
        {"neqcst {1, 2}",
         [](ZLMENVptr e, ZLMLPptr l) {
             // The constant {1, 2} is the mask 6, the only value of S that is excluded.
             const double v[] = {1, 2};
             return ZLMEaddsetvarneqcst(e, l, 0, 2, v, nullptr);
         },
         [](const mask* m) { return m[0] != 6u; }},
        {"neqcst {4}",
         [](ZLMENVptr e, ZLMLPptr l) {
             // The value 4 is not possible for S, so S differs from {4} in every assignment and
             // nothing may be cut off. The empty constant in the next case excludes only the empty
             // set.
             const double v[] = {4};
             return ZLMEaddsetvarneqcst(e, l, 0, 1, v, nullptr);
         },
         [](const mask*) { return true; }},
        {"neqcst {}", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarneqcst(e, l, 0, 0, nullptr, nullptr); },
         [](const mask* m) { return m[0] != 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A problem of its own for each case keeps the added columns of one constraint out of the
        // search for another.
        ZLMLPptr lp = base();
        ASSERT_EQ(c.add(env_, lp), 0);
        zlmlp* p = linearised(lp);
        brute(p, c.ok);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(SetTest, DomainFlagsByBruteForce) {
    // V = {1, 2} against S = {1, 2, 3}; and V = {2, 4} where 4 is not possible.
    const double v12[] = {1, 2}, v24[] = {2, 4};
    // All 16 combinations of the four flags are tried for both constants, including flags 0, which
    // demands nothing and must leave every assignment feasible.
    for (int vset = 0; vset < 2; ++vset)
        for (int flags = 0; flags < 16; ++flags) {
            // The bits from the lowest are within, covers, avoids and strict. For example, flags 9
            // is within and strict: S must be a proper subset of V.
            const int within = flags & 1, covers = (flags >> 1) & 1, avoids = (flags >> 2) & 1, strict = flags >> 3;
            SCOPED_TRACE(testing::Message() << "V " << vset << " flags " << flags);
            // {1, 2} is the mask 6 and {2, 4} is 20. S never contains 4, so with the second
            // constant covers can never be met.
            const mask V = vset == 0 ? 6u : 4u | 16u;
            ZLMLPptr lp = base();
            ASSERT_EQ(ZLMEaddsetvardomain(env_, lp, 0, 2, vset == 0 ? v12 : v24, within, covers, avoids, strict,
                                          nullptr),
                      0);
            zlmlp* p = linearised(lp);
            // Strict only matters together with within or covers, where it excludes S = V, and it
            // is ignored when avoids is set as well. With within and covers both set and strict
            // not, S must equal V.
            brute(p, [&](const mask* m) {
                const mask s = m[0];
                bool ok = true;
                if (within) ok = ok && subset(s, V) && (!strict || avoids || s != V);
                if (covers) ok = ok && subset(V, s) && (!strict || avoids || s != V);
                if (avoids) ok = ok && (s & V) == 0;
                return ok;
            });
            ZLMfreeprob(env_, &lp);
        }
}

// Here each constraint defines the result column y, so a case gives the value that y must take
// instead of a yes or no.
TEST_F(SetTest, ResultKindsByBruteForce) {
    // The weights belong to the possible values of S in order: 1 weighs 5, 2 weighs 3 and 3 weighs
    // 8. They do not increase with the value, so taking the smallest member for the smallest
    // weight would be noticed.
    const double w[] = {5, 3, 8};
    struct result_case {
        const char* what;
        std::function<int(ZLMENVptr, ZLMLPptr)> add;
        std::function<double(const mask*)> y;
    };
    auto weight_of = [&](int v) { return w[v - 1]; };
    const result_case cases[] = {
        {"member 2", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarmember(e, l, 0, 0, 2.0, nullptr); },
         [](const mask* m) { return static_cast<double>((m[0] >> 2) & 1); }},
        {"member 7 (not possible)", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarmember(e, l, 0, 0, 7.0, nullptr); },
         [](const mask*) { return 0.0; }},
        {"card", [](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarcard(e, l, 0, 0, nullptr); },
         [](const mask* m) { return static_cast<double>(card(m[0])); }},
        {"sum", [&](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarsum(e, l, 0, 0, 3, w, nullptr); },
         [&](const mask* m) {
             // For S = {1, 3} the sum is 5 + 8 = 13, and the empty set gives 0, so the sum has a
             // value for every assignment.
             double s = 0;
             for (int v = 1; v <= 3; ++v)
                 if ((m[0] >> v) & 1) s += weight_of(v);
             return s;
         }},
        {"min", [&](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarmin(e, l, 0, 0, 3, w, nullptr); },
         [&](const mask* m) {
             // NaN stands for no member seen yet and remains for the empty set, which brute() then
             // skips. For S = {1, 3} the result is 5.
             double s = NAN;
             for (int v = 1; v <= 3; ++v)
                 if ((m[0] >> v) & 1) s = std::isnan(s) ? weight_of(v) : std::min(s, weight_of(v));
             return s;
         }},
        {"max", [&](ZLMENVptr e, ZLMLPptr l) { return ZLMEaddsetvarmax(e, l, 0, 0, 3, w, nullptr); },
         [&](const mask* m) {
             // The same scheme with the larger weight: S = {1, 2} gives 5, the weight of the value
             // 1.
             double s = NAN;
             for (int v = 1; v <= 3; ++v)
                 if ((m[0] >> v) & 1) s = std::isnan(s) ? weight_of(v) : std::max(s, weight_of(v));
             return s;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = base();
        ASSERT_EQ(c.add(env_, lp), 0);
        zlmlp* p = linearised(lp);
        // The first formula is empty because brute() does not call it when a result is given.
        brute(p, nullptr, c.y);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(SetTest, SetVariableColumnsAndRequiredValues) {
    ZLMLPptr lp = base();
    const double req[] = {2};
    // The change replaces both lists of set variable 0: three possible values, one of them
    // required. The temporary vector lives until the call returns.
    ASSERT_EQ(ZLMEchgsetvar(env_, lp, 0, 3, std::vector<double>{1, 2, 3}.data(), 1, req), 0);
    zlmlp* p = linearised(lp);
    const setvar_record* s = setvar(p, 0);
    // One column for y and one for each possible value of S, A and B: 1 + 3 + 2 + 2 = 8.
    ASSERT_EQ(p->data->ncols, 1 + 3 + 2 + 2);
    EXPECT_EQ(p->data->lb[s->cols[0]], 0.0);
    // The required value 2 is second in the domain. It is enforced by the lower bound 1 of its
    // column alone, which is why no row is added.
    EXPECT_EQ(p->data->lb[s->cols[1]], 1.0);
    EXPECT_EQ(p->data->ctype[s->cols[2]], 'B');
    EXPECT_EQ(p->data->nrows, 0);
    ZLMfreeprob(env_, &lp);

    // A required value that is not possible: the row 0 = 1.
    lp = base();
    const double req4[] = {4};
    // The value 4 has no membership column whose bound could be raised. The requirement becomes a
    // row without coefficients, 0 = 1, which makes the problem infeasible instead of losing the
    // demand.
    ASSERT_EQ(ZLMEchgsetvar(env_, lp, 0, 3, std::vector<double>{1, 2, 3}.data(), 1, req4), 0);
    p = linearised(lp);
    ASSERT_EQ(p->data->nrows, 1);
    EXPECT_EQ(p->data->sense[0], 'E');
    EXPECT_EQ(p->data->rhs[0], 1.0);
    ZLMfreeprob(env_, &lp);

    // Card with a required member: y >= 1 in every feasible point.
    lp = base();
    const double req1[] = {1};
    ASSERT_EQ(ZLMEchgsetvar(env_, lp, 0, 3, std::vector<double>{1, 2, 3}.data(), 1, req1), 0);
    ASSERT_EQ(ZLMEaddsetvarcard(env_, lp, 0, 0, "c"), 0);
    p = linearised(lp);
    const mask none[3] = {0, 0, 0};
    // An empty S breaks the lower bound of the column for the value 1, so the point fails although
    // y = 0 is the right count for it.
    EXPECT_FALSE(feasible(p, none, 0.0));
    // The mask 2 is {1}, the smallest set that is allowed, and its cardinality is 1.
    const mask one[3] = {2, 0, 0};
    EXPECT_TRUE(feasible(p, one, 1.0));
    ZLMfreeprob(env_, &lp);
}

TEST_F(SetTest, CountsQueriesAndBadInput) {
    ZLMLPptr lp = base();
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp, ZLM_CON_SETVAR), 3);
    const int elems[] = {2, 9};
    // The array starts with 7, which is neither expected answer, so both elements must have been
    // written.
    int out[2] = {7, 7};
    ASSERT_EQ(ZLMEgetsetvarvalues(env_, lp, 1, 2, elems, out), 0);
    EXPECT_EQ(out[0], -1);  // a possible value with no recorded membership
    EXPECT_EQ(out[1], 0);   // not a possible value
    EXPECT_EQ(ZLMEgetsetvarvalues(env_, lp, 3, 2, elems, out), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMEchgsetvar(env_, lp, 5, 0, nullptr, 0, nullptr), ZLMERR_INDEX_RANGE);

    const double w[] = {1, 2, 3};
    // The problem has only the column y, so column 1 does not exist.
    EXPECT_EQ(ZLMEaddsetvarsum(env_, lp, 1, 0, 3, w, nullptr), ZLMERR_INDEX_RANGE);   // y outside
    EXPECT_EQ(ZLMEaddsetvarcard(env_, lp, -1, 0, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMEaddsetvarmin(env_, lp, 0, 0, -1, w, nullptr), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMEaddsetvarmax(env_, lp, 0, 0, 2, nullptr, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMEaddsetvar(env_, lp, -1, nullptr, 0, nullptr, nullptr), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMEaddsetvar(env_, lp, 2, nullptr, 0, nullptr, nullptr), ZLMERR_NULL_POINTER);
    // The refused calls above must not have left a constraint of any of these kinds behind.
    for (int k = 13; k <= 26; ++k) EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp, k), 0) << k;

    // A set variable out of range is refused when the constraint is linearised.
    ASSERT_EQ(ZLMEaddsetvareq(env_, lp, 0, 9, "bad"), 0);
    EXPECT_EQ(ZLMEgetnumgconstrs(env_, lp, ZLM_CON_SETVAREQ), 1);
    int status = 0;
    zlmlp* copy = gc_presolve_copy(raw_env(), reinterpret_cast<zlmlp*>(lp), &status);
    EXPECT_EQ(gc_linearise(raw_env(), copy, nullptr, 1, 0, 0), ZLMERR_INDEX_RANGE);
    // The copy is back to its single column y, so the membership columns added before the error
    // have been removed again.
    EXPECT_EQ(copy->data->ncols, 1);  // undone
    // The bad constraint leaves lp before the ones to be cloned are added.
    ASSERT_EQ(ZLMEdelgconstrs(env_, lp, ZLM_CON_SETVAREQ, 0, 0), 0);

    // Cloning copies every shape.
    const double v[] = {1};
    ASSERT_EQ(ZLMEaddsetvarmember(env_, lp, 0, 0, 1.0, "m"), 0);
    ASSERT_EQ(ZLMEaddsetvarmin(env_, lp, 0, 0, 3, w, "n"), 0);
    ASSERT_EQ(ZLMEaddsetvardomain(env_, lp, 0, 1, v, 1, 0, 0, 0, "d"), 0);
    ASSERT_EQ(ZLMEaddsetvarunion(env_, lp, 0, 1, 2, "u"), 0);
    ZLMLPptr clone = ZLMcloneprob(env_, lp, &status);
    ASSERT_EQ(status, 0);
    // Kind 12 counts the three set variables from base(); each of the other kinds was added once
    // above.
    for (int k : {12, 13, 16, 19, 20}) EXPECT_EQ(ZLMEgetnumgconstrs(env_, clone, k), k == 12 ? 3 : 1) << k;
    ZLMfreeprob(env_, &clone);
    ZLMfreeprob(env_, &lp);
}

// The statuses come back unprinted; a set variable that does not exist
// gets only the range line of the lookup.
TEST_F(SetTest, StatusesComeBackUnprinted) {
    ZLMLPptr lp = base();
    const int elems[] = {2};
    int out[1] = {7};
    errors_.clear();
    EXPECT_EQ(ZLMEgetsetvarvalues(env_, lp, 3, 1, elems, out), ZLMERR_INDEX_RANGE);
    // The message gives the index asked for, 3, and the last one that exists, 2.
    EXPECT_EQ(errors_, "ZELMO Error  1206: ZLMPgcGetLinGC: 'end' value 3 is greater than 2.\n");
    // From here errors_ is not cleared again, so the empty string expected further down covers
    // every call in between.
    errors_.clear();
    EXPECT_EQ(ZLMSEaddsetvarcard(env_, lp, -1, 0, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMLEaddsetvar(env_, lp, 2, nullptr, 0, nullptr, nullptr), ZLMERR_NULL_POINTER);
    // The mode is set by hand to look like a call from inside an information callback. It has to
    // go back to normal before the next call, which would otherwise be refused for the mode and
    // not for the null problem.
    raw_env()->call_mode = kCallInfoCallback;
    EXPECT_EQ(ZLMEaddsetvarcard(env_, lp, 0, 0, nullptr), ZLMERR_IN_INFOCALLBACK);
    raw_env()->call_mode = kCallNormal;
    EXPECT_EQ(ZLMEaddsetvarcard(env_, nullptr, 0, 0, nullptr), ZLMERR_NO_PROBLEM);
    EXPECT_EQ(errors_, "");
    // lp_ comes from the fixture and has no set variables at all. Index 0 is refused with the same
    // status as before, but here without the range line.
    EXPECT_EQ(ZLMEgetsetvarvalues(env_, lp_, 0, 1, elems, out), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(errors_, "");
    ZLMfreeprob(env_, &lp);
}

}  // namespace
}  // namespace zelmo::miptest
