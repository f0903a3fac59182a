// Secret pages on a fake host: the process-wide count, and the note that shows nothing where no
// protection exists.
#include "app/src/ui/lock/secure_page.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

#include "app/l10n/app_localizations.h"
#include "app/src/services/testing/fake_secure_host.h"

namespace brimgorn {
namespace {

using testing::FakeSecureHost;

// The hub posts a call to the host and its answer back: a few turns deliver both.
void deliverHostCalls() {
  // A single pass may handle only the call, with the answer posted for a later one, so the loop
  // runs a fixed four passes and does not wait for any condition.
  for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
}

TEST(SecureScreenCount, OnlyTheFirstPageToOpenAndTheLastToCloseTellTheHost) {
  FakeSecureHost host;
  // Declared after the host and so destroyed before it, as a SecureScreen uses the host once more
  // when it closes.
  std::unique_ptr<SecureScreen> first, second;
  struct Step {
    const char *what;
    std::function<void()> act;
    int open;
    QStringList sent;
  };
  // The steps form one story: each starts from the pages the previous one left open. The last
  // leaves the count at zero, which matters because the count outlives the test.
  const std::vector<Step> steps{
      {"first opens",
       [&] { first = std::make_unique<SecureScreen>(host.app(), new QLabel("key")); },
       1,
       {"setSecure:true"}},
      {"second opens over it", [&] { second = std::make_unique<SecureScreen>(host.app(), new QLabel("code")); }, 2, {}},
      {"second closes", [&] { second.reset(); }, 1, {}},
      {"first closes", [&] { first.reset(); }, 0, {"setSecure:false"}},
      {"a page opens again",
       [&] { first = std::make_unique<SecureScreen>(host.app(), new QLabel("key")); },
       1,
       {"setSecure:true"}},
      {"and closes", [&] { first.reset(); }, 0, {"setSecure:false"}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    // Cleared before each step, so that `sent` lists the calls of that step alone; an empty list
    // means the host heard nothing.
    host.calls.clear();
    step.act();
    deliverHostCalls();
    EXPECT_EQ(SecureScreen::openCount(), step.open);
    EXPECT_EQ(host.calls, step.sent);
  }
}

TEST(SecureScreenNoteTest, ShowsNothingOnLinuxAndSpeaksOfTheOpenPageElsewhere) {
  QWidget page;
  page.setLocale(QLocale("en"));
  auto *note = new SecureScreenNote(&page);
  page.resize(400, 200);
  page.show();
  // The constructor hid the note explicitly, so showing its parent does not bring it up.
  EXPECT_FALSE(note->isVisible());
  EXPECT_EQ(note->height(), 0);
  EXPECT_TRUE(note->findChildren<QLabel *>().isEmpty());

  // text() is static and needs no note, so the wording is checked here even though the note stays
  // empty.
  const QString en = SecureScreenNote::text(l10n::lookupAppLocalizations(QLocale("en")));
  const QString vi = SecureScreenNote::text(l10n::lookupAppLocalizations(QLocale("vi")));
  EXPECT_TRUE(en.startsWith("While this page is open")) << en.toStdString();
  EXPECT_TRUE(vi.startsWith(QString::fromUtf8("Khi trang này đang mở"))) << vi.toStdString();
  for (const QString &text : {en, vi}) {
    EXPECT_FALSE(text.contains("quit") || text.contains(QString::fromUtf8("thoát"))) << text.toStdString();
  }
}

}  // namespace
}  // namespace brimgorn
