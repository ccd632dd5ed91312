// Decoders of the values system calls pass indirectly, through structures
// in the traced task's memory: arrays of I/O vectors, poll descriptor
// arrays, time values and socket option buffers. Each reads what it needs
// page-fault-safe into the ring's scratch page (`str_storage`), converts it
// to its wire form and writes the parameter(s) itself with val_to_ring.
// Every routine returns a filler result.
//
// The scratch page is shared between what is copied in and what is built:
//
//   I/O vectors:  | vector array (16 or 8 bytes each) | gathered data ... |1|
//   poll:         | pollfd array (8 bytes each) | count u16 | entries 10 B |
//
// (the last byte of the page stays free after gathered data), which is
// where the limits on vector and descriptor counts come from.
#pragma once

#include <stdint.h>

#include "core/recording.h"

namespace ovrel {

// Flags of the I/O vector decoders.
constexpr uint32_t IOV_PUSH_SIZE = 1; // write the total size parameter
constexpr uint32_t IOV_PUSH_DATA = 2; // write the data parameter
constexpr uint32_t IOV_IS_WRITE = 4;  // data flows out of the vectors (clear: a read)

// Largest vector counts whose array fits the scratch page with a byte to
// spare: 16 × 255 and 8 × 511 are at most 4095.
constexpr uint64_t IOV_MAX_NATIVE = 255;
constexpr uint64_t IOV_MAX_COMPAT = 511;
// Largest poll array: 8 bytes copied plus 10 bytes built per descriptor
// and the 2-byte count within the page.
constexpr uint64_t POLL_MAX_FDS = 227;

// Native I/O vectors (base u64, length u64) at user address `iov`,
// `iovcnt` of them. Writes, in this order and as `flags` asks, the total
// size (an integer whose width the event declares) and the gathered data
// (PARAM_BYTES, cut to the snapshot length of the descriptor args[0]).
// `limit`: for reads the bytes actually transferred (the call's result),
// which bounds both size and data; for writes the consumer's snaplen (0 or
// negative: no data). FILLER_BUFFER_FULL when the array does not fit the
// scratch page, FILLER_BAD_USER_MEMORY when the array or a vector's bytes
// cannot be read; nothing is written in the first case.
int parse_readv_writev_bufs(filler_args *args, uint64_t iov, uint64_t iovcnt, int64_t limit, uint32_t flags);

// The same for 32-bit I/O vectors (base u32, length u32).
int compat_parse_readv_writev_bufs(filler_args *args, uint64_t iov, uint64_t iovcnt, int64_t limit,
				   uint32_t flags);

// One PARAM_FDLIST parameter from a poll call: args[0] is the user address
// of the poll descriptors, args[1] their number; each entry carries the
// descriptor and its returned events as poll_flags. An unreadable array
// gives an empty list (count 0); more than POLL_MAX_FDS descriptors give
// FILLER_BUFFER_FULL with nothing written.
int poll_parse_fds(filler_args *args);

// One integer parameter: the time value (timespec, 32-bit layout for a
// 32-bit task) at user address `uaddr` in nanoseconds; 0 when it cannot be
// read or the address is null.
int timespec_parse(filler_args *args, uint64_t uaddr);

// The option value of setsockopt/getsockopt as one PARAM_DYNAMIC
// parameter described by sockopt_dynamic_param: the raw bytes, an error
// value, a 32- or 64-bit integer or a time-out, chosen by level and
// option. `optval` is the user address of the value, `optlen` its length.
int parse_sockopt(filler_args *args, uint64_t level, uint64_t optname, uint64_t optval, uint32_t optlen);

// Entries of sockopt_dynamic_param.
constexpr uint8_t SOCKOPT_DYN_BYTES = 0;
constexpr uint8_t SOCKOPT_DYN_ERRNO = 1;
constexpr uint8_t SOCKOPT_DYN_UINT32 = 2;
constexpr uint8_t SOCKOPT_DYN_UINT64 = 3;
constexpr uint8_t SOCKOPT_DYN_RELTIME = 4;

} // namespace ovrel
