/*
 * Queues a frame's draws and clears as batches over one vertex array and issues their OpenGL calls
 * at present, or earlier when pixels are read back. Where the context allows it, the picture is
 * drawn into a kept framebuffer and copied to the window, so present can skip a frame equal to the
 * last or redraw only the areas that changed. The driver remembers the bindings and state it has
 * set and skips calls that would repeat them; code that touches that state directly must keep the
 * remembered values true.
 */
#include "glasswing/opengl/gl_driver.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "glasswing/bitmap.hpp"
#include "glasswing/opengl/gl_internal.hpp"
#include "glasswing/pixel.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing::opengl3_driver {

using opengl_detail::check;
using opengl_detail::check_parts;

namespace {

constexpr int info_log_size = 1024;

// Grows a vector's capacity by 8/5 at least, so that a frame's arrays settle after a few frames.
template <class T>
void reserve_for(std::vector<T>& v, std::size_t n) {
  // A capacity of 10 grows to at least 16. Clearing a vector keeps its capacity, so the growth
  // carries over to later frames.
  if (n > v.capacity()) v.reserve(std::max(n, v.capacity() + v.capacity() * 3 / 5));
}

// Relies on the light modes being numbered in one run between these two.
bool is_light_mode(int mode) noexcept { return mode >= blend_light_add && mode <= blend_light_over; }

// Whether a colour draw mixes unlit and lit colours by the light map under its pixels.
bool samples_light_map(const draw_state& st) noexcept { return st.unlit != st.lit && !is_light_mode(st.mode); }

// Column-major: column j holds row coefficient j of red, green and blue, so that the shader's
// M * rgb applies the rows.
void matrix_columns(const color_matrix& m, float out[9]) noexcept {
  // A coefficient of 255 stands for a factor of 1. The blue coefficient (column 2) of the red row
  // (row 0) goes to out[6].
  for (int j = 0; j < 3; ++j)
    for (int row = 0; row < 3; ++row) out[j * 3 + row] = static_cast<float>(m.at(row, j)) / 255.0f;
}

// Column 3 holds the constant added to each channel; 51, for instance, becomes 0.2.
void matrix_offsets(const color_matrix& m, float out[3]) noexcept {
  for (int row = 0; row < 3; ++row) out[row] = static_cast<float>(m.at(row, 3)) / 255.0f;
}

void color_vector(std::uint32_t c, float out[3]) noexcept {
  out[0] = static_cast<float>(red_of(c)) / 255.0f;
  out[1] = static_cast<float>(green_of(c)) / 255.0f;
  out[2] = static_cast<float>(blue_of(c)) / 255.0f;
}

// The order must follow the slot constants (u_colors0, u_color0 and so on), because a program's
// locations are filled by index from this table and read by those constants.
const char* const uniform_names[uniform_slot_count] = {"u_colors0", "u_color0",    "u_colors1", "u_color1",
                                                       "u_texture", "u_light_map", "u_alpha",   "u_inv_screen_dim"};

// Fragment shader bodies, by variant (2 x lit + textured).
const char* const texture_lines =
    "  gl_FragColor = texture2D(u_texture, v_tex_coords).yzwx;\n"
    "  gl_FragColor.a = 1.0 - gl_FragColor.a;\n";
// gl_FragCoord is the pixel's centre in the target, so multiplying by the inverse size finds the
// light map's texel at the same pixel: 100.5 / 800 in a window 800 wide.
const char* const light_line =
    "  vec3 light_value = texture2D(\n"
    "    u_light_map,\n"
    "    gl_FragCoord.xy * u_inv_screen_dim).rgb;\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shaders and programs.

const char* const vertex_shader_source =
    "       attribute vec2 a_position;       attribute vec2 a_tex_coords;       varying vec2 v_tex_coords;   "
    "          void main() {         gl_Position = vec4(             a_position.x,             -a_position.y,  "
    "           0.0,             1.0);         v_tex_coords = a_tex_coords;       } ";

// Builds one of four shaders, from 0 (flat colour) to 3 (textured and lit), and declares only the
// uniforms that variant uses. The colours it writes are already multiplied by their opacity, as
// the blend setups with a source factor of one expect.
std::string fragment_shader_source(int variant) {
  const bool textured = (variant & 1) != 0, lit = (variant & 2) != 0;
  // A prologue from the testing overrides takes the place of the version line, so it has to bring
  // its own.
  const std::string& prologue = opengl_overrides_for_testing().fragment_shader_prologue;
  // Desktop GLSL 1.20 has no precision qualifiers: the version line stands alone.
  std::string s = prologue.empty() ? "#version 120\n" : prologue;
  s += "uniform float u_alpha;\n";
  if (textured) s += "uniform mat3 u_colors0;\n";
  s += "uniform vec3 u_color0;\n";
  if (lit) {
    if (textured) s += "uniform mat3 u_colors1;\n";
    s += "uniform vec3 u_color1;\n";
    s += "uniform sampler2D u_light_map;\n";
    s += "uniform vec2 u_inv_screen_dim;\n";
  }
  if (textured) s += "uniform sampler2D u_texture;\n";
  s += "varying vec2 v_tex_coords;\n";
  s += "void main() {\n";
  switch (variant & 3) {
    case 0:
      s += "  gl_FragColor.rgb = u_color0;\n";
      s += "  gl_FragColor.a = 1.0;\n";
      break;
    case 1:
      s += texture_lines;
      // The offset is multiplied by the texel's opacity, so that a fully transparent texel is not
      // given a colour by it.
      s += "  gl_FragColor.rgb\n    = u_colors0 * gl_FragColor.rgb\n      + u_color0 * gl_FragColor.a;\n";
      break;
    case 2:
      s += light_line;
      // Light 0 shows the unlit colour and light 1 the lit one, channel by channel; at 0.25 the
      // result is a quarter lit and three quarters unlit.
      s += "  gl_FragColor.rgb = u_color1 * light_value\n       + u_color0 * (vec3(1.0) - light_value);\n";
      s += "  gl_FragColor.a = 1.0;\n";
      break;
    default:
      s += texture_lines;
      s += light_line;
      s += "  gl_FragColor.rgb = (u_colors1 * gl_FragColor.rgb\n       + u_color1 * gl_FragColor.a) * light_value\n"
           "     + (u_colors0 * gl_FragColor.rgb\n       + u_color0 * gl_FragColor.a)\n"
           "      * (vec3(1.0) - light_value);\n";
      break;
  }
  // Colour and opacity fade together, because the colour is already multiplied by its opacity.
  s += "  gl_FragColor = u_alpha * gl_FragColor;\n";
  s += "}\n";
  return s;
}

shader::~shader() {
  glDeleteShader(name_);
  log_opengl_errors("glDeleteShader");
}

std::shared_ptr<shader> compile_shader(gl_name type, const std::string& source) {
  const GLuint name = glCreateShader(type);
  check("glCreateShader");
  // From here the name has an owner, so a throw below also deletes the shader.
  auto result = std::make_shared<shader>(name);
  const GLchar* text = source.c_str();
  glShaderSource(name, 1, &text, nullptr);
  check("glShaderSource");
  glCompileShader(name);
  check("glCompileShader");
  std::string log(info_log_size, '\0');
  GLsizei length = 0;
  glGetShaderInfoLog(name, info_log_size, &length, log.data());
  check("glGetShaderInfoLog");
  // Cuts the buffer to the text GL wrote; otherwise the logged string would carry its trailing
  // zero bytes.
  log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(length, 0, info_log_size)));
  // A shader the compiler refuses would make every draw of its programs fail; failing here lets
  // the display fall back to another driver.
  GLint compiled = GL_FALSE;
  glGetShaderiv(name, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    log_error("Failed to compile shader: %s", log);
    FENMOOR_THROW(exception());
  }
  log_info("Compiled shader: %s", log);
  return result;
}

