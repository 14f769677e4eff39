// The host's debug log: lines a developer reads, not the user.
#pragma once

// Writes one entry, formatted like printf, into the host's debug log. Any thread.
void DBPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
