// What the log file holds, as text: the prefix of each line, the console's
// lines with the private parts of addresses hidden, the crash line and the
// names of crash dumps. Portable; the file itself is log_file.cpp's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// Past this size the log is put aside as korvexapp.1.log when a run starts.
inline constexpr std::uint64_t log_rotation_size = 1u << 20;
// Crash dumps kept in the log's folder; older ones go.
inline constexpr std::size_t dumps_kept = 5;

struct UtcTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "2026-12-19T06:04:33.123Z 4242 ": the time, the process id and a space.
[[nodiscard]] std::string log_prefix(const UtcTime& time, std::uint32_t process_id);

// `line` with the query and fragment of every address in it replaced by "?..."
// and "#..." (an address the page led to may carry a user's data there),
// except in the start address itself, which the program compiled in.
[[nodiscard]] std::string hide_private_address_parts(std::string_view line, std::string_view start_address);

// Each line of console text (ended by a line feed, or the rest) after
// `prefix`, without its line feed. Addresses are hidden when a line is
// written: the start address may not be known yet.
[[nodiscard]] std::vector<std::string> prefixed_lines(std::string_view text, std::string_view prefix);

// "korvexapp-20261219-060433-4242.dmp".
[[nodiscard]] std::string dump_file_name(const UtcTime& time, std::uint32_t process_id);

// Of the file names in the log's folder, the crash dumps that go so that
// `keep` remain, oldest first. A dump's name starts with its time, so the
// names sort as the dumps were written; other files are no dumps.
[[nodiscard]] std::vector<std::string> dumps_to_remove(std::vector<std::string> names, std::size_t keep);

// "Crashed: exception 0xC0000005 at korvexapp.exe+0x1a2b; dump C:\...\x.dmp",
// or "...; no dump" when `dump` is empty.
[[nodiscard]] std::string crash_line(std::uint32_t code, std::string_view module, std::uint64_t offset,
                                     std::string_view dump);

}  // namespace korvex
