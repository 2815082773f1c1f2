// The cone reformulation at presolve load: every entry of the cone plan
// rewritten into rows and columns of the presolve copy and the cone record
// that says which column is whose head or body member.
//
// Factored entries become y = sqrt(d)·(L'x) per positive pivot (rotated
// pairs as their sum and difference), diagonal entries scale or copy their
// columns, a linear part becomes two rows and two columns through the
// rotated-cone identity h^2 - b^2 = rhs - a'x, and the objective's quadratic
// part its epigraph t >= q(x). Everything is written into room that set-up
// reserved from the plan's counts; every write is checked against them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "qp/qcp/cone_plan.hpp"
#include "qp/qcp/cone_record.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr double kTiny = 1e-13;
// Column-map mark of a column the reformulation added.
constexpr std::int32_t kAddedColumn = -100;
// Bytes of one generated name ("QCV" or "QCR", up to 13 digits, NUL).
constexpr std::int64_t kNameBytes = 17;
constexpr std::int32_t kConstTag = 2100000000;

bool duals_recorded(const presolve_state* ps) { return ps->qcp_duals != 0 && ps->is_mip == 0; }

// The writer of one set-up: new columns and rows in order, each checked
// against the plan's counts and the arrays' capacities before it is made.
struct cone_writer {
    zlmenv* env;
    presolve_state* ps;
    const qcp_cone_plan* plan;
    std::int32_t first_col, first_row;
    std::int32_t next_col, next_row;
    std::int64_t col_limit, row_limit;
    std::int64_t nz;        // next position for an entry of a new column
    std::int64_t nz_limit;  // end of the room of the new columns
    std::int32_t* members = nullptr;
    std::int64_t member_count = 0;
    int status = 0;
    std::uint64_t work = 0;

    bool fail() {
        if (status == 0) status = ZLMERR_NO_MEMORY;
        return false;
    }
    // A new row (rhs, sense); -1 when the plan has no room left for it.
    std::int32_t row(char sense, double rhs) {
        if (status != 0 || next_row >= row_limit || next_row >= ps->row_cap) return fail(), -1;
        const std::int32_t i = next_row++;
        ps->rhs[i] = rhs;
        ps->sense[i] = sense;
        ps->row_map[i] = 0;
        ps->row_len[i] = 0;
        return i;
    }
    // An entry of an existing column, appended behind its entries inside
    // the room reserved behind it.
    bool put(std::int32_t j, std::int32_t i, double v) {
        if (status != 0 || i < 0) return false;
        if (j < 0 || j >= first_col || ps->col_end[j] >= ps->col_beg[j + 1]) return fail();
        const std::int64_t at = ps->col_end[j]++;
        ps->row_ind[at] = i;
        ps->mat_val[at] = v;
        ++work;
        return true;
    }
    // A new column with its entries (rows rows[k], values vals[k]).
    std::int32_t column(double lower, double objective, std::int32_t n, const std::int32_t* rows, const double* vals) {
        if (status != 0 || next_col >= col_limit || next_col >= ps->col_cap || nz + n > nz_limit) return fail(), -1;
        for (std::int32_t k = 0; k < n; ++k)
            if (rows[k] < 0) return fail(), -1;
        const std::int32_t c = next_col++;
        ps->col_beg[c] = nz;
        for (std::int32_t k = 0; k < n; ++k) {
            ps->row_ind[nz] = rows[k];
            ps->mat_val[nz] = vals[k];
            ++nz;
        }
        ps->col_end[c] = nz;
        ps->col_beg[c + 1] = nz;
        ps->obj[c] = objective;
        ps->lb[c] = lower;
        ps->ub[c] = kInf;
        ps->col_map[c] = kAddedColumn;
        if (ps->ctype != nullptr) ps->ctype[c] = 'C';
        if (ps->col_aux != nullptr) ps->col_aux[c] = 0;
        work += 4 + static_cast<std::uint64_t>(n);
        return c;
    }
    std::int32_t column1(double lower, std::int32_t i, double v) { return column(lower, 0.0, 1, &i, &v); }
    bool member(std::int32_t ref) {
        if (status != 0) return false;
        if (member_count >= plan->member_total) return fail();
        members[member_count++] = ref;
        return true;
    }
};

// ---------------------------------------------------------------- records

int push_factor_start(cone_writer& w, std::int32_t entry) {
    postsolve_record* r = nullptr;
    if (int rc = pre_push_reduction_values(w.env, w.ps, 1, &r, 29, -1, 0.0, 0.0, 0.0, 1); rc != 0) return rc;
    r->ind[0] = entry;
    r->val[0] = 0.0;
    return 0;
}

