// Interned names against plain strings in a hash set: interning a known text (hit), interning a
// text nobody holds any more (a recurring temporary: its unused entry is taken back), interning a
// text never seen (new: the entry is made), copying handles and comparing them. Ends with a
// summary of qstring time / std::string time per pair.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/kept_times.hpp"
#include "util/qstring.hpp"

namespace {

using fenmoor::qstring;

// Names shaped like the system's: attribute, state and sound names of 4 to 30 characters.
std::vector<std::string> make_texts(const char* prefix, int n) {
  std::vector<std::string> texts;
  texts.reserve(n);
  for (int i = 0; i < n; ++i)
    texts.push_back(std::string(prefix) + "_name_" + std::to_string(i * 7919 % 100003));
  return texts;
}

constexpr int text_count = 4096;

void intern_hit(benchmark::State& state) {
  const auto texts = make_texts("hit", text_count);
  std::vector<qstring> held(texts.begin(), texts.end());  // keep the entries alive
  std::size_t i = 0;
  for (auto _ : state) {
    qstring q(texts[i++ % text_count]);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(intern_hit);

void set_find_hit(benchmark::State& state) {
  const auto texts = make_texts("hit", text_count);
  std::unordered_set<std::string> set(texts.begin(), texts.end());
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = set.find(texts[i++ % text_count]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(set_find_hit);

void intern_miss(benchmark::State& state) {
  // Nothing else holds these texts: each handle is the only one, and the end of the iteration
  // leaves the entry unused; the text comes round again 4096 interns later.
  const auto texts = make_texts("miss", text_count);
  std::size_t i = 0;
  for (auto _ : state) {
    qstring q(texts[i++ % text_count]);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(intern_miss);

void set_insert_erase_miss(benchmark::State& state) {
  // The set holds as many other texts as the pool holds predefined names.
  const auto texts = make_texts("miss", text_count);
  const auto others = make_texts("hit", 1562);
  std::unordered_set<std::string> set(others.begin(), others.end());
  std::size_t i = 0;
  for (auto _ : state) {
    auto [it, inserted] = set.insert(texts[i++ % text_count]);
    benchmark::DoNotOptimize(inserted);
    set.erase(it);
  }
}
BENCHMARK(set_insert_erase_miss);

// Texts that come round only after a million others: the pool has reclaimed their entries long
// before, so each intern makes a new one (and the set inserts and erases).
constexpr int new_text_count = 1 << 20;

std::vector<std::string> make_new_texts() {
  std::vector<std::string> texts;
  texts.reserve(new_text_count);
  for (int i = 0; i < new_text_count; ++i) texts.push_back("new_name_" + std::to_string(i));
  return texts;
}

void intern_new(benchmark::State& state) {
  const auto texts = make_new_texts();
  std::size_t i = 0;
  for (auto _ : state) {
    qstring q(texts[i++ % new_text_count]);
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(intern_new);

void set_insert_erase_new(benchmark::State& state) {
  const auto texts = make_new_texts();
  const auto others = make_texts("hit", 1562);
  std::unordered_set<std::string> set(others.begin(), others.end());
  std::size_t i = 0;
  for (auto _ : state) {
    auto [it, inserted] = set.insert(texts[i++ % new_text_count]);
    benchmark::DoNotOptimize(inserted);
    set.erase(it);
  }
}
BENCHMARK(set_insert_erase_new);

void copy_qstring(benchmark::State& state) {
  const qstring q("copy_benchmark_some_state_name");
  for (auto _ : state) {
    qstring c = q;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(copy_qstring);

void copy_string(benchmark::State& state) {
  const std::string s("copy_benchmark_some_state_name");
  for (auto _ : state) {
    std::string c = s;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(copy_string);

void equal_qstring(benchmark::State& state) {
  const auto texts = make_texts("eq", 64);
  std::vector<qstring> a(texts.begin(), texts.end()), b(texts.begin(), texts.end());
  std::size_t i = 0;
  for (auto _ : state) {
    bool e = a[i % 64] == b[(i * 5) % 64];
    ++i;
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(equal_qstring);

void equal_string(benchmark::State& state) {
  const auto a = make_texts("eq", 64);
  const auto b = make_texts("eq", 64);
  std::size_t i = 0;
  for (auto _ : state) {
    bool e = a[i % 64] == b[(i * 5) % 64];
    ++i;
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(equal_string);

class summary_reporter : public bench::kept_times_reporter {
public:
  void print_summary() const {
    const std::pair<const char*, const char*> pairs[] = {
        {"intern_hit", "set_find_hit"},
        {"intern_miss", "set_insert_erase_miss"},
        {"intern_new", "set_insert_erase_new"},
        {"copy_qstring", "copy_string"},
        {"equal_qstring", "equal_string"},
    };
    std::printf("\nqstring / std::string (below 1 means qstring is faster):\n");
    for (const auto& [q, s] : pairs) {
      auto a = ns_.find(q), b = ns_.find(s);
      if (a == ns_.end() || b == ns_.end() || b->second <= 0) continue;
      std::printf("  %-14s / %-22s %6.2f\n", q, s, a->second / b->second);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return bench::run_and_summarise<summary_reporter>(argc, argv); }
