// The main window's decisions without a window: sizes, style words, dark mode, theme.
#include "window/window_decisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace korvex {
namespace {

TEST(WindowSize, ClientSizeFollowsThePrimaryMonitorsDpi) {
  struct Case {
    std::uint32_t dpi;
    PhysicalSize size;
  };
  const Case cases[] = {{96, {1200, 800}},   {110, {1375, 917}},  {120, {1500, 1000}},
                        {144, {1800, 1200}}, {168, {2100, 1400}}, {192, {2400, 1600}}};
  for (const Case& c : cases) {
    const double scale = scale_factor_for_dpi(c.dpi);
    ASSERT_TRUE(is_valid_scale_factor(scale)) << c.dpi;
    EXPECT_EQ(physical_size({1200, 800}, scale), c.size) << c.dpi;
  }
}

TEST(WindowSize, AWindowLargerThanTheWorkAreaGetsEachSideAsLargeAsFitsAndMovesInside) {
  struct Case {
    const char* name;
    ScreenRect placed;   // where the system put it
    PhysicalSize outer;  // as asked for
    ScreenRect work;
    std::optional<ScreenRect> fitted;
  };
  const ScreenRect laptop{0, 0, 1366, 728};  // 1366 x 768 with a 40-pixel taskbar at the bottom
  const Case cases[] = {
      {"fits: left as placed", {26, 26, 1234, 860}, {1208, 834}, {0, 0, 1920, 1040}, std::nullopt},
      {"fits exactly", {0, 0, 1366, 728}, {1366, 728}, laptop, std::nullopt},
      // Too tall only: the width stays, the height is the work area's, the window moves up.
      {"too tall", {26, 26, 1234, 806}, {1208, 834}, laptop, ScreenRect{26, 0, 1234, 728}},
      {"one pixel too tall", {0, 0, 1208, 729}, {1208, 729}, laptop, ScreenRect{0, 0, 1208, 728}},
      // Too wide and too tall: the whole work area.
      {"too large", {100, 50, 1916, 1300}, {1816, 1250}, {0, 0, 1280, 984}, ScreenRect{0, 0, 1280, 984}},
      // Too tall, and the system placed it so far right that it has to move left too.
      {"placed off the side", {900, 10, 2108, 844}, {1208, 834}, laptop, ScreenRect{158, 0, 1366, 728}},
      // A work area that does not start at 0: a taskbar at the top, a second monitor on the left.
      {"offset work area",
       {-1900, 10, -692, 844},
       {1208, 834},
       {-1920, 40, 0, 808},
       ScreenRect{-1900, 40, -692, 808}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_into_work_area(c.placed, c.outer, c.work), c.fitted) << c.name;
  }
}

TEST(WindowSize, RoundsHalvesAwayFromZeroAndClamps) {
  struct Case {
    LogicalSize logical;
    double scale;
    PhysicalSize size;
  };
  constexpr double huge = 1e12;
  const Case cases[] = {
      {{2.5, 0.5}, 1.0, {3, 1}},  // halves go up
      {{2.49, 1.5}, 1.0, {2, 2}},
      {{-3, -0.5}, 1.0, {0, 0}},                              // nothing below zero
      {{huge, 4294967295.0}, 1.0, {2147483647, 2147483647}},  // to the unsigned, then the signed limit
      {{std::nan(""), 10}, 1.0, {0, 10}},
      {{std::numeric_limits<double>::infinity(), 1}, 1.0, {2147483647, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(physical_size(c.logical, c.scale), c.size) << c.logical.width << "x" << c.logical.height;
  }
}

TEST(WindowSize, OnlyPositiveFiniteNormalScaleFactorsAreValid) {
  EXPECT_TRUE(is_valid_scale_factor(1.0));
  EXPECT_TRUE(is_valid_scale_factor(scale_factor_for_dpi(1)));
  EXPECT_FALSE(is_valid_scale_factor(scale_factor_for_dpi(0)));
  EXPECT_FALSE(is_valid_scale_factor(-1.0));
  EXPECT_FALSE(is_valid_scale_factor(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(is_valid_scale_factor(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(is_valid_scale_factor(std::numeric_limits<double>::denorm_min()));
  EXPECT_EQ(dpi_or_default(0), 96u);
  EXPECT_EQ(dpi_or_default(144), 144u);
}

TEST(WindowStyle, TheProgramsAttributesGiveItsStyleWords) {
  WindowFlags flags;  // the program's attributes, not yet shown
  EXPECT_EQ(window_style(flags), 0x04CF0000u);
  EXPECT_EQ(extended_window_style(flags), 0x00040110u);
  EXPECT_EQ(show_command(flags), 0);  // SW_HIDE
  flags.shown = true;
  EXPECT_EQ(window_style(flags), 0x14CF0000u);
  EXPECT_EQ(extended_window_style(flags), 0x00040110u);
  EXPECT_EQ(show_command(flags), 5);  // SW_SHOW, activated
}

TEST(WindowStyle, EachAttributeHasItsBit) {
  struct Case {
    void (*change)(WindowFlags&);
    std::uint32_t style;
    std::uint32_t extended;
    int show;
  };
  const Case cases[] = {
      {[](WindowFlags& f) { f.attributes.resizable = false; }, 0x14CB0000, 0x00040110, 5},
      {[](WindowFlags& f) { f.attributes.minimizable = false; }, 0x14CD0000, 0x00040110, 5},
      {[](WindowFlags& f) { f.attributes.maximizable = false; }, 0x14CE0000, 0x00040110, 5},
      {[](WindowFlags& f) { f.attributes.has_owner = true; }, 0x14CF0000, 0x00000110, 5},
      {[](WindowFlags& f) { f.attributes.focused = false; }, 0x14CF0000, 0x00040110, 4},  // SW_SHOWNOACTIVATE
  };
  for (const Case& c : cases) {
    WindowFlags flags;
    flags.shown = true;
    c.change(flags);
    EXPECT_EQ(window_style(flags), c.style) << std::hex << c.style;
    EXPECT_EQ(extended_window_style(flags), c.extended) << std::hex << c.style;
    EXPECT_EQ(show_command(flags), c.show) << std::hex << c.style;
  }
}

TEST(WindowStyle, PackedFlagsTellTheAttributesApart) {
  WindowFlags flags;
  const std::uint32_t base = packed_state_flags(flags);
  flags.attributes.resizable = false;
  EXPECT_NE(packed_state_flags(flags), base);
  flags.attributes.resizable = true;
  flags.shown = true;
  EXPECT_NE(packed_state_flags(flags), base);
}

TEST(DarkMode, AvailabilityAttributeAndOptInArgumentByBuild) {
  struct Case {
    SystemVersion version;
    bool available;
    std::uint32_t attribute;
    AppDarkModeArgument argument;
  };
  using enum AppDarkModeArgument;
  const Case cases[] = {
      {{6, 3, 9600}, false, 19, AllowBool},       {{10, 0, 17134}, false, 19, AllowBool},
      {{10, 0, 17763}, true, 19, AllowBool},      {{10, 0, 18361}, true, 19, AllowBool},
      {{10, 0, 18362}, true, 19, AllowDarkMode},  // what Wine's win10 reports
      {{10, 0, 18985}, true, 19, AllowDarkMode},  {{10, 0, 18986}, true, 20, AllowDarkMode},
      {{10, 0, 22631}, true, 20, AllowDarkMode},  {{10, 1, 22631}, false, 20, AllowDarkMode},
      {{11, 0, 22631}, false, 20, AllowDarkMode},
  };
  for (const Case& c : cases) {
    const std::uint32_t build = c.version.build;
    EXPECT_EQ(dark_mode_available(c.version), c.available)
        << c.version.major << "." << c.version.minor << "." << build;
    EXPECT_EQ(dark_mode_attribute(build), c.attribute) << build;
    EXPECT_EQ(app_dark_mode_argument(build), c.argument) << build;
  }
}

TEST(Theme, PreferenceThenSystemThenLight) {
  using enum WindowTheme;
  struct Case {
    bool available;
    std::optional<WindowTheme> window;
    std::optional<WindowTheme> loop;
    SystemThemeSetting system;
    WindowTheme theme;
  };
  const Case cases[] = {
      {false, Dark, Dark, {true, false}, Light},  // no dark frames at all
      {true, std::nullopt, std::nullopt, {true, false}, Dark},
      {true, std::nullopt, std::nullopt, {true, true}, Light},  // high contrast wins
      {true, std::nullopt, std::nullopt, {false, false}, Light},
      {true, std::nullopt, std::nullopt, {std::nullopt, false}, Light},  // the query is missing
      {true, Light, Dark, {true, false}, Light},                         // the window's own first
      {true, std::nullopt, Dark, {false, true}, Dark},                   // then the loop's
      {true, Dark, std::nullopt, {false, false}, Dark},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(decide_theme(c.available, c.window, c.loop, c.system), c.theme) << "case " << i;
  }
}

}  // namespace
}  // namespace korvex
