/*
 * Builds and refreshes a scrolling page of three sections from three asynchronous reads: weekly
 * challenges, named places and a shelf of book spines. Each read goes through the backend provider
 * and runs again when the version counter it watches moves. The page copies the results into its
 * Parts, and render() takes its data from those copies, so it can run again without a read. A
 * click on a challenge sends the choice to the backend; on success the challenge read is
 * invalidated, and its new answer is what changes the tiles. Rows are pooled: render() adds
 * widgets as a list grows and hides the surplus.
 */
#include "app/src/ui/memories/memories_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/l10n/texts/memories.h"
#include "app/l10n/texts/places.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::memories {

using bridge::ChallengeKindDto;
using l10n::MemoriesTexts;

namespace {

// Watching one counter spares a read the changes it does not depend on: a move of the tasks
// counter alone does not read the places again.
const auto worldVersion =
    providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.world(); });
const auto tasksVersion =
    providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.tasks(); });
// The sum moves when either counter moves alone, so one watched number covers both kinds of
// change.
const auto tasksAndWorld =
    providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.tasks() + v.world(); });

constexpr QRgb kBrown = 0xFF7A5A42;
constexpr QRgb kGold = 0xFFE0A030;

// If a value and an error are both present, the error wins and the list is empty.
template <class T>
QList<T> valueOr(const state::AsyncValue<QList<T>> &read) {
  return read.hasValue() && !read.hasError() ? read.value() : QList<T>{};
}

const theme::Lantern &inkOf(const QWidget *view) { return theme::LanternContext::lantern(view); }

// The style is named by a pointer to member, such as &theme::TextTheme::bodySmall, and looked up
// in the text theme of the view's present inks. The result is a plain QFont, so it has to be set
// again after a change of look.
QFont styled(const QWidget *view, theme::TextStyle theme::TextTheme::*style) {
  return (theme::lantern::lanternText(inkOf(view)).*style).font(view->font());
}

