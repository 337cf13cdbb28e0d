// Prop animation, drawing, bounds and sprite layers.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "tallow1/game/entity/prop.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "util/log.hpp"

namespace fenmoor::tallow {

namespace {

// Built on the first call and shared by every later draw, so an open bubble costs no new name per
// frame.
const qstring& speak_modifier() {
  static const qstring name("speak");
  return name;
}
const qstring& think_modifier() {
  static const qstring name("think");
  return name;
}

// Mathematical modulo: 0..n-1 for n > 0.
std::int64_t animation_wrap(std::int64_t i, std::int64_t n) {
  // The remainder takes the sign of i in C++: -1 % 4 is -1, and adding 4 gives 3. Frames counted
  // backwards rely on this.
  const std::int64_t r = i % n;
  return r < 0 ? r + n : r;
}

// {min of both, max of both + 1}: the box that holds both points.
box<int, 2> box_from_corners(const vector<int, 2>& a, const vector<int, 2>& b) {
  return {component_min(a, b), component_max(a, b) + vector<int, 2>{1, 1}};
}

// The matrix blended toward white by white/256.
glasswing::color_matrix whiten(glasswing::color_matrix m, int white) {
  // Rows of four: three factors and an offset. At white 256 the factors become 0 and the offset
  // 255, which is pure white; at 0 nothing changes. At 128 a factor of 256 becomes 128 and an
  // offset of 0 becomes 127.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      auto& c = m.m[static_cast<std::size_t>(row * 4 + column)];
      c = static_cast<std::int16_t>((256 - white) * c / 256);
    }
    auto& o = m.m[static_cast<std::size_t>(row * 4 + 3)];
    o = static_cast<std::int16_t>((white * 255 + (256 - white) * o) / 256);
  }
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Animation

const sprite_info& prop::first_sprite() const {
  const qstring& id = sprites.front().sprite_id;
  const std::uint64_t generation = sprite_source_generation();
  // The kept pointer holds only for one sprite source generation. Both tests are needed: the same
  // id can mean another record after a new source is installed.
  if (kept_sprite_generation_ != generation || !(kept_sprite_id_ == id)) {
    kept_sprite_ = &fetch_sprite(id);
    kept_sprite_id_ = id;
    kept_sprite_generation_ = generation;
  }
  return *kept_sprite_;
}

const prop::chosen_animation& prop::chosen() const {
  // Must come first: it brings kept_sprite_generation_ up to date, which the comparison below
  // reads.
  const sprite_info& sprite = first_sprite();
  const qstring& base = animation.empty() ? state : animation;
  chosen_animation& c = chosen_;
  if (c.sprite == &sprite && c.generation == kept_sprite_generation_ && c.animation_count == sprite.animations.size() &&
      c.base == base && c.modifiers == animation_modifiers)
    return c;
  qstring result = base;
  // Modifiers build on each other in array order. With base "walk" and modifiers "a" and "b", a
  // sprite that has "walk_a" but not "walk_a_b" gives "walk_a"; one without "walk_a" is still
  // asked for "walk_b".
  for (const qstring& modifier : animation_modifiers) {
    if (modifier.empty()) continue;
    qstring candidate = join_with_underscore(result, modifier);
    if (sprite.has_animation(candidate)) result = std::move(candidate);
  }
  c.sprite = &sprite;
  c.generation = kept_sprite_generation_;
  c.animation_count = sprite.animations.size();
  c.base = base;
  c.modifiers = animation_modifiers;
  // The lookup has to precede the move on the next line, which takes the text out of result.
  c.info = sprite.find_animation(result);
  c.name = std::move(result);
  return c;
}

qstring prop::effective_animation() const { return chosen().name; }

std::int32_t prop::animation_frame_index() const {
  std::int64_t numerator = inv_animation_speed.numerator();
  std::int64_t denominator = inv_animation_speed.denominator();
  // A speed of zero would divide by zero below, so it counts as one tick per frame.
  if (numerator == 0) numerator = denominator = 1;
  const std::int64_t k = numerator < 0 ? 1 : 0;
  // At speed 4, frame 7 gives index 1. At speed -4, frames 0 to 3 give -1 and frame 4 gives -2;
  // without k, frame 0 alone would give index 0 and the first step would last a single tick. The
  // product is formed in 64 bits, so a large frame doesn't overflow.
  return static_cast<std::int32_t>(floor_div<std::int64_t>((frame + k) * denominator, numerator));
}

std::int32_t prop::animation_frame_count() const {
  const std::int32_t count = chosen().info.frame_count;
  // A missing animation has no frames; answering 1 keeps the divisions in update valid.
  return count > 0 ? count : 1;
}

const sprite_frame_info& prop::current_frame() const {
  const qstring& sprite_id = sprites.front().sprite_id;
  if (sprite_id.empty()) return sprite_frame_info::empty();
  const chosen_animation& chosen_one = chosen();
  const sprite_info& sprite = *chosen_one.sprite;
  const qstring& name_used = chosen_one.name;
  const sprite_animation_info& a = chosen_one.info;
  if (a.frame_count >= 1) {
    // A reversed animation has negative indexes: with 6 frames, index -1 shows frame 5, so it
    // plays from the end.
    const std::int64_t i = animation_wrap(animation_frame_index(), a.frame_count);
    // A sprite without variants is treated as having one.
    const std::int64_t v = sprite.variant_count > 0 ? animation_wrap(variant, sprite.variant_count) : 0;
    // With first_frame 10, frame_step 1 and variant_step 8, index 2 of variant 1 is record 2 + 10
    // + 8 = 20.
    const std::int64_t number = i * a.frame_step + a.first_frame + v * a.variant_step;
    if (number >= 0 && number < static_cast<std::int64_t>(sprite.frames.size())) {
      frame_cache_ = &sprite.frames[static_cast<std::size_t>(number)];
      return *frame_cache_;
    }
    if (first_warning("frame " + std::to_string(number) + " of " + name_used.text() + " in " + sprite_id.text()))
      log(log_level::wrn, "Frame %s of animation %s out of range in sprite %s", number, name_used, sprite_id);
    return sprite_frame_info::empty();
  }
  if (first_warning("animation " + name_used.text() + " in state " + state.text()))
    log(log_level::wrn, "Animation not found: %s (entity=%s state=%s)", name_used, describe(), state);
  return sprite_frame_info::empty();
}

void prop::set_state(const qstring& new_state) {
  // Callers may set the same state repeatedly without restarting its frames or replacing an
  // animation that was set separately.
  if (new_state == state) return;
  animation = new_state;
  state = new_state;
  frame = 0;
}

void prop::update() {
  const std::int32_t old_index = animation_frame_index();
  // Saved data may hold any frame or phase: both advance with wrap-around instead of overflowing.
  frame = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) + 1u);
  const std::int32_t new_index = animation_frame_index();
  const std::int32_t n = animation_frame_count();
  // True just for the tick in which the index crosses a multiple of the frame count, in either
  // direction. With 4 frames, 3 to 4 finishes a round, and so does -4 to -5.
  animation_finished = floor_div(new_index, n) != floor_div(old_index, n);
  // 0 and 256 are the resting values. A phase must be a multiple of 4 to land on them: 252 becomes
  // 256, and 508 becomes 512, which wraps to 0.
  if (phase != 0 && phase != 256) phase = static_cast<std::int32_t>((std::int64_t{phase} + 4) % 512);
  if (phase == 0) {
    // Leaving the world may drop the last other reference, so this one keeps the prop alive until
    // the exception leaves the block. The throw also stops an overriding update that called this
    // one from going on with a removed prop.
    const gc_ptr<entity> self(this);
    set_active(false);
    remove_from_world();
    FENMOOR_THROW(terminate_update_exception());
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing

void prop::draw(const vector<int, 2>& position) {
  const qstring& main_sprite = sprites.front().sprite_id;
  if (main_sprite.empty()) return;
  sprite_source* source = get_sprite_source();
  if (!source) return;
  const std::int32_t index = animation_frame_index();
  const std::int64_t p = phase;
  std::int64_t opacity = 0;
  std::int64_t white = 0;
  // Appearing has two halves: the prop first fades in as a white shape, then takes on its colours.
  // With alpha 255, phase 64 gives opacity 128 and white 256, phase 128 gives 255 and 256, phase
  // 192 gives 255 and 128. Vanishing runs the same steps backwards.
  if (p <= 256) {
    opacity = std::min<std::int64_t>(2 * p, 255) * alpha / 255;
    white = p == 256 ? 0 : std::min<std::int64_t>(512 - 2 * p, 256);
  } else {
    opacity = std::min<std::int64_t>(2 * (512 - p), 255) * alpha / 255;
    white = std::min<std::int64_t>(2 * p - 512, 256);
  }
  // Only a phase or alpha outside their ranges (from damaged data) can leave these bounds.
  opacity = std::clamp<std::int64_t>(opacity, 0, 255);
  white = std::clamp<std::int64_t>(white, 0, 256);
  glasswing::color_matrix matrix = color_matrix();
  if (white != 0) matrix = whiten(matrix, static_cast<int>(white));
  qstring name_used = effective_animation();

  // The speaking or thinking variant of the animation while this prop has a bubble open (the last
  // matching bubble wins). A prop outside any level has none.
  qstring modifier;
  if (const gc_ptr<level_state> level = get_level_state()) {
    for (const gc_ptr<speech_bubble_base>& b : level->speech_bubbles) {
      if (b->speaker.get() != this) continue;
      if (b->style == bubble_style::speech) modifier = speak_modifier();
      if (b->style == bubble_style::thought) modifier = think_modifier();
    }
  }

  // Passes form the outer loop, so layers of one pass are drawn for all entries before the next
  // pass begins. This lets the layers of different sprites interleave.
  for (int pass = 0; pass < 8; ++pass) {
    for (const sprite_entry& entry : sprites) {
      if (entry.sprite_id.empty()) continue;
      const sprite_info& sprite = fetch_sprite(entry.sprite_id);
      const std::uint64_t mask = entry.layers & sprite.passes[static_cast<std::size_t>(pass)];
      if (mask == 0) continue;
      if (!modifier.empty()) {
        qstring varied = join_with_underscore(name_used, modifier);
        if (sprite.has_animation(varied)) name_used = std::move(varied);
      }
      world_sprite_draw request;
      request.sprite = entry.sprite_id;
      request.animation = name_used;
      request.frame_offset = 0;
      // The index already has the animation speed worked in, hence one tick per frame.
      request.ticks_per_frame = 1;
      request.position = position + entry.attachment_offset;
      request.layer = layer;
      request.frame_counter = index;
      // Exclusive or, so that facing left cancels a tile_style that already mirrors x: 1 ^ 1 is 0.
      request.orientation = (dir ? 0 : 1) ^ tile_style;
      request.opacity = static_cast<std::int32_t>(opacity);
      request.variant = variant;
      request.layer_mask = mask;
      request.matrix = matrix;
      request.angle = angle;
      source->draw_world_sprite_flipped(request);
    }
  }
}

void prop::draw_light(const vector<int, 2>& position) {
  const sprite_entry& main = sprites.front();
  sprite_source* source = get_sprite_source();
  if (!main.sprite_id.empty() && source) {
    qstring name_used = effective_animation();
    if (name_used.empty()) name_used = state;
    // Folds vanishing onto appearing: phase 448 gives 64, and so the same opacity as phase 64. The
    // light fades without the whitening used in draw.
    const std::int64_t q = phase <= 256 ? std::int64_t{phase} : 512 - std::int64_t{phase};
    world_sprite_draw request;
    request.sprite = main.sprite_id;
    request.animation = name_used;
    request.frame_offset = 0;
    request.ticks_per_frame = 1;
    request.position = position;
    request.layer = layer;
    request.frame_counter = animation_frame_index();
    request.orientation = 32 | (dir ? 0 : 1);
    request.opacity = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::min<std::int64_t>(2 * q, 255) * alpha / 255, 0, 255));
    request.variant = variant;
    request.layer_mask = main.layers;
    // The colour's three bytes scale the channels, highest byte first: 0x00FF8000 gives 255, 128,
    // 0.
    request.matrix = glasswing::color_matrix::diagonal(static_cast<int>((light_color_ >> 16) & 0xFF),
                                                       static_cast<int>((light_color_ >> 8) & 0xFF),
                                                       static_cast<int>(light_color_ & 0xFF));
    source->draw_world_sprite_flipped(request);
  }
  // Runs even when there is no sprite or sprite source.
  entity::draw_light(position);
}

