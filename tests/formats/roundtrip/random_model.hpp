// Random models of every feature the problem files carry, a picture of a
// problem taken through the public queries only, and the comparison of two
// pictures as a given file kind is meant to keep them. Shared by the
// round-trip tests and the bench tool that runs thousands of draws; nothing
// here reaches inside the library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "zelmo/zelmo.h"

namespace zelmo::roundtrip {

// Which features a draw may use. The LP and MPS writers rewrite absolute
// value, minimum and maximum constraints as rows and columns, so those are
// drawn only for the SAV file that keeps them as they are.
struct draw_options {
    bool general_exprs = false;  // abs, min, max
    bool odd_names = false;      // names outside the plain alphabet
    bool hostile_names = false;  // blanks, empty, duplicate, overlong, non-ASCII
};

// How a file kind is meant to bring a problem back.
enum class file_kind { sav, mps, lp };

inline const char* kind_text(file_kind k) {
    return k == file_kind::sav ? "SAV" : k == file_kind::mps ? "MPS" : "LP";
}

// ---------------------------------------------------------------------------
// The picture of a problem.

struct row_entry {
    int index;
    double value;
    bool operator==(const row_entry&) const = default;
};

struct named_rows {  // quadratic constraints, cuts, indicators share the shape
    std::vector<std::string> names;
};

struct qc_picture {
    std::string name;
    double rhs;
    char sense;
    std::vector<row_entry> lin;
    // Keyed by (smaller, larger) column: the sum of the terms on that pair,
    // since the files may split x*y into halves or swap its factors.
    std::map<std::pair<int, int>, double> quad;
};

struct ind_picture {
    std::string name;
    int indvar, complemented, type;
    double rhs;
    char sense;
    std::vector<row_entry> lin;
};

struct sos_picture {
    std::string name;
    char type;
    std::vector<row_entry> members;  // column and weight
};

struct pwl_picture {
    std::string name;
    int vary, varx;
    double preslope, postslope;
    std::vector<double> bx, by;
};

struct cut_picture {
    std::string name;
    double rhs;
    char sense;
    std::vector<row_entry> lin;
};

struct picture {
    std::string probname, objname;
    int objsen = 1;
    double offset = 0;
    int probtype = 0;
    std::vector<std::string> colname, rowname;  // empty when unnamed
    bool colnames = false, rownames = false;
    std::vector<double> obj, lb, ub;
    std::vector<char> ctype;  // 'C' for all when the problem is continuous
    std::vector<std::vector<row_entry>> cols;
    std::vector<double> rhs, rng;
    std::vector<char> sense;
    std::map<std::pair<int, int>, double> q;  // full symmetric Q by (row, col)
    std::vector<qc_picture> qcs;
    std::vector<ind_picture> inds;
    std::vector<sos_picture> sos;
    std::vector<pwl_picture> pwls;
    std::vector<cut_picture> lazy, user;
    int nmin = 0, nmax = 0, nabs = 0;
};

inline std::string get_one_name(int st, const char* buf) { return st == 0 ? std::string(buf) : std::string("<none>"); }

// Names of an indexed kind through a query of the (name, store, space,
// surplus, begin, end) form; false when the kind has no names.
template <class Getter>
bool get_names(int n, Getter get, std::vector<std::string>* out) {
    out->clear();
    if (n == 0) return true;
    int surplus = 0;
    std::vector<char*> ptr(static_cast<std::size_t>(n));
    int st = get(ptr.data(), nullptr, 0, &surplus);
    if (st != ZLMERR_NEGATIVE_SURPLUS && st != 0) return false;
    std::vector<char> store(static_cast<std::size_t>(-surplus) + 1);
    if (get(ptr.data(), store.data(), -surplus, &surplus) != 0) return false;
    for (int i = 0; i < n; ++i) out->emplace_back(ptr[static_cast<std::size_t>(i)]);
    return true;
}

// One name through a query of the (buffer, space, surplus) form.
template <class Getter>
std::string get_name(Getter get) {
    char buf[1024];
    int surplus = 0;
    int st = get(buf, static_cast<int>(sizeof buf), &surplus);
    if (st != 0) return "<none>";
    return buf;
}

inline std::vector<cut_picture> take_cuts(ZLMCENVptr env, ZLMCLPptr lp, bool lazy) {
    std::vector<cut_picture> out;
    int kind = 0;
    ZLMLONG rcnt = 0, nz = 0;
    const double *rhs = nullptr, *val = nullptr;
    const char* sense = nullptr;
    const ZLMLONG* beg = nullptr;
    const int* ind = nullptr;
    int st = lazy ? ZLMEgetlazyconstraints(env, lp, &kind, &rcnt, &nz, &rhs, &sense, &beg, &ind, &val)
                  : ZLMEgetusercuts(env, lp, &kind, &rcnt, &nz, &rhs, &sense, &beg, &ind, &val);
    if (st != 0) return out;
    for (ZLMLONG i = 0; i < rcnt; ++i) {
        cut_picture c;
        c.rhs = rhs[i];
        c.sense = sense[i];
        for (ZLMLONG k = beg[i]; k < beg[i + 1]; ++k) c.lin.push_back({ind[k], val[k]});
        const int w = static_cast<int>(i);
        c.name = get_name([&](char* b, int sp, int* sur) {
            return lazy ? ZLMEgetlazyconstraintname(env, lp, b, sp, sur, w) : ZLMEgetusercutname(env, lp, b, sp, sur, w);
        });
        out.push_back(std::move(c));
    }
    return out;
}

inline bool is_mip_type(int t) { return t == 1 || t == 3 || t == 7 || t == 8 || t == 11 || t == 13; }

// Everything the queries tell about the problem.
inline picture take_picture(ZLMCENVptr env, ZLMCLPptr lp) {
    picture p;
    p.probname = get_name([&](char* b, int sp, int* sur) { return ZLMgetprobname(env, lp, b, sp, sur); });
    p.objname = get_name([&](char* b, int sp, int* sur) { return ZLMgetobjname(env, lp, b, sp, sur); });
    p.objsen = ZLMgetobjsen(env, lp);
    ZLMgetobjoffset(env, lp, &p.offset);
    p.probtype = ZLMgetprobtype(env, lp);
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    p.obj.assign(n, 0);
    p.lb.assign(n, 0);
    p.ub.assign(n, 0);
    p.ctype.assign(n, 'C');
    p.cols.assign(n, {});
    p.rhs.assign(m, 0);
    p.rng.assign(m, 0);
    p.sense.assign(m, 'L');
    if (n > 0) {
        ZLMgetobj(env, lp, p.obj.data(), 0, n - 1);
        ZLMgetlb(env, lp, p.lb.data(), 0, n - 1);
        ZLMgetub(env, lp, p.ub.data(), 0, n - 1);
        if (is_mip_type(p.probtype)) ZLMgetctype(env, lp, p.ctype.data(), 0, n - 1);
        int nz = 0, surplus = 0;
        std::vector<int> beg(static_cast<std::size_t>(n) + 1);
        ZLMgetcols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> val(static_cast<std::size_t>(-surplus) + 1);
        ZLMgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1);
        beg[static_cast<std::size_t>(n)] = nz;
        for (int j = 0; j < n; ++j)
            for (int k = beg[j]; k < beg[j + 1]; ++k) p.cols[j].push_back({ind[k], val[k]});
        p.colnames = get_names(n, [&](char** nm, char* s, int sp, int* sur) {
            return ZLMgetcolname(env, lp, nm, s, sp, sur, 0, n - 1);
        }, &p.colname);
        // The objective's Q, column by column, as the full symmetric matrix.
        if (ZLMgetnumqpnz(env, lp) > 0) {
            std::vector<int> qb(static_cast<std::size_t>(n) + 1);
            ZLMgetquad(env, lp, &nz, qb.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
            std::vector<int> qi(static_cast<std::size_t>(-surplus) + 1);
            std::vector<double> qv(static_cast<std::size_t>(-surplus) + 1);
            ZLMgetquad(env, lp, &nz, qb.data(), qi.data(), qv.data(), -surplus, &surplus, 0, n - 1);
            qb[static_cast<std::size_t>(n)] = nz;
            for (int j = 0; j < n; ++j)
                for (int k = qb[j]; k < qb[j + 1]; ++k) p.q[{qi[k], j}] += qv[k];
        }
    }
    if (m > 0) {
        ZLMgetrhs(env, lp, p.rhs.data(), 0, m - 1);
        ZLMgetsense(env, lp, p.sense.data(), 0, m - 1);
        ZLMgetrngval(env, lp, p.rng.data(), 0, m - 1);
        p.rownames = get_names(m, [&](char** nm, char* s, int sp, int* sur) {
            return ZLMgetrowname(env, lp, nm, s, sp, sur, 0, m - 1);
        }, &p.rowname);
    }
    for (int k = 0; k < ZLMgetnumqconstrs(env, lp); ++k) {
        qc_picture c;
        int ln = 0, qn = 0, ls = 0, qs = 0;
        ZLMgetqconstr(env, lp, &ln, &qn, &c.rhs, &c.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs, k);
        std::vector<int> li(static_cast<std::size_t>(-ls) + 1), qr(static_cast<std::size_t>(-qs) + 1),
            qcol(static_cast<std::size_t>(-qs) + 1);
        std::vector<double> lv(li.size()), qv(qr.size());
        ZLMgetqconstr(env, lp, &ln, &qn, &c.rhs, &c.sense, li.data(), lv.data(), -ls, &ls, qr.data(), qcol.data(),
                      qv.data(), -qs, &qs, k);
        for (int t = 0; t < ln; ++t) c.lin.push_back({li[t], lv[t]});
        for (int t = 0; t < qn; ++t) c.quad[{std::min(qr[t], qcol[t]), std::max(qr[t], qcol[t])}] += qv[t];
        c.name = get_name([&](char* b, int sp, int* sur) { return ZLMgetqconstrname(env, lp, b, sp, sur, k); });
        p.qcs.push_back(std::move(c));
    }
    for (int k = 0; k < ZLMgetnumindconstrs(env, lp); ++k) {
        ind_picture c;
        int nz = 0, surplus = 0;
        std::vector<int> li(static_cast<std::size_t>(n) + 1);
        std::vector<double> lv(li.size());
        ZLMEgetindicator(env, lp, &c.indvar, &c.complemented, &nz, &c.rhs, &c.sense, li.data(), lv.data(),
                         static_cast<int>(li.size()), &surplus, &c.type, k);
        for (int t = 0; t < nz; ++t) c.lin.push_back({li[t], lv[t]});
        c.name = get_name([&](char* b, int sp, int* sur) { return ZLMgetindconstrname(env, lp, b, sp, sur, k); });
        p.inds.push_back(std::move(c));
    }
    const int ns = ZLMgetnumsos(env, lp);
    if (ns > 0) {
        int nz = 0, surplus = 0;
        std::vector<char> type(static_cast<std::size_t>(ns));
        std::vector<int> beg(static_cast<std::size_t>(ns) + 1);
        ZLMgetsos(env, lp, &nz, type.data(), beg.data(), nullptr, nullptr, 0, &surplus, 0, ns - 1);
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> wt(ind.size());
        ZLMgetsos(env, lp, &nz, type.data(), beg.data(), ind.data(), wt.data(), -surplus, &surplus, 0, ns - 1);
        beg[static_cast<std::size_t>(ns)] = nz;
        std::vector<std::string> names;
        bool named = get_names(ns, [&](char** nm, char* s, int sp, int* sur) {
            return ZLMgetsosname(env, lp, nm, s, sp, sur, 0, ns - 1);
        }, &names);
        for (int k = 0; k < ns; ++k) {
            sos_picture s;
            s.type = type[k];
            for (int t = beg[k]; t < beg[k + 1]; ++t) s.members.push_back({ind[t], wt[t]});
            s.name = named ? names[k] : "<none>";
            p.sos.push_back(std::move(s));
        }
    }
    for (int k = 0; k < ZLMgetnumpwl(env, lp); ++k) {
        pwl_picture w;
        int nb = 0, surplus = 0;
        ZLMgetpwl(env, lp, k, &w.vary, &w.varx, &w.preslope, &w.postslope, &nb, nullptr, nullptr, 0, &surplus);
        w.bx.assign(static_cast<std::size_t>(-surplus) + 1, 0);
        w.by.assign(w.bx.size(), 0);
        ZLMgetpwl(env, lp, k, &w.vary, &w.varx, &w.preslope, &w.postslope, &nb, w.bx.data(), w.by.data(), -surplus,
                  &surplus);
        w.bx.resize(static_cast<std::size_t>(nb));
        w.by.resize(static_cast<std::size_t>(nb));
        w.name = get_name([&](char* b, int sp, int* sur) { return ZLMgetpwlname(env, lp, b, sp, sur, k); });
        p.pwls.push_back(std::move(w));
    }
    p.lazy = take_cuts(env, lp, true);
    p.user = take_cuts(env, lp, false);
    p.nmin = ZLMEgetnumgconstrs(env, lp, ZLM_CON_MINEXPR);
    p.nmax = ZLMEgetnumgconstrs(env, lp, ZLM_CON_MAXEXPR);
    p.nabs = ZLMEgetnumgconstrs(env, lp, ZLM_CON_ABS);
    return p;
}

// ---------------------------------------------------------------------------
// Random draws.

// Numbers that test the writers' digits: small integers, values that need
// all seventeen significant digits, huge and tiny magnitudes.
inline double draw_value(std::mt19937_64& rng, bool allow_zero) {
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<double> u(-10, 10);
    switch (pick(rng)) {
        case 0: return std::floor(u(rng));
        case 1: return std::ldexp(u(rng), 40);             // 17 digits before the point
        case 2: return u(rng) * 1e-11;                    // small but above the data floor
        case 3: return (u(rng) > 0 ? 1 : -1) * (u(rng) > 0 ? 1e19 : 9.999999999999999e19);  // below infinity
        case 4: return allow_zero ? -0.0 : (u(rng) > 0 ? 1.0000000000000002e-12 : -5e-13);
        case 5: return 1.0 / 3.0 * (u(rng) > 0 ? 1 : -1);
        default: return u(rng);                           // 16-17 digits
    }
}

inline double draw_nonzero(std::mt19937_64& rng) {
    double v = 0;
    while (v == 0) v = draw_value(rng, false);
    return v;
}

// A name of the given style for object k of a kind with the letter.
inline std::string draw_name(std::mt19937_64& rng, char letter, int k, bool odd, bool hostile = false) {
    std::uniform_int_distribution<int> pick(0, 9);
    std::string base = std::string(1, letter) + "n" + std::to_string(k);
    if (hostile) {
        switch (pick(rng)) {
            case 0: return base + " b";                          // a blank inside
            case 1: return "";                                   // empty
            case 2: return std::string(1, letter) + "dup";       // a duplicate
            case 3: return base + std::string(300, 'w');         // past 255 bytes
            case 4: return base + "\xc3\xa9";                    // e acute, in Latin-1
            case 5: return base + "\xe2\x82\xac";                // euro sign, not in Latin-1
            case 6: return "$" + base;                           // MPS comment start
            case 7: return "*" + base;
            default: return base;
        }
    }
    if (!odd) return base;
    switch (pick(rng)) {
        case 0: return base + std::string(60, 'z');                 // long
        case 1: return base + "[1]";                                // brackets
        case 2: return base + ".a_b#c&d{e}";                         // odd but harmless
        case 3: return "_" + base + "!\"'";
        default: return base;
    }
}

struct drawn_model {
    // What the draw asked for beyond what the queries show, for the solve.
    int ncols = 0, nrows = 0;
};

inline int build_random(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng, const draw_options& opt) {
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> die(0, 9);
    std::uniform_real_distribution<double> u(-10, 10);
    auto chance = [&](int tenths) { return die(rng) < tenths; };
    const int n = chance(1) && chance(5) ? 0 : chance(1) && chance(3) ? 100 + static_cast<int>(rng() % 300)
                                                                       : 1 + static_cast<int>(rng() % 10);
    if (n == 0) return ZLMchgobjsen(env, lp, coin(rng) ? ZLM_MAX : ZLM_MIN);
    const int m = static_cast<int>(rng() % 8);
    int st = 0;

    // Columns: type, then bounds that suit it.
    std::vector<double> obj(n), lb(n), ub(n);
    std::vector<char> ctype(n, 'C');
    const bool mip = chance(7);
    for (int j = 0; j < n; ++j) {
        obj[j] = chance(3) ? 0.0 : draw_value(rng, true);
        if (mip) ctype[j] = "CCIBBSN"[rng() % 7];
        const double a = std::floor(u(rng)), b = std::floor(u(rng));
        const double lo = std::min(a, b), hi = std::max(a, b);
        switch (ctype[j]) {
            case 'B':
                lb[j] = chance(1) ? 1.0 : 0.0;
                ub[j] = chance(1) ? 0.0 : 1.0;
                break;
            case 'S':
            case 'N':
                lb[j] = chance(5) ? 0.0 : std::fabs(lo) + 1;
                ub[j] = chance(2) ? ZLM_INFBOUND : lb[j] + std::fabs(hi) + 1;
                break;
            default:
                switch (die(rng)) {
                    case 0: lb[j] = -ZLM_INFBOUND; ub[j] = ZLM_INFBOUND; break;
                    case 1: lb[j] = -ZLM_INFBOUND; ub[j] = hi; break;
                    case 2: lb[j] = lo; ub[j] = ZLM_INFBOUND; break;
                    case 3: lb[j] = lo; ub[j] = lo; break;
                    case 4: lb[j] = lo; ub[j] = hi; break;
                    case 5: lb[j] = u(rng); ub[j] = lb[j] + 3 + (ctype[j] == 'I' ? 0.5 : 0.0); break;
                    case 6:
                        lb[j] = 0;
                        ub[j] = chance(5) ? 0.0 : -std::fabs(hi) - 1;  // fixed at 0, or an empty range
                        break;
                    default: lb[j] = 0; ub[j] = ZLM_INFBOUND; break;
                }
        }
    }
    std::vector<std::string> cn;
    std::vector<char*> cnp;
    const bool colnames = chance(8);
    for (int j = 0; j < n; ++j) cn.push_back(draw_name(rng, 'x', j, opt.odd_names, opt.hostile_names));
    for (auto& s : cn) cnp.push_back(s.data());
    if ((st = ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), mip ? ctype.data() : nullptr,
                         colnames ? cnp.data() : nullptr)) != 0)
        return st;

    // Rows: every sense, ranges of both signs, empty rows.
    if (m > 0) {
        std::vector<double> rhs(m);
        std::vector<char> sense(m);
        std::vector<int> beg, ind;
        std::vector<double> val;
        for (int i = 0; i < m; ++i) {
            beg.push_back(static_cast<int>(ind.size()));
            sense[i] = "LEGRR"[rng() % 5];
            rhs[i] = chance(3) ? 0.0 : draw_value(rng, false);
            if (chance(1)) continue;  // an empty row
            for (int j = 0; j < n; ++j)
                if (chance(4)) {
                    ind.push_back(j);
                    val.push_back(draw_nonzero(rng));
                }
        }
        std::vector<std::string> rn;
        std::vector<char*> rnp;
        for (int i = 0; i < m; ++i) rn.push_back(draw_name(rng, 'r', i, opt.odd_names, opt.hostile_names));
        for (auto& s : rn) rnp.push_back(s.data());
        if ((st = ZLMaddrows(env, lp, 0, m, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(),
                             ind.data(), val.data(), nullptr, chance(8) ? rnp.data() : nullptr)) != 0)
            return st;
        std::vector<int> ri;
        std::vector<double> rv;
        for (int i = 0; i < m; ++i)
            if (sense[i] == 'R') {
                ri.push_back(i);
                rv.push_back(chance(1) ? 0.0 : std::floor(u(rng) * 3) + (chance(5) ? 0.25 : 0.0));
            }
        if (!ri.empty() && (st = ZLMchgrngval(env, lp, static_cast<int>(ri.size()), ri.data(), rv.data())) != 0)
            return st;
    }

    // Objective: sense, constant, names.
    if ((st = ZLMchgobjsen(env, lp, coin(rng) ? ZLM_MAX : ZLM_MIN)) != 0) return st;
    if (chance(6) && (st = ZLMchgobjoffset(env, lp, draw_nonzero(rng))) != 0) return st;
    if (chance(5) && (st = ZLMcopyobjname(env, lp, opt.hostile_names ? draw_name(rng, 'o', 0, false, true).c_str()
                                                   : opt.odd_names     ? "obj.f"
                                                                       : "cost")) != 0)
        return st;
    if (opt.hostile_names && chance(5) && (st = ZLMchgprobname(env, lp, draw_name(rng, 'd', 0, false, true).c_str())) != 0)
        return st;

    // A symmetric Q on a few columns.
    if (chance(4)) {
        std::map<std::pair<int, int>, double> q;
        for (int t = 0; t < 4; ++t) {
            const int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
            const double v = draw_nonzero(rng);
            q[{a, b}] = v;
            q[{b, a}] = v;
        }
        std::vector<int> beg(n), cnt(n, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            for (auto& [key, v] : q)
                if (key.second == j) {
                    ind.push_back(key.first);
                    val.push_back(v);
                    ++cnt[j];
                }
        }
        if ((st = ZLMcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data())) != 0) return st;
    }

    // Quadratic constraints, a second-order cone among them.
    const int nqc = chance(3) ? 1 + static_cast<int>(rng() % 3) : 0;
    for (int k = 0; k < nqc; ++k) {
        std::vector<int> li, qr, qc;
        std::vector<double> lv, qv;
        for (int j = 0; j < n; ++j)
            if (chance(3)) {
                li.push_back(j);
                lv.push_back(draw_nonzero(rng));
            }
        std::set<std::pair<int, int>> seen;
        for (int t = 0; t < 3; ++t) {
            int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
            if (!seen.insert({std::min(a, b), std::max(a, b)}).second) continue;
            qr.push_back(a);
            qc.push_back(b);
            qv.push_back(draw_nonzero(rng));
        }
        std::string nm = draw_name(rng, 'q', k, opt.odd_names, opt.hostile_names);
        if ((st = ZLMaddqconstr(env, lp, static_cast<int>(li.size()), static_cast<int>(qr.size()),
                                draw_value(rng, false), "LGE"[rng() % 3], li.data(), lv.data(), qr.data(),
                                qc.data(), qv.data(), chance(8) ? nm.c_str() : nullptr)) != 0)
            return st;
    }

    // Everything below needs a MIP.
    if (!mip) return 0;
    std::vector<int> binaries;
    for (int j = 0; j < n; ++j)
        if (ctype[j] == 'B') binaries.push_back(j);

    // Indicators on both values of the switch and of all three kinds.
    const int nind = (!binaries.empty() && chance(5)) ? 1 + static_cast<int>(rng() % 3) : 0;
    for (int k = 0; k < nind; ++k) {
        const int b = binaries[rng() % binaries.size()];
        std::vector<int> li;
        std::vector<double> lv;
        for (int j = 0; j < n; ++j)
            if (j != b && chance(5)) {
                li.push_back(j);
                lv.push_back(draw_nonzero(rng));
            }
        if (li.empty()) continue;
        std::string nm = draw_name(rng, 'i', k, opt.odd_names, opt.hostile_names);
        if ((st = ZLMEaddindconstr(env, lp, b, coin(rng), static_cast<int>(li.size()), draw_value(rng, false),
                                   "LEG"[rng() % 3], li.data(), lv.data(), 1 + static_cast<int>(rng() % 3),
                                   chance(8) ? nm.c_str() : nullptr)) != 0)
            return st;
    }

    // Sets of both types with distinct weights.
    if (n >= 2 && chance(4)) {
        const int ns = 1 + static_cast<int>(rng() % 2);
        std::vector<char> type;
        std::vector<int> beg, ind;
        std::vector<double> wt;
        std::vector<std::string> nm;
        for (int k = 0; k < ns; ++k) {
            type.push_back(coin(rng) ? '1' : '2');
            beg.push_back(static_cast<int>(ind.size()));
            double w = std::floor(u(rng));
            for (int j = 0; j < n; ++j)
                if (chance(6)) {
                    ind.push_back(j);
                    w += 1 + (chance(3) ? 0.5 : 0.0);
                    wt.push_back(w);
                }
            nm.push_back(draw_name(rng, 's', k, opt.odd_names, opt.hostile_names));
        }
        std::vector<const char*> nmp;
        for (auto& s : nm) nmp.push_back(s.c_str());
        if ((st = ZLMaddsos(env, lp, ns, static_cast<int>(ind.size()), type.data(), beg.data(), ind.data(), wt.data(),
                            chance(7) ? nmp.data() : nullptr)) != 0)
            return st;
    }

    // Piecewise-linear constraints with a step among the breakpoints.
    if (n >= 2 && chance(3)) {
        const int y = static_cast<int>(rng() % n);
        const int x = (y + 1 + static_cast<int>(rng() % (n - 1))) % n;
        std::vector<double> bx, by;
        double at = std::floor(u(rng));
        for (int t = 0; t < 4; ++t) {
            if (t != 2 || !chance(3)) at += 1 + (chance(3) ? 1.0 / 3.0 : 0.0);
            bx.push_back(at);
            by.push_back(draw_value(rng, false));
        }
        std::string nm = draw_name(rng, 'p', 0, opt.odd_names, opt.hostile_names);
        if ((st = ZLMaddpwl(env, lp, y, x, draw_value(rng, false), draw_value(rng, false), 4, bx.data(), by.data(),
                            chance(8) ? nm.c_str() : nullptr)) != 0)
            return st;
    }

    // Lazy constraints and user cuts, named or not.
    for (int lazy = 0; lazy < 2; ++lazy) {
        if (!chance(3)) continue;
        const int rc = 1 + static_cast<int>(rng() % 3);
        std::vector<double> rhs;
        std::vector<char> sense;
        std::vector<int> beg, ind;
        std::vector<double> val;
        std::vector<std::string> nm;
        for (int i = 0; i < rc; ++i) {
            beg.push_back(static_cast<int>(ind.size()));
            rhs.push_back(draw_value(rng, false));
            sense.push_back("LEG"[rng() % 3]);
            for (int j = 0; j < n; ++j)
                if (chance(5)) {
                    ind.push_back(j);
                    val.push_back(draw_nonzero(rng));
                }
            nm.push_back(draw_name(rng, lazy ? 'l' : 'u', i, opt.odd_names, opt.hostile_names));
        }
        std::vector<const char*> nmp;
        for (auto& s : nm) nmp.push_back(s.c_str());
        const char* const* names = chance(7) ? nmp.data() : nullptr;
        st = lazy ? ZLMaddlazyconstraints(env, lp, rc, static_cast<int>(ind.size()), rhs.data(), sense.data(),
                                          beg.data(), ind.data(), val.data(), names)
                  : ZLMaddusercuts(env, lp, rc, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(),
                                   ind.data(), val.data(), names);
        if (st != 0) return st;
    }

    // Absolute value, minimum and maximum, only where the file keeps them.
    if (opt.general_exprs && n >= 3 && chance(4)) {
        const int y = static_cast<int>(rng() % n), x = (y + 1) % n, z = (y + 2) % n;
        if ((st = ZLMEaddabs(env, lp, y, x, nullptr)) != 0) return st;
        const int beg[] = {0, 1};
        const int ind[] = {x, z};
        const double val[] = {draw_nonzero(rng), draw_nonzero(rng)};
        if ((st = ZLMEaddmaxexpr(env, lp, z, 2, 2, beg, draw_value(rng, false), ind, val, "mx")) != 0) return st;
        if ((st = ZLMEaddminexpr(env, lp, x, 2, 2, beg, -ZLM_INFBOUND, ind, val, nullptr)) != 0) return st;
    }
    return 0;
}

