// The random MIPs of the property test solved through the distributed
// search (ZLMSdistmipopt over zelmo-worker -stdio child processes) against
// their enumerated optimum, with or without a worker lost mid-run:
//
//   mip_random_distmip [options] per_kind seed [kind [draw]]
//
// The draws are those of bench/mip_random_validity at the same seed. Each
// draw runs under one of four shapes, taken in turn: the dynamic race, the
// race cut short by a small tick limit (so the tree search runs), no race,
// and no race with the master's presolve off.
//
// Options:
//   -workers=N       workers per run (default 3)
//   -fault=MODE      none (default), kill, stop or both: one worker (or,
//                    one run in four, every worker) is run behind the
//                    zelmo_stop_at_call relay, which kills it (SIGKILL,
//                    its pipes closing) or stops it (SIGSTOP, pipes open,
//                    silent) when a chosen request of the master's reaches
//                    it; the request and its count are drawn per run from
//                    the calls of every phase
//   -limit=S         the run's time limit (default 5 s; the reply bound is
//                    a tenth of it, at least half a second)
//   -threads=T       threads of each worker (default 1)
//   -blocks=K        each model is K draws side by side (default 1): its
//                    optimum is the sum of theirs, its tree larger; the
//                    draws are then not those of mip_random_validity
//   -shape=N         every run in shape N (0 .. 5, in the order above; 6,
//                    the short race with presolve off, only so)
//   -at=CALL,COUNT   with -fault, the worker is lost at that request (its
//                    call code) in place of the drawn one; -victim=I: worker I
//   -keep=LIST       with -blocks, only the blocks listed (0-based, comma
//                    separated), to shrink a failing draw
//   -grow=N          each block gains N integer columns and N/4 dense rows
//                    through its reference point (and a cost on each new
//                    column): trees of tens to hundreds of nodes. Too large
//                    to enumerate, the model's optimum comes from a local
//                    one-thread solve with default settings that closes the
//                    gap to nothing; the distributed run closes it too
//                    (-gap=G sets its relative gap: its optimum may then be
//                    that much worse, up to 1e-4)
//   -tree            with -fault, the worker is lost at a request drawn from
//                    those it really gets: a run with every worker behind
//                    the relay, counting, comes first, then a request kind
//                    seen by the victim and a count up to the number seen
//                    are drawn (in three runs of four a kind by its share
//                    of all it got and a count in the later half); most
//                    requests of a large tree come in its tree phase, so
//                    the loss mostly falls there
//   -log             the run's log on stderr (with a draw: always)
//   -budget=F        the tree search's job budget factor (hidden parameter
//                    2168, default 1): below 1 a tree is searched in more,
//                    shorter cycles, its nodes moved between workers more
//                    often; a run without the race, whose budget knows no
//                    root effort, takes F x 9537 ticks a job
//   -opportunistic   the run in opportunistic mode (jobs under time budgets
//                    of at least half a second, not ticks)
//   -each            one line a run: its shape, fault, status, nodes, time
//   -local           ZLMmipopt on threads of its own (-threads) with the
//                    shape's settings in place of the distributed run, to
//                    tell the distributed search's faults from the search's
//
// A run is right when it proves the enumerated optimum (or infeasibility)
// as an ordinary solve must. Where a fault fired it may instead end with a
// weaker status (a failure or limit status), which is counted apart; its
// point, when it reports one, must satisfy the model and be no better than
// the optimum, and a weaker status with one worker lost of several is
// printed for a look (the others should have proved the answer), as is a
// status of the end check (a point it moved, or found off the model), and so
// is a right proof with every worker lost (it must have been complete
// before the last loss). Every
// run's reported best bound must stay on its side of the optimum: a bound
// past it proves what is not so. A run that
// passes its time limit by more than the reply bound's grace and the
// closes' (2 s a worker), a nonzero
// return, or a worker process left behind is a fault. The exit status is
// the number of faults (capped at 255).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "distmip/remote/call_codec.hpp"
#include "distmip_bench_log.hpp"
#include "mip/random_mip_validity.hpp"

using namespace zelmo::miptest;

