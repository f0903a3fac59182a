#include "core/storage/cipher/vfs.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>

#include "core/storage/cipher/memory_file.h"
#include "core/storage/cipher/page_codec.h"

namespace gornbrim::cipher {

std::string_view message(VfsError e) {
  switch (e) {
    case VfsError::NoUnixVfs:
      return "SQLite has no unix VFS to build the encrypted VFS on";
    case VfsError::RegisterFailed:
      return "SQLite refused to register the encrypted VFS";
  }
  return "encrypted VFS error";
}

namespace {

// A whole page at `at`, as the page codec takes it.
PageIn whole_page(const std::uint8_t *at) { return PageIn(at, page_size); }
PageOut whole_page(std::uint8_t *at) { return PageOut(at, page_size); }

// File layouts SQLite uses around the pages (fixed by its file formats).
constexpr int db_header_size = 100;
constexpr sqlite3_int64 wal_header_size = 32;
constexpr sqlite3_int64 frame_header_size = 24;
constexpr sqlite3_int64 frame_size = frame_header_size + page_size;
constexpr int page = static_cast<int>(page_size);

std::uint32_t get_be32(const std::uint8_t *p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be32(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

bool none_set(const std::uint8_t *p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// SQLite's WAL checksum: two running 32-bit sums over pairs of words, read in the byte order
// the log's magic number names, continued over `n` bytes (a multiple of 8).
struct WalSum {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};

WalSum wal_sum(WalSum sum, const std::uint8_t *p, std::size_t n, bool big_endian) {
  const bool swap = big_endian != (std::endian::native == std::endian::big);
  std::uint32_t s1 = sum.first;
  std::uint32_t s2 = sum.second;
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint32_t x0;
    std::uint32_t x1;
    std::memcpy(&x0, p + i, 4);
    std::memcpy(&x1, p + i + 4, 4);
    if (swap) {
      x0 = std::byteswap(x0);
      x1 = std::byteswap(x1);
    }
    s1 += x0 + s2;
    s2 += x1 + s1;
  }
  return {s1, s2};
}

sqlite3_vfs *g_unix = nullptr;

// ---------------------------------------------------------------------------------------------
// Files. SQLite allocates szOsFile bytes per open file: our Handle, then the unix VFS's file.

class File {
 public:
  virtual ~File() = default;
  virtual int close() { return SQLITE_OK; }
  virtual int read(void *out, int n, sqlite3_int64 off) = 0;
  virtual int write(const void *in, int n, sqlite3_int64 off) = 0;
  virtual int truncate(sqlite3_int64 size) = 0;
  virtual int sync(int flags) = 0;
  virtual int file_size(sqlite3_int64 *size) = 0;
  virtual int lock(int level) = 0;
  virtual int unlock(int level) = 0;
  virtual int check_reserved_lock(int *out) = 0;
  virtual int file_control(int op, void *arg) = 0;
  virtual int sector_size() = 0;
  virtual int device_characteristics() = 0;
  virtual int shm_map(int, int, int, void volatile **) { return SQLITE_IOERR_SHMMAP; }
  virtual int shm_lock(int, int, int) { return SQLITE_IOERR_SHMLOCK; }
  virtual void shm_barrier() {}
  virtual int shm_unmap(int) { return SQLITE_OK; }
};

struct Handle {
  sqlite3_file base;
  File *file;
};
constexpr std::size_t real_offset = (sizeof(Handle) + 15) & ~std::size_t{15};

sqlite3_file *real_of(sqlite3_file *f) { return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + real_offset); }
File *file_of(sqlite3_file *f) { return reinterpret_cast<Handle *>(f)->file; }

// A file of the unix VFS, every call passed on unchanged.
class PassFile : public File {
 public:
  explicit PassFile(sqlite3_file *real, const char *name) : _real(real), _name(name ? name : "") {}
  int close() override { return _real->pMethods->xClose(_real); }
  int read(void *out, int n, sqlite3_int64 off) override { return _real->pMethods->xRead(_real, out, n, off); }
  int write(const void *in, int n, sqlite3_int64 off) override {
    return _real->pMethods->xWrite(_real, in, n, off);
  }
  int truncate(sqlite3_int64 size) override { return _real->pMethods->xTruncate(_real, size); }
  int sync(int flags) override { return _real->pMethods->xSync(_real, flags); }
  int file_size(sqlite3_int64 *size) override { return _real->pMethods->xFileSize(_real, size); }
  int lock(int level) override { return _real->pMethods->xLock(_real, level); }
  int unlock(int level) override { return _real->pMethods->xUnlock(_real, level); }
  int check_reserved_lock(int *out) override { return _real->pMethods->xCheckReservedLock(_real, out); }
  int file_control(int op, void *arg) override { return _real->pMethods->xFileControl(_real, op, arg); }
  int sector_size() override { return _real->pMethods->xSectorSize(_real); }
  int device_characteristics() override { return _real->pMethods->xDeviceCharacteristics(_real); }
  int shm_map(int region, int size, int extend, void volatile **out) override {
    if (_real->pMethods->iVersion < 2 || !_real->pMethods->xShmMap) return SQLITE_IOERR_SHMMAP;
    return _real->pMethods->xShmMap(_real, region, size, extend, out);
  }
  int shm_lock(int offset, int n, int flags) override { return _real->pMethods->xShmLock(_real, offset, n, flags); }
  void shm_barrier() override { _real->pMethods->xShmBarrier(_real); }
  int shm_unmap(int remove) override { return _real->pMethods->xShmUnmap(_real, remove); }

 protected:
  // Reads exactly `n` bytes; a short read leaves `out` zero-filled past the end.
  int read_raw(void *out, int n, sqlite3_int64 off) { return PassFile::read(out, n, off); }
  int write_raw(const void *in, int n, sqlite3_int64 off) { return PassFile::write(in, n, off); }
  const char *name() const { return _name; }

 private:
  sqlite3_file *_real;
  const char *_name;  // SQLite keeps it valid until the file is closed
};

int failure(int code, const char *what, const char *file, std::uint32_t pgno = 0) {
  sqlite3_log(code, "encrypted file %s: %s (page %u)", file, what, pgno);
  return code;
}

// The main database file of one connection. It owns the connection's key.
class MainFile final : public PassFile {
 public:
  using PassFile::PassFile;
  ~MainFile() override { OPENSSL_cleanse(_buffer, sizeof _buffer); }

  bool usable() const { return _codec.usable(); }
  PageCodec &codec() { return _codec; }
  bool keyed() const { return _codec.has_key(); }
  bool key_proven() const { return _key_proven; }
  void mark_proven() { _key_proven = true; }
  int no_key() { return failure(SQLITE_NOTADB, "no key was given with PRAGMA key", name()); }

  // The salt lives in the clear at the start of page 1.
  int salt_for_read() {
    if (_codec.has_salt()) return SQLITE_OK;
    std::array<std::uint8_t, salt_size> salt;
    int rc = read_raw(salt.data(), salt_size, 0);
    if (rc == SQLITE_OK) return _codec.set_salt(salt) ? SQLITE_OK : SQLITE_NOMEM;
    return rc == SQLITE_IOERR_SHORT_READ ? failure(SQLITE_NOTADB, "the file has no salt", name()) : rc;
  }

  int salt_for_write() {
    if (_codec.has_salt()) return SQLITE_OK;
    std::array<std::uint8_t, salt_size> salt;
    int rc = read_raw(salt.data(), salt_size, 0);
    if (rc == SQLITE_IOERR_SHORT_READ) {  // a new file: its first write makes page 1
      rc = RAND_bytes(salt.data(), salt_size) == 1 ? SQLITE_OK : SQLITE_IOERR_WRITE;
    }
    if (rc != SQLITE_OK) return rc;
    return _codec.set_salt(salt) ? SQLITE_OK : SQLITE_NOMEM;
  }

  // Maps a page that failed authentication. Page 1 failing, or any page under a key that
  // page 1 does not accept, means the key is wrong or the file is not ours; else it is damage.
  int forged(std::uint32_t pgno, const char *where) {
    if (pgno == 1 || !prove_key()) return failure(SQLITE_NOTADB, "the key does not open page 1", name(), pgno);
    sqlite3_log(SQLITE_CORRUPT, "encrypted file %s: %s page %u failed authentication", name(), where, pgno);
    return SQLITE_CORRUPT;
  }

  // Checks the key against page 1 as it is on disk.
  bool prove_key() {
    if (_key_proven) return true;
    if (read_raw(_buffer, page, 0) != SQLITE_OK) return false;
    _key_proven = _codec.decrypt(1, whole_page(_buffer), whole_page(_buffer)) == PageState::Ok;
    return _key_proven;
  }

  int read(void *out, int n, sqlite3_int64 off) override {
    if (!keyed()) {
      // SQLite reads the header once as it opens the file, before any key can arrive, to learn
      // the page size and reserved bytes. Every file of this VFS has the same.
      if (off == 0 && n <= db_header_size) return fake_header(out, n);
      return no_key();
    }
    if (n == page && off % page == 0) return read_page(page_number(off), static_cast<std::uint8_t *>(out));
    // Anything smaller or unaligned is served from whole pages.
    auto *dst = static_cast<std::uint8_t *>(out);
    while (n > 0) {
      int within = static_cast<int>(off % page);
      int take = std::min(n, page - within);
      int rc = read_page(page_number(off), _buffer);
      if (rc == SQLITE_IOERR_SHORT_READ) {
        std::memset(dst, 0, static_cast<std::size_t>(n));
        return rc;
      }
      if (rc != SQLITE_OK) return rc;
      std::memcpy(dst, _buffer + within, static_cast<std::size_t>(take));
      dst += take;
      off += take;
      n -= take;
    }
    return SQLITE_OK;
  }

  int write(const void *in, int n, sqlite3_int64 off) override {
    if (!keyed()) return no_key();
    if (off % page != 0 || n % page != 0) {
      return failure(SQLITE_IOERR_WRITE, "refused a write of part of a page", name(), page_number(off));
    }
    const auto *src = static_cast<const std::uint8_t *>(in);
    for (int done = 0; done < n; done += page) {
      std::uint32_t pgno = page_number(off + done);
      const std::uint8_t *sealed = _buffer;
      if (_copy_pgno != 0 && std::memcmp(src + done, _copy, page_size) == 0) {
        // A checkpoint copying a page from the WAL: it is sealed already, for this very place.
        if (_copy_pgno != pgno) {
          return failure(SQLITE_IOERR_WRITE, "a checkpoint moved a page to another place", name(), pgno);
        }
        sealed = src + done;
        _copy_pgno = 0;
      } else {
        int rc = salt_for_write();
        if (rc != SQLITE_OK) return rc;
        if (!_codec.encrypt(pgno, whole_page(src + done), whole_page(_buffer))) return SQLITE_IOERR_WRITE;
      }
      int rc = write_raw(sealed, page, off + done);
      if (rc != SQLITE_OK) return rc;
      _wrote = true;
    }
    return SQLITE_OK;
  }

  // A checkpoint reads each page from the WAL only to write it, unchanged, to its place in the
  // file, where it is sealed exactly as in the WAL (the IV is random and the HMAC covers the
  // page number, not the place). So while this connection checkpoints, the WAL hands over the
  // sealed page as it is, as SQLCipher's own checkpoint does; every later read authenticates it.
  bool checkpointing() const { return _checkpointing; }
  void expect_copy(std::uint32_t pgno, const std::uint8_t *sealed) {
    std::memcpy(_copy, sealed, page_size);
    _copy_pgno = pgno;
  }

  // Counts this connection's takings of the WAL's write lock: what it learnt about the log's
  // end holds only while it keeps the lock it learnt it under.
  unsigned write_epoch() const { return _write_epoch; }

  int shm_lock(int offset, int n, int flags) override {
    int rc = PassFile::shm_lock(offset, n, flags);
    constexpr int write_lock = 0;       // the WAL-index lock a writer holds exclusively
    constexpr int checkpoint_lock = 1;  // the WAL-index lock a checkpointer holds exclusively
    if (offset == write_lock && flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) && rc == SQLITE_OK) ++_write_epoch;
    if (offset <= checkpoint_lock && checkpoint_lock < offset + n) {
      if (flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) && rc == SQLITE_OK) {
        _checkpointing = true;
      } else if (flags & SQLITE_SHM_UNLOCK) {
        _checkpointing = false;
        _copy_pgno = 0;
      }
    }
    return rc;
  }

