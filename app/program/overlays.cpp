#include "app/program/overlays.hpp"

namespace tarvo {

void toastBoard::Draw(i64 w, i64 h, float dt) {
  if (!shown) return;
  shown->Update(seq, text, w, h, dt);
  shown->Draw(w, h);
}

void drawOverlays(const overlayLayers& l, int w, int h) {
  for (const auto* layer : {&l.playButton, &l.tapeDeck, &l.demo, &l.deck, &l.console, &l.drawer, &l.bar,
                            &l.dropChoice, &l.manualAsk})
    if (*layer) (*layer)(w, h);
}

void openDroppedFiles(dropTarget& t, const std::vector<std::string>& given, bool shift, int position) {
  Tarvo& m = t.current();
  // Without a bar plain drops ask and Shift drops run.
  int plain = 0, shifted = 2;
  if (t.bar) {
    plain = t.bar->dropPlain;
    shifted = t.bar->dropShift;
    for (const std::string& p : given) t.bar->noteRecentFile(m, p);
  }
  std::vector<std::string> paths;
  for (const std::string& p : given)
    if (!t.takeFile || !t.takeFile(p, position < 0)) paths.push_back(p);
  if (paths.empty()) return;
  std::vector<std::string> toCard, toAsk, toLoad;
  if (t.planDrop) {
    // Files go to the card only on a Next with a card in its second slot: its
    // floppy controller, on by default, is no card.
    const bool idle = t.atIdlePrompt && t.atIdlePrompt(m);
    const bool slot2 = t.hasSlot2Card && t.hasSlot2Card(m);
    t.planDrop(paths, idle, slot2, shift, plain, shifted, toCard, toAsk, toLoad);
  } else {
    toLoad = paths;
  }
  for (const std::string& p : toLoad) {
    const std::string sentence = loadDroppedFile(m, *t.files, p);
    if (!sentence.empty() && t.say) t.say(sentence);
  }
}

}  // namespace tarvo
