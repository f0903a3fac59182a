/*
 * Builds the More page from a fixed table of rows, each a section header or a tappable entry.
 * Provider values are copied into the page's parts, then refresh compares each row's condition
 * with what its slot holds and creates or removes the widget. It ends in retranslate, which fills
 * in the texts and the splits entry's dot; a change of language runs retranslate alone. A resize
 * reaches refresh only when the page crosses between wide and narrow. The table and the slots
 * share one index, so they must stay equally long and in the same order.
 */
#include "app/src/ui/shell/more_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/l10n/texts/places.h"
#include "app/l10n/texts/shell.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/memories/memories_page.h"
#include "app/src/ui/plan/day_plan_page.h"
#include "app/src/ui/settings/settings_page.h"
#include "app/src/ui/shell/later_features.h"
#include "app/src/core/money.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/world/stats.h"

namespace brimgorn {
namespace {

using l10n::PlaceTexts;
using l10n::ShellTexts;

// Judges by the window colour of the widget's own palette, so a dark part of a light app counts as
// dark. Lightness runs from 0 to 255: #202020 gives 32 and is dark, #F0F0F0 gives 240 and is
// light.
bool lightTheme(const QWidget *view) { return view->palette().color(QPalette::Window).lightness() >= 128; }

// One entry of the page: icon, title, subtitle (when it has one), a dot while badged, a chevron.
class MoreEntry : public QAbstractButton {
 public:
  MoreEntry(const QString &key, const QString &icon, bool withSubtitle, std::function<void()> onTap);
  void setTexts(const QString &title, const QString &subtitle);
  void setDot(bool dot);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  // Kept so that setDot can insert the dot into the finished row.
  QHBoxLayout *_row;
  QLabel *_name;
  // Stays null for a row without a subtitle, so check it before use.
  QLabel *_sub = nullptr;
  // Null means no dot is shown; setDot and the look callback both rely on that.
  QPointer<QWidget> _dot;
};

MoreEntry::MoreEntry(const QString &key, const QString &icon, bool withSubtitle, std::function<void()> onTap) {
  setObjectName(key);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // The height is fixed to sizeHint, so entries share the width of the page but do not stretch to
  // fill its height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _row = new QHBoxLayout(this);
  _row->setContentsMargins(16, 10, 16, 10);
  _row->setSpacing(16);
  auto *glyph = new QLabel(icon);
  glyph->setObjectName(QStringLiteral("more-entry-icon"));
  QFont big;
  big.setPixelSize(20);
  glyph->setFont(big);
  glyph->setFixedWidth(28);
  glyph->setAlignment(Qt::AlignCenter);
  glyph->setForegroundRole(QPalette::PlaceholderText);
  _row->addWidget(glyph);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  _name = new QLabel;
  _name->setObjectName(QStringLiteral("more-entry-title"));
  QFont strong;
  strong.setPixelSize(16);
  _name->setFont(strong);
  texts->addWidget(_name);
  if (withSubtitle) {
    _sub = new QLabel;
    _sub->setObjectName(QStringLiteral("more-entry-subtitle"));
    _sub->setWordWrap(true);
    _sub->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(_sub);
  }
  _row->addLayout(texts, 1);
  auto *chevron = new QLabel(QStringLiteral("›"));
  QFont arrow;
  arrow.setPixelSize(20);
  chevron->setFont(arrow);
  chevron->setForegroundRole(QPalette::PlaceholderText);
  _row->addWidget(chevron);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  // The dot is the lantern's glow of the theme it lies under.
  state::followLook(this, [this] {
    // Without a dot there is nothing to recolour; setDot picks the colour itself when it makes one
    // later.
    if (!_dot) return;
    const theme::Lantern &lantern = lightTheme(this) ? theme::Lantern::light() : theme::Lantern::dark();
    _dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(lantern.glow.name()));
  });
}

void MoreEntry::setTexts(const QString &title, const QString &subtitle) {
  // The button's own text is not painted, because paintEvent draws only a tint; the labels show
  // the words, while the accessible name and description carry them to screen readers.
  setText(title);
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
  _name->setText(title);
  if (_sub) _sub->setText(subtitle);
}

void MoreEntry::setDot(bool dot) {
  // Nothing to do when the dot is already in the wanted state, so retranslate may call this each
  // time it runs.
  if (dot == !_dot.isNull()) return;
  if (!dot) {
    // deleteLater acts only once the event loop runs again. Until then the old dot must be out of
    // sight, not findable by its name, and forgotten here, so that a setDot(true) in between makes
    // a fresh one.
    _dot->hide();
    _dot->setObjectName(QString());
    _dot->deleteLater();
    _dot = nullptr;
    return;
  }
  _dot = new QWidget;
  _dot->setObjectName(QStringLiteral("more-entry-dot"));
  _dot->setFixedSize(8, 8);
  const theme::Lantern &lantern = lightTheme(this) ? theme::Lantern::light() : theme::Lantern::dark();
  _dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(lantern.glow.name()));
  // Before the dot the row holds icon, texts and chevron, so count() - 1 is 2 and the dot lands
  // just left of the chevron. The layout also makes the entry its parent, which then owns it.
  _row->insertWidget(_row->count() - 1, _dot, 0, Qt::AlignVCenter);
}