// A challenge of the week: its state's mark (a circled check when kept, else a filled or empty
// radio), its text, highlighted when chosen.
class ExpeditionTile : public QAbstractButton {
 public:
  ExpeditionTile() {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(52);
  }
  // The tile may have shown another challenge before, so whatever depends on the challenge is set
  // again, the object name included. The text is in place before updateGeometry(), because the
  // size hints measure it.
  void bind(const ChallengeDto &challenge, const QString &text, bool locked) {
    _challenge = challenge;
    setText(text);
    setObjectName(QStringLiteral("expedition-") + bridge::name(challenge.kind));
    // A disabled button emits no clicked(), so a locked tile cannot send a choice.
    setEnabled(!locked);
    setAccessibleName(text);
    setCheckable(true);
    setChecked(challenge.chosen);
    updateGeometry();
    update();
  }
  const ChallengeDto &challenge() const { return _challenge; }
  QSize sizeHint() const override {
    // 72 is the 56 on the left and the 16 on the right that paintEvent() keeps free of text;
    // change them together, or the text wraps differently from how it was measured. At width 320
    // the text has 248: a box 18 high gives 42, raised to 52, and a box 36 high gives 60.
    const int textWidth = std::max(120, width() - 72);
    const QRect box = fontMetrics().boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, text());
    return {320, std::max(52, box.height() + 24)};
  }
  // Lets the layout ask for the height at the width it is about to give, where sizeHint() can
  // measure only with the present one.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QRect box =
        fontMetrics().boundingRect(QRect(0, 0, std::max(120, width - 72), 1000), Qt::TextWordWrap, text());
    return std::max(52, box.height() + 24);
  }

 protected:
  // QAbstractButton would flip a checkable button here on a click. With an empty body the check
  // changes only through bind(), while clicked() is still emitted.
  void nextCheckState() override {}  // the core decides what is chosen
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::Lantern &ink = inkOf(this);
    // The tint is painted first, so that the mark and the text lie on top of it.
    if (_challenge.chosen) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
      QColor selected = ink.accent;
      selected.setAlphaF(0.18f);
      p.fillPath(shape, selected);
    }
    // Being disabled outranks being kept: in a locked week a kept challenge still has its tick,
    // but in the soft ink.
    const QColor mark = isEnabled() ? (_challenge.kept ? ink.done : ink.accent) : ink.inkSoft;
    // Centred on the tile's height. In a tile 52 high the circle starts at y 16 and its centre is
    // (30, 26), so the tick runs from (25, 26) through (28.5, 29.5) to (35, 22).
    const QRectF circle(20, height() / 2.0 - 10, 20, 20);
    p.setPen(QPen(mark, 2));
    if (_challenge.kept) {
      p.setBrush(mark);
      p.drawEllipse(circle);
      p.setPen(QPen(ink.onAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      const QPointF c = circle.center();
      p.drawPolyline(QList<QPointF>{c + QPointF(-5, 0), c + QPointF(-1.5, 3.5), c + QPointF(5, -4)});
    } else {
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(circle);
      // The dot is the circle drawn in by 5 on each side, so 10 across. A challenge both chosen
      // and kept has the tick instead, as that branch comes first.
      if (_challenge.chosen) {
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(circle.adjusted(5, 5, -5, -5));
      }
    }
    p.setPen(isEnabled() ? ink.ink : ink.inkSoft);
    p.setFont(font());
    p.drawText(rect().adjusted(56, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
  }

 private:
  ChallengeDto _challenge;
};

// A named place: a columned building, its name, and the day its gate opened.
class PlaceTile : public QWidget {
 public:
  PlaceTile() {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 16, 8);
    row->setSpacing(16);
    _icon = new QLabel;
    _icon->setFixedSize(24, 24);
    row->addWidget(_icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _name = new QLabel;
    _name->setObjectName(QStringLiteral("memory-name"));
    _opened = new QLabel;
    _opened->setObjectName(QStringLiteral("memory-opened"));
    texts->addWidget(_name);
    texts->addWidget(_opened);
    row->addLayout(texts, 1);
    // Fonts, inks, the date's language and the icon are fixed when bind() runs, so a new look
    // needs the same memory bound again. Before the first bind() there is nothing to redraw.
    state::followLook(this, [this] {
      if (_memory) bind(*_memory);
    });
  }
  void bind(const MemoryDto &memory) {
    // The look callback passes *_memory itself, so this can be a self-assignment, which leaves the
    // value as it was.
    _memory = memory;
    _name->setText(memory.name);
    _opened->setVisible(memory.openedOn.has_value());
    if (memory.openedOn) {
      const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
      // Starts as the stored text, which is what shows when parseIsoDate() throws FormatError. A
      // date that parses, such as 2024-05-07, is replaced by its long form in the locale of the
      // app's texts.
      QString day = *memory.openedOn;
      try {
        day = QLocale(l.localeName()).toString(dates::parseIsoDate(*memory.openedOn), QLocale::LongFormat);
      } catch (const dates::FormatError &) {
      }
      _opened->setText(MemoriesTexts::of(this).openedOn.arg(day));
    }
    const theme::Lantern &ink = inkOf(this);
    _opened->setFont(styled(this, &theme::TextTheme::bodySmall));
    theme::setInk(_opened, ink.inkSoft);
    _icon->setPixmap(building(ink.ink));
  }

 private:
  // An outlined building with columns.
  QPixmap building(const QColor &color) const {
    // The pixmap is sized in device pixels, 48 by 48 at a ratio of 2, while the painter works in
    // 24 by 24 logical units, so the coordinates below do not depend on the ratio.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(QPolygonF{QPointF(3, 8), QPointF(12, 3), QPointF(21, 8)});
    for (double x : {6.0, 10.0, 14.0, 18.0}) p.drawLine(QPointF(x, 10), QPointF(x, 18));
    p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
    return pixmap;
  }

  std::optional<MemoryDto> _memory;
  QLabel *_icon;
  QLabel *_name;
  QLabel *_opened;
};

// One book's spine on the shelf.
class Spine : public QWidget {
 public:
  // Name, height, tooltip and colour all follow from the book, so a spine can be reused for
  // another week.
  void bind(const BookDto &book) {
    _book = book;
    setObjectName(QStringLiteral("book-%1-%2").arg(book.isoYear).arg(book.isoWeek));
    setFixedSize(8, spineHeight(book.days));
    setToolTip(MemoriesTexts::of(this).week.arg(book.isoWeek).arg(book.isoYear));
    update();
  }
  QColor color() const { return spineColor(_book.days); }

 protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), color()); }

 private:
  BookDto _book;
};

