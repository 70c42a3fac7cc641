/*
 * Writes model files into the test root and runs the tool against them. SetUp picks the scratch
 * folder and makes var/tmp, where markers live; Install replaces a model's folder, and Run starts
 * the tool under a chosen argument zero. InstallLayout builds a bin folder whose command links
 * lead to one program.
 */
#include "testing/tool_fixture.h"

#include <algorithm>

#include "kv_fixed_paths.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace kvtest {

const char kFuncText[] =
    "# function list of a test model\n"
    "[SelectionItem]\n"
    "Media={Plain,Glossy}\n"
    "BResolution={PlainFast,Fast,Normal}\n"
    "BiDirPrint={OFF,ON}\n"
    "PaperType={A4,Letter}\n"
    "PaperThick={Regular}\n"
    "PaperSource={AutoSelect,Tray1}\n"
    "ColorOrMono={Color,Mono}\n"
    "ColorMatch={Natural}\n"
    "JpegPrinting={Recommended}\n"
    "HalfTone={Diffusion}\n"
    "ColorEnhance={OFF}\n"
    "SlowDrying={OFF}\n"
    "KVMirror={OFF}\n"
    "Brightness={\"-20~20\"}\n"
    "Contrast={\"-10~10\"}\n"
    "RedKey={\"-5~5\"}\n"
    "GreenKey={\"-5~5\"}\n"
    "BlueKey={\"-5~5\"}\n";

// Spaces inside the brackets and around '=', a comment, a blank line and a tab-indented line all
// differ from CanonicalRc's form.
std::string RcText(std::string_view printer) {
  std::string text = "# settings of a test queue\n\n[ ";
  return text.append(printer).append(" ]\n").append(
      "Media = Glossy\n"
      "PaperType=Letter\n"
      "BResolution=Normal\n"
      "Brightness=5\n"
      "\tContrast = -3\n");
}

std::string CanonicalRc(std::string_view printer) {
  std::string text = "[";
  return text.append(printer).append("]\n").append(
      "Media=Glossy\n"
      "KVResolution=600\n"
      "BResolution=Normal\n"
      "BiDirPrint=ON\n"
      "PaperType=Letter\n"
      "PaperThick=Regular\n"
      "PaperSource=AutoSelect\n"
      "ColorOrMono=Mono\n"
      "ColorMatch=Natural\n"
      "JpegPrinting=Recommended\n"
      "HalfTone=Diffusion\n"
      "ColorEnhance=OFF\n"
      "SlowDrying=OFF\n"
      "KVMirror=OFF\n"
      "KVDuplex=None\n"
      "KVDuplexMode=Normal\n"
      "Brightness=5\n"
      "Contrast=-3\n"
      "RedKey=0\n"
      "GreenKey=0\n"
      "BlueKey=0\n");
}

std::string WithLine(std::string text, const std::string& key, const std::string& value) {
  // Matching "\nkey=" finds a key only at a line's start, never on the first line, and only the
  // first such line changes: "[p]\nMedia=Glossy\n" with Media set to Plain gives
  // "[p]\nMedia=Plain\n".
  const std::string head = "\n" + key + "=";
  const size_t nStart = text.find(head);
  EXPECT_NE(nStart, std::string::npos) << key;
  // A missing key fails the test and leaves text unchanged.
  if (nStart == std::string::npos) return text;
  const size_t nValue = nStart + head.size();
  // With no newline after the value, find gives npos and replace takes the rest of the text.
  text.replace(nValue, text.find('\n', nValue) - nValue, value);
  return text;
}

fs::path PrintersDir() { return TestRoot() / "opt/kestova/Printers"; }

fs::path FuncFile(const std::string& model) {
  return PrintersDir() / model / "inf" / ("kv" + model + "func");
}

fs::path RcFile(const std::string& model) {
  return PrintersDir() / model / "inf" / ("kv" + model + "rc");
}

fs::path MarkerFile(const std::string& model) {
  return TestRoot() / "var/tmp" / ("lprng_" + model + "_rcname");
}

fs::path WithOld(const fs::path& path) { return path.string() + ".old"; }

std::vector<std::string> FolderNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, hence the sort.
  std::sort(names.begin(), names.end());
  return names;
}

void ToolRunTest::SetUp() {
  scratch_ = ScratchDir();
  fs::create_directories(TestRoot() / "var/tmp");
}

void ToolRunTest::Install(const std::string& model, std::string_view func, std::string_view rc) {
  // Removing the folder and marker first keeps files from an earlier run out of the test.
  fs::remove_all(PrintersDir() / model);
  fs::remove_all(MarkerFile(model));
  fs::create_directories(PrintersDir() / model / "inf");
  if (!func.empty()) WriteFile(FuncFile(model), func);
  if (!rc.empty()) WriteFile(RcFile(model), rc);
}

SpawnResult ToolRunTest::Run(const std::string& argv0, const std::vector<std::string>& args,
                             SpawnOptions options) const {
  std::vector<std::string> argv{argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  // options is a copy, so the default folder never reaches the caller's options.
  if (options.workDir.empty()) options.workDir = scratch_;
  return Spawn(ToolBinary(), argv, options);
}

InstallLayout::InstallLayout(const fs::path& root)
    : bin(root / "bin"), program((bin / kProgramFromCommandFolder).lexically_normal()) {
  fs::create_directories(bin);
  fs::create_directories(program.parent_path());
  WriteFile(program, "the program");
}

void InstallLayout::LinkCommand(const std::string& model) const {
  // The link holds the relative path itself, so it resolves from bin/ as an installed command's
  // link does.
  fs::create_symlink(kProgramFromCommandFolder, bin / (kPrefix + model));
}

}  // namespace kvtest
