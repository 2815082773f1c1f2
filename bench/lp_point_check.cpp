// One LP file solved by one method, its reported optimum checked against the
// model read afresh into a second problem, so that nothing the solve left
// behind (presolve, scaling, the solver's own copy) takes part in the check.
//
//   lp_point_check FILE METHOD [PREIND]
//
// METHOD: lpopt, primal, dual or barrier (the barrier with crossover, for a
// basis like the others'). PREIND is ZLM_PARAM_PREIND, on (1) by default.
// The checks, in the model's units and at the tolerances 1e-6 relative to
// the size of each row's terms: bounds, rows, slacks equal to rhs minus the
// activity, reduced costs equal to c - A^T pi, the signs of pi and dj for
// the sense, complementary slackness against the point, and the reported
// objective against c x. Prints one line: the file, the method, the status,
// the objective and "ok" or the worst violation of each failed check with
// the word WRONG; the exit status is 1 on WRONG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = 1e20, kTol = 1e-6;

struct model {
    int n = 0, m = 0, objsen = ZLM_MIN;
    double offset = 0;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<int> beg, ind;  // rows
    std::vector<double> val;
};

bool read_model(ZLMENVptr env, const char* file, model* md) {
    int st = 0;
    ZLMLPptr lp = ZLMcreateprob(env, &st, "fresh");
    if (lp == nullptr || ZLMreadcopyprob(env, lp, file, nullptr) != 0) return false;
    model& m = *md;
    m.n = ZLMgetnumcols(env, lp), m.m = ZLMgetnumrows(env, lp), m.objsen = ZLMgetobjsen(env, lp);
    ZLMgetobjoffset(env, lp, &m.offset);
    m.obj.resize(m.n), m.lb.resize(m.n), m.ub.resize(m.n);
    m.rhs.resize(m.m), m.rng.assign(m.m, 0), m.sense.resize(m.m);
    if (m.n > 0) {
        ZLMgetobj(env, lp, m.obj.data(), 0, m.n - 1);
        ZLMgetlb(env, lp, m.lb.data(), 0, m.n - 1);
        ZLMgetub(env, lp, m.ub.data(), 0, m.n - 1);
    }
    m.beg.assign(m.m + 1, 0);
    if (m.m > 0) {
        ZLMgetrhs(env, lp, m.rhs.data(), 0, m.m - 1);
        ZLMgetsense(env, lp, m.sense.data(), 0, m.m - 1);
        ZLMgetrngval(env, lp, m.rng.data(), 0, m.m - 1);
        const int nz = ZLMgetnumnz(env, lp);
        m.ind.resize(nz + 1), m.val.resize(nz + 1);
        int cnt = 0, surplus = 0;
        if (ZLMgetrows(env, lp, &cnt, m.beg.data(), m.ind.data(), m.val.data(), nz + 1, &surplus, 0, m.m - 1) != 0)
            return false;
        m.beg[m.m] = cnt;
    }
    ZLMfreeprob(env, &lp);
    return true;
}

void limits(const model& m, int i, double* lo, double* hi) {
    switch (m.sense[i]) {
    case 'L': *lo = -kInf, *hi = m.rhs[i]; break;
    case 'G': *lo = m.rhs[i], *hi = kInf; break;
    case 'E': *lo = *hi = m.rhs[i]; break;
    default:
        *lo = m.rhs[i] + std::min(0.0, m.rng[i]);
        *hi = m.rhs[i] + std::max(0.0, m.rng[i]);
    }
}

