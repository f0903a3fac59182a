/*
 * Runs the cache against a temporary folder with a tiny two-tune enumeration, and checks when it
 * renders, on which thread, what it leaves on the disk and what it logs. The fixture's render
 * function reports through a shared log that the test reads after awaiting the future. Some tests
 * plant files before making the cache; others break the render or the folder and compare the debug
 * lines word for word.
 */
#include "app/src/services/music_cache/cache.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/src/services/music_cache/wav.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

namespace brimgorn {
namespace {

namespace fs = std::filesystem;

enum class TestTune { valley, valleyMorning };

// One name begins with the other, so a stale-file match on the bare name would catch both tunes.
std::string_view testTuneName(TestTune tune) { return tune == TestTune::valley ? "valley" : "valleyMorning"; }

std::vector<double> testTuneSamples(TestTune tune) {
  return tune == TestTune::valley ? std::vector<double>{0.25, -0.5, 1.0} : std::vector<double>{0.1};
}

// What the render function saw, shared with the copies the worker runs.
struct RenderLog {
  // Atomic because the worker's thread writes what the test's thread reads.
  std::atomic<int> count = 0;
  // This flag and the next start at the value the tests expect, and a render on the wrong thread
  // flips them for good.
  std::atomic<bool> onEventLoopThread = false;
  std::atomic<bool> onMusicRenderThread = true;
  std::atomic<bool> fail = false;
};

// The debug lines written while it lives.
class CacheLogLines {
 public:
  CacheLogLines() {
    lines().clear();
    // Qt takes a plain function pointer here, so the lambda can't capture, and the lines live in a
    // static that the constructor empties for each new use.
    _previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { lines().push_back(message); });
  }
  ~CacheLogLines() { qInstallMessageHandler(_previous); }
  static std::vector<QString> &lines() {
    static std::vector<QString> kept;
    return kept;
  }

 private:
  QtMessageHandler _previous;
};

class MusicCacheTest : public ::testing::Test {
 protected:
  // MusicCache can't be copied or moved, so it has to be returned as a temporary, built directly
  // in the caller's variable. An empty `directory` means the fixture's own root.
  MusicCache<TestTune> makeCache(CacheDirectory directory = {}) {
    if (!directory) directory = [root = QString::fromStdString(_root.path().string())] { return root; };
    return MusicCache<TestTune>(
        "world_music",
        [log = _log](TestTune tune) {
          ++log->count;
          if (QThread::currentThread() == QCoreApplication::instance()->thread()) log->onEventLoopThread = true;
          // Room for the longest Linux thread name, 15 characters and the terminator.
          char name[16] = {};
          ::pthread_getname_np(::pthread_self(), name, sizeof name);
          if (std::string(name) != "music-render") log->onMusicRenderThread = false;
          if (log->fail) throw std::invalid_argument("a chord outside the table");
          return testTuneSamples(tune);
        },
        testTuneName, std::move(directory));
  }

  fs::path folder() const { return _root.path() / "world_music"; }
  fs::path fileOf(std::string_view name) const { return folder() / name; }
  void put(std::string_view name, const QByteArray &bytes) const {
    fs::create_directories(folder());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a cache looks at it.
    std::ofstream(fileOf(name), std::ios::binary).write(bytes.data(), bytes.size());
  }
  // A missing file reads as empty bytes, the same as an empty one.
  QByteArray read(std::string_view name) const {
    QFile file(QString::fromStdString(fileOf(name).string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder())) names.insert(entry.path().filename().string());
    return names;
  }

