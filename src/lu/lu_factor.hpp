// The basis factorization record, shared by its four copies.
//
// One implementation serves four widths: values in double or in 80-bit
// extended precision (`long double`), file offsets and capacities in 64- or
// 32-bit integers. `LuFactor<V, P>` is the record of one copy; its first
// fields are the non-template `lu_factor` (alias `LuFactorBase`), whose two
// flags name the copy. `with_factor` is the only place that casts a base
// record to its copy. Indices and per-line counts are int32 in every copy;
// only file offsets, capacities and nonzero totals have the position type P.
//
// Layout conventions every kernel relies on:
// - L position (the pivot step k): row `lpos_row[k]` was pivoted at step k;
//   its L column holds (basis row, multiplier) pairs at l_ind/l_val
//   [l_start[k], l_end[k]); `inv_pivot[k]` is 1 / pivot, so U is unit upper
//   triangular. The intermediate vector of a solve is indexed by L position.
// - U position p: basis position (column) `upos_col[p]`, U row
//   `upos_lpos[p]` (an L position). After a factorization both orders equal
//   the pivot order. The inverses `col_upos` and `lpos_upos` hold order
//   labels, read through lu_col_upos / lu_lpos_upos: while `order_base` is
//   null a label is the U position itself; once an update has moved the
//   order, label l stands for position order_base[l >> kLuLabelShift] +
//   (l & kLuLabelMask). Labels sort as the positions do. An update then
//   rewrites the labels of two label blocks and shifts the bases between
//   them, instead of rewriting the inverse of every position it moves.
// - U column file, per basis position q: (L position, value) pairs at
//   ucol_ind/ucol_val [ucol_start[q], ucol_end[q]), `ucol_count[q]` of them.
// - Row file, per U row (L position) k: (basis position, value) pairs at
//   urow_ind/urow_val [urow_start[k], urow_end[k]); free index slots hold -1.
//   The L file shares these arrays from the top down (above `urow_size`)
//   until an update moves it to upd_ind/upd_val.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct lp_data;
struct detclock;

// ---------------------------------------------------------------------------
// Sparse vector of one value type (capacity known to the owner).
template <class V>
struct SparseVec {
    std::int32_t count;
    std::int32_t* ind;
    V* val;
};

// Bytes one sparse vector of n entries takes in a shared block: the index
// array and the value array, each rounded up to 16 bytes.
template <class V>
constexpr std::uint64_t sparse_vec_bytes(std::int64_t n) {
    auto r16 = [](std::uint64_t x) { return (x + 15) & ~std::uint64_t{15}; };
    return r16(4 * static_cast<std::uint64_t>(n)) + r16(sizeof(V) * static_cast<std::uint64_t>(n));
}
template <class V>
inline void sparse_vec_attach(SparseVec<V>* v, void* block, std::int64_t n) {
    auto r16 = [](std::uint64_t x) { return (x + 15) & ~std::uint64_t{15}; };
    v->count = 0;
    v->ind = static_cast<std::int32_t*>(block);
    v->val = block == nullptr ? nullptr
                              : reinterpret_cast<V*>(static_cast<char*>(block) +
                                                     r16(4 * static_cast<std::uint64_t>(n)));
}

// ---------------------------------------------------------------------------
// Integer buffer used as a binary heap of positions by the solve kernels.
struct lu_ibuf {
    std::int32_t capacity;
    std::int32_t length;
    std::int32_t* data;
};

int lu_ibuf_init(zlmenv* env, lu_ibuf* buf, std::int32_t n);
void lu_ibuf_free(zlmenv* env, lu_ibuf* buf);

