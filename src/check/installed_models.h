// The models installed beside the checker: every command in its folder that
// is the installed tool under a model's name, with where that model's files
// lie and whether they can be read. So scripts and the web page find models
// one way, without a shell pipeline of their own.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct InstalledModel {
  std::string model;
  std::string command;  // absolute path of the command in the folder listed
  std::string funcList;
  bool bFuncListReadable = false;
  std::string rcFile;  // the model's default rc file
  bool bRcFileReadable = false;
  std::string marker;
  // The marker's content; empty when there is no marker or it cannot be read
  // safely (not a regular file, longer than a path the tool writes).
  std::optional<std::string> markerRcFile;
};

struct ModelList {
  bool bListed = false;                // false: the folder could not be listed
  std::string failure;                 // why, when not listed
  std::vector<InstalledModel> models;  // sorted by model name
  // Commands left out of `models`, sorted: their names are not printable
  // text (IsPrintableText), so no reader of the list could run them by the
  // name it shows.
  std::vector<std::string> unusable;
};

// The models that have a command in `binDir`: an entry named the command
// prefix and a model of 1 to kMaxModelNameLength characters that resolves
// to the same file (device and inode) as the program from `binDir`
// (ProgramFromCommandFolder), and whose name is printable text (the others
// go to `unusable`). Paths of the
// model's files are the fixed ones of the variant linked in. Opens files
// only for reading.
ModelList FindInstalledModels(const std::string& binDir);

// The folder that holds the running program, from /proc/self/exe (so a
// symbolic link to the program elsewhere does not move it); empty, with
// `*pFailure` set, when it cannot be found.
std::string OwnProgramFolder(std::string* pFailure);

// One line per model: the model, its command, its files (each marked when
// it cannot be read) and the rc file its marker names. Text from the file
// system is escaped as in the checker's findings. Only writes.
void PrintModelsText(FILE* pOut, std::span<const InstalledModel> models);

// One JSON array of {"model", "command", "function_list",
// "function_list_readable", "rc_file", "rc_file_readable", "marker",
// "marker_rc_file"} objects, followed by a newline. Only writes.
void PrintModelsJson(FILE* pOut, std::span<const InstalledModel> models);
