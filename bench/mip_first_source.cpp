// Which heuristic gives the first incumbent of one MIP model, for
// bench/compare_first_incumbent.sh: one thread, a solution limit of 1, a
// time limit, everything else at its default apart from the settings given.
//
//   mip_first_source file seconds [only=CODE] [every] [ID=VALUE ...]
//
// With every there is no solution limit: the search runs to its limits and
// each find of a dispatched heuristic is listed as it happens (seconds and
// source), so a long run shows which heuristics give its incumbents.
//
// With calls (implies every) the schedules' dispatches in the search's own
// environment are tallied per code and listed at the end: calls, finds,
// seconds spent and the time of the first call, so a long run shows which
// heuristics the schedule reached and what they cost.
//
// With only=CODE the heuristic schedules start that code alone (the
// others find nothing), for instance "only=10 2098=1 2017=0" for the
// pump alone at the root.
//
// Prints one line: seconds to the first incumbent, its objective, nodes,
// simplex iterations, the MIP status ('none' for time and objective without
// an incumbent), and its source: the dispatcher code and a short name of
// the heuristic that found it, or, when no dispatched heuristic of the
// search's own environment found one, 'start' (before the root LP), 'root'
// (at the root, by a path outside the dispatcher: a root task, an integral
// relaxation) or 'tree' (below the root: an integral node relaxation or a
// requested task).
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "mip/heur/heur_run.hpp"
#include "zelmo/zelmo.h"

namespace {

// The public handle and the internal record are one object seen through two
// declarations: compared by address.
const void* g_env = nullptr;
int g_code = -1;
bool g_every = false;
std::chrono::steady_clock::time_point g_t0;
const char* code_name(int code);

void note_find(zelmo::zlmenv* env, int code) {
    if (g_every && static_cast<const void*>(env) == g_env) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_t0).count();
        std::printf("find %.4f %d:%s\n", t, code, code_name(code));
    }
    // Child environments (sub-MIPs) find in their own space; only the
    // search's own finds are incumbents of the model. With a solution limit
    // of 1 the first of them ends the search.
    if (static_cast<const void*>(env) == g_env && g_code < 0) g_code = code;
}

int g_only = -1;
bool g_calls = false;

struct code_tally {
    long calls = 0, finds = 0;
    double seconds = 0, first = -1;
};
std::array<code_tally, 64> g_tally{};

// Tallies the dispatches of the search's own environment (a sub-MIP's are
// part of the dispatch that started it).
int tallied(zelmo::zlmenv* env, zelmo::heur_stats* stats, int code, zelmo::mip_solve_state* state,
            zelmo::zlmlp* problem, void* aux, zelmo::zlmlp* node_lp, zelmo::mip_ext* ext,
            zelmo::callback_context* cbctx, zelmo::mip_node* node, void* extra, int thread, int pass, int batch,
            std::int64_t iter_offset, int* found, double* objective, int start_index) {
    const bool own = static_cast<const void*>(env) == g_env && code >= 0 && code < 64;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = zelmo::heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra,
                                        thread, pass, batch, iter_offset, found, objective, start_index);
    if (own) {
        const auto t1 = std::chrono::steady_clock::now();
        code_tally& t = g_tally[static_cast<std::size_t>(code)];
        ++t.calls;
        if (*found != 0) ++t.finds;
        t.seconds += std::chrono::duration<double>(t1 - t0).count();
        if (t.first < 0) t.first = std::chrono::duration<double>(t0 - g_t0).count();
    }
    return rc;
}

int only_code(zelmo::zlmenv* env, zelmo::heur_stats* stats, int code, zelmo::mip_solve_state* state,
              zelmo::zlmlp* problem, void* aux, zelmo::zlmlp* node_lp, zelmo::mip_ext* ext,
              zelmo::callback_context* cbctx, zelmo::mip_node* node, void* extra, int thread, int pass, int batch,
              std::int64_t iter_offset, int* found, double* objective, int start_index) {
    if (code != g_only) {
        *found = 0;
        *objective = 1e75;
        return 0;
    }
    return zelmo::heur_dispatch(env, stats, code, state, problem, aux, node_lp, ext, cbctx, node, extra, thread, pass,
                                batch, iter_offset, found, objective, start_index);
}

