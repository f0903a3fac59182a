/*
 * Plays the interface layer's part in the account flows: the core prepares requests and takes in
 * results, and this client carries them to the server and back. A typical flow reads the signed-in
 * account from the store, fetches the prelogin reply if a passphrase was typed, has the core
 * prepare a request, and posts it. All requests leave through call, and the flows that open a
 * session end in sign_in_with, which hands the session to the core to be stored. The first step
 * that fails ends a flow, and its failure is returned as a Failure. Pairing keeps its progress in
 * an object of the caller's, so it can be polled step by step.
 */
#include "tests/support/account_client.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/account/rotation.h"

namespace gornbrim::testing {
namespace {

using Failure = AccountFlowClient::Failure;
template <class T>
using Result = AccountFlowClient::Result<T>;
using namespace sync;

// Status 0 with an empty code marks a failure of the core. A missing answer also has status 0, but
// carries the text "no response" and no core error.
std::unexpected<Failure> core_failure(SyncError e) { return std::unexpected(Failure{0, {}, std::move(e)}); }

// The body's "code", as the interface layer reads a refusal.
std::string code_of(const std::string &body) {
  // A refusal whose body cannot be decoded gives an empty code; the caller still has the HTTP
  // status.
  auto error = api::decode<api::ApiError>(body);
  return error ? error->code : std::string();
}

template <class M>
std::string json(const M &message) {
  return api::encode(message).value();
}

// Wall-clock milliseconds since the Unix epoch, handed to those core functions that take the
// current time for a request.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What the interface layer does with every typed passphrase.
Passphrase typed(std::string text) { return Passphrase::create(std::move(text)); }

// A 2xx answer read as M; a refusal or an unreadable answer as a failure.
template <class M>
Result<M> read(Result<std::string> answer) {
  if (!answer) return std::unexpected(answer.error());
  auto decoded = api::decode<M>(*answer);
  // The server accepted the request but its answer does not decode as M; this is reported as a
  // core failure, without the HTTP status.
  if (!decoded) return core_failure(SyncError::of(SyncError::Kind::Inconsistent));
  return std::move(*decoded);
}

// For calls whose answer body does not matter: success drops it, and a failure passes through
// unchanged.
Result<void> done(Result<std::string> answer) {
  if (!answer) return std::unexpected(answer.error());
  return {};
}
// The same end for a flow whose last step is the core's: its error is wrapped as a Failure.
Result<void> done(std::expected<void, SyncError> finished) {
  if (!finished) return core_failure(finished.error());
  return {};
}

// POSTs a message as JSON; what the core prepared, or the core's failure when it prepared nothing.
template <class M>
Result<std::string> post(AccountFlowClient &client, std::string_view path, const M &message,
                         std::string_view token = {}) {
  return client.call("POST", path, json(message), token);
}
// An expected matches both overloads, and the compiler picks this one as the more specialised.
// Callers can thus pass a prepare call's result straight in, and a failed preparation comes back
// without anything being sent.
template <class M>
Result<std::string> post(AccountFlowClient &client, std::string_view path, const std::expected<M, SyncError> &prepared,
                         std::string_view token = {}) {
  if (!prepared) return core_failure(prepared.error());
  return post(client, path, *prepared, token);
}

// The request whose one member is the auth key the core derived.
template <class R>
std::expected<R, SyncError> carrying(std::expected<AuthKey, SyncError> key) {
  // The core's error stays in the expected, so post returns it and sends no request.
  if (!key) return std::unexpected(key.error());
  return R{std::move(*key)};
}

struct SignedIn {
  std::string email;
  std::string token;
};
// Tells three cases apart: the store could not be read, it holds no account (NotSignedIn), or it
// holds one. Email and token are copied out because the row ends with this function, while callers
// pass the token on as a view into their SignedIn.
Result<SignedIn> signed_in(const Store &store) {
  auto row = store::vault(store);
  if (!row) return core_failure(SyncError::from_store(row.error()));
  if (!*row) return core_failure(SyncError::of(SyncError::Kind::NotSignedIn));
  return SignedIn{(*row)->email, std::string(sync_support::text((*row)->access_token))};
}

// Signed in, with the account's current prelogin reply: where every flow that derives keys from
// a typed passphrase starts.
struct WithPrelogin {
  SignedIn account;
  api::PreloginResponse reply;
};
// The email comes from the store, not from the caller, so the reply belongs to the account that is
// signed in here.
Result<WithPrelogin> with_prelogin(AccountFlowClient &client, const Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto reply = client.prelogin(self->email);
  if (!reply) return std::unexpected(reply.error());
  return WithPrelogin{std::move(*self), std::move(*reply)};
}

Result<api::WrappedKeys> wrapped_keys(AccountFlowClient &client, std::string_view token) {
  return read<api::WrappedKeys>(client.call("GET", "/v1/keys/wrapped", {}, token));
}

// This and the next overload let sign_in_with be written once: the type of the pending value picks
// the core function, finish for a PendingAccount and finish_login for a PendingLogin.
std::expected<void, SyncError> finish_with(Store &store, std::string_view server, account::PendingAccount pending,
                                           const api::Session &session) {
  return account::finish(store, server, std::move(pending), session);
}
std::expected<void, SyncError> finish_with(Store &store, std::string_view server, account::PendingLogin pending,
                                           const api::Session &session) {
  return account::finish_login(store, server, std::move(pending), session);
}

std::string mailbox_path(const std::string &session) { return "/v1/pair/" + session; }

std::string email_body(const std::string &email) { return nlohmann::json{{"email", email}}.dump(); }

}  // namespace

// The link holds the server by reference, so the server must outlive the client.
AccountFlowClient::AccountFlowClient(SyncServer &server)
    : AccountFlowClient(server.url(), [&server](std::string_view method, std::string_view path, std::string_view query,
                                                std::string_view body, std::string_view token) {
        return server.exchange(method, path, query, body, token);
      }) {}

Result<std::string> AccountFlowClient::call(std::string_view method, std::string_view path, std::string_view body,
                                            std::string_view token) {
  // Splits at the first '?': "/v1/pair/abc?after=7" becomes the path "/v1/pair/abc" and the query
  // "after=7". Without a '?', find gives npos, substr(0, npos) is the whole path, and the query is
  // empty.
  const std::size_t query = path.find('?');
  auto answer =
      _link(method, path.substr(0, query), query == std::string_view::npos ? "" : path.substr(query + 1), body, token);
  if (!answer) return std::unexpected(Failure{0, "no response", {}});
  // Anything outside 200 to 299 counts as a refusal, a redirect such as 302 included.
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(Failure{answer->status, code_of(answer->body), {}});
  }
  return std::move(answer->body);
}

