// The encoder and the converter's buffers, driven in-process: input bytes are
// put into InputBuffer (or a real file), the code is collected from a real
// output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/Converter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The encoder works on the global Converter, so the fixture points its output at a temporary file
// and clears the output count before each test. A test then calls LoadInput, encodes, and collects
// the code with Written. State left in Converter would otherwise leak from one test into the next.
class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ =
        (std::filesystem::temp_directory_path() / "converter_tests.XXXXXX").string();
    // mkstemp creates and opens the file in one step, so its descriptor can serve directly as the
    // output handle.
    const int fd = ::mkstemp(templ.data());
    ASSERT_GE(fd, 0);
    outputPath_ = templ;
    Converter.OutputFile = fd;
    Converter.OutputName = outputPath_;
    Converter.OutputCount = 0;
  }
  void TearDown() override {
    ::close(Converter.OutputFile);
    // The number of a closed descriptor may be given out again, so it must not stay behind for a
    // later test to write to.
    Converter.OutputFile = -1;
    std::filesystem::remove(outputPath_);
  }

  // Rows given as one short (final) chunk, as ReadInputByte meets the last one.
  static void LoadInput(const Bytes& bytes) {
    // Strictly less than a chunk: the fixture opens no input file, so ReadInputByte must have no
    // reason to fetch more.
    ASSERT_LT(bytes.size(), InputChunkSize);
    std::copy(bytes.begin(), bytes.end(), Converter.InputBuffer);
    Converter.InputCount = static_cast<std::uint16_t>(bytes.size());
    Converter.InputPosition = 0;
    // Empty input counts as used up from the start, since there is no last byte whose reading
    // could set the flag.
    Converter.InputUsedUp = bytes.empty();
  }

  Bytes Written() {
    // A partly filled block is still in memory until this flush. The file is then read by its path
    // through a separate stream, so the position of the output descriptor doesn't matter.
    FlushOutput();
    std::ifstream in(outputPath_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path outputPath_;
};

Bytes Repeat(std::size_t n, std::uint8_t v) {
  return Bytes(n, v);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// n values alternating a, b: no two neighbours equal.
Bytes Alternate(std::size_t n, std::uint8_t a, std::uint8_t b) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i % 2 == 0 ? a : b;
  return out;
}

struct RowCase {
  const char* Name;
  Bytes Row;       // 640 bytes
  Bytes Expected;  // its code
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.Name;
}

// The code for 630 equal pixels. A count byte is 0xC0 plus the run length, and 63 is the longest
// run that fits, giving 0xFF. The last 10 pixels of a 640-pixel row then need 0xC0 + 10 = 0xCA.
Bytes TenFullPackets(std::uint8_t v) {
  Bytes out;
  for (int i = 0; i < 10; ++i) out.insert(out.end(), {0xFF, v});
  return out;
}

// The cases sit on the edges of the run rule. 63 equal bytes fill one packet; the 64th is left
// alone and is written bare; with 65 the remaining two form a packet of their own, 0xC2. The
// alternating filler uses values that differ from the run beside it, so it neither lengthens the
// run nor forms one, and it brings each row to 640 bytes.
std::vector<RowCase> RowCases() {
  return {
      {"AllEqual", Repeat(640, 7), Cat({TenFullPackets(7), {0xCA, 7}})},
      {"AllEqualZero", Repeat(640, 0), Cat({TenFullPackets(0), {0xCA, 0}})},
      {"NoEqualNeighbours", Alternate(640, 1, 2), Alternate(640, 1, 2)},
      {"Starts63Equal", Cat({Repeat(63, 3), Alternate(577, 4, 5)}),
       Cat({{0xFF, 3}, Alternate(577, 4, 5)})},
      {"Starts64Equal", Cat({Repeat(64, 3), Alternate(576, 4, 5)}),
       Cat({{0xFF, 3, 3}, Alternate(576, 4, 5)})},
      {"Starts65Equal", Cat({Repeat(65, 3), Alternate(575, 4, 5)}),
       Cat({{0xFF, 3, 0xC2, 3}, Alternate(575, 4, 5)})},
      {"Starts2Equal", Cat({Repeat(2, 9), Alternate(638, 4, 5)}),
       Cat({{0xC2, 9}, Alternate(638, 4, 5)})},
      {"EndsWithARun", Cat({Alternate(630, 4, 5), Repeat(10, 15)}),
       Cat({Alternate(630, 4, 5), {0xCA, 15}})},
      // Lone bytes of 0xC0 and above would read as count bytes.
      {"HighLoneBytes", Alternate(640, 0xC0, 0xBF),
       [] {
         // 0xC0 is the lowest value that needs a count of one in front, and 0xBF the highest that
         // can stand bare. The 320 pairs become 960 bytes, so this row also passes the 640-byte
         // output block.
         Bytes out;
         for (int i = 0; i < 320; ++i) out.insert(out.end(), {0xC1, 0xC0, 0xBF});
         return out;
       }()},
      {"HighRuns", Cat({Repeat(2, 0xFF), Alternate(638, 0x01, 0xFE)}),
       [] {
         // After a count byte the next byte is plain data, so a run of 0xFF needs no further
         // marking. In the rest of the row 0x01 stands bare and 0xFE takes the prefix 0xC1.
         Bytes out{0xC2, 0xFF};
         for (int i = 0; i < 319; ++i) out.insert(out.end(), {0x01, 0xC1, 0xFE});
         return out;
       }()},
  };
}

class EncodeRowTest : public EncoderTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(EncodeRowTest, CodesTheRowExactly) {
  ASSERT_EQ(GetParam().Row.size(), 640u);
  LoadInput(GetParam().Row);
  EncodeRow();
  EXPECT_EQ(Written(), GetParam().Expected);
  EXPECT_TRUE(Converter.InputUsedUp);  // exactly 640 bytes taken
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeRowTest, ::testing::ValuesIn(RowCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EncoderTest, RunsStopAtTheRowEnd) {
  // If runs crossed the row end, 1280 equal bytes would code as twenty full packets and one of 20,
  // 42 bytes in all. Ending the run with the row gives 22 bytes twice, so 44.
  LoadInput(Cat({Repeat(640, 9), Repeat(640, 9)}));
  EncodeRow();
  EncodeRow();
  const Bytes row = Cat({TenFullPackets(9), {0xCA, 9}});
  EXPECT_EQ(Written(), Cat({row, row}));
}

// A row without equal neighbours codes into exactly one block of 640, which
// goes out at once; the next row's 22 bytes wait for the flush.
TEST_F(EncoderTest, OutputGoesOutInBlocksOf640) {
  LoadInput(Cat({Alternate(640, 1, 2), Repeat(640, 4)}));
  EncodeRow();
  // Zero here means that the block left when its last byte arrived, not when the next row needed
  // room. The total below is 640 + 22 = 662.
  EXPECT_EQ(Converter.OutputCount, 0);
  EncodeRow();
  EXPECT_EQ(Converter.OutputCount, 22);
  EXPECT_EQ(Written().size(), 662u);
  EXPECT_EQ(Converter.OutputCount, 0);
}

// The input in chunks of 32000: every byte comes back in order across the
// refills, and 0 once the input is used up.
TEST_F(EncoderTest, ReadInputByteCrossesChunks) {
  std::string inputPath = (std::filesystem::temp_directory_path() / "converter_in.XXXXXX").string();
  ::close(::mkstemp(inputPath.data()));
  // Two full chunks and one byte more, so that the last refill brings just a single byte.
  Bytes data(2 * InputChunkSize + 1);
  // The second term keeps the chunks different. i * 7 alone repeats every 256 bytes, and 32000 is
  // a multiple of 256, so a chunk read twice or skipped would look the same as the right one.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::ofstream(inputPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  Converter.InputName = inputPath;
  ASSERT_EQ(dos::Open(inputPath, dos::OpenMode::kRead, Converter.InputFile), dos::kNoError);
  std::size_t count = 0;
  // The first chunk is loaded by hand, because ReadInputByte starts from a filled buffer; the
  // later chunks come from its own refills through InputFile.
  ASSERT_EQ(dos::Read(Converter.InputFile, Converter.InputBuffer, InputChunkSize, count), 0);
  Converter.InputCount = static_cast<std::uint16_t>(count);
  Converter.InputPosition = 0;
  Converter.InputUsedUp = false;

  Bytes got;
  for (std::size_t i = 0; i < data.size(); ++i) got.push_back(ReadInputByte());
  EXPECT_EQ(got, data);
  // Already set by the read of the last byte, before the extra read below finds nothing.
  EXPECT_TRUE(Converter.InputUsedUp);
  EXPECT_EQ(ReadInputByte(), 0);
  dos::Close(Converter.InputFile);
  std::filesystem::remove(inputPath);
}

// Field by field as the PCX format defines them.
TEST(PcxHeader, HoldsTheFixedFields) {
  const auto& h = PcxHeader;
  // Words are stored low byte first: 0x7F, 0x02 reads as 639.
  auto word = [&](std::size_t at) { return h[at] | h[at + 1] << 8; };
  EXPECT_EQ(h[0], 0x0A);  // Manufacturer
  EXPECT_EQ(h[1], 5);     // Version
  EXPECT_EQ(h[2], 1);     // Encoding
  EXPECT_EQ(h[3], 8);     // BitsPerPixel
  EXPECT_EQ(word(4), 0);
  EXPECT_EQ(word(6), 0);
  // The window limits are inclusive, so 639 and 479 stand for 640 x 480 pixels.
  EXPECT_EQ(word(8), 639);
  EXPECT_EQ(word(10), 479);
  EXPECT_EQ(word(12), 0);
  EXPECT_EQ(word(14), 0);
  const Bytes colormap = {0x00, 0x00, 0x0E, 0x00, 0x52, 0x07, 0x2C, 0x00, 0x0E, 0x00, 0x00, 0x00,
                          0xF8, 0x01, 0x2C, 0x00, 0x85, 0x0F, 0x42, 0x00, 0x21, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x6A, 0x24, 0x9B, 0x49, 0xA1, 0x5E, 0x90, 0x5E, 0x18, 0x5E,
                          0x84, 0x14, 0xD9, 0x95, 0xA0, 0x14, 0x12, 0x00, 0x06, 0x00, 0x68, 0x1F};
  EXPECT_EQ(Bytes(h.begin() + 16, h.begin() + 64), colormap);
  EXPECT_EQ(h[64], 0);       // Reserved
  EXPECT_EQ(h[65], 1);       // NPlanes
  EXPECT_EQ(word(66), 640);  // BytesPerLine
  EXPECT_EQ(word(68), 1);    // PaletteInfo
  EXPECT_EQ(word(70), 0);
  EXPECT_EQ(word(72), 0);
  // Bytes 74 to 127 are filler that brings the header to its 128 bytes.
  EXPECT_EQ(Bytes(h.begin() + 74, h.end()), Bytes(54, 0));
}

// Entry e takes the three bytes from 1 + 3 * e, after the marker, and holds the same grey in each
// of them. The sampled entries cover both parts of the palette: 0 to 15 fall from 255 in steps of
// 16, which makes level 0 white, while the samples from 17 on hold their index less one.
TEST(PaletteTrailer, IsTheMarkerAnd256Greys) {
  const auto& t = PaletteTrailer;
  EXPECT_EQ(t[0], 0x0C);
  const std::pair<int, int> greys[] = {{0, 255}, {1, 239}, {2, 223},   {7, 143},  {15, 15},
                                       {16, 0},  {17, 16}, {128, 127}, {255, 254}};
  for (const auto& [entry, grey] : greys) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t[1 + 3 * entry + c], grey) << "entry " << entry;
  }
  // All sixteen picture levels, first component only; level 15 gives 255 - 240 = 15.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t[1 + 3 * i], 255 - 16 * i);
}

