// The interpreter's fast paths: reuse of finished call contexts, the direct item calls on lists and
// dicts, and the table dispatch. Each must be invisible to scripts and to the host: the same
// results, the same errors, and no context that anything still holds is ever handed to a new call.

#include <gtest/gtest.h>

#include <functional>
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quillon/builtins.hpp"
#include "quillon/class.hpp"
#include "quillon/dict.hpp"
#include "quillon/eval.hpp"
#include "quillon/function.hpp"
#include "quillon/fused_runs.hpp"
#include "quillon/interpreter_internal.hpp"
#include "quillon/list.hpp"
#include "quillon/module.hpp"
#include "quillon/tests/module_test_fixture.hpp"
#include "quillon/tests/parser_test_support.hpp"

namespace fenmoor::quillon {
namespace {

using test::assembler;
using test::obj;
using test::raw_code;

// The host side of the scripts: keeps, captures or watches the calling context, fails, or calls
// back into a script function from native code.
//   wait()            keeps the calling context and suspends the script
//   capture()         answers a new list holding the calling context
//   watch()           keeps a weak reference to the calling context; answers null
//   fail()            raises "host failed"
//   hand_back()       keeps the calling context and hands control straight to its caller, the
//                     way a returning call does, though the calling context stops mid-call
//   call_back(f, x)   answers f(x), run through call_method from here
class host_object : public object {
public:
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override {
    const std::string& n = name.text();
    if (n == "wait") {
      kept.push_back(context);
      return value();
    }
    if (n == "capture") return value(object_ptr(list_object::make({value(object_ptr(context))})));
    if (n == "watch") {
      watched.emplace_back(context);
      return null_object();
    }
    if (n == "fail") FENMOOR_THROW(error("host failed"));
    if (n == "hand_back") {
      kept.push_back(context);
      return value(object_ptr(context->chained));
    }
    if (n == "call_back")
      return quillon::call_method(args.first(), context->globals, qstring("op_call"), argument_list(args.get(1)));
    return object::call_method(context, name, args);
  }
  void visit_references(reference_visitor visitor) override {
    for (auto& c : kept) visitor(c);
  }

  std::vector<gc_ptr<execution_context>> kept;
  std::vector<weak_gc_ptr<execution_context>> watched;
};

const char* const module_text = R"(
function add(a, b) { return a + b; }
function chain(n) { var x = n * 2; var y = add(x, 1); return y; }
# Many short calls, each returning through its caller: the pattern the context pool serves.
function many(n) {
  var i = 0;
  var s = 0;
  while (i < n) {
    s = s + add(i, chain(i));
    i += 1;
  }
  return s;
}
function walker(tag) {
  var items = [tag];
  items.append(tag + 1);
  host.wait();
  items.append(add(tag, 100));
  return items;
}
function yielder(n) {
  var mine = [n, 'yielder'];
  host.hand_back();
  return mine;
}
function yield_caller(n) { var r = yielder(n); return n * 2; }
function failing(n) {
  var mark = [n, 'mark'];
  host.fail();
  return n;
}
var fail_deep = function (n) { return n == 0 ? failing(7) : 1 + fail_deep(n - 1); };
var depth = function (n) { return n == 0 ? 0 : 1 + depth(n - 1); };
var fib = function (n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); };
var held = [0];
function grab(n) {
  var local = n * 3;
  held.append(host.capture());
  return local;
}
function watched(n) { host.watch(); return n + 1; }
function add_one(x) { return chain(x) + 1; }
function nested_back(x) { return host.call_back(add_one, x) + 1; }
function via_native(x) { return host.call_back(add_one, x) + host.call_back(nested_back, x); }
function fail_at(n, k) { return n == k ? failing(n) : chain(n); }

class fake_list : object {
  function op_get_item(i) { return i * 10; }
  function append(x) { return 'appended'; }
  function op_set_item(k, v) { return 'set'; }
}
# A key whose hash is no number: hashing it fails in the dict, not in the script.
class odd_key : object { function op_hash() { return 'text'; } }
# A key whose hashing and comparing write into the dict being searched.
class meddler : object {
  var target = null;
  var seen = 0;
  function op_hash() { this.seen += 1; this.target[this.seen] = 'hash'; return 5; }
  function op_eq(other) { this.target['eq'] = 'x'; return true; }
}
# A key whose hashing overwrites a string key the dict already holds.
class string_meddler : object {
  var target = null;
  function op_hash() { this.target['x'] = 'hash'; return 5; }
}

# Fast and slow instructions in loops: int arithmetic and comparisons take the fast paths; floats,
# strings and calls the general ones.
function mixed(n) {
  var i = 0;
  var ints = 0;
  var floats = 0.0;
  var text = '';
  var xs = [i];  # not constant: a new list and dict on every call
  var d = {'k': i};
  while (i < n) {
    ints = ints + i * 3 - (i & 1) + (i | 2) - (i ^ 1);
    floats = floats + i / 2.0;
    if (i % 4 == 0) text = text + 'x';
    xs.append(i);
    d['k'] = d['k'] + xs[i];
    if (i == 13) host.fail();
    i += 1;
  }
  return [ints, floats, text, xs.size, d['k']];
}
)";

class fast_paths_fixture : public test::module_test_fixture {
protected:
  void SetUp() override {
    start_environment();
    host = gc_new<host_object>();
    env->define_builtin(qstring("host"), value(object_ptr(host)));
    import_module("m", module_text);
  }
  std::string text_of(const std::string& text) { return eval(text).to_string(); }

  // many(n) in closed form: the sum of i + 2i + 1.
  static int many_expected(int n) { return 3 * n * (n - 1) / 2 + n; }
  // Enough further calls to cycle the pool many times over.
  void churn() {
    for (int round = 0; round < 5; ++round) ASSERT_EQ(eval("many(40)"), value(many_expected(40)));
  }

  gc_ptr<host_object> host;
};

// ---------------------------------------------------------------------------------------------
// Reuse of finished call contexts

using interpreter_fast_paths_pool = fast_paths_fixture;

TEST_F(interpreter_fast_paths_pool, suspended_contexts_stay_intact_and_resume) {
  // More suspended calls than the pool holds, each with its own stack and caller.
  constexpr int count = 12;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(eval("walker(" + std::to_string(i * 10) + ")").is_invalid());
  ASSERT_EQ(host->kept.size(), static_cast<std::size_t>(count));
  std::vector<std::string> before;
  for (const auto& c : host->kept) before.push_back(c->describe() + c->chained->describe());

  churn();
  for (int i = 0; i < count; ++i) {
    const auto& c = host->kept[static_cast<std::size_t>(i)];
    EXPECT_EQ(c->describe() + c->chained->describe(), before[static_cast<std::size_t>(i)]) << i;
  }

  // Resumed out of order, with calls in between: each finishes its own list.
  std::vector<gc_ptr<execution_context>> kept = std::move(host->kept);
  host->kept.clear();
  for (int i = count - 1; i >= 0; --i) {
    gc_ptr<execution_context> resumed = kept[static_cast<std::size_t>(i)];
    kept[static_cast<std::size_t>(i)] = nullptr;
    const int tag = i * 10;
    EXPECT_EQ(execution_context::run(resumed).to_string(),
              std::string("[").append(std::to_string(tag)) + ", " + std::to_string(tag + 1) + ", " +
                  std::to_string(tag + 100) + ", ]");
    EXPECT_FALSE(resumed);
    EXPECT_EQ(eval("many(10)"), value(many_expected(10)));
  }
}

TEST_F(interpreter_fast_paths_pool, a_context_stopped_while_its_caller_goes_on_stays_intact) {
  // The driver sees the hand-over to the caller as a return; the host's reference keeps the
  // stopped context out of reuse.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(eval("yield_caller(" + std::to_string(i) + ")"), value(2 * i));
  ASSERT_EQ(host->kept.size(), 10u);
  std::vector<std::string> before;
  for (const auto& c : host->kept) {
    ASSERT_TRUE(c->code_object);
    ASSERT_GE(c->stack.size(), 2u);
    before.push_back(c->describe());
  }
  churn();
  for (std::size_t i = 0; i < host->kept.size(); ++i) {
    EXPECT_EQ(host->kept[i]->describe(), before[i]) << i;
    EXPECT_EQ(host->kept[i]->stack[1].to_string(), "[" + std::to_string(i) + ", 'yielder', ]");
  }
}

TEST_F(interpreter_fast_paths_pool, a_saved_suspended_context_saves_the_same_and_resumes) {
  ASSERT_TRUE(eval("walker(3)").is_invalid());
  ASSERT_EQ(host->kept.size(), 1u);
  gc_ptr<execution_context> kept = host->kept[0];
  host->kept.clear();

  auto save = [&](std::string& text) {
    auto graph = list_object::make({obj(kept)});
    return test::round_trip(
        graph, serializer::text_mode,
        [&](serializer& out) {
          env->export_named_objects(out);
          out.names_by_object[host] = "host";
        },
        [&](deserializer& in) {
          env->export_named_objects(in);
          in.named_objects_by_name["host"] = host;
        },
        &text);
  };
  std::string first;
  auto read = gc_ptr<list_object>(save(first));
  ASSERT_TRUE(read);
  churn();
  std::string second;
  save(second);
  EXPECT_EQ(first, second);

  // The copy read before the further calls and the original both finish the call.
  gc_ptr<execution_context> loaded = read->elements()[0].to_ptr<execution_context>();
  ASSERT_TRUE(loaded);
  read = nullptr;
  churn();
  EXPECT_EQ(execution_context::run(loaded).to_string(), "[3, 4, 103, ]");
  EXPECT_EQ(execution_context::run(kept).to_string(), "[3, 4, 103, ]");
}

TEST_F(interpreter_fast_paths_pool, a_context_an_error_carries_stays_intact) {
  for (const char* call : {"failing(4)", "fail_deep(20)"}) {
    const test::context_error e = test::capture_context([&] { eval(call); });
    ASSERT_TRUE(e.thrown) << call;
    EXPECT_EQ(e.message, "host failed");
    ASSERT_TRUE(e.context);
    const std::string before = e.context->describe();
    std::vector<std::string> callers;
    for (auto c = e.context->chained; c; c = c->chained) callers.push_back(c->describe());
    churn();
    EXPECT_EQ(e.context->describe(), before) << call;
    std::vector<std::string> after;
    for (auto c = e.context->chained; c; c = c->chained) after.push_back(c->describe());
    EXPECT_EQ(after, callers) << call;
    // The innermost context is failing's: its argument and the list it made.
    ASSERT_GE(e.context->stack.size(), 2u);
    EXPECT_EQ(e.context->stack[1].to_string(), std::string(call) == "failing(4)" ? "[4, 'mark', ]" : "[7, 'mark', ]");
  }
  // fail_deep's chain: 21 calls of it and failing's caller context above the top level.
  const test::context_error deep = test::capture_context([&] { eval("fail_deep(20)"); });
  ASSERT_TRUE(deep.context);
  int links = 0;
  for (auto c = deep.context->chained; c; c = c->chained) ++links;
  EXPECT_GE(links, 21);
}

TEST_F(interpreter_fast_paths_pool, contexts_held_by_script_values_stay_intact) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(eval("grab(" + std::to_string(i) + ")"), value(i * 3));
  const gc_ptr<list_object> held = eval("held").to_ptr<list_object>();
  ASSERT_TRUE(held);
  ASSERT_EQ(held->size(), 11u);
  std::vector<std::string> before;
  for (std::size_t i = 1; i < held->size(); ++i) {
    const gc_ptr<list_object> box = held->elements()[i].to_ptr<list_object>();
    ASSERT_TRUE(box);
    const gc_ptr<execution_context> c = box->elements()[0].to_ptr<execution_context>();
    ASSERT_TRUE(c);
    // The finished call's locals are still there.
    ASSERT_GE(c->stack.size(), 2u);
    EXPECT_EQ(c->stack[1], value(static_cast<int>(i - 1) * 3));
    before.push_back(c->describe());
  }
  churn();
  for (std::size_t i = 1; i < held->size(); ++i) {
    const gc_ptr<list_object> box = held->elements()[i].to_ptr<list_object>();
    EXPECT_EQ(box->elements()[0].to_ptr<execution_context>()->describe(), before[i - 1]) << i;
  }
}

TEST_F(interpreter_fast_paths_pool, a_weakly_referenced_context_is_released_not_reused) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(eval("watched(" + std::to_string(i) + ")"), value(i + 1));
  ASSERT_EQ(host->watched.size(), 10u);
  churn();
  // Nothing but the weak references held the finished calls: they are gone, not recycled.
  for (const auto& w : host->watched) EXPECT_TRUE(w.expired());

  // A weak reference next to a strong one: the context survives, unchanged.
  ASSERT_TRUE(eval("walker(1)").is_invalid());
  gc_ptr<execution_context> kept = host->kept.back();
  weak_gc_ptr<execution_context> weak(kept);
  host->kept.clear();
  const std::string before = kept->describe();
  churn();
  EXPECT_EQ(weak.lock(), kept);
  EXPECT_EQ(kept->describe(), before);
}

TEST_F(interpreter_fast_paths_pool, recursion_errors_and_native_reentry_give_the_same_results) {
  EXPECT_EQ(eval("depth(3000)"), value(3000));
  EXPECT_EQ(eval("fib(18)"), value(2584));
  // Errors at every point of a loop of calls, each followed by normal calls.
  for (int k = 0; k < 12; ++k) {
    const test::caught f = test::capture([&] { eval("fail_deep(" + std::to_string(k) + ")"); });
    EXPECT_EQ(f.message, "host failed") << k;
    for (int n = 0; n < 12; ++n) {
      if (n == k) {
        EXPECT_EQ(test::capture([&] { eval("fail_at(" + std::to_string(n) + ", " + std::to_string(k) + ")"); }).message,
                  "host failed");
      } else {
        EXPECT_EQ(eval("fail_at(" + std::to_string(n) + ", " + std::to_string(k) + ")"), value(2 * n + 1));
      }
    }
    EXPECT_EQ(eval("depth(50)"), value(50));
  }
  // add_one(x) = 2x + 2; nested_back(x) = add_one(x) + 1; via_native = 4x + 5, both through
  // call_method from a native method, one of them nested twice.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(eval("via_native(" + std::to_string(x) + ")"), value(4 * x + 5)) << x;
  EXPECT_EQ(eval("fib(15)"), value(610));
  EXPECT_EQ(eval("many(100)"), value(many_expected(100)));

  // The same from the host's side: native calls whose top-level contexts are reused between
  // calls, failing calls between them.
  const value via_native = eval("via_native");
  const value fail_deep = eval("fail_deep");
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(call_method(via_native, globals, qstring("op_call"), argument_list(value(x))), value(4 * x + 5)) << x;
    const test::caught failed =
        test::capture([&] { call_method(fail_deep, globals, qstring("op_call"), argument_list(value(x))); });
    EXPECT_EQ(failed.message, "host failed");
  }
}

// ---------------------------------------------------------------------------------------------
// Direct item calls on lists and dicts

using interpreter_fast_paths_items = fast_paths_fixture;

// What an evaluation gave: its result's text, or the error's kind and message.
std::string outcome(const std::function<value()>& f) {
  std::string text;
  const test::caught c = test::capture([&] { text = f().to_string(); });
  if (!c.thrown) return text;
  return (c.script_error ? "error: " : "data error: ") + c.message;
}

TEST_F(interpreter_fast_paths_items, direct_and_general_calls_agree) {
  // Each row: a call the direct path takes, and the same call forced onto the general path by a
  // keyword argument (ignored by the containers) or a star argument.
  struct row {
    const char* direct;
    const char* general;
    const char* expected;
  };
  const row rows[] = {
      {"[5, 6, 7][1]", "[5, 6, 7].op_get_item(1, :unused 0)", "6"},
      {"[5, 6, 7][2]", "[5, 6, 7].op_get_item(*[2])", "7"},
      {"[5, 6, 7][3]", "[5, 6, 7].op_get_item(3, :unused 0)", "data error: Index out of range."},
      {"[5, 6, 7][-1]", "[5, 6, 7].op_get_item(*[-1])", "data error: Index out of range."},
      {"[][0]", "[].op_get_item(0, :unused 0)", "data error: Index out of range."},
      {"[5, 6, 7]['a']", "[5, 6, 7].op_get_item('a', :unused 0)", "error: type error: not an integer"},
      {"[5, 6, 7][null]", "[5, 6, 7].op_get_item(null, :unused 0)", nullptr},
      {"[5, 6, 7][1.5]", "[5, 6, 7].op_get_item(1.5, :unused 0)", nullptr},
      {"{'a': 1}['a']", "{'a': 1}.op_get_item('a', :unused 0)", "1"},
      {"{'a': 1}['b']", "{'a': 1}.op_get_item(*['b'])", "data error: Key not found in mapping."},
      {"{'a': 1}[1]", "{'a': 1}.op_get_item(1, :unused 0)", "data error: Key not found in mapping."},
      {"{1: 'one'}[1.0]", "{1: 'one'}.op_get_item(1.0, :unused 0)", nullptr},
      {"{'a': 1}[[1]]", "{'a': 1}.op_get_item([1], :unused 0)", nullptr},
      {"{'a': 1}[{}]", "{'a': 1}.op_get_item({}, :unused 0)", nullptr},
      {"{'a': 1}[null]", "{'a': 1}.op_get_item(null, :unused 0)", nullptr},
      {"[1].append(2)", "[1].append(2, :unused 0)", "null"},
      {"{}.op_set_item('k', 5)", "{}.op_set_item('k', 5, :unused 0)", "5"},
      {"{}.op_set_item([1], 5)", "{}.op_set_item([1], 5, :unused 0)", nullptr},
      {"{}.op_set_item(odd_key(), 5)", "{}.op_set_item(odd_key(), 5, :unused 0)", "error: type error: not an integer"},
      {"{'a': 1}[odd_key()]", "{'a': 1}.op_get_item(odd_key(), :unused 0)", nullptr},
      // Not the containers' own types, or not the counts the direct path takes: the general path
      // either way, with the object's own methods.
      {"fake_list()[4]", "fake_list().op_get_item(4, :unused 0)", "40"},
      {"fake_list().append(1)", "fake_list().append(*[1])", "'appended'"},
      {"fake_list().op_set_item(1, 2)", "fake_list().op_set_item(1, 2, :unused 0)", "'set'"},
      {"'abc'[1]", "'abc'.op_get_item(1, :unused 0)", nullptr},
      {"[5, 6].op_get_item(1, 0)", "[5, 6].op_get_item(1, 0, :unused 0)", "6"},
      {"{'a': 1}.op_get_item('a', 0)", "{'a': 1}.op_get_item('a', 0, :unused 0)", "1"},
      {"[5].append()", "[5].append(:unused 0)", nullptr},
      {"{}.op_set_item('k')", "{}.op_set_item('k', :unused 0)", nullptr},
      {"{'a': 1}.contains('a')", "{'a': 1}.contains('a', :unused 0)", "true"},
      {"{'a': 1}.contains('b')", "{'a': 1}.contains(*['b'])", "false"},
      {"{0: 1}.contains(0)", "{0: 1}.contains(0, :unused 0)", "true"},
      {"{'a': 1}.contains([1])", "{'a': 1}.contains([1], :unused 0)", nullptr},
      {"{'a': 1}.contains(odd_key())", "{'a': 1}.contains(odd_key(), :unused 0)", nullptr},
      {"{'a': 1}.contains()", "{'a': 1}.contains(:unused 0)", nullptr},
      {"[5, 6].op_set_item(1, 9)", "[5, 6].op_set_item(1, 9, :unused 0)", "9"},
      {"[5, 6].op_set_item(2, 9)", "[5, 6].op_set_item(*[2, 9])", "data error: Index out of range."},
      {"[5, 6].op_set_item(-1, 9)", "[5, 6].op_set_item(-1, 9, :unused 0)", "data error: Index out of range."},
      {"[5, 6].op_set_item('a', 9)", "[5, 6].op_set_item('a', 9, :unused 0)", "error: type error: not an integer"},
      {"[5, 6].op_set_item(0)", "[5, 6].op_set_item(0, :unused 0)", nullptr},
      {"function(xs) { xs[1] = xs; return xs.size; }([5, 6])", "function(xs) { xs.op_set_item(1, xs, :u 0); return xs.size; }([5, 6])", "2"},
      // A computed index: the element replaced in place, the item the assignment's value.
      {"function(xs, i) { var v = (xs[i + 1] = 'v'); return [v, xs]; }([5, 6, 7], 0)", "function(xs, i) { var v = xs.op_set_item(i + 1, 'v', :u 0); return [v, xs]; }([5, 6, 7], 0)", "['v', [5, 'v', 7, ], ]"},
      {"function(xs, i) { xs[i - 1] = [i]; return xs; }([5, 6], 2)", "function(xs, i) { xs.op_set_item(i - 1, [i], :u 0); return xs; }([5, 6], 2)", "[5, [2, ], ]"},
      {"function(xs, i) { xs[i + 1] = 0; return xs; }([5, 6], 1)", "function(xs, i) { xs.op_set_item(i + 1, 0, :u 0); return xs; }([5, 6], 1)", "data error: Index out of range."},
      {"function(xs, i) { xs[i * 1.0] = 0; return xs; }([5, 6], 1)", "function(xs, i) { xs.op_set_item(i * 1.0, 0, :u 0); return xs; }([5, 6], 1)", nullptr},
      // As statements, with the value and the key both computed: numbers over numbers, strings and
      // lists over other values, dict entries by computed keys, and what the direct form leaves
      // to the general path.
      {"function(xs, i) { xs[i + 1] = xs[i]; xs[i] = i * 2; xs[i + 2] = xs[i + 1] < 6; return xs; }([5, 6, 7], 0)",
       "function(xs, i) { xs.op_set_item(i + 1, xs[i], :u 0); xs.op_set_item(i, i * 2, :u 0);"
       " xs.op_set_item(i + 2, xs[i + 1] < 6, :u 0); return xs; }([5, 6, 7], 0)",
       "[0, 5, true, ]"},
      {"function(xs, i) { xs[i + 1] = 'v' + i; xs[i + 1] = [i]; xs[i] = xs[i + 1]; xs[i + 1] = i; return xs; }(['a', 'b'], 0)",
       "function(xs, i) { xs.op_set_item(i + 1, 'v' + i, :u 0); xs.op_set_item(i + 1, [i], :u 0);"
       " xs.op_set_item(i, xs[i + 1], :u 0); xs.op_set_item(i + 1, i, :u 0); return xs; }(['a', 'b'], 0)",
       "[[0, ], 0, ]"},
      {"function(d, k) { d[k + 1] = 'one'; d['k' + k] = d[k + 1]; d[k + 1] = k; return d; }({}, 0)",
       "function(d, k) { d.op_set_item(k + 1, 'one', :u 0); d.op_set_item('k' + k, d[k + 1], :u 0);"
       " d.op_set_item(k + 1, k, :u 0); return d; }({}, 0)",
       "{'k0': 'one', 1: 0, }"},
      {"function(d, k) { d[[k]] = 1; return d; }({}, 0)", "function(d, k) { d.op_set_item([k], 1, :u 0); return d; }({}, 0)", nullptr},
      {"function(xs, i) { xs[i + 2] = 1; return xs; }([5, 6], 0)", "function(xs, i) { xs.op_set_item(i + 2, 1, :u 0); return xs; }([5, 6], 0)", "data error: Index out of range."},
      {"function(xs, i) { xs[i - 1] = 1; return xs; }([5, 6], 0)", "function(xs, i) { xs.op_set_item(i - 1, 1, :u 0); return xs; }([5, 6], 0)", "data error: Index out of range."},
      {"function(f, i) { f[i + 1] = 2; return f[i]; }(fake_list(), 3)", "function(f, i) { f.op_set_item(i + 1, 2, :u 0); return f[i]; }(fake_list(), 3)", "30"},
      {"function(d) { return d.get_default('a', 0); }({'a': 1})", "function(d) { return d.get_default('a', 0, :u 0); }({'a': 1})", "1"},
      {"function(d) { return d.get_default('b', 7); }({'a': 1})", "function(d) { return d.get_default(*['b', 7]); }({'a': 1})", "7"},
      {"function(d) { return d.get_default('b'); }({'a': 1})", "function(d) { return d.get_default('b', :u 0); }({'a': 1})", "null"},
      {"function(d) { return d.get_default(0, 'x'); }({0: 'zero'})", "function(d) { return d.get_default(0, 'x', :u 0); }({0: 'zero'})", "'zero'"},
      {"function(d) { return d.get_default([1], 2); }({'a': 1})", "function(d) { return d.get_default([1], 2, :u 0); }({'a': 1})", nullptr},
      {"function(d) { return d.get_default(odd_key(), 2); }({'a': 1})", "function(d) { return d.get_default(odd_key(), 2, :u 0); }({'a': 1})", nullptr},
      {"function(d) { return d.get_default(); }({'a': 1})", "function(d) { return d.get_default(:u 0); }({'a': 1})", nullptr},
      {"function(d) { return d.get_default('a', 1, 2); }({'a': 1})", "function(d) { return d.get_default('a', 1, 2, :u 0); }({'a': 1})", "1"},
      // Lists found and given as the fallback, and a dict that only the receiver holds, which goes
      // as the answer takes its place.
      {"function(d) { return [d.get_default('a', [0]), d.get_default('b', [0])]; }({'a': [1]})",
       "function(d) { return [d.get_default('a', [0], :u 0), d.get_default('b', [0], :u 0)]; }({'a': [1]})", "[[1, ], [0, ], ]"},
      {"function(k) { return [{'a': [k]}.get_default('a', 0), {k: [k]}.get_default(k)]; }(3)",
       "function(k) { return [{'a': [k]}.get_default('a', 0, :u 0), {k: [k]}.get_default(k, :u 0)]; }(3)", "[[3, ], [3, ], ]"},
      // Int keys past the dense part (sparse and negative) are found as ints: never as an equal
      // double or bool, and an int never finds a double or bool key.
      {"{1000: 'a'}[1000]", "{1000: 'a'}.op_get_item(1000, :unused 0)", "'a'"},
      {"{-5: 'n'}[-5]", "{-5: 'n'}.op_get_item(*[-5])", "'n'"},
      {"{1000: 'a'}[1000.0]", "{1000: 'a'}.op_get_item(1000.0, :unused 0)", "data error: Key not found in mapping."},
      {"{1000.0: 'a'}[1000]", "{1000.0: 'a'}.op_get_item(1000, :unused 0)", "data error: Key not found in mapping."},
      {"{true: 't', 1000: 'a'}[1]", "{true: 't', 1000: 'a'}.op_get_item(1, :unused 0)", "data error: Key not found in mapping."},
      {"{1: 'one', 1000: 'a'}[true]", "{1: 'one', 1000: 'a'}.op_get_item(true, :unused 0)", "data error: Key not found in mapping."},
      {"{1000: 'a'}.contains(1000.0)", "{1000: 'a'}.contains(1000.0, :unused 0)", "false"},
      {"{1000: 'a'}.contains(999)", "{1000: 'a'}.contains(*[999])", "false"},
      {"function(d) { return d.get_default(-1, 'x'); }({-1: 'm'})", "function(d) { return d.get_default(-1, 'x', :u 0); }({-1: 'm'})", "'m'"},
      {"function(d, k) { return d.contains(k); }({70000: 1}, 70000)", "function(d, k) { return d.contains(k, :u 0); }({70000: 1}, 70000)", "true"},
      // contains and get_default with the key in a local: present, missing, of another kind.
      {"function(d, k) { var m = k + 'x'; return [d.contains(k), d.get_default(k), d.contains(m), d.get_default(m)]; }({'a': [1]}, 'a')",
       "function(d, k) { var m = k + 'x'; return [d.contains(k, :u 0), d.get_default(k, :u 0), d.contains(m, :u 0), d.get_default(m, :u 0)]; }({'a': [1]}, 'a')",
       "[true, [1, ], false, null, ]"},
      {"function(d, k) { var m = k + 1; return [d.contains(k), d.get_default(k), d.contains(m), d.get_default(m)]; }({5: 'five'}, 5)",
       "function(d, k) { var m = k + 1; return [d.contains(k, :u 0), d.get_default(k, :u 0), d.contains(m, :u 0), d.get_default(m, :u 0)]; }({5: 'five'}, 5)",
       "[true, 'five', false, null, ]"},
      {"function(d, k) { return [d.contains(k), d.get_default(k)]; }({1: 'one'}, 1.0)",
       "function(d, k) { return [d.contains(k, :u 0), d.get_default(k, :u 0)]; }({1: 'one'}, 1.0)", "[false, null, ]"},
      {"function(d, k) { return d[k]; }({70000: 1}, 70000.0)", "function(d, k) { return d.op_get_item(k, :u 0); }({70000: 1}, 70000.0)", "data error: Key not found in mapping."},
      // Set, overwritten and read again, beside a dense part and an equal double key.
      {"function(d) { d[70000] = 1; d[70000] = 2; d[-3] = 4; d[0] = 5; d[70000.0] = 6; return [d[70000], d[-3], d[0], d[70000.0], d.size]; }({})",
       "function(d) { d.op_set_item(70000, 1, :u 0); d.op_set_item(70000, 2, :u 0); d.op_set_item(-3, 4, :u 0);"
       " d.op_set_item(0, 5, :u 0); d.op_set_item(70000.0, 6, :u 0);"
       " return [d.op_get_item(70000, :u 0), d.op_get_item(-3, :u 0), d.op_get_item(0, :u 0), d.op_get_item(70000.0, :u 0), d.size]; }({})",
       "[2, 4, 5, 6, 4, ]"},
      // A sparse key that later joins the dense part, and string keys beside other kinds.
      {"function(d) { d[2] = 'c'; d[1] = 'b'; d[0] = 'a'; return [d[2], d.contains(2), d.size]; }({})",
       "function(d) { d.op_set_item(2, 'c', :u 0); d.op_set_item(1, 'b', :u 0); d.op_set_item(0, 'a', :u 0);"
       " return [d.op_get_item(2, :u 0), d.contains(2, :u 0), d.size]; }({})",
       "['c', true, 3, ]"},
      // pop: the last element, or null for an empty list; the list shrinks.
      {"[5, 6].pop()", "[5, 6].pop(:unused 0)", "6"},
      {"[].pop()", "[].pop(:unused 0)", "null"},
      {"function(xs) { var a = xs.pop(); var b = xs.pop(); var c = xs.pop(); return [a, b, c, xs]; }(['x', [1]])",
       "function(xs) { var a = xs.pop(:u 0); var b = xs.pop(:u 0); var c = xs.pop(:u 0); return [a, b, c, xs]; }(['x', [1]])",
       "[[1, ], 'x', null, [], ]"},
      {"[5, 6].pop(1)", "[5, 6].pop(1, :unused 0)", "6"},
      // The list's only holder is the receiver the element replaces.
      {"[[7]].pop()", "[[7]].pop(:unused 0)", "[7, ]"},
      {"function(k) { var xs = [k]; xs.pop(); return [xs.pop(), xs]; }(3)",
       "function(k) { var xs = [k]; xs.pop(:u 0); return [xs.pop(:u 0), xs]; }(3)", "[null, [], ]"},
      {"[].empty()", "[].empty(:unused 0)", "true"},
      {"function(xs) { var e = xs.empty(); xs.pop(); return [e, xs.empty()]; }([0])",
       "function(xs) { var e = xs.empty(*[]); xs.pop(*[]); return [e, xs.empty(*[])]; }([0])", "[false, true, ]"},
      {"fake_list().empty()", "fake_list().empty(:unused 0)", nullptr},
      {"fake_list().pop()", "fake_list().pop(:unused 0)", nullptr},
  };
  for (const row& r : rows) {
    const std::string direct = outcome([&] { return eval(r.direct); });
    const std::string general = outcome([&] { return eval(r.general); });
    EXPECT_EQ(direct, general) << r.direct;
    if (r.expected) {
      EXPECT_EQ(direct, r.expected) << r.direct;
    }
  }
}

TEST_F(interpreter_fast_paths_items, container_state_and_argument_order_match) {
  // The same sequence of writes through both paths leaves the same containers.
  const char* const direct_program =
      "function(d, xs) { d['a'] = 1; d[2] = 'two'; d['a'] = d['a'] + 10; d.op_set_item('b', 3);"
      " xs.append(d['a']); xs.append(xs); xs.append(xs[0]); return [d, xs.size, xs[0], xs[2]]; }({}, [])";
  const char* const general_program =
      "function(d, xs) { d.op_set_item('a', 1, :u 0); d.op_set_item(2, 'two', :u 0);"
      " d.op_set_item('a', d.op_get_item('a', :u 0) + 10, :u 0); d.op_set_item(*['b', 3]);"
      " xs.append(d.op_get_item('a', :u 0), :u 0); xs.append(xs, :u 0); xs.append(xs.op_get_item(0, :u 0), :u 0);"
      " return [d, xs.size, xs.op_get_item(0, :u 0), xs.op_get_item(2, :u 0)]; }({}, [])";
  const std::string direct = outcome([&] { return eval(direct_program); });
  EXPECT_EQ(direct, outcome([&] { return eval(general_program); }));
  EXPECT_EQ(direct, "[{'a': 11, 2: 'two', 'b': 3, }, 3, 11, 11, ]");
  // An assignment answers the value assigned.
  EXPECT_EQ(text_of("function(d) { var r = (d['k'] = 9); return [r, d['k']]; }({})"), "[9, 9, ]");
}

