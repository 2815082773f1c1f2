// The MIP optimizer entries in the three widths: handle checks, the
// informational-callback rule, the checks of the refinement and of the
// Benders path, the entry step ahead of each driver, and the widened group
// begins of the extended refinement on every path.
#include <string>

#include "mip_fixture.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

using opt_fn = int (*)(ZLMCENVptr, ZLMLPptr);
using refine_fn = int (*)(ZLMCENVptr, ZLMLPptr, int);

struct width {
    const char* name;
    opt_fn mipopt, populate, bendersopt;
    refine_fn refine, refine_ext;
};

// The extended refinement over one group holding the lower bound of
// column 0, in the width of refine.
template <class Nz>
int one_group(int (*refine)(ZLMCENVptr, ZLMLPptr, int, Nz, Nz, const double*, const Nz*, const int*, const char*),
              ZLMCENVptr e, ZLMLPptr l, int start) {
    const double pref[] = {1.0};
    const Nz beg[] = {0};
    const int ind[] = {0};
    const char kind[] = {ZLM_CON_LOWER_BOUND};
    return refine(e, l, start, 1, 1, pref, beg, ind, kind);
}

const width kWidths[] = {
    {"32-bit", ZLMmipopt, ZLMpopulate, ZLMbendersopt,
     [](ZLMCENVptr e, ZLMLPptr l, int s) {
         int rows = 0, cols = 0;
         return ZLMrefinemipstartconflict(e, l, s, &rows, &cols);
     },
     [](ZLMCENVptr e, ZLMLPptr l, int s) {
         return ZLMrefinemipstartconflictext(e, l, s, 0, 0, nullptr, nullptr, nullptr, nullptr);
     }},
    {"small", ZLMSmipopt, ZLMSpopulate, ZLMSbendersopt,
     [](ZLMCENVptr e, ZLMLPptr l, int s) {
         int rows = 0, cols = 0;
         return ZLMSrefinemipstartconflict(e, l, s, &rows, &cols);
     },
     [](ZLMCENVptr e, ZLMLPptr l, int s) { return one_group(ZLMSrefinemipstartconflictext, e, l, s); }},
    {"large", ZLMLmipopt, ZLMLpopulate, ZLMLbendersopt,
     [](ZLMCENVptr e, ZLMLPptr l, int s) {
         int rows = 0, cols = 0;
         return ZLMLrefinemipstartconflict(e, l, s, &rows, &cols);
     },
     [](ZLMCENVptr e, ZLMLPptr l, int s) { return one_group(ZLMLrefinemipstartconflictext, e, l, s); }},
};

// The range lines name the entry called: the plain or the group form.
std::string range_end(const std::string& entry) {
    return "ZELMO Error  1206: " + entry + ": 'end' value 2 is greater than 1.\n"
           "ZELMO Error  1200: Index is outside range of valid values.\n";
}
std::string range_begin(const std::string& entry) {
    return "ZELMO Error  1205: " + entry + ": 'begin' value -1 is less than 0.\n"
           "ZELMO Error  1200: Index is outside range of valid values.\n";
}

class MipOptimize : public MipTest {
protected:
    // Makes lp_ a MIP with two starts.
    void make_mip_with_starts() {
        const int col[] = {0};
        ASSERT_EQ(ZLMchgctype(env_, lp_, 1, col, "I"), 0);
        const int beg[] = {0, 1}, ind[] = {0, 1};
        const double val[] = {2.0, 3.0};
        ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 2, 2, beg, ind, val, nullptr, nullptr), 0);
        ASSERT_EQ(ZLMgetnummipstarts(env_, lp_), 2);
    }
};

