// End-to-end tests of the checker: the program as a command, and its list
// of the models installed beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/test_paths.h"
#include "testing/tool_fixture.h"

#if KV_TESTS_READ_JSON
#include "testing/strict_json.h"
#endif

namespace {

namespace fs = std::filesystem;

class CheckProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvtest::ScratchDir();
    kvtest::WriteFile(dir_ / "one.rc", "[p]\nMedia=plain\n");
  }

  fs::path dir_;
};

// The installed program: its arguments reach the command, its status the shell.
TEST_F(CheckProgramTest, TheProgramRunsAsACommand) {
  // Started directly, not through a shell.
  const kvtest::SpawnResult result =
      kvtest::Spawn(KV_CHECKER_BIN, {KV_CHECKER_BIN, "--rc", (dir_ / "one.rc").string()});
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.out,
            (dir_ / "one.rc").string() +
                ":2: warning: value 'plain' is not a token of Media; did you mean 'Plain'?\n"
                "1 warning in 1 file\n");
  EXPECT_EQ(result.err, "");
}

#if KV_TESTS_READ_JSON
// The cross-check end to end: the program, one function list after the rc
// file, JSON out.
TEST_F(CheckProgramTest, TheProgramChecksRcValuesAgainstTheModel) {
  const std::string func = (kvtest::SampleModelDir() / "kvkx100func").string();
  const std::string rc = (dir_ / "kvrc").string();
  kvtest::WriteFile(rc, "[lp0]\nMedia=Transparencies\nKVDuplex=DuplexTumble\nBrightness=90\n");
  const kvtest::SpawnResult result =
      kvtest::Spawn(KV_CHECKER_BIN, {KV_CHECKER_BIN, "--json", "--rc", rc, "--funclist", func});
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "");
  const auto records = kvtest::ParseStrictJson(result.out);
  ASSERT_TRUE(records.is_array()) << result.out;
  ASSERT_EQ(records.size(), 2u) << result.out;
  static const struct {
    int nLine;
    const char* pszKey;
    const char* pszMessage;
  } expected[] = {
      {2, "Media",
       "Media=Transparencies is not offered by this model (it offers Plain, Inkjet, "
       "KestovaGlossyR, KestovaQG30Matte, Glossy): the tool keeps it on every rewrite"},
      {4, "Brightness",
       "Brightness=90 is outside this model's range -20 to 20: the tool keeps it on every "
       "rewrite"},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& record = records[i];
    EXPECT_EQ(record.at("file"), rc);
    EXPECT_EQ(record.at("line"), expected[i].nLine);
    EXPECT_EQ(record.at("severity"), "warning");
    EXPECT_EQ(record.at("key"), expected[i].pszKey);
    EXPECT_EQ(record.at("message"), expected[i].pszMessage);
  }
}
#endif

#if KV_TESTS_READ_JSON
// A prefix laid out as an install makes it (kvtest::InstallLayout), with the
// test variants of the checker and the program in it.
class InstalledModelsRunTest : public kvtest::ToolRunTest {
 protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    layout_.emplace(scratch_ / "prefix");
    bin_ = layout_->bin;
    tool_ = layout_->program;
  }

  void LinkCommand(const std::string& model) const { layout_->LinkCommand(model); }

  std::optional<kvtest::InstallLayout> layout_;
  fs::path bin_;
  fs::path tool_;
};

