// Pivot-candidate lists of the Markowitz searches.
#include "lu/lu_cand.hpp"

#include "env/env.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// Keeps candidates in doubly linked bucket lists, one per nonzero count, so a pivot search can
// reach a line of low count without scanning them all. Filing and unlinking one entry are the base
// steps; the range, build, park and restore operations are made of them, and the record forms wrap
// the same arrays together with a scan position. Slot max_count + 1 holds parked entries, which
// the scans never reach because they stop at max_count. Buckets are found by count, so entries
// must be removed under their old counts before the counts change and inserted again afterwards.
// Work is charged to the caller's clock by formula.
void lu_cand_file(lu_cand_node* nodes, std::int32_t* heads, std::int32_t j, std::int32_t bucket) {
    const std::int32_t first = heads[bucket];
    nodes[j].next = first;
    nodes[j].prev = kCandNone;
    if (first != kCandNone) nodes[first].prev = j;
    heads[bucket] = j;
}

// The bucket matters only when j is the front entry: its slot then takes the successor, so a wrong
// bucket would overwrite the head of another list. The links of j itself stay stale until it is
// filed again.
void lu_cand_unlink(lu_cand_node* nodes, std::int32_t* heads, std::int32_t j, std::int32_t bucket) {
    const std::int32_t next = nodes[j].next;
    const std::int32_t prev = nodes[j].prev;
    if (prev == kCandNone) {
        heads[bucket] = next;
        if (next != kCandNone) nodes[next].prev = kCandNone;
    } else {
        nodes[prev].next = next;
        if (next != kCandNone) nodes[next].prev = prev;
    }
}

void lu_cand_park(lu_cand_node* nodes, std::int32_t* heads, std::int32_t max_count, std::int32_t j, std::int32_t c) {
    lu_cand_unlink(nodes, heads, j, c);
    lu_cand_file(nodes, heads, j, max_count + 1);
    // The extra 1 makes the tag negative for entry 0 too: j = 0 gives -1 and j = 4 gives -5.
    nodes[j].tag = -(j + 1);
}

void lu_cand_insert_range(std::int64_t first, std::int64_t end, const std::int32_t* counts,
                          const std::int32_t* list, lu_cand_node* nodes, std::int32_t* heads, detclock* counter) {
    for (std::int64_t s = first; s < end; ++s) {
        const std::int32_t j = list[s];
        // A parked entry stays parked; filing it here would overwrite the links that hold it in
        // the park list.
        if (nodes[j].tag < 0) continue;
        lu_cand_file(nodes, heads, j, counts[j]);
    }
    if (end > first) clk_charge(counter, 5 * static_cast<std::uint64_t>(end - first));
}

// Entries that are not parked must already be out of their buckets, since they are filed here
// without being unlinked first. Parked ones are unlinked from the park slot here.
void lu_cand_rebucket_range(std::int64_t first, std::int64_t end, const std::int32_t* counts,
                            const std::int32_t* list, lu_cand_node* nodes, std::int32_t* heads,
                            std::int32_t max_count, char side, detclock* counter) {
    for (std::int64_t s = first; s < end; ++s) {
        const std::int32_t j = list[s];
        if (nodes[j].tag < 0) {
            // A parked column comes back only as a singleton; a parked row
            // whenever it is filed.
            if (counts[j] != 1 && side != 'r') continue;
            lu_cand_unlink(nodes, heads, j, max_count + 1);
            // The tag must turn nonnegative again, or later range calls would still treat the
            // entry as parked.
            nodes[j].tag = j;
        }
        lu_cand_file(nodes, heads, j, counts[j]);
    }
    if (end > first) clk_charge(counter, 5 * static_cast<std::uint64_t>(end - first));
}

// The counts must still be those the entries were filed under, because they select the bucket to
// unlink from.
void lu_cand_remove_range(std::int64_t first, std::int64_t end, const std::int32_t* counts,
                          const std::int32_t* list, lu_cand_node* nodes, std::int32_t* heads, detclock* counter) {
    for (std::int64_t s = first; s < end; ++s) {
        const std::int32_t j = list[s];
        // A parked entry is not in the bucket of its count, so there is nothing to remove there.
        if (nodes[j].tag < 0) continue;
        lu_cand_unlink(nodes, heads, j, counts[j]);
    }
    if (end > first) clk_charge(counter, 3 * static_cast<std::uint64_t>(end - first));
}

// With m = 4, n = 4, row_max = 3 and margin = 1, the column side gives 6 + 28 + 10 = 44 and the
// row side 5 + 28 + 6 = 39, in all 83.
std::uint64_t lu_cand_rowcol_units(std::int32_t m, bool cols, bool rows, std::int32_t margin, std::int32_t row_max,
                                   std::int32_t n) {
    std::uint64_t units = 0;
    if (cols)
        units += static_cast<std::uint64_t>(m + 2) + 7 * static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(m + 1);
    if (rows) {
        units += static_cast<std::uint64_t>(row_max + 2) + 7 * static_cast<std::uint64_t>(m);
        // The test keeps a negative difference from wrapping to a huge unsigned charge.
        if (row_max - margin + 1 > 0) units += 2 * static_cast<std::uint64_t>(row_max - margin + 1);
    }
    return units;
}

