// The results a MIP optimization leaves: the incumbent's objective, values
// and slacks in the caller's sense, the counters in three widths, the best
// bound and gap, the cutoff, the cut counts and the root's ticks; checked
// on a solve state built by hand before any search exists.
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "env/model_analysis.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/mip.hpp"
#include "mip/mip_results.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/progress.hpp"
#include "mip/search/search.hpp"
#include "mip_fixture.hpp"
#include "presolve/scaling.hpp"
#include "runtime/callbacks.hpp"
#include "problem/change_cache.hpp"

namespace zelmo::miptest {
namespace {

// The three widths of the count and figure queries, counts widened.
struct result_width {
    const char* name;
    // The three count queries return the count itself and have no status to hand back, so a
    // failure shows as 0 plus a printed error. The queries below return a status and write through
    // pointers.
    std::int64_t (*itcnt)(ZLMCENVptr, ZLMCLPptr);
    std::int64_t (*nodecnt)(ZLMCENVptr, ZLMCLPptr);
    std::int64_t (*nodeleft)(ZLMCENVptr, ZLMCLPptr);
    int (*bestobj)(ZLMCENVptr, ZLMCLPptr, double*);
    int (*gap)(ZLMCENVptr, ZLMCLPptr, double*);
    int (*cutoff)(ZLMCENVptr, ZLMCLPptr, double*);
    int (*numcuts)(ZLMCENVptr, ZLMCLPptr, int, int*);
    int (*rootticks)(ZLMCENVptr, ZLMCLPptr, double*, double*);
};

// The lambdas widen each count to 64 bits so that one function type fits all three widths. The
// 32-bit entry must stay first: the saturation test recognises the narrow width by comparing with
// kWidths[0].
const result_width kWidths[] = {
    {"32-bit", [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMgetmipitcnt(e, l); },
     [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMgetnodecnt(e, l); },
     [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMgetnodeleftcnt(e, l); }, ZLMgetbestobjval,
     ZLMgetmiprelgap, ZLMgetcutoff, ZLMgetnumcuts, ZLMEgetrootticks},
    {"small", [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMSgetmipitcnt(e, l); },
     [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMSgetnodecnt(e, l); },
     [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMSgetnodeleftcnt(e, l); }, ZLMSgetbestobjval,
     ZLMSgetmiprelgap, ZLMSgetcutoff, ZLMSgetnumcuts, ZLMSEgetrootticks},
    {"large", [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMLgetmipitcnt(e, l); },
     [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMLgetnodecnt(e, l); },
     [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMLgetnodeleftcnt(e, l); }, ZLMLgetbestobjval,
     ZLMLgetmiprelgap, ZLMLgetcutoff, ZLMLgetnumcuts, ZLMLEgetrootticks},
};

// Columns x0, x1 integer and x2 continuous in [0, 10]; one row of each
// sense, the ranged row 3 x0 + x1 + x2 in [2, 12]. With wide coefficients
// the matrix needs scaling.
class MipResults : public MipTest {
protected:
    // Replaces lp_ with a fresh problem and an empty solve state, so tests can call it once per
    // table row without carrying over an incumbent or status. Pointers obtained from raw() or
    // state() before the call must not be used after it.
    void build(bool wide, int objsense) {
        ZLMfreeprob(env_, &lp_);
        int status = -1;
        lp_ = ZLMcreateprob(env_, &status, "results");
        ASSERT_EQ(status, 0);
        // When wide, row 0 is multiplied by 1000 and the ranged row by 0.001, so coefficients run
        // from 0.001 to 2000. Right-hand sides and range are multiplied alike, which keeps the
        // feasible points the same.
        const double k = wide ? 1000.0 : 1.0, t = wide ? 0.001 : 1.0;
        const double obj[] = {1, 2, -1}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
        const char ctype[] = {'I', 'I', 'C'};
        ASSERT_EQ(ZLMnewcols(env_, lp_, 3, obj, lb, ub, ctype, nullptr), 0);
        // The right-hand sides, senses and dense rows are kept in unscaled form so that a test can
        // work out slacks without asking the library.
        rhs_ = {8 * k, 1, 1, 2 * t};
        sense_ = "LGER";
        rows_ = {{k, 2 * k, 0}, {0, 1, 1}, {1, 0, -1}, {3 * t, t, t}};
        // Start of each row in ind and val: two entries each for rows 0 to 2, then three for row
        // 3, nine in all.
        const int beg[] = {0, 2, 4, 6};
        const int ind[] = {0, 1, 1, 2, 0, 2, 0, 1, 2};
        const double val[] = {k, 2 * k, 1, 1, 1, -1, 3 * t, t, t};
        ASSERT_EQ(ZLMaddrows(env_, lp_, 0, 4, 9, rhs_.data(), sense_.data(), beg, ind, val, nullptr, nullptr), 0);
        const int r3[] = {3};
        const double range[] = {10 * t};
        ASSERT_EQ(ZLMchgrngval(env_, lp_, 1, r3, range), 0);
        ASSERT_EQ(ZLMchgobjsen(env_, lp_, objsense), 0);
        ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
        if (wide) {
            scale_problem(raw_env(), raw(), kScaleEquilibrate);
            // Without this check the wide case could run unscaled and repeat the plain one
            // unnoticed.
            ASSERT_TRUE(lp_is_scaled(raw()));
        }
        // The solve state hangs off raw()->mip, so the MIP extension has to be created first.
        ASSERT_EQ(mip_ext_create(raw_env(), raw()), 0);
        ASSERT_EQ(bc_state_create(raw_env(), raw(), 0, 0, nullptr), 0);
    }
    // Valid only after build, and not once the solve state has been destroyed.
    mip_solve_state* state() { return raw()->mip->solve_state; }
    // The search's objective is kept in the minimisation sense.
    void offer(double objective, const double* x) {
        // The 7 is the node number that later tests expect back as the incumbent's node.
        const inc_provenance from{0, 7, 7, 11, 0};
        int accepted = 0;
        ASSERT_EQ(inc_store_if_better(raw_env(), state()->incumbents, 0, objective, &from, x, 0, &accepted), 0);
        // A zero status alone doesn't mean the solution was kept, so acceptance is checked
        // separately. After build the store is empty and the first offer has nothing to beat.
        ASSERT_EQ(accepted, 1);
    }
    std::vector<double> rhs_;
    std::string sense_;
    std::vector<std::vector<double>> rows_;
};

// With x = (2, 1, 1) the objective is 3. In the unscaled case the row activities are 4, 2, 1 and
// 8, which gives slacks 4, -1, 0 and, for the ranged row, 8 - 2 = 6.
TEST_F(MipResults, IncumbentValuesAndSlacksInTheCallersSense) {
    const double x[] = {2, 1, 1};
    for (bool wide : {false, true})
        for (int objsense : {ZLM_MIN, ZLM_MAX}) {
            SCOPED_TRACE(std::string(wide ? "scaled" : "unscaled") + (objsense == ZLM_MIN ? " min" : " max"));
            build(wide, objsense);
            const double value = 1 * 2 + 2 * 1 - 1 * 1;
            // Multiplying by the sense turns the caller's value into the minimised one: 3 is
            // offered as 3 when minimising and as -3 when maximising, and both must read back as
            // 3.
            offer(objsense * value, x);
            raw()->status = ZLMMIP_OPTIMAL;
            double obj = 0;
            ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
            EXPECT_DOUBLE_EQ(obj, value);
            std::vector<double> got(3), slack(4), all_slack(4);
            ASSERT_EQ(ZLMgetx(env_, lp_, got.data(), 0, 2), 0);
            EXPECT_EQ(got, std::vector<double>(x, x + 3));
            // A partial range is written from the start of the buffer, so x[1] = 1 lands in
            // got[0], which held 2 from the full read.
            ASSERT_EQ(ZLMgetx(env_, lp_, got.data(), 1, 1), 0);
            EXPECT_EQ(got[0], 1);
            ASSERT_EQ(ZLMgetslack(env_, lp_, slack.data(), 0, 3), 0);
            int stat = 0;
            ASSERT_EQ(ZLMsolution(env_, lp_, &stat, &obj, got.data(), nullptr, all_slack.data(), nullptr), 0);
            EXPECT_EQ(stat, ZLMMIP_OPTIMAL);
            EXPECT_DOUBLE_EQ(obj, value);
            for (int i = 0; i < 4; ++i) {
                double activity = 0;
                for (int j = 0; j < 3; ++j) activity += rows_[i][j] * x[j];
                // A ranged row reports how far its activity lies above the right-hand side; the
                // other senses report right-hand side minus activity, which is negative for a
                // satisfied G row with room to spare.
                const double want = sense_[i] == 'R' ? activity - rhs_[i] : rhs_[i] - activity;
                // The expected slacks run from 0.006 to 4000 in the wide case, so the tolerance
                // grows with the value; the added 1 keeps it above zero for row 2, whose slack is
                // 0.
                EXPECT_NEAR(slack[i], want, 1e-12 * (1 + std::fabs(want))) << "row " << i;
                EXPECT_EQ(all_slack[i], slack[i]) << "row " << i;
            }
            ASSERT_EQ(ZLMgetslack(env_, lp_, slack.data(), 2, 3), 0);
            EXPECT_EQ(slack[0], all_slack[2]);
            EXPECT_EQ(slack[1], all_slack[3]);
            EXPECT_EQ(errors_, "");
        }
}

// An incumbent known only by its objective answers the objective, which
// reads no values, and 3023 for everything that needs them.
TEST_F(MipResults, IncumbentWithoutValues) {
    build(false, ZLM_MAX);
    // Maximising, so the stored -5 is reported as 5. The null pointer stores the objective without
    // column values.
    offer(-5, nullptr);
    raw()->status = ZLMMIP_FEASIBLE;
    double obj = 0, x[3], slack[4];
    ASSERT_EQ(ZLMgetobjval(env_, lp_, &obj), 0);
    EXPECT_EQ(obj, 5);
    // Both ranges are empty and both arrays null, so the call asks for the objective alone and
    // succeeds even without values.
    EXPECT_EQ(inc_get_solution(raw_env(), raw(), &obj, nullptr, nullptr, 0, -1, 0, -1), 0);
    EXPECT_EQ(ZLMgetx(env_, lp_, x, 0, 2), ZLMERR_NO_INT_X);
    EXPECT_EQ(ZLMgetslack(env_, lp_, slack, 0, 3), ZLMERR_NO_INT_X);
    // The first range belongs to the slacks, 0 to 3 for the four rows; the second, for the
    // columns, stays empty.
    EXPECT_EQ(inc_get_solution(raw_env(), raw(), nullptr, nullptr, slack, 0, 3, 0, -1), ZLMERR_NO_INT_X);
}

// The gap is the distance between incumbent and bound divided by the incumbent's size plus 1e-10.
// An incumbent of 0 with bound -1 therefore gives 1 / 1e-10 = 1e10, while a bound of -1e-9 counts
// as closed and gives 0, not 10.
TEST_F(MipResults, RelativeGapTable) {
    struct row {
        int objsense;
        double incumbent, bound, gap;
    };
    const row rows[] = {
        {ZLM_MAX, 100, 110, 10 / (100 + 1e-10)},
        {ZLM_MIN, 0, -1e-9, 0},  // the two differ by at most 1e-8
        {ZLM_MIN, 0, -1, 1e10},
        {ZLM_MIN, 10, 9, 0.1},
    };
    const double x[] = {0, 0, 0};
    for (const row& r : rows) {
        SCOPED_TRACE(r.incumbent);
        build(false, r.objsense);
        offer(r.objsense * r.incumbent, x);
        // Like the objective, the bound is stored in the minimisation sense: the first row stores
        // -100 and -110, and the queries answer 100 and 110.
        state()->best_bound = r.objsense * r.bound;
        raw()->status = ZLMMIP_FEASIBLE;
        for (const result_width& w : kWidths) {
            double gap = -1, bound = 0;
            ASSERT_EQ(w.gap(env_, lp_, &gap), 0) << w.name;
            // The tolerance scales with the expected gap, since the table reaches 1e10.
            EXPECT_NEAR(gap, r.gap, 1e-12 * (1 + r.gap)) << w.name;
            ASSERT_EQ(w.bestobj(env_, lp_, &bound), 0) << w.name;
            EXPECT_EQ(bound, r.bound) << w.name;
            double cutoff = 0;
            ASSERT_EQ(w.cutoff(env_, lp_, &cutoff), 0) << w.name;
            // With an incumbent present, the cutoff is its objective in the caller's sense.
            EXPECT_EQ(cutoff, r.incumbent) << w.name;
        }
    }
}

// The best bound is the largest of the state's figures: its own, the
// summary's global one and the bound keeper's (here maximising).
TEST_F(MipResults, BestBoundTakesTheLargestOfTheStatesFigures) {
    struct row {
        double own, summary, keeper, bound;
    };
    // The largest stored figure is negated for the caller. Row one takes -30 from the keeper and
    // answers 30, row two takes the state's own -40, row three the summary's -35, and with -1e75
    // throughout the answer is 1e75.
    const row rows[] = {
        {-40, -1e75, -30, 30}, {-40, -1e75, -50, 40}, {-1e75, -35, -50, 35}, {-1e75, -1e75, -1e75, 1e75}};
    build(false, ZLM_MAX);
    raw()->status = ZLMMIP_NODE_LIM_INFEAS;
    for (const row& r : rows) {
        state()->best_bound = r.own;
        state()->summary.best_bound = r.summary;
        // All rows share one state, so each figure is set on every pass. The second row also needs
        // the keeper to go down from -30 to -50; had it held on to the higher value, the answer
        // would be 30 and not 40.
        mipprog_set_bound(state()->bounds, r.keeper);
        double bound = 0;
        ASSERT_EQ(ZLMgetbestobjval(env_, lp_, &bound), 0);
        EXPECT_EQ(bound, r.bound);
    }
}

// Before any run, and after a run that found the bounds infeasible (status
// 103, no incumbent): what each query answers, in every width.
TEST_F(MipResults, BeforeAnyRunAndWithoutIncumbent) {
    struct row {
        const char* what;
        bool run;
        int objsense;
        int count_status;  // of the count queries (their value is 0)
        double bound;
        int gap_status, cutoff_status;
        double cutoff;
    };
    // A missing bound is reported as the infinite value on the optimistic side, -1e75 when
    // minimising. The cutoff after a run without incumbent lies on the other side, 1e75 when
    // minimising, as nothing is cut off yet.
    const row rows[] = {
        {"no run, min", false, ZLM_MIN, ZLMERR_NO_SOLN, -1e75, ZLMERR_NO_SOLN, ZLMERR_NO_SOLN, 0},
        {"no run, max", false, ZLM_MAX, ZLMERR_NO_SOLN, 1e75, ZLMERR_NO_SOLN, ZLMERR_NO_SOLN, 0},
        {"infeasible, min", true, ZLM_MIN, 0, -1e75, ZLMERR_NO_SOLN, 0, 1e75},
        {"infeasible, max", true, ZLM_MAX, 0, 1e75, ZLMERR_NO_SOLN, 0, -1e75},
    };
    for (const row& r : rows) {
        build(false, r.objsense);
        if (r.run) {
            state()->best_bound = -1e75;
            raw()->status = ZLMMIP_INFEASIBLE;
        } else {
            // Removes the solve state alone; the problem keeps its MIP extension and stays a MIP.
            // state() must not be used for the rest of this pass.
            bc_state_destroy(raw_env(), &raw()->mip->solve_state);
        }
        for (const result_width& w : kWidths) {
            SCOPED_TRACE(std::string(r.what) + ", " + w.name);
            errors_.clear();
            // The count is 0 in both situations, so whether the query failed can be told only from
            // the reports counted below.
            EXPECT_EQ(w.itcnt(env_, lp_), 0);
            EXPECT_EQ(w.nodecnt(env_, lp_), 0);
            EXPECT_EQ(w.nodeleft(env_, lp_), 0);
            const std::string reported = "1217";
            std::size_t expect_reports = r.count_status != 0 ? 3 : 0;
            double bound = 0, gap = -1, cutoff = 0, ticks = -1, seconds = -1;
            EXPECT_EQ(w.bestobj(env_, lp_, &bound), 0);
            EXPECT_EQ(bound, r.bound);
            EXPECT_EQ(w.gap(env_, lp_, &gap), r.gap_status);
            EXPECT_EQ(w.cutoff(env_, lp_, &cutoff), r.cutoff_status);
            EXPECT_EQ(cutoff, r.cutoff);
            int num = -1;
            EXPECT_EQ(w.numcuts(env_, lp_, ZLM_CUT_MIR, &num), r.count_status);
            // The root ticks succeed even without a solve state and overwrite the -1 put in
            // beforehand with 0.
            EXPECT_EQ(w.rootticks(env_, lp_, &ticks, &seconds), 0);
            EXPECT_EQ(ticks, 0);
            EXPECT_EQ(seconds, 0);
            // Before any run: three counts, gap, cutoff and cut count give 3 + 1 + 1 + 1 = 6
            // reports. After the infeasible run the gap alone reports, giving 1.
            expect_reports += 1 + (r.cutoff_status != 0) + (r.count_status != 0);
            std::size_t reports = 0;
            for (std::size_t p = errors_.find(reported); p != std::string::npos; p = errors_.find(reported, p + 1))
                ++reports;
            EXPECT_EQ(reports, expect_reports) << errors_;
        }
        double obj = 0;
        EXPECT_EQ(ZLMgetobjval(env_, lp_, &obj), ZLMERR_NO_SOLN);
        int status = 0;
        EXPECT_EQ(mip_incumbent_node(raw_env(), raw(), &status), -1);
        EXPECT_EQ(status, ZLMERR_NO_SOLN);
    }
}

TEST_F(MipResults, CountersSumTheirPartsAndSaturateIn32Bits) {
    build(false, ZLM_MIN);
    const double x[] = {1, 1, 0};
    offer(3, x);
    raw()->status = ZLMMIP_OPTIMAL;
    mip_solve_state* s = state();
    // Each count is a running figure plus a base carried beside it: 40 + 2 iterations and 9 + 1
    // nodes. The open nodes are 3 plus one for the pending node.
    s->progress.node_iterations = 40;
    s->iteration_base = 2;
    s->progress.nodes = 9;
    s->node_base = 1;
    s->progress.open_nodes = 3;
    s->pending_node = reinterpret_cast<mip_node*>(s);  // a node handed over and not yet processed
    for (const result_width& w : kWidths) {
        EXPECT_EQ(w.itcnt(env_, lp_), 42) << w.name;
        EXPECT_EQ(w.nodecnt(env_, lp_), 10) << w.name;
        EXPECT_EQ(w.nodeleft(env_, lp_), 4) << w.name;
    }
    // The pointer served as a non-null mark and doesn't lead to a node, so it is cleared before
    // anything could treat it as one.
    s->pending_node = nullptr;
    int status = -1;
    EXPECT_EQ(mip_incumbent_node(raw_env(), raw(), &status), 7);
    EXPECT_EQ(status, 0);
    // Six more than INT_MAX. The bases are set to 0 so that the wide widths must return exactly
    // this number.
    const std::int64_t big = (std::int64_t{1} << 31) + 5;
    s->progress.node_iterations = big;
    s->iteration_base = 0;
    s->progress.nodes = big;
    s->node_base = 0;
    s->progress.open_nodes = big;
    EXPECT_EQ(errors_, "");
    for (const result_width& w : kWidths) {
        SCOPED_TRACE(w.name);
        const bool narrow = w.itcnt == kWidths[0].itcnt;
        const std::int64_t want = narrow ? INT_MAX : big;
        errors_.clear();
        EXPECT_EQ(w.itcnt(env_, lp_), want);
        EXPECT_EQ(w.nodecnt(env_, lp_), want);
        EXPECT_EQ(w.nodeleft(env_, lp_), want);
        std::size_t reports = 0;
        for (std::size_t p = errors_.find("1810"); p != std::string::npos; p = errors_.find("1810", p + 1)) ++reports;
        // Each of the three narrow counts reports its own overflow; the wider ones print nothing.
        EXPECT_EQ(reports, narrow ? 3u : 0u) << errors_;
    }
}

// The incumbent's node and the last node subproblem's status and
// algorithm, in three widths: -1 (node) or 0 on every failure, with the
// failure printed once.
TEST_F(MipResults, IncumbentNodeAndLastSubproblem) {
    struct width {
        const char* name;
        std::int64_t (*node)(ZLMCENVptr, ZLMCLPptr);
        int (*substat)(ZLMCENVptr, ZLMCLPptr);
        int (*submethod)(ZLMCENVptr, ZLMCLPptr);
        bool narrow;
    };
    const width widths[] = {
        {"32-bit", [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMgetnodeint(e, l); }, ZLMgetsubstat,
         ZLMgetsubmethod, true},
        {"small", [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMSgetnodeint(e, l); }, ZLMSgetsubstat,
         ZLMSgetsubmethod, false},
        {"large", [](ZLMCENVptr e, ZLMCLPptr l) -> std::int64_t { return ZLMLgetnodeint(e, l); }, ZLMLgetsubstat,
         ZLMLgetsubmethod, false},
    };
    auto count = [this](const char* code) {
        std::size_t n = 0;
        for (std::size_t p = errors_.find(code); p != std::string::npos; p = errors_.find(code, p + 1)) ++n;
        return n;
    };
    struct row {
        const char* what;
        bool results, incumbent;
        std::int64_t node;  // expected
        std::size_t no_soln_reports;
    };
    // With no results all three queries report 1217. Once a status and a fault are set but no
    // incumbent exists, only the node query does, because the subproblem figures don't depend on
    // an incumbent.
    const row rows[] = {
        {"never optimized", false, false, -1, 3},
        {"results, no incumbent", true, false, -1, 1},
        {"incumbent at node 7", true, true, 7, 0},
    };
    for (const row& r : rows) {
        build(false, ZLM_MIN);
        if (r.incumbent) {
            const double x[] = {1, 1, 0};
            offer(3, x);
        }
        // The first row skips this block, so it has a solve state from build but neither a status
        // nor a fault.
        if (r.results) {
            raw()->status = r.incumbent ? ZLMMIP_OPTIMAL : ZLMMIP_INFEASIBLE;
            // The first figure comes back as the subproblem status, the second as its algorithm.
            state()->fault = {ZLM_STAT_ABORT_IT_LIM, 2};
        }
        for (const width& w : widths) {
            SCOPED_TRACE(std::string(r.what) + ", " + w.name);
            errors_.clear();
            EXPECT_EQ(w.node(env_, lp_), r.node);
            EXPECT_EQ(w.substat(env_, lp_), r.results ? ZLM_STAT_ABORT_IT_LIM : 0);
            EXPECT_EQ(w.submethod(env_, lp_), r.results ? 2 : 0);
            EXPECT_EQ(count("1217"), r.no_soln_reports) << errors_;
        }
    }
    // A node number past the int range saturates in the 32-bit width only.
    build(false, ZLM_MIN);
    const double x[] = {1, 1, 0};
    offer(3, x);
    raw()->status = ZLMMIP_OPTIMAL;
    const std::int64_t far = 3000000000LL;
    // Written straight into the stored incumbent, which is why offer has to come first. 3000000000
    // is above INT_MAX but fits in 64 bits.
    state()->incumbents->current->node_number = far;
    for (const width& w : widths) {
        errors_.clear();
        EXPECT_EQ(w.node(env_, lp_), w.narrow ? INT_MAX : far) << w.name;
        EXPECT_EQ(count("1810"), w.narrow ? 1u : 0u) << w.name << errors_;
    }
    // No fault recorded: both subproblem figures are 0; a continuous
    // problem is refused with 3003.
    state()->fault = {0, -1};
    EXPECT_EQ(ZLMgetsubstat(env_, lp_), 0);
    EXPECT_EQ(ZLMgetsubmethod(env_, lp_), 0);
    int status = -1;
    ZLMLPptr linear = ZLMcreateprob(env_, &status, "linear");
    ASSERT_EQ(status, 0);
    errors_.clear();
    EXPECT_EQ(ZLMgetnodeint(env_, linear), -1);
    EXPECT_EQ(ZLMgetsubstat(env_, linear), 0);
    EXPECT_EQ(count("3003"), 2u) << errors_;
    ZLMfreeprob(env_, &linear);
}

TEST_F(MipResults, CutCountsFoldTheInternalKinds) {
    build(false, ZLM_MIN);
    raw()->status = ZLMMIP_OPTIMAL;
    // Indexed by the library's internal cut kinds, which are finer than the public ones: cover and
    // enumerated cover add up to 2 + 3 = 5, and the three user kinds to 1 + 2 + 4 = 7.
    std::int32_t* applied = state()->progress.applied_cuts;
    applied[kCutCover] = 2;
    applied[kCutEnumCover] = 3;
    applied[kCutUser] = 1;
    applied[kCutUserPurged1] = 2;
    applied[kCutUserPurged2] = 4;
    applied[kCutMir] = 6;
    applied[kCutBenders] = 8;
    struct row {
        int kind, status, num;
    };
    // Clique cuts were not set and answer 0, a valid result. ZLM_CUT_NUM_TYPES is one past the
    // last public kind and is refused like -1, with num still at -1.
    const row rows[] = {
        {ZLM_CUT_COVER, 0, 5},    {ZLM_CUT_USER, 0, 7}, {ZLM_CUT_MIR, 0, 6},
        {ZLM_CUT_BENDERS, 0, 8},  {ZLM_CUT_CLIQUE, 0, 0},
        {ZLM_CUT_NUM_TYPES, ZLMERR_BAD_ARGUMENT, -1}, {-1, ZLMERR_BAD_ARGUMENT, -1},
    };
    for (const result_width& w : kWidths)
        for (const row& r : rows) {
            int num = -1;
            EXPECT_EQ(w.numcuts(env_, lp_, r.kind, &num), r.status) << w.name << " kind " << r.kind;
            EXPECT_EQ(num, r.num) << w.name << " kind " << r.kind;
        }
    EXPECT_EQ(ZLMgetnumcuts(env_, lp_, ZLM_CUT_COVER, nullptr), ZLMERR_NULL_POINTER);
}

TEST_F(MipResults, RootTicksAndItsUnprintedFailures) {
    build(false, ZLM_MIN);
    // The state counts in units of 2 to the power 20 per tick, so 3 shifted left by 20 reads back
    // as 3.0. Seconds are handed over unchanged.
    state()->root_ticks = std::int64_t{3} << 20;
    state()->root_seconds = 1.5;
    double ticks = 0, seconds = 0;
    for (const result_width& w : kWidths) {
        ASSERT_EQ(w.rootticks(env_, lp_, &ticks, &seconds), 0) << w.name;
        EXPECT_EQ(ticks, 3.0);
        EXPECT_EQ(seconds, 1.5);
        EXPECT_EQ(w.rootticks(env_, lp_, nullptr, &seconds), ZLMERR_NULL_POINTER);
        EXPECT_EQ(w.rootticks(env_, nullptr, &ticks, &seconds), ZLMERR_NO_PROBLEM);
    }
    // The type is changed behind the library's back to reach the refusal, and put back at once so
    // that the fixture cleans up an ordinary MIP.
    raw()->probtype = kProbFixedMilp;
    EXPECT_EQ(ZLMEgetrootticks(env_, lp_, &ticks, &seconds), ZLMERR_NOT_ONE_PROBLEM);
    raw()->probtype = kProbMilp;
    // Covers every failing call above: these queries return their error codes without printing.
    EXPECT_EQ(errors_, "");
}

// The queries answer for a fixed problem through the problem it was fixed
// from, and refuse a continuous one.
TEST_F(MipResults, FixedAndContinuousProblems) {
    build(false, ZLM_MIN);
    raw()->status = ZLMMIP_OPTIMAL;
    state()->progress.nodes = 12;
    int status = -1;
    ZLMLPptr other = ZLMcreateprob(env_, &status, "fixed");
    ASSERT_EQ(status, 0);
    zlmlp* fixed = reinterpret_cast<zlmlp*>(other);
    fixed->probtype = kProbFixedMilp;
    // base borrows lp_, so lp_ has to outlive this link. The new problem has no results of its
    // own, and the 12 nodes can come only from there.
    fixed->base = raw();
    EXPECT_EQ(ZLMgetnodecnt(env_, other), 12);
    fixed->probtype = kProbLp;
    // Drops the link along with the type, leaving a plain continuous problem for the refusals
    // below and for the final free.
    fixed->base = nullptr;
    errors_.clear();
    double v = 0;
    int num = 0;
    // A count query has no status to return, so the refusal shows as 0 and as the 3003 line looked
    // for below.
    EXPECT_EQ(ZLMgetnodecnt(env_, other), 0);
    EXPECT_EQ(ZLMgetbestobjval(env_, other, &v), ZLMERR_NOT_MIP);
    EXPECT_EQ(ZLMgetnumcuts(env_, other, 0, &num), ZLMERR_NOT_MIP);
    EXPECT_NE(errors_.find("3003"), std::string::npos) << errors_;
    EXPECT_EQ(ZLMgetbestobjval(env_, lp_, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMgetmiprelgap(env_, lp_, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMgetcutoff(env_, lp_, nullptr), ZLMERR_NULL_POINTER);
    ZLMfreeprob(env_, &other);
}

// The model assistance reads the incumbent and the best bound to tell a
// caller that the default gap ended the search short of the optimum.
TEST_F(MipResults, GapFindingOfTheModelAssistance) {
    struct row {
        double offset;
        int code;
    };
    const double x[] = {0, 0, 0};
    std::vector<int> codes;
    // The callback gets its vector through the untyped handle, as a lambda with captures could not
    // be turned into a function pointer.
    auto collect = [](ZLMCENVptr, const zlmdatawarning* w, void* h) {
        static_cast<std::vector<int>*>(h)->push_back(w->code);
        return 0;
    };
    // Incumbent 100 and bound 99.995 are the same in both rows; the objective offset alone decides
    // which of the two codes is raised.
    for (const row& r : {row{0, 1038}, row{99.99, 1037}}) {
        build(false, ZLM_MIN);
        // The environment's own counting callback comes back afterwards.
        const cb_slot saved = raw_env()->callbacks->analysis;
        lim_set_analysis_callback(raw_env(), reinterpret_cast<cb_any_fn>(+collect), &codes);
        raw()->data->objoffset = r.offset;
        offer(100, x);
        state()->best_bound = 99.995;
        raw()->status = ZLMMIP_OPTIMAL_TOL;
        codes.clear();
        EXPECT_EQ(model_check_mip_gap(raw_env(), raw()), 0);
        // Restored before the check on codes: the slot holds the address of a local vector that is
        // gone once the test returns.
        raw_env()->callbacks->analysis = saved;
        // Comparing the whole vector also requires that exactly one warning arrived.
        EXPECT_EQ(codes, std::vector<int>{r.code});
    }
}

TEST_F(MipResults, LongestSetName) {
    build(false, ZLM_MIN);
    // Without sets the answer is 0 even for a range that reaches past the end.
    EXPECT_EQ(sos_name_max_len(raw(), 0, 5), 0);  // no sets
    const char types[] = {'1', '1', '2'};
    const int beg[] = {0, 2, 4}, ind[] = {0, 1, 1, 2, 0, 2};
    const double wt[] = {1, 2, 1, 2, 1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 3, 6, types, beg, ind, wt, nullptr), 0);
    EXPECT_EQ(sos_name_max_len(raw(), 0, 2), 0);  // no names
    const char* names[] = {"a", "longest", "mid"};
    const int which[] = {0, 1, 2};
    ASSERT_EQ(mip_chg_sos_name(raw_env(), raw(), 3, which, const_cast<char**>(names)), 0);
    // Lengths leave out the terminating null: "longest" counts 7. The next two calls show that the
    // range is respected, with 3 for "mid" alone and 1 for "a" alone.
    EXPECT_EQ(sos_name_max_len(raw(), 0, 2), 7);
    EXPECT_EQ(sos_name_max_len(raw(), 2, 2), 3);
    EXPECT_EQ(sos_name_max_len(raw(), 0, 0), 1);
    EXPECT_EQ(sos_name_max_len(nullptr, 0, 2), 0);
}

}  // namespace
}  // namespace zelmo::miptest
