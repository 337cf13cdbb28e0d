// Generated programs run traced and untraced. Traced, every instruction of the called function runs
// on its own; untraced, the interpreter takes its fused runs, light frames and direct calls wherever
// their operands allow. Whatever a script does, both ways must show the same: the printed lines, the
// result, and for an error its message, the value it names and the contexts it carries.
//
// The programs are small, always end (every loop counts against a bound no statement writes,
// recursion counts a depth down, and calls go only to functions defined before the caller), and mix
// every kind of value so that operators meet operands they fail on. Most expressions keep to the
// kinds their place expects, so that a program runs on long enough to reach its later statements.
//
// QUILLON_DIFFERENTIAL_PROGRAMS sets the number of programs (for a long run), and
// QUILLON_DIFFERENTIAL_SEED the first seed; a failure names the seed that makes its program.

#include <gtest/gtest.h>

#include <boost/exception/diagnostic_information.hpp>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "quillon/builtins.hpp"
#include "quillon/code.hpp"
#include "quillon/error.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "quillon/list.hpp"
#include "quillon/module.hpp"
#include "quillon/project_environment.hpp"
#include "quillon/tests/interpreter_test_support.hpp"
#include "quillon/tests/test_support.hpp"
#include "util/error.hpp"

namespace fenmoor::quillon {
namespace {

// ---------------------------------------------------------------------------------------------
// The program generator

// The kinds of value the generator tracks: i int, f double, s string, b bool, n null, l list of
// ints, g list of lists of ints (a grid), d dict, o instance, c function, a anything.
class program_generator {
public:
  explicit program_generator(std::uint32_t seed) : random_(seed) {
    // Some programs keep to the kinds, some stray often: most end in an error then.
    stray_percent_ = pick(4) == 0 ? 12 : pick(3);
  }

  struct program {
    std::string text;
    std::vector<std::string> entries;  // functions the host calls, with the global of their arguments
  };

  program make() {
    program p;
    std::string& t = p.text;
    // op_add reads c, which no statement writes: on a or b, which statements may set to the
    // instance itself, it would call itself without end.
    // n links instances into chains (o.n.n.a), null at their end.
    t += "class K : object {\n"
         "  var a = 3;\n  var b = 'k';\n  var c = 1.5;\n  var n = null;\n"
         "  function get() { return this.a; }\n"
         "  function bump(n) { this.a += n; return this.a; }\n"
         "  function text() { return this.b + this.a; }\n"
         "  function twice() { return this.get() * 2; }\n"
         "  function op_add(x) { return this.c + x; }\n"
         "}\n"
         "class J : K {\n"
         "  var z = 7;\n"
         "  function get() { return this.a + this.z; }\n"
         "}\n";
    // Globals of every kind.
    const int global_count = 2 + pick(3);
    for (int i = 0; i < global_count; ++i) {
      const char kind = any_kind();
      const std::string name = numbered("g", i);
      t += "var " + name + " = " + (pick(2) ? constant(kind) : expression(kind, 2)) + ";\n";
      globals_.push_back({name, kind, false});
    }
    // Closures over their parameters and the globals.
    const int closure_count = pick(2);
    for (int i = 0; i < closure_count; ++i) {
      const std::string name = numbered("c", i);
      scope_mark mark(*this);
      locals_.push_back({"x", 'i', false});
      locals_.push_back({"y", 'i', false});
      t += "var " + name + " = function (x, y = " + int_literal() + ") { return " + expression('i', 2) + "; };\n";
      closures_.push_back(name);
    }
    // Before the functions, which may call it.
    t += recursion();
    const int function_count = pick(3);
    for (int i = 0; i < function_count; ++i) t += function_definition(i, p);
    p.entries.push_back("main");
    cost_ = 0;
    scope_mark mark(*this);
    in_function_ = true;
    in_main_ = true;
    return_kind_ = any_kind();
    t += "function main() {\n" + statements(2 + pick(4), 1) + "  return " + expression(return_kind_, 2) + ";\n}\n";
    in_function_ = false;
    return p;
  }

private:
  struct variable {
    std::string name;
    char kind;
    bool counter;  // never written after its declaration (a loop's bound counter, a key): its kind is sure
  };
  struct defined_function {
    std::string name;
    std::vector<char> parameters;
    int defaults;  // how many trailing parameters have one
    char returns;
    long cost;
  };

