// The folder of the Next's boot files and the checks that a Next starts from
// it: Verify (strict, as the setup leaves the folder), Usable (lenient, for
// choosing a folder to boot from) and VerifyCard (strict, for any boot card).
#include <filesystem>
#include <system_error>

#include <re2/re2.h>

#include "base/path.hpp"
#include "base/text.hpp"
#include "pkg/nextcard/nextcard_internal.hpp"

namespace nextcard {

using tarvo::Fail;
using tarvo::Failf;
using tarvo::Wrap;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBootROM = "nextboot.rom";
constexpr std::string_view kDivMMCROM = "enNxtmmc.rom";
constexpr std::string_view kCard = "next-card.img";
constexpr u64 kROMFileBytes = 8192;

// The path exists and is not a folder.
bool exists(const std::string& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Both ROMs are there and 8K long.
Result<void> checkROMs(const Files& f) {
  for (const std::string* p : {&f.BootROM, &f.DivMMCROM}) {
    const std::string name = fs::path(*p).filename().string();
    if (!exists(*p)) return Failf("{} is missing", name);
    std::error_code ec;
    const auto size = fs::file_size(*p, ec);
    if (ec) return Failf("{} is missing", name);
    if (size != kROMFileBytes) return Failf("{} is {}, not the 8192 of an 8K ROM", name, tarvo::CountOf(size, "byte"));
  }
  return {};
}

// The firmware itself, a file of some length in the root.
bool hasFirmware(const Volume& v) {
  const Node* fw = v.Root.Find("TBBLUE.FW");
  return fw != nullptr && fw->Size != 0;
}

}  // namespace

namespace detail {

Result<std::string> defaultDirFrom(const char* xdgConfigHome, const char* home) {
  auto dir = tarvo::ConfigHomeFrom(xdgConfigHome, home);
  if (!dir) return Fail(dir.error());
  return (fs::path(*dir) / "tarvo" / "next").string();
}

}  // namespace detail

bool Files::Present() const { return exists(BootROM) && exists(DivMMCROM) && exists(Card); }

Files In(const std::string& folder) {
  const fs::path d(folder);
  return Files{folder, (d / kBootROM).string(), (d / kDivMMCROM).string(), (d / kCard).string()};
}

Result<std::string> DefaultDir() {
  // The environment is only read here, on the caller's thread.
  return detail::defaultDirFrom(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

Result<void> Verify(const std::string& folder) {
  const Files f = In(folder);
  if (auto r = checkROMs(f); !r) return r;
  auto img = OpenImage(f.Card);
  if (!img) return Failf("{} is missing", kCard);
  return VerifyCard(**img);
}

Result<void> Usable(const std::string& folder) {
  const Files f = In(folder);
  if (auto r = checkROMs(f); !r) return r;
  auto img = OpenImage(f.Card);
  if (!img) return Failf("{} is missing", kCard);
  auto vol = Open(**img);
  if (!vol) return Fail(Wrap(std::string(kCard), vol.error()));
  if (vol->ClusterCount() < kMinClusters) {
    return Failf("{} has {} clusters; the firmware wants at least {}", kCard, vol->ClusterCount(), kMinClusters);
  }
  if (!hasFirmware(*vol)) return Failf("{} has no TBBLUE.FW, the firmware", kCard);
  return {};
}

Result<void> VerifyCard(ImageReader& img) {
  auto vol = Open(img);
  if (!vol) return Fail(Wrap("the card", vol.error()));
  const geometry& g = vol->geo;
  if (g.clusterCount < kMinClusters) {
    return Failf("the card has {} clusters; the firmware wants at least {}", g.clusterCount, kMinClusters);
  }

  // Open has checked that the used part fits one copy and the image.
  const size_t fatBytes = (size_t{g.clusterCount} + 2) * 4;
  std::vector<u8> first(fatBytes);
  if (auto r = img.ReadAt(first, g.fatOffset(0)); !r) return Fail(r.error());
  if (g.fats > 1) {
    std::vector<u8> second(fatBytes);
    if (auto r = img.ReadAt(second, g.fatOffset(1)); !r) return Fail(r.error());
    if (first != second) return Failf("the card's two FAT copies differ");
  }

  u32 freeClusters = 0;
  for (size_t i = 2; i < vol->fat.size(); ++i) freeClusters += vol->fat[i] == 0 ? 1 : 0;

  std::array<u8, kSectorBytes> info{};
  if (auto r = img.ReadAt(info, (static_cast<u64>(g.start) + g.fsInfo) * kSectorBytes); !r) return Fail(r.error());
  auto le32 = [&](size_t at) {
    return u32{info[at]} | u32{info[at + 1]} << 8 | u32{info[at + 2]} << 16 | u32{info[at + 3]} << 24;
  };
  if (le32(0) != 0x41615252 || le32(484) != 0x61417272) return Failf("the card has no free space record");
  if (const u32 recorded = le32(488); recorded != 0xFFFFFFFF && recorded != freeClusters) {
    return Failf("the card's free space record says {} and the FAT has {} free", tarvo::CountOf(recorded, "cluster"),
                 freeClusters);
  }

  if (!hasFirmware(*vol)) return Failf("the card has no TBBLUE.FW, the firmware");
  const Node* cfg = vol->Root.Find("machines/next/config.ini");
  if (cfg == nullptr) return Failf("the card has no /machines/next/config.ini");
  auto text = vol->ReadFile(*cfg);
  if (!text) return Fail(text.error());
  static const RE2 kTimingZero(R"((?im)^timing=0\s*$)");
  const std::string_view body(reinterpret_cast<const char*>(text->data()), text->size());
  if (!RE2::PartialMatch(body, kTimingZero)) {
    return Failf("config.ini on the card does not say timing=0, so the firmware would stop at its video-mode test");
  }
  return {};
}

}  // namespace nextcard
