/*
 * Keeps the tables that scripts are compiled against: symbols per module, numbered globals, and
 * two maps linking objects with their names. An import looks in modules first; on a miss it
 * fetches the text and hands it to the one loader shared by all environments, which gets the
 * environment so it can register the module there. Names go in through add_named_object and are
 * copied out for serialization.
 */
#include "quillon/environment.hpp"

#include <utility>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/code.hpp"
#include "quillon/fold.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

module_loader current_loader = nullptr;

// Visits the references a map holds as its mapped values; an entry whose reference the visitor
// cleared (the releasing visitor of finalization does) is removed.
template <class Map>
void visit_mapped(Map& map, reference_visitor visitor) {
  for (auto it = map.begin(); it != map.end();) {
    visitor(it->second);
    // The visitor gets the map's own reference, so clearing it shows here; erase supplies the next
    // iterator, as the old one is invalid.
    if (!it->second)
      it = map.erase(it);
    else
      ++it;
  }
}

}  // namespace

void set_module_loader(module_loader loader) noexcept { current_loader = loader; }
module_loader installed_module_loader() noexcept { return current_loader; }

// ---------------------------------------------------------------------------------------------
// module

module::~module() = default;

gc_ptr<module> module::make(const qstring& name) { return gc_new<module>(name); }

void module::visit_references(reference_visitor visitor) {
  visit_mapped(symbols, visitor);
  // A cleared import stays in the vector as a null element, unlike a symbol, whose entry is
  // erased.
  for (gc_ptr<module>& m : imports) visitor(m);
}

// ---------------------------------------------------------------------------------------------
// environment

environment::environment(const qstring& name_prefix) : name_prefix(name_prefix) {
  builtins = module::make(qstring::predefined(pn::builtins));
  eval_module = module::make(qstring("__eval__"));
  modules[builtins->name] = builtins;
  modules[eval_module->name] = eval_module;
  eval_module->imports.push_back(builtins);
  add_named_object(name_prefix + builtins->name, builtins);
  add_named_object(name_prefix + eval_module->name, eval_module);
  // The environment now refers to itself through both name maps, until a visitor clears those
  // references.
  add_named_object(name_prefix, object_ptr(this));
}

environment::~environment() = default;

void environment::visit_references(reference_visitor visitor) {
  visitor(builtins);
  visitor(eval_module);
  visit_mapped(modules, visitor);
  visit_mapped(named_objects, visitor);
  for (global_variable& g : globals) {
    g.initial_value.visit_references(visitor);
    visitor(g.initializer);
  }
  // The keys of object_names are visited through a temporary reference each.
  for (auto it = object_names.begin(); it != object_names.end();) {
    // Map keys are const, so the visitor works on a copy; if it clears the copy, the entry is
    // erased, releasing the key's own reference.
    base_ptr key = it->first;
    visitor(key);
    if (!key)
      it = object_names.erase(it);
    else
      ++it;
  }
}

void environment::define(const qstring& name, const value& v, bool builtin) {
  builtins->symbols[name] = make_literal(v);
  if (builtin) add_named_object(name_prefix + qstring("builtins.") + name, v.to_non_null_object_ptr());
}

void environment::add_named_object(const qstring& name, const object_ptr& o) {
  named_objects[name] = o;
  // An object added as "a" and then "b" is found under both names, but this map answers "b".
  object_names[o] = name;
}

void environment::export_named_objects(object_tables& target) const {
  for (const auto& [name, o] : named_objects) target.named_objects_by_name[name.text()] = o;
  // An object named more than once travels under the latest of its names.
  for (const auto& [o, name] : object_names) target.names_by_object[o] = name.text();
}

gc_ptr<module> environment::create_module(const qstring& name) {
  gc_ptr<module> m = module::make(name);
  // Entered before its text is read, so a circular import finds this module with loaded still
  // false.
  modules[name] = m;
  add_named_object(name_prefix + name, m);
  m->imports.push_back(builtins);
  eval_module->imports.push_back(m);
  return m;
}

gc_ptr<module> environment::import_module(const qstring& name) {
  gc_ptr<module>& entry = modules[name];
  if (entry) {
    if (!entry->loaded) log_error("Circular module import: %s", name);
    return entry;
  }
  // The reference entry dangles from here on. Erasing first also means a failure below leaves no
  // null module behind.
  modules.erase(name);  // the empty entry; loading enters the module itself
  if (!current_loader) FENMOOR_THROW(error("no module loader installed: " + name.text()));
  const std::string text = load_module_source(name);
  return current_loader(*this, name, text);
}

std::int32_t environment::add_global(const qstring& name, const value& initial_value,
                                     const object_ptr& initializer) {
  globals.push_back(global_variable{name, initial_value, initializer});
  // The first global gets 0, the third 2; entries must never be reordered or removed.
  return static_cast<std::int32_t>(globals.size() - 1);
}

}  // namespace fenmoor::quillon
