// Why a debug run, step or gated frame ended, and the one-line text of it.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/types.hpp"

namespace debug {

struct StopHalted {
  friend bool operator==(const StopHalted&, const StopHalted&) = default;
};
// Made by no run of the engine: for callers that end a run themselves.
struct StopEnded {
  friend bool operator==(const StopEnded&, const StopEnded&) = default;
};
struct StopBreakpoint {
  u16 Addr = 0;
  friend bool operator==(const StopBreakpoint&, const StopBreakpoint&) = default;
};
struct StopStepsDone {
  int Count = 0;
  friend bool operator==(const StopStepsDone&, const StopStepsDone&) = default;
};
struct StopBudget {
  i64 Steps = 0;
  friend bool operator==(const StopBudget&, const StopBudget&) = default;
};
struct StopFrameEnd {
  i64 Cycles = 0;
  friend bool operator==(const StopFrameEnd&, const StopFrameEnd&) = default;
};
struct StopWatch {
  u16 Addr = 0;
  bool Paged = false;
  int Page = 0;
  u8 Old = 0, New = 0;
  u16 PC = 0;
  // FormatPagedAddr of the watch's place ("5:1234", or "8000" unpaged).
  [[nodiscard]] std::string Where() const;
  friend bool operator==(const StopWatch&, const StopWatch&) = default;
};
struct StopCondition {
  std::string Name, Cond, Value;
  u16 PC = 0;
  bool HasPC = false;
  friend bool operator==(const StopCondition&, const StopCondition&) = default;
};

using StopReason = std::variant<StopHalted, StopEnded, StopBreakpoint, StopStepsDone, StopBudget, StopFrameEnd,
                                StopWatch, StopCondition>;

// The reason as one line ("breakpoint @8000", "watch @5:1234 00->FF (by PC
// 8000)"); no reason is "stopped".
[[nodiscard]] std::string StopString(const std::optional<StopReason>& reason);

}  // namespace debug
