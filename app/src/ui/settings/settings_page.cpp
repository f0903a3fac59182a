/*
 * Shows the settings as captioned blocks, either all of them under a title bar or those of one
 * section without it, and keeps them in step with the stored values. The constructor creates the
 * rows once; a watcher then copies provider values into Parts, and a render function writes texts,
 * switch states and visibility from there. A tap does not change what a row shows: it passes the
 * new value to a notifier or sends an edit of the settings record, and the row follows when the
 * watched provider reports it. Until the record has been read, a loading or error view stands in
 * for the blocks.
 */
#include "app/src/ui/settings/settings_page.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/l10n/texts/settings.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/feel.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/services/app_services.h"
#include "app/src/services/notifications.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/onboarding/coach_marks.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/settings/about.h"
#include "app/src/ui/settings/backgrounds_page.h"
#include "app/src/ui/settings/internal/rows.h"
#include "app/src/ui/settings/sync_tiles.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/states.h"
#include "app/src/ui/theme/block_label.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/switch.h"
#include "app/src/world/sound_on.h"

namespace brimgorn::settings {
namespace {

using bridge::SettingsDto;
using bridge::SettingsEditDto;
using bridge::ThemeDto;
using l10n::SettingsTexts;

const SettingsTexts &texts(const QWidget *view) { return SettingsTexts::of(view); }

// No section means the full page, where every block is shown.
bool shows(std::optional<SettingsSection> section, SettingsSection block) { return !section || *section == block; }

// Runs one edit of the settings record; a failure shows its notice and nothing changes.
void send(QWidget *view, SettingsEditDto edit) {
  state::Container *container = state::Container::of(view);
  if (!container) return;
  SettingsUpdate update = container->read(settingsUpdateProvider);
  // The closure holds its own copies of the operation and the edit, so it does not depend on this
  // function's locals. The returned record is dropped here; the page gets it by watching
  // settingsProvider.
  actions::run(view, [update, edit] { return update(edit).then([](const SettingsDto &) {}); });
}

// Takes minutes since midnight, 0 to 1439: 545 gives 9 and 5, so 9:05. From 1440 on the hour would
// be 24, which is no valid QTime. The system's locale, not the app's language, picks the 12 or 24
// hour form.
QString timeOfDay(const QWidget *view, int minutes) {
  return pickers::timeText(l10n::AppLocalizations::of(view), QTime(minutes / 60, minutes % 60),
                           pickers::uses24HourClock(QLocale::system()));
}

// One choice of the theme picker: an icon glyph and a one-line label, filled with the glow
// while selected (no check mark).
class ThemeChoice : public QAbstractButton {
 public:
  ThemeChoice(const QString &key, const QString &glyph) : _glyph(glyph) {
    setObjectName(key);
    setCheckable(true);
    // setTheme writes each button's check separately; an exclusive group would refuse to clear the
    // checked button on its own.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  void setIconShown(bool shown) {
    _iconShown = shown;
    update();
  }
  bool iconShown() const { return _iconShown; }
  QSize sizeHint() const override { return {80, 44}; }

 protected:
  void nextCheckState() override {}  // the stored theme decides
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::Lantern &l = theme::LanternContext::lantern(this);
    QPainterPath shape;
    // Drawn 2 pixels inside the widget, so the 2 pixel border of a selected choice is not cut off
    // at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
    QColor fill = l.glow;
    fill.setAlphaF(isChecked() ? 0.22F : (underMouse() ? 0.06F : 0.0F));
    p.fillPath(shape, fill);
    p.setPen(QPen(isChecked() ? l.glow : l.line, isChecked() ? 2 : 1));
    p.drawPath(shape);
    const QFont labelFont = font();
    const QFontMetrics metrics(labelFont);
    // The icon takes 22 pixels and a gap of 4. With a width of 120 and a label of 50, room is 74,
    // used is 76 and x is 22: the icon spans 22 to 44 and the label starts at 48.
    const int iconWidth = _iconShown ? 26 : 0;
    const int room = std::max(0, width() - 20 - iconWidth);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, room);
    const int used = iconWidth + metrics.horizontalAdvance(shown);
    int x = (width() - used) / 2;
    p.setPen(l.ink);
    if (_iconShown) {
      QFont glyph = labelFont;
      // pixelSize() is -1 for a font sized in points; the lower bound of 12 keeps the glyph
      // readable then.
      glyph.setPixelSize(std::max(12, labelFont.pixelSize() + 2));
      p.setFont(glyph);
      p.drawText(QRect(x, 0, 22, height()), Qt::AlignCenter, _glyph);
      x += iconWidth;
    }
    p.setFont(labelFont);
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

