// End-to-end tests of the tool's runs: the listing, the failures and their
// messages, rewrites through the model's and other rc files, the model in
// the name, planted links, the line rules and the shipped paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/tool_fixture.h"

namespace fs = std::filesystem;

namespace {

using kvtest::CanonicalRc;
using kvtest::FuncFile;
using kvtest::kFuncText;
using kvtest::kPrefix;
using kvtest::MarkerFile;
using kvtest::PrintersDir;
using kvtest::RcFile;
using kvtest::RcText;
using kvtest::ToolRunTest;
using kvtest::WithLine;
using kvtest::WithOld;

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

TEST_F(ToolRunTest, EchoedTextIsEscapedOnOneLine) {
  // What a message repeats of the command line is shown as --show shows file
  // text: one line, no raw control byte, printable UTF-8 as it is. {func}
  // and {rc} stand for the model's paths.
  static const struct {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {"escape and newline",
       {"-md", "x\x1b[2Jy\nInjected line"},
       2,
       "Error: -md x\\x1b[2Jy\\nInjected line :invalid option !!\n"},
      {"option",
       {"-m\x07"
        "d\xe2\x80\xa8",
        "Plain"},
       2,
       "Error: -m\\x07d\\u2028 Plain :invalid option !!\n"},
      {"path",
       {"-rcfile",
        "no\\such\r\n\xc2\x9b"
        "1m\xff\xe2\x80\xa9",
        "-md", "Plain"},
       1,
       "Error: no\\\\such\\r\\n\\u009b1m\\xff\\u2029 :cannot open file !!\n"},
      {"printable",
       {"-md", "Gl\xc3\xa4nzend 100%s"},
       2,
       "Error: -md Gl\xc3\xa4nzend 100%s :invalid option !!\n"},
  };
  const std::string model = "e2e_escaped";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install(model, kFuncText, RcText(model));
    const kvtest::SpawnResult result = Run(kPrefix + model, c.args);
    EXPECT_EQ(result.nExitStatus, c.code);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(kvtest::ReadFile(RcFile(model)), RcText(model));
  }
  // The model's paths hold the command's name, which anyone may choose.
  const std::string planted = "e2e_esc\x1b]0;t\x07";
  const kvtest::SpawnResult result = Run(kPrefix + planted, {"-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err,
            "Error: " +
                kvtest::ReplaceAll(FuncFile(planted).string(), "\x1b]0;t\x07", "\\x1b]0;t\\x07") +
                " :cannot open file !!\n");
}

enum class Prepared {
  kNothing,        // no function list, no rc file
  kFuncOnly,       // no rc file
  kMalformedRc,    // a key line before the header
  kGood,           // both files
  kMarkerIsDir,    // both files; a directory stands at the marker name
  kBackupBlocked,  // both files; a non-empty directory stands at "<rc>.old"
};

// Installs `model` as `setup` says, with "previous" as its marker.
void Prepare(const std::string& model, Prepared setup) {
  fs::remove_all(PrintersDir() / model);
  fs::remove_all(MarkerFile(model));
  fs::create_directories(PrintersDir() / model / "inf");
  if (setup != Prepared::kNothing) kvtest::WriteFile(FuncFile(model), kFuncText);
  if (setup == Prepared::kMalformedRc) {
    kvtest::WriteFile(RcFile(model), "Media=Plain\n[" + model + "]\n");
  } else if (setup != Prepared::kNothing && setup != Prepared::kFuncOnly) {
    kvtest::WriteFile(RcFile(model), RcText(model));
  }
  if (setup == Prepared::kMarkerIsDir) {
    kvtest::WriteFile(MarkerFile(model) / "inner", "x");
  } else {
    kvtest::WriteFile(MarkerFile(model), "previous");
  }
  if (setup == Prepared::kBackupBlocked) kvtest::WriteFile(WithOld(RcFile(model)) / "inner", "x");
}

TEST_F(ToolRunTest, FailuresPrintOneMessageAndKeepTheRcFile) {
  // In `err` and `args`: {func}, {rc} and {marker} stand for the model's
  // paths, {printers} for the folder of all models. `argv0` null: the
  // installed name of the model.
  static const std::string kModelOf1000 = kPrefix + std::string(1000, 'm');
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
      {"e2e_f_onechar", "k", Prepared::kNothing, {"-md", "Plain"}, 2, "Error: invalid option !!\n",
       false},
      {"e2e_f_empty", "", Prepared::kNothing, {"-md", "Plain"}, 2, "Error: invalid option !!\n",
       false},
      {"e2e_f_model_of_32_characters_xxx", nullptr, Prepared::kNothing, {}, 2,
       "Error: invalid option !!\n", false},
      {"e2e_f_model_1000", kModelOf1000.c_str(), Prepared::kGood, {"-md", "Plain"}, 2,
       "Error: invalid option !!\n", false},
      // clang-format on
  };
  for (const auto& c : cases) {
    const std::string model = c.model;
    SCOPED_TRACE(model);
    const bool bModelFolder = !model.empty();
    if (bModelFolder) Prepare(model, c.setup);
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
  EXPECT_FALSE(fs::exists(WithOld(RcFile(model))));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
}

TEST_F(ToolRunTest, RcFileOptionAloneRewritesThatFileInCanonicalForm) {
  // Relative paths are opened from the working folder and go into the marker
  // behind that folder, for a reader that runs elsewhere; the model's own rc
  // file is not needed.
  static const struct {
    const char* model;
    bool bRelative;
  } cases[] = {{"e2e_rcfile_rel", true}, {"e2e_rcfile_abs", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = c.model;
    Install(model, kFuncText, "");
    kvtest::WriteFile(scratch_ / "queue.rc", RcText("queue"));
    const std::string rcArg = c.bRelative ? "queue.rc" : (scratch_ / "queue.rc").string();
    const kvtest::SpawnResult result = Run(kPrefix + model, {"-rcfile", rcArg});
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(kvtest::ReadFile(scratch_ / "queue.rc"), CanonicalRc("queue"));
    EXPECT_FALSE(fs::exists(scratch_ / "queue.rc.old"));
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), (fs::canonical(scratch_) / "queue.rc").string());
    EXPECT_FALSE(fs::exists(RcFile(model)));
  }
}

