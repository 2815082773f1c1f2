// The cone record of the quadratic constraints and propagation through it
// and through a separable quadratic objective. The record is built from
// constraints put in through the store; propagation must never remove a
// point that satisfies the quadratic and linear rows and the cutoff, which
// enumeration checks on small random problems.
#include <cmath>
#include <memory>
#include <random>
#include <tuple>

#include "mip/mip_solve_state.hpp"
#include "mip/presolve/propagation/cone_record.hpp"
#include "mip/presolve/propagation/propagate.hpp"
#include "mip/search/nodes/node_workspace.hpp"
#include "presolve/presolve_fixture.hpp"
#include "prop_harness.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "qp/qp.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

// Tests the cone record built from quadratic constraints and the bound propagation that reads it.
// record() puts linear rows and squares into a problem, builds the record into state_ and returns
// a pointer to it, while make_record writes one by hand so that a single constraint can be tried
// without the build. Either record is hung on a prop_view whose lo and up vectors propagate_all
// tightens in place; the objective test fills the view's objective fields instead. Results are
// compared with hand-computed boxes or with an enumeration of integer points, and the last test
// makes allocations fail during the build.
struct square {
    int col;
    double coef;
};
struct quad_con {
    std::vector<square> terms;  // the squares as put into the store
    // 'L' means <= 0 and 'G' means >= 0, as record() adds each constraint with right-hand side 0.
    char sense;
};

// state_ holds the slot with the record, so what record() returns should be used only until the
// next build or TearDown.
class QuadraticPropagation : public PresolveTest {
protected:
    void TearDown() override {
        // Clears the slot through the record's own release function, which still needs env_; the
        // base TearDown must therefore come after it.
        if (state_ != nullptr) bc_slot_set_with(env_, &state_->cone_record_slot, nullptr, mpre_cone_free_content);
        PresolveTest::TearDown();
    }

    // The problem of the linear rows with the constraints added through
    // the store, and its cone record.
    const cone_record* record(const small_lp& s, const std::vector<quad_con>& cons) {
        zlmlp* lp = build(s);
        for (const quad_con& q : cons) {
            std::vector<int> idx;
            std::vector<double> val;
            for (const square& t : q.terms) idx.push_back(t.col), val.push_back(t.coef);
            // idx serves as both the row and the column index list, so term k is val[k] times the
            // square of column idx[k].
            EXPECT_EQ(qcp_add_qconstr(env_, lp, 0, static_cast<int>(idx.size()), q.sense, nullptr, 0.0, nullptr,
                                      idx.data(), idx.data(), val.data(), nullptr),
                      0);
        }
        if (state_ == nullptr) state_ = std::make_unique<mip_solve_state>();
        EXPECT_EQ(mpre_cone_build(env_, lp, state_.get()), 0);
        return mpre_cone_of(state_.get());
    }

    std::unique_ptr<mip_solve_state> state_;
};

