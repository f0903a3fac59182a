/*
 * Turns what is typed in a field into a followed search and shows its outcome in one stack of
 * bodies. Each change of the text restarts a timer, and its timeout, Return or clearing hands the
 * text to setQuery, which stores it and has followQuery replace the follower. The follower's
 * function then picks the body from the search's state and fills the rows from _results. The rows
 * hold only indexes into _results, so the two must change together. Return leaves its wish in
 * _openFirstOf, which the same function uses up once the search has finished loading.
 */
#include "app/src/ui/search/search_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/texts/search.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::search {

using bridge::TaskDto;
using l10n::SearchTexts;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kDebounce = 200ms;
constexpr int kTile = 0;

// The icon, tooltip and accessible name are missing here because they depend on language and
// theme; retranslate sets them.
QToolButton *barButton(const char *key, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(key));
  button->setAutoRaise(true);
  button->setIconSize(QSize(22, 22));
  button->setFixedSize(40, 40);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

SearchPage::SearchPage(QWidget *parent, std::chrono::milliseconds debounce)
    : QWidget(parent), _wait(debounce > 0ms ? debounce : kDebounce) {
  setObjectName(QStringLiteral("search-page"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto *bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("search-bar"));
  auto *line = new QHBoxLayout(bar);
  line->setContentsMargins(8, 8, 8, 4);
  line->setSpacing(4);
  _back = barButton("search-back", bar);
  connect(_back, &QToolButton::clicked, this, [this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->pop();
  });
  _field = new QLineEdit(bar);
  _field->setObjectName(QStringLiteral("search-field"));
  _field->setFrame(false);
  // The field is the bar itself: no box of its own around it.
  _field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0 4px; }"));
  _field->setMinimumHeight(40);
  _field->installEventFilter(this);
  _clearButton = barButton("search-clear", bar);
  _clearButton->setVisible(false);
  connect(_clearButton, &QToolButton::clicked, this, [this] { clearQuery(); });
  line->addWidget(_back);
  line->addWidget(_field, 1);
  line->addWidget(_clearButton);
  column->addWidget(bar);

  _progress = new QProgressBar(this);
  _progress->setObjectName(QStringLiteral("search-progress"));
  // Equal ends make Qt draw a busy bar without a percentage, as a search reports no progress.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(3);
  // The bar keeps its room while hidden, so the body does not jump as a search starts.
  QSizePolicy keep = _progress->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  _progress->setSizePolicy(keep);
  _progress->setVisible(false);
  column->addWidget(_progress);

  auto *body = new QWidget(this);
  _stack = new QStackedLayout(body);
  _rows = new kit::RowList(body);
  _rows->setObjectName(QStringLiteral("search-results"));
  _rows->setKind(kTile, {[] { return new tasks::TaskTile(TaskDto{}, std::nullopt, std::nullopt, nullptr, true); },
                         [this](QWidget *w, const kit::Row &row) {
                           // The row carries a position and not the task, so this index is valid
                           // only while the rows were built from the current _results.
                           const TaskDto &task = _results[row.data.toInt()];
                           auto *tile = static_cast<tasks::TaskTile *>(w);
                           tile->setFrame(_frame);
                           tile->setTask(task);
                           auto color = _colors.constFind(task.listId);
                           // A list that is not in the maps, for instance while the lists are
                           // still loading, gives a tile without colour or name. The reset also
                           // matters for a tile that showed another task before.
                           tile->setListColor(color == _colors.cend() ? std::nullopt : std::optional<QColor>(*color));
                           auto name = _names.constFind(task.listId);
                           tile->setListName(name == _names.cend() ? std::nullopt : std::optional<QString>(*name));
                         },
                         {}});
  _stack->addWidget(_rows);
  _start = new ui::EmptyState(ui::Mood::search, QString(), QString());
  _start->setObjectName(QStringLiteral("search-start"));
  _none = new ui::EmptyState(ui::Mood::search, QString(), QString());
  _none->setObjectName(QStringLiteral("search-none"));
  _error = new ui::ErrorState();
  _error->setObjectName(QStringLiteral("search-error"));
  _stack->addWidget(_start);
  _stack->addWidget(_none);
  _stack->addWidget(_error);
  column->addWidget(body, 1);

  _debounce.setSingleShot(true);
  connect(&_debounce, &QTimer::timeout, this, [this] { setQuery(_field->text()); });
  connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) {
    _clearButton->setVisible(!text.isEmpty());
    // Starting a running timer restarts it: with the 200 ms wait, keys at 0, 150 and 300 ms give
    // one query at 500 ms.
    _debounce.start(_wait);
  });
  connect(_field, &QLineEdit::returnPressed, this, [this] { submit(); });
  state::followLook(this, [this] { retranslate(); });
  // Comes last, as the follower's function uses the progress bar, the stack, the bodies and the
  // rows.
  followQuery();
}

SearchPage::~SearchPage() { _debounce.stop(); }

void SearchPage::retranslate() {
  const SearchTexts &t = SearchTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  _field->setPlaceholderText(t.placeholder);
  _field->setFont(theme::of(this).text.bodyLarge.font(_field->font()));
  _clearButton->setToolTip(t.clear);
  _clearButton->setAccessibleName(_clearButton->toolTip());
  _clearButton->setIcon(tasks::detailIcon(tasks::DetailGlyph::close, lantern.ink, 22));
  _back->setToolTip(t.back);
  _back->setAccessibleName(_back->toolTip());
  _back->setIcon(tasks::detailIcon(tasks::DetailGlyph::back, lantern.ink, 22));
  _start->setTitle(t.findATask);
  _start->setMessage(t.typeToSearch);
  _none->setTitle(t.nothingFound);
  _none->setMessage(t.tryAnother);
}