TEST_F(MipOptimize, HandleChecksInEveryWidth) {
    std::uint64_t junk[8] = {};
    auto* wrong = reinterpret_cast<ZLMCENVptr>(junk);
    for (const width& w : kWidths) {
        SCOPED_TRACE(w.name);
        for (ZLMCENVptr h : {static_cast<ZLMCENVptr>(nullptr), wrong}) {
            EXPECT_EQ(w.mipopt(h, lp_), ZLMERR_NO_ENVIRONMENT);
            EXPECT_EQ(w.populate(h, lp_), ZLMERR_NO_ENVIRONMENT);
            EXPECT_EQ(w.bendersopt(h, lp_), ZLMERR_NO_ENVIRONMENT);
            EXPECT_EQ(w.refine(h, lp_, 0), ZLMERR_NO_ENVIRONMENT);
            EXPECT_EQ(w.refine_ext(h, lp_, 0), ZLMERR_NO_ENVIRONMENT);
        }
    }
    EXPECT_EQ(errors_, "");
}

// The optimizers refuse an environment handed to an informational callback;
// the refinements go on to their driver, whose sub-problem solves the same
// rule then refuses (the 32-bit extended form here has no group to refine).
TEST_F(MipOptimize, InformationalCallbackRefusedByTheOptimizersOnly) {
    make_mip_with_starts();
    raw_env()->call_mode = kCallInfoCallback;
    for (const width& w : kWidths) {
        SCOPED_TRACE(w.name);
        errors_.clear();
        EXPECT_EQ(w.mipopt(env_, lp_), ZLMERR_IN_INFOCALLBACK);
        EXPECT_EQ(w.populate(env_, lp_), ZLMERR_IN_INFOCALLBACK);
        EXPECT_EQ(w.bendersopt(env_, lp_), ZLMERR_IN_INFOCALLBACK);
        const std::string line = "ZELMO Error  1804: Calling routines not allowed in informational callback.\n";
        EXPECT_EQ(errors_, line + line + line);
        EXPECT_EQ(w.refine(env_, lp_, 1), ZLMERR_IN_INFOCALLBACK);
        EXPECT_EQ(w.refine_ext(env_, lp_, 1), std::string(w.name) == "32-bit" ? 0 : ZLMERR_IN_INFOCALLBACK);
    }
    raw_env()->call_mode = kCallNormal;
}

TEST_F(MipOptimize, RefinementChecks) {
    make_mip_with_starts();
    ZLMLPptr linear = make_problem();
    zlmlp dead{};
    dead.env = raw_env();
    struct refine_case {
        const char* what;
        ZLMLPptr lp;
        int start;
        int status;
        std::string lines;
    };
    const refine_case cases[] = {
        {"no problem", nullptr, 0, ZLMERR_NO_PROBLEM, "ZELMO Error  1009: No problem exists.\n"},
        {"dead problem", reinterpret_cast<ZLMLPptr>(&dead), 0, ZLMERR_NO_PROBLEM,
         "ZELMO Error  1009: No problem exists.\n"},
        {"LP", linear, 0, ZLMERR_NOT_MIP, "ZELMO Error  3003: Not a mixed-integer problem.\n"},
        {"start -1", lp_, -1, ZLMERR_INDEX_RANGE, range_begin("@")},
        {"start = count", lp_, 2, ZLMERR_INDEX_RANGE, range_end("@")},
        {"start in range", lp_, 0, 0, ""},
    };
    for (const width& w : kWidths) {
        for (const refine_case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.what);
            for (refine_fn f : {w.refine, w.refine_ext}) {
                std::string lines = c.lines;
                if (const std::size_t at = lines.find('@'); at != std::string::npos)
                    lines.replace(at, 1, f == w.refine ? "ZLMrefinemipstartconflict" : "ZLMrefinemipstartconflictext");
                errors_.clear();
                EXPECT_EQ(f(env_, c.lp, c.start), c.status);
                EXPECT_EQ(errors_, lines);
            }
        }
    }
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 2);
    ZLMfreeprob(env_, &linear);
}

