// MLS: HPKE single-shot seal and open of 32 bytes; a 1 KB application message protected and
// unprotected as a PrivateMessage, beside the one Ed25519 signature or verification each must
// make; the largest Welcome of the messages vectors decoded and encoded.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/mls/framing.h"
#include "core/mls/hex_testing.h"
#include "core/mls/hpke.h"
#include "core/mls/messages.h"

using namespace gornbrim;
using namespace gornbrim::mls;

namespace {

// Seal and open share these inputs: HPKE authenticates info and aad, so opening with other values
// than those sealed with would fail.
const Bytes info(20, 0x49), aad(7, 0x41), short_plaintext(32, 0x50);

void BM_HpkeSealBase(benchmark::State &state) {
  hpke::KeyPair recipient = hpke::derive_key_pair(Bytes(32, 1));
  for (auto _ : state) {
    auto sealed = hpke::seal_base(recipient.public_key, info, aad, short_plaintext);
    benchmark::DoNotOptimize(sealed);
  }
}
BENCHMARK(BM_HpkeSealBase);

void BM_HpkeOpenBase(benchmark::State &state) {
  hpke::KeyPair recipient = hpke::derive_key_pair(Bytes(32, 1));
  // Opening keeps no state between calls, so one ciphertext sealed before the loop serves every
  // iteration, unlike the PrivateMessages below.
  auto sealed = hpke::seal_base(recipient.public_key, info, aad, short_plaintext).value();
  for (auto _ : state) {
    auto opened = hpke::open_base(sealed.enc, recipient.private_key.bytes(), info, aad, sealed.ciphertext);
    if (!opened) state.SkipWithError("open");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_HpkeOpenBase);

// One epoch of a group of eight, leaf 1 sending 1 KB application messages.
struct Group {
  CipherSuite suite = CipherSuite::standard();
  GroupContext context;
  Bytes membership_key = Bytes(32, 0x4d), sender_data_secret = Bytes(32, 0x5d), encryption_secret = Bytes(32, 0x6e);
  SigningKey signer = SigningKey::from_seed(std::array<std::uint8_t, 32>{7});
  Bytes signature_key = Bytes(signer.public_key().begin(), signer.public_key().end());
  // Answers with the same key whatever the sender, as leaf 1 is the only one sending. It captures
  // this, so a copied or moved Group would still look into the old object; the benchmarks keep
  // theirs in place as a local.
  SignatureKeyLookup lookup = [this](const Sender &) { return std::optional<Bytes>(signature_key); };
  FramedContent content;

  Group() {
    context.cipher_suite = 1;
    context.group_id = Bytes(16, 0x67);
    context.epoch = 42;
    context.tree_hash = Bytes(32, 1);
    context.confirmed_transcript_hash = Bytes(32, 2);
    // Group id and epoch are copied from the context, so the message belongs to the epoch it is
    // protected in.
    content.group_id = context.group_id;
    content.epoch = context.epoch;
    content.sender = {SenderType::member, 1};
    content.content = ApplicationData{Bytes(1024, 0x61)};
  }
  EpochView epoch() const { return EpochView{suite, context, membership_key, sender_data_secret}; }
  // Trees made here start from the same secret, so a sending and a receiving one derive the same
  // message keys as long as they move on in step.
  SecretTree tree() const { return SecretTree::make(suite, encryption_secret, 8).value(); }
};

void BM_PrivateMessageProtect1K(benchmark::State &state) {
  Group g;
  // One tree serves the whole run: each message uses up a key of leaf 1's ratchet, and the next
  // takes the one after it.
  SecretTree tree = g.tree();
  for (auto _ : state) {
    auto m = protect_private(g.epoch(), tree, g.content, {}, g.signer);
    if (!m) state.SkipWithError("protect");
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_PrivateMessageProtect1K);

void BM_PrivateMessageUnprotect1K(benchmark::State &state) {
  Group g;
  SecretTree sending = g.tree(), receiving = g.tree();
  std::vector<PrivateMessage> batch;
  std::size_t next = 0;
  for (auto _ : state) {
    // A receiving ratchet drops a key once it is used, so each message can be opened only once and
    // the loop needs a constant supply. An empty batch makes the first iteration fill it; after
    // that every 1,000th message triggers a refill with the clock stopped. Both trees live across
    // batches, so the first message of the second batch continues at generation 1,000 on either
    // side.
    if (next == batch.size()) {
      state.PauseTiming();
      batch.clear();
      for (int i = 0; i < 1000; ++i) batch.push_back(protect_private(g.epoch(), sending, g.content, {}, g.signer).value());
      next = 0;
      state.ResumeTiming();
    }
    auto got = unprotect_private(g.epoch(), receiving, batch[next++], g.lookup);
    if (!got) state.SkipWithError("unprotect");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_PrivateMessageUnprotect1K);

// The signature work inside the two above: FramedContentTBS of a 1 KB message is about 1.2 KB.
void BM_Ed25519Sign1K(benchmark::State &state) {
  Group g;
  Bytes tbs(1200, 0x74);
  for (auto _ : state) benchmark::DoNotOptimize(g.signer.sign(tbs));
}
BENCHMARK(BM_Ed25519Sign1K);

void BM_Ed25519Verify1K(benchmark::State &state) {
  Group g;
  Bytes tbs(1200, 0x74);
  // Signed once before the loop, so that only the verification is timed.
  auto signature = g.signer.sign(tbs);
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto::ed25519::verify(g.signer.public_key(), tbs, signature));
  }
}
BENCHMARK(BM_Ed25519Verify1K);

Bytes largest_welcome() {
  std::ifstream in(GB_MLS_MESSAGES_VECTORS);
  nlohmann::json doc = nlohmann::json::parse(in);
  std::string largest;
  // Two hex digits make a byte, so the longest text is the largest Welcome; on a tie the first one
  // stays. A file that can't be read or parsed makes parse throw before this loop.
  for (const auto &entry : doc) {
    std::string hex = entry["mls_welcome"].get<std::string>();
    if (hex.size() > largest.size()) largest = hex;
  }
  return mls::testing::hex(largest);
}

void BM_WelcomeDecode(benchmark::State &state) {
  Bytes bytes = largest_welcome();
  for (auto _ : state) {
    auto m = decode<MlsMessage>(bytes);
    if (!m) state.SkipWithError("decode");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_WelcomeDecode);

void BM_WelcomeEncode(benchmark::State &state) {
  Bytes bytes = largest_welcome();
  // Decoded outside the loop, so the time is that of encoding alone. The throughput below is
  // counted on the size of the vector, not of the output.
  MlsMessage m = decode<MlsMessage>(bytes).value();
  for (auto _ : state) benchmark::DoNotOptimize(encode(m));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_WelcomeEncode);

}  // namespace
