// A library the test puts beside a copy of the program under the name of a
// system DLL that is not one of Windows' known DLLs: loaded, it leaves a
// marker file beside itself, and then refuses to load (it has none of the
// real one's functions).
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH - 8);
  if (length == 0 || length >= MAX_PATH - 8) return FALSE;
  lstrcatW(path, L".loaded");
  const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return FALSE;
}
