// What one node-log event does to the log's state and what it prints: the
// node line with its column rules, the cut line, the header when due, the
// elapsed-time line, the incumbent message and the incumbent file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "formats/xml/solxml.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/node_log.hpp"
#include "mip/pool/pool.hpp"
#include "mip/incumbents/incumbent_store.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "mip/search/progress.hpp"
#include "mip/pool/progress.hpp"
#include "presolve/postsolve/postsolve_replay.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "problem/queries.hpp"
#include "runtime/clock.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"
#include "runtime/text.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Each column is formatted into its own buffer first; the widest text a
// column takes ("%13.5e" of a huge value, a 19-character status) fits.
constexpr std::size_t kField = 45;
// At and above this a bound is shown as no bound.
constexpr double kNoShownBound = 9.999999999999999e35;
// From this magnitude on, values switch to exponent form: -9999999.9999 is the longest fixed text
// that still fills exactly the 13 columns, and one more digit would push the rest of the line to
// the right.
constexpr double kExponentFrom = 1e7;

// Indexed directly by cut kind, 0 for "Covers" to 30 for "Node Cut", so the order has to match the
// per-kind counts that are folded into a report. The two negative kinds have no entry here.
const char* const kCutNames[kNodelogCutKinds] = {
    "Covers",   "GUBcuts",   "Flowcuts", "Cliques",   "Fract",      "MIRcuts",    "Flowpaths", "Disjcuts",
    "Impl Bds", "ZeroHalf",  "MCF",      "Local Cov", "Tighten",    "ObjDisj",    "LiftProj",  "User",
    "Table",    "Pool",      "Local Imp", "BQP",      "RLT",        "Benders",    "Discard",   "Local Cut",
    "GCS",      "EnumCover", "UserPurge1", "UserPurge2", "Cone",    "McCormick",  "Node Cut"};

zlmchannel* results(zlmenv* env) { return env->channel[kChanResults]; }

// Takes kSeveralCutKinds or a kind from 0 to 30. kNoCutReport would index in front of the name
// table, so both callers test for it first.
void cut_text(char* out, int kind, std::int64_t cuts) {
    if (kind == kSeveralCutKinds)
        std::snprintf(out, kField, "Cuts: %lld", static_cast<long long>(cuts));
    else
        std::snprintf(out, kField, "%s: %lld", kCutNames[kind], static_cast<long long>(cuts));
}

void value_text(char* out, double v) {
    std::snprintf(out, kField, std::fabs(v) >= kExponentFrom ? "%13.5e" : "%13.4f", v);
}

double relative_gap(int sense, double incumbent, double bound) { return bc_rel_gap(sense, incumbent, bound); }

// A problem that is not valid counts as minimisation, so values then print with their internal
// sign.
int sense_of(const zlmlp* lp) { return lp_is_valid(lp) && lp->data->objsense < 0 ? -1 : 1; }

// Appends the branching columns to a node line that nodelog_line has left without its newline. The
// text goes to the log channel, while the line itself and the newline go to the results channel.
// Node id 0 shows no column and no parent, a node without a branching column shows just a letter,
// and any other node shows the column's name.
void branch_details(zlmenv* env, const nodelog_event* e, zlmlp* problem) {
    char line[160];
    if (e->node_id == 0) {
        std::snprintf(line, sizeof line, "%-16s %c %6lld %6s %6lld", "", ' ', 0LL, "",
                      static_cast<long long>(e->depth));
    } else if (e->branch_var < 0) {
        // 'C' and 'A' pass through; any other direction prints as 'X' when there is no column to
        // name.
        const char letter = e->branch_dir == 'C' ? 'C' : e->branch_dir == 'A' ? 'A' : 'X';
        std::snprintf(line, sizeof line, "%-16s %c %6lld %6lld %6lld", "", letter, static_cast<long long>(e->node_id),
                      static_cast<long long>(e->parent_id), static_cast<long long>(e->depth));
    } else {
        char buf[kNameScratchSize];
        const lp_data* d = problem->data;
        // problem is dereferenced here, so it must be non-null and must be the problem whose
        // column numbering branch_var uses.
        const char* name = str_col_name(d->colname, d->ncols, e->branch_var, buf);
        // "%16.16s" pads and also truncates, so a long name cannot shift the columns after it. The
        // cast to unsigned char is needed because toupper is undefined for negative char values.
        std::snprintf(line, sizeof line, "%16.16s %c %6lld %6lld %6lld", name,
                      static_cast<char>(std::toupper(static_cast<unsigned char>(e->branch_dir))),
                      static_cast<long long>(e->node_id), static_cast<long long>(e->parent_id),
                      static_cast<long long>(e->depth));
    }
    chan_msgstr(env, env->channel[kChanLog], line);
}

}  // namespace