TEST_F(interpreter_fast_paths_items, an_error_leaves_the_same_stack_and_context_state) {
  env->sources["errs"] =
      "import m;\n"
      "function direct_list(xs) { var keep = 'k'; return xs[5]; }\n"
      "function general_list(xs) { var keep = 'k'; return xs.op_get_item(5, :u 0); }\n"
      "function direct_dict(d) { var keep = 'k'; return d['missing']; }\n"
      "function general_dict(d) { var keep = 'k'; return d.op_get_item(*['missing']); }\n"
      "function direct_set(d) { var keep = 'k'; d[odd_key()] = 2; return 0; }\n"
      "function general_set(d) { var keep = 'k'; d.op_set_item(odd_key(), 2, :u 0); return 0; }\n"
      "function direct_get(d) { var keep = 'k'; return d[odd_key()]; }\n"
      "function general_get(d) { var keep = 'k'; return d.op_get_item(*[odd_key()]); }\n"
      "function direct_type(xs) { var keep = 'k'; return xs['one']; }\n"
      "function general_type(xs) { var keep = 'k'; return xs.op_get_item('one', :u 0); }\n"
      "function direct_list_set(xs) { var keep = 'k'; xs[5] = 2; return 0; }\n"
      "function general_list_set(xs) { var keep = 'k'; xs.op_set_item(5, 2, :u 0); return 0; }\n"
      "function direct_computed_set(xs) { var keep = 'k'; xs[xs.size + 4] = 2; return 0; }\n"
      "function general_computed_set(xs) { var keep = 'k'; xs.op_set_item(xs.size + 4, 2, :u 0); return 0; }\n"
      "function direct_computed_dict_set(d) { var keep = 'k'; d['k' + 1] = 2; d[odd_key()] = 2; return 0; }\n"
      "function general_computed_dict_set(d) { var keep = 'k'; d['k' + 1] = 2; d.op_set_item(odd_key(), 2, :u 0); return 0; }\n"
      "function direct_contains(d) { var keep = 'k'; return d.contains(odd_key()); }\n"
      "function general_contains(d) { var keep = 'k'; return d.contains(*[odd_key()]); }\n";
  env->import_module(qstring("errs"));
  const std::pair<const char*, const char*> pairs[] = {
      {"direct_list([1, 2])", "general_list([1, 2])"},
      {"direct_dict({'a': 1})", "general_dict({'a': 1})"},
      {"direct_set({'a': 1})", "general_set({'a': 1})"},
      {"direct_get({'a': 1})", "general_get({'a': 1})"},
      {"direct_type([1])", "general_type([1])"},
      {"direct_list_set([1])", "general_list_set([1])"},
      {"direct_computed_set([1])", "general_computed_set([1])"},
      {"direct_computed_dict_set({})", "general_computed_dict_set({})"},
      {"direct_contains({'a': 1})", "general_contains({'a': 1})"},
  };
  for (const auto& [direct_call, general_call] : pairs) {
    const test::context_error direct = test::capture_context([&] { eval(direct_call); });
    const test::context_error general = test::capture_context([&] { eval(general_call); });
    ASSERT_TRUE(direct.thrown) << direct_call;
    ASSERT_TRUE(general.thrown) << general_call;
    EXPECT_EQ(direct.message, general.message) << direct_call;
    ASSERT_TRUE(direct.context && general.context) << direct_call;
    // The arguments are gone, the receiver stays on top, the context is stopped in the call.
    ASSERT_EQ(direct.context->stack.size(), general.context->stack.size()) << direct_call;
    for (std::size_t i = 0; i < direct.context->stack.size(); ++i)
      EXPECT_EQ(direct.context->stack[i].to_string(), general.context->stack[i].to_string()) << direct_call << " " << i;
    EXPECT_EQ(direct.context->stack.size(), 3u) << direct_call;
    EXPECT_FALSE(direct.context->running);
    EXPECT_FALSE(general.context->running);
  }
}

TEST_F(interpreter_fast_paths_items, loops_over_lists_see_the_list_as_it_changes) {
  const std::pair<const char*, const char*> rows[] = {
      // Appended elements are reached; removed ones end the loop early.
      {"function(xs) { var out = [xs]; out.pop(); for (x : xs) { if (x < 3) xs.append(x + 10); out.append(x); }"
       " return out; }([1, 2, 3])", "[1, 2, 3, 11, 12, ]"},
      {"function(xs) { var out = [xs]; out.pop(); for (x : xs) { xs.pop(); out.append(x); } return out; }([1, 2, 3, 4])",
       "[1, 2, ]"},
      {"function(xs) { var n = 0; for (x : xs) n += 1; return n; }([])", "0"},
      // A list that holds itself, and nested loops over one list.
      {"function(xs) { xs.append(xs); var n = 0; for (x : xs) for (y : xs) n += 1; return n; }([7])", "4"},
      // The loop keeps the list it began with: neither the loop variable nor the variable that
      // named the list steers it.
      {"function(xs) { var out = [xs]; out.pop(); for (x : xs) { out.append(x); x = 0; xs = [5]; } return out; }"
       "([1, 2, 3])", "[1, 2, 3, ]"},
      // Left by break, then walked again from its start; an element replaced ahead is read anew.
      {"function(xs) { var n = 0; for (x : xs) if (x == 2) break; for (x : xs) { xs[2] = 7; n = n * 10 + x; }"
       " return n; }([1, 2, 3])", "127"},
      // A dict's keys, taken when the loop begins, a loop left by return, and something that is no list.
      {"function(d) { var n = 0; for (k : d) n += d[k]; return n; }({'a': 1, 'b': 2})", "3"},
      {"function(d) { for (k : d) d[k + k] = 1; return d.size; }({'a': 1, 'b': 2})", "4"},
      {"function(xs) { for (x : xs) if (x > 1) return x; return -1; }([1, 5, 9])", "5"},
      {"function(x) { for (y : x) return y; }(3)", nullptr},
      // Loops one after another and one inside another, left by break, return, their end, an
      // else part and an error, each walking from the start of its own list or dict.
      {"function(xs) { var n = 0; for (x : xs) for (y : xs) { if (y > x) break; n = n * 10 + y; } return n; }"
       "([1, 2, 3])", "112123"},
      {"function(xs) { var first = function(ys) { for (y : ys) if (y > 1) return y; return 0; }; var n = 0;"
       " for (x : xs) n = n * 10 + first(xs) + x; return n; }([1, 2, 3])", "345"},
      {"function(xs) { for (x : xs) break; var n = 0; for (k : {'a': 1, 'b': 2}) n += 1; for (x : xs) n = n * 10 + x;"
       " return n; }([4, 5])", "245"},
      {"function(xs) { var n = 0; for (x : xs) { if (x == 9) break; n += x; } else n += 100; for (x : xs) n += x;"
       " return n; }([1, 2])", "106"},
      {"function() { var n = 0; for (x : [1, 2] + [3]) if (x == 2) break; for (x : [4] + [5]) n = n * 10 + x;"
       " return n; }()", "45"},
      {"function(xs) { for (x : xs) break; for (x : xs) for (y : xs) y.nope; }([1])", nullptr},
  };
  for (const auto& [program, expected] : rows) {
    const std::string got = outcome([&] { return eval(program); });
    if (expected) {
      EXPECT_EQ(got, expected) << program;
    } else {
      EXPECT_EQ(got.rfind("error: ", 0), 0u) << program << " gave " << got;
    }
  }
}

TEST_F(interpreter_fast_paths_items, keys_whose_methods_change_the_dict) {
  // The key's op_hash and op_eq write into the very dict being searched, through both paths.
  const char* const programs[][2] = {
      {"function(d) { var k = meddler(:target d); d[k] = 'v'; return [d[k], k.seen, d.size]; }({})",
       "function(d) { var k = meddler(:target d); d.op_set_item(k, 'v', :u 0);"
       " return [d.op_get_item(k, :u 0), k.seen, d.size]; }({})"},
      {"function(d) { var k = meddler(:target d); return d[k]; }({'x': 1})",
       "function(d) { var k = meddler(:target d); return d.op_get_item(k, :u 0); }({'x': 1})"},
      {"function(d) { var a = meddler(:target d); var b = meddler(:target d); d[a] = 1; d[b] = 2;"
       " return [d[a], d[b]]; }({})",
       "function(d) { var a = meddler(:target d); var b = meddler(:target d); d.op_set_item(a, 1, :u 0);"
       " d.op_set_item(b, 2, :u 0); return [d.op_get_item(a, :u 0), d.op_get_item(b, :u 0)]; }({})"},
      {"function(d) { var k = string_meddler(:target d); return d[k]; }({'x': 1})",
       "function(d) { var k = string_meddler(:target d); return d.op_get_item(k, :u 0); }({'x': 1})"},
      {"function(d) { var k = string_meddler(:target d); d[k] = 2; return d['x']; }({'x': 1})",
       "function(d) { var k = string_meddler(:target d); d.op_set_item(k, 2, :u 0); return d['x']; }({'x': 1})"},
  };
  for (const auto& p : programs) {
    const std::string direct = outcome([&] { return eval(p[0]); });
    EXPECT_EQ(direct, outcome([&] { return eval(p[1]); })) << p[0];
    // The dict refuses the change under its own search rather than searching a changed table.
    EXPECT_EQ(direct, "error: dict changed during lookup") << p[0];
  }
  churn();
}

// The general form of a program that reaches the dicts in its variable d by item syntax: each
// function renamed with "_g", the `first` rewrites made, then each read and write of d a call with
// an extra keyword argument, which takes every call the general way.
std::string general_form(std::string source, const std::vector<std::pair<const char*, const char*>>& first = {}) {
  std::vector<std::pair<const char*, const char*>> forms = {{R"(function (\w+)\()", "function $1_g("}};
  forms.insert(forms.end(), first.begin(), first.end());
  forms.insert(forms.end(), {
                                {R"(\bd\[([^\]]+)\] \+= ([^;]+);)", "d.op_set_item($1, d[$1] + $2, :u 0);"},
                                {R"(\bd\[([^\]]+)\] = ([^;]+);)", "d.op_set_item($1, $2, :u 0);"},
                                {R"(\bd\[([^\]]+)\])", "d.op_get_item($1, :u 0)"},
                                {R"(\bd\.(get_default|contains)\(([^()]+)\))", "d.$1($2, :u 0)"},
                            });
  for (const auto& [pattern, replacement] : forms) source = std::regex_replace(source, std::regex(pattern), replacement);
  return source;
}

// Dict entries found again without looking into the table: one site of a literal or computed key
// meets several dicts, dicts that grow (moving their entries) between its reads, more keys than
// the dict remembers, keys of every kind, names made again at run time, and a dict that lacks the
// key after one that had it. Each program runs in its direct form and in the general form (its
// accesses of d as calls with an extra keyword argument, which take every call the general way),
// and both must answer alike.
TEST_F(interpreter_fast_paths_items, remembered_dict_entries_answer_as_the_general_lookup) {
  const std::string direct_source = R"(
function sites(n) {
  var ds = [{'k': 1 + n * 0, 'j': 2}, {'k': 10 + n * 0}, {'j': 5, 'k': 100 + n * 0}];  # fresh dicts each call
  var total = 0;
  var i = 0;
  while (i < n) {
    var d = ds[i % 3];
    total += d['k'];
    d['k'] = d['k'] + 1;
    d['k'] += 1;
    d['n' + i] = i;
    total = total + d['k'] * 3 + d.get_default('j', 1000) + d['n' + i];
    i += 1;
  }
  return [total, ds[0]['k'], ds[1]['k'], ds[2]['k'], ds[0].size, ds[1].size, ds[2].size];
}
function spread(n) {
  var d = {};
  var names = [];
  var i = 0;
  while (i < 40) { names.append('key' + i); d['key' + i] = 0; i += 1; }
  i = 0;
  while (i < n) {
    var k = names[(i * 7) % 40];
    d[k] += i;
    d[k] = d[k] + 1;
    i += 1;
  }
  var sum = 0;
  i = 0;
  while (i < 40) { sum += d['key' + i] * (i + 1); i += 1; }
  return sum;
}
function kinds() {
  var d = {0: 'zero', 'a': 'A', 1.0: 'float', true: 'T', 2: 'two', 'b' + 'c': 'BC'};
  var keys = [0, 'a', 1.0, true, 2, 'bc', 1, 'zz', false, 2.0, 'b' + 'c', 'a'];
  var out = '';
  var i = 0;
  while (i < 36) {
    var k = keys[i % 12];
    out = out + d.get_default(k, '-') + (d.contains(k) ? '+' : '.');
    i += 1;
  }
  return out;
}
function lacking(ds) {
  var s = 0;
  var i = 0;
  while (i < ds.size) { var d = ds[i]; s += d['k']; d['k'] += 1; i += 1; }
  return s;
}
function counters(n, step) {
  var d = {};
  var i = 0;
  while (i < 40) { d[i * step % 40] = i; i += 1; }  # step 1: int keys counting up, 7: spread over the table
  i = 0;
  while (i < n) {
    var k = i * 11 % 40;
    d[k] += i;
    d[k] = d[k] + 1;
    i += 1;
  }
  var sum = 0;
  i = 0;
  while (i < 40) { sum += d[i] * (i + 1); i += 1; }
  return [sum, d.size];
}
function counted_once(d, k) {
  d[k] += 1;
  return d;
}
)";
  const std::string general_source = general_form(direct_source);
  ASSERT_EQ(general_source.find("d["), std::string::npos) << general_source;
  import_module("keys_direct", direct_source.c_str());
  import_module("keys_general", general_source.c_str());
  const std::string lacking_args = "([{'k': 1}, {'k': 2, 'j': 0}, {'j': 3}, {'k': 4}])";
  const std::pair<std::string, std::string> cases[] = {
      {"sites(1)", "sites_g(1)"},
      {"sites(61)", "sites_g(61)"},
      {"spread(500)", "spread_g(500)"},
      {"kinds()", "kinds_g()"},
      {"lacking([{'k': 1}, {'k': 2, 'j': 0}, {'k': 4}])", "lacking_g([{'k': 1}, {'k': 2, 'j': 0}, {'k': 4}])"},
      {"lacking" + lacking_args, "lacking_g" + lacking_args},
      {"counters(300, 1)", "counters_g(300, 1)"},
      {"counters(300, 7)", "counters_g(300, 7)"},
      {"counted_once({1: 2}, 3)", "counted_once_g({1: 2}, 3)"},
      {"counted_once({1: 'x'}, 1)", "counted_once_g({1: 'x'}, 1)"},
      {"counted_once({1: 2.5, 2: 0}, 1)", "counted_once_g({1: 2.5, 2: 0}, 1)"},
  };
  for (const auto& [direct, general] : cases) {
    EXPECT_EQ(outcome([&] { return eval(direct); }), outcome([&] { return eval(general); })) << direct;
  }
  // The general forms answer what a plain model does.
  std::int64_t total = 0;
  int k[3] = {1, 10, 100};
  const int j[3] = {2, 1000, 5};
  for (int i = 0; i < 61; ++i) {
    const int t = i % 3;
    total += k[t];
    k[t] += 2;
    total += k[t] * 3 + j[t] + i;
  }
  EXPECT_EQ(outcome([&] { return eval("sites_g(61)"); }),
            "[" + std::to_string(total) + ", " + std::to_string(k[0]) + ", " + std::to_string(k[1]) + ", " +
                std::to_string(k[2]) + ", 23, 21, 22, ]");
  EXPECT_EQ(outcome([&] { return eval("kinds_g()"); }).substr(0, 41), "'zero+A+float+T+two+BC+-.-.-.-.BC+A+zero+");
  EXPECT_EQ(outcome([&] { return eval("lacking" + lacking_args); }), "data error: Key not found in mapping.");
}

// Records kept as dicts, read and written by literal keys at sites that meet many dicts in turn
// (each site keeps where it found its key last): dicts of the same keys, of other orders and
// other keys, with int and double keys besides, one grown past the small table; keys added at the
// site (tables rebuilt), int keys pulled into the dense part, a dict replaced between rounds, keys
// equal in text made at run time, a computed key read from a dict of dicts; then a dict lacking a
// key and a list at the site. Each runs in its direct form and in the general form (every access
// of d and cfg a call with an extra keyword argument), and both must answer alike.
TEST_F(interpreter_fast_paths_items, record_fields_answer_as_the_general_lookup) {
  const std::string direct_source = R"(
function shapes(z) {
  var ds = [z];  # not a constant: a fresh list every call
  ds.pop();
  var i = 0;
  while (i < 24) { ds.append({'x': i + z, 'v': 1 + i % 3, 'kind': 'k' + i % 2}); i += 1; }
  ds.append({'v': 2 + z, 'x': 1, 'kind': 'k1'});
  ds.append({'w': 3 + z, 'x': 2, 'v': 1, 'kind': 'k0'});
  ds.append({1: 'one', 'x': 3 + z, 'v': 2, 2.5: 'f', 'kind': 'k1'});
  var big = {'x': z, 'v': 3, 'kind': 'k0'};
  i = 0;
  while (i < 20) { big['f' + i] = i; i += 1; }
  ds.append(big);
  return ds;
}
function fields(ds, n) {
  var cfg = {'k0': {'speed': 1, 'worth': 2}, 'k1': {'speed': 3, 'worth': 5}};
  var ee = 'ee';
  var total = 0;
  var t = 0;
  while (t < n) {
    var i = 0;
    while (i < ds.size) {
      var d = ds[i];
      d['x'] += d['v'] * cfg[d['kind']]['speed'];
      if (d['x'] > 40 || d['x'] < -40) d['v'] = -d['v'];
      d['seen'] = t;
      total = total + d['x'] * 3 + d.get_default('w', 7) + d['s' + ee + 'n'] + cfg['k' + i % 2]['worth'];
      if (t == 3) d[0] = i;
      if (t == 5 && i % 4 == 0) d['n' + i] = i;
      i += 1;
    }
    if (t == 4) ds[1] = {'v': 2, 'x': 5 + n * 0, 'w': 1, 'kind': 'k1'};
    t += 1;
  }
  var keys = 0;
  for (d : ds) keys = keys * 7 + d.size;
  return [total, keys, ds[0]['x'], ds[ds.size - 1]['x']];
}
)";
  const std::string general_source =
      general_form(direct_source, {{R"(\bcfg\[d\['kind'\]\])", "cfg.op_get_item(d.op_get_item('kind', :u 0), :u 0)"},
                                   {R"(\bcfg\[([^\]]+)\])", "cfg.op_get_item($1, :u 0)"}});
  ASSERT_EQ(general_source.find("d["), std::string::npos) << general_source;
  ASSERT_EQ(general_source.find("cfg["), std::string::npos) << general_source;
  import_module("fields_direct", direct_source.c_str());
  import_module("fields_general", general_source.c_str());
  const std::string cases[] = {
      "fields(shapes(0), 8)",
      "fields(shapes(1), 1)",
      "fields([{'x': 1, 'v': 1, 'kind': 'k0'}, {'x': 1, 'kind': 'k1'}], 2)",  // no 'v'
      "fields([{'x': 1, 'v': 1, 'kind': 'k0'}, {'x': 1, 'v': 2, 'kind': 'k2'}], 2)",  // no such kind
      "fields([{'x': 1, 'v': 1, 'kind': 'k0'}, [1, 2]], 2)",
  };
  for (const std::string& direct : cases) {
    const std::string general = std::regex_replace(direct, std::regex(R"(\b(fields|shapes)\()"), "$1_g(");
    EXPECT_EQ(outcome([&] { return eval(direct); }), outcome([&] { return eval(general); })) << direct;
  }
  // Both forms read the dicts through the same tables: the answers of the interpreter before sites
  // kept places (and of the general form then) pin them.
  EXPECT_EQ(outcome([&] { return eval("fields(shapes(0), 8)"); }), "[17900, 692081284, 8, 24, ]");
  EXPECT_EQ(outcome([&] { return eval("fields_g(shapes_g(2), 30)"); }), "[56220, 692081284, 32, -10, ]");
  EXPECT_EQ(outcome([&] { return eval("fields([{'x': 1, 'v': 1, 'kind': 'k0'}, {'x': 1, 'kind': 'k1'}], 2)"); }),
            "data error: Key not found in mapping.");
}

// ---------------------------------------------------------------------------------------------
// Table dispatch

using interpreter_fast_paths_dispatch = fast_paths_fixture;

value run_raw(const gc_ptr<code>& c) { return execution_context::run(make_execution_context(nullptr, c)); }

constexpr std::uint8_t b(op o) { return static_cast<std::uint8_t>(o); }

TEST_F(interpreter_fast_paths_dispatch, the_end_of_the_code_and_bytes_past_it) {
  const std::vector<value> lits = {value(7), value(8)};
  // Falling off the end, jumping to the end or past it, and the end-of-stream byte all finish the
  // context with null, whatever the stack holds; a ret answers normally.
  struct row {
    std::vector<std::uint8_t> bytes;
    const char* expected;  // a result's text, or "error: " and the message
  };
  const row rows[] = {
      {{b(op::literal), 0, 0}, "null"},
      {{b(op::literal), 0, 0, b(op::jump), 7, 0, b(op::ret)}, "null"},           // jump to the end
      {{b(op::literal), 0, 0, b(op::jump), 0xFF, 0xFF, b(op::ret)}, "null"},     // far past it
      {{b(op::literal), 0, 0, b(op::jump), 6, 0, b(op::ret)}, "7"},              // to the ret
      {{b(op::literal), 0, 0, b(op::end_of_stream), b(op::ret)}, "null"},
      {{b(op::literal), 0, 0, b(op::literal), 1, 0, b(op::add), b(op::ret)}, "15"},
      // The true condition jumps to the end, the false one falls through to ret.
      {{b(op::literal), 0, 0, b(op::push), b(op::jump_if_true), 8, 0, b(op::ret)}, "null"},
      {{b(op::literal), 0, 0, b(op::push), b(op::jump_if_false), 8, 0, b(op::ret)}, "7"},
      // A jump whose operand is cut short reads 42 for the missing byte: 0x2A00, past the end.
      {{b(op::literal), 0, 0, b(op::jump), 0}, "null"},
      // An operand that starts past the end is refused.
      {{b(op::literal), 0, 0, b(op::jump)}, "error: code::read_ushort out of bounds"},
      // A literal index cut short: 42 in the high byte, far past the two literals.
      {{b(op::literal), 0}, "error: code::read_object out of bounds"},
      {{b(op::literal)}, "error: code::read_ushort out of bounds"},
      {{b(op::literal), 0, 0, b(op::call)}, "error: code::read_identifier out of bounds"},
      {{35}, "error: illegal instruction"},
      {{b(op::literal), 0, 0, b(op::bind_function)}, "error: illegal instruction"},
      {{48}, "error: illegal instruction"},
      {{255}, "error: illegal instruction"},
      {{b(op::pop)}, "error: execution_context stack underflow"},
      {{b(op::literal), 0, 0, b(op::literal), 0, 0, b(op::add), b(op::literal), 0, 0, b(op::ret)}, "7"},
  };
  for (const row& r : rows) {
    const gc_ptr<code> c = raw_code(r.bytes, lits);
    gc_ptr<execution_context> context = make_execution_context(nullptr, c);
    std::string got;
    const test::caught e = test::capture([&] {
      gc_ptr<execution_context> running = context;
      got = execution_context::run(running).to_string();
    });
    if (e.thrown) got = "error: " + e.message;
    std::string listing;
    for (std::uint8_t x : r.bytes) listing += std::to_string(x) + " ";
    EXPECT_EQ(got, r.expected) << listing;
    // Finishing at the end leaves the instruction pointer at the end.
    if (!e.thrown) {
      EXPECT_FALSE(context->running) << listing;
      if (std::string(r.expected) == "null") {
        EXPECT_EQ(context->instruction_pointer, c->size()) << listing;
      }
    }
  }

  // The counts of a call cut short read as 42 too: 42 positional arguments, more than the stack
  // holds, so the call is refused before anything is called.
  std::vector<const char*> names(43, "note");
  const gc_ptr<test::keeper> k = test::make_keeper();
  const gc_ptr<code> c = raw_code({b(op::literal), 0, 0, b(op::call), 42}, {obj(k)}, names);
  EXPECT_EQ(test::capture([&] { run_raw(c); }).message, "stack underflow");
  EXPECT_EQ(k->calls, 0);
  // With the counts present the same call goes through.
  const gc_ptr<code> whole = raw_code({b(op::literal), 0, 0, b(op::call), 42, 0, 0, b(op::ret)}, {obj(k)}, names);
  EXPECT_TRUE(run_raw(whole).is_null_object());
  EXPECT_EQ(k->calls, 1);
  // A name index past the identifiers fails with the position just past it, the counts unread.
  const gc_ptr<code> unnamed = raw_code({b(op::literal), 0, 0, b(op::call), 43, 0, 0, b(op::ret)}, {obj(k)}, names);
  gc_ptr<execution_context> context = make_execution_context(nullptr, unnamed);
  EXPECT_EQ(test::capture([&] {
              gc_ptr<execution_context> running = context;
              execution_context::run(running);
            }).message,
            "code::read_identifier out of bounds");
  EXPECT_EQ(context->instruction_pointer, 5);
}

TEST_F(interpreter_fast_paths_dispatch, tracing_and_resuming_at_any_position) {
  // lit 7, lit 8, add, push, pop, jump 12, ret: tracing writes the state before every instruction,
  // those that chain straight to the next one included.
  const gc_ptr<code> c = raw_code({b(op::literal), 0, 0, b(op::literal), 1, 0, b(op::add), b(op::push), b(op::pop),
                                   b(op::jump), 12, 0, b(op::ret)},
                                  {value(7), value(8)});
  {
    test::log_lines log;
    gc_ptr<execution_context> context = make_execution_context(nullptr, c);
    context->debug_flag = true;
    EXPECT_EQ(execution_context::run(context), value(15));
    std::vector<int> traced;
    const std::string prefix = "execution_context(\n  ip = ";
    for (const auto& [level, text] : log.messages())
      if (level == log_level::trc && text.rfind(prefix, 0) == 0)
        traced.push_back(std::stoi(text.substr(prefix.size())));
    EXPECT_EQ(traced, (std::vector<int>{0, 3, 6, 7, 8, 9, 12}));
  }
  // A context resumed at or past the end, or before the start (a saved position is only data),
  // finishes at once.
  for (int ip : {-3, -1, c->size(), c->size() + 1, 1 << 20}) {
    gc_ptr<execution_context> context = make_execution_context(nullptr, c);
    context->stack.push_back(value(1));
    context->instruction_pointer = ip;
    gc_ptr<execution_context> running = context;
    EXPECT_TRUE(execution_context::run(running).is_null_object()) << ip;
    EXPECT_EQ(context->instruction_pointer, c->size()) << ip;
  }
  // Resumed in the middle: the rest runs.
  gc_ptr<execution_context> middle = make_execution_context(nullptr, c);
  middle->stack.push_back(value(1));
  middle->instruction_pointer = 12;
  EXPECT_EQ(execution_context::run(middle), value(1));

  // While tracing, item calls take the general path, which logs the call's result; the answers
  // are the same either way.
  const gc_ptr<list_object> xs = list_object::make({value(5), value(6)});
  const gc_ptr<code> get = assembler().lit(obj(xs)).lit(1).call("op_get_item", 1).ret().finish();
  for (bool traced : {false, true}) {
    test::log_lines log;
    gc_ptr<execution_context> context = make_execution_context(nullptr, get);
    context->debug_flag = traced;
    EXPECT_EQ(execution_context::run(context), value(6));
    EXPECT_EQ(log.count(log_level::trc, "Function returned 6"), traced ? 1 : 0);
  }
}

TEST_F(interpreter_fast_paths_dispatch, fast_and_slow_instructions_in_loops_with_errors) {
  // Expected from a plain C++ model of mixed(n).
  auto model = [](int n) {
    long long ints = 0;
    double floats = 0;
    std::string text;
    long long sum = 0;
    for (int i = 0; i < n; ++i) {
      ints = ints + i * 3 - (i & 1) + (i | 2) - (i ^ 1);
      floats += i / 2.0;
      if (i % 4 == 0) text += 'x';
      sum += i == 0 ? 0 : i - 1;  // xs[i] after appending i
    }
    return std::make_tuple(ints, floats, text, n + 1, sum);
  };
  for (int round = 0; round < 3; ++round) {
    for (int n : {0, 1, 5, 13, 14, 30}) {
      const std::string call = "mixed(" + std::to_string(n) + ")";
      if (n >= 14) {
        // The loop fails at i == 13, mid-way; the next call starts afresh.
        EXPECT_EQ(test::capture([&] { eval(call); }).message, "host failed") << call;
        continue;
      }
      const gc_ptr<list_object> r = eval(call).to_ptr<list_object>();
      ASSERT_TRUE(r) << call;
      ASSERT_EQ(r->size(), 5u);
      const auto [ints, floats, text, size, sum] = model(n);
      EXPECT_EQ(r->elements()[0], value(static_cast<int>(ints))) << call;
      EXPECT_EQ(r->elements()[1].to_string(), value(floats).to_string()) << call;
      EXPECT_EQ(r->elements()[2], value(qstring(text))) << call;
      EXPECT_EQ(r->elements()[3], value(size)) << call;
      EXPECT_EQ(r->elements()[4], value(static_cast<int>(sum))) << call;
    }
    churn();
  }
}

// ---------------------------------------------------------------------------------------------
// Fused runs of instructions

using interpreter_fast_paths_fused = fast_paths_fixture;

// What a run left behind: its result or error, the instruction pointer and the stack.
struct run_state {
  std::string result;
  int ip = 0;
  std::string stack;
  bool operator==(const run_state&) const = default;
};

std::ostream& operator<<(std::ostream& out, const run_state& o) {
  return out << o.result << " @" << o.ip << " [" << o.stack << "]";
}

// Runs the code on a stack that starts with the given locals. Traced, every instruction runs on
// its own; untraced, runs of instructions take their fused forms where their operands allow.
run_state run_from(const gc_ptr<code>& c, const std::vector<value>& locals, bool traced, int start = 0) {
  gc_ptr<execution_context> context = make_execution_context(nullptr, c);
  for (const value& v : locals) context->stack.push_back(v);
  context->instruction_pointer = start;
  context->debug_flag = traced;
  run_state o;
  try {
    gc_ptr<execution_context> running = context;
    o.result = execution_context::run(running).to_string();
  } catch (const std::exception& e) {
    o.result = std::string("error: ") + e.what();
  }
  o.ip = context->instruction_pointer;
  for (const value& v : context->stack) o.stack += v.to_string() + " ";
  return o;
}