 private:
  QString _glyph;
  bool _iconShown = true;
};

}  // namespace

// The three-part theme choice: side by side when each part has 26 to spare beyond the widest
// label, with icons from 52; else stacked with icons.
class ThemePicker : public QWidget {
 public:
  static constexpr int kChoiceHeight = 44;

  ThemePicker() {
    setObjectName(QStringLiteral("theme-picker"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The order must match kThemes and the indexes in setLabels, because a choice is known only by
    // its place in the array.
    const std::array<std::pair<const char *, const char *>, 3> made{
        {{"theme-system", "◐"}, {"theme-light", "☀"}, {"theme-dark", "☾"}}};
    for (std::size_t i = 0; i < made.size(); ++i) {
      _choices[i] = new ThemeChoice(QString::fromLatin1(made[i].first), QString::fromUtf8(made[i].second));
      _choices[i]->setParent(this);
      connect(_choices[i], &QAbstractButton::clicked, this, [this, i] {
        // A click leaves the check alone, since nextCheckState does nothing, so this still tells
        // whether the tapped theme is the stored one. If it is, no edit is sent.
        if (_choices[i]->isChecked()) return;
        SettingsEditDto edit;
        edit.theme = kThemes[i];
        send(this, edit);
      });
    }
    setFixedHeight(kChoiceHeight + 8);
  }

  // Called by render with the stored theme. setChecked does not emit clicked, so this sends no
  // edit back.
  void setTheme(ThemeDto theme) {
    for (std::size_t i = 0; i < kThemes.size(); ++i) _choices[i]->setChecked(kThemes[i] == theme);
  }
  void setLabels(const SettingsTexts &t) {
    _choices[0]->setText(t.themeSystem);
    _choices[1]->setText(t.themeLight);
    _choices[2]->setText(t.themeDark);
    for (ThemeChoice *c : _choices) c->setAccessibleName(c->text());
    // New texts have new widths, which can switch between side by side and stacked.
    place();
  }
  bool stacked() const { return _stacked; }
  bool iconsShown() const { return _choices[0]->iconShown(); }

 protected:
  void resizeEvent(QResizeEvent *) override { place(); }

 private:
  static constexpr std::array<ThemeDto, 3> kThemes{ThemeDto::system, ThemeDto::light, ThemeDto::dark};

  // The labels measured in the large label style at the user's text scale.
  void place() {
    // Built from the theme's style and the picker's own font each time, never from the font given
    // to the choices, so calling place() again does not apply the text scale twice.
    QFont label =
        theme::lantern::lanternTheme(theme::LanternContext::lantern(this).brightness).text.labelLarge.font(font());
    label.setPixelSize(static_cast<int>(std::lround(label.pixelSize() * textScale())));
    const QFontMetrics metrics(label);
    int widest = 0;
    for (ThemeChoice *c : _choices) {
      c->setFont(label);
      widest = std::max(widest, metrics.horizontalAdvance(c->text()));
    }
    // With a widest label of 80 the limits are 106 and 132. A width of 300 gives 100 each, so
    // stacked with icons; 360 gives 120, side by side without icons; 400 gives 133.3, side by side
    // with icons.
    const double each = width() / 3.0;
    _stacked = each < widest + 26;
    const bool icons = _stacked || each >= widest + 52;
    const int height = std::max(kChoiceHeight, metrics.height() + 20);
    for (std::size_t i = 0; i < _choices.size(); ++i) {
      ThemeChoice *c = _choices[i];
      c->setIconShown(icons);
      // Also readable by property name, as the ThemeChoice type is local to this file.
      c->setProperty("iconShown", icons);
      if (_stacked) {
        c->setGeometry(0, static_cast<int>(i) * height, width(), height);
      } else {
        // Rounds the edges and not the widths, so neighbours meet without a gap: a width of 100
        // gives edges 0, 33, 67 and 100.
        const int left = static_cast<int>(std::lround(each * static_cast<double>(i)));
        const int right = static_cast<int>(std::lround(each * static_cast<double>(i + 1)));
        c->setGeometry(left, 0, right - left, height);
      }
    }
    const int wanted = (_stacked ? 3 * height : height) + 8;
    // A fixed height sets the maximum too, so this compares with the height set last. Without the
    // check each resize would set the height again and ask for another layout, which comes back
    // here.
    if (maximumHeight() != wanted) setFixedHeight(wanted);
  }

  std::array<ThemeChoice *, 3> _choices{};
  bool _stacked = false;
};

// Everything the page shows; a part of a block the section leaves out stays null.
struct SettingsPage::Parts {
  QVBoxLayout *column = nullptr;
  QScrollArea *scroll = nullptr;
  QWidget *body = nullptr;
  // A QPointer, because the view is removed with deleteLater in showBody.
  QPointer<QWidget> state;  // the loading or error view while the record is not read
  QLabel *title = nullptr;
  QToolButton *back = nullptr;

  // What was read last, for the texts written in another language.
  std::optional<SettingsDto> settings;
  AppLanguage language = AppLanguage::system;
  bool worldOn = false;
  bool soundOn = true;
  // In this and the other arrays of two, index 0 is the morning and 1 the evening, as in kRemindOn
  // and kRemindAt.
  std::array<bool, 2> remindOn{};
  // 8:00 and 20:00, held only until the watcher writes the stored times.
  std::array<int, 2> remindAt{480, 1200};
  // Empty while the answer is not known; only a definite false brings up the notice row.
  std::optional<bool> allowed;
  bool splitsOn = false;
  bool reduceMotion = false;

  // Each caption keeps a pointer to its text member instead of the text, so render can look it up
  // again in the current language.
  std::vector<std::pair<theme::BlockLabel *, const QString SettingsTexts::*>> captions;
  ThemePicker *themePicker = nullptr;
  SettingsRow *languageRow = nullptr;
  SettingsRow *backgroundsRow = nullptr;
  SettingsRow *weekStart = nullptr;
  SettingsRow *reminderTime = nullptr;
  theme::LanternBlock *worldBlock = nullptr;
  SwitchRow *worldRow = nullptr;
  SwitchRow *sound = nullptr;
  QGraphicsOpacityEffect *soundDim = nullptr;
  std::array<SwitchRow *, 2> remind{};
  std::array<SettingsRow *, 2> notificationsOff{};
  std::array<SettingsRow *, 2> remindTime{};
  SwitchRow *splits = nullptr;
  SwitchRow *reduceMotionRow = nullptr;
  SettingsRow *showTips = nullptr;
  SettingsRow *manageLists = nullptr;
  SettingsRow *privacyNote = nullptr;
  AboutTiles *about = nullptr;
};

namespace {

// The daily reminders' providers, morning first.
const state::NotifierProvider<LocalFlag> *const kRemindOn[] = {&notifications::morningReminderOnProvider,
                                                               &notifications::eveningReminderOnProvider};
const state::NotifierProvider<LocalMinutes> *const kRemindAt[] = {&notifications::morningReminderAtProvider,
                                                                  &notifications::eveningReminderAtProvider};

// Null when there are no services or they have no reminders; callers then still store the choice
// and skip the scheduling.
Reminders *remindersOf(state::Container &container) {
  const std::shared_ptr<AppServices> services = container.read(appServicesProvider);
  return services ? services->reminders.get() : nullptr;
}

}  // namespace

SettingsPage::SettingsPage(std::optional<SettingsSection> section, QWidget *parent)
    : QWidget(parent), _section(section), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("settings-page"));
  Parts &p = *_parts;
  p.column = new QVBoxLayout(this);
  p.column->setContentsMargins(0, 0, 0, 0);
  p.column->setSpacing(0);
  // Only the full page has a title bar. For a section, title and back stay null, which render,
  // dressBack and showEvent allow for.
  if (!section) {
    const kit::PageBar bar = kit::pageBar(this, p.column, QStringLiteral("settings"));
    p.title = bar.title;
    p.back = bar.back;
  }