// ---------------------------------------------------------------- one line

void nodelog_objective_text(char* out, const nodelog_event* event, double objective, int status, int kind,
                            std::int64_t iinf, int heuristic, int new_incumbent, int has_incumbent) {
    // The order of the tests decides the text: a new incumbent wins over the node's kind, and the
    // kind wins over the objective. A heuristic incumbent leaves the column blank, since no node
    // relaxation produced it; otherwise the text is "integral" with 0 infeasibilities, 13 + 1 + 5
    // = 19 characters.
    if (new_incumbent) {
        if (heuristic)
            out[0] = '\0';
        else
            std::snprintf(out, kField, "%-13s %5d", "     integral", 0);
    } else if (kind == kNodeInfeasible || kind == kNodeCutoff) {
        std::snprintf(out, kField, "%-19s", kind == kNodeInfeasible ? "   infeasible" : "       cutoff");
    } else if (objective >= kProgNone) {
        // An objective of kProgNone means there is no value to show. With an incumbent known the
        // node is reported as cut off, without one as infeasible.
        std::snprintf(out, kField, "%-19s", has_incumbent ? "       cutoff" : "   infeasible");
    } else if (kind == kNodeStopped && event != nullptr && event->lp_primal == 0) {
        char text[kStatStringMax];
        if (status == 0) {
            std::snprintf(text, sizeof text, "no solution");
        } else if (status == 12 || status == 22) {  // stopped at the objective limit
            std::snprintf(text, sizeof text, "cutoff");
        } else {
            // Status 10 borrows the short text of status 6; other statuses use their own.
            lp_get_statstring_short(status == 10 ? 6 : status, text);
        }
        text[19] = '\0';
        // Short texts are right-aligned in 13 columns, as the numbers are: "no solution" gets two
        // blanks in front. From 14 characters on, the text is indented by two instead.
        if (std::strlen(text) < 14)
            std::snprintf(out, kField, "%13.13s", text);
        else
            std::snprintf(out, kField, "  %.19s", text);
        const std::size_t n = std::strlen(out);
        if (n < 19) {
            // The fill overwrites the old terminator, so a new one has to be set at position 19.
            // Padding on the right keeps the "%19s" of the line from moving the text out of its
            // column.
            std::memset(out + n, ' ', 19 - n);
            out[19] = '\0';
        }
    } else {
        char infeas[kField];
        // A negative infeasibility count means unknown and stays blank, still five characters wide
        // so that the column keeps its 19.
        if (iinf < 0)
            std::snprintf(infeas, kField, "     ");
        else
            std::snprintf(infeas, kField, "%5lld", static_cast<long long>(iinf));
        std::snprintf(out, kField, std::fabs(objective) >= kExponentFrom ? "%13.5e %5s" : "%13.4f %5s", objective,
                      infeas);
    }
}

