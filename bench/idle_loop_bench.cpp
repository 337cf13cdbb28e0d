// What an idle game costs: the whole game (program_main) on the X display of $DISPLAY (an Xvfb
// without vsync, say), left alone for a while on the title screen and standing in the first level,
// with each display driver. Prints the game process's CPU seconds per wall second (all its threads:
// llvmpipe renders on several) and the frames it drew per second, for the game as it is and for
// its peer: the same game whose loop never sleeps between frames (as it ran before the loop learnt
// to wait for the next tick when presenting does not wait for the display).
//
//   Xvfb :NN -screen 0 1280x800x24 -nolisten tcp &
//   DISPLAY=:NN build/bench/bench/idle_loop_bench [seconds, default 10] [driver] [title|level] [paced|free]
//
// The optional words keep only the cases they name (all cases without them).
//
// Each case runs in a child process of its own with a fresh user folder: the game opens full
// screen, waits 5 s to settle (start-up, level loading), and is then measured. The child ends
// itself without shutting the game down.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/game_process.hpp"
#include "tallow1/interaction/interaction_loop.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace fenmoor;

std::atomic<long> frames_drawn{0};
void (*game_render_frame)() = nullptr;

void counting_render_frame() {
  game_render_frame();
  frames_drawn.fetch_add(1, std::memory_order_relaxed);
}

double cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct sample {
  double cpu, wall;
  long frames;
};

sample take_sample() {
  return {cpu_seconds(),
          std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
          frames_drawn.load()};
}

// The child: the game with a frame counter, measured from a second thread, which writes
// "<cores> <fps>" to `out` and ends the process.
[[noreturn]] void run_case(const std::string& driver, bool in_level, bool paced, double seconds,
                           const stdfs::path& folder, int out) {
  ::setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  bench::set_up_game_folder(driver, folder);

  tallow::interaction_loop_services& services = tallow::loop_services();
  game_render_frame = services.render_frame;
  services.render_frame = &counting_render_frame;
  if (!paced) services.sleep_until = nullptr;

  std::thread([seconds, out] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const sample a = take_sample();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const sample b = take_sample();
    const double wall = b.wall - a.wall;
    const std::string line = std::to_string((b.cpu - a.cpu) / wall) + " " +
                             std::to_string(static_cast<double>(b.frames - a.frames) / wall) + "\n";
    if (::write(out, line.data(), line.size()) < 0) ::_exit(125);
    ::_exit(0);
  }).detach();

  // An empty slot starts a new game in the first level.
  bench::run_game_on(folder, in_level ? std::vector<std::string>{"--load-slot=0"} : std::vector<std::string>{});
}

bool measure(const std::string& driver, bool in_level, bool paced, double seconds, const stdfs::path& folder,
             double& cores, double& fps) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(pipe_ends[0]);
    run_case(driver, in_level, paced, seconds, folder, pipe_ends[1]);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(text.c_str(), "%lf %lf", &cores, &fps) == 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::printf("idle_loop_bench: needs an X display (e.g. Xvfb :NN -screen 0 1280x800x24 and DISPLAY=:NN); "
                "skipped.\n");
    return 0;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: idle_loop_bench [seconds] [software|opengl3] [title|level] [paced|free]\n");
    return 2;
  }
  const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  const auto wanted = [&](const char* driver, const char* scene, const char* loop) {
    for (const std::string& w : only)
      if (w != driver && w != scene && w != loop && (w == "software" || w == "opengl3" || w == "title" ||
                                                     w == "level" || w == "paced" || w == "free"))
        return false;
    return true;
  };
  ::setenv("SDL_VIDEO_DRIVER", "x11", 1);
  char pattern[] = "/tmp/idle-loop-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const stdfs::path work = pattern;

  std::printf("display %s, %.0f s per case; \"free\": the loop without pacing (the peer)\n", display, seconds);
  std::printf("%-10s %-7s %-6s %12s %8s\n", "driver", "scene", "loop", "cpu s/wall s", "fps");
  int failures = 0;
  for (const char* driver : {"software", "opengl3"}) {
    for (const bool in_level : {false, true}) {
      for (const bool paced : {false, true}) {
        const char* scene = in_level ? "level" : "title";
        const char* loop = paced ? "paced" : "free";
        if (!wanted(driver, scene, loop)) continue;
        double cores = 0, fps = 0;
        const stdfs::path folder = work / (std::string(driver) + "-" + scene + "-" + loop);
        if (measure(driver, in_level, paced, seconds, folder, cores, fps)) {
          std::printf("%-10s %-7s %-6s %12.2f %8.1f\n", driver, scene, loop, cores, fps);
        } else {
          std::printf("%-10s %-7s %-6s failed (see %s)\n", driver, scene, loop, (folder / "console.txt").c_str());
          ++failures;
        }
        std::fflush(stdout);
      }
    }
  }
  if (failures == 0) stdfs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
