// The Next's three sections of the diagnostics report.
#include <fmt/format.h>

#include "app/bar/diagnostics_report.hpp"
#include "app/bar/info_reports.hpp"
#include "app/next/devices.hpp"

namespace tarvo {

std::vector<std::string> nextDiagnosticsLines(Tarvo& m) {
  NextDevices* nx = m.memory.isNext() ? NextOf(m) : nullptr;
  if (!nx) return {};
  return {};
}

}  // namespace tarvo
