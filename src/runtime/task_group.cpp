/*
 * Starts groups of worker contexts, hands them tasks, waits for them and returns the contexts to
 * the parent group. The lower half works on contexts and groups: a group is started, optionally
 * given more work through its idle list, and then either finished inside a synchronous start or
 * ended by a join. The upper half wraps this for environments, switching the environment's context
 * and tick counter to those of the running member and back. Idle lists and active counts are
 * changed inside the group's ordered section, entered with thr_det_enter unless the context
 * already holds it. Counts given to members derive from the starter's count, which keeps the order
 * of events repeatable.
 */
#include "runtime/task_group.hpp"

#include <new>

#include "env/callback_scope.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "runtime/arena.hpp"
#include "runtime/det_order.hpp"
#include "runtime/limits.hpp"
#include "runtime/threads_count.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// Set on a runner once its part of a parallel call is over, and on members of a plain group on
// their way back to the parent. The trampoline does not charge an end count with this value.
constexpr std::uint64_t kOut = kCountInfinite;
constexpr int kParamCpuMask = 1144;
constexpr int kParamWaitMode = 1149;
constexpr int kParamWaitBlock = 1150;
constexpr int kParamWaitSleep = 1151;

// A member carries one of the two flags while it belongs to a started group; return_members clears
// both, so it need not know which one was set.
std::uint32_t member_kind(const thr_group* g) {
    return (g->flags & kGroupDeterministic) ? kCtxDetMember : kCtxPlainMember;
}

// The group was built by placement new in a block from mem_calloc, so the destructor is called by
// hand before the block is freed. The shutdown comes first because it still needs the live group.
void destroy_group(mem_allocator* a, thr_group* g) {
    thr_team_shutdown(a, g);
    g->~thr_group();
    mem_free(a, g);
}

// Contexts taken from the head of the parent's idle list go back to its
// head in the same order, so a failed start leaves the list as it was.
void return_to_parent_head(thr_group* g, int first) {
    thr_group* p = g->parent;
    // Walking backwards while pushing at the head restores the order: members 1, 2, 3 are pushed
    // as 3, 2, 1 and the list again starts 1, 2, 3.
    for (std::int64_t i = g->member_count - 1; i >= first; --i) {
        thr_worker_ctx* c = g->members[i];
        if (c == nullptr) continue;
        // Both lists use the same prev and next links, so the context must leave the group's list
        // before the links are overwritten for the parent's.
        thr_idle_unlink(g, c);
        c->group = p;
        c->prev = nullptr;
        c->next = p->idle_head;
        if (p->idle_head != nullptr) p->idle_head->prev = c;
        p->idle_head = c;
        // In an empty list the first context pushed is also the tail; the later ones go in front
        // of it and leave the tail alone.
        if (p->idle_tail == nullptr) p->idle_tail = c;
        p->idle_count.fetch_add(1, std::memory_order_relaxed);
    }
}

// A plain walk along the list, linear in the number of idle contexts. return_members asks it
// because the context that ends a group may or may not be linked there, and only a linked one may
// be unlinked.
bool in_idle_list(const thr_group* g, const thr_worker_ctx* c) {
    for (const thr_worker_ctx* x = g->idle_head; x != nullptr; x = x->next)
        if (x == c) return true;
    return false;
}

// After a group ended: every context but c goes back to the parent's idle
// list in worker order. The caller holds the parent's section.
void return_members(thr_group* g, thr_worker_ctx* c) {
    thr_group* p = g->parent;
    if (in_idle_list(g, c)) thr_idle_unlink(g, c);
    // Members become idle in the order they happen to finish. Sorting first means that the
    // parent's list, and so the choice of workers for the next start, does not depend on timing.
    thr_idle_sort(g);
    bool plain = !(g->flags & kGroupDeterministic);
    while (thr_worker_ctx* m = thr_idle_pop(g)) {
        if (plain) thr_ctx_set_count(m, kOut);
        m->flags.fetch_and(~(kCtxDetMember | kCtxPlainMember), std::memory_order_relaxed);
        m->group = p;
        thr_idle_append(p, m);
    }
}

// Seats a context in its new group with its ordered counter as the current one. The callers pass
// the starter's count plus one, so a starter at 100 gives its members 101.
void prepare_member(thr_group* g, thr_worker_ctx* m, std::uint64_t count) {
    m->group = g;
    m->flags.fetch_or(member_kind(g), std::memory_order_relaxed);
    m->current = m->order;
    thr_ctx_reseat(g->team, m, count, g->level);
}

