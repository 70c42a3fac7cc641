// End-to-end tests of the read-only actions: --show, --show --json,
// --complete, --help and --version, and of the lists that stay pairs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/tool_fixture.h"

#if KV_TESTS_READ_JSON
#include <nlohmann/json.hpp>
#endif

namespace fs = std::filesystem;
using kvtest::kPrefix;

namespace {

// Splits at each newline with getline, so a final newline adds no empty last element while an
// empty line in the middle stays as "". For example, "a\n\nb\n" gives three elements: "a", "",
// "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line of `output` that starts with "<option>/".
std::string RowLine(const std::string& output, const std::string& option) {
  for (const std::string& line : Lines(output)) {
    // rfind at position 0 can only match at the start, so this is a starts-with test. The trailing
    // "/" keeps an option from matching a row for a longer option that merely begins with it.
    if (line.rfind(option + "/", 0) == 0) return line;
  }
  // A readable sentence instead of an empty string makes a failing EXPECT_EQ show which option had
  // no row.
  return "(no line for " + option + ")";
}

// Everything a read-only run must leave as it was.
struct DiskState {
  // The rc file's bytes, so any rewrite shows, even one with the same meaning.
  std::string rc;
  // The rc file's permission bits, so a changed mode counts as a change.
  fs::perms mode{};
  // The names in the rc file's folder, so a leftover temporary or backup file makes two states
  // differ.
  std::vector<std::string> names;
  bool bMarker = false;

