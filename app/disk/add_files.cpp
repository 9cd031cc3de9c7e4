// Host files copied onto a disk image file.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/disk/disk_images.hpp"
#include "pkg/diskimg/diskimg.hpp"

namespace tarvo {

std::string diskName(const std::string& hostPath) {
  const std::string base = std::filesystem::path(hostPath).filename().string();
  const auto dot = base.rfind('.');
  std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : base.substr(dot + 1);
  stem.resize(std::min<std::size_t>(stem.size(), 8));
  ext.resize(std::min<std::size_t>(ext.size(), 3));
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  return ext.empty() ? upper(stem) : upper(stem) + "." + upper(ext);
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
