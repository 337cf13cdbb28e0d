#pragma once
// The actions that steer a chain: labels and jumps, side chains, switches and loops.
//
// jump_table: the labels of one action block tree, each naming the chain that starts there. Jumps
// and the chains of their table refer to each other; the collector and the graph reader's
// back-references handle the cycle.
//
// jump_action: continues at a label of its table (the empty label is `return`: the run ends). It
// has no successor, so nothing is ever appended behind it.
//
// meanwhile_action: runs its side chain until that chain ends or hands its continuation away, then
// goes on with `next` in the same run.
//
// switch_action: picks the chain of the case whose value equals the subject (in the script value
// order: neither is less), else the default (none ends the chain). while_action: answers its body
// while the condition is truthy, else `next`; the body's chain leads back to the while action.
//
// Saved class ids: "fenmoor::tallow::jump_table", "fenmoor::tallow::jump_action",
// "tallow::meanwhile_action", "tallow::switch_action", "tallow::while_action".

#include <unordered_map>
#include <utility>
#include <vector>

#include "tallow1/game/script/action.hpp"

namespace fenmoor::tallow {

class jump_table : public serializable {
public:
  jump_table() = default;
  explicit jump_table(deserializer& in);
  ~jump_table() override;

  // Enters the chain under the label; a label that already has a non-empty chain logs
  // "Duplicate label: %s" and is replaced.
  void define_label(const qstring& label, const gc_ptr<action>& chain);
  // The chain of the label, or null.
  gc_ptr<action> find(const qstring& label) const;

  // Visits every chain; an entry whose reference the visitor empties is removed.
  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;

  std::unordered_map<qstring, gc_ptr<action>> labels;
};

class jump_action : public action {
public:
  jump_action(qstring label_name, const gc_ptr<jump_table>& labels_table)
      : table(labels_table), label(std::move(label_name)) {}
  explicit jump_action(deserializer& in);
  ~jump_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  // The label's chain; none for the empty label, and none with "Jump label not defined: %s" logged
  // when the label has no chain.
  gc_ptr<action> execute() override;
  // Nothing follows a jump.
  void append(const gc_ptr<action>& tail) override;

  gc_ptr<jump_table> table;
  qstring label;
};

class meanwhile_action : public chained_action {
public:
  explicit meanwhile_action(const gc_ptr<action>& side) : side_chain(side) {}
  explicit meanwhile_action(deserializer& in);
  ~meanwhile_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  gc_ptr<action> execute() override;

  gc_ptr<action> side_chain;
};

class switch_action : public chained_action {
public:
  using case_entry = std::pair<quillon::value, gc_ptr<action>>;

  explicit switch_action(const expression& subject) : expr(subject) {}
  explicit switch_action(deserializer& in);
  ~switch_action() override;

  // Stores the chain under the value at its ordered place; an equal value already stored has its
  // chain replaced (replace) or kept (!replace).
  void set_case(const quillon::value& key, const gc_ptr<action>& chain, bool replace = true);
  // The chain of the case equal to v, or the default.
  gc_ptr<action> select(const quillon::value& v) const;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  gc_ptr<action> execute() override;

  expression expr;
  // Sorted by the script value order, keys unique.
  std::vector<case_entry> cases;
  gc_ptr<action> default_branch;

private:
  // The first case whose key is not less than v.
  std::size_t lower_bound(const quillon::value& v) const;
};

class while_action : public chained_action {
public:
  explicit while_action(const expression& condition) : expr(condition) {}
  explicit while_action(deserializer& in);
  ~while_action() override;

  void visit_references(reference_visitor visitor) override;
  void serialize(serializer& out) const override;
  gc_ptr<action> execute() override;

  expression expr;
  gc_ptr<action> body;
};

// Builders; every action made is registered with the collector.
gc_ptr<jump_action> make_jump_action(qstring label, const gc_ptr<jump_table>& table);
gc_ptr<meanwhile_action> make_meanwhile_action(const gc_ptr<action>& side_chain);
// A loop whose body (possibly empty) leads back to the loop; an empty body is the loop itself.
gc_ptr<while_action> make_while_action(const expression& condition, const gc_ptr<action>& body);
// A switch over the cases (in any order; a later equal value replaces an earlier one) whose every
// path, the no-match path included, continues with one join action, also its `next`: each distinct
// non-empty case chain gets the join appended once, an empty case chain and a missing default
// become the join.
gc_ptr<switch_action> make_switch_action(const expression& subject, const std::vector<switch_action::case_entry>& cases,
                                         const gc_ptr<action>& default_chain);

}  // namespace fenmoor::tallow
