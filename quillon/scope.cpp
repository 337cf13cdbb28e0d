/*
 * Resolves names while a function body is parsed, with locals hiding module symbols and those
 * hiding imported ones. The slot counter only grows within a scope, and a copied scope continues
 * from the count it was copied with.
 */
#include "quillon/scope.hpp"

namespace fenmoor::quillon {

namespace {
ast_ptr symbol_of(const module& m, const qstring& name) {
  auto it = m.symbols.find(name);
  return it == m.symbols.end() ? ast_ptr() : it->second;
}
}  // namespace

scope::scope(gc_ptr<module> m) : module_(std::move(m)) { names_.max_load_factor(1.0f); }

scope::~scope() = default;

ast_ptr scope::declare(const qstring& name) {
  ast_ptr node;
  if (!name.empty()) {
    node = make_node<local_variable_node>(next_slot_);
    names_.insert_or_assign(name, node);
  }
  // Advances for the empty name too: declaring "a", "" and "b" puts a in slot 0 and b in slot 2.
  ++next_slot_;
  return node;
}

ast_ptr scope::find(const qstring& name) const {
  if (auto it = names_.find(name); it != names_.end()) return it->second;
  if (!module_) return ast_ptr();
  if (ast_ptr node = symbol_of(*module_, name)) return node;
  // The first import with the name wins; the imports of an imported module are not searched.
  for (const gc_ptr<module>& imported : module_->imports) {
    if (!imported) continue;
    if (ast_ptr node = symbol_of(*imported, name)) return node;
  }
  return ast_ptr();
}

ast_ptr scope::lookup(const qstring& name, const token_scanner& scanner) const {
  ast_ptr node = find(name);
  if (!node) scanner.fail_formatted("Unable to resolve name: '%s'", name);
  return node;
}

}  // namespace fenmoor::quillon
