// One model under an objective cut, solved by one LP method, and its answer
// checked against the model without the library's help, for
// bench/sweep_lp_cut_statuses.sh.
//
//   lp_cut_statuses file method cut z [presolve] [depth] [display] [number=value ...]
//
// method: primal, dual, barrier or auto (ZLMprimopt, ZLMdualopt, ZLMbaropt,
// ZLMlpopt). cut: none (the model as read), below (c'x at least depth x
// max(1, |z|) better than the optimum z: infeasible), above (c'x no better
// than that much worse than z: the optimum stays z) or raise (c'x at least
// that much worse than z: the optimum moves onto the cut); depth is 1e-3
// when not given. z is the known optimum, or "-" for a
// model without one (an infeasible model: then below and above put the cut at
// zero on either side). presolve is ZLM_PARAM_PREIND (1 when not given);
// display 1 shows the simplex log. The run is at one thread; each
// number=value after them sets a parameter by its number (a double one when
// the value has a point or an exponent); the word max among them solves the
// model maximised (costs and constant negated, the optimum -z, which the
// cuts then take in the maximising sense); the word warm solves the model
// first and the cut problem from the basis that left.
//
// Prints one line of tab-separated fields:
//   model method cut presolve rc status solnmethod pfeas dfeas iterations
//   objective verdict detail
// The verdict is ok, or what failed: "wrong" (an answer the checks refute:
// an optimum that misses the rows, bounds or the duals' signs, or the known
// optimum; a certificate that proves nothing; an infeasible claim on a model
// that has a point), "weak" (a limit or error status where the answer is
// known), "nocert" (an infeasible claim by the dual simplex without a
// certificate). The exit code is 0 whatever the verdict.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

constexpr double kInf = 1e20;

struct model {
    int m = 0, n = 0, sense = 1;
    double offset = 0;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> rsense;
    std::vector<int> beg, ind;
    std::vector<double> val;
    // Row activity bounds [lo, hi], infinite sides at +-kInf.
    std::vector<double> lo, hi;
};

model read_arrays(ZLMENVptr env, ZLMLPptr lp) {
    model d;
    d.m = ZLMgetnumrows(env, lp);
    d.n = ZLMgetnumcols(env, lp);
    d.sense = ZLMgetobjsen(env, lp);
    ZLMgetobjoffset(env, lp, &d.offset);
    d.obj.resize(d.n);
    d.lb.resize(d.n);
    d.ub.resize(d.n);
    d.rhs.resize(d.m);
    d.rng.assign(d.m, 0.0);
    d.rsense.resize(d.m);
    if (d.n > 0) {
        ZLMgetobj(env, lp, d.obj.data(), 0, d.n - 1);
        ZLMgetlb(env, lp, d.lb.data(), 0, d.n - 1);
        ZLMgetub(env, lp, d.ub.data(), 0, d.n - 1);
    }
    if (d.m > 0) {
        ZLMgetrhs(env, lp, d.rhs.data(), 0, d.m - 1);
        ZLMgetsense(env, lp, d.rsense.data(), 0, d.m - 1);
        ZLMgetrngval(env, lp, d.rng.data(), 0, d.m - 1);
    }
    int nz = 0, surplus = 0;
    d.beg.assign(d.n + 1, 0);
    if (d.n > 0) {
        ZLMgetcols(env, lp, &nz, d.beg.data(), nullptr, nullptr, 0, &surplus, 0, d.n - 1);
        const int space = -surplus;
        d.ind.resize(space);
        d.val.resize(space);
        ZLMgetcols(env, lp, &nz, d.beg.data(), d.ind.data(), d.val.data(), space, &surplus, 0, d.n - 1);
    }
    d.beg[d.n] = nz;
    d.lo.resize(d.m);
    d.hi.resize(d.m);
    for (int i = 0; i < d.m; ++i) {
        const double b = d.rhs[i];
        switch (d.rsense[i]) {
            case 'L': d.lo[i] = -kInf, d.hi[i] = b; break;
            case 'G': d.lo[i] = b, d.hi[i] = kInf; break;
            case 'E': d.lo[i] = d.hi[i] = b; break;
            default:  // 'R': [b, b + r] for r >= 0, [b + r, b] otherwise
                d.lo[i] = std::min(b, b + d.rng[i]);
                d.hi[i] = std::max(b, b + d.rng[i]);
        }
    }
    return d;
}