// Formats each column into its own buffer and then joins them with fixed widths, so a column that
// does not apply stays an empty string and prints as blanks. The values must already carry the
// user's sign; problem is read just for the sense of the gap and for the branching columns.
void nodelog_line(zlmenv* env, const nodelog_event* event, zlmlp* problem, std::int64_t node,
                  std::int64_t iterations, std::int64_t left, double objective, double bound, double integer,
                  int status, int kind, std::int64_t iinf, int heuristic, int cut_kind, std::int64_t cuts,
                  int new_incumbent, int has_incumbent, int is_node) {
    char obj[kField], inc[kField] = "", bnd[kField] = "", its[kField] = "", gap[kField] = "";
    nodelog_objective_text(obj, event, objective, status, kind, iinf, heuristic, new_incumbent, has_incumbent);
    if (has_incumbent && std::fabs(integer) < kProgNone) value_text(inc, integer);
    // True for kNoCutReport alone. With a cut report the cut text takes the place of the bound,
    // and the bound then shows up in the gap column at most.
    if (cut_kind < kSeveralCutKinds) {
        if (std::fabs(bound) < kExponentFrom)
            std::snprintf(bnd, kField, "%13.4f", bound);
        else if (std::fabs(bound) < kNoShownBound)
            std::snprintf(bnd, kField, "%13.5e", bound);
    } else {
        cut_text(bnd, cut_kind, cuts);
    }
    if (!heuristic) {
        const double it = static_cast<double>(iterations);
        // 99999999 is the largest count that fits eight digits; 1e8 prints as "1.00e+08", again
        // eight characters.
        std::snprintf(its, kField, it < 1e8 ? "%8.0f" : "%8.2e", it);
    }
    if (has_incumbent) {
        if (bound < kNoShownBound) {
            const double g = 100.0 * relative_gap(sense_of(problem), integer, bound);
            // Wider gaps would overflow the column, so they print as dashes. A NaN fails this
            // comparison too and ends up there as well.
            if (std::fabs(g) < 999.99)
                std::snprintf(gap, kField, "%7.2f%%", g);
            else
                std::snprintf(gap, kField, "%8s", "--- ");
        } else if (bound > kNoShownBound && kind != kNodeStopped) {
            // A bound beyond the shown range gives no meaningful ratio, so the gap is written as
            // zero. For a stopped node the column stays blank.
            std::snprintf(gap, kField, "%7.2f%%", 0.0);
        }
    }
    char line[6 * kField + 32];
    // branch_details needs both the event and the problem, so the detailed form is chosen when
    // both are there, the event is a node and the search parameter is 1.
    const bool details = event != nullptr && problem != nullptr && is_node &&
                         param_int(env, ZLM_PARAM_MIPSEARCH) == 1;
    // The two formats differ in the final newline alone: with details it is held back until the
    // branching columns have been written.
    std::snprintf(line, sizeof line, details ? "%c%6lld%c%5lld %19s %13s %13s %8s %8s" : "%c%6lld%c%5lld %19s %13s %13s %8s %8s\n",
                  new_incumbent ? '*' : ' ', static_cast<long long>(node), heuristic ? '+' : ' ',
                  static_cast<long long>(left), obj, inc, bnd, its, gap);
    chan_msgstr(env, results(env), line);
    if (details) {
        branch_details(env, event, problem);
        chan_msgstr(env, results(env), "\n");
    }
    chan_flush(results(env));
    chan_flush(env->channel[kChanLog]);
}

// Prefers the environment of the log's state over the caller's, so a message from another thread
// lands on the log's channel. It prints nothing if neither exists. A null timer prints zero time
// and ticks.
void incumbent_message(zlmenv* env, const nodelog_handle* handle, const clk_timer* timer, int sense, double value) {
    zlmenv* out = handle != nullptr && handle->state != nullptr ? handle->state->env : env;
    if (out == nullptr) return;
    const double v = sense * value;
    chan_print(out, results(out),
               std::fabs(v) >= kExponentFrom ? "Found incumbent of value %.7e after %.2f sec. (%.2f ticks)\n"
                                              : "Found incumbent of value %.6f after %.2f sec. (%.2f ticks)\n",
               v, timer != nullptr ? clk_timer_seconds(out, timer) : 0.0,
               timer != nullptr ? clk_timer_ticks(out, timer) : 0.0);
}

// ---------------------------------------------------------------- one event

