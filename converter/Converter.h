// grabpcx: turns a grab file of the receiver (480 rows of 640 grey levels, no
// header) into a 256-colour PCX picture with a grey palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/DosFile.h"

constexpr std::uint32_t GrabFileSize = 307200;
constexpr int RowWidth = 640;
constexpr int RowCount = 480;
constexpr std::size_t InputChunkSize = 32000;
constexpr std::size_t OutputBlockSize = 640;

constexpr const char* UsageText = "Usage: <infile.ext> [<outfile.pcx>]";
constexpr const char* BadFileNameText = "Bad file name or File not found.";
constexpr const char* WrongSizeText = "File is not correct size";
constexpr const char* OverwriteText = "Output file would overwrite the input.";
constexpr const char* VersionText = "grabpcx " SKYRX_VERSION;
constexpr const char* HelpText =
    "Usage: grabpcx <infile.ext> [<outfile.pcx>]\n"
    "Turns a grab of skyrx (grab<n>.raw: 480 rows of 640 grey levels) into a\n"
    "256-colour PCX picture with a grey palette: level 0 is white, level i the\n"
    "grey 255 - 16 i.\n"
    "\n"
    "Without <outfile.pcx> the output is <infile.ext> up to the first dot of its\n"
    "last part, with .PCX (grab7.raw gives grab7.PCX); an <outfile.pcx> whose last\n"
    "part has no dot gets .pcx. An existing output is replaced, but never when it\n"
    "is the input itself.\n"
    "\n"
    "  -h, --help   show this text\n"
    "  --version    show the version";

// The two constant blocks around the coded rows.
extern const std::array<std::uint8_t, 128> PcxHeader;
extern const std::array<std::uint8_t, 769> PaletteTrailer;

// The converter's whole state; static, allocated once.
struct ConverterState {
  std::string InputName;
  std::string OutputName;
  dos::Handle InputFile = -1;
  dos::Handle OutputFile = -1;
  std::uint8_t InputBuffer[InputChunkSize];
  std::uint16_t InputCount = 0;     // valid bytes in InputBuffer
  std::uint16_t InputPosition = 0;  // next byte to return
  bool InputUsedUp = false;
  std::uint8_t OutputBuffer[OutputBlockSize];
  std::uint16_t OutputCount = 0;  // encoded bytes not yet written
};
extern ConverterState Converter;

// Buffered byte access for the encoder; every failure is fatal.
std::uint8_t ReadInputByte();
void WriteOutputByte(std::uint8_t value);
void FlushOutput();

// Reads one row of 640 bytes and writes its run-length code.
void EncodeRow();

// OutputName from InputName (one parameter), or from the second parameter.
std::string DeriveOutputName(const std::string& inputName);
std::string CompleteOutputName(const std::string& parameter);

// The program: returns the exit status of a finished conversion; every other
// end leaves the program from inside.
int RunConverter(int argc, char** argv);
