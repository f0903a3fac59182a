// The sync server's rules in plain C++, for tests: what the protocol test server (test_server.h)
// answers over HTTP and MemoryServer (sync_server.h) answers in process. It keeps only what the
// messages carry (an account's salt, KDF numbers, auth keys, wrapped keys; each device's public
// key, sealed name and tokens; per vault the latest envelope of each record with its metadata,
// version and seq; the pairing mailboxes) and answers one request at a time through a table of
// routes, each a small function over a parsed JSON body (nlohmann's; an adapter converts from its
// own reader). The rules are those test_server.h describes: signed requests checked with
// libsodium within `signature_window` of the clock, tokens revoked, erased or expired, passphrase
// lock-outs, conflicts, quota, retired key ids, resync, page size, approvals and mailboxes. A
// refresh spends its refresh token, but one whose answer was lost may be sent again with the same
// token: until either new token is used, the repeat is answered with the same new tokens.
//
// Faults are queued per request path and taken by the adapter when a request arrives: each
// adapter carries them out in its own way (a dropped connection, a cut body, a rewritten answer;
// in process the same outcomes without a socket). A new kind is one enumerator here and one case
// in each adapter's switch, so a hostile server's tricks (an answer dropped after a token refresh
// was applied, a forged 409, an oversized body) are added where the others are.
//
// Thread-safe: one mutex guards all state; every public function may be called from any thread.
// The code listener runs with that mutex held and must not call back in.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gornbrim::testing {

// The 16 bytes of a UUID.
using Uuid = std::array<std::uint8_t, 16>;
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lowercase.
std::string uuid_text(const Uuid &id);
// The text form with or without braces, digits in either case; none for anything else.
std::optional<Uuid> parse_uuid(std::string_view text);
// A random version-4 UUID.
Uuid random_uuid();

// Bytes are held in std::string: byte strings compare, sort and key maps as they are.
using ByteString = std::string;

namespace vault_detail {
struct State;
}

class VaultModel {
 public:
  using Json = nlohmann::json;

  // A request as it arrived.
  struct Request {
    std::string method;
    std::string path;          // without the query
    std::string encoded_path;  // the path as sent, its percent-encoding kept
    std::string query;         // without the "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (any case), or "".
    std::string header(std::string_view name) const;
  };

  // An answer: the status and its JSON body.
  struct Reply {
    int status = 200;
    Json body = Json::object();
  };

  struct Kdf {
    std::int64_t m_kib = 65536;
    std::int64_t t = 3;
    std::int64_t p = 1;
  };
  struct AccountKeys {
    ByteString salt;
    Kdf kdf;
    ByteString auth_key;
    ByteString recovery_auth_key;
    ByteString mk_pw;
    ByteString mk_rk;
  };
  struct Device {
    Uuid id{};
    std::uint16_t index = 0;
    ByteString public_key;
    ByteString name;
    std::string platform;
    std::string access_token;
    std::string refresh_token;
    // "passphrase_changed" while the device must confirm a passphrase changed elsewhere.
    std::string locked_out;
    std::optional<std::int64_t> last_sync_ms;  // the time of its last push or pull
    std::string push_provider;                 // empty when no push token is registered
    std::string push_token;
  };
  struct Account {
    std::string email;
    Uuid vault_id{};
    AccountKeys keys;
    std::vector<Device> devices;
    std::optional<std::int64_t> delete_at_ms;  // a vault reset is pending
  };
  struct StoredRecord {
    Uuid record_id{};
    std::optional<Uuid> list_id;
    ByteString key_id;
    std::uint64_t version = 0;
    std::uint64_t seq = 0;
    ByteString blob;
  };

  // Faults, per request path (without query), used one at a time in the order added.
  struct Fault {
    enum class Kind {
      DropBeforeApply,  // the connection is closed before anything is applied
      DropAfterApply,   // applied, then the connection is closed: the answer is lost
      Status,           // answered with `status` and `body`; nothing applied
      CutBody,          // applied; the answer's body stops short of its Content-Length, then close
      CutUnframed,      // applied; the answer has no Content-Length and its body stops halfway, then close
      Delay,            // answered as usual after `delay` (in process: at once)
      Rewrite,          // applied; the answer's body is what `rewrite` makes of it
    };
    Kind kind = Kind::DropBeforeApply;
    int times = 1;  // requests it applies to
    int status = 500;
    std::string body{};
    std::chrono::milliseconds delay{0};
    std::function<std::string(const std::string &)> rewrite{};  // runs on the answering thread

