// The failure of a start-up preparation step; only its display text is shown.
#pragma once

#include <string>

#include "shell/system_error.h"

namespace korvex {

// A failure value made through the static factories, as the constructor is private. Each factory
// sets the kind and at most one payload field, so the kind decides which field means something; a
// new kind needs its factory and its case in display().
class StepError {
 public:
  enum class Kind { EnvironmentNotFound, EnvironmentNotUnicode, System, TreeNotCreatable, Message };

  static StepError environment_not_found() { return StepError(Kind::EnvironmentNotFound); }
  static StepError environment_not_unicode(std::u16string value) {
    StepError e(Kind::EnvironmentNotUnicode);
    e.value_ = std::move(value);
    return e;
  }
  static StepError system(SystemError error) {
    StepError e(Kind::System);
    e.system_ = std::move(error);
    return e;
  }
  static StepError tree_not_creatable() { return StepError(Kind::TreeNotCreatable); }
  static StepError message(std::string text) {
    StepError e(Kind::Message);
    e.text_ = std::move(text);
    return e;
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  // Code 0 with an empty message unless kind() is System.
  [[nodiscard]] const SystemError& system_error() const { return system_; }
  // One line, without a line end.
  [[nodiscard]] std::string display() const;

 private:
  explicit StepError(Kind kind) : kind_(kind) {}

  Kind kind_;
  // Kept as UTF-16 units, since the value is not valid Unicode.
  std::u16string value_;
  SystemError system_;
  std::string text_;
};

}  // namespace korvex
