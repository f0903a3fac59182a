/*
 * Builds the desktop sidebar from constant tables of entries and keeps it in step with the app's
 * state. The constructor makes the lasting widgets once, then follows the providers; whenever one
 * changes, their values are copied into Parts, the list entries are matched to the lists, and
 * refresh() derives selection, counts and visibility from those values and the current place. The
 * search button, the bill entry and the world card come and go during refresh(). Taps do not alter
 * the sidebar directly: they set the selected list, call the owner's callbacks or open a page, and
 * the result comes back through the providers or the setters.
 */
#include "app/src/ui/desktop/desktop_sidebar.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <variant>
#include <vector>

#include "app/l10n/texts/desktop.h"
#include "app/l10n/texts/places.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/app_keyboard.h"
#include "app/src/ui/desktop/internal/sidebar_items.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/onboarding/coach_marks.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/splits/splits_services.h"

namespace brimgorn::desktop {

namespace sidebar {

const state::AsyncProvider<int> todayCountProvider([](state::Ref ref) {
  // Watched, so a change to the tasks recomputes the count.
  state::Future<QList<bridge::TaskDto>> tasks = ref.watchFuture(providers::tasksProvider(providers::TasksKey{}));
  // The value is unused; watching it makes the count run again when the day changes, although no
  // task did.
  ref.watch(currentDayProvider);
  // Read rather than watched: the clock is just called inside the continuation, when the tasks
  // have arrived.
  const std::function<QDateTime()> clock = ref.read(morningClockProvider);
  return tasks.then([clock](const QList<bridge::TaskDto> &open) {
    const QDate day = clock().date();
    int count = 0;
    for (const bridge::TaskDto &task : open) {
      // Done tasks and tasks with a parent are left out, so a task with three subtasks counts once
      // at most.
      if (task.done || task.parentId) continue;
      const dates::DueBucket bucket = dates::bucketOf(task, day);
      if (bucket == dates::DueBucket::overdue || bucket == dates::DueBucket::today) ++count;
    }
    return count;
  });
});

const state::Provider<bool> splitsOnSidebarProvider([](state::Ref ref) { return ref.watch(splits::splitsOnProvider); });

}  // namespace sidebar

namespace {

using l10n::DesktopTexts;
using l10n::PlaceTexts;

const QColor kAccentBlue(0x4F, 0x7C, 0xFF);

QColor alpha(QColor color, double a) {
  color.setAlphaF(static_cast<float>(a));
  return color;
}

// What an entry opens: a list on the tasks page (the smart list's id, null for All), a place,
// or a page of its own.
struct SmartList {
  const char *id;
};
enum class Tool { newList, manageLists };
using Opens = std::variant<SmartList, Place, Tool>;

// The fixed entries, in order, as data: key, glyph, text, what it opens. The lists go between
// the two sections' tools; Split bill shows while bill splitting is on.
struct SideRow {
  const char *key;
  const char *glyph;
  l10n::TextRef text;
  Opens opens;
};
struct SideHeader {
  const char *key;
  l10n::TextRef text;
};

// Today has to stay the first row: refresh() puts the count on the first fixed entry. Parts also
// keeps pointers to these rows, so the tables must outlive the sidebar.
const SideRow kSmartLists[] = {
    {"side-today", "☀", &DesktopTexts::today, SmartList{"*today"}},
    {"side-all", "☰", &DesktopTexts::all, SmartList{nullptr}},
    {"side-starred", "★", &DesktopTexts::starred, SmartList{"*starred"}},
    {"side-upcoming", "➜", &DesktopTexts::upcoming, SmartList{"*upcoming"}},
};
const SideHeader kPlanHeader{"side-header-plan", &DesktopTexts::planHeader};
const SideRow kPlaces[] = {
    {"side-calendar", "▦", &PlaceTexts::calendar, Place::calendar},
    {"side-plan", "◔", &PlaceTexts::dayPlan, Place::plan},
    {"side-focus", "◎", &PlaceTexts::focus, Place::focus},
    {"side-habits", "✔", &PlaceTexts::habits, Place::habits},
};
// Kept out of kPlaces because refresh() makes and drops this entry as bill splitting is turned on
// and off.
const SideRow kSplits{"side-splits", "÷", &PlaceTexts::splitBill, Place::splits};
const SideHeader kListsHeader{"side-header-lists", &DesktopTexts::listsHeader};
const SideRow kTools[] = {
    {"side-new-list", "+", &PlaceTexts::newList, Tool::newList},
    {"side-manage-lists", "✎", &PlaceTexts::manageLists, Tool::manageLists},
    {"side-more", "⋯", &PlaceTexts::more, Place::more},
};
const SideRow kSettings{"side-settings", "⚙", &PlaceTexts::settings, Place::settings};

// The weight alone: family and size stay inherited from where the label lies, also when it is
// made before it has a parent.
QFont demiBold() {
  QFont font;
  font.setWeight(QFont::DemiBold);
  return font;
}

// A part whose key no longer applies: out of sight and out of lookups now, deleted later (it may
// be inside its own handler).
void drop(QWidget *widget) {
  // Callers may pass a pointer that is already null, for instance when there is no search button
  // or card to remove.
  if (widget == nullptr) return;
  widget->hide();
  widget->setObjectName(QString());
  widget->deleteLater();
}

}  // namespace

SideItem::SideItem(Entry entry, bool collapsed, state::Container &container, QWidget *parent)
    : QAbstractButton(parent), _entry(std::move(entry)), _collapsed(collapsed), _container(container) {
  setObjectName(_entry.key);
  // The calendar's coach mark points at the calendar entry.
  if (_entry.key == QLatin1String("side-calendar")) {
    setProperty(TipTargets::kProperty, QString::fromLatin1(TipTargets::calendarTab));
  }
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  // An entry without a `dropList`, which includes all the fixed ones, gets no drag events.
  setAcceptDrops(_entry.dropList.has_value());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The tap is the action; a checkable button must not flip its own state.
  connect(this, &QAbstractButton::clicked, this, [this] {
    // By the time `clicked` arrives the button has toggled itself, so the checked state is put
    // back first. If the tap does change the selection, setSelected() updates it afterwards.
    setChecked(_selected);
    if (_entry.onTap) _entry.onTap();
  });
}

void SideItem::setLabel(const QString &label) {
  if (label == _label && text() == label) return;
  _label = label;
  setText(label);
  setAccessibleName(label);
  // Collapsed, the label is not painted, so the tooltip is where the pointer finds it.
  // setCollapsed() applies the same rule when the form changes.
  setToolTip(_collapsed ? label : QString());
  update();
}

void SideItem::setIconColor(std::optional<QColor> color) {
  // Without a colour paintEvent() falls back to the palette; a list entry receives its list's
  // colour here each time the lists are followed.
  if (color == _entry.iconColor) return;
  _entry.iconColor = color;
  update();
}

void SideItem::setCount(int count) {
  if (count == _count) return;
  _count = count;
  update();
}

void SideItem::setSelected(bool selected) {
  // Set before the early return, so the checked state is brought back in line even when
  // `_selected` has not changed.
  setChecked(selected);
  if (selected == _selected) return;
  _selected = selected;
  update();
}

void SideItem::setCollapsed(bool collapsed) {
  if (collapsed == _collapsed) return;
  _collapsed = collapsed;
  setToolTip(_collapsed ? _label : QString());
  // The hinted width changes between 200 and 44, so the layout has to ask again; a repaint alone
  // would keep the old size.
  updateGeometry();
  update();
}

QSize SideItem::sizeHint() const { return QSize(_collapsed ? 44 : 200, 36); }

// Selection wins over a hovering drag. The transparent result has alpha 0, which makes
// paintEvent() skip the fill.
QColor SideItem::tint() const {
  if (_selected) return alpha(kAccentBlue, 0.28);
  if (_dropHover) return alpha(kAccentBlue, 0.14);
  return Qt::transparent;
}

void SideItem::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The inset leaves room for the focus ring: its 1.5 wide pen reaches 0.75 beyond the box, which
  // would otherwise be cut at the widget's edge.
  const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -1);
  if (tint().alpha() > 0) {
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    p.fillPath(shape, tint());
  }
  if (hasFocus()) {
    p.setPen(QPen(alpha(kAccentBlue, 0.8), 1.5));
    p.drawRoundedRect(box, 8, 8);
  }
  const QColor ink = palette().color(QPalette::WindowText);
  const QColor soft = palette().color(QPalette::PlaceholderText);
  const int iconBox = 24;
  // At the hinted collapsed width of 44 the centred icon starts at (44 - 24) / 2 = 10, the same x
  // as in the expanded form, so it does not shift between the two.
  const QRect icon(_collapsed ? (width() - iconBox) / 2 : 10, (height() - iconBox) / 2, iconBox, iconBox);
  // List entries are made with an empty icon and get a dot 11 across in the list's colour instead
  // of a glyph.
  if (_entry.icon.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(_entry.iconColor.value_or(ink));
    p.drawEllipse(QRectF(icon).center(), 5.5, 5.5);
  } else {
    QFont glyph = font();
    glyph.setPixelSize(16);
    p.setFont(glyph);
    p.setPen(_entry.iconColor.value_or(_selected ? ink : soft));
    p.drawText(icon, Qt::AlignCenter, _entry.icon);
  }
  // Everything after this, the count included, belongs to the expanded form.
  if (_collapsed) return;
  QFont label = font();
  label.setWeight(_selected ? QFont::Medium : QFont::Normal);
  p.setFont(label);
  const QFontMetrics metrics(label);
  // `right` is the edge still free for the label. At 200 wide it starts at 188; a count 14 wide is
  // drawn from 174 and moves it to 174 - 8 = 166. A count of 0 is not drawn and takes no room.
  int right = width() - 12;
  if (_count >= 1) {
    const QString count = QString::number(_count);
    QFont small = font();
    // One pixel under the label's size, but at least 10: 13 gives 12. A font sized in points
    // reports a pixel size of -1, and 12 is used instead.
    small.setPixelSize(std::max(10, font().pixelSize() > 0 ? font().pixelSize() - 1 : 12));
    p.setFont(small);
    p.setPen(soft);
    const int w = QFontMetrics(small).horizontalAdvance(count);
    p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, count);
    right -= w + 8;
    p.setFont(label);
  }
  // QRect::right() is the last pixel inside, so an icon at 10 with width 24 ends at 33 and the
  // label starts at 43. With `right` at 166 that leaves 123, and a longer label is elided.
  const int left = icon.right() + 10;
  p.setPen(ink);
  p.drawText(QRect(left, 0, std::max(0, right - left), height()), Qt::AlignVCenter | Qt::AlignLeft,
             metrics.elidedText(_label, Qt::ElideRight, std::max(0, right - left)));
}

