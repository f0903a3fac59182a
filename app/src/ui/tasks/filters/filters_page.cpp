/*
 * Shows the tasks that match a set of criteria and lets the user pin those criteria under a name.
 * A chip or the list box makes a changed copy of the criteria, setFilter() stores it, and follow()
 * starts a new reader that collects the day, lists, pins and results before it calls render().
 * Pinning asks for a name, writes the complete new list of pins through the backend and then has
 * the pins read again. The dialog and the writes finish later, so their continuations check that
 * the page still exists.
 */
#include "app/src/ui/tasks/filters/filters_page.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>
#include <tuple>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/tasks_page.h"
#include "app/src/bridge/errors.h"
#include "app/src/core/providers.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::tasks {

using bridge::TaskDto;
using l10n::AppLocalizations;
using l10n::TasksPageTexts;
using state::Future;
using state::Ref;

namespace {

// Selecting one counter keeps the pins from being read again on changes that do not touch the
// settings.
const auto settingsCounter =
    providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.settings(); });
const auto tasksCounter =
    providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.tasks(); });

// A synchronous throw (the bridge not started) as a failed future, so callers have one path.
template <class T, class F>
Future<T> guarded(F call) {
  try {
    // The call runs here, before guarded returns, so the functions below may capture their
    // arguments by reference.
    return call();
  } catch (...) {
    return Future<T>::failed(std::current_exception());
  }
}

// An exception_ptr can be inspected only by throwing it again. A null pointer, or an error of
// another type, counts as not invalid.
bool isInvalid(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const bridge::FfiError &e) {
    return e.code() == bridge::ErrorCode::invalid;
  } catch (...) {
  }
  return false;
}

// The single row kind; the kind registered with the row list and the one given to each row must
// agree.
constexpr int kTaskRow = 0;

// The results' key: the criteria as applied and the day they are matched on.
struct FilterResultsKey {
  TaskFilterDto criteria;
  QString day;
  // Orders the keys so that each combination gets its own results. A new criterion has to go into
  // both lists here, or two different filters would share one result. The day is included, so a
  // new day gives a new key and a new read.
  bool operator<(const FilterResultsKey &other) const {
    return std::tie(criteria.overdue, criteria.starred, criteria.highPriority, criteria.listId, day) <
           std::tie(other.criteria.overdue, other.criteria.starred, other.criteria.highPriority, other.criteria.listId,
                    other.day);
  }
};

}  // namespace

// ---- the backend and the providers ----

Future<QList<PinnedFilterDto>> CoreFilterBackend::getPinnedFilters() {
  return guarded<QList<PinnedFilterDto>>([] { return bridge::filters::getPinnedFilters(); });
}

Future<void> CoreFilterBackend::setPinnedFilters(const QList<PinnedFilterDto> &filters) {
  return guarded<void>([&] { return bridge::filters::setPinnedFilters(filters); });
}

Future<QList<TaskDto>> CoreFilterBackend::filterTasks(const TaskFilterDto &filter, const QString &today) {
  return guarded<QList<TaskDto>>([&] { return bridge::filters::filterTasks(filter, today); });
}

const state::Provider<std::shared_ptr<FilterBackend>> filterBackendProvider([](Ref) -> std::shared_ptr<FilterBackend> {
  return std::make_shared<CoreFilterBackend>();
});

const state::AsyncProvider<QList<PinnedFilterDto>> pinnedFiltersProvider([](Ref ref) {
  ref.watch(settingsCounter);
  // Pins that cannot be read count as none, so the watchers of this provider get an empty list
  // instead of an error.
  return ref.watch(filterBackendProvider)->getPinnedFilters().recover([](std::exception_ptr) {
    return QList<PinnedFilterDto>();
  });
});

namespace {

// The matching tasks in list order, then each list's stored order; read again when the tasks
// counter moves.
const state::AsyncFamily<FilterResultsKey, QList<TaskDto>> resultsProvider([](Ref ref, const FilterResultsKey &key) {
  ref.watch(tasksCounter);
  // Failures are passed on here, unlike with the pins; follow() turns them into missing results.
  return ref.watch(filterBackendProvider)->filterTasks(key.criteria, key.day);
});

}  // namespace