  int file_control(int op, void *arg) override {
    if (op == SQLITE_FCNTL_PRAGMA) {
      char **args = static_cast<char **>(arg);
      if (sqlite3_stricmp(args[1], "key") == 0) return pragma_key(args);
      if (is_cipher_setting(args[1])) {
        args[0] = sqlite3_mprintf("PRAGMA %s is not available in this build", args[1]);
        return SQLITE_ERROR;
      }
    }
    return PassFile::file_control(op, arg);
  }

 private:
  static std::uint32_t page_number(sqlite3_int64 off) { return static_cast<std::uint32_t>(off / page + 1); }

  static int fake_header(void *out, int n) {
    std::uint8_t header[db_header_size] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3'};
    header[16] = static_cast<std::uint8_t>(page_size >> 8);
    header[17] = static_cast<std::uint8_t>(page_size >> 16);
    header[18] = header[19] = 1;
    header[20] = static_cast<std::uint8_t>(reserve_size);
    header[21] = 64;  // payload fractions, fixed by the format
    header[22] = 32;
    header[23] = 32;
    std::memcpy(out, header, static_cast<std::size_t>(n));
    return SQLITE_OK;
  }

  int read_page(std::uint32_t pgno, std::uint8_t *out) {
    int rc = read_raw(out, page, (sqlite3_int64{pgno} - 1) * page);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      std::memset(out, 0, page_size);  // a partial page cannot be authenticated: none of it
      return rc;
    }
    if (rc != SQLITE_OK) return rc;
    if (pgno != 1 && (rc = salt_for_read()) != SQLITE_OK) return rc;
    switch (_codec.decrypt(pgno, whole_page(out), whole_page(out))) {
      case PageState::Ok:
        _key_proven = true;
        return SQLITE_OK;
      case PageState::Blank:
        if (pgno != 1) return SQLITE_OK;  // a hole SQLite left when extending the file
        break;
      case PageState::Forged:
        break;
    }
    return forged(pgno, "database");
  }

