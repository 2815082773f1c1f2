// Lifting of the cone rows of a MIQCP searched over linear node
// relaxations. A cone sum_k c_k x_k^2 <= a x_h^2 (x_h >= 0) with many
// members is split term by term: each member gets a lifting column y_k
// standing for x_k^2 / x_h, and the linear row -a x_h + sum c_k y_k <= 0
// enters the reduced problem. The cone is then the linear row plus one
// small rotated cone x_k^2 <= y_k x_h per member, whose tangents the cone
// cuts add one at a time; the outer approximation needs far fewer cuts
// than with one gradient cut over the whole cone (the separable lifting of
// a second-order cone). Cones of at most three members stay as they are.
//
// The lifting runs on the cones the reduced-problem build made, so every
// constant of a cone is already a member column of its own and each cone
// has exactly one head. Columns that an equality ties to a multiple of
// one another (a_1 x_1 + a_2 x_2 = 0) are merged first, so that a member
// and its scaled twin give one term.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "mip/quadratic/qconstr_lift.hpp"
#include "presolve/driver.hpp"
#include "presolve/presolve.hpp"
#include "problem/block_alloc.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

constexpr double kInf = 1e20;
constexpr double kZero = 1e-10;
constexpr int kParamReduce = 1057;
constexpr std::int64_t kNameBytes = 17;
// Beyond this many lifting columns the node LPs would grow too large to
// pay back; such problems keep their cones.
constexpr std::int64_t kMostLiftColumns = 2147483;
// Cones with at most this many members gain nothing from lifting.
constexpr std::int32_t kKeptMembers = 3;

struct term {
    std::int32_t col;
    double coef;
};

struct lift_row {
    std::int32_t kind = kLiftKeptCone;
    std::int32_t head = -1;
    // Kind 1 and 2: a of -a x_h^2 (> 0). A kind-3 row made by pairing
    // keeps its head as a linear term with coefficient -head_coef; 0
    // without a head.
    double head_coef = 0.0;
    std::vector<term> members;
    // The member a pairing made linear (kind 3), with its coefficient.
    std::int32_t extra = kLiftNoExtra;
    double extra_coef = 0.0;
};

// The first two entries of each reduced row (count, columns and values).
struct row_pairs {
    std::vector<std::int32_t> count, c1, c2;
    std::vector<double> a1, a2;
};

// Reads cone i of the set as head and members: the one diagonal term with
// a negative weight is the head. Any other shape (cross terms, linear
// terms, a right-hand side, several heads) is not liftable: false.
bool read_cone(const qconstr* q, lift_row* row, std::vector<std::int32_t>* cols_out, std::vector<double>* w_out) {
    if (q == nullptr || q->sense != 'L' || q->lin_count != 0 || std::fabs(q->rhs) > kZero) return false;
    cols_out->clear();
    w_out->clear();
    int heads = 0;
    for (std::int64_t t = 0; t < q->quad_count; ++t) {
        if (q->quad_row[t] != q->quad_col[t]) return false;
        const double w = q->quad_val[t];
        if (w == 0.0) continue;
        if (w < 0.0) {
            // A row with several heads would need a slot per head, and the
            // quotient x_k^2 / x_h has no single head to divide by: such a
            // row stays a cone.
            if (++heads > 1) return false;
            row->head = q->quad_col[t];
            row->head_coef = -w;
        } else {
            cols_out->push_back(q->quad_col[t]);
            w_out->push_back(w);
        }
    }
    return heads == 1;
}

