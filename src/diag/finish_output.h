// The one check of an output stream: printers only write, and the program
// asks once, at the end, whether everything arrived.
#pragma once

#include <cstdio>

// Flushes `pStream` and tells whether everything written to it arrived. A
// failed write anywhere before sets the stream's error indicator, which
// stays set, so one look at the end covers every write.
bool FinishOutput(FILE* pStream);
