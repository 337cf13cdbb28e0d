#include "app/entry.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include <signal.h>
#include <unistd.h>

#include <SDL3/SDL_init.h>
#include <boost/format.hpp>

#include "app/app_info.hpp"
#include "app/failure_report.hpp"
#include "app/game_main.hpp"
#include "app/run_main.hpp"
#include "util/process.hpp"

namespace fenmoor {

int run_unit_tests() {
  static constexpr char message[] = "Not compiled with unit tests.\n";
  std::fwrite(message, 1, sizeof message - 1, stderr);
  std::fflush(stderr);
  return 1;
}

namespace tallow {

namespace {

// A closed terminal (SIGHUP) or its quit key (SIGQUIT) is a request to quit like SIGTERM, which SDL
// turns into a quit event: the game then saves the game in progress before it ends. Only
// async-signal-safe calls here.
void quit_as_on_termination(int) {
  const int saved = errno;
  ::kill(::getpid(), SIGTERM);
  errno = saved;
}

void treat_hangup_and_quit_as_termination() {
  struct sigaction action {};
  action.sa_handler = &quit_as_on_termination;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    // A signal ignored by whoever started the game (nohup) stays ignored.
    if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

}  // namespace

std::string version_text() {
  return (boost::format("%s %s\n%s\n") % app_info::title % app_info::version % app_info::legal_notice).str() +
         app_info::web_address + "\n";
}

void set_app_metadata() {
  const std::string identifier = (boost::format(app_info::identifier_pattern) % app_info::project_name).str();
  // Metadata only decorates what the desktop shows; a refusal changes nothing for the game.
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_NAME_STRING, app_info::title);
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_VERSION_STRING, app_info::version);
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_IDENTIFIER_STRING, identifier.c_str());
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_CREATOR_STRING, app_info::organisation);
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_COPYRIGHT_STRING, app_info::legal_notice);
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_URL_STRING, app_info::web_address);
  SDL_SetAppMetadataProperty(SDL_PROP_APP_METADATA_TYPE_STRING, "game");
}

int program_main(int argc, char** argv) {
  // A file that would grow past the process's file size limit (ulimit -f) must make that one write
  // fail, as a full disk does, so that the writer keeps the old file and the player is told: the
  // default action of the signal ends the game in the middle of a save.
  std::signal(SIGXFSZ, SIG_IGN);
  treat_hangup_and_quit_as_termination();
  allow_failure_message_boxes();
  set_app_metadata();

  int (*game_function)() = &game_main;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (argument == "--version" || argument == "-version" || argument == "-v") {
      // Answered before anything is set up: no folder, no log file.
      const std::string text = version_text();
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      return 0;
    }
    if (argument == "--unit-tests") game_function = &run_unit_tests;
  }

  if (command_line_arguments.empty()) set_command_line_arguments(argc, argv);
  return do_run_main(game_function);
}

}  // namespace tallow
}  // namespace fenmoor
