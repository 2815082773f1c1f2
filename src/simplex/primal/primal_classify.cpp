// The primal run's classification of the basic positions: which ones lie
// outside their bounds, the sum of those infeasibilities, the phase that
// follows, and each position's bounds and cost for that phase. After a
// plain pivot only the positions it touched are looked at again; a Check
// build holds every such pass against a full one.

#include <bit>
#include <cassert>
#include <cstdint>

#include "simplex/primal/primal_run.hpp"
#include "runtime/clock.hpp"
#include "simplex/spx_kernels.hpp"

namespace zelmo {

namespace {

constexpr unsigned char kClsDirty = 1;
constexpr unsigned char kClsInfeasible = 2;

// Phase 1: the bounds and cost of a position at x between lo and up.
// Selects rather than branches: the classes of successive positions follow
// no pattern the processor could predict.
// An infinite bound is no bound, however far beyond it x lies.
inline void set_phase1_position(double* lbB, double* ubB, double* cB, std::int32_t p, double x, double lo, double up,
                                double tol) {
    const bool below = x < lo - tol && lo > -kBoundInf;
    const bool above = !below && x > up + tol && up < kBoundInf;
    lbB[p] = below ? -kBoundInf : above ? up : lo;
    ubB[p] = below ? lo : above ? kBoundInf : up;
    cB[p] = below ? -1.0 : above ? 1.0 : 0.0;
}

// Position p's bounds and cost of the phase, for its variable v at value x
// with bounds lo and up (phase 1 sorting x against the phase-1 tolerance
// tol; v is read in phase 2 only).
inline void set_position(primal_run* r, std::int32_t p, std::int32_t v, double x, double lo, double up, double tol) {
    if (r->phase == 1) {
        set_phase1_position(r->lbB, r->ubB, r->cB, p, x, lo, up, tol);
    } else {
        r->lbB[p] = lo, r->ubB[p] = up, r->cB[p] = r->c[v];
    }
}

inline void classify_position(primal_run* r, std::int32_t p, double tol) {
    const spx_basis_state& b = r->b;
    const std::int32_t v = b.head[p];
    set_position(r, p, v, b.xb[p], b.lo[v], b.up[v], tol);
}

// Takes the listed positions' kClsDirty marks off, where they carry them.
void unmark_dirty(primal_run* r) {
    if (r->cls_marked) {
        const std::int32_t* dirty = r->cls_dirty;
        unsigned char* marks = r->cls_mark;
        const std::int32_t n = r->ndirty;
        for (std::int32_t k = 0; k < n; ++k) marks[dirty[k]] &= ~kClsDirty;
    }
    r->cls_marked = false;
}

void order_dirty(primal_run* r, std::int32_t m) {
    pspx_order_marked(r->cls_dirty, r->ndirty, r->cls_mark, kClsDirty, m);
}

// Every position classified: the list of infeasible positions, the sum of
// their infeasibilities in position order, the phase and the positions'
// bounds and costs.
double classify_all(primal_run* r, double tol, double tol_p1) {
    spx_basis_state& b = r->b;
    double sum = 0.0;
    r->ninf = 0;
    // One pass measures the infeasibility and sets the phase-2 bounds and
    // costs on the way, which stand when the sum comes out zero; only a
    // phase-1 pass reads the positions a second time.
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t v = b.head[p];
        const double x = b.xb[p];
        const double lo = b.lo[v], up = b.up[v];
        r->cls_lo[p] = lo, r->cls_up[p] = up;
        r->cls_mark[p] = 0;
        if (x < lo - tol && lo > -kBoundInf) {
            r->cls_term[p] = lo - x;
            sum += r->cls_term[p];
            r->cls_mark[p] = kClsInfeasible;
            r->cls_inf[r->ninf++] = p;
        } else if (x > up + tol && up < kBoundInf) {
            r->cls_term[p] = x - up;
            sum += r->cls_term[p];
            r->cls_mark[p] = kClsInfeasible;
            r->cls_inf[r->ninf++] = p;
        }
        r->lbB[p] = lo, r->ubB[p] = up, r->cB[p] = r->c[v];
    }
    r->phase = sum > 0.0 ? 1 : 2;
    if (r->phase == 1)
        for (std::int32_t p = 0; p < b.m; ++p) classify_position(r, p, tol_p1);
    return sum;
}

// What a pass over every position would give, from the basis as it stands:
// the infeasible positions in order, the sum bit for bit, the phase, and
// each position's bounds and cost. Check builds hold every incremental
// classification against it.
[[maybe_unused]] bool matches_full_classification(const primal_run* r, double tol, double tol_p1, double sum) {
    const spx_basis_state& b = r->b;
    double full = 0.0;
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < b.m; ++p) {
        const std::int32_t v = b.head[p];
        const double x = b.xb[p], lo = b.lo[v], up = b.up[v];
        double lbB = lo, ubB = up, cB = r->phase == 1 ? 0.0 : r->c[v];
        const bool has_lo = lo > -kBoundInf, has_up = up < kBoundInf;
        if ((has_lo && x < lo - tol) || (has_up && x > up + tol)) {
            full += has_lo && x < lo - tol ? lo - x : x - up;
            if (count >= r->ninf || r->cls_inf[count++] != p) return false;
        }
        if (r->phase == 1 && has_lo && x < lo - tol_p1) lbB = -kBoundInf, ubB = lo, cB = -1.0;
        else if (r->phase == 1 && has_up && x > up + tol_p1) lbB = up, ubB = kBoundInf, cB = 1.0;
        if (r->lbB[p] != lbB || r->ubB[p] != ubB || r->cB[p] != cB) return false;
        if (r->cls_lo[p] != lo || r->cls_up[p] != up) return false;
    }
    const bool one = full > 0.0;
    return count == r->ninf && std::bit_cast<std::uint64_t>(full) == std::bit_cast<std::uint64_t>(sum) &&
           (r->phase == 1) == one;
}

}  // namespace

