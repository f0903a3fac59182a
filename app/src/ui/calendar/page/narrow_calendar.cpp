/*
 * Turns the scroll offset into the shape of a header that lies over the scroll area, and keeps the
 * two in step with the page's fold flag. A render works out a fold geometry, hands it to the
 * header together with the grid's rows, re-binds the agenda tiles and sizes the scrolled content.
 * From then on a change of the scroll bar's value is converted to a progress between open and
 * folded, and the header lays its parts out for it. The flag itself lives in the page: taps ask
 * the page to change it, and the end of a scroll either reports the state reached or asks the page
 * to settle. Until the first render there is no geometry, and the scrolling and layout steps
 * return early.
 */
#include "app/src/ui/calendar/page/internal/narrow_calendar.h"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "app/l10n/texts/calendar.h"
#include "app/src/state/follow.h"
#include "app/src/ui/calendar/page/agenda_tiles.h"
#include "app/src/ui/calendar/page/calendar_page.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/states.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::calendar {

using l10n::CalendarTexts;

namespace {

constexpr int kSkyArt = 44;
constexpr int kRidgeArt = 18;

// The grip under the header: a divider with a centred 40 × 4 handle.
class Grip : public QWidget {
 public:
  explicit Grip(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("calendar-grip"));
    setCursor(Qt::PointingHandCursor);
  }
  // Set by the owner after construction; a release with nothing set is ignored.
  std::function<void()> tapped;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline = theme::of(this).colors.outline;
    p.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), theme::of(this).colors.outlineVariant);
    p.setPen(Qt::NoPen);
    p.setBrush(outline);
    // Drawn after the divider so that it covers the line's middle: at a width of 360 the handle
    // runs from 160 to 200.
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, height() / 2.0 - 2, 40, 4), 2, 2);
  }
  void mouseReleaseEvent(QMouseEvent *) override {
    if (tapped) tapped();
  }
};

// The sky behind the title bar: the plain sky or the surface without a scene.
class SkyBox : public QWidget {
 public:
  explicit SkyBox(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("fold-sky")); }
  // Written by FoldHeader::bind; until then the default value decides what is painted.
  Backgrounds backgrounds;
  bool sceneShown = false;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    const theme::Brightness brightness = theme::LanternContext::lantern(this).brightness;
    if (backgrounds.global == Scene::none) {
      p.fillRect(rect(), theme::of(this).colors.surface);
    } else {
      // Only the base colour; the backdrops and the scene band are child widgets and paint over
      // it.
      p.fillRect(rect(), ui::SceneBand::skyColor(brightness));
    }
  }
};

QToolButton *iconButton(const char *key, const QString &glyph, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(key));
  button->setText(glyph);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// The group and the buttons are children of `modes` and go with it; `row` only arranges them. The
// ids are the CalendarMode values, so a click's id can be cast straight back to a mode.
QButtonGroup *modeSegments(QWidget *modes, QHBoxLayout *row) {
  auto *group = new QButtonGroup(modes);
  group->setExclusive(true);
  for (const auto &[mode, key] :
       {std::pair{CalendarMode::month, "calendar-mode-month"}, std::pair{CalendarMode::week, "calendar-mode-week"},
        std::pair{CalendarMode::day, "calendar-mode-day"}}) {
    auto *segment = new QPushButton(modes);
    segment->setObjectName(QString::fromLatin1(key));
    segment->setCheckable(true);
    group->addButton(segment, static_cast<int>(mode));
    row->addWidget(segment);
  }
  return group;
}

// The group must hold all three mode ids, as one from modeSegments does: button() returns null for
// an id it does not know.
void nameSegments(QButtonGroup *group, const CalendarTexts &t) {
  group->button(static_cast<int>(CalendarMode::month))->setText(t.month);
  group->button(static_cast<int>(CalendarMode::week))->setText(t.week);
  group->button(static_cast<int>(CalendarMode::day))->setText(t.day);
}

