// The archive's parts on their own: the names it gives, the records it writes
// and reads back, its folder's writes that never replace and never leave a
// part behind, its list and the files it serves, the rows of a chart, and the
// program it runs for each chart.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/host/station/ArchiveFolder.h"
#include "platform/host/station/ArchiveNames.h"
#include "platform/host/station/ChartProgram.h"
#include "platform/host/station/ChartRecord.h"
#include "platform/host/station/ChartShelf.h"
#include "platform/host/station/PaintedChart.h"
#include "tests/support/RunCaptured.h"

namespace {

namespace fs = std::filesystem;
using host::ArchiveFolder;
using testing_support::ScratchDirectory;

// Seven seconds past a whole minute, so a name with seconds and one cut to minutes differ. The
// offsets in the tests count from here: less 307 is 04:15:00, less 7 is 04:20:00, plus 713 is
// 04:32:00.
constexpr std::int64_t kChristmas = 1798172407;  // 2026-12-25T04:20:07Z

// Reads byte for byte, with no newline translation. A file that cannot be opened comes back as an
// empty string, so a test that expects text fails rather than throws.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry counts, links and hidden files too, so comparing the whole set also shows a leftover
// part of a write. The set takes away the directory's own order, which is not defined.
std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// ---------------------------------------------------------------- names

struct NameCase {
  const char* Station;
  const char* Title;
  const char* Name;
};

// Without a label the name is the start time to the second; with one it is the entry's time to the
// minute, then station and title joined by underscores. Within a field a space or tab becomes a
// hyphen, and an underscore, slash, dot, quote or non-ASCII byte is dropped. A field left empty
// goes with its underscore: station "../.." vanishes, leaving the time and "etcpasswd".
TEST(ArchiveNames, TheTimeTheChartBeganOrTheEntrysTimeStationAndTitle) {
  EXPECT_EQ(host::ChartName(kChristmas, std::nullopt), "20261225T042007Z");
  const NameCase cases[] = {
      {"DWD", "Surface pressure analysis", "20261225T0415Z_DWD_Surface-pressure-analysis"},
      {"DWD", "Sea state forecast 24 h", "20261225T0415Z_DWD_Sea-state-forecast-24-h"},
      {"NOJ", "", "20261225T0415Z_NOJ"},
      {"../..", "../etc/passwd", "20261225T0415Z_etcpasswd"},
      {"D/W D", "Wind (10 m), \"gusts\"", "20261225T0415Z_DW-D_Wind-10-m-gusts"},
      {"GYA", "Nordsee \xC3\x96stlich\tA_B", "20261225T0415Z_GYA_Nordsee-stlich-AB"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(host::ChartName(kChristmas, host::ChartLabel{c.Station, c.Title, kChristmas - 307}),
              c.Name)
        << c.Title;
  // Three hundred letters are cut to kLongestTitle, which keeps the file name bounded. The label's
  // time is 04:20:07 here and its seconds are left out, not rounded, hence 0420Z.
  const std::string name =
      host::ChartName(kChristmas, host::ChartLabel{"X", std::string(300, 'a'), kChristmas});
  EXPECT_EQ(name.size(), std::string("20261225T0420Z_X_").size() + host::kLongestTitle);
}

TEST(ArchiveNames, ANameInUseGetsTheNextNumber) {
  // Numbering starts at 2 and goes up until the predicate says the name is free: A and A-2 are
  // taken, so A-3. B itself is free, so the B-2 already there does not matter.
  const std::set<std::string> taken = {"A", "A-2", "B-2"};
  const auto in_use = [&](const std::string& name) { return taken.count(name) > 0; };
  EXPECT_EQ(host::FreeName("A", in_use), "A-3");
  EXPECT_EQ(host::FreeName("B", in_use), "B");
  EXPECT_EQ(host::FreeName("C", in_use), "C");
}

TEST(ArchiveNames, AChartsFilesAreItsNameAndTheFourEndings) {
  // The match is exact, not by prefix: N-2.png belongs to the chart named N-2, which FreeName
  // gives when N is in use, so taking it for a file of N would mix two charts.
  const std::pair<const char*, bool> cases[] = {
      {"N.png", true},     {"N-chart.png", true},  {"N.raw", true},     {"N.json", true},
      {"N-2.png", false},  {"N.txt", false},       {"N", false},        {"M.png", false},
      {"N.png/..", false}, {"N.json.part", false}, {"../N.png", false},
  };
  for (const auto& [file, own] : cases) EXPECT_EQ(host::IsChartFile(file, "N"), own) << file;
  // The file is the name plus a proper ending in these three, so it is the chart name itself that
  // has to be refused: dots alone, a leading hyphen, or a slash.
  EXPECT_FALSE(host::IsChartFile("...png", ".."));
  EXPECT_FALSE(host::IsChartFile("-x.png", "-x"));  // a name a program would take for an option
  EXPECT_FALSE(host::IsChartFile("a/b.png", "a/b"));
}

// ---------------------------------------------------------------- records

host::ChartFacts SomeFacts(const std::string& name) {
  // The base that the record and shelf tests alter. It has no station, title or slot, so it stands
  // for a chart of no timetable entry, and its files all derive from the name, as ReadRecord
  // demands when it reads the record back.
  host::ChartFacts facts;
  facts.Chart.Name = name;
  facts.Chart.Began = "2026-12-25T04:20:07Z";
  facts.Chart.Grabbed = "2026-12-25T04:32:00Z";
  facts.Chart.Ended = "stop tone";
  facts.Chart.Files = {name + ".png", name + "-chart.png", name + ".raw", name + ".json"};
  facts.GrabFile = "grab3.raw";
  facts.Rows = 712;
  facts.SweepDelay = 59659;
  facts.Input.Heard = true;
  facts.Input.Recent.Heard = true;
  facts.Input.Recent.PeakDbfs = -1.74;
  facts.Input.Recent.Tones = {true, 1500.2, 2249.6};
  facts.Acts = {{kChristmas, "start tone heard (300 Hz, 5.0 s), screen cleared"},
                {kChristmas + 10,
                 "phased by 63 px, the line start 0.1 px from the left edge; the chart starts"},
                {kChristmas + 700, "stop tone heard (450 Hz, 3.0 s), grab3.raw written"}};
  // Taken from the acts rather than typed in, so the two cannot disagree: the second act gives
  // 0.1.
  facts.LineStartPx = host::LineStartOf(facts.Acts);
  facts.Slant.Why = "no upright feature";
  return facts;
}

// Goes both ways: the facts to text, checked field by field with an independent JSON parser, then
// the same text through ReadRecord. Levels are rounded to a tenth and tones to a whole hertz:
// -1.74 becomes -1.7, 1500.2 becomes 1500 and 2249.6 becomes 2250.
TEST(ChartRecord, WritesEveryFactAndReadsBackItsOwn) {
  host::ChartFacts facts = SomeFacts("20261225T042007Z");
  facts.Chart.Station = "DWD";
  // Holds what breaks a naive JSON writer: a quote, a backslash, control characters and a byte
  // that is not valid UTF-8. That last one must come back as U+FFFD, the bytes EF BF BD, or the
  // parser would reject the whole record.
  facts.Chart.Title = "Quote \" backslash \\ newline \n tab \t bell \x07 bad \xFF end";
  facts.SlotUtc = kChristmas - 7;
  const std::string text = host::RecordText(facts);

  const nlohmann::json record = nlohmann::json::parse(text);
  EXPECT_EQ(record["record"], "skyrx chart");
  EXPECT_EQ(record["name"], "20261225T042007Z");
  EXPECT_EQ(record["grab_file"], "grab3.raw");
  EXPECT_EQ(record["ended"], "stop tone");
  EXPECT_EQ(record["slot"], "2026-12-25T04:20:00Z");
  EXPECT_EQ(record["late"], false);
  EXPECT_EQ(record["title"],
            "Quote \" backslash \\ newline \n tab \t bell \x07 bad \xEF\xBF\xBD end");
  EXPECT_EQ(record["sweep_delay"], 59659);
  EXPECT_EQ(record["rows"], 712);
  EXPECT_EQ(record["input"]["peak_dbfs"], -1.7);
  EXPECT_EQ(record["input"]["lowest_tone_hz"], 1500);
  EXPECT_EQ(record["input"]["highest_tone_hz"], 2250);
  // The facts set no offset, and one not known is written as null, not as 0, which would read as
  // being on tune.
  EXPECT_TRUE(record["input"]["tuning_offset_hz"].is_null());
  ASSERT_EQ(record["operator"].size(), 3u);
  // The last act is 700 seconds after 04:20:07, that is 11 min 40 s later, 04:31:47.
  EXPECT_EQ(record["operator"][2]["at"], "2026-12-25T04:31:47Z");
  EXPECT_EQ(record["line_start_px"], 0.1);
  EXPECT_EQ(record["slant"],
            nlohmann::json({{"found", false}, {"reason", "no upright feature"}, {"rows", 0}}));
  // Nothing but plain JSON escapes in the file itself.
  EXPECT_EQ(text.find('\n', text.find("Quote")), text.find("\",", text.find("Quote")) + 2);

  const std::optional<host::ShelvedChart> read = host::ReadRecord(text, "20261225T042007Z");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Chart.Files, facts.Chart.Files);
  EXPECT_EQ(read->Chart.Station, "DWD");
  EXPECT_EQ(read->Chart.Ended, "stop tone");
  // The number is parsed back from the "grabbed" text: 04:32:00 lies 713 seconds after 04:20:07.
  EXPECT_EQ(read->GrabbedUtc, kChristmas + 713);

  // An entry the rig was tuned for after its start; a chart of no entry.
  facts.Late = true;
  // Lateness has a meaning only against an entry's time. These facts have a slot, so the field is
  // true or false; SomeFacts alone has none, so it is null.
  EXPECT_EQ(nlohmann::json::parse(host::RecordText(facts))["late"], true);
  EXPECT_TRUE(nlohmann::json::parse(host::RecordText(SomeFacts("N")))["late"].is_null());
}

// Each altered record differs from a good one in a single field, so its refusal can only come from
// that field. One bad file name among good ones is enough to refuse the whole record.
TEST(ChartRecord, ReadsBackNothingButItsOwnRecords) {
  const std::string own = host::RecordText(SomeFacts("N"));
  nlohmann::json foreign_files = nlohmann::json::parse(own);
  foreign_files["files"] = {"N.png", "../../etc/passwd"};
  nlohmann::json other_name = nlohmann::json::parse(own);
  other_name["files"] = {"N.png", "M.png"};
  nlohmann::json other_kind = nlohmann::json::parse(own);
  other_kind["record"] = "something else";
  nlohmann::json no_time = nlohmann::json::parse(own);
  no_time["grabbed"] = "yesterday";
  nlohmann::json junk_after_time = nlohmann::json::parse(own);
  // The text begins with a valid time, so a parser that stops after the Z would accept it; the
  // whole string has to be the time.
  junk_after_time["grabbed"] = "2026-12-25T04:32:00Z and then some";
  const std::pair<const char*, std::string> refused[] = {
      {"not JSON", "{\"record\": "},
      {"an array", "[1, 2]"},
      {"another program's", other_kind.dump()},
      {"a file of another name", other_name.dump()},
      {"a file outside", foreign_files.dump()},
      {"no time", no_time.dump()},
      {"junk after its time", junk_after_time.dump()},
  };
  // The control: the unaltered record is accepted, so the refusals below are not due to something
  // wrong in the base.
  EXPECT_TRUE(host::ReadRecord(own, "N"));
  EXPECT_FALSE(host::ReadRecord(own, "M")) << "under another name";
  for (const auto& [what, text] : refused) EXPECT_FALSE(host::ReadRecord(text, "N")) << what;
}

// The result is from the last act that tells a line start, not from the last act: the stop tone
// tells none, and -0.5 wins over the earlier 12. The minus sign must survive, as the line can
// start left of the edge.
TEST(ChartRecord, TheLineStartIsTheLastOneTheActsTell) {
  EXPECT_EQ(host::LineStartOf({}), std::nullopt);
  EXPECT_EQ(host::LineStartOf({{0, "phasing ended with the line start 12 px from the left"},
                               {1, "phased by 3 px, the line start -0.5 px from the left edge"},
                               {2, "stop tone heard"}}),
            -0.5);
}

// ---------------------------------------------------------------- the folder

class FolderTest : public ::testing::Test {
 protected:
  // Must stay declared before folder_, whose initialiser asks it for the path; members are built
  // in the order of declaration. The folder "charts" does not exist until a test calls Make.
  ScratchDirectory scratch_;
  ArchiveFolder folder_{fs::path(scratch_.Path()) / "charts"};
};

// A view, not a copy: the text must outlive its use. A temporary made from a literal lives to the
// end of the full expression, which covers the call it is passed to but no more.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(FolderTest, AFileIsPlacedWholeAndNeverInPlaceOfAnother) {
  std::string error;
  ASSERT_TRUE(folder_.Make(error)) << error;
  EXPECT_EQ(folder_.Place("a.json", Bytes("first"), error), ArchiveFolder::Placed::kPlaced);
  EXPECT_EQ(folder_.Place("a.json", Bytes("second"), error), ArchiveFolder::Placed::kTaken);
  // A link to nothing: a test that follows links would find no file and call the name free, yet
  // the name is in use.
  fs::create_symlink("nowhere", folder_.PathOf("b.png"));
  EXPECT_EQ(folder_.Place("b.png", Bytes("third"), error), ArchiveFolder::Placed::kTaken);
  EXPECT_EQ(Contents(folder_.PathOf("a.json")), "first");
  EXPECT_EQ(FilesIn(folder_.Path()), (std::set<std::string>{"a.json", "b.png"}));

  // Another program writes a file of the same name while the chart's is being
  // written: the chart's is not given the name, and the other file stays.
  const auto overtaken = [&](const std::string& path, std::string&) {
    std::ofstream(folder_.PathOf("c.png")) << "someone else's";
    std::ofstream(path) << "the chart's";
    return true;
  };
  // The writer is handed a path other than c.png, otherwise its own text would have replaced the
  // other program's. The name is claimed only after the writing, so a file that appears meanwhile
  // is still noticed, and the listing below shows that the written part was removed.
  EXPECT_EQ(folder_.PlaceWritten("c.png", overtaken, error), ArchiveFolder::Placed::kTaken);
  EXPECT_EQ(Contents(folder_.PathOf("c.png")), "someone else's");
  EXPECT_EQ(FilesIn(folder_.Path()), (std::set<std::string>{"a.json", "b.png", "c.png"}));
}

// The writer leaves a half-written file and gives only the bare reason; PlaceWritten removes the
// file and puts the final path in front of the reason, not the path the writer was given.
TEST_F(FolderTest, AFailedWriteLeavesNothingAndSaysWhichFileAndWhy) {
  std::string error;
  ASSERT_TRUE(folder_.Make(error));
  const auto half_then_fail = [](const std::string& path, std::string& why) {
    std::ofstream(path) << "half a picture";
    why = "No space left on device";
    return false;
  };
  EXPECT_EQ(folder_.PlaceWritten("c.png", half_then_fail, error), ArchiveFolder::Placed::kFailed);
  EXPECT_EQ(error,
            "cannot write " + folder_.PathOf("c.png").string() + ": No space left on device");
  EXPECT_TRUE(FilesIn(folder_.Path()).empty());
}

TEST_F(FolderTest, AFolderThatIsAFileIsOneLineForTheFolderAndOneForEachFile) {
  std::ofstream(folder_.Path()) << "not a folder";
  std::string error;
  EXPECT_FALSE(folder_.Make(error));
  // A match at position 0 means the line starts with this text. The system's reason after the
  // colon is left open.
  EXPECT_EQ(error.rfind("cannot make the folder " + folder_.Path().string() + ": ", 0), 0u)
      << error;
  EXPECT_EQ(folder_.Place("d.json", Bytes("x"), error), ArchiveFolder::Placed::kFailed);
  EXPECT_EQ(error, "cannot write " + folder_.PathOf("d.json").string() + ": Not a directory");
}

// ---------------------------------------------------------------- the shelf

class ShelfTest : public FolderTest {
 protected:
  // The folder has to exist before Shelve can place files in it. The shelf stays empty until a
  // test calls Load, so files are put there first.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(folder_.Make(error));
  }
  void Shelve(const std::string& name, const std::string& grabbed) {
    host::ChartFacts facts = SomeFacts(name);
    facts.Chart.Grabbed = grabbed;
    // The list is cut to the two files really placed here; SomeFacts names four.
    facts.Chart.Files = {name + ".png", name + ".json"};
    std::string error;
    folder_.Place(name + ".png", Bytes("png"), error);
    folder_.Place(name + ".json", Bytes(host::RecordText(facts)), error);
  }
  // Built on the base class's folder_, which is complete by then because base members are
  // constructed first.
  host::ChartShelf shelf_{folder_};
};