void SearchPage::setQuery(const QString &query) {
  _debounce.stop();
  // Typing a letter and deleting it within the wait ends here, with the old follower kept. A
  // follower without a container is replaced even for the same text.
  if (query == _query && _follower->container()) return;
  _query = query;
  // Another member of the search family: follow it, keeping the body until it answers.
  followQuery();
}

// The wish is stored before the query is followed, because the follower's function compares it
// with the query when it runs. An unchanged query needs a new follower too: nothing it watches has
// changed, so the present one would have no reason to run again.
void SearchPage::submit() {
  const QString text = _field->text();
  _openFirstOf = text;
  if (text != _query || !_follower->container()) {
    setQuery(text);
    return;
  }
  _debounce.stop();
  // The same query: its results may be in already.
  followQuery();
}

// Clearing a filled field emits textChanged, which starts the timer; setQuery must come afterwards
// to stop it. A Return still waiting for its results is dropped as well.
void SearchPage::clearQuery() {
  _field->clear();
  _openFirstOf.reset();
  setQuery(QString());
}

void SearchPage::followQuery() {
  // The old follower's consumer goes first, as a family member nobody watches any more may go.
  delete _follower;
  _follower = state::follow(this, [this](state::Ref ref) {
    // The tiles' heights follow the frame: the rows are measured again on a new one.
    const tasks::TileFrame frame{tasks::tileDay(ref.watch(currentDayProvider)), ref.watch(vevaraOnProvider)};
    const state::AsyncValue<QList<bridge::ListDto>> lists = ref.watch(providers::listsProvider);
    _colors.clear();
    _names.clear();
    if (lists.hasValue()) {
      for (const bridge::ListDto &list : lists.value()) {
        _colors.insert(list.id, actions::colorOf(list.color));
        _names.insert(list.id, list.name);
      }
    }
    const QString query = _query;
    const state::AsyncValue<QList<TaskDto>> found = ref.watch(providers::searchProvider(query));
    // A query of spaces alone counts as empty, here and below, so it shows no progress.
    _progress->setVisible(found.isLoading() && !query.trimmed().isEmpty());
    // Only a first load stops here. A reload goes on and is drawn from the value or error already
    // held.
    if (found.isLoading() && !found.isReloading()) {
      // A first search under way: "Find a task" no longer fits; earlier results stay.
      if (_stack->currentWidget() == _start) showBody(nullptr);
      return;
    }
    // A reload does not use up the wish, since its first result may be out of date. Once loading
    // is over it is spent even on an error or an empty result: after Return on "zzz" finds
    // nothing, a task added later that matches does not open by itself.
    const bool opening = _openFirstOf == query && !found.isLoading();
    if (opening) _openFirstOf.reset();
    if (query.trimmed().isEmpty()) {
      _results.clear();
      showBody(_start);
      return;
    }
    if (found.hasError()) {
      _results.clear();
      showBody(_error);
      return;
    }
    _results = found.value();
    if (_results.isEmpty()) {
      showBody(_none);
      return;
    }
    // Set before the rows are, because filling a tile reads _frame.
    _frame = frame;
    showResults();
    // The empty case has returned above, so there is a first result.
    if (opening) desktop::wide::openTask(this, ref.container(), _results.front().id);
  });
}

// The key is built from the task's id, so it stays the same when the task changes place; the index
// is what the tile's filler reads. The third result, with id "t3", becomes key "task:t3" with
// index 2.
void SearchPage::showResults() {
  std::vector<kit::Row> rows;
  rows.reserve(static_cast<std::size_t>(_results.size()));
  for (int i = 0; i < _results.size(); ++i) {
    rows.push_back({kTile, QStringLiteral("task:") + _results[i].id, i, _results[i].title});
  }
  showBody(nullptr);
  _rows->setRows(std::move(rows));
}

void SearchPage::showBody(QWidget *body) {
  if (!body) {
    _stack->setCurrentWidget(_rows);
    return;
  }
  // Emptied so that no row is left pointing into _results, which is empty whenever another body is
  // shown.
  _rows->setRows({});
  _stack->setCurrentWidget(body);
}

void SearchPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // After the navigator has put the focus into the new route.
  if (!_opened) {
    // Later shows, such as on the return from a task's page, do not move the focus again.
    _opened = true;
    // The field is the call's context object, so Qt drops the queued call if the field is
    // destroyed first.
    QMetaObject::invokeMethod(
        _field, [field = _field] { field->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
  }
}

// Escape is consumed only when it has closed the page. On a page that cannot be popped or is not
// the current one, the key goes on to the field as usual.
bool SearchPage::eventFilter(QObject *watched, QEvent *event) {
  // The field takes Escape before the navigator sees it: it closes the page.
  if (watched == _field && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
    kit::Navigator *navigator = kit::Navigator::of(this);
    if (navigator && navigator->canPop() && navigator->isCurrent(this)) {
      navigator->pop();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget *searchPage() { return new SearchPage; }

}  // namespace brimgorn::search
