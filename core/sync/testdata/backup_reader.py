#!/usr/bin/python3
"""A second reader and writer of the sealed backup file, written from its description alone
(core/sync/FORMAT.md, "Backup file"): NFKC by Python's unicodedata, Argon2id by argon2-cffi at the
header's m, t and p, HKDF-Expand from HMAC, XChaCha20-Poly1305 from the HChaCha20 of
frozen_formats.py over python3-cryptography's ChaCha20-Poly1305, the checksum by hashlib. The labels
are repeated here on purpose: a change to one on either side fails the tests that run this.

  backup_reader.py open PASSWORD FILE
      prints "plaintext HEX", or the reason the file does not open ("wrong backup password", ...)
  backup_reader.py seal PASSWORD PLAINTEXT_HEX M T P SALT_HEX NONCE_HEX FILE
      writes the file; the salt and nonce are given, so the bytes are fixed
  backup_reader.py frozen FILE
      writes frozen_backup.bin, the file the C++ seal must reproduce byte for byte:
      ./backup_reader.py frozen frozen_backup.bin

Run with Debian's Python (python3-argon2, python3-cryptography).
"""
import hashlib
import struct
import sys
import unicodedata

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

from frozen_formats import check_against_the_drafts_vector, hchacha20, hkdf_expand, xchacha_seal

MAGIC = b"GBBACKUP"
AAD_LABEL = b"gornbrim/backup/v1"
KEY_LABEL = b"gornbrim/backup-key/v1"
CHECKSUM_LABEL = b"gornbrim/backup-checksum/v1"
HEADER, TAG, CHECKSUM = 62, 16, 32
OVERHEAD = HEADER + TAG + CHECKSUM
MAX_FILE = 64 * 1024 * 1024

# The frozen file's inputs; the C++ test draws the same salt and nonce (counting up from 0x10).
FROZEN_PASSWORD = "\uff2cantern \ufb01re 42!"
FROZEN_PLAINTEXT = b'{"format":"gornbrim-backup","version":1,"exported_at_ms":1767225600123,"lists":[],"tasks":[]}'
FROZEN_SALT = bytes(range(0x10, 0x20))
FROZEN_NONCE = bytes(range(0x20, 0x38))


def password_bytes(typed):
    return unicodedata.normalize("NFKC", typed).encode()


def backup_key(password, salt, m_kib, t, p):
    prk = hash_secret_raw(password_bytes(password), salt, time_cost=t, memory_cost=m_kib, parallelism=p,
                          hash_len=32, type=Type.ID, version=19)
    return hkdf_expand(prk, KEY_LABEL, 32)


def checksum(data):
    return hashlib.sha256(CHECKSUM_LABEL + data).digest()


def seal(password, plaintext, m_kib, t, p, salt, nonce):
    header = MAGIC + bytes([1, 1]) + struct.pack(">III", m_kib, t, p) + salt + nonce
    assert len(header) == HEADER
    body = header + xchacha_seal(backup_key(password, salt, m_kib, t, p), nonce, AAD_LABEL + header, plaintext)
    return body + checksum(body)


def open_file(password, data):
    """The plaintext, or the reason as the program's own text."""
    if len(data) > MAX_FILE:
        return "backup is too large"
    if len(data) < 8 or data[:8] != MAGIC:
        return "not a backup file"
    if len(data) == 8:
        return "backup file is damaged"
    if data[8] != 1:
        return "backup file needs a newer app"
    if len(data) < OVERHEAD:
        return "backup file is damaged"
    if checksum(data[:-CHECKSUM]) != data[-CHECKSUM:]:
        return "backup file is damaged"
    m_kib, t, p = struct.unpack(">III", data[10:22])
    if data[9] != 1 or not (65536 <= m_kib <= 262144 and 3 <= t <= 10 and 1 <= p <= 4):
        return "backup file needs a newer app"
    header, salt, nonce = data[:HEADER], data[22:38], data[38:62]
    subkey = hchacha20(backup_key(password, salt, m_kib, t, p), nonce[:16])
    try:
        return ChaCha20Poly1305(subkey).decrypt(b"\0\0\0\0" + nonce[16:], data[HEADER:-CHECKSUM], AAD_LABEL + header)
    except InvalidTag:
        return "wrong backup password"


def main(args):
    check_against_the_drafts_vector()
    if args[0] == "open" and len(args) == 3:
        with open(args[2], "rb") as f:
            opened = open_file(args[1], f.read())
        print(opened if isinstance(opened, str) else "plaintext " + opened.hex())
    elif args[0] == "seal" and len(args) == 9:
        m_kib, t, p = (int(a) for a in args[3:6])
        sealed = seal(args[1], bytes.fromhex(args[2]), m_kib, t, p, bytes.fromhex(args[6]), bytes.fromhex(args[7]))
        with open(args[8], "wb") as f:
            f.write(sealed)
    elif args[0] == "frozen" and len(args) == 2:
        with open(args[1], "wb") as f:
            f.write(seal(FROZEN_PASSWORD, FROZEN_PLAINTEXT, 65536, 3, 1, FROZEN_SALT, FROZEN_NONCE))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
