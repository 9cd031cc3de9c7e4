// gfx: the thin layer over SDL2 that gives the program what it needs of a
// graphics library, and nothing more.
//
//   auto win = gfx::Window::Open({.width = 960, .height = 720, .title = "Tarvo"});
//   if (!win) return Fail(win.error());
//   while (!(*win)->ShouldClose()) {
//     (*win)->BeginFrame();                 // polls input, starts the frame
//     gfx::DrawRectangle(10, 10, 100, 20, {255, 0, 0, 255});
//     (*win)->EndFrame();                   // shows it, waits out the 50 fps pacer
//   }
//
// One window at a time. It is the "current" window that textures, drawing
// and input calls use, as SDL's video state is process-wide anyway; every
// call runs on the thread that opened the window. Headless tests open it on
// SDL's offscreen driver with the software renderer.
#pragma once

#include "gfx/draw.hpp"     // rectangles, gradients, lines, circles, rings, rounded rects, scissor, blend
#include "gfx/image.hpp"    // RGBA pictures and blur
#include "gfx/input.hpp"    // keyboard, text, mouse, wheel, gamepads, drops, clipboard, URLs
#include "gfx/texture.hpp"  // textures from RGBA, streaming, filters, render targets
#include "gfx/window.hpp"   // window, sizes, full screen, frame pacing