// A random LP that has an optimum: finite bounds, and every row held by a
// point inside them, with ranged rows and every sense; for the basis and
// solution files, which need a solved problem.
inline int build_solvable_lp(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng, bool hostile_names = false) {
    std::uniform_real_distribution<double> u(-10, 10);
    const int n = 1 + static_cast<int>(rng() % 12), m = 1 + static_cast<int>(rng() % 10);
    std::vector<std::string> cn, rn;
    std::vector<char*> cnp, rnp;
    for (int j = 0; j < n; ++j) cn.push_back(draw_name(rng, 'x', j, false, true));
    for (int i = 0; i < m; ++i) rn.push_back(draw_name(rng, 'r', i, false, true));
    for (auto& s : cn) cnp.push_back(s.data());
    for (auto& s : rn) rnp.push_back(s.data());
    std::vector<double> obj(n), lb(n), ub(n), x0(n);
    for (int j = 0; j < n; ++j) {
        obj[j] = u(rng);
        lb[j] = std::floor(u(rng));
        ub[j] = lb[j] + 1 + std::floor(std::fabs(u(rng)));
        x0[j] = lb[j] + (ub[j] - lb[j]) * (u(rng) + 10) / 20;
    }
    int st = ZLMnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), nullptr, hostile_names ? cnp.data() : nullptr);
    if (st != 0) return st;
    std::vector<double> rhs(m), rng_val;
    std::vector<char> sense(m);
    std::vector<int> beg, ind, ranged;
    std::vector<double> val;
    for (int i = 0; i < m; ++i) {
        beg.push_back(static_cast<int>(ind.size()));
        double act = 0;
        for (int j = 0; j < n; ++j)
            if (rng() % 2 == 0) {
                ind.push_back(j);
                val.push_back(u(rng));
                act += val.back() * x0[j];
            }
        sense[i] = "LEGR"[rng() % 4];
        const double slack = std::fabs(u(rng));
        rhs[i] = sense[i] == 'L' ? act + slack : sense[i] == 'G' ? act - slack : sense[i] == 'E' ? act : act - slack;
        if (sense[i] == 'R') {
            ranged.push_back(i);
            rng_val.push_back(slack + std::fabs(u(rng)));
        }
    }
    if ((st = ZLMaddrows(env, lp, 0, m, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
                         val.data(), nullptr, hostile_names ? rnp.data() : nullptr)) != 0)
        return st;
    if (!ranged.empty())
        st = ZLMchgrngval(env, lp, static_cast<int>(ranged.size()), ranged.data(), rng_val.data());
    if (st == 0) st = ZLMchgobjsen(env, lp, rng() % 2 == 0 ? ZLM_MAX : ZLM_MIN);
    return st;
}

