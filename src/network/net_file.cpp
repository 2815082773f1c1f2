// Network problem files: opening, choosing the format by the first
// significant character or by the type text, naming the problem after its
// file, writing through a channel over the output stream, and writing a
// network as an LP problem in any of the problem formats.
#include "network/net_file.hpp"

#include <cstring>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/auxiliary/record_file.hpp"
#include "io/io.hpp"
#include "io/problem_file.hpp"
#include "network/network.hpp"
#include "problem/problem.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

// ---------------------------------------------------------------- line input

void net_line_open(zlmenv* env, io_stream* s, net_line_in* in) { *in = net_line_in{env, s, nullptr, 0, 0}; }

// Frees only the text buffer; the stream is left open for whoever opened it. With capacity back at
// zero, a further net_line_next would start again from the first buffer size.
void net_line_close(net_line_in* in) {
    mem_free_env(in->env, &in->text);
    in->capacity = in->length = 0;
}

// Returns 1 with a whole line in in->text, its '\n' included, and 0 at end of input or on failure;
// only *status tells those two apart. The text is overwritten by the next call, so a caller that
// needs it longer must copy it.
int net_line_next(net_line_in* in, int* status) {
    *status = 0;
    in->length = 0;
    constexpr std::size_t kFirstSize = 256;
    for (;;) {
        // One byte for data and one for the terminator must be free before each read. A long line
        // is put together in pieces: with 255 of 256 bytes filled, the buffer doubles to 512 and
        // reading goes on at offset 255.
        if (in->capacity - in->length < 2) {
            const std::size_t cap = in->capacity == 0 ? kFirstSize : 2 * in->capacity;
            auto* grown = static_cast<char*>(in->text == nullptr ? mem_env_alloc(in->env, cap)
                                                                  : mem_env_realloc(in->env, in->text, cap));
            if (grown == nullptr) {
                *status = ZLMERR_NO_MEMORY;
                return 0;
            }
            in->text = grown;
            in->capacity = cap;
        }
        std::uint64_t got = 0;
        const int rc = io_read_line(in->text + in->length, in->capacity - in->length, &got, in->stream);
        if (rc != 0) {
            *status = rc;
            return 0;
        }
        in->length += got;
        in->text[in->length] = '\0';
        // A piece without '\n' means either that the buffer was too small or that the input ends
        // here; the next round tells which, since at the end it reads nothing. A last line lacking
        // its '\n' is thus still delivered.
        if (got == 0 || in->text[in->length - 1] == '\n') break;
    }
    return in->length > 0 ? 1 : 0;
}

namespace {

int open_input(zlmenv* env, const char* filename, const void* buffer, std::int64_t length, io_stream** s) {
    return recfile_open_input(env, filename, buffer, length, nullptr, s);
}

// The base name of the file (after its last '/'), from ISO-8859-1, as the
// problem name.
int name_after_file(zlmenv* env, zlmnet* net, const char* filename) {
    // Without a file name the network stays unnamed and net_read_stream puts the former name back.
    if (filename == nullptr) return 0;
    const char* slash = std::strrchr(filename, '/');
    char* name = nullptr;
    if (int rc = enc_from_latin1(env, slash != nullptr ? slash + 1 : filename, &name); rc != 0) return rc;
    const int rc = net_set_name(env, net, name);
    mem_free_env(env, &name);
    return rc;
}

// The first significant character chooses the reader: 'd' DIMACS, 'n' NET;
// otherwise a status.
int sniff_format(zlmenv* env, io_stream* s, const char* filename, char* format) {
    // Leading white space is skipped, so a file holding nothing else ends as
    // ZLMERR_NET_FILE_SHORT. The deciding character is consumed, which is why the caller rewinds
    // before parsing.
    for (;;) {
        int cp = -1;
        if (int rc = io_read_char(s, &cp); rc != 0) return rc;
        if (cp < 0) return ZLMERR_NET_FILE_SHORT;
        if (cp == '\t' || cp == '\r' || cp == ' ' || cp == '\n') continue;
        if ((cp & 0x80) != 0) return ZLMERR_BAD_CHAR;
        if (cp == 'c' || cp == 'p') {
            *format = 'd';
            return 0;
        }
        if (cp == 'M' || cp == 'm' || cp == '\\') {
            *format = 'n';
            return 0;
        }
        return err_print(env, ZLMERR_FILE_FORMAT, filename != nullptr ? filename : "");
    }
}

}  // namespace

int net_read_stream(zlmenv* env, zlmnet* net, const char* filename, io_stream* s) {
    net_clear(env, net);
    // The former name is held apart during the read, so that a name given by
    // the file is told from it.
    char* old_name = net->name;
    // From here on a non-null net->name can only come from the file being read.
    net->name = nullptr;
    char format = 0;
    int rc = sniff_format(env, s, filename, &format);
    if (rc == 0 && io_stream_rewind(s) != 0) rc = ZLMERR_FILE_IO;
    std::int64_t line = 1;
    if (rc == 0) rc = format == 'd' ? net_read_dimacs(env, net, s, &line) : net_read_netfile(env, net, s, &line);
    // A failed read leaves no half-built network behind.
    if (rc != 0) net_clear(env, net);
    // The name in the file wins, then the one made from the file name, then the former one.
    // Whichever way it goes, old_name is either handed back to the network or freed below, never
    // both.
    if (net->name == nullptr) {
        if (rc == 0) rc = name_after_file(env, net, filename);
        if (net->name == nullptr) {
            net->name = old_name;
            old_name = nullptr;
        }
    }
    mem_free_env(env, &old_name);
    return rc;
}

