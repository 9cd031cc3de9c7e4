// Input gathering from SDL events, the clipboard, and opening web addresses.
#include "gfx/input.hpp"

#include <algorithm>
#include <cctype>

#include <sys/wait.h>
#include <unistd.h>

#include "base/quote.hpp"

namespace gfx {

namespace {

// Decodes UTF-8 typed text (SDL gives valid UTF-8; a bad byte is skipped).
void appendUTF8(std::deque<char32_t>& out, const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    char32_t c = *p;
    int n = 0;
    if (c < 0x80)
      n = 0;
    else if ((c & 0xE0) == 0xC0)
      c &= 0x1F, n = 1;
    else if ((c & 0xF0) == 0xE0)
      c &= 0x0F, n = 2;
    else if ((c & 0xF8) == 0xF0)
      c &= 0x07, n = 3;
    else {
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < n; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = c << 6 | (*p & 0x3F);
    }
    if (ok) out.push_back(c);
  }
}

}  // namespace

char32_t InputState::GetCharPressed() {
  if (chars_.empty()) return 0;
  char32_t c = chars_.front();
  chars_.pop_front();
  return c;
}

bool InputState::IsGamepadButtonDown(int pad, SDL_GameControllerButton b) const {
  if (pad < 0 || pad >= int(pads_.size())) return false;
  return SDL_GameControllerGetButton(pads_[std::size_t(pad)], b) != 0;
}

float InputState::GamepadAxis(int pad, SDL_GameControllerAxis a) const {
  if (pad < 0 || pad >= int(pads_.size())) return 0;
  return float(SDL_GameControllerGetAxis(pads_[std::size_t(pad)], a)) / 32767.0f;
}

bool InputState::IsGamepadButtonPressed(int pad, SDL_GameControllerButton b) const {
  return std::ranges::find(padPressed_, std::pair{pad, int(b)}) != padPressed_.end();
}

bool InputState::IsKeyPressedWith(SDL_Keycode k, u16 mods) const {
  return std::ranges::any_of(events_, [&](const KeyEvent& e) { return e.down && e.key == k && (e.mods & mods); });
}

int InputState::PressCount(SDL_Keycode k) const { return int(std::ranges::count(pressedOrder_, k)); }

u16 InputState::modsHeld() const {
  static constexpr std::pair<SDL_Keycode, u16> kMods[] = {
      {SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_RSHIFT, KMOD_RSHIFT}, {SDLK_LCTRL, KMOD_LCTRL}, {SDLK_RCTRL, KMOD_RCTRL},
      {SDLK_LALT, KMOD_LALT},     {SDLK_RALT, KMOD_RALT},     {SDLK_LGUI, KMOD_LGUI},   {SDLK_RGUI, KMOD_RGUI},
  };
  u16 mods = 0;
  for (const auto& [k, bit] : kMods)
    if (down_.contains(k)) mods |= bit;
  return mods;
}

void InputState::keyEvent(SDL_Keycode k, bool down, u32 ms) {
  if (down) {
    events_.push_back({k, true, modsHeld(), ms});
    down_.insert(k);
  } else {
    down_.erase(k);
    events_.push_back({k, false, modsHeld(), ms});
  }
}

// SDL reports the pointer only while it is over the window (or while a
// button held there takes it along): a report puts it in.
void InputState::pointerAt(int x, int y) {
  mouseIn_ = true;
  if (x == mouseX_ && y == mouseY_) return;
  mouseX_ = x;
  mouseY_ = y;
  path_.push_back({x, y});
}

std::vector<std::string> InputState::TakeDroppedFiles() { return std::exchange(dropped_, {}); }

void InputState::BeginFrame() {
  pressed_.clear();
  repeated_.clear();
  altPressed_.clear();
  pressedOrder_.clear();
  events_.clear();
  padPressed_.clear();
  downAtStart_ = down_;
  ++frame_;
  chars_.clear();
  typed_.clear();
  buttonsPressed_ = buttonsReleased_ = 0;
  wheel_ = 0;
  mouseDX_ = mouseDY_ = 0;
  path_.clear();
  sizeChanged = focusLost = false;
  resizedTo.clear();
}

