/*
 * Runs a sound server as a child process and records its sink's monitor with a second child,
 * parec. The constructor writes the server's script into the temp folder, starts the daemon in an
 * environment of its own and polls until the server answers; only then does it point this
 * process's PULSE_SERVER at the socket. A Recording turns parec's raw bytes into samples when it
 * is asked for them. Waiting for the server and for samples both run the Qt event loop.
 */
#include "tests/support/pulse_audio.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <sys/prctl.h>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace brimgorn::testing {
namespace {

// Shared by the server's script and the recorder, which listens to this name with ".monitor"
// added.
constexpr const char *sinkName = "focus_test";

QString pathText(const std::filesystem::path &path) { return QString::fromStdString(path.string()); }

// Must be called before start(): the modifier runs in the child ahead of the program. The kernel
// then kills the child when its parent dies, which covers a crash that skips the destructors.
void endWithParent(QProcess &process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks the process to stop and kills it if it is still there after 3 seconds. Does nothing for a
// process that never started or has already ended.
void end(QProcess &process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(3000);
  }
}

// A pactl that cannot start, takes over 3 seconds, crashes or exits with another code than 0
// counts as no answer.
bool serverAnswers(const QString &server) {
  QProcess info;
  info.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + server, QStringLiteral("info")});
  return info.waitForFinished(3000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
}

}  // namespace

std::optional<std::string> PulseAudio::missing() {
  for (const char *program : {"pulseaudio", "pactl", "parec"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
      return std::string("a private sound server needs ") + program +
             " (pulseaudio, pulseaudio-utils; scripts/setup installs them)";
    }
  }
  return std::nullopt;
}

PulseAudio::PulseAudio() {
  const std::filesystem::path runtime = _dir / "runtime";
  std::filesystem::create_directories(runtime);
  const std::filesystem::path socket = runtime / "native";
  const std::filesystem::path script = _dir / "default.pa";
  {
    // The block closes the stream, so the whole script is on disk before the daemon reads it.
    std::ofstream out(script);
    out << "load-module module-null-sink sink_name=" << sinkName << " rate=22050 channels=1 format=s16le\n"
        << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n"
        << "set-default-sink " << sinkName << "\n";
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), pathText(_dir.path()));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), pathText(runtime));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), pathText(_dir / "config"));
  environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), pathText(runtime / "pulse"));
  environment.insert(QStringLiteral("PULSE_STATE_PATH"), pathText(_dir / "state"));
  // Inherited values would point the child at the surrounding session's sound server and bus.
  environment.remove(QStringLiteral("PULSE_SERVER"));
  environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  _daemon.setProcessEnvironment(environment);
  _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  endWithParent(_daemon);
  // -n: none of the system's default modules (no real device, no volume restoring); the script
  // above is the whole server.
  _daemon.start(
      QStringLiteral("pulseaudio"),
      {QStringLiteral("-n"), QStringLiteral("-F"), pathText(script), QStringLiteral("--daemonize=no"),
       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
       QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error")});
  _server = QStringLiteral("unix:") + pathText(socket);
  // The socket's file can exist before the server is ready, so pactl has the last word. It is run
  // only once the daemon is up and the file is there, as each try costs a process.
  const bool up = _daemon.waitForStarted(5000) && QTest::qWaitFor(
                                                      [this] {
                                                        return _daemon.state() == QProcess::Running &&
                                                               std::filesystem::exists(_dir / "runtime" / "native") &&
                                                               serverAnswers(_server);
                                                      },
                                                      10000);
  // A constructor that throws gets no destructor call, so the daemon is ended here. PULSE_SERVER
  // has not been touched yet and needs no restoring.
  if (!up) {
    end(_daemon);
    throw std::runtime_error("the private PulseAudio did not start");
  }
  _previousServer = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", _server.toUtf8());
}

PulseAudio::~PulseAudio() {
  // qgetenv gives an empty array for an unset variable, so empty here means there is nothing to
  // put back.
  if (_previousServer.isEmpty()) {
    qunsetenv("PULSE_SERVER");
  } else {
    qputenv("PULSE_SERVER", _previousServer);
  }
  end(_daemon);
}

PulseAudio::Recording::Recording(const QString &server) {
  endWithParent(_parec);
  _parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _parec.start(QStringLiteral("parec"),
               {QStringLiteral("--server=") + server,
                QStringLiteral("--device=") + QLatin1String(sinkName) + QStringLiteral(".monitor"),
                QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=22050"),
                QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
  if (!_parec.waitForStarted(5000)) throw std::runtime_error("parec did not start");
  // A started process is not yet a connected stream; the first sample shows that sound is coming
  // through.
  waitFor(1);
}

PulseAudio::Recording::~Recording() { end(_parec); }

// Takes in what parec has written since the last call. The reference is to the growing vector
// itself, so a later call may add to it and invalidate iterators into it.
const std::vector<std::int16_t> &PulseAudio::Recording::samples() {
  _pending += _parec.readAllStandardOutput();
  // A read can end in the middle of a sample: 5 pending bytes give 2 samples, and the fifth byte
  // stays for the next call.
  const qsizetype whole = _pending.size() / 2;
  for (qsizetype i = 0; i < whole; ++i)
    _samples.push_back(qFromLittleEndian<std::int16_t>(_pending.constData() + 2 * i));
  _pending.remove(0, 2 * whole);
  return _samples;
}

const std::vector<std::int16_t> &PulseAudio::Recording::waitFor(std::size_t count, std::chrono::milliseconds limit) {
  // The event loop has to run here, since that is how QProcess gathers the output that samples()
  // reads. More than `count` samples may be there at the end.
  if (!QTest::qWaitFor([this, count] { return samples().size() >= count; }, static_cast<int>(limit.count()))) {
    throw std::runtime_error("the recording did not reach its length in time");
  }
  return _samples;
}

}  // namespace brimgorn::testing
