#include "quillon/object.hpp"

#include <cstdint>
#include <typeinfo>

#include "quillon/function.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

object::~object() = default;

invocation object::call(const argument_list&) { FENMOOR_THROW(error("not callable")); }

std::int32_t object::identity_hash() const noexcept {
  // The address plus the address shifted right by three, folded into 31 bits: heap addresses on
  // this platform are far above the int range, and a hash outside it could not be a dict key.
  const auto a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
  const std::uint64_t h = a + (a >> 3);
  return static_cast<std::int32_t>((h ^ (h >> 31) ^ (h >> 62)) & 0x7fffffffu);
}

value object::call_method(const gc_ptr<execution_context>&, const qstring& name,
                          const argument_list& args) {
  switch (name.id()) {
    case pn::op_eq: {
      const value other = args.first();
      return value(other.is_object() && other.object_pointer() == this);
    }
    case pn::op_hash: return value(identity_hash());
    default:
      FENMOOR_THROW(error("method not implemented: " + name.text()) << value_info(value(this)));
  }
}

value object::get_attribute(const qstring& name) const {
  FENMOOR_THROW(error("attribute not found: " + name.text()) << value_info(value(this)));
}

void object::set_attribute(const qstring& name, const value&) {
  FENMOOR_THROW(error(describe() + ": writable attribute not found: " + name.text())
                << value_info(value(this)));
}

bool object::is_constexpr_method(const qstring&) const { return false; }

value object::iter() { return value(this); }

value object::next() { return value(); }

void object::extract(void*, const std::type_info&) const {
  FENMOOR_THROW(error("object::extract failed") << value_info(value(this)));
}

value call_bound_method(const gc_ptr<execution_context>& context, const object_ptr& function, object* self,
                        const argument_list& args) {
  // Script methods (nearly every method called this way) bind self without a list of their own.
  if (typeid(*function) == typeid(quillon::function))
    return static_cast<quillon::function*>(function.get())->call_bound(context, self, args);
  argument_list bound;
  bound.push_back(value(object_ptr(self)));
  bound.append(args);
  return function->call_method(context, qstring::predefined(pn::op_call), bound);
}

}  // namespace fenmoor::quillon
