// The MIP data entries of special ordered sets, priority orders and MIP
// starts run through the same script in the three widths: statuses, the
// lines printed (range lines name the member called), the data read back,
// and arguments refused with the problem unchanged while the data check is
// off. The 32-bit width is held to the expected transcript and the other
// two to the 32-bit one.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/surplus_out.hpp"
#include "common/width_script.hpp"
#include "mip/mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

using i64 = long long;

// One width of the set entries, seen through 64-bit counts and begins; the
// narrow widths convert on the way in and out.
struct sos_width {
    const char* prefix;  // "ZLM", "ZLMS" or "ZLML"
    // The last argument picks between the two entries of a width: true calls its copy entry, false
    // its add entry. One pointer serves both because their argument lists are the same.
    int (*add)(ZLMCENVptr, ZLMLPptr, int, i64, const char*, const i64*, const int*, const double*,
               char const* const*, bool copy);
    // Arguments in order: member count, set types, begins, members, weights, the space in the last
    // two arrays, the surplus, then the first and last set wanted, both inclusive.
    int (*get)(ZLMCENVptr, ZLMCLPptr, i64*, char*, i64*, int*, double*, i64, i64*, int, int);
    int (*names)(ZLMCENVptr, ZLMCLPptr, char**, char*, i64, i64*, int, int);
    int (*del)(ZLMCENVptr, ZLMLPptr, int, int);
    // The mark array is read and written: nonzero deletes the set, and on return an entry holds
    // the new index of a set that stays or -1 for one that went.
    int (*delset)(ZLMCENVptr, ZLMLPptr, int*);
    int (*num)(ZLMCENVptr, ZLMCLPptr);
    int (*index)(ZLMCENVptr, ZLMCLPptr, const char*, int*);
    int (*infeas)(ZLMCENVptr, ZLMCLPptr, const double*, double*, int, int);
};

// Copies n begins into the count type of the entry to be called. A null array or a count of zero
// or less gives an empty vector, so a script step with count -1 reads nothing here and the entry
// itself gets to refuse the count.
template <class Nz>
std::vector<Nz> narrow_begins(const i64* beg, int n) {
    std::vector<Nz> out;
    if (beg != nullptr)
        for (int i = 0; i < n; ++i) out.push_back(static_cast<Nz>(beg[i]));
    return out;
}

// The narrow getters take int begins and counts; the lambdas below copy
// them into the 64-bit view the script reads.
template <auto Get>
int get_narrow(ZLMCENVptr e, ZLMCLPptr l, i64* nz, char* t, i64* beg, int* ind, double* wt, i64 space, i64* surplus,
               int b, int en) {
    // The value -7 marks an output the entry did not write. It is copied back whatever the status,
    // so after a refused call the caller may find -7 here where the 64-bit entry would leave the
    // caller's own value. Log these outputs only after calls that fill them.
    int nz32 = -7, surplus32 = -7;
    // One begin per set in the inclusive range: sets 1..2 need 2 entries. A reversed range or a
    // null array needs none, which also keeps a negative length from turning into a huge unsigned
    // size.
    std::vector<int> beg32(beg != nullptr && en >= b ? static_cast<std::size_t>(en - b + 1) : 0, -7);
    // A null output stays null on the way in, so that the entry's own check for missing arguments
    // is what the script sees, not a pointer to a local.
    const int st = Get(e, l, nz != nullptr ? &nz32 : nullptr, t, beg != nullptr ? beg32.data() : nullptr, ind, wt,
                       static_cast<int>(space), surplus != nullptr ? &surplus32 : nullptr, b, en);
    if (nz != nullptr) *nz = nz32;
    if (surplus != nullptr) *surplus = surplus32;
    // Writes the full length of the requested range even when the call was refused, so the
    // caller's array must have room for en - b + 1 begins, including for ranges that reach past
    // the last set.
    for (std::size_t k = 0; k < beg32.size(); ++k) beg[k] = beg32[k];
    return st;
}

// Add and Copy are template arguments, not parameters, so an instance is a plain function that
// fits the table's pointer type while knowing its two entries and its count type.
template <class Nz, auto Add, auto Copy>
int add_as(ZLMCENVptr e, ZLMLPptr l, int n, i64 nz, const char* t, const i64* beg, const int* ind, const double* wt,
           char const* const* names, bool copy) {
    std::vector<Nz> b = narrow_begins<Nz>(beg, n);
    // Nullness is taken from the caller's pointer and not from the vector, whose data() says
    // nothing reliable about it when the vector is empty. The step with null begins depends on
    // this.
    const Nz* bp = beg != nullptr ? b.data() : nullptr;
    return copy ? Copy(e, l, n, static_cast<Nz>(nz), t, bp, ind, wt, names)
                : Add(e, l, n, static_cast<Nz>(nz), t, bp, ind, wt, names);
}

