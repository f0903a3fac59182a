#include "app/src/ui/search/search_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::search {

using bridge::TaskDto;
using l10n::pick;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kDebounce = 200ms;
constexpr int kTile = 0;

std::chrono::milliseconds &debounceKnob() {
  static std::chrono::milliseconds wait = kDebounce;
  return wait;
}

QString u(const char *text) { return QString::fromUtf8(text); }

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

std::chrono::milliseconds SearchPage::debounce() { return debounceKnob(); }

void SearchPage::setDebounceForTesting(std::chrono::milliseconds wait) {
  debounceKnob() = wait > 0ms ? wait : kDebounce;
}

SearchPage::SearchPage(QWidget *parent) : QWidget(parent) {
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
  connect(_clearButton, &QToolButton::clicked, this, [this] { _clear(); });
  line->addWidget(_back);
  line->addWidget(_field, 1);
  line->addWidget(_clearButton);
  column->addWidget(bar);

  _progress = new QProgressBar(this);
  _progress->setObjectName(QStringLiteral("search-progress"));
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
                           const TaskDto &task = _results[row.data.toInt()];
                           auto *tile = static_cast<tasks::TaskTile *>(w);
                           tile->setFrame(_frame);
                           tile->setTask(task);
                           auto color = _colors.constFind(task.listId);
                           tile->setListColor(color == _colors.cend() ? std::nullopt : std::optional<QColor>(*color));
                           auto name = _names.constFind(task.listId);
                           tile->setListName(name == _names.cend() ? std::nullopt : std::optional<QString>(*name));
                         },
                         {}});
  _stack->addWidget(_rows);
  column->addWidget(body, 1);

  _debounce.setSingleShot(true);
  connect(&_debounce, &QTimer::timeout, this, [this] { setQuery(_field->text()); });
  connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) {
    _clearButton->setVisible(!text.isEmpty());
    _debounce.start(debounce());
  });
  connect(_field, &QLineEdit::returnPressed, this, [this] { submit(); });
  retranslate();
}

SearchPage::~SearchPage() { _debounce.stop(); }

void SearchPage::retranslate() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  _field->setPlaceholderText(pick(l, u("Search tasks, notes…"), u("Tìm việc, ghi chú…")));
  _field->setFont(theme::lantern::lanternTheme(lantern.brightness).text.bodyLarge.font(_field->font()));
  _clearButton->setToolTip(pick(l, u("Clear search"), u("Xóa ô tìm")));
  _clearButton->setAccessibleName(_clearButton->toolTip());
  _clearButton->setIcon(tasks::detailIcon(tasks::DetailGlyph::close, lantern.ink, 22));
  _back->setToolTip(pick(l, u("Back"), u("Quay lại")));
  _back->setAccessibleName(_back->toolTip());
  _back->setIcon(tasks::detailIcon(tasks::DetailGlyph::back, lantern.ink, 22));
}

void SearchPage::setQuery(const QString &query) {
  _debounce.stop();
  if (query == _query && _consumer) return;
  _query = query;
  // Another member of the search family: follow it, keeping the body until it answers.
  _consumer.reset();
  _container = nullptr;
  follow();
}

void SearchPage::submit() {
  const QString text = _field->text();
  _openFirstOf = text;
  if (text != _query || !_consumer) {
    setQuery(text);
    return;
  }
  _debounce.stop();
  // The same query: its results may be in already.
  _consumer.reset();
  _container = nullptr;
  follow();
}

void SearchPage::_clear() {
  _field->clear();
  _openFirstOf.reset();
  setQuery(QString());
}

void SearchPage::follow() {
  state::follow(this, _container, _consumer, [this](state::Ref ref) {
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
    _progress->setVisible(found.isLoading() && !query.trimmed().isEmpty());
    if (found.isLoading() && !found.isReloading()) {
      // A first search under way: "Find a task" no longer fits; earlier results stay.
      if (_body && _body->objectName() == QLatin1String("search-start")) showBody(nullptr);
      return;
    }
    const bool opening = _openFirstOf == query && !found.isLoading();
    if (opening) _openFirstOf.reset();
    if (query.trimmed().isEmpty()) {
      _results.clear();
      showBody(new ui::EmptyState(ui::Mood::search, pick(this, "Find a task", "Tìm một việc"),
                                  pick(this, "Type to search. Accents are optional.", "Gõ để tìm. Không cần gõ dấu.")));
      _body->setObjectName(QStringLiteral("search-start"));
      return;
    }
    if (found.hasError()) {
      _results.clear();
      showBody(new ui::ErrorState());
      _body->setObjectName(QStringLiteral("search-error"));
      return;
    }
    _results = found.value();
    if (_results.isEmpty()) {
      showBody(new ui::EmptyState(ui::Mood::search, pick(this, "Nothing found", "Không tìm thấy"),
                                  pick(this, "Try a different keyword.", "Thử tìm bằng từ khóa khác.")));
      _body->setObjectName(QStringLiteral("search-none"));
      return;
    }
    _frame = frame;
    showResults();
    if (opening && _container) desktop::wide::openTask(this, *_container, _results.front().id);
  });
}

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
  if (_body) {
    _stack->removeWidget(_body);
    _body->deleteLater();
    _body = nullptr;
  }
  if (!body) {
    _stack->setCurrentWidget(_rows);
    return;
  }
  _body = body;
  _rows->setRows({});
  _stack->addWidget(body);
  _stack->setCurrentWidget(body);
}

bool SearchPage::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::Show:
      follow();
      // After the navigator has put the focus into the new route.
      if (!_opened) {
        _opened = true;
        QMetaObject::invokeMethod(
            _field, [field = _field] { field->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
      }
      break;
    case QEvent::ParentChange:
      follow();
      break;
    case QEvent::LocaleChange:
    case QEvent::PaletteChange:
      retranslate();
      // The bodies speak the language: build them again.
      if (_consumer) {
        _consumer.reset();
        _container = nullptr;
        follow();
      }
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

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