  p.scroll = new QScrollArea(this);
  p.scroll->setObjectName(QStringLiteral("settings-scroll"));
  p.scroll->setWidgetResizable(true);
  p.scroll->setFrameShape(QFrame::NoFrame);
  p.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  p.body = new QWidget;
  p.body->setObjectName(QStringLiteral("settings-body"));
  auto *blocks = new QVBoxLayout(p.body);
  blocks->setContentsMargins(16, 12, 16, 24);
  blocks->setSpacing(20);
  p.scroll->setWidget(p.body);
  p.scroll->viewport()->setAutoFillBackground(false);
  // Must come after setWidget, which turns this on for the widget it is given; set earlier, the
  // body would paint its own background.
  p.body->setAutoFillBackground(false);
  p.column->addWidget(p.scroll, 1);

  // Used only while the constructor runs, as it captures locals by reference. The label starts
  // empty and gets its text from render through captions; made hands back the block when the
  // caller needs it later.
  auto block = [&](const char *name, const QString SettingsTexts::*caption, QList<QWidget *> rows,
                   theme::LanternBlock **made = nullptr) {
    auto *label = new theme::BlockLabel(QString());
    p.captions.emplace_back(label, caption);
    auto *lantern = new theme::LanternBlock(rows);
    if (made) *made = lantern;
    blocks->addWidget(captioned(QString::fromLatin1(name), label, lantern));
  };