// The context is set and both pairs are emptied before the post, which is what sets the worker
// going. A leftover value in done could otherwise end a later wait before the new task has
// finished.
void post_to_member(thr_worker_ctx* m, thr_task task, int notify_only) {
    thr_worker* w = m->worker;
    w->context = m;
    thr_pair_clear(&w->work);
    thr_pair_clear(&w->done);
    thr_worker_post(w, task, notify_only);
}

// ---- environment-level records

struct trampoline_record {
    zlmenv* env;
    deferred_call* call;
    thr_call_fn fn;
    // Written by the trampoline and read by the starter after the team run has returned; the
    // record lives on the starter's stack until then.
    int result;
};

// Runs an optimizer call as a team member and bills the caller for it. Say the caller's counter
// stands at 500 and the member starts at 10: tick_offset grows by 500 during the call, and if the
// member ends at 60 the caller is charged 50.
void thr_task_trampoline(thr_worker_ctx* c, void* arg) {
    auto* r = static_cast<trampoline_record*>(arg);
    zlmenv* env = r->env;
    detclock* caller = env->ticks->current;
    env->thread_ctx = c;
    env->ticks->current = c->current;
    // The dummy counter stands for no counting, so its value is not taken as an offset.
    std::uint64_t offset = caller != clk_dummy_counter() ? clk_count(caller) : 0;
    env->tick_offset += offset;
    std::uint64_t start = thr_ctx_count(c);
    // The member's count goes on from the caller's: the limits follow.
    lim_move_counts(env, offset, start);
    r->result = r->fn(env, r->call);
    lim_move_counts(env, start, offset);
    std::uint64_t end = thr_ctx_count(c);
    // An end count below the start would wrap in the unsigned subtraction and charge an enormous
    // amount, so such a run charges nothing.
    if (end != kOut && end >= start)
        clk_charge(caller, end - start);
    env->tick_offset -= offset;
    env->ticks->current = caller;
    env->thread_ctx = nullptr;
}

// Everything a started task needs, kept on the heap because an asynchronous starter can return
// before the task runs. Once the start has succeeded the task owns the record and frees it; after
// a failed start the starter does.
struct task_record {
    thr_env_task_fn fn;
    zlmenv* env;
    void* arg;
    pthread_t starter;
    // Null when the task should end without waiting for a turn in the starter's group.
    thr_group* start_group;
    // Points into the starter's stack frame, so it is set only for a task in the starter's own
    // environment, which is accepted only in a synchronous start.
    int* stop_marker;
    mem_allocator* allocator;
};

void thr_task_run_record(thr_worker_ctx* c, void* arg) {
    auto* r = static_cast<task_record*>(arg);
    zlmenv* env = r->env;
    thr_worker_ctx* saved_ctx = env->thread_ctx;
    // A task on a thread other than the starter's needs the host's attach and detach hooks around
    // it; on the starter's own thread they are skipped.
    int foreign = !pthread_equal(pthread_self(), r->starter);
    detclock* saved = nullptr;
    thr_task_enter(env, c, foreign, &saved);
    env->busy_count += 1;
    r->fn(env, r->arg);
    env->busy_count -= 1;
    int stopped = 0;
    thr_task_leave(env, c, foreign, r->start_group, &stopped, saved);
    // Stored before the task returns, since a synchronous starter reads it as soon as its start
    // call is back.
    if (r->stop_marker != nullptr) *r->stop_marker = stopped;
    // thr_task_leave clears the context, so the earlier value is put back here. A starter whose
    // own environment ran the task needs it to go on working in its group.
    env->thread_ctx = saved_ctx;
    mem_free(r->allocator, r);
}

}  // namespace

// ---- package operations

