#pragma once
// GL's headers and the checked-call helpers, for the OpenGL driver's own .cpp files only: nothing
// else includes this, so GLEW's large header stays out of the rest of the build.

#include <GL/glew.h>

#include <sstream>
#include <string>

#include "glasswing/opengl/opengl_util.hpp"

namespace fenmoor::glasswing::opengl_detail {

// After a GL call: nothing when GL has no error pending, else every pending error is logged with
// the label and glasswing::exception is thrown.
inline void check(const char* label) {
  const GLenum first = glGetError();
  if (first != GL_NO_ERROR) report_opengl_errors_and_throw(label, first);
}

// The same with a label made of parts ("glScissor(" box ")"); the text is only put together when
// there is something to report, so the common path costs one glGetError.
template <class... Parts>
void check_parts(const Parts&... parts) {
  const GLenum first = glGetError();
  if (first == GL_NO_ERROR) return;
  std::ostringstream label;
  (label << ... << parts);
  report_opengl_errors_and_throw(label.str().c_str(), first);
}

}  // namespace fenmoor::glasswing::opengl_detail
