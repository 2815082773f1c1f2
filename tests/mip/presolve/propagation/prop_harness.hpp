// A tiny MIP held in plain vectors, turned into propagation's view, with a
// brute-force enumeration of its integer points: the reference the
// propagation tests compare against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/bound_rows/bound_row_store.hpp"
#include "mip/presolve/mip_presolve.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/probing/probing.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "zelmo/zelmo.h"

namespace zelmo::proptest {

// cols and vals run in parallel, and sense is 'L', 'G' or 'E'. The order of the entries is free
// here: ViewBuilder sorts a copy, and the sums in feasible() and slack() do not depend on it
// beyond rounding.
struct Row {
    std::vector<std::int32_t> cols;
    std::vector<double> vals;
    char sense;
    double rhs;
};
// The order of members carries meaning: for type '2' feasible() measures adjacency by position in
// this list, not by column index.
struct Sos {
    char type;
    std::vector<std::int32_t> members;
};
// While x[bin] equals active_at, the single column col must satisfy "x[col] sense rhs"; at the
// other value of the binary nothing is asked of col.
struct Indicator {
    std::int32_t bin;
    int active_at;  // 1 or 0
    std::int32_t col;
    char sense;
    double rhs;
};
// Read as: if bin takes value, the bound on target holds. feasible() does not test these, so
// points() lists its points without regard to them; only the view's implication table carries
// them.
struct Implication {
    std::int32_t bin;
    int value;
    std::int32_t target;
    char kind;  // 'L': target >= bound, 'U': target <= bound
    double bound;
};

// One literal of a bound-literal row: '0' x <= 0, '1' x >= 1, 'L' x <= value,
// 'G' x >= value.
struct Literal {
    std::int32_t col;
    char sense;
    double value;
};

// The comparisons are exact, without the 1e-9 allowed for row sums. The value field is ignored for
// '0' and '1', and any sense other than '0', '1' and 'L' is read as 'G'.
inline bool literal_holds(const Literal& l, double x) {
    switch (l.sense) {
        case '0': return x <= 0;
        case '1': return x >= 1;
        case 'L': return x <= l.value;
        default: return x >= l.value;
    }
}

// The tests build this by aggregate initialization, such as {"BBBBBI", lb, ub, rows}, so the order
// of the fields is part of its interface. The fields from sos on have defaults and may be left
// out.
struct TinyMip {
    std::string types;  // 'B', 'I' or 'C' per column
    std::vector<double> lb, ub;
    std::vector<Row> rows;
    std::vector<Sos> sos{};
    std::vector<Indicator> inds{};
    std::vector<Implication> impls{};
    // Either empty or one coefficient per column. A cutoff below 1e75 needs the full vector,
    // because feasible() then reads obj[j] for every column.
    std::vector<double> obj{};
    // 1e75 means no cutoff: feasible() looks at the objective only when the value is strictly
    // smaller.
    double cutoff = 1e75;
    // Bound-literal rows: at least one literal of each holds.
    std::vector<std::vector<Literal>> clauses{};

    int n() const { return static_cast<int>(types.size()); }

    bool feasible(const std::vector<double>& x) const {
        for (const Row& r : rows) {
            double a = 0;
            for (std::size_t k = 0; k < r.cols.size(); ++k) a += r.vals[k] * x[r.cols[k]];
            if ((r.sense == 'L' && a > r.rhs + 1e-9) || (r.sense == 'G' && a < r.rhs - 1e-9) ||
                (r.sense == 'E' && std::fabs(a - r.rhs) > 1e-9))
                return false;
        }
        for (const Sos& s : sos) {
            int first = -1, last = -1, count = 0;
            for (std::size_t k = 0; k < s.members.size(); ++k) {
                // An exact test for zero suits the points of points(), which are reached by whole
                // steps from the lower bounds and carry no rounding noise when those bounds are
                // small integers.
                if (x[s.members[k]] == 0) continue;
                if (first < 0) first = static_cast<int>(k);
                last = static_cast<int>(k);
                ++count;
            }
            if (s.type == '1' && count > 1) return false;
            // The distance between the first and last nonzero position covers the count as well.
            // Nonzeros at positions 1 and 2 give 1 and pass; positions 0 and 2 give 2 and fail,
            // whether or not position 1 is zero.
            if (s.type == '2' && count > 0 && last - first > 1) return false;
        }
        for (const Indicator& d : inds) {
            // Exact comparison again: a fractional binary would match neither 0 nor 1 and leave
            // the indicator idle.
            if (x[d.bin] != d.active_at) continue;
            const double v = x[d.col];
            if ((d.sense == 'L' && v > d.rhs + 1e-9) || (d.sense == 'G' && v < d.rhs - 1e-9) ||
                (d.sense == 'E' && std::fabs(v - d.rhs) > 1e-9))
                return false;
        }
        for (const auto& c : clauses) {
            // Starting from false means that a clause without literals rejects every point.
            bool any = false;
            for (const Literal& l : c) any = any || literal_holds(l, x[l.col]);
            if (!any) return false;
        }
        if (cutoff < 1e75) {
            double o = 0;
            for (int j = 0; j < n(); ++j) o += obj[j] * x[j];
            if (o > cutoff + 1e-9) return false;
        }
        return true;
    }