int thr_team_start_group(mem_allocator* a, thr_worker_ctx* c, const thr_task* tasks, int count,
                         int n, std::uint32_t flags, void* user_data, int level_increment,
                         thr_group** out) {
    // Cleared before any check, so a caller that ignores the error still finds null and not an old
    // pointer.
    if (out != nullptr) *out = nullptr;
    // n is the size of the group and count the number of members that get a task at once. With n =
    // 4 and count = 1, three members stay idle for later parallel calls or posts.
    if (n <= 0 || count <= 0 || n < count) return kErrNotEnoughThreads;
    if (c->flags.load(std::memory_order_relaxed) & kCtxBusy) return kErrContextBusy;
    thr_group* parent = c->group;
    thr_team* team = parent->team;
    int sync = (flags & kGroupSync) ? 1 : 0;
    void* block = mem_calloc(a, 1, sizeof(thr_group));
    if (block == nullptr) return ZLMERR_NO_MEMORY;
    auto* g = new (block) thr_group{};

    // A starter already inside the parent's section must not enter it again, and must find itself
    // inside it on return. The flag decides this at each enter and leave below.
    bool held = parent->holder.load(std::memory_order_relaxed) == c;
    if (!held) {
        if (int st = thr_det_enter(c, parent); st != 0) {
            destroy_group(a, g);
            return st;
        }
    }
    std::uint64_t t = thr_ctx_count(c);
    // Determinism is inherited from the parent: the caller's own request for it is masked out, so
    // a group started below a plain one is plain as well.
    std::uint32_t gflags = (flags & ~kGroupDeterministic) | (parent->flags & kGroupDeterministic);
    int st = thr_team_create(a, g, parent, sync, n, gflags, level_increment, user_data, nullptr,
                             0, nullptr);
    thr_worker* record = nullptr;
    if (st == 0 && sync) {
        // In a synchronous start the calling thread works as member 0. It needs a worker record of
        // its own for that time, because its present one belongs to its role in the parent.
        st = thr_worker_obtain(a, team, 1, -1, 0, &record);
        // Begins at 1 because slot 0 is reserved for the starter, which did not come from the idle
        // list.
        if (st != 0) return_to_parent_head(g, 1);
    }
    if (st != 0) {
        if (!held) thr_det_leave(c, parent);
        destroy_group(a, g);
        return st;
    }
    g->active = count;
    if (!held) thr_det_leave(c, parent);
    // A synchronous start leaves *out null, since the group is destroyed before the call returns.
    if (out != nullptr && !sync) *out = g;

    thr_worker* old_worker = c->worker;
    int old_shift = c->order->shift;
    if (sync) {
        c->worker = record;
        record->context = c;
        c->group = g;
        g->members[0] = c;
        g->master = c;
    }
    // The members that get a task leave the group's idle list and start one count after the
    // starter; the others stay linked and available. The starter itself was not in that list,
    // hence the test.
    for (int j = 0; j < count; ++j) {
        thr_worker_ctx* m = g->members[j];
        if (m != c) thr_idle_unlink(g, m);
        prepare_member(g, m, t + 1);
    }
    // With kGroupSameTask the array needs just one entry, and all members receive the same arg
    // pointer.
    auto task_of = [&](int j) { return (flags & kGroupSameTask) ? tasks[0] : tasks[j]; };
    if (!sync) {
        for (int j = 0; j < count; ++j) post_to_member(g->members[j], task_of(j), 0);
        return 0;
    }

    // The parent's section is given up before the work begins, or the other contexts of the parent
    // would wait for as long as this group runs.
    if (held) thr_det_leave(c, parent);
    for (int j = 1; j < count; ++j) post_to_member(g->members[j], task_of(j), 0);
    // The starter posts task 0 to its own record and then serves that record in the worker loop,
    // so it works as a member instead of blocking.
    thr_worker_post(record, task_of(0), 0);
    thr_worker_loop(record);
    thr_pair_wait(&g->done);
    // The last member may still be inside this mutex when done is seen. Taking and releasing it
    // waits until that member has let go, as the group's memory is freed further down.
    pthread_mutex_lock(&g->completion);
    pthread_mutex_unlock(&g->completion);
    thr_pair_clear(&record->done);

    c->group = parent;
    c->worker = old_worker;
    old_worker->context = c;
    // The starter keeps the count it reached in the group and does not fall back to the one it
    // started with; only the shift returns to its earlier value.
    thr_ctx_reseat(team, c, thr_ctx_count(c), old_shift);
    thr_worker_release(team, record);
    // A starter that came in holding the section gets it back and keeps it after the return.
    // Otherwise the section is entered just for handing back the members.
    if (held) thr_det_enter(c, parent);
    bool entered = false;
    if (!held) entered = thr_det_enter(c, parent) == 0;
    return_members(g, c);
    if (entered) thr_det_leave(c, parent);
    destroy_group(a, g);
    return 0;
}

int thr_team_start(mem_allocator* a, thr_worker_ctx* c, thr_task task, int n,
                   std::uint32_t flags, void* user_data, int level_increment, thr_group** out) {
    return thr_team_start_group(a, c, &task, 1, n, flags, user_data, level_increment, out);
}

int thr_team_start_same(mem_allocator* a, thr_worker_ctx* c, thr_task task, int count,
                        std::uint32_t flags, void* user_data, int level_increment,
                        thr_group** out) {
    return thr_team_start_group(a, c, &task, count, count, flags | kGroupSameTask, user_data,
                                level_increment, out);
}

