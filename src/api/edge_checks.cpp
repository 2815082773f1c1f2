// The stubs' own argument checks (see edge_checks.hpp).
#include "api/edge_checks.hpp"

#include <cmath>

#include "api/dispatch.hpp"
#include "env/errors.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/qconstrs.hpp"

namespace zelmo {

namespace {

constexpr double kDblMax = 1.7976931348623157e308;

// A remote environment has no local record to print through with
// arguments: its tables print the plain message.
template <class... Args>
int refuse(ZLMCENVptr handle, int code, const Args&... args) {
    if (zlmenv* env = api_resolve(handle); env != nullptr)
        err_print(env, code, args...);
    else
        api_report_error(handle, code);
    return code;
}

int scan(ZLMCENVptr env, const double* v, std::int64_t first, std::int64_t end, std::int64_t shown) {
    for (std::int64_t k = first; k < end; ++k) {
        if (std::isnan(v[k])) return refuse(env, ZLMERR_NAN, static_cast<long long>(shown + k - first));
        if (v[k] > kDblMax || v[k] < -kDblMax)
            return refuse(env, ZLMERR_DBL_MAX, static_cast<long long>(shown + k - first), kDblMax);
    }
    return 0;
}

zlmlp* valid_lp(const void* lp) {
    auto* p = static_cast<zlmlp*>(const_cast<void*>(lp));
    return lp_is_valid(p) ? p : nullptr;
}

template <class Beg>
int sparse(ZLMCENVptr handle, const void* lp, const Beg* beg, const int* cnt, const double* val) {
    zlmlp* p = valid_lp(lp);
    zlmenv* env = api_resolve(handle);
    if (p == nullptr || env == nullptr || beg == nullptr || cnt == nullptr || val == nullptr) return 0;
    const std::int32_t n = lp_num_cols(env, p);
    // Columns with a bad count or begin are the worker's to report; only
    // the values of well-formed columns are read.
    for (std::int32_t j = 0; j < n; ++j) {
        if (beg[j] < 0 || cnt[j] <= 0) continue;
        const auto first = static_cast<std::int64_t>(beg[j]);
        if (int rc = scan(handle, val, first, first + cnt[j], first); rc != 0) return rc;
    }
    return 0;
}

}  // namespace

int edge_count(ZLMCENVptr env, std::int64_t n) { return n < 0 ? refuse(env, ZLMERR_BAD_ARGUMENT) : 0; }

int edge_need(ZLMCENVptr env, const void* p) { return p == nullptr ? refuse(env, ZLMERR_NULL_POINTER) : 0; }

int edge_need(ZLMCENVptr env, const void* p, std::int64_t n) {
    return p == nullptr && n > 0 ? refuse(env, ZLMERR_NULL_POINTER) : 0;
}

int edge_finite(ZLMCENVptr env, double v) { return scan(env, &v, 0, 1, 0); }

int edge_finite(ZLMCENVptr env, const double* v, std::int64_t n) {
    return v == nullptr ? 0 : scan(env, v, 0, n, 0);
}

int edge_finite_dim(ZLMCENVptr handle, const void* lp, char dim, const double* v) {
    zlmlp* p = valid_lp(lp);
    zlmenv* env = api_resolve(handle);
    if (p == nullptr || env == nullptr || v == nullptr) return 0;
    std::int64_t n = 0;
    switch (dim) {
        case 'c': n = lp_num_cols(env, p); break;
        case 'r': n = lp_num_rows(env, p); break;
        case 'q': n = qcp_get_num_qconstrs(env, p); break;
        default: return 0;
    }
    return scan(handle, v, 0, n, 0);
}

int edge_finite_sparse(ZLMCENVptr env, const void* lp, const int* beg, const int* cnt, const double* val) {
    return sparse(env, lp, beg, cnt, val);
}

int edge_finite_sparse(ZLMCENVptr env, const void* lp, const long long* beg, const int* cnt, const double* val) {
    return sparse(env, lp, beg, cnt, val);
}

}  // namespace zelmo
