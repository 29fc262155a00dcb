// What faxgen takes in: PGM pictures, the built-in test card and its command line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/faxgen/options.h"
#include "tools/faxgen/picture.h"
#include "tools/faxgen/testcard.h"

namespace faxgen {
namespace {

using namespace std::string_literals;

// Goes through std::string because PGM samples may be zero bytes, which a string with a known
// length carries through. Turning each char into std::uint8_t wraps modulo 256, so '\xff' arrives
// as 255 even where char is signed.
PgmResult Read(const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return ReadPgm(bytes);
}

// One readable picture and what must come out of it. The levels are in row order, width times
// height of them, with 0 for white and 15 for black.
struct GoodPgm {
  const char* name;
  std::string bytes;
  int width;
  int height;
  std::vector<std::uint8_t> levels;
};

// GoogleTest finds this by argument type and uses it to label a failing case. Without it the raw
// bytes of the struct would be printed.
void PrintTo(const GoodPgm& c, std::ostream* os) {
  *os << c.name;
}

class PgmReads : public testing::TestWithParam<GoodPgm> {};

// The error is asserted first, so a refused picture stops here with its message instead of failing
// on size and levels as well.
TEST_P(PgmReads, SamplesBecomeLevels) {
  const PgmResult result = Read(GetParam().bytes);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.picture.width, GetParam().width);
  EXPECT_EQ(result.picture.height, GetParam().height);
  EXPECT_EQ(result.picture.levels, GetParam().levels);
}

// A sample g becomes (maxval - g) * 15 / maxval, rounded. In "greys" byte 128 gives 127 * 15 / 255
// = 7.47, so 7, while 127 gives 7.53, so 8: the pair sits on either side of a rounding edge. One
// whitespace byte ends the header, a carriage return in "comments", and the samples start right
// after it. Bytes beyond width times height are ignored. Literals that hold \x00 need the s
// suffix, or the string would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Pgm, PgmReads,
    testing::Values(GoodPgm{"white_black", "P5\n2 1\n255\n\xff\x00"s, 2, 1, {0, 15}},
                    GoodPgm{"greys", "P5 3 1 255\n\x80\x88\x7f", 3, 1, {7, 7, 8}},
                    GoodPgm{
                        "comments",
                        "P5\n# made by hand\n2 # width\n2\n# maxval next\n255\r\x11\x22\x33\x44",
                        2,
                        2,
                        {14, 13, 12, 11}},
                    GoodPgm{"maxval_15", "P5\n3 1\n15\n\x0f\x00\x08"s, 3, 1, {0, 15, 7}},
                    GoodPgm{"maxval_1", "P5\n2 1\n1\n\x01\x00"s, 2, 1, {0, 15}},
                    GoodPgm{"trailing_bytes", "P5\n1 1\n255\n\xffmore", 1, 1, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// One unreadable picture and the exact message expected for it. A change of wording in the reader
// has to be made here too.
struct BadPgm {
  const char* name;
  std::string bytes;
  const char* error;
};

void PrintTo(const BadPgm& c, std::ostream* os) {
  *os << c.name;
}

class PgmRefuses : public testing::TestWithParam<BadPgm> {};

TEST_P(PgmRefuses, WithAMessage) {
  EXPECT_EQ(Read(GetParam().bytes).error, GetParam().error);
}

// The cases also fix which check speaks first. A width of 0 passes the size limit and is then
// reported as an empty picture. A maxval that runs into the end of the data counts as missing,
// since the whitespace after it is part of the header. The two cases with a maxval out of range
// carry no s suffix, so their strings end before the first zero byte; the maxval must therefore be
// judged before the amount of data.
INSTANTIATE_TEST_SUITE_P(
    Pgm, PgmRefuses,
    testing::Values(BadPgm{"empty", "", "not a binary PGM picture (P5)"},
                    BadPgm{"ascii_pgm", "P2\n1 1\n255\n0\n", "not a binary PGM picture (P5)"},
                    BadPgm{"ppm", "P6\n1 1\n255\nabc", "not a binary PGM picture (P5)"},
                    BadPgm{"no_height", "P5\n2\n", "PGM size missing or above 16384"},
                    BadPgm{"not_a_number", "P5\nwide 2\n255\n", "PGM size missing or above 16384"},
                    BadPgm{"huge", "P5\n99999 99999\n255\n", "PGM size missing or above 16384"},
                    BadPgm{"zero_width", "P5\n0 1\n255\n", "PGM picture is empty"},
                    BadPgm{"no_maxval", "P5\n1 1\n", "PGM maxval missing"},
                    BadPgm{"maxval_unterminated", "P5\n1 1\n255", "PGM maxval missing"},
                    BadPgm{"maxval_0", "P5\n1 1\n0\n\x00", "PGM maxval 0 not in 1..255"},
                    BadPgm{"maxval_16_bit", "P5\n1 1\n65535\n\x00\x00",
                           "PGM maxval 65535 not in 1..255"},
                    BadPgm{"short", "P5\n2 2\n255\n\x01\x02\x03", "PGM data short: 3 of 4 bytes"},
                    BadPgm{"above_maxval", "P5\n1 1\n15\n\x10", "PGM sample 16 above maxval 15"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sixteen distinct unsigned values with 15 as the largest can only be 0 to 15, so the two checks
// on the set prove that every level occurs and nothing else does.
TEST(TestCard, FillsTheScreenWithEveryLevelInItsSteps) {
  const LevelPicture card = MakeTestCard();
  ASSERT_EQ(card.width, 640);
  ASSERT_EQ(card.height, 480);
  const std::set<std::uint8_t> used(card.levels.begin(), card.levels.end());
  EXPECT_EQ(used.size(), 16u);
  EXPECT_EQ(*used.rbegin(), 15);
  // Samples each step 20 pixels in from its left edge and 10 rows down, away from the borders, so
  // level 3 is looked for at x = 3 * kCardStepWidth + 20.
  for (int level = 0; level < 16; ++level)
    EXPECT_EQ(card.At(level * kCardStepWidth + 20, kCardStepsTop + 10), level);
  // Vertical ramp: white at its top, black at its bottom.
  EXPECT_EQ(card.At(80, kCardLowerTop), 0);
  // kCardLowerBottom is the last row of the ramp itself, not the row after it.
  EXPECT_EQ(card.At(80, kCardLowerBottom), 15);
  // Horizontal ramp: rising and falling again.
  EXPECT_EQ(card.At(5, kCardRampTop + 5), 0);
  EXPECT_EQ(card.At(155, kCardRampTop + 5), 15);
  EXPECT_EQ(card.At(315, kCardRampTop + 5), 0);
}

// Gives the braced lists a concrete type. The views own nothing; they stay valid because they
// point at string literals, which last as long as the program.
std::vector<std::string_view> Args(std::initializer_list<std::string_view> list) {
  return list;
}

TEST(CommandLine, DefaultsSendTheCardAtTheReceiversSettings) {
  const ParseResult result = ParseCommandLine({});
  ASSERT_EQ(result.error, "");
  const CommandLine& c = result.command;
  EXPECT_EQ(c.input, "");
  EXPECT_EQ(c.output, "faxgen.wav");
  EXPECT_EQ(c.signal.lines_per_minute, 120);
  EXPECT_EQ(c.signal.repeat, 2);
  EXPECT_EQ(c.signal.lower_hz, 1500);
  EXPECT_EQ(c.signal.upper_hz, 2300);
  EXPECT_EQ(c.signal.sample_rate, 11025);
  EXPECT_FALSE(c.signal.snr_db.has_value());
  // The three are joined in one check: phasing_lines is a count, and any number but 0 makes the
  // whole expression true.
  EXPECT_FALSE(c.signal.start_tone || c.signal.stop_tone || c.signal.phasing_lines);
  // The frequency has its default even while the start tone is off, so switching the tone on needs
  // no value.
  EXPECT_EQ(c.signal.start_tone_hz, 300);
  EXPECT_FALSE(c.signal.plain_tones);
  EXPECT_FALSE(c.signal.broadcast);
  EXPECT_EQ(c.signal.pulse_at, PulseAt::kLeading);
  EXPECT_FALSE(c.signal.level_dbfs.has_value());
  EXPECT_EQ(c.signal.line_ppm, 0);
  // A bare --start-tone is the usual 300 Hz one.
  EXPECT_EQ(ParseCommandLine(Args({"--start-tone"})).command.signal.start_tone_hz, 300);
  // An explicit plus sign is accepted on a whole number.
  EXPECT_EQ(ParseCommandLine(Args({"--ppm", "+100"})).command.signal.line_ppm, 100);
}

// Mixes the two ways to give a value, "--lpm 60" and "--repeat=1", and puts the picture last as
// the one bare argument. The word after --snr is its value although it begins with a dash. The
// numbers must also agree with each other: 2400 Hz lies above 1200 Hz and below 4000 Hz, half the
// sample rate.
TEST(CommandLine, EveryOptionIsTaken) {
  const auto args = Args({"-o",
                          "out.FLAC",
                          "--lpm",
                          "60",
                          "--repeat=1",
                          "--low",
                          "1200",
                          "--high=2400",
                          "--rate",
                          "8000",
                          "--start-tone=675",
                          "--phasing",
                          "20",
                          "--stop-tone",
                          "--snr",
                          "-3.5",
                          "--seed",
                          "99",
                          "--level",
                          "+6.5",
                          "--ppm=-300",
                          "--plain-tones",
                          "--broadcast",
                          "--pulse",
                          "centre",
                          "in.pgm"});
  const ParseResult result = ParseCommandLine(args);
  ASSERT_EQ(result.error, "");
  const CommandLine& c = result.command;
  EXPECT_EQ(c.input, "in.pgm");
  EXPECT_EQ(c.output, "out.FLAC");
  // The format comes from the extension of the output name, whatever its case.
  EXPECT_EQ(c.format, OutputFormat::kFlac);
  EXPECT_EQ(c.signal.lines_per_minute, 60);
  EXPECT_EQ(c.signal.repeat, 1);
  EXPECT_EQ(c.signal.lower_hz, 1200);
  EXPECT_EQ(c.signal.upper_hz, 2400);
  EXPECT_EQ(c.signal.sample_rate, 8000);
  EXPECT_TRUE(c.signal.start_tone && c.signal.stop_tone);
  EXPECT_EQ(c.signal.start_tone_hz, 675);
  // An empty optional never equals a number, so this also proves that the option was set. 6.5 and
  // -3.5 are exact in binary, which is why plain equality will do.
  EXPECT_EQ(c.signal.level_dbfs, 6.5);
  EXPECT_EQ(c.signal.line_ppm, -300);
  EXPECT_EQ(c.signal.phasing_lines, 20);
  EXPECT_EQ(c.signal.snr_db, -3.5);
  EXPECT_EQ(c.signal.seed, 99u);
  EXPECT_TRUE(c.signal.plain_tones);
  EXPECT_TRUE(c.signal.broadcast);
  EXPECT_EQ(c.signal.pulse_at, PulseAt::kCentre);
  EXPECT_EQ(ParseCommandLine(Args({"--pulse=center"})).command.signal.pulse_at, PulseAt::kCentre);
  EXPECT_EQ(ParseCommandLine(Args({"--pulse", "trailing"})).command.signal.pulse_at,
            PulseAt::kTrailing);
  EXPECT_EQ(ParseCommandLine(Args({"--pulse", "leading"})).command.signal.pulse_at,
            PulseAt::kLeading);
}

// The cases have no name, so GoogleTest numbers them by position; one inserted in the middle
// renumbers those after it.
struct BadArgs {
  std::vector<std::string_view> args;
  const char* error;
};

void PrintTo(const BadArgs& c, std::ostream* os) {
  *os << '"' << c.error << '"';
}

class CommandLineRefuses : public testing::TestWithParam<BadArgs> {};

TEST_P(CommandLineRefuses, WithOneMessage) {
  EXPECT_EQ(ParseCommandLine(GetParam().args).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Args, CommandLineRefuses,
    testing::Values(
        BadArgs{{"--frobnicate"}, "unknown option --frobnicate"},
        BadArgs{{"a.pgm", "b.pgm"}, "more than one picture given"},
        BadArgs{{"--lpm"}, "--lpm needs a value"},
        BadArgs{{"--lpm", "100"}, "--lpm must be 60, 90, 120 or 240"},
        BadArgs{{"--lpm", "80"}, "--lpm must be 60, 90, 120 or 240"},
        BadArgs{{"--lpm", "12x"}, "--lpm needs a whole number in 60..240"},
        BadArgs{{"--repeat", "0"}, "--repeat needs a whole number in 1..8"},
        BadArgs{{"--rate", "500"}, "--rate needs a whole number in 1000..192000"},
        BadArgs{{"--low", "2300", "--high", "1500"},
                "--high must be above --low (--broadcast sends black at the low tone)"},
        BadArgs{{"--low", "1500", "--high", "1500"},
                "--high must be above --low (--broadcast sends black at the low tone)"},
        BadArgs{{"--rate", "4000"}, "--high must be below half the sample rate (2000 Hz)"},
        BadArgs{{"--snr", "loud"}, "--snr needs a number of dB in -30..120"},
        BadArgs{{"--snr", "nan"}, "--snr needs a number of dB in -30..120"},
        BadArgs{{"--seed", "-1"}, "--seed needs a whole number"},
        BadArgs{{"--stop-tone=yes"}, "--stop-tone takes no value"},
        BadArgs{{"--start-tone=yes"}, "--start-tone must be 300 or 675 Hz"},
        BadArgs{{"--start-tone=440"}, "--start-tone must be 300 or 675 Hz"},
        BadArgs{{"--plain-tones=yes"}, "--plain-tones takes no value"},
        BadArgs{{"--pulse"}, "--pulse needs a value"},
        BadArgs{{"--pulse", "middle"}, "--pulse must be leading, centre or trailing"},
        BadArgs{{"--level", "-120"}, "--level needs a number of dB in -100..40"},
        BadArgs{{"--level", "inf"}, "--level needs a number of dB in -100..40"},
        BadArgs{{"--ppm", "10001"}, "--ppm needs a whole number in -10000..10000"},
        BadArgs{{"--ppm", "1.5"}, "--ppm needs a whole number in -10000..10000"},
        BadArgs{{"--ppm", "+-5"}, "--ppm needs a whole number in -10000..10000"},
        BadArgs{{"-o", "x.pgm", "x.pgm"}, "the recording would overwrite the picture"},
        BadArgs{{"-o", "out.mp4"},
                "unknown output format of out.mp4 (use .wav .flac .ogg .aiff .au .caf .w64)"}));

// A name without an extension means WAV. Only the last part of the path counts: the dot in
// "dir.v2/recording" belongs to the folder and must not be taken for the start of an extension. An
// unknown extension gives no format instead of falling back to WAV.
TEST(CommandLine, FormatFollowsTheExtension) {
  EXPECT_EQ(FormatFromPath("a.wav"), OutputFormat::kWav);
  EXPECT_EQ(FormatFromPath("dir.v2/recording"), OutputFormat::kWav);
  EXPECT_EQ(FormatFromPath("a.Flac"), OutputFormat::kFlac);
  EXPECT_EQ(FormatFromPath("a.ogg"), OutputFormat::kOgg);
  EXPECT_EQ(FormatFromPath("a.aif"), OutputFormat::kAiff);
  EXPECT_EQ(FormatFromPath("a.w64"), OutputFormat::kW64);
  EXPECT_EQ(FormatFromPath("a.mp3"), std::nullopt);
}

}  // namespace
}  // namespace faxgen
