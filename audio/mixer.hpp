#pragma once
// The arithmetic of the device mixer, apart from any device so that it can run anywhere: adding
// scaled samples with saturation, reading a stream into a chunk, one pass over a stream list and
// the splitting of a device request into chunks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/device.hpp"

namespace fenmoor::audio {

// Samples of one mixer chunk (2048 bytes).
inline constexpr std::size_t mixer_chunk_samples = 1024;
// Samples of the buffer that receives one source read.
inline constexpr std::size_t mixer_scratch_samples = 16384;

// Adds n samples s into chunk c with the left and right volumes (even samples take left, odd ones
// right), saturating to -32767..32767. Unity adds without scaling; 0 adds nothing.
void add_samples(std::int16_t* c, const std::int16_t* s, std::size_t n, int left, int right) noexcept;

// Mixes the stream's source into the count samples of chunk, reading through scratch (at least
// mixer_scratch_samples long). A source that ends rewinds when the stream loops and otherwise
// finishes the stream; a looping source that gives nothing right after a rewind finishes it too.
void mix_stream(stream& s, std::int16_t* chunk, std::size_t count, std::int16_t* scratch) noexcept;

// One pass of the mixer over a device's streams: zeroes the count samples of chunk, drops finished
// streams, skips paused ones and mixes the others (dropping those that finish), keeping the order.
void mix_streams(std::vector<stream_ptr>& streams, std::int16_t* chunk, std::size_t count,
                 std::int16_t* scratch) noexcept;

// Serves a device request of `bytes` bytes: chunks of at most 2048 bytes, each mixed by
// mix_streams and handed to put(context, data, bytes). Chunks are whole frames, so a request that
// is not a multiple of 4 bytes is rounded up.
void fill_request(std::vector<stream_ptr>& streams, int bytes, std::int16_t* scratch,
                  void (*put)(void* context, const std::int16_t* data, int bytes), void* context) noexcept;

}  // namespace fenmoor::audio
