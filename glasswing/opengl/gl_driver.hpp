#pragma once
// The OpenGL 3 display driver. Each drawn bitmap becomes a GL texture; every quad and mesh of a
// frame is collected as triangles in one vertex array, grouped into batches that share a draw
// state, a texture and a scissor box, and the batches are drawn when the frame is presented or read
// back. Four small shader programs (textured or not, mixing unlit and lit colours through the light
// map or not) do the colouring; the light map is a texture the size of the window's pixels that the
// light modes draw into through a framebuffer object.
//
// A frame that repeats the one on the screen is not drawn again: clears and batches are queued,
// nothing reaches GL before the present, and the present compares the frame's clears, batches
// (state, texture, scissor) and vertices with those of the frame last drawn. When they are equal,
// no window event came since, and the frame's picture follows from its own commands alone (it
// starts by clearing the window, and reads or blends the light map only where it has itself defined
// it), the queue is dropped and the window keeps its picture: no shader runs and nothing is swapped.
// A texture is known by a serial number that a new upload never repeats, so changed pixels differ.
//
// Frames are drawn into a framebuffer object of the window's size (the kept picture), which is
// copied into the window for each present. A frame that differs from the one last drawn only in
// small areas (a menu's animated cursor, a counter, a character that moves in a still scene) is
// drawn only there: the same commands, scissored to each area, over the kept picture, which
// outside those areas already holds what they draw. Both frames must follow from their own
// commands alone, as above. Without framebuffer objects for it every frame is drawn whole into the
// window.
//
// Coordinates reach the driver in window pixels (the display has applied scale and margins), so
// positions are normalised by the window's pixel size, the same size the viewport, the light map
// and the read-back have.
//
// GL's headers stay in the .cpp files: GL names are plain unsigned ints here.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glasswing/bitmap_data.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/opengl/opengl_util.hpp"

struct SDL_GLContextState;
union SDL_Event;

namespace fenmoor::glasswing::opengl3_driver {

// GLuint and GLenum.
using gl_name = unsigned int;

class opengl3_display_impl;

// One GL shader object; deleting the last reference deletes it (errors are only logged).
class shader {
public:
  explicit shader(gl_name name) noexcept : name_(name) {}
  shader(const shader&) = delete;
  shader& operator=(const shader&) = delete;
  ~shader();
  gl_name name() const noexcept { return name_; }

private:
  gl_name name_;
};

// Compiles GLSL source as a shader of the GL type (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER) and logs
// its info log ("Compiled shader: %s"). Source the compiler refuses is logged with the info log at
// "err" and thrown as glasswing::exception.
std::shared_ptr<shader> compile_shader(gl_name type, const std::string& source);

// The vertex shader shared by all programs (positions in normalised device coordinates, y down).
extern const char* const vertex_shader_source;
// The fragment shader of a program variant: 2 x lit + textured.
std::string fragment_shader_source(int variant);

// The uniforms of the programs; a variant that does not declare one has location -1 for it.
enum uniform_slot : int {
  u_colors0,
  u_color0,
  u_colors1,
  u_color1,
  u_texture,
  u_light_map,
  u_alpha,
  u_inv_screen_dim,
  uniform_slot_count,
};

// A linked program with its uniform locations and the last value given to each (a newly linked
// program's uniforms are all 0, and so are these), so that unchanged uniforms are not set again.
class shader_program {
public:
  // Links the two shaders; a link failure is logged with the info log at "err" and thrown as
  // glasswing::exception.
  shader_program(std::shared_ptr<shader> vertex, std::shared_ptr<shader> fragment);
  shader_program(const shader_program&) = delete;
  shader_program& operator=(const shader_program&) = delete;
  ~shader_program();

  gl_name name = 0;
  std::shared_ptr<shader> vertex_shader;
  std::shared_ptr<shader> fragment_shader;
  std::array<int, uniform_slot_count> location{};

  // Last values: the matrices of textured draws (u_colors* with u_color* as their offsets), the
  // flat colours of untextured draws (u_color*), the sampler units, the alpha and the light map's
  // inverse size.
  std::array<color_matrix, 2> matrix{color_matrix::zero(), color_matrix::zero()};
  std::array<std::uint32_t, 2> flat_color{0, 0};
  int texture_unit = 0;
  int light_map_unit = 0;
  int alpha = 0;
  std::array<float, 2> inv_screen_dim{0.0f, 0.0f};
};

// A bitmap's pixels as a GL texture, made on its store's first draw; the store drops it when its
// pixels change, and the display drops all of them before the driver goes.
class opengl3_bitmap final : public native_bitmap {
public:
  // Uploads the store's colour pixels (transparent where the store has none).
  opengl3_bitmap(const bitmap& source, opengl3_display_impl& driver);
  ~opengl3_bitmap() override;

