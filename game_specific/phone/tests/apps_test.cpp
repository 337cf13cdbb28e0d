// The app registry, the home menu, the message reader and list, the number toy and the ringtones,
// driven through their keypad masks (the phone writes them before each update).

#include <boost/container/throw_exception.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include <boost/exception/all.hpp>

#include "core/serialization/serializer.hpp"
#include "game_specific/phone/tests/phone_fixture.hpp"
#include "quillon/error.hpp"

namespace fenmoor::tallow {
namespace {

constexpr std::uint32_t ok = 1u << 11, cancel = 1u << 12, up = 1u << 2, down = 1u << 3;

class phone_apps_test : public testing::phone_test {
protected:
  template <class T>
  static qstring press(T& a, std::uint32_t keys) {
    a.keypad_pressed = keys;
    a.keypad_held = keys;
    const qstring result = a.update();
    a.keypad_pressed = a.keypad_held = 0;
    return result;
  }
  template <class T>
  static gc_ptr<T> reload(const gc_ptr<T>& a, int mode = serializer::text_mode) {
    return gc_ptr<T>(testing::read_stream(testing::write_stream(a, mode)));
  }
  template <class T>
  static gc_ptr<T> read_with_pos(const char* class_name, int pos) {
    const gc_ptr<T> a(create_app(qstring(class_name)));
    std::string text = testing::write_stream(a, serializer::text_mode);
    const std::size_t at = text.find(":pos ") + 5;
    text.replace(at, text.find_first_of(",\n]", at) - at, std::to_string(pos));
    return gc_ptr<T>(testing::read_stream(text));
  }
};

TEST_F(phone_apps_test, RegistrationKeepsEachIdOnceInRegistrationOrder) {
  const std::vector<qstring> before = app_ids();
  for (const qstring& id : before) EXPECT_EQ(std::count(before.begin(), before.end(), id), 1) << id.text();
  EXPECT_EQ(before.size(), app_registry().size());
  // The registry lasts as long as the process and has no way out: a new id for each run of this
  // test (--gtest_repeat) is one the registry has not seen.
  static int runs = 0;
  const qstring id("test_app_registered_twice_" + std::to_string(++runs));
  register_app(id, istring("First"), [] { return create_app(qstring("menu")); });
  register_app(id, istring("Second"), nullptr);
  ASSERT_EQ(app_ids().size(), before.size() + 1);
  EXPECT_EQ(app_ids().back(), id);
  EXPECT_EQ(app_registry().at(id).title.key(), qstring("Second"));
  EXPECT_EQ(create_app(id), nullptr);  // the replacing record has no factory
}

TEST_F(phone_apps_test, RegistryMakesFreshAppsByName) {
  const gc_ptr<app> a = create_app(qstring("menu")), b = create_app(qstring("menu"));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(create_app(qstring("messaging_app")), nullptr);
  EXPECT_EQ(create_app(qstring("::fenmoor::tallow::messaging_app")), nullptr);
  const std::pair<const char*, const char*> titles[] = {{"call", "Call"},
                                                        {"menu", "Menu"},
                                                        {"number_incrementor", "Number Incrementor"},
                                                        {"ringtone", "Select Ringtone"},
                                                        {"pexil", "Pexil"}};
  for (const auto& [id, title] : titles) {
    EXPECT_EQ(app_registry().at(qstring(id)).title.key(), qstring(title)) << id;
    EXPECT_TRUE(app_registry().at(qstring(id)).title.translate_flag()) << id;
  }
  // The keypad counts as a press without any device.
  a->keypad_pressed = up;
  EXPECT_TRUE(a->action_pressed(2));
  EXPECT_FALSE(a->action_pressed(3));
}

TEST_F(phone_apps_test, MenuWrapsCancelsOutAndStartsTheSelectedApp) {
  const gc_ptr<menu_app> m(create_app(qstring("menu")));
  ASSERT_EQ(m->entries.size(), 4u);
  EXPECT_EQ(m->entries[0].name, qstring("call"));
  EXPECT_EQ(m->entries[3].name, qstring("pexil"));
  EXPECT_FALSE(m->entries[2].icon.empty());
  struct row {
    int from;
    std::uint32_t keys;
    int to;
  } rows[] = {{0, up, 3}, {3, down, 0}, {1, up | down, 1}, {2, down, 3}};
  for (const row& r : rows) {
    m->selection = r.from;
    EXPECT_EQ(press(*m, r.keys), qstring()) << r.from;
    EXPECT_EQ(m->selection, r.to) << r.from;
  }
  m->selection = 2;
  EXPECT_EQ(press(*m, ok), qstring("number_incrementor"));
  EXPECT_EQ(press(*m, ok | cancel), qstring("quit"));
  // A loaded menu keeps its row, clamped.
  EXPECT_EQ(read_with_pos<menu_app>("menu", 9)->selection, 3);
  EXPECT_EQ(read_with_pos<menu_app>("menu", -2)->selection, 0);
  EXPECT_EQ(reload(m, serializer::binary_mode)->selection, 2);
}

TEST_F(phone_apps_test, MessagingWithAndWithoutMessages) {
  const gc_ptr<messaging_app> m = gc_new<messaging_app>();
  // No messages: yes, up and down change nothing; no leaves.
  EXPECT_EQ(press(*m, ok), qstring());
  EXPECT_EQ(press(*m, up), qstring());
  EXPECT_FALSE(m->open);
  EXPECT_EQ(m->selection, 0);
  EXPECT_EQ(press(*m, cancel), qstring("quit"));

  for (const char* who : {"Mum", "Dad", "Ada"}) {
    quillon::argument_list args;
    args.push_back(quillon::value(who));
    args.push_back(quillon::value(std::int32_t{7}));
    add_text_message(args);
  }
  ASSERT_EQ(phone_messages().size(), 3u);
  EXPECT_EQ(phone_messages()[2].sender.key(), qstring("Ada"));
  EXPECT_EQ(phone_messages()[2].text.key(), qstring("7"));
  press(*m, up);
  EXPECT_EQ(m->selection, 2);
  press(*m, ok);
  EXPECT_TRUE(m->open);
  // No and yes in one tick close the message and open it again.
  press(*m, ok | cancel);
  EXPECT_TRUE(m->open);
  EXPECT_EQ(press(*m, cancel), qstring());
  EXPECT_FALSE(m->open);
  EXPECT_EQ(press(*m, cancel), qstring("quit"));

  // A saved selection beyond a shorter list is clamped; an open view with no messages draws none.
  m->selection = 2;
  m->open = true;
  const std::string saved = testing::write_stream(m, serializer::binary_mode);
  phone_messages().resize(1);
  EXPECT_EQ(gc_ptr<messaging_app>(testing::read_stream(saved))->selection, 0);
  clear_phone_messages();
  EXPECT_NO_THROW(m->draw(glasswing::draw_context(canvas_)));
}

TEST_F(phone_apps_test, MessageListSavesAndFailsCleanly) {
  EXPECT_THROW(add_text_message(quillon::argument_list(quillon::value("only"))),
               boost::container::out_of_range);  // "vector::at out of range"
  EXPECT_TRUE(phone_messages().empty());
  add_text_message(quillon::value("Mum"), quillon::value("Come home"));
  add_text_message(quillon::value("Ada"), quillon::value("Hi"));
  for (int mode : {serializer::text_mode, serializer::binary_mode}) {
    std::string out;
    {
      serializer s(out, "test", mode);
      write_phone_messages(s);
      s.finish();
    }
    const std::vector<phone_message> before = phone_messages();
    clear_phone_messages();
    deserializer d(out, qstring("test"), "messages");
    EXPECT_TRUE(read_optional_phone_messages(d));
    ASSERT_EQ(phone_messages().size(), 2u);
    EXPECT_EQ(phone_messages()[0].sender.key(), before[0].sender.key());
    EXPECT_EQ(phone_messages()[1].text.key(), qstring("Hi"));
    if (mode == serializer::text_mode) {
      EXPECT_LT(out.find(":sender "), out.find(":text ")) << out;
      std::string swapped = out;
      swapped.replace(swapped.find(":sender "), 8, ":sendor ");
      deserializer bad(swapped, qstring("test"), "messages");
      EXPECT_ANY_THROW(read_optional_phone_messages(bad));
      EXPECT_EQ(phone_messages().size(), 2u);  // the old list stays
    }
  }
}

TEST_F(phone_apps_test, NumberLabels) {
  struct row {
    std::int32_t n;
    const char* label;
  } rows[] = {
      {0, "Even"},
      {1, "Power of Two"},
      {2, "Prime Number"},
      {3, "Mersenne Prime"},
      {4, "Power of Two"},
      {5, "Prime Number"},
      {6, "Even"},
      {7, "Mersenne Prime"},
      {8, "Power of Two"},
      {9, "Odd"},
      {25, "Odd"},
      {31, "Mersenne Prime"},
      {127, "Mersenne Prime"},
      {128, "Power of Two"},
      {666, "Number of the Beast!"},
      {667, "Odd"},
      {2047, "Odd"},
      {8191, "Mersenne Prime"},
      {1 << 30, "Power of Two"},
      {INT_MAX, "Mersenne Prime"},
      {INT_MIN, "Power of Two"},
      {-1, "Odd"},
      {-7, "Odd"},
      {-2, "Even"},
      {-666, "Even"},
      {2147483629, "Prime Number"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(number_incrementor_app::number_label(r.n).key(), qstring(r.label)) << r.n;
    EXPECT_TRUE(number_incrementor_app::number_label(r.n).translate_flag());
  }
}

TEST_F(phone_apps_test, NumberToyCountsFadesAndShowsTheBeastInRed) {
  quillon::value& state = get_game_var(qstring("number_incrementor_state"));
  state = quillon::value(false);
  const gc_ptr<number_incrementor_app> a(create_app(qstring("number_incrementor")));
  EXPECT_EQ(get_game_var(qstring("number_incrementor_state")), quillon::value(0));
  EXPECT_EQ(a->number_text.text.key(), qstring("0"));
  EXPECT_EQ(a->label_fade, 255);

  get_game_var(qstring("number_incrementor_state")) = quillon::value(665);
  press(*a, ok);
  EXPECT_EQ(a->number_text.text.key(), qstring("666"));
  EXPECT_EQ(a->label_text.text.key(), qstring("Number of the Beast!"));
  EXPECT_EQ(a->label_text.format.color & 0xffffff, 0xff1b00u);
  EXPECT_EQ(device_->plays, 1);  // "Backgammon Piece 21"
  press(*a, ok);
  EXPECT_EQ(a->label_text.text.key(), qstring("Odd"));
  EXPECT_EQ(a->label_text.format.color & 0xffffff, 0xffffffu);
  // The label fades out over 51 updates; a press restarts it.
  for (int i = 0; i < 50; ++i) press(*a, 0);
  EXPECT_EQ(a->label_fade, 5);
  press(*a, 0);
  EXPECT_EQ(a->label_fade, 0);
  press(*a, 0);
  EXPECT_EQ(a->label_fade, 0);
  EXPECT_EQ(press(*a, ok | cancel), qstring("menu"));
  // Nothing of the app is saved; a loaded one shows the number.
  EXPECT_EQ(reload(a)->number_text.text.key(), qstring("667"));
  // A true value that is no integer fails with the script's type error.
  get_game_var(qstring("number_incrementor_state")) = quillon::value("many");
  EXPECT_THROW(a->refresh(), quillon::error);
}

TEST_F(phone_apps_test, RingtonesChoosePlayAndMove) {
  const gc_ptr<ringtone_app> a(create_app(qstring("ringtone")));
  ASSERT_EQ(a->entries.size(), 2u);
  a->selection = 1;
  // OK with up and down in the same tick: the tone is chosen, then the selection still moves.
  EXPECT_EQ(press(*a, ok | up), qstring());
  EXPECT_EQ(get_game_var(qstring("ringtone")), quillon::value(qstring("old_bell")));
  EXPECT_EQ(a->selection, 0);
  EXPECT_EQ(device_->plays, 1);
  EXPECT_NE(exclusive_sound_stream, nullptr);
  press(*a, ok);
  EXPECT_EQ(get_game_var(qstring("ringtone")), quillon::value(qstring("chime")));
  EXPECT_EQ(press(*a, cancel), qstring("menu"));
  // The scripts' command plays the chosen tone.
  play_ringtone();
  EXPECT_EQ(device_->plays, 3);
  get_game_var(qstring("ringtone")) = quillon::value(3);
  EXPECT_THROW(play_ringtone(), quillon::error);

  EXPECT_EQ(read_with_pos<ringtone_app>("ringtone", 7)->selection, 1);
  // An empty catalogue: nothing to choose, an empty list drawn.
  ringtone_list().clear();
  const gc_ptr<ringtone_app> empty(create_app(qstring("ringtone")));
  EXPECT_EQ(press(*empty, ok | up | down), qstring());
  EXPECT_EQ(empty->selection, 0);
  EXPECT_NO_THROW(empty->draw(glasswing::draw_context(canvas_)));
}

TEST_F(phone_apps_test, RingtoneIconMarksTheChosenRow) {
  const gc_ptr<ringtone_app> a(create_app(qstring("ringtone")));
  const auto icon_pixels = [&](int row) {
    canvas_.data()->pixels.fill(0);
    a->draw(glasswing::draw_context(canvas_));
    int n = 0;
    for (int y = 64 * row + 32; y < 64 * row + 96; ++y)
      for (int x = 0; x < 64; ++x)
        if ((canvas_.data()->pixels(x, y) & 0xffffff) == 0xfad250u) ++n;  // the bell's face
    return n;
  };
  a->selection = 1;
  press(*a, ok);
  EXPECT_GT(icon_pixels(1), 0);
  EXPECT_EQ(icon_pixels(0), 0);
}

}  // namespace
}  // namespace fenmoor::tallow
