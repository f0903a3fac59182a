// What the account tests of the bridge share: the instrumented core library, one protocol test
// server for the program, its HTTP calls as the interface layer makes them, a store opened
// through the bridge on a temp file, and a watch over the core's log lines and freed blocks.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/storage/db.h"
#include "core/storage/key.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/protocol/bytes.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_http.h"
#include "tests/support/test_server.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::bridge {
inline void PrintTo(const FfiError &e, std::ostream *out) { *out << name(e.code) << " \"" << e.message << "\""; }
}  // namespace gornbrim::bridge

namespace gornbrim::testing::account_bridge {

namespace fn = bridge::fn;
using bridge::ErrorCode;
using bridge::SecretText;
using brimgorn::testing::TestServer;

inline CoreLibrary &core() { return CoreLibrary::instrumented(); }

inline std::int64_t now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// The errors the account functions share.
inline const bridge::FfiError malformed = bridge::FfiError::of(ErrorCode::invalid, "malformed server response");
inline const bridge::FfiError refused =
    bridge::FfiError::of(ErrorCode::invalid, "passphrase needs 7 characters and a special character");
inline const bridge::FfiError not_signed_in = bridge::FfiError::of(ErrorCode::notOpen, "not signed in");
inline const bridge::FfiError store_not_open = bridge::FfiError::of(ErrorCode::notOpen, "store is not open");

// A reply's error, or none for a value.
template <class T>
std::optional<bridge::FfiError> outcome(const Reply<T> &reply) {
  if (reply.ok()) return std::nullopt;
  return reply.error();
}

// One server for the program; each test uses e-mail addresses of its own.
inline TestServer &server() {
  static auto *running = new TestServer();
  return *running;
}

// An HTTP exchange with the server; a missing answer fails the test with status -1.
inline Exchange call(const QByteArray &method, const QString &path, const std::string &body = {},
                     const std::string &token = {}) {
  const qsizetype query = path.indexOf(QLatin1Char('?'));
  auto answer = http_exchange(server().url(), method, path.left(query), query < 0 ? QString() : path.mid(query + 1),
                              QByteArray::fromStdString(body), QByteArray::fromStdString(token), reply_wait);
  EXPECT_TRUE(answer) << "no answer to " << path.toStdString();
  return answer.value_or(Exchange{-1, {}});
}

// The body of a 2xx answer; any other status fails the test.
inline std::string answered(const Exchange &exchange) {
  EXPECT_TRUE(exchange.status >= 200 && exchange.status < 300)
      << "status " << exchange.status << ": " << exchange.body.toStdString();
  return exchange.body.toStdString();
}

inline std::string post(const QString &path, const std::string &body, const std::string &token = {}) {
  return answered(call("POST", path, body, token));
}
inline std::string get(const QString &path, const std::string &token) { return answered(call("GET", path, {}, token)); }

inline std::string email_body(const std::string &email) {
  return QJsonDocument(QJsonObject{{"email", QString::fromStdString(email)}})
      .toJson(QJsonDocument::Compact)
      .toStdString();
}
inline std::string prelogin(const std::string &email) { return post("/v1/auth/prelogin", email_body(email)); }
// Asks the server to mail a registration code, and reads it.
inline std::string mailed_code(const std::string &email) {
  post("/v1/auth/otp", email_body(email));
  return server().code(QString::fromStdString(email)).toStdString();
}

inline std::string server_url() { return server().url().toString().toStdString(); }

// A registration through the bridge, posted: the server's session reply and the recovery key's
// text. The flow stays pending for finish_sign_in. `typed` is the address as the user typed it.
struct Registered {
  std::string session;
  std::string recovery_key;
};
inline Registered register_account(const std::string &email, const std::string &passphrase,
                                   std::optional<std::string> typed = std::nullopt) {
  auto prepared = core().call<fn::prepare_register>({.email = typed.value_or(email),
                                                     .passphrase = SecretText(passphrase),
                                                     .otp = mailed_code(email),
                                                     .device_name = "Ana's Mac",
                                                     .platform = bridge::PlatformDto::macos});
  EXPECT_TRUE(prepared.ok()) << prepared.describe();
  if (!prepared.ok()) return {};
  return {post("/v1/auth/register", prepared.value().request), std::string(prepared.value().recovery_key.view())};
}

inline Reply<void> finish_sign_in(const std::string &reply) {
  return core().call<fn::finish_sign_in>({.server_url = server_url(), .session_json = reply});
}

// Opens the store file at `path` in the core (the core holds one open store at a time).
inline Reply<void> open_in_core(const std::filesystem::path &path, std::span<const std::uint8_t> key) {
  return core().call<fn::open_store>({.path = path.string(),
                                      .key = bridge::SecretBytes(std::vector<std::uint8_t>(key.begin(), key.end())),
                                      .zone = "UTC"});
}

// A key that must never be logged, raw and as the base64 the server bodies carry.
inline void add_key_secret(std::set<std::string> &secrets, std::span<const std::uint8_t> key) {
  secrets.insert(sync::serialize_bytes(key));
  secrets.emplace(key.begin(), key.end());
}

// The master and device keys of the vault the store file at `path` holds (none without one), read
// with the file opened directly.
inline std::set<std::string> vault_key_secrets(const std::filesystem::path &path,
                                               std::array<std::uint8_t, DbKey::size> key) {
  std::set<std::string> secrets;
  auto database = Database::open(path, DbKey::from_bytes(key));
  EXPECT_TRUE(database) << "the store file opens";
  if (!database) return secrets;
  auto store = Store::open(std::move(*database));
  EXPECT_TRUE(store) << "the store opens";
  if (!store) return secrets;
  auto row = store::vault(*store);
  EXPECT_TRUE(row) << "the vault row reads";
  if (row && *row) {
    add_key_secret(secrets, (*row)->master_key.bytes());
    add_key_secret(secrets, (*row)->device_key.bytes());
  }
  return secrets;
}

// The vault keys of the stores the current test made, gathered as each store goes.
inline std::set<std::string> &store_key_secrets() {
  static std::set<std::string> gathered;
  return gathered;
}

// A store file of the test's own, opened and closed through the bridge (one open at a time). As it
// goes, the core lets go of it and its vault's keys join store_key_secrets().
class BridgeStore {
 public:
  explicit BridgeStore(std::string name = "planner.db") : _path(_dir / name) {}
  ~BridgeStore() {
    if (!std::filesystem::exists(_path)) return;
    EXPECT_TRUE(core().call<fn::close_store>().ok());
    store_key_secrets().merge(vault_key_secrets(_path, TempStore::file_key()));
  }
  BridgeStore(const BridgeStore &) = delete;
  BridgeStore &operator=(const BridgeStore &) = delete;
  const std::filesystem::path &path() const { return _path; }
  void open() const { ASSERT_TRUE(open_in_core(_path, TempStore::file_key()).ok()); }

