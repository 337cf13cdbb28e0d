#pragma once
// Input channels as text: the form in which bindings are stored in the configuration ("raw_key.SPACE",
// "joy0.b3", "joy0.h0.4", "joy0.a1-s", "joy0.a2+"), its reader, the name shown to the player, and
// the scancode name table ("LCTRL", "KP_4" ...: SDL's scancode identifiers without their prefix,
// not SDL's display names).

#include <string>

#include "tallow1/interaction/input.hpp"
#include "util/qstring.hpp"

namespace fenmoor::tallow::input_sys {

// The text form; empty for kinds 0, 8, 10 and 12. A raw key without a table name is written as
// "raw_key._<scancode>" after logging "No scancode name for scancode %s.".
std::string format_raw_input_channel(const raw_input_channel& c);

// Reads a text form back; never throws. The empty text gives kind 0 silently; anything else that
// cannot be read gives kind 0 and logs "Unable to parse raw input channel: '%s'.". A text that is
// no other form is taken as an SDL key name (with or without "key.") when it is UTF-8 and the key's
// own name gives the key back. Every channel read is written by format_raw_input_channel as a text
// that reads back as the same channel.
raw_input_channel parse_raw_input_channel(const std::string& text);

// The name shown to the player ("Space", "left mouse", "joystick 0 button 3" ...); empty for kinds
// 0, 8, 10 and 12.
std::string channel_display_name(const raw_input_channel& c);

// The table name of a scancode, or the empty name.
qstring scancode_name(int scancode);
// The scancode of a table name; "_<number>" gives the number. Anything else logs
// "Unrecognized scancode: '%s'." and gives 0.
int scancode_from_name(const qstring& name);
// Adds a pair to both directions of the table (used while the table is built).
void add_scancode_name(int scancode, const qstring& name);

}  // namespace fenmoor::tallow::input_sys
