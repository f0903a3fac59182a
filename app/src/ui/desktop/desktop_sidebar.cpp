#include "app/src/ui/desktop/desktop_sidebar.h"

#include <QDragEnterEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/ui/desktop/app_keyboard.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/pixel.h"
#include "app/src/ui/splits/splits_services.h"

namespace brimgorn::desktop {

namespace sidebar {

const state::AsyncProvider<int> _todayCountProvider([](state::Ref ref) {
  state::Future<QList<bridge::TaskDto>> tasks = ref.watchFuture(providers::tasksProvider(providers::TasksKey{}));
  ref.watch(currentDayProvider);
  const std::function<QDateTime()> clock = ref.read(morningClockProvider);
  return tasks.then([clock](const QList<bridge::TaskDto> &open) {
    const QDate day = clock().date();
    int count = 0;
    for (const bridge::TaskDto &task : open) {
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

const QColor kAccentBlue(0x4F, 0x7C, 0xFF);

QColor alpha(QColor color, double a) {
  color.setAlphaF(static_cast<float>(a));
  return color;
}

using l10n::pick;

}  // namespace

SideItem::SideItem(Entry entry, bool collapsed, state::Container &container, QWidget *parent)
    : QAbstractButton(parent), _entry(std::move(entry)), _collapsed(collapsed), _container(container) {
  setObjectName(_entry.key);
  setText(_entry.label);
  setCheckable(true);
  setChecked(_entry.selected);
  setAccessibleName(_entry.label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  if (_collapsed) setToolTip(_entry.label);
  setAcceptDrops(_entry.dropList.has_value());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The tap is the action; a checkable button must not flip its own state.
  connect(this, &QAbstractButton::clicked, this, [this] {
    setChecked(_entry.selected);
    if (_entry.onTap) _entry.onTap();
  });
}

QSize SideItem::sizeHint() const { return QSize(_collapsed ? 44 : 200, 36); }

QColor SideItem::tint() const {
  if (_entry.selected) return alpha(kAccentBlue, 0.28);
  if (_dropHover) return alpha(kAccentBlue, 0.14);
  return Qt::transparent;
}

void SideItem::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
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
  const QRect icon(_collapsed ? (width() - iconBox) / 2 : 10, (height() - iconBox) / 2, iconBox, iconBox);
  if (_entry.icon.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(_entry.iconColor.value_or(ink));
    p.drawEllipse(QRectF(icon).center(), 5.5, 5.5);
  } else {
    QFont glyph = font();
    glyph.setPixelSize(16);
    p.setFont(glyph);
    p.setPen(_entry.iconColor.value_or(_entry.selected ? ink : soft));
    p.drawText(icon, Qt::AlignCenter, _entry.icon);
  }
  if (_collapsed) return;
  QFont label = font();
  label.setWeight(_entry.selected ? QFont::Medium : QFont::Normal);
  p.setFont(label);
  const QFontMetrics metrics(label);
  int right = width() - 12;
  if (_entry.count >= 1) {
    const QString count = QString::number(_entry.count);
    QFont small = font();
    small.setPixelSize(std::max(10, font().pixelSize() > 0 ? font().pixelSize() - 1 : 12));
    p.setFont(small);
    p.setPen(soft);
    const int w = QFontMetrics(small).horizontalAdvance(count);
    p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, count);
    right -= w + 8;
    p.setFont(label);
  }
  const int left = icon.right() + 10;
  p.setPen(ink);
  p.drawText(QRect(left, 0, std::max(0, right - left), height()), Qt::AlignVCenter | Qt::AlignLeft,
             metrics.elidedText(_entry.label, Qt::ElideRight, std::max(0, right - left)));
}

void SideItem::dragEnterEvent(QDragEnterEvent *event) {
  const std::optional<TaskDrag> drag = TaskDrag::fromMime(event->mimeData());
  // A task over its own list is refused: no tint, no drop.
  if (!drag || !_entry.dropList || drag->listId == *_entry.dropList) {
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
  _dropHover = false;
  update();
  const std::optional<TaskDrag> drag = TaskDrag::fromMime(event->mimeData());
  if (!drag || !_entry.dropList || drag->listId == *_entry.dropList) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  wide::dropOnList(this, _container, *drag, *_entry.dropList);
}

_WorldCard::_WorldCard(bool collapsed, bool selected, int light, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), _selected(selected) {
  setObjectName(QStringLiteral("side-world"));
  setCheckable(true);
  setChecked(selected);
  setCursor(Qt::PointingHandCursor);
  const QString world = pick(this, "World", "Thế giới");
  setAccessibleName(world + QStringLiteral(", ") + QString::number(light) + pick(this, " light", " ánh sáng"));
  if (collapsed) setToolTip(world);
  connect(this, &QAbstractButton::clicked, this, [this, onTap] {
    setChecked(_selected);
    if (onTap) onTap();
  });
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(collapsed ? 4 : 10, 8, collapsed ? 4 : 10, 8);
  column->setSpacing(6);
  const theme::Brightness brightness = palette().color(QPalette::Window).lightness() < 128 ? theme::Brightness::dark
                                                                                            : theme::Brightness::light;
  const QString band = scene::band(Scene::camp, brightness);
  if (!collapsed && !ui::PixelImage::asset(band).isNull()) {
    auto *strip = new ui::PixelImage(band, 200, 40, Qt::KeepAspectRatioByExpanding, Qt::AlignCenter);
    strip->setObjectName(QStringLiteral("side-world-band"));
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(strip);
  }
  auto *row = new QHBoxLayout;
  row->setSpacing(6);
  auto *flame = new ui::PixelImage(QStringLiteral("campfire_0"), 18, 18);
  flame->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *number = new QLabel(QString::number(light));
  number->setObjectName(QStringLiteral("side-light"));
  if (!collapsed) {
    auto *title = new QLabel(world);
    title->setObjectName(QStringLiteral("side-world-title"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    row->addWidget(title, 1);
  } else {
    row->addStretch(1);
  }
  row->addWidget(flame);
  row->addWidget(number);
  if (!collapsed) {
    auto *chevron = new QLabel(QStringLiteral("›"));
    chevron->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(chevron);
  } else {
    row->addStretch(1);
  }
  column->addLayout(row);
  if (!collapsed && light == 0) {
    auto *hint = new QLabel(pick(this, "Finish a task to earn light", "Làm xong một việc để có ánh sáng"));
    hint->setObjectName(QStringLiteral("side-world-hint"));
    hint->setWordWrap(true);
    hint->setMaximumHeight(2 * hint->fontMetrics().lineSpacing() + 2);
    hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(hint);
  }
  for (QLabel *label : findChildren<QLabel *>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize _WorldCard::sizeHint() const { return layout()->sizeHint(); }

void _WorldCard::paintEvent(QPaintEvent *) {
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

DesktopSidebar::DesktopSidebar(state::Container &container, Place place, std::function<void(Place)> onPlace,
                               bool collapsed, std::function<void(bool)> onCollapse, QWidget *parent)
    : QWidget(parent),
      _container(container),
      _place(place),
      _onPlace(std::move(onPlace)),
      _collapsed(collapsed),
      _onCollapse(std::move(onCollapse)) {
  setObjectName(QStringLiteral("desktop-sidebar"));
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _watch = std::make_unique<state::Consumer>(container, [this](state::Ref ref) {
    ref.watch(providers::selectedListProvider);
    ref.watch(providers::listsProvider);
    ref.watch(sidebar::_todayCountProvider);
    ref.watch(sidebar::splitsOnSidebarProvider);
    ref.watch(vevaraOnProvider);
    ref.watch(lightProvider);
    rebuild();
  });
}

DesktopSidebar::~DesktopSidebar() { _watch.reset(); }

void DesktopSidebar::setPlace(Place place) {
  if (place == _place) return;
  _place = place;
  rebuild();
}

void DesktopSidebar::setCollapsed(bool collapsed) {
  if (collapsed == _collapsed) return;
  _collapsed = collapsed;
  rebuild();
}

void DesktopSidebar::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // Texts follow the language; dividers and the world's band follow the theme.
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) rebuild();
}

void DesktopSidebar::rebuild() {
  if (_body) {
    _layout->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
  }
  state::Container &c = _container;
  const std::optional<QString> selected = c.read(providers::selectedListProvider);
  const auto lists = c.read(providers::listsProvider);
  const auto today = c.read(sidebar::_todayCountProvider);
  const bool splits = c.read(sidebar::splitsOnSidebarProvider);
  const bool worldOn = c.read(vevaraOnProvider);
  const std::optional<int> light = c.read(lightProvider);
  const bool onTasks = _place == Place::tasks;

  // Parented at once, so that what is made inside speaks the sidebar's language and theme.
  auto *body = new QWidget(this);
  _body = body;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(2);

  // Top row: search, collapse.
  auto *top = new QHBoxLayout;
  top->setSpacing(6);
  if (!_collapsed) {
    auto *search = new QToolButton;
    search->setObjectName(QStringLiteral("side-search"));
    search->setToolButtonStyle(Qt::ToolButtonTextOnly);
    search->setText(QStringLiteral("⌕  ") + pick(this, "Search", "Tìm kiếm") + QStringLiteral("      ") +
                    AppKeyboard::shortcutText(keyboard::command(Qt::Key_F)));
    search->setAccessibleName(pick(this, "Search", "Tìm kiếm"));
    search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    search->setMinimumHeight(32);
    search->setCursor(Qt::PointingHandCursor);
    connect(search, &QToolButton::clicked, this, [this] {
      if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(searchPage());
    });
    top->addWidget(search, 1);
  }
  auto *collapse = new QToolButton;
  collapse->setObjectName(QStringLiteral("side-collapse"));
  collapse->setText(_collapsed ? QStringLiteral("»") : QStringLiteral("«"));
  collapse->setToolTip(_collapsed ? pick(this, "Show the sidebar", "Hiện thanh bên")
                                  : pick(this, "Hide the sidebar", "Ẩn thanh bên"));
  collapse->setAccessibleName(collapse->toolTip());
  collapse->setAutoRaise(true);
  collapse->setMinimumSize(32, 32);
  connect(collapse, &QToolButton::clicked, this, [this] {
    if (_onCollapse) _onCollapse(!_collapsed);
  });
  if (_collapsed) top->addStretch(1);
  top->addWidget(collapse);
  if (_collapsed) top->addStretch(1);
  column->addLayout(top);
  column->addSpacing(6);

  // The scrolling entries.
  auto *entries = new QWidget;
  auto *list = new QVBoxLayout(entries);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  auto add = [&](SideItem::Entry entry) { list->addWidget(new SideItem(std::move(entry), _collapsed, c)); };
  auto showTasks = [this](std::optional<QString> listId) {
    return [this, listId] {
      _container.notifier(providers::selectedListProvider)->set(listId);
      if (_onPlace) _onPlace(Place::tasks);
    };
  };
  auto go = [this](Place place) {
    return [this, place] {
      if (_onPlace) _onPlace(place);
    };
  };
  auto header = [&](const char *key, const char *en, const char *vi) {
    if (_collapsed) {
      auto *line = new QFrame;
      line->setObjectName(QString::fromLatin1(key));
      line->setFixedHeight(1);
      list->addSpacing(6);
      list->addWidget(line);
      window_frame::paintDivider(line, this);
      list->addSpacing(6);
      return;
    }
    auto *label = new QLabel(pick(this, en, vi));
    label->setObjectName(QString::fromLatin1(key));
    QFont small = label->font();
    small.setWeight(QFont::DemiBold);
    label->setFont(small);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setContentsMargins(12, 12, 0, 4);
    list->addWidget(label);
  };

  add({"side-today", QStringLiteral("☀"), std::nullopt, pick(this, "Today", "Hôm nay"),
       today.hasValue() && !today.isLoading() ? today.value() : 0, onTasks && selected == QStringLiteral("*today"),
       showTasks(QStringLiteral("*today")), std::nullopt});
  add({"side-all", QStringLiteral("☰"), std::nullopt, pick(this, "All", "Tất cả"), 0, onTasks && !selected,
       showTasks(std::nullopt), std::nullopt});
  add({"side-starred", QStringLiteral("★"), std::nullopt, pick(this, "Starred", "Gắn sao"), 0,
       onTasks && selected == QStringLiteral("*starred"), showTasks(QStringLiteral("*starred")), std::nullopt});
  add({"side-upcoming", QStringLiteral("➜"), std::nullopt, pick(this, "Upcoming", "Sắp tới"), 0,
       onTasks && selected == QStringLiteral("*upcoming"), showTasks(QStringLiteral("*upcoming")), std::nullopt});
  header("side-header-plan", "Plan", "Kế hoạch");
  add({"side-calendar", QStringLiteral("▦"), std::nullopt, pick(this, "Calendar", "Lịch"), 0,
       _place == Place::calendar, go(Place::calendar), std::nullopt});
  add({"side-plan", QStringLiteral("◔"), std::nullopt, pick(this, "Day plan", "Kế hoạch ngày"), 0,
       _place == Place::plan, go(Place::plan), std::nullopt});
  add({"side-focus", QStringLiteral("◎"), std::nullopt, pick(this, "Focus", "Tập trung"), 0, _place == Place::focus,
       go(Place::focus), std::nullopt});
  add({"side-habits", QStringLiteral("✔"), std::nullopt, pick(this, "Habits", "Thói quen"), 0,
       _place == Place::habits, go(Place::habits), std::nullopt});
  if (splits) {
    add({"side-splits", QStringLiteral("÷"), std::nullopt, pick(this, "Split bill", "Chia tiền"), 0,
         _place == Place::splits, go(Place::splits), std::nullopt});
  }
  header("side-header-lists", "Lists", "Danh sách");
  if (lists.hasValue()) {
    for (const bridge::ListDto &l : lists.value()) {
      add({QStringLiteral("side-list-") + l.id, QString(), actions::colorOf(l.color), l.name,
           static_cast<int>(l.openCount), onTasks && selected == l.id, showTasks(l.id), l.id});
    }
  }
  add({"side-new-list", QStringLiteral("+"), std::nullopt, pick(this, "New list", "Danh sách mới"), 0, false,
       [this] { tasks_page::promptNewList(this); }, std::nullopt});
  add({"side-manage-lists", QStringLiteral("✎"), std::nullopt, pick(this, "Manage lists", "Quản lý danh sách"), 0,
       false,
       [this] {
         if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(listsPage());
       },
       std::nullopt});
  add({"side-more", QStringLiteral("⋯"), std::nullopt, pick(this, "More", "Thêm"), 0, _place == Place::more,
       go(Place::more), std::nullopt});
  list->addStretch(1);

  auto *scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("side-entries"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setWidget(entries);
  scroll->viewport()->setAutoFillBackground(false);
  entries->setAutoFillBackground(false);
  column->addWidget(scroll, 1);

  // Below a thin line: Settings and the world card.
  auto *line = new QFrame;
  line->setFixedHeight(1);
  column->addWidget(line);
  window_frame::paintDivider(line, this);
  column->addSpacing(4);
  column->addWidget(new SideItem({"side-settings", QStringLiteral("⚙"), std::nullopt, pick(this, "Settings", "Cài đặt"),
                                  0, _place == Place::settings, go(Place::settings), std::nullopt},
                                 _collapsed, c));
  if (worldOn) {
    column->addSpacing(4);
    column->addWidget(new _WorldCard(_collapsed, _place == Place::world, light.value_or(0), go(Place::world), body));
  }
  _layout->addWidget(body);
  body->show();
}

}  // namespace brimgorn::desktop
