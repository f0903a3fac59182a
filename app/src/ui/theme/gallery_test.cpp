// The theme on a page of Qt's standard controls and the theme kit, in both brightnesses, saved
// as screenshots for review.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/ui/kit/chip.h"
#include "app/src/ui/theme/block_label.h"
#include "app/src/ui/theme/labelled_fab.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/light_bar_border.h"
#include "app/src/ui/theme/switch.h"
#include "app/src/ui/theme/task_tick.h"
#include "app/src/ui/theme/warm_button.h"
#include "app/src/ui/theme/world_switch.h"
#include "tests/support/screen_test.h"

namespace brimgorn::theme {
namespace {

// A navigation bar as the home page will draw it: the selected destination's icon and label in
// ink with the bar of light above it, the others in soft ink.
class NavigationSample : public QWidget {
 public:
  explicit NavigationSample(QWidget *parent = nullptr) : QWidget(parent) { setFixedHeight(72); }

 protected:
  // Places everything from the width of one slot. At a width of 400 a slot is 100, so the first
  // destination spans x 18 to 82 and y 16 to 44, its icon square x 40 to 60 and y 18 to 38, and
  // its label sits at y 48 to 66, inside the fixed height of 72.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Looked up at each paint from the widget's place in the tree, so the sample needs no
    // brightness passed in.
    const Lantern &l = LanternContext::lantern(this);
    p.fillRect(rect(), l.brightness == Brightness::dark ? l.shade : l.card);
    const QStringList labels{"Tasks", "Calendar", "World", "More"};
    const TextTheme text = lantern::lanternText(l);
    // Divided as a double, so a width that is not a multiple of four loses no pixels to rounding.
    const double slot = width() / double(labels.size());
    for (int i = 0; i < labels.size(); ++i) {
      const bool selected = i == 0;
      const QRectF destination(i * slot + slot / 2 - 32, 16, 64, 28);
      if (selected) LightBarBorder().paint(p, destination, l.glow);
      // The label drawn in the previous pass left a pen set; without this reset the later icon
      // squares would get an outline.
      p.setPen(Qt::NoPen);
      p.setBrush(selected ? l.ink : l.inkSoft);
      p.drawRoundedRect(QRectF(destination.center().x() - 10, destination.top() + 2, 20, 20), 5, 5);
      QFont f = (selected ? TextStyle{12, 500, l.ink} : text.labelSmall).font(font());
      p.setFont(f);
      p.setPen(selected ? l.ink : l.inkSoft);
      p.drawText(QRectF(i * slot, 48, slot, 18), Qt::AlignCenter, labels[i]);
    }
  }
};

class Gallery : public testing::ScreenTest {
 protected:
  void render(Brightness brightness);
};

// Fills a three-column grid and returns it without a parent; the layout it is added to takes
// ownership. The last control of a row carries the row++, so a control added to a row must go
// before that one or it lands a row lower.
QWidget *controls() {
  auto *box = new QWidget;
  auto *grid = new QGridLayout(box);
  grid->setSpacing(10);
  int row = 0;
  // The light lantern is used in both renders, but the title takes just the font from it, so no
  // light colour is fixed on the dark page.
  const TextTheme text = lantern::lanternText(Lantern::light());
  auto *title = new QLabel("Lantern theme");
  title->setFont(text.headlineSmall.font());
  grid->addWidget(title, row++, 0, 1, 3);
  auto *body = new QLabel("Body text in ink, with a tiếng Việt line: Đèn tắt mất rồi.");
  grid->addWidget(body, row++, 0, 1, 3);

  grid->addWidget(new QPushButton("Save"), row, 0);
  auto *outlined = new QPushButton("Try again");
  // A dynamic property: Qt accepts any name and value here, so a misspelling gives no error and
  // shows up just in the screenshot.
  outlined->setProperty("variant", "outlined");
  grid->addWidget(outlined, row, 1);
  auto *textButton = new QPushButton("Undo");
  textButton->setFlat(true);
  grid->addWidget(textButton, row++, 2);
  auto *disabled = new QPushButton("Disabled");
  disabled->setEnabled(false);
  grid->addWidget(disabled, row, 0);
  auto *fab = new QPushButton("+");
  fab->setProperty("variant", "fab");
  grid->addWidget(fab, row, 1);
  grid->addWidget(new QRadioButton("Radio"), row++, 2);

  auto *edit = new QLineEdit;
  edit->setPlaceholderText("Add a task");
  grid->addWidget(edit, row, 0);
  auto *filled = new QLineEdit("Buy rice");
  // render() finds the field to focus by this name, so the two strings must stay the same.
  filled->setObjectName("focused-field");
  grid->addWidget(filled, row, 1);
  auto *off = new QLineEdit("Not editable");
  off->setEnabled(false);
  grid->addWidget(off, row++, 2);

  auto *combo = new QComboBox;
  combo->addItems({"Every day", "Every week"});
  grid->addWidget(combo, row, 0);
  auto *spin = new QSpinBox;
  spin->setValue(25);
  grid->addWidget(spin, row, 1);
  auto *checked = new QCheckBox("Checked");
  checked->setChecked(true);
  grid->addWidget(checked, row++, 2);

  grid->addWidget(new QCheckBox("Unchecked"), row, 0);
  auto *checkedOff = new QCheckBox("Checked, disabled");
  checkedOff->setChecked(true);
  checkedOff->setEnabled(false);
  grid->addWidget(checkedOff, row, 1);
  auto *switches = new QWidget;
  auto *sh = new QHBoxLayout(switches);
  sh->setContentsMargins(0, 0, 0, 0);
  auto *on = new Switch;
  on->setChecked(true);
  sh->addWidget(on);
  sh->addWidget(new Switch);
  auto *offSwitch = new Switch;
  offSwitch->setEnabled(false);
  sh->addWidget(offSwitch);
  sh->addWidget(new WorldSwitch(true, [](bool) {}));
  sh->addStretch();
  grid->addWidget(switches, row++, 2);

  auto *slider = new QSlider(Qt::Horizontal);
  slider->setValue(60);
  grid->addWidget(slider, row, 0);
  auto *progress = new QProgressBar;
  progress->setValue(40);
  progress->setTextVisible(false);
  grid->addWidget(progress, row, 1);
  auto *line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  grid->addWidget(line, row++, 2);

  auto *list = new QListWidget;
  list->addItems({"Inbox", "Groceries", "Work"});
  list->setCurrentRow(1);
  // Holds the list below its default height, so it does not push the rows under it down the
  // fixed-size window.
  list->setFixedHeight(130);
  grid->addWidget(list, row, 0);
  auto *card = new QFrame;
  card->setProperty("card", true);
  auto *cardLayout = new QVBoxLayout(card);
  auto *cardText = new QLabel("A card");
  cardLayout->addWidget(cardText);
  grid->addWidget(card, row, 1);
  grid->addWidget(new NavigationSample, row++, 2);
  return box;
}

// Builds the theme kit's own widgets in one column, again without a parent until render() adds it
// to the page.
QWidget *kit() {
  auto *box = new QWidget;
  auto *v = new QVBoxLayout(box);
  v->setSpacing(8);
  v->addWidget(new BlockLabel("Comfort"));
  // Makes a settings row out of a flat button with a layout inside it. The label's stretch of 1
  // takes the spare width and pushes the trailing widget to the right edge; a null trailing
  // widget, as for Language, leaves the label alone.
  auto row = [](const QString &text, QWidget *trailing) {
    auto *r = new QPushButton;
    r->setFlat(true);
    r->setStyleSheet("QPushButton { border-radius: 0px; }");
    auto *h = new QHBoxLayout(r);
    // The left margin of 16 equals the one BlockLabel sets for itself, which lines the heading up
    // with the row's text.
    h->setContentsMargins(16, 0, 8, 0);
    auto *label = new QLabel(text);
    h->addWidget(label, 1);
    if (trailing) h->addWidget(trailing);
    return r;
  };
  auto *sw = new Switch;
  sw->setChecked(true);
  v->addWidget(new LanternBlock({row("Haptics", sw), row("Reduce motion", new Switch), row("Language", nullptr)}));
  auto *ticks = new QWidget;
  auto *th = new QHBoxLayout(ticks);
  // Four ticks that differ just in priority, followed by one that repeats priority 3 with the
  // first argument true, so both states of the same priority stand side by side.
  for (int priority : {0, 1, 2, 3})
    th->addWidget(new TaskTick(
        false, [] {}, priority, {}, "Mark as done"));
  th->addWidget(new TaskTick(
      true, [] {}, 3, {}, "Mark as done"));
  th->addStretch();
  QPixmap plus(24, 24);
  // A new QPixmap holds undefined pixels, so it is cleared before the two bars are drawn. Both
  // bars are 16 long and 4 thick and start 4 from the edge, which centres the plus in the 24 by 24
  // square.
  plus.fill(Qt::transparent);
  {
    // The enclosing braces end the painter before the pixmap is handed to QIcon, so it is not
    // copied while still being painted on.
    QPainter p(&plus);
    p.fillRect(10, 4, 4, 16, Qt::black);
    p.fillRect(4, 10, 16, 4, Qt::black);
  }
  th->addWidget(new LabelledFab(QIcon(plus), new QLabel("New task"), [] {}));
  v->addWidget(ticks);
  auto *chips = new QWidget;
  auto *ch = new QHBoxLayout(chips);
  auto *chosen = new kit::Chip(kit::Chip::Kind::Choice, "Today");
  chosen->setSelected(true);
  ch->addWidget(chosen);
  ch->addWidget(new kit::Chip(kit::Chip::Kind::Choice, "Tomorrow"));
  auto *filter = new kit::Chip(kit::Chip::Kind::Filter, "Overdue");
  filter->setChecked(true);
  ch->addWidget(filter);
  auto *dot = new kit::Chip(kit::Chip::Kind::Action, "Groceries");
  // A fixed colour from the light lantern, so the dot is given the same one in the dark render.
  dot->setLeadingDot(Lantern::light().star);
  ch->addWidget(dot);
  ch->addWidget(new kit::Chip(kit::Chip::Kind::Input, "tomorrow 9:00"));
  ch->addStretch();
  v->addWidget(chips);
  v->addWidget(new WarmButton("Light the lantern", [] {}));
  v->addWidget(new WarmButton("Nothing to light yet"));
  return box;
}

// Applies the theme to the page before the controls are added, shows it, and takes the screenshot
// once focus is set and the window has settled. The checks after it confirm that the theme reached
// both the painted background and a nested child.
void Gallery::render(Brightness brightness) {
  auto *page = new QWidget;
  lantern::applyTheme(page, lantern::lanternTheme(brightness));
  // A plain child QWidget does not fill its own background by default; the pixel check below
  // relies on this fill.
  page->setAutoFillBackground(true);
  auto *v = new QVBoxLayout(page);
  v->setContentsMargins(24, 16, 24, 16);
  v->addWidget(controls());
  v->addWidget(kit());
  v->addStretch();
  window().resize(900, 980);
  show(page);
  find<QLineEdit>("focused-field")->setFocus();
  settle();
  // The name depends on the brightness, so the two tests do not write to the same screenshot.
  screenshot(brightness == Brightness::dark ? "dark" : "light");

  const Lantern &l = Lantern::of(brightness);
  // The point (2, 2) lies inside the page's margins of 24 and 16, where no control can cover the
  // background.
  EXPECT_EQ(page->grab().toImage().pixelColor(2, 2), l.surface);
  EXPECT_EQ(LanternContext::lantern(page->findChild<QLineEdit *>()), l);
}

TEST_F(Gallery, LightTheme) { render(Brightness::light); }

TEST_F(Gallery, DarkTheme) { render(Brightness::dark); }

}  // namespace
}  // namespace brimgorn::theme
