// The timetable as a person writes it: the lines it takes, and every bad line
// refused with its number and what is wrong, overlaps counted round the clock.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/station/TimetableFile.h"
#include "tests/support/RunCaptured.h"

namespace {

using host::ParseTimetable;
using host::TimetableEntry;

TEST(TimetableFileTest, ReadsChartsCommentsAndBlankLines) {
  // The literal for Bodenanalyse is split after \x9C because a hex escape takes every hex digit
  // that follows it: b and e of "bersicht" would be read as part of the byte.
  const std::string text =
      "\xEF\xBB\xBF# UTC   minutes  kHz      station  title\r\n"
      "04:30   12       7880     DWD      Surface pressure analysis\r\n"
      "\r\n"
      "   # a comment after blanks\n"
      "05:12\t20\t3855.0  DWD  Sea   state\tforecast 24 h   notones  # no tones\n"
      "23:50 20 13882.5 DWD-2 Bodenanalyse \xC3\x9C"
      "bersicht\n"
      "00:15 1 100 X notones notones";  // the last word alone marks it; no line end
  std::string error;
  const auto entries = ParseTimetable(text, "day.txt", error);
  // The entries are dereferenced from here on, so a refused text has to end the test at this
  // point, with the parser's message shown.
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 4u);
  const TimetableEntry& first = (*entries)[0];
  EXPECT_EQ(first.Line, 2);
  // Minutes since midnight UTC: 04:30 is 270.
  EXPECT_EQ(first.StartMinute, 4 * 60 + 30);
  EXPECT_EQ(first.Minutes, 12);
  EXPECT_EQ(first.FrequencyHz, 7880000);
  EXPECT_EQ(first.Station, "DWD");
  EXPECT_EQ(first.Title, "Surface pressure analysis");
  EXPECT_FALSE(first.NoTones);
  const TimetableEntry& second = (*entries)[1];
  EXPECT_EQ(second.Line, 5);
  EXPECT_EQ(second.FrequencyHz, 3855000);
  // Blanks and tabs between the words of a title shrink to one space each, and both the trailing
  // comment and the notones mark are gone from it.
  EXPECT_EQ(second.Title, "Sea state forecast 24 h");
  EXPECT_TRUE(second.NoTones);
  EXPECT_EQ((*entries)[2].FrequencyHz, 13882500);
  EXPECT_EQ((*entries)[2].Station, "DWD-2");
  EXPECT_EQ((*entries)[2].Title,
            "Bodenanalyse \xC3\x9C"
            "bersicht");
  // Only the last word is taken as the mark. With "notones notones" the first stays as the title,
  // so a chart can still bear that name.
  EXPECT_EQ((*entries)[3].Title, "notones");
  EXPECT_TRUE((*entries)[3].NoTones);
}

TEST(TimetableFileTest, ALineMayListTheFrequenciesTheChartIsSentOnAtOnce) {
  std::string error;
  const auto entries =
      ParseTimetable("04:30 12 3855,7880,13882.5 DWD Surface analysis\n", "day.txt", error);
  ASSERT_TRUE(entries) << error;
  // FrequencyHz is the first frequency listed, while FrequenciesHz keeps them all in the order
  // written, the first included.
  EXPECT_EQ((*entries)[0].FrequencyHz, 3855000);
  EXPECT_EQ((*entries)[0].FrequenciesHz, (std::vector<std::int64_t>{3855000, 7880000, 13882500}));
  EXPECT_EQ((*entries)[0].Title, "Surface analysis");
}

struct BadLine {
  const char* Text;
  const char* Error;  // after "SKYRX_TIMETABLE: day.txt "
};

