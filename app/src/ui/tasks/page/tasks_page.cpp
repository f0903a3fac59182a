/*
 * Builds the tasks screen: a header above a body that shows one view for the current selection,
 * sort mode and list state. The follower in the page's constructor copies those three into members
 * and calls refresh(), which compares string keys and replaces the wide header or the body when
 * its key differs. relayout() picks the layout from the width and builds the frame; retranslate()
 * and refresh() do nothing until it has done so. A choice chip, a sort entry and the new-list
 * prompt write to shared providers, and the follower brings the change back to the page.
 */
#include "app/src/ui/tasks/page/tasks_page.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <vector>

#include "app/l10n/texts/places.h"
#include "app/l10n/texts/tasks_page.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/calendar/upcoming_view.h"
#include "app/src/ui/desktop/app_keyboard.h"
#include "app/src/ui/desktop/desktop_pieces.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/chip_row.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/filters/filters_page.h"
#include "app/src/ui/tasks/row/swipeable.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::tasks {

using bridge::ListDto;
using bridge::TaskDto;
using l10n::PlaceTexts;
using l10n::TasksPageTexts;

namespace {

constexpr int kMenuEntryHeight = 48;
constexpr int kFirstRunIcon = 22;
constexpr int kHeaderButtonIcon = 18;

// Resolves the selection to a list by scanning for its id. "All" gives none, and so does a value
// that matches no id, such as "*today" or a list that has gone, so callers treat these alike. The
// result is a copy and stays valid when the list data is replaced.
std::optional<ListDto> knownList(const std::optional<QString> &selected, const QList<ListDto> &lists) {
  if (!selected) return std::nullopt;
  for (const ListDto &list : lists) {
    if (list.id == *selected) return list;
  }
  return std::nullopt;
}

// List ids to their colours ("#RRGGBB"; an unreadable one gives 0xFF4F7CFF).
QHash<QString, QColor> listColors(const QList<ListDto> &lists) {
  QHash<QString, QColor> colors;
  for (const ListDto &list : lists) colors.insert(list.id, actions::colorOf(list.color));
  return colors;
}

// The icons of the header, in a 24 × 24 design box.
enum class HeaderGlyph { search, sort, lock, playlistAdd };

// Coordinates are given in the 24-unit box and scaled to the wanted size. At size 56 the scale is
// 56 / 24, about 2.33, so the pen of 2 comes out about 4.7 wide and keeps its proportion to the
// shape.
QIcon headerIcon(HeaderGlyph glyph, const QColor &ink, int size = 24) {
  return theme::paintedIcon(size, [glyph, ink, size](QPainter &p) {
    p.scale(size / 24.0, size / 24.0);
    QPen pen(ink, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    switch (glyph) {
      case HeaderGlyph::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
      case HeaderGlyph::sort:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17), QPointF(10, 17));
        break;
      case HeaderGlyph::lock: {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath body;
        body.addRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        body.addEllipse(QPointF(12, 15.5), 1.6, 1.6);
        // The circle lies inside the rounded rectangle, so under the odd-even rule it stays
        // unpainted and forms the keyhole. The pen is off for this fill, or its stroke would widen
        // the body and narrow the hole.
        body.setFillRule(Qt::OddEvenFill);
        p.drawPath(body);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        // The arc's box has its centre at (12, 7) and a radius of 4. The arc starts at 180
        // degrees, the left end (8, 7), and the negative sweep runs clockwise over the top to (16,
        // 7); a positive sweep would hang the bow downward.
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        break;
      }
      case HeaderGlyph::playlistAdd:
        p.drawLine(QPointF(4, 7), QPointF(15, 7));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17), QPointF(11, 17));
        p.drawLine(QPointF(18, 13), QPointF(18, 21));
        p.drawLine(QPointF(14, 17), QPointF(22, 17));
        break;
    }
  });
}