// Adds sense x c'x <= bound (a better objective than the bound is cut off)
// when better is set, sense x c'x >= bound otherwise.
void add_cut(ZLMENVptr env, ZLMLPptr lp, const model& d, double bound, bool better) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < d.n; ++j)
        if (d.obj[j] != 0) ind.push_back(j), val.push_back(d.obj[j]);
    const double rhs = bound - d.offset;
    const bool le = (d.sense > 0) == better;
    const char s = le ? 'L' : 'G';
    const int beg = 0;
    ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &s, &beg, ind.data(), val.data(), nullptr, nullptr);
}

struct check {
    double worst = 0;  // largest scaled violation
    std::string what;
    void note(double v, const std::string& w) {
        if (v > worst) worst = v, what = w;
    }
};

// Primal: rows and bounds within 1e-6 relative; the objective as reported.
// Dual: the reduced costs recomputed from pi, the signs dual feasibility
// needs, and the duality gap, within 1e-6 relative.
check check_optimum(const model& d, const std::vector<double>& x, const std::vector<double>& pi,
                    const std::vector<double>& dj, double objval, bool duals, bool basic) {
    check c;
    std::vector<double> ax(d.m, 0.0);
    double cx = d.offset;
    for (int j = 0; j < d.n; ++j) {
        for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) ax[d.ind[k]] += d.val[k] * x[j];
        cx += d.obj[j] * x[j];
        c.note((d.lb[j] - x[j]) / (1 + std::fabs(d.lb[j])) / 1e-6, "column " + std::to_string(j) + " below its bound");
        c.note((x[j] - d.ub[j]) / (1 + std::fabs(d.ub[j])) / 1e-6, "column " + std::to_string(j) + " above its bound");
    }
    for (int i = 0; i < d.m; ++i) {
        if (d.lo[i] > -kInf)
            c.note((d.lo[i] - ax[i]) / (1 + std::fabs(d.lo[i])) / 1e-6, "row " + std::to_string(i) + " below");
        if (d.hi[i] < kInf)
            c.note((ax[i] - d.hi[i]) / (1 + std::fabs(d.hi[i])) / 1e-6, "row " + std::to_string(i) + " above");
    }
    c.note(std::fabs(cx - objval) / (1 + std::fabs(objval)) / 1e-6, "objective differs from c'x");
    if (!duals) return c;
    // In minimisation form (costs and duals times the sense). Dual
    // feasibility: a reduced cost that would need an infinite bound (d < 0
    // on a column without an upper bound, d > 0 without a lower one), or a
    // row dual that would (pi > 0 without a lower side, pi < 0 without an
    // upper one), measured against the largest cost. With basic = 1 (a
    // simplex answer) also the signs at the point: a column off its lower
    // bound needs d <= 0, off its upper bound d >= 0, a row off a side the
    // sign that side allows. The duality gap covers complementarity for
    // every method.
    const int s = d.sense;
    double cmax = 1;
    for (double v : d.obj) cmax = std::max(cmax, std::fabs(v));
    std::vector<double> aty(d.n, 0.0);
    for (int j = 0; j < d.n; ++j)
        for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) aty[j] += d.val[k] * pi[d.ind[k]];
    double dual_obj = d.offset;
    for (int j = 0; j < d.n; ++j) {
        const double r = d.obj[j] - aty[j];
        const double rc = s * r;  // min form
        const std::string col = "column " + std::to_string(j);
        c.note(std::fabs(r - dj[j]) / cmax / 1e-6, col + " reduced cost not c - A'pi");
        if (d.ub[j] >= kInf) c.note(-rc / cmax / 1e-6, col + " reduced cost needs an upper bound");
        if (d.lb[j] <= -kInf) c.note(rc / cmax / 1e-6, col + " reduced cost needs a lower bound");
        if (basic) {
            const double tol_x = 1e-6 * (1 + std::fabs(x[j]));
            if (x[j] > d.lb[j] + tol_x) c.note(rc / cmax / 1e-6, col + " reduced cost sign off its lower bound");
            if (x[j] < d.ub[j] - tol_x) c.note(-rc / cmax / 1e-6, col + " reduced cost sign off its upper bound");
        }
        const double bnd = rc >= 0 ? d.lb[j] : d.ub[j];
        if (std::fabs(bnd) < kInf) dual_obj += r * bnd;
    }
    for (int i = 0; i < d.m; ++i) {
        const double y = s * pi[i];  // min form
        const std::string row = "row " + std::to_string(i);
        if (d.lo[i] <= -kInf) c.note(y / cmax / 1e-6, row + " dual needs a lower side");
        if (d.hi[i] >= kInf) c.note(-y / cmax / 1e-6, row + " dual needs an upper side");
        if (basic) {
            const double tol_r = 1e-6 * (1 + std::fabs(ax[i]));
            if (ax[i] > d.lo[i] + tol_r) c.note(y / cmax / 1e-6, row + " dual sign off its lower side");
            if (ax[i] < d.hi[i] - tol_r) c.note(-y / cmax / 1e-6, row + " dual sign off its upper side");
        }
        const double bnd = y >= 0 ? d.lo[i] : d.hi[i];
        if (std::fabs(bnd) < kInf) dual_obj += pi[i] * bnd;
    }
    c.note(std::fabs(dual_obj - cx) / (1 + std::fabs(cx)) / 1e-6, "duality gap");
    return c;
}

