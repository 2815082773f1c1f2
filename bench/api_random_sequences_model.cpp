// The plain model of the random C API sequences: reading it back from a
// problem through the queries, comparing two, building one through the copy
// entries, and drawing one.
#include "api_random_sequences.hpp"

namespace api_seq {

// ---------------------------------------------------------------- reading the problem

// Every query of the data; "" or the first failing query.
std::string snapshot(ZLMENVptr env, ZLMLPptr lp, model* m) {
    *m = model{};
    const int nr = ZLMgetnumrows(env, lp), nc = ZLMgetnumcols(env, lp);
    m->type = ZLMgetprobtype(env, lp);
    m->objsen = ZLMgetobjsen(env, lp);
    if (ZLMgetobjoffset(env, lp, &m->offset) != 0) return "getobjoffset";
    // The queries write through data(), so the arrays must have their full length before the first
    // call.
    m->obj.resize(nc), m->lb.resize(nc), m->ub.resize(nc), m->rhs.resize(nr), m->rng.resize(nr), m->sense.resize(nr);
    // Query ranges are inclusive, 0 to nc - 1, so a problem without columns has no valid range and
    // skips them. The row queries below are guarded the same way.
    if (nc > 0) {
        if (ZLMgetobj(env, lp, m->obj.data(), 0, nc - 1) != 0) return "getobj";
        if (ZLMgetlb(env, lp, m->lb.data(), 0, nc - 1) != 0) return "getlb";
        if (ZLMgetub(env, lp, m->ub.data(), 0, nc - 1) != 0) return "getub";
    }
    if (nr > 0) {
        if (ZLMgetrhs(env, lp, m->rhs.data(), 0, nr - 1) != 0) return "getrhs";
        if (ZLMgetrngval(env, lp, m->rng.data(), 0, nr - 1) != 0) return "getrngval";
        if (ZLMgetsense(env, lp, m->sense.data(), 0, nr - 1) != 0) return "getsense";
    }
    if (m->mip()) {
        m->ctype.resize(nc);
        if (nc > 0 && ZLMgetctype(env, lp, m->ctype.data(), 0, nc - 1) != 0) return "getctype";
    }
    const int nz = ZLMgetnumnz(env, lp);
    if (nr > 0) {
        // One spare element keeps data() pointing at real storage when there are no nonzeros; the
        // call is still told the space is nz.
        std::vector<int> beg(nr), ind(nz + 1);
        std::vector<double> val(nz + 1);
        int got = 0, surplus = 0;
        if (int st = ZLMgetrows(env, lp, &got, beg.data(), ind.data(), val.data(), nz, &surplus, 0, nr - 1); st != 0)
            return "getrows " + std::to_string(st);
        // A zero status is not enough: the number of entries delivered must also agree with the
        // separate nonzero count, with no space left over or lacking.
        if (got != nz || surplus != 0) return "getrows count " + std::to_string(got) + " of " + std::to_string(nz);
        for (int i = 0; i < nr; ++i)
            for (int k = beg[i]; k < (i + 1 < nr ? beg[i + 1] : got); ++k) {
                // Assigning into the map would silently merge a repeated position, so repeats are
                // caught before the store.
                if (m->a.count({i, ind[k]}) != 0) return "getrows repeats an entry";
                m->a[{i, ind[k]}] = val[k];
            }
    }
    if (m->quad() && nc > 0) {
        const int qnz = ZLMgetnumqpnz(env, lp);
        std::vector<int> beg(nc), ind(qnz + 1);
        std::vector<double> val(qnz + 1);
        int got = 0, surplus = 0;
        if (int st = ZLMgetquad(env, lp, &got, beg.data(), ind.data(), val.data(), qnz, &surplus, 0, nc - 1); st != 0)
            return "getquad " + std::to_string(st);
        // The quadratic comes by columns, so the index is the row half of the key and j the column
        // half. The last column has no following start and ends at got.
        for (int j = 0; j < nc; ++j)
            for (int k = beg[j]; k < (j + 1 < nc ? beg[j + 1] : got); ++k) m->q[{ind[k], j}] = val[k];
    }
    // Names: absent names answer 1219.
    auto names = [&](bool rows, int n, std::vector<std::string>* out) -> std::string {
        // With nothing to name, the presence flag keeps its default from model{}.
        if (n == 0) return "";
        int surplus = 0;
        std::vector<char*> p(n);
        // First of two calls: with no storage offered, existing names must answer a negative
        // surplus whose size is the space needed. A surplus of -12, for example, leads to a
        // 12-byte store for the second call.
        int st = rows ? ZLMgetrowname(env, lp, p.data(), nullptr, 0, &surplus, 0, n - 1)
                      : ZLMgetcolname(env, lp, p.data(), nullptr, 0, &surplus, 0, n - 1);
        if (st == ZLMERR_NO_NAMES) {
            (rows ? m->rnames : m->cnames) = false;
            return "";
        }
        if (st != ZLMERR_NEGATIVE_SURPLUS || surplus >= 0) return "name size query " + std::to_string(st);
        std::vector<char> store(-surplus);
        st = rows ? ZLMgetrowname(env, lp, p.data(), store.data(), -surplus, &surplus, 0, n - 1)
                  : ZLMgetcolname(env, lp, p.data(), store.data(), (int)store.size(), &surplus, 0, n - 1);
        // The size query may answer more than the names take (the API
        // encoding can widen them); the op_space_query checks hold it to
        // the exact amount.
        if (st != 0 || surplus < 0) return "name query " + std::to_string(st);
        // The pointers lead into store, which dies with this call, so the names are copied out as
        // strings here.
        for (int k = 0; k < n; ++k) out->push_back(p[k]);
        return "";
    };
    if (auto e = names(false, nc, &m->cname); !e.empty()) return "col " + e;
    if (auto e = names(true, nr, &m->rname); !e.empty()) return "row " + e;
    if (!m->cnames) m->cname.clear();
    if (!m->rnames) m->rname.clear();
    char buf[256];
    int surplus = 0;
    // The problem name is recorded for callers; differ does not compare it and build does not set
    // it.
    if (ZLMgetprobname(env, lp, buf, sizeof buf, &surplus) != 0) return "getprobname";
    m->probname = buf;
    return "";
}

bool near(double x, double y, double tol) {
    if (x == y || (std::isnan(x) && std::isnan(y))) return true;
    // Values at or beyond kInf on the same side count as equal whatever their size, even at tol 0.
    if (std::fabs(x) >= kInf && std::fabs(y) >= kInf) return (x > 0) == (y > 0);
    // The tolerance is relative above magnitude 1 and absolute below it: with tol 1e-6, values
    // near 1000 may differ by about 1e-3, values near 0.01 by 1e-6.
    return std::fabs(x - y) <= tol * std::max(1.0, std::max(std::fabs(x), std::fabs(y)));
}

// "" or the first difference. tol 0: exact.
std::string differ(const model& x, const model& y, double tol, bool names) {
    // Shared by the helpers below; each returns its text as a std::string copy, so a later message
    // cannot overwrite an earlier one.
    char b[300];
    if (x.type != y.type) return "type " + std::to_string(x.type) + " vs " + std::to_string(y.type);
    // This must come before the element comparisons, which run over x's lengths and index y with
    // them.
    if (x.ncols() != y.ncols() || x.nrows() != y.nrows()) {
        std::snprintf(b, sizeof b, "size %dx%d vs %dx%d", x.nrows(), x.ncols(), y.nrows(), y.ncols());
        return b;
    }
    if (x.objsen != y.objsen) return "objsen";
    if (!near(x.offset, y.offset, tol)) return "offset";
    auto vec = [&](const char* what, const std::vector<double>& u, const std::vector<double>& v) -> std::string {
        for (size_t k = 0; k < u.size(); ++k)
            if (!near(u[k], v[k], tol)) {
                std::snprintf(b, sizeof b, "%s[%zu] %.17g vs %.17g", what, k, u[k], v[k]);
                return b;
            }
        return "";
    };
    for (auto e : {vec("obj", x.obj, y.obj), vec("lb", x.lb, y.lb), vec("ub", x.ub, y.ub), vec("rhs", x.rhs, y.rhs)})
        if (!e.empty()) return e;
    for (int i = 0; i < x.nrows(); ++i) {
        if (x.sense[i] != y.sense[i]) {
            std::snprintf(b, sizeof b, "sense[%d] %c vs %c", i, x.sense[i], y.sense[i]);
            return b;
        }
        // A range value counts only on a ranged row in a file.
        if ((tol == 0 || x.sense[i] == 'R') && !near(x.rng[i], y.rng[i], tol)) {
            std::snprintf(b, sizeof b, "rngval[%d] %.17g vs %.17g", i, x.rng[i], y.rng[i]);
            return b;
        }
    }
    if (x.ctype != y.ctype) return "ctype";
    // Two passes are needed: the first finds entries of u that are missing or different in v, the
    // second those present in v alone. A stored zero is an entry too, so it differs from an absent
    // one.
    auto mat = [&](const char* what, const entries& u, const entries& v) -> std::string {
        for (auto [k, val] : u) {
            auto it = v.find(k);
            if (it == v.end() || !near(val, it->second, tol)) {
                std::snprintf(b, sizeof b, "%s(%d,%d) %.17g vs %s", what, k.first, k.second, val,
                              it == v.end() ? "none" : std::to_string(it->second).c_str());
                return b;
            }
        }
        for (auto [k, val] : v)
            if (u.count(k) == 0) {
                std::snprintf(b, sizeof b, "%s(%d,%d) none vs %.17g", what, k.first, k.second, val);
                return b;
            }
        return "";
    };
    if (auto e = mat("a", x.a, y.a); !e.empty()) return e;
    if (auto e = mat("q", x.q, y.q); !e.empty()) return e;
    if (names) {
        if (x.cnames != y.cnames) return "column names present vs absent";
        if (x.rnames != y.rnames) return "row names present vs absent";
        if (x.cname != y.cname) return "column names";
        if (x.rname != y.rname) return "row names";
    }
    return "";
}

// ---------------------------------------------------------------- building

// The whole model into an empty problem through the copy entries.
int build(ZLMENVptr env, ZLMLPptr lp, const model& m) {
    const int nc = m.ncols(), nr = m.nrows();
    std::vector<int> beg(nc + 1), cnt(nc), ind;
    std::vector<double> val;
    // Gathers the entries column by column, scanning the whole map once per column. Entries (0,0),
    // (1,0) and (0,1) give starts 0 and 2 with counts 2 and 1.
    for (int j = 0; j < nc; ++j) {
        beg[j] = (int)ind.size();
        for (auto [k, v] : m.a)
            if (k.second == j) ind.push_back(k.first), val.push_back(v);
        cnt[j] = (int)ind.size() - beg[j];
    }
    // The padding goes in after the starts and counts are fixed, so no column includes it; it
    // keeps the arrays nonempty for a matrix without entries.
    ind.push_back(0), val.push_back(0);
    std::vector<char*> cn, rn;
    // These pointers borrow the strings of m, which must stay unchanged until the copy call
    // returns.
    for (auto& s : m.cname) cn.push_back(const_cast<char*>(s.c_str()));
    for (auto& s : m.rname) rn.push_back(const_cast<char*>(s.c_str()));
    std::vector<double> obj = m.obj, lb = m.lb, ub = m.ub, rhs = m.rhs, rng = m.rng;
    std::vector<char> sense = m.sense;
    obj.push_back(0), lb.push_back(0), ub.push_back(0), rhs.push_back(0), rng.push_back(0), sense.push_back('L');
    // One named side is enough to choose the naming entry; the other side then passes null.
    int st = m.cnames || m.rnames ? ZLMcopylpwnames(env, lp, nc, nr, m.objsen, obj.data(), rhs.data(), sense.data(), beg.data(),
                                       cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), rng.data(),
                                       m.cnames ? cn.data() : nullptr, m.rnames ? rn.data() : nullptr)
                     : ZLMcopylp(env, lp, nc, nr, m.objsen, obj.data(), rhs.data(), sense.data(), beg.data(),
                                 cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), rng.data());
    if (st != 0) return st;
    // The copy entries take no offset, so a nonzero one is set afterwards.
    if (m.offset != 0 && (st = ZLMchgobjoffset(env, lp, m.offset)) != 0) return st;
    if (m.mip()) {
        std::vector<char> ct = m.ctype;
        ct.push_back('C');
        if ((st = ZLMcopyctype(env, lp, ct.data())) != 0) return st;
    }
    if (m.quad()) {
        std::vector<int> qb(nc + 1), qc(nc), qi;
        std::vector<double> qv;
        for (int j = 0; j < nc; ++j) {
            qb[j] = (int)qi.size();
            for (auto [k, v] : m.q)
                if (k.second == j) qi.push_back(k.first), qv.push_back(v);
            qc[j] = (int)qi.size() - qb[j];
        }
        qi.push_back(0), qv.push_back(0);
        if ((st = ZLMcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data())) != 0) return st;
    }
    if (m.type == ZLMPROB_QP && !m.quad()) return -1;
    return 0;
}

