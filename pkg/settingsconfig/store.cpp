// Loading settings.json over the built-in default, and saving it.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace settingsconfig {

namespace {

// A settings file larger than this is not read (it holds at most a few hundred paths).
constexpr size_t kMaxFileSize = 16 << 20;

constexpr std::string_view kLeftAsItIs = " (it is left as it is, and changes in this run are not saved)";

tarvo::Error errnoError(int err) { return tarvo::Error(std::generic_category().message(err)); }

// Makes folder and its missing parents with mode 0755.
tarvo::Result<void> makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path sofar;
  for (const auto& part : folder) {
    sofar /= part;
    if (::mkdir(sofar.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return tarvo::Fail(errnoError(errno));
  }
  // The last component may exist as something other than a folder.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return tarvo::Fail(errnoError(errno));
  if (!S_ISDIR(st.st_mode)) return tarvo::Fail(errnoError(ENOTDIR));
  return {};
}

tarvo::Result<void> writeAll(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return tarvo::Fail(errnoError(errno));
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return tarvo::Fail(errnoError(err));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return tarvo::Fail(errnoError(errno));
  return {};
}

// Writes the record to path through path.tmp.
tarvo::Result<void> saveFile(const std::string& path, const Settings& settings) {
  auto data = Encode(settings);
  if (!data) return tarvo::Fail(data.error());
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && folder != ".") {
    if (auto r = makeFolders(folder); !r)
      return tarvo::Fail(tarvo::Wrap("could not create " + folder.string(), r.error()));
  }
  const std::string tmp = path + ".tmp";
  if (auto r = writeAll(tmp, *data); !r) {
    ::unlink(tmp.c_str());
    return tarvo::Fail(tarvo::Wrap("could not write " + tmp, r.error()));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return tarvo::Fail(tarvo::Wrap("could not replace " + path, errnoError(err)));
  }
  return {};
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// The problems that make the document unusable by the schema, each as
// "path: message"; none when it passes.
std::vector<std::string> schemaProblems(const nlohmann::ordered_json& doc, const std::vector<std::string>& themeNames,
                                        const std::vector<std::string>& fontNames) {
  std::vector<std::string> out;
  auto value = validation::FromJSON(doc);
  if (!value) return out;
  auto run = validation::ValidateWithMode(*value, *Schema(themeNames, fontNames), validation::ValidationMode::Strict);
  if (!run)
    for (const validation::FieldError& e : run.error().Fields.Errors) out.push_back(e.Error());
  return out;
}

// Replaces an unusable file with the default; the old one is first moved to
// <path>.bad when setAside. A file that cannot be moved aside is left alone.
// The problems, when there are any, follow the message one a line, each
// indented by two spaces, so that none runs into another or into the message.
void recreate(Result& res, const Settings& def, bool setAside, const std::string& reason,
              const std::vector<std::string>& problems = {}) {
  const std::string& path = res.DiskPath;
  const std::string bad = path + ".bad";
  bool moved = false;
  std::string message = fmt::format("{} {}: using the built-in default", path, reason);
  std::string list;
  for (const std::string& p : problems) list += "\n  " + p;
  if (setAside) {
    if (::rename(path.c_str(), bad.c_str()) != 0) {
      // Overwriting it would destroy what the user may want back.
      res.Warning = message + std::string(kLeftAsItIs) + list;
      res.SaveRefused = true;
      return;
    }
    moved = true;
  }
  if (auto r = saveFile(path, def); !r) {
    res.Warning = fmt::format("{} (and it could not be recreated: {}){}", message, r.error(), list);
    return;
  }
  res.Recreated = true;
  message += ", and recreated the file";
  if (moved) {
    res.Warning = fmt::format("{}; the old one is {}{}", message, bad, list);
  } else {
    res.Note = message + list;
  }
}

}  // namespace

tarvo::Result<Result> Load(std::string_view path, std::string_view defaultDocument,
                           const std::vector<std::string>& themeNames, const std::vector<std::string>& fontNames) {
  Result res;
  res.DiskPath = std::string(path);
  auto def = parseAndValidate(defaultDocument, themeNames, fontNames);
  if (!def) return tarvo::Fail(tarvo::Wrap("built-in default settings.json is itself invalid", def.error()));
  res.Settings = *def;
  if (path.empty()) return res;

  auto read = tarvo::ReadFile(res.DiskPath, kMaxFileSize);
  if (!read) {
    if (tarvo::Is(read.error(), tarvo::ErrNotExist)) return res;
    // The file may hold choices the user wants; saving over it would lose them.
    res.Warning = fmt::format("{}: {}{}", res.DiskPath, read.error(), kLeftAsItIs);
    res.SaveRefused = true;
    return res;
  }
  const std::string content(read->begin(), read->end());

  auto parsed = validation::ParseJSON(content);
  if (!parsed) {
    if (blank(content)) {
      recreate(res, *def, false, "was empty");
    } else {
      recreate(res, *def, true, fmt::format("is not valid JSON: {}", parsed.error()));
    }
    return res;
  }
  const nlohmann::ordered_json& doc = *parsed;
  // Nesting that the checks could not walk is no usable settings file.
  if (auto v = validation::FromJSON(doc); !v) {
    recreate(res, *def, true, fmt::format("is not valid JSON: {}", v.error()));
    return res;
  }
  if (doc.is_null() || (doc.is_object() && doc.empty())) {
    recreate(res, *def, false, "had no settings in it");
    return res;
  }
  if (!doc.is_object()) {
    recreate(res, *def, true, "is not a JSON object");
    return res;
  }

  // The file's keys replace the default's whole; the rest keep the default's values.
  nlohmann::ordered_json merged = *validation::ParseJSON(defaultDocument);  // it parsed above
  for (auto it = doc.begin(); it != doc.end(); ++it) merged[it.key()] = it.value();
  // A file the schema refuses is said with its problems one a line.
  if (auto problems = schemaProblems(merged, themeNames, fontNames); !problems.empty()) {
    recreate(res, *def, true, "is not usable", problems);
    return res;
  }
  auto rec = parseAndValidate(merged.dump(), themeNames, fontNames);
  if (!rec) {
    recreate(res, *def, true, fmt::format("is not usable: {}", rec.error()));
    return res;
  }
  res.Settings = std::move(*rec);
  res.FromDisk = true;
  return res;
}

tarvo::Result<void> Save(const Result& loaded, const Settings& settings) {
  if (loaded.SaveRefused) {
    return tarvo::Fail(
        tarvo::Error(ErrSaveRefused,
                     fmt::format("{} was left as it is at start; changes in this run are not saved", loaded.DiskPath)));
  }
  if (loaded.DiskPath.empty()) return {};
  return saveFile(loaded.DiskPath, settings);
}

}  // namespace settingsconfig
