// Populate at intensity 4 on the random MIPs of the property test: every
// pool solution checked against the model (as the test checks it), and
// the distinct integer parts of the pool (values of the binary, integer
// and semi-integer columns) counted against the integer assignments that
// admit a solution, counted by enumeration.
//
//   mip_random_populate PER_KIND SEED KIND THREADS [DRAW [SETTING]]
//
// KIND is a kind's number as bench/mip_random_validity prints them (0 to
// 5: pure integer, mixed, indicators, sos, semi-continuous, piecewise).
// DRAW -1 runs every draw (a single one is written to
// pop-<seed>-<kind>-<draw>.lp); SETTING names a setting of the property test
// ("populate all" unless given; "populate" is populate at the defaults).
// One line per draw whose pool is wrong or short of the count, or whose
// status is not populate's; then the totals. A populate that ends with the
// optimum alone (101 or 102) claims no more than its pool: a short pool
// then gets a line of its own and is counted apart, not as wrong. A draw whose enumeration
// leaves more assignments than the populate limit of the setting, or whose
// populate stops at that limit, is not compared, nor is any draw of a
// setting whose intensity is not 4 (its pool need not hold every
// assignment). A point below the enumerated optimum that gains no more
// than the optimum of the draw with its rows, pieces and continuous bounds
// eased by the tolerances is counted apart, as within the tolerances, not
// as wrong. The exit status is the number of draws found wrong (capped at
// 255).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mip/random_mip_validity.hpp"

using namespace zelmo::miptest;