  int pragma_key(char **args) {
    char *value = args[2];
    if (value == nullptr) {
      args[0] = sqlite3_mprintf("PRAGMA key needs a value");
      return SQLITE_ERROR;
    }
    std::array<std::uint8_t, key_size> key;
    bool parsed = parse_raw_key(value, key);
    OPENSSL_cleanse(value, std::strlen(value));  // SQLite's copy of the text, freed after this call
    int rc = SQLITE_OK;
    if (!parsed) {
      args[0] = sqlite3_mprintf("the key must be x'<64 hex digits>'; passphrase keys are not available in this build");
      rc = SQLITE_ERROR;
    } else if (_codec.same_key(key)) {
      // the same key again changes nothing
    } else if (_key_proven || _wrote) {
      args[0] = sqlite3_mprintf("the key of a database in use cannot be changed");
      rc = SQLITE_ERROR;
    } else if (!_codec.set_key(key)) {
      rc = SQLITE_NOMEM;
    }
    OPENSSL_cleanse(key.data(), key.size());
    if (rc == SQLITE_OK) args[0] = sqlite3_mprintf("ok");
    return rc;
  }

  static bool is_cipher_setting(const char *name) {
    static constexpr const char *names[] = {"rekey", "hexkey", "hexrekey", "kdf_iter", "fast_kdf_iter"};
    for (const char *n : names) {
      if (sqlite3_stricmp(name, n) == 0) return true;
    }
    return sqlite3_strnicmp(name, "cipher", 6) == 0;
  }

