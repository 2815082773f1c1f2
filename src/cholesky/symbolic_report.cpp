// The statistics block of a symbolic analysis.
#include "cholesky/cholesky.hpp"
#include "cholesky/symbolic_parts.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Widths shown on one line of the histogram.
constexpr std::int32_t kWidthsPerBlock = 9;

}  // namespace

// The summary lines print figures already stored in f or passed in; only the histogram walks the
// structure. The status turns non-zero only when the widths array cannot be had, and by then the
// summary is already printed.
int chol_report_factor(zlmenv* env, const cholesky_factor* f, char kind, std::int32_t threads, double int_space) {
    zlmchannel* ch = env->channel[kChanResults];
    chan_print(env, ch, kind == 'b' ? "Summary statistics for Cholesky factor:\n"
                                    : "Summary statistics for factor of Q:\n");
    if (kind == 'b' && threads > 1) chan_print(env, ch, "  Threads                   = %d\n", threads);
    chan_print(env, ch, "  Rows in Factor            = %lld\n", static_cast<long long>(f->n));
    // A supernode shares one row list among its columns, so the three sums differ: width 3 with a
    // list of 5 adds 5 here, 5+4+3 = 12 non-zeros and 25+16+9 = 50 operations.
    chan_print(env, ch, "  Integer space required    = %.0f\n", int_space);
    chan_print(env, ch, "  Total non-zeros in factor = %.0f\n", static_cast<double>(f->nnz));
    chan_print(env, ch, "  Total FP ops to factor    = %.0f\n", f->flops);
    int status = 0;
    if (param_int(env, ZLM_PARAM_BARDISPLAY) > 1) {
        // The histogram is reporting, not work.
        clk_suspend_guard quiet(env);
        const std::int32_t n = f->n;
        std::int32_t count = 0;
        // At a supernode's first column snode holds its last column; at its later columns it holds
        // the first. The walk must therefore start at 0 and go from first column to first column.
        for (std::int32_t j = 0; j < n; j = f->snode[j] + 1) ++count;
        env_array<std::int32_t> widths(env, count);
        if (widths.p == nullptr) {
            status = ZLMERR_NO_MEMORY;
        } else {
            std::int32_t s = 0;
            for (std::int32_t j = 0; j < n; j = f->snode[j] + 1) widths[s++] = f->snode[j] - j + 1;
            // Sorting brings equal widths together, so the counting below needs only one pass.
            sort_int_asc(count, widths.p, clk_current(env));
            chan_print(env, ch, "L has %lld super-nodes.\n", static_cast<long long>(count));
            chan_print(env, ch, "Histogram of super-node widths:\n");
            std::int32_t q = 0;
            while (q < count) {
                // One block: up to nine distinct widths with their numbers.
                std::int32_t shown[kWidthsPerBlock];
                std::int32_t number[kWidthsPerBlock];
                std::int32_t k = 0;
                while (q < count && k < kWidthsPerBlock) {
                    shown[k] = widths[q];
                    number[k] = 0;
                    // A run is used up before k moves on, so no width is split between two blocks.
                    // Widths 1 1 1 2 5 5 give shown 1 2 5 and number 3 1 2.
                    while (q < count && widths[q] == shown[k]) {
                        ++number[k];
                        ++q;
                    }
                    ++k;
                }
                chan_print(env, ch, "SupWidth:");
                for (std::int32_t i = 0; i < k; ++i) chan_print(env, ch, "%7lld", static_cast<long long>(shown[i]));
                chan_print(env, ch, "\n  Number:");
                for (std::int32_t i = 0; i < k; ++i) chan_print(env, ch, "%7lld", static_cast<long long>(number[i]));
                chan_print(env, ch, "\n\n");
            }
        }
    }
    // Reached after a failed allocation too, so the summary is still flushed.
    chan_flush(ch);
    return status;
}

}  // namespace zelmo
