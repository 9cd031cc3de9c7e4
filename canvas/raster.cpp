/*
 * Draws shapes on the CPU through cairo and returns them as plain RGBA pictures. Each raster
 * function makes a temporary Surface, draws if it was created successfully, and has picture()
 * convert the pixels before the surface is destroyed. blurPicture works on such a picture
 * afterwards, building its blur from boxPass runs along rows and columns.
 */
#include "canvas/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cairo.h>

namespace canvas {

namespace {

// A cairo ARGB32 surface (native-endian words, premultiplied) and its context.
class Surface {
 public:
  Surface(i32 w, i32 h)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr_(cairo_create(surface_)) {}
  ~Surface() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // Both handles are released in the destructor, so a copy would release them twice.
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  cairo_t* cr() const { return cr_; }

  // The pixels as RGBA bytes, still premultiplied.
  Picture picture() {
    // cairo may still hold pending drawing; the pixels must be flushed before they are read
    // directly.
    cairo_surface_flush(surface_);
    Picture p;
    p.width = cairo_image_surface_get_width(surface_);
    p.height = cairo_image_surface_get_height(surface_);
    p.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
    if (!ok()) return p;
    const u8* data = cairo_image_surface_get_data(surface_);
    // cairo's rows may be padded, so the source steps by stride while the output is packed at
    // width × 4 bytes.
    const int stride = cairo_image_surface_get_stride(surface_);
    for (i32 y = 0; y < p.height; y++) {
      for (i32 x = 0; x < p.width; x++) {
        u32 argb;
        // Read as a whole word, the shifts work on either byte order: 0x80402010 becomes the bytes
        // 40 20 10 80.
        std::memcpy(&argb, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
        u8* out = &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
        out[0] = u8(argb >> 16), out[1] = u8(argb >> 8), out[2] = u8(argb), out[3] = u8(argb >> 24);
      }
    }
    return p;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// One box pass of radius r over n values spaced stride apart, reading src and
// writing dst, with zeros beyond both ends.
void boxPass(const u8* src, u8* dst, int n, int stride, int r) {
  const int width = 2 * r + 1;
  int sum = 0;
  // The window around index 0, cut at the far end. From here the sum slides, gaining one value and
  // losing one per step, so the cost does not depend on r. src and dst must not overlap, because
  // values already passed are read again to be subtracted.
  for (int i = 0; i <= std::min(r, n - 1); i++) sum += src[i * stride];
  for (int i = 0; i < n; i++) {
    // Half the width is added to round to nearest: 0, 90, 0 with r = 1 becomes 30, 30, 30, and a
    // window full of 255 stays 255.
    dst[i * stride] = u8((sum + width / 2) / width);
    int in = i + r + 1, out = i - r;
    if (in < n) sum += src[in * stride];
    if (out >= 0) sum -= src[out * stride];
  }
}

}  // namespace

i32 pictureSide(float v) {
  float s = std::trunc(v + 0.5f);
  // The negated test also catches a size that is not a number. Both limits come before the cast,
  // which is undefined for values outside i32.
  if (!(s >= 1)) return 1;
  if (s >= float(kMaxPictureSide)) return kMaxPictureSide;
  return static_cast<i32>(s);
}

Picture rasterRoundRect(i32 width, i32 height, Rect rc, float r, Color c) {
  Surface s(width, height);
  if (s.ok() && rc.width > 0 && rc.height > 0) {
    cairo_t* cr = s.cr();
    // std::clamp needs its upper bound to be no less than 0, which the check for a positive size
    // ensures.
    r = std::clamp(r, 0.0f, std::min(rc.width, rc.height) / 2);
    double x0 = rc.x, y0 = rc.y, x1 = rc.x + rc.width, y1 = rc.y + rc.height;
    cairo_new_path(cr);
    // cairo_arc draws a line from the current point to the start of its arc, so the four arcs also
    // produce the straight sides.
    cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_fill(cr);
  }
  return s.picture();
}

Picture rasterBezier(i32 width, i32 height, Point offset, Point p0, Point p1, Point p2, Point p3, float lw) {
  Surface s(width, height);
  if (s.ok()) {
    cairo_t* cr = s.cr();
    cairo_translate(cr, offset.x, offset.y);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, lw);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, p0.x, p0.y);
    cairo_curve_to(cr, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    cairo_stroke(cr);
  }
  return s.picture();
}

void blurPicture(Picture& p, int radius) {
  if (radius < 1 || p.width <= 0 || p.height <= 0) return;
  std::vector<u8> tmp(p.rgba.size());
  u8* a = p.rgba.data();
  u8* b = tmp.data();
  const int w = p.width, h = p.height;
  // Rows go from the picture to tmp and columns from tmp back, so each pass ends in the picture's
  // own storage. Premultiplied colour lets the four channels be blurred separately without clear
  // pixels tinting the edges.
  for (int pass = 0; pass < 3; pass++) {
    for (int y = 0; y < h; y++) {
      for (int ch = 0; ch < 4; ch++) {
        size_t at = size_t(y) * size_t(w) * 4 + size_t(ch);
        boxPass(a + at, b + at, w, 4, radius);
      }
    }
    for (int x = 0; x < w; x++) {
      for (int ch = 0; ch < 4; ch++) {
        size_t at = size_t(x) * 4 + size_t(ch);
        boxPass(b + at, a + at, h, w * 4, radius);
      }
    }
  }
}

}  // namespace canvas
