/*
 * Builds the --help text from the action forms marked kInHelp and prints it with one fputs; also
 * prints the compiled-in version.
 */
#include "tool/help_text.h"

#include <string>
#include <string_view>

#include "fixed/fixed_paths.h"
#include "tool/command_line.h"

namespace {

// Where the description of a usage line starts; a longer line puts it on
// a line of its own, indented as far.
constexpr size_t kHelpColumn = 50;

}  // namespace

void PrintHelp(FILE* pStream) {
  const std::string command = std::string(ToolPrefix()) + "MODEL";
  std::string text;
  for (const ActionForm& form : ActionForms()) {
    if ((form.shown & kInHelp) == 0) continue;
    // Continuation lines start with seven spaces, the width of "Usage: ", so the commands line up.
    std::string line = text.empty() ? "Usage: " : "       ";
    line += command;
    if (!form.synopsis.empty()) line.append(" ").append(form.synopsis);
    if (!form.help.empty()) {
      // A 30-character line is padded to column 50, and a 55-character one gets a newline and 50
      // spaces, so every description starts in the same column.
      if (line.size() < kHelpColumn) {
        line.resize(kHelpColumn, ' ');
      } else {
        line.append("\n").append(kHelpColumn, ' ');
      }
      line += form.help;
    }
    text.append(line).append("\n");
  }
  text.append("\nThe model is what follows \"").append(ToolPrefix());
  text.append(
      "\" in the command's name. Every\n"
      "failure prints one line on standard error; the exit status is its code.\n"
      "\n"
      "Manual: man kvinkjetopt\n");
  std::fputs(text.c_str(), pStream);
}

void PrintVersion(FILE* pStream) { std::fputs("kvinkjetopt " KV_VERSION "\n", pStream); }
