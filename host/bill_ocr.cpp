/*
 * Answers "read" calls by running one helper process for each and turning its JSON output into
 * channel values. The handler checks the arguments, read() starts the process and its timer and
 * returns at once, and the answer is sent later from a signal of the process. Each read keeps its
 * state in its own process object and the lambdas' captures, so reads do not affect one another.
 */
#include "host/bill_ocr.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace brimgorn::host::BillOcr {
namespace {

const QString kUnreadable = QStringLiteral("unreadable");

// The helper's answer as channel values, or nothing when it is not a list of lines.
std::optional<QVariantList> linesFrom(const QByteArray &output) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(output, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QVariantList lines;
  for (const QJsonValue &value : document.array()) {
    // An element that is not an object becomes an empty one here and fails the text check below.
    // One bad line rejects the whole answer, while an empty array passes as a list of no lines.
    const QJsonObject line = value.toObject();
    if (!line.value(QStringLiteral("text")).isString()) return std::nullopt;
    QVariantMap map{{QStringLiteral("text"), line.value(QStringLiteral("text")).toString()}};
    for (const char *key : {"x", "y", "w", "h", "conf"}) {
      const QString name = QString::fromLatin1(key);
      if (!line.value(name).isDouble()) return std::nullopt;
      map.insert(name, line.value(name).toDouble());
    }
    lines.append(map);
  }
  return lines;
}

void read(const QString &helper, const QString &path, std::chrono::milliseconds limit, ChannelResult result) {
  // Owned by the application, so a helper still running when the program ends is ended with it.
  auto *process = new QProcess(QCoreApplication::instance());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
  process->setProcessEnvironment(environment);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());

  // A child of the process, so it is deleted with it and cannot fire for a helper that is gone.
  auto *limiter = new QTimer(process);
  limiter->setSingleShot(true);
  QObject::connect(limiter, &QTimer::timeout, process, [process] {
    qWarning("brimgorn: text recognition ran out of time");
    process->kill();
  });
  // A helper that fails to start never finishes; one that starts always does, killed or not.
  QObject::connect(process, &QProcess::errorOccurred, process, [process, result](QProcess::ProcessError error) {
    // A crash or a kill raises this signal and finished as well. Without this return such a read
    // would be answered twice.
    if (error != QProcess::FailedToStart) return;
    qWarning("brimgorn: the text recognition helper cannot start: %s", qUtf8Printable(process->errorString()));
    result.error(kUnreadable);
    // Deferred, because the process is still emitting its signal, and if start() itself reports
    // the failure, the line after it still uses the timer.
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, result](int exitCode, QProcess::ExitStatus status) {
    std::optional<QVariantList> lines;
    // After a kill at the time limit the status is CrashExit, so the output is not looked at and
    // lines stays empty.
    if (status == QProcess::NormalExit && exitCode == 0) lines = linesFrom(process->readAllStandardOutput());
    if (lines) {
      result.success(*lines);
    } else {
      result.error(kUnreadable);
    }
    process->deleteLater();
  });
  // The path goes as one argument with no shell between, so spaces and quotes in it need no
  // escaping.
  process->start(helper, {path});
  limiter->start(limit);
}

}  // namespace

void install(ChannelMessenger &host, const QString &helper, std::chrono::milliseconds limit) {
  host.setMethodHandler(
      QString::fromLatin1(kChannel),
      methodTable({{QStringLiteral("read"), [helper, limit](const QVariant &arguments, ChannelResult result) {
                      const QVariant path = arguments.toMap().value(QStringLiteral("path"));
                      // The types are compared exactly because QVariant converts freely: a number
                      // 7 under "path" would otherwise become the text "7".
                      if (arguments.typeId() != QMetaType::QVariantMap || path.typeId() != QMetaType::QString) {
                        result.notImplemented();
                        return;
                      }
                      read(helper, path.toString(), limit, std::move(result));
                    }}}));
}

}  // namespace brimgorn::host::BillOcr