  // 1. Appearance.
  if (shows(section, SettingsSection::appearance)) {
    p.themePicker = new ThemePicker;
    auto *pickerRow = new QWidget;
    pickerRow->setObjectName(QStringLiteral("theme-row"));
    auto *pad = new QVBoxLayout(pickerRow);
    pad->setContentsMargins(8, 6, 8, 6);
    pad->addWidget(p.themePicker);
    p.languageRow = new SettingsRow(QStringLiteral("settings-language"), QStringLiteral("Aa"));
    p.languageRow->setAction([this] {
      // Read at the tap and not when the row is made, so the picker opens on the language in force
      // now.
      const Parts &q = *_parts;
      const SettingsTexts &t = texts(this);
      const std::vector<std::pair<AppLanguage, QString>> options{
          {AppLanguage::system, t.languageSystem}, {AppLanguage::en, t.english}, {AppLanguage::vi, t.vietnamese}};
      // The picker may finish after the page is gone, so the answer is handled through a guarded
      // pointer and not through this.
      QPointer<SettingsPage> page(this);
      pickers::pickOne<AppLanguage>(this, t.languageRow, options, q.language)
          .then([page](const std::optional<AppLanguage> &chosen) {
            // Nothing is stored when the picker ends without a choice.
            if (!page || !chosen) return;
            if (state::Container *c = state::Container::of(page)) c->notifier(language::languageProvider)->set(*chosen);
          });
    });
    p.backgroundsRow = new SettingsRow(QStringLiteral("settings-backgrounds"), QStringLiteral("▲"));
    auto *arrow = new QLabel(QStringLiteral("›"));
    arrow->setForegroundRole(QPalette::PlaceholderText);
    p.backgroundsRow->setEnd(arrow);
    p.backgroundsRow->setAction([this] {
      if (kit::Navigator *n = kit::Navigator::of(this)) n->push(new BackgroundsPage);
    });
    block("appearance", &SettingsTexts::appearance, {pickerRow, p.languageRow, p.backgroundsRow});
  }