// The 32-bit row must stay first, since the later rows are compared with its log. The ZLMS name
// getter already takes 64-bit sizes and needs no adapter, though the begins of that width are
// still int.
const sos_width kSosWidths[] = {
    {"ZLM", add_as<int, ZLMaddsos, ZLMcopysos>, get_narrow<ZLMgetsos>,
     [](ZLMCENVptr e, ZLMCLPptr l, char** n, char* s, i64 sz, i64* sur, int b, int en) {
         // Same treatment as in get_narrow: a 32-bit local stands in for the surplus, a null
         // pointer is passed on as null, and the value is widened after the call.
         int sur32 = -7;
         const int st = ZLMgetsosname(e, l, n, s, static_cast<int>(sz), sur != nullptr ? &sur32 : nullptr, b, en);
         if (sur != nullptr) *sur = sur32;
         return st;
     },
     ZLMdelsos, ZLMdelsetsos, ZLMgetnumsos, ZLMgetsosindex, ZLMgetsosinfeas},
    {"ZLMS", add_as<int, ZLMSaddsos, ZLMScopysos>, get_narrow<ZLMSgetsos>, ZLMSgetsosname, ZLMSdelsos,
     ZLMSdelsetsos, ZLMSgetnumsos, ZLMSgetsosindex, ZLMSgetsosinfeas},
    {"ZLML", add_as<ZLMCNT, ZLMLaddsos, ZLMLcopysos>, ZLMLgetsos, ZLMLgetsosname, ZLMLdelsos, ZLMLdelsetsos,
     ZLMLgetnumsos, ZLMLgetsosindex, ZLMLgetsosinfeas},
};

// Twelve significant digits keep 1 + 1e-9 apart from 1, as 1.000000001, while whole weights print
// without a fraction, such as 3. The buffer holds the longest text this format can give.
std::string weight(double w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.12g", w);
    return buf;
}

// Adds to the shared script base the one reader that needs the problem at hand. The environment,
// the problem, the collected error text and the note and compare steps are inherited.
class MipDataWidths : public testutil::WidthScript<MipTest> {
protected:
    // The stored sets as text: letter, members and weights, one per set.
    std::string sos_text(const sos_width& w) {
        const int n = w.num(env_, lp_);
        // Without this return the getter would be asked for the range 0..-1.
        if (n == 0) return "{}";
        i64 nz = 0, surplus = 0;
        std::vector<char> t(static_cast<std::size_t>(n));
        std::vector<i64> beg(static_cast<std::size_t>(n));
        // A size query: with no space the surplus comes back as minus the number of members, and
        // the second call passes exactly that much space. Its status is not looked at, because a
        // shortage is the expected answer.
        w.get(env_, lp_, &nz, t.data(), beg.data(), nullptr, nullptr, 0, &surplus, 0, n - 1);
        // The extra element keeps data() non-null even when the stored sets have no members at
        // all.
        std::vector<int> ind(static_cast<std::size_t>(-surplus) + 1);
        std::vector<double> wt(ind.size());
        if (w.get(env_, lp_, &nz, t.data(), beg.data(), ind.data(), wt.data(), -surplus, &surplus, 0, n - 1) != 0)
            return "error";
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += std::string("{") + t[i];
            // A set ends where the next one begins, and the last one ends at the total count. With
            // begins 0, 2, 4, 6 and a total of 9, the fourth set covers positions 6 to 8.
            for (i64 k = beg[i]; k < (i + 1 < n ? beg[i + 1] : nz); ++k)
                out += " " + std::to_string(ind[k]) + ":" + weight(wt[k]);
            out += "}";
        }
        return out;
    }
};

// What the 32-bit width answers.
const std::vector<std::string> kSosTranscript = {
    "add 0 -> 0",
    "add -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "add nz -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "member 4 -> 1201 | ZELMO Error  1201: Column index 1 out of range.\n",
    "member -1 -> 1201 | ZELMO Error  1201: Column index 0 out of range.\n",
    "begins down -> 1226 | ZELMO Error  1226: Array entry 1 not ascending.\n",
    "begin past nz -> 1226 | ZELMO Error  1226: Array entry 1 not ascending.\n",
    "members NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "types NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "begins NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "weights 1e-12 apart -> 3010 | ZELMO Error  3010: Set does not have unique weights.\n",
    "sets {} count 0",
    "weights 1e-9 apart -> 0",
    "add two -> 0",
    "add one more -> 0",
    "sets {2 1:1 0:1.000000001}{1 0:1 1:2}{2 2:3 3:4}{1 1:1 2:2 0:3}",
    "names size query -> 1207",
    "surplus -57",
    "names -> 0",
    "s1,alpha,beta,s4, surplus 40",
    "names NULL with store -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "names range -> 1200 | ZELMO Error  1206: ZLMgetsosname: 'end' value 4 is greater than 3.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "index beta -> 0",
    "at 2",
    "index none -> 1210",
    "index NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "get space 0 -> 1207",
    "surplus -4 beg 0,0 types 12",
    "get space 4 -> 0",
    "get surplus NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "get range -> 1200 | ZELMO Error  1206: ZLMgetsos: 'end' value 4 is greater than 3.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "infeas -> 0",
    "zero 1111",
    "infeas out NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "infeas range -> 1200 | ZELMO Error  1206: ZLMgetsosinfeas: 'end' value 4 is greater than 3.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "del 2..1 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "del 0..4 -> 1200 | ZELMO Error  1206: ZLMdelsos: 'end' value 4 is greater than 3.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "del 0..0 -> 0",
    "delset -> 0",
    "marks 0-11",
    "sets {1 0:1 1:2}{1 1:1 2:2 0:3}",
    "copy 0 -> 0",
    "count 0",
    "index without sets -> 1219 | ZELMO Error  1219: No names exist.\n",
};

