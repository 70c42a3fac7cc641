#include "tool/run_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "kvinkjetopt_";

// Offers a few items of each configurable row and a range for every number.
constexpr char kFuncText[] =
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

// Deliberately not in the written form: a rewrite always shows.
std::string RcText(std::string_view printer) {
  std::string text = "# settings of a test queue\n\n[ ";
  return text.append(printer).append(" ]\n").append(
      "Media = Glossy\n"
      "PaperType=Letter\n"
      "BResolution=Normal\n"
      "Brightness=5\n"
      "\tContrast = -3\n");
}

// What the writer makes of RcText.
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

// `text` with the value of its line "key=..." replaced.
std::string WithLine(std::string text, const std::string& key, const std::string& value) {
  const std::string head = "\n" + key + "=";
  const size_t nStart = text.find(head);
  EXPECT_NE(nStart, std::string::npos) << key;
  if (nStart == std::string::npos) return text;
  const size_t nValue = nStart + head.size();
  text.replace(nValue, text.find('\n', nValue) - nValue, value);
  return text;
}

fs::path PrintersDir() { return kvtest::TestRoot() / "opt/kestova/Printers"; }
fs::path FuncFile(const std::string& model) {
  return PrintersDir() / model / "inf" / ("kv" + model + "func");
}
fs::path RcFile(const std::string& model) {
  return PrintersDir() / model / "inf" / ("kv" + model + "rc");
}
fs::path MarkerFile(const std::string& model) {
  return kvtest::TestRoot() / "var/tmp" / ("lprng_" + model + "_rcname");
}
fs::path WithOld(const fs::path& path) { return path.string() + ".old"; }

// Each test uses model names of its own, so tests can run side by side.
class ToolRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_scratch = kvtest::ScratchDir();
    fs::create_directories(kvtest::TestRoot() / "var/tmp");
  }

  // A fresh model folder with the given files (none when empty) and no marker.
  static void Install(const std::string& model, std::string_view func, std::string_view rc) {
    fs::remove_all(PrintersDir() / model);
    fs::remove_all(MarkerFile(model));
    fs::create_directories(PrintersDir() / model / "inf");
    if (!func.empty()) kvtest::WriteFile(FuncFile(model), func);
    if (!rc.empty()) kvtest::WriteFile(RcFile(model), rc);
  }

  // Runs the test variant started as `argv0`, in the scratch folder.
  kvtest::SpawnResult Run(const std::string& argv0, const std::vector<std::string>& args,
                          kvtest::SpawnOptions options = {}) {
    std::vector<std::string> argv{argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    if (options.workDir.empty()) options.workDir = m_scratch;
    return kvtest::Spawn(KV_TOOL_TESTROOT_BIN, argv, options);
  }

  fs::path m_scratch;
};

TEST_F(ToolRunTest, NoArgumentsPrintsListingAndWritesNothing) {
  // The listing's paths follow the printer named in the rc file's header.
  static const struct {
    const char* model;
    const char* printer;
  } cases[] = {{"e2e_list", "e2e_list"}, {"e2e_list_other", "another_queue"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Install(c.model, kFuncText, RcText(c.printer));
    const kvtest::SpawnResult result = Run(kPrefix + std::string(c.model), {});
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, kvtest::ExpectedUsageListing(c.printer, kPrefix + std::string(c.model)));
    EXPECT_EQ(kvtest::ReadFile(RcFile(c.model)), RcText(c.printer));
    EXPECT_FALSE(fs::exists(MarkerFile(c.model)));
  }
}

TEST_F(ToolRunTest, ListingThatCannotBeWrittenIsAFailure) {
  // A full disk behind standard output must not pass for a listing.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  const std::string model = "e2e_list_full";
  Install(model, kFuncText, RcText(model));
  kvtest::SpawnOptions options;
  options.stdoutFile = "/dev/full";
  const kvtest::SpawnResult result = Run(kPrefix + model, {}, options);
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: standard output :cannot open file !!\n");
}

enum class Prepared {
  kNothing,        // no function list, no rc file
  kFuncOnly,       // no rc file
  kMalformedRc,    // a key line before the header
  kGood,           // both files
  kMarkerIsDir,    // both files; a directory stands at the marker name
  kBackupBlocked,  // both files; a non-empty directory stands at "<rc>.old"
};

