// End-to-end tests of "--print-rc": the bytes of the rc file as read
// through the safe open, the owner, group and mode of that open file, and
// the failures of --show, with nothing written, locked or left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixed/limits.h"
#include "os/handles.h"
#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/tool_fixture.h"

#if KV_TESTS_READ_JSON
#include "testing/strict_json.h"
#endif

namespace fs = std::filesystem;
using kvtest::kPrefix;

namespace {

// The bytes `text` encodes in standard base64, nullopt when it is not that
// (a character outside the alphabet, a missing or misplaced '=').
std::optional<std::string> DecodeBase64(const std::string& text) {
  // The position of each character in this string is its six-bit value, so find() both checks
  // membership and decodes.
  static const std::string digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Empty text passes and decodes to an empty string, which the "empty" case relies on.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 4) {
    unsigned nGroup = 0;
    int nPadding = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      const size_t nDigit = digits.find(c);
      // '=' is accepted only in the last group and only at its third or fourth place; once padding
      // starts, any later real digit is refused by the next branch.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++nPadding;
      } else if (nDigit == std::string::npos || nPadding > 0) {
        return std::nullopt;
      }
      // Each group packs four six-bit values into 24 bits, with '=' adding zeros: "TWE=" gives 19,
      // 22, 4 and 0, whose top two bytes are 'M' and 'a'.
      nGroup = (nGroup << 6) | (c == '=' ? 0 : static_cast<unsigned>(nDigit));
    }
    // Bytes come out high first (shifts 16, 8, 0), and each '=' drops one trailing byte, so "TWE="
    // yields only two.
    for (int k = 0; k < 3 - nPadding; ++k) {
      bytes += static_cast<char>((nGroup >> (16 - 8 * k)) & 0xff);
    }
  }
  return bytes;
}

// Splits on '\n' only; a final newline adds no empty line and any '\r' stays in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A path's status, symbolic links followed.
struct stat StatusOf(const fs::path& path) {
  // EXPECT rather than ASSERT, so a failed stat lets the test go on with an all-zero status.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Keeps the permission, set-id and sticky bits and pads to four digits: 0644 prints "644", padded
// to "0644"; 02640 prints "2640" as is.
std::string Octal(mode_t nMode) {
  std::ostringstream text;
  text << std::oct << (nMode & 07777);
  return std::string(4 - std::min<size_t>(4, text.str().size()), '0') + text.str();
}

// What the read must leave as it was: the bytes, inode and status change of
// the rc file, the names beside it, and no marker.
struct Untouched {
  std::string rc;
  // A changed inode shows the file was replaced, for example by a rename over it.
  ino_t nInode = 0;
  // The status change time moves on any write, chmod or chown, so comparing it catches metadata
  // changes that leave the bytes alone.
  timespec changed{};
  // Catches temporary or backup files created beside the rc file.
  std::vector<std::string> names;
  bool bMarker = false;

