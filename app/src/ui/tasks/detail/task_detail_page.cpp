/*
 * Shows one task for reading and editing, either pushed as a page or in a column slot.
 * TaskDetailPage watches the task and switches its stack between loading, the detail and a "gone"
 * page. Detail is built from the first value; later versions are passed down through setTask,
 * which refreshes its parts in place. Most edits are writes whose result comes back as a new
 * version of the task, while title and notes keep the user's typing until it is saved. Callbacks
 * that finish later hold guarded pointers, because the page may close before they run.
 */
#include "app/src/ui/tasks/detail/task_detail_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/task_detail.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/desktop/split_pages.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/detail/internal/detail.h"
#include "app/src/ui/tasks/detail/internal/time_block.h"
#include "app/src/ui/tasks/detail/world_marks.h"
#include "app/src/ui/tasks/row/focus_start_bar.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/block_label.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/task_tick.h"
#include "app/src/ui/theme/world_switch.h"

namespace brimgorn::tasks {

using task_detail_page::Detail;

namespace {

// The detail page's texts and buttons take their ink in all three roles.
const std::initializer_list<QPalette::ColorRole> kInkRoles = {QPalette::WindowText, QPalette::Text,
                                                              QPalette::ButtonText};

using bridge::TaskDto;
using desktop::DetailSlot;
using l10n::AppLocalizations;
using l10n::TaskDetailTexts;

// Shared by the task's title and the field for a new subtask.
constexpr int kTitleMax = 500;
// As wide as the tasks page lets its list grow: a page pushed over a wide window keeps its fields
// and its Focus button at a width that reads as one column.
constexpr int kContentMax = 760;
constexpr int kNotesMax = 10000;
// The counter appears past this length: 9500 characters show none, 9501 show "9501/10000".
constexpr int kCounterFrom = 9500;
// The provider's default, and also the wait used when the view has no container to read the
// provider from.
constexpr std::chrono::milliseconds kNotesDelay{800};

// The common square button; callers that need a smaller one set their own sizes afterwards.
QToolButton *iconButton(const QString &key, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(key);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(22, 22));
  button->setFixedSize(40, 40);
  return button;
}

// The callers test the result for null before they read from it.
state::Container *containerOf(const QWidget *view) { return state::Container::of(view); }

// The bar at the top: back (pushed form), "Details" (detail column), then the given actions.
QWidget *appBar(QWidget *page, bool pushed, QToolButton **back, QLabel **heading) {
  // Fills in just one of the two out pointers, depending on `pushed`. The caller must start both
  // at null, since bindBar decides by null what there is to update.
  auto *bar = new QWidget(page);
  bar->setObjectName(QStringLiteral("detail-bar"));
  auto *row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 8, 8, 4);
  row->setSpacing(4);
  if (pushed) {
    *back = iconButton(QStringLiteral("detail-back"), bar);
    QObject::connect(*back, &QToolButton::clicked, page, [page] {
      // The navigator is looked up at the click, so the button follows the page to wherever it
      // then lies.
      if (kit::Navigator *navigator = kit::Navigator::of(page)) navigator->pop();
    });
    row->addWidget(*back);
  } else {
    *heading = new QLabel(bar);
    (*heading)->setObjectName(QStringLiteral("detail-heading"));
    (*heading)->setContentsMargins(12, 0, 0, 0);
    row->addWidget(*heading);
  }
  // The stretch pushes actions the caller adds later to the far end.
  row->addStretch(1);
  return bar;
}

// Can be run again at each change of look; it takes either pointer as null for the part that the
// bar doesn't have.
void bindBar(QWidget *page, QToolButton *back, QLabel *heading) {
  const TaskDetailTexts &t = TaskDetailTexts::of(page);
  const theme::Lantern &lantern = theme::of(page).lantern;
  if (back) {
    back->setIcon(detailIcon(DetailGlyph::back, lantern.ink, 22));
    back->setToolTip(t.back);
    back->setAccessibleName(back->toolTip());
  }
  if (heading) {
    heading->setText(t.details);
    // The theme's font is built on the label's current one.
    heading->setFont(theme::of(page).text.titleLarge.font(heading->font()));
  }
}

// Made without text; the owner's refresh sets it, and sets it again when the language changes.
QLabel *blockLabel(QWidget *parent) {
  auto *label = new theme::BlockLabel(QString(), parent);
  label->setContentsMargins(4, 16, 4, 6);
  return label;
}

}  // namespace

namespace task_detail_page {

// Going through a provider lets tests replace the wait.
const state::Provider<std::chrono::milliseconds> notesDelayProvider([](state::Ref) { return kNotesDelay; });

// ---- subtasks ----

namespace {

// One subtask: its check box, its title, struck through once done, and its delete button.
class StepRow : public QWidget {
 public:
  StepRow(const QString &id, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("step-") + id);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(4, 2, 0, 2);
    line->setSpacing(10);
    check = new QCheckBox(this);
    check->setObjectName(QStringLiteral("step-check"));
    line->addWidget(check);
    title = new QLabel(this);
    title->setObjectName(QStringLiteral("step-title"));
    title->setWordWrap(true);
    line->addWidget(title, 1);
    remove = iconButton(QStringLiteral("step-delete"), this);
    // Replaces the 40 pixel square from iconButton to keep the rows low.
    remove->setFixedSize(32, 32);
    remove->setIconSize(QSize(18, 18));
    line->addWidget(remove);
  }

  void set(const TaskDto &step, const TaskDetailTexts &t, const theme::Lantern &lantern) {
    // Setting the box from code doesn't emit clicked, the signal that Subtasks listens to, so
    // showing a new state starts no write.
    check->setChecked(step.done);
    check->setAccessibleName(step.title);
    title->setText(step.title);
    // The strike alone: family and size stay those the label inherits.
    QFont font;
    font.setStrikeOut(step.done);
    title->setFont(font);
    theme::setInk(title, step.done ? lantern.inkSoft : lantern.ink, kInkRoles);
    remove->setIcon(detailIcon(DetailGlyph::trash, lantern.inkSoft, 18));
    remove->setToolTip(t.deleteSubtask);
    remove->setAccessibleName(remove->toolTip());
  }

