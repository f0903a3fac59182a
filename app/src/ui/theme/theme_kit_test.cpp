#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/theme/block_label.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/labelled_fab.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/switch.h"
#include "app/src/ui/theme/task_tick.h"
#include "app/src/ui/theme/warm_button.h"
#include "app/src/ui/theme/world_switch.h"
#include "tests/support/screen_test.h"

namespace brimgorn::theme {
namespace {

// Colours match within a little anti-aliasing.
bool near(const QColor &a, const QColor &b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class ThemeKitTest : public testing::ScreenTest {
 protected:
  // A page under the theme of `brightness`, shown in the window.
  QWidget *page(Brightness brightness) {
    auto *p = new QWidget;
    lantern::applyTheme(p, lantern::lanternTheme(brightness));
    p->setAutoFillBackground(true);
    _layout = new QVBoxLayout(p);
    _layout->setContentsMargins(24, 24, 24, 24);
    _layout->setSpacing(12);
    return p;
  }
  void add(QWidget *w, Qt::Alignment alignment = {}) { _layout->addWidget(w, 0, alignment); }
  void finish(QWidget *p) {
    _layout->addStretch();
    show(p);
  }
  // The colour on screen at `at` in w (whatever is drawn behind w shows through).
  QColor pixel(QWidget *w, QPointF at) {
    const QPoint p = w->mapTo(&window(), QPoint(int(at.x()), int(at.y())));
    return window().grab(QRect(p, QSize(1, 1))).toImage().pixelColor(0, 0);
  }

  QVBoxLayout *_layout = nullptr;
};

TEST_F(ThemeKitTest, WarmButtonIsEnabledExactlyWithACallback) {
  QWidget *p = page(Brightness::dark);
  int presses = 0;
  auto *go = new WarmButton("Start the day", [&] { ++presses; });
  go->setObjectName("go");
  auto *idle = new WarmButton(
      "Nothing to start yet: come back once you have added a task to one of your lists, and the lamp will be "
      "waiting for you here");
  idle->setObjectName("idle");
  add(go);
  add(idle);
  finish(p);
  screenshot("warm-buttons");

  click("go");
  click("idle");
  EXPECT_EQ(presses, 1);
  // Stretched to the column; the long label wraps instead of widening the button.
  EXPECT_EQ(go->width(), p->width() - 48);
  EXPECT_GT(idle->height(), go->height());

  const QColor top = pixel(go, {go->width() / 2.0, 2});
  const QColor bottom = pixel(go, {go->width() / 2.0, go->height() - 3.0});
  EXPECT_TRUE(near(top, QColor(0xFF, 0xF1, 0xB8), 12)) << top.name().toStdString();
  EXPECT_TRUE(near(bottom, QColor(0xFF, 0xB3, 0x47), 12)) << bottom.name().toStdString();
  EXPECT_EQ(pixel(idle, {idle->width() / 2.0, 3}), Lantern::dark().card);

  for (auto [button, enabled] : {std::pair{go, true}, std::pair{idle, false}}) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->state().disabled, !enabled);
  }
  idle->setOnPressed([&] { presses += 10; });
  click("idle");
  EXPECT_EQ(presses, 11);
}

TEST_F(ThemeKitTest, AWarmLabelTakesLessPaddingBeforeItWraps) {
  auto *button = new WarmButton(QString::fromUtf8("Tập trung · 25 phút"), [] {});
  const int advance = int(std::ceil(QFontMetricsF(button->font()).horizontalAdvance(button->text())));
  const int oneLine = button->heightForWidth(10000);
  struct Case {
    int spare;  // the width beside the label, both sides together
    bool wraps;
  };
  for (const Case &c : {Case{48, false}, Case{30, false}, Case{24, false}, Case{16, true}}) {
    SCOPED_TRACE(c.spare);
    EXPECT_EQ(button->heightForWidth(advance + c.spare) > oneLine, c.wraps);
  }
  delete button;
}

TEST_F(ThemeKitTest, LanternBlockDividesItsRowsAndShowsTheirFeedbackInside) {
  QWidget *p = page(Brightness::light);
  auto row = [](const QString &text) {
    auto *b = new QPushButton(text);
    b->setFlat(true);
    return b;
  };
  auto *single = new LanternBlock({row("Language")});
  single->setObjectName("single");
  auto *three = new LanternBlock({row("Sounds"), row("Haptics"), row("Reduce motion")}, true);
  three->setObjectName("three");
  add(new BlockLabel("General"));
  add(single);
  add(new BlockLabel("Comfort"));
  add(three);
  finish(p);
  screenshot("blocks");

  EXPECT_EQ(single->findChildren<QWidget *>("block-divider").size(), 0);
  EXPECT_EQ(three->findChildren<QWidget *>("block-divider").size(), 2);
  // Dividers sit between rows, never before the first or after the last.
  const auto dividers = three->findChildren<QWidget *>("block-divider");
  for (QWidget *d : dividers) {
    EXPECT_GT(d->y(), three->rows().front()->geometry().bottom());
    EXPECT_LT(d->y(), three->rows().back()->y());
    EXPECT_EQ(d->width(), three->width());
  }
  // The highlighted block has a border of the flame colour at 40 % over the raised fill.
  const QColor edge = pixel(three, {three->width() / 2.0, 0});
  QColor expected = Lantern::light().glow;
  const QColor card = Lantern::light().card;
  expected =
      QColor::fromRgbF(card.redF() * 0.6f + expected.redF() * 0.4f, card.greenF() * 0.6f + expected.greenF() * 0.4f,
                       card.blueF() * 0.6f + expected.blueF() * 0.4f);
  EXPECT_TRUE(near(edge, expected, 30)) << edge.name().toStdString();
  EXPECT_TRUE(near(pixel(single, {single->width() / 2.0, 0}), card, 30)) << "no border";

  // A hidden row takes its divider with it, and a row after it none of its own when it comes first.
  auto shownDividers = [&] {
    int n = 0;
    for (QWidget *d : three->findChildren<QWidget *>("block-divider")) n += d->isVisible() ? 1 : 0;
    return n;
  };
  const QList<QWidget *> rows = three->rows();
  for (const auto &[hidden, wantShown] : std::initializer_list<std::pair<QList<int>, int>>{
           {{}, 2}, {{1}, 1}, {{0}, 1}, {{2}, 1}, {{0, 1}, 0}, {{1, 2}, 0}}) {
    for (int i = 0; i < rows.size(); ++i) rows[i]->setVisible(!hidden.contains(i));
    settle();
    EXPECT_EQ(shownDividers(), wantShown) << hidden.size();
  }
  // A row its owner deleted counts as hidden.
  for (QWidget *r : rows) r->show();
  delete rows[2];
  settle();
  EXPECT_EQ(shownDividers(), 1);

  three->setRows({row("Only")});
  settle();
  EXPECT_EQ(three->findChildren<QWidget *>("block-divider").size(), 0);
  EXPECT_EQ(three->rows().size(), 1);
}

TEST_F(ThemeKitTest, BlockLabelIsSmallBodyTextInSoftInk) {
  QWidget *p = page(Brightness::dark);
  auto *label = new BlockLabel("Appearance");
  add(label);
  finish(p);
  EXPECT_EQ(label->font().pixelSize(), 12);
  EXPECT_EQ(label->palette().color(label->foregroundRole()), Lantern::dark().inkSoft);
}

TEST_F(ThemeKitTest, TaskTickShowsPriorityDoneAndReportsTaps) {
  QWidget *p = page(Brightness::light);
  auto *row = new QWidget;
  auto *h = new QHBoxLayout(row);
  int taps = 0;
  struct Case {
    const char *key;
    bool done;
    int priority;
    std::optional<QColor> color;
  };
  const std::vector<Case> cases{{"p0", false, 0, {}},
                                {"p1", false, 1, {}},
                                {"p2", false, 2, {}},
                                {"p3", false, 3, {}},
                                {"p3-done", true, 3, {}},
                                {"custom", false, 2, QColor(0xE8622E)},
                                {"custom-3", false, 3, QColor(0xE8622E)}};
  for (const Case &s : cases) {
    auto *tick = new TaskTick(
        s.done, [&] { ++taps; }, s.priority, s.color, "Mark as done");
    tick->setObjectName(s.key);
    h->addWidget(tick);
  }
  auto *readOnly = new TaskTick(false, {}, 1, {}, "Đánh dấu xong");
  readOnly->setObjectName("read-only");
  h->addWidget(readOnly);
  h->addStretch();
  add(row);
  finish(p);
  screenshot("ticks");

  const Lantern &l = Lantern::light();
  auto tick = [&](const char *key) { return find<TaskTick>(key); };
  EXPECT_EQ(tick("p0")->ringColor(), l.accent);
  EXPECT_EQ(tick("p1")->ringColor(), l.priorityLow);
  EXPECT_EQ(tick("p2")->ringColor(), l.priorityMedium);
  EXPECT_EQ(tick("p3")->ringColor(), l.priorityHigh);
  EXPECT_EQ(tick("custom-3")->ringColor(), QColor(0xE8622E));

  // The exclamation mark's stem runs through the upper middle of the circle.
  auto middle = [&](const char *key) {
    TaskTick *t = tick(key);
    return pixel(t, QPointF(t->width() / 2.0, t->height() / 2.0 - 3));
  };
  EXPECT_TRUE(near(middle("p3"), l.priorityHigh));
  EXPECT_TRUE(near(middle("custom-3"), QColor(0xE8622E)));
  EXPECT_TRUE(near(middle("p2"), l.surface)) << "nothing inside below priority 3";
  EXPECT_TRUE(near(middle("custom"), l.surface));
  EXPECT_TRUE(tick("p3")->showsExclamation());
  EXPECT_FALSE(tick("p3-done")->showsExclamation());
  // Done: filled with the done colour, the check mark instead of the exclamation mark, no ring.
  TaskTick *done = tick("p3-done");
  EXPECT_TRUE(near(middle("p3-done"), l.done));
  const QPointF c(done->width() / 2.0, done->height() / 2.0);
  EXPECT_TRUE(near(pixel(done, c + QPointF(-2, 3)), l.onAccent, 40)) << "the check mark";
  EXPECT_TRUE(near(pixel(done, c + QPointF(0, -TaskTick::kCircle / 2.0 + 1)), l.done, 40)) << "no ring";

  // A tap is reported; the tick waits for its owner to change it.
  click("p2");
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(tick("p2")->isDone());
  tick("p2")->setDone(true);
  EXPECT_TRUE(near(middle("p2"), l.done));
  // Twice the circle's size to tap: a click near the corner still counts.
  click(tick("p1"), QPoint(2, 2));
  EXPECT_EQ(taps, 2);
  click("read-only");
  EXPECT_EQ(taps, 2);

  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(done);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_TRUE(a->state().checkable);
  EXPECT_TRUE(a->state().checked);
  EXPECT_FALSE(a->state().disabled);
  EXPECT_EQ(a->text(QAccessible::Name), "Mark as done");
  QAccessibleInterface *r = QAccessible::queryAccessibleInterface(readOnly);
  EXPECT_TRUE(r->state().disabled);
  EXPECT_FALSE(r->state().checked);
  EXPECT_EQ(r->text(QAccessible::Name), "Đánh dấu xong");
}

TEST_F(ThemeKitTest, WorldSwitchShowsItsValueInTheFlameColourAndReportsFlips) {
  QWidget *p = page(Brightness::dark);
  bool value = true;
  std::vector<bool> asked;
  auto *sw = new WorldSwitch(value, [&](bool next) { asked.push_back(next); });
  sw->setObjectName("world-on");
  add(sw);
  finish(p);
  screenshot("world-switch");

  EXPECT_EQ(sw->trackColor(), Lantern::dark().glow);
  EXPECT_TRUE(near(pixel(sw, {sw->width() / 2.0 - 18, sw->height() / 2.0}), Lantern::dark().glow));
  click("world-on");
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_TRUE(sw->value()) << "the owner decides";
  sw->setValue(false);
  EXPECT_EQ(sw->position(), 0.0);
  EXPECT_EQ(sw->trackColor(), QColor::fromRgba(0xFF2B3A75));
  click("world-on");
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
}

// Off reads as off: on a light page the off track is an outline (the page shows inside it) with
// a thumb in its dark blue, while the on track is filled; on a dark page the off track stays
// filled in its dark blue with the light thumb.
TEST_F(ThemeKitTest, AnOffSwitchReadsAsOffInBothBrightnesses) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    QWidget *p = page(b);
    auto *off = new Switch;
    auto *on = new Switch;
    on->setChecked(true);
    add(off);
    add(on);
    finish(p);
    settle();
    waitUntil([&] { return on->position() == 1.0; });
    screenshot(b == Brightness::dark ? "switches-dark" : "switches-light");
    const QColor page = p->palette().color(QPalette::Window);
    const QPointF centre(off->width() / 2.0, off->height() / 2.0);
    const QColor offTrack = pixel(off, centre + QPointF(14, 0));
    const QColor offThumb = pixel(off, centre + QPointF(-10, 0));
    if (b == Brightness::light) {
      EXPECT_TRUE(near(offTrack, page)) << "the page inside the outline";
      EXPECT_TRUE(near(offThumb, QColor::fromRgba(0xFF2B3A75)));
    } else {
      EXPECT_TRUE(near(offTrack, QColor::fromRgba(0xFF2B3A75)));
      EXPECT_TRUE(near(offThumb, QColor::fromRgba(0xFFF5F7FF)));
    }
    EXPECT_TRUE(near(pixel(on, centre + QPointF(-14, 0)), QColor::fromRgba(0xFF4F7CFF)));
    EXPECT_TRUE(near(pixel(on, centre + QPointF(10, 0)), QColor::fromRgba(0xFFF5F7FF)));
    delete p;
  }
}

