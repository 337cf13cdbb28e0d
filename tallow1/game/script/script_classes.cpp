/*
 * Keeps the script classes in a singly linked list threaded through the records themselves, so
 * registering allocates no list nodes and the records must outlive their membership.
 */
#include "tallow1/game/script/script_classes.hpp"

namespace fenmoor::tallow {

namespace {
// Constant-initialised, so registrations from other units' static initialisers find it ready.
script_class_record* list_head = nullptr;
}  // namespace

script_class_record::~script_class_record() {
  // Walks the links rather than the records, so removing the head needs no special case; a record
  // that was never registered changes nothing.
  for (script_class_record** link = &list_head; *link; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      break;
    }
  }
}

// Register a record once only: pushing the current head again would make it point to itself and
// the list endless.
void register_script_class(script_class_record& record, const qstring& name, script_class_define define) {
  record.name = name;
  record.value = quillon::value();
  record.define = define;
  record.builtin = true;
  record.next = list_head;
  list_head = &record;
}

script_class_record* script_class_list() noexcept { return list_head; }

}  // namespace fenmoor::tallow
