// Entry points of sifting: the optimizer call, and the functions a
// column-selection callback uses on the sifting state it receives (read
// the work LP, change its column set and method). The state functions are
// exported directly; each tests the handle and the environment first.
#include "api/frame.hpp"
#include "env/argcheck.hpp"
#include "env/datacheck.hpp"
#include "env/env.hpp"
#include "lpopt/lp_drivers.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "simplex/sifting/sift.hpp"

namespace zelmo {
namespace {

int sift_opt(ZLMCENVptr handle, ZLMLPptr handle_lp) {
    zlmenv* env = api_env(handle);
    auto* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0)
        status = api_optimize_bracket(
            env, lp, [&] { return lpopt_hold_presolve_verdict(env, lp, [&] { return lpopt_drive_sift(env, lp, nullptr); }); });
    return api_finish(env, status);
}

// The handle test and the environment check; nullptr (status in *rc) when
// either fails. A failed handle test is 1002 and is never printed.
zlmenv* open_state(ZLMCENVptr handle, const sifting_state* s, int* rc, bool* silent) {
    *silent = false;
    zlmenv* env = api_env(handle);
    if (env == nullptr) {
        *rc = ZLMERR_NO_ENVIRONMENT;
        *silent = true;
        return nullptr;
    }
    *rc = api_check_env(env, s != nullptr ? s->problem : nullptr);
    return *rc == 0 ? env : nullptr;
}

int finish(zlmenv* env, int rc, bool silent) {
    if (rc != 0 && !silent && env != nullptr) err_report(env, &rc);
    return rc;
}

int count_of(ZLMCENVptr handle, void* state, bool rows) {
    auto* s = static_cast<sifting_state*>(state);
    int rc = 0;
    bool silent = false;
    if (s == nullptr) return -1;
    if (open_state(handle, s, &rc, &silent) == nullptr) return -1;
    return rows ? s->problem->data->nrows : s->problem->data->ncols;
}

enum class range_kind { x, pi, slack, dj };

int get_range(ZLMCENVptr handle, void* state, double* out, int begin, int end, range_kind kind) {
    auto* s = static_cast<sifting_state*>(state);
    int rc = 0;
    bool silent = false;
    zlmenv* env = open_state(handle, s, &rc, &silent);
    if (env == nullptr) return finish(api_env(handle), rc, silent);
    if (s == nullptr || (out == nullptr && begin <= end)) return finish(env, ZLMERR_NULL_POINTER, false);
    if (begin > end) return 0;
    const lp_data* d = s->problem->data;
    static const char* const names[] = {"ZLMsiftgetx", "ZLMsiftgetpi", "ZLMsiftgetslack", "ZLMsiftgetdj"};
    const bool on_rows = kind == range_kind::pi || kind == range_kind::slack;
    if (!api_check_range(env, names[static_cast<int>(kind)], begin, end, 0, on_rows ? d->nrows : d->ncols))
        return finish(env, ZLMERR_INDEX_RANGE, false);
    if (s->work_lp == nullptr) return finish(env, ZLMERR_NO_SOLN, false);
    switch (kind) {
        case range_kind::x: rc = sift_compute_x(env, s, out, begin, end); break;
        case range_kind::pi: rc = lp_get_pi(env, s->work_lp, out, begin, end); break;
        case range_kind::slack: rc = sift_compute_slack(env, s, out, begin, end); break;
        case range_kind::dj: rc = sift_compute_dj(env, s, out, begin, end); break;
    }
    return finish(env, rc < 0 ? -rc : rc, false);
}

// Additions and deletions check every index before anything changes: an
// index outside -rows .. columns - 1, and for additions a column that is
// already in the work LP or named twice, fails with 1200.
int change_cols(ZLMCENVptr handle, void* state, const int* indices, int cnt, bool adding) {
    auto* s = static_cast<sifting_state*>(state);
    int rc = 0;
    bool silent = false;
    zlmenv* env = open_state(handle, s, &rc, &silent);
    if (env == nullptr) return finish(api_env(handle), rc, silent);
    if (s == nullptr) return finish(env, ZLMERR_NULL_POINTER, false);
    if (cnt <= 0) return 0;
    if (s->work_lp == nullptr || s->index_map == nullptr) return finish(env, ZLMERR_NO_SOLN, false);
    rc = sift_check_column_list(env, s, indices, cnt, adding ? 1 : 0);
    if (rc == 0) {
        static_assert(sizeof(int) == sizeof(std::int32_t));
        const auto* list = reinterpret_cast<const std::int32_t*>(indices);
        rc = adding ? sift_add_columns(env, s, list, cnt) : sift_delete_columns(env, s, list, cnt);
    }
    if (rc == 0) {
        s->changed = 1;
        if (adding) s->added += cnt;
        else s->deleted += cnt;
    }
    return finish(env, rc < 0 ? -rc : rc, false);
}

}  // namespace
}  // namespace zelmo