shader_program::shader_program(std::shared_ptr<shader> vertex, std::shared_ptr<shader> fragment)
    : vertex_shader(std::move(vertex)), fragment_shader(std::move(fragment)) {
  // GL ignores a uniform set at location -1, and glGetUniformLocation gives -1 for a name the
  // program does not use. The callers can therefore set a uniform without asking whether the
  // variant has it.
  location.fill(-1);
  name = glCreateProgram();
  check("glCreateProgram");
  // The constructor's throws below skip the destructor: the program is deleted here then.
  try {
    // Attribute locations take effect only at linking, so both are bound before glLinkProgram. The
    // numbers 0 and 1 are those draw_queue uses for its vertex pointers.
    glBindAttribLocation(name, 0, "a_position");
    check("glBindAttributeLocation");
    glBindAttribLocation(name, 1, "a_tex_coords");
    check("glBindAttributeLocation");
    glAttachShader(name, vertex_shader->name());
    check("glAttachShader");
    glAttachShader(name, fragment_shader->name());
    check("glAttachShader");
    glLinkProgram(name);
    check("glLinkProgram");
    std::string log(info_log_size, '\0');
    GLsizei length = 0;
    glGetProgramInfoLog(name, info_log_size, &length, log.data());
    check("glGetProgramInfoLog");
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(length, 0, info_log_size)));
    GLint linked = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      log_error("Failed to link shader program: %s", log);
      FENMOOR_THROW(exception());
    }
    log_info("Linked shader program: %s", log);
    for (int i = 0; i < uniform_slot_count; ++i) {
      location[static_cast<std::size_t>(i)] = glGetUniformLocation(name, uniform_names[i]);
      check("glGetUniformLocation");
    }
  } catch (...) {
    // The two shader pointers are already constructed members, so unwinding releases them without
    // help; only the program name needs deleting.
    glDeleteProgram(name);
    log_opengl_errors("glDeleteProgram");
    throw;
  }
}

shader_program::~shader_program() {
  glDeleteProgram(name);
  log_opengl_errors("glDeleteProgram");
  // The shaders go after the program (their shared pointers are members).
}

// ---------------------------------------------------------------------------------------------
// Blend modes.

blend_setup blend_setup_for(int mode) noexcept {
  // Each setup says whether the draw goes to the light map, then gives the source factor,
  // destination factor and equation. Over uses a source factor of one because the shader's colours
  // are already multiplied by opacity: 0.5 at half opacity over 1.0 gives 0.5 + 0.5 * 1.0 = 1.0.
  switch (mode) {
    case blend_over:
      return {false, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD};
    case blend_subtract:
      // Reverse subtract takes the source away from what is there: 0.8 with a source of 0.3 leaves
      // 0.5.
      return {false, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT};
    case blend_light_add:
      return {true, GL_ONE, GL_ONE, GL_FUNC_ADD};
    // Light max is drawn into the colour target: the window's picture, not the light map.
    case blend_light_max:
      // GL_MAX takes the larger value of each channel and ignores both factors.
      return {false, GL_ONE, GL_ONE, GL_MAX};
    case blend_light_subtract:
      return {true, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT};
    case blend_light_over:
      return {true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD};
    default:  // add, and every mode above 6
      return {false, GL_ONE, GL_ONE, GL_FUNC_ADD};
  }
}

// ---------------------------------------------------------------------------------------------
// Textures of bitmaps.

opengl3_bitmap::opengl3_bitmap(const bitmap& source, opengl3_display_impl& driver)
    : native_bitmap(source.data(), &driver), gl_driver_(driver), serial_(driver.next_texture_serial_++) {
  check("(unknown operation before opengl3_bitmap construction)");
  glGenTextures(1, &texture_);
  // The constructor's throws below skip the destructor: the texture is deleted here then.
  try {
    // Bound through the driver, so that its record of unit 0 stays right for later draws.
    driver.bind_texture(0, texture_);
    // Enlarged pixels keep hard edges; only shrinking blends neighbours. Clamping keeps the blend
    // from reaching round to the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    check("glTexParameteri");

    const vector<int, 2> size = source.size();
    size_ = {std::max(size.x, 0), std::max(size.y, 0)};
    const std::size_t w = static_cast<std::size_t>(size_.x), h = static_cast<std::size_t>(size_.y);
    // Starts transparent, which is what the texture shows when there is no store or its pixels do
    // not fit below.
    std::vector<std::uint32_t> buffer(w * h, transparent_pixel);
    // The store's pixels in storage order, row by row from the top, as the software driver
    // reads them: an array whose box does not start at (0, 0) (a bitmap made from a pixel
    // array with its box kept) is read from its own first row rather than from row 0.
    bitmap_data* store = source.data();
    if (store && !buffer.empty()) {
      // The pixels may not exist yet, so they are asked for before the array is read.
      store->allocate_pixels();
      const pixel_array& p = store->pixels;
      // Guards the copy: the rows must have the same width and the array must hold at least as
      // many pixels as the buffer takes.
      if (static_cast<std::size_t>(p.width()) == w && p.size() >= buffer.size())
        std::memcpy(buffer.data(), p.data(), buffer.size() * sizeof(std::uint32_t));
    }
    // The buffer's rows are packed without gaps. The setting stays in the context, so each upload
    // sets it for itself.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, size_.x);
    check("glPixelStorei");
    // With this type the word 0xTTRRGGBB arrives as red = TT, green = RR, blue = GG, alpha = BB;
    // the fragment shaders' swizzle puts the channels back.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size_.x, size_.y, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8,
                 buffer.empty() ? nullptr : buffer.data());
    check("glTexImage2D");
  } catch (...) {
    // Deleting a texture frees its name for reuse. If a unit were still recorded as holding it, a
    // new texture of the same name would be taken as bound already.
    driver.forget_texture(texture_);
    glDeleteTextures(1, &texture_);
    throw;
  }
}

// Queued batches may still draw from this texture, so the driver decides whether it can go at
// once.
opengl3_bitmap::~opengl3_bitmap() { gl_driver_.retire_texture(texture_); }

// ---------------------------------------------------------------------------------------------
// Batches.

batch::batch(const draw_state& s, bitmap_data* st, gl_name tex, int first, const box<int, 2>* clip,
             std::uint64_t serial)
    : batch_key{s, serial, first, 0, clip != nullptr, clip ? *clip : box<int, 2>{}}, store(st), texture(tex) {
  // The reference keeps the store alive while the batch is queued. Its address can then not pass
  // to another store, which batch_for relies on when it compares pointers.
  if (store) store->add_ref();
}

// The reference moves with the pointer: the source is left with null, so its destructor releases
// nothing and the count does not change.
batch::batch(batch&& o) noexcept : batch_key(o), store(std::exchange(o.store, nullptr)), texture(o.texture) {}

batch& batch::operator=(batch&& o) noexcept {
  if (this != &o) {
    // The reference held so far is given back before the other's is taken over.
    if (store) store->release();
    static_cast<batch_key&>(*this) = o;
    store = std::exchange(o.store, nullptr);
    texture = o.texture;
  }
  return *this;
}

batch::~batch() {
  if (store) store->release();
}

// ---------------------------------------------------------------------------------------------
// The driver.

opengl3_display_impl::opengl3_display_impl(const display_settings& s) : display_impl(s), blend_equation_(GL_FUNC_ADD) {
  SDL_AddEventWatch(&opengl3_display_impl::watch_window_events, this);
}