int push_factor_row(cone_writer& w, std::int32_t row, std::int32_t n, const std::int32_t* cols, const double* vals) {
    postsolve_record* r = nullptr;
    if (int rc = pre_push_reduction_values(w.env, w.ps, n, &r, 29, row, 0.0, 0.0, 0.0, n); rc != 0) return rc;
    std::copy(cols, cols + n, r->ind);
    std::copy(vals, vals + n, r->val);
    return 0;
}

// Kind 42: pairs (problem column, member column) with their scales. The
// replay reads the count word as the number of payload slots, two per pair.
int push_pairs(cone_writer& w, std::int32_t entry, std::int32_t pairs, postsolve_record** out) {
    if (int rc = pre_push_reduction_values(w.env, w.ps, 2 * static_cast<std::int64_t>(pairs), out, 42, entry, 0.0, 0.0,
                                           0.0, 2 * pairs);
        rc != 0)
        return rc;
    return 0;
}

int push_linear_row(cone_writer& w, std::int32_t entry, std::int32_t row, const qconstr* q) {
    postsolve_record* r = nullptr;
    if (int rc = pre_push_reduction_values(w.env, w.ps, q->lin_count + 1, &r, 39, entry, q->rhs, 0.0, 0.0,
                                           q->lin_count);
        rc != 0)
        return rc;
    r->ind[0] = row;
    r->val[0] = 0.0;
    std::copy(q->lin_ind, q->lin_ind + q->lin_count, r->ind + 1);
    std::copy(q->lin_val, q->lin_val + q->lin_count, r->val + 1);
    return 0;
}

// Kind 40: the two rows (the second only in the long form), then the
// linear columns with their coefficients divided by U. The count word is
// the payload length the replay walks.
int push_linear_part(cone_writer& w, std::int32_t entry, std::int32_t row, bool long_form, double scale,
                     const qconstr* q) {
    const std::int32_t head = long_form ? 2 : 1;
    const std::int32_t n = q->lin_count + head;
    postsolve_record* r = nullptr;
    if (int rc = pre_push_reduction_values(w.env, w.ps, n, &r, 40, entry, 0.0, 0.0, 0.0, n); rc != 0) return rc;
    r->ind[0] = row;
    r->val[0] = long_form ? 1.0 : 0.0;
    if (long_form) {
        r->ind[1] = row + 1;
        r->val[1] = 0.0;
    }
    for (std::int32_t k = 0; k < q->lin_count; ++k) {
        r->ind[head + k] = q->lin_ind[k];
        r->val[head + k] = q->lin_val[k] / scale;
    }
    return 0;
}

// ---------------------------------------------------------------- entries

// Kind 0: one row and one column per position of the factor that carries
// a direction.
int setup_factored(cone_writer& w, std::int32_t entry, const qconstr* q, std::int32_t* pos, double* vals,
                   std::int32_t* cols, double* coefs, bool duals) {
    if (q->factor == nullptr || q->factor_cols == nullptr) return ZLMERR_NO_MEMORY;
    if (duals)
        if (int rc = push_factor_start(w, entry); rc != 0) return rc;
    detclock* counter = pre_counter(w.env);
    const std::int32_t nv = q->var_count;
    for (std::int32_t i = 0; i < nv && w.status == 0; ++i) {
        int cnt = 0;
        const std::int32_t partner = qcp_factor_column(q, i, &cnt, pos, vals, counter);
        w.work += static_cast<std::uint64_t>(cnt) + 1;
        if (cnt < 1) continue;
        std::int32_t kept = 0;
        double y_coef = -1.0;
        bool head = false;
        if (partner == nv || partner == i) {
            const double d = vals[0];
            // A zero or negative pivot of a plain position is no direction.
            if (partner == nv && !(d > 0.0)) continue;
            const double s = std::sqrt(std::fabs(d));
            vals[0] = 1.0;
            for (int t = 0; t < cnt; ++t) {
                if (vals[t] == 0.0) continue;
                cols[kept] = q->factor_cols[pos[t]];
                coefs[kept++] = vals[t] * s;
            }
            head = partner == i;
        } else {
            const double s = std::sqrt(2.0 * std::fabs(vals[0]));
            cols[0] = q->factor_cols[i];
            coefs[0] = s;
            cols[1] = q->factor_cols[partner];
            coefs[1] = partner > i ? s : -s;
            kept = 2;
            y_coef = -2.0;
            // The sum of the pair is the head, the difference a body member.
            head = i < partner;
        }
        const std::int32_t row = w.row('E', 0.0);
        for (std::int32_t k = 0; k < kept; ++k) w.put(cols[k], row, coefs[k]);
        const std::int32_t y = w.column1(head ? 0.0 : -kInf, row, y_coef);
        if (y < 0 || !w.member(head ? qcp_head_ref(y) : y)) break;
        if (duals)
            if (int rc = push_factor_row(w, row, kept, cols, coefs); rc != 0) return rc;
    }
    return w.status;
}

