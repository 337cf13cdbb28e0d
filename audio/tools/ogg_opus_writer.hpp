/*
 * Builds the whole stream in one call: an Opus encoder turns the PCM into packets, and one libogg
 * stream state packs them into pages that are appended to the returned string. The two header
 * packets must go in first, then the audio in order. The encoder's lookahead ties the parts
 * together: it is written in the header as pre-skip, adds to the number of packets and shifts the
 * final granule position. Encoder creation or encoding errors throw std::runtime_error.
 */
#pragma once
// Encodes 16-bit PCM at 48000 Hz into an Ogg Opus file in memory, for the tests and the demo-data
// tool. The file's end trimming is exact: a decoder gives back exactly the frames given here.

#include <ogg/ogg.h>
#include <opus.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fenmoor::audio::testing {

struct ogg_opus_options {
  // Must be 1 or 2; the header written below uses channel mapping family 0, which covers no more.
  int channels = 2;
  int bitrate = 64000;
  std::uint32_t serial = 0x56454c4c;
  // The granule position of the last page is pre-skip + frames, unless this replaces it.
  std::int64_t last_granule_override = -1;
};

inline std::string encode_ogg_opus(const std::vector<std::int16_t>& interleaved,
                                   const ogg_opus_options& options = {}) {
  const int channels = options.channels;
  // Samples per channel; an incomplete frame at the end is dropped, so 7 stereo samples give 3
  // frames.
  const std::int64_t frames = static_cast<std::int64_t>(interleaved.size()) / channels;
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &err);
  if (!enc) throw std::runtime_error("opus_encoder_create failed");
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(options.bitrate));
  opus_int32 lookahead = 0;
  opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
  const int preskip = static_cast<int>(lookahead);

  ogg_stream_state os;
  ogg_stream_init(&os, static_cast<int>(options.serial));
  std::string file;
  ogg_page page;
  // Without flush, libogg hands out a page only once enough data has gathered; with it, whatever
  // is waiting is forced out.
  const auto take_pages = [&](bool flush) {
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
      file.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
      file.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
    }
  };

  unsigned char head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<unsigned char>(channels)};
  // Pre-skip is stored low byte first: 312 (0x138) becomes 0x38, 0x01. The bytes not set here stay
  // zero, giving no output gain and mapping family 0.
  head[10] = static_cast<unsigned char>(preskip & 0xff);
  head[11] = static_cast<unsigned char>(preskip >> 8);
  const std::uint32_t rate = 48000;
  std::memcpy(head + 12, &rate, 4);  // little-endian machine
  ogg_packet p{};
  p.packet = head;
  p.bytes = sizeof head;
  p.b_o_s = 1;
  ogg_stream_packetin(&os, &p);
  // The flush keeps the identification header alone on its page, as Ogg Opus requires; the one
  // after the tags makes audio start on a fresh page.
  take_pages(true);

  const std::string vendor = "velloran test";
  std::string tags = "OpusTags";
  const std::uint32_t vendor_length = static_cast<std::uint32_t>(vendor.size()), comments = 0;
  tags.append(reinterpret_cast<const char*>(&vendor_length), 4);
  tags += vendor;
  tags.append(reinterpret_cast<const char*>(&comments), 4);
  p = ogg_packet{};
  p.packet = reinterpret_cast<unsigned char*>(tags.data());
  p.bytes = static_cast<long>(tags.size());
  p.packetno = 1;
  ogg_stream_packetin(&os, &p);
  take_pages(true);

  // Enough 20 ms packets to cover the encoder's delay as well, so that every frame comes back out.
  constexpr int packet_frames = 960;
  const std::int64_t needed = frames + preskip;
  // Rounds up, with at least one packet so that something carries the end-of-stream mark. For 1000
  // frames and a lookahead of 312, 1312 needs 2 packets; they decode to 1920, and the last granule
  // of 1312 trims 608.
  const std::int64_t packets = needed == 0 ? 1 : (needed + packet_frames - 1) / packet_frames;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(packet_frames * channels));
  std::vector<unsigned char> out(4000);
  // Zero counts as an override; only negative values select the computed position.
  const std::int64_t last_granule =
      options.last_granule_override >= 0 ? options.last_granule_override : preskip + frames;
  for (std::int64_t i = 0; i < packets; ++i) {
    // The buffer is reused, so clearing it pads the last packet with silence instead of old
    // samples.
    std::fill(pcm.begin(), pcm.end(), 0);
    const std::int64_t first = i * packet_frames;
    for (std::int64_t f = 0; f < packet_frames && first + f < frames; ++f)
      for (int c = 0; c < channels; ++c)
        pcm[static_cast<std::size_t>(f * channels + c)] =
            interleaved[static_cast<std::size_t>((first + f) * channels + c)];
    const int n = opus_encode(enc, pcm.data(), packet_frames, out.data(), static_cast<opus_int32>(out.size()));
    if (n < 0) throw std::runtime_error("opus_encode failed");
    p = ogg_packet{};
    p.packet = out.data();
    p.bytes = n;
    p.packetno = 2 + i;
    const bool last = i + 1 == packets;
    p.e_o_s = last ? 1 : 0;
    p.granulepos = last ? last_granule : (i + 1) * packet_frames;
    // libogg copies the packet's bytes, so the next round may overwrite the output buffer.
    ogg_stream_packetin(&os, &p);
    take_pages(last);
  }
  take_pages(true);
  ogg_stream_clear(&os);
  opus_encoder_destroy(enc);
  return file;
}

}  // namespace fenmoor::audio::testing