void SideItem::dragEnterEvent(QDragEnterEvent *event) {
  const std::optional<TaskDrag> drag = TaskDrag::fromMime(event->mimeData());
  // A task over its own list is refused: no tint, no drop.
  if (!drag || !_entry.dropList || drag->listId == *_entry.dropList) {
    // Ignoring the enter event also means that no drop is delivered here for this drag.
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  _dropHover = true;
  update();
}

void SideItem::dragLeaveEvent(QDragLeaveEvent *event) {
  QAbstractButton::dragLeaveEvent(event);
  _dropHover = false;
  update();
}

void SideItem::dropEvent(QDropEvent *event) {
  // A drop is not followed by a leave event, so the hover tint has to be cleared here, before the
  // drop can be refused.
  _dropHover = false;
  update();
  // Nothing is kept from the enter event: the task is read from the mime data again and put to the
  // same test.
  const std::optional<TaskDrag> drag = TaskDrag::fromMime(event->mimeData());
  if (!drag || !_entry.dropList || drag->listId == *_entry.dropList) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  wide::dropOnList(this, _container, *drag, *_entry.dropList);
}

WorldCard::WorldCard(bool collapsed, int light, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), _collapsed(collapsed), _light(light) {
  setObjectName(QStringLiteral("side-world"));
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
    // Undoes the button's own toggle before the tap is handled, as SideItem does.
    setChecked(_selected);
    if (onTap) onTap();
  });
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(collapsed ? 4 : 10, 8, collapsed ? 4 : 10, 8);
  column->setSpacing(6);
  // The band is left out when collapsed or when its art cannot be loaded, so `_band` may stay null
  // and retranslate() checks it.
  if (!collapsed && !ui::PixelImage::asset(scene::band(Scene::camp, theme::Brightness::light)).isNull()) {
    _band = new ui::PixelImage(scene::band(Scene::camp, theme::Brightness::light), 200, 40,
                               Qt::KeepAspectRatioByExpanding, Qt::AlignCenter);
    _band->setObjectName(QStringLiteral("side-world-band"));
    _band->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(_band);
  }
  auto *row = new QHBoxLayout;
  row->setSpacing(6);
  auto *flame = new ui::PixelImage(QStringLiteral("campfire_0"), 18, 18);
  // Lets presses on the picture reach the card, which is the button; otherwise the child would be
  // the one under the pointer.
  flame->setAttribute(Qt::WA_TransparentForMouseEvents);
  _number = new QLabel(QString::number(light));
  _number->setObjectName(QStringLiteral("side-light"));
  if (!collapsed) {
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("side-world-title"));
    _title->setFont(demiBold());
    row->addWidget(_title, 1);
  } else {
    row->addStretch(1);
  }
  row->addWidget(flame);
  row->addWidget(_number);
  if (!collapsed) {
    auto *chevron = new QLabel(QStringLiteral("›"));
    chevron->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(chevron);
  } else {
    row->addStretch(1);
  }
  column->addLayout(row);
  // The hint is decided once, at construction. setLight() neither adds nor removes it, so
  // followWorld() replaces the card when the light moves to or from 0.
  if (!collapsed && light == 0) {
    _hint = new QLabel;
    _hint->setObjectName(QStringLiteral("side-world-hint"));
    _hint->setWordWrap(true);
    // Room for two lines of wrapped text plus 2 pixels; anything longer is cut.
    _hint->setMaximumHeight(2 * _hint->fontMetrics().lineSpacing() + 2);
    _hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_hint);
  }
  // Has to follow addLayout(): until the row joins the card's layout its labels are not children
  // of the card, and findChildren() would miss them.
  for (QLabel *label : findChildren<QLabel *>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The title and the hint were made without text and get it in retranslate().
  state::followLook(this, [this] { retranslate(); });
}