// Kinds 1 and 2: each square on its column when the column is still free
// to use and its coefficient is a unit, else on a scaled copy.
int setup_diagonal(cone_writer& w, std::int32_t entry, const qconstr* q, bool standard, std::uint8_t* used,
                   std::int32_t* pair_of, bool duals) {
    const std::int64_t nq = q->quad_count;
    std::int32_t pairs = 0;
    postsolve_record* rec = nullptr;
    if (duals) {
        // One pair per distinct column of the squares, then of the linear
        // terms (the diagonal kind only).
        auto note = [&](std::int32_t j) {
            if (pair_of[j] < 0) pair_of[j] = pairs++;
        };
        for (std::int64_t t = 0; t < nq; ++t) note(q->quad_col[t]);
        if (!standard)
            for (std::int32_t k = 0; k < q->lin_count; ++k) note(q->lin_ind[k]);
        if (int rc = push_pairs(w, entry, pairs, &rec); rc != 0) return rc;
        // A column of the linear terms alone has no member to read: its
        // part of the vector comes from the rows of the linear part (kind
        // 40), and its own secondary dual is its bound's or another cone's.
        // The square's loop below names the member of every other column.
        auto fill = [&](std::int32_t j) {
            const std::int32_t s = pair_of[j];
            rec->ind[2 * s] = j;
            rec->ind[2 * s + 1] = -1;
            rec->val[2 * s] = 1.0;
            rec->val[2 * s + 1] = 0.0;
        };
        for (std::int64_t t = 0; t < nq; ++t) fill(q->quad_col[t]);
        if (!standard)
            for (std::int32_t k = 0; k < q->lin_count; ++k) fill(q->lin_ind[k]);
    }
    // The standard cone keeps its first member slot for the head.
    std::int64_t head_slot = -1;
    if (standard) {
        head_slot = w.member_count;
        if (!w.member(0)) return w.status;
    }
    for (std::int64_t t = 0; t < nq && w.status == 0; ++t) {
        const std::int32_t j = q->quad_col[t];
        const double c = q->quad_val[t];
        std::int32_t ref;
        double scale = 1.0;
        std::int32_t to = j;
        const bool unit = standard || c == 1.0 || c == -1.0;
        if (!used[j] && unit) {
            used[j] = 1;
            ref = c < 0 ? qcp_head_ref(j) : j;
        } else {
            scale = standard ? 1.0 : std::sqrt(std::fabs(c));
            const std::int32_t row = w.row('E', 0.0);
            w.put(j, row, scale);
            to = w.column1(c < 0 ? 0.0 : -kInf, row, -1.0);
            if (to < 0) break;
            ref = c < 0 ? qcp_head_ref(to) : to;
        }
        if (standard && c < 0) w.members[head_slot] = ref;
        else if (!w.member(ref)) break;
        if (rec != nullptr) {
            const std::int32_t s = pair_of[j];
            rec->ind[2 * s + 1] = to;
            rec->val[2 * s] = scale;
        }
        w.work += 3;
    }
    if (duals) {
        for (std::int64_t t = 0; t < nq; ++t) pair_of[q->quad_col[t]] = -1;
        if (!standard)
            for (std::int32_t k = 0; k < q->lin_count; ++k) pair_of[q->lin_ind[k]] = -1;
    }
    return w.status;
}

