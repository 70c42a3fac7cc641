// The names of the files that stand beside a settings file while it is
// replaced: every such name is built and recognised here, so that what one
// run leaves behind is what the next one clears.
#pragma once

#include <string>
#include <string_view>

// The backup of "<name>" is "<name>.old".
inline constexpr std::string_view kBackupSuffix = ".old";

// A temporary file beside "<name>" is "<name>.tmp" followed by six letters
// or digits, picked at random.
inline constexpr std::string_view kTempInfix = ".tmp";
inline constexpr size_t kTempRandomChars = 6;

// "<name>.old".
std::string BackupNameOf(std::string_view name);

// "<name>.tmp" and six random letters or digits.
std::string RandomTempNameOf(std::string_view name);

// True when `entry` is a temporary name of `name`.
bool IsTempNameOf(std::string_view entry, std::string_view name);

// True when `entry` is the backup name or a temporary name of `name`.
bool IsSideNameOf(std::string_view entry, std::string_view name);