namespace {

// The requests a worker is lost at, from every phase of the master's
// conversation: the machine list's settings, shipping the model, the race,
// the hand-over and the tree search, the close.
struct fault_call {
    std::uint32_t call;
    int most;  // the count is drawn in 1 .. most
};

const fault_call kFaultCalls[] = {
    {zelmo::kCallSetInt, 2}, {zelmo::kCallReadCopyProb, 1}, {zelmo::kCallSetDefaults, 3},
    {zelmo::kCallMipoptStart, 3}, {zelmo::kCallJobPoll, 8}, {zelmo::kCallJobFinish, 2},
    {zelmo::kCallJobStop, 1}, {zelmo::kCallGetStat, 2}, {zelmo::kCallGetX, 2}, {zelmo::kCallGetNodeCnt, 2},
    {zelmo::kCallGrabGlobalInfo, 1}, {zelmo::kCallGrabNodes, 2}, {zelmo::kCallGetNumRows, 2},
    {zelmo::kCallChgBds, 3}, {zelmo::kCallLoadNode, 3}, {zelmo::kCallSetJobBudget, 3},
    {zelmo::kCallJobResume, 2}, {zelmo::kCallAddRows, 2}, {zelmo::kCallJobAbort, 1}, {zelmo::kCallClose, 1},
    // What a finished search is asked: its root effort, its solution's
    // status, value and cutoff, its bound, its clock, a paused one's report.
    {zelmo::kCallGetRootTicks, 2}, {zelmo::kCallSolnInfo, 3}, {zelmo::kCallGetObjVal, 2},
    {zelmo::kCallGetCutoff, 2}, {zelmo::kCallGetBestObjVal, 2}, {zelmo::kCallGetDetTime, 4},
    {zelmo::kCallJobProgress, 2}, {zelmo::kCallGetNodeLeftCnt, 2},
};

struct shape {
    const char* name;
    int rampup;
    double rampup_ticks;  // 0: the default
    bool presolve_off;
    bool bare = false;   // no cuts, no heuristics: the tree grows
    bool start = false;  // the draw's reference point as a MIP start
};

const shape kShapes[] = {
    {"race", ZLM_RAMPUP_DYNAMIC, 0.0, false},
    {"short race", ZLM_RAMPUP_DYNAMIC, 0.05, false},
    {"no race", ZLM_RAMPUP_DISABLED, 0.0, false},
    {"no race, presolve off", ZLM_RAMPUP_DISABLED, 0.0, true},
    {"no race, bare search", ZLM_RAMPUP_DISABLED, 0.0, true, true},
    {"short race, bare search, start", ZLM_RAMPUP_DYNAMIC, 0.05, true, true, true},
    // Only with -shape: the draws keep the shapes they had in turn.
    {"short race, presolve off", ZLM_RAMPUP_DYNAMIC, 0.05, true},
};
constexpr int kShapeCount = 6;

// The tree search's job budget factor (a hidden parameter).
constexpr int kBudgetFactor = 2168;

struct fault_plan {
    bool on = false, kill = false, every = false;
    int victim = -1;
    fault_call at{0, 0};
    int count = 0;
    std::string text() const {
        if (!on) return "no fault";
        char b[128];
        std::snprintf(b, sizeof b, "%s %s at request %u #%d", kill ? "kill" : "stop",
                      every ? "every worker" : ("worker " + std::to_string(victim)).c_str(), at.call, count);
        return b;
    }
};

std::string relay_path() {
    std::string w = distmip_bench::worker_path();
    return w.substr(0, w.rfind('/') + 1) + "bench/zelmo_bench_stop_at_call";
}

std::string item(const std::string& v) { return "<item value='" + v + "'/>"; }

std::string machine(const std::string& items, int threads) {
    // DISTMIP_WORKER_LOGS=PREFIX: worker i logs its tree search to PREFIXi.log.
    static int made = 0;
    const char* logs = std::getenv("DISTMIP_WORKER_LOGS");
    const std::string log =
        logs != nullptr ? "<logfile name='" + std::string(logs) + std::to_string(made++) + ".log'/>" : std::string();
    return "<machine><transport type='process'><cmdline>" + items +
           "</cmdline></transport><param name='threads' value='" + std::to_string(threads) + "'/>" + log +
           "</machine>";
}

// With counts set, every worker runs behind the relay at a request it
// never gets (kind 0), writing what it got to COUNTSi.
std::string machine_list(const fault_plan& f, int workers, int threads, const std::string& counts = "") {
    std::string text = "<vmc>";
    const std::string worker = item(distmip_bench::worker_path()) + item("-stdio");
    for (int i = 0; i < workers; ++i) {
        if (!counts.empty())
            text += machine(item(relay_path()) + item("-counts") + item(counts + std::to_string(i)) + item("0") +
                                item("0") + worker,
                            threads);
        else if (f.on && (f.every || i == f.victim))
            text += machine(item(relay_path()) + (f.kill ? item("-kill") : std::string()) +
                                item(std::to_string(f.at.call)) + item(std::to_string(f.count)) + worker,
                            threads);
        else
            text += machine(worker, threads);
    }
    return text + "</vmc>";
}

// Draws side by side in one model, sharing nothing: its optimum is the sum
// of theirs, and it is infeasible when one of them is, but its search is
// as large as theirs together.
rmip join(const std::vector<rmip>& parts) {
    rmip m;
    m.kind = parts.front().kind;
    int total = 0;
    for (const rmip& p : parts) total += p.n();
    auto widen = [&](const rmip_row& r, int at) {
        rmip_row w = r;
        w.a.assign(static_cast<std::size_t>(total), 0.0);
        for (std::size_t j = 0; j < r.a.size(); ++j) w.a[static_cast<std::size_t>(at) + j] = r.a[j];
        return w;
    };
    int at = 0;
    for (const rmip& p : parts) {
        m.obj.insert(m.obj.end(), p.obj.begin(), p.obj.end());
        m.lb.insert(m.lb.end(), p.lb.begin(), p.lb.end());
        m.ub.insert(m.ub.end(), p.ub.begin(), p.ub.end());
        m.type += p.type;
        m.reference.insert(m.reference.end(), p.reference.begin(), p.reference.end());
        for (const rmip_row& r : p.rows) m.rows.push_back(widen(r, at));
        for (rmip_indicator ind : p.indicators) {
            ind.z += at;
            ind.row = widen(ind.row, at);
            m.indicators.push_back(ind);
        }
        for (rmip_set set : p.sets) {
            for (int& j : set.members) j += at;
            m.sets.push_back(set);
        }
        for (rmip_pwl f : p.pwls) {
            f.x += at;
            f.y += at;
            m.pwls.push_back(f);
        }
        at += p.n();
    }
    return m;
}

// The joined optimum from the parts' own.
rmip_optimum join(const std::vector<rmip_optimum>& parts) {
    rmip_optimum o;
    o.feasible = true;
    o.value = 0;
    for (const rmip_optimum& p : parts) {
        if (!p.fault.empty()) o.fault = p.fault;
        o.feasible = o.feasible && p.feasible;
        o.value += p.value;
        o.x.insert(o.x.end(), p.x.begin(), p.x.end());
    }
    if (!o.feasible) o.x.clear();
    return o;
}

// N integer columns more (binary, 0..3 or -1..2, each with a cost) and
// N/4 rows over every column through the reference point, with a little
// room: the draw's structure stays, its relaxation grows fractional, and
// a search without cuts and heuristics needs a real tree.
void grow(std::mt19937& rng, rmip* m, int more) {
    using namespace rmip_detail;
    std::vector<double>& p = m->reference;
    for (int k = 0; k < more; ++k) {
        const int shape = pick(rng, 0, 2);
        const double lo = shape == 2 ? -1 : 0, hi = shape == 0 ? 1 : shape == 1 ? 3 : 2;
        add_column(*m, shape == 0 ? 'B' : 'I', lo, hi, rng);
        p.push_back(pick(rng, static_cast<int>(lo), static_cast<int>(hi)));
        m->obj.back() = pick(rng, -9, 9);
    }
    const std::size_t n = static_cast<std::size_t>(m->n());
    for (rmip_row& r : m->rows) r.a.resize(n, 0.0);
    for (rmip_indicator& ind : m->indicators) ind.row.a.resize(n, 0.0);
    std::vector<int> all;
    for (int j = 0; j < m->n(); ++j) all.push_back(j);
    for (int i = 0; i < std::max(2, more / 4); ++i) m->rows.push_back(row_through(*m, p, rng, all));
}

// The optimum of a model too large to enumerate: a local one-thread solve
// with default settings (another road than the distributed run's), its
// point checked on the model.
rmip_optimum local_optimum(const rmip& m, double gap) {
    rmip_optimum o;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) {
        o.fault = "no environment";
        return o;
    }
    ZLMLPptr lp = ZLMcreateprob(env, &status, "random");
    int rc = rmip_build(env, lp, m);
    if (rc == 0) {
        ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
        ZLMsetdblparam(env, ZLM_PARAM_EPGAP, gap);
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, 120.0);
        rc = ZLMmipopt(env, lp);
    }
    const int stat = rc == 0 ? ZLMgetstat(env, lp) : 0;
    o.x.assign(static_cast<std::size_t>(m.n()), 0.0);
    if (rc != 0) {
        o.fault = "the local solve returned " + std::to_string(rc);
    } else if (stat == ZLMMIP_INFEASIBLE) {
        o.x.clear();
    } else if ((stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL) &&
               ZLMgetx(env, lp, o.x.data(), 0, m.n() - 1) == 0) {
        o.feasible = true;
        o.value = rmip_value(m, o.x);
        if (std::string v = rmip_violation(m, o.x); !v.empty()) o.fault = "the local optimum violates " + v;
    } else {
        o.fault = "the local solve ends with status " + std::to_string(stat);
    }
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return o;
}

