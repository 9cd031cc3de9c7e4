/*
 * Loads a tape file through the machine's player; one installed for the load stays even if the
 * load fails.
 */
#include "app/tape/tape_files.hpp"

#include "app/machine/machine.hpp"
#include "app/tape/tape.hpp"

namespace tarvo {

Result<int> PlayerTapeFiles::LoadTape(Tarvo& m, const std::string& path) {
  TapePlayer* tape = tapeOf(m);
  if (tape == nullptr) tape = &InstallTape(m);
  if (auto ok = tape->LoadFile(path); !ok) return Fail(ok.error());
  tape->Rewind();
  return static_cast<int>(tape->st.Blocks.size());
}

}  // namespace tarvo
