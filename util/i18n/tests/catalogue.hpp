#pragma once
// Message catalogues for tests, compiled from PO text by the system's msgfmt (gettext is installed
// by tools/setup-deps.sh).

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "util/fs/tests/temp_folder.hpp"

namespace fenmoor::testing {

// The MO bytes of the PO entries (a UTF-8 header is put in front), in the given byte order.
inline std::string make_mo(const std::string& po, bool big_endian = false) {
  fs::testing::temp_folder work;
  work.put("in.po", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + po);
  const std::string command = std::string("msgfmt --endianness=") + (big_endian ? "big" : "little") + " -o '" +
                              (work / "out.mo").string() + "' '" + (work / "in.po").string() + "'";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("msgfmt failed (gettext is installed by tools/setup-deps.sh): " + command);
  return fs::testing::slurp(work / "out.mo");
}

}  // namespace fenmoor::testing
