#include "browser/runtime_prep/profile_cache.h"

#include <array>

namespace korvex {
namespace {

// The runtime keeps everything in EBWebView, one folder per browser profile
// ("Default" unless the program names another). Only what the browser fills
// again from the network or from its own work is here: the Cache API's and
// service workers' storage, IndexedDB and the rest of the site data are the
// user's and stay.
constexpr std::array<std::u16string_view, 9> caches = {
    u"EBWebView\\*\\Cache",      u"EBWebView\\*\\Code Cache",        u"EBWebView\\*\\GPUCache",
    u"EBWebView\\*\\DawnCache",  u"EBWebView\\*\\DawnGraphiteCache", u"EBWebView\\*\\DawnWebGPUCache",
    u"EBWebView\\GrShaderCache", u"EBWebView\\GraphiteDawnCache",    u"EBWebView\\ShaderCache",
};

// Windows' names compare without regard to case; these are ASCII.
bool same_name(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One component of a path at a time; "*" in the pattern is any one component.
bool matches(std::u16string_view pattern, std::u16string_view path) {
  for (;;) {
    const std::size_t p = pattern.find(u'\\');
    const std::size_t q = path.find(u'\\');
    const std::u16string_view want = pattern.substr(0, p);
    const std::u16string_view have = path.substr(0, q);
    if (have.empty() || (want != u"*" && !same_name(want, have))) return false;
    if (p == std::u16string_view::npos || q == std::u16string_view::npos) {
      return p == std::u16string_view::npos && q == std::u16string_view::npos;
    }
    pattern.remove_prefix(p + 1);
    path.remove_prefix(q + 1);
  }
}

}  // namespace

std::span<const std::u16string_view> rebuilt_caches() {
  return caches;
}

bool is_rebuilt_cache(std::u16string_view relative) {
  for (const std::u16string_view cache : caches) {
    if (matches(cache, relative)) return true;
  }
  return false;
}

}  // namespace korvex
