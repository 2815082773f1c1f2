// Which flow cover inequalities over small node sets does the final root LP
// point still violate? An independent check of the flow cover and MIR
// separation on fixed-charge structure.
//
//   root_flow_sets MODEL [OPTIMUM] [rounds=R] [fresh=1] [show=1] [items=K] [sets=K] [mip=1] [ID=VALUE ...]
//
// The MIP runs on one thread up to its first branching; a branch callback
// there takes the node LP (the presolved rows with the root's cut rows), its
// point and the column types, and the search stops. Then, on a copy of that
// LP, the presolved rows are read as flow sets: a variable upper bound row
// (two entries, a continuous column and a binary, x_j <= u_j y_k) gives an
// arc its capacity and indicator; every row over continuous columns only is
// a one-node flow set, and every pair of such rows sharing a column, added
// with the multiplier that cancels it, a two-node flow set (each row in each
// orientation its sense allows). For each flow set with at most 18 arcs of
// finite capacity every flow cover (C+, C-) is enumerated and the simple
// generalised flow cover inequality
//
//   sum_{C+} f_j + sum_{C+} (u_j - lambda)^+ (1 - y_j)
//       <= b + sum_{C-} u_j + sum_{N- \ C-} min(lambda y_j, f_j)
//
// (the best choice of L- at the point, lambda = u(C+) - u(C-) - b > 0) is
// evaluated at the point. Printed: flow sets seen, how many carry a violated
// inequality (violation above 1e-4 relative to the right-hand side's size),
// the largest violations. With rounds=R the most violated inequality of each
// flow set is added to the copy and the LP solved again, R times, printing
// the bound each round and, given the optimum, the share of the gap the root
// left that they close. With fresh=1 the root's cut rows are deleted first:
// the inequalities then start from the continuous relaxation of the
// presolved model, to set beside the root's own gap closed. With show=1 the
// one-node sets with a violated inequality are listed (row, orientation,
// violation over the right-hand side's size); items=K (default 18) bounds
// the arcs of finite capacity a flow set may have for the enumeration;
// sets=K (default 2) adds the connected sets of 3 to K rows whose joining
// columns cancel (the balance of a set of nodes on a network). With mip=1
// the copy with the added inequalities is solved as a MIP at the end: its
// optimum must be the model's, a check that the inequalities are valid.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "zelmo/zelmo.h"