// Equalities a_1 x_1 + a_2 x_2 = 0 of the reduced rows link the two
// columns in the weighted union-find.
row_pairs scan_row_pairs(const presolve_state* ps, std::int32_t n, std::int32_t m, std::uint64_t* work) {
    row_pairs t;
    const auto size = static_cast<std::size_t>(std::max(m, 1));
    t.count.assign(size, 0);
    t.c1.assign(size, -1);
    t.c2.assign(size, -1);
    t.a1.assign(size, 0.0);
    t.a2.assign(size, 0.0);
    auto& count = t.count;
    auto& c1 = t.c1;
    auto& c2 = t.c2;
    auto& a1 = t.a1;
    auto& a2 = t.a2;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t b = ps->col_beg[k], e = b + ps->col_cnt[k];
        for (std::int64_t p = b; p < e; ++p) {
            const std::int32_t i = ps->row_ind[p];
            if (i < 0 || i >= m) continue;
            const auto s = static_cast<std::size_t>(i);
            if (count[s] == 0) {
                c1[s] = k;
                a1[s] = ps->mat_val[p];
            } else if (count[s] == 1) {
                c2[s] = k;
                a2[s] = ps->mat_val[p];
            }
            ++count[s];
        }
        *work += static_cast<std::uint64_t>(e - b);
    }
    return t;
}

void merge_scaled_columns(const presolve_state* ps, const row_pairs& t, std::int32_t m, std::int32_t* parent,
                          double* mult, std::uint64_t* work) {
    for (std::int32_t i = 0; i < m; ++i) {
        const auto s = static_cast<std::size_t>(i);
        if (t.count[s] != 2 || ps->sense[i] != 'E' || std::fabs(ps->rhs[i]) >= kZero) continue;
        (void)miqp_uf_merge_pair(t.c1[s], t.a1[s], t.c2[s], t.a2[s], parent, mult);
    }
    *work += 2 * static_cast<std::uint64_t>(m);
}

// Pairing of a head with a member through an equality a_h x_h + a_m x_m =
// rhs (|a_h| = |a_m|, rhs != 0). With d = rhs / a_m the pair's squares
// differ by a linear form: x_h^2 - x_m^2 = d (x_h - x_m) when the signs
// agree (x_h + x_m = d), -d (x_h + x_m) when they differ (x_m - x_h = d).
// The cone sum c_k x_k^2 <= a x_h^2 then reads sum_{k != m} c_k x_k^2 +
// a (+-d x_h + d x_m) <= 0, a row over square columns only (kind 3), which
// is exact on the equality. That needs the member's weight to be the
// head's (else the squares do not cancel) and a head kept nonnegative by
// its bound (the linear form alone does not keep x_h >= 0; the cone list
// still does for the cuts, but the row would lose it). The cone's
// right-hand side is 0 here, so the row's stays 0.
bool pair_head(const presolve_state* ps, const row_pairs& t, std::int32_t m, lift_row* row, std::uint64_t* work) {
    const std::int32_t h = row->head;
    if (h < 0 || ps->lb[h] < 0.0) return false;
    const std::int64_t b = ps->col_beg[h], e = b + ps->col_cnt[h];
    *work += static_cast<std::uint64_t>(e - b);
    for (std::int64_t p = b; p < e; ++p) {
        const std::int32_t i = ps->row_ind[p];
        if (i < 0 || i >= m) continue;
        const auto s = static_cast<std::size_t>(i);
        if (t.count[s] != 2 || ps->sense[i] != 'E' || std::fabs(ps->rhs[i]) <= kZero) continue;
        const bool first = t.c1[s] == h;
        const std::int32_t mc = first ? t.c2[s] : t.c1[s];
        const double ah = first ? t.a1[s] : t.a2[s];
        const double am = first ? t.a2[s] : t.a1[s];
        if (mc == h || std::fabs(std::fabs(ah) - std::fabs(am)) > kZero || std::fabs(am) <= kZero) continue;
        auto it = std::find_if(row->members.begin(), row->members.end(), [&](const term& x) { return x.col == mc; });
        *work += row->members.size();
        if (it == row->members.end()) continue;
        const double a = row->head_coef;
        if (std::fabs(it->coef - a) > kZero * std::max(1.0, a)) continue;
        const double d = ps->rhs[i] / am;
        const double head_lin = ah * am >= 0.0 ? -a * d : a * d;
        row->members.erase(it);
        row->extra = mc;
        row->extra_coef = a * d;
        row->head_coef = -head_lin;
        row->kind = kLiftNoHead;
        return true;
    }
    return false;
}

