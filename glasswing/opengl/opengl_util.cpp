#include "glasswing/opengl/opengl_util.hpp"

#include <SDL3/SDL.h>

#include <utility>

#include "glasswing/display.hpp"
#include "glasswing/display_impl.hpp"
#include "glasswing/display_settings.hpp"
#include "glasswing/opengl/gl_driver.hpp"
#include "glasswing/opengl/gl_internal.hpp"
#include "glasswing/render_target.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace fenmoor::glasswing {

namespace {

// GL keeps one flag per kind of error, so a healthy context has only a handful pending.
constexpr int max_reported_errors = 64;

unsigned next_gl_error() { return glGetError(); }

// Once another program has destroyed the window, GL may fail on anything that touches it until the
// game has read the quit that follows: those failures must not end the game before it saves.
bool display_window_lost() {
  const display* d = display_instance.get();
  return d && d->driver() && d->driver()->window_lost;
}

// The window and context of a driver under construction, until the driver takes them.
struct half_made_window {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;

  half_made_window() = default;
  half_made_window(const half_made_window&) = delete;
  half_made_window& operator=(const half_made_window&) = delete;
  ~half_made_window() {
    if (context) SDL_GL_DestroyContext(context);
    if (window) SDL_DestroyWindow(window);
  }
};

}  // namespace

std::string opengl_error_text(const char* label, unsigned code) {
  const std::string l = label ? label : "OpenGL error";
  switch (code) {
    case GL_INVALID_ENUM:
      return l + ": Invalid enum.";
    case GL_INVALID_VALUE:
      return l + ": Invalid value.";
    case GL_INVALID_OPERATION:
      return l + ": Invalid operation.";
    case GL_STACK_OVERFLOW:
      return l + ": Stack overflow.";
    case GL_STACK_UNDERFLOW:
      return l + ": Stack underflow.";
    case GL_OUT_OF_MEMORY:
      return l + ": Out of memory.";
    case GL_TABLE_TOO_LARGE:
      return l + ": Table too large.";
    default:
      return l + ": unknown error (" + std::to_string(code) + ").";
  }
}

bool log_opengl_errors_from(const char* label, unsigned (*next_error)()) {
  bool any = false;
  for (int n = 0; n < max_reported_errors; ++n) {
    const unsigned code = next_error();
    if (code == GL_NO_ERROR) break;
    any = true;
    log_error(opengl_error_text(label, code));
  }
  return any;
}

bool log_opengl_errors(const char* label) { return log_opengl_errors_from(label, &next_gl_error); }

void log_opengl_errors_and_throw(const char* label) {
  if (log_opengl_errors(label)) FENMOOR_THROW(exception());
}

void report_opengl_errors_and_throw(const char* label, unsigned first_code) {
  if (first_code != GL_NO_ERROR) log_error(opengl_error_text(label, first_code));
  log_opengl_errors(label);
  if (display_window_lost()) return;
  FENMOOR_THROW(exception());
}

opengl_test_overrides& opengl_overrides_for_testing() noexcept {
  static opengl_test_overrides overrides;
  return overrides;
}

std::unique_ptr<display_impl> init_opengl(const display_settings& s) {
  using opengl3_driver::opengl3_display_impl;
  auto driver = std::make_unique<opengl3_display_impl>(s);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  // The display's stencil buffer (what clear's stencil flag clears). Having one also keeps Mesa's
  // llvmpipe (the GL of every machine without a GPU) off its "linear" rasterizer, which serves
  // only windows without depth and stencil: in Mesa 22.3 that path draws flat colours into the
  // window wrongly once the light map's framebuffer has been cleared or drawn into, until the
  // window is cleared again (their channels rotate from pixel to pixel: black comes out as red,
  // green and blue stripes).
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);

  half_made_window made;
  made.window = display_settings::create_window(s, SDL_WINDOW_OPENGL);
  if (!made.window) {
    log_error("Failed to open window.");
    FENMOOR_THROW(exception());
  }
  made.context = SDL_GL_CreateContext(made.window);
  if (!made.context) {
    log_error("Failed to create OpenGL context.");
    FENMOOR_THROW(exception());
  }
  // Swaps wait for the vertical retrace where the system has one; a refusal changes nothing else.
  SDL_GL_SetSwapInterval(1);

  // GLEW as Debian builds it loads the GL entry points and then the GLX ones; on a context made
  // through EGL the second step reports that there is no GLX display, with GL itself fully loaded.
  const GLenum glew = glewInit();
  if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
    log_error("Failed to initialize glew, error = %s.", glew);
    FENMOOR_THROW(exception());
  }

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glViewport(0, 0, s.pixel_size.x, s.pixel_size.y);

  if (!GLEW_VERSION_2_0 || opengl_overrides_for_testing().pretend_no_opengl_2_0) {
    log_error("OpenGL 2.0 not supported.");
    FENMOOR_THROW(exception());
  }
  // The light map needs framebuffer objects; without them the entry points stay null and a call
  // would crash rather than fail.
  if (!glGenFramebuffers || !glBindFramebuffer || !glFramebufferTexture2D || !glCheckFramebufferStatus ||
      !glDeleteFramebuffers) {
    log_error("OpenGL framebuffer objects not supported.");
    FENMOOR_THROW(exception());
  }

  driver->window = std::exchange(made.window, nullptr);
  driver->context_ = std::exchange(made.context, nullptr);

  driver->vertex_shader_ = opengl3_driver::compile_shader(GL_VERTEX_SHADER, opengl3_driver::vertex_shader_source);

  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  driver->default_framebuffer_ = static_cast<GLuint>(framebuffer);
  driver->current_framebuffer_ = driver->default_framebuffer_;

  if (driver->light_map_size_ != s.pixel_size) driver->make_light_map();
  driver->create_surfaces();

  glGenBuffers(8, driver->vertex_buffers_.data());
  opengl_detail::check("glGenBuffers");
  glEnable(GL_BLEND);

  // The programs are made now rather than on first draw: a GL whose compiler refuses them must
  // fail here, where the display can still fall back to another driver.
  for (int variant = 0; variant < 4; ++variant) driver->program(variant);
  return driver;
}

}  // namespace fenmoor::glasswing
