#include "tallow1/interaction/input_system.hpp"

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/interaction/input_channel.hpp"

#include "tallow1/interaction/tests/input_test_support.hpp"
#include "util/error.hpp"

#include <set>

namespace fenmoor::tallow::input_sys {
namespace {

using namespace testing;

class input_system : public input_test {
protected:
  void TearDown() override {
    joystick_list_instance.reset();
    input_test::TearDown();
  }

  std::vector<std::string> info_lines() const {
    std::vector<std::string> out;
    for (const auto& [level, line] : log_.snapshot()) {
      if (level != log_level::nfo) continue;
      const std::string text = line.substr(line.find("] ") + 2, line.size() - line.find("] ") - 3);
      // The settings store's writer thread logs its writes whenever it gets to them.
      if (text.rfind("Writing file", 0) != 0) out.push_back(text);
    }
    return out;
  }
};

TEST_F(input_system, DemoMappingDatabaseLoads) {
  // SDL counts only mappings it did not have yet, so a repeated run of this test adds none.
  const int added = load_gamepad_mappings();
  EXPECT_TRUE(added == 3 || added == 0) << added;
  EXPECT_EQ(info_lines(), std::vector<std::string>{"Added " + std::to_string(added) + " game controller mappings."});
  for (const char* guid :
       {"03000000fe0f00000100000000000000", "03000000fe0f00000200000000000000", "03000000fe0f00000300000000000000"}) {
    char* mapping = SDL_GetGamepadMappingForGUID(SDL_StringToGUID(guid));
    ASSERT_TRUE(mapping) << guid;
    EXPECT_NE(std::string(mapping).find(",a:b0,"), std::string::npos) << mapping;
    SDL_free(mapping);
  }
}

TEST_F(input_system, MissingOrEmptyDatabase) {
  EXPECT_EQ(add_gamepad_mappings("# no controllers\n"), 0);
  EXPECT_EQ(info_lines(), std::vector<std::string>{"Added 0 game controller mappings."});
  fs::set_project_path(fs::native_path(folder_.path()));
  EXPECT_THROW(load_gamepad_mappings(), file_not_found);
}

TEST_F(input_system, StartAndShutDown) {
  config::set("input.keyboard.help", "raw_key.H");
  config::set_bool("haptic", false);
  virtual_joystick stick;
  start_input();
  load_haptics_setting();
  EXPECT_FALSE(haptics_enabled);
  ASSERT_TRUE(find_device(-1));
  EXPECT_EQ(mapped_channel(help), (raw_input_channel{raw_key, 0, SDL_SCANCODE_H, 0}));
  EXPECT_GE(opened_joystick_count(), 1);

  // A second start shares the list of the first.
  const joystick_list_handle first = joystick_list_instance;
  start_input();
  EXPECT_EQ(joystick_list_instance, first);

  log_.clear();
  shut_down_input();
  EXPECT_FALSE(joystick_list_instance);
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(info_lines(), (std::vector<std::string>{"Shutting down input...", "Input successfully shut down."}));
  EXPECT_GE(opened_joystick_count(), 1);  // the test still holds the first handle
}

// The controls picture reads this file: every entry must name a key and lie inside its 208 x 64 area.
TEST_F(input_system, DemoKeyboardLayoutNamesRealKeys) {
  const std::string text = fs::read_text(fs::project_path(), "keyboard_layout.txt");
  lexer_options options;
  options.hash_comments = options.slash_comments = true;
  const token_list tokens = tokenize(text, qstring("keyboard_layout.txt"), options);
  token_scanner s(tokens);
  std::set<int> keys;
  while (!s.at_end()) {
    const qstring name = s.expect_word();
    const int scancode = scancode_from_name(name);
    const std::int64_t l = s.read_integer(), t = s.read_integer(), r = s.read_integer(), b = s.read_integer();
    EXPECT_NE(scancode, 0) << name;
    EXPECT_TRUE(keys.insert(scancode).second) << name;
    EXPECT_TRUE(0 <= l && l < r && r <= 208 && 0 <= t && t < b && b <= 64) << name;
  }
  // Every key of the keyboard's default rows that the demo keyboard has is there.
  for (const SDL_Scancode k : {SDL_SCANCODE_LEFT, SDL_SCANCODE_A, SDL_SCANCODE_Z, SDL_SCANCODE_LCTRL,
                               SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F1})
    EXPECT_TRUE(keys.count(k)) << k;
  EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace fenmoor::tallow::input_sys