// ---------------------------------------------------------------------------
// Comparison.

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Exact equality, zero of either sign being zero (the text formats write a
// negative zero as 0).
inline bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct differ {
    std::string first;
    void note(const std::string& what) {
        if (first.empty()) first = what;
    }
    template <class... A>
    void notef(const char* fmt, A... a) {
        char buf[512];
        std::snprintf(buf, sizeof buf, fmt, a...);
        note(buf);
    }
};

inline void cmp_value(differ& d, const char* what, int i, double a, double b) {
    if (!same_value(a, b)) d.notef("%s[%d]: %.17g became %.17g", what, i, a, b);
}

inline void cmp_entries(differ& d, const char* what, int i, const std::vector<row_entry>& a,
                        const std::vector<row_entry>& b) {
    if (a.size() != b.size()) {
        d.notef("%s[%d]: %zu entries became %zu", what, i, a.size(), b.size());
        return;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].index != b[k].index) d.notef("%s[%d] entry %zu: index %d became %d", what, i, k, a[k].index, b[k].index);
        cmp_value(d, what, i, a[k].value, b[k].value);
    }
}

inline void cmp_name(differ& d, const char* what, int i, const std::string& a, const std::string& b) {
    if (a != b) d.notef("%s[%d] name '%s' became '%s'", what, i, a.c_str(), b.c_str());
}

