// GL error reporting (the texts, the order of several pending errors, the throw) and the OpenGL
// driver's start-up failures: without OpenGL 2.0, or with shaders the compiler refuses, the display
// falls back to the software driver with the reason logged. The parts that need GL run under X11
// and are skipped without an X display or an OpenGL 3 context.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glasswing/tests/opengl_fixture.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::glasswing {
namespace {

using fenmoor::testing::recording_logger;

std::vector<std::string> messages(const recording_logger& log, int level) {
  std::vector<std::string> out;
  for (const auto& [l, line] : log.snapshot()) {
    if (l != level) continue;
    std::string m = line.substr(line.find("] ") + 2);
    if (!m.empty() && m.back() == '\n') m.pop_back();
    out.push_back(m);
  }
  return out;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

TEST(opengl_errors, each_code_has_its_text) {
  const struct {
    unsigned code;
    const char* text;
  } cases[] = {
      {0x0500, "glClear: Invalid enum."},      {0x0501, "glClear: Invalid value."},
      {0x0502, "glClear: Invalid operation."}, {0x0503, "glClear: Stack overflow."},
      {0x0504, "glClear: Stack underflow."},   {0x0505, "glClear: Out of memory."},
      {0x8031, "glClear: Table too large."},   {0x0506, "glClear: unknown error (1286)."},
  };
  for (const auto& c : cases) EXPECT_EQ(opengl_error_text("glClear", c.code), c.text);
  EXPECT_EQ(opengl_error_text(nullptr, 0x0500), "OpenGL error: Invalid enum.");
}

// A fake glGetError: the codes of the list, then GL_NO_ERROR.
std::vector<unsigned> pending;
unsigned next_pending() {
  if (pending.empty()) return 0;
  const unsigned c = pending.front();
  pending.erase(pending.begin());
  return c;
}

TEST(opengl_errors, every_pending_error_is_logged_in_order) {
  recording_logger log;
  pending = {0x0505, 0x0500};
  EXPECT_TRUE(log_opengl_errors_from("glTexImage2D", &next_pending));
  EXPECT_EQ(messages(log, log_level::err),
            (std::vector<std::string>{"glTexImage2D: Out of memory.", "glTexImage2D: Invalid enum."}));
  log.clear();
  EXPECT_FALSE(log_opengl_errors_from("glTexImage2D", &next_pending));
  EXPECT_TRUE(log.snapshot().empty());
  // A source that never runs dry (a lost context) is read a bounded number of times.
  EXPECT_TRUE(log_opengl_errors_from(nullptr, [] { return 0x0502u; }));
  EXPECT_EQ(log.snapshot().size(), 64u);
}

class opengl_start : public testing::on_x11 {};

TEST_F(opengl_start, a_gl_error_is_logged_with_its_label_and_thrown) {
  display d;
  OPEN_OPENGL_DISPLAY(d, windowed({64, 48}, 1, "opengl3"));
  recording_logger log;
  EXPECT_FALSE(log_opengl_errors("nothing pending"));
  glEnable(0x7FFF);  // not a capability
  EXPECT_THROW(log_opengl_errors_and_throw("glEnable"), exception);
  EXPECT_EQ(messages(log, log_level::err), (std::vector<std::string>{"glEnable: Invalid enum."}));
  EXPECT_NO_THROW(log_opengl_errors_and_throw("glEnable"));  // read once, gone
}

TEST_F(opengl_start, without_opengl_2_the_display_falls_back_to_software) {
  opengl_overrides_for_testing().pretend_no_opengl_2_0 = true;
  recording_logger log;
  display d;
  d.open(windowed({64, 48}, 2, "opengl3"));
  ASSERT_NE(d.driver(), nullptr);
  EXPECT_EQ(d.driver()->settings.driver, "software");
  EXPECT_NE(dynamic_cast<software_driver::sw_display_impl*>(d.driver()), nullptr);
  const std::vector<std::string> errors = messages(log, log_level::err);
  if (has_line_starting(errors, "Failed to create OpenGL context."))
    GTEST_SKIP() << "no OpenGL 3 context on this display";
  // Tried at scale 2, then at 1, then the software driver took over.
  EXPECT_EQ(errors, (std::vector<std::string>{"OpenGL 2.0 not supported.", "OpenGL 2.0 not supported."}));
}

TEST_F(opengl_start, a_refused_shader_makes_the_display_fall_back_with_the_compiler_log) {
  // The version line with a precision statement, which desktop GLSL 1.20 does not know.
  opengl_overrides_for_testing().fragment_shader_prologue = "#version 120\nprecision mediump float;\n";
  recording_logger log;
  display d;
  d.open(windowed({64, 48}, 1, "opengl3"));
  ASSERT_NE(d.driver(), nullptr);
  const std::vector<std::string> errors = messages(log, log_level::err);
  if (has_line_starting(errors, "Failed to create OpenGL context."))
    GTEST_SKIP() << "no OpenGL 3 context on this display";
  EXPECT_EQ(d.driver()->settings.driver, "software");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(has_line_starting(errors, "Failed to compile shader: ")) << errors[0];
  EXPECT_GT(errors[0].size(), std::string("Failed to compile shader: ").size());  // the compiler's own words

  // With the driver's own shaders the same display opens on OpenGL.
  opengl_overrides_for_testing() = {};
  d.open(windowed({64, 48}, 1, "opengl3"));
  EXPECT_NE(gl_driver_of(d), nullptr);
}

}  // namespace
}  // namespace fenmoor::glasswing