void WorldCard::retranslate() {
  const QString world = PlaceTexts::of(this).world;
  setAccessibleName(DesktopTexts::of(this).worldLight.arg(_light));
  setToolTip(_collapsed ? world : QString());
  if (_title) _title->setText(world);
  if (_hint) _hint->setText(DesktopTexts::of(this).earnLight);
  // The band follows the theme: dawn in the light one, night in the dark one.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  if (_band) _band->setName(scene::band(Scene::camp, dark ? theme::Brightness::dark : theme::Brightness::light));
}

// Updates both the visible number and the accessible name, which contains the number too.
void WorldCard::setLight(int light) {
  if (light == _light) return;
  _light = light;
  _number->setText(QString::number(light));
  setAccessibleName(DesktopTexts::of(this).worldLight.arg(_light));
}

void WorldCard::setSelected(bool selected) {
  setChecked(selected);
  if (selected == _selected) return;
  _selected = selected;
  update();
}

QSize WorldCard::sizeHint() const { return layout()->sizeHint(); }

void WorldCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
  p.fillPath(shape, palette().color(QPalette::Base));
  if (_selected) {
    p.setPen(QPen(alpha(kAccentBlue, 0.9), 1));
    p.drawPath(shape);
  }
}

// The children, made once, and the last values the providers gave.
struct DesktopSidebar::Parts {
  QHBoxLayout *top = nullptr;
  // Both spacers are 0 wide with a fixed policy until refresh() makes them expanding, which
  // centres the button between them when collapsed.
  QSpacerItem *leftOfCollapse = nullptr;
  QSpacerItem *rightOfCollapse = nullptr;
  // Null while collapsed: followSearch() drops the button and makes a new one on expanding.
  QPointer<QToolButton> search;
  QToolButton *collapse = nullptr;
  QVBoxLayout *column = nullptr;
  QVBoxLayout *lists = nullptr;
  // Each fixed entry with its row.
  std::vector<std::pair<SideItem *, const SideRow *>> fixed;
  // Each header: its label (expanded) and its line (collapsed).
  std::vector<std::tuple<QLabel *, QWidget *, const SideHeader *>> headers;
  // An empty layout that holds the position between the places and the lists header, so an entry
  // made later still lands there.
  QVBoxLayout *splitsSlot = nullptr;
  QPointer<SideItem> splits;
  QVBoxLayout *worldSlot = nullptr;
  // The constructor's factory for fixed entries, kept so that refresh() can make the bill entry
  // later.
  std::function<SideItem *(const SideRow &)> make;
  // Keyed by list id, which lets followLists() keep an entry when its list is renamed, recoloured
  // or moved.
  std::map<QString, SideItem *> listItems;
  QPointer<WorldCard> world;

