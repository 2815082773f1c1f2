/*
 * Runs a team of POSIX threads, with the calling thread as member 0, over tasks posted to workers,
 * and lets nested groups borrow idle members of their parent. thr_team_run builds a root group,
 * posts the root task to the caller's own worker record and then serves thr_worker_loop itself
 * until the last active member posts it an exit message. Two layers are kept apart: a thr_worker
 * is the thread and its mailbox, a thr_worker_ctx is its membership in a group and its place in
 * the deterministic order. Members without work sit on their group's idle list, while released
 * worker records sit in the team's pool under the team mutex. Teardown has to follow the order
 * release, exit message, join, free, because the threads use their records until they end.
 */
#include "runtime/thread_team.hpp"

#include <pthread.h>

#include <cstring>
#include <new>

#include "runtime/det_order.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

namespace {

// A count with this value means that the member is outside the deterministic order, so code that
// compares or accumulates counts has to test for it first.
constexpr std::uint64_t kOut = kCountInfinite;

// Skips kOut, since a member outside the order has no count that could serve as the group's
// maximum.
void raise_max(thr_group* g, std::uint64_t count) {
    if (count != kOut && count > g->max_count) g->max_count = count;
}

// The exit message is a task with both fields null. The notify flag of 1 makes the loop post
// `done` before it returns, and thr_team_shutdown waits for that post before joining.
void post_exit(thr_worker* w) { thr_worker_post(w, thr_task{nullptr, nullptr}, 1); }

// ---- workers

// The creator has made the record and the counter, so the thread goes
// straight to its loop: nobody waits for it to come up, and a team's start
// overlaps with the first work of its root task.
void* worker_main(void* arg) {
    auto* w = static_cast<thr_worker*>(arg);
    thr_worker_loop(w);
    // The record may be freed once the creator has joined us; the counter is
    // ours to free and nobody reads it after the exit message.
    thr_counter_free(w->allocator, &w->counter);
    return nullptr;
}

// The counter stays null here. thr_worker_obtain adds one only for threads it creates, and
// thr_team_create takes a null counter to mean that the context keeps its own.
thr_worker* new_record(mem_allocator* a, int* status) {
    auto* w = static_cast<thr_worker*>(mem_calloc(a, 1, sizeof(thr_worker)));
    if (w == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    w->allocator = a;
    // Minus one stands for no chosen processor, the same value thr_team_create passes when the
    // mask makes no choice.
    w->processor = -1;
    w->spin = 1;
    // A new team's first work comes soon after its start.
    w->look_ns = kPairLookMaxNs;
    w->collect_look_ns = kPairLookMaxNs;
    if (thr_pair_init(&w->work) != 0) {
        mem_free(a, w);
        *status = ZLMERR_SYNCPRIM_CREATE;
        return nullptr;
    }
    if (thr_pair_init(&w->done) != 0) {
        thr_pair_destroy(&w->work);
        mem_free(a, w);
        *status = ZLMERR_SYNCPRIM_CREATE;
        return nullptr;
    }
    *status = 0;
    return w;
}

// Leaves the counter alone, because a created thread frees its own on the way out. Call this only
// once the thread has been joined or when it never started.
void free_record(mem_allocator* a, thr_worker* w) {
    thr_pair_destroy(&w->work);
    thr_pair_destroy(&w->done);
    mem_free(a, w);
}

// Works from any position in the list. thr_worker_obtain calls it with the team mutex held, since
// the links, both ends and the count have to change together.
void pool_unlink(thr_team* t, thr_worker* w) {
    if (w->prev != nullptr)
        w->prev->next = w->next;
    else
        t->pool_head = w->next;
    if (w->next != nullptr)
        w->next->prev = w->prev;
    else
        t->pool_tail = w->prev;
    w->next = w->prev = nullptr;
    --t->pool_count;
}

// Created threads go to the pool's head, records of calling threads to its
// tail, so each kind is found at its end.
void pool_push(thr_team* t, thr_worker* w) {
    w->next = w->prev = nullptr;
    if (w->pooled) {
        w->next = t->pool_head;
        if (t->pool_head != nullptr) t->pool_head->prev = w;
        t->pool_head = w;
        if (t->pool_tail == nullptr) t->pool_tail = w;
    } else {
        w->prev = t->pool_tail;
        if (t->pool_tail != nullptr) t->pool_tail->next = w;
        t->pool_tail = w;
        if (t->pool_head == nullptr) t->pool_head = w;
    }
    ++t->pool_count;
}

// ---- finishing a task in its group

void finish_in_group(thr_worker_ctx* c) {
    // Copied to locals up front because the context is put on the idle list before this function
    // is done with the group.
    thr_group* g = c->group;
    thr_team* team = g->team;
    thr_group* parent = g->parent;
    thr_det_enter(c, g);
    // `active` is tested and lowered inside the group's section, so when several members finish
    // together exactly one of them finds it at 1 and takes the closing path below.
    if (g->active > 1) {
        // Others still work: record our count and step out so we never delay
        // their entries while we wait for the next task.
        if (parent != nullptr) {
            // A nonzero result means the member did not get its turn in the parent's order, so its
            // count is left out of the maximum. The closing path then derives the count from the
            // stopper's mark.
            if (thr_det_enter(c, parent) == 0) {
                thr_det_leave(c, parent);
                raise_max(g, thr_ctx_count(c));
            }
        } else {
            raise_max(g, thr_ctx_count(c));
        }
        // The append and the decrement come before the step out, which gives up the section. The
        // next member to enter then finds both already done.
        thr_idle_append(g, c);
        --g->active;
        thr_ctx_step_out(c, g);
        return;
    }
    thr_det_leave(c, g);
    // Members that stepped out may still be leaving the section.
    while (team->handover.load(std::memory_order_acquire) != 0) thr_cpu_pause();
    // Locking and unlocking at once changes nothing by itself; it waits until whoever holds the
    // team mutex at this moment has let go of it.
    pthread_mutex_lock(&team->mutex);
    pthread_mutex_unlock(&team->mutex);
    g->active = 0;
    thr_idle_append(g, c);

    if (parent == nullptr) {
        // In a root group the master is the thread inside thr_team_run. The exit message ends its
        // loop, and the post to `done` lets it go on to shut the team down, so the group must not
        // be touched after that post.
        thr_worker* master = g->master->worker;
        post_exit(master);
        thr_pair_post(&g->done);
        return;
    }

    // Held to the end of the function, beyond the posts to stop_pair and done. Someone who wakes
    // from either post and then takes this mutex therefore waits until the last use of the group
    // here is over.
    pthread_mutex_lock(&g->completion);
    bool stopped = false;
    if (thr_det_enter(c, parent) == 0) {
        raise_max(g, thr_ctx_count(c));
    } else {
        // The group was stopped: counts now come from the stopper's mark so
        // that they do not depend on when each member noticed.
        stopped = true;
        // Entering by turn failed, so the parent's section is taken directly and the holder
        // recorded by hand. Both have to be undone by hand as well, which the stopped branches
        // further down do.
        pthread_mutex_lock(&parent->section);
        parent->holder.store(c, std::memory_order_relaxed);
        if (thr_worker_ctx* s = g->stopper.load(std::memory_order_acquire); s != nullptr) {
            // One past the mark places the end of the group after the stopper. With max_count 40
            // and a mark of 57, max_count becomes 58 and this member is reseated at 58.
            std::uint64_t mark = s->stop_mark.load(std::memory_order_acquire) + 1;
            if (mark > g->max_count) g->max_count = mark;
            thr_ctx_reseat(team, c, g->max_count, c->order->shift);
        }
    }
    thr_worker_ctx* master = g->master;
    if (master != nullptr) {
        // The master resumes one past everything that happened in the group. With join_count 0, a
        // master count of 100 and max_count 140, join_count becomes 100 and the master is reseated
        // at 141. A master at kOut leaves join_count as it was.
        std::uint64_t mc = thr_ctx_count(master);
        if (mc != kOut && mc > g->join_count) g->join_count = mc;
        std::uint64_t top = g->join_count > g->max_count ? g->join_count : g->max_count;
        thr_ctx_reseat(team, master, top + 1, master->order->shift);
    } else {
        // With no master to reseat, the end of the group is only recorded, in the flag and in the
        // raised max_count.
        g->finished = 1;
    }
    // Decides which posts follow: a group that has a stopper gets only the stop_pair post, any
    // other group gets both. It is read before the first post, while the group is still held.
    bool stopped_by_stopper = g->stopper.load(std::memory_order_acquire) != nullptr;
    // Ends the thr_worker_loop that the master's worker is running. If this member is the master,
    // its own loop finds the message on its next pass.
    if ((g->flags & kGroupSync) && master != nullptr) post_exit(master->worker);
    // The parent's section is given up in one of three ways. The master stays in the parent's
    // order at its new count, while any other member leaves the order, through kOut after a stop
    // or through the normal step out.
    if (c == master) {
        if (!stopped) {
            thr_det_leave_at(c, parent, thr_ctx_count(c));
        } else {
            parent->holder.store(nullptr, std::memory_order_relaxed);
            pthread_mutex_unlock(&parent->section);
        }
    } else if (stopped) {
        // The count is changed while the section is still held, so the member is out of the order
        // before anyone else can get in.
        thr_ctx_set_count(c, kOut);
        parent->holder.store(nullptr, std::memory_order_relaxed);
        pthread_mutex_unlock(&parent->section);
    } else {
        thr_ctx_step_out(c, parent);
    }
    thr_pair_post(&g->stop_pair);
    if (!stopped_by_stopper) thr_pair_post(&g->done);
    pthread_mutex_unlock(&g->completion);
}

// The flag tells whether the wait pair exists, so this also serves new_ctx when creating the pair
// has failed. The destructor is called explicitly because the object was built by placement new in
// an allocated block.
void destroy_ctx(mem_allocator* a, thr_worker_ctx* c) {
    if (c->flags.load(std::memory_order_relaxed) & kCtxWaitPairReady) thr_pair_destroy(&c->wait);
    c->~thr_worker_ctx();
    mem_free(a, c);
}

thr_worker_ctx* new_ctx(mem_allocator* a, int* status) {
    void* block = mem_alloc_aligned(a, kThrCacheSize, sizeof(thr_worker_ctx));
    if (block == nullptr) {
        *status = ZLMERR_NO_MEMORY;
        return nullptr;
    }
    std::memset(block, 0, sizeof(thr_worker_ctx));
    auto* c = new (block) thr_worker_ctx{};
    // A new context starts outside the order. It gets a real count only when it is seated, as
    // thr_team_run does for the master with thr_ctx_reseat.
    c->own.count.store(kOut, std::memory_order_relaxed);
    c->spare.count.store(kOut, std::memory_order_relaxed);
    c->order = &c->own;
    c->current = &c->own;
    if (thr_pair_init(&c->wait) != 0) {
        destroy_ctx(a, c);
        *status = ZLMERR_SYNCPRIM_CREATE;
        return nullptr;
    }
    c->flags.store(kCtxWaitPairReady, std::memory_order_relaxed);
    *status = 0;
    return c;
}

// Sets a flag after each stage that succeeds, and thr_team_shutdown destroys just what the flags
// name. An object whose stage fails halfway has no flag yet, so it has to be destroyed here before
// returning.
int init_group_sync(thr_group* g) {
    if (pthread_mutex_init(&g->section, nullptr) != 0) return ZLMERR_THREAD_FAILED;
    if (pthread_mutex_init(&g->completion, nullptr) != 0) {
        pthread_mutex_destroy(&g->section);
        return ZLMERR_THREAD_FAILED;
    }
    g->flags |= kGroupMutexesReady;
    if (pthread_mutex_init(&g->wait_mutex, nullptr) != 0) return ZLMERR_THREAD_FAILED;
    g->flags |= kGroupWaitMutexReady;
    if (thr_pair_init(&g->done) != 0) return ZLMERR_SYNCPRIM_CREATE;
    if (thr_pair_init(&g->stop_pair) != 0) {
        thr_pair_destroy(&g->done);
        return ZLMERR_SYNCPRIM_CREATE;
    }
    g->flags |= kGroupPairsReady;
    return 0;
}

// Also the last step of thr_team_shutdown: it drops the ready flags and the members pointer, so
// nothing stale remains to be destroyed or freed a second time.
void reset_group(thr_group* g) {
    g->~thr_group();
    new (g) thr_group{};
}

}  // namespace

// ---- public package operations

void thr_worker_post(thr_worker* w, thr_task task, int notify_only) {
    // Written before the post: the worker reads them once it has taken the
    // post, whose exchange orders the two. A worker that is looking at its
    // pair takes the part with no system call on either side.
    w->task = task;
    w->notify_only = notify_only;
    thr_pair_post(&w->work);
}

// Serves one post per pass. An exit message ends the loop, a notify-only task is answered on
// `done`, and any other task counts as group work and goes through finish_in_group.
void thr_worker_loop(thr_worker* w) {
    for (;;) {
        // Parts of one kernel follow each other within microseconds: the
        // looks before blocking let the next post find this thread awake,
        // so handing it work costs an exchange rather than a sleep and a
        // wake-up. The looks are bounded in time and their window follows
        // the last wait, so a member of a mostly idle team spends little
        // processor time per post. A wake-up whose part the starter of
        // independent parts took back (the thread was still asleep) looks
        // again before it blocks: the next part comes sooner than a
        // blocked thread wakes.
        w->look_ns = thr_pair_next_look(thr_pair_wait_spin(&w->work, w->spin != 0, w->look_ns));
        thr_task task = w->task;
        int notify = w->notify_only;
        // Read afresh for each post, since the record outlives its context: thr_worker_release
        // clears the field and thr_team_create sets it again.
        thr_worker_ctx* c = w->context;
        // Both fields must be null. A null function with a non-null argument runs nothing but is
        // still answered or finished like any other task.
        bool exit = task.fn == nullptr && task.arg == nullptr;
        if (!exit && task.fn != nullptr) task.fn(c, task.arg);
        if (notify) {
            thr_pair_post(&w->done);
            if (exit) return;
            continue;
        }
        if (exit) return;
        finish_in_group(c);
    }
}

// For a caller it finds or makes a record without starting a thread; otherwise it takes a pooled
// thread or creates one within the team's limit. On failure *out is null and the started count is
// as before.
int thr_worker_obtain(mem_allocator* a, thr_team* t, int caller, int processor, int index,
                      thr_worker** out) {
    *out = nullptr;
    pthread_mutex_lock(&t->mutex);
    if (caller) {
        thr_worker* tail = t->pool_tail;
        if (tail != nullptr && !tail->pooled) {
            pool_unlink(t, tail);
            pthread_mutex_unlock(&t->mutex);
            // The record may have served another thread before, and thr_worker_release has wiped
            // its handle, so the identity is set anew.
            tail->thread = pthread_self();
            tail->index = index;
            tail->spin = t->spin;
            *out = tail;
            return 0;
        }
        pthread_mutex_unlock(&t->mutex);
        int status = 0;
        thr_worker* w = new_record(a, &status);
        if (w == nullptr) return status;
        w->thread = pthread_self();
        w->index = index;
        w->spin = t->spin;
        *out = w;
        return 0;
    }
    thr_worker* head = t->pool_head;
    if (head != nullptr && head->pooled) {
        pool_unlink(t, head);
        pthread_mutex_unlock(&t->mutex);
        head->processor = processor;
        head->index = index;
        *out = head;
        return 0;
    }
    if (t->threads_started >= t->thread_max) {
        pthread_mutex_unlock(&t->mutex);
        return kErrNotEnoughThreads;
    }
    // The slot is reserved before the mutex is dropped, so two simultaneous calls cannot both take
    // the last one. Creation then runs without the lock, and a failure gives the slot back below.
    ++t->threads_started;
    pthread_mutex_unlock(&t->mutex);

    int status = 0;
    thr_worker* w = new_record(a, &status);
    if (w != nullptr) {
        w->pooled = 1;
        w->processor = processor;
        w->index = index;
        // Everything the loop reads at its start has to be in place before the thread is created,
        // because the thread begins waiting on its record at once.
        w->spin = t->spin;
        w->counter = thr_counter_alloc(a, nullptr);
        status = w->counter == nullptr ? ZLMERR_NO_MEMORY : thr_thread_create(&w->thread, worker_main, w);
        if (status != 0) {
            // The thread never ran, so worker_main cannot free the counter and it is done here.
            thr_counter_free(a, &w->counter);
            free_record(a, w);
            w = nullptr;
        }
    }
    if (w == nullptr) {
        thr_mutex_guard lock(&t->mutex);
        --t->threads_started;
        return status;
    }
    *out = w;
    return 0;
}

// Old posts are cleared before the record becomes available, since the next user would otherwise
// take a leftover post for new work. The context is only detached; freeing it is left to the
// caller.
void thr_worker_release(thr_team* t, thr_worker* w) {
    thr_pair_clear(&w->work);
    thr_pair_clear(&w->done);
    w->context = nullptr;
    if (!w->pooled) std::memset(static_cast<void*>(&w->thread), 0, sizeof w->thread);
    thr_mutex_guard lock(&t->mutex);
    pool_push(t, w);
}

// Appending here and popping at the head makes the list first in, first out. thr_team_run relies
// on that to get member 0 first.
void thr_idle_append(thr_group* g, thr_worker_ctx* c) {
    c->next = nullptr;
    c->prev = g->idle_tail;
    if (g->idle_tail != nullptr)
        g->idle_tail->next = c;
    else
        g->idle_head = c;
    g->idle_tail = c;
    // The count is atomic so that thr_group_idle can read it without a lock. The links have no
    // such protection, so changes to one list must not overlap.
    g->idle_count.fetch_add(1, std::memory_order_relaxed);
}

void thr_idle_unlink(thr_group* g, thr_worker_ctx* c) {
    if (c->prev != nullptr)
        c->prev->next = c->next;
    else
        g->idle_head = c->next;
    if (c->next != nullptr)
        c->next->prev = c->prev;
    else
        g->idle_tail = c->prev;
    c->next = c->prev = nullptr;
    g->idle_count.fetch_sub(1, std::memory_order_relaxed);
}

thr_worker_ctx* thr_idle_pop(thr_group* g) {
    thr_worker_ctx* c = g->idle_head;
    if (c != nullptr) thr_idle_unlink(g, c);
    return c;
}

// Idle members 3, 1, 2 become 1, 2, 3. Only links change, so idle_count stays valid.
void thr_idle_sort(thr_group* g) {
    // Insertion sort by worker number: idle lists are short.
    thr_worker_ctx* sorted = nullptr;
    thr_worker_ctx* c = g->idle_head;
    while (c != nullptr) {
        thr_worker_ctx* next = c->next;
        if (sorted == nullptr || c->number < sorted->number) {
            c->next = sorted;
            sorted = c;
        } else {
            thr_worker_ctx* at = sorted;
            while (at->next != nullptr && at->next->number < c->number) at = at->next;
            c->next = at->next;
            at->next = c;
        }
        c = next;
    }
    g->idle_head = sorted;
    // The first pass maintained only the next links, so the prev links and the tail are rebuilt
    // from the sorted chain.
    g->idle_tail = nullptr;
    thr_worker_ctx* prev = nullptr;
    for (thr_worker_ctx* x = sorted; x != nullptr; x = x->next) {
        x->prev = prev;
        prev = x;
    }
    g->idle_tail = prev;
}

// With a parent, the group borrows idle contexts; without one, it builds a team, contexts and
// workers. Once the members array exists, later failures go through thr_team_shutdown, which copes
// with a partly built group.
int thr_team_create(mem_allocator* a, thr_group* g, thr_group* parent, int sync, int n,
                    std::uint32_t flags, int level_increment, void* user_data,
                    const thr_wait_config* wait_cfg, int processor_count, const char* cpumask) {
    reset_group(g);
    g->parent = parent;
    g->thread_count = n;
    if (n <= 0) return kErrNotEnoughThreads;
    // In a sync group slot 0 is not filled from the parent. With n = 4 and sync set, three idle
    // members are needed and go into slots 1 to 3.
    int from_parent = n - (sync ? 1 : 0);
    if (parent != nullptr && parent->idle_count.load(std::memory_order_relaxed) < from_parent)
        return kErrNotEnoughThreads;
    g->members = static_cast<thr_worker_ctx**>(mem_calloc(a, static_cast<std::uint64_t>(n),
                                                          sizeof(thr_worker_ctx*)));
    if (g->members == nullptr) return ZLMERR_NO_MEMORY;
    g->member_count = n;
    g->wait_cfg = wait_cfg != nullptr ? *wait_cfg : kWaitDefault;
    if (parent != nullptr) {
        g->team = parent->team;
        g->wait_cfg = parent->wait_cfg;
        int level = parent->level + level_increment;
        g->level = level < kMaxLevel ? level : kMaxLevel;
    } else {
        g->level = level_increment < kMaxLevel ? level_increment : kMaxLevel;
    }
    if (int st = init_group_sync(g); st != 0) {
        thr_team_shutdown(a, g);
        return st;
    }
    // Added after the sync objects are ready, and masked so that a caller can set only the bits
    // open to it.
    g->flags |= flags & kGroupCallerFlags;
    g->user_data = user_data;

    if (parent != nullptr) {
        for (int i = sync ? 1 : 0; i < n; ++i) {
            // The pop cannot run dry as long as the parent's idle list has not shrunk since the
            // count was checked above.
            thr_worker_ctx* c = thr_idle_pop(parent);
            g->members[i] = c;
            c->group = g;
            thr_idle_append(g, c);
        }
        thr_mutex_guard lock(&g->team->mutex);
        g->group_number = ++g->team->group_counter;
        return 0;
    }

    // Root group: the team, its members and their workers.
    int* chosen = nullptr;
    int nchosen = -1;
    if (processor_count < 1) processor_count = 1;
    chosen = static_cast<int*>(mem_calloc(a, static_cast<std::uint64_t>(n), sizeof(int)));
    if (chosen == nullptr) {
        thr_team_shutdown(a, g);
        return ZLMERR_NO_MEMORY;
    }
    nchosen = thr_cpumask_select(processor_count, cpumask,
                                 n < processor_count ? n : processor_count, chosen);
    // Zero means the mask names no usable processor, which is an error. Minus one means there is
    // no mask to apply, and the members get no chosen processor.
    if (nchosen == 0) {
        mem_free(a, chosen);
        thr_team_shutdown(a, g);
        return ZLMERR_CPUBINDING_FAILURE;
    }
    void* tblock = mem_calloc(a, 1, sizeof(thr_team));
    if (tblock == nullptr) {
        mem_free(a, chosen);
        thr_team_shutdown(a, g);
        return ZLMERR_NO_MEMORY;
    }
    auto* team = new (tblock) thr_team{};
    team->processors = chosen;
    team->processor_choice = nchosen;
    if (pthread_mutex_init(&team->mutex, nullptr) != 0) {
        // g->team is not set yet, so the shutdown call does not see the team; its processor list
        // and block have to be freed here.
        mem_free(a, chosen);
        team->~thr_team();
        mem_free(a, team);
        thr_team_shutdown(a, g);
        return ZLMERR_THREAD_FAILED;
    }
    // The calling thread is member 0 and needs no new thread, so a team of 4 starts at most 3.
    team->thread_max = n - 1;
    // Spinning is allowed only when each member can have a processor to itself; otherwise a
    // waiting member would take time from one that has work.
    team->spin = n <= thr_processors_allowed() ? 1 : 0;
    team->root = g;
    // From here on thr_team_shutdown recognises the group as a root and also takes down the team
    // and the members added so far.
    g->team = team;
    for (int i = 0; i < n; ++i) {
        int status = 0;
        thr_worker_ctx* c = new_ctx(a, &status);
        if (c == nullptr) {
            thr_team_shutdown(a, g);
            return status;
        }
        // Members share processors in turn when there are too few. With processors 2 and 5 chosen
        // and five members, the sequence is 2, 5, 2, 5, 2.
        int processor = nchosen > 0 ? chosen[i % nchosen] : -1;
        thr_worker* w = nullptr;
        status = thr_worker_obtain(a, team, i == 0, processor, i, &w);
        if (status != 0) {
            // This context is not on the idle list yet, so the shutdown would not find it.
            destroy_ctx(a, c);
            thr_team_shutdown(a, g);
            return status;
        }
        // A created thread's counter replaces the one inside the context. It is reset first
        // because a pooled record may bring an old count with it.
        if (w->counter != nullptr) {
            w->counter->count.store(kOut, std::memory_order_relaxed);
            w->counter->shift = 0;
            c->order = w->counter;
            c->current = w->counter;
        }
        c->worker = w;
        w->context = c;
        c->group = g;
        c->number = i;
        thr_idle_append(g, c);
        g->members[i] = c;
    }
    return 0;
}

// A root group releases only the members on its idle list, so all of them must be back there
// before the call. For a nested group just the sync objects and the members array go; the borrowed
// contexts are left alone.
void thr_team_shutdown(mem_allocator* a, thr_group* g) {
    thr_team* team = g->team;
    bool root = g->parent == nullptr && team != nullptr && team->root == g;
    if (root) {
        while (thr_worker_ctx* c = thr_idle_pop(g)) {
            if (thr_worker* w = c->worker; w != nullptr) thr_worker_release(team, w);
            destroy_ctx(a, c);
        }
    }
    if (g->flags & kGroupPairsReady) {
        thr_pair_destroy(&g->done);
        thr_pair_destroy(&g->stop_pair);
    }
    if (g->flags & kGroupWaitMutexReady) pthread_mutex_destroy(&g->wait_mutex);
    if (g->flags & kGroupMutexesReady) {
        pthread_mutex_destroy(&g->section);
        pthread_mutex_destroy(&g->completion);
    }
    if (root) {
        // Every thread is told first, so that they wind down side by side.
        for (thr_worker* w = team->pool_head; w != nullptr; w = w->next)
            if (w->pooled) post_exit(w);
        while (thr_worker* w = team->pool_head) {
            pool_unlink(team, w);
            if (w->pooled) {
                // The answer to the exit message comes before the thread has ended, as worker_main
                // still frees its counter from the record. Only the join makes it right to free
                // the record.
                thr_pair_wait(&w->done);
                thr_thread_join(w->thread);
            }
            free_record(a, w);
        }
        pthread_mutex_destroy(&team->mutex);
        mem_free(a, team->processors);
        team->~thr_team();
        mem_free(a, team);
    }
    mem_free(a, g->members);
    reset_group(g);
}

// Blocks until the root group has finished. The result reports only whether the team could be set
// up; a task has to pass its own outcome through its argument or the user data.
int thr_team_run(mem_allocator* a, thr_task root_task, int n, std::uint32_t flags,
                 void* user_data, int processor_count, const char* cpumask,
                 const thr_wait_config* wait_cfg) {
    if (n <= 0) return kErrNotEnoughThreads;
    thr_group root{};
    int status = thr_team_create(a, &root, nullptr, 0, n, flags & ~kGroupSync, 0, user_data,
                                 wait_cfg, processor_count, cpumask);
    if (status != 0) return status;
    // Members were appended in number order, so this is member 0, whose worker record stands for
    // the calling thread. The loop below has to run on exactly that record.
    thr_worker_ctx* c = thr_idle_pop(&root);
    root.active = 1;
    c->flags.fetch_or((root.flags & kGroupDeterministic) ? kCtxDetMember : kCtxPlainMember,
                      std::memory_order_relaxed);
    c->current = c->order;
    thr_ctx_reseat(root.team, c, 0, root.level);
    root.master = c;
    thr_worker* w = c->worker;
    w->context = c;
    // Posting to its own mailbox first means the loop finds the root task at once. Afterwards the
    // caller stays in the loop as an ordinary worker until the exit message arrives.
    thr_worker_post(w, root_task, 0);
    thr_worker_loop(w);
    thr_pair_wait(&root.done);
    pthread_mutex_lock(&root.completion);
    pthread_mutex_unlock(&root.completion);
    // The exit message made the loop post `done` on the caller's record, and for this record
    // nobody waits for it.
    thr_pair_clear(&w->done);
    thr_team_shutdown(a, &root);
    return 0;
}

// ---- threads

int thr_thread_create(pthread_t* handle, void* (*start)(void*), void* arg) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return rc;
    int status = 0;
    if (pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM) != 0 ||
        pthread_create(handle, &attr, start, arg) != 0)
        status = ZLMERR_THREAD_FAILED;
    pthread_attr_destroy(&attr);
    return status;
}