struct NameCase {
  const char* Given;
  const char* Expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.Given;
}

// Only the part after the last slash or backslash is cut, so the dots of ".." and "x.d" stay. In
// "x.d/a.b.raw" that part is "a.b.raw", which becomes "a" and then "a.PCX". A name without a dot
// simply gains the ending.
class DeriveOutputNameTest : public ::testing::TestWithParam<NameCase> {};
TEST_P(DeriveOutputNameTest, CutsTheLastComponentAtItsFirstDot) {
  EXPECT_EQ(DeriveOutputName(GetParam().Given), GetParam().Expected);
}
INSTANTIATE_TEST_SUITE_P(Table, DeriveOutputNameTest,
                         ::testing::Values(NameCase{"grab7.raw", "grab7.PCX"},
                                           NameCase{"GRAB7", "GRAB7.PCX"},
                                           NameCase{"a.b.raw", "a.PCX"},
                                           NameCase{"../grab7.raw", "../grab7.PCX"},
                                           NameCase{"..\\grab7.raw", "..\\grab7.PCX"},
                                           NameCase{"x.d/a.b.raw", "x.d/a.PCX"},
                                           NameCase{"x.d\\grab7", "x.d\\grab7.PCX"}));

// Any dot in the last component counts as an extension, even a trailing one, so "pic." is kept as
// it is. Dots in the folder part don't count: "../pic" still becomes "../pic.pcx".
class CompleteOutputNameTest : public ::testing::TestWithParam<NameCase> {};
TEST_P(CompleteOutputNameTest, AddsPcxWhenTheLastComponentHasNoDot) {
  EXPECT_EQ(CompleteOutputName(GetParam().Given), GetParam().Expected);
}
INSTANTIATE_TEST_SUITE_P(Table, CompleteOutputNameTest,
                         ::testing::Values(NameCase{"pic", "pic.pcx"},
                                           NameCase{"pic.bmp", "pic.bmp"}, NameCase{"pic.", "pic."},
                                           NameCase{"../pic", "../pic.pcx"},
                                           NameCase{"..\\pic", "..\\pic.pcx"},
                                           NameCase{"x.d/pic.PCX", "x.d/pic.PCX"}));

}  // namespace