// Entries sorted by index with exact zeros dropped: the text formats list a
// row's terms in their own order and have no way to write an explicit zero.
inline std::vector<row_entry> canonical(std::vector<row_entry> v) {
    std::erase_if(v, [](const row_entry& e) { return e.value == 0; });
    std::stable_sort(v.begin(), v.end(), [](const row_entry& a, const row_entry& b) { return a.index < b.index; });
    return v;
}

// The names a file kind gives back for a kind of object that had the names
// a: SAV keeps them, the text formats keep them when every name is one
// they can hold, the LP writer repairs a whole set that holds a bad one.
// Objects without names compare as "<none>" or the format's default.

// The LP writer's repair of a whole name set that holds a name the format
// cannot read: characters mapped, a leading "_" where the first is bad, and
// the position after "#".
inline bool lp_bad_inside(unsigned char c) {
    return c < 32 || c == 127 || std::strchr(" \\+-:|=*/[]^<>", c) != nullptr;
}
// The first character: an exponent letter is bad where it would read as a
// number's exponent (alone, before a digit or a point, and in a column's
// name before another exponent letter).
inline bool lp_bad_first(const std::string& s, bool column) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c >= 128) return false;
    if (lp_bad_inside(c) || (c >= '0' && c <= '9') || c == '.') return true;
    if (c == 'e' || c == 'E') {
        const char n = s.size() > 1 ? s[1] : '\0';
        return n == '\0' || (n >= '0' && n <= '9') || n == '.' || (column && (n == 'e' || n == 'E'));
    }
    return false;
}
inline bool lp_set_needs_repair(const std::vector<std::string>& names, bool column = false) {
    std::set<std::string> kept;  // what the reader keeps of each name
    for (auto& s : names) {
        if (s.empty() || lp_bad_first(s, column)) return true;
        for (unsigned char c : s)
            if (c < 128 && lp_bad_inside(c)) return true;
        if (!kept.insert(s.substr(0, 255)).second) return true;  // names that repeat
    }
    return false;
}
inline std::string lp_repair(const std::string& s, std::size_t pos, bool column = false) {
    static const char* from = " \\[]|*/^:<=>+-";
    static const char* to = "__()badc.legpm";
    std::string out;
    if (!s.empty() && lp_bad_first(s, column)) out += '_';
    for (unsigned char c : s) {
        const char* hit = c != 0 ? std::strchr(from, c) : nullptr;
        if (c < 32 || c == 127) out += '_';
        else if (hit != nullptr) out += to[hit - from];
        else out += static_cast<char>(c);
    }
    // The position stays within the 255 bytes the reader keeps.
    const std::string tail = "#" + std::to_string(pos);
    if (out.size() + tail.size() > 255) {
        std::size_t len = 255 - tail.size();
        while (len > 0 && (static_cast<unsigned char>(out[len]) & 0xC0) == 0x80) --len;
        out.resize(len);
    }
    return out + tail;
}

// The picture a file of the kind should give back for the problem a. The
// text formats' documented rewrites are applied to a copy of a:
// - MPS writes a maximization as the minimization of the negated objective;
// - the readers number the members of a set of zero weights 1, 2, ...;
// - an MPS SOS section without members defines no set;
// - MPS reads a column type 'I' with bounds [0, 1] back as a binary, a
//   binary with other bounds as an integer column;
// - LP repairs name sets that hold names it cannot read.
inline picture expected_after(const picture& a, file_kind kind) {
    picture e = a;
    if (kind == file_kind::sav) return e;
    if (kind == file_kind::mps && e.objsen == ZLM_MAX) {
        for (auto& v : e.obj) v = -v;
        for (auto& [k, v] : e.q) v = -v;
        e.offset = -e.offset;
        e.objsen = ZLM_MIN;
    }
    // The readers number the members of a set whose weights are all zero.
    for (auto& set : e.sos)
        if (std::all_of(set.members.begin(), set.members.end(), [](const row_entry& m) { return m.value == 0; }))
            for (std::size_t t = 0; t < set.members.size(); ++t) set.members[t].value = static_cast<double>(t + 1);
    // An MPS SOS section without a single member defines no set.
    if (kind == file_kind::mps &&
        std::all_of(e.sos.begin(), e.sos.end(), [](const sos_picture& set) { return set.members.empty(); }))
        e.sos.clear();
    if (kind == file_kind::mps) {
        for (std::size_t j = 0; j < e.ctype.size(); ++j) {
            if (e.ctype[j] == 'I' && e.lb[j] == 0 && e.ub[j] == 1) e.ctype[j] = 'B';
            else if (e.ctype[j] == 'B' && (e.lb[j] != 0 || e.ub[j] != 1)) e.ctype[j] = 'I';
        }
    }
    if (kind == file_kind::lp) {
        if (e.colnames && lp_set_needs_repair(e.colname, true))
            for (std::size_t j = 0; j < e.colname.size(); ++j) e.colname[j] = lp_repair(a.colname[j], j, true);
        if (e.rownames && lp_set_needs_repair(e.rowname))
            for (std::size_t i = 0; i < e.rowname.size(); ++i) e.rowname[i] = lp_repair(a.rowname[i], i);
        auto fix = [](auto& items) {
            std::vector<std::string> names;
            for (auto& it : items) names.push_back(it.name);
            // Unnamed items read back with the default names of their kind.
            if (names.empty() || names[0] == "<none>" || !lp_set_needs_repair(names)) return;
            for (std::size_t k = 0; k < items.size(); ++k) items[k].name = lp_repair(names[k], k);
        };
        fix(e.qcs);
        fix(e.inds);
        fix(e.sos);
        fix(e.pwls);
        fix(e.lazy);
        fix(e.user);
    }
    return e;
}

// The names object j of a kind (letter) may come back with from a text
// file: its own; cut to the 255 bytes the files hold; the LP writer's
// repair of its set; or, when the writer found a name of the kind it cannot
// write, the generated name of its kind and position.
inline std::vector<std::string> text_names(const std::string& orig, std::size_t j, char letter, bool lp) {
    std::vector<std::string> out{orig, orig.substr(0, 255)};
    if (lp) {
        out.push_back(lp_repair(orig, j, letter == 'x'));
        out.push_back(lp_repair(orig, j, letter == 'x').substr(0, 255));
    }
    out.push_back(std::string(1, letter) + std::to_string(j + 1));
    return out;
}

