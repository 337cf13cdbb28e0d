/*
 * Decides where a running chain goes next: each execute() here answers the following action, and
 * null ends the run. Cases, labels and loop bodies refer to whole chains, so the builders at the
 * end close the graph by appending a join, or the loop itself, to those chains. The loading
 * constructors read the parts in the order serialize() writes them, base class first, so the two
 * must change together. A chain, table or script value added to a class must also be added to its
 * visit_references.
 */
#include "tallow1/game/script/control_actions.hpp"

#include <set>

#include "core/garbage_collector.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "quillon/saved_value.hpp"
#include "util/log.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

using quillon::value;

namespace {

// Saved data names the classes by these strings, prefixes included, so a changed string no longer
// matches earlier saves.
const serializable_class_for<jump_table> jump_table_class("fenmoor::tallow::jump_table");
const serializable_class_for<jump_action> jump_action_class("fenmoor::tallow::jump_action");
const serializable_class_for<meanwhile_action> meanwhile_action_class("tallow::meanwhile_action");
const serializable_class_for<switch_action> switch_action_class("tallow::switch_action");
const serializable_class_for<while_action> while_action_class("tallow::while_action");

}  // namespace

// --- jump_table -----------------------------------------------------------------------------

jump_table::jump_table(deserializer& in) : serializable(in) {
  in.decoder().begin_array();
  while (!in.decoder().next_is_end()) {
    in.decoder().begin_array();
    qstring label;
    in.read(label);
    gc_ptr<action> chain;
    in.read(chain);
    in.decoder().end_array();
    labels.emplace(label, chain);  // a label met again keeps its first chain
  }
  in.decoder().end_array();
}

jump_table::~jump_table() = default;

void jump_table::define_label(const qstring& label, const gc_ptr<action>& chain) {
  // Indexing creates a null slot for a new label, so the message appears only when a non-empty
  // chain is being replaced. The later chain wins here, while the loading constructor keeps the
  // first.
  gc_ptr<action>& slot = labels[label];
  if (slot) log(log_level::err, "Duplicate label: %s", label.text());
  slot = chain;
}

gc_ptr<action> jump_table::find(const qstring& label) const {
  const auto it = labels.find(label);
  // Null can mean an unknown label or one entered with an empty chain; jump_action::execute
  // reports both as not defined.
  return it == labels.end() ? nullptr : it->second;
}

void jump_table::visit_references(reference_visitor visitor) {
  for (auto it = labels.begin(); it != labels.end();) {
    visitor(it->second);
    // erase() hands back the following iterator, because the erased one can no longer be advanced.
    if (!it->second)
      it = labels.erase(it);
    else
      ++it;
  }
}

void jump_table::serialize(serializer& out) const {
  out.encoder().begin_array();
  for (const auto& [label, chain] : labels) {
    out.encoder().begin_array();
    out.write(label);
    out.write(chain);
    out.encoder().end_array();
  }
  out.encoder().end_array();
}

// --- jump_action ----------------------------------------------------------------------------

jump_action::jump_action(deserializer& in) : action(in) {
  in.read(table);
  in.read(label);
}

jump_action::~jump_action() = default;

void jump_action::visit_references(reference_visitor visitor) { visitor(table); }

void jump_action::serialize(serializer& out) const {
  out.write(table);
  out.write(label);
}

gc_ptr<action> jump_action::execute() {
  // Tested before the lookup so that a return ends the run without an error in the log, even with
  // no table.
  if (label.empty()) return nullptr;
  gc_ptr<action> target = table ? table->find(label) : nullptr;
  if (!target) log(log_level::err, "Jump label not defined: %s", label.text());
  return target;
}

void jump_action::append(const gc_ptr<action>&) {}

// --- meanwhile_action -----------------------------------------------------------------------

meanwhile_action::meanwhile_action(deserializer& in) : chained_action(in) { in.read(side_chain); }

meanwhile_action::~meanwhile_action() = default;

void meanwhile_action::visit_references(reference_visitor visitor) {
  chained_action::visit_references(visitor);
  visitor(side_chain);
}

void meanwhile_action::serialize(serializer& out) const {
  chained_action::serialize(out);
  out.write(side_chain);
}

gc_ptr<action> meanwhile_action::execute() {
  // run_actions works on the pointer it is given, so it gets a local copy and side_chain stays in
  // place for the next time.
  gc_ptr<action> side = side_chain;
  run_actions(side);
  return next;
}

// --- switch_action --------------------------------------------------------------------------

switch_action::switch_action(deserializer& in) : chained_action(in) {
  read_expression(in, expr);
  in.decoder().begin_array();
  while (!in.decoder().next_is_end()) {
    in.decoder().begin_array();
    value key;
    in.read(key);
    gc_ptr<action> chain;
    in.read(chain);
    in.decoder().end_array();
    set_case(key, chain, false);  // a key met again keeps its first chain
  }
  in.decoder().end_array();
  in.read(default_branch);
}

