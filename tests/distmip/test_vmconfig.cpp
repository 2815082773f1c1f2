// The machine list of an environment: its entry points, the XML reader and
// writer, and the remote environments opened, pushed and closed per machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "distmip/fake_remote.hpp"
#include "distmip/vmconfig.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/params.hpp"

namespace zelmo::test {
namespace {

using distmip_test::fake_log;
using distmip_test::make_fake_remote;

class VmConfig : public ::testing::Test {
protected:
    void SetUp() override {
        int st = 0;
        handle_ = ZLMopenZELMO(&st);
        ASSERT_EQ(st, 0);
        env_ = reinterpret_cast<zlmenv*>(handle_);
        ASSERT_EQ(chan_add_func_dest(env_, env_->channel[kChanError], &errors_, collect), 0);
        fake_log().clear();
    }
    void TearDown() override { ZLMcloseZELMO(&handle_); }
    static void collect(void* h, const char* text) { static_cast<std::string*>(h)->append(text); }

    vmconfig* list() const { return static_cast<vmconfig*>(env_->vm_config); }
    vmc_machine* machine(int i) const {
        vmc_machine* m = list()->first;
        while (i-- > 0 && m != nullptr) m = m->next;
        return m;
    }
    std::string write_list(const vmconfig* l) {
        std::string out;
        EXPECT_EQ(chan_add_func_dest(env_, env_->channel[kChanLog], &out, collect), 0);
        EXPECT_EQ(vmc_write(env_, l, env_->channel[kChanLog]), 0);
        chan_del_func_dest(env_, env_->channel[kChanLog], &out, collect);
        return out;
    }

