// Products with [A S], the constraint matrix extended by one slack column
// per row (+1 'L', -1 'G', none 'E'): [A S] v, [A S]' y, their forms with
// the split dense columns left out, and the fused pass that forms both at
// once. Each runs serially or in parts on the factor's per-thread records.
//
// Where every output entry belongs to one part (row gathers, column
// gathers, slack entries) the parts write the output directly and the
// result does not depend on the part count. A column scatter into rows
// accumulates into each part's private vector; those are added to the
// output in part order, so a given part count repeats bit for bit.
#include <cstring>

#include "barrier/barrier_records.hpp"
#include "barrier/kernel_util.hpp"
#include "barrier/mat_gather.hpp"
#include "cholesky/numeric.hpp"
#include "runtime/thread_team.hpp"

namespace zelmo {

namespace {

using u64 = std::uint64_t;

bool row_copy_has_values(const barrier_state* st) { return st->rowcopy != nullptr && st->rowcopy->val != nullptr; }

// Parallel only with more than one part and at least 100 nonzeros each.
bool products_in_parts(const barrier_state* st, int parts) {
    return parts > 1 && st->nnz >= 100 * static_cast<std::int64_t>(parts);
}

// Rows [r0, r1) of [A S] v from the row copy, plus add when given (the
// sum as the product and then the addition would give it). Prefetch in
// the parts (see mat_gather.hpp).
template <bool Prefetch = false>
void row_gather(const barrier_state* st, std::int64_t r0, std::int64_t r1, double* out, const double* v,
                const double* add = nullptr) {
    const std::int64_t ahead = Prefetch ? bar_row_ahead(st, r0, r1) : 0;
    for (std::int64_t i = r0; i < r1; ++i) {
        if constexpr (Prefetch) {
            if (i + ahead < r1) bar_row_prefetch(st, i + ahead, v);
        }
        const double s = bar_row_entry(st, i, v);
        out[i] = add != nullptr ? s + add[i] : s;
    }
}

// The slack terms of [A S] v: the start of every column scatter.
void slack_start(const barrier_state* st, double* out, const double* v) {
    const std::int64_t n = st->cols;
    for (std::int64_t i = 0; i < st->rows; ++i) {
        const char c = st->sense[i];
        out[i] = c == 'L' ? v[n + i] : c == 'G' ? -v[n + i] : 0.0;
    }
}

// Scatters v_j times column j into out for the columns of [c0, c1) whose
// mark is not 1 (every column without marks). Returns the masked kernels'
// work for those columns.
std::int64_t column_scatter(const barrier_state* st, std::int64_t c0, std::int64_t c1, double* out,
                            const double* v, const std::int32_t* mark) {
    std::int64_t work = 0;
    for (std::int64_t j = c0; j < c1; ++j) {
        if (mark != nullptr && mark[j] == 1) continue;
        const double g = v[j];
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        if (st->allones[j] != 0) {
            for (std::int64_t k = b; k < e; ++k) out[st->matind[k]] += g;
            work += 4 + 2 * (e - b);
        } else {
            for (std::int64_t k = b; k < e; ++k) out[st->matind[k]] += st->matval[k] * g;
            work += 4 + 3 * (e - b);
        }
    }
    return work;
}

// out_j = column j times y for the columns of [c0, c1) whose mark is not 1.
template <bool Prefetch = false>
void column_gather(const barrier_state* st, std::int64_t c0, std::int64_t c1, double* out, const double* y,
                   const std::int32_t* mark) {
    const std::int64_t ahead = Prefetch ? bar_column_ahead(st, c0, c1) : 0;
    for (std::int64_t j = c0; j < c1; ++j) {
        if constexpr (Prefetch) {
            if (j + ahead < c1) bar_column_prefetch(st, j + ahead, y);
        }
        if (mark != nullptr && mark[j] == 1) continue;
        out[j] = bar_column_entry(st, j, y);
    }
}

void slack_entries(const barrier_state* st, std::int64_t r0, std::int64_t r1, double* out, const double* y) {
    const std::int64_t n = st->cols;
    for (std::int64_t i = r0; i < r1; ++i) out[n + i] = bar_slack_entry(st->sense[i], y[i]);
}

// Column pass of the fused product over [c0, c1): out1 += a x_j (scatter),
// out2_j = column j times y (gather). Returns the entries of the columns
// that are not all ones.
std::int64_t fused_columns(const barrier_state* st, std::int64_t c0, std::int64_t c1, double* out1,
                           double* out2, const double* x, const double* y) {
    std::int64_t valued = 0;
    for (std::int64_t j = c0; j < c1; ++j) {
        const double g = x[j];
        const std::int64_t b = st->matbeg[j], e = st->matend[j];
        double t = 0.0;
        if (st->allones[j] != 0) {
            for (std::int64_t k = b; k < e; ++k) {
                const std::int32_t i = st->matind[k];
                out1[i] += g;
                t += y[i];
            }
        } else {
            for (std::int64_t k = b; k < e; ++k) {
                const std::int32_t i = st->matind[k];
                const double a = st->matval[k];
                out1[i] += a * g;
                t += a * y[i];
            }
            valued += e - b;
        }
        out2[j] = t;
    }
    return valued;
}

// Adds the parts' private vectors to rows [r0, r1) of out in part order,
// then add when given. Row by row: one pass over out in place of one per
// part, the same additions in the same order.
void add_private_rows(const chol_thread_rec* rec, int parts, std::int64_t r0, std::int64_t r1, double* out,
                      const double* add) {
    for (std::int64_t i = r0; i < r1; ++i) {
        double s = out[i];
        for (int p = 0; p < parts; ++p) s += rec[p].dscratch[i];
        out[i] = add != nullptr ? s + add[i] : s;
    }
}

void merge_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    std::int64_t r0 = 0, r1 = 0;
    bar_equal_share(a->work->state->rows, rec->run_threads, rec->number, &r0, &r1);
    add_private_rows(rec - rec->number, rec->run_threads, r0, r1, a->out, a->sub);
}

// Adds the parts' private vectors to out in part order. Every entry gets
// the same additions in the same order whoever does them, so the rows are
// shared among the team (a serial merge of P vectors of m would cost as
// much as the scatter itself at eight parts) and done here only when the
// team cannot start.
void add_private(zlmenv* env, barrier_work* work, double* out, const double* add) {
    chol_thread_rec* rec = work->factor->numeric;
    const int parts = rec[0].threads;
    const std::int64_t m = work->state->rows;
    if (m >= 100 * static_cast<std::int64_t>(parts)) {
        bar_part_args a{work, nullptr, out, nullptr, nullptr, nullptr, add, {0.0, 0.0}, 0};
        if (bar_run_parts(env, work, &a, merge_part) == 0) return;
    }
    add_private_rows(rec, parts, 0, m, out, add);
}

void zero_private(chol_thread_rec* rec, std::int64_t m) {
    if (m > 0) std::memset(rec->dscratch, 0, sizeof(double) * static_cast<std::size_t>(m));
}

// ---------------------------------------------------------------- part bodies

void rows_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    row_gather<true>(a->work->state, rec->row_first, rec->row_end, a->out, a->in, a->sub);
}