// Each width replays the whole script on its own problem. The steps build on each other: the sets
// added early are the ones named, read, tested and deleted later, so inserting or moving a step
// changes the indices and texts of those after it.
TEST_F(MipDataWidths, SpecialOrderedSetsAgreeInEveryWidth) {
    // Lives outside the loop so that the log of the first width is still there when the next ones
    // are compared.
    std::vector<std::string> first;
    for (const sos_width& w : kSosWidths) {
        // The problem is replaced for every width, otherwise sets left by one width would shift
        // the indices and default names of the next.
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_MILP), 0);
        std::vector<std::string> log;
        const i64 b0[] = {0}, b2[] = {0, 2}, bdown[] = {2, 1}, bpast[] = {0, 9};
        // The bad member sits at position 1 in one array and at position 0 in the other, so the
        // index in the message shows that the entry reports the position and not the column.
        const int m3[] = {0, 1, 2}, m4[] = {0, 1, 2, 3}, bad_hi[] = {0, 4}, bad_lo[] = {-1, 2};
        // The weights are deliberately not ascending in two of these arrays. Sets come back sorted
        // by weight: members 0, 1, 2 with weights 3, 1, 2 read as 1:1 2:2 0:3.
        const double w3[] = {3, 1, 2}, w4[] = {1, 2, 3, 4}, close12[] = {1.0, 1.0 + 1e-12},
                     close9[] = {1.0 + 1e-9, 1.0};
        const char* nm[] = {"alpha", "beta"};
        // Counts: 0 adds nothing whatever the arrays, -1 is refused first.
        note(log, "add 0", w.add(env_, lp_, 0, 5, nullptr, nullptr, nullptr, nullptr, nullptr, false));
        note(log, "add -1", w.add(env_, lp_, -1, 0, "1", b0, m3, w3, nm, false));
        // Everything else in this call is valid, so the negative member count alone explains the
        // refusal.
        note(log, "add nz -1", w.add(env_, lp_, 1, -1, "1", b0, m3, w3, nullptr, false));
        // With the data check off the workers still refuse what they would
        // index with; nothing is stored.
        note(log, "member 4", w.add(env_, lp_, 1, 2, "1", b0, bad_hi, w3, nullptr, false));
        note(log, "member -1", w.add(env_, lp_, 1, 2, "1", b0, bad_lo, w3, nullptr, false));
        // Both begins lie within the three members, so only their order is wrong: 1 after 2.
        note(log, "begins down", w.add(env_, lp_, 2, 3, "12", bdown, m3, w3, nullptr, false));
        // These begins do ascend, but 9 lies beyond the three members. Sets answer this with the
        // same status as descending begins, whereas MIP starts answer it with 1200.
        note(log, "begin past nz", w.add(env_, lp_, 2, 3, "12", bpast, m3, w3, nullptr, false));
        // This step and the next two take away one array at a time while three members are
        // announced, so that each missing array is refused on its own account.
        note(log, "members NULL", w.add(env_, lp_, 1, 3, "1", b0, nullptr, w3, nullptr, false));
        note(log, "types NULL", w.add(env_, lp_, 1, 3, nullptr, b0, m3, w3, nullptr, false));
        note(log, "begins NULL", w.add(env_, lp_, 1, 3, "1", nullptr, m3, w3, nullptr, false));
        // Together with the 1e-9 step below, this brackets the gap at which two weights count as
        // equal: 1e-12 is refused as a duplicate and 1e-9 is accepted.
        note(log, "weights 1e-12 apart", w.add(env_, lp_, 1, 2, "1", b0, m3, close12, nullptr, false));
        // An empty list and a count of 0 show that none of the refused calls left a set behind.
        log.push_back("sets " + sos_text(w) + " count " + std::to_string(w.num(env_, lp_)));
        // sos_text calls the getter without going through note, so any text it caused is dropped
        // here before it can end up in the next logged line.
        errors_.clear();
        // Stored as set 0 with its members swapped, 1:1 before 0:1.000000001, because the smaller
        // weight belongs to the second member.
        note(log, "weights 1e-9 apart", w.add(env_, lp_, 1, 2, "2", b0, m3, close9, nullptr, false));
        // Begins 0 and 2 split four members into two sets: type 1 with columns 0 and 1, and type 2
        // with columns 2 and 3. They become sets 1 and 2, named alpha and beta.
        note(log, "add two", w.add(env_, lp_, 2, 4, "12", b2, m4, w4, nm, false));
        // The fourth set, again without a name, checks that a default name follows the position in
        // the problem: it is s4, although only two sets are unnamed.
        note(log, "add one more", w.add(env_, lp_, 1, 3, "1", b0, m3, w3, nullptr, false));
        log.push_back("sets " + sos_text(w));
        errors_.clear();
        // Names: the first set, added without one, has its default name.
        {
            i64 surplus = 0;
            // Null arrays are accepted here because the space is 0. With a space of 8, further
            // down, the same null name array is refused.
            note(log, "names size query", w.names(env_, lp_, nullptr, nullptr, 0, &surplus, 0, 3));
            log.push_back("surplus " + std::to_string(surplus));
            std::vector<char> store(static_cast<std::size_t>(-surplus));
            std::vector<char*> p(4);
            // The size asked for can exceed what is used. The query gives -57, but s1, alpha, beta
            // and s4 with their terminators take 3 + 6 + 5 + 3 = 17 bytes, so 40 are left over.
            note(log, "names", w.names(env_, lp_, p.data(), store.data(), -surplus, &surplus, 0, 3));
            std::string all;
            for (char* s : p) all += std::string(s) + ",";
            log.push_back(all + " surplus " + std::to_string(surplus));
            note(log, "names NULL with store", w.names(env_, lp_, nullptr, store.data(), 8, &surplus, 0, 3));
            // There are four sets, so 4 is one past the last valid end. The answer has two lines:
            // the first names the entry and the bad value, the second gives the status.
            note(log, "names range", w.names(env_, lp_, p.data(), store.data(), 8, &surplus, 0, 4));
            int at = -1;
            note(log, "index beta", w.index(env_, lp_, "beta", &at));
            log.push_back("at " + std::to_string(at));
            // An unknown set name gives a status without any text, unlike an unknown MIP start
            // name, which prints a message.
            note(log, "index none", w.index(env_, lp_, "gamma", &at));
            note(log, "index NULL", w.index(env_, lp_, "beta", nullptr));
        }
        // Reading with too little space.
        {
            i64 nz = -1, surplus = -1, beg[2] = {-1, -1};
            char t[2] = {};
            int ind[4];
            double wt[4];
            // Sets 1 and 2 have two members each, so the surplus is -4. Types are delivered even
            // without space for members, while both begins read 0 because no member was placed.
            note(log, "get space 0", w.get(env_, lp_, &nz, t, beg, nullptr, nullptr, 0, &surplus, 1, 2));
            // The type array has no terminator, hence the explicit length of 2.
            log.push_back("surplus " + std::to_string(surplus) + " beg " + std::to_string(beg[0]) + "," +
                          std::to_string(beg[1]) + " types " + std::string(t, 2));
            note(log, "get space 4", w.get(env_, lp_, &nz, t, beg, ind, wt, 4, &surplus, 1, 2));
            // The space would be enough, so this shows that the surplus pointer is required in any
            // case.
            note(log, "get surplus NULL", w.get(env_, lp_, &nz, t, beg, ind, wt, 4, nullptr, 1, 2));
            note(log, "get range", w.get(env_, lp_, &nz, t, beg, ind, wt, 4, &surplus, 3, 4));
        }
        // Infeasibilities at x = (1, 1, 0, 0): set 2 is of type 1 with two
        // nonzero members.
        {
            const double x[] = {1, 1, 0, 0};
            // Starting at -1 makes an entry that was not written fail both tests below, == 0 and >
            // 0, and show up as a 0 in the logged line.
            double out[4] = {-1, -1, -1, -1};
            note(log, "infeas", w.infeas(env_, lp_, x, out, 0, 3));
            // Sets 0 and 2 are of type 2: one has two adjacent nonzeros, which is allowed, the
            // other has none, so both give 0. Sets 1 and 3 are of type 1 and contain columns 0 and
            // 1, both nonzero, so both give a positive value. The line therefore reads 1111.
            log.push_back("zero " + std::to_string(out[0] == 0) + std::to_string(out[1] > 0) +
                          std::to_string(out[2] == 0) + std::to_string(out[3] > 0));
            note(log, "infeas out NULL", w.infeas(env_, lp_, x, nullptr, 0, 3));
            note(log, "infeas range", w.infeas(env_, lp_, x, out, 0, 4));
        }
        // Deletion by range and by marks.
        note(log, "del 2..1", w.del(env_, lp_, 2, 1));
        note(log, "del 0..4", w.del(env_, lp_, 0, 4));
        // Removes the set with the close weights. The others move down by one, so alpha is now set
        // 0, beta set 1 and s4 set 2, which is the numbering the marks below refer to.
        note(log, "del 0..0", w.del(env_, lp_, 0, 0));
        int marks[] = {0, 1, 0};
        note(log, "delset", w.delset(env_, lp_, marks));
        // Beta goes, so the marks come back as 0, -1, 1. Printed without separators they read
        // 0-11.
        log.push_back("marks " + std::to_string(marks[0]) + std::to_string(marks[1]) + std::to_string(marks[2]));
        log.push_back("sets " + sos_text(w));
        errors_.clear();
        // Copying replaces what is stored, so a copy of zero sets empties the list, where adding
        // zero sets at the start of the script changed nothing.
        note(log, "copy 0", w.add(env_, lp_, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, true));
        log.push_back("count " + std::to_string(w.num(env_, lp_)));
        int at = 0;
        // With no sets left the lookup answers 1219, no names exist, and not the 1210 it gives
        // when sets exist but the name does not match.
        note(log, "index without sets", w.index(env_, lp_, "alpha", &at));

        compare(log, first, w.prefix, kSosTranscript);
    }
}

