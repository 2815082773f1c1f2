// Feasibility relaxation times against the elastic LP a caller would build
// by hand: modes 0 and 1 of ZLMfeasopt with preference 1 on every
// right-hand side and finite bound of the infeasible models, and on the
// cut row of the netlib models made infeasible by c'x <= z* - d; the
// elastic LP (one nonnegative column of cost 1 per direction an item may
// move) solved by ZLMdualopt. Prints one line per case, the ratios mode 0 /
// elastic and mode 1 / elastic, and the five worst mode-0 ratios.
//
//   feasopt_time [data folder]
//
// Measured (Release, one thread, shared 15-core machine, best of the runs
// moving by some 10%): 60 cases, elastic LPs 0.22 s in all, mode 0 0.24 s
// (1.10x), mode 1 0.27 s (1.22x); no mode-0 case above 2x, the five worst
// standmps+cut 1.89, itest2 1.88, itest6 1.44, ex72a 1.38, seba+cut 1.34
// (cases of a millisecond or less, where the run's fixed cost of saving,
// checking and restoring the problem shows).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zelmo/zelmo.h"

namespace {

struct model {
    std::string name, file;
    bool cut = false;
    double z = 0;
};

double seconds_of(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Appends the cut row c'x <= z - d (>= for a maximisation); its index.
int add_cut(ZLMENVptr env, ZLMLPptr lp, double z) {
    const int n = ZLMgetnumcols(env, lp), sense = ZLMgetobjsen(env, lp);
    std::vector<double> c(n);
    ZLMgetobj(env, lp, c.data(), 0, n - 1);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j)
        if (c[j] != 0) {
            ind.push_back(j);
            val.push_back(c[j]);
        }
    double offset = 0;
    ZLMgetobjoffset(env, lp, &offset);
    const double rhs = z - sense * 1e-3 * std::max(1.0, std::fabs(z)) - offset;
    const char s = sense > 0 ? 'L' : 'G';
    const int beg = 0;
    ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &s, &beg, ind.data(), val.data(), nullptr, nullptr);
    return ZLMgetnumrows(env, lp) - 1;
}

// The elastic LP of lp in place of its objective, built in a clone, for
// the rows with a positive preference and (bounds) every finite bound.
ZLMLPptr elastic(ZLMENVptr env, ZLMLPptr lp, const std::vector<double>& rowpref, bool bounds) {
    int st = 0;
    ZLMLPptr e = ZLMcloneprob(env, lp, &st);
    const int n = ZLMgetnumcols(env, e), m = ZLMgetnumrows(env, e);
    std::vector<double> zero(n, 0.0), rng(std::max(m, 1)), lb(n), ub(n);
    std::vector<int> all(n);
    std::vector<char> sense(std::max(m, 1));
    for (int j = 0; j < n; ++j) all[j] = j;
    ZLMchgobj(env, e, n, all.data(), zero.data());
    ZLMchgobjsen(env, e, ZLM_MIN);
    ZLMchgobjoffset(env, e, 0.0);
    ZLMgetsense(env, e, sense.data(), 0, m - 1);
    ZLMgetrngval(env, e, rng.data(), 0, m - 1);
    ZLMgetlb(env, e, lb.data(), 0, n - 1);
    ZLMgetub(env, e, ub.data(), 0, n - 1);
    std::vector<double> obj, cval;
    std::vector<int> cbeg, cind;
    auto col = [&](int row, double coef) {
        cbeg.push_back(static_cast<int>(cind.size()));
        cind.push_back(row);
        cval.push_back(coef);
        obj.push_back(1.0);
    };
    for (int i = 0; i < m; ++i) {
        if (!(rowpref[i] > 0)) continue;
        switch (sense[i]) {
            case 'L': col(i, -1.0); break;
            case 'G': col(i, 1.0); break;
            case 'E': col(i, 1.0); col(i, -1.0); break;
            default: col(i, rng[i] < 0 ? -1.0 : 1.0);
        }
    }
    ZLMaddcols(env, e, static_cast<int>(obj.size()), static_cast<int>(cind.size()), obj.data(), cbeg.data(),
               cind.data(), cval.data(), nullptr, nullptr, nullptr);
    if (!bounds) return e;
    std::vector<double> rhs, bval;
    std::vector<char> rs, lu;
    std::vector<int> rbeg, rind, bcols;
    std::vector<double> rval;
    int next = ZLMgetnumcols(env, e);
    const int first = next;
    for (int j = 0; j < n; ++j)
        for (int lower = 1; lower >= 0; --lower) {
            const double b = lower ? lb[j] : ub[j];
            if (lower ? b <= -ZLM_INFBOUND : b >= ZLM_INFBOUND) continue;
            rbeg.push_back(static_cast<int>(rind.size()));
            rind.insert(rind.end(), {j, next++});
            rval.insert(rval.end(), {1.0, lower ? 1.0 : -1.0});
            rhs.push_back(b);
            rs.push_back(lower ? 'G' : 'L');
            bcols.push_back(j);
            lu.push_back(lower ? 'L' : 'U');
            bval.push_back(lower ? -ZLM_INFBOUND : ZLM_INFBOUND);
        }
    if (next > first) {
        std::vector<double> ones(next - first, 1.0);
        ZLMnewcols(env, e, next - first, ones.data(), nullptr, nullptr, nullptr, nullptr);
        ZLMaddrows(env, e, 0, static_cast<int>(rhs.size()), static_cast<int>(rind.size()), rhs.data(), rs.data(),
                   rbeg.data(), rind.data(), rval.data(), nullptr, nullptr);
        ZLMchgbds(env, e, static_cast<int>(bcols.size()), bcols.data(), lu.data(), bval.data());
    }
    return e;
}

