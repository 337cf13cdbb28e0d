#include "app/tests/run_velloran.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "util/fs/tests/temp_folder.hpp"

extern char** environ;

namespace fenmoor::app_testing {

run_result run_velloran(const std::vector<std::string>& arguments, const std::filesystem::path& cwd,
                        const std::map<std::string, std::optional<std::string>>& env,
                        const std::optional<std::string>& stop_at) {
  std::map<std::string, std::optional<std::string>> changes = env;
  changes.emplace("SDL_VIDEO_DRIVER", "dummy");
  changes.emplace("SDL_AUDIO_DRIVER", "dummy");
  // Under the sanitizers SDL's own lifetime allocations would read as leaks.
  if (!std::getenv("ASAN_OPTIONS")) changes.emplace("ASAN_OPTIONS", "detect_leaks=0");

  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!changes.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) environment.push_back(name + "=" + *value);

  std::vector<std::string> args{VELLORAN_EXECUTABLE};
  args.insert(args.end(), arguments.begin(), arguments.end());

  // Everything the child needs is prepared before fork.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string temp = std::filesystem::temp_directory_path().string();
  std::string out_name = temp + "/velloran_out_XXXXXX";
  std::string err_name = temp + "/velloran_err_XXXXXX";
  const int out_fd = ::mkstemp(out_name.data());
  const int err_fd = ::mkstemp(err_name.data());
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  bool stopped = false;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > std::chrono::seconds(120)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    if (stop_at && !stopped && fs::testing::slurp(err_name).find(*stop_at) != std::string::npos) {
      ::kill(child, SIGTERM);
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(out_fd);
  ::close(err_fd);

  run_result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = fs::testing::slurp(out_name);
  result.err = fs::testing::slurp(err_name);
  ::unlink(out_name.c_str());
  ::unlink(err_name.c_str());
  return result;
}

}  // namespace fenmoor::app_testing
