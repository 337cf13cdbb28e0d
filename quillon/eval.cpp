/*
 * Looks a text up in the environment's cache, on a miss takes it through lexer, parser and code
 * builder, and gives the code to the driver.
 */
#include "quillon/eval.hpp"

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "quillon/code_builder.hpp"
#include "quillon/execution_context.hpp"
#include "quillon/parser.hpp"
#include "quillon/scope.hpp"

namespace fenmoor::quillon {

namespace {

const char* const eval_file_name = "<string>";

gc_ptr<code> compile_text(environment& env, const qstring& text) {
  const qstring file(eval_file_name);
  try {
    token_list tokens;
    tokenize(tokens, text.text().size(), text.text().data(), file, lexer_options{});
    token_scanner in(tokens);
    scope s(env.eval_module);
    ast_ptr expression = parse_expression(env, in, s);
    code_builder builder;
    builder.depth = 0;
    // The return node makes the expression's value the context's result.
    make_node<return_node>(expression)->compile(builder);
    return builder.finish();
  } catch (parse_error& e) {
    // A text without any token has no position to report; it still names its file.
    const std::string* named = boost::get_error_info<file_name_info>(e);
    // Only a missing or empty name is filled in; the bare throw then passes on the same exception
    // with it attached.
    if (!named || named->empty()) e << file_name_info(eval_file_name);
    throw;
  }
}

}  // namespace

value evaluate_string(environment& env, const gc_ptr<global_context>& globals, const qstring& text) {
  gc_ptr<code> compiled = env.eval_cache[text];
  // Null means not compiled yet, so a text whose compilation threw is tried again on the next
  // call.
  if (!compiled) {
    compiled = compile_text(env, text);
    env.eval_cache[text] = compiled;
  }
  gc_ptr<execution_context> context = make_execution_context(globals, compiled);
  // This context has no chained caller, so its return ends the driver's loop.
  return execution_context::run(context);
}

}  // namespace fenmoor::quillon
