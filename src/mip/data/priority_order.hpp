// Priority orders of the search: the record a problem's MIP extension holds,
// its copy and read workers, and the generation of an order from costs or
// bound ranges.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct zlmlp;

struct priority_order {
    std::int32_t count;
    std::int32_t* columns;
    std::int32_t* priorities;  // NULL when none were given
    std::int32_t* directions;  // NULL when none were given
};

// Order types of the order-type parameter.
inline constexpr int kOrderCost = 1;
inline constexpr int kOrderBounds = 2;
inline constexpr int kOrderScaledCost = 3;

int mip_order_new(zlmenv* env, priority_order** out);
void mip_order_free(zlmenv* env, priority_order** order);
// The problem's order, NULL without one.
priority_order* mip_order_of(const zlmlp* lp);
// Replaces the order (cnt 0 removes it); the problem has no order after a
// failure.
int mip_copy_order(zlmenv* env, zlmlp* lp, int cnt, const int* indices, const int* priority, const int* direction);
// The stored order, or one generated now when the order-type parameter is
// positive; ordspace 0 asks for the length (1207 with the surplus).
int mip_get_order(zlmenv* env, zlmlp* lp, int* cnt_p, int* indices, int* priority, int* direction, int ordspace,
                  int* surplus_p);
// A new order of type 1..3 in three arrays the caller owns.
int order_generate(zlmenv* env, zlmlp* lp, int type, int* count, int** columns, int** priorities, int** directions);

}  // namespace zelmo
