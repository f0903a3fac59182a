// Record envelopes against the bare cipher, Argon2id against libsodium alone, and backup files.
// The raw baselines do the unavoidable work only: the seal draws its 24-byte nonce (one entropy
// request, as every envelope does) and encrypts the padded length with a 90-byte associated
// data into a buffer allocated once; the open decrypts into one. A backup's seal and open each
// hold one Argon2id run, which BM_Argon2idHkdf/65536/3/1 times alone.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/crypto/random.h"
#include "core/sync/keys/backup.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/kdf.h"

using namespace gornbrim;
using namespace gornbrim::sync;

namespace {

// The largest plaintext of each bucket.
constexpr std::array<std::int64_t, 6> bucket_plaintexts = {255, 1023, 4095, 16383, 32767, 49151};

struct Setup {
  std::array<std::uint8_t, key_size> key{};
  RecordAad aad;
  std::vector<std::uint8_t> plaintext;

  explicit Setup(std::size_t n) : plaintext(n, 0x61) {
    key.fill(0x4B);
    aad.version = 7;
  }
};

void bucket_args(benchmark::internal::Benchmark *b) {
  for (std::int64_t n : bucket_plaintexts) b->Arg(n);
}

void BM_EnvelopeSeal(benchmark::State &state) {
  Setup s(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto env = envelope::seal(s.key, s.aad, s.plaintext);
    benchmark::DoNotOptimize(env);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnvelopeSeal)->Apply(bucket_args);

void BM_RawXChaChaSeal(benchmark::State &state) {
  Setup s(static_cast<std::size_t>(state.range(0)));
  std::size_t padded = envelope::padded_len(s.plaintext.size());
  std::vector<std::uint8_t> in(padded), out(padded + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  std::array<std::uint8_t, 90> ad{};
  std::array<std::uint8_t, 24> nonce{};
  for (auto _ : state) {
    if (!crypto::random::fill(nonce)) state.SkipWithError("entropy");
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, in.data(), in.size(), ad.data(), ad.size(), nullptr,
                                               nonce.data(), s.key.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawXChaChaSeal)->Apply(bucket_args);

void BM_EnvelopeOpen(benchmark::State &state) {
  Setup s(static_cast<std::size_t>(state.range(0)));
  auto env = envelope::seal(s.key, s.aad, s.plaintext);
  for (auto _ : state) {
    auto plain = envelope::open(s.key, s.aad, *env);
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnvelopeOpen)->Apply(bucket_args);

void BM_RawXChaChaOpen(benchmark::State &state) {
  Setup s(static_cast<std::size_t>(state.range(0)));
  std::size_t padded = envelope::padded_len(s.plaintext.size());
  std::vector<std::uint8_t> plain(padded), sealed(padded + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  std::array<std::uint8_t, 90> ad{};
  std::array<std::uint8_t, 24> nonce{};
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), nullptr, plain.data(), plain.size(), ad.data(), ad.size(),
                                             nullptr, nonce.data(), s.key.data());
  for (auto _ : state) {
    int status = crypto_aead_xchacha20poly1305_ietf_decrypt(
        plain.data(), nullptr, nullptr, sealed.data(), sealed.size(), ad.data(), ad.size(), nonce.data(), s.key.data());
    benchmark::DoNotOptimize(status);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawXChaChaOpen)->Apply(bucket_args);

void BM_Argon2idHkdf(benchmark::State &state) {
  KdfParams params{static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)),
                   static_cast<std::uint32_t>(state.range(2))};
  kdf::Salt salt{};
  std::array<std::uint8_t, 20> password{};
  for (auto _ : state) {
    auto hkdf = kdf::argon2id_hkdf(password, salt, params);
    if (!hkdf) state.SkipWithError("argon2id");
    benchmark::DoNotOptimize(hkdf);
  }
}
BENCHMARK(BM_Argon2idHkdf)
    ->Args({65536, 3, 1})
    ->Args({65536, 3, 4})
    ->Args({262144, 10, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CryptoPwhashAlone(benchmark::State &state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init");
  std::array<std::uint8_t, 16> salt{};
  std::array<char, 20> password{};
  std::array<std::uint8_t, 32> out{};
  for (auto _ : state) {
    if (crypto_pwhash(out.data(), out.size(), password.data(), password.size(), salt.data(), 3,
                      std::size_t{65536} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("crypto_pwhash");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CryptoPwhashAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
double status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size()));
  }
  return 0;
}

// The kernel's peak resident size starts again from the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr double mib = 1024.0 * 1024.0;

// 1 MiB and the largest plaintext a file holds (a 64 MiB file). peak_MiB: the most the process
// held during a call, less what it held before the input was made; bound_MiB: the file, the
// plaintext and Argon2id's 64 MiB.
void backup_sizes(benchmark::internal::Benchmark *b) {
  b->Arg(1 << 20)->Arg(static_cast<std::int64_t>(backup::max_plaintext_size));
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void peak_counters(benchmark::State &state, double base_kib, double peak_kib) {
  const auto n = static_cast<double>(state.range(0));
  state.counters["peak_MiB"] = (peak_kib - base_kib) / 1024.0;
  state.counters["bound_MiB"] = (2 * n + backup::overhead) / mib + 64;
}

void BM_BackupSeal(benchmark::State &state) {
  const double base = status_kib("VmRSS:");
  const std::vector<std::uint8_t> plaintext(static_cast<std::size_t>(state.range(0)), 0x61);
  const Passphrase password = Passphrase::create_nfkc("a backup password!");
  double peak = 0;
  for (auto _ : state) {
    reset_peak();
    auto file = backup::seal(password, plaintext);
    if (!file) state.SkipWithError("seal");
    peak = std::max(peak, status_kib("VmHWM:"));
    benchmark::DoNotOptimize(file);
  }
  peak_counters(state, base, peak);
}
BENCHMARK(BM_BackupSeal)->Apply(backup_sizes);

void BM_BackupOpen(benchmark::State &state) {
  const double base = status_kib("VmRSS:");
  const Passphrase password = Passphrase::create_nfkc("a backup password!");
  const std::vector<std::uint8_t> file = [&] {
    const std::vector<std::uint8_t> plaintext(static_cast<std::size_t>(state.range(0)), 0x61);
    return backup::seal(password, plaintext).value();
  }();
  double peak = 0;
  for (auto _ : state) {
    reset_peak();
    auto plaintext = backup::open(password, file);
    if (!plaintext) state.SkipWithError("open");
    peak = std::max(peak, status_kib("VmHWM:"));
    benchmark::DoNotOptimize(plaintext);
  }
  peak_counters(state, base, peak);
}
BENCHMARK(BM_BackupOpen)->Apply(backup_sizes);

}  // namespace
