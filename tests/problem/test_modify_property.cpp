// Random sequences of additions, deletions and changes applied to a problem
// and to a plain dense reference model give the same problem after every
// step. Steps leave entries pending in the cache now and then, so both the
// direct and the cached roads, and changes of pending entries, are taken.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "test_modify_fixture.hpp"

namespace zelmo::test {
namespace {

// Drives a zelmo problem and an in-memory matrix through the same random edits and compares their
// content field by field. Each operation draws its input, makes the library call, asserts the
// returned status and only then edits the model, so the model describes accepted calls. One step
// runs a few operations, reads the problem back through read_content, which flushes, and checks it
// against expected(). The operations share the random generator and the name counter, so adding,
// dropping or reordering a draw changes every later choice in the run.
struct dense_model {
    int objsense = 1;
    double objoffset = 0.0;
    std::vector<double> obj, lb, ub, rhs, rng;
    std::vector<char> sense;
    std::vector<std::vector<double>> a;  // a[row][col]
    std::vector<std::string> colnames, rownames;
    bool named = false;

    int ncols() const { return static_cast<int>(obj.size()); }
    int nrows() const { return static_cast<int>(rhs.size()); }

    // Builds the form that read_content returns. Zeros are left out of entries, so a coefficient
    // of 0.0 handed to the library must not come back as an entry. The model tracks names in every
    // run but hands them over only when named is set, as the library gets none otherwise.
    content expected() const {
        content c;
        c.objsense = objsense;
        c.objoffset = objoffset;
        c.obj = obj;
        c.lb = lb;
        c.ub = ub;
        c.rhs = rhs;
        c.sense = sense;
        c.rng = rng;
        for (int i = 0; i < nrows(); ++i)
            for (int j = 0; j < ncols(); ++j)
                if (a[i][j] != 0.0) c.entries[{i, j}] = a[i][j];
        if (named) {
            c.colnames = colnames;
            c.rownames = rownames;
        }
        return c;
    }
    // Widens each existing row by a zero, which keeps every a[i] exactly ncols() long. Bounds
    // beyond kInfBound are clamped here because add_cols passes raw values such as -1e30.
    void add_col(double o, double l, double u, const std::string& name) {
        obj.push_back(o);
        lb.push_back(l < -kInfBound ? -kInfBound : l);
        ub.push_back(u > kInfBound ? kInfBound : u);
        for (auto& row : a) row.push_back(0.0);
        colnames.push_back(name);
    }
    // The new row takes its width from ncols(), so columns arriving in the same call must be added
    // to the model first. The range starts at 0.0; a caller with a range value overwrites it
    // afterwards.
    void add_row(double r, char s, const std::string& name) {
        rhs.push_back(r);
        sense.push_back(s);
        rng.push_back(0.0);
        a.emplace_back(static_cast<std::size_t>(ncols()), 0.0);
        rownames.push_back(name);
    }
    // The stored value of a bound change; false when the value is refused.
    static bool bound(bool upper, double v, double* out) {
        // A lower bound of plus infinity or an upper bound of minus infinity leaves *out
        // untouched, and the caller then keeps the old bound.
        if (!upper && v >= kInfBound) return false;
        if (upper && v <= -kInfBound) return false;
        *out = v <= -kInfBound ? -kInfBound : v >= kInfBound ? kInfBound : std::fabs(v) < 1e-10 ? 0.0 : v;
        // By now the value is clamped to the infinite bounds, and anything smaller than 1e-10 in
        // magnitude has become zero: 5e-11 is stored as 0.0, while 1.5 passes unchanged.
        return true;
    }
};

// Each operation takes the problem and its model as a pair and must leave both in the same state.
// ASSERT macros leave only the helper they stand in, so run() has to look for a fatal failure
// after each operation.
class ModifyProperty : public ProblemTest {
protected:
    // The fixed seed makes a failing step repeatable with the same standard library. Every test
    // gets a new fixture object, so both tests start from the same generator state.
    std::mt19937 rng_{20240607};
    int counter_ = 0;