    ZLMENVptr handle_ = nullptr;
    zlmenv* env_ = nullptr;
    std::string errors_;
};

std::string doc(const std::string& machines) { return "<vmc>" + machines + "</vmc>"; }

TEST_F(VmConfig, ReadsTheMachineGrammar) {
    setenv("ZELMO_VMC_TEST_DIR", "/opt/w", 1);
    const std::string text = doc(
        "<machine name='a'><transport type='TCP/IP'><address host='h' port='5000'/>"
        "<cmdline><item value='-a'/></cmdline><cmdline><item value='-b'/></cmdline></transport>"
        "<param name='rampup:threads' value='4'/><param name='rampup:speed' value='2'/>"
        "<param name='1067' value='3'/><param name='keeps_all_opt' value='7'/></machine>"
        "<zelmo:machine><zelmo:transport type='MPI'><rank value='0x10'/></zelmo:transport>"
        "<logfile name='first.log'/><logfile name='w.log'/></zelmo:machine>"
        "<machine><transport type='process'><cmdline><item value='$(ZELMO_VMC_TEST_DIR)/bin'/>"
        "<item value='$$x'/></cmdline></transport></machine>"
        "<machine><transport type='process'/></machine>"
        "<machine><transport type='TCP/IP'><address host='big' port='65536'/></transport></machine>");
    ASSERT_EQ(ZLMScopyvmconfig(handle_, text.c_str()), 0) << errors_;
    ASSERT_EQ(list()->count, 5);
    int has = 0;
    ASSERT_EQ(ZLMEhasvmconfig(handle_, &has), 0);
    EXPECT_EQ(has, 1);

    const vmc_machine* tcp = machine(0);
    EXPECT_EQ(tcp->transport, kVmcTransportTcp);
    ASSERT_EQ(tcp->argc, 3);
    EXPECT_STREQ(tcp->argv[0], "-a");
    EXPECT_STREQ(tcp->argv[1], "-b");
    EXPECT_STREQ(tcp->argv[2], "-address=h:5000");
    EXPECT_EQ(tcp->speed, 2.0);
    EXPECT_EQ(tcp->keeps_all_opt, 7);
    EXPECT_EQ(tcp->unlikely_winner, kVmcFlagUnset);
    int v = 0;
    EXPECT_EQ(param_set_get_int(tcp->rampup_params, kParamIdThreads, &v, nullptr), 1);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(param_set_get_int(tcp->params, kParamIdThreads, &v, nullptr), 1);
    EXPECT_EQ(v, 3);

    const vmc_machine* mpi = machine(1);
    EXPECT_EQ(mpi->rank, 16);
    ASSERT_EQ(mpi->argc, 1);
    EXPECT_STREQ(mpi->argv[0], "-remoterank=16");
    EXPECT_STREQ(mpi->logfile, "w.log");

    const vmc_machine* proc = machine(2);
    ASSERT_EQ(proc->argc, 2);
    EXPECT_STREQ(proc->argv[0], "/opt/w/bin");
    EXPECT_STREQ(proc->argv[1], "$x");
    EXPECT_EQ(machine(3)->argc, 0);
    EXPECT_STREQ(machine(4)->argv[0], "-address=big:65536");
    EXPECT_TRUE(errors_.empty()) << errors_;
}

TEST_F(VmConfig, EmptyListHasNoMachine) {
    ASSERT_EQ(ZLMScopyvmconfig(handle_, "<vmc/>"), 0);
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->count, 0);
    EXPECT_EQ(ZLMSdelvmconfig(handle_), 0);
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(ZLMSdelvmconfig(handle_), 0);
}

// Each refusal keeps the list that was set before it.
TEST_F(VmConfig, RefusesBadDocumentsAndKeepsTheOldList) {
    ASSERT_EQ(ZLMScopyvmconfig(handle_, doc("<machine><transport type='local'/></machine>").c_str()), 0);
    const vmconfig* before = list();
    const std::string long_host(1003, 'h');
    struct bad {
        std::string text;
        int status;
        const char* message;
    } cases[] = {
        {doc("<machine><transport type='tcp'/></machine>"), ZLMERR_XMLPARSE, "unknown transport"},
        {doc("<machine><transport type='TCP/IP'><rank value='1'/></transport></machine>"), ZLMERR_XMLPARSE,
         "unexpected or invalid <rank> tag"},
        {"<vmc>\n<machine>\n<param name='speed' value='1'/>\n</machine></vmc>", ZLMERR_XMLPARSE,
         "line 4: missing <transport>"},
        {doc("<machine><transport type='TCP/IP'><address host='h' port='-1'/></transport></machine>"),
         ZLMERR_XMLPARSE, "invalid port value"},
        {doc("<machine><transport type='MPI'/></machine>"), ZLMERR_XMLPARSE, "missing rank"},
        {doc("<machine><transport type='TCP/IP'/></machine>"), ZLMERR_XMLPARSE, "missing address"},
        {doc("<machine><transport type='local'/><other/></machine>"), ZLMERR_XMLPARSE, "unknown tag"},
        {doc("<machine><transport type='local'/><param name='-1' value='1'/></machine>"), ZLMERR_BAD_PARAM_NUM, ""},
        {doc("<machine><transport type='local'/><param name='NoSuchName' value='1'/></machine>"),
         ZLMERR_BAD_PARAM_NAME, ""},
        {doc("<machine><transport type='local'/><param name='threads' value='4x'/></machine>"),
         ZLMERR_BAD_ARGUMENT, ""},
        {doc("<machine><transport type='local'/><param name='threads' value='4294967296'/></machine>"),
         ZLMERR_BAD_ARGUMENT, ""},
        {doc("<machine><transport type='TCP/IP'><address host='" + long_host + "' port='1'/></transport></machine>"),
         ZLMERR_BAD_ARGUMENT, ""},
        {"<vmc><machine><transport type='local'/>", ZLMERR_XMLPARSE, "parse error"},
        {"\x01\x02garbage<<<>>>", ZLMERR_XMLPARSE, ""},
        {"mpi(-tag=7", ZLMERR_BAD_ARGUMENT, ""},
        {"mpi x", ZLMERR_XMLPARSE, ""},
    };
    for (const bad& c : cases) {
        errors_.clear();
        EXPECT_EQ(ZLMScopyvmconfig(handle_, c.text.c_str()), c.status) << c.text;
        EXPECT_NE(errors_.find(c.message), std::string::npos) << c.text << " printed " << errors_;
        EXPECT_EQ(list(), before);
    }
    EXPECT_EQ(ZLMScopyvmconfig(handle_, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMScopyvmconfig(handle_, ""), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMSreadcopyvmconfig(handle_, nullptr), ZLMERR_NULL_POINTER);
    EXPECT_EQ(ZLMSreadcopyvmconfig(handle_, ""), ZLMERR_BAD_ARGUMENT);
    EXPECT_EQ(ZLMSreadcopyvmconfig(handle_, "/nonexistent/vmc.xml"), ZLMERR_FAIL_OPEN_READ);
    EXPECT_EQ(list(), before);
    EXPECT_EQ(ZLMScopyvmconfig(nullptr, "<vmc/>"), ZLMERR_NO_ENVIRONMENT);
}

// Every prefix of a valid document is refused without a crash or a list.
TEST_F(VmConfig, TruncatedDocumentsNeverReadAsLists) {
    const std::string text = doc(
        "<machine><transport type='TCP/IP'><address host='h' port='1'/><cmdline><item value='-a'/>"
        "</cmdline></transport><param name='speed' value='0.5'/></machine>");
    for (std::size_t n = 1; n < text.size(); ++n) {
        vmconfig* l = nullptr;
        const std::string cut = text.substr(0, n);
        EXPECT_NE(vmc_parse(env_, nullptr, cut.c_str(), nullptr, &l), 0) << cut;
        EXPECT_EQ(l, nullptr);
    }
}

TEST_F(VmConfig, WriteThenReadGivesTheSameList) {
    const std::string text = doc(
        "<machine><transport type='TCP/IP'><address host='h&quot;&lt;x&amp;' port='7'/>"
        "<cmdline><item value='a&quot;b'/><item value='&lt;c&gt;&amp;'/></cmdline></transport>"
        "<param name='speed' value='1e-9'/><param name='keeps_all_opt' value='7'/>"
        "<param name='rampup:unlikely_winner' value='0'/><param name='threads' value='2'/>"
        "<param name='rampup:threads' value='3'/><param name='1124' value='5'/></machine>"
        "<machine><transport type='MPI'><rank value='3'/><cmdline><item value='-x'/></cmdline></transport>"
        "</machine>");
    ASSERT_EQ(ZLMScopyvmconfig(handle_, text.c_str()), 0) << errors_;
    const std::string written = write_list(list());
    EXPECT_NE(written.find("<param name=\"rampup:keeps_all_opt\" value=\"1\"/>"), std::string::npos) << written;
    EXPECT_NE(written.find("host=\"h&quot;&lt;x&amp;\""), std::string::npos) << written;
    vmconfig* back = nullptr;
    ASSERT_EQ(vmc_parse(env_, nullptr, written.c_str(), nullptr, &back), 0) << written << errors_;
    ASSERT_EQ(back->count, 2);
    const vmc_machine* a = back->first;
    EXPECT_STREQ(a->host, "h\"<x&");
    ASSERT_EQ(a->argc, 3);
    EXPECT_STREQ(a->argv[0], "a\"b");
    EXPECT_STREQ(a->argv[1], "<c>&");
    EXPECT_STREQ(a->argv[2], "-address=h\"<x&:7");
    EXPECT_EQ(a->speed, 1e-9);
    EXPECT_EQ(a->keeps_all_opt, 1);
    EXPECT_EQ(a->unlikely_winner, 0);
    int v = 0;
    EXPECT_EQ(param_set_get_int(a->params, kParamIdThreads, &v, nullptr), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(param_set_get_int(a->params, ZLM_PARAM_RANDOMSEED, &v, nullptr), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(param_set_get_int(a->rampup_params, kParamIdThreads, &v, nullptr), 1);
    EXPECT_EQ(v, 3);
    const vmc_machine* b = a->next;
    ASSERT_EQ(b->argc, 2);
    EXPECT_STREQ(b->argv[0], "-x");
    EXPECT_STREQ(b->argv[1], "-remoterank=3");
    EXPECT_EQ(write_list(back), written);
    vmc_free_list(env_, &back);
}

TEST_F(VmConfig, ReadsAListFromAFile) {
    const std::string path = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp/") +
                             "vmc_read_" + std::to_string(getpid()) + ".xml";
    std::ofstream(path) << "<?xml version='1.0'?>\n<vmc><machine><transport type='MPI'><rank value='2'/>"
                           "</transport></machine></vmc>\n";
    ASSERT_EQ(ZLMSreadcopyvmconfig(handle_, path.c_str()), 0) << errors_;
    EXPECT_EQ(machine(0)->rank, 2);
    std::remove(path.c_str());
}

// ---------------------------------------------------------------- remotes

int g_fail_at = -1;
int g_opened = 0;
std::vector<std::string> g_transports;

ZLMENVptr stand_in_open(const char* transport, int argc, char** argv, int* status) {
    g_transports.push_back(std::string(transport) + " " + (argc > 0 ? argv[argc - 1] : ""));
    if (g_opened == g_fail_at) {
        ++g_opened;
        *status = ZLMERR_PROTOCOL;
        return nullptr;
    }
    *status = 0;
    return make_fake_remote(g_opened++);
}

class Remotes : public VmConfig {
protected:
    void SetUp() override {
        VmConfig::SetUp();
        g_fail_at = -1;
        g_opened = 0;
        g_transports.clear();
        const std::string m =
            "<machine><transport type='TCP/IP'><address host='h' port='1'/></transport>"
            "<param name='threads' value='2'/><param name='rampup:speed' value='3'/>"
            "<param name='rampup:1124' value='99'/><logfile name='a.log'/></machine>"
            "<machine><transport type='MPI'><rank value='1'/></transport></machine>"
            "<machine><transport type='process'><cmdline><item value='w'/></cmdline></transport>"
            "<param name='rampup:threads' value='5'/><param name='keeps_all_opt' value='1'/></machine>";
        ASSERT_EQ(ZLMScopyvmconfig(handle_, doc(m).c_str()), 0) << errors_;
    }
    remote_runtime runtime_{stand_in_open, 0, nullptr};
};

TEST_F(Remotes, OpenPushAndClose) {
    vmc_remote* remotes = nullptr;
    int count = 0;
    ASSERT_EQ(vmc_open_remotes(env_, list(), &runtime_, &remotes, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(g_transports, (std::vector<std::string>{"tcpiptransport -address=h:1", "mpitransport -remoterank=1",
                                                      "processtransport w"}));
    // The machine's own parameters reach its remote right after it opens.
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"0:int 1067=2"}));
    EXPECT_EQ(remotes[0].speed, 3.0);
    EXPECT_EQ(remotes[2].keeps_all_opt, 1);
    EXPECT_EQ(remotes[1].keeps_all_opt, kVmcFlagUnset);

    vmc_remote_set set{};
    ASSERT_EQ(vmc_remote_set_build(env_, count, remotes, &set), 0);
    EXPECT_EQ(vmc_remote_set_count(&set), 3);
    EXPECT_EQ(vmc_remote_keeps_all_opt(&set, 2), 1);
    int candidates[3] = {};
    int n = 0;
    EXPECT_EQ(vmc_rampup_candidates(list(), &set, candidates, &n), 3);
    EXPECT_EQ(n, 3);

    fake_log().clear();
    int seed = 10;
    ASSERT_EQ(vmc_push_params(list(), &set, 1, &seed, 1), 0);
    EXPECT_EQ(seed, 13);
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"0:int 1124=10", "0:int 1124=99", "0:logfile a.log",
                                                    "1:int 1124=11", "2:int 1124=12", "2:int 1067=5"}));
    fake_log().clear();
    ASSERT_EQ(vmc_push_params(list(), &set, 0, nullptr, 0), 0);
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"0:int 1067=2"}));

    vmc_remote_set_free(env_, &set);
    EXPECT_EQ(set.count, 0);
    fake_log().clear();
    EXPECT_EQ(vmc_close_remotes(env_, &remotes, count), 0);
    EXPECT_EQ(remotes, nullptr);
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"2:close", "1:close", "0:close"}));
}