// Made without a parent: the layout it is added to gives it one, and with it an owner.
QLabel *heading() {
  auto *label = new QLabel;
  label->setWordWrap(true);
  label->setContentsMargins(20, 0, 20, 0);
  return label;
}

// A line in soft ink, given again whenever the label takes a new theme.
QLabel *softLine() {
  QLabel *label = heading();
  state::followLook(label, [label] { theme::setInk(label, inkOf(label).inkSoft); });
  return label;
}

}  // namespace

// ---- backend and providers ----

state::Future<QList<MemoryDto>> CoreMemoriesBackend::worldMemories() { return bridge::memories::worldMemories(); }
state::Future<QList<BookDto>> CoreMemoriesBackend::worldBooks() { return bridge::memories::worldBooks(); }
state::Future<QList<ChallengeDto>> CoreMemoriesBackend::weekExpeditions(const QString &day) {
  return bridge::memories::weekExpeditions(day);
}
state::Future<void> CoreMemoriesBackend::weekChooseExpedition(const QString &challengeId, const QString &day) {
  // The bridge takes the day first and the id second, the reverse of this method. Both are
  // strings, so the compiler would not notice a swap.
  return bridge::memories::weekChooseExpedition(day, challengeId);
}

// The reads below and choose() all get their backend here, so overriding this one provider
// replaces the data source for the whole page.
const state::Provider<std::shared_ptr<MemoriesBackend>> memoriesBackendProvider(
    [](state::Ref) -> std::shared_ptr<MemoriesBackend> { return std::make_shared<CoreMemoriesBackend>(); });

const state::AsyncProvider<QList<MemoryDto>> worldMemoriesProvider([](state::Ref ref) {
  // The number itself is not used; watching it is what makes the read run again.
  ref.watch(worldVersion);
  return ref.watch(memoriesBackendProvider)->worldMemories();
});

const state::AsyncProvider<QList<BookDto>> booksProvider([](state::Ref ref) {
  ref.watch(tasksVersion);
  return ref.watch(memoriesBackendProvider)->worldBooks();
});

const state::AsyncProvider<QList<ChallengeDto>> expeditionsProvider([](state::Ref ref) {
  ref.watch(tasksAndWorld);
  std::shared_ptr<MemoriesBackend> backend = ref.watch(memoriesBackendProvider);
  // Watched, not merely read once, so a change of day asks for the offers of the new day's week.
  return backend->weekExpeditions(ref.watch(currentDayProvider));
});

bool anythingToRemember(const state::AsyncValue<QList<MemoryDto>> &memories,
                        const state::AsyncValue<QList<BookDto>> &books,
                        const state::AsyncValue<QList<ChallengeDto>> &expeditions) {
  // Kept in a local because valueOr() returns a new list on each call, and begin() and end() must
  // come from the same one. Offers alone do not count; one of them has to be chosen.
  const QList<ChallengeDto> offers = valueOr(expeditions);
  return !valueOr(memories).isEmpty() || !valueOr(books).isEmpty() ||
         std::any_of(offers.begin(), offers.end(), [](const ChallengeDto &c) { return c.chosen; });
}

// The cap comes before the cast, so a large count cannot overflow the int. 3 days give 22; 7 days
// give 30, and so would 9.
int spineHeight(std::uint32_t days) { return 16 + 2 * int(std::min<std::uint32_t>(days, 7)); }

