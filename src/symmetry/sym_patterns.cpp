// The symmetric pattern finder: sets of two or more equally long blocks of
// columns such that exchanging two blocks position by position maps the
// problem onto itself, found without a permutation search. Colour
// refinement of columns and rows gives classes; blocks then grow from the
// members of a class through the rows they share, and a pattern is kept
// when the blocks align column by column and hold their rows in equal
// numbers. The patterns either become the problem's group or strengthen a
// presolved problem.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "gencons/indicators.hpp"
#include "mip/mip.hpp"
#include "problem/modify.hpp"
#include "problem/problem.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "symmetry/sym_group.hpp"
#include "symmetry/sym_patterns.hpp"

namespace zelmo {

namespace {

// Entries of this magnitude or less are left out of the working copies of the matrix.
constexpr double kKeepTol = 1e-13;
constexpr double kValueTol = 1e-10;
constexpr double kObjTol = 1e-10;
constexpr int kParamMessages = 1043;
constexpr std::int32_t kMinCols = 12, kMinRows = 6;

// In-place Shell sort of idx with gaps count/2, count/4, ..., 1; cmp(a, b)
// < 0 moves a ahead of b. Elements that compare equal stay as the gaps
// leave them.
template <class Cmp>
void shell_sort(std::int32_t* idx, std::int64_t count, Cmp cmp, std::uint64_t* work) {
    // For five elements the gaps are 2 and then 1. The last pass is a plain insertion sort, so the
    // result is fully ordered whatever the earlier gaps did.
    for (std::int64_t gap = count / 2; gap > 0; gap /= 2) {
        for (std::int64_t i = gap; i < count; ++i) {
            const std::int32_t t = idx[i];
            std::int64_t j = i;
            while (j >= gap && cmp(t, idx[j - gap]) < 0) {
                idx[j] = idx[j - gap];
                j -= gap;
            }
            idx[j] = t;
        }
        *work += static_cast<std::uint64_t>(count);
    }
}

// Sorts one column's (or row's) entries by key, then value: a later entry
// moves ahead only when its value is below by more than the tolerance.
void sort_entries(std::int64_t count, std::int32_t* companion, std::int32_t* keys, double* values,
                  std::uint64_t* work) {
    // The same gap scheme as shell_sort, but over three parallel arrays that move together, so an
    // entry keeps its index, key and value.
    for (std::int64_t gap = count / 2; gap > 0; gap /= 2) {
        for (std::int64_t i = gap; i < count; ++i) {
            const std::int32_t c = companion[i], k = keys[i];
            const double v = values[i];
            std::int64_t j = i;
            while (j >= gap && (k < keys[j - gap] || (k == keys[j - gap] && v < values[j - gap] - kValueTol))) {
                companion[j] = companion[j - gap];
                keys[j] = keys[j - gap];
                values[j] = values[j - gap];
                j -= gap;
            }
            companion[j] = c;
            keys[j] = k;
            values[j] = v;
        }
        *work += static_cast<std::uint64_t>(count);
    }
}

// Lexicographic comparison of two sorted entry sequences, over the first
// one's length.
int signature_cmp(std::int32_t len, const std::int32_t* ka, const double* va, const std::int32_t* kb,
                  const double* vb) {
    // The second sequence is read over the first one's length without a check, so callers compare
    // only elements with equally many entries.
    for (std::int32_t e = 0; e < len; ++e) {
        if (ka[e] != kb[e]) return ka[e] < kb[e] ? -1 : 1;
        if (std::fabs(va[e] - vb[e]) > kValueTol) return va[e] < vb[e] ? -1 : 1;
    }
    return 0;
}

// One side of the matrix as the refinement sees it: elements with entry
// lists whose keys are the other side's classes.
struct side {
    std::int32_t count;
    const std::int64_t* beg;
    const std::int32_t* cnt;
    std::int32_t* other;  // companion index per entry
    std::int32_t* key;
    double* val;
    std::int32_t* cls;
    std::int32_t* order;
};

int side_sig_cmp(const side& s, std::int32_t a, std::int32_t b) {
    return signature_cmp(s.cnt[a], s.key + s.beg[a], s.val + s.beg[a], s.key + s.beg[b], s.val + s.beg[b]);
}

// Keys the entries of the listed elements by the other side's classes and
// sorts them.
void key_and_sort(side& s, const std::int32_t* other_cls, const std::int32_t* list, std::int32_t n,
                  std::uint64_t* work) {
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = list[i];
        const std::int64_t b = s.beg[j];
        // Keys are written anew each time because the classes change between rounds. They are
        // looked up through the companion index, which earlier sorts have moved along with its
        // value.
        for (std::int64_t e = b; e < b + s.cnt[j]; ++e) s.key[e] = other_cls[s.other[e]];
        sort_entries(s.cnt[j], s.other + b, s.key + b, s.val + b, work);
        *work += static_cast<std::uint64_t>(s.cnt[j]) + 1;
    }
}

// Sorts every run of equal class in list[0..n) by signature and numbers the
// elements along it from first_id, a new id at every run and at every
// signature change: out[element] gets the id. Returns the next free id.
std::int32_t renumber(const side& s, std::int32_t* list, std::int32_t n, const std::int32_t* run_cls,
                      std::int32_t* out, std::int32_t first_id, std::uint64_t* work) {
    // Elements of one class must already be adjacent in the list. For runs a, b, c and d where a
    // and b share a signature and c differs, the ids from 0 are 0, 0, 1 and 2, and 3 is returned.
    std::int32_t id = first_id - 1;
    std::int32_t i = 0;
    while (i < n) {
        std::int32_t j = i + 1;
        while (j < n && run_cls[list[j]] == run_cls[list[i]]) ++j;
        if (j - i >= 2)
            shell_sort(list + i, j - i, [&](std::int32_t a, std::int32_t b) { return side_sig_cmp(s, a, b); }, work);
        out[list[i]] = ++id;
        for (std::int32_t q = i + 1; q < j; ++q) {
            // After the sort equal signatures are adjacent, so comparing each element with its
            // predecessor finds every change.
            if (side_sig_cmp(s, list[q - 1], list[q]) != 0) ++id;
            out[list[q]] = id;
        }
        i = j;
    }
    return id + 1;
}

// Owns the records, their patterns and their column arrays. The destructor frees them on each way
// out of symmetry_patterns; copying is disabled so that nothing is freed twice.
struct pattern_list {
    zlmenv* env;
    sym_pattern_node* first = nullptr;
    sym_pattern_node* last = nullptr;
    explicit pattern_list(zlmenv* e) : env(e) {}
    pattern_list(const pattern_list&) = delete;
    pattern_list& operator=(const pattern_list&) = delete;
    ~pattern_list() {
        while (first != nullptr) {
            // The link is read first, since it lives in the record about to be freed.
            sym_pattern_node* next = first->next;
            if (first->pattern != nullptr) {
                mem_free_env(env, &first->pattern->columns);
                mem_free_env(env, &first->pattern);
            }
            mem_free_env(env, &first);
            first = next;
        }
    }
    // Appends a record; false when an allocation fails.
    bool add(std::int32_t skip, std::int32_t k, std::int32_t len, const std::int32_t* cols) {
        auto* node = mem_env_alloc_array<sym_pattern_node>(env, 1);
        if (node == nullptr) return false;
        node->next = nullptr;
        node->pattern = mem_env_alloc_array<sym_pattern>(env, 1);
        if (node->pattern != nullptr) {
            node->pattern->columns = mem_env_alloc_array<std::int32_t>(env, static_cast<std::int64_t>(k) * len);
        }
        // The record joins the list before its allocations are checked, so the destructor also
        // reaches one that is only partly built.
        if (last == nullptr) {
            first = node;
        } else {
            last->next = node;
        }
        last = node;
        if (node->pattern == nullptr) return false;
        node->pattern->skip = skip;
        node->pattern->nblocks = k;
        node->pattern->blocklen = len;
        if (node->pattern->columns == nullptr) return false;
        std::copy(cols, cols + static_cast<std::int64_t>(k) * len, node->pattern->columns);
        return true;
    }
};

// The sign serves as sort order and zero as likeness. Comparing the entry counts here means that
// rows of one class later have signatures of equal length.
int row_cmp(const lp_data* d, const std::int32_t* rcnt, std::int32_t a, std::int32_t b) {
    if (d->sense[a] != d->sense[b]) return d->sense[a] < d->sense[b] ? -1 : 1;
    if (rcnt[a] != rcnt[b]) return rcnt[a] < rcnt[b] ? -1 : 1;
    if (std::fabs(d->rhs[a] - d->rhs[b]) > kValueTol) return d->rhs[a] < d->rhs[b] ? -1 : 1;
    // Ranged rows of one right-hand side are alike only with equal ranges.
    const double ra = d->sense[a] == 'R' && d->rngval != nullptr ? d->rngval[a] : 0.0;
    const double rb = d->sense[b] == 'R' && d->rngval != nullptr ? d->rngval[b] : 0.0;
    if (std::fabs(ra - rb) > kValueTol) return ra < rb ? -1 : 1;
    return 0;
}

// Numbers list (sorted) by cmp from 0; returns the number of classes.
template <class Cmp>
std::int32_t initial_classes(std::int32_t* list, std::int32_t n, std::int32_t* cls, Cmp cmp, std::uint64_t* work) {
    // Starts from the identity, sorts, and opens a new class at each difference between
    // neighbours, so the ids are consecutive and rise along the list. An empty list gives 0
    // classes.
    for (std::int32_t i = 0; i < n; ++i) list[i] = i;
    shell_sort(list, n, cmp, work);
    std::int32_t id = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (i > 0 && cmp(list[i - 1], list[i]) != 0) ++id;
        cls[list[i]] = id;
    }
    return n > 0 ? id + 1 : 0;
}

}  // namespace

