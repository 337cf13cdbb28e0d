#include "tallow1/interaction/hex_reversi_ai.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "util/predefined_names.hpp"

namespace fenmoor::tallow {

namespace {

// Counters that a saved table may bring in at their limit stay there instead of overflowing.
void saturating_increment(std::int32_t& n) noexcept {
  if (n < std::numeric_limits<std::int32_t>::max()) ++n;
}

}  // namespace

hex_reversi_stats& hex_reversi_opponent::find_or_add(const hex_reversi_state& position) {
  return wins.try_emplace(position).first->second;
}

bool hex_reversi_opponent::think() {
  hex_reversi_state s = state;
  std::vector<hex_reversi_state> path;
  std::vector<hex_cell> moves;
  hex_reversi_state child;

  // Descent. The root is never on the path: its own visit count only grows when an earlier
  // search reached it as a descendant.
  for (std::int32_t depth = 0;; ++depth) {
    moves = legal_moves(s);
    if (moves.empty() || depth >= max_depth) break;
    // log(0) is -infinity: under an unvisited position every visited child is skipped, so the
    // first unvisited child (or, when all are visited, the first move) is taken.
    const double log_visits = std::log(static_cast<double>(find_or_add(s).visits));
    hex_cell chosen = moves.front();
    double best = 0.0;
    for (const hex_cell& m : moves) {
      child = s;
      apply_move(child, m);
      const auto it = wins.find(child);
      if (it == wins.end()) {
        // Unvisited children come first, in legal_moves order.
        chosen = m;
        break;
      }
      const double n = it->second.visits;
      const double q = log_visits / n;
      if (q < 0) continue;
      const double value = std::sqrt(q) * curiosity + it->second.result / n;
      if (value > best) {  // strictly: ties keep the earlier move
        best = value;
        chosen = m;
      }
    }
    apply_move(s, chosen);
    path.push_back(s);
  }

  // Leaf evaluation; result[1] is black's, result[2] white's.
  double result[3] = {0.0, 0.0, 0.0};
  const hex_piece_count count = count_pieces(s);
  if (!moves.empty()) {
    // The depth limit ended the descent: score the piece share between 0.25 and 0.75. (A position
    // with a legal move holds pieces of both colours, so the sum is not 0.)
    const double total = static_cast<double>(count.black) + count.white;
    result[1] = 0.25 + 0.5 * count.black / total;
    result[2] = 0.25 + 0.5 * count.white / total;
  } else if (count.black > count.white) {
    result[1] = 1.0;
  } else if (count.black < count.white) {
    result[2] = 1.0;
  } else {
    result[1] = result[2] = 0.5;
  }

  // Back-up: every position is credited with the result of the player who moved into it.
  for (hex_reversi_state& p : path) {
    const double credit = result[2 - (p.turn_number & 1)];
    hex_reversi_stats& e = wins.try_emplace(std::move(p)).first->second;
    saturating_increment(e.visits);
    e.result += credit;
  }

  saturating_increment(current_iteration);
  return current_iteration >= iteration_limit;
}

hex_cell hex_reversi_opponent::choose_move() const {
  const std::vector<hex_cell> moves = legal_moves(state);
  if (moves.empty()) FENMOOR_THROW(error("Hex reversi: no legal move to choose; the game is over"));
  hex_cell chosen = moves.front();
  double best = 0.0;
  hex_reversi_state child;
  for (const hex_cell& m : moves) {
    child = state;
    apply_move(child, m);
    const auto it = wins.find(child);
    const double mean = it == wins.end() ? 0.0 : it->second.result / it->second.visits;
    if (mean >= best) {  // ties go to the later move
      best = mean;
      chosen = m;
    }
  }
  return chosen;
}

void hex_reversi_opponent::set_position(const hex_reversi_state& position) {
  state = position;
  if (wins.size() > static_cast<std::size_t>(std::max<std::int32_t>(max_table_size, 0))) wins.clear();
  current_iteration = 0;
}

}  // namespace fenmoor::tallow

namespace fenmoor {

void field_codec<tallow::hex_reversi_opponent>::write(serializer& out,
                                                       const tallow::hex_reversi_opponent& opponent) {
  serialization_detail::encoder& e = out.encoder();
  e.begin_array();
  out.field(qstring::predefined(pn::state), opponent.state);
  out.write_field_name(qstring::predefined(pn::wins));
  e.begin_array();
  for (const auto& [key, stats] : opponent.wins) {
    e.begin_array();
    out.write(key);
    e.begin_array();
    out.write(stats.result);
    out.write(stats.visits);
    e.end_array();
    e.end_array();
  }
  e.end_array();
  out.field(qstring::predefined(pn::curiosity), opponent.curiosity);
  out.field(qstring::predefined(pn::max_depth), opponent.max_depth);
  out.field(qstring::predefined(pn::max_table_size), opponent.max_table_size);
  out.field(qstring::predefined(pn::current_iteration), opponent.current_iteration);
  // The iteration limit travels under the same name as the iteration count.
  out.field(qstring::predefined(pn::current_iteration), opponent.iteration_limit);
  out.write_field_name(qstring::predefined(pn::evaluator));
  e.end_array();
}

void field_codec<tallow::hex_reversi_opponent>::read(deserializer& in,
                                                      tallow::hex_reversi_opponent& opponent) {
  serialization_detail::decoder& d = in.decoder();
  tallow::hex_reversi_opponent loaded;
  d.begin_array();
  in.field(qstring::predefined(pn::state), loaded.state);
  in.expect_field(qstring::predefined(pn::wins));
  d.begin_array();
  while (!d.next_is_end()) {
    tallow::hex_reversi_state key;
    tallow::hex_reversi_stats stats;
    d.begin_array();
    in.read(key);
    d.begin_array();
    in.read(stats.result);
    in.read(stats.visits);
    d.end_array();
    d.end_array();
    loaded.wins.try_emplace(std::move(key), stats);  // a board met again keeps its first entry
  }
  d.end_array();
  in.field(qstring::predefined(pn::curiosity), loaded.curiosity);
  in.optional_field(qstring::predefined(pn::max_moves), loaded.max_depth);
  in.optional_field(qstring::predefined(pn::max_depth), loaded.max_depth);
  in.field(qstring::predefined(pn::max_table_size), loaded.max_table_size);
  loaded.current_iteration = 0;
  loaded.iteration_limit = 0;
  in.optional_field(qstring::predefined(pn::current_iteration), loaded.current_iteration);
  in.optional_field(qstring::predefined(pn::current_iteration), loaded.iteration_limit);
  const qstring evaluator = qstring::predefined(pn::evaluator);
  if (d.next_is_field_name() && d.peek_field_name() == evaluator) {
    d.read_field_name();
    // Written without a value; should a record carry one, it is of no use here.
    if (!d.next_is_end()) in.skip_value();
  }
  d.end_array();
  opponent = std::move(loaded);
}

}  // namespace fenmoor