opengl3_display_impl::~opengl3_display_impl() {
  // Taken away first, so that no event reaches a driver that is being torn down.
  SDL_RemoveEventWatch(&opengl3_display_impl::watch_window_events, this);
  // Without a context no GL object was made, and there is nothing below to delete.
  if (!context_) return;
  // Names belong to this context; another one (an SDL renderer's, say) may be current now.
  if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window, context_);
  // The display drops every native bitmap before it deletes a driver; a driver deleted another
  // way still takes its textures along, so that no store keeps one that points at it.
  bitmap_data& head = bitmap_data::native_bitmap_list();
  for (bitmap_data* d = head.next_linked(); d != &head;) {
    // Read before the release, in case that takes d out of the list.
    bitmap_data* next = d->next_linked();
    if (d->native() && d->native()->driver() == this) d->release_native_bitmap();
    d = next;
  }
  // Textures of the bitmaps dropped above were only put aside if a batch here still used them. The
  // queue therefore goes first and the retired textures after it.
  batches_.clear();
  vertices_.clear();
  clears_.clear();
  for (GLuint b : vertex_buffers_)
    if (b) glDeleteBuffers(1, &b);
  programs_ = {};
  fragment_shaders_ = {};
  vertex_shader_.reset();
  delete_retired_textures();
  if (light_framebuffer_) glDeleteFramebuffers(1, &light_framebuffer_);
  if (light_texture_) glDeleteTextures(1, &light_texture_);
  delete_kept_picture();
  log_opengl_errors("~opengl3_display_impl");
  // Last, because each deletion above needs the context; the window itself goes later, with the
  // base class.
  SDL_GL_DestroyContext(context_);
}

// Shaders and programs are made at the first draw that needs them and kept for the driver's life.
// The vertex shader is shared by the programs.
shader_program& opengl3_display_impl::program(int variant) {
  std::unique_ptr<shader_program>& p = programs_[static_cast<std::size_t>(variant)];
  if (!p) {
    std::shared_ptr<shader>& fragment = fragment_shaders_[static_cast<std::size_t>(variant)];
    if (!fragment) fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_shader_source(variant));
    p = std::make_unique<shader_program>(vertex_shader_, fragment);
  }
  return *p;
}

void opengl3_display_impl::create_surfaces() {
  const box<int, 2>& m = settings.margins;
  // Only needed where frames go straight into the window: send_picture then clears the border
  // after a swap.
  has_margins_ = m.min.x != 0 || m.min.y != 0 || m.max.x != 0 || m.max.y != 0;
  // The whole window, margins included, because append_vertex normalises positions over the full
  // pixel size.
  glViewport(0, 0, settings.pixel_size.x, settings.pixel_size.y);
  // The light map matches the window's pixels: the colour draws sample it at their own pixel.
  if (light_map_size_ != settings.pixel_size) make_light_map();
  if (kept_size_ != settings.pixel_size) make_kept_picture();
  bind_picture_framebuffer();
  // Surfaces may have been remade with nothing in them, so the next frame must not be compared
  // with the one shown before, and it has to be sent even if it looks the same.
  shown_.self_contained = false;
  must_draw_ = true;
}

// SDL may call a watch on the thread that adds the event, so this only raises a flag; present
// takes it back with an exchange.
bool opengl3_display_impl::watch_window_events(void* self, SDL_Event* event) {
  auto* driver = static_cast<opengl3_display_impl*>(self);
  if (driver->is_own_window_event(*event)) driver->must_draw_ = true;
  return true;
}

void opengl3_display_impl::make_light_map() {
  light_map_size_ = settings.pixel_size;
  if (light_texture_) {
    // The unit must not keep the old name on record, since GL may hand the same one out again just
    // below.
    forget_texture(light_texture_);
    glDeleteTextures(1, &light_texture_);
    light_texture_ = 0;
  }
  glGenTextures(1, &light_texture_);
  bind_texture(1, light_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, std::max(light_map_size_.x, 0), std::max(light_map_size_.y, 0), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  check("Error creating light map texture:");
  if (light_framebuffer_) {
    // GL drops the binding of a deleted framebuffer. Leaving it first keeps the record true;
    // otherwise a new framebuffer of the same name would look bound, and bind_light_framebuffer
    // would return without attaching the new texture.
    if (current_framebuffer_ == light_framebuffer_) bind_picture_framebuffer();
    glDeleteFramebuffers(1, &light_framebuffer_);
    light_framebuffer_ = 0;
  }
  glGenFramebuffers(1, &light_framebuffer_);
  check("Error creating light map frame buffer object:");
  // A new texture's contents are undefined: the map starts unlit, as the software driver's does.
  if (bind_light_framebuffer()) glClear(GL_COLOR_BUFFER_BIT);
  // Drawing code outside the light modes expects the picture's framebuffer.
  bind_picture_framebuffer();
}

// Chooses the kept picture when there is one and the window otherwise. It binds without consulting
// the record, so it also repairs the binding after code that bound framebuffers directly.
void opengl3_display_impl::bind_picture_framebuffer() {
  current_framebuffer_ = kept_framebuffer_ ? kept_framebuffer_ : default_framebuffer_;
  glBindFramebuffer(GL_FRAMEBUFFER, current_framebuffer_);
}

// The names are set to 0 at the end, so a second call does nothing, and the other methods then
// draw into the window because kept_framebuffer_ is 0.
void opengl3_display_impl::delete_kept_picture() {
  if (kept_framebuffer_) {
    if (current_framebuffer_ == kept_framebuffer_) {
      current_framebuffer_ = default_framebuffer_;
      glBindFramebuffer(GL_FRAMEBUFFER, default_framebuffer_);
    }
    glDeleteFramebuffers(1, &kept_framebuffer_);
  }
  if (kept_color_) glDeleteRenderbuffers(1, &kept_color_);
  if (kept_stencil_) glDeleteRenderbuffers(1, &kept_stencil_);
  kept_framebuffer_ = kept_color_ = kept_stencil_ = 0;
}

void opengl3_display_impl::make_kept_picture() {
  delete_kept_picture();
  // Recorded before anything can fail, so that create_surfaces does not try again for the same
  // size after a failure.
  kept_size_ = settings.pixel_size;
  // A null function pointer means the context lacks that call. The driver then does without a kept
  // picture: frames equal to the last can still be skipped, but none is redrawn in part.
  if (!glGenRenderbuffers || !glBindRenderbuffer || !glRenderbufferStorage || !glFramebufferRenderbuffer ||
      !glDeleteRenderbuffers || !glBlitFramebuffer || kept_size_.x <= 0 || kept_size_.y <= 0)
    return;
  // A stencil buffer as the window has: it also keeps llvmpipe off its "linear" rasterizer here
  // (see init_opengl).
  glGenRenderbuffers(1, &kept_color_);
  glBindRenderbuffer(GL_RENDERBUFFER, kept_color_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kept_size_.x, kept_size_.y);
  glGenRenderbuffers(1, &kept_stencil_);
  glBindRenderbuffer(GL_RENDERBUFFER, kept_stencil_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kept_size_.x, kept_size_.y);
  glGenFramebuffers(1, &kept_framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, kept_framebuffer_);
  current_framebuffer_ = kept_framebuffer_;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, kept_color_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, kept_stencil_);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // The error check stands first so that it runs in either case and takes pending errors off GL's
  // queue before the fallback.
  if (log_opengl_errors("kept picture") || !complete) {
    log_error("The kept picture's framebuffer cannot be made: frames are drawn whole into the window.");
    delete_kept_picture();
    return;
  }
  // New renderbuffers have undefined contents.
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  check("glClear (kept picture)");
}