// Waits for an asynchronous group, takes its members back and frees it, so g must not be used
// afterwards. The count moves past the work of the group whether or not it had finished already,
// which keeps the result independent of timing.
void thr_team_join(mem_allocator* a, thr_worker_ctx* c, thr_group* g) {
    if (g == nullptr) return;
    thr_group* parent = c->group;
    thr_det_enter(c, parent);
    std::uint64_t at = thr_ctx_count(c);
    std::uint64_t add;
    if (g->finished) {
        std::uint64_t top = g->max_count > at ? g->max_count : at;
        // With our count at 100 and the group's largest at 250, add is 151 and we end at 251. If
        // the group only reached 80, add is 1 and we end at 101.
        add = top - at + 1;
        thr_det_leave(c, parent);
    } else {
        // Wait outside the order; the group's last member re-seats our count
        // from the largest count it saw.
        g->join_count = at;
        // Both fields are set while still inside the section, so that a member finishing later
        // finds who is waiting and from which count.
        g->master = c;
        thr_ctx_step_out(c, parent);
        add = 1;
    }
    thr_pair_wait(&g->done);
    pthread_mutex_lock(&g->completion);
    pthread_mutex_unlock(&g->completion);
    // The count is read again here, because in the unfinished case it may have been changed during
    // the wait.
    thr_ctx_set_count(c, thr_ctx_count(c) + add);
    thr_det_enter(c, parent);
    return_members(g, c);
    thr_det_leave(c, parent);
    destroy_group(a, g);
}

namespace {

// Takes back the task posted to r's worker when the worker has not picked
// it up yet; true when it was taken back (the worker then never runs it
// and posts nothing). A worker that took its part already has left the
// pair empty: then the look finds nothing and the line the worker last
// wrote is not pulled over by an exchange (one run on eight threads looks
// at seven of them).
bool take_back(thr_worker_ctx* r) { return thr_pair_take(&r->worker->work) != 0; }

// Runs parts[0] on the calling context and the others on idle contexts of the same group, then
// returns when all have ended. No new group is made. On an error no part has run and the idle list
// is unchanged; with count = 1 no idle context is needed.
int run_parallel(thr_worker_ctx* c, const thr_task* parts, int count, int counted, bool independent) {
    if (count <= 0) return kErrNotEnoughThreads;
    // The busy flag stays set on the starter for the whole call, so a part cannot begin another
    // parallel call or start a group from the same context.
    if (c->flags.load(std::memory_order_relaxed) & kCtxBusy) return kErrContextBusy;
    thr_group* g = c->group;
    std::uint64_t t = thr_ctx_count(c);
    bool entered = false;
    if (g->holder.load(std::memory_order_relaxed) != c) {
        if (int st = thr_det_enter(c, g); st != 0) return st;
        entered = true;
    }
    if (g->idle_count.load(std::memory_order_relaxed) < count - 1) {
        if (entered) thr_det_leave(c, g);
        return kErrNotEnoughThreads;
    }
    // The runners are chained through their idle links while they work.
    thr_worker_ctx* first = nullptr;
    thr_worker_ctx* last = nullptr;
    for (int j = 1; j < count; ++j) {
        // The check above, made inside the same section, guarantees count - 1 idle contexts, so
        // the pop has one to give each time.
        thr_worker_ctx* r = thr_idle_pop(g);
        r->flags.fetch_or(kCtxBusy, std::memory_order_relaxed);
        r->next = nullptr;
        if (last != nullptr)
            last->next = r;
        else
            first = r;
        last = r;
    }
    g->active += count - 1;
    if (entered) thr_det_leave(c, g);
    c->flags.fetch_or(kCtxBusy, std::memory_order_relaxed);
    // All counts are seated before the first part is posted, so no runner begins while another
    // still shows its old count. Counted runners start at the starter's count plus one.
    for (thr_worker_ctx* r = first; r != nullptr; r = r->next) {
        if (counted) {
            r->current = r->order;
            thr_ctx_reseat(g->team, r, t + 1, g->level);
        } else {
            // An uncounted part charges the spare counter, so its work does not move the context's
            // place in the order.
            r->current = &r->spare;
        }
    }
    int j = 1;
    for (thr_worker_ctx* r = first; r != nullptr; r = r->next, ++j) {
        thr_worker* w = r->worker;
        w->context = r;
        thr_pair_clear(&w->done);
        thr_worker_post(w, parts[j], 1);
    }
    if (parts[0].fn != nullptr) parts[0].fn(c, parts[0].arg);
    // The collection's look window follows the last collection's length:
    // the starter of a kernel whose parts are uneven waits some hundreds
    // of microseconds for the slowest, and should see it end awake.
    thr_worker* self = c->worker;
    // Taken after the starter's own part, so the measured time covers only the collecting.
    const std::int64_t collect_start = thr_wait_clock_ns();
    j = 1;
    for (thr_worker_ctx* r = first; r != nullptr; r = r->next, ++j) {
        // Independent parts need not wait for a worker that has not woken
        // yet (on a loaded machine it may wait a whole time slice for a
        // processor): the starter takes the part back and runs it itself,
        // with the part's own member context. Which thread runs a part
        // changes nothing in what it computes.
        if (independent && take_back(r)) {
            // Runs on the starter's thread but with r as the context, so the part charges the same
            // counter as it would on its own worker.
            if (parts[j].fn != nullptr) parts[j].fn(r, parts[j].arg);
        } else {
            thr_pair_wait_spin(&r->worker->done, self->spin != 0, self->collect_look_ns);
        }
        // Out of the order first, then back to the ordered counter, so that an uncounted runner
        // does not keep pointing at its spare one.
        thr_ctx_set_count(r, kOut);
        r->current = r->order;
    }
    self->collect_look_ns = thr_pair_next_look(thr_wait_clock_ns() - collect_start);
    c->flags.fetch_and(~kCtxBusy, std::memory_order_relaxed);
    entered = false;
    if (g->holder.load(std::memory_order_relaxed) != c) entered = thr_det_enter(c, g) == 0;
    thr_worker_ctx* r = first;
    while (r != nullptr) {
        // Read before the append, which relinks r into the idle list and overwrites next.
        thr_worker_ctx* next = r->next;
        r->flags.fetch_and(~kCtxBusy, std::memory_order_relaxed);
        thr_idle_append(g, r);
        r = next;
    }
    g->active -= count - 1;
    if (entered) thr_det_leave(c, g);
    return 0;
}

}  // namespace

