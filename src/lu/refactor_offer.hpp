// Offering further columns to the refactorization route's pivot loop
// (internal to the LU area). An offer chooses among an offered list (the
// reserve pool, the nucleus list or short structural columns) the columns
// that fit triangularly on the rows no candidate touches, then, when asked,
// the columns that reach each uncovered row once the eliminations done are
// applied, and lets them enter the elimination where it stands. A choice
// too large to enter in place becomes a restart request instead: the
// columns are appended to the candidate list and the kernel starts over.
#pragma once

#include <cstdint>

#include "lu/fresh_work.hpp"

namespace zelmo {

// Status of the pivot loop when an offer asked for a restart; the kernel
// turns it into 0 with the request set and never hands it further.
inline constexpr int kLuRefacRestart = 9101;

// Offers the list (*noffer entries of offer; the columns examined leave
// it) with the wanted count want. uncovered: run the search over the rows
// still without pivot; priority_mode: only rows of priority below the
// threshold count as uncovered, and an inserted column must reach one.
// *added receives the number of columns that entered the elimination.
// 0, 1001, or the code of the insertion.
template <class V, class P>
int lu_refac_offer_columns(FreshWork<V, P>& W, std::int32_t* noffer, std::int32_t* offer, std::int32_t want,
                           bool uncovered, bool priority_mode, std::int32_t* added);

// Offers columns of the list in order until want of them entered the
// elimination; the columns examined leave the list, the others stay in
// order. *added receives the number that entered. 0 or 1001.
template <class V, class P>
int lu_refac_insert_list(FreshWork<V, P>& W, std::int32_t* nlist, std::int32_t* list, std::int32_t want,
                         std::int32_t* added);

// Makes every list enter one column at a time, as a reference for the
// batched insertion (tests only; process-wide).
void lu_refac_insert_one_by_one(bool on);

// Frees the offer routine's state kept for the attempt.
template <class V, class P>
void lu_refac_offer_free(FreshWork<V, P>& W);

// The most candidates the offers may bring the set to: floor(1.5 m).
inline std::int32_t lu_refac_cand_limit(std::int32_t m) {
    const double l = 1.5 * static_cast<double>(m);
    return l >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(l);
}

}  // namespace zelmo
