/*
 * Parses script text into action chains and checks them in three ways: by the variables left after
 * a run, by the nodes of the chain, and by the message of a failed parse. Cutscene calls and
 * speeches are observed through a builtin handler and a speak action factory that the fixture
 * installs; both record into globals, which SetUp resets. Variables also outlive a run, so tests
 * that run several scripts either clear them in between or count on the old values. The last tests
 * feed in very deep, very long and randomly edited text.
 */
#include <random>
#include <string>
#include <vector>

#include "tallow1/game/script/control_actions.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "tallow1/game/script/statement_parser.hpp"
#include "tallow1/game/script/tests/script_test_support.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow::test {
namespace {

using quillon::value;

// A parsed block with the tokens it was read from (the scanner must not outlive them).
struct parsed {
  // Made up front because the parser enters the labels into it while it builds the chain; a jump
  // is made from a label's name and this table.
  gc_ptr<jump_table> table = gc_new<jump_table>();
  gc_ptr<action> chain;
};

// Parses the whole text as one block. The chain is null when the text holds no statement; a syntax
// error comes out as an exception.
parsed parse_block(const std::string& text, bool in_cutscene = false) {
  const token_list tokens = tokenize(text, qstring("test"));
  token_scanner in(tokens);
  parsed p;
  p.chain = parse_statements(in, p.table, in_cutscene);
  // Text left over after the statements counts as an error, so a test cannot pass on a script that
  // was only read in part.
  if (!in.at_end()) in.fail("unread text");
  return p;
}

void run_text(const std::string& text) {
  // Only the chain is kept. Jumps still find their labels once the parsed block is gone, as the
  // label cases below show.
  gc_ptr<action> chain = parse_block(text).chain;
  run_actions(chain);
}

// Counts begin_cutscene / end_cutscene calls and answers f(x) with x.
int begins = 0;
int ends = 0;
// The handler is a free function, so its counters are globals. Names other than "f" give an empty
// value, and "f" without arguments gives 0.
value test_builtins(const qstring& name, const quillon::argument_list& args) {
  if (name == qstring("begin_cutscene")) ++begins;
  else if (name == qstring("end_cutscene")) ++ends;
  else if (name == qstring("f")) return args.empty() ? value(0) : args.get(0);
  return value();
}


// A speak action for tests: remembers what it was built from and, when run, takes the answer
// numbered by the variable "answer" (-1: no choice).
struct made_speech {
  qstring speaker;
  expression text;
  std::vector<speak_option> options;
};
// Filled while parsing, not while running: the factory is called as soon as a speech statement has
// been read.
std::vector<made_speech> speeches;

class test_speak_action : public chained_action {
public:
  test_speak_action(std::vector<speak_option> answers, gc_ptr<action> none)
      : options(std::move(answers)), no_choice(std::move(none)) {}
  gc_ptr<action> execute() override {
    // The variable is read on each run, so one parsed chain can be tried with several answers.
    const int answer = get_game_var(qstring("answer")).to_int();
    if (answer < 0) return no_choice;
    // The returned action is what runs next. An answer number beyond the options throws instead of
    // reading past the end.
    return options.at(static_cast<std::size_t>(answer)).chain;
  }
  std::vector<speak_option> options;
  gc_ptr<action> no_choice;
};

gc_ptr<chained_action> test_speak_factory(const qstring& speaker, const expression& text,
                                          const std::vector<speak_option>& options, const gc_ptr<action>& no_choice) {
  // The no-choice chain is not recorded; it goes only into the action and is checked by running
  // it.
  speeches.push_back({speaker, text, options});
  return gc_new<test_speak_action>(options, no_choice);
}

class statement_parser_test : public script_test {
protected:
  void SetUp() override {
    script_test::SetUp();
    // The base SetUp clears the builtin handler, so it has to run before this line.
    set_builtin_handler(&test_builtins);
    set_speak_action_factory(&test_speak_factory);
    begins = ends = 0;
    speeches.clear();
  }
  void TearDown() override {
    // The base TearDown does not know about the speak factory, so it is taken out here.
    set_speak_action_factory(nullptr);
    speeches.clear();
    script_test::TearDown();
  }
};

TEST_F(statement_parser_test, control_statements_run_as_written) {
  struct case_t {
    const char* text;
    // A variable the script never set reads as 0, which is how the table states that a branch did
    // not run.
    std::vector<std::pair<const char*, int>> expected;  // variable, value after the run
  };
  // Unset variables also start loops at 0: "n++" and the jump back to "top" repeat until n is 3.
  // The "meanwhile" case shows that a return inside the side chain ends only that chain, since n
  // is still set after it.
  const std::vector<case_t> cases = {
      {"a = 1; b = a + 1; f(3);", {{"a", 1}, {"b", 2}}},
      {"x = 1; if x == 1 { p = 1; } else if x == 2 { p = 2; } else { p = 3; } after = 1;", {{"p", 1}, {"after", 1}}},
      {"x = 2; if x == 1 { p = 1; } else if x == 2 { p = 2; } else { p = 3; } after = 1;", {{"p", 2}, {"after", 1}}},
      {"x = 5; if x == 1 { p = 1; } else if x == 2 { p = 2; } else { p = 3; } after = 1;", {{"p", 3}, {"after", 1}}},
      {"if 0 { p = 1; } after = 1;", {{"p", 0}, {"after", 1}}},
      {"while i < 5 { i++; } done = 1;", {{"i", 5}, {"done", 1}}},
      {"while 0 { } done = 1;", {{"done", 1}}},
      {"a = 1; jump end; b = 1; label end: c = 1;", {{"a", 1}, {"b", 0}, {"c", 1}}},
      {"label top: n++; if n < 3 { jump top; } after = 1;", {{"n", 3}, {"after", 1}}},
      {"a = 1; return; b = 1;", {{"a", 1}, {"b", 0}}},
      {"meanwhile { m = 1; return; never = 1; } n = 1;", {{"m", 1}, {"never", 0}, {"n", 1}}},
      // A keyword-free word followed by "=" or "(" is an expression statement, not a command.
      {"x = f(7); y += 2;", {{"x", 7}, {"y", 2}}},
  };
  for (const case_t& c : cases) {
    // Without this, a value from the case before, such as p, could satisfy or spoil the next one.
    default_script_host().vars.clear();
    run_text(c.text);
    for (const auto& [name, expected] : c.expected) EXPECT_EQ(var(name).to_int(), expected) << c.text << ": " << name;
  }
}

// Values 1 and 2 first share the chain that sets r to 10; the later "case 2" then takes over the
// entry for 2. The table ends up with three entries, for 1, 2 and 'b', and the default is not one
// of them.
TEST_F(statement_parser_test, switch_cases_share_chains_and_later_values_replace) {
  const std::string text =
      "switch x { case 1, 2: r = 10; case 2: r = 20; case 'b': r = 40; default: r = 30; } after = 1;";
  const parsed p = parse_block(text);
  const auto* sw = dynamic_cast<const switch_action*>(p.chain.get());
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(sw->cases.size(), 3u);
  struct case_t {
    value x;
    int r;
  };
  // The double 2.0 finds the case written as the integer 2, and 3 matches no case and takes the
  // default.
  for (const case_t& c : std::vector<case_t>{{value(1), 10}, {value(2), 20}, {value(2.0), 20}, {name_value("b"), 40},
                                             {value(3), 30}}) {
    default_script_host().vars.clear();
    var("x") = c.x;
    // The run gets its own copy of the pointer, so the parsed chain can be started again for the
    // next value.
    gc_ptr<action> chain = p.chain;
    run_actions(chain);
    EXPECT_EQ(var("r").to_int(), c.r) << c.x;
    EXPECT_EQ(var("after").to_int(), 1) << c.x;
  }
  // Without a default the no-match path continues too.
  default_script_host().vars.clear();
  var("x") = value(9);
  run_text("switch x { case 1: r = 1; } after = 1;");
  EXPECT_EQ(var("r").to_int(), 0);
  EXPECT_EQ(var("after").to_int(), 1);
}

TEST_F(statement_parser_test, cutscenes_end_on_return_but_not_from_a_side_chain) {
  run_text("cutscene { a = 1; } c = 1;");
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(var("c").to_int(), 1);

  begins = ends = 0;
  run_text("cutscene { a = 1; return; b = 1; } c = 2;");
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(var("b").to_int(), 0);
  // The variables are not cleared between these runs, so c still holds 1 from the first script. A
  // 2 would mean that return had left only the cutscene and not the whole script.
  EXPECT_EQ(var("c").to_int(), 1);

  begins = ends = 0;
  run_text("cutscene { meanwhile { return; } d = 1; }");
  // The single end comes from the cutscene's own closing brace; the return in the side chain adds
  // none and does not stop the cutscene, so d is set.
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(var("d").to_int(), 1);

  // A body ending in a jump never reaches its end.
  begins = ends = 0;
  run_text("cutscene { jump out; } label out: e = 1;");
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(var("e").to_int(), 1);

  // Blocks nested in a cutscene keep its meaning of return.
  begins = ends = 0;
  run_text("cutscene { if 1 { return; } g = 1; }");
  // The return inside the "if" ends the cutscene exactly once on its way out, and g is never
  // reached.
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(var("g").to_int(), 0);
}

TEST_F(statement_parser_test, commands_take_their_arguments_and_wait) {
  // The constructor installs the host, so it has to exist before the script runs; its destructor
  // takes it out again.
  waiting_host host;
  // A trailing comma adds no argument, so "sys go 1, ;" counts 1 and the three commands give 2, 0,
  // 1.
  run_text("sys wait 1, 2; a = 1; sys go; sys go 1, ; b = 1;");
  ASSERT_EQ(host.kept.size(), 1u);
  // The chain stopped at "wait" and the host holds the rest, so nothing after it has run yet.
  EXPECT_EQ(var("a").to_int(), 0);
  resume_action(host.kept[0]);
  EXPECT_EQ(host.argument_counts, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(var("a").to_int(), 1);
  EXPECT_EQ(var("b").to_int(), 1);

  // This command is only parsed, never run: the first word is its target, the second the command,
  // and the rest its arguments.
  const parsed p = parse_block("hero jump_to 'x', 3;");
  const auto* command = dynamic_cast<const command_action*>(p.chain.get());
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->target, qstring("hero"));
  EXPECT_EQ(command->command, qstring("jump_to"));
  EXPECT_EQ(command->arguments.size(), 2u);
}

TEST_F(statement_parser_test, shapes_of_empty_blocks_labels_and_conditionals) {
  EXPECT_FALSE(parse_block("").chain);
  EXPECT_FALSE(parse_block("   # only a comment\n").chain);

  // An if with an empty block: both branches are the join, which is also next.
  const parsed empty_if = parse_block("if x { }");
  const auto* cond = dynamic_cast<const conditional_action*>(empty_if.chain.get());
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(cond->then_branch, cond->next);
  EXPECT_EQ(cond->else_branch, cond->next);
  EXPECT_NE(dynamic_cast<const null_action*>(cond->next.get()), nullptr);

  // else if nests as the else branch.
  const parsed chained = parse_block("if a { } else if b { } else { }");
  cond = dynamic_cast<const conditional_action*>(chained.chain.get());
  ASSERT_NE(cond, nullptr);
  EXPECT_NE(dynamic_cast<const conditional_action*>(cond->else_branch.get()), nullptr);

  // A label at the end names an empty chain; the block before it is unchanged.
  const parsed end_label = parse_block("a = 1; label last:");
  // Looking the label up gives null here, just as an unknown label might, so the table's own count
  // is what shows that it was entered.
  EXPECT_TRUE(end_label.table->labels.count(qstring("last")));
  EXPECT_FALSE(end_label.table->find(qstring("last")));
  EXPECT_TRUE(end_label.chain);

  // Duplicate labels log; the inner label is entered first, so the outer one (its chain runs on
  // into the inner one's) is what remains.
  log_capture log;
  const parsed twice = parse_block("label l: a = 1; label l: b = 1;");
  EXPECT_EQ(log.count(log_level::err, "Duplicate label: l"), 1);
  gc_ptr<action> jump = make_jump_action(qstring("l"), twice.table);
  run_actions(jump);
  // Entering at the outer label runs both assignments. Had the inner label replaced it, a would
  // still be 0.
  EXPECT_EQ(var("a").to_int(), 1);
  EXPECT_EQ(var("b").to_int(), 1);
}

TEST_F(statement_parser_test, speech_with_answers_continues_after_the_statement) {
  const std::string text =
      "hero \"Go?\" { case \"Yes\", \"Now\" if v enable if w default: a = 1; case \"No\": b = 1; "
      "default: c = 1; } after = 1;";
  const parsed p = parse_block(text);
  ASSERT_EQ(speeches.size(), 1u);
  const made_speech& s = speeches[0];
  EXPECT_EQ(s.speaker, qstring("hero"));
  ASSERT_EQ(s.options.size(), 2u);
  // In the first answer "if v" sets the visible condition, "enable if w" the enabled one, and the
  // trailing "default" the flag. The second answer has none of these, so its visible condition is
  // a constant true and its description a constant.
  EXPECT_TRUE(s.options[0].is_default);
  EXPECT_EQ(s.options[0].visible.type, static_cast<int>(expression_type::variable));
  EXPECT_EQ(s.options[0].enabled.type, static_cast<int>(expression_type::variable));
  EXPECT_FALSE(s.options[1].is_default);
  EXPECT_TRUE(s.options[1].visible.is_constant());
  EXPECT_TRUE(s.options[1].visible.v.to_bool());
  EXPECT_TRUE(s.options[1].description.is_constant());

  // The answers 0, 1 and -1 select the chains that set a, b and c. Each must also reach "after",
  // which shows that the parser joins every branch to the statement behind the speech.
  for (int answer : {0, 1, -1}) {
    default_script_host().vars.clear();
    var("answer") = value(answer);
    gc_ptr<action> chain = p.chain;
    run_actions(chain);
    EXPECT_EQ(var("a").to_int(), answer == 0 ? 1 : 0);
    EXPECT_EQ(var("b").to_int(), answer == 1 ? 1 : 0);
    EXPECT_EQ(var("c").to_int(), answer == -1 ? 1 : 0);
    EXPECT_EQ(var("after").to_int(), 1) << answer;
  }

  // Without answers; the text may be an expression beyond the first string.
  speeches.clear();
  parse_block("hero \"Hi \" + name;");
  ASSERT_EQ(speeches.size(), 1u);
  EXPECT_TRUE(speeches[0].options.empty());
  // The text is the whole sum, not just the leading string, so its top node is the addition.
  EXPECT_EQ(speeches[0].text.type, static_cast<int>(expression_type::add));
}

TEST_F(statement_parser_test, speech_without_a_speak_action_logs_and_goes_on) {
  set_speak_action_factory(nullptr);
  log_capture log;
  run_text("hero \"Hi\" { case \"a\": a = 1; default: b = 1; } after = 1;");
  EXPECT_EQ(log.count(log_level::wrn, "Speech is not available: hero"), 1);
  // The statement is still parsed in full, but the first answer's chain does not run; the script
  // carries on with the statement after it.
  EXPECT_EQ(var("a").to_int(), 0);
  EXPECT_EQ(var("after").to_int(), 1);
}

TEST_F(statement_parser_test, errors_name_what_failed) {
  struct case_t {
    const char* text;
    const char* message;
  };
  // Each text fails while it is being parsed, so nothing runs. "return = 5;" shows that a keyword
  // cannot be assigned to: after return only ';' is accepted.
  const std::vector<case_t> cases = {
      {"return = 5;", "expected symbol ';'"},
      {"hero { walk; }", "Character control actions have been purged from the engine."},
      {"switch x { foo: }", "switch statement: expected 'case' or 'default'."},
      {"switch x { case 1: a = 1;", "expected symbol '}'"},
      {"if x { a = 1;", "expected symbol '}'"},
      {"jump ;", "expected word"},
      {"label 'x': a = 1;", "expected word"},
      {"a = 1", "expected symbol ';'"},
      // A failed speech is read again as an expression: that reading's error is reported.
      {"hero \"Go?\" { case : }", "expected symbol ';'"},
      {"hero \"Go?\" { case \"a\": if { } }", "expected symbol ';'"},
      {"sys wait 1 2;", "expected symbol ';'"},
      {"meanwhile x", "expected symbol '{'"},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(failure_of([&] { parse_block(c.text); }), c.message) << c.text;
  }
  // Labels entered by a speech that then failed are taken back.
  const gc_ptr<jump_table> table = gc_new<jump_table>();
  // The first answer is complete and enters "inner" into the table; the second, "case :", then
  // makes the whole speech fail. A label left behind would refer to a chain that belongs to no
  // script.
  const token_list tokens = tokenize("hero \"Go?\" { case \"a\": label inner: x = 1; case : }", qstring("test"));
  token_scanner in(tokens);
  EXPECT_THROW(parse_statements(in, table, false), parse_error);
  EXPECT_FALSE(table->labels.count(qstring("inner")));
}

TEST_F(statement_parser_test, deep_nesting_is_refused_and_long_blocks_are_fine) {
  std::string deep;
  // None of these blocks is closed, yet the error is about depth and not about a missing '}': the
  // limit stops the parser before it reaches the end of the text.
  for (int i = 0; i < 5000; ++i) deep += "if 1 { ";
  EXPECT_EQ(failure_of([&] { parse_block(deep); }), "Statements nested too deeply.");
  std::string else_ifs = "if 0 { }";
  // Each "else if" nests in the branch before it, so a flat-looking chain counts towards the depth
  // as well.
  for (int i = 0; i < 5000; ++i) else_ifs += " else if 0 { }";
  EXPECT_EQ(failure_of([&] { parse_block(else_ifs); }), "Statements nested too deeply.");
  std::string labels;
  // Labels do not count as nesting, so 5000 in a row are accepted although 5000 nested blocks are
  // not.
  for (int i = 0; i < 5000; ++i) labels += "label l" + std::to_string(i) + ": n++; ";
  // Deep but accepted nesting, with a deeply nested expression at the bottom.
  std::string nested;
  // One block fewer than the limit, so the innermost statement is still accepted. Its 90
  // parentheses put a deep expression on top of the deep statements.
  for (int i = 0; i < max_statement_depth - 1; ++i) nested += "if 1 { ";
  nested += "n += " + std::string(90, '(') + "1" + std::string(90, ')') + ";";
  for (int i = 0; i < max_statement_depth - 1; ++i) nested += " }";
  // A long else-if chain; the last branch runs.
  std::string long_chain = "if 0 { }";
  // A hundred links stay within the limit that the 5000 above exceed. All conditions are 0, so
  // only the final else raises n.
  for (int i = 0; i < 100; ++i) long_chain += " else if 0 { }";
  long_chain += " else { n++; }";

  std::string flat;
  for (int i = 0; i < 20000; ++i) flat += "n++; ";
  for (const std::string* text : {&labels, &nested, &long_chain, &flat}) {
    default_script_host().vars.clear();
    // An empty message means that neither parsing nor running threw; only the start of the text is
    // printed, as the whole can be very long.
    EXPECT_EQ(failure_of([&] { run_text(*text); }), "") << text->substr(0, 40);
    EXPECT_GT(var("n").to_int(), 0);
  }
  // The variables are cleared before each text, so this is the count from the last one, the 20000
  // separate statements.
  EXPECT_EQ(var("n").to_int(), 20000);
}

// Random edits of valid scripts: the parser either builds a chain or throws a data error; it never
// crashes, hangs or trips a sanitizer.
TEST_F(statement_parser_test, mutated_scripts_fail_cleanly) {
  const std::vector<std::string> seeds = {
      "a = 1; if a == 1 { b = 2; } else if c { d = 3; } else { e = 4; } label x: f(1, 'q'); jump x;",
      "switch v { case 1, 2: r = 1; case 'b': r = 2; default: r = 3; } while i < 3 { i++; }",
      "cutscene { hero \"Hi\" { case \"Yes\", \"d\" if v enable if w default: a = 1; default: b = 2; } return; }",
      "meanwhile { sys wait 30; hero walk 1, 2, ; } x += once y ? 'a' : \"b\" \"c\";",
  };
  static const char alphabet[] = "{}();:,=+-!<>?.'\"# \nabcxyz019_";
  const std::vector<std::string> words = {"label", "jump",  "return", "if",   "else",   "while", "meanwhile",
                                          "switch", "case", "default", "cutscene", "enable", "sys", "{", "}", ";"};
  // The seed is fixed, so every run makes the same edits and a failure can be repeated.
  std::mt19937 rng(20261213);
  int built = 0;
  int failed = 0;
  // Without a factory a speech only logs a warning, which the capture below takes in.
  set_speak_action_factory(nullptr);
  log_capture quiet;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    // One to four edits keep the text close to a valid script, so that many errors turn up deep
    // inside statements and not at the first word.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which is valid for inserting at the end; erasing and
      // replacing check for it first.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 4) {
      case 0:
        // Removes one to six characters; erase stops at the end of the string by itself.
        if (at < text.size()) text.erase(at, 1 + rng() % 6);
        break;
      case 1:
        // The size of the array includes the terminating zero, which the subtraction leaves out.
        text.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
        break;
      case 2:
        text.insert(at, " " + words[rng() % words.size()] + " ");
        break;
      default:
        if (at < text.size()) text[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
        break;
      }
    }
    // The text is parsed but not run, since an edited loop might never end. Only data errors are
    // caught, so an exception of another kind fails the test.
    try {
      parse_block(text);
      ++built;
    } catch (const data_error&) {
      ++failed;
    }
  }
  // Both outcomes have to occur; if either count stayed at 0, the edits would be testing only one
  // side of the parser.
  EXPECT_GT(built, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace fenmoor::tallow::test
