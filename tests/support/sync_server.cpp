/*
 * Answers a client's calls from the vault model inside the process, and signs test stores in to
 * that model. A request passes arrive(), which may refuse it or attach a fault, then handle(),
 * whose reply the fault may still drop, cut or rewrite. push_over and pull_over put the encoding
 * and sync::read_answer around such a call, and ServerTransport supplies exchange() under its
 * token. sign_in_device joins the steps: new_device registers account and key with the model,
 * sign_in_store writes the matching row, and the transport takes the token the model issued.
 */
#include "tests/support/sync_server.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/crypto/ed25519.h"
#include "core/crypto/random.h"
#include "core/storage/store.h"

namespace gornbrim::testing {

std::optional<Answer> MemoryServer::exchange(std::string_view method, std::string_view path, std::string_view query,
                                             std::string_view body, std::string_view token, std::chrono::milliseconds) {
  Request request{std::string(method), std::string(path), std::string(path), std::string(query), {}, std::string(body)};
  if (!token.empty()) request.headers.emplace_back("authorization", "Bearer " + std::string(token));
  request.headers.emplace_back(std::string(sync::api::client_header), std::string(sync::api::client_version));
  if (!body.empty()) request.headers.emplace_back("content-type", "application/json");

  // A refusal is tested before the fault, so a refused request gets its refusal even when a fault
  // came with it.
  const Arrival arrival = arrive(request);
  if (arrival.refused) return Answer{arrival.refused->status, arrival.refused->body.dump()};
  const std::optional<Fault> &fault = arrival.fault;
  using Kind = Fault::Kind;
  // Both early returns come before handle(), so the request is not applied: the client gets status
  // 0 or the fault's own answer.
  if (fault && fault->kind == Kind::DropBeforeApply) return Answer{};
  if (fault && fault->kind == Kind::Status) return Answer{fault->status, fault->body};

  std::optional<Json> parsed;
  // With exceptions off, malformed or empty text gives a discarded value instead of a throw;
  // parsed then stays empty and handle() decides the answer.
  Json read = Json::parse(request.body, nullptr, false);
  if (!read.is_discarded()) parsed = std::move(read);
  const Reply reply = handle(request, parsed);
  // No live sockets here: what they would be sent goes.
  take_frames();
  take_shut();
  std::string answer = reply.body.dump();
  if (!fault) return Answer{reply.status, std::move(answer)};
  // handle() has already run, so these faults alter only the answer: after DropAfterApply or
  // CutBody the client sees status 0 for a request the model has processed.
  switch (fault->kind) {
    case Kind::DropAfterApply:
    case Kind::CutBody:
      return Answer{};
    case Kind::CutUnframed:
      // Integer division rounds down: an 11-byte body keeps its first 5 bytes, under the reply's
      // real status.
      answer.resize(answer.size() / 2);
      return Answer{reply.status, std::move(answer)};
    case Kind::Rewrite:
      return Answer{reply.status, fault->rewrite(answer)};
    default:
      return Answer{reply.status, std::move(answer)};
  }
}

std::expected<sync::api::PushResponse, sync::SyncError> push_over(const SendCall &send,
                                                                  const sync::api::PushRequest &request) {
  auto text = sync::api::encode(request);
  // The run only hands over requests it built itself; one that cannot be written is its fault.
  if (!text) return std::unexpected(sync::SyncError::of(sync::SyncError::Kind::RecordEncoding));
  auto answer = send("POST", "/v1/sync/push", {}, *text);
  // Only a missing Answer becomes a transport error here; one with status 0 goes on to
  // sync::read_answer.
  if (!answer) return std::unexpected(sync::SyncError::transport("no response"));
  return sync::read_answer<sync::api::PushResponse>(answer->status, answer->body);
}

std::expected<sync::PullResponse, sync::SyncError> pull_over(const SendCall &send, std::uint64_t cursor) {
  auto answer = send("GET", "/v1/sync/pull", "cursor=" + std::to_string(cursor), {});
  if (!answer) return std::unexpected(sync::SyncError::transport("no response"));
  return sync::read_answer<sync::PullResponse>(answer->status, answer->body);
}

std::expected<sync::api::PushResponse, sync::SyncError> ServerTransport::push(const sync::api::PushRequest &request) {
  // _token is read when the call is made, so a token given to set_access_token applies from the
  // next push.
  return push_over([this](std::string_view method, std::string_view path, std::string_view query,
                          std::string_view body) { return _server->exchange(method, path, query, body, _token); },
                   request);
}

std::expected<sync::PullResponse, sync::SyncError> ServerTransport::pull(std::uint64_t cursor) {
  return pull_over([this](std::string_view method, std::string_view path, std::string_view query,
                          std::string_view body) { return _server->exchange(method, path, query, body, _token); },
                   cursor);
}

std::array<std::uint8_t, 32> test_master_key() {
  std::array<std::uint8_t, 32> key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xa0 + i);
  return key;
}

