/*
 * Tests FindInstalledModels against a real install prefix built in a scratch folder, and tests
 * PrintModelsText and PrintModelsJson against hand-built records. The fixture builds a
 * kvtest::InstallLayout under scratch_ in SetUp. Each listing test plants entries or files there,
 * lists the bin folder once and compares the result with a case table. The files test also writes
 * model files and markers, so it removes them explicitly at its end. The JSON test compiles only
 * when KV_TESTS_READ_JSON is set, since it needs the strict reader.
 */
#include "check/installed_models.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixed/limits.h"
#include "testing/memory_stream.h"
#include "testing/scratch_dir.h"
#include "testing/test_paths.h"
#include "testing/tool_fixture.h"

#if KV_TESTS_READ_JSON
#include "testing/strict_json.h"
#endif

namespace {

namespace fs = std::filesystem;

// A prefix laid out as an install makes it (kvtest::InstallLayout). The
// models' files lie in the test root.
class InstalledModelsTest : public kvtest::ToolRunTest {
 protected:
  // The base SetUp runs first because the layout is built under scratch_, which this class
  // inherits rather than sets.
  void SetUp() override {
    ToolRunTest::SetUp();
    // layout_ is an optional so the layout can be built here, once scratch_ exists, and bin_ and
    // tool_ copied from it for the tests.
    layout_.emplace(scratch_ / "prefix");
    bin_ = layout_->bin;
    tool_ = layout_->program;
  }

  void LinkCommand(const std::string& model) const { layout_->LinkCommand(model); }