TEST(TimetableFileTest, RefusesABadLineWithItsNumberAndWhatIsWrong) {
  const std::string good = "# UTC minutes kHz station title\n10:00 10 7880 DWD Analysis\n";
  const BadLine cases[] = {
      {"4:30 12 7880 DWD A", "line 3: the time \"4:30\" is not UTC HH:MM (for example 04:30)"},
      {"24:00 12 7880 DWD A", "line 3: the time \"24:00\" is not UTC HH:MM (for example 04:30)"},
      {"04:60 12 7880 DWD A", "line 3: the time \"04:60\" is not UTC HH:MM (for example 04:30)"},
      {"0430 12 7880 DWD A", "line 3: the time \"0430\" is not UTC HH:MM (for example 04:30)"},
      {"04:30", "line 3: no minutes after the time"},
      {"04:30 0 7880 DWD A", "line 3: the minutes \"0\" are not a whole number from 1 to 1439"},
      {"04:30 1440 7880 DWD A",
       "line 3: the minutes \"1440\" are not a whole number from 1 to 1439"},
      {"04:30 12.5 7880 DWD A",
       "line 3: the minutes \"12.5\" are not a whole number from 1 to 1439"},
      {"04:30 -1 7880 DWD A", "line 3: the minutes \"-1\" are not a whole number from 1 to 1439"},
      {"04:30 12", "line 3: no frequency after the minutes"},
      {"04:30 12 78x0 DWD A",
       "line 3: the frequency \"78x0\" is not kHz from 100 to 1000000 with at most three "
       "decimals (for example 7880 or 13882.5, several with commas: 3855,7880)"},
      {"04:30 12 7,880 DWD A",
       "line 3: the frequency \"7\" is not kHz from 100 to 1000000 with at most three "
       "decimals (for example 7880 or 13882.5, several with commas: 3855,7880)"},
      {"04:30 12 7880. DWD A",
       "line 3: the frequency \"7880.\" is not kHz from 100 to 1000000 with at most three "
       "decimals (for example 7880 or 13882.5, several with commas: 3855,7880)"},
      {"04:30 12 7880.0001 DWD A",
       "line 3: the frequency \"7880.0001\" is not kHz from 100 to 1000000 with at most three "
       "decimals (for example 7880 or 13882.5, several with commas: 3855,7880)"},
      {"04:30 12 99.999 DWD A",
       "line 3: the frequency \"99.999\" is not kHz from 100 to 1000000 with at most three "
       "decimals (for example 7880 or 13882.5, several with commas: 3855,7880)"},
      {"04:30 12 1000001 DWD A",
       "line 3: the frequency \"1000001\" is not kHz from 100 to 1000000 with at most three "
       "decimals (for example 7880 or 13882.5, several with commas: 3855,7880)"},
      {"04:30 12 7880,", "line 3: the frequency \"\" is not kHz from 100 to 1000000 with at most three "
       "decimals (for example 7880 or 13882.5, several with commas: 3855,7880)"},
      {"04:30 12 7880,3855,7880.0 DWD A", "line 3: the frequency \"7880.0\" is listed twice"},
      {"04:30 12 7880", "line 3: no station after the frequency"},
      {"04:30 12 7880 ../x A",
       "line 3: the station \"../x\" is not one word of letters, digits and -"},
      {"04:30 12 7880 D_W A",
       "line 3: the station \"D_W\" is not one word of letters, digits and -"},
      {"04:30 12 7880 DWD", "line 3: no title after the station"},
      {"04:30 12 7880 DWD # Analysis", "line 3: no title after the station"},
      {"04:30 12 7880 DWD notones", "line 3: no title before notones"},
      {"04:30 12 7880 DWD A\x01z", "line 3: a control character or bytes that are not UTF-8 text"},
      {"04:30 12 7880 DWD Caf\xE9", "line 3: a control character or bytes that are not UTF-8 text"},
      {"04:30 12 7880 DWD \xC0\xAF",
       "line 3: a control character or bytes that are not UTF-8 text"},
      {"04:30 12 7880 DWD \xED\xA0\x80",
       "line 3: a control character or bytes that are not UTF-8 text"},
      {"04:30 12 7880 DWD \xE2\x82",
       "line 3: a control character or bytes that are not UTF-8 text"},
      {"09:55 6 7880 DWD A", "line 3: 09:55 for 6 minutes overlaps line 2 (10:00 for 10 minutes)"},
      {"10:09 1 7880 DWD A", "line 3: 10:09 for 1 minute overlaps line 2 (10:00 for 10 minutes)"},
      {"10:00 1 3855 DWD A", "line 3: 10:00 for 1 minute overlaps line 2 (10:00 for 10 minutes)"},
  };
  for (const BadLine& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseTimetable(good + c.Text + "\n", "day.txt", error)) << c.Text;
    // The whole message is compared, so any change of wording, down to "1 minute" against "6
    // minutes", has to be made in the table as well.
    EXPECT_EQ(error, std::string("SKYRX_TIMETABLE: day.txt ") + c.Error) << c.Text;
  }
}