// The members of a row over their roots, same-root terms summed; a member
// on the head's root goes into the head's weight. A head whose weight
// stops being negative leaves the row headless (kind 3).
void merge_row(lift_row* row, const std::vector<std::int32_t>& cols, const std::vector<double>& w,
               std::int32_t* parent, double* mult) {
    double mh = 1.0;
    const std::int32_t head_root = miqp_uf_find(row->head, parent, mult, &mh);
    double head = -row->head_coef;
    row->members.clear();
    for (std::size_t t = 0; t < cols.size(); ++t) {
        double mu = 1.0;
        const std::int32_t r = miqp_uf_find(cols[t], parent, mult, &mu);
        if (r == head_root && std::fabs(mh) > kZero) {
            const double ratio = mu / mh;
            head += w[t] * ratio * ratio;
        } else {
            row->members.push_back({r, w[t] * mu * mu});
        }
    }
    std::sort(row->members.begin(), row->members.end(),
              [](const term& x, const term& y) { return x.col < y.col; });
    std::size_t out = 0;
    for (std::size_t t = 0; t < row->members.size(); ++t) {
        if (out > 0 && row->members[out - 1].col == row->members[t].col) row->members[out - 1].coef += row->members[t].coef;
        else row->members[out++] = row->members[t];
    }
    row->members.resize(out);
    if (head < -kZero) {
        row->head_coef = -head;
        row->kind = static_cast<std::int32_t>(row->members.size()) > kKeptMembers ? kLiftWithHead : kLiftKeptCone;
        return;
    }
    // sum c_k x_k^2 + |head| x_h^2 <= 0: no head left to divide by.
    if (head > kZero) row->members.push_back({row->head, head});
    row->head = -1;
    row->head_coef = 0.0;
    row->kind = kLiftNoHead;
}

// Where the names of the lifting columns go: the end of the used part of
// the name store, each old name's offset in it (-1 unnamed), and the size
// the store needs. Worked out before anything is changed, so that a store
// that would overflow leaves the presolve state as it was.
struct name_plan {
    bool named = false;   // the table has a store: new names are written
    std::int64_t end = 0;
    std::int64_t want = 0;
    std::vector<std::int64_t> offs;
};

int plan_lifting_names(const presolve_state* ps, std::int32_t used, std::int32_t added, name_plan* plan) {
    if (ps->col_names == nullptr || ps->col_name_buf == nullptr || added <= 0) return 0;
    plan->named = true;
    plan->offs.assign(static_cast<std::size_t>(std::max(used, 1)), -1);
    for (std::int32_t k = 0; k < used; ++k) {
        const char* s = ps->col_names[k];
        if (s == nullptr) continue;
        const std::int64_t o = s - ps->col_name_buf;
        plan->offs[static_cast<std::size_t>(k)] = o;
        plan->end = std::max<std::int64_t>(plan->end, o + static_cast<std::int64_t>(std::strlen(s)) + 1);
    }
    return miqp_lift_name_room(plan->end, added, &plan->want);
}

// The column name table grown by added names "QL0", "QL1", ... of at most
// kNameBytes bytes each, at the places the plan found. The pointer table
// grows first: its old entries still point into the unmoved store, and
// once the store has moved they are set again before anything can fail.
int name_lifting_columns(zlmenv* env, presolve_state* ps, std::int32_t used, std::int32_t added,
                         const name_plan& plan) {
    if (ps->col_names == nullptr || added <= 0) return 0;
    mem_allocator* a = env_allocator(env);
    if (int rc = blk_resize(a, &ps->col_names, static_cast<std::int64_t>(used) + added); rc != 0) return rc;
    if (!plan.named) {
        // A table of empty names: the new columns stay unnamed too.
        for (std::int32_t k = 0; k < added; ++k) ps->col_names[used + k] = nullptr;
        return 0;
    }
    for (std::int32_t k = 0; k < added; ++k) ps->col_names[used + k] = nullptr;
    if (plan.want > ps->col_name_buf_size) {
        if (int rc = blk_resize(a, &ps->col_name_buf, plan.want); rc != 0) return rc;
        ps->col_name_buf_size = plan.want;
        for (std::int32_t k = 0; k < used; ++k) {
            const std::int64_t o = plan.offs[static_cast<std::size_t>(k)];
            ps->col_names[k] = o < 0 ? nullptr : ps->col_name_buf + o;
        }
    }
    std::int64_t at = plan.end;
    for (std::int32_t k = 0; k < added; ++k) {
        char* s = ps->col_name_buf + at;
        ps->col_names[used + k] = s;
        at += std::snprintf(s, kNameBytes, "QL%lld", static_cast<long long>(k)) + 1;
    }
    return 0;
}