// Takes the larger value in each direction: a layout hint of 180 by 70 becomes 200 by 70.
QSize MoreEntry::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(200, 56)); }

void MoreEntry::paintEvent(QPaintEvent *) {
  // At rest the entry paints nothing and the page shows through; the child labels draw themselves
  // over the tint.
  if (!underMouse() && !hasFocus() && !isDown()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor tint = palette().color(QPalette::WindowText);
  // Pressed is twice as strong as hover or keyboard focus, and wins when they coincide.
  tint.setAlphaF(isDown() ? 0.12F : 0.06F);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 10, 10);
  p.fillPath(shape, tint);
}

// A section title, small, in the theme's primary colour.
QLabel *sectionHeader(const char *key) {
  auto *label = new QLabel;
  label->setObjectName(QString::fromLatin1(key));
  QFont small;
  small.setPixelSize(13);
  small.setWeight(QFont::DemiBold);
  label->setFont(small);
  label->setForegroundRole(QPalette::Highlight);
  label->setContentsMargins(20, 16, 20, 4);
  return label;
}

// The bill-splitting entry's subtitle: what is owed either way, or how many group requests wait.
QString splitsSubtitle(const ShellTexts &t, const l10n::AppLocalizations &l, int waiting, std::int64_t toCollect,
                       std::int64_t toPay) {
  // Waiting requests take precedence over money: with 2 waiting and an amount to collect, only the
  // requests are named.
  if (waiting >= 1) return t.requestsWaiting(waiting);
  // Only amounts above zero are listed, so one side alone appears without a separator, and two
  // zeros fall back to the general description.
  QStringList parts;
  if (toCollect > 0) parts << t.toCollect + " " + money::money(l, toCollect);
  if (toPay > 0) parts << t.toPay + " " + money::money(l, toPay);
  if (parts.isEmpty()) return t.splitsAbout;
  return parts.join(QStringLiteral("  ·  "));
}

// When an entry shows.
enum class Shows { always, splitsOn, memories, wilds, worldOn, narrow };

// The page's entries as data, in order; a header stands before each section.
struct MoreRow {
  const char *header;  // a section header's key, or null for an entry
  // Becomes the entry's object name, by which it can be found; null in a header row.
  const char *key;
  const char *icon;
  l10n::TextRef title;
  const QString ShellTexts::*about;  // null: no subtitle
  // Also chooses the tap for an entry whose page is null: splitsOn opens the splits, any other
  // value opens the settings. A new row without a page needs its own branch in refresh.
  Shows shows;
  // What a tap pushes, made in the context of the page; null for the two entries that open their
  // own way.
  QWidget *(*page)(const QWidget *context);
};

// The unused parameter gives these makers the signature that MoreRow::page expects.
QWidget *statsPage(const QWidget *) { return new world::StatsPage; }
QWidget *dayPlan(const QWidget *) { return new plan::DayPlanPage; }
QWidget *memoriesOfTheWorld(const QWidget *) { return new memories::MemoriesPage; }

