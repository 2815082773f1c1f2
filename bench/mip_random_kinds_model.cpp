// Drawing and building the random models of mip_random_kinds.
#include "mip_random_kinds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace rkind {

namespace {

// Both ends are included, so pick(rng, 0, 3) has four outcomes. Each random choice in the drawing
// goes through here and advances the generator, so adding, dropping or moving one call changes
// what the same seed yields from that point on.
int pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Appends columns and makes rows around a point p that grows with the model: p[j] is the value of
// column j. Rows read p to place their right-hand sides, so a column's value must be final before
// any row or expression over it is drawn. It holds references only, so the model and the point
// must outlive it.
struct drawer {
    std::mt19937& rng;
    kmodel& m;
    std::vector<double>& p;

    // The one place a column is added: the per-column vectors of the model and p all grow by one
    // together, which keeps an index good for every one of them. Columns are never removed, so the
    // returned index stays valid for the rest of the draw.
    int column(char t, double lo, double hi, double at) {
        m.type += t;
        m.lb.push_back(lo);
        m.ub.push_back(hi);
        m.elb.push_back(lo);
        m.eub.push_back(hi);
        m.obj.push_back(pick(rng, -5, 5));
        p.push_back(at);
        return m.n() - 1;
    }
    // Six equally likely shapes: binary, ranges that start at zero, straddle it or lie wholly
    // below it, and a free column. The free one also appends a row to the model, so rows may exist
    // before the general rows are drawn.
    int integer() {
        switch (pick(rng, 0, 5)) {
            case 0: return column('B', 0, 1, pick(rng, 0, 1));
            case 1: return column('I', 0, 3, pick(rng, 0, 3));
            case 2: return column('I', -2, 1, pick(rng, -2, 1));
            case 3: return column('I', -3, -1, pick(rng, -3, -1));
            case 4: {
                // Declared free; a ranged row over it alone holds it to
                // [-2, 2], so the enumeration has a range to walk.
                const int j = column('I', -kInf, kInf, pick(rng, -2, 2));
                m.elb[j] = -2;
                m.eub[j] = 2;
                krow r;
                // The row is only as long as the columns so far; draw pads it once the last column
                // is known.
                r.a.assign(static_cast<std::size_t>(m.n()), 0.0);
                r.a[j] = 1;
                r.sense = 'R';
                // With sense 'R' the range counts upward from rhs: -2 and 4 give -2 <= x <= 2.
                r.rhs = -2;
                r.range = 4;
                m.rows.push_back(r);
                return j;
            }
            default: return column('I', -1, 2, pick(rng, -1, 2));
        }
    }
    // The value sits on a quarter point of the interval, ends included: with lo = -1, hi = 5 and a
    // pick of 3 it is -1 + 6 * 3 / 4 = 3.5.
    int continuous(double lo, double hi) { return column('C', lo, hi, lo + (hi - lo) * pick(rng, 0, 4) / 4.0); }
    // The value 0 is a placeholder. The caller must overwrite p at the returned index with the
    // value the defining constraint gives, before anything else reads it.
    int result() {
        // A result column free half the time: the reformulation must then
        // find its own bounds.
        const bool free = pick(rng, 0, 1) == 0;
        return column('C', free ? -kInf : -100, free ? kInf : 100, 0);
    }
    // A coefficient is zero when the one-in-three skip hits or when the pick from -4 to 4 is
    // itself 0, so an expression may come out entirely empty. Every index in over must already be
    // a column of the model, since the vector has one slot per existing column.
    std::vector<double> expr(const std::vector<int>& over) {
        std::vector<double> a(static_cast<std::size_t>(m.n()), 0.0);
        for (int j : over)
            if (pick(rng, 0, 2) != 0) a[j] = pick(rng, -4, 4);
        return a;
    }
    // A row through p with some room (none for an equation); ranged rows
    // hold p inside their range.
    krow row(const std::vector<int>& over) {
        krow r;
        r.a = expr(over);
        const int s = pick(rng, 0, 11);
        // Out of twelve outcomes, four give 'L', four 'G', two 'E' and two 'R'.
        r.sense = s < 4 ? 'L' : s < 8 ? 'G' : s < 10 ? 'E' : 'R';
        const double at = dot(r.a, p), room = pick(rng, 0, 3);
        if (r.sense == 'L') r.rhs = at + room;
        else if (r.sense == 'G') r.rhs = at - room;
        else if (r.sense == 'E') r.rhs = at;
        else {
            // The lower end lies room below the activity and the upper end 0 to 3 above it. With
            // at = 5, room = 2 and an extra pick of 1, rhs is 3 and range is 3, so the row reads 3
            // <= a x <= 6.
            r.rhs = at - room;
            r.range = room + pick(rng, 0, 3);
        }
        return r;
    }
};

// A row scaled as a whole by a power of ten (the geometry unchanged), or a
// term of 1e-7 on a column of small range (big enough to matter at the
// tolerance when it is dropped: 1e-7 times 100).
void scale_row(std::mt19937& rng, kmodel& m, krow& r, const std::vector<double>& p) {
    const int how = pick(rng, 0, 5);
    // One row in six is scaled, one in six is offered the tiny term, and the rest stay as drawn.
    if (how == 0) {
        const double f = std::pow(10.0, pick(rng, -4, 4));
        for (double& v : r.a) v *= f;
        r.rhs *= f;
        // The range is a width in the units of the row, so it must scale along with rhs or the
        // upper end would move relative to the lower one.
        r.range *= f;
    } else if (how == 1) {
        for (int j = 0; j < m.n(); ++j)
            if (r.a[j] == 0 && m.type[j] == 'C' && m.ub[j] - m.lb[j] < 1e3) {
                r.a[j] = 1e-7;
                const double shift = 1e-7 * p[j];
                // Moving rhs by what the new term adds at p keeps the slack at p as it was. For a
                // ranged row this shifts both ends, as the upper one is measured from rhs.
                r.rhs += shift;
                break;
            }
    }
}

}  // namespace

