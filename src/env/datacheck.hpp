// The steps that wrap every public optimizer call, and the data-check
// warnings of the model analysis. Both steps do nothing unless the caller
// asked for analysis (ZLMPARAM_Read_DataCheck 2 with a model-analysis
// callback installed); then the entry step runs the checks of the data and
// the exit step those that need the solution. A root environment installs
// a default callback that prints each finding as a numbered warning on the
// warning channel, at most ten per kind and optimizer call.
#pragma once

#include <cstdint>

#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;
struct zlmlp;

// Rows of the warning table: one per model-analysis issue code.
inline constexpr int kWarnKinds = 46;
// Warnings of one kind printed per optimizer call before the too-many line.
inline constexpr int kWarnLimit = 10;
// Size of the text buffers of a warning and of a formatted object name.
inline constexpr int kWarnBufSize = 1024;

// The handle of the default callback: counts per table row since the last
// entry step, and the problem analysed.
struct api_warn_counts {
    std::int32_t* counts;
    zlmlp* problem;
};

// Installed by the constructor of a root environment and freed by its
// destructor.
int env_datacheck_install(zlmenv* env);
void env_datacheck_free(zlmenv* env);

int api_warn_counts_create(zlmenv* env, api_warn_counts** out);
void api_warn_counts_free(zlmenv* env, api_warn_counts** p);

// The two steps. A nonzero result ends the optimizer call with that status
// (entry) or replaces its success (exit).
int api_optimize_enter(zlmenv* env, zlmlp* lp);
int api_optimize_leave(zlmenv* env, zlmlp* lp);
// An optimizer's run between the two steps; the exit step runs only after
// the entry step and the run succeeded.
template <class Run>
int api_optimize_bracket(zlmenv* env, zlmlp* lp, Run run) {
    int status = api_optimize_enter(env, lp);
    if (status == 0) status = run();
    if (status == 0) status = api_optimize_leave(env, lp);
    return status;
}
// 1 when a model-analysis callback is set and ZLMPARAM_Read_DataCheck is 2.
int api_analysis_active(const zlmenv* env);

// The default model-analysis callback; 1200 for a code without a row.
int api_datacheck_warning(ZLMCENVptr env, const zlmdatawarning* warning, void* counters);
// The warning text of a code ("Unknown modeling issue" without a row).
const char* api_warning_text(int code);
// "variable 'x1'", "constraint 3" and so on, into a kWarnBufSize buffer:
// kind 1 a column, 2 a row, 3 a quadratic, 4 an indicator, 5 a lazy
// constraint, 6 a user cut.
const char* api_warning_object_name(zlmenv* env, zlmlp* lp, int kind, std::int64_t index,
                                    char* buffer);
// The column's name, or NULL when the problem has no column names.
const char* api_warning_column_name(const zlmlp* lp, std::int64_t index);

}  // namespace zelmo