// Folds the LP writer's range columns back into ranges: a column named "Rg"
// and a ranged row's name, with the single entry -1 in that equality row,
// stands for the row's range. Its columns are removed from b, and the other
// columns put into the order of the names of a (the LP reader numbers
// columns as they first appear). False when b holds a column a lacks.
inline bool lp_normalize(const picture& a, picture* b, differ& d) {
    if (!b->colnames) return true;
    // The names a's columns should come back with: their own (repaired when
    // the set holds a bad one) or the default names x1, x2, ...
    std::vector<std::vector<std::string>> want;
    std::set<std::string> wanted;
    for (std::size_t j = 0; j < a.obj.size(); ++j) {
        want.push_back(a.colnames ? text_names(a.colname[j], j, 'x', true)
                                  : std::vector<std::string>{"x" + std::to_string(j + 1)});
        wanted.insert(want.back().begin(), want.back().end());
    }
    std::map<std::string, int> rowat;
    for (std::size_t i = 0; i < b->rowname.size(); ++i) rowat[b->rowname[i]] = static_cast<int>(i);
    std::vector<int> keep;
    for (std::size_t j = 0; j < b->colname.size(); ++j) {
        const std::string& nm = b->colname[j];
        // A range column: named after its row, or with a default name that
        // no column of a has; one entry -1 in an equality row.
        int r = -1;
        if (!b->cols[j].empty()) r = b->cols[j][0].index;
        const bool named_rg = a.colnames && r >= 0 && nm == ("Rg" + b->rowname[r]).substr(0, 255);
        const bool default_rg = !a.colnames && wanted.count(nm) == 0;
        if ((named_rg || default_rg) && b->cols[j].size() == 1 && b->cols[j][0].value == -1 && b->sense[r] == 'E' &&
            b->obj[j] == 0) {
            const double lo = b->lb[j], hi = b->ub[j];
            b->sense[r] = 'R';
            b->rng[r] = lo == 0 ? hi : lo;
            continue;
        }
        keep.push_back(static_cast<int>(j));
    }
    std::map<std::string, int> colat;
    for (int j : keep) colat[b->colname[j]] = j;
    std::vector<int> order;  // order[j] = column of b holding a's column j
    std::set<int> taken;
    for (std::size_t j = 0; j < want.size(); ++j) {
        auto hit = colat.end();
        for (auto& w : want[j])
            if (hit == colat.end() || taken.count(hit->second) != 0) hit = colat.find(w);
        if (hit == colat.end() || taken.count(hit->second) != 0) {
            d.notef("column '%s' is missing", want[j][0].c_str());
            return false;
        }
        taken.insert(hit->second);
        order.push_back(hit->second);
    }
    if (order.size() != keep.size()) {
        d.notef("%zu columns became %zu", want.size(), keep.size());
        return false;
    }
    std::vector<int> newat(b->colname.size(), -1);
    for (std::size_t j = 0; j < order.size(); ++j) newat[order[j]] = static_cast<int>(j);
    auto perm_vec = [&](auto& v) {
        auto old = v;
        v.resize(order.size());
        for (std::size_t j = 0; j < order.size(); ++j) v[j] = old[order[j]];
    };
    perm_vec(b->colname);
    perm_vec(b->obj);
    perm_vec(b->lb);
    perm_vec(b->ub);
    perm_vec(b->ctype);
    perm_vec(b->cols);
    auto remap = [&](std::vector<row_entry>& v) {
        for (auto& e : v) e.index = e.index >= 0 && e.index < static_cast<int>(newat.size()) ? newat[e.index] : -9;
    };
    auto remap_pairs = [&](std::map<std::pair<int, int>, double>& q, bool sorted) {
        std::map<std::pair<int, int>, double> out;
        for (auto& [k, v] : q) {
            int r = newat[k.first], c = newat[k.second];
            if (sorted && r > c) std::swap(r, c);
            out[{r, c}] += v;
        }
        q = out;
    };
    remap_pairs(b->q, false);
    for (auto& c : b->qcs) {
        remap(c.lin);
        remap_pairs(c.quad, true);
    }
    for (auto& c : b->inds) {
        remap(c.lin);
        c.indvar = newat[c.indvar];
    }
    for (auto& s : b->sos) remap(s.members);
    for (auto& w : b->pwls) {
        w.vary = newat[w.vary];
        w.varx = newat[w.varx];
    }
    for (auto& c : b->lazy) remap(c.lin);
    for (auto& c : b->user) remap(c.lin);
    return true;
}

// The first difference between the problem e (what the file should give
// back) and b (what it gave back), or "" when they agree. Text formats
// compare rows as sets of terms and zero of either sign as zero; SAV
// compares bit for bit.
inline std::string compare(const picture& e, const picture& b0, file_kind kind) {
    differ d;
    picture b = b0;
    if (kind == file_kind::lp && !lp_normalize(e, &b, d)) return d.first;
    const bool exact = kind == file_kind::sav;
    auto name = [&](const char* what, int i, char letter, const std::string& x, const std::string& y) {
        if (exact) return cmp_name(d, what, i, x, y);
        for (auto& w : text_names(x, static_cast<std::size_t>(i), letter, kind == file_kind::lp))
            if (w == y) return;
        cmp_name(d, what, i, x, y);
    };
    auto val = [&](const char* what, int i, double x, double y) {
        if (exact ? !same_bits(x, y) : !same_value(x, y)) d.notef("%s[%d]: %.17g became %.17g", what, i, x, y);
    };
    auto rows = [&](const char* what, int i, const std::vector<row_entry>& x, const std::vector<row_entry>& y) {
        if (exact) {
            cmp_entries(d, what, i, x, y);
            for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) val(what, i, x[k].value, y[k].value);
        } else {
            cmp_entries(d, what, i, canonical(x), canonical(y));
        }
    };
    auto pairs = [&](const char* what, int i, const std::map<std::pair<int, int>, double>& x,
                     const std::map<std::pair<int, int>, double>& y) {
        std::map<std::pair<int, int>, double> cx, cy;
        for (auto& [k, v] : x)
            if (v != 0 || exact) cx[k] = v;
        for (auto& [k, v] : y)
            if (v != 0 || exact) cy[k] = v;
        if (cx.size() != cy.size()) {
            d.notef("%s[%d]: %zu terms became %zu", what, i, cx.size(), cy.size());
            return;
        }
        for (auto ix = cx.begin(), iy = cy.begin(); ix != cx.end(); ++ix, ++iy) {
            if (ix->first != iy->first)
                d.notef("%s[%d]: term (%d,%d) became (%d,%d)", what, i, ix->first.first, ix->first.second,
                        iy->first.first, iy->first.second);
            val(what, i, ix->second, iy->second);
        }
    };
    if (e.objsen != b.objsen) d.notef("objective sense %d became %d", e.objsen, b.objsen);
    // The problem name is not compared: a read names the problem after its
    // file.
    if (exact && e.objname != b.objname) d.notef("objective name '%s' became '%s'", e.objname.c_str(), b.objname.c_str());
    if (!exact && e.objname != "<none>") {
        // Kept, cut, repaired, or the default of a file that could not hold it.
        auto ok = text_names(e.objname, 0, 'o', kind == file_kind::lp);
        ok.push_back("obj");
        if (std::find(ok.begin(), ok.end(), b.objname) == ok.end())
            d.notef("objective name '%s' became '%s'", e.objname.c_str(), b.objname.c_str());
    }
    val("offset", 0, e.offset, b.offset);
    if (e.obj.size() != b.obj.size()) {
        d.notef("%zu columns became %zu", e.obj.size(), b.obj.size());
        return d.first;
    }
    if (e.rhs.size() != b.rhs.size()) {
        d.notef("%zu rows became %zu", e.rhs.size(), b.rhs.size());
        return d.first;
    }
    if (exact && e.probtype != b.probtype) d.notef("problem type %d became %d", e.probtype, b.probtype);
    for (std::size_t j = 0; j < e.obj.size(); ++j) {
        const int jj = static_cast<int>(j);
        val("obj", jj, e.obj[j], b.obj[j]);
        val("lb", jj, e.lb[j], b.lb[j]);
        val("ub", jj, e.ub[j], b.ub[j]);
        // An integer column within [0, 1] is a binary whatever its letter (the
        // MPS reader makes an indicator's column binary).
        const bool binary_alike = !exact && e.lb[j] >= 0 && e.ub[j] <= 1 &&
                                  (e.ctype[j] == 'B' || e.ctype[j] == 'I') && (b.ctype[j] == 'B' || b.ctype[j] == 'I');
        if (e.ctype[j] != b.ctype[j] && !binary_alike)
            d.notef("ctype[%d]: %c became %c", jj, e.ctype[j], b.ctype[j]);
        rows("column", jj, e.cols[j], b.cols[j]);
        if (e.colnames && b.colnames) name("column", jj, 'x', e.colname[j], b.colname[j]);
    }
    if (e.colnames != b.colnames && (exact || e.colnames)) d.notef("column names %d became %d", e.colnames, b.colnames);
    for (std::size_t i = 0; i < e.rhs.size(); ++i) {
        const int ii = static_cast<int>(i);
        if (e.sense[i] != b.sense[i]) d.notef("sense[%d]: %c became %c", ii, e.sense[i], b.sense[i]);
        val("rhs", ii, e.rhs[i], b.rhs[i]);
        if (e.sense[i] == 'R') val("range", ii, e.rng[i], b.rng[i]);
        if (e.rownames && b.rownames) name("row", ii, 'c', e.rowname[i], b.rowname[i]);
    }
    if (e.rownames != b.rownames && (exact || e.rownames)) d.notef("row names %d became %d", e.rownames, b.rownames);
    pairs("Q", 0, e.q, b.q);
    auto names_match = [&](const char* what, int i, const std::string& x, const std::string& y) {
        const char letter = what[0] == 'q' ? 'q' : what[0] == 'i' ? 'i' : what[0] == 's' ? 's' : what[0] == 'p' ? 'p'
                          : what[0] == 'l' ? 'l' : 'u';
        if (x != "<none>" || exact) name(what, i, letter, x, y);
    };
    if (e.qcs.size() != b.qcs.size()) d.notef("%zu quadratic constraints became %zu", e.qcs.size(), b.qcs.size());
    for (std::size_t k = 0; k < std::min(e.qcs.size(), b.qcs.size()); ++k) {
        const int kk = static_cast<int>(k);
        const auto& x = e.qcs[k];
        const auto& y = b.qcs[k];
        if (x.sense != y.sense) d.notef("qc sense[%d]: %c became %c", kk, x.sense, y.sense);
        val("qc rhs", kk, x.rhs, y.rhs);
        rows("qc linear", kk, x.lin, y.lin);
        pairs("qc quad", kk, x.quad, y.quad);
        names_match("qc", kk, x.name, y.name);
    }
    if (e.inds.size() != b.inds.size()) d.notef("%zu indicators became %zu", e.inds.size(), b.inds.size());
    for (std::size_t k = 0; k < std::min(e.inds.size(), b.inds.size()); ++k) {
        const int kk = static_cast<int>(k);
        const auto& x = e.inds[k];
        const auto& y = b.inds[k];
        if (x.indvar != y.indvar || x.complemented != y.complemented || x.type != y.type)
            d.notef("indicator[%d]: (var %d, compl %d, type %d) became (%d, %d, %d)", kk, x.indvar, x.complemented,
                    x.type, y.indvar, y.complemented, y.type);
        if (x.sense != y.sense) d.notef("indicator sense[%d]: %c became %c", kk, x.sense, y.sense);
        val("indicator rhs", kk, x.rhs, y.rhs);
        rows("indicator", kk, x.lin, y.lin);
        names_match("indicator", kk, x.name, y.name);
    }
    if (e.sos.size() != b.sos.size()) d.notef("%zu sets became %zu", e.sos.size(), b.sos.size());
    for (std::size_t k = 0; k < std::min(e.sos.size(), b.sos.size()); ++k) {
        const int kk = static_cast<int>(k);
        if (e.sos[k].type != b.sos[k].type) d.notef("sos type[%d]: %c became %c", kk, e.sos[k].type, b.sos[k].type);
        cmp_entries(d, "sos", kk, e.sos[k].members, b.sos[k].members);
        names_match("sos", kk, e.sos[k].name, b.sos[k].name);
    }
    if (e.pwls.size() != b.pwls.size()) d.notef("%zu pwl became %zu", e.pwls.size(), b.pwls.size());
    for (std::size_t k = 0; k < std::min(e.pwls.size(), b.pwls.size()); ++k) {
        const int kk = static_cast<int>(k);
        const auto& x = e.pwls[k];
        const auto& y = b.pwls[k];
        if (x.vary != y.vary || x.varx != y.varx)
            d.notef("pwl[%d]: y %d x %d became y %d x %d", kk, x.vary, x.varx, y.vary, y.varx);
        val("pwl preslope", kk, x.preslope, y.preslope);
        val("pwl postslope", kk, x.postslope, y.postslope);
        if (x.bx.size() != y.bx.size()) d.notef("pwl[%d]: %zu points became %zu", kk, x.bx.size(), y.bx.size());
        for (std::size_t t = 0; t < std::min(x.bx.size(), y.bx.size()); ++t) {
            val("pwl x", kk, x.bx[t], y.bx[t]);
            val("pwl y", kk, x.by[t], y.by[t]);
        }
        names_match("pwl", kk, x.name, y.name);
    }
    auto cuts = [&](const char* what, const std::vector<cut_picture>& x, const std::vector<cut_picture>& y) {
        if (x.size() != y.size()) d.notef("%zu %s became %zu", x.size(), what, y.size());
        for (std::size_t k = 0; k < std::min(x.size(), y.size()); ++k) {
            const int kk = static_cast<int>(k);
            if (x[k].sense != y[k].sense) d.notef("%s sense[%d]: %c became %c", what, kk, x[k].sense, y[k].sense);
            val(what, kk, x[k].rhs, y[k].rhs);
            rows(what, kk, x[k].lin, y[k].lin);
            names_match(what, kk, x[k].name, y[k].name);
        }
    };
    cuts("lazy", e.lazy, b.lazy);
    cuts("user cuts", e.user, b.user);
    if (e.nmin != b.nmin || e.nmax != b.nmax || e.nabs != b.nabs)
        d.notef("general constraints (min %d, max %d, abs %d) became (%d, %d, %d)", e.nmin, e.nmax, e.nabs, b.nmin,
                b.nmax, b.nabs);
    return d.first;
}

