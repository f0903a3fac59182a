// The sync server a test of the sync run or the account flows talks to, written once for both:
// the vault model answering in process (the sanitizer builds, where no Qt is built) or the
// protocol test server over HTTP (the main build). Which one start_sync_server() makes is the
// choice of the library the test program links: gb_sync_in_process or gb_sync_over_http.
// A test reaches the server's state and knobs through the model it is, and sends requests as a
// client would through exchange(); devices are stores signed in to the server's vault, each with
// a transport under its token. Thread-safe as the model is: one exchange per calling thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/sync_support.h"
#include "core/sync/run/transport.h"
#include "tests/support/temp_store.h"
#include "tests/support/vault_model.h"

namespace gornbrim::testing {

// An answer as a client sees it: the HTTP status and body, status 0 when no HTTP answer came
// (a connection dropped or cut short of its length).
struct Answer {
  int status = 0;
  std::string body;
};

class SyncServer : public VaultModel {
 public:
  virtual ~SyncServer() = default;

  // What a signed-in store records as its server.
  virtual std::string url() const = 0;
  // One call as a client makes it, with the bearer `token` unless it is empty; none when no answer
  // came within `wait`.
  virtual std::optional<Answer> exchange(std::string_view method, std::string_view path, std::string_view query,
                                         std::string_view body, std::string_view token,
                                         std::chrono::milliseconds wait = sync::answer_wait) = 0;
  // How many sends a drop fault must meet to fail one call: Qt's HTTP client sends a request
  // once more when the connection closes before any answer; in process there is one send.
  virtual int sends_on_drop() const = 0;
};

// A server of the kind the program links, fresh.
std::unique_ptr<SyncServer> start_sync_server();

// The model answering in process, its faults carried out as their outcomes: a drop or a cut
// body is no answer (status 0), an unframed cut is half the body, a delay answers at once.
class MemoryServer final : public SyncServer {
 public:
  std::string url() const override { return "http://vault-model.invalid"; }
  std::optional<Answer> exchange(std::string_view method, std::string_view path, std::string_view query,
                                 std::string_view body, std::string_view token,
                                 std::chrono::milliseconds wait = sync::answer_wait) override;
  int sends_on_drop() const override { return 1; }
};

// The sync run's transport over a server's exchange, under one device's token.
class ServerTransport final : public sync::Transport {
 public:
  ServerTransport(SyncServer &server, std::string access_token) : _server(&server), _token(std::move(access_token)) {}

  void set_access_token(std::string token) { _token = std::move(token); }

  // POST "/v1/sync/push".
  std::expected<sync::api::PushResponse, sync::SyncError> push(const sync::api::PushRequest &request) override;
  // GET "/v1/sync/pull?cursor=N".
  std::expected<sync::PullResponse, sync::SyncError> pull(std::uint64_t cursor) override;

 private:
  SyncServer *_server;
  std::string _token;
};

// The push and pull of a transport over any exchange: the request's JSON as the core writes it,
// the answer through sync::read_answer; `send` answers none when no answer came in time.
using SendCall = std::function<std::optional<Answer>(std::string_view method, std::string_view path,
                                                     std::string_view query, std::string_view body)>;
std::expected<sync::api::PushResponse, sync::SyncError> push_over(const SendCall &send,
                                                                  const sync::api::PushRequest &request);
std::expected<sync::PullResponse, sync::SyncError> pull_over(const SendCall &send, std::uint64_t cursor);

// The master key of every account these helpers make unless a test gives its own.
std::array<std::uint8_t, 32> test_master_key();

// What a test device's store is signed in with: the server's account and device, the master key
// and the device's signing seed.
struct DeviceSignIn {
  std::string server_url;
  std::string email;
  Uuid vault_id{};
  VaultModel::Device device;
  std::array<std::uint8_t, 32> master_key{};
  std::array<std::uint8_t, 32> signing_seed{};
};
// Signs the store in (store::save_vault) as the server made the device; a failure fails the test.
void sign_in_store(Store &store, const DeviceSignIn &sign_in);
// A new device of `email` on `model`, with a real signing key so that its signed requests pass:
// the account is created with its first device when the model has none of that address.
DeviceSignIn new_device(VaultModel &model, const std::string &server_url, const std::string &email,
                        const std::array<std::uint8_t, 32> &master_key);

// A device of one account for tests of the sync run: a store of its own signed in to the
// account's vault, and the transport under its token. Every device of an account holds the
// account's one master key; the keyring starts unpushed (version 0, dirty).
struct VaultDevice {
  std::unique_ptr<TempStore> store;
  VaultModel::Device server_device;  // id, index and tokens
  VaultId vault_id{};
  std::string access_token;
  ServerTransport transport;

  Store &operator*() { return store->store(); }
  Store *operator->() { return &store->store(); }
};

VaultDevice sign_in_device(SyncServer &server, const std::string &email = "sync@example.com",
                           const std::array<std::uint8_t, 32> &master_key = test_master_key());

// The store's access token, for a transport that follows a refresh.
std::string stored_access_token(const Store &store);

}  // namespace gornbrim::testing
