// The fixed locations of a model's files, of the marker file and of the
// program beside its commands, and the command prefix. They are compiled
// in: the shipped programs and the test variant differ only in this room.
#pragma once

#include <string>
#include <string_view>

// <printers>/<name>/inf/kv<name>func
std::string FuncListPath(std::string_view printer);
// <printers>/<name>/inf/kv<name>rc
std::string DefaultRcPath(std::string_view printer);
// <var-tmp>/lprng_<model>_rcname
std::string MarkerPath(std::string_view model);

// The prefix of the per-model commands, "kvinkjetopt_" unless configured
// otherwise: the model follows it in the name the tool is started under.
std::string_view ToolPrefix();

// The program's path relative to the folder of the commands (the bin
// folder), as the install lays them out: "../libexec/kvinkjetopt/kvinkjetopt"
// unless configured otherwise.
std::string_view ProgramFromCommandFolder();
