// The printer's rc file: section header with the printer name, then one
// key=value line per parameter.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "kvfiletool/rc_info.h"
#include "kvfiletool/read_report.h"

// The line the writer adds before "BResolution" for the printer; reading
// ignores it (the key names no row).
inline constexpr char kResolutionKey[] = "KVResolution";

// ---- Reading. The first four print their failure: one message on standard
// error (ReportError), and its code returned. ReadRcStream prints nothing.

// Reads the file into `pRcInfo` without availability or range checks.
// Returns 0; 1 (reported, naming the path) when it cannot be opened or read;
// 5 (reported) when its header rules fail. Lines before a failure stay applied.
int ReadRcFile(const char* pszPath, RcInfo* pRcInfo);

// The same, telling `pReporter` (may be null) about every line read. Prints
// as ReadRcFile.
int ReadRcFile(const char* pszPath, RcInfo* pRcInfo, RcFileReporter* pReporter);

// ReadRcFile of a file already opened (OpenRegularFileAt) as `pFile`, null
// when it could not be; messages name `pszShownPath`. Prints as
// ReadRcFile. The stream is read to its end and left open.
int ReadRcFrom(FILE* pFile, const char* pszShownPath, RcInfo* pRcInfo);

// ReadRcFile that keeps what it read, for a companion that must not open
// the file itself: every byte read through the one descriptor the safe open
// gave goes to `*pBytes` (at most kMaxSettingsFileBytes), and that
// descriptor's status after the read to `*pStat`, never a second look at
// the name. Those very bytes are parsed, as ReadRcFile parses the file: the
// same codes and messages, printed as ReadRcFile prints them.
int ReadRcFileKeepingBytes(const char* pszPath, RcInfo* pRcInfo, std::string* pBytes,
                           struct stat* pStat);

// What ReadRcFile does once the file is open: reads `pFile` into `pRcInfo`
// up to its end or a form error and tells `pReporter` (may be null) about
// every line read. Prints nothing; the result says how the read ended, and
// the caller words it.
ReadResult ReadRcStream(FILE* pFile, RcInfo* pRcInfo, RcFileReporter* pReporter);

// ---- Writing

// Part of the module interface; the tool does not call it (its rewrite
// keeps a backup, on the same primitive). Replaces the file at
// `pszPath` (which need not exist) atomically with the whole record in its
// canonical form (kvfiletool/atomic_file.h): the content goes to a
// temporary file beside it, which is synced and renamed over the path, and
// the folder is synced. The new file gets AttributesReplacing of the old.
// Returns 0 once the new file is on disk; 1 (reported, naming the path) on
// any failure, no temporary file left behind. A failure before the rename
// leaves the old file untouched; only a failing sync of the folder after it
// leaves the new file in place, still reported as a failure.
int WriteRcFile(const char* pszPath, RcInfo* pRcInfo);

// The whole record in its canonical form, appended to `*pContent`: the
// header, then every row in table order. False when a list row has no
// valid selection; `*pContent` then ends before that row.
bool AppendRcContent(const RcInfo* pRcInfo, std::string* pContent);

// Writes AppendRcContent's text to `pFile`, up to a row that cannot be
// written. Returns 0, or -1 when a write failed or a list row has no valid
// selection.
int WriteRcContent(FILE* pFile, const RcInfo* pRcInfo);

// Writes the line(s) of row `nIndex` to `pFile`; nothing for a row outside
// 0..19. Returns 0, or -1 when a write failed or a list row has no valid
// selection (then nothing of the row is written).
int WriteParamLine(FILE* pFile, int nIndex, const RcInfo* pRcInfo);