// The heap operations are inline: the sparse solves push and pop once per
// reached position, and a call per operation cost as much as the sifting.
namespace lu_heap_detail {

// Before(a, b): a belongs above b in the heap.
template <bool kMin>
inline bool before(std::int32_t a, std::int32_t b) {
    return kMin ? a < b : a > b;
}

template <bool kMin>
inline void push(lu_ibuf* buf, std::int32_t v) {
    std::int32_t* d = buf->data;
    std::int32_t i = buf->length++;
    while (i > 0) {
        const std::int32_t parent = (i - 1) / 2;
        if (!before<kMin>(v, d[parent])) break;
        d[i] = d[parent];
        i = parent;
    }
    d[i] = v;
}

// Sift `last` down from the top over `length` slots; the right child wins
// a tie between the children.
template <bool kMin>
inline void sift_down(std::int32_t* d, std::int32_t length, std::int32_t last) {
    std::int32_t b = 0;
    for (;;) {
        const std::int32_t c = 2 * b + 2;
        std::int32_t child;
        if (c < length)
            child = before<kMin>(d[c - 1], d[c]) ? c - 1 : c;
        else if (c == length)
            child = c - 1;
        else
            break;
        if (!before<kMin>(d[child], last)) break;
        d[b] = d[child];
        b = child;
    }
    d[b] = last;
}

template <bool kMin>
inline std::int32_t pop(lu_ibuf* buf) {
    std::int32_t* d = buf->data;
    const std::int32_t top = d[0];
    const std::int32_t length = --buf->length;
    if (length > 0) sift_down<kMin>(d, length, d[length]);
    return top;
}

}  // namespace lu_heap_detail

inline void lu_iheap_push_min(lu_ibuf* buf, std::int32_t v) { lu_heap_detail::push<true>(buf, v); }
inline std::int32_t lu_iheap_pop_min(lu_ibuf* buf) { return lu_heap_detail::pop<true>(buf); }
inline void lu_iheap_push_max(lu_ibuf* buf, std::int32_t v) { lu_heap_detail::push<false>(buf, v); }
inline std::int32_t lu_iheap_pop_max(lu_ibuf* buf) { return lu_heap_detail::pop<false>(buf); }
inline void lu_iheap_replace_max(lu_ibuf* buf, std::int32_t v) {
    if (buf->length > 0) lu_heap_detail::sift_down<false>(buf->data, buf->length, v);
}

// The pending positions of the transposed L stage's sparse solve, one bit
// each. An L row reaches only positions below the one taken, so the next
// one to take is the nearest set bit below: a word's leading zeros find it
// where a heap would sift on every push and pop, in the same order. (The
// transposed U stage keeps its heap: its pending positions lie far apart,
// and the words between them cost more to pass than the sifting.) The
// words are zero between calls.
inline std::int64_t lu_bits_words(std::int32_t m) { return (static_cast<std::int64_t>(m) + 63) / 64 + 1; }
inline void lu_bits_set(std::uint64_t* b, std::int32_t k) { b[k >> 6] |= std::uint64_t{1} << (k & 63); }
inline void lu_bits_clear(std::uint64_t* b, std::int32_t k) { b[k >> 6] &= ~(std::uint64_t{1} << (k & 63)); }
// The largest set position at or below k; one must be set there.
inline std::int32_t lu_bits_prev(const std::uint64_t* b, std::int32_t k) {
    std::int32_t w = k >> 6;
    std::uint64_t x = b[w] & (~std::uint64_t{0} >> (63 - (k & 63)));
    while (x == 0) x = b[--w];
    return (w << 6) + 63 - std::countl_zero(x);
}

// ---------------------------------------------------------------------------
// What differs between the copies beyond the two types.
template <class V, class P>
struct LuTraits {
    static_assert(std::is_same_v<V, double> || std::is_same_v<V, long double>);
    static_assert(std::is_same_v<P, std::int64_t> || std::is_same_v<P, std::int32_t>);
    static constexpr bool kExtended = std::is_same_v<V, long double>;
    static constexpr bool kPos32 = std::is_same_v<P, std::int32_t>;
    // Size tests before a build answer 9023 beyond this.
    static constexpr std::int64_t kPosMax = std::numeric_limits<P>::max();
    // Ceiling of file_limit and of the eta file's entry_limit.
    static constexpr std::int64_t kFileCeil = kPos32 ? 2147483647LL : 1152921504599999999LL;
    // Cap of the creation hint (eta size estimate).
    static constexpr std::int64_t kHintCap = kPosMax;
    // Files grow by 1.3 only below this size.
    static constexpr double kGrowCutoff = kPos32 ? 1651910497.0 : 7.094901566811365e18;
    // Largest element count one allocation may take (index / value arrays).
    static constexpr std::int64_t kAllocIndexMax = kPos32 ? 2147483647LL : (1LL << 62) - 5;
    static constexpr std::int64_t kAllocValueMax =
        kPos32 ? 2147483647LL : (kExtended ? (1LL << 60) - 2 : (1LL << 61) - 3);
    // Magnitudes at or below these are dropped from solve results (first and
    // second right-hand side) and floor the condition estimate. The extended
    // constants are the double nearest, widened, so both extended copies
    // agree bit for bit.
    static constexpr V kDrop = kExtended ? static_cast<V>(1e-18) : static_cast<V>(1e-13);
    static constexpr V kDrop2 = kExtended ? static_cast<V>(1e-12) : static_cast<V>(1e-7);
    static constexpr V kCondFloor = kDrop;
    // 32-bit copies convert to 64-bit positions on overflow (9023); a
    // 64-bit copy reports 1001 instead.
    static constexpr bool kConvertOnOverflow = kPos32;
    // Tick units of the copies: one unit per 4 bytes copied.
    static constexpr std::uint64_t kCopyUnitsPerRow = (sizeof(V) + 6 * sizeof(P) + 8 * 4) / 4;
    static constexpr std::uint64_t kEtaCopyUnitsPerSlot = (4 + sizeof(P)) / 4;
    static constexpr std::uint64_t kEtaCopyUnitsPerEntry = (4 + sizeof(V)) / 4;
};