void thr_thread_join(pthread_t handle) { pthread_join(handle, nullptr); }

pthread_t thr_self() { return pthread_self(); }

void thr_config_report(std::FILE* f) {
    if (f == nullptr) return;
    std::fprintf(f, "+-------------------------------------------+\n");
    std::fprintf(f, "| Configuration of multi-threading package: |\n");
    std::fprintf(f, "|    cachesize:         %-8d            |\n", kThrCacheSize);
    std::fprintf(f, "|    assert caller:     %-8s            |\n", "disabled");
    std::fprintf(f, "|    debug messages:    %-8s            |\n", "disabled");
    std::fprintf(f, "|    spinning mode:     %-8s            |\n", "pause");
    std::fprintf(f, "+-------------------------------------------+\n");
}

// ---- CPU masks

int thr_cpumask_select(int processor_count, const char* mask, int want, int* out) {
    if (mask == nullptr || mask[0] == '\0') return -1;
    // The letter a is also a hex digit, so the second character is needed to tell a word from a
    // mask; o is no digit, so one letter is enough.
    if ((mask[0] == 'a' && mask[1] == 'u') || mask[0] == 'o') return -1;
    int found = 0;
    int base = 0;
    for (std::size_t i = std::strlen(mask); i > 0 && found < want; --i) {
        char ch = mask[i - 1];
        int digit;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        else
            continue;
        for (int j = 0; j < 4 && found < want; ++j) {
            int p = base + j;
            if ((digit >> j) & 1) {
                if (p < processor_count && out != nullptr) out[found] = p;
                if (p < processor_count) ++found;
            }
        }
        base += 4;
        if (base >= processor_count) break;
    }
    return found;
}