// ---------------------------------------------------------------- drawing

int g_name_counter = 0;
// Rows and columns draw on one counter, so names differ in number as well as prefix: columns x0
// and x1 may be followed by row r2.
std::string new_name(char c) { return std::string(1, c) + std::to_string(g_name_counter++); }

// True if every diagonal is nonnegative and at least the sum of the absolute off-diagonals in its
// row, which makes a symmetric matrix positive semidefinite. A missing diagonal counts as 0: a row
// with no entries passes, one with only off-diagonals fails. Diagonal 2 beside 1 and -1 just
// passes.
bool diag_dominant(const model& m) {
    for (int j = 0; j < m.ncols(); ++j) {
        double d = 0, off = 0;
        for (int k = 0; k < m.ncols(); ++k) {
            auto it = m.q.find({j, k});
            if (it == m.q.end()) continue;
            if (k == j) d = it->second;
            else off += std::fabs(it->second);
        }
        if (d < off || d < 0) return false;
    }
    return true;
}

// Appends one column and a value for it in x0 that lies within its bounds. draw_row relies on that
// point to keep its rows satisfiable. With a = -2 and w = 3 the box is [-2, 1]; w = 0 gives a
// fixed column.
void draw_column(rng_t& r, model* m, std::vector<double>* x0) {
    const double t = r.u();
    const int a = r.i(-4, 4), w = r.i(0, 6);
    double lb = a, ub = a + w, x = a + r.i(0, w);
    // Some columns lose one bound or both, and x is redrawn where the lower bound goes, still at
    // or below any upper bound left.
    if (t < 0.08) lb = -kInf, ub = kInf, x = r.i(-3, 3);
    else if (t < 0.2) ub = kInf;
    else if (t < 0.26) lb = -kInf, x = ub - r.i(0, 2);
    m->obj.push_back(r.i(-5, 5));
    m->lb.push_back(lb), m->ub.push_back(ub);
    x0->push_back(x);
    if (m->mip()) {
        char c = r.p(0.5) ? 'C' : 'I';
        // An integer column already inside [0, 1] usually becomes binary, including one fixed at 0
        // or 1.
        if (c == 'I' && lb >= 0 && ub <= 1 && r.p(0.7)) c = 'B';
        // Turning a boxed column binary replaces bounds and a point already pushed, so all three
        // change together; otherwise x0 could fall outside [0, 1].
        if (r.p(0.15) && lb > -kInf && ub < kInf) m->lb.back() = 0, m->ub.back() = 1, x0->back() = r.i(0, 1), c = 'B';
        m->ctype.push_back(c);
    }
    m->cname.push_back(new_name('x'));
}

