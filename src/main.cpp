// korvexapp: prepares the browser runtime, opens the Korvex window with the web
// application in it, and ends when the window is closed.
#include <optional>
#include <string>

#include "browser/control/runtime_versions.h"
#include "browser/life/failure_notice.h"
#include "browser/runtime_prep/loader_staging.h"
#include "browser/runtime_prep/profile_folder.h"
#include "browser/web_view.h"
#include "icon/app_icon.h"
#include "icon/icon_image.h"
#include "shell/console.h"
#include "shell/crash_dump.h"
#include "shell/event_handler.h"
#include "shell/fatal.h"
#include "shell/log_file.h"
#include "shell/system_library.h"
#include "shell/wide.h"
#include "start_address.h"
#include "window/event_loop.h"
#include "window/main_window.h"
#include "window/restart_after_update.h"
#include "window/window_log.h"

namespace korvex {
namespace {

constexpr char icon_path[] = "assets/app.ico";

// The icon only decorates the window: every failure is one line and no icon.
std::optional<AppIcon> load_window_icon() {
  auto image = load_icon_image(icon_path);
  if (!image) {
    out_line(image.error().kind == IconImageError::Kind::OpenFailed
                 ? std::string("Failed to open icon file: ") + icon_path
                 : std::string("Failed to decode image"));
    return std::nullopt;
  }
  const std::string size = std::to_string(image->width) + "x" + std::to_string(image->height);
  auto icon = create_app_icon(std::move(*image));
  if (!icon) {
    out_line("Failed to create icon from RGBA data");
    return std::nullopt;
  }
  out_line("Icon loaded successfully: " + size);
  return std::move(*icon);
}

WindowSettings window_settings(const std::optional<AppIcon>& icon) {
  WindowSettings settings;
  settings.title = L"Korvex";
  settings.inner_size = {1200, 800};
  // Drops and the taskbar tab matter once the page is there: both wait until it is asked for.
  settings.accepts_drops_at_once = false;
  settings.adds_taskbar_tab_at_once = false;
  if (icon) {
    settings.window_icon = icon;
    settings.taskbar_icon = icon;
    out_line("Window and taskbar icons set successfully");
  } else {
    out_line("No window icon set");
  }
  return settings;
}

// The web view's failure, or its loss for good, is the program's result: its
// line on standard error. A user started from the desktop has none, so they
// get it in a message box over the window (a missing runtime with the offer
// to open its download page); a quit message (TaskCanceled) asked
// the program to end, so there is nothing to show for it.
void report_failure(const MainWindow& window, const WebViewError& error, FailureStage stage) {
  if (err_line_ignoring_failure("Error: " + error.debug())) return;
  if (error.kind() == WebViewError::Kind::WaitCancelled) return;
  show_failure_notice(window.handle(), error, stage);
}

// The log opens once the window is on its way: what was said until then
// waited in memory. Its header follows, with what it cost the way there.
void open_the_log(const MainWindow& window) {
  const double before_window = log_time_ms();
  open_log(to_utf8_lossy(start_address));
  log_line("Log time on the way to the window: " + six_decimals(before_window) + " ms");
  log_window_placement(window.handle());
  log_runtime_as_the_loader_finds_it();
}

// Never returns: the event loop ends the process, also after a web view that
// could not be created has been reported.
void run() {
  if (auto staged = stage_loader_library(); !staged) {
    err_line("Failed to load WebView2 DLL: " + staged.error().display());
  }
  if (auto profile = prepare_profile_folder(); !profile) {
    err_line("Failed to setup WebView2 user data folder: " + profile.error().display());
  }
  EventLoop loop = create_event_loop(LoopSettings{});
  // The browser starts while the icon and the window are made.
  WebViewStart browser = start_web_view();
  const std::optional<AppIcon> icon = load_window_icon();

  auto window = create_main_window(loop, window_settings(icon));
  if (!window) fatal(std::string(unexpected_error) + window.error().debug());
  window->request_redraw();
  open_the_log(*window);
  register_restart_after_update();
  // Start-up's lines are its report; what the running program says is not worth its end.
  drop_console_lines_that_cannot_be_written();

  // From here on the handler decides: a close request while the browser is
  // awaited ends the program at once.
  loop.start(handle_event);
  auto web_view =
      create_web_view(*window, start_address, std::move(browser), [&loop] { return loop.exit_decided(); });
  window->add_taskbar_tab();
  if (web_view) window->accept_dropped_files();
  if (!web_view) {
    // The user closed the window meanwhile: nothing failed, and the loop ends with the code decided.
    if (loop.exit_decided()) loop.run(handle_event);
    // Decided before the box is up, so that whatever ends the program while it is (a close,
    // a quit, the session's end) ends it with 1, as its button does.
    loop.exit(
        1, [&window, error = web_view.error()] { report_failure(*window, error, FailureStage::Starting); });
    loop.run(handle_event);
  }
  // A web view that cannot be brought back ends the program as a failed
  // creation does. The code is decided the moment that is known, so that a
  // close request while the report is up cannot turn it into a success; the
  // report itself comes from the loop.
  web_view->on_lost([&loop, &window](const WebViewError& error) {
    loop.exit(1, [&window, error] { report_failure(*window, error, FailureStage::Running); });
  });

  loop.run(handle_event);
}

}  // namespace
}  // namespace korvex

int main() {
  korvex::restrict_dll_search();
  korvex::write_dump_on_crash();
  korvex::run();
  korvex::log_exit_code(1);
  return 1;
}
