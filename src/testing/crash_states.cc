/*
 * Enumerates, for each crash point of a recording, the folder images a persistence model allows,
 * and keeps the distinct ones. For one point, PointEnumeration splits the operations made before
 * it into streams, each with a durable minimum set by its last barrier. The weak model has one
 * stream per folder and one per file; the ext4 models have one journal plus per-file page pieces.
 * Choose then picks, stream by stream, how many units each keeps and how its first lost write
 * landed. Build replays the chosen units over `before` in call order, and CrashStates runs this
 * for every point, the end included, deduplicating images by Key.
 */
#include "testing/crash_states.h"

#include <algorithm>
#include <map>
#include <utility>

namespace kvtest {

namespace {

// In the ext4 models data lands a page at a time, so a write is cut at these boundaries into units
// that are kept or lost separately.
constexpr size_t kPageBytes = 4096;
// More combinations than this at one point means a recording far larger
// than a test's.
constexpr size_t kMaxWaysPerPoint = 1'000'000;

// How the first operation a stream lost may still have landed.
enum class Partial { kNone, kHalf, kZeros };

// One unit a stream keeps or loses: an operation, or the bytes
// [nFrom, nTo) of a write where it lands a page at a time.
struct Unit {
  // Index into recording.ops; nFrom and nTo are offsets into that op's bytes, not into the file,
  // and Build adds the op's nOffset.
  size_t nOp = 0;
  size_t nFrom = 0;
  size_t nTo = 0;
};

// Units are in call order, so keeping nKept of them always means a prefix; nMin is where Choose
// starts counting.
struct Stream {
  std::string label;
  std::vector<Unit> units;  // those made before the crash point
  size_t nMin = 0;          // how many of them a barrier made durable
  bool bTearable = false;   // its first lost write may land half or as zeros
  int nFile = -1;           // a data stream's file
};

// Syncs are only barriers: they get no unit in any stream.
bool IsSync(const FileOp& op) {
  return op.kind == OpKind::kSyncFile || op.kind == OpKind::kSyncFolder ||
         op.kind == OpKind::kSyncAll;
}

// Everything a crash at one point may leave, for one model.
class PointEnumeration {
 public:
  // Only ops with an index below nPoint are made before the crash, so a point of 0 leaves every
  // stream empty.
  PointEnumeration(const Recording& recording, Persistence persistence, size_t nPoint)
      : recording_(recording), persistence_(persistence), nPoint_(nPoint) {
    if (persistence == Persistence::kWeak) {
      BuildWeakStreams();
    } else {
      BuildExt4Streams();
    }
    // Indexed by op position: a write may own several page units in ext4, and a sync owns none.
    opUnits_.resize(nPoint_);
    for (size_t s = 0; s < streams_.size(); ++s) {
      for (size_t i = 0; i < streams_[s].units.size(); ++i) {
        opUnits_[streams_[s].units[i].nOp].emplace_back(s, i);
      }
    }
    // The current choice per stream, rewritten by Choose and read by Build and How.
    kept_.assign(streams_.size(), 0);
    partial_.assign(streams_.size(), Partial::kNone);
  }

  // Calls `found(image, how)` for every way; false when there are too many.
  template <typename Found>
  bool ForEach(Found found) {
    nWays_ = 0;
    return Choose(0, found);
  }

 private:
  std::string FileLabel(int nFile) const {
    const auto it = recording_.fileNames.find(nFile);
    return "data of " + (it == recording_.fileNames.end() ? std::string("a file") : it->second);
  }

  // The number of units of `stream` made before operation `nOp`.
  static size_t UnitsBefore(const Stream& stream, size_t nOp) {
    // Units are appended in op order, so this count is also the length of the prefix that ends
    // before nOp.
    return static_cast<size_t>(std::count_if(stream.units.begin(), stream.units.end(),
                                             [&](const Unit& unit) { return unit.nOp < nOp; }));
  }

  // The position of the last barrier before the crash point that
  // `isBarrier` accepts (0 when none).
  template <typename Pred>
  size_t LastBarrier(Pred isBarrier) const {
    size_t nLast = 0;
    for (size_t i = 0; i < nPoint_; ++i) {
      // A later match overwrites an earlier one. A barrier at op 0 and no barrier both give 0, and
      // both leave nothing durable.
      if (isBarrier(recording_.ops[i])) nLast = i;
    }
    return nLast;
  }