TEST_F(ToolRunTest, LaterRcFileOptionWinsAndLastPositionIsNoPath) {
  const std::string model = "e2e_rcfile_two";
  Install(model, kFuncText, RcText(model));
  kvtest::WriteFile(scratch_ / "first.rc", RcText("first"));
  kvtest::WriteFile(scratch_ / "second.rc", RcText("second"));
  // The second "-rcfile" names the file; the first is not touched.
  kvtest::SpawnResult result =
      Run(kPrefix + model, {"-rcfile", "first.rc", "-md", "Plain", "-rcfile", "second.rc"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(scratch_ / "first.rc"), RcText("first"));
  EXPECT_EQ(kvtest::ReadFile(scratch_ / "second.rc"),
            WithLine(CanonicalRc("second"), "Media", "Plain"));
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), RcText(model));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), (fs::canonical(scratch_) / "second.rc").string());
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

TEST_F(ToolRunTest, ModelFollowsThePrefixOfTheLastPathComponent) {
  // The folder part of argument zero is not part of the name, however the
  // tool was started; the usage listing still shows argument zero whole.
  const std::string model = "e2e_argv0_path";
  Install(model, kFuncText, RcText(model));
  const fs::path toolDir = kvtest::ToolBinary().parent_path();
  const std::vector<std::string> argv0s = {"./" + std::string(kPrefix) + model,
                                           (toolDir / (kPrefix + model)).string(),
                                           "a/b/" + std::string(kPrefix) + model};
  std::string expected = CanonicalRc(model);
  for (size_t i = 0; i < argv0s.size(); ++i) {
    SCOPED_TRACE(argv0s[i]);
    kvtest::SpawnResult result = Run(argv0s[i], {});
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.out, kvtest::ExpectedUsageListing(model, argv0s[i]));
    const std::string brightness = std::to_string(i + 1);
    result = Run(argv0s[i], {"-brit", brightness});
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    expected = WithLine(expected, "Brightness", brightness);
    EXPECT_EQ(kvtest::ReadFile(RcFile(model)), expected);
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
  }

  // The length rules look at the last component alone: under twelve
  // characters, or a model over 31, is refused before any file is read.
  for (const std::string& argv0 :
       {std::string("/some/dir/kvinkjetopt"),
        "/some/dir/" + std::string(kPrefix) + std::string(32, 'm'), std::string("dir/")}) {
    SCOPED_TRACE(argv0);
    const kvtest::SpawnResult result = Run(argv0, {"-md", "Plain"});
    EXPECT_EQ(result.nExitStatus, 2);
    EXPECT_EQ(result.err, "Error: invalid option !!\n");
  }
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
  static const struct {
    const char* model;
    bool bHardLink;
  } cases[] = {{"e2e_marker_link", false}, {"e2e_marker_hardlink", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = c.model;
    Install(model, kFuncText, RcText(model));
    const fs::path victim = scratch_ / (model + ".victim");
    kvtest::WriteFile(victim, "precious\n");
    if (c.bHardLink) {
      fs::create_hard_link(victim, MarkerFile(model));
    } else {
      fs::create_symlink(victim, MarkerFile(model));
    }
    const kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"});
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    EXPECT_FALSE(fs::is_symlink(MarkerFile(model)));
    EXPECT_EQ(fs::hard_link_count(MarkerFile(model)), 1u);
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
    EXPECT_EQ(fs::status(MarkerFile(model)).permissions(), fs::perms::all);
  }
}

