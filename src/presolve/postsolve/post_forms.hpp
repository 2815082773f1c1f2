// Linear forms carried between a problem and its presolved problem.
#pragma once

namespace zelmo {

struct zlmenv;
struct zlmlp;
struct presolve_state;

// A form over the problem's columns as a form over the presolved problem's
// columns (renumber 1) or still over the problem's columns with removed
// columns substituted (renumber 0), plus an offset. 1103, 1018, 1119,
// 1003, 1020, 1001, 1121, or -1201 after its message.
int post_crush_form(zlmenv* env, zlmlp* lp, int len, const int* ind, const double* val, int* plen, double* poffset,
                    int* pind, double* pval, int renumber);
// The crush with the result still over the problem's columns: what rows
// added to a presolved problem become.
int post_crush_form_orig(zlmenv* env, zlmlp* lp, int len, const int* ind, const double* val, int* plen,
                         double* poffset, int* pind, double* pval);
// A form over the presolved problem's columns as a form over the
// problem's columns plus an offset; 1120 when it has no such form.
int post_uncrush_form(zlmenv* env, zlmlp* lp, int plen, const int* pind, const double* pval, int* len,
                      double* offset, int* ind, double* val);
// The two above for a caller's forms, numbered as the caller numbers its
// columns: its structural columns, then its range columns. On a rewritten
// working copy the presolve space numbers them differently, and a column of
// the rewriting has no form over the caller's columns (1120).
int post_crush_form_caller(zlmenv* env, zlmlp* lp, int len, const int* ind, const double* val, int* plen,
                           double* poffset, int* pind, double* pval);
int post_uncrush_form_caller(zlmenv* env, zlmlp* lp, int plen, const int* pind, const double* pval, int* len,
                             double* offset, int* ind, double* val);
// The record lists the form maps walk, built once per state; 0 or 1001.
int post_build_crush_list(zlmenv* env, presolve_state* ps);
int post_build_uncrush_list(zlmenv* env, presolve_state* ps);
// Makes the state ready for n threads: a scratch slot each, and every
// cache built, so that the form maps only read shared data. 0 or 1001.
int post_prepare_threads(zlmenv* env, zlmlp* lp, int n);

}  // namespace zelmo
