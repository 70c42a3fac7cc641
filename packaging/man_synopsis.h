// The SYNOPSIS of the manual page, written from the tool's table of the
// argument list's forms, so that the page shows the lists the tool takes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tool/command_line.h"

// The roff of one form's synopsis after `command`: the command in bold and
// "model" in italics, then the synopsis with literal words in bold,
// placeholders (words in capitals) in italics and lower case, brackets,
// bars and "..." in roman, "..." apart from what it follows.
std::string ManSynopsisLine(std::string_view command, std::string_view synopsis);

// The lines of the forms shown in the manual, in table order, joined by
// ".br".
std::string ManSynopsis(std::string_view command, std::span<const ActionForm> forms);
