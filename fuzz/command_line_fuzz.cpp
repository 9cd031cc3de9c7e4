// A command line (arguments split at NUL bytes): the option parser and the
// checks of the options' own syntax. Nothing is run.
#include "app/cli/deck_options.hpp"
#include "app/cli/flagset.hpp"
#include "app/cli/next_cache_flag.hpp"
#include "app/cli/options.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(command_line) {
  const std::vector<std::string> args = fuzz::Split(fuzz::AsText(data, size), '\0');
  tarvo::CommandLine o;
  tarvo::FlagSet fs{"tarvo"};
  tarvo::declareOptions(fs, &o);
  if (!fs.Parse(args)) return 0;
  (void)o.romBin.check();
  if (auto places = tarvo::parseMulti(o.multi, o.model)) {
    const std::size_t n = places->models.size();
    (void)tarvo::parseListen(o.listen, n);
    (void)tarvo::parseAutorun(o.autorun, n);
  }
  (void)tarvo::parseLayout(o.layout);
  (void)tarvo::parseNextCacheMode(o.nextBootCache);
  return 0;
}