void cols_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_state* st = a->work->state;
    zero_private(rec, st->rows);
    rec->kernel_work = column_scatter(st, rec->col_first, rec->col_end, rec->dscratch, a->in, a->mark) +
                       (rec->col_end - rec->col_first);
}

void trans_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_state* st = a->work->state;
    std::int64_t r0 = 0, r1 = 0;
    bar_equal_share(st->rows, rec->run_threads, rec->number, &r0, &r1);
    column_gather<true>(st, rec->col_first, rec->col_end, a->out, a->in, a->mark);
    slack_entries(st, r0, r1, a->out, a->in);
}

// The fused product from the row copy in parts: [A S] x by row gathers over
// the part's rows, [A S]' y by column gathers over its columns. Every output
// entry is one part's, so there are no private vectors to clear and merge,
// and the bits are the same at every part count.
void both_gather_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_state* st = a->work->state;
    std::int64_t r0 = 0, r1 = 0;
    bar_equal_share(st->rows, rec->run_threads, rec->number, &r0, &r1);
    row_gather<true>(st, rec->row_first, rec->row_end, a->out, a->in);
    column_gather<true>(st, rec->col_first, rec->col_end, a->out2, a->in2, nullptr);
    slack_entries(st, r0, r1, a->out2, a->in2);
}

