/*
 * Turns two session messages of the main window into life events, and returns no result of its own
 * for either.
 */
#include "browser/life/session_end.h"

#include <utility>

namespace korvex {

SessionEndWatch::SessionEndWatch(HWND main_window, Feed feed)
    : hook_(WindowHook::install(
          main_window,
          [feed = std::move(feed)](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_QUERYENDSESSION) {
              feed(LifeEvent::of(LifeEvent::Kind::SessionQuery));
            }
            // With TRUE the session does end: nothing is fed, and what is held stays held.
            if (message == WM_ENDSESSION && wparam == FALSE) {
              feed(LifeEvent::of(LifeEvent::Kind::SessionCancelled));
            }
            return std::nullopt;
          })) {}

}  // namespace korvex
