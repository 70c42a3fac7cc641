#include "tool/help_text.h"

#include <string>
#include <string_view>

#include "tool/fixed_paths.h"

namespace {

// "@" stands for the command of a model, written with the configured prefix.
constexpr std::string_view kHelp =
    "Usage: @                          list the files, options and values\n"
    "       @ OPTION VALUE...          check the pairs, then rewrite the rc file\n"
    "       @ -rcfile PATH [OPTION VALUE]...\n"
    "                                                  the same on another rc file\n"
    "       @ --dry-run [OPTION VALUE]...\n"
    "                                                  print what that rewrite would write\n"
    "       @ --show [-rcfile PATH]    what is set, and what the model allows\n"
    "       @ --show --json [-rcfile PATH]\n"
    "                                                  the same as one JSON document\n"
    "       @ --help | --version\n"
    "\n"
    "The model is what follows \"%\" in the command's name. Every\n"
    "failure prints one line on standard error; the exit status is its code.\n"
    "\n"
    "Manual: man kvinkjetopt\n";

}  // namespace

void PrintHelp(FILE* pStream) {
  const std::string command = std::string(ToolPrefix()) + "MODEL";
  std::string text;
  for (const char c : kHelp) {
    if (c == '@') {
      text += command;
    } else if (c == '%') {
      text += ToolPrefix();
    } else {
      text += c;
    }
  }
  std::fputs(text.c_str(), pStream);
}

void PrintVersion(FILE* pStream) { std::fputs("kvinkjetopt " KV_VERSION "\n", pStream); }