// Waits for every worker to run its own part. Parts that wait for one another belong here: a part
// run by the starter in a worker's place could wait for one that has not been started.
int thr_team_parallel(thr_worker_ctx* c, const thr_task* parts, int count, int counted) {
    return run_parallel(c, parts, count, counted, false);
}

int thr_team_parallel_independent(thr_worker_ctx* c, const thr_task* parts, int count, int counted) {
    return run_parallel(c, parts, count, counted, true);
}

// Gives one more task to an idle member and returns without waiting. With no idle member it
// reports kErrNotEnoughThreads and queues nothing.
int thr_team_post_one(thr_worker_ctx* c, thr_task task) {
    if (c->flags.load(std::memory_order_relaxed) & kCtxBusy) return kErrContextBusy;
    thr_group* g = c->group;
    bool entered = false;
    if (g->holder.load(std::memory_order_relaxed) != c) {
        if (int st = thr_det_enter(c, g); st != 0) return st;
        entered = true;
    }
    thr_worker_ctx* m = thr_idle_pop(g);
    if (m == nullptr) {
        if (entered) thr_det_leave(c, g);
        return kErrNotEnoughThreads;
    }
    // Counted as active inside the section and before the post, so the group cannot look finished
    // while this task is on its way.
    ++g->active;
    prepare_member(g, m, thr_ctx_count(c) + 1);
    if (entered) thr_det_leave(c, g);
    post_to_member(m, task, 0);
    return 0;
}

// ---- optimizer entry

thr_wait_config thr_wait_config_of(const zlmenv* env) {
    thr_wait_config cfg;
    cfg.mode = param_int(env, kParamWaitMode);
    cfg.block_threshold = param_int(env, kParamWaitBlock);
    cfg.sleep_threshold = param_int(env, kParamWaitSleep);
    return cfg;
}