  void BuildWeakStreams() {
    std::map<int, size_t> folderStream;
    std::map<int, size_t> fileStream;
    for (size_t i = 0; i < nPoint_; ++i) {
      const FileOp& op = recording_.ops[i];
      if (IsSync(op)) continue;
      size_t nStream = 0;
      // Entry ops go to their folder's stream; writes, truncations, chmods and nameless creates go
      // to their file's stream.
      if (IsEntryOp(op)) {
        const auto [it, bNew] = folderStream.emplace(op.nFolder, streams_.size());
        if (bNew) {
          streams_.push_back(
              {"entries of " + recording_.folders[op.nFolder].path, {}, 0, false, -1});
        }
        nStream = it->second;
      } else {
        const auto [it, bNew] = fileStream.emplace(op.nFile, streams_.size());
        if (bNew) streams_.push_back({FileLabel(op.nFile), {}, 0, true, op.nFile});
        nStream = it->second;
      }
      // Here a write is one unit whatever its size; tearing is modelled by Partial instead of
      // pages.
      streams_[nStream].units.push_back({i, 0, op.bytes.size()});
    }
    for (const auto& [nFolder, nStream] : folderStream) {
      // A folder's entries are durable up to its last folder fsync or any sync of everything.
      const size_t nBarrier = LastBarrier([nFolder = nFolder](const FileOp& op) {
        return op.kind == OpKind::kSyncAll ||
               (op.kind == OpKind::kSyncFolder && op.nFolder == nFolder);
      });
      streams_[nStream].nMin = UnitsBefore(streams_[nStream], nBarrier);
    }
    SetFileMinimums(fileStream);
  }

  void BuildExt4Streams() {
    std::map<int, size_t> fileStream;
    // Stream 0 is the journal, holding every non-write change in call order. CarriedByRenames
    // relies on it being chosen before any file stream.
    streams_.push_back({"the journal", {}, 0, false, -1});
    for (size_t i = 0; i < nPoint_; ++i) {
      const FileOp& op = recording_.ops[i];
      if (IsSync(op)) continue;
      if (op.kind != OpKind::kWrite) {
        streams_[0].units.push_back({i, 0, 0});
        continue;
      }
      const auto [it, bNew] = fileStream.emplace(op.nFile, streams_.size());
      if (bNew) streams_.push_back({FileLabel(op.nFile), {}, 0, false, op.nFile});
      // The pieces of the write that fall on one page each.
      const auto nStart = static_cast<size_t>(op.nOffset);
      size_t nFrom = 0;
      while (nFrom < op.bytes.size()) {
        // Distance from the write's start to the end of the page its current byte is on. For
        // example, 200 bytes at offset 4000 give 96, so the units are [0, 96) and [96, 200).
        const size_t nPageEnd = ((nStart + nFrom) / kPageBytes + 1) * kPageBytes - nStart;
        const size_t nTo = std::min(op.bytes.size(), nPageEnd);
        streams_[it->second].units.push_back({i, nFrom, nTo});
        nFrom = nTo;
      }
    }
    // Any sync commits the whole journal.
    streams_[0].nMin = UnitsBefore(streams_[0], LastBarrier(IsSync));
    SetFileMinimums(fileStream);
  }

  // A file's data is durable up to its last fsync or fdatasync, or up to the last sync of
  // everything.
  void SetFileMinimums(const std::map<int, size_t>& fileStream) {
    for (const auto& [nFile, nStream] : fileStream) {
      const size_t nBarrier = LastBarrier([nFile = nFile](const FileOp& op) {
        return op.kind == OpKind::kSyncAll || (op.kind == OpKind::kSyncFile && op.nFile == nFile);
      });
      streams_[nStream].nMin = UnitsBefore(streams_[nStream], nBarrier);
    }
  }

  // With auto_da_alloc, the data a file had before a rename over an
  // existing name that the journal kept.
  size_t CarriedByRenames(const Stream& stream) const {
    // Reads kept_[0], which Choose has already fixed for the journal, so only renames the journal
    // kept carry data.
    if (persistence_ != Persistence::kExt4AutoDaAlloc || stream.nFile < 0) return 0;
    size_t nCarried = 0;
    for (size_t i = 0; i < kept_[0]; ++i) {
      const FileOp& op = recording_.ops[streams_[0].units[i].nOp];
      if (op.kind == OpKind::kRename && op.bReplaces && op.nFile == stream.nFile) {
        // For example, a file written in three page units and then renamed over an existing name
        // keeps at least those three once the rename is kept.
        nCarried = std::max(nCarried, UnitsBefore(stream, streams_[0].units[i].nOp));
      }
    }
    return nCarried;
  }

  template <typename Found>
  bool Choose(size_t nStream, Found& found) {
    if (nStream == streams_.size()) {
      // Every complete choice counts, duplicates included; past the cap, false unwinds the whole
      // recursion.
      if (++nWays_ > kMaxWaysPerPoint) return false;
      // How is passed lazily because its text is needed only for a new state or the first
      // after-end one; it reads kept_ and partial_ as they stand during this call.
      found(Build(), [this] { return How(); });
      return true;
    }
    const Stream& stream = streams_[nStream];
    // Kept renames can raise the floor above the stream's own barrier.
    const size_t nMin = std::max(stream.nMin, CarriedByRenames(stream));
    for (size_t nKept = nMin; nKept <= stream.units.size(); ++nKept) {
      kept_[nStream] = nKept;
      std::vector<Partial> partials{Partial::kNone};
      // Only the first lost unit can tear, and only a write. Half needs at least two bytes to
      // differ from both whole and lost; zeros need one.
      if (stream.bTearable && nKept < stream.units.size()) {
        const FileOp& lost = recording_.ops[stream.units[nKept].nOp];
        if (lost.kind == OpKind::kWrite && lost.bytes.size() >= 2)
          partials.push_back(Partial::kHalf);
        if (lost.kind == OpKind::kWrite && !lost.bytes.empty()) partials.push_back(Partial::kZeros);
      }
      for (const Partial partial : partials) {
        partial_[nStream] = partial;
        // Each choice for this stream is combined with every choice for the later streams.
        if (!Choose(nStream + 1, found)) return false;
      }
    }
    partial_[nStream] = Partial::kNone;
    return true;
  }