// Null switches the limit off. The recorded box is not reset then, so it counts only while the
// test is enabled.
void opengl3_display_impl::set_scissor(const box<int, 2>* area) {
  if (!area) {
    if (scissor_enabled_) {
      glDisable(GL_SCISSOR_TEST);
      check("glDisable(GL_SCISSOR_TEST)");
      scissor_enabled_ = false;
    }
    return;
  }
  if (scissor_enabled_ && scissor_box_ == *area) return;
  scissor_box_ = *area;
  const box<int, 2>& r = *area;
  // GL counts rows from the bottom: in a window 600 high, rows 100..150 become y = 450 with height
  // 50.
  glScissor(r.min.x, settings.pixel_size.y - r.max.y, r.max.x - r.min.x, r.max.y - r.min.y);
  check_parts("glScissor(", r, ")");
  if (!scissor_enabled_) {
    glEnable(GL_SCISSOR_TEST);
    check("glEnable(GL_SCISSOR_TEST)");
    scissor_enabled_ = true;
  }
}

void opengl3_display_impl::send_picture() {
  if (kept_framebuffer_) {
    // A blit obeys the scissor of the framebuffer it writes, so a limit left from the last batch
    // would copy only that part.
    set_scissor(nullptr);
    const vector<int, 2> size = kept_size_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, kept_framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, default_framebuffer_);
    glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    check("glBlitFramebuffer");
    // The window's framebuffer is bound for the swap, and the kept one again afterwards for the
    // next frame's draws.
    current_framebuffer_ = default_framebuffer_;
    glBindFramebuffer(GL_FRAMEBUFFER, default_framebuffer_);
    SDL_GL_SwapWindow(window);
    bind_picture_framebuffer();
    return;
  }
  bind_picture_framebuffer();
  SDL_GL_SwapWindow(window);
  // A swap leaves the back buffer undefined, and a border that no draw covers would show whatever
  // it holds.
  if (has_margins_) glClear(GL_COLOR_BUFFER_BIT);
}

// Returns whether the light map can be drawn to. The answer is worked out on binding and reused
// while the framebuffer stays bound, so a failure is logged once per binding rather than on each
// call.
bool opengl3_display_impl::bind_light_framebuffer() {
  if (current_framebuffer_ == light_framebuffer_) return light_framebuffer_complete_;
  current_framebuffer_ = light_framebuffer_;
  glBindFramebuffer(GL_FRAMEBUFFER, light_framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, light_texture_, 0);
  check("glFramebufferTexture2D:");
  light_framebuffer_complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!light_framebuffer_complete_) log_error("glFramebufferTexture2D() failed.");
  return light_framebuffer_complete_;
}

