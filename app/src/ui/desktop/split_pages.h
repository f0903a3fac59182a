// The ways into the bill-splitting screens, which later work builds: until then each page is the
// shared "Not in this build yet." page ("placeholder-splits", "placeholder-split-detail").
// Pushing one marks the splits screen as showing, and puts the flag back once it is closed.
// Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "app/src/state/future.h"

namespace brimgorn {

namespace desktop {

// The splits page (its "onGroups" property says whether it opens on the group requests) and
// the full-page detail of one split (its "splitId" property).
QWidget *splitsPage(bool onGroups);
QWidget *splitDetailPage(const QString &splitId);

}  // namespace desktop

namespace more_page {

// Pushes the splits page (on its groups view when asked) with the splits screen marked as
// showing; settles once it is closed, with the flag back at its earlier value.
state::Future<void> openSplits(QWidget *context, bool onGroups);
// The same for the full-page detail of one split.
state::Future<void> openSplitDetail(QWidget *context, const QString &splitId);

}  // namespace more_page

}  // namespace brimgorn
