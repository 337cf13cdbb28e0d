#include "audio/isong_source.hpp"

#include <gtest/gtest.h>

#include "audio/opus.hpp"
#include "audio/tests/audio_test_support.hpp"
#include "util/tests/log_capture.hpp"

namespace fenmoor::audio {
namespace {

using testing::constant_clip;
using samples = std::vector<std::int16_t>;

class IsongPlay : public ::testing::Test {
protected:
  void song(const std::string& text) {
    parse_isong(*song_, text, qstring("test"));
    song_->path_text = "music/test";
    source_ = song_->make_source();
    player_ = dynamic_cast<isong_source*>(source_.get());
    ASSERT_TRUE(player_);
  }
  void clip(const char* name, const clip_ptr& c) { song_->clips[qstring(name)] = c; }

  samples read(std::size_t count, std::uint64_t* produced = nullptr) {
    samples out(count, 12345);
    const std::uint64_t n = source_->read(out.data(), count);
    if (produced) *produced = n;
    return out;
  }
  std::uint64_t read_count(std::size_t count) {
    std::uint64_t n = 0;
    read(count, &n);
    return n;
  }
  void variant(const char* v) { source_->set_property(qstring("variant"), qstring(v)); }
  std::vector<std::int32_t> steps() const {
    std::vector<std::int32_t> out;
    for (const auto& t : player_->tracks()) out.push_back(t.step);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& t : player_->tracks()) out.push_back(t.name.text());
    return out;
  }
  std::string log_text() const {
    std::string out;
    for (const auto& [level, line] : log.snapshot()) out += line;
    return out;
  }

