// Tuning's own cost: the small netlib set tuned deterministically, by
// problem and as a file set, with the share of the call's ticks spent
// outside the optimizer runs (the sum of the runs' ticks as the result
// lines give them against the ticks of the whole call); and how far a call
// with a time limit on the whole run goes past that limit, in per-run
// limits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

const char* const kModels[] = {"afiro", "adlittle", "blend", "sc50a", "sc105", "share2b"};

std::string path_of(const char* name) { return std::string(ZELMO_TEST_DATA) + "/netlib/" + name + ".mps.gz"; }

void collect(void* handle, const char* text) { *static_cast<std::string*>(handle) += text; }

struct quiet_env {
    ZLMENVptr env = nullptr;
    std::string out;
    quiet_env() {
        int st = 0;
        env = ZLMopenZELMO(&st);
        ZLMCHANNELptr r = nullptr, w = nullptr, e = nullptr, l = nullptr;
        ZLMgetchannels(env, &r, &w, &e, &l);
        ZLMdisconnectchannel(env, r);
        ZLMaddfuncdest(env, r, &out, collect);
    }
    ~quiet_env() { ZLMcloseZELMO(&env); }
};

// The ticks of the runs, from "(%.2f ticks)" of each result line.
double run_ticks(const std::string& out) {
    double sum = 0.0;
    for (size_t at = out.find(" sec. ("); at != std::string::npos; at = out.find(" sec. (", at + 1))
        sum += std::strtod(out.c_str() + at + 7, nullptr);
    return sum;
}

double ticks_now(ZLMENVptr env) {
    double t = 0.0;
    ZLMgetdettime(env, &t);
    return t;
}

void BM_TuneByProblem(benchmark::State& state) {
    double total = 0.0, runs = 0.0;
    for (auto _ : state) {
        for (const char* m : kModels) {
            quiet_env q;
            int st = 0;
            ZLMLPptr lp = ZLMcreateprob(q.env, &st, m);
            if (ZLMreadcopyprob(q.env, lp, path_of(m).c_str(), nullptr) != 0) {
                state.SkipWithError("netlib models absent");
                return;
            }
            int ts = 0;
            q.out.clear();
            const double t0 = ticks_now(q.env);
            ZLMtuneparam(q.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts);
            total += ticks_now(q.env) - t0;
            runs += run_ticks(q.out);
            ZLMfreeprob(q.env, &lp);
        }
    }
    state.counters["outside_runs_share"] = total > 0 ? (total - runs) / total : 0.0;
    state.counters["ticks_per_set"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TuneByProblem)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TuneFileSet(benchmark::State& state) {
    std::vector<std::string> paths;
    for (const char* m : kModels) paths.push_back(path_of(m));
    std::vector<char*> names;
    for (auto& p : paths) names.push_back(p.data());
    double total = 0.0, runs = 0.0, reads = 0.0;
    for (auto _ : state) {
        quiet_env q;
        int ts = 0;
        const double t0 = ticks_now(q.env);
        const int rc = ZLMtuneparamprobset(q.env, static_cast<int>(names.size()), names.data(), nullptr, 0, nullptr,
                                           nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts);
        if (rc != 0) {
            state.SkipWithError("netlib models absent");
            return;
        }
        total += ticks_now(q.env) - t0;
        runs += run_ticks(q.out);
        // The one read of each file that the call makes, done again alone.
        quiet_env r;
        for (auto& p : paths) {
            int st = 0;
            ZLMLPptr lp = ZLMcreateprob(r.env, &st, "m");
            const double a = ticks_now(r.env);
            ZLMreadcopyprob(r.env, lp, p.c_str(), nullptr);
            reads += ticks_now(r.env) - a;
            ZLMfreeprob(r.env, &lp);
        }
    }
    // The set keeps what it read, so each file is read once: that read is
    // part of the call's own work, and the share is given with it and
    // without it.
    state.counters["outside_runs_share"] = total > 0 ? (total - runs) / total : 0.0;
    state.counters["outside_runs_share_without_reads"] = total > 0 ? (total - runs - reads) / total : 0.0;
}
BENCHMARK(BM_TuneFileSet)->Unit(benchmark::kMillisecond)->Iterations(5);

// The tuning callback notes when the first test starts.
int note_start(ZLMCENVptr, void*, int, void* handle) {
    auto* t = static_cast<std::chrono::steady_clock::time_point*>(handle);
    if (*t == std::chrono::steady_clock::time_point{}) *t = std::chrono::steady_clock::now();
    return 0;
}

// Timed tuning of the file set under a whole-run limit far below what the
// tests need: the overshoot past the limit in units of the per-run limit.
void BM_TuneTimeLimitOvershoot(benchmark::State& state) {
    const double overall = 0.01, per_run = 0.005;
    std::vector<std::string> paths;
    for (const char* m : kModels) paths.push_back(path_of(m));
    std::vector<char*> names;
    for (auto& p : paths) names.push_back(p.data());
    double worst = 0.0;
    for (auto _ : state) {
        quiet_env q;
        ZLMsetdblparam(q.env, ZLM_PARAM_TILIM, overall);
        ZLMsetdblparam(q.env, ZLM_PARAM_TUNINGTILIM, per_run);
        int ts = 0;
        // The files are read before the whole run's clock starts: the
        // limit bounds the tests, so the wall time counts from the first.
        std::chrono::steady_clock::time_point start{};
        ZLMsettuningcallbackfunc(q.env, note_start, &start);
        ZLMtuneparamprobset(q.env, static_cast<int>(names.size()), names.data(), nullptr, 0, nullptr, nullptr, 0,
                            nullptr, nullptr, 0, nullptr, nullptr, &ts);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, (wall - overall) / per_run);
    }
    state.counters["overshoot_in_run_limits"] = worst;
}
BENCHMARK(BM_TuneTimeLimitOvershoot)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// The MIPLIB 3 quick list: tuned deterministically one model at a time, the
// share of the call's ticks outside the optimizer runs, the default and the
// best test's time as the report gives them, and the speed-up the best
// settings give in a fresh run of the model.
const char* const kMipModels[] = {"p0033", "flugpl", "enigma", "stein27", "rgn", "lseu", "mod008", "gt2"};

