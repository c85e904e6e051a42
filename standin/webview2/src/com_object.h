// Reference counting and QueryInterface for the stand-in's objects, each of
// which implements one interface chain of the SDK; every method an object
// does not define answers E_NOTIMPL.
#pragma once

#include <WebView2.h>
#include <webview2_unimplemented.h>
#include <webview2_uuids.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace korvex::webview2_standin {

using Microsoft::WRL::ComPtr;

template <typename Interface>
class ComObject : public Unimplemented<Interface> {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = find_interface(iid);
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  // The object as the interface `iid` names, or null.
  virtual void* find_interface(REFIID iid) = 0;
  // For a chain: every link is the most derived interface's pointer.
  template <typename... Chain>
  void* as_chain(REFIID iid) {
    return ((iid == __uuidof(Chain)) || ...) ? static_cast<Interface*>(this) : nullptr;
  }

 private:
  ULONG references_ = 0;
};

template <typename T, typename... Args>
ComPtr<T> make_object(Args&&... args) {
  // Made with no reference; the ComPtr takes the first. (Not Attach: MinGW's
  // adds a reference there, the SDK's WRL does not.)
  return ComPtr<T>(std::make_unique<T>(std::forward<Args>(args)...).release());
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

// The stand-in's own module: its window classes are registered for it.
HINSTANCE module_instance();

}  // namespace korvex::webview2_standin