  PageCodec _codec;
  bool _key_proven = false;  // some page has authenticated under the key
  bool _wrote = false;
  bool _checkpointing = false;   // holds the WAL's checkpoint lock
  unsigned _write_epoch = 0;     // see write_epoch()
  std::uint32_t _copy_pgno = 0;  // the sealed page a checkpoint read last; 0: none
  alignas(16) std::uint8_t _buffer[page_size];
  alignas(16) std::uint8_t _copy[page_size];
};

// Main files are told apart by their methods table.
MainFile *main_file_of(sqlite3_file *f);

// The WAL of one connection: 32-byte header, then frames of a 24-byte header and a page. On
// disk it is SQLCipher's: each frame's checksum continues the log's chain over the frame header
// and the page as stored, encrypted. SQLite sums the plaintext it writes, so a frame header is
// held back until its page arrives, then written with the sum over the sealed page. Every other
// reader of frame headers (recovery, a commit rewriting sums) gets the frames as they are on
// disk and checks or extends the chain over the ciphertext itself, as in SQLCipher; SQLite uses
// those page bytes for nothing else. So SQLite's running sum in the shared WAL index follows
// the plaintext after our own appends: the log stays SQLCipher's, but a real SQLCipher must not
// append to it while this VFS has it open.
class WalFile final : public PassFile {
 public:
  WalFile(sqlite3_file *real, const char *name, MainFile *main) : PassFile(real, name), _main(main) {}
  ~WalFile() override { OPENSSL_cleanse(_buffer, sizeof _buffer); }

  int close() override {
    settle();
    return PassFile::close();
  }
  int truncate(sqlite3_int64 size) override {
    settle();
    _chain_end = -1;
    return PassFile::truncate(size);
  }
  int sync(int flags) override {
    settle();
    return PassFile::sync(flags);
  }
  int file_size(sqlite3_int64 *size) override {
    settle();
    return PassFile::file_size(size);
  }

  int read(void *out, int n, sqlite3_int64 off) override {
    settle();
    if (off == 0 && n == wal_header_size) {
      // A fresh read of the header starts a recovery (or a read-only open); keep its salts so
      // that a frame we reject is rejected by SQLite too.
      _rewriting = false;
      int rc = read_raw(out, n, off);
      if (rc == SQLITE_OK) std::memcpy(_salts, static_cast<std::uint8_t *>(out) + 16, sizeof _salts);
      return rc;
    }
    // Only a commit that rewrites frame checksums reads 8 bytes (the previous checksum) before
    // rereading whole frames; those frames are its own, so a failure there is an error.
    if (n == 8) _rewriting = true;
    if (off >= wal_header_size) {
      sqlite3_int64 within = (off - wal_header_size) % frame_size;
      if (within == 0 && n == frame_size) return read_frame(static_cast<std::uint8_t *>(out), off);
      if (within == frame_header_size && n == page) return read_frame_page(static_cast<std::uint8_t *>(out), off);
    }
    if (touches_page(off, n)) return failure(SQLITE_IOERR_READ, "refused a read of part of a WAL page", name());
    return read_raw(out, n, off);
  }

  int write(const void *in, int n, sqlite3_int64 off) override {
    const auto *bytes = static_cast<const std::uint8_t *>(in);
    if (_held >= 0 && !(off == _held + frame_header_size && n == page)) settle();
    if (off == 0 && n == wal_header_size) {
      int rc = write_raw(in, n, off);
      if (rc == SQLITE_OK) chain_to(wal_header_size, {get_be32(bytes + 24), get_be32(bytes + 28)}, bytes);
      return rc;
    }
    if (off >= wal_header_size) {
      sqlite3_int64 within = (off - wal_header_size) % frame_size;
      if (within == 0 && n == frame_header_size) {
        if (_rewriting && off == _frame_read) {
          // A commit rewriting sums over the frames we gave it as stored: already SQLCipher's.
          int rc = write_raw(in, n, off);
          if (rc == SQLITE_OK) chain_to(off + frame_size, {get_be32(bytes + 16), get_be32(bytes + 20)});
          return rc;
        }
        _rewriting = false;
        std::memcpy(_header, in, frame_header_size);
        _held = off;
        return SQLITE_OK;
      }
      if (within == frame_header_size && n == page) return write_page(bytes, off);
    }
    if (touches_page(off, n)) return failure(SQLITE_IOERR_WRITE, "refused a write of part of a WAL page", name());
    return write_raw(in, n, off);
  }

