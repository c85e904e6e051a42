#include "browser/control/web_view_error.h"

#include <windows.h>
#include <oleauto.h>

#include <memory>
#include <optional>

#include "browser/control/hresult.h"
#include "shell/system_library.h"
#include "shell/wide.h"

namespace korvex {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};
// A description is a BSTR: whoever made it has loaded oleaut32 already, so the
// program need not import it for the few failures that carry one.
struct Bstrings {
  SystemLibrary oleaut32 = SystemLibrary::load(L"oleaut32.dll");
  SystemFunction<decltype(&SysFreeString)> free =
      oleaut32.function<decltype(&SysFreeString)>("SysFreeString");
  SystemFunction<decltype(&SysStringLen)> length = oleaut32.function<decltype(&SysStringLen)>("SysStringLen");
};

// Main thread only, as every failure the program reads is.
const Bstrings& bstrings() {
  static const Bstrings functions;
  return functions;
}

struct BstrDeleter {
  void operator()(wchar_t* text) const {
    if (bstrings().free) bstrings().free(text);
  }
};

// The system's text for a code; empty when there is none.
std::string system_message(std::uint32_t code) {
  const MessageTable table = message_table_for(code);
  const DWORD source = table.ntdll ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  // ntdll is loaded into every process.
  const HMODULE module = table.ntdll ? GetModuleHandleW(L"ntdll.dll") : nullptr;
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(source | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      module, table.id, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owner(buffer);
  if (length == 0 || buffer == nullptr) return {};
  return error_message_text(as_u16({buffer, length}));
}

// The description a failing COM object left for this thread, if any; taking
// it clears it.
std::optional<std::string> error_info_description() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return std::nullopt;
  BSTR description = nullptr;
  const HRESULT described = info->GetDescription(&description);
  info->Release();
  if (description == nullptr) return std::nullopt;
  const std::unique_ptr<wchar_t, BstrDeleter> owner(description);
  const UINT length = bstrings().length ? bstrings().length(description) : 0;
  if (FAILED(described) || length == 0) return std::nullopt;
  return error_message_text(as_u16({description, length}));
}

}  // namespace

WebViewError failure_from_hresult(std::int32_t code) {
  const auto value = static_cast<std::uint32_t>(code);
  std::optional<std::string> message = error_info_description();
  return WebViewError::system_failure(code, message ? std::move(*message) : system_message(value));
}

WebViewError failure_from_last_error() {
  const std::uint32_t code = hresult_from_last_error(GetLastError());
  return WebViewError::system_failure(static_cast<std::int32_t>(code), system_message(code));
}

std::expected<void, WebViewError> check(std::int32_t code) {
  if (SUCCEEDED(code)) return {};
  return std::unexpected(failure_from_hresult(code));
}

}  // namespace korvex
