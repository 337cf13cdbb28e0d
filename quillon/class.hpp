#pragma once
// Script classes, their instances, and the metaclasses of native classes.
//
// A class is a table of members; each member has a storage class and a value:
//   0 none               a member just made by add_member, or the empty member lookups answer
//   1 native property    set on new instances through set_attribute (keyword argument or the
//                        member's value; skipped when the value is invalid)
//   2 instance variable  every instance keeps its own copy, starting from the member's value
//   3 class value        lives in the class only
//   4 method             a callable; instances call it with themselves as the first argument
// Inheritance copies: derive makes a new class with a copy of the table, and nothing links the
// two afterwards. A class carries no name: scripts know it by the global bound to it.
//
// Calling a class (method "op_call") instantiates it: a new instance, initialised from the
// keyword arguments, then the instance's "op_init" method run to completion with the arguments
// when the class has a member of that name. An instance's variables always match its class's
// storage-2 members after creation, after loading and after a class change.
//
// Native classes that scripts may create or subclass have a class object of their own type,
// metaclass<T, Base>, which makes native T instances and derives classes of its own type, so that
// instances of a script subclass are still T objects. T derives from has_metaclass<metaclass of T,
// T's base class>:
//
//   class prop : public has_metaclass<metaclass<prop>, class_instance> {
//   public:
//     explicit prop(const gc_ptr<class_object>& c) : has_metaclass(c) {}
//   };
//   class humanoid : public has_metaclass<metaclass<humanoid, metaclass<prop>>, prop> { ... };
//
// Saved form: an instance writes "class" (the class object, which travels as a named object of
// the stream) and "variables"; the registered native classes read them back through
// class_instance's reading constructor, and loading ends with init_members. Class objects write
// nothing and have no class id of their own.
//
// Instance variables live in slots: a class gives its instances one shared instance_layout (the
// variable names in their order, each name's slot index), and an instance holds its layout and
// one value per name. Instances made while the class had the same variables share one layout, so
// the interpreter can resolve a name to a slot once per instruction site and reuse the answer for
// every instance whose layout it meets again (keyed by the layout's stamp).

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <boost/smart_ptr/intrusive_ptr.hpp>

#include "core/garbage_collector.hpp"
#include "core/managed_object.hpp"
#include "quillon/object.hpp"
#include "quillon/saved_value.hpp"
#include "quillon/value.hpp"
#include "util/qstring.hpp"

namespace fenmoor::quillon {

enum class class_member_storage_class : std::int32_t {
  none = 0,
  native_property = 1,
  instance_variable = 2,
  class_value = 3,
  method = 4,
};

struct class_member {
  class_member_storage_class storage = class_member_storage_class::none;
  value val;
};

class class_instance;

// The variable names of instances, in the order they are listed and saved, and each name's slot.
// Layouts never change once made.
class instance_layout {
public:
  // A layout of these names, which must be distinct.
  explicit instance_layout(std::vector<qstring> names);
  instance_layout(const instance_layout&) = delete;
  instance_layout& operator=(const instance_layout&) = delete;

  // The slot of the name, or -1.
  int slot_of(const qstring& name) const noexcept {
    if (index_.empty()) {
      for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<int>(i);
      return -1;
    }
    auto it = index_.find(name);
    return it == index_.end() ? -1 : it->second;
  }
  const std::vector<qstring>& names() const noexcept { return names_; }
  std::size_t size() const noexcept { return names_.size(); }
  // A number no other layout or class state of this run carries (see class_object::stamp).
  std::uint64_t stamp() const noexcept { return stamp_; }

private:
  // Counted as the collector's objects are, without atomic instructions: a layout is shared only
  // by a class and its instances, which live on one thread with the objects that hold them.
  friend void intrusive_ptr_add_ref(const instance_layout* l) noexcept { ++l->uses_; }
  friend void intrusive_ptr_release(const instance_layout* l) noexcept {
    if (--l->uses_ == 0) delete l;
  }

  std::vector<qstring> names_;
  std::unordered_map<qstring, int> index_;  // only for layouts too long to search in a row
  std::uint64_t stamp_;
  mutable std::int32_t uses_ = 0;
};

using layout_ptr = boost::intrusive_ptr<const instance_layout>;

// A new number from the one counter of layout and class stamps (never 0).
std::uint64_t next_layout_stamp() noexcept;

class class_object : public object {
public:
  using member_table = std::unordered_map<qstring, class_member>;

  class_object() = default;
  explicit class_object(member_table members) : members_(std::move(members)) {}
  ~class_object() override;

  // A new, empty class registered with the collector.
  static gc_ptr<class_object> make();