  // 2. Date and time.
  if (shows(section, SettingsSection::general)) {
    p.weekStart = new SettingsRow(QStringLiteral("settings-week-start"), QStringLiteral("▦"));
    p.weekStart->setAction([this] {
      const Parts &q = *_parts;
      // Without the record there is no current day to preselect, so the tap does nothing.
      if (!q.settings) return;
      const SettingsTexts &t = texts(this);
      // Days count from Monday as 1 to Sunday as 7; render knows the same three values.
      const std::vector<std::pair<int, QString>> options{{1, t.monday}, {6, t.saturday}, {7, t.sunday}};
      QPointer<SettingsPage> page(this);
      pickers::pickOne<int>(this, t.weekStarts, options, static_cast<int>(q.settings->weekStart))
          .then([page](const std::optional<int> &chosen) {
            if (!page || !chosen) return;
            SettingsEditDto edit;
            edit.weekStart = static_cast<std::uint8_t>(*chosen);
            send(page, edit);
          });
    });
    p.reminderTime = new SettingsRow(QStringLiteral("settings-reminder-time"), QStringLiteral("◷"));
    p.reminderTime->setAction([this] {
      const Parts &q = *_parts;
      if (!q.settings) return;
      const int minutes = q.settings->defaultReminderMinutes;
      QPointer<SettingsPage> page(this);
      pickers::pickTimeOfDay(this, QTime(minutes / 60, minutes % 60), texts(this).reminderTime)
          .then([page](const std::optional<QTime> &chosen) {
            if (!page || !chosen) return;
            SettingsEditDto edit;
            // The reverse of the split above: 9:05 gives 9 * 60 + 5 = 545. The highest result is
            // 1439, which fits in 16 bits.
            edit.defaultReminderMinutes = static_cast<std::uint16_t>(chosen->hour() * 60 + chosen->minute());
            send(page, edit);
          });
    });
    block("date", &SettingsTexts::dateAndTime, {p.weekStart, p.reminderTime});
  }

  // 3. World.
  if (shows(section, SettingsSection::world)) {
    p.worldRow = new SwitchRow(
        QStringLiteral("world-row"), QString(),
        [this](bool on) {
          state::Container *c = state::Container::of(this);
          if (!c) return;
          // Without the world's screens the switch would store a flag that nothing shows.
          if (!c->read(worldShownProvider)) {
            actions::showNotInBuild(this);
            return;
          }
          std::shared_ptr<WorldNotifier> world = c->notifier(worldProvider);
          // The closure holds a shared pointer, so the notifier stays alive for as long as the
          // work holds the closure.
          actions::run(this, [world, on] { return world->setEnabled(on); });
        },
        true, true);
    p.sound = new SwitchRow(QStringLiteral("world-sound"), QStringLiteral("♪"), [this](bool on) {
      if (state::Container *c = state::Container::of(this)) c->notifier(soundOnProvider)->set(on);
    });
    // Half opacity while the world is off.
    p.soundDim = new QGraphicsOpacityEffect(p.sound);
    // The row takes ownership of the effect, so soundDim stays valid while the row lives and gets
    // no other effect.
    p.sound->setGraphicsEffect(p.soundDim);
    QList<QWidget *> rows{p.worldRow, p.sound};
    const char *names[] = {"morning", "evening"};
    const char *icons[] = {"☀", "☾"};
    for (std::size_t i = 0; i < 2; ++i) {
      const QString name = QString::fromLatin1(names[i]);
      // The index is captured by value because the handler outlives the loop.
      p.remind[i] = new SwitchRow(name + QStringLiteral("-reminder"), QString::fromUtf8(icons[i]), [this, i](bool on) {
        state::Container *c = state::Container::of(this);
        if (!c) return;
        c->notifier(*kRemindOn[i])->set(on);
        // Comes after the flag is set: scheduleDaily takes no arguments, so the new value has to
        // be in place before it runs.
        if (Reminders *r = remindersOf(*c)) r->scheduleDaily();
        // Makes the permission be asked for again, so the notice row does not rest on an old
        // answer.
        c->invalidate(notifications::notificationsAllowedProvider);
      });
      // Has no action, so it takes no focus and only informs. Its visibility is decided in render.
      p.notificationsOff[i] = new SettingsRow(name + QStringLiteral("-notifications-off"), QStringLiteral("⊘"));
      p.notificationsOff[i]->setIconColor(theme::Lantern::light().alert);
      p.remindTime[i] = new SettingsRow(name + QStringLiteral("-reminder-time"), QStringLiteral("◷"));
      p.remindTime[i]->setAction([this, i] {
        const Parts &q = *_parts;
        const int minutes = q.remindAt[i];
        const SettingsTexts &t = texts(this);
        QPointer<SettingsPage> page(this);
        pickers::pickTimeOfDay(this, QTime(minutes / 60, minutes % 60), i == 0 ? t.morning : t.evening)
            .then([page, i](const std::optional<QTime> &chosen) {
              if (!page || !chosen) return;
              state::Container *c = state::Container::of(page);
              if (!c) return;
              c->notifier(*kRemindAt[i])->set(chosen->hour() * 60 + chosen->minute());
              if (Reminders *r = remindersOf(*c)) r->scheduleDaily();
            });
      });
      // Keeps each reminder's switch, notice and time together, morning before evening.
      rows << p.remind[i] << p.notificationsOff[i] << p.remindTime[i];
    }
    block("world", &SettingsTexts::world, rows, &p.worldBlock);
  }