// Drops a list id that names no current list: with lists b and c, a filter on a becomes a filter
// on any list. The caller's criteria stay as they are, so the page keeps the id and it applies
// again if the list returns.
TaskFilterDto appliedCriteria(const TaskFilterDto &criteria, const QList<QString> &listIds) {
  TaskFilterDto applied = criteria;
  if (applied.listId && !listIds.contains(*applied.listId)) applied.listId.reset();
  return applied;
}

// ---- the page ----

FiltersPage::FiltersPage(std::optional<PinnedFilterDto> pinned, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("filters-page"));
  // A name means the page stands for that pin, and the pin button then removes it. Without one the
  // page starts with empty criteria.
  if (pinned) {
    _filter = pinned->filter;
    _pinnedName = pinned->name;
  }
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("filters"));
  _back = bar.back;
  _title = bar.title;

  auto *criteria = new QWidget(this);
  criteria->setObjectName(QStringLiteral("filter-criteria"));
  auto *flow = new kit::FlowLayout(criteria, 8, 4);
  flow->setContentsMargins(16, 8, 16, 4);
  // flag turns the chip's new state into a change of one field. The change is applied to the
  // criteria held at the time of the click, so chips set earlier keep their effect.
  auto chip = [this, flow](const char *key, auto flag) {
    auto *made = new kit::Chip(kit::Chip::Kind::Filter, QString(), this);
    made->setObjectName(QString::fromLatin1(key));
    connect(made, &kit::Chip::clicked, this, [this, flag](bool on) { setFilter(with(flag(on))); });
    flow->addWidget(made);
    return made;
  };
  _overdue = chip("filter-overdue", [](bool on) { return Change{.overdue = on}; });
  _starred = chip("filter-starred", [](bool on) { return Change{.starred = on}; });
  _high = chip("filter-high", [](bool on) { return Change{.highPriority = on}; });
  _list = new QComboBox(this);
  _list->setObjectName(QStringLiteral("filter-list"));
  _list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // A pill as high as the chips beside it.
  _list->setFixedHeight(_overdue->sizeHint().height());
  // Half the height as radius gives fully round ends: a height of 32 gives 16.
  _list->setStyleSheet(QStringLiteral("QComboBox { border-radius: %1px; padding: 0px 32px 0px 12px; }"
                                      "QComboBox:focus { padding: 0px 31px 0px 11px; }")
                           .arg(_overdue->sizeHint().height() / 2));
  // Activated, not changed: choosing "Any list" again also clears a list id that names no list.
  connect(_list, &QComboBox::activated, this, [this](int index) {
    // "Any list" is added without data, so its QVariant is invalid, and that is what marks the
    // choice as clearing the list.
    const QVariant id = _list->itemData(index);
    setFilter(id.isValid() ? with({.listId = id.toString()}) : with({.clearList = true}));
  });
  flow->addWidget(_list);
  column->addWidget(criteria);

  auto *countRow = new QHBoxLayout;
  countRow->setContentsMargins(16, 4, 8, 4);
  _count = new QLabel(this);
  _count->setObjectName(QStringLiteral("filter-count"));
  _count->setForegroundRole(QPalette::PlaceholderText);
  _pin = new QPushButton(this);
  _pin->setObjectName(QStringLiteral("filter-pin"));
  _pin->setFlat(true);
  _pin->setCursor(Qt::PointingHandCursor);
  connect(_pin, &QPushButton::clicked, this, [this] { (void)togglePin(_pinned); });
  countRow->addWidget(_count, 1);
  countRow->addWidget(_pin);
  column->addLayout(countRow);

  _rows = new kit::RowList(this);
  _rows->setObjectName(QStringLiteral("filter-rows"));
  // Tiles are made empty and filled when bound to a row. The row's data is an index into _results,
  // so the two must change together: whenever follow() replaces the results it calls render(),
  // which sets new rows.
  _rows->setKind(kTaskRow, {[] { return new TaskTile(TaskDto{}, std::nullopt, std::nullopt, nullptr, true); },
                            [this](QWidget *w, const kit::Row &row) {
                              auto *tile = static_cast<TaskTile *>(w);
                              tile->setFrame(_frame);
                              tile->setTask((*_results)[static_cast<qsizetype>(row.data.toInt())]);
                            },
                            {}});
  column->addWidget(_rows, 1);
  follow();
  state::followLook(this, [this] {
    renderTexts();
    render();
  });
}

FiltersPage::~FiltersPage() = default;