namespace {

int read_input(zlmenv* env, zlmnet* net, const char* filename, const void* buffer, std::int64_t length) {
    io_stream* s = nullptr;
    if (int rc = open_input(env, filename, buffer, length, &s); rc != 0) return rc;
    const int rc = net_read_stream(env, net, filename, s);
    // Reached after a failed read too, so the stream is closed on both paths, with the read's
    // status passed along.
    return recfile_close_stream(env, s, rc);
}

}  // namespace

int net_readcopyprob(zlmenv* env, zlmnet* net, const char* filename) {
    if (filename == nullptr) return ZLMERR_NULL_POINTER;
    return read_input(env, net, filename, nullptr, 0);
}

int net_readcopyprob_mem(zlmenv* env, zlmnet* net, const char* name, const void* buffer, std::int64_t length) {
    if (name == nullptr) return ZLMERR_NULL_POINTER;
    // A null buffer is how net_readcopyprob asks read_input for the file itself, so it can't be
    // let through here.
    if (buffer == nullptr) return ZLMERR_BAD_ARGUMENT;
    return read_input(env, net, name, buffer, length);
}

// ---------------------------------------------------------------- writing

int net_show_problem(zlmenv* env, zlmnet* net, zlmchannel* channel, int format) {
    if (!env_is_valid(env)) return ZLMERR_NO_ENVIRONMENT;
    if (!net_is_valid(net)) return ZLMERR_NO_PROBLEM;
    if (channel == nullptr) return ZLMERR_MSG_NO_CHANNEL;
    if (format == 'n') return net_print_netfile(env, net, channel);
    if (format == 'd') return net_print_dimacs(env, net, channel);
    return 0;
}

namespace {

// Clearing bit 0x20 turns a lower-case letter into upper case, so want must be given in capitals:
// "min" matches "MIN". A shorter text fails at its terminator, a longer one at the final test.
bool same_type(const char* type, const char* want) {
    for (; *want != '\0'; ++type, ++want)
        if ((*type & ~0x20) != *want) return false;
    return *type == '\0';
}

// The network as an LP problem, written by the problem writer under the
// same name and type.
int write_as_lp(zlmenv* env, zlmnet* net, const char* filename, zlmiodevice* dev, const char* type) {
    char* latin = nullptr;
    const char* pname = net->name;
    // An unnamed network lends the LP the file name as given, directories included, unlike
    // name_after_file, which cuts them off.
    if (pname == nullptr) {
        if (int rc = enc_from_latin1(env, filename, &latin); rc != 0) return rc;
        pname = latin;
    }
    int rc = 0;
    zlmlp* lp = lp_create(env, &rc, pname);
    mem_free_env(env, &latin);
    if (lp == nullptr) return rc != 0 ? rc : ZLMERR_NO_MEMORY;
    rc = lp_copy_net_to_lp(env, lp, net);
    if (rc == 0)
        rc = dev != nullptr ? io_writeprob_dev(env, lp, filename, dev, type) : io_writeprob(env, lp, filename, type);
    lp_free(env, &lp);
    return rc;
}

int write_any(zlmenv* env, zlmnet* net, const char* filename, zlmiodevice* dev, const char* type) {
    if (filename == nullptr && type == nullptr) return ZLMERR_BAD_ARGUMENT;
    char t[4];
    // t holds three characters and the terminator, hence the limit on the type's length.
    if (type != nullptr && std::strlen(type) > 3) return ZLMERR_BAD_FILETYPE;
    if (int rc = io_writer_type(filename, type, t); rc != 0) return rc;
    const char format = same_type(t, "MIN") ? 'd' : same_type(t, "NET") ? 'n' : 0;
    if (format == 0) {
        if (filename == nullptr) return ZLMERR_BAD_ARGUMENT;
        // The caller's own type goes on, possibly null, not the resolved text in t.
        return write_as_lp(env, net, filename, dev, type);
    }
    if (filename == nullptr) return ZLMERR_BAD_ARGUMENT;
    io_stream* s = nullptr;
    if (int rc = recfile_open_output(env, filename, dev, &s); rc != 0) return rc;
    zlmchannel ch;
    chan_init(env, &ch);
    int rc = chan_add_stream_dest(env, &ch, s);
    if (rc == 0) {
        const char* enc = io_stream_encoding(s);
        if (enc == nullptr) enc = "UTF-8";
        // The header opens with '\\' or 'c', the characters by which sniff_format recognizes the
        // two formats on reading.
        chan_print(env, &ch, format == 'n' ? "\\ENCODING=%s\n" : "c ENCODING=%s\n", enc);
        if (!env_is_valid(env)) rc = ZLMERR_NO_ENVIRONMENT;
        else if (!net_is_valid(net)) rc = ZLMERR_NO_PROBLEM;
        else rc = format == 'n' ? net_print_netfile(env, net, &ch) : net_print_dimacs(env, net, &ch);
        // The channel lets go of the stream before the stream is closed below.
        chan_del_stream_dest(env, &ch, s);
    }
    chan_free(env, &ch);
    return recfile_close_stream(env, s, rc);
}

}  // namespace

int net_write(zlmenv* env, zlmnet* net, const char* filename, const char* type) {
    if (filename == nullptr) return ZLMERR_BAD_ARGUMENT;
    return write_any(env, net, filename, nullptr, type);
}

int net_write_dev(zlmenv* env, zlmnet* net, const char* name, zlmiodevice* dev, const char* type) {
    // write_any takes a null device to mean a plain file, so it is refused here.
    if (dev == nullptr) return ZLMERR_NULL_POINTER;
    return write_any(env, net, name, dev, type);
}

}  // namespace zelmo