namespace {

// Keys the server only keeps: no test here derives or checks them (registration is not part of this).
VaultModel::AccountKeys placeholder_keys() {
  return {.salt = ByteString(16, '\x10'),
          .kdf = {},
          .auth_key = ByteString(32, '\x20'),
          .recovery_auth_key = ByteString(32, '\x30'),
          .mk_pw = ByteString(73, '\x60'),
          .mk_rk = ByteString(73, '\x70')};
}

}  // namespace

DeviceSignIn new_device(VaultModel &model, const std::string &server_url, const std::string &email,
                        const std::array<std::uint8_t, 32> &master_key) {
  DeviceSignIn out{server_url, email, {}, {}, master_key, {}};
  // A real device key, so that the device's signed requests pass the server's checks.
  EXPECT_TRUE(crypto::random::fill(out.signing_seed));
  // The seed kept in the result and the public key registered below must belong together, or the
  // device's signatures would not match its registration.
  const auto signing = crypto::ed25519::SigningKey::from_seed(out.signing_seed);
  const ByteString public_key(reinterpret_cast<const char *>(signing.public_key().data()), 32);
  out.device = model.account(email) ? model.add_device(email, "macos", public_key)
                                    : model.create_account(email, placeholder_keys(), public_key);
  const auto account = model.account(email);
  EXPECT_TRUE(account && out.device.id != Uuid{}) << "the test server made no device for " << email;
  // EXPECT_TRUE does not end the function, so the guard is still needed; without an account
  // vault_id keeps its default.
  if (account) out.vault_id = account->vault_id;
  return out;
}

void sign_in_store(Store &store, const DeviceSignIn &sign_in) {
  VaultRow row;
  row.server_url = sign_in.server_url;
  row.email = sign_in.email;
  row.vault_id = sign_in.vault_id;
  row.device_id = sign_in.device.id;
  std::ranges::copy(sign_in.master_key, row.master_key.bytes().begin());
  std::ranges::copy(sign_in.signing_seed, row.device_key.bytes().begin());
  row.access_token = sync_support::secret_text(sign_in.device.access_token);
  row.refresh_token = sync_support::secret_text(sign_in.device.refresh_token);
  row.keyring_version = 0;
  row.keyring_dirty = true;
  auto signed_in = store::save_vault(store, row, sign_in.device.index);
  EXPECT_TRUE(signed_in) << message(signed_in.error());
}

VaultDevice sign_in_device(SyncServer &server, const std::string &email,
                           const std::array<std::uint8_t, 32> &master_key) {
  const DeviceSignIn made = new_device(server, server.url(), email, master_key);
  // The token is copied into both access_token and the transport, so a later change to the store's
  // row reaches neither; hand stored_access_token's result to set_access_token to follow it.
  VaultDevice out{std::make_unique<TempStore>(), made.device, made.vault_id, made.device.access_token,
                  ServerTransport(server, made.device.access_token)};
  sign_in_store(out.store->store(), made);
  return out;
}

std::string stored_access_token(const Store &store) {
  auto row = store::vault(store);
  // The first test catches a failed read, the second a store without a vault row; both give an
  // empty token.
  if (!row || !*row) return {};
  return std::string(sync_support::text((*row)->access_token));
}

}  // namespace gornbrim::testing
