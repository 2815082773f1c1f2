// The node records of open MIP nodes for callers outside the library: the
// same record format the node files use.
#include "api/frame.hpp"
#include "env/errors.hpp"
#include "mip/search/tree/node_record.hpp"
#include "mip/search/tree/node_tree.hpp"
#include "zelmo/zelmo.h"

using zelmo::mip_node;

extern "C" ZLMAPI ZLMCNT node_serial_size(const void* node) {
    return node == nullptr ? 0 : zelmo::node_record_size(static_cast<const mip_node*>(node));
}

extern "C" ZLMAPI int node_serialize(const void* node, void* buffer, ZLMCNT size) {
    if (node == nullptr || buffer == nullptr) return ZLMERR_NULL_POINTER;
    return zelmo::node_record_write(static_cast<const mip_node*>(node), static_cast<char*>(buffer), size) < 0
               ? ZLMERR_BAD_ARGUMENT
               : 0;
}

extern "C" ZLMAPI int node_deserialize(ZLMENVptr env, const void* buffer, ZLMCNT size, void** node_p) {
    if (node_p != nullptr) *node_p = nullptr;
    zelmo::zlmenv* e = zelmo::api_resolve(env);
    if (e == nullptr) return ZLMERR_NO_ENVIRONMENT;
    if (buffer == nullptr || node_p == nullptr) return ZLMERR_NULL_POINTER;
    if (size < 0) return ZLMERR_BAD_ARGUMENT;
    mip_node* node = nullptr;
    const int status = zelmo::node_record_read(e, static_cast<const char*>(buffer), size, &node, nullptr);
    *node_p = node;
    return status;
}