void showSegments(QButtonGroup *group, int checked) {
  for (QAbstractButton *segment : group->buttons()) {
    const bool on = group->id(segment) == checked;
    // An exclusive group refuses to uncheck its checked button, so the old segment is released
    // only when the new one is checked. The order of the loop therefore does not matter, but an id
    // matching no segment would leave the old one checked.
    segment->setChecked(on);
    theme::lantern::setOutlined(segment, !on);
  }
}

// ---- title ----

FitTitle::FitTitle(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fold-title"));
  // The title lies on the fold toggle, so clicks on it have to fall through to that button.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FitTitle::set(const QString &title, std::vector<backgrounds::SceneShadow> shadows) {
  _title = title;
  _shadows = std::move(shadows);
  // The size hint depends on the title, so the toggle's layout must ask for it again.
  updateGeometry();
  update();
}

// Scales the size by the ratio of available to needed width, rounded down to a fortieth. With size
// 22, a text 300 wide and 250 available, the ratio gives 33.3 fortieths, so 33/40 of 22, or 18.15.
// A title that fits, or has no width, keeps its full size.
double FitTitle::fittedSize(const QString &title, const QFont &font, double width) {
  const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
  const double textWidth = QFontMetricsF(font).horizontalAdvance(title);
  if (textWidth <= width || textWidth <= 0) return size;
  return size * std::floor(width / textWidth * 40) / 40;
}

QSize FitTitle::sizeHint() const {
  // The width at full size, before any shrinking: the layout may give less, and painting then fits
  // the title to what it got.
  return {QFontMetrics(font()).horizontalAdvance(_title), QFontMetrics(font()).height()};
}

void FitTitle::paintEvent(QPaintEvent *) {
  QFont f = font();
  const double size = fittedSize(_title, f, width());
  // Truncated to whole pixels, so 18.15 is drawn at 18. With no width at all the fitted size is 0
  // and the font is left as it is, since a pixel size must be above zero.
  if (size > 0) f.setPixelSize(std::max(1, static_cast<int>(size)));
  const QFontMetricsF metrics(f);
  // Glyph widths do not scale exactly with the font size, so the shrunk title can still be a
  // little too wide; eliding catches that.
  const QString shown = metrics.elidedText(_title, Qt::ElideRight, width());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette().color(QPalette::WindowText);
  const double baseline = (height() + metrics.ascent() - metrics.descent()) / 2.0;
  if (_shadows.empty()) {
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QPointF(0, baseline), shown);
    return;
  }
  // The outline needs the glyph shapes, so over a scene the text is drawn as a path instead of
  // with drawText.
  QPainterPath path;
  path.addText(QPointF(0, baseline), f, shown);
  backgrounds::paintShadowed(p, path, ink, _shadows);
}

// ---- header ----

