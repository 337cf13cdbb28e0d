#pragma once
// Registration of persistable classes.
//
// Each persistable class has one static serializable_class record naming its class id (the string
// written to streams, part of the stream format), its type and its reading factory. The records
// form one process-wide list, filled by static initialisation before main. The "serializer"
// start-up service (priority 2, after the garbage collector) builds registry_t from the list;
// writers and readers are used only while it exists.

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "core/serialization/serializable.hpp"
#include "core/serialization/serializer.hpp"
#include "util/qstring.hpp"

namespace fenmoor {

struct serializable_class {
  // Allocates the object, runs its reading constructor (which reads the fields), registers it with
  // the garbage collector and returns it.
  using factory_type = gc_ptr<serializable> (*)(deserializer&);

  // Pushes the record on the front of the process-wide list. Records are static objects.
  serializable_class(const char* class_id, const std::type_info& type, factory_type factory) noexcept;
  serializable_class(const serializable_class&) = delete;
  serializable_class& operator=(const serializable_class&) = delete;

  const char* class_id;
  const std::type_info& type;
  factory_type factory;
  serializable_class* next;

  // The most recently pushed record.
  static serializable_class* list_head() noexcept;
};

// The reading factory of T: gc_new<T>(in), which runs T's reading constructor. A class that keeps
// serializable's empty after_load tells the reader so, and finish() passes its objects by.
template <class T>
gc_ptr<serializable> read_new_serializable(deserializer& in) {
  gc_ptr<serializable> object = gc_new<T>(in);
  if constexpr (std::is_same_v<decltype(&T::after_load), void (serializable::*)(deserializer&)>)
    in.without_after_load(object.get());
  return object;
}

// The record of a class T with a reading constructor T(deserializer&):
//   static const serializable_class_for<lever> lever_class("brindle::props::lever");
template <class T>
struct serializable_class_for : serializable_class {
  static_assert(std::is_base_of_v<serializable, T>);
  explicit serializable_class_for(const char* class_id) noexcept
      : serializable_class(class_id, typeid(T), &read_new_serializable<T>) {}
};

// The class tables built from the list at start-up. A class id or a type registered twice ends up
// with the record met last in the walk from the list head (the earliest pushed).
struct registry_t {
  registry_t();

  std::map<std::type_index, std::string> class_ids_by_type;
  std::map<std::string, serializable_class::factory_type, std::less<>> factories_by_class_id;
};

// The "serializer" start-up service, priority 2.
extern auto_init_ptr<registry_t> serializer_service;

// The running registry, or null outside the service's lifetime.
inline registry_t* serialization_registry() noexcept { return serializer_service.get(); }

// The class id of the object's dynamic type. An unregistered type (or no running registry) throws
// serialization_error "Attempt to serialize non-serializable object, class '<type>'".
qstring get_class_id(const serializable* object);

}  // namespace fenmoor