  // 4. Features: bill splitting, reduce motion (no vibration: a desktop has no haptics), tips.
  if (shows(section, SettingsSection::general)) {
    p.splits = new SwitchRow(
        QStringLiteral("feature-splits"), QStringLiteral("÷"),
        [this](bool on) {
          if (state::Container *c = state::Container::of(this)) splits::setSplitsOn(*c, on);
        },
        true);
    p.reduceMotionRow = new SwitchRow(
        QStringLiteral("feature-reduce-motion"), QStringLiteral("≋"),
        [this](bool on) {
          if (state::Container *c = state::Container::of(this)) c->notifier(feel::reduceMotionProvider)->set(on);
        },
        true);
    p.showTips = new SettingsRow(QStringLiteral("settings-show-tips"), QStringLiteral("✦"));
    p.showTips->setAction([this] {
      state::Container *c = state::Container::of(this);
      if (!c) return;
      c->notifier(seenTipsProvider)->reset();
      kit::NoticeHost::of(this)->show(texts(this).tipsAgain);
    });
    block("features", &SettingsTexts::features, {p.splits, p.reduceMotionRow, p.showTips});

    // 5. Data.
    p.manageLists = new SettingsRow(QStringLiteral("settings-manage-lists"), QStringLiteral("☰"));
    p.manageLists->setAction([this] {
      if (kit::Navigator *n = kit::Navigator::of(this)) n->push(desktop::listsPage(this));
    });
    block("data", &SettingsTexts::data, {p.manageLists});
  }

  // 6. Account and sync: the tiles are their own block.
  if (shows(section, SettingsSection::sync)) {
    auto *label = new theme::BlockLabel(QString());
    p.captions.emplace_back(label, &SettingsTexts::accountAndSync);
    // No pointer to the tiles is kept, since render writes only the caption of this block.
    blocks->addWidget(captioned(QStringLiteral("sync"), label, new SyncTiles));
  }

  if (shows(section, SettingsSection::general)) {
    // 7. Privacy: the note (the privacy switches are not in this build).
    p.privacyNote = new SettingsRow(QStringLiteral("settings-privacy-note"), QStringLiteral("◈"));
    block("privacy", &SettingsTexts::privacy, {p.privacyNote});

    // 8. About: the tiles are their own block.
    p.about = new AboutTiles;
    auto *label = new theme::BlockLabel(QString());
    p.captions.emplace_back(label, &SettingsTexts::about);
    blocks->addWidget(captioned(QStringLiteral("about"), label, p.about));
  }
  // Takes up the spare height, so a short section stays at the top instead of spreading out.
  blocks->addStretch(1);