  gl_name texture() const noexcept { return texture_; }
  const vector<int, 2>& texture_size() const noexcept { return size_; }
  // Unique per upload for the driver's life (GL reuses the names of deleted textures).
  std::uint64_t serial() const noexcept { return serial_; }

private:
  opengl3_display_impl& gl_driver_;
  gl_name texture_ = 0;
  std::uint64_t serial_ = 0;
  vector<int, 2> size_{0, 0};
};

// What decides the pixels a batch draws (with its vertices): a frame is compared with the one on
// the screen by these.
struct batch_key {
  draw_state state;
  // The texture's upload serial (0 untextured).
  std::uint64_t texture_serial = 0;
  int first_vertex = 0;
  int vertex_count = 0;
  bool scissor = false;
  // In window pixels, maximum exclusive.
  box<int, 2> scissor_box{};

  friend bool operator==(const batch_key&, const batch_key&) = default;
};

// Draws that share state, texture and scissor box: one glDrawArrays over consecutive vertices.
class batch : public batch_key {
public:
  batch() = default;
  batch(const draw_state& s, bitmap_data* store, gl_name texture, int first_vertex, const box<int, 2>* scissor,
        std::uint64_t texture_serial = 0);
  batch(const batch&) = delete;
  batch& operator=(const batch&) = delete;
  batch(batch&& other) noexcept;
  batch& operator=(batch&& other) noexcept;
  // Releases the store.
  ~batch();

  // Counted reference; null for untextured batches.
  bitmap_data* store = nullptr;
  // The texture as it was when the batch was opened: a store whose pixels change before the
  // frame is drawn gets a new texture, while this one is kept until the batch has been drawn.
  gl_name texture = 0;
};

// How a blend mode is drawn: into which framebuffer, with which glBlendFunc and glBlendEquation.
struct blend_setup {
  bool light_map = false;
  gl_name source_factor = 0;
  gl_name destination_factor = 0;
  gl_name equation = 0;
};
// Modes 0-6 by the table; above 6 like mode 1. Negative modes draw nothing and are never asked for.
blend_setup blend_setup_for(int mode) noexcept;

class opengl3_display_impl final : public display_impl {
public:
  // Only the settings and the starting state; init_opengl makes the window, the context and the
  // GL objects.
  explicit opengl3_display_impl(const display_settings& s);
  // Deletes every GL object, then the context; the base destroys the window.
  ~opengl3_display_impl() override;

  // Viewport, light map (when the pixel size changed), default framebuffer.
  void create_surfaces() override;
  std::unique_ptr<native_bitmap> make_native_bitmap(const bitmap& source) override;
  // A mesh of two triangles, scissored to the clip box.
  void draw_quad(const quad& corners, native_bitmap* source, const draw_state& state, const box<int, 2>& clip) override;
  // Queues the indexed triangles, scissored to the clip box (cut to the window). Nothing for alpha
  // 0, an empty clip, or a negative mode; an index beyond the vertices is logged at "err" and the
  // mesh dropped; a trailing part triangle is ignored.
  void render_mesh(int vertex_count, const quad_vertex* vertices, int index_count, const std::uint16_t* indices,
                   native_bitmap* source, const draw_state& state, const box<int, 2>& clip) override;
  void draw_textured_quad(const quad& corners, native_bitmap* source, const draw_state& state) override;
  // Draws the queue, swaps, and clears the back buffer when there are margins; or, when the
  // frame repeats the one on the screen (see above), drops the queue and leaves the window as it is.
  void present() override;
  // 1 colour, 2 stencil, 4 light map. Queued after the draws queued before it, so that the clear
  // comes after them as it was called.
  void clear(int flags) override;
  // Draws the queue and reads the window's pixels back as opaque words, top row first.
  bitmap read_pixels() override;

  // Draws every queued clear and batch and empties the queue. A GL error throws
  // glasswing::exception and leaves the queue as it was. A frame drawn in part before its present
  // is always presented.
  void flush();

  // A clear queued before the batch of that index (after every batch when it equals their number).
  struct queued_clear {
    std::size_t before_batch = 0;
    int flags = 0;
    friend bool operator==(const queued_clear&, const queued_clear&) = default;
  };

  // ---- inspection ----
  const std::vector<batch>& batches() const noexcept { return batches_; }
  const std::vector<queued_clear>& clears() const noexcept { return clears_; }
  // Four floats per vertex: x, y in normalised device coordinates, s, t texture coordinates.
  const std::vector<float>& vertices() const noexcept { return vertices_; }
  // The vertex buffer the next flush uploads into (they are used in rotation).
  int next_buffer() const noexcept { return next_buffer_; }
  bool has_program(int variant) const noexcept { return programs_[static_cast<std::size_t>(variant)] != nullptr; }
  const vector<int, 2>& light_map_size() const noexcept { return light_map_size_; }
  SDL_GLContextState* context() const noexcept { return context_; }

private:
  friend std::unique_ptr<display_impl> glasswing::init_opengl(const display_settings& s);
  friend class opengl3_bitmap;