    // Uniform over 0 to n - 1. n must be at least 1, since the distribution needs a non-empty
    // range; callers check for an empty problem first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Gives an explicit zero once in nine draws, otherwise a multiple of 0.375 between -2.625 and
    // 2.625: k = 1 gives -2.625, k = 5 gives 0.375. These are exact in binary, and k - 4.5 is
    // never zero.
    double coef() {
        int k = pick(9);
        return k == 0 ? 0.0 : (k - 4.5) * 0.75;
    }
    // One counter serves rows and columns, so no name repeats within a test: "xn1" may be followed
    // by "cn2".
    std::string fresh_name(char letter) { return std::string(1, letter) + "n" + std::to_string(++counter_); }

    void add_cols(zlmlp* lp, dense_model& m) {
        const int k = 1 + pick(3);
        std::vector<double> obj(k), lb(k), ub(k);
        std::vector<std::int64_t> beg(k);
        std::vector<int> ind;
        std::vector<double> val;
        // Sized once and never resized, because names holds c_str() pointers into these strings
        // until the library call is done.
        std::vector<std::string> text(k);
        std::vector<const char*> names(k);
        for (int c = 0; c < k; ++c) {
            obj[c] = coef();
            lb[c] = pick(4) == 0 ? -1e30 : -pick(3);
            ub[c] = pick(4) == 0 ? 1e30 : 1 + pick(5);
            // Only start offsets are passed, without counts. With two entries in column 0 and none
            // in column 1, beg is {0, 2, 2}, and the last column ends at ind.size().
            beg[c] = static_cast<std::int64_t>(ind.size());
            for (int i = 0; i < m.nrows(); ++i)
                if (pick(3) == 0) {
                    ind.push_back(i);
                    val.push_back(coef());
                }
            text[c] = fresh_name('x');
            names[c] = text[c].c_str();
        }
        ASSERT_EQ(lp_add_cols(env_, lp, k, static_cast<std::int64_t>(ind.size()), obj.data(), beg.data(), ind.data(),
                              val.data(), lb.data(), ub.data(), m.named ? names.data() : nullptr),
                  0);
        for (int c = 0; c < k; ++c) {
            m.add_col(obj[c], lb[c], ub[c], text[c]);
            const std::size_t end = c + 1 < k ? static_cast<std::size_t>(beg[c + 1]) : ind.size();
            for (std::size_t p = static_cast<std::size_t>(beg[c]); p < end; ++p) m.a[ind[p]][m.ncols() - 1] = val[p];
        }
    }

    void add_rows(zlmlp* lp, dense_model& m) {
        // In about a quarter of the calls a new column arrives together with the rows.
        const int ccnt = pick(4) == 0 ? 1 : 0;
        const int k = 1 + pick(3);
        std::vector<double> rhs(k);
        std::vector<char> sense(k);
        std::vector<std::int64_t> beg(k);
        std::vector<int> ind;
        std::vector<double> val;
        std::vector<std::string> text(k), ctext(ccnt);
        std::vector<const char*> names(k), cnames(ccnt);
        for (int c = 0; c < ccnt; ++c) {
            ctext[c] = fresh_name('x');
            cnames[c] = ctext[c].c_str();
        }
        // Counts the column about to be created, so new rows may refer to it: with 5 existing
        // columns and ccnt 1, index 5 is valid.
        const int n = m.ncols() + ccnt;
        for (int r = 0; r < k; ++r) {
            rhs[r] = pick(7) - 3;
            // No 'R' here, as this call takes no range values; ranged rows come from lp_new_rows
            // or a later change of sense.
            sense[r] = "LEG"[pick(3)];
            beg[r] = static_cast<std::int64_t>(ind.size());
            for (int j = 0; j < n; ++j)
                if (pick(3) == 0) {
                    ind.push_back(j);
                    val.push_back(coef());
                }
            text[r] = fresh_name('c');
            names[r] = text[r].c_str();
        }
        ASSERT_EQ(lp_add_rows(env_, lp, ccnt, k, static_cast<std::int64_t>(ind.size()), rhs.data(), sense.data(),
                              beg.data(), ind.data(), val.data(), m.named ? cnames.data() : nullptr,
                              m.named ? names.data() : nullptr),
                  0);
        // Columns go in before rows so that add_row makes rows wide enough for the new index. The
        // call gives no objective or bounds for them, and the model expects 0, 0 and kInfBound.
        for (int c = 0; c < ccnt; ++c) m.add_col(0.0, 0.0, kInfBound, ctext[c]);
        for (int r = 0; r < k; ++r) {
            m.add_row(rhs[r], sense[r], text[r]);
            const std::size_t end = r + 1 < k ? static_cast<std::size_t>(beg[r + 1]) : ind.size();
            for (std::size_t p = static_cast<std::size_t>(beg[r]); p < end; ++p) m.a[m.nrows() - 1][ind[p]] = val[p];
        }
    }