 private:
  static bool touches_page(sqlite3_int64 off, int n) {
    if (off + n <= wal_header_size) return false;
    sqlite3_int64 start = std::max(off, wal_header_size) - wal_header_size;
    sqlite3_int64 end = off + n - wal_header_size;  // exclusive
    // Bytes [start, end) are free of page data only inside one frame header.
    sqlite3_int64 frame = start / frame_size;
    return end > frame * frame_size + frame_header_size;
  }

  // A held frame header whose page never came (SQLite always writes both): it goes to disk
  // without salts or sum, so no reader takes the frame.
  void settle() {
    if (_held < 0) return;
    std::memset(_header + 8, 0, frame_header_size - 8);
    write_raw(_header, static_cast<int>(frame_header_size), _held);
    _held = -1;
    _chain_end = -1;
  }

  // Remembers the log's running sum up to `end`, the start of the next frame.
  void chain_to(sqlite3_int64 end, WalSum sum, const std::uint8_t *wal_header = nullptr) {
    if (wal_header != nullptr) _big_endian = (get_be32(wal_header) & 1) != 0;
    _chain = sum;
    _chain_end = end;
    _chain_epoch = _main->write_epoch();
  }

  // The running sum before the frame at `start`: remembered from this connection's last write
  // while it has held the write lock since, or else read from the frame before (or the header).
  int chain_before(sqlite3_int64 start, WalSum &sum) {
    if (_chain_end == start && _chain_epoch == _main->write_epoch()) {
      sum = _chain;
      return SQLITE_OK;
    }
    std::uint8_t header[wal_header_size];
    int rc = read_raw(header, static_cast<int>(wal_header_size), 0);
    std::uint8_t previous[8];
    if (rc == SQLITE_OK) {
      if (start == wal_header_size) {
        std::memcpy(previous, header + 24, 8);
      } else {
        rc = read_raw(previous, 8, start - frame_size + 16);
      }
    }
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
    chain_to(start, {get_be32(previous), get_be32(previous + 4)}, header);
    sum = _chain;
    return SQLITE_OK;
  }

  int write_page(const std::uint8_t *in, sqlite3_int64 off) {
    if (!_main->keyed()) return _main->no_key();
    _rewriting = false;
    const sqlite3_int64 start = off - frame_header_size;
    const bool appending = _held == start;
    std::uint32_t pgno = 0;
    if (appending) {
      pgno = get_be32(_header);
      _held = -1;
    } else {
      // A page rewritten in place by the transaction that wrote its frame; SQLite leaves every
      // frame after it without salts until the commit rewrites the sums.
      std::uint8_t header[4];
      int rc = read_raw(header, 4, start);
      if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
      pgno = get_be32(header);
      _chain_end = -1;
    }
    if (pgno == 0) return failure(SQLITE_IOERR_WRITE, "a WAL frame without a page number", name());
    int rc = _main->salt_for_write();
    if (rc != SQLITE_OK) return rc;
    std::uint8_t *sealed = _buffer + frame_header_size;
    if (!_main->codec().encrypt(pgno, whole_page(in), whole_page(sealed))) return SQLITE_IOERR_WRITE;
    if (!appending) return write_raw(sealed, page, off);

    std::memcpy(_buffer, _header, frame_header_size);
    if (none_set(_buffer + 8, 8)) {
      _chain_end = -1;  // left invalid by SQLite until its commit rewrites the sums
    } else {
      WalSum sum;
      if ((rc = chain_before(start, sum)) != SQLITE_OK) return rc;
      sum = wal_sum(sum, _buffer, 8, _big_endian);
      sum = wal_sum(sum, sealed, page_size, _big_endian);
      put_be32(_buffer + 16, sum.first);
      put_be32(_buffer + 20, sum.second);
      chain_to(start + frame_size, sum);
    }
    return write_raw(_buffer, static_cast<int>(frame_size), start);
  }