void opengl3_display_impl::bind_texture(int unit, gl_name texture) {
  // Tested before the active unit is switched: a unit that already holds the texture needs neither
  // call.
  if (unit_texture_[static_cast<std::size_t>(unit)] == texture) return;
  if (active_unit_ != unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    active_unit_ = unit;
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  unit_texture_[static_cast<std::size_t>(unit)] = texture;
}

void opengl3_display_impl::use_program(gl_name name) {
  if (current_program_ == name) return;
  glUseProgram(name);
  current_program_ = name;
}

// Factors and equation are compared apart, since modes such as over and light over share both
// while add and subtract differ only in the equation.
void opengl3_display_impl::set_blend(const blend_setup& b) {
  if (blend_function_[0] != b.source_factor || blend_function_[1] != b.destination_factor) {
    glBlendFunc(b.source_factor, b.destination_factor);
    blend_function_ = {b.source_factor, b.destination_factor};
  }
  if (blend_equation_ != b.equation) {
    glBlendEquation(b.equation);
    blend_equation_ = b.equation;
  }
}

// To be called before a texture is deleted. It unbinds the name from both units, so the record
// never names a texture that is gone.
void opengl3_display_impl::forget_texture(gl_name texture) {
  for (int unit = 0; unit < 2; ++unit) {
    if (unit_texture_[static_cast<std::size_t>(unit)] != texture) continue;
    if (active_unit_ != unit) {
      glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
      active_unit_ = unit;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    unit_texture_[static_cast<std::size_t>(unit)] = 0;
  }
}

void opengl3_display_impl::retire_texture(gl_name texture) {
  if (!texture) return;
  // A queued batch refers to its texture by name alone, so deleting it now would leave that draw
  // without its picture.
  const bool queued =
      std::any_of(batches_.begin(), batches_.end(), [&](const batch& b) { return b.texture == texture; });
  if (queued) {
    retired_textures_.push_back(texture);
    return;
  }
  forget_texture(texture);
  glDeleteTextures(1, &texture);
}

// Only for when no batch is queued; release_queue and the destructor empty the batches first.
void opengl3_display_impl::delete_retired_textures() {
  for (GLuint t : retired_textures_) {
    forget_texture(t);
    glDeleteTextures(1, &t);
  }
  retired_textures_.clear();
}

std::unique_ptr<native_bitmap> opengl3_display_impl::make_native_bitmap(const bitmap& source) {
  return std::make_unique<opengl3_bitmap>(source, *this);
}

// Returns the last batch if the new draw can join it, or starts one at the next vertex. Only the
// last is considered, since joining an earlier one would change the drawing order. The caller must
// raise vertex_count by just the vertices it then appends.
batch& opengl3_display_impl::batch_for(const draw_state& st, bitmap_data* store, gl_name texture, std::uint64_t serial,
                                       const box<int, 2>* scissor) {
  if (!batches_.empty()) {
    batch& last = batches_.back();
    // Two draws match with equal boxes or with no box on either side; a box and no box never
    // match.
    const bool same_scissor = scissor ? (last.scissor && last.scissor_box == *scissor) : !last.scissor;
    // A clear queued after the last batch separates it from the next draw.
    const bool cleared_since = !clears_.empty() && clears_.back().before_batch == batches_.size();
    if (last.state == st && last.store == store && last.texture == texture && same_scissor && !cleared_since)
      return last;
  }
  reserve_for(batches_, batches_.size() + 1);
  // Four floats make a vertex, so the array's length divided by 4 is the index of the first vertex
  // still to come.
  return batches_.emplace_back(st, store, texture, static_cast<int>(vertices_.size() / 4), scissor, serial);
}

void opengl3_display_impl::append_vertex(const quad_vertex& v, const vector<int, 2>& texture_size) {
  // Window pixels to normalised device coordinates over the whole window (the viewport).
  const double w = static_cast<double>(settings.pixel_size.x) * 65536.0;
  // Positions come in 1/65536 pixel. In a window 800 wide, pixel 200 becomes 200 / 800 * 2 - 1 =
  // -0.5. Here y still grows downwards; the vertex shader turns it round, and covered_pixels
  // relies on this form.
  const double h = static_cast<double>(settings.pixel_size.y) * 65536.0;
  const float x = static_cast<float>(v.x / w * 2.0 - 1.0);
  const float y = static_cast<float>(v.y / h * 2.0 - 1.0);
  float s = 0.0f, t = 0.0f;
  // Untextured draws come with size (0, 0) and keep zero coordinates, which also avoids a division
  // by zero.
  if (texture_size.x > 0 && texture_size.y > 0) {
    s = static_cast<float>(v.u / (static_cast<double>(texture_size.x) * 65536.0));
    t = static_cast<float>(v.v / (static_cast<double>(texture_size.y) * 65536.0));
  }
  vertices_.insert(vertices_.end(), {x, y, s, t});
}

namespace {

// The store and texture a draw samples: none for untextured draws (no native bitmap, one of
// another driver, or one without a store).
struct draw_source {
  bitmap_data* store = nullptr;
  gl_name texture = 0;
  std::uint64_t serial = 0;
  vector<int, 2> size{0, 0};
};

draw_source source_of(native_bitmap* n) {
  // The cast gives null both for no bitmap and for another driver's.
  auto* b = dynamic_cast<opengl3_bitmap*>(n);
  if (!b || !b->data()) return {};
  return {b->data(), b->texture(), b->serial(), b->texture_size()};
}

}  // namespace

void opengl3_display_impl::draw_textured_quad(const quad& corners, native_bitmap* source, const draw_state& state) {
  // A draw with zero alpha is dropped here, so it does not split a batch either.
  if (state.alpha == 0 || state.mode < 0) return;
  const draw_source src = source_of(source);
  // A texture without texels has nothing to show.
  if (src.texture && (src.size.x == 0 || src.size.y == 0)) return;
  // Six vertices of four floats each.
  const std::size_t floats = vertices_.size() + 24;
  batch& b = batch_for(state, src.store, src.texture, src.serial, nullptr);
  b.vertex_count += 6;
  reserve_for(vertices_, floats);
  // The quad becomes two triangles that share the diagonal from corner 0 to corner 2.
  for (int i : {0, 1, 2, 0, 2, 3}) append_vertex(corners[static_cast<std::size_t>(i)], src.size);
}

void opengl3_display_impl::draw_quad(const quad& corners, native_bitmap* source, const draw_state& state,
                                     const box<int, 2>& clip) {
  static constexpr std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  // Same two triangles as draw_textured_quad, but with a clip box, so the two never share a batch.
  render_mesh(4, corners.data(), 6, indices, source, state, clip);
}

// Queues the mesh as plain triangles, one vertex for each index, so that meshes and quads can
// share the vertex array and be drawn without an index buffer. A mesh is taken whole or not at
// all.
void opengl3_display_impl::render_mesh(int vertex_count, const quad_vertex* vertices, int index_count,
                                       const std::uint16_t* indices, native_bitmap* source, const draw_state& state,
                                       const box<int, 2>& clip) {
  const box<int, 2> window{{0, 0}, settings.pixel_size};
  // Cut to the window, so that the scissor has no negative sizes and equal visible clips compare
  // equal.
  const box<int, 2> c{{std::max(clip.min.x, window.min.x), std::max(clip.min.y, window.min.y)},
                      {std::min(clip.max.x, window.max.x), std::min(clip.max.y, window.max.y)}};
  if (c.min.x >= c.max.x || c.min.y >= c.max.y || state.alpha == 0 || state.mode < 0) return;
  // Whole triangles only: a trailing part triangle would shift the triangles of later draws
  // that join the same batch.
  const int k = (index_count > 0 && indices && vertices) ? index_count - index_count % 3 : 0;
  if (k == 0) return;
  // All indices are checked before the first vertex is queued, so a bad one leaves no half mesh in
  // the batch.
  for (int i = 0; i < k; ++i) {
    if (static_cast<int>(indices[i]) >= vertex_count) {
      log_error("Mesh index %s out of range for %s vertices.", indices[i], vertex_count);
      return;
    }
  }
  const draw_source src = source_of(source);
  if (src.texture && (src.size.x == 0 || src.size.y == 0)) return;
  const std::size_t floats = vertices_.size() + static_cast<std::size_t>(k) * 4;
  batch& b = batch_for(state, src.store, src.texture, src.serial, &c);
  b.vertex_count += k;
  reserve_for(vertices_, floats);
  for (int i = 0; i < k; ++i) append_vertex(vertices[indices[i]], src.size);
}

// Uniform values belong to the program object and outlive a change of program, so what was last
// set is remembered per program. The program must be the current one, because glUniform acts on
// that.
void opengl3_display_impl::set_uniforms(shader_program& p, const batch& b, bool textured, bool second) {
  const draw_state& st = b.state;
  const std::array<const color_matrix*, 2> matrices{&st.unlit, &st.lit};
  const int colour_count = second ? 2 : 1;
  if (textured) {
    for (int i = 0; i < colour_count; ++i) {
      const color_matrix& m = *matrices[static_cast<std::size_t>(i)];
      // Matrix and offset are compared and set as one, since both come from the same color_matrix.
      if (p.matrix[static_cast<std::size_t>(i)] == m) continue;
      float columns[9], offsets[3];
      matrix_columns(m, columns);
      matrix_offsets(m, offsets);
      glUniformMatrix3fv(p.location[i == 0 ? u_colors0 : u_colors1], 1, GL_FALSE, columns);
      check("glUniformMatrix3fv");
      glUniform3fv(p.location[i == 0 ? u_color0 : u_color1], 1, offsets);
      check("glUniform3fv");
      p.matrix[static_cast<std::size_t>(i)] = m;
    }
    bind_texture(0, b.texture);
    if (p.texture_unit != 0) {
      glUniform1i(p.location[u_texture], 0);
      check("glUniform1i");
      p.texture_unit = 0;
    }
  } else {
    for (int i = 0; i < colour_count; ++i) {
      // Without a texture the matrix is applied here, once, to white; the shader then gets a
      // finished colour and needs no matrix.
      const std::uint32_t c = matrices[static_cast<std::size_t>(i)]->color_of_white();
      if (p.flat_color[static_cast<std::size_t>(i)] == c) continue;
      float v[3];
      color_vector(c, v);
      glUniform3fv(p.location[i == 0 ? u_color0 : u_color1], 1, v);
      check("glUniform3fv");
      p.flat_color[static_cast<std::size_t>(i)] = c;
    }
  }
  if (second) {
    // A size of 0 is taken as 1 to keep the division finite.
    const std::array<float, 2> inv{1.0f / static_cast<float>(std::max(light_map_size_.x, 1)),
                                   1.0f / static_cast<float>(std::max(light_map_size_.y, 1))};
    if (p.inv_screen_dim != inv) {
      glUniform2fv(p.location[u_inv_screen_dim], 1, inv.data());
      check("glUniform2fv");
      p.inv_screen_dim = inv;
    }
    bind_texture(1, light_texture_);
    if (p.light_map_unit != 1) {
      glUniform1i(p.location[u_light_map], 1);
      check("glUniform1i");
      p.light_map_unit = 1;
    }
  }
  // Alpha is a whole number up to 255 on this side and a fraction in the shader.
  if (p.alpha != st.alpha) {
    glUniform1f(p.location[u_alpha], static_cast<float>(st.alpha) / 255.0f);
    check("glUniform1f");
    p.alpha = st.alpha;
  }
}

namespace {

// A batch's triangles as whole window pixels, from its vertices (normalised device coordinates,
// four floats each). GL covers the pixels whose centres lie inside a triangle; `slack` moves the
// edges outward (positive: every pixel that may be covered) or inward (negative: only pixels that
// surely are), by a margin beyond the floats' rounding.
box<int, 2> covered_pixels(const float* v, int count, vector<int, 2> window, double slack) {
  // No vertices cover nothing, and reading v[0] would be out of bounds.
  if (count <= 0) return {};
  // The box around all the triangles, which may also hold pixels that none of them covers.
  double x0 = v[0], x1 = v[0], y0 = v[1], y1 = v[1];
  for (int i = 1; i < count; ++i) {
    x0 = std::min(x0, static_cast<double>(v[4 * i]));
    x1 = std::max(x1, static_cast<double>(v[4 * i]));
    y0 = std::min(y0, static_cast<double>(v[4 * i + 1]));
    y1 = std::max(y1, static_cast<double>(v[4 * i + 1]));
  }
  const auto pixel = [](double ndc, int size, double shift) {
    // Finds the first pixel whose centre is not before the edge. An edge at 200.5 lies on the
    // centre of pixel 200: moved outward a box starting there includes that pixel (200), moved
    // inward it starts at 201. An edge at exactly 200 gives 200 either way.
    const double p = std::ceil((ndc + 1.0) * 0.5 * size - 0.5 + shift);
    // Keeps the conversion to int in range for vertices far outside; the callers cut the box to
    // the window afterwards.
    return static_cast<int>(std::clamp(p, -1.0, static_cast<double>(size) + 1.0));
  };
  return {{pixel(x0, window.x, -slack), pixel(y0, window.y, -slack)},
          {pixel(x1, window.x, slack), pixel(y1, window.y, slack)}};
}

// Whether six vertices are the two triangles (0, 1, 2) and (0, 2, 3) of an upright rectangle, as a
// filled rectangle queues them: together they cover all of it.
bool is_upright_rectangle(const float* v) {
  // Vertices 3 and 4 must repeat 0 and 2. Exact comparison works, because equal corners go through
  // the same arithmetic in append_vertex.
  const auto x = [v](int i) { return v[4 * i]; };
  const auto y = [v](int i) { return v[4 * i + 1]; };
  if (x(3) != x(0) || y(3) != y(0) || x(4) != x(2) || y(4) != y(2)) return false;
  // A rectangle without width or height covers nothing and cannot count as filling an area.
  if (x(0) == x(2) || y(0) == y(2)) return false;
  // Corners 1 and 3 must be the other two corners; which is which depends on the direction the
  // rectangle was wound.
  const bool one_way = x(1) == x(2) && y(1) == y(0) && x(5) == x(0) && y(5) == y(2);
  const bool other_way = x(1) == x(0) && y(1) == y(2) && x(5) == x(2) && y(5) == y(0);
  return one_way || other_way;
}

// An empty box lies within anything. A box covered only by two areas together is refused, which
// costs a full redraw but never a wrong picture.
bool within_one_of(const std::vector<box<int, 2>>& boxes, const box<int, 2>& b) {
  if (b.min.x >= b.max.x || b.min.y >= b.max.y) return true;
  return std::any_of(boxes.begin(), boxes.end(), [&](const box<int, 2>& d) {
    return d.min.x <= b.min.x && d.min.y <= b.min.y && b.max.x <= d.max.x && b.max.y <= d.max.y;
  });
}

// Boxes that do not meet come out with a minimum at or past the maximum; callers test for that.
box<int, 2> clipped_to(box<int, 2> b, const box<int, 2>& limit) {
  b.min.x = std::max(b.min.x, limit.min.x);
  b.min.y = std::max(b.min.y, limit.min.y);
  b.max.x = std::min(b.max.x, limit.max.x);
  b.max.y = std::min(b.max.y, limit.max.y);
  return b;
}

// In pixels. A float between -1 and 1 is off by less than 1e-7, about 0.0002 pixel in a window
// 4000 wide, so this leaves ample room.
constexpr double pixel_slack = 1.0 / 64.0;

}  // namespace

void opengl3_display_impl::run_clear(int flags, const box<int, 2>* area) {
  // glClear obeys the scissor, so a partial redraw clears only its own area.
  set_scissor(area);
  const GLbitfield bits =
      ((flags & clear_color) ? GL_COLOR_BUFFER_BIT : 0u) | ((flags & clear_stencil) ? GL_STENCIL_BUFFER_BIT : 0u);
  if (bits) {
    bind_picture_framebuffer();
    glClear(bits);
    check("glClear");
  }
  // Clearing an incomplete framebuffer is a GL error; its failure has been logged already.
  if ((flags & clear_light_map) && bind_light_framebuffer()) {
    glClear(GL_COLOR_BUFFER_BIT);
    check("glClear (light map)");
  }
}

// Uploads the vertices once and plays the queue back in order: once without areas, or once per
// area with every clear and draw held inside it. An empty list of areas therefore draws nothing.
// The queue itself is left for the caller to keep or release.
void opengl3_display_impl::draw_queue(const std::vector<box<int, 2>>* areas) {
  // The window's framebuffer is gone with the window: GL would only fail on it.
  if (window_lost) return;
  if (!batches_.empty()) {
    const int number = next_buffer_;
    // Eight buffers take turns, 7 being followed by 0, so an upload seldom has to wait for a draw
    // that still reads the same buffer.
    next_buffer_ = (number + 1) & 7;
    const std::size_t count = vertices_.size();
    const auto bytes = static_cast<GLsizeiptr>(count * sizeof(float));
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffers_[static_cast<std::size_t>(number)]);
    // A buffer is allocated anew only when it is too small; the capacity is counted in floats, not
    // bytes.
    if (buffer_capacity_[static_cast<std::size_t>(number)] < count) {
      glBufferData(GL_ARRAY_BUFFER, bytes, vertices_.data(), GL_STREAM_DRAW);
      check("glBufferData (vertices):");
      buffer_capacity_[static_cast<std::size_t>(number)] = count;
    } else {
      glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices_.data());
      check("glBufferSubData (vertices):");
    }
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // A vertex is 16 bytes: the position at byte 0 and the texture coordinates at byte 8.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    check("load_vertices");
  }

  if (areas) {
    batch_cover_.clear();
    for (const batch& b : batches_)
      batch_cover_.push_back(covered_pixels(vertices_.data() + static_cast<std::size_t>(b.first_vertex) * 4,
                                            b.vertex_count, settings.pixel_size, pixel_slack));
  }
  const std::size_t passes = areas ? areas->size() : 1;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    const box<int, 2>* area = areas ? &(*areas)[pass] : nullptr;
    std::size_t next_clear = 0;
    // Runs one turn past the last batch, so that clears queued after it are carried out before the
    // loop ends.
    for (std::size_t i = 0;; ++i) {
      for (; next_clear < clears_.size() && clears_[next_clear].before_batch <= i; ++next_clear)
        run_clear(clears_[next_clear].flags, area);
      if (i >= batches_.size()) break;
      const batch& b = batches_[i];
      box<int, 2> scissor = b.scissor_box;
      if (area) {
        scissor = b.scissor ? clipped_to(b.scissor_box, *area) : *area;
        const box<int, 2> reach = clipped_to(batch_cover_[i], scissor);
        // The batch cannot touch this area; skipping it saves the state changes as well as the
        // draw.
        if (reach.min.x >= reach.max.x || reach.min.y >= reach.max.y) continue;
      }
      set_scissor(area || b.scissor ? &scissor : nullptr);

      check("start of do_render_mesh");
      const int mode = b.state.mode;
      const bool differ = b.state.unlit != b.state.lit;
      const bool textured = b.texture != 0;
      shader_program& p = program(2 * static_cast<int>(samples_light_map(b.state)) + static_cast<int>(textured));
      // Before set_uniforms, whose calls act on the current program.
      use_program(p.name);
      const bool second = differ && mode != blend_light_add && mode != blend_light_over;
      set_uniforms(p, b, textured, second);

      const blend_setup blend = blend_setup_for(mode);
      if (blend.light_map) {
        bind_light_framebuffer();
      } else if (current_framebuffer_ != (kept_framebuffer_ ? kept_framebuffer_ : default_framebuffer_)) {
        bind_picture_framebuffer();
      }
      set_blend(blend);

      check("before glDrawArrays");
      glDrawArrays(GL_TRIANGLES, b.first_vertex, b.vertex_count);
      check_parts("glDrawArrays (", b.first_vertex, ", ", b.vertex_count, ")");
    }
  }
}