  // Starts from `before` for each way and applies kept units in call order, so a kept op always
  // follows the kept ops before it, across streams too.
  FolderImage Build() const {
    FolderImage image = recording_.before;
    for (size_t nOp = 0; nOp < nPoint_; ++nOp) {
      const FileOp& op = recording_.ops[nOp];
      for (const auto& [nStream, nUnit] : opUnits_[nOp]) {
        const Unit& unit = streams_[nStream].units[nUnit];
        Partial partial = Partial::kNone;
        if (nUnit >= kept_[nStream]) {
          // Units after the first lost one are dropped; the first lost one is applied only in its
          // torn form.
          if (nUnit > kept_[nStream] || partial_[nStream] == Partial::kNone) continue;
          partial = partial_[nStream];
        }
        if (op.kind != OpKind::kWrite) {
          ApplyOp(op, &image);
          continue;
        }
        // A page unit becomes a write of just its slice at the matching file offset. For example,
        // [96, 200) of a write at 4000 writes bytes 96 to 199 at 4096.
        FileOp piece = op;
        piece.nOffset = op.nOffset + static_cast<long long>(unit.nFrom);
        piece.bytes = op.bytes.substr(unit.nFrom, unit.nTo - unit.nFrom);
        if (partial == Partial::kHalf) piece.bytes.resize(piece.bytes.size() / 2);
        if (partial == Partial::kZeros) piece.bytes.assign(piece.bytes.size(), '\0');
        ApplyOp(piece, &image);
      }
    }
    return image;
  }

  std::string How() const {
    std::string how = nPoint_ == recording_.ops.size()
                          ? "power lost after the last call"
                          : "power lost before " + recording_.ops[nPoint_].call;
    for (size_t s = 0; s < streams_.size(); ++s) {
      const Stream& stream = streams_[s];
      if (kept_[s] == stream.units.size()) continue;
      how += "; " + stream.label + " lost " + recording_.ops[stream.units[kept_[s]].nOp].call;
      if (partial_[s] == Partial::kHalf) how += " (its first half landed)";
      if (partial_[s] == Partial::kZeros) how += " (landed as zeros)";
      // The units lost after the first, which the report only counts.
      const size_t nMore = stream.units.size() - kept_[s] - 1;
      if (nMore > 0) how += " and " + std::to_string(nMore) + " more";
    }
    return how;
  }

  const Recording& recording_;
  Persistence persistence_;
  size_t nPoint_;
  std::vector<Stream> streams_;
  std::vector<std::vector<std::pair<size_t, size_t>>> opUnits_;
  std::vector<size_t> kept_;
  std::vector<Partial> partial_;
  size_t nWays_ = 0;
};

}  // namespace

std::string_view PersistenceName(Persistence persistence) {
  switch (persistence) {
    case Persistence::kWeak:
      return "weak";
    case Persistence::kExt4:
      return "ext4";
    case Persistence::kExt4AutoDaAlloc:
      return "ext4+auto_da_alloc";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

std::vector<CrashState> CrashStates(const Recording& recording, Persistence persistence,
                                    std::string* pError) {
  std::vector<CrashState> states;
  std::map<std::string, size_t> seen;
  // The bound is inclusive: the last point is a power loss after every call.
  for (size_t nPoint = 0; nPoint <= recording.ops.size(); ++nPoint) {
    const bool bEnd = nPoint == recording.ops.size();
    PointEnumeration enumeration(recording, persistence, nPoint);
    const bool bDone = enumeration.ForEach([&](FolderImage image, const auto& how) {
      // States keep the order and the `how` of their first finding.
      const auto [it, bNew] = seen.emplace(image.Key(), states.size());
      if (bNew) states.push_back({std::move(image), false, how(), ""});
      CrashState& state = states[it->second];
      // howAfterEnd keeps the first way from the last point, even for a state first found at an
      // earlier point.
      if (bEnd && !state.bAfterEnd) state.howAfterEnd = how();
      state.bAfterEnd = state.bAfterEnd || bEnd;
    });
    // One point over the cap abandons the whole result.
    if (!bDone) {
      *pError = "more than " + std::to_string(kMaxWaysPerPoint) + " ways to crash at one point";
      return {};
    }
  }
  return states;
}

}  // namespace kvtest