// A null flag array leaves that side's heads and nodes untouched. Entries are filed in ascending
// order at the front, so within a bucket the highest number comes first.
void lu_cand_build_rowcol(std::int32_t m, std::int32_t* row_heads, std::int32_t* col_heads, lu_cand_node* row_nodes,
                          lu_cand_node* col_nodes, const std::int32_t* row_counts, const std::int32_t* col_counts,
                          const std::int32_t* row_flags, const std::int32_t* col_flags, std::int32_t margin,
                          std::int32_t row_max, std::int32_t n, detclock* counter) {
    if (col_flags != nullptr) {
        for (std::int32_t c = 0; c < m + 2; ++c) col_heads[c] = kCandNone;
        for (std::int32_t k = 0; k < n; ++k) {
            // Flagged entries get a tag as well, so that they do not read as parked, but they are
            // in no list and must not be unlinked.
            col_nodes[k].tag = k;
            if (col_flags[k] == 0) lu_cand_file(col_nodes, col_heads, k, col_counts[k]);
        }
    }
    if (row_flags != nullptr) {
        for (std::int32_t c = 0; c < row_max + 2; ++c) row_heads[c] = kCandNone;
        for (std::int32_t i = 0; i < m; ++i) {
            row_nodes[i].tag = i;
            if (row_flags[i] == 0) lu_cand_file(row_nodes, row_heads, i, row_counts[i]);
        }
    }
    clk_charge(counter, lu_cand_rowcol_units(m, col_flags != nullptr, row_flags != nullptr, margin, row_max, n));
}

std::int64_t lu_cand_restore_parked_array(lu_cand_node* nodes, std::int32_t* heads, std::int32_t max_count,
                                          const std::int32_t* flags, const std::int32_t* counts) {
    std::int64_t walked = 0;
    std::int32_t j = heads[max_count + 1];
    // The park list is detached before the walk; the loop then follows the old chain alone.
    heads[max_count + 1] = kCandNone;
    while (j != kCandNone) {
        // The successor is read first because filing j overwrites its next link.
        const std::int32_t next = nodes[j].next;
        ++walked;
        if (flags[j] == 0) {
            nodes[j].tag = j;
            lu_cand_file(nodes, heads, j, counts[j]);
        }
        j = next;
    }
    return walked;
}

// ------------------------------------------------------------ record form

int lu_cand_create(zlmenv* env, std::int32_t n, std::int32_t max_count, char side, markowitz_lists** out) {
    *out = nullptr;
    std::uint64_t total = 0;
    if (n < 0 || max_count < 0 ||
        !mem_size_add(&total, 2, sizeof(lu_cand_node), static_cast<std::uint64_t>(n), sizeof(std::int32_t),
                      static_cast<std::uint64_t>(max_count) + 2))
        return 1001;
    auto* rec = static_cast<markowitz_lists*>(mem_env_alloc(env, sizeof(markowitz_lists)));
    if (rec == nullptr) return 1001;
    void* block = mem_env_alloc(env, total == 0 ? 1 : total);
    if (block == nullptr) {
        mem_free(env_allocator(env), rec);
        return 1001;
    }
    rec->nodes = static_cast<lu_cand_node*>(block);
    // Nodes and heads share one block, with the heads starting at the next multiple of 16: n = 3
    // takes 36 bytes of nodes, so the heads begin at byte 48. They are not initialized here;
    // lu_cand_build must run before any other list operation.
    const std::uint64_t node_bytes = (sizeof(lu_cand_node) * static_cast<std::uint64_t>(n) + 15) & ~std::uint64_t{15};
    rec->heads = reinterpret_cast<std::int32_t*>(static_cast<char*>(block) + node_bytes);
    rec->max_count = max_count;
    rec->scan_start = 1;
    rec->side = side;
    rec->entry_count = n;
    *out = rec;
    return 0;
}

void lu_cand_free(zlmenv* env, markowitz_lists** rec) {
    if (rec == nullptr || *rec == nullptr) return;
    // This releases the heads too, as they lie in the same block.
    mem_free(env_allocator(env), (*rec)->nodes);
    mem_free(env_allocator(env), *rec);
    *rec = nullptr;
}