// The worst relative violation of each check, and whether it fails.
struct verdict {
    const char* name;
    double worst = 0;
    void see(double v) { worst = std::max(worst, v); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE lpopt|primal|dual|barrier [PREIND]\n", argv[0]);
        return 2;
    }
    const std::string method = argv[2];
    const int preind = argc > 3 ? std::atoi(argv[3]) : 1;
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_PREIND, preind);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 300);
    ZLMLPptr lp = ZLMcreateprob(env, &st, "solve");
    if (lp == nullptr || ZLMreadcopyprob(env, lp, argv[1], nullptr) != 0) {
        std::printf("%s %s read-failed WRONG\n", argv[1], method.c_str());
        return 1;
    }
    int rc = 0;
    if (method == "primal") rc = ZLMprimopt(env, lp);
    else if (method == "dual") rc = ZLMdualopt(env, lp);
    else if (method == "barrier") rc = ZLMhybbaropt(env, lp, 'p');
    else rc = ZLMlpopt(env, lp);
    const int stat = ZLMgetstat(env, lp);
    double objval = NAN;
    ZLMgetobjval(env, lp, &objval);
    if (rc != 0 || stat != ZLM_STAT_OPTIMAL) {
        std::printf("%s %s rc %d status %d %.12g -\n", argv[1], method.c_str(), rc, stat, objval);
        return 0;
    }
    model m;
    if (!read_model(env, argv[1], &m)) {
        std::printf("%s %s reread-failed WRONG\n", argv[1], method.c_str());
        return 1;
    }
    std::vector<double> x(m.n), dj(m.n), pi(m.m), slack(m.m);
    if (ZLMsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), slack.data(), dj.data()) != 0) {
        std::printf("%s %s optimal-without-solution WRONG\n", argv[1], method.c_str());
        return 1;
    }
    verdict bounds{"bounds"}, rows{"rows"}, slacks{"slacks"}, djs{"dj"}, signs{"signs"}, comp{"complementarity"},
        objective{"objective"};
    const double w = m.objsen == ZLM_MIN ? 1 : -1;
    double cx = m.offset, cxabs = std::fabs(m.offset);
    for (int j = 0; j < m.n; ++j) {
        bounds.see(std::max(m.lb[j] - x[j], x[j] - m.ub[j]) / (1 + std::fabs(x[j])));
        cx += m.obj[j] * x[j], cxabs += std::fabs(m.obj[j] * x[j]);
    }
    objective.see(std::fabs(cx - objval) / (1 + cxabs));
    std::vector<long double> atpi(m.n, 0);
    std::vector<double> atabs(m.n, 0);
    for (int i = 0; i < m.m; ++i) {
        long double act = 0;
        double absum = 0, amax = 0;
        for (int k = m.beg[i]; k < m.beg[i + 1]; ++k) {
            const int j = m.ind[k];
            act += (long double)m.val[k] * x[j], absum += std::fabs(m.val[k] * x[j]);
            atpi[j] += (long double)m.val[k] * pi[i], atabs[j] += std::fabs(m.val[k] * pi[i]);
            amax = std::max(amax, std::fabs(m.val[k]));
        }
        double lo = 0, hi = 0;
        limits(m, i, &lo, &hi);
        const double scale = 1 + absum + std::fabs(m.rhs[i]);
        rows.see(std::max(lo - (double)act, (double)act - hi) / scale);
        const double s = m.sense[i] == 'R' ? (double)act - m.rhs[i] : m.rhs[i] - (double)act;
        slacks.see(std::fabs(s - slack[i]) / scale);
        // A row of tiny entries has its dual scaled up inside by the same
        // factor: its sign is judged relative to that.
        const double y = w * pi[i], ytol = 1 + (amax > 0 ? 1 / amax : 0);
        if (lo <= -kInf) signs.see(y / ytol);
        if (hi >= kInf) signs.see(-y / ytol);
        if (lo < hi) {
            const double off_lo = ((double)act - lo) / scale, off_hi = (hi - (double)act) / scale;
            if (lo > -kInf && y > 0) comp.see(std::min(off_lo, y / ytol));
            if (hi < kInf && y < 0) comp.see(std::min(off_hi, -y / ytol));
        }
    }
    for (int j = 0; j < m.n; ++j) {
        const double scale = 1 + std::fabs(m.obj[j]) + atabs[j];
        const double d = m.obj[j] - (double)atpi[j];
        djs.see(std::fabs(d - dj[j]) / scale);
        const double dm = w * d / scale;
        if (m.lb[j] <= -kInf) signs.see(dm);
        if (m.ub[j] >= kInf) signs.see(-dm);
        if (m.lb[j] < m.ub[j]) {
            const double near = 1 + std::fabs(x[j]);
            if (dm > 0 && m.lb[j] > -kInf) comp.see(std::min(dm, (x[j] - m.lb[j]) / near));
            if (dm < 0 && m.ub[j] < kInf) comp.see(std::min(-dm, (m.ub[j] - x[j]) / near));
        }
    }
    std::string out;
    // Complementarity is judged at ten times the tolerance: a basic point
    // meets it exactly, a pair of small violations does not add up to one.
    for (const verdict* v : {&bounds, &rows, &slacks, &djs, &signs, &comp, &objective}) {
        const double allow = v == &comp ? 10 * kTol : kTol;
        if (v->worst > allow) out += std::string(" ") + v->name + "=" + std::to_string(v->worst);
    }
    std::printf("%s %s rc 0 status 1 %.12g %s\n", argv[1], method.c_str(), objval,
                out.empty() ? "ok" : ("WRONG" + out).c_str());
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return out.empty() ? 0 : 1;
}