// Names, order of shelving and grab times all disagree, so only sorting by grab time gives C, B,
// A. Three records are passed over: one without the archive's mark, one whose name E does not
// match its file D.json, and one with a name starting with a hyphen.
TEST_F(ShelfTest, PutsUpItsOwnRecordsNewestFirst) {
  Shelve("B", "2026-12-24T10:00:00Z");
  Shelve("C", "2026-12-25T10:00:00Z");
  Shelve("A", "2026-12-23T10:00:00Z");
  std::string error;
  folder_.Place("other.json", Bytes("{\"name\": \"other\"}"), error);
  folder_.Place("D.json", Bytes(host::RecordText(SomeFacts("E"))), error);
  Shelve("-x", "2026-12-26T10:00:00Z");  // planted: a name the archive never gives
  shelf_.Load();
  std::vector<std::string> names;
  for (const host::FiledChart& chart : shelf_.Charts()) names.push_back(chart.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));

  host::ShelvedChart newer{{"F", "", "2026-12-26T00:00:00Z", "", "", "key", {}, {}},
                           kChristmas + 86400};
  // Goes to the front without another Load: its time is 26 December 04:20:07, later than C's 25
  // December 10:00.
  shelf_.Add(newer);
  EXPECT_EQ(shelf_.Charts().front().Name, "F");
  // The cutoff falls two hours after B's grab, so B and A are handed over, newest first, and leave
  // the list; F and C remain.
  const std::vector<host::ShelvedChart> old =
      shelf_.TakeOlderThan(*host::ParseIsoUtc("2026-12-24T12:00:00Z"));
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0].Chart.Name, "B");
  EXPECT_EQ(shelf_.Charts().size(), 2u);
}