  // Empty means the All list, as with the null id in its row.
  std::optional<QString> selected;
  QList<bridge::ListDto> listDtos;
  int today = 0;
  bool splitsOn = false;
  bool worldOn = false;
  int light = 0;
};

DesktopSidebar::DesktopSidebar(state::Container &container, Place place, std::function<void(Place)> onPlace,
                               bool collapsed, std::function<void(bool)> onCollapse, QWidget *parent)
    : QWidget(parent),
      _container(container),
      _place(place),
      _onPlace(std::move(onPlace)),
      _collapsed(collapsed),
      _onCollapse(std::move(onCollapse)),
      _parts(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("desktop-sidebar"));
  Parts &parts = *_parts;
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *body = new QWidget(this);
  outer->addWidget(body);
  parts.column = new QVBoxLayout(body);
  parts.column->setContentsMargins(8, 8, 8, 8);
  parts.column->setSpacing(2);

  // Top row: search (expanded only), collapse (centred while collapsed).
  parts.top = new QHBoxLayout;
  parts.top->setSpacing(6);
  parts.leftOfCollapse = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  parts.rightOfCollapse = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  parts.collapse = new QToolButton;
  parts.collapse->setObjectName(QStringLiteral("side-collapse"));
  parts.collapse->setAutoRaise(true);
  parts.collapse->setMinimumSize(32, 32);
  connect(parts.collapse, &QToolButton::clicked, this, [this] {
    // Just asks the owner for the opposite form. `_collapsed` changes when setCollapsed() is
    // called, not here.
    if (_onCollapse) _onCollapse(!_collapsed);
  });
  parts.top->addItem(parts.leftOfCollapse);
  parts.top->addWidget(parts.collapse);
  parts.top->addItem(parts.rightOfCollapse);
  parts.column->addLayout(parts.top);
  parts.column->addSpacing(6);

  // The scrolling entries.
  auto *entries = new QWidget;
  auto *list = new QVBoxLayout(entries);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  // Turns a row's target into its tap handler. The id or place is copied into the returned
  // function, so the handler does not depend on `target` afterwards.
  auto opens = [this](const Opens &target) -> std::function<void()> {
    if (const auto *smart = std::get_if<SmartList>(&target)) {
      const std::optional<QString> listId =
          smart->id ? std::optional<QString>(QString::fromLatin1(smart->id)) : std::nullopt;
      return [this, listId] {
        // The list is selected before the place changes, so the tasks page is requested with the
        // new selection already set.
        _container.notifier(providers::selectedListProvider)->set(listId);
        if (_onPlace) _onPlace(Place::tasks);
      };
    }
    if (const auto *to = std::get_if<Place>(&target)) {
      return [this, to = *to] {
        if (_onPlace) _onPlace(to);
      };
    }
    // With the smart lists and places handled above, Tool is the one alternative left and std::get
    // cannot throw for a variant that holds a value.
    if (std::get<Tool>(target) == Tool::newList) return [this] { tasks_page::promptNewList(this); };
    return [this] {
      if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(listsPage(this));
    };
  };
  // Captures `opens` by value because the function is kept in Parts and runs after the constructor
  // has returned.
  parts.make = [this, opens](const SideRow &row) {
    auto *made = new SideItem(
        {QString::fromLatin1(row.key), QString::fromUtf8(row.glyph), std::nullopt, opens(row.opens), std::nullopt},
        _collapsed, _container);
    made->setLabel(row.text(this));
    return made;
  };
  auto item = [&](const SideRow &row) {
    SideItem *made = parts.make(row);
    // Entries listed here are updated by refresh() and retranslate(). The bill entry goes through
    // `make` directly and is handled separately in both.
    parts.fixed.emplace_back(made, &row);
    return made;
  };
  auto header = [&](const SideHeader &h) {
    auto *line = new window_frame::Divider;
    line->setObjectName(QString::fromLatin1(h.key));
    line->setFixedHeight(1);
    auto *label = new QLabel;
    // Label and line share the key; refresh() shows one of them at a time, the label expanded and
    // the line collapsed.
    label->setObjectName(QString::fromLatin1(h.key));
    label->setFont(demiBold());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(12, 12, 0, 4);
    // The line keeps 6 above and below, as the label's margins space it.
    auto *lineBox = new QWidget;
    auto *lineLayout = new QVBoxLayout(lineBox);
    lineLayout->setContentsMargins(0, 6, 0, 6);
    lineLayout->setSpacing(0);
    lineLayout->addWidget(line);
    // refresh() finds the box through this property and hides it whole. Hiding just the line would
    // leave the box's margins, 6 + 6 = 12 pixels, as a gap.
    line->setProperty("box", QVariant::fromValue(static_cast<QObject *>(lineBox)));
    list->addWidget(lineBox);
    list->addWidget(label);
    parts.headers.emplace_back(label, line, &h);
  };
  for (const SideRow &row : kSmartLists) list->addWidget(item(row));
  header(kPlanHeader);
  for (const SideRow &row : kPlaces) list->addWidget(item(row));
  parts.splitsSlot = new QVBoxLayout;
  parts.splitsSlot->setContentsMargins(0, 0, 0, 0);
  list->addLayout(parts.splitsSlot);
  header(kListsHeader);
  parts.lists = new QVBoxLayout;
  parts.lists->setContentsMargins(0, 0, 0, 0);
  parts.lists->setSpacing(2);
  list->addLayout(parts.lists);
  for (const SideRow &row : kTools) list->addWidget(item(row));
  // Takes up the spare height, so a short set of entries stays at the top.
  list->addStretch(1);

  auto *scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("side-entries"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setWidget(entries);
  scroll->viewport()->setAutoFillBackground(false);
  // Must come after setWidget(), which turns the widget's background fill on. With it off here and
  // on the viewport, the sidebar's own background shows through.
  entries->setAutoFillBackground(false);
  parts.column->addWidget(scroll, 1);

  // Below a thin line: Settings and, while the world is on, its card.
  auto *line = new window_frame::Divider;
  line->setFixedHeight(1);
  parts.column->addWidget(line);
  parts.column->addSpacing(4);
  parts.column->addWidget(item(kSettings));
  parts.worldSlot = new QVBoxLayout;
  parts.worldSlot->setContentsMargins(0, 0, 0, 0);
  parts.column->addLayout(parts.worldSlot);

  // Comes last because its callback reaches refresh(), which uses the entries, slots and spacers
  // made above.
  state::follow(
      this, container,
      [this](state::Ref ref) {
        Parts &p = *_parts;
        p.selected = ref.watch(providers::selectedListProvider);
        const auto lists = ref.watch(providers::listsProvider);
        // While the lists have no value the previous ones are kept, so their entries do not vanish
        // and come back.
        if (lists.hasValue()) p.listDtos = lists.value();
        const auto today = ref.watch(sidebar::todayCountProvider);
        // A count that is still loading is shown as 0, which paints nothing, rather than as a
        // number that may be out of date.
        p.today = today.hasValue() && !today.isLoading() ? today.value() : 0;
        p.splitsOn = ref.watch(sidebar::splitsOnSidebarProvider);
        p.worldOn = ref.watch(vevaraOnProvider);
        p.light = ref.watch(lightProvider).value_or(0);
        // Runs before refresh(), which sets selection and form on the list entries and so needs
        // the new ones to exist.
        followLists();
        refresh();
      },
      [this] { retranslate(); });
}