  // Reads all four facts afresh on each call. Tests take one state before a run and one after, and
  // compare them to show the run changed nothing on disk.
  static DiskState Of(const std::string& model) {
    return {kvtest::ReadFile(kvtest::RcFile(model)),
            fs::status(kvtest::RcFile(model)).permissions(),
            kvtest::FolderNames(kvtest::RcFile(model).parent_path()),
            fs::exists(kvtest::MarkerFile(model))};
  }
  // The defaulted comparison compares the members in declaration order, so equality needs all four
  // to match.
  bool operator==(const DiskState&) const = default;
};

// Adds nothing of its own: Install, Run and scratch_ come from ToolRunTest.
class ShowTest : public kvtest::ToolRunTest {};

TEST_F(ShowTest, MarksTheCurrentItemAmongTheOfferedOnesAndChangesNothing) {
  const std::string model = "show_basic";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  const DiskState before = DiskState::Of(model);
  const kvtest::SpawnResult result = Run(kPrefix + model, {"--show"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 24u) << result.out;
  EXPECT_EQ(lines[0], "function list : " + kvtest::FuncFile(model).string());
  EXPECT_EQ(lines[1], "rc file       : " + kvtest::RcFile(model).string());
  EXPECT_EQ(lines[2], "printer       : " + model);
  EXPECT_EQ(lines[3], "");
  // Only the offered tokens, in table order, the current one starred.
  EXPECT_EQ(lines[4], "-md/Media: Plain *Glossy");
  // RowLine finds rows by option, so these checks do not depend on where each row sits.
  EXPECT_EQ(RowLine(result.out, "-reso"), "-reso/BResolution: PlainFast Fast *Normal");
  EXPECT_EQ(RowLine(result.out, "-pt"), "-pt/PaperType: A4 *Letter");
  EXPECT_EQ(RowLine(result.out, "-brit"), "-brit/Brightness: 5 (-20..20)");
  EXPECT_EQ(RowLine(result.out, "-cont"), "-cont/Contrast: -3 (-10..10)");
  // Keys the file lacks: the table's initial value, said so.
  EXPECT_EQ(RowLine(result.out, "-corm"),
            "-corm/ColorOrMono: Color *Mono  [not in the rc file: the initial value]");
  EXPECT_EQ(RowLine(result.out, "-duplex"),
            "-duplex/KVDuplex: *None DuplexNoTumble DuplexTumble  [not in the rc file: the initial "
            "value]");
  // Checked by index, so this also pins -blue as the last row.
  EXPECT_EQ(lines[23], "-blue/BlueKey: 0 (-5..5)  [not in the rc file: the initial value]");
  EXPECT_EQ(DiskState::Of(model), before);
}

TEST_F(ShowTest, FlagsValuesThatAreNotTheFilesOwnOrNotAllowed) {
  const std::string model = "show_flags";
  // Each key carries a different fault. Media has a token this model does not offer. PaperType
  // appears twice, the second time with a non-token. Brightness is too big for 16 bits, Contrast
  // is out of range, and RedKey sits exactly on its minimum.
  Install(model, kvtest::kFuncText,
          "[" + model +
              "]\nMedia=Transparencies\nPaperType=A4\nPaperType=Foo\n"
              "BResolution=Fast\nBrightness=70000\nContrast=90\nRedKey=-5\n");
  const kvtest::SpawnResult result = Run(kPrefix + model, {"--show"});
  EXPECT_EQ(result.nExitStatus, 0);
  // Each entry pairs an option with its whole expected row. The -pt row shows that a later bad
  // value leaves the earlier good one (A4) standing.
  static const struct {
    const char* option;
    const char* line;
  } cases[] = {
      {"-md", "-md/Media: Plain Glossy *Transparencies  [not offered by this model]"},
      {"-pt",
       "-pt/PaperType: *A4 Letter  [the rc file's 'Foo' is not a token of PaperType: A4 "
       "stands]"},
      {"-reso", "-reso/BResolution: PlainFast *Fast Normal"},
      {"-brit",
       "-brit/Brightness: 4464 (-20..20)  [the rc file's '70000' does not fit 16 bits: "
       "kept as 4464; outside the model's range]"},
      {"-cont", "-cont/Contrast: 90 (-10..10)  [outside the model's range]"},
      {"-red", "-red/RedKey: -5 (-5..5)"},
  };
  // The Brightness note follows from 70000 - 65536 = 4464: the value wraps into 16 bits and still
  // falls outside -20..20. RedKey's -5 equals its minimum, so it gets no note.
  for (const auto& c : cases) EXPECT_EQ(RowLine(result.out, c.option), c.line);
}

#if KV_TESTS_READ_JSON
TEST_F(ShowTest, JsonAgreesWithTheRcFile) {
  const std::string model = "show_json";
  Install(model, kvtest::kFuncText,
          "[" + model + "]\nMedia=Transparencies\nBrightness=7\nPaperType=\xff\n");
  const DiskState before = DiskState::Of(model);
  const kvtest::SpawnResult result = Run(kPrefix + model, {"--show", "--json"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  // With a null callback and exceptions off, a parse failure yields a discarded value instead of
  // throwing; the next line checks for it.
  const nlohmann::json doc = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << result.out;
  EXPECT_EQ(doc["model"], model);
  EXPECT_EQ(doc["printer"], model);
  EXPECT_EQ(doc["function_list"], kvtest::FuncFile(model).string());
  EXPECT_EQ(doc["rc_file"], kvtest::RcFile(model).string());
  ASSERT_EQ(doc["options"].size(), 20u);
  const nlohmann::json& media = doc["options"][0];
  EXPECT_EQ(media["option"], "-md");
  EXPECT_EQ(media["key"], "Media");
  EXPECT_EQ(media["type"], "list");
  // "current" keeps the file's value even though "allowed" is false, while "choices" lists only
  // the offered tokens.
  EXPECT_EQ(media["current"], "Transparencies");
  EXPECT_EQ(media["in_file"], "Transparencies");
  EXPECT_EQ(media["allowed"], false);
  EXPECT_EQ(media["choices"], nlohmann::json::array({"Plain", "Glossy"}));
  EXPECT_EQ(media["notes"].size(), 1u);
  // A byte that is not UTF-8 arrives as the code point of the same number.
  const nlohmann::json& paper = doc["options"][3];
  EXPECT_EQ(paper["in_file"], "\u00ff");
  // The undecodable PaperType value is not a token, so "current" is A3, the same value that stands
  // in the controls test.
  EXPECT_EQ(paper["current"], "A3");
  const nlohmann::json& brightness = doc["options"][15];
  EXPECT_EQ(brightness["type"], "number");
  // A number option's "current" is a JSON number, while "in_file" keeps the file's text as a
  // string.
  EXPECT_EQ(brightness["current"], 7);
  EXPECT_EQ(brightness["in_file"], "7");
  EXPECT_EQ(brightness["min"], -20);
  EXPECT_EQ(brightness["max"], 20);
  EXPECT_EQ(brightness["allowed"], true);
  // A key absent from the rc file has a null "in_file".
  EXPECT_TRUE(doc["options"][16]["in_file"].is_null());
  EXPECT_EQ(DiskState::Of(model), before);
}
#endif

// A 0666 rc file must not reach the terminal of whoever runs --show: the
// C1 controls CSI and OSC and the bidi override RLO, which are valid UTF-8,
// appear as \u escapes in the text and in the JSON.
TEST_F(ShowTest, TerminalControlsInTheRcFileAreEscaped) {
  const std::string model = "show_controls";
  const std::string csi =
      "\xc2\x9b"
      "2J";
  const std::string osc =
      "\xc2\x9d"
      "0;owned\x07";
  const std::string rlo = "\xe2\x80\xae";
  Install(model, kvtest::kFuncText,
          "[" + model + rlo + "x]\nMedia=" + csi + "\nPaperType=" + osc + "\n");
  const kvtest::SpawnResult text = Run(kPrefix + model, {"--show"});
  const kvtest::SpawnResult json = Run(kPrefix + model, {"--show", "--json"});
  // Both output forms get the same checks: exit 0, empty stderr and none of the raw control bytes.
  for (const kvtest::SpawnResult* pResult : {&text, &json}) {
    EXPECT_EQ(pResult->nExitStatus, 0);
    EXPECT_EQ(pResult->err, "");
    // BEL is checked too, because it ends the OSC sequence.
    for (const std::string& raw :
         {std::string("\xc2\x9b"), std::string("\xc2\x9d"), rlo, std::string("\x07")}) {
      EXPECT_EQ(pResult->out.find(raw), std::string::npos) << pResult->out;
    }
  }
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_GT(lines.size(), 2u) << text.out;
  EXPECT_EQ(lines[2], "printer       : " + model + "\\u202ex");
  EXPECT_EQ(RowLine(text.out, "-md"),
            "-md/Media: Plain Glossy *PlainDuplex  [the rc file's '\\u009b2J' is not a token of "
            "Media: PlainDuplex stands; not offered by this model]");
  EXPECT_EQ(RowLine(text.out, "-pt"),
            "-pt/PaperType: A4 Letter *A3  [the rc file's '\\u009d0;owned\\x07' is not a token "
            "of PaperType: A3 stands; not offered by this model]");

  // The JSON escapes stand for the very characters of the file.
  EXPECT_NE(json.out.find("\"printer\": \"" + model + "\\u202ex\""), std::string::npos);
#if KV_TESTS_READ_JSON
  const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << json.out;
  // Parsing decodes the escapes, so the values must equal the rc file's exact bytes.
  EXPECT_EQ(doc["printer"], model + rlo + "x");
  EXPECT_EQ(doc["options"][0]["in_file"], csi);
  EXPECT_EQ(doc["options"][3]["in_file"], osc);
  EXPECT_EQ(doc["options"][3]["notes"][0],
            "the rc file's '" + osc + "' is not a token of PaperType: A3 stands");
#endif
}

TEST_F(ShowTest, RcFilePairBeforeOrAfterShowsThatFile) {
  const std::string model = "show_rcfile";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  kvtest::WriteFile(scratch_ / "other.rc", "[other]\nMedia=Plain\n");
  static const std::vector<std::string> lists[] = {
      {"-rcfile", "other.rc", "--show"},
      {"--show", "-rcfile", "other.rc"},
      {"-rcfile", "other.rc", "--show", "--json"},
      {"--show", "--json", "-rcfile", "other.rc"},
  };
  for (const std::vector<std::string>& args : lists) {
    SCOPED_TRACE(args.size() == 3 ? args[0] + args[2] : args[0] + args[3]);
    const kvtest::SpawnResult result = Run(kPrefix + model, args);
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("other.rc"), std::string::npos);
    // A quoted "-md" means JSON output, where the current value is checked as a field; otherwise
    // the check looks for the text row with Plain starred.
    EXPECT_NE(result.out.find("\"-md\"") != std::string::npos
                  ? result.out.find("\"current\": \"Plain\"")
                  : result.out.find("-md/Media: *Plain Glossy"),
              std::string::npos);
  }
  // -rcfile together with --show reads the named file but never rewrites it.
  EXPECT_EQ(kvtest::ReadFile(scratch_ / "other.rc"), "[other]\nMedia=Plain\n");
  // No marker either: a read-only run writes nothing for the model.
  EXPECT_FALSE(fs::exists(kvtest::MarkerFile(model)));
}

TEST_F(ShowTest, UnreadableFilesGiveTheUsualMessageAndCode) {
  static const struct {
    const char* model;
    bool bFunc;
    const char* rc;  // null: none
    int code;
    const char* err;
  } cases[] = {
      {"show_nofunc", false, "[p]\n", 1, "Error: {func} :cannot open file !!\n"},
      {"show_norc", true, nullptr, 1, "Error: {rc} :cannot open file !!\n"},
      {"show_badrc", true, "Media=Plain\n[p]\n", 5, "Error: invalid printer name at rc-file !!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    Install(c.model, c.bFunc ? kvtest::kFuncText : "", c.rc != nullptr ? c.rc : "");
    // The placeholders are replaced by each model's real paths before comparing.
    std::string err = kvtest::ReplaceAll(c.err, "{func}", kvtest::FuncFile(c.model).string());
    err = kvtest::ReplaceAll(err, "{rc}", kvtest::RcFile(c.model).string());
    // Each of the three read-only actions must fail with the same code and message and print
    // nothing on stdout.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--show"}, {"--show", "--json"}, {"--complete", "-md"}}) {
      const kvtest::SpawnResult result = Run(kPrefix + std::string(c.model), args);
      EXPECT_EQ(result.nExitStatus, c.code);
      EXPECT_EQ(result.err, err);
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST_F(ShowTest, CompleteOffersWhatTheModelAllows) {
  const std::string model = "show_complete";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  static const struct {
    const char* option;
    const char* out;
  } cases[] = {
      {"-md", "Plain\nGlossy\n"},
      {"-duplex", "None\nDuplexNoTumble\nDuplexTumble\n"},
      {"-brit", "-20\n5\n20\n"},
      {"-red", "-5\n0\n5\n"},
      {"-rcfile", ""},
      {"-nosuch", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const kvtest::SpawnResult result = Run(kPrefix + model, {"--complete", c.option});
    // -rcfile and unknown options still exit 0, only with empty output.
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_FALSE(fs::exists(kvtest::MarkerFile(model)));
}

TEST_F(ShowTest, HelpAndVersionNeedNoModelAndNoFile) {
  // The libexec name has no model at all; the per-model name has no files.
  for (const std::string argv0 :
       {"kvinkjetopt", "/usr/libexec/kvinkjetopt/kvinkjetopt", "kvinkjetopt_show_nofiles"}) {
    SCOPED_TRACE(argv0);
    kvtest::SpawnResult result = Run(argv0, {"--version"});
    EXPECT_EQ(result.nExitStatus, 0);
    // KV_PROJECT_VERSION is joined to the literals at compile time, so it must be a string
    // literal.
    EXPECT_EQ(result.out, "kvinkjetopt " KV_PROJECT_VERSION "\n");
    EXPECT_EQ(result.err, "");
    result = Run(argv0, {"--help"});
    EXPECT_EQ(result.nExitStatus, 0);
    // Only a few words of the help text are checked, not the whole text.
    EXPECT_NE(result.out.find("--show"), std::string::npos);
    EXPECT_NE(result.out.find("--dry-run"), std::string::npos);
    EXPECT_NE(result.out.find("man kvinkjetopt"), std::string::npos);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(ShowTest, OtherListsWithTheseWordsStayPairs) {
  const std::string model = "show_pairs";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  // "-rcfile --show" names a file called "--show", rewritten as always.
  kvtest::WriteFile(scratch_ / "--show", kvtest::RcText("queue"));
  kvtest::SpawnResult result = Run(kPrefix + model, {"-rcfile", "--show"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  // The canonical rewrite shows that "-rcfile" took "--show" as its value and wrote to that file.
  EXPECT_EQ(kvtest::ReadFile(scratch_ / "--show"), kvtest::CanonicalRc("queue"));
  // The marker records the path of the rc file that was written.
  EXPECT_EQ(kvtest::ReadFile(kvtest::MarkerFile(model)), (scratch_ / "--show").string());

  // Every list here is refused with status 2 and nothing on stdout. Two-word lists name both words
  // in the message; three-word lists get the message with no words.
  static const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {{"-md", "--show"}, 2, "Error: -md --show :invalid option !!\n"},
      {{"--show", "--show"}, 2, "Error: --show --show :invalid option !!\n"},
      {{"--show", "--json", "--json"}, 2, "Error: invalid option !!\n"},
      {{"--help", "--version"}, 2, "Error: --help --version :invalid option !!\n"},
      // Not whole pairs after "--dry-run", or the word in a pair's place.
      {{"--dry-run", "-md"}, 2, "Error: --dry-run -md :invalid option !!\n"},
      {{"-md", "--dry-run"}, 2, "Error: -md --dry-run :invalid option !!\n"},
      {{"-md", "Plain", "--dry-run"}, 2, "Error: invalid option !!\n"},
  };
  for (const auto& c : cases) {
    // Every list has at least two words, so args[1] is always there.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Removing the marker first means its presence afterwards can only come from this run.
    fs::remove(kvtest::MarkerFile(model));
    result = Run(kPrefix + model, c.args);
    EXPECT_EQ(result.nExitStatus, c.code);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
    // A refused pair still comes after the marker, as for any pair.
    EXPECT_EQ(fs::exists(kvtest::MarkerFile(model)), c.args.size() % 2 == 0);
    // No refused list changes the model's own rc file.
    EXPECT_EQ(kvtest::ReadFile(kvtest::RcFile(model)), kvtest::RcText(model));
  }
}

}  // namespace
