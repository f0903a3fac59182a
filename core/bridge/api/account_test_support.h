// What the account tests of the bridge share: the instrumented core library, one protocol test
// server for the program, its HTTP calls as the interface layer makes them, a store opened
// through the bridge on a temp file, and a watch over the core's log lines and freed blocks.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http.h"
#include "tests/support/test_server.h"

namespace gornbrim::bridge {
inline void PrintTo(const FfiError &e, std::ostream *out) { *out << name(e.code) << " \"" << e.message << "\""; }
}  // namespace gornbrim::bridge

namespace gornbrim::testing::account_bridge {

namespace fn = bridge::fn;
using bridge::ErrorCode;
using bridge::SecretText;
using brimgorn::testing::TestServer;

inline CoreLibrary &core() { return CoreLibrary::instrumented(); }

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
                              QByteArray::fromStdString(body), QByteArray::fromStdString(token), sync::answer_wait);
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

constexpr std::uint8_t store_key_fill = 0x5A;
inline bridge::SecretBytes store_key() { return bridge::SecretBytes(std::vector<std::uint8_t>(32, store_key_fill)); }

// A store file of the test's own, opened and closed through the bridge (one open at a time).
class BridgeStore {
 public:
  explicit BridgeStore(std::string name = "planner.db") : _path(_dir / name) {}
  const std::filesystem::path &path() const { return _path; }
  void open() const {
    ASSERT_TRUE(core().call<fn::open_store>({.path = _path.string(), .key = store_key(), .zone = "UTC"}).ok());
  }

 private:
  TempDir _dir;
  std::filesystem::path _path;
};

inline void close_store() { ASSERT_TRUE(core().call<fn::close_store>().ok()); }

// While it lives: the core's log lines in place of standard output, and the size of every block
// the bridge freed with whether it was all zeros when it went. One at a time.
class CoreWatch {
 public:
  struct Freed {
    std::int64_t size;
    bool wiped;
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
  static void collect_free(const std::uint8_t *block, std::int64_t length) {
    const bool wiped = std::all_of(block, block + length, [](std::uint8_t b) { return b == 0; });
    std::lock_guard lock(state().mutex);
    state().freed.push_back({length, wiped});
  }
};

// What went to the server or came from it that must never be logged: every bearer token, auth
// key, recovery proof and refresh token in the recorded requests, and every device's tokens.
inline std::set<std::string> secrets_on_the_wire(const std::vector<std::string> &emails) {
  std::set<std::string> secrets;
  for (const TestServer::Request &request : server().requests()) {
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
    const auto account = server().account(QString::fromStdString(email));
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

}  // namespace gornbrim::testing::account_bridge
