/*
 * Makes a character follow another character, or walk to a tagged cell, by planning over the tile
 * map and setting its inputs. Each update finds the cell the character stands on and, when a new
 * plan is due, has find_route search the moves that nav_map offers. The first cell of the route is
 * kept as local_target, and steer turns it into inputs or a layer change; reaching it triggers the
 * next plan. frame counts updates since the last planning, and so paces retries and gives up on
 * cells that take too long.
 */
#include "tallow1/game/entity/follow_controller.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <boost/lexical_cast.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "core/serialization/serializable_class.hpp"
#include "core/serialization/serializer.hpp"
#include "core/serialization/shared_codecs.hpp"
#include "tallow1/game/entity/character.hpp"
#include "tallow1/game/level/level.hpp"
#include "tallow1/game/level/level_state.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "tallow1/game/world/world_host.hpp"

namespace fenmoor::tallow {

namespace {

const serializable_class_for<follow_controller> follow_controller_class("::fenmoor::tallow::follow_controller");

struct follow_names {
  qstring target{"target"};
  qstring target_cell{"target_cell"};
  qstring local_target{"local_target"};
  qstring frame{"frame"};
  qstring jump_flag{"jump_flag"};
  qstring path_has_jumps{"path_has_jumps"};
  qstring hd{"hd"};
  qstring hD{"hD"};
  qstring hj{"hj"};
  qstring idle{"idle"};
  qstring walk{"walk"};
  qstring run{"run"};
  qstring hang{"hang"};
  qstring jump{"jump"};
  qstring pray{"pray"};
};
const follow_names& follow_controller_name_table() {
  static const follow_names n;
  return n;
}

// Rounds down for negative values too, where plain division would merge the cells on both sides of
// zero: -1 and -256 give -1, -257 gives -2.
std::int32_t floor_div256(std::int32_t v) { return v >= 0 ? v / 256 : -((255 - v) / 256); }
int sign(std::int64_t v) { return (v > 0) - (v < 0); }

nav_cell cell_of(const entity& e) { return {floor_div256(e.pos.x), floor_div256(e.pos.y), e.layer}; }

struct cell_hash {
  std::size_t operator()(const nav_cell& c) const noexcept {
    // Going through uint32_t keeps a negative coordinate from filling the upper half of h with
    // sign bits.
    std::uint64_t h = static_cast<std::uint32_t>(c.x);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(c.y);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(c.z);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// The search's Fibonacci heap over the node records, by index. Its tie rules decide which of the
// routes of equal cost is found: new roots go to the front of the root list and become the top
// only when strictly lower; consolidation walks the roots from the front, the later of two equal
// roots becomes the parent, and the new top is the last lowest root met.
class route_search {
public:
  route_search(const nav_map& map, const nav_cell& start, const nav_cell& goal) : map_(map), goal_(goal) {
    nodes_.reserve(512);
    index_.reserve(512);
    const int s = add_node(start, start, 0);
    nodes_[s].state = open;
    insert(s);
  }

  // Dijkstra's search: f equals g, with no estimate of the remaining distance. It ends as soon as
  // a move reaches the goal, before the goal is ever extracted. A goal equal to the start gives
  // the empty route, as no move back can beat the start's cost of 0; so does a goal not reached
  // within nav_cost_limit.
  std::vector<nav_cell> run() {
    std::vector<nav_move> moves;
    while (top_ >= 0) {
      const int c = extract_top();
      if (nodes_[c].f > nav_cost_limit) break;  // every later cell costs at least as much
      moves.clear();
      map_.moves(nodes_[c].cell, moves);
      for (const nav_move& m : moves) {
        const std::int32_t g = nodes_[c].g + m.cost;
        int i;
        const auto found = index_.find(m.to);
        if (found == index_.end()) {
          i = add_node(m.to, nodes_[c].cell, g);
        } else {
          i = found->second;
          // On equal cost the earlier parent stays, which makes the order of nav_map::moves matter
          // for the route chosen.
          if (g >= nodes_[i].g) continue;
          nodes_[i].g = g;
          nodes_[i].parent = nodes_[c].cell;
        }
        nodes_[i].f = g;
        // Tested after cost and parent are recorded, because route follows the parent link of the
        // goal itself.
        if (m.to == goal_) return route(i);
        if (nodes_[i].state == unseen) {
          nodes_[i].state = open;
          insert(i);
        } else if (nodes_[i].state == open) {
          decrease(i);
        }
      }
      // During the loop c is already out of the heap yet still marked open. decrease is not called
      // on it, because moves cost at least 1 and a move back to c fails the g test.
      nodes_[c].state = closed;
    }
    return {};
  }

private:
  enum : std::uint8_t { unseen, open, closed };
  static constexpr int max_degree = 100;

  // parent is the previous cell on the route, whereas up, prev, next and the child indices are
  // heap links. An index of -1 means none.
  struct node {
    nav_cell cell;
    nav_cell parent;
    std::int32_t g = 0;
    std::int32_t f = 0;
    std::uint8_t state = unseen;
    int up = -1;  // heap parent
    int prev = -1;
    int next = -1;
    int first_child = -1;
    int last_child = -1;
    int degree = 0;
  };

  int add_node(const nav_cell& cell, const nav_cell& parent, std::int32_t g) {
    const int i = static_cast<int>(nodes_.size());
    node n;
    // Both cells are copied before push_back, since parent may refer into nodes_ and growth would
    // leave it dangling. cell is used again afterwards, so callers must not pass one that lives in
    // nodes_.
    n.cell = cell;
    n.parent = parent;
    n.g = g;
    n.f = g;
    nodes_.push_back(n);
    index_.emplace(cell, i);
    return i;
  }

  // Follows parents back from the goal and reverses the result. The start is left out, so start A,
  // then B, then goal C gives [B, C] and route[0] is the first step to take. The step count bounds
  // the walk.
  std::vector<nav_cell> route(int goal) const {
    std::vector<nav_cell> r;
    const nav_cell& start = nodes_.front().cell;
    nav_cell at = nodes_[goal].cell;
    for (std::size_t steps = 0; at != start && steps <= nodes_.size(); ++steps) {
      r.push_back(at);
      at = nodes_[index_.at(at)].parent;
    }
    std::reverse(r.begin(), r.end());
    return r;
  }

  // --- the root list and child lists (doubly linked, first and last kept) ---

  void unlink(int i, int& first, int& last) {
    // first and last must be the ends of the list that holds i, either the roots or the children
    // of its heap parent; they are corrected when i was at an end.
    node& n = nodes_[i];
    if (n.prev >= 0) nodes_[n.prev].next = n.next; else first = n.next;
    if (n.next >= 0) nodes_[n.next].prev = n.prev; else last = n.prev;
    n.prev = n.next = -1;
  }
  void push_front(int i, int& first, int& last) {
    node& n = nodes_[i];
    n.prev = -1;
    n.next = first;
    if (first >= 0) nodes_[first].prev = i; else last = i;
    first = i;
  }
  void push_back(int i, int& first, int& last) {
    node& n = nodes_[i];
    n.next = -1;
    n.prev = last;
    if (last >= 0) nodes_[last].next = i; else first = i;
    last = i;
  }
  // Moves every child of i to the end of the root list.
  void children_to_roots(int i) {
    for (int ch = nodes_[i].first_child; ch >= 0;) {
      // Read first, because push_back overwrites the child's next link.
      const int after = nodes_[ch].next;
      nodes_[ch].up = -1;
      push_back(ch, roots_first_, roots_last_);
      ch = after;
    }
    nodes_[i].first_child = nodes_[i].last_child = -1;
    nodes_[i].degree = 0;
  }

  void insert(int i) {
    push_front(i, roots_first_, roots_last_);
    if (top_ < 0 || nodes_[i].f < nodes_[top_].f) top_ = i;
  }

  int extract_top() {
    // Needs a non-empty heap, which run checks through top_. The node leaves the heap but stays in
    // nodes_, so the returned index remains valid.
    const int t = top_;
    unlink(t, roots_first_, roots_last_);
    children_to_roots(t);
    consolidate();
    return t;
  }

  // The caller has already lowered f. The node moves to the front of the roots and, unlike in the
  // textbook heap, hands all its children to the root list and consolidates at once.
  void decrease(int i) {
    node& n = nodes_[i];
    if (n.up >= 0) {
      node& p = nodes_[n.up];
      unlink(i, p.first_child, p.last_child);
      // degree must match the number of children, as consolidate pairs roots by it.
      --p.degree;
      n.up = -1;
    } else {
      unlink(i, roots_first_, roots_last_);
    }
    push_front(i, roots_first_, roots_last_);
    children_to_roots(i);
    if (nodes_[i].f < nodes_[top_].f) top_ = i;
    consolidate();
  }

  // Merges roots until no two share a degree, using table to remember the root seen for each
  // degree. For fresh roots with f 5, 3, 5 from the front, the second takes the first as a child
  // and moves to degree 1, the third stays at degree 0, and the second becomes the top.
  void consolidate() {
    std::array<int, max_degree> table;
    table.fill(-1);
    for (int x = roots_first_; x >= 0;) {
      // Saved before merging, which may move x into a child list. The saved root has not been
      // visited yet, so no merge in this step touches its place.
      const int after = nodes_[x].next;
      int d = nodes_[x].degree;
      // Roots that reach the last table slot are no longer merged, which keeps the index in range.
      while (d < max_degree - 1 && table[d] >= 0) {
        const int y = table[d];  // met earlier in the walk
        const bool y_wins = nodes_[y].f < nodes_[x].f;
        const int parent = y_wins ? y : x;
        const int child = y_wins ? x : y;
        unlink(child, roots_first_, roots_last_);
        nodes_[child].up = parent;
        push_back(child, nodes_[parent].first_child, nodes_[parent].last_child);
        ++nodes_[parent].degree;
        table[d] = -1;
        ++d;
        x = parent;
      }
      table[d] = x;
      x = after;
    }
    top_ = -1;
    for (int r = roots_first_; r >= 0; r = nodes_[r].next)
      if (top_ < 0 || nodes_[r].f <= nodes_[top_].f) top_ = r;
  }

  const nav_map& map_;
  nav_cell goal_;
  std::vector<node> nodes_;
  boost::unordered_flat_map<nav_cell, int, cell_hash> index_;
  int roots_first_ = -1;
  int roots_last_ = -1;
  int top_ = -1;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The map as the search sees it

const map_cell& nav_map::cell(const nav_cell& c) const { return map_.get_cell({c.x, c.y}, c.z); }

std::uint8_t nav_map::nav_byte(const nav_cell& c) const { return cell(c).edge_summary[0]; }

// Rows grow downwards, so the supporting floor is looked up at y + 1. A partial cell carries a
// character by itself; a wall excludes the cell whatever its other bits say.
bool nav_map::standable(const nav_cell& c) const {
  const std::uint8_t b = nav_byte(c);
  if (b & nav_bits::wall) return false;
  return (b & nav_bits::partial) != 0 || (nav_byte({c.x, c.y + 1, c.z}) & nav_bits::floor_top) != 0;
}

// Drops a cell in the air to the ground beneath it, trying the cell and the three below. If none
// will do, the cell four below is returned untested, so callers that need a standable one must
// check.
nav_cell nav_map::stand_cell(const nav_cell& c) const {
  for (int dy = 0; dy < 4; ++dy) {
    const nav_cell at{c.x, c.y + dy, c.z};
    if (standable(at)) return at;
  }
  return {c.x, c.y + 4, c.z};
}

void nav_map::moves(const nav_cell& c, std::vector<nav_move>& out) const {
  const follow_names& n = follow_controller_name_table();
  const map_cell& here = cell(c);
  for (const auto& tag : here.tags) {
    // The tag list ends at the first empty tag.
    if (tag[0].empty()) break;
    if (tag[0] == n.hd) {
      out.push_back({{c.x, c.y, c.z - 1}, 1});
    } else if (tag[0] == n.hD) {
      out.push_back({{c.x, c.y, c.z + 1}, 1});
    } else if (tag[0] == n.hj) {
      // The jump offset is relative to this cell, and lexical_cast throws if a tag does not hold a
      // whole number.
      const auto dx = boost::lexical_cast<std::int32_t>(tag[1].text());
      const auto dy = boost::lexical_cast<std::int32_t>(tag[2].text());
      out.push_back({{c.x + dx, c.y + dy, c.z}, 8});
    }
  }
  const std::uint8_t b = here.edge_summary[0];
  for (const auto& [dx, slope] : {std::pair{-1, nav_bits::rises_left}, std::pair{+1, nav_bits::rises_right}}) {
    // Takes the first standable cell on each side, from the top down. From (5, 7) without a slope,
    // the left side tries (4, 7), (4, 8) and (4, 9); with rises_left it starts at (4, 6).
    for (int y = (b & slope) ? c.y - 1 : c.y; y <= c.y + 2; ++y) {
      const nav_cell to{c.x + dx, y, c.z};
      if (standable(to)) {
        out.push_back({to, 1});
        break;
      }
    }
  }
}

std::vector<nav_cell> find_route(const nav_map& map, const nav_cell& start, const nav_cell& goal) {
  return route_search(map, start, goal).run();
}

// ---------------------------------------------------------------------------------------------
// follow_controller

follow_controller::follow_controller(const gc_ptr<action>& callback_, const gc_ptr<character_controller>& next_,
                                     const gc_ptr<character>& target_, const qstring& tag)
    : action_controller(callback_, next_), target(target_) {
  // The tag matters just when there is no character to follow. Without a running level,
  // target_cell keeps its default.
  if (!target && !tag.empty()) {
    const gc_ptr<level_state> running = current_running_level();
    if (running && running->level) target_cell = running->level->get_tag_position(tag);
  }
}

follow_controller::follow_controller(deserializer& in) : action_controller(in) {
  const follow_names& n = follow_controller_name_table();
  in.field(n.target, target);
  in.optional_field(n.target_cell, target_cell);
  in.expect_field(n.local_target);
  // A null stands for having no current step, mirroring serialize.
  if (in.decoder().next_is_null()) {
    in.decoder().read_null();
  } else {
    nav_cell cell;
    in.read(cell);
    local_target = cell;
  }
  in.field(n.frame, frame);
  in.field(n.jump_flag, jump_flag);
  in.optional_field(n.path_has_jumps, path_has_jumps);
}

follow_controller::~follow_controller() = default;

void follow_controller::visit_references(reference_visitor visitor) {
  action_controller::visit_references(visitor);
  visitor(target);
}

void follow_controller::serialize(serializer& out) const {
  action_controller::serialize(out);
  const follow_names& n = follow_controller_name_table();
  out.field(n.target, target);
  out.field(n.target_cell, target_cell);
  out.write_field_name(n.local_target);
  if (local_target)
    out.write(*local_target);
  else
    out.encoder().write_null();
  out.field(n.frame, frame);
  out.field(n.jump_flag, jump_flag);
  out.field(n.path_has_jumps, path_has_jumps);
}

void follow_controller::update(const gc_ptr<character>& cp) {
  const follow_names& n = follow_controller_name_table();
  const gc_ptr<follow_controller> self(this);
  character& c = *cp;
  const gc_ptr<level_state> level = c.get_level_state();
  if (!level || !level->tile_map) return;
  // Held until update returns, so the tile map stays locked for every read made through map.
  const resource_lock<tile_map_t> lock = level->tile_map.lock();
  const nav_map map(*lock);
  const nav_cell start = map.stand_cell(cell_of(c));

  // Passing to another layer: first reach the middle of the passage cell.
  if (local_target && *local_target == start && !(map.nav_byte(start) & (nav_bits::rises_left | nav_bits::rises_right))) {
    bool passage = false;
    for (const auto& tag : map.cell(start).tags) {
      if (tag[0].empty()) break;
      if (tag[0] == n.hd || tag[0] == n.hD) passage = true;
    }
    if (passage) {
      // h is the left edge of the cell. In column 3 it is 768: a character facing right keeps
      // walking up to x = 895, one facing left while x is above 896. Returning early holds back
      // planning, and with it the layer change, until the middle is reached.
      const std::int32_t h = local_target->x * 256;
      if (c.dir && c.pos.x <= h + 127) {
        c.input_vector = {1, 0};
        return;
      }
      if (!c.dir && c.pos.x > h + 128) {
        c.input_vector = {-1, 0};
        return;
      }
    }
  }

  // A jump decided on while planning waits here until the character no longer moves against its
  // facing direction. It then gets a horizontal speed of at least 16 and the flag is cleared, so
  // the signal is sent once.
  if (jump_flag) {
    if (c.dir && c.velocity.x >= 0) {
      c.velocity.x = std::max(c.velocity.x, 16);
      jump_flag = false;
      c.handle_signal(n.jump);
    } else if (!c.dir && c.velocity.x <= 0) {
      c.velocity.x = std::min(c.velocity.x, -16);
      jump_flag = false;
      c.handle_signal(n.jump);
    }
  }

  // Stops at the maximum instead of overflowing.
  if (frame < std::numeric_limits<std::int32_t>::max()) ++frame;

  bool plan = false;
  // New plans are made in these three states. In any other, such as a jump, the character keeps
  // steering for the step it already has.
  if (c.state == n.idle || c.state == n.walk || c.state == n.run) {
    if (!local_target) {
      // After a failed plan, the next search waits until frame reaches 16, so that an unreachable
      // target does not cost a search on every update.
      if (frame <= 15) return;
      plan = true;
    } else {
      plan = *local_target == start || frame > 15;
    }
  } else if (!local_target) {
    return;
  }

  if (plan) {
    // Arrival ends the controller when heading for a cell; a followed character has no such end
    // here.
    if (!target && start == target_cell) {
      finish(cp);
      return;
    }
    if (target && target->layer == c.layer) {
      const std::int64_t dx = static_cast<std::int64_t>(c.pos.x) - target->pos.x;
      const std::int64_t dy = static_cast<std::int64_t>(c.pos.y) - target->pos.y;
      // 512 * 512 is 262144, so this holds for distances below 512 units, or two cells. That
      // close, no new route is sought and any remaining step is still steered for. The 64-bit
      // differences keep the squares from overflowing.
      if (dx * dx + dy * dy <= 262143) {
        frame = 0;
        if (local_target) steer(c, map);
        return;
      }
    }
    const nav_cell goal = target ? map.stand_cell(cell_of(*target)) : target_cell;
    if (!map.standable(goal)) {
      local_target.reset();
      frame = 0;
      return;
    }
    const std::vector<nav_cell> route = find_route(map, start, goal);
    if (route.empty()) {
      local_target.reset();
      path_has_jumps = false;
    } else {
      // The first step needs a jump if it spans more than one column or climbs more than one row.
      // From (5, 7), the cell (6, 6) is walked to, while (7, 7) and (6, 5) are jumped to. Falling
      // two rows needs none.
      if (std::abs(route[0].x - start.x) > 1 || route[0].y < start.y - 1) jump_flag = true;
      local_target = route[0];
      path_has_jumps = false;
      for (std::size_t i = 1; i < route.size(); ++i) {
        // Looks at the steps after the first, and here a drop of two rows counts as well.
        if (std::abs(route[i].x - route[i - 1].x) > 1 || std::abs(route[i].y - route[i - 1].y) > 1) path_has_jumps = true;
      }
    }
    frame = 0;
    if (!local_target) return;
  }
  steer(c, map);
}

void follow_controller::steer(character& c, const nav_map&) {
  const follow_names& n = follow_controller_name_table();
  // Callers must make sure that local_target is set.
  const nav_cell to = *local_target;
  // Vertical input is given while hanging or jumping, towards the middle of the target row, hence
  // the 128.
  c.input_vector.y = (c.state == n.hang || c.state == n.jump) ? sign(static_cast<std::int64_t>(to.y) * 256 + 128 - c.pos.y) : 0;
  // input_vector.x still holds the value from before this call, as it is assigned further down.
  if (c.input_vector.x == 0 && target && target->animation == n.pray) c.input_vector.y = 1;
  // A step to another layer is carried out at once, leaving the horizontal input as it was.
  if (to.z != c.layer) {
    c.set_layer(to.z);
    return;
  }
  // Compares columns, so the input becomes 0 anywhere within the right one.
  c.input_vector.x = sign(static_cast<std::int64_t>(to.x) - floor_div256(c.pos.x));
  // The limit is just under four cells, measured horizontally.
  if (target && std::llabs(static_cast<std::int64_t>(target->pos.x) - c.pos.x) <= 1023 && !path_has_jumps)
    c.input_flags = 0x01;
}

}  // namespace fenmoor::tallow
