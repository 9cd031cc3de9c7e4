// Raw loads: the address, page and non-standard texts of the command line,
// then the bytes as a binary file and as a screen file loaded into a machine.
// The first line holds the texts (split at '|'), the rest is the file.
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "app/machine/machine.hpp"
#include "app/machine/nonstandard.hpp"
#include "app/machine/raw_loads.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(raw_loads) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::size_t nl = text.find('\n');
  const std::string_view head = text.substr(0, nl);
  const std::string_view body = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  std::vector<std::string> f = fuzz::Split(head, '|');
  f.resize(std::max<std::size_t>(f.size(), 5));
  (void)tarvo::ParseAddrSigned(f[0]);
  (void)tarvo::ParsePage(f[1]);
  auto target = tarvo::ParseLoadTarget(f[0], f[1]);
  (void)tarvo::ParseNonStandardConfig(f[2], f[3], f[4]);

  const std::string dir = "/tmp/tarvo-fuzz-" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const char* name : {"/x.bin", "/x.scr", "/x.hicol.scr"}) {
    const std::string path = dir + name;
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(body.data(), 1, body.size(), out);
      std::fclose(out);
    }
  }
  auto m = tarvo::NewTarvo(tarvo::kAudioBackendSilent);
  const auto [address, page] = target ? *target : std::pair<int, int>{0x8000, -1};
  (void)tarvo::LoadBIN(*m, dir + "/x.bin", address, -1);
  (void)tarvo::LoadSCR(*m, dir + "/x.scr");
  (void)tarvo::LoadSCR(*m, dir + "/x.hicol.scr");
  (void)page;
  return 0;
}