TEST_F(ToolRunTest, SymlinkedRcFileIsReplacedNotWrittenThrough) {
  // The rewrite renames a new file over the name, so the link itself is
  // replaced by a regular file and the file it pointed to stays as it was.
  const std::string model = "e2e_rc_symlink";
  Install(model, kFuncText, "");
  const fs::path target = scratch_ / "target.rc";
  kvtest::WriteFile(target, RcText(model));
  fs::create_symlink(target, RcFile(model));
  const kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(target), RcText(model));
  EXPECT_FALSE(fs::is_symlink(RcFile(model)));
  EXPECT_TRUE(fs::is_regular_file(RcFile(model)));
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), WithLine(CanonicalRc(model), "Media", "Plain"));
  EXPECT_FALSE(fs::exists(WithOld(RcFile(model))));
  EXPECT_FALSE(fs::is_symlink(WithOld(RcFile(model))));
}

TEST_F(ToolRunTest, ZeroBytesAndLongLinesFollowTheLineRules) {
  // A zero byte ends what the readers see of a line; a line over 1023
  // characters is read as pieces, each a line of its own, so a comment's
  // second piece is a key line. Nothing here may crash or leak.
  using namespace std::string_literals;
  std::string longComment(1023, 'c');  // exactly one piece
  longComment[0] = '#';
  const std::string func = std::string(kFuncText) +
                           "\0Media={Transparencies}\n"s +  // empty line: skipped
                           longComment + "Media={Inkjet}\n" +
                           "Contrast={\"-10~10\"}\0{\"-99~99\"}\n"s + std::string(5000, 'x') + "\n";
  const std::string model = "e2e_nul_long";
  const std::string rc = "[" + model + "]\0ignored\n"s + "Media=Glossy\0=Inkjet\n"s +
                         "\0Media=Transparencies\n"s + longComment + "PaperType=Letter\n" +
                         "BResolution=Normal\n"
                         "Brightness=5\n"
                         // The first piece saturates: the low 16 bits of 2^31-1.
                         "Contrast=" +
                         std::string(2000, '9') + "\n" + std::string(5000, '=') + "\n";
  Install(model, func, rc);

  // Hidden behind a zero byte: not available.
  kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Transparencies"});
  EXPECT_EQ(result.nExitStatus, 11);
  EXPECT_EQ(result.err, "Error: -md Transparencies :prohibited item is selected !!\n");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), rc);

  // Only the range before the zero byte counts.
  result = Run(kPrefix + model, {"-cont", "11"});
  EXPECT_EQ(result.nExitStatus, 12);
  EXPECT_EQ(result.err, "Error: -cont 11 :out of setting range !!\n");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), rc);

  result = Run(kPrefix + model, {"-md", "Inkjet", "-brit", "3"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  std::string expected = WithLine(CanonicalRc(model), "Media", "Inkjet");
  expected = WithLine(expected, "Brightness", "3");
  expected = WithLine(expected, "Contrast", "-1");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), expected);
  EXPECT_FALSE(fs::exists(WithOld(RcFile(model))));
}

