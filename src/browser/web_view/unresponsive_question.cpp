/*
 * Asks about a hung page in a modal box, during which the thread's messages are still dispatched.
 */
#include "browser/web_view/unresponsive_question.h"

namespace korvex {

bool ask_to_reload_unresponsive_page(HWND owner) {
  constexpr wchar_t text[] =
      L"The page is not responding.\n\nReload it? Changes not yet saved in the page will be lost.";
  // A box that cannot be shown returns 0, which counts as No.
  return MessageBoxW(owner, text, L"Korvex", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

}  // namespace korvex
