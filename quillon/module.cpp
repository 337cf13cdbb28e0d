#include "quillon/module.hpp"

#include <algorithm>
#include <utility>

#include "core/lexer.hpp"
#include "quillon/code_builder.hpp"
#include "quillon/fold.hpp"
#include "quillon/function.hpp"
#include "quillon/parser.hpp"
#include "quillon/parser_support.hpp"
#include "quillon/scope.hpp"
#include "util/log.hpp"

namespace fenmoor::quillon {

using parser_detail::add_position;
using parser_detail::as_literal;

namespace {

struct module_words {
  qstring const_word{"const"}, alias_word{"alias"}, import_word{"import"}, class_word{"class"},
      singleton_word{"singleton"}, function_word{"function"}, var_word{"var"}, on_word{"on"};
  qstring assign{"="}, comma{","}, semicolon{";"}, colon{":"}, open_brace{"{"}, close_brace{"}"},
      dot{"."}, class_suffix{"_class"};
};

const module_words& module_w() {
  static const module_words instance;
  return instance;
}

// The parse of one module text into its module.
class module_parser {
public:
  module_parser(environment& env, gc_ptr<module> m, token_scanner& in)
      : env_(env), module_(std::move(m)), in_(in), scope_(module_) {}

  void run() {
    const module_words& k = module_w();
    while (!in_.at_end()) {
      const qstring keyword = in_.expect_word();
      if (keyword == k.const_word || keyword == k.alias_word)
        constants();
      else if (keyword == k.import_word)
        imports();
      else if (keyword == k.class_word)
        class_declaration(false);
      else if (keyword == k.singleton_word)
        class_declaration(true);
      else if (keyword == k.function_word)
        function_declaration();
      else if (keyword == k.var_word)
        variables();
      else
        log(log_level::err, "Unknown declaration: %s", keyword);
    }
  }

private:
  // Logs a redefinition of a name; the caller's binding then replaces the old one. A name without a
  // binding gets an empty entry, which lookups treat as absent.
  void check_duplicate(const qstring& name) {
    ast_ptr& entry = module_->symbols[name];
    if (entry)
      log(log_level::err, "Multiple definitions for symbol '%s' in module '%s'.", name, module_->name);
  }

  void bind(const qstring& name, ast_ptr node) { module_->symbols[name] = std::move(node); }

  // Declarations of the form: name, ... ;
  template <class Each>
  void comma_list(Each each) {
    do {
      each();
    } while (in_.peek_is(module_w().comma) && (in_.skip(), true));
    in_.expect_symbol(module_w().semicolon);
  }

  void constants() {
    comma_list([&] {
      const qstring name = in_.expect_word();
      check_duplicate(name);
      in_.expect_symbol(module_w().assign);
      bind(name, parse_declared_value(env_, in_, scope_));
    });
  }

  void imports() {
    comma_list([&] {
      const qstring name = in_.expect_word();
      gc_ptr<module> imported = env_.import_module(name);
      ast_ptr node;
      if (auto it = imported->symbols.find(name); it != imported->symbols.end()) node = it->second;
      bind(name, node ? node : make_literal(value(object_ptr(imported))));
      module_->imports.push_back(imported);
    });
  }

  void variables() {
    comma_list([&] {
      const qstring name = in_.expect_word();
      check_duplicate(name);
      // The variable exists (and its name resolves) before its value is parsed, so "var v = v;"
      // initialises v from itself.
      const qstring qualified(module_->name.text() + "." + name.text());
      const std::int32_t index = env_.add_global(qualified, null_object(), object_ptr());
      bind(name, make_node<global_variable_node>(index));
      in_.expect_symbol(module_w().assign);
      ast_ptr initial = parse_declared_value(env_, in_, scope_);
      environment::global_variable& entry = env_.globals[static_cast<std::size_t>(index)];
      if (const literal_node* constant = as_literal(initial)) {
        entry.initial_value = constant->get();
        return;
      }
      code_builder builder;
      builder.depth = 0;
      make_node<return_node>(initial)->compile(builder);
      gc_ptr<function> initializer = function::make({}, builder.finish());
      environment::global_variable& filled = env_.globals[static_cast<std::size_t>(index)];
      filled.initial_value = null_object();
      filled.initializer = initializer;
    });
  }

  void function_declaration() {
    const qstring name = in_.expect_word();
    check_duplicate(name);
    gc_ptr<function> f = parse_function(env_, in_, scope_, false);
    bind(name, make_function_literal(f));
  }

  // The class a name stands for, failing "Not a class: <name>" (at the name) when it is not a
  // literal holding a class object.
  gc_ptr<class_object> named_class(const qstring& name, const token_scanner& at_name, bool base) {
    ast_ptr node = scope_.lookup(name, at_name);
    const literal_node* constant = as_literal(node);
    if (!constant) at_name.fail("Not a class: " + name.text());
    if (base) {
      // A base must hold a class object: anything else fails with the conversion's type error.
      try {
        return constant->get().to_non_null_ptr<class_object>();
      } catch (fenmoor::error& e) {
        add_position(e, at_name);
        throw;
      }
    }
    gc_ptr<class_object> cls = constant->get().to_ptr<class_object>();
    if (!cls) at_name.fail("Not a class: " + name.text());
    return cls;
  }

