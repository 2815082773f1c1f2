// Classes of interchangeable columns and rows of an LP by colour
// refinement: start from columns coloured by cost and bounds and rows by
// sense and sides, then split every class by the multiset of (colour of
// the other side, coefficient) pairs of its members until nothing splits.
// The refinement works on hashes; an exact check of the block sums at the
// end makes a hash collision cost the merges, never the correctness.
#include "symmetry/symmetry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

template <class T>
using buf = env_array<T>;

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t bits(double v) {
    if (v == 0.0) v = 0.0;  // one zero
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// New colours from (old colour, key): classes numbered by their smallest
// member. Returns the class count.
std::int32_t recolour(std::int32_t n, std::int32_t* colour, const std::uint64_t* key, std::int32_t* order,
                      std::int32_t* scratch, std::uint64_t* work) {
    for (std::int32_t e = 0; e < n; ++e) order[e] = e;
    std::sort(order, order + n, [&](std::int32_t a, std::int32_t b) {
        if (colour[a] != colour[b]) return colour[a] < colour[b];
        if (key[a] != key[b]) return key[a] < key[b];
        return a < b;
    });
    std::int32_t classes = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t e = order[k];
        const bool fresh = k == 0 || colour[order[k - 1]] != colour[e] || key[order[k - 1]] != key[e];
        if (fresh) ++classes;
        scratch[e] = classes - 1;
    }
    // Renumber by smallest member, so that the colours do not depend on the
    // hash values.
    for (std::int32_t c = 0; c < classes; ++c) order[c] = -1;
    std::int32_t next = 0;
    for (std::int32_t e = 0; e < n; ++e) {
        if (order[scratch[e]] < 0) order[scratch[e]] = next++;
        colour[e] = order[scratch[e]];
    }
    *work += 4 * static_cast<std::uint64_t>(n) + static_cast<std::uint64_t>(n) * 8;
    return classes;
}

// The sums of a member's coefficients per class of the other side, sorted
// by class: (class, sum) pairs into out; returns the pair count.
std::int32_t block_sums(const std::int32_t* ind, const double* val, std::int64_t beg, std::int64_t end,
                        const std::int32_t* other, std::pair<std::int32_t, double>* out) {
    std::int32_t q = 0;
    for (std::int64_t k = beg; k < end; ++k) out[q++] = {other[ind[k]], val[k]};
    std::sort(out, out + q, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::int32_t w = 0;
    for (std::int32_t k = 0; k < q; ++k) {
        if (w > 0 && out[w - 1].first == out[k].first) out[w - 1].second += out[k].second;
        else out[w++] = out[k];
    }
    return w;
}

bool same_sums(const std::pair<std::int32_t, double>* a, std::int32_t na, const std::pair<std::int32_t, double>* b,
               std::int32_t nb) {
    if (na != nb) return false;
    for (std::int32_t k = 0; k < na; ++k) {
        if (a[k].first != b[k].first) return false;
        const double s = std::max(1.0, std::max(std::fabs(a[k].second), std::fabs(b[k].second)));
        if (std::fabs(a[k].second - b[k].second) > 1e-12 * s) return false;
    }
    return true;
}

// Every member of a class has the block sums of the class's first member.
bool equitable(zlmenv* env, std::int32_t n, const std::int64_t* beg, const std::int64_t* end, const std::int32_t* ind,
               const double* val, const std::int32_t* colour, const std::int32_t* other, std::int64_t longest,
               std::uint64_t* work) {
    buf<std::pair<std::int32_t, double>> a(env, longest), b(env, longest);
    buf<std::int32_t> first(env, n);
    if (a.p == nullptr || b.p == nullptr || first.p == nullptr) return false;
    for (std::int32_t e = 0; e < n; ++e) first[e] = -1;
    for (std::int32_t e = 0; e < n; ++e) {
        const std::int32_t c = colour[e];
        if (first[c] < 0) {
            first[c] = e;
            continue;
        }
        const std::int32_t r = first[c];
        const std::int32_t na = block_sums(ind, val, beg[r], end[r], other, a.p);
        const std::int32_t nb = block_sums(ind, val, beg[e], end[e], other, b.p);
        *work += 4 * static_cast<std::uint64_t>(na + nb) + 2;
        if (!same_sums(a.p, na, b.p, nb)) return false;
    }
    return true;
}

void to_partition(std::int32_t n, const std::int32_t* colour, std::int32_t classes, sym_orbit_part* part,
                  std::int32_t* last) {
    for (std::int32_t c = 0; c < classes; ++c) last[c] = -1;
    std::memset(part->start, 0, static_cast<std::size_t>(n));
    // Link members in index order; the first member starts its orbit.
    std::int32_t* head = last + classes;
    for (std::int32_t e = 0; e < n; ++e) {
        const std::int32_t c = colour[e];
        part->succ[e] = -1;
        if (last[c] < 0) {
            head[c] = e;
            part->start[e] = 1;
        } else {
            part->succ[last[c]] = e;
        }
        last[c] = e;
    }
    for (std::int32_t c = 0; c < classes; ++c)
        if (last[c] != head[c]) part->succ[last[c]] = head[c];
    part->merges = n - classes;
}

}  // namespace