TEST_F(MipOptimize, BendersSettingsAndProblemChecks) {
    make_mip_with_starts();
    // Presolve alone solves this small MIP, which then never reaches the
    // decomposition build: with presolve on, the strategy that refuses it
    // below without presolve returns the optimum.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_FULL), 0);
    EXPECT_EQ(ZLMbendersopt(env_, lp_), 0);
    EXPECT_EQ(ZLMgetstat(env_, lp_), ZLMMIP_OPTIMAL);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    struct benders_case {
        int strategy;
        bool with_sos;
        bool via_mipopt;
        int status;
    };
    const benders_case cases[] = {
        {ZLM_BENDERSSTRATEGY_OFF, false, false, ZLMERR_PARAM_INCOMPATIBLE},
        {ZLM_BENDERSSTRATEGY_USER, false, false, ZLMERR_NO_DECOMPOSITION},
        // The continuous columns of this small MIP form a block too small
        // to stand as a subproblem: merged back, they leave no
        // decomposition.
        {ZLM_BENDERSSTRATEGY_FULL, false, false, ZLMERR_BAD_DECOMPOSITION},
        // A strategy other than automatic sends a MIP to the decomposition.
        {ZLM_BENDERSSTRATEGY_USER, false, true, ZLMERR_NO_DECOMPOSITION},
        // Otherwise it goes to the branch-and-cut search, which solves it.
        {ZLM_BENDERSSTRATEGY_AUTO, false, true, 0},
        {ZLM_BENDERSSTRATEGY_OFF, false, true, 0},
        // What a decomposition cannot carry is refused before the settings.
        {ZLM_BENDERSSTRATEGY_OFF, true, false, ZLMERR_NOT_FOR_BENDERS},
        {ZLM_BENDERSSTRATEGY_FULL, true, true, ZLMERR_NOT_FOR_BENDERS},
    };
    for (const width& w : kWidths) {
        for (const benders_case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + " strategy " + std::to_string(c.strategy) +
                         (c.with_sos ? " sos" : "") + (c.via_mipopt ? " mipopt" : " bendersopt"));
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, c.strategy), 0);
            if (c.with_sos) {
                const int beg[] = {0}, ind[] = {2, 3};
                const double wt[] = {1, 2};
                ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, "1", beg, ind, wt, nullptr), 0);
            }
            EXPECT_EQ((c.via_mipopt ? w.mipopt : w.bendersopt)(env_, lp_), c.status);
            if (c.with_sos) {
                ASSERT_EQ(ZLMdelsos(env_, lp_, 0, 0), 0);
            }
        }
    }
    // A partition that leaves every column in the master is no
    // decomposition.
    ASSERT_EQ(ZLMnewlongannotation(env_, lp_, ZLM_BENDERS_ANNOTATION, 0), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_USER), 0);
    EXPECT_EQ(ZLMbendersopt(env_, lp_), ZLMERR_BAD_DECOMPOSITION);
    // With the continuous columns in a subproblem the user strategy gets
    // past its checks, and the automatic strategy sends the MIP to the
    // decomposition too; the build then finds the block too small.
    const int sub[] = {1, 2, 3};
    const long long one[] = {1, 1, 1};
    ASSERT_EQ(ZLMsetlongannotations(env_, lp_, 0, ZLM_ANNOTATIONOBJ_COL, 3, sub, one), 0);
    for (int strategy : {ZLM_BENDERSSTRATEGY_USER, ZLM_BENDERSSTRATEGY_AUTO}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
        EXPECT_EQ(ZLMbendersopt(env_, lp_), ZLMERR_BAD_DECOMPOSITION);
        EXPECT_EQ(ZLMpopulate(env_, lp_), ZLMERR_PARAM_INCOMPATIBLE);
    }
    const int beg[] = {0}, ind[] = {2, 3};
    const double wt[] = {1, 2};
    ASSERT_EQ(ZLMaddsos(env_, lp_, 1, 2, "1", beg, ind, wt, nullptr), 0);
    EXPECT_EQ(ZLMmipopt(env_, lp_), ZLMERR_NOT_FOR_BENDERS);
}