// The linear part of a cone entry: with s = r - a'x the rows make
// h = (s + U^2)/(2U) and b = (s - U^2)/(2U), so h^2 - b^2 = s and the cone
// (form + b^2 <= h^2) is the constraint.
int setup_linear_part(cone_writer& w, std::int32_t entry, const qconstr* q, int flags, bool duals) {
    const double r = q->rhs;
    double scale = 1.0;
    if ((flags & 2) == 0) {
        double big = 0.0;
        for (std::int32_t k = 0; k < q->lin_count; ++k) big = std::max(big, std::fabs(q->lin_val[k]));
        double t = std::sqrt(big);
        if (r != 0.0) t = std::sqrt(std::sqrt(std::fabs(r)) * std::sqrt(big));
        scale = std::max(1.0, t);
    }
    const bool long_form = (flags & 1) != 0;
    const std::int32_t y = w.row('E', (scale * scale + r) / (2.0 * scale));
    const std::int32_t y1 = w.row('E', long_form ? r / scale : scale);
    for (std::int32_t k = 0; k < q->lin_count; ++k) {
        w.put(q->lin_ind[k], y, q->lin_val[k] / (2.0 * scale));
        if (long_form) w.put(q->lin_ind[k], y1, q->lin_val[k] / scale);
    }
    const std::int32_t hr[2] = {y, y1};
    const double hv[2] = {1.0, 1.0};
    const std::int32_t h = w.column(0.0, 0.0, 2, hr, hv);
    const std::int32_t b = w.column1(-kInf, y1, long_form ? 1.0 : -1.0);
    if (h < 0 || b < 0 || !w.member(qcp_head_ref(h)) || !w.member(b)) return w.status;
    w.work += 3 * static_cast<std::uint64_t>(q->lin_count);
    if (duals) return push_linear_part(w, entry, y, long_form, scale, q);
    return 0;
}

// The objective's epigraph: h = (1 + t)/2 and b = (t - 1)/2, so
// h^2 - b^2 = t and the cone makes t at least the quadratic form.
int setup_epigraph(cone_writer& w) {
    const std::int32_t y = w.row('E', 0.5);
    const std::int32_t y1 = w.row('E', 1.0);
    const double m = -0.5;
    const std::int32_t t = w.column(0.0, w.ps->obj_sense, 1, &y, &m);
    const std::int32_t hr[2] = {y, y1};
    const double hv[2] = {1.0, 1.0};
    const std::int32_t h = w.column(0.0, 0.0, 2, hr, hv);
    const std::int32_t b = w.column1(-kInf, y1, -1.0);
    if (t < 0 || h < 0 || b < 0 || !w.member(qcp_head_ref(h)) || !w.member(b)) return w.status;
    return 0;
}

// Names "QCV%lld" and "QCR%lld" of the new columns and rows, laid behind
// the last name in the 17 bytes per name that set-up reserved.
int name_new(char** names, char* buf, std::int64_t size, std::int32_t first, std::int32_t count, const char* format) {
    if (names == nullptr || buf == nullptr || count <= 0) return 0;
    std::int64_t at = 0;
    for (std::int32_t k = 0; k < first; ++k)
        if (names[k] != nullptr)
            at = std::max<std::int64_t>(at, names[k] - buf + static_cast<std::int64_t>(std::strlen(names[k])) + 1);
    for (std::int32_t k = 0; k < count; ++k) {
        if (at + kNameBytes > size) return ZLMERR_LIMITS_TOO_BIG;
        names[first + k] = buf + at;
        at += std::snprintf(buf + at, kNameBytes, format, static_cast<long long>(k)) + 1;
    }
    return 0;
}

// The per-column cone lists from the members of every entry.
int build_column_lists(zlmenv* env, qc_presolve_info* info, const std::int64_t* begin, const std::int32_t* members,
                       std::int32_t entries, std::int32_t cols) {
    std::fill(info->col_cone_count, info->col_cone_count + info->columns, 0);
    for (std::int64_t k = 0; k < begin[entries]; ++k) {
        const std::int32_t j = qcp_ref_index(members[k]);
        if (j < cols && j < info->columns) ++info->col_cone_count[j];
    }
    info->col_begin[0] = 0;
    for (std::int32_t j = 0; j < info->columns; ++j) info->col_begin[j + 1] = info->col_begin[j] + info->col_cone_count[j];
    const std::int64_t total = info->col_begin[info->columns];
    mem_allocator* a = env_allocator(env);
    mem_free_and_null(a, &info->col_cones);
    info->col_cones = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(total, 1));
    if (info->col_cones == nullptr) return ZLMERR_NO_MEMORY;
    info->cone_refs = total;
    env_array<std::int64_t> fill(env, info->columns);
    if (fill.p == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(info->col_begin, info->col_begin + info->columns, fill.p);
    for (std::int32_t u = 0; u < entries; ++u)
        for (std::int64_t k = begin[u]; k < begin[u + 1]; ++k) {
            const std::int32_t j = qcp_ref_index(members[k]);
            if (j >= cols || j >= info->columns) continue;
            info->col_cones[fill[j]++] = qcp_ref_is_head(members[k]) ? qcp_head_ref(u) : u;
        }
    clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(begin[entries]) + static_cast<std::uint64_t>(info->columns));
    return 0;
}

