// Shared by the LP tests: reading LP text held in memory and writing a
// model view as LP text into a string.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "formats/lp/lp.hpp"
#include "formats/mps/mps_test_util.hpp"

namespace zelmo::lptest {

// Feeds LP text held in memory to the full LP reader, collects the LP writer's output in a string,
// and flattens a read result into one line that a table test can compare with an expected string.
// Reading and writing both borrow the stream helpers of mpstest. describe builds its line from the
// result's arrays and frees nothing, so the result stays the caller's to release. num formats the
// real values, and describe_rows serves cuts, lazy constraints and indicators alike.
inline int read_lp_text(zlmenv* env, const std::string& text, lp_read_result* out) {
    return mpstest::read_text_with(env, text, "test.lp", &lpfile_read_full, out);
}

inline int write_lp_text(zlmenv* env, const mps_model& m, int mode, std::string* out) {
    io_stream* s = nullptr;
    int st = mpstest::open_string_sink(env, out, &s);
    if (st != 0) return st;
    st = lp_write_model(env, s, m, mode, 0);
    // The sink is closed even when the writer failed. The writer's status wins, and a close error
    // is returned only after a successful write.
    int cst = io_stream_close(env_alloc_of(env), &s);
    return st != 0 ? st : cst;
}

// A compact text of a read result for table tests: the objective, each row
// with its terms in column order, the bounds and types that differ from the
// defaults, then the other parts, separated by " | ".
inline std::string num(double v) {
    // Sizes from 1e20 up count as infinite, so 1e20 and 1e30 both give inf. Below that, 17
    // significant digits tell any two doubles apart: 3.0 prints as 3, but 0.1 as
    // 0.10000000000000001.
    if (v >= 1e20) return "inf";
    if (v <= -1e20) return "-inf";
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

inline std::string describe_rows(const row_collector* rc, char** colname, const char* label) {
    std::string out;
    if (rc == nullptr) return out;
    for (int i = 0; i < rc->count; ++i) {
        out += std::string(" | ") + label + " " + rc->names[i] + ":";
        // The sign of ind_type gives the triggering value and its size the kind, so column w with
        // -1 prints as "w=0 1:".
        if (rc->ind_column != nullptr)
            out += std::string(" ") + colname[rc->ind_column[i]] + "=" + (rc->ind_type[i] > 0 ? "1" : "0") +
                   " " + std::to_string(rc->ind_type[i] < 0 ? -rc->ind_type[i] : rc->ind_type[i]) + ":";
        for (std::int64_t k = rc->begin[i]; k < rc->begin[i + 1]; ++k)
            out += " " + num(rc->value[k]) + " " + colname[rc->index[k]];
        out += std::string(" ") + rc->sense[i] + " " + num(rc->rhs[i]);
    }
    return out;
}

inline std::string describe(const lp_read_result& r) {
    const problem_file_data& d = r.data;
    std::string out = d.objsense == 1 ? "min " : "max ";
    out += std::string(d.objname) + ":";
    for (int j = 0; j < d.ncols; ++j)
        if (d.obj[j] != 0.0) out += " " + num(d.obj[j]) + " " + d.colname[j];
    if (d.objconst != 0.0) out += " + " + num(d.objconst);
    // Testing qnz in the loop condition keeps the quadratic arrays untouched when there are no
    // such terms.
    for (int j = 0; j < d.ncols && d.qnz > 0; ++j)
        for (std::int64_t k = d.qmatbeg[j]; k < d.qmatbeg[j] + d.qmatcnt[j]; ++k)
            out += std::string(" Q(") + d.colname[d.qmatind[k]] + "," + d.colname[j] + ")=" + num(d.qmatval[k]);
    for (int i = 0; i < d.nrows; ++i) {
        out += std::string(" | ") + d.rowname[i] + ":";
        // The matrix is stored by column, so each row is gathered by scanning every column; a
        // stored zero still prints.
        for (int j = 0; j < d.ncols; ++j)
            for (std::int64_t k = d.matbeg[j]; k < d.matbeg[j] + d.matcnt[j]; ++k)
                if (d.matind[k] == i) out += " " + num(d.matval[k]) + " " + d.colname[j];
        out += std::string(" ") + d.sense[i] + " " + num(d.rhs[i]);
    }
    for (int k = 0; k < r.nqc; ++k) {
        const mps_qconstr& q = r.qc[k];
        out += std::string(" | qc ") + (q.name != nullptr ? q.name : "-") + ":";
        for (int t = 0; t < q.linnz; ++t) out += " " + num(q.linval[t]) + " " + d.colname[q.linind[t]];
        for (std::int64_t t = 0; t < q.quadnz; ++t)
            out += " " + num(q.quadval[t]) + " " + d.colname[q.quadrow[t]] + "*" + d.colname[q.quadcol[t]];
        out += std::string(" ") + q.sense + " " + num(q.rhs);
    }
    out += describe_rows(d.usercuts, d.colname, "cut");
    out += describe_rows(d.lazy, d.colname, "lazy");
    out += describe_rows(d.indicators, d.colname, "ind");
    for (int j = 0; j < d.ncols; ++j) {
        const char t = d.ctype != nullptr ? d.ctype[j] : 'C';
        // A binary x prints as "x [0,1]B", while a continuous column with bounds 0 and infinity
        // prints nothing.
        if (d.lb[j] != 0.0 || d.ub[j] < 1e20 || t != 'C')
            out += std::string(" | ") + d.colname[j] + " [" + num(d.lb[j]) + "," + num(d.ub[j]) + "]" +
                   (t != 'C' ? std::string(1, t) : "");
    }
    for (int s = 0; s < d.nsos; ++s) {
        out += std::string(" | sos ") + d.sos_name[s] + " S" + d.sos_type[s] + ":";
        // sos_beg is read only at set starts; the last set ends at the total member count.
        const std::int64_t e = s + 1 < d.nsos ? d.sos_beg[s + 1] : d.nsos_members;
        for (std::int64_t k = d.sos_beg[s]; k < e; ++k) out += std::string(" ") + d.colname[d.sos_ind[k]] + ":" + num(d.sos_wt[k]);
    }
    for (int k = 0; k < d.npwl; ++k) {
        const pwl_read_record& p = d.pwl[k];
        out += std::string(" | pwl ") + p.name + ": " + p.y_name + "=" + p.x_name + " " + num(p.slope_before);
        for (int t = 0; t < p.count; ++t) out += " (" + num(p.x[t]) + "," + num(p.y[t]) + ")";
        out += " " + num(p.slope_after);
    }
    return out;
}

}  // namespace zelmo::lptest
