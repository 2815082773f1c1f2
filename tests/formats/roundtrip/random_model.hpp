// Random models of every feature the problem files carry and a picture of
// a problem taken through the public queries only. Shared by the round-trip
// tests and the bench tool that runs thousands of draws (with the
// comparison in roundtrip_compare.hpp and the other files in
// roundtrip_files.hpp); nothing here reaches inside the library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    // When this is set together with odd_names, draw_name looks at this one first and the milder
    // style is not used.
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
    // A row in the columns of a picture, but a column in its quadratic constraints, indicators,
    // sets and cuts.
    int index;
    double value;
    // Values are compared exactly and without a tolerance. By the rules for doubles, -0.0 equals
    // 0.0 and a NaN equals nothing, itself included.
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
    // Tell a problem without names from one whose names are empty strings. They also stay false
    // when there are no columns or no rows, because the names are not asked for then.
    bool colnames = false, rownames = false;
    std::vector<double> obj, lb, ub;
    std::vector<char> ctype;  // 'C' for all when the problem is continuous
    std::vector<std::vector<row_entry>> cols;
    std::vector<double> rhs, rng;
    std::vector<char> sense;
    // Both (i, j) and (j, i) are kept here, unlike in qc_picture, where the two share one key.
    std::map<std::pair<int, int>, double> q;  // full symmetric Q by (row, col)
    std::vector<qc_picture> qcs;
    std::vector<ind_picture> inds;
    std::vector<sos_picture> sos;
    std::vector<pwl_picture> pwls;
    std::vector<cut_picture> lazy, user;
    // These constraints are only counted. A difference in their arguments or constants does not
    // show in the picture.
    int nmin = 0, nmax = 0, nabs = 0;
};

inline std::string get_one_name(int st, const char* buf) { return st == 0 ? std::string(buf) : std::string("<none>"); }

// Names of an indexed kind through a query of the (name, store, space,
// surplus, begin, end) form; false when the kind has no names.
template <class Getter>
bool get_names(int n, Getter get, std::vector<std::string>* out) {
    out->clear();
    if (n == 0) return true;
    // The first call offers no space, and the query reports the shortage as a negative surplus.
    // For three names of three characters, each with its end mark, that is -12, and the second
    // call then gets 12 bytes.
    int surplus = 0;
    std::vector<char*> ptr(static_cast<std::size_t>(n));
    int st = get(ptr.data(), nullptr, 0, &surplus);
    if (st != ZLMERR_NEGATIVE_SURPLUS && st != 0) return false;
    // The extra byte keeps the vector from being empty, so data() points to real storage even when
    // no space was asked for.
    std::vector<char> store(static_cast<std::size_t>(-surplus) + 1);
    if (get(ptr.data(), store.data(), -surplus, &surplus) != 0) return false;
    // The pointers lead into store, which ends with this function, so the names are copied into
    // strings here.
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
    // A failed query gives an empty list, which looks the same as a problem without such cuts.
    if (st != 0) return out;
    for (ZLMLONG i = 0; i < rcnt; ++i) {
        cut_picture c;
        c.rhs = rhs[i];
        c.sense = sense[i];
        // The last row reads beg[rcnt], so this query has to deliver one start more than there are
        // rows. The column queries in take_picture differ: there the closing entry is filled in by
        // hand.
        for (ZLMLONG k = beg[i]; k < beg[i + 1]; ++k) c.lin.push_back({ind[k], val[k]});
        const int w = static_cast<int>(i);
        c.name = get_name([&](char* b, int sp, int* sur) {
            return lazy ? ZLMEgetlazyconstraintname(env, lp, b, sp, sur, w) : ZLMEgetusercutname(env, lp, b, sp, sur, w);
        });
        out.push_back(std::move(c));
    }
    return out;
}

