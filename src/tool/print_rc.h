// "--print-rc": an rc file's bytes with the owner, group and mode of the
// descriptor they were read through, for the programs around the tool that
// run as root and must not open a settings file themselves.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

// `bytes` in standard base64 (RFC 4648, padded), one line.
std::string Base64(std::string_view bytes);

struct PrintRcContext {
  std::string_view model;
  std::string_view rcPath;  // as --show --json names it
};

// Writes one JSON document: the model, the rc path, `st`'s owner, group,
// permission bits (four octal digits) and size, and `bytes` in base64.
// Only writes; FinishOutput tells whether it arrived.
void PrintRc(FILE* pStream, const PrintRcContext& context, const struct stat& st,
             std::string_view bytes);
