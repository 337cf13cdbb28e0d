// The statement level of the parser, blocks with their local declarations, and function
// definitions.

#include <utility>
#include <vector>

#include "quillon/code_builder.hpp"
#include "quillon/fold.hpp"
#include "quillon/function.hpp"
#include "quillon/parser.hpp"
#include "quillon/parser_support.hpp"
#include "quillon/scope.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

using parser_detail::add_position;
using parser_detail::as_literal;
using parser_detail::nesting_guard;

namespace {

// The statements of a block as nested sequence_nodes: the first statement, then each further one
// paired with everything before it, so that sequences nest to the left.
//
// Compiling a tree and releasing it both recurse through it, so a block of tens of thousands of
// statements must not become one chain that deep. Statements are therefore chained in runs of
// chunk_size, and the runs are chained in turn; in-order the statements stay the same, and so does
// the code. Empty statements after the first add no code and are left out.
class statement_chain {
public:
  static constexpr std::size_t chunk_size = 256;

  void append(ast_ptr statement) {
    if (chunk_ && dynamic_cast<const null_statement_node*>(statement.get())) return;
    if (count_ == chunk_size) {
      done_ = done_ ? make_node<sequence_node>(done_, chunk_) : chunk_;
      chunk_ = nullptr;
      count_ = 0;
    }
    chunk_ = chunk_ ? make_node<sequence_node>(chunk_, statement) : std::move(statement);
    ++count_;
  }

  // An empty block is a null statement; a block of one statement is that statement.
  ast_ptr finish() {
    if (done_) return chunk_ ? make_node<sequence_node>(done_, chunk_) : done_;
    return chunk_ ? chunk_ : make_node<null_statement_node>();
  }

private:
  ast_ptr done_;
  ast_ptr chunk_;
  std::size_t count_ = 0;
};

struct statement_words {
  qstring if_word{"if"}, while_word{"while"}, for_word{"for"}, with_word{"with"}, async_word{"async"},
      return_word{"return"}, break_word{"break"}, continue_word{"continue"}, else_word{"else"},
      var_word{"var"}, const_word{"const"}, alias_word{"alias"};
  qstring open_paren{"("}, close_paren{")"}, open_brace{"{"}, close_brace{"}"}, colon{":"},
      semicolon{";"}, comma{","}, assign{"="};
  qstring this_name = qstring::predefined(pn::this_);
};

const statement_words& statement_w() {
  static const statement_words instance;
  return instance;
}

// "(" expression ")"
ast_ptr parse_condition(environment& env, token_scanner& in, const scope& s) {
  in.expect_symbol(statement_w().open_paren);
  ast_ptr condition = parse_expression(env, in, s);
  in.expect_symbol(statement_w().close_paren);
  return condition;
}

// async [ "(" capture, ... ")" ] statement; the keyword has been taken. The body runs in a frame of
// its own whose first slots are the captures, in list order.
ast_ptr parse_async(environment& env, token_scanner& in, const scope& s) {
  const statement_words& k = statement_w();
  scope body_scope(s.owner());
  std::vector<ast_ptr> captures;
  if (in.peek_is(k.open_paren)) {
    in.skip();
    while (!in.peek_is(k.close_paren)) {
      if (in.at_end() || in.peek().kind != token_kind::word) in.expect_word();  // fails
      token_scanner at_name(in);
      const qstring name = in.expect_word();
      ast_ptr capture;
      if (in.peek_is(k.assign)) {
        in.skip();
        capture = parse_or_expression(env, in, s);
      } else {
        capture = s.lookup(name, at_name);
      }
      body_scope.declare(name);
      captures.push_back(std::move(capture));
      if (!in.peek_is(k.comma)) break;
      in.skip();
    }
    in.expect_symbol(k.close_paren);
  }
  ast_ptr body = parse_statement(env, in, body_scope);
  return make_node<async_node>(body, std::move(captures));
}

// var / const name = value, ...; then the rest of the block as the body of the declarations. The
// keyword has been taken; the block scope receives the names.
ast_ptr parse_declarations(environment& env, token_scanner& in, scope& block) {
  const statement_words& k = statement_w();
  std::vector<ast_ptr> initial_values;
  do {
    const qstring name = in.expect_word();
    in.expect_symbol(k.assign);
    // The value is parsed before the name is declared: it sees the names declared before it,
    // never its own.
    initial_values.push_back(parse_or_expression(env, in, block));
    block.declare(name);
  } while (in.peek_is(k.comma) && (in.skip(), true));
  in.expect_symbol(k.semicolon);
  ast_ptr node = parse_statement_list(env, in, block);
  for (auto it = initial_values.rbegin(); it != initial_values.rend(); ++it)
    node = make_node<local_variable_declaration_node>(*it, node);
  return node;
}

// alias name = expression, ...; the keyword has been taken.
void parse_aliases(environment& env, token_scanner& in, scope& block) {
  const statement_words& k = statement_w();
  do {
    const qstring name = in.expect_word();
    in.expect_symbol(k.assign);
    block.bind(name, parse_or_expression(env, in, block));
  } while (in.peek_is(k.comma) && (in.skip(), true));
  in.expect_symbol(k.semicolon);
}

}  // namespace

