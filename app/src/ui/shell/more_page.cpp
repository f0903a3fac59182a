#include "app/src/ui/shell/more_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/l10n/plural.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/shell/later_features.h"
#include "app/src/ui/splits/money.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {
namespace {

using l10n::pick;

bool lightTheme(const QWidget *view) { return view->palette().color(QPalette::Window).lightness() >= 128; }

}  // namespace

_MoreEntry::_MoreEntry(const QString &key, const QString &icon, const QString &title, const QString &subtitle, bool dot,
                       std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent) {
  setObjectName(key);
  setText(title);
  setAccessibleName(title);
  setAccessibleDescription(subtitle);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(16);
  auto *glyph = new QLabel(icon);
  glyph->setObjectName(QStringLiteral("more-entry-icon"));
  QFont big = glyph->font();
  big.setPixelSize(20);
  glyph->setFont(big);
  glyph->setFixedWidth(28);
  glyph->setAlignment(Qt::AlignCenter);
  glyph->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(glyph);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto *name = new QLabel(title);
  name->setObjectName(QStringLiteral("more-entry-title"));
  QFont strong = name->font();
  strong.setPixelSize(16);
  name->setFont(strong);
  texts->addWidget(name);
  if (!subtitle.isEmpty()) {
    auto *sub = new QLabel(subtitle);
    sub->setObjectName(QStringLiteral("more-entry-subtitle"));
    sub->setWordWrap(true);
    sub->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  if (dot) {
    auto *badge = new QWidget;
    badge->setObjectName(QStringLiteral("more-entry-dot"));
    badge->setFixedSize(8, 8);
    const theme::Lantern &lantern = lightTheme(this) ? theme::Lantern::light() : theme::Lantern::dark();
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(lantern.glow.name()));
    row->addWidget(badge, 0, Qt::AlignVCenter);
  }
  auto *chevron = new QLabel(QStringLiteral("›"));
  QFont arrow = chevron->font();
  arrow.setPixelSize(20);
  chevron->setFont(arrow);
  chevron->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(chevron);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

QSize _MoreEntry::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(200, 56)); }

void _MoreEntry::paintEvent(QPaintEvent *) {
  if (!underMouse() && !hasFocus() && !isDown()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor tint = palette().color(QPalette::WindowText);
  tint.setAlphaF(isDown() ? 0.12F : 0.06F);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 10, 10);
  p.fillPath(shape, tint);
}

_Header::_Header(const QString &key, const QString &text, QWidget *parent) : QLabel(text, parent) {
  setObjectName(key);
  QFont small = font();
  small.setPixelSize(13);
  small.setWeight(QFont::DemiBold);
  setFont(small);
  setForegroundRole(QPalette::Highlight);
  setContentsMargins(20, 16, 20, 4);
}

QString _SplitRow::subtitle(const l10n::AppLocalizations &l, int waiting, std::int64_t toCollect,
                            std::int64_t toPay) {
  if (waiting >= 1) {
    if (l10n::isVietnamese(l)) return QString::number(waiting) + QStringLiteral(" yêu cầu đang chờ bạn trả lời");
    return l10n::plural(l.localeName(), waiting,
                        {std::nullopt, QStringLiteral("1 request is waiting for you"),
                         QStringLiteral("{n} requests are waiting for you")});
  }
  QStringList parts;
  if (toCollect > 0) parts << l10n::pick(l, QStringLiteral("To collect"), QStringLiteral("Còn phải thu")) + " " + money::money(l, toCollect);
  if (toPay > 0) parts << l10n::pick(l, QStringLiteral("To pay"), QStringLiteral("Còn phải trả")) + " " + money::money(l, toPay);
  if (parts.isEmpty()) {
    return l10n::pick(l, QStringLiteral("Brimgorn remembers your bills and reminds you when it's time to settle up."),
                      QStringLiteral("Brimgorn giúp bạn ghi nhớ hóa đơn và nhắc khi tới hẹn chia tiền."));
  }
  return parts.join(QStringLiteral("  ·  "));
}

_SplitRow::_SplitRow(int waiting, std::int64_t toCollect, std::int64_t toPay, QWidget *parent)
    : _MoreEntry(QStringLiteral("more-splits"), QStringLiteral("🗎"), pick(parent, "Split bill", "Chia tiền"),
                 subtitle(l10n::AppLocalizations::of(parent), waiting, toCollect, toPay), waiting > 0,
                 [parent, waiting] { more_page::openSplits(parent, waiting > 0); }, parent) {}