// With the data check at 2 the entry step runs the model analysis, whose
// warning shows it ran before the search and populate solved the problem
// and before the decomposition found this problem's block too small.
TEST_F(MipOptimize, EntryStepRunsBeforeEachDriver) {
    make_mip_with_starts();
    const int col[] = {1};
    const double huge[] = {2e20};
    ASSERT_EQ(ZLMchgobj(env_, lp_, 1, col, huge), 0);
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 2), 0);
    // Presolve would solve the problem before the decomposition is built.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    for (const width& w : kWidths) {
        SCOPED_TRACE(w.name);
        for (opt_fn f : {w.mipopt, w.populate, w.bendersopt}) {
            // Benders decomposes without a partition of the caller's only
            // under the full strategy.
            const int strategy = f == w.bendersopt ? ZLM_BENDERSSTRATEGY_FULL : ZLM_BENDERSSTRATEGY_AUTO;
            ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, strategy), 0);
            warnings_.clear();
            EXPECT_EQ(f(env_, lp_), f == w.bendersopt ? ZLMERR_BAD_DECOMPOSITION : 0);
            EXPECT_NE(warnings_.find("Warning  1001"), std::string::npos) << warnings_;
            if (f == w.bendersopt) {
                // The record the decomposition left makes populate refuse
                // the problem; a solve with Benders off drops it.
                ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_BENDERSSTRATEGY, ZLM_BENDERSSTRATEGY_OFF), 0);
                ASSERT_EQ(ZLMmipopt(env_, lp_), 0);
            }
        }
        for (refine_fn f : {w.refine, w.refine_ext}) {
            warnings_.clear();
            EXPECT_EQ(f(env_, lp_, 0), 0);
            EXPECT_NE(warnings_.find("Warning  1001"), std::string::npos) << warnings_;
        }
    }
}

TEST_F(MipOptimize, PopulateWithoutPoolCapacityWarnsAndSucceeds) {
    make_mip_with_starts();
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_SOLNPOOLCAPACITY, 0), 0);
    EXPECT_EQ(ZLMLpopulate(env_, lp_), 0);
    EXPECT_EQ(warnings_, "Warning: the solution pool needs a positive capacity in order to be populated.\n");
    EXPECT_EQ(errors_, "");
    ZLMLPptr linear = make_problem();
    EXPECT_EQ(ZLMpopulate(env_, linear), ZLMERR_NOT_MIP);
    ZLMfreeprob(env_, &linear);
}

// NULL group begins are refused at the edge, before anything is
// allocated; given begins are copied, and a copy that cannot be made leaves
// nothing behind and the starts as they were.
TEST_F(MipOptimize, ExtendedRefinementWidensBeginsOnEveryPath) {
    make_mip_with_starts();
    zlmenv* e = raw_env();
    const double pref[] = {1.0, 2.0};
    const int beg[] = {0, 1}, ind[] = {0, 1};
    const char kind[] = {ZLM_CON_LOWER_BOUND, ZLM_CON_UPPER_BOUND};
    for (const int* begins : {static_cast<const int*>(nullptr), beg}) {
        SCOPED_TRACE(begins == nullptr ? "NULL begins" : "begins");
        mem_block_list list;
        mem_block_list_init(&list, e->allocator);
        mem_allocator* saved = e->allocator;
        e->allocator = &list.ops;
        mem_fault_inject_after(1);
        const int rc = ZLMrefinemipstartconflictext(env_, lp_, 0, 2, 2, pref, begins, ind, kind);
        mem_fault_inject_after(0);
        EXPECT_TRUE(mem_block_list_is_empty(&list) != 0);
        mem_block_list_free_all(&list);
        e->allocator = saved;
        EXPECT_EQ(rc, begins == nullptr ? ZLMERR_NULL_POINTER : ZLMERR_NO_MEMORY);
        EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 2);
    }
    // With memory to spare the refinement runs; what it leaves is the
    // problem's own (the results of its sub-problem solves), so blocks are
    // counted on the failing paths above only.
    EXPECT_EQ(ZLMSrefinemipstartconflictext(env_, lp_, 1, 2, 2, pref, beg, ind, kind), 0);
    EXPECT_EQ(ZLMgetnummipstarts(env_, lp_), 2);
}

}  // namespace
}  // namespace zelmo::miptest