TEST_F(ToolRunTest, FailedWriteKeepsTheOldRcFile) {
  // A file size limit lets the short marker through but fails the new rc
  // file part way, after its backup was made.
  const std::string model = "e2e_write_fail";
  Install(model, kFuncText, "");
  kvtest::WriteFile(scratch_ / "w.rc", RcText("queue"));
  const std::string markerText = (fs::canonical(scratch_) / "w.rc").string();
  ASSERT_LT(markerText.size(), CanonicalRc("queue").size());
  kvtest::SpawnOptions options;
  options.nFileSizeLimit = static_cast<long>(markerText.size());
  const kvtest::SpawnResult result =
      Run(kPrefix + model, {"-rcfile", "w.rc", "-md", "Plain"}, options);
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: w.rc :cannot open file !!\n");
  EXPECT_EQ(kvtest::ReadFile(scratch_ / "w.rc"), RcText("queue"));
  // Nothing else is left behind: no backup, no half-written file.
  EXPECT_EQ(kvtest::FolderNames(scratch_), std::vector<std::string>{"w.rc"});
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), markerText);
}

TEST_F(ToolRunTest, RcPathOf1020CharactersIsTheLongestAccepted) {
  // Absolute paths, so that the marker gets them as given: the folders
  // under the scratch folder fill up what the build tree's path leaves.
  const std::string model = "e2e_long_path";
  Install(model, kFuncText, "");
  const std::string base = scratch_.string() + "/";
  ASSERT_LT(base.size(), 800u) << "build tree too deep for this test";
  std::string dirs;
  while (1020 - base.size() - dirs.size() > 250) dirs += std::string(200, 'd') + "/";
  fs::create_directories(base + dirs);
  const std::string accepted = base + dirs + std::string(1020 - base.size() - dirs.size(), 'a');
  const std::string refused = base + dirs + std::string(1021 - base.size() - dirs.size(), 'r');
  ASSERT_EQ(accepted.size(), 1020u);
  kvtest::WriteFile(accepted, RcText("queue"));
  kvtest::WriteFile(refused, RcText("queue"));
  kvtest::WriteFile(MarkerFile(model), "previous");

  // Refused before the rc file is read or the marker written.
  kvtest::SpawnResult result = Run(kPrefix + model, {"-rcfile", refused, "-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: " + refused + " :cannot open file !!\n");
  EXPECT_EQ(kvtest::ReadFile(refused), RcText("queue"));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), "previous");

  result = Run(kPrefix + model, {"-rcfile", accepted, "-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(accepted), WithLine(CanonicalRc("queue"), "Media", "Plain"));
  EXPECT_FALSE(fs::exists(accepted + ".old"));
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
