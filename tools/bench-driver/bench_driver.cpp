// korvex-bench: measures korvexapp.exe from outside, the way a user meets it.
//   korvex-bench startup APP BASELINE RUNS [window]   start-up against the baseline,
//                                             alternated ("window": APP has no web view)
//   korvex-bench idle APP SECONDS             CPU time while idle, and peak working set
//   korvex-bench recovery APP RUNS            how long the page is gone after a failed renderer
//                                             and a failed browser process (stand-in only)
//   korvex-bench overlap APP RUNS ENV_MS CONTROLLER_MS
//                                             time to the browser window when the stand-in
//                                             holds each completion back that long
// The program runs with the environment and working directory of this one.
#include <windows.h>
// psapi.h needs windows.h before it.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

double now_ms() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Started {
  PROCESS_INFORMATION process{};
  double start_ms = 0;
};

Started start(const std::wstring& program) {
  Started started;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // null handles: as started from the desktop
  std::wstring command = L"\"" + program + L"\"";
  started.start_ms = now_ms();
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started.process)) {
    std::fwprintf(stderr, L"korvex-bench: cannot start %ls (%lu)\n", program.c_str(), GetLastError());
    ExitProcess(1);
  }
  return started;
}

HWND visible_top_window(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->pid && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The web view is there once the browser's own window (child of the container) is visible.
bool has_browser_window(HWND main) {
  const HWND container = GetWindow(main, GW_CHILD);
  const HWND browser = container ? GetWindow(container, GW_CHILD) : nullptr;
  return browser != nullptr && IsWindowVisible(browser);
}

struct Timing {
  double window_ms = -1;
  double web_view_ms = -1;
  double environment_call_ms = -1;  // when asked for: the stand-in's hidden window appeared
};

// The stand-in makes its hidden dispatcher window at the end of the
// environment call, to post the completion to: a mark that costs the program nothing.
bool has_standin_dispatcher(DWORD pid) {
  for (HWND window = nullptr;
       (window = FindWindowExW(HWND_MESSAGE, window, L"KorvexStandinDispatcher", nullptr)) != nullptr;) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid) return true;
  }
  return false;
}

Timing measure_start(const std::wstring& program, bool wait_for_web_view,
                     bool mark_environment_call = false) {
  Started started = start(program);
  Timing timing;
  HWND window = nullptr;
  const double deadline = started.start_ms + 60000;
  while (now_ms() < deadline && (timing.window_ms < 0 || (wait_for_web_view && timing.web_view_ms < 0))) {
    if (mark_environment_call && timing.environment_call_ms < 0 &&
        has_standin_dispatcher(started.process.dwProcessId)) {
      timing.environment_call_ms = now_ms() - started.start_ms;
    }
    if (!window && (window = visible_top_window(started.process.dwProcessId)) != nullptr) {
      timing.window_ms = now_ms() - started.start_ms;
    }
    if (window && wait_for_web_view && has_browser_window(window))
      timing.web_view_ms = now_ms() - started.start_ms;
    Sleep(0);
  }
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(started.process.hProcess, 10000) != WAIT_OBJECT_0)
    TerminateProcess(started.process.hProcess, 1);
  CloseHandle(started.process.hThread);
  CloseHandle(started.process.hProcess);
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int startup(const std::wstring& app, const std::wstring& baseline, int runs, bool web_view) {
  std::vector<double> app_window, app_web_view, base_window;
  measure_start(app, web_view);  // warm the file cache and Wine's own start-up for both
  measure_start(baseline, false);
  for (int i = 0; i < runs; ++i) {
    const Timing a = measure_start(app, web_view);
    const Timing b = measure_start(baseline, false);
    if (a.window_ms < 0 || (web_view && a.web_view_ms < 0) || b.window_ms < 0) {
      std::fputs("korvex-bench: a run did not show its window\n", stderr);
      return 1;
    }
    app_window.push_back(a.window_ms);
    app_web_view.push_back(a.web_view_ms);
    base_window.push_back(b.window_ms);
  }
  const double app_ms = median(app_window), base_ms = median(base_window);
  std::printf("startup runs=%d (alternated)\n", runs);
  std::printf("  baseline window visible: median %.1f ms\n", base_ms);
  std::printf("  korvexapp window visible: median %.1f ms  (ratio %.3f to baseline)\n", app_ms,
              app_ms / base_ms);
  if (web_view) {
    const double web_ms = median(app_web_view);
    std::printf("  korvexapp web view created: median %.1f ms  (ratio %.3f to baseline)\n", web_ms,
                web_ms / base_ms);
  }
  return 0;
}