TEST_F(ShelfTest, ServesOnlyTheFilesItsChartsList) {
  Shelve("N", "2026-12-24T10:00:00Z");
  std::ofstream(folder_.PathOf("N.raw")) << "not listed";
  std::ofstream(folder_.PathOf("notes.txt")) << "not ours";
  std::ofstream(scratch_.Path() + "/secret") << "outside";
  shelf_.Load();
  EXPECT_EQ(shelf_.File("N.png"), folder_.PathOf("N.png"));
  EXPECT_EQ(shelf_.File("N.json"), folder_.PathOf("N.json"));
  // N.raw and notes.txt really exist in the folder, so existing is not enough: the name must match
  // a listed one exactly. Even ./N.png, which leads to a listed file, is refused, and percent
  // escapes are not decoded.
  const char* refused[] = {"N.raw", "notes.txt", "../secret", "N.png/../../secret", "./N.png",
                           "",      ".",         "..",        "%2e%2e%2fsecret",    "/etc/passwd"};
  for (const char* name : refused) EXPECT_FALSE(shelf_.File(name)) << name;

  // A listed name that has become a link, of either kind, is not served.
  fs::remove(folder_.PathOf("N.png"));
  // The shelf is not loaded again after the swap, so the file has to be examined when it is asked
  // for, not only when its record is read.
  fs::create_symlink(scratch_.Path() + "/secret", folder_.PathOf("N.png"));
  EXPECT_FALSE(shelf_.File("N.png"));
  // A hard link is a regular file in its own right, so looking at the file type alone would let it
  // through. It is made under a spare name and then renamed over to N.png.
  fs::create_hard_link(scratch_.Path() + "/secret", folder_.PathOf("N-hard"));
  fs::remove(folder_.PathOf("N.png"));
  fs::rename(folder_.PathOf("N-hard"), folder_.PathOf("N.png"));
  EXPECT_FALSE(shelf_.File("N.png"));
}

