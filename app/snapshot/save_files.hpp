// The file writing that every save of the own format shares: the clock, the
// image written through a temporary file renamed over the target, and the
// sidecar written only over nothing or over a sidecar of ours.
#pragma once

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "app/snapshot/own.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/metadata.hpp"

namespace tarvo {

// The file a save in the format of extension ext (".tvs", ".sna", ".z80")
// writes: path, with ext appended unless it ends so (exact case).
[[nodiscard]] std::string savePath(const std::string& path, std::string_view ext);

// The real-time clock.
[[nodiscard]] std::timespec realNow();

// Writes bytes into a new temporary file beside path and renames it over
// path. On any failure the temporary file is removed and path is untouched;
// the error is createContext or writeContext wrapping the cause.
[[nodiscard]] Result<void> writeReplacing(const std::string& path, std::span<const u8> bytes, mode_t mode,
                                          const SaveEnv& env, const char* createContext, const char* writeContext);

// Writes the sidecar (two-space indentation, permission 0644) unless the
// file at its path is someone else's; failures are printed as warnings.
void writeSidecar(const std::string& path, const snapshot::SnapshotMetadata& meta, const SaveEnv& env);

}  // namespace tarvo
