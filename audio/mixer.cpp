#include "audio/mixer.hpp"

#include <algorithm>
#include <cstring>

#include "util/log.hpp"

namespace fenmoor::audio {

namespace {

// -32768 is left out on purpose, so that the mix is symmetric around 0.
inline std::int16_t saturate(std::int64_t x) noexcept {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(x, -32767, 32767));
}

// Volumes come from settings and scripts unchecked; the products are taken in 64 bits so that no
// volume can overflow them (within 32 bits they equal the 32-bit products).
inline std::int64_t scale(std::int16_t sample, int volume) noexcept {
  return (static_cast<std::int64_t>(sample) * volume) >> 8;
}

// Reads from the source; a source that throws (out of memory, say) counts as ended, since nothing
// may leave the audio callback.
std::uint64_t read_source(source& src, std::int16_t* out, std::uint64_t count) noexcept {
  try {
    return std::min(src.read(out, count), count);
  } catch (...) {
    try {
      log_error("Audio source failed while playing; its stream ends.");
    } catch (...) {
    }
    return 0;
  }
}

}  // namespace

void add_samples(std::int16_t* c, const std::int16_t* s, std::size_t n, int left, int right) noexcept {
  if (left == right) {
    if (left == 0) return;
    if (left == unity_volume) {
      for (std::size_t i = 0; i < n; ++i) c[i] = saturate(std::int64_t(c[i]) + s[i]);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) c[i] = saturate(c[i] + scale(s[i], left));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) c[i] = saturate(c[i] + scale(s[i], i % 2 == 0 ? left : right));
}

void mix_stream(stream& s, std::int16_t* chunk, std::size_t count, std::int16_t* scratch) noexcept {
  if (!s.source) {
    s.finished = true;
    return;
  }
  std::size_t to_fill = count;
  std::int16_t* at = chunk;
  bool just_rewound = false;
  while (to_fill > 0) {
    const std::size_t want = std::min(to_fill, mixer_scratch_samples);
    const std::size_t n = static_cast<std::size_t>(read_source(*s.source, scratch, want));
    if (n > 0) {
      add_samples(at, scratch, n, s.left_volume, s.right_volume);
      at += n;
      to_fill -= n;
      just_rewound = false;
      continue;
    }
    // The source has ended. A looping one starts over, unless it has just done so and still
    // gives nothing: an empty source would otherwise rewind for ever on the audio thread.
    if (s.loop && !just_rewound) {
      s.source->seek(0);
      just_rewound = true;
      continue;
    }
    s.finished = true;
    return;
  }
}

void mix_streams(std::vector<stream_ptr>& streams, std::int16_t* chunk, std::size_t count,
                 std::int16_t* scratch) noexcept {
  std::fill_n(chunk, count, std::int16_t(0));
  bool removed = false;
  for (stream_ptr& s : streams) {
    if (!s) continue;
    if (!s->finished) {
      if (s->paused) continue;
      mix_stream(*s, chunk, count, scratch);
      if (!s->finished) continue;
    }
    s.reset();
    removed = true;
  }
  if (removed) streams.erase(std::remove(streams.begin(), streams.end(), stream_ptr()), streams.end());
}

void fill_request(std::vector<stream_ptr>& streams, int bytes, std::int16_t* scratch,
                  void (*put)(void* context, const std::int16_t* data, int bytes), void* context) noexcept {
  std::int16_t chunk[mixer_chunk_samples];
  constexpr int chunk_bytes = int(sizeof chunk);
  while (bytes > 0) {
    const int size = bytes >= chunk_bytes ? chunk_bytes : (bytes + 3) & ~3;
    mix_streams(streams, chunk, std::size_t(size) / sizeof(std::int16_t), scratch);
    put(context, chunk, size);
    bytes -= size;
  }
}

}  // namespace fenmoor::audio