    // The slack of row r at x: rhs - a x for 'L', a x - rhs otherwise.
    double slack(const std::vector<double>& x, int r) const {
        // For an 'E' row the result is signed, so it can be negative on either 'L' or 'E' rows
        // alike; zero means the row is met exactly.
        const Row& row = rows[r];
        double a = 0;
        for (std::size_t k = 0; k < row.cols.size(); ++k) a += row.vals[k] * x[row.cols[k]];
        return row.sense == 'L' ? row.rhs - a : a - row.rhs;
    }

    // Every integer point of the box [lo, up] that satisfies the model.
    std::vector<std::vector<double>> points(const std::vector<double>& lo, const std::vector<double>& up) const {
        std::vector<std::vector<double>> out;
        // Each column, continuous ones included, takes only the values lo, lo + 1, and so on.
        // Integer points therefore need integral lower bounds, and up - lo must be a whole number
        // for the last step to land on up.
        std::vector<double> x(lo);
        // A crossed box has no points. This must be settled before the loop, which tests x = lo
        // before it looks at any upper bound.
        for (int j = 0; j < n(); ++j)
            if (lo[j] > up[j]) return out;
        // Counts like an odometer with column 0 fastest: the box [0, 1] x [0, 2] gives (0,0),
        // (1,0), (0,1), (1,1), (0,2), (1,2). The work is the product of the column widths, so the
        // bounds must be finite and small.
        while (true) {
            if (feasible(x)) out.push_back(x);
            int j = 0;
            // Columns already at their upper bound go back to lo and carry into the next one. When
            // the carry runs past the last column, every point has been visited.
            while (j < n() && x[j] >= up[j]) {
                x[j] = lo[j];
                ++j;
            }
            if (j == n()) break;
            x[j] += 1;
        }
        return out;
    }
};

// The view's arrays, built from a TinyMip: the column-wise matrix, the row
// view ordered as the solve state orders it, sets, indicators and an
// implication table.
class ViewBuilder {
public:
    ViewBuilder(zlmenv* env, const TinyMip& mip) : env_(env), mip_(mip) {
        const int n = mip.n();
        const int m = static_cast<int>(mip.rows.size());
        std::vector<std::vector<std::pair<int, double>>> by_col(n);
        // Each row pushes its end as the start of the next, which leaves one start too many for
        // the pop after the loop. Rows of 2 and 3 entries give starts 0, 2, 5, cut to 0, 2, and
        // ends 2, 5.
        row_begin_.push_back(0);
        for (int i = 0; i < m; ++i) {
            const Row& r = mip.rows[i];
            // Copies, because the ordering call works on the arrays it is given while the model's
            // rows stay as the test wrote them.
            std::vector<std::int32_t> cols(r.cols);
            std::vector<double> vals(r.vals);
            mpre_order_entries(static_cast<int>(cols.size()), cols.data(), vals.data(), mip.types.c_str(), nullptr);
            row_col_.insert(row_col_.end(), cols.begin(), cols.end());
            row_val_.insert(row_val_.end(), vals.begin(), vals.end());
            row_end_.push_back(static_cast<std::int64_t>(row_col_.size()));
            row_begin_.push_back(static_cast<std::int64_t>(row_col_.size()));
            // Rows are visited in ascending order, so each column's entries come out sorted by row
            // index.
            for (std::size_t k = 0; k < r.cols.size(); ++k) by_col[r.cols[k]].push_back({i, r.vals[k]});
            sense_.push_back(r.sense);
            rhs_.push_back(r.rhs);
        }
        row_begin_.pop_back();
        for (int j = 0; j < n; ++j) {
            col_begin_.push_back(static_cast<std::int64_t>(col_row_.size()));
            col_count_.push_back(static_cast<std::int32_t>(by_col[j].size()));
            for (auto& e : by_col[j]) {
                col_row_.push_back(e.first);
                col_val_.push_back(e.second);
            }
        }
        for (std::size_t i = 0; i < mip.rows.size(); ++i)
            ranges_.push_back(mpre_vector_max_range(row_end_[i] - row_begin_[i], row_col_.data() + row_begin_[i],
                                                    row_val_.data() + row_begin_[i], mip.lb.data(), mip.ub.data()));
        // Sets and the column-to-set map.
        std::vector<std::vector<int>> col_sets(n);
        // Unlike the rows, the sets keep the closing offset: set k spans sos_begin_[k] up to
        // sos_begin_[k + 1]. The per-column lists below use the same layout.
        sos_begin_.push_back(0);
        for (std::size_t k = 0; k < mip.sos.size(); ++k) {
            sos_type_.push_back(mip.sos[k].type);
            for (int j : mip.sos[k].members) {
                sos_col_.push_back(j);
                col_sets[j].push_back(static_cast<int>(k));
            }
            sos_begin_.push_back(static_cast<std::int64_t>(sos_col_.size()));
        }
        col_sos_begin_.push_back(0);
        for (int j = 0; j < n; ++j) {
            for (int k : col_sets[j]) col_sos_.push_back(k);
            col_sos_begin_.push_back(static_cast<std::int64_t>(col_sos_.size()));
        }
        // Indicators with per-binary and per-column lists.
        std::vector<std::vector<int>> of_bin(n), of_col(n);
        for (std::size_t k = 0; k < mip.inds.size(); ++k) {
            const Indicator& d = mip.inds[k];
            ind_col_.push_back(d.col);
            ind_bin_.push_back(d.bin);
            ind_sense_.push_back(d.sense);
            ind_rhs_.push_back(d.rhs);
            // The active value is stored as a sign: 1 for a binary active at 1, -1 for one active
            // at 0.
            ind_compl_.push_back(d.active_at == 1 ? 1 : -1);
            of_bin[d.bin].push_back(static_cast<int>(k));
            of_col[d.col].push_back(static_cast<int>(k));
        }
        // Offsets are pushed for every column, also those without indicators. With three columns
        // and a single indicator on binary 2, bin_begin_ is 0, 0, 0, 1.
        bin_begin_.push_back(0);
        col_ind_begin_.push_back(0);
        for (int j = 0; j < n; ++j) {
            for (int k : of_bin[j]) bin_ind_.push_back(k);
            for (int k : of_col[j]) col_ind_.push_back(k);
            bin_begin_.push_back(static_cast<std::int32_t>(bin_ind_.size()));
            col_ind_begin_.push_back(static_cast<std::int32_t>(col_ind_.size()));
        }
        // Without implications impl_ stays null, and view() passes that null on.
        if (!mip.impls.empty()) {
            // EXPECT rather than ASSERT, here and below: GoogleTest's fatal assertions return from
            // the function, which a constructor does not allow.
            EXPECT_EQ(impl_create(env, &impl_, m, n), 0);
            for (const Implication& e : mip.impls)
                // Stored unrounded: the walks do the rounding.
                EXPECT_EQ(impl_add(env, impl_, mip.lb.data(), mip.ub.data(), e.bin, e.target, e.bound, 'C', e.kind,
                                   e.value, 0),
                          0);
            impl_compact(env, impl_);
        }
        // Only nonzero coefficients are kept, and an objective whose length is not n is left out
        // altogether.
        for (int j = 0; j < n; ++j)
            if (mip.obj.size() == static_cast<std::size_t>(n) && mip.obj[j] != 0) {
                obj_col_.push_back(j);
                obj_val_.push_back(mip.obj[j]);
            }
        EXPECT_EQ(node_ws_create(env, &ws_, n, m, node_ws_row_entries(m, 0, 0, 0)), 0);
        if (!mip.clauses.empty()) {
            // The rows go into a store, watched by one set; the workspace
            // carries both, as node presolve binds the thread's.
            EXPECT_EQ(brow_store_create(env, &store_, n), 0);
            for (const auto& c : mip.clauses) {
                std::vector<std::int32_t> cols;
                std::vector<double> vals;
                std::string senses;
                for (const Literal& l : c) {
                    cols.push_back(l.col);
                    // '0' and '1' literals get their implied bound here, so a test may put
                    // anything in their value field.
                    vals.push_back(l.sense == '0' ? 0.0 : l.sense == '1' ? 1.0 : l.value);
                    senses.push_back(l.sense);
                }
                EXPECT_EQ(brow_store_add_row(env, store_, static_cast<std::int32_t>(c.size()), cols.data(), vals.data(),
                                             senses.data(), nullptr),
                          0);
            }
            EXPECT_EQ(brow_set_create(env, &set_, n, 0, 0), 0);
            // The workspace only receives the pointers; this class keeps its own handles and
            // releases the set and the store through them before it frees the workspace.
            ws_->bound_row_store = store_;
            ws_->bound_row_set = set_;
        }
    }
    ~ViewBuilder() {
        cut_free_bound_row_set(env_, &set_);
        brow_store_free(env_, &store_);
        impl_free(env_, &impl_);
        node_ws_free(env_, &ws_);
    }

