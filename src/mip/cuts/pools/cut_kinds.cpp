// The 31 cut kinds: their row-name letters, node-log labels, summary lines
// and the callback items that report their counts.
#include <cstdio>
#include <cstring>

#include "mip/cuts/pools/cut_pool.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Letters are not unique: the purged user-cut kinds print as user cuts,
// enumerated covers as covers, GCS rows share the lazy-constraint letter.
constexpr char kLetters[] = "vgfqrmpdizFanoLutsIBRExjtvuucMN";
// sizeof counts the terminating zero, hence the + 1. This catches a missing or extra letter, but
// not letters in the wrong order: position k must belong to kind k.
static_assert(sizeof(kLetters) == kCutKindCount + 1, "one letter per kind");

// Indexed by kind like kLetters. Too few names still compile and leave null entries at the end, so
// a new kind needs its name added here by hand.
constexpr const char* kNames[kCutKindCount + 1] = {
    "Covers",    "GUBcuts",    "Flowcuts",   "Cliques",   "Fract",     "MIRcuts",   "Flowpaths", "Disjcuts",
    "Impl Bds",  "ZeroHalf",   "MCF",        "Local Cov", "Tighten",   "ObjDisj",   "LiftProj",  "User",
    "Table",     "Pool",       "Local Imp",  "BQP",       "RLT",       "Benders",   "Discard",   "Local Cut",
    "GCS",       "EnumCover",  "UserPurge1", "UserPurge2", "Cone",     "McCormick", "Node Cut",  nullptr};

// Summary lines, by the kind that leads the family; the two spaces before
// the count are part of the line.
struct summary_line {
    int kind;
    // Must hold exactly one %lld, since the writer passes a single long long.
    const char* format;
};
// Table order is print order. A kind that is neither listed here nor added to a listed one, such
// as kCutLocalCover, gets no line.
constexpr summary_line kSummary[] = {
    {kCutCover, "Cover cuts applied:  %lld\n"},
    {kCutGubCover, "GUB cover cuts applied:  %lld\n"},
    {kCutFlowCover, "Flow cuts applied:  %lld\n"},
    {kCutClique, "Clique cuts applied:  %lld\n"},
    {kCutFractional, "Gomory fractional cuts applied:  %lld\n"},
    {kCutMir, "Mixed integer rounding cuts applied:  %lld\n"},
    {kCutFlowPath, "Flow path cuts applied:  %lld\n"},
    {kCutDisjunctive, "Disjunctive cuts applied:  %lld\n"},
    {kCutImpliedBound, "Implied bound cuts applied:  %lld\n"},
    {kCutZeroHalf, "Zero-half cuts applied:  %lld\n"},
    {kCutMcf, "Multi commodity flow cuts applied:  %lld\n"},
    {kCutTightening, "Tightening cuts applied:  %lld\n"},
    {kCutObjDisjunction, "Objective disjunction cuts applied:  %lld\n"},
    {kCutLiftProject, "Lift and project cuts applied:  %lld\n"},
    {kCutUser, "User cuts applied:  %lld\n"},
    {kCutLazy, "Lazy constraints applied:  %lld\n"},
    {kCutSolnPool, "Solution pool cuts applied:  %lld\n"},
    {kCutBenders, "Benders cuts applied:  %lld\n"},
    {kCutCone, "Cone linearizations applied:  %lld\n"},
};

struct callback_item {
    int which;
    int kind;
};
// The table-cut item is answered with the count of kCutLazy.
constexpr callback_item kCallbackItems[] = {
    {ZLM_CALLBACK_INFO_COVER_COUNT, kCutCover},
    {ZLM_CALLBACK_INFO_GUBCOVER_COUNT, kCutGubCover},
    {ZLM_CALLBACK_INFO_FLOWCOVER_COUNT, kCutFlowCover},
    {ZLM_CALLBACK_INFO_CLIQUE_COUNT, kCutClique},
    {ZLM_CALLBACK_INFO_FRACCUT_COUNT, kCutFractional},
    {ZLM_CALLBACK_INFO_MIRCUT_COUNT, kCutMir},
    {ZLM_CALLBACK_INFO_FLOWPATH_COUNT, kCutFlowPath},
    {ZLM_CALLBACK_INFO_DISJCUT_COUNT, kCutDisjunctive},
    {ZLM_CALLBACK_INFO_IMPLBD_COUNT, kCutImpliedBound},
    {ZLM_CALLBACK_INFO_ZEROHALFCUT_COUNT, kCutZeroHalf},
    {ZLM_CALLBACK_INFO_MCFCUT_COUNT, kCutMcf},
    {ZLM_CALLBACK_INFO_LANDPCUT_COUNT, kCutLiftProject},
    {ZLM_CALLBACK_INFO_USERCUT_COUNT, kCutUser},
    {ZLM_CALLBACK_INFO_TABLECUT_COUNT, kCutLazy},
    {ZLM_CALLBACK_INFO_SOLNPOOLCUT_COUNT, kCutSolnPool},
};

}  // namespace

