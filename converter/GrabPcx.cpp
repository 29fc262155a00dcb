// The converter program: command line, output name, checks on the input, the
// order of file operations, buffered reading and writing, progress dots.
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "platform/dos/Console.h"

ConverterState Converter;

namespace {

// The words of the command line, split at blanks and control characters as
// DOS splits them; there is no quoting.
std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string word;
    for (const char* c = argv[i]; *c != '\0'; ++c) {
      if (static_cast<unsigned char>(*c) <= ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += *c;
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Where the last component of a path starts; DOS and host separators alike.
std::size_t LastComponent(const std::string& name) {
  const auto separator = name.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

void CloseInput() {
  dos::CheckIo(dos::Close(Converter.InputFile), "close " + Converter.InputName);
}

void CloseOutput() {
  dos::CheckIo(dos::Close(Converter.OutputFile), "close " + Converter.OutputName);
}

// Read access only: the input is never written, so a read-only grab file is
// as good as any other.
void OpenInput(const std::string& name) {
  Converter.InputName = name;
  if (dos::Open(Converter.InputName, dos::OpenMode::kRead, Converter.InputFile) != dos::kNoError) {
    dos::EndWithLines({BadFileNameText});
  }
}

// The contents are not examined: any file of the right size is converted.
void CheckInputSize() {
  std::uint32_t size = 0;
  dos::CheckIo(dos::FileSize(Converter.InputFile, size), "size " + Converter.InputName);
  if (size != GrabFileSize) dos::EndWithLines({WrongSizeText}, CloseInput);
}

// Creating the output cuts it to nothing; when it is the input under whatever
// name, that would destroy the grab, so nothing is created.
void RefuseOverwritingInput() {
  if (dos::SameFile(Converter.InputFile, Converter.OutputName)) {
    dos::EndWithLines({OverwriteText}, CloseInput);
  }
}

// With a name given, a failure is the user's to fix and gets a message; a
// derived name that cannot be created is a fatal I/O error. A name that ends
// with a separator names a folder and no file in it, as DOS refuses it too.
void CreateOutput(const std::vector<std::string>& words) {
  const bool named = words.size() == 2;
  if (named && LastComponent(words[1]) == words[1].size())
    dos::EndWithLines({BadFileNameText}, CloseInput);
  Converter.OutputName =
      named ? CompleteOutputName(words[1]) : DeriveOutputName(Converter.InputName);
  RefuseOverwritingInput();
  const int result = dos::Create(Converter.OutputName, Converter.OutputFile);
  if (named && result != dos::kNoError) dos::EndWithLines({BadFileNameText}, CloseInput);
  dos::CheckIo(result, "create " + Converter.OutputName);
}

void WriteHeader() {
  dos::WriteAll(Converter.OutputFile, PcxHeader.data(), PcxHeader.size(),
                "write " + Converter.OutputName);
}

// Reads the next chunk of the input into InputBuffer; a chunk shorter than
// InputChunkSize is the last one.
void ReadChunk() {
  std::size_t count = 0;
  dos::CheckIo(dos::Read(Converter.InputFile, Converter.InputBuffer, InputChunkSize, count),
               "read " + Converter.InputName);
  Converter.InputCount = static_cast<std::uint16_t>(count);
  Converter.InputPosition = 0;
  Converter.InputUsedUp = count == 0;
}

void ReadFirstChunk() {
  ReadChunk();
  Converter.OutputCount = 0;
}

// One dot before every seventh row, starting with the first: 69 in all.
void ConvertRows() {
  dos::ConsoleWriteLine();
  dos::ConsoleWrite("working");
  for (int row = 1; row <= RowCount; ++row) {
    if (row % 7 == 1) dos::ConsoleWrite(".");
    EncodeRow();
  }
}

// A lone -h, --help or --version asks about the program; no file is touched.
bool AnswersHelpOrVersion(const std::vector<std::string>& words) {
  if (words.size() != 1) return false;
  if (words[0] == "-h" || words[0] == "--help") {
    dos::ConsoleWriteLine(HelpText);
  } else if (words[0] == "--version") {
    dos::ConsoleWriteLine(VersionText);
  } else {
    return false;
  }
  return true;
}

void WriteTrailer() {
  FlushOutput();
  dos::WriteAll(Converter.OutputFile, PaletteTrailer.data(), PaletteTrailer.size(),
                "write " + Converter.OutputName);
}

}  // namespace

std::string DeriveOutputName(const std::string& inputName) {
  const auto dot = inputName.find('.', LastComponent(inputName));
  return inputName.substr(0, dot) + ".PCX";
}

std::string CompleteOutputName(const std::string& parameter) {
  if (parameter.find('.', LastComponent(parameter)) != std::string::npos) return parameter;
  return parameter + ".pcx";
}

std::uint8_t ReadInputByte() {
  if (Converter.InputUsedUp) return 0;
  const std::uint8_t value = Converter.InputBuffer[Converter.InputPosition++];
  if (Converter.InputPosition >= Converter.InputCount) {
    if (Converter.InputCount == InputChunkSize) {
      ReadChunk();
    } else {
      Converter.InputUsedUp = true;
    }
  }
  return value;
}

void WriteOutputByte(std::uint8_t value) {
  Converter.OutputBuffer[Converter.OutputCount++] = value;
  if (Converter.OutputCount == OutputBlockSize) {
    dos::WriteAll(Converter.OutputFile, Converter.OutputBuffer, OutputBlockSize,
                  "write " + Converter.OutputName);
    Converter.OutputCount = 0;
  }
}

void FlushOutput() {
  if (Converter.OutputCount == 0) return;
  dos::WriteAll(Converter.OutputFile, Converter.OutputBuffer, Converter.OutputCount,
                "write " + Converter.OutputName);
  Converter.OutputCount = 0;
}

int RunConverter(int argc, char** argv) {
  const std::vector<std::string> words = CommandLineWords(argc, argv);
  if (AnswersHelpOrVersion(words)) return 0;
  if (words.size() < 1 || words.size() > 2) dos::EndWithLines({UsageText});
  OpenInput(words[0]);
  CheckInputSize();
  CreateOutput(words);
  WriteHeader();
  ReadFirstChunk();
  ConvertRows();
  WriteTrailer();
  CloseInput();
  CloseOutput();
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine();
  return 0;
}
