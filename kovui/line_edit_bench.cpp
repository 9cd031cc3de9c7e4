// One frame of a focused text field holding a long line: the caret moved,
// the view kept on it and the field drawn, as after a large paste.
#include <string>

#include <benchmark/benchmark.h>

#include "kovui/recording_renderer.hpp"
#include "kovui/text_field.hpp"

namespace {

void BM_TextFieldLongLine(benchmark::State& state) {
  kovui::RecordingRenderer r;
  const kovui::TextWidthFn tw = kovui::WidthAt(r, 1);
  kovui::TextField f;
  f.Text = std::string(std::size_t(state.range(0)), 'x');
  const kovui::Rect area{0, 0, 400, 20};
  kovui::Input click;
  click.LeftPressed = click.LeftDown = true;
  click.MouseX = 200, click.MouseY = 5;
  (void)f.Update(area, 16, tw, click);  // focus the field
  kovui::Input left;
  left.Keys = {kovui::Key::Left};
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.Update(area, 16, tw, left));
    f.Draw(r, area, 1, kovui::Theme{});
    r.Reset();
  }
}
BENCHMARK(BM_TextFieldLongLine)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