// Phase and per-position bounds and costs. The phase follows the
// feasibility tolerance; in phase 1 the positions are sorted with the
// phase-1 tolerance, which the run lowers when feasibility was lost.
// Returns the sum of infeasibilities. Right after a plain pivot that
// listed the positions it changed, at the same tolerances and with no
// bound moved since, only those positions are classified again: the list
// of infeasible positions stays in position order, so the sum adds the
// same terms in the same order as a pass over all positions would.
double pspx_classify(primal_run* r, double tol, double tol_p1) {
    spx_basis_state& b = r->b;
    const bool incremental = r->cls_next_incremental && tol == r->cls_tol[0] && tol_p1 == r->cls_tol[1] &&
                             r->perturb_starts == r->cls_perturb_starts && r->shift_count == r->cls_shift_count;
    r->cls_next_incremental = false;
    r->cls_incremental = incremental;
    r->cls_tol[0] = tol;
    r->cls_tol[1] = tol_p1;
    r->cls_perturb_starts = r->perturb_starts;
    r->cls_shift_count = r->shift_count;
    if (!incremental) {
        unmark_dirty(r);
        r->ndirty = 0;
        const double sum = classify_all(r, tol, tol_p1);
        spxk::charge(clk_current(b.env), 4 * static_cast<std::uint64_t>(b.m));
        return sum;
    }
    // The changed positions in order (the cost changes are read from them
    // in that order too); their infeasibility marks and terms follow their
    // values, and their marks as listed are taken off on the way. Their
    // bounds and costs are set for the phase they had: a new phase sets
    // every position's below.
    order_dirty(r, b.m);
    r->cls_marked = false;
    bool dropped = false;
    std::int32_t nadd = 0;
    // Only the pivot position took a new variable; every other one kept its
    // variable and bounds (moved bounds classify every position), so their
    // kept copies by position serve, read in position order instead of
    // gathered through the head. In phase 2 the other positions' bounds and
    // costs stand as they were.
    const std::int32_t pivot = r->cls_pivot;
    const bool phase1 = r->phase == 1;
    // The arrays in locals: a store into the marks (bytes) may alias
    // anything, and would make every step reload them.
    const std::int32_t ndirty = r->ndirty;
    const std::int32_t* dirty = r->cls_dirty;
    const double* xb = b.xb;
    double* cls_lo = r->cls_lo;
    double* cls_up = r->cls_up;
    double* term = r->cls_term;
    unsigned char* marks = r->cls_mark;
    std::int32_t* add = r->cls_add;
    double* lbB = r->lbB;
    double* ubB = r->ubB;
    double* cB = r->cB;
    for (std::int32_t k = 0; k < ndirty; ++k) {
        const std::int32_t p = dirty[k];
        const double x = xb[p];
        double lo = cls_lo[p], up = cls_up[p];
        if (p == pivot) {
            const std::int32_t v = b.head[p];
            lo = cls_lo[p] = b.lo[v];
            up = cls_up[p] = b.up[v];
            set_position(r, p, v, x, lo, up, tol_p1);
        } else if (phase1) {
            set_phase1_position(lbB, ubB, cB, p, x, lo, up, tol_p1);
        }
        assert(lo == b.lo[b.head[p]] && up == b.up[b.head[p]]);
        const bool below = x < lo - tol && lo > -kBoundInf;
        const bool infeasible = below || (x > up + tol && up < kBoundInf);
        // The term is read only while the position is marked infeasible.
        term[p] = below ? lo - x : x - up;
        const unsigned char mark = marks[p];
        const bool was = (mark & kClsInfeasible) != 0;
        marks[p] = infeasible ? kClsInfeasible : 0;
        add[nadd] = p;
        nadd += infeasible && !was ? 1 : 0;
        dropped |= was && !infeasible;
    }
    if (dropped) {
        std::int32_t kept = 0;
        for (std::int32_t k = 0; k < r->ninf; ++k)
            if (r->cls_mark[r->cls_inf[k]] & kClsInfeasible) r->cls_inf[kept++] = r->cls_inf[k];
        r->ninf = kept;
    }
    // The new ones (ascending, as the dirty list is) merged in from the back.
    for (std::int32_t i = r->ninf - 1, j = nadd - 1, out = r->ninf + nadd - 1; j >= 0; --out)
        r->cls_inf[out] = i >= 0 && r->cls_inf[i] > r->cls_add[j] ? r->cls_inf[i--] : r->cls_add[j--];
    r->ninf += nadd;
    // Positions outside the list kept their values, variables and bounds
    // since their terms were taken, at the same tolerance: their kept terms
    // are what a fresh measure would give.
    double sum = 0.0;
    for (std::int32_t k = 0; k < r->ninf; ++k) sum += r->cls_term[r->cls_inf[k]];
    const std::int32_t phase = sum > 0.0 ? 1 : 2;
    spxk::charge(clk_current(b.env), 4 * static_cast<std::uint64_t>(r->ndirty) + 2 * static_cast<std::uint64_t>(r->ninf));
    if (phase != r->phase) {
        // A new phase gives every position new bounds and costs.
        r->phase = phase;
        r->cls_incremental = false;
        for (std::int32_t p = 0; p < b.m; ++p) classify_position(r, p, tol_p1);
        spxk::charge(clk_current(b.env), 3 * static_cast<std::uint64_t>(b.m));
    }
    assert(matches_full_classification(r, tol, tol_p1, sum));
    return sum;
}