// Runs fn for a call, either on this thread with a fresh counter or as the first task of a new
// team. The current problem, counter and busy count changed on the way in are put back on the way
// out, whatever the status.
int thr_run_on_team(zlmenv* env, deferred_call* call, thr_call_fn fn, int threads,
                    int deterministic) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    void** slot = nullptr;
    void* saved_problem = nullptr;
    if (call != nullptr && (call->kind == 1 || call->kind == 2)) {
        // Kinds 1 and 2 each have their own current-problem slot. The old value is kept and
        // restored at the end, so nested calls see their outer problem again.
        slot = call->kind == 1 ? &env->current_problem_1 : &env->current_problem_2;
        saved_problem = *slot;
        *slot = call->problem;
    }
    env->busy_count += 1;
    // Takes and drops failures noted before this call, so that the second take near the end
    // reports only those that happened during it.
    mem_allocator_take_failures(env->allocator);
    env->status_flags &= ~kEnvFlagAllocFailed;
    int processors = env->processor_count != nullptr ? *env->processor_count : 1;
    const char* mask = param_str(env, kParamCpuMask);
    int status;
    if (threads < 2) {
        detclock* caller = env->ticks->current;
        detclock* fresh = clk_counter_new(env, nullptr);
        if (fresh == nullptr) {
            status = ZLMERR_NO_MEMORY;
            int report = status;
            err_report(env, &report);
        } else {
            env->ticks->current = fresh;
            // The mask is checked even though no team is started, so a bad one fails for a single
            // thread too.
            status = thr_cpumask_check(env->allocator, processors, mask);
            if (status == 0) {
                // Inside the run the reported time goes on from the caller's.
                std::uint64_t offset = caller != clk_dummy_counter() ? clk_count(caller) : 0;
                env->tick_offset += offset;
                const std::uint64_t begin = clk_count(fresh);
                lim_move_counts(env, offset, begin);
                status = fn(env, call);
                lim_move_counts(env, begin, offset);
                // The work went to the fresh counter, so its whole count is passed on to the
                // caller's here, before that counter is freed.
                clk_charge(caller, clk_count(fresh));
                env->tick_offset -= offset;
            }
            env->ticks->current = caller;
            clk_counter_free(env, &fresh);
        }
    } else {
        // Any thread of the team may reach the caller's functions through an
        // environment made from this one: one mutex for the whole call,
        // which every run and search inside keeps.
        const env_callback_scope callbacks(env);
        trampoline_record record{env, call, fn, 0};
        thr_wait_config cfg = thr_wait_config_of(env);
        if (callbacks.status != 0) {
            status = callbacks.status;
            int report = status;
            err_report(env, &report);
        } else if (int st = thr_team_run(env->allocator, thr_task{thr_task_trampoline, &record}, threads,
                                         deterministic ? (kGroupSync | kGroupDeterministic) : kGroupSync, nullptr,
                                         processors, mask, &cfg);
                   st != 0) {
            int report = st;
            err_report(env, &report);
            // A team that failed to start returns its status negated, while the value fn returned
            // is passed on unchanged.
            status = -st;
        } else {
            status = record.result;
        }
    }
    env->busy_count -= 1;
    // Memory taken from the environment's arena during the call does not outlive it; results that
    // must stay have to be stored elsewhere.
    mem_arena_reset(env, env->arena);
    if (mem_allocator_take_failures(env->allocator) != 0)
        env->status_flags |= kEnvFlagAllocFailed;
    if (slot != nullptr) *slot = saved_problem;
    return status;
}

// ---- environment-level starts

namespace {

// hand_over: the task's end waits for its turn in the starter's group.
int start_tasks(zlmenv* env, thr_env_task_fn fn, zlmenv* task_env, void* arg, int threads,
                int level_increment, int synchronous, bool hand_over, thr_group** out) {
    if (out != nullptr) *out = nullptr;
    // These starts work only from inside a team, because the parent group and the count come from
    // the environment's context.
    if (env == nullptr || env->thread_ctx == nullptr) return kErrNotEnoughThreads;
    // A task in the starter's own environment would share its team context
    // and counter with the starter: only a synchronous start may do that.
    if (task_env == env && !synchronous) return ZLMERR_BAD_ARGUMENT;
    mem_allocator* a = env_alloc_of(env);
    auto* r = static_cast<task_record*>(mem_calloc(a, 1, sizeof(task_record)));
    if (r == nullptr) return ZLMERR_NO_MEMORY;
    int stopped = 0;
    r->fn = fn;
    r->env = task_env;
    r->arg = arg;
    r->starter = pthread_self();
    r->start_group = hand_over ? env->thread_ctx->group : nullptr;
    r->stop_marker = task_env == env ? &stopped : nullptr;
    r->allocator = a;
    int st = thr_team_start(a, env->thread_ctx, thr_task{thr_task_run_record, r}, threads,
                            synchronous ? kGroupSync : 0, nullptr, level_increment, out);
    // On an error no task was posted, so the record is still ours to free. After a success it must
    // not be touched here, as the task may have freed it already.
    if (st != 0) {
        mem_free(a, r);
        return st;
    }
    // Can be set only by a synchronous task in the starter's own environment, and that task has
    // ended by now. For the other starts this is 0.
    return stopped ? kErrStopped : 0;
}

}  // namespace

int thr_team_start_tasks(zlmenv* env, thr_env_task_fn fn, zlmenv* task_env, void* arg,
                         int threads, int level_increment, int synchronous, thr_group** out) {
    return start_tasks(env, fn, task_env, arg, threads, level_increment, synchronous, true, out);
}

// One worker, no level increment and no turn in the starter's group at the end. When it finishes
// is therefore not part of the repeatable order.
int thr_team_start_unordered_task(zlmenv* env, thr_env_task_fn fn, zlmenv* task_env, void* arg,
                                  thr_group** out) {
    return start_tasks(env, fn, task_env, arg, 1, 0, 0, false, out);
}

// Remembers which counters were current as well as their values, so put_back acts on those same
// counters even if the environment has switched to others since.
thr_counts_held::thr_counts_held(zlmenv* env)
    : counter(env->ticks->current),
      count(clk_count(counter)),
      ctx(env->thread_ctx),
      order(ctx != nullptr ? thr_ctx_count(ctx) : 0) {}