// The common end of signing up, signing in, recovering and pairing. The pending value is what the
// core kept back while preparing; it is handed on only once a session has been read, so after a
// refusal it is dropped and nothing is stored here.
template <class M, class Pending>
Result<void> AccountFlowClient::sign_in_with(Store &store, std::string_view path, const M &request, Pending pending) {
  auto session = read<api::Session>(post(*this, path, request));
  if (!session) return std::unexpected(session.error());
  return done(finish_with(store, _server_url, std::move(pending), *session));
}

Result<api::PreloginResponse> AccountFlowClient::prelogin(const std::string &email) {
  return read<api::PreloginResponse>(call("POST", "/v1/auth/prelogin", email_body(email)));
}

Result<bool> AccountFlowClient::code_required(const std::string &email) {
  auto answer = call("POST", "/v1/auth/otp", email_body(email));
  if (!answer) return std::unexpected(answer.error());
  const auto document = nlohmann::json::parse(*answer, nullptr, false);
  // A code counts as required unless the server plainly says otherwise. The parse is told not to
  // throw, so an unreadable body gives a value that is no object: {"required":false} gives false,
  // while {} and a broken body give true.
  return !(document.is_object() && document.value("required", true) == false);
}

Result<crypto::SecretBuffer> AccountFlowClient::sign_up(Store &store, const std::string &email, std::string passphrase,
                                                        const std::string &otp, std::string_view device_name) {
  auto prepared =
      account::prepare_register(email, typed(std::move(passphrase)), otp, device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  auto finished = sign_in_with(store, "/v1/auth/register", prepared->request, std::move(prepared->pending));
  if (!finished) return std::unexpected(finished.error());
  // The recovery text is handed out only after the server has accepted the account and the core
  // has stored it; on an earlier failure it is dropped with the rest.
  return std::move(prepared->recovery_text);
}

Result<void> AccountFlowClient::sign_in(Store &store, const std::string &email, std::string passphrase,
                                        std::string_view device_name) {
  // Comes first because prepare_login needs the reply together with the typed passphrase.
  auto reply = prelogin(email);
  if (!reply) return std::unexpected(reply.error());
  auto prepared =
      account::prepare_login(email, typed(std::move(passphrase)), *reply, device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  return sign_in_with(store, "/v1/auth/login", prepared->request, std::move(prepared->pending));
}

// Sends no access token; the request is built from the store and the current time. The access and
// the refresh token of the answer are stored together in one call.
Result<void> AccountFlowClient::refresh(Store &store) {
  auto tokens = read<api::Tokens>(post(*this, "/v1/auth/refresh", account::refresh_request(store, now_ms())));
  if (!tokens) return std::unexpected(tokens.error());
  auto stored = store::update_tokens(store, tokens->access_token, tokens->refresh_token);
  if (!stored) return core_failure(SyncError::from_store(stored.error()));
  return {};
}

// Takes two exchanges. The first request, made from the email and the recovery text, brings the
// wrapped keys; the second is prepared from those keys, the new passphrase and what the core kept
// from the first, and its answer is a session. The recovery text is therefore needed at both
// steps.
Result<void> AccountFlowClient::recover(Store &store, const std::string &email, std::string_view recovery_text,
                                        std::string new_passphrase, std::string_view device_name) {
  auto start = account::prepare_recover_start(email, recovery_text);
  if (!start) return core_failure(start.error());
  auto wrapped = read<api::WrappedKeys>(post(*this, "/v1/auth/recover/start", start->request));
  if (!wrapped) return std::unexpected(wrapped.error());
  auto prepared = account::prepare_recover(std::move(start->pending), recovery_text, *wrapped,
                                           typed(std::move(new_passphrase)), device_name, api::Platform::Macos);
  if (!prepared) return core_failure(prepared.error());
  return sign_in_with(store, "/v1/auth/recover", prepared->request, std::move(prepared->pending));
}

// The core gets the current passphrase together with the prelogin reply, and the new one beside
// them. The server's answer is not read beyond success or refusal.
Result<void> AccountFlowClient::change_passphrase(Store &store, std::string current, std::string next) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  return done(
      post(*this, "/v1/auth/passphrase",
           account::prepare_change_passphrase(store, typed(std::move(current)), self->reply, typed(std::move(next))),
           self->account.token));
}

// Asks the server only whether the passphrase is right: the request carries the derived key and
// nothing is written to the store.
Result<void> AccountFlowClient::confirm_passphrase(Store &store, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  return done(post(*this, "/v1/auth/passphrase/confirm",
                   carrying<api::ConfirmPassphraseRequest>(
                       account::prepare_confirm_passphrase(typed(std::move(passphrase)), self->reply)),
                   self->account.token));
}

// No passphrase is typed in this flow, so the stored account is enough and no prelogin is made.
Result<void> AccountFlowClient::reset_start(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  return done(
      post(*this, "/v1/auth/passphrase/reset/start", account::prepare_reset_start(store, now_ms()), self->token));
}

// Works without the current passphrase: the one-time code takes its place, so here too no prelogin
// reply is needed.
Result<void> AccountFlowClient::reset_passphrase(Store &store, std::string_view otp, std::string next) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  return done(post(*this, "/v1/auth/passphrase/reset",
                   account::prepare_reset_passphrase(store, otp, typed(std::move(next)), now_ms()), self->token));
}

