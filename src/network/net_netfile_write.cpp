// The NET format writer: the sense line, then the SUPPLY, ARCS, OBJECTIVE
// and BOUNDS sections by name. A network without names is written with
// default names made for the time of writing.
#include <cmath>

#include "env/channel.hpp"
#include "env/env.hpp"
#include "env/errors.hpp"
#include "env/params.hpp"
#include "formats/lp/lp_writer.hpp"
#include "network/net_file.hpp"
#include "network/network.hpp"
#include "problem/names.hpp"

namespace zelmo {

namespace {

// Costs and bound gaps this small count as zero.
constexpr double kNetZeroTol = 1e-10;

struct net_printer {
    zlmenv* env;
    const zlmnet* net;
    zlmchannel* ch;
    int datacheck;
    int status;
};

// A value as the LP writer writes numbers: the magnitude's shortest form,
// "-" in front of negative values. The first formatter error stops all
// further output.
void put_number(net_printer& p, double v) {
    if (p.status != 0) return;
    char buf[64];
    int st = 0;
    lpw_number_abs(buf, p.datacheck, &st, v);
    if (st != 0) {
        p.status = st;
        return;
    }
    chan_print(p.env, p.ch, "%s%s", v < 0.0 ? "-" : "", buf);
}

void put(net_printer& p, const char* text) {
    if (p.status == 0) chan_msgstr(p.env, p.ch, text);
}

const char* node_name(const zlmnet* net, const net_node* n) {
    return names_get(net->node_names, net_node_index(net, n));
}

void print_supplies(net_printer& p) {
    const zlmnet* net = p.net;
    put(p, "SUPPLY\n");
    for (std::int32_t i = 0; i < net->nnodes && p.status == 0; ++i) {
        if (net->nodes[i].supply == 0.0) continue;
        chan_print(p.env, p.ch, "%.255s : ", names_get(net->node_names, i));
        put_number(p, net->nodes[i].supply);
        put(p, "\n");
    }
}

void print_arcs(net_printer& p) {
    const zlmnet* net = p.net;
    put(p, "ARCS\n");
    for (std::int32_t j = 0; j < net->narcs && p.status == 0; ++j) {
        const net_arc& a = net->arcs[j];
        chan_print(p.env, p.ch, "%.255s : %.255s -> %.255s\n", names_get(net->arc_names, j), node_name(net, a.tail),
                   node_name(net, a.head));
    }
}

void print_objective(net_printer& p) {
    const zlmnet* net = p.net;
    put(p, "OBJECTIVE\n");
    for (std::int32_t j = 0; j < net->narcs && p.status == 0; ++j) {
        const double c = net->arcs[j].cost;
        if (!(std::fabs(c) <= kNetZeroTol)) {
            chan_print(p.env, p.ch, "%.255s : ", names_get(net->arc_names, j));
            put_number(p, c * net->objsen);
            put(p, "\n");
        }
    }
}

void print_bounds(net_printer& p) {
    const zlmnet* net = p.net;
    put(p, "BOUNDS\n");
    for (std::int32_t j = 0; j < net->narcs && p.status == 0; ++j) {
        const net_arc& a = net->arcs[j];
        const char* name = names_get(net->arc_names, j);
        if (a.lb <= -kNetInfBound && a.ub >= kNetInfBound) {
            chan_print(p.env, p.ch, " %.255s free\n", name);
        } else if (std::fabs(a.ub - a.lb) <= kNetZeroTol) {
            chan_print(p.env, p.ch, " %.255s = ", name);
            put_number(p, a.lb);
            put(p, "\n");
        } else if (net->narcs == 1 || a.ub < kNetInfBound || std::fabs(a.lb) > kNetZeroTol) {
            // Bounds 0 and infinity are the default and left out, except for
            // a lone arc, whose BOUNDS section would otherwise stay empty.
            put(p, " ");
            if (a.lb > -kNetInfBound) put_number(p, a.lb);
            else put(p, "-inf");
            if (p.status == 0) chan_print(p.env, p.ch, " <= %.255s", name);
            if (a.ub < kNetInfBound) {
                put(p, " <= ");
                put_number(p, a.ub);
            }
            put(p, "\n");
        }
    }
}

}  // namespace

int net_print_netfile(zlmenv* env, zlmnet* net, zlmchannel* channel) {
    const bool had_names = net_has_names(net) != 0;
    if (int rc = net_default_names(env, net); rc != 0) return rc;
    net_printer p{env, net, channel, param_int(env, ZLM_PARAM_DATACHECK), 0};
    put(p, net->objsen == 1 ? "MINIMIZE NETWORK" : "MAXIMIZE NETWORK");
    if (net->name != nullptr) chan_print(env, channel, " %.255s", net->name);
    put(p, "\n");
    print_supplies(p);
    print_arcs(p);
    print_objective(p);
    print_bounds(p);
    put(p, "ENDNETWORK\n");
    if (!had_names) net_clear_names(net);
    clk_charge_env(env, static_cast<std::uint64_t>(net->nnodes) + 4 * static_cast<std::uint64_t>(net->narcs));
    return p.status;
}

}  // namespace zelmo
