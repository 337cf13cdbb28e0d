#pragma once
// The OpenGL 3 driver's start-up (window, GL 3.0 context, GLEW, fixed state, shaders, light map,
// vertex buffers) and the reporting of GL errors. GL's and SDL's headers stay in the .cpp files.

#include <memory>
#include <string>

namespace fenmoor::glasswing {

class display_impl;
struct display_settings;

// The factory of the "opengl3" driver: asks SDL for an 8-bit RGBA, double-buffered GL 3.0 context
// with an 8-bit stencil buffer and without depth buffer, opens the window, loads the GL entry points
// through GLEW, checks for OpenGL 2.0, builds the shader programs, the light map and the eight
// vertex buffers. Every failure is logged at "err" and thrown as glasswing::exception, with the
// window and context gone again.
std::unique_ptr<display_impl> init_opengl(const display_settings& s);

// Logs every pending GL error at "err" with the label in front ("OpenGL error" when the label is
// null), in the order glGetError gives them; true when there was at least one.
bool log_opengl_errors(const char* label);
// log_opengl_errors, then glasswing::exception (no message of its own) when there was an error.
void log_opengl_errors_and_throw(const char* label);

// For a caller that has already taken one error code from glGetError: logs it and every further
// pending error, then throws glasswing::exception; only logs them once the display's window is lost.
void report_opengl_errors_and_throw(const char* label, unsigned first_code);

// The reporting itself, with the error codes taken from next_error until it gives 0 (GL_NO_ERROR).
// A context that has gone bad can keep reporting errors forever, so at most 64 codes are read.
bool log_opengl_errors_from(const char* label, unsigned (*next_error)());

// The log line for one GL error code, e.g. "glClear: Invalid enum." or
// "OpenGL error: unknown error (1286).".
std::string opengl_error_text(const char* label, unsigned code);

// Seams for tests that need a GL without OpenGL 2.0 or a shader compiler that refuses the driver's
// shaders: both stay at their defaults outside tests.
struct opengl_test_overrides {
  // init_opengl acts as if GLEW reported no OpenGL 2.0.
  bool pretend_no_opengl_2_0 = false;
  // When not empty, replaces the lines every fragment shader starts with (its version line).
  std::string fragment_shader_prologue;
};
opengl_test_overrides& opengl_overrides_for_testing() noexcept;

}  // namespace fenmoor::glasswing
