// Extraction of the network inside an LP: a greedy choice of rows in
// which, after scaling, every column has at most one +1 and one -1; the
// chosen rows become nodes, the columns touching them arcs, each
// inequality row's slack an arc too, and a dummy node takes the arcs with
// one end outside the network.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "network/net_extract.hpp"
#include "network/network.hpp"
#include "problem/change_cache.hpp"
#include "problem/modify.hpp"
#include "problem/names.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/sort.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

constexpr double kEntryZero = 1e-13;    // smaller entries are not in the row copy
constexpr double kUnitTol = 1e-8;       // distance from +-1 (or between two scales) that counts as equal
constexpr double kScaleMin = 1e-10;     // general scaling gives way to reflection beyond
constexpr double kScaleMax = 1e10;
constexpr double kBoundInfinite = 9e19;  // bounds beyond stand for infinity

// Row marks while selecting: refused (or not yet taken), accepted, empty.
constexpr std::int8_t kRowRefused = 0;
constexpr std::int8_t kRowAccepted = 1;
constexpr std::int8_t kRowEmpty = 2;

// The row-wise copy of the matrix and the union-find forest over accepted
// rows, with one multiplicative factor per row: a row's scale is the
// product of the factors on its path to the root, the root's included
// (a root's factor is always 1).
struct extract_work {
    zlmenv* env;
    const lp_data* d;
    std::int32_t nrows;
    std::int32_t ncols;
    env_array<std::int64_t> rbeg;
    std::int32_t* rcol = nullptr;
    double* rval = nullptr;
    env_array<std::int8_t> row_mark;
    env_array<std::int32_t> parent;
    env_array<std::int32_t> size;
    env_array<double> factor;
    env_array<std::int8_t> col_mark;  // accepted rows met: 0, 1 or 2
    env_array<std::int32_t> first_row;
    env_array<double> col_factor;     // 1 / coefficient in the first row
    env_array<double> row_scale;
    env_array<double> col_scale;
    env_array<std::int32_t> root_seen;  // per row root: the entry that used it
    env_array<double> root_value;
    std::uint64_t ticks;

    extract_work(zlmenv* e, const lp_data* data)
        : env(e), d(data), nrows(data->nrows), ncols(data->ncols), rbeg(e, data->nrows + 1),
          row_mark(e, data->nrows), parent(e, data->nrows), size(e, data->nrows),
          factor(e, data->nrows), col_mark(e, data->ncols), first_row(e, data->ncols), col_factor(e, data->ncols),
          row_scale(e, data->nrows), col_scale(e, data->ncols), root_seen(e, data->nrows),
          root_value(e, data->nrows), ticks(0) {}

    ~extract_work() {
        mem_free_env(env, &rcol);
        mem_free_env(env, &rval);
    }
    extract_work(const extract_work&) = delete;
    extract_work& operator=(const extract_work&) = delete;

    bool ok() const {
        return rbeg.p != nullptr && row_mark.p != nullptr && parent.p != nullptr && size.p != nullptr &&
               factor.p != nullptr && col_mark.p != nullptr && first_row.p != nullptr && col_factor.p != nullptr &&
               row_scale.p != nullptr && col_scale.p != nullptr && root_seen.p != nullptr && root_value.p != nullptr;
    }
};

int build_rows(extract_work& w) {
    const lp_data* d = w.d;
    std::fill(w.rbeg.p, w.rbeg.p + w.nrows + 1, 0);
    std::int64_t nz = 0;
    for (std::int32_t c = 0; c < w.ncols; ++c)
        for (std::int64_t k = d->matbeg[c]; k < d->matbeg[c] + d->matcnt[c]; ++k)
            if (std::fabs(d->matval[k]) > kEntryZero) {
                ++w.rbeg[d->matind[k] + 1];
                ++nz;
            }
    for (std::int32_t r = 0; r < w.nrows; ++r) w.rbeg[r + 1] += w.rbeg[r];
    w.rcol = mem_env_alloc_array<std::int32_t>(w.env, nz);
    w.rval = mem_env_alloc_array<double>(w.env, nz);
    if (w.rcol == nullptr || w.rval == nullptr) return ZLMERR_NO_MEMORY;
    env_array<std::int64_t> fill(w.env, w.nrows);
    if (fill.p == nullptr) return ZLMERR_NO_MEMORY;
    std::copy(w.rbeg.p, w.rbeg.p + w.nrows, fill.p);
    for (std::int32_t c = 0; c < w.ncols; ++c)
        for (std::int64_t k = d->matbeg[c]; k < d->matbeg[c] + d->matcnt[c]; ++k)
            if (std::fabs(d->matval[k]) > kEntryZero) {
                const std::int64_t at = fill[d->matind[k]]++;
                w.rcol[at] = c;
                w.rval[at] = d->matval[k];
            }
    for (std::int32_t r = 0; r < w.nrows; ++r) {
        // A ranged row stays out of the network: its range is not an arc here.
        w.row_mark[r] = w.rbeg[r + 1] == w.rbeg[r] ? kRowEmpty : kRowRefused;
    }
    std::fill(w.col_mark.p, w.col_mark.p + w.ncols, 0);
    std::fill(w.first_row.p, w.first_row.p + w.ncols, -1);
    std::fill(w.root_seen.p, w.root_seen.p + w.nrows, -1);
    w.ticks += 2 * static_cast<std::uint64_t>(nz) + 3 * static_cast<std::uint64_t>(w.nrows + w.ncols);
    return 0;
}

}  // namespace