namespace {

// What incumbent_view concludes from an event: t forces a line at once, while allow = 0 suppresses
// a line that the interval alone would call for.
struct shown {
    int allow = 1;
    int t = 0;  // the event brings a new incumbent
    int has_incumbent = 0;
    double incumbent = kProgNone;
};

// Step 1: the incumbent the log knows, and whether the event may print.
shown incumbent_view(nodelog_state* s, nodelog_event* e) {
    shown v;
    if (s->incumbent_seen) {
        // Strictly better, in minimisation form: a report that equals the known incumbent is no
        // news and takes the other branch.
        if (e->incumbent_value < s->best_incumbent) {
            s->best_incumbent = e->incumbent_value;
            // A node event may just know of a better value without having found it. The value is
            // then stored with no announcement, and a later report of the same value no longer
            // counts as an improvement.
            v.t = e->is_incumbent;
        } else {
            // A report that is no node and no longer improves has a line
            // only when it carries a node objective: a worker's integral
            // point that another worker has already beaten has none, and
            // would print a repeated node number with an empty value.
            if (!e->is_node) v.allow = e->by_heuristic == 0 && e->node_objective > -kProgNone;
            // Has to follow the test above, which still reads the flag. Clearing it removes the
            // '+' from the line and lets the iteration count print.
            e->by_heuristic = 0;
        }
    } else {
        s->incumbent_seen = e->has_incumbent;
        s->best_incumbent = e->incumbent_value;
        // The first event that knows an incumbent reports it, found outside the relaxation.
        if (e->has_incumbent && !e->is_incumbent) {
            // Changes the event itself, because the caller passes by_heuristic on to the line
            // afterwards: it prints with '*' and '+' and an empty objective.
            e->is_incumbent = 1;
            e->by_heuristic = 1;
        }
        v.t = e->is_incumbent;
    }
    v.has_incumbent = s->incumbent_seen;
    v.incumbent = s->best_incumbent;
    return v;
}

// Step 6: open nodes carried from an earlier search shrink with the tree.
void shrink_carried(nodelog_state* s, const nodelog_event* e, std::int64_t previous_left, int t) {
    const std::int64_t c = s->carried_nodes;
    // Besides having nothing to shrink, a zero count would make the ratio for the bytes below
    // divide by zero.
    if (c <= 0) return;
    std::int64_t c2 = c;
    if (e->is_node) {
        // Scales with the open nodes: 100 carried nodes become 80 when the tree goes from 10 open
        // nodes to 8. If the tree did not shrink, one node is still dropped at some events, so the
        // carried count keeps falling.
        if (e->nodes_left < previous_left && previous_left > 0)
            c2 = static_cast<std::int64_t>(static_cast<double>(c) * static_cast<double>(e->nodes_left) /
                                           static_cast<double>(previous_left));
        else if (s->node_events % 7 == 1 || (e->iterations + e->nodes_left) % 3 == 0)
            c2 = c - 1;
    }
    // A new incumbent prunes on top of that. While the bound is still clearly below it, about two
    // thirds remain, with integer division: 100 gives 50 + 16 = 66. Once the bound has reached the
    // incumbent, nothing carried is left.
    if (t) c2 = e->best_bound < 0.9999999999 * e->incumbent_value ? c2 / 2 + c2 / 6 : 0;
    s->carried_nodes = c2;
    // The bytes follow the same ratio and need the old count c, not the one just stored.
    s->carried_bytes = std::floor(static_cast<double>(c2) / static_cast<double>(c) * s->carried_bytes);
}

// Step 8: by node number for a positive interval, else by a tick distance
// that grows with the number of lines, so a long log thins out.
bool line_due(const nodelog_state* s, const nodelog_event* e, std::int64_t n, std::int64_t k) {
    if (k >= 1) return n % k == 0;
    double l = k == 0 ? 1000.0 : -static_cast<double>(k);
    if (s->lines < 10)
        l *= 0.25;
    else if (s->lines >= 10000)
        l *= 64;
    else if (s->lines >= 1000)
        l *= 16;
    else if (s->lines >= 100)
        l *= 4;
    // Node 0 is due in any case, and so is the first node line, when there is no earlier stamp to
    // measure from.
    if (n == 0 || s->last_line_ticks == 0) return true;
    return static_cast<double>(e->stamp_ticks) >= static_cast<double>(s->last_line_ticks) + l * 1000000.0;
}

void header_if_due(zlmenv* env, nodelog_state* s) {
    // Printed once per log, or in front of each reported line when the display level is above 4.
    if (s->header_done == 0 || param_int(env, ZLM_PARAM_MIPDISPLAY) > 4) {
        nodelog_header(env);
    }
    s->header_done = 1;
}

void elapsed_line(zlmenv* env, nodelog_state* s, const nodelog_event* e, const search_controls* controls) {
    const mip_solve_state* ss = s->solve_state;
    // Starts from the memory of the carried nodes, so the tree size agrees with the node count of
    // the lines, which includes them too.
    double tree_bytes = s->carried_bytes, file_bytes = 0, packed = 0;
    if (ss != nullptr && ss->tree != nullptr) {
        tree_bytes += tree_memory_used(ss->tree);
        file_bytes = tree_nodefile_bytes(ss->tree);
        packed = tree_nodefile_bytes_packed(ss->tree);
    }
    char text[192];
    // The returned length is where the next piece is appended, so it must stay below the buffer
    // size: the remaining room is computed by an unsigned subtraction.
    int len = std::snprintf(text, sizeof text, "Elapsed time = %.2f sec. (%.2f ticks, tree = %.2f MB",
                            controls != nullptr ? clk_timer_seconds(env, &controls->run_timer) : 0.0,
                            clk_ticks_from_count(e->stamp_ticks), (tree_bytes + file_bytes) / 1048576.0);
    if (ss != nullptr && ss->pool != nullptr) {
        // Counts the solutions in the pool now, those replaced, and those from earlier. From 99999
        // on the number prints as "1.0e+05".
        const std::int64_t n = static_cast<std::int64_t>(ss->pool->count) + ss->pool->replaced + ss->pool->earlier;
        len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len),
                             n >= 99999 ? ", solutions = %.1e" : ", solutions = %.0f", static_cast<double>(n));
    }
    std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), ")\n");
    chan_msgstr(env, results(env), text);
    if (file_bytes > 0) {
        // Equal sizes mean that compression saved nothing, so a single figure is enough.
        if (file_bytes == packed)
            chan_print(env, results(env), "Nodefile size = %.2f MB\n", file_bytes / 1048576.0);
        else
            chan_print(env, results(env), "Nodefile size = %.2f MB (%.2f MB after compression)\n",
                       file_bytes / 1048576.0, packed / 1048576.0);
    }
    chan_flush(results(env));
}

