/*
 * Runs RunCheckCommand in process on small rc and function-list files written to a scratch folder,
 * and captures stdout and stderr through in-memory streams. The fixture writes the files afresh
 * for each test and turns "@name" arguments into paths. Table-driven tests then check exit
 * statuses, summary lines and the exact text of findings. Other tests cover JSON records (when the
 * JSON reader is built in), the escaping of echoed text, that no file is touched, and that a
 * failing output gives exit 2.
 */
#include "check/check_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "os/handles.h"
#include "testing/golden.h"
#include "testing/memory_stream.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"

#if KV_TESTS_READ_JSON
#include "testing/strict_json.h"
#endif

namespace {

namespace fs = std::filesystem;

// Returns the last line with its newline. Searching from size()-2 skips the final newline, so
// "a\nb\n" gives "b\n".
std::string LastLine(const std::string& text) {
  if (text.empty()) return "";
  const size_t nStart = text.rfind('\n', text.size() - 2);
  return text.substr(nStart == std::string::npos ? 0 : nStart + 1);
}

struct RunResult {
  int nExit = 0;
  std::string out;
  std::string err;
};

class CheckCommand : public ::testing::Test {
 protected:
  // Clears the shared parameter record that the readers fill, so that one test's function list
  // cannot carry over into another test.
  void SetUp() override {
    kvtest::ResetRcInfo();
    dir_ = kvtest::ScratchDir();
    // Each file is aimed at one outcome: good.rc is clean, one.rc has a token in the wrong case,
    // two.rc has a misspelt key and a value that is not a number, and bad.rc, with a key before
    // any section, counts as an error.
    kvtest::WriteFile(dir_ / "good.rc", "[p]\nMedia=Plain\n");
    kvtest::WriteFile(dir_ / "one.rc", "[p]\nMedia=plain\n");
    kvtest::WriteFile(dir_ / "two.rc", "[p]\nMidea=Plain\nRedKey=x\n");
    kvtest::WriteFile(dir_ / "bad.rc", "Media=Plain\n[p]\n");
    // good.func offers only Plain for Media; one.func offers Plain and Foo.
    kvtest::WriteFile(dir_ / "good.func", "[SelectionItem]\nMedia={Plain}\n");
    kvtest::WriteFile(dir_ / "one.func", "[SelectionItem]\nMedia={Plain,Foo}\n");
    // Clean alone; against good.func two values are not allowed.
    kvtest::WriteFile(dir_ / "model.rc", "[p]\nMedia=Inkjet\nBrightness=90\n");
  }

  // Runs the command with `args`; "@name" stands for a file of the scratch folder.
  RunResult Check(std::vector<std::string> args) {
    for (std::string& arg : args) {
      // "@good.rc" becomes the folder joined with good.rc, and "--rc=@good.rc" keeps "--rc="
      // before that path. A bare "@" becomes the folder itself, which serves as a file that cannot
      // be read; "@missing" names a file that is never written.
      if (arg.starts_with("@")) arg = (dir_ / arg.substr(1)).string();
      const size_t nAt = arg.find("=@");
      if (nAt != std::string::npos) {
        arg.replace(nAt + 1, std::string::npos, (dir_ / arg.substr(nAt + 2)).string());
      }
    }
    // The pointers stay valid because `args` is not changed after this point and outlives the
    // call.
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    kvtest::MemoryOutput out;
    kvtest::MemoryOutput err;
    RunResult run;
    // The vector converts to the span of const pointers that RunCheckCommand takes; the program
    // name is not included.
    run.nExit = RunCheckCommand(argv, out.Get(), err.Get());
    run.out = out.Text();
    run.err = err.Text();
    return run;
  }