  // Locals declared after the mark go out of scope with it.
  struct scope_mark {
    explicit scope_mark(program_generator& g) : g(g), size(g.locals_.size()) {}
    ~scope_mark() { g.locals_.resize(size); }
    program_generator& g;
    std::size_t size;
  };

  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  template <class T>
  const T& one_of(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }
  std::string one_of(std::initializer_list<const char*> items) {
    return std::data(items)[pick(static_cast<int>(items.size()))];
  }
  // A name made of a prefix and a number (built by appending: GCC 12 warns wrongly on
  // "literal" + std::to_string(n) in some inlinings).
  static std::string numbered(const char* prefix, int n) {
    std::string name = prefix;
    name += std::to_string(n);
    return name;
  }
  std::string fresh(const char* prefix) { return numbered(prefix, next_name_++); }

  char any_kind() { return "iiiifsbnlgdo"[pick(12)]; }

  std::string int_literal() {
    return one_of({"0", "1", "2", "3", "5", "7", "-1", "-3", "31", "32", "33", "100", "1023", "65536", "46341",
                   "2147483647", "-2147483648", "2147483646", "-2147483647"});
  }
  std::string small_int() { return one_of({"0", "1", "2", "3", "-1", "4"}); }
  std::string double_literal() {
    return one_of({"1.5", "0.5", "-2.25", "0.0", "-0.0", "3.0", "1e308", "-1e308", "inf", "-inf", "nan", "0.1"});
  }
  std::string string_literal() { return one_of({"''", "'a'", "'abc'", "'mid'", "'zz'", "'k'", "'a long text of words'"}); }

  // A constant of the kind (no variable in it).
  std::string constant(char kind) {
    switch (kind) {
      case 'i': return int_literal();
      case 'f': return double_literal();
      case 's': return string_literal();
      case 'b': return pick(2) ? "true" : "false";
      case 'n': return "null";
      case 'l': return one_of({"[1, 2, 3]", "[]", "[0, -1, 2147483647, 5]", "[7]"});
      case 'g': return "[[1, 2, 3], [4, 5, 6], [7, 8, 9]]";
      case 'd': return one_of({"{'a': 1, 'b': 2, 'n': 0}", "{'a': 5, 3: 4, 'k': 2}", "{}"});
      case 'o': return pick(3) ? "K()" : "J()";
      default: return constant(any_kind());
    }
  }

  // A variable of the kind in scope (local, parameter or global), or empty.
  std::string variable_of(char kind, bool writable = false) {
    std::vector<std::string> found;
    for (const variable& v : locals_)
      if (v.kind == kind && !(writable && v.counter)) found.push_back(v.name);
    if (!writable || pick(4) == 0)
      for (const variable& v : globals_)
        if (v.kind == kind) found.push_back(v.name);
    if (found.empty()) return {};
    return one_of(found);
  }
  // Any variable; where statements may run many times, none that may hold a string or a container
  // (see growth_ok).
  std::string variable_any() {
    std::vector<std::string> found;
    const auto fits = [&](const variable& v) { return growth_ok() || std::string("ifbnoc").find(v.kind) != std::string::npos; };
    for (const variable& v : locals_)
      if (fits(v)) found.push_back(v.name);
    for (const variable& v : globals_)
      if (fits(v)) found.push_back(v.name);
    return found.empty() ? std::string("null") : one_of(found);
  }

  // An int index: a literal (in range, negative or past the end), a local int, or its neighbour.
  std::string index() {
    const std::string local = variable_of('i');
    switch (pick(6)) {
      case 0: return one_of({"0", "1", "2", "-1", "3", "5"});
      case 1:
      case 2:
        if (!local.empty()) return local;
        return "1";
      case 3:
        if (!local.empty()) return local + (pick(2) ? " + 1" : " - 1");
        return "0";
      case 4:
        if (!local.empty()) return "(" + local + " % 3)";
        return "2";
      default: return expression('i', 1);
    }
  }
  // A variable of the kind that no statement writes after its declaration, or empty. Any other
  // variable may hold any kind by then (a stray assignment, an argument of another kind).
  std::string sure_variable_of(char kind) {
    std::vector<std::string> found;
    for (const variable& v : locals_)
      if (v.kind == kind && v.counter) found.push_back(v.name);
    return found.empty() ? std::string() : one_of(found);
  }
  // A dict key of a kind that is sure, an int or a string: a container as a key is hashed by its
  // identity, and a dict's order would then follow addresses, which differ from run to run.
  std::string dict_key() {
    switch (pick(5)) {
      case 0: return "'a'";
      case 1: return "'n'";
      case 2: return one_of({"3", "'b'", "'k'", "'zz'"});
      case 3: {
        const std::string s = sure_variable_of('s');
        return s.empty() ? "'a'" : s;
      }
      default: {
        const std::string i = sure_variable_of('i');
        return i.empty() ? "3" : i;
      }
    }
  }

