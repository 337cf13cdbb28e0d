/*
 * Turns scene-script tokens into linked actions by recursive descent. parse_statements reads a
 * block, parse_plain_statement chooses the form from the first word, and nested blocks come back
 * to parse_statements. They all move one scanner and share one jump table: labels are entered when
 * their block has been read, while a jump holds the table and the label's name, so it may stand
 * before its label. The in_cutscene flag travels down with the calls; "cutscene" sets it and
 * "meanwhile" clears it for their bodies.
 */
#include "tallow1/game/script/statement_parser.hpp"

#include <string>
#include <utility>
#include <vector>

#include "tallow1/game/script/expression_parser.hpp"
#include "tallow1/game/script/speak_option.hpp"
#include "util/error.hpp"

namespace fenmoor::tallow {

namespace {

struct keywords {
  qstring label{"label"}, jump{"jump"}, return_{"return"}, if_{"if"}, while_{"while"}, meanwhile{"meanwhile"},
      switch_{"switch"}, cutscene{"cutscene"}, else_{"else"}, case_{"case"}, default_{"default"}, enable{"enable"},
      begin_cutscene{"begin_cutscene"}, end_cutscene{"end_cutscene"}, close_brace{"}"};
};

const keywords& kw() {
  static const keywords words;
  return words;
}

// Counts the nesting of blocks being read on this thread.
thread_local int statement_depth = 0;

class depth_guard {
public:
  explicit depth_guard(const token_scanner& in) {
    // Checked before counting: when this throws, the destructor does not run, so the count must
    // not have been raised yet. With 256 blocks open, the next one fails.
    if (statement_depth >= max_statement_depth) in.fail("Statements nested too deeply.");
    ++statement_depth;
  }
  ~depth_guard() { --statement_depth; }
  depth_guard(const depth_guard&) = delete;
  depth_guard& operator=(const depth_guard&) = delete;
};

// The words "case" and "default" end a list in any block, not just inside a switch or speech. In
// the body of an "if" a stray "case" therefore stops the list, and the missing "}" is reported by
// parse_braced.
bool at_list_end(const token_scanner& in) {
  return in.at_end() || (in.peek().kind == token_kind::symbol && in.peek().text == kw().close_brace) ||
         in.peek_word(kw().default_) || in.peek_word(kw().case_);
}

gc_ptr<action> call_action(const qstring& builtin) {
  return make_expression_action(expression(expression_type::call, quillon::value(builtin)));
}

// "{" statements "}".
gc_ptr<action> parse_braced(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene) {
  in.expect_symbol("{");
  gc_ptr<action> body = parse_statements(in, table, in_cutscene);
  in.expect_symbol("}");
  return body;
}

gc_ptr<action> parse_expression_statement(token_scanner& in) {
  expression e = parse_expression(in);
  in.expect_symbol(";");
  return make_expression_action(e);
}

gc_ptr<action> parse_switch(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene) {
  expression subject = parse_expression(in);
  in.expect_symbol("{");
  std::vector<switch_action::case_entry> cases;
  gc_ptr<action> default_chain;
  while (!in.at_end() && !in.peek_is("}")) {
    if (in.peek_word(kw().case_)) {
      in.skip();
      std::vector<quillon::value> values;
      for (;;) {
        // Evaluated here, while the script is read, so a case value is fixed from then on; the
        // subject stays an expression.
        values.push_back(parse_expression(in).evaluate());
        if (!in.peek_is(",")) break;
        in.skip();
      }
      in.expect_symbol(":");
      const gc_ptr<action> chain = parse_statements(in, table, in_cutscene);
      // The values of one case share a chain: "case 1, 2:" adds two entries that point to the same
      // actions.
      for (quillon::value& v : values) cases.emplace_back(std::move(v), chain);
    } else if (in.peek_word(kw().default_)) {
      in.skip();
      in.expect_symbol(":");
      default_chain = parse_statements(in, table, in_cutscene);
    } else {
      in.fail("switch statement: expected 'case' or 'default'.");
    }
  }
  in.expect_symbol("}");
  // make_switch_action stores the values sorted, a later equal value replacing an earlier one, and
  // joins every path.
  return make_switch_action(subject, cases, default_chain);
}

gc_ptr<action> parse_command(token_scanner& in, const qstring& target) {
  const qstring command = in.expect_word();
  std::vector<expression> arguments;
  // An empty argument list is allowed, as in "sys wait;". In "sys raise 'inner';" the target is
  // sys, the command raise, and the loop leaves after one argument without asking for a comma.
  while (!in.peek_is(";")) {
    arguments.push_back(parse_expression(in));
    if (in.peek_is(";")) break;
    in.expect_symbol(",");
  }
  in.expect_symbol(";");
  return make_command_action(target, command, std::move(arguments));
}

gc_ptr<action> parse_speech(token_scanner& in, const qstring& speaker, const gc_ptr<jump_table>& table,
                            bool in_cutscene) {
  expression text = parse_expression(in);
  std::vector<speak_option> options;
  gc_ptr<action> no_choice;
  if (in.peek_is("{")) {
    in.skip();
    while (!in.peek_is("}")) {
      // At the start of an entry "default" opens the no-choice branch; after an answer's text,
      // further down, the same word marks that answer as the default one.
      if (in.peek_word(kw().default_)) {
        in.skip();
        in.expect_symbol(":");
        no_choice = parse_statements(in, table, in_cutscene);
        continue;
      }
      in.expect_keyword(kw().case_);
      // The optional parts have a fixed order: case "Yes", "Agree" if a enable if b default: sets
      // text, description, visible, enabled and is_default in turn. Parts left out keep the values
      // of the speak_option constructor.
      speak_option option;
      option.text = parse_expression(in);
      if (in.peek_is(",")) {
        in.skip();
        option.description = parse_expression(in);
      }
      if (in.peek_word(kw().if_)) {
        in.skip();
        option.visible = parse_expression(in);
      }
      if (in.peek_word(kw().enable)) {
        in.skip();
        in.expect_keyword(kw().if_);
        option.enabled = parse_expression(in);
      }
      if (in.peek_word(kw().default_)) {
        in.skip();
        option.is_default = true;
      }
      in.expect_symbol(":");
      option.chain = parse_statements(in, table, in_cutscene);
      options.push_back(std::move(option));
    }
    in.skip();
  } else {
    in.expect_symbol(";");
  }
  return make_speak_action(speaker, text, std::move(options), std::move(no_choice));
}

// One statement other than a label; empty at the end of the statement list.
gc_ptr<action> parse_plain_statement(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene) {
  if (at_list_end(in)) return nullptr;
  if (in.peek().kind != token_kind::word) return parse_expression_statement(in);

  // A copy of the scanner serves as a bookmark for reading the statement again as an expression.
  const token_scanner start = in;
  const qstring word = in.expect_word();
  const keywords& k = kw();
  if (word == k.jump) {
    const qstring label = in.expect_word();
    in.expect_symbol(";");
    return make_jump_action(label, table);
  }
  if (word == k.return_) {
    in.expect_symbol(";");
    // A return is a jump with an empty label name. Inside a cutscene the end_cutscene call goes in
    // front of it, because the jump leaves the chain before the end call that closes the
    // cutscene's body is reached.
    gc_ptr<action> ret = make_jump_action(qstring(), table);
    if (!in_cutscene) return ret;
    gc_ptr<action> end = call_action(k.end_cutscene);
    end->append(ret);
    return end;
  }
  if (word == k.if_) {
    expression condition = parse_expression(in);
    gc_ptr<action> then_chain = parse_braced(in, table, in_cutscene);
    gc_ptr<action> else_chain = parse_else(in, table, in_cutscene);
    return make_conditional_action(condition, then_chain, else_chain);
  }
  if (word == k.while_) {
    expression condition = parse_expression(in);
    return make_while_action(condition, parse_braced(in, table, in_cutscene));
  }
  // Passes false even within a cutscene, so a return in this body does not end the cutscene.
  if (word == k.meanwhile) return make_meanwhile_action(parse_braced(in, table, false));
  if (word == k.switch_) return parse_switch(in, table, in_cutscene);
  if (word == k.cutscene) {
    gc_ptr<action> body = parse_braced(in, table, true);
    // An empty body becomes the end call itself, so "cutscene { }" still yields begin_cutscene
    // followed by end_cutscene.
    append_action(body, call_action(k.end_cutscene));
    gc_ptr<action> begin = call_action(k.begin_cutscene);
    begin->append(body);
    return begin;
  }

  // Thrown outside the try block below, so this message reaches the caller and is not replaced by
  // a second reading as an expression.
  if (in.peek_is("{")) in.fail("Character control actions have been purged from the engine.");
  // A string after the first word means speech; anything else is tried as a command. "a++;" is
  // thus first read as a command for the target a, fails because no command word follows, and ends
  // up as an expression.
  const bool speech = in.peek().kind == token_kind::string;
  // A failed speech may already have entered labels of its answers; they are taken back with it.
  std::unordered_map<qstring, gc_ptr<action>> labels_before;
  // Needed for speech alone: a command contains no statement blocks and so cannot define labels.
  if (speech) labels_before = table->labels;
  try {
    return speech ? parse_speech(in, word, table, in_cutscene) : parse_command(in, word);
  } catch (const parse_error&) {
    // Not a command or speech after all: read the whole statement as an expression.
  }
  if (speech) table->labels = std::move(labels_before);
  in = start;
  return parse_expression_statement(in);
}

// "label" N ":" has been seen: takes the label's name and the colon.
qstring parse_label_head(token_scanner& in) {
  in.skip();
  qstring name = in.expect_word();
  in.expect_symbol(":");
  return name;
}

}  // namespace

gc_ptr<action> parse_statement(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene) {
  if (at_list_end(in)) return nullptr;
  if (in.peek_word(kw().label)) {
    const qstring name = parse_label_head(in);
    // A label takes the rest of the block with it, so this one call can consume many statements
    // and returns their whole chain.
    gc_ptr<action> chain = parse_statements(in, table, in_cutscene);
    table->define_label(name, chain);
    return chain;
  }
  // Taken before parsing moves the scanner on, so the place recorded is where the statement
  // begins.
  const token* first = in.current();
  gc_ptr<action> statement = parse_plain_statement(in, table, in_cutscene);
  if (statement && first) statement->where = script_place{first->file, first->line};
  return statement;
}

gc_ptr<action> parse_statements(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene) {
  const depth_guard guard(in);
  // The statements and labels in order (a label is an entry without an action); they are linked
  // from the back, so the rest of the block is complete before a statement is appended to it, and a
  // label names everything after it. Reading them in a loop keeps long blocks off the stack.
  std::vector<std::pair<gc_ptr<action>, qstring>> items;
  for (;;) {
    if (at_list_end(in)) break;
    if (in.peek_word(kw().label)) {
      items.emplace_back(nullptr, parse_label_head(in));
      continue;
    }
    const token* first = in.current();
    gc_ptr<action> statement = parse_plain_statement(in, table, in_cutscene);
    // An empty action must not enter the list, as the loop below would take it for a label.
    if (!statement) break;
    // Kept for the messages of errors the statement raises as it runs.
    if (first) statement->where = script_place{first->file, first->line};
    items.emplace_back(std::move(statement), qstring());
  }
  gc_ptr<action> rest;
  // For "jump x; label x: a = 1;" the walk starts with the assignment, defines x as that chain,
  // then appends the chain to the jump and returns the jump. A label with nothing after it is
  // defined as an empty chain.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!it->first) {
      table->define_label(it->second, rest);
      continue;
    }
    if (rest) it->first->append(rest);
    rest = it->first;
  }
  return rest;
}

gc_ptr<action> parse_else(token_scanner& in, const gc_ptr<jump_table>& table, bool in_cutscene) {
  if (!in.peek_word(kw().else_)) return nullptr;
  // An "else if" calls this function again without passing through parse_statements, so a long
  // chain needs its own guard to stay within the depth limit.
  const depth_guard guard(in);
  in.skip();
  if (!in.peek_word(kw().if_)) return parse_braced(in, table, in_cutscene);
  in.skip();
  expression condition = parse_expression(in);
  gc_ptr<action> then_chain = parse_braced(in, table, in_cutscene);
  gc_ptr<action> else_chain = parse_else(in, table, in_cutscene);
  return make_conditional_action(condition, then_chain, else_chain);
}

}  // namespace fenmoor::tallow