  // Every member value that holds an object.
  void visit_references(reference_visitor visitor) override;
  // "op_call" instantiates; every other name goes to the object defaults.
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  // The member's value; one holding the invalid value reads as null; a missing member fails
  // "attribute not found: <name>".
  value get_attribute(const qstring& name) const override;
  // Replaces the value of an existing member (of any storage class); a missing one fails as the
  // object default does.
  void set_attribute(const qstring& name, const value& v) override;

  // A new instance of this class, its members initialised, registered with the collector.
  virtual gc_ptr<class_instance> instantiate();
  // A new plain instance of this class (as instantiate makes one) whose variable in slot t of the
  // layout starts from the value `last[-from[t]]`, moved out of it (or copied, without `move`),
  // where from[t] is not `from_member`, and from its member's value otherwise: a construction by
  // a call's keyword arguments, matched to the slots once per call site. `from` has an entry
  // for every slot of layout(), which must be the layout passed.
  static constexpr std::uint8_t from_member = 0xFF;
  gc_ptr<class_instance> instantiate_from(const instance_layout& layout, const std::uint8_t* from, value* last,
                                          bool move);
  // A new class of this class's dynamic type with a copy of the member table, registered with the
  // collector.
  virtual gc_ptr<class_object> derive() const;
  // The module loader's name for derive.
  gc_ptr<class_object> make_subclass() const { return derive(); }

  // Finds or makes the member and sets its storage class and value. A member that already has
  // another storage class fails with quillon::error "Name collision." and stays unchanged.
  void add_member(const qstring& name, class_member_storage_class storage, const value& v);
  // The forms native set-up uses: storage 1 (native property) and storage 3 (class value).
  void add_native_property(qstring name, value v) {
    add_member(name, class_member_storage_class::native_property, v);
  }
  void add_class_value(qstring name, value v) {
    add_member(name, class_member_storage_class::class_value, v);
  }

  // The member of that name, or a shared empty member (storage 0, invalid value).
  const class_member& find_member(const qstring& name) const;
  bool has_member(const qstring& name) const { return members_.contains(name); }
  const member_table& members() const noexcept { return members_; }

  // The layout of instances made now: the storage-2 members, in the order a variable table
  // filled from the member table in its order lists them. Shared until the members change.
  const layout_ptr& layout() const {
    if (!layout_) [[unlikely]]
      make_layout();
    return layout_;
  }
  // Changes whenever a member is added or its storage class changes, and whenever a method's
  // value changes, and differs from every other class's stamp: what looking up a method in this
  // class answered stays right while the stamp does.
  std::uint64_t stamp() const noexcept { return stamp_; }
  // Whether making an instance takes more than its variables and the keyword arguments: the class
  // has an "op_init" member or native properties. Kept under the stamp.
  bool constructs_beyond_variables() const {
    if (plan_stamp_ != stamp_) plan_construction();
    return beyond_variables_;
  }
  // The value of the "op_init" member when that method is all that making an instance takes
  // beyond its variables and the keyword arguments (no native properties): the object an
  // instance's "op_init" call reaches. Null otherwise. Kept under the stamp.
  const object* initializer() const {
    if (plan_stamp_ != stamp_) plan_construction();
    return initializer_;
  }
  // Whether instances answer "op_eq" as every object does (identity): the class has no "op_eq"
  // method. Kept under the stamp.
  bool compares_by_identity() const {
    if (plan_stamp_ != stamp_) plan_construction();
    return identity_equality_;
  }

protected:
  // Call after changing members_ directly: a new stamp, and with names_or_storage a new layout for
  // instances made from now on.
  void members_changed(bool names_or_storage) noexcept;

  member_table members_;

private:
  void plan_construction() const;
  void make_layout() const;

  mutable layout_ptr layout_;  // made on first use
  // Each slot's member of layout_ (made with it): the map's entries stay where they are, and
  // members are never removed.
  mutable std::vector<const class_member*> layout_members_;
  std::uint64_t stamp_ = next_layout_stamp();
  mutable std::uint64_t plan_stamp_ = 0;
  mutable bool beyond_variables_ = false;
  mutable const object* initializer_ = nullptr;
  mutable bool identity_equality_ = true;

  friend class class_instance;
};

class class_instance : public object {
public:
  // An instance without a class (no variables).
  class_instance() = default;
  // An instance of the class (may be null), its members initialised. Native classes with a
  // metaclass take their class object this way.
  explicit class_instance(const gc_ptr<class_object>& cls);
  // An instance of the class (not null) whose variables start as class_object::instantiate_from
  // says.
  class_instance(const gc_ptr<class_object>& cls, const std::uint8_t* from, value* last, bool move);
  // The reading constructor of the registered native classes: fields "class" (a class object or
  // null) and "variables".
  explicit class_instance(deserializer& in);
  ~class_instance() override;

