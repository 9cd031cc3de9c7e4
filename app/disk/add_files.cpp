// Host files copied onto a disk image file.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/disk/disk_images.hpp"
#include "pkg/diskimg/diskimg.hpp"

namespace tarvo {

namespace {

// The part of a host name as +3DOS can hold it: upper case, each character
// a +3DOS name cannot hold (a UTF-8 sequence counting as one) an underscore,
// cut to n characters.
std::string namePart(std::string_view part, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < part.size() && out.size() < n; i++) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c >= 0xC0)  // a UTF-8 lead byte: its continuation bytes go with it
      while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) i++;
    const char up = static_cast<char>(std::toupper(c < 0x80 ? c : '_'));
    out += diskimg::isNameChar(up) ? up : '_';
  }
  return out;
}

}  // namespace

std::string diskName(const std::string& hostPath) {
  const std::string base = std::filesystem::path(hostPath).filename().string();
  const auto dot = base.rfind('.');
  const std::string_view whole(base);
  const std::string stem = namePart(whole.substr(0, dot), 8);
  const std::string ext = dot == std::string::npos ? "" : namePart(whole.substr(dot + 1), 3);
  return ext.empty() ? stem : stem + "." + ext;
}

Result<std::vector<std::string>> addFilesToDisk(const std::string& diskPath,
                                                const std::vector<std::string>& hostPaths) {
  auto img = diskimg::LoadFromFile(diskPath);
  if (!img) return Fail(Wrap("reading the disk image", img.error()));
  std::vector<std::string> added;
  for (const std::string& host : hostPaths) {
    const std::string name = diskName(host);
    if (auto ok = img->ImportFile(host, name); !ok)
      return Fail(Wrap(fmt::format("adding {}", std::filesystem::path(host).filename().string()), ok.error()));
    added.push_back(name);
  }
  if (auto ok = img->SaveToFile(diskPath); !ok) return Fail(Wrap("saving the disk image", ok.error()));
  return added;
}

}  // namespace tarvo