  // An expression meant to give a value of the kind; now and then one of any kind instead.
  std::string expression(char kind, int depth) {
    // A variable of another kind: operators on constants are folded while compiling, and a failing
    // fold would stop the whole program from loading.
    if (chance(stray_percent_)) return variable_any();
    if (depth <= 0 || pick(4) == 0) {
      const std::string v = kind == 'a' ? variable_any() : variable_of(kind);
      if (!v.empty() && pick(3)) return v;
      return constant(kind);
    }
    const int d = depth - 1;
    switch (kind) {
      case 'i': return int_expression(d);
      case 'f': return double_expression(d);
      case 's': return string_expression(d);
      case 'b': return bool_expression(d);
      case 'l':
        if (pick(2)) return "[" + expression('i', d) + ", " + expression('i', d) + "]";
        if (pick(2)) {
          const std::string v = variable_of('l');
          if (!v.empty()) return "(" + v + " + " + joined('l', d) + ")";
        }
        return constant('l');
      case 'g': return "[[" + expression('i', d) + ", 1], [2, " + expression('i', d) + "]]";
      case 'd': return "{'a': " + expression('i', d) + ", 'n': " + expression('i', d) + "}";
      case 'o':
        switch (pick(3)) {
          case 0: return std::string("K(:a ") + expression('i', d) + ")";
          case 1: return "J(:a " + expression('i', d) + ", :b 'j')";
          default: return "K(:n " + expression('o', d) + ", :a " + expression('i', d) + ")";
        }
      case 'n': return "null";
      default: return expression(any_kind(), depth);
    }
  }

  // Whether the statement being written runs at most once (main's own statements outside loops, and
  // the globals' values). Only there may a string or list be joined with a variable: x = x + x
  // repeated in loops would double x each time, past any memory.
  bool growth_ok() const { return multiplier_ == 1 && (!in_function_ || in_main_); }
  // The right operand of a join: anything where growth_ok, else a literal.
  std::string joined(char kind, int d) {
    if (growth_ok()) return expression(kind, d);
    return kind == 'i' ? int_literal() : constant(kind);
  }

  std::string binary(const std::string& a, const char* op, const std::string& b) {
    return "(" + a + " " + op + " " + b + ")";
  }

  std::string int_expression(int d) {
    switch (pick(20)) {
      case 0:
      case 1:
      case 2: {
        // A local with a literal: the counter and accumulator shapes.
        const std::string v = variable_of('i');
        const std::string a = v.empty() ? expression('i', d) : v;
        return binary(a, one_of({"+", "-", "*", "&", "|", "^", "%", "/", "<<", ">>"}).c_str(),
                      pick(3) ? int_literal() : small_int());
      }
      case 3:
      case 4:
        return binary(expression('i', d), one_of({"+", "-", "*", "&", "|", "^", "%", "/", "<<", ">>"}).c_str(),
                      expression('i', d));
      case 5:
        // Sums of products.
        return "(" + expression('i', d) + " + " + expression('i', d) + " * " + expression('i', d) + ")";
      case 6: return std::string(one_of({"-", "~", "-", "~", "++", "--"})) + expression('i', d);
      case 7: {
        const std::string l = variable_of('l');
        if (l.empty()) return "[4, 5, 6][" + index() + "]";
        return pick(3) ? l + "[" + index() + "]" : l + ".size";
      }
      case 8: {
        const std::string g = variable_of('g');
        if (g.empty()) return int_literal();
        return g + "[" + index() + "][" + index() + "]";
      }
      case 9: {
        const std::string dv = variable_of('d');
        if (dv.empty()) return int_literal();
        switch (pick(4)) {
          case 0: return dv + ".size";
          case 1: return dv + ".get_default(" + dict_key() + ", " + small_int() + ")";
          default: return dv + "[" + dict_key() + "]";
        }
      }
      case 10: {
        const std::string o = variable_of('o');
        if (o.empty()) return "K().get()";
        switch (pick(5)) {
          case 0: return o + ".get()";
          case 1: return o + ".bump(" + expression('i', d) + ")";
          case 2: return o + ".twice()";
          case 3: return binary(o, "+", expression('i', d));
          default: return pick(2) ? o + ".a" : o + (pick(2) ? ".n.a" : ".n.n.a");
        }
      }
      case 11:
      case 12: {
        const std::string call = function_call('i', d);
        if (!call.empty()) return call;
        return int_literal();
      }
      case 13:
        if (!closures_.empty()) {
          const std::string c = one_of(closures_);
          return pick(2) ? c + "(" + expression('i', d) + ")" : c + "(" + expression('i', d) + ", :y " + small_int() + ")";
        }
        return int_literal();
      case 14: return "abs(" + expression('i', d) + ")";
      case 15: return "(" + expression('b', d) + " ? " + expression('i', d) + " : " + expression('i', d) + ")";
      case 16:
        if (in_function_ && pick(2)) return "r0(" + small_int() + ", " + expression('i', d) + ")";
        return "(" + expression('i', d) + " && " + expression('i', d) + ")";
      case 17: return "(" + expression('i', d) + " || " + expression('i', d) + ")";
      default: {
        const std::string v = variable_of('i');
        return v.empty() ? int_literal() : v;
      }
    }
  }