switch_action::~switch_action() = default;

std::size_t switch_action::lower_bound(const value& v) const {
  // By halving over indices, so an inconsistent script ordering can only pick a wrong case, never
  // leave the array.
  std::size_t lo = 0;
  // With keys 10, 20 and 30, a search for 20 sets hi to 1, then lo to 1, and answers 1. A search
  // for 40 moves lo to 2, then 3, which equals size(), so callers test the index before using it.
  std::size_t hi = cases.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (cases[mid].first < v)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void switch_action::set_case(const value& key, const gc_ptr<action>& chain, bool replace) {
  const std::size_t at = lower_bound(key);
  // lower_bound has already shown that the found key is not less than the new one, so this single
  // comparison settles equality. Otherwise inserting here keeps the order: 20 goes to index 1
  // between 10 and 30.
  if (at < cases.size() && !(key < cases[at].first)) {
    if (replace) cases[at].second = chain;
    return;
  }
  cases.insert(cases.begin() + static_cast<std::ptrdiff_t>(at), case_entry(key, chain));
}

gc_ptr<action> switch_action::select(const value& v) const {
  const std::size_t at = lower_bound(v);
  // A matching case with a null chain answers null, not the default.
  if (at < cases.size() && !(v < cases[at].first)) return cases[at].second;
  return default_branch;
}

void switch_action::visit_references(reference_visitor visitor) {
  chained_action::visit_references(visitor);
  expr.visit_references(visitor);
  for (case_entry& c : cases) {
    c.first.visit_references(visitor);
    visitor(c.second);
  }
  visitor(default_branch);
}

void switch_action::serialize(serializer& out) const {
  chained_action::serialize(out);
  write_expression(out, expr);
  out.encoder().begin_array();
  for (const case_entry& c : cases) {
    out.encoder().begin_array();
    out.write(c.first);
    out.write(c.second);
    out.encoder().end_array();
  }
  out.encoder().end_array();
  out.write(default_branch);
}

// A subject that fails with a data_error evaluates to the null object, and the choice is made with
// that. The member next is not consulted, so without a match or a default the run ends.
gc_ptr<action> switch_action::execute() { return select(expr.evaluate()); }

// --- while_action ---------------------------------------------------------------------------

while_action::while_action(deserializer& in) : chained_action(in) {
  in.expect_field(qstring::predefined(pn::expression));
  read_expression(in, expr);
  in.field(qstring::predefined(pn::body), body);
}

while_action::~while_action() = default;

void while_action::visit_references(reference_visitor visitor) {
  chained_action::visit_references(visitor);
  expr.visit_references(visitor);
  visitor(body);
}

void while_action::serialize(serializer& out) const {
  chained_action::serialize(out);
  out.write_field_name(qstring::predefined(pn::expression));
  write_expression(out, expr);
  out.field(qstring::predefined(pn::body), body);
}

gc_ptr<action> while_action::execute() { return !expr.evaluate() ? next : body; }

// --- builders -------------------------------------------------------------------------------

gc_ptr<jump_action> make_jump_action(qstring label, const gc_ptr<jump_table>& table) {
  return gc_new<jump_action>(std::move(label), table);
}

gc_ptr<meanwhile_action> make_meanwhile_action(const gc_ptr<action>& side_chain) {
  return gc_new<meanwhile_action>(side_chain);
}

gc_ptr<while_action> make_while_action(const expression& condition, const gc_ptr<action>& body) {
  gc_ptr<while_action> loop = gc_new<while_action>(condition);
  loop->body = body;
  // Comes after body is stored because append_action may fill that very slot: an empty body
  // becomes the loop, and execute() then answers the loop itself until the condition turns false.
  append_action(loop->body, loop);
  return loop;
}

gc_ptr<switch_action> make_switch_action(const expression& subject, const std::vector<switch_action::case_entry>& cases,
                                         const gc_ptr<action>& default_chain) {
  gc_ptr<switch_action> made = gc_new<switch_action>(subject);
  for (const switch_action::case_entry& c : cases) made->set_case(c.first, c.second);
  const gc_ptr<action> join = make_null_action();
  // Chains that already have the join, by address. With cases 1 and 2 sharing chain A and case 3
  // empty, A gets the join once and case 3 becomes the join. A second append would add the join to
  // a chain already ending in it.
  std::set<const action*> joined;
  for (switch_action::case_entry& c : made->cases) {
    if (!c.second) {
      c.second = join;
    } else if (joined.insert(c.second.get()).second) {
      c.second->append(join);
    }
  }
  made->default_branch = default_chain;
  // The default may be the same chain as a case, joined above already. A missing default skips the
  // lookup, and its slot becomes the join.
  if (!default_chain || !joined.count(default_chain.get())) append_action(made->default_branch, join);
  made->append(join);
  return made;
}

}  // namespace fenmoor::tallow