// ---------------------------------------------------------------------------------------------
// Bounds and light

box<int, 2> prop::local_bounds(const vector<int, 2>&) const {
  if (sprites.front().sprite_id.empty()) return {{0, 0}, {1, 1}};
  box<int, 2> b = current_frame().bounds;
  // Mirroring swaps the x edges as well as their signs, so min stays below max: 2..10 becomes
  // -10..-2.
  if (!dir) b = {{-b.max.x, b.min.y}, {-b.min.x, b.max.y}};
  return b;
}

void prop::update_bounds() {
  box<int, 2> b{{0, 0}, {1, 1}};
  if (!sprites.front().sprite_id.empty()) {
    const box<int, 2> s = first_sprite().bounds;
    // Covers both facings and uses the whole sprite's bounds, so neither a turn nor a new frame
    // calls for recomputing: x from -3 to 10 becomes -10 to 10.
    b = s | box<int, 2>{{-s.max.x, s.min.y}, {-s.min.x, s.max.y}};
  }
  if (angle != 0) {
    // Reads the stored sine and cosine, which must match angle; set_angle keeps them together.
    auto rotate = [this](int x, int y) {
      return vector<int, 2>{static_cast<int>(std::lround(x * angle_cos - y * angle_sin)),
                            static_cast<int>(std::lround(x * angle_sin + y * angle_cos))};
    };
    const vector<int, 2> c1 = rotate(b.min.x, b.min.y);
    const vector<int, 2> c2 = rotate(b.max.x, b.min.y);
    const vector<int, 2> c3 = rotate(b.min.x, b.max.y);
    const vector<int, 2> c4 = rotate(b.max.x, b.max.y);
    // Any corner can become the outermost one after turning, so all four are joined. A quarter
    // turn (sine 1, cosine 0) of (0,0)-(10,4) gives (-4,0)-(1,11), including the added 1.
    b = box_from_corners(c3, c4) | box_from_corners(c1, c2);
  }
  // The radius the light is drawn with, which a class may answer without the field: a light is
  // drawn only into the chunk regions that list its prop, so the bounds must reach as far.
  const int r = light_radius();
  if (r > 0) b = b | box<int, 2>{{-r, -r}, {r, r}};  // a negative radius gives an empty box
  if (b != relative_outer_bounds) relative_outer_bounds = b;
}