  std::string double_expression(int d) {
    switch (pick(6)) {
      case 0:
      case 1:
        return binary(expression(pick(2) ? 'f' : 'i', d), one_of({"+", "-", "*", "/"}).c_str(),
                      pick(2) ? double_literal() : expression('f', d));
      case 2: return binary(expression('f', d), one_of({"+", "-", "*", "/", "%"}).c_str(), expression('i', d));
      case 3: return "-" + expression('f', d);
      case 4: {
        const std::string o = variable_of('o');
        return o.empty() ? double_literal() : o + ".c";
      }
      default: return "abs(" + expression('f', d) + ")";
    }
  }

  std::string string_expression(int d) {
    switch (pick(5)) {
      case 0:
      case 1: return binary(expression('s', d), "+", joined(pick(3) ? 's' : 'i', d));
      case 2: return "(" + expression('s', d) + " + " + joined('i', d) + " + " + joined('s', d) + ")";
      case 3: {
        const std::string o = variable_of('o');
        return o.empty() ? string_literal() : (pick(2) ? o + ".b" : o + ".text()");
      }
      default: return string_literal();
    }
  }

  std::string bool_expression(int d) {
    switch (pick(10)) {
      case 0:
      case 1: {
        const char k = "iiifs"[pick(5)];
        const std::string v = variable_of(k);
        const std::string left = v.empty() ? expression(k, d) : v;
        const std::string right = pick(2) ? constant(k) : expression(k, d);
        return binary(left, one_of({"<", "<=", ">", ">=", "==", "!="}).c_str(), right);
      }
      case 2: {
        // Strings tested against names, either way round.
        const std::string s = expression('s', d);
        return pick(2) ? binary(s, pick(2) ? "==" : "!=", string_literal()) : binary(string_literal(), "==", s);
      }
      case 3: return binary(expression('b', d), pick(2) ? "&&" : "||", expression('b', d));
      case 4: return std::string(pick(2) ? "!" : "not ") + expression('b', d);
      case 5: {
        const std::string l = variable_of('l');
        if (!l.empty()) return l + ".contains(" + expression('i', d) + ")";
        const std::string dv = variable_of('d');
        if (!dv.empty()) return dv + ".contains(" + dict_key() + ")";
        return "true";
      }
      case 6: return binary(variable_any(), pick(2) ? "==" : "!=", expression(any_kind(), d));
      case 7: {
        // A band of a rule kept in a list, its fields read by constant indexes (past the end too)
        // and compared with a value: the rule tables of machines and lexers.
        const std::string l = variable_of('l'), g = variable_of('g'), v = variable_of('i');
        const std::string rule = !g.empty() && pick(3) == 0 ? g + "[" + index() + "]" : l.empty() ? "[1, 5, 9]" : l;
        const std::string x = v.empty() || pick(4) == 0 ? expression('i', d) : v;
        const std::string low = rule + "[" + one_of({"0", "1", "2"}) + "]";
        const std::string high = rule + "[" + one_of({"1", "2", "3"}) + "]";
        return pick(2) ? "(" + low + " <= " + x + " && " + x + " <= " + high + ")"
                       : "(" + x + " < " + low + " || " + x + " > " + high + ")";
      }
      default: return binary(expression('i', d), one_of({"<", "<=", ">", ">=", "==", "!="}).c_str(), expression('i', d));
    }
  }