// Test hook: when positive, the 32-bit copies treat this as their position
// limit in the size tests, so that small bases reach the conversion path.
extern std::int64_t lu_test_pos32_limit;

// Magnitude in the factor's value type (double or long double alike), as
// the single sign-clearing instruction of the compiler's builtin, inlined
// even where the large kernels would leave an ordinary helper out of line.
// It differs from a compare-and-negate only on -0 and NaN, where every
// caller compares or takes a maximum.
template <class V>
[[gnu::always_inline]] inline V lu_abs(V x) {
    static_assert(std::is_same_v<V, double> || std::is_same_v<V, long double>);
    if constexpr (std::is_same_v<V, double>)
        return __builtin_fabs(x);
    else
        return __builtin_fabsl(x);
}

template <class P>
inline std::int64_t lu_pos_limit() {
    if constexpr (std::is_same_v<P, std::int32_t>)
        if (lu_test_pos32_limit > 0) return lu_test_pos32_limit;
    return std::numeric_limits<P>::max();
}

// Narrows a size computed in int64 or double to P; `code` when it does not
// fit (9023 before a build, 1001 inside one).
template <class P>
inline int narrow_or(double x, P* out, int code) {
    if (!(x >= 0.0) || x > static_cast<double>(lu_pos_limit<P>())) return code;
    *out = static_cast<P>(x);
    return 0;
}
template <class P>
inline int narrow_or(std::int64_t x, P* out, int code) {
    if (x < 0 || x > lu_pos_limit<P>()) return code;
    *out = static_cast<P>(x);
    return 0;
}

// ---------------------------------------------------------------------------
// Eta file: the row etas of the updates since the last factorization.
template <class V, class P>
struct EtaFile {
    std::int32_t* pivot_pos;   // eta_slots slots: position each eta overwrites
    P* start;                  // eta_slots slots: entry offsets
    std::int32_t* index;       // entry_capacity slots
    V* value;                  // entry_capacity slots
    std::int32_t last_nnz;     // entries of the last append
    std::int32_t last_added;   // 1: the last append made an eta; 0: identity
    std::int32_t count;        // etas held
    std::int32_t eta_capacity; // -1 without arrays; the refactorization interval
    // Slots pivot_pos and start hold, at least count + 1: they grow on
    // demand up to eta_capacity + 1, so a file that refactors long before the interval (a small
    // LP under the automatic interval) keeps a few cache lines, not pages.
    std::int32_t eta_slots;
    std::int32_t interval_auto;
    std::int32_t map_size;
    std::int32_t* first_eta;   // per position: first eta with an entry there
    std::int32_t troubled;     // an update was rejected since the last clear
    P entry_capacity;
    P entry_limit;
    // The readers index, the file transposed: per position the entries
    // that read it, newest first, so a sparse FTRAN visits only the etas
    // that can read a nonzero. Entry q of the file is node q of the chains.
    P* reader_head;            // map_size slots: newest entry at the position; -1 none
    P* reader_next;            // reader_capacity slots: older entry at the same position
    std::int32_t* reader_eta;  // reader_capacity slots: eta of the entry
    std::uint64_t* visit;      // visit_words words: etas to apply, all 0 between solves
    P reader_capacity;
    std::int32_t visit_words;
    std::int32_t reader_count; // etas indexed, from eta 0; -1: not usable until the next clear
    // The pivots index, kept with the readers index: per position the
    // newest eta that pivots there, and per entry the newest earlier eta
    // that pivots at the entry's position, so a sparse BTRAN visits only
    // the etas whose pivot position can hold a nonzero.
    std::int32_t* pivot_last;  // map_size slots: -1 none
    std::int32_t* pivot_prior; // reader_capacity slots: -1 none
    std::int32_t last_prior;   // the same for the pivot of the last eta indexed
    // What the indexed passes cost against what the plain loop would have,
    // in entry units, halved with each new file: the pass runs while it
    // pays, and probes now and then when it does not. One set per direction.
    std::int64_t indexed_cost;
    std::int64_t plain_cost;
    std::int32_t passes;
    std::int32_t btran_passes;
    std::int64_t btran_indexed_cost;
    std::int64_t btran_plain_cost;
};