// Grows a model and a reference point side by side. Plain columns come first, then for each copy a
// random selection of special constraints with their own columns, then an optional quadratic
// objective. Only when no more columns can appear are the stored rows padded to full width and the
// general rows drawn over all columns. Right-hand sides and result columns are computed from the
// point, so it satisfies what has been drawn, up to the shift of the last row near the end.
kmodel draw(std::mt19937& rng, const draw_size& size) {
    kmodel m;
    std::vector<double> p;
    drawer d{rng, m, p};
    const int ints = pick(rng, size.ints_lo, size.ints_hi);
    for (int k = 0; k < ints; ++k) d.integer();
    const int conts = pick(rng, size.conts_lo, size.conts_hi);
    for (int k = 0; k < conts; ++k) d.continuous(pick(rng, -2, 0), pick(rng, 2, 6));
    // A huge column now and then: a continuous column of range 1e-6 whose
    // coefficients are 1e6 times the usual, in the rows and the objective.
    int huge = -1;
    if (pick(rng, 0, 3) == 0) {
        huge = d.column('C', 0, 1e-6 * pick(rng, 1, 4), 0);
        // Set at once, before any row reads p: the value is the lower end, the middle or the upper
        // end of the tiny range.
        p[huge] = m.ub[huge] * pick(rng, 0, 2) / 2.0;
        m.obj[huge] *= 1e6;
    }
    // Lists the columns present at the moment of the call, so where it is called decides what a
    // row may refer to.
    auto all_columns = [&] {
        std::vector<int> v;
        for (int j = 0; j < m.n(); ++j) v.push_back(j);
        return v;
    };
    // Semi-integer columns of type 'N' are left out, so quadratic terms fall on 'B' and 'I'
    // columns only.
    auto integer_columns = [&] {
        std::vector<int> v;
        for (int j = 0; j < m.n(); ++j)
            if (m.type[j] == 'B' || m.type[j] == 'I') v.push_back(j);
        return v;
    };
    // Each kind is drawn or skipped independently per copy. Later blocks may refer to columns that
    // earlier blocks or copies added, so the constraints become linked.
    for (int copy = 0; copy < size.copies; ++copy) {
        if (pick(rng, 0, 1) == 0) {
            for (int k = pick(rng, 1, 2); k > 0; --k) {
                // Taken before the binary is added, so the controlled row never contains its own
                // indicator.
                const std::vector<int> over = all_columns();
                kindicator ind;
                ind.z = d.column('B', 0, 1, pick(rng, 0, 1));
                ind.complemented = pick(rng, 0, 1);
                ind.row = d.row(over);
                if (ind.row.sense == 'R') ind.row.sense = 'E';
                // A row that was ranged has its rhs at the lower end, which the point need not
                // meet; as an equation it must be put back exactly at the activity.
                if (ind.row.sense == 'E') ind.row.rhs = dot(ind.row.a, p);
                // With complemented set, the row is enforced at z = 0 instead of z = 1.
                const bool active = (p[ind.z] > 0.5) != (ind.complemented != 0);
                // When the indicator is off, the row may be made false at the point on purpose.
                // The room is at most 3, so moving rhs by 4 misses by at least 1: at = 5 with room
                // 3 gives a x <= 8, then a x <= 4. The point then holds only if the switched-off
                // row is really ignored.
                if (!active && pick(rng, 0, 1) == 0 && ind.row.sense != 'E')
                    ind.row.rhs += ind.row.sense == 'G' ? 4 : -4;
                m.inds.push_back(ind);
            }
        }
        if (pick(rng, 0, 2) == 0) {
            kset s;
            s.type = pick(rng, 0, 1) == 0 ? '1' : '2';
            const int count = s.type == '1' ? 3 : 4;
            // The lower bound 0 matters, because all but one or two members are set to zero below.
            for (int k = 0; k < count; ++k) s.members.push_back(d.continuous(0, pick(rng, 2, 5)));
            // Type '1' keeps one member, any of 3. Type '2' keeps the neighbours first and first +
            // 1 of 4, so first stops at 2.
            const int first = pick(rng, 0, count - (s.type == '1' ? 1 : 2));
            for (int k = 0; k < count; ++k)
                if (k != first && !(s.type == '2' && k == first + 1)) p[s.members[k]] = 0;
            m.sets.push_back(s);
        }
        if (pick(rng, 0, 2) == 0) {
            const double lo = pick(rng, 1, 3), hi = lo + pick(rng, 2, 5);
            const int j = d.column('S', lo, hi, 0);
            // The value is either 0, below the positive lower bound, or inside [lo, hi]: lo = 2
            // and hi = 5 give 0 or 3.5.
            p[j] = pick(rng, 0, 1) == 0 ? 0.0 : lo + (hi - lo) / 2;
        }
        if (pick(rng, 0, 2) == 0) {
            const double lo = pick(rng, 1, 2), hi = lo + pick(rng, 1, 2);
            const int j = d.column('N', lo, hi, 0);
            p[j] = pick(rng, 0, 1) == 0 ? 0.0 : hi;
        }
        if (pick(rng, 0, 2) == 0) {
            kpwl f;
            double at = pick(rng, -2, 0);
            for (int k = pick(rng, 3, 4); k > 0; --k) {
                f.bx.push_back(at);
                f.by.push_back(pick(rng, -6, 6));
                // A step of at least 1 keeps the breakpoints strictly increasing, so no segment
                // slope divides by zero.
                at += pick(rng, 1, 3);
            }
            // The argument is bounded by the outer breakpoints, so its value always falls on a
            // drawn segment.
            f.x = d.continuous(f.bx.front(), f.bx.back());
            f.y = d.column('C', -20, 20, 0);
            p[f.y] = pwl_value(f, p[f.x]);
            m.pwls.push_back(f);
        }
        if (pick(rng, 0, 1) == 0) {
            kminmax g;
            g.max = pick(rng, 0, 1) == 0;
            // Gathered before the result column exists, so no expression refers to the result it
            // defines.
            const std::vector<int> over = all_columns();
            for (int k = pick(rng, 1, 2); k > 0; --k) g.exprs.push_back(d.expr(over));
            g.constant = pick(rng, -3, 3);
            g.y = d.result();
            // The constant competes as one more operand: with constant 2 and expressions worth -1
            // and 5, max gives 5 and min gives -1.
            double v = g.constant;
            for (const auto& e : g.exprs) v = g.max ? std::max(v, dot(e, p)) : std::min(v, dot(e, p));
            p[g.y] = v;
            m.minmaxes.push_back(g);
        }
        if (pick(rng, 0, 2) == 0) {
            kabs g;
            std::vector<int> candidates;
            // Only columns that can go negative qualify, since on the others the absolute value
            // would be the identity. Result columns of earlier blocks may be chosen too.
            for (int j = 0; j < m.n(); ++j)
                if ((m.type[j] == 'I' || m.type[j] == 'C') && m.lb[j] < 0 && j != huge) candidates.push_back(j);
            if (!candidates.empty()) {
                g.x = candidates[pick(rng, 0, static_cast<int>(candidates.size()) - 1)];
                g.y = d.result();
                p[g.y] = std::fabs(p[g.x]);
                m.abses.push_back(g);
            }
        }
        if (pick(rng, 0, 2) == 0) {
            // Convex: d_i x_i^2 + d_j x_j^2 + q x_i x_j with q^2 <= 4 d_i d_j.
            const std::vector<int> ic = integer_columns();
            if (ic.size() >= 2) {
                kqrow r;
                const int i = ic[pick(rng, 0, static_cast<int>(ic.size()) - 1)];
                int j = ic[pick(rng, 0, static_cast<int>(ic.size()) - 1)];
                // A repeated choice moves to the next integer column, wrapping at the end; with at
                // least two in the list, i and j always differ.
                if (j == i) j = ic[(std::find(ic.begin(), ic.end(), i) - ic.begin() + 1) % ic.size()];
                const double di = pick(rng, 1, 3), dj = pick(rng, 1, 3);
                r.qi = {i, j, i};
                r.qj = {i, j, j};
                r.qv = {di, dj, static_cast<double>(pick(rng, -1, 1))};
                r.lin = d.row(all_columns());
                r.lin.sense = 'L';
                // The rhs from row() covers the linear part only and may belong to another sense,
                // so it is recomputed with the quadratic part included, leaving 0 to 3 of room at
                // the point.
                r.lin.rhs = dot(r.lin.a, p) + quad_row(r, p) + pick(rng, 0, 3);
                m.qrows.push_back(r);
            }
        }
    }
    if (pick(rng, 0, 2) == 0) {
        const std::vector<int> ic = integer_columns();
        if (!ic.empty()) {
            for (int k = pick(rng, 1, 2); k > 0; --k) {
                const int i = ic[pick(rng, 0, static_cast<int>(ic.size()) - 1)];
                m.oqi.push_back(i);
                m.oqj.push_back(i);
                m.oqv.push_back(pick(rng, 1, 4));
            }
            // Sorted, duplicates summed: one entry per position.
            std::vector<std::pair<int, double>> e;
            for (std::size_t k = 0; k < m.oqv.size(); ++k) e.emplace_back(m.oqi[k], m.oqv[k]);
            // Equal columns must become neighbours, as the merge below compares with the last
            // entry only. Two picks of column 3 with values 2 and 1 end as a single entry of 3.
            std::sort(e.begin(), e.end());
            m.oqi.clear(), m.oqj.clear(), m.oqv.clear();
            for (const auto& [i, v] : e) {
                if (!m.oqi.empty() && m.oqi.back() == i) m.oqv.back() += v;
                else m.oqi.push_back(i), m.oqj.push_back(i), m.oqv.push_back(v);
            }
        }
    }
    const int n = m.n();
    // Rows drawn early are shorter than the final column count. The missing tail means coefficient
    // 0, and build reads every row up to n, so each dense vector has to be padded.
    auto widen = [n](krow& r) { r.a.resize(static_cast<std::size_t>(n), 0.0); };
    for (krow& r : m.rows) widen(r);
    for (kindicator& ind : m.inds) widen(ind.row);
    for (kminmax& g : m.minmaxes)
        for (auto& e : g.exprs) e.resize(static_cast<std::size_t>(n), 0.0);
    for (kqrow& r : m.qrows) widen(r.lin);
    const std::vector<int> every = all_columns();
    for (int i = pick(rng, size.rows_lo, size.rows_hi); i > 0; --i) {
        krow r = d.row(every);
        if (huge >= 0 && r.a[huge] != 0) {
            r.a[huge] *= 1e6;
            // Adds the growth of the term at the point. With coefficient 3 and p = 2e-6 the term
            // goes from 6e-6 to 6, and rhs rises by 5.999994. The coefficient is already
            // multiplied here, hence the division by 1e6.
            r.rhs += (1e6 - 1) / 1e6 * r.a[huge] * p[huge];
        }
        scale_row(rng, m, r, p);
        m.rows.push_back(r);
    }
    // In one draw out of eight the last row is pushed away from the reference point, so such a
    // draw may be infeasible. On an unscaled 'L' row the room is at most 3, so lowering rhs by 7
    // leaves the point at least 4 over. The reference is still stored, so it must not be taken as
    // proof of feasibility.
    if (pick(rng, 0, 7) == 0) {
        // This needs at least one row; both sizes ask for two or more.
        krow& r = m.rows.back();
        r.rhs += r.sense == 'G' || r.sense == 'R' ? 7 * std::max(1.0, std::fabs(r.a[0])) : -7;
    }
    m.reference = p;
    return m;
}