template <class T>
bool take_copy(zlmenv* env, T** dst, const std::vector<T>& src) {
    if (!mem_env_take(env, dst, static_cast<std::int64_t>(src.size()))) return false;
    if (!src.empty()) std::memcpy(*dst, src.data(), sizeof(T) * src.size());
    return true;
}

}  // namespace

std::int64_t miqp_test_most_lift_columns = 0;
std::int64_t miqp_test_name_store_limit = 0;

bool miqp_lift_estimate_fits(std::int64_t estimate) {
    const std::int64_t most = miqp_test_most_lift_columns > 0 ? miqp_test_most_lift_columns : kMostLiftColumns;
    return estimate >= 1 && estimate <= most;
}

int miqp_lift_name_room(std::int64_t end, std::int64_t added, std::int64_t* want) {
    const std::int64_t limit = miqp_test_name_store_limit > 0 ? miqp_test_name_store_limit : kNameStoreLimit;
    // Compared by quotient: end + 17 added itself may not fit in 64 bits.
    if (end < 0 || added < 0 || end > limit || added > (limit - end) / kNameBytes) return ZLMERR_LIMITS_TOO_BIG;
    *want = end + kNameBytes * added;
    return 0;
}

int miqp_lift_cones(zlmenv* env, presolve_state* ps, const qconstr_set* cones, std::int32_t* cols,
                    std::int32_t rows, qconstr_lift** out) {
    if (cols == nullptr || out == nullptr) return ZLMERR_NULL_POINTER;
    if (ps == nullptr || cones == nullptr || cones->count < 1 || *cols < 1) return 0;
    const std::int32_t n = *cols;
    const std::int32_t g = cones->count;
    std::uint64_t work = 3 * static_cast<std::uint64_t>(n);
    std::vector<std::int32_t> parent(static_cast<std::size_t>(n));
    std::vector<double> mult(static_cast<std::size_t>(n), 1.0);
    for (std::int32_t j = 0; j < n; ++j) parent[static_cast<std::size_t>(j)] = j;
    // Merging changes what the search sees of the columns' values only
    // through the cone terms; it still needs primal reductions allowed.
    const row_pairs pairs = scan_row_pairs(ps, n, rows, &work);
    if (param_int(env, kParamReduce) % 2 == 1) merge_scaled_columns(ps, pairs, rows, parent.data(), mult.data(), &work);
    std::vector<lift_row> rowset(static_cast<std::size_t>(g));
    std::vector<std::int32_t> cbuf;
    std::vector<double> wbuf;
    std::int64_t estimate = 0;
    for (std::int32_t i = 0; i < g; ++i) {
        lift_row& r = rowset[static_cast<std::size_t>(i)];
        const qconstr* q = cones->items[i];
        work += 4 + 3 * static_cast<std::uint64_t>(q != nullptr ? q->quad_count : 0);
        if (!read_cone(q, &r, &cbuf, &wbuf)) {
            r = lift_row{};
            continue;
        }
        merge_row(&r, cbuf, wbuf, parent.data(), mult.data());
        if (r.head >= 0) (void)pair_head(ps, pairs, rows, &r, &work);
        if (r.kind != kLiftKeptCone) estimate += static_cast<std::int64_t>(r.members.size());
    }
    if (!miqp_lift_estimate_fits(estimate)) {
        clk_charge(pre_counter(env), work);
        return 0;
    }
    // Lifting columns: a column of its own per kind-1 member; one shared
    // square column per base column over every kind-3 row.
    std::vector<std::int32_t> member_map;
    std::vector<std::int32_t> square_of(static_cast<std::size_t>(n), -1);
    std::int32_t made = 0;
    for (lift_row& r : rowset) {
        if (r.kind == kLiftKeptCone) continue;
        for (term& t : r.members) {
            if (r.kind == kLiftWithHead) {
                member_map.push_back(t.col);
                t.col = n + made++;
            } else {
                std::int32_t& s = square_of[static_cast<std::size_t>(t.col)];
                if (s < 0) {
                    member_map.push_back(t.col);
                    s = n + made++;
                }
                t.col = s;
            }
        }
        work += 2 * static_cast<std::uint64_t>(r.members.size());
    }
    if (made == 0) {
        clk_charge(pre_counter(env), work);
        return 0;
    }
    if (static_cast<std::int64_t>(n) + made > INT32_MAX) return ZLMERR_LIMITS_TOO_BIG;
    name_plan names;
    if (int rc = plan_lifting_names(ps, n, made, &names); rc != 0) return rc;
    const std::int32_t total = n + made;
    const std::int64_t nz = ps->col_beg[n];
    if (int rc = pre_resize_problem_arrays(env, ps, total, std::max(rows, 1), nz); rc != 0) return rc;
    for (std::int32_t c = n; c < total; ++c) {
        ps->col_beg[c] = nz;
        ps->col_cnt[c] = 0;
        ps->obj[c] = 0.0;
        ps->lb[c] = 0.0;
        ps->ub[c] = kInf;
        if (ps->ctype != nullptr) ps->ctype[c] = 'C';
        if (ps->q_diag != nullptr) ps->q_diag[c] = 0.0;
    }
    ps->col_beg[total] = nz;
    if (int rc = name_lifting_columns(env, ps, n, made, names); rc != 0) return rc;
    // The record, every row with its entries: kind 1 the lifting columns,
    // kind 2 the base members, kind 3 the square columns.
    std::vector<std::int64_t> beg(static_cast<std::size_t>(g) + 1, 0);
    std::vector<std::int32_t> ind, kind(static_cast<std::size_t>(g)), first(static_cast<std::size_t>(g)),
        extra(static_cast<std::size_t>(g), kLiftNoExtra), link(static_cast<std::size_t>(g), -1);
    std::vector<double> val, head_coef(static_cast<std::size_t>(g));
    for (std::int32_t i = 0; i < g; ++i) {
        const lift_row& r = rowset[static_cast<std::size_t>(i)];
        kind[static_cast<std::size_t>(i)] = r.kind;
        first[static_cast<std::size_t>(i)] = r.head;
        head_coef[static_cast<std::size_t>(i)] = r.head_coef;
        for (const term& t : r.members) {
            ind.push_back(t.col);
            val.push_back(t.coef);
        }
        if (r.extra >= 0) {
            // The paired member, linear, after the square columns.
            extra[static_cast<std::size_t>(i)] = r.extra;
            ind.push_back(r.extra);
            val.push_back(r.extra_coef);
        }
        beg[static_cast<std::size_t>(i) + 1] = static_cast<std::int64_t>(ind.size());
    }
    auto* rec = static_cast<qconstr_lift*>(mem_env_calloc(env, 1, sizeof(qconstr_lift)));
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    lift_mapped(rec) = made;
    lift_base_cols(rec) = n;
    lift_cols(rec) = made;
    lift_rows(rec) = g;
    lift_list_count(rec) = g;
    lift_first_linear(rec) = -1;
    lift_end_linear(rec) = -1;
    const bool ok = take_copy(env, &lift_member_map(rec), member_map) && take_copy(env, &lift_row_begin(rec), beg) &&
                    take_copy(env, &lift_entry_col(rec), ind) && take_copy(env, &lift_entry_val(rec), val) &&
                    take_copy(env, &lift_head_coef(rec), head_coef) && take_copy(env, &lift_first_col(rec), first) &&
                    take_copy(env, &lift_extra_col(rec), extra) && take_copy(env, &lift_kind(rec), kind) &&
                    take_copy(env, &lift_row_link(rec), link);
    if (!ok) {
        qcp_qindex_free(env, &rec);
        return ZLMERR_NO_MEMORY;
    }
    work += 4 * static_cast<std::uint64_t>(ind.size()) + 6 * static_cast<std::uint64_t>(g);
    clk_charge(pre_counter(env), work);
    *cols = total;
    *out = rec;
    return 0;
}

