// Dual ratio tests: the long-step test that flips boxed variables whose
// breakpoints come before the entering one while the leaving variable's
// infeasibility (the slope) stays positive, and the phase-1 test over the
// dual infeasibility measure. Reduced costs arrive signed as the row-wise
// product signs them: an at-upper variable's entry is negated, so a dual
// feasible entry is nonnegative whatever its bound.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "simplex/pricing/ratio_test.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

double entering_weight(const ratio_work* rw, const dual_ratio_view* v, std::int32_t j, double mag,
                       bool with_types) {
    if (rw->structural_limit >= 0 && j < rw->structural_limit && rw->col_counts != nullptr) {
        const std::int32_t c = rw->col_counts[j];
        double w = c >= 50 ? 50.0 : c - 0.5;
        if (with_types && v->ctype != nullptr) w *= v->ctype[j] == 'C' ? 1.1 : 2.1;
        return mag / w;
    }
    return mag / 0.4999;
}

// See dual_ratio_view::simplex_pivots: a candidate enters only when its
// magnitude is at least this share of the largest in its group.
constexpr double kGroupPivotShare = 0.5;

// The share of the starting slope that must be left beyond a passed group.
constexpr double kPassSlopeShare = 1e-9;

bool boxed(const dual_ratio_view* v, std::int32_t j) {
    return j < v->n_mat && v->wlb[j] > -kBoundInf && v->wub[j] < kBoundInf;
}

double harris_over(const ratio_work* rw, double threshold, detclock* clock) {
    double h = kRatioInf;
    for (std::int32_t i = 0; i < rw->count; ++i)
        if (rw->ratio[i] < 1e37 && rw->magnitude[i] > threshold)
            h = std::min(h, rw->ratio[i] + rw->tol / rw->magnitude[i]);
    spxk::charge(clock, static_cast<std::uint64_t>(rw->count));
    return h;
}

bool shift_ok(const dual_ratio_view* v) {
    return v->shift_allowed != 0 && v->shift_count != nullptr && *v->shift_count < v->shift_limit;
}

// Moves variable j's cost so that its reduced cost becomes 0; refused
// beyond 1000.
bool shift_cost(dual_ratio_view* v, std::int32_t j) {
    if (!shift_ok(v) || std::fabs(v->dj[j]) > 1000.0) return false;
    if (v->cost_shift != nullptr) v->cost_shift[j] -= v->dj[j];
    v->dj[j] = 0.0;
    ++*v->shift_count;
    return true;
}

}  // namespace

