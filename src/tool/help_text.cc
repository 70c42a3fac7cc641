#include "tool/help_text.h"

namespace {

constexpr char kHelp[] =
    "Usage: kvinkjetopt_MODEL                          list the files, options and values\n"
    "       kvinkjetopt_MODEL OPTION VALUE...          check the pairs, then rewrite the rc file\n"
    "       kvinkjetopt_MODEL -rcfile PATH [OPTION VALUE]...\n"
    "                                                  the same on another rc file\n"
    "       kvinkjetopt_MODEL --show [-rcfile PATH]    what is set, and what the model allows\n"
    "       kvinkjetopt_MODEL --show --json [-rcfile PATH]\n"
    "                                                  the same as one JSON document\n"
    "       kvinkjetopt_MODEL --help | --version\n"
    "\n"
    "The model is what follows \"kvinkjetopt_\" in the command's name. Every\n"
    "failure prints one line on standard error; the exit status is its code.\n"
    "\n"
    "Manual: man kvinkjetopt\n";

int Finish(FILE* pStream, bool bWritten) {
  return bWritten && std::fflush(pStream) == 0 && std::ferror(pStream) == 0 ? 0 : -1;
}

}  // namespace

int PrintHelp(FILE* pStream) { return Finish(pStream, std::fputs(kHelp, pStream) >= 0); }

int PrintVersion(FILE* pStream) {
  return Finish(pStream, std::fputs("kvinkjetopt " KV_VERSION "\n", pStream) >= 0);
}