// Step 12: the incumbent file, carried back to the user's problem when a
// presolved model stands between. The number advances even when the write
// fails, so a file name is never reused.
int incumbent_file(zlmenv* env, nodelog_state* s, nodelog_event* e, zlmlp* problem, const char* prefix) {
    zlmlp* target = s->problem;
    if (!lp_is_valid(target)) return 0;
    // Ownership of the point moves from the event to this function. Clearing the event's pointer
    // keeps the caller's final free from releasing it a second time.
    double* x = e->incumbent_x;
    e->incumbent_x = nullptr;
    incumbent_store* store = s->solve_state != nullptr ? s->solve_state->incumbents : nullptr;
    // An event without its own point falls back on the incumbent store, provided the caller gave a
    // problem. The copy is sized for the log's problem, the one it will be written against.
    if (x == nullptr && problem != nullptr && store != nullptr && inc_has_x(store)) {
        x = mem_env_alloc_array<double>(env, std::max(target->data->ncols, 1));
        if (x == nullptr) return ZLMERR_NO_MEMORY;
        if (int rc = inc_copy_x(env, store, x); rc != 0) {
            mem_free_env(env, &x);
            return rc;
        }
    }
    // Having no point is not an error. This return and the ones above come before the counter, so
    // they use up no file number.
    if (x == nullptr) return 0;
    const std::int64_t n = s->files_written++;
    char path[4200];
    // The first file of a search with base 0 and prefix "run" is "run-00001.sol". Numbers above
    // 99999 simply get wider.
    std::snprintf(path, sizeof path, "%s-%05lld.sol", prefix,
                  static_cast<long long>((s->solve_state != nullptr ? s->solve_state->inc_file_base : 0) + n + 1));
    zlmlp* user = target->user_origin;
    double* mapped = nullptr;
    int rc = 0;
    // The point belongs to the reduced model. If that model came from presolving another problem,
    // the point is mapped back, and the file is then written against that problem, whose column
    // count sizes the new array.
    if (lp_is_valid(user) && user != target && user->presolve != nullptr && user->presolve->reduced_lp != nullptr) {
        mapped = mem_env_alloc_array<double>(env, std::max(user->data->ncols, 1));
        rc = mapped == nullptr ? ZLMERR_NO_MEMORY : post_uncrush_x(env, user, mapped, x, user->data->ncols);
        target = user;
    }
    // After a failed allocation or mapping nothing is written and no message appears; the status
    // alone reports it.
    if (rc == 0) {
        rc = solfile_write(env, target, path, mapped != nullptr ? mapped : x);
        if (rc == 0)
            chan_print(env, results(env), "New incumbent written to file '%s'.\n", path);
        else
            chan_print(env, env->channel[kChanError], "Unable to write new incumbent to file '%s'.\n", path);
    }
    // Reached on success and on failure alike; mapped is still null when no mapping was needed.
    mem_free_env(env, &mapped);
    mem_free_env(env, &x);
    return rc;
}

}  // namespace

