/*
 * Turns a failure into its text by its kind, reading only the field that the matching factory
 * filled.
 */
#include "shell/step_error.h"

#include "shell/text.h"

namespace korvex {

std::string StepError::display() const {
  switch (kind_) {
    case Kind::EnvironmentNotFound: return "environment variable not found";
    case Kind::EnvironmentNotUnicode:
      return "environment variable was not valid unicode: " + debug_form(value_);
    case Kind::System: return system_.display();
    case Kind::TreeNotCreatable: return "failed to create whole tree";
    case Kind::Message: return text_;
  }
  // Reached only if kind_ holds no listed enumerator.
  return {};
}

}  // namespace korvex
