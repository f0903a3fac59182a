/*
 * Shows the user's lists as rows that can be renamed, recoloured, deleted and dragged into another
 * order, with a floating button for a new one. The page follows listsProvider: each result
 * replaces _lists, and render() turns it into rows that refer to it by index. Row widgets are
 * reused, so they report taps by list id and the page looks the list up again. Edits go to the
 * core through actions::run and are not written into _lists here. Prompts and sheets answer later,
 * so their callbacks first check that the page still exists.
 */
#include "app/src/ui/lists/lists_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>

#include "app/l10n/texts/lists.h"
#include "app/l10n/texts/places.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/labelled_fab.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::lists {

using bridge::ListDto;
using l10n::ListsTexts;
using tasks::DetailGlyph;
using tasks::detailIcon;

namespace {

constexpr int kListRow = 0;
constexpr int kGap = 1;
// In pixels, and the same for each list, so a long name is cut off rather than wrapped.
constexpr int kRowHeight = 64;
// Room under the last row for the floating button.
constexpr int kBottomGap = 96;
constexpr int kFabMargin = 16;
constexpr int kChoice = 40;
constexpr int kChoiceGap = 12;
constexpr QRgb kCheckInk = 0xFFF5F7FF;

// A filled circle in a colour, centred in its square; `checked` adds the sheet's check mark.
void paintDot(QPainter &p, const QRectF &box, double diameter, const QColor &color, bool checked) {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF dot(box.center() - QPointF(diameter / 2, diameter / 2), QSizeF(diameter, diameter));
  // Clears the pen a caller may have left, such as that of the focus ring in ColorButton, which
  // would otherwise outline the dot.
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(dot);
  if (!checked) return;
  QPainterPath tick;
  // The tick's points are fractions of the dot, so it scales with the diameter: for a dot of 40 it
  // starts 11.2 from the left and 20.8 from the top.
  tick.moveTo(dot.left() + dot.width() * 0.28, dot.top() + dot.height() * 0.52);
  tick.lineTo(dot.left() + dot.width() * 0.44, dot.top() + dot.height() * 0.68);
  tick.lineTo(dot.left() + dot.width() * 0.73, dot.top() + dot.height() * 0.35);
  p.setPen(QPen(QColor::fromRgba(kCheckInk), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

// A round colour button: the list's dot on a row, a choice in the colour sheet.
class ColorButton : public QAbstractButton {
 public:
  // The diameter sets only the painted dot. The widget itself is 40 by 40 in both uses, so the
  // 24-pixel dot on a row still has the larger area to tap.
  ColorButton(int diameter, QWidget *parent = nullptr) : QAbstractButton(parent), _diameter(diameter) {
    setFixedSize(kChoice, kChoice);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  void setColor(const QColor &color) {
    _color = color;
    update();
  }
  QColor color() const { return _color; }
  // Whether the check mark shows (the sheet's choice equal to the list's colour).
  bool marked() const { return _marked; }
  void setMarked(bool marked) {
    _marked = marked;
    // The mark is also kept as a dynamic property, which can be read through QObject without
    // knowing this class.
    setProperty("marked", marked);
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    if (hasFocus()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(theme::LanternContext::lantern(this).accent, 2));
      p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    paintDot(p, rect(), _diameter, _color, _marked);
  }

 private:
  int _diameter;
  QColor _color;
  bool _marked = false;
};

// A line of text cut with an ellipsis where the row has no more room; text() stays whole.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // A minimum width of 0 lets the layout make the label narrower than its text, and paintEvent
  // then cuts the text to fit.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
  }
};

// One list: its dot, name and count, the bin and the drag handle. A tap elsewhere on the row
// renames the list. The row is bound to another list as the rows scroll, so it asks the page by
// id.
class ListRow : public QAbstractButton {
 public:
  // Each callback gets the id the row has at the moment of the tap, not the one it had when it was
  // built.
  struct Actions {
    std::function<void(const QString &id)> rename, color, remove;
  };

  explicit ListRow(Actions actions, QWidget *parent = nullptr) : QAbstractButton(parent), _actions(std::move(actions)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(12, 0, 8, 0);
    line->setSpacing(8);
    _dot = new ColorButton(24, this);
    _dot->setObjectName(QStringLiteral("list-color"));
    connect(_dot, &QAbstractButton::clicked, this, [this] { _actions.color(_id); });
    line->addWidget(_dot);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(4, 0, 0, 0);
    texts->setSpacing(2);
    _name = new ElidedLabel(this);
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _name->setObjectName(QStringLiteral("list-name"));
    _name->setTextFormat(Qt::PlainText);
    // Mouse events go through the label to the row, so a tap on the name renames the list.
    _name->setAttribute(Qt::WA_TransparentForMouseEvents);
    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("list-count"));
    _count->setTextFormat(Qt::PlainText);
    _count->setForegroundRole(QPalette::PlaceholderText);
    _count->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addStretch(1);
    texts->addWidget(_name);
    texts->addWidget(_count);
    texts->addStretch(1);
    line->addLayout(texts, 1);
    _delete = new QToolButton(this);
    _delete->setObjectName(QStringLiteral("list-delete"));
    _delete->setAutoRaise(true);
    _delete->setCursor(Qt::PointingHandCursor);
    _delete->setIconSize(QSize(22, 22));
    _delete->setFixedSize(40, 40);
    connect(_delete, &QToolButton::clicked, this, [this] { _actions.remove(_id); });
    line->addWidget(_delete);
    line->addWidget(new kit::DragHandle(this));
    connect(this, &QAbstractButton::clicked, this, [this] { _actions.rename(_id); });
    state::followLook(this, [this] { retranslate(); });
  }

  // Fills a new or reused row with a list. The id must be replaced along with the visible parts,
  // as the callbacks pass it on. retranslate() comes last, because it builds the count and the
  // accessible name from the values set here.
  void bind(const ListDto &list) {
    _id = list.id;
    setObjectName(QStringLiteral("list-") + list.id);
    _dot->setColor(actions::colorOf(list.color));
    _name->setText(list.name);
    _openCount = static_cast<int>(list.openCount);
    retranslate();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    // A row at rest paints nothing of its own. Hover or focus gives a faint wash, and pressing
    // doubles its opacity.
    if (!underMouse() && !isDown() && !hasFocus()) return;
    QPainter p(this);
    QColor wash = theme::LanternContext::lantern(this).ink;
    wash.setAlphaF(isDown() ? 0.10 : 0.05);
    p.fillRect(rect(), wash);
  }

 private:
  void retranslate() {
    const theme::Lantern &lantern = theme::LanternContext::lantern(this);
    const ListsTexts &t = ListsTexts::of(this);
    _name->setFont(theme::of(this).text.bodyLarge.font(_name->font()));
    _count->setFont(theme::of(this).text.bodySmall.font(_count->font()));
    _delete->setIcon(detailIcon(DetailGlyph::trash, lantern.inkSoft, 22));
    _delete->setToolTip(t.deleteList);
    _delete->setAccessibleName(_delete->toolTip());
    _dot->setToolTip(t.colour);
    _dot->setAccessibleName(_dot->toolTip());
    // Made from the stored number, so a change of language can rewrite the count without a new
    // bind().
    _count->setText(t.openTasks(_openCount));
    setAccessibleName(_name->text() + QStringLiteral(", ") + _count->text());
  }

  Actions _actions;
  QString _id;
  int _openCount = 0;
  ColorButton *_dot;
  QLabel *_name;
  QLabel *_count;
  QToolButton *_delete;
};

// A row of empty room under the last list.
class Gap : public QWidget {
 public:
  using QWidget::QWidget;
};

// Climbs from the widget through its parents to the nearest sheet, or returns nullptr if it is in
// none.
kit::BottomSheet *sheetOf(QWidget *inside) {
  for (QWidget *w = inside; w; w = w->parentWidget()) {
    if (auto *sheet = qobject_cast<kit::BottomSheet *>(w)) return sheet;
  }
  return nullptr;
}

// Gives nullopt for a dismissed prompt and for a blank name alike, so callers need one test for
// both. Spaces around a name are dropped, while those inside it stay.
std::optional<QString> trimmedName(const std::optional<QString> &answer) {
  if (!answer) return std::nullopt;
  QString name = answer->trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace

const QList<QString> &colorChoices() {
  static const QList<QString> choices{"#4F7CFF", "#E8622E", "#FF9B3D", "#FFC95C", "#3A8A55",
                                      "#6BB26A", "#6F5E9C", "#A8332E", "#868CA6"};
  return choices;
}

ListsPage::ListsPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("lists-page"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("lists"));
  _back = bar.back;
  _title = bar.title;

  _rows = new kit::RowList(this);
  _rows->setObjectName(QStringLiteral("lists-rows"));
  _rows->setFrameShape(QFrame::NoFrame);
  // Rows look the list up by id: a row widget is bound to another list as the rows scroll.
  auto byId = [this](const QString &id) -> std::optional<ListDto> {
    // Returns a copy, so the result does not depend on _lists staying as it is. A list that has
    // gone gives nullopt, and the tap then does nothing.
    for (const ListDto &list : _lists) {
      if (list.id == id) return list;
    }
    return std::nullopt;
  };
  // The order must match the fields of Actions: rename, color, remove. All three have the same
  // type, so the compiler would accept them swapped.
  ListRow::Actions actions{[this, byId](const QString &id) {
                             if (auto list = byId(id)) (void)rename(*list);
                           },
                           [this, byId](const QString &id) {
                             if (auto list = byId(id)) (void)pickColor(this, *list);
                           },
                           [this, byId](const QString &id) {
                             if (auto list = byId(id)) (void)remove(*list);
                           }};
  // A list row carries its index in _lists as data, and binding looks it up there. The index holds
  // only as long as _lists and the rows are replaced together.
  _rows->setKind(
      kListRow, {[actions] { return new ListRow(actions); },
                 [this](QWidget *w, const kit::Row &row) { static_cast<ListRow *>(w)->bind(_lists[row.data.toInt()]); },
                 [](const kit::Row &, int) { return kRowHeight; }});
  _rows->setKind(kGap, {[] { return new Gap; }, [](QWidget *, const kit::Row &) {},
                        [](const kit::Row &, int) { return kBottomGap; }});
  // Only list rows can be moved. With three lists, indexes 0 to 2 pass and index 3, the gap under
  // them, does not.
  _rows->setReorder([this](int index) { return index >= 0 && index < static_cast<int>(_lists.size()); },
                    [this](int from, int to) { dropped(from, to); });
  column->addWidget(_rows, 1);

  _fabLabel = new QLabel;
  _fabLabel->setObjectName(QStringLiteral("lists-new-label"));
  _fab = new theme::LabelledFab(
      QIcon(), _fabLabel, [this] { (void)newList(); }, this);
  _fab->setObjectName(QStringLiteral("lists-new"));
  // No lists until the first read: only the title and the button.
  render();
  state::follow(
      this,
      [this](state::Ref ref) {
        // Unknown or failed lists show as none: the page has nothing else to offer then.
        _lists = ref.watch(providers::listsProvider)
                     .when([](const QList<ListDto> &known) { return known; },
                           [](std::exception_ptr) { return QList<ListDto>(); }, [] { return QList<ListDto>(); });
        // Must follow the assignment directly, since the old rows still hold indexes into the
        // previous _lists and could point past the end of a shorter one.
        render();
      },
      [this] { retranslate(); });
}

ListsPage::~ListsPage() = default;

void ListsPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Looks for the host on each show, as the page may have come under another one. The button is
  // placed afterwards, so that a notice already showing is taken into account.
  followNotices();
  placeFab();
}

void ListsPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeFab();
}