// A field the change leaves empty keeps its current value: with overdue on, a change of starred
// alone gives both. An absent list id therefore means "unchanged", which is why clearing it needs
// a flag of its own, and that flag wins over an id.
TaskFilterDto FiltersPage::with(const Change &change) const {
  TaskFilterDto next = _filter;
  if (change.overdue) next.overdue = *change.overdue;
  if (change.starred) next.starred = *change.starred;
  if (change.highPriority) next.highPriority = *change.highPriority;
  if (change.clearList) {
    next.listId.reset();
  } else if (change.listId) {
    next.listId = change.listId;
  }
  return next;
}

void FiltersPage::setFilter(const TaskFilterDto &filter) {
  _filter = filter;
  follow();
  // Normally the new reader renders when it runs. Without a container it does not run, so the
  // chips are brought up to date here.
  if (!_follower->container()) render();
}

void FiltersPage::follow() {
  // The results of other criteria are another reader's: the page follows them afresh.
  delete _follower;
  // Everything watched in this function runs it again when it changes, so each run sets the page's
  // state anew and ends in a render.
  _follower = state::follow(this, [this](Ref ref) {
    _today = ref.watch(currentDayProvider);
    const TileFrame frame{tileDay(_today), ref.watch(vevaraOnProvider)};
    const state::AsyncValue<QList<bridge::ListDto>> lists = ref.watch(providers::listsProvider);
    // A failed read counts as known too. The lists are then empty, so a list id is dropped from
    // the applied criteria and results still appear.
    _listsKnown = lists.hasValue() || lists.hasError() || !lists.isLoading();
    _lists = lists.when([](const QList<bridge::ListDto> &known) { return known; },
                        [](std::exception_ptr) { return QList<bridge::ListDto>(); },
                        [] { return QList<bridge::ListDto>(); });
    _pinned =
        ref.watch(pinnedFiltersProvider)
            .when([](const QList<PinnedFilterDto> &known) { return known; },
                  [](std::exception_ptr) { return QList<PinnedFilterDto>(); }, [] { return QList<PinnedFilterDto>(); });
    // Whether the list id names a list is unknown until the lists are: no results till then.
    _results.reset();
    // Without a list id the results are read at once; with one, they wait and the page shows none.
    if (!_filter.listId || _listsKnown) {
      QList<QString> ids;
      for (const bridge::ListDto &list : _lists) ids.append(list.id);
      const state::AsyncValue<QList<TaskDto>> results =
          ref.watch(resultsProvider(FilterResultsKey{appliedCriteria(_filter, ids), _today}));
      // Loading and failure both leave the results empty, which render() shows as a count of 0 and
      // no rows.
      _results = results.when([](const QList<TaskDto> &found) { return std::optional<QList<TaskDto>>(found); },
                              [](std::exception_ptr) { return std::optional<QList<TaskDto>>(); },
                              [] { return std::optional<QList<TaskDto>>(); });
    }
    // Set before render(), which uses it for the revisions, and before any tile is bound with it.
    _frame = frame;
    render();
  });
}

// Has to be followed by render(): it empties the list box and leaves the title, the pin button and
// the count without their new texts.
void FiltersPage::renderTexts() {
  const TasksPageTexts &t = TasksPageTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  _back->setIcon(detailIcon(DetailGlyph::back, lantern.ink, 22));
  _back->setToolTip(t.back);
  _back->setAccessibleName(_back->toolTip());
  _title->setFont(theme::of(this).text.titleLarge.font(_title->font()));
  _overdue->setText(t.overdue);
  _starred->setText(t.starred);
  _high->setText(t.highPriority);
  for (kit::Chip *chip : {_overdue, _starred, _high}) chip->setAccessibleName(chip->text());
  _count->setFont(theme::of(this).text.bodySmall.font(_count->font()));
  // The list entries are rebuilt with the new "Any list".
  _list->clear();
}

