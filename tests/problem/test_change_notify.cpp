// Every change code drops exactly the derived data its change makes wrong:
// a fully populated problem is notified with each code and the surviving
// records are compared with the table of the code.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "mip/benders/benders.hpp"
#include "cholesky/ldl/ldl.hpp"
#include "env/attached.hpp"
#include "analysis/analysis.hpp"
#include "barrier/barrier.hpp"
#include "lu/lu.hpp"
#include "mip/mip_records.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem_fixture.hpp"
#include "qp/qp.hpp"
#include "qp/qp_factor.hpp"
#include "simplex/simplex.hpp"

namespace zelmo::test {
namespace {

using aspects = std::set<std::string>;

// Reads the words between white space into a set, so the order of the names in a table entry does
// not matter and a repeated name counts once. Text without words gives an empty set. No name is
// checked here: a misspelled one erases nothing in survivors(), and the comparison for that code
// then fails.
aspects split(const char* text) {
    aspects out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

// Aspects that live inside another record go with it.
const std::map<std::string, aspects> kInside = {
    {"work", {"work-flag1", "work-flag2"}},
    {"factor", {"factor-valid"}},
    {"solution", {"sol-current", "sol-exists"}},
    {"rowwise", {"rowwise-valid"}},
    {"q-sub", {"q-sub-factor-valid", "q-sub-bounds"}},
    {"dual", {"ratio-costs", "dual-norms"}},
};

// Names records only, because survivors() adds the flags that kInside lists under them: these 15
// names remove 25 aspects. Not covered are base, link-marker, q-factors, basis, protected, scale
// and pm1, so a code that also drops one of these must name it itself.
const char* const kDropAll = "copy2 status primal dual work factor solution rowwise iis conflict presolve barrier q-sub sifting benders";

// Holds both sides of the comparison: populated() builds a problem with every aspect present,
// observe() turns its state into a set of names, and survivors() works out which names should be
// left. A new kind of derived data needs an entry in populated() and in observe(), and one in
// kInside if it lives inside another record.
class ChangeNotify : public ProblemTest {
protected:
    // Takes one record from the environment's own allocator, the same one that serves the rest of
    // the problem, so that the library can release it when a change code drops it.
    template <class T>
    T* block() {
        return blk_calloc<T>(env_allocator(env_), 1);
    }

    // Fills in every record that observe() looks for and sets each flag to a value that counts as
    // present. Checks in here are EXPECT and not ASSERT, because a fatal googletest assertion
    // needs a function that returns void and this one returns the problem.
    zlmlp* populated() {
        zlmlp* lp = make_problem();
        const std::int32_t stat[1] = {1};
        EXPECT_EQ(lp_copy_basis_values(env_, lp, stat, stat, nullptr, nullptr, nullptr, nullptr, 0), 0);
        lp->base = make_problem();
        lp->copy2 = make_problem();
        // Any nonzero value would count as present; NameChangeKeepsTheBaseBasis relies on this
        // exact 7.
        lp->status = 7;
        lp->pspx = block<primal_simplex_state>();
        lp->dspx = block<dual_simplex_state>();
        lp->dspx->costs_valid = 1;
        lp->dspx->norms = block<dnorm_set>();
        lp->dspx->norms->valid = 1;
        // Must come before the two flags below, which are written through the spx_work pointer
        // that this call sets up.
        EXPECT_EQ(lp_prepare_simplex_record(env_, lp, 3, 0.01), 0);
        lp->spx_work->start_ready = 1;
        lp->spx_work->aux_ready = 1;
        lp->factor = lu_factor_new(env_, 0, 0);
        lp->factor->factored = 1;
        EXPECT_EQ(lp_solution_prepare(env_, lp, 1), 0);
        lp->solution->current = 1;
        lp->solution->exists = 1;
        lp->rowwise = block<rowwise_matrix>();
        lp->rowwise->valid = 1;
        // The marker is not set here. observe() counts it as present as long as it differs from
        // -1, the value that a code dropping link-marker has to leave behind.
        lp->node_link = block<mip_node_link>();
        lp->iis = block<iis_record>();
        lp->conflict = block<conflict_record>();
        lp->presolve = block<presolve_state>();
        lp->barrier = block<barrier_work>();
        lp->sifting = block<sifting_state>();
        lp->benders = block<benders_record>();
        lp->q_obj = block<q_objective>();
        // An empty factor record of Q: released with its (absent) parts.
        lp->q_obj->chol = blk_calloc<qp_q_factor>(env_allocator(env_), 1);
        // A factor record of its own kind: it is released whole.
        EXPECT_EQ(qpbar_factor_create(env_, reinterpret_cast<ldl_factor**>(&lp->q_obj->ldl), 2), 0);
        // As the builder leaves it: on no environment's list.
        zlmlp* kkt = make_problem();
        env_detach(env_, kAttachProblem, kkt);
        kkt->factor = lu_factor_new(env_, 1, 1);
        kkt->factor->factored = 1;
        kkt->kkt_info = block<qp_kkt_info>();
        kkt->kkt_info->bounds_current = 1;
        lp->q_obj->kkt = kkt;
        lp->protected_cols = block<protected_cols_record>();
        lp->data->rowscale_store = blk_alloc<double>(env_allocator(env_), 1);
        lp->data->colscale_store = blk_alloc<double>(env_allocator(env_), 1);
        lp->data->scale_mode = 0;
        // Any class but -1 counts as known. AdvancedStartResetWalksTheBaseChain gives the base
        // problems 3 and expects -1 everywhere afterwards.
        lp->data->pm1_class = 5;
        return lp;
    }

    // Turns the state of the problem into names. Pointers that a code may free are tested before
    // they are followed, but node_link and q_obj are followed at once, so they have to outlive
    // every notification. The same holds for the norms while the dual record lives, and for the
    // factor and kkt_info while the sub-problem lives.
    static aspects observe(const zlmlp* lp) {
        aspects a;
        auto add = [&](bool present, const char* name) {
            if (present) a.insert(name);
        };
        add(lp->base != nullptr, "base");
        add(lp->copy2 != nullptr, "copy2");
        add(lp->status != 0, "status");
        add(lp->pspx != nullptr, "primal");
        add(lp->dspx != nullptr, "dual");
        add(lp->dspx != nullptr && lp->dspx->costs_valid, "ratio-costs");
        add(lp->dspx != nullptr && lp->dspx->norms->valid, "dual-norms");
        add(lp->spx_work != nullptr, "work");
        add(lp->spx_work != nullptr && lp->spx_work->start_ready, "work-flag1");
        add(lp->spx_work != nullptr && lp->spx_work->aux_ready, "work-flag2");
        add(lp->factor != nullptr, "factor");
        // The record and its valid flag are separate aspects, so the table can tell freeing from
        // invalidating: code 2 frees the factor, while code 42 keeps it and only clears the flag.
        add(lp->factor != nullptr && lp->factor->factored, "factor-valid");
        add(lp->solution != nullptr, "solution");
        add(lp->solution != nullptr && lp->solution->current, "sol-current");
        add(lp->solution != nullptr && lp->solution->exists, "sol-exists");
        add(lp->rowwise != nullptr, "rowwise");
        add(lp->rowwise != nullptr && lp->rowwise->valid, "rowwise-valid");
        add(lp->node_link->marker != -1, "link-marker");
        add(lp->iis != nullptr, "iis");
        add(lp->conflict != nullptr, "conflict");
        add(lp->presolve != nullptr, "presolve");
        add(lp->barrier != nullptr, "barrier");
        add(lp->sifting != nullptr, "sifting");
        add(lp->benders != nullptr, "benders");
        add(lp->q_obj->kkt != nullptr, "q-sub");
        add(lp->q_obj->kkt != nullptr && lp->q_obj->kkt->factor->factored, "q-sub-factor-valid");
        add(lp->q_obj->kkt != nullptr && lp->q_obj->kkt->kkt_info->bounds_current != 0, "q-sub-bounds");
        add(lp->q_obj->chol != nullptr, "q-factors");
        add(lp->basis != nullptr, "basis");
        add(lp->protected_cols != nullptr, "protected");
        add(lp->data->rowscale_store != nullptr, "scale");
        add(lp->data->pm1_class != -1, "pm1");
        return a;
    }

    // Takes the dropped names out of the full set, together with whatever lives inside them. For
    // code 2 the six names base, factor, solution, presolve, barrier and pm1 also take
    // factor-valid, sol-current and sol-exists, so 9 of the 32 aspects go and 23 must remain.
    static aspects survivors(const aspects& all, const aspects& dropped) {
        aspects out = all;
        for (const auto& d : dropped) {
            out.erase(d);
            // One level of lookup is enough, since no inner name in kInside is itself a key.
            // Erasing a name that is already gone does nothing.
            if (auto it = kInside.find(d); it != kInside.end())
                for (const auto& inner : it->second) out.erase(inner);
        }
        return out;
    }
};

// The dropped names are separated by blanks. A record's name stands for the record and its flags,
// a flag's name for the flag alone.
struct code_case {
    int code;
    std::string dropped;
};

// Builds the entry of a code that drops nearly everything. With base and pm1 added, as for code 7,
// 27 aspects go and five stay: link-marker, basis, protected, scale and q-factors. Code 66 passes
// false because it keeps the chain of base problems.
std::string with_drop_all(const char* extra, bool base) {
    return std::string(base ? "base " : "") + kDropAll + " " + extra;
}

// The expected effect of each change code. A code that starts or stops dropping a record needs its
// entry changed here, since the test fails on a record too many as well as on one too few.
const std::vector<code_case>& cases() {
    static const std::vector<code_case> table = {
        {0, ""},
        {67, ""},
        {-5, ""},
        {15, ""}, {21, ""}, {22, ""}, {48, ""}, {60, ""},
        {1, "base presolve barrier pm1"},
        {2, "base factor solution presolve barrier pm1"},
        {3, "base copy2 status rowwise-valid link-marker sol-current ratio-costs work-flag1 work-flag2 iis conflict presolve barrier q-sub sifting benders pm1"},
        {4, "base copy2 status sifting rowwise-valid sol-current ratio-costs work-flag2 iis conflict presolve barrier q-sub-bounds benders"},
        {5, "copy2 status sifting rowwise-valid sol-current ratio-costs work-flag1 work-flag2 iis conflict presolve barrier q-sub"},
        {6, "base copy2 status rowwise-valid link-marker iis conflict presolve barrier q-sub sifting benders pm1"},
        {7, with_drop_all("pm1", true)},
        {8, "base copy2 status iis conflict presolve barrier q-sub sifting benders pm1"},
        {10, "base copy2 status iis conflict presolve barrier q-sub sifting benders pm1"},
        {12, "base copy2 status sol-current ratio-costs presolve barrier q-sub q-factors benders sifting"},
        {13, "base copy2 sifting status sol-current ratio-costs presolve barrier q-sub q-factors benders"},
        {16, "base copy2 status sifting sol-current ratio-costs presolve barrier q-sub benders"},
        {17, with_drop_all("basis protected scale pm1", true)},
        {18, with_drop_all("pm1", true)},
        {24, "base copy2"},
        {25, with_drop_all("q-factors pm1", true)},
        {29, "base copy2 sol-exists status rowwise-valid link-marker primal dual work iis conflict presolve barrier q-sub sifting benders pm1"},
        {30, "base copy2 status rowwise-valid link-marker primal dual work factor solution iis conflict presolve barrier q-sub sifting benders pm1"},
        {32, "base copy2 status rowwise-valid link-marker primal dual work factor solution iis conflict presolve barrier q-sub sifting benders pm1"},
        {35, "base copy2 status rowwise-valid link-marker primal dual work factor solution iis conflict presolve barrier q-sub pm1 benders"},
        {36, "status rowwise-valid link-marker sol-current dual barrier sifting benders"},
        {37, "status sol-current dual barrier sifting benders"},
        {38, "status primal barrier sifting benders"},
        {40, "status primal dual work factor solution rowwise sifting benders"},
        {41, "status primal dual work factor solution rowwise barrier sifting benders"},
        {42, "copy2 status rowwise-valid sol-current ratio-costs dual-norms factor-valid sol-exists barrier presolve q-sub-factor-valid sifting"},
        {43, "copy2 status rowwise-valid sol-current ratio-costs dual-norms factor-valid sol-exists barrier presolve q-sub-factor-valid sifting"},
        {44, "status rowwise-valid sol-current ratio-costs dual-norms factor-valid sol-exists barrier q-sub-factor-valid sifting"},
        {45, "dual-norms"},
        {46, "status ratio-costs dual-norms primal factor solution rowwise barrier benders"},
        {52, "rowwise-valid sol-current ratio-costs work-flag1 work-flag2 dual-norms factor-valid sol-exists sifting"},
        {53, "copy2 status presolve sifting"},
        {54, "rowwise-valid sol-current ratio-costs dual-norms sifting"},
        {55, "sol-current ratio-costs sifting"},
        {57, with_drop_all("basis", true)},
        {58, "primal dual work factor rowwise"},
        {59, "base copy2 status rowwise-valid link-marker sol-current ratio-costs work-flag1 work-flag2 iis conflict presolve barrier q-sub sifting benders pm1"},
        {62, "status sifting benders"},
        {63, with_drop_all("basis pm1", true)},
        {64, "status"},
        {65, "status primal dual barrier work factor solution rowwise sifting"},
        {66, with_drop_all("basis pm1 scale q-factors", false)},
    };
    return table;
}

TEST_F(ChangeNotify, EachCodeDropsExactlyItsRecords) {
    for (const auto& c : cases()) {
        // A notification destroys records, so every code gets a freshly populated problem.
        zlmlp* lp = populated();
        const aspects all = observe(lp);
        // Proves that all 32 aspects are there before the change. An aspect missing from the start
        // would look as if it had been dropped correctly. Raise the number when observe() learns a
        // new name.
        ASSERT_EQ(all.size(), 32u);
        chg_notify(env_, lp, c.code);
        EXPECT_EQ(observe(lp), survivors(all, split(c.dropped.c_str()))) << "code " << c.code;
        lp_free(env_, &lp);
    }
}

// Freeing the base problem copies its basis into a problem that has none
// (code 24 changes names only: status and solution stay).
TEST_F(ChangeNotify, NameChangeKeepsTheBaseBasis) {
    zlmlp* lp = populated();
    // populated() gave the problem a basis of its own, which has to go first, or the one from the
    // base would have no empty place to fill.
    lp_drop_basis(env_, lp);
    const std::int32_t stat[1] = {1};
    ASSERT_EQ(lp_copy_basis_values(env_, lp->base, stat, stat, nullptr, nullptr, nullptr, nullptr, 0), 0);
    chg_notify(env_, lp, 24);
    EXPECT_EQ(lp->base, nullptr);
    EXPECT_EQ(lp->copy2, nullptr);
    // The problem had no basis before the notification and its base is now gone, so this one was
    // handed over while the base was being freed.
    EXPECT_NE(lp->basis, nullptr);
    EXPECT_EQ(lp->status, 7);
    EXPECT_NE(lp->solution, nullptr);
}

// While a change is mirrored into the presolved copy, codes that drop the
// presolved copy keep it.
TEST_F(ChangeNotify, MirroredPresolvedCopySurvives) {
    zlmlp* lp = populated();
    // Has to be set before the notification. The table lists presolve among the records that code
    // 30 drops, so only this mode can explain why the copy is still there.
    lp->presolve->keep_mode = kInStepMirroring;
    chg_notify(env_, lp, 30);
    EXPECT_NE(lp->presolve, nullptr);
    // The mode is switched back after the check, so mirroring lasts just for the one notification.
    lp->presolve->keep_mode = kInStepOff;
}

// Code 66 resets the whole chain of base problems and frees none of them.
TEST_F(ChangeNotify, AdvancedStartResetWalksTheBaseChain) {
    zlmlp* lp = populated();
    zlmlp* b1 = lp->base;
    // Makes a chain of three problems, lp to b1 to b2. With a single base, a reset that stopped
    // after the first step would go unnoticed.
    zlmlp* b2 = make_problem();
    b1->base = b2;
    // Gives each base problem something to lose, as populated() did for lp itself: without a basis
    // and a known class the checks at the end would prove nothing about them.
    for (zlmlp* p : {b1, b2}) {
        const std::int32_t stat[1] = {1};
        ASSERT_EQ(lp_copy_basis_values(env_, p, stat, stat, nullptr, nullptr, nullptr, nullptr, 0), 0);
        p->data->pm1_class = 3;
    }
    chg_notify(env_, lp, 66);
    // The links are checked first, because the loop below still reads b1 and b2 and they must not
    // have been freed.
    EXPECT_EQ(lp->base, b1);
    EXPECT_EQ(b1->base, b2);
    for (zlmlp* p : {lp, b1, b2}) {
        EXPECT_EQ(p->basis, nullptr);
        EXPECT_EQ(p->data->pm1_class, -1);
    }
}

}  // namespace
}  // namespace zelmo::test