MorePage::MorePage(state::Container &container, QWidget *parent) : QWidget(parent), _container(container) {
  setObjectName(QStringLiteral("more"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _title = new QLabel;
  _title->setObjectName(QStringLiteral("more-title"));
  _title->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleLarge.font(_title->font()));
  _title->setContentsMargins(20, 16, 20, 8);
  column->addWidget(_title);
  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto *inner = new QWidget;
  inner->setObjectName(QStringLiteral("more-entries"));
  _list = new QVBoxLayout(inner);
  _list->setContentsMargins(8, 0, 8, 16);
  _list->setSpacing(0);
  _list->addStretch(1);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  _watch = std::make_unique<state::Consumer>(_container, [this](state::Ref ref) {
    ref.watch(splits::splitsOnProvider);
    ref.watch(splits::splitsProvider);
    ref.watch(groups::waitingRequestsProvider);
    ref.watch(world::habitWorldOnProvider);
    ref.watch(world::memoriesExistProvider);
    ref.watch(world::wildBoardOpenProvider);
    rebuild();
  });
}

MorePage::~MorePage() = default;

void MorePage::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) rebuild();
}

void MorePage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (desktop::wide::isWide(this) != _wide) rebuild();
}

void MorePage::rebuild() {
  if (_list == nullptr) return;
  _title->setText(pick(this, "More", "Thêm"));
  _wide = desktop::wide::isWide(this);
  if (_body) {
    _list->removeWidget(_body);
    _body->hide();
    _body->deleteLater();
  }
  auto *body = new QWidget(_list->parentWidget());
  _body = body;
  auto *entries = new QVBoxLayout(body);
  entries->setContentsMargins(0, 0, 0, 0);
  entries->setSpacing(0);
  state::Container &c = _container;
  auto push = [this](QWidget *(*make)()) {
    return [this, make] {
      if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->push(make());
    };
  };
  auto entry = [&](const char *key, const char *icon, const char *en, const char *vi, const char *subEn,
                   const char *subVi, std::function<void()> onTap) {
    entries->addWidget(new _MoreEntry(QString::fromLatin1(key), QString::fromUtf8(icon), pick(this, en, vi),
                                      subEn ? pick(this, subEn, subVi) : QString(), false, std::move(onTap)));
  };

  entries->addWidget(new _Header(QStringLiteral("more-header-tools"), pick(this, "Tools", "Tiện ích")));
  entry("more-day-plan", "☼", "Day plan", "Kế hoạch ngày", "Plan time for each task in your day.",
        "Sắp xếp thời gian cho từng việc trong ngày.", push(later::dayPlanPage));
  entry("more-focus", "◷", "Focus", "Tập trung", "Set a timer, pick some music, and get one task done.",
        "Hẹn giờ, chọn nhạc và tập trung làm xong từng việc.", push(later::focusPage));
  if (c.read(splits::splitsOnProvider)) {
    const auto list = c.read(splits::splitsProvider);
    const auto [toCollect, toPay] =
        splits_page::splitTotals(list.hasValue() ? list.value() : QList<bridge::SplitDto>{});
    entries->addWidget(new _SplitRow(c.read(groups::waitingRequestsProvider), toCollect, toPay, this));
  }
  entry("more-habits", "↻", "Habits", "Thói quen",
        "Set weekly goals, and Brimgorn reminds you when you're short.",
        "Đặt mục tiêu theo tuần, Brimgorn nhắc khi bạn làm chưa đủ.", push(later::habitsPage));
  if (c.read(world::habitWorldOnProvider)) {
    auto yes = [](const state::AsyncValue<bool> &v) { return v.hasValue() && !v.hasError() && v.value(); };
    if (yes(c.read(world::memoriesExistProvider))) {
      entry("more-memories", "🕮", "Memories", "Ký ức", "Look back on your journey and pick this week's challenge.",
            "Nhìn lại hành trình đã qua và chọn thử thách cho tuần này.", push(later::memoriesPage));
    }
    if (yes(c.read(world::wildBoardOpenProvider))) {
      entry("more-wilds", "▦", "The wilds", "Vùng hoang",
            "Each day you get things done, you earn a patch of land to build a wild of your own.",
            "Mỗi ngày làm việc, bạn nhận một mảnh đất để ghép thành vùng đất của riêng mình.", push(later::wildsPage));
    }
    entry("more-stats", "📈", "Exploration stats", "Thống kê khám phá",
          "Light, fog, finds and days played, all kept on this device.",
          "Ánh sáng, sương đã vén, đồ tìm được và số ngày chơi, chỉ lưu trên máy này.", push(later::statsPage));
  }
  entries->addWidget(new _Header(QStringLiteral("more-header-app"), pick(this, "App", "Ứng dụng")));
  entry("more-manage-lists", "🗀", "Manage lists", "Quản lý danh sách", nullptr, nullptr, push(desktop::listsPage));
  if (!_wide) {
    entry("more-settings", "⚙", "Settings", "Cài đặt", nullptr, nullptr,
          [this] { settings_page::openSettings(this); });
  }
  _list->insertWidget(0, body);
  body->show();
}

}  // namespace brimgorn
