// The DIMACS minimum-cost-flow format: line kinds by their first letter,
// nodes numbered from 1, no names, and an objective-sense line beyond the
// published format.
#include <climits>
#include <cstdio>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "network/net_file.hpp"
#include "network/network.hpp"

namespace zelmo {

namespace {

constexpr int kParamNodeGrowth = 1046;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool high_bit(char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; }

struct dimacs_reader {
    zlmenv* env;
    zlmnet* net;
    net_line_in in;
    std::int64_t* line;
    bool have_line;
};

// The next line; 0 at the end of input (or with the stream's error in
// *status). Lines after the first add one to the count.
int next_line(dimacs_reader& r, int* status) {
    if (r.have_line) ++*r.line;
    r.have_line = net_line_next(&r.in, status) != 0;
    return r.have_line ? 1 : 0;
}

// The sense word after the position: skips blanks (line feeds included, on
// to further lines), then 'm' and 'a' (-1) or 'i' (+1); the rest of the
// word is passed over. *p is left after the word.
int read_sense(dimacs_reader& r, std::size_t* p, int* sense) {
    for (;;) {
        while (*p < r.in.length && (is_blank(r.in.text[*p]) || r.in.text[*p] == '\n')) ++*p;
        if (*p < r.in.length) break;
        int st = 0;
        if (next_line(r, &st) == 0) return st != 0 ? st : ZLMERR_NET_FILE_SHORT;
        *p = 0;
    }
    const char* t = r.in.text;
    auto at = [&](std::size_t q) { return q < r.in.length ? t[q] : '\0'; };
    if (high_bit(at(*p)) || high_bit(at(*p + 1))) return ZLMERR_BAD_CHAR;
    if (at(*p) != 'm' || (at(*p + 1) != 'a' && at(*p + 1) != 'i')) return ZLMERR_NOT_MIN_COST_FLOW;
    *sense = at(*p + 1) == 'a' ? -1 : 1;
    *p += 2;
    while (*p < r.in.length && !is_blank(t[*p]) && t[*p] != '\n') {
        if (high_bit(t[*p])) return ZLMERR_BAD_CHAR;
        ++*p;
    }
    return 0;
}

// Up to the problem line: empty and comment lines only.
int read_header(dimacs_reader& r, std::int64_t* nodes, std::int64_t* arcs, int* sense) {
    int st = 0;
    for (;;) {
        if (next_line(r, &st) == 0) return st != 0 ? st : ZLMERR_NET_FILE_SHORT;
        const char c = r.in.text[0];
        if (c == '\n') continue;
        if (c == 'c') {
            for (std::size_t k = 1; k < r.in.length; ++k)
                if (high_bit(r.in.text[k])) return ZLMERR_BAD_CHAR;
            continue;
        }
        if (c != 'p') return ZLMERR_BAD_CHAR;
        break;
    }
    std::size_t p = 1;
    if (int rc = read_sense(r, &p, sense); rc != 0) return rc;
    long long n = 0, m = 0;
    if (std::sscanf(r.in.text + p, "%lld %lld", &n, &m) != 2 || n <= 0 || m <= 0) return ZLMERR_NET_DATA;
    if (n > INT_MAX || m > INT_MAX) return ZLMERR_OVERFLOW;
    *nodes = n;
    *arcs = m;
    return 0;
}

// Nodes 1..k exist (supply 0 when new). The node array grows with the
// numbers the lines use and takes the declared count only once the whole
// file was read, so a short file cannot claim the memory of its problem
// line.
int ensure_nodes(dimacs_reader& r, std::int64_t k) {
    zlmnet* net = r.net;
    if (k <= net->nnodes) return 0;
    if (k > net->node_capacity)
        if (int rc = net_reserve(r.env, net, k, net->arc_capacity); rc != 0) return rc;
    for (std::int32_t i = net->nnodes; i < k; ++i) net_node_init(net, &net->nodes[i], 0.0);
    net->nnodes = static_cast<std::int32_t>(k);
    return 0;
}

// Node, sense and comment lines up to the first arc line.
int read_nodes(dimacs_reader& r, std::int64_t nodes, int* sense) {
    zlmnet* net = r.net;
    bool sense_seen = false;
    int st = 0;
    for (;;) {
        if (next_line(r, &st) == 0) return st != 0 ? st : ZLMERR_NET_FILE_SHORT;
        const char c = r.in.text[0];
        if (c == 'a') return 0;
        if (c == 'c') continue;
        if (c == 'n') {
            long long k = 0;
            double supply = 0.0;
            if (std::sscanf(r.in.text + 1, "%lld %lf", &k, &supply) != 2 || k < 1 || k > nodes)
                return ZLMERR_NET_DATA;
            if (int rc = ensure_nodes(r, k); rc != 0) return rc;
            net->nodes[k - 1].supply = supply;
            continue;
        }
        if (c == 's') {
            if (sense_seen)
                chan_print(r.env, r.env->channel[kChanWarning], "Multiple definitions of objective sense\n");
            sense_seen = true;
            std::size_t p = 1;
            if (int rc = read_sense(r, &p, sense); rc != 0) return rc;
            continue;
        }
        return ZLMERR_BAD_CHAR;
    }
}

// The declared number of arc lines, the first already in the buffer. The
// arc array grows as the lines arrive: the problem line alone must not be
// able to claim the memory of two billion arcs.
int read_arcs(dimacs_reader& r, std::int64_t nodes, std::int64_t arcs) {
    zlmnet* net = r.net;
    bool buffered = true;
    for (std::int64_t j = 0; j < arcs;) {
        int st = 0;
        if (!buffered && next_line(r, &st) == 0) return st != 0 ? st : ZLMERR_NET_FILE_SHORT;
        buffered = false;
        const char c = r.in.text[0];
        if (c == 'c') continue;
        if (c != 'a') return ZLMERR_BAD_CHAR;
        long long t = 0, h = 0;
        double lb = 0.0, ub = 0.0, cost = 0.0;
        if (std::sscanf(r.in.text + 1, "%lld %lld %lf %lf %lf", &t, &h, &lb, &ub, &cost) != 5 || t < 1 ||
            t > nodes || h < 1 || h > nodes)
            return ZLMERR_NET_DATA;
        if (int rc = ensure_nodes(r, t > h ? t : h); rc != 0) return rc;
        if (j >= net->arc_capacity)
            if (int rc = net_reserve(r.env, net, net->node_capacity, j + 1); rc != 0) return rc;
        net_arc_init(net, &net->arcs[j], static_cast<std::int32_t>(t - 1), static_cast<std::int32_t>(h - 1), lb,
                     ub < 0.0 ? kNetInfBound : ub, cost * net->objsen);
        net->narcs = static_cast<std::int32_t>(++j);
    }
    return 0;
}

}  // namespace

int net_read_dimacs(zlmenv* env, zlmnet* net, io_stream* s, std::int64_t* line) {
    dimacs_reader r{env, net, {}, line, false};
    net_line_open(env, s, &r.in);
    std::int64_t nodes = 0, arcs = 0;
    int sense = 1;
    int rc = read_header(r, &nodes, &arcs, &sense);
    if (rc == 0) rc = read_nodes(r, nodes, &sense);
    if (rc == 0) {
        net->objsen = sense;
        rc = read_arcs(r, nodes, arcs);
    }
    if (rc == 0) {
        // The declared node count, exactly (a reservation the allocator
        // refuses ends in 1001).
        const int step = param_int(env, kParamNodeGrowth);
        param_set_int(env, kParamNodeGrowth, 0);
        rc = ensure_nodes(r, nodes);
        param_set_int(env, kParamNodeGrowth, step);
    }
    net_line_close(&r.in);
    if (rc == ZLMERR_BAD_CHAR) return err_print(env, ZLMERR_BAD_CHAR);
    if (rc == 0)
        chan_print(env, env->channel[kChanResults], "Nodes %lld  Arcs %lld\n", static_cast<long long>(net->nnodes),
                   static_cast<long long>(net->narcs));
    return rc;
}

// ---------------------------------------------------------------- writing

int net_print_dimacs(zlmenv* env, const zlmnet* net, zlmchannel* channel) {
    chan_print(env, channel, "c\n");
    if (net->name != nullptr) chan_print(env, channel, "c network problem %.255s\n", net->name);
    else chan_print(env, channel, "c network problem\n");
    chan_print(env, channel, "c\n");
    chan_print(env, channel, "p min %lld %lld\n", static_cast<long long>(net->nnodes),
               static_cast<long long>(net->narcs));
    if (net->objsen == -1) chan_print(env, channel, "s max\n");
    for (std::int32_t i = 0; i < net->nnodes; ++i)
        if (net->nodes[i].supply != 0.0)
            chan_print(env, channel, "n %lld %16g\n", static_cast<long long>(i) + 1, net->nodes[i].supply);
    for (std::int32_t j = 0; j < net->narcs; ++j) {
        const net_arc& a = net->arcs[j];
        chan_print(env, channel, "a %lld %lld %16g %16g %16g\n",
                   static_cast<long long>(net_node_index(net, a.tail)) + 1,
                   static_cast<long long>(net_node_index(net, a.head)) + 1, a.lb, a.ub, a.cost * net->objsen);
    }
    clk_charge_env(env, static_cast<std::uint64_t>(net->nnodes) + static_cast<std::uint64_t>(net->narcs));
    return 0;
}

}  // namespace zelmo