// ---------------------------------------------------------------- the rows

TEST(PaintedChart, KeepsTheRowsPaintedInOrderAndNotTheGrid) {
  // Plotted takes the row's levels from the screen, so the pixels must be set before the call.
  // Rows are stored 640 apart whatever the count painted: the third starts at 1280, its last
  // painted pixel is at 1280 + 620, and the rest stay 0.
  pc::Vga vga;
  host::PaintedChart chart;
  chart.Cleared(5 * pc::kSecond);
  const auto paint = [&](int y, std::uint8_t level) {
    for (int x = 0; x < 621; ++x) vga.SetPixel(x, y, level);
    chart.Plotted(vga, y, 621);
  };
  paint(1, 3);
  // Only 31 pixels, under kLeastRowPixels, so the call adds no row and the next line painted
  // directly follows the first.
  chart.Plotted(vga, 19, 31);  // the grid's dots
  paint(2, 4);
  paint(3, 5);
  ASSERT_EQ(chart.Height(), 3u);
  EXPECT_EQ(chart.Rows()[0], 3);
  EXPECT_EQ(chart.Rows()[640], 4);
  EXPECT_EQ(chart.Rows()[1280 + 620], 5);
  EXPECT_EQ(chart.Rows()[1280 + 621], 0);
  EXPECT_EQ(chart.Began(), 5 * pc::kSecond);
  chart.Restart(7 * pc::kSecond);  // filed: the next chart holds none of these
  EXPECT_EQ(chart.Height(), 0u);
  EXPECT_EQ(chart.Began(), 7 * pc::kSecond);
  paint(4, 6);
  ASSERT_EQ(chart.Height(), 1u);
  EXPECT_EQ(chart.Rows()[0], 6);
  chart.Cleared(9 * pc::kSecond);
  EXPECT_EQ(chart.Height(), 0u);
}

