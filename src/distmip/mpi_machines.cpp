// The ranks of an MPI job as a machine list, and the stop message to MPI
// workers. Neither initialises nor finalises MPI: the process that calls
// them owns MPI's life cycle.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distmip/mpi_binding.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "runtime/memory.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {
namespace {

constexpr int kStopTag = 358;
constexpr int kStopCommand = 4;
constexpr int kMaxFinalizeItems = 128;

// A growable array of owned strings on the environment's allocator.
struct item_list {
    zlmenv* env;
    int count = 0;
    int capacity = 0;
    char** items = nullptr;

    ~item_list() {
        mem_allocator* a = env_alloc_of(env);
        for (int i = 0; i < count; ++i) mem_free(a, items[i]);
        mem_free(a, items);
    }
    bool push(const char* text, std::size_t n) {
        mem_allocator* a = env_alloc_of(env);
        if (count == capacity) {
            auto* grown = static_cast<char**>(
                items != nullptr ? mem_realloc(a, items, sizeof(char*) * static_cast<std::uint64_t>(capacity + 16))
                                 : mem_alloc(a, sizeof(char*) * 16));
            if (grown == nullptr) return false;
            items = grown;
            capacity += 16;
        }
        auto* copy = static_cast<char*>(mem_alloc(a, n + 1));
        if (copy == nullptr) return false;
        std::memcpy(copy, text, n);
        copy[n] = '\0';
        items[count++] = copy;
        return true;
    }
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "" or "(item|item ...)": the items after "-mpinoload".
int parse_items(const char* text, item_list* list) {
    const char* p = text;
    while (is_blank(*p)) ++p;
    if (*p == '\0') return 0;
    if (*p != '(') return ZLMERR_BAD_ARGUMENT;
    ++p;
    for (;;) {
        while (is_blank(*p) || *p == '|') ++p;
        if (*p == '\0') return ZLMERR_BAD_ARGUMENT;
        if (*p == ')') return 0;
        const char* start = p;
        while (*p != '\0' && !is_blank(*p) && *p != '|' && *p != ')') ++p;
        if (!list->push(start, static_cast<std::size_t>(p - start))) return ZLMERR_NO_MEMORY;
    }
}

}  // namespace

int mpi_machines_build(zlmenv* env, const char* text, vmconfig** out) {
    *out = nullptr;
    item_list args{env};
    if (!args.push("-mpinoload", 10)) return ZLMERR_NO_MEMORY;
    if (int st = parse_items(text, &args); st != 0) return st;

    // The binding consumes items in a copy: every machine still gets all
    // of the user's items.
    mem_allocator* a = env_alloc_of(env);
    auto* work = static_cast<char**>(mem_alloc(a, sizeof(char*) * static_cast<std::uint64_t>(args.count)));
    if (work == nullptr) return ZLMERR_NO_MEMORY;
    std::memcpy(work, args.items, sizeof(char*) * static_cast<std::size_t>(args.count));
    int argc = args.count;
    mpi_api* api = nullptr;
    int status = mpi_binding_create(&argc, work, &api);
    mem_free(a, work);
    if (status != 0) return transport_error_map(status);
    int size = 0;
    int self = 0;
    if (api->comm_size(api, api->comm_world, &size) != api->success ||
        api->comm_rank(api, api->comm_world, &self) != api->success)
        status = ZLMERR_SYSCALL;
    mpi_api_free(&api);
    if (status != 0) return status;

    auto* list = static_cast<vmconfig*>(mem_calloc(a, 1, sizeof(vmconfig)));
    if (list == nullptr) return ZLMERR_NO_MEMORY;
    for (int r = 0; r < size && status == 0; ++r) {
        if (r == self) continue;
        vmc_machine* m = vmc_append_machine(env, list);
        if (m == nullptr) {
            status = ZLMERR_NO_MEMORY;
            break;
        }
        m->transport = kVmcTransportMpi;
        m->rank = r;
        m->speed = 1.0;
        m->keeps_all_opt = 0;
        m->unlikely_winner = 0;
        int capacity = 0;
        for (int i = 0; i < args.count && status == 0; ++i) status = vmc_push_item(env, m, args.items[i], &capacity);
        char item[64];
        std::snprintf(item, sizeof item, "-remoterank=%d", r);
        if (status == 0) status = vmc_push_item(env, m, item, &capacity);
    }
    if (status != 0) {
        vmc_free_list(env, &list);
        return status;
    }
    *out = list;
    return 0;
}

int mpi_workers_finalize(int count, const int* ranks, int nextra, const char* const* extra, int abort_flag) {
    if (count == 0) return 0;
    if (nextra < 0 || nextra > kMaxFinalizeItems - 1) return ZLMERR_BAD_ARGUMENT;
    if (nextra > 0 && extra == nullptr) return ZLMERR_NULL_POINTER;
    if (count > 0 && ranks == nullptr) return ZLMERR_NULL_POINTER;
    char noload[] = "-mpinoload";
    char* argv[kMaxFinalizeItems];
    argv[0] = noload;
    for (int i = 0; i < nextra; ++i) {
        if (extra[i] == nullptr) return ZLMERR_NULL_POINTER;
        argv[i + 1] = const_cast<char*>(extra[i]);
    }
    int argc = nextra + 1;
    mpi_api* api = nullptr;
    if (int st = mpi_binding_create(&argc, argv, &api); st != 0) return transport_error_map(st);

    int tag = kStopTag;
    int status = 0;
    for (int i = 0; i < argc && status == 0; ++i) {
        if (std::strncmp(argv[i], "-tag=", 5) != 0) continue;
        const char* digits = argv[i] + 5;
        char* end = nullptr;
        long v = std::strtol(digits, &end, 10);
        if (end == digits || *end != '\0' || v < 0 || v > 0x7FFFFFFF) status = ZLMERR_BAD_ARGUMENT;
        else tag = static_cast<int>(v);
    }
    const int stop = kStopCommand;
    auto fail_abort = [&]() {
        if (abort_flag != 0) api->abort(api, api->comm_world, -1);
        if (status == 0) status = ZLMERR_SYSCALL;
    };
    if (status == 0 && count < 0) {
        int size = 0;
        int self = 0;
        if (api->comm_size(api, api->comm_world, &size) != api->success ||
            api->comm_rank(api, api->comm_world, &self) != api->success) {
            fail_abort();
        } else {
            for (int r = 0; r < size; ++r)
                if (r != self && api->send(api, &stop, 1, kMpiInt, r, tag, api->comm_world) != api->success)
                    fail_abort();
        }
    } else if (status == 0) {
        for (int i = 0; i < count; ++i)
            if (api->send(api, &stop, 1, kMpiInt, ranks[i], tag, api->comm_world) != api->success) fail_abort();
    }
    mpi_api_free(&api);
    return status;
}

}  // namespace zelmo
