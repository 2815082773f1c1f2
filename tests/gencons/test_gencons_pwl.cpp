// Piecewise-linear and absolute-value constraints: breakpoints normalised on
// append, reading back, refusals, the check at a point, and the linear form,
// which admits exactly the points on the function for some value of its
// binaries.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gencons/gencons.hpp"
#include "gencons/indicators.hpp"
#include "gencons/pwl.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

constexpr double kTol = 1e-6;
constexpr double kInf = 1e20;

struct pwl_read {
    int y = -2, x = -2, n = -1;
    double pre = 0, post = 0;
    std::vector<double> bx, by;
};

class PwlTest : public MipTest {
public:
    bool holds_with_sets(const zlmlp* p, const std::vector<double>& v);

protected:
    // x (column 0) in [-4, 5], y (column 1) in [-1000, 1000] and held by an
    // equality row y - w = 0 with a free w (column 2), so y is locked both
    // ways.
    ZLMLPptr small() {
        int status = -1;
        ZLMLPptr lp = ZLMcreateprob(env_, &status, "pwl");
        const double lb[] = {-4, -1000, -1e20}, ub[] = {5, 1000, 1e20};
        EXPECT_EQ(ZLMnewcols(env_, lp, 3, nullptr, lb, ub, nullptr, nullptr), 0);
        const double rhs = 0;
        const int beg = 0, ind[] = {1, 2};
        const double val[] = {1, -1};
        EXPECT_EQ(ZLMaddrows(env_, lp, 0, 1, 2, &rhs, "E", &beg, ind, val, nullptr, nullptr), 0);
        return lp;
    }
    static zlmlp* raw_of(ZLMLPptr lp) { return reinterpret_cast<zlmlp*>(lp); }
    pwl_read read(ZLMLPptr lp, int which) {
        pwl_read r;
        int surplus = 0;
        const int rc = ZLMgetpwl(env_, lp, which, &r.y, &r.x, &r.pre, &r.post, &r.n, nullptr, nullptr, 0, &surplus);
        EXPECT_EQ(rc, r.n > 0 ? ZLMERR_NEGATIVE_SURPLUS : 0);
        EXPECT_EQ(surplus, -r.n);
        r.bx.resize(static_cast<std::size_t>(r.n));
        r.by.resize(static_cast<std::size_t>(r.n));
        EXPECT_EQ(ZLMgetpwl(env_, lp, which, &r.y, &r.x, &r.pre, &r.post, &r.n, r.bx.data(), r.by.data(), r.n,
                            &surplus),
                  0);
        EXPECT_EQ(surplus, 0);
        return r;
    }
    bool linear_form_holds(zlmlp* p, const std::vector<double>& x) {
        const lp_data* d = p->data;
        std::vector<double> act(static_cast<std::size_t>(d->nrows), 0.0);
        for (int j = 0; j < d->ncols; ++j) {
            if (x[j] < d->lb[j] - kTol || x[j] > d->ub[j] + kTol) return false;
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
                act[d->matind[k]] += d->matval[k] * x[j];
        }
        for (int i = 0; i < d->nrows; ++i) {
            const double r = d->rhs[i];
            if (d->sense[i] == 'L' && act[i] > r + kTol) return false;
            if (d->sense[i] == 'G' && act[i] < r - kTol) return false;
            if (d->sense[i] == 'E' && std::fabs(act[i] - r) > kTol) return false;
        }
        const gc_kind_ops* ops = gc_kind_table(raw_env(), ZLM_CON_INDICATOR);
        const gc_store* s = d->gencons;
        for (int j = 0; s != nullptr && j < s->lists[ZLM_CON_INDICATOR].count; ++j) {
            const gc_holder* h = s->lists[ZLM_CON_INDICATOR].holders[j];
            if (ops->check(raw_env(), h->record, x.data(), h) == 0) return false;
        }
        return true;
    }
    // Some 0/1 values of the added binaries, with the continuous added
    // columns taken from the extension of the point, satisfy the form.
    // The continuous parts follow the binaries in the segment form: try
    // every single segment with its column at x.
    bool some_choice_holds(zlmlp* p, std::vector<double> v, int n0) {
        const int added = p->data->ncols - n0;
        const char* t = p->data->ctype;
        std::vector<int> bins;
        for (int j = n0; j < n0 + added; ++j)
            if (t[j] == 'B') bins.push_back(j);
        const int nb = static_cast<int>(bins.size());
        for (int mask = 0; mask < (1 << nb); ++mask) {
            std::vector<double> w = v;
            for (int b = 0; b < nb; ++b) w[bins[b]] = (mask >> b) & 1;
            if (nb == 1) {
                // u and v as x - x[1] split by b
                for (double u : {0.0, std::fabs(v[0])}) {
                    w[n0] = u;
                    w[n0 + 1] = u == 0 ? std::fabs(v[0]) : 0.0;
                    if (linear_form_holds(p, w)) return true;
                }
            } else {
                for (int j = n0 + nb; j < n0 + added; ++j) w[j] = 0;
                for (int b = 0; b < nb; ++b)
                    if ((mask >> b) & 1) w[n0 + nb + b] = v[0];
                if (linear_form_holds(p, w)) return true;
            }
        }
        return false;
    }
};