inline constexpr std::int32_t kEtaNoEta = 2100000000;

template <class V, class P> void eta_init(EtaFile<V, P>* e);
template <class V, class P> int eta_set_capacity(zlmenv* env, EtaFile<V, P>* e, std::int32_t etas, std::int32_t interval_auto, std::int32_t positions);
template <class V, class P> int eta_set_map_size(zlmenv* env, EtaFile<V, P>* e, std::int32_t positions);
template <class V, class P> int eta_set_eta_capacity(zlmenv* env, EtaFile<V, P>* e, std::int32_t etas, std::int32_t interval_auto);
template <class V, class P> int eta_set_entry_capacity(zlmenv* env, EtaFile<V, P>* e, std::int64_t entries);
template <class V, class P> int eta_reserve(zlmenv* env, EtaFile<V, P>* e, std::int64_t more);
template <class V, class P> V eta_append(EtaFile<V, P>* e, std::int32_t pivot_pos, const SparseVec<V>* row, detclock* clock, V pivot);
template <class V, class P> void eta_last_view(const EtaFile<V, P>* e, SparseVec<V>* view);
template <class V, class P> void eta_hide_last(EtaFile<V, P>* e);
template <class V, class P> void eta_unhide_last(EtaFile<V, P>* e);
template <class V, class P> void eta_mark_troubled(EtaFile<V, P>* e);
template <class V, class P> void eta_clear(EtaFile<V, P>* e);
template <class V, class P> int eta_copy(zlmenv* env, EtaFile<V, P>* dst, const EtaFile<V, P>* src);
template <class V, class P> void eta_free(zlmenv* env, EtaFile<V, P>* e);

// Right-hand sides one joint dense FTRAN takes at most (the dual's entering
// column, steepest edge's tau and the bound flips' change).
inline constexpr std::int32_t kLuDenseLanes = 3;

// ---------------------------------------------------------------------------
// The record: width-free part.
struct lu_factor {
    std::int32_t is_extended;    // copy C or D
    std::int32_t is_pos32;       // copy B or D
    std::int32_t factored;       // matches the current basis
    std::int32_t factored_held;  // copy of `factored` kept by lu_hold_factored
    std::int32_t rows;           // m
    void* array_block;           // the one allocation of the m-sized arrays
    double dense_switch;         // density that hands the rest to the dense kernel
    std::int32_t line_index_min; // length from which an active line gets a position index
    double dense_solve_weight;      // solves per factor the dense kernel's stored zeros must pay for
    std::int32_t dense_tail_rows;   // rows the last fresh factor handed to the dense kernel
    double dense_tail_density;      // their density then
    std::int32_t compress_files;
    std::int32_t dense_mode;     // no row-wise L; solves skip the heap paths
    std::int32_t tri1_count;     // leading L positions without an L column
    std::int32_t tri2_count;     // step count at the end of the row-singleton phase
    std::int32_t u_skip;         // leading U positions with an empty U column
    double tri_nnz;              // work estimate of the factorization
    std::int32_t unit_row_col;   // basis column whose row unit_row holds; -1 none
    lu_ibuf heap;
    std::int64_t reorder_iter;
    std::int32_t update_count;
    std::int32_t early_refactors;
    double cost_estimate;
    double nnz_now;
    double nnz_sum;
    std::int32_t last_update_count;
    std::int32_t fill_strategy;
    // Changes with every fresh factorization and every update (never the
    // same value twice in a process), so a caller that noted it can tell
    // whether the factor is still the one it left.
    std::uint64_t serial;
};
using LuFactorBase = lu_factor;