// The browser's start overlaps the window's only as far as the program lets it:
// compared with doing one after the other (the sum) and with the best order,
// where the environment is asked for first and the controller waits for both.
int overlap(const std::wstring& app, int runs, int environment_ms, int controller_ms) {
  const std::wstring delay =
      L"environment:" + std::to_wstring(environment_ms) + L",controller:" + std::to_wstring(controller_ms);
  SetEnvironmentVariableW(L"KORVEX_WEBVIEW2_STANDIN_DELAY", delay.c_str());
  std::vector<double> window, call, browser;
  measure_start(app, true, true);  // warm-up
  for (int i = 0; i < runs; ++i) {
    const Timing t = measure_start(app, true, true);
    if (t.window_ms < 0 || t.web_view_ms < 0 || t.environment_call_ms < 0) {
      std::fputs("korvex-bench: a run did not show its browser window\n", stderr);
      return 1;
    }
    window.push_back(t.window_ms);
    call.push_back(t.environment_call_ms);
    browser.push_back(t.web_view_ms);
  }
  const double w = median(window), s = median(call), b = median(browser);
  const double sum = w + environment_ms + controller_ms;
  const double best = std::max(w, s + environment_ms) + controller_ms;
  std::printf("overlap runs=%d, stand-in holds the environment %d ms and the controller %d ms\n", runs,
              environment_ms, controller_ms);
  std::printf("  window visible: median %.1f ms; environment asked for: median %.1f ms\n", w, s);
  std::printf("  browser window visible: median %.1f ms\n", b);
  std::printf("  sum (window + environment + controller): %.1f ms  (ratio %.3f)\n", sum, b / sum);
  std::printf("  max (window, environment asked for + environment) + controller: %.1f ms  (ratio %.3f)\n",
              best, b / best);
  std::printf("  max (window, environment) + controller: %.1f ms  (ratio %.3f)\n",
              std::max(w, static_cast<double>(environment_ms)) + controller_ms,
              b / (std::max(w, static_cast<double>(environment_ms)) + controller_ms));
  return 0;
}

double cpu_ms(HANDLE process) {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  auto ms = [](FILETIME t) {
    return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
  };
  return ms(kernel) + ms(user);
}

int idle(const std::wstring& app, int seconds) {
  Started started = start(app);
  HWND window = nullptr;
  for (int i = 0; i < 3000 && !(window && has_browser_window(window)); ++i) {
    if (!window) window = visible_top_window(started.process.dwProcessId);
    Sleep(10);
  }
  if (!window) {
    std::fputs("korvex-bench: no window\n", stderr);
    return 1;
  }
  Sleep(1000);  // let the first paints settle
  const double before = cpu_ms(started.process.hProcess);
  Sleep(static_cast<DWORD>(seconds) * 1000);
  const double after = cpu_ms(started.process.hProcess);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  K32GetProcessMemoryInfo(started.process.hProcess, &memory, sizeof memory);
  PostMessageW(window, WM_CLOSE, 0, 0);
  WaitForSingleObject(started.process.hProcess, 10000);
  DWORD code = 0;
  GetExitCodeProcess(started.process.hProcess, &code);
  std::printf("idle over %d s: CPU time %.1f ms (%.3f %% of one core)\n", seconds, after - before,
              (after - before) / (seconds * 10.0));
  std::printf("peak working set: %.1f MiB\n",
              static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0));
  std::printf("exit code after close: %lu\n", code);
  return 0;
}

// --- recovery: the blank time a failed process of the browser costs ---

HWND browser_of(HWND main) {
  const HWND container = GetWindow(main, GW_CHILD);
  return container ? GetWindow(container, GW_CHILD) : nullptr;
}

