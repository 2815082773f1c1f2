// Pivot-candidate lists: entries (rows or basis positions) filed in buckets
// by their nonzero count in the active submatrix, with a park list for
// entries the pivot search found unusable for the moment. Links are entry
// numbers (-1 = none) rather than pointers, so one node is 12 bytes.
#pragma once

#include <cstdint>

namespace zelmo {

struct zlmenv;
struct detclock;

struct lu_cand_node {
    std::int32_t next;
    std::int32_t prev;
    std::int32_t tag;  // j while filed or free, -(j+1) while parked
};

inline constexpr std::int32_t kCandNone = -1;

// Range operations on plain arrays (fresh factorization). heads has
// max_count + 2 slots; slot max_count + 1 is the park list.
void lu_cand_insert_range(std::int64_t first, std::int64_t end, const std::int32_t* counts,
                          const std::int32_t* list, lu_cand_node* nodes, std::int32_t* heads, detclock* counter);
void lu_cand_rebucket_range(std::int64_t first, std::int64_t end, const std::int32_t* counts,
                            const std::int32_t* list, lu_cand_node* nodes, std::int32_t* heads,
                            std::int32_t max_count, char side, detclock* counter);
void lu_cand_remove_range(std::int64_t first, std::int64_t end, const std::int32_t* counts,
                          const std::int32_t* list, lu_cand_node* nodes, std::int32_t* heads, detclock* counter);
void lu_cand_build_rowcol(std::int32_t m, std::int32_t* row_heads, std::int32_t* col_heads, lu_cand_node* row_nodes,
                          lu_cand_node* col_nodes, const std::int32_t* row_counts, const std::int32_t* col_counts,
                          const std::int32_t* row_flags, const std::int32_t* col_flags, std::int32_t margin,
                          std::int32_t row_max, std::int32_t n, detclock* counter);
// The work lu_cand_build_rowcol charges, with the column and the row side
// as chosen.
std::uint64_t lu_cand_rowcol_units(std::int32_t m, bool cols, bool rows, std::int32_t margin, std::int32_t row_max,
                                   std::int32_t n);

// Single-entry helpers shared by the range forms.
void lu_cand_file(lu_cand_node* nodes, std::int32_t* heads, std::int32_t j, std::int32_t bucket);
void lu_cand_unlink(lu_cand_node* nodes, std::int32_t* heads, std::int32_t j, std::int32_t bucket);
// Moves a filed entry (under count c) to the front of the park list.
void lu_cand_park(lu_cand_node* nodes, std::int32_t* heads, std::int32_t max_count, std::int32_t j, std::int32_t c);
// Walks the park list; entries whose flag is 0 are filed under their
// count; the park list is empty afterwards. Returns the nodes walked.
std::int64_t lu_cand_restore_parked_array(lu_cand_node* nodes, std::int32_t* heads, std::int32_t max_count,
                                          const std::int32_t* flags, const std::int32_t* counts);

// Record form of the second factorization route.
struct markowitz_lists {
    std::int32_t* heads;
    lu_cand_node* nodes;
    std::int32_t max_count;
    std::int32_t scan_start;
    std::int32_t side;
    std::int32_t entry_count;
};

int lu_cand_create(zlmenv* env, std::int32_t n, std::int32_t max_count, char side, markowitz_lists** out);
void lu_cand_free(zlmenv* env, markowitz_lists** rec);
void lu_cand_build(markowitz_lists* rec, std::int32_t n, std::int32_t max_clear, const std::int32_t* counts,
                   const std::int32_t* flags, detclock* counter);
void lu_cand_reset_scan(markowitz_lists* rec);
void lu_cand_insert_list(markowitz_lists* rec, std::int32_t k, const std::int32_t* list, const std::int32_t* counts,
                         detclock* counter);
void lu_cand_remove_list(markowitz_lists* rec, std::int32_t k, const std::int32_t* list, const std::int32_t* counts,
                         detclock* counter);
void lu_cand_move(markowitz_lists* rec, std::int32_t j, std::int32_t old_count, std::int32_t new_count);
std::int32_t lu_cand_first(markowitz_lists* rec, double* key, detclock* counter);
std::int32_t lu_cand_next(markowitz_lists* rec, double* key, detclock* counter);
void lu_cand_park(markowitz_lists* rec, std::int32_t j, std::int32_t c);
void lu_cand_restore_parked(markowitz_lists* rec, const std::int32_t* flags, const std::int32_t* counts,
                            detclock* counter);

}  // namespace zelmo