// Has two uses. With a null outcome the patterns found are handed to sym_group_build; otherwise
// they go to sym_pattern_reduce, which changes the problem and reports through outcome. The steps
// are the same up to there: copy the matrix, refine classes, grow blocks, check them, record them.
int symmetry_patterns(zlmenv* env, zlmlp* lp, int* outcome) {
    if (lp == nullptr || lp->data == nullptr) return ZLMERR_NO_PROBLEM;
    const lp_data* d = lp->data;
    // The search compares linear rows, bounds and costs only, so a problem with quadratic parts,
    // indicators or special ordered sets is left alone.
    if (lp_has_qobj_type(lp) || lp_has_qconstr_type(lp) || ind_count(env, lp) > 0 ||
        (d->sos != nullptr && d->sos->count > 0))
        return 0;
    if (outcome != nullptr) *outcome = 0;
    const std::int32_t n = d->ncols, m = d->nrows;
    if (n < kMinCols || m < kMinRows || d->ctype == nullptr) return 0;
    lp_unscale(env, lp);
    std::uint64_t work = 0;
    // Counts with the same tolerance test as the copy loop below. The arrays are sized by this
    // number, so the two tests have to stay in step.
    std::int64_t nz = 0;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) nz += std::fabs(d->matval[e]) > kKeepTol;
    env_array<std::int64_t> cbeg(env, n + 1), rbeg(env, m + 1);
    env_array<std::int32_t> ccnt(env, n), crow(env, nz), ckey(env, nz), rcnt(env, m), rcol(env, nz), rkey(env, nz);
    env_array<double> cval(env, nz), rval(env, nz);
    // newcls takes the new ids of columns and of rows in turn, hence the larger of the two sizes.
    env_array<std::int32_t> colcls(env, n), rowcls(env, m), corder(env, n), rorder(env, m), newcls(env, std::max(n, m));
    env_array<std::int32_t> blk(env, n), label(env, m), queue(env, m), slots(env, n), fill(env, n), placed(env, n);
    env_array<std::int32_t> members(env, n), met(env, m), rowcount(env, m), ibuf(env, m), list(env, n);
    if (cbeg.p == nullptr || rbeg.p == nullptr || ccnt.p == nullptr || crow.p == nullptr || ckey.p == nullptr ||
        rcnt.p == nullptr || rcol.p == nullptr || rkey.p == nullptr || cval.p == nullptr || rval.p == nullptr ||
        colcls.p == nullptr || rowcls.p == nullptr || corder.p == nullptr || rorder.p == nullptr ||
        newcls.p == nullptr || blk.p == nullptr || label.p == nullptr || queue.p == nullptr || slots.p == nullptr ||
        fill.p == nullptr || placed.p == nullptr || members.p == nullptr || met.p == nullptr ||
        rowcount.p == nullptr || ibuf.p == nullptr || list.p == nullptr)
        return ZLMERR_NO_MEMORY;
    // Kept entries by column, then the row-wise copy by counting.
    std::fill_n(rcnt.p, m, 0);
    std::int64_t q = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        cbeg.p[j] = q;
        for (std::int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
            if (std::fabs(d->matval[e]) <= kKeepTol) continue;
            crow.p[q] = d->matind[e];
            cval.p[q] = d->matval[e];
            ++rcnt.p[d->matind[e]];
            ++q;
        }
        ccnt.p[j] = static_cast<std::int32_t>(q - cbeg.p[j]);
    }
    cbeg.p[n] = q;
    rbeg.p[0] = 0;
    for (std::int32_t i = 0; i < m; ++i) rbeg.p[i + 1] = rbeg.p[i] + rcnt.p[i];
    // ibuf counts the entries already written to each row. With a row starting at 40 and two
    // entries placed, the next goes to 42; columns are visited in order, so each row lists them
    // increasingly.
    std::fill_n(ibuf.p, m, 0);
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int64_t e = cbeg.p[j]; e < cbeg.p[j] + ccnt.p[j]; ++e) {
            const std::int32_t i = crow.p[e];
            const std::int64_t at = rbeg.p[i] + ibuf.p[i]++;
            rcol.p[at] = j;
            rval.p[at] = cval.p[e];
        }
    work += static_cast<std::uint64_t>(2 * nz + n + m);
    // Each side points at the other's indices: the entries of a column name rows and are keyed by
    // row classes, and the other way round. The two sides hold separate copies, so sorting one
    // leaves the other as it is.
    side cols{n, cbeg.p, ccnt.p, crow.p, ckey.p, cval.p, colcls.p, corder.p};
    side rows{m, rbeg.p, rcnt.p, rcol.p, rkey.p, rval.p, rowcls.p, rorder.p};
    // Initial classes.
    std::int32_t ncc = initial_classes(
        corder.p, n, colcls.p, [&](std::int32_t a, std::int32_t b) { return sym_pattern_col_cmp(lp, d->lb, d->ub, a, b); },
        &work);
    int rc = 0;
    // Returns after this point go through here, so that the work gathered so far is charged on
    // early exits too.
    auto finish = [&](int status) {
        clk_charge_env(env, work);
        return status;
    };
    // When each column is alone in its class no two can be exchanged, and the search is over. The
    // same holds for rows below.
    if (ncc == n) return finish(0);
    std::int32_t nrc =
        initial_classes(rorder.p, m, rowcls.p, [&](std::int32_t a, std::int32_t b) { return row_cmp(d, rcnt.p, a, b); },
                        &work);
    if (nrc == m) return finish(0);
    // Refinement until the column classes (or the row classes) stop
    // splitting.
    for (;;) {
        // One round: columns are split by the classes of their rows, then rows by the new classes
        // of their columns. The order lists stay grouped by class, as renumber needs for the next
        // round.
        key_and_sort(cols, rowcls.p, corder.p, n, &work);
        const std::int32_t c2 = renumber(cols, corder.p, n, colcls.p, newcls.p, 0, &work);
        std::copy(newcls.p, newcls.p + n, colcls.p);
        if (c2 == n) return finish(0);
        // Renumbering only splits classes and does not join them, so an unchanged count means an
        // unchanged partition.
        if (c2 == ncc) break;
        ncc = c2;
        key_and_sort(rows, colcls.p, rorder.p, m, &work);
        const std::int32_t r2 = renumber(rows, rorder.p, m, rowcls.p, newcls.p, 0, &work);
        std::copy(newcls.p, newcls.p + m, rowcls.p);
        if (r2 == m) return finish(0);
        if (r2 == nrc) break;
        nrc = r2;
    }
    // Pattern search.
    const std::int32_t used = 2 * n;
    // Row labels share one number range: 0 is free, 1 to k is a block of the current search, and
    // anything above n is a link between blocks. As k is at most n, the ranges do not meet.
    std::int32_t fresh = n + 1;
    std::fill_n(blk.p, n, -1);
    std::fill_n(label.p, m, 0);
    std::fill_n(rowcount.p, m, 0);
    pattern_list found(env);
    std::int32_t pos = 0;
    while (pos < n) {
        const std::int32_t C = colcls.p[corder.p[pos]];
        std::int32_t nm = 0, at = pos;
        for (; at < n; ++at) {
            const std::int32_t id = colcls.p[corder.p[at]];
            if (id == C) {
                members.p[nm++] = corder.p[at];
            } else if (id < ncc) {
                break;
            }
        }
        work += static_cast<std::uint64_t>(at - pos);
        pos = at;
        if (nm < 2) continue;
        // The row shared by the fewest members (at least two) seeds blocks.
        std::int32_t nmet = 0;
        for (std::int32_t i = 0; i < nm; ++i) {
            const std::int32_t j = members.p[i];
            for (std::int64_t e = cbeg.p[j]; e < cbeg.p[j] + ccnt.p[j]; ++e) {
                const std::int32_t r = crow.p[e];
                // A row that became a link in an earlier search is not used to seed blocks.
                if (label.p[r] > n) continue;
                if (rowcount.p[r]++ == 0) met.p[nmet++] = r;
            }
            work += static_cast<std::uint64_t>(ccnt.p[j]);
        }
        std::int32_t rstar = -1, k = 0;
        for (std::int32_t i = 0; i < nmet; ++i) {
            const std::int32_t c = rowcount.p[met.p[i]];
            // The first row met wins among equal counts. Its count becomes k, the number of
            // blocks.
            if (c >= 2 && (rstar < 0 || c < k)) {
                rstar = met.p[i];
                k = c;
            }
        }
        // Only the rows that were touched are reset, which keeps the cost in line with the members
        // looked at rather than with m.
        for (std::int32_t i = 0; i < nmet; ++i) rowcount.p[met.p[i]] = 0;
        if (rstar < 0) continue;
        // Room per block in slots: k equal blocks of disjoint columns can hold at most n / k each.
        // With n = 20 and k = 3 it is 6, and block b starts at slot 6 * b.
        const std::int32_t f = n / k;
        std::int32_t nplaced = 0, qlen = 0;
        std::fill_n(fill.p, k, 0);
        bool ok = true;
        // Labels the free rows of column j with block b (queued) and links
        // the rows another block labelled already.
        auto take_rows = [&](std::int32_t j, std::int32_t b) {
            for (std::int64_t e = cbeg.p[j]; e < cbeg.p[j] + ccnt.p[j]; ++e) {
                const std::int32_t r = crow.p[e];
                // Links are passed over, so a third or later block that touches one leaves its
                // label alone. Rows already labelled with this same block also need nothing.
                if (label.p[r] > n) continue;
                if (label.p[r] == 0) {
                    label.p[r] = b + 1;
                    // A row enters the queue only while its label is 0, so at most once per
                    // search, and the queue of m entries cannot overflow.
                    queue.p[qlen++] = r;
                } else if (label.p[r] != b + 1) {
                    label.p[r] = fresh;
                    rowcls.p[r] = fresh;
                    ++fresh;
                }
            }
            work += static_cast<std::uint64_t>(ccnt.p[j]);
        };
        auto place = [&](std::int32_t j, std::int32_t b) {
            // blk, slots and placed are filled together: the first answers which block a column is
            // in, the second lists each block, and the third is what the clean-up goes through.
            blk.p[j] = b;
            slots.p[static_cast<std::int64_t>(b) * f + fill.p[b]++] = j;
            placed.p[nplaced++] = j;
        };
        std::int32_t b = 0;
        for (std::int32_t i = 0; i < nm && b < k; ++i) {
            const std::int32_t j = members.p[i];
            bool in = false;
            // Each member found in the seed row starts a block of its own. The first one labels
            // that row and the second turns it into a link, so the seed row itself does not pull
            // columns into a block.
            for (std::int64_t e = cbeg.p[j]; e < cbeg.p[j] + ccnt.p[j] && !in; ++e) in = crow.p[e] == rstar;
            if (!in) continue;
            place(j, b);
            take_rows(j, b);
            ++b;
        }
        // Grows all blocks breadth first. take_rows appends to the queue while it is being read,
        // so the loop ends when no block gains another row or a block turns out too large.
        for (std::int32_t qi = 0; qi < qlen && ok; ++qi) {
            const std::int32_t r = queue.p[qi];
            const std::int32_t lab = label.p[r];
            // A row that turned into a link after it was queued is skipped; it belongs to no
            // single block.
            if (lab < 1 || lab > k) continue;
            const std::int32_t owner = lab - 1;
            for (std::int64_t e = rbeg.p[r]; e < rbeg.p[r] + rcnt.p[r] && ok; ++e) {
                const std::int32_t j = rcol.p[e];
                if (colcls.p[j] == used) continue;
                if (blk.p[j] == -1) {
                    // A block that needs more than n / k columns cannot have k - 1 others of the
                    // same size, so this attempt is dropped.
                    if (fill.p[owner] == f) {
                        ok = false;
                    } else {
                        place(j, owner);
                        take_rows(j, owner);
                    }
                } else if (blk.p[j] != owner) {
                    ok = false;
                }
            }
            work += static_cast<std::uint64_t>(rcnt.p[r]);
        }
        const std::int32_t len = fill.p[0];
        // Exchange by position needs blocks of one length.
        for (std::int32_t i = 1; i < k && ok; ++i) ok = fill.p[i] == len;
        if (ok && len > 0) {
            // Alignment: the block columns by class and signature, each
            // block refilled in that order, equal ids position by position.
            std::int32_t total = 0;
            for (std::int32_t i = 0; i < k; ++i)
                for (std::int32_t p = 0; p < len; ++p) list.p[total++] = slots.p[static_cast<std::int64_t>(i) * f + p];
            // renumber expects equal classes side by side, so the columns of all blocks are first
            // brought together by class. The signatures are keyed afterwards, with the row classes
            // as the link rows have left them.
            shell_sort(list.p, total, [&](std::int32_t a, std::int32_t c) {
                return colcls.p[a] == colcls.p[c] ? 0 : (colcls.p[a] < colcls.p[c] ? -1 : 1);
            }, &work);
            key_and_sort(cols, rowcls.p, list.p, total, &work);
            renumber(cols, list.p, total, colcls.p, newcls.p, 0, &work);
            // The list is now in id order, so refilling from it puts each block in the same order.
            // If two blocks hold the ids 0, 2 and 2 in any arrangement, both read 0, 2, 2
            // afterwards and the comparison by position succeeds.
            std::fill_n(fill.p, k, 0);
            for (std::int32_t i = 0; i < total; ++i) {
                const std::int32_t j = list.p[i], bj = blk.p[j];
                slots.p[static_cast<std::int64_t>(bj) * f + fill.p[bj]++] = j;
            }
            // Comparing with block 0 is enough, since equality of ids carries over between the
            // other blocks.
            for (std::int32_t i = 1; i < k && ok; ++i)
                for (std::int32_t p = 0; p < len && ok; ++p)
                    ok = newcls.p[slots.p[static_cast<std::int64_t>(i) * f + p]] == newcls.p[slots.p[p]];
        }
        if (ok && len > 0) {
            // Row balance: the block rows, told apart by the positions of
            // their columns, fall into groups that every block holds in
            // equal numbers.
            for (std::int32_t i = 0; i < k; ++i)
                for (std::int32_t p = 0; p < len; ++p) colcls.p[slots.p[static_cast<std::int64_t>(i) * f + p]] = p;
            // From here a block column's class is its position, so rows of different blocks get
            // equal signatures when they hold the same positions with the same values. The
            // clean-up overwrites these numbers, also when the check fails.
            std::int32_t nr = 0;
            for (std::int32_t qi = 0; qi < qlen; ++qi)
                if (label.p[queue.p[qi]] >= 1 && label.p[queue.p[qi]] <= k) met.p[nr++] = queue.p[qi];
            shell_sort(met.p, nr, [&](std::int32_t a, std::int32_t c) {
                return rowcls.p[a] == rowcls.p[c] ? 0 : (rowcls.p[a] < rowcls.p[c] ? -1 : 1);
            }, &work);
            key_and_sort(rows, colcls.p, met.p, nr, &work);
            renumber(rows, met.p, nr, rowcls.p, ibuf.p, 0, &work);
            std::fill_n(fill.p, k, 0);
            for (std::int32_t i = 0; i < nr && ok;) {
                std::int32_t e = i;
                while (e < nr && ibuf.p[met.p[e]] == ibuf.p[met.p[i]]) ++fill.p[label.p[met.p[e++]] - 1];
                // fill is not reset between groups. It holds running totals, and totals that agree
                // after each group mean equal counts within each: 2 and 2, then 3 and 3, stand for
                // groups of 2 and 1.
                for (std::int32_t g = 1; g < k && ok; ++g) ok = fill.p[g] == fill.p[0];
                i = e;
            }
        }
        // A pattern whose first and last positions in block 0 are both continuous is not recorded.
        // The positions are in class order, so these are the lowest and highest class of the
        // block.
        if (ok && len > 0 && !(d->ctype[slots.p[0]] == 'C' && d->ctype[slots.p[len - 1]] == 'C')) {
            // Blocks whose costs differ at some position are still recorded, but flagged: the
            // counts below leave them out and sym_pattern_reduce passes over them.
            std::int32_t skip = 0;
            for (std::int32_t i = 1; i < k && skip == 0; ++i)
                for (std::int32_t p = 0; p < len; ++p)
                    if (std::fabs(d->obj[slots.p[static_cast<std::int64_t>(i) * f + p]] - d->obj[slots.p[p]]) > kObjTol)
                        skip = 1;
            // Closes the gaps between blocks, from n / k slots apart to len apart. With room 5 and
            // length 3, block 1 moves from slots 5 to 7 to entries 3 to 5, the layout that readers
            // of a pattern index by.
            for (std::int32_t i = 0; i < k; ++i)
                std::copy(slots.p + static_cast<std::int64_t>(i) * f, slots.p + static_cast<std::int64_t>(i) * f + len,
                          list.p + static_cast<std::int64_t>(i) * len);
            if (!found.add(skip, k, len, list.p)) return finish(ZLMERR_NO_MEMORY);
        }
        // Clean up whatever the outcome: block labels go, links stay, and
        // the placed columns are used.
        for (std::int32_t qi = 0; qi < qlen; ++qi)
            if (label.p[queue.p[qi]] >= 1 && label.p[queue.p[qi]] <= k) label.p[queue.p[qi]] = 0;
        // Runs for failed attempts as well, so their columns are withdrawn from later growth too.
        // blk goes back to -1, which the next search expects.
        for (std::int32_t i = 0; i < nplaced; ++i) {
            colcls.p[placed.p[i]] = used;
            blk.p[placed.p[i]] = -1;
        }
        work += static_cast<std::uint64_t>(qlen + nplaced);
    }
    std::int32_t npat = 0;
    std::int64_t entries = 0;
    // Only unflagged patterns count, with their total number of columns over all blocks.
    for (const sym_pattern_node* node = found.first; node != nullptr; node = node->next)
        if (node->pattern->skip == 0) {
            ++npat;
            entries += static_cast<std::int64_t>(node->pattern->nblocks) * node->pattern->blocklen;
        }
    // With nothing recorded, the group is still built, from an empty list, when the caller asked
    // for one; in presolve there is nothing to reduce.
    if (found.first == nullptr) {
        if (outcome == nullptr) rc = sym_group_build(env, lp, nullptr, 0, 0);
        return finish(rc);
    }
    if (outcome != nullptr && param_int(env, kParamMessages) != 0) {
        if (npat > 1) {
            chan_print(env, env->channel[kChanResults], "%lld symmetric patterns found.\n", static_cast<long long>(npat));
        } else if (npat == 1) {
            chan_print(env, env->channel[kChanResults], "One symmetric pattern found.\n");
        }
    }
    if (outcome == nullptr) return finish(sym_group_build(env, lp, found.first, npat, entries));
    // The search is finished with label, ibuf and met, so they are lent out as scratch space
    // together with the matrix copies. These hold the kept entries only, in the order the last
    // sorts gave them.
    sym_pattern_work w{n, m, cbeg.p, ccnt.p, crow.p, cval.p, rbeg.p, rcnt.p, rcol.p, rval.p, label.p, ibuf.p, met.p};
    return finish(sym_pattern_reduce(env, lp, &w, found.first, outcome));
}

}  // namespace zelmo
