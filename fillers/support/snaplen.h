// Snapshot length: how many bytes of a payload a consumer keeps. The
// consumer's `snaplen`, raised (never lowered) when its lookahead policy is
// on and the socket or the first payload bytes show traffic worth more:
// its full-capture port range, its statsd port, DNS, MySQL, PostgreSQL,
// MongoDB, HTTP.
#pragma once

#include <stdint.h>

#include "core/recording.h"

namespace ovrel {

// Sizes granted by the lookahead policy.
constexpr uint32_t SNAPLEN_FULLCAPTURE = 16000;
constexpr uint32_t SNAPLEN_PROTOCOL = 2000;
constexpr uint32_t SNAPLEN_DNS = 512;

// The first four payload bytes of HTTP requests and responses, read as a
// little-endian u32. Statically initialised; dpi_lookahead_init stores
// them again at load.
extern uint32_t g_http_get_intval;
extern uint32_t g_http_head_intval;
extern uint32_t g_http_post_intval;
extern uint32_t g_http_put_intval;
extern uint32_t g_http_delete_intval;
extern uint32_t g_http_trace_intval;
extern uint32_t g_http_connect_intval;
extern uint32_t g_http_options_intval;
extern uint32_t g_http_resp_intval;

// Sets the HTTP prefix words. Returns 0.
int dpi_lookahead_init();

// Bytes to keep of the payload whose first `lookahead` bytes are at `buf`
// (kernel memory), for the socket behind `args->fd` of the current task.
// The caller keeps the smaller of the payload length and the result.
uint32_t compute_snaplen(filler_args *args, const uint8_t *buf, uint32_t lookahead);

// Does compute_snaplen look at the payload's first bytes (and the socket)
// for this call? Without the lookahead policy, or with no descriptor, it
// returns the consumer's snapshot length whatever the bytes are.
inline bool snaplen_reads_payload(const filler_args *args)
{
	return args->consumer->lookahead_snaplen && args->fd != -1;
}

} // namespace ovrel
