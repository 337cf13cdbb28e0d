// Construction in place: a script class called with keyword arguments makes its instance without
// an argument list, each argument matched to its variable's slot by a plan learnt once per call
// site and layout.
#include "quillon/construction.hpp"

#include <typeinfo>

#include "quillon/call_sites.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::quillon {

namespace {

using plan_type = code::keyword_plan;
static_assert(plan_type::from_default == class_object::from_member);

// The plan for filling the slots of `layout` from a keyword call whose keyword k has the
// identifier index keyword_ids[k]: for each slot, the argument (positional ones first, then the
// keyword ones in the order the instruction names them) of the last keyword that names the slot's
// variable, or from_default for the member's value. Unknown names take no slot. Not usable when an
// identifier lies outside the code (the general call fails then); null when the layout or the
// arguments are too many to plan. A layout's names never change, so the plan stays right for the
// layout whose stamp it carries.
[[gnu::noinline]] const plan_type* learn_construction_plan(code::keyword_site& site, const instance_layout& layout,
                                                           const std::uint8_t* keyword_ids,
                                                           const code::identifier_array& identifiers,
                                                           std::size_t positional, std::size_t keywords) {
  if (layout.size() > plan_type::max_entries || positional + keywords > plan_type::max_entries) return nullptr;
  plan_type& plan = site.learn();
  plan.callee = layout.stamp();
  plan.with_instance = false;
  plan.count = static_cast<std::uint8_t>(layout.size());
  plan.exchange_count = 0;
  plan.usable = false;
  for (std::size_t k = 0; k < keywords; ++k)
    if (keyword_ids[k] >= identifiers.size()) return &plan;
  for (std::size_t t = 0; t < layout.size(); ++t) {
    std::uint8_t from = plan_type::from_default;
    for (std::size_t k = keywords; k-- > 0 && from == plan_type::from_default;)
      if (identifiers[keyword_ids[k]] == layout.names()[t]) from = static_cast<std::uint8_t>(positional + k);
    plan.source[t] = from;
  }
  plan.usable = true;
  return &plan;
}

// The plan of the call whose keyword identifiers start at ip of c for the layout: found under the
// layout's stamp, or learnt.
[[gnu::always_inline]] inline const plan_type* construction_plan_at(const code& c, int ip,
                                                                    const instance_layout& layout,
                                                                    std::size_t positional, std::size_t keywords) {
  code::keyword_site* const site = c.keyword_site_at(ip);
  if (!site) [[unlikely]]
    return nullptr;
  if (const plan_type* const plan = site->find(layout.stamp(), false)) [[likely]]
    return plan;
  return learn_construction_plan(*site, layout, c.instructions().data() + ip, c.identifiers(), positional, keywords);
}

// A new instance of cls whose keyword arguments (the values at n - 1 - positional - k of the
// stack, identifiers at ip of c) go to their variables' slots one by one, the slot of each found
// at its identifier as attribute reads find it: the way of a call too large to plan. Moved out of
// the stack, or copied where "op_init" receives them too. Null when an identifier lies outside
// the code or an argument is invalid.
gc_ptr<class_instance> made_keyword_by_keyword(execution_context& self, value_vector& stack, const code& c,
                                               class_object& cls, int ip, std::size_t positional, std::size_t keywords,
                                               bool move) {
  const std::size_t n = stack.size();
  const std::uint8_t* const bytes = c.instructions().data();
  for (std::size_t k = 0; k < keywords; ++k)
    if (bytes[ip + static_cast<int>(k)] >= c.identifiers().size() || stack[n - 1 - positional - k].is_invalid())
      return nullptr;
  self.running = false;
  gc_ptr<class_instance> made = cls.instantiate();
  self.running = true;
  const instance_layout& layout = *made->layout();
  for (std::size_t k = 0; k < keywords; ++k) {
    // Learnt under the layout's stamp ("class", which reads never take from a slot, is looked up
    // each time).
    const std::size_t id = bytes[ip + static_cast<int>(k)];
    const qstring& keyword = c.identifiers()[id];
    code::site_cache& cache = c.site_caches()[id];
    const code::site_cache::way* const w = cache.find(layout.stamp());
    const int slot = w && keyword.id() != pn::class_ ? static_cast<int>(w->slot)
                     : keyword.id() == pn::class_    ? layout.slot_of(keyword)
                                                     : resolve_slot(cache, layout, keyword);
    if (slot < 0) continue;
    if (move)
      made->slots()[slot].swap(stack[n - 1 - positional - k]);
    else
      made->slots()[slot] = stack[n - 1 - positional - k];
  }
  return made;
}

// The instance of a class whose instances need nothing but their variables and the keyword
// arguments, made in the receiver's place (the arguments gone): false, with nothing changed, when
// the general path must make it.
[[gnu::always_inline]] inline bool made_from_variables(execution_context& self, value_vector& stack, const code& c,
                                                       class_object& cls, int ip, std::size_t positional,
                                                       std::size_t keywords) {
  const std::size_t arguments = positional + keywords;
  value* const top = stack.data() + stack.size() - 1;
  gc_ptr<class_instance> made;
  if (keywords == 0) {
    // Nothing to match: the variables start from their members (a class without "op_init"
    // ignores positional arguments, as the general path does).
    self.running = false;
    made = cls.instantiate();
    self.running = true;
  } else {
    const instance_layout& layout = *cls.layout();
    if (const plan_type* const fill = construction_plan_at(c, ip, layout, positional, keywords)) [[likely]] {
      if (!fill->usable || !all_valid(top + 1 - positional, keywords)) return false;
      self.running = false;
      made = cls.instantiate_from(layout, fill->source, top, true);
      self.running = true;
    } else {
      made = made_keyword_by_keyword(self, stack, c, cls, ip, positional, keywords, true);
      if (!made) return false;
    }
  }
  // The arguments moved into the slots are left invalid: only the others have anything to release.
  for (std::size_t i = 0; i < arguments; ++i) stack.pop_back();
  // The class the receiver held is released inline (a class is tracked).
  value instance(object_ptr(std::move(made)));
  stack.back().take_from_dropped(instance);
  return true;
}

}  // namespace

