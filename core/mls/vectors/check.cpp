/*
 * Runs MLS and HPKE test vectors against the library and counts, for one file, the entries that
 * passed, failed or were skipped. check_file reads the file, takes its kind from the name and
 * passes the text to check_text, which picks a check function from a table and runs it through
 * each_entry, or hands HPKE text to check_hpke. Check functions write mismatches into an Entry,
 * and Report turns each Entry into a count and a failure line. Unusable input travels as BadInput
 * or a JSON exception: inside an entry it fails that entry alone, outside one it becomes the error
 * of the whole file.
 */
#include "core/mls/vectors/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "core/crypto/ed25519.h"
#include "core/mls/framing.h"
#include "core/mls/group.h"
#include "core/mls/hpke.h"
#include "core/mls/hpke_testing.h"
#include "core/mls/key_schedule.h"
#include "core/mls/messages.h"
#include "core/mls/ratchet_tree.h"
#include "core/mls/secret_tree.h"
#include "core/mls/suite.h"
#include "core/mls/transcript.h"
#include "core/mls/tree_math.h"
#include "core/mls/treekem.h"

namespace gornbrim::mls::vectors {
namespace {

using json = nlohmann::json;

// The kinds that kind_of and check_text accept. Apart from "hpke", a kind added here also needs a
// row in the table in check_text, because checks.at throws std::out_of_range for a missing one and
// the handlers there do not catch that type.
const std::vector<std::string> known_kinds = {"tree-math",       "crypto-basics",      "secret-tree",
                                              "message-protection", "key-schedule",   "psk_secret",
                                              "transcript-hashes",  "messages",       "deserialization",
                                              "hpke",               "tree-validation", "tree-operations",
                                              "treekem",            "welcome",        "passive-client-welcome",
                                              "passive-client-handling-commit",       "passive-client-random"};

// Thrown when the vector itself cannot be used, as opposed to a result that differs from it. It
// does not derive from std::exception, so a handler has to name it.
struct BadInput {
  std::string what;
};

// Accepts both cases of hex and throws on an odd length or any other character. Empty text gives
// empty Bytes, which is a valid value for fields such as a context.
Bytes from_hex(std::string_view text) {
  if (text.size() % 2 != 0) throw BadInput{"odd number of hex digits"};
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw BadInput{"not a hex digit"};
  };
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The shift binds tighter than the or: "1f" becomes 1 << 4 | 15, which is 0x1f.
    out[i] = static_cast<std::uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
  }
  return out;
}

// For failure messages only: past the limit the text is cut and marked, so a 32-byte key shows its
// first 16 bytes and an ellipsis.
std::string to_hex(ByteView bytes, std::size_t limit = 16) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) out += fmt::format("{:02x}", bytes[i]);
  if (bytes.size() > limit) out += "…";
  return out;
}

// The contains test has to come first, since operator[] on a const json requires the key to exist.
// It is also false when entry is not an object, so that case ends as BadInput too.
Bytes hex(const json &entry, const char *field) {
  if (!entry.contains(field) || !entry[field].is_string()) throw BadInput{fmt::format("field {} missing", field)};
  return from_hex(entry[field].get<std::string>());
}

// Negative and fractional numbers are refused just like an absent field, with the same message.
// Callers that need 32 bits narrow the result themselves.
std::uint64_t number(const json &entry, const char *field) {
  if (!entry.contains(field) || !entry[field].is_number_unsigned()) {
    throw BadInput{fmt::format("field {} missing", field)};
  }
  return entry[field].get<std::uint64_t>();
}

// The outcome of one entry: its first difference, if any.
class Entry {
 public:
  // The text doubles as the flag. fail writes at least the separator ": ", so even a failure with
  // empty arguments leaves _first non-empty.
  bool ok() const { return _first.empty(); }
  const std::string &first() const { return _first; }

  // Later failures are dropped, so a check may carry on after a mismatch without hiding the one
  // that came first.
  void fail(std::string_view field, std::string_view why) {
    if (_first.empty()) _first = fmt::format("{}: {}", field, why);
  }
  // The computed value comes first and the vector's value second; swapping them would swap the
  // words in the message. For got 010204 and want 010203, the loop stops at i = 2 and the message
  // shows 03 expected and 04 got at byte 2 of 3.
  void expect(std::string_view field, ByteView got, ByteView want) {
    if (std::ranges::equal(got, want)) return;
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    // If one side is a prefix of the other, i ends at the shorter length and that side's subspan
    // is empty, so the two sizes at the end of the message are what tells them apart.
    fail(field, fmt::format("first difference at byte {} of {} (expected {}, got {}; {} bytes expected, {} got)", i,
                            want.size(), to_hex(want.subspan(std::min(i, want.size()))),
                            to_hex(got.subspan(std::min(i, got.size()))), want.size(), got.size()));
  }
  void expect_true(std::string_view field, bool condition, std::string_view why) {
    if (!condition) fail(field, why);
  }
  // The result tells the caller whether got may be dereferenced; a refusal has already been
  // recorded when it is false, so the caller only has to skip or return.
  template <class T>
  bool expect_value(std::string_view field, const std::expected<T, MlsError> &got) {
    if (!got) fail(field, fmt::format("refused: {}", message(got.error())));
    return got.has_value();
  }

 private:
  std::string _first;
};

// Adds up outcomes in a FileReport that belongs to the caller and is held by reference, so it has
// to outlive this object.
class Report {
 public:
  explicit Report(FileReport &r) : _r(r) {}
  // Runs one entry's checks; an entry of another suite is counted as skipped.
  void entry(const std::string &name, const std::function<void(Entry &)> &check) {
    // Each entry starts with a clean Entry, so a failure never carries over to the next one.
    Entry e;
    try {
      check(e);
    } catch (const BadInput &bad) {
      // If the check had already recorded a mismatch before the throw, that mismatch stays and
      // this text is dropped.
      e.fail("input", bad.what);
    } catch (const json::exception &bad) {
      e.fail("input", bad.what());
    }
    // An entry counts once, as passed or failed, however many comparisons it made. One that
    // compares nothing counts as passed.
    if (e.ok()) {
      ++_r.passed;
    } else {
      ++_r.failed;
      _r.failures.push_back(fmt::format("{}: {}", name, e.first()));
    }
  }
  // Skipped entries are kept out of both other counts, so a file with only foreign suites shows no
  // passes and no failures.
  void skip() { ++_r.skipped; }

 private:
  FileReport &_r;
};

// Runs the check on each entry of suite 1 (or every entry when the kind has no suite).
void each_entry(const json &doc, Report &report, bool has_suite, const std::function<void(const json &, Entry &)> &check) {
  // This throw happens outside Report::entry, so it ends up as the error of the file and not as a
  // failed entry.
  if (!doc.is_array()) throw BadInput{"not a JSON array"};
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const json &entry = doc[i];
    // An entry with no cipher_suite at all is skipped as well, not failed. The contains test
    // guards the operator[] after it.
    if (has_suite && (!entry.contains("cipher_suite") || entry["cipher_suite"] != CipherSuite::x25519_aes128gcm_sha256_ed25519)) {
      report.skip();
      continue;
    }
    // The number is the position in the file's array, skipped entries included, so it can be used
    // to find the entry in the JSON.
    report.entry(fmt::format("entry {}", i), [&](Entry &e) { check(entry, e); });
  }
}

// --- tree-math