FoldHeader::FoldHeader(CalendarPage *page, QWidget *parent) : QWidget(parent), _page(page) {
  setObjectName(QStringLiteral("fold-header"));
  setAutoFillBackground(true);
  _sky = new SkyBox(this);
  // Siblings stack in the order they are made: plain sky, ridge and band first, so that the toggle
  // and the actions made after them lie on top.
  _plainSky = new ui::PixelBackdrop(QString(), kSkyArt, Qt::AlignBottom | Qt::AlignHCenter, _sky);
  _ridge = new ui::PixelBackdrop(QString(), kRidgeArt, Qt::AlignBottom | Qt::AlignHCenter, _sky);
  _band = new ui::SceneBand(Backgrounds{}, false, _sky);
  _toggle = new QPushButton(_sky);
  _toggle->setObjectName(QStringLiteral("calendar-fold-toggle"));
  _toggle->setFlat(true);
  _toggle->setMinimumHeight(48);
  auto *toggleRow = new QHBoxLayout(_toggle);
  toggleRow->setContentsMargins(8, 0, 8, 0);
  _title = new FitTitle(_toggle);
  toggleRow->addWidget(_title);
  _arrow = new QLabel(_toggle);
  _arrow->setObjectName(QStringLiteral("fold-arrow"));
  toggleRow->addWidget(_arrow);
  toggleRow->addStretch(1);
  connect(_toggle, &QPushButton::clicked, this, [this] { _page->setFolded(!_folded); });

  _actions = new QWidget(_sky);
  auto *actionRow = new QHBoxLayout(_actions);
  actionRow->setContentsMargins(0, 0, 4, 0);
  actionRow->setSpacing(0);
  _add = new QPushButton(QStringLiteral("+"), _actions);
  _add->setObjectName(QStringLiteral("calendar-add"));
  _add->setFlat(true);
  connect(_add, &QPushButton::clicked, this, [this] { _page->addTask(); });
  _today = new QPushButton(_actions);
  _today->setObjectName(QStringLiteral("calendar-today"));
  _today->setFlat(true);
  // The page's day is read at the click, not when the connection is made, so a header kept past
  // midnight uses whatever the page holds by then.
  connect(_today, &QPushButton::clicked, this, [this] { _page->select(_page->_today); });
  _previous = iconButton("calendar-previous", QStringLiteral("‹"), _actions);
  connect(_previous, &QToolButton::clicked, this, [this] { _page->shift(-1); });
  _next = iconButton("calendar-next", QStringLiteral("›"), _actions);
  connect(_next, &QToolButton::clicked, this, [this] { _page->shift(1); });
  for (QWidget *action : std::initializer_list<QWidget *>{_add, _today, _previous, _next}) actionRow->addWidget(action);

  _modesBox = new QWidget(this);
  _modesBox->setObjectName(QStringLiteral("fold-modes"));
  _modes = new QWidget(_modesBox);
  _modes->setObjectName(QStringLiteral("calendar-modes"));
  auto *modeRow = new QHBoxLayout(_modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(0);
  _modeGroup = modeSegments(_modes, modeRow);
  // idClicked comes from a user's click and not from setChecked, so showSegments can update the
  // switch during a bind without choosing a mode again.
  connect(_modeGroup, &QButtonGroup::idClicked, this, [this](int id) { _page->choose(static_cast<CalendarMode>(id)); });
  _rowsClip = new QWidget(this);
  _rowsClip->setObjectName(QStringLiteral("fold-rows"));
  auto *grip = new Grip(this);
  grip->tapped = [this] { _page->setFolded(!_folded); };
  _grip = grip;
  // Registered last because retranslate reaches the segments, the actions, the title and the grip,
  // all of which must exist before it can run.
  state::followLook(this, [this] { retranslate(); });
}

// Rounds to whole device pixels, then cuts to a whole logical one: at a ratio of 2, 10.6 becomes
// 21 device pixels, or 10.5, and gives 10.
int FoldHeader::px(double v) const {
  const double r = devicePixelRatioF();
  return static_cast<int>(std::lround(v * r) / r);
}

void FoldHeader::retranslate() {
  const CalendarTexts &t = CalendarTexts::of(this);
  nameSegments(_modeGroup, t);
  _add->setToolTip(t.addOnDay);
  _add->setAccessibleName(t.addOnDay);
  // At a large text scale the text gives way to an icon.
  _today->setText(14 * theme::textScale() > 18 ? QStringLiteral("◷") : t.today);
  _today->setToolTip(t.today);
  _today->setAccessibleName(t.today);
  _previous->setToolTip(t.previous);
  _next->setToolTip(t.next);
  // Names what a tap will do, not the present state. It depends on the fold flag, which is why
  // bind runs this method again.
  const QString label = _folded ? t.showMonth : t.showWeek;
  _toggle->setAccessibleName(label);
  _grip->setAccessibleName(label);
  _title->setFont(theme::of(this).text.titleLarge.font());
}

void FoldHeader::bind(const Fold &fold, const Backgrounds &backgrounds, const QString &title, bool folded, Grid *grid) {
  _fold = fold;
  _backgrounds = backgrounds;
  _folded = folded;
  _grid = grid;
  const theme::Brightness brightness = theme::LanternContext::lantern(this).brightness;
  // The member is a plain QWidget because SkyBox is local to this source; the constructor always
  // makes it a SkyBox, so the cast holds.
  auto *sky = static_cast<SkyBox *>(_sky);
  sky->backgrounds = backgrounds;
  const bool sceneShown = backgrounds.layout == SceneLayout::horizon && window()->height() >= Fold::kShortScreen;
  sky->sceneShown = sceneShown;
  const QString band = sceneShown ? scene::band(backgrounds.global, brightness) : QString();
  const QString ridge = sceneShown ? scene::ridge(backgrounds.global, brightness) : QString();
  // Band and ridge are shown as a pair. If either name is empty, both stay away and a background
  // other than none falls back to the plain sky.
  const bool both = !band.isEmpty() && !ridge.isEmpty();
  _plainSky->setName(!both && backgrounds.global != Scene::none ? scene::sky(brightness) : QString());
  _ridge->setName(both ? ridge : QString());
  _band->setBackgrounds(backgrounds);
  _band->setVisible(both);
  const std::vector<backgrounds::SceneShadow> shadows = backgrounds.global != Scene::none
                                                            ? backgrounds::sceneOutline(brightness)
                                                            : std::vector<backgrounds::SceneShadow>{};
  _title->set(title, shadows);
  _arrow->setText(folded ? QStringLiteral("▾") : QStringLiteral("▴"));
  showSegments(_modeGroup, static_cast<int>(_page->shown()));
  // The placed grid is remembered separately because the grid passed in is null here, yet its rows
  // are still children of the header and would stay on view.
  if (!grid && _placed) {
    // Day mode: the grid's rows leave the header.
    _placed->weekdays()->hide();
    _placed->rows()->hide();
  }
  if (grid) {
    _placed = grid;
    grid->weekdays()->setParent(this);
    // The week rows go into a clipping box, so that rows moved above its top edge vanish instead
    // of covering the weekday names. Changing a widget's parent hides it, hence the show() calls
    // below.
    grid->rows()->setParent(_rowsClip);
    grid->weekdays()->show();
    grid->rows()->show();
  }
  retranslate();
  // Applies the new geometry at the old progress; the caller's placeHeader then brings in the
  // progress for the current offset.
  at(_t);
}

void FoldHeader::at(double t) {
  // With nothing to fold (a span of zero or less) the header counts as fully folded, whatever
  // progress is asked for.
  _t = _fold.span() > 0 ? std::clamp(t, 0.0, 1.0) : 1.0;
  const int w = width();
  const int h = height();
  // The part below `top` goes from `gap` when open to `sky` when folded: with a gap of 8 and a sky
  // of 40, half way adds 24.
  const int skyH = _fold.top + px(_fold.gap + (_fold.sky - _fold.gap) * _t);
  _sky->setGeometry(0, 0, w, skyH);
  _plainSky->setGeometry(_sky->rect());
  // Tied to the bottom edge of the sky box, so it moves with that edge as the box changes height.
  _ridge->setGeometry(0, skyH - _fold.sky, w, _fold.sky);
  _ridge->setVisible(_fold.sky > 0 && !_ridge->name().isEmpty());
  // Open, the band starts at 0 and fills the box; folded, it starts at `top` plus `sky`, which is
  // the box's lower edge, and so has slid out of view.
  _band->setGeometry(0, px((_fold.top + _fold.sky) * _t), w, _fold.gap + _fold.top);
  const int bar = Fold::kTitleBar;
  const int actionsW = _actions->sizeHint().width();
  _actions->setGeometry(w - actionsW, (bar - _actions->sizeHint().height()) / 2, actionsW,
                        _actions->sizeHint().height());
  _toggle->setGeometry(8, (bar - 48) / 2, std::max(0, w - actionsW - 16), 48);
  _toggle->raise();
  _actions->raise();

  int y = skyH;
  const bool grid = _grid != nullptr && _fold.rows > 0;
  // With a grid the row shrinks to nothing as the header folds. Without one, as in day mode, it
  // takes all the height between the sky and the grip.
  const int modesH = grid ? px((1 - _t) * Fold::kModesRow) : std::max(0, h - skyH - Fold::kGrip);
  _modesBox->setGeometry(0, y, w, modesH);
  const QSize modesSize = _modes->sizeHint();
  // Measured from the bottom of its box, so as the box shrinks the switch slides up and is cut off
  // at the top instead of being squeezed.
  _modes->setGeometry((w - modesSize.width()) / 2, modesH - 8 - modesSize.height(), modesSize.width(),
                      modesSize.height());
  _modes->setVisible(modesH > 0);
  y += modesH;
  if (grid) {
    _grid->weekdays()->setGeometry(0, y, w, _fold.label);
    y += _fold.label;
    const int left = std::max(0, h - y - Fold::kGrip);
    _rowsClip->setGeometry(0, y, w, left);
    // Folded, the selected week alone is left; the others go out of the accessibility tree too.
    const bool only = _t >= 1;
    _grid->showOnly(only ? std::optional<int>(_fold.selectedRow) : std::nullopt);
    if (only) {
      _grid->rows()->setGeometry(0, 0, w, _fold.row);
    } else {
      // Moves the rows up until the selected week reaches the top: for row 2 at a height of 48,
      // half way gives -48 and the end -96. At the end the other rows are hidden and the selected
      // one sits at 0, so the switch between the two branches shows no jump.
      _grid->rows()->setGeometry(0, -px(_fold.selectedRow * _fold.row * _t), w, _fold.rows * _fold.row);
    }
    _rowsClip->show();
    y += left;
  } else {
    _rowsClip->hide();
  }
  _grip->setGeometry(0, h - Fold::kGrip, w, Fold::kGrip);
}

void FoldHeader::resizeEvent(QResizeEvent *) { at(_t); }

// ---- the narrow page ----

NarrowCalendar::NarrowCalendar(CalendarPage *page) : QWidget(page), _page(page) {
  setObjectName(QStringLiteral("calendar-narrow"));
  setAutoFillBackground(true);
  _scroll = new QScrollArea(this);
  _scroll->setObjectName(QStringLiteral("calendar-scroll"));
  _scroll->setFrameShape(QFrame::NoFrame);
  // The page sizes its content itself (sizeSpace): a resizable one would shrink to its minimum.
  _scroll->setWidgetResizable(false);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _content = new QWidget;
  auto *column = new QVBoxLayout(_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _headerSpace = new QWidget(_content);
  column->addWidget(_headerSpace);
  _agendaBox = new QWidget(_content);
  _agendaBox->setObjectName(QStringLiteral("narrow-agenda"));
  _agendaLayout = new QVBoxLayout(_agendaBox);
  _agendaLayout->setContentsMargins(0, 0, 0, 0);
  _agendaLayout->setSpacing(0);
  _loading = new ui::LoadingState(true, _agendaBox);
  _empty = new ui::EmptyState(ui::Mood::rest, QString(), QString(), nullptr, true, _agendaBox);
  // The states are scroll panels of their own: give them room to show whole.
  _loading->setMinimumHeight(200);
  _empty->setMinimumHeight(260);
  _agendaLayout->addWidget(_loading);
  _agendaLayout->addWidget(_empty);
  column->addWidget(_agendaBox);
  _groundSpace = new QWidget(_content);
  column->addWidget(_groundSpace);
  _filler = new QWidget(_content);
  column->addWidget(_filler);
  column->addStretch(1);
  _scroll->setWidget(_content);
  // The grid widget stays hidden for good; only its weekday row and week rows are shown, once the
  // header has taken them as children. It is still the object that binds and sizes the cells.
  _grid = new Grid([page](const QDate &day) { page->select(day); }, this);
  _grid->hide();
  // A child of the page and not of the scrolled content, so scrolling does not carry it away;
  // `_headerSpace` reserves the room it covers.
  _header = new FoldHeader(page, this);

  _settle = new QVariantAnimation(this);
  _settle->setEasingCurve(QEasingCurve::OutCubic);
  // The animation moves the scroll bar only; the header follows through the bar's own
  // valueChanged.
  connect(_settle, &QVariantAnimation::valueChanged, this,
          [this](const QVariant &v) { _scroll->verticalScrollBar()->setValue(v.toInt()); });
  _wheelEnd.setSingleShot(true);
  _wheelEnd.setInterval(kWheelEndMs);
  connect(&_wheelEnd, &QTimer::timeout, this, [this] { scrollEnded(); });
  QScrollBar *bar = _scroll->verticalScrollBar();
  // Runs for changes by the user, by a jump and by the animation. The animation's steps do not
  // start the timer, or a settle in progress could be taken for a finished scroll. Each further
  // wheel step restarts the timer.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
    placeHeader();
    // A wheel or touchpad scroll ends when it rests; a drag of the knob on its release.
    if (!bar->isSliderDown() && _settle->state() != QAbstractAnimation::Running) _wheelEnd.start();
  });
  connect(bar, &QScrollBar::sliderReleased, this, [this] { scrollEnded(); });
  state::followLook(this, [this] {
    const CalendarTexts &t = CalendarTexts::of(this);
    static_cast<ui::EmptyState *>(_empty)->setTitle(t.freeDay);
    static_cast<ui::EmptyState *>(_empty)->setMessage(t.nothingOnDay);
  });
}

