#include "tool/help_text.h"

namespace {

// The prefix is the configured one (12 characters, as the tool skips 12).
#define KV_CMD KV_TOOL_PREFIX "MODEL"
constexpr char kHelp[] =
    "Usage: " KV_CMD "                          list the files, options and values\n"
    "       " KV_CMD " OPTION VALUE...          check the pairs, then rewrite the rc file\n"
    "       " KV_CMD " -rcfile PATH [OPTION VALUE]...\n"
    "                                                  the same on another rc file\n"
    "       " KV_CMD " --dry-run [OPTION VALUE]...\n"
    "                                                  print what that rewrite would write\n"
    "       " KV_CMD " --show [-rcfile PATH]    what is set, and what the model allows\n"
    "       " KV_CMD " --show --json [-rcfile PATH]\n"
    "                                                  the same as one JSON document\n"
    "       " KV_CMD " --help | --version\n"
    "\n"
    "The model is what follows \"" KV_TOOL_PREFIX "\" in the command's name. Every\n"
    "failure prints one line on standard error; the exit status is its code.\n"
    "\n"
    "Manual: man kvinkjetopt\n";
#undef KV_CMD

}  // namespace

void PrintHelp(FILE* pStream) { std::fputs(kHelp, pStream); }

void PrintVersion(FILE* pStream) { std::fputs("kvinkjetopt " KV_VERSION "\n", pStream); }
