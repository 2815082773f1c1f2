// Shared by the tests of the special divisions of a node: whether an
// integer point lies in a child (its kind and value, its bound list and
// its local cuts), and the check that two children split a set of points
// exactly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "mip/bound_change_list.hpp"
#include "mip/branch/branch.hpp"
#include "mip/cuts/pools/cut_pool.hpp"
#include "mip/mip.hpp"

namespace zelmo::divtest {

using Vec = std::vector<double>;

// One special ordered set over the listed columns, weights 1, 2, ...
struct one_set {
    char type;
    std::int64_t begin[2];
    std::vector<std::int32_t> index;
    std::vector<double> weight;
    sos_data data{};
    one_set(char t, std::vector<std::int32_t> members) : type(t), index(std::move(members)) {
        begin[0] = 0;
        begin[1] = static_cast<std::int64_t>(index.size());
        for (std::size_t p = 0; p < index.size(); ++p) weight.push_back(static_cast<double>(p + 1));
        data.count = 1;
        data.type = &type;
        data.begin = begin;
        data.index = index.data();
        data.weight = weight.data();
    }
    one_set(const one_set&) = delete;
    one_set& operator=(const one_set&) = delete;
};

// The bounds and cuts a child adds to its parent, applied to x.
inline bool in_child(const branch_child& c, const Vec& x) {
    constexpr double tol = 1e-9;
    if (c.column >= 0 && (c.kind == 'U' || c.kind == 'D')) {
        const double v = x[static_cast<std::size_t>(c.column)];
        if (c.kind == 'U' && v < std::ceil(c.value) - tol) return false;
        if (c.kind == 'D' && v > std::floor(c.value) + tol) return false;
    }
    if (c.bounds != nullptr)
        for (std::int32_t k = 0; k < c.bounds->count; ++k) {
            const double v = x[static_cast<std::size_t>(c.bounds->column[k])], b = c.bounds->value[k];
            const char kind = c.bounds->kind[k];
            if ((kind == 'L' || kind == 'B') && v < b - tol) return false;
            if ((kind == 'U' || kind == 'B') && v > b + tol) return false;
        }
    if (c.cuts != nullptr)
        for (std::int32_t k = 0; k < c.cuts->count; ++k) {
            const cut_record* cut = c.cuts->items[k];
            if (cut == nullptr || cut_get_status(cut) < 0) continue;
            double viol = -cut_get_rhs(cut);
            for (int q = 0; q < cut_get_nnz(cut); ++q)
                viol += cut_get_val(cut)[q] * x[static_cast<std::size_t>(cut_get_ind(cut)[q])];
            if (cut_get_sense(cut) == 'E' ? std::fabs(viol) > tol : viol > tol) return false;
        }
    return true;
}

// Every point lies in exactly one of the two children.
inline void expect_partition(const branch_child& a, const branch_child& b, const std::vector<Vec>& points) {
    ASSERT_FALSE(points.empty());
    for (const Vec& x : points) {
        const int in = (in_child(a, x) ? 1 : 0) + (in_child(b, x) ? 1 : 0);
        EXPECT_EQ(in, 1) << "point with x0 = " << x[0] << " lies in " << in << " children";
    }
}

// The integer points of a box, optionally filtered.
template <class Keep>
std::vector<Vec> box_points(const Vec& lb, const Vec& ub, Keep keep) {
    std::vector<Vec> out;
    Vec x = lb;
    for (;;) {
        if (keep(x)) out.push_back(x);
        std::size_t j = 0;
        while (j < x.size() && x[j] + 1 > ub[j] + 1e-9) x[j] = lb[j], ++j;
        if (j == x.size()) return out;
        x[j] += 1;
    }
}

}  // namespace zelmo::divtest