// Puts the button in the bottom right corner, or above a notice that is in its way. On a page 600
// high the bottom edge is at 584; a notice whose top is at 540 moves it to 524. The size is
// adjusted first because the position is worked out from it.
void ListsPage::placeFab() {
  _fab->adjustSize();
  int bottom = height() - kFabMargin;
  // A notice at the bottom of the window pushes the button up rather than covering it.
  if (_notices && _notices->current() && _notices->current()->isVisible()) {
    // The notice's geometry is taken as window coordinates and mapped into the page's, where the
    // button is placed.
    const QRect bar = _notices->current()->geometry();
    const int top = mapFrom(window(), bar.topLeft()).y();
    const int left = mapFrom(window(), bar.topLeft()).x(), right = left + bar.width();
    // The notice counts only if it reaches into the button's columns. With a page 400 wide and a
    // button of 120 these start at 264, so a notice ending at 200 changes nothing.
    if (top < bottom && right > width() - _fab->width() - kFabMargin && left < width()) bottom = top - kFabMargin;
  }
  _fab->move(width() - _fab->width() - kFabMargin, bottom - _fab->height());
  _fab->raise();
}

void ListsPage::followNotices() {
  kit::NoticeHost *host = kit::NoticeHost::of(this);
  // Returning for a host already followed avoids a second pair of connections, which would place
  // the button twice for each notice.
  if (!host || host == _notices) return;
  if (_notices) disconnect(_notices, nullptr, this, nullptr);
  _notices = host;
  connect(host, &kit::NoticeHost::shown, this, &ListsPage::placeFab);
  connect(host, &kit::NoticeHost::hidden, this, &ListsPage::placeFab);
}

