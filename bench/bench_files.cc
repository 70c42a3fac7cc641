#include "bench_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

namespace kvbench {

namespace {

namespace fs = std::filesystem;

std::string g_dir;

// The function list of a typical model: a comment block, a general section
// that the reader skips, the selection section with blanks around "=" and
// after the commas, and a trailing section.
constexpr std::string_view kRealisticFunc =
    "# Function list of the KX-100\n"
    "# Installed with the driver; the option tool reads it, never writes it.\n"
    "\n"
    "[General]\n"
    "ModelName = KX-100\n"
    "Manufacturer = Kestova\n"
    "ColorDevice = True\n"
    "\n"
    "[SelectionItem]\n"
    "# media and quality\n"
    "Media = {PlainDuplex, Plain, Inkjet, KestovaGlossyR, KestovaQG30Matte, Glossy, "
    "Transparencies, HagakiAtena, HagakiUra}\n"
    "BResolution = {PlainFast, PlainNormal, Fast, Normal, Photo, Best}\n"
    "BiDirPrint = {OFF, ON}\n"
    "# paper\n"
    "PaperType = {A3, KvA3_B_S, B4_S, Tabloid_S, KvLedger_B_B, A4, KvA4_B, Letter, "
    "KvLetter_B, Legal, Executive, B5, A5, A6, KvA6_B, KvPostC4x6_S, KvPostC4x6_B, "
    "KvIndexC5x8_S, KvPhotoL_S, KvPhotoL_B, KvPhoto2L_S, KvPhoto2L_B, Postcard, "
    "KvHagaki_B, DoublePostcardRotated, EnvC5, EnvDL, Env10, EnvMonarch, EnvYou4, "
    "EnvChou3, EnvChou4, EnvKaku2}\n"
    "PaperThick = {Regular, Thick, Env}\n"
    "PaperSource = {AutoSelect, Tray1, Tray2}\n"
    "# colour\n"
    "ColorOrMono = {Color, Mono}\n"
    "ColorMatch = {Natural, Vivid, None}\n"
    "JpegPrinting = {Recommended, QualityPrior, SpeedPrior}\n"
    "HalfTone = {Diffusion, Dither}\n"
    "ColorEnhance = {OFF, ON}\n"
    "SlowDrying = {OFF, ON}\n"
    "KVMirror = {OFF, ON}\n"
    "KVDuplex = {None, DuplexNoTumble, DuplexTumble}\n"
    "KVDuplexMode = {Normal, Duplex1, Duplex2}\n"
    "# adjustments\n"
    "Brightness = {\"-20~20\"}\n"
    "Contrast = {\"-20~20\"}\n"
    "RedKey = {\"-20~20\"}\n"
    "GreenKey = {\"-20~20\"}\n"
    "BlueKey = {\"-20~20\"}\n"
    "\n"
    "[Information]\n"
    "Version = 1.00\n"
    "Date = 2024-05-01\n";

// An rc file as the tool leaves it, with a comment an admin added on top.
constexpr std::string_view kRealisticRc =
    "# print settings of queue kx100\n"
    "[kx100]\n"
    "Media=Plain\n"
    "KVResolution=600\n"
    "BResolution=Normal\n"
    "BiDirPrint=ON\n"
    "PaperType=A4\n"
    "PaperThick=Regular\n"
    "PaperSource=AutoSelect\n"
    "ColorOrMono=Color\n"
    "ColorMatch=Natural\n"
    "JpegPrinting=Recommended\n"
    "HalfTone=Diffusion\n"
    "ColorEnhance=OFF\n"
    "SlowDrying=OFF\n"
    "KVMirror=OFF\n"
    "KVDuplex=None\n"
    "KVDuplexMode=Normal\n"
    "Brightness=0\n"
    "Contrast=0\n"
    "RedKey=0\n"
    "GreenKey=0\n"
    "BlueKey=0\n";

// The lines that a synthetic function list repeats inside its selection
// section: every kind of line the reader meets there.
constexpr std::string_view kFuncCycle[] = {
    "Media = {PlainDuplex, Plain, Inkjet, KestovaGlossyR, Glossy, Transparencies}\n",
    "BResolution = {PlainFast, PlainNormal, Fast, Normal, Photo, Best}\n",
    "BiDirPrint = {OFF, ON}\n",
    "PaperType = {A3, A4, KvA4_B, Letter, KvLetter_B, Legal, B5, A5, A6, Postcard, "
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

constexpr std::string_view kRcCycle[] = {
    "Media=Plain\n",       "KVResolution=600\n",      "BResolution=Normal\n",
    "BiDirPrint=ON\n",     "PaperType=A4\n",          "PaperThick=Regular\n",
    "PaperSource=Tray1\n", "ColorOrMono=Color\n",     "ColorMatch=Vivid\n",
    "JpegPrinting=Recommended\n", "HalfTone=Diffusion\n", "ColorEnhance=ON\n",
    "SlowDrying=OFF\n",    "KVMirror=OFF\n",          "KVDuplex=DuplexTumble\n",
    "KVDuplexMode=Duplex1\n", "Brightness=5\n",       "Contrast=-3\n",
    "RedKey=1\n",          "GreenKey=0\n",            "BlueKey=-1\n",
};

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

  void Put(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), pFile_) != text.size()) Fail("write", path_);
    nBytes_ += static_cast<int64_t>(text.size());
    for (const char c : text) nLines_ += c == '\n' ? 1 : 0;
  }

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

