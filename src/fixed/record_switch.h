// Whether a rewrite is recorded in the system log: the one behaviour the
// test variant changes beside its paths.
#pragma once

// Always in the shipped tool; in the test variant only while a test asks
// for it (a file at a path in the test root), so that the tests and the
// Debian build write nothing to the machine's log.
bool ChangeRecordsWanted();
