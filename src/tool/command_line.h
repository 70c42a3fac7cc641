// The command line of one run: what the argument list asks for and what it
// names. Every rule about the argument list lives here: the model in the
// name, the actions, the pairs and which "-rcfile" counts. The table of
// actions below is the one description of the lists the tool takes; the
// matcher, --help, the manual's synopsis and the completion are made from
// it, and the driver dispatches on the kind it yields.
#pragma once

#include <span>
#include <string_view>
#include <vector>

// The option whose value names the rc file to edit in place of the model's
// own. It is no row of the parameter table: the driver takes its path, and
// the usage listing and the completion name it after the rows.
inline constexpr char kRcFileOption[] = "-rcfile";

enum class RunKind {
  kListing,       // no arguments: the usage listing
  kRewrite,       // whole option/value pairs: check them, then rewrite
  kDryRun,        // "--dry-run" and whole pairs: check them, print the rewrite
  kShow,          // "--show"
  kShowJson,      // "--show --json"
  kPrintRc,       // "--print-rc": the rc file's bytes, owner and mode
  kComplete,      // "--complete OPTION": what may follow OPTION
  kCompleteLine,  // "--complete-line N WORD...": what may stand at word N
  kHelp,          // "--help", under any name
  kVersion,       // "--version", under any name
  kBadCount,      // the arguments after the name are not whole pairs
};

// What may follow an action's words.
enum class ActionTail {
  kNothing,       // the words alone
  kRcFile,        // one "-rcfile PATH" pair before or after the words, or none
  kOptionRcFile,  // one more word (an option), then as kRcFile
  kPairs,         // whole option/value pairs, "-rcfile PATH" among them
  kWords,         // a word number and any words: the completion's question
};

// Whether the matcher compares a form's words with the argument list. The
// rows it leaves out only show usage: the lists it takes by elimination (no
// argument at all: the listing; anything else: pairs), and the ways --help
// and the manual write them.
enum class FormRole {
  kAction,     // matched by its words (ReadCommandLine), completed by them
  kUsageOnly,  // no words: a usage line only
};

// Where a form's usage line is shown.
enum UsageShown : unsigned {
  kNowhere = 0,
  kInHelp = 1,
  kInManual = 2,
  kInBoth = kInHelp | kInManual,
};

// One form of the argument list. Several forms may share a kind: the pair
// lists are written in two ways, and --help and the manual group the
// actions differently.
struct ActionForm {
  RunKind kind;
  FormRole role;
  // The words that start the action, blank-separated; empty exactly for
  // the usage-only rows.
  std::string_view words;
  ActionTail tail;
  // Whether the completion offers the words (false for the completion's
  // own questions, which no user types).
  bool bOffered;
  UsageShown shown;
  // The usage line after the command: literal words, placeholders in
  // capitals, "[...]" for what may be left out, "..." for repetition.
  std::string_view synopsis;
  // What the form does, for --help; empty: nothing beside the synopsis.
  std::string_view help;
};

// The table, in the order --help shows it.
std::span<const ActionForm> ActionForms();

// One option/value pair of the argument list.
struct OptionPair {
  const char* pszOption;
  const char* pszValue;
};

struct CommandLine {
  RunKind kind = RunKind::kListing;
  // What follows the tool's prefix in the last path component of the
  // invocation name; valid only with bModelFits.
  std::string_view model;
  // False when that component is shorter than the prefix, or the model too
  // long for the settings record: the run is refused with code 2.
  bool bModelFits = false;
  // The rc file the run names with "-rcfile", or null for the model's own.
  const char* pszRcPath = nullptr;
  // kComplete: the option whose values are asked for.
  const char* pszOption = nullptr;
  // kRewrite and kDryRun: the pairs to check and apply, in order (PairsToApply).
  std::vector<OptionPair> pairs;
  // kCompleteLine: the words of the line being completed (after the
  // command) and the index of the one at the cursor.
  std::span<const char* const> words;
  size_t nCursor = 0;
};

// Reads the process arguments (argc >= 1, argv[0] the invocation name).
// The forms of ActionForms() with words are actions (the read-only ones
// with one "-rcfile PATH" pair before or after their words, or none;
// "--dry-run" followed by whole pairs); any other list is option/value
// pairs, whose last "-rcfile" at an option position with a value after it
// names the rc file.
CommandLine ReadCommandLine(int argc, const char* const* argv);

// The pairs of `words` (whole option/value pairs) that are checked and
// applied, in order: a "-rcfile" pair is skipped, as its path is the
// driver's, unless it directly follows a skipped one (then it is taken as a
// setting, and refused); a "-rcfile" pair at the end ends the list.
std::vector<OptionPair> PairsToApply(std::span<const char* const> words);

// What may stand at word `nCursor` of `words` (the words after the command,
// the one at the cursor included; its text is not looked at), by the forms
// of ActionForms().
struct Completion {
  std::vector<std::string_view> words;  // words to offer: actions, options
  bool bOptions = false;                // also every option of the table
  bool bFiles = false;                  // file names
  // A value of this option: what the model allows, read from the rc file
  // `pszRcPath` (null: the model's own), the last "-rcfile" pair of the
  // line at an option position, the cursor's pair left out.
  const char* pszValueOf = nullptr;
  const char* pszRcPath = nullptr;
};
Completion CompleteAt(std::span<const char* const> words, size_t nCursor);
