/*
 * Links class records into a list during static initialisation, from which registry_t fills one
 * table from type to class id for writing and one from class id to factory for reading.
 */
#include "core/serialization/serializable_class.hpp"

#include <boost/core/demangle.hpp>

#include "core/serialization/serializer.hpp"

namespace fenmoor {

namespace {
// Constant-initialised, so records built during static initialisation of any unit find it ready.
constinit serializable_class* list_head_ = nullptr;
}  // namespace

serializable_class::serializable_class(const char* class_id_, const std::type_info& type_,
                                       factory_type factory_) noexcept
    : class_id(class_id_), type(type_), factory(factory_), next(list_head_) {
  list_head_ = this;
}

serializable_class* serializable_class::list_head() noexcept { return list_head_; }

registry_t::registry_t() {
  for (serializable_class* c = list_head_; c; c = c->next) {
    class_ids_by_type.insert_or_assign(std::type_index(c->type), std::string(c->class_id));
    // The two tables overwrite separately: if types A and B both register "x", both are written as
    // "x", but only the earlier pushed one's factory reads it back.
    factories_by_class_id.insert_or_assign(std::string(c->class_id), c->factory);
  }
}

auto_init_ptr<registry_t> serializer_service(2, "serializer");

qstring get_class_id(const serializable* object) {
  // This is the dynamic type, so a derived class needs its own record even when its base has one;
  // null throws std::bad_typeid.
  const std::type_info& type = typeid(*object);
  if (registry_t* registry = serialization_registry()) {
    auto it = registry->class_ids_by_type.find(std::type_index(type));
    if (it != registry->class_ids_by_type.end()) return qstring(it->second);
  }
  FENMOOR_THROW(serialization_error("Attempt to serialize non-serializable object, class '" +
                                    boost::core::demangle(type.name()) + "'"));
}

serialization_error::~serialization_error() = default;

serializable::serializable(deserializer& in) { in.register_new_object(this); }
serializable::~serializable() = default;
void serializable::serialize(serializer&) const {}
// Overriding this changes the type of &T::after_load, which read_new_serializable tests to decide
// whether finish() visits the object.
void serializable::after_load(deserializer&) {}

}  // namespace fenmoor
