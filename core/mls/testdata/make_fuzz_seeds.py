#!/usr/bin/env python3
"""Cuts the seed corpora of core/mls's fuzz targets from the committed test vectors.

Writes core/mls/fuzz/decode (a selector byte, then the encoding of that structure),
core/mls/fuzz/unprotect (MLSMessages of message-protection.json, whose keys the target has
built in, and plaintexts for its sealing mode) and core/mls/fuzz/hpke_open (a mode byte, enc
and the first ciphertext of each mode of RFC 9180 A.1), and the corpora of the group layer's
targets: welcome, tree, group and state. Run it after the vectors change.
"""
import json
import os
import re
import shutil

here = os.path.dirname(os.path.abspath(__file__))
vectors = os.path.join(here, "vectors")
fuzz = os.path.join(here, "..", "fuzz")

# The selector of each decoder in decode_fuzz.cpp.
SELECTORS = {
    "mls_message": 0, "ratchet_tree": 1, "group_secrets": 2, "add": 3, "update": 4, "remove": 5,
    "pre_shared_key": 6, "re_init": 7, "external_init": 8, "group_context_extensions": 9,
    "commit": 10, "proposal": 11, "group_context": 12, "authenticated_content": 13,
}
MESSAGE_FIELDS = {
    "mls_welcome": "mls_message", "mls_group_info": "mls_message", "mls_key_package": "mls_message",
    "ratchet_tree": "ratchet_tree", "group_secrets": "group_secrets", "add_proposal": "add",
    "update_proposal": "update", "remove_proposal": "remove",
    "pre_shared_key_proposal": "pre_shared_key", "re_init_proposal": "re_init",
    "external_init_proposal": "external_init",
    "group_context_extensions_proposal": "group_context_extensions", "commit": "commit",
    "public_message_application": "mls_message", "public_message_proposal": "mls_message",
    "public_message_commit": "mls_message", "private_message": "mls_message",
}


def load(name):
    with open(os.path.join(vectors, name)) as f:
        return json.load(f)


def fresh(folder):
    path = os.path.join(fuzz, folder)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def decode_seeds():
    out = fresh("decode")
    messages = load("messages.json")
    for index in (0, 1, 2):  # one entry of each suite's style is enough to start from
        for field, kind in MESSAGE_FIELDS.items():
            write(out, f"{field}_{index}", bytes([SELECTORS[kind]]) + bytes.fromhex(messages[index][field]))
    protection = load("message-protection.json")[0]
    write(out, "proposal", bytes([SELECTORS["proposal"]]) + bytes.fromhex(protection["proposal"]))
    schedule = load("key-schedule.json")[0]
    write(out, "group_context", bytes([SELECTORS["group_context"]]) +
          bytes.fromhex(schedule["epochs"][0]["group_context"]))
    transcript = load("transcript-hashes.json")[0]
    write(out, "authenticated_content", bytes([SELECTORS["authenticated_content"]]) +
          bytes.fromhex(transcript["authenticated_content"]))


def unprotect_seeds():
    out = fresh("unprotect")
    protection = load("message-protection.json")[0]
    for field in ("proposal_pub", "proposal_priv", "commit_pub", "commit_priv", "application_priv"):
        write(out, field, b"\x00" + bytes.fromhex(protection[field]))
    # Sealing mode: a content type, then the PrivateMessageContent the target encrypts.
    write(out, "sealed_application", b"\x01\x01" + bytes([5]) + b"hello" + bytes([0]) + bytes(4))
    write(out, "sealed_proposal", b"\x01\x02" + bytes.fromhex(protection["proposal"]) + bytes([0]))


def hpke_seeds():
    out = fresh("hpke_open")
    with open(os.path.join(vectors, "hpke-x25519-sha256-aes128gcm.txt")) as f:
        text = f.read()
    for part in text.split("\n### ")[1:]:
        mode = int(re.search(r"^mode: (\d+)", part, re.M).group(1))
        flat = re.sub(r"\n([0-9a-f]+)(?=\n)", r"\1", part)
        enc = re.search(r"^enc:\s*([0-9a-f]+)", flat, re.M).group(1)
        ct = re.search(r"^ct: ([0-9a-f]+)", flat, re.M).group(1)
        write(out, f"mode_{mode}", bytes([mode]) + bytes.fromhex(enc) + bytes.fromhex(ct))


def opaque(data):
    """A TLS opaque<V> of under 16384 bytes."""
    n = len(data)
    head = bytes([n]) if n < 64 else bytes([0x40 | n >> 8, n & 0xFF])
    return head + data


def welcome_seeds():
    out = fresh("welcome")
    for index, entry in enumerate(load("passive-client-welcome.json")):
        write(out, f"welcome_{index}", bytes.fromhex(entry["welcome"]))


def tree_seeds():
    out = fresh("tree")
    for index, entry in enumerate(load("tree-validation.json")):
        write(out, f"validation_{index}", opaque(bytes.fromhex(entry["group_id"])) + bytes.fromhex(entry["tree"]))
    for index, entry in enumerate(load("treekem.json")):
        write(out, f"treekem_{index}",
              opaque(bytes.fromhex(entry["group_id"])) + bytes.fromhex(entry["ratchet_tree"]))


def group_seeds():
    # Modes of group_fuzz.cpp: 0 a message, 1 a Commit and 2 a Proposal framed by Bob, 3 a
    # template with (position, value) pairs.
    out = fresh("group")
    messages = load("messages.json")[0]
    for field in ("public_message_proposal", "public_message_commit", "private_message"):
        write(out, field, b"\x00" + bytes.fromhex(messages[field]))
    write(out, "commit", b"\x01" + bytes.fromhex(messages["commit"]))
    write(out, "commit_empty", b"\x01" + bytes([0, 0]))
    write(out, "proposal_remove", b"\x02" + bytes([0, 3, 0, 0, 0, 2]))
    write(out, "proposal", b"\x02" + bytes.fromhex(load("message-protection.json")[0]["proposal"]))
    for template in range(3):
        write(out, f"template_{template}", bytes([3, template]))
        write(out, f"template_{template}_edited", bytes([3, template, 40, 1, 90, 0]))


def state_seeds():
    # Modes of state_fuzz.cpp: 0 edits over Carol's state, 2 a held KeyPackage, 3 a key pair.
    out = fresh("state")
    write(out, "carol", b"\x00")
    write(out, "carol_edited", b"\x00" + bytes([0, 9, 1, 1, 0, 0]))
    entry = load("passive-client-welcome.json")[0]
    key_package = bytes.fromhex(entry["key_package"])[4:]  # without the MLSMessage header
    write(out, "held_key_package", b"\x02\x01" + key_package +
          opaque(bytes.fromhex(entry["init_priv"])) + opaque(bytes.fromhex(entry["encryption_priv"])))
    write(out, "signature_key", b"\x03\x01" + opaque(bytes([9]) * 32))


if __name__ == "__main__":
    decode_seeds()
    unprotect_seeds()
    hpke_seeds()
    welcome_seeds()
    tree_seeds()
    group_seeds()
    state_seeds()
