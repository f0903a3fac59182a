// Opens arbitrary bytes as an encrypted database and its WAL, and reads all it can.
// Input: a flags byte, a 2-byte length of the database part, the database part, the WAL part.
// Flag 1 seals the database part's pages (and the WAL part's frames) under the fuzzing key
// first, so that SQLite gets to parse what the fuzzer writes; otherwise the bytes go to disk
// as they are and must be refused. Either way nothing may crash or read out of bounds.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/storage/cipher/page_codec.h"
#include "core/storage/cipher/vfs.h"

namespace {

using gornbrim::cipher::page_size;
using gornbrim::cipher::PageIn;
using gornbrim::cipher::PageOut;
using Bytes = std::vector<std::uint8_t>;

constexpr char key_pragma[] = "PRAGMA key = \"x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'\"";

gornbrim::cipher::PageCodec &sealer() {
  static gornbrim::cipher::PageCodec codec;
  static bool ready = [] {
    std::uint8_t key[32], salt[16];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<std::uint8_t>(0xa0 + i);
    return codec.set_key(gornbrim::cipher::KeyView(key, 32)) && codec.set_salt(gornbrim::cipher::SaltView(salt, 16));
  }();
  if (!ready) abort();
  return codec;
}

Bytes seal_database(const std::uint8_t *data, std::size_t size) {
  Bytes out((size + page_size - 1) / page_size * page_size);
  Bytes plain(page_size);
  for (std::size_t at = 0; at < size; at += page_size) {
    std::fill(plain.begin(), plain.end(), 0);
    std::memcpy(plain.data(), data + at, std::min(page_size, size - at));
    sealer().encrypt(static_cast<std::uint32_t>(at / page_size + 1), PageIn(plain.data(), page_size),
                     PageOut(out.data() + at, page_size));
  }
  return out;
}

// WAL header as given; each frame's 24-byte header as given and its page sealed for the
// page number in that header.
Bytes seal_wal(const std::uint8_t *data, std::size_t size) {
  Bytes out(data, data + std::min<std::size_t>(size, 32));
  Bytes plain(page_size), sealed(page_size);
  for (std::size_t at = 32; at + 24 < size; at += 24 + page_size) {
    out.insert(out.end(), data + at, data + at + 24);
    std::uint32_t pgno = std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 | data[at + 2] << 8 | data[at + 3];
    std::fill(plain.begin(), plain.end(), 0);
    std::memcpy(plain.data(), data + at + 24, std::min(page_size, size - at - 24));
    if (pgno == 0 || !sealer().encrypt(pgno, PageIn(plain.data(), page_size), PageOut(sealed.data(), page_size)))
      std::fill(sealed.begin(), sealed.end(), 0);
    out.insert(out.end(), sealed.begin(), sealed.end());
  }
  return out;
}

void put(const std::string &path, const Bytes &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string dir = [] {
    if (!gornbrim::cipher::register_vfs()) abort();
    char pattern[] = "/tmp/gornbrim-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    return std::string(pattern);
  }();
  if (size < 3) return 0;
  bool seal = data[0] & 1;
  std::size_t db_size = std::min<std::size_t>(size - 3, data[1] << 8 | data[2]) * 4;
  db_size = std::min(db_size, size - 3);
  const std::uint8_t *db = data + 3;
  const std::uint8_t *wal = db + db_size;
  std::size_t wal_size = size - 3 - db_size;

  const std::string path = dir + "/f.db";
  put(path, seal ? seal_database(db, db_size) : Bytes(db, db + db_size));
  if (wal_size > 0) {
    put(path + "-wal", seal ? seal_wal(wal, wal_size) : Bytes(wal, wal + wal_size));
  } else {
    unlink((path + "-wal").c_str());
  }
  unlink((path + "-shm").c_str());

  sqlite3 *conn = nullptr;
  if (sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, gornbrim::cipher::vfs_name) ==
      SQLITE_OK) {
    sqlite3_exec(conn, key_pragma, nullptr, nullptr, nullptr);
    for (const char *sql : {"SELECT count(*) FROM sqlite_master", "PRAGMA integrity_check",
                            "SELECT * FROM sqlite_master", "PRAGMA journal_mode"}) {
      sqlite3_exec(conn, sql, nullptr, nullptr, nullptr);
    }
  }
  sqlite3_close(conn);
  return 0;
}