  // A call of a function defined before, with arguments of the kinds of its parameters, some by
  // keyword, defaults left out now and then; empty when none fits the remaining cost.
  std::string function_call(char returns, int d) {
    std::vector<const defined_function*> fitting;
    for (const defined_function& f : functions_)
      if ((f.returns == returns || returns == 'a') && cost_ + multiplier_ * f.cost < cost_limit) fitting.push_back(&f);
    if (fitting.empty()) return {};
    const defined_function& f = *one_of(fitting);
    cost_ += multiplier_ * f.cost;
    const int given = static_cast<int>(f.parameters.size()) - pick(f.defaults + 1);
    const int by_keyword = pick(given + 1);  // the last ones
    std::string call = f.name + "(";
    for (int i = 0; i < given; ++i) {
      if (i) call += ", ";
      if (i >= given - by_keyword) call += ":p" + std::to_string(i) + " ";
      call += expression(f.parameters[static_cast<std::size_t>(i)], d);
    }
    return call + ")";
  }

  // ---- statements

  std::string pad(int depth) { return std::string(static_cast<std::size_t>(2 * depth), ' '); }

  std::string statements(int count, int depth) {
    std::string out;
    for (int i = 0; i < count; ++i) out += statement(depth);
    return out;
  }

  std::string block(int depth) {
    scope_mark mark(*this);
    return "{\n" + statements(1 + pick(2), depth + 1) + pad(depth) + "}";
  }

  // The statements of a loop body run up to `bound` times, with the loop's item (if any) in
  // scope; each costs that many times more.
  std::string loop_body(int depth, int bound, const std::string& item = {}, char item_kind = 'i') {
    const long saved = multiplier_;
    multiplier_ *= bound + 1;
    ++loops_;
    scope_mark inner(*this);
    if (!item.empty()) locals_.push_back({item, item_kind, false});
    std::string body = statements(1 + pick(2), depth);
    --loops_;
    multiplier_ = saved;
    return body;
  }

  std::string statement(int depth) {
    cost_ += multiplier_;
    const bool nest = depth < 3 && cost_ < cost_limit;
    const std::string p = pad(depth);
    switch (pick(nest ? 17 : 11)) {
      case 0:
      case 1: {
        if (pick(4) == 0) {
          // A key kept in a local that no statement writes (its kind is sure: see dict_key).
          const bool text = pick(2);
          const std::string name = fresh("k");
          locals_.push_back({name, text ? 's' : 'i', true});
          return p + "var " + name + " = " + (text ? one_of({"'a'", "'n'", "'k'", "'zz'"}) : small_int()) + ";\n";
        }
        // A new local, for the rest of the block.
        const char kind = any_kind();
        const std::string name = fresh("v");
        const std::string init = expression(kind, 2);
        locals_.push_back({name, kind, false});
        return p + "var " + name + " = " + init + ";\n";
      }
      case 2:
      case 3: return p + assignment() + ";\n";
      case 4: return p + item_write() + ";\n";
      case 5: return p + "out(" + expression(any_kind(), 2) + ");\n";
      case 6: {
        const std::string o = variable_of('o');
        if (!o.empty() && pick(2)) {
          switch (pick(6)) {
            case 0: return p + o + ".a = " + expression('i', 2) + ";\n";
            case 1: return p + o + ".a += " + expression('i', 1) + ";\n";
            case 2: return p + o + ".b += " + joined(pick(2) ? 's' : 'i', 1) + ";\n";
            case 4:
              return p + o + ".n" + (pick(2) ? ".n" : "") + ".a " + (pick(2) ? "+= " : "= ") + expression('i', 1) +
                     ";\n";
            case 5: return p + o + ".n = " + expression('o', 1) + ";\n";
            default: return p + o + ".bump(" + expression('i', 1) + ");\n";
          }
        }
        const std::string l = variable_of('l');
        if (!l.empty()) return p + l + (pick(4) ? ".append(" + expression('i', 2) + ");\n" : ".pop();\n");
        return p + "out(" + expression('i', 2) + ");\n";
      }
      case 7:
        if (loops_ > 0) return p + "if (" + expression('b', 2) + ") " + (pick(2) ? "break;\n" : "continue;\n");
        return p + assignment() + ";\n";
      case 8:
        if (in_function_ && pick(2)) return p + "if (" + expression('b', 2) + ") return " + expression(return_kind_, 2) + ";\n";
        return p + "out(" + expression('s', 2) + ");\n";
      case 9: {
        if (!closures_.empty() && pick(3) == 0) {
          // A function held in a local, called through it.
          const std::string name = fresh("v");
          const std::string callee = one_of(closures_);
          locals_.push_back({name, 'c', false});
          return p + "var " + name + " = " + callee + ";\n" + p + "out(" + name + "(" + expression('i', 1) + "));\n";
        }
        const std::string call = function_call('a', 2);
        return p + (call.empty() ? "out(" + expression('f', 2) + ")" : call) + ";\n";
      }
      case 10: {
        // An if without an else part whose branch is one statement: its end jumps over the empty
        // else part to the next position. The condition is now and then a chain of && and ||,
        // negated or not, whose links jump straight to the if's test.
        std::string test = expression('b', 2);
        if (pick(2)) {
          test = binary(expression('b', 1), pick(2) ? "&&" : "||", expression('b', 1));
          if (pick(2)) test = binary(test, pick(2) ? "&&" : "||", expression('b', 1));
          if (pick(3) == 0) test = "!" + test;
        }
        switch (pick(4)) {
          case 0: return p + "if (" + test + ") out(" + expression(any_kind(), 1) + ");\n";
          case 1: return p + "if (" + test + ") {}\n";
          default: return p + "if (" + test + ") " + assignment() + ";\n";
        }
      }
      case 11:
      case 12: {
        std::string s = p + "if (" + expression('b', 2) + ") " + block(depth);
        const int elifs = pick(3);
        for (int i = 0; i < elifs; ++i) s += " else if (" + expression('b', 2) + ") " + block(depth);
        if (pick(2)) s += " else " + block(depth);
        return s + "\n";
      }
      case 13:
      case 14: return while_loop(depth);
      default: return for_loop(depth);
    }
  }