void both_part(chol_thread_rec* rec) {
    bar_part_args* a = bar_part_args_of(rec);
    const barrier_state* st = a->work->state;
    zero_private(rec, st->rows);
    std::int64_t r0 = 0, r1 = 0;
    bar_equal_share(st->rows, rec->run_threads, rec->number, &r0, &r1);
    rec->kernel_work = st->rows + fused_columns(st, rec->col_first, rec->col_end, rec->dscratch, a->out2, a->in,
                                                a->in2);
    slack_entries(st, r0, r1, a->out2, a->in2);
}

// ---------------------------------------------------------------- serial bodies

void add_serial(const barrier_state* st, double* out, const double* add) {
    if (add != nullptr)
        for (std::int64_t i = 0; i < st->rows; ++i) out[i] += add[i];
}

void scatter_serial(const barrier_state* st, double* out, const double* v, const double* add, detclock* counter) {
    slack_start(st, out, v);
    column_scatter(st, 0, st->cols, out, v, nullptr);
    add_serial(st, out, add);
    clk_charge(counter, 2 * bar_units(st->nnz) + 4 * bar_units(st->cols) + 2 * bar_units(st->rows));
}

void masked_serial(const barrier_state* st, double* out, const double* v, const std::int32_t* mark,
                   const double* add, detclock* counter) {
    slack_start(st, out, v);
    const std::int64_t work = column_scatter(st, 0, st->cols, out, v, mark);
    add_serial(st, out, add);
    clk_charge(counter, bar_units(st->cols) + bar_units(work));
}

void trans_serial(const barrier_state* st, double* out, const double* y, const std::int32_t* mark,
                  detclock* counter) {
    column_gather(st, 0, st->cols, out, y, mark);
    slack_entries(st, 0, st->rows, out, y);
    clk_charge(counter, 2 * (bar_units(st->nnz) + bar_units(st->rows)) + 4 * bar_units(st->cols));
}

void both_columns_serial(const barrier_state* st, double* out1, double* out2, const double* x, const double* y,
                         detclock* counter) {
    slack_start(st, out1, x);
    const std::int64_t valued = fused_columns(st, 0, st->cols, out1, out2, x, y);
    slack_entries(st, 0, st->rows, out2, y);
    clk_charge(counter, 5 * bar_units(st->cols) + 3 * bar_units(st->rows) + 3 * bar_units(st->nnz) +
                            bar_units(valued));
}

void both_rows_serial(const barrier_state* st, double* out1, double* out2, const double* x, const double* y,
                      detclock* counter) {
    const bar_row_copy* rc = st->rowcopy;
    const std::int64_t n = st->cols;
    for (std::int64_t j = 0; j < n; ++j) out2[j] = 0.0;
    for (std::int64_t i = 0; i < st->rows; ++i) {
        const double b = y[i];
        double s = 0.0;
        if (rc->allones[i] != 0) {
            for (std::int64_t k = rc->rowbeg[i]; k < rc->rowbeg[i + 1]; ++k) {
                const std::int32_t j = rc->colind[k];
                out2[j] += b;
                s += x[j];
            }
        } else {
            for (std::int64_t k = rc->rowbeg[i]; k < rc->rowbeg[i + 1]; ++k) {
                const std::int32_t j = rc->colind[k];
                const double a = rc->val[k];
                out2[j] += a * b;
                s += a * x[j];
            }
        }
        const double sg = bar_slack_sign(st->sense[i]);
        out2[n + i] = sg * b;
        out1[i] = sg != 0.0 ? s + sg * x[n + i] : s;
    }
    clk_charge(counter, 7 * bar_units(st->rows) + bar_units(n) + 3 * bar_units(st->nnz));
}