// The requests worker 0 got in a counted run, by kind.
std::vector<std::pair<std::uint32_t, long>> read_counts(const std::string& file) {
    std::vector<std::pair<std::uint32_t, long>> got;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
        unsigned kind = 0;
        long count = 0;
        while (std::fscanf(f, "%u %ld", &kind, &count) == 2)
            if (kind > 0 && count > 0) got.emplace_back(kind, count);
        std::fclose(f);
    }
    return got;
}

bool no_child_left() {
    // Children of the master are reaped by the transport; anything still
    // here outlived its run.
    for (;;) {
        errno = 0;
        const pid_t p = waitpid(-1, nullptr, WNOHANG);
        if (p < 0 && errno == ECHILD) return true;
        if (p <= 0) return false;
    }
}

struct dm_answer {
    rmip_answer a;
    bool has_bound = false;
    double bound = 0;
    double seconds = 0;
    bool fired = false;     // the log says a worker was lost
    bool all_lost = false;  // ... and no other was left
    bool in_search = false;  // ... in the tree search
    bool in_tree = false;    // ... after a tree progress line with nodes searched
    std::string log;
};

dm_answer solve(const rmip& m, const shape& sh, const fault_plan& f, int workers, int threads, double limit,
                bool show, bool local, double gap = -1, double budget = 0, const std::string& counts = "",
                bool opportunistic = false) {
    dm_answer d;
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return d;
    ZLMsetintparam(env, ZLM_PARAM_SCRIND, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 1);
    ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
    ZLMgetchannels(env, &res, &warn, &err, &lg);
    ZLMaddfuncdest(env, res, &d.log, distmip_bench::capture);
    ZLMaddfuncdest(env, warn, &d.log, distmip_bench::capture);
    ZLMaddfuncdest(env, err, &d.log, distmip_bench::capture);
    ZLMLPptr lp = ZLMcreateprob(env, &status, "random");
    d.a.rc = rmip_build(env, lp, m);
    if (d.a.rc == 0) d.a.rc = ZLMScopyvmconfig(env, machine_list(f, workers, threads, counts).c_str());
    if (d.a.rc == 0) {
        ZLMsetdblparam(env, ZLM_PARAM_TILIM, limit);
        if (gap >= 0) ZLMsetdblparam(env, ZLM_PARAM_EPGAP, gap);
        if (budget > 0) ZLMsetdblparam(env, kBudgetFactor, budget);
        if (opportunistic) ZLMsetintparam(env, ZLM_PARAM_PARALLELMODE, -1);
        ZLMsetintparam(env, ZLM_PARAM_RAMPUPDURATION, sh.rampup);
        if (sh.rampup_ticks > 0) ZLMsetdblparam(env, ZLM_PARAM_RAMPUPDETTILIM, sh.rampup_ticks);
        if (sh.presolve_off) ZLMsetintparam(env, ZLM_PARAM_PREIND, 0);
        if (sh.bare) {
            ZLMsetintparam(env, ZLM_PARAM_CUTPASS, -1);
            ZLMsetintparam(env, ZLM_PARAM_HEURFREQ, -1);
        }
        if (sh.start) {
            std::vector<int> ind;
            for (int j = 0; j < m.n(); ++j) ind.push_back(j);
            const int beg = 0, effort = ZLM_MIPSTART_AUTO;
            d.a.rc = ZLMaddmipstarts(env, lp, 1, m.n(), &beg, ind.data(), m.reference.data(), &effort, nullptr);
        }
    }
    if (d.a.rc == 0) {
        const auto t0 = std::chrono::steady_clock::now();
        if (local) ZLMsetintparam(env, ZLM_PARAM_THREADS, threads);
        d.a.rc = local ? ZLMmipopt(env, lp) : ZLMSdistmipopt(env, lp);
        d.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        d.a.stat = ZLMgetstat(env, lp);
        d.a.x.assign(static_cast<std::size_t>(m.n()), 0.0);
        d.a.has_x = ZLMgetobjval(env, lp, &d.a.objective) == 0 && ZLMgetx(env, lp, d.a.x.data(), 0, m.n() - 1) == 0;
        d.a.nodes = ZLMgetnodecnt(env, lp);
        d.has_bound = ZLMgetbestobjval(env, lp, &d.bound) == 0;
    }
    ZLMdelfuncdest(env, res, &d.log, distmip_bench::capture);
    ZLMdelfuncdest(env, warn, &d.log, distmip_bench::capture);
    ZLMdelfuncdest(env, err, &d.log, distmip_bench::capture);
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    d.fired = d.log.find("stopped answering") != std::string::npos ||
              d.log.find("lost its connection") != std::string::npos ||
              d.log.find("did not answer") != std::string::npos;
    {
        // A loss in the middle of the tree: its warning follows a progress
        // line of the tree search whose node count is past 0.
        const std::size_t from = d.log.find("Starting distributed tree search");
        std::size_t lost = std::string::npos;
        for (const char* w : {"stopped answering", "lost its connection", "did not answer"}) {
            const std::size_t at = from == std::string::npos ? std::string::npos : d.log.find(w, from);
            if (at < lost) lost = at;
        }
        d.in_search = lost != std::string::npos;
        for (std::size_t at = from; lost != std::string::npos && at < lost;) {
            const std::size_t eol = d.log.find('\n', at);
            if (eol == std::string::npos || eol > lost) break;
            long long node = 0;
            char c = 0;
            if (std::sscanf(d.log.c_str() + eol + 1, " %lld %c", &node, &c) == 2 && node > 0) d.in_tree = true;
            if (std::sscanf(d.log.c_str() + eol + 1, "* %lld", &node) == 1 && node > 0) d.in_tree = true;
            at = eol + 1;
        }
    }
    d.all_lost = d.log.find("no other is left") != std::string::npos ||
                 d.log.find("No machine of the distributed solvers answered") != std::string::npos;
    if (show) std::fputs(d.log.c_str(), stderr);
    return d;
}