void ListsPage::retranslate() {
  const ListsTexts &t = ListsTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  _back->setIcon(detailIcon(DetailGlyph::back, lantern.ink, 22));
  _back->setToolTip(t.back);
  _back->setAccessibleName(_back->toolTip());
  _title->setFont(theme::of(this).text.titleLarge.font(_title->font()));
  _title->setText(t.title);
  _fabLabel->setText(l10n::PlaceTexts::of(this).newList);
  _fab->setIcon(detailIcon(DetailGlyph::plus, lantern.onAccent, 24));
  _fab->setAccessibleName(_fabLabel->text());
  // A new text or font can change the button's width, so it has to be placed again to keep its
  // right margin.
  placeFab();
}

void ListsPage::render() {
  std::vector<kit::Row> rows;
  rows.reserve(static_cast<std::size_t>(_lists.size()) + 1);
  for (qsizetype i = 0; i < _lists.size(); ++i) {
    const ListDto &list = _lists[i];
    rows.push_back({kListRow, list.id, static_cast<int>(i), list.name, 0});
  }
  // The gap lets the last list scroll clear of the floating button. It is left out when there are
  // no lists.
  if (!rows.empty()) rows.push_back({kGap, QStringLiteral("bottom-gap"), {}, {}, 0});
  _rows->setRows(std::move(rows));
  // No lists: only the title and the button.
  _rows->setVisible(!_lists.isEmpty());
}