Result<void> AccountFlowClient::cancel_vault_reset(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  return done(
      post(*this, "/v1/account/reset/cancel", account::prepare_cancel_vault_reset(store, now_ms()), self->token));
}

// Only the server is told. This method does not touch the store beyond reading it, so the local
// data is still there after success.
Result<void> AccountFlowClient::delete_account(Store &store, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  return done(post(
      *this, "/v1/account/delete",
      carrying<api::DeleteAccountRequest>(account::prepare_delete_account(typed(std::move(passphrase)), self->reply)),
      self->account.token));
}

Result<std::vector<account::DeviceEntry>> AccountFlowClient::devices(Store &store) {
  auto self = signed_in(store);
  if (!self) return std::unexpected(self.error());
  auto list = read<api::DeviceList>(call("GET", "/v1/devices", {}, self->token));
  if (!list) return std::unexpected(list.error());
  auto entries = account::device_entries(store, *list);
  if (!entries) return core_failure(entries.error());
  // The core's result has another error type than Result, so the list is moved out of it instead
  // of returning the object itself.
  return std::move(*entries);
}

// The order matters: the core first prepares the revocation against the store, then the server is
// asked, and only its consent leads to finish_revoke. A failed post leads to cancel_revoke
// instead, so a prepared revocation does not stay pending.
Result<void> AccountFlowClient::revoke(Store &store, const RecordId &device, std::string passphrase,
                                       std::string_view recovery_text) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  auto wrapped = wrapped_keys(*this, self->account.token);
  if (!wrapped) return std::unexpected(wrapped.error());
  auto request = rotation::prepare_revoke(store, typed(std::move(passphrase)), recovery_text, self->reply, *wrapped);
  if (!request) return core_failure(request.error());
  auto sent = post(*this, "/v1/devices/" + device.fmt() + "/revoke", *request, self->account.token);
  if (!sent) {
    // If cancelling fails as well, that failure is returned in place of the server's, since it
    // concerns the state of the store.
    if (auto cancelled = rotation::cancel_revoke(store); !cancelled) return core_failure(cancelled.error());
    return std::unexpected(sent.error());
  }
  return done(rotation::finish_revoke(store));
}

