// Worker solutions wait in a bounded heap of candidates until the master's
// incumbent step adopts the best of them; incumbent files carry each
// adopted solution.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "distmip/remote/remote.hpp"
#include "distmip/search/distmip.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/xml/solxml.hpp"
#include "mip/incumbents/incumbent_offers.hpp"
#include "mip/mip.hpp"
#include "mip/mip_solve_state.hpp"
#include "mip/pool/pool.hpp"
#include "presolve/postsolve/post_queries.hpp"
#include "presolve/presolve.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// a before b: smaller objective, then lower worker, then the bytes of x
// over the placed entry's own count.
bool comes_before(const candidate_entry& a, const candidate_entry& b) {
    // Objectives are compared in the minimization sense, so smaller is better for either direction
    // of the model. An exact tie on all three keys gives false both ways, and insertion then
    // leaves the newcomer below the entry already placed.
    if (a.obj != b.obj) return a.obj < b.obj;
    if (a.worker != b.worker) return a.worker < b.worker;
    const int n = a.n < b.n ? a.n : b.n;
    if (n <= 0 || a.x == nullptr || b.x == nullptr) return false;
    // A byte comparison gives a repeatable order, not a numerical one: it only settles ties the
    // same way each time.
    return std::memcmp(a.x, b.x, sizeof(double) * static_cast<std::size_t>(n)) < 0;
}

}  // namespace

int distmip_candidates_init(zlmenv* env, distmip_candidates* h, std::int64_t limit) {
    *h = distmip_candidates{};
    h->limit = limit < 1 ? 1 : limit;
    // One slot more than the limit: insertion into a full heap builds its entry at index limit
    // before one entry is dropped.
    h->entries = mem_env_alloc_array<candidate_entry>(env, h->limit + 1);
    if (h->entries == nullptr) return ZLMERR_NO_MEMORY;
    h->capacity = h->limit;
    return 0;
}

// Frees the vectors but keeps the entry array and its capacity, so the heap can be filled again
// without an allocation.
void distmip_candidates_clear(zlmenv* env, distmip_candidates* h) {
    for (std::int64_t i = 0; i < h->count; ++i) mem_free_env(env, &h->entries[i].x);
    h->count = 0;
}

void distmip_candidates_free(zlmenv* env, distmip_candidates* h) {
    if (h->entries != nullptr) distmip_candidates_clear(env, h);
    mem_free_env(env, &h->entries);
    *h = distmip_candidates{};
}

int distmip_candidate_admissible(const distmip_candidates* h, double value, int worker) {
    if (h->count < h->limit) return 1;
    // In a heap no entry is better than its parent, so the worst one is a leaf, and the leaves
    // start at count / 2: with 5 entries, indices 2 to 4. The inner entries need no look.
    for (std::int64_t i = h->count / 2; i < h->count; ++i) {
        const candidate_entry& e = h->entries[i];
        // An equal objective from the same worker passes too, since only the values of x, which
        // the caller has not fetched yet, could settle that tie.
        if (e.obj > value || (e.obj == value && e.worker >= worker)) return 1;
    }
    return 0;
}

