// The kit's drawing calls on gfx.
#include "kovui/kovuisdl/renderer.hpp"

#include "gfx/draw.hpp"

namespace kovuisdl {

namespace {
gfx::Color col(kovui::Colour c) { return {c.R, c.G, c.B, c.A}; }
}  // namespace

void Renderer::Clip(kovui::Rect r) { gfx::BeginScissorMode(r.X, r.Y, r.W, r.H); }
void Renderer::ClipEnd() { gfx::EndScissorMode(); }

void Renderer::DrawLine(int x1, int y1, int x2, int y2, int thickness, kovui::Colour c) {
  // Zero and negative thicknesses take the thin branch too, so they still give a line. The thick
  // call works on float points, hence the conversions.
  if (thickness > 1) {
    gfx::DrawLineEx({float(x1), float(y1)}, {float(x2), float(y2)}, float(thickness), col(c));
  } else {
    gfx::DrawLine(x1, y1, x2, y2, col(c));
  }
}

void Renderer::DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) {
  // The constructor's default leaves Text null, so each text method tests it before use.
  if (Text) Text->Draw(text, x, y, scale, c);
}

void Renderer::FillRect(kovui::Rect r, kovui::Colour c) { gfx::DrawRectangle(r.X, r.Y, r.W, r.H, col(c)); }

void Renderer::FillRectGradientHMultiply(kovui::Rect r, kovui::Colour left, kovui::Colour right) {
  // The blend mode stays on until it is ended, so the pair encloses just this one rectangle and
  // later drawing is not multiplied.
  gfx::BeginBlendMode(gfx::BlendMode::Multiplied);
  gfx::DrawRectangleGradientH(r.X, r.Y, r.W, r.H, col(left), col(right));
  gfx::EndBlendMode();
}

void Renderer::FillRectGradientV(kovui::Rect r, kovui::Colour top, kovui::Colour bottom) {
  gfx::DrawRectangleGradientV(r.X, r.Y, r.W, r.H, col(top), col(bottom));
}

// A cell height of 12 at scale 2 gives 24; lineEdit::drawText centres its line with this value.
int Renderer::LineHeight(int scale) { return Text ? scale * Text->CellH() : 0; }

void Renderer::StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) {
  gfx::DrawRectangleLinesEx({float(r.X), float(r.Y), float(r.W), float(r.H)}, float(thickness), col(c));
}

int Renderer::TextWidth(std::string_view text, int scale) { return Text ? Text->Measure(text, scale) : 0; }

}  // namespace kovuisdl
