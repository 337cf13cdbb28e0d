#pragma once
// The game's name, version and the texts that identify it to the desktop and to the user.

namespace fenmoor::tallow::app_info {

inline constexpr const char* title = "Velloran Demo";
inline constexpr const char* version = "1.1.1";
// The title without the demo suffix: names the user-data folder.
inline constexpr const char* short_title = "Velloran";
inline constexpr const char* organisation = "Fenmoor";
// The data project the game reads.
inline constexpr const char* project_name = "wendlark_demo";
// Reverse-domain application identifier; the "%s" is the project name.
inline constexpr const char* identifier_pattern = "com.example.fenmoor.%s";
inline constexpr const char* legal_notice = "Copyright (C) 2026 Fenmoor. All rights reserved.";
inline constexpr const char* web_address = "https://velloran.example/";

}  // namespace fenmoor::tallow::app_info