// The problem types for which take_picture asks for column types. For the others it keeps the 'C'
// it filled in beforehand.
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
    // The queries take a first and a last index, both inclusive. Without columns the last would be
    // -1, so the whole block is left out.
    if (n > 0) {
        ZLMgetobj(env, lp, p.obj.data(), 0, n - 1);
        ZLMgetlb(env, lp, p.lb.data(), 0, n - 1);
        ZLMgetub(env, lp, p.ub.data(), 0, n - 1);
        if (is_mip_type(p.probtype)) ZLMgetctype(env, lp, p.ctype.data(), 0, n - 1);
        int nz = 0, surplus = 0;
        std::vector<int> beg(static_cast<std::size_t>(n) + 1);
        // A sizing call without space: the negative of surplus is the number of entries. The
        // second call fetches them into arrays of that size, which have one spare element so that
        // an empty matrix still gives valid pointers.
        ZLMgetcols(env, lp, &nz, beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> val(static_cast<std::size_t>(-surplus) + 1);
        ZLMgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, n - 1);
        // The query is given n starts to fill. Setting the entry after them to the number of
        // entries lets the loop below end the last column like the others, at beg[j + 1].
        beg[static_cast<std::size_t>(n)] = nz;
        for (int j = 0; j < n; ++j)
            for (int k = beg[j]; k < beg[j + 1]; ++k) p.cols[j].push_back({ind[k], val[k]});
        p.colnames = get_names(n, [&](char** nm, char* s, int sp, int* sur) {
            return ZLMgetcolname(env, lp, nm, s, sp, sur, 0, n - 1);
        }, &p.colname);
        // The objective's Q, column by column, as the full symmetric matrix.
        if (ZLMgetnumqpnz(env, lp) > 0) {
            // The same pattern as for the matrix: ask for the size, fetch, then close the starts
            // with the number of entries.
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
        // Sizes both parts in one call, the linear one through ls and the quadratic one through
        // qs. The two are independent, and either can be 0.
        ZLMgetqconstr(env, lp, &ln, &qn, &c.rhs, &c.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0, &qs, k);
        std::vector<int> li(static_cast<std::size_t>(-ls) + 1), qr(static_cast<std::size_t>(-qs) + 1),
            qcol(static_cast<std::size_t>(-qs) + 1);
        std::vector<double> lv(li.size()), qv(qr.size());
        ZLMgetqconstr(env, lp, &ln, &qn, &c.rhs, &c.sense, li.data(), lv.data(), -ls, &ls, qr.data(), qcol.data(),
                      qv.data(), -qs, &qs, k);
        for (int t = 0; t < ln; ++t) c.lin.push_back({li[t], lv[t]});
        // Terms on (2, 5) with 1.5 and on (5, 2) with 1.5 both go to the key (2, 5) and add up to
        // 3. A file that writes one term as two halves therefore gives the same picture.
        for (int t = 0; t < qn; ++t) c.quad[{std::min(qr[t], qcol[t]), std::max(qr[t], qcol[t])}] += qv[t];
        c.name = get_name([&](char* b, int sp, int* sur) { return ZLMgetqconstrname(env, lp, b, sp, sur, k); });
        p.qcs.push_back(std::move(c));
    }
    for (int k = 0; k < ZLMgetnumindconstrs(env, lp); ++k) {
        ind_picture c;
        int nz = 0, surplus = 0;
        // No sizing call here: the linear part is given room for one entry per column and one
        // more.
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
        // Allocated with one spare element for the call and cut back to the nb breakpoints
        // afterwards. Without that the spare zeros would be compared as if they were a breakpoint.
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
    // Cases 0 to 5 come up once in ten draws each, and the remaining four go to the plain uniform
    // value.
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<double> u(-10, 10);
    switch (pick(rng)) {
        // Gives whole numbers from -10 to 9, and 0 is among them. allow_zero governs case 4 only,
        // so a caller that cannot take a zero has to use draw_nonzero.
        case 0: return std::floor(u(rng));
        // Multiplying by a power of two changes only the exponent, so the value keeps all its
        // significant digits while its size goes up to about 1.1e13.
        case 1: return std::ldexp(u(rng), 40);             // 17 digits before the point
        case 2: return u(rng) * 1e-11;                    // small but above the data floor
        case 3: return (u(rng) > 0 ? 1 : -1) * (u(rng) > 0 ? 1e19 : 9.999999999999999e19);  // below infinity
        // Negative zero tests whether a writer or reader treats the sign of a zero with care.
        // Where zero is not wanted, the case gives tiny values on either side of 1e-12 in size
        // instead.
        case 4: return allow_zero ? -0.0 : (u(rng) > 0 ? 1.0000000000000002e-12 : -5e-13);
        case 5: return 1.0 / 3.0 * (u(rng) > 0 ? 1 : -1);
        default: return u(rng);                           // 16-17 digits
    }
}

inline double draw_nonzero(std::mt19937_64& rng) {
    // Starting from 0 makes the loop draw at least once. Since -0.0 == 0, a negative zero would be
    // drawn again as well.
    double v = 0;
    while (v == 0) v = draw_value(rng, false);
    return v;
}

// A name of the given style for object k of a kind with the letter.
inline std::string draw_name(std::mt19937_64& rng, char letter, int k, bool odd, bool hostile = false) {
    std::uniform_int_distribution<int> pick(0, 9);
    // The letter, an n and the number, so object 3 with the letter x is xn3. Within one kind these
    // stems are distinct, and different letters keep the kinds apart.
    std::string base = std::string(1, letter) + "n" + std::to_string(k);
    // A hostile name comes up in eight draws of ten. The duplicate clashes only when two objects
    // with the same letter both hit that case. Plain names take nothing from the generator, so the
    // same seed gives another model once one of the name options is set.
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

// Builds the model through the public calls and stops at the first one that fails, returning its
// status with the parts added so far left in lp. Indices are drawn from 0 to n - 1, so lp has to
// come in without columns. The order of the blocks matters: columns come first because everything
// else refers to them, and the parts that need a mixed-integer problem follow the early return.
inline int build_random(ZLMENVptr env, ZLMLPptr lp, std::mt19937_64& rng, const draw_options& opt) {
    std::uniform_int_distribution<int> coin(0, 1);
    std::uniform_int_distribution<int> die(0, 9);
    std::uniform_real_distribution<double> u(-10, 10);
    // chance(3) is true for 0, 1 and 2 out of ten digits, that is three times in ten. Each call
    // takes a fresh draw.
    auto chance = [&](int tenths) { return die(rng) < tenths; };
    // About one model in twenty has no columns and about three in a hundred have between 100 and
    // 399. The rest have 1 to 10, which keeps thousands of draws quick.
    const int n = chance(1) && chance(5) ? 0 : chance(1) && chance(3) ? 100 + static_cast<int>(rng() % 300)
                                                                       : 1 + static_cast<int>(rng() % 10);
    // Without columns the later draws, which take remainders by n, would divide by zero. Such a
    // model gets nothing but its sense.
    if (n == 0) return ZLMchgobjsen(env, lp, coin(rng) ? ZLM_MAX : ZLM_MIN);
    const int m = static_cast<int>(rng() % 8);
    int st = 0;

    // Columns: type, then bounds that suit it.
    std::vector<double> obj(n), lb(n), ub(n);
    std::vector<char> ctype(n, 'C');
    const bool mip = chance(7);
    for (int j = 0; j < n; ++j) {
        obj[j] = chance(3) ? 0.0 : draw_value(rng, true);
        // Seven letters with C and B twice, so those two types come up in two of seven columns
        // each. A draw can give only C, and the types are still passed to ZLMnewcols.
        if (mip) ctype[j] = "CCIBBSN"[rng() % 7];
        const double a = std::floor(u(rng)), b = std::floor(u(rng));
        const double lo = std::min(a, b), hi = std::max(a, b);
        switch (ctype[j]) {
            case 'B':
                // The two bounds are drawn independently, so besides 0 to 1 there are binaries
                // fixed at 0 or at 1, and now and then the empty range from 1 to 0. The files have
                // to carry that too, as the bounds are data.
                lb[j] = chance(1) ? 1.0 : 0.0;
                ub[j] = chance(1) ? 0.0 : 1.0;
                break;
            case 'S':
            case 'N':
                // The lower bound is 0 or at least 1, and a finite upper bound lies at least 1
                // above it. For lo = -4 and hi = 2 the bounds are 5 and 8.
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
                    // Bounds that are not whole numbers, on integer columns too, where the extra
                    // half also changes the width of the range.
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
    // The names are drawn even when they will not be passed on, so the choice of colnames does not
    // shift the draws that follow.
    for (int j = 0; j < n; ++j) cn.push_back(draw_name(rng, 'x', j, opt.odd_names, opt.hostile_names));
    // The pointers are taken only after the last push_back. While the vector grows it may move its
    // strings, and short strings keep their text inside the object, so earlier pointers would be
    // left dangling. The name lists further down follow the same order.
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
            // The start is recorded before the row may be skipped, so an empty row begins where
            // the next one does and has no entries.
            beg.push_back(static_cast<int>(ind.size()));
            // R stands twice among the five letters, so two rows in five are ranged.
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
                // ZLMaddrows takes no range values, so the ranged rows are collected here and get
                // theirs in a second call.
                ri.push_back(i);
                // Whole numbers from -30 to 29, half of them with a quarter added, and in one case
                // of ten an exact 0. So the width of a range can be negative, zero or positive.
                rv.push_back(chance(1) ? 0.0 : std::floor(u(rng) * 3) + (chance(5) ? 0.25 : 0.0));
            }
        if (!ri.empty() && (st = ZLMchgrngval(env, lp, static_cast<int>(ri.size()), ri.data(), rv.data())) != 0)
            return st;
    }

    // Objective: sense, constant, names.
    if ((st = ZLMchgobjsen(env, lp, coin(rng) ? ZLM_MAX : ZLM_MIN)) != 0) return st;
    if (chance(6) && (st = ZLMchgobjoffset(env, lp, draw_nonzero(rng))) != 0) return st;
    // draw_name returns a temporary string. It lives until the end of the full expression, so the
    // pointer from c_str() is valid during the call but must not be kept beyond it.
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
            // Both halves are set to the same value, and a pair drawn again overwrites both, so
            // the matrix stays symmetric. With a == b the two lines write the same diagonal entry.
            q[{a, b}] = v;
            q[{b, a}] = v;
        }
        std::vector<int> beg(n), cnt(n, 0), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            beg[j] = static_cast<int>(ind.size());
            // The map is ordered by row and then column, so picking out one column gives its rows
            // in ascending order. The scan runs over the whole map for each column, which is cheap
            // with at most eight entries.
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
            // A pair counts as seen in either order: after (2, 5), a draw of (5, 2) is dropped.
            // Each pair then has one coefficient. The first draw is always new, so a constraint
            // has at least one quadratic term even if its linear part is empty.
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
        // Several indicators may share one switch, since the binary is drawn anew for each.
        const int b = binaries[rng() % binaries.size()];
        std::vector<int> li;
        std::vector<double> lv;
        for (int j = 0; j < n; ++j)
            if (j != b && chance(5)) {
                li.push_back(j);
                lv.push_back(draw_nonzero(rng));
            }
        // An indicator without entries is left out. Its number k is used up, so the names can have
        // gaps and fewer than nind constraints may be added.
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
                    // The weight grows by at least 1 from member to member, which keeps the
                    // weights of a set distinct and ascending. From -3 they may run -2, -0.5, 0.5.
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
        // Adds an offset between 1 and n - 1, so x differs from y. With n = 4 and y = 3 the sums
        // 4, 5 and 6 give columns 0, 1 and 2. The remainder by n - 1 is the reason for requiring
        // at least two columns.
        const int x = (y + 1 + static_cast<int>(rng() % (n - 1))) % n;
        std::vector<double> bx, by;
        double at = std::floor(u(rng));
        for (int t = 0; t < 4; ++t) {
            // The position moves on by at least 1, except that the third point may stay where the
            // second is. Two points with the same x and different values form a step, and the
            // order of the two then matters.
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
        // Drawn separately for each kind, so a model can have lazy constraints, user cuts, both or
        // neither.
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
            // Different letters keep the ordinary names of the two kinds apart, as in ln0 and un0.
            nm.push_back(draw_name(rng, lazy ? 'l' : 'u', i, opt.odd_names, opt.hostile_names));
        }
        std::vector<const char*> nmp;
        for (auto& s : nm) nmp.push_back(s.c_str());
        // Either all cuts of this kind are named or none is. Names that were drawn but not passed
        // have still used up their draws.
        const char* const* names = chance(7) ? nmp.data() : nullptr;
        st = lazy ? ZLMaddlazyconstraints(env, lp, rc, static_cast<int>(ind.size()), rhs.data(), sense.data(),
                                          beg.data(), ind.data(), val.data(), names)
                  : ZLMaddusercuts(env, lp, rc, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(),
                                   ind.data(), val.data(), names);
        if (st != 0) return st;
    }

    // Absolute value, minimum and maximum, only where the file keeps them.
    if (opt.general_exprs && n >= 3 && chance(4)) {
        // Three neighbouring columns, counted round the end: n = 3 and y = 2 give x = 0 and z = 1.
        // With fewer than three columns two of them would coincide. This block lies after the
        // return for continuous models, so general_exprs has an effect only on mixed-integer
        // draws.
        const int y = static_cast<int>(rng() % n), x = (y + 1) % n, z = (y + 2) % n;
        if ((st = ZLMEaddabs(env, lp, y, x, nullptr)) != 0) return st;
        // Two expressions with one term each, the first on x and the second on z. The maximum and
        // the minimum share these arrays.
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
    // The hostile style is drawn whatever the flag says, and the flag only decides whether the
    // names are passed on. One seed therefore gives the same LP with and without names.
    for (int j = 0; j < n; ++j) cn.push_back(draw_name(rng, 'x', j, false, true));
    for (int i = 0; i < m; ++i) rn.push_back(draw_name(rng, 'r', i, false, true));
    for (auto& s : cn) cnp.push_back(s.data());
    for (auto& s : rn) rnp.push_back(s.data());
    std::vector<double> obj(n), lb(n), ub(n), x0(n);
    for (int j = 0; j < n; ++j) {
        obj[j] = u(rng);
        lb[j] = std::floor(u(rng));
        // At least 1 above the lower bound and always finite. With every column bounded on both
        // sides the objective cannot run off to infinity, whichever sense is drawn at the end.
        ub[j] = lb[j] + 1 + std::floor(std::fabs(u(rng)));
        // u runs from -10 to 10, so the factor lies between 0 and 1 and x0 between the bounds.
        // This is the point that the rows below are built around.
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
        // Sums up the row's value at x0 while its entries are drawn. A row without entries keeps 0
        // and still holds.
        double act = 0;
        for (int j = 0; j < n; ++j)
            if (rng() % 2 == 0) {
                ind.push_back(j);
                val.push_back(u(rng));
                act += val.back() * x0[j];
            }
        sense[i] = "LEGR"[rng() % 4];
        const double slack = std::fabs(u(rng));
        // Each right-hand side is placed so that x0 satisfies the row, with slack to spare unless
        // it is an equality. With act = 5 and slack = 2, an L row gets 7, a G row 3 and an E row
        // 5. A ranged row gets 3 as its lower end.
        rhs[i] = sense[i] == 'L' ? act + slack : sense[i] == 'G' ? act - slack : sense[i] == 'E' ? act : act - slack;
        if (sense[i] == 'R') {
            ranged.push_back(i);
            // The width is at least slack, so the range reaches up to act or beyond it. With act =
            // 5, slack = 2 and a further draw of 3, the row runs from 3 to 8 and holds at 5.
            rng_val.push_back(slack + std::fabs(u(rng)));
        }
    }
    if ((st = ZLMaddrows(env, lp, 0, m, static_cast<int>(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
                         val.data(), nullptr, hostile_names ? rnp.data() : nullptr)) != 0)
        return st;
    if (!ranged.empty())
        st = ZLMchgrngval(env, lp, static_cast<int>(ranged.size()), ranged.data(), rng_val.data());
    // Skipped when setting the ranges failed, so that a success here does not hide the earlier
    // error.
    if (st == 0) st = ZLMchgobjsen(env, lp, rng() % 2 == 0 ? ZLM_MAX : ZLM_MIN);
    return st;
}

}  // namespace zelmo::roundtrip
