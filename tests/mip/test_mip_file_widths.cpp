// Order and MIP-start files in the three widths: what one width writes,
// plain or gzipped, reads back into a fresh problem equal to the original,
// and the file entries refuse bad arguments alike.
#include <cstdio>
#include <string>
#include <vector>

#include "mip_fixture.hpp"

namespace zelmo::miptest {
namespace {

struct file_width {
    const char* prefix;
    int (*ordwrite)(ZLMCENVptr, ZLMCLPptr, const char*);
    int (*readcopyorder)(ZLMCENVptr, ZLMLPptr, const char*);
    int (*ordread)(ZLMCENVptr, const char*, int, char const* const*, int*, int*, int*, int*);
    int (*writemipstarts)(ZLMCENVptr, ZLMCLPptr, const char*, int, int);
    int (*readcopymipstarts)(ZLMCENVptr, ZLMLPptr, const char*);
};

const file_width kFileWidths[] = {
    {"ZLM", ZLMordwrite, ZLMreadcopyorder, ZLMordread, ZLMwritemipstarts, ZLMreadcopymipstarts},
    {"ZLMS", ZLMSordwrite, ZLMSreadcopyorder, ZLMSordread, ZLMSwritemipstarts, ZLMSreadcopymipstarts},
    {"ZLML", ZLMLordwrite, ZLMLreadcopyorder, ZLMLordread, ZLMLwritemipstarts, ZLMLreadcopymipstarts},
};

std::string temp_file(const std::string& name) { return ::testing::TempDir() + "zelmo_mipfile_" + name; }

bool gzipped(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    const std::size_t got = std::fread(magic, 1, 2, f);
    std::fclose(f);
    return got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

struct order {
    std::vector<int> ind, prio, dir;
    bool operator==(const order&) const = default;
};

struct starts {
    std::vector<int> beg, ind, effort;
    std::vector<double> val;
    std::vector<std::string> names;
    bool operator==(const starts&) const = default;
};

class MipFileWidths : public MipTest {
protected:
    // The fixture's problem as a named MIP.
    void make_mip(ZLMLPptr lp) {
        const int all[] = {0, 1, 2, 3};
        char* names[] = {const_cast<char*>("x0"), const_cast<char*>("y1"), const_cast<char*>("z2"),
                         const_cast<char*>("w3")};
        ASSERT_EQ(ZLMchgctype(env_, lp, 4, all, "IICI"), 0);
        ASSERT_EQ(ZLMchgcolname(env_, lp, 4, all, names), 0);
    }

    order order_of(ZLMLPptr lp) {
        order o;
        int cnt = 0, surplus = 0;
        o.ind.assign(4, -1);
        o.prio.assign(4, -1);
        o.dir.assign(4, -9);
        EXPECT_EQ(ZLMgetorder(env_, lp, &cnt, o.ind.data(), o.prio.data(), o.dir.data(), 4, &surplus), 0);
        for (auto* v : {&o.ind, &o.prio, &o.dir}) v->resize(static_cast<std::size_t>(cnt));
        return o;
    }

    starts starts_of(ZLMLPptr lp) {
        starts s;
        const int n = ZLMgetnummipstarts(env_, lp);
        int nz = 0, surplus = 0;
        s.beg.assign(static_cast<std::size_t>(n), -1);
        s.effort.assign(static_cast<std::size_t>(n), -1);
        s.ind.assign(8, -1);
        s.val.assign(8, -1);
        EXPECT_EQ(ZLMgetmipstarts(env_, lp, &nz, s.beg.data(), s.ind.data(), s.val.data(), s.effort.data(), 8,
                                  &surplus, 0, n - 1),
                  0);
        s.ind.resize(static_cast<std::size_t>(nz));
        s.val.resize(static_cast<std::size_t>(nz));
        std::vector<char*> names(static_cast<std::size_t>(n));
        char store[64];
        EXPECT_EQ(ZLMgetmipstartname(env_, lp, names.data(), store, sizeof store, &surplus, 0, n - 1), 0);
        for (char* name : names) s.names.emplace_back(name);
        return s;
    }
};

TEST_F(MipFileWidths, OrderAndStartFilesReadBackEqualPlainAndGzipped) {
    make_mip(lp_);
    const int ind[] = {2, 0, 3}, prio[] = {5, 0, 7}, dir[] = {1, -1, 0};
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 3, ind, prio, dir), 0);
    const int beg[] = {0, 2}, cols[] = {0, 1, 3}, effort[] = {1, 3};
    const double vals[] = {2, 3, 4.5};
    const char* names[] = {"first", "second"};
    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 2, 3, beg, cols, vals, effort, names), 0);
    const order want_order = order_of(lp_);
    const starts want_starts = starts_of(lp_);
    ASSERT_EQ(want_order.ind, (std::vector<int>{2, 0, 3}));
    ASSERT_EQ(want_starts.names, (std::vector<std::string>{"first", "second"}));
    const char* const colnames[] = {"x0", "y1", "z2", "w3"};
    for (const file_width& w : kFileWidths) {
        for (const std::string suffix : {"", ".gz"}) {
            SCOPED_TRACE(std::string(w.prefix) + suffix);
            const std::string ord = temp_file(std::string(w.prefix) + ".ord" + suffix);
            const std::string mst = temp_file(std::string(w.prefix) + ".mst" + suffix);
            ASSERT_EQ(w.ordwrite(env_, lp_, ord.c_str()), 0) << errors_;
            ASSERT_EQ(w.writemipstarts(env_, lp_, mst.c_str(), 0, 1), 0) << errors_;
            EXPECT_EQ(gzipped(ord), !suffix.empty());
            EXPECT_EQ(gzipped(mst), !suffix.empty());
            ZLMLPptr back = make_problem();
            make_mip(back);
            ASSERT_EQ(w.readcopyorder(env_, back, ord.c_str()), 0) << errors_;
            ASSERT_EQ(w.readcopymipstarts(env_, back, mst.c_str()), 0) << errors_;
            EXPECT_EQ(order_of(back), want_order);
            EXPECT_EQ(starts_of(back), want_starts);
            // Read against a name list without a problem: the same order.
            order listed;
            int cnt = -1;
            listed.ind.assign(4, -1);
            listed.prio.assign(4, -1);
            listed.dir.assign(4, -9);
            ASSERT_EQ(w.ordread(env_, ord.c_str(), 4, colnames, &cnt, listed.ind.data(), listed.prio.data(),
                                listed.dir.data()),
                      0);
            for (auto* v : {&listed.ind, &listed.prio, &listed.dir}) v->resize(static_cast<std::size_t>(cnt));
            EXPECT_EQ(listed, want_order);
            ZLMfreeprob(env_, &back);
            std::remove(ord.c_str());
            std::remove(mst.c_str());
        }
    }
    EXPECT_EQ(warnings_, "");
}

