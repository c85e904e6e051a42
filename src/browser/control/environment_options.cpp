/*
 * Builds the settings object a WebView2 environment is created from. A new object already holds
 * the defaults through its member initialisers; each put overwrites one member and the matching
 * get hands out a copy. Plain texts and values go through four small helpers, while the scheme
 * registrations have code of their own because they are a list of counted references. The language
 * lookup at the end touches no options object.
 */
#include "browser/control/environment_options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/com_object.h"
#include "browser/control/web_view_values.h"

namespace korvex {
namespace {

using Microsoft::WRL::ComPtr;

// Getters hand out copies: texts newly allocated with CoTaskMemAlloc, which the reader frees.
HRESULT copy_text(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  // The terminating NUL counts too: "en" takes (2 + 1) * 2 = 6 bytes. An empty text still gets 2
  // bytes, so the reader receives an empty string and not null.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// Serves BOOL and enum options alike; Value is deduced from both arguments, so an out pointer of
// another type does not compile.
template <typename Value>
HRESULT copy_value(Value value, Value* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT put_text(std::wstring& option, LPCWSTR value) {
  // Null is stored as an empty text, as a std::wstring must not be assigned a null pointer. The
  // characters are copied, so the caller's buffer need not outlive the call.
  option = value != nullptr ? value : L"";
  return S_OK;
}

template <typename Value>
HRESULT put_value(Value& option, Value value) {
  option = value;
  return S_OK;
}

// The interfaces' methods are pure virtual: an interface added to this list needs its methods
// overridden below, or the class stays abstract and make_environment_options no longer compiles.
class EnvironmentOptions final
    : public ComObjectOf<ICoreWebView2EnvironmentOptions, ICoreWebView2EnvironmentOptions2,
                         ICoreWebView2EnvironmentOptions3, ICoreWebView2EnvironmentOptions4,
                         ICoreWebView2EnvironmentOptions5, ICoreWebView2EnvironmentOptions6,
                         ICoreWebView2EnvironmentOptions7, ICoreWebView2EnvironmentOptions8> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_text(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return put_text(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_text(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put_text(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_text(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return put_text(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return copy_value(single_sign_on_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    return put_value(single_sign_on_, value);
  }
  HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override {
    return copy_value(exclusive_folder_, value);
  }
  HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override {
    return put_value(exclusive_folder_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override {
    return copy_value(crash_reporting_, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override {
    return put_value(crash_reporting_, value);
  }
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override;
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override;
  HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override {
    return copy_value(tracking_prevention_, value);
  }
  HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) override {
    return put_value(tracking_prevention_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
    return copy_value(extensions_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
    return put_value(extensions_, value);
  }
  HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override {
    return copy_value(channel_search_, value);
  }
  HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) override {
    return put_value(channel_search_, value);
  }
  HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override {
    return copy_value(release_channels_, value);
  }
  HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) override {
    return put_value(release_channels_, value);
  }
  HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
    return copy_value(scroll_bar_style_, value);
  }
  HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
    return put_value(scroll_bar_style_, value);
  }

 private:
  // A put replaces this text as a whole. To add an argument, read the text first and put back the
  // joined one, or the program's own arguments are lost.
  std::wstring browser_arguments_ = browser_arguments;
  std::wstring language_;
  std::wstring target_version_ = target_browser_version;
  BOOL single_sign_on_ = FALSE;
  BOOL exclusive_folder_ = FALSE;
  BOOL crash_reporting_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> scheme_registrations_;
  BOOL tracking_prevention_ = TRUE;
  BOOL extensions_ = FALSE;
  COREWEBVIEW2_CHANNEL_SEARCH_KIND channel_search_ = COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
  // With all four flags set, none of these channels is left out of the search; channel_search_
  // decides the order.
  COREWEBVIEW2_RELEASE_CHANNELS release_channels_ = static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(
      COREWEBVIEW2_RELEASE_CHANNELS_STABLE | COREWEBVIEW2_RELEASE_CHANNELS_BETA |
      COREWEBVIEW2_RELEASE_CHANNELS_DEV | COREWEBVIEW2_RELEASE_CHANNELS_CANARY);
  COREWEBVIEW2_SCROLLBAR_STYLE scroll_bar_style_ = COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT;
};

// The list is handed out as a CoTaskMemAlloc array of counted references,
// none at all when it is empty.
HRESULT EnvironmentOptions::GetCustomSchemeRegistrations(
    UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) {
  // Both pointers are checked before either is written, and both results are cleared next, so a
  // failed allocation leaves a count of 0 and no array.
  if (count == nullptr || registrations == nullptr) return E_POINTER;
  *count = 0;
  *registrations = nullptr;
  if (scheme_registrations_.empty()) return S_OK;
  const std::size_t size = scheme_registrations_.size();
  auto* array = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(size * sizeof(void*)));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < size; ++i) {
    // The copy adds a reference and Detach gives it to the array without releasing it, so the
    // reader releases each element and then frees the array. The object's own references stay as
    // they were.
    ComPtr<ICoreWebView2CustomSchemeRegistration> copy = scheme_registrations_[i];
    array[i] = copy.Detach();
  }
  *count = static_cast<UINT32>(size);
  *registrations = array;
  return S_OK;
}

HRESULT EnvironmentOptions::SetCustomSchemeRegistrations(
    UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) {
  if (count > 0 && registrations == nullptr) return E_INVALIDARG;
  // Replaces the whole list, and each new ComPtr adds its own reference, so the caller keeps and
  // releases its own. A count of 0 empties the list, even with a null array.
  scheme_registrations_.assign(registrations, registrations + count);
  return S_OK;
}

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  return make_com_object<EnvironmentOptions>();
}

std::wstring user_interface_language() {
  constexpr int length = 32;
  wchar_t name[length] = {};
  // The language identifier serves as a locale identifier with the default sort order: 0x0409
  // becomes "en-US". The flag lets a neutral name such as "en" through, and a result of 0 means
  // failure.
  if (LCIDToLocaleName(GetUserDefaultUILanguage(), name, length, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return std::wstring(name);  // up to the first NUL
}

}  // namespace korvex