// A status the caller hands on: 0 after a run, the team's code otherwise;
// a team that could not start any part makes the caller run serially.
bool ran_or_fails(int st, int* out) {
    *out = st == kErrNotEnoughThreads ? 0 : st;
    return st == 0;
}

}  // namespace

namespace {

// [A S] v (over the unmarked columns with a mark) plus add when given: the
// predictor's right-hand side adds the row residuals where the product
// writes its rows, in the parts that write them, in place of a pass of its
// own on one thread. The addition is charged 2 units a row, shared by the
// parts when they ran.
int times_plus(zlmenv* env, barrier_work* work, double* out, const double* v, const std::int32_t* mark,
               const double* add) {
    const barrier_state* st = work->state;
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    const bool rows =
        mark == nullptr && row_copy_has_values(st) && static_cast<double>(st->cols) <= 10.0 * st->rows;
    const u64 nnz = bar_units(st->nnz), m = bar_units(st->rows), n = bar_units(st->cols);
    const u64 p = static_cast<u64>(parts);
    const u64 plus = add != nullptr ? 2 * m : 0;
    int status = 0;
    if (products_in_parts(st, parts)) {
        bar_part_args a{work, v, out, nullptr, nullptr, mark, add, {0.0, 0.0}, 0};
        if (rows) {
            if (ran_or_fails(bar_run_parts(env, work, &a, rows_part), &status)) {
                clk_charge(counter, (6 * m + 2 * nnz) / p + p + plus / p);
                return 0;
            }
        } else {
            slack_start(st, out, v);
            if (ran_or_fails(bar_run_parts(env, work, &a, cols_part), &status)) {
                // The merge's run clears the parts' work counts: read them first.
                const chol_thread_rec* rec = work->factor->numeric;
                u64 sum = 0;
                for (int q = 0; q < parts; ++q) sum += bar_units(rec[q].kernel_work);
                add_private(env, work, out, add);
                if (mark != nullptr) {
                    clk_charge(counter, p + sum / p + 2 * (m * p + m) + plus / p);
                } else {
                    clk_charge(counter, 2 * m + p + 2 * m * p + (2 * nnz + 8 * n) / p + plus / p);
                }
                return 0;
            }
        }
        if (status != 0) return status;
    }
    if (mark != nullptr) {
        masked_serial(st, out, v, mark, add, counter);
    } else if (rows) {
        row_gather(st, 0, st->rows, out, v, add);
        clk_charge(counter, 2 * nnz + 6 * m);
    } else {
        scatter_serial(st, out, v, add, counter);
    }
    clk_charge(counter, plus);
    return 0;
}

}  // namespace

int bar_mat_times(zlmenv* env, barrier_work* work, double* out, const double* v) {
    return times_plus(env, work, out, v, nullptr, nullptr);
}

int bar_mat_times_masked(zlmenv* env, barrier_work* work, double* out, const double* v,
                         const std::int32_t* mark) {
    return times_plus(env, work, out, v, mark, nullptr);
}

int bar_mat_times_plus(zlmenv* env, barrier_work* work, double* out, const double* v, const double* add) {
    return times_plus(env, work, out, v, nullptr, add);
}

int bar_mat_times_masked_plus(zlmenv* env, barrier_work* work, double* out, const double* v,
                              const std::int32_t* mark, const double* add) {
    return times_plus(env, work, out, v, mark, add);
}

namespace {

int trans_dispatch(zlmenv* env, barrier_work* work, double* out, const double* y, const std::int32_t* mark) {
    const barrier_state* st = work->state;
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    if (products_in_parts(st, parts)) {
        bar_part_args a{work, y, out, nullptr, nullptr, mark, nullptr, {0.0, 0.0}, 0};
        int status = 0;
        if (ran_or_fails(bar_run_parts(env, work, &a, trans_part), &status)) {
            const u64 p = static_cast<u64>(parts);
            clk_charge(counter, (2 * (bar_units(st->nnz) + bar_units(st->rows)) + 4 * bar_units(st->cols)) / p + p);
            return 0;
        }
        if (status != 0) return status;
    }
    trans_serial(st, out, y, mark, counter);
    return 0;
}

}  // namespace