int NarrowCalendar::offset() const { return _scroll->verticalScrollBar()->value(); }

void NarrowCalendar::render(const QString &title, const std::optional<GridData> &grid, const QList<AgendaRow> &rows,
                            bool loading) {
  const int rowCount = grid ? grid->weeks : 0;
  int selectedRow = 0;
  if (grid) {
    _grid->bind(*grid);
    // Whole weeks between the first day shown and the selected one: 16 days on gives row 2.
    selectedRow = static_cast<int>(grid->first.daysTo(grid->selected) / 7);
  }
  const theme::Theme &theme = theme::of(this);
  const double smallText = QFontMetricsF(theme.text.bodySmall.font()).height();
  const double bodyText = QFontMetricsF(theme.text.bodyMedium.font()).height();
  const Fold next = Fold::of(window()->size(), 0, _page->_backgrounds, smallText, bodyText, selectedRow, rowCount);
  _grid->setRowHeight(next.row > 0 ? std::optional<int>(next.row) : std::nullopt);
  // Only a different geometry schedules a jump, so a render that changes nothing but the data does
  // not send the user back to a resting offset.
  const bool changed = !_fold || *_fold != next;
  _fold = next;
  _header->bind(next, _page->_backgrounds, title, _page->_folded, grid ? _grid : nullptr);

  // The agenda: one tile per row, made once and re-bound.
  while (_tiles.size() < static_cast<std::size_t>(rows.size())) {
    _tiles.push_back(new AgendaTile(TaskRow{}, _agendaBox));
    _agendaLayout->addWidget(_tiles.back());
  }
  for (std::size_t i = 0; i < _tiles.size(); ++i) {
    // Tiles are never removed: after five rows, a day with three leaves the last two hidden for
    // later use. While loading, all of them are hidden, even if rows were passed.
    const bool shown = !loading && i < static_cast<std::size_t>(rows.size());
    if (shown) static_cast<AgendaTile *>(_tiles[i])->setRow(rows[static_cast<qsizetype>(i)]);
    _tiles[i]->setVisible(shown);
  }
  _loading->setVisible(loading);
  // The state carries its key only while it shows, so a lookup by that key finds it only then. The
  // empty state below does the same.
  _loading->setObjectName(loading ? QStringLiteral("agenda-loading") : QString());
  const bool empty = !loading && rows.isEmpty();
  _empty->setVisible(empty);
  _empty->setObjectName(empty ? QStringLiteral("agenda-empty") : QString());
  _groundSpace->setFixedHeight(ui::SceneGround::bottomOf(this) + 96);
  sizeSpace();
  if (changed) rest();
  placeHeader();
}

