/*
 * Pairs ports with machines by index up to the shorter list; the returned vector owns the links,
 * so it must outlive the machines' bare pointers to them.
 */
#include "app/link/start_links.hpp"

#include <fmt/format.h>

namespace tarvo {

Result<std::vector<std::unique_ptr<Link>>> startLinks(std::span<Tarvo* const> machines, std::string_view host,
                                                      std::span<const int> ports) {
  std::vector<std::unique_ptr<Link>> links;
  for (size_t i = 0; i < ports.size() && i < machines.size(); i++) {
    auto l = std::make_unique<Link>(kLinkDataPort, kLinkControlPort);
    if (auto ok = l->Listen(fmt::format("{}:{}", host, ports[i])); !ok) {
      for (auto& opened : links) opened->Close();
      // links[j] belongs to machines[j]; its pointer must go before the return destroys the link.
      for (size_t j = 0; j < links.size(); j++) machines[j]->io.link = nullptr;
      return Fail(Wrap(fmt::format("machine {}", i + 1), ok.error()));
    }
    machines[i]->io.link = l.get();
    links.push_back(std::move(l));
  }
  return links;
}

}  // namespace tarvo
