#pragma once
// The scope of a benchmark run whose loops make the collector log: starts the services once and
// mutes the console meanwhile, so that the figures measure the work, not the terminal (the lines
// are still formatted).

#include <iostream>
#include <streambuf>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"

namespace bench {

class null_buffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class bench_scope {
public:
  bench_scope() {
    if (!fenmoor::garbage_collector::get()) fenmoor::auto_init::initialize_all();
    saved_ = std::cerr.rdbuf(&sink_);
  }
  ~bench_scope() { std::cerr.rdbuf(saved_); }

private:
  null_buffer sink_;
  std::streambuf* saved_;
};

}  // namespace bench
