// libFuzzer entry: the small text files of the interaction layer. The first byte chooses the
// reader of the rest: start-up hint files, effect files, keyboard layouts or achievement blocks.
// Each reads or fails with a parse error (an achievement block also with its data errors).

#include "core/lexer.hpp"
#include "core/token_scanner.hpp"
#include "tallow1/interaction/achievements.hpp"
#include "tallow1/interaction/controls_picture.hpp"
#include "tallow1/interaction/input_haptic.hpp"
#include "tallow1/interaction/loading_screen.hpp"
#include "tools/fuzz/fuzz_support.hpp"
#include "util/error.hpp"
#include "util/fs/path.hpp"
#include "util/fs/project_path.hpp"
#include "util_managed/persistent_data.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace fenmoor;
  fuzz::start_quietly();
  persistent_data::set_folder(fs::native_path(fuzz::scratch_folder()));
  // An empty project: achievement icons fall back to empty bitmaps.
  fs::set_project_path(fs::native_path(fuzz::scratch_folder()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fenmoor;
  if (size == 0) return 0;
  const std::string text = fuzz::input(data + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        tallow::startup_hint_lists lists;
        tallow::parse_startup_hints(text, lists);
        break;
      }
      case 1: {
        tallow::input_sys::haptic_effect effect;
        tallow::input_sys::parse_haptic_effect(effect, text, qstring("effects.txt"));
        break;
      }
      case 2: {
        tallow::input_sys::keyboard_layout_map layout;
        tallow::input_sys::parse_keyboard_layout(text, qstring("keyboard_layout.txt"), layout);
        break;
      }
      default: {
        const token_list tokens = tokenize(text, qstring("achievements.txt"));
        token_scanner scanner(tokens);
        while (!scanner.at_end()) {
          scanner.expect_keyword("achievement");
          tallow::read_achievement_block(scanner);
        }
        break;
      }
    }
  } catch (const parse_error&) {
  } catch (const data_error&) {
    // an achievement block's refused value
  }
  if (data[0] % 4 == 3) tallow::achievement_table::reset_for_testing();
  fuzz::clear_log();
  return 0;
}