// One width of the order and MIP-start entries, through 64-bit counts.
struct start_width {
    const char* prefix;
    // Orders have at most one entry per column listed and use int counts in all three widths, so
    // the order entries go into the table without adapters.
    int (*copy_order)(ZLMCENVptr, ZLMLPptr, int, const int*, const int*, const int*);
    int (*get_order)(ZLMCENVptr, ZLMCLPptr, int*, int*, int*, int*, int, int*);
    int (*add)(ZLMCENVptr, ZLMLPptr, int, i64, const i64*, const int*, const double*, const int*,
               char const* const*);
    // The first array lists the indices of the starts to change. It is int in all widths and is
    // passed on as it is, while the begins and the count after it are converted.
    int (*chg)(ZLMCENVptr, ZLMLPptr, int, const int*, i64, const i64*, const int*, const double*, const int*);
    int (*get)(ZLMCENVptr, ZLMCLPptr, i64*, i64*, int*, double*, int*, i64, i64*, int, int);
    int (*names)(ZLMCENVptr, ZLMCLPptr, char**, char*, i64, i64*, int, int);
    int (*del)(ZLMCENVptr, ZLMLPptr, int, int);
    int (*delset)(ZLMCENVptr, ZLMLPptr, int*);
    int (*num)(ZLMCENVptr, ZLMCLPptr);
    int (*index)(ZLMCENVptr, ZLMCLPptr, const char*, int*);
};

