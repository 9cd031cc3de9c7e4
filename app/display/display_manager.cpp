// The window display's frame, its border view and switch, and the lifecycle
// of its textures.
#include "app/display/display_manager.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "gfx/draw.hpp"
#include "kovui/kovuisdl/ui_text.hpp"

namespace tarvo {

namespace {

constexpr gfx::Color kUntinted = gfx::kWhite;

}  // namespace

void spriteGPUCache::clear() {
  for (auto& [key, entry] : entries) entry.texture.Unload();
  entries.clear();
}

DisplayManager::DisplayManager(SpectrumScreen* s) : screen(s) {
  const auto [w, h] = borderedSize();
  currentWidth = targetWidth = 2 * w;
  currentHeight = targetHeight = 2 * h;
}

std::unique_ptr<DisplayManager> NewDisplayManager(SpectrumScreen* screen) {
  return std::make_unique<DisplayManager>(screen);
}

bool DisplayManager::isStandardRenderer() const { return videoRenderer && videoRenderer->Name().empty(); }

std::pair<i64, i64> DisplayManager::borderedSize() const {
  // The standard renderer's border texture is 32 pixels deep on every side,
  // whatever its top margin says.
  if (isStandardRenderer()) return {320, 256};
  return {borderLeft + screenW + borderRight, borderTop + screenH + borderBottom};
}

std::pair<i64, i64> DisplayManager::pictureSize() const {
  if (borderView().shown) return borderedSize();
  return {screenW, screenH};
}

void DisplayManager::SetVideoRenderer(VideoRenderer* renderer) {
  videoRenderer = renderer;
  if (renderer) {
    const auto d = renderer->Dimensions();
    screenW = d.width;
    screenH = d.height;
    const auto m = renderer->BorderMargins();
    borderLeft = m.left;
    borderRight = m.right;
    borderTop = m.top;
    borderBottom = m.bottom;
  }
  updateTargetSize();
}

// A Next showing Layer 2 (port 0x123B bit 1, or register 0x69 bit 7) in a
// mode that covers the border: 320x256 (register 0x70 bits 5-4 = 01) or
// 640x256 (10). With wide640Only only the latter counts.
bool DisplayManager::nextLayer2FillsFrame(bool wide640Only) const {
  if (!io || !io->memory || !io->memory->isNext()) return false;
  u8 reg69 = 0, reg70 = 0;
  if (NextPortHooks* next = io->next) {
    const u8 selected = next->nextRegSelected();
    next->nextRegSelect(0x69);
    reg69 = next->nextRegReadSelected();
    next->nextRegSelect(0x70);
    reg70 = next->nextRegReadSelected();
    next->nextRegSelect(selected);
  }
  const bool visible = (io->layer2AccessPort & 0x02) || (reg69 & 0x80);
  const int resolution = (reg70 >> 4) & 3;
  return visible && (resolution == 2 || (!wide640Only && resolution == 1));
}

BorderViewState DisplayManager::borderView() const {
  if (tiles) return {true, false, "a tiled layout shows every machine with its border"};
  if (borderLeft + borderRight + borderTop + borderBottom <= 0)
    return {false, false, "this display mode has no border"};
  if (nextLayer2FillsFrame(false)) return {true, false, "the Layer 2 mode in use fills the whole frame"};
  return {showBorder, true, {}};
}

void DisplayManager::ToggleBorder() {
  const auto view = borderView();
  if (!view.canSwitch) {
    explain(fmt::format("Border: {}", view.reason));
    return;
  }
  showBorder = !showBorder;
  updateTargetSize();
  Logf("Border: {}", showBorder);
}

void DisplayManager::explain(std::string_view text) const {
  LogLine(text);
  if (OnNotice) OnNotice(text);
}

void DisplayManager::drawFPS() {
  if (gfx::Window* win = gfx::Current()) fps = win->FPS();
  kovuisdl::DrawFPS(fps);
}

void DisplayManager::showInScreenTexture(const RGBAImage& img) {
  if (img.width <= 0 || img.height <= 0) return;
  if (screenTextureReady && (screenTexture.Width() != img.width || screenTexture.Height() != img.height)) {
    screenTexture.Unload();
    screenTextureReady = false;
  }
  if (screenTextureReady && screenTexture.Update(img.pixels)) return;
  auto t = gfx::Texture::FromRGBA(img.width, img.height, img.pixels, true);
  if (!t) return;
  screenTexture = std::move(*t);
  screenTextureReady = true;
}

void DisplayManager::drawNextFrame(bool borderShown) {
  gfx::Window* win = gfx::Current();
  if (!win) return;
  win->Clear(gfx::kBlack);
  if (!screenTextureReady) return;
  const float w = float(screenTexture.Width());
  const gfx::RectF src = borderShown ? gfx::RectF{0, 0, w, float(screenTexture.Height())}
                                     : gfx::RectF{32 * w / 320, 32, 256 * w / 320, 192};
  const float top = float(reservedTopHeight);
  gfx::DrawTexturePro(screenTexture, src, {0, top, float(win->Width()), float(win->Height()) - top}, kUntinted);
}

void DisplayManager::Render(bool, SpectrumMemory& memory, SpectrumScreen& shown, SpectrumIO&) {
  if (screen) screen->updateFlash();
  gfx::Window* win = gfx::Current();
  if (!win) return;
  if (tiles) {
    renderTiles();
    return;
  }
  // A Next draws its composed frame, border area included.
  if (io && io->next && memory.isNext()) {
    RGBAImage frame;
    if (io->next->NextFrame(frame, videoRenderer, &shown, io->borderColor)) {
      win->BeginFrame();
      showInScreenTexture(frame);
      drawNextFrame(borderView().shown);
      if (showFPS) drawFPS();
      if (preEndDrawHook) preEndDrawHook();
      win->EndFrame();
      return;
    }
  }
  const GPUPictureDraw drawGPU = videoRenderer ? gpuPictureFor(videoRenderer->Name()) : nullptr;
  const bool gpuPath = drawGPU && gpuTexturesReady;

  win->BeginFrame();
  if (!gpuPath && videoRenderer) showInScreenTexture(videoRenderer->Decode(memory, shown));
  const auto view = borderView();
  if (view.shown) renderBorderStripes(borderChanges, frameOrigin, borderColor);
  const bool canvas = pictureCanvasWanted();
  if (canvas) beginPictureCanvas();

  const i64 m = screen ? screen->multiplier : 1;
  const float top = float(reservedTopHeight);
  const gfx::RectF whole{0, top, float(currentWidth), float(currentHeight - reservedTopHeight)};
  const gfx::RectF screenSrc{0, 0, float(screenTexture.Width()), float(screenTexture.Height())};
  win->Clear(gfx::kBlack);
  if (view.shown) {
    const auto [bw, bh] = borderedSize();
    gfx::DrawTexturePro(borderTexture, {0, 0, float(bw), -float(bh)}, whole, kUntinted);
    const i64 x = borderLeft * m;
    const i64 y = (isStandardRenderer() ? borderTop + 8 : borderTop) * m + reservedTopHeight;
    gfx::BeginScissorMode(int(x), int(y), int(screenW * m), int(screenH * m));
    if (gpuPath) {
      drawGPU(*this, memory, shown, m, float(x), float(y));
    } else {
      gfx::DrawTexturePro(screenTexture, screenSrc, {float(x), float(y), float(screenW * m), float(screenH * m)},
                          kUntinted);
    }
    gfx::EndScissorMode();
  } else if (gpuPath) {
    drawGPU(*this, memory, shown, m, 0, top);
  } else {
    gfx::DrawTexturePro(screenTexture, screenSrc, whole, kUntinted);
  }
  if (canvas) endPictureCanvas();

  if (showFPS) {
    drawFPS();
    if (view.shown && borderStripesEnabled && borderChanges.size() > 1) {
      kovuisdl::drawUIText(fmt::format("Border changes: {}", borderChanges.size()), 10, win->Height() - 30, 2,
                           {0, 228, 48, 255});
    }
  }
  if (preEndDrawHook) preEndDrawHook();
  win->EndFrame();
}

void DisplayManager::renderTiles() {
  gfx::Window* win = gfx::Current();
  win->BeginFrame();
  const auto [dw, dh] = drawableSize();
  drawFrame(barStrip(), dw, dh, 0, 0, 0, 0, 1);
  if (tiles) tiles();
  if (showFPS) drawFPS();
  if (preEndDrawHook) preEndDrawHook();
  win->EndFrame();
}

void DisplayManager::RenderBlank() {
  gfx::Window* win = gfx::Current();
  if (!win) return;
  win->BeginFrame();
  const auto [dw, dh] = drawableSize();
  drawFrame(barStrip(), dw, dh, 0, 0, 0, 0, 1);
  drawWaiting(barStrip(), dw, dh);
  if (preEndDrawHook) preEndDrawHook();
  win->EndFrame();
}

void DisplayManager::InitializeAfterWindow() {
  const auto [w, h] = borderedSize();
  if (auto t = gfx::Texture::Target(int(w), int(h))) {
    borderTexture = std::move(*t);
    borderTextureReady = true;
    Logf("Border texture created: {}x{}", w, h);
  }
  generateGPUTextures();
}

void DisplayManager::CleanupTextures() {
  if (fit.canvasReady) {
    fit.canvas.Unload();
    fit.canvasReady = false;
  }
  unloadFrameShadow();
  unloadWaiting();
  if (screenTextureReady) {
    screenTexture.Unload();
    screenTextureReady = false;
  }
  if (borderTextureReady) {
    borderTexture.Unload();
    borderTextureReady = false;
  }
  if (gpuTexturesReady) {
    gpu.atlas.Unload();
    gpuTexturesReady = false;
  }
  spriteGPUCache.clear();
  if (layer2ColourGPUReady) {
    layer2ColourGPU.clear();
    layer2ColourGPUReady = false;
  }
}

void DisplayManager::afterNextRestore() {
  spriteGPUCache.clear();
  if (layer2ColourGPUReady) {
    for (gfx::Texture& t : layer2ColourGPU) t.Unload();
    layer2ColourGPUReady = false;
  }
}

void DisplayManager::showMachine(SpectrumScreen* newScreen) {
  if (newScreen && screen) newScreen->multiplier = screen->multiplier;
  screen = newScreen;
  // The border changes were the last machine's frame.
  borderChanges.clear();
  spriteGPUCache.clear();
  if (layer2ColourGPUReady) {
    layer2ColourGPU.clear();
    layer2ColourGPUReady = false;
  }
}

}  // namespace tarvo