// Sums the row's activity at x0 while drawing its entries, then places the right-hand side around
// it so that x0 satisfies the row. All columns must be drawn first.
void draw_row(rng_t& r, model* m, const std::vector<double>& x0, int i) {
    double act = 0;
    for (int j = 0; j < m->ncols(); ++j)
        if (r.p(0.35)) {
            const double v = r.p(0.5) ? r.i(1, 5) : -r.i(1, 5);
            m->a[{i, j}] = v;
            act += v * x0[j];
        }
    const double t = r.u();
    const char s = t < 0.35 ? 'L' : t < 0.65 ? 'G' : t < 0.85 ? 'E' : 'R';
    const double slack = r.p(0.4) ? 0 : r.i(1, 4);
    // An equality keeps b = act and ignores the slack, since x0 must meet it exactly; g stays 0 on
    // rows that are not ranged.
    double b = act, g = 0;
    if (s == 'L') b = act + slack;
    if (s == 'G') b = act - slack;
    // With act 5 and slack 2, b is 3 and g lies between 2 and 5, so the interval from b to b + g
    // contains 5.
    if (s == 'R') b = act - slack, g = slack + r.i(0, 3);
    // The same row stated from its upper end with a negative range: act 5 and slack 2 give b = 7
    // and g from -5 to -2, so b + g is at most 5.
    if (s == 'R' && r.p(0.3)) b = act + slack, g = -(slack + r.i(0, 3));
    m->sense.push_back(s), m->rhs.push_back(b), m->rng.push_back(g);
    m->rname.push_back(new_name('r'));
}