void InputState::Handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: quit = true; break;
    case SDL_KEYDOWN: {
      const SDL_Keycode k = e.key.keysym.sym;
      // The system repeats only the key struck last, and a key going down
      // ends the repeat of the one before: a "repeat" of a key after another
      // went down (a modifier too) is a new stroke whose release before it
      // the window system took for part of a repeat (X does so with keys
      // struck within the same millisecond). Its release comes first.
      const bool repeat = e.key.repeat && k == lastStruck_;
      if (e.key.repeat && !repeat && down_.contains(k)) keyEvent(k, false, e.key.timestamp);
      if (!repeat) lastStruck_ = k;
      if (repeat) {
        repeated_.insert(k);
      } else {
        pressed_.insert(k);
        pressedOrder_.push_back(k);
        if (down_.contains(SDLK_LALT) || down_.contains(SDLK_RALT)) altPressed_.insert(k);
        keyEvent(k, true, e.key.timestamp);
      }
      down_.insert(k);
      break;
    }
    case SDL_KEYUP:
      if (down_.contains(e.key.keysym.sym)) keyEvent(e.key.keysym.sym, false, e.key.timestamp);
      break;
    case SDL_TEXTINPUT: {
      // The window system gives a key's text right after the key went down;
      // an input method may give it a frame late, before any key event.
      const std::size_t before = chars_.size();
      appendUTF8(chars_, e.text.text);
      for (std::size_t i = before; i < chars_.size(); i++)
        typed_.push_back({chars_[i], events_.empty() ? SIZE_MAX : events_.size() - 1});
      break;
    }
    case SDL_MOUSEMOTION:
      pointerAt(e.motion.x, e.motion.y);
      mouseDX_ += e.motion.xrel;
      mouseDY_ += e.motion.yrel;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = e.button.button == SDL_BUTTON_LEFT     ? 0
              : e.button.button == SDL_BUTTON_RIGHT  ? 1
              : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                     : -1;
      pointerAt(e.button.x, e.button.y);
      if (b < 0) break;
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        buttonsDown_ |= 1u << b;
        buttonsPressed_ |= 1u << b;
      } else {
        buttonsDown_ &= ~(1u << b);
        buttonsReleased_ |= 1u << b;
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      float y = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      wheel_ += y;
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
      for (std::size_t i = 0; i < pads_.size(); ++i)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads_[i])) == e.cbutton.which)
          padPressed_.emplace_back(int(i), int(e.cbutton.button));
      break;
    case SDL_CONTROLLERDEVICEADDED:
      if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) pads_.push_back(c);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      for (auto it = pads_.begin(); it != pads_.end(); ++it) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == e.cdevice.which) {
          SDL_GameControllerClose(*it);
          pads_.erase(it);
          break;
        }
      }
      break;
    case SDL_DROPFILE:
      if (e.drop.file) {
        dropped_.emplace_back(e.drop.file);
        SDL_free(e.drop.file);
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) sizeChanged = true;
      if (e.window.event == SDL_WINDOWEVENT_ENTER) mouseIn_ = true;
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) mouseIn_ = false;
      if (e.window.event == SDL_WINDOWEVENT_RESIZED) resizedTo.push_back({e.window.data1, e.window.data2});
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Key-up events do not come for keys let go while elsewhere: every
        // held key is let go here.
        while (!down_.empty()) keyEvent(*down_.begin(), false, e.window.timestamp);
        buttonsDown_ = 0;
        focusLost = true;
      }
      break;
    default: break;
  }
}

void InputState::CloseGamepads() {
  for (SDL_GameController* c : pads_) SDL_GameControllerClose(c);
  pads_.clear();
}

std::string GetClipboardText() {
  char* t = SDL_GetClipboardText();
  std::string out = t ? t : "";
  SDL_free(t);
  return out;
}

void SetClipboardText(std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); }

bool IsWebURL(std::string_view url) {
  const auto startsWith = [&](std::string_view p) {
    if (url.size() <= p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    }
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  for (unsigned char c : url) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

namespace {

tarvo::Result<void> startOpener(std::string_view url) {
  std::string arg(url);
  char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
  // Started twice removed so that the browser is never our child and no
  // zombie is left behind; the middle process is reaped here.
  pid_t pid = fork();
  if (pid < 0) return tarvo::Failf("gfx: opening {}: cannot start a process", tarvo::Quote(url));
  if (pid == 0) {
    if (fork() == 0) {
      setsid();
      execvp(argv[0], argv);
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {};
}

}  // namespace

tarvo::Result<void> OpenURL(std::string_view url) {
  if (!IsWebURL(url)) return tarvo::Failf("gfx: not a web address: {}", tarvo::Quote(url));
  return startOpener(url);
}

bool IsFileURL(std::string_view url) {
  if (url.size() <= 8 || url.substr(0, 8) != "file:///") return false;
  for (unsigned char c : url) {
    if (c < ' ' || c == 0x7F) return false;
  }
  return true;
}

std::string FileURL(std::string_view absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolutePath) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

tarvo::Result<void> OpenLocation(std::string_view url) {
  if (!IsWebURL(url) && !IsFileURL(url)) return tarvo::Failf("gfx: not a web or file address: {}", tarvo::Quote(url));
  return startOpener(url);
}

}  // namespace gfx
