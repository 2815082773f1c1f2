// GF(2) matrix and greedy elimination. Rows and columns live in two pools
// with room after each item; an item that outgrows its room moves behind
// the last one, and a pool grows (doubling, plus the gap) only when its
// free tail cannot take the moved item with twice the gap. Column lists
// are unordered: removal swaps with the list's last entry.
#include "mip/cuts/separators/cut_mod2.hpp"

#include <cstring>

#include "env/errors.hpp"
#include "zelmo/zelmo.h"
#include "runtime/detclock.hpp"
#include "runtime/heap.hpp"
#include "runtime/limits.hpp"
#include "runtime/memory.hpp"
#include "simplex/simplex.hpp"

namespace zelmo {

namespace {

// Pool capacities stay below this so that byte sizes cannot overflow.
constexpr std::int64_t kPoolLimit = std::int64_t{1} << 58;
// The key of a row: its weight plus a small charge per entry, so that
// among equally light rows the short ones go first.
constexpr double kEntryWeight = 1e-4;

// Rounds a byte count up to the next multiple of 8, so 20 becomes 24 and 24 stays 24. The matrix
// block relies on this to keep its 64-bit arrays aligned behind the header.
std::int64_t round8(std::int64_t bytes) { return (bytes + 7) & ~std::int64_t{7}; }

// Without weights the key is the length alone, which makes the elimination take the shortest row
// first. A row of weight 0.5 with 3 entries gets 0.5003, so 10000 entries count as much as one
// unit of weight.
double row_key(const cut_mod2_matrix* m, const double* weight, std::int32_t r) {
    const double w = weight != nullptr ? weight[r] : 0.0;
    return w + kEntryWeight * static_cast<double>(m->row_end[r] - m->row_beg[r]);
}

// Removes item x from the list pool[beg .. end) by a linear scan and a
// swap with the last entry; returns the entries scanned.
std::int64_t list_remove(std::int32_t* pool, std::int64_t beg, std::int64_t* end, std::int32_t x) {
    for (std::int64_t p = beg; p < *end; ++p)
        if (pool[p] == x) {
            pool[p] = pool[*end - 1];
            --*end;
            return p - beg + 1;
        }
    // An absent x leaves the list unchanged, and the full length is returned as the work done.
    return *end - beg;
}

// Room for n more entries in row r and column c respectively.
int row_room(zlmenv* env, cut_mod2_matrix* m, std::int32_t r, std::int64_t n, std::int64_t g) {
    // The row may move and the pool may be reallocated here, so callers must read row_pool and
    // row_beg[r] again afterwards.
    return cut_mod2_make_room(env, m->row_next, m->row_prev, &m->row_first, &m->row_last, m->row_beg, m->row_end,
                              &m->row_pool, &m->row_cap, r, n, g);
}
int col_room(zlmenv* env, cut_mod2_matrix* m, std::int32_t c, std::int64_t n, std::int64_t g) {
    return cut_mod2_make_room(env, m->col_next, m->col_prev, &m->col_first, &m->col_last, m->col_beg, m->col_end,
                              &m->col_pool, &m->col_cap, c, n, g);
}

// The elimination loop shared by cut_mod2_eliminate and cut_mod2_solve:
// every row is in the heap with its key.
int elimination_loop(zlmenv* env, cut_mod2_matrix* m, cut_mod2_elim* w, unsigned char* parity, double* weight) {
    detclock* ticks = clk_current(env);
    int status = 0;
    while (w->heap->size > 0) {
        // Checked once per row. A stop, like a failed pivot, leaves the matrix partly eliminated
        // and w->order holding just the rows finished so far.
        if (int rc = lim_check_termination(env); rc != 0) {
            status = lim_limit_status_for_mip(rc);
            break;
        }
        const std::int32_t b = w->heap->heap[0];
        heap_remove_dbl(w->heap, b, w->heap->keys[b]);
        clk_charge(ticks, 1);
        // The pivot column is the one of b with the shortest column list, the first such on ties,
        // because b is then added to the fewest other rows. With loads 4, 2 and 2 the second
        // column is taken. An empty row leaves e at -1 and needs no pivot.
        std::int32_t e = -1;
        std::int64_t least = 0;
        for (std::int64_t p = m->row_beg[b]; p < m->row_end[b]; ++p) {
            const std::int32_t c = m->row_pool[p];
            const std::int64_t load = m->col_end[c] - m->col_beg[c];
            if (e < 0 || load < least) {
                e = c;
                least = load;
            }
        }
        clk_charge(ticks, 3 * static_cast<std::uint64_t>(m->row_end[b] - m->row_beg[b]));
        if (e >= 0) {
            status = cut_mod2_pivot(env, m, w, parity, weight, b, e);
            if (status != 0) break;
        }
        // Empty rows are recorded too: cut_mod2_solve finds a contradiction by looking at the
        // parity of such a row.
        w->order[w->count++] = b;
    }
    // After an early stop rows are still queued; they are dropped so that the workspace can be
    // filled again.
    spx_list_clear(w->heap);
    return status;
}

// Starts a new elimination: the order is emptied and every row is queued. If an insertion fails,
// the rows already queued are taken out again.
int fill_heap(zlmenv* env, cut_mod2_matrix* m, cut_mod2_elim* w, const double* weight) {
    w->count = 0;
    for (std::int32_t i = 0; i < m->nrows; ++i)
        if (int st = heap_insert_dbl(env, w->heap, i, row_key(m, weight, i)); st != 0) {
            spx_list_clear(w->heap);
            return st;
        }
    clk_charge(clk_current(env), 3 * static_cast<std::uint64_t>(m->nrows));
    return 0;
}

}  // namespace

// The header and all offset and link arrays share one zeroed block, the 64-bit arrays before the
// 32-bit ones for alignment; the two pools are separate because they are reallocated as they grow.
// Every item starts empty at offset 0, so cut_mod2_lay_out has to assign the starts before entries
// are appended. Invalid sizes are reported as lack of memory.
int cut_mod2_matrix_create(zlmenv* env, std::int32_t rows, std::int32_t cols, std::int64_t capacity,
                           cut_mod2_matrix** out) {
    *out = nullptr;
    if (rows < 0 || cols < 0 || capacity < 0 || capacity > kPoolLimit) return ZLMERR_NO_MEMORY;
    const std::int64_t r = rows, c = cols;
    const std::int64_t head = round8(sizeof(cut_mod2_matrix));
    const std::int64_t longs = 8 * (2 * r + 2 * c);
    const std::int64_t ints = round8(4 * (2 * r + 2 * c));
    auto* block = static_cast<char*>(mem_env_calloc(env, 1, static_cast<std::uint64_t>(head + longs + ints)));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* m = reinterpret_cast<cut_mod2_matrix*>(block);
    auto* l = reinterpret_cast<std::int64_t*>(block + head);
    auto* n = reinterpret_cast<std::int32_t*>(block + head + longs);
    m->nrows = rows;
    m->ncols = cols;
    m->row_beg = l;
    m->row_end = l + r;
    m->col_beg = l + 2 * r;
    m->col_end = l + 2 * r + c;
    m->row_next = n;
    m->row_prev = n + r;
    m->col_next = n + 2 * r;
    m->col_prev = n + 2 * r + c;
    // A zero capacity still allocates one slot, so that a null pool can only mean failure; the
    // recorded capacity stays 0.
    const std::uint64_t cap = static_cast<std::uint64_t>(capacity > 0 ? capacity : 1);
    m->row_pool = static_cast<std::int32_t*>(mem_env_alloc(env, 4 * cap));
    m->col_pool = static_cast<std::int32_t*>(mem_env_alloc(env, 4 * cap));
    m->row_cap = capacity;
    m->col_cap = capacity;
    if (m->row_pool == nullptr || m->col_pool == nullptr) {
        cut_mod2_matrix_free(env, &m);
        return ZLMERR_NO_MEMORY;
    }
    // The links give the order of the items in their pool, not a numerical order: the room of an
    // item ends where its successor begins. At first that order is the index order, with -1 at
    // both ends.
    for (std::int32_t i = 0; i < rows; ++i) {
        m->row_next[i] = i + 1 < rows ? i + 1 : -1;
        m->row_prev[i] = i - 1;
    }
    for (std::int32_t j = 0; j < cols; ++j) {
        m->col_next[j] = j + 1 < cols ? j + 1 : -1;
        m->col_prev[j] = j - 1;
    }
    m->row_first = rows > 0 ? 0 : -1;
    m->row_last = rows - 1;
    m->col_first = cols > 0 ? 0 : -1;
    m->col_last = cols - 1;
    clk_charge(clk_current(env), 4 * static_cast<std::uint64_t>(r + c));
    *out = m;
    return 0;
}

void cut_mod2_matrix_free(zlmenv* env, cut_mod2_matrix** m) {
    if (m == nullptr || *m == nullptr) return;
    // The pools go first, since their pointers live in the block that is freed last.
    mem_free_env(env, &(*m)->row_pool);
    mem_free_env(env, &(*m)->col_pool);
    mem_free_env(env, m);
}

// Places the items one after another in index order, each empty with its own room: rooms 3, 0 and
// 2 give starts 0, 3 and 3. The links must still be in index order, and the sum of the rooms must
// fit the pool's capacity, which is not checked here.
void cut_mod2_lay_out(std::int64_t* beg, std::int64_t* end, std::int32_t n, const std::int64_t* room) {
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        beg[i] = end[i] = at;
        at += room[i];
    }
}

