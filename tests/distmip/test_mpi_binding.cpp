// The run-time MPI binding: ref resolution, the loaders and adapters, the
// choice of library and flavour, the MPI machine builder and the worker
// stop, against a stand-in library built with the tests; and the real
// Open MPI and MPICH libraries where they are installed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/child_run.hpp"
#include "distmip/distmip_test_paths.hpp"
#include "distmip/mpi_binding.hpp"
#include "distmip/transport/transport.hpp"
#include "distmip/vmconfig.hpp"
#include "env/env.hpp"
#include "runtime/memory.hpp"

namespace zelmo::test {
namespace {

std::string fake_path() { return distmip_test::helper_path("libzelmo_fake_mpi.so"); }

// A working argument list: the strings live in the vector, the pointers in
// argv, which the binding reorders.
struct arglist {
    std::vector<std::string> items;
    std::vector<char*> argv;
    int argc = 0;
    explicit arglist(std::vector<std::string> list) : items(std::move(list)) {
        for (std::string& s : items) argv.push_back(s.data());
        argc = static_cast<int>(argv.size());
    }
    std::vector<std::string> rest() const { return {argv.begin(), argv.begin() + argc}; }
};

class MpiBinding : public ::testing::Test {
protected:
    void SetUp() override {
        arglist a({"-library=" + fake_path()});
        ASSERT_EQ(library_list_load(&a.argc, a.argv.data(), nullptr, &libs_, &count_), 0);
        ASSERT_EQ(count_, 1);
        EXPECT_EQ(a.argc, 0);
        unsetenv("ORNA_ZELMO_MPI_MPIAPI");
        unsetenv("ORNA_ZELMO_MPI_MPICTOR");
        unsetenv("ORNA_ZELMO_MPI_MPILIB");
        unsetenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE");
    }
    void TearDown() override { library_list_close(&libs_, count_); }
    template <class T>
    T* sym(const char* name) {
        return static_cast<T*>(dlsym(libs_[0]->handle, name));
    }
    loaded_library** libs_ = nullptr;
    int count_ = 0;
};

TEST_F(MpiBinding, ResolvesEachSpecForm) {
    const auto addr = reinterpret_cast<std::uintptr_t>(sym<int>("fake_int32"));
    struct row {
        const char* ref;
        int width;
        std::uint64_t value;
    } rows[] = {
        {"42", 0, 42},
        {"42", 1, 42},
        {"0x1", 1, 1},
        {"", 0, 0},
        {"010", 1, 8},
        {"&fake_int32", 1, addr},
        {"&fake_int32", 0, static_cast<std::uint32_t>(addr)},
        {"fake_answer()", 0, 7},
        {"fake_int32", 0, 42},
        {"fake_int64", 1, 0x123456789ull},
        {"fake_int64", 0, 0x23456789ull},
    };
    for (const row& r : rows) {
        std::uint64_t v = ~0ull;
        EXPECT_EQ(mpi_resolve_value(count_, libs_, r.ref, r.width, &v), 0) << r.ref;
        EXPECT_EQ(v, r.value) << r.ref << " width " << r.width;
    }
    std::uint64_t v = 0;
    EXPECT_EQ(mpi_resolve_value(count_, libs_, "no_such_symbol", 1, &v), kTransportDynload);
    EXPECT_EQ(mpi_resolve_value(0, nullptr, "&fake_int32", 1, &v), kTransportDynload);
    EXPECT_EQ(mpi_resolve_value(0, nullptr, "0x10", 1, &v), 0);
    EXPECT_EQ(v, 16u);
    EXPECT_EQ(mpi_resolve_value(count_, libs_, (std::string(1100, 'a') + "()").c_str(), 1, &v), kTransportBadArgument);

    std::uint64_t table[kMpiHandleCount] = {};
    int index = 0;
    EXPECT_EQ(mpi_resolve_handle_int(count_, libs_, "MPI_BOGUS=1", table, &index), kTransportBadArgument);
    EXPECT_EQ(index, kMpiHandleCount);
    EXPECT_EQ(mpi_resolve_handle_ptr(count_, libs_, "MPI_INT", table, &index), kTransportBadArgument);
    EXPECT_EQ(mpi_resolve_handle_ptr(count_, libs_, "MPI_INT=&fake_int32", table, &index), 0);
    EXPECT_EQ(index, kMpiInt);
    EXPECT_EQ(table[kMpiInt], addr);
}

TEST_F(MpiBinding, ItemsOverrideTheFlavourAndAreConsumed) {
    arglist a({"-mpilib=" + fake_path(), "keep", "CONSTANT_SUCCESS=7", "-mpiapi=openmpi", "-mpitype=MPI_DOUBLE=0x1",
               "-mpiapi=IIII", "last"});
    mpi_api* api = nullptr;
    ASSERT_EQ(mpi_binding_create(&a.argc, a.argv.data(), &api), 0);
    EXPECT_EQ(a.rest(), (std::vector<std::string>{"keep", "last"}));
    EXPECT_EQ(api->int_handles, 1);
    EXPECT_EQ(api->success, 7);
    EXPECT_EQ(api->thread_serialized, 2);
    EXPECT_EQ(api->handle_table[kMpiDouble], 1u);
    EXPECT_EQ(api->handle_table[kMpiInt], 0x4c000405u);
    EXPECT_EQ(api->status_ignore, 1u);
    EXPECT_EQ(api->is_comm_null(api, &api->comm_null), 1);
    EXPECT_EQ(api->is_comm_null(api, &api->comm_world), 0);
    EXPECT_EQ(api->not_owned, 0);
    // The adapters put the flavour's handle in place of the index.
    const int value = 4;
    EXPECT_EQ(api->send(api, &value, 1, kMpiInt, 3, 99, api->comm_world), 0);
    EXPECT_EQ(*sym<int>("fake_last_type"), 0x4c000405);
    EXPECT_EQ(*sym<int>("fake_last_dest"), 3);
    mpi_api_free(&api);
    EXPECT_EQ(api, nullptr);
}

// A process allocator that counts the blocks it hands out.
int g_allocs = 0;
void* counting_malloc(mem_allocator*, std::uint64_t n) {
    ++g_allocs;
    return std::malloc(n);
}
void* counting_calloc(mem_allocator*, std::uint64_t n, std::uint64_t s) {
    ++g_allocs;
    return std::calloc(n, s);
}
void* counting_realloc(mem_allocator*, void* p, std::uint64_t n) {
    ++g_allocs;
    return std::realloc(p, n);
}
void counting_free(mem_allocator*, void* p) { std::free(p); }

TEST_F(MpiBinding, IntegerWaitanyAllocatesOnlyPastTwoRequests) {
    arglist a({"-mpilib=" + fake_path(), "-mpiapi=mpich"});
    mpi_api* api = nullptr;
    ASSERT_EQ(mpi_binding_create(&a.argc, a.argv.data(), &api), 0);
    mem_allocator counting{};
    counting.self = &counting;
    counting.malloc = counting_malloc;
    counting.calloc = counting_calloc;
    counting.realloc = counting_realloc;
    counting.free = counting_free;
    mem_allocator* saved = mem_global_allocator;
    mem_global_allocator = &counting;
    mpi_handle requests[3] = {0xAAAA00000011ull, 0xBBBB00000022ull, 0xCCCC00000033ull};
    int index = -1;
    mpi_status_buf status{};
    g_allocs = 0;
    EXPECT_EQ(api->waitany(api, 2, requests, &index, &status), 0);
    const int for_two = g_allocs;
    EXPECT_EQ(api->waitany(api, 3, requests, &index, &status), 0);
    const int for_three = g_allocs - for_two;
    mem_global_allocator = saved;
    EXPECT_EQ(for_two, 0);
    EXPECT_EQ(for_three, 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(sym<std::int64_t>("fake_requests_seen")[2], 0x33);
    // The library's answers go back into the low 32 bits of each slot.
    EXPECT_EQ(requests[0], 0xAAAA00000000ull);
    EXPECT_EQ(requests[2], 0xCCCC00000002ull);
    mpi_api_free(&api);
}

TEST_F(MpiBinding, ChoosesLibraryFlavourAndConstructor) {
    const std::string lib = "-mpilib=" + fake_path();
    struct row {
        std::vector<std::string> items;
        const char* api_env;
        int status;
    } rows[] = {
        // The probe finds the integer flavour's marker.
        {{lib}, nullptr, 0},
        {{lib, "-mpiapi=lam"}, nullptr, kTransportBadArgument},
        // The item wins over the variable: the pointer flavour's symbols
        // are missing from the stand-in.
        {{lib, "-mpiapi=openmpi"}, "mpich", kTransportDynload},
        {{lib}, "mpich", 0},
        {{lib}, "nosuch", kTransportBadArgument},
        {{lib, "-mpitype=CONSTANT_SUCCESS=1"}, nullptr, kTransportBadArgument},
        {{"-mpilib=/nonexistent/libnothing"}, nullptr, kTransportDynload},
        {{"-mpictor=&fake_ctor"}, nullptr, kTransportDynload},
    };
    for (const row& r : rows) {
        if (r.api_env != nullptr) setenv("ORNA_ZELMO_MPI_MPIAPI", r.api_env, 1);
        else unsetenv("ORNA_ZELMO_MPI_MPIAPI");
        arglist a(r.items);
        mpi_api* api = nullptr;
        EXPECT_EQ(mpi_binding_create(&a.argc, a.argv.data(), &api), r.status) << r.items.back();
        EXPECT_EQ(api != nullptr, r.status == 0);
        mpi_api_free(&api);
    }
    unsetenv("ORNA_ZELMO_MPI_MPIAPI");
    EXPECT_EQ(transport_error_map(kTransportDynload), ZLMERR_DYNLOAD);
    EXPECT_EQ(transport_error_map(kTransportBadArgument), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(transport_error_map(kTransportProtocol), ZLMERR_PROTOCOL);
    EXPECT_EQ(transport_error_map(kTransportLost), ZLMERR_SYSCALL);
    EXPECT_EQ(transport_error_map(-14), ZLMERR_SYSCALL);
    EXPECT_EQ(transport_error_map(3), ZLMERR_SYSCALL);
    EXPECT_EQ(transport_error_map(0), 0);

    // A constructor by item sees the list without its own item; one by
    // variable sees it as it was.
    int* calls = sym<int>("fake_ctor_calls");
    int* seen = sym<int>("fake_ctor_argc");
    arglist by_item({lib, "-mpictor=&fake_ctor", "x"});
    mpi_api* api = nullptr;
    EXPECT_EQ(mpi_binding_create(&by_item.argc, by_item.argv.data(), &api), kTransportUnsupported);
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(*seen, 1);
    setenv("ORNA_ZELMO_MPI_MPICTOR", "&fake_ctor", 1);
    arglist by_var({lib, "x", "y"});
    EXPECT_EQ(mpi_binding_create(&by_var.argc, by_var.argv.data(), &api), kTransportUnsupported);
    unsetenv("ORNA_ZELMO_MPI_MPICTOR");
    EXPECT_EQ(*calls, 2);
    EXPECT_EQ(*seen, 2);
}

TEST_F(MpiBinding, TracesLibrariesThatFailToLoad) {
    setenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE", "3", 1);
    arglist a({"-mpilib=/nonexistent/libnothing"});
    mpi_api* api = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mpi_binding_create(&a.argc, a.argv.data(), &api), kTransportDynload);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("ORNA_ZELMO_REMOTE_OBJECT_TRACE");
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = err.find("Failed to load library '", p)) != std::string::npos; ++p) ++lines;
    EXPECT_EQ(lines, 2u) << err;
    EXPECT_NE(err.find("ZELMO REMOTE OBJECT ["), std::string::npos);
    EXPECT_NE(err.find("Failed to initialize MPI API: -12"), std::string::npos) << err;
}

// The stand-in answers a job of four processes in which this is rank 2.
TEST_F(MpiBinding, MachineBuilderListsTheOtherRanks) {
    int st = 0;
    ZLMENVptr handle = ZLMopenZELMO(&st);
    ASSERT_EQ(st, 0);
    const std::string lib = "-mpilib=" + fake_path();
    const std::string text = "mpi( " + lib + " | -mpiapi=mpich|-tag=7 )";
    ASSERT_EQ(ZLMScopyvmconfig(handle, text.c_str()), 0);
    auto* list = static_cast<vmconfig*>(reinterpret_cast<zlmenv*>(handle)->vm_config);
    ASSERT_EQ(list->count, 3);
    int expect[] = {0, 1, 3};
    int i = 0;
    for (const vmc_machine* m = list->first; m != nullptr; m = m->next, ++i) {
        EXPECT_EQ(m->transport, kVmcTransportMpi);
        EXPECT_EQ(m->rank, expect[i]);
        EXPECT_EQ(m->speed, 1.0);
        EXPECT_EQ(m->keeps_all_opt, 0);
        ASSERT_EQ(m->argc, 5);
        EXPECT_STREQ(m->argv[0], "-mpinoload");
        EXPECT_EQ(m->argv[1], lib);
        EXPECT_STREQ(m->argv[2], "-mpiapi=mpich");
        EXPECT_STREQ(m->argv[3], "-tag=7");
        EXPECT_EQ(std::string(m->argv[4]), "-remoterank=" + std::to_string(expect[i]));
    }
    EXPECT_EQ(ZLMScopyvmconfig(handle, "mpi(-mpiapi=mpich"), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMScopyvmconfig(handle, "mpi(-mpiapi=lam)"), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMScopyvmconfig(handle, "mpi(-mpilib=/nonexistent/libnothing)"), ZLMERR_DYNLOAD);
    EXPECT_EQ(list, reinterpret_cast<zlmenv*>(handle)->vm_config);
    ZLMcloseZELMO(&handle);
}

TEST_F(MpiBinding, FinalizeSendsTheStopToEachWorker) {
    const std::string lib = "-mpilib=" + fake_path();
    int* sends = sym<int>("fake_sends");
    std::vector<std::string> many(200, "-x");
    std::vector<const char*> many_p;
    for (const std::string& s : many) many_p.push_back(s.c_str());
    EXPECT_EQ(ZLMSfinalizeMPIworkers(0, nullptr, 200, many_p.data(), 0), 0);
    EXPECT_EQ(ZLMSfinalizeMPIworkers(-1, nullptr, 128, many_p.data(), 0), ZLMERR_BAD_ARGUMENT);

    const char* bad_tag[] = {lib.c_str(), "-mpiapi=IIII", "-tag=9x"};
    EXPECT_EQ(ZLMSfinalizeMPIworkers(-1, nullptr, 3, bad_tag, 0), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(*sends, 0);

    const char* tag99[] = {lib.c_str(), "-mpiapi=IIII", "-tag=98", "-tag=99"};
    EXPECT_EQ(ZLMSfinalizeMPIworkers(-1, nullptr, 4, tag99, 0), 0);
    EXPECT_EQ(*sends, 3);  // ranks 0, 1 and 3 of four; this is rank 2
    EXPECT_EQ(*sym<int>("fake_last_dest"), 3);
    EXPECT_EQ(*sym<int>("fake_last_tag"), 99);
    EXPECT_EQ(*sym<int>("fake_last_value"), 4);
    EXPECT_EQ(*sym<int>("fake_last_type"), 0x4c000405);

    const int ranks[] = {2, 5};
    const char* plain[] = {lib.c_str(), "-mpiapi=IIII"};
    EXPECT_EQ(ZLMSfinalizeMPIworkers(2, ranks, 2, plain, 0), 0);
    EXPECT_EQ(*sends, 5);
    EXPECT_EQ(*sym<int>("fake_last_dest"), 5);
    EXPECT_EQ(*sym<int>("fake_last_tag"), 358);
    const char* missing[] = {"-mpilib=/nonexistent/libnothing"};
    EXPECT_EQ(ZLMSfinalizeMPIworkers(-1, nullptr, 1, missing, 0), ZLMERR_DYNLOAD);
}

// ---------------------------------------------------------------- real libraries

// Loads a real library by name, initialises MPI as a singleton, asks the
// world's size and finalises, in a child so that no MPI state outlives it.
std::string drive_real(const std::string& name, bool int_handles) {
    return testchild::run_in_child(60, [&]() -> std::string {
        arglist a({"-mpilib=" + name});
        mpi_api* api = nullptr;
        int st = mpi_binding_create(&a.argc, a.argv.data(), &api);
        if (st != 0) return "binding " + std::to_string(st);
        if (api->int_handles != (int_handles ? 1 : 0)) return "wrong flavour";
        int provided = -1;
        if (api->init_thread(api, nullptr, nullptr, api->thread_serialized, &provided) != api->success)
            return "init";
        int size = 0;
        int rank = -1;
        int initialized = 0;
        if (api->comm_size(api, api->comm_world, &size) != api->success || size != 1) return "size";
        if (api->comm_rank(api, api->comm_world, &rank) != api->success || rank != 0) return "rank";
        if (api->initialized(api, &initialized) != api->success || initialized != 1) return "initialized";
        // The MPI transport between this rank and itself: Open MPI buffers
        // small sends, so one process can send and take back. MPICH's
        // singleton blocks a send to itself (a plain program does too), as
        // the standard allows, so only the pointer flavour tries it.
        if (int_handles) {
            if (api->finalize(api) != api->success) return "finalize";
            mpi_api_free(&api);
            return "";
        }
        // The library by name, not the whole process: a stand-in loaded by
        // an earlier test of this program may still be in the process.
        std::string lib = "-mpilib=" + name;
        char self[] = "-remoterank=0";
        char* items[] = {lib.data(), self};
        transport* t = nullptr;
        if (transport_open("mpitransport", 2, items, &t) != 0) return "transport open";
        frame_buffer buf{};
        std::uint32_t kind = 0;
        if (transport_send(t, 9, "0123456789", 10) != 0 || transport_recv(t, &kind, &buf) != 0 || kind != 9 ||
            buf.length != 10 || std::memcmp(buf.data, "0123456789", 10) != 0)
            return "frame to self";
        frame_buffer_free(&buf);
        transport_close(&t);
        if (api->finalize(api) != api->success) return "finalize";
        mpi_api_free(&api);
        return "";
    });
}

// A process that initialised MPI below the serialized level is refused by
// the transport: a run may drive it from a thread other than MPI's own.
std::string refuse_funneled(const std::string& name) {
    return testchild::run_in_child(60, [&]() -> std::string {
        arglist a({"-mpilib=" + name});
        mpi_api* api = nullptr;
        if (mpi_binding_create(&a.argc, a.argv.data(), &api) != 0) return "binding";
        int provided = -1;
        if (api->init_thread(api, nullptr, nullptr, api->thread_funneled, &provided) != api->success) return "init";
        if (provided >= api->thread_serialized) return "";  // the library raised the level itself
        std::string lib = "-mpilib=" + name;
        char self[] = "-remoterank=0";
        char* items[] = {lib.data(), self};
        transport* t = nullptr;
        const int st = transport_open("mpitransport", 2, items, &t);
        api->finalize(api);
        mpi_api_free(&api);
        if (st == 0 || t != nullptr) return "a funneled level was accepted";
        return transport_error_map(st) == ZLMERR_SYSCALL ? "" : "wrong status " + std::to_string(st);
    });
}

// Asked in a child: a library loaded and unloaded here would leave its
// start-up allocations behind in the test program.
bool can_open(const char* name) {
    return testchild::run_in_child(30, [&]() -> std::string {
               return dlopen(name, RTLD_LAZY | RTLD_LOCAL) != nullptr ? "" : "absent";
           }) == "";
}

TEST(MpiRealLibraries, OpenMpiSingletonThroughTheAdapters) {
    if (!can_open("libmpi.so.40")) GTEST_SKIP() << "Open MPI is not installed";
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    setenv("OMPI_MCA_btl", "self", 1);
    EXPECT_EQ(drive_real("mpi", false), "");
    EXPECT_EQ(refuse_funneled("mpi"), "");
}

TEST(MpiRealLibraries, MpichSingletonThroughTheAdapters) {
    if (!can_open("libmpich.so.12")) GTEST_SKIP() << "MPICH is not installed";
    EXPECT_EQ(drive_real("mpich", true), "");
    EXPECT_EQ(refuse_funneled("mpich"), "");
}

}  // namespace
}  // namespace zelmo::test
