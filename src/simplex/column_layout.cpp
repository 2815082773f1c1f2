// The simplex index space over the problem's own data record: structural
// columns, one range column per ranged row, one slack unit column per 'L' or
// 'G' row, then the unit columns a solve appends. The operations here find,
// append and drop the columns that carry a row's bounds, and read any column
// of that space through one view.
#include "simplex/spx_kernels.hpp"

namespace zelmo {

void spx_get_column(const zlmlp* lp, std::int32_t j, spx_svec* view) { *view = spxk::column(lp, j); }

std::int32_t spx_column_row(const zlmlp* lp, std::int32_t j) {
    const lp_data* d = lp->data;
    if (j < d->ncols) return -1;
    if (j < d->ncols_rng) return d->matind[d->matbeg[j]];
    return d->slack_rows[j - d->ncols_rng];
}

namespace {

std::int32_t find_range_column(const lp_data* d, std::int32_t row, detclock* clock) {
    std::int32_t found = -1;
    std::int32_t j = d->ncols;
    for (; j < d->ncols_rng; ++j) {
        if (d->matind[d->matbeg[j]] == row) {
            found = j;
            break;
        }
    }
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(j - d->ncols + (found >= 0 ? 1 : 0)));
    return found;
}

}  // namespace

std::int32_t spx_row_column_find(const zlmlp* lp, std::int32_t row, detclock* clock) {
    const lp_data* d = lp->data;
    if (d->sense[row] == 'R') return find_range_column(d, row, clock);
    // Appended unit columns are searched before the range columns, so that
    // an artificial added for a row wins over anything older.
    for (std::int32_t j = d->ncols_rng; j < d->ncols_cur; ++j) {
        if (d->slack_rows[j - d->ncols_rng] == row) {
            spxk::charge(clock, 2 * static_cast<std::uint64_t>(j - d->ncols_rng + 1));
            return j;
        }
    }
    spxk::charge(clock, 2 * static_cast<std::uint64_t>(d->ncols_cur - d->ncols_rng));
    return find_range_column(d, row, clock);
}

std::int32_t spx_row_column_get(zlmlp* lp, std::int32_t row, detclock* clock) {
    const lp_data* d = lp->data;
    if (row < 0 || row >= d->nrows) return -1;
    const std::int32_t j = spx_row_column_find(lp, row, clock);
    return j >= 0 ? j : spx_add_unit_column(lp, row);
}

std::int32_t spx_add_unit_column(zlmlp* lp, std::int32_t row) {
    lp_data* d = lp->data;
    const std::int32_t j = d->ncols_cur;
    // The unit arrays hold rowcap entries; a caller appends only while the
    // slack and appended columns together stay within that bound.
    const std::int32_t k = j - d->ncols_rng;
    if (k >= d->rowcap) return -1;
    d->slack_rows[k] = row;
    d->slack_sign[k] = 1.0;
    d->ncols_cur = j + 1;
    if (lp->solution != nullptr && lp->solution->vstat != nullptr) lp->solution->vstat[j] = kAtLower;
    return j;
}

std::int32_t spx_drop_unit_columns(zlmlp* lp) {
    if (lp == nullptr || lp->data == nullptr) return 0;
    lp->data->ncols_cur = lp->data->ncols_slk;
    return lp->data->ncols_cur;
}

}  // namespace zelmo