TEST_F(MipFileWidths, FileEntriesRefuseAlikeInEveryWidth) {
    make_mip(lp_);
    const int ind[] = {1};
    ASSERT_EQ(ZLMcopyorder(env_, lp_, 1, ind, nullptr, nullptr), 0);
    const std::string ord = temp_file("refuse.ord");
    ASSERT_EQ(ZLMordwrite(env_, lp_, ord.c_str()), 0);
    int cnt = 0, a[4], b[4], c[4];
    const char* const colnames[] = {"x0", "y1", "z2", "w3"};
    ZLMLPptr lp = make_problem();  // an LP without names
    ZLMLPptr unnamed = make_problem();
    const int all[] = {0, 1, 2, 3};
    ASSERT_EQ(ZLMchgctype(env_, unnamed, 4, all, "IIII"), 0);
    for (const file_width& w : kFileWidths) {
        SCOPED_TRACE(w.prefix);
        struct row {
            const char* what;
            int status;
            int got;
        } rows[] = {
            // A negative name count is refused before the file or the outs
            // are looked at.
            {"names -1", ZLMERR_BAD_ARGUMENT, w.ordread(env_, "none.ord", -1, colnames, nullptr, a, b, c)},
            {"no name list", ZLMERR_NO_NAMES, w.ordread(env_, ord.c_str(), 4, nullptr, &cnt, a, b, c)},
            {"file NULL", ZLMERR_NULL_POINTER, w.ordread(env_, nullptr, 4, colnames, &cnt, a, b, c)},
            {"count out NULL", ZLMERR_NULL_POINTER, w.ordread(env_, ord.c_str(), 4, colnames, nullptr, a, b, c)},
            {"read into an LP", ZLMERR_NOT_MIP, w.readcopyorder(env_, lp, ord.c_str())},
            {"read without names", ZLMERR_NO_NAMES, w.readcopyorder(env_, unnamed, ord.c_str())},
            {"read file NULL", ZLMERR_NULL_POINTER, w.readcopyorder(env_, lp_, nullptr)},
            {"write an LP", ZLMERR_NOT_MIP, w.ordwrite(env_, lp, ord.c_str())},
            {"write without order", ZLMERR_NO_ORDER, w.ordwrite(env_, unnamed, ord.c_str())},
            {"write to no name", ZLMERR_NO_FILENAME, w.ordwrite(env_, lp_, "")},
            {"starts into an LP", ZLMERR_NOT_MIP, w.readcopymipstarts(env_, lp, "none.mst")},
            {"starts file NULL", ZLMERR_NULL_POINTER, w.readcopymipstarts(env_, lp_, nullptr)},
            {"write no starts", ZLMERR_NO_MIPSTART, w.writemipstarts(env_, lp_, "none.mst", 0, 0)},
        };
        for (const row& r : rows) EXPECT_EQ(r.got, r.status) << r.what;
        errors_.clear();
    }
    // Range lines name the 32-bit member in every width.
    const int beg[] = {0}, cols[] = {0}, effort[] = {0};
    const double vals[] = {1};
    ASSERT_EQ(ZLMaddmipstarts(env_, lp_, 1, 1, beg, cols, vals, effort, nullptr), 0);
    for (const file_width& w : kFileWidths) {
        errors_.clear();
        EXPECT_EQ(w.writemipstarts(env_, lp_, "none.mst", 0, 1), ZLMERR_INDEX_RANGE);
        EXPECT_NE(errors_.find("ZLMwritemipstarts: 'end' value 1"), std::string::npos) << w.prefix << errors_;
    }
    ZLMfreeprob(env_, &lp);
    ZLMfreeprob(env_, &unnamed);
    std::remove(ord.c_str());
}

}  // namespace
}  // namespace zelmo::miptest