// One usable processor is enough to accept a mask, and a mask that makes no choice (-1) passes
// too. With 4 processors "10" is refused, since its only bit is processor 4.
int thr_cpumask_check(mem_allocator* a, int processor_count, const char* mask) {
    int* work = static_cast<int*>(mem_calloc(a, 1, sizeof(int)));
    if (work == nullptr) return ZLMERR_NO_MEMORY;
    int found = thr_cpumask_select(processor_count < 1 ? 1 : processor_count, mask, 1, work);
    mem_free(a, work);
    return found == 0 ? ZLMERR_CPUBINDING_FAILURE : 0;
}

// ---- accessors

int thr_ctx_number(const thr_worker_ctx* c) { return c != nullptr ? c->number : 0; }
thr_group* thr_worker_group(const thr_worker_ctx* c) { return c != nullptr ? c->group : nullptr; }
// Gives the counter in use at the moment, which need not be the one that holds the member's place
// in the order.
detclock* thr_worker_counter(const thr_worker_ctx* c) { return c != nullptr ? c->current : nullptr; }
// Returns the address of the slot, so the caller can store its pointer there as well as read it.
void** thr_worker_data(thr_worker_ctx* c) { return c != nullptr ? &c->user_data : nullptr; }
int thr_group_thread_count(const thr_group* g) { return g != nullptr ? g->thread_count : 0; }
int thr_group_active(const thr_group* g) { return g != nullptr ? g->active : 0; }
std::int64_t thr_group_idle(const thr_group* g) {
    return g != nullptr ? g->idle_count.load(std::memory_order_relaxed) : 0;
}
int thr_group_number_of(const thr_group* g) { return g != nullptr ? g->group_number : 0; }
// Bits 8 to 15 are masked out of the result, so it can differ from the stored flags.
std::uint32_t thr_group_flags(const thr_group* g) { return g != nullptr ? g->flags & ~0xff00u : 0; }
void* thr_group_user_data(const thr_group* g) { return g != nullptr ? g->user_data : nullptr; }
int thr_group_is_deterministic(const thr_group* g) {
    return g != nullptr && (g->flags & kGroupDeterministic) ? 1 : 0;
}
thr_group* thr_group_parent(const thr_group* g) { return g != nullptr ? g->parent : nullptr; }

}  // namespace zelmo