  // Whole frame, header included, handed over as stored: recovery checks its sum, or a commit
  // rewriting sums extends the chain over it. Its page must authenticate either way.
  int read_frame(std::uint8_t *out, sqlite3_int64 off) {
    if (!_main->keyed()) return _main->no_key();
    int rc = read_raw(out, static_cast<int>(frame_size), off);
    if (rc != SQLITE_OK) return rc;
    if (_rewriting) _frame_read = off;
    // A frame of an earlier generation of the log: SQLite refuses it by its salts alone.
    if (!_rewriting && std::memcmp(out + 8, _salts, sizeof _salts) != 0) return SQLITE_OK;
    std::uint32_t pgno = get_be32(out);
    if (pgno != 1 && (rc = _main->salt_for_read()) != SQLITE_OK) return rc;
    if (_main->codec().decrypt(pgno, whole_page(out + frame_header_size), whole_page(_buffer)) == PageState::Ok) {
      _main->mark_proven();
      return SQLITE_OK;
    }
    if (_rewriting) return _main->forged(pgno, "WAL");
    // A frame torn by a crash fails its sum and ends the log in SQLite; one whose page fails
    // authentication ends it here, but only under a key that page 1 accepts, or a wrong key
    // would make the log look empty.
    if (!_main->prove_key()) return failure(SQLITE_NOTADB, "the key does not open page 1", name());
    for (std::size_t i = 0; i < sizeof _salts; ++i) out[8 + i] = static_cast<std::uint8_t>(~_salts[i]);
    return SQLITE_OK;
  }

  int read_frame_page(std::uint8_t *out, sqlite3_int64 off) {
    if (!_main->keyed()) return _main->no_key();
    int rc = read_raw(_buffer, static_cast<int>(frame_size), off - frame_header_size);
    if (rc == SQLITE_IOERR_SHORT_READ) std::memset(out, 0, page_size);
    if (rc != SQLITE_OK) return rc;
    std::uint32_t pgno = get_be32(_buffer);
    if (pgno != 0 && _main->checkpointing()) {
      std::memcpy(out, _buffer + frame_header_size, page_size);
      _main->expect_copy(pgno, out);
      return SQLITE_OK;
    }
    if (pgno != 1 && (rc = _main->salt_for_read()) != SQLITE_OK) return rc;
    if (_main->codec().decrypt(pgno, whole_page(_buffer + frame_header_size), whole_page(out)) == PageState::Ok) {
      _main->mark_proven();
      return SQLITE_OK;
    }
    return _main->forged(pgno, "WAL");
  }

  MainFile *_main;
  bool _rewriting = false;
  sqlite3_int64 _frame_read = -1;  // the frame a commit rewriting sums read last
  std::uint8_t _salts[8] = {};
  sqlite3_int64 _held = -1;  // where the held frame header goes; -1: none held
  std::uint8_t _header[frame_header_size] = {};
  // The log's running sum up to _chain_end, valid while _chain_epoch is the write lock's epoch.
  sqlite3_int64 _chain_end = -1;
  WalSum _chain;
  unsigned _chain_epoch = 0;
  bool _big_endian = false;  // the byte order of the log's sums, from its magic number
  alignas(16) std::uint8_t _buffer[frame_size];
};

// The rollback journal: sector-aligned headers, then records of a 4-byte page number, a page
// and a 4-byte checksum. Headers sit on multiples of the sector size and records are 4104
// bytes, so a page image is the one page-sized run that starts 4 bytes past a multiple of 8.
class JournalFile final : public PassFile {
 public:
  JournalFile(sqlite3_file *real, const char *name, MainFile *main) : PassFile(real, name), _main(main) {}
  ~JournalFile() override { OPENSSL_cleanse(_buffer, sizeof _buffer); }

  int read(void *out, int n, sqlite3_int64 off) override {
    if (n == page && off % 8 == 4) return read_page(static_cast<std::uint8_t *>(out), off);
    return read_raw(out, n, off);
  }

  int write(const void *in, int n, sqlite3_int64 off) override {
    if (n == 4) {
      _number_offset = off;
      _number = get_be32(static_cast<const std::uint8_t *>(in));
    }
    if (n == page && off % 8 == 4) return write_page(static_cast<const std::uint8_t *>(in), off);
    return write_raw(in, n, off);
  }

 private:
  int read_page(std::uint8_t *out, sqlite3_int64 off) {
    if (!_main->keyed()) return _main->no_key();
    int rc = read_raw(_buffer, 4 + page, off - 4);
    if (rc == SQLITE_IOERR_SHORT_READ) std::memset(out, 0, page_size);
    if (rc != SQLITE_OK) return rc;
    std::uint32_t pgno = get_be32(_buffer);
    if (pgno != 1 && (rc = _main->salt_for_read()) != SQLITE_OK) return rc;
    if (_main->codec().decrypt(pgno, whole_page(_buffer + 4), whole_page(out)) == PageState::Ok) {
      _main->mark_proven();
      return SQLITE_OK;
    }
    return _main->forged(pgno, "journal");
  }

  int write_page(const std::uint8_t *in, sqlite3_int64 off) {
    if (!_main->keyed()) return _main->no_key();
    std::uint32_t pgno = _number;
    if (_number_offset != off - 4) {
      std::uint8_t number[4];
      int rc = read_raw(number, 4, off - 4);
      if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
      pgno = get_be32(number);
    }
    if (pgno == 0) return failure(SQLITE_IOERR_WRITE, "a journal record without a page number", name());
    int rc = _main->salt_for_write();
    if (rc != SQLITE_OK) return rc;
    if (!_main->codec().encrypt(pgno, whole_page(in), whole_page(_buffer))) return SQLITE_IOERR_WRITE;
    return write_raw(_buffer, page, off);
  }