// Fetches the prelogin reply and the wrapped keys, then leaves the rest to the core; no new keys
// are sent to the server from here.
Result<void> AccountFlowClient::rekey(Store &store, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  auto wrapped = wrapped_keys(*this, self->account.token);
  if (!wrapped) return std::unexpected(wrapped.error());
  return done(rotation::rekey_with_passphrase(store, typed(std::move(passphrase)), self->reply, *wrapped));
}

// ---- Pairing --------------------------------------------------------------------------------

Result<void> AccountFlowClient::post_to_mailbox(const std::string &session, std::span<const std::uint8_t> payload) {
  return done(post(*this, mailbox_path(session), api::PairMessage{Blob(payload)}));
}

// Without `after` no query is sent. With 7 the path ends in "?after=7", which call splits off
// again.
Result<api::MailboxPage> AccountFlowClient::mailbox(const std::string &session, std::optional<std::int64_t> after) {
  const std::string query = after ? "?after=" + std::to_string(*after) : std::string();
  return read<api::MailboxPage>(call("GET", mailbox_path(session) + query, {}));
}

Result<void> AccountFlowClient::approve_pairing(Store &store, const ExistingSide &side, std::string passphrase) {
  auto self = with_prelogin(*this, store);
  if (!self) return std::unexpected(self.error());
  auto approval = side.approve(store, typed(std::move(passphrase)), self->reply);
  if (!approval) return core_failure(approval.error());
  // The server must accept the new device before the key message goes into the mailbox; after a
  // refusal nothing is posted there.
  auto accepted = post(*this, "/v1/devices/approve", approval->request, self->account.token);
  if (!accepted) return std::unexpected(accepted.error());
  return post_to_mailbox(side.pair_qr().session, approval->key_message);
}

// Handles one page of the mailbox. An empty page is a success that changes nothing. The side is
// gone once the pairing is done or a message has failed, so a further poll then gives NotSignedIn;
// callers look at `done` after each poll. The time comes from the caller, not from the clock
// helper of the same name.
Result<void> AccountFlowClient::poll_pairing(NewDevicePairing &pairing, std::int64_t now_ms) {
  if (!pairing.side) return core_failure(SyncError::of(SyncError::Kind::NotSignedIn));
  const std::string session = pairing.side->pair_qr().session;
  auto page = mailbox(session, pairing.after);
  if (!page) return std::unexpected(page.error());
  for (const api::MailboxMessage &message : *page) {
    // receive consumes the side, so it is taken out first. If the step fails, the pairing is left
    // without a side and cannot go on from a half-used one.
    NewDeviceSide side = std::move(*pairing.side);
    pairing.side.reset();
    auto step = NewDeviceSide::receive(std::move(side), message.payload.span(), now_ms);
    if (!step) return core_failure(step.error());
    // Moves on only past a message that was handled, so the next poll asks for what follows it.
    pairing.after = message.seq;
    if (auto *waiting = std::get_if<PairStep::Waiting>(&step->step)) {
      // The core hands the side back for the next message. With two messages, the first may end
      // here and set the code, and the second then completes the pairing below.
      pairing.side.emplace(std::move(waiting->side));
      pairing.code = std::move(waiting->code);
      continue;
    }
    pairing.done.emplace(std::move(std::get<PairStep::Done>(step->step)));
    break;  // what follows the key message is not read
  }
  return {};
}

// The timestamp goes out just as it stands beside its signature and is not taken anew. The login
// copies what it needs before the email, the master key and the device are moved into the pending
// account, and no access token is sent, as the session only comes with the answer.
Result<void> AccountFlowClient::finish_pairing(Store &store, PairingDone done) {
  const api::DeviceLoginRequest login{
      .public_key = done.public_key, .timestamp_ms = done.timestamp_ms, .signature = done.signature};
  return sign_in_with(
      store, "/v1/auth/device", login,
      account::PendingAccount{std::move(done.email), std::move(done.master_key), std::move(done.device)});
}

}  // namespace gornbrim::testing
