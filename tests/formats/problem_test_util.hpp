// Shared by the problem-file tests: a scratch folder, a problem freed at
// scope end, and the comparison of two problems' data.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "problem/problem.hpp"

namespace zelmo::mpstest {

// A folder under /tmp named after tag, removed with everything in it.
class temp_dir {
public:
    explicit temp_dir(const std::string& tag) {
        std::string tmpl = "/tmp/zlm_" + tag + "_XXXXXX";
        path_ = mkdtemp(tmpl.data());
    }
    ~temp_dir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct problem_holder {
    zlmenv* env;
    zlmlp* lp = nullptr;
    explicit problem_holder(zlmenv* e) : env(e) {
        int st = 0;
        lp = lp_create(env, &st, "p");
        EXPECT_EQ(st, 0);
    }
    ~problem_holder() { lp_free(env, &lp); }
};

// Sizes, sense, offset, columns, matrix and rows agree exactly (values bit
// for bit, names as text); the objective's name too when with_objname.
inline void expect_same_data(const lp_data* a, const lp_data* b, bool with_objname) {
    ASSERT_EQ(a->ncols, b->ncols);
    ASSERT_EQ(a->nrows, b->nrows);
    EXPECT_EQ(a->objsense, b->objsense);
    EXPECT_EQ(a->objoffset, b->objoffset);
    if (with_objname) {
        EXPECT_STREQ(a->objname, b->objname);
    }
    for (int j = 0; j < a->ncols; ++j) {
        EXPECT_EQ(a->obj[j], b->obj[j]);
        EXPECT_EQ(a->lb[j], b->lb[j]);
        EXPECT_EQ(a->ub[j], b->ub[j]);
        EXPECT_STREQ(a->colname[j], b->colname[j]);
        ASSERT_EQ(a->matcnt[j], b->matcnt[j]);
        for (int k = 0; k < a->matcnt[j]; ++k) {
            EXPECT_EQ(a->matind[a->matbeg[j] + k], b->matind[b->matbeg[j] + k]);
            EXPECT_EQ(a->matval[a->matbeg[j] + k], b->matval[b->matbeg[j] + k]);
        }
    }
    for (int i = 0; i < a->nrows; ++i) {
        EXPECT_EQ(a->sense[i], b->sense[i]);
        EXPECT_EQ(a->rhs[i], b->rhs[i]);
        EXPECT_STREQ(a->rowname[i], b->rowname[i]);
    }
}

}  // namespace zelmo::mpstest