TEST_F(interpreter_fast_paths_fused, fused_runs_match_the_instructions_they_stand_for) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), pop = b(op::pop);
  const std::uint8_t jf = b(op::jump_if_false), ret = b(op::ret);
  // Literal 0 is the int operand of the runs; 1 and 2 tell the branches apart; 3 is an interned
  // string that the compare runs compare strings with; 4 to 6 are shift counts out of the usual
  // range (taken modulo 32) and a double.
  const std::vector<value> literals = {value(7),  value("taken"), value("not taken"), value(qstring("mid")),
                                       value(33), value(-1),      value(2.5)};
  const op comparisons[] = {op::eq, op::ne, op::lt, op::le, op::gt, op::ge};
  const op arithmetic[] = {op::add,     op::subtract, op::multiply, op::bit_or,
                           op::bit_and, op::bit_xor,  op::divide,   op::mod};

  std::vector<std::vector<std::uint8_t>> programs;
  for (op cmp : comparisons) {
    // load_local; load_local; cmp; jump_if_false, then load_local; literal; cmp; jump_if_false.
    programs.push_back({ll, 0, 0, ll, 1, 0, b(cmp), jf, 15, 0, lit, 1, 0, ret, 0, lit, 2, 0, ret});
    programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), jf, 15, 0, lit, 1, 0, ret, 0, lit, 2, 0, ret});
    // cmp; jump_if_false on operands the loads before left (no load run).
    programs.push_back({ll, 0, 0, b(op::push), pop, ll, 1, 0, b(cmp), jf, 16, 0, lit, 1, 0, ret, lit, 2, 0, ret});
    // The comparisons kept as values (no jump after them).
    programs.push_back({ll, 0, 0, ll, 1, 0, b(cmp), ret});
    programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), ret});
    // The same with the string literal, and literal; cmp; jump_if_false after a load that starts
    // no run.
    programs.push_back({ll, 0, 0, lit, 3, 0, b(cmp), jf, 15, 0, lit, 1, 0, ret, 0, lit, 2, 0, ret});
    programs.push_back({ll, 1, 0, lit, 3, 0, b(cmp), ret});
    programs.push_back({ll, 0, 0, b(op::push), pop, lit, 3, 0, b(cmp), jf, 16, 0, lit, 1, 0, ret, lit, 2, 0, ret});
    programs.push_back({ll, 0, 0, b(op::push), pop, lit, 0, 0, b(cmp), jf, 16, 0, lit, 1, 0, ret, lit, 2, 0, ret});
    // A computed value against a local: tested by a jump (above: the load after push; pop), the
    // jump alone (the local loaded by a run before), and as a link of a && or || chain whose
    // target is an if's test, or the end; a local that does not exist.
    programs.push_back({ll, 0, 0, ll, 1, 0, b(op::push), pop, b(cmp), jf, 16, 0, lit, 1, 0, ret, lit, 2, 0, ret});
    for (std::uint8_t link : {jf, b(op::jump_if_true)}) {
      for (std::uint8_t test : {jf, b(op::jump_if_true)})
        programs.push_back({ll, 0, 0, b(op::push), pop, ll, 1, 0, b(cmp), b(op::push), link, 17, 0, pop, ll, 0, 0, test,
                            24, 0, lit, 1, 0, ret, lit, 2, 0, ret});
      programs.push_back({ll, 0, 0, b(op::push), pop, ll, 1, 0, b(cmp), b(op::push), link, 17, 0, pop, lit, 1, 0});
      programs.push_back({ll, 0, 0, b(op::push), pop, ll, 9, 0, b(cmp), b(op::push), link, 17, 0, pop, lit, 1, 0});
      // The same link with both values computed, and with only one value on the stack.
      for (std::uint8_t test : {jf, b(op::jump_if_true)})
        programs.push_back({ll, 0, 0, ll, 1, 0, b(op::push), pop, b(cmp), b(op::push), link, 17, 0, pop, ll, 0, 0, test,
                            24, 0, lit, 1, 0, ret, lit, 2, 0, ret});
      programs.push_back({ll, 0, 0, ll, 1, 0, b(op::push), pop, b(cmp), b(op::push), link, 17, 0, pop, lit, 1, 0});
      programs.push_back({pop, pop, b(cmp), b(op::push), link, 11, 0, pop, lit, 1, 0});
      // The link with both values locals, or a local and a literal, at the head of a chain whose
      // target is an if's test, or the end; a local that does not exist on either side.
      for (const auto& [second, operand] : {std::pair{ll, 1}, std::pair{lit, 0}, std::pair{lit, 6}}) {
        const auto x = static_cast<std::uint8_t>(operand);
        for (std::uint8_t test : {jf, b(op::jump_if_true)})
          programs.push_back({ll, 0, 0, second, x, 0, b(cmp), b(op::push), link, 15, 0, pop, ll, 0, 0, test, 22, 0,
                              lit, 1, 0, ret, lit, 2, 0, ret});
        programs.push_back({ll, 0, 0, second, x, 0, b(cmp), b(op::push), link, 15, 0, pop, lit, 1, 0});
        programs.push_back({ll, 9, 0, second, x, 0, b(cmp), b(op::push), link, 15, 0, pop, lit, 1, 0});
      }
      programs.push_back({ll, 1, 0, ll, 9, 0, b(cmp), b(op::push), link, 15, 0, pop, lit, 1, 0});
    }
  }
  // push; jump_if_false; pop: the test of a && chain, on either local.
  for (std::uint8_t local : {0, 1})
    programs.push_back({ll, local, 0, b(op::push), jf, 12, 0, pop, lit, 1, 0, ret, ret});
  // push; jump_if_true; pop: the test of a || chain.
  for (std::uint8_t local : {0, 1})
    programs.push_back({ll, local, 0, b(op::push), b(op::jump_if_true), 12, 0, pop, lit, 1, 0, ret, ret});
  // A link of a chain whose target is the jump_if_false or jump_if_true of an if (a && b, a || b,
  // !(a || b) as conditions), and one whose target jumps past the end.
  const std::uint8_t jt = b(op::jump_if_true);
  for (std::uint8_t local : {0, 1})
    for (std::uint8_t link : {jf, jt}) {
      for (std::uint8_t test : {jf, jt})
        programs.push_back({ll, local, 0, b(op::push), link, 11, 0, pop, ll, 1, 0, test, 18, 0, lit, 1, 0, ret, lit, 2, 0, ret});
      programs.push_back({ll, local, 0, b(op::push), link, 11, 0, pop, ll, 1, 0, jf, 99, 0, lit, 1, 0, ret});
    }
  // The end of an if's branch when there is no else part: pop or store_local; pop, then a jump to
  // the next position; one whose jump goes further; one whose jump is also the target of the
  // if's test (a nested if); a pop past the bottom and a store into a local that does not exist.
  const std::uint8_t jump = b(op::jump);
  programs.push_back({ll, 0, 0, pop, jump, 7, 0, ll, 1, 0, ret});
  programs.push_back({ll, 0, 0, pop, jump, 8, 0, ret, ll, 1, 0, ret});
  programs.push_back({ll, 0, 0, jf, 10, 0, ll, 1, 0, pop, jump, 13, 0, ll, 1, 0, ret});
  programs.push_back({pop, pop, pop, pop, jump, 7, 0, ret});
  programs.push_back({ll, 0, 0, st, 2, 0, pop, jump, 10, 0, ll, 2, 0, ret});
  programs.push_back({ll, 1, 0, st, 0, 0, pop, jump, 11, 0, ret, ll, 0, 0, ret});
  programs.push_back({ll, 0, 0, jf, 13, 0, ll, 1, 0, st, 2, 0, pop, jump, 16, 0, ll, 2, 0, ret});
  programs.push_back({ll, 0, 0, st, 9, 0, pop, jump, 10, 0, ll, 2, 0, ret});
  for (op a : arithmetic) {
    // load_local; literal; op; store_local; pop (into local 2, local 0 and the temporary's slot).
    for (std::uint8_t target : {2, 0, 3})
      programs.push_back({ll, 0, 0, lit, 0, 0, b(a), st, target, 0, pop, ll, target, 0, ret});
    // load_local; literal; op.
    programs.push_back({ll, 1, 0, lit, 0, 0, b(a), ret});
    // literal; op (after a load that starts no run).
    programs.push_back({ll, 0, 0, b(op::push), pop, lit, 0, 0, b(a), ret});
    // load_local; load_local; then op; store_local; pop.
    for (std::uint8_t target : {2, 1, 0})
      programs.push_back({ll, 0, 0, ll, 1, 0, b(a), st, target, 0, pop, ll, target, 0, ret});
    // load_local; op on the value below (no load run before it).
    programs.push_back({ll, 1, 0, b(op::push), pop, ll, 0, 0, b(a), ret});
  }
  // Shifts by a literal count: load_local; literal; shift, and literal; shift after a load that
  // starts no run.
  for (op shift : {op::left_shift, op::right_shift}) {
    for (std::uint8_t k : {0, 4, 5, 6}) {
      programs.push_back({ll, 1, 0, lit, k, 0, b(shift), ret});
      programs.push_back({ll, 0, 0, b(op::push), pop, lit, k, 0, b(shift), ret});
    }
  }
  // Sums of products: t + a * b and t - a * b with t computed below, the product of two locals
  // or of computed values, and t the top local itself.
  for (op a : {op::add, op::subtract}) {
    programs.push_back({ll, 1, 0, ll, 0, 0, ll, 1, 0, b(op::multiply), b(a), ret});
    programs.push_back({ll, 0, 0, ll, 0, 0, ll, 0, 0, b(op::multiply), b(a), ret});
    programs.push_back({ll, 1, 0, ll, 0, 0, b(op::push), b(op::multiply), b(a), ret});
    programs.push_back({ll, 0, 0, ll, 1, 0, b(op::push), b(op::multiply), b(a), st, 1, 0, pop, ll, 1, 0, ret});
    programs.push_back({ll, 0, 0, ll, 1, 0, b(op::multiply), b(a), ret});
  }
  // Pops in a row, down to the bottom of the stack and past it.
  programs.push_back({ll, 0, 0, ll, 1, 0, pop, pop, ret});
  programs.push_back({ll, 0, 0, pop, pop, pop, ret});
  programs.push_back({pop, pop, pop, pop, ret});
  // store_local; pop on its own, into a lower slot and into the top's own slot.
  programs.push_back({ll, 0, 0, b(op::push), pop, st, 1, 0, pop, ll, 1, 0, ret});
  programs.push_back({ll, 0, 0, st, 3, 0, pop, ll, 1, 0, ret});
  // One local assigned to another, to itself, and over a string.
  programs.push_back({ll, 0, 0, st, 1, 0, pop, ll, 1, 0, ret});
  programs.push_back({ll, 1, 0, st, 1, 0, pop, ll, 1, 0, ret});
  programs.push_back({ll, 0, 0, st, 2, 0, pop, ll, 2, 0, ret});
  // Locals that do not exist.
  programs.push_back({ll, 9, 0, ll, 1, 0, b(op::lt), jf, 15, 0, lit, 1, 0, ret, 0, lit, 2, 0, ret});
  programs.push_back({ll, 0, 0, lit, 0, 0, b(op::add), st, 9, 0, pop, ll, 2, 0, ret});

  const gc_ptr<list_object> xs = list_object::make({value(1)});
  const value int_max(std::numeric_limits<std::int32_t>::max());
  const value int_min(std::numeric_limits<std::int32_t>::min());
  // Pairs of locals 0 and 1 (local 2 starts as a string, so a store replaces a reference).
  const std::vector<std::pair<value, value>> operands = {
      {value(3), value(7)},     {value(7), value(7)},        {value(-8), value(3)},
      {int_max, value(7)},      {int_min, value(-1)},        {value(2.5), value(7)},
      {value(7), value(7.0)},   {value(qstring("a")), value(1)}, {null_object(), value(1)},
      {value(true), value(1)},  {obj(xs), value(0)},         {value(1), value()},
      // Strings: one before the other, the same, a prefix, the empty one, the literal's own text,
      // and strings against other kinds (a number, a string object of the same text, null).
      {value(qstring("a")), value(qstring("b"))},   {value(qstring("b")), value(qstring("a"))},
      {value(qstring("mid")), value(qstring("mid"))}, {value(qstring("mi")), value(qstring("mid"))},
      {value(qstring("")), value(qstring("a"))},    {value(qstring("z")), value(qstring(""))},
      {value(qstring("mid")), value(2.5)},          {value("mid"), value(qstring("mid"))},
      {value(qstring("mid")), value("mid")},        {value(qstring("mid")), null_object()},
      {value(false), value(0)},                     {value(0.0), value(qstring("mid"))},
  };
  for (const auto& program : programs) {
    const gc_ptr<code> c = raw_code(program, literals);
    std::string listing;
    for (std::uint8_t x : program) listing += std::to_string(x) + " ";
    for (const auto& [x, y] : operands) {
      const std::vector<value> locals = {x, y, value(qstring("old"))};
      const run_state traced = run_from(c, locals, true);
      const run_state fused = run_from(c, locals, false);
      EXPECT_EQ(fused, traced) << listing << "with " << x.to_string() << ", " << y.to_string();
    }
  }
}

TEST_F(interpreter_fast_paths_fused, container_call_runs_match_the_instructions_they_stand_for) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), call = b(op::call), pop = b(op::pop),
                     ret = b(op::ret), push = b(op::push), swap = b(op::swap);
  // Identifier 0 is "op_get_item", 1 "append", 2 "op_set_item", 3 "contains", 4 "get_default";
  // locals are 0 the container, 1 and 2 an index or key and a value, 3 a running sum, 4 a string
  // value.
  std::vector<std::vector<std::uint8_t>> programs = {
      {ll, 3, 0, ll, 0, 0, ll, 1, 0, call, 0, 1, 0, b(op::add), ret},  // sum + xs[i]
      {ll, 0, 0, ll, 1, 0, call, 0, 1, 0, ret},                        // xs[i]
      {ll, 0, 0, ll, 1, 0, call, 0, 1, 0, pop, ll, 1, 0, ret},         // xs[i]; i
      {ll, 0, 0, b(op::push), pop, ll, 1, 0, call, 0, 1, 0, ret},      // xs[i], the item read alone
      // The item read with its index computed (a[i - 1]), and its answer used (sum + xs[i + 1]).
      {ll, 0, 0, ll, 1, 0, lit, 1, 0, b(op::subtract), call, 0, 1, 0, ret},
      {ll, 3, 0, ll, 0, 0, ll, 1, 0, lit, 1, 0, b(op::add), call, 0, 1, 0, b(op::add), ret},
      {ll, 1, 0, call, 0, 1, 0, ret},                                   // no receiver below the index
      {ll, 0, 0, ll, 1, 0, call, 1, 1, 0, pop, ll, 0, 0, ret},         // xs.append(i); xs
      {ll, 0, 0, ll, 1, 0, call, 1, 1, 0, ret},                        // xs.append(i)
      {ll, 0, 0, ll, 2, 0, ll, 1, 0, call, 2, 2, 0, pop, ll, 0, 0, ret},  // d[k] = v; d
      {ll, 0, 0, ll, 2, 0, ll, 1, 0, call, 2, 2, 0, ret},                 // d[k] = v
      {ll, 0, 0, ll, 4, 0, ll, 1, 0, call, 2, 2, 0, pop, ll, 0, 0, ret},  // d[k] = s; d
      {ll, 0, 0, ll, 4, 0, ll, 1, 0, call, 2, 2, 0, ret},                 // d[k] = s
      {ll, 0, 0, ll, 9, 0, call, 0, 1, 0, ret},                        // a local that does not exist
      // c[k] = v with the key alone in a local (the value computed), then c, or the answer.
      {ll, 0, 0, ll, 2, 0, b(op::push), pop, ll, 1, 0, call, 2, 2, 0, pop, ll, 0, 0, ret},
      {ll, 0, 0, ll, 2, 0, b(op::push), pop, ll, 1, 0, call, 2, 2, 0, ret},
      {ll, 0, 0, ll, 4, 0, b(op::push), pop, ll, 1, 0, call, 2, 2, 0, pop, ll, 0, 0, ret},  // a string put
      {ll, 0, 0, ll, 1, 0, call, 3, 1, 0, ret},                        // d.contains(k)
      {ll, 0, 0, ll, 1, 0, call, 3, 1, 0, pop, ll, 1, 0, ret},         // d.contains(k); k
      {ll, 0, 0, ll, 1, 0, call, 4, 1, 0, ret},                        // d.get_default(k)
      {ll, 0, 0, ll, 1, 0, call, 4, 1, 0, pop, ll, 1, 0, ret},         // d.get_default(k); k
      {ll, 0, 0, lit, 0, 0, ll, 1, 0, call, 4, 2, 0, ret},             // d.get_default(k, 5)
      // d[k] = d.get_default(k, 5) + 1: the dict loaded twice, the second load a run's.
      {ll, 0, 0, ll, 0, 0, lit, 0, 0, ll, 1, 0, call, 4, 2, 0, lit, 1, 0, b(op::add), ll, 1, 0, call, 2, 2, 0, ret},
      {ll, 0, 0, lit, 0, 0, ll, 9, 0, call, 4, 2, 0, ret},             // a key local that does not exist
      {ll, 0, 0, lit, 0, 0, ll, 1, 0, call, 4, 1, 0, ret},             // one argument: no run
      // c[k] += v and c[k] += v; c, the key computed.
      {ll, 0, 0, push, ll, 1, 0, push, swap, 2, 0, swap, 1, 0, call, 0, 1, 0, ll, 2, 0, b(op::add), swap, 1, 0, call, 2, 2, 0, ret},
      {ll, 0, 0, push, ll, 1, 0, push, swap, 2, 0, swap, 1, 0, call, 0, 1, 0, ll, 2, 0, b(op::add), swap, 1, 0, call, 2, 2, 0,
       pop, ll, 0, 0, ret},
      // c[k] = v as a statement with the key computed (push; pop after its load): a number, then a
      // string, then c; one with only the value and the key pushed, a local taken as the receiver.
      {ll, 0, 0, ll, 2, 0, ll, 1, 0, push, pop, call, 2, 2, 0, pop, ll, 0, 0, ret},
      {ll, 0, 0, ll, 4, 0, ll, 1, 0, push, pop, call, 2, 2, 0, pop, ll, 0, 0, ret},
      {ll, 0, 0, ll, 0, 0, ll, 1, 0, push, pop, call, 2, 2, 0, pop, ll, 3, 0, ret},
      {ll, 2, 0, ll, 1, 0, push, pop, call, 2, 2, 0, pop, ll, 0, 0, ret},
      // c[i + 1] = v and c[i - 1] = v as statements, the index a local stepped by an int literal: a
      // number, a string, an element of c moved to its neighbour's place (xs[i + 1] = xs[i]), a
      // step of -1; a string literal's step takes no run.
      {ll, 0, 0, ll, 2, 0, ll, 1, 0, lit, 1, 0, b(op::add), call, 2, 2, 0, pop, ll, 0, 0, ret},
      {ll, 0, 0, ll, 4, 0, ll, 1, 0, lit, 1, 0, b(op::subtract), call, 2, 2, 0, pop, ll, 0, 0, ret},
      {ll, 0, 0, ll, 0, 0, ll, 1, 0, call, 0, 1, 0, ll, 1, 0, lit, 1, 0, b(op::add), call, 2, 2, 0, pop, ll, 0, 0, ret},
      {ll, 0, 0, ll, 2, 0, ll, 1, 0, lit, 6, 0, b(op::add), call, 2, 2, 0, pop, ll, 0, 0, ret},
      {ll, 0, 0, ll, 2, 0, ll, 1, 0, lit, 3, 0, b(op::add), call, 2, 2, 0, pop, ll, 0, 0, ret},
      // get_default on a computed receiver with a computed key, with and without the fallback.
      {ll, 0, 0, push, pop, lit, 0, 0, ll, 1, 0, push, pop, call, 4, 2, 0, ret},
      {ll, 0, 0, push, pop, ll, 1, 0, push, pop, call, 4, 1, 0, ret},
      // The runs' instructions on a stack of only the locals: container, key and value are locals.
      {push, swap, 2, 0, swap, 1, 0, call, 0, 1, 0, ret},
      {swap, 1, 0, call, 2, 2, 0, ret},
      {swap, 1, 0, call, 2, 2, 0, pop, ret},
  };
  // The same runs with a literal key: an int in range of the lists or not (past the end, or
  // negative), a string there is or not.
  for (std::uint8_t k = 2; k <= 6; ++k) {
    for (std::uint8_t name = 0; name <= 4; ++name) {
      if (name == 2) continue;
      programs.push_back({ll, 0, 0, lit, k, 0, call, name, 1, 0, ret});                 // c.m(k)
      programs.push_back({ll, 0, 0, lit, k, 0, call, name, 1, 0, pop, ll, 0, 0, ret});  // c.m(k); c
    }
    programs.push_back({ll, 3, 0, ll, 0, 0, lit, k, 0, call, 0, 1, 0, b(op::add), ret});  // sum + c[k]
    programs.push_back({ll, 0, 0, ll, 2, 0, lit, k, 0, call, 2, 2, 0, ret});                 // c[k] = v
    programs.push_back({ll, 0, 0, ll, 2, 0, lit, k, 0, call, 2, 2, 0, pop, ll, 0, 0, ret});  // c[k] = v; c
    // c[k] = c[k] + 1; c, and c[k] += v.
    programs.push_back({ll, 0, 0, ll, 0, 0, lit, k, 0, call, 0, 1, 0, lit, 1, 0, b(op::add), lit, k, 0, call, 2, 2, 0,
                        pop, ll, 0, 0, ret});
    programs.push_back({ll, 0, 0, push, lit, k, 0, push, swap, 2, 0, swap, 1, 0, call, 0, 1, 0, ll, 2, 0, b(op::add),
                        swap, 1, 0, call, 2, 2, 0, ret});
  }
  // A neighbour's element tested against a value below it, x < xs[i - 1] (x an int or a string)
  // and s >= xs[i + 1], its jump inside the code or past its end; and against the last local,
  // with nothing computed below.
  for (op cmp : {op::eq, op::ne, op::lt, op::le, op::gt, op::ge}) {
    for (std::uint8_t x : {2, 4}) {
      for (op step : {op::subtract, op::add})
        programs.push_back({ll, x, 0, ll, 0, 0, ll, 1, 0, lit, 1, 0, b(step), call, 0, 1, 0, b(cmp), b(op::jump_if_false),
                            25, 0, lit, 0, 0, ret, lit, 5, 0, ret});
      programs.push_back({ll, x, 0, ll, 0, 0, ll, 1, 0, lit, 1, 0, b(op::add), call, 0, 1, 0, b(cmp), b(op::jump_if_false),
                          99, 0, lit, 0, 0, ret});
    }
    programs.push_back({ll, 0, 0, ll, 1, 0, lit, 1, 0, b(op::add), call, 0, 1, 0, b(cmp), b(op::jump_if_false), 22, 0,
                        lit, 0, 0, ret, lit, 5, 0, ret});
  }
  const std::vector<const char*> names = {"op_get_item", "append", "op_set_item", "contains", "get_default"};
  const std::vector<value> literals = {value(5),         value(1), value(0), value(qstring("a")),
                                       value(qstring("zz")), value(7), value(-1)};
  const gc_ptr<list_object> listed_key = list_object::make({value(1)});
  const std::vector<value> keys = {value(0),           value(1),     value(5), value(-1), value(1.0),
                                   value(qstring("a")), null_object(), obj(listed_key)};
  for (const auto& program : programs) {
    std::string listing;
    for (std::uint8_t x : program) listing += std::to_string(x) + " ";
    for (int container = 0; container < 8; ++container) {
      for (const value& key : keys) {
        // Fresh containers for each run: the runs change them.
        auto make = [&]() -> value {
          switch (container) {
            case 0: return obj(list_object::make({value(10), value(20)}));
            case 1: {
              const gc_ptr<dict_object> d = dict_object::make();
              d->set(value(0), value(30));
              d->set(value(qstring("a")), value(40));
              return obj(d);
            }
            case 2: return value(7);
            case 3: return null_object();
            // Elements that count references, and strings whose first bytes leave their order open.
            case 4: return obj(list_object::make({value(qstring("e")), obj(list_object::make({value(3)}))}));
            case 5: return obj(list_object::make({value(qstring("s")), value(qstring("sb")), value(qstring("r"))}));
            // Dicts whose int keys 0 to 39 came counting up (kept as a run): numbers, and numbers
            // among strings and lists.
            default: {
              const gc_ptr<dict_object> d = dict_object::make();
              for (std::int32_t k = 0; k < 40; ++k)
                d->set(value(k), container == 6 || k % 3 == 2 ? value(k * 3)
                                 : k % 3 == 0             ? value(qstring("r"))
                                                          : obj(list_object::make({value(k)})));
              return obj(d);
            }
          }
        };
        const std::vector<value> traced_locals = {make(), key, value(2), value(100), value(qstring("s"))};
        const std::vector<value> fused_locals = {make(), key, value(2), value(100), value(qstring("s"))};
        const run_state traced = run_from(raw_code(program, literals, names), traced_locals, true);
        const run_state fused = run_from(raw_code(program, literals, names), fused_locals, false);
        EXPECT_EQ(fused, traced) << listing << "with " << container << ", " << key.to_string();
      }
    }
  }
}

// Record sites while the records change under them: one site reads and writes a field of many
// records in turn where it found the field in the last one, and meets a field whose value turns
// from a number into a string and back, fields holding lists, names made at run time, a record
// replaced by one of another order, records grown past the small table and given an int key
// between rounds. Each program runs in its direct form and in the general form, and both must
// answer alike.
TEST_F(interpreter_fast_paths_fused, record_sites_answer_as_the_general_lookup_while_records_change) {
  const std::string direct_source = R"(
function make(z) {
  var ds = [z];  # not a constant: a fresh list every call
  ds.pop();
  var i = 0;
  while (i < 12) {
    ds.append({'n': i + z, 'val': i, 'parts': [i, 'p' + i], 'seen': 0});
    i += 1;
  }
  return ds;
}
function rounds(ds, count) {
  var ee = 'ee';
  var total = 0;
  var t = 0;
  while (t < count) {
    var i = 0;
    while (i < ds.size) {
      var d = ds[i];
      d['n'] += 1;
      var v = d['val'];
      d['seen'] = t;
      var p = d['parts'];
      total = (total * 3 + d['n'] + p[0] + (v == 'gone' ? 100 : v)) & 16777215;
      if (t == 2 && i % 3 == 0) d['val'] = 'gone';
      if (t == 4 && i % 3 == 0) d['val'] = d['n'];
      if (t == 3 && i == 5) { var k = 0; while (k < 20) { d['k' + k] = k; k += 1; } }
      if (t == 5 && i == 7) d[0] = 'zero';
      d['s' + ee + 'n'] = d['seen'] + d.get_default('n', 0);
      i += 1;
    }
    if (t == 1) ds[4] = {'parts': [9], 'seen': 1, 'val': 3, 'n': 2 + count * 0};
    t += 1;
  }
  var keys = 0;
  for (d : ds) keys = keys * 5 + d.size;
  return [total, keys, ds[0]['val'], ds[3]['val'], ds[5]['n'], ds[6]['seen'], ds[7][0]];
}
function lacking_records(kind, z) {
  var good = {'n': 1 + z, 'val': 2, 'parts': [1, z], 'seen': 0};
  if (kind == 0) return [good, {'val': 2 + z, 'parts': [1], 'seen': 0}];  # no 'n' at the counting site
  if (kind == 1) return [good, {'n': 1 + z, 'parts': [1], 'seen': 0}];  # no 'val' at the reading site
  if (kind == 2) return [good, {'n': 1 + z, 'val': 2, 'seen': 0}];  # no 'parts'
  return [good, [1, z]];  # a list at the sites
}
)";
  const std::string general_source = general_form(direct_source);
  ASSERT_EQ(general_source.find("d["), std::string::npos) << general_source;
  import_module("changing_direct", direct_source.c_str());
  import_module("changing_general", general_source.c_str());
  EXPECT_EQ(outcome([&] { return eval("rounds(make(0), 8)"); }), outcome([&] { return eval("rounds_g(make_g(0), 8)"); }));
  EXPECT_EQ(outcome([&] { return eval("rounds(make(3), 1)"); }), outcome([&] { return eval("rounds_g(make_g(3), 1)"); }));
  // The general form answers what the records hold: the fields gone to strings and back, the
  // grown record and the int key.
  const std::string answer = outcome([&] { return eval("rounds_g(make_g(0), 8)"); });
  EXPECT_NE(answer.find(", 5, 8, 13, 21, 'zero', ]"), std::string::npos) << answer;

  // A record lacking a field, or a list, at a site fails as the instructions fail run one at a
  // time: the same error at the same position with the same stack.
  const gc_ptr<function> body = eval("rounds").to_ptr<function>();
  ASSERT_TRUE(body);
  for (int kind = 0; kind < 4; ++kind) {
    const std::string records = "lacking_records(" + std::to_string(kind) + ", 0)";
    const run_state traced = run_from(body->body(), {eval(records), value(2)}, true);
    const run_state fused = run_from(body->body(), {eval(records), value(2)}, false);
    EXPECT_EQ(fused, traced) << records;
    EXPECT_NE(fused.result.find("error"), std::string::npos) << fused;
  }
}

// One site reading a field by its name (d['f'], d.get_default('f')) meets, in turn, records that
// hold the field as every kind of value, at other places in their entries, under keys of other
// kinds beside it, in a dict listed and then grown by a key, in one too large to be listed, and
// records lacking it (read by get_default only); the reads are made twice in a row so that the second finds the site's hint
// set by the first. Every answer must be the general lookup's, and a run that fails must stop as
// the instructions run one at a time stop.
TEST_F(interpreter_fast_paths_fused, field_reads_by_name_answer_as_the_general_lookup) {
  const std::string direct_source = R"(
function read_fields(ds, lacking) {
  var out = [ds];  # not a constant: a fresh list every call
  out.pop();
  var i = 0;
  while (i < ds.size) {
    var d = ds[i];
    if (i < ds.size - lacking) {
      out.append(d['f']);
      out.append(d['f']);
    }
    out.append(d.get_default('f'));
    out.append(d.get_default('g'));
    i += 1;
  }
  return out;
}
function records(z) {
  var grown = {'f': 4, 'g': 5};
  var first = grown['f'];  # listed before it grows
  grown['h'] = first + z;
  var big = {'g': z};
  var i = 0;
  while (i < 40) { big['k' + i] = i; i += 1; }
  big['f'] = 'big';
  return [{'f': 1 + z, 'g': 2}, {'f': 2.5}, {'f': true}, {'f': 'text' + z}, {'f': null}, {'f': [z]},
          {'f': {'f': z}}, {'g': 1, 'f': 7}, {'e': 1, 'f2': 2, 'f': 3}, {0: 'zero', 'f': 8, 1.5: 'x'},
          grown, big, {'f': 9}, {'g': 'f'}, {}];
}
)";
  const std::string general_source = general_form(direct_source);
  ASSERT_EQ(general_source.find("d["), std::string::npos) << general_source;
  import_module("field_reads_direct", direct_source.c_str());
  import_module("field_reads_general", general_source.c_str());
  const std::string general = outcome([&] { return eval("read_fields_g(records_g(0), 2)"); });
  EXPECT_EQ(outcome([&] { return eval("read_fields(records(0), 2)"); }), general);
  EXPECT_EQ(general,
            "[1, 1, 1, 2, 2.5, 2.5, 2.5, null, true, true, true, null, 'text0', 'text0', 'text0', null, null, null, "
            "null, null, [0, ], [0, ], [0, ], null, {'f': 0, }, {'f': 0, }, {'f': 0, }, null, 7, 7, 7, 1, 3, 3, 3, "
            "null, 8, 8, 8, null, 4, 4, 4, 5, 'big', 'big', 'big', 0, 9, 9, 9, null, null, 'f', null, null, ]");
  // The same site again with other records, its hints left from the run above.
  EXPECT_EQ(outcome([&] { return eval("read_fields(records(3), 2)"); }),
            outcome([&] { return eval("read_fields_g(records_g(3), 2)"); }));

  // Records lacking the field, or a list, at the site: the same error at the same position with
  // the same stack as the instructions run one at a time.
  const gc_ptr<function> body = eval("read_fields").to_ptr<function>();
  ASSERT_TRUE(body);
  for (const char* records : {"[{'f': 1}, {'g': 1}]", "[{'f': 1}, {}]", "[{'f': 1}, [1, 2]]", "[{'f': 1}, 'f']"}) {
    const run_state traced = run_from(body->body(), {eval(records), value(0)}, true);
    const run_state fused = run_from(body->body(), {eval(records), value(0)}, false);
    EXPECT_EQ(fused, traced) << records;
    EXPECT_NE(fused.result.find("error"), std::string::npos) << fused;
  }
}

// Methods read from a script class (a call of the version a method overrides, (base.f)(this, x)):
// the class's member as get_attribute answers it, also after the method is replaced and put back,
// and a variable's member and a missing member as the general read answers them (the last failing
// at the same place).
TEST_F(interpreter_fast_paths_fused, methods_read_from_classes_answer_as_the_general_read) {
  import_module("class_reads", R"(
class base : object {
  var n = 1;
  function f(x) { return x + 1; }
}
class derived : base {
  function f(x, b) { return (b.f)(this, x) * 10; }
}
function replaced(o, x) { return x - 1; }
function read_methods(b, d, r, missing) {
  var out = [d.f(1, b)];
  var kept = b.f;
  out.append((b.f)(d, 2));
  b.f = r;
  out.append((b.f)(d, 3));
  out.append(d.f(4, b));
  b.f = kept;
  out.append((b.f)(d, 5));
  out.append(b.n);
  if (missing != null) out.append(missing.zz);
  return out;
}
)");
  const gc_ptr<function> body = eval("read_methods").to_ptr<function>();
  ASSERT_TRUE(body);
  for (const char* missing : {"null", "base", "derived"}) {
    // One instance for both runs: the stacks compared name it by its address.
    const std::vector<value> locals = {eval("base"), eval("derived()"), eval("replaced"), eval(missing)};
    std::vector<run_state> states;
    for (bool traced : {true, false}) states.push_back(run_from(body->body(), locals, traced));
    EXPECT_EQ(states[1], states[0]) << missing;
    if (std::string(missing) == "null")
      EXPECT_EQ(states[1].result, "[20, 3, 2, 30, 6, 1, ]");
    else
      EXPECT_EQ(states[1].result.rfind("error", 0), 0u) << states[1];
  }
}

// Two records' fields compared, tested (if (a['f'] < b['f'])) or kept (return a['f'] > b['f']), by
// every comparison, over pairs of values of every kind: numbers and strings compare without pushing them;
// anything else, a record lacking the field, a list in a record's place or a field found elsewhere
// than the site's hint must answer, or fail, exactly as the instructions run one at a time.
TEST_F(interpreter_fast_paths_fused, field_comparisons_match_the_instructions_they_stand_for) {
  import_module("field_comparisons", R"(
function compare_fields(a, b) {
  var r = 0;
  if (a['f'] == b['f']) r += 1;
  if (a['f'] != b['f']) r += 2;
  if (a['f'] < b['f']) r += 4;
  if (a['f'] <= b['f']) r += 8;
  if (a['f'] > b['f']) r += 16;
  if (a['f'] >= b['f']) r += 32;
  return r;
}
function later(a, b) { return a['f'] > b['f']; }
function kept_fields(a, b) {
  return [a['f'] == b['f'], a['f'] != b['f'], a['f'] < b['f'], a['f'] <= b['f'], later(a, b), a['f'] >= b['f']];
}
)");
  const gc_ptr<function> body = eval("compare_fields").to_ptr<function>();
  const gc_ptr<function> kept = eval("kept_fields").to_ptr<function>();
  ASSERT_TRUE(body && kept);
  const std::vector<std::string> records = {"{'f': 1}", "{'f': 2}", "{'f': 2.5}", "{'f': -3}", "{'f': 'a'}",
                                            "{'f': 'b'}", "{'f': true}", "{'f': null}", "{'g': 0, 'f': 2}", "{'g': 1}",
                                            "[1]"};
  int answered = 0;
  for (const std::string& a : records) {
    for (const std::string& b : records) {
      for (const gc_ptr<function>& f : {body, kept}) {
        const run_state traced = run_from(f->body(), {eval(a), eval(b)}, true);
        const run_state fused = run_from(f->body(), {eval(a), eval(b)}, false);
        EXPECT_EQ(fused, traced) << a << " " << b;
        answered += traced.result.find("error") == std::string::npos;
      }
    }
  }
  EXPECT_GT(answered, 80);
  // Ordered answers, each comparison's bit: 2 < 2.5, 'a' < 'b', equal ints.
  EXPECT_EQ(eval("compare_fields({'f': 2}, {'f': 2.5})").to_string(), "14");
  EXPECT_EQ(eval("compare_fields({'f': 'b'}, {'f': 'a'})").to_string(), "50");
  EXPECT_EQ(eval("compare_fields({'f': 2}, {'g': 0, 'f': 2})").to_string(), "41");
  EXPECT_EQ(eval("kept_fields({'f': 'b'}, {'f': 'a'})").to_string(), "[false, true, false, false, true, true, ]");
}

// A list or dict compared with itself compares its elements, whichever way the comparison runs:
// two locals, one local twice, tested by a jump, kept as a value or in a loop's condition.
TEST_F(interpreter_fast_paths_fused, containers_compared_with_themselves_compare_their_elements) {
  import_module("self_comparisons", R"(
class never : object { function op_eq(other) { return false; } }
function no_number() { var z = 0.0; return z / z; }
function compare_self(c) {
  var d = c;
  var r = 0;
  if (c == c) r += 1;
  if (c != d) r += 2;
  var kept = [c == d, d != c];
  if (kept[0]) r += 4;
  if (kept[1]) r += 8;
  var n = 0;
  while (c == c && n < 1) n += 1;
  return r + 16 * n;
}
)");
  const gc_ptr<function> f = eval("compare_self").to_ptr<function>();
  ASSERT_TRUE(f);
  constexpr int equal = 1 + 4 + 16, unequal = 2 + 8;
  const struct {
    std::string container;
    int answer;
  } cases[] = {
      {"list(1, 'a')", equal},
      {"dict('a', 1, 2, 2.5)", equal},
      {"list(no_number())", unequal},
      {"dict('a', no_number())", unequal},
      {"list(1, never())", unequal},
      {"dict(1, never())", unequal},
      {"list(list(no_number()))", unequal},
      {"list(1, dict('a', list(2.5, no_number())))", unequal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval("compare_self(" + c.container + ")"), value(c.answer)) << c.container;
    for (bool traced : {true, false}) {
      const run_state r = run_from(f->body(), {eval(c.container)}, traced);
      EXPECT_EQ(r.result, std::to_string(c.answer)) << c.container << (traced ? " traced" : " fused");
    }
  }
  EXPECT_EQ(text_of("function() { var z = 0.0; var n = z / z; var l = list(n); return l == l; }()"), "false");
  EXPECT_EQ(text_of("function() { var z = 0.0; var n = z / z; var d = dict('a', n); return d == d; }()"), "false");
}

