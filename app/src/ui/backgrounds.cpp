#include "app/src/ui/backgrounds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

Scene Backgrounds::forList(const std::optional<QString> &listId) const {
  if (!listId) return global;
  return perList.value(*listId, global);
}

const state::Provider<Backgrounds> backgroundsProvider([](state::Ref) { return Backgrounds{}; });

}  // namespace brimgorn

namespace brimgorn::ui {

SceneHeader::SceneHeader(const Backgrounds &, std::optional<QString>, const QString &title,
                         std::vector<QWidget *> actions, QWidget *bottom, bool, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("scene-header"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *row = new QWidget;
  row->setFixedHeight(kRowHeight);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(16, 0, 8, 0);
  line->setSpacing(4);
  _title = new QLabel(title);
  _title->setObjectName(QStringLiteral("scene-title"));
  QFont font = theme::lantern::lanternText(theme::Lantern::light()).headlineMedium.font(_title->font());
  font.setWeight(QFont::DemiBold);
  _title->setFont(font);
  _title->setMinimumWidth(0);
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(_title, 1);
  for (QWidget *action : actions) line->addWidget(action);
  column->addWidget(row);
  if (bottom) {
    bottom->setFixedHeight(kRowHeight);
    column->addWidget(bottom);
  }
}

SceneSky::SceneSky(std::optional<QString>, QWidget *child, QWidget *parent) : ChildHost(child, parent) {
  setObjectName(QStringLiteral("scene-sky"));
}

SceneGround::SceneGround(std::optional<QString>, QWidget *child, QWidget *parent) : ChildHost(child, parent) {
  setObjectName(QStringLiteral("scene-ground"));
  setProperty(kInset, 0);
}

int SceneGround::bottomOf(const QWidget *view) {
  for (const QWidget *w = view; w; w = w->parentWidget()) {
    const QVariant inset = w->property(kInset);
    if (inset.isValid()) return inset.toInt();
  }
  return 0;
}

int SceneInset::of(const QWidget *) { return 0; }

}  // namespace brimgorn::ui
