#pragma once
// The script environment (the root of one quillon world) and modules (the compile-time name table
// of one source unit).
//
// An environment owns:
//   builtins      the module "builtins", where every definition of the host lands
//   eval_module   the module "__eval__": its imports are builtins and then every module created
//                 since, in creation order; evaluated text is compiled against it
//   modules       every module by name
//   named_objects objects that saved games refer to by name, and object_names, the latest name
//                 given to each of them
//   globals       the global variables modules declare, in declaration order; an entry's index is
//                 the variable's number in compiled code and in a global_context
//   eval_cache    compiled code of evaluated text, keyed by the text
//
// Names given to objects: the environment itself is the prefix alone ("quillon:" in the game); a
// module is prefix + module name; a host builtin is prefix + "builtins." + name; a class declared by
// a module is prefix + module name + "." + class name.
//
// The host derives its own environment, supplies module texts (load_module_source) and makes all
// its definitions (define, define_builtin) before it imports its first module: names are resolved
// when code is compiled, so a definition is visible only to code compiled after it.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/managed_object.hpp"
#include "quillon/ast.hpp"
#include "quillon/object.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor {
class object_tables;
}

namespace fenmoor::quillon {

class code;

class module : public object {
public:
  explicit module(const qstring& name) : name(name) {}
  explicit module(const char* name) : name(name) {}
  ~module() override;

  // A new module registered with the collector: no symbols, no imports, not loaded.
  static gc_ptr<module> make(const qstring& name);

  // Every symbol's node (an entry whose node the visitor clears is removed), then every import.
  void visit_references(reference_visitor visitor) override;

  qstring name;
  // What a name stands for in code compiled against the module.
  std::unordered_map<qstring, ast_ptr> symbols;
  // Searched after the module's own symbols, in order.
  std::vector<gc_ptr<module>> imports;
  // Set when the module's text has been read to its end.
  bool loaded = false;
};

using module_ptr = gc_ptr<module>;

class environment : public object {
public:
  struct global_variable {
    qstring name;          // module name, ".", variable name
    value initial_value;
    object_ptr initializer;  // null, a function of no parameters, or a singleton's class
  };

  // Makes builtins and eval_module, enters both in modules, makes builtins eval_module's first
  // import, and names prefix + "builtins", prefix + "__eval__" and the prefix alone (this
  // environment).
  explicit environment(const qstring& name_prefix);
  ~environment() override;

  // builtins, eval_module, every module, every named object, every global's initial value and
  // initialiser, every object of object_names; map entries whose reference the visitor clears are
  // removed. The eval cache is not visited.
  void visit_references(reference_visitor visitor) override;

  // The text of a module, by name; supplied by the host.
  virtual std::string load_module_source(const qstring& module_name) = 0;

  // Binds name to a literal of v in builtins (replacing an earlier binding). With builtin set, v
  // must hold a non-null object ("type error: not an object", the binding having been made), which
  // is named prefix + "builtins." + name.
  void define(const qstring& name, const value& v, bool builtin);
  void define_builtin(const qstring& name, const value& v) { define(name, v, true); }

  // named_objects[name] = o and object_names[o] = name, inserting or replacing.
  void add_named_object(const qstring& name, const object_ptr& o);

  // Copies the named objects into the named-object tables of a serializer or deserializer: every
  // name to its object, and every object to the latest name it was given.
  void export_named_objects(object_tables& target) const;

  // A new module of that name as loading creates it: registered, entered in modules, named
  // prefix + name, builtins as its first import, and appended to eval_module's imports.
  gc_ptr<module> create_module(const qstring& name);

  // The module of that name, loading it when there is none: the text comes from
  // load_module_source and is handed to the installed module loader. A module that is still
  // loading (or whose load failed) is logged as "Circular module import: %s" and returned as it is.
  gc_ptr<module> import_module(const qstring& name);

  // Appends a global variable; answers its index.
  std::int32_t add_global(const qstring& name, const value& initial_value, const object_ptr& initializer);

  qstring name_prefix;
  gc_ptr<module> builtins;
  gc_ptr<module> eval_module;
  std::unordered_map<qstring, gc_ptr<module>> modules;
  std::unordered_map<qstring, object_ptr> named_objects;
  std::unordered_map<object_ptr, qstring> object_names;
  std::vector<global_variable> globals;
  std::unordered_map<qstring, gc_ptr<code>> eval_cache;
};

using environment_ptr = gc_ptr<environment>;

// The parse step of a module import: reads the module's text into the module made by
// create_module(name) and answers it, marked loaded. The parser installs it; until one is
// installed, import_module of a module not yet known fails with quillon::error
// "no module loader installed: <name>".
using module_loader = gc_ptr<module> (*)(environment& env, const qstring& name, const std::string& text);
void set_module_loader(module_loader loader) noexcept;
module_loader installed_module_loader() noexcept;

}  // namespace fenmoor::quillon