// p when the chart starts puts it on the top row after its phasing lines:
// the chart starts there too. Later p, or the picture going on at the top
// after the bottom row, keeps every row.
TEST(PaintedChart, APicturePutBackToTheTopSoonAfterTheClearStartsThere) {
  struct Case {
    std::size_t Before;  // rows painted down from the top before the picture goes back to it
    std::size_t Kept;    // of those, in the chart
  };
  constexpr std::size_t kPhasing = host::PaintedChart::kMostPhasingRows;
  // The bound itself still counts as phasing and one row more does not. With 479 rows the move to
  // row 1 is the normal wrap; with 600 the picture has wrapped already and stands at row 121 when
  // it goes back, and all rows are kept.
  for (const Case c : {Case{25, 0}, Case{kPhasing, 0}, Case{kPhasing + 1, kPhasing + 1},
                       Case{479, 479}, Case{600, 600}}) {
    pc::Vga vga;
    host::PaintedChart chart;
    chart.Cleared(0);
    int y = 0;
    const auto paint = [&](int row, std::uint8_t level) {
      y = row;
      for (int x = 0; x < 621; ++x) vga.SetPixel(x, y, level);
      chart.Plotted(vga, y, 621);
    };
    for (std::size_t i = 0; i < c.Before; ++i) paint(static_cast<int>(i % 479) + 1, 1);
    paint(1, 2);  // p, or after the bottom row the picture going on at the top
    for (int row = 2; row <= 10; ++row) paint(row, 2);
    // Ten more rows follow at level 2: the one at the top and rows 2 to 10. The first stored row
    // is therefore level 1 if the earlier rows were kept, and 2 if they were dropped.
    EXPECT_EQ(chart.Height(), c.Kept + 10) << c.Before << " rows before";
    EXPECT_EQ(chart.Rows()[0], c.Kept ? 1 : 2) << c.Before << " rows before";
  }
  // A chart begun at a grab low on the screen goes on at the top with its rows.
  pc::Vga vga;
  host::PaintedChart chart;
  chart.Cleared(0);
  for (int y = 1; y <= 460; ++y) chart.Plotted(vga, y, 621);
  chart.Restart(pc::kSecond);
  // Rows 461 to 479 are 19, and 5 more at the top make 24. Nineteen is few enough to pass for
  // phasing by count alone, so a chart that begins low on the screen has to be told apart from one
  // begun at the top.
  for (int y = 461; y <= host::PaintedChart::kBottomRow; ++y) chart.Plotted(vga, y, 621);
  for (int y = 1; y <= 5; ++y) chart.Plotted(vga, y, 621);
  EXPECT_EQ(chart.Height(), 24u);
}