    void new_rows_or_cols(zlmlp* lp, dense_model& m) {
        const int k = 1 + pick(2);
        std::vector<std::string> text(k);
        std::vector<const char*> names(k);
        if (pick(2) == 0) {
            std::vector<double> obj(k), lb(k), ub(k);
            for (int c = 0; c < k; ++c) {
                obj[c] = coef();
                lb[c] = -pick(2);
                ub[c] = 3;
                text[c] = fresh_name('x');
                names[c] = text[c].c_str();
            }
            ASSERT_EQ(lp_new_cols(env_, lp, k, obj.data(), lb.data(), ub.data(), nullptr,
                                  m.named ? names.data() : nullptr),
                      0);
            for (int c = 0; c < k; ++c) m.add_col(obj[c], lb[c], ub[c], text[c]);
        } else {
            std::vector<double> rhs(k), rng(k);
            std::vector<char> sense(k);
            for (int r = 0; r < k; ++r) {
                rhs[r] = pick(5);
                sense[r] = "LEGR"[pick(4)];
                rng[r] = pick(3);
                text[r] = fresh_name('c');
                names[r] = text[r].c_str();
            }
            ASSERT_EQ(lp_new_rows(env_, lp, k, rhs.data(), sense.data(), rng.data(),
                                  m.named ? names.data() : nullptr),
                      0);
            for (int r = 0; r < k; ++r) {
                m.add_row(rhs[r], sense[r], text[r]);
                // Recorded whatever the sense is, though run() compares it only while the row is
                // 'R'.
                m.rng.back() = rng[r];
            }
        }
    }

    void delete_some(zlmlp* lp, dense_model& m) {
        const bool rows = pick(2) == 0;
        const int n = rows ? m.nrows() : m.ncols();
        if (n == 0) return;
        std::vector<int> keep(static_cast<std::size_t>(n), 1);
        if (pick(2) == 0) {
            const int first = pick(n);
            // The span covers at most three indices and stops at the end: with n = 5 and first =
            // 3, last is 3 or 4.
            const int last = first + pick(std::min(3, n - first));
            ASSERT_EQ(rows ? lp_del_rows(env_, lp, first, last) : lp_del_cols(env_, lp, first, last), 0);
            for (int i = first; i <= last; ++i) keep[i] = 0;
        } else {
            std::vector<int> marks(static_cast<std::size_t>(n));
            // Only the value 1 means delete; 2 to 4 are other nonzero marks that must keep the row
            // or column.
            for (int i = 0; i < n; ++i) marks[i] = pick(4) == 0 ? 1 : pick(3) + 2;
            std::vector<int> expect(marks.size());
            // The call overwrites the marks with new positions, -1 for deleted ones: {2, 1, 4, 1}
            // must become {0, -1, 1, -1}. All or none may be deleted.
            for (int i = 0, next = 0; i < n; ++i) expect[i] = marks[i] == 1 ? -1 : next++;
            ASSERT_EQ(rows ? lp_del_setrows(env_, lp, marks.data()) : lp_del_setcols(env_, lp, marks.data()), 0);
            ASSERT_EQ(marks, expect);
            for (int i = 0; i < n; ++i) keep[i] = expect[i] >= 0;
        }
        dense_model out = m;
        // Keeps the order of the survivors. It works on any vector of length n, hence on whole
        // matrix rows when rows go, and inside each row when columns go.
        auto filter = [&](auto& v) {
            auto copy = v;
            v.clear();
            for (int i = 0; i < n; ++i)
                if (keep[i]) v.push_back(copy[i]);
        };
        if (rows) {
            filter(out.rhs);
            filter(out.sense);
            filter(out.rng);
            filter(out.a);
            filter(out.rownames);
        } else {
            filter(out.obj);
            filter(out.lb);
            filter(out.ub);
            filter(out.colnames);
            for (auto& row : out.a) filter(row);
        }
        m = out;
    }