// Each channel is mixed and rounded on its own. For 3 days t is 3/7: red 122 + 43.7 gives 166,
// green 90 + 30 gives 120, blue 66 - 7.7 gives 58. From 7 days on, t is 1 and the result is
// exactly kGold.
QColor spineColor(std::uint32_t days) {
  const double t = std::min<std::uint32_t>(days, 7) / 7.0;
  const QColor from = QColor::fromRgba(kBrown), to = QColor::fromRgba(kGold);
  auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// ---- page ----

struct MemoriesPage::Parts {
  // The widgets and layouts belong to Qt's object tree; these pointers only refer to them.
  // render() uses them unchecked, so the constructor must have set each one before it runs.
  QToolButton *back = nullptr;
  QLabel *title = nullptr;
  QLabel *expeditionHeading = nullptr;
  QLabel *hint = nullptr;
  QVBoxLayout *tiles = nullptr;
  QLabel *placesHeading = nullptr;
  QLabel *noPlaces = nullptr;
  QVBoxLayout *places = nullptr;
  QLabel *shelfHeading = nullptr;
  QWidget *shelf = nullptr;
  kit::FlowLayout *spines = nullptr;
  // These pools only grow. Entry i shows item i of its list, and entries past the list's end stay
  // hidden until the list is long enough again.
  std::vector<ExpeditionTile *> tileViews;
  std::vector<PlaceTile *> placeViews;
  std::vector<Spine *> spineViews;

  // What the last read run delivered, kept so that render() and choose() need no read of their
  // own.
  QList<MemoryDto> memories;
  QList<BookDto> books;
  QList<ChallengeDto> expeditions;
  QString day;
};

MemoriesPage::MemoriesPage(QWidget *parent) : QWidget(parent), _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("memories-page"));
  Parts &p = *_parts;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("memories"));
  p.back = bar.back;
  p.title = bar.title;

  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Gives the content the width of the viewport, so that long texts wrap to the page.
  scroll->setWidgetResizable(true);
  auto *inner = new QWidget;
  auto *list = new QVBoxLayout(inner);
  list->setContentsMargins(0, 8, 0, 24);
  list->setSpacing(8);
  p.expeditionHeading = heading();
  list->addWidget(p.expeditionHeading);
  p.hint = softLine();
  p.hint->setObjectName(QStringLiteral("memories-hint"));
  list->addWidget(p.hint);
  p.tiles = new QVBoxLayout;
  p.tiles->setSpacing(0);
  list->addLayout(p.tiles);
  list->addSpacing(16);
  p.placesHeading = heading();
  list->addWidget(p.placesHeading);
  p.noPlaces = softLine();
  p.noPlaces->setObjectName(QStringLiteral("memories-places-empty"));
  list->addWidget(p.noPlaces);
  p.places = new QVBoxLayout;
  p.places->setSpacing(0);
  list->addLayout(p.places);
  list->addSpacing(16);
  p.shelfHeading = heading();
  p.shelfHeading->setObjectName(QStringLiteral("memories-shelf-heading"));
  list->addWidget(p.shelfHeading);
  p.shelf = new QWidget;
  p.shelf->setObjectName(QStringLiteral("memories-shelf"));
  p.spines = new kit::FlowLayout(p.shelf, 2, 4);
  p.spines->setContentsMargins(20, 4, 20, 0);
  list->addWidget(p.shelf);
  // Takes the spare height, so that short content stays at the top.
  list->addStretch(1);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);

  // Comes after the whole page is built, since both callbacks end in render(), which needs every
  // widget above. The first one refreshes the stored data; the second only draws it again.
  state::follow(
      this,
      [this](state::Ref ref) {
        Parts &s = *_parts;
        s.day = ref.watch(currentDayProvider);
        s.memories = valueOr(ref.watch(worldMemoriesProvider));
        s.books = valueOr(ref.watch(booksProvider));
        s.expeditions = valueOr(ref.watch(expeditionsProvider));
        render();
      },
      [this] { render(); });
}

// Defined here, where Parts is a complete type, because the unique_ptr needs that to delete it.
MemoriesPage::~MemoriesPage() = default;

