#pragma once
// Compile-time name scopes: one per function body while the parser reads it.
//
// Local variables get operand-stack slots numbered from 0 in the order they are declared: "this"
// for a method, the parameters, then each local when the parser reaches it (an unnamed slot for
// the iterator of a for loop and for the context value of a with statement). Any other name is
// looked up in the module being compiled and in the modules it imports. Scripts have no nested
// function scopes: an async block opens a fresh scope of its own.

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/token_scanner.hpp"
#include "quillon/ast.hpp"
#include "quillon/environment.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

class scope {
public:
  // The module may be null (nothing but locals resolves then).
  explicit scope(gc_ptr<module> m = gc_ptr<module>());
  // A block scope: a copy of the enclosing scope. Declarations in the copy never reach the
  // original, so a block's locals vanish when it ends and a sibling block reuses their slots.
  scope(const scope&) = default;
  scope& operator=(const scope&) = delete;
  ~scope();

  // Binds the name to a new local_variable_node for the next slot (replacing an earlier binding,
  // whose slot stays used) and answers that node. The empty name only reserves a slot (and
  // answers null).
  ast_ptr declare(const qstring& name);

  // Binds the name to any node (an alias), in this scope only, replacing an earlier binding; no
  // slot is used.
  void bind(const qstring& name, ast_ptr node) { names_.insert_or_assign(name, std::move(node)); }

  // The node for the name: the scope's own names, then the module's, then each imported module's
  // in import order. A name found nowhere fails through the scanner with "Unable to resolve name:
  // '<name>'" at its position.
  ast_ptr lookup(const qstring& name, const token_scanner& scanner) const;
  // The same without a scanner: null when the name is found nowhere.
  ast_ptr find(const qstring& name) const;

  std::int32_t next_slot() const noexcept { return next_slot_; }
  const gc_ptr<module>& owner() const noexcept { return module_; }

private:
  std::unordered_map<qstring, ast_ptr> names_;
  gc_ptr<module> module_;
  std::int32_t next_slot_ = 0;
};

}  // namespace fenmoor::quillon
