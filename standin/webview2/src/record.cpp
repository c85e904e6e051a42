/*
 * Keeps the record of calls in memory and copies each line to a trace file if an environment
 * variable names one. Calls pass through record_result, which adds a failure code and returns the
 * result unchanged, so callers can record and return in one statement. The memory side is guarded
 * by one mutex and can be read or cleared through the two exported functions at the end. File
 * trouble is ignored and never alters a call's result.
 */
#include "record.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "com_object.h"
#include "webview2_standin_control.h"

namespace korvex::webview2_standin {
namespace {

std::mutex record_mutex;
// Created on first use, so a line can be recorded however early in start-up it comes. Callers hold
// record_mutex while they use the reference.
std::vector<std::wstring>& lines() {
  static std::vector<std::wstring> recorded;
  return recorded;
}

std::wstring file_named_by(const wchar_t* variable) {
  wchar_t path[MAX_PATH];
  // The function returns 0 for an unset variable and the size it needs when the buffer is too
  // small, so both limits are checked; either case gives an empty path, which turns the output
  // off.
  const DWORD length = GetEnvironmentVariableW(variable, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

// Whole lines with one write each, so that a test reading the file while the
// program runs never sees half a line.
void append_line(const wchar_t* variable, std::wstring_view line) {
  const std::wstring path = file_named_by(variable);
  if (path.empty()) return;
  std::wstring text(line);
  text += L'\n';
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                      nullptr);
  // Append access alone puts each write at the file's current end, and the sharing flags let
  // others read or write the file meanwhile.
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void record(std::wstring_view line) {
  {
    // The inner block releases the lock before the file is written, so slow file output doesn't
    // hold up other threads.
    const std::lock_guard lock(record_mutex);
    lines().emplace_back(line);
  }
  append_line(L"KORVEX_WEBVIEW2_STANDIN_TRACE", line);
}

void keep_document(std::string_view html) {
  const std::wstring path = file_named_by(L"KORVEX_WEBVIEW2_STANDIN_DOCUMENT");
  if (path.empty()) return;
  // CREATE_ALWAYS empties an existing file, so only the latest document remains.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, html.data(), static_cast<DWORD>(html.size()), &written, nullptr);
  CloseHandle(file);
}

void tell_shown(std::wstring_view page) {
  append_line(L"KORVEX_WEBVIEW2_STANDIN_SHOWN", L"shown: " + std::wstring(page));
}

HRESULT record_result(std::wstring_view call, HRESULT result) {
  std::wstring line(call);
  // Only failures get a suffix; a success code other than S_OK reads like S_OK.
  if (FAILED(result)) line += L" -> " + hex(result);
  record(line);
  return result;
}

HINSTANCE module_instance() {
  HMODULE module = nullptr;
  // Finds the module by an address inside it. The reference count stays unchanged, so the handle
  // must not be freed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&module_instance), &module);
  return module;
}

std::wstring quoted(LPCWSTR text) {
  return text ? L"\"" + std::wstring(text) + L"\"" : L"null";
}

std::wstring flag(BOOL value) {
  return value ? L"TRUE" : L"FALSE";
}

std::wstring hex(std::uint32_t value) {
  wchar_t text[16];
  std::swprintf(text, std::size(text), L"0x%08X", static_cast<unsigned>(value));
  return text;
}

std::wstring hex(HRESULT value) {
  // HRESULT is signed; the cast keeps its bits, so -2147024809 reads 0x80070057.
  return hex(static_cast<std::uint32_t>(value));
}

std::wstring window(HWND handle) {
  // 0x, at most 16 digits and the terminator need 19 characters.
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

std::wstring rect(const RECT& bounds) {
  return L"{" + std::to_wstring(bounds.left) + L", " + std::to_wstring(bounds.top) + L", " +
         std::to_wstring(bounds.right) + L", " + std::to_wstring(bounds.bottom) + L"}";
}

}  // namespace korvex::webview2_standin

using namespace korvex::webview2_standin;

HRESULT STDAPICALLTYPE KorvexStandinRecordedCalls(LPWSTR* text) {
  std::wstring joined;
  {
    const std::lock_guard lock(record_mutex);
    for (const std::wstring& line : lines()) joined += line + L'\n';
  }
  // Copied after the lock is released, from text that is already complete.
  return copy_out(joined, text);
}

// Clears only the lines in memory; the trace file keeps what was appended.
void STDAPICALLTYPE KorvexStandinClearRecordedCalls() {
  const std::lock_guard lock(record_mutex);
  lines().clear();
}
