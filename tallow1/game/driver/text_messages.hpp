#pragma once
// The text messages the player has received on the phone. The game owns the list because it is part
// of every saved game ("text_messages"); the phone shows it and scripts add to it.

#include <vector>

#include "quillon/argument_list.hpp"
#include "quillon/value.hpp"
#include "util/i18n/istring.hpp"

namespace fenmoor {
class serializer;
class deserializer;
}  // namespace fenmoor

namespace fenmoor::tallow {

struct phone_message {
  istring sender;
  istring text;
};

// Oldest first.
std::vector<phone_message>& phone_messages();

// "add_text_message": sender = argument 0, text = argument 1, each as a text; fewer than two
// arguments fail with the script error before anything is appended.
void add_text_message(const quillon::argument_list& args);
void add_text_message(const quillon::value& sender, const quillon::value& text);
// The game's reset.
void clear_phone_messages();
// The saved game's "text_messages": writes the field with the list, [["sender" istring, "text"
// istring], ...].
void write_phone_messages(serializer& out);
// Reads the list's value (after the field name), replacing the list; a damaged list fails through
// the deserializer and leaves the old list.
void read_phone_messages(deserializer& in);
// When the next field is "text_messages", reads it (true); otherwise leaves the list as it is.
bool read_optional_phone_messages(deserializer& in);

}  // namespace fenmoor::tallow