  // The class, then every variable that holds an object.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // Brings the variables in line with the class as it is now.
  void after_load(deserializer& in) override;
  // The class's storage-4 methods, called with this instance as the first argument; anything else
  // goes to the object defaults.
  value call_method(const gc_ptr<execution_context>& context, const qstring& name,
                    const argument_list& args) override;
  // "class": the class (null when there is none); otherwise a copy of the variable. A missing
  // variable, or one holding the invalid value, fails "attribute not found: <name>".
  value get_attribute(const qstring& name) const override;
  // "class": null clears the class, anything else must be a class object; otherwise an existing
  // variable is assigned. Instances never gain variables this way.
  void set_attribute(const qstring& name, const value& v) override;

  // The variables as (name, value) pairs in the layout's order; size() and empty().
  class variable_view {
  public:
    struct entry {
      const qstring& first;
      const value& second;
    };
    class iterator {
    public:
      iterator(const class_instance* i, std::size_t k) : instance_(i), k_(k) {}
      entry operator*() const { return {instance_->layout_->names()[k_], instance_->slots_[k_]}; }
      iterator& operator++() {
        ++k_;
        return *this;
      }
      bool operator==(const iterator& other) const noexcept { return k_ == other.k_; }

    private:
      const class_instance* instance_;
      std::size_t k_;
    };
    explicit variable_view(const class_instance& i) : instance_(&i) {}
    iterator begin() const { return {instance_, 0}; }
    iterator end() const { return {instance_, size()}; }
    std::size_t size() const noexcept { return instance_->slots_.size(); }
    bool empty() const noexcept { return size() == 0; }

  private:
    const class_instance* instance_;
  };

  // Sets each variable from the keyword argument of its name (if any), then, with a class, calls
  // set_attribute for every storage-1 member whose value is valid, with the keyword argument of
  // that name or else the member's value.
  virtual void init_from_arguments(const gc_ptr<execution_context>& context, const argument_list& args);

  // With a class: adds every storage-2 member the variables lack, with a copy of its value, then
  // drops every variable that is not a storage-2 member. Without a class: drops all variables.
  void init_members();
  // Stores the class (null allowed) and runs init_members.
  void set_class(const gc_ptr<class_object>& cls);

  const gc_ptr<class_object>& get_class() const noexcept { return class_; }
  variable_view variables() const noexcept { return variable_view(*this); }
  // The layout of the variables (null for none) and their values by slot: the interpreter's
  // direct reads and writes, which change values in place as set_attribute does.
  const instance_layout* layout() const noexcept { return layout_.get(); }
  value* slots() noexcept { return slots_.data(); }
  const value* slots() const noexcept { return slots_.data(); }
  // The variable of that name, or null.
  value* find_variable(const qstring& name) noexcept {
    const int k = layout_ ? layout_->slot_of(name) : -1;
    return k < 0 ? nullptr : &slots_[static_cast<std::size_t>(k)];
  }
  const value* find_variable(const qstring& name) const noexcept {
    return const_cast<class_instance*>(this)->find_variable(name);
  }

protected:
  // The variables of the few a class usually has live in the instance itself: making one is a
  // single allocation.
  using slot_vector = boost::container::small_vector<value, 4>;

  // Destroyed variables first, then the layout, then the class.
  gc_ptr<class_object> class_;
  layout_ptr layout_;
  slot_vector slots_;
};

// The class object of a native class T: instantiates native T objects (T's constructor takes the
// class object) and derives classes of its own type. Base is the metaclass of T's script-visible
// base class, class_object for a root.
template <class T, class Base = class_object>
class metaclass : public Base {
public:
  static_assert(std::is_base_of_v<class_object, Base>);

  metaclass() = default;
  explicit metaclass(class_object::member_table members) : Base(std::move(members)) {}
  ~metaclass() override = default;

  static gc_ptr<metaclass> make() { return gc_new<metaclass>(); }

  gc_ptr<class_instance> instantiate() override {
    return gc_new<T>(gc_ptr<class_object>(this));
  }
  gc_ptr<class_object> derive() const override { return gc_new<metaclass>(this->members_); }
};

// The layer between a native class and its base that names the class's metaclass. It adds no
// data.
template <class Metaclass, class Base>
class has_metaclass : public Base {
public:
  using metaclass_type = Metaclass;
  using Base::Base;
  ~has_metaclass() override = default;
};

// How instantiation runs "op_init" to completion from native code, and answers its result. The
// interpreter installs a runner that drives a script method through a top-level execution under
// the caller's global context. Until then (and when none is installed) the method is called
// through the value operators' method caller (call_operator_method).
using method_runner = value (*)(const gc_ptr<execution_context>& caller, const object_ptr& target,
                                const qstring& name, const argument_list& args);
void set_method_runner(method_runner runner) noexcept;
value run_method(const gc_ptr<execution_context>& caller, const object_ptr& target, const qstring& name,
                 const argument_list& args);

}  // namespace fenmoor::quillon
