// Packed nodes: the column classes of the layout, and random nodes of every
// class packed and unpacked again (with and without a basis, bitmap and
// list forms) giving back the same bounds and statuses; the node's own
// branching; node records through the exported serialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mip/incumbents/sol_record.hpp"
#include "mip/mip.hpp"
#include "mip/mip_fixture.hpp"
#include "mip/search/tree/node_pack.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "problem/change_cache.hpp"
#include "problem/problem.hpp"

namespace zelmo::miptest {
namespace {

// Builds small problems through the library's API, derives a packing layout from their column
// bounds, and checks that nodes encoded against that layout decode to the same bounds and basis
// statuses. The fixture's build step must run before encoding or decoding, because both read the
// node description it lays out. Bound-change lists go in through node_encode and come out through
// node_decode_packed, in one test by way of a serialised record. The remaining tests cover how a
// branching joins an existing list, and how damaged or partly empty records are read.
struct column {
    char type;
    double lb;
    double ub;
};

// The fixture owns lp2_ alone. d_ points into that problem's MIP data, so it goes stale when lp2_
// is freed and is set again by the next build. types_ is the type string later handed to the
// encode, decode and branching calls.
class NodePack : public MipTest {
protected:
    // A problem of the given columns and m rows (every column in row 0),
    // with its node-description record laid out.
    void build(const std::vector<column>& cols, int m) {
        // build returns void because the ASSERT macros leave the function with a plain return,
        // which a function with a result could not contain.
        int status = 0;
        lp2_ = ZLMcreateprob(env_, &status, "pack");
        ASSERT_EQ(status, 0);
        const int n = static_cast<int>(cols.size());
        std::vector<double> obj(n, 1.0), lb, ub;
        std::string types;
        for (const column& c : cols) {
            lb.push_back(c.lb);
            ub.push_back(c.ub);
            types.push_back(c.type);
        }
        ASSERT_EQ(ZLMnewcols(env_, lp2_, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
        // Each of the m rows holds all n columns with coefficient 1 and a right-hand side of 1e6.
        // All rows are of sense 'L', so none is ranged unless a test changes it afterwards.
        for (int i = 0; i < m; ++i) {
            const double rhs = 1e6;
            const char sense = 'L';
            const int beg = 0;
            std::vector<int> ind(n);
            std::vector<double> val(n, 1.0);
            for (int j = 0; j < n; ++j) ind[j] = j;
            ASSERT_EQ(ZLMaddrows(env_, lp2_, 0, 1, n, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr), 0);
        }
        lp_ = nullptr;
        zlmlp* lp = reinterpret_cast<zlmlp*>(lp2_);
        // The flush comes before the layout so that node_pack_layout reads the columns and rows
        // just added through the API.
        ASSERT_EQ(chg_flush(raw_env(), lp), 0);
        // The node description hangs off lp->mip, so that extension has to exist first; it is
        // created only when the problem does not have one yet.
        if (lp->mip == nullptr) {
            ASSERT_EQ(mip_ext_create(raw_env(), lp), 0);
        }
        ASSERT_EQ(mip_nodedesc_create(raw_env(), lp), 0);
        d_ = lp->mip->node_desc;
        ASSERT_EQ(node_pack_layout(raw_env(), lp, d_), 0);
        types_ = types;
    }
    // The problem goes first, while env_ is still there for the call. The null test covers a test
    // that never built one.
    void TearDown() override {
        if (lp2_ != nullptr) ZLMfreeprob(env_, &lp2_);
        MipTest::TearDown();
    }
    zlmlp* lp() { return reinterpret_cast<zlmlp*>(lp2_); }
    ZLMLPptr lp2_ = nullptr;
    node_desc* d_ = nullptr;
    std::string types_;
};

TEST_F(NodePack, LayoutClasses) {
    const std::vector<column> cols = {
        {'C', 0, 5},   {'B', 0, 1},        {'I', 0, 3},    {'I', 0, 4},          {'I', 0, 1023},
        {'I', 0, 1024}, {'I', 0, 2047},    {'I', 2.1e9, 2.1e9 + 5}, {'I', -5, 2}, {'I', 0, 1e20},
    };
    build(cols, 2);
    // Continuous columns are class 0 and binaries class 1. A general integer takes the number of
    // bits its range needs: [0, 3] needs 2, [0, 4] needs 3, [0, 1023] needs 10, and [-5, 2] has
    // range 7 and so 3. Wider ranges share class 11, and so does the column at 2.1e9 although its
    // range is only 5.
    const int expect[] = {0, 1, 2, 3, 10, 11, 11, 11, 3, 11};
    for (int j = 0; j < static_cast<int>(cols.size()); ++j) EXPECT_EQ(node_pack_class(d_, j), expect[j]) << j;
    // Classes run from 0 to 11, and class_start has one entry more than there are classes, so its
    // last entry is the total of ten columns.
    EXPECT_EQ(d_->nclasses, 12);
    EXPECT_EQ(d_->class_start[12], 10);
    EXPECT_EQ(d_->zero_c[kPackValueBits], 32);
    // Ten columns have indices 0 to 9, which need 4 bits. Their statuses fit in a single 32-bit
    // word, since even two bits each come to 20.
    EXPECT_EQ(d_->zero_c[kPackIndexBits], 4);
    EXPECT_EQ(d_->zero_c[kPackColumnStatusWords], 1);
    // Only binaries and continuous columns: one value bit.
    ZLMfreeprob(env_, &lp2_);
    // build overwrites lp2_ and d_ without releasing anything, so the first problem has to be
    // freed before this call.
    build({{'C', 0, 1}, {'B', 0, 1}, {'B', 0, 1}}, 1);
    EXPECT_EQ(d_->zero_c[kPackValueBits], 1);
}

// A scaled problem is classed by its columns' own bounds: stored [0, 8]
// under a scale factor of 2 is the range [0, 4] of class 3, offsets from
// the unscaled lower bound.
TEST_F(NodePack, LayoutReadsUnscaledBoundsOfAScaledProblem) {
    build({{'I', 0, 8}, {'I', 6, 10}, {'C', 0, 1}}, 1);
    // Without scale factors the range is 8, which needs 4 bits; the same column drops to class 3
    // once the factor of 2 is in place.
    EXPECT_EQ(node_pack_class(d_, 0), 4);
    lp_data* data = lp()->data;
    // The scale arrays come from the environment's allocator because they are given back through
    // mem_free_env at the end of the test.
    data->colscale = mem_env_alloc_array<double>(raw_env(), 3);
    data->rowscale = mem_env_alloc_array<double>(raw_env(), 1);
    ASSERT_NE(data->colscale, nullptr);
    ASSERT_NE(data->rowscale, nullptr);
    data->colscale[0] = 2.0;
    data->colscale[1] = 2.0;
    data->colscale[2] = 1.0;
    data->rowscale[0] = 1.0;
    ASSERT_EQ(node_pack_layout(raw_env(), lp(), d_), 0);
    EXPECT_EQ(node_pack_class(d_, 0), 3);
    // Column 1 is stored as [6, 10], which is [3, 5] unscaled: range 2, so 2 bits, with 3 as the
    // lower bound that offsets are counted from.
    EXPECT_EQ(node_pack_class(d_, 1), 2);
    const auto* root_lower = static_cast<const std::int32_t*>(d_->last_class[kPackRootLower]);
    const auto* root_range = static_cast<const std::int32_t*>(d_->last_class[kPackRootRange]);
    // col_position counts over all classes, while the root arrays begin with the first general
    // integer, so the start of class 2 is subtracted. The continuous column sits ahead of them,
    // which makes class_start[2] 1, p1 0 and p0 1.
    const std::int32_t p0 = d_->col_position[0] - d_->class_start[2];
    const std::int32_t p1 = d_->col_position[1] - d_->class_start[2];
    EXPECT_EQ(root_lower[p0], 0);
    EXPECT_EQ(root_range[p0], 4);
    EXPECT_EQ(root_lower[p1], 3);
    EXPECT_EQ(root_range[p1], 2);
    mem_free_env(raw_env(), &data->colscale);
    mem_free_env(raw_env(), &data->rowscale);
}

// Row statuses take one bit unless a ranged row can rest at its upper end,
// and a ranged row's status 2 comes back from a packed node.
TEST_F(NodePack, RowStatusWidthFollowsRangedRows) {
    build({{'B', 0, 1}, {'I', 0, 3}}, 2);
    EXPECT_EQ(d_->zero_c[kPackRowStatusBits], 1);
    const int row = 1;
    const char sense = 'R';
    const double range = 5.0;
    ASSERT_EQ(ZLMchgsense(env_, lp2_, 1, &row, &sense), 0);
    ASSERT_EQ(ZLMchgrngval(env_, lp2_, 1, &row, &range), 0);
    ASSERT_EQ(chg_flush(raw_env(), lp()), 0);
    // The status width is settled when the layout is made, so after row 1 becomes ranged the
    // change is flushed and the layout run again before a status of 2 is packed.
    ASSERT_EQ(node_pack_layout(raw_env(), lp(), d_), 0);
    EXPECT_EQ(d_->zero_c[kPackRowStatusBits], 2);
    const int cstat[] = {0, 1}, rstat[] = {1, 2};
    ASSERT_EQ(ZLMcopybase(env_, lp2_, cstat, rstat), 0);
    ASSERT_EQ(chg_flush(raw_env(), lp()), 0);
    mip_node* node = node_create(raw_env());
    int err = 0;
    bound_change_list* changes = node_bdlist_create(raw_env(), &err);
    // The node needs a change to pack, so the binary is fixed at 0. The random test below likewise
    // compares statuses only for nodes whose binary_mode is not 0.
    node_bdlist_add(raw_env(), changes, 0, 'U', 'B', 0.0, nullptr);
    node_changes in{};
    in.changes = changes;
    ASSERT_EQ(node_encode(raw_env(), lp(), d_, types_.data(), node, &in, 0), 0);
    // Overwriting the live status means that the 2 expected below can only have come out of the
    // packed node.
    lp()->basis->rstat[1] = 0;
    bound_change_list* out = node_bdlist_create(raw_env(), &err);
    ASSERT_EQ(node_decode_packed(raw_env(), lp(), d_, types_.data(), node, 0, out), 0);
    EXPECT_EQ(lp()->basis->rstat[0], 1);
    EXPECT_EQ(lp()->basis->rstat[1], 2);
    node_bdlist_free(raw_env(), &out);
    node_bdlist_free(raw_env(), &changes);
    node_free(raw_env(), &node);
}

// Bounds after applying a list to the root bounds.
void apply(const bound_change_list* l, const zlmlp* lp, std::vector<double>& lo, std::vector<double>& up) {
    // Works on copies, so the problem's own bounds stay as they are. Comparing the resulting
    // bounds instead of the lists lets a decoded list differ in order or in merged entries as long
    // as it has the same effect.
    const int n = lp->data->ncols;
    lo.assign(lp->data->lb, lp->data->lb + n);
    up.assign(lp->data->ub, lp->data->ub + n);
    bdlist_apply_bounds(l, lo.data(), up.data(), nullptr);
}

TEST_F(NodePack, RandomNodesRoundTrip) {
    // The fixed seed makes a failure repeatable. An extra or missing draw shifts all later ones,
    // and with them the forms counted in modes_seen.
    std::mt19937 rng(1967);
    std::vector<column> cols;
    for (int j = 0; j < 300; ++j) {
        // Of the six outcomes, two give binaries, and r == 3 gives ranges of the form 2^k - 1 with
        // k from 1 to 10. With k = 3 the upper bound is -3 + 8 - 1 = 4, a range of 7 that exactly
        // fills 3 bits. r == 4 leaves the column unbounded above.
        const int r = static_cast<int>(rng() % 6);
        if (r == 0) cols.push_back({'C', -10, 10});
        else if (r <= 2) cols.push_back({'B', 0, 1});
        else if (r == 3) cols.push_back({'I', -3, static_cast<double>(-3 + (1 << (rng() % 10 + 1)) - 1)});
        else if (r == 4) cols.push_back({'I', 0, 1e20});
        else cols.push_back({'I', 5, 5 + static_cast<double>(rng() % 1000)});
    }
    build(cols, 7);
    const int n = static_cast<int>(cols.size());
    // Counts the nodes by binary_mode and integer_mode, so the end of the test can tell whether
    // the draws reached the different packed forms.
    int modes_seen[3][3] = {};
    for (int trial = 0; trial < 120; ++trial) {
        const bool with_basis = trial % 3 != 0;
        std::vector<int> cstat(n), rstat(7);
        // The statuses are drawn without regard to how many are basic, since only their storage is
        // tested. Rows get 0 or 1 only, because no row here is ranged and the layout gives each
        // row status one bit.
        for (int& s : cstat) s = static_cast<int>(rng() % 3);
        for (int& s : rstat) s = static_cast<int>(rng() % 2);
        if (with_basis) ASSERT_EQ(ZLMcopybase(env_, lp2_, cstat.data(), rstat.data()), 0);
        else lp_drop_basis(raw_env(), lp());
        int err = 0;
        bound_change_list* changes = node_bdlist_create(raw_env(), &err);
        // Each fourth trial attempts 250 changes and the others at most 11, possibly none, so that
        // both crowded and nearly empty nodes are packed.
        const int count = trial % 4 == 0 ? 250 : static_cast<int>(rng() % 12);
        std::vector<char> fixed(n, 0);
        for (int k = 0; k < count; ++k) {
            const int j = static_cast<int>(rng() % n);
            const column& c = cols[j];
            const char kinds[] = {'L', 'U', 'B'};
            char kind = kinds[rng() % 3];
            // A binary is fixed once on the way down a tree; values beyond
            // 32 bits travel apart from the packed ones, so they meet no 'B'
            // of the same column whose order against them would matter.
            if (c.type == 'B' && fixed[j]++) continue;
            // In each fifth trial the unbounded columns get values from 5e9 up, which is more than
            // 32 bits can hold (4294967295 at most). A 'B' on such a column is turned into an 'L'
            // there.
            if (c.ub >= 1e20 && trial % 5 == 0 && kind == 'B') kind = 'L';
            double v = 0;
            if (c.type == 'C') v = -10 + 20.0 * (rng() % 1000) / 1000.0;
            else if (c.type == 'B') {
                // The value decides the kind for a binary: 1 raises the lower bound and 0 lowers
                // the upper one, so either way the column ends up fixed.
                v = static_cast<double>(rng() % 2);
                kind = v == 1 ? 'L' : 'U';
            } else if (c.ub >= 1e20) v = trial % 5 == 0 ? 5e9 + k : static_cast<double>(rng() % 100000);
            else v = c.lb + static_cast<double>(rng() % static_cast<unsigned>(c.ub - c.lb + 1));
            node_bdlist_add(raw_env(), changes, j, kind, c.type, v, nullptr);
        }
        std::vector<double> lo0, up0;
        // The expected bounds are worked out before node_encode receives the list, so nothing done
        // to the list there can affect them.
        apply(changes, lp(), lo0, up0);
        mip_node* node = node_create(raw_env());
        node->sequence = trial;
        node_changes in{changes, nullptr, nullptr, nullptr};
        ASSERT_EQ(node_encode(raw_env(), lp(), d_, types_.data(), node, &in, 0), 0);
        // 'T' marks a node whose changes are packed; full decoding below turns it to 'F'.
        ASSERT_EQ(node->storage, 'T');
        ++modes_seen[node->binary_mode][node->integer_mode];
        std::vector<int> cs_after(n), rs_after(7);
        if (with_basis) {
            // The reference is what the problem reports after encoding and not the drawn arrays,
            // so any adjustment made when the basis was copied in does not count as a difference.
            ASSERT_EQ(ZLMgetbase(env_, lp2_, cs_after.data(), rs_after.data()), 0);
        }
        // Through a node record and back, then unpacked into a fresh list.
        std::vector<char> rec(static_cast<std::size_t>(node_serial_size(node)));
        ASSERT_EQ(node_serialize(node, rec.data(), static_cast<ZLMCNT>(rec.size())), 0);
        void* back_v = nullptr;
        ASSERT_EQ(node_deserialize(env_, rec.data(), static_cast<ZLMCNT>(rec.size()), &back_v), 0);
        mip_node* back = static_cast<mip_node*>(back_v);
        EXPECT_EQ(node_mem_size(back), node_mem_size(node));
        // Scramble the basis: the node must bring its own.
        if (with_basis) {
            std::vector<int> junk(n, 0), rjunk(7, 1);
            ASSERT_EQ(ZLMcopybase(env_, lp2_, junk.data(), rjunk.data()), 0);
        }
        bound_change_list* out = node_bdlist_create(raw_env(), &err);
        // A peek installs the basis only: no change, the node stays packed.
        ASSERT_EQ(node_decode_packed(raw_env(), lp(), d_, types_.data(), back, 1, out), 0);
        EXPECT_EQ(out->count, 0);
        EXPECT_EQ(back->storage, 'T');
        EXPECT_EQ(back->packed_words, node->packed_words);
        if (with_basis && node->binary_mode != 0) {
            std::vector<int> cs(n), rs(7);
            ASSERT_EQ(ZLMgetbase(env_, lp2_, cs.data(), rs.data()), 0);
            EXPECT_EQ(cs, cs_after);
        }
        // Decoding the same node a second time works because the peek left the packed words in
        // place. This call releases them, so a node can be fully unpacked only once.
        ASSERT_EQ(node_decode_packed(raw_env(), lp(), d_, types_.data(), back, 0, out), 0);
        EXPECT_EQ(back->storage, 'F');
        EXPECT_EQ(back->packed, nullptr);
        std::vector<double> lo1, up1;
        apply(out, lp(), lo1, up1);
        EXPECT_EQ(lo1, lo0) << "trial " << trial;
        EXPECT_EQ(up1, up0) << "trial " << trial;
        if (with_basis && node->binary_mode != 0) {
            std::vector<int> cs(n), rs(7);
            ASSERT_EQ(ZLMgetbase(env_, lp2_, cs.data(), rs.data()), 0);
            EXPECT_EQ(cs, cs_after);
            EXPECT_EQ(rs, rs_after);
        }
        node_bdlist_free(raw_env(), &out);
        node_bdlist_free(raw_env(), &changes);
        // Both copies carry the same sequence number, and node_free reports numbered nodes to a
        // delete-node callback. Setting -1 makes them unnumbered before they are freed.
        back->sequence = node->sequence = -1;
        node_free(raw_env(), &back);
        node_free(raw_env(), &node);
    }
    EXPECT_GT(modes_seen[0][0], 0);
    EXPECT_GT(modes_seen[1][1] + modes_seen[1][2], 0);  // bitmap
    EXPECT_GT(modes_seen[2][1] + modes_seen[2][2], 0);  // listed binaries
    EXPECT_GT(modes_seen[1][1] + modes_seen[2][1], 0);  // integer region
}

TEST_F(NodePack, OwnBranchingAndContinuousOnlyNodes) {
    build({{'C', 0, 10}, {'I', 0, 10}, {'B', 0, 1}}, 1);
    struct tcase {
        char dir;
        int col;
        double value;
        std::vector<std::pair<char, double>> before;
        std::pair<char, double> expect;
    };
    // An up branch at 2.5 gives the lower bound 3 and a down branch the upper bound 2. The
    // continuous column keeps 2.5 itself, and the binary at 0.4 goes up to 1. Lower-case 'u' acts
    // as 'U'.
    const tcase cases[] = {
        {'U', 1, 2.5, {}, {'L', 3}},
        {'u', 1, 2.5, {{'L', 2}}, {'L', 3}},
        {'D', 1, 2.5, {}, {'U', 2}},
        {'D', 0, 2.5, {{'U', 7}}, {'U', 2.5}},
        {'U', 2, 0.4, {}, {'L', 1}},
    };
    for (const tcase& c : cases) {
        int err = 0;
        bound_change_list* l = node_bdlist_create(raw_env(), &err);
        for (const auto& [k, v] : c.before) node_bdlist_add(raw_env(), l, c.col, k, 'I', v, nullptr);
        mip_node* node = node_create(raw_env());
        node->direction = c.dir;
        node->branch_column = c.col;
        node->branch_value = c.value;
        ASSERT_EQ(node_apply_branching(raw_env(), node, types_.data(), l), 0);
        // A branching joins an entry already there for the same column and kind instead of adding
        // a second one: 'L' 2 becomes 'L' 3, and 'U' 7 becomes 'U' 2.5.
        ASSERT_EQ(l->count, 1);
        EXPECT_EQ(l->kind[0], c.expect.first);
        EXPECT_EQ(l->value[0], c.expect.second);
        node_free(raw_env(), &node);
        node_bdlist_free(raw_env(), &l);
    }
    // Only continuous changes: nothing listed, the changes kept as doubles.
    int err = 0;
    bound_change_list* l = node_bdlist_create(raw_env(), &err);
    node_bdlist_add(raw_env(), l, 0, 'L', 'C', 0.75, nullptr);
    mip_node* node = node_create(raw_env());
    node_changes in{l, nullptr, nullptr, nullptr};
    ASSERT_EQ(node_encode(raw_env(), lp(), d_, types_.data(), node, &in, 0), 0);
    EXPECT_EQ(node->list_length, 0);
    ASSERT_NE(node->ext, nullptr);
    ASSERT_EQ(node_bdlist_count(node->ext->continuous_changes), 1);
    EXPECT_EQ(node->ext->continuous_changes->value[0], 0.75);
    node_free(raw_env(), &node);
    node_bdlist_free(raw_env(), &l);
}

TEST_F(NodePack, DeserialiseRefusesBrokenRecords) {
    mip_node* node = node_create(raw_env());
    node->sequence = -1;
    ASSERT_EQ(node_ext_create(raw_env(), &node->ext), 0);
    int err = 0;
    // The extra list gives the record a variable part behind the fixed one, so that there is a
    // count to damage in the cases below.
    node->ext->extra_changes = node_bdlist_create(raw_env(), &err);
    node_bdlist_add(raw_env(), node->ext->extra_changes, 3, 'U', 'I', 4, nullptr);
    const ZLMCNT n = node_serial_size(node);
    // The 0x5A filling shows up in any byte that node_serialize leaves unwritten.
    std::vector<char> rec(static_cast<std::size_t>(n), 0x5A);
    ASSERT_EQ(node_serialize(node, rec.data(), n), 0);
    // No uninitialised or stale bytes: the fixed part's padding is zero.
    EXPECT_EQ(std::vector<char>(rec.begin() + 116, rec.begin() + 120), std::vector<char>(4, 0));
    EXPECT_EQ(node_serialize(node, rec.data(), n - 1), ZLMERR_BAD_ARGUMENT);
    struct tcase {
        std::size_t at;
        std::int64_t value;
        int width;
    };
    // Offsets are from the start of the record, whose first 8 bytes are its size. The 12 and 4
    // added to 124 equal what an absent solution record and an empty change list pack to.
    const tcase cases[] = {
        {0, n + 1, 8},        // size beyond the buffer
        {0, 100, 8},          // size below the fixed part
        {8 + 56, -1, 4},      // negative packed_words
        {8 + 56, 1000, 4},    // packed words beyond the record
        {124 + 12 + 4, -3, 4},   // negative extra-list count
        {124 + 12 + 4, 99, 4},   // extra-list count beyond the record
        {120, 8, 4},          // unknown flag
    };
    for (const tcase& c : cases) {
        std::vector<char> bad = rec;
        std::memcpy(bad.data() + c.at, &c.value, static_cast<std::size_t>(c.width));
        // Starting from a non-null value proves that a refused call clears the output pointer.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(node_deserialize(env_, bad.data(), static_cast<ZLMCNT>(bad.size()), &out), ZLMERR_BAD_ARGUMENT)
            << c.at;
        EXPECT_EQ(out, nullptr);
    }
    // Tries every shorter length, including those that cut the leading size itself, and expects an
    // error each time.
    for (ZLMCNT len = 0; len < n; ++len) {
        void* out = nullptr;
        EXPECT_NE(node_deserialize(env_, rec.data(), len, &out), 0);
    }
    node_free(raw_env(), &node);
}

}  // namespace
}  // namespace zelmo::miptest

namespace zelmo::miptest {
namespace {

// A node whose solution record has one of its norm arrays empty: the record
// reads back without touching the array it has none of (a copy from or
// into nothing is undefined behaviour, caught by the sanitizer builds), on
// its own and inside a node record.
TEST_F(NodePack, SolutionRecordsWithEmptyNormArraysRoundTrip) {
    const std::int32_t counts[][3] = {{0, 2, 0}, {0, 1, 3}, {2, 0, 0}, {1, 0, 2}};
    for (const auto& c : counts) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        // The three counts are dual, column and row norms. A dual entry takes 12 bytes, a norm and
        // a head, and the others 8 each, so {1, 0, 2} gives 12 + 12 + 16 = 40 bytes.
        std::vector<char> buf(12 + 12 * c[0] + 8 * (c[1] + c[2]), 0);
        std::memcpy(buf.data(), c, 12);
        const char* pos = buf.data();
        int status = -1;
        sol_record* r = sol_record_unpack(raw_env(), &pos, buf.data() + buf.size(), &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(pos, buf.data() + buf.size());
        ASSERT_NE(r, nullptr);
        mip_node* node = node_create(raw_env());
        node->sequence = -1;
        ASSERT_EQ(node_ext_create(raw_env(), &node->ext), 0);
        // The node takes over the solution record, so r is not freed here; node_free releases it
        // along with the node.
        node->ext->solution = r;
        const ZLMCNT n = node_serial_size(node);
        std::vector<char> rec(static_cast<std::size_t>(n), 0);
        ASSERT_EQ(node_serialize(node, rec.data(), n), 0);
        void* again = nullptr;
        EXPECT_EQ(node_deserialize(env_, rec.data(), n, &again), 0);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(node_serial_size(again), n);
        auto* back = static_cast<mip_node*>(again);
        back->sequence = -1;
        node_free(raw_env(), &back);
        node_free(raw_env(), &node);
    }
}

}  // namespace
}  // namespace zelmo::miptest
