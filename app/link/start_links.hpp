// The links of a run's machines: one per -listen port, made at start-up.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/link/link.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"

namespace tarvo {

inline constexpr u16 kLinkDataPort = 0x4000;
inline constexpr u16 kLinkControlPort = 0x4001;

// Makes machine i's link listening on host:ports[i] and sets it as the
// machine's link, in machine order. When one cannot listen, the links
// opened so far are closed and the error is "machine %d: <why>". No ports,
// no links.
[[nodiscard]] Result<std::vector<std::unique_ptr<Link>>> startLinks(std::span<Tarvo* const> machines,
                                                                    std::string_view host, std::span<const int> ports);

}  // namespace tarvo