TEST_F(Remotes, AFailedOpenClosesWhatWasOpened) {
    g_fail_at = 1;
    vmc_remote* remotes = nullptr;
    int count = -1;
    EXPECT_EQ(vmc_open_remotes(env_, list(), &runtime_, &remotes, &count), ZLMERR_PROTOCOL);
    EXPECT_EQ(remotes, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"0:int 1067=2", "0:close"}));
    EXPECT_EQ(g_opened, 2);
}

TEST_F(Remotes, LocalMachineCannotBeOpened) {
    ASSERT_EQ(ZLMScopyvmconfig(handle_, doc("<machine><transport type='process'><cmdline><item value='w'/>"
                                            "</cmdline></transport></machine><machine><transport type='local'/>"
                                            "</machine>")
                                            .c_str()),
              0);
    vmc_remote* remotes = nullptr;
    int count = 0;
    EXPECT_EQ(vmc_open_remotes(env_, list(), &runtime_, &remotes, &count), ZLMERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"0:close"}));
}

ZLMENVptr silent_failure(const char*, int, char**, int* status) {
    *status = 0;
    return nullptr;
}

TEST_F(Remotes, NoEnvironmentAndNoStatusIsASystemError) {
    remote_runtime rt{silent_failure, 0, nullptr};
    vmc_remote* remotes = nullptr;
    int count = 0;
    EXPECT_EQ(vmc_open_remotes(env_, list(), &rt, &remotes, &count), ZLMERR_SYSCALL);
    EXPECT_EQ(remotes, nullptr);
}

}  // namespace
}  // namespace zelmo::test