// The scale of an accepted row: the product of the factors up to its
// root; the path is compressed (every row on it linked to the root with
// the product of the factors below the root).
double net_scale_find(std::int32_t* parent, double* factor, std::int32_t row) {
    double prod = 1.0;
    std::int32_t r = row;
    while (parent[r] != r) {
        prod *= factor[r];
        r = parent[r];
    }
    const std::int32_t root = r;
    // Second pass: each row takes the product from itself to just below
    // the root.
    double rest = prod;
    r = row;
    while (parent[r] != r) {
        const std::int32_t up = parent[r];
        const double f = factor[r];
        factor[r] = rest;
        parent[r] = root;
        rest /= f;
        r = up;
    }
    return prod * factor[root];
}

namespace {

double col_scale_now(extract_work& w, std::int32_t c) {
    return w.col_factor[c] / net_scale_find(w.parent.p, w.factor.p, w.first_row[c]);
}

// Whether row r can join the network as it stands. root_seen holds, per
// component root, the last row that met it, so no clean-up is needed.
bool row_fits(extract_work& w, std::int32_t r, std::int32_t mode) {
    const std::int64_t beg = w.rbeg[r], end = w.rbeg[r + 1];
    bool fits = true;
    std::int64_t k = beg;
    for (; k < end && fits; ++k) {
        const std::int32_t c = w.rcol[k];
        const double a = w.rval[k];
        if (mode != kNetModeScale && std::fabs(std::fabs(a) - 1.0) >= kUnitTol) fits = false;
        else if (w.col_mark[c] == 2) fits = false;
        if (!fits || w.col_mark[c] != 1) continue;
        const double v = a * col_scale_now(w, c);
        if (mode == kNetModePure && std::fabs(v + 1.0) >= kUnitTol) {
            fits = false;
            continue;
        }
        // Columns whose first rows share a component must ask the same
        // scale of this row.
        const std::int32_t root = w.parent[w.first_row[c]];
        if (w.root_seen[root] == r) {
            const double prev = w.root_value[root];
            const double diff = std::fabs(v - prev);
            if (diff >= kUnitTol && diff >= kUnitTol * std::fabs(prev)) fits = false;
        } else {
            w.root_seen[root] = r;
            w.root_value[root] = v;
        }
    }
    w.ticks += static_cast<std::uint64_t>(2 * (k - beg + 1));
    return fits;
}

void accept_row(extract_work& w, std::int32_t r) {
    w.row_mark[r] = kRowAccepted;
    w.parent[r] = r;
    w.size[r] = 1;
    w.factor[r] = 1.0;
    for (std::int64_t k = w.rbeg[r]; k < w.rbeg[r + 1]; ++k) {
        const std::int32_t c = w.rcol[k];
        const double a = w.rval[k];
        if (w.col_mark[c] == 0) {
            w.col_mark[c] = 1;
            w.first_row[c] = r;
            w.col_factor[c] = 1.0 / a;
            continue;
        }
        w.col_mark[c] = 2;
        const double v = net_scale_find(w.parent.p, w.factor.p, r);
        const double l = col_scale_now(w, c);
        std::int32_t root_r = r;
        while (w.parent[root_r] != root_r) root_r = w.parent[root_r];
        const std::int32_t root_e = w.parent[w.first_row[c]];
        if (root_r == root_e) continue;
        const double join = -1.0 / (v * a * l);
        if (w.size[root_e] < w.size[root_r]) {
            w.parent[root_e] = root_r;
            w.size[root_r] += w.size[root_e];
            w.factor[root_e] /= join;
        } else {
            w.parent[root_r] = root_e;
            w.size[root_e] += w.size[root_r];
            w.factor[root_r] *= join;
        }
    }
    w.ticks += static_cast<std::uint64_t>(3 * (w.rbeg[r + 1] - w.rbeg[r]));
}

// The greedy choice of network rows; *accepted receives their number and
// *refused the number of rows with entries that are no node. With
// first_refusal the choice ends at the first row refused: a row once
// refused stays so, which already answers whether every row is a node.
int net_select_rows(extract_work& w, std::int32_t mode, bool first_refusal, std::int32_t* accepted,
                    std::int32_t* refused) {
    env_array<std::int32_t> order(w.env, w.nrows);
    if (order.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t n = 0;
    *accepted = 0;
    *refused = 0;
    for (std::int32_t r = 0; r < w.nrows; ++r) {
        if (w.row_mark[r] != kRowRefused) continue;
        if (w.d->sense[r] != 'R') {
            order[n++] = r;
            continue;
        }
        ++*refused;
        if (first_refusal) {
            w.ticks += static_cast<std::uint64_t>(r + 1);
            return 0;
        }
    }
    if (mode != kNetModePure)
        std::stable_sort(order.p, order.p + n, [&](std::int32_t a, std::int32_t b) {
            return w.rbeg[a + 1] - w.rbeg[a] < w.rbeg[b + 1] - w.rbeg[b];
        });
    w.ticks += 2 * static_cast<std::uint64_t>(n);
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t r = order[k];
        if (!row_fits(w, r, mode)) {
            ++*refused;
            if (first_refusal) return 0;
            continue;
        }
        accept_row(w, r);
        ++*accepted;
        if (mode == kNetModeScale) {
            const double s = std::fabs(net_scale_find(w.parent.p, w.factor.p, r));
            if (s < kScaleMin || s > kScaleMax) mode = kNetModeReflect;
        }
    }
    return 0;
}

}  // namespace