// Brings every widget in line with the stored state and changes none of the criteria, so it can
// run as often as needed.
void FiltersPage::render() {
  const TasksPageTexts &t = TasksPageTexts::of(this);
  _title->setText(_pinnedName.value_or(t.filters));
  _pin->setText(_pinnedName ? t.unpin : t.pin);
  _overdue->setSelected(_filter.overdue);
  _starred->setSelected(_filter.starred);
  _high->setSelected(_filter.highPriority);

  {
    // Filling and selecting by code sends no signals, so a render cannot pass for a choice by the
    // user.
    const QSignalBlocker quiet(_list);
    // The box holds one entry more than there are lists, with list i at place i + 1: three lists
    // make four entries. It is rebuilt only when an id, a name or the count differs. After
    // renderTexts() has emptied it, the count of 0 never fits, so "Any list" comes back in the
    // current language.
    bool same = _list->count() == _lists.size() + 1;
    for (qsizetype i = 0; same && i < _lists.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      same = _list->itemData(at).toString() == _lists[i].id && _list->itemText(at) == _lists[i].name;
    }
    if (!same) {
      _list->clear();
      _list->addItem(t.anyList);
      for (const bridge::ListDto &list : _lists) _list->addItem(list.name, list.id);
    }
    // The criteria's list when a current list has that id, else "Any list".
    const int shown = _filter.listId ? _list->findData(*_filter.listId) : -1;
    // findData gives -1 for an unknown id. In that case, as without an id, place 0 is selected.
    _list->setCurrentIndex(shown > 0 ? shown : 0);
  }

  const qsizetype found = _results ? _results->size() : 0;
  _count->setText(t.matchCount(found));
  std::vector<kit::Row> rows;
  rows.reserve(static_cast<std::size_t>(found));
  // The frame goes in with the tasks because a tile is drawn from both. This comes before the loop
  // asks for each task's revision.
  _revisions.begin(_frame, _results.value_or(QList<TaskDto>()));
  for (qsizetype i = 0; i < found; ++i) {
    const TaskDto &task = (*_results)[i];
    // The key comes from the task's id, so a row keeps its identity when the order changes; the
    // index only tells the binder where to look.
    rows.push_back(
        kit::Row{kTaskRow, QStringLiteral("task:") + task.id, static_cast<int>(i), task.title, _revisions.of(task)});
  }
  _rows->setRows(std::move(rows));
}

// ---- the naming dialog ----

