// The worker's side of the calls beyond the serve loop's own: rows, cuts
// and grabs, and the texts of the worker's channels that travel to the
// master ahead of each reply.
#pragma once

#include <cstdint>
#include <mutex>

#include "distmip/remote/call_codec.hpp"
#include "zelmo/zelmo.h"

namespace zelmo {

struct zlmenv;

// Answers one of the row, cut and grab calls into w (status first); 1812
// for a request that does not parse. With lend set, the nodes a grab takes
// stay with the search until the master returns them or the search goes on
// (no job runs then, so nothing else touches the tree meanwhile).
int serve_mip_call(ZLMENVptr env, ZLMLPptr lp, std::uint32_t call, remote_reader& r, remote_writer& w, int lend);

// Texts of the watched channels, kept until the next reply carries them,
// each with the worker's clock count when it was written: a master that
// stops a job past some count can tell what the job wrote before it.
// The job's thread writes here while the serve loop reads, hence the lock.
class remote_message_box {
public:
    remote_message_box();
    ~remote_message_box();
    remote_message_box(const remote_message_box&) = delete;
    remote_message_box& operator=(const remote_message_box&) = delete;
    // Starts (on != 0) or ends forwarding channel k (0 results, 1 warning,
    // 2 error, 3 log) of env.
    int watch(ZLMENVptr env, int k, int on);
    // Ends every watch; called before env closes.
    void unwatch_all(ZLMENVptr env);
    // Writes the block of waiting texts (count, then channel and text each)
    // and empties the box.
    void drain(remote_writer& w);

private:
    struct slot {
        remote_message_box* box;
        int channel;
    };
    static void capture(void* handle, const char* text);
    void add(int channel, const char* text);
    std::uint64_t stamp();
    // The stamp of a text whose clock cannot be told.
    static constexpr std::uint64_t kUnknownStamp = std::uint64_t{1} << 62;

    std::mutex m_;
    remote_writer* pending_;
    std::int64_t count_ = 0;
    std::int64_t bytes_ = 0;
    // The environment whose clock stamps the texts, and the last stamp.
    zlmenv* clock_env_ = nullptr;
    std::uint64_t last_count_ = 0;
    slot slots_[4];
    int watched_[4] = {0, 0, 0, 0};
};

}  // namespace zelmo