// The row loader puts this letter before a number, so kind 0 with number 12 gives "v12". The range
// test also keeps kind == kCutKindCount from returning the string's terminating zero.
char cut_kind_letter(int kind) { return kind >= 0 && kind < kCutKindCount ? kLetters[kind] : '?'; }

const char* cut_kind_name(int kind) { return kind >= 0 && kind < kCutKindCount ? kNames[kind] : nullptr; }

// The null entry after the last name lets a caller walk the table without knowing the count.
const char* const* cut_kind_name_table() { return kNames; }

// Null for a kind without a line of its own, including those counted under another kind, such as
// kCutEnumCover.
const char* cut_kind_summary_format(int kind) {
    for (const summary_line& s : kSummary)
        if (s.kind == kind) return s.format;
    return nullptr;
}

// Folded kinds still return their own count when asked for directly, so adding up the totals of
// all kinds would count them twice.
long long cut_kind_summary_total(const int* counters, int kind) {
    // counters needs all kCutKindCount entries, because a family total also reads entries other
    // than kind.
    if (counters == nullptr || kind < 0 || kind >= kCutKindCount) return 0;
    long long n = counters[kind];
    if (kind == kCutCover) n += counters[kCutEnumCover];
    if (kind == kCutImpliedBound) n += counters[kCutLocalImplied];
    // The cast makes the sum 64-bit: two purged counts of 2000000000 give 4000000000 instead of
    // overflowing int.
    if (kind == kCutUser) n += static_cast<long long>(counters[kCutUserPurged1]) + counters[kCutUserPurged2];
    return n;
}

// Returns the length of the full text without its terminating zero, whether or not it fitted, so a
// call with a null buf measures it. The text is complete when the result is below size.
long long cut_summary_write(const int* counters, char* buf, long long size) {
    long long used = 0;
    if (buf != nullptr && size > 0) buf[0] = '\0';
    char line[96];
    for (const summary_line& s : kSummary) {
        const long long n = cut_kind_summary_total(counters, s.kind);
        if (n == 0) continue;
        const int len = std::snprintf(line, sizeof line, s.format, n);
        // The strict comparison leaves room for the terminating zero, which the next line
        // overwrites. With size 40, a first line of 23 characters is copied and a second of 24 is
        // not, as 47 >= 40.
        if (buf != nullptr && used + len < size) std::memcpy(buf + used, line, static_cast<std::size_t>(len) + 1);
        // Counting a line that did not fit keeps used at or above size, so no later, shorter line
        // can slip in after the gap.
        used += len;
    }
    return used;
}

// result must point to an int. A null set reports 0 with success, and larger totals are capped:
// 3000000000 is stored as 2147483647.
int lim_get_callback_info_mip(const cut_pool_set* set, int which, void* result) {
    if (result == nullptr) return ZLMERR_NULL_POINTER;
    for (const callback_item& item : kCallbackItems) {
        if (item.which != which) continue;
        // The items report totals over the search: a private worker set adds
        // its parent's published counts to its own pending ones.
        const long long n = set == nullptr ? 0 : cpool_set_kind_total(set, item.kind) +
                                                     (item.kind == kCutCover ? cpool_set_kind_total(set, kCutEnumCover)
                                                      : item.kind == kCutUser
                                                          ? cpool_set_kind_total(set, kCutUserPurged1) +
                                                                cpool_set_kind_total(set, kCutUserPurged2)
                                                          : 0);
        *static_cast<int*>(result) = n > 2147483647 ? 2147483647 : static_cast<int>(n);
        return 0;
    }
    // An unknown item leaves *result untouched.
    return ZLMERR_BAD_ARGUMENT;
}

}  // namespace zelmo