namespace {

// The candidate passes over the row. List(e, index, ratio, magnitude,
// &big) lists the row's candidates under the zero tolerance e and answers
// their count; big receives the largest magnitude over the entries that
// are not basic.
//
// Each pass is two loops. The first reads the row and lists the candidates
// without a branch on whether an entry is one: every entry is written at
// the list's end, and the end moves on only for a candidate (the signs of
// a pivot row follow no pattern a predictor could learn, so a branch there
// costs a misprediction on about every other entry). Its ratio slot holds
// the ratio's numerator, signed so that the ratio is numerator / magnitude
// exactly (negating both terms of a division changes no bit of the
// quotient). The second loop, over the candidates alone, divides, keeps
// the Harris bound as it grows and moves the entries within it to the
// front, in the order the candidates came: the same values, bounds and
// order as one loop would give.
// row_count is read once the first list is made (which may finish the
// row and so change its count).
template <class List>
std::int32_t collect_candidates(const std::int32_t* row_count, const dual_ratio_view* v, List&& list,
                                std::int32_t* index, double* ratio, double* magnitude, double tol,
                                double* largest_cand, double* largest, double* harris,
                                std::int32_t* range_count, detclock* clock) {
    double e = 1e-13;
    std::int32_t n = 0;
    const bool no_step_back = v->simplex_pivots != 0;
    bool long_row = false;
    // A candidate whose ratio is not below the bound found so far cannot
    // lower it (r + tol / mag >= r for tol >= 0), so its second division is
    // left out: the bound's bits are those of the plain form.
    const bool skip_far = tol >= 0.0;
    // The first pass's list, slot 0 of which the second pass writes even
    // when it finds no candidate.
    std::int32_t first_index = 0;
    double first_ratio = 0.0, first_magnitude = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        double big = 0.0;
        std::uint64_t entries = 0;
        if (pass == 1) first_index = index[0], first_ratio = ratio[0], first_magnitude = magnitude[0];
        const std::int32_t cnt = list(e, index, ratio, magnitude, &big, &entries);
        if (pass == 0) long_row = *row_count >= 128;
        spxk::charge(clock, 4 * entries + 3 * static_cast<std::uint64_t>(cnt) + 1);
        if (pass == 1 && cnt == 0) {
            // the first pass stands
            index[0] = first_index, ratio[0] = first_ratio, magnitude[0] = first_magnitude;
            break;
        }
        std::int32_t front = 0;
        double big_c = 0.0, h = kRatioInf, vmag = 0.0;
        const bool partition = pass == 0 && long_row;
        for (std::int32_t k = 0; k < cnt; ++k) {
            const double mag = magnitude[k];
            double r = ratio[k] / mag;
            if (no_step_back && r < 0.0) r = 0.0;
            ratio[k] = r;
            big_c = std::max(big_c, mag);
            if (r < h || !skip_far) {
                const double hr = r + tol / mag;
                if (hr < h) {
                    h = hr;
                    vmag = mag;
                }
            }
            if (partition && r <= h) {
                std::swap(index[k], index[front]);
                std::swap(ratio[k], ratio[front]);
                std::swap(magnitude[k], magnitude[front]);
                ++front;
            }
        }
        n = cnt;
        *largest_cand = big_c;
        *largest = big;
        *harris = h;
        *range_count = partition ? front : cnt;
        if (pass == 0 && h < kRatioInf && vmag < 1e-10 * big_c) {
            e = 1e-10 * big_c;
            continue;
        }
        break;
    }
    return n;
}

// The first loop for entries handed by Entry(j, alpha, &st, &dj): each
// entry's status, signed reduced cost and signed row value.
template <class Entry>
auto list_by_entry(int dir, const spx_hvec* row, const dual_ratio_view* v, Entry&& entry) {
    const bool superbasics = v->superbasics != 0;
    const bool increase = dir == kDirIncrease;
    return [=](double e, std::int32_t* index, double* ratio, double* magnitude, double* big_out,
               std::uint64_t* entries_out) {
        std::int32_t cnt = 0;
        double big = 0.0;
        std::uint64_t entries = 0;
        spxk::hv_for_each(row, v->n, [&](std::int32_t j, double raw) {
            ++entries;
            std::int32_t st;
            double alpha;
            const double* dj = entry(j, raw, &st, &alpha);
            if (st == kBasic) return;
            big = std::max(big, std::fabs(alpha));
            double num = *dj;
            double mag = increase ? alpha : -alpha;
            bool cand = mag > e;
            if (st == kFreeSuper && !cand) {
                // A superbasic moves either way; a free nonbasic variable
                // blocks in both directions.
                if (superbasics && mag < -e) {
                    cand = true, num = -*dj, mag = -mag;
                } else if (std::fabs(alpha) > e) {
                    cand = true, num = std::fabs(*dj), mag = std::fabs(alpha);
                }
            }
            index[cnt] = j;
            ratio[cnt] = num;
            magnitude[cnt] = mag;
            cnt += cand ? 1 : 0;
        });
        *big_out = big;
        *entries_out = entries;
        return cnt;
    };
}

// An exact cancellation's bits with the sign shifted out.
constexpr std::uint64_t kCancelledTwice = std::bit_cast<std::uint64_t>(spxk::kCancelledEntry) << 1;

