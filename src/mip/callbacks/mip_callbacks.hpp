// The registry of the MIP control callbacks as the API edge reaches it.
#pragma once

#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;

// which: a kCb* slot of the callback registry.
int mip_set_control_callback(zlmenv* env, int which, void* fn, void* handle);
int mip_get_control_callback(zlmenv* env, int which, void** fn, void** handle);
int mip_set_node_callback32(zlmenv* env, ZLMX_CALLBACK_NODE32* fn, void* handle);
int mip_set_node_callback(zlmenv* env, ZLMX_CALLBACK_NODE* fn, void* handle);
int mip_set_deletenode_callback32(zlmenv* env, ZLMX_CALLBACK_DELETENODE32* fn, void* handle);
int mip_set_deletenode_callback(zlmenv* env, ZLMX_CALLBACK_DELETENODE* fn, void* handle);
// The caller's function and handle set through the 32-bit node (node true)
// or delete-node entry; NULL for one set through another width.
void mip_get_callback32(zlmenv* env, bool node, void** fn, void** handle);

}  // namespace zelmo