// ---------------------------------------------------------------------------
// One draw through one file.

inline const char* suffix_of(file_kind k) { return k == file_kind::sav ? ".sav" : k == file_kind::mps ? ".mps" : ".lp"; }

// Writes the problem to path (the kind and compression from its name),
// reads it into a fresh problem and compares. Returns "" when the file gave
// the problem back as the kind should, else what went wrong.
inline std::string round_trip(ZLMENVptr env, ZLMCLPptr lp, const std::string& path, file_kind kind) {
    const picture a = take_picture(env, lp);
    int st = ZLMwriteprob(env, lp, path.c_str(), nullptr);
    if (st != 0) return "write failed with " + std::to_string(st);
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    if (st != 0) return "create failed";
    st = ZLMreadcopyprob(env, back, path.c_str(), nullptr);
    std::string out;
    if (st != 0) {
        out = "read failed with " + std::to_string(st);
    } else {
        picture b = take_picture(env, back);
        out = compare(expected_after(a, kind), b, kind);
    }
    ZLMfreeprob(env, &back);
    return out;
}

// ---------------------------------------------------------------------------
// Damaged files.

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One way of damaging a file: cut it short, flip a few bytes, or overwrite a
// run with garbage. truncated tells which it was.
inline std::string damage(const std::string& bytes, std::mt19937_64& rng, bool* truncated) {
    std::string out = bytes;
    *truncated = false;
    if (out.empty()) return out;
    const int how = static_cast<int>(rng() % 3);
    if (how == 0) {
        out.resize(rng() % out.size());
        *truncated = true;
    } else if (how == 1) {
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int t = 0; t < flips; ++t) out[rng() % out.size()] ^= static_cast<char>(1 + rng() % 255);
    } else {
        const std::size_t at = rng() % out.size(), len = std::min<std::size_t>(out.size() - at, 1 + rng() % 64);
        for (std::size_t k = 0; k < len; ++k) out[at + k] = static_cast<char>(rng() % 256);
    }
    return out;
}

// What reading a damaged file did. A read that fails must leave the problem
// read into as it was; a read that succeeds on a file whose damage the
// format can tell (a cut file of any kind, any damage to a compressed one,
// whose checksum covers every byte) reads a different model without
// complaint.
struct damage_outcome {
    int refused = 0, same = 0, changed = 0, warned = 0, undetected = 0, spoiled = 0;
    std::string first_fault;
};

// Counts the messages of a channel while it lives.
class message_count {
public:
    message_count(ZLMENVptr env, bool warnings) : env_(env) {
        ZLMCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
        ZLMgetchannels(env, &res, &warn, &err, &log);
        chan_ = warnings ? warn : err;
        ZLMaddfuncdest(env, chan_, this, &count);
    }
    ~message_count() { ZLMdelfuncdest(env_, chan_, this, &count); }
    message_count(const message_count&) = delete;
    message_count& operator=(const message_count&) = delete;
    int n = 0;

private:
    static void count(void* handle, const char*) { ++static_cast<message_count*>(handle)->n; }
    ZLMENVptr env_;
    ZLMCHANNELptr chan_ = nullptr;
};

inline void read_damaged(ZLMENVptr env, const std::string& path, const picture& written, file_kind kind,
                         bool truncated, bool compressed, damage_outcome* out) {
    int st = 0;
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    if (st != 0) return;
    // Something to keep: a failed read must leave it alone.
    const double obj = 7, lb = -1, ub = 3;
    ZLMnewcols(env, back, 1, &obj, &lb, &ub, nullptr, nullptr);
    const picture before = take_picture(env, back);
    message_count warnings(env, true);
    st = ZLMreadcopyprob(env, back, path.c_str(), nullptr);
    if (st != 0) {
        ++out->refused;
        if (!compare(before, take_picture(env, back), file_kind::sav).empty()) {
            ++out->spoiled;
            if (out->first_fault.empty()) out->first_fault = "a failed read changed the problem: " + path;
        }
    } else if (compare(expected_after(written, kind), take_picture(env, back), kind).empty()) {
        ++out->same;
    } else {
        ++out->changed;
        // A cut text file may read with a warning about its missing end:
        // the reader complained, and the caller was told.
        const bool told = truncated && !compressed && kind != file_kind::sav && warnings.n > 0;
        if (told) ++out->warned;
        if ((truncated || compressed) && !told) {
            ++out->undetected;
            if (out->first_fault.empty())
                out->first_fault = std::string(truncated ? "a cut" : "a damaged compressed") + " file read as success: " + path;
        }
    }
    ZLMfreeprob(env, &back);
}

// Whether a record file (basis, order) can name every one of the names:
// one field each, within 255 bytes, no two alike in those bytes. The
// writers refuse the others (1003, 1222), since their readers find objects
// by these names.
inline bool record_names_ok(const std::vector<std::string>& names) {
    std::set<std::string> kept;
    for (auto& s : names) {
        if (s.empty() || s.size() > 255) return false;
        for (unsigned char c : s)
            if (c <= 0x20 || c == 0x7F) return false;
        if (!kept.insert(s).second) return false;
    }
    return true;
}

inline bool names_of(ZLMENVptr env, ZLMCLPptr lp, bool cols, std::vector<std::string>* out) {
    const int n = cols ? ZLMgetnumcols(env, lp) : ZLMgetnumrows(env, lp);
    return get_names(n, [&](char** nm, char* s, int sp, int* sur) {
        return cols ? ZLMgetcolname(env, lp, nm, s, sp, sur, 0, n - 1) : ZLMgetrowname(env, lp, nm, s, sp, sur, 0, n - 1);
    }, out);
}

// ---------------------------------------------------------------------------
// Parameter, MIP-start, solution and basis files.