// Asks for a name, then creates the list; a dismissed prompt or a blank name ends it quietly. The
// page may be destroyed while the prompt is open, so self is tested before use. The last step
// drops the result, leaving callers only the completion.
state::Future<void> ListsPage::newList() {
  QPointer<ListsPage> self(this);
  pickers::PromptOptions options;
  options.action = ListsTexts::of(this).create;
  return pickers::promptText(this, l10n::PlaceTexts::of(this).newList, options)
      .then([self](const std::optional<QString> &answer) {
        const std::optional<QString> name = trimmedName(answer);
        if (!name || !self) return state::Future<void>::ready();
        return actions::run(self, [name = *name] { return bridge::app::createList(name); }).then([](const auto &) {});
      });
}

state::Future<void> ListsPage::rename(const ListDto &list) {
  QPointer<ListsPage> self(this);
  pickers::PromptOptions options;
  options.initial = list.name;
  // The callback takes a copy of the id, because the list is passed by reference and may be gone
  // when the answer comes. Only the name is filled in for the edit.
  return pickers::promptText(this, ListsTexts::of(this).renameList, options)
      .then([self, id = list.id](const std::optional<QString> &answer) {
        const std::optional<QString> name = trimmedName(answer);
        if (!name || !self) return state::Future<void>::ready();
        return actions::run(
                   self, [id, name = *name] { return bridge::app::updateList(id, bridge::ListEditDto{.name = name}); })
            .then([](const auto &) {});
      });
}