model draw(rng_t& r) {
    model m;
    const double t = r.u();
    // The cut points give shares of 40% LP, 30% MILP, 20% QP and 10% MIQP.
    m.type = t < 0.4 ? ZLMPROB_LP : t < 0.7 ? ZLMPROB_MILP : t < 0.9 ? ZLMPROB_QP : ZLMPROB_MIQP;
    m.objsen = r.p(0.3) ? ZLM_MAX : ZLM_MIN;
    if (r.p(0.3)) m.offset = r.i(-9, 9);
    const int n = r.i(1, 12), nr = r.i(0, 10);
    std::vector<double> x0;
    for (int j = 0; j < n; ++j) draw_column(r, &m, &x0);
    for (int i = 0; i < nr; ++i) draw_row(r, &m, x0, i);
    // The point is kept with the model as a witness that bounds and rows can be met together;
    // snapshot does not fill it and differ ignores it.
    m.x0 = x0;
    if (m.quad()) {
        for (int j = 0; j < n; ++j)
            if (r.p(0.8)) m.q[{j, j}] = r.i(2, 6);
        for (int j = 0; j + 1 < n; ++j)
            if (r.p(0.3)) {
                const int k = r.i(j + 1, n - 1);
                const double v = r.p(0.5) ? 1 : -1;
                // Both mirrored positions are stored, so the matrix stays symmetric. As k > j and
                // each j draws at most one partner, no pair is set twice.
                m.q[{j, k}] = m.q[{k, j}] = v;
            }
        // A row has at most n - 1 off-diagonals of size 1, so a diagonal of n + 1 always
        // dominates: 13 against at most 11 for n = 12. This has to precede the sign change for
        // maximization, because the test rejects negative diagonals.
        if (!diag_dominant(m))
            for (int j = 0; j < n; ++j) m.q[{j, j}] = n + 1.0;
        // A maximized quadratic must be concave.
        if (m.objsen == ZLM_MAX)
            for (auto& [k, v] : m.q) v = -v;
    }
    return m;
}

}  // namespace api_seq
