// Input files for the benchmarks: a realistic function list and rc file, and
// synthetic files of a given number of lines, all in one temporary folder.
#pragma once

#include <cstdint>
#include <string>

namespace kvtest {

// A file written for the benchmarks and its size.
struct BenchFile {
  std::string path;
  int64_t nBytes = 0;
  int64_t nLines = 0;
};

// A fresh temporary folder (under $TMPDIR or /tmp), made on the first call
// and removed with everything in it when the program ends. Aborts when it
// cannot be created.
const std::string& BenchDir();

// The function list and rc file of the sample model, read where they lie
// in the source tree.
BenchFile RealisticFuncFile();
BenchFile RealisticRcFile();

// A function list of exactly `nLines` lines: comments, an ignored section,
// then a "[SelectionItem]" section whose list and range lines repeat with the
// blanks that hand-edited files carry. Written once, by streaming, so that
// making the file costs no memory that would show in the peak RSS.
BenchFile SyntheticFuncFile(int64_t nLines);

// An rc file of exactly `nLines` lines: the header, then the key lines of
// the canonical form over and over (every row set many times; last wins).
BenchFile SyntheticRcFile(int64_t nLines);

}  // namespace kvtest