template <class Nz, auto Add>
int add_starts_as(ZLMCENVptr e, ZLMLPptr l, int n, i64 nz, const i64* beg, const int* ind, const double* val,
                  const int* effort, char const* const* names) {
    std::vector<Nz> b = narrow_begins<Nz>(beg, n);
    return Add(e, l, n, static_cast<Nz>(nz), beg != nullptr ? b.data() : nullptr, ind, val, effort, names);
}

template <class Nz, auto Chg>
int chg_starts_as(ZLMCENVptr e, ZLMLPptr l, int n, const int* which, i64 nz, const i64* beg, const int* ind,
                  const double* val, const int* effort) {
    std::vector<Nz> b = narrow_begins<Nz>(beg, n);
    return Chg(e, l, n, which, static_cast<Nz>(nz), beg != nullptr ? b.data() : nullptr, ind, val, effort);
}

// The counterpart of get_narrow for starts, which have effort levels in place of types. The same
// rules hold: -7 marks an unwritten output, and beg must have room for the whole requested range.
template <auto Get>
int get_starts_narrow(ZLMCENVptr e, ZLMCLPptr l, i64* nz, i64* beg, int* ind, double* val, int* effort, i64 space,
                      i64* surplus, int b, int en) {
    int nz32 = -7, surplus32 = -7;
    std::vector<int> beg32(beg != nullptr && en >= b ? static_cast<std::size_t>(en - b + 1) : 0, -7);
    const int st = Get(e, l, nz != nullptr ? &nz32 : nullptr, beg != nullptr ? beg32.data() : nullptr, ind, val,
                       effort, static_cast<int>(space), surplus != nullptr ? &surplus32 : nullptr, b, en);
    if (nz != nullptr) *nz = nz32;
    if (surplus != nullptr) *surplus = surplus32;
    for (std::size_t k = 0; k < beg32.size(); ++k) beg[k] = beg32[k];
    return st;
}

const start_width kStartWidths[] = {
    {"ZLM", ZLMcopyorder, ZLMgetorder, add_starts_as<int, ZLMaddmipstarts>, chg_starts_as<int, ZLMchgmipstarts>,
     get_starts_narrow<ZLMgetmipstarts>,
     [](ZLMCENVptr e, ZLMCLPptr l, char** n, char* s, i64 sz, i64* sur, int b, int en) {
         int sur32 = -7;
         const int st =
             ZLMgetmipstartname(e, l, n, s, static_cast<int>(sz), sur != nullptr ? &sur32 : nullptr, b, en);
         if (sur != nullptr) *sur = sur32;
         return st;
     },
     ZLMdelmipstarts, ZLMdelsetmipstarts, ZLMgetnummipstarts, ZLMgetmipstartindex},
    {"ZLMS", ZLMScopyorder, ZLMSgetorder, add_starts_as<int, ZLMSaddmipstarts>,
     chg_starts_as<int, ZLMSchgmipstarts>, get_starts_narrow<ZLMSgetmipstarts>, ZLMSgetmipstartname,
     ZLMSdelmipstarts, ZLMSdelsetmipstarts, ZLMSgetnummipstarts, ZLMSgetmipstartindex},
    {"ZLML", ZLMLcopyorder, ZLMLgetorder, add_starts_as<ZLMCNT, ZLMLaddmipstarts>,
     chg_starts_as<ZLMCNT, ZLMLchgmipstarts>, ZLMLgetmipstarts, ZLMLgetmipstartname, ZLMLdelmipstarts,
     ZLMLdelsetmipstarts, ZLMLgetnummipstarts, ZLMLgetmipstartindex},
};

// Joins n values with commas, and gives an empty string for a count of zero or less. Callers pass
// a count just read, so the getter has to have succeeded first.
std::string ints(const int* v, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? "," : "") + std::to_string(v[k]);
    return s;
}

// What the 32-bit width answers.
const std::vector<std::string> kOrderTranscript = {
    "copy on LP -> 3003 | ZELMO Error  3003: Not a mixed-integer problem.\n",
    "get on LP -> 3003 | ZELMO Error  3003: Not a mixed-integer problem.\n",
    "get none -> 3016 | ZELMO Error  3016: No priority order exists.\n",
    "copy -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "copy 0 NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "copy -> 0",
    "get space 0 -> 1207",
    "count 0 surplus -3",
    "get space 2 -> 1207 | ZELMO Error  1207: Insufficient array length.\n",
    "get surplus NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "get -> 0",
    "2,0,3 / 5,7,1 / 1,-1,0 surplus 1",
    "column 4 -> 1201 | ZELMO Error  1201: Column index 1 out of range.\n",
    "column -1 -> 1201 | ZELMO Error  1201: Column index 0 out of range.\n",
    "get after refusal -> 3016 | ZELMO Error  3016: No priority order exists.\n",
    "indices only -> 0",
    "get -> 0",
    "2,0 / 0,0 / 0,0",
    "copy 0 -> 0",
    "get none -> 3016 | ZELMO Error  3016: No priority order exists.\n",
    "get generated -> 0",
    "generated 1,3 / 1,2",
    "negative priority -> 3006 | ZELMO Error  3006: Negative priority entry 2.\n",
    "direction 2 -> 3007 | ZELMO Error  3007: Illegal direction entry 1.\n",
};