// Stores the entry in both the row and the column list. Neither room nor duplicates are checked:
// the caller must have laid out enough room, and a pair may be entered only once, because the
// pivot keeps a single mark per column.
void cut_mod2_append(cut_mod2_matrix* m, std::int32_t r, std::int32_t c) {
    m->row_pool[m->row_end[r]++] = c;
    m->col_pool[m->col_end[c]++] = r;
}

int cut_mod2_elim_create(zlmenv* env, std::int32_t rows, std::int32_t cols, cut_mod2_elim** out) {
    *out = nullptr;
    if (rows < 0 || cols < 0) return ZLMERR_NO_MEMORY;
    auto* w = static_cast<cut_mod2_elim*>(mem_env_calloc(env, 1, sizeof(cut_mod2_elim)));
    if (w == nullptr) return ZLMERR_NO_MEMORY;
    int status = 0;
    w->heap = heap_create(env, rows > 0 ? rows : 1, &status);
    w->order = static_cast<std::int32_t*>(mem_env_alloc(env, 4 * static_cast<std::uint64_t>(rows > 0 ? rows : 1)));
    // The marks start at zero, and each pivot relies on finding them so and clears them again.
    w->mark = static_cast<unsigned char*>(mem_env_calloc(env, static_cast<std::uint64_t>(cols > 0 ? cols : 1), 1));
    w->nrows = rows;
    w->ncols = cols;
    if (w->heap == nullptr || w->order == nullptr || w->mark == nullptr) {
        cut_mod2_elim_free(env, &w);
        return ZLMERR_NO_MEMORY;
    }
    clk_charge(clk_current(env), static_cast<std::uint64_t>(cols) / 8);
    *out = w;
    return 0;
}