TEST_F(ThemeKitTest, LabelledFabCallsBackAndDrawsItsLabelOnTheAccent) {
  QWidget *p = page(Brightness::light);
  int presses = 0;
  QPixmap plus(24, 24);
  plus.fill(Qt::transparent);
  {
    QPainter painter(&plus);
    painter.fillRect(10, 4, 4, 16, Qt::black);
    painter.fillRect(4, 10, 16, 4, Qt::black);
  }
  auto *fab = new LabelledFab(QIcon(plus), new QLabel("New task"), [&] { ++presses; });
  fab->setObjectName("fab");
  add(fab, Qt::AlignRight);
  finish(p);
  screenshot("fab");
  EXPECT_TRUE(near(pixel(fab, {8, fab->height() / 2.0}), Lantern::light().accent));

  click("fab");
  click(fab->label());
  EXPECT_EQ(presses, 2) << "clicks on the label reach the button";
  EXPECT_EQ(fab->height(), 56);
  EXPECT_EQ(fab->label()->palette().color(QPalette::WindowText), Lantern::light().onAccent);
  EXPECT_EQ(fab->accessibleName(), "New task");
}

// The kit's sheet and notice bar under the application's theme: the sheet on the raised fill,
// the notice inverted with its action in the notice's own accent.
TEST_F(ThemeKitTest, SheetsAndNoticesFollowTheApplicationTheme) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    lantern::applyTheme(lantern::lanternTheme(b));
    const Lantern &l = Lantern::of(b);
    auto *content = new QLabel("Repeat every week");
    content->setMinimumHeight(120);
    auto *sheet = kit::BottomSheet::open(&window(), content);
    kit::NoticeHost::of(&window())->show("Task deleted", "Undo", [] {});
    settle();
    screenshot(b == Brightness::dark ? "dark" : "light");
    QWidget *panel = sheet->panel();
    EXPECT_TRUE(near(pixel(panel, {panel->width() / 2.0, panel->height() - 4.0}), l.card));
    kit::NoticeBar *bar = kit::NoticeHost::of(&window())->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(near(pixel(bar, {6, bar->height() / 2.0}), l.ink));
    // The text in the page colour and the action in the notice's accent, both drawn.
    auto inked = [&](QWidget *w, const QColor &ink) {
      const QImage shot = w->grab().toImage();
      for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
          if (near(shot.pixelColor(x, y), ink, 8)) return true;
        }
      }
      return false;
    };
    EXPECT_TRUE(inked(bar->findChild<QLabel *>("notice-text"), l.surface));
    EXPECT_TRUE(inked(bar->findChild<QPushButton *>("notice-action"),
                      b == Brightness::dark ? QColor(0x3D56A3) : QColor(0x8FB0FF)));
    kit::NoticeHost::of(&window())->hide();
    sheet->dismiss();
    settle();
  }
  qApp->setStyleSheet(QString());
  qApp->setProperty("lanternBrightness", QVariant());
  QApplication::setPalette(QPalette());
}

