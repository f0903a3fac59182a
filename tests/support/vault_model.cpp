/*
 * Simulates a sync server in memory: accounts with their devices and tokens, vaults of versioned
 * records, pairing mailboxes and queued faults, all in one State behind one mutex. arrive() logs a
 * request, checks its client header and takes the next fault for its path; handle() looks the
 * request up in the route table, where a gate checks it before the route's function runs. Work for
 * live sockets is left in two queues that take_frames() and take_shut() empty. Due vault resets
 * have no timer: they are carried out when a request is routed or one of a few public methods
 * looks. The public methods take the lock, and State's own methods expect it held.
 */
#include "tests/support/vault_model.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "core/sync/keys/labels.h"

namespace gornbrim::testing {

using Json = VaultModel::Json;
using Reply = VaultModel::Reply;
using Request = VaultModel::Request;
using Fault = VaultModel::Fault;
using StoredRecord = VaultModel::StoredRecord;

namespace {

// The default body is an empty object, since a default-made Json would be null.
Reply ok(Json body = Json::object()) { return {200, std::move(body)}; }
Reply refused(int status, std::string_view code) { return {status, Json{{"code", std::string(code)}}}; }
Reply bad_request() { return refused(400, "bad_request"); }

// The static runs sodium_init() once, on first use. It gives 1 when the library was already set up
// and a negative number on failure, so zero and above both count as ready.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Aborts when libsodium cannot start, so no token, code or id is made from bytes that are not
// random.
void random_fill(void *out, std::size_t size) {
  if (!sodium_ready()) std::abort();
  randombytes_buf(out, size);
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

// 24 random bytes written as 48 hex digits. create_account() and add_device() also cut 32
// characters from one to fill a public key that was not given.
std::string random_token() {
  std::string bytes(24, '\0');
  random_fill(bytes.data(), bytes.size());
  return hex(bytes);
}

std::string random_code() {
  if (!sodium_ready()) std::abort();
  // The upper bound is exclusive, so the number runs from 0 to 999999 and has at most six digits;
  // 42 becomes "000042". That keeps the padding count on the next line from going below zero.
  std::string code = std::to_string(randombytes_uniform(1000000));
  return std::string(6 - code.size(), '0') + code;
}

std::string base64(std::string_view bytes) {
  if (!sodium_ready()) std::abort();
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // This length counts the terminating NUL: 16 bytes ask for 25 characters, of which 24 are kept.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Padded standard base64 only: the text the bytes write back to.
std::optional<ByteString> unbase64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Three bytes for every four characters, and three more so that a length that is not a multiple
  // of four fails on its form and not for want of room. A 24-character text gets 21 bytes, of
  // which at most 18 are filled.
  ByteString out(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  const char *end = nullptr;
  // When given an end pointer, libsodium reports where it stopped instead of failing on trailing
  // characters, so the end must be compared with the end of the text as well.
  if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(size);
  if (base64(out) != text) return std::nullopt;
  return out;
}

// The 16 raw bytes, not the text form, go into signed messages.
ByteString uuid_bytes(const Uuid &id) { return ByteString(id.begin(), id.end()); }

// The one record id the sealed keyring is stored under.
const Uuid keyring_record_id = *parse_uuid("6b657972-696e-4000-8000-6b657972696e");

// A request body's members; each reader answers none for a missing or mistyped member.
class Body {
 public:
  explicit Body(const Json &object) : _object(object) {}

  // A member that holds null is found and gives a pointer, while a missing one gives nullptr;
  // null() relies on the difference.
  const Json *find(const char *key) const {
    auto found = _object.find(key);
    return found == _object.end() ? nullptr : &*found;
  }
  std::optional<std::string> text(const char *key) const {
    const Json *value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }
  // Padded standard base64 only, of `size` bytes when given.
  std::optional<ByteString> bytes(const char *key, std::ptrdiff_t size = -1) const {
    // The default size of -1 takes any length, an empty byte string included, so callers that need
    // a fixed size must pass it.
    auto value = text(key);
    if (!value) return std::nullopt;
    auto decoded = unbase64(*value);
    if (!decoded || (size >= 0 && decoded->size() != static_cast<std::size_t>(size))) return std::nullopt;
    return decoded;
  }
  // A whole number that fits 64 bits, written as an integer or as a float without a fraction.
  std::optional<std::int64_t> integer(const char *key) const {
    const Json *value = find(key);
    if (!value) return std::nullopt;
    // Asked before is_number_integer(), which is true for unsigned values too: 2^63 would
    // otherwise be read as a negative number.
    if (value->is_number_unsigned()) {
      const auto n = value->get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
      const double d = value->get<double>();
      // 9.2e18 lies just under 2^63, so the cast below stays in range. 3.0 reads as 3, 3.5 as
      // none, and NaN as none because it differs from itself.
      if (d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
  }
  // A UUID's text; the nil UUID reads as none, as Qt's does.
  std::optional<Uuid> uuid(const char *key) const {
    auto value = text(key);
    auto id = value ? parse_uuid(*value) : std::nullopt;
    if (!id || *id == Uuid{}) return std::nullopt;
    return id;
  }
  // The returned Body refers to the member inside the outer object and is good as long as that
  // object is.
  std::optional<Body> object(const char *key) const {
    const Json *value = find(key);
    if (!value || !value->is_object()) return std::nullopt;
    return Body(*value);
  }
  // Present and null.
  bool null(const char *key) const {
    const Json *value = find(key);
    return value && value->is_null();
  }

 private:
  // A reference, so the Json must outlive the Body. A temporary handed to the constructor is gone
  // after the full expression.
  const Json &_object;
};

// All three numbers or none; a missing object reads as none too, so callers can pass the result of
// object() straight on.
std::optional<VaultModel::Kdf> read_kdf(const std::optional<Body> &body) {
  if (!body) return std::nullopt;
  auto m = body->integer("m_kib"), t = body->integer("t"), p = body->integer("p");
  if (!m || !t || !p) return std::nullopt;
  return VaultModel::Kdf{*m, *t, *p};
}

// The "device" member of register, login, recover and approval requests.
struct NewDevice {
  ByteString public_key;
  ByteString name;
  std::string platform;
};
// The name may be empty but must be valid base64. The key's 32 bytes are the size
// signature_holds() later demands for any signed request of this device.
std::optional<NewDevice> read_device(const std::optional<Body> &body) {
  if (!body) return std::nullopt;
  auto key = body->bytes("public_key", 32);
  auto name = body->bytes("name");
  auto platform = body->text("platform");
  if (!key || !name || !platform) return std::nullopt;
  return NewDevice{*key, *name, *platform};
}

// The byte layouts of signed requests, written here apart from the core's builders: the label,
// then the fields, integers big-endian, byte strings of the reset after their u64 length.
ByteString big_endian(std::uint64_t value, int width) {
  // Fills from the back: 0x0102 in four bytes puts 02 at index 3, then 01 at index 2, giving 00 00
  // 01 02. The width must not pass 8, or the shift would reach the full 64 bits.
  ByteString out(static_cast<std::size_t>(width), '\0');
  for (int i = 0; i < width; ++i)
    out[static_cast<std::size_t>(width - 1 - i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}
// The length in front marks where each byte string ends, so bytes cannot move from one field to
// its neighbour and give the same message.
ByteString with_length(const ByteString &bytes) { return big_endian(bytes.size(), 8) + bytes; }
// Reads the time without checking that it is there, so signed_shape() must have accepted the body
// first.
ByteString timestamp_of(const Body &body) {
  return big_endian(static_cast<std::uint64_t>(*body.integer("timestamp_ms")), 8);
}

// A signed request: the time and a 64-byte signature.
bool signed_shape(const Body &body) { return body.integer("timestamp_ms") && body.bytes("signature", 64); }

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The query item's value, or none when the query does not hold it.
std::optional<std::string> query_item(std::string_view query, std::string_view name) {
  // Takes items from the front, so the first of two items with the same name wins. In
  // "a=1&cursor=5" the search for "cursor" skips "a=1" and gives "5"; an item with no "=" gives an
  // empty string. Values come back as written, without percent-decoding.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : item.substr(eq + 1));
    // Must stop here: npos + 1 wraps to 0, so remove_prefix() would remove nothing and the loop
    // would not end.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}
// A whole decimal number, as QString::toULongLong / toLongLong read one.
template <class N>
std::optional<N> decimal(const std::optional<std::string> &text) {
  if (!text || text->empty()) return std::nullopt;
  N value{};
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that does not fit, so the end is compared to refuse
  // "12x". It takes no leading space or plus sign, reports a value too large for N as an error,
  // and reads a minus only for signed types.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

Json stored_json(const StoredRecord &record) {
  Json object{{"record_id", uuid_text(record.record_id)},
              {"key_id", base64(record.key_id)},
              {"version", record.version},
              {"seq", record.seq},
              {"blob", base64(record.blob)}};
  // A record without a list goes without the key; the client reads absent and null alike.
  if (record.list_id) object["list_id"] = uuid_text(*record.list_id);
  return object;
}

struct DeviceState {
  VaultModel::Device device;
  // Set by expire_access_tokens(); authorize() then refuses the access token until a refresh hands
  // out a new pair.
  bool expired = false;
  // The refresh token the last refresh spent, while neither token it handed out has been used:
  // a refresh whose answer was lost is answered again when sent again with it.
  std::string previous_refresh_token;
};

struct AccountState {
  std::string email;
  Uuid vault{};
  VaultModel::AccountKeys keys;
  std::vector<DeviceState> devices;
  // Goes up with each added device and is not lowered by a revocation, so a removed device's index
  // is not given to the next one.
  std::uint16_t next_index = 1;
  // When the pending vault reset falls due, in milliseconds; none while no reset is pending.
  std::optional<std::int64_t> delete_at;
};

// A new device an account's device approved: it may sign in once with its key until `until`.
struct Approval {
  std::string email;
  // Compared again at sign-in: if the address was reset and registered anew in between, the
  // account has another vault and the approval no longer counts.
  Uuid vault{};
  ByteString name;
  std::string platform;
  std::int64_t until = 0;
};

// One vault: the current copy of each record, without older versions. `seq` is the number of the
// last store and `bytes` the sum of the blob sizes. Whatever stores a record must move both along
// with it, since pull's cursors rest on the first and the quota on the second.
struct VaultState {
  std::map<Uuid, StoredRecord> records;
  std::uint64_t seq = 0;
  std::set<ByteString> retired;
  std::int64_t bytes = 0;
};

}  // namespace

namespace vault_detail {

// Declared ahead because Route holds pointers to member functions of State, while State holds the
// table of routes.
struct State;

// One request on its way through a route: its body and, for bearer calls, the caller; `param`
// is the path's variable part (the device of a revocation, the mailbox's session).
struct Call {
  // The request and body are references and account and device point into State, so a Call is good
  // for one pass through route() and must not be kept.
  const Request &request;
  const std::optional<Json> &body;
  std::string param;
  // Set by the gates that check a bearer token; still null in the routes behind Open and Pair.
  AccountState *account = nullptr;
  DeviceState *device = nullptr;
};

// How a route's request is checked before its function runs, in the order the test server has
// always checked them.
enum class Gate {
  Open,        // POST with a JSON object body (400)
  Bearer,      // POST with a JSON object body (400), then the bearer token (401)
  Confirming,  // as Bearer, the token valid while its device is locked out
  BearerGet,   // the bearer token (401)
  Sync,        // the method (405), then the bearer token
  Devices,     // the bearer token, then the method (405)
  Pair,        // the session (404), then the method (405)
};

// One row of the table route() searches. The gate also decides what a request gets that has the
// right path and the wrong method.
struct Route {
  std::string_view method;
  std::string_view path;  // a trailing "*" stands for the path's variable part
  Gate gate;
  Reply (State::*run)(Call &);
};

struct State {
  mutable std::mutex mutex;  // guards everything below
  std::map<std::string, AccountState> accounts;
  std::map<Uuid, VaultState> vaults;
  std::vector<Request> requests;
  std::map<std::string, std::string> codes;                  // by e-mail address
  // These tokens outlive their devices so that authorize() and refresh() can still tell the client
  // why it was signed out, where an unknown token gets a general refusal.
  std::set<std::string> erased_tokens;                       // of devices whose vault a reset erased
  std::set<std::string> revoked_tokens;                      // of revoked devices
  std::vector<std::pair<Uuid, std::string>> shut;            // devices whose live sockets close, with the reason
  std::vector<std::pair<Uuid, std::uint64_t>> frames;        // live frames not yet sent
  std::map<std::string, std::deque<Fault>> faults;           // by path
  std::map<ByteString, Approval> approvals;                  // by the new device's public key
  std::map<std::string, std::vector<ByteString>> mailboxes;  // by session; a message's seq is its place from 1
  // Ten minutes, 600000 ms. It is added to the clock when a device is approved.
  std::int64_t approval_lifetime_ms = std::int64_t{10} * 60 * 1000;
  bool code_required = true;
  // Seven days, 604800000 ms. The 64-bit operand makes the whole product 64 bits wide.
  std::int64_t reset_delay_ms = std::int64_t{7} * 24 * 3600 * 1000;
  // The largest value stands for no limit until set_quota_bytes() is called.
  std::int64_t quota = std::numeric_limits<std::int64_t>::max();
  int page_size = 100;
  // Good for one pull, which clears it again.
  bool resync = false;
  // Called from send_code() with the mutex held, so the callback must not call a method of the
  // VaultModel: the mutex is not recursive.
  std::function<void(const std::string &, const std::string &)> on_code;
  std::function<std::int64_t()> now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };

  static const std::vector<Route> routes;

  // All below with the mutex held.
  void send_code(const std::string &email) {
    // One code for each address: a new one replaces the last, which then no longer matches.
    codes[email] = random_code();
    if (on_code) on_code(email, codes[email]);
  }

  // Whether `signature` signs `message` under `public_key`, its time within the window.
  bool signature_holds(const ByteString &public_key, const ByteString &message, const Body &body) const {
    auto time = body.integer("timestamp_ms");
    auto signature = body.bytes("signature", 64);
    // The key's length is checked because libsodium reads exactly that many bytes through a bare
    // pointer, and keys given to create_account() or add_device() may have any length.
    if (!time || !signature || public_key.size() != crypto_sign_PUBLICKEYBYTES || !sodium_ready()) return false;
    const std::int64_t window = std::chrono::milliseconds(VaultModel::signature_window).count();
    const std::int64_t at = now();
    // The window reaches the same distance into the past and the future, both ends included.
    if (*time < at - window || *time > at + window) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->data()),
                                       reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char *>(public_key.data())) == 0;
  }

  // Erases every account whose reset has fallen due. Its tokens go into erased_tokens and its
  // sockets are queued for closing first, because both are read from the devices that the erase
  // destroys. A reset due exactly now is carried out, so a delay of zero takes effect at the next
  // call.
  void settle_resets() {
    const std::int64_t at = now();
    for (auto it = accounts.begin(); it != accounts.end();) {
      if (!it->second.delete_at || *it->second.delete_at > at) {
        ++it;
        continue;
      }
      for (const DeviceState &d : it->second.devices) {
        erased_tokens.insert(d.device.access_token);
        erased_tokens.insert(d.device.refresh_token);
        if (!d.previous_refresh_token.empty()) erased_tokens.insert(d.previous_refresh_token);
      }
      shut_all(it->second, "vault_reset");
      vaults.erase(it->second.vault);
      // erase() gives the iterator after the removed account, which is why the loop header does
      // not advance by itself.
      it = accounts.erase(it);
    }
  }

  AccountState &new_account(const std::string &email, VaultModel::AccountKeys keys) {
    AccountState &account = accounts[email];
    // Clears whatever the address held before: register_account() refuses a taken address, but
    // create_account() comes here without asking.
    account = AccountState{};
    account.email = email;
    account.vault = random_uuid();
    account.keys = std::move(keys);
    // The lookup alone creates the empty vault, so it exists before its first record.
    vaults[account.vault];
    return account;
  }

  // Adds a device with new tokens and the next index, 1 for the first. The reference points into
  // the account's vector, so the next add or erase may invalidate it, as it may any earlier
  // pointer to a device of this account.
  DeviceState &add_device(AccountState &account, ByteString public_key, ByteString name, std::string platform) {
    DeviceState state;
    state.device.id = random_uuid();
    state.device.index = account.next_index++;
    state.device.public_key = std::move(public_key);
    state.device.name = std::move(name);
    state.device.platform = std::move(platform);
    state.device.access_token = random_token();
    state.device.refresh_token = random_token();
    account.devices.push_back(std::move(state));
    return account.devices.back();
  }

  // Finds the device that holds the request's access token. Tokens of erased and revoked devices
  // are looked up first, since no listed device has them any more and the loop would end in
  // "unauthorized". The pointers returned go into `accounts` and are good while the lock is held
  // and the account's device list is unchanged.
  std::expected<std::pair<AccountState *, DeviceState *>, Reply> authorize(const Request &request,
                                                                           bool confirming = false) {
    const std::string header = request.header("authorization");
    if (!header.starts_with("Bearer ")) return std::unexpected(refused(401, "unauthorized"));
    // Seven is the length of "Bearer ", with its space.
    const std::string token = header.substr(7);
    if (erased_tokens.contains(token)) return std::unexpected(refused(401, "vault_reset"));
    if (revoked_tokens.contains(token)) return std::unexpected(refused(401, "device_revoked"));
    for (auto &[email, account] : accounts) {
      for (DeviceState &d : account.devices) {
        if (d.device.access_token != token) continue;
        // From here on the spent refresh token is no longer accepted, even if this request is
        // refused below.
        d.previous_refresh_token.clear();  // the refresh's answer arrived
        if (d.expired) return std::unexpected(refused(401, "unauthorized"));
        // locked_out holds the code to answer with and is empty for a device in good standing. The
        // confirming route must let it through, because that route is how a device gets out of
        // this state.
        if (!d.device.locked_out.empty() && !confirming) return std::unexpected(refused(401, d.device.locked_out));
        return std::pair{&account, &d};
      }
    }
    return std::unexpected(refused(401, "unauthorized"));
  }

  // The common answer of registering, signing in and recovering: everything a device needs to go
  // on, with the master key in its two wrapped forms.
  static Json session(const AccountState &account, const DeviceState &device) {
    return {{"vault_id", uuid_text(account.vault)},
            {"device_id", uuid_text(device.device.id)},
            {"device_index", device.device.index},
            {"access_token", device.device.access_token},
            {"refresh_token", device.device.refresh_token},
            {"wrapped_keys", Json{{"mk_pw", base64(account.keys.mk_pw)}, {"mk_rk", base64(account.keys.mk_rk)}}}};
  }

  // Marks every device but `keep`; nullptr marks them all. Tokens are left alone, so a device can
  // go on with the ones it has after it confirms the new passphrase.
  static void lock_out_others(AccountState &account, const DeviceState *keep) {
    for (DeviceState &d : account.devices) {
      if (&d != keep) d.device.locked_out = "passphrase_changed";
    }
  }

  // Queues the sockets and closes none itself; the list waits for take_shut().
  void shut_all(const AccountState &account, const std::string &reason) {
    for (const DeviceState &d : account.devices) shut.emplace_back(d.device.id, reason);
  }

  // A missing address and an unknown one both give nullptr, so callers must test the result before
  // use.
  AccountState *by_email(const std::optional<std::string> &email) {
    if (!email) return nullptr;
    auto found = accounts.find(*email);
    return found == accounts.end() ? nullptr : &found->second;
  }

  // Compares without using the code up. Callers erase it once it has matched, so a wrong attempt
  // leaves the code in place.
  bool code_matches(const std::string &email, const std::string &otp) {
    auto found = codes.find(email);
    return found != codes.end() && !found->second.empty() && found->second == otp;
  }

  // ---- Dispatch -------------------------------------------------------------------------------

  static bool matches(std::string_view pattern, std::string_view path, std::string &param) {
    if (pattern.ends_with('*')) {
      pattern.remove_suffix(1);
      if (!path.starts_with(pattern)) return false;
      param = std::string(path.substr(pattern.size()));
      return true;
    }
    return pattern == path;
  }

  static bool is_object(const std::optional<Json> &body) { return body && body->is_object(); }

  // The session of a mailbox path: 64 lowercase hex digits.
  static bool well_formed_session(std::string_view session) {
    return session.size() == 64 &&
           std::ranges::all_of(session, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }

  // The variable part of "/v1/devices/" + id + "/revoke".
  static bool revocation_path(std::string_view param) {
    // The rest is taken from the first slash on, so "abc/revoke" passes while "abc/x/revoke" and
    // "abc" do not. The part before the slash is not checked here.
    const std::size_t slash = param.find('/');
    return slash != std::string_view::npos && param.substr(slash) == "/revoke";
  }

  // The checks of a route's gate, then the route itself.
  Reply enter(const Route &route, Call &call) {
    // Fills in the call's account and device, or gives the refusal to send; none means go on.
    auto bearer = [&](bool confirming) -> std::optional<Reply> {
      auto caller = authorize(call.request, confirming);
      if (!caller) return caller.error();
      call.account = caller->first;
      call.device = caller->second;
      return std::nullopt;
    };
    switch (route.gate) {
      case Gate::Open:
        if (!is_object(call.body)) return bad_request();
        break;
      case Gate::Bearer:
      case Gate::Confirming:
        // The body comes first here, so a request with neither a JSON object nor a valid token
        // gets 400 and not 401.
        if (!is_object(call.body)) return bad_request();
        if (auto refusal = bearer(route.gate == Gate::Confirming)) return *refusal;
        break;
      // These three check the token and leave the body alone. Routes behind them that need a body
      // must test it with is_object() before they dereference it, and their callers get 401 ahead
      // of 400.
      case Gate::BearerGet:
      case Gate::Sync:
      case Gate::Devices:
        if (auto refusal = bearer(false)) return *refusal;
        break;
      case Gate::Pair:
        if (!well_formed_session(call.param)) return refused(404, "not_found");
        break;
    }
    return (this->*route.run)(call);
  }

  // A path some route serves, asked with another method.
  Reply wrong_method(const Route &route, Call &call) {
    switch (route.gate) {
      case Gate::Sync:
        return refused(405, "method");
      case Gate::Devices: {
        // The token is checked before the method is refused, so a caller who is not signed in gets
        // 401 and not 405.
        auto caller = authorize(call.request);
        if (!caller) return caller.error();
        // Under the star pattern, a path that does not end as a revocation is not found, whatever
        // the method.
        if (route.path.ends_with('*') && !revocation_path(call.param)) return refused(404, "not_found");
        return refused(405, "method");
      }
      case Gate::Pair:
        return well_formed_session(call.param) ? refused(405, "method") : refused(404, "not_found");
      // The remaining gates do not answer 405: a wrong method on their paths is treated as an
      // unknown path.
      default:
        return unknown(call);
    }
  }

  // A path no route serves: under "/v1/devices/" a signed-in caller learns it is not found; a
  // POST elsewhere has its body read first.
  Reply unknown(Call &call) {
    if (call.request.path.starts_with("/v1/devices/")) {
      auto caller = authorize(call.request);
      if (!caller) return caller.error();
      return refused(404, "not_found");
    }
    if (call.request.method == "POST" && !is_object(call.body)) return bad_request();
    return refused(404, "not_found");
  }

  Reply route(const Request &request, const std::optional<Json> &body) {
    // Due resets come first, so that a device whose vault has just run out of time is told
    // "vault_reset" by this very request.
    settle_resets();
    Call call{request, body, {}, nullptr, nullptr};
    // Routes of the exact path first; a path with a variable part only where none is exact.
    for (bool variable : {false, true}) {
      // Remembers the first row with this path but another method. The search goes on after it,
      // because one path may have several rows: DELETE on "/v1/devices/push-token" passes the PUT
      // row first.
      const Route *same_path = nullptr;
      for (const Route &r : routes) {
        // Kept apart from call.param, so that rows that do not fit leave the call unchanged.
        std::string param;
        if (r.path.ends_with('*') != variable || !matches(r.path, request.path, param)) continue;
        if (r.method == request.method) {
          call.param = std::move(param);
          return enter(r, call);
        }
        if (!same_path) {
          same_path = &r;
          call.param = std::move(param);
        }
      }
      if (same_path) return wrong_method(*same_path, call);
    }
    return unknown(call);
  }

  // ---- Account routes -------------------------------------------------------------------------

  Reply wrapped_keys(Call &call) {
    const auto &keys = call.account->keys;
    return ok({{"mk_pw", base64(keys.mk_pw)}, {"mk_rk", base64(keys.mk_rk)}});
  }

  Reply reset_status(Call &call) {
    const auto &at = call.account->delete_at;
    // null tells the client that no reset is pending.
    return ok({{"delete_at_ms", at ? Json(*at) : Json(nullptr)}});
  }

  Reply prelogin(Call &call) {
    // A body without a text "email" ends in the same "unknown_account" as an address nobody has.
    AccountState *account = by_email(Body(*call.body).text("email"));
    if (!account) return refused(404, "unknown_account");
    const VaultModel::Kdf &kdf = account->keys.kdf;
    return ok({{"salt", base64(account->keys.salt)}, {"kdf", Json{{"m_kib", kdf.m_kib}, {"t", kdf.t}, {"p", kdf.p}}}});
  }

  Reply registration_code(Call &call) {
    auto email = Body(*call.body).text("email");
    if (!email) return bad_request();
    // No code is made in this case. Registration still needs an "otp" member, but its value is not
    // compared.
    if (!code_required) return ok({{"required", false}});
    send_code(*email);
    return ok({{"required", true}});
  }

  // The address is not looked up: a code is sent and the answer is the same whether or not it has
  // an account.
  Reply vault_reset_code(Call &call) {
    auto email = Body(*call.body).text("email");
    if (!email) return bad_request();
    send_code(*email);
    return ok();
  }

  // Checks in a fixed order: the shape of the body (400), a taken address (409), the code (401).
  // Nothing changes until all have passed, so a refused attempt can be repeated with the same
  // code.
  Reply register_account(Call &call) {
    const Body body(*call.body);
    auto email = body.text("email");
    auto otp = body.text("otp");
    auto salt = body.bytes("salt", 16);
    auto kdf = read_kdf(body.object("kdf"));
    auto auth_key = body.bytes("auth_key", 32);
    auto recovery_key = body.bytes("recovery_auth_key", 32);
    auto wrapped = body.object("wrapped_keys");
    // `wrapped` is tested before each read because a missing "wrapped_keys" object has no members
    // to ask; both keys then read as none and the shape check refuses the body.
    auto mk_pw = wrapped ? wrapped->bytes("mk_pw", 73) : std::nullopt;
    auto mk_rk = wrapped ? wrapped->bytes("mk_rk", 73) : std::nullopt;
    auto device = read_device(body.object("device"));
    if (!email || email->empty() || !otp || !salt || !kdf || !auth_key || !recovery_key || !mk_pw || !mk_rk ||
        !device) {
      return bad_request();
    }
    if (accounts.contains(*email)) return refused(409, "email_taken");
    if (code_required && !code_matches(*email, *otp)) return refused(401, "invalid_code");
    codes.erase(*email);
    // The braces fill AccountKeys by position, so this order must follow the order of its members.
    AccountState &account = new_account(*email, {*salt, *kdf, *auth_key, *recovery_key, *mk_pw, *mk_rk});
    DeviceState &d = add_device(account, device->public_key, device->name, device->platform);
    return ok(session(account, d));
  }

  Reply login(Call &call) {
    const Body body(*call.body);
    AccountState *account = by_email(body.text("email"));
    auto auth_key = body.bytes("auth_key", 32);
    auto device = read_device(body.object("device"));
    if (!auth_key || !device) return bad_request();
    // An unknown address and a wrong key get the same answer.
    if (!account || account->keys.auth_key != *auth_key) return refused(401, "invalid_credentials");
    // Each sign-in adds a device, also under a public key the account already lists.
    DeviceState &d = add_device(*account, device->public_key, device->name, device->platform);
    return ok(session(*account, d));
  }

  // A new device's first sign-in: signed with its own key, whose approval it uses up.
  Reply device_login(Call &call) {
    const Body body(*call.body);
    auto key = body.bytes("public_key", 32);
    if (!key || !signed_shape(body)) return bad_request();
    // The signed message is the label, the 32-byte key and the 8-byte time. The signature is
    // checked before the approval is looked up, so whether a key is approved is told just to a
    // caller who signs with it.
    const ByteString message = ByteString(sync::labels::device_login) + *key + timestamp_of(body);
    if (!signature_holds(*key, message, body)) return refused(401, "bad_signature");
    auto approval = approvals.find(*key);
    if (approval == approvals.end()) return refused(403, "not_approved");
    // Copied, because erasing the entry ends the life of what the iterator points to.
    const Approval approved = approval->second;
    // Erased before the checks below, so one attempt uses the approval up even when it turns out
    // to be too late.
    approvals.erase(approval);
    auto account = accounts.find(approved.email);
    // An approval is over at `until` itself, not one millisecond after. The account is found again
    // by address because it may have been deleted since.
    if (approved.until <= now() || account == accounts.end() || account->second.vault != approved.vault) {
      return refused(403, "not_approved");
    }
    DeviceState &d = add_device(account->second, *key, approved.name, approved.platform);
    return ok(session(account->second, d));
  }

  Reply refresh(Call &call) {
    const Body body(*call.body);
    auto device_id = body.uuid("device_id");
    auto token = body.text("refresh_token");
    if (!device_id || !token || !signed_shape(body)) return bad_request();
    if (erased_tokens.contains(*token)) return refused(401, "vault_reset");
    if (revoked_tokens.contains(*token)) return refused(401, "device_revoked");
    for (auto &[email, account] : accounts) {
      for (DeviceState &d : account.devices) {
        // Lets a client repeat a refresh whose answer was lost. Say it spends A and the server
        // makes B: sending A again gives B again, until B's access token is used or B itself is
        // spent, after which A is unknown.
        const bool repeated = !d.previous_refresh_token.empty() && d.previous_refresh_token == *token;
        if (d.device.id != *device_id || (d.device.refresh_token != *token && !repeated)) continue;
        // The refresh token is part of the signed message, so a signature made for one token does
        // not fit another.
        const ByteString message =
            ByteString(sync::labels::refresh) + uuid_bytes(d.device.id) + timestamp_of(body) + *token;
        if (!signature_holds(d.device.public_key, message, body)) return refused(401, "bad_signature");
        if (!d.device.locked_out.empty()) return refused(401, d.device.locked_out);
        // A repeat skips this block and gets the pair already made. A second new pair would make
        // the first one useless if its answer did arrive after all.
        if (!repeated) {
          d.previous_refresh_token = *token;
          d.device.access_token = random_token();
          d.device.refresh_token = random_token();
          d.expired = false;
        }
        return ok({{"access_token", d.device.access_token}, {"refresh_token", d.device.refresh_token}});
      }
    }
    return refused(401, "invalid_refresh");
  }

  Reply recover_start(Call &call) {
    const Body body(*call.body);
    AccountState *account = by_email(body.text("email"));
    auto recovery_key = body.bytes("recovery_auth_key", 32);
    if (!recovery_key) return bad_request();
    // This step changes nothing: it proves the recovery key and hands back the wrapped master key,
    // so the client can prepare what recover() asks for.
    if (!account || account->keys.recovery_auth_key != *recovery_key) return refused(401, "invalid_credentials");
    return ok({{"mk_pw", base64(account->keys.mk_pw)}, {"mk_rk", base64(account->keys.mk_rk)}});
  }

  Reply recover(Call &call) {
    const Body body(*call.body);
    AccountState *account = by_email(body.text("email"));
    auto recovery_key = body.bytes("recovery_auth_key", 32);
    if (!recovery_key) return bad_request();
    auto salt = body.bytes("new_salt", 16);
    auto kdf = read_kdf(body.object("new_kdf"));
    auto auth_key = body.bytes("new_auth_key", 32);
    auto mk_pw = body.bytes("new_wrapped_mk_pw", 73);
    auto device = read_device(body.object("device"));
    // Every new value must be there before the credentials are compared, so an incomplete body
    // gets 400 whoever sends it.
    if (!salt || !kdf || !auth_key || !mk_pw || !device) return bad_request();
    if (!account || account->keys.recovery_auth_key != *recovery_key) return refused(401, "invalid_credentials");
    // The recovery key and mk_rk stay as they are, so the same recovery key goes on working after
    // this.
    account->keys.salt = *salt;
    account->keys.kdf = *kdf;
    account->keys.auth_key = *auth_key;
    account->keys.mk_pw = *mk_pw;
    // Must come before add_device(): with nullptr every listed device is locked out, and the new
    // one would be among them.
    lock_out_others(*account, nullptr);
    DeviceState &d = add_device(*account, device->public_key, device->name, device->platform);
    return ok(session(*account, d));
  }

  Reply vault_reset(Call &call) {
    const Body body(*call.body);
    AccountState *account = by_email(body.text("email"));
    auto otp = body.text("otp");
    if (!otp) return bad_request();
    if (!account || !code_matches(account->email, *otp)) return refused(401, "invalid_code");
    codes.erase(account->email);
    // The account works as before until settle_resets() finds this time passed, and a signed-in
    // device can call the reset off until then. Asking again with a new code sets the time anew
    // from now.
    account->delete_at = now() + reset_delay_ms;
    return ok();
  }

  // The new passphrase of a change ("/v1/auth/passphrase") or a reset ("/v1/auth/passphrase/reset").
  Reply new_passphrase(Call &call, bool reset) {
    const Body body(*call.body);
    AccountState &account = *call.account;
    DeviceState &device = *call.device;
    // Both kinds read every member here, but `current` is required for a change and `otp` for a
    // reset, so each is tested in its own branch and the shared ones before.
    auto current = body.bytes("current_auth_key", 32);
    auto otp = body.text("otp");
    auto salt = body.bytes("new_salt", 16);
    auto kdf = read_kdf(body.object("new_kdf"));
    auto auth_key = body.bytes("new_auth_key", 32);
    auto mk_pw = body.bytes("new_wrapped_mk_pw", 73);
    if (!salt || !kdf || !auth_key || !mk_pw) return bad_request();
    if (reset) {
      auto key_id = body.bytes("mk_key_id", 16);
      if (!otp || !key_id || !signed_shape(body)) return bad_request();
      // The ids, the time and the three KDF numbers have fixed widths and go in bare; t = 3
      // becomes 00 00 00 03. The byte strings carry their lengths, so the 16-byte salt takes 24
      // bytes. The order is part of what was signed and must not change on one side alone.
      const ByteString message =
          ByteString(sync::labels::passphrase_reset) + uuid_bytes(account.vault) + uuid_bytes(device.device.id) +
          timestamp_of(body) + big_endian(static_cast<std::uint64_t>(kdf->m_kib), 4) +
          big_endian(static_cast<std::uint64_t>(kdf->t), 4) + big_endian(static_cast<std::uint64_t>(kdf->p), 4) +
          with_length(*salt) + with_length(*auth_key) + with_length(*mk_pw) + with_length(*key_id);
      if (!signature_holds(device.device.public_key, message, body)) return refused(401, "bad_signature");
      // The new mk_pw must wrap the current master key, whose id the stored keyring carries: a
      // device that missed a rotation would bring back the retired one.
      const VaultState &vault = vaults[account.vault];
      auto keyring = vault.records.find(keyring_record_id);
      // A vault without a stored keyring has nothing to compare with and passes.
      if (keyring != vault.records.end() && keyring->second.key_id != *key_id) return refused(409, "key_retired");
      // The code comes last, so a reset refused for its signature or its key leaves the code good
      // for another attempt.
      if (!code_matches(account.email, *otp)) return refused(401, "invalid_code");
      codes.erase(account.email);
    } else {
      if (!current) return bad_request();
      // A change needs no code: knowing the current passphrase's key is the proof.
      if (account.keys.auth_key != *current) return refused(401, "invalid_credentials");
    }
    account.keys.salt = *salt;
    account.keys.kdf = *kdf;
    account.keys.auth_key = *auth_key;
    account.keys.mk_pw = *mk_pw;
    // The device that made the change stays signed in. The others are refused until they prove the
    // new passphrase through confirm_passphrase().
    lock_out_others(account, &device);
    return ok();
  }
  Reply change_passphrase(Call &call) { return new_passphrase(call, false); }
  Reply reset_passphrase(Call &call) { return new_passphrase(call, true); }

  Reply confirm_passphrase(Call &call) {
    auto auth_key = Body(*call.body).bytes("auth_key", 32);
    if (!auth_key) return bad_request();
    if (call.account->keys.auth_key != *auth_key) return refused(401, "invalid_credentials");
    // The device gets its access back with the tokens it already had; no new pair is made.
    call.device->device.locked_out.clear();
    return ok();
  }

  // A request signed with the label, the device id and the time.
  std::optional<Reply> device_signed(Call &call, std::string_view label) {
    const Body body(*call.body);
    if (!signed_shape(body)) return bad_request();
    // The label is signed along with the id and time, so a signature made for one kind of request
    // does not pass for another.
    const ByteString message = ByteString(label) + uuid_bytes(call.device->device.id) + timestamp_of(body);
    if (!signature_holds(call.device->device.public_key, message, body)) return refused(401, "bad_signature");
    return std::nullopt;
  }

  Reply reset_start(Call &call) {
    if (auto refusal = device_signed(call, sync::labels::reset_start)) return *refusal;
    send_code(call.account->email);
    return ok();
  }

  Reply cancel_vault_reset(Call &call) {
    if (auto refusal = device_signed(call, sync::labels::vault_reset_cancel)) return *refusal;
    // Nothing is said when no reset was pending; the answer is the same.
    call.account->delete_at.reset();
    return ok();
  }

  Reply delete_account(Call &call) {
    auto auth_key = Body(*call.body).bytes("auth_key", 32);
    if (!auth_key) return bad_request();
    AccountState &account = *call.account;
    if (account.keys.auth_key != *auth_key) return refused(401, "invalid_credentials");
    // Copied because account.email lives in the entry that is about to be erased.
    const std::string email = account.email;
    // Has to run before the erase below, since it reads the device list.
    shut_all(account, "account_deleted");
    vaults.erase(account.vault);
    accounts.erase(email);
    return ok();
  }

  // ---- Devices --------------------------------------------------------------------------------

  Reply list_devices(Call &call) {
    Json list = Json::array();
    for (const DeviceState &d : call.account->devices) {
      list.push_back({{"device_id", uuid_text(d.device.id)},
                      {"device_index", d.device.index},
                      {"public_key", base64(d.device.public_key)},
                      {"name", base64(d.device.name)},
                      {"platform", d.device.platform},
                      {"last_sync_ms", d.device.last_sync_ms ? Json(*d.device.last_sync_ms) : Json(nullptr)}});
    }
    return ok(std::move(list));
  }

  Reply set_push_token(Call &call) {
    // The gate has checked just the token, so the body may be missing or not an object; it must
    // not be dereferenced before this test.
    const bool object = is_object(call.body);
    auto provider = object ? Body(*call.body).text("provider") : std::nullopt;
    auto token = object ? Body(*call.body).text("token") : std::nullopt;
    if (!provider || !token || provider->empty() || token->empty()) return bad_request();
    call.device->device.push_provider = *provider;
    call.device->device.push_token = *token;
    return ok();
  }

  Reply clear_push_token(Call &call) {
    call.device->device.push_provider.clear();
    call.device->device.push_token.clear();
    return ok();
  }

  Reply approve(Call &call) {
    const bool object = is_object(call.body);
    auto auth_key = object ? Body(*call.body).bytes("auth_key", 32) : std::nullopt;
    auto device = object ? read_device(Body(*call.body).object("device")) : std::nullopt;
    if (!auth_key || !device) return bad_request();
    AccountState &account = *call.account;
    if (account.keys.auth_key != *auth_key) return refused(403, "invalid_credentials");
    // Kept under the new device's key, so approving the same key again replaces the entry and
    // starts its time anew. The device joins the account when it signs in through device_login(),
    // not here.
    approvals[device->public_key] =
        Approval{account.email, account.vault, device->name, device->platform, now() + approval_lifetime_ms};
    return ok();
  }

  // "/v1/devices/" + id + "/revoke": the device goes, the keys rotate with a new keyring.
  Reply revoke(Call &call) {
    if (!revocation_path(call.param)) return refused(404, "not_found");
    // Kept as an optional so that a malformed id is answered with 404 further down, after the body
    // and the key have been checked.
    const std::optional<Uuid> target = parse_uuid(call.param.substr(0, call.param.find('/')));
    if (!is_object(call.body)) return bad_request();
    const Body body(*call.body);
    auto auth_key = body.bytes("auth_key", 32);
    auto wrapped = body.object("wrapped_keys");
    auto mk_pw = wrapped ? wrapped->bytes("mk_pw", 73) : std::nullopt;
    auto mk_rk = wrapped ? wrapped->bytes("mk_rk", 73) : std::nullopt;
    auto keyring = body.object("keyring");
    auto record_id = keyring ? keyring->uuid("record_id") : std::nullopt;
    auto key_id = keyring ? keyring->bytes("key_id", 16) : std::nullopt;
    auto base = keyring ? keyring->integer("base_version") : std::nullopt;
    auto blob = keyring ? keyring->bytes("blob") : std::nullopt;
    const Json *retired_value = body.find("retired_key_ids");
    // record_id can be set only when `keyring` is, so keyring->null() is not reached without an
    // object. The list id must be present and null: leaving it out is refused as well.
    if (!auth_key || !mk_pw || !mk_rk || !record_id || *record_id != keyring_record_id || !key_id || !base ||
        *base < 0 || !blob || !keyring->null("list_id") || !retired_value || !retired_value->is_array()) {
      return bad_request();
    }
    std::vector<ByteString> retired;
    for (const Json &item : *retired_value) {
      // Body reads by member name, so each array item is wrapped in an object to go through the
      // same base64 and length checks. The wrapper needs a name of its own because Body keeps a
      // reference to it.
      const Json wrapper{{"id", item}};
      auto id = Body(wrapper).bytes("id", 16);
      if (!id) return bad_request();
      retired.push_back(*id);
    }
    AccountState &account = *call.account;
    if (account.keys.auth_key != *auth_key) return refused(403, "invalid_credentials");
    auto revoked = std::find_if(account.devices.begin(), account.devices.end(),
                                [&](const DeviceState &d) { return target && d.device.id == *target; });
    if (!target || *target == Uuid{} || revoked == account.devices.end()) return refused(404, "unknown_device");
    // The addresses can be compared because call.device points into this same vector.
    if (&*revoked == call.device) return refused(400, "revoking_self");

    // The keyring is stored as a push of it would be: never under a retired key, and only over the
    // version it was made from.
    VaultState &vault = vaults[account.vault];
    // The ids this request retires count too, so a keyring sealed under a key it is just giving up
    // is refused.
    if (vault.retired.contains(*key_id) || std::ranges::find(retired, *key_id) != retired.end()) {
      return refused(409, "key_retired");
    }
    auto stored = vault.records.find(*record_id);
    // Version 0 means no keyring is stored yet, so the first one must come with base version 0 and
    // is stored as version 1.
    const std::uint64_t current = stored == vault.records.end() ? 0 : stored->second.version;
    if (current != static_cast<std::uint64_t>(*base)) return refused(409, "keyring_conflict");
    StoredRecord record{*record_id, std::nullopt, *key_id, current + 1, ++vault.seq, *blob};
    // Adds the difference to the copy being replaced: from 100 to 140 bytes adds 40. The old size
    // has to be read before the assignment below overwrites it.
    vault.bytes += static_cast<std::int64_t>(blob->size()) -
                   static_cast<std::int64_t>(stored == vault.records.end() ? 0 : stored->second.blob.size());
    vault.records[*record_id] = record;
    frames.emplace_back(account.vault, vault.seq);

    // All refusals lie above this point, so a rejected revocation retires no key and leaves the
    // wrapped keys as they were.
    for (const ByteString &id : retired) vault.retired.insert(id);
    account.keys.mk_pw = *mk_pw;
    account.keys.mk_rk = *mk_rk;
    // The device's tokens and id are copied out first, because erasing it destroys them.
    revoked_tokens.insert(revoked->device.access_token);
    revoked_tokens.insert(revoked->device.refresh_token);
    if (!revoked->previous_refresh_token.empty()) revoked_tokens.insert(revoked->previous_refresh_token);
    shut.emplace_back(revoked->device.id, "device_revoked");
    // Comes last: erasing moves the devices behind this one forward, after which `revoked` and
    // possibly call.device no longer point where they did.
    account.devices.erase(revoked);
    return ok();
  }

  // ---- Pairing mailboxes: anyone who knows the session posts and reads, signed in or not ----

  Reply post_message(Call &call) {
    auto payload = is_object(call.body) ? Body(*call.body).bytes("payload") : std::nullopt;
    if (!payload) return bad_request();
    // The first message for a session creates its mailbox. Messages are appended and not removed,
    // which keeps their numbers steady.
    mailboxes[call.param].push_back(*payload);
    return ok();
  }

  Reply read_mailbox(Call &call) {
    std::int64_t after = 0;
    // No query at all reads from the start, but a query without a valid "after" is an error.
    if (!call.request.query.empty()) {
      auto value = decimal<std::int64_t>(query_item(call.request.query, "after"));
      if (!value) return bad_request();
      after = *value;
    }
    Json page = Json::array();
    auto found = mailboxes.find(call.param);
    const std::size_t count = found == mailboxes.end() ? 0 : found->second.size();
    for (std::size_t i = 0; i < count; ++i) {
      // Numbers start at 1 and "after" is exclusive: with three messages, after=2 gives just
      // number 3. A session nobody has posted to gives an empty list, not 404.
      const auto seq = static_cast<std::int64_t>(i + 1);
      if (seq > after) page.push_back(Json::array({seq, base64(found->second[i])}));
    }
    return ok(std::move(page));
  }

  // ---- Sync -----------------------------------------------------------------------------------

  Reply push(Call &call) {
    // Noted before the body is read, so a push that is then refused still counts as contact.
    call.device->device.last_sync_ms = now();
    if (!is_object(call.body)) return bad_request();
    const Json *items = Body(*call.body).find("records");
    if (!items || !items->is_array()) return bad_request();
    std::vector<StoredRecord> incoming;
    for (const Json &item : *items) {
      if (!item.is_object()) return bad_request();
      const Body record(item);
      auto id = record.uuid("record_id");
      auto key_id = record.bytes("key_id", 16);
      auto base = record.integer("base_version");
      auto blob = record.bytes("blob");
      auto list_id = record.uuid("list_id");
      // uuid() gives none for a null, a missing and a malformed list id alike; null() picks out
      // the first, which is allowed, and the other two are refused.
      if (!id || !key_id || !base || *base < 0 || !blob || !(record.null("list_id") || list_id)) return bad_request();
      incoming.push_back(StoredRecord{*id, list_id, *key_id, static_cast<std::uint64_t>(*base), 0, *blob});
    }

    const Uuid vault_id = call.account->vault;
    VaultState &vault = vaults[vault_id];
    // One record under a retired key refuses the whole push, before any other record is decided.
    for (const StoredRecord &record : incoming) {
      if (vault.retired.contains(record.key_id)) return refused(409, "key_retired");
    }
    // Decide every outcome first, so a push past the quota changes nothing.
    std::map<Uuid, std::uint64_t> versions;
    std::map<Uuid, std::int64_t> sizes;
    std::int64_t bytes = vault.bytes;
    std::vector<bool> accepted;
    for (const StoredRecord &record : incoming) {
      auto stored = vault.records.find(record.record_id);
      // Both maps start from what is stored and then follow the records decided so far, so several
      // entries for one record are judged in turn. With version 3 stored, bases 3 and 4 are both
      // accepted; bases 3 and 3 give one acceptance and one conflict.
      if (!versions.contains(record.record_id)) {
        versions[record.record_id] = stored == vault.records.end() ? 0 : stored->second.version;
        sizes[record.record_id] =
            stored == vault.records.end() ? 0 : static_cast<std::int64_t>(stored->second.blob.size());
      }
      // `version` holds the base version until the record is stored.
      const bool accept = versions[record.record_id] == record.version;
      // A conflict carries the current copy; without one there is nothing to answer with.
      if (!accept && versions[record.record_id] == 0) return refused(409, "unknown_record");
      if (accept) {
        // Counts the change in size against the last accepted copy, which may come from earlier in
        // this same push.
        bytes += static_cast<std::int64_t>(record.blob.size()) - sizes[record.record_id];
        sizes[record.record_id] = static_cast<std::int64_t>(record.blob.size());
        ++versions[record.record_id];
      }
      accepted.push_back(accept);
    }
    // Filling the quota exactly is allowed. The count includes every accepted record, so a push
    // goes in as a whole or not at all.
    if (bytes > quota) return refused(507, "vault_full");

    Json results = Json::array();
    for (std::size_t i = 0; i < incoming.size(); ++i) {
      StoredRecord record = incoming[i];
      if (!accepted[i]) {
        // The current copy may be one stored by an earlier turn of this loop. The lookup finds a
        // record, because a conflict over one without a version was refused above.
        results.push_back({{"outcome", "conflict"}, {"current", stored_json(vault.records[record.record_id])}});
        continue;
      }
      // Up to here `version` held the base the client worked from; the stored copy is one higher.
      record.version += 1;
      record.seq = ++vault.seq;
      vault.records[record.record_id] = record;
      results.push_back({{"outcome", "accepted"},
                         {"record_id", uuid_text(record.record_id)},
                         {"version", record.version},
                         {"seq", record.seq}});
    }
    vault.bytes = bytes;
    // One frame for the whole push, with the last number given out, and none when every record was
    // in conflict.
    if (std::ranges::find(accepted, true) != accepted.end()) frames.emplace_back(vault_id, vault.seq);
    return ok({{"results", std::move(results)}});
  }

  Reply pull(Call &call) {
    call.device->device.last_sync_ms = now();
    // The cursor is required, and 0 asks for everything. A missing or malformed one is refused and
    // not taken as 0.
    auto cursor = decimal<std::uint64_t>(query_item(call.request.query, "cursor"));
    if (!cursor) return bad_request();
    VaultState &vault = vaults[call.account->vault];
    // A cursor beyond the vault's last number cannot have come from this vault's present state, so
    // the client is told to start over. The forced resync is one flag for all vaults, and
    // whichever pull comes next uses it up.
    if (resync || *cursor > vault.seq) {
      resync = false;
      return ok({{"status", "resync_required"}});
    }
    // Pointers into the map are enough, since nothing changes it before the answer is built.
    std::vector<const StoredRecord *> after;
    for (const auto &[id, record] : vault.records) {
      if (record.seq > *cursor) after.push_back(&record);
    }
    // The map is ordered by record id, but the cut below is right only in order of seq: a record
    // left off the page must have a higher number than every one on it.
    std::ranges::sort(after, [](auto *a, auto *b) { return a->seq < b->seq; });
    const bool more = after.size() > static_cast<std::size_t>(page_size);
    if (more) after.resize(static_cast<std::size_t>(page_size));
    Json records = Json::array();
    for (const StoredRecord *record : after) records.push_back(stored_json(*record));
    // A cut page goes on from its last record; a complete one jumps to the vault's last number.
    // With seqs 1 to 250 and pages of 100, the cursors are 100, 200 and 250, and the third page
    // has has_more false.
    const std::uint64_t next = more ? after.back()->seq : vault.seq;
    return ok({{"status", "records"}, {"records", std::move(records)}, {"cursor", next}, {"has_more", more}});
  }
};

// Every route the server answers, with the checks before it.
const std::vector<Route> State::routes = {
    {"POST", "/v1/sync/push", Gate::Sync, &State::push},
    {"GET", "/v1/sync/pull", Gate::Sync, &State::pull},
    {"GET", "/v1/devices", Gate::Devices, &State::list_devices},
    {"PUT", "/v1/devices/push-token", Gate::Devices, &State::set_push_token},
    {"DELETE", "/v1/devices/push-token", Gate::Devices, &State::clear_push_token},
    {"POST", "/v1/devices/approve", Gate::Devices, &State::approve},
    {"POST", "/v1/pair/*", Gate::Pair, &State::post_message},
    {"GET", "/v1/pair/*", Gate::Pair, &State::read_mailbox},
    {"GET", "/v1/keys/wrapped", Gate::BearerGet, &State::wrapped_keys},
    {"GET", "/v1/account/reset", Gate::BearerGet, &State::reset_status},
    {"POST", "/v1/auth/prelogin", Gate::Open, &State::prelogin},
    {"POST", "/v1/auth/otp", Gate::Open, &State::registration_code},
    {"POST", "/v1/auth/vault-reset/otp", Gate::Open, &State::vault_reset_code},
    {"POST", "/v1/auth/register", Gate::Open, &State::register_account},
    {"POST", "/v1/auth/login", Gate::Open, &State::login},
    {"POST", "/v1/auth/device", Gate::Open, &State::device_login},
    {"POST", "/v1/auth/refresh", Gate::Open, &State::refresh},
    {"POST", "/v1/auth/recover/start", Gate::Open, &State::recover_start},
    {"POST", "/v1/auth/recover", Gate::Open, &State::recover},
    {"POST", "/v1/auth/vault-reset", Gate::Open, &State::vault_reset},
    {"POST", "/v1/auth/passphrase", Gate::Bearer, &State::change_passphrase},
    {"POST", "/v1/auth/passphrase/confirm", Gate::Confirming, &State::confirm_passphrase},
    {"POST", "/v1/auth/passphrase/reset/start", Gate::Bearer, &State::reset_start},
    {"POST", "/v1/auth/passphrase/reset", Gate::Bearer, &State::reset_passphrase},
    {"POST", "/v1/account/reset/cancel", Gate::Bearer, &State::cancel_vault_reset},
    {"POST", "/v1/account/delete", Gate::Bearer, &State::delete_account},
    // Last: every other path under "/v1/devices/" is a device id and "/revoke".
    {"POST", "/v1/devices/*", Gate::Devices, &State::revoke},
};

}  // namespace vault_detail

// ---- UUIDs --------------------------------------------------------------------------------------

std::string uuid_text(const Uuid &id) {
  // Sixteen bytes give 32 digits, cut into groups of 8, 4, 4, 4 and 12.
  const std::string digits = hex(std::string_view(reinterpret_cast<const char *>(id.data()), id.size()));
  return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' + digits.substr(16, 4) +
         '-' + digits.substr(20);
}

std::optional<Uuid> parse_uuid(std::string_view text) {
  // The form in braces, 38 characters, is taken as well and reduced to the 36 inside.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  Uuid out{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    const int value = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (value < 0) return std::nullopt;
    // `digit` counts hex digits without the hyphens. An even one goes into the high half of its
    // byte and the next into the low half: "6b" first gives 0x60, then 0x6b. 36 characters less
    // four hyphens leave 32 digits, so the index ends at 15.
    out[digit / 2] = static_cast<std::uint8_t>(out[digit / 2] | (digit % 2 ? value : value << 4));
    ++digit;
  }
  return out;
}

Uuid random_uuid() {
  Uuid id{};
  random_fill(id.data(), id.size());
  // Sets the version to 4 and keeps the low four bits, so 0x6b becomes 0x4b. The line after sets
  // the top two bits of byte 8 to 10, the standard variant, which makes 0xff into 0xbf.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);
  return id;
}

// ---- The public face ----------------------------------------------------------------------------

std::string VaultModel::Request::header(std::string_view name) const {
  const std::string wanted = lower(name);
  // Names are compared without regard to case, as HTTP has it, and the first match wins. A missing
  // header and an empty one both read as an empty string.
  for (const auto &[key, value] : headers) {
    if (lower(key) == wanted) return value;
  }
  return {};
}

// These functions just describe a fault. arrive() hands it to its caller and counts `times` down.
Fault Fault::drop_before_apply(int times) { return {.kind = Kind::DropBeforeApply, .times = times}; }
Fault Fault::drop_after_apply(int times) { return {.kind = Kind::DropAfterApply, .times = times}; }
Fault Fault::answer(int status, std::string body, int times) {
  return {.kind = Kind::Status, .times = times, .status = status, .body = std::move(body)};
}
Fault Fault::cut_body(int times) { return {.kind = Kind::CutBody, .times = times}; }
Fault Fault::cut_unframed(int times) { return {.kind = Kind::CutUnframed, .times = times}; }
Fault Fault::delayed(std::chrono::milliseconds delay, int times) {
  return {.kind = Kind::Delay, .times = times, .delay = delay};
}
Fault Fault::rewritten(std::function<std::string(const std::string &)> rewrite, int times) {
  return {.kind = Kind::Rewrite, .times = times, .rewrite = std::move(rewrite)};
}

VaultModel::VaultModel() : _state(std::make_unique<vault_detail::State>()) {}
// Defined here, where State is complete, because the unique_ptr needs the whole type to delete it.
VaultModel::~VaultModel() = default;

void VaultModel::set_clock(std::function<std::int64_t()> now_ms) {
  std::lock_guard lock(_state->mutex);
  _state->now = std::move(now_ms);
}

VaultModel::Arrival VaultModel::arrive(const Request &request) {
  std::lock_guard lock(_state->mutex);
  // Logged before the header is checked, so requests() also shows the ones refused for it.
  _state->requests.push_back(request);
  // Returns before the fault queue is touched, so a refused client uses up none of the planned
  // faults.
  if (request.header("x-gornbrim-client") != "2") return {refused(400, "client_version"), std::nullopt};
  Arrival arrival;
  auto found = _state->faults.find(request.path);
  if (found != _state->faults.end() && !found->second.empty()) {
    arrival.fault = found->second.front();
    // With times = 2 the first request leaves 1 and the second removes the fault, so the one
    // queued behind it comes next. A count of 1 or less serves one request.
    if (--found->second.front().times <= 0) found->second.pop_front();
  }
  return arrival;
}

void VaultModel::record(const Request &request) {
  std::lock_guard lock(_state->mutex);
  _state->requests.push_back(request);
}

VaultModel::Reply VaultModel::handle(const Request &request, const std::optional<Json> &body) {
  std::lock_guard lock(_state->mutex);
  // Neither logs the request nor looks at faults; that is arrive()'s part.
  return _state->route(request, body);
}

// Checks the token as an ordinary bearer route does and gives copies of the vault and device ids,
// not pointers, since the lock ends with the call.
std::expected<std::pair<Uuid, Uuid>, VaultModel::Reply> VaultModel::authorize_live(const Request &request) {
  std::lock_guard lock(_state->mutex);
  _state->settle_resets();
  auto caller = _state->authorize(request);
  if (!caller) return std::unexpected(caller.error());
  return std::pair{caller->first->vault, caller->second->device.id};
}

std::vector<std::pair<Uuid, std::uint64_t>> VaultModel::take_frames() {
  std::lock_guard lock(_state->mutex);
  // Taking and emptying under one lock hands each frame out once, also when several threads ask.
  return std::exchange(_state->frames, {});
}

std::vector<std::pair<Uuid, std::string>> VaultModel::take_shut() {
  std::lock_guard lock(_state->mutex);
  // Lets a reset that falls due while no request comes in still close the sockets of its devices.
  _state->settle_resets();
  return std::exchange(_state->shut, {});
}

std::vector<VaultModel::Request> VaultModel::requests() const {
  std::lock_guard lock(_state->mutex);
  return _state->requests;
}

void VaultModel::clear_requests() {
  std::lock_guard lock(_state->mutex);
  _state->requests.clear();
}

VaultModel::Device VaultModel::create_account(const std::string &email, const AccountKeys &keys,
                                              const ByteString &public_key) {
  std::lock_guard lock(_state->mutex);
  AccountState &account = _state->new_account(email, keys);
  // Without a key, 32 characters of a random token fill the place, enough to pass the length check
  // in signature_holds(). A test that wants signed requests to pass must give the public key of a
  // pair it holds.
  return _state->add_device(account, public_key.empty() ? random_token().substr(0, 32) : public_key, {}, "macos")
      .device;
}

VaultModel::Device VaultModel::add_device(const std::string &email, const std::string &platform,
                                          const ByteString &public_key) {
  std::lock_guard lock(_state->mutex);
  auto found = _state->accounts.find(email);
  // An unknown address gives a default-made Device and adds nothing.
  if (found == _state->accounts.end()) return {};
  return _state->add_device(found->second, public_key.empty() ? random_token().substr(0, 32) : public_key, {}, platform)
      .device;
}

std::optional<VaultModel::Account> VaultModel::account(const std::string &email) const {
  std::lock_guard lock(_state->mutex);
  // An account whose reset is due reads as gone, without a request having to arrive first.
  _state->settle_resets();
  auto found = _state->accounts.find(email);
  if (found == _state->accounts.end()) return std::nullopt;
  Account account{found->second.email, found->second.vault, found->second.keys, {}, found->second.delete_at};
  for (const DeviceState &d : found->second.devices) account.devices.push_back(d.device);
  return account;
}

std::string VaultModel::code(const std::string &email) const {
  std::lock_guard lock(_state->mutex);
  auto found = _state->codes.find(email);
  // Empty when no code was sent or the last one has been used.
  return found == _state->codes.end() ? std::string() : found->second;
}

void VaultModel::set_on_code(std::function<void(const std::string &, const std::string &)> callback) {
  std::lock_guard lock(_state->mutex);
  _state->on_code = std::move(callback);
}

void VaultModel::set_code_required(bool required) {
  std::lock_guard lock(_state->mutex);
  _state->code_required = required;
}

// Reaches the devices that exist now; ones added later start with a valid token. The refresh
// tokens stay good, so a client can recover by refreshing.
void VaultModel::expire_access_tokens() {
  std::lock_guard lock(_state->mutex);
  for (auto &[email, account] : _state->accounts) {
    for (DeviceState &d : account.devices) d.expired = true;
  }
}

// Applies to resets asked for from now on; the time of a pending one is already fixed.
void VaultModel::set_vault_reset_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(_state->mutex);
  _state->reset_delay_ms = delay.count();
}

// Applies to later approvals, since each stores its own end when it is made.
void VaultModel::set_approval_lifetime(std::chrono::milliseconds lifetime) {
  std::lock_guard lock(_state->mutex);
  _state->approval_lifetime_ms = lifetime.count();
}

std::vector<ByteString> VaultModel::mailbox(const std::string &session) const {
  std::lock_guard lock(_state->mutex);
  auto found = _state->mailboxes.find(session);
  return found == _state->mailboxes.end() ? std::vector<ByteString>{} : found->second;
}

std::vector<StoredRecord> VaultModel::records(const Uuid &vault) const {
  std::lock_guard lock(_state->mutex);
  std::vector<StoredRecord> out;
  auto found = _state->vaults.find(vault);
  if (found == _state->vaults.end()) return out;
  for (const auto &[id, record] : found->second.records) out.push_back(record);
  // In order of last store, so a record that was stored again moves to the end.
  std::ranges::sort(out, [](const StoredRecord &a, const StoredRecord &b) { return a.seq < b.seq; });
  return out;
}

std::uint64_t VaultModel::seq(const Uuid &vault) const {
  std::lock_guard lock(_state->mutex);
  auto found = _state->vaults.find(vault);
  return found == _state->vaults.end() ? 0 : found->second.seq;
}

// Puts a record straight into the vault, with no check of base version, retired keys or quota. The
// version and seq passed in are overwritten, a frame is queued as for a push, and a vault not yet
// known is created.
StoredRecord VaultModel::store_record(const Uuid &vault, StoredRecord record) {
  std::lock_guard lock(_state->mutex);
  VaultState &state = _state->vaults[vault];
  auto found = state.records.find(record.record_id);
  const auto before = static_cast<std::int64_t>(found == state.records.end() ? 0 : found->second.blob.size());
  record.version = found == state.records.end() ? 1 : found->second.version + 1;
  record.seq = ++state.seq;
  state.bytes += static_cast<std::int64_t>(record.blob.size()) - before;
  state.records[record.record_id] = record;
  _state->frames.emplace_back(vault, record.seq);
  return record;
}

// Affects later pushes and revocations; records already stored under the key stay and are still
// pulled.
void VaultModel::retire_key_id(const Uuid &vault, const ByteString &key_id) {
  std::lock_guard lock(_state->mutex);
  _state->vaults[vault].retired.insert(key_id);
}

// The limit holds for each vault by itself and is checked in push() alone, so lowering it removes
// nothing already stored.
void VaultModel::set_quota_bytes(std::int64_t bytes) {
  std::lock_guard lock(_state->mutex);
  _state->quota = bytes;
}

// Must be at least 1: pull() takes the next cursor from the last record of a cut page, which an
// empty page does not have.
void VaultModel::set_page_size(int records) {
  std::lock_guard lock(_state->mutex);
  _state->page_size = records;
}

void VaultModel::require_resync() {
  std::lock_guard lock(_state->mutex);
  _state->resync = true;
}

void VaultModel::add_fault(const std::string &path, Fault fault) {
  std::lock_guard lock(_state->mutex);
  // Faults for a path queue up in the order added and are used one after another. The path must
  // equal the request's path exactly; the query is not part of it.
  _state->faults[path].push_back(std::move(fault));
}

}  // namespace gornbrim::testing
