// Detection of multi-commodity flow networks: flow conservation rows
// grouped into commodities, capacity rows read as arcs, rows of different
// commodities at the same place joined into nodes, arc ends voted by the
// flow columns, and connected components kept as networks.
//
// Nothing here has to be exact for the cuts to be valid: the separator
// only chooses which rows to combine, and every combination of rows goes
// through the shared cut derivation, which is valid for any multipliers.
// A poor detection only costs cuts.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/env.hpp"
#include "mip/cuts/generators/cutgen.hpp"
#include "mip/cuts/separators/mcf.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/detclock.hpp"
#include "runtime/limits.hpp"

namespace zelmo {

// The list owns its networks, so they are deleted before it. The caller's pointer is cleared,
// which makes a second call do nothing.
void mcf_network_list_free(zlmenv* env, mcf_network_list** list) {
    (void)env;
    if (list == nullptr || *list == nullptr) return;
    for (mcf_network* n : (*list)->items) delete n;
    delete *list;
    *list = nullptr;
}

// Receives the pointer by value: the list is freed, but the slot that held it is not cleared here.
void mcf_network_list_free_content(zlmenv* env, void* list) {
    auto* l = static_cast<mcf_network_list*>(list);
    mcf_network_list_free(env, &l);
}

// The first limit bounds the average mismatch of one component in build_network, the second the
// average over all arcs in arc_endpoints. Setting 1 doubles the default limits and setting 2 makes
// them ten times as large; every other value gets the defaults.
void mcf_limits(int setting, double* component_limit, double* network_limit) {
    if (setting == 1) {
        *component_limit = 0.04;
        *network_limit = 0.4;
    } else if (setting == 2) {
        *component_limit = 0.2;
        *network_limit = 2.0;
    } else {
        *component_limit = 0.02;
        *network_limit = 0.2;
    }
}

namespace {

// Bits of detector::flag. kLower and kUpper say which finite sides a row has, kReadGe and kReadLe
// in which direction it was taken. kRejected bars a row from joining a commodity later on, but
// does not keep it from being scored as a capacity row.
constexpr int kLower = 0x1, kUpper = 0x2, kReadGe = 0x4, kReadLe = 0x8, kReversed = 0x10, kRejected = 0x20;

int sgn(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Working record of one detection.
struct detector {
    // The steps below run in a fixed order and pass their results on through this record.
    // Commodities, arcs and nodes are numbers into its vectors, and -1 stands for none. A
    // dissolved commodity keeps its number with an empty row list, so the other numbers stay
    // valid.
    const cutgen_workspace* ws;
    std::int32_t n, m;
    // Row-wise structural entries and a column-wise copy.
    std::vector<std::int64_t> rbeg, rend;
    std::vector<std::int64_t> cbeg;
    std::vector<std::int32_t> crow;
    std::vector<double> cval;
    std::vector<double> dual;
    std::vector<std::uint8_t> flag;
    std::vector<double> flow_score, scale;
    std::vector<std::int32_t> row_comm, row_node;
    std::vector<std::int8_t> row_orient, row_rev;
    std::vector<std::int32_t> col_comm, col_arc;
    // Whether the column has been met in its commodity with a positive and with a negative sign,
    // after the row's orientation is applied. A flow column may have one of each, its two ends.
    std::vector<std::uint8_t> plus, minus;
    // Per commodity: its fixed orientation (0 free), node orientation, rows.
    std::vector<std::int8_t> comm_fixed, comm_node;
    std::vector<std::vector<std::int32_t>> comm_rows;
    std::vector<std::int32_t> arc_row;
    std::int32_t nodes = 0;
    int mode = 2;
    // Counted up by all steps and charged to the clock once, at the end of mcf_detect_networks.
    std::uint64_t work = 0;

    double a(std::int64_t k) const { return ws->row_val[k]; }
    std::int32_t j(std::int64_t k) const { return ws->row_ind[k]; }
    bool both_sides(std::int32_t i) const { return (flag[i] & kLower) && (flag[i] & kUpper); }
    // Turns the dual so that a larger value favours the row: a row with an upper side alone and
    // dual -3 counts 3, and a row with both sides counts the absolute value.
    double dual_term(std::int32_t i) const {
        if (both_sides(i)) return std::fabs(dual[i]);
        return (flag[i] & kUpper) ? -dual[i] : dual[i];
    }
};

// Fills the row ranges, the column-wise copy, the duals and the side flags; the later steps depend
// on all of them.
void read_rows(detector* d, zlmenv* env, zlmlp* node_lp) {
    const cutgen_workspace* ws = d->ws;
    const std::int32_t n = d->n, m = d->m;
    d->rbeg.resize(m);
    d->rend.resize(m);
    std::vector<std::int32_t> count(n + 1, 0);
    for (std::int32_t i = 0; i < m; ++i) {
        d->rbeg[i] = ws->row_beg[i];
        std::int64_t e = ws->row_end[i];
        while (e > ws->row_beg[i] && ws->row_ind[e - 1] >= n) --e;
        d->rend[i] = e;
        for (std::int64_t k = d->rbeg[i]; k < e; ++k)
            if (ws->row_ind[k] < n) ++count[ws->row_ind[k]];
        d->work += static_cast<std::uint64_t>(e - d->rbeg[i]) + 1;
    }
    // The counts become column begins, and at then holds the next free place of every column. Rows
    // are scanned in order, so the entries of a column are sorted by row.
    d->cbeg.assign(n + 1, 0);
    for (std::int32_t c = 0; c < n; ++c) d->cbeg[c + 1] = d->cbeg[c] + count[c];
    d->crow.resize(d->cbeg[n]);
    d->cval.resize(d->cbeg[n]);
    std::vector<std::int64_t> at(d->cbeg.begin(), d->cbeg.end() - 1);
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int64_t k = d->rbeg[i]; k < d->rend[i]; ++k) {
            const std::int32_t c = ws->row_ind[k];
            if (c >= n) continue;
            d->crow[at[c]] = i;
            d->cval[at[c]++] = ws->row_val[k];
        }
    // Without an LP solution every dual counts as 0.
    d->dual.assign(m, 0.0);
    // A failed query may have left part of the array written, so the whole of it is set back to 0.
    if (node_lp != nullptr && node_lp->data != nullptr && node_lp->data->nrows >= m && m > 0 &&
        lp_get_pi(env, node_lp, d->dual.data(), 0, m - 1) != 0)
        std::fill(d->dual.begin(), d->dual.end(), 0.0);
    d->flag.assign(m, 0);
    for (std::int32_t i = 0; i < m; ++i) {
        const char s = ws->sense[i];
        // A side at 1e20 or beyond counts as absent. A row left without either flag is passed over
        // as a flow row and as a capacity row.
        if ((s == 'G' || s == 'E') && ws->rhs[i] > -1e20) d->flag[i] |= kLower;
        if ((s == 'L' || s == 'E') && ws->rhs[i] < 1e20) d->flag[i] |= kUpper;
    }
    d->work += 2u * static_cast<std::uint64_t>(d->cbeg[n]) + 7u * static_cast<std::uint64_t>(m);
}

// Step 1: rows of equal absolute coefficients, scored.
std::vector<std::int32_t> flow_candidates(detector* d) {
    const cutgen_workspace* ws = d->ws;
    std::vector<std::int32_t> out;
    d->flow_score.assign(d->m, 0.0);
    d->scale.assign(d->m, 0.0);
    for (std::int32_t i = 0; i < d->m; ++i) {
        const std::int64_t len = d->rend[i] - d->rbeg[i];
        // A flow row is expected to be sparse: with 1000 columns, a row of more than 100 entries
        // is skipped.
        if (len == 0 || static_cast<double>(len) > 0.1 * d->n || (d->flag[i] & (kLower | kUpper)) == 0) continue;
        const double first = std::fabs(d->a(d->rbeg[i]));
        bool equal = true, pos = false, neg = false, cont = true, gen = true, bin = true;
        for (std::int64_t k = d->rbeg[i]; k < d->rend[i] && equal; ++k) {
            equal = std::fabs(std::fabs(d->a(k)) - first) <= 1e-10;
            (d->a(k) > 0 ? pos : neg) = true;
            const char t = ws->ctype[d->j(k)];
            cont = cont && t == 'C';
            // An integer column with bounds within 0 and 1 counts as binary too. The three type
            // flags survive only if all entries of the row agree.
            const bool binary = t == 'B' || (t != 'C' && ws->lb_glob[d->j(k)] >= 0 && ws->ub_glob[d->j(k)] <= 1);
            gen = gen && t != 'C' && !binary;
            bin = bin && binary;
        }
        if (!equal) continue;
        // The length term stays below 10 and so decides merely between rows with equal bonuses. An
        // equality row of 10 continuous columns with coefficients 1 and -1 gets 5 + 1000 + 1000 +
        // 500 + 1000 = 3505.
        double s = 10.0 * static_cast<double>(len) / static_cast<double>(len + 10);
        if (d->both_sides(i)) s += 1000;
        if (std::fabs(first - 1.0) <= 1e-10) s += 1000;
        if (pos && neg) s += 500;
        s += cont ? 1000 : gen ? 500 : bin ? 100 : 0;
        d->flow_score[i] = s;
        d->scale[i] = 1.0 / first;
        out.push_back(i);
    }
    double g = 0.0;
    for (std::int32_t i : out) g = std::max(g, std::fabs(d->dual[i]));
    // The duals add between 0 and 2, too little to outweigh a bonus, and the score stays positive.
    if (g > 1e-10)
        for (std::int32_t i : out) d->flow_score[i] += 1.0 + d->dual_term(i) / g;
    // The sort is stable, so rows with equal scores keep their row order and the result is
    // repeatable.
    std::stable_sort(out.begin(), out.end(), [&](std::int32_t x, std::int32_t y) { return d->flow_score[x] > d->flow_score[y]; });
    d->work += 4u * out.size() + 4u * out.size();
    return out;
}

// How a row fits commodity k: 0 no fit, else the orientation it is taken
// with, whether it is taken reversed against the commodity's fixed
// orientation, and whether the whole free commodity must turn first.
struct fit {
    int orient = 0;
    bool reversed = false;
    bool turn = false;
};

// Tests both readings of the row against the signs its columns already carry in commodity k. It
// does not join the row, but it may reject it for good: when it touches a column of another
// commodity, or when neither reading fits.
fit row_fits(detector* d, std::int32_t i, std::int32_t k) {
    fit f;
    if (d->row_comm[i] >= 0 || (d->flag[i] & kRejected) || (d->flag[i] & (kLower | kUpper)) == 0) return f;
    bool compat[2] = {true, true};  // [0] stated, [1] negated
    for (std::int64_t e = d->rbeg[i]; e < d->rend[i]; ++e) {
        const std::int32_t c = d->j(e);
        const std::int32_t ck = d->col_comm[c];
        if (ck >= 0 && ck != k) {
            d->flag[i] |= kRejected;
            return f;
        }
        if (ck != k) continue;
        // A sign that the column already carries rules a reading out. With plus set and
        // coefficient -1 the stated reading fits, while the negated one would set plus a second
        // time.
        for (int o = 0; o < 2; ++o) {
            const int s = sgn(d->a(e)) * (o == 0 ? 1 : -1);
            if ((s > 0 && d->plus[c]) || (s < 0 && d->minus[c])) compat[o] = false;
        }
    }
    d->work += 5u * static_cast<std::uint64_t>(d->rend[i] - d->rbeg[i]);
    // The stated reading is a <= row and needs an upper side; the negated one needs a lower side.
    const bool allowed[2] = {(d->flag[i] & kUpper) != 0, (d->flag[i] & kLower) != 0};
    const bool ok[2] = {allowed[0] && compat[0], allowed[1] && compat[1]};
    if (ok[0] && ok[1]) {
        // An equality row that fits both ways is decided by the sign of its dual, or by its right
        // side when the dual is about 0: dual 0 and right side 5 give -1.
        const double y = d->dual[i];
        const bool neg = (std::fabs(y) > 1e-10 && y > 0) || (std::fabs(y) <= 1e-10 && d->ws->rhs[i] > 0);
        f.orient = neg ? -1 : 1;
    } else if (ok[0] || ok[1]) {
        f.orient = ok[0] ? 1 : -1;
    } else if (compat[0] || compat[1]) {
        // Compatible only with an orientation its sides forbid.
        const int allowed_orient = allowed[0] ? 1 : -1;
        // While comm_fixed is 0, the rows taken so far all have both sides, so the whole commodity
        // can still be read negated. A one-sided row or an earlier turn rules that out.
        if (d->comm_fixed[k] == 0) {
            f.orient = allowed_orient;
            f.turn = true;
        } else {
            f.orient = -allowed_orient;
            f.reversed = true;
        }
    } else {
        d->flag[i] |= kRejected;
    }
    return f;
}

// A column in two rows of the commodity is swapped twice, which changes nothing: it already
// carries both marks. A column in one row changes its sign.
void turn_commodity(detector* d, std::int32_t k) {
    for (std::int32_t r : d->comm_rows[k]) {
        d->row_orient[r] = static_cast<std::int8_t>(-d->row_orient[r]);
        for (std::int64_t e = d->rbeg[r]; e < d->rend[r]; ++e) {
            const std::int32_t c = d->j(e);
            if (d->col_comm[c] == k) std::swap(d->plus[c], d->minus[c]);
        }
    }
}

// The orientation a row's marks follow.
int mark_orient(const detector* d, std::int32_t i) { return d->row_orient[i] * (d->row_rev[i] ? -1 : 1); }

void join_row(detector* d, std::int32_t i, std::int32_t k, const fit& f, std::vector<std::int32_t>* stack) {
    // The turn has to come before the new row's marks are set, or it would swap them as well.
    if (f.turn) turn_commodity(d, k);
    d->row_comm[i] = k;
    d->row_orient[i] = static_cast<std::int8_t>(f.orient);
    d->row_rev[i] = f.reversed ? 1 : 0;
    if (f.reversed) d->flag[i] |= kReversed;
    d->flag[i] |= f.orient > 0 ? kReadLe : kReadGe;
    // A one-sided row has just one valid reading, so from here on the commodity's orientation is
    // settled.
    if (!d->both_sides(i) || f.turn) d->comm_fixed[k] = 1;
    d->comm_rows[k].push_back(i);
    const int o = mark_orient(d, i);
    for (std::int64_t e = d->rbeg[i]; e < d->rend[i]; ++e) {
        const std::int32_t c = d->j(e);
        // A column is put on the stack when it first joins the commodity, so the growth looks at
        // it once.
        if (d->col_comm[c] < 0) {
            d->col_comm[c] = k;
            stack->push_back(c);
        }
        (sgn(d->a(e)) * o > 0 ? d->plus[c] : d->minus[c]) = 1;
    }
    d->work += 6u * static_cast<std::uint64_t>(d->rend[i] - d->rbeg[i]);
}

// Frees the rows and columns of commodity k for later commodities and clears the column marks,
// which would otherwise block new rows. The kRejected bits stay.
void dissolve(detector* d, std::int32_t k) {
    for (std::int32_t r : d->comm_rows[k]) {
        d->row_comm[r] = -1;
        d->flag[r] &= static_cast<std::uint8_t>(~(kReadGe | kReadLe | kReversed));
        for (std::int64_t e = d->rbeg[r]; e < d->rend[r]; ++e) {
            const std::int32_t c = d->j(e);
            if (d->col_comm[c] == k) {
                d->col_comm[c] = -1;
                d->plus[c] = d->minus[c] = 0;
            }
        }
    }
    d->comm_rows[k].clear();
}

// Step 2: commodities grown from the best rows through their columns.
void find_commodities(detector* d, const std::vector<std::int32_t>& cand) {
    d->row_comm.assign(d->m, -1);
    d->row_orient.assign(d->m, 1);
    d->row_rev.assign(d->m, 0);
    d->col_comm.assign(d->n, -1);
    d->plus.assign(d->n, 0);
    d->minus.assign(d->n, 0);
    std::size_t largest = 0;
    std::vector<std::int32_t> stack;
    for (std::int32_t start : cand) {
        // A commodity starts from a row with a nonzero right side, that is, with a supply or
        // demand. Rows with right side 0 can still join it later.
        if (d->row_comm[start] >= 0 || (d->flag[start] & kRejected) || d->ws->rhs[start] == 0.0) continue;
        const auto k = static_cast<std::int32_t>(d->comm_rows.size());
        d->comm_rows.emplace_back();
        d->comm_fixed.push_back(0);
        d->comm_node.push_back(0);
        // The slot for k is added beforehand because row_fits reads comm_fixed[k]; it is taken
        // back if the start row does not fit.
        const fit f0 = row_fits(d, start, k);
        if (f0.orient == 0) {
            d->comm_rows.pop_back();
            d->comm_fixed.pop_back();
            d->comm_node.pop_back();
            continue;
        }
        stack.clear();
        join_row(d, start, k, f0, &stack);
        while (!stack.empty()) {
            const std::int32_t c = stack.back();
            stack.pop_back();
            // Both ends of this column are known, and no further row could take it without
            // repeating a sign.
            if (d->plus[c] && d->minus[c]) continue;
            std::int32_t best = -1;
            fit bf;
            double bs = -1.0;
            for (std::int64_t e = d->cbeg[c]; e < d->cbeg[c + 1]; ++e) {
                const std::int32_t r = d->crow[e];
                if (d->flow_score[r] <= 0.0) continue;
                const fit f = row_fits(d, r, k);
                if (f.orient == 0) continue;
                // A row taken reversed competes with three quarters of its score: 3000 counts as
                // 2250.
                const double s = d->flow_score[r] * (f.reversed ? 0.75 : 1.0);
                if (s > bs) {
                    bs = s;
                    best = r;
                    bf = f;
                }
            }
            // One row at most is joined per column; its new columns go on the stack and carry the
            // growth on.
            if (best >= 0) join_row(d, best, k, bf, &stack);
        }
        const std::size_t rows = d->comm_rows[k].size();
        // A commodity needs 4 rows and at least half the rows of the largest one so far. With a
        // largest of 12, one with 5 rows is dissolved, since 10 < 12.
        if (rows < 4 || 2 * rows < largest) dissolve(d, k);
        else largest = std::max(largest, rows);
    }
    // The largest may have grown after a commodity was kept, so all are tested again against the
    // final value.
    for (std::size_t k = 0; k < d->comm_rows.size(); ++k)
        if (2 * d->comm_rows[k].size() < largest) dissolve(d, static_cast<std::int32_t>(k));
}

// Steps 3 and 4: capacity rows scored, the best taken as arcs.
void find_arcs(detector* d, std::int32_t active) {
    const cutgen_workspace* ws = d->ws;
    std::vector<std::int32_t> cand;
    std::vector<double> score(d->m, 0.0);
    // seen[k] is valid only while stamp[k] equals the current row, which saves clearing the counts
    // for every row.
    std::vector<std::int32_t> stamp(d->comm_rows.size() + 1, -1), seen(d->comm_rows.size() + 1, 0);
    std::vector<std::uint8_t> repeated(d->m, 0);
    double t1 = 0.0, t2 = 0.0;
    for (std::int32_t i = 0; i < d->m; ++i) {
        if (d->row_comm[i] >= 0 || d->rend[i] == d->rbeg[i] || (d->flag[i] & (kLower | kUpper)) == 0) continue;
        // fp and fm count the flow columns by sign, op and om the other integer columns by sign,
        // and oc the other continuous ones. distinct is the number of commodities in the row, most
        // the largest number of columns one of them has there.
        int fp = 0, fm = 0, op = 0, om = 0, oc = 0, distinct = 0, most = 0;
        double omax = 0.0, first = 0.0;
        bool equal = true, unit = true;
        for (std::int64_t e = d->rbeg[i]; e < d->rend[i]; ++e) {
            const std::int32_t c = d->j(e);
            const double v = d->a(e);
            const std::int32_t k = d->col_comm[c];
            if (k >= 0) {
                (v > 0 ? fp : fm) += 1;
                if (fp + fm == 1) first = v;
                equal = equal && v == first;
                unit = unit && std::fabs(std::fabs(v) - 1.0) <= 1e-10;
                if (stamp[k] != i) {
                    stamp[k] = i;
                    seen[k] = 0;
                    ++distinct;
                }
                most = std::max(most, ++seen[k]);
            } else if (ws->ctype[c] != 'C') {
                (v > 0 ? op : om) += 1;
                omax = std::max(omax, std::fabs(v));
            } else {
                ++oc;
            }
        }
        d->work += 4u * static_cast<std::uint64_t>(d->rend[i] - d->rbeg[i]) + 10;
        const int flows = fp + fm, others = op + om;
        if (flows == 0) continue;
        // One column per commodity suits a directed arc and two suit an undirected one; both are
        // still open, so both get the bonus.
        double s = most <= 2 ? 1001 : 1;
        const bool up = (d->flag[i] & kUpper) != 0, lo = (d->flag[i] & kLower) != 0;
        // The usual capacity form: flows on one side and integer columns on the other, as in x1 +
        // x2 - 10 y <= 0. With two commodities in all, that row scores 4796, of which 1001 comes
        // from the base, 1000 from this line and 800 from the commodities it covers.
        if (up && fm == 0 && others > 0 && op == 0) s += 1000;
        if (lo && fp == 0 && others > 0 && om == 0) s += 1000;
        if (oc == 0) s += 1000;
        s += 2000.0 * distinct / (active + 3.0);
        if (equal && std::fabs(std::fabs(first) - 1.0) <= 1e-10) s += 500;
        if (equal) s += 250;
        if (unit) s += 100;
        if (omax > 0 && omax != 1.0) s += 100;
        s += 20.0 * std::max(fp, fm) / std::max(1, flows);
        s += 10.0 * std::max(op, om) / (others + 1.0);
        if (up && ws->rhs[i] >= 0) s += 10;
        if (!(up && lo)) s += 10;
        score[i] = s;
        repeated[i] = most > 2 ? 2 : most == 2 ? 1 : 0;
        (most > 1 ? t1 : t2) += s;
        cand.push_back(i);
    }
    // t1 sums the scores of rows in which a commodity repeats, t2 those of the others. The heavier
    // side decides, and a tie gives undirected.
    d->mode = t2 > t1 ? 1 : 2;
    // In a directed network two columns of one commodity no longer suit an arc, so these rows lose
    // the bonus given above.
    if (d->mode == 1)
        for (std::int32_t i : cand)
            if (repeated[i] == 1) score[i] -= 1000;
    double g = 0.0;
    for (std::int32_t i : cand) g = std::max(g, std::fabs(d->dual[i]));
    if (g > 1e-10)
        for (std::int32_t i : cand) score[i] += d->dual_term(i) / g;
    std::stable_sort(cand.begin(), cand.end(), [&](std::int32_t x, std::int32_t y) { return score[x] > score[y]; });
    d->col_arc.assign(d->n, -1);
    for (std::int32_t i : cand) {
        int unassigned = 0, assigned = 0;
        for (std::int64_t e = d->rbeg[i]; e < d->rend[i]; ++e) {
            const std::int32_t c = d->j(e);
            if (d->col_comm[c] < 0) continue;
            (d->col_arc[c] < 0 ? unassigned : assigned) += 1;
        }
        d->work += 3u * static_cast<std::uint64_t>(d->rend[i] - d->rbeg[i]) + 7;
        // A row is taken if it brings enough flow columns that have no arc yet. With one or two
        // new ones, at most one other may already have an arc; with three or more, the new ones
        // must outnumber the others: 5 new and 4 old pass, 2 and 2 do not.
        const bool take = unassigned >= 1 && (unassigned < 3 ? assigned < 2 : assigned < unassigned);
        if (!take) {
            d->flag[i] |= kRejected;
            continue;
        }
        // build_network turns this reading into the sign of the arc's scale.
        d->flag[i] |= (d->flag[i] & kUpper) ? kReadLe : kReadGe;
        const auto arc = static_cast<std::int32_t>(d->arc_row.size());
        d->arc_row.push_back(i);
        for (std::int64_t e = d->rbeg[i]; e < d->rend[i]; ++e) {
            const std::int32_t c = d->j(e);
            // A flow column belongs to one arc, the best-scored row that contains it.
            if (d->col_comm[c] >= 0 && d->col_arc[c] < 0) d->col_arc[c] = arc;
        }
    }
}

// The effective orientation of a flow row: its marks' orientation turned
// with its commodity's node orientation.
int row_sign(const detector* d, std::int32_t i) {
    // The row must belong to a commodity. A node orientation of 0, not settled yet, counts as
    // positive.
    const int k = d->row_comm[i];
    return mark_orient(d, i) * (d->comm_node[k] < 0 ? -1 : 1);
}

// Step 5: one node per row of a reference commodity, joined by the rows of
// other commodities that meet the same arcs the same way.
void find_nodes(detector* d, const std::vector<std::int32_t>& cand, std::int32_t ncomm) {
    // Goes through the rows by score. A row without a node opens one, and every other commodity
    // may add its most similar row to it, so a node holds at most one row per commodity.
    d->row_node.assign(d->m, -1);
    const auto narcs = static_cast<std::int32_t>(d->arc_row.size());
    std::vector<double> sig(narcs, 0.0);
    std::vector<std::int32_t> touched, rows_seen(d->m, -1);
    std::vector<double> best_sim(ncomm, 0.0);
    std::vector<std::int32_t> best_row(ncomm, -1), best_call(ncomm, 0);
    for (std::int32_t i : cand) {
        if (d->row_comm[i] < 0 || d->row_node[i] >= 0) continue;
        const std::int32_t node = d->nodes++;
        d->row_node[i] = node;
        if (d->comm_node[d->row_comm[i]] == 0) d->comm_node[d->row_comm[i]] = 1;
        // With a single commodity there is nothing to join, and every row is its own node.
        if (ncomm == 1) continue;
        touched.clear();
        const int o = row_sign(d, i);
        for (std::int64_t e = d->rbeg[i]; e < d->rend[i]; ++e) {
            const std::int32_t arc = d->col_arc[d->j(e)];
            if (arc < 0) continue;
            if (sig[arc] == 0.0) touched.push_back(arc);
            // The signature of the row on its arcs: a sum of signs when directed, a column count
            // when undirected. It has to be 0 everywhere again before the next row, which the loop
            // over touched at the end sees to.
            sig[arc] += d->mode == 1 ? sgn(d->a(e)) * o : 1;
        }
        std::fill(best_row.begin(), best_row.end(), -1);
        std::fill(best_sim.begin(), best_sim.end(), 0.0);
        for (std::int32_t arc : touched) {
            const std::int32_t r = d->arc_row[arc];
            for (std::int64_t e = d->rbeg[r]; e < d->rend[r]; ++e) {
                const std::int32_t c = d->j(e);
                const std::int32_t k = d->col_comm[c];
                if (k < 0 || k == d->row_comm[i] || d->col_arc[c] != arc) continue;
                for (std::int64_t f = d->cbeg[c]; f < d->cbeg[c + 1]; ++f) {
                    const std::int32_t i2 = d->crow[f];
                    // A row can be reached through several arcs; rows_seen makes sure it is
                    // compared once per reference row.
                    if (d->row_comm[i2] != k || d->row_node[i2] >= 0 || rows_seen[i2] == i) continue;
                    rows_seen[i2] = i;
                    // Its signature on the shared arcs.
                    double shared = 0.0, len2 = 0.0;
                    int calls = 0, nshared = 0;
                    bool consistent = true;
                    // The commodity's node orientation is left out on purpose, because the
                    // comparison below is what finds it: calls is 1 for equal signs and -1 for
                    // opposite ones.
                    const int o2 = mark_orient(d, i2);
                    for (std::int64_t g = d->rbeg[i2]; g < d->rend[i2]; ++g) {
                        const std::int32_t a2 = d->col_arc[d->j(g)];
                        if (a2 < 0) continue;
                        len2 += 1;
                        if (sig[a2] == 0.0) continue;
                        ++nshared;
                        const double v = d->mode == 1 ? sgn(d->a(g)) * o2 : 1;
                        // An arc counts by how well the two values agree: 1 against 2 adds 0.5.
                        shared += std::min(std::fabs(v), std::fabs(sig[a2])) / std::max(std::fabs(v), std::fabs(sig[a2]));
                        if (d->mode == 1) {
                            const int call = sgn(v) == sgn(sig[a2]) ? 1 : -1;
                            if (calls == 0) calls = call;
                            else if (calls != call) consistent = false;
                        }
                    }
                    d->work += 4u * static_cast<std::uint64_t>(d->rend[i2] - d->rbeg[i2]);
                    // What the two rows do not share costs a little. With shared = 2, three arcs
                    // on either side and narcs = 9 this is 2 - (6 - 4) / 10 = 1.8; the bonus below
                    // then puts rows with two or more shared arcs far ahead.
                    double sim = shared - (len2 + static_cast<double>(touched.size()) - 2 * shared) / (narcs + 1.0);
                    if (nshared > 1) sim += 1000;
                    // Signs that disagree among the arcs, or with an orientation the commodity
                    // already has, rule the row out: at 0 it cannot beat the starting value of
                    // best_sim.
                    if (d->mode == 1 && (!consistent || (d->comm_node[k] != 0 && d->comm_node[k] != calls))) sim = 0;
                    if (sim > 0) sim = std::max(sim, 1e-6);
                    if (sim > best_sim[k]) {
                        best_sim[k] = sim;
                        best_row[k] = i2;
                        best_call[k] = calls;
                    }
                }
            }
        }
        for (std::int32_t k = 0; k < ncomm; ++k) {
            if (best_row[k] < 0) continue;
            d->row_node[best_row[k]] = node;
            // The first join settles the commodity's node orientation. Later rows must agree with
            // it, by the test above.
            if (d->mode == 1) d->comm_node[k] = static_cast<std::int8_t>(best_call[k] < 0 ? -1 : 1);
            else if (d->comm_node[k] == 0) d->comm_node[k] = 1;
        }
        for (std::int32_t arc : touched) sig[arc] = 0.0;
    }
}

struct arc_ends {
    std::vector<std::int32_t> tail, head;
    std::vector<double> mismatch;
};

// Step 7: each flow column votes for the ends of its arc.
bool arc_endpoints(detector* d, double network_limit, arc_ends* out) {
    const auto narcs = static_cast<std::int32_t>(d->arc_row.size());
    out->tail.assign(narcs, -1);
    out->head.assign(narcs, -1);
    out->mismatch.assign(narcs, 0.0);
    double total = 0.0;
    std::vector<double> vt(d->nodes, 0.0), vh(d->nodes, 0.0);
    std::vector<std::int32_t> used;
    std::vector<std::int32_t> per_comm(d->comm_rows.size(), 0), stamp(d->comm_rows.size(), -1);
    for (std::int32_t arc = 0; arc < narcs; ++arc) {
        const std::int32_t r = d->arc_row[arc];
        int distinct = 0;
        for (std::int64_t e = d->rbeg[r]; e < d->rend[r]; ++e) {
            const std::int32_t c = d->j(e), k = d->col_comm[c];
            if (k < 0 || d->col_arc[c] != arc) continue;
            if (stamp[k] != arc) {
                stamp[k] = arc;
                per_comm[k] = 0;
                ++distinct;
            }
            ++per_comm[k];
        }
        // The arc has no flow columns left, because their commodities were dropped. It keeps both
        // ends missing and a mismatch of 0.
        if (distinct == 0) continue;
        used.clear();
        double wt = 0.0, wh = 0.0, wall = 0.0;
        for (std::int64_t e = d->rbeg[r]; e < d->rend[r]; ++e) {
            const std::int32_t c = d->j(e), k = d->col_comm[c];
            if (k < 0 || d->col_arc[c] != arc) continue;
            // All columns of one commodity together have weight 1: two parallel columns vote with
            // 0.5 each, so no commodity counts twice.
            const double w = 1.0 / per_comm[k];
            wall += w;
            for (std::int64_t f = d->cbeg[c]; f < d->cbeg[c + 1]; ++f) {
                const std::int32_t i = d->crow[f];
                if (d->row_comm[i] != k || d->row_node[i] < 0) continue;
                const int s = sgn(d->cval[f]) * row_sign(d, i);
                const std::int32_t v = d->row_node[i];
                if (vt[v] == 0.0 && vh[v] == 0.0) used.push_back(v);
                // A positive effective sign means the flow leaves the node, a vote for the tail; a
                // negative one is a vote for the head.
                if (s > 0) {
                    vt[v] += w;
                    wt += w;
                } else if (s < 0) {
                    vh[v] += w;
                    wh += w;
                }
            }
        }
        d->work += 6u * static_cast<std::uint64_t>(d->rend[r] - d->rbeg[r]);
        double mt = 0.0, mh = 0.0;
        if (d->mode == 1) {
            std::int32_t bt = -1, bh = -1;
            for (std::int32_t v : used) {
                if (vt[v] > 0 && (bt < 0 || vt[v] > vt[bt])) bt = v;
                if (vh[v] > 0 && (bh < 0 || vh[v] > vh[bh])) bh = v;
            }
            // Directed, an end is weighed only by the columns that know it:
            // an end no column reaches (its node row gone in presolve, or a
            // source or sink outside the rows) is missing, not mismatched.
            // Charging it a full mismatch turned networks whose arcs touch a
            // few removed nodes away at the default limits.
            mt = (wt - (bt >= 0 ? vt[bt] : 0.0)) / distinct;
            mh = (wh - (bh >= 0 ? vh[bh] : 0.0)) / distinct;
            out->tail[arc] = mt <= 0.5 ? bt : -1;
            out->head[arc] = mh <= 0.5 ? bh : -1;
        } else {
            // Undirected, the two votes are added up, and the nodes with the highest and second
            // highest sums become the ends. Votes that are absent do count against an end here,
            // and an end without any node costs 1.
            std::int32_t b1 = -1, b2 = -1;
            for (std::int32_t v : used) {
                const double s = vt[v] + vh[v];
                if (b1 < 0 || s > vt[b1] + vh[b1]) {
                    b2 = b1;
                    b1 = v;
                } else if (b2 < 0 || s > vt[b2] + vh[b2]) {
                    b2 = v;
                }
            }
            mt = b1 >= 0 ? (wall - (vt[b1] + vh[b1])) / distinct : 1.0;
            mh = b2 >= 0 ? (wall - (vt[b2] + vh[b2])) / distinct : 1.0;
            out->tail[arc] = mt <= 0.5 ? b1 : -1;
            out->head[arc] = mh <= 0.5 ? b2 : -1;
        }
        for (std::int32_t v : used) vt[v] = vh[v] = 0.0;
        out->mismatch[arc] = 0.5 * (std::max(mt, 0.0) + std::max(mh, 0.0));
        total += out->mismatch[arc];
        // The sum only grows, so once it passes 0.2 per arc over all arcs the rest need not be
        // looked at.
        if (total > 0.2 * narcs) return false;
    }
    return narcs > 0 && total / narcs <= network_limit;
}

// Step 8: flow columns still without an arc, whose two ends are known,
// counted per pair of nodes (and direction, when directed); a pair that
// enough commodities use becomes an arc without a capacity row.
void implicit_arcs(detector* d, arc_ends* ends) {
    struct pair_col {
        std::int32_t first, second, dir, col;
    };
    std::vector<pair_col> items;
    std::vector<std::uint8_t> live(d->comm_rows.size(), 0);
    for (std::int32_t c = 0; c < d->n; ++c) {
        const std::int32_t k = d->col_comm[c];
        if (k < 0) continue;
        live[k] = 1;
        if (d->col_arc[c] >= 0) continue;
        std::int32_t t = -1, h = -1;
        for (std::int64_t f = d->cbeg[c]; f < d->cbeg[c + 1]; ++f) {
            const std::int32_t i = d->crow[f];
            if (d->row_comm[i] != k || d->row_node[i] < 0) continue;
            const int sg = sgn(d->cval[f]) * row_sign(d, i);
            if (sg > 0) t = d->row_node[i];
            else if (sg < 0) h = d->row_node[i];
        }
        d->work += 2u * static_cast<std::uint64_t>(d->cbeg[c + 1] - d->cbeg[c]) + 1;
        // A column with one end, or with both ends at the same node, says nothing about a link.
        if (t < 0 || h < 0 || t == h) continue;
        // The pair is stored with the smaller node first, and dir keeps the direction: tail 7 and
        // head 3 become (3, 7, 1) when directed. Undirected, both directions fall together with
        // dir 0.
        items.push_back({std::min(t, h), std::max(t, h), d->mode == 1 && h < t ? 1 : 0, c});
    }
    std::int32_t commodities = 0;
    for (std::uint8_t v : live) commodities += v;
    // Four fifths of the commodities, rounded up: 4 commodities need 4 columns, or 8 when
    // undirected, where both directions are counted together.
    const auto need = static_cast<std::size_t>(std::ceil(0.8 * commodities)) * (d->mode == 1 ? 1 : 2);
    if (items.empty() || need == 0) return;
    std::sort(items.begin(), items.end(), [](const pair_col& x, const pair_col& y) {
        if (x.first != y.first) return x.first < y.first;
        if (x.second != y.second) return x.second < y.second;
        return x.dir != y.dir ? x.dir < y.dir : x.col < y.col;
    });
    d->work += 4u * static_cast<std::uint64_t>(items.size());
    // After the sort, equal pairs stand next to each other, and q to r - 1 is one such run.
    for (std::size_t q = 0; q < items.size();) {
        std::size_t r = q;
        while (r < items.size() && items[r].first == items[q].first && items[r].second == items[q].second &&
               items[r].dir == items[q].dir)
            ++r;
        if (r - q >= need) {
            const auto arc = static_cast<std::int32_t>(d->arc_row.size());
            d->arc_row.push_back(-1);
            const bool reverse = items[q].dir == 1;
            ends->tail.push_back(reverse ? items[q].second : items[q].first);
            ends->head.push_back(reverse ? items[q].first : items[q].second);
            ends->mismatch.push_back(0.0);
            for (std::size_t e = q; e < r; ++e) d->col_arc[items[e].col] = arc;
        }
        q = r;
    }
}

// Step 9: a connected component as a network, or NULL when it fails the
// size and mismatch tests.
mcf_network* build_network(const detector* d, const arc_ends& ends, const std::vector<std::int32_t>& comp_nodes,
                           const std::vector<std::int32_t>& comp_arcs, const std::vector<std::vector<std::int32_t>>& node_rows,
                           double component_limit) {
    const cutgen_workspace* ws = d->ws;
    const auto ncomm_all = static_cast<std::int32_t>(d->comm_rows.size());
    // A commodity enters the network only if one of its rows in this component has a nonzero right
    // side. Those that do are numbered from 0 without gaps.
    std::vector<std::int32_t> comm_map(ncomm_all, -1);
    std::vector<std::uint8_t> has_supply(ncomm_all, 0);
    for (std::int32_t v : comp_nodes)
        for (std::int32_t i : node_rows[v])
            if (std::fabs(ws->rhs[i]) > 1e-10) has_supply[d->row_comm[i]] = 1;
    std::int32_t C = 0;
    for (std::int32_t k = 0; k < ncomm_all; ++k)
        if (has_supply[k]) comm_map[k] = C++;
    if (C == 0) return nullptr;
    auto* net = new mcf_network;
    net->nodes = static_cast<std::int32_t>(comp_nodes.size());
    net->arcs = static_cast<std::int32_t>(comp_arcs.size());
    net->commodities = C;
    net->mode = d->mode;
    // Nodes are renumbered by their place in comp_nodes; nodes outside the component map to -1.
    std::vector<std::int32_t> node_map(d->nodes, -1);
    for (std::int32_t q = 0; q < net->nodes; ++q) node_map[comp_nodes[q]] = q;
    net->node_row.assign(static_cast<std::size_t>(net->nodes) * C, -1);
    net->node_scale.assign(net->node_row.size(), 0.0);
    net->node_reversed.assign(net->node_row.size(), 0);
    std::int64_t flow_rows = 0;
    for (std::int32_t q = 0; q < net->nodes; ++q)
        for (std::int32_t i : node_rows[comp_nodes[q]]) {
            const std::int32_t k = comm_map[d->row_comm[i]];
            if (k < 0) continue;
            const std::size_t at = static_cast<std::size_t>(q) * C + k;
            net->node_row[at] = i;
            // The scale brings the coefficients to size 1, and its sign holds the row's
            // orientation and that of its commodity's nodes. A reversed reading is not part of the
            // sign and is kept separately in node_reversed.
            net->node_scale[at] = d->scale[i] * d->row_orient[i] * (d->comm_node[d->row_comm[i]] < 0 ? -1 : 1);
            net->node_reversed[at] = d->row_rev[i];
            ++flow_rows;
        }
    net->col_commodity.assign(d->n, -1);
    std::int64_t cols = 0;
    for (std::int32_t c = 0; c < d->n; ++c)
        if (d->col_comm[c] >= 0 && comm_map[d->col_comm[c]] >= 0) {
            net->col_commodity[c] = comm_map[d->col_comm[c]];
            ++cols;
        }
    net->tail_count.assign(net->nodes + 1, 0);
    net->head_count.assign(net->nodes + 1, 0);
    std::vector<double> comm_scale(C, 0.0);
    double mismatch = 0.0;
    std::int64_t cap_arcs = 0;
    for (std::int32_t arc : comp_arcs) {
        const std::int32_t r = d->arc_row[arc];
        const std::int32_t t = ends.tail[arc] >= 0 ? node_map[ends.tail[arc]] : -1;
        const std::int32_t h = ends.head[arc] >= 0 ? node_map[ends.head[arc]] : -1;
        // Arcs without a tail or head are counted in the extra last slot.
        ++net->tail_count[t >= 0 ? t : net->nodes];
        ++net->head_count[h >= 0 ? h : net->nodes];
        double cs = 1.0, amax = 0.0;
        bool found = false;
        if (r < 0) {
            // An arc without a capacity row carries its flows at scale 1.
            net->arc_row.push_back(-1);
            net->arc_scale.push_back(1.0);
            net->arc_max.push_back(0.0);
            net->arc_tail.push_back(t);
            net->arc_head.push_back(h);
            mismatch += ends.mismatch[arc];
            continue;
        }
        // Looks for a commodity that an earlier arc has already given a scale and scales this row
        // to match it: with comm_scale 1 and coefficient 4 here, cs is 0.25. The loop runs to the
        // end all the same, because amax needs every entry.
        for (std::int64_t e = d->rbeg[r]; e < d->rend[r]; ++e) {
            amax = std::max(amax, std::fabs(d->a(e)));
            const std::int32_t k = net->col_commodity[d->j(e)];
            if (!found && k >= 0 && comm_scale[k] != 0.0) {
                cs = std::fabs(comm_scale[k] / d->a(e));
                found = true;
            }
        }
        if (d->flag[r] & kReadGe) cs = -cs;
        for (std::int64_t e = d->rbeg[r]; e < d->rend[r]; ++e) {
            const std::int32_t k = net->col_commodity[d->j(e)];
            // Commodities met for the first time take their scale from this row, so the order of
            // the arcs matters.
            if (k >= 0 && comm_scale[k] == 0.0) comm_scale[k] = cs * d->a(e);
        }
        net->arc_row.push_back(r);
        net->arc_scale.push_back(cs);
        net->arc_max.push_back(amax);
        net->arc_tail.push_back(t);
        net->arc_head.push_back(h);
        mismatch += ends.mismatch[arc];
        ++cap_arcs;
    }
    net->mismatch = net->arcs > 0 ? mismatch / net->arcs : 0.0;
    const double rows = static_cast<double>(d->m);
    // The network must cover a fair part of the model: of 1000 rows, at least 20 have to be flow
    // or capacity rows of it. Its average arc mismatch must also stay within the limit.
    const bool ok = cols + cap_arcs <= 10LL * d->n && flow_rows + cap_arcs >= 0.02 * rows &&
                    flow_rows + cap_arcs <= 10 * rows && net->mismatch <= component_limit;
    // A network that fails is deleted here, so the caller owns whatever it gets back.
    if (!ok) {
        delete net;
        return nullptr;
    }
    return net;
}

}  // namespace

// Runs the steps in order and keeps the components that pass. On any error or termination the list
// is freed and *out is null, even if networks had already been found.
int mcf_detect_networks(zlmenv* env, const cutgen_workspace* ws, zlmlp* node_lp, int setting,
                        mcf_network_list** out) {
    *out = new (std::nothrow) mcf_network_list;
    if (*out == nullptr) return 1001;
    detector d;
    d.ws = ws;
    d.n = ws->ncols;
    d.m = ws->nmodel_rows;
    double component_limit = 0, network_limit = 0;
    mcf_limits(setting, &component_limit, &network_limit);
    detclock* ticks = clk_current(env);
    int status = 0;
    // The vectors report lack of memory by an exception, which is turned into 1001 below.
    try {
        read_rows(&d, env, node_lp);
        const std::vector<std::int32_t> cand = flow_candidates(&d);
        if (!cand.empty()) find_commodities(&d, cand);
        // Commodities that kept rows, renumbered in their order.
        std::int32_t active = 0;
        for (const auto& rows : d.comm_rows) active += rows.empty() ? 0 : 1;
        if (active > 0) find_arcs(&d, active);
        if (active > 0 && !d.arc_row.empty()) {
            find_nodes(&d, cand, static_cast<std::int32_t>(d.comm_rows.size()));
            // Compaction: commodities too small or in no arc lose their rows.
            std::size_t largest = 0;
            for (const auto& rows : d.comm_rows) largest = std::max(largest, rows.size());
            std::vector<std::uint8_t> in_arc(d.comm_rows.size(), 0);
            for (std::int32_t c = 0; c < d.n; ++c)
                if (d.col_comm[c] >= 0 && d.col_arc[c] >= 0) in_arc[d.col_comm[c]] = 1;
            // The limit is 4 rows or half the largest commodity, rounded down. A dropped commodity
            // loses its nodes and columns but stays in row_comm, so the code after this goes by
            // row_node and col_comm.
            for (std::size_t k = 0; k < d.comm_rows.size(); ++k)
                if (d.comm_rows[k].size() < std::max<std::size_t>(4, largest / 2) || !in_arc[k]) {
                    for (std::int32_t r : d.comm_rows[k]) d.row_node[r] = -1;
                    for (std::int32_t c = 0; c < d.n; ++c)
                        if (d.col_comm[c] == static_cast<std::int32_t>(k)) d.col_comm[c] = -1;
                }
            d.work += 2u * static_cast<std::uint64_t>(d.n + d.m);
            arc_ends ends;
            if (arc_endpoints(&d, network_limit, &ends)) {
                implicit_arcs(&d, &ends);
                std::vector<std::vector<std::int32_t>> node_rows(d.nodes);
                for (std::int32_t i = 0; i < d.m; ++i)
                    if (d.row_node[i] >= 0 && d.row_comm[i] >= 0 && d.col_comm.size() > 0) node_rows[d.row_node[i]].push_back(i);
                std::vector<std::vector<std::int32_t>> adj(d.nodes);
                const auto narcs = static_cast<std::int32_t>(d.arc_row.size());
                for (std::int32_t a = 0; a < narcs; ++a) {
                    if (ends.tail[a] >= 0) adj[ends.tail[a]].push_back(a);
                    // An arc with both ends at one node is listed there once.
                    if (ends.head[a] >= 0 && ends.head[a] != ends.tail[a]) adj[ends.head[a]].push_back(a);
                }
                std::vector<std::int32_t> comp_of(d.nodes, -1), arc_seen(narcs, -1);
                std::size_t min_size = 4;
                std::vector<mcf_network*>& held = (*out)->items;
                for (std::int32_t v0 = 0; v0 < d.nodes && status == 0; ++v0) {
                    // Compaction can leave a node without rows; such a node neither starts a
                    // component nor joins one.
                    if (comp_of[v0] >= 0 || node_rows[v0].empty()) continue;
                    if (int t = lim_check_termination(env); t != 0) {
                        status = lim_limit_status_for_mip(t);
                        break;
                    }
                    std::vector<std::int32_t> nodes{v0}, arcs;
                    comp_of[v0] = v0;
                    // Breadth-first search from v0. nodes grows inside the loop and is therefore
                    // walked by index, and arc_seen stamped with v0 lists an arc once although
                    // both its ends lead to it.
                    for (std::size_t q = 0; q < nodes.size(); ++q)
                        for (std::int32_t a : adj[nodes[q]]) {
                            if (arc_seen[a] == v0) continue;
                            arc_seen[a] = v0;
                            arcs.push_back(a);
                            for (std::int32_t w : {ends.tail[a], ends.head[a]})
                                if (w >= 0 && comp_of[w] < 0 && !node_rows[w].empty()) {
                                    comp_of[w] = v0;
                                    nodes.push_back(w);
                                }
                        }
                    d.work += 5u * (nodes.size() + arcs.size());
                    if (nodes.size() < min_size || arcs.size() <= 2) continue;
                    // Sorted, the network's numbering does not depend on the order of the search.
                    std::sort(nodes.begin(), nodes.end());
                    std::sort(arcs.begin(), arcs.end());
                    mcf_network* net = build_network(&d, ends, nodes, arcs, node_rows, component_limit);
                    if (net == nullptr) continue;
                    // Held by decreasing node count, equal counts in order found.
                    auto at = std::upper_bound(held.begin(), held.end(), net, [](const mcf_network* x, const mcf_network* y) {
                        return x->nodes > y->nodes;
                    });
                    held.insert(at, net);
                    // At most four networks are held; a fifth pushes out the one with the fewest
                    // nodes.
                    if (held.size() == 5) {
                        delete held.back();
                        held.pop_back();
                    }
                    // With four held, smaller components need not be built at all: at 30, 20, 12
                    // and 9 nodes, the next one needs at least 9.
                    if (held.size() >= 4) min_size = static_cast<std::size_t>(held.back()->nodes);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        status = 1001;
    }
    // The work is charged on failure too.
    clk_charge(ticks, d.work);
    if (status != 0) mcf_network_list_free(env, out);
    return status;
}

}  // namespace zelmo