 private:
  TempDir _dir;
  std::filesystem::path _path;
};

// One sync request made over HTTP against `on` as the interface layer makes it, with the device's
// access token; status 0 when no answer came (which fails the test).
inline Exchange sync_exchange(TestServer &on, const QByteArray &token, const bridge::SyncCallDto &call) {
  const bool push = call.kind == bridge::SyncCallKind::push;
  std::optional<Exchange> answer =
      http_exchange(on.url(), push ? "POST" : "GET", push ? "/v1/sync/push" : "/v1/sync/pull",
                    push ? QString() : QStringLiteral("cursor=%1").arg(call.cursor),
                    QByteArray::fromStdString(call.body), token, reply_wait);
  EXPECT_TRUE(answer) << "the test server did not answer";
  return answer.value_or(Exchange{0, {}});
}

// Answers one request with what the server said.
inline void answer_sync_call(TestServer &on, const QByteArray &token, const bridge::SyncCallDto &call) {
  const Exchange got = sync_exchange(on, token, call);
  Reply<void> taken = core().call<fn::sync_reply>(
      {.id = call.id, .status = static_cast<std::uint16_t>(got.status), .body = got.body.toStdString()});
  EXPECT_TRUE(taken.ok()) << taken.describe();
}

// Answers every request of the stream from the server, in order: numbered from `first`, pulls
// without a body, pushes at cursor 0. The done item; a stream that ends without one fails the test.
inline bridge::SyncCallDto answer_sync(TestServer &on, const QByteArray &token, Stream<bridge::SyncCallDto> &stream,
                                       std::uint64_t first = 1) {
  for (std::uint64_t expected = first;; ++expected) {
    Reply<bridge::SyncCallDto> item = stream.next();
    if (!item.ok()) {
      ADD_FAILURE() << "the sync's stream ended with " << item.describe();
      return bridge::SyncCallDto{0, bridge::SyncCallKind::done, "(no item)", 0};
    }
    const bridge::SyncCallDto &call = item.value();
    if (call.kind == bridge::SyncCallKind::done) return call;
    EXPECT_EQ(call.id, expected);
    if (call.kind == bridge::SyncCallKind::pull) {
      EXPECT_EQ(call.body, "");
    } else {
      EXPECT_EQ(call.cursor, 0u);
    }
    answer_sync_call(on, token, call);
  }
}

// One whole sync of the store the core holds, answered from the server; the done item's report.
inline std::string sync_report(TestServer &on) {
  const QByteArray token = QByteArray::fromStdString(core().call<fn::access_token>().value());
  auto stream = core().open_stream<fn::run_sync>();
  EXPECT_TRUE(stream.started.ok()) << stream.started.describe();
  const std::string report = answer_sync(on, token, stream).body;
  EXPECT_TRUE(stream.next().closed());
  return report;
}

// The same against the program's server, the report read as JSON.
inline QJsonObject sync_through_server() {
  return QJsonDocument::fromJson(QByteArray::fromStdString(sync_report(server()))).object();
}

// In this process: how many secret blocks `step` freed, each of them checked zeroed.
inline std::size_t wiped_blocks(const std::function<void()> &step) {
  WipeRecorder recorder;
  step();
  EXPECT_TRUE(recorder.all_zeroed());
  return recorder.freed().size();
}

inline void close_store() { ASSERT_TRUE(core().call<fn::close_store>().ok()); }

// While it lives: the core's log lines in place of standard output, and the size of every block
// the bridge freed (its wiping free cleanses each block before the observer sees it). One at a time.
class CoreWatch {
 public:
  struct Freed {
    std::int64_t size;
  };