// Turns dense rows into the sparse entries of a small_lp, leaving zeros out, and gives every
// column the box [-10, 10].
small_lp linear_rows(int cols, const std::vector<std::vector<double>>& rows, const std::vector<double>& rhs,
                     const std::string& sense) {
    small_lp s;
    s.cols = cols;
    s.rows = static_cast<int>(rows.size());
    for (int i = 0; i < s.rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (rows[i][j] != 0) s.entries.push_back({i, j, rows[i][j]});
    s.rhs = rhs;
    s.sense = sense;
    s.lb.assign(cols, -10);
    s.ub.assign(cols, 10);
    return s;
}

// Copies the half-open range [b, e), the form in which the record's begin arrays delimit a
// constraint: entries begin[i] to begin[i + 1] - 1.
template <class T>
std::vector<T> range_of(const T* a, std::int64_t b, std::int64_t e) {
    return std::vector<T>(a + b, a + e);
}

TEST_F(QuadraticPropagation, ConeRecordExamples) {
    struct cone_case {
        const char* what;
        small_lp rows;
        quad_con con;
        // orig keeps the columns as stored, the head first; sq_col has those after rewriting. With
        // 2x - 4z = 0, x is 2z, so x^2 is 4 z^2: column 0 stays in orig while sq_col has column 3
        // with weight 4.
        std::vector<int> orig, sq_col;
        std::vector<double> sq_coef;
        bool linear_part;
        // Used only when linear_part is true: a mixed term is mx_q * x^2 + mx_l * x, and lin_*
        // holds the purely linear rest. The order of the fields matters, since the cases are
        // filled by position.
        std::vector<int> mx_col{}, lin_col{};
        std::vector<double> mx_q{}, mx_l{}, lin_coef{};
        double rhs = 0;
    };
    // Columns x1 x2 y (and z, h, b, t as named) in a row that keeps each
    // in several places where no rewriting is wanted.
    const cone_case cases[] = {
        {"x1^2 + x2^2 - y^2 <= 0: the head first", linear_rows(3, {{1, 1, 1}}, {9}, "L"),
         {{{0, 1}, {1, 1}, {2, -1}}, 'L'}, {2, 1, 0}, {2, 1, 0}, {-1, 1, 1}, false},
        {"the same as a 'G' constraint", linear_rows(3, {{1, 1, 1}}, {9}, "L"), {{{0, -1}, {1, -1}, {2, 1}}, 'G'},
         {2, 1, 0}, {2, 1, 0}, {-1, 1, 1}, false},
        {"x only in 2x - 4z = 0 becomes z with weight 4",
         linear_rows(4, {{2, 0, 0, -4}, {0, 1, 1, 1}}, {0, 9}, "EL"), {{{0, 1}, {1, 1}, {2, -1}}, 'L'}, {2, 1, 0},
         {2, 1, 3}, {-1, 1, 4}, false},
        {"x only in 2x - 4z >= 0 is no multiple of z: it stays x",
         linear_rows(4, {{2, 0, 0, -4}, {0, 1, 1, 1}}, {0, 9}, "GL"), {{{0, 1}, {1, 1}, {2, -1}}, 'L'}, {2, 1, 0},
         {2, 1, 0}, {-1, 1, 1}, false},
        {"x^2 + b^2 - h^2 with h - b = 1 and 2h - t + 3x = 1 is x^2 + 3x <= t",
         linear_rows(4, {{0, -1, 1, 0}, {3, 0, 2, -1}}, {1, 1}, "EE"), {{{0, 1}, {1, 1}, {2, -1}}, 'L'}, {2, 1, 0},
         {}, {}, true, {0}, {3}, {1}, {3}, {-1}, 0},
        {"no other term in 2h - t = 1: three squares",
         linear_rows(4, {{0, -1, 1, 0}, {0, 0, 2, -1}}, {1, 1}, "EE"), {{{0, 1}, {1, 1}, {2, -1}}, 'L'}, {2, 1, 0},
         {2, 1, 0}, {-1, 1, 1}, false},
    };
    // How the parabolic case comes out: h - b = 1 gives h^2 - b^2 = h + b = 2h - 1, and the second
    // row gives 2h - 1 = t - 3x. So x^2 + b^2 - h^2 <= 0 turns into x^2 + 3x - t <= 0, with one
    // mixed term on x (1 and 3) and one linear term on t (-1).
    for (const cone_case& c : cases) {
        SCOPED_TRACE(c.what);
        const cone_record* r = record(c.rows, {c.con});
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->ncons, 1);
        EXPECT_EQ(range_of(r->orig_col, r->orig_begin[0], r->orig_begin[1]), c.orig);
        EXPECT_EQ(range_of(r->sq_col, r->sq_begin[0], r->sq_begin[1]), c.sq_col);
        EXPECT_EQ(range_of(r->sq_coef, r->sq_begin[0], r->sq_begin[1]), c.sq_coef);
        ASSERT_EQ(r->lin_begin != nullptr, c.linear_part);
        if (!c.linear_part) {
            // Compares the pointers, not the contents: without a linear part both names stand for
            // one array, so code that frees or replaces one must mind the other.
            EXPECT_EQ(r->sq_begin, r->orig_begin);
            continue;
        }
        EXPECT_EQ(range_of(r->mx_col, r->mx_begin[0], r->mx_begin[1]), c.mx_col);
        EXPECT_EQ(range_of(r->mx_qcoef, r->mx_begin[0], r->mx_begin[1]), c.mx_q);
        EXPECT_EQ(range_of(r->mx_lcoef, r->mx_begin[0], r->mx_begin[1]), c.mx_l);
        EXPECT_EQ(range_of(r->lin_col, r->lin_begin[0], r->lin_begin[1]), c.lin_col);
        EXPECT_EQ(range_of(r->lin_coef, r->lin_begin[0], r->lin_begin[1]), c.lin_coef);
        EXPECT_EQ(r->con_rhs[0], c.rhs);
        // x and t each lead to the constraint, b and h no longer.
        EXPECT_EQ(r->col_con_begin[1] - r->col_con_begin[0], 1);
        EXPECT_EQ(r->col_con_begin[4] - r->col_con_begin[3], 1);
        EXPECT_EQ(r->col_con_begin[3] - r->col_con_begin[1], 0);
        // A clone holds the same, the mixed terms again behind the squares.
        cone_record* copy = nullptr;
        ASSERT_EQ(mpre_cone_clone(env_, &copy, r), 0);
        EXPECT_EQ(copy->mx_col, copy->sq_col + copy->sq_begin[1]);
        EXPECT_EQ(range_of(copy->mx_lcoef, 0, 1), c.mx_l);
        EXPECT_EQ(range_of(copy->col_con, 0, copy->col_con_begin[4]), range_of(r->col_con, 0, r->col_con_begin[4]));
        mpre_cone_free(env_, &copy);
        EXPECT_EQ(copy, nullptr);
    }
    // Without quadratic constraints the record has none.
    const cone_record* none = record(linear_rows(2, {{1, 1}}, {1}, "L"), {});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->ncons, 0);
}