  // x = e or x op= e on a local (never a loop's counter) or a global.
  std::string assignment() {
    const char kind = "iiiifsbl"[pick(8)];
    std::string target = variable_of(kind, true);
    if (target.empty()) return "out(" + expression(kind, 1) + ")";
    if (pick(3)) return target + " = " + expression(chance(stray_percent_) ? any_kind() : kind, 2);
    switch (kind) {
      case 'i':
        if (pick(2)) return target + " = " + target + " " + one_of({"+", "-", "*", "&", "|", "^", "<<", ">>"}) + " " + int_literal();
        return target + " " + one_of({"+=", "-=", "*=", "&=", "|=", "^=", "<<=", ">>=", "/=", "%="}) + " " + expression('i', 2);
      case 'f': return target + " " + one_of({"+=", "-=", "*=", "/="}) + " " + expression(pick(2) ? 'f' : 'i', 2);
      case 's':
        // A line grown in place: x = x + ...
        if (pick(2)) return target + " = " + target + " + " + joined(pick(2) ? 's' : 'i', 1);
        return target + " += " + joined('s', 1);
      case 'l': return target + " += " + joined('l', 1);
      default: return target + " = " + expression(kind, 2);
    }
  }

  // Item writes: lists by an index, grids, dicts by a key; plain and augmented.
  std::string item_write() {
    const std::string l = variable_of('l');
    const std::string g = variable_of('g');
    const std::string dv = variable_of('d');
    switch (pick(3)) {
      case 0:
        if (!l.empty()) {
          const std::string i = index();
          if (pick(2)) return l + "[" + i + "] = " + expression(pick(4) ? 'i' : any_kind(), 2);
          return l + "[" + i + "] " + one_of({"+=", "-=", "|=", "*="}) + " " + expression('i', 1);
        }
        [[fallthrough]];
      case 1:
        if (!g.empty()) return g + "[" + index() + "][" + index() + "] " + (pick(2) ? "= " : "+= ") + expression('i', 1);
        [[fallthrough]];
      default:
        if (!dv.empty()) {
          const std::string k = dict_key();
          switch (pick(3)) {
            case 0: return dv + "[" + k + "] = " + expression(pick(4) ? 'i' : any_kind(), 2);
            case 1: return dv + "[" + k + "] " + one_of({"+=", "-=", "*="}) + " " + expression('i', 1);
            default: return dv + "[" + k + "] = " + dv + "[" + k + "] " + one_of({"+", "-", "*"}) + " " + small_int();
          }
        }
        return "out(" + expression('l', 1) + ")";
    }
  }

