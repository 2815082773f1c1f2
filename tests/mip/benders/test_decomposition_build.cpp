// The decomposition build and its completion: the master and the
// subproblems together are the original problem (a known feasible point,
// mapped through, satisfies every row and link, and every row lands in one
// place), small blocks go back to the master, variable-bound rows become
// links, and the linking and eta columns are as the cut rounds need them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/benders/benders_fixture.hpp"

namespace zelmo::benderstest {
namespace {

constexpr double kTol = 1e-9;

// Largest violation of x against the rows of p (no bounds).
double row_violation(const zlmlp* p, const std::vector<double>& x) {
    const lp_data* d = p->data;
    std::vector<double> act(static_cast<std::size_t>(d->nrows), 0.0);
    for (int j = 0; j < d->ncols; ++j)
        for (std::int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) act[d->matind[q]] += d->matval[q] * x[j];
    double worst = 0.0;
    for (int i = 0; i < d->nrows; ++i) {
        if (d->sense[i] != 'G') worst = std::max(worst, act[i] - d->rhs[i]);
        if (d->sense[i] != 'L') worst = std::max(worst, d->rhs[i] - act[i]);
    }
    return worst;
}

double dot(const double* c, const std::vector<double>& x, int n) {
    double v = 0.0;
    for (int j = 0; j < n; ++j) v += c[j] * x[j];
    return v;
}

std::string col_name(ZLMENVptr env, zlmlp* p, int j) {
    char* name = nullptr;
    char store[64];
    int surplus = 0;
    if (ZLMgetcolname(env, reinterpret_cast<ZLMCLPptr>(p), &name, store, sizeof store, &surplus, j, j) != 0) return "?";
    return name;
}

// The decomposition of a generated model, built from the known blocks or
// by the automatic rule, against the model itself.
void check_union(ZLMENVptr env, zlmlp* lp, const twostage::model& md) {
    ASSERT_LT(md.violation(md.feasible), kTol) << "the generator's point";
    const benders_record* r = lp->benders;
    ASSERT_NE(r, nullptr);
    const bend_model* model = r->model;
    const benders_decomposition* d = r->decomposition;
    ASSERT_NE(model, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(r->owns & (kBendOwnsModel | kBendOwnsDecomposition), kBendOwnsModel | kBendOwnsDecomposition);
    EXPECT_EQ(bend_decomposition_ready(lp), 1);
    ASSERT_EQ(d->count, md.scenarios);
    const int m = model->master_columns;
    const zlmlp* master = model->master;
    int first_stage = 0;
    for (int b : md.block) first_stage += b == 0 ? 1 : 0;
    EXPECT_EQ(m, first_stage);
    EXPECT_EQ(model->master_integer, 1);
    // Master point: the master columns, then the eta columns.
    std::vector<double> master_x(static_cast<std::size_t>(master->data->ncols), 0.0);
    double objective = 0.0;
    bend_map_to_master(reinterpret_cast<zlmenv*>(env), model, md.feasible.data(), master_x.data(), &objective);
    EXPECT_NEAR(objective, md.objective(md.feasible), 1e-7);
    EXPECT_LT(row_violation(master, master_x), kTol);
    std::int64_t rows = master->data->nrows;
    double total = dot(master->data->obj, master_x, m);
    double eta_sum = 0.0;
    for (int k = 0; k < d->count; ++k) {
        SCOPED_TRACE("subproblem " + std::to_string(k));
        const bend_subproblem* sp = d->subproblems[k];
        const zlmlp* p = sp->problem;
        ASSERT_EQ(sp->master_columns, m);
        ASSERT_GE(sp->structural, m);
        for (int c = 0; c < m; ++c) EXPECT_EQ(sp->column_map[c], model->master_map[c]);
        std::vector<double> x(static_cast<std::size_t>(p->data->ncols), 0.0);  // linking columns at 0
        double own_objective = 0.0;
        for (int c = 0; c < sp->structural; ++c) {
            const int j = sp->column_map[c];
            EXPECT_EQ(model->column_block[j], c < m ? 0 : k + 1);
            if (c >= m) {
                EXPECT_EQ(model->local_column[j], c);
            }
            x[c] = md.feasible[j];
            if (c < m) {
                EXPECT_EQ(p->data->obj[c], 0.0);
            }
            own_objective += p->data->obj[c] * x[c];
        }
        EXPECT_LT(row_violation(p, x), kTol);
        // Links y >= a x (lower) and y <= a x (upper) hold at the point.
        for (int c = m; c < sp->structural && sp->link_count > 0; ++c) {
            for (std::int64_t l = sp->lower_links[c]; l >= 0; l = sp->link_next[l])
                EXPECT_GE(x[c] + kTol, sp->link_multiplier[l] * x[sp->link_master[l]]);
            for (std::int64_t l = sp->upper_links[c]; l >= 0; l = sp->link_next[l])
                EXPECT_LE(x[c] - kTol, sp->link_multiplier[l] * x[sp->link_master[l]]);
        }
        rows += p->data->nrows + sp->link_count;
        total += md.objsense * own_objective;
        if (sp->eta >= 0) {
            EXPECT_NEAR(master_x[sp->eta], own_objective, 1e-7);
            eta_sum += master_x[sp->eta];
        }
    }
    EXPECT_EQ(rows, md.nrows()) << "every row lands in the master, a subproblem or a link";
    EXPECT_NEAR(total, md.objective(md.feasible), 1e-7);
    EXPECT_NEAR(dot(master->data->obj, master_x, master->data->ncols), md.objective(md.feasible), 1e-7);
    EXPECT_NE(eta_sum, 0.0);
}

TEST_F(BendersTest, TwoStageModelsDecomposeIntoTheirScenarios) {
    const twostage::model models[] = {twostage::newsvendor(4, 5), twostage::facility_location(3, 4, 6),
                                      twostage::farmer(3)};
    for (const twostage::model& md : models) {
        for (bool annotated : {true, false}) {
            SCOPED_TRACE(md.name + (annotated ? " annotated" : " automatic"));
            ZLMLPptr lp = make(md);
            if (annotated) {
                annotate(lp, md.block);
                ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
            } else {
                ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
                benders_record* r = raw(lp)->benders;
                ASSERT_EQ(bend_split_blocks(raw_env(), raw(lp), &r->count, r->partition), 0);
            }
            double t0 = 0.0, t1 = 0.0, t2 = 0.0;
            ASSERT_EQ(ZLMgetdettime(env_, &t0), 0);
            ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
            ASSERT_EQ(ZLMgetdettime(env_, &t1), 0);
            check_union(env_, raw(lp), md);
            // The newsvendor's sales are bounded by the order: one upper
            // link per product and scenario, the rows gone.
            if (md.name == "newsvendor") {
                for (int k = 0; k < md.scenarios; ++k) {
                    const bend_subproblem* sp = raw(lp)->benders->decomposition->subproblems[k];
                    EXPECT_EQ(sp->link_count, 4);
                    EXPECT_EQ(sp->problem->data->nrows, 1);
                }
            }
            // A second call on the unchanged problem builds nothing: the
            // same model, decomposition and subproblem problems, and no
            // work charged beyond a look at the record (an address alone
            // could be the allocator's reuse of a rebuilt model's block).
            const bend_model* before = raw(lp)->benders->model;
            const benders_decomposition* d_before = raw(lp)->benders->decomposition;
            const zlmlp* first_sub = d_before->subproblems[0]->problem;
            const int master_cols = before->master->data->ncols;
            ASSERT_EQ(ZLMgetdettime(env_, &t1), 0);
            ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
            ASSERT_EQ(ZLMgetdettime(env_, &t2), 0);
            EXPECT_EQ(raw(lp)->benders->model, before);
            EXPECT_EQ(raw(lp)->benders->decomposition, d_before);
            EXPECT_EQ(raw(lp)->benders->decomposition->subproblems[0]->problem, first_sub);
            EXPECT_EQ(before->master->data->ncols, master_cols);
            EXPECT_GT(t1 - t0, 0.0);
            EXPECT_LE(t2 - t1, 1e-3 * (t1 - t0));
        }
    }
}

// A master column x0 (integer) and blocks of own columns; each block gets
// three rows: a linking row y1 + y2 + y3 + x0 >= 1 and two own rows.
struct small_builder {
    twostage::model md;
    small_builder() {
        md.name = "small";
        md.col(1, 0, 10, 'I', 0, 0);
    }
    std::vector<int> block(int blk, int columns = 3, int rows = 3, double cost = 1.0) {
        std::vector<int> y;
        for (int c = 0; c < columns; ++c) y.push_back(md.col(cost, 0, 10, 'C', blk, 0));
        std::vector<std::pair<int, double>> link{{0, 1.0}};
        for (int c : y) link.push_back({c, 1.0});
        md.row(link, 'G', 1, blk);
        for (int i = 1; i < rows; ++i) md.row({{y[0], 1.0}, {y[static_cast<std::size_t>(i) % y.size()], 1.0}}, 'L', 8, blk);
        return y;
    }
};

TEST_F(BendersTest, SmallBlocksJoinTheMaster) {
    small_builder b;
    b.block(1);
    const std::vector<int> middle = b.block(2, 2, 2);
    const std::vector<int> last = b.block(3);
    ZLMLPptr lp = make(b.md);
    annotate(lp, b.md.block);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 1, 1), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
    const benders_record* r = raw(lp)->benders;
    EXPECT_EQ(r->count, 2);
    for (int j : middle) EXPECT_EQ(r->partition[j], 0);
    for (int j : last) EXPECT_EQ(r->partition[j], 2);
    EXPECT_EQ(r->model->master_columns, 3);
    EXPECT_EQ(r->model->master_rows, 2);
    EXPECT_EQ(r->decomposition->count, 2);
}

struct refusal_case {
    const char* what;
    bool small_only;  // one block of 2 columns and 2 rows instead of two full ones
    std::vector<int> partition;
    const char* warning;
};

TEST_F(BendersTest, BuildRefusesWhatIsNoDecomposition) {
    const refusal_case cases[] = {
        {"a row joins two subproblems", false, {0, 1, 1, 1, 2, 2, 2}, ""},
        {"every block small", true, {0, 1, 1}, "BENDERS WARNING: no sub-problems left\n"},
        {"no master column", false, {1, 1, 1, 1, 1, 1, 1}, "BENDERS WARNING: empty master\n"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_builder b;
        if (c.small_only) {
            b.block(1, 2, 2);
        } else {
            const std::vector<int> y1 = b.block(1);
            const std::vector<int> y2 = b.block(2);
            b.md.row({{y1[0], 1.0}, {y2[0], 1.0}}, 'L', 3, 1);  // joins the two blocks
        }
        ZLMLPptr lp = make(b.md);
        std::vector<int> part = c.partition;
        int count = 0;
        for (int v : part) count = std::max(count, v);
        benders_decomposition* d = nullptr;
        bend_model* model = nullptr;
        warnings_.clear();
        EXPECT_EQ(bend_build_decomposition(raw_env(), raw(lp), &count, part.data(), &d, &model),
                  ZLMERR_BAD_DECOMPOSITION);
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(warnings_, c.warning);
        bend_free_decomposition(raw_env(), &d);
    }
}

struct link_case {
    const char* what;
    double own, master, rhs;
    int links;
};

// y1 (own) and x0 (a master copy) in one row 'G': a variable bound of y1
// only when the own coefficient is 1 in magnitude, the signs differ and the
// right-hand side is 0.
TEST_F(BendersTest, VariableBoundRowsBecomeLinks) {
    const link_case cases[] = {
        {"1.0 y - 2.5 x >= 0", 1.0, -2.5, 0.0, 1},
        {"right-hand side 0.1", 1.0, -2.5, 0.1, 0},
        {"coefficient 1.5 on y", 1.5, -2.5, 0.0, 0},
        {"same signs", 1.0, 2.5, 0.0, 0},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        small_builder b;
        const std::vector<int> y = b.block(1);
        b.md.row({{y[0], c.own}, {0, c.master}}, 'G', c.rhs, 1);
        ZLMLPptr lp = make(b.md);
        ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
        ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
        const bend_subproblem* sp = raw(lp)->benders->decomposition->subproblems[0];
        EXPECT_EQ(sp->link_count, c.links);
        EXPECT_EQ(sp->problem->data->nrows, 4 - c.links);
        if (c.links == 1) {
            // y is the first own column, after the one master copy.
            EXPECT_EQ(sp->lower_links[1], 0);
            EXPECT_EQ(sp->upper_links[1], -1);
            EXPECT_EQ(sp->link_master[0], 0);
            EXPECT_DOUBLE_EQ(sp->link_multiplier[0], 2.5);
        }
    }
}

// The linking columns: "__z0__" in every linking row, fixed at 0 when the
// subproblem has an objective (its eta column then measures it) and free
// up to 1e20 otherwise; one "__zeq<row>__" per linking equality.
TEST_F(BendersTest, LinkingAndEtaColumns) {
    for (double cost : {1.0, 0.0, 1e-11}) {
        SCOPED_TRACE(cost);
        small_builder b;
        const std::vector<int> y = b.block(1, 3, 3, cost);
        b.md.row({{y[1], 1.0}, {0, 1.0}}, 'E', 2, 1);
        b.md.row({{y[2], 1.0}, {0, 1.0}}, 'E', 3, 1);
        b.md.row({{y[1], 1.0}, {y[2], 1.0}}, 'E', 5, 1);  // own only: no linking row
        ZLMLPptr lp = make(b.md);
        for (int j = 0; j < b.md.ncols(); ++j) {
            ASSERT_EQ(ZLMchgname(env_, lp, 'c', j, ("c" + std::to_string(j)).c_str()), 0);
        }
        ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
        ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
        const bend_model* model = raw(lp)->benders->model;
        const bend_subproblem* sp = raw(lp)->benders->decomposition->subproblems[0];
        zlmlp* p = sp->problem;
        const bool objective = cost > 1e-10;
        EXPECT_EQ(p->probtype, kProbLp);
        ASSERT_EQ(p->data->ncols, sp->structural + 3);
        EXPECT_EQ(col_name(env_, p, sp->structural), "__z0__");
        EXPECT_EQ(col_name(env_, p, sp->structural + 1), "__zeq3__");
        EXPECT_EQ(col_name(env_, p, sp->structural + 2), "__zeq4__");
        EXPECT_EQ(p->data->matcnt[sp->structural], 3);  // rows 0, 3 and 4
        EXPECT_EQ(p->data->ub[sp->structural], objective ? 0.0 : 1e20);
        EXPECT_EQ(p->data->matval[p->data->matbeg[sp->structural + 1]], -1.0);
        EXPECT_EQ(model->master->data->ncols, objective ? 2 : 1);
        if (objective) {
            EXPECT_EQ(sp->eta, 1);
            EXPECT_EQ(col_name(env_, model->master, 1), "__eta_0__");
            // Bound propagation lifts the own columns' lower bounds (y2 +
            // y3 = 5), and with them the eta column's.
            EXPECT_DOUBLE_EQ(model->master->data->lb[1], 5.0);
            EXPECT_DOUBLE_EQ(sp->objective_lower, 5.0);
            EXPECT_EQ(model->master->data->ub[1], 1e20);
            EXPECT_EQ(model->master->data->ctype[1], 'C');
        } else {
            EXPECT_EQ(sp->eta, -1);
        }
    }
}

TEST_F(BendersTest, MaximisationIsMinimisedInTheSubproblems) {
    small_builder b;
    b.block(1, 3, 3, 2.0);
    b.md.objsense = ZLM_MAX;
    b.md.ub[1] = ZLM_INFBOUND;  // objective -2 y1 unbounded below
    ZLMLPptr lp = make(b.md);
    // Without presolve the build keeps the bounds as given, rather than
    // those the rows imply.
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_PREIND, 0), 0);
    ASSERT_EQ(benders_read_partition(raw_env(), raw(lp), 0, 0), 0);
    ASSERT_EQ(benders_build(raw_env(), raw(lp)), 0);
    const bend_model* model = raw(lp)->benders->model;
    const bend_subproblem* sp = raw(lp)->benders->decomposition->subproblems[0];
    EXPECT_EQ(sp->problem->data->objsense, ZLM_MIN);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(sp->problem->data->obj[c], -2.0);
    EXPECT_EQ(sp->objective_bounded, 0);
    EXPECT_EQ(model->master->data->objsense, ZLM_MAX);
    EXPECT_EQ(model->master->data->obj[sp->eta], -1.0);
    EXPECT_EQ(model->master->data->lb[sp->eta], -1e20);
    // The objective of a point reads in the problem's own sense.
    std::vector<double> x(4, 1.0), mx(2, 0.0);
    double v = 0.0;
    bend_map_to_master(raw_env(), model, x.data(), mx.data(), &v);
    EXPECT_DOUBLE_EQ(v, -(1.0 + 6.0));
    EXPECT_DOUBLE_EQ(mx[1], -6.0);
}

}  // namespace
}  // namespace zelmo::benderstest
