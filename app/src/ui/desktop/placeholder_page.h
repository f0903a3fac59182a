// The page that stands in for a feature this build does not have yet: the feature's name and
// "Not in this build yet." in the page's language. Key: "placeholder-" and the feature's key
// ("placeholder-search"); the texts are "placeholder-title" and "placeholder-note".
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/l10n/text_table.h"
#include "app/src/state/provider.h"
#include "app/src/ui/desktop/wide.h"

class QLabel;

namespace brimgorn::desktop {

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  // `feature` is the key; `title` names the feature (a row of a text table).
  PlaceholderPage(const QString &feature, l10n::TextRef title, QWidget *parent = nullptr);

 private:
  l10n::TextRef _titleText;
  QLabel *_title;
  QLabel *_note;
};

// The pages the shell opens whose screens stand above the desktop folder, one maker each. The
// composition root (shell::start) gives the real makers through pageMakersProvider; an empty
// maker, and the provider's own build, give the stand-in page. A test overrides the provider.
struct PageMakers {
  // The task detail page of a task: pushed (no slot) or in a slot's detail column. Stand-in:
  // "placeholder-task-details" carrying the task in its "taskId" property.
  std::function<QWidget *(const QString &taskId, std::optional<DetailSlot> slot)> taskDetail;
  // The search page. Stand-in: "placeholder-search".
  std::function<QWidget *()> search;
  // The lists page. Stand-in: "placeholder-manage-lists".
  std::function<QWidget *()> lists;
  // Asks for a new list's name on `view`. Stand-in: pushes "placeholder-new-list".
  std::function<void(QWidget *view)> newListPrompt;
  // The page of a settings window tab ("general", "appearance", "world", "sync"); null for a tab
  // with nothing in this build. Stand-in: "placeholder-settings-<tab>".
  std::function<QWidget *(const QString &tab)> settingsTab;
  // The first-run page (the root gives the onboarding page). None: a first start goes straight
  // to the home page.
  std::function<QWidget *()> firstRun;
};
extern const state::Provider<PageMakers> pageMakersProvider;

// The makers of the container `context` lies under (none, or no context: every stand-in).
PageMakers pageMakersOf(const QWidget *context);

// The pages made by the makers of `context`'s container.
QWidget *taskDetailPage(const QWidget *context, const QString &taskId, std::optional<DetailSlot> slot = std::nullopt);
QWidget *searchPage(const QWidget *context);
QWidget *listsPage(const QWidget *context);

}  // namespace brimgorn::desktop

namespace brimgorn::tasks_page {

// Asks for a new list's name through the maker of view's container.
void promptNewList(QWidget *view);

}  // namespace brimgorn::tasks_page
