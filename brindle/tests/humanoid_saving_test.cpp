/*
 * Checks that a humanoid written by the serializer can be read back, from text and binary streams,
 * from text cut back to the shape of an older save, and from damaged input. The tests start from
 * the same filled-in fighter, write it with write_stream and hand the result to read_stream. Some
 * edit the saved text in between, so they depend on field names standing behind four spaces and a
 * colon.
 */
#include "brindle/tests/level_harness.hpp"

namespace fenmoor::tallow::brindle::test {
namespace {

class humanoid_saving : public level_harness {
protected:
  // A fighter outside any level with every humanoid field away from its default, carrying a
  // lantern.
  gc_ptr<fighter> make_saved() {
    const gc_ptr<fighter> f = gc_new<fighter>(nullptr, 0, vector<int, 2>{40, 50}, 7, qstring("hero"), abilities::run);
    f->emotion = qstring("happy");
    f->substate = qstring("potion_speed");
    f->interact_flag = true;
    f->fighter_type = qstring("axe");
    f->reaction_time = 9;
    f->base_mhp = 14;
    f->xp = 3;
    f->heart_pieces = 2;
    f->z = 30;
    f->jump_start_y = -77;
    f->camera_y_dir = -1;
    f->regeneration_counter = 100;
    f->infravision_active = true;
    f->damage_bonus = 1;
    f->wet_items = {qstring("gem"), qstring("egg")};
    f->carried_object = gc_new<props::portable>(vector<int, 2>{40, 48}, 0, -1);
    f->add_child(f->carried_object);
    return f;
  }
};

TEST_F(humanoid_saving, every_field_survives_text_and_binary_round_trips) {
  for (const int mode : {serializer::text_mode, serializer::binary_mode}) {
    SCOPED_TRACE(mode);
    const gc_ptr<fighter> saved = make_saved();
    const gc_ptr<fighter> f = dynamic_pointer_cast<fighter>(read_stream(write_stream(saved, mode)));
    ASSERT_TRUE(f);
    // make_saved passes only run; the fighter adds the other two itself, and all three must come
    // back.
    EXPECT_EQ(f->caps, abilities::run | abilities::restrict_combat | abilities::fidget);
    EXPECT_EQ(f->emotion.text(), "happy");
    EXPECT_EQ(f->substate.text(), "potion_speed");
    EXPECT_TRUE(f->interact_flag);
    EXPECT_EQ(f->fighter_type.text(), "axe");
    // hp and mhp are the constructor's 12 while base_mhp was set to 14, so mixing them up would
    // show.
    EXPECT_EQ(std::vector<int>({f->reaction_time, f->base_mhp, f->xp, f->heart_pieces, f->z, f->jump_start_y,
                                f->camera_y_dir, f->regeneration_counter, f->damage_bonus, f->hp, f->mhp}),
              std::vector<int>({9, 14, 3, 2, 30, -77, -1, 100, 1, 12, 12}));
    EXPECT_TRUE(f->infravision_active);
    EXPECT_EQ(f->wet_items, (std::unordered_set<qstring>{qstring("gem"), qstring("egg")}));
    ASSERT_TRUE(f->carried_object);
    EXPECT_EQ(f->carried_object->parent.get(), f.get());
    EXPECT_EQ(f->script_id.text(), "hero");
  }
}

// Text of a saved humanoid with one field line replaced (the line starting with `field`, whole).
std::string replace_line(std::string text, const std::string& field, const std::string& by) {
  // Indentation, colon and closing space pin the whole name, so z cannot match a longer field that
  // starts with z.
  const std::size_t at = text.find("    :" + field + " ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no field " << field;
    return text;
  }
  const std::size_t end = text.find('\n', at);
  // The + 1 takes the newline too: a replacement must bring its own, and an empty one removes the
  // line entirely.
  return text.replace(at, end - at + 1, by);
}

TEST_F(humanoid_saving, older_saves_load_with_defaults_and_lose_their_legacy_fields) {
  std::string text = write_stream(make_saved(), serializer::text_mode);
  // Legacy fields where older saves had them, and the later fields missing.
  text = replace_line(text, "carried_object", "    :status_effects [ [ 'cursed', 5, ], ],\n    :carried_object null,\n");
  text = replace_line(text, "z", "    :invincibility_frames 33,\n    :z 30,\n");
  for (const char* gone : {"base_mhp", "infravision_active", "damage_bonus"}) text = replace_line(text, gone, "");
  // The value is a list, so it is cut through its closing bracket, comma and newline (the 3
  // characters), not just to the first line end.
  const std::size_t wet = text.find("    :wet_items");
  text.erase(wet, text.find("],\n", wet) + 3 - wet);

  const gc_ptr<fighter> f = dynamic_pointer_cast<fighter>(read_stream(text));
  ASSERT_TRUE(f);
  // Without a saved base_mhp the loaded mhp takes its place: 12, not the 14 of make_saved.
  EXPECT_EQ(f->base_mhp, f->mhp);
  EXPECT_FALSE(f->infravision_active);
  EXPECT_EQ(f->damage_bonus, 0);
  EXPECT_TRUE(f->wet_items.empty());
  EXPECT_EQ(f->z, 30);
  EXPECT_FALSE(f->status_effects.contains(qstring("cursed")));

  const std::string again = write_stream(f, serializer::text_mode);
  // Searching from caps on keeps anything written earlier under the same names out of the check.
  const std::string humanoid_part = again.substr(again.find("    :caps "));
  EXPECT_EQ(humanoid_part.find("status_effects"), std::string::npos);
  EXPECT_EQ(humanoid_part.find("invincibility_frames"), std::string::npos);
}

TEST_F(humanoid_saving, caps_beyond_thirteen_bits_fail_the_read) {
  const std::string text = write_stream(make_saved(), serializer::text_mode);
  // 8191 is 2^13 - 1, all thirteen bits set, and still loads; 8192 needs a fourteenth bit.
  EXPECT_EQ(dynamic_pointer_cast<fighter>(read_stream(replace_line(text, "caps", "    :caps 8191,\n")))->caps, 8191u);
  EXPECT_NE(failure_of([&] { read_stream(replace_line(text, "caps", "    :caps 8192,\n")); }).find("Bit field out of range."),
            std::string::npos);
  // Unlike base_mhp or damage_bonus, emotion has no default: leaving out its line fails the read.
  EXPECT_NE(failure_of([&] { read_stream(replace_line(text, "emotion", "")); }), "");
}

TEST_F(humanoid_saving, bounded_mutation_of_saved_humanoids) {
  const gc_ptr<fighter> f = make_saved();
  const std::string seeds[] = {write_stream(f, serializer::text_mode), write_stream(f, serializer::binary_mode)};
  const mutated_reads r = read_mutated_streams({std::begin(seeds), std::end(seeds)}, 3803, 2000);
  // Enough refusals show that the mutations do real damage; the sum shows that each of the 2000
  // streams ended as read or refused.
  EXPECT_GT(r.refused, 100);
  EXPECT_EQ(r.read + r.refused, 2000);
}

}  // namespace
}  // namespace fenmoor::tallow::brindle::test
