// Cost of reading both settings files and of writing the rc file.
//
// The readers run on a realistic file and on synthetic files of 10^3 to
// 10^6 lines; the big-O fit of the synthetic series shows that cost grows
// linearly, and the peak RSS counters that memory stays flat: the series run
// from small to large, so any per-line allocation would raise the peak of
// each larger run. The realistic files are also read with a reporter that
// only counts, for what reporting costs the checker beyond the tool's read.
// The writer runs with its syncs and without them.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "bench_files.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "kvfiletool/read_report.h"
#include "kvfiletool/settings_open.h"
#include "sync_switch.h"

namespace {

using kvtest::BenchFile;

constexpr int64_t kFewestLines = 1000;
constexpr int64_t kMostLines = 1000000;
// Long enough for several reads of the largest file, so that one slow read
// on a busy machine does not bend the fitted line.
constexpr double kSeriesSeconds = 2.0;

long PeakRssKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Bytes and lines per second, the peak RSS of the process after the run, and
// how much this run raised it.
void Report(benchmark::State& state, const BenchFile& file, long nPeakBefore) {
  state.SetBytesProcessed(state.iterations() * file.nBytes);
  state.SetItemsProcessed(state.iterations() * file.nLines);
  const long nPeak = PeakRssKb();
  state.counters["peak_rss_kB"] = benchmark::Counter(static_cast<double>(nPeak));
  state.counters["rss_growth_kB"] = benchmark::Counter(static_cast<double>(nPeak - nPeakBefore));
}

void RunLoadFuncFile(benchmark::State& state, const BenchFile& file) {
  const long nPeakBefore = PeakRssKb();
  for (auto _ : state) {
    const int nResult = LoadFuncFile(file.path.c_str(), &g_RcInfo);
    if (nResult != 0) state.SkipWithError("LoadFuncFile failed");
    benchmark::DoNotOptimize(nResult);
  }
  Report(state, file, nPeakBefore);
}

void RunReadRcFile(benchmark::State& state, const BenchFile& file) {
  const long nPeakBefore = PeakRssKb();
  for (auto _ : state) {
    const int nResult = ReadRcFile(file.path.c_str(), &g_RcInfo);
    if (nResult != 0) state.SkipWithError("ReadRcFile failed");
    benchmark::DoNotOptimize(nResult);
  }
  Report(state, file, nPeakBefore);
}

// Hears every line and keeps only a count.
class CountingReporter : public FuncListReporter, public RcFileReporter {
 public:
  void OnLine(const FuncLineReport& report) override { Count(report.line); }
  void OnLine(const RcLineReport& report) override { Count(report.line); }
  int64_t Lines() const { return nLines_; }

 private:
  void Count(const ScannedLine& line) { nLines_ += line.bLineEnd ? 1 : 0; }
  int64_t nLines_ = 0;
};

// Opens the file as the readers do and reads it with `read(pFile, reporter)`.
template <typename Read>
void RunReported(benchmark::State& state, const BenchFile& file, Read read) {
  const long nPeakBefore = PeakRssKb();
  CountingReporter reporter;
  for (auto _ : state) {
    const UniqueFile pFile = OpenRegularFileForReading(file.path.c_str());
    if (!pFile) {
      state.SkipWithError("cannot open the file");
      break;
    }
    const ReadResult result = read(pFile.get(), &reporter);
    if (result.nCode != 0) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(result);
  }
  benchmark::DoNotOptimize(reporter.Lines());
  Report(state, file, nPeakBefore);
}

void BM_LoadFuncFile_Realistic(benchmark::State& state) {
  RunLoadFuncFile(state, kvtest::RealisticFuncFile());
}

void BM_LoadFuncFile_Lines(benchmark::State& state) {
  RunLoadFuncFile(state, kvtest::SyntheticFuncFile(state.range(0)));
  state.SetComplexityN(state.range(0));
}

void BM_ReadRcFile_Realistic(benchmark::State& state) {
  RunReadRcFile(state, kvtest::RealisticRcFile());
}

void BM_LoadFuncFile_RealisticReported(benchmark::State& state) {
  RunReported(state, kvtest::RealisticFuncFile(), [](FILE* pFile, CountingReporter* pReporter) {
    return LoadFuncStream(pFile, &g_RcInfo, pReporter);
  });
}

void BM_ReadRcFile_RealisticReported(benchmark::State& state) {
  RunReported(state, kvtest::RealisticRcFile(), [](FILE* pFile, CountingReporter* pReporter) {
    return ReadRcStream(pFile, &g_RcInfo, pReporter);
  });
}

void BM_ReadRcFile_Lines(benchmark::State& state) {
  RunReadRcFile(state, kvtest::SyntheticRcFile(state.range(0)));
  state.SetComplexityN(state.range(0));
}

// The realistic record, written again and again over one rc file: the 22
// lines of the canonical form through a temporary file renamed over it.
void RunWriteRcFile(benchmark::State& state, bool bSync) {
  if (LoadFuncFile(kvtest::RealisticFuncFile().path.c_str(), &g_RcInfo) != 0 ||
      ReadRcFile(kvtest::RealisticRcFile().path.c_str(), &g_RcInfo) != 0) {
    state.SkipWithError("cannot read the realistic files");
    return;
  }
  const std::string path = kvtest::BenchDir() + "/written_rc";
  kvtest::SetSkipSync(!bSync);
  kvtest::ResetSyncCalls();
  for (auto _ : state) {
    const int nResult = WriteRcFile(path.c_str(), &g_RcInfo);
    if (nResult != 0) state.SkipWithError("WriteRcFile failed");
    benchmark::DoNotOptimize(nResult);
  }
  kvtest::SetSkipSync(false);
  // The file and its folder: two syncs a write, made or left out.
  state.counters["syncs_per_write"] = benchmark::Counter(static_cast<double>(kvtest::SyncCalls()) /
                                                         static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_WriteRcFile_Synced(benchmark::State& state) { RunWriteRcFile(state, true); }
void BM_WriteRcFile_WithoutSync(benchmark::State& state) { RunWriteRcFile(state, false); }

BENCHMARK(BM_LoadFuncFile_Realistic);
BENCHMARK(BM_LoadFuncFile_Lines)
    ->RangeMultiplier(10)
    ->Range(kFewestLines, kMostLines)
    ->MinTime(kSeriesSeconds)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ReadRcFile_Realistic);
BENCHMARK(BM_LoadFuncFile_RealisticReported);
BENCHMARK(BM_ReadRcFile_RealisticReported);
BENCHMARK(BM_ReadRcFile_Lines)
    ->RangeMultiplier(10)
    ->Range(kFewestLines, kMostLines)
    ->MinTime(kSeriesSeconds)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_WriteRcFile_Synced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteRcFile_WithoutSync)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Every input exists before the first run, so that no run pays for making
  // one and the peak RSS before the series is the baseline.
  kvtest::RealisticFuncFile();
  kvtest::RealisticRcFile();
  for (int64_t n = kFewestLines; n <= kMostLines; n *= 10) {
    kvtest::SyntheticFuncFile(n);
    kvtest::SyntheticRcFile(n);
  }
  std::printf("inputs in %s\n", kvtest::BenchDir().c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
