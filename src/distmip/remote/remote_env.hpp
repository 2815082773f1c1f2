// The master's record behind a remote environment handle, and the one
// request-and-reply exchange every remote call makes.
#pragma once

#include <cstdint>
#include <memory>

#include "api/dispatch.hpp"
#include "distmip/remote/call_codec.hpp"
#include "distmip/transport/transport.hpp"

namespace zelmo {

struct remote_env;

// The problem handle the master holds for the worker's one problem.
struct remote_problem {
    remote_env* owner;
};

struct remote_env {
    env_handle header;
    transport* t;
    frame_buffer in;
    remote_problem problem;
    int has_problem;
    // Set once the transport failed: every later call answers 1813 without
    // touching it, and close only frees.
    int lost;
};

// A parsed reply: the status the worker's call returned and a reader over
// the rest.
struct remote_reply {
    int status = 0;
    std::unique_ptr<remote_reader> r;
};

remote_env* remote_env_of(const void* handle);
void remote_env_free(remote_env* e);

// Sends the request and waits for its reply: 0 with the reply parsed up to
// its status, 1813 for a failed transport, 1812 for a reply that is not one.
int remote_call(remote_env* e, std::uint32_t call, const remote_writer& w, remote_reply* reply);
int remote_send(remote_env* e, std::uint32_t call, const void* data, std::uint64_t length);
int remote_receive(remote_env* e, remote_reply* reply);

}  // namespace zelmo