// The batches must go before the retired textures, which they may still name. The scissor is left
// off, since clears outside the queue, such as those for new surfaces, have to reach the whole
// target.
void opengl3_display_impl::release_queue() {
  batches_.clear();
  vertices_.clear();
  clears_.clear();
  delete_retired_textures();
  if (scissor_enabled_) {
    glDisable(GL_SCISSOR_TEST);
    check("glDisable(GL_SCISSOR_TEST)");
    scissor_enabled_ = false;
  }
}

void opengl3_display_impl::flush() {
  if (batches_.empty() && clears_.empty()) return;
  // Part of the frame is now drawn, so what present finds in the queue is not the whole frame and
  // must not be kept as one.
  drawn_before_present_ = true;
  draw_queue();
  release_queue();
}

namespace {

// Whether a frame's picture follows from its commands alone (see the header).
template <class Batch>
bool self_contained(const std::vector<Batch>& batches, const std::vector<opengl3_display_impl::queued_clear>& clears,
                    const std::vector<float>& vertices, vector<int, 2> pixel_size) {
  // The window: the frame must clear it before anything else.
  if (clears.empty() || clears.front().before_batch != 0 || !(clears.front().flags & clear_color)) return false;
  // The light map: every batch that reads it (a colour draw mixing by it, or a light draw that
  // blends with what is there) must stay inside an area the frame has already set, by a clear of
  // the light map or by an opaque light-over rectangle (as a level sets each layer's ambient light).
  const box<int, 2> window{{0, 0}, pixel_size};
  // The parts of the light map this frame has set so far; nothing at first, because the map still
  // holds the last frame's light.
  std::vector<box<int, 2>> defined;
  std::size_t next_clear = 0;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    for (; next_clear < clears.size() && clears[next_clear].before_batch <= i; ++next_clear)
      if (clears[next_clear].flags & clear_light_map) defined.assign(1, window);
    const batch_key& b = batches[i];
    const bool into_light_map = blend_setup_for(b.state.mode).light_map;
    // A colour draw that ignores the light map depends only on the picture, which the first clear
    // has set.
    if (!into_light_map && !samples_light_map(b.state)) continue;
    const float* v = vertices.data() + static_cast<std::size_t>(b.first_vertex) * 4;
    const box<int, 2> limit = b.scissor ? clipped_to(b.scissor_box, window) : window;
    // At full alpha and without a texture the destination factor is 1 - 1 = 0, so the old light is
    // replaced, not mixed.
    if (into_light_map && b.state.mode == blend_light_over && b.texture_serial == 0 && b.state.alpha == 255 &&
        b.vertex_count % 6 == 0) {
      // Filled rectangles, six vertices each, which set what they cover whatever was there.
      bool rectangles = true;
      for (int k = 0; k < b.vertex_count && rectangles; k += 6) rectangles = is_upright_rectangle(v + 4 * k);
      if (rectangles) {
        // Shrunk by the slack, since only pixels that are surely set may count; the test below
        // grows its box, since any pixel that may be read has to be set.
        for (int k = 0; k < b.vertex_count; k += 6)
          defined.push_back(clipped_to(covered_pixels(v + 4 * k, 6, pixel_size, -pixel_slack), limit));
        continue;
      }
    }
    if (!within_one_of(defined, clipped_to(covered_pixels(v, b.vertex_count, pixel_size, pixel_slack), limit)))
      return false;
  }
  return true;
}

}  // namespace