    void change_something(zlmlp* lp, dense_model& m) {
        const int n = m.ncols();
        const int r = m.nrows();
        switch (pick(8)) {
            case 0:
                if (n > 0) {
                    int j = pick(n);
                    double v = coef();
                    ASSERT_EQ(lp_chg_obj(env_, lp, 1, &j, &v), 0);
                    m.obj[j] = v;
                }
                break;
            case 1:
                if (n > 0) {
                    int j = pick(n);
                    char lu = "LUB"[pick(3)];
                    const double choices[] = {-1e30, -2, 0, 5e-11, 1.5, 4, 1e30};
                    double v = choices[pick(7)];
                    ASSERT_EQ(lp_chg_bds(env_, lp, 1, &j, &lu, &v), 0);
                    double s = 0;
                    // With 'B' each side is decided separately, so a value refused as a lower
                    // bound can still become the upper one. The call must return 0 even then, and
                    // also when the bounds cross, such as a lower bound of 4 over an upper bound
                    // of 1.
                    if ((lu == 'L' || lu == 'B') && dense_model::bound(false, v, &s)) m.lb[j] = s;
                    if ((lu == 'U' || lu == 'B') && dense_model::bound(true, v, &s)) m.ub[j] = s;
                }
                break;
            case 2:
                if (r > 0) {
                    int i = pick(r);
                    double v = pick(9) - 4;
                    ASSERT_EQ(lp_chg_rhs(env_, lp, 1, &i, &v), 0);
                    m.rhs[i] = v;
                }
                break;
            case 3:
                if (r > 0) {
                    int i = pick(r);
                    char s = "LEGR"[pick(4)];
                    ASSERT_EQ(lp_chg_sense(env_, lp, 1, &i, &s), 0);
                    m.sense[i] = s;
                }
                break;
            case 4:
                if (r > 0) {
                    int i = pick(r);
                    double v = pick(5) - 2;
                    ASSERT_EQ(lp_chg_rngval(env_, lp, 1, &i, &v), 0);
                    // Set for any sense and kept through sense changes: a 2 given to an 'L' row is
                    // expected back once that row turns 'R'.
                    m.rng[i] = v;
                }
                break;
            case 5:
                if (r > 0 && n > 0) {
                    // Index -1 is drawn as well: row -1 addresses the objective, column -1 the
                    // right-hand side, and both together the objective offset.
                    int i = pick(r + 1) - 1;
                    int j = pick(n + 1) - 1;
                    double v = coef();
                    ASSERT_EQ(lp_chg_coef(env_, lp, i, j, v), 0);
                    if (i >= 0 && j >= 0) m.a[i][j] = v;
                    if (i < 0 && j >= 0) m.obj[j] = v;
                    if (i >= 0 && j < 0) m.rhs[i] = v;
                    if (i < 0 && j < 0) m.objoffset = v;
                }
                break;
            case 6:
                if (r > 0 && n > 0) {
                    std::set<std::pair<int, int>> used;
                    std::vector<int> rows, cols;
                    std::vector<double> vals;
                    for (int t = 0; t < 6; ++t) {
                        int i = pick(r);
                        int j = pick(n);
                        // Repeated positions are dropped, so the outcome does not depend on the
                        // order of the list. The first draw always gets in, so the list is never
                        // empty.
                        if (!used.insert({i, j}).second) continue;
                        rows.push_back(i);
                        cols.push_back(j);
                        vals.push_back(coef());
                    }
                    ASSERT_EQ(lp_chg_coeflist(env_, lp, static_cast<std::int64_t>(rows.size()), rows.data(),
                                              cols.data(), vals.data()),
                              0);
                    for (std::size_t k = 0; k < rows.size(); ++k) m.a[rows[k]][cols[k]] = vals[k];
                }
                break;
            default:
                if (m.named && (n > 0 || r > 0)) {
                    // Falls back to the kind that exists when the problem has only rows or only
                    // columns, so pick() never gets 0.
                    const bool row = r > 0 && (n == 0 || pick(2) == 0);
                    int idx = pick(row ? r : n);
                    std::string name = fresh_name(row ? 'c' : 'x') + (pick(2) == 0 ? "_longer_name" : "");
                    ASSERT_EQ(lp_chg_name(env_, lp, row ? 'r' : 'c', idx, name.c_str()), 0);
                    (row ? m.rownames : m.colnames)[idx] = name;
                }
                break;
        }
    }

