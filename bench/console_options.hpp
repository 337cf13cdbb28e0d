#pragma once
// The options of a benchmark's own console reporter: colours on a terminal only, as the library
// chooses them for the reporter it makes itself (a reporter made with its defaults always colours).

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace bench {

inline benchmark::ConsoleReporter::OutputOptions console_options() {
  return ::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace bench