// The page is back: a browser window other than `gone`, visible, filling the
// main window and showing its address (the stand-in's window text; empty
// while its renderer is crashed).
bool page_shown(HWND main, HWND gone) {
  const HWND browser = browser_of(main);
  if (browser == nullptr || browser == gone || !IsWindowVisible(browser)) return false;
  RECT inner{}, outer{};
  GetClientRect(browser, &inner);
  GetClientRect(main, &outer);
  wchar_t text[8];
  return inner.right == outer.right && inner.bottom == outer.bottom && GetWindowTextW(browser, text, 8) > 0;
}

// Fails one of the browser's processes (the stand-in's page action 5) and
// waits until the page is shown again; -1 when it is not within 10 s.
double blank_ms(HWND main, int kind) {
  const std::wstring argument = std::to_wstring(kind);
  COPYDATASTRUCT data{5, static_cast<DWORD>(argument.size() * sizeof(wchar_t)),
                      const_cast<wchar_t*>(argument.data())};
  const HWND before = browser_of(main);
  const double start = now_ms();
  DWORD_PTR reply = 0;
  SendMessageTimeoutW(before, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &reply);
  // A reload keeps the browser window; a recreation makes a new one.
  const HWND gone = kind == 0 ? before : nullptr;
  while (now_ms() < start + 10000) {
    if (page_shown(main, gone)) return now_ms() - start;
    Sleep(0);
  }
  return -1;
}

int recovery(const std::wstring& app, int runs) {
  std::vector<double> start_ms, reload_ms, recreate_ms;
  for (int i = 0; i < runs; ++i) {
    // A fresh program each run: it recovers at most three times a minute.
    Started started = start(app);
    HWND window = nullptr;
    while (now_ms() < started.start_ms + 60000 && !(window && page_shown(window, nullptr))) {
      if (!window) window = visible_top_window(started.process.dwProcessId);
      Sleep(0);
    }
    const double shown = now_ms() - started.start_ms;
    // What start-up still does once the page is there (the taskbar tab, the
    // drop target: some 30 ms under Wine) ends before the failure, so that the
    // figure is a recovery's. A message answered does not say so: the thread
    // answers sent messages in its waits before that work too.
    Sleep(500);
    const double reload = window ? blank_ms(window, 1) : -1;
    const double recreate = window ? blank_ms(window, 0) : -1;
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(started.process.hProcess, 10000) != WAIT_OBJECT_0)
      TerminateProcess(started.process.hProcess, 1);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    if (!window || reload < 0 || recreate < 0) {
      std::fputs("korvex-bench: a run did not show its page again\n", stderr);
      return 1;
    }
    start_ms.push_back(shown);
    reload_ms.push_back(reload);
    recreate_ms.push_back(recreate);
  }
  std::printf("recovery runs=%d (a fresh program each)\n", runs);
  std::printf("  renderer exited, page reloaded: blank for median %.2f ms (max %.2f)\n", median(reload_ms),
              *std::max_element(reload_ms.begin(), reload_ms.end()));
  std::printf("  browser process exited, control made again: blank for median %.2f ms (max %.2f)\n",
              median(recreate_ms), *std::max_element(recreate_ms.begin(), recreate_ms.end()));
  std::printf("  for comparison, process start to the page shown: median %.1f ms\n", median(start_ms));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if ((argc == 5 || argc == 6) && std::wcscmp(argv[1], L"startup") == 0) {
    return startup(argv[2], argv[3], _wtoi(argv[4]), argc == 5);
  }
  if (argc == 4 && std::wcscmp(argv[1], L"idle") == 0) return idle(argv[2], _wtoi(argv[3]));
  if (argc == 4 && std::wcscmp(argv[1], L"recovery") == 0) return recovery(argv[2], _wtoi(argv[3]));
  if (argc == 6 && std::wcscmp(argv[1], L"overlap") == 0) {
    return overlap(argv[2], _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]));
  }
  std::fputs(
      "usage: korvex-bench startup APP BASELINE RUNS [window] | idle APP SECONDS | recovery APP RUNS | overlap "
      "APP RUNS ENV_MS CONTROLLER_MS\n",
      stderr);
  return 2;
}
