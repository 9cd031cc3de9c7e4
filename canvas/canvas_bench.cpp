// The costs a frame pays: the anti-aliased rounded-rectangle mesh, the
// triangulation of a flattened path, and building one soft shadow.
#include <benchmark/benchmark.h>

#include "canvas/mesh.hpp"
#include "canvas/path.hpp"
#include "canvas/raster.hpp"

namespace canvas {
namespace {

void BM_RoundRectFillMesh(benchmark::State& state) {
  meshPaint paint;
  paint.colour = {40, 90, 200, 255};
  Mesh mesh;
  for (auto _ : state) {
    mesh.clear();
    roundRectFill(mesh, {10, 10, 300, 60}, float(state.range(0)), 0, true, paint);
    benchmark::DoNotOptimize(mesh.data());
  }
  state.counters["triangles"] = double(mesh.size() / 3);
}
BENCHMARK(BM_RoundRectFillMesh)->Arg(6)->Arg(30);

void BM_TriangulateRoundRect(benchmark::State& state) {
  subPath pts = tessellateRoundRect(10, 10, 300, 60, 12, identityMatrix);
  for (auto _ : state) benchmark::DoNotOptimize(triangulate(pts));
}
BENCHMARK(BM_TriangulateRoundRect);

void BM_BuildShadow(benchmark::State& state) {
  const int b = 8, m = 2 * b;
  for (auto _ : state) {
    Picture pic = rasterRoundRect(120 + 2 * m, 40 + 2 * m, {float(m), float(m), 120, 40}, 6, {0, 0, 0, 255});
    blurPicture(pic, b / 2);
    benchmark::DoNotOptimize(pic.rgba.data());
  }
}
BENCHMARK(BM_BuildShadow);

}  // namespace
}  // namespace canvas
