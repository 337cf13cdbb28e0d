/*
 * Forks and execs a program with a prepared environment, sends its output to two temporary files
 * and polls those files and the child's state. The constructor starts the child, and the later
 * calls share the child id, the wait status and the reaped flag, which ended() updates. Since
 * output lands in files, it can be reread while the child runs, and no reader has to drain a pipe.
 */
#include "app/tests/run_velloran.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "util/fs/tests/temp_folder.hpp"

extern char** environ;

namespace fenmoor::app_testing {

game_process::game_process(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                           const environment_changes& env, const std::filesystem::path& program) {
  // emplace keeps an entry that is already there, so the caller's choice wins, even a std::nullopt
  // that removes the variable.
  environment_changes changes = env;
  changes.emplace("SDL_VIDEO_DRIVER", "dummy");
  changes.emplace("SDL_AUDIO_DRIVER", "dummy");
  // Under the sanitizers SDL's own lifetime allocations would read as leaks.
  if (!std::getenv("ASAN_OPTIONS")) changes.emplace("ASAN_OPTIONS", "detect_leaks=0");

  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // A variable named in the changes is dropped here and, if it has a value, appended below, so
    // no name appears twice: with HOME changed, "HOME=/root" is cut to "HOME" and skipped.
    if (!changes.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) environment.push_back(name + "=" + *value);

  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());

  // Everything the child needs is prepared before fork.
  std::vector<char*> argv, envp;
  // The pointers lead into the strings of args and environment, so neither vector may change from
  // here until exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string temp = std::filesystem::temp_directory_path().string();
  out_name_ = temp + "/velloran_out_XXXXXX";
  err_name_ = temp + "/velloran_err_XXXXXX";
  // mkstemp writes the real name over the X's, so the members then hold the paths to read and
  // unlink.
  out_fd_ = ::mkstemp(out_name_.data());
  err_fd_ = ::mkstemp(err_name_.data());
  if (out_fd_ < 0 || err_fd_ < 0) throw std::runtime_error("mkstemp failed");

  started_ = std::chrono::steady_clock::now();
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // _exit leaves the exit handlers and buffered output copied from the test process alone; a
    // failure here or in exec shows up as status 127.
    if (::chdir(cwd.c_str()) != 0 || ::dup2(out_fd_, 1) < 0 || ::dup2(err_fd_, 2) < 0) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    // The game is started as from a terminal, whatever started the tests: an ignored disposition
    // (nohup ignores SIGHUP) or a blocked signal would be inherited through exec, and the game keeps
    // a hangup that its starter asked to ignore.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::signal(number, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

game_process::~game_process() {
  // Once reaped, the process id may belong to another process, so it must not be signalled.
  if (!reaped_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, &status_, 0);
  }
  ::close(out_fd_);
  ::close(err_fd_);
  ::unlink(out_name_.c_str());
  ::unlink(err_name_.c_str());
}

std::size_t game_process::console_count(const std::string& text) const {
  const std::string console = fs::testing::slurp(err_name_);
  std::size_t count = 0;
  // Matches do not overlap: "aa" is found twice in "aaaa".
  for (std::size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + text.size())) ++count;
  return count;
}

bool game_process::wait_for_console(const std::string& text, std::size_t times, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (console_count(text) >= times) return true;
    // Counts again because the game may have written the text between the count above and its end.
    if (ended() || std::chrono::steady_clock::now() > until) return console_count(text) >= times;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void game_process::signal(int number) {
  if (!ended()) ::kill(child_, number);
}

bool game_process::ended() {
  if (reaped_) return true;
  // WNOHANG gives 0 while the child runs. A reaped child cannot be waited for twice, hence the
  // early return above.
  const pid_t done = ::waitpid(child_, &status_, WNOHANG);
  if (done < 0) throw std::runtime_error("waitpid failed");
  reaped_ = done == child_;
  return reaped_;
}

run_result game_process::finish(std::chrono::seconds limit) {
  while (!ended()) {
    // Measured from the start of the child, not from this call, so time spent waiting earlier uses
    // up the limit.
    if (std::chrono::steady_clock::now() - started_ > limit) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status_, 0);
      reaped_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run_result result;
  result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.out = fs::testing::slurp(out_name_);
  result.err = fs::testing::slurp(err_name_);
  return result;
}

run_result run_until(game_process& game, const std::optional<std::string>& stop_at) {
  if (stop_at) {
    const auto start = std::chrono::steady_clock::now();
    // If the text never comes, this loop uses up finish()'s default limit too, and finish() then
    // kills the game.
    while (!game.ended() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
      if (game.console_count(*stop_at) > 0) {
        game.signal(SIGTERM);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return game.finish();
}

run_result run_velloran(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                        const environment_changes& env, const std::optional<std::string>& stop_at) {
  game_process game(arguments, cwd, env);
  return run_until(game, stop_at);
}

}  // namespace fenmoor::app_testing