// The first loop of the form that signs the row itself (vstat_src, no
// superbasics) over a listed row, each column's box read as one kind byte
// (dspx_box_kind) instead of its two bounds: a fixed column counts as
// basic, a free one (or one whose status says free) blocks both ways, an
// at-upper column takes both its row value and its reduced cost negated.
// The same candidates, values and order as list_by_entry over the entries
// signed beforehand. dj is written only for the entries that may become candidates,
// the only ones the test reads it for; the branches on the kind and the
// status follow the columns' bounds, which a predictor learns, while the
// sign of each entry decides by a store instead.
//
// Raw: the row is unfinished (see dual_ratio_view::raw_upper) and each
// entry is finished first, in place: unsigned by raw_upper, or zeroed and
// dropped from the list when it cancelled; *count becomes the count kept.
template <bool Increase, bool Raw>
std::int32_t list_signed(std::int32_t* ind, std::int32_t* count, double* val, const unsigned char* raw_upper,
                         const std::int32_t* vstat, const double* d, const unsigned char* box_kind,
                         double* dj, double e, std::int32_t* index, double* ratio, double* magnitude,
                         double* big_out) {
    std::int32_t cnt = 0;
    double big = 0.0;
    const std::int32_t listed = *count;
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < listed; ++k) {
        const std::int32_t j = ind[k];
        double value;
        if constexpr (Raw) {
            // On the bits, the sign shifted out: the kernel lists no zero,
            // so the only entries to drop are the cancellations.
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(val[j]);
            assert(bits << 1 != 0);
            if (bits << 1 == kCancelledTwice) {
                val[j] = 0.0;
                continue;
            }
            value = std::bit_cast<double>(bits ^ (static_cast<std::uint64_t>(raw_upper[j] == 0) << 63));
            val[j] = value;
            ind[kept++] = j;
        } else {
            value = val[j];
        }
        const unsigned kind = box_kind[j];
        if (kind & 1u) continue;
        const std::int32_t s = vstat[j];
        const bool free_st = (kind & 2u) != 0;
        if (!free_st && s == kBasic) continue;
        const bool upper = s == kAtUpper;
        const double dv = spxk::negate_if(d[j], upper);
        dj[j] = dv;
        const double alpha = spxk::negate_if(value, upper);
        const double aa = std::fabs(alpha);
        big = std::max(big, aa);
        double mag = Increase ? alpha : -alpha;
        double num = dv;
        bool cand = mag > e;
        if ((free_st || s == kFreeSuper) && !cand && aa > e) cand = true, num = std::fabs(dv), mag = aa;
        index[cnt] = j;
        ratio[cnt] = num;
        magnitude[cnt] = mag;
        cnt += cand ? 1 : 0;
    }
    if constexpr (Raw) *count = kept;
    *big_out = big;
    return cnt;
}

// A row without an entry large enough to pivot on reads as a dual ray. It
// proves the row's bound out of reach only when its small entries cannot
// reach it either: 1e-9 on a column that may travel 1e9 or more covers a
// violation of 1. Entries at the row's rounding level (below 1e-11 of its
// largest) are no entries. When one reaches, the farthest-reaching is
// offered as a small pivot, which the pivot checks vet: true, with it in
// rw's result.
bool small_entries_reach(ratio_work* rw, const dual_ratio_view* v, double c) {
    const double noise = std::max(1e-11 * rw->largest, 1e-12);
    std::int32_t far = -1;
    double reach = 0.0;
    for (std::int32_t i = 0; i < rw->count; ++i) {
        if (!(rw->magnitude[i] > noise)) continue;
        const std::int32_t j = rw->index[i];
        const double range = v->wlb[j] > -kBoundInf && v->wub[j] < kBoundInf ? v->wub[j] - v->wlb[j] : kRatioInf;
        const double r = range >= kRatioInf ? kRatioInf : rw->magnitude[i] * range;
        if (r > reach) {
            reach = r;
            far = i;
        }
    }
    spxk::charge(v->clock, static_cast<std::uint64_t>(rw->count));
    if (far < 0 || !(reach > c)) return false;
    rw->result = rw->index[far];
    rw->step = std::max(rw->ratio[far], 0.0);
    rw->objchange = c * rw->step;
    return true;
}

}  // namespace

