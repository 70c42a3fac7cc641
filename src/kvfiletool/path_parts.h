// Splitting a path into the folder that holds its last component and that
// component, as the folder-level operations (renames, locks) need them.
#pragma once

#include <string>
#include <string_view>

// The folder that holds the last component of `path`: "." for a bare name,
// "/" for a name directly under the root.
std::string DirectoryOf(std::string_view path);

// The last component of `path`: everything after its last "/".
std::string_view BaseNameOf(std::string_view path);