// Opens a sheet of round choices over the context widget and saves the one tapped. The colour
// travels as text: the circle finishes the sheet with it, and the callback receives it as a
// QVariant.
state::Future<void> ListsPage::pickColor(QWidget *context, const ListDto &list) {
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("pick-color"));
  auto *flow = new kit::FlowLayout(body, kChoiceGap, kChoiceGap);
  flow->setContentsMargins(16, 16, 16, 16);
  for (qsizetype i = 0; i < colorChoices().size(); ++i) {
    const QString &choice = colorChoices()[i];
    auto *circle = new ColorButton(kChoice, body);
    circle->setObjectName(QStringLiteral("color-%1").arg(i));
    circle->setColor(actions::colorOf(choice));
    // Only the exact text: a palette colour the core chose is none of these.
    circle->setMarked(choice == list.color);
    circle->setAccessibleName(choice);
    // The sheet is looked up on the click, since the body is handed to it only further down, after
    // the circles are made.
    QObject::connect(circle, &QAbstractButton::clicked, body, [body, choice] {
      if (kit::BottomSheet *sheet = sheetOf(body)) sheet->finish(choice);
    });
    flow->addWidget(circle);
  }
  QPointer<ListsPage> self(this);
  QPointer<QWidget> guard(context);
  return kit::answerOf(kit::BottomSheet::open(context, body))
      .then([self, guard, id = list.id](const std::optional<QVariant> &answer) {
        // Besides a missing answer, this drops a choice that arrives when the page or the context
        // is gone, or when the page is no longer visible.
        if (!answer || !self || !guard || !self->isVisible()) return state::Future<void>::ready();
        return actions::run(self,
                            [id, color = answer->toString()] {
                              return bridge::app::updateList(id, bridge::ListEditDto{.color = color});
                            })
            .then([](const auto &) {});
      });
}

state::Future<void> ListsPage::remove(const ListDto &list) {
  // If this list is the selected one, the selection is cleared before the delete starts, so that
  // it does not go on naming a list being removed. Other selections stay.
  if (state::Container *container = state::Container::of(this)) {
    if (container->read(providers::selectedListProvider) == list.id) {
      container->notifier(providers::selectedListProvider)->set(std::nullopt);
    }
  }
  return states::deleteListWithUndo(this, list);
}

// Turns a drop into a move request. The position is worked out from the ids in their present
// order, so _lists must still have the order from before the drop. Without a position nothing is
// sent. The index from must be that of a list, as it is used to pick the id.
void ListsPage::dropped(int from, int to) {
  QList<QString> ids;
  for (const ListDto &list : _lists) ids.append(list.id);
  const std::optional<bridge::PositionDto> position = tasks::dropPosition(ids, from, to);
  if (!position) return;
  QPointer<ListsPage> self(this);
  actions::run(this, [id = ids[from], position] {
    return bridge::app::moveList(id, *position);
  }).then([self](const std::optional<bool> &moved) {
    // A refused move puts the rows back in the order the lists have.
    if (!moved && self) self->render();
  });
}

// The page is made without a parent, so the caller has to give it one or delete it.
QWidget *listsPage() { return new ListsPage; }

}  // namespace brimgorn::lists