// Undoes charges made since the construction: a counter remembered at 40 and now at 90 is set back
// to 40. The context's own count is restored only when there was a context.
void thr_counts_held::put_back() const {
    counter->count.store(count, std::memory_order_relaxed);
    if (ctx != nullptr) thr_ctx_set_count(ctx, order);
}

namespace {

// A task of an environment-level start as the optimizer entry's call.
struct own_team_call {
    // Must stay the first member: call_own_team_task receives a pointer to it and casts that back
    // to the whole struct.
    deferred_call head;
    thr_env_task_fn fn;
    void* arg;
};

int call_own_team_task(zlmenv* env, deferred_call* call) {
    auto* c = reinterpret_cast<own_team_call*>(call);
    return c->fn(env, c->arg);
}

}  // namespace

// The return value tells whether the team ran, and what fn answered goes to *result. When the team
// could not be run, *result is left as it was.
int thr_env_run_own_team(zlmenv* env, thr_env_task_fn fn, void* arg, int threads, int deterministic,
                         int* result) {
    own_team_call call{{nullptr, 0}, fn, arg};
    trampoline_record r{env, &call.head, call_own_team_task, 0};
    const thr_wait_config cfg = thr_wait_config_of(env);
    const int processors = env->processor_count != nullptr ? *env->processor_count : 1;
    // As for an optimizer's team: the team's threads share one callback mutex.
    const env_callback_scope callbacks(env);
    if (callbacks.status != 0) return callbacks.status;
    const int st = thr_team_run(env->allocator, thr_task{thr_task_trampoline, &r}, threads,
                                deterministic ? kGroupDeterministic : 0, nullptr, processors, nullptr, &cfg);
    if (st == 0 && result != nullptr) *result = r.result;
    return st;
}

// Starts one task per entry of task_envs, one worker each. All records are built before anything
// is started, so an error on the way leaves no task running.
int thr_team_start_many(zlmenv* env, thr_env_task_fn fn, zlmenv* const* task_envs,
                        void* const* args, int count, int level_increment, int synchronous,
                        thr_group** out) {
    if (out != nullptr) *out = nullptr;
    if (env == nullptr || env->thread_ctx == nullptr) return kErrNotEnoughThreads;
    if (count <= 0) return kErrNotEnoughThreads;
    mem_allocator* a = env_alloc_of(env);
    detclock* counter = clk_current(env);
    auto* tasks = static_cast<thr_task*>(mem_calloc(a, static_cast<std::uint64_t>(count),
                                                    sizeof(thr_task)));
    if (tasks == nullptr) return ZLMERR_NO_MEMORY;
    int stopped = 0;
    // The number of records built so far, which is exactly what has to be freed when a later one
    // fails.
    int made = 0;
    int st = 0;
    for (int i = 0; i < count; ++i) {
        // The starter's own environment is accepted only as entry 0 of a synchronous start,
        // because that task runs on the starter's own thread. Anywhere else two threads would
        // share its context and counter.
        if (task_envs[i] == env && (!synchronous || i != 0)) {
            st = ZLMERR_BAD_ARGUMENT;
            break;
        }
        auto* r = static_cast<task_record*>(mem_calloc(a, 1, sizeof(task_record)));
        // One unit per record, charged before the result is looked at: three tasks cost three
        // units, and a failed allocation is charged too.
        clk_charge(counter, 1);
        if (r == nullptr) {
            st = ZLMERR_NO_MEMORY;
            break;
        }
        r->fn = fn;
        r->env = task_envs[i];
        r->arg = args != nullptr ? args[i] : nullptr;
        r->starter = pthread_self();
        r->start_group = env->thread_ctx->group;
        r->stop_marker = task_envs[i] == env ? &stopped : nullptr;
        r->allocator = a;
        tasks[i] = thr_task{thr_task_run_record, r};
        ++made;
    }
    if (st == 0)
        st = thr_team_start_group(a, env->thread_ctx, tasks, count, count,
                                  synchronous ? kGroupSync : 0, nullptr, level_increment, out);
    if (st != 0)
        for (int i = 0; i < made; ++i) mem_free(a, tasks[i].arg);
    // The array can go at once, because posting passes each thr_task by value; only the records
    // behind arg live on with the tasks.
    mem_free(a, tasks);
    if (st != 0) return st;
    return stopped ? kErrStopped : 0;
}

void thr_team_join_group(zlmenv* env, thr_group* g) {
    if (env == nullptr || env->thread_ctx == nullptr || g == nullptr) return;
    thr_team_join(env_alloc_of(env), env->thread_ctx, g);
}