bool proving(int stat) {
    return stat == ZLMMIP_OPTIMAL || stat == ZLMMIP_OPTIMAL_TOL || stat == ZLMMIP_INFEASIBLE ||
           stat == ZLMMIP_INForUNBD;
}

// The first way a weaker answer is wrong: its point, when it has one,
// must hold on the model and be no better than the optimum; an answer
// that says it has a point on a model without one is wrong.
std::string judge_weaker(const rmip& m, const rmip_optimum& ref, const dm_answer& d) {
    const rmip_answer& a = d.a;
    if (!a.has_x) return "";
    if (!ref.feasible) return "a point on a model infeasible by enumeration";
    if (std::string v = rmip_violation(m, a.x); !v.empty()) return "the point violates " + v;
    const double value = rmip_value(m, a.x);
    if (std::fabs(value - a.objective) > 1e-6 * std::max(1.0, std::fabs(value)))
        return "reported objective " + std::to_string(a.objective) + " for a point worth " + std::to_string(value);
    if (value < ref.value - 1e-5 * std::max(1.0, std::fabs(ref.value)))
        return "objective " + std::to_string(value) + " below the optimum " + std::to_string(ref.value);
    return "";
}

// A best bound past the optimum claims what is not so, whatever the status.
std::string judge_bound(const rmip_optimum& ref, const dm_answer& d) {
    if (!d.has_bound || !ref.feasible || d.a.rc != 0) return "";
    if (d.bound > ref.value + 1e-6 * std::max(1.0, std::fabs(ref.value)) + 1e-6)
        return "best bound " + std::to_string(d.bound) + " above the optimum " + std::to_string(ref.value);
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int workers = 3, threads = 1, blocks = 1, only_shape = -1, more = 0;
    double gap = 0.0, budget = 0.0;
    bool tree = false, each = false, opportunistic = false;
    int forced_call = 0, forced_count = 1, forced_victim = -1;
    std::vector<int> kept;
    double limit = 5.0;
    bool show = false, local = false;
    std::string fault = "none";
    while (argc > 1 && argv[1][0] == '-') {
        const std::string opt = argv[1];
        if (opt.rfind("-workers=", 0) == 0) workers = std::atoi(opt.c_str() + 9);
        else if (opt.rfind("-threads=", 0) == 0) threads = std::atoi(opt.c_str() + 9);
        else if (opt.rfind("-limit=", 0) == 0) limit = std::atof(opt.c_str() + 7);
        else if (opt.rfind("-fault=", 0) == 0) fault = opt.substr(7);
        else if (opt.rfind("-blocks=", 0) == 0) blocks = std::atoi(opt.c_str() + 8);
        else if (opt == "-log") show = true;
        else if (opt.rfind("-grow=", 0) == 0) more = std::atoi(opt.c_str() + 6);
        else if (opt.rfind("-gap=", 0) == 0) gap = std::atof(opt.c_str() + 5);
        else if (opt == "-tree") tree = true;
        else if (opt == "-each") each = true;
        else if (opt == "-opportunistic") opportunistic = true;
        else if (opt.rfind("-budget=", 0) == 0) budget = std::atof(opt.c_str() + 8);
        else if (opt == "-local") local = true;
        else if (opt.rfind("-shape=", 0) == 0) only_shape = std::atoi(opt.c_str() + 7);
        else if (opt.rfind("-at=", 0) == 0) std::sscanf(opt.c_str() + 4, "%d,%d", &forced_call, &forced_count);
        else if (opt.rfind("-victim=", 0) == 0) forced_victim = std::atoi(opt.c_str() + 8);
        else if (opt.rfind("-keep=", 0) == 0) {
            for (const char* p = opt.c_str() + 6; *p != '\0';) {
                char* end = nullptr;
                kept.push_back(static_cast<int>(std::strtol(p, &end, 10)));
                if (end == p) break;
                p = *end == ',' ? end + 1 : end;
            }
        }
        else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 254;
        }
        --argc;
        ++argv;
    }
    if (workers < 1 || threads < 1 || blocks < 1 || !(limit > 0) || more < 0 || !(gap >= 0) || budget < 0 ||
        (fault != "none" && fault != "kill" && fault != "stop" && fault != "both")) {
        std::fprintf(stderr, "bad option value\n");
        return 254;
    }
    if (access(distmip_bench::worker_path().c_str(), X_OK) != 0 ||
        (fault != "none" && access(relay_path().c_str(), X_OK) != 0)) {
        std::fprintf(stderr, "needs %s and %s\n", distmip_bench::worker_path().c_str(), relay_path().c_str());
        return 254;
    }
    // A worker killed under a write must not end the master.
    signal(SIGPIPE, SIG_IGN);
    const int per_kind = argc > 1 ? std::atoi(argv[1]) : 50;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 20261229u;
    const int only_kind = argc > 3 ? std::atoi(argv[3]) : -1, only_draw = argc > 4 ? std::atoi(argv[4]) : -1;
    if (only_draw >= 0) show = true;
    int status = 0;
    ZLMENVptr lp_env = ZLMopenZELMO(&status);
    if (lp_env == nullptr) return 255;
    std::mt19937 rng(seed);
    const auto t0 = std::chrono::steady_clock::now();
    long runs = 0, faults = 0, fired = 0, in_search = 0, in_tree = 0, weaker = 0, weaker_with_others = 0;
    long long nodes = 0;
    std::map<int, long> statuses;
    double slowest = 0;
    for (int k = 0; k < 6; ++k) {
        const rmip_kind kind = kAllRmipKinds[k];
        for (int draw = 0; draw < per_kind; ++draw) {
            std::vector<rmip> parts;
            for (int b = 0; b < blocks; ++b) {
                parts.push_back(rmip_draw(rng, kind));
                if (more > 0) grow(rng, &parts.back(), more);
            }
            if (only_kind >= 0 && (k != only_kind || (only_draw >= 0 && draw != only_draw))) continue;
            std::vector<rmip_optimum> optima;
            // A grown block is solved with the others, once they are joined.
            if (more == 0)
                for (const rmip& p : parts) optima.push_back(rmip_enumerate(lp_env, p));
            else
                optima.resize(parts.size());
            if (!kept.empty()) {
                // Only the blocks named, to shrink a failing draw.
                std::vector<rmip> p2;
                std::vector<rmip_optimum> o2;
                for (int b : kept)
                    if (b >= 0 && b < blocks) p2.push_back(parts[b]), o2.push_back(optima[b]);
                if (p2.empty()) continue;
                parts.swap(p2);
                optima.swap(o2);
            }
            const rmip m = parts.size() == 1 ? parts.front() : join(parts);
            const rmip_optimum ref =
                more > 0 ? local_optimum(m, 0.0) : parts.size() == 1 ? optima.front() : join(optima);
            if (!ref.fault.empty()) {
                std::printf("%s draw %d: %s\n", rmip_kind_name(kind), draw, ref.fault.c_str());
                ++faults;
                continue;
            }
            // The run's shape and fault come from the draw's place alone, so
            // that a draw replays alone as it ran in the sweep.
            std::mt19937 frng(seed * 1000003u + static_cast<unsigned>(k) * 7919u + static_cast<unsigned>(draw));
            const shape& sh = kShapes[only_shape >= 0 ? only_shape % static_cast<int>(std::size(kShapes)) : draw % kShapeCount];
            fault_plan f;
            if (fault != "none") {
                f.on = true;
                f.kill = fault == "kill" || (fault == "both" && rmip_detail::pick(frng, 0, 1) == 0);
                f.every = rmip_detail::pick(frng, 0, 3) == 0;
                f.victim = rmip_detail::pick(frng, 0, workers - 1);
                f.at = kFaultCalls[rmip_detail::pick(frng, 0, static_cast<int>(std::size(kFaultCalls)) - 1)];
                f.count = rmip_detail::pick(frng, 1, f.at.most);
                if (forced_victim >= 0) f.victim = forced_victim, f.every = false;
                if (tree && forced_call == 0) {
                    // The victim's (worker 0's for every worker) requests in a
                    // run without a fault, counted by the relay.
                    const std::string counts = "rmipd-counts-" + std::to_string(getpid()) + "-";
                    solve(m, sh, fault_plan{}, workers, threads, limit, false, false, more > 0 ? gap : -1, budget,
                          counts, opportunistic);
                    const auto got = read_counts(counts + std::to_string(f.every ? 0 : f.victim));
                    for (int i = 0; i < workers; ++i) std::remove((counts + std::to_string(i)).c_str());
                    if (only_draw >= 0) {
                        std::printf("the victim's requests without a fault (kind count):");
                        for (const auto& [call, seen] : got) std::printf(" %u %ld", call, seen);
                        std::printf("\n");
                    }
                    if (!got.empty()) {
                        // A run in four draws a kind, so that rare requests
                        // come up, the others a kind by its share of all the
                        // victim got and a count in the later half of those
                        // it got of that kind: mostly in the tree's cycles.
                        long total = 0;
                        for (const auto& g : got) total += g.second;
                        std::size_t at = 0;
                        const bool late = rmip_detail::pick(frng, 0, 3) != 0;
                        if (!late) {
                            at = static_cast<std::size_t>(rmip_detail::pick(frng, 0, static_cast<int>(got.size()) - 1));
                        } else {
                            long r = std::uniform_int_distribution<long>(0, total - 1)(frng);
                            while (r >= got[at].second) r -= got[at++].second;
                        }
                        const auto& [call, seen] = got[at];
                        // A connection closed at the greeting (the first
                        // parameter query) is a machine named wrongly, which
                        // fails the run by design: the loss comes later.
                        const int first = std::max(call == zelmo::kCallGetIntParam ? 2 : 1,
                                                   late ? static_cast<int>((seen + 1) / 2) : 1);
                        if (seen >= first) {
                            f.at = fault_call{call, static_cast<int>(seen)};
                            f.count = rmip_detail::pick(frng, first, static_cast<int>(seen));
                        }
                    }
                }
                if (forced_call > 0) f.at.call = static_cast<std::uint32_t>(forced_call), f.count = forced_count;
            }
            if (only_draw >= 0) {
                // The model for a replay elsewhere.
                const std::string file = "rmipd-" + std::to_string(seed) + "-" + std::to_string(k) + "-" +
                                         std::to_string(draw) + ".lp";
                ZLMLPptr lp = ZLMcreateprob(lp_env, &status, "random");
                // The LP file names the columns in their order of first use, the
                // SAV file keeps the order the search sees.
                if (rmip_build(lp_env, lp, m) == 0) {
                    ZLMwriteprob(lp_env, lp, file.c_str(), "LP");
                    ZLMwriteprob(lp_env, lp, (file.substr(0, file.size() - 3) + ".sav").c_str(), "SAV");
                }
                ZLMfreeprob(lp_env, &lp);
                std::printf("model in %s (and .sav), reference point:", file.c_str());
                for (double v : m.reference) std::printf(" %.9g", v);
                std::printf("\n");
            }
            const dm_answer d =
                solve(m, sh, f, workers, threads, limit, show, local, more > 0 ? gap : -1, budget, "", opportunistic);
            ++runs;
            fired += d.fired ? 1 : 0;
            in_search += d.in_search ? 1 : 0;
            in_tree += d.in_tree ? 1 : 0;
            nodes += d.a.nodes > 0 ? d.a.nodes : 0;
            ++statuses[d.a.rc != 0 ? -d.a.rc : d.a.stat];
            slowest = std::max(slowest, d.seconds);
            std::string why;
            // The limit, a stopped worker's confirmation of its stop (twice
            // the reply bound), and the close of each worker, which one
            // stopped there lets pass (2 s each).
            const double grace = limit + std::min(10.0, std::max(0.5, 0.1 * limit)) * 2 + 2.0 * workers + 1.0;
            if (d.seconds > grace) {
                why = "ran " + std::to_string(d.seconds) + " s under a " + std::to_string(limit) + " s limit";
            } else if (!no_child_left()) {
                why = "a worker process outlived the run";
            } else if (d.a.rc != 0) {
                // Every machine lost at its open fails the run with a code: the
                // only run that may.
                const bool none_opened = d.log.find("No machine of the distributed solvers answered") != std::string::npos;
                if (!none_opened) why = "returned " + std::to_string(d.a.rc);
            } else if (d.a.stat == ZLMMIP_FEASIBLE || d.a.stat == ZLMMIP_OPTIMAL_INFEAS) {
                // The end check moved the point (its value past the gap
                // tolerance) or found it off the model: a weaker claim,
                // counted apart; a moved point must hold.
                ++weaker;
                why = d.a.stat == ZLMMIP_FEASIBLE ? judge_weaker(m, ref, d) : "";
                if (why.empty()) why = judge_bound(ref, d);
                if (why.empty())
                    std::printf("%s draw %d, %s, %s: status %d from the end check\n", rmip_kind_name(kind), draw,
                                sh.name, f.text().c_str(), d.a.stat);
            } else if (proving(d.a.stat) || !d.fired) {
                why = rmip_judge(m, ref, d.a);
                if (why.empty()) why = judge_bound(ref, d);
                // Right, but every worker was lost: the proof must have
                // been finished before the last loss (at the close, say).
                if (why.empty() && d.all_lost && proving(d.a.stat))
                    std::printf("%s draw %d, %s, %s: status %d with every worker lost (right; for a look)\n",
                                rmip_kind_name(kind), draw, sh.name, f.text().c_str(), d.a.stat);
            } else {
                ++weaker;
                why = judge_weaker(m, ref, d);
                if (why.empty()) why = judge_bound(ref, d);
                if (why.empty() && !d.all_lost) {
                    ++weaker_with_others;
                    std::printf("%s draw %d, %s, %s: weaker status %d with a worker left\n", rmip_kind_name(kind),
                                draw, sh.name, f.text().c_str(), d.a.stat);
                }
            }
            if (only_draw >= 0)
                std::printf("%s draw %d, %s, %s: rc %d status %d objective %.9g (optimum %s %.9g), %.2f s: %s\n",
                            rmip_kind_name(kind), draw, sh.name, f.text().c_str(), d.a.rc, d.a.stat, d.a.objective,
                            ref.feasible ? "" : "none,", ref.value, d.seconds, why.empty() ? "right" : why.c_str());
            if (only_draw >= 0 && d.a.has_x) {
                std::printf("its point:");
                for (double v : d.a.x) std::printf(" %.9g", v);
                std::printf("\n");
            }
            if (each && only_draw < 0)
                std::printf("%s draw %d, %s, %s: status %d, %lld nodes, %.2f s%s%s\n", rmip_kind_name(kind), draw,
                            sh.name, f.text().c_str(), d.a.stat, d.a.nodes, d.seconds,
                            d.fired ? (d.all_lost ? ", every worker lost" : ", a worker lost") : "",
                            d.in_tree ? " after the tree's first nodes" : d.in_search ? " in the tree search" : "");
            if (why.empty()) continue;
            ++faults;
            if (only_draw < 0)
                std::printf("%s draw %d, %s, %s: %s (status %d, %.2f s)\n", rmip_kind_name(kind), draw, sh.name,
                            f.text().c_str(), why.c_str(), d.a.stat, d.seconds);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (only_draw < 0) {
        std::printf("%d instances per kind, seed %u, %d workers, fault %s: %ld runs, %ld with a worker lost (%ld in "
                    "the tree search, %ld after its first nodes), %ld weaker (%ld with a worker left), %ld faults, "
                    "%lld nodes, slowest %.2f s, %.1f s\n  statuses:",
                    per_kind, seed, workers, fault.c_str(), runs, fired, in_search, in_tree, weaker,
                    weaker_with_others, faults, nodes, slowest, seconds);
        for (const auto& [s, n] : statuses) std::printf(" %d:%ld", s, n);
        std::printf("\n");
    }
    ZLMcloseZELMO(&lp_env);
    return static_cast<int>(faults > 255 ? 255 : faults);
}
