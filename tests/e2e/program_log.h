// What the whole-program tests read of the program's log: its lines, parsed,
// and the log's folder, put aside for a test that needs it empty or made
// unusable. Every run of the program under one Wine prefix writes to the one
// log, so a test reads the lines of its own runs by their process ids.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/local_profile.h"

namespace korvex::test {

inline std::wstring local_app_data() {
  const std::wstring profile = local_profile_path();
  return profile.substr(0, profile.rfind(L'\\'));
}
inline std::wstring korvex_folder() {
  return local_app_data() + L"\\Korvex";
}
inline std::wstring log_folder() {
  return korvex_folder() + L"\\Logs";
}
inline std::wstring log_path() {
  return log_folder() + L"\\korvexapp.log";
}

// What every failure box's details end with.
inline std::wstring log_box_line() {
  return L"\nLog: " + log_path();
}

struct LogLine {
  std::uint32_t process = 0;
  std::string text;
};

// A line's prefix: "2026-12-19T06:04:33.123Z 4242 ". Nothing when it is not one.
inline std::optional<LogLine> parse_log_line(std::string_view line) {
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.dddZ ";
  if (line.size() < shape.size() + 2) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return std::nullopt;
  }
  LogLine parsed;
  std::size_t at = shape.size();
  const std::size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    parsed.process = parsed.process * 10 + static_cast<std::uint32_t>(line[at] - '0');
    ++at;
  }
  if (at == digits || at >= line.size() || line[at] != ' ') return std::nullopt;
  parsed.text = std::string(line.substr(at + 1));
  return parsed;
}

struct ParsedLog {
  std::vector<LogLine> lines;
  std::vector<std::string> malformed;  // lines without a valid prefix, or not ended
};

inline ParsedLog parse_log(std::string_view text) {
  ParsedLog log;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const auto parsed = parse_log_line(line);
    if (parsed && end != std::string_view::npos) {
      log.lines.push_back(*parsed);
    } else {
      log.malformed.emplace_back(line);
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return log;
}

inline ParsedLog read_log(const std::wstring& path = log_path()) {
  return parse_log(read_file(path).value_or(""));
}

// The texts of one process's lines, in order.
inline std::vector<std::string> lines_of(const ParsedLog& log, DWORD process) {
  std::vector<std::string> texts;
  for (const LogLine& line : log.lines) {
    if (line.process == process) texts.push_back(line.text);
  }
  return texts;
}

// The lines only the log has; the others are the console's.
inline bool is_log_only(std::string_view text) {
  for (const std::string_view prefix :
       {"Korvex ", "Windows ", "WebView2Loader.dll ", "Runtime version (", "Profile folder: ", "Window DPI ",
        "Log time on the way to the window: ", "Process failed: ", "Runtime failure reports: ", "Exit code ",
        "Crashed: ", "Crash dump not written: ", "Log not rotated: "}) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

inline std::vector<std::string> console_lines_of(const std::vector<std::string>& texts) {
  std::vector<std::string> console;
  for (const std::string& text : texts) {
    if (!is_log_only(text)) console.push_back(text);
  }
  return console;
}

inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

inline std::size_t count_starting(const std::vector<std::string>& texts, std::string_view prefix) {
  std::size_t found = 0;
  for (const std::string& text : texts) found += text.starts_with(prefix) ? 1 : 0;
  return found;
}

// The Korvex folder in local application data, put aside for the test and
// brought back afterwards; the test starts with none there.
class KorvexFolderAside : public FolderAside {
 public:
  KorvexFolderAside() : FolderAside(korvex_folder()) {}
};

}  // namespace korvex::test
