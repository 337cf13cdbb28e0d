/*
 * Copies decoded samples out through a cursor, and turns a clip of another kind into decoded
 * samples by reading one of its sources to the end. The base source supplies the cursor's state
 * and defaults, while concrete sources supply read(). decode_clip works through make_source() and
 * read() alone, so it needs to know nothing of the format.
 */
#include "audio/clip.hpp"

#include <algorithm>
#include <cstring>

namespace fenmoor::audio {

clip::~clip() = default;
source::~source() = default;

std::uint64_t source::length() const { return length_; }
void source::seek(std::uint64_t position) { position_ = position; }
std::uint64_t source::position() const { return position_; }
bool source::finished() const { return finished_; }
void source::set_variable(const qstring&, int) {}
void source::set_property(const qstring&, const qstring&) {}
void source::set_variables(const variable_map& variables) {
  for (const auto& [name, value] : variables) set_variable(name, value);
}

namespace {

class sample_source final : public source {
public:
  explicit sample_source(const sample_clip* c) : clip_(c) { length_ = c->samples.size(); }

  std::uint64_t read(std::int16_t* out, std::uint64_t count) override {
    // A seek may have set the position past the end; without this test the unsigned subtraction
    // below would wrap.
    if (position_ >= length_) return 0;
    const std::uint64_t k = std::min(count, length_ - position_);
    if (k == 0) return 0;
    std::memcpy(out, clip_->samples.data() + position_, k * sizeof(std::int16_t));
    position_ += k;
    if (position_ >= length_) finished_ = true;
    return k;
  }

private:
  // Keeps the samples in memory for as long as the cursor exists.
  boost::intrusive_ptr<const sample_clip> clip_;
};

}  // namespace

source_ptr sample_clip::make_source() const { return std::make_unique<sample_source>(this); }

clip_ptr decode_clip(clip_ptr c) {
  if (!c || dynamic_cast<sample_clip*>(c.get())) return c;
  boost::intrusive_ptr<sample_clip> decoded(new sample_clip);
  source_ptr s = c->make_source();
  // The length comes from the file's own header, which may promise far more than it holds: grow
  // the buffer with what actually decodes instead of trusting it up front.
  constexpr std::uint64_t block = 1u << 20;
  const std::uint64_t length = s->length();
  std::vector<std::int16_t>& out = decoded->samples;
  std::uint64_t total = 0;
  while (total < length) {
    // A length of 2,500,000 samples is asked for as 1,048,576, 1,048,576 and 402,848.
    const std::uint64_t want = std::min(block, length - total);
    out.resize(total + want);
    const std::uint64_t got = s->read(out.data() + total, want);
    total += got;
    // A short read means the end or a failure; the resize below cuts off the unfilled tail.
    if (got < want) break;
  }
  out.resize(total);
  out.shrink_to_fit();
  s.reset();
  c.reset();
  return decoded;
}

}  // namespace fenmoor::audio
