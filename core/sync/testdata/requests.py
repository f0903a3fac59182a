#!/usr/bin/python3
"""Writes requests.txt: the exact text of every request the core writes, for the fixed values that
api_test.cpp fills in, made by Python's json (compact separators, no ASCII escaping) and base64
modules rather than by the C++ writer. Byte fields hold counting bytes: n bytes from a start value.
Each request is two lines: its name, then its text.

Run with Debian's Python: ./requests.py > requests.txt
"""
import base64
import json


def counting(n, start):
    return base64.b64encode(bytes((start + i) % 256 for i in range(n))).decode()


def text(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


DEVICE = "00112233-4455-4677-8899-aabbccddeeff"
RECORD = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"
LIST = "fedcba98-7654-4321-8fed-cba987654321"
EMAIL = "ana+test@example.com"
KDF = {"m_kib": 65536, "t": 3, "p": 1}
DEVICE_PART = {"public_key": counting(32, 0x40), "name": counting(313, 0x50), "platform": "macos"}
WRAPPED = {"mk_pw": counting(73, 0x60), "mk_rk": counting(73, 0x70)}
# Quotation mark, backslash, control characters, DEL, a slash and text beyond ASCII.
AWKWARD = "r\"t\\\n\x01\x1f\x7f\u00e9/\U0001f4a1"

REQUESTS = [
    ("RegisterRequest", {"email": EMAIL, "otp": " 123456 ", "salt": counting(16, 0x10), "kdf": KDF,
                         "auth_key": counting(32, 0x20), "recovery_auth_key": counting(32, 0x30),
                         "wrapped_keys": WRAPPED, "device": DEVICE_PART}),
    ("LoginRequest", {"email": EMAIL, "auth_key": counting(32, 0x20), "device": DEVICE_PART}),
    ("DeviceLoginRequest", {"public_key": counting(32, 0x40), "timestamp_ms": 1767225600123,
                            "signature": counting(64, 0x80)}),
    ("RefreshRequest", {"device_id": DEVICE, "refresh_token": AWKWARD, "timestamp_ms": -1,
                        "signature": counting(64, 0x80)}),
    ("RecoverStartRequest", {"email": EMAIL, "recovery_auth_key": counting(32, 0x30)}),
    ("RecoverRequest", {"email": EMAIL, "recovery_auth_key": counting(32, 0x30), "new_salt": counting(16, 0x11),
                        "new_kdf": KDF, "new_auth_key": counting(32, 0x21),
                        "new_wrapped_mk_pw": counting(73, 0x61), "device": DEVICE_PART}),
    ("ChangePassphraseRequest", {"current_auth_key": counting(32, 0x20), "new_salt": counting(16, 0x11),
                                 "new_kdf": {"m_kib": 262144, "t": 10, "p": 4}, "new_auth_key": counting(32, 0x21),
                                 "new_wrapped_mk_pw": counting(73, 0x61)}),
    ("ConfirmPassphraseRequest", {"auth_key": counting(32, 0x21)}),
    ("ResetStartRequest", {"timestamp_ms": 9223372036854775807, "signature": counting(64, 0x80)}),
    ("ResetPassphraseRequest", {"otp": "654321", "new_salt": counting(16, 0x11), "new_kdf": KDF,
                                "new_auth_key": counting(32, 0x21), "new_wrapped_mk_pw": counting(73, 0x61),
                                "mk_key_id": counting(16, 0x90), "timestamp_ms": -9223372036854775808,
                                "signature": counting(64, 0x80)}),
    ("CancelVaultResetRequest", {"timestamp_ms": 0, "signature": counting(64, 0x81)}),
    ("DeleteAccountRequest", {"auth_key": counting(32, 0x20)}),
    ("PushRequest", {"records": [
        {"record_id": RECORD, "list_id": LIST, "key_id": counting(16, 0x90), "base_version": 0,
         "blob": counting(313, 0xA0)},
        {"record_id": LIST, "list_id": None, "key_id": counting(16, 0x91), "base_version": 18446744073709551615,
         "blob": ""},
    ]}),
    ("PushTokenRequest", {"provider": "apns", "token": "00ff10ab"}),
    ("ApproveDeviceRequest", {"auth_key": counting(32, 0x20), "device": DEVICE_PART}),
    ("RevokeRequest", {"auth_key": counting(32, 0x20), "wrapped_keys": WRAPPED,
                       "keyring": {"record_id": RECORD, "list_id": None, "key_id": counting(16, 0x90),
                                   "base_version": 7, "blob": counting(300, 0xB0)},
                       "retired_key_ids": [counting(16, 0x91), counting(16, 0x92), counting(16, 0x93)]}),
    ("RevokeRequest", {"auth_key": counting(32, 0x20), "wrapped_keys": WRAPPED,
                       "keyring": {"record_id": RECORD, "list_id": None, "key_id": counting(16, 0x90),
                                   "base_version": 0, "blob": counting(45, 0xB0)},
                       "retired_key_ids": []}),
    ("PairQr", {"v": 1, "session": "0123456789abcdef" * 4, "pairing_key": counting(32, 0xC0),
                "device_key": counting(32, 0x40), "name": "Ana’s Mac", "platform": "macos"}),
    ("PairMessage", {"payload": base64.b64encode(text({"t": "hello", "pairing_key": counting(32, 0xD0)})
                                                 .encode()).decode()}),
    ("PairMessage", {"payload": base64.b64encode(text({"t": "key", "wrapped_mk": counting(73, 0xE0),
                                                       "email": EMAIL}).encode()).decode()}),
]

if __name__ == "__main__":
    for name, value in REQUESTS:
        print(name)
        print(text(value))