// The record of one copy.
template <class V, class P>
struct LuFactor : lu_factor {
    using value_type = V;
    using pos_type = P;
    using traits = LuTraits<V, P>;

    V* inv_pivot;                    // [m] per L position
    P* l_start;                      // [m]
    P* l_end;                        // [m]
    std::int32_t* row_lpos;          // [m] L position of each basis row
    std::int32_t* l_ind;             // view into urow_ind or upd_ind
    V* l_val;                        // view into urow_val or upd_val
    P* lrow_start;                   // [m] own allocation; row-wise L by L position
    P* lrow_end;
    std::int32_t* lrow_ind;          // lrow_capacity entries: L positions
    V* lrow_val;
    P* ucol_start;                   // [m] per basis position
    P* ucol_end;
    std::int32_t* ucol_count;
    std::int32_t* ucol_ind;          // ucol_capacity entries: L positions
    V* ucol_val;
    P* urow_start;                   // [m] per L position
    P* urow_end;
    std::int32_t* urow_count;
    std::int32_t* urow_ind;          // urow_capacity + 1 entries: basis positions
    V* urow_val;                     // urow_capacity entries
    std::int32_t* lpos_row;          // [m]
    std::int32_t* upos_col;          // [m] window of a 2m + 1 store (upos_shift)
    std::int32_t* col_upos;          // [m]
    std::int32_t* upos_lpos;         // [m] window of a 2m + 1 store (upos_shift)
    std::int32_t* lpos_upos;         // [m]
    V* work1;                        // [m]
    V* work2;                        // [m] zero between calls
    V* work3;                        // [m] zero between calls
    V* work4;                        // [m] zero between calls
    V* work5;                        // [m] zero between calls
    SparseVec<V> unit_row;           // row of U^-1 by L position for the update
    V* work6;                        // [m] also int32 scratch
    SparseVec<V> spike;              // entering column after L and etas
    double* lanes_row;               // [kLuDenseLanes·m] the joint dense FTRANs' row vectors, side by side
    V* lanes_work;                   // [kLuDenseLanes·m] and their vectors by L position
    std::int32_t spike_col;          // the column spike belongs to, or -1
    std::int32_t* mark1;             // [m] zero between calls
    std::int32_t* mark2;             // [m] zero between calls
    std::uint64_t* pend_bits;        // [lu_bits_words(m)] zero between calls
    // Order labels (see the layout notes): per label block the U position
    // of its first label and the labels it holds; null base: labels are
    // positions. Both point into order_store (2 * order_blocks ints).
    std::int32_t* order_base;
    std::int32_t* order_fill;
    std::int32_t* order_store;
    std::int32_t order_blocks;
    // upos_col and upos_lpos are windows of m entries at this offset into
    // stores of 2m + 1: an update may move the window up by one and shift
    // the entries outside the moved span instead of those inside it.
    std::int32_t upos_shift;
    EtaFile<V, P> eta;
    std::int32_t* upd_ind;           // L file moved out by an update
    V* upd_val;
    // The basis columns as the fresh factorization's counting pass copies
    // them, in position order: grow-only and kept between factorizations,
    // so each one writes into memory it already holds (not copied with the
    // record; nothing reads it outside one factorization).
    std::int64_t* colcopy_beg;       // colcopy_rows + 1 entries
    std::int32_t* colcopy_ind;       // colcopy_capacity entries
    double* colcopy_val;
    std::int64_t colcopy_capacity;
    std::int32_t colcopy_rows;
    // The fresh factorization's work block (counts, lists, marks, candidate
    // nodes), grow-only and kept on the same terms as the copy above: a
    // factorization clears only the parts it reads before writing.
    void* fresh_block;
    std::uint64_t fresh_block_bytes;
    P basis_nnz_factored;
    P factor_nnz_factored;           // includes the diagonal
    P file_limit;                    // U growth cap
    P ucol_capacity;
    P ucol_limit;
    P ucol_used;
    P urow_size;                     // end of the U-row part = L top
    P urow_used;
    P urow_capacity;
    P lrow_capacity;
    P basis_nnz_now;                 // current basis nonzeros, kept by updates
    P l_nnz;
};

// Order labels: a block holds up to 2^kLuLabelShift labels; a spread
// fills each block to kLuLabelFill, so an update finds room in the block it
// inserts into for a while before the labels are spread again.
inline constexpr std::int32_t kLuLabelShift = 6;
inline constexpr std::int32_t kLuLabelMask = (1 << kLuLabelShift) - 1;
inline constexpr std::int32_t kLuLabelFill = 48;