std::int32_t dspx_ratio_candidates(int dir, const spx_hvec* row, const dual_ratio_view* v,
                                   std::int32_t* index, double* ratio, double* magnitude,
                                   double tol, double* largest_cand, double* largest,
                                   double* harris, std::int32_t* range_count, detclock* clock) {
    // Read once: the stores into the candidate arrays would otherwise have
    // every entry reload them through v.
    double* dj = v->dj;
    // Only the signing form finishes an unfinished row.
    assert(v->raw_upper == nullptr || (v->vstat_src != nullptr && v->superbasics == 0));
    if (v->vstat_src != nullptr && v->superbasics == 0) {
        const unsigned char* kinds = v->box_kind;
        const std::int32_t* vstat = v->vstat_src;
        const double* d = v->d_src;
#ifndef NDEBUG
        // The kinds are kept by the bounds' writers; a stale one would
        // quietly change the candidates.
        spxk::hv_for_each(row, v->n, [&](std::int32_t j, double) {
            assert(kinds[j] == dspx_box_kind(v->wlb[j], v->wub[j]));
        });
#endif
        assert(row->count >= 0);
        std::int32_t* ind = row->ind;
        double* val = row->val;
        std::int32_t count = row->count;
        const bool increase = dir == kDirIncrease;
        // An unfinished row is finished by the first list; the second reads
        // it as finished.
        const unsigned char* raw_upper = v->raw_upper;
        // One direction's list; Raw (std::true_type or std::false_type)
        // says whether this pass finishes the row.
        auto signed_list = [&](auto raw, const unsigned char* upper, double e, std::int32_t* idx, double* rat,
                               double* mag, double* big) {
            constexpr bool Raw = decltype(raw)::value;
            return increase ? list_signed<true, Raw>(ind, &count, val, upper, vstat, d, kinds, dj, e, idx, rat, mag, big)
                            : list_signed<false, Raw>(ind, &count, val, upper, vstat, d, kinds, dj, e, idx, rat, mag, big);
        };
        auto list = [&, raw_upper](double e, std::int32_t* idx, double* rat, double* mag, double* big,
                                   std::uint64_t* entries) mutable {
            std::int32_t cnt;
            if (raw_upper != nullptr) {
                cnt = signed_list(std::true_type{}, raw_upper, e, idx, rat, mag, big);
                raw_upper = nullptr;
            } else {
                cnt = signed_list(std::false_type{}, nullptr, e, idx, rat, mag, big);
            }
            *entries = static_cast<std::uint64_t>(count);
            return cnt;
        };
        const std::int32_t n = collect_candidates(&count, v, list, index, ratio, magnitude, tol, largest_cand,
                                                  largest, harris, range_count, clock);
        if (v->raw_count != nullptr) *v->raw_count = count;
        return n;
    }
    const std::int32_t* status = v->status;
    auto entry = [=](std::int32_t j, double raw, std::int32_t* st, double* alpha) {
        *st = status[j];
        *alpha = raw;
        return dj + j;
    };
    return collect_candidates(&row->count, v, list_by_entry(dir, row, v, entry), index, ratio, magnitude, tol,
                              largest_cand, largest, harris, range_count, clock);
}