// Ownership of each x passes to the heap as its entry is placed. When the array cannot grow,
// nothing has been taken and the caller still has to free the vectors.
int distmip_candidate_insert(zlmenv* env, distmip_candidates* h, std::int64_t k, candidate_entry* in) {
    if (h->capacity < h->count + k && h->capacity < h->limit) {
        std::int64_t cap = 2 * (h->capacity + k);
        if (cap > h->limit) cap = h->limit;
        void* p = mem_env_realloc(env, h->entries, sizeof(candidate_entry) * static_cast<std::uint64_t>(cap + 1));
        if (p == nullptr) return ZLMERR_NO_MEMORY;
        h->entries = static_cast<candidate_entry*>(p);
        h->capacity = cap;
    }
    for (std::int64_t q = 0; q < k; ++q) {
        const candidate_entry e = in[q];
        in[q].x = nullptr;  // the heap owns it from here
        // Position count is the spare slot once the heap is full.
        std::int64_t i = h->count;
        while (i > 0) {
            // Parent in a zero-based heap: slots 3 and 4 both give 1, slots 1 and 2 both give 0.
            // Entries move down until e fits, so the best is at index 0.
            const std::int64_t p = (i + 1) / 2 - 1;
            if (!comes_before(e, h->entries[p])) break;
            h->entries[i] = h->entries[p];
            i = p;
        }
        h->entries[i] = e;
        // With a limit of 1, a better newcomer moves the old entry from slot 0 to slot 1, where it
        // is freed; a worse one stays in slot 1 and is freed itself.
        if (h->count < h->limit) {
            ++h->count;
        } else {
            // Full: what ended in the spare slot leaves the heap.
            mem_free_env(env, &h->entries[h->limit].x);
        }
    }
    return 0;
}

void distmip_error_text(const zlmenv* env, int code, char* buffer, int size) {
    char line[1024];
    const char* text = err_string(env, code, line);
    std::string_view t = text != nullptr ? std::string_view(text) : std::string_view(line);
    const auto colon = t.find(": ");
    // Only a text that begins with ZELMO loses its part up to the first colon and space, so a
    // colon inside any other message is kept.
    if (colon != std::string_view::npos && t.substr(0, 5) == "ZELMO") t.remove_prefix(colon + 2);
    while (!t.empty() && (t.back() == '\n' || t.back() == '.')) t.remove_suffix(1);
    // The trimmed view has no terminator at its new end, hence the explicit length. A text too
    // long for the buffer is cut.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%.*s", static_cast<int>(t.size()), t.data());
}

int distmip_write_incumbent(distmip_state* s, int* improved) {
    if (improved != nullptr) *improved = 0;
    distmip_candidates* h = &s->incoming;
    if (h->count == 0) return 0;
    zlmenv* env = s->env;
    candidate_entry& best = h->entries[0];
    // A candidate that only equals the incumbent changes nothing, but the heap is still emptied
    // below.
    if (best.obj < s->incumbent_obj) {
        int err = 0;
        // Fetched before the swap, so that a failure here leaves the incumbent as it was.
        solution_pool* pool = pool_get_search_pool(s->lp, &err, 1);
        if (err != 0) return err;
        // Every per-column buffer holds xlen values; the swap keeps the
        // lengths equal.
        double* old = s->incumbent_x;
        s->incumbent_x = best.x;
        // The replaced vector now belongs to the heap entry, and the clear at the end frees it.
        best.x = old;
        s->incumbent_obj = best.obj;
        s->incumbent_worker = best.worker;
        // The cutoff is kept in the model's own sense, unlike incumbent_obj: it only rises when
        // maximizing and only falls when minimizing.
        if (s->root.objsen < 0) {
            if (best.user_obj > s->cutoff) s->cutoff = best.user_obj;
        } else if (best.user_obj < s->cutoff) {
            s->cutoff = best.user_obj;
        }
        char prefix[kParamStrSize];
        prefix[0] = '\0';
        param_get_str(env, ZLM_PARAM_INTSOLFILEPREFIX, prefix);
        if (prefix[0] != '\0') {
            ++s->incumbent_file_count;
            // The extra 32 bytes hold the dash, up to 19 digits, the extension and the terminator.
            // Prefix "run" and count 7 give run-00007.sol.
            char name[kParamStrSize + 32];
            std::snprintf(name, sizeof name, "%s-%05lld.sol", prefix,
                          static_cast<long long>(s->incumbent_file_count));
            const int st = solfile_write(env, s->lp, name, s->incumbent_x);
            if (st != 0) {
                char why[512];
                distmip_error_text(env, st, why, sizeof why);
                chan_print(env, env->channel[kChanError], "Unable to write new incumbent to file '%s' (%s).\n", name,
                           why);
                return st;
            }
            distmip_log(s, "New incumbent written to file '%s'.\n", name);
        }
        // The caller's store holds the run's incumbent as it goes, where
        // the informational callback and the queries of a running
        // optimization read it.
        mip_solve_state* ms = lp_is_valid(s->lp) && s->lp->mip != nullptr ? s->lp->mip->solve_state : nullptr;
        if (ms != nullptr && ms->incumbents != nullptr) {
            int accepted = 0;
            const int st = inc_submit(ms->incumbents, env, s->lp, s->lp, nullptr, -1, s->incumbent_obj, 0,
                                      s->node_count > 0 ? s->node_count : 0, 0, s->mip_iterations, 0, s->incumbent_x,
                                      0, 0, nullptr, 0, nullptr, nullptr, 1, 0, &accepted);
            if (st != 0) return st;
        }
        if (improved != nullptr) *improved = 1;
        ++s->solutions_found;
        if (pool != nullptr) {
            // The pool gets the objective in the model's own sense: when maximizing, -40 goes in
            // as 40.
            int outcome = 0;
            const int st = solnpool_add(env, s->lp, pool, s->incumbent_x, 0, 1, s->root.objsen * s->incumbent_obj,
                                        &outcome);
            if (st != 0) return st;
        }
    }
    // The first entry was the best, so no other candidate could improve on the incumbent now.
    distmip_candidates_clear(env, h);
    return 0;
}