int bar_mat_trans_times(zlmenv* env, barrier_work* work, double* out, const double* y) {
    return trans_dispatch(env, work, out, y, nullptr);
}

int bar_mat_trans_times_masked(zlmenv* env, barrier_work* work, double* out, const double* y,
                               const std::int32_t* mark) {
    return trans_dispatch(env, work, out, y, mark);
}

int bar_mat_times_both(zlmenv* env, barrier_work* work, double* out1, double* out2, const double* x,
                       const double* y) {
    const barrier_state* st = work->state;
    detclock* counter = bar_counter(env);
    const int parts = bar_part_count(work);
    if (parts == 1 && row_copy_has_values(st)) {
        both_rows_serial(st, out1, out2, x, y, counter);
        return 0;
    }
    if (products_in_parts(st, parts) && row_copy_has_values(st)) {
        bar_part_args a{work, x, out1, y, out2, nullptr, nullptr, {0.0, 0.0}, 0};
        const u64 p = static_cast<u64>(parts), m = bar_units(st->rows);
        const u64 units = 4 * bar_units(st->nnz) + 8 * m + 4 * bar_units(st->cols);
        int status = bar_run_parts(env, work, &a, both_gather_part);
        if (status == 0) {
            clk_charge(counter, units / p + p);
            return 0;
        }
        if (status != kErrNotEnoughThreads) return status;
        // The gathers here give the team's bits; charged as the serial
        // column form.
        row_gather(st, 0, st->rows, out1, x);
        column_gather(st, 0, st->cols, out2, y, nullptr);
        slack_entries(st, 0, st->rows, out2, y);
        u64 valued = 0;
        for (std::int64_t j = 0; j < st->cols; ++j)
            if (st->allones[j] == 0) valued += bar_units(st->matend[j] - st->matbeg[j]);
        clk_charge(counter, 5 * bar_units(st->cols) + 3 * m + 3 * bar_units(st->nnz) + valued);
        return 0;
    }
    if (products_in_parts(st, parts)) {
        bar_part_args a{work, x, nullptr, y, out2, nullptr, nullptr, {0.0, 0.0}, 0};
        slack_start(st, out1, x);
        int status = 0;
        if (ran_or_fails(bar_run_parts(env, work, &a, both_part), &status)) {
            // The merge's run clears the parts' work counts: read them first.
            const chol_thread_rec* rec = work->factor->numeric;
            u64 sum = 0;
            for (int p = 0; p < parts; ++p) sum += bar_units(rec[p].kernel_work);
            add_private(env, work, out1, nullptr);
            const u64 p = static_cast<u64>(parts), m = bar_units(st->rows);
            clk_charge(counter, 2 * m * p + (3 * bar_units(st->nnz) + 2 * m + 5 * bar_units(st->cols)) / p + p + m +
                                    sum);
            return 0;
        }
        if (status != 0) return status;
    }
    both_columns_serial(st, out1, out2, x, y, counter);
    return 0;
}

std::int32_t bar_mat_trans_times_range(const barrier_state* state, std::int32_t c0, std::int32_t c1,
                                       std::int32_t r0, std::int32_t r1, double* out, const double* y) {
    column_gather(state, c0, c1, out, y, nullptr);
    slack_entries(state, r0, r1, out, y);
    return c1 > c0 ? c1 - c0 : 0;
}

void bar_mat_times_rows_range(const barrier_state* state, std::int32_t r0, std::int32_t r1, double* out,
                              const double* v) {
    row_gather(state, r0, r1, out, v);
}

bool bar_mat_gathers_in_parts(const barrier_state* state, int parts) {
    return products_in_parts(state, parts) && row_copy_has_values(state);
}

}  // namespace zelmo