bool opengl3_display_impl::shown_is_self_contained() const {
  return self_contained(shown_.batches, shown_.clears, shown_.vertices, settings.pixel_size);
}

bool opengl3_display_impl::queue_is_self_contained() const {
  return self_contained(batches_, clears_, vertices_, settings.pixel_size);
}

namespace {

// The same drawing but perhaps its vertices: state, texture, scissor and vertex count.
bool same_drawing(const batch_key& a, const batch_key& b) noexcept {
  // The serial is compared instead of the texture name, which GL can reuse. first_vertex is left
  // out, so an equal draw still matches when earlier ones grew or shrank. The scissor box counts
  // only when it is in use.
  return a.state == b.state && a.texture_serial == b.texture_serial && a.vertex_count == b.vertex_count &&
         a.scissor == b.scissor && (!a.scissor || a.scissor_box == b.scissor_box);
}

// An inverted box counts as 0 rather than as a product of negative sides; 64 bits keep a large one
// from overflowing.
std::int64_t area_of(const box<int, 2>& b) noexcept {
  return b.min.x >= b.max.x || b.min.y >= b.max.y
             ? 0
             : static_cast<std::int64_t>(b.max.x - b.min.x) * static_cast<std::int64_t>(b.max.y - b.min.y);
}

box<int, 2> union_of(const box<int, 2>& a, const box<int, 2>& b) noexcept {
  return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)},
          {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

// Boxes that only share an edge count as touching: 0..10 and 10..20 are joined.
bool touching(const box<int, 2>& a, const box<int, 2>& b) noexcept {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

// Redrawing more areas than this costs a pass over the frame's batches each.
constexpr std::size_t max_changed_areas = 4;

// Adds a changed box to a few areas that cover every box added: a box that touches an area
// grows it, and past the limit the two areas whose union grows least become one.
void add_changed(std::vector<box<int, 2>>& areas, box<int, 2> b) {
  if (area_of(b) == 0) return;
  // Starts over after each merge, because the grown box may now touch an area that was passed
  // before.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      if (!touching(areas[i], b)) continue;
      b = union_of(areas[i], b);
      areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(i));
      merged = true;
      break;
    }
  }
  areas.push_back(b);
  if (areas.size() <= max_changed_areas) return;
  std::size_t best_i = 0, best_j = 1;
  std::int64_t best_growth = -1;
  for (std::size_t i = 0; i < areas.size(); ++i)
    for (std::size_t j = i + 1; j < areas.size(); ++j) {
      // The areas do not overlap, so this is the number of pixels that would be redrawn for
      // nothing. Two boxes 10 by 10 with a gap of 10 between them make a union of 300, a growth of
      // 100.
      const std::int64_t growth = area_of(union_of(areas[i], areas[j])) - area_of(areas[i]) - area_of(areas[j]);
      if (best_growth < 0 || growth < best_growth) best_growth = growth, best_i = i, best_j = j;
    }
  const box<int, 2> joined = union_of(areas[best_i], areas[best_j]);
  // The later one first: erasing best_i would shift best_j.
  areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(best_j));
  areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(best_i));
  // The joined box may touch one of the others, so it is added like a new one. The recursion ends
  // there, as at most three areas are left beside it.
  add_changed(areas, joined);
}

}  // namespace

