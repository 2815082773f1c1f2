// Networks inside LP problems: extraction of the rows that form a network
// (after scaling), the index map between the two, bases carried both ways,
// and the hybrid optimizer that solves an LP through its network.
#pragma once

#include <cstdint>

struct zlmiodevice;

namespace zelmo {

struct clk_timer;
struct zlmenv;
struct zlmnet;
struct zlmlp;
struct net_extract_rec;

// Extraction modes (net_extract_rec::extract_mode).
inline constexpr std::int32_t kNetModePure = 0;
inline constexpr std::int32_t kNetModeReflect = 1;
inline constexpr std::int32_t kNetModeScale = 2;
// Row code of the dummy node that collects arcs with one end in the network.
inline constexpr std::int32_t kNetDummyRow = -3;

// Worker of ZLMNETextract: the maps (either may be NULL) receive for every
// arc its LP column (-r-1 for the slack of row r) and for every node its row
// (-3 for the dummy).
int net_extract(zlmenv* env, zlmnet* net, zlmlp* lp, std::int32_t* colmap, std::int32_t* rowmap);
// With announce false the "Extracted network" line is left to the caller
// (net_print_extracted), which may still decide to use another network.
// *whole (when asked for) receives whether the network is the whole
// problem: every matrix entry lies in a node's row (columns without
// entries and empty rows aside). With whole_only a network that is not
// the whole problem is not built: the call ends, with status 0, as soon
// as that is known, leaving the network as it was and the map without
// arrays.
int net_extract_from_lp(zlmenv* env, net_extract_rec* map, zlmlp* lp, zlmnet* net, int make_names,
                        bool announce = true, bool* whole = nullptr, bool whole_only = false);
void net_print_extracted(zlmenv* env, const net_extract_rec* map);
// The scale of accepted row `row` in the selection's union-find forest,
// compressing its path.
double net_scale_find(std::int32_t* parent, double* factor, std::int32_t row);
// Statuses may be NULL: they are then read from (or installed into) the
// problem and the network.
int net_lp_basis_to_net(zlmenv* env, const net_extract_rec* map, zlmlp* lp, const std::int32_t* cstat,
                        const std::int32_t* rstat, zlmnet* net, std::int32_t* astat, std::int32_t* nstat);
int net_net_to_lp(zlmenv* env, const net_extract_rec* map, const zlmnet* net, const std::int32_t* astat,
                  const std::int32_t* nstat, zlmlp* lp, std::int32_t* cstat, std::int32_t* rstat);
// A whole network as an LP; the map becomes the identity.
int net_to_lp(zlmenv* env, net_extract_rec* map, const zlmnet* net, zlmlp* lp);
int net_map_set_identity(zlmenv* env, net_extract_rec* map, std::int32_t nodes, std::int32_t arcs);
int net_map_alloc(zlmenv* env, net_extract_rec* map, std::int32_t rows, std::int32_t arcs);
// Node indices into row codes and arc indices into column codes, in place;
// 1200 for an index outside the network.
int net_map_rows(zlmenv* env, const net_extract_rec* map, std::int32_t count, std::int32_t* indices);
int net_map_cols(zlmenv* env, const net_extract_rec* map, std::int32_t count, std::int32_t* indices);

// The optimizer behind ZLMhybnetopt: method 'p', 'o' or 1 finishes with the
// primal simplex, 'd', 't' or 2 with the dual (either letter case).
int net_hybnetopt(zlmenv* env, zlmlp* lp, clk_timer* timer, int method);
// The network of an LP written as a network file (to the device when one
// is given); worker of ZLMembwrite and ZLMEembwritedev.
int net_write_embedded(zlmenv* env, zlmlp* lp, const char* filename, zlmiodevice* dev);
// The infeasibility sum of the network's current flows, refreshed; failures
// are reported on the error channel.
int net_get_infeas_sum(zlmenv* env, zlmnet* net, double* value);

}  // namespace zelmo
