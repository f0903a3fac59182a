// A sync server for tests: real HTTP and a real WebSocket on 127.0.0.1, on a port the system
// picks, on a thread of its own, over the server's rules in VaultModel (vault_model.h). This is
// the model's HTTP adapter: it reads every request body and writes every answer with Qt's
// QJsonDocument, a JSON implementation apart from the core's, which writes keys sorted, so every
// exchange also tests that the core's reader takes keys in any order; and it carries out the
// model's faults on the connection (dropped, cut short, unframed, delayed, rewritten).
//
// Routes: the account endpoints (prelogin, e-mailed codes, register, login, device login,
// refresh, recovery, passphrase change, confirmation and reset, vault reset and its
// cancellation, deletion, the wrapped keys), the devices (list, push token, approval,
// revocation), the pairing mailboxes "/v1/pair/" + session, "/v1/sync/push", "/v1/sync/pull"
// and the live socket "/v1/sync/ws". Codes are not e-mailed: code() hands them to the test, and
// setOnCode to whoever listens (the program prints them).
// Every request is recorded; one without "x-gornbrim-client: 2" is answered 400. Signed
// requests (device login, refresh, reset start, reset, vault-reset cancel) are rebuilt from their
// fields and checked with libsodium against the device's public key (stored, or for a device
// login the one it sends), their time within `signatureWindow` of the server's clock: 401
// "bad_signature" otherwise. A wrong e-mailed code or auth key is answered 401 "invalid_code" or
// "invalid_credentials", the status the app reads as a wrong code or passphrase (on a bearer call
// it refreshes once and asks again first). A refresh spends its refresh token; sent again with the
// same token (its answer was lost), it is answered with the same new tokens until either of them
// is used, and refused 401 "invalid_refresh" after that. A revoked device's tokens answer 401
// "device_revoked", and the live sockets of a revoked device, or of a deleted or erased account,
// close. A revocation's keyring goes only under the fixed keyring record id (400 otherwise) and
// never under a retired key id, the vault's or its own (409 "key_retired"); a passphrase reset in
// a vault with a keyring must name the keyring's key id as its master key id (409 "key_retired"
// otherwise).
// Pairing: a mailbox takes and lists messages without a token; its session must be 64 lowercase
// hex digits (404 otherwise), and a message's seq is its place in the mailbox from 1. An approval
// ("/v1/devices/approve", bearer) must carry the account's auth key (403 "invalid_credentials")
// and lets the new device's key sign in once ("/v1/auth/device") within `setApprovalLifetime`;
// a device login without such an approval is answered 403 "not_approved".
//
// It stops when destroyed, and by itself once its cap has passed (nothing answers after that).
// Thread-safe: every public function may be called from any thread; the model guards the state,
// and the sockets live on the server's thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace gornbrim::testing {
class VaultModel;
}

namespace brimgorn::testing {

namespace detail {
struct TestServerState;
}

class TestServer {
 public:
  struct Options {
    std::chrono::milliseconds cap = std::chrono::minutes(10);
  };

  TestServer();
  explicit TestServer(Options options);
  // Over a model the caller keeps, which must outlive the server.
  explicit TestServer(gornbrim::testing::VaultModel &model);
  TestServer(gornbrim::testing::VaultModel &model, Options options);
  ~TestServer();
  TestServer(const TestServer &) = delete;
  TestServer &operator=(const TestServer &) = delete;

  // "http://127.0.0.1:<port>".
  QUrl url() const;
  // The rules and state this server answers from; the functions below are its Qt face.
  gornbrim::testing::VaultModel &model();
  // True once the cap has stopped the server.
  bool stopped() const;
  // Runs on the server's thread when the cap stops it.
  void setOnStopped(std::function<void()> callback);

  // A request as it arrived.
  struct Request {
    QByteArray method;
    QString path;         // without the query
    QString encodedPath;  // the path as sent, its percent-encoding kept
    QString query;        // without the "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The first header of that name (any case), or a null array.
    QByteArray header(const QByteArray &name) const;
  };
  QList<Request> requests() const;
  void clearRequests();

