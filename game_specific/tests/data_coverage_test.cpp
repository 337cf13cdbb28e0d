// What the shipped demo data lets a player meet. The test reads the data as the game does (maps
// through the map reader, sprites through the sprite reader, scripts as text) and lists which
// content classes, scene-script statements, expression builtins, level-definition forms, map and
// sprite features and the achievements it lets a player earn. Everything the engine offers must be used somewhere, or stand in the
// short list of exceptions below with the reason a player never meets it. The list of what is
// used and unused is written to data_coverage.txt beside the test program (its build folder).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brindle/tests/demo_game_fixture.hpp"
#include "tallow1/game/entity/map_object.hpp"
#include "tallow1/game/script/expression_builtins.hpp"
#include "tallow1/game/script/script_classes.hpp"
#include "tallow1/game/level/tile_map.hpp"
#include "tallow1/game/level/tile_set.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/sprite.hpp"
#include "util/tests/test_output.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

namespace stdfs = std::filesystem;

// Features a player cannot meet, each with the reason. Kept short: anything else must be placed.
const std::map<std::string, std::string>& coverage_exceptions() {
  static const std::map<std::string, std::string> list = {
      {"class brindle::dance_action",
       "nothing creates it: the \"dance\" command only changes the dancer's state; a saved game alone may hold one"},
      {"class brindle::ride_to_action",
       "no horse of the demo rides by itself to a cell: the meadow's black horse runs, under its rider, between "
       "the two ends that turn it, and the arena's skeleton riders steer theirs with the ride alongside"},
      {"class messaging_app",
       "the phone's home menu lists no message reader and no app switches to it; a saved game alone may restore it"},
      {"builtin breakpoint", "a place for a developer's debugger to stop; it does nothing a player could see"},
      {"builtin cheats_enabled", "answers only with the developer's cheat code set; no player path depends on it"},
  };
  return list;
}

// The content classes and the ways each comes into a level: "c:" a spawn code of the maps, "s:" a
// script class (called in a "@spawn" text or a script, or derived from in a module), "w:" a
// command word of the scene scripts that creates it, "p:" made only by the object of that class.
struct class_row {
  const char* name;
  std::vector<const char*> ways;
};