using zelmo::sifting_state;

ZLM_IMPL_3(int, siftopt, (ZLMCENVptr env, ZLMLPptr lp), zelmo::sift_opt(env, lp))

extern "C" ZLMAPI int ZLMsiftgetphase(ZLMCENVptr env, void* state) {
    auto* s = static_cast<sifting_state*>(state);
    int rc = 0;
    bool silent = false;
    if (s == nullptr || zelmo::open_state(env, s, &rc, &silent) == nullptr) return -1;
    return s->phase;
}

extern "C" ZLMAPI int ZLMsiftgetnumrows(ZLMCENVptr env, void* state) { return zelmo::count_of(env, state, true); }
extern "C" ZLMAPI int ZLMsiftgetnumcols(ZLMCENVptr env, void* state) { return zelmo::count_of(env, state, false); }

extern "C" ZLMAPI int ZLMsiftgetobjval(ZLMCENVptr env, void* state, double* objval_p) {
    auto* s = static_cast<sifting_state*>(state);
    int rc = 0;
    bool silent = false;
    zelmo::zlmenv* e = zelmo::open_state(env, s, &rc, &silent);
    if (e == nullptr) return zelmo::finish(zelmo::api_env(env), rc, silent);
    if (s == nullptr || objval_p == nullptr) return zelmo::finish(e, ZLMERR_NULL_POINTER, false);
    if (s->work_lp == nullptr) return zelmo::finish(e, ZLMERR_NO_SOLN, false);
    rc = zelmo::sift_get_objval(e, s, objval_p);
    return zelmo::finish(e, rc < 0 ? -rc : rc, false);
}

extern "C" ZLMAPI int ZLMsiftgetx(ZLMCENVptr env, void* state, double* x, int begin, int end) {
    return zelmo::get_range(env, state, x, begin, end, zelmo::range_kind::x);
}
extern "C" ZLMAPI int ZLMsiftgetpi(ZLMCENVptr env, void* state, double* pi, int begin, int end) {
    return zelmo::get_range(env, state, pi, begin, end, zelmo::range_kind::pi);
}
extern "C" ZLMAPI int ZLMsiftgetslack(ZLMCENVptr env, void* state, double* slack, int begin, int end) {
    return zelmo::get_range(env, state, slack, begin, end, zelmo::range_kind::slack);
}
extern "C" ZLMAPI int ZLMsiftgetdj(ZLMCENVptr env, void* state, double* dj, int begin, int end) {
    return zelmo::get_range(env, state, dj, begin, end, zelmo::range_kind::dj);
}
extern "C" ZLMAPI int ZLMsiftaddcols(ZLMCENVptr env, void* state, const int* indices, int cnt) {
    return zelmo::change_cols(env, state, indices, cnt, true);
}
extern "C" ZLMAPI int ZLMsiftdelcols(ZLMCENVptr env, void* state, const int* indices, int cnt) {
    return zelmo::change_cols(env, state, indices, cnt, false);
}
extern "C" ZLMAPI int ZLMsiftsetmethod(ZLMCENVptr env, void* state, int method) {
    auto* s = static_cast<sifting_state*>(state);
    int rc = 0;
    bool silent = false;
    zelmo::zlmenv* e = zelmo::open_state(env, s, &rc, &silent);
    if (e == nullptr) return zelmo::finish(zelmo::api_env(env), rc, silent);
    if (s == nullptr) return zelmo::finish(e, ZLMERR_NULL_POINTER, false);
    if (method != s->work_method) {
        s->work_method = method;
        s->changed = 1;
    }
    return 0;
}