  MainFile *_main;
  sqlite3_int64 _number_offset = -1;  // the page number written last, for the page after it
  std::uint32_t _number = 0;
  alignas(16) std::uint8_t _buffer[4 + page_size];
};

// Temporary files (sorts, statement journals, temp databases) never touch the disk.
class TempFile final : public File {
 public:
  int read(void *out, int n, sqlite3_int64 off) override {
    return _bytes.read(out, static_cast<std::size_t>(n), static_cast<std::uint64_t>(off)) ? SQLITE_OK
                                                                                            : SQLITE_IOERR_SHORT_READ;
  }
  int write(const void *in, int n, sqlite3_int64 off) override {
    return _bytes.write(in, static_cast<std::size_t>(n), static_cast<std::uint64_t>(off)) ? SQLITE_OK
                                                                                           : SQLITE_IOERR_NOMEM;
  }
  int truncate(sqlite3_int64 size) override {
    _bytes.truncate(static_cast<std::uint64_t>(size));
    return SQLITE_OK;
  }
  int sync(int) override { return SQLITE_OK; }
  int file_size(sqlite3_int64 *size) override {
    *size = static_cast<sqlite3_int64>(_bytes.size());
    return SQLITE_OK;
  }
  int lock(int) override { return SQLITE_OK; }
  int unlock(int) override { return SQLITE_OK; }
  int check_reserved_lock(int *out) override {
    *out = 0;
    return SQLITE_OK;
  }
  int file_control(int, void *) override { return SQLITE_NOTFOUND; }
  int sector_size() override { return static_cast<int>(page_size); }
  int device_characteristics() override { return 0; }

 private:
  MemoryFile _bytes;
};

// ---------------------------------------------------------------------------------------------
// The C entry points SQLite calls.

int x_close(sqlite3_file *f) {
  auto *h = reinterpret_cast<Handle *>(f);
  int rc = h->file->close();
  delete h->file;
  h->file = nullptr;
  return rc;
}
int x_read(sqlite3_file *f, void *out, int n, sqlite3_int64 off) { return file_of(f)->read(out, n, off); }
int x_write(sqlite3_file *f, const void *in, int n, sqlite3_int64 off) { return file_of(f)->write(in, n, off); }
int x_truncate(sqlite3_file *f, sqlite3_int64 size) { return file_of(f)->truncate(size); }
int x_sync(sqlite3_file *f, int flags) { return file_of(f)->sync(flags); }
int x_file_size(sqlite3_file *f, sqlite3_int64 *size) { return file_of(f)->file_size(size); }
int x_lock(sqlite3_file *f, int level) { return file_of(f)->lock(level); }
int x_unlock(sqlite3_file *f, int level) { return file_of(f)->unlock(level); }
int x_check_reserved_lock(sqlite3_file *f, int *out) { return file_of(f)->check_reserved_lock(out); }
int x_file_control(sqlite3_file *f, int op, void *arg) { return file_of(f)->file_control(op, arg); }
int x_sector_size(sqlite3_file *f) { return file_of(f)->sector_size(); }
int x_device_characteristics(sqlite3_file *f) { return file_of(f)->device_characteristics(); }
int x_shm_map(sqlite3_file *f, int region, int size, int extend, void volatile **out) {
  return file_of(f)->shm_map(region, size, extend, out);
}
int x_shm_lock(sqlite3_file *f, int offset, int n, int flags) { return file_of(f)->shm_lock(offset, n, flags); }
void x_shm_barrier(sqlite3_file *f) { file_of(f)->shm_barrier(); }
int x_shm_unmap(sqlite3_file *f, int remove) { return file_of(f)->shm_unmap(remove); }

// Version 2: shared memory for WAL, but no memory-mapped reads, which would bypass decryption.
const sqlite3_io_methods main_methods = {
    2,       x_close,        x_read,           x_write,     x_truncate,   x_sync,
    x_file_size, x_lock,     x_unlock,         x_check_reserved_lock,     x_file_control,
    x_sector_size, x_device_characteristics, x_shm_map,   x_shm_lock,   x_shm_barrier,
    x_shm_unmap, nullptr,    nullptr,
};
const sqlite3_io_methods other_methods = {
    1,       x_close,        x_read,           x_write,     x_truncate,   x_sync,
    x_file_size, x_lock,     x_unlock,         x_check_reserved_lock,     x_file_control,
    x_sector_size, x_device_characteristics, nullptr,     nullptr,      nullptr,
    nullptr, nullptr,        nullptr,
};

MainFile *main_file_of(sqlite3_file *f) {
  if (f == nullptr || f->pMethods != &main_methods) return nullptr;
  return static_cast<MainFile *>(file_of(f));
}