void tree_math_entry(const json &v, Entry &e) {
  // The node numbering follows from the leaf count alone: 4 leaves give 7 nodes, with leaves at
  // the even indices and the root at 3.
  auto n = static_cast<std::uint32_t>(number(v, "n_leaves"));
  std::uint32_t width = tree_math::node_width(n);
  e.expect_true("n_nodes", width == number(v, "n_nodes"), fmt::format("got {}", width));
  e.expect_true("root", tree_math::root(n) == number(v, "root"), fmt::format("got {}", tree_math::root(n)));
  using Fn = std::function<std::optional<std::uint32_t>(std::uint32_t)>;
  // Left and right depend on the node only, while parent and sibling also need the number of
  // leaves, which is why those two capture n. The names serve as JSON fields and as labels in the
  // report.
  const std::pair<const char *, Fn> columns[] = {
      {"left", [](std::uint32_t x) { return tree_math::left(x); }},
      {"right", [](std::uint32_t x) { return tree_math::right(x); }},
      {"parent", [n](std::uint32_t x) { return tree_math::parent(x, n); }},
      {"sibling", [n](std::uint32_t x) { return tree_math::sibling(x, n); }},
  };
  for (const auto &[name, fn] : columns) {
    const json &want = v.at(name);
    // A wrong length is recorded, and the loop still walks as many nodes as the file lists.
    e.expect_true(name, want.size() == width, "length differs from n_nodes");
    for (std::uint32_t i = 0; i < want.size(); ++i) {
      std::optional<std::uint32_t> got = fn(i);
      std::optional<std::uint32_t> expected;
      // JSON null stands for "no such node" and leaves the optional empty, so two empty optionals
      // compare equal. With 4 leaves that is the case for the left child of leaf 0 and the parent
      // of root 3.
      if (!want[i].is_null()) expected = want[i].get<std::uint32_t>();
      if (got != expected) {
        e.fail(name, fmt::format("node {}: expected {}, got {}", i, expected ? std::to_string(*expected) : "null",
                                 got ? std::to_string(*got) : "null"));
      }
    }
  }
}

// --- crypto-basics

void crypto_basics_entry(const json &v, Entry &e) {
  // Each block takes its inputs from one sub-object, and at() throws a JSON exception if that is
  // missing, which fails the entry. Hashes and derivations are compared byte for byte; signing and
  // encryption are tried in both directions.
  CipherSuite suite = CipherSuite::standard();
  {
    const json &x = v.at("ref_hash");
    e.expect("ref_hash", suite.ref_hash(x.at("label").get<std::string>(), hex(x, "value")), hex(x, "out"));
  }
  {
    const json &x = v.at("expand_with_label");
    auto got = suite.expand_with_label(hex(x, "secret"), x.at("label").get<std::string>(), hex(x, "context"),
                                       number(x, "length"));
    if (e.expect_value("expand_with_label", got)) e.expect("expand_with_label", got->span(), hex(x, "out"));
  }
  {
    const json &x = v.at("derive_secret");
    auto got = suite.derive_secret(hex(x, "secret"), x.at("label").get<std::string>());
    if (e.expect_value("derive_secret", got)) e.expect("derive_secret", got->span(), hex(x, "out"));
  }
  {
    const json &x = v.at("derive_tree_secret");
    auto got = suite.derive_tree_secret(hex(x, "secret"), x.at("label").get<std::string>(),
                                        static_cast<std::uint32_t>(number(x, "generation")), number(x, "length"));
    if (e.expect_value("derive_tree_secret", got)) e.expect("derive_tree_secret", got->span(), hex(x, "out"));
  }
  {
    const json &x = v.at("sign_with_label");
    std::string label = x.at("label").get<std::string>();
    Bytes priv = hex(x, "priv"), pub = hex(x, "pub"), content = hex(x, "content"), signature = hex(x, "signature");
    // Checking the vector's own signature first tests verification apart from our signing, so a
    // fault in one is not blamed on the other.
    e.expect_true("sign_with_label", suite.verify_with_label(pub, label, content, signature),
                  "the given signature does not verify");
    // The span below has a fixed extent, so the length must be right before it is built.
    if (priv.size() != crypto::ed25519::seed_size) throw BadInput{"private key size"};
    auto key = SigningKey::from_seed(std::span<const std::uint8_t, crypto::ed25519::seed_size>(priv.data(), priv.size()));
    Bytes ours = suite.sign_with_label(key, label, content);
    e.expect_true("sign_with_label", suite.verify_with_label(pub, label, content, ours),
                  "our signature does not verify");
    e.expect("sign_with_label", ours, signature);  // Ed25519 is deterministic
  }
  {
    const json &x = v.at("encrypt_with_label");
    std::string label = x.at("label").get<std::string>();
    Bytes priv = hex(x, "priv"), pub = hex(x, "pub"), context = hex(x, "context"), plaintext = hex(x, "plaintext");
    if (priv.size() != hpke::Nsk) throw BadInput{"private key size"};
    hpke::PrivateKeyView sk(priv.data(), hpke::Nsk);
    auto opened = suite.decrypt_with_label(sk, label, context, hex(x, "kem_output"), hex(x, "ciphertext"));
    if (e.expect_value("encrypt_with_label", opened)) e.expect("encrypt_with_label", opened->span(), plaintext);
    // Encryption picks a new ephemeral key each time, so the output cannot be compared with the
    // vector. It is opened again with the same private key instead.
    auto sealed = suite.encrypt_with_label(pub, label, context, plaintext);
    if (e.expect_value("encrypt_with_label (ours)", sealed)) {
      auto again = suite.decrypt_with_label(sk, label, context, sealed->enc, sealed->ciphertext);
      if (e.expect_value("encrypt_with_label (ours)", again)) e.expect("encrypt_with_label (ours)", again->span(), plaintext);
    }
  }
}

// --- secret-tree

