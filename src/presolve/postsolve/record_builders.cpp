// Builders of postsolve records for callers that fill a record field by
// field: take a record with its payload from the pool, link it at the head
// of its list and, where asked, fill it.
#include "env/env.hpp"
#include "presolve/lp_reductions.hpp"

namespace zelmo {

namespace {

// A record linked at the head of the given list; a failed payload leaves the
// slot used and the record unlinked.
int push_linked(zlmenv* env, presolve_state* ps, std::int64_t n, postsolve_record** head,
                postsolve_record** out) {
    postsolve_record* rec = pre_push_postsolve(env, ps, n);
    // Stored before the null test, so on failure the caller's pointer becomes null instead of
    // keeping an old value.
    if (out != nullptr) *out = rec;
    if (rec == nullptr) return ZLMERR_NO_MEMORY;
    // The old head must be saved in next before the head moves; the other way round the record
    // would point to itself and the older records would be lost.
    rec->next = *head;
    *head = rec;
    return 0;
}

}  // namespace

// The record is already in reduction_list on return, so the caller has to fill it before anything
// walks that list.
int pre_push_reduction_record(zlmenv* env, presolve_state* ps, std::int64_t n,
                              postsolve_record** out) {
    return push_linked(env, ps, n, &ps->reduction_list, out);
}

// Sets the scalar fields only. The payload of size n stays for the caller to fill through out, and
// count is stored as given, without a check against n.
int pre_push_reduction_values(zlmenv* env, presolve_state* ps, std::int64_t n,
                              postsolve_record** out, std::int32_t kind, std::int32_t index,
                              double a, double b, double c, std::int32_t count) {
    postsolve_record* rec = nullptr;
    const int rc = push_linked(env, ps, n, &ps->reduction_list, &rec);
    if (out != nullptr) *out = rec;
    if (rc != 0) return rc;
    rec->kind = kind;
    rec->index = index;
    rec->count = count;
    rec->a = a;
    rec->b = b;
    rec->c = c;
    return 0;
}

int pre_push_subst_record(zlmenv* env, presolve_state* ps, std::int64_t n,
                          postsolve_record** out) {
    return push_linked(env, ps, n, &ps->subst_list, out);
}

// Here n is both the payload size and the term count, so ind and coef must each hold n entries.
// They are copied, and the caller may pass local arrays, as the link builders below do.
int pre_push_subst_terms(zlmenv* env, presolve_state* ps, std::int32_t column, std::int32_t n,
                         const std::int32_t* ind, const double* coef, double constant,
                         postsolve_record** out) {
    postsolve_record* rec = nullptr;
    const int rc = push_linked(env, ps, n, &ps->subst_list, &rec);
    if (out != nullptr) *out = rec;
    if (rc != 0) return rc;
    rec->col = column;
    rec->nterms = n;
    rec->value = constant;
    for (std::int32_t k = 0; k < n; ++k) {
        rec->ind[k] = ind[k];
        rec->val[k] = coef[k];
    }
    // Two units per term, so 3 terms charge 6. The clamp keeps a negative n from turning into a
    // huge unsigned charge.
    clk_charge(pre_counter(env), 2 * static_cast<std::uint64_t>(n > 0 ? n : 0));
    return 0;
}

// The first index slot holds a link tag, not a column, so a reader must test it before treating
// the entries as ordinary terms. The coefficients are all zero and value travels as the record's
// constant.
int pre_push_link_record(zlmenv* env, presolve_state* ps, std::int32_t column, std::int32_t p,
                         std::int32_t q, double value) {
    const std::int32_t ind[3] = {kSubstProductLink, p, q};
    const double coef[3] = {0.0, 0.0, 0.0};
    return pre_push_subst_terms(env, ps, column, 3, ind, coef, value, nullptr);
}

int pre_push_link_record_unit(zlmenv* env, presolve_state* ps, std::int32_t column,
                              std::int32_t p, std::int32_t q) {
    const std::int32_t ind[3] = {kSubstUnitLink, p, q};
    const double coef[3] = {1.0, 1.0, 1.0};
    return pre_push_subst_terms(env, ps, column, 3, ind, coef, 0.0, nullptr);
}

// Any negative a or b is stored as -1: a = -7, b = 4 gives the indices {kSubstLiftLink, -1, 4}.
int pre_push_lift_record(zlmenv* env, presolve_state* ps, std::int32_t column, std::int32_t a,
                         std::int32_t b) {
    const std::int32_t ind[3] = {kSubstLiftLink, a < 0 ? -1 : a, b < 0 ? -1 : b};
    const double coef[3] = {1.0, 1.0, 1.0};
    return pre_push_subst_terms(env, ps, column, 3, ind, coef, 0.0, nullptr);
}

}  // namespace zelmo
