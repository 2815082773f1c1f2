// Network bases in the basis-file format: arcs stand for columns and nodes
// for rows. A node whose artificial arc is nonbasic is paired with a basic
// arc in an XL record; arcs at their upper bound get UL records.
#include <cstring>

#include "env/env.hpp"
#include "env/errors.hpp"
#include "formats/auxiliary/basis_file.hpp"
#include "formats/auxiliary/record_file.hpp"
#include "io/io.hpp"
#include "network/net_file.hpp"
#include "network/net_simplex.hpp"
#include "network/network.hpp"
#include "problem/names.hpp"
#include "runtime/detclock.hpp"
#include "runtime/memory.hpp"

namespace zelmo {

namespace {

// Writes a network's basis as basis-file text and reads it back from a file or a memory buffer.
// Writing goes through net_write_basis_dev, which checks that a basis exists, opens the output and
// has the records written; both readers open their input and share net_read_basis_stream. Records
// refer to arcs and nodes by name, so a network without names gets default ones for the length of
// the call.
int write_records(zlmenv* env, const zlmnet* net, io_stream* s) {
    mem_allocator* a = env_alloc_of(env);
    const char* enc = io_stream_encoding(s);
    int rc = io_printf(a, s, "* ENCODING=%s\n", enc != nullptr ? enc : "UTF-8");
    if (rc == 0)
        rc = io_printf(a, s, "NAME          %s  Iterations %lld  Rows %lld  Cols %lld\n",
                       net->name != nullptr ? net->name : "netbasis", static_cast<long long>(net->itcount),
                       static_cast<long long>(net->nnodes), static_cast<long long>(net->narcs));
    // The k-th node with a nonbasic artificial arc takes the k-th basic arc.
    std::int32_t arc = 0;
    for (std::int32_t i = 0; i < net->nnodes && rc == 0; ++i) {
        // The root is passed over whatever its status. With nodes 2 and 3 nonbasic and arcs 4 and
        // 7 basic, the records pair arc 4 with node 2 and arc 7 with node 3.
        if (i == net->root || net->nodes[i].status == kArcBasic) continue;
        while (arc < net->narcs && net->arcs[arc].status != kArcBasic) ++arc;
        if (arc >= net->narcs) break;
        rc = io_printf(a, s, " XL %-8s  %-8s\n", names_get(net->arc_names, arc), names_get(net->node_names, i));
        // Step past the used arc, or the next node would be paired with it again.
        ++arc;
    }
    for (std::int32_t j = 0; j < net->narcs && rc == 0; ++j)
        if (net->arcs[j].status == kArcAtUpper) rc = io_printf(a, s, " UL %-8s\n", names_get(net->arc_names, j));
    if (rc == 0) rc = io_stream_puts(a, "ENDATA\n", s);
    clk_charge_env(env, static_cast<std::uint64_t>(net->nnodes) + static_cast<std::uint64_t>(net->narcs));
    return rc;
}

}  // namespace

int net_write_basis_dev(zlmenv* env, zlmnet* net, const char* name, zlmiodevice* dev) {
    // Must be read before the default names are made; afterwards the network would seem to have
    // had names all along.
    const bool had_names = net_has_names(net) != 0;
    int rc = net_default_names(env, net);
    if (rc == 0 && net->solstat == kNetBasisOnly) net_check_basis(net, clk_current(env));
    // Tested after net_check_basis so that it sees the status as the check leaves it.
    if (rc == 0 && net->solstat == kNetNoBasis) rc = ZLMERR_NO_BASIS;
    if (rc == 0 && (name == nullptr || name[0] == '\0')) rc = ZLMERR_NO_FILENAME;
    io_stream* s = nullptr;
    if (rc == 0) rc = recfile_open_output(env, name, dev, &s);
    // The records are written while the argument is evaluated, so the stream is closed after a
    // failed write too, with that error passed along.
    if (rc == 0) rc = recfile_close_stream(env, s, write_records(env, net, s));
    // Errors skip steps through rc instead of returning early, so this cleanup is reached on every
    // path.
    if (!had_names) net_clear_names(net);
    return rc;
}

int net_write_basis(zlmenv* env, zlmnet* net, const char* filename) {
    return net_write_basis_dev(env, net, filename, nullptr);
}

// Leaves the stream open; the caller that opened it closes it.
int net_read_basis_stream(zlmenv* env, zlmnet* net, io_stream* s) {
    const bool had_names = net_has_names(net) != 0;
    int rc = net_default_names(env, net);
    env_array<int> astat(env, net->narcs), nstat(env, net->nnodes);
    if (rc == 0 && (astat.p == nullptr || nstat.p == nullptr)) rc = ZLMERR_NO_MEMORY;
    if (rc == 0)
        rc = basfile_read_network(env, s, net->narcs, net->nnodes, names_array(net->arc_names),
                                  names_array(net->node_names), astat.p, nstat.p);
    // Statuses are first collected in temporary arrays and copied in only after the whole read
    // succeeded, so a malformed file does not replace the basis in net.
    if (rc == 0) rc = net_copy_base(env, net, astat.p, nstat.p);
    if (!had_names) net_clear_names(net);
    return rc;
}

int net_readcopybase(zlmenv* env, zlmnet* net, const char* filename) {
    if (filename == nullptr) return ZLMERR_NULL_POINTER;
    io_stream* s = nullptr;
    // A failed open returns directly, without going through the close below.
    if (int rc = recfile_open_input(env, filename, nullptr, 0, ".bas", &s); rc != 0) return rc;
    return recfile_close_stream(env, s, net_read_basis_stream(env, net, s));
}

// A null buffer gives ZLMERR_BAD_ARGUMENT, whereas a null filename in net_readcopybase gives
// ZLMERR_NULL_POINTER.
int net_readcopybase_mem(zlmenv* env, zlmnet* net, const void* buffer, std::int64_t length) {
    if (buffer == nullptr) return ZLMERR_BAD_ARGUMENT;
    io_stream* s = nullptr;
    if (int rc = recfile_open_input(env, nullptr, buffer, length, nullptr, &s); rc != 0) return rc;
    return recfile_close_stream(env, s, net_read_basis_stream(env, net, s));
}

}  // namespace zelmo