TEST_F(ToolRunTest, FailuresPrintOneMessageAndKeepTheRcFile) {
  // In `err` and `args`: {func}, {rc} and {marker} stand for the model's
  // paths, {printers} for the folder of all models. `argv0` null: the
  // installed name of the model.
  static const struct {
    const char* model;
    const char* argv0;
    Prepared setup;
    std::vector<std::string> args;
    int code;
    const char* err;
    bool markerWritten;
  } cases[] = {
      // clang-format off
      {"e2e_f_nofunc", nullptr, Prepared::kNothing, {}, 1, "Error: {func} :cannot open file !!\n",
       false},
      {"e2e_f_nofunc2", nullptr, Prepared::kNothing, {"-md", "Plain"}, 1,
       "Error: {func} :cannot open file !!\n", false},
      {"e2e_f_norc", nullptr, Prepared::kFuncOnly, {}, 1, "Error: {rc} :cannot open file !!\n", false},
      {"e2e_f_norc2", nullptr, Prepared::kFuncOnly, {"-md"}, 1, "Error: {rc} :cannot open file !!\n",
       false},
      {"e2e_f_badrc", nullptr, Prepared::kMalformedRc, {}, 5,
       "Error: invalid printer name at rc-file !!\n", false},
      {"e2e_f_badrc2", nullptr, Prepared::kMalformedRc, {"-md", "Plain"}, 5,
       "Error: invalid printer name at rc-file !!\n", false},
      // Argument count: checked after both files were read, before the marker.
      {"e2e_f_onearg", nullptr, Prepared::kGood, {"-md"}, 2, "Error: invalid option !!\n", false},
      {"e2e_f_threeargs", nullptr, Prepared::kGood, {"-md", "Plain", "-brit"}, 2,
       "Error: invalid option !!\n", false},
      {"e2e_f_marker", nullptr, Prepared::kMarkerIsDir, {"-md", "Plain"}, 1,
       "Error: {marker} :cannot open file !!\n", false},
      // Refused pairs: the marker is rewritten, the rc file is not.
      {"e2e_f_prohib", nullptr, Prepared::kGood, {"-md", "Inkjet"}, 11,
       "Error: -md Inkjet :prohibited item is selected !!\n", true},
      {"e2e_f_option", nullptr, Prepared::kGood, {"-media", "Plain"}, 2,
       "Error: -media Plain :invalid option !!\n", true},
      {"e2e_f_token", nullptr, Prepared::kGood, {"-md", "Plain Paper"}, 2,
       "Error: -md Plain Paper :invalid option !!\n", true},
      {"e2e_f_range", nullptr, Prepared::kGood, {"-md", "Plain", "-brit", "21"}, 12,
       "Error: -brit 21 :out of setting range !!\n", true},
      {"e2e_f_tworc", nullptr, Prepared::kGood, {"-rcfile", "{rc}", "-rcfile", "{rc}"}, 2,
       "Error: -rcfile {rc} :invalid option !!\n", true},
      {"e2e_f_backup", nullptr, Prepared::kBackupBlocked, {"-md", "Plain"}, 1,
       "Error: {rc}.old :cannot open file !!\n", true},
      // Invocation names: exactly the prefix gives an empty model; shorter
      // names and models over 31 characters are refused before any file is
      // read (the missing files would otherwise give code 1).
      {"", "kvinkjetopt_", Prepared::kNothing, {}, 1,
       "Error: {printers}//inf/kvfunc :cannot open file !!\n", false},
      {"e2e_f_short", "kvinkjetopt", Prepared::kNothing, {}, 2, "Error: invalid option !!\n", false},
      {"e2e_f_empty", "", Prepared::kNothing, {"-md", "Plain"}, 2, "Error: invalid option !!\n",
       false},
      {"e2e_f_model_of_32_characters_xxx", nullptr, Prepared::kNothing, {}, 2,
       "Error: invalid option !!\n", false},
      // clang-format on
  };
  for (const auto& c : cases) {
    const std::string model = c.model;
    SCOPED_TRACE(model);
    const bool bModelFolder = !model.empty();
    if (bModelFolder) {
      Install(model, c.setup == Prepared::kNothing ? "" : kFuncText,
              c.setup == Prepared::kFuncOnly || c.setup == Prepared::kNothing ? ""
              : c.setup == Prepared::kMalformedRc ? "Media=Plain\n[" + model + "]\n"
                                                  : RcText(model));
      if (c.setup == Prepared::kMarkerIsDir) {
        kvtest::WriteFile(MarkerFile(model) / "inner", "x");
      } else {
        kvtest::WriteFile(MarkerFile(model), "previous");
      }
      if (c.setup == Prepared::kBackupBlocked)
        kvtest::WriteFile(WithOld(RcFile(model)) / "inner", "x");
    }
    const bool bRcExists = fs::exists(RcFile(model));
    const std::string rcBefore = bRcExists ? kvtest::ReadFile(RcFile(model)) : "";

    auto expand = [&](std::string text) {
      text = kvtest::ReplaceAll(text, "{func}", FuncFile(model).string());
      text = kvtest::ReplaceAll(text, "{rc}", RcFile(model).string());
      text = kvtest::ReplaceAll(text, "{marker}", MarkerFile(model).string());
      return kvtest::ReplaceAll(text, "{printers}", PrintersDir().string());
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg));
    const kvtest::SpawnResult result = Run(c.argv0 != nullptr ? c.argv0 : kPrefix + model, args);

    EXPECT_EQ(result.nExitStatus, c.code);
    EXPECT_EQ(result.err, expand(c.err));
    EXPECT_EQ(result.out, "");
    if (!bModelFolder) continue;
    if (bRcExists) {
      EXPECT_EQ(kvtest::ReadFile(RcFile(model)), rcBefore);
    }
    EXPECT_EQ(fs::exists(WithOld(RcFile(model))), c.setup == Prepared::kBackupBlocked);
    if (c.setup == Prepared::kMarkerIsDir) {
      EXPECT_TRUE(fs::is_directory(MarkerFile(model)));
    } else {
      EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)),
                c.markerWritten ? RcFile(model).string() : "previous");
    }
  }
}

