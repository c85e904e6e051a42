/*
 * Plain string building for a fatal error: nothing here prints or reads the environment, so the
 * variable's value is passed in.
 */
#include "shell/fatal_report.h"

namespace korvex {

std::string fatal_report(const FatalPlace& place, std::string_view message) {
  std::string report = "\nthread '";
  report += place.thread;
  report += "' failed at ";
  report += place.file;
  report += ':' + std::to_string(place.line) + ':' + std::to_string(place.column) + ":\n";
  report += message;
  report += '\n';
  return report;
}

std::string backtrace_hint() {
  return "note: run with `" + std::string(backtrace_variable) +
         "=1` environment variable to display a backtrace\n";
}

bool wants_backtrace(const char* value) {
  // Set but empty also asks for a backtrace; null must be ruled out before the string_view is
  // built.
  return value != nullptr && std::string_view(value) != "0";
}

}  // namespace korvex
