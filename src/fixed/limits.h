// The limits more than one room holds a file, a name or a path to: each is
// said once here, and the tool, the checker and their readers ask it.
#pragma once

#include <cstddef>

// A model's name, and the printer name of an rc file's header: the room of
// the settings record's name fields, without their terminating zero.
inline constexpr size_t kMaxModelNameLength = 31;

// The room of a line of a settings file as its readers hold it: at most
// 1023 characters, a longer line comes in pieces.
inline constexpr int kLineSize = 1024;

// A path the tool names or writes: the rc path with its backup suffix, and
// the marker's content, the rc path made absolute. A marker longer than
// this was not written by the tool, so no reader reads more of one.
inline constexpr size_t kMaxPathLength = 1024;

// No settings file comes near this size (real ones are a few KiB). A larger
// one is refused before a byte of it is read, and no reader reads past it,
// so that a sparse or endless file cannot hold a run, or the lock it holds.
inline constexpr size_t kMaxSettingsFileBytes = size_t{16} << 20;
