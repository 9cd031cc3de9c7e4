// kovui: the program's immediate-mode widget kit.
//
// Every window draws through kovui::Renderer (implemented by kovui/kovuisdl
// over SDL, and by RecordingRenderer in tests) and reads a kovui::Input the
// back end builds once per frame. Frame contract of every widget:
//   1. a widget is a plain record owned by the window that shows it;
//   2. each frame the host calls Update(input, ...) and then
//      Draw(renderer, area, scale, theme); the theme is only read;
//   3. all geometry is integer pixels derived from lh = LineHeight(scale);
//   4. Update returns the new value, a pressed id, a field event or a Status.
// The kit keeps no state of its own and runs on the interface thread only.
#pragma once

#include "kovui/renderer.hpp"  // Renderer
#include "kovui/text.hpp"      // DecodeRune, RuneCount, FitTail, WrapText
#include "kovui/theme.hpp"     // Theme, presets, LoadTheme, metrics
#include "kovui/types.hpp"     // Rect, Colour, Key, Status, Input