// The steps alternate between storing an order and reading it, because a copy replaces or removes
// the one before it. What a get answers depends on the last copy above it.
TEST_F(MipDataWidths, PriorityOrdersAgreeInEveryWidth) {
    std::vector<std::string> first;
    for (const start_width& w : kStartWidths) {
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        // Type 0 means no order is generated, so a get without a stored order answers 3016. The
        // setting belongs to the environment, which outlives the problem, and each pass ends with
        // it at 1, so it must be put back here.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 0), 0);
        std::vector<std::string> log;
        const int cols[] = {2, 0, 3}, prio[] = {5, 7, 1}, dirs[] = {1, -1, 0}, bad_hi[] = {0, 4}, bad_lo[] = {-1};
        int cnt = -1, surplus = -1, ind[4] = {-1, -1, -1, -1}, pr[4] = {-1, -1, -1, -1}, dr[4] = {-1, -1, -1, -1};
        // These two calls have to come before the change of problem type, as they test the refusal
        // on a pure LP.
        note(log, "copy on LP", w.copy_order(env_, lp_, 3, cols, prio, dirs));
        note(log, "get on LP", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, &surplus));
        ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_MILP), 0);
        note(log, "get none", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, &surplus));
        note(log, "copy -1", w.copy_order(env_, lp_, -1, cols, prio, dirs));
        // Count 0 with a null index array is refused, while count 0 with a real array, further
        // down, is accepted and removes the order.
        note(log, "copy 0 NULL", w.copy_order(env_, lp_, 0, nullptr, nullptr, nullptr));
        note(log, "copy", w.copy_order(env_, lp_, 3, cols, prio, dirs));
        // Space 0 is a silent size query: 1207 without text, count 0 and surplus -3 for three
        // entries. Space 2 in the later step is a real shortage, and the same status then comes
        // with a message.
        note(log, "get space 0", w.get_order(env_, lp_, &cnt, nullptr, nullptr, nullptr, 0, &surplus));
        log.push_back("count " + std::to_string(cnt) + " surplus " + std::to_string(surplus));
        note(log, "get space 2", w.get_order(env_, lp_, &cnt, ind, pr, dr, 2, &surplus));
        note(log, "get surplus NULL", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, nullptr));
        // Three entries in space for four leave a surplus of 1. They come back in the sequence in
        // which they were copied, 2, 0, 3, not sorted by column or priority.
        note(log, "get", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, &surplus));
        log.push_back(ints(ind, cnt) + " / " + ints(pr, cnt) + " / " + ints(dr, cnt) + " surplus " +
                      std::to_string(surplus));
        // Bad columns are refused with the data check off; the old order
        // has gone, as with every copy that reached the worker.
        note(log, "column 4", w.copy_order(env_, lp_, 2, bad_hi, nullptr, nullptr));
        note(log, "column -1", w.copy_order(env_, lp_, 1, bad_lo, nullptr, nullptr));
        note(log, "get after refusal", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, &surplus));
        // Without priorities and directions both read back as 0 for the two columns given.
        note(log, "indices only", w.copy_order(env_, lp_, 2, cols, nullptr, nullptr));
        note(log, "get", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, &surplus));
        log.push_back(ints(ind, cnt) + " / " + ints(pr, cnt) + " / " + ints(dr, cnt));
        note(log, "copy 0", w.copy_order(env_, lp_, 0, cols, nullptr, nullptr));
        note(log, "get none", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, &surplus));
        // An order generated from the costs of the integer columns when
        // none is stored.
        const int ints01[] = {1, 3};
        // Makes columns 1 and 3 integer. They are the only ones that appear in the generated
        // order, with priorities 1 and 2.
        ASSERT_EQ(ZLMchgctype(env_, lp_, 2, ints01, "II"), 0);
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_MIPORDTYPE, 1), 0);
        note(log, "get generated", w.get_order(env_, lp_, &cnt, ind, pr, dr, 4, &surplus));
        log.push_back("generated " + ints(ind, cnt) + " / " + ints(pr, cnt));
        // With the data check on, priorities and directions are tested.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 1), 0);
        // The offending values are at positions 2 and 1, which are the entry numbers the two
        // messages quote.
        const int neg[] = {1, 2, -1}, dir2[] = {0, 2, 0};
        note(log, "negative priority", w.copy_order(env_, lp_, 3, cols, neg, nullptr));
        note(log, "direction 2", w.copy_order(env_, lp_, 3, cols, nullptr, dir2));
        // The data check is an environment setting too. Left on, it would carry over into the next
        // width, whose bad-column steps are meant to run without it.
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, 0), 0);

        compare(log, first, w.prefix, kOrderTranscript);
    }
}