// Defined here because the unique_ptr can destroy Parts just where that type is complete.
DesktopSidebar::~DesktopSidebar() = default;

void DesktopSidebar::setPlace(Place place) {
  if (place == _place) return;
  _place = place;
  refresh();
}

void DesktopSidebar::setCollapsed(bool collapsed) {
  if (collapsed == _collapsed) return;
  _collapsed = collapsed;
  // Gives the collapse button its new arrow and tooltip; refresh() then changes the form of the
  // entries, the search button and the card.
  retranslate();
  refresh();
}

// Texts follow the language (the dividers and the world's band follow the theme by themselves).
void DesktopSidebar::retranslate() {
  Parts &parts = *_parts;
  // Covers the fixed entries. List entries carry the lists' own names, which followLists() sets.
  for (auto &[made, row] : parts.fixed) made->setLabel(row->text(this));
  for (auto &[label, line, h] : parts.headers) label->setText(h->text(this));
  if (parts.splits) parts.splits->setLabel(kSplits.text(this));
  const DesktopTexts &t = DesktopTexts::of(this);
  parts.collapse->setText(_collapsed ? QStringLiteral("»") : QStringLiteral("«"));
  parts.collapse->setToolTip(_collapsed ? t.showSidebar : t.hideSidebar);
  // The button's text is just an arrow, so the tooltip's words serve as its accessible name.
  parts.collapse->setAccessibleName(parts.collapse->toolTip());
  if (parts.search) {
    const QString search = PlaceTexts::of(this).search;
    parts.search->setText(QStringLiteral("⌕  ") + search + QStringLiteral("      ") +
                          AppKeyboard::shortcutText(keyboard::command(Qt::Key_F)));
    parts.search->setAccessibleName(search);
  }
}

