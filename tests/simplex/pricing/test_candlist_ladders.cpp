// The pricing candidate list against brute force over random update
// streams (ties included, in both of its modes), its mode switch, and the
// tolerance ladders.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "env/env.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {
namespace {

// The index of the most negative key, lowest index on ties, -1 when none;
// ratio keys divide by w first.
int brute(const std::vector<double>& v, const std::vector<double>& mult, const std::vector<double>* w = nullptr) {
    int best = -1;
    double bk = 0.0;
    for (int i = 0; i < static_cast<int>(v.size()); ++i) {
        const double k = w != nullptr ? v[i] / (*w)[i] * mult[i] : v[i] * mult[i];
        if (k < bk) {
            bk = k;
            best = i;
        }
    }
    return best;
}

struct stream_case {
    const char* name;
    int n;
    int changes;      // keys changed per step
    int levels;       // distinct values drawn (few levels: many ties)
    bool weighted;    // multipliers from a row-estimate record
    bool ratio;       // keys value / weight, the weights changing with the values
    bool no_mult = false;  // no row-estimate record at all
    bool near = false;     // values and weights a few units in the last place apart
    int mult_count = -1;   // columns the multipliers cover (-1: all)
};

TEST(PriceCandlist, AgreesWithBruteForceOverUpdateStreams) {
    const stream_case cases[] = {
        {"few changes, ties", 400, 3, 5, false, false},
        {"few changes, distinct", 400, 2, 1000000, true, false},
        {"many changes", 300, 120, 7, false, false},
        {"mixed", 1000, 10, 20, true, false},
        // Squares over powers of four: many equal ratios.
        {"ratio, ties", 500, 4, 5, false, true},
        {"ratio, weighted, many changes", 300, 100, 9, true, true},
        // Ratio keys that differ only in their last bits, in both modes:
        // the scan must key them exactly, ties to the lower index.
        {"ratio, no multipliers, near ties, scan", 400, 150, 5, false, true, true, true},
        {"ratio, no multipliers, near ties, heap", 400, 3, 5, false, true, true, true},
        // Multipliers over the first columns only, a count off the blocks
        // of the scan: the multiplied and the plain ranges meet mid-block.
        {"multipliers over part, scan", 403, 160, 9, true, false, false, false, 251},
        {"multipliers over part, ties, heap", 403, 3, 5, true, false, false, false, 251},
        {"multipliers over part, near ties, scan", 203, 90, 5, true, false, false, true, 37},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(42);
        std::vector<char> block(static_cast<std::size_t>(spx_candlist_size(c.n)) + 16);
        std::vector<double> weights(c.n, 1.0);
        row_estimate est{};
        est.count = c.mult_count >= 0 ? c.mult_count : c.n;
        est.weights = weights.data();
        if (c.weighted)
            for (int i = 0; i < est.count; ++i) weights[i] = 0.5 + (rng() % 8) / 4.0;
        price_candlist list{};
        spx_candlist_init(&list, block.data(), c.n, c.no_mult ? nullptr : &est);
        // Up to two units in the last place off, either way.
        auto nudge = [&](double x) {
            const double ulp = 2.220446049250313e-16;
            return c.near ? x * (1.0 + ulp * static_cast<double>(static_cast<int>(rng() % 5) - 2)) : x;
        };
        auto draw = [&] {
            const int level = static_cast<int>(rng() % c.levels) - c.levels / 2;
            return c.ratio ? nudge(-static_cast<double>(level * level) * (level < 0 ? 1.0 : -0.5))
                           : nudge(static_cast<double>(level));
        };
        auto draw_ratio = [&] { return nudge(static_cast<double>(1 << (2 * (rng() % 3)))); };
        std::vector<double> v(c.n), rw(c.n, 1.0);
        for (double& x : v) x = draw();
        if (c.ratio)
            for (double& x : rw) x = draw_ratio();
        const std::vector<double>* wp = c.ratio ? &rw : nullptr;
        bool saw_heap = false;
        for (int step = 0; step < 400; ++step) {
            const int got = c.ratio ? spx_candlist_select_ratio(nullptr, &list, v.data(), rw.data())
                                    : spx_candlist_select(nullptr, &list, v.data());
            ASSERT_EQ(got, brute(v, weights, wp)) << "step " << step << " mode " << list.mode;
            saw_heap = saw_heap || list.mode == 0;
            std::vector<int> changed;
            for (int k = 0; k < c.changes; ++k) {
                const int i = static_cast<int>(rng() % c.n);
                v[i] = draw();
                if (c.ratio && rng() % 2 == 0) rw[i] = draw_ratio();
                changed.push_back(i);
            }
            // Now and then every key moves at once: the owner resets.
            if (step % 97 == 96) {
                for (double& x : v) x = draw();
                spx_candlist_reset(&list);
            } else if (c.ratio) {
                spx_candlist_update_ratio(nullptr, &list, v.data(), rw.data(), static_cast<int>(changed.size()),
                                          changed.data());
            } else {
                spx_candlist_update(nullptr, &list, v.data(), static_cast<int>(changed.size()), changed.data());
            }
        }
        // Small change rates must have used the kept heap at some point.
        if (c.n > 10 * c.changes) { EXPECT_TRUE(saw_heap); }
    }
}

TEST(PriceCandlist, BoundedVariantAgreesWithBruteForce) {
    const int n = 300;
    std::mt19937 rng(5);
    std::vector<char> block(static_cast<std::size_t>(spx_candlist_size(n)) + 16);
    price_candlist list{};
    spx_candlist_init(&list, block.data(), n, nullptr);
    std::vector<double> v(n), lo(n), up(n);
    std::vector<int> flags(n);
    const double x = 0.5;
    auto fill = [&](int i) {
        v[i] = static_cast<double>(static_cast<int>(rng() % 9) - 4);
        flags[i] = rng() % 4 != 0;
        lo[i] = rng() % 5 == 0 ? -1e20 : 0.0;
        up[i] = rng() % 5 == 0 ? 1e20 : 3.0;
    };
    for (int i = 0; i < n; ++i) fill(i);
    for (int step = 0; step < 300; ++step) {
        int want = -1;
        for (int i = 0; i < n; ++i)
            if (v[i] < -x && flags[i] && up[i] < 1e20 && lo[i] > -1e20 && (want < 0 || v[i] < v[want])) want = i;
        ASSERT_EQ(spx_candlist_select_bounded(nullptr, &list, v.data(), flags.data(), lo.data(), up.data(), x), want)
            << "step " << step;
        std::vector<int> changed;
        for (int k = 0; k < 3; ++k) {
            const int i = static_cast<int>(rng() % n);
            fill(i);
            changed.push_back(i);
        }
        spx_candlist_update_bounded(nullptr, &list, v.data(), 3, changed.data(), flags.data(), x, lo.data(), up.data());
    }
}

TEST(PriceCandlist, EntersTheKeptListAtTheTwentyFirstUpdate) {
    const int n = 100000;
    std::vector<char> block(static_cast<std::size_t>(spx_candlist_size(n)) + 16);
    price_candlist list{};
    spx_candlist_init(&list, block.data(), n, nullptr);
    std::vector<double> v(n, 1.0);
    v[17] = -1.0;
    int changed[5] = {1, 2, 3, 4, 5};
    for (int k = 1; k <= 21; ++k) {
        EXPECT_EQ(spx_candlist_select(nullptr, &list, v.data()), 17);
        spx_candlist_update(nullptr, &list, v.data(), 5, changed);
        EXPECT_EQ(list.mode, k < 21 ? 1 : 0) << "update " << k;
    }
    // With every key non-negative the list answers -1 and starts over.
    v[17] = 2.0;
    spx_candlist_reset(&list);
    EXPECT_EQ(spx_candlist_select(nullptr, &list, v.data()), -1);
    EXPECT_EQ(list.mode, 1);
    EXPECT_EQ(list.uses, 0);
    EXPECT_EQ(list.change_sum, 0.0);
}

// ---------------------------------------------------------------- ladders

struct ladder_case {
    const char* name;
    void (*step)(double*);
    double from;
    double to;
};

TEST(ToleranceLadders, StepTables) {
    const ladder_case cases[] = {
        {"pivot threshold up from 0.01", spx_raise_pivot_threshold, 0.01, 0.1},
        {"pivot threshold up from 0.5", spx_raise_pivot_threshold, 0.5, 0.6},
        {"pivot threshold capped", spx_raise_pivot_threshold, 0.95, 0.99999},
        {"lower from 1e-5", spx_lower_tolerance, 1e-5, 1e-6},
        {"lower from 5e-6 floors at 1e-6", spx_lower_tolerance, 5e-6, 1e-6},
        {"lower from the 1e-6 floor", spx_lower_tolerance, 1e-6, 1e-6 / 3.17},
        {"lower from the 1e-7 floor", spx_lower_tolerance, 1e-7, 1e-7 / 1.33},
        {"lower from the 1e-8 floor", spx_lower_tolerance, 1e-8, 1e-8 / 1.16},
        {"lower from the 1e-9 floor", spx_lower_tolerance, 1e-9, 0.9e-9 + 1e-11},
        {"lower below 1e-10", spx_lower_tolerance, 1e-10, 1e-10 / 1.01},
        {"raise from 6e-5", spx_raise_tolerance, 6e-5, 1e-4},
        {"raise from 1e-6", spx_raise_tolerance, 1e-6, 2e-6},
        {"raise from 1e-4", spx_raise_tolerance, 1e-4, 1.1e-4},
        {"second lower from 1e-5", spx_lower_tolerance_b, 1e-5, 1e-6},
        {"second lower from the 1e-7 floor", spx_lower_tolerance_b, 1e-7, 1e-7 / 4.64},
        {"second lower from the 1e-9 floor", spx_lower_tolerance_b, 1e-9, 0.5e-9 + 5e-12},
        {"second lower below", spx_lower_tolerance_b, 1e-11, 1e-11 / 1.01},
    };
    for (const ladder_case& c : cases) {
        double t = c.from;
        c.step(&t);
        EXPECT_DOUBLE_EQ(t, c.to) << c.name;
    }
}

}  // namespace
}  // namespace zelmo
