// The stand-in's objects on the program's own COM base: each implements one
// interface chain of the SDK, and every method an object does not define
// answers E_NOTIMPL.
#pragma once

#include <WebView2.h>
#include <webview2_unimplemented.h>
#include <webview2_uuids.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <string>
#include <utility>

#include "shell/com_object.h"

namespace korvex::webview2_standin {

using Microsoft::WRL::ComPtr;

// An object says in find_interface which ids it answers to, most with as_chain.
template <typename Interface>
using ComObject = korvex::ComObject<Unimplemented<Interface>>;

// The stand-in's name for make_com_object.
template <typename T, typename... Args>
ComPtr<T> make_object(Args&&... args) {
  return make_com_object<T>(std::forward<Args>(args)...);
}

// A text handed out by a get_ method: the caller frees it with CoTaskMemFree.
inline HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// A value handed out by a get_ method.
template <typename Value>
HRESULT copy_value(Value value, Value* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// The stand-in's own module: its window classes are registered for it.
HINSTANCE module_instance();

}  // namespace korvex::webview2_standin
