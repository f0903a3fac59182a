// The settings page: one scrolling column of captioned blocks in which the user changes every
// setting of the app. Whole (no section) it has a title bar and is pushed by openSettings or
// shown as the home page's settings slot; with a section it shows only that section's blocks
// and no title bar (the settings window's tabs). The page keeps no copy of a stored value: each
// control shows what its provider holds and sends one change, the settings record's through
// app::updateSettings (settingsUpdateProvider), and follows the provider to the new value.
// A block whose rows are not in this build is left out with its caption.
//
// Keys: the page "settings-page" ("settings-back", "settings-title" on the whole page), the body
// "settings-body", "settings-loading" and "settings-error" while the record is not read; blocks
// "settings-block-<appearance|date|world|features|data|sync|privacy|about>" with their captions
// "settings-caption-…"; rows "theme-picker" (its choices "theme-system", "theme-light",
// "theme-dark"), "settings-language", "settings-backgrounds", "settings-week-start",
// "settings-reminder-time", "settings-show-tips", "settings-manage-lists", "settings-privacy-note";
// the world block "world-row" ("world-row-switch"), "world-sound" ("world-sound-switch"),
// "morning-reminder" ("morning-reminder-switch"), "morning-notifications-off",
// "morning-reminder-time", and the same for "evening-…"; the feature switches "feature-splits",
// "feature-reduce-motion"; each row's "row-title" and "row-subtitle". Event-loop thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn::settings {

enum class SettingsSection { appearance, general, world, sync };

// Sends one edit of the settings record: app::updateSettings. A test overrides it.
using SettingsUpdate = std::function<state::Future<bridge::SettingsDto>(const bridge::SettingsEditDto &)>;
extern const state::Provider<SettingsUpdate> settingsUpdateProvider;

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPage(std::optional<SettingsSection> section = std::nullopt, QWidget *parent = nullptr);
  ~SettingsPage() override;

  std::optional<SettingsSection> section() const { return _section; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  struct Parts;
  void showBody(bool read, bool failed);

  std::optional<SettingsSection> _section;
  std::unique_ptr<Parts> _parts;
};

// Pushes a whole settings page on the navigator of `view`; settles when that page is closed.
state::Future<void> openSettings(QWidget *view);

// The section's page for a settings window tab.
QWidget *sectionPage(SettingsSection section);
// The same for the window's tab keys "general", "appearance", "world", "sync" (desktop::PageMakers).
QWidget *tabPage(const QString &tab);

}  // namespace brimgorn::settings