TEST_F(PwlTest, BreakpointsAreNormalisedOnAppend) {
    struct {
        const char* what;
        std::vector<double> x, y;
        double pre, post;
        int rc;
        std::vector<double> want_x, want_y;
        double want_pre, want_post;
    } cases[] = {
        {"collinear middle, trailing slope", {0, 1, 2}, {0, 1, 2}, kInf, 1, 0, {0, 2}, {0, 2}, kInf, 1},
        {"collinear middle, no slopes", {0, 1, 2}, {0, 1, 2}, kInf, kInf, 0, {0, 2}, {0, 2}, kInf, kInf},
        {"collinear middle, both slopes", {0, 1, 2}, {0, 1, 2}, 1, 1, 0, {}, {}, 1, 1},
        {"kink kept", {0, 1, 2}, {0, 1, 0}, kInf, kInf, 0, {0, 1, 2}, {0, 1, 0}, kInf, kInf},
        {"a jump", {0, 1, 1, 2}, {0, 1, 3, 3}, kInf, kInf, 0, {0, 1, 1, 2}, {0, 1, 3, 3}, kInf, kInf},
        {"three at one abscissa", {0, 1, 1, 1}, {0, 1, 2, 3}, kInf, kInf, ZLMERR_ILL_DEFINED_PWL, {}, {}, 0, 0},
        {"repeated breakpoint", {0, 1, 1, 2}, {0, 1, 1, 0}, kInf, kInf, 0, {0, 1, 2}, {0, 1, 0}, kInf, kInf},
        {"decreasing", {0, 2, 1}, {0, 1, 2}, kInf, kInf, ZLMERR_ILL_DEFINED_PWL, {}, {}, 0, 0},
        {"jump before the trailing slope", {0, 1, 1}, {0, 1, 2}, kInf, 1, ZLMERR_ILL_DEFINED_PWL, {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = small();
        const int n = static_cast<int>(c.x.size());
        ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 0, c.pre, c.post, n, c.x.data(), c.y.data(), nullptr), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(ZLMgetnumpwl(env_, lp), 0);
        } else {
            const pwl_read r = read(lp, 0);
            EXPECT_EQ(r.y, 1);
            EXPECT_EQ(r.x, 0);
            EXPECT_EQ(r.pre, c.want_pre);
            EXPECT_EQ(r.post, c.want_post);
            if (std::string(c.what) != "collinear middle, both slopes") {
                EXPECT_EQ(r.bx, c.want_x);
                EXPECT_EQ(r.by, c.want_y);
            } else {
                EXPECT_EQ(r.n, 1);  // one real breakpoint left between the sentinels
            }
        }
        ZLMfreeprob(env_, &lp);
    }
}