void cut_mod2_elim_free(zlmenv* env, cut_mod2_elim** w) {
    if (w == nullptr || *w == nullptr) return;
    heap_free(env, &(*w)->heap);
    mem_free_env(env, &(*w)->order);
    mem_free_env(env, &(*w)->mark);
    mem_free_env(env, w);
}

int cut_mod2_make_room(zlmenv* env, std::int32_t* next, std::int32_t* prev, std::int32_t* first, std::int32_t* last,
                       std::int64_t* beg, std::int64_t* end, std::int32_t** pool, std::int64_t* capacity,
                       std::int32_t i, std::int64_t n, std::int64_t g) {
    // Free slots of item i reach up to the start of the next item in pool order, or to the end of
    // the pool for the last one.
    const std::int64_t limit = next[i] >= 0 ? beg[next[i]] : *capacity;
    if (limit - end[i] >= n) return 0;
    const std::int64_t len = end[i] - beg[i];
    const bool is_last = *last == i;
    // The moved item needs g + len + n slots after the last item's end; the
    // last item itself only n after its own end.
    const std::int64_t need = is_last ? n - (*capacity - end[i]) : g + len + n - (*capacity - end[*last]);
    const std::int64_t tail = *capacity - end[*last];
    // The last item always grows the pool here, since its failed room test makes need positive.
    // For another item, take capacity 20, last end 14, len 3 and n = g = 2: the tail of 6 is below
    // the 7 slots needed, so the capacity becomes 2 + 40 = 42. When doubling falls short of need,
    // exactly need slots are added.
    if (len + 2 * g >= tail || need > 0) {
        std::int64_t grown = g + 2 * *capacity;
        if (grown - *capacity < need) grown = *capacity + need;
        if (grown > kPoolLimit || grown < *capacity) return ZLMERR_NO_MEMORY;
        auto* p = static_cast<std::int32_t*>(mem_env_realloc(env, *pool, 4 * static_cast<std::uint64_t>(grown)));
        if (p == nullptr) return ZLMERR_NO_MEMORY;
        *pool = p;
        *capacity = grown;
    }
    // The new tail already adjoins the last item, so nothing has to move.
    if (is_last) return 0;
    // Unlink i and put it behind the last item; its old slots become room
    // for the item before it.
    const std::int64_t at = end[*last] + g;
    // The copy must come before beg[i] is overwritten. Starting g slots past the old last item
    // leaves that item g free slots of its own.
    std::memmove(*pool + at, *pool + beg[i], static_cast<std::size_t>(len) * 4);
    if (prev[i] >= 0)
        next[prev[i]] = next[i];
    else
        *first = next[i];
    // next[i] is valid because i is not the last item. Both old links of i have to be read before
    // they are replaced below.
    prev[next[i]] = prev[i];
    next[*last] = i;
    prev[i] = *last;
    next[i] = -1;
    *last = i;
    beg[i] = at;
    end[i] = at + len;
    clk_charge(clk_current(env), static_cast<std::uint64_t>(len));
    return 0;
}