  QCheckBox *check;
  QLabel *title;
  QToolButton *remove;
};

}  // namespace

// The subtasks of a top-level task, each with its check box and delete button, and the field
// that adds the next one. Shows nothing for a subtask. A row is kept per subtask while it is.
class Subtasks : public QWidget {
 public:
  Subtasks(const TaskDto &task, QWidget *parent) : QWidget(parent), _task(task) {
    setObjectName(QStringLiteral("detail-subtasks"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    _rows = new QVBoxLayout;
    _rows->setSpacing(0);
    column->addLayout(_rows);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("step-new"));
    _field->setFrame(false);
    _field->setMaxLength(kTitleMax);
    _field->setMinimumHeight(40);
    // A placeholder without a picture: refresh gives the first action its plus icon, so this must
    // stay the first action added to the field.
    _field->addAction(QIcon(), QLineEdit::LeadingPosition);
    connect(_field, &QLineEdit::returnPressed, this, &Subtasks::add);
    column->addWidget(_field);
    follow();
    state::followLook(this, [this] { refresh(); });
  }

  // Both comparisons need the old task, so they are made before _task is replaced.
  void setTask(const TaskDto &task) {
    const bool again = task.id != _task.id;
    const bool placed = task.parentId != _task.parentId;
    _task = task;
    // Another task's subtasks are another reader's.
    if (again) follow();
    // The rows follow the subtasks themselves; a new version of the parent leaves them (and the
    // focus in them) alone.
    if (again || placed) refresh();
  }

 private:
  void follow() {
    // The old follower would go on reporting the previous task's subtasks into _steps. The guarded
    // pointer makes the first call, with none yet, a harmless delete of null.
    delete _follower;
    _follower = state::follow(this, [this](state::Ref ref) {
      const state::AsyncValue<QList<TaskDto>> steps = ref.watch(providers::subtasksProvider(_task.id));
      // A read without a value counts as an empty list, so the rows go until one arrives.
      QList<TaskDto> next = steps.hasValue() ? steps.value() : QList<TaskDto>();
      // An equal list changes no row, which leaves the focus and any pressed button alone.
      if (next == _steps) return;
      _steps = std::move(next);
      refresh();
    });
  }

  // Matches the rows to _steps by id. A known subtask keeps its widget, a new one gets a row, and
  // a row without a subtask is dropped.
  void refresh() {
    setVisible(!_task.parentId);
    const TaskDetailTexts &t = TaskDetailTexts::of(this);
    const theme::Lantern &lantern = theme::of(this).lantern;
    // Starts with the rows there are, and the loop strikes out those still wanted. With rows a, b,
    // c and steps c, a, only b is left at the end.
    std::map<QString, StepRow *> gone;
    for (const auto &[id, row] : _stepRows) gone.emplace(id, row);
    for (qsizetype i = 0; i < _steps.size(); ++i) {
      const TaskDto &step = _steps[i];
      gone.erase(step.id);
      // A missing id enters the map as a null pointer, and the reference then stores the new row.
      // References into a std::map stay valid while other entries are added.
      StepRow *&row = _stepRows[step.id];
      if (row == nullptr) {
        row = new StepRow(step.id, this);
        // The id is copied into the handler because the step is only a reference into _steps,
        // which the next read replaces.
        connect(row->check, &QCheckBox::clicked, this, [this, id = step.id](bool on) { tick(id, on); });
        connect(row->remove, &QToolButton::clicked, this, [this, id = step.id] { remove(id); });
      }
      row->set(step, t, lantern);
      // A new row has index -1 and is always inserted; a row that moved is taken out first. With
      // rows a, b, c and steps c, a, the first pass moves c to the front and the second finds a in
      // place.
      if (_rows->indexOf(row) != i) {
        _rows->removeWidget(row);
        _rows->insertWidget(static_cast<int>(i), row);
      }
    }
    for (const auto &[id, row] : gone) {
      // The loop runs over `gone`, a separate map, so erasing from _stepRows doesn't disturb it.
      _stepRows.erase(id);
      dropPart(row, _rows);
    }
    _field->setPlaceholderText(t.addSubtask);
    _field->actions().constFirst()->setIcon(detailIcon(DetailGlyph::plus, lantern.inkSoft, 20));
  }

  // The click has already changed the box, so the write follows the display. Success needs nothing
  // more here: the followed subtasks bring the new state.
  void tick(const QString &id, bool done) {
    state::Container *container = containerOf(this);
    if (!container) return;
    // The light watch is prepared before the write, as the tick's light is counted from it.
    std::function<void()> watch = done ? celebrate::watchTickLight(this) : std::function<void()>();
    // Read now and captured by value, so the running write doesn't depend on this widget.
    const providers::TaskCompleter completer = container->read(providers::taskCompleterProvider);
    QPointer<Subtasks> guard(this);
    actions::run(this, [completer, id, done] {
      return completer(id, done);
    }).then([guard, watch](const std::optional<bool> &written) {
      if (!written) {
        // The box shows the subtask as the core has it.
        if (guard) guard->refresh();
        return;
      }
      // Set only when the subtask was ticked, not when it was unticked.
      if (watch) watch();
    });
  }

  void remove(const QString &id) {
    state::Container *container = containerOf(this);
    if (!container) return;
    const providers::TaskDeleter deleter = container->read(providers::taskDeleterProvider);
    (void)actions::run(this, [deleter, id] { return deleter(id); });
  }

  // Creates a subtask with the field's trimmed text; an empty field gives the focus away.
  void add() {
    const QString title = _field->text().trimmed();
    if (title.isEmpty()) {
      _field->clearFocus();
      return;
    }
    // Without a container nothing is created, and the typed text stays in the field.
    state::Container *container = containerOf(this);
    if (!container) return;
    const providers::StepCreator creator = container->read(providers::stepCreatorProvider);
    QPointer<Subtasks> guard(this);
    // The parent is copied, so a switch to another task while the write runs can't redirect the
    // new subtask.
    actions::run(this, [creator, parent = _task, title] {
      return creator(parent, title);
    }).then([guard, title](const std::optional<TaskDto> &made) {
      // Clears only the text that was created. If the user has typed something else meanwhile, or
      // the write failed, the field is left as it is.
      if (made && guard && guard->_field->text().trimmed() == title) guard->_field->clear();
    });
  }

  TaskDto _task;
  QList<TaskDto> _steps;
  std::map<QString, StepRow *> _stepRows;
  QVBoxLayout *_rows;
  QLineEdit *_field;
  QPointer<state::Follower> _follower;
};

// ---- bill link ----

// "View in Bill splitting", for a task that a bill or a group request created. Hidden until its
// source is known to be one.
class SourceRow : public QAbstractButton {
 public:
  SourceRow(const QString &taskId, QWidget *parent) : QAbstractButton(parent), _taskId(taskId) {
    setObjectName(QStringLiteral("detail-source"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Hover repaints the row as the pointer enters and leaves, which paintEvent relies on to draw
    // and remove its wash.
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 10, 4, 10);
    row->setSpacing(12);
    _icon = new QLabel(this);
    _label = new QLabel(this);
    _chevron = new QLabel(this);
    row->addWidget(_icon);
    row->addWidget(_label, 1);
    row->addWidget(_chevron);
    connect(this, &QAbstractButton::clicked, this, &SourceRow::open);
    hide();
    state::followLook(this, [this] { retranslate(); });
  }

  const QString &taskId() const { return _taskId; }
  // The source as read: the split id, if any; none while unknown or without one.
  void setSource(std::optional<std::optional<QString>> source) {
    // Two levels of optional give three cases: the outer empty hides the row, the inner empty is a
    // known source without a split id, and both set name the split to open.
    _source = std::move(source);
    setVisible(_source.has_value());
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    // The row draws nothing of its own at rest. Under the pointer or with the keyboard focus it
    // gets a 6 percent wash of ink behind its labels.
    if (!underMouse() && !hasFocus()) return;
    QPainter p(this);
    QColor wash = theme::of(this).lantern.ink;
    wash.setAlphaF(0.06f);
    p.fillRect(rect(), wash);
  }

 private:
  void retranslate() {
    const theme::Lantern &lantern = theme::of(this).lantern;
    _icon->setPixmap(detailIcon(DetailGlyph::receipt, lantern.accent, 20).pixmap(20, 20));
    _chevron->setPixmap(detailIcon(DetailGlyph::chevron, lantern.inkSoft, 18).pixmap(18, 18));
    _label->setText(TaskDetailTexts::of(this).viewInSplits);
    theme::setInk(_label, lantern.accent, kInkRoles);
    setAccessibleName(_label->text());
  }

  void open() {
    // A click needs a known source. One with a split id opens that split, one without opens the
    // splits page.
    if (!_source) return;
    if (*_source) {
      more_page::openSplitDetail(this, **_source);
    } else {
      more_page::openSplits(this, true);
    }
  }

  QString _taskId;
  std::optional<std::optional<QString>> _source;  // known: the split id, if any
  QLabel *_icon;
  QLabel *_label;
  QLabel *_chevron;
};

// ---- priority ----

// Four choice chips, None to High; choosing any, the selected one too, reports it.
class PriorityChoice : public QWidget {
 public:
  // Holds no choice of its own: a click is only reported, and the new selection arrives through
  // setPriority once the task has changed.
  PriorityChoice(int priority, std::function<void(int)> onChange, QWidget *parent)
      : QWidget(parent), _priority(priority) {
    setObjectName(QStringLiteral("detail-priority"));
    // The chips wrap: the detail column beside the tasks page is only 340 wide.
    auto *row = new kit::FlowLayout(this, 8, 8);
    row->setContentsMargins(0, 0, 0, 0);
    // The value 0 to 3 is also the chip's index in _chips and its place in the table of flag
    // colours, so the three must keep the same order.
    for (int value = 0; value <= 3; ++value) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Choice, QString(), this);
      chip->setObjectName(QStringLiteral("priority-%1").arg(value));
      chip->setShowCheckmark(false);
      connect(chip, &QAbstractButton::clicked, this, [onChange, value] { onChange(value); });
      row->addWidget(chip);
      _chips.append(chip);
    }
    state::followLook(this, [this] { refresh(); });
  }

