// Debugger addresses: the first line is an address text, the rest a symbol
// file read into a machine's symbols; the text is then parsed alone and
// against those symbols, and an address that parses is printed and must read
// back the same.
#include <cstdlib>
#include <sstream>

#include "fuzz/fuzz_target.hpp"
#include "pkg/debug/address.hpp"
#include "pkg/debug/symbols.hpp"

TARVO_FUZZ_TARGET(debug_address) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::size_t nl = text.find('\n');
  const std::string_view head = text.substr(0, nl);
  const std::string body(nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1));

  auto syms = debug::NewSymbols(symfile::NewTable());
  std::istringstream file(body);
  (void)syms->AddFile(file);
  (void)debug::ParseAddr(head);
  (void)debug::ParsePageNumber(head);
  (void)debug::SplitPage(head);
  (void)debug::ResolvePagedOperand(syms.get(), head);
  if (auto r = debug::ResolvePagedOperand(nullptr, head)) {
    auto back = debug::ResolvePagedOperand(nullptr, debug::FormatPagedAddr(r->first, r->second));
    if (!back || *back != *r) std::abort();
  }
  return 0;
}