construction construct_in_place(execution_context& self, value_vector& stack, const code& c, class_object& cls,
                                unsigned counts, bool light) {
  const int ip = self.instruction_pointer;
  const std::size_t positional = counts & 0xFF, keywords = counts >> 8;
  if (ip < 0 || ip + static_cast<int>(keywords) > c.size()) return {construction::general, nullptr};
  if (!cls.constructs_beyond_variables()) [[likely]] {
    if (made_from_variables(self, stack, c, cls, ip, positional, keywords)) return {construction::made, nullptr};
    return {construction::general, nullptr};
  }
  // A script "op_init" runs in a light frame, as a method would, with the instance in the
  // receiver's slot, where it stays as the call's result.
  const object* const init = light ? cls.initializer() : nullptr;
  const function* const initializer =
      init && &typeid(*init) == &typeid(function) && static_cast<const function*>(init)->body()
          ? static_cast<const function*>(init)
          : nullptr;
  if (!initializer) return {construction::general, nullptr};
  const std::size_t n = stack.size();
  const code::keyword_plan* const init_plan = initializer_plan_at(c, ip, *initializer, positional, keywords);
  if (!init_plan || !init_plan->usable || !all_valid(stack.data() + n, positional + keywords))
    return {construction::general, nullptr};
  // "op_init" receives the keyword arguments too: the variables take copies of them.
  gc_ptr<class_instance> made;
  const instance_layout& layout = *cls.layout();
  if (keywords == 0) {
    // Nothing to match: the variables start from their members (positional arguments go to
    // "op_init" alone).
    self.running = false;
    made = cls.instantiate();
    self.running = true;
  } else if (const plan_type* const fill = construction_plan_at(c, ip, layout, positional, keywords)) [[likely]] {
    if (!fill->usable) return {construction::general, nullptr};
    self.running = false;
    made = cls.instantiate_from(layout, fill->source, stack.data() + n - 1, false);
    self.running = true;
  } else {
    made = made_keyword_by_keyword(self, stack, c, cls, ip, positional, keywords, false);
    if (!made) return {construction::general, nullptr};
  }
  {
    value instance(object_ptr(std::move(made)));
    stack[n - 1 - positional - keywords].take_from_dropped(instance);
  }
  bind_initializer_by_plan(*initializer, *init_plan, stack, positional + keywords, n);
  return {construction::initializing, initializer};
}

}  // namespace fenmoor::quillon