// The installed program: it finds the commands beside its real self, also
// when started through a link elsewhere, and a listed command runs the
// model it names.
TEST_F(InstalledModelsRunTest, TheProgramListsTheCommandsBesideItself) {
  const fs::path checker = bin_ / "kvinkjetopt-check";
  fs::copy_file(KV_CHECK_TESTROOT_BIN, checker);
  fs::remove(tool_);
  fs::copy_file(kvtest::ToolBinary(), tool_);
  Install("imRun", kvtest::kFuncText, kvtest::RcText("lp0"));
  kvtest::WriteFile(kvtest::MarkerFile("imRun"), "/srv/queues/lp0.rc");
  LinkCommand("imRun");
  fs::create_directories(scratch_ / "elsewhere");
  fs::create_symlink(checker, scratch_ / "elsewhere/kvinkjetopt-check");

  for (const fs::path& started : {checker, scratch_ / "elsewhere/kvinkjetopt-check"}) {
    SCOPED_TRACE(started);
    const kvtest::SpawnResult json =
        kvtest::Spawn(started, {"kvinkjetopt-check", "--models", "--json"});
    EXPECT_EQ(json.nExitStatus, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const auto parsed = kvtest::ParseStrictJson(json.out);
    ASSERT_TRUE(parsed.is_array()) << json.out;
    ASSERT_EQ(parsed.size(), 1u) << json.out;
    const auto& m = parsed[0];
    EXPECT_EQ(m.at("model"), "imRun");
    EXPECT_EQ(m.at("command"), (bin_ / (kvtest::kPrefix + std::string("imRun"))).string());
    EXPECT_EQ(m.at("function_list"), kvtest::FuncFile("imRun").string());
    EXPECT_EQ(m.at("function_list_readable"), true);
    EXPECT_EQ(m.at("rc_file"), kvtest::RcFile("imRun").string());
    EXPECT_EQ(m.at("rc_file_readable"), true);
    EXPECT_EQ(m.at("marker"), kvtest::MarkerFile("imRun").string());
    EXPECT_EQ(m.at("marker_rc_file"), "/srv/queues/lp0.rc");

    const kvtest::SpawnResult text = kvtest::Spawn(started, {"kvinkjetopt-check", "--models"});
    EXPECT_EQ(text.nExitStatus, 0) << text.err;
    EXPECT_EQ(text.out, "imRun: command " + m.at("command").get<std::string>() +
                            ", function list " + kvtest::FuncFile("imRun").string() + ", rc file " +
                            kvtest::RcFile("imRun").string() +
                            ", marker names /srv/queues/lp0.rc\n");
  }

  // A planted name that is not UTF-8, or holds a control character, is
  // left out and named on standard error; the list keeps its form and its
  // status, so one such name hides no model.
  LinkCommand("h1\xff\xfe");
  LinkCommand("e\x1b[2J\nx");
  std::string leftOut;
  for (const char* pszShown : {"e\\x1b[2J\\nx", "h1\\xff\\xfe"}) {
    leftOut.append("kvinkjetopt-check: left out ").append(bin_.string()).append("/");
    leftOut.append(kvtest::kPrefix).append(pszShown);
    leftOut.append(": its name is not valid UTF-8 or holds a control character\n");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"kvinkjetopt-check", "--models", "--json"},
        {"kvinkjetopt-check", "--models"}}) {
    SCOPED_TRACE(args.size());
    const kvtest::SpawnResult result = kvtest::Spawn(checker, args);
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, leftOut);
    if (args.size() == 3) {
      const auto parsed = kvtest::ParseStrictJson(result.out);
      ASSERT_TRUE(parsed.is_array()) << result.out;
      ASSERT_EQ(parsed.size(), 1u) << result.out;
      EXPECT_EQ(parsed[0].at("model"), "imRun");
    } else {
      EXPECT_TRUE(result.out.starts_with("imRun: command ")) << result.out;
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    }
  }

  // What the page and the collection do next: run the command listed.
  const std::string command = (bin_ / (kvtest::kPrefix + std::string("imRun"))).string();
  const kvtest::SpawnResult show = kvtest::Spawn(command, {command, "--show", "--json"});
  EXPECT_EQ(show.nExitStatus, 0) << show.err;
  const auto shown = kvtest::ParseStrictJson(show.out);
  ASSERT_TRUE(shown.is_object()) << show.out;
  EXPECT_EQ(shown.at("rc_file"), kvtest::RcFile("imRun").string());
  fs::remove_all(kvtest::PrintersDir() / "imRun");
  fs::remove(kvtest::MarkerFile("imRun"));
}
#endif

}  // namespace
