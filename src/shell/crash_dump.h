// When Korvex itself fails: an unhandled exception on any of its threads
// writes a minidump (threads and their stacks, no full memory) beside the
// log, says so in the log, and ends the process with the exception's code,
// as Windows would. The five newest dumps are kept.
#pragma once

namespace korvex {

// Installs the process's unhandled-exception filter. dbghelp is loaded, from
// the system folder, only when a dump is written.
void write_dump_on_crash();

}  // namespace korvex
