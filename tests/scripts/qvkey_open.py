#!/usr/bin/python3
"""Opens a Quentrovia recovery key file (.qvkey) independently of the program: Argon2id (python3-argon2) and
AES-256-GCM (python3-cryptography) over the QVSAEAD2 chunks. Prints the 32-byte key in hexadecimal.

usage: qvkey_open.py FILE PHRASE PROFILE_IDENTIFIER
"""
import hashlib
import json
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

LABEL = b"QV-RECOVERY-KEY1"
CONTEXT = b"Quentrovia sealed blob 2"


def main(path, phrase, identifier):
    record = json.load(open(path, "rb"))
    assert set(record) == {"format", "binding", "salt", "sealed"}, "members"
    assert record["format"] == 1, "format"
    binding = hashlib.sha256(identifier.encode()).hexdigest()
    assert record["binding"] == binding, "binding"
    derived = hash_secret_raw(secret=phrase.encode("utf-8"), salt=bytes(record["salt"]), time_cost=3,
                              memory_cost=65536, parallelism=1, hash_len=32, type=Type.ID, version=19)
    key_id = hashlib.sha256(LABEL + binding.encode()).digest()
    blob = bytes(record["sealed"])
    assert blob[:8] == b"QVSAEAD2", "magic"
    header = blob[8:40]
    pos, index, plain = 40, 0, b""
    aes = AESGCM(derived)
    while True:
        (length,) = struct.unpack(">I", blob[pos:pos + 4])
        nonce = blob[pos + 4:pos + 16]
        end = pos + 16 + length + 16
        aad = CONTEXT + key_id + header + struct.pack(">Q", index)
        plain += aes.decrypt(nonce, blob[pos + 16:end], aad)
        pos, index = end, index + 1
        if length == 0:
            break
    assert pos == len(blob), "trailing bytes"
    print(plain.hex())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
