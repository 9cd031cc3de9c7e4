// Paged operands, the page checks and guarded reads and writes by page.
#include <algorithm>

#include "pkg/debug/engine.hpp"

namespace debug {

using tarvo::Failf;

// Page -1 stands for the processor's own memory map, where any 16-bit address will do, so only a
// real page is checked.
tarvo::Result<std::pair<int, u16>> Engine::PagedOperand(std::string_view text) const {
  auto r = ResolvePagedOperand(syms.get(), text);
  if (!r) return tarvo::Fail(r.error());
  if (r->first != -1) {
    if (auto ok = checkPage(r->first, r->second); !ok) return tarvo::Fail(ok.error());
  }
  return r;
}

tarvo::Result<void> Engine::checkPage(int page, u16 addr) const {
  if (page == -1) return {};
  debug::Pager* p = Pager();
  // Without a pager the default layout has Count 0, so both kinds of unpaged machine end in the
  // same error.
  const PageLayout info = p ? p->PageInfo() : PageLayout{};
  if (info.Count == 0) return Failf("this machine has no paged memory");
  if (page < 0 || page >= info.Count)
    return Failf("no {}: the {}s are 0 to {:X}", PageName(info.Word, page), info.Word, info.Count - 1);
  if (addr >= info.Size)
    return Failf("{:04X} is past the end of {}, which has {:04X} bytes (0000 to {:04X})", addr,
                 PageName(info.Word, page), info.Size, info.Size - 1);
  return {};
}

// Checks the start first, then that n bytes from there stay within the one page.
tarvo::Result<void> Engine::checkSpan(int page, u16 addr, int n) const {
  if (auto ok = checkPage(page, addr); !ok) return ok;
  if (page == -1) return {};
  // checkPage has passed for a page other than -1, so there is a pager to call.
  const PageLayout info = Pager()->PageInfo();
  // The sum is an int, so it cannot wrap at 16 bits. With 0x4000-byte pages, 2 bytes at 3FFE fit
  // exactly and 3 are refused.
  if (int{addr} + n > info.Size)
    return Failf("{} bytes at {} would pass the end of {} ({:04X} is its last byte)", n, FormatPagedAddr(page, addr),
                 PageName(info.Word, page), info.Size - 1);
  return {};
}

// An asciiz or pascal view has an Extent of 1, so just its first byte has to lie in the page.
tarvo::Result<void> Engine::CheckViewSpan(const View& view) const {
  if (!view.Paged) return {};
  return checkSpan(view.Page, view.Addr, view.Extent());
}

int Engine::PageSize() const {
  debug::Pager* p = Pager();
  return p ? p->PageInfo().Size : 0;
}

std::string Engine::PageWord() const {
  debug::Pager* p = Pager();
  return p ? p->PageInfo().Word : std::string();
}

std::vector<u8> Engine::ReadPaged(int page, u16 addr, int n) const { return Reader(page)(addr, n); }

std::vector<PageRun> Engine::ReadPagedRuns(int page, u16 addr, int n) const {
  debug::Pager* p = page == -1 ? nullptr : Pager();
  // The run is marked -1 even when a page was asked for, because there are no pages to name.
  if (!p) return {PageRun{-1, addr, ReadPaged(page, addr, n)}};
  const PageLayout info = p->PageInfo();
  std::vector<PageRun> runs;
  int offset = addr, remaining = n;
  // With 0x4000-byte pages, 5 bytes from 3FFE make a run of 2 and then a run of 3 at offset 0 of
  // the next page. After the last page the loop ends, so the runs may hold fewer than n bytes.
  for (; remaining > 0 && page < info.Count && offset < info.Size; page++, offset = 0) {
    const int take = std::min(info.Size - offset, remaining);
    runs.push_back(PageRun{page, static_cast<u16>(offset), p->PageRead(page, static_cast<u16>(offset), take)});
    remaining -= take;
  }
  return runs;
}

tarvo::Result<void> Engine::WritePaged(int page, u16 addr, std::span<const u8> bytes) {
  if (page == -1) {
    m->WriteMem(addr, bytes);
    return {};
  }
  if (auto ok = checkPage(page, addr); !ok) return ok;
  return Pager()->PageWrite(page, addr, bytes);
}

}  // namespace debug
