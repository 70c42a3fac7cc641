// Whole-program tests of what a power loss leaves. A run of the tool is
// traced with strace, its calls replayed into a model of the folders it
// changes (testing/crash_replay.h), and every state a file system may keep
// after a power loss at any point of it (testing/crash_states.h: three
// persistence models) is checked: the rc name holds the whole old or the
// whole new file, the marker its old content (or nothing, as before) or the
// whole new path; after a run that reported success its changes are there
// as far as it synced them; and the tool's next run on that state succeeds
// and leaves nothing beside the rc file and the marker. Runs that skip a
// sync, and two wrong ways to replace a file, must be caught.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "testing/crash_replay.h"
#include "testing/crash_states.h"
#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/strace_trace.h"
#include "testing/tool_fixture.h"
#include "testing/whole_file.h"

namespace fs = std::filesystem;

namespace {

using kvtest::CrashState;
using kvtest::FolderImage;
using kvtest::OpKind;
using kvtest::Persistence;
using kvtest::Recording;
using kvtest::TracedSyscall;
using kvtest::WatchedFolder;

const std::vector<std::string> kArgs = {"-md", "Glossy"};

// The watched folders, in this order: the rc file's, whole, and the
// marker's, for the marker's names only.
constexpr size_t kRcFolder = 0;
constexpr size_t kMarkerFolder = 1;

// A traced run: its calls, their replay and how it ended.
struct TracedRun {
  std::vector<TracedSyscall> calls;
  Recording recording;
  int nExitStatus = -1;
  std::string err;
};

// What every state of one run must hold.
struct Rules {
  std::string rcName;
  std::string oldRc;
  std::string newRc;
  std::string markerName;  // empty: no marker
  std::optional<std::string> oldMarker;
  std::string newMarker;
  bool bSucceeded = false;
  // Counted as torn, not as broken: the in-place rewrite of another
  // user's marker cannot be atomic.
  bool bTornMarkerAllowed = false;
};

// One row of the table: one run under one persistence model.
struct Tally {
  size_t nStates = 0;
  size_t nRcOld = 0;
  size_t nRcNew = 0;
  size_t nMarkerOld = 0;
  size_t nMarkerNew = 0;
  size_t nMarkerTorn = 0;
  size_t nNextOk = 0;
  size_t nNextRun = 0;
  size_t nBroken = 0;               // states that break a rule
  std::vector<std::string> breaks;  // each broken rule, with the way to its state
  std::string firstTorn;            // the way to the first state with a torn marker
};

// Whether the run synced what `name` in folder `nFolder` ends up as: the
// last entry change of the name followed by a sync of its folder, the last
// data change of its file by a sync of the file (as the weak model needs).
bool SyncedAtEnd(const Recording& recording, size_t nFolder, const std::string& name) {
  const auto file = recording.after.names[nFolder].find(name);
  const int nFile = file == recording.after.names[nFolder].end() ? -1 : file->second;
  bool bEntrySynced = true;
  bool bDataSynced = true;
  for (const kvtest::FileOp& op : recording.ops) {
    if (kvtest::IsEntryOp(op) && op.nFolder == static_cast<int>(nFolder) &&
        (op.name == name || op.to == name)) {
      bEntrySynced = false;
    } else if ((op.kind == OpKind::kWrite || op.kind == OpKind::kTruncate ||
                op.kind == OpKind::kChmod) &&
               op.nFile == nFile) {
      bDataSynced = false;
    } else if (op.kind == OpKind::kSyncAll) {
      bEntrySynced = bDataSynced = true;
    } else if (op.kind == OpKind::kSyncFolder && op.nFolder == static_cast<int>(nFolder)) {
      bEntrySynced = true;
    } else if (op.kind == OpKind::kSyncFile && op.nFile == nFile) {
      bDataSynced = true;
    }
  }
  return bEntrySynced && bDataSynced;
}

// The 1-based number of the first call named `name` that `pick` accepts
// among the calls of that name, as strace's "when=" counts them; 0: none.
int WhenOf(const std::vector<TracedSyscall>& calls, const std::string& name,
           const std::function<bool(const TracedSyscall&)>& pick) {
  int nCount = 0;
  for (const TracedSyscall& call : calls) {
    if (call.name != name) continue;
    ++nCount;
    if (pick(call)) return nCount;
  }
  return 0;
}

// The path strace showed for the call's first argument, a descriptor.
std::string FirstFdPath(const TracedSyscall& call) {
  if (call.args.empty()) return "";
  const std::optional<kvtest::FdArg> fd = kvtest::FdArgOf(call.args[0]);
  return fd ? fd->path : "";
}

// `text` with the six random characters after "<base>.tmp" shown as XXXXXX.
std::string HideRandom(std::string text, const std::string& base) {
  const std::string head = base + ".tmp";
  for (size_t nAt = text.find(head); nAt != std::string::npos; nAt = text.find(head, nAt + 1)) {
    const size_t nRandom = nAt + head.size();
    if (nRandom + 6 > text.size()) break;
    if (std::all_of(text.begin() + static_cast<long>(nRandom),
                    text.begin() + static_cast<long>(nRandom + 6),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
      text.replace(nRandom, 6, "XXXXXX");
    }
  }
  return text;
}

class PowerLoss : public kvtest::ToolRunTest {
 protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    strace_ = kvtest::FindProgram("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    const mode_t nMask = ::umask(0);
    ::umask(nMask);
    nUmask_ = nMask;
    funcText_ = kvtest::ReadFile(kvtest::SampleModelDir() / "kvkx100func");
    rcText_ = kvtest::ReadFile(kvtest::SampleModelDir() / "kvkx100rc");
  }

  static fs::path MarkerDir(const std::string& model) {
    return kvtest::MarkerFile(model).parent_path();
  }

  static std::vector<WatchedFolder> Folders(const std::string& model) {
    return {{kvtest::RcFile(model).parent_path().string(), ""},
            {MarkerDir(model).string(), kvtest::MarkerFile(model).filename().string()}};
  }

  // The sample's files as the model's, and its marker holding `oldMarker`
  // (none: no marker), nothing else of the marker's names.
  void Prepare(const std::string& model, const std::optional<std::string>& oldMarker) const {
    Install(model, funcText_, rcText_);
    FolderImage image;
    image.names.resize(2);
    image.names[kRcFolder] = {{kvtest::FuncFile(model).filename().string(), 1},
                              {kvtest::RcFile(model).filename().string(), 2}};
    image.files = {{1, {funcText_, 0644}},
                   {2, {rcText_, 0644}},
                   {3, {oldMarker.value_or(""), 0777}}};
    if (oldMarker) image.names[kMarkerFolder][kvtest::MarkerFile(model).filename().string()] = 3;
    std::string error;
    ASSERT_TRUE(kvtest::WriteFolders(Folders(model), image, &error)) << error;
  }

  // The tool, started under the model's command name.
  fs::path Tool(const std::string& model) const {
    fs::path link = scratch_ / (kvtest::kPrefix + model);
    if (!fs::is_symlink(link)) fs::create_symlink(kvtest::ToolBinary(), link);
    return link;
  }

  // Runs `program` with `args` after it under strace (with the extra `straceArgs`),
  // and replays its calls into the watched folders as they stood.
  TracedRun Traced(const std::vector<WatchedFolder>& folders, const fs::path& program,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& straceArgs) const {
    TracedRun run;
    std::string error;
    const std::optional<FolderImage> before = kvtest::ReadFolders(folders, &error);
    EXPECT_TRUE(before.has_value()) << error;
    if (!before) return run;
    const fs::path trace = scratch_ / "trace.txt";
    std::vector<std::string> options(std::begin(kvtest::kReplayableTraceOptions),
                                     std::end(kvtest::kReplayableTraceOptions));
    options.insert(options.end(), {"-o", trace.string(), "-e", "trace=%file,%desc"});
    options.insert(options.end(), straceArgs.begin(), straceArgs.end());
    kvtest::SpawnOptions spawn;
    spawn.workDir = scratch_;
    const kvtest::SpawnResult result = kvtest::SpawnTraced(strace_, options, program, args, spawn);
    run.nExitStatus = result.nExitStatus;
    run.err = result.err;
    const std::optional<std::vector<TracedSyscall>> calls =
        kvtest::ParseStraceOutput(kvtest::ReadFile(trace), &error);
    EXPECT_TRUE(calls.has_value()) << error;
    if (!calls) return run;
    run.calls = *calls;
    std::optional<Recording> recording =
        kvtest::ReplayCalls(*calls, folders, *before, nUmask_, &error);
    EXPECT_TRUE(recording.has_value()) << error;
    if (!recording) return run;
    // The model must end where the kernel did.
    const std::optional<FolderImage> after = kvtest::ReadFolders(folders, &error);
    EXPECT_TRUE(after.has_value()) << error;
    EXPECT_EQ(after ? after->Key() : "", recording->after.Key()) << "the replay ends elsewhere";
    run.recording = std::move(*recording);
    return run;
  }

  TracedRun TracedTool(const std::string& model, const std::vector<std::string>& straceArgs) const {
    return Traced(Folders(model), Tool(model), kArgs, straceArgs);
  }

  // The rc file a successful run makes of the sample's.
  std::string NewRc(const std::string& model) const {
    Prepare(model, std::nullopt);
    const kvtest::SpawnResult result = Run(kvtest::kPrefix + model, kArgs);
    EXPECT_EQ(result.nExitStatus, 0) << result.err;
    return kvtest::ReadFile(kvtest::RcFile(model));
  }

  Rules ToolRules(const std::string& model, const std::optional<std::string>& oldMarker,
                  const std::string& newRc) const {
    Rules rules;
    rules.rcName = kvtest::RcFile(model).filename().string();
    rules.oldRc = rcText_;
    rules.newRc = newRc;
    rules.markerName = kvtest::MarkerFile(model).filename().string();
    rules.oldMarker = oldMarker;
    rules.newMarker = kvtest::RcFile(model).string();
    return rules;
  }

  // Puts `image` in place and runs the tool on it: empty when the run
  // succeeded and left the new rc file, the marker naming it and nothing
  // beside either; otherwise what went wrong.
  std::string NextRun(const std::string& model, const FolderImage& image,
                      const Rules& rules) const {
    std::string error;
    if (!kvtest::WriteFolders(Folders(model), image, &error)) return error;
    const kvtest::SpawnResult result = Run(kvtest::kPrefix + model, kArgs);
    if (result.nExitStatus != 0) {
      return "status " + std::to_string(result.nExitStatus) + ": " + result.err;
    }
    const std::optional<FolderImage> after = kvtest::ReadFolders(Folders(model), &error);
    if (!after) return error;
    if (after->names[kRcFolder].size() != 2 ||
        after->Content(kRcFolder, rules.rcName) != rules.newRc) {
      return "the rc folder holds " + std::to_string(after->names[kRcFolder].size()) +
             " names, the rc file " +
             (after->Content(kRcFolder, rules.rcName) == rules.newRc ? "new" : "not new");
    }
    if (after->names[kMarkerFolder].size() != 1 ||
        after->Content(kMarkerFolder, rules.markerName) != rules.newMarker) {
      std::string names;
      for (const auto& [name, nFile] : after->names[kMarkerFolder]) names += " " + name;
      return "the marker's names after it:" + names;
    }
    return "";
  }

  // Counts the states `persistence` allows after `recording` under
  // `rules`, with the next run on each where `pNextRuns` (a cache by
  // state) is given.
  Tally Count(const Recording& recording, Persistence persistence, const Rules& rules,
              const std::string& model, std::map<std::string, std::string>* pNextRuns) const {
    Tally tally;
    std::string error;
    const std::vector<CrashState> states = kvtest::CrashStates(recording, persistence, &error);
    EXPECT_FALSE(states.empty()) << error;
    const bool bMarkerSynced =
        !rules.markerName.empty() && SyncedAtEnd(recording, kMarkerFolder, rules.markerName);
    for (const CrashState& state : states) {
      ++tally.nStates;
      std::vector<std::string> broken = Check(state, rules, bMarkerSynced, &tally);
      if (pNextRuns != nullptr) {
        const auto [it, bNew] = pNextRuns->emplace(state.image.Key(), "");
        if (bNew) it->second = NextRun(model, state.image, rules);
        ++tally.nNextRun;
        if (it->second.empty()) {
          ++tally.nNextOk;
        } else {
          broken.push_back("the next run fails (" + it->second + "): " + state.how);
        }
      }
      tally.nBroken += broken.empty() ? 0 : 1;
      tally.breaks.insert(tally.breaks.end(), broken.begin(), broken.end());
    }
    return tally;
  }

  // The rules `state` breaks; counts what it holds into `pTally`.
  static std::vector<std::string> Check(const CrashState& state, const Rules& rules,
                                        bool bMarkerSynced, Tally* pTally) {
    std::vector<std::string> broken;
    const std::optional<std::string> rc = state.image.Content(kRcFolder, rules.rcName);
    if (rc == rules.oldRc) {
      ++pTally->nRcOld;
    } else if (rc == rules.newRc) {
      ++pTally->nRcNew;
    } else {
      broken.push_back((!rc           ? "rc file missing: "
                        : rc->empty() ? "rc file empty: "
                                      : "rc file torn: ") +
                       state.how);
    }
    if (state.bAfterEnd && rules.bSucceeded && rc != rules.newRc) {
      broken.push_back("rc change lost after success: " + state.howAfterEnd);
    }
    if (rules.markerName.empty()) return broken;
    const std::optional<std::string> marker = state.image.Content(kMarkerFolder, rules.markerName);
    if (marker == rules.oldMarker) {
      ++pTally->nMarkerOld;
    } else if (marker == rules.newMarker) {
      ++pTally->nMarkerNew;
    } else {
      ++pTally->nMarkerTorn;
      if (pTally->firstTorn.empty()) {
        pTally->firstTorn =
            (marker ? std::to_string(marker->size()) + " bytes: " : std::string("missing: ")) +
            state.how;
      }
      if (!rules.bTornMarkerAllowed) {
        broken.push_back((!marker           ? "marker lost: "
                          : marker->empty() ? "marker empty: "
                                            : "marker torn: ") +
                         state.how);
      }
    }
    if (state.bAfterEnd && rules.bSucceeded && bMarkerSynced && marker != rules.newMarker) {
      broken.push_back("marker change lost after success: " + state.howAfterEnd);
    }
    return broken;
  }

  // `text` with the model's folders shortened and random names taken out.
  std::string Shown(std::string text, const std::string& model) const {
    for (const auto& [folder, shown] :
         {std::pair(kvtest::RcFile(model).parent_path(), "inf"),
          std::pair(MarkerDir(model), "var/tmp"), std::pair(scratch_, ".")}) {
      text = kvtest::ReplaceAll(text, folder.string() + "/", "");
      text = kvtest::ReplaceAll(text, folder.string(), shown);
    }
    text = HideRandom(text, kvtest::RcFile(model).filename().string());
    return HideRandom(text, kvtest::MarkerFile(model).filename().string());
  }

  fs::path strace_;
  unsigned nUmask_ = 022;
  std::string funcText_;
  std::string rcText_;
};

std::string Row(std::string_view label, Persistence persistence, const Tally& tally) {
  std::ostringstream row;
  row << std::left << std::setw(28) << label << std::setw(20)
      << kvtest::PersistenceName(persistence) << std::right << std::setw(6) << tally.nStates
      << std::setw(8) << (std::to_string(tally.nRcOld) + "/" + std::to_string(tally.nRcNew))
      << std::setw(12)
      << (std::to_string(tally.nMarkerOld) + "/" + std::to_string(tally.nMarkerNew) + "/" +
          std::to_string(tally.nMarkerTorn))
      << std::setw(8) << tally.nBroken << std::setw(10)
      << (tally.nNextRun == 0
              ? std::string("-")
              : std::to_string(tally.nNextOk) + "/" + std::to_string(tally.nNextRun))
      << "\n";
  return row.str();
}

// The table's columns: the distinct states a power loss may leave; of
// them, those with the old and the new rc file; those with the old marker
// (or none, as before), the new one and a torn one; those that break a
// rule; and those on which the next run did all it should, of those tried.
const char kHeader[] =
    "case                        model               states  rc o/n  marker o/n/t  broken  next "
    "ok\n";

TEST_F(PowerLoss, EveryCrashStateKeepsWholeFilesAndTheNextRunSucceeds) {
  // The first run's calls tell which sync and which rename each injection
  // picks: their order is the tool's, not this test's.
  const std::string probe = "pl_probe";
  Prepare(probe, "before");
  const TracedRun plain = TracedTool(probe, {});
  ASSERT_EQ(plain.nExitStatus, 0) << plain.err;
  const std::string rcTemp = kvtest::RcFile(probe).string() + ".tmp";
  const std::string markerTemp = kvtest::MarkerFile(probe).filename().string() + ".tmp";
  const int nRcTempSync = WhenOf(plain.calls, "fsync", [&](const TracedSyscall& call) {
    return FirstFdPath(call).starts_with(rcTemp);
  });
  const int nFolderSync = WhenOf(plain.calls, "fsync", [&](const TracedSyscall& call) {
    return FirstFdPath(call) == kvtest::RcFile(probe).parent_path().string();
  });
  const int nMarkerRename = WhenOf(plain.calls, "renameat", [&](const TracedSyscall& call) {
    return call.args.size() > 1 &&
           kvtest::StringArg(call.args[1]).value_or("").starts_with(markerTemp);
  });
  ASSERT_GT(nRcTempSync, 0) << "no sync of the new rc file";
  ASSERT_GT(nFolderSync, 0) << "no sync of the rc file's folder";
  ASSERT_GT(nMarkerRename, 0) << "no rename of the marker";

  const struct {
    const char* pszCase;
    std::string model;
    bool bMarkerStands;
    std::vector<std::string> inject;
    bool bSucceeds;
    bool bInPlaceMarker;
  } cases[] = {
      {"plain run", "pl_plain", false, {}, true, false},
      {"marker already standing", "pl_marker", true, {}, true, false},
      {"copied backup", "pl_copied", true, {"-e", "inject=linkat:error=EPERM"}, true, false},
      {"failing folder sync",
       "pl_dirsync",
       true,
       {"-e", "inject=fsync:error=EIO:when=" + std::to_string(nFolderSync)},
       false,
       false},
      {"failing temporary sync",
       "pl_tmpsync",
       true,
       {"-e", "inject=fsync:error=EIO:when=" + std::to_string(nRcTempSync)},
       false,
       false},
      // As a sticky folder refuses to replace another user's marker.
      {"marker rewritten in place",
       "pl_inplace",
       true,
       {"-e", "inject=renameat:error=EPERM:when=" + std::to_string(nMarkerRename)},
       true,
       true},
  };
  std::ostringstream table;
  table << kHeader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    // Another queue's rc file, named longer than this one's: an in-place
    // rewrite leaves some of it behind.
    const std::optional<std::string> oldMarker =
        c.bMarkerStands ? std::optional<std::string>(kvtest::RcFile(c.model).parent_path() /
                                                     "second-queue" / "kvkx100rc")
                        : std::nullopt;
    Rules rules = ToolRules(c.model, oldMarker, NewRc(c.model));
    rules.bSucceeded = c.bSucceeds;
    rules.bTornMarkerAllowed = c.bInPlaceMarker;
    Prepare(c.model, oldMarker);
    const TracedRun run = TracedTool(c.model, c.inject);
    ASSERT_EQ(run.nExitStatus, c.bSucceeds ? 0 : 1) << run.err;
    std::map<std::string, std::string> nextRuns;
    for (const Persistence persistence : kvtest::kAllPersistence) {
      SCOPED_TRACE(kvtest::PersistenceName(persistence));
      const Tally tally = Count(run.recording, persistence, rules, c.model, &nextRuns);
      table << Row(c.pszCase, persistence, tally);
      EXPECT_EQ(tally.nNextOk, tally.nNextRun);
      for (size_t i = 0; i < tally.breaks.size() && i < 3; ++i) {
        ADD_FAILURE() << Shown(tally.breaks[i], c.model);
      }
      if (!tally.firstTorn.empty())
        table << "    marker torn: " << Shown(tally.firstTorn, c.model) << "\n";
    }
  }
  std::cout << table.str();
}

TEST_F(PowerLoss, SkippedSyncsAndWrongRewritersAreCaught) {
  const std::string model = "pl_mutant";
  const std::optional<std::string> oldMarker = "previous";
  Rules rules = ToolRules(model, oldMarker, NewRc(model));
  rules.bSucceeded = true;
  Prepare(model, oldMarker);
  const TracedRun plain = TracedTool(model, {});
  ASSERT_EQ(plain.nExitStatus, 0) << plain.err;

  // A mutant of the same binary for each of its syncs: strace answers
  // that one with success without making it.
  struct Subject {
    std::string label;
    Recording recording;
    Rules rules;
  };
  std::vector<Subject> subjects;
  const auto nSyncs = std::count_if(plain.calls.begin(), plain.calls.end(),
                                    [](const TracedSyscall& call) { return call.name == "fsync"; });
  ASSERT_GT(nSyncs, 0) << "the run syncs nothing";
  for (long nWhen = 1; nWhen <= nSyncs; ++nWhen) {
    Prepare(model, oldMarker);
    const TracedRun mutant =
        TracedTool(model, {"-e", "inject=fsync:retval=0:when=" + std::to_string(nWhen)});
    ASSERT_EQ(mutant.nExitStatus, 0) << mutant.err;
    const TracedSyscall* pSkipped = nullptr;
    for (const TracedSyscall& call : mutant.calls) {
      if (call.name == "fsync" && call.bInjected) pSkipped = &call;
    }
    ASSERT_NE(pSkipped, nullptr) << "strace skipped no sync";
    subjects.push_back(
        {"mutant: " + Shown(pSkipped->text, model) + " skipped", mutant.recording, rules});
  }

  // Two wrong rewriters of the rc file alone.
  const std::vector<WatchedFolder> rcOnly = {Folders(model)[kRcFolder]};
  for (const char* pszMode : {"rename-without-sync", "in-place"}) {
    Prepare(model, oldMarker);
    const TracedRun wrong = Traced(rcOnly, KV_WRONG_REWRITER_BIN,
                                   {pszMode, kvtest::RcFile(model).string(), rules.newRc}, {});
    ASSERT_EQ(wrong.nExitStatus, 0) << wrong.err;
    Rules rcRules = rules;
    rcRules.markerName.clear();
    subjects.push_back({std::string("wrong rewriter: ") + pszMode, wrong.recording, rcRules});
  }

  std::ostringstream report;
  for (const Subject& subject : subjects) {
    report << subject.label << "\n";
    for (const Persistence persistence : kvtest::kAllPersistence) {
      const Tally tally = Count(subject.recording, persistence, subject.rules, model, nullptr);
      // What every file system allows must show it; ext4 may hide some.
      if (persistence == Persistence::kWeak) {
        EXPECT_FALSE(tally.breaks.empty()) << subject.label << " passes every state";
      }
      report << "  " << std::left << std::setw(20) << kvtest::PersistenceName(persistence)
             << (tally.breaks.empty() ? std::string("not caught")
                                      : "caught in " + std::to_string(tally.nBroken) +
                                            " states, e.g. " + Shown(tally.breaks.front(), model))
             << "\n";
    }
  }
  std::cout << report.str();
}

}  // namespace