void net_print_extracted(zlmenv* env, const net_extract_rec* map) {
    const std::int32_t narcs = map->counts[2];
    // Slack arcs come after the column arcs: the last arc tells whether any.
    const bool slacks = narcs > 0 && map->aux_map != nullptr && map->aux_map[narcs - 1] < 0;
    chan_print(env, env->channel[kChanResults], "Extracted network with %lld nodes and %lld arcs%s.\n",
               static_cast<long long>(map->counts[3]), static_cast<long long>(narcs), slacks ? ", including slacks" : "");
}

int net_extract_from_lp(zlmenv* env, net_extract_rec* map, zlmlp* lp, zlmnet* net, int make_names, bool announce,
                        bool* whole, bool whole_only) {
    if (whole != nullptr) *whole = false;
    if (!lp_is_valid(lp) || !net_is_valid(net)) return ZLMERR_NO_PROBLEM;
    const int find = param_int(env, ZLM_PARAM_NETFIND);
    map->pure_network = find == 1 ? 1 : 0;
    map->extract_mode = find == 1 ? kNetModePure : find == 2 ? kNetModeReflect : kNetModeScale;
    const lp_data* d = lp->data;
    extract_work w(env, d);
    if (!w.ok()) return ZLMERR_NO_MEMORY;
    if (int rc = build_rows(w); rc != 0) return rc;
    std::int32_t accepted = 0, refused = 0;
    if (int rc = net_select_rows(w, map->extract_mode, whole_only, &accepted, &refused); rc != 0) return rc;
    if (whole_only && refused > 0) {
        clk_charge_env(env, w.ticks);
        return 0;
    }
    const std::int32_t nrows = w.nrows, ncols = w.ncols;
    for (std::int32_t r = 0; r < nrows; ++r)
        if (w.row_mark[r] == kRowAccepted) w.row_scale[r] = net_scale_find(w.parent.p, w.factor.p, r);
    bool need_dummy = false;
    std::int32_t ncol_arcs = 0, nslacks = 0;
    for (std::int32_t c = 0; c < ncols; ++c) {
        if (w.col_mark[c] == 0) continue;
        w.col_scale[c] = w.col_factor[c] / w.row_scale[w.first_row[c]];
        ++ncol_arcs;
        if (w.col_mark[c] == 1) need_dummy = true;
    }
    for (std::int32_t r = 0; r < nrows; ++r)
        if (w.row_mark[r] == kRowAccepted && d->sense[r] != 'E') {
            need_dummy = true;
            ++nslacks;
        }
    const std::int32_t dummy = need_dummy ? 0 : -1;
    const std::int32_t nnodes = accepted > 0 || ncol_arcs > 0 ? accepted + (need_dummy ? 1 : 0) : 0;
    const std::int32_t narcs = nnodes > 0 ? ncol_arcs + nslacks : 0;
    if (int rc = net_map_alloc(env, map, nrows, narcs); rc != 0) return rc;
    // Node numbers by row, and the node-to-row list with the rows left out
    // after the nodes.
    env_array<std::int32_t> node_of(env, nrows);
    if (node_of.p == nullptr) return ZLMERR_NO_MEMORY;
    std::int32_t k = 0;
    if (need_dummy && nnodes > 0) map->row_map[k++] = kNetDummyRow;
    for (std::int32_t r = 0; r < nrows; ++r) {
        node_of[r] = -1;
        if (w.row_mark[r] == kRowAccepted && nnodes > 0) {
            node_of[r] = k;
            map->row_map[k++] = r;
        }
    }
    for (std::int8_t mark : {kRowRefused, kRowEmpty})
        for (std::int32_t r = 0; r < nrows; ++r)
            if (w.row_mark[r] == mark || (nnodes == 0 && w.row_mark[r] == kRowAccepted && mark == kRowRefused))
                map->row_map[k++] = r;

    net_clear(env, net);
    net->objsen = d->objsense;
    if (int rc = net_reserve(env, net, nnodes, narcs); rc != 0) return rc;
    net->nnodes = nnodes;
    net->narcs = narcs;
    double total = 0.0;
    for (std::int32_t i = 0; i < nnodes; ++i) {
        const std::int32_t r = map->row_map[i];
        const double supply = r >= 0 ? w.row_scale[r] * d->rhs[r] : 0.0;
        net_node_init(net, &net->nodes[i], supply);
        total += supply;
    }
    if (dummy >= 0 && nnodes > 0) net->nodes[dummy].supply = -total;
    std::int32_t j = 0;
    for (std::int32_t c = 0; c < ncols && nnodes > 0; ++c) {
        if (w.col_mark[c] == 0) continue;
        const double s = std::fabs(w.col_scale[c]);
        std::int32_t tail = dummy, head = dummy;
        for (std::int64_t q = d->matbeg[c]; q < d->matbeg[c] + d->matcnt[c]; ++q) {
            const std::int32_t r = d->matind[q];
            if (w.row_mark[r] != kRowAccepted || std::fabs(d->matval[q]) <= kEntryZero) continue;
            if (d->matval[q] * s * w.row_scale[r] > 0.0) tail = node_of[r];
            else head = node_of[r];
        }
        const double lb = d->lb[c] < -kBoundInfinite ? -kNetInfBound : d->lb[c] / s;
        const double ub = d->ub[c] > kBoundInfinite ? kNetInfBound : d->ub[c] / s;
        net_arc_init(net, &net->arcs[j], tail, head, lb, ub, d->obj[c] * d->objsense * s);
        map->aux_map[j++] = c;
        w.ticks += static_cast<std::uint64_t>(d->matcnt[c]) + 4;
    }
    for (std::int32_t r = 0; r < nrows && nnodes > 0; ++r) {
        if (w.row_mark[r] != kRowAccepted || d->sense[r] == 'E') continue;
        const bool into_row = (w.row_scale[r] > 0.0 && d->sense[r] == 'G') || (w.row_scale[r] < 0.0 && d->sense[r] == 'L');
        net_arc_init(net, &net->arcs[j], into_row ? dummy : node_of[r], into_row ? node_of[r] : dummy, 0.0,
                     kNetInfBound, 0.0);
        map->aux_map[j++] = -r - 1;
    }
    int rc = 0;
    if (make_names != 0 && nnodes > 0 && lp_has_row_names(lp) && lp_has_col_names(lp)) {
        env_array<const char*> nn(env, nnodes), an(env, narcs);
        if (nn.p == nullptr || an.p == nullptr) rc = ZLMERR_NO_MEMORY;
        for (std::int32_t i = 0; rc == 0 && i < nnodes; ++i)
            nn[i] = map->row_map[i] >= 0 ? d->rowname[map->row_map[i]] : " dummy";
        for (std::int32_t a = 0; rc == 0 && a < narcs; ++a)
            an[a] = map->aux_map[a] >= 0 ? d->colname[map->aux_map[a]] : d->rowname[-map->aux_map[a] - 1];
        if (rc == 0) rc = names_add(env_allocator(env), net->node_names, nnodes, nn.p);
        if (rc == 0) rc = names_add(env_allocator(env), net->arc_names, narcs, an.p);
        if (rc != 0) net_clear_names(net);
    }
    map->counts[0] = ncols;
    map->counts[1] = nrows;
    map->counts[2] = narcs;
    map->counts[3] = nnodes;
    if (rc == 0 && announce && param_int(env, ZLM_PARAM_SIMDISPLAY) != 0) net_print_extracted(env, map);
    if (rc == 0 && d->name != nullptr) rc = net_set_name(env, net, d->name);
    // Every row with an entry is a node, so every entry lies in a node's
    // row (the entries kept out of the row copy touch no node).
    if (rc == 0 && whole != nullptr) *whole = refused == 0 && nnodes > 0;
    if (rc != 0) {
        mem_free_env(env, &map->row_map);
        mem_free_env(env, &map->aux_map);
    }
    clk_charge_env(env, w.ticks + static_cast<std::uint64_t>(nnodes) + static_cast<std::uint64_t>(narcs));
    return rc;
}