TEST_F(ToolRunTest, NoArgumentZeroIsRefusedInProcess) {
  // A spawned process always gets an argument zero on Linux, so the entry
  // function is called directly.
  char* argv[] = {nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ToolMain(0, argv), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: invalid option !!\n");
}

TEST_F(ToolRunTest, AcceptedPairsRewriteTheRcFile) {
  const std::string model = "e2e_accept";
  Install(model, kFuncText, RcText(model));
  const kvtest::SpawnResult result =
      Run(kPrefix + model,
          {"-md", "Plain", "-brit", "-20", "-duplex", "DuplexTumble", "-reso", "PlainFast"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  std::string expected = CanonicalRc(model);
  expected = WithLine(expected, "Media", "Plain");
  expected = WithLine(expected, "Brightness", "-20");
  expected = WithLine(expected, "KVDuplex", "DuplexTumble");
  expected = WithLine(expected, "BResolution", "PlainFast");
  expected = WithLine(expected, "KVResolution", "150");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), expected);
  EXPECT_EQ(
      fs::status(RcFile(model)).permissions(),
      fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  EXPECT_FALSE(fs::exists(WithOld(RcFile(model))));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
}

TEST_F(ToolRunTest, RcFileOptionAloneRewritesThatFileInCanonicalForm) {
  // Relative paths are opened from the working folder and go into the marker
  // as given; the model's own rc file is not needed.
  static const struct {
    const char* model;
    bool bRelative;
  } cases[] = {{"e2e_rcfile_rel", true}, {"e2e_rcfile_abs", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = c.model;
    Install(model, kFuncText, "");
    kvtest::WriteFile(m_scratch / "queue.rc", RcText("queue"));
    const std::string rcArg = c.bRelative ? "queue.rc" : (m_scratch / "queue.rc").string();
    const kvtest::SpawnResult result = Run(kPrefix + model, {"-rcfile", rcArg});
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(kvtest::ReadFile(m_scratch / "queue.rc"), CanonicalRc("queue"));
    EXPECT_FALSE(fs::exists(m_scratch / "queue.rc.old"));
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), rcArg);
    EXPECT_FALSE(fs::exists(RcFile(model)));
  }
}

TEST_F(ToolRunTest, LaterRcFileOptionWinsAndLastPositionIsNoPath) {
  const std::string model = "e2e_rcfile_two";
  Install(model, kFuncText, RcText(model));
  kvtest::WriteFile(m_scratch / "first.rc", RcText("first"));
  kvtest::WriteFile(m_scratch / "second.rc", RcText("second"));
  // The second "-rcfile" names the file; the first is not touched.
  kvtest::SpawnResult result =
      Run(kPrefix + model, {"-rcfile", "first.rc", "-md", "Plain", "-rcfile", "second.rc"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(m_scratch / "first.rc"), RcText("first"));
  EXPECT_EQ(kvtest::ReadFile(m_scratch / "second.rc"),
            WithLine(CanonicalRc("second"), "Media", "Plain"));
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), RcText(model));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), "second.rc");
}

