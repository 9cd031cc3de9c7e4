// The cards dialog as the bar hosts it: showing it, one frame of it, its
// answer, and the file chooser behind its Browse button.
#include <filesystem>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "kovui/dialog_fs.hpp"

namespace tarvo {
namespace {

// The dialog as one of the bar's windows; the bar runs it through
// updateCardsAsk, so update only keeps it open.
class cardsAskHost final : public cardsAskWindow {
 public:
  // The bar hands the dialog over for good: this host owns it, and the pointer from dialog() is
  // good only as long as the host lives.
  explicit cardsAskHost(std::unique_ptr<tarvo::cardsAsk> a) : ask(std::move(a)) {}
  // Not reached through updateCardsAsk, which calls update only on a window whose dialog() is
  // null.
  bool update(const kovui::Input&, kovui::Renderer&, int, int) override { return true; }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { ask->draw(r, w, h, th); }
  void choose(const std::string& path) override { ask->choose(path); }
  cardsAsk* dialog() override { return ask.get(); }
  std::unique_ptr<cardsAsk> ask;
};

}  // namespace

void appMenuBar::askForCards(std::unique_ptr<tarvo::cardsAsk> ask) {
  askForCards(std::make_unique<cardsAskHost>(std::move(ask)));
}

void appMenuBar::updateCardsAsk(Tarvo& m, const kovui::Input& in) {
  tarvo::cardsAsk* d = cardsAsk->dialog();
  const auto [w, h] = screenSize();
  if (!d) {
    // A window without a cardsAsk runs itself, and false from its update is the sign to retire it.
    if (!cardsAsk->update(in, *renderer, w, h)) retire(cardsAsk);
    return;
  }
  const tarvo::cardsAsk::Answer a = d->frame(*renderer, w, h, in);
  answerCards(m, a.kind, a.index, a.enter);
}

void appMenuBar::answerCards(Tarvo& m, int kind, int index, bool enter) {
  tarvo::cardsAsk* d = cardsAsk ? cardsAsk->dialog() : nullptr;
  if (!d) return;
  // The text and the callback are copied out first because d belongs to the window being retired
  // and must not be touched afterwards. The callback runs with the dialog already gone, and the
  // notice comes last.
  const auto cancel = [&] {
    const std::string missing = d->missingText();
    std::function<void()> onCancel = d->cancel;
    retire(cardsAsk);
    if (onCancel) onCancel();
    m.notice("Not loaded: " + missing);
  };
  if (kind == 2) return cancel();
  std::string id;
  // A button index outside the list is not an error: without enter, id stays empty and the frame
  // changes nothing.
  if (kind == 1 && index >= 0 && size_t(index) < d->buttons.size())
    id = d->buttons[size_t(index)];
  else if (enter)
    id = d->state() == cardsAskState::asking ? "Choose" : "Load";
  if (id == "Load") {
    // An empty plan keeps the dialog open, as on the first Load of a very different card, which
    // only asks for confirmation.
    auto plan = d->load();
    if (!plan) return;
    std::function<void(const cardPlan&)> done = d->done;
    retire(cardsAsk);
    if (done) done(*plan);
  } else if (id == "Cancel") {
    cancel();
  } else if (id == "Choose") {
    // Choose acts only while asking and only on a usable row; otherwise the press is ignored.
    if (d->state() == cardsAskState::asking && d->list.Selected >= 0 && size_t(d->list.Selected) < d->rows.size() &&
        d->rows[size_t(d->list.Selected)].usable)
      d->choose(d->rows[size_t(d->list.Selected)].path);
  } else if (id == "Browse...") {
    openChooseCardDialog();
  } else if (id == "Choose another") {
    d->chooseAnother();
  }
}

void appMenuBar::openChooseCardDialog() {
  tarvo::cardsAsk* d = cardsAsk ? cardsAsk->dialog() : nullptr;
  if (!d) return;
  const auto t = d->targetCard();
  if (!t) return;
  kovui::DialogConfig c;
  c.Mode = kovui::ModeOpen;
  c.Title = "Choose a copy of the card " + t->found->Rec.Name;
  c.StartDir = d->browseDir(t->need->machine, t->found->Rec.Slot);
  c.Filters = {"img"};
  c.FS = std::make_shared<kovui::OSFS>();
  // The cards dialog stays in place behind the chooser. dialogKind tells acceptDialog that the
  // picked path is meant for it.
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogCardsBrowse;
}

}  // namespace tarvo