// An action of the narrow header; its icon and tooltip follow the language and the theme.
QToolButton *headerAction(const QString &key) {
  // The button starts without a parent, icon or tooltip: narrowHeader() hands it to the
  // SceneHeader and retranslate() sets the other two.
  auto *button = new QToolButton;
  button->setObjectName(key);
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(40, 40);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// These buttons show an icon and no text, so the tooltip also serves as the name a screen reader
// speaks.
void setTip(QAbstractButton *button, const QString &tip) {
  button->setToolTip(tip);
  button->setAccessibleName(tip);
}

std::shared_ptr<providers::SelectedListNotifier> selectionOf(state::Container &container) {
  return container.notifier(providers::selectedListProvider);
}

// The tasks page that holds `view`, if one does: it outlives the bodies, which are made again
// as the view changes.
TasksPage *tasksPageAbove(const QWidget *view) {
  // The walk starts at the parent and stops at the nearest page. A view outside a page gives null,
  // and the callers then use the view itself as the context.
  for (QWidget *up = view->parentWidget(); up; up = up->parentWidget()) {
    if (auto *page = qobject_cast<TasksPage *>(up)) return page;
  }
  return nullptr;
}

// ---- the list chips ----

// A choice chip's value, none for "All".
std::optional<QString> chipValue(const kit::Chip *chip) {
  // A property that was never set reads back as an invalid QVariant. The chip for "All" sets none,
  // so its value compares equal to an empty selection.
  const QVariant value = chip->property("chipValue");
  return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The chips of the narrow header: the fixed chips, the pinned filters, Upcoming, one per list
// with its open count, and "List". The selected chip is the one whose value is the selection.
// The fixed chips are made once, a pinned filter's chip per place and a list's per list, kept
// while it is: a new selection only moves the mark, and the row keeps its scroll position.
class ListChips : public kit::ChipRow {
 public:
  ListChips() {
    setObjectName(QStringLiteral("list-chips"));
    // The values starting with "*" share one string space with the list ids. TasksPage::refresh(),
    // pageTitle() and listForNewTask() compare against the same literals, so a changed value must
    // change in those places too.
    _today = choice(QStringLiteral("chip-today"), QStringLiteral("*today"));
    _all = choice(QStringLiteral("chip-all"), std::nullopt);
    _starred = choice(QStringLiteral("chip-starred"), QStringLiteral("*starred"));
    _upcoming = choice(QStringLiteral("chip-upcoming"), QStringLiteral("*upcoming"));
    _newList = new kit::Chip(kit::Chip::Kind::Action, QString());
    _newList->setObjectName(QStringLiteral("chip-new-list"));
    connect(_newList, &QAbstractButton::clicked, this, [this] {
      // The container is looked up at the click, because the row has no parent yet while it is
      // being constructed.
      state::Container *container = state::Container::of(this);
      if (!container) return;
      // The page, not this row, answers for the prompt: it outlives the row.
      QWidget *context = this;
      if (auto *page = tasksPageAbove(this)) context = page;
      // The prompt gets the shared notifier itself, so the new list can still be selected after
      // this row has been deleted.
      tasks_page::promptNewList(context, selectionOf(*container));
    });
    for (kit::Chip *chip : {_today, _all, _starred, _upcoming, _newList}) add(chip);
    // Selection, lists and pinned filters are copied into the members before refresh() reads them.
    // The second callback sets the texts of the fixed chips and leaves those of lists and pinned
    // filters alone, since their names are data.
    state::follow(
        this,
        [this](state::Ref ref) {
          _selected = ref.watch(providers::selectedListProvider);
          const state::AsyncValue<QList<ListDto>> lists = ref.watch(providers::listsProvider);
          // While the lists have no value the row shows no list chips; the fixed chips and "List"
          // stay in place.
          _lists = lists.hasValue() ? lists.value() : QList<ListDto>();
          const state::AsyncValue<QList<bridge::PinnedFilterDto>> pinned = ref.watch(pinnedFiltersProvider);
          // Unknown or failed pinned filters show none.
          _pinned = pinned.hasValue() && !pinned.hasError() ? pinned.value() : QList<bridge::PinnedFilterDto>();
          refresh();
        },
        [this] { retranslate(); });
  }

 private:
  // The click handler writes the value to the shared selection and does not set the mark itself.
  // The mark moves when the follower calls refresh(), so it works the same way for a selection
  // made elsewhere.
  kit::Chip *choice(const QString &key, const std::optional<QString> &value) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, QString());
    chip->setObjectName(key);
    chip->setShowCheckmark(false);
    if (value) chip->setProperty("chipValue", *value);
    connect(chip, &QAbstractButton::clicked, this, [this, value] {
      if (state::Container *container = state::Container::of(this)) selectionOf(*container)->set(value);
    });
    return chip;
  }

  // A chip whose filter or list went: out of the row at once (new data, never its own click).
  static void remove(kit::Chip *chip) {
    // The chip leaves the row now, while deleteLater() frees it once control is back in the event
    // loop. After setParent(nullptr) no parent would delete it, so the last call is needed.
    chip->hide();
    chip->setObjectName(QString());
    chip->setParent(nullptr);
    chip->deleteLater();
  }

  // Brings the row in line with the members in a fixed order: pinned chips, list chips, places,
  // tab order, then marks. Chips are reused where they can be, and their places come from the
  // data.
  void refresh() {
    // Surplus pinned chips go from the back: with four chips and two filters, chips 3 and 2 are
    // removed while 0 and 1 take the new names. That keeps chip i matched to filter i.
    while (_pinnedChips.size() > static_cast<std::size_t>(_pinned.size())) {
      remove(_pinnedChips.back());
      _pinnedChips.pop_back();
    }
    for (qsizetype i = 0; i < _pinned.size(); ++i) {
      if (static_cast<std::size_t>(i) == _pinnedChips.size()) {
        auto *chip = new kit::Chip(kit::Chip::Kind::Action, QString());
        chip->setObjectName(QStringLiteral("pinned-filter-") + QString::number(i));
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
          // The filter is looked up by place at the click, since the data at place i may have
          // changed after the chip was made. The test keeps the index from being read past the end
          // of a shortened list.
          if (i < _pinned.size()) filters_page::openFilters(this, _pinned[i]);
        });
        _pinnedChips.push_back(chip);
      }
      _pinnedChips[static_cast<std::size_t>(i)]->setText(_pinned[i].name);
    }
    // Chips still wanted move from _listChips to kept, so what is left in _listChips belongs to
    // lists that have gone. With chips for A and B and new data B and C, B is reused, C is made
    // and A is removed.
    std::map<QString, kit::Chip *> kept;
    std::vector<kit::Chip *> lists;
    for (const ListDto &list : _lists) {
      kit::Chip *chip = nullptr;
      if (auto found = _listChips.find(list.id); found != _listChips.end()) {
        chip = found->second;
        _listChips.erase(found);
      } else {
        chip = choice(QStringLiteral("chip-list-") + list.id, list.id);
      }
      chip->setText(list.openCount == 0 ? list.name
                                        : list.name + QStringLiteral("  ") + QString::number(list.openCount));
      chip->setLeadingDot(actions::colorOf(list.color));
      kept.emplace(list.id, chip);
      lists.push_back(chip);
    }
    for (const auto &[id, chip] : _listChips) remove(chip);
    _listChips = std::move(kept);

    // In their order: the fixed chips, the pinned filters, Upcoming, the lists, "List".
    std::vector<kit::Chip *> order{_today, _all, _starred};
    order.insert(order.end(), _pinnedChips.begin(), _pinnedChips.end());
    order.push_back(_upcoming);
    order.insert(order.end(), lists.begin(), lists.end());
    order.push_back(_newList);
    auto *strip = static_cast<QBoxLayout *>(widget()->layout());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const int at = static_cast<int>(i);
      // The places before i are already right, so one pass is enough. If A is at 4 and B at 5 but
      // B should come first, B is taken out and inserted at 4; that pushes A to 5, where the next
      // turn finds it in place.
      if (strip->indexOf(order[i]) == at) continue;
      if (strip->indexOf(order[i]) >= 0) strip->removeWidget(order[i]);
      strip->insertWidget(at, order[i], 0, Qt::AlignVCenter);
    }
    // Tab visits them in the order they show.
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    // The pinned filters and "List" are action chips and carry no selection, so they are passed
    // over. A selection that equals no chip's value leaves the choice chips unmarked.
    for (kit::Chip *chip : order) {
      if (chip->kind() == kit::Chip::Kind::Choice) chip->setSelected(chipValue(chip) == _selected);
    }
  }

  void retranslate() {
    const TasksPageTexts &t = TasksPageTexts::of(this);
    _today->setText(t.today);
    _all->setText(t.all);
    _starred->setText(t.starred);
    _upcoming->setText(t.upcoming);
    _newList->setText(t.listChip);
    // The icon is drawn in the palette's text colour, so it has to be made again for a new theme,
    // not just for a new language.
    _newList->setLeadingIcon(detailIcon(DetailGlyph::plus, palette().color(QPalette::WindowText), 18));
  }

  std::optional<QString> _selected;
  QList<ListDto> _lists;
  QList<bridge::PinnedFilterDto> _pinned;
  kit::Chip *_today;
  kit::Chip *_all;
  kit::Chip *_starred;
  kit::Chip *_upcoming;
  kit::Chip *_newList;
  std::vector<kit::Chip *> _pinnedChips;
  std::map<QString, kit::Chip *> _listChips;
};

