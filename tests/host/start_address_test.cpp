// The compiled-in start address, built here from the configured host alone.
#include "start_address.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

TEST(StartAddress, IsTheWebApplicationsModelingViewOnTheConfiguredHost) {
  const std::string host = KORVEX_TEST_WEB_HOST;
  ASSERT_FALSE(host.empty());
  const std::wstring expected = L"https://" + std::wstring(host.begin(), host.end()) + L"/app#modeling";
  EXPECT_EQ(std::wstring(start_address), expected);
}

}  // namespace
}  // namespace korvex
