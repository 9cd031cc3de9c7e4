// Test helpers: loaders for the tests whose machines take no file through
// them. Include only from tests.
#pragma once

#include <string>

#include "app/input/files.hpp"

namespace tarvo::test {

// Every loader at once; each load or save fails, naming the file, and a NEX
// is refused.
class NoMedia final : public TapeFiles, public SnapshotFiles, public RecordingFiles, public NEXPrograms {
 public:
  Result<int> LoadTape(Tarvo&, const std::string& path) override { return refused(path); }
  Result<void> LoadSnapshotFormat(Tarvo&, const std::string& path, const std::string&) override {
    return refused(path);
  }
  Result<SavedSnapshot> SaveSnapshotFormat(Tarvo&, const std::string& path, const std::string&) override {
    return refused(path);
  }
  std::optional<SnapshotMismatch> Mismatch(const Error&) const override { return std::nullopt; }
  bool CardsAsked(const Error&) const override { return false; }
  std::string Refusal(const std::string& name, const Error& err) const override {
    return "The snapshot " + name + " could not be loaded: " + err.Message();
  }
  Result<i64> LoadRZX(Tarvo&, const std::string& path) override { return refused(path); }
  Outcome RunNEX(Tarvo&, const std::string& path, bool) override { return {path + " is not run in this test"}; }

  // The services, all of them this object.
  [[nodiscard]] MediaServices services() { return {*this, *this, *this, *this}; }
  // Files over these services.
  [[nodiscard]] MachineFiles files() { return MachineFiles(services()); }

 private:
  static std::unexpected<Error> refused(const std::string& path) {
    return Failf("{} is not loaded in this test", path);
  }
};

}  // namespace tarvo::test
