// The floor: the least a window showing a machine's picture costs. It opens a
// window of the given size with SDL's default renderer (as the program does:
// accelerated when there is one, no vsync), and 50 times a second fills a
// streamed texture of the machine's frame size with a new picture, clears the
// window, draws the texture over it and presents, sleeping between frames.
//
//   window_floor WIDTH HEIGHT [TEXTURE_W TEXTURE_H [SECONDS]]
//
// It runs until the window is closed, SIGTERM arrives or SECONDS pass.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL.h>

namespace {

volatile std::sig_atomic_t stop = 0;
void onTerm(int) { stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_floor WIDTH HEIGHT [TEXTURE_W TEXTURE_H [SECONDS]]\n");
    return 2;
  }
  const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  const int tw = argc > 4 ? std::atoi(argv[3]) : 320, th = argc > 4 ? std::atoi(argv[4]) : 256;
  const double seconds = argc > 5 ? std::atof(argv[5]) : 0;
  if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return 2;
  std::signal(SIGTERM, onTerm);
  std::signal(SIGINT, onTerm);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* win = SDL_CreateWindow("Floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
  SDL_Renderer* r = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE) : nullptr;
  if (win && !r) r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* tex = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, tw, th) : nullptr;
  if (!tex) {
    std::fprintf(stderr, "window_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(r, &info);
  std::printf("renderer %s\n", info.name);
  std::fflush(stdout);

  std::vector<std::uint32_t> pixels(std::size_t(tw) * std::size_t(th));
  const std::uint64_t freq = SDL_GetPerformanceFrequency(), period = freq / 50;
  const std::uint64_t start = SDL_GetPerformanceCounter();
  std::uint64_t due = start;
  for (std::uint32_t frame = 0; !stop; frame++) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) stop = 1;
    // A new picture every frame: bands that move down by a line a frame.
    for (int y = 0; y < th; y++) {
      const std::uint32_t c = ((std::uint32_t(y) + frame) & 8) ? 0xFFD7D7D7u : 0xFF0000D7u;
      std::uint32_t* row = &pixels[std::size_t(y) * std::size_t(tw)];
      for (int x = 0; x < tw; x++) row[x] = c;
    }
    SDL_UpdateTexture(tex, nullptr, pixels.data(), tw * 4);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, tex, nullptr, nullptr);
    SDL_RenderPresent(r);
    due += period;
    const std::uint64_t now = SDL_GetPerformanceCounter();
    if (seconds > 0 && double(now - start) / double(freq) >= seconds) break;
    if (now < due) {
      SDL_Delay(std::uint32_t((due - now) * 1000 / freq));
    } else if (now > due + period) {
      due = now;  // after a stall, no rush to catch up
    }
  }
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