// The order of the steps matters: the incumbent is judged first, then counters and pending cuts
// are updated, then the line is decided and printed, and the incumbent file comes last. State is
// updated even when nothing prints, so each event has to pass through here exactly once. The event
// is changed on the way and its point is consumed.
int nodelog_print_event(zlmenv* env, nodelog_state* s, nodelog_event* e, zlmlp* problem,
                        const search_controls* controls) {
    // Works through its lifetime, so it must stay a named object: a temporary would end at this
    // statement and leave the rest of the function unguarded.
    clk_suspend_guard quiet(env);
    const mip_solve_state* ss = s->solve_state;
    const int sense = sense_of(s->problem);
    const shown v = incumbent_view(s, e);
    // Keeps the shown bound from ever moving backwards when an event carries an older, weaker one.
    s->best_bound = std::max(s->best_bound, e->best_bound);
    if (e->is_node) s->node_events += 1;
    // Saved before it is overwritten, since shrink_carried compares the old count with the new
    // one.
    const std::int64_t previous_left = s->nodes_left;
    s->nodes_left = e->nodes_left;
    s->iterations = e->iterations;
    // Cut reports pile up until a line shows them. One kind keeps its name, and differing kinds
    // merge: 3 "Covers" followed by 2 "MIRcuts" become "Cuts: 5".
    if (e->cut_report_kind >= kSeveralCutKinds) {
        s->pending_cut_kind = (s->pending_cut_kind == kNoCutReport || s->pending_cut_kind == e->cut_report_kind)
                                  ? e->cut_report_kind
                                  : kSeveralCutKinds;
        s->pending_cuts += e->cut_count;
    }
    shrink_carried(s, e, previous_left, v.t);

    // The node number is a running count of node events, not the event's node_id, which appears
    // among the branching columns.
    const std::int64_t node = (ss != nullptr ? ss->node_base : 0) + s->node_events;
    const std::int64_t iterations = (ss != nullptr ? ss->iteration_base : 0) + s->iterations;
    // Nodes carried from an earlier search still wait in the tree the user sees.
    const std::int64_t left = tree_nodes_left(s->solve_state, e->nodes_left) + s->carried_nodes;
    // The search's own controls take precedence over the environment's parameters when they are
    // given.
    const int display = controls != nullptr ? controls->s.display_level : param_int(env, ZLM_PARAM_MIPDISPLAY);
    const std::int64_t interval =
        controls != nullptr ? controls->s.display_interval : param_long(env, ZLM_PARAM_MIPINTERVAL);
    const bool due = v.allow && line_due(s, e, node, interval);
    const double incumbent = v.incumbent;

    bool node_line = false;
    // A new incumbent gets its line whatever the interval says.
    if ((due || v.t) && display > 1) {
        header_if_due(env, s);
        if (e->is_node) {
            // Lines for incumbents found outside a node are not counted and leave the stamp alone,
            // so they neither thin out the log nor delay the next node line.
            s->lines += 1;
            s->last_line_ticks = e->stamp_ticks;
            s->last_line_worker = e->worker;
            node_line = true;
        }
        // A stopped node that still has a primal point is treated as an ordinary one: it shows its
        // objective, and its gap column may read zero.
        const int kind = e->node_kind == kNodeStopped && e->lp_primal ? -1 : e->node_kind;
        const bool root = node == 0;
        nodelog_line(env, e, problem != nullptr ? problem : s->problem, node, iterations, left,
                     sense * e->node_objective, sense * s->best_bound, sense * incumbent, e->lp_status, kind, e->iinf,
                     e->by_heuristic, root ? s->pending_cut_kind : kNoCutReport, s->pending_cuts, v.t,
                     v.has_incumbent, e->is_node);
        // Past the root the cuts get a line of their own, with the text under the bound column, so
        // the node line can keep its bound.
        if (!root && display > 2 && s->pending_cut_kind >= kSeveralCutKinds) {
            char cuts[kField];
            cut_text(cuts, s->pending_cut_kind, s->pending_cuts);
            chan_print(env, results(env), "%c%6s%c%5s %19s %13s %13s %8s %8s\n", ' ', "", ' ', "", "", "", cuts, "",
                       "");
            chan_flush(results(env));
            chan_flush(env->channel[kChanLog]);
        }
        // Cleared after any line, so at display level 2 the cuts gathered after the root are
        // dropped without being shown.
        s->pending_cut_kind = kNoCutReport;
        s->pending_cuts = 0;
    } else if (display == 1 && v.t) {
        header_if_due(env, s);
        chan_print(env, results(env), "Best integer = %14.6e  Node = %7lld  Best node = ", sense * incumbent,
                   static_cast<long long>(node));
        // Read from the search's bounds rather than from the log's state; without them the value
        // is -kProgNone, which still prints as a number.
        const double best = ss != nullptr && ss->bounds != nullptr ? mipprog_best_bound(ss->bounds) : -kProgNone;
        if (best < 1e74)
            chan_print(env, results(env), "%14.6e\n", sense * best);
        else
            chan_msgstr(env, results(env), sense < 0 ? "-inf\n" : "+inf\n");
    }
    if (node_line && display > 1 && s->lines % 10 == 1) elapsed_line(env, s, e, controls);

    int rc = 0;
    if (v.t) {
        if (display > 2) {
            const double shown_value = sense * incumbent;
            chan_print(env, results(env),
                       std::fabs(shown_value) >= kExponentFrom
                           ? "Found incumbent of value %.7e after %.2f sec. (%.2f ticks)\n"
                           : "Found incumbent of value %.6f after %.2f sec. (%.2f ticks)\n",
                       shown_value, controls != nullptr ? clk_timer_seconds(env, &controls->run_timer) : 0.0,
                       clk_ticks_from_count(e->stamp_ticks));
        }
        const char* prefix = param_str(env, ZLM_PARAM_INTSOLFILEPREFIX);
        // Not tied to the display level: files are written even when the log itself prints
        // nothing.
        if (prefix != nullptr && prefix[0] != '\0') rc = incumbent_file(env, s, e, problem, prefix);
    }
    // Releases a point that no file took over; incumbent_file has already set the pointer to null
    // if it did.
    mem_free_env(env, &e->incumbent_x);
    return rc;
}

}  // namespace zelmo