// The lists' entries in the core's order: an entry per list, kept while its list is.
void DesktopSidebar::followLists() {
  Parts &parts = *_parts;
  // Entries still in use move from the old map to this one. What remains in the old map at the end
  // belongs to lists that are gone.
  std::map<QString, SideItem *> kept;
  for (const bridge::ListDto &l : parts.listDtos) {
    auto found = parts.listItems.find(l.id);
    SideItem *entry = nullptr;
    if (found != parts.listItems.end()) {
      entry = found->second;
      parts.listItems.erase(found);
    } else {
      // Copied for the tap handler, which outlives `l`, a reference into the current list data.
      const QString id = l.id;
      // The empty icon makes the entry paint a coloured dot, and the id given after the handler
      // lets tasks be dropped on the list.
      entry = new SideItem({QStringLiteral("side-list-") + id, QString(), std::nullopt,
                            [this, id] {
                              _container.notifier(providers::selectedListProvider)->set(id);
                              if (_onPlace) _onPlace(Place::tasks);
                            },
                            id},
                           _collapsed, _container);
    }
    entry->setLabel(l.name);
    entry->setIconColor(actions::colorOf(l.color));
    entry->setCount(static_cast<int>(l.openCount));
    kept.emplace(l.id, entry);
    // Moving each entry to the end in turn gives the core's order. With A, B, C shown and C, A
    // wanted, the layout goes from A, B, C to B, C, A; B is then dropped, leaving C, A.
    parts.lists->removeWidget(entry);
    parts.lists->addWidget(entry);
  }
  for (auto &[id, gone] : parts.listItems) drop(gone);
  parts.listItems = std::move(kept);
}

