/*
 * Keeps the phone's messages in one process-wide list and moves it into and out of saved games.
 * Script arguments become texts before they are appended, so the list holds no script values.
 * Writer and reader walk the same nested arrays and named fields in the same order, so a change to
 * one needs the same change in the other.
 */
#include "tallow1/game/driver/text_messages.hpp"

#include <utility>

#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"

namespace fenmoor::tallow {

namespace {

struct message_field_names {
  qstring text_messages{"text_messages"}, sender{"sender"}, text{"text"};
};
const message_field_names& text_messages_name_table() {
  static const message_field_names n;
  return n;
}

}  // namespace

std::vector<phone_message>& phone_messages() {
  static std::vector<phone_message> list;
  return list;
}

void add_text_message(const quillon::argument_list& args) {
  quillon::value sender = args.positional().at(0);
  quillon::value text = args.positional().at(1);
  add_text_message(sender, text);
}

void add_text_message(const quillon::value& sender, const quillon::value& text) {
  phone_messages().push_back({sender.to_istring(), text.to_istring()});
}

void clear_phone_messages() { phone_messages().clear(); }

void write_phone_messages(serializer& out) {
  const message_field_names& n = text_messages_name_table();
  out.write_field_name(n.text_messages);
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  for (const phone_message& m : phone_messages()) {
    e.begin_array();
    out.field(n.sender, m.sender);
    out.field(n.text, m.text);
    e.end_array();
  }
  e.end_array();
}

void read_phone_messages(deserializer& in) {
  const message_field_names& n = text_messages_name_table();
  // Filled apart and moved in only after the outer array has closed, so an exception part way
  // leaves the old list whole.
  std::vector<phone_message> list;
  serialization_detail::decoder& d = in.decoder();
  d.begin_array();
  while (!d.next_is_end()) {
    phone_message m;
    d.begin_array();
    in.field(n.sender, m.sender);
    in.field(n.text, m.text);
    d.end_array();
    list.push_back(std::move(m));
  }
  d.end_array();
  phone_messages() = std::move(list);
}

bool read_optional_phone_messages(deserializer& in) {
  serialization_detail::decoder& d = in.decoder();
  // The peek does not consume the name, so a different field stays in place for the next reader. A
  // matching name is taken below because read_phone_messages starts at the value.
  if (!d.next_is_field_name() || d.peek_field_name() != text_messages_name_table().text_messages) return false;
  in.expect_field(text_messages_name_table().text_messages);
  read_phone_messages(in);
  return true;
}

}  // namespace fenmoor::tallow
