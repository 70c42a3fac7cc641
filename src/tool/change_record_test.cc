#include "tool/change_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kvfiletool/fresh_record.h"
#include "kvfiletool/param_access.h"

namespace {

TEST(ChangeRecord, NamesTheChangedSettingsAndWhoMadeThem) {
  FreshRecord before;
  FreshRecord after;
  SelectItem(0, "Plain", after.Get(), 0);       // Media: PlainDuplex -> Plain
  SetNumericalParam(15, "-5", after.Get(), 0);  // Brightness: 0 -> -5
  const SettingsSnapshot snapshot(*before.Get());
  EXPECT_EQ(snapshot.ChangesTo(*before.Get()), "");
  const std::string changes = snapshot.ChangesTo(*after.Get());
  EXPECT_EQ(changes, "Media PlainDuplex -> Plain, Brightness 0 -> -5");

  static const struct {
    std::string path;
    std::string changes;
    Runner runner;
    std::string line;
  } cases[] = {
      {"/q/lp0.rc", changes, {0, 1000}, "/q/lp0.rc: " + changes + " (uid=0 auid=1000)"},
      {"/q/lp0.rc", "", {1001, std::nullopt}, "/q/lp0.rc: no change (uid=1001)"},
      // File names cannot act on a terminal that shows the log.
      {"/q/\x1b[2Jrc", "", {0, std::nullopt}, "/q/\\x1b[2Jrc: no change (uid=0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ChangeRecordLine(c.path, c.changes, c.runner), c.line);
  }
  // A long line is cut, never inside a character, and keeps who made it.
  const std::string longPath = "/" + std::string(600, 'x') + "\u00e9" + std::string(600, 'y');
  const std::string line = ChangeRecordLine(longPath, "", {0, 7});
  EXPECT_LE(line.size(), kMaxRecordBytes);
  EXPECT_TRUE(line.ends_with("\u2026 (uid=0 auid=7)")) << line;
}

}  // namespace