  void class_declaration(bool singleton) {
    const module_words& k = module_w();
    if (in_.at_end() || in_.peek().kind != token_kind::word) in_.expect_word();  // fails
    const token_scanner at_name(in_);
    const qstring declared = in_.expect_word();
    const qstring class_name = singleton ? declared + k.class_suffix : declared;

    gc_ptr<class_object> cls;
    if (in_.peek_is(k.colon)) {
      in_.skip();
      if (in_.at_end() || in_.peek().kind != token_kind::word) in_.expect_word();  // fails
      const token_scanner at_base(in_);
      const qstring base_name = in_.expect_word();
      gc_ptr<class_object> base = named_class(base_name, at_base, true);
      cls = base->make_subclass();
      if (!cls) at_base.fail("Not a class: " + base_name.text());
    } else {
      cls = named_class(class_name, at_name, false);
    }
    // Bound and named before the body, so that its methods can name the class.
    bind(class_name, make_literal(value(object_ptr(cls))));
    env_.add_named_object(env_.name_prefix + module_->name + k.dot + class_name, cls);

    if (in_.peek_is(k.semicolon))
      in_.skip();
    else
      parse_class_body(env_, cls, in_, scope_);

    if (singleton) {
      const qstring qualified(module_->name.text() + "." + declared.text());
      const std::int32_t index = env_.add_global(qualified, null_object(), cls);
      bind(declared, make_node<global_variable_node>(index));
    }
  }

  environment& env_;
  gc_ptr<module> module_;
  token_scanner& in_;
  scope scope_;
};

// Takes a module whose load failed out of the environment again, so that nothing hands it out
// half-built.
void forget_module(environment& env, const gc_ptr<module>& m) {
  if (auto it = env.modules.find(m->name); it != env.modules.end() && it->second == m) env.modules.erase(it);
  auto& evaluated = env.eval_module->imports;
  evaluated.erase(std::remove(evaluated.begin(), evaluated.end(), m), evaluated.end());
  const qstring name = env.name_prefix + m->name;
  if (auto it = env.named_objects.find(name); it != env.named_objects.end() && it->second == object_ptr(m))
    env.named_objects.erase(it);
  env.object_names.erase(object_ptr(m));
}

// The value of a literal a class body assigns; "initial variable value must be constant" otherwise.
value constant_member_value(environment& env, token_scanner& in, const scope& s) {
  ast_ptr node = parse_or_expression(env, in, s);
  const literal_node* constant = as_literal(node);
  if (!constant) in.fail("initial variable value must be constant");
  return constant->get();
}

}  // namespace

gc_ptr<module> load_module(environment& env, const qstring& name, const std::string& text) {
  gc_ptr<module> m = env.create_module(name);
  try {
    // The module name is the file name of the tokens: errors name the module, not a path.
    token_list tokens;
    tokenize(tokens, text.size(), text.data(), name, lexer_options{});
    token_scanner in(tokens);
    module_parser parser(env, m, in);
    parser.run();
  } catch (...) {
    forget_module(env, m);
    throw;
  }
  m->loaded = true;
  return m;
}

void parse_class_body(environment& env, const gc_ptr<class_object>& cls, token_scanner& in,
                      const scope& module_scope) {
  const module_words& k = module_w();
  in.expect_symbol(k.open_brace);
  while (!in.at_end() && !in.peek_is(k.close_brace)) {
    const token_scanner at_member(in);
    try {
      if (in.peek_word(k.var_word) || in.peek_word(k.const_word)) {
        in.skip();
        const qstring name = in.expect_word();
        in.expect_symbol(k.assign);
        const value v = constant_member_value(env, in, module_scope);
        in.expect_symbol(k.semicolon);
        cls->add_member(name, class_member_storage_class::instance_variable, v);
      } else if (in.peek_word(k.on_word)) {
        in.fail("event handlers not supported yet");
      } else if (in.peek_word(k.function_word)) {
        in.skip();
        const qstring name = in.expect_word();
        gc_ptr<function> f = parse_function(env, in, module_scope, true);
        cls->add_member(name, class_member_storage_class::method, value(object_ptr(f)));
      } else {
        const qstring name = in.expect_word();
        in.expect_symbol(k.assign);
        const value v = constant_member_value(env, in, module_scope);
        in.expect_symbol(k.semicolon);
        cls->set_attribute(name, v);
      }
    } catch (error& e) {
      // "Name collision." and the errors of set_attribute name the member they arose at.
      add_position(e, at_member);
      throw;
    }
  }
  in.expect_symbol(k.close_brace);
}

namespace {
// The loader is installed by whichever comes first: this object's initialisation, when the module
// loader is linked in, or install_module_loader.
const bool loader_installed = (set_module_loader(&load_module), true);
}  // namespace

void install_module_loader() noexcept { set_module_loader(&load_module); }

}  // namespace fenmoor::quillon
