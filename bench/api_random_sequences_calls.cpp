// The calls of the random C API sequences: good changes, made on the
// problem and on the plain model alike, and bad calls, which must be
// refused and change nothing.
#include "api_random_sequences.hpp"

namespace api_seq {

namespace {

// ---------------------------------------------------------------- good changes

std::vector<int> pick(rng_t& r, int n, int cnt) {
    // Shuffling the full list 0..n-1 and cutting it makes the picked indices distinct, so the
    // order in which a caller applies them to the model doesn't matter. A cnt above n is cut to n,
    // and n = 0 gives an empty list.
    std::vector<int> all(n);
    for (int k = 0; k < n; ++k) all[k] = k;
    std::shuffle(all.begin(), all.end(), r.g);
    all.resize(std::min(n, cnt));
    return all;
}

// keep_new holds, for each old row, its new index or -1. The entries go into a fresh map because
// the keys shift: moving row 2 to row 1 in place could overwrite an entry of the old row 1 that is
// still to be read.
void remap_rows(model* m, const std::vector<int>& keep_new) {
    entries a;
    for (auto [k, v] : m->a)
        if (keep_new[k.first] >= 0) a[{keep_new[k.first], k.second}] = v;
    m->a = a;
}

// Delete the marked rows or columns of the plain model; mark[k] -> new index or -1.
void delete_marked(model* m, bool rows, const std::vector<int>& mark) {
    // Old index to new index, closing the gaps in order: mark {0, 1, 0, 0} gives to {0, -1, 1, 2}.
    // Any nonzero mark deletes.
    std::vector<int> to(mark.size());
    int next = 0;
    for (size_t k = 0; k < mark.size(); ++k) to[k] = mark[k] ? -1 : next++;
    // Generic so that the same filter serves numbers, letters and names. It reads to[k] for each
    // element, so v may not be longer than mark; the lists below are therefore filtered just when
    // they are in use.
    auto keep = [&](auto& v) {
        std::remove_reference_t<decltype(v)> w;
        for (size_t k = 0; k < v.size(); ++k)
            if (to[k] >= 0) w.push_back(v[k]);
        v = w;
    };
    // The quadratic entries and the types belong to columns, so deleting rows leaves them alone.
    if (rows) {
        keep(m->rhs), keep(m->rng), keep(m->sense);
        if (m->rnames) keep(m->rname);
        remap_rows(m, to);
    } else {
        keep(m->obj), keep(m->lb), keep(m->ub);
        // The calls that add columns don't extend x0. A length other than the old column count
        // means it no longer fits the problem, and the point is dropped rather than filtered with
        // the wrong indices.
        if (m->x0.size() == mark.size()) keep(m->x0);
        else m->x0.clear();
        // ctype is empty outside the MIP types, and filtering an empty list against a full mark is
        // pointless; the same goes for names when the columns have none.
        if (m->mip()) keep(m->ctype);
        if (m->cnames) keep(m->cname);
        entries a, q;
        for (auto [k, v] : m->a)
            if (to[k.second] >= 0) a[{k.first, to[k.second]}] = v;
        // A quadratic entry needs both of its columns: deleting column 1 removes (1, 1), (0, 1)
        // and (1, 0), so the two halves stay symmetric.
        for (auto [k, v] : m->q)
            if (to[k.first] >= 0 && to[k.second] >= 0) q[{to[k.first], to[k.second]}] = v;
        m->a = a, m->q = q;
    }
}

// One draw in ten is infinite, with either sign equally likely; the rest are integers from -6 to
// 6. The other bound isn't looked at, so a lower bound can end up above its upper.
double draw_bound(rng_t& r) { return r.p(0.1) ? (r.p(0.5) ? kInf : -kInf) : r.i(-6, 6); }

}  // namespace

// One good change; the return code must be 0. Returns a description.
std::string good_change(state& s) {
    // Each case first returns "" if the model has nothing to change, before it touches the problem
    // or the model. Otherwise it makes one call and applies the same effect to m. The model is
    // changed whatever the call answers; the return code is judged once, at the end.
    rng_t& r = *s.r;
    model& m = s.m;
    // Sizes from before the change. The cases that add rows or columns rely on this: nr + k and nc
    // + k are the indices of the new ones even after the model's lists have grown.
    const int nc = m.ncols(), nr = m.nrows();
    char d[200];
    int rc = 0;
    // All choices come from the one generator in s.r, so adding or removing a single draw shifts
    // every later choice for the same seed.
    const int which = r.i(0, 19);
    switch (which) {
        case 0: {  // chgbds
            if (nc == 0) return "";
            auto idx = pick(r, nc, r.i(1, 4));
            std::vector<char> lu;
            std::vector<double> bd;
            for (int j : idx) {
                const double t = r.u();
                // Two in five change the lower bound, two in five the upper, and one in five both
                // at once.
                const char c = t < 0.4 ? 'L' : t < 0.8 ? 'U' : 'B';
                double v = draw_bound(r);
                // The bounds of a binary column stay at 0 or 1, whichever letter was drawn.
                if (m.mip() && m.ctype[j] == 'B') v = r.i(0, 1);
                // 'B' fixes the column at the value, which makes no sense for an infinite one, so
                // a finite value is drawn instead.
                if (c == 'B' && std::fabs(v) >= kInf) v = r.i(-3, 3);
                lu.push_back(c), bd.push_back(v);
            }
            rc = ZLMchgbds(s.env, s.lp, (int)idx.size(), idx.data(), lu.data(), bd.data());
            // An infinite lower bound of +inf (upper of -inf) is ignored
            // with a warning.
            for (size_t k = 0; k < idx.size(); ++k) {
                // A 'B' value is finite by now and passes both tests, so both bounds take it. For
                // 'L' with -kInf the lower bound becomes infinite, while 'L' with +kInf leaves the
                // model as it was.
                if (lu[k] != 'U' && bd[k] < kInf) m.lb[idx[k]] = bd[k];
                if (lu[k] != 'L' && bd[k] > -kInf) m.ub[idx[k]] = bd[k];
            }
            std::snprintf(d, sizeof d, "chgbds %zu", idx.size());
            break;
        }
        case 1: {  // chgobj
            if (nc == 0) return "";
            auto idx = pick(r, nc, r.i(1, 4));
            std::vector<double> v;
            // The model is written while the list is built; since idx has no repeats, list and
            // model can't disagree on a column.
            for (int j : idx) v.push_back(r.i(-5, 5)), m.obj[j] = v.back();
            rc = ZLMchgobj(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgobj %zu", idx.size());
            break;
        }
        case 2: {  // chgrhs
            if (nr == 0) return "";
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<double> v;
            // The new value is at most 2 away from the one in the model, so repeated changes drift
            // in small steps.
            for (int i : idx) v.push_back(m.rhs[i] + r.i(-2, 2)), m.rhs[i] = v.back();
            rc = ZLMchgrhs(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgrhs %zu", idx.size());
            break;
        }
        case 3: {  // chgrngval
            if (nr == 0) return "";
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<double> v;
            // Range values are set on rows of any sense, not just 'R', and the model stores them
            // as given.
            for (int i : idx) v.push_back(r.i(-4, 4)), m.rng[i] = v.back();
            rc = ZLMchgrngval(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgrngval %zu", idx.size());
            break;
        }
        case 4: {  // chgsense
            if (nr == 0) return "";
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<char> v;
            // Changing the sense leaves the model's range value in place, so a row that becomes
            // 'R' uses whatever value was stored before.
            for (int i : idx) v.push_back("LGER"[r.i(0, 3)]), m.sense[i] = v.back();
            rc = ZLMchgsense(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            std::snprintf(d, sizeof d, "chgsense %zu", idx.size());
            break;
        }
        case 5: {  // chgcoef on the matrix, objective, rhs or range
            // Row -1 stands for the objective; in a real row, column -1 stands for the right-hand
            // side and -2 for the range value. So (2, -1) changes the rhs of row 2, and (-1, 3)
            // the objective of column 3.
            const int i = r.i(-1, nr - 1), j = i < 0 ? r.i(0, nc - 1) : r.i(-2, nc - 1);
            if (i < 0 && nc == 0) return "";
            // Drops half of the draws that hit the range value, which has a case of its own above.
            if (i >= 0 && j == -2 && r.p(0.5)) return "";
            const double v = r.p(0.2) ? 0 : r.i(-5, 5);
            rc = ZLMchgcoef(s.env, s.lp, i, j, v);
            // The objective test must come first, because with row -1 the column is a real one. A
            // zero erases the matrix entry instead of storing it, and testing v covers both the
            // deliberate zeros and those drawn from -5..5.
            if (i == -1) m.obj[j] = v;
            else if (j == -1) m.rhs[i] = v;
            else if (j == -2) m.rng[i] = v;
            else if (v == 0) m.a.erase({i, j});
            else m.a[{i, j}] = v;
            std::snprintf(d, sizeof d, "chgcoef %d %d %g", i, j, v);
            break;
        }
        case 6: {  // chgcoeflist, distinct entries
            if (nr == 0 || nc == 0) return "";
            std::map<std::pair<int, int>, double> e;
            const int cnt = r.i(1, 5);
            // The map keeps the entries distinct: a cell drawn twice keeps its last value, so the
            // list can be shorter than cnt. On a 1 by 1 matrix, five draws give one entry.
            for (int k = 0; k < cnt; ++k) e[{r.i(0, nr - 1), r.i(0, nc - 1)}] = r.p(0.2) ? 0 : r.i(-5, 5);
            std::vector<int> ri, ci;
            std::vector<double> v;
            for (auto [k, val] : e) {
                // The lists come out in the map's order, by row and then by column. As in chgcoef,
                // a zero removes the entry from the model.
                ri.push_back(k.first), ci.push_back(k.second), v.push_back(val);
                if (val == 0) m.a.erase(k);
                else m.a[k] = val;
            }
            rc = ZLMchgcoeflist(s.env, s.lp, (int)v.size(), ri.data(), ci.data(), v.data());
            std::snprintf(d, sizeof d, "chgcoeflist %zu", v.size());
            break;
        }
        case 7: {  // newrows
            const int cnt = r.i(1, 3);
            std::vector<double> rhs, rng;
            std::vector<char> sense;
            std::vector<std::string> names;
            std::vector<char*> np;
            for (int k = 0; k < cnt; ++k) {
                sense.push_back("LGER"[r.i(0, 3)]), rhs.push_back(r.i(-5, 5)), rng.push_back(r.i(-3, 3));
                names.push_back(new_name('r'));
            }
            // The pointers are taken in a second loop, once names is complete: growing the vector
            // moves the strings and would leave earlier c_str() pointers dangling.
            for (auto& n : names) np.push_back(const_cast<char*>(n.c_str()));
            // A ranged row needs its range value, so the array is passed whenever an 'R' was
            // drawn, and otherwise in three calls out of five.
            const bool with_rng = r.p(0.6) || std::count(sense.begin(), sense.end(), 'R') > 0;
            const bool with_names = m.rnames && r.p(0.9);
            rc = ZLMnewrows(s.env, s.lp, cnt, rhs.data(), sense.data(), with_rng ? rng.data() : nullptr,
                            with_names ? np.data() : nullptr);
            // Range values are kept when the call adds a ranged row.
            const bool ranged = std::count(sense.begin(), sense.end(), 'R') > 0;
            // With senses L, R and range values 2, -1, both values are kept, the 2 on the L row
            // too. With senses L, G the model stores 0 for both, even if the array was passed.
            for (int k = 0; k < cnt; ++k) {
                m.rhs.push_back(rhs[k]), m.sense.push_back(sense[k]);
                m.rng.push_back(with_rng && ranged ? rng[k] : 0);
                // A row added without a name gets "?" as a placeholder, so that rname keeps one
                // entry per row and later deletions and renames hit the right one.
                if (m.rnames) m.rname.push_back(with_names ? names[k] : "?");
            }
            std::snprintf(d, sizeof d, "newrows %d%s", cnt, with_names ? "" : " (no names)");
            break;
        }
        case 8: {  // addrows, sometimes with new columns
            const int cnt = r.i(1, 3), ccnt = r.p(0.25) ? r.i(1, 2) : 0;
            std::vector<double> rhs, val;
            std::vector<char> sense;
            std::vector<int> beg, ind;
            std::vector<std::string> rn, cn;
            for (int k = 0; k < cnt; ++k) {
                // No 'R' here: the call takes no range values, and the model stores 0 for each new
                // row.
                sense.push_back("LGE"[r.i(0, 2)]), rhs.push_back(r.i(-5, 5));
                beg.push_back((int)ind.size());
                // The column loop runs past nc, so the new rows can already have entries in the
                // columns that this same call adds.
                for (int j = 0; j < nc + ccnt; ++j)
                    if (r.p(0.4)) ind.push_back(j), val.push_back(r.p(0.5) ? r.i(1, 5) : -r.i(1, 5));
                rn.push_back(new_name('r'));
            }
            for (int k = 0; k < ccnt; ++k) cn.push_back(new_name('x'));
            std::vector<char*> rp, cp;
            for (auto& n : rn) rp.push_back(const_cast<char*>(n.c_str()));
            for (auto& n : cn) cp.push_back(const_cast<char*>(n.c_str()));
            // One padding element after the real entries, since data() of an empty vector may be
            // null when no entry was drawn. The count passed is size() - 1 and leaves it out.
            ind.push_back(0), val.push_back(0);
            const bool cnames = m.cnames, rnames = m.rnames;
            rc = ZLMaddrows(s.env, s.lp, ccnt, cnt, (int)ind.size() - 1, rhs.data(), sense.data(), beg.data(),
                            ind.data(), val.data(), cnames ? cp.data() : nullptr, rnames ? rp.data() : nullptr);
            // Columns that come with new rows have no data of their own in the call: objective 0,
            // bounds 0 to infinity, and continuous if the problem is a MIP type.
            for (int k = 0; k < ccnt; ++k) {
                m.obj.push_back(0), m.lb.push_back(0), m.ub.push_back(kInf);
                if (m.mip()) m.ctype.push_back('C');
                if (cnames) m.cname.push_back(cn[k]);
            }
            for (int k = 0; k < cnt; ++k) {
                m.rhs.push_back(rhs[k]), m.sense.push_back(sense[k]), m.rng.push_back(0);
                if (rnames) m.rname.push_back(rn[k]);
                // Each row ends where the next begins, and the last ends at the count without the
                // padding. With beg {0, 2} and five real entries, ind has six elements and row 1
                // covers positions 2 to 4.
                for (int p = beg[k]; p < (k + 1 < cnt ? beg[k + 1] : (int)ind.size() - 1); ++p)
                    m.a[{nr + k, ind[p]}] = val[p];
            }
            std::snprintf(d, sizeof d, "addrows %d rows %d cols", cnt, ccnt);
            break;
        }
        case 9: {  // newcols
            const int cnt = r.i(1, 3);
            std::vector<double> obj, lb, ub;
            std::vector<char> ct;
            std::vector<std::string> names;
            std::vector<char*> np;
            for (int k = 0; k < cnt; ++k) {
                obj.push_back(r.i(-5, 5));
                // The upper bound is drawn as a distance of 0 to 5 from the lower one, so a pair
                // passed together doesn't cross.
                lb.push_back(r.i(-3, 1)), ub.push_back(r.p(0.2) ? kInf : lb.back() + r.i(0, 5));
                ct.push_back("CIB"[r.i(0, 2)]);
                // A binary column gets the bounds 0 and 1, replacing those just drawn.
                if (ct.back() == 'B') lb.back() = 0, ub.back() = 1;
                names.push_back(new_name('x'));
            }
            for (auto& n : names) np.push_back(const_cast<char*>(n.c_str()));
            // Leaving out arrays at random exercises the defaults, which the model must then fill
            // in below: lower bound 0, upper bound infinite (1 for a binary), type 'C'.
            const bool with_lb = r.p(0.8), with_ub = r.p(0.8), with_names = m.cnames && r.p(0.9);
            // Types are passed only to a MIP type; in the other types the model's ctype must stay
            // empty.
            const bool with_ct = m.mip() && r.p(0.8);
            rc = ZLMnewcols(s.env, s.lp, cnt, obj.data(), with_lb ? lb.data() : nullptr, with_ub ? ub.data() : nullptr,
                            with_ct ? ct.data() : nullptr, with_names ? np.data() : nullptr);
            for (int k = 0; k < cnt; ++k) {
                // A binary column without an upper bound gets 1.
                const bool binary = with_ct && ct[k] == 'B';
                m.obj.push_back(obj[k]), m.lb.push_back(with_lb ? lb[k] : 0);
                m.ub.push_back(with_ub ? ub[k] : binary ? 1 : kInf);
                if (m.mip()) m.ctype.push_back(with_ct ? ct[k] : 'C');
                // As with new rows, "?" holds the place of a missing name so that cname stays as
                // long as obj.
                if (m.cnames) m.cname.push_back(with_names ? names[k] : "?");
            }
            std::snprintf(d, sizeof d, "newcols %d", cnt);
            break;
        }
        case 10: {  // addcols
            const int cnt = r.i(1, 3);
            std::vector<double> obj, lb, ub, val;
            std::vector<int> beg, ind;
            std::vector<std::string> names;
            std::vector<char*> np;
            for (int k = 0; k < cnt; ++k) {
                obj.push_back(r.i(-5, 5)), lb.push_back(r.i(-2, 0)), ub.push_back(lb.back() + r.i(0, 6));
                beg.push_back((int)ind.size());
                // Here the entries are listed by column, so ind holds row indices; addrows above
                // has it the other way round.
                for (int i = 0; i < nr; ++i)
                    if (r.p(0.4)) ind.push_back(i), val.push_back(r.p(0.5) ? r.i(1, 5) : -r.i(1, 5));
                names.push_back(new_name('x'));
            }
            for (auto& n : names) np.push_back(const_cast<char*>(n.c_str()));
            // The same padding as in addrows: it keeps data() usable when no entry was drawn, and
            // size() - 1 leaves it out of the count.
            ind.push_back(0), val.push_back(0);
            rc = ZLMaddcols(s.env, s.lp, cnt, (int)ind.size() - 1, obj.data(), beg.data(), ind.data(), val.data(),
                            lb.data(), ub.data(), m.cnames ? np.data() : nullptr);
            for (int k = 0; k < cnt; ++k) {
                m.obj.push_back(obj[k]), m.lb.push_back(lb[k]), m.ub.push_back(ub[k]);
                // The call takes no types, so a new column of a MIP type counts as continuous.
                if (m.mip()) m.ctype.push_back('C');
                if (m.cnames) m.cname.push_back(names[k]);
                for (int p = beg[k]; p < (k + 1 < cnt ? beg[k + 1] : (int)ind.size() - 1); ++p)
                    m.a[{ind[p], nc + k}] = val[p];
            }
            std::snprintf(d, sizeof d, "addcols %d", cnt);
            break;
        }
        case 11:
        case 12: {  // delrows / delcols by range (begin > end allowed: nothing)
            const bool rows = which == 11;
            const int n = rows ? nr : nc;
            // All rows may go, but one column must stay, so a problem with a single column is left
            // alone.
            if (n == 0 || (!rows && n == 1)) return "";
            int b = r.i(0, n - 1), e = std::min(n - 1, b + r.i(0, 2));
            // A range over every column shrinks to its first one: with two columns, 0..1 becomes
            // 0..0. As n is at least 2 here, a column is left.
            if (!rows && e - b + 1 >= n) e = b;
            rc = rows ? ZLMdelrows(s.env, s.lp, b, e) : ZLMdelcols(s.env, s.lp, b, e);
            // The range, both ends included, is turned into marks so that the model goes through
            // the same deletion as with delsetrows and delsetcols.
            std::vector<int> mark(n, 0);
            for (int k = b; k <= e; ++k) mark[k] = 1;
            delete_marked(&m, rows, mark);
            std::snprintf(d, sizeof d, "del%s %d %d", rows ? "rows" : "cols", b, e);
            break;
        }
        case 13:
        case 14: {  // delsetrows / delsetcols: the new indices come back
            const bool rows = which == 13;
            const int n = rows ? nr : nc;
            if (n == 0 || (!rows && n == 1)) return "";
            std::vector<int> mark(n);
            int count = 0;
            // Each index is marked with probability one in four. No mark at all is possible too,
            // and then the call must change nothing.
            for (int k = 0; k < n; ++k) mark[k] = r.p(0.25), count += mark[k];
            // With every column marked, column 0 is spared so that the problem keeps one.
            if (!rows && count == n) mark[0] = 0;
            // The call overwrites its array with the new indices. It gets a copy, because the
            // original marks are still needed for the check and for the model.
            std::vector<int> ds = mark;
            rc = rows ? ZLMdelsetrows(s.env, s.lp, ds.data()) : ZLMdelsetcols(s.env, s.lp, ds.data());
            int next = 0;
            for (int k = 0; k < n && rc == 0; ++k) {
                // Survivors are numbered in order: mark {1, 0, 0, 1} must come back as {-1, 0, 1,
                // -1}. The first wrong entry is reported and ends the check; after a failed call
                // the array isn't looked at.
                const int want = mark[k] ? -1 : next++;
                if (ds[k] != want) {
                    fault("delset%s answers %d for entry %d, not %d", rows ? "rows" : "cols", ds[k], k, want);
                    break;
                }
            }
            delete_marked(&m, rows, mark);
            std::snprintf(d, sizeof d, "delset%s", rows ? "rows" : "cols");
            break;
        }
        case 15: {  // chgctype
            if (!m.mip() || nc == 0) return "";
            auto idx = pick(r, nc, r.i(1, 3));
            std::vector<char> ct;
            for (int j : idx) {
                char c = "CI"[r.i(0, 1)];
                // 'B' is offered just where the bounds already lie within 0 and 1, so the type
                // change needs no change of bounds in the model.
                if (m.lb[j] >= 0 && m.ub[j] <= 1 && r.p(0.5)) c = 'B';
                ct.push_back(c), m.ctype[j] = c;
            }
            rc = ZLMchgctype(s.env, s.lp, (int)idx.size(), idx.data(), ct.data());
            std::snprintf(d, sizeof d, "chgctype %zu", idx.size());
            break;
        }
        case 16: {  // chgqpcoef keeping the matrix diagonally dominant
            if (!m.quad() || nc == 0) return "";
            // Half of the draws aim at the diagonal; the others may hit it by chance.
            const int i = r.i(0, nc - 1), j = r.p(0.5) ? i : r.i(0, nc - 1);
            // A maximized quadratic needs the opposite sign to be well-behaved, so its diagonal
            // values are drawn as zero or negative.
            const double sign = m.objsen == ZLM_MAX ? -1 : 1;
            // Off-diagonal values are -1, 0 or 1, while a diagonal value can reach nc + 2. That is
            // enough to outweigh a full row of nc - 1 such entries, so larger quadratics can build
            // up over several changes.
            double v = i == j ? sign * r.i(0, nc + 2) : (r.p(0.3) ? 0 : r.p(0.5) ? 1 : -1);
            // The change is tried on a copy, so a value that breaks dominance can be dropped with
            // both the problem and the model untouched.
            model t = m;
            // One call stands for both halves of the symmetric matrix, so the model sets or erases
            // (i, j) and (j, i) together. On the diagonal they are the same key.
            if (v == 0) t.q.erase({i, j}), t.q.erase({j, i});
            else t.q[{i, j}] = t.q[{j, i}] = v;
            // diag_dominant wants a nonnegative diagonal, so for a maximization the signs are
            // flipped in a second copy: a diagonal of -3 is tested as 3. The value passed to the
            // call keeps its own sign.
            model probe = t;
            if (m.objsen == ZLM_MAX)
                for (auto& [k, val] : probe.q) val = -val;
            if (!diag_dominant(probe)) return "";
            rc = ZLMchgqpcoef(s.env, s.lp, i, j, v);
            m.q = t.q;
            std::snprintf(d, sizeof d, "chgqpcoef %d %d %g", i, j, v);
            break;
        }
        case 17: {  // names
            const bool rows = r.p(0.5);
            if (!(rows ? m.rnames : m.cnames)) return "";
            const int n = rows ? nr : nc;
            if (n == 0) return "";
            auto idx = pick(r, n, r.i(1, 3));
            std::vector<std::string> nn;
            std::vector<char*> np;
            for (size_t k = 0; k < idx.size(); ++k) nn.push_back(new_name(rows ? 'r' : 'x'));
            for (auto& x : nn) np.push_back(const_cast<char*>(x.c_str()));
            // A single name goes half of the time through the one-name call, which must have the
            // same effect as a list of length one.
            if (idx.size() == 1 && r.p(0.5)) {
                rc = ZLMchgname(s.env, s.lp, rows ? 'r' : 'c', idx[0], np[0]);
            } else {
                rc = rows ? ZLMchgrowname(s.env, s.lp, (int)idx.size(), idx.data(), np.data())
                          : ZLMchgcolname(s.env, s.lp, (int)idx.size(), idx.data(), np.data());
            }
            for (size_t k = 0; k < idx.size(); ++k) (rows ? m.rname : m.cname)[idx[k]] = nn[k];
            std::snprintf(d, sizeof d, "chg%sname %zu", rows ? "row" : "col", idx.size());
            break;
        }
        case 18: {  // sense, offset, problem name
            const int t = r.i(0, 2);
            // The sense of a quadratic isn't flipped: its matrix is kept dominant for the current
            // sense and would have the wrong sign for the other. Such a draw falls through to the
            // new problem name, and the description still shows 0.
            if (t == 0 && !m.quad()) {
                // Relies on ZLM_MIN and ZLM_MAX being each other's negative.
                m.objsen = -m.objsen;
                rc = ZLMchgobjsen(s.env, s.lp, m.objsen);
            } else if (t == 1) {
                m.offset = r.i(-9, 9);
                rc = ZLMchgobjoffset(s.env, s.lp, m.offset);
            } else {
                m.probname = new_name('p');
                rc = ZLMchgprobname(s.env, s.lp, m.probname.c_str());
            }
            std::snprintf(d, sizeof d, "objsen/offset/probname %d", t);
            break;
        }
        default: {  // problem type between LP and MILP, QP and MIQP
            // Only the integer side is switched, between linear types or between quadratic types,
            // so the quadratic entries carry over unchanged.
            int to = m.type;
            if (m.type == ZLMPROB_LP) to = ZLMPROB_MILP;
            else if (m.type == ZLMPROB_MILP) to = ZLMPROB_LP;
            else if (m.type == ZLMPROB_QP) to = ZLMPROB_MIQP;
            else to = ZLMPROB_QP;
            rc = ZLMchgprobtype(s.env, s.lp, to);
            // Entering a MIP type makes every column continuous, and leaving it forgets the types:
            // a binary column that goes from MILP to LP and back is 'C', with its bounds as they
            // were.
            if (to == ZLMPROB_MILP || to == ZLMPROB_MIQP) m.ctype.assign(nc, 'C');
            else m.ctype.clear();
            m.type = to;
            std::snprintf(d, sizeof d, "chgprobtype %d", to);
            break;
        }
    }
    // The one place where the return code is judged; each case that gets here has filled d.
    if (rc != 0) fault("%s answers %d", d, rc);
    return d;
}

// ---------------------------------------------------------------- bad calls

// A range (begin, end) of which at least one end is out.
std::pair<int, int> bad_range(rng_t& r, int n) {
    // For n = 4: case 0 begins at -3..-1 and ends at -1..3; case 1 begins at 0..4 and ends at
    // 4..6; case 2 is -1 to 4, out at both ends; the last begins at -5..-1 and ends at -10..-6, so
    // it is negative and reversed as well.
    switch (r.i(0, 3)) {
        case 0: return {-r.i(1, 3), r.i(-1, n - 1)};
        case 1: return {r.i(0, n), n + r.i(0, 2)};
        case 2: return {-1, n};
        default: return {r.i(-5, -1), -r.i(1, 5) - 5};
    }
}

namespace {

// One index past either end.
int bad_index(rng_t& r, int n) { return r.p(0.5) ? -r.i(1, 3) : n + r.i(0, 2); }

}  // namespace

// Each case makes one call with one flaw and records its answer and the codes that count as a
// proper refusal. Nothing is judged here and the model is not touched: it still describes what the
// problem must hold after the refusal. A case that doesn't fit the problem returns before its call
// with what empty.
bad_call bad_change(state& s) {
    rng_t& r = *s.r;
    const model& m = s.m;
    const int nc = m.ncols(), nr = m.nrows();
    bad_call b;
    const double nan = std::nan("");
    const int which = r.i(0, 22);
    // A list whose last entry is the bad one.
    auto list = [&](int n, int cnt) {
        // The good indices come first, so a call that applied entries as it checked them would
        // have changed something by the time it meets the bad one. For n = 0 the list holds just
        // the bad index.
        auto v = pick(r, n, cnt);
        v.push_back(bad_index(r, n));
        return v;
    };
    switch (which) {
        case 0: {
            auto idx = list(nc, r.i(0, 3));
            std::vector<char> lu(idx.size(), 'L');
            std::vector<double> bd(idx.size(), 1.0);
            b.rc = ZLMchgbds(s.env, s.lp, (int)idx.size(), idx.data(), lu.data(), bd.data());
            b.what = "chgbds bad index", b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            break;
        }
        case 1: {
            if (nc == 0) return b;
            auto idx = pick(r, nc, r.i(1, 3));
            std::vector<char> lu(idx.size(), 'U');
            std::vector<double> bd(idx.size(), 2.0);
            // Just the last entry is spoiled. The lowercase forms of valid letters count as bad
            // too.
            if (r.p(0.5)) lu.back() = "XlbuE"[r.i(0, 4)], b.what = "chgbds bad letter", b.codes = {ZLMERR_BAD_LUB};
            else bd.back() = nan, b.what = "chgbds bad number", b.codes = {ZLMERR_NAN};
            b.checked = true;  // letters and numbers: the data check's
            b.rc = ZLMchgbds(s.env, s.lp, (int)idx.size(), idx.data(), lu.data(), bd.data());
            break;
        }
        case 2: {
            const int t = r.i(0, 2);
            std::vector<int> idx{0};
            std::vector<char> lu{'L'};
            std::vector<double> bd{0.0};
            // t picks the flaw: 0 a negative count, 1 no indices, 2 no bound values. The rest of
            // the arguments are well formed.
            b.rc = ZLMchgbds(s.env, s.lp, t == 0 ? -1 : 1, t == 1 ? nullptr : idx.data(), lu.data(),
                             t == 2 ? nullptr : bd.data());
            b.what = "chgbds negative count or NULL", b.codes = {t == 0 ? ZLMERR_BAD_ARGUMENT : ZLMERR_NULL_POINTER};
            // Without columns, index 0 is out of range as well, so either complaint may come first
            // and any error is accepted.
            if (t != 0 && nc == 0) b.codes.clear();
            break;
        }
        case 3: {
            auto idx = list(nc, r.i(0, 3));
            std::vector<double> v(idx.size(), 3.0);
            b.rc = ZLMchgobj(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = "chgobj bad index", b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            break;
        }
        case 4: {
            if (nc == 0) return b;
            auto idx = pick(r, nc, r.i(1, 3));
            std::vector<double> v(idx.size(), 3.0);
            // Either code is accepted for either number.
            v.back() = r.p(0.5) ? nan : -HUGE_VAL;
            b.rc = ZLMchgobj(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = "chgobj bad number", b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        case 5: {
            auto idx = list(nr, r.i(0, 3));
            std::vector<double> v(idx.size(), 1.0);
            // Right-hand sides and range values take the same arguments and the same row index
            // codes, so one case covers both calls.
            const int t = r.i(0, 1);
            b.rc = t == 0 ? ZLMchgrhs(s.env, s.lp, (int)idx.size(), idx.data(), v.data())
                          : ZLMchgrngval(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = t == 0 ? "chgrhs bad index" : "chgrngval bad index";
            b.codes = {ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            break;
        }
        case 6: {
            if (nr == 0) return b;
            auto idx = pick(r, nr, r.i(1, 3));
            std::vector<double> v(idx.size(), 1.0);
            v.back() = r.p(0.5) ? nan : HUGE_VAL;
            const int t = r.i(0, 1);
            b.rc = t == 0 ? ZLMchgrhs(s.env, s.lp, (int)idx.size(), idx.data(), v.data())
                          : ZLMchgrngval(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = t == 0 ? "chgrhs bad number" : "chgrngval bad number";
            b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        case 7: {
            // Without rows there is no valid index to pair with a bad letter, so the index has to
            // be the flaw.
            const bool badidx = nr == 0 || r.p(0.5);
            auto idx = badidx ? list(nr, r.i(0, 3)) : pick(r, nr, r.i(1, 3));
            std::vector<char> v(idx.size(), 'G');
            if (!badidx) v.back() = "lgNx0"[r.i(0, 4)];
            b.rc = ZLMchgsense(s.env, s.lp, (int)idx.size(), idx.data(), v.data());
            b.what = badidx ? "chgsense bad index" : "chgsense bad letter";
            b.codes = badidx ? std::vector<int>{ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE}
                             : std::vector<int>{ZLMERR_BAD_SENSE};
            break;
        }
        case 8: {
            const int t = r.i(0, 3);
            int i = r.i(-1, nr - 1), j = r.i(0, nc - 1);
            double v = 1;
            // A bad row starts at -2, since -1 is the objective, and a bad column at -3, since -1
            // and -2 are the right-hand side and the range. For these two codes stays empty, so
            // any error will do.
            if (t == 0) i = r.p(0.5) ? -2 - r.i(0, 2) : nr + r.i(0, 2);
            else if (t == 1) j = r.p(0.5) ? -3 - r.i(0, 2) : nc + r.i(0, 2);
            else if (t == 2) i = -1, j = -2, b.codes = {ZLMERR_NO_RHS_IN_OBJ};  // the objective has no range
            else v = r.p(0.5) ? nan : HUGE_VAL;
            // The bad number needs a real cell, or the index could be refused first.
            if (t == 3 && nc == 0) return b;
            b.rc = ZLMchgcoef(s.env, s.lp, i, j, v);
            b.what = "chgcoef " + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(v);
            if (t == 3) b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        case 9: {
            if (nr == 0 || nc == 0) return b;
            const int cnt = r.i(1, 4);
            std::vector<int> ri, ci;
            std::vector<double> v;
            // Walks down the columns so that the entries differ: with 2 rows, k = 0..3 gives
            // (0,0), (1,0), (0,1), (1,1). Past nr * nc it wraps: on a 1 by 2 matrix, k = 2 is
            // (0,0) again.
            for (int k = 0; k < cnt; ++k) ri.push_back(k % nr), ci.push_back(k / nr % nc), v.push_back(7);
            const int t = r.i(0, 2);
            // The bad indices start below the special values that chgcoef knows, -1 for a row and
            // -1 and -2 for a column.
            if (t == 0) ri.back() = r.p(0.5) ? -2 - r.i(0, 2) : nr + r.i(0, 2), b.codes = {ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else if (t == 1) ci.back() = r.p(0.5) ? -3 - r.i(0, 2) : nc + r.i(0, 2), b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else v.back() = nan, b.codes = {ZLMERR_NAN};
            // A list longer than the matrix repeats an entry, which may
            // answer first.
            if (cnt > nr * nc) b.codes.push_back(ZLMERR_DUP_ENTRY);
            b.rc = ZLMchgcoeflist(s.env, s.lp, cnt, ri.data(), ci.data(), v.data());
            b.what = "chgcoeflist bad entry " + std::to_string(t);
            break;
        }
        case 10: {
            int bgn = 0, end = 0;
            const bool rows = r.p(0.5);
            std::tie(bgn, end) = bad_range(r, rows ? nr : nc);
            // One draw in five, if there is anything to delete, is a reversed range such as 3 to
            // 2. It is expected to be refused with the same code.
            if (r.p(0.2) && (rows ? nr : nc) > 0) bgn = r.i(1, rows ? nr : nc), end = bgn - 1;
            b.rc = rows ? ZLMdelrows(s.env, s.lp, bgn, end) : ZLMdelcols(s.env, s.lp, bgn, end);
            b.what = std::string(rows ? "delrows " : "delcols ") + std::to_string(bgn) + " " + std::to_string(end);
            b.codes = {ZLMERR_INDEX_RANGE};
            break;
        }
        case 11: {
            const bool rows = r.p(0.5);
            b.rc = rows ? ZLMdelsetrows(s.env, s.lp, nullptr) : ZLMdelsetcols(s.env, s.lp, nullptr);
            b.what = rows ? "delsetrows NULL" : "delsetcols NULL";
            // With nothing to delete, the missing array may go unnoticed. An answer of 0 then
            // clears what, so the call counts as not made; an error is accepted whatever its code.
            if ((rows ? nr : nc) > 0) b.codes = {ZLMERR_NULL_POINTER};
            else if (b.rc == 0) b.what.clear();
            break;
        }
        case 12: {  // addrows with one bad entry in the last row
            const int cnt = r.i(1, 3);
            std::vector<double> rhs(cnt, 1.0), val;
            std::vector<char> sense(cnt, 'L');
            std::vector<int> beg, ind;
            for (int k = 0; k < cnt; ++k) {
                beg.push_back((int)ind.size());
                // The last row leaves column 0 to the bad entry (no repeat).
                for (int j = k + 1 == cnt ? 1 : 0; j < nc; ++j)
                    if (r.p(0.5)) ind.push_back(j), val.push_back(1);
            }
            // t picks the flaw: 0 a column index out of range, 1 a NaN entry, 2 a bad sense, 3 a
            // NaN right-hand side, 4 a last row that begins one past the entry count. The last
            // needs a second row and accepts any error.
            const int t = r.i(0, 4);
            if (t == 0) ind.push_back(bad_index(r, nc)), val.push_back(1), b.codes = {ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else if (t == 1) ind.push_back(0), val.push_back(nan), b.codes = {ZLMERR_NAN};
            else if (t == 2) sense.back() = 'X', b.codes = {ZLMERR_BAD_SENSE};
            else if (t == 3) rhs.back() = nan, b.codes = {ZLMERR_NAN};
            else if (cnt > 1) beg.back() = (int)ind.size() + 1, b.codes = {};
            else return b;
            // The NaN entry sits in column 0, which must exist; otherwise the index would be at
            // fault as well.
            if ((t == 1) && nc == 0) return b;
            // Padding that isn't counted, as in the good addrows.
            ind.push_back(0), val.push_back(0);
            b.rc = ZLMaddrows(s.env, s.lp, 0, cnt, (int)ind.size() - 1, rhs.data(), sense.data(), beg.data(),
                              ind.data(), val.data(), nullptr, nullptr);
            b.what = "addrows bad " + std::to_string(t);
            // The NaN values and the bad row start are left to the data check; the index and the
            // sense letter must be refused without it.
            b.checked = t == 1 || t == 3 || t == 4;
            break;
        }
        case 13: {  // addcols with one bad entry
            const int cnt = r.i(1, 3);
            std::vector<double> obj(cnt, 1.0), lb(cnt, 0.0), ub(cnt, 4.0), val;
            std::vector<int> beg, ind;
            for (int k = 0; k < cnt; ++k) {
                beg.push_back((int)ind.size());
                // The last column leaves row 0 to the bad entry (no repeat).
                for (int i = k + 1 == cnt ? 1 : 0; i < nr; ++i)
                    if (r.p(0.5)) ind.push_back(i), val.push_back(1);
            }
            // t picks the flaw: 0 a row index out of range, 1 a NaN lower bound, 2 an infinite
            // objective value, 3 a NaN entry in row 0, which needs a row to exist.
            const int t = r.i(0, 3);
            if (t == 0) ind.push_back(bad_index(r, nr)), val.push_back(1), b.codes = {ZLMERR_ROW_INDEX_RANGE, ZLMERR_INDEX_RANGE};
            else if (t == 1) lb.back() = nan, b.codes = {ZLMERR_NAN};
            else if (t == 2) obj.back() = HUGE_VAL, b.codes = {ZLMERR_DBL_MAX};
            else if (nr > 0) ind.push_back(0), val.push_back(nan), b.codes = {ZLMERR_NAN};
            else return b;
            ind.push_back(0), val.push_back(0);
            b.rc = ZLMaddcols(s.env, s.lp, cnt, (int)ind.size() - 1, obj.data(), beg.data(), ind.data(), val.data(),
                              lb.data(), ub.data(), nullptr);
            b.what = "addcols bad " + std::to_string(t);
            // Just the index must be refused without the data check.
            b.checked = t != 0;
            break;
        }
        case 14: {
            const int cnt = r.i(1, 3);
            std::vector<double> rhs(cnt, 0.0), rng(cnt, 0.0);
            std::vector<char> sense(cnt, 'E');
            const int t = r.i(0, 2);
            // All rows are 'E', yet the range array is passed, so its infinite last value must be
            // refused even though no row is ranged.
            if (t == 0) sense.back() = 'Q', b.codes = {ZLMERR_BAD_SENSE};
            else if (t == 1) rhs.back() = nan, b.codes = {ZLMERR_NAN};
            else rng.back() = HUGE_VAL, b.codes = {ZLMERR_DBL_MAX};
            b.rc = ZLMnewrows(s.env, s.lp, cnt, rhs.data(), sense.data(), rng.data(), nullptr);
            b.what = "newrows bad " + std::to_string(t);
            break;
        }
        case 15: {
            const int cnt = r.i(1, 3);
            std::vector<double> obj(cnt, 0.0), lb(cnt, 0.0), ub(cnt, 1.0);
            std::vector<char> ct(cnt, 'C');
            const int t = r.i(0, 2);
            if (t == 0) ct.back() = 'Z', b.codes = {ZLMERR_BAD_CTYPE};
            else if (t == 1) ub.back() = nan, b.codes = {ZLMERR_NAN};
            else obj.back() = -HUGE_VAL, b.codes = {ZLMERR_DBL_MAX};
            // The bad type letter is passed whatever the problem type; for the other flaws the
            // types go along just for a MIP type, as in the good newcols.
            b.rc = ZLMnewcols(s.env, s.lp, cnt, obj.data(), lb.data(), ub.data(), t == 0 || m.mip() ? ct.data() : nullptr,
                              nullptr);
            b.what = "newcols bad " + std::to_string(t);
            break;
        }
        case 16: {
            if (!m.mip()) return b;
            const bool badidx = nc == 0 || r.p(0.5);
            auto idx = badidx ? list(nc, r.i(0, 2)) : pick(r, nc, r.i(1, 3));
            std::vector<char> ct(idx.size(), 'I');
            if (!badidx) ct.back() = "xcQ7"[r.i(0, 3)];
            b.rc = ZLMchgctype(s.env, s.lp, (int)idx.size(), idx.data(), ct.data());
            b.what = badidx ? "chgctype bad index" : "chgctype bad letter";
            b.codes = badidx ? std::vector<int>{ZLMERR_COL_INDEX_RANGE, ZLMERR_INDEX_RANGE}
                             : std::vector<int>{ZLMERR_BAD_CTYPE};
            break;
        }
        case 17: {
            if (!m.quad()) return b;
            int i = r.i(0, nc - 1), j = r.i(0, nc - 1);
            double v = 1;
            const int t = r.i(0, 2);
            // For a bad row or column index codes stays empty, so any error is accepted; the NaN
            // goes to a valid cell and must give its own code.
            if (t == 0) i = bad_index(r, nc);
            else if (t == 1) j = bad_index(r, nc);
            else v = nan, b.codes = {ZLMERR_NAN};
            b.rc = ZLMchgqpcoef(s.env, s.lp, i, j, v);
            b.what = "chgqpcoef bad " + std::to_string(t);
            break;
        }
        case 18: {
            const int t = r.i(0, 3);
            const bool rows = r.p(0.5);
            const int n = rows ? nr : nc;
            if (t == 0) {
                // An uppercase 'R' is among the bad keys, so the key is expected to be
                // case-sensitive. With quiet set, 0 is accepted as long as the problem still
                // matches the model.
                b.rc = ZLMchgname(s.env, s.lp, "xyR"[r.i(0, 2)], 0, "zz");
                // A key that names neither rows nor columns is ignored.
                b.what = "chgname bad key", b.quiet = true;
            } else if (t == 1) {
                b.rc = ZLMchgname(s.env, s.lp, rows ? 'r' : 'c', bad_index(r, n), "zz");
                b.what = "chgname bad index";
            } else {
                // Valid fresh names on valid indices; the flaw goes into the last entry below, a
                // missing name for t = 2 or an index out of range for t = 3.
                auto idx = n > 0 ? pick(r, n, r.i(1, 3)) : std::vector<int>{};
                if (idx.empty()) return b;
                std::vector<std::string> nn;
                for (size_t k = 0; k < idx.size(); ++k) nn.push_back(new_name('z'));
                std::vector<char*> np;
                for (auto& x : nn) np.push_back(const_cast<char*>(x.c_str()));
                // A missing name may be refused or taken. With lenient set, an answer of 0 means
                // that the change counts as made, though the model here hasn't followed it.
                if (t == 2) np.back() = nullptr, b.lenient = true;
                else idx.back() = bad_index(r, n);
                b.rc = rows ? ZLMchgrowname(s.env, s.lp, (int)idx.size(), idx.data(), np.data())
                            : ZLMchgcolname(s.env, s.lp, (int)idx.size(), idx.data(), np.data());
                b.what = std::string(rows ? "chgrowname" : "chgcolname") + (t == 2 ? " NULL name" : " bad index");
            }
            break;
        }
        case 19: {
            const int v = r.p(0.5) ? 0 : r.p(0.5) ? 2 : -7;
            b.rc = ZLMchgobjsen(s.env, s.lp, v);
            b.what = "chgobjsen " + std::to_string(v), b.codes = {ZLMERR_BAD_ARGUMENT};
            break;
        }
        case 20: {
            // No particular code is expected for an unknown type, so codes stays empty and any
            // error counts.
            const int v = r.p(0.5) ? 2 : r.p(0.5) ? -1 : 99;
            b.rc = ZLMchgprobtype(s.env, s.lp, v);
            b.what = "chgprobtype " + std::to_string(v);
            break;
        }
        case 21: {
            b.rc = ZLMchgobjoffset(s.env, s.lp, r.p(0.5) ? nan : HUGE_VAL);
            b.what = "chgobjoffset bad number", b.codes = {ZLMERR_NAN, ZLMERR_DBL_MAX};
            break;
        }
        default: {  // negative counts
            const int t = r.i(0, 3);
            // The arrays hold one valid element each, so the count is the flaw being tested. The
            // optional arrays of newrows and newcols are left out.
            std::vector<int> idx{0};
            std::vector<double> v{1};
            std::vector<char> c{'L'};
            if (t == 0) b.rc = ZLMchgobj(s.env, s.lp, -1, idx.data(), v.data());
            else if (t == 1) b.rc = ZLMchgrhs(s.env, s.lp, -2, idx.data(), v.data());
            else if (t == 2) b.rc = ZLMnewrows(s.env, s.lp, -1, v.data(), c.data(), nullptr, nullptr);
            else b.rc = ZLMnewcols(s.env, s.lp, -3, v.data(), nullptr, nullptr, nullptr, nullptr);
            b.what = "negative count " + std::to_string(t), b.codes = {ZLMERR_BAD_ARGUMENT};
            break;
        }
    }
    return b;
}

}  // namespace api_seq