// Collects where the queued frame may differ from the one shown, and returns whether redrawing
// just that is worth it. Light draws are counted like colour draws: a colour draw samples the
// light map at its own pixel, so changed light alters the picture only inside the same box.
bool opengl3_display_impl::changed_areas(std::vector<box<int, 2>>& areas) const {
  areas.clear();
  // A clear has no box of its own here, so any difference in flags or position means a full
  // redraw.
  if (clears_ != shown_.clears) return false;
  const vector<int, 2> size = settings.pixel_size;
  const box<int, 2> window{{0, 0}, size};
  const auto vertices_of = [](const std::vector<float>& v, const batch_key& b) {
    return v.data() + static_cast<std::size_t>(b.first_vertex) * 4;
  };
  // What a batch (or some of its triangles) may cover, inside its scissor box.
  const auto cover = [&](const batch_key& b, const float* v, int count) {
    const box<int, 2> limit = b.scissor ? clipped_to(b.scissor_box, window) : window;
    add_changed(areas, clipped_to(covered_pixels(v, count, size, pixel_slack), limit));
  };
  const auto same = [&](const batch_key& old, const batch_key& now) {
    return same_drawing(old, now) &&
           (old.vertex_count == 0 || std::memcmp(vertices_of(shown_.vertices, old), vertices_of(vertices_, now),
                                                 static_cast<std::size_t>(old.vertex_count) * 4 * sizeof(float)) == 0);
  };
  const std::size_t old_count = shown_.batches.size(), new_count = batches_.size();
  if (old_count == new_count) {
    // Batch by batch: changed triangles of a batch that draws the same way, or all of one that
    // does not.
    for (std::size_t i = 0; i < new_count; ++i) {
      const batch_key& old = shown_.batches[i];
      const batch& now = batches_[i];
      const float* ov = vertices_of(shown_.vertices, old);
      const float* nv = vertices_of(vertices_, now);
      if (!same_drawing(old, now)) {
        // Both places count: the old one has to be painted over and the new one drawn.
        cover(old, ov, old.vertex_count);
        cover(now, nv, now.vertex_count);
        continue;
      }
      for (int t = 0; t + 3 <= now.vertex_count; t += 3) {
        // Three vertices of four floats are one triangle. In a batch of many sprites, only those
        // that moved add an area.
        if (std::memcmp(ov + 4 * t, nv + 4 * t, 12 * sizeof(float)) == 0) continue;
        cover(old, ov + 4 * t, 3);
        cover(now, nv + 4 * t, 3);
      }
    }
  } else {
    // Batches added or left out: what lies between the equal batches at both ends.
    std::size_t front = 0, back = 0;
    // Limits both runs so that they never claim the same batch. From A B C to A X B C the front
    // run is 1 and the back run 2, so only X is covered.
    const std::size_t shorter = std::min(old_count, new_count);
    while (front < shorter && same(shown_.batches[front], batches_[front])) ++front;
    while (back < shorter - front && same(shown_.batches[old_count - 1 - back], batches_[new_count - 1 - back])) ++back;
    for (std::size_t i = front; i < old_count - back; ++i)
      cover(shown_.batches[i], vertices_of(shown_.vertices, shown_.batches[i]), shown_.batches[i].vertex_count);
    for (std::size_t i = front; i < new_count - back; ++i)
      cover(batches_[i], vertices_of(vertices_, batches_[i]), batches_[i].vertex_count);
  }
  // Worth it only while the areas are a small part of the window.
  std::int64_t total = 0;
  for (const box<int, 2>& a : areas) total += area_of(a);
  // Up to half the window is accepted. No areas at all also gives true, and draw_queue then makes
  // no pass.
  return total * 2 <= area_of(window);
}

void opengl3_display_impl::keep_queue_as_shown() {
  // Copies only the keys, not the references to the stores, so the shown frame keeps no bitmap
  // alive.
  shown_.batches.assign(batches_.begin(), batches_.end());
  shown_.clears = clears_;
  // Swapping avoids a copy and gives the queue the old storage to reuse. It has to follow
  // draw_queue, which uploads from vertices_, and come before release_queue, which clears what the
  // queue got in exchange.
  std::swap(shown_.vertices, vertices_);
  shown_.self_contained = shown_is_self_contained();
}

bool opengl3_display_impl::queue_repeats_shown() const {
  if (batches_.size() != shown_.batches.size() || clears_ != shown_.clears ||
      vertices_.size() != shown_.vertices.size())
    return false;
  for (std::size_t i = 0; i < batches_.size(); ++i)
    if (static_cast<const batch_key&>(batches_[i]) != shown_.batches[i]) return false;
  // The floats are compared as bytes, and an empty array is settled first because its pointer may
  // be null.
  return vertices_.empty() ||
         std::memcmp(vertices_.data(), shown_.vertices.data(), vertices_.size() * sizeof(float)) == 0;
}

// Chooses the cheapest way to show the queued frame: nothing for a repeat, the kept picture again
// if the window needs it, the changed areas, or the whole frame. Comparison needs a frame that was
// queued whole and a shown one that follows from its commands alone.
void opengl3_display_impl::present() {
  // Read and lowered in one step, so an event that arrives during this call is left for the next
  // one.
  const bool must_send = must_draw_.exchange(false);
  const bool whole_frame_queued = !std::exchange(drawn_before_present_, false);
  const bool repeatable = whole_frame_queued && shown_.self_contained;
  if (repeatable && queue_repeats_shown()) {
    // The window lost its picture (a window event): the kept one is still whole.
    if (must_send && kept_framebuffer_ && !window_lost) {
      release_queue();
      send_picture();
      return;
    }
    // If the window needs its picture but there is no kept one, the repeat falls through and is
    // drawn again.
    if (!must_send) {
      release_queue();
      return;
    }
  }
  // Only where the frame differs from the kept picture, when both follow from their commands.
  const bool in_part = repeatable && kept_framebuffer_ && queue_is_self_contained() && changed_areas(changed_);
  // Lowered until the frame is complete, so an exception while drawing cannot leave a half-drawn
  // picture marked as shown.
  shown_.self_contained = false;
  draw_queue(in_part ? &changed_ : nullptr);
  // After an early flush only the rest of the frame is here. The mark stays down then, and the
  // next frame is drawn in full.
  if (whole_frame_queued) keep_queue_as_shown();
  release_queue();
  if (window_lost) {
    // Nothing was drawn: the kept picture is not this frame's.
    shown_.self_contained = false;
    return;
  }
  send_picture();
}

void opengl3_display_impl::clear(int flags) {
  // Unknown bits are dropped, so they cannot make two equal frames differ.
  flags &= clear_color | clear_stencil | clear_light_map;
  if (flags == 0) return;
  // Clears with no draw between them become one: colour and then light map give a single entry
  // with both flags. before_batch is the number of batches queued, which is the index of the next
  // one.
  if (!clears_.empty() && clears_.back().before_batch == batches_.size())
    clears_.back().flags |= flags;
  else
    clears_.push_back({batches_.size(), flags});
}

bitmap opengl3_display_impl::read_pixels() {
  // The picture must include what is queued so far, so that is drawn first.
  flush();
  bind_picture_framebuffer();
  const int w = std::max(settings.pixel_size.x, 0), h = std::max(settings.pixel_size.y, 0);
  pixel_array pixels(box<int, 2>{{0, 0}, {w, h}}, 0u);
  // A lost window has no picture to read: a transparent one of its size stands for it.
  if (w == 0 || h == 0 || window_lost) return bitmap::from_image(pixels);
  check("unknown operation before glReadPixels");
  std::uint32_t* data = pixels.data();
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
  check("glReadPixels");
  const std::size_t row = static_cast<std::size_t>(w);
  // GL delivers the bytes red, green, blue, alpha; alpha is dropped and the top byte left 0, which
  // is opaque. The bytes 0x10, 0x20, 0x30 become 0x00102030. Going through a byte array makes this
  // independent of the machine's byte order.
  for (std::size_t i = 0; i < row * static_cast<std::size_t>(h); ++i) {
    unsigned char bytes[4];
    std::memcpy(bytes, data + i, 4);
    data[i] = (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
  }
  // GL's rows run bottom to top.
  for (std::size_t y = 0; y < static_cast<std::size_t>(h) / 2; ++y)
    std::swap_ranges(data + y * row, data + (y + 1) * row, data + (static_cast<std::size_t>(h) - 1 - y) * row);
  return bitmap::from_image(pixels);
}

}  // namespace fenmoor::glasswing::opengl3_driver