// What the query gives back adds again to the same function: the files
// write a constraint from its breakpoints and slopes and the readers add
// it so. A jump whose next breakpoint lies on the trailing slope's line
// once lost that breakpoint to the sentinel, and its breakpoints, ending in
// the jump before a slope, were refused (every file kind failed to read).
TEST_F(PwlTest, BreakpointsReadBackAddAgainToTheSameFunction) {
    struct {
        const char* what;
        std::vector<double> x, y;
        double pre, post;
    } cases[] = {
        {"jump, then a breakpoint on the trailing line", {0, 1, 1, 2}, {0, 1, 3, 4}, kInf, 1},
        {"jump, then a breakpoint on the trailing line, both slopes", {0, 1, 1, 2}, {0, 1, 3, 4}, -2, 1},
        {"jump first, then a breakpoint on the trailing line", {1, 1, 2}, {1, 3, 4}, 0, 1},
        {"collinear end without a jump", {0, 1, 2}, {0, 2, 3}, kInf, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = small();
        ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 0, c.pre, c.post, static_cast<int>(c.x.size()), c.x.data(), c.y.data(),
                            nullptr),
                  0);
        const pwl_read first = read(lp, 0);
        ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 0, first.pre, first.post, first.n, first.bx.data(), first.by.data(),
                            nullptr),
                  0);
        const pwl_read again = read(lp, 1);
        EXPECT_EQ(again.pre, first.pre);
        EXPECT_EQ(again.post, first.post);
        EXPECT_EQ(again.bx, first.bx);
        EXPECT_EQ(again.by, first.by);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(PwlTest, AbsoluteValueAndSlopeFormReadBack) {
    ZLMLPptr lp = small();
    ASSERT_EQ(ZLMEaddabs(env_, lp, 1, 0, "abs"), 0);
    pwl_read r = read(lp, 0);
    EXPECT_EQ(r.bx, std::vector<double>{0});
    EXPECT_EQ(r.by, std::vector<double>{0});
    EXPECT_EQ(r.pre, -1);
    EXPECT_EQ(r.post, 1);
    // No breakpoints: the line of slope 2 through (1, 5).
    const double slope = 2;
    ASSERT_EQ(ZLMEaddpwl(env_, lp, 1, 0, nullptr, 1, 1, 5, &slope, 0, nullptr), 0);
    r = read(lp, 1);
    EXPECT_EQ(r.bx, std::vector<double>{1});
    EXPECT_EQ(r.by, std::vector<double>{5});
    EXPECT_EQ(r.pre, 2);
    EXPECT_EQ(r.post, 2);
    // Slopes -1, 0, 1 around breakpoints 0 and 2 through (1, 3).
    const double bx[] = {0, 2}, sl[] = {-1, 0, 1};
    ASSERT_EQ(ZLMEaddpwl(env_, lp, 1, 2, bx, 3, 1, 3, sl, 0, "s"), 0);
    r = read(lp, 2);
    EXPECT_EQ(r.by, (std::vector<double>{3, 3}));
    int idx = -1;
    EXPECT_EQ(ZLMgetpwlindex(env_, lp, "s", &idx), 0);
    EXPECT_EQ(idx, 2);
    char name[8];
    int surplus = 0;
    ASSERT_EQ(ZLMgetpwlname(env_, lp, name, sizeof name, &surplus, 1), 0);
    EXPECT_EQ(name[0], 'p');  // a default name of the kind's letter
    // Refusals leave the store alone.
    double bad_x[] = {0}, bad_y[] = {0};
    EXPECT_EQ(ZLMaddpwl(env_, lp, 1, 9, kInf, kInf, 1, bad_x, bad_y, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMaddpwl(env_, lp, 1, 0, kInf, kInf, 0, bad_x, bad_y, nullptr), ZLMERR_ILL_DEFINED_PWL);
    EXPECT_EQ(ZLMEaddabs(env_, lp, -1, 0, nullptr), ZLMERR_INDEX_RANGE);
    EXPECT_EQ(ZLMgetnumpwl(env_, lp), 3);
    EXPECT_EQ(ZLMgetpwl(env_, lp, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &surplus),
              ZLMERR_INDEX_RANGE);
    ASSERT_EQ(ZLMdelpwl(env_, lp, 0, 1), 0);
    EXPECT_EQ(ZLMgetnumpwl(env_, lp), 1);
    EXPECT_EQ(ZLMgetpwlindex(env_, lp, "s", &idx), 0);
    EXPECT_EQ(idx, 0);
    ZLMfreeprob(env_, &lp);
}

TEST_F(PwlTest, CheckAcceptsAnyValueInsideAJump) {
    ZLMLPptr lp = small();
    const double x[] = {0, 1, 1, 2}, y[] = {0, 1, 3, 3};
    ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 0, kInf, kInf, 4, x, y, nullptr), 0);
    zlmlp* p = reinterpret_cast<zlmlp*>(lp);
    struct {
        double X, Y;
        int violated;
    } pts[] = {{0.5, 0.5, 0}, {1, 2, 0}, {1, 3, 0}, {1, 3.5, 1}, {1.5, 3, 0}, {0.5, 0.7, 1}};
    for (const auto& t : pts) {
        double v[] = {t.X, t.Y, 0};
        EXPECT_EQ(gc_count_violated(raw_env(), p, v), t.violated) << t.X << " " << t.Y;
    }
    ZLMfreeprob(env_, &lp);
}

