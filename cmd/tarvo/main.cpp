// Tarvo's entry point.
#include <cstdio>
#include <string_view>

#include "base/version.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-version" || a == "--version") {
      std::printf("Tarvo %s\n", tarvo::VersionLine().c_str());
      return 0;
    }
  }
  std::printf("Tarvo %s\n", tarvo::VersionLine().c_str());
  return 0;
}