  fs::path dir_;
};

TEST_F(CheckCommand, ExitStatusAndSummary) {
  // A case with an empty summary expects no stdout at all, as for command-line mistakes. A case
  // with an empty pszErr expects stderr to stay empty. "--funclist @" still prints a summary of
  // zero files, while "@good.rc" with no option before it is an unknown argument.
  static const struct {
    std::vector<std::string> args;
    int nExit;
    const char* pszSummary;  // last line of stdout; empty: no stdout at all
    const char* pszErr;      // a part of stderr; empty: stderr stays empty
  } cases[] = {
      {{"--rc", "@good.rc"}, 0, "0 warnings in 1 file\n", ""},
      {{"--rc", "@one.rc"}, 1, "1 warning in 1 file\n", ""},
      {{"--rc", "@two.rc"}, 1, "2 warnings in 1 file\n", ""},
      {{"--funclist", "@one.func", "--rc", "@one.rc"}, 1, "2 warnings in 2 files\n", ""},
      {{"--funclist=@good.func", "--rc=@good.rc"}, 0, "0 warnings in 2 files\n", ""},
      {{"--rc", "@bad.rc"}, 1, "1 error and 0 warnings in 1 file\n", ""},
      {{"--rc", "@bad.rc", "--rc", "@two.rc"}, 1, "1 error and 2 warnings in 2 files\n", ""},
      // One function list: every rc file, before or after it, is checked
      // against it too. With two, or one that cannot be read, none is.
      {{"--rc", "@model.rc"}, 0, "0 warnings in 1 file\n", ""},
      {{"--funclist", "@good.func", "--rc", "@model.rc"}, 1, "2 warnings in 2 files\n", ""},
      {{"--rc", "@model.rc", "--rc", "@good.rc", "--funclist=@good.func", "--rc", "@model.rc"},
       1,
       "4 warnings in 4 files\n",
       ""},
      {{"--funclist", "@good.func", "--rc", "@model.rc", "--funclist", "@good.func"},
       0,
       "0 warnings in 3 files\n",
       ""},
      {{"--funclist", "@missing", "--rc", "@model.rc"},
       2,
       "0 warnings in 1 file\n",
       "cannot read "},
      // An unreadable file: the others are still checked, and the exit is 2.
      {{"--rc", "@missing", "--rc", "@one.rc"},
       2,
       "1 warning in 1 file\n",
       "kvinkjetopt-check: cannot read "},
      {{"--funclist", "@"}, 2, "0 warnings in 0 files\n", ": is a folder\n"},
      // Command-line mistakes print nothing on stdout.
      {{}, 2, "", "no file to check"},
      {{"--verbose"}, 2, "", "no file to check"},
      {{"--rc"}, 2, "", "option '--rc' needs a file"},
      {{"--rc="}, 2, "", "empty file name"},
      {{"--rc", "@good.rc", "--frobnicate"}, 2, "", "unknown argument '--frobnicate'"},
      {{"@good.rc"}, 2, "", "unknown argument"},
      {{"--models", "--rc", "@good.rc"}, 2, "", "--models takes no --funclist, --rc"},
      {{"--funclist=@good.func", "--json", "--models"}, 2, "", "--models takes no"},
      {{"--verbose", "--models"}, 2, "", "--models takes no"},
  };
  for (const auto& c : cases) {
    const RunResult run = Check(c.args);
    // Only the first argument labels a failure, so cases that share it are told apart by the
    // printed output.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.nExit, c.nExit) << label << "\n" << run.out << run.err;
    if (c.pszSummary[0] == '\0') {
      EXPECT_EQ(run.out, "") << label;
    } else {
      EXPECT_EQ(LastLine(run.out), c.pszSummary) << label << "\n" << run.out;
    }
    if (c.pszErr[0] == '\0') {
      EXPECT_EQ(run.err, "") << label;
    } else {
      EXPECT_NE(run.err.find(c.pszErr), std::string::npos) << label << "\n" << run.err;
    }
  }
}

// Notes appear only with --verbose, interleaved with the warnings in line order. The summary
// counts only warnings, so the verbose run still exits 1.
TEST_F(CheckCommand, WarningsAtTheirLinesNotesOnlyWhenVerbose) {
  const RunResult quiet = Check({"--rc", "@two.rc"});
  const std::string rc = (dir_ / "two.rc").string();
  EXPECT_EQ(quiet.out, rc + ":2: warning: key 'Midea' names no parameter; did you mean 'Media'?\n" +
                           rc + ":3: warning: value 'x' is not a number: read as 0\n" +
                           "2 warnings in 1 file\n");
  const RunResult verbose = Check({"--verbose", "--rc", "@two.rc"});
  EXPECT_EQ(verbose.out,
            rc + ":1: note: printer name 'p'\n" + rc +
                ":2: warning: key 'Midea' names no parameter; did you mean 'Media'?\n" + rc +
                ":3: warning: value 'x' is not a number: read as 0\n" + rc +
                ":3: note: RedKey: 0\n" + "2 warnings in 1 file\n");
  EXPECT_EQ(verbose.nExit, 1);
}

#if KV_TESTS_READ_JSON
// Compiled only when the strict JSON reader is available. Stdout must parse as one array of
// five-field objects whose file fields are absolute, since Check builds paths from the scratch
// folder. The severities follow the order in which the files were given, and --verbose adds the
// note records.
TEST_F(CheckCommand, JsonIsTheOnlyOutput) {
  static const struct {
    std::vector<std::string> args;
    int nExit;
    std::vector<std::string> severities;  // of the records, in order
  } cases[] = {
      {{"--json", "--rc", "@good.rc"}, 0, {}},
      {{"--json", "--verbose", "--rc", "@good.rc"}, 0, {"note", "note"}},
      {{"--rc", "@two.rc", "--json", "--rc", "@bad.rc"}, 1, {"warning", "warning", "error"}},
      {{"--json", "--rc", "@missing", "--funclist", "@one.func"}, 2, {"error", "warning"}},
  };
  for (const auto& c : cases) {
    const RunResult run = Check(c.args);
    EXPECT_EQ(run.nExit, c.nExit) << run.out;
    const auto parsed = kvtest::ParseStrictJson(run.out);
    ASSERT_TRUE(parsed.is_array()) << run.out;
    std::vector<std::string> severities;
    for (const auto& record : parsed) {
      ASSERT_TRUE(record.is_object()) << run.out;
      ASSERT_EQ(record.size(), 5u) << run.out;
      EXPECT_TRUE(record.at("line").is_number());
      EXPECT_TRUE(fs::path(record.at("file").get<std::string>()).is_absolute());
      severities.push_back(record.at("severity").get<std::string>());
    }
    EXPECT_EQ(severities, c.severities) << run.out;
  }
  // Checks one record in full; its key field carries the misspelt key as it is written in the
  // file.
  const RunResult two = Check({"--json", "--rc", "@two.rc"});
  const auto records = kvtest::ParseStrictJson(two.out);
  ASSERT_TRUE(records.is_array());
  ASSERT_EQ(records.size(), 2u);
  const auto& first = records[0];
  EXPECT_EQ(first.at("file"), (dir_ / "two.rc").string());
  EXPECT_EQ(first.at("line"), 2);
  EXPECT_EQ(first.at("key"), "Midea");
  EXPECT_EQ(first.at("message"), "key 'Midea' names no parameter; did you mean 'Media'?");
}

// A file that cannot be read: a line on stderr and exit 2 in both forms;
// the JSON also holds it as an error record about the whole file, in the
// order the files were given, so that it never reads as "no findings".
TEST_F(CheckCommand, AnUnreadableFileIsAnErrorRecordInJson) {
  // In the expected texts, "@" stands for the scratch folder with its trailing slash and is
  // replaced before comparing.
  static const struct {
    std::vector<std::string> args;
    const char* pszText;               // stdout without --json
    std::vector<std::string> records;  // with --json: "file|line|severity|key|message"
    const char* pszErr;                // stderr of both
  } cases[] = {
      {{"--rc", "@missing"},
       "0 warnings in 0 files\n",
       {"@missing|0|error||No such file or directory"},
       "kvinkjetopt-check: cannot read @missing: No such file or directory\n"},
      // The one function list is read first but reported in its turn.
      {{"--rc", "@one.rc", "--funclist", "@missing", "--rc", "@"},
       "@one.rc:2: warning: value 'plain' is not a token of Media; did you mean 'Plain'?\n"
       "1 warning in 1 file\n",
       {"@one.rc|2|warning|Media|value 'plain' is not a token of Media; did you mean 'Plain'?",
        "@missing|0|error||No such file or directory", "@|0|error||is a folder"},
       "kvinkjetopt-check: cannot read @missing: No such file or directory\n"
       "kvinkjetopt-check: cannot read @: is a folder\n"},
  };
  // With the slash, "@missing" becomes the folder followed by "missing", and a bare "@" becomes
  // the folder path ending in "/". This matches how Check joins its paths.
  const std::string dir = dir_.string() + "/";
  for (const auto& c : cases) {
    // The second argument is the first file named in each case and identifies it in the trace.
    SCOPED_TRACE(c.args[1]);
    const std::string err = kvtest::ReplaceAll(c.pszErr, "@", dir);
    const RunResult text = Check(c.args);
    EXPECT_EQ(text.nExit, 2);
    EXPECT_EQ(text.out, kvtest::ReplaceAll(c.pszText, "@", dir));
    EXPECT_EQ(text.err, err);

    // The same arguments with --json in front must give the same stderr and exit status, with
    // stdout as a JSON array.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    const RunResult json = Check(args);
    EXPECT_EQ(json.nExit, 2);
    EXPECT_EQ(json.err, err);
    const auto parsed = kvtest::ParseStrictJson(json.out);
    ASSERT_TRUE(parsed.is_array()) << json.out;
    std::vector<std::string> records;
    for (const auto& r : parsed) {
      records.push_back(r.at("file").get<std::string>() + "|" +
                        std::to_string(r.at("line").get<int>()) + "|" +
                        r.at("severity").get<std::string>() + "|" + r.at("key").get<std::string>() +
                        "|" + r.at("message").get<std::string>());
    }
    std::vector<std::string> expected;
    for (const std::string& record : c.records) {
      expected.push_back(kvtest::ReplaceAll(record, "@", dir));
    }
    EXPECT_EQ(records, expected);
  }
}
#endif

TEST_F(CheckCommand, EchoedTextIsEscapedOnOneLine) {
  // An argument and a file name with ESC, a newline and the line separators
  // come back on one line, escaped as the findings escape file text.
  const std::string odd = "x\x1b[2J\ny\xe2\x80\xa8z\xe2\x80\xa9";
  const std::string shown = "x\\x1b[2J\\ny\\u2028z\\u2029";
  RunResult run = Check({"--rc", "@good.rc", "--" + odd});
  EXPECT_EQ(run.nExit, 2);
  EXPECT_EQ(run.err, "kvinkjetopt-check: unknown argument '--" + shown +
                         "'\nTry 'kvinkjetopt-check --help'.\n");
  // The same characters in a file name come back escaped inside the "cannot read" message.
  run = Check({"--rc", "@" + odd});
  EXPECT_EQ(run.nExit, 2);
  EXPECT_EQ(run.err, "kvinkjetopt-check: cannot read " + (dir_ / shown).string() +
                         ": No such file or directory\n");
}

// Help wins over a file that cannot be read, because the parser only records --help and the
// command prints help before any file is read. The result is exit 0 with nothing on stderr.
TEST_F(CheckCommand, HelpGoesToStdout) {
  const RunResult run = Check({"--rc", "@missing", "--help"});
  EXPECT_EQ(run.nExit, 0);
  EXPECT_TRUE(run.out.starts_with("Usage: kvinkjetopt-check ")) << run.out;
  EXPECT_NE(run.out.find("--funclist FILE"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

// The checker reads; it must leave every file and the folder as they were,
// even for a file the tool would refuse.
TEST_F(CheckCommand, NeverWritesAFile) {
  // Records each entry's content, mode and modification time to the nanosecond, so even a rewrite
  // with the same content would show up.
  auto snapshot = [&] {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      struct stat st {};
      EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
      state[entry.path().filename().string()] =
          kvtest::ReadFile(entry.path()) + "|" + std::to_string(st.st_mode) + "|" +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return state;
  };
  const auto before = snapshot();
  // These runs cover --verbose, an error file, several rc files checked against one function list,
  // and --json output.
  Check({"--verbose", "--funclist", "@one.func", "--rc", "@bad.rc", "--rc", "@two.rc", "--rc",
         "@good.rc"});
  Check({"--json", "--rc", "@one.rc"});
  EXPECT_EQ(snapshot(), before);
}

// Writes to /dev/full fail, so the final output check reports it. Both a file check and "--models
// --json", which prints its brackets even for an empty list, must exit 2 with only the one stderr
// line.
TEST_F(CheckCommand, AFailingOutputIsExit2) {
  const std::string rc = (dir_ / "good.rc").string();
  const std::vector<std::vector<const char*>> cases = {
      {"--verbose", "--rc", rc.c_str()},
      // Even an empty list of models prints its brackets.
      {"--models", "--json"},
  };
  for (const auto& args : cases) {
    const UniqueFile pFull(std::fopen("/dev/full", "w"));
    // GTEST_SKIP inside the loop skips the rest of the test on systems without /dev/full.
    if (!pFull) GTEST_SKIP() << "no /dev/full";
    kvtest::MemoryOutput err;
    EXPECT_EQ(RunCheckCommand(args, pFull.get(), err.Get()), 2) << args[0];
    EXPECT_EQ(err.Text(), "kvinkjetopt-check: cannot write the output\n");
  }
}

}  // namespace