// Swaps in the dummy counter so that what the starter's own part charges through the environment
// is not counted, while the runners use their spare counters. The saved counter is put back
// whether or not the parts could run.
int thr_team_run_untimed(zlmenv* env, const thr_task* parts, int count) {
    if (env == nullptr || env->thread_ctx == nullptr) return kErrNotEnoughThreads;
    detclock* saved = env->ticks->current;
    env->ticks->current = clk_dummy_counter();
    int st = thr_team_parallel(env->thread_ctx, parts, count, 0);
    env->ticks->current = saved;
    return st;
}

// The same with take-back allowed, so the parts must not wait for one another: the starter may run
// several of them in turn.
int thr_team_run_untimed_independent(zlmenv* env, const thr_task* parts, int count) {
    if (env == nullptr || env->thread_ctx == nullptr) return kErrNotEnoughThreads;
    detclock* saved = env->ticks->current;
    env->ticks->current = clk_dummy_counter();
    int st = thr_team_parallel_independent(env->thread_ctx, parts, count, 0);
    env->ticks->current = saved;
    return st;
}

int thr_team_run_timed(zlmenv* env, const thr_task* parts, int count) {
    if (env == nullptr || env->thread_ctx == nullptr) return kErrNotEnoughThreads;
    return thr_team_parallel(env->thread_ctx, parts, count, 1);
}

// Outside a team an environment answers as a single thread would: deterministic, one thread, one
// active, no idle workers, and group number -1.
int thr_team_is_deterministic(const zlmenv* env) {
    if (env == nullptr || env->thread_ctx == nullptr) return 1;
    return thr_group_is_deterministic(env->thread_ctx->group);
}

int thr_team_thread_count(const zlmenv* env) {
    if (env == nullptr || env->thread_ctx == nullptr) return 1;
    return thr_group_thread_count(env->thread_ctx->group);
}

int thr_team_active(const zlmenv* env) {
    if (env == nullptr || env->thread_ctx == nullptr) return 1;
    return thr_group_active(env->thread_ctx->group);
}

int thr_team_idle_workers(const zlmenv* env) {
    if (env == nullptr || env->thread_ctx == nullptr) return 0;
    return static_cast<int>(thr_group_idle(env->thread_ctx->group));
}

int thr_group_number(const zlmenv* env) {
    if (env == nullptr || env->thread_ctx == nullptr) return -1;
    return thr_group_number_of(env->thread_ctx->group);
}

// Makes the environment work as context c, returning the previous counter so that thr_task_leave
// can restore it. The attach hook comes last, when context and counter are already those of the
// task.
void thr_task_enter(zlmenv* env, thr_worker_ctx* c, int foreign, detclock** saved_out) {
    if (env == nullptr) {
        if (saved_out != nullptr) *saved_out = clk_dummy_counter();
        return;
    }
    if (saved_out != nullptr) *saved_out = env->ticks->current;
    env->thread_ctx = c;
    env->ticks->current = c->current;
    if (foreign) thr_env_attach(env);
}

// The counterpart of thr_task_enter, called with the same foreign value so that attach and detach
// stay paired.
void thr_task_leave(zlmenv* env, thr_worker_ctx* c, int foreign, thr_group* start_group,
                    int* stopped_out, detclock* saved) {
    if (env == nullptr) return;
    if (foreign) thr_env_detach(env);
    int stopped = 0;
    if (start_group != nullptr) {
        // One deterministic hand-over with the starter's group before the
        // task counts as done.
        if (thr_det_enter(c, start_group) == 0) {
            // The counter is switched back while the turn in the starter's group is held, so the
            // change has its fixed place in the order.
            env->ticks->current = saved;
            thr_det_leave(c, start_group);
        } else {
            // The turn was refused, so the task counts as stopped and the environment is left on
            // the dummy counter instead of the starter's.
            env->ticks->current = clk_dummy_counter();
            stopped = 1;
        }
    } else {
        env->ticks->current = saved;
    }
    env->thread_ctx = nullptr;
    if (stopped_out != nullptr) *stopped_out = stopped;
}

// The hooks are optional: without a table, or with an empty entry in it, nothing is called. The
// table itself is passed along, so a hook can reach data kept with it.
void thr_env_attach(zlmenv* env) {
    auto* hooks = env != nullptr ? static_cast<thr_attach_hooks*>(env->host_hooks) : nullptr;
    if (hooks != nullptr && hooks->attach != nullptr) hooks->attach(hooks);
}

void thr_env_detach(zlmenv* env) {
    auto* hooks = env != nullptr ? static_cast<thr_attach_hooks*>(env->host_hooks) : nullptr;
    if (hooks != nullptr && hooks->detach != nullptr) hooks->detach(hooks);
}

}  // namespace zelmo