const std::vector<class_row>& content_classes() {
  static const std::vector<class_row> rows = {
      {"brindle::fight_action", {"w:fight"}},
      {"brindle::guard_action", {"w:guard", "p:brindle::monsters::skeleton"}},
      {"brindle::dance_action", {}},
      {"brindle::flame_attack", {"w:launch_flame_attack"}},
      {"brindle::humanoid", {"c:npc", "c:npcs", "s:humanoid"}},
      {"brindle::fighter", {"c:xgladiator"}},
      {"brindle::player_character", {"c:xthief", "c:xamani", "c:e0"}},
      {"brindle::player_controller", {"p:brindle::player_character"}},
      {"brindle::ride_along_action", {"w:ride_along", "p:brindle::monsters::skeleton"}},
      {"brindle::ride_to_action", {"w:ride_to"}},
      {"brindle::critters::horse", {"c:chorse", "c:xamani"}},
      {"brindle::props::pony_tail_piece", {"p:brindle::player_character"}},
      {"brindle::props::pony_tail_bg_piece", {"p:brindle::player_character"}},
      {"brindle::critters::bird", {"s:bird"}},
      {"brindle::critters::camel", {"c:ccamel"}},
      {"brindle::critters::dopefish", {"c:cdopefish"}},
      {"brindle::critters::frog", {"s:frog"}},
      {"brindle::critters::goat", {"c:cgoat"}},
      {"brindle::critters::moth", {"c:cmoth", "c:cmy"}},
      {"brindle::critters::glowfish", {"c:cglowfish"}},
      {"brindle::critters::snail", {"s:snail"}},
      {"brindle::monsters::boar", {"c:mboar"}},
      {"brindle::monsters::bone_serpent_segment", {"p:brindle::monsters::bone_serpent_head"}},
      {"brindle::monsters::bone_serpent_head", {"c:mbserpent"}},
      {"brindle::monsters::fight_bone_serpent_action", {"w:pick_fight_with"}},
      {"brindle::monsters::fly", {"s:fly"}},
      {"brindle::monsters::giant_spider", {"c:mgspider"}},
      {"brindle::monsters::lurker", {"s:lurker"}},
      // The meadow's slime: a resting_slime, a mini_slime of the meadow's module.
      {"brindle::monsters::mini_slime", {"s:mini_slime", "s:make_meadow_slime"}},
      {"brindle::monsters::rock_crab", {"s:rock_crab"}},
      {"brindle::props::gas_cloud", {"c:fgascloud", "p:brindle::monsters::spore"}},
      {"brindle::monsters::shroom_hopper", {"s:shroom_hopper"}},
      {"brindle::monsters::scorpion", {"s:scorpion"}},
      {"brindle::monsters::skeleton", {"c:mskeleton", "s:skeleton"}},
      {"brindle::monsters::skeletal_centaur_mage", {"c:mscmage"}},
      {"brindle::monsters::skeletal_centaur_mage_skull_missile", {"p:brindle::monsters::skeletal_centaur_mage"}},
      {"brindle::monsters::snapper", {"c:msnapper"}},
      {"brindle::monsters::spider", {"s:spider"}},
      {"brindle::monsters::spider_thread", {"p:brindle::monsters::spider"}},
      {"brindle::monsters::spitter", {"s:spitter"}},
      {"brindle::monsters::spore", {"c:mspore"}},
      {"brindle::monsters::urchin", {"s:urchin"}},
      {"brindle::monsters::wasp", {"s:wasp", "p:brindle::monsters::hive"}},
      {"brindle::monsters::hive", {"s:hive"}},
      {"brindle::monsters::watcher", {"s:watcher"}},
      {"brindle::monsters::worm", {"c:mworm"}},
      {"brindle::props::bucket", {"c:pbucket"}},
      {"brindle::props::camera", {"s:camera"}},
      {"brindle::props::chest", {"c:pchest"}},
      {"brindle::props::elevator_platform", {"c:pelevatorp"}},
      {"brindle::props::elevator_button", {"c:pelevatorb", "c:pelevatorbu", "c:pelevatorbd"}},
      {"brindle::props::elevator_door", {"c:pelevatord"}},
      {"brindle::props::elevator_floor_display", {"c:pelevatord"}},
      {"brindle::props::eye_switch", {"c:peye_switch"}},
      {"brindle::props::explosion", {"c:fexplode"}},
      {"brindle::props::falling_platform", {"c:pfplatform", "s:falling_platform"}},
      {"brindle::props::fire", {"c:pfire", "s:fire"}},
      {"brindle::props::gargoyle", {"c:pgargoyle", "c:pgargoyle_offset"}},
      {"brindle::props::ghost_coffin", {"c:pgcoffin"}},
      {"brindle::props::ghost_light", {"c:pglight"}},
      {"brindle::props::glowing_mushroom", {"c:pgshroom", "c:prgshroom", "c:ppgshroom"}},
      {"brindle::props::grate", {"c:phgrate", "c:pvgrate", "c:ptvgrate"}},
      {"brindle::props::hot_air_balloon", {"c:pballoon"}},
      {"brindle::props::jar", {"c:pjar"}},
      {"brindle::props::lantern", {"c:plantern", "c:phlantern"}},
      {"brindle::props::lever", {"c:plever"}},
      {"brindle::props::moving_platform", {"c:pmplatform", "s:moving_platform"}},
      {"brindle::props::music_note_source", {"c:pmusic"}},
      {"brindle::props::phantasm_switch", {"c:ppswitch"}},
      {"brindle::props::book", {"c:pbook", "c:pb"}},
      {"brindle::props::sign", {"c:psign"}},
      {"brindle::props::candle", {"c:pcandle"}},
      {"brindle::props::water_wheel", {"c:pwwheel"}},
      {"brindle::props::slime_barrier", {"c:bs", "c:psbarrier"}},
      {"brindle::props::hole", {"c:dh"}},
      {"brindle::props::sinking_sand", {"c:pssand", "s:sinking_sand"}},
      {"brindle::props::slime_drip", {"s:slime_drip"}},
      {"brindle::props::spear_trap", {"c:pstrap"}},
      {"brindle::props::spike_ball", {"c:psball"}},
      {"brindle::props::thorn_bush", {"c:ptbush"}},
      {"brindle::props::tile_slot", {"c:ptslot"}},
      {"brindle::props::train", {"s:train"}},
      {"brindle::props::train_section", {"p:brindle::props::train"}},
      {"brindle::props::train_door", {"p:brindle::props::train"}},
      {"brindle::props::summoning_glow", {"c:pglow"}},
      {"brindle::props::volcano", {"s:volcano"}},
      {"brindle::npcs::ghost", {"c:nghost"}},
      {"brindle::monsters::wandering_shade", {"s:wandering_shade"}},
      {"wendlark::hostile_car", {"c:xhcar"}},
      {"wendlark::npcs::spectator", {"c:xspecl", "c:xspecr"}},
      // This game's own: the phone's message reader, and the script class the curios module
      // derives from the slime drip.
      {"messaging_app", {}},
      {"green_drip", {"s:green_drip"}},
  };
  return rows;
}