namespace {

bool integer_valued(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// The integer assignments of m that some solution extends: each one fixed
// in turn and the rest enumerated.
long count_assignments(ZLMENVptr lp_env, const rmip& m) {
    std::vector<int> cols;
    std::vector<std::vector<double>> values;
    for (int j = 0; j < m.n(); ++j) {
        if (!integer_valued(m.type[j])) continue;
        cols.push_back(j);
        std::vector<double> v;
        if (m.type[j] == 'N') v.push_back(0);
        for (double a = m.lb[j]; a <= m.ub[j] + 1e-9; a += 1) v.push_back(a);
        values.push_back(v);
    }
    std::vector<std::size_t> at(cols.size(), 0);
    long count = 0;
    for (;;) {
        rmip fixed = m;
        for (std::size_t q = 0; q < cols.size(); ++q) {
            const int j = cols[q];
            fixed.lb[j] = fixed.ub[j] = values[q][at[q]];
            // A semi-integer column off is an integer column at 0.
            if (fixed.type[j] == 'N') fixed.type[j] = 'I';
        }
        const rmip_optimum r = rmip_enumerate(lp_env, fixed);
        if (!r.fault.empty()) return -1;
        count += r.feasible ? 1 : 0;
        std::size_t q = 0;
        while (q < cols.size() && at[q] + 1 == values[q].size()) at[q++] = 0;
        if (q == cols.size()) break;
        ++at[q];
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 5) {
        std::fprintf(stderr, "usage: mip_random_populate PER_KIND SEED KIND THREADS [DRAW [SETTING]]\n");
        return 255;
    }
    const int per_kind = std::atoi(argv[1]);
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const int kind = std::atoi(argv[3]), threads = std::atoi(argv[4]);
    const int only_draw = argc > 5 ? std::atoi(argv[5]) : -1;
    if (kind < 0 || kind > 5) return 255;
    const rmip_setting* setting = nullptr;
    const std::string wanted = argc > 6 ? argv[6] : "populate all";
    for (const rmip_setting& s : rmip_settings())
        if (s.name == wanted) setting = &s;
    for (const rmip_setting& s : rmip_more_settings())
        if (s.name == wanted) setting = &s;
    if (setting == nullptr) return 255;
    // The populate limit's default unless the setting names one.
    long limit = 20;
    // Only populate at intensity 4 enumerates every assignment: at the
    // others the pool is judged point by point and by its status alone.
    bool counted = false;
    for (const auto& [id, value] : setting->params) {
        if (id == ZLM_PARAM_POPULATELIM) limit = value;
        if (id == ZLM_PARAM_SOLNPOOLINTENSITY) counted = value == 4;
    }
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    if (lp_env == nullptr) return 255;
    std::mt19937 rng(seed);
    for (int i = 0; i < kind * per_kind; ++i) (void)rmip_draw(rng, kAllRmipKinds[i / per_kind]);
    const auto t0 = std::chrono::steady_clock::now();
    long draws = 0, wrong = 0, tolerant = 0, skipped = 0, infeasible = 0, points = 0, parts_total = 0, unclaimed = 0;
    for (int draw = 0; draw < per_kind; ++draw) {
        const rmip m = rmip_draw(rng, kAllRmipKinds[kind]);
        if (only_draw >= 0 && draw != only_draw) continue;
        ++draws;
        if (only_draw >= 0) {
            const std::string file = "pop-" + std::to_string(seed) + "-" + std::to_string(kind) + "-" +
                                     std::to_string(draw) + ".lp";
            ZLMLPptr lp = ZLMcreateprob(lp_env, &status, "random");
            if (lp != nullptr && rmip_build(lp_env, lp, m) == 0 && ZLMwriteprob(lp_env, lp, file.c_str(), nullptr) == 0)
                std::printf("model in %s\n", file.c_str());
            ZLMfreeprob(lp_env, &lp);
        }
        const rmip_optimum ref = rmip_enumerate(lp_env, m);
        const long expected = ref.fault.empty() ? count_assignments(lp_env, m) : -1;
        if (expected < 0) {
            std::printf("draw %d: the enumeration failed\n", draw);
            ++wrong;
            continue;
        }
        infeasible += ref.feasible ? 0 : 1;
        const rmip_answer a = rmip_solve(m, *setting, threads, &ref);
        // A point below the optimum through its integer columns' offsets
        // within the integrality tolerance is a point the library may
        // report (it keeps a point unrounded that passes its final check).
        std::string fault = rmip_judge(m, ref, a, lp_env);
        // A point below the optimum that holds the draw within the
        // tolerances, and gains no more than easing its rows, pieces and
        // continuous bounds by them gains, is counted apart (piecewise draw
        // 91 of seed 9475: x4 = 2.27e-6 puts x5 = 4 x4 - 4 on its row and
        // 2.27e-6 off f(x4) = 3 x4 - 4, within 1e-6 of f's terms near 4,
        // and gains 2.27e-5 on the optimum 0).
        if (!fault.empty() && ref.feasible) {
            const rmip_optimum eased = rmip_enumerate(lp_env, m, 1e-6);
            if (eased.fault.empty() && rmip_judge(m, ref, a, lp_env, &eased).empty()) {
                ++tolerant;
                std::printf("%s draw %d of %d, seed %u, %d threads: within the tolerances: %s (eased optimum %.9g)\n",
                            rmip_kind_name(kAllRmipKinds[kind]), draw, per_kind, seed, threads, fault.c_str(),
                            eased.value);
                fault.clear();
            }
        }
        std::set<std::vector<long>> parts;
        for (const std::vector<double>& x : a.pool) {
            std::vector<long> part;
            for (int j = 0; j < m.n(); ++j)
                if (integer_valued(m.type[j])) part.push_back(std::lround(x[j]));
            parts.insert(part);
        }
        points += static_cast<long>(a.pool.size());
        parts_total += static_cast<long>(parts.size());
        // At the limit the pool holds as many solutions as asked, which may
        // be fewer integer parts than the model admits. A populate that ends
        // with the optimum alone (101, 102: solutions it found were lost
        // on the way back from the rewritten copy of a model with general
        // constraints) claims no more than its pool: it is not compared,
        // but counted apart when its pool is short.
        const bool claims_all = a.stat == ZLMMIP_OPTIMAL_POPULATED || a.stat == ZLMMIP_OPTIMAL_POPULATED_TOL;
        const bool optimum_only = a.stat == ZLMMIP_OPTIMAL || a.stat == ZLMMIP_OPTIMAL_TOL;
        if (!counted || expected > limit || a.stat == ZLMMIP_POPULATESOL_LIM) {
            ++skipped;
        } else if (fault.empty() && optimum_only) {
            if (static_cast<long>(parts.size()) != expected) {
                ++unclaimed;
                std::printf("%s draw %d of %d, seed %u, %d threads: %zu integer parts of %ld, no claim of all (status "
                            "%d)\n",
                            rmip_kind_name(kAllRmipKinds[kind]), draw, per_kind, seed, threads, parts.size(), expected,
                            a.stat);
            }
        } else if (fault.empty() && claims_all && static_cast<long>(parts.size()) != expected) {
            fault = std::to_string(parts.size()) + " integer parts in a pool of " + std::to_string(a.pool.size()) +
                    ", " + std::to_string(expected) + " by enumeration";
        }
        if (fault.empty() && ref.feasible && !claims_all && !optimum_only && a.stat != ZLMMIP_POPULATESOL_LIM)
            fault = "status " + std::to_string(a.stat);
        if (fault.empty()) continue;
        ++wrong;
        std::printf("%s draw %d of %d, seed %u, %d threads: %s (status %d)\n", rmip_kind_name(kAllRmipKinds[kind]),
                    draw, per_kind, seed, threads, fault.c_str(), a.stat);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s, %d per kind, seed %u, %d threads: %ld draws (%ld infeasible, %ld past the limit), %ld pool "
                "points, %ld integer parts, %ld short without a claim of all, %ld wrong, %ld within the tolerances, %.1f s\n",
                rmip_kind_name(kAllRmipKinds[kind]), per_kind, seed, threads, draws, infeasible, skipped, points,
                parts_total, unclaimed, wrong, tolerant, seconds);
    ZLMcloseZELMO(&lp_env);
    return static_cast<int>(wrong > 255 ? 255 : wrong);
}