// ---------------------------------------------------------------- building

int build(ZLMENVptr env, ZLMLPptr lp, const kmodel& m) {
    const int n = m.n();
    // Named, so a file that orders the columns its own way is matched back.
    std::vector<std::string> names;
    std::vector<char*> name_ptrs;
    for (int j = 0; j < n; ++j) names.push_back("x" + std::to_string(j + 1));
    // A separate loop, because growing the list of names may move the strings and leave earlier
    // pointers dangling.
    for (std::string& s : names) name_ptrs.push_back(s.data());
    // Columns go in first, since everything after refers to them by index. Any nonzero code ends
    // the build at once and leaves the problem partly filled.
    if (int rc = ZLMnewcols(env, lp, n, m.obj.data(), m.lb.data(), m.ub.data(), m.type.c_str(), name_ptrs.data());
        rc != 0)
        return rc;
    auto sparse = [n](const std::vector<double>& a, std::vector<int>* ind, std::vector<double>* val) {
        for (int j = 0; j < n; ++j)
            if (a[j] != 0) ind->push_back(j), val->push_back(a[j]);
        // Because of this padding entry, callers pass the size minus one as the count of nonzeros.
        ind->push_back(0), val->push_back(0);  // never an empty array
    };
    for (const krow& r : m.rows) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(r.a, &ind, &val);
        const int beg = 0;
        const double range = r.range;
        if (int rc = ZLMaddrows(env, lp, 0, 1, static_cast<int>(ind.size()) - 1, &r.rhs, &r.sense, &beg, ind.data(),
                                val.data(), nullptr, nullptr);
            rc != 0)
            return rc;
        if (r.sense == 'R') {
            // The row just added is the last one, and its range is set in a second call; rhs
            // already holds the lower end.
            const int at = ZLMgetnumrows(env, lp) - 1;
            if (int rc = ZLMchgrngval(env, lp, 1, &at, &range); rc != 0) return rc;
        }
    }
    for (const kindicator& ind : m.inds) {
        std::vector<int> idx;
        std::vector<double> val;
        sparse(ind.row.a, &idx, &val);
        if (int rc = ZLMaddindconstr(env, lp, ind.z, ind.complemented, static_cast<int>(idx.size()) - 1,
                                     ind.row.rhs, ind.row.sense, idx.data(), val.data(), nullptr);
            rc != 0)
            return rc;
    }
    for (const kset& s : m.sets) {
        std::vector<double> w;
        // Weights 1, 2, 3 and so on fix the order of the members, which for type '2' makes the
        // adjacent pairs those the draw assumed.
        for (std::size_t k = 0; k < s.members.size(); ++k) w.push_back(static_cast<double>(k + 1));
        const int beg = 0;
        if (int rc = ZLMaddsos(env, lp, 1, static_cast<int>(s.members.size()), &s.type, &beg, s.members.data(),
                               w.data(), nullptr);
            rc != 0)
            return rc;
    }
    for (const kpwl& f : m.pwls) {
        // The slopes outside the breakpoints simply continue the first and last segments, matching
        // pwl_value at the upper end and below the first point. At least two breakpoints are
        // needed.
        const double pre = (f.by[1] - f.by[0]) / (f.bx[1] - f.bx[0]);
        const std::size_t k = f.bx.size() - 1;
        const double post = (f.by[k] - f.by[k - 1]) / (f.bx[k] - f.bx[k - 1]);
        if (int rc = ZLMaddpwl(env, lp, f.y, f.x, pre, post, static_cast<int>(f.bx.size()), f.bx.data(), f.by.data(),
                               nullptr);
            rc != 0)
            return rc;
    }
    for (const kminmax& g : m.minmaxes) {
        std::vector<int> beg, ind;
        std::vector<double> val;
        for (const auto& e : g.exprs) {
            // All expressions share one index array, and each start is recorded before its
            // entries: two expressions with 2 and 3 nonzeros give starts 0 and 2. An empty
            // expression has the same start as the next.
            beg.push_back(static_cast<int>(ind.size()));
            for (int j = 0; j < n; ++j)
                if (e[j] != 0) ind.push_back(j), val.push_back(e[j]);
        }
        // Counted before the padding entry, which must not be seen as part of the last expression.
        const int nnz = static_cast<int>(ind.size());
        ind.push_back(0), val.push_back(0);
        const int nexpr = static_cast<int>(g.exprs.size());
        const int rc = g.max ? ZLMEaddmaxexpr(env, lp, g.y, nexpr, nnz, beg.data(), g.constant, ind.data(),
                                              val.data(), nullptr)
                             : ZLMEaddminexpr(env, lp, g.y, nexpr, nnz, beg.data(), g.constant, ind.data(),
                                              val.data(), nullptr);
        if (rc != 0) return rc;
    }
    for (const kabs& g : m.abses)
        if (int rc = ZLMEaddabs(env, lp, g.y, g.x, nullptr); rc != 0) return rc;
    for (const kqrow& r : m.qrows) {
        std::vector<int> ind;
        std::vector<double> val;
        sparse(r.lin.a, &ind, &val);
        if (int rc = ZLMaddqconstr(env, lp, static_cast<int>(ind.size()) - 1, static_cast<int>(r.qv.size()),
                                   r.lin.rhs, r.lin.sense, ind.data(), val.data(), r.qi.data(), r.qj.data(),
                                   r.qv.data(), nullptr);
            rc != 0)
            return rc;
    }
    if (!m.oqv.empty()) {
        // Only the diagonal is drawn: Q by columns is the diagonal itself.
        std::vector<int> beg(static_cast<std::size_t>(n)), cnt(static_cast<std::size_t>(n), 0), ind;
        std::vector<double> val;
        for (int j = 0; j < n; ++j) {
            // Every column gets a start, even one without an entry, whose count stays 0. The
            // values go in unhalved, as the factor 0.5 belongs to the objective form: an entry of
            // 4 at x = 3 contributes 18.
            beg[j] = static_cast<int>(ind.size());
            for (std::size_t k = 0; k < m.oqv.size(); ++k)
                if (m.oqi[k] == j) ind.push_back(j), val.push_back(m.oqv[k]), ++cnt[j];
        }
        ind.push_back(0), val.push_back(0);
        if (int rc = ZLMcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()); rc != 0) return rc;
    }
    return 0;
}

}  // namespace rkind
