// The four theme presets.
#include "kovui/theme.hpp"

namespace kovui {

// DefaultTheme starts from this preset and LoadTheme falls back to it, so a change here reaches
// both. The gradient, checkmark and checkbox colours are left at their defaults because the
// switches that go with them are off.
Theme DarkTheme() {
  Theme t;
  t.Backdrop = {0, 0, 0, 160};
  t.Panel = {34, 34, 44, 255};
  t.Sidebar = {24, 24, 32, 255};
  t.SideText = {192, 192, 208, 255};
  t.Border = {106, 106, 120, 255};
  t.Text = {224, 224, 232, 255};
  t.DimText = {144, 144, 160, 255};
  t.DirText = {255, 208, 96, 255};
  t.SelFill = {58, 72, 148, 255};
  t.SelText = {248, 248, 252, 255};
  t.BarSelFill = {58, 72, 148, 255};
  t.BarSelText = {248, 248, 252, 255};
  t.BorderThickness = 1;
  t.DropdownBorderSkipTop = false;
  t.ItemPadYPercent = 25;
  t.ItemPadXPercent = 50;
  t.ShowBarRainbow = false;
  t.DropdownBottomPadding = 0;
  t.UseBarGradient = false;
  t.UseGradientOverlay = false;
  t.ShowTeskLogo = true;
  t.CheckboxEmptyColour = {128, 128, 128, 255};
  t.UseCheckmarkColour = false;
  t.SeparatorColour = {106, 106, 120, 255};
  t.UseCheckboxColour = false;
  t.Field = {22, 22, 30, 255};
  t.Button = {48, 48, 64, 255};
  t.ButtonHot = {68, 68, 88, 255};
  t.ButtonText = {240, 240, 248, 255};
  t.Disabled = {80, 80, 90, 255};
  return t;
}

// Only the five fields that differ from the Dark preset are set; everything else follows it.
Theme DefaultTheme() {
  Theme t = DarkTheme();
  t.Panel = {32, 32, 42, 255};
  t.SelFill = {48, 80, 128, 255};
  t.BarSelFill = {48, 80, 128, 255};
  t.Field = {20, 20, 28, 255};
  t.ShowTeskLogo = false;
  return t;
}

// Built from an empty Theme, not from the Dark preset: a field added to Theme must be set here as
// well, or it keeps the default from its declaration.
Theme LightTheme() {
  Theme t;
  t.Backdrop = {0, 0, 0, 80};
  t.Panel = {236, 236, 236, 255};
  t.Sidebar = {224, 224, 230, 255};
  t.SideText = {64, 64, 72, 255};
  t.Border = {176, 176, 184, 255};
  t.Text = {26, 26, 30, 255};
  t.DimText = {112, 112, 120, 255};
  t.DirText = {26, 95, 214, 255};
  t.SelFill = {61, 127, 230, 255};
  t.SelText = {255, 255, 255, 255};
  t.BarSelFill = {61, 127, 230, 255};
  t.BarSelText = {255, 255, 255, 255};
  t.BorderThickness = 1;
  t.DropdownBorderSkipTop = false;
  t.ItemPadYPercent = 25;
  t.ItemPadXPercent = 50;
  t.ShowBarRainbow = false;
  t.DropdownBottomPadding = 0;
  t.UseBarGradient = false;
  t.UseGradientOverlay = false;
  t.ShowTeskLogo = true;
  t.CheckboxEmptyColour = {128, 128, 128, 255};
  t.UseCheckmarkColour = false;
  t.SeparatorColour = {176, 176, 184, 255};
  t.UseCheckboxColour = false;
  t.Field = {255, 255, 255, 255};
  t.Button = {244, 244, 244, 255};
  t.ButtonHot = {228, 228, 228, 255};
  t.ButtonText = {26, 26, 30, 255};
  t.Disabled = {184, 184, 192, 255};
  return t;
}

Theme SpectrumTheme() {
  Theme t;
  // The text window scales this alpha by 0.8 when it dims the screen, so 240 becomes 192 there,
  // against 128 for the Dark preset's 160.
  t.Backdrop = {0, 0, 0, 240};
  t.Panel = {255, 255, 255, 255};
  t.Sidebar = {51, 51, 51, 255};
  t.SideText = {255, 255, 255, 255};
  t.Border = {0, 0, 0, 255};
  t.Text = {0, 0, 0, 255};
  t.DimText = {128, 128, 128, 255};
  t.DirText = {0, 0, 215, 255};
  t.SelFill = {0, 255, 255, 255};
  t.SelText = {0, 0, 0, 255};
  // Unlike in the other presets, the open menu label has a fill of its own here, white on black,
  // while other selections are black on cyan.
  t.BarSelFill = {0, 0, 0, 255};
  t.BarSelText = {255, 255, 255, 255};
  t.BorderThickness = 2;
  t.DropdownBorderSkipTop = true;
  t.ItemPadYPercent = 7;
  t.ItemPadXPercent = 75;
  t.ShowBarRainbow = true;
  t.DropdownBottomPadding = 6;
  // Each switch turned on in this preset needs its colours set next to it, since a plain Theme
  // gives them no chosen value.
  t.UseBarGradient = true;
  t.BarGradientTop = {102, 102, 102, 255};
  t.BarGradientBottom = {0, 0, 0, 255};
  t.UseGradientOverlay = true;
  t.GradientOverlayLeft = {255, 255, 255, 255};
  t.GradientOverlayRight = {0, 0, 0, 255};
  t.ShowTeskLogo = false;
  t.CheckboxEmptyColour = {128, 128, 128, 255};
  t.UseCheckmarkColour = true;
  t.CheckmarkColour = {0, 200, 0, 255};
  t.SeparatorColour = {128, 128, 128, 255};
  t.UseCheckboxColour = true;
  t.CheckboxColour = {0, 0, 200, 255};
  t.Field = {255, 255, 255, 255};
  t.Button = {255, 255, 255, 255};
  t.ButtonHot = {0, 255, 255, 255};
  t.ButtonText = {0, 0, 0, 255};
  t.Disabled = {160, 160, 160, 255};
  return t;
}

// The comparison is case-sensitive, so "light" gives the Dark preset. "Dark" itself has no branch
// and reaches the last line like an unknown name; a new preset therefore needs a branch here
// besides its entry in kThemeNames, or choosing it silently gives Dark.
Theme LoadTheme(std::string_view name) {
  if (name == "Light") return LightTheme();
  if (name == "Spectrum") return SpectrumTheme();
  return DarkTheme();
}

}  // namespace kovui