// A later screen's stand-in, the same in every context.
template <QWidget *(*make)()>
QWidget *standIn(const QWidget *) {
  // The maker is a template argument because a plain function pointer cannot carry a captured one.
  return make();
}

// The order here is the order on the page. A row sets either header or key, and refresh tests
// header first.
const MoreRow kRows[] = {
    {"more-header-tools", nullptr, nullptr, &ShellTexts::toolsHeader, nullptr, Shows::always, nullptr},
    {nullptr, "more-day-plan", "☼", &PlaceTexts::dayPlan, &ShellTexts::dayPlanAbout, Shows::always, dayPlan},
    {nullptr, "more-focus", "◷", &PlaceTexts::focus, &ShellTexts::focusAbout, Shows::always, standIn<later::focusPage>},
    {nullptr, "more-splits", "🗎", &PlaceTexts::splitBill, &ShellTexts::splitsAbout, Shows::splitsOn, nullptr},
    {nullptr, "more-habits", "↻", &PlaceTexts::habits, &ShellTexts::habitsAbout, Shows::always,
     standIn<later::habitsPage>},
    {nullptr, "more-memories", "🕮", &PlaceTexts::memories, &ShellTexts::memoriesAbout, Shows::memories,
     memoriesOfTheWorld},
    {nullptr, "more-wilds", "▦", &PlaceTexts::wilds, &ShellTexts::wildsAbout, Shows::wilds, standIn<later::wildsPage>},
    {nullptr, "more-stats", "📈", &PlaceTexts::stats, &ShellTexts::statsAbout, Shows::worldOn, statsPage},
    {"more-header-app", nullptr, nullptr, &ShellTexts::appHeader, nullptr, Shows::always, nullptr},
    {nullptr, "more-manage-lists", "🗀", &PlaceTexts::manageLists, nullptr, Shows::always, desktop::listsPage},
    {nullptr, "more-settings", "⚙", &PlaceTexts::settings, nullptr, Shows::narrow, nullptr},
};

}  // namespace

// Each row's slot with what it holds now, and the last values of the providers.
struct MorePage::Parts {
  // One pair for each row of kRows, at the same index; the widget is null while the row is hidden.
  std::vector<std::pair<QVBoxLayout *, QPointer<QWidget>>> places;
  bool splitsOn = false;
  int waiting = 0;
  std::int64_t toCollect = 0;
  std::int64_t toPay = 0;
  bool worldOn = false;
  bool memories = false;
  bool wilds = false;
};

MorePage::MorePage(state::Container &container, QWidget *parent)
    : QWidget(parent), _container(container), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("more"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _title = new QLabel;
  _title->setObjectName(QStringLiteral("more-title"));
  _title->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleLarge.font(_title->font()));
  _title->setContentsMargins(20, 16, 20, 8);
  column->addWidget(_title);
  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto *inner = new QWidget;
  inner->setObjectName(QStringLiteral("more-entries"));
  auto *list = new QVBoxLayout(inner);
  list->setContentsMargins(8, 0, 8, 16);
  list->setSpacing(0);
  // Slots are made for hidden rows too. An entry that appears later goes into its own slot and so
  // keeps its place in the table's order, whatever was shown before it. This loop must come before
  // anything that calls refresh, which indexes the slots.
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    auto *slot = new QVBoxLayout;
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(0);
    list->addLayout(slot);
    _parts->places.emplace_back(slot, nullptr);
  }
  // Takes up the spare height, so that a short list stays at the top.
  list->addStretch(1);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  state::follow(
      this, _container,
      [this](state::Ref ref) {
        Parts &p = *_parts;
        p.splitsOn = ref.watch(splits::splitsOnProvider);
        // While the list has no value, the totals are taken over an empty list.
        const auto splitList = ref.watch(splits::splitsProvider);
        const auto [toCollect, toPay] =
            splits_page::splitTotals(splitList.hasValue() ? splitList.value() : QList<bridge::SplitDto>{});
        p.toCollect = toCollect;
        p.toPay = toPay;
        p.waiting = ref.watch(groups::waitingRequestsProvider);
        p.worldOn = ref.watch(world::habitWorldOnProvider);
        // A value that comes with an error counts as no, as does one that has not arrived.
        auto yes = [](const state::AsyncValue<bool> &v) { return v.hasValue() && !v.hasError() && v.value(); };
        // The memories are read only while the world is on: the entry shows only then.
        p.memories = p.worldOn && memories::anythingToRemember(ref.watch(memories::worldMemoriesProvider),
                                                               ref.watch(memories::booksProvider),
                                                               ref.watch(memories::expeditionsProvider));
        p.wilds = yes(ref.watch(world::wildBoardOpenProvider));
        refresh();
      },
      [this] { retranslate(); });
}

