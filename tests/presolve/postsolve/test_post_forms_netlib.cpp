// Linear forms on presolved netlib models: a crushed form at the reduced
// optimum plus its offset is the original form at the uncrushed optimum,
// uncrush then crush gives the reduced form back, the presolve status
// agrees with the crush of x, and threads crushing at once after the
// thread preparation get the serial results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "common/lp_test_util.hpp"
#include "env/child_env.hpp"
#include "env/env.hpp"
#include "presolve/postsolve/post_forms.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"

namespace {

// A sparse linear form: ind and val run in parallel, offset is the constant beside them. code
// keeps the return value of the call that produced the form; it stays 0 for forms drawn at random.
// The crush and uncrush helpers empty both arrays when code is not 0.
struct form {
    std::vector<int> ind;
    std::vector<double> val;
    double offset = 0.0;
    int code = 0;
};

// Exact comparison, with no tolerance on the doubles and with entry order counting: indices 1, 2
// and 2, 1 are different here even with matching coefficients. The thread test relies on this; the
// optimum test compares through dense_of instead.
bool operator==(const form& a, const form& b) {
    return a.code == b.code && a.ind == b.ind && a.val == b.val && a.offset == b.offset;
}

// The form as column to coefficient, a repeated index keeping its later one.
std::map<int, double> dense_of(const form& f) {
    std::map<int, double> out;
    // Plain assignment rather than a sum: indices 3, 5, 3 with values 1, 2, 4 give 3 to 4 and 5 to
    // 2.
    for (size_t k = 0; k < f.ind.size(); ++k) out[f.ind[k]] = f.val[k];
    return out;
}

// Goes through dense_of so that a repeated index counts once. The form's offset is left out, so
// callers add it where it belongs.
double value_at(const form& f, const std::vector<double>& x) {
    double s = 0.0;
    for (const auto& [j, v] : dense_of(f)) s += v * x[static_cast<size_t>(j)];
    return s;
}

class PostFormsNetlib : public lptest::env_lp_test {
protected:
    // Reads and presolves a model and keeps its reduced problem.
    void presolve(const char* model) {
        ASSERT_EQ(ZLMreadcopyprob(env_, lp_, lptest::netlib(model).c_str(), nullptr), 0);
        ASSERT_EQ(ZLMpresolve(env_, lp_, ZLM_ALG_DUAL), 0);
        ASSERT_EQ(ZLMgetredlp(env_, lp_, &red_), 0);
        ASSERT_NE(red_, nullptr);
        // The helpers below size their arrays from n_ and rn_, so presolve has to run before any
        // of them, and again after a new model is read.
        n_ = ZLMgetnumcols(env_, lp_);
        rn_ = ZLMgetnumcols(env_, red_);
    }
    // Random sparse forms over the problem's columns, half their entries on
    // columns presolve removed, now and then with a repeated index.
    std::vector<form> random_forms(unsigned seed, int count) {
        std::vector<int> pc(static_cast<size_t>(n_)), removed;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_EQ(ZLMgetprestat(env_, lp_, nullptr, pc.data(), nullptr, nullptr, nullptr), 0);
        for (int j = 0; j < n_; ++j)
            if (pc[j] < 0) removed.push_back(j);
        // A fixed seed makes a failing form reproducible from one run to the next.
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> col(0, n_ - 1), len(1, 8);
        // With nothing removed, size() - 1 would wrap around to a huge value, so the range becomes
        // 0 to 0; the pick below then never draws from it.
        std::uniform_int_distribution<size_t> gone(0, removed.empty() ? 0 : removed.size() - 1);
        std::uniform_real_distribution<double> coef(-5.0, 5.0);
        std::vector<form> out(static_cast<size_t>(count));
        for (form& f : out) {
            const int l = len(gen);
            for (int k = 0; k < l; ++k) {
                // Of the values 0 to 11, 0 repeats the form's first index, 1 to 5 take a removed
                // column and 6 to 11 take any column. For the first entry there is nothing to
                // repeat, so 0 counts as a removed pick; with no removed columns, those picks fall
                // through to any column.
                const unsigned pick = gen() % 12;
                f.ind.push_back(k > 0 && pick == 0                 ? f.ind[0]
                                : pick < 6 && !removed.empty() ? removed[gone(gen)]
                                                               : col(gen));
                f.val.push_back(coef(gen));
            }
        }
        return out;
    }
    // The offset of f is not passed in, so the returned offset belongs to this step alone. The
    // same holds for uncrush.
    form crush(const form& f) {
        form out;
        // Room for every reduced column plus one place per input entry: 10 columns and 3 entries
        // give 13. The arrays are cut to the reported length afterwards.
        out.ind.resize(static_cast<size_t>(rn_) + f.ind.size());
        out.val.resize(out.ind.size());
        // Should a call return 0 without setting the length, -1 turns into an enormous size and
        // the resize throws instead of passing unnoticed.
        int plen = -1;
        out.code = ZLMcrushform(env_, lp_, static_cast<int>(f.ind.size()), f.ind.data(),
                                f.val.data(), &plen, &out.offset, out.ind.data(), out.val.data());
        out.ind.resize(out.code == 0 ? static_cast<size_t>(plen) : 0);
        out.val.resize(out.ind.size());
        return out;
    }
    // The mirror of crush: f is over reduced columns, the result over the problem's own, hence
    // arrays of n_ entries.
    form uncrush(const form& f) {
        form out;
        out.ind.resize(static_cast<size_t>(n_));
        out.val.resize(out.ind.size());
        int len = -1;
        out.code = ZLMuncrushform(env_, lp_, static_cast<int>(f.ind.size()), f.ind.data(), f.val.data(), &len,
                                  &out.offset, out.ind.data(), out.val.data());
        out.ind.resize(out.code == 0 ? static_cast<size_t>(len) : 0);
        out.val.resize(out.ind.size());
        return out;
    }
    // Obtained from lp_ and rewritten on each call of presolve.
    ZLMCLPptr red_ = nullptr;
    int n_ = 0, rn_ = 0;
};

TEST_F(PostFormsNetlib, CrushedFormsAtTheReducedOptimum) {
    const auto optima = lptest::known_optima();
    if (optima.empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    // Raised once per model, so afiro draws with 41, sc105 with 42 and finnis, the last, with 47.
    unsigned seed = 41;
    for (const char* model : {"afiro", "sc105", "stocfor1", "capri", "scorpion", "bandm", "finnis"}) {
        SCOPED_TRACE(model);
        presolve(model);
        // The reduced problem solved on its own, its optimum carried back.
        auto* rp = reinterpret_cast<ZLMLPptr>(const_cast<void*>(static_cast<const void*>(red_)));
        // The solve takes a writable handle, which is why the const of red_ is cast away above.
        ASSERT_EQ(ZLMdualopt(env_, rp), 0);
        ASSERT_EQ(ZLMgetstat(env_, rp), ZLM_STAT_OPTIMAL);
        std::vector<double> rx(static_cast<size_t>(rn_)), x(static_cast<size_t>(n_));
        ASSERT_EQ(ZLMgetx(env_, rp, rx.data(), 0, rn_ - 1), 0);
        ASSERT_EQ(ZLMuncrushx(env_, lp_, x.data(), rx.data()), 0);
        // lb and ub copy obj only for its size; the calls below overwrite their contents.
        std::vector<double> obj(static_cast<size_t>(n_)), lb(obj), ub(obj);
        ZLMgetobj(env_, lp_, obj.data(), 0, n_ - 1);
        ZLMgetlb(env_, lp_, lb.data(), 0, n_ - 1);
        ZLMgetub(env_, lp_, ub.data(), 0, n_ - 1);
        double cx = 0.0;
        for (int j = 0; j < n_; ++j) cx += obj[j] * x[j];
        const double want = optima.at(model);
        EXPECT_NEAR(cx, want, 1e-6 * std::max(1.0, std::fabs(want)));

        // The status map agrees with the crush of x: kept columns at their
        // reduced places, fixed ones at the bound they were fixed at.
        std::vector<int> pc(static_cast<size_t>(n_));
        std::vector<double> prex(static_cast<size_t>(rn_ + ZLMgetnumrows(env_, lp_)));
        int prestat = -1;
        ASSERT_EQ(ZLMgetprestat(env_, lp_, &prestat, pc.data(), nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(prestat, 1);
        ASSERT_EQ(ZLMcrushx(env_, lp_, x.data(), prex.data()), 0);
        for (int j = 0; j < n_; ++j) {
            if (pc[j] >= 0) {
                // A kept column's entry is its index in the reduced problem, so it must lie below
                // rn_ before it is used to index prex and rx.
                ASSERT_LT(pc[j], rn_);
                // Exact equality is meant: a kept value is expected to pass through unchanged in
                // both directions.
                EXPECT_EQ(prex[pc[j]], x[j]) << j;
                EXPECT_EQ(rx[pc[j]], x[j]) << j;
            } else if (pc[j] == -1 || pc[j] == -2) {
                // Code -1 is checked against the lower bound and -2 against the upper one. Other
                // negative codes are not checked here.
                EXPECT_EQ(x[j], pc[j] == -1 ? lb[j] : ub[j]) << j;
            }
        }

        int carried = 0;
        for (const form& f : random_forms(seed++, 300)) {
            const form p = crush(f);
            // A form may be refused with this code, which is an accepted outcome; any other
            // non-zero code fails the test.
            if (p.code == ZLMERR_PRESLV_CRUSHFORM) continue;
            ASSERT_EQ(p.code, 0);
            ++carried;
            double mag = 0.0;
            // The tolerance follows the size of the terms, not of their sum, since terms can
            // cancel: 1000 and -999.5 add up to 0.5, but mag is 1999.5 and the tolerance about
            // 2e-4.
            for (const auto& [j, v] : dense_of(f)) mag += std::fabs(v * x[static_cast<size_t>(j)]);
            const double tol = 1e-7 * std::max(1.0, mag);
            const double orig = value_at(f, x);
            ASSERT_NEAR(value_at(p, rx) + p.offset, orig, tol);
            // Back over the problem's columns and crushed again: the same
            // reduced form, the two offsets cancelling.
            const form u = uncrush(p);
            if (u.code == ZLMERR_PRESLV_UNCRUSHFORM) continue;
            ASSERT_EQ(u.code, 0);
            ASSERT_NEAR(value_at(u, x) + u.offset, value_at(p, rx), tol);
            const form q = crush(u);
            ASSERT_EQ(q.code, 0);
            // Compared as maps, because the two crushes may list their entries in different
            // orders. Equal sizes plus every wanted index being found means the index sets are the
            // same.
            const auto want_form = dense_of(p), got_form = dense_of(q);
            ASSERT_EQ(got_form.size(), want_form.size());
            for (const auto& [j, v] : want_form) {
                ASSERT_EQ(got_form.count(j), 1u) << j;
                ASSERT_NEAR(got_form.at(j), v, 1e-9 * std::max(1.0, std::fabs(v))) << j;
            }
            // Uncrushing moves a constant into u.offset and crushing again must take it back out:
            // 3 there calls for -3 in q.offset.
            ASSERT_NEAR(q.offset + u.offset, 0.0, tol);
        }
        // Guards against a run where nearly all of the 300 forms are refused and the checks above
        // hardly execute. A form counts once its crush succeeds, even if its uncrush is then
        // refused.
        EXPECT_GT(carried, 100);
    }
}

// Several threads crush the same forms at once, each in the scratch slot of
// its own clone number, and get exactly what one thread gets alone.
TEST_F(PostFormsNetlib, ThreadsCrushingAtOnceGetTheSerialResults) {
    if (lptest::known_optima().empty()) GTEST_SKIP() << "needs ../shared/data/netlib";
    constexpr int kThreads = 4;
    presolve("bandm");
    auto* env = reinterpret_cast<zelmo::zlmenv*>(env_);
    auto* lp = reinterpret_cast<zelmo::zlmlp*>(lp_);
    const std::vector<form> forms = random_forms(7, 200);
    // Has to come before the threads start, as they share lp and its buffers.
    ASSERT_EQ(zelmo::post_prepare_threads(env, lp, kThreads), 0);
    // Nothing is left to allocate once the threads run.
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_NE(lp->presolve->thread_buf_a[t], nullptr);
        ASSERT_NE(lp->presolve->thread_buf_b[t], nullptr);
    }
    std::vector<zelmo::zlmenv*> clones(kThreads, nullptr);
    for (int t = 0; t < kThreads; ++t) {
        int status = 0;
        clones[t] = zelmo::env_clone_for_thread(env, 0, &status);
        ASSERT_NE(clones[t], nullptr) << status;
        // Each clone is created with the same 0 argument, so the distinct number is set here; with
        // equal numbers, threads would work in one another's scratch slot.
        clones[t]->thread_number = t;
    }
    // Each thread crushes every form and uncrushes what it got back.
    std::vector<std::vector<form>> got(kThreads), back(kThreads);
    std::vector<std::thread> team;
    for (int t = 0; t < kThreads; ++t)
        team.emplace_back([&, t] {
            // Three rounds over 200 forms make 600 crushes per thread, which gives the threads
            // more time to overlap. Only the last round is kept.
            for (int round = 0; round < 3; ++round)
                for (const form& f : forms) {
                    form out;
                    out.ind.resize(static_cast<size_t>(rn_) + f.ind.size());
                    out.val.resize(out.ind.size());
                    int plen = -1;
                    out.code = zelmo::post_crush_form(clones[t], lp, static_cast<int>(f.ind.size()), f.ind.data(),
                                                      f.val.data(), &plen, &out.offset, out.ind.data(),
                                                      out.val.data(), 1);
                    out.ind.resize(out.code == 0 ? static_cast<size_t>(plen) : 0);
                    out.val.resize(out.ind.size());
                    form up;
                    up.ind.resize(static_cast<size_t>(n_));
                    up.val.resize(up.ind.size());
                    int len = -1;
                    // After a refused crush, out is empty and this call gets a form of length 0.
                    // The serial pass below does the same, so the results stay comparable.
                    up.code = zelmo::post_uncrush_form(clones[t], lp, static_cast<int>(out.ind.size()),
                                                       out.ind.data(), out.val.data(), &len, &up.offset,
                                                       up.ind.data(), up.val.data());
                    up.ind.resize(up.code == 0 ? static_cast<size_t>(len) : 0);
                    up.val.resize(up.ind.size());
                    if (round < 2) continue;
                    // No lock is needed: each thread appends only to its own inner vector, and the
                    // outer ones already have their full size. Appending in form order makes
                    // got[t][k] the result for forms[k].
                    got[t].push_back(std::move(out));
                    back[t].push_back(std::move(up));
                }
        });
    // All threads must be finished before the clones are freed and the results read.
    for (std::thread& th : team) th.join();
    for (int t = 0; t < kThreads; ++t) zelmo::env_free_child(env, &clones[t]);
    int carried = 0;
    for (size_t k = 0; k < forms.size(); ++k) {
        const form serial = crush(forms[k]);
        const form serial_back = uncrush(serial);
        // Counts forms that survive both directions and come back with at least one entry, so that
        // matching failures or empty results alone cannot satisfy the final check.
        carried += serial.code == 0 && serial_back.code == 0 && !serial_back.ind.empty();
        for (int t = 0; t < kThreads; ++t) {
            ASSERT_TRUE(got[t][k] == serial) << "form " << k << " thread " << t;
            ASSERT_TRUE(back[t][k] == serial_back) << "form " << k << " thread " << t;
        }
    }
    EXPECT_GT(carried, 100);
}

}  // namespace