// Sets random visible parameters to random values in their ranges, writes
// the parameter file, restores the defaults, reads the file and compares
// the changed parameters and their values. "" when they agree.
inline std::string param_round_trip(ZLMENVptr env, std::mt19937_64& rng, const std::string& path) {
    std::string out;
    ZLMsetdefaults(env);
    std::uniform_real_distribution<double> u(0, 1);
    for (int id = 1000; id < 5000; ++id) {
        int type = 0;
        char name[512];
        if (ZLMgetparamtype(env, id, &type) != 0 || ZLMgetparamname(env, id, name) != 0 || name[0] == '\0') continue;
        if (u(rng) > 0.2) continue;
        if (type == ZLM_PARAMTYPE_INT) {
            int def = 0, lo = 0, hi = 0;
            ZLMinfointparam(env, id, &def, &lo, &hi);
            const long long span = static_cast<long long>(hi) - lo;
            ZLMsetintparam(env, id, static_cast<int>(lo + static_cast<long long>(rng() % (span + 1))));
        } else if (type == ZLM_PARAMTYPE_LONG) {
            ZLMLONG def = 0, lo = 0, hi = 0;
            ZLMinfolongparam(env, id, &def, &lo, &hi);
            const double pick = u(rng);
            ZLMsetlongparam(env, id, pick < 0.3 ? hi : pick < 0.5 ? lo : lo + static_cast<ZLMLONG>(rng() % 1000));
        } else if (type == ZLM_PARAMTYPE_DOUBLE) {
            double def = 0, lo = 0, hi = 0;
            ZLMinfodblparam(env, id, &def, &lo, &hi);
            const double pick = u(rng);
            // The ends of the range, and values that need every digit.
            double v = pick < 0.2 ? hi : pick < 0.4 ? lo : lo + (std::min(hi, lo + 1e6) - lo) * u(rng);
            ZLMsetdblparam(env, id, v);
        }
    }
    auto changed = [&]() {
        std::vector<std::pair<int, std::string>> v;
        int cnt = 0, surplus = 0;
        ZLMgetchgparam(env, &cnt, nullptr, 0, &surplus);
        std::vector<int> ids(static_cast<std::size_t>(-surplus) + 1);
        ZLMgetchgparam(env, &cnt, ids.data(), -surplus, &surplus);
        for (int k = 0; k < cnt; ++k) {
            int type = 0;
            ZLMgetparamtype(env, ids[k], &type);
            char text[1024] = "";
            if (type == ZLM_PARAMTYPE_INT) {
                int x = 0;
                ZLMgetintparam(env, ids[k], &x);
                std::snprintf(text, sizeof text, "%d", x);
            } else if (type == ZLM_PARAMTYPE_LONG) {
                ZLMLONG x = 0;
                ZLMgetlongparam(env, ids[k], &x);
                std::snprintf(text, sizeof text, "%lld", static_cast<long long>(x));
            } else if (type == ZLM_PARAMTYPE_DOUBLE) {
                double x = 0;
                ZLMgetdblparam(env, ids[k], &x);
                std::snprintf(text, sizeof text, "%.17g", x);
            } else if (type == ZLM_PARAMTYPE_STRING) {
                ZLMgetstrparam(env, ids[k], text);
            }
            v.emplace_back(ids[k], text);
        }
        return v;
    };
    const auto before = changed();
    int st = ZLMwriteparam(env, path.c_str());
    if (st != 0) out = "parameter file write failed with " + std::to_string(st);
    ZLMsetdefaults(env);
    if (out.empty() && (st = ZLMreadcopyparam(env, path.c_str())) != 0) {
        out = "parameter file read failed with " + std::to_string(st) + " on the file of";
        for (auto& [id, v] : before) out += " " + std::to_string(id) + "=" + v;
    }
    if (out.empty()) {
        const auto after = changed();
        if (after.size() != before.size()) out = std::to_string(before.size()) + " changed parameters became " +
                                                 std::to_string(after.size());
        for (std::size_t k = 0; out.empty() && k < before.size(); ++k)
            if (before[k] != after[k])
                out = "parameter " + std::to_string(before[k].first) + " = " + before[k].second + " became " +
                      std::to_string(after[k].first) + " = " + after[k].second;
    }
    ZLMsetdefaults(env);
    return out;
}

struct start_picture {
    std::vector<std::vector<row_entry>> starts;
    std::vector<int> effort;
    std::vector<std::string> names;
    bool operator==(const start_picture&) const = default;
};

inline start_picture take_starts(ZLMENVptr env, ZLMCLPptr lp) {
    start_picture p;
    const int ns = ZLMgetnummipstarts(env, lp);
    if (ns <= 0) return p;
    int nz = 0, surplus = 0;
    std::vector<int> beg(static_cast<std::size_t>(ns) + 1), effort(static_cast<std::size_t>(ns));
    ZLMgetmipstarts(env, lp, &nz, beg.data(), nullptr, nullptr, effort.data(), 0, &surplus, 0, ns - 1);
    std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
    std::vector<double> val(ind.size());
    ZLMgetmipstarts(env, lp, &nz, beg.data(), ind.data(), val.data(), effort.data(), -surplus, &surplus, 0, ns - 1);
    beg[static_cast<std::size_t>(ns)] = nz;
    for (int k = 0; k < ns; ++k) {
        std::vector<row_entry> s;
        for (int t = beg[k]; t < beg[k + 1]; ++t) s.push_back({ind[t], val[t]});
        p.starts.push_back(canonical(s));
    }
    p.effort = effort;
    get_names(ns, [&](char** nm, char* st, int sp, int* sur) { return ZLMgetmipstartname(env, lp, nm, st, sp, sur, 0, ns - 1); },
              &p.names);
    return p;
}

inline std::string describe_starts(const start_picture& a, const start_picture& b) {
    if (a.starts.size() != b.starts.size())
        return std::to_string(a.starts.size()) + " MIP starts became " + std::to_string(b.starts.size());
    for (std::size_t k = 0; k < a.starts.size(); ++k) {
        if (a.effort[k] != b.effort[k]) return "start " + std::to_string(k) + " effort changed";
        if (k < a.names.size() && k < b.names.size() && a.names[k] != b.names[k])
            return "start name '" + a.names[k] + "' became '" + b.names[k] + "'";
        if (a.starts[k].size() != b.starts[k].size()) return "start " + std::to_string(k) + " lost entries";
        for (std::size_t t = 0; t < a.starts[k].size(); ++t)
            if (a.starts[k][t].index != b.starts[k][t].index || !same_bits(a.starts[k][t].value, b.starts[k][t].value)) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "start %zu entry %zu: x%d = %.17g became x%d = %.17g", k, t,
                              a.starts[k][t].index, a.starts[k][t].value, b.starts[k][t].index, b.starts[k][t].value);
                return buf;
            }
    }
    return a.names.size() == b.names.size() ? "" : "start names lost";
}

// Random MIP starts on the problem (a MIP), written, deleted and read back.
inline std::string mipstart_round_trip(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng, const std::string& path,
                                       bool odd_names) {
    const int n = ZLMgetnumcols(env, lp);
    if (n == 0 || !is_mip_type(ZLMgetprobtype(env, lp))) return "";
    const int ns = 1 + static_cast<int>(rng() % 3);
    std::vector<int> beg, ind, effort;
    std::vector<double> val;
    std::vector<std::string> names;
    for (int k = 0; k < ns; ++k) {
        beg.push_back(static_cast<int>(ind.size()));
        for (int j = 0; j < n; ++j)
            if (rng() % 3 != 0) {
                ind.push_back(j);
                double v = draw_value(rng, false);
                val.push_back(v);
            }
        effort.push_back(static_cast<int>(rng() % 6));
        static const char* const hostile[] = {"m<%d>&\"'", "m]]>%d", "m %d ", "m\t%d\n", "\xc3\xa9m%d", "m%d\x01"};
        char nm[64];
        std::snprintf(nm, sizeof nm, odd_names ? hostile[rng() % 6] : "m%d", k);
        names.push_back(nm);
    }
    std::vector<const char*> np;
    for (auto& s : names) np.push_back(s.c_str());
    int st = ZLMaddmipstarts(env, lp, ns, static_cast<int>(ind.size()), beg.data(), ind.data(), val.data(),
                             effort.data(), np.data());
    if (st != 0) return "";  // starts the problem refuses are not the file's business
    const start_picture a = take_starts(env, lp);
    if ((st = ZLMwritemipstarts(env, lp, path.c_str(), 0, ZLMgetnummipstarts(env, lp) - 1)) != 0)
        return "MIP-start write failed with " + std::to_string(st);
    ZLMdelmipstarts(env, lp, 0, ZLMgetnummipstarts(env, lp) - 1);
    if ((st = ZLMreadcopymipstarts(env, lp, path.c_str())) != 0) return "MIP-start read failed with " + std::to_string(st);
    return describe_starts(a, take_starts(env, lp));
}

// A solved LP's basis through a basis file and through a solution file,
// each read into a copy made before the solve.
// passes: 1 the basis file, 2 the solution file, 3 both.
inline std::string basis_round_trip(ZLMENVptr env, ZLMLPptr lp, const std::string& basfile, const std::string& solfile,
                                    int* solved = nullptr, int passes = 3) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    if (n == 0 || ZLMgetprobtype(env, lp) != ZLMPROB_LP) return "";
    int st = 0;
    ZLMLPptr copy = ZLMcloneprob(env, lp, &st);
    if (st != 0) return "clone failed";
    std::string out;
    if (ZLMlpopt(env, lp) == 0 && ZLMgetstat(env, lp) == 1) {
        if (solved != nullptr) ++*solved;
        std::vector<int> cs(static_cast<std::size_t>(n)), rs(static_cast<std::size_t>(m) + 1);
        std::vector<double> x(static_cast<std::size_t>(n));
        ZLMgetbase(env, lp, cs.data(), rs.data());
        ZLMgetx(env, lp, x.data(), 0, n - 1);
        for (int pass = 0; pass < 2 && out.empty(); ++pass) {
            if ((passes & (1 << pass)) == 0) continue;
            const std::string& f = pass == 0 ? basfile : solfile;
            st = pass == 0 ? ZLMmbasewrite(env, lp, f.c_str()) : ZLMsolwrite(env, lp, f.c_str());
            std::vector<std::string> cn, rn;
            const bool hold = (!names_of(env, lp, true, &cn) || record_names_ok(cn)) &&
                              (!names_of(env, lp, false, &rn) || record_names_ok(rn));
            if (pass == 0 && !hold) {
                if (st != ZLMERR_BAD_ARGUMENT && st != ZLMERR_DUP_ENTRY)
                    out = "a basis file of names it cannot hold: status " + std::to_string(st);
                continue;
            }
            if (st != 0) {
                out = std::string(pass == 0 ? "basis" : "solution") + " write failed with " + std::to_string(st);
                break;
            }
            ZLMLPptr c2 = ZLMcloneprob(env, copy, &st);
            st = pass == 0 ? ZLMreadcopybase(env, c2, f.c_str()) : ZLMreadcopysol(env, c2, f.c_str());
            if (st != 0) {
                out = std::string(pass == 0 ? "basis" : "solution") + " read failed with " + std::to_string(st);
            } else {
                std::vector<int> cb(cs.size()), rb(rs.size());
                if (ZLMgetbase(env, c2, cb.data(), rb.data()) != 0) {
                    out = "no basis after the read";
                } else {
                    for (int j = 0; j < n && out.empty(); ++j)
                        if (cb[j] != cs[j]) out = "column " + std::to_string(j) + " status " + std::to_string(cs[j]) +
                                                  " became " + std::to_string(cb[j]);
                    // A basis file writes a nonbasic 'G' row as one at its
                    // upper bound, whichever status it had: the row has one
                    // bound, and the two statuses say the same of it.
                    std::vector<char> sense(static_cast<std::size_t>(m) + 1);
                    if (m > 0) ZLMgetsense(env, lp, sense.data(), 0, m - 1);
                    for (int i = 0; i < m && out.empty(); ++i) {
                        const bool g_alike = pass == 0 && sense[i] == 'G' && rs[i] == ZLM_AT_LOWER && rb[i] == ZLM_AT_UPPER;
                        if (rb[i] != rs[i] && !g_alike)
                            out = "row " + std::to_string(i) + " status " + std::to_string(rs[i]) + " became " +
                                  std::to_string(rb[i]);
                    }
                    // The basis read back is optimal for the copy too.
                    double z0 = 0, z1 = 0;
                    ZLMgetobjval(env, lp, &z0);
                    if (out.empty() && (ZLMlpopt(env, c2) != 0 || ZLMgetstat(env, c2) != 1 ||
                                        ZLMgetobjval(env, c2, &z1) != 0 ||
                                        std::fabs(z1 - z0) > 1e-9 * (1 + std::fabs(z0)))) {
                        char buf[160];
                        std::snprintf(buf, sizeof buf, "the copy from the basis solved to status %d, %.17g against %.17g",
                                      ZLMgetstat(env, c2), z1, z0);
                        out = buf;
                    }
                }
                if (!out.empty()) out = std::string(pass == 0 ? "basis file: " : "solution file: ") + out;
            }
            ZLMfreeprob(env, &c2);
        }
    }
    ZLMfreeprob(env, &copy);
    return out;
}

