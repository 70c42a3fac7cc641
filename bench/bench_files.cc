/*
 * Builds the benchmark inputs: two sample-model files measured where they lie, and synthetic files
 * of a requested line count written into one temporary folder. WriteCycled writes a header and
 * then a fixed cycle of lines through FileWriter, which counts bytes and newlines as it goes, so
 * the sizes returned need no second read. Each public getter keeps its result in a function-local
 * static or a per-count map, so each file is made or measured once per process. Any failure to
 * create, read or write prints the step and path and exits with status 1.
 */
#include "bench_files.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/test_paths.h"
#include "testing/whole_file.h"

namespace kvtest {

namespace {

// The lines that a synthetic function list repeats inside its selection
// section: every kind of line the reader meets there.
constexpr std::string_view kFuncCycle[] = {
    "Media = {PlainDuplex, Plain, Inkjet, KestovaGlossyR, Glossy, Transparencies}\n",
    "BResolution = {PlainFast, PlainNormal, Fast, Normal, Photo, Best}\n",
    "BiDirPrint = {OFF, ON}\n",
    // One line, split only to fit the page.
    "PaperType = {A3, A4, KvA4_B, Letter, KvLetter_B, Legal, B5, A5, A6, Postcard, "  // NOLINT(bugprone-suspicious-missing-comma)
    "EnvC5, EnvDL, Env10}\n",
    "PaperThick = {Regular, Thick, Env}\n",
    "PaperSource = {AutoSelect, Tray1, Tray2}\n",
    "ColorOrMono = {Color, Mono}\n",
    "# a comment inside the section\n",
    "ColorMatch = {Natural, Vivid, None}\n",
    "JpegPrinting = {Recommended, QualityPrior, SpeedPrior}\n",
    "HalfTone = {Diffusion, Dither}\n",
    "\n",
    "ColorEnhance = {OFF, ON}\n",
    "SlowDrying = {OFF, ON}\n",
    "KVMirror = {OFF, ON}\n",
    "KVDuplex = {None, DuplexNoTumble, DuplexTumble}\n",
    "Brightness = {\"-20~20\"}\n",
    "Contrast = {\"-20~20\"}\n",
    "RedKey = {\"-20~20\"}\n",
    "GreenKey = {\"-20~20\"}\n",
    "BlueKey = {\"-20~20\"}\n",
    "UnknownKey = {A, B}\n",
};

// Twenty-one newline-ended key lines, each key once per cycle, so a long synthetic file sets every
// key many times.
constexpr std::string_view kRcCycle[] = {
    "Media=Plain\n",
    "KVResolution=600\n",
    "BResolution=Normal\n",
    "BiDirPrint=ON\n",
    "PaperType=A4\n",
    "PaperThick=Regular\n",
    "PaperSource=Tray1\n",
    "ColorOrMono=Color\n",
    "ColorMatch=Vivid\n",
    "JpegPrinting=Recommended\n",
    "HalfTone=Diffusion\n",
    "ColorEnhance=ON\n",
    "SlowDrying=OFF\n",
    "KVMirror=OFF\n",
    "KVDuplex=DuplexTumble\n",
    "KVDuplexMode=Duplex1\n",
    "Brightness=5\n",
    "Contrast=-3\n",
    "RedKey=1\n",
    "GreenKey=0\n",
    "BlueKey=-1\n",
};

// Exits rather than returning, so callers need no error path when an input cannot be made.
[[noreturn]] void Fail(const char* pszWhat, const std::string& path) {
  std::fprintf(stderr, "kv_bench: cannot %s %s\n", pszWhat, path.c_str());
  std::exit(1);
}

// Writes the file through a small stdio buffer, so that even the largest
// synthetic file never sits in memory.
class FileWriter {
 public:
  explicit FileWriter(std::string path) : path_(std::move(path)) {
    pFile_ = std::fopen(path_.c_str(), "w");
    if (pFile_ == nullptr) Fail("create", path_);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() {
    if (pFile_ != nullptr) std::fclose(pFile_);
  }

  // The line count is the number of '\n' bytes written, so a final text without a newline adds no
  // line.
  void Put(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), pFile_) != text.size()) Fail("write", path_);
    nBytes_ += static_cast<int64_t>(text.size());
    for (const char c : text) nLines_ += c == '\n' ? 1 : 0;
  }

  // The result of fclose is checked because buffered bytes may only reach the file here; clearing
  // pFile_ keeps the destructor from closing it again.
  BenchFile Close() {
    const int nResult = std::fclose(pFile_);
    pFile_ = nullptr;
    if (nResult != 0) Fail("write", path_);
    return BenchFile{path_, nBytes_, nLines_};
  }

 private:
  std::string path_;
  FILE* pFile_ = nullptr;
  int64_t nBytes_ = 0;
  int64_t nLines_ = 0;
};

// A file of the source tree, measured where it lies.
BenchFile Measure(std::string path) {
  const std::optional<std::string> content = ReadWholeFile(path);
  if (!content) Fail("read", path);
  BenchFile file{std::move(path), static_cast<int64_t>(content->size()), 0};
  for (const char c : *content) file.nLines += c == '\n' ? 1 : 0;
  return file;
}

// The header's lines count toward nLines, and the cycle index starts after them.
template <size_t N>
BenchFile WriteCycled(const std::string& name, std::string_view head,
                      const std::string_view (&cycle)[N], int64_t nLines) {
  FileWriter writer(BenchDir() + "/" + name);
  writer.Put(head);
  int64_t nHeadLines = 0;
  for (const char c : head) nHeadLines += c == '\n' ? 1 : 0;
  // With the 4-line function header, nLines of 1000 writes i from 4 to 999, which is 996 cycle
  // lines starting at kFuncCycle[4]. If the header already has nLines or more lines, nothing
  // follows it.
  for (int64_t i = nHeadLines; i < nLines; ++i) writer.Put(cycle[i % N]);
  return writer.Close();
}

}  // namespace

const std::string& BenchDir() {
  // Made on the first call only; an unset or empty TMPDIR falls back to /tmp.
  static const TempFolder folder = [] {
    const char* pszTmp = std::getenv("TMPDIR");
    return TempFolder({pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp"}, "kv_bench.");
  }();
  return folder.Path();
}

BenchFile RealisticFuncFile() {
  static const BenchFile file = Measure(SampleModelDir() / "kvkx100func");
  return file;
}

BenchFile RealisticRcFile() {
  static const BenchFile file = Measure(SampleModelDir() / "kvkx100rc");
  return file;
}

BenchFile SyntheticFuncFile(int64_t nLines) {
  // Keyed by line count, so a repeated count returns the file already written.
  static std::map<int64_t, BenchFile> cache;
  auto it = cache.find(nLines);
  if (it == cache.end()) {
    const std::string_view head =
        "# synthetic function list\n"
        "[General]\n"
        "ModelName = KX-SYNTH\n"
        "[SelectionItem]\n";
    it = cache
             .emplace(nLines,
                      WriteCycled("func_" + std::to_string(nLines), head, kFuncCycle, nLines))
             .first;
  }
  return it->second;
}

BenchFile SyntheticRcFile(int64_t nLines) {
  static std::map<int64_t, BenchFile> cache;
  auto it = cache.find(nLines);
  if (it == cache.end()) {
    // The one-line header means the cycle starts at kRcCycle[1] and fills the other nLines - 1
    // lines.
    it = cache
             .emplace(nLines,
                      WriteCycled("rc_" + std::to_string(nLines), "[synth]\n", kRcCycle, nLines))
             .first;
  }
  return it->second;
}

}  // namespace kvtest