// ---- the first run ----

// The first run, while there are no lists: the privacy note and "Create your first lists".
class FirstRun : public QWidget {
 public:
  FirstRun() {
    setObjectName(QStringLiteral("first-run"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    // This stretch and the equal one at the end keep the content vertically centred.
    column->addStretch(1);
    _lock = new QLabel;
    _lock->setObjectName(QStringLiteral("first-run-lock"));
    _lock->setAlignment(Qt::AlignCenter);
    column->addWidget(_lock);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("first-run-title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    _title->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleLarge.font(_title->font()));
    column->addWidget(_title);
    _note = new QLabel;
    _note->setObjectName(QStringLiteral("first-run-note"));
    _note->setAlignment(Qt::AlignCenter);
    _note->setWordWrap(true);
    _note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_note);
    _create = new QPushButton;
    _create->setObjectName(QStringLiteral("create-first-lists"));
    _create->setCursor(Qt::PointingHandCursor);
    column->addSpacing(12);
    column->addWidget(_create, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(_create, &QPushButton::clicked, this, [this] { createLists(); });
    state::followLook(this, [this] { retranslate(); });
  }

 protected:
  // The button's icon keeps its gap on the side the text starts from.
  void changeEvent(QEvent *event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) retranslate();
  }

 private:
  // Sets texts and icons together: the icons are drawn in theme colours, and the button's leading
  // icon also depends on the layout direction (see changeEvent).
  void retranslate() {
    const TasksPageTexts &t = TasksPageTexts::of(this);
    _title->setText(t.onlyYou);
    _note->setText(t.noAccount);
    _create->setText(t.createFirstLists);
    theme::setLeadingIcon(
        _create, headerIcon(HeaderGlyph::playlistAdd, theme::of(this).lantern.onAccent, kFirstRunIcon), kFirstRunIcon);
    _lock->setPixmap(headerIcon(HeaderGlyph::lock, theme::of(this).lantern.accent, 56).pixmap(56, 56));
  }

  void createLists() {
    state::Container *container = state::Container::of(this);
    if (!container) return;
    // The creator and the names are captured by value, so the action does not reach into this
    // widget, which may be gone while it runs.
    const providers::ListsCreator create = container->read(providers::createListsProvider);
    const TasksPageTexts &t = TasksPageTexts::of(this);
    const QStringList names{t.personal, t.work};
    // This body goes as soon as the first list arrives: the page answers for a later failure.
    QWidget *context = this;
    if (auto *page = tasksPageAbove(this)) context = page;
    // Busy until it settles, so a second press cannot make the lists twice.
    _create->setEnabled(false);
    // The QPointer turns null when this body is deleted, and the handler then does nothing. If the
    // body is still there, as after a failure that made no list, the button can be pressed again.
    QPointer<QPushButton> button(_create);
    actions::run(context, [create, names] { return create(names); }).onSettled([button](const auto &) {
      if (button) button->setEnabled(true);
    });
  }

  QLabel *_lock;
  QLabel *_title;
  QLabel *_note;
  QPushButton *_create;
};

// ---- the starred view ----

enum StarredKind { kStarredGap, kStarredTask };

// Every open starred task of every list, dated first.
class StarredView : public QWidget {
 public:
  StarredView() {
    setObjectName(QStringLiteral("starred-view"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _rows = new kit::RowList(this);
    _rows->setObjectName(QStringLiteral("starred-rows"));
    _layout->addWidget(_rows);
    // The meaning of a row's data depends on its kind: for a gap it is the height, for a task the
    // index into _bound. The functions given to setKind() read it accordingly.
    _rows->setKind(kStarredGap,
                   {[] { return new QWidget; }, [](QWidget *w, const kit::Row &row) { w->setObjectName(row.key); },
                    [](const kit::Row &row, int) { return row.data.toInt(); }});
    _rows->setKind(
        kStarredTask,
        {[] { return new Swipeable(TaskDto{}, new TaskTile(TaskDto{}, std::nullopt, std::nullopt, nullptr, true)); },
         [this](QWidget *w, const kit::Row &row) {
           // The index fits because render() fills _bound before it hands over the rows.
           const TaskDto &task = _bound[static_cast<std::size_t>(row.data.toInt())];
           auto *swipe = static_cast<Swipeable *>(w);
           swipe->setTask(task);
           // The cast holds because the swipe was made around a TaskTile. Both were made with an
           // empty task, so frame, task and list colour are set here; a list without a known
           // colour sets none, which also clears one left from an earlier binding.
           auto *tile = static_cast<TaskTile *>(swipe->content());
           tile->setFrame(_frame);
           tile->setTask(task);
           auto color = _colors.find(task.listId);
           tile->setListColor(color == _colors.end() ? std::nullopt : std::optional<QColor>(*color));
         },
         {}});
    state::follow(
        this,
        [this](state::Ref ref) {
          // The tiles' heights follow the frame: the rows are measured again on a new one.
          const TileFrame frame{tileDay(ref.watch(currentDayProvider)), ref.watch(vevaraOnProvider)};
          const state::AsyncValue<QList<ListDto>> lists = ref.watch(providers::listsProvider);
          // While the lists have no value, the colours read earlier stay in use.
          if (lists.hasValue()) _colors = listColors(lists.value());
          state::Container *c = state::Container::of(this);
          ui::showRead(
              ref.watch(providers::starredProvider), _tasks, QStringLiteral("starred"),
              [c] { c->invalidate(providers::starredProvider); }, [this](QWidget *state) { showState(state); },
              [this, frame] {
                // The new frame is stored right before the rows are rendered, because binding a
                // row copies _frame into its tile.
                _frame = frame;
                render();
              });
        },
        // The empty state's texts are fixed when it is made: it is made anew in a new language.
        [this] {
          // A new theme alone makes nothing anew here: rendering runs again when the language
          // differs from the one shown, and not before the tasks have first arrived.
          if (_tasks && l10n::AppLocalizations::of(this).localeName() != _shownIn) render();
        });
  }

 private:
  // Puts a state widget in place of the rows, or brings the rows back when given null. The earlier
  // state is taken out and hidden at once, since deleteLater() keeps it alive until the event loop
  // runs.
  void showState(QWidget *state) {
    if (_state) {
      _layout->removeWidget(_state);
      _state->hide();
      _state->deleteLater();
    }
    _state = state;
    _rows->setVisible(state == nullptr);
    if (state) {
      _layout->addWidget(state);
      state->show();
    }
  }

  void render() {
    if (!_tasks) return;
    const QString language = l10n::AppLocalizations::of(this).localeName();
    if (_tasks->isEmpty()) {
      // An empty state already shown in the same language is kept, so repeated updates without
      // starred tasks do not swap widgets. The object name tells it from another state in the same
      // slot.
      if (!_state || _state->objectName() != QStringLiteral("starred-empty") || language != _shownIn) {
        auto *empty = new Empty(Empty::Form::starred, this);
        empty->setObjectName(QStringLiteral("starred-empty"));
        showState(empty);
      }
      _shownIn = language;
      _rows->setRows({});
      return;
    }
    _shownIn = language;
    showState(nullptr);
    // The tasks are copied first, as the rows refer to them by index. Three tasks give five rows:
    // the top gap, tasks 0, 1 and 2, and the bottom gap. The keys use the task's id, so a row can
    // be recognised when the order changes.
    _bound.assign(_tasks->begin(), _tasks->end());
    std::vector<kit::Row> rows;
    rows.push_back({kStarredGap, QStringLiteral("gap-top"), ui::SceneInset::of(this), {}});
    for (std::size_t i = 0; i < _bound.size(); ++i) {
      rows.push_back({kStarredTask, QStringLiteral("task:") + _bound[i].id, static_cast<int>(i), _bound[i].title});
    }
    // The last gap adds 96 to the bottom inset that SceneGround reports, which lets the last task
    // scroll up clear of the edge.
    rows.push_back({kStarredGap, QStringLiteral("gap-bottom"), ui::SceneGround::bottomOf(this) + 96, {}});
    _rows->setRows(std::move(rows));
  }

  std::optional<QList<TaskDto>> _tasks;
  QHash<QString, QColor> _colors;
  std::vector<TaskDto> _bound;
  TileFrame _frame;  // what the rows' heights depend on besides their tasks
  QString _shownIn;  // the language of what shows
  QVBoxLayout *_layout;
  kit::RowList *_rows;
  QPointer<QWidget> _state;
};

}  // namespace

const state::NotifierProvider<SortModeNotifier> sortModeProvider([] { return std::make_shared<SortModeNotifier>(); });

// Each bound belongs to the wider layout: 1099 gives wide, 1100 gives wideWithDetail. The second
// test relies on the first having ruled out the narrow widths.
PageLayout layoutFor(int windowWidth) {
  if (windowWidth < desktop::wide::kWideFrom) return PageLayout::narrow;
  if (windowWidth < 1100) return PageLayout::wide;
  return PageLayout::wideWithDetail;
}

QString pageTitle(const l10n::AppLocalizations &l, const std::optional<QString> &selected,
                  const QList<ListDto> &lists) {
  const TasksPageTexts &t = TasksPageTexts::of(l);
  // An empty selection is unequal to these literals, so "All" falls through to the last line. So
  // does an id without a matching list, for example while the lists are loading; its name appears
  // with the refresh that brings the list.
  if (selected == QStringLiteral("*today")) return t.today;
  if (selected == QStringLiteral("*starred")) return t.starred;
  if (selected == QStringLiteral("*upcoming")) return t.upcoming;
  if (const std::optional<ListDto> list = knownList(selected, lists)) return list->name;
  return t.all;
}

// ---- the page ----

TasksPage::TasksPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tasks-page"));
  _root = new QVBoxLayout(this);
  _root->setContentsMargins(0, 0, 0, 0);
  _root->setSpacing(0);
  _follower = state::follow(
      this,
      [this](state::Ref ref) {
        const std::optional<QString> selected = ref.watch(providers::selectedListProvider);
        // The comparison has to come before _selected is overwritten, or a change could not be
        // seen. New data for the same selection leaves the scroll offset alone.
        const bool changed = selected != _selected;
        _selected = selected;
        _sort = ref.watch(sortModeProvider);
        _lists = ref.watch(providers::listsProvider);
        // A new selection starts at the top: the header unfolds.
        if (changed) ref.read(providers::sceneScrollProvider)->setValue(0);
        refresh();
      },
      [this] {
        retranslate();
        // Needed besides retranslate(), which covers the buttons: the title and the wide header's
        // date line are made from the language in refresh().
        refresh();
      });
}

TasksPage::~TasksPage() = default;

kit::RowList *TasksPage::rowList() const {
  if (!_body) return nullptr;
  // The body is tested first because findChild() searches the descendants and not the object
  // itself. The result is null without a body, or with one that holds no such list.
  if (auto *list = qobject_cast<kit::RowList *>(_body.data())) return list;
  return _body->findChild<kit::RowList *>();
}

void TasksPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  relayout();
}

void TasksPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  relayout();
}

