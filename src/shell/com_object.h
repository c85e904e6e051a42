// COM objects of our own: reference counting and QueryInterface for the
// program's objects (the main window's drop target, the web view's handlers)
// and for the browser-runtime stand-in's, and completion or event handlers
// made from a function.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace korvex {

// An object deriving from `First` and `Rest`; it says in find_interface which
// interface ids it answers to.
template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;  // COM's rule: the last Release frees the object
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
  // The object as `First` when `iid` is one of `Chain`: an interface that
  // derives from others answers for each of them with the same pointer.
  template <typename... Chain>
  void* as_chain(REFIID iid) {
    return ((iid == __uuidof(Chain)) || ...) ? static_cast<First*>(this) : nullptr;
  }

 private:
  // The real runtime may release an options object or a handler from another thread.
  std::atomic<ULONG> references_ = 0;
};

// An object of interfaces that derive from IUnknown alone: each answers for
// itself, the first also for IUnknown.
template <typename First, typename... Rest>
class ComObjectOf : public ComObject<First, Rest...> {
 protected:
  void* find_interface(REFIID iid) override {
    if (void* found = this->template as_chain<IUnknown, First>(iid)) return found;
    void* found = nullptr;
    static_cast<void>((as<Rest>(iid, found) || ...));
    return found;
  }

 private:
  template <typename Interface>
  bool as(REFIID iid, void*& found) {
    if (iid != __uuidof(Interface)) return false;
    found = static_cast<Interface*>(this);
    return true;
  }
};

template <typename T, typename... Args>
Microsoft::WRL::ComPtr<T> make_com_object(Args&&... args) {
  // Made with no reference; the ComPtr takes the first. (Not Attach: MinGW's
  // adds a reference there, the SDK's WRL does not.)
  return Microsoft::WRL::ComPtr<T>(std::make_unique<T>(std::forward<Args>(args)...).release());
}

// A handler interface (one Invoke method) whose Invoke calls a function.
template <typename Interface, typename Invoke = decltype(&Interface::Invoke)>
class Callback;

template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (Interface::*)(Args...)> final : public ComObjectOf<Interface> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
};

template <typename Interface, typename Function>
Microsoft::WRL::ComPtr<Interface> make_callback(Function&& function) {
  return make_com_object<Callback<Interface>>(std::forward<Function>(function));
}

}  // namespace korvex