void DesktopSidebar::followSearch() {
  Parts &parts = *_parts;
  if (_collapsed) {
    drop(parts.search);
    // The dropped button lives on until the event loop deletes it, so the pointer is cleared by
    // hand. Otherwise expanding again before that would find it set and make no new button.
    parts.search = nullptr;
    return;
  }
  if (parts.search) return;
  parts.search = new QToolButton;
  parts.search->setObjectName(QStringLiteral("side-search"));
  parts.search->setToolButtonStyle(Qt::ToolButtonTextOnly);
  parts.search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  parts.search->setMinimumHeight(32);
  parts.search->setCursor(Qt::PointingHandCursor);
  connect(parts.search, &QToolButton::clicked, this, [this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(searchPage(this));
  });
  // Goes before the left spacer with stretch 1, so search fills the row and the collapse button
  // stays at its end.
  parts.top->insertWidget(0, parts.search, 1);
  // The new button has no text yet; retranslate() adds the word, the shortcut and the accessible
  // name.
  retranslate();
}

void DesktopSidebar::followWorld() {
  Parts &parts = *_parts;
  // The card builds its form and its hint once, so it is kept only while both still fit. Light
  // going from 0 to 5 replaces it, to lose the hint; from 5 to 7 it stays and setLight() changes
  // the number.
  const bool keep = parts.worldOn && parts.world && parts.world->collapsed() == _collapsed &&
                    (parts.world->light() == 0) == (parts.light == 0);
  if (!keep) {
    drop(parts.world);
    parts.world = nullptr;
    // Without a card the slot must not leave a gap under Settings.
    parts.worldSlot->setContentsMargins(0, 0, 0, 0);
  }
  if (parts.worldOn && !parts.world) {
    parts.world = new WorldCard(_collapsed, parts.light, [this] {
      if (_onPlace) _onPlace(Place::world);
    });
    parts.worldSlot->addWidget(parts.world);
    // 6 below Settings: a gap of 4 and the column's spacing of 2.
    parts.worldSlot->setContentsMargins(0, 4, 0, 0);
  }
  if (parts.world) {
    parts.world->setLight(parts.light);
    parts.world->setSelected(_place == Place::world);
  }
}