void secret_tree_entry(const json &v, Entry &e) {
  CipherSuite suite = CipherSuite::standard();
  {
    const json &x = v.at("sender_data");
    auto got = sender_data_key_nonce(suite, hex(x, "sender_data_secret"), hex(x, "ciphertext"));
    if (e.expect_value("sender_data", got)) {
      e.expect("sender_data.key", got->key.span(), hex(x, "key"));
      e.expect("sender_data.nonce", got->nonce.span(), hex(x, "nonce"));
    }
  }
  const json &leaves = v.at("leaves");
  // The vectors jump over generations; no window limits what they ask for.
  RatchetWindow window{5, 0xffff'fffeu};
  // The number of leaves fixes the shape of the tree and so the chain of secrets leading to each
  // leaf; it must be the vector's own count.
  auto tree = SecretTree::make(suite, hex(v, "encryption_secret"), static_cast<std::uint32_t>(leaves.size()), window);
  // Without a tree there is nothing to take keys from, so the remaining checks of this entry are
  // left out.
  if (!e.expect_value("encryption_secret", tree)) return;
  for (std::uint32_t leaf = 0; leaf < leaves.size(); ++leaf) {
    for (const json &g : leaves[leaf]) {
      auto generation = static_cast<std::uint32_t>(number(g, "generation"));
      std::string where = fmt::format("leaf {} generation {}", leaf, generation);
      // Handshake and application messages use separate ratchets, so the same generation is taken
      // once from each and neither moves the other.
      auto hs = tree->take_key(leaf, RatchetType::handshake, generation);
      if (e.expect_value(where + " handshake", hs)) {
        e.expect(where + " handshake_key", hs->key.span(), hex(g, "handshake_key"));
        e.expect(where + " handshake_nonce", hs->nonce.span(), hex(g, "handshake_nonce"));
      }
      auto app = tree->take_key(leaf, RatchetType::application, generation);
      if (e.expect_value(where + " application", app)) {
        e.expect(where + " application_key", app->key.span(), hex(g, "application_key"));
        e.expect(where + " application_nonce", app->nonce.span(), hex(g, "application_nonce"));
      }
    }
  }
}

// --- message-protection

void message_protection_entry(const json &v, Entry &e) {
  // Every message is tested in two ways: the vector's message must open to the expected content,
  // and a message we protect ourselves must open again. Both sides share the epoch values built
  // here.
  CipherSuite suite = CipherSuite::standard();
  GroupContext context;
  context.cipher_suite = suite.id();
  context.group_id = hex(v, "group_id");
  context.epoch = number(v, "epoch");
  context.tree_hash = hex(v, "tree_hash");
  context.confirmed_transcript_hash = hex(v, "confirmed_transcript_hash");
  Bytes membership_key = hex(v, "membership_key"), sender_data_secret = hex(v, "sender_data_secret");
  Bytes encryption_secret = hex(v, "encryption_secret");
  Bytes signature_priv = hex(v, "signature_priv"), signature_pub = hex(v, "signature_pub");
  if (signature_priv.size() != crypto::ed25519::seed_size) throw BadInput{"signature_priv size"};
  auto signer = SigningKey::from_seed(
      std::span<const std::uint8_t, crypto::ed25519::seed_size>(signature_priv.data(), signature_priv.size()));
  EpochView epoch{suite, context, membership_key, sender_data_secret};
  // The messages are sent by leaf 1, whose key the vector gives. For other senders there is no
  // key, so a message decoded with the wrong sender is refused.
  SignatureKeyLookup lookup = [&](const Sender &s) -> std::optional<Bytes> {
    if (s.sender_type == SenderType::member && s.index == 1) return signature_pub;
    return std::nullopt;
  };
  // Taking a key uses it up, so each use starts from a new tree of two leaves at generation 0.
  auto fresh_tree = [&] { return SecretTree::make(suite, encryption_secret, 2).value(); };
  // Wraps a body as sent by leaf 1 in this group and epoch, the sender that lookup knows. Fields
  // not set here keep their defaults.
  auto framed = [&](std::variant<ApplicationData, Proposal, Commit> body) {
    FramedContent c;
    c.group_id = context.group_id;
    c.epoch = context.epoch;
    c.sender = Sender{SenderType::member, 1};
    c.content = std::move(body);
    return c;
  };
  // Decodes a message field and checks its wire format. The std::get calls in the callers depend
  // on that check: on the wrong alternative they would throw std::bad_variant_access, which
  // Report::entry does not catch.
  auto message_of = [&](const char *field, WireFormat wire) -> std::optional<MlsMessage> {
    auto m = decode<MlsMessage>(hex(v, field));
    if (!e.expect_value(field, m)) return std::nullopt;
    if (m->wire_format() != wire) {
      e.fail(field, "wrong wire format");
      return std::nullopt;
    }
    return std::move(*m);
  };
  // The private message we make is not compared with the vector's bytes, since MLS puts a random
  // reuse guard in each one; only the content has to survive the round trip.
  auto check_private = [&](const char *field, const std::variant<ApplicationData, Proposal, Commit> &body,
                           ByteView confirmation_tag) {
    if (auto m = message_of(field, WireFormat::private_message)) {
      SecretTree tree = fresh_tree();
      auto got = unprotect_private(epoch, tree, std::get<PrivateMessage>(m->message), lookup);
      if (e.expect_value(field, got)) e.expect_true(field, got->content.content == body, "content differs");
    }
    // Sender and receiver need a tree each. With a shared one, sending would already have spent
    // the generation the receiver asks for.
    SecretTree sending = fresh_tree(), receiving = fresh_tree();
    auto ours = protect_private(epoch, sending, framed(body), confirmation_tag, signer);
    std::string name = std::string(field) + " (ours)";
    if (!e.expect_value(name, ours)) return;
    auto back = unprotect_private(epoch, receiving, *ours, lookup);
    if (e.expect_value(name, back)) e.expect_true(name, back->content.content == body, "content differs");
  };
  // Returns the vector's message so that the caller can reuse its confirmation tag. It is empty
  // only if the field did not decode to the expected format; a refused unprotect is recorded but
  // still returns the message.
  auto check_public = [&](const char *field, const std::variant<ApplicationData, Proposal, Commit> &body)
      -> std::optional<PublicMessage> {
    auto m = message_of(field, WireFormat::public_message);
    if (!m) return std::nullopt;
    const PublicMessage &pub = std::get<PublicMessage>(m->message);
    auto got = unprotect_public(epoch, pub, lookup);
    if (e.expect_value(field, got)) e.expect_true(field, got->content.content == body, "content differs");
    // The vector's tag is reused because this function has no way to compute one; for a proposal
    // it is whatever the decoded message holds.
    auto ours = protect_public(epoch, framed(body), pub.auth.confirmation_tag, signer);
    std::string name = std::string(field) + " (ours)";
    if (e.expect_value(name, ours)) {
      auto back = unprotect_public(epoch, *ours, lookup);
      if (e.expect_value(name, back)) e.expect_true(name, back->content.content == body, "content differs");
    }
    return pub;
  };

  auto proposal = decode<Proposal>(hex(v, "proposal"));
  if (e.expect_value("proposal", proposal)) {
    check_public("proposal_pub", *proposal);
    // Only commits carry a confirmation tag, so a proposal gets an empty one.
    check_private("proposal_priv", *proposal, {});
  }
  auto commit = decode<Commit>(hex(v, "commit"));
  if (e.expect_value("commit", commit)) {
    auto pub = check_public("commit_pub", *commit);
    // If commit_pub could not be decoded the entry has already failed, and 32 zero bytes merely
    // let the private check go ahead. That check compares content, not the tag.
    Bytes tag = pub ? pub->auth.confirmation_tag : Bytes(32, 0);
    check_private("commit_priv", *commit, tag);
  }
  ApplicationData application{hex(v, "application")};
  // MLS allows application data only in encrypted form. The refusal must be this very error;
  // failing for another reason would not count.
  auto as_public = protect_public(epoch, framed(application), {}, signer);
  e.expect_true("application as PublicMessage", !as_public && as_public.error() == MlsError::ContentNotAllowed,
                "not refused");
  check_private("application_priv", application, {});
}

// --- key-schedule

void key_schedule_entry(const json &v, Entry &e) {
  // The epochs form a chain: each one starts from the init secret that the one before produced,
  // and only the first comes from the vector. An early mistake would therefore spoil all later
  // epochs, which is why the first difference is the useful one.
  CipherSuite suite = CipherSuite::standard();
  Bytes group_id = hex(v, "group_id");
  Bytes init_secret = hex(v, "initial_init_secret");
  const json &epochs = v.at("epochs");
  for (std::size_t i = 0; i < epochs.size(); ++i) {
    const json &x = epochs[i];
    std::string where = fmt::format("epoch {} ", i);
    GroupContext context;
    context.cipher_suite = suite.id();
    context.group_id = group_id;
    // The vector does not name the epoch; its position in the list, counted from 0, is the number.
    context.epoch = i;
    context.tree_hash = hex(x, "tree_hash");
    context.confirmed_transcript_hash = hex(x, "confirmed_transcript_hash");
    Bytes encoded = encode(context);
    // The encoded context goes into the key derivation, so comparing it first tells an encoding
    // fault from a derivation fault.
    e.expect(where + "group_context", encoded, hex(x, "group_context"));
    auto epoch = KeyScheduleEpoch::from_init_secret(suite, init_secret, hex(x, "commit_secret"), hex(x, "psk_secret"),
                                                    encoded);
    // The next epoch needs this one's init secret, so the chain cannot go on after a refusal.
    if (!e.expect_value(where + "key schedule", epoch)) return;
    // The names are both the JSON fields and the labels in the report, so they have to match the
    // vector's spelling. The views must not be used after epoch is gone.
    const std::pair<const char *, ByteView> secrets[] = {
        {"joiner_secret", epoch->joiner_secret()},
        {"welcome_secret", epoch->welcome_secret()},
        {"init_secret", epoch->init_secret()},
        {"sender_data_secret", epoch->sender_data_secret()},
        {"encryption_secret", epoch->encryption_secret()},
        {"exporter_secret", epoch->exporter_secret()},
        {"epoch_authenticator", epoch->epoch_authenticator()},
        {"external_secret", epoch->external_secret()},
        {"confirmation_key", epoch->confirmation_key()},
        {"membership_key", epoch->membership_key()},
        {"resumption_psk", epoch->resumption_psk()},
    };
    for (const auto &[name, got] : secrets) e.expect(where + name, got, hex(x, name));
    hpke::KeyPair external = epoch->external_key_pair();
    e.expect(where + "external_pub", external.public_key, hex(x, "external_pub"));
    const json &exporter = x.at("exporter");
    auto exported = epoch->export_secret(exporter.at("label").get<std::string>(), hex(exporter, "context"),
                                         number(exporter, "length"));
    if (e.expect_value(where + "exporter", exported)) e.expect(where + "exporter", exported->span(), hex(exporter, "secret"));
    // A new member enters the schedule at the joiner secret, without the init and commit secrets.
    // It must reach the same epoch, which is judged by the epoch authenticator.
    auto joined = KeyScheduleEpoch::from_joiner_secret(suite, epoch->joiner_secret(), hex(x, "psk_secret"), encoded);
    if (e.expect_value(where + "from joiner_secret", joined)) {
      e.expect(where + "from joiner_secret", joined->epoch_authenticator(), hex(x, "epoch_authenticator"));
    }
    // The bytes are copied into init_secret because epoch is destroyed at the end of this round.
    init_secret.assign(epoch->init_secret().begin(), epoch->init_secret().end());
  }
}

// --- psk_secret

void psk_secret_entry(const json &v, Entry &e) {
  CipherSuite suite = CipherSuite::standard();
  std::vector<Bytes> keys;
  std::vector<PskWithId> psks;
  // All keys are gathered before the second loop, so keys no longer grows and its elements stay in
  // place while they are handed to psks.
  for (const json &p : v.at("psks")) keys.push_back(hex(p, "psk"));
  std::size_t i = 0;
  for (const json &p : v.at("psks")) {
    PreSharedKeyId id;
    id.psktype = PskType::external;
    id.psk_id = hex(p, "psk_id");
    id.psk_nonce = hex(p, "psk_nonce");
    // The order has to be the vector's, because MLS chains the PSKs one after another and mixes in
    // each one's index and the total count. i moves along with p, pairing each id with its own
    // key.
    psks.push_back({std::move(id), keys[i++]});
  }
  auto got = psk_secret(suite, psks);
  if (e.expect_value("psk_secret", got)) e.expect("psk_secret", got->span(), hex(v, "psk_secret"));
}

// --- transcript-hashes

void transcript_entry(const json &v, Entry &e) {
  CipherSuite suite = CipherSuite::standard();
  auto content = decode<AuthenticatedContent>(hex(v, "authenticated_content"));
  if (!e.expect_value("authenticated_content", content)) return;
  Bytes confirmed = hex(v, "confirmed_transcript_hash_after");
  // The tag is a MAC over the confirmed hash after the commit. Using the vector's hash here keeps
  // this check independent of our own hashing, which is tested next.
  e.expect_true("confirmation_tag",
                verify_confirmation_tag(suite, hex(v, "confirmation_key"), confirmed, content->auth.confirmation_tag),
                "does not verify");
  // The interim hash before the commit goes in and both new hashes come out; the interim one also
  // covers the confirmation tag, so a wrong tag would show there.
  auto hashes = next_transcript_hashes(suite, hex(v, "interim_transcript_hash_before"), *content);
  if (!e.expect_value("transcript", hashes)) return;
  e.expect("confirmed_transcript_hash_after", hashes->confirmed, confirmed);
  e.expect("interim_transcript_hash_after", hashes->interim, hex(v, "interim_transcript_hash_after"));
}

// --- messages

template <class T>
void round_trip(const json &v, const char *field, Entry &e) {
  // Decoding and encoding must give back the same bytes. That catches a field that is lost,
  // reordered or written with another length, without needing the expected values.
  Bytes bytes = hex(v, field);
  auto decoded = decode<T>(bytes);
  if (!e.expect_value(field, decoded)) return;
  // GroupSecrets has its own encoder, whose result is read through span() and not as plain Bytes.
  if constexpr (std::is_same_v<T, GroupSecrets>) {
    e.expect(field, encode_secret(*decoded).span(), bytes);
  } else {
    e.expect(field, encode(*decoded), bytes);
  }
}

// The round trip for fields wrapped in an MLSMessage, which also states the wire format. Where a
// content type is given, it tells apart the application, proposal and commit forms of a public
// message.
void message_round_trip(const json &v, const char *field, WireFormat wire, Entry &e,
                        std::optional<ContentType> content_type = std::nullopt) {
  Bytes bytes = hex(v, field);
  auto decoded = decode<MlsMessage>(bytes);
  if (!e.expect_value(field, decoded)) return;
  e.expect_true(field, decoded->wire_format() == wire, "wrong wire format");
  // The format is tested again because the check above only records a mismatch and goes on, and
  // std::get is valid only for a public message.
  if (content_type && decoded->wire_format() == WireFormat::public_message) {
    e.expect_true(field, std::get<PublicMessage>(decoded->message).content.content_type() == *content_type,
                  "wrong content type");
  }
  e.expect(field, encode(*decoded), bytes);
}

void messages_entry(const json &v, Entry &e) {
  message_round_trip(v, "mls_welcome", WireFormat::welcome, e);
  message_round_trip(v, "mls_group_info", WireFormat::group_info, e);
  message_round_trip(v, "mls_key_package", WireFormat::key_package, e);
  round_trip<RatchetTree>(v, "ratchet_tree", e);
  round_trip<GroupSecrets>(v, "group_secrets", e);
  round_trip<Add>(v, "add_proposal", e);
  round_trip<Update>(v, "update_proposal", e);
  round_trip<Remove>(v, "remove_proposal", e);
  round_trip<PreSharedKey>(v, "pre_shared_key_proposal", e);
  round_trip<ReInit>(v, "re_init_proposal", e);
  round_trip<ExternalInit>(v, "external_init_proposal", e);
  round_trip<GroupContextExtensions>(v, "group_context_extensions_proposal", e);
  round_trip<Commit>(v, "commit", e);
  message_round_trip(v, "public_message_application", WireFormat::public_message, e, ContentType::application);
  message_round_trip(v, "public_message_proposal", WireFormat::public_message, e, ContentType::proposal);
  message_round_trip(v, "public_message_commit", WireFormat::public_message, e, ContentType::commit);
  message_round_trip(v, "private_message", WireFormat::private_message, e);
}

// --- tree-validation, tree-operations

std::optional<Tree> tree_field(const json &v, const char *field, Entry &e) {
  // A refusal is recorded before the empty result is returned, so callers just return.
  auto tree = Tree::decode(CipherSuite::standard(), hex(v, field));
  if (!e.expect_value(field, tree)) return std::nullopt;
  return std::move(*tree);
}

void tree_validation_entry(const json &v, Entry &e) {
  auto tree = tree_field(v, "tree", e);
  if (!tree) return;
  const json &resolutions = v.at("resolutions");
  const json &hashes = v.at("tree_hashes");
  // A wrong length is recorded, and the two loops below stop at the shorter of the list and the
  // tree, so neither is read past its end.
  e.expect_true("resolutions", resolutions.size() == tree->node_count(), "length differs from the node count");
  e.expect_true("tree_hashes", hashes.size() == tree->node_count(), "length differs from the node count");
  for (std::uint32_t i = 0; i < resolutions.size() && i < tree->node_count(); ++i) {
    // The order counts as well as the members, because ciphertexts in an update path are matched
    // to the resolution by position.
    auto want = resolutions[i].get<std::vector<std::uint32_t>>();
    auto got = tree->resolution(i);
    if (got != want)
      e.fail("resolutions", fmt::format("node {}: {} entries expected, {} got", i, want.size(), got.size()));
  }
  for (std::uint32_t i = 0; i < hashes.size() && i < tree->node_count(); ++i) {
    e.expect(fmt::format("tree_hashes[{}]", i), tree->tree_hash(i), from_hex(hashes[i].get<std::string>()));
  }
  // verify needs the group id because the signatures of leaves from an update or a commit cover
  // it.
  auto verified = tree->verify(hex(v, "group_id"));
  e.expect_true("tree", verified.has_value(), verified ? "" : message(verified.error()));
  // Encoding the decoded tree again shows that decoding kept everything, including the blanks.
  e.expect("tree", tree->encode(), hex(v, "tree"));
}

void tree_operations_entry(const json &v, Entry &e) {
  auto tree = tree_field(v, "tree_before", e);
  if (!tree) return;
  // Asking for the hash before the change also fills the cached hashes, so a stale one left by the
  // operation can show up in the last loop.
  e.expect("tree_hash_before", tree->root_hash(), hex(v, "tree_hash_before"));
  auto proposal = decode<Proposal>(hex(v, "proposal"));
  if (!e.expect_value("proposal", proposal)) return;
  // Only an update needs the sender, since it replaces the sender's own leaf. An add finds its own
  // place and a remove names its target.
  auto sender = static_cast<std::uint32_t>(number(v, "proposal_sender"));
  if (auto *add = std::get_if<Add>(&proposal->body)) {
    tree->add_leaf(add->key_package.leaf_node);
  } else if (auto *update = std::get_if<Update>(&proposal->body)) {
    tree->update_leaf(sender, update->leaf_node);
  } else if (auto *remove = std::get_if<Remove>(&proposal->body)) {
    tree->remove_leaf(remove->removed);
  } else {
    // The tree functions cover these three kinds only; any other proposal in the vector is
    // reported, not passed over.
    e.fail("proposal", "neither add, update nor remove");
    return;
  }
  e.expect("tree_after", tree->encode(), hex(v, "tree_after"));
  e.expect("tree_hash_after", tree->root_hash(), hex(v, "tree_hash_after"));
  // The hashes cached along the way equal those of the same tree read afresh.
  auto fresh = Tree::decode(CipherSuite::standard(), hex(v, "tree_after"));
  if (e.expect_value("tree_after", fresh)) {
    // Comparing every node, not just the root, points to the subtree whose cached hash is out of
    // date.
    for (std::uint32_t i = 0; i < fresh->node_count() && i < tree->node_count(); ++i) {
      e.expect(fmt::format("cached tree hash of node {}", i), tree->tree_hash(i), fresh->tree_hash(i));
    }
  }
}

// --- treekem

TreeKeys leaf_keys(const Tree &tree, const json &leaf, Entry &e) {
  auto index = static_cast<std::uint32_t>(number(leaf, "index"));
  Bytes priv = hex(leaf, "encryption_priv");
  // This has to come before the fixed-size spans below, which take the length for granted.
  if (priv.size() != hpke::Nsk) throw BadInput{"encryption_priv of the wrong size"};
  hpke::KeyPair pair{NodeKey::copy_of(std::span<const std::uint8_t, hpke::Nsk>(priv.data(), hpke::Nsk)),
                     hpke::public_key_of(std::span<const std::uint8_t, hpke::Nsk>(priv.data(), hpke::Nsk))};
  TreeKeys keys(index, std::move(pair));
  // The vector gives path secrets, not keys: the key pair of each node is derived from its secret
  // and stored under the node's index.
  for (const json &p : leaf.at("path_secrets")) {
    auto node_pair = node_key_pair(tree.suite(), hex(p, "path_secret"));
    if (e.expect_value("path_secret", node_pair))
      keys.set(static_cast<std::uint32_t>(number(p, "node")), std::move(*node_pair));
  }
  // Compares the rebuilt keys with the public keys in the tree before any path is processed, so a
  // bad vector or derivation is not mistaken for a decryption fault. The keys are returned either
  // way.
  e.expect_true(fmt::format("leaves_private[{}]", index), keys.consistent_with(tree),
                "private keys do not match the tree");
  return keys;
}

// Reads an Ed25519 seed and derives the key from it. The size is checked first because the span's
// extent is fixed; the message names the field at fault.
SigningKey signing_key(const json &v, const char *field) {
  Bytes seed = hex(v, field);
  if (seed.size() != crypto::ed25519::seed_size) throw BadInput{fmt::format("{} of the wrong size", field)};
  return SigningKey::from_seed(std::span<const std::uint8_t, crypto::ed25519::seed_size>(seed.data(), seed.size()));
}

// For each update path, the vector's path is merged and decrypted by the other leaves, then the
// same sender makes a new path that they process too. Every path starts from the original tree, so
// the paths are independent of each other.
void treekem_entry(const json &v, Entry &e) {
  auto tree = tree_field(v, "ratchet_tree", e);
  if (!tree) return;
  GroupContext context;
  context.cipher_suite = CipherSuite::x25519_aes128gcm_sha256_ed25519;
  context.group_id = hex(v, "group_id");
  context.epoch = number(v, "epoch");
  context.confirmed_transcript_hash = hex(v, "confirmed_transcript_hash");
  // Changes only the tree hash of the shared context and returns the encoded bytes, so results
  // already handed out are not touched by later calls. It has to be called with the tree that
  // already holds the path, as sender and receiver both bind to that hash.
  auto context_for = [&](const Tree &t) {
    context.tree_hash = t.root_hash();
    return encode(context);
  };
  // Keyed by leaf index, not by position, because the vector's list need not cover blank leaves.
  std::map<std::uint32_t, TreeKeys> keys;
  std::map<std::uint32_t, const json *> leaves;
  for (const json &leaf : v.at("leaves_private")) {
    auto index = static_cast<std::uint32_t>(number(leaf, "index"));
    keys.emplace(index, leaf_keys(*tree, leaf, e));
    // The pointer refers to an element of v, which is not changed and outlives this map.
    leaves.emplace(index, &leaf);
  }
  for (const json &up : v.at("update_paths")) {
    auto sender = static_cast<std::uint32_t>(number(up, "sender"));
    std::string at = fmt::format("update_paths[sender {}]", sender);
    auto path = decode<UpdatePath>(hex(up, "update_path"));
    if (!e.expect_value(at, path)) return;
    // merge_path writes into the tree it is given, so it gets a copy and the original stays ready
    // for the next path.
    Tree merged = *tree;
    auto ok = merge_path(merged, sender, *path, context.group_id);
    e.expect_true(at, ok.has_value(), ok ? "" : fmt::format("merge refused: {}", message(ok.error())));
    e.expect(at + ".tree_hash_after", merged.root_hash(), hex(up, "tree_hash_after"));
    Bytes ctx = context_for(merged);
    const json &secrets = up.at("path_secrets");
    for (auto &[j, own] : keys) {
      // The sender has no ciphertext for itself, and a leaf that is blank in the merged tree
      // cannot receive.
      if (j == sender || !merged.leaf(j)) continue;
      // decrypt_path stores new keys in the object it is given, while the next update path has to
      // start from the original ones.
      TreeKeys mine = own.copy();
      auto got = decrypt_path(merged, mine, sender, *path, ctx, {});
      if (!e.expect_value(fmt::format("{} by leaf {}", at, j), got)) continue;
      // The list is indexed by leaf and holds the secret that leaf decrypts, that of the lowest
      // path node above both it and the sender. With 4 leaves and sender 0, leaf 1 gets the secret
      // of node 1, and leaves 2 and 3 get that of root 3. An index beyond the list throws and
      // fails the entry.
      e.expect(fmt::format("{}.path_secrets[{}]", at, j), got->path_secret.span(),
               from_hex(secrets.at(j).get<std::string>()));
      // Whichever node a leaf starts from, climbing to the root must give everyone the same commit
      // secret.
      e.expect(at + ".commit_secret", got->commit_secret.span(), hex(up, "commit_secret"));
      e.expect_true(at, mine.consistent_with(merged), "keys after the path do not match the tree");
    }

    // A fresh path from the same sender, processed by every other leaf.
    if (!leaves.contains(sender)) continue;
    SigningKey signer = signing_key(*leaves.at(sender), "signature_priv");
    Tree created = *tree;
    // The leaf comes from the unchanged tree while the path is written into created, so the input
    // is not affected by the output.
    auto prepared = create_path(created, sender, *tree->leaf(sender), signer, context.group_id);
    if (!e.expect_value(at + " new path", prepared)) return;
    // Computed after create_path, so that it holds the hash of the tree with the new path.
    Bytes new_ctx = context_for(created);
    auto fresh = encrypt_path(created, *prepared, new_ctx, {});
    if (!e.expect_value(at + " new path", fresh)) return;
    // Verifies the whole tree made by the sender, a wider test than the merges below, which only
    // see the path.
    auto valid = created.verify(context.group_id);
    e.expect_true(at + " new path", valid.has_value(), valid ? "" : message(valid.error()));
    for (auto &[j, own] : keys) {
      if (j == sender || !tree->leaf(j)) continue;
      Tree theirs = *tree;
      auto merged_fresh = merge_path(theirs, sender, *fresh, context.group_id);
      if (!e.expect_value(fmt::format("{} new path merged by leaf {}", at, j), merged_fresh)) continue;
      // new_ctx was built from the sender's tree hash. If the receiver's tree hashed differently,
      // a real receiver would build another context and fail to decrypt.
      e.expect(at + " new path tree hash", theirs.root_hash(), created.root_hash());
      TreeKeys mine = own.copy();
      auto got = decrypt_path(theirs, mine, sender, *fresh, new_ctx, {});
      if (!e.expect_value(fmt::format("{} new path by leaf {}", at, j), got)) continue;
      // There is no vector value for a new path, so the sender's own commit secret is the
      // reference.
      e.expect(at + " new commit_secret", got->commit_secret.span(), prepared->commit_secret.span());
    }
  }
}

// --- welcome, passive-client-*

template <class T>
T message_field(const json &v, const char *field) {
  // A message of the wrong type is treated as bad input and thrown, not returned. The test of m
  // comes first so that it is dereferenced only if decoding worked.
  auto m = decode<MlsMessage>(hex(v, field));
  if (!m || !std::holds_alternative<T>(m->message))
    throw BadInput{fmt::format("{} is not the expected message", field)};
  // std::get on an rvalue moves the value out instead of copying it; the holds_alternative test
  // above guarantees that it cannot throw.
  return std::get<T>(std::move(m->message));
}

// Checks the length before building the fixed-size span, and names the field if the length is
// wrong.
crypto::KeyBox<32> private_key(const json &v, const char *field) {
  Bytes bytes = hex(v, field);
  if (bytes.size() != 32) throw BadInput{fmt::format("{} of the wrong size", field)};
  return crypto::KeyBox<32>::copy_of(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

// with_encryption_key is false for vectors that have no encryption_priv. The key box is then left
// at its default, which is enough for opening a Welcome, since that needs only the init key.
HeldKeyPackage held_key_package(const json &v, bool with_encryption_key) {
  KeyPackage kp = message_field<KeyPackage>(v, "key_package");
  // The reference is a hash of the key package and is how a Welcome names its recipient. It has to
  // be computed before kp is moved into the result.
  Bytes ref = key_package_ref(CipherSuite::standard(), kp);
  return HeldKeyPackage{std::move(kp), std::move(ref), private_key(v, "init_priv"),
                        with_encryption_key ? private_key(v, "encryption_priv") : crypto::KeyBox<32>{}};
}

// Follows a new member up to the first epoch without building a group: open the Welcome with the
// init key, verify the signature on the group info, run the key schedule from the joiner secret,
// and check the confirmation tag.
void welcome_entry(const json &v, Entry &e) {
  CipherSuite suite = CipherSuite::standard();
  HeldKeyPackage held = held_key_package(v, false);
  Welcome welcome = message_field<Welcome>(v, "welcome");
  const HeldKeyPackage *list[] = {&held};
  auto opened = open_welcome(welcome, list, {});
  if (!e.expect_value("welcome", opened)) return;
  const GroupInfo &info = opened->group_info;
  // The signer's key comes from the vector because there is no ratchet tree here to look it up in.
  e.expect_true("group_info signature",
                suite.verify_with_label(hex(v, "signer_pub"), "GroupInfoTBS", group_info_tbs(info), info.signature),
                "does not verify with signer_pub");
  // The encoded context must be the one from the group info, as it is mixed into every secret of
  // the epoch.
  auto epoch = KeyScheduleEpoch::from_joiner_secret(suite, opened->secrets.joiner_secret.span(),
                                                    opened->psk_secret.span(), encode(info.group_context));
  if (!e.expect_value("key schedule", epoch)) return;
  // The tag is keyed from the new epoch, so it verifies only if the joiner, PSK and context all
  // led to the sender's epoch.
  e.expect_true("confirmation_tag",
                verify_confirmation_tag(suite, epoch->confirmation_key(), info.group_context.confirmed_transcript_hash,
                                        info.confirmation_tag),
                "does not verify");
}

// Plays a member that joins from a Welcome and then only listens, processing each proposal and
// commit of the others. After every step the epoch authenticator must equal the vector's, which
// shows that both sides share the same epoch secrets.
void passive_client_entry(const json &v, Entry &e) {
  HeldKeyPackage held = held_key_package(v, true);
  SigningKey signer = signing_key(v, "signature_priv");
  // The three private keys are first held against the public halves in the key package, so a
  // mismatch in the vector is not reported as a failed join. signer is moved into the group later
  // and can be compared only here.
  e.expect("signature_priv", signer.public_key(), held.key_package.leaf_node.signature_key);
  e.expect("encryption_priv", hpke::public_key_of(held.encryption_private.bytes()),
           held.key_package.leaf_node.encryption_key);
  e.expect("init_priv", hpke::public_key_of(held.init_private.bytes()), held.key_package.init_key);

  // The callback is moved into the group with the config, so it shares ownership of the map and
  // keeps it alive for as long as the callback exists.
  auto psks = std::make_shared<std::map<Bytes, Bytes>>();
  for (const json &p : v.at("external_psks")) psks->emplace(hex(p, "psk_id"), hex(p, "psk"));
  GroupConfig config;
  config.public_handshakes = true;
  config.external_psk = [psks](ByteView id) -> std::optional<Bytes> {
    auto it = psks->find(Bytes(id.begin(), id.end()));
    // An unknown id is answered with an empty optional and not an empty key, so the caller can
    // tell the two apart.
    if (it == psks->end()) return std::nullopt;
    return it->second;
  };
  // Null in the vector means the tree was not delivered separately; join is then given a null
  // pointer and has to find the tree in the Welcome.
  std::optional<RatchetTree> tree;
  if (!v.at("ratchet_tree").is_null()) {
    auto decoded = decode<RatchetTree>(hex(v, "ratchet_tree"));
    if (!e.expect_value("ratchet_tree", decoded)) return;
    tree = std::move(*decoded);
  }
  const HeldKeyPackage *list[] = {&held};
  auto group = Group::join(std::move(config), message_field<Welcome>(v, "welcome"), list, std::move(signer),
                           tree ? &*tree : nullptr);
  if (!e.expect_value("welcome", group)) return;
  e.expect("initial_epoch_authenticator", group->epoch_authenticator(), hex(v, "initial_epoch_authenticator"));
  std::size_t index = 0;
  // All epochs run on the one group in order. After any refusal the group is not in the epoch the
  // next messages belong to, so the check returns.
  for (const json &epoch : v.at("epochs")) {
    std::string at = fmt::format("epochs[{}]", index++);
    // Proposals go in before the commit because a commit may refer to them by hash, and the group
    // must already know them.
    for (const json &p : epoch.at("proposals")) {
      auto m = decode<MlsMessage>(from_hex(p.get<std::string>()));
      if (!e.expect_value(at + " proposal", m)) return;
      auto got = group->process(*m);
      if (!e.expect_value(at + " proposal", got)) return;
    }
    auto m = decode<MlsMessage>(hex(epoch, "commit"));
    if (!e.expect_value(at + " commit", m)) return;
    auto got = group->process(*m);
    if (!e.expect_value(at + " commit", got)) return;
    e.expect(at + ".epoch_authenticator", group->epoch_authenticator(), hex(epoch, "epoch_authenticator"));
  }
}

// --- deserialization

void deserialization_entry(const json &v, Entry &e) {
  // Only the header: the vector's bytes are not part of the file.
  Bytes header = hex(v, "vlbytes_header");
  // The header is a variable-length integer whose top two bits give its size. For 4040 those bits
  // are 01, meaning two bytes, and the rest is 0x40, so the length is 64, the first value that no
  // longer fits in one byte.
  Reader r(header);
  std::uint32_t length = r.varint();
  // The value alone is not enough: the header must also be used up exactly, with no bytes left
  // over.
  e.expect_true("vlbytes_header", r.finish(), "does not decode as one varint");
  e.expect_true("length", length == number(v, "length"), fmt::format("got {}", length));
}

// --- hpke (RFC 9180 Appendix A text)

struct HpkeCase {
  // Values stay as text because their form depends on the field: mode, L and the sequence number
  // are decimal, keys and messages are hex. hpke_case converts them.
  std::map<std::string, std::string> fields;
  std::vector<std::map<std::string, std::string>> encryptions;
  std::vector<std::map<std::string, std::string>> exports;
};

// "name: value" lines; a value may be empty and may go on over following lines of bare hex.
// "### … Setup Information" starts a case; in its "Encryptions" and "Exported Values" parts,
// "sequence number" and "exporter_context" start an item.
std::vector<HpkeCase> parse_hpke(const std::string &text) {
  std::vector<HpkeCase> cases;
  // current is the map that field lines go into: the case's own fields, or the newest encryption
  // or export. last_value is the value that a bare hex line extends, and null where none may
  // follow. Adding to a vector can move its maps, so both pointers are set again whenever a case
  // or an item is added.
  std::map<std::string, std::string> *current = nullptr;
  std::string *last_value = nullptr;
  std::istringstream in(text);
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
  };
  for (std::string raw; std::getline(in, raw);) {
    std::string line = trim(raw);
    // Tested before the general "#" branch, which would otherwise swallow it. The space matters: a
    // deeper heading such as "#### Encryptions" has a fourth # there and so does not start a case.
    if (line.starts_with("### ")) {
      cases.emplace_back();
      current = &cases.back().fields;
      last_value = nullptr;
      continue;
    }
    // A blank line, a heading or a fence ends the value before it. current is kept, so fields
    // after a gap still go to the same item.
    if (line.empty() || line.starts_with("#") || line.starts_with("~~~")) {
      last_value = nullptr;
      continue;
    }
    // Text before the first case heading belongs to no case and is ignored.
    if (cases.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // A line without a colon continues the value before it: "ct: 0a1b" followed by "2c3d" gives
      // 0a1b2c3d. With no open value the line cannot be placed, so the file is refused.
      if (last_value == nullptr) throw BadInput{"a line that is neither a field nor hex: " + line};
      *last_value += line;
      continue;
    }
    std::string name = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
    // The new item is created before the field is stored, so the sequence number itself becomes
    // its first field.
    if (name == "sequence number") current = &cases.back().encryptions.emplace_back();
    if (name == "exporter_context") current = &cases.back().exports.emplace_back();
    // A repeated name means that the start of an item was missed. Overwriting would mix two items,
    // so the text is refused.
    if (current->contains(name)) throw BadInput{"repeated field " + name};
    // Keeps the address of the stored value for continuation lines. Nodes of a std::map stay in
    // place when others are inserted.
    last_value = &((*current)[name] = value);
  }
  return cases;
}

// Used instead of at() so that a missing field becomes a BadInput with its name, which
// Report::entry turns into a failure of that case.
std::string field(const std::map<std::string, std::string> &m, const std::string &name) {
  auto it = m.find(name);
  if (it == m.end()) throw BadInput{"field " + name + " missing"};
  return it->second;
}

void hpke_case(const HpkeCase &c, Entry &e) {
  auto get = [&](const char *name) { return from_hex(field(c.fields, name)); };
  auto mode = static_cast<hpke::Mode>(std::stoi(field(c.fields, "mode")));
  // The mode decides what else the case must contain: auth modes need a sender key, psk modes a
  // PSK and its id, and auth_psk needs both.
  bool auth = mode == hpke::Mode::auth || mode == hpke::Mode::auth_psk;
  bool psk = mode == hpke::Mode::psk || mode == hpke::Mode::auth_psk;

  // The key pairs are derived from the given key material and compared with the listed keys, so
  // key derivation is tested as well.
  hpke::KeyPair ephemeral = hpke::derive_key_pair(get("ikmE"));
  hpke::KeyPair recipient = hpke::derive_key_pair(get("ikmR"));
  e.expect("skEm", ephemeral.private_key.bytes(), get("skEm"));
  e.expect("pkEm", ephemeral.public_key, get("pkEm"));
  e.expect("skRm", recipient.private_key.bytes(), get("skRm"));
  e.expect("pkRm", recipient.public_key, get("pkRm"));
  std::optional<hpke::KeyPair> sender;
  if (auth) {
    sender = hpke::derive_key_pair(get("ikmS"));
    e.expect("skSm", sender->private_key.bytes(), get("skSm"));
    e.expect("pkSm", sender->public_key, get("pkSm"));
  }
  Bytes info = get("info"), psk_key, psk_id;
  if (psk) {
    psk_key = get("psk");
    psk_id = get("psk_id");
  }
  // In modes without a PSK both parts stay empty, which is how HPKE expresses that there is none.
  hpke::Psk p{psk_key, psk_id};
  hpke::testing::SetupValues sent, received;
  // A normal setup picks a random ephemeral key and could not match the text, so this variant
  // takes the key material for it. It also writes the intermediate values to sent.
  auto s = hpke::testing::setup_sender_with_ephemeral(mode, recipient.public_key, info, get("ikmE"), p,
                                                      sender ? &sender->private_key : nullptr, &sent);
  if (!e.expect_value("setup (sender)", s)) return;
  ByteView sender_public = sender ? ByteView(sender->public_key) : ByteView();
  // The recipient works from the sender's own output. That output is compared with the text right
  // after, so a wrong one is still found.
  auto r = hpke::testing::setup_recipient_traced(mode, s->enc, recipient.private_key.bytes(), info, p, sender_public,
                                                 &received);
  if (!e.expect_value("setup (recipient)", r)) return;
  e.expect("enc", s->enc, get("enc"));
  // Comparing the intermediate values of both sides first shows at which step of the key schedule
  // a wrong key arose.
  for (const auto *values : {&sent, &received}) {
    std::string side = values == &sent ? " (sender)" : " (recipient)";
    e.expect("shared_secret" + side, values->shared_secret, get("shared_secret"));
    e.expect("key_schedule_context" + side, values->key_schedule_context, get("key_schedule_context"));
    e.expect("secret" + side, values->secret, get("secret"));
  }
  for (const hpke::Context *ctx : {&s->context, &*r}) {
    std::string side = ctx == &s->context ? " (sender)" : " (recipient)";
    e.expect("key" + side, ctx->key(), get("key"));
    e.expect("base_nonce" + side, ctx->base_nonce(), get("base_nonce"));
    e.expect("exporter_secret" + side, ctx->exporter_secret(), get("exporter_secret"));
  }

  // The sequence numbers advance one message at a time; those the vectors skip seal nothing of
  // interest.
  std::map<std::uint64_t, const std::map<std::string, std::string> *> by_sequence;
  // Keyed by number and not by text, so that the largest is really the last. The pointers refer to
  // c.encryptions, which does not change here.
  for (const auto &enc : c.encryptions) by_sequence[std::stoull(field(enc, "sequence number"))] = &enc;
  std::uint64_t last = by_sequence.empty() ? 0 : by_sequence.rbegin()->first;
  // The emptiness test is needed because last is 0 both for no messages and for a single message
  // 0. With messages 0, 1 and 4, last is 4 and the loop runs five times, using fillers for 2 and
  // 3.
  for (std::uint64_t seq = 0; !by_sequence.empty() && seq <= last; ++seq) {
    auto it = by_sequence.find(seq);
    if (it == by_sequence.end()) {
      // The nonce depends on the number of messages so far. The recipient must open a genuine
      // message to advance, as a failed open leaves its counter where it was, so the filler is
      // sealed by our sender.
      Bytes filler = s->context.seal({}, {}).value();
      (void)r->open({}, filler);
      continue;
    }
    const auto &enc = *it->second;
    std::string where = fmt::format("sequence {} ", seq);
    Bytes aad = from_hex(field(enc, "aad")), pt = from_hex(field(enc, "pt")), ct = from_hex(field(enc, "ct"));
    auto sealed = s->context.seal(aad, pt);
    if (e.expect_value(where + "ct", sealed)) e.expect(where + "ct", *sealed, ct);
    // Opens the ciphertext from the text, not ours, so opening is tested even if sealing went
    // wrong.
    auto opened = r->open(aad, ct);
    if (e.expect_value(where + "pt", opened)) e.expect(where + "pt", opened->span(), pt);
  }
  for (const auto &x : c.exports) {
    Bytes context = from_hex(field(x, "exporter_context")), want = from_hex(field(x, "exported_value"));
    std::size_t length = std::stoul(field(x, "L"));
    // Exported secrets depend on the exporter secret, the context and the length, not on the
    // messages sent, so they can be checked last, and both sides must agree.
    for (const hpke::Context *ctx : {&s->context, &*r}) {
      auto got = ctx->export_secret(context, length);
      std::string where = "export " + to_hex(context);
      if (e.expect_value(where, got)) e.expect(where, got->span(), want);
    }
  }
}

void check_hpke(const std::string &text, Report &report) {
  std::vector<HpkeCase> cases = parse_hpke(text);
  // Without this, text with no recognised heading would give a report of zeros that looks like
  // success.
  if (cases.empty()) throw BadInput{"no test case"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const HpkeCase &c = cases[i];
    // A missing id reads as empty text, so such a case is skipped below and not failed. The ids
    // are compared as text, which means no conversion can throw outside an entry.
    auto id = [&](const char *name) { return c.fields.contains(name) ? c.fields.at(name) : std::string(); };
    if (id("kem_id") != "32" || id("kdf_id") != "1" || id("aead_id") != "1") {
      report.skip();
      continue;
    }
    report.entry(fmt::format("case {} (mode {})", i, id("mode")), [&](Entry &e) { hpke_case(c, e); });
  }
}

}  // namespace

// A text file needs only the prefix, so "hpke-base.txt" is of kind hpke, while a JSON file's name
// must be a known kind exactly, such as "treekem.json". An empty result means unknown, and both
// check functions turn that into an error.
std::string kind_of(const std::filesystem::path &file) {
  std::string stem = file.stem().string();
  if (file.extension() == ".txt" && stem.starts_with("hpke")) return "hpke";
  if (file.extension() != ".json") return {};
  if (std::ranges::find(known_kinds, stem) != known_kinds.end()) return stem;
  return {};
}

FileReport check_text(const std::string &kind, const std::string &text) {
  FileReport report;
  report.kind = kind;
  // Tested before anything else because the table lookup below relies on the kind being a known
  // one.
  if (kind.empty() || std::ranges::find(known_kinds, kind) == known_kinds.end()) {
    report.error = "unknown kind of test vector";
    return report;
  }
  Report r(report);
  try {
    // HPKE vectors are plain text, so they have to branch off before the JSON parser sees them.
    if (kind == "hpke") {
      check_hpke(text, r);
      return report;
    }
    json doc = json::parse(text);
    using Check = void (*)(const json &, Entry &);
    // The flag tells each_entry whether to filter by cipher suite. It is false for tree-math,
    // messages and deserialization, where every entry is run whatever suite it names. Three
    // passive-client kinds share one check.
    static const std::map<std::string, std::pair<Check, bool>> checks = {
        {"tree-math", {tree_math_entry, false}},
        {"crypto-basics", {crypto_basics_entry, true}},
        {"secret-tree", {secret_tree_entry, true}},
        {"message-protection", {message_protection_entry, true}},
        {"key-schedule", {key_schedule_entry, true}},
        {"psk_secret", {psk_secret_entry, true}},
        {"transcript-hashes", {transcript_entry, true}},
        {"messages", {messages_entry, false}},
        {"deserialization", {deserialization_entry, false}},
        {"tree-validation", {tree_validation_entry, true}},
        {"tree-operations", {tree_operations_entry, true}},
        {"treekem", {treekem_entry, true}},
        {"welcome", {welcome_entry, true}},
        {"passive-client-welcome", {passive_client_entry, true}},
        {"passive-client-handling-commit", {passive_client_entry, true}},
        {"passive-client-random", {passive_client_entry, true}},
    };
    const auto &[check, has_suite] = checks.at(kind);
    each_entry(doc, r, has_suite, check);
  } catch (const BadInput &bad) {
    // Only faults outside an entry arrive here, such as a document that is not an array; results
    // already counted stay in the report next to the error.
    report.error = bad.what;
  } catch (const json::exception &bad) {
    report.error = bad.what();
  }
  return report;
}

// Fills in the file name and kind on every path, including the errors, so a caller with several
// files can tell the reports apart.
FileReport check_file(const std::filesystem::path &file) {
  std::string kind = kind_of(file);
  FileReport report;
  // Binary mode passes line endings through unchanged; parse_hpke trims a trailing carriage return
  // itself.
  std::ifstream in(file, std::ios::binary);
  // Readability is tested before the kind, so a missing file is reported as such whatever it is
  // called.
  if (!in) {
    report.error = "cannot read the file";
  } else if (kind.empty()) {
    report.error = "unknown kind of test vector";
  } else {
    std::ostringstream text;
    // An empty file gives empty text, which then fails in check_text as invalid JSON or as having
    // no test case.
    text << in.rdbuf();
    report = check_text(kind, text.str());
  }
  // Set after the branches because the report from check_text replaces the whole object.
  report.file = file.string();
  report.kind = kind;
  return report;
}

}  // namespace gornbrim::mls::vectors