int miqp_install_lift_rows(zlmenv* env, zlmlp* red, qconstr_lift** lift) {
    if (lift == nullptr || *lift == nullptr) return 0;
    qconstr_lift* rec = *lift;
    if (red == nullptr || red->qconstrs == nullptr) {
        qcp_qindex_free(env, lift);
        return 0;
    }
    const std::int32_t g = lift_rows(rec);
    std::vector<std::int64_t> beg;
    std::vector<std::int32_t> ind;
    std::vector<double> val, rhs;
    std::vector<char> sense;
    for (std::int32_t i = 0; i < g; ++i) {
        const std::int32_t k = lift_kind(rec)[i];
        if (k == kLiftKeptCone) continue;
        beg.push_back(static_cast<std::int64_t>(ind.size()));
        if (lift_first_col(rec)[i] >= 0) {
            // A kind-1 head, or a head a pairing made linear.
            ind.push_back(lift_first_col(rec)[i]);
            val.push_back(-lift_head_coef(rec)[i]);
        }
        for (std::int64_t p = lift_row_begin(rec)[i]; p < lift_row_begin(rec)[i + 1]; ++p) {
            ind.push_back(lift_entry_col(rec)[p]);
            val.push_back(lift_entry_val(rec)[p]);
        }
        rhs.push_back(0.0);
        sense.push_back('L');
    }
    const auto added = static_cast<std::int32_t>(rhs.size());
    if (added > 0) {
        const std::int32_t before = red->data->nrows;
        int rc = lp_add_rows(env, red, 0, added, static_cast<std::int64_t>(ind.size()), rhs.data(), sense.data(),
                             beg.data(), ind.data(), val.data(), nullptr, nullptr);
        if (rc == 0) rc = chg_flush(env, red);
        if (rc != 0) {
            qcp_qindex_free(env, lift);
            return rc;
        }
        lift_first_linear(rec) = before;
        lift_end_linear(rec) = before + added;
        std::int32_t next = before, kept = 0;
        for (std::int32_t i = 0; i < g; ++i)
            lift_row_link(rec)[i] = lift_kind(rec)[i] == kLiftKeptCone ? kept++ : next++;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(ind.size()) + 10 * static_cast<std::uint64_t>(added));
    qcp_qindex_free(env, &red->qconstrs->index);
    red->qconstrs->index = rec;
    *lift = nullptr;
    return 0;
}