const char* code_name(int code) {
    switch (code) {
        case 2: return "slack-rounding";
        case 3: case 4: case 5: case 6: return "round-propagate";
        case 7: return "rounding-dive";
        case 8: return "shift-repair";
        case 9: return "round-learn";
        case 10: return "pump";
        case 11: case 12: case 13: return "bound-start";
        case 14: case 15: case 16: case 17: return "fix-propagate-order";
        case 18: return "distance-dive";
        case 19: case 20: case 21: case 22: case 23: case 24: case 26: case 27: case 32: return "neighbourhood";
        case 28: return "node-mip";
        case 29: return "local-branching";
        case 30: return "crossover";
        case 31: return "three-agree";
        case 33: return "fix-propagate";
        case 34: return "binary-local-search";
        case 35: return "zero-objective";
        case zelmo::kHeurCliqueJobCode: return "clique-search";
        default: return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mip_first_source file seconds [ID=VALUE ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, std::atof(argv[2]));
    for (int a = 3; a < argc; ++a) {
        int id = 0;
        double value = 0;
        if (std::sscanf(argv[a], "only=%d", &g_only) == 1) continue;
        if (std::string_view(argv[a]) == "every") {
            g_every = true;
            continue;
        }
        if (std::string_view(argv[a]) == "calls") {
            g_every = g_calls = true;
            continue;
        }
        if (std::sscanf(argv[a], "%d=%lf", &id, &value) != 2 ||
            (ZLMsetintparam(env, id, static_cast<int>(value)) != 0 && ZLMsetdblparam(env, id, value) != 0)) {
            std::fprintf(stderr, "bad parameter setting '%s'\n", argv[a]);
            ZLMcloseZELMO(&env);
            return 2;
        }
    }
    if (!g_every) ZLMsetlongparam(env, ZLM_PARAM_INTSOLLIM, 1);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == nullptr || ZLMreadcopyprob(env, lp, argv[1], nullptr) != 0) {
        if (lp != nullptr) ZLMfreeprob(env, &lp);
        ZLMcloseZELMO(&env);
        return 1;
    }
    g_env = env;
    zelmo::heur_find_observer = note_find;
    if (g_only >= 0) zelmo::heur_schedule_dispatch = only_code;
    else if (g_calls) zelmo::heur_schedule_dispatch = tallied;
    const auto t0 = g_t0 = std::chrono::steady_clock::now();
    const int rc = ZLMmipopt(env, lp);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    zelmo::heur_find_observer = nullptr;
    double value = 0.0;
    const bool has_value = rc == 0 && ZLMgetobjval(env, lp, &value) == 0;
    const int nodes = ZLMgetnodecnt(env, lp), iterations = ZLMgetmipitcnt(env, lp);
    if (has_value) std::printf("%.4f %.10g", seconds, value);
    else std::printf("none none");
    std::printf(" %d %d %d ", nodes, iterations, rc == 0 ? ZLMgetstat(env, lp) : -rc);
    if (!has_value) std::printf("-\n");
    else if (g_code >= 0) std::printf("%d:%s\n", g_code, code_name(g_code));
    else std::printf("%s\n", iterations == 0 ? "start" : nodes == 0 ? "root" : "tree");
    if (g_calls) {
        zelmo::heur_schedule_dispatch = zelmo::heur_dispatch;
        for (int code = 0; code < 64; ++code) {
            const code_tally& t = g_tally[static_cast<std::size_t>(code)];
            if (t.calls > 0)
                std::printf("code %2d %-20s calls %6ld finds %4ld seconds %8.3f first %8.3f\n", code,
                            code_name(code), t.calls, t.finds, t.seconds, t.first);
        }
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}