struct timing {
    std::string name;
    double elastic = 0, mode0 = 0, mode1 = 0;
    int st0 = 0, st1 = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : std::string(ZELMO_TEST_DATA);
    std::vector<model> models;
    for (const char* m : {"bgprtr", "box1", "chemcom", "ex72a", "forest6", "galenet", "itest2", "itest6", "klein1",
                          "woodinfe"})
        models.push_back({m, data + "/infeasible/" + m + ".mps.gz", false, 0});
    {
        std::ifstream in(data + "/netlib/models.tsv");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string name;
            long r, c, nz;
            double z;
            if (f >> name >> r >> c >> nz >> z) models.push_back({name, data + "/netlib/" + name + ".mps.gz", true, z});
        }
    }
    int st = 0;
    ZLMENVptr env = ZLMopenZELMO(&st);
    if (env == nullptr) return 1;
    ZLMsetintparam(env, ZLM_PARAM_SIMDISPLAY, 0);
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    std::vector<timing> rows;
    std::printf("%-10s %10s %10s %10s %6s %6s %8s %8s\n", "model", "elastic_s", "mode0_s", "mode1_s", "st0", "st1",
                "r0", "r1");
    for (const model& md : models) {
        ZLMLPptr lp = ZLMcreateprob(env, &st, md.name.c_str());
        if (ZLMreadcopyprob(env, lp, md.file.c_str(), nullptr) != 0) {
            ZLMfreeprob(env, &lp);
            continue;
        }
        int m = ZLMgetnumrows(env, lp);
        std::vector<double> rowpref;
        if (md.cut) {
            const int cut = add_cut(env, lp, md.z);
            m = ZLMgetnumrows(env, lp);
            rowpref.assign(m, 0.0);
            rowpref[cut] = 1.0;
        } else {
            rowpref.assign(m, 1.0);
        }
        const int n = ZLMgetnumcols(env, lp);
        std::vector<double> colpref(std::max(n, 1), md.cut ? 0.0 : 1.0);
        timing t;
        t.name = md.name + (md.cut ? "+cut" : "");
        {
            ZLMLPptr e = elastic(env, lp, rowpref, !md.cut);
            const auto t0 = std::chrono::steady_clock::now();
            ZLMdualopt(env, e);
            t.elastic = seconds_of(t0);
            ZLMfreeprob(env, &e);
        }
        for (int mode : {0, 1}) {
            // A fresh read per mode: each run starts from the file's problem.
            ZLMLPptr c = ZLMcreateprob(env, &st, md.name.c_str());
            ZLMreadcopyprob(env, c, md.file.c_str(), nullptr);
            if (md.cut) add_cut(env, c, md.z);
            ZLMsetintparam(env, ZLM_PARAM_FEASOPTMODE, mode);
            const auto t0 = std::chrono::steady_clock::now();
            ZLMfeasopt(env, c, rowpref.data(), nullptr, md.cut ? nullptr : colpref.data(),
                       md.cut ? nullptr : colpref.data());
            (mode == 0 ? t.mode0 : t.mode1) = seconds_of(t0);
            (mode == 0 ? t.st0 : t.st1) = ZLMgetstat(env, c);
            ZLMfreeprob(env, &c);
        }
        const double base = std::max(t.elastic, 1e-6);
        std::printf("%-14s %10.4f %10.4f %10.4f %6d %6d %8.2f %8.2f\n", t.name.c_str(), t.elastic, t.mode0, t.mode1,
                    t.st0, t.st1, t.mode0 / base, t.mode1 / base);
        rows.push_back(t);
        ZLMfreeprob(env, &lp);
    }
    double sum0 = 0, sum1 = 0, sume = 0;
    for (const timing& t : rows) {
        sum0 += t.mode0;
        sum1 += t.mode1;
        sume += t.elastic;
    }
    std::printf("total: elastic %.3f s, mode 0 %.3f s (%.2fx), mode 1 %.3f s (%.2fx)\n", sume, sum0, sum0 / sume, sum1,
                sum1 / sume);
    std::sort(rows.begin(), rows.end(), [](const timing& a, const timing& b) {
        return a.mode0 / std::max(a.elastic, 1e-6) > b.mode0 / std::max(b.elastic, 1e-6);
    });
    std::printf("five worst mode-0 ratios:");
    for (std::size_t k = 0; k < rows.size() && k < 5; ++k)
        std::printf(" %s %.2f", rows[k].name.c_str(), rows[k].mode0 / std::max(rows[k].elastic, 1e-6));
    std::printf("\n");
    ZLMcloseZELMO(&env);
    return 0;
}