// What the 32-bit width answers.
const std::vector<std::string> kStartTranscript = {
    "add on LP -> 3003 | ZELMO Error  3003: Not a mixed-integer problem.\n",
    "add -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "add nz -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "chg none -> 3020 | ZELMO Error  3020: No MIP start exists.\n",
    "del none -> 3020 | ZELMO Error  3020: No MIP start exists.\n",
    "column 4 -> 1201 | ZELMO Error  1201: Column index 1 out of range.\n",
    "column -1 -> 1201 | ZELMO Error  1201: Column index 0 out of range.\n",
    "begins down -> 1226 | ZELMO Error  1226: Array entry 1 not ascending.\n",
    "begin past nz -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "values NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "begins NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "count 0",
    "add unnamed -> 0",
    "add named -> 0",
    "count 3",
    "chg effort -> 0",
    "chg -1 -> 1003 | ZELMO Error  1003: Bad argument to Callable Library routine..\n",
    "chg start 9 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "chg column 4 -> 1201 | ZELMO Error  1201: Column index 1 out of range.\n",
    "chg part NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "get space 0 -> 1207",
    "surplus -6",
    "get surplus NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "get range -> 1200 | ZELMO Error  1206: ZLMgetmipstarts: 'end' value 3 is greater than 2.\nZELMO Error  1200: Index is outside range of valid values.\n",
    "get -> 0",
    "nz 6 beg 035 cols 0,1,2,0,1,2 effort 1,1,2 surplus 0",
    "names size query -> 1207",
    "names -> 0",
    "m1,s1,s2",
    "names NULL with store -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
    "index s2 -> 0",
    "at 2",
    "index none -> 1210 | ZELMO Error  1210: Name not found.\n",
    "del 0..3 -> 1200 | ZELMO Error  1200: Index is outside range of valid values.\n",
    "delset -> 0",
    "marks 0,-1,1 count 2",
    "delset NULL -> 1004 | ZELMO Error  1004: Null pointer for required data.\n",
};

// The script first collects refusals on an empty list, then stores three starts, tries changes on
// them, and reads them back after the refused changes, so the later lines also prove that those
// left the data alone.
TEST_F(MipDataWidths, MipStartsAgreeInEveryWidth) {
    std::vector<std::string> first;
    for (const start_width& w : kStartWidths) {
        ZLMfreeprob(env_, &lp_);
        lp_ = make_problem();
        std::vector<std::string> log;
        // The same begins as in the set script: one start, two starts split at 2, descending, and
        // one beyond the announced count.
        const i64 b0[] = {0}, b2[] = {0, 2}, bdown[] = {2, 1}, bpast[] = {0, 9};
        const int c3[] = {0, 1, 2}, bad_hi[] = {0, 4}, bad_lo[] = {-1, 1}, effort[] = {1, 2}, one[] = {1};
        const double v3[] = {1, 2, 3};
        const char* nm[] = {"s1", "s2"};
        note(log, "add on LP", w.add(env_, lp_, 1, 3, b0, c3, v3, effort, nullptr));
        ASSERT_EQ(ZLMchgprobtype(env_, lp_, ZLMPROB_MILP), 0);
        note(log, "add -1", w.add(env_, lp_, -1, 0, b0, c3, v3, effort, nm));
        note(log, "add nz -1", w.add(env_, lp_, 1, -1, b0, c3, v3, effort, nullptr));
        // With no start stored, changing and deleting are both refused as 3020 and not as a bad
        // index.
        note(log, "chg none", w.chg(env_, lp_, 1, one, 0, nullptr, nullptr, nullptr, effort));
        note(log, "del none", w.del(env_, lp_, 0, 0));
        // Refused with the data check off, nothing stored.
        note(log, "column 4", w.add(env_, lp_, 1, 2, b0, bad_hi, v3, effort, nullptr));
        note(log, "column -1", w.add(env_, lp_, 1, 2, b0, bad_lo, v3, effort, nullptr));
        note(log, "begins down", w.add(env_, lp_, 2, 3, bdown, c3, v3, effort, nullptr));
        // Ascending but beyond the three values: here the answer is 1200, an index out of range,
        // where sets give 1226.
        note(log, "begin past nz", w.add(env_, lp_, 2, 3, bpast, c3, v3, effort, nullptr));
        note(log, "values NULL", w.add(env_, lp_, 1, 3, b0, c3, nullptr, effort, nullptr));
        note(log, "begins NULL", w.add(env_, lp_, 1, 3, nullptr, c3, v3, effort, nullptr));
        log.push_back("count " + std::to_string(w.num(env_, lp_)));
        // Start 0: columns 0, 1 and 2 at effort 1. Having no name, it is later listed as m1.
        note(log, "add unnamed", w.add(env_, lp_, 1, 3, b0, c3, v3, effort, nullptr));
        // Begins 0 and 2 with three values give s1 columns 0 and 1, and s2 column 2, at efforts 1
        // and 2.
        note(log, "add named", w.add(env_, lp_, 2, 3, b2, c3, v3, effort, nm));
        log.push_back("count " + std::to_string(w.num(env_, lp_)));
        // Changes: the effort alone, then bad start indices and columns.
        note(log, "chg effort", w.chg(env_, lp_, 1, one, 0, nullptr, nullptr, nullptr, effort));
        const int start9[] = {9};
        note(log, "chg -1", w.chg(env_, lp_, -1, one, 0, nullptr, nullptr, nullptr, effort));
        // Only starts 0 to 2 exist. The other arguments are valid, so the start index is what is
        // refused.
        note(log, "chg start 9", w.chg(env_, lp_, 1, start9, 1, b0, c3, v3, effort));
        note(log, "chg column 4", w.chg(env_, lp_, 1, one, 2, b0, bad_hi, v3, effort));
        // One value is announced, so the column array may not be null. In the effort step above
        // the count is 0, and null arrays are accepted there.
        note(log, "chg part NULL", w.chg(env_, lp_, 1, one, 1, b0, nullptr, v3, effort));
        {
            // Room for four begins although there are three starts: the narrow getter writes back
            // one begin per requested start, and the range step below asks for 0..3.
            i64 nz = -1, surplus = -1, beg[4] = {-1, -1, -1, -1};
            int ind[6], eff[3] = {-1, -1, -1};
            double val[6];
            note(log, "get space 0", w.get(env_, lp_, &nz, beg, ind, val, eff, 0, &surplus, 0, 2));
            log.push_back("surplus " + std::to_string(surplus));
            note(log, "get surplus NULL", w.get(env_, lp_, &nz, beg, ind, val, eff, 6, nullptr, 0, 2));
            note(log, "get range", w.get(env_, lp_, &nz, beg, ind, val, eff, 6, &surplus, 0, 3));
            // The space of 6 fits exactly, three values from the first start, two from s1 and one
            // from s2, so the surplus is 0.
            note(log, "get", w.get(env_, lp_, &nz, beg, ind, val, eff, 6, &surplus, 0, 2));
            // The begins are printed without separators: 0, 3 and 5 appear as 035.
            log.push_back("nz " + std::to_string(nz) + " beg " + std::to_string(beg[0]) + std::to_string(beg[1]) +
                          std::to_string(beg[2]) + " cols " + ints(ind, static_cast<int>(nz)) + " effort " +
                          ints(eff, 3) + " surplus " + std::to_string(surplus));
        }
        {
            i64 surplus = 0;
            note(log, "names size query", w.names(env_, lp_, nullptr, nullptr, 0, &surplus, 0, 2));
            // The query returns the shortage as a negative number, so its negation is both the
            // buffer size and the space passed to the second call.
            std::vector<char> store(static_cast<std::size_t>(-surplus));
            std::vector<char*> p(3);
            note(log, "names", w.names(env_, lp_, p.data(), store.data(), -surplus, &surplus, 0, 2));
            log.push_back(std::string(p[0]) + "," + p[1] + "," + p[2]);
            note(log, "names NULL with store", w.names(env_, lp_, nullptr, store.data(), 8, &surplus, 0, 2));
            int at = -1;
            note(log, "index s2", w.index(env_, lp_, "s2", &at));
            log.push_back("at " + std::to_string(at));
            note(log, "index none", w.index(env_, lp_, "zz", &at));
        }
        // An end past the last start gives only the 1200 line here, without the extra line naming
        // the entry that set deletion prints.
        note(log, "del 0..3", w.del(env_, lp_, 0, 3));
        int marks[] = {0, 1, 0};
        // Drops s1, so the marks return 0, -1, 1: m1 keeps index 0 and s2 moves from 2 to 1. Two
        // starts remain.
        note(log, "delset", w.delset(env_, lp_, marks));
        log.push_back("marks " + ints(marks, 3) + " count " + std::to_string(w.num(env_, lp_)));
        note(log, "delset NULL", w.delset(env_, lp_, nullptr));

        compare(log, first, w.prefix, kStartTranscript);
    }
}