int distmip_share_incumbent(distmip_state* s) {
    if (s->incumbent_obj >= kDmInf || s->incumbent_x == nullptr) return 0;
    zlmenv* env = s->env;
    int count = 0;
    for (int i = 0; i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        // Counted first, so that no point is crushed when nobody would receive it. A worker
        // without a node still counts if it keeps a search, since later nodes may be loaded into
        // it.
        if (i != s->incumbent_worker && w->lp != nullptr && (w->node != nullptr || w->kept_search != 0)) ++count;
    }
    if (count == 0) return 0;
    const int n = s->root.ncols;
    const double* x = s->incumbent_x;
    double* crushed = nullptr;
    if (s->root.reduced != 0) {
        // The crush may write the reduced problem's range columns too.
        zlmlp* reduced = post_get_reduced_lp(env, s->lp);
        const int room = reduced != nullptr ? std::max(reduced->data->ncols, reduced->data->ncols_rng) : n;
        // The offer below passes n values, so the buffer holds at least n even if the reduced
        // problem reports fewer columns.
        crushed = mem_env_alloc_array<double>(env, std::max(room, std::max(n, 1)));
        if (crushed == nullptr) return ZLMERR_NO_MEMORY;
        // A point the reduced problem cannot express stays the master's:
        // its value still reaches every worker as the cutoff.
        if (reduced == nullptr || post_crush_x(env, s->lp, s->incumbent_x, crushed) != 0) {
            mem_free_env(env, &crushed);
            return 0;
        }
        x = crushed;
    } else if (n > s->xlen) {
        return 0;
    }
    int st = 0;
    for (int i = 0; st == 0 && i < s->nworkers; ++i) {
        const distmip_worker* w = &s->workers[i];
        // Must stay the same test as in the count above. The worker that found the solution
        // already has it.
        if (i == s->incumbent_worker || w->lp == nullptr || (w->node == nullptr && w->kept_search == 0)) continue;
        int accepted = 0;
        st = remote_offer_solution(w->env, n, x, &accepted);
        // Workers of another remote layer (scripted ones) have no such
        // call: they go on with the cutoff alone.
        if (st == ZLMERR_NO_ENVIRONMENT || st == ZLMERR_UNSUPPORTED_OPERATION) st = 0;
        // Counts acceptances, not solutions: one incumbent taken by three workers adds 3.
        if (accepted != 0) ++s->shared_solutions;
    }
    mem_free_env(env, &crushed);
    return st;
}

}  // namespace zelmo