// Label blocks a factor of m rows needs.
inline std::int32_t lu_label_blocks(std::int32_t m) { return m / kLuLabelFill + 2; }

// Entries of each U order store: the window of m, as many offsets for it to
// move up through, and the one entry a move writes past the window's end.
inline std::uint64_t lu_upos_store(std::int32_t m) { return 2 * static_cast<std::uint64_t>(m) + 1; }

// The U position an order label stands for.
template <class V, class P>
[[gnu::always_inline]] inline std::int32_t lu_label_upos(const LuFactor<V, P>& f, std::int32_t label) {
    const std::int32_t* const base = f.order_base;
    return base == nullptr ? label : base[label >> kLuLabelShift] + (label & kLuLabelMask);
}
// U position of basis position c, and of U row (L position) k.
template <class V, class P>
[[gnu::always_inline]] inline std::int32_t lu_col_upos(const LuFactor<V, P>& f, std::int32_t c) {
    return lu_label_upos(f, f.col_upos[c]);
}
template <class V, class P>
[[gnu::always_inline]] inline std::int32_t lu_lpos_upos(const LuFactor<V, P>& f, std::int32_t k) {
    return lu_label_upos(f, f.lpos_upos[k]);
}

// The unit row and the spike are kept for the next update only; a new or
// copied factor, or one an update or refactorization changed, starts
// without them.
template <class V, class P>
inline void lu_drop_kept_solves(LuFactor<V, P>* f) {
    f->unit_row.count = 0;
    f->unit_row_col = -1;
    f->spike.count = 0;
    f->spike_col = -1;
}

using LuFactorA = LuFactor<double, std::int64_t>;
using LuFactorB = LuFactor<double, std::int32_t>;
using LuFactorC = LuFactor<long double, std::int64_t>;
using LuFactorD = LuFactor<long double, std::int32_t>;

// Calls fn with the record cast to its copy.
template <class F>
decltype(auto) with_factor(lu_factor& f, F&& fn) {
    if (f.is_extended) {
        if (f.is_pos32) return std::forward<F>(fn)(static_cast<LuFactorD&>(f));
        return std::forward<F>(fn)(static_cast<LuFactorC&>(f));
    }
    if (f.is_pos32) return std::forward<F>(fn)(static_cast<LuFactorB&>(f));
    return std::forward<F>(fn)(static_cast<LuFactorA&>(f));
}

template <class V, class P>
inline bool lu_is_copy(const lu_factor& f) {
    return (f.is_extended != 0) == LuTraits<V, P>::kExtended && (f.is_pos32 != 0) == LuTraits<V, P>::kPos32;
}

// ---------------------------------------------------------------------------
// Life cycle (any copy unless a copy is named by the template arguments).

// Empty record of the copy the flags name, not attached to a problem (the
// arrays are created by lu_create of that copy); NULL when out of memory.
lu_factor* lu_factor_new(zlmenv* env, std::int32_t extended, std::int32_t positions32);

