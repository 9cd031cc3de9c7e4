// The Load Binary window's state: the fields kept in range, the notes of the
// two tabs, loading, poking, stepping and the hex dump.
#include "app/debugger/gui/binary_window.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/ui/question.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

std::string baseName(std::string_view path) { return std::filesystem::path(path).filename().string(); }

bool isHexChar(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

// Rows start at offsets 0, per, 2 x per and so on, and the last one may be short. With 9 bytes
// from 0x8000 and per 4, the rows are 8000, 8004 and 8008, the last holding one byte padded to 12
// columns, so the character column stays aligned. Empty input gives no rows.
std::vector<std::string> hexDump(int start, std::span<const u8> bytes, int per) {
  // A per of 0 would leave i where it is, and the loop below would not end.
  per = std::max(per, 1);
  std::vector<std::string> lines;
  for (size_t i = 0; i < bytes.size(); i += static_cast<size_t>(per)) {
    const size_t end = std::min(bytes.size(), i + static_cast<size_t>(per));
    std::string hex, chars;
    for (size_t j = i; j < end; j++) {
      hex += fmt::format("{:02X} ", bytes[j]);
      chars += bytes[j] >= 32 && bytes[j] <= 126 ? static_cast<char>(bytes[j]) : '.';
    }
    lines.push_back(fmt::format("{:04X}  {:<{}} {}", start + static_cast<int>(i), hex, 3 * per, chars));
  }
  return lines;
}

pokeDigits pokeBytes(std::string_view digits) {
  pokeDigits out;
  // Relies on isHexChar having passed both digits. Decimal digits sort below the letters in ASCII,
  // and the 0x20 bit folds upper case to lower: 'E' is 0x45, becomes 0x65 and gives 14.
  const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  size_t i = 0;
  for (; i + 1 < digits.size(); i += 2) {
    if (!isHexChar(static_cast<unsigned char>(digits[i])) || !isHexChar(static_cast<unsigned char>(digits[i + 1])))
      break;
    out.bytes.push_back(static_cast<u8>(value(digits[i]) * 16 + value(digits[i + 1])));
  }
  // True when anything is left unread. For "3E0" the loop takes 3E and stops at i = 2 of 3, so odd
  // is set beside one whole byte.
  out.odd = i < digits.size();
  return out;
}

std::unique_ptr<binaryWindow> newBinaryWindow(Tarvo& zx, int tab) {
  auto w = std::make_unique<binaryWindow>();
  // The machine is borrowed, so it has to outlive the window.
  w->zx = &zx;
  w->tabs.Labels = {"Load file", "Peek and Poke", "Hot Memory"};
  w->tabs.Selected = std::clamp(tab, 0, 2);
  w->hot = newHotEditor(zx);
  w->file.MaxLen = 255;
  w->loadMem = newSpacePicker(zx.memory);
  w->peekMem = newSpacePicker(zx.memory);
  w->addr = newHexBox(4, 0x8000);
  w->startChk.Label = "Start at";
  w->start = newHexBox(4, 0x8000);
  w->pAddr = newHexBox(4, 0x8000);
  w->pBytes.MaxLen = 128;
  w->pBytes.Accept = isHexChar;
  w->keepInRange();
  // Taken after keepInRange, so the signature records the fields as that call leaves them.
  w->sig = w->inputsSig();
  w->setButtons();
  return w;
}

// Rebuilds the bar from the can... flags, so it has to run after they change; the last value of an
// entry is Disabled, hence the negation.
void binaryWindow::setButtons() {
  switch (tabs.Selected) {
    case 0:
      buttons.Buttons = {{"browse", "Browse..."}, {"load", "Load", 0, false, !canLoad}, {"close", "Close"}};
      break;
    case 1:
      buttons.Buttons = {{"poke", "Poke", 0, false, !canPoke},
                         {"back", "Back", 0, false, !canBack},
                         {"next", "Forward", 0, false, !canNext},
                         {"close", "Close"}};
      break;
    default: buttons.Buttons = {{"close", "Close"}}; break;
  }
}

// Runs before the fields are read, since a new space can be smaller than the old one: in a 16K
// bank, address 8000 becomes 3FFF.
void binaryWindow::keepInRange() {
  addr.keep(loadMem.size() - 1);
  pAddr.keep(peekMem.size() - 1);
  start.keep(0xFFFF);
  // The program counter addresses the CPU's view, so choosing a page (0 and up; the CPU space is
  // negative) unticks the start option and locks it.
  if (loadMem.page() >= 0) {
    startChk.Checked = false;
    startChk.Disabled = true;
  } else {
    startChk.Disabled = false;
  }
  start.TextField.Disabled = !startChk.Checked;
  // The start address mirrors the load address until it has been edited. The Active test keeps
  // this from overwriting digits while they are being typed.
  if (!start.Active() && !startTouched) start.show(addr.value());
}

// One string for the inputs that a kept result message belongs to. An input left out here could
// change while the old message stayed on show.
std::string binaryWindow::inputsSig() const {
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", file.Text, loadMem.cur, addr.TextField.Text, startChk.Checked,
                     start.TextField.Text, peekMem.cur, pAddr.TextField.Text, pBytes.Text);
}