void NarrowCalendar::sizeSpace() {
  if (!_fold) return;
  _headerSpace->setFixedHeight(_fold->maxExtent());
  // Room enough below to scroll the header fully folded.
  QLayout *column = _content->layout();
  // Cleared before measuring, or the filler of the last call would count as content.
  _filler->setFixedHeight(0);
  column->invalidate();
  const int before = column->sizeHint().height();
  // The scroll range must reach at least the span. With a viewport of 600, a span of 240 and 500
  // of content, the filler is 341; the content is then 841 high and scrolls by 241, one more than
  // folding needs.
  const int filler = std::max(0, _scroll->viewport()->height() + _fold->span() + 1 - before);
  _filler->setFixedHeight(filler);
  column->invalidate();
  // The scroll range follows now, not at the next layout pass, so that a jump lands.
  _content->resize(_scroll->viewport()->width(), std::max(before + filler, _scroll->viewport()->height()));
}

void NarrowCalendar::placeHeader() {
  if (!_fold) return;
  const double t = _fold->progressAt(offset());
  // From the full extent when open down to that less the span: with 420 and a span of 240, half
  // way gives 300.
  const int height = static_cast<int>(std::lround(_fold->maxExtent() - t * std::max(_fold->span(), 0)));
  _header->setGeometry(0, 0, width() - (_scroll->verticalScrollBar()->isVisible() ? 0 : 0), height);
  // Must follow setGeometry, because the layout reads the header's own width and height. The
  // resize event may already have laid it out with the previous progress, which this call
  // replaces.
  _header->at(t);
  _header->raise();
}