  // while with a counter that only its increment writes, bounded by a literal, a local or a size
  // (a size can grow while the loop runs: a second bound ends it).
  std::string while_loop(int depth) {
    const std::string p = pad(depth);
    const std::string w = fresh("w");
    const int limit = pick(7);
    std::string bound = std::to_string(limit);
    std::string guard;
    const std::string l = variable_of('l');
    if (!l.empty() && pick(3) == 0) {
      bound = l + ".size";
      guard = pad(depth + 2) + "if (" + w + " > 8) break;\n";
    }
    std::string s = p + "{\n" + pad(depth + 1) + "var " + w + " = 0;\n";
    scope_mark mark(*this);
    locals_.push_back({w, 'i', true});
    const std::string body = loop_body(depth + 2, 9);
    std::string test = w + (pick(4) ? " < " : " <= ") + bound;
    if (pick(5) == 0) {
      // A loop on a constant condition, left by its bound's break.
      test = pick(3) ? "true" : "1";
      guard = pad(depth + 2) + "if (" + w + " > " + std::to_string(limit) + ") break;\n";
    }
    s += pad(depth + 1) + "while (" + test + ") {\n" + pad(depth + 2) + w + " += 1;\n" + guard + body;
    s += pad(depth + 1) + "}\n" + p + "}\n";
    return s;
  }

  // for over a list (a variable's, which the body may grow, or a new one), with a bound counter.
  std::string for_loop(int depth) {
    const std::string p = pad(depth);
    const std::string guard = fresh("w");
    const std::string item = fresh("e");
    std::string list = variable_of('l');
    if (list.empty() || pick(3) == 0) list = pick(2) ? constant('l') : expression('l', 1);
    const bool over_grid = pick(6) == 0;
    if (over_grid) {
      const std::string g = variable_of('g');
      list = g.empty() ? constant('g') : g;
    }
    std::string s = p + "{\n" + pad(depth + 1) + "var " + guard + " = 0;\n";
    scope_mark mark(*this);
    locals_.push_back({guard, 'i', true});
    const std::string body = loop_body(depth + 2, 8, item, over_grid ? 'l' : 'i');
    s += pad(depth + 1) + "for (" + item + " : " + list + ") {\n" + pad(depth + 2) + guard + " += 1;\n";
    s += pad(depth + 2) + "if (" + guard + " > 8) break;\n" + body + pad(depth + 1) + "}\n" + p + "}\n";
    return s;
  }

  // function f<i>(p0, ..., pk = default): statements, then a return of its kind.
  std::string function_definition(int index, program& p) {
    defined_function f;
    f.name = numbered("f", index);
    const int count = pick(4);
    f.defaults = count ? pick(count + 1) : 0;
    f.returns = any_kind();
    scope_mark mark(*this);
    std::string params;
    for (int i = 0; i < count; ++i) {
      const char kind = "iiifsbld"[pick(8)];
      f.parameters.push_back(kind);
      const std::string name = numbered("p", i);
      locals_.push_back({name, kind, false});
      if (i) params += ", ";
      params += name;
      if (i >= count - f.defaults) params += " = " + constant(kind == 'l' || kind == 'd' ? 'n' : kind);
    }
    cost_ = 0;
    in_function_ = true;
    return_kind_ = f.returns;
    std::string text = "function " + f.name + "(" + params + ") {\n" + statements(1 + pick(3), 1) + "  return " +
                       expression(f.returns, 2) + ";\n}\n";
    in_function_ = false;
    f.cost = cost_ + 1;
    // The host also calls it on its own, with arguments kept in a global.
    std::string args;
    for (std::size_t i = 0; i < f.parameters.size(); ++i) args += (i ? ", " : "") + constant(f.parameters[i]);
    text += "var " + f.name + "_args = [" + args + "];\n";
    p.entries.push_back(f.name);
    functions_.push_back(std::move(f));
    return text;
  }

  // A recursion whose depth is counted down: called as r0(n, x) with n at most 4.
  std::string recursion() {
    scope_mark mark(*this);
    locals_.push_back({"n", 'i', true});
    locals_.push_back({"x", 'i', false});
    // A global holding the function: a function declaration cannot name itself.
    std::string text = "var r0 = function (n, x) {\n  if (n <= 0) return " + expression('i', 1) + ";\n";
    text += "  if (" + expression('b', 1) + ") return x " + one_of({"+", "-", "^"}) + " 1;\n";
    text += "  return " + binary("r0(n - 1, " + expression('i', 1) + ")", one_of({"+", "-", "*", "&"}).c_str(), "x") + ";\n};\n";
    return text;
  }

  static constexpr long cost_limit = 1000;