void binaryWindow::refreshState() {
  // Goes first because it may rewrite a field itself, and the signature has to see the settled
  // text.
  keepInRange();
  if (std::string s = inputsSig(); s != sig) {
    result.clear();
    resultRefused = false;
    sig = std::move(s);
  }
  if (tabs.Selected == 0) loadState();
  if (tabs.Selected == 1) peekState();
  setButtons();
}

// Asks the memory for a verdict without writing. An empty string means the bytes fit and can be
// written.
std::string binaryWindow::problem(int page, int address, int count) const {
  const Result<void> ok =
      page < 0 ? zx->memory.checkPokeMap(address, count) : zx->memory.checkPokePage(page, address, count);
  if (ok) return "";
  std::string text = ok.error().Message();
  // The error text speaks of naming a page; in the window that is done with the Memory selector,
  // so the phrase is swapped.
  static constexpr std::string_view kFrom = "(name a RAM page instead)";
  if (const size_t at = text.find(kFrom); at != std::string::npos)
    text.replace(at, kFrom.size(), "(choose a RAM page in Memory)");
  return text;
}

void binaryWindow::loadState() {
  canLoad = false;
  refused = false;
  const std::string name(TrimSpace(file.Text));
  // A kept message wins over the checks. As canLoad is already false, Load stays disabled after a
  // failed load until an input changes.
  if (!result.empty()) {
    note = result;
    refused = resultRefused;
    return;
  }
  if (name.empty()) {
    note = "Name a file, or choose one with Browse...";
    return;
  }
  // Set ahead of the checks so that each early return below reports a refusal; cleared once the
  // last check has passed.
  refused = true;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(name, ec);
  if (ec || !std::filesystem::exists(st)) {
    const std::error_code why = ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
    note = fmt::format("{}: {}", baseName(name), plainError(Error(ToLower(why.message()))));
    return;
  }
  if (std::filesystem::is_directory(st)) {
    note = fmt::format("{} is a folder, not a file.", baseName(name));
    return;
  }
  const std::uintmax_t size = std::filesystem::file_size(name, ec);
  if (ec) {
    note = fmt::format("{}: {}", baseName(name), plainError(Error(ToLower(ec.message()))));
    return;
  }
  if (size == 0) {
    note = fmt::format("{} is empty.", baseName(name));
    return;
  }
  const int address = addr.value();
  // Caps the size at what an int holds, so a huge file cannot turn into a negative count.
  const int count = static_cast<int>(std::min<std::uintmax_t>(size, INT_MAX));
  if (std::string p = problem(loadMem.page(), address, count); !p.empty()) {
    note = std::move(p);
    return;
  }
  refused = false;
  canLoad = true;
  // The end address is inclusive: 6912 bytes at 0x4000 end at 0x5AFF.
  note = fmt::format("{}, from 0x{:04X} to 0x{:04X}.", CountOf(size, "byte"), address, address + count - 1);
  if (startChk.Checked) note += fmt::format(" Then the program counter is set to 0x{:04X}.", start.value());
}

// Lays the pages end to end, so a step can cross from one to the next. With 8K pages, page 1
// address 0x0040 is position 0x2040. The first entry of spaces is the CPU view, so it is not
// counted as a page.
peekPlace binaryWindow::peekLinear() const {
  const int address = pAddr.value();
  if (peekMem.page() < 0) return {address, 0x10000};
  const i64 size = peekMem.size();
  const i64 count = static_cast<i64>(peekMem.spaces.size()) - 1;
  return {peekMem.page() * size + address, size * count};
}