    void run(bool named, int steps) {
        zlmlp* lp = make_problem();
        dense_model m;
        m.named = named;
        if (named) {
            // Give the empty problem name tables through one named column.
            add_cols(lp, m);
        }
        for (int step = 0; step < steps; ++step) {
            // Reading the content flushes, so pending changes can build up only across the one to
            // three operations of a single step.
            const int ops = 1 + pick(3);
            for (int k = 0; k < ops; ++k) {
                switch (pick(10)) {
                    case 0:
                    case 1: add_cols(lp, m); break;
                    case 2:
                    case 3: add_rows(lp, m); break;
                    case 4: new_rows_or_cols(lp, m); break;
                    case 5: delete_some(lp, m); break;
                    default: change_something(lp, m); break;
                }
                // Without this stop, later operations would run on a problem and a model that no
                // longer match.
                if (HasFatalFailure()) return;
            }
            const content got = read_content(env_, lp);
            const content want = m.expected();
            ASSERT_EQ(got.obj, want.obj) << "step " << step;
            ASSERT_EQ(got.lb, want.lb) << "step " << step;
            ASSERT_EQ(got.ub, want.ub) << "step " << step;
            ASSERT_EQ(got.rhs, want.rhs) << "step " << step;
            ASSERT_EQ(got.sense, want.sense) << "step " << step;
            ASSERT_EQ(got.entries, want.entries) << "step " << step;
            ASSERT_EQ(got.objoffset, want.objoffset) << "step " << step;
            // Ranges are compared for 'R' rows only, one by one; for other senses the stored value
            // may differ from the model.
            for (int i = 0; i < m.nrows(); ++i)
                if (want.sense[i] == 'R') {
                    ASSERT_EQ(got.rng[i], want.rng[i]) << "step " << step << " row " << i;
                }
            if (named) {
                ASSERT_EQ(got.colnames, want.colnames) << "step " << step;
                ASSERT_EQ(got.rownames, want.rownames) << "step " << step;
            }
            expect_consistent(lp);
            if (HasFatalFailure()) return;
        }
        lp_free(env_, &lp);
    }
};

TEST_F(ModifyProperty, RandomSequencesMatchDenseModel) { run(false, 300); }

TEST_F(ModifyProperty, RandomSequencesWithNamesMatchDenseModel) { run(true, 300); }

}  // namespace
}  // namespace zelmo::test