// Builds the frame for the current width, and again when the kind of layout changes or force is
// set. A resize within the same kind returns early and so keeps header, body and scroll position.
void TasksPage::relayout(bool force) {
  // A hidden page builds nothing; showEvent() calls again when it appears.
  if (!container() || !isVisible()) return;
  const PageLayout layout = layoutFor(desktop::wide::layoutWidth(this));
  if (_built && layout == _layout && !force) return;
  _layout = layout;
  if (_pageView) {
    _root->removeWidget(_pageView);
    _pageView->hide();
    _pageView->deleteLater();
  }
  // Header and body belong to the old page view, so the pointers are dropped. The keys must go
  // too: with _bodyKey kept, refresh() would find it unchanged and return, and the new body slot
  // would stay empty.
  _header = nullptr;
  _body = nullptr;
  _sky = nullptr;
  _skyKey.clear();
  _bodyKey.clear();
  _pageView = page(layout);
  _root->addWidget(_pageView);
  // Set before the two calls below, as both return at once while it is false.
  _built = true;
  retranslate();
  refresh();
  _pageView->show();
}

// The page lies on the sky and ground of the list it shows; neither draws anything in this build,
// so they are not made again when the list changes.
QWidget *TasksPage::page(PageLayout layout) {
  const std::optional<ListDto> list = knownList(_selected, _lists.hasValue() ? _lists.value() : QList<ListDto>());
  const std::optional<QString> known = list ? std::optional<QString>(list->id) : std::nullopt;
  auto *column = new QWidget;
  auto *stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // The slots are made anew with the frame. In the wide layouts this one stays empty here, and
  // refresh() puts the header in.
  _headerSlot = new QVBoxLayout;
  _headerSlot->setContentsMargins(0, 0, 0, 0);
  stack->addLayout(_headerSlot);
  _bodySlot = new QVBoxLayout;
  _bodySlot->setContentsMargins(0, 0, 0, 0);
  if (layout == PageLayout::narrow) {
    _header = narrowHeader();
    _headerSlot->addWidget(_header);
    stack->addLayout(_bodySlot, 1);
    auto *page = new ui::SceneSky(known, new ui::SceneGround(known, column));
    page->setObjectName(QStringLiteral("tasks-narrow"));
    return page;
  }

  // Wide: the list content at most 760 wide, at the top start edge, 16 from it.
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("tasks-content"));
  content->setMaximumWidth(kContentMaxWidth);
  content->setLayout(_bodySlot);
  auto *band = new QHBoxLayout;
  band->setContentsMargins(kContentStart, 0, 0, 0);
  band->setSpacing(0);
  // The content holds the stretch factor and grows up to its maximum; spare width beyond that goes
  // to the empty stretch behind it. In a band of 1000, the 16 in front and 760 of content leave
  // 224 at the end.
  band->addWidget(content, 1);
  band->addStretch(0);
  stack->addLayout(band, 1);
  // The buttons must exist before relayout() goes on: retranslate() gives them their texts, then
  // refresh() places them in the header.
  makeWideActions();

  auto *scene = new ui::SceneSky(known, new ui::SceneGround(known, column));
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("tasks-wide"));
  auto *row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (layout == PageLayout::wide) {
    row->addWidget(new desktop::WidePane(std::nullopt, scene), 1);
    return page;
  }
  row->addWidget(new desktop::WidePane(desktop::DetailSlot::tasks, scene), 1);
  auto *divider = new window_frame::Divider;
  divider->setObjectName(QStringLiteral("tasks-detail-divider"));
  divider->setFixedWidth(1);
  row->addWidget(divider);
  auto *detail = new desktop::DetailColumn(*container(), desktop::DetailSlot::tasks);
  detail->setFixedWidth(kDetailWidth);
  row->addWidget(detail);
  return page;
}

