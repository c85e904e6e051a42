/*
 * Shows the box and keeps three outcomes apart: Yes is true, another button false, and a box taken
 * down is nothing, so it never counts as a No.
 */
#include "browser/life/unresponsive_question.h"

#include "window/modal_box.h"

namespace korvex {

std::optional<bool> ask_to_reload_unresponsive_page(HWND owner) {
  constexpr wchar_t text[] =
      L"The page is not responding.\n\nReload it? Changes not yet saved in the page will be lost.";
  const std::optional<int> button =
      show_modal_box(owner, text, L"Korvex", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  if (!button) return std::nullopt;
  return *button == IDYES;
}

}  // namespace korvex