// A surplus beyond the int range: the 32-bit name getters answer 1810 with
// the value saturated, the 64-bit ones take it whole.
TEST_F(MipDataWidths, SurplusBeyondTheIntRangeSaturatesInThe32BitWidth) {
    // This is -8589934592, far below INT_MIN. The helper is called directly, since names of that
    // total length could hardly be stored in a test.
    const std::int64_t big = -(std::int64_t{1} << 33);
    int narrow = 7;
    // The overflow status replaces the negative-surplus status that came in, so a caller cannot
    // mistake the clipped value for the real size.
    EXPECT_EQ(api_surplus_out(env_, ZLMERR_NEGATIVE_SURPLUS, big, &narrow), ZLMERR_OVERFLOW);
    EXPECT_EQ(narrow, INT_MIN);
    EXPECT_EQ(errors_, "ZELMO Error  1810: 32-bit overflow.\n");
    errors_.clear();
    narrow = 7;
    // The same holds upwards: even a status of 0 turns into the overflow status when the space
    // left over does not fit an int.
    EXPECT_EQ(api_surplus_out(env_, 0, -big, &narrow), ZLMERR_OVERFLOW);
    EXPECT_EQ(narrow, INT_MAX);
    long long wide = 7;
    // The 64-bit form passes both the status and the value through unchanged.
    EXPECT_EQ(api_surplus_out(env_, ZLMERR_NEGATIVE_SURPLUS, big, &wide), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_EQ(wide, big);
    // After another error nothing is written.
    narrow = 7;
    EXPECT_EQ(api_surplus_out(env_, ZLMERR_INDEX_RANGE, big, &narrow), ZLMERR_INDEX_RANGE);
    // The 7 set beforehand is still there, which shows that an unrelated error leaves the caller's
    // variable untouched even though the value would have overflowed.
    EXPECT_EQ(narrow, 7);
}

}  // namespace
}  // namespace zelmo::miptest