// Selection, counts, what shows, and the collapsed form, from the place and the last values.
void DesktopSidebar::refresh() {
  // Safe to repeat: the setters return early or settle on the same state, and the parts that come
  // and go are made or dropped only when their condition has changed.
  Parts &parts = *_parts;
  const bool onTasks = _place == Place::tasks;
  followSearch();
  parts.leftOfCollapse->changeSize(0, 0, _collapsed ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                                   QSizePolicy::Minimum);
  parts.rightOfCollapse->changeSize(0, 0, _collapsed ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                                    QSizePolicy::Minimum);
  // A spacer's changeSize() does not tell the layout, which would go on using its cached sizes
  // without this.
  parts.top->invalidate();
  for (auto &[label, line, h] : parts.headers) {
    label->setVisible(!_collapsed);
    // The property holds a QObject pointer to the line's box, hence the cast back to a widget.
    qobject_cast<QWidget *>(line->property("box").value<QObject *>())->setVisible(_collapsed);
  }
  for (auto &[made, row] : parts.fixed) {
    made->setCollapsed(_collapsed);
    bool selected = false;
    if (const auto *smart = std::get_if<SmartList>(&row->opens)) {
      // Off the tasks page no smart list is selected. On it, "*starred" matches its own row, and
      // an empty selection matches All, whose id is null. Tool rows match neither branch and stay
      // unselected.
      selected = onTasks && (smart->id ? parts.selected == QString::fromLatin1(smart->id) : !parts.selected);
    } else if (const auto *to = std::get_if<Place>(&row->opens)) {
      selected = _place == *to;
    }
    made->setSelected(selected);
  }
  // The first fixed entry is Today, made first from kSmartLists.
  parts.fixed.front().first->setCount(parts.today);
  if (parts.splitsOn && !parts.splits) {
    parts.splits = parts.make(kSplits);
    parts.splitsSlot->addWidget(parts.splits);
  } else if (!parts.splitsOn && parts.splits) {
    drop(parts.splits);
    // Cleared at once, since the entry itself is deleted later; turning splitting on again before
    // then makes a new one.
    parts.splits = nullptr;
  }
  if (parts.splits) {
    parts.splits->setCollapsed(_collapsed);
    parts.splits->setSelected(_place == Place::splits);
  }
  for (auto &[id, entry] : parts.listItems) {
    entry->setCollapsed(_collapsed);
    // Smart list ids are not keys of this map, so selecting one leaves the entries here unselected
    // unless a list had that same id.
    entry->setSelected(onTasks && parts.selected == id);
  }
  // Also run when only the place has changed, because the card's selected state depends on it.
  followWorld();
}

}  // namespace brimgorn::desktop
