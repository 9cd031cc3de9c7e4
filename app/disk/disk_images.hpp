// Disk image files as the program handles them outside the drive: host files
// copied onto a disk image, and the images of a folder described for a list.
//
//   auto names = addFilesToDisk("game.dsk", {"loader.bin"});  // {"LOADER.BIN"}
//   for (const diskEntry& e : listDisks(folder, extra)) ...    // size, kind or why
//
// Sections: add_files.cpp (addFilesToDisk, diskName), disk_list.cpp
// (describeDisk, listDisks). Plain functions over files; any thread.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// add_files.cpp
// The +3DOS name of a host file: the base name's stem (up to its last dot)
// cut to 8 characters and its extension to 3, upper-cased, "STEM.EXT" or
// "STEM"; a character no +3DOS name can hold (a dot of the stem, a blank,
// < > , ; : = ? * [ ], a control or non-ASCII character) becomes "_".
[[nodiscard]] std::string diskName(const std::string& hostPath);
// Copies the host files onto the disk image file, each as the bytes of a
// +3DOS file named diskName of its path (a file of that name is replaced),
// and writes the image back only when all went on. Errors: "reading the disk
// image: %w", "adding %s: %w" (the host file's base name), "saving the disk
// image: %w". Gives the names added, in order.
[[nodiscard]] Result<std::vector<std::string>> addFilesToDisk(const std::string& diskPath,
                                                              const std::vector<std::string>& hostPaths);

// disk_list.cpp
// One listed file.
struct diskEntry {
  std::string path;
  i64 size = 0;      // bytes when listed; 0 when it could not be examined
  std::string kind;  // "raw 180K", "EDSK 40x1", "DSK 40x1"; empty when not a disk
  std::string why;   // why it is not a disk; empty for a disk
};
// Larger files are not looked into.
inline constexpr i64 kMaxListedDisk = 4194304;
[[nodiscard]] diskEntry describeDisk(const std::string& path);
// The folder's *.dsk and *.DSK files (matched with case) by absolute path in
// byte order, then each existing extra path not listed yet, each described.
[[nodiscard]] std::vector<diskEntry> listDisks(const std::string& folder, const std::vector<std::string>& extra);

}  // namespace tarvo