BenchFile WriteWhole(const char* pszName, std::string_view content) {
  FileWriter writer(BenchDir() + "/" + pszName);
  writer.Put(content);
  return writer.Close();
}

template <size_t N>
BenchFile WriteCycled(const std::string& name, std::string_view head,
                      const std::string_view (&cycle)[N], int64_t nLines) {
  FileWriter writer(BenchDir() + "/" + name);
  writer.Put(head);
  int64_t nHeadLines = 0;
  for (const char c : head) nHeadLines += c == '\n' ? 1 : 0;
  for (int64_t i = nHeadLines; i < nLines; ++i) writer.Put(cycle[i % N]);
  return writer.Close();
}

}  // namespace

const std::string& BenchDir() {
  if (g_dir.empty()) {
    const char* pszTmp = std::getenv("TMPDIR");
    std::string pattern = std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") +
                          "/kv_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Fail("create a folder like", pattern);
    g_dir = pattern;
  }
  return g_dir;
}

void RemoveBenchDir() {
  if (g_dir.empty()) return;
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  g_dir.clear();
}

BenchFile RealisticFuncFile() {
  static const BenchFile file = WriteWhole("kvkx100func", kRealisticFunc);
  return file;
}

BenchFile RealisticRcFile() {
  static const BenchFile file = WriteWhole("kvkx100rc", kRealisticRc);
  return file;
}

BenchFile SyntheticFuncFile(int64_t nLines) {
  static std::map<int64_t, BenchFile> cache;
  auto it = cache.find(nLines);
  if (it == cache.end()) {
    const std::string_view head =
        "# synthetic function list\n"
        "[General]\n"
        "ModelName = KX-SYNTH\n"
        "[SelectionItem]\n";
    it = cache.emplace(nLines, WriteCycled("func_" + std::to_string(nLines), head, kFuncCycle,
                                           nLines))
             .first;
  }
  return it->second;
}

BenchFile SyntheticRcFile(int64_t nLines) {
  static std::map<int64_t, BenchFile> cache;
  auto it = cache.find(nLines);
  if (it == cache.end()) {
    it = cache.emplace(nLines, WriteCycled("rc_" + std::to_string(nLines), "[synth]\n", kRcCycle,
                                           nLines))
             .first;
  }
  return it->second;
}

}  // namespace kvbench