void lu_get_variant(zlmenv* env, const zlmlp* lp, std::int32_t* extended, std::int32_t* pos32);
template <class V, class P> int lu_create(zlmenv* env, zlmlp* lp);
int lu_create(zlmenv* env, zlmlp* lp);  // copy A
int lu_create_d32(zlmenv* env, zlmlp* lp);
int lu_create_x64(zlmenv* env, zlmlp* lp);
int lu_create_x32(zlmenv* env, zlmlp* lp);
int lu_create_any(zlmenv* env, zlmlp* lp);
template <class V, class P> void lu_free_record(zlmenv* env, LuFactor<V, P>* f);
template <class V, class P> void lu_invalidate_record(zlmenv* env, LuFactor<V, P>* f);
void lu_invalidate_soft(zlmenv* env, zlmlp* lp);
void lu_hold_factored(zlmlp* lp);
// A serial no factor record has had yet; the serial of the problem's factor
// when it matches the basis, 0 when it does not or there is none.
std::uint64_t lu_next_serial();
std::uint64_t lu_factor_serial(const zlmlp* lp);
// The factor's state note: its current state word (whether it matches the
// basis) copied into the saved one, which the quality reports and the
// condition estimate read after the working flag has been cleared.
template <class V, class P>
inline void lu_note_factor_state(LuFactor<V, P>* f) {
    if (f != nullptr) f->factored_held = f->factored;
}
void lu_note_factor_state(zlmlp* lp);
void lu_note_factor_state_d32(zlmlp* lp);
void lu_note_factor_state_x64(zlmlp* lp);
void lu_note_factor_state_x32(zlmlp* lp);
int lu_switch_to_extended(zlmenv* env, zlmlp* lp);
int lu_switch_to_64bit(zlmenv* env, zlmlp* lp);
int lu_switch_to_double(zlmenv* env, zlmlp* lp);
int lu_switch_to_32bit(zlmenv* env, zlmlp* lp);
// The problem's factor becomes a copy of src (any copy); 0 or 1001.
int lu_copy_from(zlmenv* env, zlmlp* lp, const lu_factor* src);
template <class V, class P> int lu_copy_from(zlmenv* env, zlmlp* lp, const LuFactor<V, P>* src);
int lu_copy_d32(zlmenv* env, zlmlp* lp, const lu_factor* src);
int lu_copy_factor_x64(zlmenv* env, zlmlp* lp, const lu_factor* src);
int lu_copy_factor_x32(zlmenv* env, zlmlp* lp, const lu_factor* src);
void lu_reset_entry_limits(zlmlp* lp);
int lu_early_refactor_due(zlmenv* env, zlmlp* lp);
template <class V, class P> void lu_set_unit_row(LuFactor<V, P>* f, std::int32_t j);
void lu_set_unit_row(lu_factor* f, std::int32_t j);

// ---------------------------------------------------------------------------
// Factorization (LU core).

// Statuses passed between the factorization routines.
inline constexpr int kLuSingularRepaired = 9002;
inline constexpr int kLuRejected = 9003;
inline constexpr int kLuUnstable = 9009;
// Lines of the active submatrix this long get a position index in the
// Markowitz loop (line_index.cpp): the work of a step on them is then that
// of the pivot row, not of their length.
inline constexpr std::int32_t kLuLineIndexMin = 128;
// Solves a factor serves, for the hand-over to the dense kernel (a
// simplex makes some hundreds between factorizations).
inline constexpr double kLuDenseSolveWeight = 1000.0;
inline constexpr int kLuDenseNoMemory = 9000;
inline constexpr int kLuPosOverflow = 9023;
inline constexpr int kLuTeamStop = 9034;

// Factorizes the problem's current basis head (solution record `head`) in
// the copy lu_get_variant names; converts a 32-bit record to 64-bit
// positions on overflow. 0, 9002 (repaired), or an error/stop code.
int lu_factor_basis(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                    double singtol);
int lu_factor_basis_d64(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                        double singtol);
int lu_factor_basis_d32(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                        double singtol);
int lu_factor_basis_x64(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                        double singtol);
int lu_factor_basis_x32(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                        double singtol);
template <class V, class P>
int lu_factor_basis_copy(zlmenv* env, zlmlp* lp, double* markowitz_tol, int repair, double* pivot_ratio,
                         double singtol);

// Arguments of one fresh factorization.
struct lu_fresh_args {
    const std::int32_t* head;      // basic variable per position
    std::int32_t n;                // positions
    double threshold;              // Markowitz threshold u
    double singtol;                // absolute pivot tolerance
    double growth_limit;           // element growth limit (0: none)
    const std::int32_t* row_mask;  // NULL: all rows
    std::int32_t partial;          // 1: only the pivot sequence is wanted
    double* pivot_ratio;           // receives the spread instead of the test
    double* cfilemul;
    double* rfilemul;
    std::int32_t** row_pivoted;    // out: per row 1 once pivoted
    std::int32_t** pos_accepted;   // out: per position nonzero once pivot column
    std::int32_t** scratch;        // out: block to free when n > m
    // Tie-break of equal Markowitz merit (both NULL: the larger entry):
    // the larger column priority minus row priority wins.
    const double* row_prio;        // per row, or NULL
    const double* col_prio;        // per column of the head, or NULL
    std::int32_t no_dense;         // 1: never hand the tail to the dense kernel
    // 1: the refactorization route's pivot loop (lazy pattern blocks,
    // singletons chosen by priority, never the dense kernel).
    std::int32_t refac;
    // With refac and without a row mask: the elimination is completed to a
    // full basis by logical columns, written here (room for m), and the
    // factor assembled; complete_kept receives the candidates kept.
    std::int32_t* complete_head;
    std::int32_t* complete_kept;
    // With refac and without a row mask: where the pivot loop takes further
    // columns when its search runs dry (NULL: nowhere).
    struct lu_refac_sources* sources;
};