int net_lp_basis_to_net(zlmenv* env, const net_extract_rec* map, zlmlp* lp, const std::int32_t* cstat_in,
                        const std::int32_t* rstat_in, zlmnet* net, std::int32_t* astat_out, std::int32_t* nstat_out) {
    if (map == nullptr || !net_is_valid(net) || !lp_is_valid(lp)) return ZLMERR_NULL_POINTER;
    if (map->row_map == nullptr || map->aux_map == nullptr) return net->nnodes == 0 ? 0 : ZLMERR_NULL_POINTER;
    const std::int32_t ncols = lp->data->ncols, nrows = lp->data->nrows;
    env_array<std::int32_t> cstat(env, ncols), rstat(env, nrows), astat(env, net->narcs), nstat(env, net->nnodes);
    if (cstat.p == nullptr || rstat.p == nullptr || astat.p == nullptr || nstat.p == nullptr) return ZLMERR_NO_MEMORY;
    if (cstat_in == nullptr || rstat_in == nullptr) {
        if (!lp_has_basis(lp)) return ZLMERR_NO_BASIS;
        if (int rc = lp_get_base(env, lp, cstat.p, rstat.p); rc != 0) return rc;
    }
    if (cstat_in != nullptr) std::copy(cstat_in, cstat_in + ncols, cstat.p);
    if (rstat_in != nullptr) std::copy(rstat_in, rstat_in + nrows, rstat.p);
    std::int32_t* as = astat_out != nullptr ? astat_out : astat.p;
    std::int32_t* ns = nstat_out != nullptr ? nstat_out : nstat.p;
    // A slack arc takes its row's status; the row counts as nonbasic while
    // its node takes a status, and gets its status back afterwards.
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        const std::int32_t code = map->aux_map[j];
        if (code >= 0) {
            as[j] = code < ncols ? cstat[code] : ZLM_AT_LOWER;
        } else {
            const std::int32_t r = -code - 1;
            as[j] = rstat[r] == ZLM_BASIC ? ZLM_BASIC : ZLM_AT_LOWER;
            rstat[r] = ZLM_AT_LOWER;
        }
    }
    for (std::int32_t i = 0; i < net->nnodes; ++i) {
        const std::int32_t r = map->row_map[i];
        ns[i] = r < 0 ? ZLM_BASIC : rstat[r] == ZLM_BASIC ? ZLM_BASIC : ZLM_AT_LOWER;
    }
    for (std::int32_t j = 0; j < net->narcs; ++j)
        if (map->aux_map[j] < 0) rstat[-map->aux_map[j] - 1] = as[j];
    clk_charge_env(env, 2 * (static_cast<std::uint64_t>(net->narcs) + net->nnodes));
    return net_copy_base(env, net, as, ns);
}

int net_extract(zlmenv* env, zlmnet* net, zlmlp* lp, std::int32_t* colmap, std::int32_t* rowmap) {
    if (!lp_is_valid(lp)) return ZLMERR_NULL_POINTER;
    if (int rc = chg_flush(env, lp); rc != 0) return rc;
    int rc = 0;
    net_extract_rec* map = net_extract_rec_create(env, &rc);
    if (map == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    rc = net_extract_from_lp(env, map, lp, net, 1);
    if (rc == 0 && lp_has_basis(lp) && net->nnodes > 0) rc = net_lp_basis_to_net(env, map, lp, nullptr, nullptr, net, nullptr, nullptr);
    if (rc == 0 && colmap != nullptr) {
        for (std::int32_t j = 0; j < net->narcs; ++j) colmap[j] = j;
        rc = net_map_cols(env, map, net->narcs, colmap);
    }
    if (rc == 0 && rowmap != nullptr) {
        for (std::int32_t i = 0; i < net->nnodes; ++i) rowmap[i] = i;
        rc = net_map_rows(env, map, net->nnodes, rowmap);
    }
    net_extract_rec_free(env, &map);
    return rc;
}

}  // namespace zelmo