  // The program of a variant, linked on first use.
  shader_program& program(int variant);
  void make_light_map();
  // The framebuffer frames are drawn into: the kept picture's, or the window's without one.
  void bind_picture_framebuffer();
  // Makes the kept picture the window's size; without one when GL cannot make it (logged).
  void make_kept_picture();
  void delete_kept_picture();
  // Copies the kept picture into the window (when there is one) and swaps.
  void send_picture();
  // The GL scissor box, or none.
  void set_scissor(const box<int, 2>* area);
  // False when GL finds the light framebuffer incomplete (logged).
  bool bind_light_framebuffer();
  void bind_texture(int unit, gl_name texture);
  void use_program(gl_name name);
  void set_blend(const blend_setup& b);
  // Unbinds a texture from the units that hold it (before it is deleted).
  void forget_texture(gl_name texture);
  // Deletes a bitmap's texture, or keeps it until the next flush when a queued batch draws it.
  void retire_texture(gl_name texture);
  void delete_retired_textures();

  // The batch a draw goes into: the last one when it matches, else a new one.
  batch& batch_for(const draw_state& state, bitmap_data* store, gl_name texture, std::uint64_t texture_serial,
                   const box<int, 2>* scissor);
  // Appends one vertex in normalised coordinates.
  void append_vertex(const quad_vertex& v, const vector<int, 2>& texture_size);
  void set_uniforms(shader_program& p, const batch& b, bool textured, bool second);
  // Issues the queued clears and batches in their order, leaving the queue in place; with areas,
  // once per area, everything scissored to it (batches that cannot reach it left out).
  void draw_queue(const std::vector<box<int, 2>>* areas = nullptr);
  // Empties the queue (releasing the batches' stores) and deletes the textures retired meanwhile.
  void release_queue();
  void run_clear(int flags, const box<int, 2>* area);

  // The frame last drawn and presented whole, as its commands.
  struct drawn_frame {
    std::vector<batch_key> batches;
    std::vector<queued_clear> clears;
    std::vector<float> vertices;
    // Its picture follows from these commands alone, whatever the window and light map held.
    bool self_contained = false;
  };
  // Moves the queue's commands into shown_ (the vertices by a swap) and judges them.
  void keep_queue_as_shown();
  bool queue_repeats_shown() const;
  bool shown_is_self_contained() const;
  bool queue_is_self_contained() const;
  // The window areas (at most a few, together a small part of the window) outside which the
  // queued frame draws exactly what the frame last drawn drew; false when there are none such.
  bool changed_areas(std::vector<box<int, 2>>& areas) const;
  // Called by SDL for every event: a window event of this window makes the next present draw.
  static bool watch_window_events(void* self, SDL_Event* event);

  SDL_GLContextState* context_ = nullptr;
  bool has_margins_ = false;
  std::shared_ptr<shader> vertex_shader_;
  std::array<std::shared_ptr<shader>, 4> fragment_shaders_;
  std::array<std::unique_ptr<shader_program>, 4> programs_;
  gl_name light_texture_ = 0;
  gl_name light_framebuffer_ = 0;
  bool light_framebuffer_complete_ = false;
  gl_name default_framebuffer_ = 0;
  gl_name kept_framebuffer_ = 0;
  gl_name kept_color_ = 0;
  gl_name kept_stencil_ = 0;
  vector<int, 2> kept_size_{-1, -1};
  std::vector<box<int, 2>> changed_;
  std::vector<box<int, 2>> batch_cover_;
  vector<int, 2> light_map_size_{0, 0};
  gl_name current_program_ = 0;
  gl_name current_framebuffer_ = 0;
  int active_unit_ = 0;
  std::array<gl_name, 2> unit_texture_{0, 0};
  std::array<gl_name, 2> blend_function_{0, 0};
  box<int, 2> scissor_box_{};
  bool scissor_enabled_ = false;
  gl_name blend_equation_;
  std::array<gl_name, 8> vertex_buffers_{};
  std::array<std::size_t, 8> buffer_capacity_{};
  int next_buffer_ = 0;
  std::vector<batch> batches_;
  std::vector<float> vertices_;
  std::vector<gl_name> retired_textures_;
  std::vector<queued_clear> clears_;
  drawn_frame shown_;
  // Part of the frame now queued was drawn by a flush before the present.
  bool drawn_before_present_ = false;
  std::atomic<bool> must_draw_{true};
  std::uint64_t next_texture_serial_ = 1;
};

}  // namespace fenmoor::glasswing::opengl3_driver
