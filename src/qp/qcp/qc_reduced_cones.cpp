// The cones of the reduced problem, in the one form the cone barrier reads:
// every quadratic constraint a second-order cone without linear part,
// sum of body squares - head^2 <= 0. On the way each cone gets a head when
// presolve removed its own and a column for a positive constant; outside a
// MIP every bound moves into the form the barrier expects (heads and
// columns outside the cones in [0, inf), body members free, other bounds as
// rows), and a free column outside every cone becomes the body of a cone of
// its own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.hpp"
#include "env/params.hpp"
#include "presolve/driver.hpp"
#include "presolve/lp_reductions.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "qp/qcp/cone_record.hpp"
#include "qp/qcp/qconstrs.hpp"
#include "runtime/detclock.hpp"

namespace zelmo {

namespace {

// Carries the quadratic constraints left after presolve over to the reduced problem in two steps
// that share the presolve state. The first renumbers the surviving cones and rebuilds the
// column-to-cone lists on the reduced columns; the second reads those numbers and lists, so it has
// to come after. That second step counts the columns, rows and entries it will add, grows the
// arrays once, and then writes through one small writer whose final totals must equal the counts.
// Additions go behind the existing columns and rows, so old indices stay valid. Records pushed
// along the way let postsolve undo the bound changes.
constexpr double kInf = 1e20;
constexpr double kShiftedTop = 9.9e19;
// The setting is inverted: 0 means an empty cone set is still produced, any other value lets both
// functions return early when no cone is left.
constexpr int kParamKeepEmpty = 1087;
// Room for one generated name with its terminator. The longest form is three letters, ten digits
// of a 32-bit index and the zero byte, 14 in all.
constexpr std::int64_t kNameBytes = 17;

// Cone constants are squares, so the threshold is (100 * feas_tol)^2. With feas_tol 1e-6 it is
// 1e-8, which corresponds to 1e-4 on the scale of the head.
double constant_floor(const presolve_state* ps) { return 1e4 * ps->feas_tol * ps->feas_tol; }
// Guards the cone completion and bound row records. Bound shifts are recorded regardless, because
// they change the column's value and not just its dual.
bool duals_recorded(const presolve_state* ps) { return ps->qcp_duals != 0 && ps->is_mip == 0; }

// Moves a name table onto new_count entries with room for added names of
// kNameBytes each; the names are kept as offsets while the buffer moves.
int grow_name_table(zlmenv* env, char*** names, char** buf, std::int64_t* size, std::int32_t used,
                    std::int32_t new_count, std::int64_t* at) {
    mem_allocator* a = env_allocator(env);
    std::int64_t end = 0;
    // Offsets survive a move of the buffer where pointers would not; -1 stands for an entry
    // without a name.
    env_array<std::int64_t> offs(env, std::max(used, 1));
    if (offs.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < used; ++k) {
        offs[k] = (*names)[k] == nullptr ? -1 : (*names)[k] - *buf;
        // Names may lie in the buffer in any order, so the end is the furthest terminator seen and
        // not that of the last name. With "x1" at 0 and "row" at 3 it is 7.
        if (offs[k] >= 0) end = std::max<std::int64_t>(end, offs[k] + static_cast<std::int64_t>(std::strlen((*names)[k])) + 1);
    }
    const std::int64_t added = static_cast<std::int64_t>(new_count) - used;
    // Tested by division, before the product below could overflow.
    if (added > (INT64_MAX - end) / kNameBytes) return ZLMERR_LIMITS_TOO_BIG;
    const std::int64_t want = end + kNameBytes * std::max<std::int64_t>(added, 0);
    // The pointer table grows first: once the store has moved, the old
    // pointers lead into freed memory, so nothing may fail between the
    // store's move and their reset.
    if (int rc = blk_resize(a, names, std::max(new_count, 1)); rc != 0) return rc;
    // A store that is already large enough stays where it is; it never shrinks here.
    if (want > *size) {
        if (int rc = blk_resize(a, buf, want); rc != 0) return rc;
        *size = want;
    }
    // Only the first used entries are set. The caller must fill those from used to new_count,
    // writing text from *at on.
    for (std::int32_t k = 0; k < used; ++k) (*names)[k] = offs[k] < 0 ? nullptr : *buf + offs[k];
    *at = end;
    return 0;
}

// The writer of the reduced problem's additions.
struct reduced_writer {
    zlmenv* env;
    presolve_state* ps;
    std::int32_t cols, rows;              // counts so far
    std::int32_t col_limit, row_limit;
    // Starts behind the room reserved for the old columns, so entries of new columns and added
    // entries of old ones never meet.
    std::int64_t nz;                      // next entry of a new column
    std::int64_t nz_limit;
    std::int64_t* fill_end;               // per reduced column: next entry of its room
    const std::int64_t* room_end;         // per reduced column: end of its room
    // The first failure sticks and makes each later call refuse, so callers can chain calls and
    // look at the status once at the end.
    int status = 0;