// A theme given to the window alone (as the app frame gives it) covers the notice bar too; the
// bar is still filled in the window's ink.
TEST_F(ThemeKitTest, ANoticeUnderAWindowsOwnThemeIsStillInverted) {
  show(new QLabel("Today"));
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    lantern::applyTheme(&window(), lantern::lanternTheme(b));
    kit::NoticeHost::of(&window())->show("Task deleted", "Undo", [] {});
    settle();
    kit::NoticeBar *bar = kit::NoticeHost::of(&window())->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(near(pixel(bar, {6, bar->height() / 2.0}), Lantern::of(b).ink));
    kit::NoticeHost::of(&window())->hide();
  }
}

}  // namespace
}  // namespace brimgorn::theme

namespace brimgorn::theme {
namespace {

// An own ink survives a view themed apart, which hands a scoped one its palette back;
// and a widget reads the theme of the lantern it is under.
TEST(Ink, KeepsItsColourUnderAViewThemedApartAndReadsTheThemeItIsUnder) {
  QWidget dark;
  lantern::applyTheme(&dark, lantern::lanternTheme(Brightness::dark));
  auto *label = new QLabel(&dark);
  auto *plain = new QLabel(&dark);
  EXPECT_EQ(&of(label), &lantern::lanternTheme(Brightness::dark));
  const QColor star = Lantern::dark().star;
  setInk(label, star);
  setInk(plain, star, {QPalette::WindowText}, Ink::scoped);
  // A change of theme reaches every widget inside; only the inked one keeps its colour.
  lantern::applyTheme(&dark, lantern::lanternTheme(Brightness::dark));
  QPalette other = plain->palette();
  other.setColor(QPalette::Base, Qt::magenta);
  plain->setPalette(other);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), star);
  EXPECT_EQ(label->palette().color(QPalette::Text), star);
  EXPECT_NE(plain->palette().color(QPalette::Base), QColor(Qt::magenta)) << "the scope hands the theme back";
  EXPECT_NE(plain->palette().color(QPalette::WindowText), star);
  QWidget light;
  lantern::applyTheme(&light, lantern::lanternTheme(Brightness::light));
  EXPECT_EQ(&of(new QLabel(&light)), &lantern::lanternTheme(Brightness::light));
}

}  // namespace
}  // namespace brimgorn::theme