TEST_F(ToolRunTest, RcFileAtValuePositionIsAValue) {
  // Only option positions are scanned: here "-rcfile" is the value of
  // "-cont" (no digits, so 0) and the model's own rc file is rewritten.
  const std::string model = "e2e_rcfile_value";
  Install(model, kFuncText, RcText(model));
  const kvtest::SpawnResult result =
      Run(kPrefix + model, {"-cont", "-rcfile", "-brit", "other.rc"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)),
            WithLine(WithLine(CanonicalRc(model), "Contrast", "0"), "Brightness", "0"));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
}

TEST_F(ToolRunTest, StartedThroughDotSlashShiftsTheModel) {
  // "./kvinkjetop" are the twelve skipped characters.
  const std::string model = "t_e2e_dot";
  Install(model, kFuncText, RcText(model));
  const kvtest::SpawnResult result = Run("./kvinkjetopt_e2e_dot", {"-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), WithLine(CanonicalRc(model), "Media", "Plain"));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
}

TEST_F(ToolRunTest, ModelNameOf31CharactersIsAccepted) {
  const std::string model = "e2e_model_of_31_characters_xxxx";
  ASSERT_EQ(model.size(), 31u);
  Install(model, kFuncText, RcText(model));
  const kvtest::SpawnResult result = Run(kPrefix + model, {"-cont", "10"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), WithLine(CanonicalRc(model), "Contrast", "10"));
}

TEST_F(ToolRunTest, PlantedMarkerLinkIsRemovedNotFollowed) {
  const std::string model = "e2e_marker_link";
  Install(model, kFuncText, RcText(model));
  const fs::path victim = m_scratch / "victim";
  kvtest::WriteFile(victim, "precious\n");
  fs::create_symlink(victim, MarkerFile(model));
  const kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(MarkerFile(model)));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
  EXPECT_EQ(fs::status(MarkerFile(model)).permissions(), fs::perms::all);
}

TEST_F(ToolRunTest, FailedWriteRestoresTheOldRcFile) {
  // A file size limit lets the short marker through but fails the new rc
  // file part way, after the old one was moved to its backup name.
  const std::string model = "e2e_write_fail";
  Install(model, kFuncText, "");
  kvtest::WriteFile(m_scratch / "w.rc", RcText("queue"));
  kvtest::SpawnOptions options;
  options.nFileSizeLimit = 64;
  const kvtest::SpawnResult result =
      Run(kPrefix + model, {"-rcfile", "w.rc", "-md", "Plain"}, options);
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: w.rc :cannot open file !!\n");
  EXPECT_EQ(kvtest::ReadFile(m_scratch / "w.rc"), RcText("queue"));
  // Nothing else is left behind: no backup, no half-written file.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_scratch)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"w.rc"});
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), "w.rc");
}

TEST_F(ToolRunTest, RcPathOf1020CharactersIsTheLongestAccepted) {
  // Relative paths under the scratch folder, so that the length does not
  // depend on where the build tree is.
  const std::string model = "e2e_long_path";
  Install(model, kFuncText, "");
  std::string dirs;
  for (int i = 0; i < 4; ++i) dirs += std::string(200, 'd') + "/";
  fs::create_directories(m_scratch / dirs);
  const std::string accepted = dirs + std::string(1020 - dirs.size(), 'a');
  const std::string refused = dirs + std::string(1021 - dirs.size(), 'r');
  kvtest::WriteFile(m_scratch / accepted, RcText("queue"));
  kvtest::WriteFile(m_scratch / refused, RcText("queue"));
  kvtest::WriteFile(MarkerFile(model), "previous");

  // Refused before the rc file is read or the marker written.
  kvtest::SpawnResult result = Run(kPrefix + model, {"-rcfile", refused, "-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: " + refused + " :cannot open file !!\n");
  EXPECT_EQ(kvtest::ReadFile(m_scratch / refused), RcText("queue"));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), "previous");

  result = Run(kPrefix + model, {"-rcfile", accepted, "-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(m_scratch / accepted),
            WithLine(CanonicalRc("queue"), "Media", "Plain"));
  EXPECT_FALSE(fs::exists(m_scratch / (accepted + ".old")));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), accepted);
}

TEST_F(ToolRunTest, ShippedBinaryUsesTheRealPaths) {
  // Run without pairs, so it reads at most and writes nothing.
  const std::string model = "nonexistent-model-xyz";
  const std::string funcPath = "/opt/kestova/Printers/" + model + "/inf/kv" + model + "func";
  if (fs::exists(funcPath)) GTEST_SKIP() << funcPath << " exists on this machine";
  const kvtest::SpawnResult result = kvtest::Spawn(KV_TOOL_SHIPPED_BIN, {kPrefix + model});
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: " + funcPath + " :cannot open file !!\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
