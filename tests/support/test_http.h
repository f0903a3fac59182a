// HttpTransport: the sync run's Transport over real HTTP to a sync server (the test server), in
// place of the bridge's transport until the interface layer's sync service exists. AccountClient:
// the interface layer's account flows over the same HTTP, blocking, in their place too. Each call
// runs a QNetworkAccessManager on the calling thread with a local event loop, so any thread may
// call it (one call at a time, as the run does). A call without an HTTP answer (refused, reset,
// a body cut short of its Content-Length) counts as status 0; an answer that does not come
// within the wait fails with "no response". Every answer goes through sync::read_answer.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/secret.h"
#include "core/sync/account/account.h"
#include "core/sync/account/pairing.h"
#include "core/sync/run/transport.h"

namespace gornbrim {
class Store;
}

namespace gornbrim::testing {

// The status and body of one exchange as the mapping sees them (status 0: no HTTP answer), or
// none when the wait ran out. Carries the bearer `token` unless it is empty.
struct Exchange {
  int status = 0;
  QByteArray body;
};
std::optional<Exchange> http_exchange(const QUrl &server, const QByteArray &method, const QString &path,
                                      const QString &query, const QByteArray &body, const QByteArray &token,
                                      std::chrono::milliseconds wait);

class HttpTransport final : public sync::Transport {
 public:
  // Qt's HTTP client sends a request once more, POST included, when the connection closes
  // before any byte of the answer: a drop fault fails a call only when it meets this many sends.
  // The second send of a push the server applied is answered as a conflict with the device's
  // own copy, so nothing is stored twice. It may also send again after an answer whose body
  // ended with the connection (no Content-Length), once the call has returned: a fault added
  // after such a one may meet that extra send.
  static constexpr int sends_on_drop = 2;

  // `server`: "http://host:port"; `access_token`: the device's bearer token.
  HttpTransport(QUrl server, QByteArray access_token);

  // How long a call waits for its answer; sync::answer_wait (as the bridge) unless set.
  void setWait(std::chrono::milliseconds wait) { _wait = wait; }
  void setAccessToken(QByteArray token) { _token = std::move(token); }

  // POST "/v1/sync/push".
  std::expected<sync::api::PushResponse, sync::SyncError> push(const sync::api::PushRequest &request) override;
  // GET "/v1/sync/pull?cursor=N".
  std::expected<sync::PullResponse, sync::SyncError> pull(std::uint64_t cursor) override;

 private:
  QUrl _server;
  QByteArray _token;
  std::chrono::milliseconds _wait = sync::answer_wait;
};

// The new device's side of a pairing between polls, as the bridge keeps it.
struct NewDevicePairing {
  std::optional<sync::NewDeviceSide> side;  // none once done or failed
  std::int64_t after = 0;                   // the seq of the last message read
  std::string code;                         // the session's code, once a hello arrived
  std::optional<sync::PairingDone> done;    // once the key message arrived
};

// The account flows as the interface layer drives them: each prepares with the core, posts the
// request's JSON to its endpoint, reads the answer with the core's reader and hands it to the
// finishing operation. Bearer calls carry the access token the store holds. Passphrases arrive
// as text and are normalised here, as the interface layer does. Pairing plays both sides: the
// new device as the interface layer does, the existing device as its caller must (the key
// message only after the server accepted the approval). One thread; every call blocks.
class AccountClient {
 public:
  // A refused call: the HTTP status and the "code" of its body; or the core's error (status 0).
  struct Failure {
    int status = 0;
    std::string code;
    std::optional<sync::SyncError> error;
  };
  template <class T>
  using Result = std::expected<T, Failure>;

  explicit AccountClient(QUrl server) : _server(std::move(server)) {}

  // POST "/v1/auth/otp": whether registration asks for the e-mailed code.
  Result<bool> code_required(const std::string &email);
  // Registration; the recovery key's text.
  Result<crypto::SecretBuffer> sign_up(Store &store, const std::string &email, std::string passphrase,
                                       const std::string &otp, std::string_view device_name = "Mac");
  Result<void> sign_in(Store &store, const std::string &email, std::string passphrase,
                       std::string_view device_name = "Mac");
  // New tokens, stored.
  Result<void> refresh(Store &store);
  Result<void> recover(Store &store, const std::string &email, std::string_view recovery_text,
                       std::string new_passphrase, std::string_view device_name = "Mac");
  Result<void> change_passphrase(Store &store, std::string current, std::string next);
  Result<void> confirm_passphrase(Store &store, std::string passphrase);
  Result<void> reset_start(Store &store);
  Result<void> reset_passphrase(Store &store, std::string_view otp, std::string next);
  Result<void> cancel_vault_reset(Store &store);
  Result<void> delete_account(Store &store, std::string passphrase);
  Result<std::vector<sync::account::DeviceEntry>> devices(Store &store);
  // Prepare, send, then finish on success or cancel on refusal.
  Result<void> revoke(Store &store, const RecordId &device, std::string passphrase, std::string_view recovery_text);
  // The account's current prelogin and wrapped keys, then the new master key.
  Result<void> rekey(Store &store, std::string passphrase);

  // Pairing. A mailbox message, posted without a token.
  Result<void> post_to_mailbox(const std::string &session, std::span<const std::uint8_t> payload);
  // The mailbox's messages after `after`, or all of them.
  Result<sync::api::MailboxPage> mailbox(const std::string &session, std::optional<std::int64_t> after);
  // The existing device: the approval with the typed passphrase, then, once the server accepted
  // it, the key message to the side's mailbox.
  Result<void> approve_pairing(Store &store, const sync::ExistingSide &side, std::string passphrase);
  // The new device's poll: the messages after `pairing.after`, each handed to the side in order
  // until the key message; a failure of the core ends the side. A poll without a side (none
  // started, or one that ended) answers NotSignedIn: a stand-in of this test client, as the core
  // has no error of its own for it.
  Result<void> poll_pairing(NewDevicePairing &pairing, std::int64_t now_ms);
  // The new device's device login with what the key message gave, then the stored sign-in.
  Result<void> finish_pairing(Store &store, sync::PairingDone done);

  // One call as it went (`path` may end in "?" and a query); bearer calls with the store's
  // access token.
  Result<QByteArray> call(const QByteArray &method, const QString &path, const QByteArray &body,
                          const QByteArray &token = {});
  Result<sync::api::PreloginResponse> prelogin(const std::string &email);

 private:
  // Posts a request the server answers with a Session, then finishes the sign-in with `pending`.
  template <class M, class Pending>
  Result<void> sign_in_with(Store &store, const QString &path, const M &request, Pending pending);

  QUrl _server;
};

// The store's access token, for a transport that follows a refresh.
QByteArray access_token(const Store &store);

}  // namespace gornbrim::testing
