#pragma once
// The classes scripts see by name: a start-up list of records, each naming a script global and
// giving the callback that builds its class object. Classes register during static
// initialisation; the scripting environment walks the list from its head when it is created and
// defines each record's global.
//
// Main thread only (static initialisation and start-up).

#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow {

using script_class_define = quillon::value (*)();

// One record per script-visible class, with static storage. At exit a record takes itself off
// the list.
struct script_class_record {
  script_class_record() = default;
  script_class_record(const script_class_record&) = delete;
  script_class_record& operator=(const script_class_record&) = delete;
  ~script_class_record();

  script_class_record* next = nullptr;
  qstring name;
  quillon::value value;  // used when there is no define callback; stays invalid for classes
  script_class_define define = nullptr;
  bool builtin = true;
};

// Fills the record (value invalid, builtin set) and pushes it at the head of the list.
void register_script_class(script_class_record& record, const qstring& name, script_class_define define);
// The head of the list: the most recent registration first.
script_class_record* script_class_list() noexcept;

}  // namespace fenmoor::tallow
