/*
 * Keeps a capped list of the dates on which the world was opened in QSettings, turns it and the
 * world state into eight named figures, and shows them on a page behind a switch. recordWorldOpen
 * appends a date; statsSnapshot reads the list back and adds the light, tile, find and building
 * counts. The page watches the switch and, while it is on, the world, and takes a fresh snapshot
 * on each change. The result goes to show(), which also stores it, so copy() exports the same
 * figures the rows display.
 */
#include "app/src/world/stats.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

#include "app/src/core/dates.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"
#include "app/src/ui/theme/switch.h"

namespace brimgorn::world {

namespace {

const QString statsKey = QStringLiteral("brimgorn.vevara.stats");
const QString opensKey = QStringLiteral("brimgorn.vevara.stats_opens");
// Limits what recording leaves in the list, so "world_opens" stops growing at 500 and
// "days_played" covers only the dates still stored.
constexpr int maxOpens = 500;

// The page's rows from top to bottom. Spell a key as statsSnapshot does, since show() matches by
// text and a row without a match stays blank.
const char *const statKeys[] = {"light_earned", "light_spent", "tasks",       "tiles",
                                "finds",        "buildings",   "world_opens", "days_played"};

QStringList storedOpens() { return QSettings().value(opensKey).toStringList(); }

// The front sheet is a whole rounded rectangle; the back one is an open path along its left and
// top edges only, so its lines never cross the front sheet.
QIcon copyIcon(const QColor &ink) {
  return theme::paintedIcon(18, [ink](QPainter &p) {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 6, 9.5, 10.5), 2, 2);
    QPainterPath back;
    back.moveTo(3, 12);
    back.lineTo(3, 3.5);
    back.quadTo(3, 2, 4.5, 2);
    back.lineTo(11, 2);
    p.drawPath(back);
  });
}

}  // namespace

const state::NotifierProvider<LocalFlag> statsOnProvider([] { return std::make_shared<LocalFlag>(statsKey, false); });

// Adds one entry per call without looking for an earlier one that day: three calls on 2024-05-06
// store that date three times, which makes three openings on one day.
state::Future<void> recordWorldOpen(state::Container &container) {
  // Read what is stored, not the flag's state: that is its default until its first read lands.
  if (!LocalFlag::read(QSettings().value(statsKey)).value_or(false)) return state::Future<void>::ready();
  QStringList opens = storedOpens();
  // The newest date goes last, so trimming from the front drops the oldest: with 500 stored, the
  // append makes 501 and one goes.
  opens.push_back(dates::isoDate(dates::today(&container)));
  while (opens.size() > maxOpens) opens.removeFirst();
  QSettings().setValue(opensKey, opens);
  return state::Future<void>::ready();
}

// Removes the openings only. The flag and the six figures taken from the world state are
// untouched.
state::Future<void> clearStats() {
  QSettings().remove(opensKey);
  return state::Future<void>::ready();
}

// The future is already settled on return. The order of the list below is also the order of the
// copied JSON.
state::Future<StatsSnapshot> statsSnapshot(const WorldState &world) {
  // Light that has not loaded counts as a default LightDto, which yields zeros instead of a
  // failure.
  const bridge::LightDto light = world.light.value_or(bridge::LightDto{});
  // Tiles that were free from the start can also be among the revealed ones, so they are left out
  // by key: free 0,0 and 1,0 against revealed 0,0 1,0 2,0 2,1 3,1 gives 3.
  std::set<QString> free;
  for (Tile tile : world.region.freeTiles) free.insert(tileKey(tile));
  std::int64_t tiles = 0;
  for (const QString &key : world.revealed) {
    if (!free.contains(key)) ++tiles;
  }
  const QStringList opens = storedOpens();
  // The set folds equal dates into one, which works because recordWorldOpen writes every date in
  // the same format.
  const std::set<QString> days(opens.begin(), opens.end());
  return state::Future<StatsSnapshot>::ready({
      {"light_earned", light.earned},
      {"light_spent", light.spent},
      {"tasks", light.tasksDone},
      {"tiles", tiles},
      {"finds", static_cast<std::int64_t>(world.found.size())},
      {"buildings", static_cast<std::int64_t>(world.built.size())},
      {"world_opens", opens.size()},
      {"days_played", static_cast<std::int64_t>(days.size())},
  });
}

QString statLabel(const l10n::WorldTexts &t, const QString &key) {
  const std::pair<const char *, const QString *> labels[] = {{"light_earned", &t.statLightEarned},
                                                             {"light_spent", &t.statLightSpent},
                                                             {"tasks", &t.statTasks},
                                                             {"tiles", &t.statTiles},
                                                             {"finds", &t.statFinds},
                                                             {"buildings", &t.statBuildings},
                                                             {"world_opens", &t.statWorldOpens},
                                                             {"days_played", &t.statDaysPlayed}};
  for (const auto &[name, label] : labels) {
    if (key == QLatin1String(name)) return *label;
  }
  return key;
}