vector<int, 2> prop::light_offset() const {
  vector<int, 2> p = current_frame().light_point;
  if (!dir) p.x = -p.x;
  return p;
}

// Decided by colour alone; the radius plays no part.
bool prop::emits_light() const { return light_color_ != 0; }
std::uint32_t prop::light_color() const { return light_color_; }
std::int32_t prop::light_radius() const { return light_radius_; }
// Sprite offsets count 8 world units each: a light point x of 5 on a prop facing left at x 800
// lies at 760.
vector<int, 2> prop::light_position() const { return pos + light_offset() * 8; }

void prop::link_layer_frames() {
  // Entries are handled in list order, so a parent must stand before its followers for them to get
  // its offset from this same call. An entry that names itself, as the first does by default,
  // keeps its offset.
  for (sprite_entry& e : sprites) {
    if (e.parent >= 0 && static_cast<std::size_t>(e.parent) < sprites.size())
      e.attachment_offset = sprites[static_cast<std::size_t>(e.parent)].attachment_offset;
    else
      e.attachment_offset = {0, 0};
  }
}

void prop::on_moved() {
  // Comes before the zone check, whose event handlers may move the prop again.
  update_chunk_bounds();
  check_zone_change();
}

// ---------------------------------------------------------------------------------------------
// Sprite layers

void prop::enable_sprite_layer(const qstring& layer_name, bool on) {
  bool found = false;
  for (sprite_entry& e : sprites) {
    const sprite_layer_info* l = fetch_sprite(e.sprite_id).find_layer(layer_name);
    // Shifting a 64-bit value by a negative number or by 64 or more is undefined, so such a layer
    // counts as not found.
    if (!l || l->number < 0 || l->number >= 64) continue;
    const std::uint64_t bit = std::uint64_t{1} << l->number;
    if (on)
      e.layers |= bit;
    else
      e.layers &= ~bit;
    found = true;
  }
  if (found) return;
  // Shared by all props, unlike first_warning, so a crowd using one sprite logs a missing layer
  // once.
  static std::set<std::pair<qstring, qstring>> reported;
  if (reported.emplace(sprites.front().sprite_id, layer_name).second)
    log(log_level::wrn, "Sprite layer not found: %s:%s", sprites.front().sprite_id, layer_name);
}

}  // namespace fenmoor::tallow