// Spawn codes and script classes of the engine's own classes (pickups, touch props, doors,
// emitters) and of the game's holiday egg: not content classes of the table.
bool engine_spawn_code(const std::string& code) {
  static const std::set<std::string> codes = {"xegg", "ppickup", "pemitter", "spawn", "door", "e0", "dd", "pt", "ptouch"};
  return codes.count(code) != 0;
}
bool engine_script_class(const std::string& name) { return name == "prop" || name == "touch_prop"; }

// ---- reading the scripts as tokens ------------------------------------------------------------

struct script_token {
  enum kind_t { word, string, number, symbol } kind;
  std::string text;
};

// Words, quoted strings, numbers and one-character symbols; comments start with '#' in scene
// scripts and with "//" in modules.
std::vector<script_token> script_tokens(const std::string& text) {
  std::vector<script_token> out;
  std::size_t i = 0;
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '\'' || c == '"') {
      std::string s;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        s += text[i];
      }
      ++i;
      out.push_back({script_token::string, s});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      out.push_back({script_token::number, text.substr(i, j - i)});
      i = j;
    } else if (word_char(c)) {
      std::size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      out.push_back({script_token::word, text.substr(i, j - i)});
      i = j;
    } else {
      out.push_back({script_token::symbol, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

std::string file_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<stdfs::path> files_in(const stdfs::path& folder, const std::string& extension) {
  std::vector<stdfs::path> out;
  if (stdfs::is_directory(folder))
    for (const auto& e : stdfs::directory_iterator(folder))
      if (e.path().extension() == extension) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- what the data uses -------------------------------------------------------------------------

// Maps and sprites that only the level-view demo (a test level no route reaches) uses.
bool test_level_file(const std::string& stem) {
  return stem == "view_demo" || stem == "view_hills" || stem == "demo_character";
}

struct usage {
  std::set<std::string> spawn_codes;      // first word of each spawn entry of every map tag
  std::set<std::string> script_calls;     // NAME of "NAME(" in "@spawn" texts and scripts
  std::set<std::string> script_words;     // every word of the scene scripts
  std::set<std::string> script_strings;   // every quoted string of the scene scripts
  std::set<std::string> features;         // "statement X", "builtin X", and the named features
  std::set<std::string> text_names;       // texts that books and scripts open
};

void read_tag(const std::string& tag, usage& u) {
  std::stringstream entries(tag);
  for (std::string entry; std::getline(entries, entry, ',');) {
    const std::string code = entry.substr(0, entry.find(':'));
    if (code.empty()) continue;
    u.spawn_codes.insert(code);
    std::vector<std::string> words;
    std::stringstream parts(entry);
    for (std::string w; std::getline(parts, w, ':');) words.push_back(w);
    if ((code == "pbook" || code == "pb") && words.size() > 1) u.text_names.insert(words[1]);
    if (code == "@spawn" && words.size() > 1) {
      for (const script_token& t : script_tokens(words[1]))
        if (t.kind == script_token::word) {
          u.script_calls.insert(t.text);
          break;
        }
    }
    for (std::size_t k = 1; k < words.size(); ++k)
      if (words[k] == "_p" || words[k] == "_a") u.features.insert("phantasmal objects");
  }
}

void read_map(resource_cache& cache, const std::string& name, usage& u) {
  const resource_lock<tile_map_t> map_lock(cache, qstring(name));
  const tile_map_t& map = *map_lock;
  const resource_lock<tile_set_t> set_lock = map.tile_set.lock();
  const tile_set_t& set = *set_lock;
  std::set<std::uint16_t> cells_in_grid(map.grid.begin(), map.grid.end());
  for (std::uint16_t index : cells_in_grid) {
    const map_cell& cell = map.cells.at(index);
    read_tag(cell.tag_string.text(), u);
    int filled = 0;
    for (int k = 0; k < 6; ++k) {
      if (cell.tiles[k] == 0) continue;
      ++filled;
      const tile_record& tile = set.get_tile(cell.tiles[k] - 1);
      if ((tile.tile_flags & 3) == 3) u.features.insert("light tiles");
      for (std::uint16_t f : tile.frames)
        if ((f >> 13) & 4) u.features.insert("transposed tiles");
      if (cell.slot_flags[k] & 0x30) u.features.insert("phase tiles");
    }
    if (filled > 1) u.features.insert("multi-tile cells");
  }
  // Water on the player's layer two cells deep over a floor: a player standing on its bottom is
  // under water head and all.
  const vector<int, 2> size = map.get_size();
  for (int x = 0; x < size.x; ++x)
    for (int y = 0, deep = 0; y < size.y; ++y) {
      const map_cell& cell = map.get_cell({x, y}, 0);
      if (cell.tile_flags[0] & 0x80) {
        ++deep;
      } else {
        if (deep >= 2 && cell.edge_summary[0] != 0) u.features.insert("deep water");
        deep = 0;
      }
    }
}

void read_sprite(const std::string& name, usage& u) {
  const resource_lock<sprite> lock(sprite_cache(), qstring(name));
  const sprite& s = *lock;
  for (const sprite_layer& l : s.layers) {
    if (!l.slot.empty()) u.features.insert("sprite layer slots");
    if (l.flags & 1) u.features.insert("unlit sprite layers");
    if (l.flags & 4) u.features.insert("additive sprite layers");
    if (l.flags & 2) u.features.insert("glow sprite layers");
  }
  for (const auto& [anim_name, anim] : s.animations)
    for (int d = 0; d < anim.direction_count(); ++d)
      for (int i = 0; i < anim.frame_count; ++i)
        for (const sprite_placement& p : anim.frames.at(i, d).layers)
          if ((p.image >> 13) & 4) u.features.insert("transposed placements");
}

const std::vector<std::string>& statement_keywords() {
  static const std::vector<std::string> words = {"label",  "jump",     "return",   "if", "else",
                                                 "switch", "cutscene", "meanwhile", "while"};
  return words;
}

void read_scene_script(const std::string& text, usage& u) {
  const std::vector<script_token> t = script_tokens(text);
  const std::set<std::string> builtins = [] {
    std::set<std::string> s;
    for (const qstring& n : expression_builtin_names()) s.insert(n.text());
    return s;
  }();
  for (std::size_t i = 0; i < t.size(); ++i) {
    const script_token& tok = t[i];
    if (tok.kind == script_token::string) u.script_strings.insert(tok.text);
    if (tok.kind != script_token::word) continue;
    u.script_words.insert(tok.text);
    const bool call = i + 1 < t.size() && t[i + 1].text == "(";
    if (call) u.script_calls.insert(tok.text);
    if (call && builtins.count(tok.text)) u.features.insert("builtin " + tok.text);
    // A statement starts a block, follows one, or follows the ':' of a case or a label.
    const bool at_statement = i == 0 || t[i - 1].text == ";" || t[i - 1].text == "{" || t[i - 1].text == "}" ||
                              t[i - 1].text == ":";
    if (at_statement && std::count(statement_keywords().begin(), statement_keywords().end(), tok.text))
      u.features.insert("statement " + tok.text);
    // "level NAME ? SUFFIX {": a set of levels by name expansion.
    if (tok.text == "level" && at_statement && i + 2 < t.size() && t[i + 2].text == "?")
      u.features.insert("level name expansion");
    // "zone NAME[, NAME.SUB...] : BASE": a zone that starts as a copy of another.
    if (tok.text == "zone" && at_statement) {
      std::size_t j = i + 1;
      while (j < t.size() && (t[j].kind == script_token::word || t[j].text == "," || t[j].text == ".")) ++j;
      if (j < t.size() && t[j].text == ":") u.features.insert("zone inheritance");
    }
    // Achievements the scripts unlock by name.
    if (tok.text == "unlock_achievement" && i + 1 < t.size() && t[i + 1].kind == script_token::string)
      u.features.insert("achievement " + t[i + 1].text);
    // Texts opened from scripts.
    if ((tok.text == "open_book" || tok.text == "show_scrolling_text") && i + 1 < t.size() &&
        t[i + 1].kind == script_token::string)
      u.text_names.insert(t[i + 1].text);
  }
}

void read_module(const std::string& text, usage& u) {
  const std::vector<script_token> t = script_tokens(text);
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i].kind == script_token::word && t[i + 1].text == "(") u.script_calls.insert(t[i].text);
}

class data_coverage : public demo_game {};

TEST_F(data_coverage, every_class_and_feature_of_the_engine_is_met_in_the_shipped_data) {
  const stdfs::path root = VELLORAN_SOURCE_DIR "/data/wendlark_demo";
  usage u;
  for (const stdfs::path& p : files_in(root / "maps", ".map"))
    if (!test_level_file(p.stem().string())) read_map(cache, p.stem().string(), u);
  for (const stdfs::path& p : files_in(root / "sprites", ".tallow_sprite"))
    if (!test_level_file(p.stem().string())) read_sprite(p.stem().string(), u);
  for (const stdfs::path& p : files_in(root / "scripts", ".script"))
    if (p.stem() != "view_demo") read_scene_script(file_text(p), u);
  for (const stdfs::path& p : files_in(root / "quillon", ".quillon")) read_module(file_text(p), u);

  // The achievements the game's code reports, each earned where the data gives its place: "Deep
  // Breath" under deep water (the pond and the pools were all one cell deep, and it could not be
  // earned), the two of the arcade game on the phone.
  if (u.features.count("deep water")) u.features.insert("achievement underwater_time");
  if (u.script_words.count("open_phone")) {
    u.features.insert("achievement casual_gamer");
    u.features.insert("achievement hardcore_gamer");
  }
  // The phase of a zone changes only through the phantasm switch; its cross-fade and the
  // phantasmal objects are met where one stands.
  if (u.spawn_codes.count("ppswitch")) u.features.insert("zone phase change");
  // An illustrated text: a text that a book or a script opens and that holds "[picture]".
  for (const std::string& name : u.text_names) {
    const std::string text = file_text(root / "text" / "en" / (name + ".txt"));
    const std::size_t open = text.find('[');
    if (open != std::string::npos && text.find(']', open) != std::string::npos)
      u.features.insert("illustrated text screen");
  }

  // A class counts as met when one of its ways is used; "p:" ways follow their maker.
  std::map<std::string, bool> met;
  for (int pass = 0; pass < 3; ++pass)
    for (const class_row& row : content_classes()) {
      bool used = false;
      for (const std::string way : row.ways) {
        const std::string what = way.substr(2);
        switch (way[0]) {
          case 'c': used |= u.spawn_codes.count(what) != 0; break;
          case 's': used |= u.script_calls.count(what) != 0; break;
          case 'w': used |= u.script_words.count(what) != 0; break;
          case 'p': used |= met[what]; break;
        }
      }
      met[row.name] = used;
    }
  // The table must follow the registries: every spawn code and script class of the program.
  std::set<std::string> table_ways;
  for (const class_row& row : content_classes())
    for (const std::string way : row.ways) table_ways.insert(way);
  for (const qstring& code : registered_spawn_codes())
    if (!engine_spawn_code(code.text())) {
      EXPECT_TRUE(table_ways.count("c:" + code.text())) << "spawn code " << code.text();
    }
  for (script_class_record* r = script_class_list(); r; r = r->next)
    if (!engine_script_class(r->name.text())) {
      EXPECT_TRUE(table_ways.count("s:" + r->name.text())) << "script class " << r->name.text();
    }
  for (const class_row& row : content_classes())
    for (const std::string way : row.ways)
      if (way[0] == 'c' && !engine_spawn_code(way.substr(2))) {
        EXPECT_NE(find_spawn_function(qstring(way.substr(2))), nullptr) << way;
      }

  // Everything offered, and whether it is used.
  std::vector<std::pair<std::string, bool>> offered;
  for (const class_row& row : content_classes()) offered.emplace_back(std::string("class ") + row.name, met[row.name]);
  for (const std::string& w : statement_keywords())
    offered.emplace_back("statement " + w, u.features.count("statement " + w) != 0);
  std::vector<std::string> builtin_names;
  for (const qstring& n : expression_builtin_names()) builtin_names.push_back(n.text());
  std::sort(builtin_names.begin(), builtin_names.end());
  for (const std::string& b : builtin_names) offered.emplace_back("builtin " + b, u.features.count("builtin " + b) != 0);
  for (const char* f : {"level name expansion", "zone inheritance", "zone phase change", "phantasmal objects",
                        "light tiles", "multi-tile cells", "phase tiles", "sprite layer slots", "transposed placements",
                        "unlit sprite layers", "additive sprite layers", "illustrated text screen"})
    offered.emplace_back(f, u.features.count(f) != 0);
  // Every achievement the demo lists can be earned in it.
  for (const qstring& a : achievement_table::names())
    offered.emplace_back("achievement " + a.text(), u.features.count("achievement " + a.text()) != 0);

  const std::filesystem::path report_file = ::fenmoor::testing::beside_test_program("data_coverage.txt");
  ::fenmoor::testing::say_where("What the data uses", report_file);
  std::ofstream report(report_file);
  for (const auto& [what, used] : offered) {
    const auto exception = coverage_exceptions().find(what);
    const bool excepted = exception != coverage_exceptions().end();
    report << (used ? "used      " : excepted ? "excepted  " : "UNUSED    ") << what
           << (excepted ? " (" + exception->second + ")" : std::string()) << "\n";
    EXPECT_TRUE(used || excepted) << what << " is offered by the engine but met nowhere in the shipped data";
    // An exception for something that is used is stale.
    EXPECT_FALSE(used && excepted) << what << " is used: its exception should go";
  }
  for (const auto& [what, reason] : coverage_exceptions())
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [&](const auto& o) { return o.first == what; }))
        << "exception for an unknown feature: " << what;
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
