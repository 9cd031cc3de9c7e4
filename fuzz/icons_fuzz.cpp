// An icon's rows of text (one per line), parsed and turned into runs and fills.
#include "app/ui/icon_text.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(icons) {
  const std::vector<std::string> lines = fuzz::Split(fuzz::AsText(data, size), '\n');
  tarvo::IconText rows{};
  for (std::size_t i = 0; i < rows.size() && i < lines.size(); ++i) rows[i] = lines[i];
  auto p = tarvo::parseIcon(rows);
  if (!p.err) {
    (void)tarvo::iconBounds(p.rows);
    (void)tarvo::iconFills(p.rows, 3, 4, 2);
  }
  return 0;
}