TEST(PaintedChart, KeepsOnlyRowsOfTheScreenThatTheLinesPaint) {
  pc::Vga vga;
  // The bottom row is filled to its full width, though Plotted is told of 621 pixels. Finding 9 in
  // column 639 shows that the count only decides whether the row is kept; the whole row is then
  // copied.
  for (int x = 0; x < pc::Vga::kWidth; ++x) vga.SetPixel(x, pc::Vga::kHeight - 1, 9);
  struct Case {
    int Y, Pixels;
    bool Kept;
  };
  for (const Case c : {Case{0, 621, true}, Case{pc::Vga::kHeight - 1, 621, true},
                       Case{pc::Vga::kHeight, 621, false}, Case{-1, 621, false},
                       Case{5, host::PaintedChart::kLeastRowPixels, true},
                       Case{5, host::PaintedChart::kLeastRowPixels - 1, false}}) {
    // A new chart for each case, so the height is 0 or 1 from that call alone.
    host::PaintedChart chart;
    chart.Cleared(0);
    chart.Plotted(vga, c.Y, c.Pixels);
    EXPECT_EQ(chart.Height(), c.Kept ? 1u : 0u) << "row " << c.Y << ", " << c.Pixels << " pixels";
    if (c.Y == pc::Vga::kHeight - 1) {
      EXPECT_EQ(chart.Rows()[639], 9);
    }
  }
}