// Adds row b modulo 2 to every other remaining row that contains column e, so that e is left in b
// alone. Needs e in b, all marks zero, b already out of the heap and the other rows of column e
// still in it. Rows used as pivots earlier are in no column list and are therefore not touched.
int cut_mod2_pivot(zlmenv* env, cut_mod2_matrix* m, cut_mod2_elim* w, unsigned char* parity, double* weight,
                   std::int32_t b, std::int32_t e) {
    detclock* ticks = clk_current(env);
    unsigned char* mark = w->mark;
    std::uint64_t work = 0;
    // Step 1: e first in b, the other columns of b marked, b out of every
    // column list (b keeps its own entries).
    const std::int64_t bb = m->row_beg[b];
    const std::int64_t len_b = m->row_end[b] - bb;
    // The pivot column has to stand first: step 2 skips it by starting at 1, and cut_mod2_solve
    // reads it from row_beg.
    for (std::int64_t p = bb; p < bb + len_b; ++p) {
        std::int32_t* row = m->row_pool;
        if (row[p] == e) {
            row[p] = row[bb];
            row[bb] = e;
        }
    }
    for (std::int64_t p = bb; p < bb + len_b; ++p) {
        const std::int32_t c = m->row_pool[p];
        if (c != e) mark[c] = 1;
        work += static_cast<std::uint64_t>(list_remove(m->col_pool, m->col_beg[c], &m->col_end[c], b));
    }
    work += 7 * static_cast<std::uint64_t>(len_b);
    // Step 2: g := g + b for every row g left in column e.
    int status = 0;
    // Column e's own list is not shortened as its rows lose e, which keeps index k valid. No
    // remaining row contains e afterwards, so later pivots do not consult it. The pool pointer is
    // read anew in each round because col_room may have reallocated it.
    for (std::int64_t k = 0; status == 0 && k < m->col_end[e] - m->col_beg[e]; ++k) {
        const std::int32_t g = m->col_pool[m->col_beg[e] + k];
        const std::int64_t rows_left = m->col_end[e] - m->col_beg[e] - k;
        std::int64_t keep = m->row_beg[g];
        std::int64_t common = 0;
        // Columns shared with b cancel, the rest are compacted in place. With b = {e, 1, 2} and g
        // = {e, 2, 3}, column 2 cancels and its mark is cleared, 3 is kept, and common is 1.
        for (std::int64_t p = m->row_beg[g]; p < m->row_end[g]; ++p) {
            const std::int32_t c = m->row_pool[p];
            if (c == e) {
                work += 2;
                continue;
            }
            if (mark[c] != 0) {
                mark[c] = 0;
                ++common;
                work += 2 + static_cast<std::uint64_t>(list_remove(m->col_pool, m->col_beg[c], &m->col_end[c], g));
                continue;
            }
            m->row_pool[keep++] = c;
        }
        m->row_end[g] = keep;
        // Counts the columns of b that g lacks, the fill-in: in the example 2 - 1 = 1, for column
        // 1. Room is made for all of them at once.
        const std::int64_t missing = (len_b - 1) - common;
        if (missing > 0) status = row_room(env, m, g, missing, missing);
        for (std::int64_t p = 1; status == 0 && p < len_b; ++p) {
            const std::int32_t c = m->row_pool[m->row_beg[b] + p];
            // A mark still set means that g did not have c, so c is added to both lists; a cleared
            // one was a cancellation and is set again for the next row. The example ends with g =
            // {3, 1} and both marks restored.
            if (mark[c] != 0) {
                m->row_pool[m->row_end[g]++] = c;
                status = col_room(env, m, c, 1, rows_left);
                if (status == 0) m->col_pool[m->col_end[c]++] = g;
            } else {
                mark[c] = 1;
            }
        }
        work += 3 * static_cast<std::uint64_t>(len_b) + 4;
        if (status != 0) break;
        // The right-hand side follows the row sum modulo 2, while weights add up as ordinary
        // numbers and a weight of b that is not positive adds nothing. Length and weight may both
        // have changed, so the heap key is renewed.
        parity[g] ^= parity[b];
        if (weight != nullptr && weight[b] > 0) weight[g] += weight[b];
        heap_update_dbl(w->heap, g, row_key(m, weight, g));
    }
    // Step 3: marks back to 0.
    for (std::int64_t p = 1; p < len_b; ++p) mark[m->row_pool[m->row_beg[b] + p]] = 0;
    work += 2 * static_cast<std::uint64_t>(len_b);
    clk_charge(ticks, work);
    return status;
}