// A Farkas certificate y proves the rows cannot all hold when the least
// value y'(row activity) may take under the row bounds lies above the most
// y'Ax can reach within the column bounds. Returns that margin over the
// size of the terms (positive: a proof), or -1 when a side is unbounded.
// An entry of y'A within 1e-9 (1 + max |y_i|) of zero is the rounding of
// the solve that gave y, as the library's tests take it.
double farkas_margin(const model& d, const std::vector<double>& y, std::string* why) {
    double ymax = 0;
    for (double v : y) ymax = std::max(ymax, std::fabs(v));
    const double noise = 1e-9 * (1 + ymax);
    double rows = 0, size = 0;
    for (int i = 0; i < d.m; ++i) {
        if (y[i] == 0) continue;
        const double b = y[i] > 0 ? d.lo[i] : d.hi[i];
        if (std::fabs(b) >= kInf) {
            *why = "row " + std::to_string(i) + " multiplier " + std::to_string(y[i]) + " on its open side";
            return -1;
        }
        rows += y[i] * b;
        size += std::fabs(y[i] * b);
    }
    double cols = 0;
    for (int j = 0; j < d.n; ++j) {
        double a = 0, mag = 0;
        for (int k = d.beg[j]; k < d.beg[j + 1]; ++k) a += d.val[k] * y[d.ind[k]], mag += std::fabs(d.val[k] * y[d.ind[k]]);
        if (std::fabs(a) <= noise) continue;
        const double b = a > 0 ? d.ub[j] : d.lb[j];
        if (std::fabs(b) >= kInf) {
            char buf[160];
            std::snprintf(buf, sizeof buf,
                          "column %d: y'a = %.6g (terms up to %.3g, max |y| %.3g) towards its infinite bound", j, a,
                          mag, ymax);
            *why = buf;
            return -1;
        }
        cols += a * b;
        size += std::fabs(a * b);
    }
    return (rows - cols) / (1 + size);
}