// After a plain pivot or flip: the positions the column reached and the
// pivot position are the only ones whose values or variables moved. A
// column without a pattern, or a factorization on the way, leaves the
// next classification to take every position.
void pspx_note_pivot_positions(primal_run* r, std::int32_t pos) {
    const spx_basis_state& b = r->b;
    unmark_dirty(r);
    r->ndirty = 0;
    r->cls_pivot = pos;
    if (b.refactored || b.column.count < 0 || b.column.count > b.m) return;
    // Each position is listed once: a listed one is marked. (Locals
    // throughout: a store into the marks may alias anything.)
    std::int32_t* dirty = r->cls_dirty;
    unsigned char* marks = r->cls_mark;
    std::int32_t n = 0;
    auto note = [&](std::int32_t p) {
        dirty[n] = p;
        n += (marks[p] & kClsDirty) != 0 ? 0 : 1;
        marks[p] |= kClsDirty;
    };
    const std::int32_t* ind = b.column.ind;
    const std::int32_t count = b.column.count;
    for (std::int32_t k = 0; k < count; ++k) note(ind[k]);
    if (pos >= 0) note(pos);
    r->ndirty = n;
    r->cls_marked = true;
    spxk::charge(clk_current(b.env), 2 * static_cast<std::uint64_t>(b.column.count) + 1);
    r->cls_next_incremental = r->perturb_starts == r->cls_perturb_starts && r->shift_count == r->cls_shift_count;
}

}  // namespace zelmo