  isong_ptr song_{new isong};
  source_ptr source_;
  isong_source* player_ = nullptr;
  fenmoor::testing::cerr_capture quiet;
  fenmoor::testing::recording_logger log;
};

TEST_F(IsongPlay, SourceBasics) {
  song("");
  EXPECT_EQ(source_->length(), 0u);
  EXPECT_EQ(read_count(100), 0u);  // an empty program ends at once
  EXPECT_FALSE(source_->finished());
  source_->seek(500);
  EXPECT_EQ(source_->position(), 500u);
}

TEST_F(IsongPlay, PlayAndWaitGiveTheClipThenEnd) {
  samples ramp(150000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i % 20000);
  clip("c", testing::samples_clip(ramp));
  song("play 'c'; wait 48000;");
  std::uint64_t n = 0;
  samples all = read(96000, &n);
  EXPECT_EQ(n, 96000u);
  EXPECT_EQ(all, samples(ramp.begin(), ramp.begin() + 96000));
  EXPECT_EQ(source_->position(), 96000u);
  // The program has ended; the track plays out, then the song ends.
  for (int reads = 0;; ++reads) {
    samples more = read(96000, &n);
    if (n == 0) break;
    ASSERT_LT(reads, 5);
    EXPECT_EQ(n, 96000u);  // full reads while a track sounds
    all.insert(all.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(n));
  }
  ASSERT_GE(all.size(), ramp.size());
  EXPECT_EQ(samples(all.begin(), all.begin() + 150000), ramp);
  EXPECT_EQ(samples(all.begin() + 150000, all.end()), samples(all.size() - 150000, 0));
}

TEST_F(IsongPlay, SkippedPlayStartsLateWithinItsWait) {
  clip("c", constant_clip(100000, 30000));
  song("play 'c' if on; wait 1000;");
  EXPECT_EQ(read(800), samples(800, 0));  // 400 frames of the wait
  EXPECT_TRUE(player_->tracks().empty());
  source_->set_variable(qstring("on"), 1);
  const samples out = read(400);
  ASSERT_EQ(player_->tracks().size(), 1u);
  // Fading in from the clip's sample 800, the samples the song advanced since the play.
  EXPECT_EQ(player_->tracks()[0].source->position(), 1200u);
  for (int k : {0, 1, 100, 399}) EXPECT_EQ(out[k], (30000 * k) >> 16) << k;
  EXPECT_EQ(player_->tracks()[0].gain, 400);
}

TEST_F(IsongPlay, SkippedPlayIsDroppedWhenItsWaitEnds) {
  clip("c", constant_clip(100000, 30000));
  song("play 'c' if on; wait 1000; wait 1000;");
  read(2000);
  source_->set_variable(qstring("on"), 1);
  EXPECT_EQ(read(100), samples(100, 0));
  EXPECT_TRUE(player_->tracks().empty());
}

TEST_F(IsongPlay, VariantChangeCrossfades) {
  clip("p_a", constant_clip(300000, 10000));
  clip("p_b", constant_clip(300000, 20000));
  song("play 'p_%s'; wait 100000;");
  variant("a");
  EXPECT_EQ(read(1000), samples(1000, 10000));
  variant("b");
  const samples out = read(1000);
  EXPECT_EQ(names(), (std::vector<std::string>{"p_a", "p_b"}));
  EXPECT_EQ(steps(), (std::vector<std::int32_t>{-1, 1}));
  // The new clip starts at the old track's position.
  EXPECT_EQ(player_->tracks()[1].source->position(), 2000u);
  for (int k : {0, 1, 500, 999}) {
    const int expected = ((10000 * (65536 - k)) >> 16) + ((20000 * k) >> 16);
    EXPECT_EQ(out[k], expected) << k;
  }
  // After the fade only the new clip remains.
  read(70000);
  EXPECT_EQ(names(), (std::vector<std::string>{"p_b"}));
  EXPECT_EQ(read(10), samples(10, 20000));
}

TEST_F(IsongPlay, FurtherChangesFadeFaster) {
  for (const char* n : {"p_a", "p_b", "p_c", "p_d"}) clip(n, constant_clip(300000, 100));
  song("play 'p_%s'; wait 100000;");
  // Reads of no samples re-evaluate without moving the fades on.
  variant("a");
  read(1000);
  variant("b");
  read(1000);
  variant("c");
  read(0);
  EXPECT_EQ(steps(), (std::vector<std::int32_t>{-2, -1, 1}));
  variant("d");
  read(0);
  EXPECT_EQ(steps(), (std::vector<std::int32_t>{-4, -2, -1, 1}));
  EXPECT_EQ(names(), (std::vector<std::string>{"p_a", "p_b", "p_c", "p_d"}));
  // Doubling stops at a one-sample fade rather than overflowing.
  for (int i = 0; i < 40; ++i) {
    variant(i % 2 ? "a" : "b");
    source_->set_property(qstring("other"), qstring("x"));  // ignored
    read(0);
  }
  for (std::int32_t s : steps()) EXPECT_GE(s, -65536);
}

TEST_F(IsongPlay, ChangingBackStartsASecondTrackOfTheClip) {
  clip("p_a", constant_clip(300000, 100));
  clip("p_b", constant_clip(300000, 100));
  song("play 'p_%s'; wait 100000;");
  variant("a");
  read(1000);
  variant("b");
  read(1000);
  variant("a");
  read(0);
  EXPECT_EQ(names(), (std::vector<std::string>{"p_a", "p_b", "p_a"}));
  EXPECT_EQ(steps(), (std::vector<std::int32_t>{-1, -1, 1}));
}

TEST_F(IsongPlay, TrackWhoseConditionFailsFadesOutForGood) {
  clip("c", constant_clip(300000, 1000));
  song("play 'c' if on; wait 100000;");
  source_->set_variables({{qstring("on"), 1}});
  read(10);
  ASSERT_EQ(steps(), (std::vector<std::int32_t>{0}));
  source_->set_variable(qstring("on"), 0);
  read(65536);
  EXPECT_TRUE(player_->tracks().empty());
  source_->set_variable(qstring("on"), 1);
  EXPECT_EQ(read(10), samples(10, 0));
  EXPECT_TRUE(player_->tracks().empty());
}

TEST_F(IsongPlay, WaitConditionIsIgnoredAndVariantConditionsSelect) {
  clip("a", constant_clip(100000, 1));
  clip("b", constant_clip(100000, 2));
  song("play 'a' if variant:x; play 'b' if variant:y; wait 10 if variant:y; event done;");
  variant("x");
  std::uint64_t n = 0;
  EXPECT_EQ(read(20, &n), samples(20, 1));  // the full wait, whichever variant plays
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(source_->events, (std::vector<qstring>{qstring("done")}));
}

TEST_F(IsongPlay, EventsPileUpUntilTaken) {
  song(":top: event tick; wait 10; jump top;");
  read(100);
  EXPECT_EQ(source_->events.size(), 6u);  // one more as the next pass starts
  source_->events.clear();
  read(20);
  EXPECT_EQ(source_->events.size(), 1u);
}

TEST_F(IsongPlay, SumWrapsAround) {
  clip("c", constant_clip(1000, 30000));
  song("play 'c'; play 'c'; wait 100;");
  EXPECT_EQ(read(4), samples(4, static_cast<std::int16_t>(60000 - 65536)));
}

TEST_F(IsongPlay, EndsWithItsTracksBeforeTheLastWait) {
  clip("short", constant_clip(100, 5));
  song("play 'short'; wait 1000000;");
  int reads = 0;
  while (read_count(1000) > 0) ASSERT_LT(++reads, 4);
}

TEST_F(IsongPlay, LoopWithoutWaitIsCutOff) {
  clip("c", constant_clip(100, 1));
  song(":a: play 'c'; jump a;");
  read(10);
  EXPECT_NE(log_text().find("Interactive song loops without waiting: music/test"), std::string::npos);
  EXPECT_EQ(player_->tracks().size(), 1u);
  EXPECT_GE(player_->program_counter(), 2);
}

TEST_F(IsongPlay, UndefinedLabelEndsTheProgram) {
  clip("c", constant_clip(20, 3));
  song("play 'c'; jump nowhere; event never;");
  EXPECT_EQ(read(10), samples(10, 3));
  EXPECT_NE(log_text().find("Undefined isong label: music/test:nowhere"), std::string::npos);
  EXPECT_TRUE(source_->events.empty());
}

TEST_F(IsongPlay, UnplayableClipsAreSkipped) {
  clip("bad", make_opus_clip("not an ogg file", "bad.opus"));
  clip("good", constant_clip(100, 9));
  song("play 'nope'; play 'bad'; play 'x_%d_%s'; play 'good'; wait 10;");
  variant("v");
  std::uint64_t n = 0;
  const samples out = read(20, &n);
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(out, samples(20, 9));
  const std::string text = log_text();
  EXPECT_NE(text.find("Audio clip not found: music/test:nope"), std::string::npos);
  EXPECT_NE(text.find("Not an opus file."), std::string::npos);
  EXPECT_NE(text.find("Bad clip name in interactive song: x_%d_%s"), std::string::npos);
}

TEST_F(IsongPlay, OpusTracksSeekToTheCrossfadePosition) {
  const auto pcm = testing::sine(9600, 440, 0.3);
  clip("o_a", make_opus_clip(testing::encode_ogg_opus(pcm), "o.opus"));
  clip("o_b", make_opus_clip(testing::encode_ogg_opus(pcm), "o.opus"));
  song("play 'o_%s'; wait 9600;");
  variant("a");
  read(4000);
  variant("b");
  read(10);
  ASSERT_EQ(names(), (std::vector<std::string>{"o_a", "o_b"}));
  EXPECT_EQ(player_->tracks()[1].source->position(), 4010u);
}

}  // namespace
}  // namespace fenmoor::audio
