// What the world remembers of the user's progress: this week's expedition (a weekly challenge
// picked from the core's offers), the places the user named (gates opened by finished milestone
// tasks), and a shelf of books, one per week in which tasks were finished. The data come from the
// core's memories calls through a backend seam; a read that is loading or failed shows as an
// empty part. A refused choice shows its notice.
//
// Keys: "memories-page", "memories-hint", "expedition-" + the kind's name (a challenge tile),
// "memories-places-empty", "memory-<n>" (a place's tile, in order) with "memory-name" and
// "memory-opened", "memories-shelf-heading", "memories-shelf", "book-" + year + "-" + week.
// Event-loop thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

#include <memory>

#include "app/src/state/async_value.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn::memories {

using bridge::BookDto;
using bridge::ChallengeDto;
using bridge::MemoryDto;

// The memories data source.
class MemoriesBackend {
 public:
  virtual ~MemoriesBackend() = default;
  virtual state::Future<QList<MemoryDto>> worldMemories() = 0;
  virtual state::Future<QList<BookDto>> worldBooks() = 0;
  // The offers of the week of `day` ("YYYY-MM-DD"), milestone, habit, lantern as offered.
  virtual state::Future<QList<ChallengeDto>> weekExpeditions(const QString &day) = 0;
  // The core refuses a challenge not on offer in that week.
  virtual state::Future<void> weekChooseExpedition(const QString &challengeId, const QString &day) = 0;
};

// The core's memories calls.
class CoreMemoriesBackend final : public MemoriesBackend {
 public:
  state::Future<QList<MemoryDto>> worldMemories() override;
  state::Future<QList<BookDto>> worldBooks() override;
  state::Future<QList<ChallengeDto>> weekExpeditions(const QString &day) override;
  state::Future<void> weekChooseExpedition(const QString &challengeId, const QString &day) override;
};

extern const state::Provider<std::shared_ptr<MemoriesBackend>> memoriesBackendProvider;
// Re-read on world changes.
extern const state::AsyncProvider<QList<MemoryDto>> worldMemoriesProvider;
// Re-read on task changes.
extern const state::AsyncProvider<QList<BookDto>> booksProvider;
// This week's offers: re-read on task or world changes and on a new day.
extern const state::AsyncProvider<QList<ChallengeDto>> expeditionsProvider;

// Whether there is anything to look back on: a memory, a book, or one of this week's
// expeditions chosen (a read still loading or failed counts as none).
bool anythingToRemember(const state::AsyncValue<QList<MemoryDto>> &memories,
                        const state::AsyncValue<QList<BookDto>> &books,
                        const state::AsyncValue<QList<ChallengeDto>> &expeditions);

// A spine's height (16 + 2 per day) and colour (brown toward gold by days / 7).
int spineHeight(std::uint32_t days);
QColor spineColor(std::uint32_t days);

class MemoriesPage : public QWidget {
  Q_OBJECT

 public:
  explicit MemoriesPage(QWidget *parent = nullptr);
  ~MemoriesPage() override;

 private:
  struct Parts;

  void render();
  void choose(const ChallengeDto &challenge);

  std::unique_ptr<Parts> _parts;
};

}  // namespace brimgorn::memories