// The narrow header, made once per narrow layout: its title and actions update in place, its
// chips follow the lists themselves.
QWidget *TasksPage::narrowHeader() {
  const QList<ListDto> lists = _lists.hasValue() ? _lists.value() : QList<ListDto>();
  const std::optional<ListDto> known = knownList(_selected, lists);
  QPointer<TasksPage> self(this);
  auto *add = headerAction(QStringLiteral("add-task"));
  add->setProperty("tipTarget", QString::fromLatin1(kAddTaskTip));
  connect(add, &QToolButton::clicked, this, [self] {
    if (self) self->addTask();
  });
  auto *search = headerAction(QStringLiteral("open-search"));
  connect(search, &QToolButton::clicked, this, [self] {
    if (!self) return;
    // Search opens as a page on the navigator around this one; without a navigator the press has
    // no effect.
    if (kit::Navigator *navigator = kit::Navigator::of(self)) navigator->push(desktop::searchPage(self));
  });
  auto *sort = headerAction(QStringLiteral("sort-menu"));
  connect(sort, &QToolButton::clicked, this, [self, sort] {
    // The menu opens at the button's lower left corner, converted to screen coordinates. popup()
    // returns at once, so nothing here waits for a choice.
    if (self) self->sortMenu(sort)->popup(sort->mapToGlobal(QPoint(0, sort->height())));
  });
  // Kept so that retranslate() can still reach the buttons once the header holds them.
  _add = add;
  _search = search;
  _sortButton = sort;
  return new ui::SceneHeader(container()->read(backgroundsProvider),
                             known ? std::optional<QString>(known->id) : std::nullopt,
                             pageTitle(l10n::AppLocalizations::of(this), _selected, lists), {add, search, sort},
                             new ListChips, _selected == QStringLiteral("*today"));
}