TEST_F(PwlTest, LinearFormIsExactAtSamplePoints) {
    struct {
        const char* what;
        std::vector<double> x, y;
        double pre, post;
        bool abs;
    } cases[] = {
        {"absolute value", {}, {}, 0, 0, true},
        {"sentinels and a jump", {-1, 0, 0, 2}, {1, 0, 2, 3}, -2, 0.5, false},
        {"bounded, no sentinels", {-4, -1, 1, 5}, {0, 3, -1, 7}, kInf, kInf, false},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> ux(-4, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZLMLPptr lp = small();
        if (c.abs) ASSERT_EQ(ZLMEaddabs(env_, lp, 1, 0, nullptr), 0);
        else
            ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 0, c.pre, c.post, static_cast<int>(c.x.size()), c.x.data(),
                                c.y.data(), nullptr),
                      0);
        const int cols0 = ZLMgetnumcols(env_, lp);
        void* rec = nullptr;
        ASSERT_EQ(gc_get_data(raw_env(), raw_of(lp), ZLM_CON_PWL, 0, &rec), 0);
        const auto* f = static_cast<const pwl_record*>(rec);
        int status = 0;
        zlmlp* p = gc_presolve_copy(raw_env(), raw_of(lp), &status);
        ASSERT_EQ(gc_linearise(raw_env(), p, nullptr, 0, 0, 0), 0);
        EXPECT_GT(p->data->ncols, cols0);
        for (int t = 0; t < 40; ++t) {
            std::vector<double> v(static_cast<std::size_t>(p->data->ncols), 0.0);
            v[0] = t == 0 ? 0.0 : ux(rng);
            v[1] = pwl_value(f, v[0], 0.0);
            v[2] = v[1];
            ASSERT_EQ(gc_reform_complete(raw_env(), p, v.data()), 0);
            EXPECT_TRUE(linear_form_holds(p, v)) << v[0];
            EXPECT_EQ(gc_count_violated(raw_env(), raw_of(lp), v.data()), 0);
            std::vector<double> off = v;
            off[1] += 0.3;
            off[2] = off[1];
            EXPECT_FALSE(some_choice_holds(p, off, cols0)) << v[0];
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

bool sets_hold(const zlmlp* p, const std::vector<double>& v);

bool PwlTest::holds_with_sets(const zlmlp* p, const std::vector<double>& v) {
    return linear_form_holds(const_cast<zlmlp*>(p), v) && sets_hold(p, v);
}

// Special ordered sets at a point: type 1 at most one nonzero member, type
// 2 at most two, next to each other.
bool sets_hold(const zlmlp* p, const std::vector<double>& v) {
    const sos_data* s = p->data->sos;
    for (int k = 0; s != nullptr && k < s->count; ++k) {
        int first = -1, last = -1, nz = 0;
        for (std::int64_t q = s->begin[k]; q < s->begin[k + 1]; ++q)
            if (std::fabs(v[s->index[q]]) > kTol) {
                if (first < 0) first = static_cast<int>(q);
                last = static_cast<int>(q);
                ++nz;
            }
        if (nz > (s->type[k] == '1' ? 1 : 2) || (nz == 2 && last != first + 1)) return false;
    }
    return true;
}

// Some two neighbouring weights of the weight form (columns f..f+n-1,
// every other added column 0) satisfy the rows and sets with x and y of v:
// the pair solves the equality rows in the least-squares sense and is then
// checked.
bool weights_admit(PwlTest* t, const zlmlp* p, std::vector<double> v, int f, int n) {
    const lp_data* d = p->data;
    for (int i = 0; i + 1 < n; ++i) {
        for (int k = 0; k < n; ++k) v[f + k] = 0.0;
        double ata[3] = {0, 0, 0}, atr[2] = {0, 0};
        std::vector<double> a1(static_cast<std::size_t>(d->nrows), 0.0), a2 = a1, r(a1.size());
        for (int q = 0; q < d->nrows; ++q) r[q] = d->rhs[q];
        for (int j = 0; j < d->ncols; ++j)
            for (std::int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
                const int q = d->matind[k];
                if (j == f + i) a1[q] += d->matval[k];
                else if (j == f + i + 1) a2[q] += d->matval[k];
                else r[q] -= d->matval[k] * v[j];
            }
        for (int q = 0; q < d->nrows; ++q) {
            if (d->sense[q] != 'E') continue;
            ata[0] += a1[q] * a1[q];
            ata[1] += a1[q] * a2[q];
            ata[2] += a2[q] * a2[q];
            atr[0] += a1[q] * r[q];
            atr[1] += a2[q] * r[q];
        }
        const double det = ata[0] * ata[2] - ata[1] * ata[1];
        if (std::fabs(det) < 1e-12) continue;
        v[f + i] = (atr[0] * ata[2] - atr[1] * ata[1]) / det;
        v[f + i + 1] = (ata[0] * atr[1] - ata[1] * atr[0]) / det;
        if (t->holds_with_sets(p, v)) return true;
    }
    return false;
}

TEST_F(PwlTest, EachTreatmentHoldsExactlyOnTheFunction) {
    const std::vector<double> jx = {-1, 0, 0, 2}, jy = {1, 0, 2, 3};
    struct tcase {
        const char* what;
        std::vector<double> x, y;
        double pre, post;
        double lbx, ubx;
        int preind, form1;
        int cols, sets;
    } cases[] = {
        // (2, 3) lies on the trailing ray but stays, since the function may
        // not end in the jump before the slope: six breakpoints are stored.
        // Ends clipped to x's bounds: one weight per breakpoint, the jump's
        // two sides in a type-1 set; segments: two rays and two pieces.
        {"weights", jx, jy, -2, 0.5, -4, 5, 1, 1, 6, 2},
        {"weights, open ends", jx, jy, -2, 0.5, -1e9, 1e9, 1, 1, 6, 2},
        {"segments", jx, jy, -2, 0.5, -4, 5, 1, 0, 8, 0},
        {"fixed at the jump", jx, jy, -2, 0.5, 0, 0, 1, 1, 0, 0},
        {"fixed between breakpoints", jx, jy, -2, 0.5, 1, 1, 1, 1, 0, 0},
        {"one piece left", {-4, -1, 1, 2}, {0, 3, -1, 5}, kInf, kInf, -3, -2, 1, 1, 0, 0},
        {"near-collinear point dropped", {0, 1, 2, 3}, {0, 1 + 1e-7, 2, 0}, kInf, kInf, 0, 3, 1, 1, 3, 0},
        {"near-collinear point kept without presolve", {0, 1, 2, 3}, {0, 1 + 1e-7, 2, 0}, kInf, kInf, 0, 3, 0, 1,
         4, 1},
        {"three points without sentinels", {-2, 1, 4}, {4, -1, 2}, kInf, kInf, -4, 5, 1, 1, 3, 0},
    };
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZLMsetintparam(env_, 1030, c.preind), 0);
        ASSERT_EQ(ZLMsetintparam(env_, 2101, c.form1), 0);
        ZLMLPptr lp = small();
        const int zero = 0;
        const char lu[] = {'L', 'U'};
        const double bd[] = {c.lbx, c.ubx};
        const int both[] = {zero, zero};
        ASSERT_EQ(ZLMchgbds(env_, lp, 2, both, lu, bd), 0);
        ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 0, c.pre, c.post, static_cast<int>(c.x.size()), c.x.data(), c.y.data(),
                            nullptr),
                  0);
        void* rec = nullptr;
        ASSERT_EQ(gc_get_data(raw_env(), raw_of(lp), ZLM_CON_PWL, 0, &rec), 0);
        const auto* f = static_cast<const pwl_record*>(rec);
        const int cols0 = ZLMgetnumcols(env_, lp);
        int status = 0;
        zlmlp* p = gc_presolve_copy(raw_env(), raw_of(lp), &status);
        ASSERT_EQ(gc_linearise(raw_env(), p, nullptr, 0, 0, 0), 0);
        EXPECT_EQ(p->data->ncols - cols0, c.cols);
        EXPECT_EQ(p->data->sos != nullptr ? p->data->sos->count : 0, c.sets);
        // x within its bounds (wide ones cut to the function's range)
        const double lo = std::fmax(c.lbx, -6), hi = std::fmin(c.ubx, 6);
        std::uniform_real_distribution<double> ux(lo, hi);
        std::vector<double> xs = {lo, hi};
        for (double b : c.x)
            if (b >= lo && b <= hi) xs.push_back(b);
        for (int t = 0; t < 30; ++t) xs.push_back(ux(rng));
        for (double X : xs) {
            if (c.pre >= kInf && X < c.x.front()) continue;
            if (c.post >= kInf && X > c.x.back()) continue;
            std::vector<double> v(static_cast<std::size_t>(p->data->ncols), 0.0);
            v[0] = X;
            v[1] = v[2] = pwl_value(f, X, 0.0);
            ASSERT_EQ(gc_reform_complete(raw_env(), p, v.data()), 0);
            EXPECT_TRUE(linear_form_holds(p, v) && sets_hold(p, v)) << X;
            EXPECT_EQ(v[1], pwl_value(f, X, 0.0));
            // Off the function: the extension of the shifted point fails, and
            // so does every point of the rows that keeps x and y.
            std::vector<double> off = v;
            off[1] = off[2] = v[1] + 2.5;  // beyond the sides of the jump too
            if (c.cols == 0) { EXPECT_FALSE(linear_form_holds(p, off)) << X; }
            if (c.form1 != 0 && c.sets > 0) {
                EXPECT_TRUE(weights_admit(this, p, v, cols0, c.cols)) << X;
                EXPECT_FALSE(weights_admit(this, p, off, cols0, c.cols)) << X;
            }
        }
        lp_free(raw_env(), &p);
        ZLMfreeprob(env_, &lp);
    }
}

