/*
 * Turns synopsis strings from the tool's table of argument-list forms into roff lines. ManSynopsis
 * keeps only the forms flagged kInManual and joins their lines with ".br". ManSynopsisLine splits
 * one synopsis at blanks and hands each word to WordRoff, which picks the font from the word's
 * spelling. Literal words pass through RoffEscape, so their hyphens print as minus signs.
 */
#include "packaging/man_synopsis.h"

#include <cctype>

#include "packaging/man_options.h"

namespace {

// True only for a nonempty word made wholly of capital letters: "PATH" qualifies, but "Com-10" and
// "" do not.
bool IsPlaceholder(std::string_view word) {
  for (const char c : word) {
    if (std::isupper(static_cast<unsigned char>(c)) == 0) return false;
  }
  return !word.empty();
}

// One word of a synopsis, brackets and a trailing "..." split off: a line
// of roff each, so that fill mode puts a blank between them as in the
// synopsis, and none inside a bracket.
std::string WordRoff(std::string_view word) {
  std::string roff;
  std::string_view opening;
  std::string_view closing;
  // The size check keeps a bare "..." whole so that it reaches its own branch below; "VALUE..."
  // becomes "VALUE", and its "..." is added afterwards on a line of its own.
  const bool bRepeated = word.size() > 3 && word.ends_with("...");
  if (bRepeated) word.remove_suffix(3);
  if (word.starts_with('[')) {
    opening = "[";
    word.remove_prefix(1);
  }
  if (word.ends_with(']')) {
    closing = "]";
    word.remove_suffix(1);
  }
  roff.append(opening);
  if (word == "..." || word == "|") {
    // "\\&" stops a "..." at the start of an output line from being read as a roff request.
    roff.append(word == "..." ? "\\&..." : "|");
  } else if (IsPlaceholder(word)) {
    std::string lower(word);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    roff.append("\\fI").append(lower).append("\\fR");
  } else {
    roff.append("\\fB").append(RoffEscape(word)).append("\\fR");
  }
  roff.append(closing);
  if (bRepeated) roff.append("\n\\&...");
  return roff;
}

}  // namespace

std::string ManSynopsisLine(std::string_view command, std::string_view synopsis) {
  // "\\c" joins the bold command and the italic "model" with no blank between them.
  std::string roff = ".B " + RoffEscape(command) + "\\c\n.I model\n";
  while (!synopsis.empty()) {
    const size_t nBlank = synopsis.find(' ');
    roff.append(WordRoff(synopsis.substr(0, nBlank))).append("\n");
    synopsis = nBlank == std::string_view::npos ? std::string_view() : synopsis.substr(nBlank + 1);
  }
  return roff;
}

std::string ManSynopsis(std::string_view command, std::span<const ActionForm> forms) {
  std::string roff;
  for (const ActionForm& form : forms) {
    if ((form.shown & kInManual) == 0) continue;
    if (!roff.empty()) roff.append(".br\n");
    roff.append(ManSynopsisLine(command, form.synopsis));
  }
  // Each form's roff ends in a newline; dropping the last one leaves the whole without a trailing
  // newline, while inner lines stay separated.
  if (roff.ends_with('\n')) roff.pop_back();
  return roff;
}
