// An SQLite VFS that keeps a database, its WAL and its rollback journal in SQLCipher 4's
// encrypted file format (see page_codec.h), on top of SQLite's own unix VFS. Temporary files
// (sorts, statement journals, temp tables) stay in memory, so no plaintext page reaches disk.
//
// Use, on each connection:
//   cipher::register_vfs();                                // once per process; thread-safe
//   sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
//                   cipher::vfs_name);
//   PRAGMA key = "x'<64 hex digits>'";                     -- before anything reads the file
//   SELECT count(*) FROM sqlite_master;                     -- SQLITE_NOTADB: wrong key, or not
//                                                           -- an encrypted database of this kind
// A new file gets a random salt and 4096-byte pages with 80 reserved bytes. A connection
// without a key can neither read nor write. Once a page has been read or written, the key of
// the connection cannot change. Other key forms and SQLCipher's settings pragmas (rekey,
// cipher_*, kdf_iter) are refused. Any page that fails authentication is an error:
// SQLITE_NOTADB for page 1 or a wrong key, SQLITE_CORRUPT otherwise. Only a page of all zero
// bytes, which SQLite itself leaves when it extends a file past pages it has not written, reads
// as zeros (as in SQLCipher).
//
// Connections share nothing but the file: each holds its own key and OpenSSL contexts, so a
// connection is used by one thread at a time (multi-thread mode) and many may run at once.
//
// The file, its WAL and its journal are SQLCipher 4's at every moment, so a WAL left by a crash
// is recovered alike by this VFS and by a real SQLCipher: each frame's checksum runs over the
// encrypted page as stored, as SQLCipher writes it (SQLite sums the plaintext it hands us; the
// VFS writes the sum over the ciphertext instead, and shows SQLite the stored frames wherever it
// reads sums). While recovering a WAL, a frame that fails its checksum or its page's
// authentication ends the log there, as a frame torn by a crash would; the latter needs a key
// already proven on page 1, so a wrong key never rewrites what is committed. SQLite's running
// sum in the shared WAL index follows the plaintext after our own appends, so a real SQLCipher
// may read the files while this VFS has them open, but must not write to them then.
#pragma once

#include <expected>
#include <string_view>

namespace gornbrim::cipher {

inline constexpr const char *vfs_name = "gornbrim-cipher";

enum class VfsError { NoUnixVfs, RegisterFailed };
std::string_view message(VfsError e);

// Registers the VFS under `vfs_name` (never as the default). Safe to call from any thread,
// any number of times; the first call does the work and every call returns its outcome.
std::expected<void, VfsError> register_vfs();

}  // namespace gornbrim::cipher