int x_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out_flags) {
  auto *h = reinterpret_cast<Handle *>(f);
  h->base.pMethods = nullptr;
  h->file = nullptr;
  int type = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_MAIN_JOURNAL |
                      SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL);
  bool durable = name != nullptr && (flags & SQLITE_OPEN_DELETEONCLOSE) == 0 &&
                 (type == SQLITE_OPEN_MAIN_DB || type == SQLITE_OPEN_MAIN_JOURNAL || type == SQLITE_OPEN_WAL ||
                  type == SQLITE_OPEN_SUPER_JOURNAL);
  if (!durable) {
    h->file = new (std::nothrow) TempFile;
    if (h->file == nullptr) return SQLITE_NOMEM;
    h->base.pMethods = &other_methods;
    if (out_flags) *out_flags = flags;
    return SQLITE_OK;
  }

  MainFile *main = nullptr;
  if (type == SQLITE_OPEN_WAL || type == SQLITE_OPEN_MAIN_JOURNAL) {
    main = main_file_of(sqlite3_database_file_object(name));
    if (main == nullptr) return SQLITE_CANTOPEN;
  }
  sqlite3_file *real = real_of(f);
  std::memset(real, 0, static_cast<std::size_t>(g_unix->szOsFile));
  int rc = g_unix->xOpen(g_unix, name, real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (real->pMethods) real->pMethods->xClose(real);
    return rc;
  }
  const sqlite3_io_methods *methods = &other_methods;
  switch (type) {
    case SQLITE_OPEN_MAIN_DB: {
      auto *file = new (std::nothrow) MainFile(real, name);
      if (file && !file->usable()) {
        delete file;
        file = nullptr;
      }
      h->file = file;
      methods = &main_methods;
      break;
    }
    case SQLITE_OPEN_WAL:
      h->file = new (std::nothrow) WalFile(real, name, main);
      break;
    case SQLITE_OPEN_MAIN_JOURNAL:
      h->file = new (std::nothrow) JournalFile(real, name, main);
      break;
    default:  // a super-journal holds file names only
      h->file = new (std::nothrow) PassFile(real, name);
      break;
  }
  if (h->file == nullptr) {
    real->pMethods->xClose(real);
    return SQLITE_NOMEM;
  }
  h->base.pMethods = methods;
  return SQLITE_OK;
}

int x_delete(sqlite3_vfs *, const char *name, int sync_dir) { return g_unix->xDelete(g_unix, name, sync_dir); }
int x_access(sqlite3_vfs *, const char *name, int flags, int *out) { return g_unix->xAccess(g_unix, name, flags, out); }
int x_full_pathname(sqlite3_vfs *, const char *name, int n, char *out) {
  return g_unix->xFullPathname(g_unix, name, n, out);
}
void *x_dl_open(sqlite3_vfs *, const char *name) { return g_unix->xDlOpen(g_unix, name); }
void x_dl_error(sqlite3_vfs *, int n, char *out) { g_unix->xDlError(g_unix, n, out); }
void (*x_dl_sym(sqlite3_vfs *, void *lib, const char *symbol))(void) { return g_unix->xDlSym(g_unix, lib, symbol); }
void x_dl_close(sqlite3_vfs *, void *lib) { g_unix->xDlClose(g_unix, lib); }
int x_randomness(sqlite3_vfs *, int n, char *out) { return g_unix->xRandomness(g_unix, n, out); }
int x_sleep(sqlite3_vfs *, int micros) { return g_unix->xSleep(g_unix, micros); }
int x_current_time(sqlite3_vfs *, double *out) { return g_unix->xCurrentTime(g_unix, out); }
int x_get_last_error(sqlite3_vfs *, int n, char *out) { return g_unix->xGetLastError(g_unix, n, out); }
int x_current_time_int64(sqlite3_vfs *, sqlite3_int64 *out) { return g_unix->xCurrentTimeInt64(g_unix, out); }

sqlite3_vfs g_vfs;

}  // namespace

std::expected<void, VfsError> register_vfs() {
  static std::once_flag once;
  static std::expected<void, VfsError> outcome;
  std::call_once(once, [] {
    g_unix = sqlite3_vfs_find("unix");
    if (g_unix == nullptr || g_unix->iVersion < 2) {
      outcome = std::unexpected(VfsError::NoUnixVfs);
      return;
    }
    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = static_cast<int>(real_offset) + g_unix->szOsFile;
    g_vfs.mxPathname = g_unix->mxPathname;
    g_vfs.zName = vfs_name;
    g_vfs.xOpen = x_open;
    g_vfs.xDelete = x_delete;
    g_vfs.xAccess = x_access;
    g_vfs.xFullPathname = x_full_pathname;
    g_vfs.xDlOpen = x_dl_open;
    g_vfs.xDlError = x_dl_error;
    g_vfs.xDlSym = x_dl_sym;
    g_vfs.xDlClose = x_dl_close;
    g_vfs.xRandomness = x_randomness;
    g_vfs.xSleep = x_sleep;
    g_vfs.xCurrentTime = x_current_time;
    g_vfs.xGetLastError = x_get_last_error;
    g_vfs.xCurrentTimeInt64 = x_current_time_int64;
    if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) outcome = std::unexpected(VfsError::RegisterFailed);
  });
  return outcome;
}

}  // namespace gornbrim::cipher
