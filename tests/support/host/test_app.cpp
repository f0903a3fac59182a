// A stand-in for the interface layer, built only for tests and copied as libApp.so beside a copy of
// brimgorn. It links nothing of the host: it reaches it only through the hub it is handed.
// It prints one line per event on stdout for tests that run the program, and answers questions
// on "brimgorn/test_app" for tests that run the host in their own process.

#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QVariantList>
#include <QVariantMap>

#include <cstdio>
#include <memory>

#include "host/app_entry.h"

namespace {

void say(const QString &line) {
  std::printf("%s\n", qUtf8Printable(line));
  std::fflush(stdout);
}

// Prints the window's geometry as the host's toolkit has it after every move and resize, so a test
// knows when the program has taken in a change made from outside.
class GeometryReport final : public QObject {
 public:
  explicit GeometryReport(QWidget &window) : QObject(&window), _window(window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == &_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
      const QRect g = _window.geometry();
      say(QStringLiteral("geometry %1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
    }
    return false;
  }

 private:
  QWidget &_window;
};

QString kindName(const brimgorn::ChannelReply &reply) {
  switch (reply.kind()) {
    case brimgorn::ChannelReply::Kind::Success:
      return QStringLiteral("success");
    case brimgorn::ChannelReply::Kind::Error:
      return QStringLiteral("error");
    case brimgorn::ChannelReply::Kind::NotImplemented:
      return QStringLiteral("notImplemented");
  }
  return {};
}

}  // namespace

extern "C" Q_DECL_EXPORT int brimgorn_app_start(int version, brimgorn::ChannelHub *hub, QMainWindow *window) {
  if (version != brimgorn::kAppEntryVersion) return 2;
  if (qEnvironmentVariableIsSet("GB_TEST_APP_FAIL")) return 7;

  auto *label = new QLabel(QStringLiteral("Brimgorn: interface layer stand-in"));
  label->setAlignment(Qt::AlignCenter);
  window->setCentralWidget(label);
  new GeometryReport(*window);

  auto lifecycle = std::make_shared<QVariantList>();
  hub->app().setMessageHandler(QString::fromLatin1(brimgorn::kLifecycleChannel),
                               [lifecycle](const QByteArray &message) {
                                 lifecycle->append(QString::fromUtf8(message));
                                 say(QStringLiteral("lifecycle %1").arg(QString::fromUtf8(message)));
                               });
  hub->app().setMethodHandler(
      QStringLiteral("brimgorn/test_app"),
      brimgorn::methodTable({
          {QStringLiteral("started"),
           [version, window](const QVariant &, brimgorn::ChannelResult result) {
             result.success(QVariantMap{{QStringLiteral("version"), version},
                                        {QStringLiteral("windowTitle"), window->windowTitle()}});
           }},
          {QStringLiteral("lifecycle"),
           [lifecycle](const QVariant &, brimgorn::ChannelResult result) { result.success(*lifecycle); }},
          {QStringLiteral("ask"),
           [hub](const QVariant &arguments, brimgorn::ChannelResult result) {
             // Calls the host on the channel and method named in the arguments, answers with what came back.
             const QVariantMap map = arguments.toMap();
             hub->app().invokeMethod(
                 map.value(QStringLiteral("channel")).toString(), map.value(QStringLiteral("method")).toString(),
                 map.value(QStringLiteral("arguments")),
                 [result](const brimgorn::ChannelReply &reply) { result.success(kindName(reply)); });
           }},
      }));
  say(QStringLiteral("started %1").arg(window->windowTitle()));
  return 0;
}