// A priority order of random columns, priorities and branching
// directions through an order file, and a solved LP's basis through a SAV
// file (plain or compressed by the name).
inline std::string order_round_trip(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng, const std::string& path) {
    const int n = ZLMgetnumcols(env, lp);
    if (n == 0 || !is_mip_type(ZLMgetprobtype(env, lp))) return "";
    // An order file names columns, and the reader makes up no names for a
    // problem without them.
    std::vector<std::string> names;
    if (!get_names(n, [&](char** nm, char* s, int sp, int* sur) { return ZLMgetcolname(env, lp, nm, s, sp, sur, 0, n - 1); },
                   &names))
        return "";
    std::vector<int> ind, pri, dir;
    for (int j = 0; j < n; ++j)
        if (rng() % 2 == 0) {
            ind.push_back(j);
            pri.push_back(static_cast<int>(rng() % 1000));
            dir.push_back(static_cast<int>(rng() % 3) - 1);
        }
    if (ind.empty() || ZLMcopyorder(env, lp, static_cast<int>(ind.size()), ind.data(), pri.data(), dir.data()) != 0)
        return "";
    auto take = [&]() {
        int cnt = 0, surplus = 0;
        std::vector<int> i(static_cast<std::size_t>(n)), p(i.size()), d(i.size());
        ZLMgetorder(env, lp, &cnt, i.data(), p.data(), d.data(), n, &surplus);
        std::map<int, std::pair<int, int>> out;
        for (int k = 0; k < cnt; ++k) out[i[k]] = {p[k], d[k]};
        return out;
    };
    const auto a = take();
    int st = ZLMordwrite(env, lp, path.c_str());
    if (!record_names_ok(names)) {
        return st == ZLMERR_BAD_ARGUMENT || st == ZLMERR_DUP_ENTRY
                   ? ""
                   : "an order file of names it cannot hold: status " + std::to_string(st);
    }
    if (st != 0) return "order write failed with " + std::to_string(st);
    ZLMcopyorder(env, lp, 0, nullptr, nullptr, nullptr);
    if ((st = ZLMreadcopyorder(env, lp, path.c_str())) != 0) return "order read failed with " + std::to_string(st);
    const auto b = take();
    if (a != b) return "the order read back differs (" + std::to_string(a.size()) + " entries, " +
                       std::to_string(b.size()) + " read)";
    return "";
}

inline std::string sav_basis_round_trip(ZLMENVptr env, ZLMLPptr lp, const std::string& path) {
    const int n = ZLMgetnumcols(env, lp), m = ZLMgetnumrows(env, lp);
    if (ZLMlpopt(env, lp) != 0 || ZLMgetstat(env, lp) != 1) return "";
    std::vector<int> cs(static_cast<std::size_t>(n) + 1), rs(static_cast<std::size_t>(m) + 1);
    ZLMgetbase(env, lp, cs.data(), rs.data());
    int st = ZLMwriteprob(env, lp, path.c_str(), nullptr);
    if (st != 0) return "SAV write failed with " + std::to_string(st);
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    std::string out;
    if ((st = ZLMreadcopyprob(env, back, path.c_str(), nullptr)) != 0) out = "SAV read failed with " + std::to_string(st);
    std::vector<int> cb(cs.size()), rb(rs.size());
    if (out.empty() && ZLMgetbase(env, back, cb.data(), rb.data()) != 0) out = "the SAV file lost the basis";
    if (out.empty() && (cb != cs || rb != rs)) out = "the SAV file changed the basis";
    if (out.empty() && (ZLMlpopt(env, back) != 0 || ZLMgetitcnt(env, back) != 0))
        out = "the basis read from the SAV file needed " + std::to_string(ZLMgetitcnt(env, back)) + " iterations";
    ZLMfreeprob(env, &back);
    return out;
}

// ---------------------------------------------------------------------------
// Absolute value, minimum and maximum: every writer rewrites them as rows,
// columns and sets, so the file is compared by its optimum.

// A small MIP with an optimum and general constraints over its columns.
inline int build_general_mip(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng) {
    int st = build_solvable_lp(env, lp, rng);
    const int n = ZLMgetnumcols(env, lp);
    if (st != 0 || n < 3) return st != 0 ? st : -1;
    std::vector<int> idx;
    std::vector<char> type;
    for (int j = 0; j < n; ++j)
        if (rng() % 2 == 0) {
            idx.push_back(j);
            type.push_back('I');
        }
    if ((st = ZLMchgprobtype(env, lp, ZLMPROB_MILP)) != 0) return st;
    if (!idx.empty() && (st = ZLMchgctype(env, lp, static_cast<int>(idx.size()), idx.data(), type.data())) != 0) return st;
    // The results get room: free bounds on y, z and w.
    const int y = static_cast<int>(rng() % n), x = (y + 1) % n, z = (y + 2) % n;
    const int free_cols[] = {y, z};
    const char lu[] = {'B', 'B'};
    const double inf[] = {-ZLM_INFBOUND, ZLM_INFBOUND};
    for (int c : free_cols) {
        const int two[] = {c, c};
        if ((st = ZLMchgbds(env, lp, 2, two, "LU", inf)) != 0) return st;
    }
    (void)lu;
    if ((st = ZLMEaddabs(env, lp, y, x, "ab")) != 0) return st;
    const int beg[] = {0, 1};
    const int ind[] = {x, y};
    const double val[] = {2, -1};
    const double d = std::floor(std::uniform_real_distribution<double>(-3, 3)(rng));
    if (rng() % 2 == 0) st = ZLMEaddmaxexpr(env, lp, z, 2, 2, beg, d, ind, val, "mx");
    else st = ZLMEaddminexpr(env, lp, z, 2, 2, beg, d, ind, val, "mn");
    return st;
}

// Solves the problem and the problem read back from path; "" when both end
// alike (the same optimum, or both without one).
inline std::string solve_compare(ZLMENVptr env, ZLMLPptr lp, const std::string& path, int* optimal = nullptr) {
    int st = ZLMwriteprob(env, lp, path.c_str(), nullptr);
    if (st != 0) return "write failed with " + std::to_string(st);
    ZLMLPptr back = ZLMcreateprob(env, &st, "back");
    st = ZLMreadcopyprob(env, back, path.c_str(), nullptr);
    std::string out;
    if (st != 0) out = "read failed with " + std::to_string(st);
    ZLMLPptr both[] = {lp, back};
    int stat[2] = {0, 0};
    double z[2] = {0, 0};
    for (int k = 0; k < 2 && out.empty(); ++k) {
        st = is_mip_type(ZLMgetprobtype(env, both[k])) ? ZLMmipopt(env, both[k]) : ZLMlpopt(env, both[k]);
        if (st != 0) out = "solve failed with " + std::to_string(st);
        stat[k] = ZLMgetstat(env, both[k]);
        if (ZLMgetobjval(env, both[k], &z[k]) != 0) z[k] = std::nan("");
        // MPS writes a maximization as the minimization of its negation.
        z[k] *= ZLMgetobjsen(env, both[k]);
    }
    if (out.empty()) {
        const bool opt0 = !std::isnan(z[0]) && (stat[0] == 101 || stat[0] == 102 || stat[0] == 1);
        const bool opt1 = !std::isnan(z[1]) && (stat[1] == 101 || stat[1] == 102 || stat[1] == 1);
        if (opt0 && optimal != nullptr) ++*optimal;
        if (opt0 != opt1 || (opt0 && std::fabs(z[0] - z[1]) > 1e-6 * (1 + std::fabs(z[0])))) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "solved to status %d, %.17g; read back: status %d, %.17g", stat[0], z[0],
                          stat[1], z[1]);
            out = buf;
        }
    }
    ZLMfreeprob(env, &back);
    return out;
}

}  // namespace zelmo::roundtrip