MorePage::~MorePage() = default;

void MorePage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Only the settings entry depends on the width, so resizes within the same mode skip the work.
  if (desktop::wide::isWide(this) != _wide) refresh();
}

// Which entries show, each made once when it comes to show.
void MorePage::refresh() {
  Parts &p = *_parts;
  // Must be set before the loop, whose narrow case reads it, and it is what resizeEvent compares
  // against next time.
  _wide = desktop::wide::isWide(this);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const MoreRow &row = kRows[i];
    // Bound by reference: assigning to shown below updates the stored slot.
    auto &[slot, shown] = p.places[i];
    bool wanted = true;
    switch (row.shows) {
      case Shows::always:
        break;
      case Shows::splitsOn:
        wanted = p.splitsOn;
        break;
      case Shows::memories:
        wanted = p.worldOn && p.memories;
        break;
      case Shows::wilds:
        wanted = p.worldOn && p.wilds;
        break;
      case Shows::worldOn:
        wanted = p.worldOn;
        break;
      case Shows::narrow:
        wanted = !_wide;
        break;
    }
    // The same order as in setDot: hide, drop the name, delete later, forget. If the world goes
    // off and on again before the deletion, the stats entry is made anew beside one that is
    // already hidden and nameless.
    if (!wanted && shown) {
      shown->hide();
      shown->setObjectName(QString());
      shown->deleteLater();
      shown = nullptr;
    }
    // An entry that is still wanted is left alone, so it keeps its keyboard focus through provider
    // updates.
    if (!wanted || shown) continue;
    if (row.header) {
      shown = sectionHeader(row.header);
    } else {
      std::function<void()> onTap;
      if (row.page) {
        onTap = [this, make = row.page] {
          // The navigator is looked up at the tap, and the page is made only if there is one;
          // otherwise the tap does nothing.
          if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(make(this));
        };
      } else if (row.shows == Shows::splitsOn) {
        // Reads the waiting count at the tap, not when the entry was made, since the entry
        // outlives many updates.
        onTap = [this] { more_page::openSplits(this, _parts->waiting > 0); };
      } else {
        onTap = [this] { settings::openSettings(this); };
      }
      shown = new MoreEntry(QString::fromLatin1(row.key), QString::fromUtf8(row.icon), row.about != nullptr,
                            std::move(onTap));
    }
    // The layout gives the new widget its parent, and with it an owner.
    slot->addWidget(shown);
  }
  // New headers and entries have no text until this runs, and kept ones may need new amounts or a
  // new dot.
  retranslate();
}

void MorePage::retranslate() {
  const ShellTexts &t = ShellTexts::of(this);
  _title->setText(PlaceTexts::of(this).more);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const MoreRow &row = kRows[i];
    QWidget *shown = _parts->places[i].second;
    if (shown == nullptr) continue;
    if (row.header) {
      // The unchecked casts here and below hold because refresh puts a QLabel in header rows and a
      // MoreEntry in the others; keep the two methods in step.
      static_cast<QLabel *>(shown)->setText(row.title(this));
      continue;
    }
    auto *entry = static_cast<MoreEntry *>(shown);
    QString about = row.about ? t.*(row.about) : QString();
    if (row.shows == Shows::splitsOn) {
      const Parts &p = *_parts;
      // Replaces the text from the table. The row still needs its about field, because refresh
      // creates the subtitle label only when that is set.
      about = splitsSubtitle(t, l10n::AppLocalizations::of(this), p.waiting, p.toCollect, p.toPay);
      entry->setDot(p.waiting > 0);
    }
    entry->setTexts(row.title(this), about);
  }
}

}  // namespace brimgorn