void MemoriesPage::render() {
  Parts &p = *_parts;
  const MemoriesTexts &t = MemoriesTexts::of(this);
  const theme::Lantern &ink = inkOf(this);
  kit::Navigator *navigator = kit::Navigator::of(this);
  // Back is offered only when there is a page to return to and this page is the one on top.
  p.back->setVisible(navigator && navigator->canPop() && navigator->currentPage() == this);
  p.back->setIcon(tasks::detailIcon(tasks::DetailGlyph::back, ink.ink, 22));
  p.back->setToolTip(t.back);
  p.back->setAccessibleName(t.back);
  p.title->setText(l10n::PlaceTexts::of(this).memories);
  p.title->setFont(styled(this, &theme::TextTheme::titleLarge));
  for (QLabel *label : {p.expeditionHeading, p.placesHeading, p.shelfHeading}) {
    label->setFont(styled(this, &theme::TextTheme::titleMedium));
  }
  p.expeditionHeading->setText(t.expeditionHeading);
  p.placesHeading->setText(t.placesHeading);

  // The week's expedition: tiles locked once a chosen challenge is met.
  const bool anyChosen =
      std::any_of(p.expeditions.begin(), p.expeditions.end(), [](const ChallengeDto &c) { return c.chosen; });
  // It takes one challenge that is both chosen and kept to lock the tiles, and then it locks all
  // of them. A challenge kept without being chosen locks nothing.
  const bool locked =
      std::any_of(p.expeditions.begin(), p.expeditions.end(), [](const ChallengeDto &c) { return c.chosen && c.kept; });
  // An empty list also counts as nothing chosen, so the hint shows while the offers are loading.
  p.hint->setVisible(!anyChosen);
  p.hint->setText(t.pickHint);
  while (p.tileViews.size() < std::size_t(p.expeditions.size())) {
    auto *tile = new ExpeditionTile;
    // The challenge is fetched from the tile at the click, not captured here, because a later
    // render() may bind the same tile to another one.
    connect(tile, &QAbstractButton::clicked, this, [this, tile] { choose(tile->challenge()); });
    p.tiles->addWidget(tile);
    p.tileViews.push_back(tile);
  }
  for (std::size_t i = 0; i < p.tileViews.size(); ++i) {
    ExpeditionTile *tile = p.tileViews[i];
    tile->setVisible(i < std::size_t(p.expeditions.size()));
    // A tile past the end has no offer to bind and keeps its old challenge while hidden.
    if (!tile->isVisibleTo(this) && i >= std::size_t(p.expeditions.size())) continue;
    const ChallengeDto &c = p.expeditions[qsizetype(i)];
    // The lantern text is the fallback for the remaining kind and takes no title.
    const QString text = c.kind == ChallengeKindDto::milestone ? t.milestone.arg(c.title)
                         : c.kind == ChallengeKindDto::habit   ? t.habit.arg(c.title)
                                                               : t.lantern;
    tile->bind(c, text, locked);
  }

  // The named places.
  p.noPlaces->setVisible(p.memories.isEmpty());
  p.noPlaces->setText(t.noPlaces);
  while (p.placeViews.size() < std::size_t(p.memories.size())) {
    auto *tile = new PlaceTile;
    // Named once, at creation: the name is the position, and a tile never changes position in the
    // pool.
    tile->setObjectName(QStringLiteral("memory-%1").arg(p.placeViews.size()));
    p.places->addWidget(tile);
    p.placeViews.push_back(tile);
  }
  for (std::size_t i = 0; i < p.placeViews.size(); ++i) {
    const bool shown = i < std::size_t(p.memories.size());
    p.placeViews[i]->setVisible(shown);
    if (shown) p.placeViews[i]->bind(p.memories[qsizetype(i)]);
  }

  // The shelf.
  p.shelfHeading->setText(t.shelf(p.books.size()));
  while (p.spineViews.size() < std::size_t(p.books.size())) {
    auto *spine = new Spine;
    p.spines->addWidget(spine);
    p.spineViews.push_back(spine);
  }
  for (std::size_t i = 0; i < p.spineViews.size(); ++i) {
    const bool shown = i < std::size_t(p.books.size());
    p.spineViews[i]->setVisible(shown);
    if (shown) p.spineViews[i]->bind(p.books[qsizetype(i)]);
  }
  // Only the row of spines disappears; the heading stays, and its text covers the empty shelf.
  p.shelf->setVisible(!p.books.isEmpty());
}

void MemoriesPage::choose(const ChallengeDto &challenge) {
  state::Container *container = state::Container::of(this);
  if (!container) return;
  std::shared_ptr<MemoriesBackend> backend = container->read(memoriesBackendProvider);
  // Copies, because `challenge` refers to the tile's own member, which a render() may overwrite
  // while the call is still under way.
  const QString id = challenge.id, day = _parts->day;
  actions::run(this, [backend, id, day] {
    return backend->weekChooseExpedition(id, day);
  }).then([container](const std::optional<bool> &ok) {
    // Tests whether there is a result at all, not the bool inside it. Without one the offers are
    // not read again, and the tiles stay as they were.
    if (ok) container->invalidate(expeditionsProvider);
  });
}

}  // namespace brimgorn::memories
