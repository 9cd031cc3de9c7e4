// The joystick and mouse interfaces on the port decoder's side: the gamepads'
// kinds per joystick mode, the Kempston bytes and joystick keys built from
// them, and the Kempston and AMX mice.
#include <cmath>

#include "app/machine/ports.hpp"

namespace tarvo {

namespace {

// Keys of the Sinclair and cursor joysticks, as digits: left, right, down,
// up, fire.
struct KeySet {
  int left, right, down, up, fire;
};
constexpr KeySet kSinclair1{6, 7, 8, 9, 0};
constexpr KeySet kSinclair2{1, 2, 3, 4, 5};
constexpr KeySet kCursor{5, 8, 6, 7, 0};

// Presses digit key d: 1-5 sit on half-row 3 (bits 0-4), 0 and 9-6 on
// half-row 4 (bits 0-4).
void pressDigit(std::array<u8, 8>& rows, int d) {
  if (d >= 1 && d <= 5)
    rows[3] |= u8(1u << (d - 1));
  else
    rows[4] |= u8(1u << (d == 0 ? 0 : 10 - d));
}

void pressKeys(std::array<u8, 8>& rows, const KeySet& k, const JoystickState& s) {
  if (s.Left) pressDigit(rows, k.left);
  if (s.Right) pressDigit(rows, k.right);
  if (s.Down) pressDigit(rows, k.down);
  if (s.Up) pressDigit(rows, k.up);
  if (s.Fire) pressDigit(rows, k.fire);
}

u8 kempstonByte(const JoystickState& s, bool next, bool megaDrive) {
  u8 b = 0;
  if (s.Right) b |= 0x01;
  if (s.Left) b |= 0x02;
  if (s.Down) b |= 0x04;
  if (s.Up) b |= 0x08;
  if (s.Fire) b |= 0x10;
  if (next && s.Fire2) b |= 0x20;
  if (megaDrive && s.A) b |= 0x40;
  if (megaDrive && s.Start) b |= 0x80;
  return b;
}

// A Next joystick mode value (0-7) as a pad kind.
JoystickKind nextKind(int mode) {
  constexpr JoystickKind kinds[8] = {JoystickKind::Sinclair2,  JoystickKind::Kempston1, JoystickKind::Cursor,
                                     JoystickKind::Sinclair1,  JoystickKind::Kempston2, JoystickKind::MegaDrive1,
                                     JoystickKind::MegaDrive2, JoystickKind::None};
  return kinds[mode & 7];
}

// A Next register read through the register port hooks, leaving the
// selected register as it was.
u8 nextRegister(NextPortHooks& next, u8 reg) {
  const u8 selected = next.nextRegSelected();
  next.nextRegSelect(reg);
  const u8 v = next.nextRegReadSelected();
  next.nextRegSelect(selected);
  return v;
}

// Adds the whole part of rem + d to counter (truncated toward zero, with
// the given sign), keeping the fraction in rem.
void carry(float& rem, float d, u8& counter, int sign) {
  const float r = rem + d;
  const float whole = std::trunc(r);
  counter = u8(counter + sign * int(whole));
  rem = r - whole;
}

}  // namespace

std::pair<JoystickKind, JoystickKind> SpectrumIO::joystickKinds() {
  using K = JoystickKind;
  switch (JoystickMode(joystickMode)) {
    case JoystickMode::Kempston: return {K::Kempston1, K::None};
    case JoystickMode::Kempston2: return {K::Kempston2, K::None};
    case JoystickMode::KempstonBoth: return {K::Kempston1, K::Kempston2};
    case JoystickMode::Sinclair1: return {K::Sinclair1, K::None};
    case JoystickMode::Sinclair2: return {K::Sinclair2, K::None};
    case JoystickMode::SinclairBoth: return {K::Sinclair1, K::Sinclair2};
    case JoystickMode::Cursor: return {K::Cursor, K::None};
    case JoystickMode::Next: {
      if (!next) return {K::None, K::None};
      const u8 r = nextRegister(*next, 0x05);
      const int pad0 = ((r >> 1) & 0x04) | (r >> 6);
      const int pad1 = ((r << 1) & 0x04) | ((r >> 4) & 0x03);
      return {nextKind(pad0), nextKind(pad1)};
    }
    default: return {K::None, K::None};
  }
}

void SpectrumIO::applyJoystick(const JoystickState& pad0, const JoystickState& pad1) {
  joyPressed = {};
  u8 port1 = 0, port2 = 0;
  const bool onNext = isNext();
  const auto [kind0, kind1] = joystickKinds();
  const std::pair<JoystickKind, const JoystickState*> pads[] = {{kind0, &pad0}, {kind1, &pad1}};
  for (const auto& [kind, s] : pads) {
    switch (kind) {
      case JoystickKind::Kempston1: port1 |= kempstonByte(*s, onNext, false); break;
      case JoystickKind::Kempston2: port2 |= kempstonByte(*s, onNext, false); break;
      case JoystickKind::MegaDrive1: port1 |= kempstonByte(*s, onNext, true); break;
      case JoystickKind::MegaDrive2: port2 |= kempstonByte(*s, onNext, true); break;
      case JoystickKind::Sinclair1: pressKeys(joyPressed, kSinclair1, *s); break;
      case JoystickKind::Sinclair2: pressKeys(joyPressed, kSinclair2, *s); break;
      case JoystickKind::Cursor: pressKeys(joyPressed, kCursor, *s); break;
      case JoystickKind::None: break;
    }
  }
  kempstonState = port1;
  kempston2State = port2;
}

void SpectrumIO::SetMouseState(bool left, bool right, bool middle, float dx, float dy, float wheel) {
  if (mouseMode == MouseMode::Kempston) {
    carry(mouseRemX, dx, kempstonMouseX, 1);
    carry(mouseRemY, dy, kempstonMouseY, -1);  // the host mouse going down lowers Y
    if (isNext()) {
      carry(mouseWheelRem, wheel, mouseWheel, 1);
      if (next && (nextRegister(*next, 0x0A) & 0x08)) std::swap(left, right);
    }
    u8 b = 0xFF;
    if (right) b &= u8(~0x01);
    if (left) b &= u8(~0x02);
    if (middle) b &= u8(~0x04);
    // The Next's byte: three active-low buttons, bit 3 clear, the wheel
    // counter in bits 4-7.
    if (isNext()) b = u8((b & 0x07) | ((mouseWheel & 0x0F) << 4));
    kempstonMouseButtons = b;
    return;
  }
  if (mouseMode != MouseMode::AMX) return;
  amxMouseButtons = u8((left ? 0x80 : 0) | (right ? 0x40 : 0) | (middle ? 0x20 : 0));
  auto queue = [this](u8 vector, u8 portValue) {
    if (amxIntQueue.size() >= kAMXQueueMax) amxIntQueue.erase(amxIntQueue.begin());
    amxIntQueue.push_back({vector, portValue});
  };
  auto steps = [&](float& rem, float d, u8 vector) {
    rem += d;
    // Requests beyond the queue's length would only push older ones out.
    if (std::fabs(rem) > float(kAMXQueueMax + 1)) rem = std::fmod(rem, 1.0f) + std::copysign(float(kAMXQueueMax), rem);
    while (rem >= 1) {
      rem -= 1;
      queue(vector, 0);
    }
    while (rem <= -1) {
      rem += 1;
      queue(vector, 1);
    }
  };
  steps(mouseRemX, dx, 0xD2);
  steps(mouseRemY, dy, 0xD0);
}

}  // namespace tarvo