namespace {

// The naming dialog: a field of at most kFilterNameMax characters with a counter, Cancel and
// Pin. Its answer is the field's text trimmed, or none when cancelled or closed.
class NameDialog : public QDialog {
 public:
  // Belongs to the window, not the page, and deletes itself when closed. The page therefore keeps
  // no pointer to it and waits for answer() instead.
  explicit NameDialog(QWidget *parent) : QDialog(parent ? parent->window() : nullptr) {
    setObjectName(QStringLiteral("filter-name-dialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setMinimumWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(6);
    _heading = new QLabel(this);
    _heading->setObjectName(QStringLiteral("filter-name-title"));
    _heading->setWordWrap(true);
    column->addWidget(_heading);
    column->addSpacing(8);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("filter-name"));
    _field->setMaxLength(kFilterNameMax);
    column->addWidget(_field);
    _counter = new QLabel(this);
    _counter->setObjectName(QStringLiteral("filter-name-counter"));
    _counter->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    _counter->setForegroundRole(QPalette::PlaceholderText);
    _counter->setContentsMargins(0, 0, 12, 0);
    column->addWidget(_counter);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel = new QPushButton(this);
    _cancel->setObjectName(QStringLiteral("filter-name-cancel"));
    _cancel->setFlat(true);
    _cancel->setAutoDefault(false);
    _ok = new QPushButton(this);
    _ok->setObjectName(QStringLiteral("filter-name-ok"));
    _ok->setAutoDefault(false);
    // Makes Enter in the field accept the name; neither button takes over as default on focus.
    _ok->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_ok);
    column->addSpacing(4);
    column->addLayout(buttons);

    connect(_field, &QLineEdit::textChanged, this, [this] { renderTexts(); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [this](int result) {
      // Runs for both accept and reject, while the field still exists to be read.
      _answer.resolve(result == QDialog::Accepted ? std::optional<QString>(_field->text().trimmed()) : std::nullopt);
    });
    // Closed without finishing (its window went): no answer.
    connect(this, &QObject::destroyed, [answer = _answer] { answer.resolve(std::nullopt); });
    // A window of its own does not inherit its parent's language.
    if (parent) setLocale(parent->locale());
    state::followLook(this, [this] { renderTexts(); });
    _field->setFocus();
  }

  state::Future<std::optional<QString>> answer() const { return _answer.future(); }

 private:
  // Runs on each edit as well as on a new look, since the counter is among the texts. It counts
  // the text as typed: " ab " counts 4, though the answer will be "ab".
  void renderTexts() {
    const TasksPageTexts &t = TasksPageTexts::of(this);
    setWindowTitle(t.nameFilter);
    _heading->setText(t.nameFilter);
    _heading->setFont(theme::of(this).text.titleLarge.font(_heading->font()));
    _counter->setFont(theme::of(this).text.bodySmall.font(_counter->font()));
    _counter->setText(QStringLiteral("%1/%2").arg(_field->text().size()).arg(kFilterNameMax));
    _cancel->setText(t.cancel);
    _ok->setText(t.pin);
  }

  // The handler for destroyed holds a copy, because this member is gone when it runs; the copies
  // have to share one result. After a normal finish that handler resolves once more with no name,
  // so the first answer has to stand.
  state::Promise<std::optional<QString>> _answer;
  QLabel *_heading;
  QLineEdit *_field;
  QLabel *_counter;
  QPushButton *_cancel;
  QPushButton *_ok;
};

}  // namespace

state::Future<std::optional<QString>> FiltersPage::askName() {
  auto *dialog = new NameDialog(this);
  // open() returns at once, so the event loop keeps running and the name arrives through the
  // future.
  dialog->open();
  // A blank name counts as a cancel: three spaces are trimmed to nothing and give no name.
  return dialog->answer().then(
      [](const std::optional<QString> &name) { return name && !name->isEmpty() ? name : std::nullopt; });
}

// Removes the pin when the page stands for one, otherwise asks for a name and adds it. Both ways
// build the full list first and end in the same write.
state::Future<void> FiltersPage::togglePin(const QList<PinnedFilterDto> &current) {
  QPointer<FiltersPage> self(this);
  // Writes the new list; on success the page stands for `name` and the chips re-read.
  auto write = [self](QList<PinnedFilterDto> next, std::optional<QString> name) -> Future<void> {
    if (!self) return Future<void>::ready();
    // Taken before the list is moved into the action below, as explain needs the size afterwards.
    const qsizetype size = next.size();
    auto action = [self, next = std::move(next)]() -> Future<void> {
      state::Container *container = self ? state::Container::of(self) : nullptr;
      if (!container) throw std::logic_error("the filters page is under no state container");
      return container->read(filterBackendProvider)->setPinnedFilters(next);
    };
    // The core refuses a 21st filter as invalid, which by itself reads as a bad name.
    auto explain = [size](const AppLocalizations &l, std::exception_ptr error) -> std::optional<QString> {
      // Both conditions are needed: an invalid error on a list within the limit must keep its
      // usual text, and so must any other failure on a longer list.
      if (size <= kMostPinnedFilters || !isInvalid(error)) return std::nullopt;
      return TasksPageTexts::of(l).pinLimit;
    };
    return actions::run(self.data(), action, explain).then([self, name](const std::optional<bool> &written) {
      // After a failed write the page keeps its old name and button, matching what is still
      // stored.
      if (!written || !self) return;
      self->_pinnedName = name;
      self->render();
      // The cached pins are now out of date; this makes everyone who watches them read the new
      // list.
      if (state::Container *container = state::Container::of(self)) container->invalidate(pinnedFiltersProvider);
    });
  };
  if (_pinnedName) {
    QList<PinnedFilterDto> next;
    for (const PinnedFilterDto &pinned : current) {
      // Pins are told apart by name alone, so the criteria play no part in what is removed.
      if (pinned.name != *_pinnedName) next.append(pinned);
    }
    return write(std::move(next), std::nullopt);
  }
  return askName().then([self, current, write](const std::optional<QString> &name) -> Future<void> {
    if (!name || !self) return Future<void>::ready();
    QList<PinnedFilterDto> next;
    for (const PinnedFilterDto &pinned : current) {
      if (pinned.name != *name) next.append(pinned);
    }
    // A pin of the same name is replaced and moves to the end: a, b with a new a gives b, a. The
    // list does not grow, so this also works at the limit.
    next.append(PinnedFilterDto{*name, self->_filter});
    return write(std::move(next), name);
  });
}

namespace filters_page {

void openFilters(QWidget *view, std::optional<PinnedFilterDto> pinned) {
  kit::Navigator *navigator = kit::Navigator::of(view);
  // Checked before the page is made, so nothing is created when there is no navigator to take it.
  if (!navigator) return;
  (void)navigator->push(new FiltersPage(std::move(pinned)));
}

}  // namespace filters_page

}  // namespace brimgorn::tasks