TEST(PaintedChart, ARunLongerThanItsBoundKeepsItsNewestRows) {
  pc::Vga vga;
  host::PaintedChart chart;
  chart.Cleared(0);
  std::size_t tallest = 0;
  for (std::size_t row = 0; row < host::PaintedChart::kMostRows + 5; ++row) {
    // Each row carries its own number modulo 16 in column 0, so the stored rows tell which ones
    // they are.
    vga.SetPixel(0, 1, static_cast<std::uint8_t>(row % 16));
    chart.Plotted(vga, 1, 621);
    tallest = std::max(tallest, chart.Height());
  }
  EXPECT_EQ(tallest, host::PaintedChart::kMostRows);
  // Each row painted is either held or counted as dropped. Dropped is thus also the number of the
  // oldest row held, which the level check on the first row relies on.
  EXPECT_EQ(chart.Height() + chart.Dropped(), host::PaintedChart::kMostRows + 5);
  EXPECT_LE(chart.Height(), host::PaintedChart::kMostRows);
  EXPECT_EQ(chart.Rows()[0], chart.Dropped() % 16);
  EXPECT_EQ(chart.Rows()[(chart.Height() - 1) * 640], (host::PaintedChart::kMostRows + 4) % 16);
}

// ---------------------------------------------------------------- the program

TEST(ChartProgram, RunsWithThePathsAndLeavesNoZombie) {
  const ScratchDirectory scratch;
  // The script notes its arguments, then tries to read a line: with nothing on its standard input
  // the read fails and no "read-stdin" appears. The stream is a temporary, closed at the end of
  // the statement; a script still open for writing could not be run on Linux.
  std::ofstream("show") << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$0\" \"$1\" \"$2\" >> said\n"
                           "read line && echo read-stdin >> said\nexit 0\n";
  fs::permissions("show", fs::perms::owner_all);
  host::ChartProgram program("./show");
  testing::internal::CaptureStderr();
  // The quote, semicolon and $HOME must reach the program as they are, which shows that no shell
  // reads the paths on the way.
  ASSERT_TRUE(program.Start("a b.png", "it's; rm -rf $HOME.json"));
  ASSERT_TRUE(program.Start("second.png", "second.json"));
  // Start does not wait for the program, so the test polls: Collect takes in those that have
  // ended. At most 500 turns of 10 ms, about five seconds, so a program that hangs fails the test
  // instead of blocking it.
  for (int wait = 0; program.Running() && wait < 500; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    program.Collect();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(program.Running());
  // Everything started was collected.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // With WNOHANG a child still running would give 0 and one ended but not collected its process
  // number; -1 with ECHILD means no child is left at all.
  EXPECT_EQ(errno, ECHILD);
  // The two ran side by side: in either order.
  std::vector<std::string> said;
  std::istringstream lines(Contents("said"));
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, (std::vector<std::string>{"./show|a b.png|it's; rm -rf $HOME.json",
                                            "./show|second.png|second.json"}));
}

TEST(ChartProgram, AFailureIsOneLine) {
  const ScratchDirectory scratch;
  std::ofstream("fail") << "#!/bin/sh\nexit 3\n";
  fs::permissions("fail", fs::perms::owner_all);
  host::ChartProgram failing("./fail");
  testing::internal::CaptureStderr();
  // Start succeeds, since the program did run; its exit status is known only later and is told
  // while the loop collects, so the capture has to span both.
  ASSERT_TRUE(failing.Start("x.png", "x.json"));
  for (int wait = 0; failing.Running() && wait < 500; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    failing.Collect();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "archive: ./fail ended with status 3 for x.png\n");

  host::ChartProgram missing("./no-such-program");
  testing::internal::CaptureStderr();
  // A program that cannot be run is known at once: Start itself returns false and writes the line,
  // with no Collect needed.
  EXPECT_FALSE(missing.Start("x.png", "x.json"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "archive: cannot run ./no-such-program for x.png: No such file or directory\n");
}

}  // namespace
