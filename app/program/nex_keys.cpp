/*
 * Turns the NEX runner's presses, text and pauses into steps of one KeyQueue, which Step then
 * plays onto the keyboard rows.
 */
#include "app/program/nex_keys.hpp"

#include "app/typing/key_queue.hpp"

namespace tarvo {

namespace {

class queueKeys final : public NEXKeys {
 public:
  queueKeys(int hold, int gap) : q_(hold, gap) {}
  void Press(std::string_view name) override {
    // A name that namedKey does not know queues nothing.
    if (auto keys = namedKey(name)) q_.EnqueueChord(*keys);
  }
  void Type(std::string_view text) override { (void)q_.EnqueueText(text); }
  // A step without keys, so the wait comes after everything queued before it.
  void Pause(int frames) override { q_.steps.push_back({{}, frames}); }
  [[nodiscard]] bool Queued() const override { return q_.idx < q_.steps.size(); }
  void Step(std::array<u8, 8>& keyboard) override { (void)q_.Step(keyboard); }

 private:
  KeyQueue q_;
};

}  // namespace

std::unique_ptr<NEXKeys> newQueueKeys(int hold, int gap) { return std::make_unique<queueKeys>(hold, gap); }

}  // namespace tarvo
