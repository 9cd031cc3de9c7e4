// The window display's frame, its border view and switch, and the lifecycle
// of its textures.
#include "app/display/display_manager.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "gfx/draw.hpp"
#include "kovui/kovuisdl/ui_text.hpp"

namespace tarvo {

namespace {

constexpr gfx::Color kUntinted = gfx::kWhite;

// r clipped to the w x h area; empty unless it has whole-pixel edges, as a
// hole in a copy must (so that its parts and the copy over it meet exactly).
gfx::RectF clippedHole(gfx::RectF r, float w, float h) {
  const float x0 = std::max(r.x, 0.0f), y0 = std::max(r.y, 0.0f);
  const float x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
  if (x1 <= x0 || y1 <= y0) return {};
  for (const float e : {x0, y0, x1, y1})
    if (e != std::floor(e)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The w x h area but the hole (inside it), in up to four bands: above and
// below it the whole width, beside it its height.
std::array<gfx::RectF, 4> around(gfx::RectF hole, float w, float h) {
  const float bottom = hole.y + hole.h, right = hole.x + hole.w;
  return {gfx::RectF{0, 0, w, hole.y}, gfx::RectF{0, bottom, w, h - bottom}, gfx::RectF{0, hole.y, hole.x, hole.h},
          gfx::RectF{right, hole.y, w - right, hole.h}};
}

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

// A Next showing Layer 2 (port 0x123B bit 1, which register 0x69 bit 7
// also switches) in a mode that covers the border: 320x256 (register 0x70
// bits 5-4 = 01) or 640x256 (10). With wide640Only only the latter counts.
bool DisplayManager::nextLayer2FillsFrame(bool wide640Only) const {
  if (!io || !io->memory || !io->memory->isNext()) return false;
  u8 reg70 = 0;
  if (NextPortHooks* next = io->next) {
    const u8 selected = next->nextRegSelected();
    next->nextRegSelect(0x70);
    reg70 = next->nextRegReadSelected();
    next->nextRegSelect(selected);
  }
  const bool visible = io->layer2AccessPort & 0x02;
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
  tileAreaCopied = nullptr;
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
  const PictureFill fill = videoRenderer && gpuTexturesReady ? gpuPictureFor(videoRenderer->Name()) : nullptr;

  win->BeginFrame();
  const auto view = borderView();
  composeFrame(memory, shown, fill, view.shown);
  const bool canvas = pictureCanvasWanted();
  if (canvas) beginPictureCanvas();

  const i64 m = screen ? screen->multiplier : 1;
  const float top = float(reservedTopHeight);
  const gfx::RectF whole{0, top, float(currentWidth), float(currentHeight - reservedTopHeight)};
  const gfx::RectF screenSrc{0, 0, float(screenTexture.Width()), float(screenTexture.Height())};
  const auto [bw, bh] = borderedSize();
  const i64 px = borderLeft, py = isStandardRenderer() ? borderTop + 8 : borderTop;
  const gfx::RectF pictureSrc{float(px), float(py), float(screenW), float(screenH)};
  win->Clear(gfx::kBlack);
  if (view.shown) {
    const i64 x = px * m, y = py * m + reservedTopHeight;
    const gfx::RectF picture{float(x), float(y), float(screenW * m), float(screenH * m)};
    // At the picture's own size the frame is drawn whole, every pixel of it
    // an m x m square; otherwise the border rows are stretched over the
    // window's area and the picture is drawn at zoom m over them.
    const bool atRest = currentWidth == bw * m && currentHeight - reservedTopHeight == bh * m;
    if (atRest) {
      gfx::DrawTexturePro(borderTexture, {0, 0, float(bw), float(bh)}, whole, kUntinted);
    } else {
      drawBorderColumn(whole);
    }
    if (!(atRest && frameHasPicture)) {
      gfx::BeginScissorMode(int(x), int(y), int(screenW * m), int(screenH * m));
      if (fill)
        gfx::DrawTexturePro(borderTexture, pictureSrc, picture, kUntinted);
      else
        gfx::DrawTexturePro(screenTexture, screenSrc, picture, kUntinted);
      gfx::EndScissorMode();
    }
  } else if (fill) {
    gfx::DrawTexturePro(borderTexture, pictureSrc, {0, top, float(screenW * m), float(screenH * m)}, kUntinted);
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

void DisplayManager::composeFrame(SpectrumMemory& memory, const SpectrumScreen& shown, PictureFill fill,
                                  bool borderShown) {
  const auto [bw, bh] = borderedSize();
  if (bw <= 0 || bh <= 0) return;
  const size_t W = size_t(bw), H = size_t(bh);
  if (!borderTextureReady || borderTexture.Width() != bw || borderTexture.Height() != bh) {
    framePixels.assign(W * H * 4, 0);
    auto t = gfx::Texture::FromRGBA(int(bw), int(bh), framePixels, true);
    if (!t) return;
    borderTexture = std::move(*t);
    (void)borderTexture.SetBlend(gfx::BlendMode::None);
    borderTextureReady = true;
    rowsShown.clear();
    pictureShown.clear();
  }
  // The border rows; kept as they were while the border is not shown.
  rowsNext.resize(H);
  if (borderShown)
    borderRowsOfFrame(borderChanges, frameOrigin, borderColor, rowsNext);
  else if (rowsShown.size() == H)
    rowsNext = rowsShown;
  else
    std::fill(rowsNext.begin(), rowsNext.end(), u8(borderColor & 7));
  // The picture.
  const size_t pictureBytes = size_t(screenW) * size_t(screenH) * 4;
  const i64 px = borderLeft, py = isStandardRenderer() ? borderTop + 8 : borderTop;
  const bool fits = screenW > 0 && screenH > 0 && px + screenW <= bw && py + screenH <= bh;
  if (fill && fits) {
    pictureNext.resize(pictureBytes);
    if (screenW == 256 && screenH == 192) fill(memory, shown, pictureNext.data(), size_t(screenW) * 4);
  } else {
    pictureNext.clear();
    if (videoRenderer) showInScreenTexture(videoRenderer->Decode(memory, shown));
  }
  if (rowsNext == rowsShown && pictureNext == pictureShown) return;
  std::swap(rowsNext, rowsShown);
  std::swap(pictureNext, pictureShown);
  framePixels.resize(W * H * 4);
  for (size_t y = 0; y < H; y++) {
    const RGBA c = spectrumPalette[rowsShown[y]];
    const u32 v = u32(c.r) | u32(c.g) << 8 | u32(c.b) << 16 | u32(c.a) << 24;
    u8* row = &framePixels[y * W * 4];
    for (size_t x = 0; x < W; x++) std::memcpy(row + 4 * x, &v, 4);
  }
  frameHasPicture = !pictureShown.empty();
  if (frameHasPicture) {
    const size_t rowBytes = size_t(screenW) * 4;
    for (size_t y = 0; y < size_t(screenH); y++)
      std::memcpy(&framePixels[((size_t(py) + y) * W + size_t(px)) * 4], &pictureShown[y * rowBytes], rowBytes);
  }
  (void)borderTexture.Update(framePixels);
}

void DisplayManager::drawBorderColumn(gfx::RectF whole) {
  const size_t H = rowsShown.size();
  if (H == 0) return;
  if (!borderColumn.Valid() || borderColumn.Height() != int(H)) {
    columnRows.clear();
    std::vector<u8> pix(H * 4, 0);
    auto t = gfx::Texture::FromRGBA(1, int(H), pix, true);
    if (!t) return;
    borderColumn = std::move(*t);
    (void)borderColumn.SetBlend(gfx::BlendMode::None);
  }
  if (columnRows != rowsShown) {
    columnRows = rowsShown;
    std::vector<u8>& pix = pictureNext;  // free until the next frame's picture
    pix.resize(H * 4);
    for (size_t y = 0; y < H; y++) {
      const RGBA c = spectrumPalette[columnRows[y]];
      pix[4 * y] = c.r, pix[4 * y + 1] = c.g, pix[4 * y + 2] = c.b, pix[4 * y + 3] = c.a;
    }
    (void)borderColumn.Update(pix);
  }
  gfx::DrawTexturePro(borderColumn, {0, 0, 1, float(H)}, whole, kUntinted);
}

void DisplayManager::renderTiles() {
  gfx::Window* win = gfx::Current();
  win->BeginFrame();
  const auto [dw, dh] = drawableSize();
  tilesCovered.clear();
  const bool same = tilesCover && tilesCover(tilesCovered);
  drawTileArea(dw, dh, same);
  if (showFPS) {
    fillTileAreaHole();
    drawFPS();
    tileAreaCopied = nullptr;
  }
  if (preEndDrawHook) preEndDrawHook();
  fillTileAreaHole();  // when nothing covered it after all
  win->EndFrame();
}

void DisplayManager::fillTileAreaHole() {
  const gfx::RectF hole = std::exchange(tileAreaHole, {});
  if (hole.w > 0 && hole.h > 0 && fit.tiles.ready) gfx::DrawTexturePro(fit.tiles.tex, hole, hole, gfx::kWhite);
}

void DisplayManager::drawTileArea(i64 w, i64 h, bool same) {
  // Tiles that change are drawn directly; once they have held still for
  // this many frames, the window as drawn is read back and copied on the
  // frames that follow. (What is read back is what was drawn: a drawing
  // into a texture may round the edges of shapes to other pixels.) A picture
  // that changes at least every eighth frame (a game drawing six times a
  // second or more) is never read back; the flashing attributes, which turn
  // every sixteenth frame, are kept between their turns.
  gfx::Window* win = gfx::Current();
  tileAreaCache& c = fit.tiles;
  tileAreaCopied = nullptr;
  tileAreaHole = {};
  const tileAreaKey key{barStrip(), w, h};
  c.still = same && key == c.key ? c.still + 1 : 0;
  c.key = key;
  if (c.still == 0) c.ready = false;
  const bool keep = c.still >= kStillFrames && win->ScaleDPI() == 1.0f && SDL_GetRenderTarget(win->Sdl()) == nullptr;
  if (keep && c.ready) {
    const gfx::RectF hole = clippedHole(tileAreaSkip, float(w), float(h));
    if (hole.w <= 0 || hole.h <= 0) {
      gfx::DrawTexturePro(c.tex, {0, 0, float(w), float(h)}, {0, 0, float(w), float(h)}, gfx::kWhite);
    } else {
      for (const gfx::RectF& part : around(hole, float(w), float(h)))
        if (part.w > 0 && part.h > 0) gfx::DrawTexturePro(c.tex, part, part, gfx::kWhite);
      tileAreaHole = hole;
    }
    tileAreaCopied = &c.tex;
    return;
  }
  drawFrame(key.top, w, h, 0, 0, 0, 0, 1, tilesCovered);
  if (tiles) tiles();
  if (!keep || !gfx::KeepWindowPixels(c.tex, 0, 0, int(w), int(h))) return;
  c.ready = true;
  tileAreaCopied = &c.tex;
}

void DisplayManager::RenderBlank() {
  tileAreaCopied = nullptr;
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
  framePixels.assign(size_t(w) * size_t(h) * 4, 0);
  if (auto t = gfx::Texture::FromRGBA(int(w), int(h), framePixels, true)) {
    borderTexture = std::move(*t);
    (void)borderTexture.SetBlend(gfx::BlendMode::None);
    borderTextureReady = true;
    rowsShown.clear();
    pictureShown.clear();
    Logf("Border texture created: {}x{}", w, h);
  }
  gpuTexturesReady = true;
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
  borderColumn.Unload();
  gpuTexturesReady = false;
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