void NarrowCalendar::jumpTo(int to) {
  // Stopped first, or the animation's next step would overwrite the jump.
  _settle->stop();
  _scroll->verticalScrollBar()->setValue(to);
  // Comes after setValue, whose change signal has just started the timer; left running, it would
  // treat the jump as the end of a user's scroll.
  _wheelEnd.stop();
}

void NarrowCalendar::rest() {
  // Several requests before the event loop turns end in one jump, which uses the geometry and the
  // fold flag as they are at that moment. If the calendar is hidden by then, the jump is dropped.
  if (_restPending) return;
  _restPending = true;
  QTimer::singleShot(0, this, [this] {
    _restPending = false;
    if (!_fold || !isVisible()) return;
    sizeSpace();
    jumpTo(_page->_folded ? std::max(_fold->span(), 0) : 0);
  });
}

// Only scrolls; the page's fold flag is not touched here. A false return means nothing moved.
bool NarrowCalendar::setFolded(bool folded) {
  if (!_fold || !isVisible()) return false;
  const int target = folded ? std::max(_fold->span(), 0) : 0;
  const int ms = _page->_backgrounds.motion ? kit::motion::duration(this, kSettleMs) : 0;
  if (ms <= 0) {
    jumpTo(target);
  } else {
    _wheelEnd.stop();
    _settle->stop();
    _settle->setDuration(ms);
    // Starts from the present offset, so a tap during a running settle turns round from where it
    // is.
    _settle->setStartValue(offset());
    _settle->setEndValue(target);
    _settle->start();
  }
  return true;
}

// At rest on one of the two ends, the page is told which one. In between, it is asked to fold or
// open, on the next turn of the event loop, after the scroll bar or timer signal that led here has
// been handled.
void NarrowCalendar::scrollEnded() {
  if (!_fold) return;
  const FoldRest rest = foldRestAt(offset(), _fold->span());
  if (!rest.settle) {
    _page->remember(rest.folded);
    return;
  }
  QTimer::singleShot(0, this, [this, folded = rest.folded] { _page->setFolded(folded); });
}

void NarrowCalendar::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The order matters: sizeSpace reads the viewport that this line resizes, and placeHeader needs
  // the scroll range that sizeSpace sets.
  _scroll->setGeometry(rect());
  sizeSpace();
  placeHeader();
}

}  // namespace brimgorn::calendar