int dspx_ratio_test(zlmenv* /*env*/, ratio_work* rw, dual_ratio_view* v, int dir,
                    const spx_hvec* row, double b, double c) {
    rw->result = -1;
    rw->leaving_status = 1;
    rw->step = kRatioInf;
    rw->harris = kRatioInf;
    rw->objchange = 0.0;
    rw->passed_count = 0;
    rw->list_end = 0;
    double big_c = 0.0;
    rw->count = dspx_ratio_candidates(dir, row, v, rw->index, rw->ratio, rw->magnitude, rw->tol,
                                      &big_c, &rw->largest, &rw->harris, &rw->range_count, v->clock);
    const double sd = v->opt_tol > v->epopt && v->epopt > 0.0 ? v->opt_tol / v->epopt : 1.0;
    if (big_c < 1e-9 * sd) {
        if (b >= kRatioInf && small_entries_reach(rw, v, c)) return kRatioRejected;
        rw->step = b;
        rw->objchange = b >= kRatioInf ? kRatioInf : c * b;
        return b >= kRatioInf ? kRatioUnbounded : kRatioAccepted;
    }
    const bool flipping = c >= 1e-6 && rw->long_step != 0 && v->superbasics == 0;
    double w_acc = 0.0;  // objective change of the stages passed
    double slope = c;
    // A group is passed only while a share of the starting slope is left
    // beyond it. Past a group that uses up the slope to rounding (integer
    // data makes that exact: a unit row entry on a binary against a unit
    // infeasibility) the step gains nothing, so the reduced costs move a
    // whole ratio for no rise of the dual objective; such steps repeat in
    // a cycle that no cost perturbation breaks, since the tie is in the
    // bounds, not the costs.
    const double slope_floor = kPassSlopeShare * c;
    std::int32_t flips = 0;
    std::int32_t chosen = -1;
    double obj = 0.0;
    // Last acceptable choice and fallback.
    std::int32_t ok_i = -1, ok_flips = 0, fb_i = -1, fb_flips = 0;
    double ok_step = 0, ok_obj = 0, fb_step = 0, fb_obj = 0;
    double l = rw->harris;
    // The breakpoints of the stage (ratio at most l) in index order: the
    // first stage finds them in one pass over all candidates. Once a group
    // is passed the candidates left are taken in order of ratio, so that
    // each later group is a front of that order and the next Harris bound a
    // short scan from it: a row with many breakpoints costs about the
    // breakpoints the test reaches, not one pass over all candidates per
    // group. The order comes from a heap of the candidates left, popped as
    // far as the test reads: a long row whose test ends after a few groups
    // does not pay for sorting all of it. Sums and ties still run in index
    // order, so the choices are those of the plain passes.
    std::int32_t* group = rw->passed + rw->capacity;
    std::int32_t* order = rw->second + rw->capacity;
    std::int32_t ng = 0;
    bool sorted = false;
    std::int32_t head = 0, remain = 0, popped = 0;
    std::int32_t above = 0;  // candidates left with magnitude > 1e-11 * largest
    const double thr_big = 1e-11 * rw->largest;
    // Ratio, then index: a strict order, so the pops come out exactly as a
    // sort would place them.
    auto after = [rw](std::int32_t a, std::int32_t b2) {
        return rw->ratio[a] > rw->ratio[b2] || (rw->ratio[a] == rw->ratio[b2] && a > b2);
    };
    // Heaps the candidates left (the smallest on top); false, leaving the
    // plain passes in charge, when a ratio is not a number or the arrays'
    // upper halves are too short.
    auto sort_remaining = [&]() {
        if (rw->count > rw->capacity) return false;
        remain = 0;
        above = 0;
        for (std::int32_t i = 0; i < rw->count; ++i) {
            const double r = rw->ratio[i];
            if (r != r) return false;
            if (!(r < 1e37)) continue;
            order[remain++] = i;
            if (rw->magnitude[i] > thr_big) ++above;
        }
        std::make_heap(order, order + remain, after);
        head = 0;
        popped = 0;
        spxk::charge(v->clock, 2 * static_cast<std::uint64_t>(rw->count) + 3 * static_cast<std::uint64_t>(remain));
        return true;
    };
    // The k-th smallest candidate left, k < remain. Each pop moves the heap's
    // top to just behind the heap, so the order grows from the array's end
    // backwards: the k-th sits at order[remain - 1 - k].
    std::uint64_t pop_ticks = 0;
    auto nth = [&](std::int32_t k) {
        while (popped <= k) {
            const std::int32_t size = remain - popped;
            std::pop_heap(order, order + size, after);
            ++popped;
            std::uint64_t depth = 1;
            for (std::int32_t s2 = size; s2 > 1; s2 >>= 1) ++depth;
            pop_ticks += 3 * depth;
        }
        return order[remain - 1 - k];
    };
    for (int stage = 0; stage < 100000; ++stage) {
        if (l < 0.0) l = 0.0;
        if (b < l) {
            rw->result = -1;
            rw->step = b;
            rw->objchange = w_acc + slope * b;
            rw->passed_count = flips;
            return kRatioAccepted;
        }
        if (l >= 1e37) {
            if (ok_i < 0 && fb_i < 0) {
                rw->step = kRatioInf;
                rw->objchange = kRatioInf;
                return kRatioUnbounded;
            }
            chosen = -1;
            break;
        }
        ng = 0;
        double largest_in_group = 0.0;
        if (sorted) {
            for (std::int32_t k = head; k < remain && rw->ratio[nth(k)] <= l; ++k) {
                group[ng++] = nth(k);
                largest_in_group = std::max(largest_in_group, rw->magnitude[nth(k)]);
            }
            std::sort(group, group + ng);
            spxk::charge(v->clock, 2 * static_cast<std::uint64_t>(ng) + 1 + pop_ticks);
            pop_ticks = 0;
        } else {
            for (std::int32_t i = 0; i < rw->count; ++i)
                if (!(rw->ratio[i] > l)) {
                    group[ng++] = i;
                    largest_in_group = std::max(largest_in_group, rw->magnitude[i]);
                }
            spxk::charge(v->clock, static_cast<std::uint64_t>(rw->count) + 1);
        }
        chosen = -1;
        double best = -1.0;
        double floor = 0.0;
        if (v->simplex_pivots != 0) {
            // The pivot floor's share of the group's largest magnitude,
            // charged as the pass over the group it once was.
            floor = largest_in_group * kGroupPivotShare;
            spxk::charge(v->clock, static_cast<std::uint64_t>(ng));
        }
        for (std::int32_t g = 0; g < ng; ++g) {
            const std::int32_t i = group[g];
            if (rw->magnitude[i] < floor) continue;
            const double w = entering_weight(rw, v, rw->index[i], rw->magnitude[i], true);
            if (w > best) {
                best = w;
                chosen = i;
            }
        }
        if (chosen < 0) break;
        // Flips of this group.
        const std::int32_t group_flips = flips;
        double reduce = 0.0, sobj = 0.0;
        bool pass_group = false;
        if (flipping) {
            std::int32_t k = flips;
            bool all_boxed = true;
            for (std::int32_t g = 0; g < ng; ++g) {
                const std::int32_t i = group[g];
                const std::int32_t j = rw->index[i];
                if (!boxed(v, j)) {
                    all_boxed = false;
                    break;
                }
                const double range = v->wub[j] - v->wlb[j];
                if (k < 2 * rw->capacity) {
                    rw->passed[k] = j;
                    rw->second[k] = i;
                    ++k;
                }
                reduce += range * rw->magnitude[i];
                sobj += range * v->dj[j];
            }
            const double new_slope = c - reduce * 0.9999999999999997;
            pass_group = all_boxed && new_slope > slope_floor;
            if (pass_group) flips = k;
            if (pass_group) slope = new_slope;
        }
        const double ratio = rw->ratio[chosen];
        obj = pass_group ? slope * ratio + w_acc + sobj : ratio * c + w_acc;
        if (!pass_group) {
            // Cost shifting for a negative step.
            if (shift_ok(v) && (ratio < -10.0 * rw->tol || obj < -10.0 * rw->tol || obj < -1e-6)) {
                const std::int32_t j = rw->index[chosen];
                if (shift_cost(v, j)) {
                    rw->ratio[chosen] = 0.0;
                    l = harris_over(rw, 1e-13, v->clock);
                    // The shifted candidate moved in the order.
                    if (sorted) sorted = sort_remaining();
                    --stage;
                    continue;
                }
            }
            rw->step = ratio;
            rw->objchange = obj;
            rw->passed_count = group_flips;
            break;
        }
        // Pass the group.
        for (std::int32_t g = 0; g < ng; ++g) {
            const std::int32_t i = group[g];
            rw->ratio[i] = 1e37;
            if (sorted && rw->magnitude[i] > thr_big) --above;
        }
        if (sorted) head += ng;
        w_acc += sobj;
        c = slope;
        if (rw->magnitude[chosen] >= 1e-6) {
            ok_i = chosen, ok_flips = group_flips, ok_step = ratio, ok_obj = obj;
        } else if (ok_i < 0 && (fb_i < 0 || rw->magnitude[chosen] > rw->magnitude[fb_i])) {
            fb_i = chosen, fb_flips = group_flips, fb_step = ratio, fb_obj = obj;
        }
        if (!sorted) sorted = sort_remaining();
        if (sorted) {
            // The bound over the candidates left: none at a ratio beyond the
            // bound found so far can lower it.
            const double thr = above > 0 ? thr_big : 1e-13;
            double h = kRatioInf;
            std::int32_t k = head;
            for (; k < remain; ++k) {
                const std::int32_t i = nth(k);
                if (rw->ratio[i] >= h) break;
                if (rw->magnitude[i] > thr) h = std::min(h, rw->ratio[i] + rw->tol / rw->magnitude[i]);
            }
            spxk::charge(v->clock, static_cast<std::uint64_t>(k - head) + 1 + pop_ticks);
            pop_ticks = 0;
            l = h;
        } else {
            double thr = thr_big;
            bool any = false;
            for (std::int32_t i = 0; i < rw->count; ++i)
                if (rw->ratio[i] < 1e37 && rw->magnitude[i] > thr) any = true;
            if (!any) thr = 1e-13;
            l = harris_over(rw, thr, v->clock);
        }
        chosen = -1;
    }
    if (chosen < 0 || rw->magnitude[chosen] < 1e-6) {
        if (ok_i >= 0) {
            chosen = ok_i, rw->passed_count = ok_flips, rw->step = ok_step, rw->objchange = ok_obj;
        } else if (fb_i >= 0 && (chosen < 0 || rw->magnitude[fb_i] > rw->magnitude[chosen])) {
            chosen = fb_i, rw->passed_count = fb_flips, rw->step = fb_step, rw->objchange = fb_obj;
        }
    }
    if (chosen < 0) {
        rw->step = kRatioInf;
        rw->objchange = kRatioInf;
        return kRatioUnbounded;
    }
    rw->list_end = rw->passed_count;
    rw->result = rw->index[chosen];
    const double mag = rw->magnitude[chosen];
    if ((rw->objchange < -100.0 || mag < 0.1 || big_c < 0.1) && big_c / rw->largest < 1e-13 * sd)
        return kRatioUnbounded;
    if (mag / rw->largest < 1e-8 || mag < 1e-8) return kRatioRejected;
    if (rw->accept == 0 &&
        (rw->objchange < -1e-6 || rw->objchange < -10.0 * rw->tol || rw->step < -10.0 * rw->tol))
        return kRatioRejected;
    return kRatioAccepted;
}