  void setPriority(int priority) {
    _priority = priority;
    refresh();
  }

 private:
  void refresh() {
    const AppLocalizations &l = AppLocalizations::of(this);
    const theme::Lantern &lantern = theme::of(this).lantern;
    // The first colour is a filler for None, which gets no flag; it keeps the other indices equal
    // to their priorities.
    const QColor flags[] = {QColor(), lantern.priorityLow, lantern.priorityMedium, lantern.priorityHigh};
    for (int value = 0; value <= 3; ++value) {
      kit::Chip *chip = _chips[value];
      chip->setText(actions::priorityLabel(l, value));
      chip->setAccessibleName(chip->text());
      if (value > 0) chip->setLeadingIcon(detailIcon(DetailGlyph::flag, flags[value], 16));
      chip->setSelected(value == _priority);
    }
  }

  int _priority;
  QList<kit::Chip *> _chips;
};

// ---- the world block ----

namespace {

// A row of the world block: icon, label, and its switch at the end.
class WorldRow : public QAbstractButton {
 public:
  WorldRow(const QString &key, QWidget *parent) : QAbstractButton(parent) {
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 12, 6);
    row->setSpacing(12);
    icon = new QLabel(this);
    label = new QLabel(this);
    // Made without a handler; the block that owns the row sets it with setOnChanged.
    toggle = new theme::WorldSwitch(false, {}, this);
    toggle->setObjectName(key + QStringLiteral("-switch"));
    row->addWidget(icon);
    row->addWidget(label, 1);
    row->addWidget(toggle);
  }
  QLabel *icon;
  QLabel *label;
  theme::WorldSwitch *toggle;