  static Untouched Of(const std::string& model, const fs::path& rc) {
    struct stat st {};
    // stat follows links, so callers pass the real file, never the -rcfile link.
    EXPECT_EQ(::stat(rc.c_str(), &st), 0);
    return {kvtest::ReadFile(rc), st.st_ino, st.st_ctim, kvtest::FolderNames(rc.parent_path()),
            fs::exists(kvtest::MarkerFile(model))};
  }
  // Compared field by field because timespec has no operator==.
  bool operator==(const Untouched& other) const {
    return rc == other.rc && nInode == other.nInode && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec && names == other.names &&
           bMarker == other.bMarker;
  }
};

class PrintRcTest : public kvtest::ToolRunTest {};

TEST_F(PrintRcTest, PrintsTheBytesReadWithTheOwnerAndModeOfThatFile) {
  // Only root can give the file the foreign owner and group below.
  const bool bRoot = ::geteuid() == 0;
  std::string everyByte = "[queue]\n";
  // Bytes 1 to 255 after a header; byte zero is left out.
  for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
  static const struct {
    const char* name;
    const char* where;  // "default", "before", "after": the -rcfile pair
    bool bLink;         // the -rcfile path is a symbolic link to the file
    mode_t nMode;
  } cases[] = {
      {"default", "default", false, 0644},   {"non-utf8", "before", false, 0600},
      {"every-byte", "after", false, 02640}, {"linked", "after", true, 0604},
      {"empty", "before", false, 0640},
  };
  const std::string model = "print_rc";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reinstalls the model each case, so one case's rc file cannot leak into the next.
    Install(model, kvtest::kFuncText, kvtest::RcText(model));
    const std::string name = c.name;
    std::string content = kvtest::RcText(model);
    if (name == "non-utf8") {
      // Invalid UTF-8, a CRLF, a line separator and a terminal escape, which must all come back
      // byte for byte through base64.
      content = "[q\xc3\xa9]\n# \xff\xfe\x80\n\xe2\x80\xa8Media=Glossy\r\n\x1b[2J";
    }
    if (name == "every-byte") content = everyByte;
    if (name == "empty") content.clear();
    const fs::path file =
        c.where == std::string("default") ? kvtest::RcFile(model) : scratch_ / (name + ".rc");
    kvtest::WriteFile(file, content);
    // Owner and group that are nobody's, where the test may give them.
    if (bRoot) {
      ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    }
    // The mode is set after ownership, so a chown cannot leave the file with a mode other than
    // nMode.
    ASSERT_EQ(::chmod(file.c_str(), c.nMode), 0);
    fs::path named = file;
    if (c.bLink) {
      named = scratch_ / (name + ".link");
      // A relative target, resolved beside the link in the scratch folder.
      fs::create_symlink(file.filename(), named);
    }
    std::vector<std::string> args = {"--print-rc"};
    // -rcfile goes before or after the action, so both orders are checked.
    if (c.where == std::string("before")) args.insert(args.begin(), {"-rcfile", named.string()});
    if (c.where == std::string("after")) args.insert(args.end(), {"-rcfile", named.string()});
    const Untouched before = Untouched::Of(model, file);
    const kvtest::SpawnResult result = Run(kPrefix + model, args);
    ASSERT_EQ(result.nExitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");

    // Owner, group and mode are read from the target, since the printed values must describe the
    // file actually opened.
    const struct stat st = StatusOf(file);
    if (bRoot) {
      EXPECT_EQ(st.st_uid, 4321u);
    }
    const std::vector<std::string> lines = Lines(result.out);
    // Braces, six fields and the content line; content_base64 is last, so it has no trailing
    // comma.
    ASSERT_EQ(lines.size(), 9u) << result.out;
    const std::string prefix = "  \"content_base64\": \"";
    ASSERT_TRUE(lines[7].starts_with(prefix) && lines[7].ends_with("\"")) << lines[7];
    // Strips the field's prefix and closing quote, leaving only the base64 text.
    const std::string encoded = lines[7].substr(prefix.size(), lines[7].size() - prefix.size() - 1);
    EXPECT_EQ(DecodeBase64(encoded), content);
    // rc_file must be the path as named, the link itself when bLink is set, while the ids and mode
    // are the target's.
    const std::vector<std::string> expected = {
        "{",
        "  \"model\": \"" + model + "\",",
        "  \"rc_file\": \"" + named.string() + "\",",
        "  \"uid\": " + std::to_string(st.st_uid) + ",",
        "  \"gid\": " + std::to_string(st.st_gid) + ",",
        "  \"mode\": \"" + Octal(st.st_mode) + "\",",
        "  \"size\": " + std::to_string(content.size()) + ",",
        lines[7],
        "}",
    };
    EXPECT_EQ(lines, expected);
    // Checks that the high bits, such as 02640's set-group-id bit, survived and are reported.
    EXPECT_EQ(Octal(st.st_mode), Octal(c.nMode));
#if KV_TESTS_READ_JSON
    // Parsed only in builds with JSON reading, as a second check that the hand-matched lines form
    // valid JSON.
    const nlohmann::json doc = kvtest::ParseStrictJson(result.out);
    ASSERT_FALSE(doc.is_discarded()) << result.out;
    EXPECT_EQ(doc["size"], content.size());
#endif
    // The print must not write, rename, chmod or leave a marker.
    EXPECT_EQ(Untouched::Of(model, file), before);
  }
}

TEST_F(PrintRcTest, FailsAsShowFails) {
  // Each case runs --show and --print-rc on the same files: the same
  // message and status, nothing on standard output, no marker.
  const fs::path fifo = scratch_ / "fifo.rc";
  // Opening a FIFO for reading with no writer would block, which the two-second check below would
  // catch.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(scratch_ / "folder.rc");
  // An endless device; the link makes the path look like an ordinary name.
  fs::create_symlink("/dev/zero", scratch_ / "device.rc");
  // A kernel file, reached through a link.
  fs::create_symlink("/proc/self/status", scratch_ / "kernel.rc");
  kvtest::WriteFile(scratch_ / "huge.rc", kvtest::RcText("queue"));
  // truncate makes the file one byte over kMaxSettingsFileBytes without writing that much.
  ASSERT_EQ(::truncate((scratch_ / "huge.rc").c_str(), kMaxSettingsFileBytes + 1), 0);
  kvtest::WriteFile(scratch_ / "early.rc", "Media=Plain\n[p]\n");
  kvtest::WriteFile(scratch_ / "twice.rc", "[p]\nMedia=Plain\n[q]\n");
  // Never created; it is only named by the "too long" case.
  const std::string longPath = (scratch_ / std::string(1100, 'x')).string();
  static const struct {
    const char* name;
    bool bFunc;                      // the model has its function list
    bool bRc;                        // and its own rc file
    // "LONG" selects longPath instead of a scratch file name.
    const char* rcFile;              // the -rcfile path, in the scratch folder; null: none
    std::vector<std::string> extra;  // more words after the action
    int nStatus;
    const char* err;
  } cases[] = {
      {"no function list", false, true, nullptr, {}, 1, "Error: {func} :cannot open file !!\n"},
      {"no rc file", true, false, nullptr, {}, 1, "Error: {rc} :cannot open file !!\n"},
      {"missing", true, true, "none.rc", {}, 1, "Error: {path} :cannot open file !!\n"},
      {"folder", true, true, "folder.rc", {}, 1, "Error: {path} :cannot open file !!\n"},
      {"fifo", true, true, "fifo.rc", {}, 1, "Error: {path} :cannot open file !!\n"},
      {"device", true, true, "device.rc", {}, 1, "Error: {path} :cannot open file !!\n"},
      {"kernel", true, true, "kernel.rc", {}, 1, "Error: {path} :cannot open file !!\n"},
      {"huge", true, true, "huge.rc", {}, 1, "Error: {path} :cannot open file !!\n"},
      {"too long", true, true, "LONG", {}, 1, "Error: {path} :cannot open file !!\n"},
      {"setting first",
       true,
       true,
       "early.rc",
       {},
       5,
       "Error: invalid printer name at rc-file !!\n"},
      {"two headers", true, true, "twice.rc", {}, 5, "Error: invalid printer name at rc-file !!\n"},
      {"odd words", true, true, nullptr, {"a", "b"}, 2, "Error: invalid option !!\n"},
  };
  const std::string model = "print_rc_fail";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty text stands for a file the case lacks; these cases expect that file not to open.
    Install(model, c.bFunc ? kvtest::kFuncText : "", c.bRc ? kvtest::RcText(model) : "");
    std::string path;
    if (c.rcFile != nullptr) {
      path = c.rcFile == std::string("LONG") ? longPath : (scratch_ / c.rcFile).string();
    }
    // Placeholders become real paths; path stays empty when no -rcfile is given, and those
    // messages have no {path}.
    std::string err = kvtest::ReplaceAll(c.err, "{func}", kvtest::FuncFile(model).string());
    err = kvtest::ReplaceAll(err, "{rc}", kvtest::RcFile(model).string());
    err = kvtest::ReplaceAll(err, "{path}", path);
    // Both actions must fail the same way for every case.
    for (const char* action : {"--show", "--print-rc"}) {
      SCOPED_TRACE(action);
      std::vector<std::string> args = {action};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      if (c.rcFile != nullptr) args.insert(args.end(), {"-rcfile", path});
      const auto start = std::chrono::steady_clock::now();
      const kvtest::SpawnResult result = Run(kPrefix + model, args);
      // A run that blocked on the FIFO or device, or waited for a lock, would exceed this.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
      EXPECT_EQ(result.nExitStatus, c.nStatus);
      EXPECT_EQ(result.err, err);
      EXPECT_EQ(result.out, "");
      EXPECT_FALSE(fs::exists(kvtest::MarkerFile(model)));
    }
  }
  // A model name too long for the record, before any file.
  const std::string longModel(40, 'm');
  // Forty characters; the run is refused with status 2 before any file is opened.
  const kvtest::SpawnResult result = Run(kPrefix + longModel, {"--print-rc"});
  EXPECT_EQ(result.nExitStatus, 2);
  EXPECT_EQ(result.err, "Error: invalid option !!\n");
}

TEST_F(PrintRcTest, TakesNoLock) {
  const std::string model = "print_rc_lock";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  const UniqueFd folder(
      ::open(kvtest::RcFile(model).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.Valid());
  // LOCK_NB keeps the test from waiting if the folder is already locked.
  ASSERT_EQ(::flock(folder.Get(), LOCK_EX | LOCK_NB), 0);
  const auto start = std::chrono::steady_clock::now();
  const kvtest::SpawnResult result = Run(kPrefix + model, {"--print-rc"});
  // A run that took the folder lock would wait far longer than this.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(result.nExitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("\"content_base64\": \""), std::string::npos);
}

}  // namespace