// Kind 41 for every cone with a constant, and what the uncrush of the
// duals finds of it.
int push_constants(zlmenv* env, presolve_state* ps, qc_presolve_info* info, const std::int64_t* begin,
                   const std::int32_t* members) {
    mem_allocator* a = env_allocator(env);
    info->cone_dual_info = blk_calloc<qc_cone_dual_info>(a, std::max(info->entry_total, 1));
    if (info->cone_dual_info == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t u = 0; u < info->entry_total; ++u) {
        const std::int64_t cnt = begin[u + 1] - begin[u];
        const double g = info->cone_const[u];
        if (cnt < 1 || !(std::fabs(g) > 1e-10)) continue;
        postsolve_record* r = nullptr;
        if (int rc = pre_push_reduction_values(env, ps, cnt + 2, &r, 41, g < 0 ? -kConstTag : kConstTag, g, 0.0, 0.0,
                                               static_cast<std::int32_t>(cnt));
            rc != 0)
            return rc;
        r->ind[0] = u;
        r->ind[1] = 0;
        std::copy(members + begin[u], members + begin[u + 1], r->ind + 2);
        r->val[0] = std::sqrt(std::fabs(g));
        std::int32_t* list = r->ind + 2;
        static_assert(sizeof list == sizeof r->b);
        std::memcpy(&r->b, &list, sizeof list);
        info->cone_dual_info[u] = {list, 0, static_cast<std::int32_t>(cnt), g};
    }
    return 0;
}

}  // namespace