ast_ptr parse_statement(environment& env, token_scanner& in, const scope& s) {
  const statement_words& k = statement_w();
  nesting_guard guard(in);
  if (in.at_end()) in.fail("Expected: statement");

  if (in.peek_word(k.if_word)) {
    in.skip();
    ast_ptr condition = parse_condition(env, in, s);
    ast_ptr then_branch = parse_statement(env, in, s);
    ast_ptr else_branch = parse_else(env, in, s);
    return make_node<if_node>(condition, then_branch, else_branch);
  }
  if (in.peek_word(k.while_word)) {
    in.skip();
    ast_ptr condition = parse_condition(env, in, s);
    ast_ptr body = parse_statement(env, in, s);
    ast_ptr else_branch = parse_else(env, in, s);
    return make_node<while_node>(condition, body, else_branch);
  }
  if (in.peek_word(k.for_word)) {
    in.skip();
    // The slot below the loop variable holds the iterator.
    scope loop(s);
    loop.declare(qstring());
    in.expect_symbol(k.open_paren);
    loop.declare(in.expect_word());
    in.expect_symbol(k.colon);
    ast_ptr iterable = parse_expression(env, in, s);  // cannot see the loop variable
    in.expect_symbol(k.close_paren);
    ast_ptr body = parse_statement(env, in, loop);
    ast_ptr else_branch = parse_else(env, in, loop);
    return make_node<for_node>(iterable, body, else_branch);
  }
  if (in.peek_word(k.with_word)) {
    in.skip();
    ast_ptr context = parse_condition(env, in, s);
    // The context value stays on the stack while the body runs.
    scope body_scope(s);
    body_scope.declare(qstring());
    ast_ptr body = parse_statement(env, in, body_scope);
    return make_node<with_node>(context, body);
  }
  if (in.peek_word(k.async_word)) {
    in.skip();
    return parse_async(env, in, s);
  }
  if (in.peek_word(k.return_word)) {
    in.skip();
    ast_ptr returned = parse_expression(env, in, s);
    in.expect_symbol(k.semicolon);
    return make_node<return_node>(returned);
  }
  if (in.peek_word(k.break_word)) {
    in.skip();
    in.expect_symbol(k.semicolon);
    return make_node<break_node>();
  }
  if (in.peek_word(k.continue_word)) {
    in.skip();
    in.expect_symbol(k.semicolon);
    return make_node<continue_node>();
  }
  if (in.peek_is(k.open_brace)) {
    in.skip();
    ast_ptr block = parse_statement_list(env, in, s);
    in.expect_symbol(k.close_brace);
    return block;
  }
  ast_ptr expression = parse_expression(env, in, s);
  in.expect_symbol(k.semicolon);
  return make_node<expression_statement_node>(expression);
}

ast_ptr parse_else(environment& env, token_scanner& in, const scope& s) {
  if (!in.peek_word(statement_w().else_word)) return make_node<null_statement_node>();
  in.skip();
  return parse_statement(env, in, s);
}

ast_ptr parse_statement_list(environment& env, token_scanner& in, const scope& s) {
  const statement_words& k = statement_w();
  nesting_guard guard(in);
  scope block(s);
  statement_chain chain;
  while (!in.at_end() && !in.peek_is(k.close_brace)) {
    if (in.peek_word(k.var_word) || in.peek_word(k.const_word)) {
      in.skip();
      chain.append(parse_declarations(env, in, block));
      break;  // the declarations' body took the rest of the block
    }
    if (in.peek_word(k.alias_word)) {
      in.skip();
      parse_aliases(env, in, block);
      continue;
    }
    chain.append(parse_statement(env, in, block));
  }
  return chain.finish();
}

gc_ptr<function> parse_function(environment& env, token_scanner& in, const scope& enclosing, bool is_method) {
  const statement_words& k = statement_w();
  nesting_guard guard(in);
  scope fs(enclosing.owner());
  function::parameter_list parameters;
  if (is_method) {
    fs.declare(k.this_name);
    parameters.push_back(function::parameter{k.this_name, null_object()});
  }
  in.expect_symbol(k.open_paren);
  const token_scanner at_start(in);
  while (!in.peek_is(k.close_paren)) {
    const qstring name = in.expect_word();
    fs.declare(name);
    value default_value = null_object();
    if (in.peek_is(k.assign)) {
      in.skip();
      ast_ptr d = parse_or_expression(env, in, fs);
      const literal_node* constant = as_literal(d);
      if (!constant) in.fail("argument default value must be constant");
      default_value = constant->get();
    }
    parameters.push_back(function::parameter{name, std::move(default_value)});
    if (!in.peek_is(k.comma)) break;
    in.skip();
  }
  in.expect_symbol(k.close_paren);
  in.expect_symbol(k.open_brace);
  ast_ptr body = parse_statement_list(env, in, fs);
  in.expect_symbol(k.close_brace);

  gc_ptr<code> compiled;
  try {
    code_builder builder;
    builder.depth = static_cast<std::int32_t>(parameters.size());
    body->compile(builder);
    compiled = builder.finish();
  } catch (fenmoor::error& e) {
    // Compile errors ("'break' in non-loop context" ...) name the function they arose in.
    add_position(e, at_start);
    throw;
  }
  return function::make(std::move(parameters), compiled);
}

}  // namespace fenmoor::quillon