sym_orbit_part* sym_orbit_part_new(zlmenv* env, std::int32_t n, int* status) {
    *status = 0;
    auto* p = mem_env_alloc_array<sym_orbit_part>(env, 1);
    if (p == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    p->n = n;
    p->merges = 0;
    p->succ = mem_env_alloc_array<std::int32_t>(env, n > 0 ? n : 1);
    p->start = mem_env_alloc_array<unsigned char>(env, n > 0 ? n : 1);
    if (p->succ == nullptr || p->start == nullptr) {
        sym_orbit_part_free(env, &p);
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    for (std::int32_t e = 0; e < n; ++e) {
        p->succ[e] = -1;
        p->start[e] = 0;
    }
    return p;
}

void sym_orbit_part_free(zlmenv* env, sym_orbit_part** part) {
    if (part == nullptr || *part == nullptr) return;
    mem_free_env(env, &(*part)->succ);
    mem_free_env(env, &(*part)->start);
    mem_free_env(env, part);
}

void sym_orbit_part_join(sym_orbit_part* part, std::int32_t x, std::int32_t y, detclock* ticks) {
    std::int32_t* next = part->succ;
    unsigned char* head = part->start;
    if (next[x] < 0 && next[y] < 0) {
        next[x] = y;
        next[y] = x;
        head[x] = 1;
        ++part->merges;
        return;
    }
    if (next[x] < 0 || next[y] < 0) {
        // The single one goes in after the listed one.
        const std::int32_t single = next[x] < 0 ? x : y, listed = next[x] < 0 ? y : x;
        next[single] = next[listed];
        next[listed] = single;
        ++part->merges;
        return;
    }
    std::uint64_t units = 0;
    std::int32_t px = x;
    for (std::int32_t e = next[x]; e != x; e = next[e]) {
        ++units;
        if (e == y) {
            clk_charge(ticks, units);
            return;
        }
        px = e;
    }
    std::int32_t py = y;
    head[y] = 0;
    for (std::int32_t e = next[y]; e != y; e = next[e]) {
        units += 2;
        head[e] = 0;
        py = e;
    }
    next[px] = y;
    next[py] = x;
    ++part->merges;
    clk_charge(ticks, units);
}

int sym_detect_lp(zlmenv* env, zlmlp* lp, sym_orbit_part* cols, sym_orbit_part* rows, const double* lb,
                  const double* ub, std::uint64_t budget, void* /*reserved*/) {
    const lp_data* d = lp->data;
    const std::int32_t n = d->ncols, m = d->nrows;
    std::int64_t nz = 0, longest_col = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int64_t len = d->colend[j] - d->matbeg[j];
        nz += len;
        longest_col = std::max(longest_col, len);
    }
    const std::int32_t big = std::max(n, m);
    buf<std::int32_t> ccol(env, n), crow(env, m), order(env, big), scratch(env, 2 * static_cast<std::int64_t>(big) + 2);
    buf<std::uint64_t> key(env, big);
    buf<std::int64_t> rbeg(env, m + 1), rend(env, m), cbeg(env, n), cend(env, n);
    buf<std::int32_t> rind(env, nz);
    buf<double> rval(env, nz);
    if (ccol.p == nullptr || crow.p == nullptr || order.p == nullptr || scratch.p == nullptr || key.p == nullptr ||
        rbeg.p == nullptr || rend.p == nullptr || rind.p == nullptr || rval.p == nullptr || cbeg.p == nullptr ||
        cend.p == nullptr)
        return ZLMERR_NO_MEMORY;
    std::uint64_t work = 0;
    auto over = [&]() { return budget != 0 && work > budget; };

    // The row-wise copy of the matrix.
    for (std::int32_t i = 0; i <= m; ++i) rbeg[i] = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) ++rbeg[d->matind[k] + 1];
    for (std::int32_t i = 0; i < m; ++i) rbeg[i + 1] += rbeg[i];
    std::int64_t longest_row = 0;
    for (std::int32_t i = 0; i < m; ++i) {
        rend[i] = rbeg[i];
        longest_row = std::max(longest_row, rbeg[i + 1] - rbeg[i]);
    }
    for (std::int32_t j = 0; j < n; ++j) {
        cbeg[j] = d->matbeg[j];
        cend[j] = d->colend[j];
        for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k) {
            const std::int64_t at = rend[d->matind[k]]++;
            rind[at] = j;
            rval[at] = d->matval[k];
        }
    }
    work += 3 * static_cast<std::uint64_t>(nz) + static_cast<std::uint64_t>(n + m);

    // First colours: cost and bounds; sense, side and range.
    for (std::int32_t j = 0; j < n; ++j) {
        ccol[j] = 0;
        key[j] = mix(mix(mix(bits(d->obj[j])) ^ bits(lb[j])) ^ bits(ub[j]));
    }
    std::int32_t ncls = recolour(n, ccol.p, key.p, order.p, scratch.p, &work);
    for (std::int32_t i = 0; i < m; ++i) {
        crow[i] = 0;
        const double rng = d->rngval != nullptr && d->sense[i] == 'R' ? d->rngval[i] : 0.0;
        key[i] = mix(mix(mix(static_cast<std::uint64_t>(d->sense[i])) ^ bits(d->rhs[i])) ^ bits(rng));
    }
    std::int32_t nrcls = recolour(m, crow.p, key.p, order.p, scratch.p, &work);

    for (;;) {
        if (over()) break;
        for (std::int32_t j = 0; j < n; ++j) {
            std::uint64_t h = 0;
            for (std::int64_t k = d->matbeg[j]; k < d->colend[j]; ++k)
                h += mix(mix(static_cast<std::uint64_t>(crow[d->matind[k]])) ^ bits(d->matval[k]));
            key[j] = h;
        }
        const std::int32_t nc = recolour(n, ccol.p, key.p, order.p, scratch.p, &work);
        for (std::int32_t i = 0; i < m; ++i) {
            std::uint64_t h = 0;
            for (std::int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k)
                h += mix(mix(static_cast<std::uint64_t>(ccol[rind[k]])) ^ bits(rval[k]));
            key[i] = h;
        }
        const std::int32_t nr = recolour(m, crow.p, key.p, order.p, scratch.p, &work);
        work += 6 * static_cast<std::uint64_t>(nz);
        const bool stable = nc == ncls && nr == nrcls;
        ncls = nc;
        nrcls = nr;
        if (stable) break;
    }
    bool ok = !over();
    if (ok && (ncls < n || nrcls < m))
        ok = equitable(env, n, cbeg.p, cend.p, d->matind, d->matval, ccol.p, crow.p, longest_col, &work) &&
             equitable(env, m, rbeg.p, rend.p, rind.p, rval.p, crow.p, ccol.p, longest_row, &work);
    clk_charge_env(env, work);
    if (!ok) return 0;
    to_partition(n, ccol.p, ncls, cols, scratch.p);
    to_partition(m, crow.p, nrcls, rows, scratch.p);
    return 0;
}

}  // namespace zelmo