// The wide header's actions, made once per wide layout; the header around them is made again
// with its sky for a new title, date line or scene (see refresh).
void TasksPage::makeWideActions() {
  QPointer<TasksPage> self(this);
  auto *sort = new QPushButton;
  sort->setObjectName(QStringLiteral("strip-sort"));
  sort->setProperty("variant", "outlined");
  sort->setCursor(Qt::PointingHandCursor);
  connect(sort, &QPushButton::clicked, this, [self, sort] {
    if (self) self->sortMenu(sort)->popup(sort->mapToGlobal(QPoint(0, sort->height())));
  });
  auto *add = new QPushButton;
  add->setObjectName(QStringLiteral("strip-add"));
  add->setProperty("tipTarget", QString::fromLatin1(kAddTaskTip));
  add->setCursor(Qt::PointingHandCursor);
  connect(add, &QPushButton::clicked, this, [self] {
    if (self) self->addTask();
  });
  _sortButton = sort;
  _add = add;
  // The wide header has no search button, so the pointer to the narrow one is dropped.
  _search = nullptr;
}

// Makes a new menu for each press, so texts and check mark come from the present language and
// _sort. The anchor is its parent, and WA_DeleteOnClose frees it on closing, so menus do not pile
// up on the button.
QMenu *TasksPage::sortMenu(QWidget *anchor) {
  const TasksPageTexts &t = TasksPageTexts::of(this);
  auto *menu = new QMenu(anchor);
  menu->setObjectName(QStringLiteral("sort-menu-popup"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: %1px; max-height: %1px; padding: 0 24px 0 32px; }")
                          .arg(kMenuEntryHeight));
  QAction *filters = menu->addAction(t.filters);
  filters->setObjectName(QStringLiteral("open-filters"));
  QPointer<TasksPage> self(this);
  connect(filters, &QAction::triggered, this, [self] {
    if (self) filters_page::openFilters(self);
  });
  menu->addSeparator();
  auto entry = [this, menu](const QString &key, const QString &label, SortMode mode) {
    QAction *action = menu->addAction(label);
    action->setObjectName(key);
    action->setCheckable(true);
    action->setChecked(_sort == mode);
    state::Container *c = container();
    // A choice writes the mode to the provider; the follower then updates _sort, and refresh()
    // picks the view. Manual order takes effect for a known list, while for "All" the body key
    // stays "date|*all" and the view remains.
    connect(action, &QAction::triggered, this, [c, mode] { c->notifier(sortModeProvider)->set(mode); });
  };
  entry(QStringLiteral("sort-by-date"), t.sortByDate, SortMode::byDate);
  entry(QStringLiteral("sort-manually"), t.sortManually, SortMode::manual);
  return menu;
}

