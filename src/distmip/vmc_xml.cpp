// The machine list as an XML document: the reader's element handlers, the
// transport items it appends, the builder escape ("mpi(...)") and the
// writer.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "distmip/vmconfig.hpp"
#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "io/io.hpp"
#include "io/xml.hpp"

namespace zelmo {
namespace {

enum : int {
    kOutside = 0,
    kVmc = 1,
    kMachine = 2,
    kTransport = 3,
    kCmdline = 4,
    kItem = 5,
    kRank = 6,
    kAddress = 7,
    kParam = 8,
    kLogfile = 9,
};

const xml_tag kTags[] = {{"vmc", kVmc},         {"machine", kMachine}, {"transport", kTransport},
                         {"cmdline", kCmdline}, {"item", kItem},       {"rank", kRank},
                         {"address", kAddress}, {"param", kParam},     {"logfile", kLogfile},
                         {nullptr, 0}};

// The longest host that still leaves room for "-address=", ":" and a port
// in the 1024-byte item.
constexpr std::size_t kMaxHost = 1002;
constexpr int kParamSetRoom = 16;

struct vmc_reader {
    zlmenv* env;
    vmconfig* list;
    vmc_machine* machine;
    int state;
    int argv_capacity;
    int unknown_depth;
    char* name;
};

mem_allocator* alloc(const vmc_reader* r) { return env_alloc_of(r->env); }

int fail(xml_context* ctx, vmc_reader* r, const char* message) {
    return err_print(r->env, ZLMERR_XMLPARSE, static_cast<long long>(xml_current_line(ctx)), message);
}

// An attribute copied with $(VAR) expansion; *ok false when memory ran out.
char* dup_attr(vmc_reader* r, const char* text, bool* ok) {
    char* copy = xml_attr_text(alloc(r), text, 0);
    *ok = copy != nullptr;
    return copy;
}

// Reads an integer attribute with automatic base into [lo, hi]. 0 with
// *valid set, or 1001.
int read_int(vmc_reader* r, const char* text, long long lo, long long hi, bool* valid, int* out) {
    int ok = 0;
    std::int64_t v = 0;
    if (int st = xml_attr_long(alloc(r), text, 0, 1, &ok, &v); st != 0) return st;
    *valid = ok != 0 && v >= lo && v <= hi;
    if (*valid) *out = static_cast<int>(v);
    return 0;
}

int param_set_for(vmc_reader* r, param_set** set) {
    if (*set != nullptr) return 0;
    int status = 0;
    *set = param_set_create(r->env, kParamSetRoom, 0, &status);
    if (*set == nullptr) return status != 0 ? status : ZLMERR_NO_MEMORY;
    return 0;
}

// One <param>: a parameter by id or name, or one of the machine settings.
int add_param(vmc_reader* r, const char* raw_name, const char* raw_value) {
    bool ok = true;
    char* name = dup_attr(r, raw_name, &ok);
    if (!ok) return ZLMERR_NO_MEMORY;
    vmc_machine* m = r->machine;
    const char* key = name;
    bool rampup = false;
    if (std::strncmp(key, "rampup:", 7) == 0) {
        rampup = true;
        key += 7;
    }
    int status = 0;
    int id = -1;
    int ok_number = 0;
    std::int64_t number = 0;
    status = xml_attr_long(alloc(r), key, 10, 0, &ok_number, &number);
    bool valid = false;
    int flag = 0;
    if (status != 0) {
        // out of memory
    } else if (ok_number != 0) {
        id = number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()
                 ? static_cast<int>(number)
                 : -1;
        int type = 0;
        if (id < 0 || param_type_by_id(r->env, id, &type) != 0) status = ZLMERR_BAD_PARAM_NUM;
    } else if (std::strcmp(key, "threads") == 0) {
        id = kParamIdThreads;
    } else if (std::strcmp(key, "speed") == 0) {
        int okd = 0;
        double v = 0.0;
        status = xml_attr_double(alloc(r), raw_value, 1, &okd, &v);
        if (status == 0 && okd == 0) status = ZLMERR_BAD_ARGUMENT;
        if (status == 0) m->speed = v;
        id = -2;
    } else if (std::strcmp(key, "keeps_all_opt") == 0 || std::strcmp(key, "unlikely_winner") == 0 ||
               std::strcmp(key, "from_default") == 0) {
        // from_default is read back only so that what the writer prints
        // for a machine reads as the same machine.
        status = read_int(r, raw_value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                          &valid, &flag);
        if (status == 0 && !valid) status = ZLMERR_BAD_ARGUMENT;
        if (status == 0) {
            int* target = key[0] == 'k' ? &m->keeps_all_opt : key[0] == 'u' ? &m->unlikely_winner : &m->from_default;
            *target = flag;
        }
        id = -2;
    } else {
        status = param_id_by_name(r->env, key, &id);
    }
    mem_free(alloc(r), name);
    if (status != 0 || id == -2) return status;

    int type = 0;
    if (int st = param_type_by_id(r->env, id, &type); st != 0) return ZLMERR_BAD_PARAM_NUM;
    param_set** set = rampup ? &m->rampup_params : &m->params;
    if (int st = param_set_for(r, set); st != 0) return st;
    switch (type) {
        case 1: {
            int v = 0;
            if (int st = read_int(r, raw_value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max(), &valid, &v);
                st != 0)
                return st;
            if (!valid) return ZLMERR_BAD_ARGUMENT;
            return param_set_add_int(r->env, *set, id, v);
        }
        case 2: {
            int okd = 0;
            double v = 0.0;
            if (int st = xml_attr_double(alloc(r), raw_value, 1, &okd, &v); st != 0) return st;
            if (okd == 0) return ZLMERR_BAD_ARGUMENT;
            return param_set_add_dbl(r->env, *set, id, v);
        }
        case 4: {
            int okl = 0;
            std::int64_t v = 0;
            if (int st = xml_attr_long(alloc(r), raw_value, 0, 1, &okl, &v); st != 0) return st;
            if (okl == 0) return ZLMERR_BAD_ARGUMENT;
            return param_set_add_long(r->env, *set, id, v);
        }
        case 3: {
            char* text = dup_attr(r, raw_value, &ok);
            if (!ok) return ZLMERR_NO_MEMORY;
            int st = param_set_add_str(r->env, *set, id, text);
            mem_free(alloc(r), text);
            return st;
        }
        default: return ZLMERR_BAD_ARGUMENT;
    }
}

int on_start(xml_context* ctx, void* user, const char* element, const char** attrs) {
    auto* r = static_cast<vmc_reader*>(user);
    const int code = xml_tag_lookup(element, kTags);
    // The first element the reader does not know ends the parse, so the
    // depth of unknown elements stays 0 in any document that reads.
    if (r->unknown_depth > 0 || code == 0) {
        ++r->unknown_depth;
        return fail(ctx, r, "unknown tag");
    }
    vmc_machine* m = r->machine;
    bool ok = true;
    switch (code) {
        case kVmc:
            if (r->state != kOutside) return fail(ctx, r, "unknown tag");
            r->state = kVmc;
            return 0;
        case kMachine: {
            if (r->state != kVmc) return fail(ctx, r, "unexpected <machine> tag");
            r->machine = vmc_append_machine(r->env, r->list);
            if (r->machine == nullptr) return ZLMERR_NO_MEMORY;
            r->argv_capacity = 0;
            if (const char* name = xml_attr_get("name", nullptr, attrs); name != nullptr) {
                mem_free(alloc(r), r->name);
                r->name = dup_attr(r, name, &ok);
                if (!ok) return ZLMERR_NO_MEMORY;
            }
            r->state = kMachine;
            return 0;
        }
        case kTransport: {
            const char* type = xml_attr_get("type", nullptr, attrs);
            if (r->state != kMachine || m->transport != kVmcTransportNone || type == nullptr)
                return fail(ctx, r, "unexpected <transport> tag");
            char* t = dup_attr(r, type, &ok);
            if (!ok) return ZLMERR_NO_MEMORY;
            int transport = kVmcTransportNone;
            if (std::strcmp(t, "local") == 0) transport = kVmcTransportLocal;
            else if (std::strcmp(t, "process") == 0) transport = kVmcTransportProcess;
            else if (std::strcmp(t, "TCP/IP") == 0) transport = kVmcTransportTcp;
            else if (std::strcmp(t, "MPI") == 0) transport = kVmcTransportMpi;
            mem_free(alloc(r), t);
            if (transport == kVmcTransportNone) return fail(ctx, r, "unknown transport");
            m->transport = transport;
            r->state = kTransport;
            return 0;
        }
        case kCmdline:
            if (r->state != kTransport) return fail(ctx, r, "unexpected <cmdline> tag");
            r->state = kCmdline;
            return 0;
        case kItem: {
            const char* value = xml_attr_get("value", nullptr, attrs);
            if (r->state != kCmdline || value == nullptr) return fail(ctx, r, "unexpected <item> tag");
            char* v = dup_attr(r, value, &ok);
            if (!ok) return ZLMERR_NO_MEMORY;
            int st = vmc_push_item(r->env, m, v, &r->argv_capacity);
            mem_free(alloc(r), v);
            if (st != 0) return st;
            r->state = kItem;
            return 0;
        }
        case kRank: {
            const char* value = xml_attr_get("value", nullptr, attrs);
            if (r->state != kTransport || m->transport != kVmcTransportMpi || value == nullptr)
                return fail(ctx, r, "unexpected or invalid <rank> tag");
            bool valid = false;
            int rank = 0;
            if (int st = read_int(r, value, 0, std::numeric_limits<int>::max(), &valid, &rank); st != 0) return st;
            if (!valid) return fail(ctx, r, "invalid rank value");
            m->rank = rank;
            r->state = kRank;
            return 0;
        }
        case kAddress: {
            const char* host = xml_attr_get("host", nullptr, attrs);
            const char* port = xml_attr_get("port", nullptr, attrs);
            if (r->state != kTransport || m->transport != kVmcTransportTcp || host == nullptr || port == nullptr)
                return fail(ctx, r, "unexpected or invalid <address> tag");
            bool valid = false;
            int p = 0;
            if (int st = read_int(r, port, 0, std::numeric_limits<int>::max(), &valid, &p); st != 0) return st;
            if (!valid) return fail(ctx, r, "invalid port value");
            char* h = dup_attr(r, host, &ok);
            if (!ok) return ZLMERR_NO_MEMORY;
            mem_free(alloc(r), m->host);
            m->host = h;
            m->port = p;
            r->state = kAddress;
            return 0;
        }
        case kParam: {
            if (r->state != kMachine) return fail(ctx, r, "unexpected <param> tag");
            const char* name = xml_attr_get("name", nullptr, attrs);
            const char* value = xml_attr_get("value", nullptr, attrs);
            if (name == nullptr || value == nullptr) return fail(ctx, r, "invalid <param> tag");
            if (int st = add_param(r, name, value); st != 0) return st;
            r->state = kParam;
            return 0;
        }
        case kLogfile: {
            if (r->state != kMachine) return fail(ctx, r, "unexpected <logfile> tag");
            const char* name = xml_attr_get("name", nullptr, attrs);
            if (name == nullptr) return fail(ctx, r, "invalid <logfile> tag");
            char* copy = dup_attr(r, name, &ok);
            if (!ok) return ZLMERR_NO_MEMORY;
            mem_free(alloc(r), m->logfile);
            m->logfile = copy;
            r->state = kLogfile;
            return 0;
        }
        default: return fail(ctx, r, "unknown tag");
    }
}

int on_end(xml_context* ctx, void* user, const char* element) {
    auto* r = static_cast<vmc_reader*>(user);
    if (r->unknown_depth > 0) {
        --r->unknown_depth;
        return 0;
    }
    switch (xml_tag_lookup(element, kTags)) {
        case kVmc: r->state = kOutside; return 0;
        case kMachine: {
            r->state = kVmc;
            mem_free_and_null(alloc(r), &r->name);
            const vmc_machine* m = r->machine;
            if (m->transport == kVmcTransportNone) return fail(ctx, r, "missing <transport>");
            if (m->transport == kVmcTransportTcp && (m->host == nullptr || m->port < 0))
                return fail(ctx, r, "missing address");
            if (m->transport == kVmcTransportMpi && m->rank < 0) return fail(ctx, r, "missing rank");
            return 0;
        }
        case kTransport:
        case kParam:
        case kLogfile: r->state = kMachine; return 0;
        case kCmdline:
        case kRank:
        case kAddress: r->state = kTransport; return 0;
        case kItem: r->state = kCmdline; return 0;
        default: return 0;
    }
}

// Closes each machine's command line: the exact argv of a local or process
// machine, the transport item of a TCP/IP or MPI one.
int finish_machines(zlmenv* env, vmconfig* list) {
    mem_allocator* a = env_alloc_of(env);
    for (vmc_machine* m = list->first; m != nullptr; m = m->next) {
        char item[1024];
        switch (m->transport) {
            case kVmcTransportLocal:
            case kVmcTransportProcess:
                if (m->argc > 0) {
                    auto* exact = static_cast<char**>(
                        mem_realloc(a, m->argv, sizeof(char*) * static_cast<std::uint64_t>(m->argc)));
                    if (exact == nullptr) return ZLMERR_NO_MEMORY;
                    m->argv = exact;
                }
                break;
            case kVmcTransportTcp:
                if (std::strlen(m->host) > kMaxHost) return ZLMERR_BAD_ARGUMENT;
                std::snprintf(item, sizeof item, "-address=%s:%d", m->host, m->port);
                if (int st = vmc_push_item(env, m, item, nullptr); st != 0) return st;
                break;
            case kVmcTransportMpi:
                std::snprintf(item, sizeof item, "-remoterank=%d", m->rank);
                if (int st = vmc_push_item(env, m, item, nullptr); st != 0) return st;
                break;
            default: break;
        }
    }
    return 0;
}

// The ramp-up set as the parameter writer prints it, except the thread
// count: that writer names it "threads" without the prefix, which would
// read back as the machine's plain thread count. It is written by its id
// behind the prefix instead, so the ramp-up setting stays a ramp-up setting.
bool write_rampup_params(zlmenv* env, const param_set* set, zlmchannel* channel) {
    int threads = 0;
    if (set == nullptr || param_set_get_int(set, kParamIdThreads, &threads, nullptr) == 0) {
        param_set_write_xml(env, set, channel, "rampup:");
        return true;
    }
    int status = 0;
    param_set* rest = param_set_copy(env, set, &status);
    if (rest == nullptr) return false;
    param_set_remove_int(rest, kParamIdThreads, nullptr);
    const std::string line = "    <param name=\"rampup:" + std::to_string(kParamIdThreads) + "\" value=\"" +
                             std::to_string(threads) + "\"/>\n";
    const bool ok = chan_msgstr(env, channel, line.c_str()) > 0;
    if (ok) param_set_write_xml(env, rest, channel, "rampup:");
    param_set_free(env, &rest);
    return ok;
}

}  // namespace

int vmc_parse_stream(zlmenv* env, io_stream* stream, vmconfig** out) {
    *out = nullptr;
    mem_allocator* a = env_alloc_of(env);
    auto* list = static_cast<vmconfig*>(mem_calloc(a, 1, sizeof(vmconfig)));
    if (list == nullptr) return ZLMERR_NO_MEMORY;
    vmc_reader r{};
    r.env = env;
    r.list = list;
    xml_handlers h{};
    h.user = &r;
    h.start = on_start;
    h.end = on_end;
    int status = xml_parse(a, env, stream, &h);
    mem_free_and_null(a, &r.name);
    if (status == 0) status = finish_machines(env, list);
    if (status != 0) {
        vmc_free_list(env, &list);
        return status;
    }
    *out = list;
    return 0;
}

int vmc_parse(zlmenv* env, const char* path, const char* text, const machine_builder* builders,
              vmconfig** out) {
    *out = nullptr;
    if (text != nullptr && builders != nullptr) {
        for (const machine_builder* b = builders; b->name != nullptr; ++b) {
            const std::size_t n = std::strlen(b->name);
            if (std::strncmp(text, b->name, n) == 0 && (text[n] == '\0' || text[n] == '('))
                return b->build(env, text + n, out);
        }
    }
    mem_allocator* a = env_alloc_of(env);
    io_stream* s = nullptr;
    int status = text != nullptr
                     ? io_open_stream(a, env, nullptr, text, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      std::strlen(text), nullptr, "no_encoding", 4, &s)
                     : io_open_stream(a, env, path, nullptr, nullptr, nullptr, nullptr, "r", nullptr, 0,
                                      nullptr, "no_encoding", 4, &s);
    if (status != 0) return status;
    status = vmc_parse_stream(env, s, out);
    io_stream_close(a, &s);
    return status;
}

int vmc_write(zlmenv* env, const vmconfig* list, zlmchannel* channel) {
    static const char* const kTypes[] = {"unknown", "local", "process", "TCP/IP", "MPI"};
    // Every value goes through the escape of the parameter writer: a host
    // or an item holding a quote, "<" or "&" must read back as written and
    // never open an element of its own.
    std::string out;
    auto line = [&](const std::string& text) { return chan_msgstr(env, channel, text.c_str()) > 0; };
    auto quoted = [](const char* text) {
        std::string q;
        xml_escape(q, text != nullptr ? text : "");
        return q;
    };
    if (!line("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n") || !line("<vmc>\n"))
        return ZLMERR_FILE_IO;
    for (const vmc_machine* m = list != nullptr ? list->first : nullptr; m != nullptr; m = m->next) {
        const int t = m->transport >= 0 && m->transport <= 4 ? m->transport : 0;
        bool ok = line("  <machine>\n") &&
                  line(std::string("    <transport type=\"") + kTypes[t] + "\">\n");
        int items = m->argc;
        if (ok && t == kVmcTransportTcp) {
            ok = line("      <address host=\"" + quoted(m->host) + "\" port=\"" + std::to_string(m->port) +
                      "\"/>\n");
            if (items > 0) --items;
        } else if (ok && t == kVmcTransportMpi) {
            ok = line("      <rank value=\"" + std::to_string(m->rank) + "\"/>\n");
            if (items > 0) --items;
        }
        ok = ok && line("      <cmdline>\n");
        for (int i = 0; ok && i < items; ++i) ok = line("        <item value=\"" + quoted(m->argv[i]) + "\"/>\n");
        ok = ok && line("      </cmdline>\n") && line("    </transport>\n");
        if (ok && m->speed != 0.0) {
            // The shortest exact form: "%f" would write a speed of 1e-9 as 0.
            char number[64];
            exact_double(number, sizeof number, m->speed);
            ok = line(std::string("    <param name=\"speed\" value=\"") + number + "\"/>\n");
        }
        if (ok && m->from_default != 0) ok = line("    <param name=\"rampup:from_default\" value=\"1\"/>\n");
        if (ok && m->keeps_all_opt != kVmcFlagUnset)
            ok = line(std::string("    <param name=\"rampup:keeps_all_opt\" value=\"") +
                      (m->keeps_all_opt != 0 ? "1" : "0") + "\"/>\n");
        if (ok && m->unlikely_winner != kVmcFlagUnset)
            ok = line(std::string("    <param name=\"rampup:unlikely_winner\" value=\"") +
                      (m->unlikely_winner != 0 ? "1" : "0") + "\"/>\n");
        if (ok) {
            param_set_write_xml(env, m->params, channel, "");
            ok = write_rampup_params(env, m->rampup_params, channel);
        }
        ok = ok && line("  </machine>\n");
        if (!ok) return ZLMERR_FILE_IO;
    }
    return line("</vmc>\n") ? 0 : ZLMERR_FILE_IO;
}

}  // namespace zelmo