int dspx_ratio_test_phase1(zlmenv* /*env*/, ratio_work* rw, dual_ratio_view* v, int dir,
                           const spx_hvec* row, double b, double c) {
    rw->result = -1;
    rw->leaving_status = 1;
    rw->step = kRatioInf;
    rw->harris = kRatioInf;
    rw->objchange = 0.0;
    rw->passed_count = 0;
    rw->list_end = 0;
    double e = 1e-13;
    std::int32_t n = 0;
    double big = 0.0, big_c = 0.0;
    for (int pass = 0; pass < 2; ++pass) {
        std::int32_t cnt = 0;
        double bg = 0.0, bc = 0.0, h = kRatioInf, vmag = 0.0;
        std::uint64_t entries = 0;
        spxk::hv_for_each(row, v->n, [&](std::int32_t j, double alpha) {
            ++entries;
            bg = std::max(bg, std::fabs(alpha));
            if (v->status[j] == kBasic) return;
            const bool inc = v->may_increase != nullptr && v->may_increase[j] != 0;
            const bool dec = v->may_decrease != nullptr && v->may_decrease[j] != 0;
            double r = 0.0;
            bool cand = false;
            if (dir == kDirIncrease) {
                if ((alpha > e && inc) || (alpha < -e && dec)) cand = true, r = v->dj[j] / alpha;
            } else {
                if ((alpha > e && dec) || (alpha < -e && inc)) cand = true, r = -v->dj[j] / alpha;
            }
            if (!cand) return;
            const double mag = std::fabs(alpha);
            rw->index[cnt] = j;
            rw->ratio[cnt] = r;
            rw->magnitude[cnt] = mag;
            bc = std::max(bc, mag);
            if (r + rw->tol / mag < h) h = r + rw->tol / mag, vmag = mag;
            ++cnt;
        });
        spxk::charge(v->clock, 6 * entries);
        if (pass == 1 && cnt == 0) break;
        n = cnt, big = bg, big_c = bc, rw->harris = h;
        if (pass == 0 && h < kRatioInf && vmag < 1e-10 * bc) {
            e = 1e-10 * bc;
            continue;
        }
        break;
    }
    rw->count = n;
    rw->largest = big;
    const double sd = v->opt_tol > v->epopt && v->epopt > 0.0 ? v->opt_tol / v->epopt : 1.0;
    if (big_c < 1e-9 * sd) {
        if (b >= kRatioInf && small_entries_reach(rw, v, c)) return kRatioRejected;
        rw->step = b;
        rw->objchange = b >= kRatioInf ? kRatioInf : c * b;
        return b >= kRatioInf ? kRatioUnbounded : kRatioAccepted;
    }
    double slope = c, prev = 0.0;
    std::int32_t chosen = -1, group_start = 0, k = 0;
    double h = rw->harris;
    for (int stage = 0; stage < 1000; ++stage) {
        if (b < h) {
            rw->step = b;
            rw->objchange += slope * (b - prev);
            rw->list_end = 0;
            for (std::int32_t i = 0; i < n; ++i) rw->marks[i] = 0;
            return kRatioAccepted;
        }
        group_start = k;
        double reduce = 0.0, best = -1.0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (rw->marks[i] != 0 || rw->ratio[i] > h) continue;
            rw->marks[i] = 1;
            rw->passed[k++] = i;
            const std::int32_t j = rw->index[i];
            reduce += (v->superbasics && v->status[j] == kFreeSuper ? 2.0 : 1.0) * rw->magnitude[i];
            if (rw->magnitude[i] > best) best = rw->magnitude[i], chosen = i;
        }
        if (chosen < 0 || slope - reduce <= 1e-6 || rw->long_step == 0) break;
        rw->objchange += slope * (h - prev);
        prev = h;
        slope -= reduce;
        double nh = kRatioInf;
        for (std::int32_t i = 0; i < n; ++i)
            if (rw->marks[i] == 0 && rw->magnitude[i] > 1e-11 * big)
                nh = std::min(nh, rw->ratio[i] + rw->tol / rw->magnitude[i]);
        if (nh >= kRatioInf) break;
        h = nh;
    }
    for (std::int32_t i = 0; i < n; ++i) rw->marks[i] = 0;
    if (chosen < 0) return kRatioUnbounded;
    // Entries of the earlier groups are the flips; the last group's chosen
    // candidate enters.
    rw->list_end = group_start;
    rw->passed_count = group_start;
    const double ratio = rw->ratio[chosen];
    rw->objchange += slope * (ratio - prev);
    rw->step = ratio;
    rw->result = rw->index[chosen];
    const double mag = rw->magnitude[chosen];
    spxk::charge(v->clock, 2 * static_cast<std::uint64_t>(k));
    if (mag / big < 1e-8 || mag < 1e-8) return kRatioRejected;
    if (rw->accept == 0 && (rw->objchange < -1e-6 || rw->objchange < -10.0 * rw->tol || ratio < -10.0 * rw->tol))
        return kRatioRejected;
    return kRatioAccepted;
}

std::int32_t spx_ratio_flip_vars(const ratio_work* rw, std::int32_t* dest, detclock* clock) {
    for (std::int32_t k = 0; k < rw->list_end; ++k) dest[k] = rw->index[rw->passed[k]];
    spxk::charge(clock, 3 * static_cast<std::uint64_t>(rw->list_end));
    return rw->list_end;
}

void dspx_flip_deltas(spx_svec* flips, const std::int32_t* status, const double* wlb,
                      const double* wub, detclock* clock) {
    std::sort(flips->ind, flips->ind + flips->count);
    for (std::int32_t k = 0; k < flips->count; ++k) {
        const std::int32_t j = flips->ind[k];
        flips->val[k] = status[j] != 0 ? wub[j] - wlb[j] : wlb[j] - wub[j];
    }
    spxk::charge(clock, 5 * static_cast<std::uint64_t>(flips->count));
}

}  // namespace zelmo
