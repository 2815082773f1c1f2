// The grammar reader's LALR(1) parser: the table-driven loop over the tables
// built by tools/gen_lpg_tables.py and the action of every production.
#include <cstring>

#include "formats/lp/lpg_reader.hpp"

namespace zelmo {

namespace {

#include "formats/lp/lpg_tables.inc"

// Drives a shift-reduce parse of one LP file: lpr_parse keeps a stack of states and their values,
// looks up each step in the tables, and either shifts the scanned token or calls reduce for a
// production. reduce turns the right-hand values into one result and passes finished pieces to the
// lpg_ operations, which collect them in the shared lpg_state. The stack, terms and pairs come
// from that state's tracker, so a parse abandoned halfway leaves its blocks to lpg_free_all. The
// first nonzero status is kept and ends the parse after the current reduction.
constexpr int kFirstStack = 200;
constexpr int kMaxStack = 10000;

// The two arrays run in parallel: entry k of each belongs to the same grammar symbol, and size - 1
// is the top. Their blocks belong to the tracker, so there is no destructor.
struct parse_stack {
    lpg_tracker* t = nullptr;
    short* state = nullptr;
    lpg_value* value = nullptr;
    int size = 0;
    int cap = 0;

    // 0, or 2 when the stack would pass its limit (or cannot grow).
    int push(short s, const lpg_value& v) {
        if (size == cap) {
            if (cap >= kMaxStack) return 2;
            // Capacity doubles from 200 and is cut to the limit: 200, 400 and so on to 6400, then
            // 10000 instead of 12800.
            int next = cap == 0 ? kFirstStack : 2 * cap;
            if (next > kMaxStack) next = kMaxStack;
            auto* ns = static_cast<short*>(lpg_realloc(t, state, static_cast<std::uint64_t>(next) * sizeof(short)));
            if (ns == nullptr) return 2;
            // Stored at once, because lpg_realloc may have moved the array. If the value array
            // then fails to grow, cap keeps the old count, which both arrays can still hold.
            state = ns;
            auto* nv = static_cast<lpg_value*>(lpg_realloc(t, value, static_cast<std::uint64_t>(next) * sizeof(lpg_value)));
            if (nv == nullptr) return 2;
            value = nv;
            cap = next;
        }
        state[size] = s;
        value[size++] = v;
        return 0;
    }
};

int token_index(int kind) {
    if (kind <= 0) return 0;  // the end of the input (or a fatal scanner error)
    // sizeof serves as the entry count, which requires one-byte elements in kLpgTokenIndex. A kind
    // outside the table gets index 2 rather than a read past its ends.
    if (kind < kLpgFirstToken || kind >= kLpgFirstToken + static_cast<int>(sizeof kLpgTokenIndex)) return 2;
    return kLpgTokenIndex[kind - kLpgFirstToken];
}

double signed_value(char sign, double v) { return sign == '-' ? -v : v; }

void free_term(lpg_tracker* t, lpg_term* term) {
    if (term == nullptr) return;
    lpg_free(t, term->name);
    lpg_free(t, term);
}

void free_pair(lpg_tracker* t, lpg_pair* pair) {
    if (pair == nullptr) return;
    // A square has one record in both places, which must be freed once.
    if (pair->b != pair->a) free_term(t, pair->b);
    free_term(t, pair->a);
    lpg_free(t, pair);
}

// A text value: NULL means the copy failed.
int need_text(lpg_state* st, const char* text) {
    // An error already recorded takes precedence over the out-of-memory code.
    if (st->status != 0) return st->status;
    return text == nullptr ? 1001 : 0;
}

// The action of production p over its right-hand side v[0 .. len-1]; the
// result goes to *out. Returns the status to store (0 for none).
int reduce(lpg_state* st, int p, lpg_value* v, lpg_value* out) {
    lpg_tracker* t = &st->alloc;
    *out = lpg_value{};
    // The default result is the first right-hand value, so productions without a case pass it
    // through. An empty production must not read v, which then points just past the top of the
    // stack.
    if (kLpgProdLen[p] > 0) *out = v[0];
    switch (p) {
        case P_obj_sense_0: return lpg_set_objsense(st, v[0].i);
        case P_objective_1: return lpg_end_objective(st);
        case P_obj_expr_5:
        case P_obj_expr_6: return lpg_negate_quad(st, v[1].c);
        case P_obj_const_0: return lpg_set_objoffset(st, signed_value(v[0].c, v[1].d));
        case P_obj_const_only_0: return lpg_set_objoffset(st, v[0].d);
        case P_obj_const_only_1: return lpg_set_objoffset(st, signed_value(v[0].c, v[1].d));
        case P_quad_terms_0:
        case P_quad_terms_2: {
            lpg_pair* pair = p == P_quad_terms_0 ? v[2].pair : v[1].pair;
            const char sign = p == P_quad_terms_0 ? v[1].c : v[0].c;
            // The sign goes on the first factor alone, because lpg_add_quad_term multiplies the
            // two: - 2 x * 3 y becomes -2 * 3 = -6. Negating both would cancel the sign.
            if (sign == '-') pair->a->coef = -pair->a->coef;
            const int s = lpg_add_quad_term(st, pair);
            free_pair(t, pair);
            return s;
        }
        case P_quad_terms_3: {
            const int s = lpg_add_quad_term(st, v[0].pair);
            free_pair(t, v[0].pair);
            return s;
        }
        case P_quad_product_0: {
            auto* pair = static_cast<lpg_pair*>(lpg_alloc(t, sizeof(lpg_pair)));
            if (pair == nullptr) return 1001;
            // The pair takes over both terms, and free_pair releases them after the quadratic term
            // is stored.
            pair->a = v[0].term;
            pair->b = v[2].term;
            out->pair = pair;
            return 0;
        }
        case P_quad_square_0: {
            auto* pair = static_cast<lpg_pair*>(lpg_alloc(t, sizeof(lpg_pair)));
            if (pair == nullptr) return 1001;
            // Pointing both factors at one record is what marks a square for free_pair and
            // lpg_add_quad_term.
            pair->a = pair->b = v[0].term;
            out->pair = pair;
            return 0;
        }
        case P_lin_expr_0:
        case P_lin_expr_2: {
            lpg_term* term = p == P_lin_expr_0 ? v[2].term : v[1].term;
            const char sign = p == P_lin_expr_0 ? v[1].c : v[0].c;
            if (sign == '-') term->coef = -term->coef;
            const int s = lpg_add_term(st, term);
            free_term(t, term);
            return s;
        }
        case P_lin_expr_3: {
            const int s = lpg_add_term(st, v[0].term);
            free_term(t, v[0].term);
            return s;
        }
        case P_lin_term_0: {
            auto* term = static_cast<lpg_term*>(lpg_alloc(t, sizeof(lpg_term)));
            if (term == nullptr) return 1001;
            // A name without a coefficient counts once. The term takes over the text, so free_term
            // later frees the name too.
            term->coef = 1.0;
            term->name = v[0].text;
            term->len = static_cast<std::int64_t>(std::strlen(v[0].text));
            out->term = term;
            return 0;
        }
        case P_lin_term_1:
            if (v[0].term == nullptr) return st->status != 0 ? st->status : 1001;
            return 0;
        case P_inner_sign_0: out->c = v[1].c; return 0;
        case P_sign_1: out->c = '-'; return 0;
        case P_sign_2: out->c = '+'; return 0;
        case P_st_head_0: return lpg_set_section(st, 0);
        case P_lazy_head_0: return lpg_set_section(st, 1);
        case P_cuts_head_0: return lpg_set_section(st, 2);
        case P_row_body_0: return lpg_add_row(st, v[1].rhs);
        case P_rhs_only_0: return lpg_add_row(st, v[0].rhs);
        case P_row_body_1: return lpg_add_indicator(st, v[2].rhs);
        case P_ind_rhs_only_0: return lpg_add_indicator(st, v[1].rhs);
        // '+' leaves the bracket's coefficients as they are; the next case passes the sign that
        // was written.
        case P_row_body_3: return lpg_add_qconstr(st, '+', v[1].rhs);
        case P_row_body_4: return lpg_add_qconstr(st, v[1].c, v[3].rhs);
        case P_ind_head_0: {
            if (v[0].head == nullptr) return st->status != 0 ? st->status : 1001;
            const int s = lpg_indicator_head(st, v[0].head);
            // The column and type now sit in the state, so the record can go. The name is freed
            // first because it is reached through the head, and the result is nulled because it
            // still held a copy of the freed pointer.
            lpg_free(t, v[0].head->name);
            lpg_free(t, v[0].head);
            out->head = nullptr;
            return s;
        }
        case P_rhs_part_0:
            out->rhs = lpg_rhs{v[0].c, v[1].d};
            return 0;
        case P_rhs_part_1:
            out->rhs = lpg_rhs{v[0].c, signed_value(v[1].c, v[2].d)};
            return 0;
        case P_sense_0: out->c = 'L'; return 0;
        case P_sense_1: out->c = 'G'; return 0;
        case P_sense_2: out->c = 'E'; return 0;
        case P_label_0: {
            if (v[0].text == nullptr) return 1001;
            const int s = lpg_set_name(st, v[0].text);
            lpg_free(t, v[0].text);
            out->text = nullptr;
            return s;
        }
        case P_unnamed_0: return lpg_set_name(st, nullptr);
        // For 2 <= x <= 8 the values are 2, 'L', x, 'L' and 8. The text can be freed afterwards
        // because the bound stores hold column indices.
        case P_bound_0: {
            const int s = lpg_bound_range(st, v[1].c, v[2].text, v[3].c, v[0].d, v[4].d);
            lpg_free(t, v[2].text);
            return s;
        }
        case P_bound_1: {
            const int s = lpg_bound_before(st, v[1].c, v[2].text, v[0].d);
            lpg_free(t, v[2].text);
            return s;
        }
        case P_bound_2: {
            const int s = lpg_bound_after(st, v[0].text, v[1].c, v[2].d);
            lpg_free(t, v[0].text);
            return s;
        }
        case P_bound_3: {
            // Expands to two explicit bounds, lower -1e20 and upper 1e20, so they are appended
            // after any earlier bounds on the column.
            const int s = lpg_bound_range(st, 'L', v[0].text, 'L', -1e20, 1e20);
            lpg_free(t, v[0].text);
            return s;
        }
        case P_bound_value_1: out->d = signed_value(v[0].c, v[1].d); return 0;
        case P_bound_value_2: out->d = 1e20; return 0;
        case P_bound_value_3: out->d = -1e20; return 0;
        case P_number_0: return st->status;
        case P_binaries_part_2: return lpg_set_types(st, 'B');
        case P_generals_part_2: return lpg_set_types(st, 'I');
        case P_semis_part_2: return lpg_set_types(st, 'S');
        // Listed names gather in the term list until lpg_set_types consumes it. The result is
        // cleared because it may hold the text pointer just freed.
        case P_name_list_0:
        case P_name_list_2: {
            char* name = p == P_name_list_0 ? v[2].text : v[0].text;
            const int s = lpg_add_listed(st, name);
            lpg_free(t, name);
            *out = lpg_value{};
            return s;
        }
        case P_sos_type_0: return lpg_set_sostype(st, '1');
        case P_sos_type_1: return lpg_set_sostype(st, '2');
        case P_sos_member_0: {
            if (v[0].term == nullptr) return st->status != 0 ? st->status : 1001;
            const int s = lpg_add_term(st, v[0].term);
            free_term(t, v[0].term);
            out->term = nullptr;
            return s;
        }
        case P_sos_body_0:
        case P_sos_body_1:
        case P_sos_body_2: return lpg_add_sos(st);
        case P_slope_0: out->d = v[0].d; return 0;
        case P_slope_1: out->d = signed_value(v[0].c, v[1].d); return 0;
        case P_slope_number_0: out->d = v[1].d; return 0;
        case P_breakpoint_0:
            // The two coordinates fill the whole 16-byte value and leave no room for an error
            // mark, so the status is checked before they are used.
            if (st->status != 0) return st->status;
            return lpg_add_breakpoint(st, v[0].xy[0], v[0].xy[1]);
        // The text gives y first and x second. The breakpoints between the two slopes are already
        // in the state, so v[4] is not read.
        case P_pwl_body_0: {
            const int s = lpg_add_pwl(st, v[0].text, v[2].text, v[3].d, v[5].d);
            lpg_free(t, v[0].text);
            lpg_free(t, v[2].text);
            return s;
        }
        case P_name_0: return need_text(st, v[0].text);
        case P_end_0: return lpg_end_file(st);
        default: return 0;
    }
}

}  // namespace

int lpr_parse(lpg_scanner* sc, lpg_state* st) {
    parse_stack stack;
    stack.t = &st->alloc;
    if (stack.push(0, lpg_value{}) != 0) {
        lpg_report(st);
        return 2;
    }
    int token = -2;  // none read yet
    int term = 0;
    lpg_value lookahead{};
    for (;;) {
        const int state = stack.state[stack.size - 1];
        int act;
        // A state with a default reduction acts without looking at a token, so the scanner is not
        // called for it. Zero means there is no default.
        if (kLpgDefault[state] != 0) {
            act = -kLpgDefault[state];
        } else {
            if (token == -2) {
                token = lpr_scan(&lookahead, sc);
                term = token_index(token);
            }
            act = kLpgAction[state][term];
        }
        // Accept is tested before the sign of the code means anything. Otherwise 0 is an error, n
        // > 0 shifts to state n - 1, and n < 0 reduces production -n; 8 enters state 7, and the
        // offset keeps state 0 apart from the error code.
        if (act == kLpgAccept) return 0;
        if (act == 0) {
            lpg_report(st);
            return 1;
        }
        if (act > 0) {
            if (stack.push(static_cast<short>(act - 1), lookahead) != 0) {
                lpg_report(st);
                return 2;
            }
            // The stack entry now holds the token's value. Clearing the lookahead keeps a stale
            // pointer from being shifted a second time.
            token = -2;
            lookahead = lpg_value{};
            continue;
        }
        const int p = -act;
        const int len = kLpgProdLen[p];
        lpg_value result;
        // The result must be a separate variable: reduce clears *out before it reads v, which
        // points into the stack. The entries are popped after the action has used them.
        const int s = reduce(st, p, stack.value + stack.size - len, &result);
        if (s != 0 && st->status == 0) st->status = s;
        stack.size -= len;
        if (st->status != 0) {
            lpg_report(st);
            return 1;
        }
        // Nothing after END is read.
        if (p == P_end_0) return 0;
        // The lookup uses the state uncovered by the pop, so it must follow the change of
        // stack.size.
        const int next = kLpgGoto[stack.state[stack.size - 1]][kLpgProdLhs[p]];
        if (stack.push(static_cast<short>(next), result) != 0) {
            lpg_report(st);
            return 2;
        }
    }
}

}  // namespace zelmo
