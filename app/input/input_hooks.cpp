/*
 * Binds the device, disk and quick-save handlers to the hooks that host input and the function
 * keys call.
 */
#include "app/input/devices.hpp"
#include "app/input/host_input.hpp"

namespace tarvo {

// The hooks hold references to m, in and mi.files, so these must outlive them and mi must not
// move.
void installInputHandlers(Tarvo& m, MachineInputState& mi, const gfx::InputState& in) {
  HostInputHooks& h = mi.hooks;
  MachineFiles& f = mi.files;
  h.handleJoystickInput = [&m, &in] { handleJoystickInput(m, InputStatePads(in)); };
  h.handleTS2068JoystickInput = [&m, &in] { handleTS2068JoystickInput(m, InputStatePads(in)); };
  h.handleMouseInput = [&m, &in] { handleMouseInput(m, in); };
  h.handleSaveDisk = [&m] { handleSaveDisk(m); };
  h.handleInsertBlankDisk = [&m] { handleInsertBlankDisk(m); };
  h.handleEjectDisk = [&m] { handleEjectDisk(m); };
  // The clock is looked up at each call, so one set later still counts.
  h.handleSaveDiskAs = [&m, &f] { handleSaveDiskAs(m, f.clock ? f.clock() : std::chrono::system_clock::now()); };
  h.handleQuickSave = [&m, &f] { handleQuickSave(m, f); };
  h.handleQuickLoad = [&m, &f] { handleQuickLoad(m, f); };
  h.handleAutoSave = [&m, &f] { handleAutoSave(m, f); };
}

}  // namespace tarvo
