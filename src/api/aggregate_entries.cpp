// ZLMEaggregatevars: variable aggregation over a range of columns, exported
// directly rather than through the dispatch tables.
#include "api/frame.hpp"
#include "presolve/aggregator/aggregate.hpp"
#include "problem/problem.hpp"

namespace zelmo {
namespace {

int aggregate_entry(ZLMCENVptr handle, ZLMLPptr handle_lp, int begin, int end, const char* rowmask) {
    zlmenv* env = api_env(handle);
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    zlmlp* lp = reinterpret_cast<zlmlp*>(handle_lp);
    int status = api_check_env(env, lp);
    // The problem and the first column are checked before anything is touched.
    if (status == 0 && !lp_is_valid(lp)) status = ZLMERR_NO_PROBLEM;
    if (status == 0 && begin < 0) status = ZLMERR_INDEX_RANGE;
    if (status == 0) status = aggr_vars(env, lp, begin, end, rowmask);
    return api_finish(env, status);
}

}  // namespace
}  // namespace zelmo

extern "C" ZLMAPI int ZLMEaggregatevars(ZLMCENVptr env, ZLMLPptr lp, int begin, int end, const char* rowmask) {
    return zelmo::aggregate_entry(env, lp, begin, end, rowmask);
}