    static Fault drop_before_apply(int times = 1);
    static Fault drop_after_apply(int times = 1);
    static Fault answer(int status, std::string body, int times = 1);
    static Fault cut_body(int times = 1);
    static Fault cut_unframed(int times = 1);
    static Fault delayed(std::chrono::milliseconds delay, int times = 1);
    static Fault rewritten(std::function<std::string(const std::string &)> rewrite, int times = 1);
  };

  // How far a signed request's time may stand from the clock.
  static constexpr std::chrono::minutes signature_window{5};

  VaultModel();
  ~VaultModel();
  VaultModel(const VaultModel &) = delete;
  VaultModel &operator=(const VaultModel &) = delete;

  // Milliseconds since the epoch for signatures, approvals, vault resets and sync times; the
  // system clock unless set.
  void set_clock(std::function<std::int64_t()> now_ms);

  // ---- The protocol side, for adapters --------------------------------------------------------

  // A request arrives: it is recorded; one without "x-gornbrim-client: 2" is refused (400
  // "client_version"); else the next fault queued for its path, if any, is taken.
  struct Arrival {
    std::optional<Reply> refused;
    std::optional<Fault> fault;
  };
  Arrival arrive(const Request &request);
  // Records a request that takes no faults (a live socket's handshake).
  void record(const Request &request);
  // Applies the request and answers it. `body`: the request's body as parsed JSON, none when it
  // is empty or not JSON. Request bodies are read as the test server has always read them: a
  // missing or mistyped member is 400 "bad_request".
  Reply handle(const Request &request, const std::optional<Json> &body);
  // The live socket's check: the vault and device of the request's bearer token, or the refusal.
  std::expected<std::pair<Uuid, Uuid>, Reply> authorize_live(const Request &request);
  // Live frames to send since the last call: a vault and its newest seq.
  std::vector<std::pair<Uuid, std::uint64_t>> take_frames();
  // Devices whose live sockets close since the last call (revoked, deleted, erased), with the
  // reason; due vault resets are settled first.
  std::vector<std::pair<Uuid, std::string>> take_shut();

  // ---- The test side --------------------------------------------------------------------------

  std::vector<Request> requests() const;
  void clear_requests();

  // An account with its first device, as a registration makes it. Without a public key the
  // device gets random bytes, and its signed requests cannot pass.
  Device create_account(const std::string &email, const AccountKeys &keys, const ByteString &public_key = {});
  // One more device of the account, as a login makes it; a device with a zero id when there is
  // no such account.
  Device add_device(const std::string &email, const std::string &platform = "macos", const ByteString &public_key = {});
  std::optional<Account> account(const std::string &email) const;
  // The latest code sent to the address (registration, passphrase reset, vault reset), or "".
  std::string code(const std::string &email) const;
  // Runs, the model's lock held, each time a code is "e-mailed": the address and the code.
  void set_on_code(std::function<void(const std::string &email, const std::string &code)> callback);
  // Whether registration asks for a code (it does unless told otherwise).
  void set_code_required(bool required);
  // Every access token issued so far answers 401 "unauthorized"; refresh tokens still work.
  void expire_access_tokens();
  // How long a requested vault reset waits before the vault is erased (7 days unless set).
  void set_vault_reset_delay(std::chrono::milliseconds delay);
  // How long an approval lets the new device sign in (10 minutes unless set; 0: never).
  void set_approval_lifetime(std::chrono::milliseconds lifetime);
  // The payloads posted to a pairing mailbox, in order.
  std::vector<ByteString> mailbox(const std::string &session) const;

  // The vault's records in seq order.
  std::vector<StoredRecord> records(const Uuid &vault) const;
  std::uint64_t seq(const Uuid &vault) const;
  // Stores a record as another device's accepted push would (the next version and seq), with its
  // live frame. Returns it as stored.
  StoredRecord store_record(const Uuid &vault, StoredRecord record);
  // A push under this key id is answered 409 "key_retired".
  void retire_key_id(const Uuid &vault, const ByteString &key_id);
  // A push that would make the vault's envelopes exceed this many bytes is answered 507.
  void set_quota_bytes(std::int64_t bytes);
  // Records per pull page (100 unless set).
  void set_page_size(int records);
  // The next pull answers "resync_required".
  void require_resync();

  void add_fault(const std::string &path, Fault fault);

 private:
  std::unique_ptr<vault_detail::State> _state;
};

}  // namespace gornbrim::testing
