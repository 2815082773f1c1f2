// One quadratic constraint as the tests write it, with the store calls that
// add it and read it back (terms only; the name is the caller's to read).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qp/qcp/qconstrs.hpp"

namespace zelmo::test {

struct qc_terms {
    std::vector<int> li;
    std::vector<double> lv;
    std::vector<int> qr, qc;
    std::vector<double> qv;
    char sense = 'L';
    double rhs = 0;
    std::string name = {};
};

inline int qc_add(zlmenv* env, zlmlp* lp, const qc_terms& q, const char* name) {
    return qcp_add_qconstr(env, lp, static_cast<int>(q.li.size()), static_cast<int>(q.qv.size()), q.sense,
                           q.li.data(), q.rhs, q.lv.data(), q.qr.data(), q.qc.data(), q.qv.data(), name);
}

// The terms of constraint `which`, sized by a first query for the surplus.
inline qc_terms qc_get(zlmenv* env, zlmlp* lp, int which) {
    qc_terms t;
    int ln = 0, qn = 0, ls = 0, qs = 0;
    qcp_get_qconstr(env, lp, &ln, &qn, &t.rhs, &t.sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr, 0,
                    &qs, which);
    t.li.resize(-ls), t.lv.resize(-ls), t.qr.resize(-qs), t.qc.resize(-qs), t.qv.resize(-qs);
    EXPECT_EQ(qcp_get_qconstr(env, lp, &ln, &qn, &t.rhs, &t.sense, t.li.data(), t.lv.data(), -ls, &ls, t.qr.data(),
                              t.qc.data(), t.qv.data(), -qs, &qs, which),
              0);
    return t;
}

}  // namespace zelmo::test
