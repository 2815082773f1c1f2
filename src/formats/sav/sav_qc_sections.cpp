// The quadratic constraints [17] of the SAV quadratic section [6]: their
// count, one [18] per constraint (linear part [8], quadratic part [9],
// sense, right-hand side) and their name table.
//
// Every count and column index is checked against the staged columns
// whatever the data check, and the senses against L, G and E, before the
// set reaches the stage: a file cannot put a constraint in the store that
// slacks or presolve would read out of bounds.
#include <algorithm>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/sav/sav_file.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

int put_qconstr(sav_writer* w, std::int64_t i, void* user) {
    const qconstr* q = static_cast<const qconstr_set*>(user)->items[i];
    int st = sav_open_section(w, kSavTagQconstr);
    if (st == 0) st = sav_put_index_values(w, q->lin_count, q->lin_ind, q->lin_val);
    if (st == 0) st = sav_put_triplets(w, q->quad_count, q->quad_row, q->quad_col, q->quad_val);
    if (st == 0) st = sav_put_char(w, q->sense);
    if (st == 0) st = sav_put_double(w, q->rhs);
    if (st == 0) st = sav_close_section(w, kSavTagQconstr);
    return st;
}

struct qc_read_ctx {
    qconstr_set* set;
    std::int32_t ncols;
};

bool inside(const std::int32_t* ind, std::int64_t n, std::int32_t ncols) {
    for (std::int64_t k = 0; k < n; ++k)
        if (ind[k] < 0 || ind[k] >= ncols) return false;
    return true;
}

int get_qconstr(sav_reader* r, std::int64_t, void* user) {
    auto* c = static_cast<qc_read_ctx*>(user);
    std::int32_t ln = 0;
    std::int64_t qn = 0;
    std::int32_t* li = nullptr;
    double* lv = nullptr;
    std::int32_t *qr = nullptr, *qc = nullptr;
    double* qv = nullptr;
    char sense = 0;
    double rhs = 0;
    int st = sav_enter_section(r, kSavTagQconstr);
    if (st == 0) st = sav_get_index_values(r, &ln, &li, &lv);
    if (st == 0) st = sav_get_triplets(r, &qn, &qr, &qc, &qv);
    if (st == 0) st = sav_get_char(r, &sense);
    if (st == 0) st = sav_get_double(r, &rhs);
    if (st == 0) st = sav_leave_section(r, kSavTagQconstr);
    if (st == 0) {
        if (ln < 0) ln = 0;
        if (qn < 0) qn = 0;
        if (qn > 2147483647 || !inside(li, ln, c->ncols) || !inside(qr, qn, c->ncols) || !inside(qc, qn, c->ncols))
            st = ZLMERR_SAV_FILE_DATA;
        else if (sense != 'L' && sense != 'G' && sense != 'E')
            st = ZLMERR_BAD_ARGUMENT;
    }
    if (st == 0) st = qcp_append_qconstr(r->env, c->set, 0, ln, qn, sense, rhs, li, lv, qr, qc, qv, nullptr);
    mem_free_env(r->env, &li);
    mem_free_env(r->env, &lv);
    mem_free_env(r->env, &qr);
    mem_free_env(r->env, &qc);
    mem_free_env(r->env, &qv);
    return st;
}

bool count_fits(const sav_reader* r, std::int64_t count) {
    const std::int64_t end = r->open[r->depth - 1].end;
    return end < 0 || count <= end - sav_position(r->decoder);
}

constexpr std::int32_t kFirstQconstrs = 1024;

}  // namespace

int sav_write_qconstrs(sav_writer* w, zlmlp* lp) {
    qconstr_set* set = lp->qconstrs;
    if (set == nullptr) return 0;
    int st = sav_open_section(w, kSavTagQconstrs);
    if (st == 0) st = sav_put_int(w, set->count);
    if (st == 0) st = sav_put_sequence(w, set->count, put_qconstr, set);
    if (st == 0 && set->names != nullptr) st = names_write_sav(w, set->names);
    if (st == 0) st = sav_close_section(w, kSavTagQconstrs);
    return st;
}

int sav_read_qconstrs(sav_reader* r, sav_stage* s) {
    std::int32_t n = 0;
    int st = sav_enter_section(r, kSavTagQconstrs);
    if (st == 0) st = sav_get_int(r, &n);
    if (st != 0) return st;
    // Every constraint takes bytes of the section: a larger count is a lie.
    if (n < 0 || !count_fits(r, n)) return ZLMERR_SAV_FILE_DATA;
    auto* set = static_cast<qconstr_set*>(mem_env_calloc(r->env, 1, sizeof(qconstr_set)));
    if (set == nullptr) return ZLMERR_NO_MEMORY;
    // Room for the first constraints only: the appends grow the set as they
    // come, so a count the section cannot bound (one of indefinite length)
    // never asks for more than the file holds.
    st = n > 0 ? qcp_reserve(r->env, set, std::min<std::int32_t>(n, kFirstQconstrs)) : 0;
    qc_read_ctx c{set, s->ncols};
    if (st == 0) st = sav_get_sequence(r, n, get_qconstr, &c);
    int yes = 0;
    if (st == 0) st = sav_next_is_tag(r, kSavTagNameTable, &yes);
    if (st == 0 && yes) st = names_read_sav(r, &set->names);
    if (st == 0 && set->names != nullptr && names_count(set->names) != set->count) st = ZLMERR_SAV_FILE_DATA;
    if (st == 0) st = sav_leave_section(r, kSavTagQconstrs);
    if (st != 0) {
        qcp_free_qconstrs(r->env, &set);
        return st;
    }
    qcp_free_qconstrs(r->env, &s->qconstrs);
    s->qconstrs = set;
    return 0;
}

int sav_stage_apply_qconstrs(zlmenv* env, zlmlp* lp, sav_stage* s) {
    if (s->qconstrs == nullptr) return 0;
    const int st = qcp_copy_qconstrs(env, lp, s->qconstrs, 1);
    lp_set_type(lp);
    return st;
}

}  // namespace zelmo