    bool fail() {
        if (status == 0) status = ZLMERR_NO_MEMORY;
        return false;
    }
    // Returns the new row's index, or -1 on failure. put and put_new reject a negative row, so a
    // result can be handed on unchecked.
    std::int32_t row(char sense, double rhs) {
        if (status != 0 || rows >= row_limit) return fail(), -1;
        ps->rhs[rows] = rhs;
        ps->sense[rows] = sense;
        return rows++;
    }
    // Appends an empty continuous column with zero cost and no upper bound. The lower bound is 0
    // for a head and -kInf for a body member.
    std::int32_t column(double lower) {
        if (status != 0 || cols >= col_limit) return fail(), -1;
        const std::int32_t c = cols++;
        ps->col_beg[c] = nz;
        ps->col_cnt[c] = 0;
        ps->obj[c] = 0.0;
        ps->lb[c] = lower;
        ps->ub[c] = kInf;
        if (ps->ctype != nullptr) ps->ctype[c] = 'C';
        if (ps->q_diag != nullptr) ps->q_diag[c] = 0.0;
        // Keeps the start array closed behind the newest column; put_new moves this end along with
        // each entry.
        ps->col_beg[c + 1] = nz;
        return c;
    }
    // One entry of a new column (the newest one).
    bool put_new(std::int32_t c, std::int32_t i, double v) {
        // Entries of a column must be contiguous, and nz is the end of the newest column only, so
        // an older column is refused.
        if (status != 0 || i < 0 || c != cols - 1 || nz >= nz_limit) return fail();
        ps->row_ind[nz] = i;
        ps->mat_val[nz] = v;
        ++nz;
        ++ps->col_cnt[c];
        ps->col_beg[c + 1] = nz;
        return true;
    }
    // One entry in the room behind reduced column m.
    bool put(std::int32_t m, std::int32_t i, double v) {
        // Position room_end[m] already belongs to the next column or to the new ones, so writing
        // there would overwrite foreign entries.
        if (status != 0 || i < 0 || fill_end[m] >= room_end[m]) return fail();
        ps->row_ind[fill_end[m]] = i;
        ps->mat_val[fill_end[m]] = v;
        ++fill_end[m];
        return true;
    }
};

// The dual of a column fixed in a cone is rebuilt from the multiplier of
// the cone the reduced problem keeps, whose constant holds every fixed
// member's square: each kind 30 record learns that last constant (it was
// pushed with the constant of its own fixing, which the later fixings
// moved on).
void set_fixed_constants(zlmenv* env, presolve_state* ps, const qc_presolve_info* info) {
    std::uint64_t seen = 0;
    for (postsolve_record* r = ps->reduction_list; r != nullptr; r = r->next) {
        ++seen;
        if (r->kind != kPsQcFixedColumn || r->ind == nullptr) continue;
        const std::int32_t c = r->ind[0];
        // The index is the cone's number before compaction, matching cone_const as it stands at
        // this moment. A record naming a cone outside the slots keeps its own constant.
        if (c >= 0 && c < info->cone_slots) r->a = info->cone_const[c];
    }
    clk_charge(pre_counter(env), seen);
}

}  // namespace

// Counts the heads and body members that survive in each cone, numbers the remaining cones without
// gaps and replaces the lists in info by ones on the reduced columns. On return qc_map holds the
// new cone index of an entry, or -1 if it was dropped. Without cone information it does nothing
// and returns 0.
int qcp_map_to_reduced(zlmenv* env, zlmlp* lp, std::int32_t cols) {
    presolve_state* ps = lp->presolve;
    qc_presolve_info* info = ps != nullptr ? ps->qc_info : nullptr;
    if (info == nullptr || ps->qc_map == nullptr) return 0;
    // Has to run before the compaction, which replaces cone_const by a table on the new cone
    // numbers while the records still carry the old ones.
    if (ps->duals_unavailable == 0) set_fixed_constants(env, ps, info);
    mem_allocator* a = env_allocator(env);
    const double floor = constant_floor(ps);
    const bool primal = (ps->p_reduce & 1) != 0;
    const std::int32_t entries = info->entry_total;
    // j indexes both col_map and the cone lists, so the smaller of the two lengths bounds it.
    const std::int32_t n = std::min(ps->orig_cols, info->columns);
    env_array<std::int32_t> heads(env, entries), bodies(env, entries);
    if (heads.p == nullptr || bodies.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(heads.p, heads.p + std::max(entries, 1), 0);
    std::fill(bodies.p, bodies.p + std::max(entries, 1), 0);
    std::uint64_t work = static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(entries);
    // Only the columns the reduced problem keeps still hold their cones.
    for (std::int32_t j = 0; j < n; ++j) {
        if (ps->col_map[j] < 0 || ps->col_map[j] >= cols) continue;
        const std::int32_t cnt = qcp_col_refs(info, j);
        for (std::int64_t k = info->col_begin[j]; k < info->col_begin[j] + cnt; ++k) {
            const std::int32_t c = qcp_ref_index(info->col_cones[k]);
            if (c >= entries || ps->qc_map[c] == -1) continue;
            ++(qcp_ref_is_head(info->col_cones[k]) ? heads[c] : bodies[c]);
        }
        work += static_cast<std::uint64_t>(cnt);
    }
    std::int32_t cones = 0;
    for (std::int32_t u = 0; u < entries; ++u) {
        if (ps->qc_map[u] == -1) continue;
        if (heads[u] == 0) {
            // Without a head the cone reads sum(body^2) + constant <= 0, which no point meets once
            // the constant is clearly positive: a constant of 4 against a floor of 1e-8 proves
            // infeasibility. This is concluded only when primal reductions are allowed.
            if (info->cone_const[u] > floor && primal) {
                ps->duals_unavailable = 1;
                return ZLMERR_PRESLV_INF;
            }
            // Neither head nor body is left and the constant is within the floor, so the
            // constraint holds by itself. Counting it as inert lets qcp_to_cones see when nothing
            // remains.
            if (bodies[u] == 0 && primal) {
                ps->qc_map[u] = -1;
                ++info->inert_total;
                continue;
            }
        }
        // Numbers follow entry order: four entries of which the second is dropped map to 0, -1, 1,
        // 2.
        ps->qc_map[u] = cones++;
    }
    if (cones == 0 && param_int(env, kParamKeepEmpty) != 0) {
        clk_charge(pre_counter(env), work);
        return 0;
    }
    // The lists rebuilt on the reduced columns, numbered by the cones' new
    // indices.
    env_array<std::int32_t> inverse(env, cols);
    if (inverse.p == nullptr) return ZLMERR_NO_MEMORY;
    // -1 marks a reduced column that no presolve column maps to; it gets an empty list below.
    std::fill(inverse.p, inverse.p + std::max(cols, 1), -1);
    for (std::int32_t j = 0; j < n; ++j)
        if (ps->col_map[j] >= 0 && ps->col_map[j] < cols) inverse[ps->col_map[j]] = j;
    auto* begin = blk_alloc<std::int64_t>(a, static_cast<std::int64_t>(cols) + 1);
    auto* count = blk_calloc<std::int32_t>(a, std::max(cols, 1));
    // Sized by the old total, which suffices because references are only dropped or renumbered,
    // never added.
    auto* refs = blk_alloc<std::int32_t>(a, std::max<std::int64_t>(info->cone_refs, 1));
    auto* consts = blk_calloc<double>(a, std::max(cones, 1));
    // The old lists are released only after all four new tables exist, so a failed allocation
    // leaves info with its arrays intact, although qc_map is renumbered by then.
    if (begin == nullptr || count == nullptr || refs == nullptr || consts == nullptr) {
        mem_free(a, begin);
        mem_free(a, count);
        mem_free(a, refs);
        mem_free(a, consts);
        return ZLMERR_NO_MEMORY;
    }
    std::int64_t p = 0;
    for (std::int32_t k = 0; k < cols; ++k) {
        begin[k] = p;
        const std::int32_t j = inverse[k];
        if (j < 0) continue;
        const std::int32_t cnt = qcp_col_refs(info, j);
        for (std::int64_t q = info->col_begin[j]; q < info->col_begin[j] + cnt && p < info->cone_refs; ++q) {
            const std::int32_t ref = info->col_cones[q];
            const std::int32_t c = qcp_ref_index(ref);
            if (c >= entries || ps->qc_map[c] < 0) continue;
            // Only the cone number changes; the head or body mark of the reference is carried
            // over.
            refs[p++] = qcp_ref_is_head(ref) ? qcp_head_ref(ps->qc_map[c]) : ps->qc_map[c];
            ++count[k];
        }
    }
    begin[cols] = p;
    for (std::int32_t u = 0; u < entries; ++u)
        if (ps->qc_map[u] >= 0) consts[ps->qc_map[u]] = info->cone_const[u];
    // From here info owns the new arrays.
    mem_free(a, info->col_begin);
    mem_free(a, info->col_cone_count);
    mem_free(a, info->col_cones);
    mem_free(a, info->cone_const);
    info->col_begin = begin;
    info->col_cone_count = count;
    info->col_cones = refs;
    info->cone_refs = std::max<std::int64_t>(p, 1);
    info->cone_const = consts;
    info->cone_slots = cones;
    // This length tells qcp_to_cones that the lists now run over the reduced columns.
    info->columns = cols;
    clk_charge(pre_counter(env), work + 3 * static_cast<std::uint64_t>(p) + static_cast<std::uint64_t>(cols));
    return 0;
}

// Works in two passes over the columns, one counting the additions and one writing them under the
// same conditions, then builds the cone set from the member lists. *cols and *rows change only
// after the entries and names are in place. The caller receives the set through *out, which stays
// null when there is no cone to report or an error occurs.
int qcp_to_cones(zlmenv* env, zlmlp* lp, presolve_state* ps, std::int32_t* cols, std::int32_t* rows,
                 qconstr_set** out) {
    *out = nullptr;
    qc_presolve_info* info = ps->qc_info;
    if (info == nullptr || ps->qc_map == nullptr) return ZLMERR_UNSUPPORTED_OPERATION;
    const bool keep_empty = param_int(env, kParamKeepEmpty) == 0;
    // Leaves before any bound or free column is touched, so the problem keeps its shape.
    if (info->inert_total >= info->entry_total && !keep_empty) return 0;
    mem_allocator* a = env_allocator(env);
    const bool mip = ps->is_mip != 0;
    const bool duals = duals_recorded(ps);
    const double floor = constant_floor(ps);
    const std::int32_t n = *cols;
    const std::int32_t m = *rows;
    const std::int32_t entries = info->entry_total;
    // When the compaction found no cone it left the lists on the presolve
    // columns; then no column is a member here.
    const bool lists = info->columns == n;
    auto refs_of = [&](std::int32_t k) { return lists ? qcp_col_refs(info, k) : 0; };
    // The surviving entries in entry order, with their cone indices.
    std::int32_t cones = 0;
    for (std::int32_t u = 0; u < entries; ++u) cones += ps->qc_map[u] >= 0 ? 1 : 0;
    env_array<std::int32_t> inverse(env, n);
    if (inverse.p == nullptr) return ZLMERR_NO_MEMORY;
    std::fill(inverse.p, inverse.p + std::max(n, 1), -1);
    for (std::int32_t j = 0; j < ps->orig_cols; ++j)
        if (ps->col_map[j] >= 0 && ps->col_map[j] < n) inverse[ps->col_map[j]] = j;
    // Counting pass: extra[k] is the number of bound rows column k will need, each costing one
    // entry at the end of that column.
    std::int32_t free_cols = 0;
    std::int64_t extra_total = 0;
    env_array<std::int32_t> extra(env, n);
    if (extra.p == nullptr) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < n; ++k) {
        extra[k] = 0;
        const bool member = refs_of(k) > 0;
        // The role comes from the column's first reference, as in the writing pass, so a column
        // may belong to at most one cone here.
        const bool head = member && qcp_ref_is_head(info->col_cones[info->col_begin[k]]);
        // Cuts a head to its nonnegative side, in a MIP too. Afterwards a bound of exactly 0 needs
        // no row.
        if (head && ps->lb[k] < 0) ps->lb[k] = 0.0;
        const double l = ps->lb[k], u = ps->ub[k];
        // Tested before the MIP exit, so free columns get their own cone in a MIP as well.
        if (!member && l <= -kInf && u >= kInf) {
            ++free_cols;
            continue;
        }
        if (mip) continue;
        if (member) {
            // A body member in [1, 4] needs two rows, a head in [0, 4] one and a head in [2, inf)
            // one.
            if (l > -kInf && (l != 0.0 || !head)) ++extra[k];
            if (u < kInf) ++extra[k];
        } else if (l > -kInf && u < kInf && inverse[k] >= 0) {
            // Outside the cones the lower bound is shifted to 0 and costs no row; only a box such
            // as [2, 5] needs one for its width.
            ++extra[k];
        }
        extra_total += extra[k];
    }
    const std::int32_t total_cones = cones + free_cols;
    env_array<std::int32_t> heads(env, total_cones), bodies(env, total_cones), surviving(env, total_cones);
    env_array<std::int64_t> start(env, static_cast<std::int64_t>(total_cones) + 1), fill(env, total_cones);
    if (heads.p == nullptr || bodies.p == nullptr || surviving.p == nullptr || start.p == nullptr || fill.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::fill(heads.p, heads.p + std::max(total_cones, 1), 0);
    std::fill(bodies.p, bodies.p + std::max(total_cones, 1), 0);
    for (std::int32_t u = 0; u < entries; ++u)
        if (ps->qc_map[u] >= 0 && ps->qc_map[u] < total_cones) surviving[ps->qc_map[u]] = u;
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int64_t q = info->col_begin[k]; q < info->col_begin[k] + refs_of(k); ++q) {
            const std::int32_t c = qcp_ref_index(info->col_cones[q]);
            if (c < cones) ++(qcp_ref_is_head(info->col_cones[q]) ? heads[c] : bodies[c]);
        }
    // A free column's new head brings a column but neither row nor entry, hence the different
    // starting values.
    std::int32_t new_cols = free_cols;
    std::int64_t new_rows = extra_total;
    std::int64_t new_nz = extra_total;
    start[0] = 0;
    for (std::int32_t c = 0; c < total_cones; ++c) {
        // Two members suit the cone of a free column, its new head and the column itself.
        std::int64_t size = 2;
        if (c < cones) {
            const bool needs_head = heads[c] == 0;
            const bool needs_const = info->cone_const[c] > floor;
            // A cone with three body members, no head and a constant of 4 takes 3 + 1 + 1 = 5
            // places and adds two columns, two rows and two entries.
            size = bodies[c] + 1 + (needs_const ? 1 : 0);
            new_cols += (needs_head ? 1 : 0) + (needs_const ? 1 : 0);
            new_rows += (needs_head ? 1 : 0) + (needs_const ? 1 : 0);
            new_nz += (needs_head ? 1 : 0) + (needs_const ? 1 : 0);
        }
        start[c + 1] = start[c] + size;
        // The first place of each cone is reserved for its head; body members fill from the second
        // on.
        fill[c] = start[c] + 1;
    }
    // The sums are formed in 64 bits, before the casts below could lose anything.
    if (static_cast<std::int64_t>(n) + new_cols > INT32_MAX || static_cast<std::int64_t>(m) + new_rows > INT32_MAX)
        return ZLMERR_LIMITS_TOO_BIG;
    const std::int32_t N = n + new_cols;
    const auto M = static_cast<std::int32_t>(m + new_rows);
    const std::int64_t old_nz = ps->col_beg[n];
    const std::int64_t Z = old_nz + new_nz;
    if (int rc = pre_resize_problem_arrays(env, ps, N, M, Z); rc != 0) return rc;
    if (free_cols > 0)
        if (int rc = blk_resize(a, &ps->qc_map, static_cast<std::int64_t>(entries) + free_cols); rc != 0) return rc;
    // Room at the end of every column for its bound rows: the entries move
    // up by the room of the columns before them.
    env_array<std::int64_t> fill_end(env, n), room_end(env, n);
    env_array<std::int32_t> members(env, std::max<std::int64_t>(start[total_cones], 1));
    if (fill_end.p == nullptr || room_end.p == nullptr || members.p == nullptr) return ZLMERR_NO_MEMORY;
    {
        std::int64_t shift = extra_total;
        // Runs from the last column and the last entry backwards so that no entry is overwritten
        // before it has moved. With extra = {1, 0, 2} the columns move up by 0, 1 and 1 places.
        for (std::int32_t k = n - 1; k >= 0; --k) {
            shift -= extra[k];
            const std::int64_t b = ps->col_beg[k], e = b + ps->col_cnt[k];
            if (shift > 0)
                for (std::int64_t p = e - 1; p >= b; --p) {
                    ps->row_ind[p + shift] = ps->row_ind[p];
                    ps->mat_val[p + shift] = ps->mat_val[p];
                }
            ps->col_beg[k] = b + shift;
            fill_end[k] = e + shift;
            room_end[k] = e + shift + extra[k];
        }
    }
    reduced_writer w{env, ps, n, m, N, M, old_nz + extra_total, Z, fill_end.p, room_end.p};
    std::uint64_t work = 3 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(old_nz);
    // Heads and constants the surviving cones still need.
    for (std::int32_t c = 0; c < cones && w.status == 0; ++c) {
        const double g = info->cone_const[c];
        const std::int32_t u = surviving[c];
        if (heads[c] == 0) {
            const std::int32_t t = w.column(0.0);
            // A head fixed at 3 left the constant -9, so the new head t gets the row t <= 3 and
            // the cone again says sum(body^2) <= 9. With no negative constant the limit is 0,
            // which forces the body to zero.
            const double top = g < 0 ? std::sqrt(-g) : 0.0;
            const std::int32_t r = w.row('L', top);
            if (t < 0 || !w.put_new(t, r, 1.0)) break;
            members[start[c]] = qcp_head_ref(t);
            if (duals)
                if (int rc = qcp_push_cone_completion(env, ps, 37, u, top, t, r); rc != 0) return rc;
        }
        if (g > floor) {
            // s^2 >= g stands for the constant: sum(body^2) + s^2 <= head^2.
            const std::int32_t s = w.column(-kInf);
            // The limit on s is a row and not a bound, because s is a body member and those stay
            // free. A constant of 4 gives s >= 2.
            const std::int32_t r = w.row('G', std::sqrt(g));
            if (s < 0 || !w.put_new(s, r, 1.0)) break;
            members[fill[c]++] = s;
            if (duals)
                if (int rc = qcp_push_cone_completion(env, ps, 38, u, std::sqrt(g), s, r); rc != 0) return rc;
        }
    }
    std::int32_t next_free = cones;
    // Writing pass. Its conditions must mirror those of the counting pass, or the totals checked
    // after the loop no longer agree.
    for (std::int32_t k = 0; k < n && w.status == 0; ++k) {
        const std::int32_t c_space = inverse[k];
        const bool member = refs_of(k) > 0;
        double l = ps->lb[k], u = ps->ub[k];
        if (member) {
            const std::int32_t ref = info->col_cones[info->col_begin[k]];
            const std::int32_t c = qcp_ref_index(ref);
            const bool head = qcp_ref_is_head(ref);
            if (head) members[start[c]] = qcp_head_ref(k);
            else members[fill[c]++] = k;
            // Members are listed in a MIP too, but their bounds stay on the columns.
            if (mip) continue;
            if (l > -kInf && (l != 0.0 || !head)) {
                const std::int32_t r = w.row('G', l);
                if (!w.put(k, r, 1.0)) break;
                // The row now carries the bound. A head falls back to 0, which the cone implies
                // anyway, and a body member becomes free.
                ps->lb[k] = head ? 0.0 : -kInf;
                // The complemented index marks the lower side, the plain one the upper side. A
                // complement also works for column 0, where a minus sign would be lost.
                if (duals && c_space >= 0)
                    if (int rc = qcp_push_bound_row(env, ps, ~c_space, r, l); rc != 0) return rc;
            }
            if (u < kInf) {
                const std::int32_t r = w.row('L', u);
                if (!w.put(k, r, 1.0)) break;
                ps->ub[k] = kInf;
                if (duals && c_space >= 0)
                    if (int rc = qcp_push_bound_row(env, ps, c_space, r, u); rc != 0) return rc;
            }
            continue;
        }
        if (l <= -kInf && u >= kInf) {
            const std::int32_t cone = next_free++;
            // Nothing limits t from above, so |x| <= t does not restrict the free column.
            const std::int32_t t = w.column(0.0);
            if (t < 0) break;
            members[start[cone]] = qcp_head_ref(t);
            members[fill[cone]++] = k;
            // These cones get entry numbers past the original ones, in the room added to qc_map
            // above.
            ps->qc_map[entries + (cone - cones)] = cone;
            surviving[cone] = entries + (cone - cones);
            continue;
        }
        // A column with no column of the presolve index space (a column
        // the MIP side appended) keeps its bounds: no record could give
        // its value back.
        if (mip || c_space < 0) continue;
        // col_cnt still holds the old count, so this range leaves out the reserved room and covers
        // just the original entries.
        const std::int64_t b = ps->col_beg[k], e = b + ps->col_cnt[k];
        if (l <= -kInf) {
            // x = u - x' with x' >= 0.
            if (int rc = qcp_push_bound_shift(env, ps, ~c_space, u); rc != 0) return rc;
            // For x <= 5 with cost 2 and coefficient 3 in a row with right side 20, the offset
            // grows by 10, the cost becomes -2, the right side 5 and the coefficient -3.
            ps->obj_offset += ps->obj[k] * u;
            ps->obj[k] = -ps->obj[k];
            for (std::int64_t p = b; p < e; ++p) {
                ps->rhs[ps->row_ind[p]] -= u * ps->mat_val[p];
                ps->mat_val[p] = -ps->mat_val[p];
            }
            l = 0.0;
            u = kInf;
        } else if (l != 0.0) {
            // x = l + x' with x' >= 0.
            if (int rc = qcp_push_bound_shift(env, ps, c_space, l); rc != 0) return rc;
            // The cost itself is unchanged, since the column is moved but not mirrored.
            ps->obj_offset += ps->obj[k] * l;
            for (std::int64_t p = b; p < e; ++p) ps->rhs[ps->row_ind[p]] -= l * ps->mat_val[p];
            // The counting pass reserved a row for this bound. If the width reached kInf, the row
            // would be skipped and its place in the column left unfilled. Bounds [2, 5] give 3.
            if (u < kInf) u = u - l >= kInf ? kShiftedTop : u - l;
            l = 0.0;
        }
        work += 2 * static_cast<std::uint64_t>(e - b);
        // The limit is already in shifted terms, matching the right sides adjusted above.
        if (u < kInf) {
            const std::int32_t r = w.row('L', u);
            if (duals)
                if (int rc = qcp_push_bound_row(env, ps, c_space, ~r, u); rc != 0) return rc;
            if (!w.put(k, r, 1.0)) break;
            u = kInf;
        }
        ps->lb[k] = l;
        ps->ub[k] = u;
    }
    if (w.status != 0) return w.status;
    // Exactly what was counted, and each column's count from its entries.
    if (w.cols != N || w.rows != M || w.nz != Z) return ZLMERR_NO_MEMORY;
    for (std::int32_t k = 0; k < n; ++k) {
        // An unfilled place would leave an undefined entry between two columns.
        if (fill_end[k] != room_end[k]) return ZLMERR_NO_MEMORY;
        ps->col_cnt[k] = static_cast<std::int32_t>(fill_end[k] - ps->col_beg[k]);
    }
    // Needed when no column was added: then nothing has moved this end past the bound row entries.
    ps->col_beg[N] = Z;
    // Names of what was added.
    const bool node = lp->probtype == kProbNodeQcp;
    if (ps->col_names != nullptr && ps->col_name_buf != nullptr && N > n) {
        std::int64_t at = 0;
        if (int rc = grow_name_table(env, &ps->col_names, &ps->col_name_buf, &ps->col_name_buf_size, n, N, &at);
            rc != 0)
            return rc;
        for (std::int32_t k = n; k < N; ++k) {
            ps->col_names[k] = ps->col_name_buf + at;
            // Numbering starts at 0 with the first added column. The position advances by the text
            // and its terminator, within the 17 bytes reserved for each.
            at += std::snprintf(ps->col_names[k], kNameBytes, node ? "NCV%lld" : "CV%lld",
                                static_cast<long long>(k - n)) + 1;
        }
    }
    if (ps->row_names != nullptr && ps->row_name_buf != nullptr && M > m) {
        std::int64_t at = 0;
        if (int rc = grow_name_table(env, &ps->row_names, &ps->row_name_buf, &ps->row_name_buf_size, m, M, &at);
            rc != 0)
            return rc;
        for (std::int32_t i = m; i < M; ++i) {
            ps->row_names[i] = ps->row_name_buf + at;
            at += std::snprintf(ps->row_names[i], kNameBytes, node ? "NCR%lld" : "CR%lld",
                                static_cast<long long>(i - m)) + 1;
        }
    }
    *cols = N;
    *rows = M;
    // The cone set: head -1, every body member +1.
    std::int64_t widest = 0;
    // Each cone has at least its head place, so a width of 0 means there is no cone at all.
    for (std::int32_t c = 0; c < total_cones; ++c) widest = std::max(widest, start[c + 1] - start[c]);
    if (widest == 0 && !keep_empty) {
        clk_charge(pre_counter(env), work);
        return 0;
    }
    qconstr_set* set = nullptr;
    if (int rc = qcp_reset_qconstrs(env, &set); rc != 0) return rc;
    env_array<double> unit(env, widest);
    if (unit.p == nullptr) {
        qcp_free_qconstrs(env, &set);
        return ZLMERR_NO_MEMORY;
    }
    // One coefficient array serves cones of any size because the head comes first: three members
    // use -1, 1, 1.
    unit[0] = -1.0;
    for (std::int64_t k = 1; k < widest; ++k) unit[k] = 1.0;
    const qconstr_set* own = lp->qconstrs;
    const std::int32_t named = own != nullptr && own->names != nullptr ? names_count(own->names) : 0;
    for (std::int32_t c = 0; c < total_cones; ++c) {
        const std::int64_t b = start[c];
        const std::int64_t cnt = start[c + 1] - b;
        std::int32_t* list = members.p + b;
        // Removes the head mark, leaving a plain column index. The same list is then passed as row
        // and column indices, so the terms are pure squares.
        if (cnt > 0) list[0] = qcp_ref_index(list[0]);
        const std::int32_t u = surviving[c];
        const char* name = nullptr;
        char buf[24];
        // Cones added for free columns lie past the surviving ones and have no original
        // constraint, so they skip both inherited names and take a generated one such as "qc3".
        if (u == info->objective_entry && c < cones) name = "OBJQPART";
        else if (c < cones && u < named && names_get(own->names, u) != nullptr && names_get(own->names, u)[0] != '\0')
            name = names_get(own->names, u);
        else {
            std::snprintf(buf, sizeof buf, "qc%lld", static_cast<long long>(c));
            name = buf;
        }
        if (int rc = qcp_append_qconstr(env, set, 0, 0, cnt, 'L', 0.0, nullptr, nullptr, list, list, unit.p, name);
            rc != 0) {
            qcp_free_qconstrs(env, &set);
            return rc;
        }
        work += 3 * static_cast<std::uint64_t>(cnt);
    }
    *out = set;
    clk_charge(pre_counter(env), work + static_cast<std::uint64_t>(total_cones));
    return 0;
}

}  // namespace zelmo
