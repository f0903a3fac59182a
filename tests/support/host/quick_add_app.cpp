// A test interface layer for quick add from anywhere, on the real bridge client and core. Copied
// as libApp.so beside a copy of brimgorn and libgornbrim_ffi.so. It opens the store at
// GB_QA_STORE with the key GB_QA_KEY (hex), creates a list, unlocks the quick-add host and
// configures it with ⌃⌥Space and the texts of GB_QA_LANGUAGE ("en" or "vi"); it answers "add" as
// the interface layer does: the trimmed line as a new task in the first list, false on any failure.
// It prints one line per event on stdout and takes commands on stdin, one a line:
//   setHotKey <key code> <modifiers>   configure <en|vi>

#include <QLabel>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "host/app_entry.h"

namespace {

using namespace brimgorn;
using namespace brimgorn::bridge;

constexpr char kChannel[] = "brimgorn/quick_add";

void say(const QString &line) {
  std::printf("%s\n", qUtf8Printable(line));
  std::fflush(stdout);
}

QString why(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

QVariantMap labels(const QString &language) {
  const QString shortcut = QString::fromUtf8("⌃⌥Space");
  if (language == QLatin1String("vi")) {
    return {{"quickAdd", QString::fromUtf8("Thêm việc nhanh (%1)").arg(shortcut)},
            {"open", QString::fromUtf8("Mở Brimgorn")},
            {"quit", QString::fromUtf8("Thoát Brimgorn")},
            {"placeholder", QString::fromUtf8("Bạn cần làm gì?")}};
  }
  return {{"quickAdd", QStringLiteral("Quick Add (%1)").arg(shortcut)},
          {"open", QStringLiteral("Open Brimgorn")},
          {"quit", QStringLiteral("Quit Brimgorn")},
          {"placeholder", QStringLiteral("What do you need to do?")}};
}

void ask(ChannelHub *hub, const QString &method, const QVariant &arguments) {
  hub->app().invokeMethod(kChannel, method, arguments, [method](const ChannelReply &reply) {
    if (reply.isSuccess()) {
      say(QStringLiteral("%1 %2").arg(method, reply.value().toBool() ? "true" : "false"));
    } else {
      say(QStringLiteral("%1 failed %2").arg(method, reply.errorCode()));
    }
  });
}

void configure(ChannelHub *hub, const QString &language) {
  ask(hub, QStringLiteral("configure"),
      QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", labels(language)}});
}

// The interface layer's "add": the line unparsed, in the first list.
void add(const QVariant &argument, ChannelResult result) {
  const QString text = argument.typeId() == QMetaType::QString ? argument.toString().trimmed() : QString();
  if (text.isEmpty()) {
    result.success(false);
    return;
  }
  app::getLists()
      .then([text](const QList<ListDto> &lists) {
        if (lists.isEmpty()) throw std::runtime_error("no lists");
        return app::createTask(lists.first().id, text);
      })
      .onSettled([text, result](const state::Future<TaskDto> &done) {
        if (done.hasError()) {
          say(QStringLiteral("add failed %1").arg(why(done.error())));
          result.success(false);
          return;
        }
        say(QStringLiteral("added %1").arg(text));
        result.success(true);
      });
}

// Commands from the test, a line at a time.
class Commands final : public QObject {
 public:
  Commands(QObject *parent, ChannelHub *hub) : QObject(parent), _hub(hub), _notifier(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&_notifier, &QSocketNotifier::activated, this, [this] { read(); });
  }

 private:
  void read() {
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      _notifier.setEnabled(false);
      return;
    }
    _pending.append(buffer, n);
    for (qsizetype end; (end = _pending.indexOf('\n')) >= 0;) {
      const QStringList words = QString::fromUtf8(_pending.left(end)).split(' ', Qt::SkipEmptyParts);
      _pending.remove(0, end + 1);
      if (words.size() == 3 && words[0] == QLatin1String("setHotKey")) {
        ask(_hub, words[0], QVariantMap{{"keyCode", words[1].toLongLong()}, {"modifiers", words[2].toLongLong()}});
      } else if (words.size() == 2 && words[0] == QLatin1String("configure")) {
        configure(_hub, words[1]);
      } else {
        say(QStringLiteral("unknown command"));
      }
    }
  }

  ChannelHub *_hub;
  QSocketNotifier _notifier;
  QByteArray _pending;
};

}  // namespace

extern "C" Q_DECL_EXPORT int brimgorn_app_start(int version, ChannelHub *hub, QMainWindow *window) {
  if (version != kAppEntryVersion) return 2;
  auto *label = new QLabel(QStringLiteral("Brimgorn: quick-add test interface"));
  label->setAlignment(Qt::AlignCenter);
  window->setCentralWidget(label);
  new Commands(window, hub);

  hub->app().setMethodHandler(kChannel, [](const MethodCall &call, ChannelResult result) {
    if (call.method == QLatin1String("add")) {
      add(call.arguments, std::move(result));
    } else {
      result.success();
    }
  });

  const QString path = qEnvironmentVariable("GB_QA_STORE");
  const SecretBytes key(QByteArray::fromHex(qgetenv("GB_QA_KEY")));
  const QString language = qEnvironmentVariable("GB_QA_LANGUAGE", QStringLiteral("en"));
  CoreBridge::shared()
      .init()
      .then([path, key] { return app::openStore(path, key, QStringLiteral("UTC")); })
      .then([] { return app::createList(QStringLiteral("Errands")); })
      .onSettled([hub, language](const state::Future<ListDto> &done) {
        if (done.hasError()) {
          say(QStringLiteral("start failed %1").arg(why(done.error())));
          return;
        }
        say(QStringLiteral("list %1").arg(done.get().id));
        hub->app().invokeMethod(kChannel, QStringLiteral("setLocked"), false);
        configure(hub, language);
      });
  say(QStringLiteral("started"));
  return 0;
}
