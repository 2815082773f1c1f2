// The wire form of the remote calls: one frame per request, its kind the
// call, and one frame per reply, its kind kRemoteReply; payloads written
// with the big-endian serializer. The reader checks every length and count
// against what is left of the payload, so a bad message is refused with
// 1812 before anything past its end is touched.
#pragma once

#include <cstdint>

#include "io/serializer.hpp"

namespace zelmo {

enum remote_call_kind : std::uint32_t {
    kCallClose = 1,
    kCallSetDefaults,
    kCallSetInt,
    kCallSetLong,
    kCallSetDbl,
    kCallSetStr,
    kCallGetIntParam,
    kCallCreateProb,
    kCallFreeProb,
    kCallGetNumRows,
    kCallGetStat,
    kCallGetObjVal,
    kCallGetBestObjVal,
    kCallGetCutoff,
    kCallGetDetTime,
    kCallGetX,
    kCallGetNodeCnt,
    kCallGetNodeLeftCnt,
    kCallGetMipItCnt,
    kCallSolnInfo,
    kCallSetLogFile,
    kCallGetRootTicks,
    kCallDelRows,
    kCallChgBds,
    kCallReadCopyProb,
    kCallChgObjOffset,
    kCallMipoptStart,
    kCallJobPoll,
    kCallJobFinish,
    kCallJobAbort,
    kCallSetJobBudget,
    kCallJobResume,
    kCallJobProgress,
    kCallJobStop,
    kCallJobSetCutoff,
    kCallAddRows,
    kCallAddUserCuts,
    kCallFreeUserCuts,
    kCallGrabActiveCuts,
    kCallGrabGlobalInfo,
    kCallGrabNodes,
    kCallWatchChannel,
    kCallReturnLentNodes,
    kCallLoadNode,
    kCallOfferSolution,
    kCallLast
};

inline constexpr std::uint32_t kRemoteReply = 0x52504C59u;  // "RPLY"
// The worker's last word on a request it could not parse: a carrier with
// no end of its own (MPI) learns so that the connection is over.
inline constexpr std::uint32_t kRemoteRefused = 0x52464644u;  // "RFSD"
// Channel texts a worker forwards ahead of a reply: at most this many bytes
// wait for one reply; beyond them a text is dropped and counted.
inline constexpr std::int64_t kRemoteMessageBytesMax = std::int64_t{1} << 20;
// How long a wait for the next frame stays awake before it sleeps between
// looks (transport spin_us), on the master and on a worker without a
// running job; microseconds.
inline constexpr int kRemoteMasterSpinUs = 2000;
inline constexpr int kRemoteWorkerSpinUs = 2000;
// Strings of the calls (names, parameter texts, file types) stay short.
inline constexpr int kRemoteStringMax = 4096;

// Builds one payload; the first failure sticks and is returned by done().
class remote_writer {
public:
    remote_writer();
    ~remote_writer();
    remote_writer(const remote_writer&) = delete;
    remote_writer& operator=(const remote_writer&) = delete;
    void put_int(std::int32_t v);
    void put_long(std::int64_t v);
    void put_double(double v);
    void put_chars(std::int64_t n, const char* v);
    // NULL goes as length -1.
    void put_string(const char* s);
    void put_bytes(std::int64_t n, const void* data);
    void put_ints(std::int64_t n, const std::int32_t* v);
    void put_doubles(std::int64_t n, const double* v);
    void put_longs(std::int64_t n, const std::int64_t* v);
    // An array the caller may leave NULL: NULL goes as count -1.
    void put_opt_chars(std::int64_t n, const char* v) { v == nullptr ? put_long(-1) : put_chars(n, v); }
    void put_opt_ints(std::int64_t n, const std::int32_t* v) { v == nullptr ? put_long(-1) : put_ints(n, v); }
    void put_opt_longs(std::int64_t n, const std::int64_t* v) { v == nullptr ? put_long(-1) : put_longs(n, v); }
    void put_opt_doubles(std::int64_t n, const double* v) { v == nullptr ? put_long(-1) : put_doubles(n, v); }
    // Runs without their count, for a call that sends the count once for
    // several arrays.
    void put_raw_ints(std::int64_t n, const std::int32_t* v);
    void put_raw_chars(std::int64_t n, const char* v);
    void put_raw_doubles(std::int64_t n, const double* v);
    int status() const { return status_; }
    const void* data() const;
    std::int64_t length() const;

private:
    zlmserializer* s_ = nullptr;
    int status_ = 0;
};

// Reads one payload; a read past the end or a count that cannot fit marks
// the reader bad and yields zeros from then on.
class remote_reader {
public:
    remote_reader(const void* data, std::uint64_t length);
    ~remote_reader();
    remote_reader(const remote_reader&) = delete;
    remote_reader& operator=(const remote_reader&) = delete;
    std::int32_t get_int();
    std::int64_t get_long();
    double get_double();
    // Copies a string of at most capacity-1 bytes; *is_null for length -1.
    void get_string(char* into, int capacity, bool* is_null);
    // A byte run left in place: the pointer into the payload and its length.
    const void* get_bytes(std::int64_t* n);
    // A counted array: the count first, no more than max and no more than
    // the payload can hold.
    std::int64_t get_count(std::int64_t max, int element_size);
    // The same for an array that may have been sent as NULL (count -1).
    std::int64_t get_opt_count(std::int64_t max, int element_size, bool* is_null);
    void get_longs(std::int64_t n, std::int64_t* v);
    void get_ints(std::int64_t n, std::int32_t* v);
    void get_doubles(std::int64_t n, double* v);
    void get_chars(std::int64_t n, char* v);
    bool bad() const { return bad_; }
    void fail() { bad_ = true; }
    // Bad, or bytes left over: either way not the message it claimed.
    bool ok_at_end() const;

private:
    bool need(std::int64_t bytes);
    zlmdeserializer* d_ = nullptr;
    bool bad_ = false;
};

}  // namespace zelmo