// Further columns for the refactorization route's pivot loop. The pool and
// the nucleus are offered lists: the columns the offers examine leave them.
// head (room entries, the first n of them the candidates) is the list the
// columns are appended to, seen (one per working column) marks the columns
// already in it; the pivot loop keeps both up to date. With restart given,
// a choice too large to enter the elimination in place is appended to head
// (restart_count entries in all) and the loop stops with *restart set.
struct lu_refac_sources {
    std::int32_t* head = nullptr;
    std::int32_t room = 0;
    std::int32_t* seen = nullptr;
    std::int32_t* npool = nullptr;
    std::int32_t* pool = nullptr;
    std::int32_t* nnucleus = nullptr;
    std::int32_t* nucleus = nullptr;
    double priority = 0.0;
    const double* growth = nullptr;
    int kernel_mode = 0;
    std::int32_t added = 0;  // out: columns inserted in all
    std::int32_t* restart = nullptr;
    std::int32_t restart_count = 0;
    // How the insertion judges an offered column: in the priority mode it
    // must reach an open row of priority below the threshold; entries of
    // pivoted rows below small_level (halved per column judged) are small.
    bool priority_mode = false;
    double small_level = 0.0;
    void* offer = nullptr;  // the offer routine's row-wise L copy
};

template <class V, class P>
int lu_factor_fresh(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f, const lu_fresh_args* args);

// Re-sorts the head by column when due (hidden parameter 1120, iteration
// distance); permutes the per-position arrays with it.
template <class V, class P>
void lu_sort_basis_head(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f);
template <class T>
void lu_permute_values(T* values, const std::int32_t* perm, T* work, std::int32_t n);

// Puts slack or unit columns in place of the positions that received no
// pivot; 0 or 1001 (the head is then unchanged).
template <class V, class P>
int lu_repair_report(zlmenv* env, zlmlp* lp, LuFactor<V, P>* f, const std::int32_t* row_pivoted,
                     const std::int32_t* pos_accepted, int repair);

// Row-wise copy of U from the column file.
template <class V, class P>
void lu_transpose_to_rows(LuFactor<V, P>* f, std::int32_t m, detclock* clock);
template <class V, class P>
void lu_update_rebuild_rows(LuFactor<V, P>* f, std::int32_t m, detclock* clock);

// Update after a simplex pivot.
int lu_update_pivot(zlmlp* lp, std::int32_t discard, std::int32_t* status, detclock* counter, double pivot);
int lu_update_refactor_check(zlmenv* env, zlmlp* lp);
// As lu_update_refactor_check for a caller that refactorizes itself: where
// the check would refactorize, *due becomes 1 and the factor is left as it
// is (stale for the new head); otherwise the update is made and *due is 0.
int lu_update_refactor_check_due(zlmenv* env, zlmlp* lp, std::int32_t* due);
template <class V, class P>
int lu_update_apply(zlmenv* env, LuFactor<V, P>* f, std::int32_t r, std::int64_t* growth_hint, double* rfilemul,
                    double pivot);

// Steps the factorization drivers' retry loops share.
int lu_sim_display(zlmenv* env);
void lu_warn(zlmenv* env, const char* text);
// x becomes min(0.99999, 0.1 when x < 0.1, else x + 0.1).
void lu_raise_threshold(double* x);
// Out of room: the next attempt compresses the row and column files, once,
// and only while the file multipliers are still those the factorization
// started with (rmul0, cmul0) and leave something to compress. False when
// there is nothing left to try.
bool lu_compress_files_once(zlmenv* env, lp_data* d, lu_factor* f, double rmul0, double cmul0, bool* compacted);
// No memory for the dense kernel: the next attempt stays sparse longer.
void lu_dense_after_no_memory(zlmenv* env, lu_factor* f);

// Explicit instantiations live in the .cpp files for the four copies.
#define ZLM_LU_FOR_EACH_COPY(X) \
    X(double, std::int64_t)     \
    X(double, std::int32_t)     \
    X(long double, std::int64_t) \
    X(long double, std::int32_t)

}  // namespace zelmo
