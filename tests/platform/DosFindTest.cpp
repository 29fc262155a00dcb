/*
 * Searches a directory of carefully chosen entries with DOS wildcards and attribute masks, and
 * checks which names come back. A search starts with FindFirst, goes on with FindNext on the same
 * record, and holds a host directory open in that record until the names run out or FindClose is
 * called. FindAll wraps this sequence for the pattern table; the later tests drive the record by
 * hand to check attributes, sizes and release.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/DosFile.h"
#include "tests/platform/DosTestSupport.h"

namespace {

// One directory with every kind of entry the search has to tell apart.
class FindTest : public dostest::ScratchDirectory {
 protected:
  void SetUp() override {
    // Must come first: the files below are made by relative name inside the scratch directory it
    // sets up.
    ScratchDirectory::SetUp();
    // Names that fit 8.3, in mixed case, stand beside names that do not and must never be found.
    // The leading dot makes .raw a hidden entry.
    for (const char* name :
         {"GRAB.RAW", "grab0.raw", "GRAB0007.RAW", "grab12ab.raw", "Grab10.Raw", "grab12345.raw",
          "grab1.raw.bak", "grab2.rawx", "grab 3.raw", ".raw", "notes.txt", "README", "grab4"}) {
      MakeFile(name);
    }
    MakeFile("grab3.raw", "12345");
    ::chmod("grab3.raw", 0444);  // read-only
    std::filesystem::create_directory("grab5.raw");
    ::mkfifo("grab6.raw", 0644);  // neither file nor directory: system
  }

  // Collects all names of one search. firstResult carries FindFirst's code out, so a caller can
  // tell an empty match from a missing directory; both give an empty list.
  static std::vector<std::string> FindAll(const std::string& pattern, std::uint8_t mask,
                                          int& firstResult) {
    std::vector<std::string> names;
    dos::SearchRecord record;
    firstResult = dos::FindFirst(pattern, mask, record);
    if (firstResult != dos::kNoError) return names;
    // FindFirst has already filled in the first name, so it is stored before FindNext is asked for
    // another.
    do {
      names.push_back(record.Name);
    } while (dos::FindNext(record) == dos::kNoError);
    EXPECT_EQ(record.Directory, nullptr);  // released once the search ran out
    // The host lists a directory in no fixed order. Sorting goes by byte value, capitals before
    // small letters, so "README" comes before "grab0.raw"; the expected lists must follow the same
    // order.
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct FindCase {
  const char* Pattern;
  std::uint8_t Mask;
  std::vector<std::string> Expected;  // sorted
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.Pattern << " mask " << static_cast<int>(c.Mask);
}

// FindTest already is a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FindPatternTest : public FindTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindPatternTest, FindsExactlyTheMatchingNames) {
  int first = -1;
  const auto names = FindAll(GetParam().Pattern, GetParam().Mask, first);
  // A search without a match must say so in its first result, not just return no names.
  if (GetParam().Expected.empty()) {
    EXPECT_EQ(first, dos::kFileNotFound);
  } else {
    EXPECT_EQ(first, dos::kNoError);
  }
  EXPECT_EQ(names, GetParam().Expected);
}

// Mask bits let more kinds of entry in. 0x2F and 0x3F differ only in 0x10, the directory bit, and
// that alone adds grab5.raw; 0x02 adds the hidden .raw. Bit 0x08 by itself finds nothing, though
// within 0x2F it does no harm. A question mark at the end of the base name may also stand for no
// character, which is why GRAB?.RAW finds GRAB.RAW.
INSTANTIATE_TEST_SUITE_P(
    Table, FindPatternTest,
    ::testing::Values(
        // The receiver's own search: GRAB + 0..4 characters, extension RAW, any
        // case; read-only, hidden and system entries count, directories do not.
        FindCase{"GRAB????.RAW",
                 0x2F,
                 {"GRAB.RAW", "GRAB0007.RAW", "Grab10.Raw", "grab0.raw", "grab12ab.raw",
                  "grab3.raw", "grab6.raw"}},
        FindCase{"GRAB????.RAW",
                 0x3F,
                 {"GRAB.RAW", "GRAB0007.RAW", "Grab10.Raw", "grab0.raw", "grab12ab.raw",
                  "grab3.raw", "grab5.raw", "grab6.raw"}},
        // Without their bits, system entries are left out; read-only ones never are.
        FindCase{
            "grab????.raw",
            0x00,
            {"GRAB.RAW", "GRAB0007.RAW", "Grab10.Raw", "grab0.raw", "grab12ab.raw", "grab3.raw"}},
        FindCase{"GRAB?.RAW", 0x2F, {"GRAB.RAW", "grab0.raw", "grab3.raw", "grab6.raw"}},
        FindCase{"GRAB*.RAW",
                 0x2F,
                 {"GRAB.RAW", "GRAB0007.RAW", "Grab10.Raw", "grab0.raw", "grab12ab.raw",
                  "grab3.raw", "grab6.raw"}},
        FindCase{"grab1?.raw", 0x00, {"Grab10.Raw"}},
        // A hidden name (leading dot) has an empty base name.
        FindCase{
            "*.RAW",
            0x00,
            {"GRAB.RAW", "GRAB0007.RAW", "Grab10.Raw", "grab0.raw", "grab12ab.raw", "grab3.raw"}},
        FindCase{"*.RAW",
                 0x02,
                 {".raw", "GRAB.RAW", "GRAB0007.RAW", "Grab10.Raw", "grab0.raw", "grab12ab.raw",
                  "grab3.raw"}},
        // "*" alone has a blank extension: names without one.
        FindCase{"*", 0x00, {"README", "grab4"}},
        FindCase{"*.*",
                 0x00,
                 {"GRAB.RAW", "GRAB0007.RAW", "Grab10.Raw", "README", "grab0.raw", "grab12ab.raw",
                  "grab3.raw", "grab4", "notes.txt"}},
        FindCase{"*.T?T", 0x00, {"notes.txt"}}, FindCase{"GRAB5.RAW", 0x00, {}},
        FindCase{"GRAB5.RAW", 0x10, {"grab5.raw"}},
        // Not 8.3 names: nine-character base, two dots, four-character extension, a blank.
        FindCase{"GRAB1234.RAW", 0x3F, {}}, FindCase{"*.BAK", 0x3F, {}},
        FindCase{"GRAB2.*", 0x3F, {}}, FindCase{"GRAB?3.RAW", 0x3F, {}},
        FindCase{"NOTHING.*", 0x3F, {}},
        // The volume label alone: the host disk has none.
        FindCase{"*.*", 0x08, {}}));

TEST_F(FindTest, ReportsAttributesAndSize) {
  dos::SearchRecord record;
  // This file was given five bytes and mode 0444, which must show up as the size and the read-only
  // bit.
  ASSERT_EQ(dos::FindFirst("GRAB3.RAW", 0x2F, record), dos::kNoError);
  EXPECT_EQ(record.Name, "grab3.raw");
  EXPECT_EQ(record.Attributes, dos::kReadOnly | dos::kArchive);
  EXPECT_EQ(record.Size, 5u);

  ASSERT_EQ(dos::FindFirst("GRAB5.RAW", 0x10, record), dos::kNoError);
  EXPECT_EQ(record.Attributes & dos::kDirectory, dos::kDirectory);
  // The position of .raw in the listing depends on the host, so the loop walks on until it turns
  // up; a search that runs out first fails the assertion.
  ASSERT_EQ(dos::FindFirst("*.RAW", 0x02, record), dos::kNoError);
  while (record.Name != ".raw") ASSERT_EQ(dos::FindNext(record), dos::kNoError);
  EXPECT_EQ(record.Attributes, dos::kHidden | dos::kArchive);
  // The walk may have stopped with names still to come, so the directory has to be released by
  // hand.
  dos::FindClose(record);
}

TEST_F(FindTest, NextAfterTheLastNameSaysNoMoreFiles) {
  dos::SearchRecord record;
  ASSERT_EQ(dos::FindFirst("README", 0x00, record), dos::kNoError);
  EXPECT_EQ(dos::FindNext(record), dos::kNoMoreFiles);
  // Asking again after the end must repeat the answer, although the record no longer holds a
  // directory.
  EXPECT_EQ(dos::FindNext(record), dos::kNoMoreFiles);
}

TEST_F(FindTest, ClosingASearchHalfWayReleasesIt) {
  dos::SearchRecord record;
  ASSERT_EQ(dos::FindFirst("*.*", 0x00, record), dos::kNoError);
  EXPECT_NE(record.Directory, nullptr);
  dos::FindClose(record);
  EXPECT_EQ(record.Directory, nullptr);
  // A closed record behaves like one that has run out, even though other names were left.
  EXPECT_EQ(dos::FindNext(record), dos::kNoMoreFiles);
}

TEST_F(FindTest, SearchesANamedDirectory) {
  std::filesystem::create_directory("sub");
  MakeFile("sub/GRAB9.RAW");
  int first = -1;
  // The record gives the bare name, without the directory part of the pattern.
  EXPECT_EQ(FindAll("sub\\grab*.raw", 0x2F, first), std::vector<std::string>{"GRAB9.RAW"});
  FindAll("nodir/*.*", 0x2F, first);
  // A missing directory gives another code than an existing one without a match, which gives
  // kFileNotFound.
  EXPECT_EQ(first, dos::kPathNotFound);
}

}  // namespace