namespace {

struct captured {
    bool done = false;
    int rows0 = 0;  // presolved rows without cuts
    double objval = 0.0;
    std::vector<double> x;
    std::vector<char> ctype;
    std::string file;
};

int capture_root(ZLMCENVptr env, void* cbdata, int wherefrom, void* handle, int, ZLMDIM, int, ZLMDIM, ZLMDIM const*,
                 ZLMDIM const*, char const*, double const*, double const*, int* useraction) {
    *useraction = 0;
    auto* c = static_cast<captured*>(handle);
    if (c->done) return 1;  // stop the search after the root
    ZLMLPptr nodelp = nullptr;
    ZLMCLPptr clp = nullptr;
    if (ZLMgetcallbacknodelp(env, cbdata, wherefrom, &nodelp) != 0 || nodelp == nullptr) return 1;
    if (ZLMgetcallbacklp(env, cbdata, wherefrom, &clp) != 0 || clp == nullptr) return 1;
    const int n = ZLMgetnumcols(env, nodelp);
    c->rows0 = ZLMgetnumrows(env, clp);
    c->x.assign(static_cast<size_t>(n), 0.0);
    c->ctype.assign(static_cast<size_t>(n), 'C');
    ZLMgetcallbacknodex(env, cbdata, wherefrom, c->x.data(), 0, n - 1);
    ZLMgetcallbackctype(env, cbdata, wherefrom, c->ctype.data(), 0, n - 1);
    ZLMgetcallbacknodeobjval(env, cbdata, wherefrom, &c->objval);
    if (ZLMwriteprob(env, nodelp, c->file.c_str(), "SAV") != 0) return 1;
    c->done = true;
    return 1;
}

struct row {
    std::vector<int> ind;
    std::vector<double> val;
    double rhs = 0.0;  // as "<=" after orientation
};

struct arc {
    int col = -1, ind = -1;  // flow column, indicator column (-1: none, fixed at 1)
    double cap = 1e20;       // capacity of the column itself
};

struct flow_cut {
    double viol = 0.0;
    row r;  // in column space, "<="
};

// The most violated simple generalised flow cover inequality of one
// oriented row sum c_j x_j <= b, by enumeration of the covers.
flow_cut best_cover(const row& base, const std::vector<arc>& arcs, const std::vector<double>& x, int max_items,
                    long* skipped) {
    flow_cut best;
    struct item {
        int col, ind;
        double c, u, f, y;
    };
    std::vector<item> in, out;  // finite capacity
    std::vector<item> out_inf;  // outflow of infinite capacity
    for (size_t k = 0; k < base.ind.size(); ++k) {
        const int j = base.ind[k];
        const double c = base.val[k];
        const arc& a = arcs[static_cast<size_t>(j)];
        if (a.col < 0) return best;  // a column that is no arc: not a flow set
        item it{j, a.ind, c, std::fabs(c) * a.cap, std::fabs(c) * x[static_cast<size_t>(j)],
                a.ind >= 0 ? x[static_cast<size_t>(a.ind)] : 1.0};
        const bool finite = it.u < 1e15;
        if (c > 0) {
            if (finite) in.push_back(it);  // an infinite inflow is never in a cover; dropped
        } else if (finite) {
            out.push_back(it);
        } else {
            out_inf.push_back(it);
        }
    }
    const int k_in = static_cast<int>(in.size()), k_out = static_cast<int>(out.size());
    if (k_in + k_out > max_items) {
        ++*skipped;
        return best;
    }
    const double b = base.rhs;
    const double scale = std::max(1.0, std::fabs(b));
    unsigned best_in = 0, best_out = 0;
    double best_lambda = 0.0;
    for (unsigned sin = 0; sin < (1u << k_in); ++sin) {
        double uin = 0.0, lhs_f = 0.0;
        for (int i = 0; i < k_in; ++i)
            if (sin >> i & 1u) uin += in[static_cast<size_t>(i)].u, lhs_f += in[static_cast<size_t>(i)].f;
        for (unsigned sout = 0; sout < (1u << k_out); ++sout) {
            double uout = 0.0;
            for (int i = 0; i < k_out; ++i)
                if (sout >> i & 1u) uout += out[static_cast<size_t>(i)].u;
            const double lambda = uin - uout - b;
            if (lambda <= 1e-6) continue;
            double lhs = lhs_f, rhs = b + uout;
            for (int i = 0; i < k_in; ++i)
                if (sin >> i & 1u) {
                    const item& it = in[static_cast<size_t>(i)];
                    lhs += std::max(0.0, it.u - lambda) * (1.0 - it.y);
                }
            for (int i = 0; i < k_out; ++i)
                if (!(sout >> i & 1u)) {
                    const item& it = out[static_cast<size_t>(i)];
                    rhs += std::min(lambda * it.y, it.f);
                }
            for (const item& it : out_inf) rhs += std::min(lambda * it.y, it.f);
            const double v = (lhs - rhs) / scale;
            if (v > best.viol) best.viol = v, best_in = sin, best_out = sout, best_lambda = lambda;
        }
    }
    if (best.viol <= 0.0) return best;
    // The inequality in column space, "<=": flows and indicators on the left.
    const double lambda = best_lambda;
    row& r = best.r;
    r.rhs = b;
    auto add = [&](int col, double v) {
        for (size_t k = 0; k < r.ind.size(); ++k)
            if (r.ind[k] == col) {
                r.val[k] += v;
                return;
            }
        r.ind.push_back(col), r.val.push_back(v);
    };
    for (int i = 0; i < k_in; ++i)
        if (best_in >> i & 1u) {
            const item& it = in[static_cast<size_t>(i)];
            add(it.col, std::fabs(it.c));
            const double g = std::max(0.0, it.u - lambda);
            if (g > 0.0) {
                if (it.ind >= 0)
                    r.rhs -= g, add(it.ind, -g);  // g (1 - y) on the left
            }
        }
    auto rest = [&](const item& it) {
        // min(lambda y, f) at the point decides between the two terms.
        if (lambda * it.y < it.f && it.ind >= 0)
            add(it.ind, -lambda);
        else if (lambda * it.y < it.f)
            r.rhs += lambda;
        else
            add(it.col, -std::fabs(it.c));
    };
    for (int i = 0; i < k_out; ++i) {
        const item& it = out[static_cast<size_t>(i)];
        if (best_out >> i & 1u)
            r.rhs += it.u;
        else
            rest(it);
    }
    for (const item& it : out_inf) rest(it);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: root_flow_sets MODEL [OPTIMUM] [rounds=R] [fresh=1] [ID=VALUE ...]\n");
        return 2;
    }
    int status = 0;
    ZLMENVptr env = ZLMopenZELMO(&status);
    if (env == nullptr) return 1;
    ZLMsetintparam(env, ZLM_PARAM_THREADS, 1);
    ZLMsetintparam(env, ZLM_PARAM_MIPDISPLAY, 0);
    double optimum = NAN;
    int rounds = 0, fresh = 0, max_items = 18, show = 0, max_set = 2, check_mip = 0;
    for (int a = 2; a < argc; ++a) {
        int id = 0;
        double value = 0.0;
        if (std::strncmp(argv[a], "rounds=", 7) == 0) {
            rounds = std::atoi(argv[a] + 7);
        } else if (std::strncmp(argv[a], "fresh=", 6) == 0) {
            fresh = std::atoi(argv[a] + 6);
        } else if (std::strncmp(argv[a], "mip=", 4) == 0) {
            check_mip = std::atoi(argv[a] + 4);
        } else if (std::strncmp(argv[a], "sets=", 5) == 0) {
            max_set = std::atoi(argv[a] + 5);
        } else if (std::strncmp(argv[a], "show=", 5) == 0) {
            show = std::atoi(argv[a] + 5);
        } else if (std::strncmp(argv[a], "items=", 6) == 0) {
            max_items = std::atoi(argv[a] + 6);
        } else if (std::strchr(argv[a], '=') == nullptr) {
            optimum = std::atof(argv[a]);
        } else if (std::sscanf(argv[a], "%d=%lf", &id, &value) != 2 ||
                   (ZLMsetintparam(env, id, static_cast<int>(value)) != 0 && ZLMsetdblparam(env, id, value) != 0)) {
            std::fprintf(stderr, "bad setting '%s'\n", argv[a]);
            return 2;
        }
    }
    captured cap;
    cap.file = std::string("/tmp/root_flow_sets_") + std::to_string(static_cast<long>(getpid())) + ".sav";
    ZLMsetbranchcallbackfunc(env, capture_root, &cap);
    ZLMLPptr mip = ZLMcreateprob(env, &status, "model");
    if (mip == nullptr || ZLMreadcopyprob(env, mip, argv[1], nullptr) != 0) {
        std::fprintf(stderr, "could not read '%s'\n", argv[1]);
        return 1;
    }
    ZLMmipopt(env, mip);
    ZLMsetbranchcallbackfunc(env, nullptr, nullptr);
    if (!cap.done) {
        std::printf("no branching: the root closed the model\n");
        return 0;
    }
    ZLMLPptr lp = ZLMcreateprob(env, &status, "root");
    if (lp == nullptr || ZLMreadcopyprob(env, lp, cap.file.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "could not read the node LP back\n");
        return 1;
    }
    std::remove(cap.file.c_str());
    ZLMchgprobtype(env, lp, 0);
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
    ZLMgetlb(env, lp, lb.data(), 0, n - 1);
    ZLMgetub(env, lp, ub.data(), 0, n - 1);
    // Offset of the node LP's objective against the value the search reports.
    ZLMsetintparam(env, ZLM_PARAM_ADVIND, 0);
    ZLMlpopt(env, lp);
    double z0 = NAN;
    ZLMgetobjval(env, lp, &z0);
    const double offset = cap.objval - z0;
    std::printf("node LP: %d columns, %d rows (%d presolved, %d cuts); root bound %.6f\n", n, m, cap.rows0,
                m - cap.rows0, cap.objval);