// Overwrites m, parity and weight. On success w->order lists all rows in the order they were
// taken, and each nonempty one has its pivot column first.
int cut_mod2_eliminate(zlmenv* env, cut_mod2_matrix* m, cut_mod2_elim* w, unsigned char* parity, double* weight) {
    if (int st = fill_heap(env, m, w, weight); st != 0) return st;
    return elimination_loop(env, m, w, parity, weight);
}

// Solves the system with row r's right-hand side in parity[r], destroying both m and parity. The
// solution is written only if the elimination completes, and it is meaningful only when
// *infeasible is 0.
int cut_mod2_solve(zlmenv* env, cut_mod2_matrix* m, unsigned char* parity, unsigned char* solution, int* infeasible,
                   int* unique) {
    *infeasible = 0;
    *unique = 0;
    cut_mod2_elim* w = nullptr;
    if (int st = cut_mod2_elim_create(env, m->nrows, m->ncols, &w); st != 0) return st;
    int status = fill_heap(env, m, w, nullptr);
    if (status == 0) status = elimination_loop(env, m, w, parity, nullptr);
    if (status == 0) {
        // Columns that never become a pivot are free and keep this 0.
        std::memset(solution, 0, static_cast<std::size_t>(m->ncols));
        std::int32_t pivots = 0;
        int bad = 0;
        std::uint64_t work = 0;
        // A row's pivot column is absent from all rows taken after it, but the row may contain
        // their pivots, so values are filled in from the last row back. For x0 + x1 = 1 and x1 = 1
        // the shorter row goes first and turns the other into x0 = 0; going back gives x0 = 0,
        // then x1 = 1.
        for (std::int32_t k = w->count - 1; k >= 0; --k) {
            const std::int32_t r = w->order[k];
            const std::int64_t beg = m->row_beg[r], end = m->row_end[r];
            work += static_cast<std::uint64_t>(end - beg) + 1;
            // An empty row reads 0 = parity, which is redundant for 0 and a contradiction for 1.
            if (beg == end) {
                if (parity[r] != 0) {
                    bad = 1;
                    break;
                }
                continue;
            }
            unsigned char v = parity[r];
            for (std::int64_t p = beg + 1; p < end; ++p) v ^= solution[m->row_pool[p]];
            solution[m->row_pool[beg]] = v;
            // Each pivot determines a different column, so the solution is unique exactly when the
            // pivots reach ncols and no column stays free.
            ++pivots;
        }
        clk_charge(clk_current(env), work);
        *infeasible = bad;
        *unique = bad == 0 && pivots == m->ncols ? 1 : 0;
    }
    cut_mod2_elim_free(env, &w);
    return status;
}

}  // namespace zelmo