// max_clear affects only the charge; the heads cleared are those of the record's own max_count.
// The scan position is left alone.
void lu_cand_build(markowitz_lists* rec, std::int32_t n, std::int32_t max_clear, const std::int32_t* counts,
                   const std::int32_t* flags, detclock* counter) {
    for (std::int32_t c = 0; c < rec->max_count + 2; ++c) rec->heads[c] = kCandNone;
    for (std::int32_t j = 0; j < n; ++j) {
        rec->nodes[j].tag = j;
        if (flags == nullptr || flags[j] == 0) lu_cand_file(rec->nodes, rec->heads, j, counts[j]);
    }
    clk_charge(counter, static_cast<std::uint64_t>(rec->max_count + 2) + 7 * static_cast<std::uint64_t>(n) +
                            2 * static_cast<std::uint64_t>(max_clear + 1));
}

// Needed once an entry may have been filed below the scan position, since lu_cand_first only moves
// upward from there. Bucket 0 is never scanned, which also keeps the key 1 / c finite.
void lu_cand_reset_scan(markowitz_lists* rec) { rec->scan_start = 1; }

void lu_cand_insert_list(markowitz_lists* rec, std::int32_t k, const std::int32_t* list, const std::int32_t* counts,
                         detclock* counter) {
    // With an empty park list no entry has to be taken off it, so the plain insertion is enough.
    if (rec->heads[rec->max_count + 1] == kCandNone)
        lu_cand_insert_range(0, k, counts, list, rec->nodes, rec->heads, counter);
    else
        lu_cand_rebucket_range(0, k, counts, list, rec->nodes, rec->heads, rec->max_count,
                               static_cast<char>(rec->side), counter);
}

void lu_cand_remove_list(markowitz_lists* rec, std::int32_t k, const std::int32_t* list, const std::int32_t* counts,
                         detclock* counter) {
    lu_cand_remove_range(0, k, counts, list, rec->nodes, rec->heads, counter);
}

void lu_cand_move(markowitz_lists* rec, std::int32_t j, std::int32_t old_count, std::int32_t new_count) {
    // An unchanged count returns before the tag is looked at, so a parked entry stays parked; with
    // a changed count it is unparked and old_count is not used.
    if (old_count == new_count) return;
    if (rec->nodes[j].tag < 0)
        lu_cand_unlink(rec->nodes, rec->heads, j, rec->max_count + 1);
    else
        lu_cand_unlink(rec->nodes, rec->heads, j, old_count);
    rec->nodes[j].tag = j;
    lu_cand_file(rec->nodes, rec->heads, j, new_count);
}

// Returns the front entry of the lowest nonempty bucket and remembers that bucket. If only bucket
// 2 (entry 5) and bucket 4 (entry 7) are filled, a scan from 1 returns 5 with key 0.5 and charges
// 1 unit.
std::int32_t lu_cand_first(markowitz_lists* rec, double* key, detclock* counter) {
    const std::int32_t old = rec->scan_start;
    std::int32_t c = old;
    while (c <= rec->max_count && rec->heads[c] == kCandNone) ++c;
    clk_charge(counter, static_cast<std::uint64_t>(c - old));
    if (c > rec->max_count) {
        // Later calls then find nothing at once, until the scan is reset.
        rec->scan_start = rec->max_count + 1;
        *key = 0.0;
        return -1;
    }
    rec->scan_start = c;
    *key = 1.0 / c;
    return rec->nodes[rec->heads[c]].tag;
}

// Gives the runner-up to lu_cand_first: the second entry of the same bucket, or else the front of
// the next nonempty one. In the example there it returns 7 with key 0.25 and charges 2. The scan
// position is not moved, so repeating the call on unchanged lists gives the same entry.
std::int32_t lu_cand_next(markowitz_lists* rec, double* key, detclock* counter) {
    std::int32_t c = rec->scan_start;
    while (c <= rec->max_count && rec->heads[c] == kCandNone) ++c;
    if (c <= rec->max_count) {
        const std::int32_t second = rec->nodes[rec->heads[c]].next;
        if (second != kCandNone) {
            clk_charge(counter, static_cast<std::uint64_t>(c - rec->scan_start));
            *key = 1.0 / c;
            return rec->nodes[second].tag;
        }
        ++c;
        while (c <= rec->max_count && rec->heads[c] == kCandNone) ++c;
    }
    clk_charge(counter, static_cast<std::uint64_t>(c - rec->scan_start));
    if (c > rec->max_count) {
        *key = 0.0;
        return -1;
    }
    *key = 1.0 / c;
    return rec->nodes[rec->heads[c]].tag;
}

// The entry must currently be filed under c.
void lu_cand_park(markowitz_lists* rec, std::int32_t j, std::int32_t c) {
    lu_cand_park(rec->nodes, rec->heads, rec->max_count, j, c);
}

void lu_cand_restore_parked(markowitz_lists* rec, const std::int32_t* flags, const std::int32_t* counts,
                            detclock* counter) {
    const std::int64_t walked = lu_cand_restore_parked_array(rec->nodes, rec->heads, rec->max_count, flags, counts);
    // Charged per node walked, including flagged entries that were dropped from the park list
    // without being filed.
    clk_charge(counter, 2 * static_cast<std::uint64_t>(walked));
}

}  // namespace zelmo