void binaryWindow::peekState() {
  const int address = pAddr.value();
  const int n = std::max(1, rows) * std::max(1, per);
  const int page = peekMem.page();
  std::vector<u8> bytes;
  if (page < 0) {
    bytes = zx->memory.PeekMap(address, n);
    dumpAt = "the memory as the CPU sees it";
  } else {
    // A refused read leaves bytes empty, and so the dump too.
    if (auto b = zx->memory.PeekPage(page, address, n)) bytes = std::move(*b);
    dumpAt = fmt::format("{} {:X}", zx->memory.isNext() ? "page" : "bank", page);
  }
  dump = hexDump(address, bytes, std::max(1, per));
  const peekPlace at = peekLinear();
  canBack = at.position > 0;
  canNext = at.position + n < at.total;

  canPoke = false;
  refused = false;
  const pokeDigits pk = pokeBytes(pBytes.Text);
  if (!result.empty()) {
    note = result;
    refused = resultRefused;
  } else if (pBytes.Text.empty()) {
    note = "Type the bytes to write as hex digits, two to a byte.";
  } else if (!pk.bytes.empty()) {
    // Checked before the odd digit, so a bad address is reported as soon as one byte is complete.
    if (std::string p = problem(page, address, static_cast<int>(pk.bytes.size())); !p.empty()) {
      note = std::move(p);
      refused = true;
    } else if (pk.odd) {
      note = "One digit more makes the last byte: two digits to a byte.";
    } else {
      canPoke = true;
      note = fmt::format("{} to write at 0x{:04X}.", CountOf(pk.bytes.size(), "byte"), address);
    }
  } else {
    note = "A byte is two digits: one more.";
  }
}

int binaryWindow::doButton(std::string_view id) {
  if (id == "close") return 1;
  if (id == "browse") openBrowse();
  if (id == "load" && doLoad()) return 1;
  if (id == "poke") doPoke();
  if (id == "back") doStep(-1);
  if (id == "next") doStep(1);
  return 0;
}

bool binaryWindow::doLoad() {
  if (!canLoad) return false;
  const std::string name(TrimSpace(file.Text));
  // -1 tells the loader that no start address was asked for.
  const int startAt = startChk.Checked ? start.value() : -1;
  // canLoad reflects the last refresh, and the paging may have changed since, so the loader's own
  // refusal is still handled.
  auto res = zx->LoadBINAt(name, loadMem.page(), addr.value(), startAt);
  if (!res) {
    result = note = "Not loaded: " + plainError(res.error());
    resultRefused = refused = true;
    canLoad = false;
    sig = inputsSig();
    return false;
  }
  said = fmt::format("{}: {}", baseName(name), *res);
  fmt::print("Binary: {}\n", said);
  std::fflush(stdout);
  return true;
}

void binaryWindow::doPoke() {
  if (!canPoke) return;
  const pokeDigits pk = pokeBytes(pBytes.Text);
  const int address = pAddr.value();
  const Result<void> ok = peekMem.page() < 0 ? zx->memory.PokeMap(address, pk.bytes)
                                             : zx->memory.PokePage(peekMem.page(), address, pk.bytes);
  if (!ok) {
    result = note = "Not written: " + plainError(ok.error());
    resultRefused = refused = true;
    canPoke = false;
    sig = inputsSig();
    return;
  }
  fmt::print("Poke: {} at 0x{:04X}\n", CountOf(pk.bytes.size(), "byte"), address);
  std::fflush(stdout);
  pBytes.Text.clear();
  // Emptying the byte field changes the inputs. Without a new signature the next refreshState
  // would take that for an edit and drop the message set below.
  sig = inputsSig();
  result = fmt::format("{} written at 0x{:04X}.", CountOf(pk.bytes.size(), "byte"), address);
  resultRefused = false;
}

void binaryWindow::doStep(int direction) {
  const int n = std::max(1, rows) * std::max(1, per);
  const peekPlace at = peekLinear();
  // Stops at both ends of the space. From page 0 address 0x1F80, a step of 12 x 16 = 192 bytes
  // gives 0x2040, which the division below turns into page 1, address 0x0040.
  const i64 to = std::clamp<i64>(at.position + static_cast<i64>(direction) * n, 0, at.total - 1);
  if (peekMem.page() < 0) {
    pAddr.show(static_cast<int>(to));
    return;
  }
  const i64 size = peekMem.size();
  peekMem.cur = static_cast<int>(to / size) + 1;  // the spaces after the CPU space are pages 0, 1, ...
  pAddr.show(static_cast<int>(to % size));
}

void binaryWindow::openBrowse() {
  blurAll();
  kovui::DialogConfig cfg;
  cfg.Mode = kovui::ModeOpen;
  cfg.Title = "Open a Binary";
  const std::filesystem::path typed(std::string(TrimSpace(file.Text)));
  std::error_code ec;
  const std::filesystem::path folder = typed.parent_path();
  // A bare file name has no parent folder, so the dialog starts in the current directory, as it
  // does when the typed folder does not exist.
  cfg.StartDir = !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder.string() : ".";
  browse = kovui::NewDialog(std::move(cfg));
}

}  // namespace tarvo