// A record of one separable constraint written directly.
struct sep_con {
    // Together the parts mean: the sum of coef x^2, of g x^2 + u x and of the linear terms is at
    // most rhs.
    std::vector<square> squares;
    std::vector<std::tuple<int, double, double>> mixed;  // column, g, u
    std::vector<square> linear;
    double rhs;
};

// Writes by hand the layout that ConeRecordExamples checks: squares first, mixed terms right
// behind them in the same arrays. The map from columns to the constraint is not set; the caller
// must supply it before propagating, and must free the record.
cone_record* make_record(zlmenv* env, int ncols, const sep_con& c) {
    cone_record* r = nullptr;
    const auto nsq = static_cast<std::int64_t>(c.squares.size()), nmx = static_cast<std::int64_t>(c.mixed.size()),
               nlin = static_cast<std::int64_t>(c.linear.size());
    EXPECT_EQ(mpre_cone_create(env, &r, ncols, 1, nsq + nmx), 0);
    r->orig_begin[0] = 0;
    r->orig_begin[1] = nsq + nmx;
    for (std::int64_t k = 0; k < nsq; ++k) r->sq_col[k] = c.squares[k].col, r->sq_coef[k] = c.squares[k].coef;
    // With squares alone nothing below is set: sq_begin stays as mpre_cone_create left it and
    // c.rhs is not copied, so such a case must have rhs 0, as those in ConstraintExamples do.
    if (nmx + nlin > 0) {
        auto take64 = [&](std::int64_t n) { return mem_env_alloc_array<std::int64_t>(env, n); };
        // sq_begin needs an array of its own here, as it ends at nsq while orig_begin ends at nsq
        // + nmx.
        r->sq_begin = take64(2);
        r->mx_begin = take64(2);
        r->lin_begin = take64(2);
        r->mx_lcoef = mem_env_alloc_array<double>(env, std::max<std::int64_t>(nmx, 1));
        r->lin_col = mem_env_alloc_array<std::int32_t>(env, std::max<std::int64_t>(nlin, 1));
        r->lin_coef = mem_env_alloc_array<double>(env, std::max<std::int64_t>(nlin, 1));
        r->con_rhs = mem_env_alloc_array<double>(env, 1);
        r->sq_begin[0] = 0, r->sq_begin[1] = nsq;
        r->mx_begin[0] = 0, r->mx_begin[1] = nmx;
        r->lin_begin[0] = 0, r->lin_begin[1] = nlin;
        // These point into the square arrays and are no allocations of their own.
        r->mx_col = r->sq_col + nsq;
        r->mx_qcoef = r->sq_coef + nsq;
        for (std::int64_t k = 0; k < nmx; ++k) {
            r->mx_col[k] = std::get<0>(c.mixed[k]);
            r->mx_qcoef[k] = std::get<1>(c.mixed[k]);
            r->mx_lcoef[k] = std::get<2>(c.mixed[k]);
        }
        for (std::int64_t k = 0; k < nlin; ++k) r->lin_col[k] = c.linear[k].col, r->lin_coef[k] = c.linear[k].coef;
        r->con_rhs[0] = c.rhs;
    }
    return r;
}