  // Works from Parts alone and reads no provider, so it can run both after the watcher has copied
  // new values and on its own as the last argument of follow.
  auto render = [this] {
    Parts &q = *_parts;
    const SettingsTexts &t = texts(this);
    if (q.title) q.title->setText(t.title);
    dressBack(q.back);
    for (auto &[label, caption] : q.captions) label->setText(t.*caption);
    if (q.themePicker) {
      q.themePicker->setLabels(t);
      // Before the first read no choice is checked.
      if (q.settings) q.themePicker->setTheme(q.settings->theme);
    }
    if (q.languageRow) {
      const QString names[] = {t.languageSystem, t.english, t.vietnamese};
      // The enum value is used as the index, so names must stay in the order of AppLanguage.
      q.languageRow->setTexts(t.languageRow, names[static_cast<int>(q.language)]);
    }
    if (q.backgroundsRow) q.backgroundsRow->setTexts(t.sceneBackgrounds, t.sceneBackgroundsAbout);
    if (q.weekStart) {
      // A value other than 1, 6 or 7 leaves the text empty, and setTexts then hides the subtitle.
      QString day;
      if (q.settings) {
        if (q.settings->weekStart == 1) day = t.monday;
        if (q.settings->weekStart == 6) day = t.saturday;
        if (q.settings->weekStart == 7) day = t.sunday;
      }
      q.weekStart->setTexts(t.weekStarts, day);
    }
    if (q.reminderTime) {
      q.reminderTime->setTexts(t.reminderTime,
                               q.settings ? timeOfDay(this, q.settings->defaultReminderMinutes) : QString());
    }
    if (q.worldRow) {
      // worldBlock, sound, soundDim and the reminder rows are made in the same branch as worldRow,
      // so one check covers them.
      q.worldBlock->setHighlighted(q.worldOn);
      q.worldRow->setTexts(t.vevara, t.vevaraAbout);
      q.worldRow->setValue(q.worldOn);
      q.sound->setTexts(t.sound);
      // Shown as off while the world is off, though the stored sound flag is untouched and shows
      // again once the world is on.
      q.sound->setValue(q.worldOn && q.soundOn);
      // Disabling the row disables its switch as well, so neither takes a tap.
      q.sound->setEnabled(q.worldOn);
      q.soundDim->setOpacity(q.worldOn ? 1.0 : 0.5);
      const QString titles[] = {t.morning, t.evening};
      const QString timeTitles[] = {t.morningTime, t.eveningTime};
      for (std::size_t i = 0; i < 2; ++i) {
        q.remind[i]->setTexts(titles[i], t.nudge);
        q.remind[i]->setValue(q.remindOn[i]);
        q.remind[i]->setVisible(q.worldOn);
        q.notificationsOff[i]->setTexts(t.notificationsOff, t.noNotificationService);
        // Comparing the optional with false is true only if it holds false; an unknown permission
        // shows no notice.
        q.notificationsOff[i]->setVisible(q.worldOn && q.remindOn[i] && q.allowed == false);
        q.remindTime[i]->setTexts(timeTitles[i], timeOfDay(this, q.remindAt[i]));
        q.remindTime[i]->setVisible(q.worldOn && q.remindOn[i]);
      }
    }
    // The features, data and privacy rows are all made under the general section, so a check of
    // splits stands for the others too.
    if (q.splits) {
      q.splits->setTexts(t.splits, t.splitsAbout);
      q.splits->setValue(q.splitsOn);
      q.reduceMotionRow->setTexts(t.reduceMotion, t.reduceMotionAbout);
      q.reduceMotionRow->setValue(q.reduceMotion);
      q.showTips->setTexts(t.showTips);
      q.manageLists->setTexts(t.manageLists);
      q.privacyNote->setTexts(t.encrypted, t.encryptedAbout);
    }
  };

  // Comes last in the constructor, because its callbacks use the rows to decide what to watch and
  // what to write.
  state::follow(
      this,
      [this, render](state::Ref ref) {
        Parts &q = *_parts;
        const state::AsyncValue<SettingsDto> read = ref.watch(providers::settingsProvider);
        // A read without a value keeps the earlier record, so a reload does not blank rows that
        // are already filled.
        if (read.hasValue()) q.settings = read.value();
        q.language = ref.watch(language::languageProvider);
        // The world's providers are watched only when its block exists; a page for another section
        // does not follow them.
        if (q.worldRow) {
          q.worldOn = ref.watch(vevaraOnProvider);
          // Off while the flag is not known yet.
          q.soundOn = ref.watch(soundOnProvider).value_or(false);
          for (std::size_t i = 0; i < 2; ++i) {
            q.remindOn[i] = ref.watch(*kRemindOn[i]);
            q.remindAt[i] = ref.watch(*kRemindAt[i]);
          }
          const state::AsyncValue<std::optional<bool>> allowed = ref.watch(notifications::notificationsAllowedProvider);
          // Loading and failure both become unknown here, not a refusal.
          q.allowed = allowed.hasValue() ? allowed.value() : std::nullopt;
        }
        if (q.splits) {
          q.splitsOn = ref.watch(splits::splitsOnProvider);
          q.reduceMotion = ref.watch(feel::reduceMotionProvider);
        }
        render();
        // An error that still carries a value does not count as a failure.
        showBody(q.settings.has_value(), read.hasError() && !read.hasValue());
      },
      render);
}

