// The fixed locations of a model's files and of the marker file. Their roots
// are compiled in: the shipped tool and the test variant differ only here.
#pragma once

#include <string>
#include <string_view>

// <printers>/<name>/inf/kv<name>func
std::string FuncListPath(std::string_view printer);
// <printers>/<name>/inf/kv<name>rc
std::string DefaultRcPath(std::string_view printer);
// <var-tmp>/lprng_<model>_rcname
std::string MarkerPath(std::string_view model);

// Whether a rewrite is recorded in the system log: always in the shipped
// tool; in the test variant only while a test asks for it.
bool ChangeRecordsWanted();

// The prefix of the per-model commands, "kvinkjetopt_" unless configured
// otherwise: the model follows it in the name the tool is started under.
std::string_view ToolPrefix();
