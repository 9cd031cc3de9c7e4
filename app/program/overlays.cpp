#include "app/program/overlays.hpp"

#include <utility>

#include "app/deck/drop_plan.hpp"

namespace tarvo {

void drawOverlays(const overlayLayers& l, int w, int h) {
  for (const auto* layer :
       {&l.playButton, &l.tapeDeck, &l.demo, &l.deck, &l.console, &l.drawer, &l.bar, &l.dropChoice, &l.manualAsk})
    if (*layer) (*layer)(w, h);
}

namespace {

// The sentences of files loaded together, said as one toast, a line each:
// a file refused is not replaced at once by the next one's sentence.
void sayTogether(dropTarget& t, const std::vector<std::string>& sentences) {
  std::string all;
  for (const std::string& s : sentences)
    if (!s.empty()) all += (all.empty() ? "" : "\n") + s;
  if (!all.empty() && t.say) t.say(all);
}

}  // namespace

void openDroppedFiles(dropTarget& t, MachineFiles& files, const std::vector<std::string>& given, bool shift,
                      int position) {
  Tarvo& m = t.current();
  // Without a bar plain drops ask and Shift drops run.
  int plain = kDropAsk, shifted = kDropRun;
  if (t.bar) {
    plain = t.bar->dropPlain;
    shifted = t.bar->dropShift;
    for (const std::string& p : given) t.bar->noteRecentFile(m, p);
  }
  // Symbol files the console takes go no further.
  std::vector<std::string> paths;
  for (const std::string& p : given)
    if (!t.takeFile || !t.takeFile(p, position < 0)) paths.push_back(p);
  if (paths.empty()) return;
  // Files go to the card only on a Next with a card in its second slot: its
  // floppy controller, on by default, is no card.
  const bool idle = t.atIdlePrompt && t.atIdlePrompt(m);
  const bool slot2 = t.hasSlot2Card && t.hasSlot2Card(m);
  dropPlan plan = planDrop(paths, idle, slot2, shift, plain, shifted);
  if (!plan.toCard.empty() && t.drawer) (void)t.drawer->copyToCard(plan.toCard, position);
  if (!plan.toAsk.empty()) {
    if (t.dialog)
      t.dialog->open(std::move(plan.toAsk), position);
    else
      plan.toLoad.insert(plan.toLoad.begin(), plan.toAsk.begin(), plan.toAsk.end());
  }
  if (plan.toLoad.empty() || (t.drawer && t.drawer->TryDrop(plan.toLoad, position))) return;
  std::vector<std::string> said;
  for (const std::string& p : plan.toLoad) said.push_back(loadDroppedFile(m, files, p));
  sayTogether(t, said);
}

void answerDropChoice(dropTarget& t, MachineFiles& files, int answer) {
  if (answer == kDropNothing || !t.dialog) return;
  // A NEX the loader runs may open the dialog again: the answer is to the question asked.
  const std::vector<std::string> asked = std::exchange(t.dialog->files, {});
  const bool reset = t.dialog->reset;
  if (answer == kDropToCard) {
    if (t.drawer) (void)t.drawer->copyToCard(asked, t.dialog->x);
    return;
  }
  if (answer != kDropLoadRun) return;
  Tarvo& m = t.current();
  std::vector<std::string> said;
  for (const std::string& f : asked) {
    if (reset) {
      const std::string message = files.media.nex.RunNEX(m, f, true).message;
      if (t.say) t.say(message);
    } else {
      said.push_back(loadDroppedFile(m, files, f));
    }
  }
  sayTogether(t, said);
}

}  // namespace tarvo
