// A text a COM call hands out, which its receiver frees with CoTaskMemFree.
#pragma once

#include <objbase.h>

#include <memory>

namespace korvex {

struct CoTaskMemDeleter {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskMemDeleter>;

}  // namespace korvex