TEST_F(PwlTest, OutsideTheDomainIsInfeasible) {
    // x fixed beyond the last breakpoint of a function without a trailing
    // sentinel: a row keeps x within the domain, so the problem is infeasible.
    ZLMLPptr lp = small();
    const int zero[] = {0, 0};
    const char lu[] = {'L', 'U'};
    const double bd[] = {4, 4};
    ASSERT_EQ(ZLMchgbds(env_, lp, 2, zero, lu, bd), 0);
    const double x[] = {0, 1, 2}, y[] = {0, 1, 0};
    ASSERT_EQ(ZLMaddpwl(env_, lp, 1, 0, kInf, kInf, 3, x, y, nullptr), 0);
    int status = 0;
    zlmlp* p = gc_presolve_copy(raw_env(), raw_of(lp), &status);
    ASSERT_EQ(gc_linearise(raw_env(), p, nullptr, 0, 0, 0), 0);
    for (double Y : {-1.0, 0.0, 2.0, 4.0}) {
        std::vector<double> v = {4, Y, Y};
        EXPECT_FALSE(linear_form_holds(p, v)) << Y;
    }
    lp_free(raw_env(), &p);
    ZLMfreeprob(env_, &lp);
}

TEST_F(PwlTest, ConvexFunctionOfALowerableResultBecomesItsEnvelope) {
    // y only bounded above by a row: it can always be lowered onto f.
    int status = -1;
    ZLMLPptr lp = ZLMcreateprob(env_, &status, "env");
    const double lb[] = {-4, -1000}, ub[] = {5, 1000};
    ASSERT_EQ(ZLMnewcols(env_, lp, 2, nullptr, lb, ub, nullptr, nullptr), 0);
    const double rhs = 100;
    const int beg = 0, ind[] = {1};
    const double val[] = {1};
    ASSERT_EQ(ZLMaddrows(env_, lp, 0, 1, 1, &rhs, "L", &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZLMEaddabs(env_, lp, 1, 0, nullptr), 0);
    int st = 0;
    zlmlp* p = gc_presolve_copy(raw_env(), raw_of(lp), &st);
    ASSERT_EQ(gc_linearise(raw_env(), p, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(p->data->ncols, 2);  // no columns: y >= -x and y >= x
    EXPECT_EQ(p->data->nrows, 3);
    for (double X : {-4.0, -1.5, 0.0, 2.0, 5.0}) {
        std::vector<double> v = {X, std::fabs(X)};
        EXPECT_TRUE(linear_form_holds(p, v)) << X;
        v[1] = std::fabs(X) - 0.3;
        EXPECT_FALSE(linear_form_holds(p, v)) << X;
        v[1] = std::fabs(X) + 7;  // above f: allowed, and restored onto f
        EXPECT_TRUE(linear_form_holds(p, v)) << X;
        ASSERT_EQ(gc_reform_restore(raw_env(), p, v.data()), 0);
        EXPECT_EQ(v[1], std::fabs(X));
    }
    lp_free(raw_env(), &p);
    ZLMfreeprob(env_, &lp);
}

}  // namespace
}  // namespace zelmo::miptest
