// The machine list of an environment: its records, replacing and freeing
// it, and the remote environments opened one per machine.
#include "distmip/vmconfig.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "distmip/remote/remote.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "io/io.hpp"

namespace zelmo {
namespace {

// Seconds a worker's reply to the machine list's settings may take while
// the machines open without a time limit: what the run gives every reply
// then (the distributed search's silence bound without a limit).
constexpr double kOpenReplyBound = 10.0;

const machine_builder kBuilders[] = {{"mpi", mpi_machines_build}, {nullptr, nullptr}};

void replace_list(zlmenv* env, vmconfig* list) {
    void* old = env->vm_config;
    env->vm_config = list;
    vmc_free(env, &old);
}

const char* transport_name(int transport) {
    switch (transport) {
        case kVmcTransportProcess: return "processtransport";
        case kVmcTransportTcp: return "tcpiptransport";
        case kVmcTransportMpi: return "mpitransport";
        default: return nullptr;
    }
}

}  // namespace

void vmc_free_list(zlmenv* env, vmconfig** config) {
    if (config == nullptr || *config == nullptr) return;
    mem_allocator* a = env_alloc_of(env);
    vmc_machine* m = (*config)->first;
    while (m != nullptr) {
        vmc_machine* next = m->next;
        param_set_free(env, &m->params);
        param_set_free(env, &m->rampup_params);
        for (int i = 0; i < m->argc; ++i) mem_free(a, m->argv[i]);
        mem_free(a, m->argv);
        mem_free(a, m->logfile);
        mem_free(a, m->host);
        mem_free(a, m);
        m = next;
    }
    mem_free_and_null(a, config);
}

void vmc_free(zlmenv* env, void** config) {
    if (config == nullptr || *config == nullptr) return;
    auto* list = static_cast<vmconfig*>(*config);
    *config = nullptr;
    vmc_free_list(env, &list);
}

vmc_machine* vmc_append_machine(zlmenv* env, vmconfig* list) {
    auto* m = static_cast<vmc_machine*>(mem_calloc(env_alloc_of(env), 1, sizeof(vmc_machine)));
    if (m == nullptr) return nullptr;
    m->keeps_all_opt = kVmcFlagUnset;
    m->unlikely_winner = kVmcFlagUnset;
    m->rank = -1;
    m->port = -1;
    vmc_machine** tail = &list->first;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = m;
    ++list->count;
    return m;
}

int vmc_push_item(zlmenv* env, vmc_machine* m, const char* item, int* capacity) {
    mem_allocator* a = env_alloc_of(env);
    const int have = capacity != nullptr ? *capacity : m->argc;
    if (m->argc >= have) {
        int want = m->argc + 1;
        if (capacity != nullptr) {
            // Doubling keeps a long command line linear in its items.
            long long grown = have > std::numeric_limits<int>::max() / 2 ? have + 1LL : 2LL * have;
            if (grown < 16) grown = 16;
            if (grown < have + 1LL) grown = have + 1LL;
            if (grown > std::numeric_limits<int>::max()) return ZLMERR_NO_MEMORY;
            want = static_cast<int>(grown);
        }
        auto* grown_argv = static_cast<char**>(m->argv != nullptr ? mem_realloc(a, m->argv, sizeof(char*) * static_cast<std::uint64_t>(want))
                            : mem_alloc(a, sizeof(char*) * static_cast<std::uint64_t>(want)));
        if (grown_argv == nullptr) return ZLMERR_NO_MEMORY;
        m->argv = grown_argv;
        if (capacity != nullptr) *capacity = want;
    }
    const std::size_t n = std::strlen(item);
    auto* copy = static_cast<char*>(mem_alloc(a, n + 1));
    if (copy == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(copy, item, n + 1);
    m->argv[m->argc++] = copy;
    return 0;
}

// ---------------------------------------------------------------- set, clear

int vmc_set_from_xml(zlmenv* env, const char* text) {
    // An empty text is no document and names no builder.
    if (text[0] == '\0') return ZLMERR_BAD_ARGUMENT;
    vmconfig* list = nullptr;
    int status = vmc_parse(env, nullptr, text, kBuilders, &list);
    if (status == 0) replace_list(env, list);
    return status;
}

int vmc_set_from_file(zlmenv* env, const char* path) {
    if (path[0] == '\0') return ZLMERR_BAD_ARGUMENT;
    vmconfig* list = nullptr;
    int status = vmc_parse(env, path, nullptr, kBuilders, &list);
    if (status == 0) replace_list(env, list);
    return status;
}

int vmc_set_from_buffer(zlmenv* env, const void*, const void* buffer, std::int64_t length) {
    if (env == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (buffer == nullptr || length < 0) return ZLMERR_NULL_POINTER;
    mem_allocator* a = env_alloc_of(env);
    io_stream* s = nullptr;
    int status = io_open_stream(a, env, nullptr, buffer, nullptr, nullptr, nullptr, nullptr, nullptr,
                                static_cast<std::uint64_t>(length), nullptr, "no_encoding", 4, &s);
    if (status != 0) return status;
    vmconfig* list = nullptr;
    status = vmc_parse_stream(env, s, &list);
    io_stream_close(a, &s);
    if (status == 0) replace_list(env, list);
    return status;
}

int vmc_clear(zlmenv* env) {
    vmc_free(env, &env->vm_config);
    return 0;
}

// ---------------------------------------------------------------- remotes

namespace {

const char* item_value(const vmc_machine* m, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    for (int i = 0; i < m->argc; ++i)
        if (m->argv[i] != nullptr && std::strncmp(m->argv[i], prefix, n) == 0) return m->argv[i] + n;
    return nullptr;
}

// What a failed open of a TCP/IP machine means, on the error channel, ahead
// of the code's own line: the codes alone are shared with other causes.
void explain_open_failure(zlmenv* env, const vmc_machine* m, int index, int status) {
    if (m->transport != kVmcTransportTcp) return;
    const char* address = item_value(m, "-address=");
    const char* token = item_value(m, "-tokenfile=");
    if (address == nullptr) address = "(no address)";
    if (token == nullptr) token = "(no token file)";
    char text[1200];
    text[0] = '\0';
    switch (status) {
    case ZLMERR_PROTOCOL:
        std::snprintf(text, sizeof text, "Worker %d at %s refused the authentication token of '%s'.\n", index,
                      address, token);
        break;
    case ZLMERR_SYSCALL:
        std::snprintf(text, sizeof text, "Worker %d at %s: connection refused, unreachable or not answering.\n",
                      index, address);
        break;
    case ZLMERR_BAD_ARGUMENT: {
        struct stat st {};
        if (stat(token, &st) == 0 && ((st.st_mode & 0044) != 0 || !S_ISREG(st.st_mode)))
            std::snprintf(text, sizeof text,
                          "Worker %d: token file '%s' may be read by group or others; it must be private to "
                          "its owner (mode 600).\n",
                          index, token);
        else
            std::snprintf(text, sizeof text,
                          "Worker %d: bad address '%s' or token file '%s' (a token is 16 to 244 bytes on its "
                          "first line).\n",
                          index, address, token);
        break;
    }
    case ZLMERR_FAIL_OPEN_READ:
        std::snprintf(text, sizeof text, "Worker %d: cannot read token file '%s'.\n", index, token);
        break;
    default:
        break;
    }
    if (text[0] != '\0') chan_print(env, env->channel[kChanError], "%s", text);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A machine whose worker let the open's bound pass (at its greeting or at
// the list's settings) is left out and the others open: a hung machine,
// or a stopped worker, costs the run one bound, not the whole run.
void warn_silent_at_open(zlmenv* env, int index, double bound) {
    chan_print(env, env->channel[kChanWarning],
               "Warning:  machine %d of the distributed solvers did not answer its open within %.1f sec.; the run "
               "goes on without it.\n",
               index, bound);
}

void warn_closed_at_open(zlmenv* env, int index) {
    chan_print(env, env->channel[kChanWarning],
               "Warning:  machine %d of the distributed solvers lost its connection during its open; the run goes "
               "on without it.\n",
               index);
}

}  // namespace

int vmc_open_remotes(zlmenv* env, const vmconfig* list, const remote_runtime* runtime,
                     vmc_remote** out, int* out_count, double reply_seconds, double open_bound) {
    *out = nullptr;
    *out_count = 0;
    const int count = list != nullptr ? list->count : 0;
    auto* remotes = static_cast<vmc_remote*>(
        mem_calloc(env_alloc_of(env), static_cast<std::uint64_t>(count > 0 ? count : 1), sizeof(vmc_remote)));
    if (remotes == nullptr) return ZLMERR_NO_MEMORY;
    const auto called = std::chrono::steady_clock::now();
    const bool bounded = open_bound > 0.0;
    int opened = 0;
    int left_out = 0;
    int status = 0;
    int index = -1;
    for (const vmc_machine* m = list != nullptr ? list->first : nullptr; m != nullptr; m = m->next) {
        ++index;
        const char* name = transport_name(m->transport);
        if (name == nullptr || runtime == nullptr || runtime->open == nullptr) {
            status = ZLMERR_UNSUPPORTED_OPERATION;
            break;
        }
        // The run's deadline (from the call on), and this machine's open
        // within the sooner of it and the bound.
        const double run_left = reply_seconds >= 0.0 ? std::fmax(0.0, reply_seconds - seconds_since(called)) : -1.0;
        const bool by_bound = bounded && (run_left < 0.0 || open_bound < run_left);
        const double open_seconds = by_bound ? open_bound : run_left;
        const auto began = std::chrono::steady_clock::now();
        int open_status = 0;
        ZLMENVptr remote = nullptr;
        if (open_seconds >= 0.0) {
            // The machine's items and the deadline of its open.
            char deadline[48];
            std::snprintf(deadline, sizeof deadline, "-deadline=%.3f", open_seconds);
            auto** items = static_cast<char**>(
                mem_calloc(env_alloc_of(env), static_cast<std::uint64_t>(m->argc) + 2, sizeof(char*)));
            if (items == nullptr) {
                status = ZLMERR_NO_MEMORY;
                break;
            }
            for (int i = 0; i < m->argc; ++i) items[i] = m->argv[i];
            items[m->argc] = deadline;
            remote = runtime->open(name, m->argc + 1, items, &open_status);
            mem_free(env_alloc_of(env), items);
        } else {
            remote = runtime->open(name, m->argc, m->argv, &open_status);
        }
        if (remote == nullptr) {
            status = open_status != 0 ? open_status : ZLMERR_SYSCALL;
            // Silent to the end of its open's bound: a machine that closed,
            // refused or is not there fails at once and fails the open, as
            // a list that names the wrong machine should.
            if (by_bound && status == ZLMERR_SYSCALL && seconds_since(began) >= open_bound - 1e-3) {
                warn_silent_at_open(env, index, open_bound);
                ++left_out;
                status = 0;
                continue;
            }
            explain_open_failure(env, m, index, status);
            break;
        }
        remotes[opened].env = remote;
        remotes[opened].machine = index;
        ++opened;
        if (open_status != 0) {
            status = open_status;
            break;
        }
        // From here on the remote keeps the run's deadline, not its open's.
        if (by_bound)
            remote_set_deadline(remote, run_left >= 0.0 ? std::fmax(0.0, run_left - seconds_since(began)) : -1.0);
        if (m->params != nullptr) {
            // A worker gone silent after its greeting would hold the open
            // to the run's deadline, or without one for ever: its settings'
            // replies get the bound the run gives every reply.
            const double reply_bound = bounded ? open_bound : (reply_seconds < 0.0 ? kOpenReplyBound : 0.0);
            remote_set_reply_bound(remote, reply_bound);
            status = param_set_apply_handle(remote, m->params);
            remote_set_reply_bound(remote, 0.0);
            const bool run_over = reply_seconds >= 0.0 && seconds_since(called) >= reply_seconds;
            const bool silent = bounded && remote_timed_out(remote) != 0;
            // A worker that answered its greeting and then closed its
            // connection (its process killed) is a worker lost, not a
            // machine the list names wrongly: it failed the whole run with
            // 1813, where one silent there is left out.
            const bool closed = remote_link_lost(remote) != 0 && remote_timed_out(remote) == 0;
            if (status == ZLMERR_SYSCALL && (silent || closed) && !run_over) {
                ZLMcloseZELMO(&remotes[opened - 1].env);
                --opened;
                if (closed) warn_closed_at_open(env, index);
                else warn_silent_at_open(env, index, open_bound);
                ++left_out;
                status = 0;
                continue;
            }
        }
        if (status != 0) break;
        remotes[opened - 1].speed = m->speed;
        remotes[opened - 1].keeps_all_opt = m->keeps_all_opt;
        remotes[opened - 1].unlikely_winner = m->unlikely_winner;
    }
    if (status == 0 && opened == 0 && left_out > 0) {
        chan_print(env, env->channel[kChanError], "No machine of the distributed solvers answered its open.\n");
        status = ZLMERR_SYSCALL;
    }
    if (status != 0) {
        // Nothing may stay open behind a failed open: the remote whose
        // parameters failed is closed with the others, last first.
        vmc_close_remotes(env, &remotes, opened);
        return status;
    }
    *out = remotes;
    *out_count = opened;
    return 0;
}

int vmc_close_remotes(zlmenv* env, vmc_remote** remotes, int count) {
    if (remotes == nullptr || *remotes == nullptr) return 0;
    int first = 0;
    // Every worker is asked to close before any is waited for: a worker
    // that does not answer (stopped, hung) is given up after the close's
    // short while, and several such workers held the caller for one while
    // each, one after another.
    for (int i = count - 1; i >= 0; --i) remote_close_ahead((*remotes)[i].env);
    for (int i = count - 1; i >= 0; --i) {
        int st = ZLMcloseZELMO(&(*remotes)[i].env);
        if (first == 0) first = st;
    }
    mem_free_and_null(env_alloc_of(env), remotes);
    return first;
}

int vmc_remote_set_build(zlmenv* env, int count, const vmc_remote* remotes, vmc_remote_set* out) {
    mem_allocator* a = env_alloc_of(env);
    out->count = 0;
    const std::uint64_t n = static_cast<std::uint64_t>(count > 0 ? count : 1);
    out->envs = static_cast<ZLMENVptr*>(mem_calloc(a, n, sizeof(ZLMENVptr)));
    out->speeds = static_cast<double*>(mem_calloc(a, n, sizeof(double)));
    out->keeps_all_opt = static_cast<int*>(mem_calloc(a, n, sizeof(int)));
    out->unlikely_winner = static_cast<int*>(mem_calloc(a, n, sizeof(int)));
    out->machines = static_cast<int*>(mem_calloc(a, n, sizeof(int)));
    if (out->envs == nullptr || out->speeds == nullptr || out->keeps_all_opt == nullptr ||
        out->unlikely_winner == nullptr || out->machines == nullptr) {
        vmc_remote_set_free(env, out);
        return ZLMERR_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i) {
        out->envs[i] = remotes[i].env;
        out->speeds[i] = remotes[i].speed;
        out->keeps_all_opt[i] = remotes[i].keeps_all_opt;
        out->unlikely_winner[i] = remotes[i].unlikely_winner;
        out->machines[i] = remotes[i].machine;
    }
    out->count = count > 0 ? count : 0;
    return 0;
}

void vmc_remote_set_free(zlmenv* env, vmc_remote_set* set) {
    mem_allocator* a = env_alloc_of(env);
    set->count = 0;
    mem_free_and_null(a, &set->envs);
    mem_free_and_null(a, &set->speeds);
    mem_free_and_null(a, &set->keeps_all_opt);
    mem_free_and_null(a, &set->unlikely_winner);
    mem_free_and_null(a, &set->machines);
}

namespace {

// The machine of remote i, walking on from m, the machine of remote i - 1
// (the list's first for i = 0): the remotes keep the list's order.
const vmc_machine* machine_of(const vmconfig* list, const vmc_remote_set* set, int i, const vmc_machine* m,
                              int* at) {
    if (i == 0) {
        m = list != nullptr ? list->first : nullptr;
        *at = 0;
    } else if (m != nullptr) {
        m = m->next;
        ++*at;
    }
    const int want = set->machines != nullptr ? set->machines[i] : i;
    while (m != nullptr && *at < want) {
        m = m->next;
        ++*at;
    }
    return m;
}

}  // namespace

int vmc_rampup_candidates(const vmconfig* list, const vmc_remote_set* set, int* out, int* out_count) {
    int n = 0;
    const vmc_machine* m = nullptr;
    int at = 0;
    for (int j = 0; j < set->count; ++j) {
        m = machine_of(list, set, j, m, &at);
        if (m == nullptr) break;
        if (m->from_default == 0) out[n++] = j;
    }
    *out_count = n;
    return set->count;
}

int vmc_remote_keeps_all_opt(const vmc_remote_set* set, int i) { return set->keeps_all_opt[i]; }
int vmc_remote_unlikely_winner(const vmc_remote_set* set, int i) { return set->unlikely_winner[i]; }
int vmc_remote_set_count(const vmc_remote_set* set) { return set->count; }

int vmc_push_params(const vmconfig* list, const vmc_remote_set* set, int rampup, int* seed,
                    int logfile, const int* skip) {
    const vmc_machine* m = nullptr;
    int at = 0;
    int s = rampup != 0 ? *seed : 0;
    for (int i = 0; i < set->count; ++i) {
        m = machine_of(list, set, i, m, &at);
        if (m == nullptr) break;
        ZLMENVptr remote = set->envs[i];
        int st = 0;
        if (skip != nullptr && skip[i] != 0) {
            // The machines after it keep the seeds they would have had.
            if (rampup != 0) ++s;
            continue;
        }
        if (rampup != 0) {
            if (m->from_default != 0) st = ZLMLsetdefaults(remote);
            if (st == 0) st = ZLMLsetintparam(remote, ZLM_PARAM_RANDOMSEED, s++);
            if (st == 0) st = param_set_apply_handle(remote, m->rampup_params);
        } else {
            st = param_set_apply_handle(remote, m->params);
        }
        if (st == 0 && logfile != 0 && m->logfile != nullptr) st = ZLMLEsetlogfilename(remote, m->logfile);
        if (st != 0) return st;
    }
    if (rampup != 0) *seed = s;
    return 0;
}

}  // namespace zelmo
