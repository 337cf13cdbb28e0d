// How long the game takes to show its title: the time from the start of a game process to the end
// of presenting the first picture of the title screen, with each display driver. Goal: under
// 300 ms on a quiet machine. Also the processor time used by then, by the whole process (llvmpipe
// draws on threads of its own) and by its main thread, whose figures hold on a busy machine: there
// the wall clock mostly counts the time the process waited for a processor. Peer, measured in the
// same run: the time from the process's start to the beginning of the game function (loading the
// program and its libraries, static registries), which no change to what the title loads shortens.
//
//   Xvfb :NN -screen 0 1280x800x24 -nolisten tcp &
//   DISPLAY=:NN build/bench/bench/start_to_title_bench [runs, default 5] [software|opengl3]
//
// Without DISPLAY only the software driver is measured, on SDL's dummy video driver.
//
// Each run starts this program again as a new process (so that it pays for loading the program and
// its libraries as the game does) on a fresh user folder, with SDL's dummy audio driver (a sound
// device is open, as on a player's machine). That process runs the whole game (program_main) and
// ends itself once the title's first frame is presented. The start is taken on the monotonic
// clock by the parent just before it starts the process. One run per driver before the measured
// ones is left out: it fills the system's file cache and the GL driver's shader cache. A run whose
// process failed (an X server too busy to take the connection) is tried again, twice at most.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/game_process.hpp"
#include "tallow1/game/driver/game_state.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/interaction/interaction_loop.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace fenmoor;

// Nanoseconds on a clock: the monotonic clock is the same for every process of the machine.
long long clock_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::string milliseconds_text(long long ns) { return std::to_string(static_cast<double>(ns) / 1e6); }

// ---- The measured process ----------------------------------------------------------------------

long long process_start_ns = 0;
int result_fd = -1;
long long game_start_ns = 0;
void (*game_render_frame)() = nullptr;

// The game's frame, followed, on the title's first, by the report and the end of the process.
void timed_render_frame() {
  game_render_frame();
  const gc_ptr<tallow::level> shown = tallow::game::get_current_level();
  if (!shown || shown->name != qstring("title")) return;
  const std::string line = milliseconds_text(clock_ns(CLOCK_MONOTONIC) - process_start_ns) + " " +
                           milliseconds_text(clock_ns(CLOCK_PROCESS_CPUTIME_ID)) + " " +
                           milliseconds_text(clock_ns(CLOCK_THREAD_CPUTIME_ID)) + " " +
                           milliseconds_text(game_start_ns - process_start_ns) + "\n";
  if (::write(result_fd, line.data(), line.size()) < 0) ::_exit(125);
  ::_exit(0);
}

// The game as a player starts it, in `folder`, with the title's first frame timed.
[[noreturn]] void run_game(const std::string& driver, const stdfs::path& folder) {
  bench::set_up_game_folder(driver, folder);
  tallow::interaction_loop_services& services = tallow::loop_services();
  game_render_frame = services.render_frame;
  services.render_frame = &timed_render_frame;
  game_start_ns = clock_ns(CLOCK_MONOTONIC);
  bench::run_game_on(folder, {});
}

// ---- The parent --------------------------------------------------------------------------------

struct run_result {
  double title_ms = 0;
  double cpu_ms = 0;
  double main_thread_cpu_ms = 0;
  double game_start_ms = 0;
};

// Starts this program as the measured process and waits (at most a minute) for its figures.
bool measure(const char* self, const std::string& driver, const stdfs::path& folder, run_result& out) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return false;
  std::fflush(nullptr);
  const long long start = clock_ns(CLOCK_MONOTONIC);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(pipe_ends[0]);
    const std::string start_text = std::to_string(start);
    const std::string fd_text = std::to_string(pipe_ends[1]);
    ::execl("/proc/self/exe", self, "--measured-process", driver.c_str(), folder.c_str(), start_text.c_str(), fd_text.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  pollfd p{pipe_ends[0], POLLIN, 0};
  bool ended = false;  // the process closed its end (by its exit)
  while (::poll(&p, 1, 60000) > 0) {
    const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (n <= 0) {
      ended = true;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text.c_str(), "%lf %lf %lf %lf", &out.title_ms, &out.cpu_ms, &out.main_thread_cpu_ms,
                     &out.game_start_ms) == 4;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--measured-process") {
    process_start_ns = std::atoll(argv[4]);
    result_fd = std::atoi(argv[5]);
    run_game(argv[2], argv[3]);
  }
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  if (runs < 1 || (!only.empty() && only != "software" && only != "opengl3")) {
    std::fprintf(stderr, "usage: start_to_title_bench [runs] [software|opengl3]\n");
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  const bool have_display = display && *display;
  ::setenv("SDL_VIDEO_DRIVER", have_display ? "x11" : "dummy", 1);
  ::setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  char pattern[] = "/tmp/start-to-title-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const stdfs::path work = pattern;

  std::printf("display %s; ms from the process's start to the title's first frame presented (goal < 300); "
              "processor ms by then, of the process and of its main thread; peer: ms to the start of the game "
              "function\n",
              have_display ? display : "none (SDL's dummy video driver)");
  std::printf("%-10s %8s %8s %8s %8s %8s %8s   %s\n", "driver", "median", "best", "worst", "cpu", "main cpu",
              "peer", "runs (title/cpu/main cpu/peer)");
  int failures = 0;
  for (const char* driver : {"software", "opengl3"}) {
    if (!only.empty() && only != driver) continue;
    if (!have_display && std::string(driver) == "opengl3") {
      std::printf("%-10s skipped: needs an X display\n", driver);
      continue;
    }
    std::vector<double> title, cpu, main_cpu, game_start;
    std::string listing;
    bool failed = false;
    for (int i = 0; i <= runs && !failed; ++i) {
      const stdfs::path folder = work / (std::string(driver) + "-" + std::to_string(i));
      run_result r;
      bool measured = false;
      for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
        stdfs::remove_all(folder);
        measured = measure(argv[0], driver, folder, r);
      }
      if (!measured) {
        std::printf("%-10s failed (see %s)\n", driver, (folder / "console.txt").c_str());
        failed = true;
        break;
      }
      if (i == 0) continue;  // the warm-up run
      title.push_back(r.title_ms);
      cpu.push_back(r.cpu_ms);
      main_cpu.push_back(r.main_thread_cpu_ms);
      game_start.push_back(r.game_start_ms);
      char item[96];
      std::snprintf(item, sizeof item, "%s%.0f/%.0f/%.0f/%.0f", listing.empty() ? "" : " ", r.title_ms, r.cpu_ms,
                    r.main_thread_cpu_ms, r.game_start_ms);
      listing += item;
    }
    if (failed) {
      ++failures;
      continue;
    }
    std::printf("%-10s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f   %s\n", driver, median(title),
                *std::min_element(title.begin(), title.end()), *std::max_element(title.begin(), title.end()),
                median(cpu), median(main_cpu), median(game_start), listing.c_str());
    std::fflush(stdout);
  }
  if (failures == 0) stdfs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