void TasksPage::retranslate() {
  if (!_built) return;
  const TasksPageTexts &t = TasksPageTexts::of(this);
  const QColor ink = palette().color(QPalette::WindowText);
  // The narrow buttons show an icon with a tooltip, the wide ones a text with a leading icon. The
  // icons are drawn again in both cases, because their ink comes from the theme.
  if (_layout == PageLayout::narrow) {
    if (_add) {
      _add->setIcon(detailIcon(DetailGlyph::plus, ink));
      setTip(_add, t.addTask);
    }
    if (_search) {
      _search->setIcon(headerIcon(HeaderGlyph::search, ink));
      setTip(_search, PlaceTexts::of(this).search);
    }
    if (_sortButton) {
      _sortButton->setIcon(headerIcon(HeaderGlyph::sort, ink));
      setTip(_sortButton, t.sort);
    }
    return;
  }
  if (auto *sort = qobject_cast<QPushButton *>(_sortButton.data())) {
    sort->setText(t.sort);
    theme::setLeadingIcon(sort, headerIcon(HeaderGlyph::sort, ink, kHeaderButtonIcon), kHeaderButtonIcon);
  }
  if (auto *add = qobject_cast<QPushButton *>(_add.data())) {
    // The shortcut as this desktop writes it (Ctrl+N).
    add->setText(t.newTask.arg(desktop::AppKeyboard::shortcutText(desktop::keyboard::command(Qt::Key_N))));
    theme::setLeadingIcon(add, detailIcon(DetailGlyph::plus, theme::of(this).lantern.onAccent, kHeaderButtonIcon),
                          kHeaderButtonIcon);
  }
}

void TasksPage::refresh() {
  state::Container *c = container();
  if (!_built || !c) return;
  const QList<ListDto> lists = _lists.hasValue() ? _lists.value() : QList<ListDto>();
  const std::optional<ListDto> known = knownList(_selected, lists);
  const QString title = pageTitle(l10n::AppLocalizations::of(this), _selected, lists);

  // The narrow header retitles; the wide one is made again around its actions for a new title,
  // date line or scene, which its sky takes only when it is made.
  if (auto *scene = qobject_cast<ui::SceneHeader *>(_header.data())) {
    scene->title()->setText(title);
  } else if (_headerSlot) {
    const std::optional<QString> knownId = known ? std::optional<QString>(known->id) : std::nullopt;
    const Scene sceneOfList = c->read(backgroundsProvider).forList(knownId);
    const QString dateLine = dates::capitalized(
        dates::formatDay(l10n::AppLocalizations::of(this), dates::today(c), dates::Skeleton::MMMMEEEEd));
    // The separator keeps neighbouring fields apart. Without it, "Plan 1" with "2 May" and "Plan "
    // with "12 May" would join to the same key, and the header would not be renewed.
    const QString key = QStringList{title, dateLine, QString::number(static_cast<int>(sceneOfList))}.join(QChar(0x1f));
    if (key != _skyKey) {
      _skyKey = key;
      // The actions move to the new header; one that had the focus keeps it.
      QWidget *focused = QApplication::focusWidget();
      const bool keepFocus = focused != nullptr && (focused == _sortButton.data() || focused == _add.data());
      // The new header takes the buttons before the old one is marked for deletion, or they would
      // be deleted along with it.
      auto *header = new desktop::DesktopHeader(sceneOfList, title, dateLine, nullptr, {_sortButton, _add});
      if (_header) {
        _header->hide();
        // The old header exists until the event loop deletes it; without a name it cannot turn up
        // in a search by object name meanwhile.
        _header->setObjectName(QString());
        _headerSlot->removeWidget(_header);
        _header->deleteLater();
      }
      _header = header;
      _headerSlot->addWidget(header);
      header->show();
      // A button loses the focus when it moves to another parent, so it gets it back once the new
      // header is shown.
      if (keepFocus) focused->setFocus(Qt::OtherFocusReason);
    }
  }

  // The body, keyed so that a change of view or list starts it afresh; new colours go to the
  // view shown, which keeps its sections and scroll position.
  const QHash<QString, QColor> colors = listColors(lists);
  QString key;
  // A recipe that runs at the end if the key differs, so an update that keeps the view creates no
  // widget.
  std::function<QWidget *()> make;
  // The order of the cases matters. An error wins even over a value still held, and having no
  // lists comes before the fixed views, so "*today" without lists shows the first run.
  if (_lists.hasError()) {
    key = QStringLiteral("error");
    make = [c] {
      auto *error = new ui::ErrorState([c] { c->invalidate(providers::listsProvider); });
      error->setObjectName(QStringLiteral("lists-error"));
      return error;
    };
  } else if (!_lists.hasValue()) {
    key = QStringLiteral("loading");
    make = [] {
      auto *loading = new ui::LoadingState;
      loading->setObjectName(QStringLiteral("lists-loading"));
      return loading;
    };
  } else if (lists.isEmpty()) {
    key = QStringLiteral("first-run");
    make = [] { return new FirstRun; };
  } else if (_selected == QStringLiteral("*today")) {
    key = QStringLiteral("*today");
    make = [colors] { return new ByDateView(std::nullopt, colors, true); };
  } else if (_selected == QStringLiteral("*starred")) {
    key = QStringLiteral("*starred");
    make = [] { return new StarredView; };
  } else if (_selected == QStringLiteral("*upcoming")) {
    key = QStringLiteral("*upcoming");
    make = [] { return new UpcomingView; };
  } else if (_sort == SortMode::manual && known) {
    const QString id = known->id;
    const QColor color = colors.value(id);
    key = QStringLiteral("manual|") + id;
    make = [id, color] { return new ManualView(id, color); };
  } else {
    const std::optional<QString> id = known ? std::optional<QString>(known->id) : std::nullopt;
    // A known list "abc" gives "date|abc". "All" and an unknown id both give "date|*all", so going
    // from one to the other keeps the view.
    key = QStringLiteral("date|") + id.value_or(QStringLiteral("*all"));
    make = [id, colors] { return new ByDateView(id, colors, false); };
  }
  // The same key means the same view stays. ByDateView takes the whole colour map, ManualView the
  // one colour of its list.
  if (key == _bodyKey) {
    if (auto *byDate = qobject_cast<ByDateView *>(_body.data())) byDate->setColors(colors);
    if (auto *manual = qobject_cast<ManualView *>(_body.data()); manual && known) {
      manual->setColor(colors.value(known->id));
    }
    return;
  }
  _bodyKey = key;
  showBody(make());
}