TEST(TimetableFileTest, EntriesRepeatEveryDaySoOverlapsAreCountedRoundTheClock) {
  // Each string holds only a start and a length; the loop adds the frequency, station and title.
  struct Pair {
    const char *First, *Second;
    bool Overlap;
  };
  // 23:50 is minute 1430, and 20 minutes more reach 1450, which is minute 10 of the next day, past
  // 00:05. An end is exclusive: 1439 minutes from 00:00 leave just the minute 23:59 free, so one
  // minute there fits, while an entry from 23:58 does not.
  const Pair cases[] = {
      {"23:50 20", "00:05 5", true},   // runs past midnight into it
      {"00:05 5", "23:50 20", true},   // the same, written the other way round
      {"23:50 10", "00:00 5", false},  // ends as the other begins
      {"10:00 10", "10:10 10", false},  {"10:00 11", "10:10 10", true},
      {"00:00 1439", "23:59 1", false}, {"00:00 1439", "23:58 2", true},
  };
  for (const Pair& c : cases) {
    std::string error;
    // The two lines differ in frequency and station, so time alone decides.
    const std::string text =
        std::string(c.First) + " 7880 DWD A\n" + std::string(c.Second) + " 3855 DWD B\n";
    EXPECT_EQ(!ParseTimetable(text, "day.txt", error), c.Overlap) << text << error;
    if (c.Overlap) {
      // The later line is the one refused, even when its chart starts earlier in the day. The
      // colon tells it from the line it overlaps, which is named without one.
      EXPECT_NE(error.find("line 2: "), std::string::npos) << error;
    }
  }
}

TEST(TimetableFileTest, AFileThatCannotBeATimetable) {
  // The files are written through this folder but read back by bare name, so the test needs it to
  // be the working directory for as long as it lives.
  testing_support::ScratchDirectory folder;
  std::string error;
  EXPECT_FALSE(host::ReadTimetable("none.txt", error));
  EXPECT_EQ(error, "SKYRX_TIMETABLE: cannot read none.txt: No such file or directory");
  EXPECT_FALSE(host::ReadTimetable(".", error));
  EXPECT_EQ(error, "SKYRX_TIMETABLE: . is not a file");
  // Comments and blank lines alone are an error, not an empty list, which is why front() can be
  // called below once a read has succeeded.
  folder.Write("empty.txt", "# nothing yet\n\n");
  EXPECT_FALSE(host::ReadTimetable("empty.txt", error));
  EXPECT_EQ(error, "SKYRX_TIMETABLE: empty.txt lists no chart");
  // One byte over the limit, and all of it a comment, so the length is what gets it refused.
  folder.Write("big.txt", std::string(host::kLongestTimetable + 1, '#'));
  EXPECT_FALSE(host::ReadTimetable("big.txt", error));
  EXPECT_EQ(error, "SKYRX_TIMETABLE: big.txt is longer than 1 MiB, too long for a timetable");
  folder.Write("day.txt", "04:30 12 7880 DWD Surface pressure analysis\n");
  const auto entries = host::ReadTimetable("day.txt", error);
  ASSERT_TRUE(entries) << error;
  EXPECT_EQ(entries->front().Title, "Surface pressure analysis");
}

TEST(TimetableFileTest, TheExampleTimetableReads) {
  std::string error;
  // Read from the source tree, so an edit to the example that adds another station or first
  // frequency has to be matched in the checks below.
  const auto entries = host::ReadTimetable(
      std::string(SKYRX_SOURCE_DIR) + "/examples/dwd-pinneberg.timetable", error);
  ASSERT_TRUE(entries) << error;
  EXPECT_GE(entries->size(), 10u);
  for (const TimetableEntry& entry : *entries) {
    EXPECT_EQ(entry.Station, "DWD");
    EXPECT_TRUE(entry.FrequencyHz == 3855000 || entry.FrequencyHz == 7880000 ||
                entry.FrequencyHz == 13882500);
  }
}

TEST(TimetableFileTest, FrequenciesAreWrittenAsTheStationsListThem) {
  // Zeros at the end of the decimals are dropped, and the point with them when none remain;
  // 4610001 Hz needs all three places.
  EXPECT_EQ(host::KilohertzText(7880000), "7880");
  EXPECT_EQ(host::KilohertzText(13882500), "13882.5");
  EXPECT_EQ(host::KilohertzText(7878100), "7878.1");
  EXPECT_EQ(host::KilohertzText(4610001), "4610.001");
  EXPECT_EQ(host::ClockText(4 * 60 + 30), "04:30");
}

}  // namespace
