// Linearised quadratic terms: the checks on filled side records, the
// repair of a point with its objective correction, and the bound fixings
// of the polish's continuous problem.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/mip.hpp"
#include "mip/mip_records.hpp"
#include "mip/quadratic/qlin.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {
namespace {

using Vec = std::vector<double>;

// Columns x0, x1 and the products x0*x1 (column 2) and x1*x1 (column 3).
struct product_lists {
    std::vector<std::int64_t> begin = {0, 1};
    std::vector<std::int32_t> count = {1, 1};
    std::vector<std::int32_t> partner = {1, 1};
    std::vector<std::int32_t> product = {2, 3};
};

TEST(Qlin, ProductsAndSquaresHoldWithinTheTolerance) {
    const product_lists l;
    struct {
        Vec x;
        int products;
        int squares;  // the same x read as squares: x2 stands for x0^2, x3 for x1^2
    } const cases[] = {
        {{2, 3, 6, 9}, 1, 0},            // products exact; x2 = 6 above x0^2 = 4
        {{2, 3, 6 + 1e-6, 9 - 1e-6}, 1, 0},
        {{2, 3, 6.1, 9}, 0, 0},
        {{2, 3, 4, 8}, 0, 1},            // squares below x^2 pass
        {{2, 3, 4 + 2e-5, 9}, 0, 0},
    };
    const std::int32_t square[] = {2, 3}, factor[] = {0, 1};
    for (const auto& c : cases) {
        EXPECT_EQ(qlin_products_hold(nullptr, 2, l.begin.data(), l.count.data(), l.partner.data(), l.product.data(),
                                     c.x.data(), 1e-5),
                  c.products);
        EXPECT_EQ(qlin_squares_hold(nullptr, 2, square, factor, c.x.data(), 1e-5), c.squares);
    }
}

TEST(Qlin, RepairSetsAuxiliaryColumnsAndCorrectsTheObjective) {
    product_lists l;
    miqp_side_record side{};
    side.aux_columns = 2;
    side.term_begin = l.begin.data();
    side.term_count = l.count.data();
    side.term_partner = l.partner.data();
    side.term_product = l.product.data();
    Vec x = {2, 3, 5, 10};
    const Vec obj = {0, 0, 1, -2};
    double objective = 100;
    qlin_repair_point(nullptr, &side, 2, x.data(), obj.data(), &objective);
    EXPECT_EQ(x, (Vec{2, 3, 6, 9}));
    EXPECT_EQ(objective, 100 + 1 * (6 - 5) - 2 * (9 - 10));
}

TEST(Qlin, FixingsOfThePolish) {
    detclock* ticks = clk_dummy_counter();
    const char ctype[] = {'B', 'I', 'C', 'C'};
    const Vec x = {0.4, 2.000001, 1e-7, 0.5};
    const Vec saved_lb = {0, 0, -1e20, 0}, saved_ub = {1, 5, 1e20, 8};
    const Vec scale = {1, 1, 1, 2};
    Vec lb(4), ub(4);
    std::int32_t fixed = 0;
    qlin_fix_integers(1e-5, 4, ctype, lb.data(), ub.data(), saved_lb.data(), saved_ub.data(), x.data(), scale.data(),
                      &fixed, ticks);
    EXPECT_EQ(fixed, 2);
    // A binary at 0.4 is fixed at 0.4, not rounded; an integer within the
    // tolerance is rounded; infinite bounds stay infinite.
    EXPECT_EQ(lb, (Vec{0.4, 2, -1e20, 0}));
    EXPECT_EQ(ub, (Vec{0.4, 2, 1e20, 4}));
    char type = '1';
    std::int64_t begin[] = {0, 2};
    std::int32_t index[] = {2, 3};
    double weight[] = {1, 2};
    const sos_data sets{1, &type, begin, index, weight, nullptr};
    qlin_fix_sos_zeros(1e-5, &sets, ctype, lb.data(), ub.data(), x.data(), scale.data(), ticks);
    EXPECT_EQ(lb[2], 1e-7);
    EXPECT_EQ(ub[2], 1e-7);
    EXPECT_EQ(ub[3], 4);  // 0.5 is no zero
}

}  // namespace
}  // namespace zelmo