  // Accounts. Byte members hold the decoded bytes.
  struct Kdf {
    std::int64_t mKib = 65536;
    std::int64_t t = 3;
    std::int64_t p = 1;
  };
  struct AccountKeys {
    QByteArray salt;
    Kdf kdf;
    QByteArray authKey;
    QByteArray recoveryAuthKey;
    QByteArray mkPw;
    QByteArray mkRk;
  };
  struct Device {
    QUuid id;
    quint16 index = 0;
    QByteArray publicKey;
    QByteArray name;
    QString platform;
    QByteArray accessToken;
    QByteArray refreshToken;
    // "passphrase_changed" while the device must confirm a passphrase changed elsewhere.
    QByteArray lockedOut;
    std::optional<std::int64_t> lastSyncMs;  // the time of its last push or pull
    QString pushProvider;                    // empty when no push token is registered
    QString pushToken;
  };
  struct Account {
    QString email;
    QUuid vaultId;
    AccountKeys keys;
    QList<Device> devices;
    std::optional<std::int64_t> deleteAtMs;  // a vault reset is pending
  };

  // How far a signed request's time may stand from the server's clock.
  static constexpr std::chrono::minutes signatureWindow{5};

  // An account with its first device, as a registration makes it. Without a public key the
  // device gets random bytes, and its signed requests cannot pass.
  Device createAccount(const QString &email, const AccountKeys &keys, const QByteArray &publicKey = {});
  // One more device of the account, as a login makes it.
  Device addDevice(const QString &email, const QString &platform = QStringLiteral("macos"),
                   const QByteArray &publicKey = {});
  std::optional<Account> account(const QString &email) const;
  // The latest code sent to the address (registration, passphrase reset, vault reset), or "".
  QString code(const QString &email) const;
  // Runs on the server's thread, its lock held, each time a code is "e-mailed": the address and
  // the code. It must not call back into the server.
  void setOnCode(std::function<void(const QString &email, const QString &code)> callback);
  // Whether registration asks for a code (it does unless told otherwise).
  void setCodeRequired(bool required);
  // Every access token issued so far answers 401 "unauthorized"; refresh tokens still work.
  void expireAccessTokens();
  // How long a requested vault reset waits before the vault is erased (7 days unless set).
  void setVaultResetDelay(std::chrono::milliseconds delay);
  // How long an approval lets the new device sign in (10 minutes unless set; 0: never).
  void setApprovalLifetime(std::chrono::milliseconds lifetime);
  // The payloads posted to a pairing mailbox, in order.
  QList<QByteArray> mailbox(const QString &session) const;

  // Sync.
  struct StoredRecord {
    QUuid recordId;
    std::optional<QUuid> listId;
    QByteArray keyId;
    quint64 version = 0;
    quint64 seq = 0;
    QByteArray blob;
  };
  // The vault's records in seq order.
  QList<StoredRecord> records(const QUuid &vault) const;
  quint64 seq(const QUuid &vault) const;
  // Stores a record as another device's accepted push would (the next version and seq) and sends
  // the live frame. Returns it as stored.
  StoredRecord storeRecord(const QUuid &vault, StoredRecord record);
  // A push under this key id is answered 409 "key_retired".
  void retireKeyId(const QUuid &vault, const QByteArray &keyId);
  // A push that would make the vault's envelopes exceed this many bytes is answered 507.
  void setQuotaBytes(std::int64_t bytes);
  // Records per pull page (100 unless set).
  void setPageSize(int records);
  // The next pull answers "resync_required".
  void requireResync();
  // Live sockets open for the vault.
  int liveSockets(const QUuid &vault) const;

  // Faults, per request path (without query), used one at a time in the order added.
  struct Fault {
    enum class Kind {
      DropBeforeApply,  // the connection is closed before anything is applied
      DropAfterApply,   // applied, then the connection is closed: the answer is lost
      Status,           // answered with `status` and `body`; nothing applied
      CutBody,          // applied; the answer's body stops short of its Content-Length, then close
      CutUnframed,      // applied; the answer has no Content-Length and its body stops halfway, then close
      Delay,            // answered as usual after `delay`
      Rewrite,          // applied; the answer's body is what `rewrite` makes of it
    };
    Kind kind = Kind::DropBeforeApply;
    int times = 1;  // requests it applies to
    int status = 500;
    QByteArray body{};
    std::chrono::milliseconds delay{0};
    std::function<QByteArray(const QByteArray &)> rewrite{};  // runs on the server's thread

    static Fault dropBeforeApply(int times = 1);
    static Fault dropAfterApply(int times = 1);
    static Fault answer(int status, QByteArray body, int times = 1);
    static Fault cutBody(int times = 1);
    static Fault cutUnframed(int times = 1);
    static Fault delayed(std::chrono::milliseconds delay, int times = 1);
    static Fault rewritten(std::function<QByteArray(const QByteArray &)> rewrite, int times = 1);
  };
  void addFault(const QString &path, Fault fault);

 private:
  void start(Options options);

  std::unique_ptr<detail::TestServerState> _impl;
};

}  // namespace brimgorn::testing