// A dict's keys come in the table's order whichever way the dict was made and filled: set one by
// one, by the dict builtin, or by a literal.
TEST_F(interpreter_fast_paths_fused, dict_order_is_the_same_however_the_dict_is_made) {
  import_module("dict_orders", R"(
function set_in_turn(z) { var d = dict(); d[2] = 0; d[0] = 0; d[1] = 0; d['x'] = 0; d[5] = 0; return d.keys; }
function by_builtin(z) { return dict(2, z, 0, z, 1, z, 'x', z, 5, z).keys; }
function by_literal(z) { return {2: z, 0: z, 1: z, 'x': z, 5: z}.keys; }
function by_constant_literal(z) { return {2: 0, 0: 0, 1: 0, 'x': 0, 5: 0}.keys; }
function down_in_turn(z) { var d = dict(); var i = 29; while (i >= 0) { d[i] = z; i -= 1; } return d.keys; }
function down_by_literal(z) { return {29: z, 28: z, 27: z, 26: z, 25: z, 24: z, 23: z, 22: z, 21: z, 20: z, 19: z, 18: z, 17: z, 16: z, 15: z, 14: z, 13: z, 12: z, 11: z, 10: z, 9: z, 8: z, 7: z, 6: z, 5: z, 4: z, 3: z, 2: z, 1: z, 0: z}.keys; }
function walked(d) { var out = [d]; out.pop(); for (k : d) out.append(k); return out; }
)");
  for (const char* name : {"set_in_turn", "by_builtin", "by_literal", "by_constant_literal"}) {
    const gc_ptr<function> f = eval(name).to_ptr<function>();
    ASSERT_TRUE(f) << name;
    for (bool traced : {true, false}) {
      const run_state r = run_from(f->body(), {value(0)}, traced);
      EXPECT_EQ(r.result, "[2, 5, 0, 1, 'x', ]") << name << (traced ? " traced" : " fused");
    }
  }
  EXPECT_EQ(text_of("walked(dict(2, 0, 0, 0, 1, 0, 'x', 0, 5, 0))"), "[2, 5, 0, 1, 'x', ]");
  // Thirty keys, which grow the table on the way.
  const std::string down = text_of("down_in_turn(0)");
  const gc_ptr<function> literal = eval("down_by_literal").to_ptr<function>();
  ASSERT_TRUE(literal);
  for (bool traced : {true, false}) EXPECT_EQ(run_from(literal->body(), {value(0)}, traced).result, down) << traced;
  EXPECT_EQ(text_of("dict(2, 0, 0, 0, 1, 0, 'x', 0, 5, 0)"), "{2: 0, 5: 0, 0: 0, 1: 0, 'x': 0, }");
}

TEST_F(interpreter_fast_paths_fused, int_keys_counting_up_read_and_change_as_the_instructions_do) {
  // A dict filled with int keys counting up after a key past them (as a literal leaves it), read by
  // key, through a list of its keys, by contains and get_default, and changed in place; the same
  // traced and fused, and its keys in the order of the same keys handed to dict() at once. Large
  // enough for the reads through the list to fetch ahead.
  import_module("counted_keys", R"(
function counted(n) {
  var d = {n: -1};
  var i = 0;
  while (i < n) { d[i] = i * 2; i += 1; }
  var ids = [n];  # not a constant, which every call would share
  ids.pop();
  i = 0;
  while (i < n) { ids.append(i * 37 % n); i += 1; }
  var sum = 0;
  i = 0;
  while (i < n) {
    sum = (sum + d[i] + d[ids[i]] + d.get_default(i, 0)) % 1000003;
    if (d.contains(i + n + 1)) sum += 1;
    d[i] += 1;
    i += 1;
  }
  d[n + 7] = 0;
  return [sum, d.size, d[n - 1], d.keys];
}
function handed_at_once(n) {
  var args = [n, -1];
  var i = 0;
  while (i < n) { args.append(i); args.append(0); i += 1; }
  args.append(n + 7);
  args.append(0);
  return dict(*args).keys;
}
)");
  const gc_ptr<function> f = eval("counted").to_ptr<function>();
  ASSERT_TRUE(f);
  // Traced only at a small size: a trace writes out every instruction.
  const run_state small_traced = run_from(f->body(), {value(200)}, true);
  EXPECT_EQ(small_traced.result, run_from(f->body(), {value(200)}, false).result);
  for (const std::int32_t n : {200, 33000}) {
    SCOPED_TRACE(n);
    const std::string result = run_from(f->body(), {value(n)}, false).result;
    const std::string keys = text_of("handed_at_once(" + std::to_string(n) + ")");
    ASSERT_GT(result.size(), keys.size() + 3);
    EXPECT_EQ(result.substr(result.size() - keys.size() - 3), keys + ", ]");
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t id = i * 37 % n;
      sum = (sum + 2 * i + 2 * id + (id < i ? 1 : 0) + 2 * i) % 1000003;
    }
    EXPECT_EQ(result.substr(0, result.find(", [")),
              "[" + std::to_string(sum) + ", " + std::to_string(n + 2) + ", " + std::to_string(2 * n - 1));
  }
}

TEST_F(interpreter_fast_paths_fused, neighbour_and_grid_reads_match_the_instructions_they_stand_for) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), call = b(op::call), ret = b(op::ret);
  const std::uint8_t add = b(op::add), sub = b(op::subtract);
  // Identifier 0 is "op_get_item", 1 "pop"; locals are 0 the container, 1 and 2 indices or keys,
  // 3 a running sum. Literals 0 to 4 are the ints an index is moved by, 5 a double and 6 a string.
  std::vector<std::vector<std::uint8_t>> programs;
  for (std::uint8_t k = 0; k <= 6; ++k) {
    for (std::uint8_t o : {add, sub}) {
      programs.push_back({ll, 0, 0, ll, 1, 0, lit, k, 0, o, call, 0, 1, 0, ret});                // xs[i + k]
      programs.push_back({ll, 3, 0, ll, 0, 0, ll, 1, 0, lit, k, 0, o, call, 0, 1, 0, add, ret});  // s + xs[i + k]
      // g[y - k][x]: the row read by a neighbour's index, then the cell by a local.
      programs.push_back({ll, 0, 0, ll, 1, 0, lit, k, 0, o, call, 0, 1, 0, ll, 2, 0, call, 0, 1, 0, ret});
    }
  }
  programs.push_back({ll, 0, 0, ll, 1, 0, call, 0, 1, 0, ll, 2, 0, call, 0, 1, 0, ret});  // g[y][x]
  // g[y][x] + g[x][y], each row read by a local index.
  programs.push_back({ll, 0, 0, ll, 1, 0, call, 0, 1, 0, ll, 2, 0, call, 0, 1, 0, ll, 0, 0, ll, 2, 0, call, 0, 1, 0,
                      ll, 1, 0, call, 0, 1, 0, add, ret});
  // g.pop()[x]: a row that only the stack holds, read and dropped.
  programs.push_back({ll, 0, 0, call, 1, 0, 0, ll, 2, 0, call, 0, 1, 0, ret});
  programs.push_back({ll, 1, 0, call, 0, 1, 0, ret});  // no container below the key

  const std::vector<const char*> names = {"op_get_item", "pop"};
  const std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
  const std::vector<value> literals = {value(1), value(0), value(-1), value(int_max), value(int_min), value(1.0),
                                       value(qstring("a"))};
  const std::vector<value> keys = {value(0),      value(1),           value(2),           value(3),
                                   value(-1),     value(int_max),     value(int_min),     value(1.0),
                                   value(true),   value(qstring("a")), value(qstring("b")), null_object()};
  // Rows of counted values, so that a copy too many or too few shows in the texts of the elements
  // and in the dropped row.
  auto row = [](int first) {
    return obj(list_object::make({value(first), value(qstring("s")), obj(list_object::make({value(first + 1)}))}));
  };
  for (const auto& program : programs) {
    std::string listing;
    for (std::uint8_t x : program) listing += std::to_string(x) + " ";
    for (int container = 0; container < 5; ++container) {
      auto make = [&]() -> value {
        switch (container) {
          case 0: return obj(list_object::make({row(10), row(20), row(30)}));
          case 1: return obj(list_object::make({value(5), value(6), value(7)}));
          case 2: {
            // Rows under int and string keys.
            const gc_ptr<dict_object> d = dict_object::make();
            d->set(value(0), row(40));
            d->set(value(2), row(50));
            d->set(value(qstring("a")), row(60));
            return obj(d);
          }
          case 3: return value(7);
          default: return null_object();
        }
      };
      for (const value& y : keys) {
        for (const value& x : {value(0), value(2), value(qstring("a")), value(-1)}) {
          const run_state traced = run_from(raw_code(program, literals, names), {make(), y, x, value(100)}, true);
          const run_state fused = run_from(raw_code(program, literals, names), {make(), y, x, value(100)}, false);
          EXPECT_EQ(fused, traced) << listing << "with " << container << ", " << y.to_string() << ", "
                                   << x.to_string();
        }
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, a_local_tested_against_a_rules_bound_matches_the_instructions) {
  // x < t[0] || x > t[1]: a local compared with an element of a list by a constant index, tested by
  // a jump or as a link of a && or || chain whose end is a ret, a jump_if_false or jump_if_true, the
  // end of the code, or a jump back into the read itself.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), call = b(op::call), jf = b(op::jump_if_false),
                     jt = b(op::jump_if_true), push = b(op::push), pop = b(op::pop), ret = b(op::ret);
  // Locals are 0 the number tested and 1 the rule; literals 0 to 4 the indexes read (an int, a
  // double, a string, past the end, -1), 5 and 6 tell the branches apart.
  const std::vector<value> literals = {value(0), value(1), value(2), value(9), value(-1), value("taken"),
                                       value("not taken")};
  std::vector<std::vector<std::uint8_t>> programs;
  for (op cmp : {op::eq, op::ne, op::lt, op::le, op::gt, op::ge}) {
    for (std::uint8_t k = 0; k <= 4; ++k) {
      const std::vector<std::uint8_t> read = {ll, 0, 0, ll, 1, 0, lit, k, 0, call, 0, 1, 0, b(cmp)};
      auto with = [&](std::vector<std::uint8_t> rest) {
        std::vector<std::uint8_t> p = read;
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
      };
      programs.push_back(with({jf, 21, 0, lit, 5, 0, ret, lit, 6, 0, ret}));
      for (std::uint8_t chain : {jf, jt}) {
        programs.push_back(with({push, chain, 22, 0, pop, ll, 0, 0, ret}));
        programs.push_back(with({push, chain, 22, 0, pop, ll, 0, 0, jf, 29, 0, lit, 5, 0, ret, lit, 6, 0, ret}));
        programs.push_back(with({push, chain, 22, 0, pop, ll, 0, 0, jt, 29, 0, lit, 5, 0, ret, lit, 6, 0, ret}));
        programs.push_back(with({push, chain, 22, 0, pop, ll, 0, 0}));
        programs.push_back(with({push, chain, 1, 0, pop, ll, 0, 0, ret}));
      }
    }
  }
  const std::vector<const char*> names = {"op_get_item"};
  // The first picks the comparison's own runs, so that the fused way is the one compared below.
  const gc_ptr<code> first = raw_code(programs[0], literals, names);
  EXPECT_STREQ(dispatch_name(first->dispatch_ops()[0]), "l_lk_get") << first->listing(-1);
  EXPECT_STREQ(dispatch_name(first->dispatch_ops()[13]), "eq_jf") << first->listing(-1);
  EXPECT_STREQ(dispatch_name(raw_code(programs[1], literals, names)->dispatch_ops()[13]), "cmp_and");
  const std::vector<value> tested = {value(3), value(2), value(4), value(-7), value(3.0), value(qstring("3")),
                                     null_object()};
  for (const auto& program : programs) {
    std::string listing;
    for (std::uint8_t x : program) listing += std::to_string(x) + " ";
    for (const value& x : tested) {
      const std::vector<value> locals = {x, obj(list_object::make({value(3), value(2.5), value(qstring("s"))}))};
      EXPECT_EQ(run_from(raw_code(program, literals, names), locals, false),
                run_from(raw_code(program, literals, names), locals, true))
          << listing << "with " << x.to_string();
    }
  }
}

TEST_F(interpreter_fast_paths_fused, the_dispatch_build_picks_each_runs_fused_instruction) {
  // A run that no longer fuses still runs right, only slower: this names the fused instruction
  // the build must pick for the run at the start of each code, whose length in fused_ops.def is the
  // case's. Literal 0 is an int, 1 a string, 2 true, 3 null; the code ends with a ret, and T stands
  // for a jump target just past it.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), pop = b(op::pop);
  const std::uint8_t jf = b(op::jump_if_false), push = b(op::push), call = b(op::call), T = 0xFF;
  const std::vector<value> literals = {value(7), value(qstring("k")), value(true), null_object()};
  const std::vector<const char*> names = {"op_get_item", "op_call", "append", "n", "op_set_item"};
  const std::vector<std::pair<std::vector<std::uint8_t>, const char*>> cases = {
      {{ll, 0, 0, ll, 1, 0, b(op::lt), jf, T, 0}, "ll_lt_jf"},
      {{ll, 0, 0, lit, 0, 0, b(op::subtract), st, 1, 0, pop}, "lk_subtract_st_pop"},
      {{ll, 0, 0, lit, 0, 0, b(op::multiply)}, "lk_multiply"},
      {{ll, 0, 0, lit, 0, 0, b(op::left_shift)}, "lk_left_shift"},
      {{ll, 0, 0, lit, 3, 0, b(op::ne), jf, T, 0}, "lk_ne_jf"},
      {{ll, 0, 0, lit, 3, 0, b(op::eq)}, "lk_eq"},
      {{lit, 3, 0, b(op::eq), jf, T, 0}, "k_eq_jf"},
      {{lit, 0, 0, b(op::mod)}, "k_mod"},
      {{lit, 0, 0, b(op::ge), jf, T, 0}, "k_ge_jf"},
      {{lit, 0, 0, b(op::gt), push, jf, T, 0, pop}, "k_gt_and"},
      {{b(op::add), st, 1, 0, pop}, "add_st_pop"},
      {{b(op::multiply), b(op::add)}, "multiply_add"},
      {{b(op::eq), jf, T, 0}, "eq_jf"},
      {{ll, 0, 0, ll, 1, 0}, "ll"},
      {{ll, 0, 0, ll, 1, 0, b(op::bit_xor)}, "ll_bit_xor"},
      {{ll, 0, 0, b(op::get_attr), 3}, "la"},
      {{push, b(op::get_attr), 3}, "dup_a"},
      {{ll, 0, 0, b(op::ret)}, "l_ret"},
      {{st, 0, 0, pop}, "st_pop"},
      {{ll, 0, 0, lit, 1, 0, b(op::ne)}, "ls_ne"},
      {{lit, 1, 0, b(op::eq), jf, T, 0}, "s_eq_jf"},
      {{push, b(op::jump_if_true), T, 0, pop}, "dup_jt_pop"},
      {{pop, pop}, "pop_pop"},
      {{lit, 2, 0, jf, T, 0}, "true_jf"},
      {{ll, 0, 0, lit, 1, 0, call, 0, 1, 0}, "ls_get"},
      {{ll, 0, 0, ll, 1, 0, call, 2, 1, 0, pop}, "ll_call_pop"},
      {{call, 1, 2, 0}, "call_fn"},
      {{call, 0, 1, 0}, "get"},
      {{call, 4, 2, 0, pop}, "set_pop"},
      {{ll, 0, 0, lit, 0, 0, b(op::subtract), call, 4, 2, 0, pop}, "lk_set_pop"},
      {{call, 4, 2, 0}, "call_n"},
      {{lit, 0, 0, call, 0, 1, 0}, "key_get"},
      {{ll, 0, 0, lit, 0, 0, call, 0, 1, 0}, "lk_get"},
      {{ll, 0, 0, lit, 0, 0, call, 0, 1, 0, pop}, "l_key_call_pop"},
      {{ll, 0, 0, b(op::le), jf, T, 0}, "l_cmp_jf"},
      {{ll, 0, 0, b(op::gt), push, jf, T, 0, pop}, "l_cmp_and"},
      {{ll, 0, 0, b(op::eq), push, b(op::jump_if_true), T, 0, pop}, "l_cmp_or"},
      {{ll, 0, 0, ll, 1, 0, lit, 0, 0, call, 0, 1, 0}, "l_lk_get"},
      {{b(op::ne), push, b(op::jump_if_true), T, 0, pop}, "cmp_or"},
      {{b(op::lt), push, jf, T, 0, pop}, "cmp_and"},
      {{pop, b(op::jump), 0, 0}, "pop_j"},
      {{lit, 0, 0}, "lit"},
      {{b(op::ret)}, "ret"},
  };
  for (const auto& [run, fused] : cases) {
    std::vector<std::uint8_t> bytes = run;
    bytes.push_back(b(op::ret));
    for (std::uint8_t& x : bytes)
      if (x == T) x = static_cast<std::uint8_t>(bytes.size());
    const gc_ptr<code> c = raw_code(bytes, literals, names);
    const std::uint8_t picked = c->dispatch_ops()[0];
    const char* name = dispatch_name(picked);
    EXPECT_STREQ(name ? name : "(none)", fused) << c->listing(-1);
    if (picked > fused_before_first) {
      EXPECT_EQ(run_of(picked).length, static_cast<int>(run.size())) << fused;
    }
  }
  // A load before a read by a key kept in a list, s + m[xs[i]], stays single, so that the read's
  // own run takes m, xs and i in place.
  const gc_ptr<code> keyed = raw_code({ll, 3, 0, ll, 0, 0, ll, 4, 0, ll, 1, 0, call, 0, 1, 0, call, 0, 1, 0, b(op::ret)},
                                      literals, names);
  EXPECT_STREQ(dispatch_name(keyed->dispatch_ops()[0]), "l") << keyed->listing(-1);
  EXPECT_STREQ(dispatch_name(keyed->dispatch_ops()[3]), "l_ll_call") << keyed->listing(-1);
  // The pop a for loop's next goes to once its iterator ends is pop_iter, which keeps the loop's
  // iterator for the next loop, even where a pop; pop would fuse; the item's pop stays pop_j.
  const gc_ptr<code> loop = raw_code({b(op::iter), b(op::next), 8, 0, pop, b(op::jump), 1, 0, pop, pop, b(op::ret)});
  EXPECT_STREQ(dispatch_name(loop->dispatch_ops()[8]), "pop_iter") << loop->listing(-1);
  EXPECT_STREQ(dispatch_name(loop->dispatch_ops()[4]), "pop_j") << loop->listing(-1);
  // A null literal starts no ordering run: null < x asks the value operators.
  const gc_ptr<code> ordered = raw_code({ll, 0, 0, lit, 3, 0, b(op::lt), jf, 11, 0, b(op::ret)}, literals, names);
  EXPECT_STREQ(dispatch_name(ordered->dispatch_ops()[0]), "l") << ordered->listing(-1);
}

TEST_F(interpreter_fast_paths_fused, nested_reads_match_the_instructions_they_stand_for) {
  // Every kind of element read, followed by reads of that element by a literal or local key, to a
  // depth of three: the reads that follow go on from the element in place while it answers them
  // directly, and stop, handing on a copy of what they reached, wherever it does not (an int, a
  // script class's op_get_item that answers or fails, an index out of range, a missing key, a key
  // of another kind, a local that does not exist).
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), call = b(op::call), ret = b(op::ret);
  const std::uint8_t push = b(op::push), pop = b(op::pop);
  // Identifier 0 is "op_get_item", 1 "contains"; locals are 0 the container, 1 and 2 keys, 3 a
  // running sum, 4 a list of keys. Literals: 0, 1, -1 and 3 ints, 4 and 5 strings, 6 a double
  // (which takes no fused read).
  const std::vector<std::vector<std::uint8_t>> heads = {
      {ll, 0, 0, ll, 1, 0, call, 0, 1, 0},                // c[i], both locals
      {ll, 0, 0, lit, 1, 0, call, 0, 1, 0},               // c[1]
      {ll, 0, 0, lit, 0, 0, call, 0, 1, 0},               // c[0], a list's first row
      {ll, 0, 0, lit, 4, 0, call, 0, 1, 0},               // c['a']
      {ll, 0, 0, ll, 1, 0, push, pop, call, 0, 1, 0},     // c[i], both computed
      {ll, 0, 0, ll, 1, 0, lit, 1, 0, b(op::subtract), call, 0, 1, 0},  // c[i - 1]
      {ll, 0, 0, push, pop, lit, 0, 0, call, 0, 1, 0},    // c[0], c computed
      {ll, 0, 0, push, pop, ll, 1, 0, call, 0, 1, 0},     // c[i], c computed
      {ll, 0, 0, ll, 4, 0, ll, 1, 0, call, 0, 1, 0, call, 0, 1, 0},  // c[keys[i]]
      {ll, 0, 0, ll, 0, 0, ll, 1, 0, call, 0, 1, 0, call, 0, 1, 0},  // c[c[i]]
      {ll, 0, 0, ll, 4, 0, ll, 1, 0, call, 1, 1, 0, call, 0, 1, 0},  // c[keys.contains(i)]
      {ll, 3, 0, ll, 0, 0, ll, 4, 0, ll, 1, 0, call, 0, 1, 0, call, 0, 1, 0},  // s, c[keys[i]]
  };
  const std::vector<std::vector<std::uint8_t>> tails = {
      {ret},
      {lit, 0, 0, call, 0, 1, 0, ret},                                                     // [0]
      {ll, 2, 0, call, 0, 1, 0, ll, 3, 0, b(op::add), ret},                                // [k] + s
      {lit, 4, 0, call, 0, 1, 0, ll, 2, 0, call, 0, 1, 0, pop, ll, 1, 0, ret},             // ['a'][k]; i
      {ll, 2, 0, call, 0, 1, 0, lit, 2, 0, call, 0, 1, 0, lit, 5, 0, call, 0, 1, 0, ret},  // [k][-1]['b']
      {lit, 6, 0, call, 0, 1, 0, ret},                                                     // [2.5]
      {lit, 3, 0, call, 0, 1, 0, ll, 9, 0, call, 0, 1, 0, ret},  // [3][x], x no local
  };
  const std::vector<value> literals = {value(0), value(1), value(-1), value(3), value(qstring("a")),
                                       value(qstring("b")), value(2.5)};
  // fake_list answers i * 10 to any key: a string key fails in its multiplication. One instance for
  // every run, which it describes by its address.
  const value fake = eval("fake_list()");
  const auto list = [](std::initializer_list<value> items) { return obj(list_object::make(items.begin(), items.end())); };
  const auto dict = [](std::initializer_list<std::pair<value, value>> entries) {
    const gc_ptr<dict_object> d = dict_object::make();
    for (const auto& [k, v] : entries) d->set(k, v);
    return obj(d);
  };
  // Fresh containers for each run, of counted values, so that a copy too many or too few shows.
  const auto make = [&](int container) -> value {
    const value a(qstring("a")), b(qstring("b"));
    switch (container) {
      case 0:
        return list({list({value(10), value(qstring("s")), list({value(11), value(qstring("u"))}),
                           dict({{a, list({value(12), value(qstring("x"))})}, {value(0), value(qstring("z"))}, {b, value(5)}})}),
                     dict({{a, list({value(qstring("p")), list({value(qstring("q"))})})}, {value(1), list({value(7)})},
                           {value(0), value(3)}}),
                     fake, value(5), null_object(), value(qstring("s"))});
      case 1:
        return dict({{b, value(7)},
                     {a, list({list({value(1), a}), dict({{b, value(qstring("deep"))}, {value(-1), list({b})}})})},
                     {value(0), list({value(qstring("zero")), list({value(0)})})}, {value(1), fake}});
      case 2: return value(7);
      default: return fake;
    }
  };
  const auto make_keys = [&] {
    return list({value(1), value(qstring("a")), value(0), value(qstring("b")), value(2.5), null_object(), value(-1)});
  };
  const std::vector<value> firsts = {value(0),   value(1),          value(2),          value(3),   value(-1),
                                     value(1.0), value(qstring("a")), value(qstring("b")), value(true), null_object()};
  const std::vector<value> seconds = {value(0), value(-1), value(qstring("a")), value(2.5)};
  for (const auto& head : heads) {
    for (const auto& tail : tails) {
      std::vector<std::uint8_t> program = head;
      program.insert(program.end(), tail.begin(), tail.end());
      std::string listing;
      for (std::uint8_t x : program) listing += std::to_string(x) + " ";
      // One code for every run, so that its dict sites meet dicts of other orders in turn.
      const gc_ptr<code> c = raw_code(program, literals, {"op_get_item", "contains"});
      for (int container = 0; container < 4; ++container) {
        for (const value& i : firsts) {
          for (const value& k : seconds) {
            const run_state traced = run_from(c, {make(container), i, k, value(100), make_keys()}, true);
            const run_state fused = run_from(c, {make(container), i, k, value(100), make_keys()}, false);
            EXPECT_EQ(fused, traced) << listing << "with " << container << ", " << i.to_string() << ", "
                                     << k.to_string();
          }
        }
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, runs_after_calls_take_their_fused_forms) {
  // The dispatch build walks the code instruction by instruction: a call is four bytes and one
  // identifier per keyword argument, whatever its positional count. Every instruction after the
  // call must still be found (a local loaded and compared takes a fused form), and runs stay
  // equal to the instructions they stand for.
  const std::uint8_t ll = b(op::load_local), call = b(op::call);
  const std::vector<const char*> names = {"op_call", "a", "b"};
  for (std::uint8_t positional : {0, 1, 2, 3}) {
    for (std::uint8_t keywords : {0, 1, 2}) {
      std::vector<std::uint8_t> bytes = {call, 0, positional, keywords};
      for (std::uint8_t k = 0; k < keywords; ++k) bytes.push_back(static_cast<std::uint8_t>(1 + k));
      const int after = static_cast<int>(bytes.size());
      bytes.insert(bytes.end(), {ll, 0, 0, ll, 1, 0, b(op::lt), b(op::jump_if_false), 0, 0, b(op::ret)});
      const gc_ptr<code> c = raw_code(bytes, {}, names);
      const char* name = dispatch_name(c->dispatch_ops()[after]);
      EXPECT_NE(c->dispatch_ops()[after], ll)
          << int(positional) << " positional, " << int(keywords) << " keywords: " << (name ? name : "(none)");
    }
  }
}

TEST_F(interpreter_fast_paths_fused, entering_a_fused_run_in_its_middle_runs_the_rest_as_written) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), pop = b(op::pop);
  // i += 7 until i >= 40, then i; every position of the loop is a place a saved context may
  // resume at, or a jump may land on.
  const std::vector<std::uint8_t> loop = {ll,  0,   0, lit, 1, 0, b(op::lt), b(op::jump_if_false), 24, 0,
                                          ll,  0,   0, lit, 0, 0, b(op::add), st, 0, 0, pop, b(op::jump), 0, 0,
                                          ll,  0,   0, b(op::ret)};
  const gc_ptr<code> c = raw_code(loop, {value(7), value(40)});
  for (int start = 0; start <= static_cast<int>(loop.size()); ++start) {
    for (const std::vector<value>& locals : {std::vector<value>{value(1)}, {value(1), value(2), value(3)}}) {
      const run_state traced = run_from(c, locals, true, start);
      const run_state fused = run_from(c, locals, false, start);
      EXPECT_EQ(fused, traced) << "from " << start;
    }
  }
  // The whole loop from the start, to show the fast way reaches the right end.
  EXPECT_EQ(run_from(c, {value(1)}, false).result, "43");

  // The same loops with the limit in a local (a two-load test at the head), with int and double
  // counters, and a jump to a ret.
  const std::vector<std::uint8_t> two_loads = {ll,  0,   0, ll, 1, 0, b(op::lt), b(op::jump_if_false), 24, 0,
                                               ll,  0,   0, lit, 0, 0, b(op::add), st, 0, 0, pop, b(op::jump), 0, 0,
                                               ll,  0,   0, b(op::jump), 31, 0, b(op::pop), b(op::ret)};
  const gc_ptr<code> d = raw_code(two_loads, {value(7)});
  for (const std::vector<value>& locals : {std::vector<value>{value(1), value(40)}, {value(1.5), value(40)},
                                           {value(1), value(40.5)}, {value(qstring("a")), value(40)}}) {
    for (const gc_ptr<code>& program : {c, d}) {
      const run_state traced = run_from(program, locals, true);
      const run_state fused = run_from(program, locals, false);
      EXPECT_EQ(fused, traced) << locals[0].to_string();
    }
  }
  EXPECT_EQ(run_from(d, {value(1), value(40)}, false).result, "43");
}

TEST_F(interpreter_fast_paths_fused, random_programs_run_the_same_traced_and_fused) {
  // Random straight-line programs with forward jumps (so every one ends) over locals of mixed
  // kinds: fused or not, each must end with the same result or error, position and stack. Run
  // under the sanitizers this also checks that no fused run reads outside its code.
  std::mt19937 random(20261213);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<value> literals = {value(3), value(-2), value(1.5), value(qstring("s")), value(1023)};
  const std::vector<const char*> names = {"op_get_item", "append", "op_set_item", "op_call", "size"};
  const op arithmetic[] = {op::add, op::subtract, op::multiply, op::bit_or, op::bit_and, op::bit_xor,
                           op::eq, op::ne, op::lt, op::le, op::gt, op::ge};
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> jumps;  // positions of jump operands, filled in at the end
    const int length = 1 + pick(24);
    for (int i = 0; i < length; ++i) {
      switch (pick(11)) {
        case 0: case 1: case 2:
          bytes.insert(bytes.end(), {b(op::load_local), static_cast<std::uint8_t>(pick(7)), 0});
          break;
        case 3: case 4:
          bytes.insert(bytes.end(), {b(op::literal), static_cast<std::uint8_t>(pick(6)), 0});
          break;
        case 5: bytes.push_back(b(arithmetic[pick(12)])); break;
        case 6:
          bytes.insert(bytes.end(), {b(op::store_local), static_cast<std::uint8_t>(pick(7)), 0});
          bytes.push_back(b(op::pop));
          break;
        case 7: {
          const op jump_kind = pick(3) == 0 ? op::jump : (pick(2) ? op::jump_if_false : op::jump_if_true);
          bytes.push_back(b(jump_kind));
          jumps.push_back(bytes.size());
          bytes.insert(bytes.end(), {0, 0});
          break;
        }
        case 8:
          bytes.insert(bytes.end(), {b(op::call), static_cast<std::uint8_t>(pick(5)),
                                     static_cast<std::uint8_t>(pick(3)), 0});
          break;
        case 9:  // the link of a && or || chain: push; jump_if_false or jump_if_true t; pop
          bytes.insert(bytes.end(), {b(op::push), pick(2) ? b(op::jump_if_false) : b(op::jump_if_true)});
          jumps.push_back(bytes.size());
          bytes.insert(bytes.end(), {0, 0, b(op::pop)});
          break;
        default: bytes.push_back(pick(2) ? b(op::pop) : b(op::ret)); break;
      }
    }
    // Forward jumps only: to a later position, possibly the end or past it.
    for (std::size_t at : jumps) {
      const std::size_t target = at + 2 + static_cast<std::size_t>(pick(static_cast<int>(bytes.size() - at) + 2));
      bytes[at] = static_cast<std::uint8_t>(target & 0xFF);
      bytes[at + 1] = static_cast<std::uint8_t>(target >> 8);
    }
    if (pick(4) == 0 && bytes.size() > 3) bytes.resize(bytes.size() - static_cast<std::size_t>(pick(3)));  // cut short
    const gc_ptr<code> c = raw_code(bytes, literals, names);
    auto locals = [&]() -> std::vector<value> {
      return {value(5), value(-3), obj(list_object::make({value(1), value(2)})), value(2.5),
              obj(dict_object::make()), value(7)};
    };
    const run_state traced = run_from(c, locals(), true);
    const run_state fused = run_from(c, locals(), false);
    std::string listing;
    for (std::uint8_t x : bytes) listing += std::to_string(x) + " ";
    ASSERT_EQ(fused, traced) << listing;
  }
}

TEST_F(interpreter_fast_paths_fused, strings_compare_by_their_texts_and_give_their_names_back) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), jf = b(op::jump_if_false), ret = b(op::ret);
  // Short texts and long ones (past 16 bytes), prefixes, bytes above 0x7f (UTF-8, which traces
  // print), texts whose first byte is 0 (as the byte after the empty text is) and the same text
  // twice.
  const std::vector<std::string> texts = {"",     "a",    "ab",   "b",  "\x7f", "\xc2\x80", "\xc3\xa9",
                                          "abcdefghijklmnop", "abcdefghijklmnopq", "abcdefghijklmnoq",
                                          "abcdefghijklmnopqrs\x7f", "abcdefghijklmnopqrs\xc2\x80",
                                          std::string(1, '\0'), std::string("\0a", 2)};
  const std::vector<value> literals = {value(true), value(false)};
  const std::pair<op, bool (*)(int)> comparisons[] = {
      {op::eq, [](int c) { return c == 0; }}, {op::ne, [](int c) { return c != 0; }},
      {op::lt, [](int c) { return c < 0; }},  {op::le, [](int c) { return c <= 0; }},
      {op::gt, [](int c) { return c > 0; }},  {op::ge, [](int c) { return c >= 0; }},
  };
  for (const auto& [cmp, holds] : comparisons) {
    // The answer kept as a value, and taken by a jump (literal 0 when it holds, else literal 1).
    const gc_ptr<code> codes[] = {raw_code({ll, 0, 0, ll, 1, 0, b(cmp), ret}, literals),
                                  raw_code({ll, 0, 0, ll, 1, 0, b(cmp), jf, 14, 0, lit, 0, 0, ret, lit, 1, 0, ret},
                                           literals)};
    for (const std::string& x : texts) {
      for (const std::string& y : texts) {
        // std::string compares chars as unsigned bytes, then by length.
        const std::string expected = holds(x.compare(y)) ? "true" : "false";
        const std::vector<value> locals = {value(qstring(x)), value(qstring(y))};
        for (const gc_ptr<code>& c : codes) {
          const run_state fused = run_from(c, locals, false);
          EXPECT_EQ(fused.result, expected) << "'" << x << "' " << static_cast<int>(cmp) << " '" << y << "'";
          EXPECT_EQ(fused, run_from(c, locals, true)) << x << " " << y;
        }
      }
    }
  }
  // Compared strings give their names back, counted ones included, whether their first bytes
  // decide the order or not.
  const qstring counted("fast paths compared name"), other("fast paths other compared name"),
      later("later compared name");
  for (const qstring& second : {other, later}) {
    const std::vector<value> locals = {value(counted), value(second)};
    for (op cmp : {op::eq, op::gt, op::ge})
      EXPECT_EQ(run_from(raw_code({ll, 0, 0, ll, 1, 0, b(cmp), ret}), locals, false).result, "false");
  }
  EXPECT_EQ(counted.use_count(), 1);
  EXPECT_EQ(other.use_count(), 1);
  EXPECT_EQ(later.use_count(), 1);
  // Too few operands: the same error, position and stack traced and not.
  for (const auto& [cmp, holds] : comparisons) {
    for (const std::vector<std::uint8_t>& program :
         {std::vector<std::uint8_t>{b(cmp), ret}, std::vector<std::uint8_t>{lit, 0, 0, b(cmp), ret}}) {
      const gc_ptr<code> c = raw_code(program, literals);
      const run_state fused = run_from(c, {}, false);
      EXPECT_EQ(fused.result.rfind("error: ", 0), 0u) << fused;
      EXPECT_EQ(fused, run_from(c, {}, true));
    }
  }
}