 protected:
  // QAbstractButton leaves painting pure virtual, so an override is required. The icon, label and
  // switch draw themselves, and the row adds nothing.
  void paintEvent(QPaintEvent *) override {}
};

}  // namespace

// The world block of a top-level task while the world is on: Today's Lantern and Milestone.
// Hidden until it knows the world is on.
class VevaraTiles : public QWidget {
 public:
  VevaraTiles(const TaskDto &task, QWidget *parent) : QWidget(parent), _task(task) {
    setObjectName(QStringLiteral("world-tiles"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    _heading = blockLabel(this);
    header->addWidget(_heading, 1);
    _help = iconButton(QStringLiteral("world-help"), this);
    _help->setFixedSize(32, 32);
    _help->setIconSize(QSize(18, 18));
    connect(_help, &QToolButton::clicked, this, &VevaraTiles::openHelp);
    header->addWidget(_help, 0, Qt::AlignBottom);
    column->addLayout(header);
    // Both rows are made without a parent and handed to the LanternBlock below.
    _lanternRow = new WorldRow(QStringLiteral("world-lantern"), nullptr);
    _milestoneRow = new WorldRow(QStringLiteral("world-milestone"), nullptr);
    auto *block = new theme::LanternBlock({_lanternRow, _milestoneRow}, false, this);
    block->setObjectName(QStringLiteral("world-block"));
    column->addWidget(block);
    _lanternRow->toggle->setOnChanged([this](bool on) { setLantern(on); });
    _milestoneRow->toggle->setOnChanged([this](bool on) { setMilestone(on); });
    // A click on the row carries no value, so it asks for the opposite of the state shown, while
    // the switch passes on its own new value.
    connect(_lanternRow, &QAbstractButton::clicked, this, [this] { setLantern(!_lit); });
    connect(_milestoneRow, &QAbstractButton::clicked, this, [this] { setMilestone(!_task.milestone); });
    // Refresh leaves the visibility alone until setWorld has been called, so the block can't flash
    // up before the world's state is known.
    hide();
    state::followLook(this, [this] { refresh(); });
  }

  void setTask(const TaskDto &task) {
    _task = task;
    refresh();
  }
  // Whether the world is on, and the task that carries today's lantern.
  void setWorld(bool on, std::optional<QString> lanternTask) {
    _known = true;
    _worldOn = on;
    _lanternTask = std::move(lanternTask);
    refresh();
  }

 private:
  void refresh() {
    const TaskDetailTexts &t = TaskDetailTexts::of(this);
    const theme::Lantern &lantern = theme::of(this).lantern;
    // With no lantern task the optional is empty and equals no id, so the row is unlit.
    _lit = _lanternTask == _task.id;
    _heading->setText(t.lanternAndMilestone);
    _help->setIcon(detailIcon(DetailGlyph::info, lantern.inkSoft, 18));
    _help->setToolTip(t.whatAreThese);
    _help->setAccessibleName(_help->toolTip());
    _lanternRow->icon->setPixmap(
        detailIcon(_lit ? DetailGlyph::fire : DetailGlyph::fireOutline, _lit ? lantern.glow : lantern.ink, 22)
            .pixmap(22, 22));
    _lanternRow->label->setText(t.todaysLantern);
    _milestoneRow->icon->setPixmap(detailIcon(DetailGlyph::flag, lantern.ink, 22).pixmap(22, 22));
    _milestoneRow->label->setText(t.milestone);
    for (WorldRow *row : {_lanternRow, _milestoneRow}) {
      theme::setInk(row->label, row->isEnabled() ? lantern.ink : lantern.inkSoft, kInkRoles);
      row->toggle->setAccessibleName(row->label->text());
    }
    _lanternRow->toggle->setValue(_lit);
    _milestoneRow->toggle->setValue(_task.milestone);
    // A done task keeps its milestone but takes no lantern.
    _lanternRow->setEnabled(!_task.done);
    // The loop above took the enabled state from before this refresh, so the lantern's label gets
    // its ink again from the task itself.
    theme::setInk(_lanternRow->label, _task.done ? lantern.inkSoft : lantern.ink, kInkRoles);
    // A subtask hides the block even while the world is on.
    if (_known) setVisible(_worldOn && !_task.parentId);
  }

  void setLantern(bool on) {
    state::Container *container = containerOf(this);
    // Repeats the rule for done tasks in the action itself, so it doesn't rest on the row being
    // disabled.
    if (!container || _task.done) return;
    if (on) {
      (void)lantern::lightLanternToday(this, _task);
      return;
    }
    // The write captures the shared pointer, which keeps the notifier alive until the write no
    // longer needs it.
    std::shared_ptr<WorldNotifier> world = container->notifier(worldProvider);
    (void)actions::run(this, [world, id = _task.id] { return world->unlightLantern(id); });
  }

  void setMilestone(bool on) {
    state::Container *container = containerOf(this);
    if (!container) return;
    std::shared_ptr<WorldNotifier> world = container->notifier(worldProvider);
    (void)actions::run(this, [world, id = _task.id, on] { return world->setMilestone(id, on); });
  }

  void openHelp() {
    const TaskDetailTexts &t = TaskDetailTexts::of(this);
    // Made without a parent and then handed to the bottom sheet.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("world-help-sheet"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 8, 24, 20);
    column->setSpacing(6);
    const std::pair<QString, QString> parts[] = {
        {t.todaysLantern, t.lanternHelp},
        {t.milestone, t.milestoneHelp},
    };
    for (const auto &[title, text] : parts) {
      auto *heading = new QLabel(title, body);
      heading->setFont(theme::of(this).text.titleMedium.font(heading->font()));
      auto *line = new QLabel(text, body);
      line->setWordWrap(true);
      column->addWidget(heading);
      column->addWidget(line);
      column->addSpacing(10);
    }
    kit::BottomSheet::open(this, body);
  }

  TaskDto _task;
  bool _known = false;
  bool _worldOn = false;
  std::optional<QString> _lanternTask;
  bool _lit = false;
  QLabel *_heading;
  QToolButton *_help;
  WorldRow *_lanternRow;
  WorldRow *_milestoneRow;
};

// ---- the detail ----

// Saves the notes and reports a failed save once until one succeeds; it outlives the page, so
// that the last save on the way out is reported too.
struct Detail::NotesSaver {
  // Guarded, because the window with its notices may go before the last save answers.
  QPointer<kit::NoticeHost> host;
  // Null until the detail's look callback has run; a failure before that shows no notice.
  const AppLocalizations *texts = nullptr;
  bool failureShown = false;

  // Both continuations capture the shared pointer, so the saver lives until the answer has come,
  // even when the Detail is already deleted.
  static state::Future<bool> save(const std::shared_ptr<NotesSaver> &self, const QString &taskId,
                                  const QString &notes) {
    bridge::TaskEditDto edit = taskEdit({.notes = notes});
    // A call that throws at once becomes a failed future, so that failure takes the same path
    // through recover as one that comes later.
    state::Future<bridge::TaskDto> call = [&] {
      try {
        return bridge::app::updateTask(taskId, edit);
      } catch (...) {
        return state::Future<bridge::TaskDto>::failed(std::current_exception());
      }
    }();
    return call
        .then([self](const bridge::TaskDto &) {
          self->failureShown = false;
          return true;
        })
        .recover([self](std::exception_ptr error) {
          // Three failures in a row show one notice; a success clears the flag, and the next
          // failure shows one again. Without a host or texts the flag stays clear, so a later
          // failure can still be told.
          if (!self->failureShown && self->host && self->texts) {
            self->failureShown = true;
            self->host->show(actions::failureText(*self->texts, error));
          }
          return false;
        });
  }
};

Detail::Detail(const TaskDto &task, std::optional<DetailSlot> slot, QWidget *parent)
    : QWidget(parent), _task(task), _slot(slot), _saver(std::make_shared<NotesSaver>()) {
  setObjectName(QStringLiteral("detail"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // No slot means a pushed page with a back button; in a slot the bar has a heading instead. The
  // pointer not filled in stays null.
  QWidget *bar = appBar(this, !slot, &_back, &_heading);
  // The cast holds because appBar always gives its bar a QHBoxLayout.
  auto *barRow = static_cast<QHBoxLayout *>(bar->layout());
  _star = iconButton(QStringLiteral("detail-star"), bar);
  // Flips the star as the task has it at the click; the icon changes when the written task comes
  // back.
  connect(_star, &QToolButton::clicked, this, [this] { (void)writeEdit(taskEdit({.starred = !_task.starred})); });
  _menu = iconButton(QStringLiteral("detail-menu"), bar);
  connect(_menu, &QToolButton::clicked, this, &Detail::openMenu);
  barRow->addWidget(_star);
  barRow->addWidget(_menu);
  outer->addWidget(bar);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("detail-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("detail-body"));
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(16, 0, 16, 24);
  column->setSpacing(0);

  _list = new QPushButton(body);
  _list->setObjectName(QStringLiteral("detail-list"));
  _list->setFlat(true);
  _list->setCursor(Qt::PointingHandCursor);
  _list->setIconSize(QSize(16, 16));
  _list->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 8px; }"));
  connect(_list, &QPushButton::clicked, this, &Detail::chooseList);
  auto *listRow = new QHBoxLayout;
  listRow->addWidget(_list);
  listRow->addStretch(1);
  column->addLayout(listRow);

  auto *titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(0, 4, 0, 4);
  titleRow->setSpacing(4);
  // The handler reads _task when it is used, so it acts on the newest version and not on the one
  // the detail was built with.
  _tick = new theme::TaskTick(
      task.done, [this] { (void)states::toggleTaskWithUndo(this, _task); }, task.priority, std::nullopt, QString(),
      body);
  _tick->setObjectName(QStringLiteral("detail-tick"));
  titleRow->addWidget(_tick, 0, Qt::AlignTop);
  _title = new QLineEdit(body);
  _title->setObjectName(QStringLiteral("detail-title"));
  _title->setFrame(false);
  _title->setMaxLength(kTitleMax);
  _title->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
  // Qt emits textEdited for the user's changes and not for setText, so filling the field doesn't
  // mark it as edited.
  connect(_title, &QLineEdit::textEdited, this, [this] { _titleEdited = true; });
  // Comes on Enter and when the field loses the focus, also with nothing changed; saveTitle sorts
  // out those cases.
  connect(_title, &QLineEdit::editingFinished, this, &Detail::saveTitle);
  titleRow->addWidget(_title, 1);
  column->addLayout(titleRow);

  _subtasks = new Subtasks(task, body);
  column->addWidget(_subtasks);
  _source = new SourceRow(task.id, body);
  column->addWidget(_source);

  _timeLabel = blockLabel(body);
  column->addWidget(_timeLabel);
  _time = new TimeBlock(task, body);
  column->addWidget(_time);

  _priorityLabel = blockLabel(body);
  column->addWidget(_priorityLabel);
  _priority = new PriorityChoice(
      task.priority, [this](int value) { (void)writeEdit(taskEdit({.priority = static_cast<std::uint8_t>(value)})); },
      body);
  column->addWidget(_priority);

  _world = new VevaraTiles(task, body);
  column->addWidget(_world);

  _notesLabel = blockLabel(body);
  column->addWidget(_notesLabel);
  _notes = new QPlainTextEdit;
  _notes->setObjectName(QStringLiteral("detail-notes"));
  _notes->setFrameShape(QFrame::NoFrame);
  // Tab moves on to the next control instead of typing a tab into the notes.
  _notes->setTabChangesFocus(true);
  _notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  // Room for three lines of the current font, plus 24 pixels.
  _notes->setMinimumHeight(3 * _notes->fontMetrics().lineSpacing() + 24);
  _notes->installEventFilter(this);
  auto *notesBox = new QWidget;
  auto *notesColumn = new QVBoxLayout(notesBox);
  notesColumn->setContentsMargins(8, 6, 8, 6);
  notesColumn->setSpacing(0);
  notesColumn->addWidget(_notes);
  _counter = new QLabel(notesBox);
  _counter->setObjectName(QStringLiteral("detail-notes-counter"));
  _counter->setAlignment(Qt::AlignRight);
  notesColumn->addWidget(_counter);
  column->addWidget(new theme::LanternBlock({notesBox}, false, body));
  column->addStretch(1);

  body->setMaximumWidth(kContentMax);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);
  _focus = new FocusStartBar(task.id, this);
  _focus->setMaximumWidth(kContentMax);
  auto *focusRow = new QHBoxLayout;
  focusRow->setContentsMargins(0, 0, 0, 0);
  focusRow->addWidget(_focus, 1);
  focusRow->addStretch(0);
  outer->addLayout(focusRow);

  _notesTimer.setSingleShot(true);
  connect(&_notesTimer, &QTimer::timeout, this, &Detail::saveNotes);
  // Connected before the first fill, so text from the task passes through the length limit too;
  // the _filling flag keeps it from counting as typing.
  connect(_notes, &QPlainTextEdit::textChanged, this, &Detail::notesChanged);
  fillFields();
  state::follow(
      this,
      [this](state::Ref ref) {
        // Failed saves are told in the window the page lies in, also after it has gone.
        if (!_saver->host) _saver->host = kit::NoticeHost::of(this);
        const state::AsyncValue<QList<bridge::ListDto>> lists = ref.watch(providers::listsProvider);
        // While a read has no lists, the last known ones stay, so the list's name doesn't blink
        // out.
        if (lists.hasValue()) _lists = lists.value();
        // The source and the world tell the bill link and the world block whether they show;
        // loading and failure count as no source.
        const state::AsyncValue<std::optional<splits::TaskSource>> source =
            ref.watch(splits::taskSourceProvider(_source->taskId()));
        _source->setSource(source.hasValue() && !source.hasError() && source.value()
                               ? std::optional<std::optional<QString>>(source.value()->splitId)
                               : std::nullopt);
        const bool worldOn = ref.watch(vevaraOnProvider);
        _world->setWorld(worldOn, ref.watch(worldProvider).lanternTask);
        // Only the column form takes requests for the title's focus; focusTitleOnRequest relies on
        // this because it dereferences _slot.
        if (_slot) focusTitleOnRequest(ref.watch(desktop::wide::detailTitleFocusProvider(*_slot)));
        refresh();
      },
      [this] {
        // Renewed with each change of look, so a notice shown later speaks the page's current
        // language.
        _saver->texts = &AppLocalizations::of(this);
        refresh();
      });
}

Detail::~Detail() {
  _notesTimer.stop();
  // The child widgets still exist while this body runs, so the notes can be read. The result is
  // ignored here because the saver reports a failure itself.
  if (notesUnsaved()) (void)NotesSaver::save(_saver, _task.id, _notes->toPlainText());
}

void Detail::setTask(const TaskDto &task) {
  // Stored first, since both calls below read _task.
  _task = task;
  fillFields();
  refresh();
}

bool Detail::eventFilter(QObject *watched, QEvent *event) {
  // The notes are also saved when they lose the focus.
  if (watched == _notes && event->type() == QEvent::FocusOut && _notesTimer.isActive()) {
    // An active timer means typing that has not been saved. Stopping it keeps the same text from
    // being sent again when it would have fired.
    _notesTimer.stop();
    saveNotes();
  }
  // The event still reaches the notes; the filter only listens.
  return QWidget::eventFilter(watched, event);
}

void Detail::focusTitleOnRequest(const std::optional<QString> &request) {
  // An empty request equals no task id, so this also ends the call when nothing is asked for.
  if (request != _task.id) return;
  QPointer<Detail> guard(this);
  // After the frame is drawn, and only while the page still shows.
  QTimer::singleShot(0, this, [guard, slot = *_slot] {
    if (!guard || !guard->isVisible()) return;
    state::Container *container = containerOf(guard);
    if (!container) return;
    // The request is read again, since it may have been withdrawn or moved to another task in the
    // meantime.
    if (container->read(desktop::wide::detailTitleFocusProvider(slot)) != guard->_task.id) return;
    guard->_title->setFocus(Qt::OtherFocusReason);
    // Cleared once served, so a later rebuild of the column doesn't take the focus again.
    container->notifier(desktop::wide::detailTitleFocusProvider(slot))->set(std::nullopt);
  });
}

// Puts the task's title and notes into the fields the user has not edited.
void Detail::fillFields() {
  // Setting the notes runs notesChanged at once; the flag stops that from marking them as edited
  // and starting a save.
  _filling = true;
  // Equal text is not set again, because that would move the cursor.
  if (!_titleEdited && _title->text() != _task.title) {
    _title->setText(_task.title);
    showTitleStart();
  }
  if (!_notesEdited && _notes->toPlainText() != _task.notes) _notes->setPlainText(_task.notes);
  _filling = false;
  showCounter();
}

void Detail::showCounter() {
  // Counts QChar units, as the limit does, so a character outside the basic plane, such as many
  // emoji, counts as two.
  const qsizetype length = _notes->toPlainText().size();
  _counter->setVisible(length > kCounterFrom);
  _counter->setText(QStringLiteral("%1/%2").arg(length).arg(kNotesMax));
}

// Brings every part up to the current task, lists, language and theme. It only shows state and can
// be run at any time; the user's typing is left to fillFields.
void Detail::refresh() {
  const TaskDetailTexts &t = TaskDetailTexts::of(this);
  const theme::Lantern &lantern = theme::of(this).lantern;
  const theme::TextTheme &text = theme::of(this).text;
  const bool topLevel = !_task.parentId;
  bindBar(this, _back, _heading);

  _star->setIcon(_task.starred ? glyphIcon(Glyph::star, lantern.star, 22)
                               : glyphIcon(Glyph::starOutline, lantern.ink, 22));
  _star->setToolTip(_task.starred ? t.unstar : t.star);
  _star->setAccessibleName(_star->toolTip());
  _menu->setIcon(detailIcon(DetailGlyph::more, lantern.ink, 22));
  _menu->setToolTip(t.more);
  _menu->setAccessibleName(_menu->toolTip());

  // Stays empty, with a soft folder icon, while the task's list is not among the known ones.
  QString listName;
  QColor listColor = lantern.inkSoft;
  for (const bridge::ListDto &list : _lists) {
    if (list.id != _task.listId) continue;
    listName = list.name;
    listColor = actions::colorOf(list.color);
  }
  _list->setText(listName);
  _list->setIcon(glyphIcon(Glyph::folder, listColor, 16));
  _list->setFont(text.bodySmall.font(_list->font()));
  // A subtask's list can't be chosen here; chooseList checks the same rule.
  _list->setEnabled(topLevel);
  _list->setAccessibleName(listName);

  _tick->setDone(_task.done);
  _tick->setPriority(_task.priority);
  _tick->setAccessibleName(_task.done ? t.markNotDone : t.markDone);
  _title->setFont(text.titleLarge.font(_title->font()));

  // The parts keep copies of the task, so each has to be given the new version.
  _subtasks->setTask(_task);
  _time->setTask(_task);
  _timeLabel->setText(t.time);
  _priorityLabel->setText(t.priority);
  _priorityLabel->setVisible(topLevel);
  _priority->setVisible(topLevel);
  _priority->setPriority(_task.priority);
  _world->setTask(_task);
  _notesLabel->setText(t.notes);
  _notes->setPlaceholderText(t.notes);
  theme::setInk(_counter, lantern.inkSoft, kInkRoles);
  _counter->setFont(text.bodySmall.font(_counter->font()));
  _focus->setVisible(topLevel && !_task.done);
}

void Detail::notesChanged() {
  QString notes = _notes->toPlainText();
  if (notes.size() > kNotesMax) {
    // The field stops at its limit: what went past it is taken back at the cursor.
    QTextCursor cursor = _notes->textCursor();
    const int excess = static_cast<int>(notes.size()) - kNotesMax;
    // Typed or pasted text ends at the cursor, so the excess is removed just before it. Pasting 5
    // characters at the end of 9998 gives 10003, and the last 3 go. The minimum keeps the
    // selection from reaching past the start.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, std::min(excess, cursor.position()));
    cursor.removeSelectedText();
    notes = _notes->toPlainText();
    // With the cursor near the start, too little may lie before it; the rest is then cut from the
    // end.
    if (notes.size() > kNotesMax) {
      // The flag is put back to its earlier value and not simply cleared, since this may run
      // inside fillFields, which still needs it set.
      const bool filling = _filling;
      _filling = true;
      _notes->setPlainText(notes.left(kNotesMax));
      _filling = filling;
      notes = _notes->toPlainText();
    }
  }
  showCounter();
  // Text from the task is limited and counted like typed text, but goes no further.
  if (_filling) return;
  _notesEdited = true;
  // Gives each state of the typing its own number, so a save that returns can tell whether
  // anything was typed after it. Only equality matters, so an edit may raise it more than once.
  ++_notesGeneration;
  state::Container *container = containerOf(this);
  // Starting a running timer begins the wait again: keys at 0 and 500 ms lead to one save at 1300
  // ms.
  _notesTimer.start(container ? container->read(notesDelayProvider) : kNotesDelay);
}

// setText leaves the cursor at the end, and the field scrolls to keep it in view: a long title
// would show its end, its first visible glyph cut at the edge. Unless being typed in, a title
// reads from its start.
void Detail::showTitleStart() {
  if (!_title->hasFocus()) _title->setCursorPosition(0);
}

void Detail::saveTitle() {
  showTitleStart();
  const QString trimmed = _title->text().trimmed();
  if (trimmed.isEmpty()) {
    // An empty title is never written: the task's title comes back.
    _title->setText(_task.title);
    showTitleStart();
    _titleEdited = false;
    return;
  }
  if (!_titleEdited) return;
  // Typing that ends up at the stored title, or adds only spaces around it, needs no write, and
  // the field follows the task again.
  if (trimmed == _task.title) {
    _titleEdited = false;
    return;
  }
  QPointer<Detail> guard(this);
  writeEdit(taskEdit({.title = trimmed})).then([guard, trimmed](bool written) {
    // The field follows the task again only if it still holds the title that was written. After a
    // failure, or further typing, it stays the user's, and fillFields won't overwrite it.
    if (written && guard && guard->_title->text().trimmed() == trimmed) guard->_titleEdited = false;
  });
}

bool Detail::notesUnsaved() const {
  // With typing 5 on its way and nothing typed since, both numbers are 5 and nothing is unsaved;
  // one more key makes the typing 6, which needs a save of its own.
  return _notesEdited && _notesSending != _notesGeneration && _notes->toPlainText() != _task.notes;
}

void Detail::saveNotes() {
  const QString notes = _notes->toPlainText();
  // Text equal to the task's needs no write, and clearing the flag lets newer versions fill the
  // field again.
  if (!_notesEdited || notes == _task.notes) {
    _notesEdited = false;
    return;
  }
  // The same text is already on its way (the focus left the field as the timer fired, or the
  // page goes as it is saved): one write is enough.
  if (!notesUnsaved()) return;
  QPointer<Detail> guard(this);
  const int generation = _notesGeneration;
  // Set before the call, so an answer that comes at once finds it and can clear it.
  _notesSending = generation;
  NotesSaver::save(_saver, _task.id, notes).then([guard, generation](bool saved) {
    if (!guard) return;
    // A later save may have put its own number here; only the save that set it may clear it.
    if (guard->_notesSending == generation) guard->_notesSending = -1;
    // Typing since the save keeps the field as the user's.
    if (saved && guard->_notesGeneration == generation) guard->_notesEdited = false;
  });
}

state::Future<bool> Detail::writeEdit(const bridge::TaskEditDto &edit) {
  // The namespace is needed because this method's name hides the free function.
  return tasks::writeEdit(this, _task.id, edit);
}

void Detail::chooseList() {
  if (_task.parentId) return;
  QPointer<Detail> guard(this);
  pickers::pickList(this, _lists, _task.listId).then([guard](const std::optional<QString> &chosen) {
    // A list chosen after the page went away is not applied; the same list changes nothing.
    if (!chosen || !guard || *chosen == guard->_task.listId) return;
    state::Container *container = containerOf(guard);
    if (!container) return;
    // The task id is taken when the choice is made, the mover just before the write; neither needs
    // the page once the write runs.
    const providers::TaskMover mover = container->read(providers::taskMoverProvider);
    (void)actions::run(guard.data(), [mover, id = guard->_task.id, to = *chosen] { return mover(id, to); });
  });
}

void Detail::openMenu() {
  // The menu is shown without blocking, so it must outlive this function; it deletes itself when
  // it closes.
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("detail-menu-popup"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction *remove = menu->addAction(detailIcon(DetailGlyph::trash, theme::of(this).lantern.ink, 20),
                                    TaskDetailTexts::of(this).deleteTask);
  remove->setObjectName(QStringLiteral("detail-delete"));
  connect(remove, &QAction::triggered, this, [this] {
    // Slot and container are copied out because the callback may run after this Detail has been
    // deleted.
    const std::optional<DetailSlot> slot = _slot;
    state::Container *container = containerOf(this);
    // The page that shows this task closes, not this part of it: the core's change notice may
    // come before the delete's answer, and the page then shows the task gone in place of this part.
    QPointer<kit::Navigator> navigator(kit::Navigator::of(this));
    // Stays null when this part isn't on the navigator's current page, and then the callback pops
    // nothing.
    QPointer<QWidget> page(navigator && navigator->isCurrent(this) ? navigator->currentPage() : nullptr);
    (void)states::deleteTaskWithUndo(this, _task.id, [navigator, page, slot, container] {
      if (slot) {
        // The column shows its empty state; Undo brings the task back without reopening it.
        if (container) container->notifier(desktop::wide::selectedTaskProvider(*slot))->set(std::nullopt);
        return;
      }
      // Pops only while the same page is still on top. If the user has gone back already, another
      // page is current and must stay.
      if (navigator && page && navigator->currentPage() == page) navigator->pop();
    });
  });
  menu->popup(_menu->mapToGlobal(QPoint(0, _menu->height())));
}

}  // namespace task_detail_page

// ---- the page ----

TaskDetailPage::TaskDetailPage(const QString &taskId, std::optional<DetailSlot> slot, QWidget *parent)
    : QWidget(parent), _taskId(taskId), _slot(slot) {
  setObjectName(QStringLiteral("task-detail"));
  setProperty("taskId", taskId);
  _stack = new QStackedLayout(this);
  // The column form uses the compact loading state.
  _loading = new ui::LoadingState(slot.has_value(), this);
  _stack->addWidget(_loading);
  state::follow(
      this,
      [this](state::Ref ref) {
        const state::AsyncValue<TaskDto> task = ref.watch(providers::taskProvider(_taskId));
        if (task.hasError()) {
          // The page goes with its state (its notes are saved on the way out).
          if (_detail) {
            // Deleting the detail runs its destructor, which sends notes not yet saved.
            _stack->removeWidget(_detail);
            delete _detail;
          }
          showGone();
          return;
        }
        // A read without a value changes nothing: the loading state stays until the first value.
        if (!task.hasValue()) return;
        if (!_detail) {
          _detail = new Detail(task.value(), _slot, this);
          _stack->addWidget(_detail);
        } else {
          // Updating in place keeps the focus, the typing and the scroll position.
          _detail->setTask(task.value());
        }
        // Done for each value, so the detail comes to the front from whichever page was showing.
        _stack->setCurrentWidget(_detail);
      },
      [this] { retranslate(); });
}

TaskDetailPage::~TaskDetailPage() = default;

void TaskDetailPage::showGone() {
  // Built at the first failure and used again for later ones.
  if (!_gone) {
    _gone = new QWidget(this);
    _gone->setObjectName(QStringLiteral("detail-gone-page"));
    auto *column = new QVBoxLayout(_gone);
    column->setContentsMargins(0, 0, 0, 0);
    // Both must start at null, because appBar fills in only one; retranslate finds the widgets
    // again by name.
    QToolButton *back = nullptr;
    QLabel *heading = nullptr;
    column->addWidget(appBar(_gone, !_slot, &back, &heading));
    auto *text = new QLabel(_gone);
    text->setObjectName(QStringLiteral("detail-gone"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setContentsMargins(24, 24, 24, 24);
    column->addWidget(text, 1);
    _stack->addWidget(_gone);
  }
  // The new widgets have no texts or colours yet, so they get them before the page is shown.
  retranslate();
  _stack->setCurrentWidget(_gone);
}

void TaskDetailPage::retranslate() {
  // Only the gone page takes its texts from here; the loading state and the detail follow the look
  // themselves.
  if (!_gone) return;
  // The part this bar lacks is not found and comes back null, which bindBar skips.
  bindBar(_gone, _gone->findChild<QToolButton *>(QStringLiteral("detail-back")),
          _gone->findChild<QLabel *>(QStringLiteral("detail-heading")));
  auto *text = _gone->findChild<QLabel *>(QStringLiteral("detail-gone"));
  text->setText(TaskDetailTexts::of(this).gone);
  theme::setInk(text, theme::of(this).lantern.inkSoft, kInkRoles);
}

// The page is returned without a parent, so the caller takes it over.
QWidget *taskDetailPage(const QString &taskId, std::optional<DetailSlot> slot) {
  return new TaskDetailPage(taskId, slot);
}

}  // namespace brimgorn::tasks