int qcp_cone_setup(zlmenv* env, presolve_state* ps, const qcp_cone_plan* plan) {
    qc_presolve_info* info = ps->qc_info;
    if (info == nullptr || plan == nullptr || ps->qc_map == nullptr) return ZLMERR_NO_MEMORY;
    mem_allocator* a = env_allocator(env);
    const std::int32_t X = ps->orig_cols;
    const std::int32_t Y = ps->orig_rows;
    const std::int32_t entries = plan->entry_count;
    const bool duals = duals_recorded(ps);
    if (entries > info->entry_total || info->columns < X + plan->new_columns) return ZLMERR_NO_MEMORY;
    // The room behind the loaded columns, which the entries added to them
    // must fill exactly.
    std::int64_t room = 0;
    for (std::int32_t j = 0; j < X; ++j) room += ps->col_beg[j + 1] - ps->col_end[j];
    cone_writer w{env, ps, plan, X, Y, X, Y, static_cast<std::int64_t>(X) + plan->new_columns,
                  static_cast<std::int64_t>(Y) + plan->new_rows, ps->col_beg[X],
                  std::min<std::int64_t>(ps->nz_cap, ps->col_beg[X] + plan->new_nonzeros - room)};
    const std::int32_t n = std::max(plan->columns, 1);
    env_array<std::int64_t> begin(env, static_cast<std::int64_t>(entries) + 1);
    env_array<std::int32_t> members(env, std::max<std::int64_t>(plan->member_total, 1));
    env_array<std::uint8_t> used(env, n);
    env_array<std::int32_t> pos(env, n), cols(env, n), pair_of(env, n);
    env_array<double> vals(env, n), coefs(env, n);
    if (begin.p == nullptr || members.p == nullptr || used.p == nullptr || pos.p == nullptr || cols.p == nullptr ||
        pair_of.p == nullptr || vals.p == nullptr || coefs.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(used.p, used.p + n, std::uint8_t{0});
    std::fill(pair_of.p, pair_of.p + n, -1);
    w.members = members.p;
    const int flags = ps->sw_1100;
    std::int32_t listed = 0;
    for (std::int32_t u = 0; u < entries; ++u) {
        begin[u] = w.member_count;
        info->cone_const[u] = 0.0;
        ps->qc_map[u] = u;
        const qconstr* q = plan->entries[u];
        const std::int32_t kind = plan->entry_kind[u];
        int rc = 0;
        if (q == nullptr || kind == kQcpKindEmpty) {
            ps->qc_map[u] = -1;
            continue;
        }
        // Columns past the problem's own cannot occur in a copy; refuse
        // rather than index past the per-column scratch.
        for (std::int32_t k = 0; k < q->lin_count; ++k)
            if (q->lin_ind[k] < 0 || q->lin_ind[k] >= std::min(n, X)) return ZLMERR_NO_MEMORY;
        for (std::int64_t t = 0; t < q->quad_count; ++t)
            if (q->quad_col[t] < 0 || q->quad_col[t] >= std::min(n, X)) return ZLMERR_NO_MEMORY;
        if (kind == kQcpKindLinear) {
            const std::int32_t row = w.row('L', q->rhs);
            for (std::int32_t k = 0; k < q->lin_count; ++k) w.put(q->lin_ind[k], row, q->lin_val[k]);
            if (w.status != 0) return w.status;
            if (duals) rc = push_linear_row(w, u, row, q);
            ps->qc_map[u] = -1;
        } else if (kind == kQcpKindFactored) {
            rc = setup_factored(w, u, q, pos.p, vals.p, cols.p, coefs.p, duals);
        } else {
            rc = setup_diagonal(w, u, q, kind == kQcpKindCone, used.p, pair_of.p, duals);
        }
        if (rc == 0) rc = w.status;
        if (rc != 0) return rc;
        if (kind == kQcpKindLinear) continue;
        if (listed < info->entry_total) info->cone_list[listed++] = u;
        if (kind == kQcpKindFactored || kind == kQcpKindDiagonal) {
            if (q->lin_count == 0) info->cone_const[u] = -q->rhs;
            else if (int s = setup_linear_part(w, u, q, flags, duals); s != 0) return s;
        }
    }
    info->cone_list_len = listed;
    // The epigraph's members belong to the objective's cone, the last
    // entry: its range closes behind them.
    if (plan->objective_entry >= 0 && plan->objective_entry == entries - 1) {
        if (int rc = setup_epigraph(w); rc != 0) return rc;
        ps->qc_objective_cone = 1;
    }
    begin[entries] = w.member_count;
    // Everything the plan counted and nothing more.
    std::int64_t left = 0;
    for (std::int32_t j = 0; j < X; ++j) left += ps->col_beg[j + 1] - ps->col_end[j];
    if (w.next_col != w.col_limit || w.next_row != w.row_limit || w.nz != w.nz_limit || left != 0 ||
        w.member_count != plan->member_total)
        return ZLMERR_NO_MEMORY;
    const std::int32_t added_cols = w.next_col - X, added_rows = w.next_row - Y;
    if (int rc = name_new(ps->col_names, ps->col_name_buf, ps->col_name_buf_size, X, added_cols, "QCV%lld"); rc != 0)
        return rc;
    if (int rc = name_new(ps->row_names, ps->row_name_buf, ps->row_name_buf_size, Y, added_rows, "QCR%lld"); rc != 0)
        return rc;
    ps->orig_cols = w.next_col;
    ps->orig_rows = w.next_row;
    ps->col_beg[ps->orig_cols] = w.nz;
    // Counts rebuilt from the entries: a tiny product of the factor is no
    // entry.
    std::fill(ps->row_len, ps->row_len + ps->orig_rows, 0);
    std::uint64_t scanned = 0;
    for (std::int32_t j = 0; j < ps->orig_cols; ++j) {
        std::int32_t c = 0;
        for (std::int64_t p = ps->col_beg[j]; p < ps->col_end[j]; ++p) {
            if (!(std::fabs(ps->mat_val[p]) > kTiny) || ps->row_map[ps->row_ind[p]] < 0) continue;
            ++c;
            ++ps->row_len[ps->row_ind[p]];
        }
        scanned += static_cast<std::uint64_t>(ps->col_end[j] - ps->col_beg[j]);
        ps->col_cnt[j] = ps->col_len[j] = c;
    }
    ps->orig_nnz += w.nz - ps->col_beg[X] + room;
    if (int rc = build_column_lists(env, info, begin.p, members.p, entries, ps->orig_cols); rc != 0) return rc;
    if (duals) {
        if (int rc = push_constants(env, ps, info, begin.p, members.p); rc != 0) return rc;
        // The member lists stay for the duals.
        mem_free_and_null(a, &info->member_begin);
        mem_free_and_null(a, &info->members);
        info->member_begin = begin.p;
        info->members = members.p;
        begin.p = nullptr;
        members.p = nullptr;
        info->member_entries = entries;
    }
    clk_charge(pre_counter(env), w.work + 2 * scanned + 2 * static_cast<std::uint64_t>(ps->orig_rows) +
                                     static_cast<std::uint64_t>(entries));
    return 0;
}

}  // namespace zelmo
