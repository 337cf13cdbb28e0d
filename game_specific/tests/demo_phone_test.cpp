// The demo's phones, as a player uses them: "Call" picked in a level that has a phone brings a
// message from home and rings the phone, also before any ringtone was chosen.

#include "brindle/tests/demo_game_fixture.hpp"
#include "game_specific/phone/app.hpp"
#include "game_specific/phone/home_apps.hpp"
#include "tallow1/game/driver/text_messages.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

using demo_phone = demo_game;

TEST_F(demo_phone, a_call_in_a_level_with_a_phone_brings_a_message_and_rings_with_the_first_ringtone) {
  for (const char* level : {"demo", "depths"}) {
    SCOPED_TRACE(level);
    game::run_title_screen(qstring());
    game::enter_level(qstring(level), qstring("e0"));
    tick(3);
    ASSERT_EQ(game::get_current_level()->name, qstring(level));
    ASSERT_FALSE(game::get_game_var(qstring("ringtone")).to_bool()) << "no ringtone chosen yet";
    const std::size_t before = phone_messages().size();
    fenmoor::testing::recording_logger log;
    const gc_ptr<app> call = create_app(qstring("call"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->update(), qstring("quit"));
    EXPECT_EQ(phone_messages().size(), before + 1);
    EXPECT_EQ(game::get_game_var(qstring("ringtone")), quillon::value(qstring("chime")));
    for (const auto& [severity, text] : log.messages()) EXPECT_NE(severity, int(log_level::err)) << text;
  }
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