  CoreWatch() {
    {
      std::lock_guard lock(state().mutex);
      state().lines.clear();
      state().freed.clear();
    }
    core().set_log_sink(&collect_line);
    core().set_free_observer(&collect_free);
  }
  ~CoreWatch() {
    core().set_log_sink(nullptr);
    core().set_free_observer(nullptr);
  }
  CoreWatch(const CoreWatch &) = delete;
  CoreWatch &operator=(const CoreWatch &) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(state().mutex);
    return state().lines;
  }
  std::vector<Freed> freed() const {
    std::lock_guard lock(state().mutex);
    return state().freed;
  }
  void forget_freed() {
    std::lock_guard lock(state().mutex);
    state().freed.clear();
  }

  // Fails the test for every secret found in a log line.
  void expect_unlogged(const std::set<std::string> &secrets) const {
    for (const std::string &line : lines()) {
      for (const std::string &secret : secrets) {
        if (secret.empty()) continue;
        EXPECT_EQ(line.find(secret), std::string::npos) << "a secret was logged";
      }
    }
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<Freed> freed;
  };
  static State &state() {
    static State shared;
    return shared;
  }
  static void collect_line(std::int32_t, const char *text, std::int64_t length) {
    std::lock_guard lock(state().mutex);
    state().lines.emplace_back(text, static_cast<std::size_t>(length));
  }
  static void collect_free(const std::uint8_t *, std::int64_t length) {
    std::lock_guard lock(state().mutex);
    state().freed.push_back({length});
  }
};

// What went to the server or came from it that must never be logged: every bearer token, auth
// key, recovery proof and refresh token in the recorded requests, and every device's tokens.
inline std::set<std::string> secrets_on_the_wire(const TestServer &on, const std::vector<std::string> &emails) {
  std::set<std::string> secrets;
  for (const TestServer::Request &request : on.requests()) {
    const QByteArray bearer = request.header("authorization");
    if (bearer.startsWith("Bearer ")) secrets.insert(bearer.mid(7).toStdString());
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    for (const char *key : {"auth_key", "current_auth_key", "new_auth_key", "recovery_auth_key", "refresh_token",
                            "mk_pw", "mk_rk", "new_wrapped_mk_pw"}) {
      const QString value = body.value(QLatin1String(key)).toString();
      if (!value.isEmpty()) secrets.insert(value.toStdString());
    }
  }
  for (const std::string &email : emails) {
    const auto account = on.account(QString::fromStdString(email));
    if (!account) continue;
    for (const TestServer::Device &d : account->devices) {
      secrets.insert(d.accessToken.toStdString());
      secrets.insert(d.refreshToken.toStdString());
    }
  }
  return secrets;
}

// A JSON object's member, read from a request body the core wrote.
inline std::string member(const std::string &json, const char *key) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(json))
      .object()
      .value(QLatin1String(key))
      .toString()
      .toStdString();
}

// A test of the account functions: no store open and no flow pending at its start; the core's
// log watched throughout, and at its end free of every typed secret and of what crossed the wire
// for the test's accounts.
class AccountBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core().call<fn::close_store>().ok());
    ASSERT_TRUE(core().call<fn::cancel_sign_in>().ok());
    store_key_secrets().clear();
    watch.emplace();
  }
  void TearDown() override {
    EXPECT_TRUE(core().call<fn::close_store>().ok());
    std::set<std::string> secrets = secrets_on_the_wire(server(), emails);
    secrets.insert(typed_secrets.begin(), typed_secrets.end());
    secrets.insert(store_key_secrets().begin(), store_key_secrets().end());
    watch->expect_unlogged(secrets);
    watch.reset();
  }

  // Registers a new account; its address and recovery key join the secrets watched.
  Registered registered(const std::string &email, const std::string &passphrase,
                        std::optional<std::string> typed = std::nullopt) {
    emails.push_back(email);
    typed_secrets.insert(passphrase);
    Registered made = register_account(email, passphrase, std::move(typed));
    typed_secrets.insert(made.recovery_key);
    return made;
  }

  std::optional<CoreWatch> watch;
  std::vector<std::string> emails;
  std::set<std::string> typed_secrets;
};

}  // namespace gornbrim::testing::account_bridge