void TasksPage::showBody(QWidget *body) {
  // Deletion is deferred, so a body whose own handler led to the change is not destroyed while
  // that handler still runs.
  if (_body) {
    _bodySlot->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
  }
  _body = body;
  // The lists lie on the page's scene, as the states around them do: one backdrop colour.
  for (QListView *list : body->findChildren<QListView *>()) theme::lantern::onScene(list);
  _bodySlot->addWidget(body);
  body->show();
  // Has to come after _body is assigned, since trackScroll() searches that member.
  trackScroll();
}

// The body's own lists, not those nested in them, report their vertical offset.
void TasksPage::trackScroll() {
  state::Container *c = container();
  if (!_body || !c) return;
  const std::shared_ptr<providers::SceneScroll> scroll = c->read(providers::sceneScrollProvider);
  QList<QAbstractScrollArea *> areas = _body->findChildren<QAbstractScrollArea *>();
  // findChildren() leaves out the body itself, so a body that is a scroll area is added by hand.
  if (auto *own = qobject_cast<QAbstractScrollArea *>(_body.data())) areas.prepend(own);
  for (QAbstractScrollArea *area : areas) {
    bool nested = false;
    // An area is skipped when another scroll area lies between it and the body. The offset goes
    // into one shared value, which an inner list would otherwise overwrite.
    for (QWidget *up = area->parentWidget(); up && up != _body; up = up->parentWidget()) {
      if (qobject_cast<QAbstractScrollArea *>(up)) nested = true;
    }
    if (nested) continue;
    // Qt drops the connection when the scroll bar or the page is destroyed, so a replaced body
    // needs no disconnecting. Negative offsets are passed on as 0.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [scroll](int value) { scroll->setValue(std::max(0, value)); });
  }
}

void TasksPage::addTask() {
  state::Container *c = container();
  if (!c) return;
  const std::optional<QString> selected = c->read(providers::selectedListProvider);
  quick_add_sheet::QuickAddArgs args;
  // With "*today" selected the sheet gets no list but today's date as the fallback; with
  // "*starred" it gets neither; with the list "abc" it gets that list and no date.
  args.listId = tasks_page::listForNewTask(selected);
  if (selected == QStringLiteral("*today")) args.fallbackDate = dates::isoDate(dates::today(c));
  quick_add_sheet::showQuickAdd(this, args);
}

}  // namespace brimgorn::tasks

namespace brimgorn::tasks_page {

std::optional<QString> listForNewTask(const std::optional<QString> &selected) {
  // The fixed views are not lists a task can be put in, so they give none. "All" is empty already
  // and passes through the last line unchanged.
  if (selected == QStringLiteral("*today") || selected == QStringLiteral("*starred") ||
      selected == QStringLiteral("*upcoming")) {
    return std::nullopt;
  }
  return selected;
}

// Runs in two steps, the prompt and then the creation, and selects the list once it exists. The
// view is held by a guard, as it may go while the prompt is open; the notifier is shared and needs
// none.
state::Future<void> promptNewList(QWidget *view, std::shared_ptr<providers::SelectedListNotifier> selection) {
  const l10n::TasksPageTexts &t = l10n::TasksPageTexts::of(view);
  pickers::PromptOptions options;
  options.action = t.create;
  options.hint = t.listNameHint;
  QPointer<QWidget> guard(view);
  return pickers::promptText(view, l10n::PlaceTexts::of(view).newList, options)
      .then([guard, selection](const std::optional<QString> &answer) -> state::Future<void> {
        // "  Garden " becomes "Garden", and a missing or blank answer becomes an empty name. That
        // ends the chain with a finished future and no list, as does a view that has gone.
        const QString name = answer ? answer->trimmed() : QString();
        if (name.isEmpty() || !guard) return state::Future<void>::ready();
        return actions::run(guard, [name] { return bridge::app::createList(name); })
            .then([selection](const std::optional<bridge::ListDto> &list) {
              // If no list comes back, the selection stays as it was.
              if (list && selection) selection->set(list->id);
            });
      });
}

}  // namespace brimgorn::tasks_page
