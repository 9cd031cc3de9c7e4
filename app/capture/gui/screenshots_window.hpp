// The Manage Screenshots window ("SCREENSHOTS"): the pictures of the
// screenshots folder as a grid of thumbnails or as aligned rows, the chosen
// file described under the list, rename and delete through the shared
// question, and the full-window preview that shows one file large, plays a
// GIF and steps to its neighbours.
//
//   auto w = newScreenshotsWindow("screenshots", textures);   // lists the folder
//   if (w->Update(r, W, H, in) == 1) { w->close(); drop it; }  // every frame
//   w->Draw(r, W, H, theme);
//
// Sections: screenshots_window.cpp (texts, thumbnails, layout, input,
// actions, drawing), shot_preview.cpp (the preview). Window thread only: it
// owns the textures it makes.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/pictures.hpp"
#include "app/ui/question.hpp"
#include "kovui/buttons.hpp"
#include "kovui/list.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

inline constexpr int kFilterNone = 0, kFilterPoint = 1, kFilterBilinear = 2;

// The pictures' textures. The program's lives on the window's GPU renderer
// (shotTexturesGPU); tests record the calls. Handles are above 0.
class shotTextures {
 public:
  virtual ~shotTextures() = default;
  // A texture of w x h holding rgba (opaque); 0 when none could be made.
  virtual int make(int w, int h, std::span<const u8> rgba) = 0;
  virtual void update(int tex, std::span<const u8> rgba) = 0;
  virtual void setFilter(int tex, int filter) = 0;
  // The whole texture stretched over dest, untinted.
  virtual void draw(int tex, float x, float y, float w, float h) = 0;
  virtual void unload(int tex) = 0;
};

// The textures of the window's GPU renderer. A picture larger than the
// largest texture the renderer takes is shrunk on the CPU first.
[[nodiscard]] std::unique_ptr<shotTextures> shotTexturesGPU();

// A texture of the picture's size holding its pixels with every alpha 255;
// scratch is reused when it is large enough.
[[nodiscard]] int uploadTexture(shotTextures& t, const imaging::Picture& pic, std::vector<u8>& scratch);

// The texts of a file: date and time, name, extension in capitals, size.
[[nodiscard]] std::vector<std::string> screenshotCells(const screenshotFile& f);
[[nodiscard]] std::string screenshotRow(const screenshotFile& f);
[[nodiscard]] std::string screenshotCaption(const screenshotFile& f);
// "YYYY-MM-DD HH:MM:SS" in local time.
[[nodiscard]] std::string shotWhen(const screenshotFile& f);
// The sentence on a file's kind, by its extension (and for .scr its size).
[[nodiscard]] std::string shotKindSentence(const screenshotFile& f);
// The new path for a typed name, or the complaint.
[[nodiscard]] std::pair<std::string, std::string> screenshotRenameTarget(const std::string& path,
                                                                         std::string_view typed);
// "%s|%d|%d": the path, the size and the time in nanoseconds since 1970.
[[nodiscard]] std::string thumbKey(const screenshotFile& f);

struct shotThumb {
  int tex = 0;
  int w = 0, h = 0;
  bool ok = false;
  std::string why;
  long used = -1;
  bool made = false;
};

struct shotPreview {
  screenshotFile file;
  std::optional<shotPicture> pic;
  std::optional<Error> err;
  int tex = 0;
  bool made = false;
  int frame = 0;
  float clock = 0;
  int filter = kFilterNone;
  std::vector<u8> pix;

  // The name; size, date (and frames and seconds of an animation); the help line.
  [[nodiscard]] std::vector<std::string> lines() const;
};

class screenshotsWindow {
 public:
  std::string dir;
  std::vector<screenshotFile> all;
  kovui::List list = [] {
    kovui::List l;
    l.NoToolbar = true;
    l.Columns = 3;
    return l;
  }();
  kovui::ButtonBar buttons;
  std::optional<cardQuestion> ask;
  std::string note;
  std::map<std::string, shotThumb> thumbs;
  std::optional<shotPreview> view;
  long frame = 0;
  int budget = 0;
  float clock = 0;
  std::pair<int, float> click{-1, 0.0f};
  kovui::Rect panel, listArea, barArea;
  std::vector<std::string> head;
  int scale = 1, lineH = 1;
  shotTextures* textures = nullptr;  // lent by the owner; outlives the window
  std::FILE* out = stdout;           // the rename and delete lines
  std::vector<u8> scratch;

  // screenshots_window.cpp
  // 0 stay open, 1 close.
  int Update(kovui::Renderer& r, int w, int h, const kovui::Input& in);
  void Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  // Frees every texture and closes the preview.
  void close();
  void refresh();
  void setButtons();
  void layout(kovui::Renderer& r, int w, int h);
  [[nodiscard]] std::vector<std::string> headLines() const;
  void fillItems(kovui::Renderer& r);
  [[nodiscard]] std::vector<std::string> alignedRows(kovui::Renderer& r);
  [[nodiscard]] std::string captionFor(kovui::Renderer& r, const screenshotFile& f);
  [[nodiscard]] std::string detail(const screenshotFile& f) const;
  shotThumb* thumbFor(const screenshotFile& f);
  void drawThumb(kovui::Renderer& r, const screenshotFile& f, kovui::Rect at);
  void evict();
  int act(std::string_view id);  // the action of a button: 1 closes
  void updateAsk(const kovui::Input& in);
  void answer();
  void rename(const std::string& from, const std::string& to);
  void remove(const std::string& path);
  void selectPath(const std::string& path);
  [[nodiscard]] const screenshotFile* selected() const;

  // shot_preview.cpp
  void openPreview(int index);
  void closePreview();
  void updateView(const kovui::Input& in);
  void drawPreview(kovui::Renderer& r, int w, int h, const kovui::Theme& th);

 private:
  kovui::Theme theme_ = kovui::DarkTheme();
};

// A window on dir with three columns, no selection and no thumbnails; listed.
[[nodiscard]] std::unique_ptr<screenshotsWindow> newScreenshotsWindow(std::string dir, shotTextures* textures);

}  // namespace tarvo