int solve_by(ZLMENVptr env, ZLMLPptr lp, const std::string& method) {
    if (method == "primal") return ZLMprimopt(env, lp);
    if (method == "dual") return ZLMdualopt(env, lp);
    if (method == "barrier") return ZLMbaropt(env, lp);
    return ZLMlpopt(env, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: lp_cut_statuses file method cut z [presolve] [display]\n");
        return 2;
    }
    const std::string file = argv[1], method = argv[2], cut = argv[3];
    const bool known = std::strcmp(argv[4], "-") != 0;
    const double z_min = known ? std::atof(argv[4]) : 0.0;
    const int presolve = argc > 5 ? std::atoi(argv[5]) : 1;
    const double depth_share = argc > 6 ? std::atof(argv[6]) : 1e-3;
    const int display = argc > 7 ? std::atoi(argv[7]) : 0;
    std::string name = file.substr(file.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));

    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return 1;
    ZLMsetintparam(env, ZLM_PARAM_PREIND, presolve);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetdblparam(env, ZLM_PARAM_TILIM, 120.0);
    if (display) ZLMsetintparam(env, ZLM_PARAM_SCRIND, 1), ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, display);
    bool maximise = false, warm = false;
    for (int k = 8; k < argc; ++k) {
        if (std::strcmp(argv[k], "max") == 0 || std::strcmp(argv[k], "warm") == 0) {
            (argv[k][0] == 'm' ? maximise : warm) = true;
            continue;
        }
        const char* eq = std::strchr(argv[k], '=');
        const bool real = eq != nullptr && std::strpbrk(eq + 1, ".eE") != nullptr;
        const int id = std::atoi(argv[k]);
        if (eq == nullptr || (real ? ZLMsetdblparam(env, id, std::atof(eq + 1))
                                   : ZLMsetintparam(env, id, std::atoi(eq + 1))) != 0) {
            std::fprintf(stderr, "cannot set %s\n", argv[k]);
            return 2;
        }
    }
    ZLMLPptr lp = ZLMcreateprob(env, &status, "model");
    if (lp == nullptr || ZLMreadcopyprob(env, lp, file.c_str(), nullptr) != 0) {
        std::printf("%s\t%s\t%s@%g\t%d\tread-failed\n", name.c_str(), method.c_str(), cut.c_str(), depth_share,
                    presolve);
        return 1;
    }
    if (maximise) {
        // The same model maximised: the costs negated, so that the optimum
        // is -z and every sign of the answer turns.
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> c(n);
        std::vector<int> ind(n);
        for (int j = 0; j < n; ++j) ind[j] = j;
        if (n > 0) ZLMgetobj(env, lp, c.data(), 0, n - 1);
        for (double& v : c) v = -v;
        double offset = 0;
        ZLMgetobjoffset(env, lp, &offset);
        ZLMchgobj(env, lp, n, ind.data(), c.data());
        ZLMchgobjoffset(env, lp, -offset);
        ZLMchgobjsen(env, lp, ZLM_MAX);
        name += "-max";
    }
    const double z = maximise ? -z_min : z_min;
    const model base = read_arrays(env, lp);
    // warm: the model is solved first by the same method, and the cut
    // added to the solved problem is solved from the basis it left, as a
    // cut at a MIP node is.
    if (warm) {
        solve_by(env, lp, method);
        name += "-warm";
    }
    const double depth = depth_share * std::max(1.0, std::fabs(z));
    // What the answer must be: 1 optimal at want_z, 3 infeasible, 0 unknown
    // (an infeasible model's status is 3 whatever the cut).
    int want = known ? 1 : 3;
    double want_z = z;
    if (cut == "below") {
        add_cut(env, lp, base, known ? z - base.sense * depth : 0.0, true);
        if (known) want = 3;
    } else if (cut == "above") {
        add_cut(env, lp, base, known ? z + base.sense * depth : 0.0, known);
    } else if (cut == "raise") {
        add_cut(env, lp, base, z + base.sense * depth, false);
        want = 0;  // on the cut unless the model cannot reach it
        want_z = z + base.sense * depth;
    }
    const model d = read_arrays(env, lp);

    const int rc = solve_by(env, lp, method);
    const int stat = ZLMgetstat(env, lp);
    int smethod = -9, stype = -9, pfeas = -9, dfeas = -9;
    ZLMsolninfo(env, lp, &smethod, &stype, &pfeas, &dfeas);
    const int its = ZLMgetitcnt(env, lp) + ZLMgetbaritcnt(env, lp);
    double objval = NAN;
    ZLMgetobjval(env, lp, &objval);

    std::string verdict = "ok", detail;
    char buf[256];
    if (rc != 0) {
        verdict = "weak";
        detail = "return code " + std::to_string(rc);
    } else if (stat == ZLM_STAT_OPTIMAL) {
        std::vector<double> x(d.n), pi(d.m), dj(d.n);
        ZLMgetx(env, lp, x.data(), 0, d.n - 1);
        const bool duals = stype != 0 && ZLMgetpi(env, lp, pi.data(), 0, d.m - 1) == 0 &&
                           ZLMgetdj(env, lp, dj.data(), 0, d.n - 1) == 0;
        const check c = check_optimum(d, x, pi, dj, objval, duals, stype == ZLM_BASIC_SOLN);
        std::snprintf(buf, sizeof buf, "worst %.3g x tol (%s)", c.worst, c.what.c_str());
        detail = buf;
        if (c.worst > 1) verdict = "wrong";
        if (want == 3) verdict = "wrong", detail = "optimal on an infeasible model; " + detail;
        if (want == 1 || (want == 0 && cut == "raise")) {
            const double rel = std::fabs(objval - want_z) / (1 + std::fabs(want_z));
            // raise: the optimum is on the cut or, when no point reaches
            // it, the model would be infeasible (never optimal elsewhere).
            if (rel > 1e-6) {
                verdict = "wrong";
                std::snprintf(buf, sizeof buf, "objective %.10g, want %.10g; ", objval, want_z);
                detail = buf + detail;
            }
        }
    } else if (stat == ZLM_STAT_INFEASIBLE) {
        if (want == 1) verdict = "wrong", detail = "infeasible on a model with a point";
        if (want == 0) detail = "infeasible (the cut beyond reach?)";
        std::vector<double> y(d.m);
        double proof = NAN;
        const int frc = ZLMdualfarkas(env, lp, y.data(), &proof);
        if (frc == 0) {
            std::string why;
            const double margin = farkas_margin(d, y, &why);
            std::snprintf(buf, sizeof buf, "%scertificate margin %.3g proof %.3g%s%s", detail.empty() ? "" : "; ",
                          margin, proof, why.empty() ? "" : ": ", why.c_str());
            detail += buf;
            if (margin <= 1e-9) verdict = "wrong";
        } else {
            std::snprintf(buf, sizeof buf, "%sno certificate (%d)", detail.empty() ? "" : "; ", frc);
            detail += buf;
            if (smethod == ZLM_ALG_DUAL && verdict == "ok") verdict = "nocert";
        }
    } else if (stat == ZLM_STAT_INForUNBD) {
        detail = "infeasible or unbounded";
        if (want == 1) verdict = "wrong";
        else if (want == 0) verdict = "weak";
    } else {
        // Every model here is bounded: an unbounded claim is refuted. A
        // limit, an unscaled infeasibility or a numerical stop claims
        // nothing, but the answer was there to find.
        verdict = stat == ZLM_STAT_UNBOUNDED ? "wrong" : "weak";
        detail = "status " + std::to_string(stat);
    }
    std::printf("%s\t%s\t%s@%g\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%.10g\t%s\t%s\n", name.c_str(), method.c_str(),
                cut.c_str(), depth_share, presolve, rc, stat, smethod, pfeas, dfeas, its, objval, verdict.c_str(), detail.c_str());
    ZLMfreeprob(env, &lp);
    ZLMcloseZELMO(&env);
    return 0;
}