// Propagates the view (every entry, no work limit) and returns the
// infeasible flag.
int propagate_all(zlmenv* env, proptest::ViewBuilder& b, prop_view& v) {
    std::int64_t changes = 0;
    return mpre_propagate_bounds(env, nullptr, b.workspace(), &v, 3, 1, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                 &changes, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(QuadraticPropagation, ConstraintExamples) {
    struct prop_case {
        const char* what;
        std::string types;
        std::vector<double> lb, ub;
        sep_con con;
        std::vector<double> lattice;  // (step, offset) per column, or empty
        int infeasible;
        std::vector<double> want_lb, want_ub;
    };
    const double inf = 1e20;
    const prop_case cases[] = {
        {"x^2 - y <= 0, y at 4: x <= 2 + 1e-6", "CC", {0, 4}, {10, 4}, {{{0, 1}}, {}, {{1, -1}}, 0}, {}, 0,
         {0, 4}, {2 + 1e-6, 4}},
        {"x^2 + y^2 <= 0 on [-1, 1]", "CC", {-1, -1}, {1, 1}, {{{0, 1}, {1, 1}}, {}, {}, 0}, {}, 0, {-1e-6, -1e-6},
         {1e-6, 1e-6}},
        {"x^2 + y^2 <= 0 over integers", "II", {-1, -1}, {1, 1}, {{{0, 1}, {1, 1}}, {}, {}, 0}, {}, 0, {0, 0},
         {0, 0}},
        {"a concave term with an infinite bound yields nothing", "CC", {-inf, -5}, {inf, 5},
         {{{0, -1}, {1, 1}}, {}, {}, 0}, {}, 0, {-inf, -5}, {inf, 5}},
        {"x^2 + y >= 4 with y <= 3: x >= 1", "IC", {0, 0}, {5, 3}, {{{0, -1}}, {}, {{1, -1}}, -4}, {}, 0, {1, 0},
         {5, 3}},
        {"y^2 - 0.6y <= -0.05 on the lattice of halves: y = 0.5", "C", {-2}, {2}, {{}, {{0, 1, -0.6}}, {}, -0.05},
         {0.5, 0}, 0, {0.5}, {0.5}},
        {"y^2 - 0.6y <= -0.06 has no point on the halves", "C", {-2}, {2}, {{}, {{0, 1, -0.6}}, {}, -0.06}, {0.5, 0},
         1, {}, {}},
        {"the same without a lattice", "C", {-2}, {2}, {{}, {{0, 1, -0.6}}, {}, -0.06}, {}, 0,
         {0.3 - std::sqrt(0.03) - 1e-6}, {0.3 + std::sqrt(0.03) + 1e-6}},
        {"one unbounded linear term is bounded: x^2 + z <= 4", "CC", {0, -inf}, {10, 10},
         {{{0, 1}}, {}, {{1, 1}}, 4}, {}, 0, {0, -inf}, {10, 4}},
        {"a tiny coefficient on the unbounded term yields nothing", "CC", {0, -inf}, {10, 10},
         {{{0, 1}}, {}, {{1, 1e-9}}, 4}, {}, 0, {0, -inf}, {10, 10}},
        {"x^2 + y^2 <= 0 with x in [1, 2] is infeasible", "CC", {1, -1}, {2, 1}, {{{0, 1}, {1, 1}}, {}, {}, 0}, {},
         1, {}, {}},
    };
    // The constraints are in <= form, so x^2 + y >= 4 is written -x^2 - y <= -4; with y at most 3
    // it leaves x^2 >= 1. For y^2 - 0.6y <= -0.05 the roots are 0.3 - 0.2 and 0.3 + 0.2, so y lies
    // in [0.1, 0.5] and only 0.5 is a multiple of a half; with -0.06 the interval is about [0.127,
    // 0.473] and holds none.
    for (const prop_case& c : cases) {
        SCOPED_TRACE(c.what);
        proptest::TinyMip mip;
        mip.types = c.types;
        mip.lb = c.lb;
        mip.ub = c.ub;
        proptest::ViewBuilder b(env_, mip);
        std::vector<double> lo = c.lb, up = c.ub;
        prop_view v = b.view(lo, up);
        cone_record* r = make_record(env_, mip.n(), c.con);
        std::vector<std::int64_t> begin(static_cast<std::size_t>(mip.n()) + 1, 0);
        std::vector<std::int32_t> map;
        for (int j = 0; j < mip.n(); ++j) {
            map.push_back(0);
            begin[j + 1] = static_cast<std::int64_t>(map.size());
        }
        r->col_con_begin = begin.data();
        r->col_con = map.data();
        v.qcons = r;
        if (!c.lattice.empty()) v.lattice = c.lattice.data();
        const int infeasible = propagate_all(env_, b, v);
        EXPECT_EQ(infeasible, c.infeasible);
        for (std::size_t j = 0; j < c.want_lb.size(); ++j) {
            // The tolerance is finer than the 1e-6 margin, so the margin itself is checked: 2
            // would fail where 2 + 1e-6 is wanted.
            EXPECT_NEAR(lo[j], c.want_lb[j], 1e-9) << "lower " << j;
            EXPECT_NEAR(up[j], c.want_ub[j], 1e-9) << "upper " << j;
        }
        // The two arrays belong to the vectors, so they must be detached before mpre_cone_free
        // releases what the record holds.
        r->col_con_begin = nullptr;
        r->col_con = nullptr;
        mpre_cone_free(env_, &r);
    }
}

// The separable objective x^2 - 4x under the cutoff 0, its fields read off
// the problem's Q record: x is bounded to [0, 4] within the margins.
TEST_F(QuadraticPropagation, SeparableObjectiveAgainstTheCutoff) {
    small_lp s = linear_rows(1, {{1}}, {10}, "L");
    s.lb = {0};
    s.ub = {10};
    s.obj = {-4};
    zlmlp* lp = build(s);
    // The quadratic part counts half, so a diagonal of 2 gives x^2.
    const double q[1] = {2};
    ASSERT_EQ(qp_copy_qpsep(env_, lp, q), 0);
    ASSERT_NE(lp->q_obj, nullptr);
    const q_matrix* Q = lp->q_obj->q;
    ASSERT_NE(Q, nullptr);
    proptest::TinyMip mip;
    mip.types = "C";
    mip.lb = {0};
    mip.ub = {10};
    mip.obj = {-4};
    mip.cutoff = 0;
    proptest::ViewBuilder b(env_, mip);
    // x^2 - 4x is smallest at x = 2 with value -4, so the cutoff -5 cannot be met; the box is not
    // compared then and the 10.0 is not read.
    for (const auto& [cutoff, infeasible, want_ub] : {std::tuple{0.0, 0, 4 + 1e-6}, std::tuple{-5.0, 1, 10.0}}) {
        SCOPED_TRACE(cutoff);
        std::vector<double> lo = {0}, up = {10};
        prop_view v = b.view(lo, up);
        v.cutoff = cutoff;
        v.obj_q_separable = Q->diagonal;
        v.obj_q_count = Q->nnz_cols;
        v.obj_q_cols = Q->col_list;
        v.obj_q_diag = Q->diag;
        v.obj_dense = lp->data->obj;
        v.obj_sense = 1.0;
        EXPECT_EQ(propagate_all(env_, b, v), infeasible);
        if (infeasible == 0) {
            EXPECT_NEAR(lo[0], 0.0, 1e-9);
            EXPECT_NEAR(up[0], want_ub, 1e-9);
        }
    }
}

// Random cone constraints through the store (with the link and defining
// rows of the parabolic pattern now and then) and a random separable
// objective with a cutoff: every integer point that satisfies the rows,
// the quadratic constraints and the cutoff stays inside the propagated box.
TEST_F(QuadraticPropagation, PropagationKeepsEveryFeasiblePoint) {
    std::mt19937 rng(9305);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int tightened = 0, infeasible = 0;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const int n = pick(4, 5);
        small_lp s;
        s.cols = n;
        proptest::TinyMip mip;
        mip.types = std::string(static_cast<std::size_t>(n), 'I');
        for (int j = 0; j < n; ++j) {
            s.lb.push_back(pick(-3, 0));
            // A column has at most 6 values, which keeps the enumeration at 6^5 = 7776 points or
            // fewer.
            s.ub.push_back(s.lb.back() + pick(1, 5));
        }
        mip.lb = s.lb;
        mip.ub = s.ub;
        // A cone over columns 0..k with head column 2 (x0^2 + x1^2 - x2^2 <= 0
        // style), and with the pattern rows x2 - x1 = W, G x2 + c x0 + d x3 = r.
        quad_con con;
        con.sense = pick(0, 1) == 0 ? 'L' : 'G';
        // Negating the coefficients for 'G' gives the same cone under either sense.
        const double s_sign = con.sense == 'L' ? 1 : -1;
        con.terms = {{0, s_sign}, {1, s_sign}, {2, -s_sign}};
        // Writes the row to s and to mip alike, so the store, the view and the reference check see
        // the same rows.
        auto add_row = [&](std::vector<std::pair<int, double>> terms, char sense, double rhs) {
            proptest::Row r;
            for (auto [j, a] : terms) {
                s.entries.push_back({s.rows, j, a});
                r.cols.push_back(j);
                r.vals.push_back(a);
            }
            r.sense = sense;
            r.rhs = rhs;
            s.sense += sense;
            s.rhs.push_back(rhs);
            mip.rows.push_back(r);
            ++s.rows;
        };
        if (pick(0, 1) == 0) {
            add_row({{2, 1}, {1, -1}}, 'E', pick(0, 2));
            // The | 1 makes the coefficient of x0 odd, hence never 0: -2 and -1 give -1, 0 and 1
            // give 1, 2 gives 3. With 0 the row would lose its third term, the case in which
            // ConeRecordExamples expects three squares to stay.
            add_row({{2, static_cast<double>(pick(1, 2))}, {0, static_cast<double>(pick(-2, 2) | 1)}, {3, -1}}, 'E',
                    pick(-2, 2));
        } else {
            add_row({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 'L', pick(0, 6));
        }
        const cone_record* r = record(s, {con});
        ASSERT_NE(r, nullptr);
        // A separable objective: Q_jj in {0, 1, 2} and small linear costs.
        std::vector<double> qdiag(static_cast<std::size_t>(n)), cost(static_cast<std::size_t>(n));
        std::vector<std::int32_t> qcols;
        for (int j = 0; j < n; ++j) {
            qdiag[j] = pick(0, 2);
            cost[j] = pick(-3, 3);
            if (qdiag[j] != 0) qcols.push_back(j);
        }
        mip.obj = cost;
        const double cutoff = pick(-4, 6);
        proptest::ViewBuilder b(env_, mip);
        std::vector<double> lo = mip.lb, up = mip.ub;
        prop_view v = b.view(lo, up);
        v.qcons = r;
        v.cutoff = cutoff;
        v.obj_q_separable = 1;
        v.obj_q_count = static_cast<std::int32_t>(qcols.size());
        v.obj_q_cols = qcols.data();
        v.obj_q_diag = qdiag.data();
        v.obj_dense = cost.data();
        v.obj_sense = 1.0;
        const int flag = propagate_all(env_, b, v);
        // The reference: rows, the constraint as stored, and the objective
        // (with its quadratic part) at most the cutoff.
        auto feasible = [&](const std::vector<double>& x) {
            double q = 0;
            for (const square& t : con.terms) q += t.coef * x[t.col] * x[t.col];
            if (con.sense == 'L' ? q > 1e-9 : q < -1e-9) return false;
            for (const proptest::Row& row : mip.rows) {
                double a = 0;
                for (std::size_t k = 0; k < row.cols.size(); ++k) a += row.vals[k] * x[row.cols[k]];
                if (row.sense == 'L' ? a > row.rhs + 1e-9 : std::fabs(a - row.rhs) > 1e-9) return false;
            }
            double o = 0;
            for (int j = 0; j < n; ++j) o += cost[j] * x[j] + 0.5 * qdiag[j] * x[j] * x[j];
            return o <= cutoff + 1e-9;
        };
        // Starts at the original lower bounds and walks the original box, not the propagated one,
        // so a point that was cut off is still visited.
        std::vector<double> x(mip.lb);
        for (;;) {
            if (feasible(x)) {
                ASSERT_EQ(flag, 0) << "an infeasibility claimed with a feasible point";
                for (int j = 0; j < n; ++j) {
                    ASSERT_GE(x[j], lo[j] - 1e-9) << "column " << j;
                    ASSERT_LE(x[j], up[j] + 1e-9) << "column " << j;
                }
            }
            // Counts like an odometer: columns at their upper bound go back to the lower one and
            // the next is raised. For two columns in [0, 1] the order is (0,0), (1,0), (0,1),
            // (1,1), after which j reaches n and the loop ends.
            int j = 0;
            while (j < n && x[j] >= mip.ub[j]) x[j] = mip.lb[j], ++j;
            if (j == n) break;
            x[j] += 1;
        }
        if (HasFatalFailure()) return;
        infeasible += flag;
        for (int j = 0; j < n && flag == 0; ++j) tightened += lo[j] > mip.lb[j] || up[j] < mip.ub[j];
    }
    // Propagation that did nothing would pass every check above, so a minimum of tightened columns
    // and of infeasible trials is required.
    EXPECT_GT(tightened, 50);
    EXPECT_GT(infeasible, 10);
}

// Out of memory at any allocation of the build: 1001 and an empty slot.
TEST_F(QuadraticPropagation, OutOfMemoryLeavesTheSlotEmpty) {
    const small_lp rows = linear_rows(4, {{0, -1, 1, 0}, {3, 0, 2, -1}}, {1, 1}, "EE");
    zlmlp* lp = build(rows);
    const int idx[3] = {0, 1, 2};
    const double val[3] = {1, 1, -1};
    ASSERT_EQ(qcp_add_qconstr(env_, lp, 0, 3, 'L', nullptr, 0.0, nullptr, idx, idx, val, nullptr), 0);
    state_ = std::make_unique<mip_solve_state>();
    int failed = 0;
    // Each k lets the failure fall later in the build; once k is past its last allocation the
    // build succeeds.
    for (long k = 1; k < 60; ++k) {
        SCOPED_TRACE(k);
        mem_fault_inject_after(k);
        const int rc = mpre_cone_build(env_, lp, state_.get());
        mem_fault_inject_after(0);
        ASSERT_TRUE(rc == 0 || rc == ZLMERR_NO_MEMORY) << rc;
        if (rc != 0) {
            ++failed;
            EXPECT_EQ(mpre_cone_of(state_.get()), nullptr);
        } else {
            ASSERT_NE(mpre_cone_of(state_.get()), nullptr);
            // A success must bring the whole record: one that fell back to plain squares after a
            // failed allocation is not accepted.
            EXPECT_NE(mpre_cone_of(state_.get())->lin_begin, nullptr);
        }
    }
    // Shows that the injected failures did reach the build, at more than five values of k.
    EXPECT_GT(failed, 5);
}

}  // namespace
}  // namespace zelmo::test