    // Rows of the presolved model.
    const int m0 = cap.rows0;
    std::vector<int> beg(static_cast<size_t>(m0) + 1);
    int nz = 0, surplus = 0;
    ZLMgetrows(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, m0 - 1);
    std::vector<int> ind(static_cast<size_t>(-surplus));
    std::vector<double> val(static_cast<size_t>(-surplus));
    ZLMgetrows(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, m0 - 1);
    beg[static_cast<size_t>(m0)] = nz;
    std::vector<char> sense(static_cast<size_t>(m0));
    std::vector<double> rhs(static_cast<size_t>(m0));
    ZLMgetsense(env, lp, sense.data(), 0, m0 - 1);
    ZLMgetrhs(env, lp, rhs.data(), 0, m0 - 1);
    auto binary = [&](int j) {
        const char t = cap.ctype[static_cast<size_t>(j)];
        return (t == 'B' || t == 'I') && lb[static_cast<size_t>(j)] > -1e-9 && ub[static_cast<size_t>(j)] < 1 + 1e-9;
    };
    auto continuous = [&](int j) { return cap.ctype[static_cast<size_t>(j)] == 'C'; };
    std::vector<arc> arcs(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        if (continuous(j) && lb[static_cast<size_t>(j)] > -1e-9 && lb[static_cast<size_t>(j)] < 1e-9)
            arcs[static_cast<size_t>(j)] = arc{j, -1, ub[static_cast<size_t>(j)] < 1e15 ? ub[static_cast<size_t>(j)] : 1e20};
    std::vector<int> flow_rows;
    int vub_rows = 0;
    for (int i = 0; i < m0; ++i) {
        const int b0 = beg[static_cast<size_t>(i)], b1 = beg[static_cast<size_t>(i) + 1];
        if (b1 - b0 == 2 && std::fabs(rhs[static_cast<size_t>(i)]) < 1e-12 && sense[static_cast<size_t>(i)] != 'E') {
            int jx = ind[static_cast<size_t>(b0)], jy = ind[static_cast<size_t>(b0) + 1];
            double ax = val[static_cast<size_t>(b0)], ay = val[static_cast<size_t>(b0) + 1];
            if (!continuous(jx)) std::swap(jx, jy), std::swap(ax, ay);
            const double s = sense[static_cast<size_t>(i)] == 'L' ? 1.0 : -1.0;
            ax *= s, ay *= s;
            if (continuous(jx) && binary(jy) && ax > 0 && ay < 0 && arcs[static_cast<size_t>(jx)].col >= 0) {
                arc& a = arcs[static_cast<size_t>(jx)];
                const double u = -ay / ax;
                if (a.ind < 0 || u < a.cap) a.ind = jy, a.cap = std::min(a.cap, u);
                ++vub_rows;
                continue;
            }
        }
        bool all_cont = b1 > b0 && sense[static_cast<size_t>(i)] != 'R';
        for (int k = b0; k < b1 && all_cont; ++k) all_cont = continuous(ind[static_cast<size_t>(k)]);
        if (all_cont) flow_rows.push_back(i);
    }
    // Columns to the flow rows holding them.
    std::vector<std::vector<std::pair<int, double>>> col_rows(static_cast<size_t>(n));
    for (int i : flow_rows)
        for (int k = beg[static_cast<size_t>(i)]; k < beg[static_cast<size_t>(i) + 1]; ++k)
            col_rows[static_cast<size_t>(ind[static_cast<size_t>(k)])].push_back({i, val[static_cast<size_t>(k)]});
    int loose = 0;
    for (int j = 0; j < n; ++j)
        if (arcs[static_cast<size_t>(j)].ind >= 0 && ub[static_cast<size_t>(j)] > arcs[static_cast<size_t>(j)].cap * (1 + 1e-9))
            ++loose;
    std::printf("flow rows %zu, variable upper bound rows %d (%d of their columns with an upper bound above the capacity)\n",
                flow_rows.size(), vub_rows, loose);

    if (fresh && m > m0) {
        ZLMdelrows(env, lp, m0, m - 1);
        ZLMlpopt(env, lp);
    }
    std::vector<double> x = cap.x;
    double z = cap.objval;
    if (fresh) {
        ZLMgetx(env, lp, x.data(), 0, n - 1);
        ZLMgetobjval(env, lp, &z);
        z += offset;
        std::printf("fresh: continuous bound of the presolved rows %.6f\n", z);
    }
    const double z_start = z;
    for (int round = 0; round <= rounds; ++round) {
        // Build the oriented single rows and pairs, separate each.
        auto oriented = [&](int i, double s) {
            row r;
            for (int k = beg[static_cast<size_t>(i)]; k < beg[static_cast<size_t>(i) + 1]; ++k)
                r.ind.push_back(ind[static_cast<size_t>(k)]), r.val.push_back(s * val[static_cast<size_t>(k)]);
            r.rhs = s * rhs[static_cast<size_t>(i)];
            return r;
        };
        auto signs = [&](int i) {
            std::vector<double> s;
            if (sense[static_cast<size_t>(i)] != 'G') s.push_back(1.0);
            if (sense[static_cast<size_t>(i)] != 'L') s.push_back(-1.0);
            return s;
        };
        long sets[3] = {0, 0, 0}, violated[3] = {0, 0, 0}, skipped = 0;
        double max_viol[3] = {0, 0, 0}, sum_viol[3] = {0, 0, 0};
        std::vector<flow_cut> cuts;
        auto consider = [&](const row& r, int kind) {
            ++sets[kind];
            flow_cut c = best_cover(r, arcs, x, max_items, &skipped);
            if (c.viol > 1e-4) {
                ++violated[kind];
                max_viol[kind] = std::max(max_viol[kind], c.viol);
                sum_viol[kind] += c.viol;
                cuts.push_back(std::move(c));
            }
        };
        for (int i : flow_rows)
            for (double s : signs(i)) {
                const size_t before = cuts.size();
                consider(oriented(i, s), 0);
                if (show && round == 0 && cuts.size() > before)
                    std::printf("  row %d orientation %+g violation %.4g\n", i, s, cuts.back().viol);
            }
        for (int i : flow_rows) {
            std::vector<int> partners;
            for (int k = beg[static_cast<size_t>(i)]; k < beg[static_cast<size_t>(i) + 1]; ++k)
                for (auto [i2, v2] : col_rows[static_cast<size_t>(ind[static_cast<size_t>(k)])])
                    if (i2 > i) partners.push_back(i2);
            std::sort(partners.begin(), partners.end());
            partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
            for (int i2 : partners)
                for (double s1 : signs(i))
                    for (double s2 : signs(i2)) {
                        row r1 = oriented(i, s1), r2 = oriented(i2, s2);
                        // Add the two when some shared column cancels with multiplier 1
                        // after scaling the second row by the ratio.
                        for (size_t k1 = 0; k1 < r1.ind.size(); ++k1)
                            for (size_t k2 = 0; k2 < r2.ind.size(); ++k2) {
                                if (r1.ind[k1] != r2.ind[k2]) continue;
                                const double mu = -r1.val[k1] / r2.val[k2];
                                if (mu <= 0.0) continue;
                                row a = r1;
                                a.rhs += mu * r2.rhs;
                                for (size_t t = 0; t < r2.ind.size(); ++t) {
                                    bool found = false;
                                    for (size_t q = 0; q < a.ind.size(); ++q)
                                        if (a.ind[q] == r2.ind[t]) a.val[q] += mu * r2.val[t], found = true;
                                    if (!found) a.ind.push_back(r2.ind[t]), a.val.push_back(mu * r2.val[t]);
                                }
                                row clean;
                                clean.rhs = a.rhs;
                                for (size_t q = 0; q < a.ind.size(); ++q)
                                    if (std::fabs(a.val[q]) > 1e-9) clean.ind.push_back(a.ind[q]), clean.val.push_back(a.val[q]);
                                consider(clean, 1);
                            }
                    }
        }
        // Connected sets of 3 to max_set rows, each row oriented so that the
        // columns joining it to the set cancel (entries of equal size and
        // opposite sign): on a network, the balance of a set of nodes.
        if (max_set >= 3) {
            std::set<std::vector<int>> seen;
            struct grown {
                std::vector<int> rows;
                row agg;
            };
            std::vector<grown> level;
            for (int i : flow_rows)
                for (double s0 : signs(i)) level.push_back({{i}, oriented(i, s0)});
            for (int size = 2; size <= max_set && !level.empty(); ++size) {
                std::vector<grown> next;
                for (const grown& g : level) {
                    std::vector<std::pair<int, double>> cands;  // row, orientation
                    for (size_t q = 0; q < g.agg.ind.size(); ++q)
                        for (auto [i2, v2] : col_rows[static_cast<size_t>(g.agg.ind[q])]) {
                            if (std::find(g.rows.begin(), g.rows.end(), i2) != g.rows.end()) continue;
                            if (std::fabs(std::fabs(v2) - std::fabs(g.agg.val[q])) > 1e-9) continue;
                            const double s2 = v2 * g.agg.val[q] > 0 ? -1.0 : 1.0;
                            const char sn = sense[static_cast<size_t>(i2)];
                            if ((s2 > 0 && sn == 'G') || (s2 < 0 && sn == 'L')) continue;
                            cands.push_back({i2, s2});
                        }
                    for (auto [i2, s2] : cands) {
                        grown h{g.rows, g.agg};
                        h.rows.push_back(i2);
                        std::vector<int> key = h.rows;
                        std::sort(key.begin(), key.end());
                        // The orientation of the set's first row tells the two apart.
                        key.push_back(0);
                        const row r2 = oriented(i2, s2);
                        for (size_t t = 0; t < r2.ind.size(); ++t) {
                            bool found = false;
                            for (size_t q = 0; q < h.agg.ind.size(); ++q)
                                if (h.agg.ind[q] == r2.ind[t]) h.agg.val[q] += r2.val[t], found = true;
                            if (!found) h.agg.ind.push_back(r2.ind[t]), h.agg.val.push_back(r2.val[t]);
                        }
                        h.agg.rhs += r2.rhs;
                        row clean;
                        clean.rhs = h.agg.rhs;
                        for (size_t q = 0; q < h.agg.ind.size(); ++q)
                            if (std::fabs(h.agg.val[q]) > 1e-9)
                                clean.ind.push_back(h.agg.ind[q]), clean.val.push_back(h.agg.val[q]);
                        h.agg = clean;
                        // Sign of the sum over the set's smallest row's first entry.
                        const int first = key.front();
                        double sign = 0.0;
                        for (size_t q = 0; q < h.agg.ind.size() && sign == 0.0; ++q)
                            for (auto [i3, v3] : col_rows[static_cast<size_t>(h.agg.ind[q])])
                                if (i3 == first) sign = h.agg.val[q] * v3 > 0 ? 1.0 : -1.0;
                        key.back() = sign > 0 ? 1 : -1;
                        if (!seen.insert(key).second) continue;
                        if (size >= 3) consider(h.agg, 2);
                        if (size < max_set) next.push_back(std::move(h));
                    }
                }
                level = std::move(next);
            }
        }
        std::printf("round %d bound %.6f", round, z);
        if (!std::isnan(optimum))
            std::printf(" (left gap %.6g, closed %.2f%% of the gap at the start)", optimum - z,
                        100.0 * (z - z_start) / std::max(1e-9, optimum - z_start));
        std::printf("\n  one-node sets %ld violated %ld (max %.4g, sum %.4g); two-node sets %ld violated %ld (max %.4g, sum %.4g); larger sets %ld violated %ld (max %.4g, sum %.4g); too long %ld\n",
                    sets[0], violated[0], max_viol[0], sum_viol[0], sets[1], violated[1], max_viol[1], sum_viol[1],
                    sets[2], violated[2], max_viol[2], sum_viol[2], skipped);
        if (round == rounds || cuts.empty()) break;
        std::vector<int> rb, ri;
        std::vector<double> rv, rr;
        std::vector<char> rs;
        for (const flow_cut& c : cuts) {
            rb.push_back(static_cast<int>(ri.size()));
            ri.insert(ri.end(), c.r.ind.begin(), c.r.ind.end());
            rv.insert(rv.end(), c.r.val.begin(), c.r.val.end());
            rr.push_back(c.r.rhs), rs.push_back('L');
        }
        ZLMaddrows(env, lp, 0, static_cast<int>(rr.size()), static_cast<int>(ri.size()), rr.data(), rs.data(), rb.data(),
                   ri.data(), rv.data(), nullptr, nullptr);
        ZLMlpopt(env, lp);
        if (ZLMgetstat(env, lp) != ZLM_STAT_OPTIMAL) {
            std::printf("LP status %d after the cuts\n", ZLMgetstat(env, lp));
            break;
        }
        ZLMgetx(env, lp, x.data(), 0, n - 1);
        ZLMgetobjval(env, lp, &z);
        z += offset;
    }
    if (check_mip) {
        // The flow sets' inequalities hold for every integer point: solved
        // as a MIP with them, the copy keeps the model's optimum.
        ZLMchgprobtype(env, lp, 1);
        std::vector<int> all(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) all[static_cast<size_t>(j)] = j;
        ZLMchgctype(env, lp, n, all.data(), cap.ctype.data());
        ZLMsetlongparam(env, ZLM_PARAM_NODELIM, 2100000000);
        ZLMmipopt(env, lp);
        double v = NAN, bnd = NAN;
        ZLMgetobjval(env, lp, &v);
        ZLMgetbestobjval(env, lp, &bnd);
        std::printf("as a MIP with the inequalities: status %d objective %.6f bound %.6f\n", ZLMgetstat(env, lp), v + offset,
                    bnd + offset);
    }
    ZLMfreeprob(env, &lp);
    ZLMfreeprob(env, &mip);
    ZLMcloseZELMO(&env);
    return 0;
}