  // Empty until SetUp.
  std::optional<kvtest::InstallLayout> layout_;
  fs::path bin_;
  fs::path tool_;
};

// Each case makes one entry in bin_ the way `made` says; bListed says whether its model, the name
// after the prefix, must come back in list.models.
TEST_F(InstalledModelsTest, ACommandIsAnEntryThatIsTheProgramUnderAModelsName) {
  enum class Made {
    kRelativeLink,
    kAbsoluteLink,
    kHardLink,
    kLinkToLink,
    kCopy,
    kDangling,
    kFolder
  };
  // The model of an entry is its name with this prefix cut off, so the entry named just the prefix
  // has an empty model.
  const std::string prefix = kvtest::kPrefix;
  const struct {
    std::string name;
    Made made;
    bool bListed;
  } cases[] = {
      {prefix + "imRel", Made::kRelativeLink, true},
      {prefix + "imAbs", Made::kAbsoluteLink, true},
      {prefix + "imHard", Made::kHardLink, true},
      {prefix + "imChain", Made::kLinkToLink, true},
      {prefix + std::string(kMaxModelNameLength, 'm'), Made::kRelativeLink, true},
      // The tool's model field holds no more, and an empty model is none.
      {prefix + std::string(kMaxModelNameLength + 1, 'm'), Made::kRelativeLink, false},
      {prefix, Made::kRelativeLink, false},
      // Another file with the same bytes is not the installed program.
      {prefix + "imCopy", Made::kCopy, false},
      {prefix + "imGone", Made::kDangling, false},
      {prefix + "imDir", Made::kFolder, false},
      {"other_imRel", Made::kRelativeLink, false},
      {"kvinkjetopt", Made::kRelativeLink, false},
      // Names no reader of the list could run as shown: left out, and
      // named among the unusable (every other refusal is silent).
      {prefix + "im\xff\xfe", Made::kRelativeLink, false},
      {prefix + "im\x1b[2J", Made::kRelativeLink, false},
      {prefix + "im\n", Made::kRelativeLink, false},
      {prefix + "im\xc2\x9b"
                "1m",
       Made::kRelativeLink, false},
      {prefix + "im\xe2\x80\xae"
                "fdp",
       Made::kRelativeLink, false},
      {prefix + "im\xe2\x80\xa8", Made::kRelativeLink, false},
      {prefix + "im\xff"
                "Copy",
       Made::kCopy, false},
      // Printable names stay, a backslash and non-ASCII letters included.
      {prefix + "im\\Gr\xc3\xbc\xc3\x9f"
                "e",
       Made::kRelativeLink, true},
  };
  // Expected in byte order, since std::string compares bytes as unsigned char: "\n" (0x0a) before
  // ESC (0x1b), then 0xc2, then 0xe2 0x80 0xa8 before 0xe2 0x80 0xae, and 0xff last. The copy
  // named im\xffCopy is not here: it is not the program, so it is refused silently like imCopy.
  const std::vector<std::string> unusable = {
      (bin_ / (prefix + "im\n")).string(),
      (bin_ / (prefix + "im\x1b[2J")).string(),
      (bin_ / (prefix + "im\xc2\x9b"
                        "1m"))
          .string(),
      (bin_ / (prefix + "im\xe2\x80\xa8")).string(),
      (bin_ / (prefix + "im\xe2\x80\xae"
                        "fdp"))
          .string(),
      (bin_ / (prefix + "im\xff\xfe")).string(),
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const fs::path entry = bin_ / c.name;
    switch (c.made) {
      case Made::kRelativeLink:
        // The target is relative to bin_, where the link lies, so it resolves from that folder and
        // not from the working directory.
        fs::create_symlink(fs::relative(tool_, bin_), entry);
        break;
      case Made::kAbsoluteLink:
        fs::create_symlink(tool_, entry);
        break;
      case Made::kHardLink:
        fs::create_hard_link(tool_, entry);
        break;
      case Made::kLinkToLink:
        // The fixed name "hop" lets only one case use kLinkToLink; a second would fail to create
        // the same link.
        fs::create_symlink(tool_, scratch_ / "hop");
        fs::create_symlink(scratch_ / "hop", entry);
        break;
      case Made::kCopy:
        fs::copy_file(tool_, entry);
        break;
      case Made::kDangling:
        // Points at a sibling of the program that is never made, so the link resolves to nothing.
        fs::create_symlink(fs::relative(tool_.parent_path() / "gone", bin_), entry);
        break;
      case Made::kFolder:
        fs::create_directory(entry);
        break;
    }
    // Only cases marked listed are expected, by model rather than by entry name.
    if (c.bListed) expected.push_back(c.name.substr(prefix.size()));
  }
  // Sorted because list.models comes back sorted by model name.
  std::sort(expected.begin(), expected.end());

  const ModelList list = FindInstalledModels(bin_.string());
  ASSERT_TRUE(list.bListed) << list.failure;
  std::vector<std::string> models;
  for (const InstalledModel& m : list.models) {
    models.push_back(m.model);
    // The command is the absolute path of the entry in bin_, not of the program it resolves to.
    EXPECT_EQ(m.command, (bin_ / (prefix + m.model)).string());
  }
  EXPECT_EQ(models, expected);
  EXPECT_EQ(list.unusable, unusable);

  // Without the program no entry is a command; a folder that cannot be
  // listed is told.
  fs::remove(tool_);
  // With the program deleted, the links dangle and the hard link has nothing left to match, so the
  // folder still lists but yields no model.
  const ModelList without = FindInstalledModels(bin_.string());
  EXPECT_TRUE(without.bListed);
  EXPECT_TRUE(without.models.empty());
  // A folder that does not exist is reported, with the system's text for the error as the failure.
  const ModelList missing = FindInstalledModels((scratch_ / "nothing").string());
  EXPECT_FALSE(missing.bListed);
  EXPECT_EQ(missing.failure, "No such file or directory");
}

// Each model's paths are the tool's fixed ones; a file is readable only when
// the tool's safe open takes it, and the marker is read only when it is a
// regular file of at most kMaxPathLength bytes.
TEST_F(InstalledModelsTest, FilesAndMarkerAsTheToolWouldOpenThem) {
  // How each of a model's three files is made; kAbsent makes nothing.
  enum class State { kAbsent, kFile, kLinkToFile, kFolder, kFifo, kNoPermission };
  // Root reads files whatever their permission bits, so the kNoPermission expectations depend on
  // who runs the test.
  const bool bRoot = ::geteuid() == 0;
  // Exactly kMaxPathLength bytes, the longest marker still read; imTooLong has one byte more and
  // gets no marker text.
  const std::string kLong(kMaxPathLength, 'a');
  const struct {
    std::string model;
    State func;
    State rc;
    State marker;
    std::string markerText;
    bool bFuncReadable;
    bool bRcReadable;
    std::optional<std::string> markerRcFile;
  } cases[] = {
      {"imAll", State::kFile, State::kFile, State::kFile, "/srv/lp0.rc", true, true, "/srv/lp0.rc"},
      {"imNone", State::kAbsent, State::kAbsent, State::kAbsent, "", false, false, std::nullopt},
      {"imLinks", State::kLinkToFile, State::kLinkToFile, State::kLinkToFile, "/x.rc", true, true,
       "/x.rc"},
      {"imFolders", State::kFolder, State::kFolder, State::kFolder, "", false, false, std::nullopt},
      // A FIFO neither blocks the listing nor counts as a file.
      {"imFifos", State::kFifo, State::kFifo, State::kFifo, "", false, false, std::nullopt},
      // Root reads files without permission bits; everyone else cannot.
      {"imPerm", State::kNoPermission, State::kFile, State::kNoPermission, "/p.rc", bRoot, true,
       bRoot ? std::optional<std::string>("/p.rc") : std::nullopt},
      {"imLongest", State::kFile, State::kAbsent, State::kFile, kLong, true, false, kLong},
      {"imTooLong", State::kAbsent, State::kFile, State::kFile, kLong + "a", false, true,
       std::nullopt},
      // Whatever a planted marker holds comes back as it is: printing
      // escapes it.
      {"imHostile", State::kFile, State::kFile, State::kFile, "\x1b[2J\n/a\"b\\c\xff", true, true,
       "\x1b[2J\n/a\"b\\c\xff"},
      {"imEmpty", State::kFile, State::kFile, State::kFile, "", true, true, ""},
  };
  // Makes one path in the given state; kLinkToFile writes the content to path + ".target" and
  // links path to it. A failed ASSERT inside leaves only this lambda, not the test.
  const auto make = [&](const fs::path& path, State state, const std::string& text) {
    switch (state) {
      case State::kAbsent:
        break;
      case State::kFile:
        kvtest::WriteFile(path, text);
        break;
      case State::kLinkToFile:
        kvtest::WriteFile(path.string() + ".target", text);
        fs::create_symlink(path.string() + ".target", path);
        break;
      case State::kFolder:
        fs::create_directories(path);
        break;
      case State::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
        break;
      case State::kNoPermission:
        kvtest::WriteFile(path, text);
        // No permission bits at all, so only root can open it.
        fs::permissions(path, fs::perms::none);
        break;
    }
  };
  // Each model gets its three files in the chosen states and a command in bin_ that is the
  // program.
  for (const auto& c : cases) {
    Install(c.model, "", "");
    make(kvtest::FuncFile(c.model), c.func, kvtest::kFuncText);
    make(kvtest::RcFile(c.model), c.rc, kvtest::RcText("lp0"));
    make(kvtest::MarkerFile(c.model), c.marker, c.markerText);
    LinkCommand(c.model);
  }

  const ModelList list = FindInstalledModels(bin_.string());
  ASSERT_TRUE(list.bListed) << list.failure;
  std::map<std::string, InstalledModel> byModel;
  // Keyed by model so the cases can be found whatever the listing's order; the size check below
  // shows that every model is listed, even one with no readable file.
  for (const InstalledModel& m : list.models) byModel[m.model] = m;
  ASSERT_EQ(byModel.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // The size check above makes sure this finds an entry instead of inserting an empty one.
    const InstalledModel& m = byModel[c.model];
    EXPECT_EQ(m.funcList, kvtest::FuncFile(c.model).string());
    EXPECT_EQ(m.rcFile, kvtest::RcFile(c.model).string());
    EXPECT_EQ(m.marker, kvtest::MarkerFile(c.model).string());
    EXPECT_EQ(m.bFuncListReadable, c.bFuncReadable);
    EXPECT_EQ(m.bRcFileReadable, c.bRcReadable);
    EXPECT_EQ(m.markerRcFile, c.markerRcFile);
  }
  // The model files and markers are removed explicitly, so they do not stay behind for later
  // tests.
  for (const auto& c : cases) fs::remove_all(kvtest::PrintersDir() / c.model);
  for (const auto& c : cases) fs::remove_all(kvtest::MarkerFile(c.model));
}

// Hostile names and contents: every text escaped, one line or one object
// per model whatever it holds.
InstalledModel Hostile() {
  // One record with the kinds of text the printers must escape: control bytes, quotes, a
  // backslash, the code point U+202E, markup and a byte that is not UTF-8.
  InstalledModel m;
  m.model = "ev\x1b]0;x\x07il";
  m.command = "/usr/bin/kvinkjetopt_ev\x1b]0;x\x07il";
  m.funcList = "/opt/\"q\"/kvfunc";
  m.bFuncListReadable = false;
  m.rcFile = "/opt/a\\b/\xe2\x80\xaerc";
  m.bRcFileReadable = true;
  m.marker = "/var/tmp/lprng_x_rcname";
  m.markerRcFile = "<img src=x onerror=alert(1)>\n/\xff";
  return m;
}

TEST(InstalledModelsText, OneEscapedLinePerModel) {
  InstalledModel plain;
  plain.model = "kx100";
  plain.command = "/usr/bin/kvinkjetopt_kx100";
  plain.funcList = "/opt/f";
  plain.bFuncListReadable = true;
  plain.rcFile = "/opt/r";
  plain.bRcFileReadable = false;
  plain.marker = "/var/tmp/m";
  const std::vector<InstalledModel> models{plain, Hostile()};
  kvtest::MemoryOutput out;
  PrintModelsText(out.Get(), models);
  EXPECT_EQ(out.Text(),
            "kx100: command /usr/bin/kvinkjetopt_kx100, function list /opt/f, rc file /opt/r "
            "(cannot be read), no readable marker\n"
            "ev\\x1b]0;x\\x07il: command /usr/bin/kvinkjetopt_ev\\x1b]0;x\\x07il, function list "
            "/opt/\"q\"/kvfunc (cannot be read), rc file /opt/a\\\\b/\\u202erc, marker names "
            "<img src=x onerror=alert(1)>\\n/\\xff\n");
  kvtest::MemoryOutput none;
  // An empty list prints nothing at all, not even a newline.
  PrintModelsText(none.Get(), {});
  EXPECT_EQ(none.Text(), "");
}

#if KV_TESTS_READ_JSON
// Read back with the strict JSON reader, so a raw control byte or bad UTF-8 in the output fails
// the parse.
TEST(InstalledModelsJson, EightFieldsPerModelStrictlyValid) {
  const std::vector<InstalledModel> models{Hostile()};
  kvtest::MemoryOutput out;
  PrintModelsJson(out.Get(), models);
  const auto parsed = kvtest::ParseStrictJson(out.Text());
  ASSERT_TRUE(parsed.is_array()) << out.Text();
  ASSERT_EQ(parsed.size(), 1u);
  const auto& m = parsed[0];
  // Exactly the eight fields, no more.
  ASSERT_EQ(m.size(), 8u) << out.Text();
  EXPECT_EQ(m.at("model"), Hostile().model);
  EXPECT_EQ(m.at("command"), Hostile().command);
  EXPECT_EQ(m.at("function_list"), Hostile().funcList);
  EXPECT_EQ(m.at("function_list_readable"), false);
  EXPECT_EQ(m.at("rc_file"), Hostile().rcFile);
  EXPECT_EQ(m.at("rc_file_readable"), true);
  EXPECT_EQ(m.at("marker"), Hostile().marker);
  // A byte that is not UTF-8 comes out as the code point of its number.
  EXPECT_EQ(m.at("marker_rc_file"), "<img src=x onerror=alert(1)>\n/\u00ff");

  // With the marker text reset, marker_rc_file comes out as JSON null; printing two objects also
  // checks the separator between them.
  InstalledModel noMarker = Hostile();
  noMarker.markerRcFile.reset();
  kvtest::MemoryOutput nulled;
  PrintModelsJson(nulled.Get(), std::vector<InstalledModel>{noMarker, noMarker});
  const auto two = kvtest::ParseStrictJson(nulled.Text());
  ASSERT_TRUE(two.is_array()) << nulled.Text();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(two[1].at("marker_rc_file").is_null());

  // No models still gives a valid, empty array.
  kvtest::MemoryOutput none;
  PrintModelsJson(none.Get(), {});
  EXPECT_TRUE(kvtest::ParseStrictJson(none.Text()).empty()) << none.Text();
  EXPECT_TRUE(kvtest::ParseStrictJson(none.Text()).is_array()) << none.Text();
}
#endif

}  // namespace