TEST_F(interpreter_fast_paths_fused, computed_strings_tested_by_a_jump_match_the_instructions) {
  // Two computed operands (loads that start no run, and two locals, whose run goes on to the test)
  // compared and tested by one jump: strings of the same text made at run time are equal, and
  // every string the test drops is given back.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), jf = b(op::jump_if_false), ret = b(op::ret),
                     push = b(op::push), pop = b(op::pop);
  const std::vector<value> literals = {value("taken"), value("not taken")};
  for (op cmp : {op::eq, op::ne, op::lt, op::le, op::gt, op::ge}) {
    const gc_ptr<code> codes[] = {
        raw_code({ll, 0, 0, push, pop, ll, 1, 0, b(cmp), jf, 16, 0, lit, 0, 0, ret, lit, 1, 0, ret}, literals),
        raw_code({ll, 0, 0, ll, 1, 0, b(cmp), jf, 14, 0, lit, 0, 0, ret, lit, 1, 0, ret}, literals)};
    for (const gc_ptr<code>& c : codes) {
      for (int i = 0; i < 3; ++i) {
        const qstring a("fast paths joined " + std::to_string(i)), joined(std::string("fast paths joined ") + "1");
        const std::vector<value> locals = {value(a), value(joined)};
        const run_state fused = run_from(c, locals, false);
        EXPECT_EQ(fused, run_from(c, locals, true)) << static_cast<int>(cmp) << " " << i;
        const bool holds = cmp == op::eq   ? i == 1
                           : cmp == op::ne ? i != 1
                           : cmp == op::lt ? i < 1
                           : cmp == op::le ? i <= 1
                           : cmp == op::gt ? i > 1
                                           : i >= 1;
        EXPECT_EQ(fused.result, holds ? "taken" : "not taken") << static_cast<int>(cmp) << " " << i;
      }
      const qstring counted("fast paths tested computed name");
      run_from(c, {value(counted), value(qstring("fast paths other computed name"))}, false);
      EXPECT_EQ(counted.use_count(), 1);
    }
  }
}

TEST_F(interpreter_fast_paths_fused, loops_on_a_constant_condition_match_the_instructions) {
  // while (k) { x -= 1; if (!x) break; } return x, with the break's target after the loop or at
  // the end of the code. A true literal takes no test on any turn; any other literal, or a local
  // that fails to count down, runs and fails as written.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), jf = b(op::jump_if_false), ret = b(op::ret),
                     st = b(op::store_local), pop = b(op::pop), jump = b(op::jump);
  const std::vector<value> conditions = {value(true), value(1), value(-3), value(false), value(0),
                                         value(qstring("yes")), null_object()};
  for (std::uint8_t exit : {26, 30}) {
    const std::vector<std::uint8_t> bytes = {lit, 0, 0, jf, exit, 0, ll, 0, 0, lit, 1, 0, b(op::subtract), st, 0, 0,
                                             pop, ll, 0, 0, jf, exit, 0, jump, 0, 0, ll, 0, 0, ret};
    for (const value& k : conditions) {
      const gc_ptr<code> c = raw_code(bytes, {k, value(1)});
      for (const value& x : {value(3), value(1), value(2.0), value(qstring("x")), value()}) {
        for (int start : {0, 3, 6, 23}) {
          const run_state fused = run_from(c, {x}, false, start);
          EXPECT_EQ(fused, run_from(c, {x}, true, start))
              << k.to_string() << " " << x.to_string() << " from " << start << " exit " << int(exit);
        }
      }
    }
  }
  // The same loop with a copy of x as a block's local, dropped before the jump back (pop; jump).
  for (std::uint8_t exit : {30, 34}) {
    const std::vector<std::uint8_t> bytes = {lit, 0, 0, jf, exit, 0, ll, 0, 0, ll, 0, 0, lit, 1, 0, b(op::subtract), st,
                                             0, 0, pop, ll, 0, 0, jf, exit, 0, pop, jump, 0, 0, ll, 0, 0, ret};
    for (const value& k : conditions) {
      const gc_ptr<code> c = raw_code(bytes, {k, value(1)});
      for (const value& x : {value(3), value(1), value(qstring("x")), value()}) {
        for (int start : {0, 3, 6, 26, 27}) {
          const run_state fused = run_from(c, {x}, false, start);
          EXPECT_EQ(fused, run_from(c, {x}, true, start))
              << k.to_string() << " " << x.to_string() << " from " << start << " exit " << int(exit);
        }
      }
    }
  }
  // From source: a loop left by break and return, with continue jumping back to its head.
  import_module("forever", R"(
function scan(words, limit) {
  var below = 0;
  var i = 0;
  while (true) {
    if (i >= words.size) return below * 100 + i;
    var w = words[i] + '';
    i += 1;
    if (w == limit) continue;
    if (w < limit) below += 1;
    if (w == 'stop') break;
  }
  return -below;
}
)");
  EXPECT_EQ(eval("scan(list('b', 'a', 'c', 'a' + 'b', 'ab'), 'a' + 'b')"), value(1 * 100 + 5));
  EXPECT_EQ(eval("scan(list('a', 'stop', 'a'), 'b')"), value(-1));
  // Strings against a number answer as the comparisons on their own do.
  EXPECT_EQ(eval("scan(list('a', 'b'), 3)"), eval("(('a' < 3 ? 1 : 0) + ('b' < 3 ? 1 : 0)) * 100 + 2"));
}

TEST_F(interpreter_fast_paths_fused, loops_bounded_by_a_size_match_the_instructions) {
  // while (i <cmp> b.size) i += 1; return i — the head of the loop and the jump back to it. An
  // int against a list, and whatever else stands in the locals (a dict, a string, an instance with
  // a size of its own or a size method, a missing local), runs (and fails) as the instructions do
  // one at a time, from any position a jump or a saved context may resume at.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), jf = b(op::jump_if_false),
                     st = b(op::store_local), pop = b(op::pop), ret = b(op::ret);
  import_module("sized", R"(
class measured : object { var size = 0; }
class counted : object { function size() { return 2; } }
)");
  const value own_size = eval("measured(:size 2)");
  const value size_method = eval("counted()");
  const value bounds[] = {obj(list_object::make({})), obj(list_object::make({value(1), value(2), value(3)})),
                          eval("{'a': 1, 'b': 2}"), value(qstring("abc")), own_size, size_method,
                          value(3), null_object()};
  const value counters[] = {value(0), value(2), value(3), value(4), value(-1),
                            value(1 << 20), value(2.0), value(qstring("x")),
                            null_object()};
  for (const char* name : {"size", "length"}) {
    for (op cmp : {op::eq, op::ne, op::lt, op::le, op::gt, op::ge}) {
      // The test on its own, and (for the comparisons that end it) the counting loop.
      const std::vector<std::uint8_t> test = {ll, 0, 0, ll, 1, 0, b(op::get_attr), 0, b(cmp), jf, 17, 0,
                                              lit, 1, 0, ret, 0, lit, 2, 0, ret};
      const std::vector<std::uint8_t> loop = {ll, 0, 0, ll, 1, 0, b(op::get_attr), 0, b(cmp), jf, 26, 0,
                                              ll, 0, 0, lit, 0, 0, b(op::add), st, 0, 0, pop, b(op::jump), 0, 0,
                                              ll, 0, 0, ret};
      const bool ends = cmp == op::lt || cmp == op::le;
      const gc_ptr<code> c = raw_code(ends ? loop : test, {value(1), value("taken"), value("not taken")}, {name});
      for (const value& bound : bounds) {
        for (const value& i : counters) {
          if (ends && i.is_qstring()) continue;  // a string grows without end
          const std::vector<int> starts = ends ? std::vector<int>{0, 3, 6, 8, 9, 12, 23} : std::vector<int>{0};
          for (int start : starts) {
            for (const std::vector<value>& locals : {std::vector<value>{i, bound}, std::vector<value>{i}}) {
              const run_state fused = run_from(c, locals, false, start);
              EXPECT_EQ(fused, run_from(c, locals, true, start))
                  << name << " " << op_name(b(cmp)) << " " << i.to_string() << " against " << bound.to_string()
                  << " from " << start << " with " << locals.size() << " locals";
            }
          }
        }
      }
    }
  }

  // From source: one loop head meets a list growing under it, then lists, dicts and instances in
  // turn; a line grown in place in a local leaves the loop over a list as it is.
  import_module("bounded", R"(
function walk(things) {
  var total = 0;
  var k = 0;
  for (b : things) {
    var i = 0;
    while (i < b.size) {
      if (k == 0 && b.size < 6) b.append(i);
      i += 1;
      total = (total * 3 + i) & 65535;
    }
    total = (total * 5 + i) & 65535;
    k += 1;
  }
  return total;
}
function joined(words) {
  var line = '';
  var i = 0;
  while (i < words.size) {
    line = line + words[i];
    i += 1;
  }
  return line;
}
function bounded_by_line() {
  var line = 'a';
  line = line + 'b';
  var i = 0;
  while (i < line.size) {
    line = line + 'b';
    i += 1;
  }
  return i;
}
)");
  const std::string things = "[list(1, 2), list(), {'a': 1, 'b': 2, 'c': 3}, measured(:size 2), list(7)]";
  // The same sums by hand: 6 turns on the growing list, then 0, 3, 2 and 1.
  int expected = 0;
  for (int turns : {6, 0, 3, 2, 1}) {
    for (int i = 1; i <= turns; ++i) expected = (expected * 3 + i) & 65535;
    expected = (expected * 5 + turns) & 65535;
  }
  EXPECT_EQ(eval("walk(" + things + ")"), value(expected));
  EXPECT_THROW(eval("walk([list(1), 'abc'])"), std::exception);
  EXPECT_THROW(eval("walk([list(1), counted()])"), std::exception);
  EXPECT_EQ(eval("joined(list('ab', 'cd', 'e'))"), value(qstring("abcde")));
  EXPECT_THROW(eval("bounded_by_line()"), std::exception);  // a string has no size
}

// Each program run fused as it runs traced with each tested value in local 0 (and a string in local
// 1), from its start and from each of the given positions inside its runs, where resuming runs the
// rest as written.
void expect_runs_as_traced(const std::vector<std::vector<std::uint8_t>>& programs, const std::vector<value>& literals,
                           const std::vector<value>& tested, const std::vector<int>& starts) {
  for (const auto& program : programs) {
    const gc_ptr<code> c = raw_code(program, literals);
    std::string listing;
    for (std::uint8_t x : program) listing += std::to_string(x) + " ";
    for (const value& x : tested) {
      const std::vector<value> locals = {x, value(qstring("second"))};
      const run_state fused = run_from(c, locals, false);
      EXPECT_EQ(fused, run_from(c, locals, true)) << listing << "with " << x.to_string();
      for (int start : starts)
        EXPECT_EQ(run_from(c, locals, false, start), run_from(c, locals, true, start)) << listing << "from " << start;
    }
  }
}

TEST_F(interpreter_fast_paths_fused, tests_against_string_literals_match_the_instructions_they_stand_for) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), jf = b(op::jump_if_false),
                     jt = b(op::jump_if_true), push = b(op::push), pop = b(op::pop), ret = b(op::ret);
  // Literal 0 is the string the locals are tested against; 1 and 2 tell the branches apart.
  const std::vector<value> literals = {value(qstring("idle")), value("taken"), value("not taken")};
  std::vector<std::vector<std::uint8_t>> programs;
  for (op cmp : {op::eq, op::ne, op::lt}) {
    for (std::uint8_t chain : {jf, jt}) {
      // A link of a && or || chain whose end is a ret: the chain's value is the result.
      programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), push, chain, 15, 0, pop, ll, 1, 0, ret});
      // The chain as an if's condition: its end is a jump_if_false, which a result that ends
      // the chain reaches without being pushed.
      programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), push, chain, 15, 0, pop, ll, 1, 0,
                          jf, 22, 0, lit, 1, 0, ret, lit, 2, 0, ret});
      // A chain whose end is the end of the code, and one jumping past it (no fused link).
      programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), push, chain, 15, 0, pop, ll, 1, 0});
      programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), push, chain, 40, 0, pop, ll, 1, 0, ret});
    }
    // The computed value (here a local pushed by a load that starts no run) against the literal,
    // kept as a value and taken by a jump.
    programs.push_back({ll, 0, 0, push, pop, lit, 0, 0, b(cmp), ret});
    programs.push_back({ll, 0, 0, push, pop, lit, 0, 0, b(cmp), jf, 16, 0, lit, 1, 0, ret, lit, 2, 0, ret});
    // A local that does not exist.
    programs.push_back({ll, 9, 0, lit, 0, 0, b(cmp), push, jf, 15, 0, pop, ll, 1, 0, ret});
  }
  // The locals tested (local 1 is a plain second operand of the chains): the literal's own text,
  // another text, a string object of the same text, and other kinds, some of which fail.
  const std::vector<value> tested = {value(qstring("idle")), value(qstring("walk")), value(qstring("")),
                                     value("idle"),          value(7),               value(2.5),
                                     null_object(),          value(true),            value()};
  expect_runs_as_traced(programs, literals, tested, {3, 6, 7, 8, 11});
  // The tests give back every string they drop: a counted name (one per program, so that none is
  // copied often enough to be pinned) holds only its own handle afterwards.
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const qstring counted("fast paths tested state name " + std::to_string(i));
    run_from(raw_code(programs[i], literals), {value(counted), value(counted)}, false);
    EXPECT_EQ(counted.use_count(), 1) << i;
  }
}

TEST_F(interpreter_fast_paths_fused, comparisons_with_number_literals_match_the_instructions_they_stand_for) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), jf = b(op::jump_if_false),
                     jt = b(op::jump_if_true), push = b(op::push), pop = b(op::pop), ret = b(op::ret);
  // Literals 0 and 3 are the numbers compared with; 1 and 2 tell the branches apart.
  const std::vector<value> literals = {value(3), value("taken"), value("not taken"), value(-0.5)};
  std::vector<std::vector<std::uint8_t>> programs;
  for (op cmp : {op::eq, op::ne, op::lt, op::le, op::gt, op::ge}) {
    for (std::uint8_t k : {0, 3}) {
      for (std::uint8_t chain : {jf, jt}) {
        // A link of a && or || chain on a local, then on a computed number (a local pushed by a
        // load that starts no run): the chain's end a ret, a jump_if_false or jump_if_true (which
        // a result that ends the chain reaches without being pushed), and the end of the code.
        programs.push_back({ll, 0, 0, lit, k, 0, b(cmp), push, chain, 15, 0, pop, ll, 1, 0, ret});
        programs.push_back({ll, 0, 0, lit, k, 0, b(cmp), push, chain, 15, 0, pop, ll, 1, 0,
                            jf, 22, 0, lit, 1, 0, ret, lit, 2, 0, ret});
        programs.push_back({ll, 0, 0, push, pop, lit, k, 0, b(cmp), push, chain, 17, 0, pop, ll, 1, 0, ret});
        programs.push_back({ll, 0, 0, push, pop, lit, k, 0, b(cmp), push, chain, 17, 0, pop, ll, 1, 0,
                            jt, 24, 0, lit, 1, 0, ret, lit, 2, 0, ret});
        programs.push_back({ll, 0, 0, push, pop, lit, k, 0, b(cmp), push, chain, 17, 0, pop, ll, 1, 0});
        // Links the build leaves alone: a jump past the end, and one back into the link itself.
        programs.push_back({ll, 0, 0, lit, k, 0, b(cmp), push, chain, 40, 0, pop, ll, 1, 0, ret});
        programs.push_back({ll, 0, 0, push, pop, lit, k, 0, b(cmp), push, chain, 6, 0, pop, ll, 1, 0, ret});
        // A chain's end that jumps back to just past the link's first byte.
        programs.push_back({ll, 0, 0, push, pop, lit, k, 0, b(cmp), push, chain, 17, 0, pop, ll, 1, 0,
                            chain, 6, 0, lit, 1, 0, ret});
      }
      // The computed number compared and kept as a value.
      programs.push_back({ll, 0, 0, push, pop, lit, k, 0, b(cmp), ret});
    }
    // A local that does not exist.
    programs.push_back({ll, 9, 0, lit, 0, 0, b(cmp), push, jf, 15, 0, pop, ll, 1, 0, ret});
  }
  // The numbers compared (local 1 is a plain second operand of the chains), on both sides of the
  // literals and equal to them, and other kinds, some of which fail.
  const std::vector<value> tested = {value(3),      value(2),  value(4),   value(3.0),   value(-0.5), value(-1),
                                     value(std::nan("")), value(qstring("3")), null_object(), value(true), value()};
  expect_runs_as_traced(programs, literals, tested, {3, 5, 6, 8, 9});
}

TEST_F(interpreter_fast_paths_fused, tests_against_null_match_the_instructions_they_stand_for) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), jf = b(op::jump_if_false),
                     push = b(op::push), pop = b(op::pop), ret = b(op::ret), j = b(op::jump);
  // Literal 0 is null; 1 and 2 tell the branches apart; 3 is what a loop's body stores.
  const std::vector<value> literals = {null_object(), value("taken"), value("not taken"), value(5)};
  std::vector<std::vector<std::uint8_t>> programs;
  for (op cmp : {op::eq, op::ne}) {
    // A local tested by a jump and kept as a value, then a computed value (a local pushed by a
    // load that starts no run) tested by a jump.
    programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), jf, 14, 0, lit, 1, 0, ret, lit, 2, 0, ret});
    programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), ret});
    programs.push_back({ll, 0, 0, push, pop, lit, 0, 0, b(cmp), jf, 16, 0, lit, 1, 0, ret, lit, 2, 0, ret});
    // The head of a loop whose body changes the local, so that the jump back tests it again:
    // while (x != null) x = null; and while (x == null) x = 5;
    programs.push_back({ll, 0, 0, lit, 0, 0, b(cmp), jf, 20, 0, lit, cmp == op::ne ? std::uint8_t{0} : std::uint8_t{3},
                        0, st, 0, 0, pop, j, 0, 0, ll, 0, 0, ret});
    // A local that does not exist.
    programs.push_back({ll, 9, 0, lit, 0, 0, b(cmp), jf, 14, 0, lit, 1, 0, ret, lit, 2, 0, ret});
  }
  import_module("nulls",
                "class null_plain : object { var k = 1; }\n"
                "class null_equal_to_all : object { function op_eq(o) { return true; } }\n"
                "class null_failing_eq : object { function op_eq(o) { return [1][5]; } }\n"
                "function null_tested_function() { return 1; }\n");
  // Null itself, the kinds that are never null, those that decide for themselves (a double, an
  // instance whose class has op_eq, which answers or fails) and those compared by identity.
  const std::vector<value> tested = {null_object(),
                                     value(0),
                                     value(false),
                                     value(qstring("")),
                                     value(2.5),
                                     value(std::nan("")),
                                     eval("[]"),
                                     eval("{}"),
                                     eval("null_plain()"),
                                     eval("null_equal_to_all()"),
                                     eval("null_failing_eq()"),
                                     eval("null_tested_function"),
                                     value()};
  const std::string before = [&] {
    std::string counts;
    for (const value& x : tested)
      if (const object* o = x.object_pointer_inline()) counts += std::to_string(o->ref_count) + " ";
    return counts;
  }();
  expect_runs_as_traced(programs, literals, tested, {3, 6, 7});
  // The answers are the value operators' (the traced instructions share the quick answers).
  for (const value& x : tested) {
    if (x.is_invalid()) continue;
    std::string expected;
    try {
      expected = value(x == null_object()).to_string();
    } catch (const std::exception& e) {
      expected = std::string("error: ") + e.what();
    }
    EXPECT_EQ(run_from(raw_code(programs[1], literals), {x}, false).result, expected) << x.to_string();
  }
  // Nothing tested is kept or let go of by the runs.
  std::string after;
  for (const value& x : tested)
    if (const object* o = x.object_pointer_inline()) after += std::to_string(o->ref_count) + " ";
  EXPECT_EQ(after, before);
}

