// Every dispatched export answers a NULL environment (or channel, or
// problem) without touching anything: a status of 1002, or a zero/NULL value.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <type_traits>

#include "zelmo/zelmo.h"

namespace {

// Calls each function listed in api_null_sweep.inc with a value-initialized argument for every
// parameter, so pointers are null and numbers zero. SWEEP then checks the answer by kind: a STATUS
// entry must return ZLMERR_NO_ENVIRONMENT, and another kind must return a value that is_zero
// accepts.
template <class R, class... A>
R call_zero(R (*f)(A...)) {
    return f(A{}...);
}

// Takes C-variadic entries, whose type the overload above does not match; the call passes the
// named parameters and nothing for the ellipsis.
template <class R, class... A>
R call_zero(R (*f)(A..., ...)) {
    return f(A{}...);
}

struct sweep_result {
    const char* name;
    bool ok;
};

template <class R>
bool is_zero(R r) {
    if constexpr (std::is_pointer_v<R>) return r == nullptr;
    else return r == R{};
}

TEST(ApiNullSweep, EveryExportAnswersMissingEnvironment) {
    int checked = 0;
#define SWEEP(kind, fn)                                                              \
    {                                                                                \
        auto r = call_zero(&fn);                                                     \
        if constexpr (std::string_view(#kind) == "STATUS") {                         \
            EXPECT_EQ(r, ZLMERR_NO_ENVIRONMENT) << #fn;                              \
        } else {                                                                     \
            EXPECT_TRUE(is_zero(r)) << #fn;                                          \
        }                                                                            \
        ++checked;                                                                   \
    }
#include "api_null_sweep.inc"
#undef SWEEP
    // Keeps an empty list from passing as a successful sweep.
    EXPECT_GT(checked, 0);
}

}  // namespace