// Keys go in unescaped, so they must hold no quotes, backslashes or control characters; those from
// statsSnapshot are plain words with underscores. An empty snapshot gives {}.
QString statsJson(const StatsSnapshot &snapshot) {
  QStringList fields;
  for (const auto &[key, value] : snapshot)
    fields << QLatin1Char('"') + key + QStringLiteral("\":") + QString::number(value);
  return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Ties a key to its two labels. The labels belong to the widget tree, so destroying a Row does not
// delete them.
struct StatsPage::Row {
  QString key;
  QLabel *label;
  QLabel *value;
};

StatsPage::StatsPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("stats"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("stats"));
  _back = bar.back;
  _title = bar.title;

  auto *body = new QVBoxLayout;
  body->setContentsMargins(20, 8, 20, 20);
  body->setSpacing(12);
  column->addLayout(body);

  auto *switchRow = new QHBoxLayout;
  switchRow->setSpacing(12);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(4);
  _keep = new QLabel;
  _keep->setObjectName(QStringLiteral("stats-keep"));
  _keep->setWordWrap(true);
  _note = new QLabel;
  _note->setObjectName(QStringLiteral("stats-note"));
  _note->setWordWrap(true);
  _note->setForegroundRole(QPalette::PlaceholderText);
  texts->addWidget(_keep);
  texts->addWidget(_note);
  switchRow->addLayout(texts, 1);
  _switch = new theme::Switch;
  _switch->setObjectName(QStringLiteral("stats-switch"));
  _switch->setCheckable(true);
  switchRow->addWidget(_switch, 0, Qt::AlignTop);
  body->addLayout(switchRow);
  // Qt emits clicked for a user's click but not for setChecked, so the follow callback below can
  // update the switch without storing the flag again or clearing the openings.
  connect(_switch, &QAbstractButton::clicked, this, [this](bool on) {
    state::Container *container = state::Container::of(this);
    if (!container) return;
    container->notifier(statsOnProvider)->set(on);
    if (!on) (void)clearStats();
  });

  _figures = new QWidget;
  _figures->setObjectName(QStringLiteral("stats-rows"));
  _rowsLayout = new QVBoxLayout(_figures);
  _rowsLayout->setContentsMargins(0, 8, 0, 0);
  _rowsLayout->setSpacing(6);
  for (const char *key : statKeys) {
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("stats-row-") + QLatin1String(key));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto row = std::make_unique<Row>(Row{QString::fromLatin1(key), new QLabel, new QLabel});
    row->label->setObjectName(QStringLiteral("stats-label"));
    row->value->setObjectName(QStringLiteral("stats-value"));
    row->value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(row->label, 1);
    layout->addWidget(row->value);
    _rowsLayout->addWidget(line);
    _rows.push_back(std::move(row));
  }
  _copy = new QPushButton;
  _copy->setObjectName(QStringLiteral("stats-copy"));
  _rowsLayout->addSpacing(8);
  _rowsLayout->addWidget(_copy, 0, Qt::AlignLeft);
  connect(_copy, &QPushButton::clicked, this, [this] { copy(); });
  body->addWidget(_figures);
  body->addStretch(1);
  _figures->hide();

  // Comes last because both callbacks use the widgets and rows built above.
  state::follow(
      this,
      [this](state::Ref ref) {
        _on = ref.watch(statsOnProvider);
        _switch->setChecked(_on);
        // Hidden on every run, so figures of an earlier world do not linger while the next
        // snapshot is pending. While off, the return below comes before the world is watched.
        _figures->setVisible(false);
        if (!_on) return;
        // Nothing shows until the snapshot is ready.
        QPointer<StatsPage> self(this);
        statsSnapshot(ref.watch(worldProvider)).onSettled([self](const state::Future<StatsSnapshot> &done) {
          // By now the page may be gone, the snapshot may have failed or the switch may be off;
          // the figures then stay hidden.
          if (!self || !done.hasValue() || !self->_on) return;
          self->show(done.get());
        });
      },
      [this] { retranslate(); });
}

// Defined here because unique_ptr needs the complete Row to delete it, and the header only
// declares that type.
StatsPage::~StatsPage() = default;

// Sets what depends on language or theme: texts, fonts and icon colours. The numbers are left to
// show().
void StatsPage::retranslate() {
  const l10n::WorldTexts &t = l10n::WorldTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  const theme::TextTheme &text = theme::of(this).text;
  _back->setIcon(theme::backIcon(lantern.ink));
  _back->setToolTip(t.statsBack);
  _back->setAccessibleName(t.statsBack);
  _title->setFont(text.titleLarge.font(_title->font()));
  _title->setText(t.statsTitle);
  _keep->setFont(text.bodyLarge.font(_keep->font()));
  _keep->setText(t.statsKeep);
  _note->setFont(text.bodySmall.font(_note->font()));
  _note->setText(t.statsNote);
  _switch->setAccessibleName(t.statsKeep);
  for (const auto &row : _rows) {
    row->label->setFont(text.bodyMedium.font(row->label->font()));
    row->label->setText(statLabel(t, row->key));
    row->value->setFont(text.titleSmall.font(row->value->font()));
  }
  _copy->setText(t.statsCopy);
  theme::setLeadingIcon(_copy, copyIcon(lantern.onAccent), 18);
}

// Matches by key, not position, and skips a figure that has no row. The name hides
// QWidget::show(), so a plain show() must go through a QWidget pointer.
void StatsPage::show(const StatsSnapshot &snapshot) {
  _snapshot = snapshot;
  for (const auto &[key, value] : snapshot) {
    for (const auto &row : _rows) {
      if (row->key == key) row->value->setText(QString::number(value));
    }
  }
  _figures->setVisible(true);
}

void StatsPage::copy() {
  QGuiApplication::clipboard()->setText(statsJson(_snapshot));
  // The clipboard is filled even when the page is not visible; only the notice is skipped.
  if (!isVisible()) return;
  if (kit::NoticeHost *notices = kit::NoticeHost::of(this)) notices->show(l10n::WorldTexts::of(this).statsCopied);
}

}  // namespace brimgorn::world