std::int32_t miqp_lift_kept_count(const zlmlp* lp) {
    const qconstr_lift* r = miqp_lift_of(lp);
    if (r == nullptr) return 0;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < r->n_items; ++i) kept += r->item[2][i] == kLiftKeptCone ? 1 : 0;
    return kept;
}

void miqp_lift_fill_point(const zlmlp* lp, double* x) {
    const qconstr_lift* r = miqp_lift_of(lp);
    if (r == nullptr || x == nullptr) return;
    const std::int32_t base = r->word1;
    for (std::int32_t i = 0; i < r->n_items; ++i) {
        const std::int32_t k = r->item[2][i];
        if (k == kLiftKeptCone) continue;
        const double h = k == kLiftWithHead ? x[r->item[0][i]] : 1.0;
        for (std::int64_t p = r->list_beg[i]; p < r->list_beg[i + 1]; ++p) {
            const std::int32_t c = r->list_ind[p];
            const std::int32_t b = c - base >= 0 && c - base < r->n_first ? r->first[c - base] : -1;
            if (b < 0) continue;
            const double u = x[b];
            // At a zero head the cone forces every member to zero, and so
            // its quotient.
            x[c] = h > 0.0 ? u * u / h : 0.0;
        }
    }
}

}  // namespace zelmo