// Defined here, where Parts is complete, as unique_ptr needs the full type to delete it.
SettingsPage::~SettingsPage() = default;

// Checked at each showing and not in the constructor, because the page is pushed to a navigator
// only after it has been made.
void SettingsPage::showEvent(QShowEvent *event) {
  // As the home page's settings slot there is nothing to go back to.
  if (QWidget *back = _parts->back) {
    kit::Navigator *navigator = kit::Navigator::of(this);
    back->setVisible(navigator && navigator->canPop() && navigator->currentPage() == this);
  }
  QWidget::showEvent(event);
}

// Shows the blocks once there is a record and swaps the view that stands in for them. The object
// name of the current view tells which kind it is.
void SettingsPage::showBody(bool read, bool failed) {
  Parts &p = *_parts;
  const bool wantError = failed;
  const bool wantLoading = !read && !failed;
  const bool hasError = p.state && p.state->objectName() == QLatin1String("settings-error");
  const bool hasLoading = p.state && p.state->objectName() == QLatin1String("settings-loading");
  p.scroll->setVisible(read);
  // The watcher calls this after every change; a view of the right kind stays and is not built
  // anew.
  if ((wantError && hasError) || (wantLoading && hasLoading)) return;
  if (p.state) {
    // deleteLater acts only back in the event loop, so the old view is hidden now, or it would sit
    // beside its successor until then.
    p.state->hide();
    p.state->deleteLater();
    // The guarded pointer clears itself only at the deletion; left set, the old view would be
    // added and shown again below when no new one is made.
    p.state = nullptr;
  }
  if (wantError) {
    auto *error = new ui::ErrorState([this] {
      // Trying again means dropping the provider's result; the watcher then reports the new read.
      if (state::Container *c = state::Container::of(this)) c->invalidate(providers::settingsProvider);
    });
    error->setObjectName(QStringLiteral("settings-error"));
    p.state = error;
  } else if (wantLoading) {
    auto *loading = new ui::LoadingState;
    loading->setObjectName(QStringLiteral("settings-loading"));
    p.state = loading;
  }
  if (p.state) {
    p.column->addWidget(p.state, 1);
    p.state->show();
  }
}

// Holds the operation as a function, which send takes from the container and calls with the edit.
const state::Provider<SettingsUpdate> settingsUpdateProvider([](state::Ref) -> SettingsUpdate {
  return [](const SettingsEditDto &edit) { return bridge::app::updateSettings(edit); };
});

state::Future<void> openSettings(QWidget *view) {
  kit::Navigator *navigator = kit::Navigator::of(view);
  // With no navigator around the view nothing opens, and the caller gets a future that is already
  // done.
  if (!navigator) return state::Future<void>::ready();
  return navigator->push(new SettingsPage).then([](const QVariant &) {});
}

// The page has no parent yet; the caller has to place it or delete it.
QWidget *sectionPage(SettingsSection section) { return new SettingsPage(section); }

// The name must match exactly, including case: "world" gives the world section, while "World" or
// an empty name gives null, which the caller must handle.
QWidget *tabPage(const QString &tab) {
  constexpr std::pair<const char *, SettingsSection> kTabs[] = {{"general", SettingsSection::general},
                                                                {"appearance", SettingsSection::appearance},
                                                                {"world", SettingsSection::world},
                                                                {"sync", SettingsSection::sync}};
  for (const auto &[key, section] : kTabs) {
    if (tab == QLatin1String(key)) return sectionPage(section);
  }
  return nullptr;
}

}  // namespace brimgorn::settings