TEST_F(interpreter_fast_paths_fused, a_state_machine_on_strings_gives_the_results_of_its_tests) {
  // The shapes a script's state machine takes: a state tested in chains of && and ||, as an if's
  // condition and kept as a value, an attribute tested against names, and a state that is no
  // string at all (a number, null), which fails or answers as the value operators do.
  import_module("machine", R"(
class state_holder : object { var state = 'idle'; }
function state_step(state, cls) {
  if (state == 'word' && cls != 'letter' && cls != 'digit') return 'end word';
  if (state == 'start' || state == 'blank') { if (cls == 'letter') return 'word'; return 'start'; }
  var waiting = state != 'done';
  return waiting ? state : 'finished';
}
function holder_test(state) {
  var a = state_holder();
  if (state != null) a.state = state;
  return a.state == 'idle' ? 'resting' : (a.state != 'run' ? 'moving' : 'running');
}
)");
  const std::pair<const char*, const char*> cases[] = {
      {"state_step('word', 'blank')", "'end word'"},  {"state_step('word', 'letter')", "'word'"},
      {"state_step('word', 'digit')", "'word'"},      {"state_step('start', 'letter')", "'word'"},
      {"state_step('blank', 'sign')", "'start'"},     {"state_step('done', 'x')", "'finished'"},
      {"state_step(7, 'letter')", "7"},               {"state_step(null, 'x')", "null"},
      {"holder_test(null)", "'resting'"},             {"holder_test('walk')", "'moving'"},
      {"holder_test('run')", "'running'"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(text_of(expression), expected) << expression;
  // A double compared with a string fails as the value operator fails.
  EXPECT_THROW(eval("state_step(2.5, 'x')"), error);
}

// A local stored over by every pair of kinds (a name, a joined string, an instance, a list, an
// object from outside, a vector, an int, null) holds what it was given, and every value stored
// over is released once: the object from outside has its own count back when the call returns.
TEST_F(interpreter_fast_paths_fused, locals_stored_over_by_any_kind_hold_and_release_as_assignment_does) {
  import_module("stores", R"(
class stored : object { var n = 1; }
function stores(p) {
  var kinds = ['name', 'line ' + p.size, stored(), [1, 2], p, vec(1, 2), 7, null];
  var out = [p];  # not constant: a new list on every call
  out.pop();
  var i = 0;
  while (i < kinds.size) {
    var j = 0;
    while (j < kinds.size) {
      var x = kinds[i];
      var y = x;
      x = kinds[j];
      y = x;
      out.append(y);
      j += 1;
    }
    i += 1;
  }
  return out;
}
)");
  const gc_ptr<list_object> outside = list_object::make({value(5), value(6)});
  env->define_builtin(qstring("outside"), value(object_ptr(outside)));
  const value first = eval("stores(outside)");
  const std::uint64_t count = outside->ref_count;
  const value out = eval("stores(outside)");
  const auto& elements = out.to_non_null_ptr<list_object>()->elements();
  ASSERT_EQ(elements.size(), 64u);
  // Row i, column j holds kind j.
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(elements[k], elements[k % 8]) << k;
  EXPECT_EQ(elements[4].object_pointer(), outside.get());
  EXPECT_EQ(elements[1], value(qstring("line 2")));
  // Each answer holds the outside list 8 times, and nothing else keeps a count of it.
  EXPECT_EQ(outside->ref_count, count + 8);
}

TEST_F(interpreter_fast_paths_fused, int_division_and_modulus_take_the_value_rules) {
  const std::int32_t min = std::numeric_limits<std::int32_t>::min(), max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t xs[] = {7, -7, 6, -6, 0, 1, -1, min, max, min + 1};
  // Powers of two (1, 2, 8, 2^30) leave their remainder by a mask, the others by a division.
  const std::int32_t ys[] = {2, -2, 3, -3, 1, -1, 0, 7, 8, -8, 1 << 30, min, max};
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), pop = b(op::pop);
  const std::uint8_t ret = b(op::ret);
  for (op o : {op::divide, op::mod}) {
    // The divisor from a local, from an int literal (after a local, after anything, stored into a
    // local), and two locals whose operation is stored.
    const std::vector<std::vector<std::uint8_t>> programs = {
        {ll, 0, 0, ll, 1, 0, b(o), ret},
        {ll, 0, 0, lit, 0, 0, b(o), ret},
        {ll, 0, 0, b(op::push), pop, lit, 0, 0, b(o), ret},
        {ll, 0, 0, lit, 0, 0, b(o), st, 2, 0, pop, ll, 2, 0, ret},
        {ll, 0, 0, ll, 1, 0, b(op::push), pop, b(o), st, 2, 0, pop, ll, 2, 0, ret},
    };
    for (std::int32_t x : xs) {
      for (std::int32_t y : ys) {
        const gc_ptr<code> codes[] = {raw_code(programs[0]), raw_code(programs[1], {value(y)}),
                                      raw_code(programs[2], {value(y)}), raw_code(programs[3], {value(y)}),
                                      raw_code(programs[4])};
        std::string expected;
        try {
          value r(x);
          if (o == op::divide)
            r /= value(y);
          else
            r %= value(y);
          expected = r.to_string();
        } catch (const std::exception& e) {
          expected = std::string("error: ") + e.what();
        }
        const std::vector<value> locals = {value(x), value(y), value(qstring("old"))};
        for (std::size_t i = 0; i < std::size(codes); ++i) {
          const run_state fast = run_from(codes[i], locals, false);
          EXPECT_EQ(fast.result, expected) << x << (o == op::divide ? " / " : " % ") << y << " program " << i;
          EXPECT_EQ(fast, run_from(codes[i], locals, true)) << x << " " << y << " program " << i;
        }
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, shifts_take_the_value_rules) {
  const std::int32_t min = std::numeric_limits<std::int32_t>::min(), max = std::numeric_limits<std::int32_t>::max();
  const gc_ptr<list_object> xs = list_object::make({value(1)});
  const std::vector<value> lefts = {value(1), value(-1), value(5), value(-20), value(0), value(min), value(max),
                                    value(0x40000000), value(2.0), value(true), value(qstring("a")), null_object()};
  const std::vector<value> counts = {value(0), value(1), value(7), value(31), value(32), value(33), value(-1),
                                     value(-31), value(min), value(max), value(1.0), value(qstring("")), obj(xs)};
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), pop = b(op::pop);
  const std::uint8_t ret = b(op::ret);
  for (op o : {op::left_shift, op::right_shift}) {
    // Two locals, a computed left operand, a literal count, and the result stored into a local.
    const std::vector<std::vector<std::uint8_t>> programs = {
        {ll, 0, 0, ll, 1, 0, b(o), ret},
        {ll, 0, 0, b(op::push), pop, ll, 1, 0, b(o), ret},
        {ll, 0, 0, lit, 0, 0, b(o), ret},
        {ll, 0, 0, ll, 1, 0, b(o), st, 2, 0, pop, ll, 2, 0, ret},
    };
    for (const value& x : lefts) {
      for (const value& y : counts) {
        std::string expected;
        try {
          value r(x);
          if (o == op::left_shift)
            r <<= y;
          else
            r >>= y;
          expected = r.to_string();
        } catch (const std::exception& e) {
          expected = std::string("error: ") + e.what();
        }
        const std::vector<value> locals = {x, y, value(qstring("old"))};
        for (std::size_t i = 0; i < programs.size(); ++i) {
          const gc_ptr<code> c = raw_code(programs[i], {y});
          const run_state fast = run_from(c, locals, false);
          EXPECT_EQ(fast.result, expected) << x.to_string() << (o == op::left_shift ? " << " : " >> ")
                                           << y.to_string() << " program " << i;
          EXPECT_EQ(fast, run_from(c, locals, true)) << x.to_string() << " " << y.to_string() << " program " << i;
        }
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, number_operators_take_the_value_rules_for_doubles) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), pop = b(op::pop);
  const std::uint8_t jf = b(op::jump_if_false), ret = b(op::ret), jump = b(op::jump);
  const op operators[] = {op::add, op::subtract, op::multiply, op::divide, op::mod, op::eq,
                          op::ne,  op::lt,       op::le,       op::gt,     op::ge};
  std::vector<std::vector<std::uint8_t>> programs;
  for (op o : operators) {
    programs.push_back({ll, 0, 0, ll, 1, 0, b(o), ret});
    // The operator on a computed left operand and a local.
    programs.push_back({ll, 0, 0, b(op::push), pop, ll, 1, 0, b(o), ret});
    // The operation stored into a local and popped.
    programs.push_back({ll, 0, 0, ll, 1, 0, b(o), st, 2, 0, pop, ll, 2, 0, ret});
  }
  // Sums of products of the locals, with either as the sum's left operand.
  for (op o : {op::add, op::subtract}) {
    for (std::uint8_t t : {0, 1}) {
      programs.push_back({ll, t, 0, ll, 0, 0, ll, 1, 0, b(op::multiply), b(o), ret});
      programs.push_back({ll, t, 0, ll, 1, 0, b(op::push), b(op::multiply), b(o), ret});
    }
  }
  // while (local 0 < local 1) local 0 = local 0 + 1: the loop's head and its jump back fused.
  for (op cmp : {op::lt, op::le})
    programs.push_back({ll, 0, 0, ll, 1, 0, b(cmp), jf, 24, 0, ll, 0, 0, lit, 0, 0, b(op::add), st, 0, 0, pop,
                        jump, 0, 0, ll, 0, 0, ret});
  // The comparison fused with its jump on a computed operand, against a double local.
  for (op cmp : {op::eq, op::ne, op::lt, op::le, op::gt, op::ge})
    programs.push_back({ll, 0, 0, b(op::push), pop, ll, 1, 0, b(cmp), jf, 16, 0, lit, 0, 0, ret, lit, 1, 0, ret});
  // The same against the int literal: while (local 0 < 3).
  programs.push_back({ll, 0, 0, lit, 1, 0, b(op::lt), jf, 24, 0, ll, 0, 0, lit, 0, 0, b(op::add), st, 0, 0, pop,
                      jump, 0, 0, ll, 0, 0, ret});
  const std::vector<value> literals = {value(1), value(3)};

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const gc_ptr<list_object> xs = list_object::make({value(1)});
  const std::vector<std::pair<value, value>> operands = {
      {value(2.5), value(7)},   {value(7), value(2.5)},   {value(0.1), value(0.2)},  {value(nan), value(1.0)},
      {value(1.0), value(nan)}, {value(-0.0), value(0.0)}, {value(inf), value(-inf)}, {value(1), value(0.0)},
      {value(-1.5), value(-0.0)}, {value(std::numeric_limits<std::int32_t>::max()), value(0.5)},
      {value(1e308), value(-1e308)}, {value(-1.0), value(std::numeric_limits<std::int32_t>::min())},
      {value(3), value(4)},     {value(qstring("a")), value(1.5)}, {value(1.5), value(qstring("a"))},
      {null_object(), value(1.5)}, {value(true), value(1.5)}, {obj(xs), value(1.5)}, {value(1.5), value()},
  };
  for (const auto& program : programs) {
    const gc_ptr<code> c = raw_code(program, literals);
    std::string listing;
    for (std::uint8_t x : program) listing += std::to_string(x) + " ";
    for (const auto& [x, y] : operands) {
      const std::vector<value> locals = {x, y, value(qstring("old"))};
      EXPECT_EQ(run_from(c, locals, false), run_from(c, locals, true))
          << listing << "with " << x.to_string() << ", " << y.to_string();
    }
  }
}

TEST_F(interpreter_fast_paths_fused, runs_with_a_double_literal_take_the_value_rules) {
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), st = b(op::store_local), pop = b(op::pop);
  const std::uint8_t jf = b(op::jump_if_false), ret = b(op::ret), jump = b(op::jump), push = b(op::push);
  std::vector<std::vector<std::uint8_t>> programs;
  // Literal 2 is the literal under test; literals 0 and 1 are the ints 1 and 3.
  for (op o : {op::add, op::subtract, op::multiply, op::divide, op::mod, op::bit_and}) {
    programs.push_back({ll, 0, 0, lit, 2, 0, b(o), ret});                              // local op literal
    programs.push_back({ll, 0, 0, lit, 2, 0, b(o), st, 1, 0, pop, ll, 1, 0, ret});     // ... stored
    programs.push_back({ll, 0, 0, push, pop, lit, 2, 0, b(o), ret});                   // computed op literal
  }
  for (op cmp : {op::eq, op::ne, op::lt, op::le, op::gt, op::ge}) {
    programs.push_back({ll, 0, 0, lit, 2, 0, b(cmp), ret});
    programs.push_back({ll, 0, 0, lit, 2, 0, b(cmp), jf, 16, 0, lit, 0, 0, ret, lit, 1, 0, ret});
    // A computed operand tested against the literal, and the same test on an empty stack.
    programs.push_back({ll, 0, 0, push, pop, lit, 2, 0, b(cmp), jf, 18, 0, lit, 0, 0, ret, 0, 0, lit, 1, 0, ret});
    programs.push_back({lit, 2, 0, b(cmp), jf, 11, 0, lit, 0, 0, ret, lit, 1, 0, ret});
  }
  // while (local 0 < literal) local 0 = local 0 + 1: the loop's head and its jump back fused.
  programs.push_back({ll, 0, 0, lit, 2, 0, b(op::lt), jf, 24, 0, ll, 0, 0, lit, 0, 0, b(op::add), st, 0, 0, pop,
                      jump, 0, 0, ll, 0, 0, ret});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const value under_test[] = {value(2.5), value(0.0), value(-0.0), value(nan), value(-1)};
  const value locals_0[] = {value(7),        value(2.5), value(-0.0),         value(nan),  value(inf),
                            value(0),        value(-3),
                            value(qstring("a")), null_object(), value(true)};
  for (const value& k : under_test) {
    for (const auto& program : programs) {
      const gc_ptr<code> c = raw_code(program, {value(1), value(3), k});
      std::string listing;
      for (std::uint8_t x : program) listing += std::to_string(x) + " ";
      for (const value& x : locals_0) {
        const std::vector<value> locals = {x, value(qstring("old"))};
        EXPECT_EQ(run_from(c, locals, false), run_from(c, locals, true))
            << listing << "with " << x.to_string() << " and literal " << k.to_string();
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, instance_attributes_read_and_written_as_the_instance_does) {
  const std::uint8_t ll = b(op::load_local), ret = b(op::ret), pop = b(op::pop);
  const gc_ptr<class_object> cls = class_object::make();
  cls->add_member(qstring("x"), class_member_storage_class::instance_variable, value(5));
  cls->add_member(qstring("unset"), class_member_storage_class::instance_variable, value());
  cls->add_member(qstring("shared"), class_member_storage_class::class_value, value(8));
  const gc_ptr<class_object> other = class_object::make();
  other->add_member(qstring("x"), class_member_storage_class::instance_variable, value(qstring("other")));
  const gc_ptr<class_instance> plain = cls->instantiate();
  const gc_ptr<class_instance> classless = gc_new<class_instance>();
  const gc_ptr<list_object> xs = list_object::make({value(1)});
  // Identifier 0 is the attribute's name. get: local 0's attribute; set: local 0's attribute to
  // local 1, the answer of the set kept, then the attribute read back.
  const std::vector<std::uint8_t> get = {ll, 0, 0, b(op::get_attr), 0, ret};
  const std::vector<std::uint8_t> set = {ll, 0, 0, ll, 1, 0, b(op::set_attr), 0, ll, 0, 0, b(op::get_attr), 0, ret};
  const std::vector<std::uint8_t> set_pop = {ll, 0, 0, ll, 1, 0, b(op::set_attr), 0, pop, ll, 1, 0, ret};
  // An augmented assignment (the instance kept below its attribute), and a read of a local that
  // does not exist.
  const std::vector<std::uint8_t> add_to = {ll, 0, 0, b(op::push), b(op::get_attr), 0, ll, 1, 0, b(op::add),
                                            b(op::set_attr), 0, ret};
  const std::vector<std::uint8_t> get_missing_local = {ll, 7, 0, b(op::get_attr), 0, ret};
  const std::vector<value> targets = {obj(plain), obj(classless), obj(xs), null_object(), value(3)};
  const std::vector<value> values = {value(7), value(2.5), obj(other), null_object(), obj(cls)};
  for (const char* name : {"x", "unset", "shared", "missing", "class", "size"}) {
    for (const auto* program : {&get, &set, &set_pop, &add_to, &get_missing_local}) {
      const gc_ptr<code> c = raw_code(*program, {}, {name});
      for (const value& target : targets) {
        for (const value& v : values) {
          std::string texts[2];
          for (bool traced : {false, true}) {
            // The same instance each time, put back as it was.
            plain->set_class(cls);
            plain->set_attribute(qstring("x"), value(5));
            const run_state r = run_from(c, {target, v}, traced);
            texts[traced] = r.result + " @" + std::to_string(r.ip) + " x=" +
                            (plain->get_class() == cls ? plain->get_attribute(qstring("x")).to_string() : "?");
          }
          EXPECT_EQ(texts[0], texts[1]) << name << " of " << target.to_string() << " set to " << v.to_string();
        }
      }
    }
  }
  plain->set_class(cls);
}

TEST_F(interpreter_fast_paths_fused, variable_updates_match_the_instructions_they_stand_for) {
  // a.n <arith>= v as the compiler writes it: load_local 0; push; get_attr n; literal k or
  // load_local 1; <arith>; set_attr n; pop, then n read back. Computed in place for a plain
  // instance whose variable holds a number and a number v; anything else (a string, an unset
  // variable, a failing divisor, another kind of target, a store to another variable) as the
  // instructions.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), push = b(op::push), ret = b(op::ret);
  const std::uint8_t ga = b(op::get_attr), sa = b(op::set_attr), pop = b(op::pop);
  const gc_ptr<class_object> cls = class_object::make();
  cls->add_member(qstring("n"), class_member_storage_class::instance_variable, value());
  cls->add_member(qstring("m"), class_member_storage_class::instance_variable, value(1));
  const gc_ptr<class_instance> plain = cls->instantiate();
  const std::vector<value> literals = {value(3), value(2.5), value(0), value(qstring("s"))};
  const std::vector<value> starts = {value(7),   value(-8),        value(std::numeric_limits<std::int32_t>::min()),
                                     value(1.5), value(qstring("t")), value()};
  const std::vector<value> targets = {obj(plain), obj(gc_new<class_instance>()), null_object(), value(3)};
  const auto variable_text = [&](const char* name) -> std::string {
    const value* const v = plain->find_variable(qstring(name));
    return v ? v->to_string() : "?";
  };
  std::vector<std::vector<std::uint8_t>> programs;
  for (op a : {op::add, op::subtract, op::multiply, op::bit_or, op::bit_and, op::bit_xor, op::divide, op::mod}) {
    for (std::uint8_t k = 0; k < 4; ++k)
      programs.push_back({ll, 0, 0, push, ga, 0, lit, k, 0, b(a), sa, 0, pop, ll, 0, 0, ga, 0, ret});
    programs.push_back({ll, 0, 0, push, ga, 0, ll, 1, 0, b(a), sa, 0, pop, ll, 0, 0, ga, 0, ret});
    programs.push_back({ll, 0, 0, push, ga, 0, ll, 0, 0, b(a), sa, 0, pop, ll, 0, 0, ga, 0, ret});
    programs.push_back({ll, 0, 0, push, ga, 0, ll, 9, 0, b(a), sa, 0, pop, ll, 0, 0, ga, 0, ret});
    // The store names another variable: m takes n's sum.
    programs.push_back({ll, 0, 0, push, ga, 0, lit, 0, 0, b(a), sa, 1, pop, ll, 0, 0, ga, 1, ret});
  }
  for (const auto& program : programs) {
    const gc_ptr<code> c = raw_code(program, literals, {"n", "m"});
    for (const value& target : targets) {
      for (const value& start : starts) {
        for (const value& other : {value(-2), value(0.5), value(0), value(qstring("u"))}) {
          std::string texts[2];
          for (bool traced : {false, true}) {
            plain->set_attribute(qstring("n"), start);
            plain->set_attribute(qstring("m"), value(1));
            const run_state r = run_from(c, {target, other}, traced);
            texts[traced] = r.result + " @" + std::to_string(r.ip) + " [" + r.stack + "] n=" + variable_text("n") +
                            " m=" + variable_text("m");
          }
          EXPECT_EQ(texts[0], texts[1]) << c->listing(-1) << " on " << target.to_string() << " n=" << start.to_string()
                                        << " with " << other.to_string();
        }
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, items_of_lists_held_by_instances_read_as_the_instructions_read_them) {
  // this.xs[i]: load_local 0; get_attr n; load_local 1; call op_get_item 1 0, the value kept below
  // a running sum (local 2) or returned. The fused read takes lists by an index in range, and hands
  // any other variable on as the attribute read does; the read itself then runs as written.
  const std::uint8_t ll = b(op::load_local), ret = b(op::ret), call = b(op::call), ga = b(op::get_attr);
  const std::vector<std::uint8_t> get = {ll, 0, 0, ga, 0, ll, 1, 0, call, 1, 1, 0, ret};
  const std::vector<std::uint8_t> sum = {ll, 2, 0, ll, 0, 0, ga, 0, ll, 1, 0, call, 1, 1, 0, b(op::add), ret};
  // this.xs[i][0]: the element read on from in place when it is a list.
  const std::vector<std::uint8_t> nested = {ll, 0, 0, ga, 0, ll, 1, 0, call, 1, 1, 0, b(op::literal), 0, 0, call, 1, 1, 0, ret};
  // Two layouts that hold the variables in other slots, so that one site meets both.
  const gc_ptr<class_object> cls = class_object::make();
  const gc_ptr<class_object> swapped = class_object::make();
  for (const char* name : {"xs", "d", "n", "unset"}) cls->add_member(qstring(name), class_member_storage_class::instance_variable, value());
  for (const char* name : {"unset", "n", "d", "xs"})
    swapped->add_member(qstring(name), class_member_storage_class::instance_variable, value());
  cls->add_member(qstring("shared"), class_member_storage_class::class_value, value(8));
  auto make = [&](const gc_ptr<class_object>& c) {
    const gc_ptr<class_instance> i = c->instantiate();
    // Counted elements, so that a copy too many or too few shows in the texts.
    i->set_attribute(qstring("xs"), obj(list_object::make({value(10), value(qstring("s")), obj(list_object::make({value(1)}))})));
    const gc_ptr<dict_object> d = dict_object::make();
    d->set(value(0), value(40));
    d->set(value(qstring("a")), value(50));
    i->set_attribute(qstring("d"), obj(d));
    i->set_attribute(qstring("n"), value(3));
    return i;
  };
  const std::vector<value> targets = {obj(make(cls)), obj(make(swapped)), obj(gc_new<class_instance>()),
                                      obj(list_object::make({value(1)})), null_object(), value(3)};
  const std::vector<value> keys = {value(0),   value(1),          value(2),          value(3),    value(-1),
                                   value(1.0), value(qstring("a")), value(true), null_object()};
  for (const char* name : {"xs", "d", "n", "unset", "shared", "missing", "class", "size"}) {
    for (const auto* program : {&get, &sum, &nested}) {
      // One code for every run, so that its site meets every target in turn, warm.
      const gc_ptr<code> c = raw_code(*program, {value(0)}, {name, "op_get_item"});
      for (int pass = 0; pass < 2; ++pass) {
        for (const value& target : targets) {
          for (const value& key : keys) {
            const run_state traced = run_from(c, {target, key, value(100)}, true);
            const run_state fused = run_from(c, {target, key, value(100)}, false);
            EXPECT_EQ(fused, traced) << name << " of " << target.to_string() << " by " << key.to_string();
          }
        }
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, items_counted_up_by_a_literal_change_as_the_instructions_change_them) {
  // c[k] <op>= v and c[k] = c[k] <op> v as the compiler writes them, c in local 0, k in local 1 or a
  // literal, and v a literal or local 2, then c returned: the fused statements take numbers in lists by an
  // index in range and in dicts under a string key they hold; everything else (and every failure)
  // runs as written. The plain statement fuses only when it names one local and one key twice: one
  // naming another key, or loading another local, runs as written too.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), push = b(op::push), swap = b(op::swap),
                     call = b(op::call);
  const std::vector<const char*> names = {"op_get_item", "op_set_item"};
  const std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
  const std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
  const std::vector<value> numbers = {value(1), value(0), value(-1), value(2.5), value(int_min), value(qstring("x"))};
  const std::vector<value> keys = {value(0),          value(1),          value(2),           value(3),
                                   value(4),          value(9),          value(-1),          value(1.0),
                                   value(true),       value(qstring("a")), value(qstring("b")), value(qstring("c")),
                                   value(qstring("z")), null_object()};
  // The literals: the numbers v, then each key, then each key again (an equal literal of its own).
  std::vector<value> literals = numbers;
  for (int copy = 0; copy < 2; ++copy) literals.insert(literals.end(), keys.begin(), keys.end());
  const auto key_literal = [&](std::size_t j, int copy) {
    return static_cast<std::uint8_t>(numbers.size() + copy * keys.size() + j);
  };
  auto make = [&](int container) -> value {
    switch (container) {
      case 0: return obj(list_object::make({value(5), value(2.5), value(qstring("s")), value(int_max), value(int_min)}));
      case 1: {
        const gc_ptr<dict_object> d = dict_object::make();
        d->set(value(qstring("a")), value(5));
        d->set(value(qstring("b")), value(2.5));
        d->set(value(qstring("c")), value(qstring("s")));
        d->set(value(0), value(7));
        return obj(d);
      }
      case 2: return value(qstring("text"));
      case 3: return value(4);
      default: return null_object();
    }
  };
  // The statement's bytes for operator o, number literal k and key j (or the key in local 1), with
  // the literal of v at v_at; the fused instruction the build must pick for it.
  struct shape {
    const char* fused;
    std::function<std::vector<std::uint8_t>(std::uint8_t o, std::uint8_t k, std::size_t j)> bytes;
    std::size_t v_at;
    bool keyed_by_local = false;
  };
  const std::vector<shape> shapes = {
      {"ll_aug_k",
       [&](std::uint8_t o, std::uint8_t k, std::size_t) {
         return std::vector<std::uint8_t>{ll,   0, 0, push, ll, 1, 0, push, swap, 2, 0, swap, 1, 0,
                                          call, 0, 1, 0,    lit, k, 0, o,   swap, 1,    0, call, 1, 2, 0, b(op::pop)};
       },
       18, true},
      {"l_key_aug_k",
       [&](std::uint8_t o, std::uint8_t k, std::size_t j) {
         return std::vector<std::uint8_t>{ll,   0, 0, push, lit, key_literal(j, 0), 0, push, swap, 2, 0, swap, 1, 0,
                                          call, 0, 1, 0,    lit, k, 0, o,   swap, 1,    0, call, 1, 2, 0, b(op::pop)};
       },
       18},
      {"ll_key_get_k_key_set_pop",
       [&](std::uint8_t o, std::uint8_t k, std::size_t j) {
         return std::vector<std::uint8_t>{ll,   0, 0, ll, 0, 0, lit, key_literal(j, 0), 0, call, 0, 1, 0, lit, k, 0, o,
                                          lit, key_literal(j, 1), 0, call, 1, 2, 0, b(op::pop)};
       },
       13},
      {"ll_key_get_k_key_set_pop",
       [&](std::uint8_t o, std::uint8_t k, std::size_t) {
         return std::vector<std::uint8_t>{ll, 0, 0, ll, 0, 0, ll, 1, 0, call, 0, 1, 0, lit, k, 0, o,
                                          ll, 1, 0, call, 1, 2, 0, b(op::pop)};
       },
       13, true},
      // Another key written back (a literal, or local 2 for local 1), and the item read from
      // another local: as written.
      {nullptr,
       [&](std::uint8_t o, std::uint8_t k, std::size_t) {
         return std::vector<std::uint8_t>{ll, 0, 0, ll, 0, 0, ll, 1, 0, call, 0, 1, 0, lit, k, 0, o,
                                          ll, 2, 0, call, 1, 2, 0, b(op::pop)};
       },
       13, true},
      {nullptr,
       [&](std::uint8_t o, std::uint8_t k, std::size_t j) {
         return std::vector<std::uint8_t>{ll,   0, 0, ll, 0, 0, lit, key_literal(j, 0), 0, call, 0, 1, 0, lit, k, 0, o,
                                          lit, key_literal((j + 1) % keys.size(), 1), 0, call, 1, 2, 0, b(op::pop)};
       },
       13},
      {nullptr,
       [&](std::uint8_t o, std::uint8_t k, std::size_t j) {
         return std::vector<std::uint8_t>{ll,   0, 0, ll, 1, 0, lit, key_literal(j, 0), 0, call, 0, 1, 0, lit, k, 0, o,
                                          lit, key_literal(j, 1), 0, call, 1, 2, 0, b(op::pop)};
       },
       13},
  };
  for (const shape& sh : shapes) {
    for (op o : {op::add, op::subtract, op::multiply, op::divide, op::mod, op::bit_or, op::bit_and, op::bit_xor}) {
      for (std::uint8_t k = 0; k < 2 * numbers.size(); ++k) {
        // k past the numbers: v is the number k - numbers.size() in local 2.
        const bool v_local = k >= numbers.size();
        const value& v = numbers[v_local ? k - numbers.size() : k];
        for (std::size_t j = 0; j < keys.size(); ++j) {
          std::vector<std::uint8_t> program = sh.bytes(b(o), v_local ? 0 : k, j);
          if (v_local) {
            program[sh.v_at] = ll;
            program[sh.v_at + 1] = 2;
          }
          const bool keyed_by_local = sh.keyed_by_local;
          // The run of a key in a local takes every key from the local: one code is enough.
          if (keyed_by_local && j > 0) break;
          const bool fuses = sh.fused && (v_local || v.is_number()) &&
                             (keyed_by_local || keys[j].is_int() || keys[j].is_qstring());
          program.insert(program.end(), {ll, 0, 0, b(op::ret)});
          // One code for every run, so that its sites meet every container in turn.
          const gc_ptr<code> c = raw_code(program, literals, names);
          const char* picked = dispatch_name(c->dispatch_ops()[0]);
          if (fuses) {
            EXPECT_STREQ(picked ? picked : "(none)", sh.fused) << c->listing(-1);
          } else if (!sh.fused) {
            EXPECT_STRNE(picked ? picked : "(none)", "ll_key_get_k_key_set_pop") << c->listing(-1);
          }
          for (int container = 0; container < 5; ++container) {
            for (const value& key : keyed_by_local ? keys : std::vector<value>{null_object()}) {
              const run_state traced = run_from(c, {make(container), key, v}, true);
              const run_state fused = run_from(c, {make(container), key, v}, false);
              EXPECT_EQ(fused, traced) << (sh.fused ? sh.fused : "unfused") << " " << op_name(b(o)) << " "
                                       << v.to_string() << (v_local ? " (local)" : "") << " on " << container << " by "
                                       << (keyed_by_local ? key : keys[j]).to_string();
            }
          }
        }
      }
    }
  }
}

TEST_F(interpreter_fast_paths_fused, one_attribute_site_meets_instances_of_many_layouts) {
  // The code of each program stays the same while its targets change, so every site learns a slot
  // for one layout and then meets others: the names in other slots, a class that gained a
  // variable, a layout long enough to be hashed, and instances that lack the variable or hold the
  // invalid value in it.
  using storage = class_member_storage_class;
  const std::uint8_t ll = b(op::load_local), ret = b(op::ret), pop = b(op::pop);
  const gc_ptr<class_object> first = class_object::make();
  first->add_member(qstring("x"), storage::instance_variable, value(1));
  first->add_member(qstring("y"), storage::instance_variable, value(2));
  const gc_ptr<class_object> second = class_object::make();
  for (const char* name : {"a", "b", "c", "y"}) second->add_member(qstring(name), storage::instance_variable, value(0));
  second->add_member(qstring("x"), storage::instance_variable, value(qstring("second")));
  const gc_ptr<class_object> wide = class_object::make();
  for (int i = 0; i < 12; ++i)
    wide->add_member(qstring(("v" + std::to_string(i)).c_str()), storage::instance_variable, value(i));
  wide->add_member(qstring("x"), storage::instance_variable, value(qstring("wide")));
  const gc_ptr<class_object> without = class_object::make();
  without->add_member(qstring("x"), storage::class_value, value(9));
  without->add_member(qstring("y"), storage::instance_variable, value());

  const gc_ptr<class_instance> old_first = first->instantiate();
  first->add_member(qstring("late"), storage::instance_variable, value(3));  // a new layout from now on
  std::vector<gc_ptr<class_instance>> targets = {first->instantiate(), second->instantiate(), old_first,
                                                 wide->instantiate(), without->instantiate()};
  // Classes with the names further along, so that every site meets more layouts than it keeps.
  for (int lead = 1; lead <= 5; ++lead) {
    const gc_ptr<class_object> shifted = class_object::make();
    for (int i = 0; i < lead; ++i)
      shifted->add_member(qstring(("s" + std::to_string(i)).c_str()), storage::instance_variable, value(i));
    shifted->add_member(qstring("y"), storage::instance_variable, value(lead));
    shifted->add_member(qstring("x"), storage::instance_variable, value(-lead));
    targets.push_back(shifted->instantiate());
  }

  const std::vector<std::uint8_t> get = {ll, 0, 0, b(op::get_attr), 0, ret};  // fused as load; get
  const std::vector<std::uint8_t> get_alone = {ll, 0, 0, b(op::push), pop, b(op::get_attr), 0, ret};
  const std::vector<std::uint8_t> set = {ll, 0, 0, ll, 1, 0, b(op::set_attr), 0, ret};
  const std::vector<std::uint8_t> set_pop = {ll, 0, 0, ll, 1, 0, b(op::set_attr), 0, pop, ll, 0, 0, b(op::get_attr), 1, ret};
  std::vector<gc_ptr<code>> codes;
  for (const auto* program : {&get, &get_alone, &set, &set_pop})
    for (const char* name : {"x", "y", "late", "v11"}) codes.push_back(raw_code(*program, {}, {name, "x"}));
  // The texts of every target's variables.
  const auto variables = [&] {
    std::string text;
    for (const gc_ptr<class_instance>& t : targets) {
      for (const auto& [name, v] : t->variables()) text += name.text() + "=" + v.to_string() + " ";
      text += "| ";
    }
    return text;
  };
  int round = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (const gc_ptr<code>& c : codes) {
      for (const gc_ptr<class_instance>& t : targets) {
        // Both runs write the same new value: the traced one finds what the untraced one left.
        std::string texts[2];
        ++round;
        for (bool traced : {false, true}) {
          const run_state r = run_from(c, {obj(t), value(round)}, traced);
          texts[traced] = r.result + " @" + std::to_string(r.ip) + " " + variables();
        }
        EXPECT_EQ(texts[0], texts[1]) << c->listing(-1) << " on " << obj(t).to_string();
      }
    }
    // A new layout of the second class for the second pass, beside the old one.
    second->add_member(qstring("late"), storage::instance_variable, value(4));
    targets.push_back(second->instantiate());
  }
}

TEST_F(interpreter_fast_paths_fused, attribute_chains_read_in_place_as_the_instructions_read_them) {
  // a.next.next.v and its like as the compiler writes them: the chain's first read fused with the
  // load of a (la) or by get_attr on a computed value, the reads after it made in place while each
  // value on the way is a plain instance holding the variable; anything else (a list's size, a
  // class's member, null, an int, a missing or unset variable, an identifier outside the table, a
  // read cut off by the end of the code) is left to the instruction it stops at. The chain's end
  // is returned, written, or counted up through push; get_attr (dup_a).
  using storage = class_member_storage_class;
  const std::uint8_t ll = b(op::load_local), ret = b(op::ret), pop = b(op::pop), ga = b(op::get_attr);
  const std::uint8_t push = b(op::push), sa = b(op::set_attr);
  // Identifiers: 0 next, 1 v, 2 size, 3 missing, 4 unset, 5 class, 6 op_get_item. Literals: 1, 0.
  // Locals: 0 where the chain starts, 1 a value to write, 2 a list holding it, 3 an index into it.
  const std::vector<const char*> names = {"next", "v", "size", "missing", "unset", "class", "op_get_item"};
  const gc_ptr<class_object> a_class = class_object::make();
  for (const char* name : {"next", "v", "unset"})
    a_class->add_member(qstring(name), storage::instance_variable, value());
  a_class->add_member(qstring("shared"), storage::class_value, value(8));
  // The same names in other slots, and a class without v.
  const gc_ptr<class_object> b_class = class_object::make();
  for (const char* name : {"u", "w", "v", "next"})
    b_class->add_member(qstring(name), storage::instance_variable, value(0));
  const gc_ptr<class_object> c_class = class_object::make();
  c_class->add_member(qstring("next"), storage::instance_variable, null_object());
  // a1 -> b1 -> a2 -> (the end under test) -> a3, v counting 1, 2, 3 ... along the way.
  const gc_ptr<class_instance> a1 = a_class->instantiate(), b1 = b_class->instantiate(), a2 = a_class->instantiate();
  const gc_ptr<class_instance> b2 = b_class->instantiate(), a3 = a_class->instantiate(), c1 = c_class->instantiate();
  const std::vector<value> ends = {obj(b2),       obj(c1),       obj(gc_new<class_instance>()),
                                   obj(list_object::make({value(1)})), null_object(), value(7),
                                   obj(a_class)};
  const auto reset = [&](const value& end) {
    a1->set_attribute(qstring("next"), obj(b1));
    b1->set_attribute(qstring("next"), obj(a2));
    a2->set_attribute(qstring("next"), end);
    b2->set_attribute(qstring("next"), obj(a3));
    a3->set_attribute(qstring("next"), null_object());
    int k = 1;
    for (const gc_ptr<class_instance>& i : {a1, b1, a2, b2, a3}) i->set_attribute(qstring("v"), value(k++));
    a_class->set_attribute(qstring("v"), value());  // a write through the class object reaches its member
  };
  const auto state = [&] {
    std::string text = "class v=" + a_class->find_member(qstring("v")).val.to_string() + " | ";
    for (const gc_ptr<class_instance>& i : {a1, b1, a2, b2, a3, c1}) {
      for (const auto& [name, v] : i->variables())
        text += name.text() + "=" + (v.is_object() ? "obj" : v.to_string()) + " ";
      text += "| ";
    }
    return text;
  };
  // Reads of every depth, the last one any name; the same from a computed value.
  std::vector<std::vector<std::uint8_t>> programs;
  for (std::uint8_t depth = 1; depth <= 4; ++depth) {
    for (std::uint8_t last : {0, 1, 2, 3, 4, 5}) {
      std::vector<std::uint8_t> read = {ll, 0, 0};
      std::vector<std::uint8_t> computed = {ll, 0, 0, push, pop};
      for (std::uint8_t i = 1; i < depth; ++i) {
        read.insert(read.end(), {ga, 0});
        computed.insert(computed.end(), {ga, 0});
      }
      read.insert(read.end(), {ga, last, ret});
      computed.insert(computed.end(), {ga, last, ret});
      programs.push_back(read);
      programs.push_back(computed);
    }
  }
  // A name missing or unset in the middle; an identifier outside the table; the end of the code
  // inside a read.
  programs.push_back({ll, 0, 0, ga, 0, ga, 3, ga, 1, ret});
  programs.push_back({ll, 0, 0, ga, 0, ga, 4, ga, 1, ret});
  programs.push_back({ll, 0, 0, ga, 0, ga, 9, ga, 1, ret});
  programs.push_back({ll, 0, 0, ga, 0, ga, 0, ga});
  programs.push_back({ll, 0, 0, ga, 0, ga});
  // a.next.next.v = local 1, and a.next.next.v += 1, then read back.
  for (std::uint8_t depth = 1; depth <= 3; ++depth) {
    std::vector<std::uint8_t> target = {ll, 0, 0};
    for (std::uint8_t i = 0; i < depth; ++i) target.insert(target.end(), {ga, 0});
    std::vector<std::uint8_t> set = target, add = target;
    set.insert(set.end(), {ll, 1, 0, sa, 1, pop});
    add.insert(add.end(), {push, ga, 1, b(op::literal), 0, 0, b(op::add), sa, 1, pop});
    for (auto* p : {&set, &add}) {
      p->insert(p->end(), target.begin(), target.end());
      p->insert(p->end(), {ga, 1, ret});
      programs.push_back(*p);
    }
  }
  // An element of a list read, then its attributes (xs[i].next.v, xs[0].v, xs[i].v += 1): by a
  // local index, a literal one and a computed one.
  const std::uint8_t call = b(op::call), lit = b(op::literal);
  programs.push_back({ll, 2, 0, ll, 3, 0, call, 6, 1, 0, ga, 0, ga, 1, ret});
  programs.push_back({ll, 2, 0, lit, 1, 0, call, 6, 1, 0, ga, 1, ret});
  programs.push_back({ll, 2, 0, ll, 3, 0, push, pop, call, 6, 1, 0, ga, 0, ga, 0, ga, 1, ret});
  programs.push_back({ll, 2, 0, ll, 3, 0, call, 6, 1, 0, push, ga, 1, lit, 0, 0, b(op::add), sa, 1, pop,
                      ll, 2, 0, ll, 3, 0, call, 6, 1, 0, ga, 1, ret});
  const std::vector<value> starts = {obj(a1), obj(b1), obj(a2), null_object(), value(3)};
  const std::regex address("0x[0-9a-f]+");
  for (const auto& program : programs) {
    // One code for every run, so that its sites meet every layout in turn.
    const gc_ptr<code> c = raw_code(program, {value(1), value(0)}, names);
    for (int pass = 0; pass < 2; ++pass) {
      for (const value& end : ends) {
        for (const value& start : starts) {
          std::string texts[2];
          for (bool traced : {false, true}) {
            reset(end);
            const value items = obj(list_object::make({start, obj(b1), value(7)}));
            const run_state r = run_from(c, {start, value(qstring("set")), items, value(pass + (end.is_int() ? 2 : 0))},
                                         traced);
            texts[traced] =
                std::regex_replace(r.result + " @" + std::to_string(r.ip) + " [" + r.stack + "] ", address, "@") +
                state();
          }
          EXPECT_EQ(texts[0], texts[1]) << c->listing(-1) << " from " << start.to_string() << " to " << end.to_string();
        }
      }
    }
  }
  reset(null_object());
}

TEST_F(interpreter_fast_paths_fused, direct_calls_bind_as_the_general_call_binds) {
  // Parameters: a (default null), b (an invalid default, as a damaged saved function may have), c
  // (default 5). A call binding b's invalid default fails; a surplus argument is dropped.
  const std::uint8_t ll = b(op::load_local), lit = b(op::literal), ret = b(op::ret);
  const gc_ptr<code> body = raw_code({ll, 0, 0, ll, 2, 0, b(op::add), ret}, {});
  const gc_ptr<function> f = function::make(
      {{qstring("a"), null_object()}, {qstring("b"), value()}, {qstring("c"), value(5)}}, body);
  const gc_ptr<function> plain = function::make({{qstring("a"), null_object()}, {qstring("c"), value(5)}}, body);
  // A body of no bytes, and one that ends in its last operand, finish with null.
  const gc_ptr<function> empty = function::make({{qstring("a"), null_object()}}, raw_code({}, {}));
  const gc_ptr<function> cut = function::make({{qstring("a"), null_object()}}, raw_code({ll, 0, 0}, {}));
  for (const gc_ptr<function>& callee : {f, plain, empty, cut}) {
    for (std::uint8_t count = 0; count <= 4; ++count) {
      std::vector<std::uint8_t> bytes = {lit, 0, 0};
      for (std::uint8_t i = 0; i < count; ++i) {
        bytes.push_back(lit);
        bytes.push_back(1);
        bytes.push_back(0);
      }
      bytes.insert(bytes.end(), {b(op::call), 0, count, 0, ret});
      const gc_ptr<code> c = raw_code(bytes, {obj(callee), value(2)}, {"op_call"});
      const run_state direct = run_from(c, {}, false);
      EXPECT_EQ(direct, run_from(c, {}, true)) << count << " arguments";
      if (callee == f) {
        EXPECT_EQ(direct.result.rfind("error: ", 0) == 0, count < 2) << direct;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Calls followed by the driver

// The context chain an error carries (or a suspension keeps), innermost first, as text.
std::string chain_text(gc_ptr<execution_context> c) {
  std::string out;
  for (; c; c = c->chained)
    out += c->describe() + (c->running ? " running\n" : " stopped\n");
  return out;
}

class calls_fixture : public fast_paths_fixture {
protected:
  // Runs `name(args)` from a top-level context, either through run (calls followed in one loop)
  // or by calling execute on each context handed over. Answers the result or the error with the
  // chain of contexts it carries; a suspension answers "<invalid>" and stores the kept context.
  std::string call_stepwise(const char* name, std::vector<value> args, bool followed,
                            gc_ptr<execution_context>* stopped) {
    const value f = eval(name);
    const gc_ptr<execution_context> top = make_execution_context(globals, raw_code({b(op::ret)}));
    top->stack.push_back(null_object());
    argument_list list;
    for (value& v : args) list.push_back(v);
    const value answer = f.call_method(top, qstring("op_call"), list);
    gc_ptr<execution_context> context(execution_context::context_of(answer));
    std::string text;
    try {
      if (followed) {
        gc_ptr<execution_context> running = context;
        text = execution_context::run(running).to_string();
      } else {
        for (;;) {
          const value r = context->execute();
          if (execution_context* next = execution_context::context_of(r)) {
            context = gc_ptr<execution_context>(next);
            continue;
          }
          text = r.to_string();
          break;
        }
      }
    } catch (const std::exception& e) {
      const auto& raised = dynamic_cast<const boost::exception&>(e);
      const auto* where = boost::get_error_info<execution_context_info>(raised);
      const auto* description = boost::get_error_info<error_description_info>(raised);
      return std::string("error: ") + (description ? *description : e.what()) + "\n" +
             chain_text(where ? *where : nullptr);
    }
    if (text == "<invalid>" && stopped) *stopped = host->kept.back();
    return text;
  }

  // Suspends `name(args)` both ways: the two keep the same chain of contexts, and the followed one,
  // resumed with `answer`, finishes with `expected`.
  void expect_the_same_suspension(const char* name, const std::vector<value>& args, const value& answer,
                                  const value& expected) {
    gc_ptr<execution_context> kept_followed, kept_stepped;
    EXPECT_EQ(call_stepwise(name, args, true, &kept_followed), "<invalid>") << name;
    EXPECT_EQ(call_stepwise(name, args, false, &kept_stepped), "<invalid>") << name;
    ASSERT_TRUE(kept_followed && kept_stepped) << name;
    const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "@"); };
    EXPECT_EQ(masked(chain_text(kept_followed)), masked(chain_text(kept_stepped))) << name;
    kept_followed->set(answer);
    gc_ptr<execution_context> resumed = kept_followed;
    EXPECT_EQ(execution_context::run(resumed), expected) << name;
  }
};

using interpreter_fast_paths_calls = calls_fixture;

TEST_F(interpreter_fast_paths_calls, followed_calls_match_calls_driven_one_execute_at_a_time) {
  env->sources["calls"] =
      "import m;\n"
      "var deep = function (n, a, b) { var local = [n]; if (n == 0) return a / b; return deep(n - 1, a, b) + 1; };\n"
      "var deep_item = function (n, xs) { if (n == 0) return xs[n + 5]; return 1 + deep_item(n - 1, xs); };\n"
      "var deep_wait = function (n) { if (n == 0) return host.wait(); return deep_wait(n - 1) * 2; };\n"
      "function three(a, b = 5, c = 'z') { return [a, b, c]; }\n"
      "function no_return(x) { var y = x; }\n"
      "function mix(n) { return [three(n), three(n, 1), three(n, 1, 2, 3), no_return(n), deep(3, n, 1)]; }\n"
      "var down = function (n) { if (n <= 0) return 10 / n; return down(n - 1) + 1; };\n"
      "var not_a_function = [1];\n"
      "function call_list(n) { return not_a_function(n - 1); }\n"
      "var halves = function (n) { if (n < 2) return n; return halves(n / 2) + halves(n % 2); };\n"
      "var by_zero = function (n) { if (n < 2) return n; return by_zero(n / 2) + by_zero(n % 0); };\n"
      // Global functions called with one computed argument: replaced between calls, taking a
      // default, dropping a surplus argument, missing a parameter, or no function at all.
      "var other = function (n) { return 100 + n * 2; };\n"
      "var swapped = function (n) {\n"
      "  if (n <= 0) return 0;\n"
      "  var was = swapped; swapped = other; var r = swapped(n - 1) + 1; swapped = was; return r;\n"
      "};\n"
      "var two = function (a, b = 7) { return a * 10 + b; };\n"
      "var none = function () { return 5; };\n"
      "var needs_two = function (a, b) { return a + b; };\n"
      "function call_two(n) { return two(n + 1) + none(n - 1); }\n"
      "function call_needs(n) { return needs_two(n * 2); }\n"
      "function call_not(n) { return not_a_function(n & 1); }\n"
      // Arguments of every kind bound in order, two to six of them (a surplus one dropped):
      // strings, fresh lists and doubles among them.
      "function order(a, b = 2, c = 3, d = 4, e = 5) { return [a, b, c, d, e]; }\n"
      "var joined = function (x, y, z) { return x + '/' + y + '/' + z; };\n"
      "function in_order(n) {\n"
      "  return [order(n, 'b'), order(n, 'b', [n]), order([n], 'b', n + 0.5, 'd'),\n"
      "          order(n, [n], 'c', 4.5, null), order(n, 1, 2, 3, 4, 5), joined('x', n, [n]),\n"
      "          joined(joined(n, 'p', 'q'), 'r', joined('s', n * 2, 't'))];\n"
      "}\n";
  env->import_module(qstring("calls"));
  globals = global_context::make(env);  // with the new module's variables
  auto call = [&](const char* name, std::vector<value> args, bool followed, gc_ptr<execution_context>* stopped) {
    return call_stepwise(name, std::move(args), followed, stopped);
  };
  const std::pair<const char*, std::vector<value>> cases[] = {
      {"deep", {value(4), value(1), value(0)}},   // division by zero five calls down
      {"deep", {value(4), value(7), value(2)}},
      {"deep_item", {value(3), obj(list_object::make({value(1)}))}},
      {"three", {value(1)}},
      {"mix", {value(6)}},
      {"mix", {value(0)}},
      {"down", {value(3)}},    // division by zero at the bottom
      {"down", {value(2.5)}},  // a double argument: no int fast way anywhere
      {"down", {value(qstring("x"))}},
      {"call_list", {value(4)}},
      {"halves", {value(37)}},
      {"halves", {value(-37)}},
      {"by_zero", {value(37)}},  // a divisor of 0 in a call's computed argument
      {"swapped", {value(3)}},
      {"call_two", {value(4)}},
      {"call_needs", {value(4)}},
      {"call_not", {value(3)}},
      {"in_order", {value(7)}},
      {"in_order", {value(qstring("w"))}},
  };
  for (const auto& [name, args] : cases) {
    const std::string followed = call(name, args, true, nullptr);
    const std::string stepped = call(name, args, false, nullptr);
    EXPECT_EQ(followed, stepped) << name;
  }
  // A suspension deep down keeps the same chain either way, and resumes to the same result.
  expect_the_same_suspension("deep_wait", {value(3)}, value(5), value(40));
}


// A native function that keeps the calling context and suspends the script, as a host's natives do.
std::vector<gc_ptr<execution_context>> kept_by_native;
value keep_and_suspend(gc_ptr<execution_context> context, const argument_list&) {
  kept_by_native.push_back(context);
  return value();
}

// The builtins read only their arguments, so script functions call them without their light frames
// becoming contexts. Results, errors raised by the builtins or right after them (with the chains
// they carry) and suspensions after them must be those of the calls driven one execute at a time;
// any other native still receives the calling frame as a context.
TEST_F(interpreter_fast_paths_calls, builtins_called_from_light_frames_match_calls_driven_one_execute_at_a_time) {
  env->define_builtin(qstring("native_wait"), value(object_ptr(native_function::make(&keep_and_suspend, false))));
  env->sources["natives"] =
      "import m;\n"
      "var deep_abs = function (n, x) { if (n == 0) return abs(x) + abs(-x); return deep_abs(n - 1, x) + abs(n - 9); };\n"
      "var deep_assert = function (n) { if (n == 0) { assert(n == 1); return 0; } return deep_assert(n - 1) + 1; };\n"
      "var deep_vec = function (n, x) { if (n == 0) return vec(x, 2).x; return deep_vec(n - 1, x) + vec(n).y; };\n"
      "var deep_dict = function (n, k) { if (n == 0) return dict(k, 5, :w 1)[k]; return deep_dict(n - 1, k) + 1; };\n"
      "var deep_list = function (n) { if (n == 0) return list(n, n + 1).size; return deep_list(n - 1) + list(n).size; };\n"
      "var deep_log = function (n) { if (n == 0) { log_info('%1% and %2%', n); return 0; } return deep_log(n - 1) + 1; };\n"
      "var deep_wait = function (n) { if (n == 0) return abs(-2) * host.wait(); return deep_wait(n - 1) * abs(-2); };\n"
      "class bad_key : object { var z = 0; function op_hash() { return 1 / this.z; } }\n"
      "function bad_dict(n) { return deep_dict(n, bad_key()); }\n"
      "class point : object { var x = 0; function op_init(v) { this.x = abs(v); } function far() { return abs(this.x) > 2; } }\n"
      "function points(n) { var p = point(n); return [p.far(), p.x, point(:v n).x]; }\n"
      "var deep_native = function (n) { if (n == 0) return abs(-2) * native_wait(); return deep_native(n - 1) + 1; };\n";
  env->import_module(qstring("natives"));
  globals = global_context::make(env);
  const std::pair<const char*, std::vector<value>> cases[] = {
      {"deep_abs", {value(4), value(-3)}},
      {"deep_abs", {value(3), value(2.5)}},
      {"deep_abs", {value(2), value(qstring("x"))}},  // abs answers the string; the add after it fails
      {"deep_assert", {value(3)}},
      {"deep_vec", {value(3), value(1)}},
      {"deep_vec", {value(3), value(qstring("a"))}},  // "type error: not an integer" from the builtin
      {"deep_dict", {value(2), value(qstring("k"))}},
      {"bad_dict", {value(2)}},                       // the key's script method fails inside the builtin
      {"deep_list", {value(4)}},
      {"deep_log", {value(2)}},                       // the format library's error
      {"points", {value(-4)}},
      {"points", {value(1)}},
  };
  const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "@"); };
  for (const auto& [name, args] : cases) {
    const std::string followed = masked(call_stepwise(name, args, true, nullptr));
    const std::string stepped = masked(call_stepwise(name, args, false, nullptr));
    EXPECT_EQ(followed, stepped) << name << " " << args.back().to_string();
  }
  EXPECT_EQ(call_stepwise("deep_abs", {value(4), value(-3)}, true, nullptr), "32");
  // A suspension after a builtin keeps the same chain either way, and resumes to the same result.
  expect_the_same_suspension("deep_wait", {value(3)}, value(5), value(80));
  // A native that is no builtin receives the frame it was called from, made a context.
  kept_by_native.clear();
  EXPECT_EQ(call_stepwise("deep_native", {value(3)}, true, nullptr), "<invalid>");
  EXPECT_EQ(call_stepwise("deep_native", {value(3)}, false, nullptr), "<invalid>");
  ASSERT_EQ(kept_by_native.size(), 2u);
  EXPECT_EQ(masked(chain_text(kept_by_native[0])), masked(chain_text(kept_by_native[1])));
  kept_by_native[0]->set(value(5));
  gc_ptr<execution_context> resumed = kept_by_native[0];
  EXPECT_EQ(execution_context::run(resumed), value(13));
  kept_by_native.clear();
}

// abs of a number answers on the direct path without an argument list; a call with a keyword
// argument (ignored) takes the general call. Both answer the same for every kind of value.
TEST_F(interpreter_fast_paths_calls, abs_on_the_direct_path_answers_as_the_general_call) {
  env->sources["absolutes"] =
      "import m;\n"
      "function both(x) { return [abs(x), abs(x, :ignored 1), abs(x, 2)]; }\n"
      "var deep = function (n, x) { if (n == 0) return both(x); return deep(n - 1, x); };\n";
  env->import_module(qstring("absolutes"));
  globals = global_context::make(env);
  const value values[] = {value(-5), value(5), value(0), value(std::numeric_limits<std::int32_t>::min()),
                          value(std::numeric_limits<std::int32_t>::max()), value(-2.5), value(-0.0),
                          value(std::numeric_limits<double>::quiet_NaN()), value(-std::numeric_limits<double>::infinity()),
                          value(qstring("-3")), value(true), null_object()};
  for (const value& x : values) {
    for (const bool followed : {true, false}) {
      // "[a, b, c, ]": the three answers' texts.
      const std::string text = call_stepwise("deep", {value(2), x}, followed, nullptr);
      std::vector<std::string> answers;
      for (std::size_t at = 1, comma; (comma = text.find(", ", at)) != std::string::npos; at = comma + 2)
        answers.push_back(text.substr(at, comma - at));
      ASSERT_EQ(answers.size(), 3u) << text;
      EXPECT_EQ(answers[0], answers[1]) << x.to_string();
      EXPECT_EQ(answers[0], answers[2]) << x.to_string();
      EXPECT_EQ(answers[0], x.is_int() || x.is_double() ? answers[0] : x.to_string()) << "anything else unchanged";
    }
  }
  EXPECT_EQ(call_stepwise("both", {value(-7)}, true, nullptr), "[7, 7, 7, ]");
  EXPECT_EQ(call_stepwise("both", {value(-0.5)}, true, nullptr), "[0.5, 0.5, 0.5, ]");
  EXPECT_EQ(call_stepwise("both", {value(std::numeric_limits<std::int32_t>::min())}, true, nullptr),
            "[-2147483648, -2147483648, -2147483648, ]");
}

// A dict literal whose values are not constants is made straight from the stack: keys in order (a
// later equal key replaces the value), an odd last argument left out, int keys from 0 moved into
// the dense part, 1, 1.0 and true three keys; one with an object key is the general call's.
TEST_F(interpreter_fast_paths_calls, dict_literals_answer_as_dict_does) {
  env->sources["literals"] =
      "import m;\n"
      "function lits(a, b) {\n"
      "  var d = {a: 1, b: 2, a: 3};\n"
      "  var e = dict(a, 1, b);\n"
      "  var f = {0: a, 1: b, 3: a, 2: b};\n"
      "  var g = {1: a, 1.0: b, true: a};\n"
      "  var h = {vec(1, 2): a, 'v': b};\n"
      "  f[4] = 9;\n"
      "  return [d.size, d[a], d[b], e.size, e.contains(b), f.size, f[2], f[3], f[4], g.size, g[1.0], g[true],\n"
      "          h.size, h[vec(1, 2)], h['v'], {'k': b} == dict(:k b)];\n"
      "}\n"
      "var deep = function (n, a, b) { if (n == 0) return lits(a, b); return deep(n - 1, a, b); };\n";
  env->import_module(qstring("literals"));
  globals = global_context::make(env);
  const std::string expected = "[2, 3, 2, 1, false, 5, 'k', 7, 9, 3, 'k', 7, 2, 7, 'k', true, ]";
  for (const bool followed : {true, false}) {
    EXPECT_EQ(call_stepwise("deep", {value(3), value(7), value(qstring("k"))}, followed, nullptr), expected);
    // The keys may be anything but objects: here b is 'k' as a key too.
    EXPECT_EQ(call_stepwise("lits", {value(qstring("k")), value(qstring("k"))}, followed, nullptr).substr(0, 7), "[1, 3, ");
  }
}

// The light frames of a deep recursion share one stack, which grows (and moves) many times while
// it runs: with eight locals a frame, defaults and keyword arguments bound onto it (a keyword call
// that leaves `pad` to its default binds one value more than it passed), an instance
// pushed for a method call and native code calling back into scripts midway. Each depth moves the
// stack at other instructions. Results and errors, with the chains they carry, must be those of
// the calls driven one execute at a time, and the results those of a plain C++ model.
TEST_F(interpreter_fast_paths_calls, a_stack_that_grows_under_deep_light_frames) {
  env->sources["wide"] =
      "import m;\n"
      "class counter : object { var total = 0; var fails = false; function add(v, w = 1) { this.total += v * w; return this.total; } }\n"
      "function apply3(p) { return p[0](p[1], p[2], p[3]); }\n"
      "function bottom(k) { var xs = [k, k, k, k, k, k, k, k]; return xs[3] + k; }\n"
      "var wide = function (n, o, k = 1, pad = 0) {\n"
      "  var a = n; var b = a + 1; var c = b + 1; var d = c + 1; var e = d + 1; var f = e + 1; var g = f + 1;\n"
      "  var h = g + 1;\n"
      "  if (n == 0) return o.fails ? host.fail() : host.call_back(bottom, k);\n"
      "  var r = (n % 3 == 0 ? wide(n - 1, o, :k k + 1)\n"
      "         : (n % 3 == 1 ? o.add(wide(:o o, :n n - 1, :k k), :w 2)\n"
      "         : (n % 10 == 5 && !o.fails ? host.call_back(apply3, [wide, n - 1, o, k]) : wide(n - 1, o))));\n"
      "  return (r + a + b + c + d + e + f + g + h + pad) & 65535;\n"
      "};\n"
      "function run_wide(n, fails) { var o = counter(); o.fails = fails; return wide(n, o); }\n";
  env->import_module(qstring("wide"));
  globals = global_context::make(env);
  // The same computation in C++.
  auto model = [](int n0, int k0) {
    long long total = 0;
    std::function<long long(int, int)> wide = [&](int n, int k) -> long long {
      if (n == 0) return k + k;
      long long r;
      if (n % 3 == 0)
        r = wide(n - 1, k + 1);
      else if (n % 3 == 1)
        r = (total += wide(n - 1, k) * 2);
      else
        r = n % 10 == 5 ? wide(n - 1, k) : wide(n - 1, 1);
      return (r + 8LL * n + 28) & 65535;
    };
    return wide(n0, k0);
  };
  for (int n : {0, 1, 2, 5, 9, 14, 15, 20, 31, 47, 64, 95, 130, 200, 301, 402}) {
    const std::string followed = call_stepwise("run_wide", {value(n), value(false)}, true, nullptr);
    EXPECT_EQ(followed, std::to_string(model(n, 1))) << n;
    EXPECT_EQ(followed, call_stepwise("run_wide", {value(n), value(false)}, false, nullptr)) << n;
  }
  // A failure at the bottom (with no native call on the way) carries the whole chain, made from the
  // grown stack's frames. Each run makes its own counter, whose address the texts do not compare.
  auto failing = [&](int n, bool followed) {
    return std::regex_replace(call_stepwise("run_wide", {value(n), value(true)}, followed, nullptr),
                              std::regex("0x[0-9a-f]+ of type"), "an object of type");
  };
  for (int n : {40, 250}) {
    const std::string followed = failing(n, true);
    EXPECT_EQ(followed.rfind("error: ", 0), 0u) << n;
    std::size_t contexts = 0;
    for (std::size_t at = followed.find("execution_context("); at != std::string::npos;
         at = followed.find("execution_context(", at + 1))
      ++contexts;
    EXPECT_GT(contexts, static_cast<std::size_t>(n)) << n;
    EXPECT_EQ(followed, failing(n, false)) << n;
  }
}

// A function that ends by returning one of its locals hands it straight to its caller: the result,
// the errors after it and the chains they carry are those of the calls driven one at a time.
TEST_F(interpreter_fast_paths_calls, returning_a_local_matches_calls_driven_one_execute_at_a_time) {
  env->sources["returns"] =
      "import m;\n"
      "function same(x) { return x; }\n"
      "function second(a, b) { return b; }\n"
      "function after_loop(n) { var s = ''; var i = 0; while (i < n) { s = s + i; i += 1; } return s; }\n"
      "function pick(a, b, c) { if (a) return b; return c; }\n"
      "class box : object { var v = 0; function me() { var m = this; return m; } function get() { var r = this.v; return r; } }\n"
      "function handed(n) { return [same(n), same(same), second(n, [n]), pick(n, 'yes', n), box().me().get()]; }\n"
      "function then_fail(n) { var k = same(n); return k / 0; }\n"
      "var countdown = function (n) { if (n == 0) return n; var m = countdown(n - 1); return m; };\n";
  env->import_module(qstring("returns"));
  globals = global_context::make(env);
  const std::pair<const char*, std::vector<value>> cases[] = {
      {"handed", {value(3)}},
      {"handed", {value(0)}},
      {"handed", {value(qstring("s"))}},
      {"handed", {value(2.5)}},
      {"after_loop", {value(5)}},
      {"then_fail", {value(4)}},
      {"countdown", {value(6)}},
      {"same", {obj(list_object::make({value(1)}))}},
  };
  for (const auto& [name, args] : cases) {
    const std::string followed = call_stepwise(name, args, true, nullptr);
    const std::string stepped = call_stepwise(name, args, false, nullptr);
    EXPECT_EQ(followed, stepped) << name;
  }
  EXPECT_EQ(call_stepwise("handed", {value(3)}, true, nullptr).substr(0, 4), "[3, ");
}

TEST_F(interpreter_fast_paths_calls, method_calls_match_the_bound_calls_of_the_general_path) {
  env->sources["methods"] =
      "import m;\n"
      "class counter : object {\n"
      "  var n = 0;\n"
      "  var step = 1;\n"
      "  function bump(k = 1) { this.n += this.step * k; return this.n; }\n"
      "  function down(d) { var mark = [d]; return d == 0 ? 10 / d : this.down(d - 1) + 1; }\n"
      "  function wait_inside(x) { this.n = host.wait(); return this.n + x; }\n"
      "  function missing_field() { return this.nowhere; }\n"
      "}\n"
      "class doubler : counter { function bump(k) { this.n += 2 * k; return this.n; } }\n"
      "class changing : object {\n"
      "  var n = 3;\n"
      "  function run() { changing.run = function (me) { return 'replaced'; }; var xs = [this.n]; return xs[0] + 1; }\n"
      "}\n"
      "function methods(k) {\n"
      "  var c = counter();\n"
      "  var d = doubler();\n"
      "  return [c.bump(), c.bump(k), c.bump(k, 2, 3), d.bump(k), c.n, d.n, c.down(3), d.step];\n"
      "}\n"
      "function failing_down(k) { return counter().down(k); }\n"
      "function unknown(k) { return counter().nothing(k); }\n"
      "function field_error(k) { return counter().missing_field(); }\n"
      "function wrong_argument(k) { return counter().bump('x'); }\n"
      "function changed(k) { var c = changing(); var first = c.run(); var second = c.run(); return [first, second, c.n]; }\n"
      "function waiting(k) { var c = counter(); return c.wait_inside(k) * 2; }\n"
      // One call site meeting both classes in turn, and a method replaced, then no function.
      // (A constant list literal is one shared list: the lists start as [k] and are emptied.)
      "function both(k) { var xs = [counter(), doubler(), counter()]; var out = [k]; out.pop();\n"
      "  var i = 0; while (i < 6) { out.append(xs[i % 3].bump(k)); i += 1; } return out; }\n"
      "function plain_get(me, k) { return me.n + k; }\n"
      "class swapped : object { var n = 1; function get(k) { return this.n + k; } }\n"
      "function swapping(k) { swapped.get = plain_get; var s = swapped(); var out = [k]; out.pop(); var i = 0;\n"
      "  while (i < 3) { out.append(s.get(k)); swapped.get = i == 0 ? function (me, x) { return -x; } : [i]; i += 1; }\n"
      "  return out; }\n"
      // A base class's method meeting nine layouts in turn (its variable in another slot in each,
      // more layouts than a call site keeps), calling overrides, one of them replaced midway (and
      // put back first: the module stays loaded from run to run).
      "class base : object { var n = 0; function tick(k) { this.n += k; return this.n + this.extra(); }\n"
      "  function extra() { return 0; } }\n"
      "class a1 : base { var a = 1; function extra() { return this.a; } }\n"
      "class a2 : base { var a = 2; var b = 3; function extra() { return this.b; } }\n"
      "class a3 : base { var a = 0; var b = 0; var c = 4; }\n"
      "class a4 : base { var aa = 0; var ab = 0; var ac = 0; var ad = 7; function extra() { return this.ad; } }\n"
      "class a5 : base { var e = 5; function extra() { return this.e; } }\n"
      "class a6 : a1 { var f = 6; }\n"
      "class a7 : base { var g1 = 0; var g2 = 0; var g3 = 0; var g4 = 0; var g = 7; function extra() { return this.g; } }\n"
      "class a8 : a2 { var h = 8; function extra() { return this.h + this.b; } }\n"
      "function rotating(k) { a2.extra = function (me) { return me.b; };\n"
      "  var xs = [base(), a1(), a2(), a3(), a4(), a5(), a6(), a7(), a8()]; var out = [k]; out.pop(); var i = 0;\n"
      "  while (i < 27) { out.append(xs[i % 9].tick(k + i)); if (i == 13) a2.extra = function (me) { return -100; };\n"
      "    i += 1; }\n"
      "  return out; }\n";
  env->import_module(qstring("methods"));
  globals = global_context::make(env);
  // Fresh module state for each run: the class that replaces its own method is read anew.
  const std::pair<const char*, std::vector<value>> cases[] = {
      {"methods", {value(4)}},        {"methods", {value(2.5)}},     {"failing_down", {value(3)}},
      {"unknown", {value(1)}},        {"field_error", {value(1)}},   {"wrong_argument", {value(1)}},
      {"both", {value(3)}},           {"swapping", {value(2)}},      {"rotating", {value(1)}},
  };
  // Each run makes new instances: their addresses are left out of the comparison.
  const auto masked = [](const std::string& text) {
    return std::regex_replace(text, std::regex("0x[0-9a-f]+ of type N7fenmoor7quillon14class_instance"), "instance");
  };
  for (const auto& [name, args] : cases)
    EXPECT_EQ(masked(call_stepwise(name, args, true, nullptr)), masked(call_stepwise(name, args, false, nullptr)))
        << name;
  EXPECT_EQ(call_stepwise("rotating", {value(1)}, true, nullptr),
            "[1, 3, 6, 4, 12, 11, 8, 15, 20, 11, 14, 18, 17, 26, 26, 24, 32, 38, 30, 34, -64, 39, 49, 50, 49, 58, 65, ]");
  // A method that replaces itself in its class while it runs finishes with its own code.
  EXPECT_EQ(call_stepwise("changed", {value(0)}, true, nullptr), "[4, 'replaced', 3, ]");
  // A suspension inside a method keeps the same chain either way and resumes to the same result.
  expect_the_same_suspension("waiting", {value(3)}, value(5), value(16));
}

// A method whose code leaves its first local alone runs on the instance where the caller holds it,
// in the receiver's slot, rather than on a copy: results, errors, the chains they carry and
// suspensions must be those of the general path, and the instance must be held exactly as long.
// Methods that rebind `this`, functions of no parameters kept as methods, and hand-made code that
// pops the instance itself take their own ways.
TEST_F(interpreter_fast_paths_calls, methods_run_on_the_instance_in_the_receivers_slot) {
  // Code for a one-parameter method that pops its first local (the instance) and then returns 7,
  // or runs off its end.
  const auto popping = [](bool returns) {
    std::vector<std::uint8_t> bytes{b(op::pop)};
    if (returns) bytes.insert(bytes.end(), {b(op::literal), 0, 0, b(op::ret)});
    return value(object_ptr(function::make({function::parameter{qstring("me"), null_object()}},
                                           raw_code(bytes, {value(7)}, {}))));
  };
  env->define_builtin(qstring("pops_and_returns"), popping(true));
  env->define_builtin(qstring("pops_and_ends"), popping(false));
  env->sources["receivers"] =
      "import m;\n"
      "class walker : object {\n"
      "  var n = 0;\n"
      "  function step(a, b = 10) { this.n += a + b; return this.n; }\n"
      "  function nest(d, z) { return d == 0 ? this.leaf(z) : this.nest(d - 1, z) * 2; }\n"
      "  function leaf(z) { return 12 / z; }\n"
      "  function nest_wait(d) { return d == 0 ? host.wait() + this.n : this.nest_wait(d - 1) + 1; }\n"
      "  function rebind(x) { var old = this; this = x; return [old.n, this]; }\n"
      "  function rebind_wait(x) { this = x; return host.wait(); }\n"
      "  function same() { return this; }\n"
      "  function swapped() { return 0; }\n"
      "  function popped() { return 0; }\n"
      "}\n"
      "var kept = walker();\n"
      "function plain(k) { kept.n = 0; return [kept.step(k), kept.step(k, 1), kept.step(k, 1, 2, 3), kept.same() == kept, kept.n]; }\n"
      "function nested(k) { return kept.nest(2, k); }\n"
      "function rebound(k) { kept.n = 1; return [kept.rebind(k), kept.n, kept.rebind(kept)[1] == kept]; }\n"
      "function no_parameters(k) { walker.swapped = function () { return 'none'; }; return kept.swapped(); }\n"
      "function popping(k) { walker.popped = k == 0 ? pops_and_returns : pops_and_ends; return [kept.popped(), kept.same() == kept]; }\n"
      "function waiting(k) { return [walker().nest_wait(k)]; }\n"
      "function waiting_rebound(k) { return [kept.rebind_wait(k)]; }\n";
  env->import_module(qstring("receivers"));
  globals = global_context::make(env);
  const object_ptr instance = eval("kept").to_object_ptr();
  const std::uint64_t held = instance->ref_count;
  const auto masked = [](const std::string& text) {
    return std::regex_replace(text, std::regex("0x[0-9a-f]+ of type N7fenmoor7quillon14class_instance"), "instance");
  };
  const std::pair<const char*, std::vector<value>> cases[] = {
      {"plain", {value(4)}},      {"plain", {value(2.5)}},    {"nested", {value(3)}},
      {"nested", {value(0)}},     {"rebound", {value(5)}},    {"no_parameters", {value(0)}},
      {"popping", {value(0)}},    {"popping", {value(1)}},
  };
  for (const auto& [name, args] : cases) {
    const std::string followed = masked(call_stepwise(name, args, true, nullptr));
    EXPECT_EQ(followed, masked(call_stepwise(name, args, false, nullptr))) << name;
    EXPECT_EQ(instance->ref_count, held) << name;
  }
  // The elements of a list literal are evaluated last first.
  EXPECT_EQ(call_stepwise("plain", {value(4)}, true, nullptr), "[24, 10, 5, true, 0, ]");
  EXPECT_EQ(call_stepwise("nested", {value(3)}, true, nullptr), "16");
  EXPECT_EQ(call_stepwise("no_parameters", {value(0)}, true, nullptr), "'none'");
  EXPECT_EQ(call_stepwise("popping", {value(0)}, true, nullptr), "[7, true, ]");
  EXPECT_EQ(call_stepwise("popping", {value(1)}, true, nullptr), "[null, true, ]");
  EXPECT_EQ(call_stepwise("rebound", {value(5)}, true, nullptr), "[[1, 5, ], 1, true, ]");
  // The division by zero two methods down carries the method contexts, each holding the instance,
  // and lets them go with the error.
  const std::string error = call_stepwise("nested", {value(0)}, true, nullptr);
  EXPECT_NE(error.find(">006: divide"), std::string::npos) << error;
  EXPECT_EQ(instance->ref_count, held);
  // A suspension three methods down, or in a method that rebound `this`, keeps the same chain
  // either way (the callers hold their receivers) and resumes to the same result.
  for (const auto& [name, resumed_result] : {std::pair{"waiting", "[8, ]"}, std::pair{"waiting_rebound", "[5, ]"}}) {
    gc_ptr<execution_context> kept_followed, kept_stepped;
    EXPECT_EQ(call_stepwise(name, {value(3)}, true, &kept_followed), "<invalid>");
    EXPECT_EQ(call_stepwise(name, {value(3)}, false, &kept_stepped), "<invalid>");
    ASSERT_TRUE(kept_followed && kept_stepped);
    EXPECT_EQ(masked(chain_text(kept_followed)), masked(chain_text(kept_stepped))) << name;
    kept_followed->set(value(5));
    gc_ptr<execution_context> resumed = kept_followed;
    EXPECT_EQ(execution_context::run(resumed).to_string(), resumed_result) << name;
  }
  host->kept.clear();  // the contexts left suspended
  EXPECT_EQ(instance->ref_count, held);
}

// `a + b` (-, *, /, %) with an instance of a script class on the left runs the class's operator
// method as the method call a.op_add(b) runs it, in a light frame when calls are followed:
// results, errors and the receiver's count are those of the method calls, followed or driven one
// execute at a time; the method reads the caller's global variables either way.
TEST_F(interpreter_fast_paths_calls, operators_of_script_classes_answer_as_their_method_calls) {
  env->sources["operators"] =
      "import m;\n"
      "var scale = 3;\n"
      "class fv : object {\n"
      "  var x = 0;\n"
      "  var y = 0;\n"
      "  function op_init(x0, y0) { this.x = x0; this.y = y0; }\n"
      "  function op_add(o) { return fv(this.x + o.x, this.y + o.y); }\n"
      "  function op_subtract(o) { return fv(this.x - o.x, this.y - o.y); }\n"
      "  function op_multiply(k) { return fv(this.x * k, this.y * k * scale); }\n"
      "  function op_divide(k) { return fv(this.x / k, this.y / k); }\n"
      "  function op_modulus(k, extra = 7) { return this.x % k + extra; }\n"
      "  function text() { return '' + this.x + ',' + this.y; }\n"
      "}\n"
      "class bare : object { var op_add = 5; }\n"
      "class rebinding : object { var n = 4; function op_add(o) { var me = this; this = o; return me.n + this; } }\n"
      "class waiting : object { function op_multiply(k) { return host.wait() * k; } }\n"
      "class no_parameters : object { function op_subtract() { return 'none'; } }\n"
      "var kept = fv(5, 6);\n"
      "function by_operators(k) { var q = fv(k, 1); var r = kept + q * 2 - fv(1, 1); return [r.text(), (r / k).text(), r % 4, (kept * k).y]; }\n"
      "function by_methods(k) { var q = fv(k, 1); var r = kept.op_add(q.op_multiply(2)).op_subtract(fv(1, 1));\n"
      "  return [r.text(), r.op_divide(k).text(), r.op_modulus(4), kept.op_multiply(k).y]; }\n"
      "var deep = function (d, k) { return d == 0 ? (kept / k).x : deep(d - 1, k) + 1; };\n"
      "var deep_by_method = function (d, k) { return d == 0 ? kept.op_divide(k).x : deep_by_method(d - 1, k) + 1; };\n"
      "function others(k) { return [rebinding() + k, no_parameters() - k, [k] + [k, 1], 'a' + k]; }\n"
      "function missing(k) { return bare() + k; }\n"
      "function mixed(k) { return 's' + fv(k, k); }\n"
      "function suspended(k) { return [(waiting() * k) + 1]; }\n";
  env->import_module(qstring("operators"));
  globals = global_context::make(env);
  const object_ptr instance = eval("kept").to_object_ptr();
  const std::uint64_t held = instance->ref_count;
  const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "@"); };
  const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  for (const bool followed : {true, false}) {
    for (const value& k : {value(3), value(2.5), value(0), value(qstring("x"))}) {
      const std::string by_operators = masked(call_stepwise("by_operators", {k}, followed, nullptr));
      EXPECT_EQ(first_line(by_operators), first_line(masked(call_stepwise("by_methods", {k}, followed, nullptr))))
          << followed << " " << k.to_string();
      EXPECT_EQ(instance->ref_count, held);
      // A division by zero three calls down carries the chain the method call carries, followed
      // or not: as many contexts, the innermost the operator method's, its callers after it.
      const std::string deep = masked(call_stepwise("deep", {value(3), k}, followed, nullptr));
      const std::string deep_by_method = masked(call_stepwise("deep_by_method", {value(3), k}, followed, nullptr));
      EXPECT_EQ(first_line(deep), first_line(deep_by_method)) << k.to_string();
      const auto contexts = [](const std::string& text) {
        const std::regex opening("execution_context\\(");
        return std::distance(std::sregex_iterator(text.begin(), text.end(), opening), std::sregex_iterator());
      };
      const auto innermost = [](const std::string& text) { return text.substr(0, text.find(") running")); };
      EXPECT_EQ(contexts(deep), contexts(deep_by_method)) << followed << " " << k.to_string();
      EXPECT_EQ(innermost(deep), innermost(deep_by_method)) << followed << " " << k.to_string();
    }
    for (const char* name : {"others", "missing", "mixed"}) {
      EXPECT_EQ(first_line(masked(call_stepwise(name, {value(2)}, followed, nullptr))),
                first_line(masked(call_stepwise(name, {value(2)}, !followed, nullptr))))
          << name;
    }
  }
  EXPECT_EQ(call_stepwise("by_operators", {value(3)}, true, nullptr), "['10,11', '3,3', 9, 54, ]");
  EXPECT_EQ(call_stepwise("deep", {value(3), value(2)}, true, nullptr), "5");
  EXPECT_EQ(call_stepwise("others", {value(2)}, true, nullptr), "[6, 'none', [2, 2, 1, ], 'a2', ]");
  EXPECT_EQ(first_line(call_stepwise("missing", {value(2)}, true, nullptr)), "error: method not implemented: op_add");
  EXPECT_EQ(first_line(call_stepwise("deep", {value(3), value(0)}, true, nullptr)), "error: division by zero");
  // A suspension inside an operator method called in a light frame resumes into the expression.
  gc_ptr<execution_context> kept_followed;
  EXPECT_EQ(call_stepwise("suspended", {value(3)}, true, &kept_followed), "<invalid>");
  ASSERT_TRUE(kept_followed);
  kept_followed->set(value(5));
  gc_ptr<execution_context> resumed = kept_followed;
  EXPECT_EQ(execution_context::run(resumed).to_string(), "[16, ]");
  host->kept.clear();
  EXPECT_EQ(instance->ref_count, held);
}

// A comparison whose operand is an instance of a script class with an operator method runs the
// method in a light frame when calls are followed (a.op_lt(b) for < and <=, b.op_lt(a) for > and
// >=, a.op_eq(b) for == and !=; <= and >= go on to == when op_lt answers false), and answers as
// the value operators answer: an int taken for its truth, anything else "not a boolean". Results,
// errors and the context an error carries are the same followed and driven one execute at a time.
TEST_F(interpreter_fast_paths_calls, comparisons_of_script_classes_answer_as_the_value_operators) {
  env->sources["comparisons"] =
      "import m;\n"
      "var bonus = 0;\n"
      "class ord : object {\n"
      "  var k = 0;\n"
      "  function op_init(k0) { this.k = k0; }\n"
      "  function op_lt(o) { return this.k + bonus < o.k; }\n"
      "  function op_eq(o) { return this.k == o.k; }\n"
      "}\n"
      "class by_number : object {\n"
      "  var k = 0;\n"
      "  function op_init(k0) { this.k = k0; }\n"
      "  function op_lt(o, more = 0) { return this.k < o + more; }\n"
      "  function op_eq(o) { return this.k == o; }\n"
      "}\n"
      "class only_lt : object { var k = 0; function op_init(k0) { this.k = k0; } function op_lt(o) { return this.k < o.k; } }\n"
      "class answers : object { var r = 0; function op_init(r0) { this.r = r0; } function op_lt(o) { return this.r; }\n"
      "  function op_eq(o) { return this.r; } }\n"
      "class broken : object { var z = 0; function op_lt(o) { var mark = [o]; return 1 / this.z; } function op_eq(o) { return [1][5]; } }\n"
      "class half : object { function op_lt(o) { return false; } function op_eq(o) { return 'no'; } }\n"
      "class none : object { }\n"
      "class not_method : object { var op_lt = 5; }\n"
      "class watched : object { var k = 0; function op_init(k0) { this.k = k0; }\n"
      "  function op_lt(o) { host.watch(); return this.k < o.k; } function op_eq(o) { host.watch(); return this.k == o.k; } }\n"
      "class waiting : object { function op_lt(o) { return host.wait(); } }\n"
      "class deep : object { var d = 0; function op_init(d0) { this.d = d0; }\n"
      "  function op_lt(o) { return this.d == 0 ? true : deep(this.d - 1) < o; } }\n"
      // Operator methods whose work turns the frames into contexts one call further in, so that the
      // comparison's frame is not the innermost one.
      "function watched_lt(x, y) { host.watch(); return x < y; }\n"
      "function failing_lt(x, y) { var mark = [x]; return x / 0 < y; }\n"
      "class relayed : object { var k = 0; function op_init(k0) { this.k = k0; } function op_lt(o) { return watched_lt(this.k, o.k); } }\n"
      "class relayed_broken : object { function op_lt(o) { return failing_lt(1, o); } }\n"
      "function all(a, b) { var mark = 'm'; return [a == b, a != b, a < b, a <= b, a > b, a >= b]; }\n"
      "function each(a, b, which) { var mark = 'm'; if (which == 0) return a == b; if (which == 1) return a != b;\n"
      "  if (which == 2) return a < b; if (which == 3) return a <= b; if (which == 4) return a > b; return a >= b; }\n"
      // The comparisons of two locals tested by a jump, each answer a bit, and one tested alone.
      "function bits(a, b) { var mark = 'm'; var r = 0; if (a == b) r += 1; if (a != b) r += 2; if (a < b) r += 4;\n"
      "  if (a <= b) r += 8; if (a > b) r += 16; if (a >= b) r += 32; return r; }\n"
      "function tested(a, b, which) { var mark = 'm'; var r = 0; if (which == 0) { if (a == b) r = 1; }\n"
      "  if (which == 1) { if (a != b) r = 1; } if (which == 2) { if (a < b) r = 1; } if (which == 3) { if (a <= b) r = 1; }\n"
      "  if (which == 4) { if (a > b) r = 1; } if (which == 5) { if (a >= b) r = 1; } return r; }\n"
      "function in_loop(n) { var xs = [n]; var i = 0; var below = 0; while (i < n) { xs.append(ord(i % 5));\n"
      "  if (xs[i] < xs[i + 1]) below += 1; i += 1; } return below; }\n"
      "function deep_lt(d) { return deep(d) < deep(0); }\n"
      // Comparisons nested in operator methods, the innermost turning all their frames into
      // contexts at once.
      "class deep_watched : object { var d = 0; function op_init(d0) { this.d = d0; }\n"
      "  function op_lt(o) { return this.d == 0 ? watched(1) <= watched(2) : deep_watched(this.d - 1) < o; } }\n"
      "function deep_watched_lt(d) { var a = deep_watched(d); var b = deep_watched(0);\n"
      "  return [a < b, a <= b, a > b, a >= b, deep_watched(d) < watched(0)]; }\n"
      "class link : object { var next = null; function op_lt(o) { return this.next == null ? true : this.next < o; } }\n"
      "function chain_lt(d) { var head = link(); while (d > 0) { head = link(:next head); d -= 1; } return head < 0; }\n"
      "function pairs(k) {\n"
      "  return [all(ord(1), ord(2)), all(ord(2), ord(2)), all(ord(3), ord(2)), all(only_lt(2), only_lt(2)),\n"
      "          all(by_number(1), 2), all(2, by_number(1)), all(by_number(2), 2), all(answers(k), answers(0)),\n"
      "          all(watched(1), watched(2)), all(watched(2), watched(2)), [[1] == [1], [1] != [2], host == host, 'a' < 'b']];\n"
      "}\n"
      "function pairs_tested(k) {\n"
      "  return [bits(ord(1), ord(2)), bits(ord(2), ord(2)), bits(ord(3), ord(2)), bits(only_lt(2), only_lt(2)), bits(by_number(1), 2),\n"
      "          bits(2, by_number(1)), bits(answers(k), answers(0)), bits(watched(2), watched(2)), bits(relayed(1), relayed(2)),\n"
      "          all(relayed(2), relayed(2)), all(relayed(3), relayed(2))];\n"
      "}\n"
      "function suspended(k) { var w = waiting(); return [w < k, 1]; }\n"
      "function with_bonus(k) { bonus = k; var r = all(ord(1), ord(2)); bonus = 0; return r; }\n";
  env->import_module(qstring("comparisons"));
  globals = global_context::make(env);
  const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "@"); };
  const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  // The error and the context it arose in, as a user's report shows them.
  const auto innermost = [&](const std::string& text) {
    return masked(text.substr(0, text.find(") running") == std::string::npos ? text.find(") stopped") : text.find(") running")));
  };
  // ord by op_lt and op_eq; only_lt's == by identity; an int and an instance by the order of
  // kinds (an int below an object) where the int is asked first; answers(1) answers 1 to both.
  const std::string all_pairs =
      "[[false, true, true, true, false, false, ], [true, false, false, true, false, true, ], "
      "[false, true, false, false, true, true, ], [false, true, false, false, false, false, ], "
      "[false, true, true, true, true, true, ], [false, true, true, true, true, true, ], "
      "[true, false, false, true, true, true, ], ";
  for (const bool followed : {true, false}) {
    SCOPED_TRACE(followed ? "followed" : "one execute at a time");
    EXPECT_EQ(call_stepwise("pairs", {value(1)}, followed, nullptr),
              all_pairs + "[true, false, true, true, false, true, ], [false, true, true, true, false, false, ], "
                          "[true, false, false, true, false, true, ], [true, true, true, true, ], ]");
    const std::string none_true = "[false, true, false, false, false, false, ]";
    EXPECT_EQ(call_stepwise("pairs", {value(0)}, followed, nullptr).substr(all_pairs.size(), none_true.size()), none_true);
    // The same tested by jumps (each answer a bit of bits' result), and with operator methods
    // whose calls become contexts one call further in.
    EXPECT_EQ(call_stepwise("pairs_tested", {value(1)}, followed, nullptr),
              "[14, 41, 50, 2, 62, 62, 45, 41, 14, [false, true, false, false, false, false, ], "
              "[false, true, false, false, true, true, ], ]");
    // The operator methods read the caller's global variables, as method calls do.
    EXPECT_EQ(call_stepwise("with_bonus", {value(5)}, followed, nullptr), "[false, true, false, false, false, false, ]");
    EXPECT_EQ(call_stepwise("in_loop", {value(50)}, followed, nullptr), "41");
    EXPECT_EQ(call_stepwise("deep_lt", {value(200)}, followed, nullptr), "true");
    EXPECT_EQ(call_stepwise("deep_watched_lt", {value(3)}, followed, nullptr), "[true, true, true, true, true, ]");
    // Operator methods nested as deep as calls go: each ran as a native call of its own before,
    // whose native stack overflowed near ten thousand.
    EXPECT_EQ(call_stepwise("chain_lt", {value(20000)}, followed, nullptr), "true");
  }
  // A suspension inside the method resumes into the comparison, which takes the answer given.
  for (const value& answer : {value(3), value(0), value(qstring("x"))}) {
    gc_ptr<execution_context> kept;
    EXPECT_EQ(call_stepwise("suspended", {value(1)}, true, &kept), "<invalid>");
    ASSERT_TRUE(kept);
    kept->set(answer);
    gc_ptr<execution_context> resumed = kept;
    std::string text;
    try {
      text = execution_context::run(resumed).to_string();
    } catch (const std::exception& e) {
      const auto* where = boost::get_error_info<execution_context_info>(dynamic_cast<const boost::exception&>(e));
      text = std::string("error: ") + *boost::get_error_info<error_description_info>(dynamic_cast<const boost::exception&>(e)) +
             "\n" + chain_text(where ? *where : nullptr);
    }
    host->kept.clear();
    if (answer.is_qstring()) {
      // The caller at the comparison, its left operand on top, as the value operator leaves it.
      EXPECT_EQ(first_line(text), "error: type error: not a boolean");
      const std::string caller = first_line(text.substr(text.find('\n') + 1)) == "execution_context(" ? innermost(text) : "";
      EXPECT_TRUE(std::regex_search(caller, std::regex("\\(4\\) @ of type N7fenmoor7quillon14class_instanceE\n  code =")))
          << caller;
      EXPECT_TRUE(std::regex_search(caller, std::regex(">[0-9]+: lt\n"))) << caller;
    } else {
      EXPECT_EQ(text, answer.to_int() ? "[true, 1, ]" : "[false, 1, ]");
    }
  }
  // Errors: in the method (its context), in the answer (the caller's, with the left operand on
  // top, as the value operator leaves it), and from the object default.
  struct error_case {
    const char* a;
    int which;  // ==, !=, <, <=, >, >=
    const char* b;
    const char* message;
  };
  const error_case errors[] = {
      {"broken()", 2, "1", "division by zero"},
      {"1", 4, "broken()", "division by zero"},
      {"broken()", 1, "1", nullptr},
      {"answers('yes')", 2, "answers(0)", "type error: not a boolean"},
      {"answers(1.5)", 3, "answers(0)", "type error: not a boolean"},
      {"answers(null)", 1, "answers(0)", "type error: not a boolean"},
      {"answers(0)", 5, "answers(null)", "type error: not a boolean"},
      {"half()", 3, "half()", "type error: not a boolean"},
      {"half()", 5, "half()", "type error: not a boolean"},
      {"none()", 2, "none()", "method not implemented: op_lt"},
      {"not_method()", 4, "not_method()", "method not implemented: op_lt"},
      {"relayed_broken()", 2, "1", "division by zero"},
      {"relayed_broken()", 3, "relayed_broken()", "division by zero"},
      {"1", 5, "relayed_broken()", "division by zero"},
  };
  for (const error_case& e : errors) {
    SCOPED_TRACE(std::string(e.a) + " " + std::to_string(e.which) + " " + e.b);
    const std::vector<value> args = {eval(e.a), eval(e.b), value(e.which)};
    // The comparison kept as a value, and tested by a jump.
    for (const char* f : {"each", "tested"}) {
      const std::string followed = call_stepwise(f, args, true, nullptr);
      EXPECT_EQ(innermost(followed), innermost(call_stepwise(f, args, false, nullptr))) << f;
      if (e.message) {
        EXPECT_EQ(first_line(followed), std::string("error: ") + e.message) << f;
      }
    }
  }
}

TEST_F(interpreter_fast_paths_calls, class_calls_make_the_instances_the_general_call_makes) {
  env->sources["classes"] =
      "import m;\n"
      "class pair : object { var left = 1; var right = 'r'; var depth = 0; }\n"
      "class inited : pair { var seen = 0; function op_init(a = 5) { this.seen = [a, this.left]; } }\n"
      "class failing : pair { function op_init() { this.depth = 1 / this.depth; } }\n"
      "var build = function (d) { return d == 0 ? pair() : pair(:left build(d - 1), :right build(d - 1), :depth d); };\n"
      "var count = function (t) { return t.depth == 0 ? 1 : 1 + count(t.left) + count(t.right); };\n"
      "function trees(d) { var t = build(d); var u = build(d - 1); return [count(t), t.depth, count(u), t.right.depth]; }\n"
      "var deep_fail = function (n) { var mark = [n]; if (n == 0) return failing(:left n); return deep_fail(n - 1); };\n"
      "var deep_bad_argument = function (n) { var mark = [n]; if (n == 0) return pair(:left 1 / n); return deep_bad_argument(n - 1); };\n"
      "var deep_inited = function (n) { if (n == 0) return inited(n, :left 'l'); return deep_inited(n - 1); };\n"
      "function inited_deep(n) { return deep_inited(n).seen; }\n"
      // One call site meeting classes whose variables lie in other slots, and more variables
      // than an instance keeps inside itself.
      "class flipped : object { var depth = 0; var spare = 'f'; var left = 2; }\n"
      "class wide : object { var a = 1; var b = 2; var c = 3; var d = 4; var e = 5; var left = 6; }\n"
      "function make(c, v) { return c(:left v, :depth 2); }\n"
      // An op_init whose parameters take keyword arguments, and one whose call of a function with
      // a keyword argument turns the light frames into contexts while it runs.
      "class named : pair { var sum = 0; function op_init(left, right = 10) { this.sum = [left, right]; return 99; } }\n"
      "var helper = function (x) { return [x, x]; };\n"
      "class wrapped : pair { function op_init(v) { this.right = helper(:x v); } }\n"
      "var deep_wrapped = function (n) { var mark = [n]; if (n == 0) return wrapped(n + 7, :left 'w'); var t = deep_wrapped(n - 1); return t; };\n"
      "function wrapped_deep(n) { var t = deep_wrapped(n); return [t.left, t.right, t.depth]; }\n"
      "var build_named = function (d) { return d == 0 ? named(:left 0) : named(:left build_named(d - 1), :right build_named(d - 1)); };\n"
      "var count_named = function (t) { return t.sum[0] == 0 ? 1 : 1 + count_named(t.sum[0]) + count_named(t.sum[1]); };\n"
      "function named_trees(d) { return count_named(build_named(d)); }\n"
      // An op_init that ends by returning one of its locals: its answer is dropped as any other.
      "class returns_local : pair { function op_init(v) { var r = [v]; this.right = r; return r; } }\n"
      "function make_returns_local(v) { var t = returns_local(v, :depth 1); return t; }\n";
  // More variables than a call site's plan holds.
  std::string huge = "class huge : object {";
  for (int i = 0; i < 40; ++i) huge += " var v" + std::to_string(i) + " = " + std::to_string(i) + ";";
  env->sources["classes"] += huge + " }\nfunction make_huge(v) { return huge(:v39 v, :v0 v + 1, :v39 v + 2); }\n";
  env->import_module(qstring("classes"));
  globals = global_context::make(env);
  // The variables of an instance, in their order, as text.
  const auto variables = [](const value& v) {
    const auto* instance = dynamic_cast<const class_instance*>(v.object_pointer());
    if (!instance) return "not an instance: " + v.to_string();
    std::string out;
    for (const auto& [name, variable] : instance->variables()) out += name.text() + "=" + variable.to_string() + " ";
    return out;
  };
  // The script's call against the class called from native code with the same arguments.
  struct call_case {
    const char* script;
    const char* cls;
    std::vector<value> positional;
    std::vector<std::pair<const char*, value>> keywords;
  };
  const value items = eval("[1, 2]");
  const call_case cases[] = {
      {"pair()", "pair", {}, {}},
      {"pair(:left [1, 2])", "pair", {}, {{"left", items}}},
      {"pair(:right 'x', :left 3, :depth 4)", "pair", {}, {{"depth", value(4)}, {"left", value(3)}, {"right", value(qstring("x"))}}},
      {"pair(:unknown 9, :left 2)", "pair", {}, {{"unknown", value(9)}, {"left", value(2)}}},  // unknown names dropped
      {"pair(7, 8, :right 3)", "pair", {value(7), value(8)}, {{"right", value(3)}}},  // no op_init: positional ignored
      {"pair(:left 1, :left 2)", "pair", {}, {{"left", value(2)}}},  // the later one wins
      {"inited(:left 4)", "inited", {}, {{"left", value(4)}}},
      {"inited(9, :left 4, :seen 1)", "inited", {value(9)}, {{"left", value(4)}, {"seen", value(1)}}},
      {"make(pair, 5)", "pair", {}, {{"left", value(5)}, {"depth", value(2)}}},
      {"make(flipped, 5)", "flipped", {}, {{"left", value(5)}, {"depth", value(2)}}},
      {"make(wide, 5)", "wide", {}, {{"left", value(5)}, {"depth", value(2)}}},
      {"make(pair, 6)", "pair", {}, {{"left", value(6)}, {"depth", value(2)}}},
      {"make(flipped, 7)", "flipped", {}, {{"left", value(7)}, {"depth", value(2)}}},
      {"named(:left 3)", "named", {}, {{"left", value(3)}}},
      {"named(1, 2)", "named", {value(1), value(2)}, {}},
      {"named(6, :right 5, :depth 1)", "named", {value(6)}, {{"right", value(5)}, {"depth", value(1)}}},
      {"named(6, 7, 8, :left 4)", "named", {value(6), value(7), value(8)}, {{"left", value(4)}}},
      {"wrapped(3, :depth 2)", "wrapped", {value(3)}, {{"depth", value(2)}}},
      {"returns_local(3)", "returns_local", {value(3)}, {}},
      {"make_returns_local(4)", "returns_local", {value(4)}, {{"depth", value(1)}}},
      {"pair(:class 5, :left 2)", "pair", {}, {{"class", value(5)}, {"left", value(2)}}},  // no variable "class"
      {"make_huge(3)", "huge", {}, {{"v39", value(5)}, {"v0", value(4)}}},
      {"make_huge(4)", "huge", {}, {{"v39", value(6)}, {"v0", value(5)}}},
  };
  for (const call_case& c : cases) {
    argument_list args;
    for (const value& v : c.positional) args.push_back(v);
    for (const auto& [name, v] : c.keywords) args.named(qstring(name)) = v;
    const value general = quillon::call_method(eval(c.cls), globals, qstring("op_call"), args);
    EXPECT_EQ(variables(eval(c.script)), variables(general)) << c.script;
  }
  // A class that gains a variable between calls from one site: its instances change layout, and
  // the site matches the keywords to the new slots.
  const gc_ptr<class_object> flipped = eval("flipped").to_non_null_ptr<class_object>();
  EXPECT_EQ(variables(eval("make(flipped, 1)")), "depth=2 spare='f' left=1 ");
  flipped->add_member(qstring("aa"), class_member_storage_class::instance_variable, value(qstring("new")));
  argument_list grown_args;
  grown_args.named(qstring("left")) = value(3);
  grown_args.named(qstring("depth")) = value(2);
  EXPECT_EQ(variables(eval("make(flipped, 3)")),
            variables(quillon::call_method(eval("flipped"), globals, qstring("op_call"), grown_args)));
  // Thousands of instances made in deep recursion (collections run during the calls), the
  // same followed in light frames and driven a context at a time.
  EXPECT_EQ(call_stepwise("trees", {value(10)}, true, nullptr), "[2047, 10, 1023, 9, ]");
  EXPECT_EQ(call_stepwise("trees", {value(10)}, false, nullptr), "[2047, 10, 1023, 9, ]");
  EXPECT_EQ(call_stepwise("inited_deep", {value(6)}, true, nullptr), "[0, 'l', ]");
  EXPECT_EQ(call_stepwise("inited_deep", {value(6)}, false, nullptr), "[0, 'l', ]");
  EXPECT_EQ(call_stepwise("wrapped_deep", {value(6)}, true, nullptr), "['w', [7, 7, ], 0, ]");
  EXPECT_EQ(call_stepwise("wrapped_deep", {value(6)}, false, nullptr), "['w', [7, 7, ], 0, ]");
  EXPECT_EQ(call_stepwise("named_trees", {value(8)}, true, nullptr), "511");
  EXPECT_EQ(call_stepwise("named_trees", {value(8)}, false, nullptr), "511");
  // A keyword argument that fails six calls down: the same error and chain of contexts either way.
  const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "@"); };
  const std::string followed = masked(call_stepwise("deep_bad_argument", {value(5)}, true, nullptr));
  EXPECT_EQ(followed.rfind("error: ", 0), 0u) << followed;
  EXPECT_EQ(followed, masked(call_stepwise("deep_bad_argument", {value(5)}, false, nullptr)));
  // An op_init that fails six calls down: the same error in the same op_init context either way.
  // Followed, op_init ran as a call of the caller's, so the chain goes on through the six callers
  // (as for a failing method); run to completion by the general call, it ends at op_init's own
  // top-level context.
  const std::string failed = masked(call_stepwise("deep_fail", {value(5)}, true, nullptr));
  const std::string failed_general = masked(call_stepwise("deep_fail", {value(5)}, false, nullptr));
  const std::string innermost = failed_general.substr(0, failed_general.find(") running\n") + 10);
  EXPECT_EQ(failed.rfind(innermost, 0), 0u) << failed;
  std::size_t callers = 0;
  for (std::size_t at = failed.find("call op_call 1 0"); at != std::string::npos; at = failed.find("call op_call 1 0", at + 1))
    ++callers;
  EXPECT_GE(callers, 6u) << failed;
}

TEST_F(interpreter_fast_paths_calls, calls_with_keyword_arguments_bind_as_the_general_call_binds) {
  env->sources["keywords"] =
      "import m;\n"
      "function three(a, b = 5, c = 'z') { return [a, b, c]; }\n"
      "var deep = function (n, step = 1, acc = 0) { var mark = [n]; if (n == 0) return acc / step; return deep(n - 1, :acc acc + n, :step step); };\n"
      "function deep_sum(n) { return deep(n, :step 2); }\n"
      "function deep_zero(n) { return deep(n, :step 0); }\n"
      "function deep_bad(n) { return deep(n, :acc 1 / n); }\n";
  env->import_module(qstring("keywords"));
  globals = global_context::make(env);
  struct call_case {
    const char* script;
    std::vector<value> positional;
    std::vector<std::pair<const char*, value>> keywords;
  };
  const call_case cases[] = {
      {"three(:a 1)", {}, {{"a", value(1)}}},
      {"three(1, :c 3)", {value(1)}, {{"c", value(3)}}},
      {"three(:c 3, :b 2, :a 1)", {}, {{"a", value(1)}, {"b", value(2)}, {"c", value(3)}}},
      {"three(1, 2, 3, :b 7)", {value(1), value(2), value(3)}, {{"b", value(7)}}},  // the keyword wins
      {"three(:a 1, :a 2)", {}, {{"a", value(2)}}},                                  // the later one wins
      {"three(4, :unknown 1)", {value(4)}, {{"unknown", value(1)}}},                 // unknown names dropped
      {"three(4, 5, 6, 7, :c 8)", {value(4), value(5), value(6), value(7)}, {{"c", value(8)}}},
  };
  for (const call_case& c : cases) {
    argument_list args;
    for (const value& v : c.positional) args.push_back(v);
    for (const auto& [name, v] : c.keywords) args.named(qstring(name)) = v;
    const value general = quillon::call_method(eval("three"), globals, qstring("op_call"), args);
    EXPECT_EQ(eval(c.script).to_string(), general.to_string()) << c.script;
  }
  // Followed in light frames and driven a context at a time: the same result, and for a failure
  // deep down (in the callee, or in a keyword argument) the same error and chain of contexts.
  EXPECT_EQ(call_stepwise("deep_sum", {value(40)}, true, nullptr), "410");
  EXPECT_EQ(call_stepwise("deep_sum", {value(40)}, false, nullptr), "410");
  const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "@"); };
  for (const char* name : {"deep_zero", "deep_bad"}) {
    const std::string followed = masked(call_stepwise(name, {value(0)}, true, nullptr));
    EXPECT_EQ(followed.rfind("error: ", 0), 0u) << followed;
    EXPECT_EQ(followed, masked(call_stepwise(name, {value(0)}, false, nullptr))) << name;
  }
  const std::string deep_failure = masked(call_stepwise("deep_zero", {value(6)}, true, nullptr));
  EXPECT_EQ(deep_failure, masked(call_stepwise("deep_zero", {value(6)}, false, nullptr)));
}

// One call site with keyword arguments meeting callees in turn: more script functions than it keeps
// plans for, with the same parameter names in other orders and counts, a native function, classes
// with and without "op_init", a method taken from its class, and functions made afresh (each new
// one may take the place of one just freed). Each call binds as the general call binds.
TEST_F(interpreter_fast_paths_calls, a_keyword_call_site_binds_each_callee_it_meets_by_its_own_parameters) {
  env->sources["sites"] =
      "import m;\n"
      "function f1(a, b = 2) { return ['f1', a, b]; }\n"
      "function f2(b, a = 'd') { return ['f2', a, b]; }\n"
      "function f3(x, a = 1, b = 2, c = 3) { return ['f3', x, a, b, c]; }\n"
      "function f4(b) { return ['f4', b]; }\n"
      "function f5(c = 'c', d = 'd', b = 'b', a = 'a') { return ['f5', a, b, c, d]; }\n"
      "function f6(a, a2 = [0]) { return ['f6', a, a2]; }\n"
      "class node : object { var a = 0; var b = 0; }\n"
      "class made : object { var a = 0; var b = 0; function op_init(x, b = 7) { this.a = [x, b]; } }\n"
      "class holder : object { function pick(b, a = 'h') { return ['pick', a, b]; } }\n"
      "function site(g, v) { return g(v, :b v + 1); }\n"
      // Methods called with keyword arguments: overridden with other parameters, one site.
      "class base_k : object { var w = 1; function pick(b, a = 'h') { return ['base', a, b, this.w]; } }\n"
      "class sub_k : base_k { function pick(a, b = 0, c = 'c') { return ['sub', a, b, c, this.w]; } }\n"
      "class third_k : sub_k { function pick(c = 5, b = 6) { return ['third', b, c, this.w]; } }\n"
      "function method_site(o, v) { return o.pick(v, :b v + 1); }\n";
  // More parameters than a plan holds.
  std::string wide = "function wide(";
  for (int i = 0; i < 40; ++i) wide += (i ? ", p" : "p") + std::to_string(i) + " = " + std::to_string(i);
  env->sources["sites"] += wide + ") { return [p0, p1, p30, p39]; }\n";
  env->import_module(qstring("sites"));
  globals = global_context::make(env);
  const std::vector<std::string> callees = {"f1",   "f2",   "f3",          "f4", "f5", "f6",   "node",
                                            "made", "list", "holder.pick", "f1", "f5", "made", "f2", "wide"};
  const value site = eval("site");
  // A result as text: an instance by its variables, an error by its message.
  const auto shown = [](const auto& call) -> std::string {
    try {
      const value r = call();
      const auto* instance = dynamic_cast<const class_instance*>(r.object_pointer());
      if (!instance) return r.to_string();
      std::string out = "instance ";
      for (const auto& [name, variable] : instance->variables()) out += name.text() + "=" + variable.to_string() + " ";
      return out;
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  // The general call of g(v, :b v + 1), and the same call made at the script's one call site.
  const auto general = [&](const value& g, int v) {
    return shown([&] {
      argument_list args;
      args.push_back(value(v));
      args.named(qstring("b")) = value(v + 1);
      return quillon::call_method(g, globals, qstring("op_call"), args);
    });
  };
  const auto at_site = [&](const value& g, int v) {
    return shown([&] {
      argument_list args;
      args.push_back(g);
      args.push_back(value(v));
      return quillon::call_method(site, globals, qstring("op_call"), args);
    });
  };
  for (int round = 0; round < 3; ++round) {
    for (const std::string& name : callees) {
      const value g = eval(name.c_str());
      EXPECT_EQ(at_site(g, round), general(g, round)) << name << " in round " << round;
    }
  }
  EXPECT_EQ(at_site(eval("f2"), 4), "['f2', 'd', 5, ]");
  EXPECT_EQ(at_site(eval("f5"), 4), "['f5', 'a', 5, 4, 'd', ]");
  EXPECT_EQ(at_site(eval("made"), 4), "instance a=[4, 5, ] b=5 ");
  EXPECT_EQ(at_site(eval("wide"), 4), "[4, 1, 30, 39, ]");
  const value instances[] = {eval("base_k()"), eval("sub_k(:w 10)"), eval("third_k()"), eval("base_k(:w 3)")};
  for (int round = 0; round < 3; ++round) {
    for (const value& o : instances) {
      argument_list args;
      args.push_back(value(round));
      args.named(qstring("b")) = value(round + 1);
      const std::string general_text = quillon::call_method(o, globals, qstring("pick"), args).to_string();
      argument_list site_args;
      site_args.push_back(o);
      site_args.push_back(value(round));
      EXPECT_EQ(quillon::call_method(eval("method_site"), globals, qstring("op_call"), site_args).to_string(),
                general_text)
          << o.to_string() << " in round " << round;
    }
  }
  EXPECT_EQ(quillon::call_method(eval("method_site"), globals, qstring("op_call"),
                                 [&] {
                                   argument_list a;
                                   a.push_back(instances[2]);
                                   a.push_back(value(4));
                                   return a;
                                 }())
                .to_string(),
            "['third', 5, 4, 1, ]");
  // Functions made afresh, each dropped before the next: the same names in turn in other places.
  const char* const fresh[] = {"function (a, b) { return ['x', a, b]; }", "function (b, a = 9) { return ['y', a, b]; }",
                               "function (q, r, b = 0) { return ['z', q, r, b]; }"};
  for (int round = 0; round < 12; ++round) {
    const value g = eval(fresh[round % 3]);
    EXPECT_EQ(at_site(g, round), general(g, round)) << fresh[round % 3];
  }
}

TEST_F(interpreter_fast_paths_calls, instances_compare_through_their_op_eq_or_else_by_identity) {
  env->sources["equality"] =
      "import m;\n"
      "class plain : object { var v = 0; }\n"
      "class valued : object { var v = 0; function op_eq(o) { return o != null && o.v == this.v; } }\n"
      "class sub : valued { var w = 1; }\n"
      "function compare(a, b) { return [a == b, a != b, a == null, a != null, b == a]; }\n"
      "function same(c) { var a = c(:v 1); return compare(a, a); }\n";
  env->import_module(qstring("equality"));
  globals = global_context::make(env);
  const std::pair<const char*, const char*> cases[] = {
      {"compare(plain(:v 1), plain(:v 1))", "[false, true, false, true, false, ]"},
      {"same(plain)", "[true, false, false, true, true, ]"},
      {"compare(plain(), 0)", "[false, true, false, true, false, ]"},
      {"compare(valued(:v 2), valued(:v 2))", "[true, false, false, true, true, ]"},
      {"compare(valued(:v 2), valued(:v 3))", "[false, true, false, true, false, ]"},
      {"compare(sub(:v 3), valued(:v 3))", "[true, false, false, true, true, ]"},
      {"compare(plain(:v 4), valued(:v 4))", "[false, true, false, true, true, ]"},
      // Null on either side, and containers tested against null and against each other.
      {"compare(null, plain())", "[false, true, true, false, false, ]"},
      {"compare(null, null)", "[true, false, true, false, true, ]"},
      {"compare(null, valued(:v 5))", "[false, true, true, false, false, ]"},
      {"compare(list(1), null)", "[false, true, false, true, false, ]"},
      {"compare(list(1, 'a'), list(1, 'a'))", "[true, false, false, true, true, ]"},
      {"compare({'k': 1}, null)", "[false, true, false, true, false, ]"},
      {"compare({'k': 1}, {'k': 1})", "[true, false, false, true, true, ]"},
      {"compare(list(valued(:v 6)), list(valued(:v 6)))", "[true, false, false, true, true, ]"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(eval(script).to_string(), expected) << script;
  // A method added to the class later is asked from then on.
  const gc_ptr<class_object> plain = eval("plain").to_ptr<class_object>();
  ASSERT_TRUE(plain);
  plain->add_member(qstring("op_eq"), class_member_storage_class::method, eval("function (self, o) { return true; }"));
  EXPECT_EQ(eval("compare(plain(:v 1), plain(:v 2))").to_string(), "[true, false, true, false, true, ]");
  EXPECT_EQ(eval("same(plain)").to_string(), "[true, false, true, false, true, ]");
}

TEST_F(interpreter_fast_paths_calls, plain_values_compare_by_their_kinds_and_payloads) {
  // Operands that are variables, so that no comparison is folded while compiling: flags against
  // flags, values of different kinds (which are never equal), and ints and strings against null.
  env->sources["plain_equality"] =
      "import m;\n"
      "function compare(a, b) { return [a == b, a != b, a == null, a != null, b == a]; }\n";
  env->import_module(qstring("plain_equality"));
  globals = global_context::make(env);
  const std::pair<const char*, const char*> cases[] = {
      {"compare(true, true)", "[true, false, false, true, true, ]"},
      {"compare(true, false)", "[false, true, false, true, false, ]"},
      {"compare(false, false)", "[true, false, false, true, true, ]"},
      {"compare(true, 1)", "[false, true, false, true, false, ]"},
      {"compare(0, false)", "[false, true, false, true, false, ]"},
      {"compare(3, null)", "[false, true, false, true, false, ]"},
      {"compare(null, 3)", "[false, true, true, false, false, ]"},
      {"compare('', null)", "[false, true, false, true, false, ]"},
      {"compare('1', 1)", "[false, true, false, true, false, ]"},
      {"compare('a', 'a')", "[true, false, false, true, true, ]"},
      {"compare(2, 2)", "[true, false, false, true, true, ]"},
      {"compare(2, 2.0)", "[true, false, false, true, true, ]"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(eval(script).to_string(), expected) << script;
}

TEST_F(interpreter_fast_paths_calls, natives_evaluable_while_compiling_match_their_general_calls) {
  // The same native functions without the compile-time flag take the general call (light frames
  // stay light: the builtins read only their arguments).
  for (const builtin_function& f : builtin_functions())
    env->define_builtin(qstring(std::string("plain_") + f.name),
                        value(object_ptr(native_function::make(f.function, false))));
  env->sources["natives"] =
      "import m;\n"
      "var build = function (n, mk, k) { var mark = [n]; if (n == 0) return mk(k, 2); return [build(n - 1, mk, k), {'n': n}]; };\n"
      "function literals(n) { return [n, [n, 'a'], {'k': n, n: [n]}, build(2, vec, n)]; }\n";
  env->import_module(qstring("natives"));
  globals = global_context::make(env);
  const auto masked = [](const std::string& text) { return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "@"); };
  const std::pair<const char*, value> arguments[] = {{"n", value(3)}, {"text", value(qstring("x"))}};
  for (const char* name : {"list", "dict", "vec"}) {
    for (const auto& [label, k] : arguments) {
      std::string texts[2];
      for (bool plain : {false, true}) {
        const value mk = eval(plain ? std::string("plain_") + name : std::string(name));
        texts[plain] = masked(call_stepwise("build", {value(3), mk, k}, true, nullptr));
      }
      // A text argument to vec fails three calls down: the same error, the same chain of contexts.
      EXPECT_EQ(texts[0], texts[1]) << name << " with " << label;
    }
  }
  EXPECT_NE(call_stepwise("build", {value(1), eval("vec"), value(qstring("x"))}, true, nullptr).find("error: "),
            std::string::npos);
  EXPECT_EQ(call_stepwise("literals", {value(4)}, true, nullptr),
            call_stepwise("literals", {value(4)}, false, nullptr));
}

}  // namespace
}  // namespace fenmoor::quillon