    // A view over the bound arrays lb and ub.
    prop_view view(std::vector<double>& lb, std::vector<double>& ub, bool with_ranges = true) {
        // The view borrows everything: lb, ub, this builder and the TinyMip must outlive it, and
        // none of the vectors may be resized meanwhile. Propagation writes tightened bounds
        // straight into the caller's lb and ub. Fields not set here stay zero or null, such as
        // clique_rows, which a test attaches itself.
        prop_view v{};
        v.nrows = static_cast<std::int32_t>(mip_.rows.size());
        v.ncols = mip_.n();
        v.col_begin = col_begin_.data();
        v.col_count = col_count_.data();
        v.col_row = col_row_.data();
        v.col_val = col_val_.data();
        v.row_begin = row_begin_.data();
        v.row_end = row_end_.data();
        v.row_col = row_col_.data();
        v.row_val = row_val_.data();
        v.row_sense = sense_.data();
        v.row_rhs = rhs_.data();
        // These ranges were computed once, from the model's own bounds; tighter lb and ub passed
        // to this call do not change them.
        v.row_range = with_ranges ? ranges_.data() : nullptr;
        v.nsos = static_cast<std::int32_t>(mip_.sos.size());
        v.sos_begin = sos_begin_.data();
        v.sos_col = sos_col_.data();
        v.sos_type = sos_type_.data();
        v.col_sos_begin = col_sos_begin_.data();
        v.col_sos = col_sos_.data();
        v.nind = static_cast<std::int32_t>(mip_.inds.size());
        v.ind_col = ind_col_.data();
        v.ind_bin = ind_bin_.data();
        v.ind_sense = ind_sense_.data();
        v.ind_rhs = ind_rhs_.data();
        v.ind_compl = ind_compl_.data();
        v.bin_ind_begin = bin_begin_.data();
        v.bin_ind = bin_ind_.data();
        v.col_ind_begin = col_ind_begin_.data();
        v.col_ind = col_ind_.data();
        v.col_types = mip_.types.c_str();
        v.ext_types = mip_.types.c_str();
        v.lb = lb.data();
        v.ub = ub.data();
        // The global bounds come from the model while lb and ub come from the caller, so a test
        // can pose a node whose box is smaller than the root's.
        v.global_lb = mip_.lb.data();
        v.global_ub = mip_.ub.data();
        v.impl = impl_;
        v.obj_count = static_cast<std::int32_t>(obj_col_.size());
        v.obj_col = obj_col_.data();
        v.obj_val = obj_val_.data();
        v.obj_max_range = mpre_vector_max_range(v.obj_count, obj_col_.data(), obj_val_.data(), mip_.lb.data(),
                                                mip_.ub.data());
        v.cutoff = mip_.cutoff;
        return v;
    }
    node_workspace* workspace() { return ws_; }
    // The same storage the view's row_range points to. A test may overwrite an entry to mark a
    // row, as the clique-row test does with kCliqueRowRange, but must keep the size.
    std::vector<double>& ranges() { return ranges_; }

private:
    zlmenv* env_;
    // A reference, not a copy: the view takes the types and global bounds directly from the test's
    // TinyMip, so that object has to outlive the builder.
    const TinyMip& mip_;
    std::vector<std::int64_t> col_begin_;
    std::vector<std::int32_t> col_count_, col_row_;
    std::vector<double> col_val_;
    std::vector<std::int64_t> row_begin_, row_end_;
    std::vector<std::int32_t> row_col_;
    std::vector<double> row_val_, rhs_, ranges_;
    std::vector<char> sense_;
    std::vector<std::int64_t> sos_begin_, col_sos_begin_;
    std::vector<std::int32_t> sos_col_, col_sos_;
    std::vector<char> sos_type_, ind_sense_;
    std::vector<std::int32_t> ind_col_, ind_bin_, ind_compl_, bin_begin_, bin_ind_, col_ind_begin_, col_ind_;
    std::vector<double> ind_rhs_;
    std::vector<std::int32_t> obj_col_;
    std::vector<double> obj_val_;
    implication_table* impl_ = nullptr;
    node_workspace* ws_ = nullptr;
    bound_row_store* store_ = nullptr;
    bound_row_set* set_ = nullptr;
};

// Every test gets an environment of its own. Builders and other helpers made in a test body are
// destroyed before TearDown closes the environment they free into.
class PropTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts nonzero so that the assertion passes only if the open call itself reports 0.
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { ZLMcloseZELMO(&env_); }
    zlmenv* env() { return reinterpret_cast<zlmenv*>(env_); }

    ZLMENVptr env_ = nullptr;
};

}  // namespace zelmo::proptest