  std::mt19937 random_;
  int stray_percent_ = 0;
  int next_name_ = 0;
  int loops_ = 0;
  bool in_function_ = false;
  bool in_main_ = false;
  char return_kind_ = 'i';
  long cost_ = 0;
  long multiplier_ = 1;
  std::vector<variable> locals_;
  std::vector<variable> globals_;
  std::vector<std::string> closures_;
  std::vector<defined_function> functions_;
};

// ---------------------------------------------------------------------------------------------
// Running a program

std::string* differential_printed = nullptr;

value differential_out(gc_ptr<execution_context>, const argument_list& args) {
  if (differential_printed) *differential_printed += args.first().to_string() + "\n";
  return null_object();
}

// What two runs of one program show, without what may differ between them: the address by which an
// object without a text of its own describes itself, which differs from run to run,
// and the sign of a NaN: arithmetic on two NaNs answers one of them, and which one follows the order
// the compiler put the operands in, which the two ways of running may differ in.
std::string comparable_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += "<address>";
      i += 2;
      while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
    } else if (text.compare(i, 4, "-nan") == 0) {
      out += "nan";
      i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Everything the calls of the program's entries showed, each entry called on its own (main without
// arguments, every other function with the arguments its global holds), traced or not.
std::string observe_program(const std::string& source, const std::vector<std::string>& entries, bool traced) {
  const gc_ptr<test::test_environment> env = test::make_environment();
  install_module_loader();
  define_language_builtins(*env);
  env->define_builtin(qstring("out"), value(object_ptr(native_function::make(&differential_out, false))));
  env->sources["program"] = source;
  env->import_module(qstring("program"));
  const gc_ptr<global_context> globals = global_context::make(env);
  std::string seen;
  differential_printed = &seen;
  for (const std::string& entry : entries) {
    seen += "== " + entry + "\n";
    try {
      const value f = evaluate_string(*env, globals, qstring(entry));
      argument_list args;
      if (entry != "main")
        for (const value& v : evaluate_string(*env, globals, qstring(entry + "_args")).to_non_null_ptr<list_object>()->elements())
          args.push_back(v);
      const gc_ptr<execution_context> top =
          make_execution_context(globals, test::raw_code({static_cast<std::uint8_t>(op::ret)}));
      top->stack.push_back(null_object());
      const value answer = f.call_method(top, qstring("op_call"), args);
      gc_ptr<execution_context> running(execution_context::context_of(answer));
      running->debug_flag = traced;
      seen += "result " + execution_context::run(running).to_string() + "\n";
    } catch (const boost::exception& e) {
      const auto* d = boost::get_error_info<error_description_info>(e);
      seen += "error " + (d ? *d : std::string("(no description)")) + "\n";
      if (const auto* v = boost::get_error_info<value_info>(e)) seen += "with " + v->to_string() + "\n";
      if (const auto* where = boost::get_error_info<execution_context_info>(e))
        for (execution_context* c = where->get(); c; c = c->chained.get()) seen += c->describe() + "\n";
    }
  }
  differential_printed = nullptr;
  return comparable_text(seen);
}

int differential_setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : otherwise;
}

class interpreter_differential : public ::testing::Test {
protected:
  void SetUp() override { test::start_services(); }
};

TEST_F(interpreter_differential, generated_programs_run_the_same_traced_and_fused) {
  // The sanitized build runs each program many times slower.
#ifdef NDEBUG
  constexpr int default_count = 3000;
#else
  constexpr int default_count = 600;
#endif
  const int count = differential_setting("QUILLON_DIFFERENTIAL_PROGRAMS", default_count);
  const auto first = static_cast<std::uint32_t>(differential_setting("QUILLON_DIFFERENTIAL_SEED", 1));
  int failures = 0;
  int unloadable = 0;
  for (int i = 0; i < count && failures < 3; ++i) {
    const std::uint32_t seed = first + static_cast<std::uint32_t>(i);
    const program_generator::program p = program_generator(seed).make();
    std::string traced, fused;
    try {
      traced = observe_program(p.text, p.entries, true);
    } catch (const boost::exception&) {
      // Operators on constants are folded while compiling, and a fold that fails stops the load:
      // nothing runs then.
      ++unloadable;
      continue;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "seed " << seed << ": " << e.what() << "\n" << p.text;
      ++failures;
      continue;
    }
    fused = observe_program(p.text, p.entries, false);
    if (fused != traced) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << "\n" << p.text << "\n--- traced\n" << traced << "\n--- fused\n" << fused;
    }
  }
  // Most programs must run, or the comparison shows little.
  EXPECT_LT(unloadable, count / 5 + 1);
}

}  // namespace
}  // namespace fenmoor::quillon
