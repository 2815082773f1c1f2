// Node records: the bound-change list rules, the packed forms of the three
// node lists, the delete-node callback of node_free, the memory figure and
// the pricing-norm records with their packed form and range deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "env/errors.hpp"
#include "mip/bound_change_list.hpp"
#include "mip/incumbents/sol_record.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo::miptest {
namespace {

// Exercises the records a stored node carries, each one by building it in memory, packing it into
// a buffer sized by its own size function, unpacking it again and comparing the contents.
// Unpacking works through a cursor: success moves it past the record, while a refused record gives
// null with an error status. Bound-change lists made by the fixture are freed in its tear-down,
// whereas the other records are freed in the tests or handed to a node that frees them. The
// callback test records its calls in file-level variables, which it clears first.
class NodeRecords : public MipTest {
protected:
    // Registers each list for TearDown, so that a test stopped by a failed ASSERT does not leak
    // it. A test must not free such a list itself: that would clear only its own pointer and leave
    // the one in lists_ dangling.
    bound_change_list* list() {
        int err = -1;
        bound_change_list* l = node_bdlist_create(raw_env(), &err);
        EXPECT_EQ(err, 0);
        lists_.push_back(l);
        return l;
    }
    void TearDown() override {
        // The loop takes references because node_bdlist_free wants the address of the pointer. It
        // runs before the base tear-down, while the environment is still in place.
        for (bound_change_list*& l : lists_) node_bdlist_free(raw_env(), &l);
        MipTest::TearDown();
    }
    std::vector<bound_change_list*> lists_;
};

// The arguments of one node_bdlist_add call. entry below leaves out the column type, which steers
// the merging but is not among the arrays the tests read back.
struct change {
    int col;
    char kind;
    char ctype;
    double value;
};
struct entry {
    int col;
    char kind;
    double value;
    // Exact comparison of doubles is right here, since the values are stored and copied but never
    // computed.
    bool operator==(const entry& o) const { return col == o.col && kind == o.kind && value == o.value; }
};

// Reads the used part of the list in stored order, so comparing two results checks the order of
// the entries as well as their contents.
std::vector<entry> entries(const bound_change_list* l) {
    std::vector<entry> out;
    for (int k = 0; k < node_bdlist_count(l); ++k) out.push_back({l->column[k], l->kind[k], l->value[k]});
    return out;
}

TEST_F(NodeRecords, AddMergesByColumnTypeAndKind) {
    struct tcase {
        std::vector<change> adds;
        std::vector<entry> expect;
    };
    // For integer and continuous columns the tighter bound stays, the larger 'L' or the smaller
    // 'U'. Binary changes are kept side by side, and a repeated 'B' takes the latest value. A
    // different column or kind gets its own entry.
    const tcase cases[] = {
        {{{0, 'L', 'I', 3}, {0, 'L', 'I', 5}}, {{0, 'L', 5}}},
        {{{0, 'L', 'C', 5}, {0, 'L', 'C', 3}}, {{0, 'L', 5}}},
        {{{0, 'U', 'I', 7}, {0, 'U', 'I', 4}}, {{0, 'U', 4}}},
        {{{0, 'U', 'B', 1}, {0, 'U', 'B', 0}}, {{0, 'U', 1}, {0, 'U', 0}}},
        {{{2, 'B', 'I', 2}, {2, 'B', 'I', 0}}, {{2, 'B', 0}}},
        {{{1, 'L', 'I', 1}, {1, 'U', 'I', 4}, {2, 'L', 'I', 2}}, {{1, 'L', 1}, {1, 'U', 4}, {2, 'L', 2}}},
    };
    for (const tcase& c : cases) {
        bound_change_list* l = list();
        double stored = 0;
        for (const change& a : c.adds) ASSERT_EQ(node_bdlist_add(raw_env(), l, a.col, a.kind, a.ctype, a.value, &stored), 0);
        EXPECT_EQ(entries(l), c.expect);
        // The last argument returns the value the entry ends up with and not the one passed in:
        // adding 'L' 3 to an entry of 5 reports 5.
        EXPECT_EQ(stored, c.expect.back().value);
    }
}

TEST_F(NodeRecords, GrowthReserveCopyAndPackedForms) {
    bound_change_list* l = list();
    EXPECT_EQ(node_bdlist_capacity(l), 0);
    for (int k = 0; k < 101; ++k) {
        // Each change has its own column, so none can merge and the count reaches 101. The first
        // add allocates room for 100 entries and the 101st forces the next growth.
        ASSERT_EQ(node_bdlist_add(raw_env(), l, k, 'U', 'B', k, nullptr), 0);
        if (k == 0) { EXPECT_EQ(node_bdlist_capacity(l), 100); }
    }
    EXPECT_EQ(node_bdlist_capacity(l), 200);

    // Reserve records max(n, 1); never shrinks; copies keep every entry.
    bound_change_list* r = list();
    ASSERT_EQ(node_bdlist_reserve(raw_env(), r, 0), 0);
    EXPECT_EQ(node_bdlist_capacity(r), 1);
    ASSERT_EQ(node_bdlist_reserve(raw_env(), r, 7), 0);
    EXPECT_EQ(node_bdlist_capacity(r), 7);
    ASSERT_EQ(node_bdlist_reserve(raw_env(), r, 3), 0);
    EXPECT_EQ(node_bdlist_capacity(r), 7);
    // The target has room for 7 entries only, so the copy has to enlarge it to take all 101.
    ASSERT_EQ(node_bdlist_copy(raw_env(), r, l), 0);
    EXPECT_EQ(entries(r), entries(l));

    // Empty lists pack to four zero bytes and read back as no list.
    char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(node_bdlist_pack(nullptr, buf), buf + 4);
    EXPECT_EQ(std::vector<char>(buf, buf + 4), std::vector<char>(4, 0));
    // Null with status 0 stands for an empty list, so a caller has to look at the status to tell
    // it from a refusal. The cursor still moves past the four bytes of the count.
    const char* cur = buf;
    int status = -1;
    EXPECT_EQ(node_bdlist_unpack(raw_env(), &cur, buf + 4, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cur, buf + 4);

    // A full list round-trips byte for byte: 4 + 13n bytes.
    std::vector<char> packed(static_cast<std::size_t>(node_bdlist_packed_size(l)));
    // An entry takes 13 bytes: 4 for the column, 1 for the kind and 8 for the value. With 101
    // entries that makes 4 + 1313 = 1317.
    ASSERT_EQ(packed.size(), 4u + 13u * 101u);
    EXPECT_EQ(node_bdlist_pack(l, packed.data()), packed.data() + packed.size());
    cur = packed.data();
    bound_change_list* back = node_bdlist_unpack(raw_env(), &cur, packed.data() + packed.size(), &status);
    // Registered ahead of the status check, so that the list is freed even when the ASSERT ends
    // the test.
    lists_.push_back(back);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(entries(back), entries(l));
    // An unpacked list gets exactly the room its count asks for, not the steps of a list grown by
    // adding.
    EXPECT_EQ(node_bdlist_capacity(back), 101);
    // Counts that run past the end or are negative are refused.
    for (std::int32_t bad : {102, -1}) {
        // Overwrites the leading count. 102 entries would need 1330 bytes where the buffer has
        // 1317. The cursor has to stay at the start of a refused list.
        std::memcpy(packed.data(), &bad, 4);
        cur = packed.data();
        EXPECT_EQ(node_bdlist_unpack(raw_env(), &cur, packed.data() + packed.size(), &status), nullptr);
        EXPECT_EQ(status, ZLMERR_BAD_ARGUMENT);
        EXPECT_EQ(cur, packed.data());
    }
}

TEST_F(NodeRecords, AbsorbFixZeroFindAndApply) {
    bound_change_list* l = list();
    ASSERT_EQ(node_bdlist_add(raw_env(), l, 0, 'L', 'I', 2, nullptr), 0);
    // A magnitude of 1e20 means no bound, so column 3 contributes nothing. Column 0's bound of 3
    // tightens the 2 already listed.
    double lo[] = {3, -1e20, 1, -1e20};
    double up[] = {1e20, 5, 1e20, 1e20};
    const char ct[] = {'I', 'C', 'B', 'C'};
    ASSERT_EQ(node_bdlist_absorb_bounds(raw_env(), l, lo, up, ct, 4), 0);
    EXPECT_EQ(entries(l), (std::vector<entry>{{0, 'L', 3}, {1, 'U', 5}, {2, 'L', 1}}));
    // An absorbed bound is reset to infinite in the caller's array, so the same arrays can be
    // filled again without passing it on twice.
    EXPECT_EQ(lo[0], -1e20);
    const std::int32_t fix[] = {2, 3};
    // Column 2 already has a fixing at 1 when the zero fixings arrive. Its entry is changed to 0
    // in place, while column 3 gets a new entry at the end.
    ASSERT_EQ(node_bdlist_add(raw_env(), l, 2, 'B', 'B', 1, nullptr), 0);
    ASSERT_EQ(node_bdlist_add_fix_zero(raw_env(), l, 2, fix), 0);
    EXPECT_EQ(entries(l), (std::vector<entry>{{0, 'L', 3}, {1, 'U', 5}, {2, 'L', 1}, {2, 'B', 0}, {3, 'B', 0}}));
    // Starting at -2 keeps an untouched output apart from -1, which reports that the column has no
    // entry of that kind. The returned 5 equals the number of entries in the list.
    std::int32_t lp = -2, upos = -2;
    EXPECT_EQ(node_bdlist_find_lu(l, 1, &lp, &upos, nullptr), 5);
    EXPECT_EQ(lp, -1);
    EXPECT_EQ(upos, 1);
    double lb[] = {0, 0, 0, 0}, ub[] = {9, 9, 9, 9};
    // Entries take effect in list order: column 2 first gets the lower bound 1, then the fixing at
    // 0 sets both bounds, which leaves [0, 0].
    bdlist_apply_bounds(l, lb, ub, nullptr);
    EXPECT_EQ(std::vector<double>(lb, lb + 4), (std::vector<double>{3, 0, 0, 0}));
    EXPECT_EQ(std::vector<double>(ub, ub + 4), (std::vector<double>{9, 5, 0, 0}));
}

TEST_F(NodeRecords, ImplicationRowsAndCutReferencesPack) {
    node_aux_list* aux = nullptr;
    ASSERT_EQ(node_aux_create(raw_env(), &aux), 0);
    // The keys lie beyond 32 bits and the first row is -1, so a key cut short or a lost sign would
    // show. An entry packs into 20 bytes, making 104 for five.
    for (int k = 0; k < 5; ++k) ASSERT_EQ(node_aux_append(raw_env(), aux, 1000000000000LL + k, 0.5 * k, k - 1), 0);
    std::vector<char> buf(static_cast<std::size_t>(node_aux_packed_size(aux)));
    EXPECT_EQ(buf.size(), 4u + 20u * 5u);
    node_aux_pack(aux, buf.data());
    const char* cur = buf.data();
    int status = -1;
    node_aux_list* back = node_aux_unpack(raw_env(), &cur, buf.data() + buf.size(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(node_aux_count(back), 5);
    EXPECT_EQ(back->capacity, 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(back->key[k], aux->key[k]);
        EXPECT_EQ(back->value[k], aux->value[k]);
        EXPECT_EQ(back->row[k], aux->row[k]);
    }
    node_aux_free(raw_env(), &back);
    node_aux_free(raw_env(), &aux);

    node_cutref_set* set = nullptr;
    ASSERT_EQ(node_cutref_create(raw_env(), 0, nullptr, &set), 0);
    // An empty set is only its 4-byte count; the 16-byte head counted further down comes with the
    // first reference.
    EXPECT_EQ(node_cutref_packed_size(set), 4);
    // The cut numbers are out of order on purpose: the set has to keep the order of appending, and
    // a lookup must find 9 and miss 4 all the same.
    const int cuts[] = {7, 3, 9};
    for (int k = 0; k < 3; ++k) ASSERT_EQ(node_cutref_append(raw_env(), set, cuts[k], 10 + k), 0);
    EXPECT_EQ(node_cutref_contains(set, 9, nullptr), 1);
    EXPECT_EQ(node_cutref_contains(set, 4, nullptr), 0);
    int fewer = -1, any = -1;
    node_cutref_rows_from(set, 14, 11, &fewer, &any, nullptr);
    EXPECT_EQ(any, 1);
    EXPECT_EQ(fewer, 1);  // two references from row 11, three rows 11..13
    // Three references take 16 + 24 = 40 bytes. The packed size may be larger than what is
    // written, so it can size a buffer but does not tell where the data ends.
    EXPECT_EQ(node_cutref_written_size(set), 16 + 8 * 3);
    EXPECT_GE(node_cutref_packed_size(set), node_cutref_written_size(set));
    std::vector<char> cb(static_cast<std::size_t>(node_cutref_written_size(set)), 0x55);
    EXPECT_EQ(node_cutref_pack(set, cb.data(), nullptr), cb.data() + cb.size());
    cur = cb.data();
    node_cutref_set* cback = node_cutref_unpack(raw_env(), &cur, cb.data() + cb.size(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(node_cutref_count(cback), 3);
    for (int k = 0; k < 3; ++k) {
        std::int32_t c = -1;
        EXPECT_EQ(node_cutref_cut_at(cback, k, &c), 0);
        EXPECT_EQ(c, cuts[k]);
        EXPECT_EQ(cback->rows[k], 10 + k);
    }
    // marks is indexed by row number. From row 11 on, the references take the marked rows in
    // order, and each mark is cleared as it is used, so the array is zero again afterwards.
    std::int32_t marks[16] = {};
    marks[11] = marks[12] = 1;
    node_cutref_renumber_from(cback, marks, 11, nullptr);
    EXPECT_EQ(cback->rows[1], 11);
    EXPECT_EQ(cback->rows[2], 12);
    EXPECT_EQ(marks[11] + marks[12], 0);
    node_cutref_free(raw_env(), &cback);
    node_cutref_free(raw_env(), &set);
}

// A row held in plain vectors, so it can still be compared after the list it came from has been
// freed.
struct local_row {
    std::vector<std::int32_t> ind;
    std::vector<double> val;
    double rhs;
    char sense;
};

std::vector<local_row> rows_of(const node_row_list* l) {
    std::vector<local_row> out;
    for (int k = 0; k < node_rows_count(l); ++k) {
        // Row k occupies the positions from begin[k] up to begin[k + 1], so begin has one entry
        // more than there are rows, and an empty row has two equal offsets.
        const auto b = l->begin[k], e = l->begin[k + 1];
        out.push_back({{l->ind + b, l->ind + e}, {l->val + b, l->val + e}, l->rhs[k], l->sense[k]});
    }
    return out;
}

bool same_rows(const std::vector<local_row>& a, const std::vector<local_row>& b) {
    // The sizes are compared first because the loop indexes b by a's length.
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].ind != b[k].ind || a[k].val != b[k].val || a[k].rhs != b[k].rhs || a[k].sense != b[k].sense)
            return false;
    return true;
}

// A stored node's local rows survive compaction, packing and a trip through
// a node-file record unchanged; a record cut short is refused.
TEST_F(NodeRecords, LocalRowsPackCompactAndTravelWithTheNodeRecord) {
    node_row_list* rows = nullptr;
    ASSERT_EQ(node_rows_create(raw_env(), &rows), 0);
    // The rows have 3, 0, 1 and 5 nonzeros, 9 in all, and the size check below uses that total.
    // The empty row makes sure that a row without nonzeros is neither dropped nor merged with its
    // neighbour.
    const std::vector<local_row> want = {{{0, 3, 5}, {1, -2, 0.5}, 4, 'L'},
                                         {{}, {}, 0, 'L'},
                                         {{2}, {7}, 3, 'E'},
                                         {{1, 4, 6, 7, 8}, {1, 1, 1, 1, 1}, 2.5, 'L'}};
    for (const local_row& r : want)
        ASSERT_EQ(node_rows_append(raw_env(), rows, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.rhs,
                                   r.sense),
                  0);
    EXPECT_TRUE(same_rows(rows_of(rows), want));
    // The sum is 168 bytes, of which 108 belong to the nine nonzeros: an index of 4 bytes and a
    // value of 8 for each.
    EXPECT_EQ(node_rows_packed_size(rows), 8 + 12 * 4 + 4 + 12 * 9);

    std::vector<char> buf(static_cast<std::size_t>(node_rows_packed_size(rows)));
    EXPECT_EQ(node_rows_pack(rows, buf.data()), buf.data() + buf.size());
    const char* cur = buf.data();
    int status = -1;
    node_row_list* back = node_rows_unpack(raw_env(), &cur, buf.data() + buf.size(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(cur, buf.data() + buf.size());
    EXPECT_TRUE(same_rows(rows_of(back), want));
    node_rows_free(raw_env(), &back);
    cur = buf.data();
    EXPECT_EQ(node_rows_unpack(raw_env(), &cur, buf.data() + buf.size() - 1, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_BAD_ARGUMENT);

    // Rows 1 and 3 left the LP: the others keep their order and contents.
    const std::int32_t keep[] = {5, -1, 6, -1};
    // Only the sign matters for what stays: rows with a negative entry go, and the rest move up
    // together with their nonzeros. Of the nine nonzeros, the four of rows 0 and 2 remain.
    node_rows_compact(rows, keep);
    EXPECT_TRUE(same_rows(rows_of(rows), {want[0], want[2]}));

    mip_node* node = node_create(raw_env());
    ASSERT_EQ(node_ext_create(raw_env(), &node->ext), 0);
    // The list belongs to the node from here on and is released by node_free, which is why it has
    // no free call of its own.
    node->ext->local_rows = rows;
    EXPECT_FALSE(node_ext_is_empty(node->ext));
    std::vector<char> rec(static_cast<std::size_t>(node_record_size(node)));
    // node_record_write returns the number of bytes written, which has to agree with the size
    // announced by node_record_size.
    ASSERT_EQ(node_record_write(node, rec.data(), static_cast<std::int64_t>(rec.size())),
              static_cast<std::int64_t>(rec.size()));
    mip_node* read = nullptr;
    // used returns the length of the record read, which tells a reader of several records in a row
    // where the next one starts.
    std::int64_t used = 0;
    ASSERT_EQ(node_record_read(raw_env(), rec.data(), static_cast<std::int64_t>(rec.size()), &read, &used), 0);
    EXPECT_EQ(used, static_cast<std::int64_t>(rec.size()));
    ASSERT_NE(read->ext, nullptr);
    EXPECT_TRUE(same_rows(rows_of(read->ext->local_rows), {want[0], want[2]}));
    node_free(raw_env(), &read);
    node_free(raw_env(), &node);
}

// The callback is a plain function that cannot reach the fixture, so it leaves its results in
// file-level variables: deletions counted by sequence number, and the handles in order of arrival.
std::map<long long, int> g_deleted;
std::vector<void*> g_handles;
void count_delete(ZLMCENVptr, int wherefrom, void*, ZLMCNT seq, void* handle) {
    EXPECT_EQ(wherefrom, ZLM_CALLBACK_MIP_DELETENODE);
    ++g_deleted[seq];
    g_handles.push_back(handle);
}

TEST_F(NodeRecords, CreateFreeCallbackAndMemorySize) {
    // Cleared at the start because these variables outlive the test and would still hold results
    // when it is run again in the same process.
    g_deleted.clear();
    g_handles.clear();
    ASSERT_EQ(ZLMLsetdeletenodecallbackfunc(env_, &count_delete, nullptr), 0);
    mip_node* a = node_create(raw_env());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->bound, -1e37);
    EXPECT_EQ(a->parent_objective, -1e37);
    EXPECT_EQ(a->aux_value, -2.0);
    EXPECT_EQ(a->sequence, -1);
    EXPECT_EQ(a->storage, 'F');
    EXPECT_EQ(a->direction, 'N');
    // 128 bytes is the figure for a bare node, without packed words or extension. Its sequence
    // number is still -1, so freeing it must not reach the callback.
    EXPECT_EQ(node_mem_size(a), 128);
    node_free(raw_env(), &a);
    EXPECT_EQ(a, nullptr);
    EXPECT_TRUE(g_deleted.empty());

    mip_node* b = node_create(raw_env());
    b->sequence = 42;
    b->packed_words = 3;
    // The words come from the environment's allocator because node_free gives them back there.
    // Three 32-bit words add 12 bytes to the memory figure.
    b->packed = static_cast<std::uint32_t*>(mem_env_calloc(raw_env(), 3, 4));
    EXPECT_EQ(node_mem_size(b), 12 + 128);
    ASSERT_EQ(node_ext_create(raw_env(), &b->ext), 0);
    EXPECT_TRUE(node_ext_is_empty(b->ext));
    int err = 0;
    b->ext->continuous_changes = node_bdlist_create(raw_env(), &err);
    node_bdlist_add(raw_env(), b->ext->continuous_changes, 1, 'L', 'C', 0.5, nullptr);
    b->ext->solution = sol_record_alloc(raw_env());
    const double norms[] = {1, 2};
    const std::int32_t heads[] = {0, -1};
    ASSERT_EQ(sol_record_set_dual(raw_env(), b->ext->solution, 2, norms, heads), 0);
    int tag = 0;
    b->ext->user_handle = &tag;
    // The figure adds up the parts the node carries: the first 12 are the three packed words, and
    // the 17 is a one-entry change list, 4 + 13 bytes. The total is 293.
    EXPECT_EQ(node_mem_size(b), 12 + 176 + (12 + 24 + 48) + 4 + 17);
    node_free(raw_env(), &b);
    // The first call set b to null, so the second does nothing; the count of 1 for node 42 shows
    // that the callback ran only once.
    node_free(raw_env(), &b);
    EXPECT_EQ(g_deleted, (std::map<long long, int>{{42, 1}}));
    EXPECT_EQ(g_handles, std::vector<void*>{&tag});
    // The callback is removed so that nodes freed later in this environment are not reported to
    // it.
    ASSERT_EQ(ZLMLsetdeletenodecallbackfunc(env_, nullptr, nullptr), 0);
}

TEST_F(NodeRecords, SolutionRecordPackLoadAndRowDeletion) {
    sol_record* r = sol_record_alloc(raw_env());
    const double dn[] = {1.5, 2.5, 3.5, 4.5};
    // Heads: column 1, slack of row 5, slack of row 9, slack of row 6.
    const std::int32_t dh[] = {1, -6, -10, -7};
    const double cn[] = {1, 2, 3};
    std::vector<double> rn(12);
    for (int i = 0; i < 12; ++i) rn[static_cast<std::size_t>(i)] = 10 + i;
    // A head of zero or more is a column, while a negative one stands for the slack of row -1 -
    // head: -6 is row 5, -10 is row 9.
    ASSERT_EQ(sol_record_set_dual(raw_env(), r, 4, dn, dh), 0);
    ASSERT_EQ(sol_record_set_primal(raw_env(), r, 3, cn, 12, rn.data()), 0);
    std::vector<char> buf(static_cast<std::size_t>(sol_record_size(r)));
    // Four dual entries take 12 bytes each for a norm and its head, and the 3 column and 12 row
    // norms take 8 each: 12 + 48 + 120 = 180.
    EXPECT_EQ(buf.size(), 12u + 12u * 4u + 8u * 15u);
    sol_record_pack(r, buf.data(), nullptr);
    const char* cur = buf.data();
    int status = -1;
    sol_record* back = sol_record_unpack(raw_env(), &cur, buf.data() + buf.size(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<double>(back->row_norms, back->row_norms + 12), rn);
    EXPECT_EQ(std::vector<std::int32_t>(back->dual_heads, back->dual_heads + 4), std::vector<std::int32_t>(dh, dh + 4));
    // A truncated record is refused without moving the cursor.
    cur = buf.data();
    EXPECT_EQ(sol_record_unpack(raw_env(), &cur, buf.data() + buf.size() - 1, &status), nullptr);
    EXPECT_EQ(status, ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(cur, buf.data());
    // An absent record is three zero counts.
    char zero[12];
    EXPECT_EQ(sol_record_pack(nullptr, zero, nullptr), zero + 12);
    EXPECT_EQ(std::vector<char>(zero, zero + 12), std::vector<char>(12, 0));

    // Rows 5..7 go: heads of rows 5 and 6 are dropped, row 9 becomes row 6.
    sol_record_delete_ranges(back, 5, 7, 0, -1, nullptr);
    // Three rows are gone, so row 9 becomes row 6 and its head -1 - 6 = -7, with its norm 3.5
    // moving along. The old row 8, whose norm is 18, is now row 5. The column range 0 to -1 is
    // empty, so no column goes.
    ASSERT_EQ(back->dual_count, 2);
    EXPECT_EQ(back->dual_heads[0], 1);
    EXPECT_EQ(back->dual_heads[1], -7);
    EXPECT_EQ(back->dual_norms[1], 3.5);
    EXPECT_EQ(back->row_count, 9);
    EXPECT_EQ(back->row_norms[5], 18);
    sol_record* copy = sol_record_copy(raw_env(), back);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->dual_count, 2);
    sol_record_free(raw_env(), &copy);
    sol_record_free(raw_env(), &back);
    sol_record_free(raw_env(), &r);
}

TEST_F(NodeRecords, SolutionRecordsLoadWhenTheRowsFit) {
    // The fixture's problem has 4 columns and 2 rows.
    ASSERT_EQ(chg_flush(raw_env(), raw()), 0);
    const int cstat[] = {1, 0, 1, 0}, rstat[] = {0, 0};
    ASSERT_EQ(ZLMcopybase(env_, lp_, cstat, rstat), 0);
    // The record is saved with one row fewer than the problem has, with the same number, and with
    // one more; only the last must leave the problem without norms.
    struct tcase {
        std::int32_t saved_rows;
        bool installs;
    };
    for (const tcase& c : {tcase{1, true}, tcase{2, true}, tcase{3, false}}) {
        sol_record* r = sol_record_alloc(raw_env());
        const double dn[] = {2.0, 3.0};
        const std::int32_t dh[] = {0, 2};
        const double cn[] = {1.5, 2.5, 3.5, 4.5};
        const double rn[] = {7.0, 8.0, 9.0};
        ASSERT_EQ(sol_record_set_dual(raw_env(), r, c.saved_rows == 1 ? 1 : 2, dn, dh), 0);
        ASSERT_EQ(sol_record_set_primal(raw_env(), r, 4, cn, c.saved_rows, rn), 0);
        // Only the count is raised here; the dual arrays still hold two entries. The load
        // therefore has to refuse on the count alone, before it reads them.
        if (c.saved_rows == 3) r->dual_count = 3;  // more dual norms than rows
        // Norms left by the previous case would hide a load that did nothing, so the dual count is
        // zeroed and both primal arrays are freed first.
        raw()->basis->ndnorm = 0;
        mem_free_env(raw_env(), &raw()->basis->pnorm);
        mem_free_env(raw_env(), &raw()->basis->pnorm_row);
        ASSERT_EQ(sol_record_load(raw_env(), raw(), &r), 0);
        // Loading leaves the record with the caller, who goes on reading it and frees it at the
        // end of the loop.
        ASSERT_NE(r, nullptr);
        if (c.installs) {
            ASSERT_TRUE(lp_has_pnorms(raw()));
            EXPECT_EQ(raw()->basis->pnorm[3], 4.5);
            EXPECT_EQ(raw()->basis->pnorm_row[0], 7.0);
            // With one saved row, the problem's second row has no stored norm and gets 1.0.
            EXPECT_EQ(raw()->basis->pnorm_row[1], c.saved_rows == 1 ? 1.0 : 8.0);
            EXPECT_EQ(raw()->basis->ndnorm, c.saved_rows == 1 ? 1 : 2);
            EXPECT_EQ(r->row_count, c.saved_rows);
        } else {
            EXPECT_FALSE(lp_has_pnorms(raw()));
            EXPECT_EQ(raw()->basis->ndnorm, 0);
        }
        // Puts back the count that matches the arrays before the record is freed.
        if (c.saved_rows == 3) r->dual_count = 2;
        sol_record_free(raw_env(), &r);
    }
}

}  // namespace
}  // namespace zelmo::miptest