  gornbrim::testing::TempDir _root;
  std::shared_ptr<RenderLog> _log = std::make_shared<RenderLog>();
};

TEST_F(MusicCacheTest, RendersOnTheWorkerAndKeepsTheFile) {
  auto cache = makeCache();
  EXPECT_EQ(cache.fileName(TestTune::valleyMorning), "valleyMorning-v1.wav");

  const auto first = cache.file(TestTune::valley);
  EXPECT_FALSE(first.isSettled());  // never rendered on the caller's turn
  const auto path = testing::await(first);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(fs::path(path->toStdString()), fileOf("valley-v1.wav"));
  EXPECT_EQ(read("valley-v1.wav"), synth::wav(testTuneSamples(TestTune::valley)));
  EXPECT_EQ(entries(), std::set<std::string>{"valley-v1.wav"});
  EXPECT_EQ(_log->count, 1);
  EXPECT_FALSE(_log->onEventLoopThread);
  EXPECT_TRUE(_log->onMusicRenderThread);

  // The file is there now: the answer comes at once, without a render.
  const auto again = cache.file(TestTune::valley);
  ASSERT_TRUE(again.isSettled());
  EXPECT_EQ(again.get(), path);
  EXPECT_EQ(_log->count, 1);
}

TEST_F(MusicCacheTest, TwoEarlyRequestsRenderOnceAndGetTheSameFile) {
  auto cache = makeCache();
  const auto first = cache.file(TestTune::valley);
  const auto second = cache.file(TestTune::valley);
  const auto other = cache.file(TestTune::valleyMorning);
  EXPECT_EQ(testing::await(first), testing::await(second));
  ASSERT_TRUE(testing::await(first).has_value());
  ASSERT_TRUE(testing::await(other).has_value());
  EXPECT_EQ(_log->count, 2);  // one for each tune
}

TEST_F(MusicCacheTest, AfterOneCompletesTheNextRequestLooksAtTheDiskAgain) {
  auto cache = makeCache();
  ASSERT_TRUE(testing::await(cache.file(TestTune::valley)).has_value());
  // Removed behind the cache's back: an answer remembered in memory would still name the missing
  // file, and the count would stay at 1.
  fs::remove(fileOf("valley-v1.wav"));
  ASSERT_TRUE(testing::await(cache.file(TestTune::valley)).has_value());
  EXPECT_EQ(_log->count, 2);
  EXPECT_EQ(read("valley-v1.wav"), synth::wav(testTuneSamples(TestTune::valley)));
}

TEST_F(MusicCacheTest, RendersAgainUnlessTheFileIsAWholeWavOfOurs) {
  const QByteArray whole = synth::wav(std::vector<double>{0.5, 0.5, -0.5, 0.0});
  QByteArray otherFormat = whole;
  // Bytes 22 and 23 of a WAV header hold the channel count, low byte first. The length stays
  // right, so the header comparison has to reject this one.
  otherFormat[22] = 2;  // two channels
  QByteArray cutShort = whole;
  // 44 + 8 bytes become 50, which fits a header for 3 samples, not the 4 this one states.
  cutShort.chop(2);  // the header still counts four samples
  QByteArray oddLength = synth::wav(std::vector<double>{0.5, 0.5});
  // 44 + 4 + 1 = 49 bytes leave an odd 5 after the header, so the size alone rejects it.
  oddLength.append('\0');
  struct Case {
    const char *what;
    QByteArray content;
    bool kept;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"a whole file of ours", whole, true},
           {"a header alone (44 bytes)", synth::wavHeader(0), false},
           {"a loop cut short", cutShort, false},
           {"a stray byte at the end", oddLength, false},
           {"another format", otherFormat, false},
           {"no WAV at all", QByteArray(100, 'x'), false},
       }) {
    SCOPED_TRACE(c.what);
    put("valley-v1.wav", c.content);
    // The log is shared by all the cases, so each one compares the difference.
    const int before = _log->count;
    auto cache = makeCache();
    ASSERT_TRUE(testing::await(cache.file(TestTune::valley)).has_value());
    EXPECT_EQ(_log->count - before, c.kept ? 0 : 1);
    // A kept file must still have its planted samples, which differ from those the render gives; a
    // rejected one must have been replaced.
    EXPECT_EQ(read("valley-v1.wav"), c.kept ? c.content : synth::wav(testTuneSamples(TestTune::valley)));
  }
}