std::string mip_path(const char* name) { return std::string(ZELMO_TEST_DATA) + "/miplib3/" + name + ".mps.gz"; }

// The number after "<tag>" in the report, or -1.
double report_value(const std::string& out, const std::string& tag) {
    const size_t at = out.rfind(tag);
    if (at == std::string::npos) return -1.0;
    return std::strtod(out.c_str() + at + tag.size(), nullptr);
}

std::string best_name(const std::string& out) {
    const std::string tag = "Best test: '";
    const size_t at = out.rfind(tag);
    if (at == std::string::npos) return "";
    return out.substr(at + tag.size(), out.find('\'', at + tag.size()) - at - tag.size());
}

// The ticks of one fresh solve of the model under the parameters of env.
double solve_ticks(ZLMENVptr env, const char* name) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, name);
    if (ZLMreadcopyprob(env, lp, mip_path(name).c_str(), nullptr) != 0) return -1.0;
    const double t0 = ticks_now(env);
    ZLMmipopt(env, lp);
    const double t = ticks_now(env) - t0;
    ZLMfreeprob(env, &lp);
    return t;
}

void BM_TuneMiplibQuick(benchmark::State& state) {
    double total = 0.0, runs = 0.0;
    std::string winners;
    for (auto _ : state) {
        for (const char* m : kMipModels) {
            quiet_env q;
            ZLMsetdblparam(q.env, ZLM_PARAM_TUNINGDETTILIM, 5000.0);
            int st = 0;
            ZLMLPptr lp = ZLMcreateprob(q.env, &st, m);
            if (ZLMreadcopyprob(q.env, lp, mip_path(m).c_str(), nullptr) != 0) {
                state.SkipWithError("MIPLIB 3 models absent");
                return;
            }
            int ts = 0;
            q.out.clear();
            const double t0 = ticks_now(q.env);
            ZLMtuneparam(q.env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts);
            total += ticks_now(q.env) - t0;
            runs += run_ticks(q.out);
            ZLMfreeprob(q.env, &lp);
            const std::string out = q.out;
            // The tuned parameters (the per-run limit aside) against the defaults, in fresh runs.
            const double tuned = solve_ticks(q.env, m);
            quiet_env d;
            const double plain = solve_ticks(d.env, m);
            const std::string key = std::string(m) + "_";
            state.counters[key + "default_ticks"] = report_value(out, "Default test: Deterministic time = ");
            state.counters[key + "best_ticks"] = report_value(out, "  Deterministic time = ");
            state.counters[key + "fresh_speedup"] = tuned > 0 ? plain / tuned : 0.0;
            winners += std::string(m) + ":" + best_name(out) + " ";
        }
    }
    state.counters["outside_runs_share"] = total > 0 ? (total - runs) / total : 0.0;
    state.SetLabel(winners);
}
BENCHMARK(BM_TuneMiplibQuick)->Unit(benchmark::kMillisecond)->Iterations(1);

// Timed tuning of the quick list as a file set under a whole-run limit
// that cuts it short: the overshoot past the limit in per-run limits.
void BM_TuneMiplibTimeLimitOvershoot(benchmark::State& state) {
    const double overall = 0.5, per_run = 0.1;
    std::vector<std::string> paths;
    for (const char* m : kMipModels) paths.push_back(mip_path(m));
    std::vector<char*> names;
    for (auto& p : paths) names.push_back(p.data());
    double worst = 0.0;
    for (auto _ : state) {
        quiet_env q;
        ZLMsetdblparam(q.env, ZLM_PARAM_TILIM, overall);
        ZLMsetdblparam(q.env, ZLM_PARAM_TUNINGTILIM, per_run);
        int ts = 0;
        std::chrono::steady_clock::time_point start{};
        ZLMsettuningcallbackfunc(q.env, note_start, &start);
        if (ZLMtuneparamprobset(q.env, static_cast<int>(names.size()), names.data(), nullptr, 0, nullptr, nullptr, 0,
                                nullptr, nullptr, 0, nullptr, nullptr, &ts) != 0) {
            state.SkipWithError("MIPLIB 3 models absent");
            return;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, (wall - overall) / per_run);
    }
    state.counters["overshoot_in_run_limits"] = worst;
}
BENCHMARK(BM_TuneMiplibTimeLimitOvershoot)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
