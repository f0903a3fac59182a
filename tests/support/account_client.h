// The account flows as a client drives them against a sync server, without Qt: the in-process
// model and the test server over HTTP alike (test_http.h's AccountClient is this over HTTP).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/secret.h"
#include "core/sync/account/account.h"
#include "core/sync/account/pairing.h"
#include "tests/support/sync_server.h"

namespace gornbrim {
class Store;
}

namespace gornbrim::testing {

// The new device's side of a pairing between polls, as the bridge keeps it.
struct NewDevicePairing {
  std::optional<sync::NewDeviceSide> side;  // none once done or failed
  std::int64_t after = 0;                   // the seq of the last message read
  std::string code;                         // the session's code, once a hello arrived
  std::optional<sync::PairingDone> done;    // once the key message arrived
};

// The account flows as the interface layer drives them, over any server link (sync_server.h): each prepares with the
// core, posts the request's JSON to its endpoint, reads the answer with the core's reader and hands it to the finishing
// operation. Bearer calls carry the access token the store holds. Passphrases arrive as text and are normalised here,
// as the interface layer does. Pairing plays both sides: the new device as the interface layer does, the existing
// device as its caller must (the key message only after the server accepted the approval). One thread; every call
// blocks.
class AccountFlowClient {
 public:
  // A refused call: the HTTP status and the "code" of its body; or the core's error (status 0).
  struct Failure {
    int status = 0;
    std::string code;
    std::optional<sync::SyncError> error;
  };
  template <class T>
  using Result = std::expected<T, Failure>;

  // One exchange with the server; none when no answer came in time.
  using Link =
      std::function<std::optional<Answer>(std::string_view method, std::string_view path, std::string_view query,
                                          std::string_view body, std::string_view token)>;
  AccountFlowClient(std::string server_url, Link link) : _server_url(std::move(server_url)), _link(std::move(link)) {}
  explicit AccountFlowClient(SyncServer &server);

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
  Result<std::string> call(std::string_view method, std::string_view path, std::string_view body,
                           std::string_view token = {});
  Result<sync::api::PreloginResponse> prelogin(const std::string &email);

 private:
  // Posts a request the server answers with a Session, then finishes the sign-in with `pending`.
  template <class M, class Pending>
  Result<void> sign_in_with(Store &store, std::string_view path, const M &request, Pending pending);

  std::string _server_url;
  Link _link;
};

}  // namespace gornbrim::testing