TEST_F(MusicCacheTest, RemovesTheTunesOlderVersionsAndLeftoversOnly) {
  put("valley-v0.wav", synth::wav(std::vector<double>{0.5}));
  put("valley-v1.wav.part", QByteArray(10, 'x'));
  put("valleyMorning-v1.wav", synth::wav(std::vector<double>{0.2}));
  put("valleyMorning-v0.wav", synth::wav(std::vector<double>{0.2}));
  // No dash follows the tune's name here, so the file isn't one of the tune's versions.
  put("valley.txt", "kept");
  auto cache = makeCache();
  ASSERT_TRUE(testing::await(cache.file(TestTune::valley)).has_value());
  // Both valleyMorning files stay, the old version too, because that tune was not requested.
  EXPECT_EQ(entries(),
            (std::set<std::string>{"valley-v1.wav", "valleyMorning-v1.wav", "valleyMorning-v0.wav", "valley.txt"}));
  EXPECT_EQ(read("valley-v1.wav"), synth::wav(testTuneSamples(TestTune::valley)));
}

TEST_F(MusicCacheTest, AFailedRenderGivesNothingWritesNothingAndSaysItsType) {
  CacheLogLines log;
  auto cache = makeCache();
  _log->fail = true;
  EXPECT_EQ(testing::await(cache.file(TestTune::valley)), std::nullopt);
  // The folder itself exists, since it is created before the render starts; `entries` would throw
  // without it.
  EXPECT_EQ(entries(), std::set<std::string>{});
  EXPECT_EQ(CacheLogLines::lines(), std::vector<QString>{"world_music not made: std::invalid_argument"});

  // Nothing is retried, but the next request tries again.
  _log->fail = false;
  EXPECT_TRUE(testing::await(cache.file(TestTune::valley)).has_value());
  // The count goes up before the throw, so the failed render is one of the two.
  EXPECT_EQ(_log->count, 2);
}

TEST_F(MusicCacheTest, ACacheDestroyedDuringARenderLeavesItsWaitersWithNothing) {
  CacheLogLines log;
  // Starts out holding a path, if an empty one, so the nullopt expected below can come only from
  // the cache.
  state::Future<std::optional<QString>> answer = state::Future<std::optional<QString>>::ready(QString());
  {
    auto cache = makeCache();
    answer = cache.file(TestTune::valley);
  }
  // No event loop turn has run since the request: destroying the cache settles the future itself.
  ASSERT_TRUE(answer.isSettled());
  EXPECT_EQ(answer.get(), std::nullopt);
  // Silent because `_pending` is already gone when the broken promise reaches the handler.
  EXPECT_EQ(CacheLogLines::lines(), std::vector<QString>{});
  QCoreApplication::processEvents();  // a result still queued went with the cache
}

TEST_F(MusicCacheTest, AFolderThatCannotBeMadeIsNamedByItsErrorCode) {
  std::ofstream(_root.path() / "plain_file") << "not a folder";
  struct Case {
    QString root;
    QString line;
  };
  // The first root is a file, so creating a folder below it fails in the system call; the empty
  // root is turned down by the cache itself before any such call.
  for (const Case &c : std::initializer_list<Case>{
           {QString::fromStdString((_root.path() / "plain_file").string()),
            "world_music not made: std::errc::not_a_directory"},
           {QString(), "world_music not made: std::errc::no_such_file_or_directory"},
       }) {
    SCOPED_TRACE(c.line.toStdString());
    CacheLogLines log;
    auto cache = makeCache([root = c.root] { return root; });
    const auto answer = cache.file(TestTune::valley);
    // Both failures come before the worker is used, so the answer is there without awaiting, and
    // the count below stays at 0.
    ASSERT_TRUE(answer.isSettled());
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_EQ(CacheLogLines::lines(), std::vector<QString>{c.line});
  }
  EXPECT_EQ(_log->count, 0);
}

}  // namespace
}  // namespace brimgorn
