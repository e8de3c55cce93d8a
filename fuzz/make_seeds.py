#!/usr/bin/env python3
"""Writes the fuzzers' seed corpora, fuzz/corpus/<fuzzer>/, from the protocol's own cases.

The seeds are committed; run this again after changing it, and commit what it writes. The layout
of a fuzz_device input is described in fuzz/device_script.h.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Operation codes of fuzz_device.cpp.
CONNECT, COLOR_DATA, LARGE_IMAGE, GET_VALUE, GET_VARIABLE, EXCHANGE, RECEIVE_NOTHING, RAW_BLOCK, \
    READ_ARRAY, DEFINE_ARRAY, PURGE, RENDER, DISCONNECT, PARSE_ADDRESS, CONNECT_NOWHERE = range(15)
# Connect flags by index: 0, 1, 0x10000, -1.
FLAG_0, FLAG_1, FLAG_HIGH_HALF, FLAG_MINUS_1 = range(4)
NO_BUDGET_TELEMETRY = 0xFFFFFF
NO_BUDGET_RCODE = 0xFFFF

FRAME_MAGIC = bytes([0x10, 0x00, 0x01, 0x05])
VERSION_ECHO = b"PRINT:%d:NL_Version"


def greeting(major=2, minor=51):
    return b"Nimbrel\0" + bytes([major, minor]) + b"xy"


def texts(items):
    data = b"".join(item + b"\0" for item in items)
    return struct.pack("<H", len(data)) + data


def device_input(flag=FLAG_0, telemetry_budget=NO_BUDGET_TELEMETRY, rcode_budget=NO_BUDGET_RCODE, operations=(),
                 hello=None, lengths=(), replies=(), client_texts=(), payload=b""):
    data = bytes([flag]) + telemetry_budget.to_bytes(3, "little") + rcode_budget.to_bytes(2, "little")
    data += bytes([len(operations)]) + b"".join(bytes([code, parameter]) for code, parameter in operations)
    data += hello if hello is not None else greeting()
    data += bytes([len(lengths)]) + b"".join(struct.pack("<i", n) for n in lengths)
    return data + texts(replies) + texts(client_texts) + payload


def pack_plane(samples):
    """5-bit samples, eight to a 5-byte group, least significant bits first."""
    out = bytearray()
    for i in range(0, len(samples), 8):
        group = 0
        for k, sample in enumerate(samples[i:i + 8]):
            group |= (sample & 31) << (5 * k)
        out += group.to_bytes(5, "little")
    return bytes(out)


def camera_frame():
    """A picture with no symmetry: a bright bar in the top left corner, colours changing across."""
    luma = [31 if (row < 40 and col < 60) else (col * 31 // 175 + row // 48) % 32
            for row in range(144) for col in range(176)]
    blue = [(col * 31 // 87) for row in range(144) for col in range(88)]
    red = [(row * 31 // 143) for row in range(144) for col in range(88)]
    frame = FRAME_MAGIC + bytes(range(16)) + pack_plane(luma) + pack_plane(blue) + pack_plane(red)
    assert len(frame) == 31700
    return frame


def device_seeds():
    version_ok = [VERSION_ECHO, b"251"]
    return {
        "greeting-good": device_input(),
        "greeting-minor-50": device_input(hello=greeting(minor=50)),
        "greeting-major-3": device_input(hello=greeting(major=3)),
        "greeting-cut-after-11-bytes": device_input(telemetry_budget=11),
        "color-map-after-empty-reply": device_input(operations=[(COLOR_DATA, 0), (RENDER, 1)], lengths=[0, 6336],
                                                    payload=b"\xff" * 6336),
        "color-map-eleven-empty-replies": device_input(operations=[(COLOR_DATA, 0)], lengths=[0] * 11),
        "color-map-wrong-length": device_input(operations=[(COLOR_DATA, 0)], lengths=[6337]),
        "raw-block-length-all-ff": device_input(operations=[(RAW_BLOCK, 0)], lengths=[-1]),
        "raw-block-lengths": device_input(operations=[(RAW_BLOCK, 0)] * 4, lengths=[15, 16, 32000, 32001],
                                          payload=bytes(range(256)) * 4),
        "camera-frame": device_input(operations=[(LARGE_IMAGE, 1), (LARGE_IMAGE, 0)], lengths=[31700, 31700],
                                     payload=camera_frame()),
        "camera-frame-wrong-magic": device_input(operations=[(LARGE_IMAGE, 1)], lengths=[31700],
                                                 payload=b"\x10\x00\x01\x06"),
        "camera-frame-cut": device_input(telemetry_budget=12 + 4 + 1000, operations=[(LARGE_IMAGE, 1)],
                                         lengths=[31700], payload=FRAME_MAGIC),
        "rcode-version-251": device_input(flag=FLAG_1, replies=version_ok),
        "rcode-version-250": device_input(flag=FLAG_MINUS_1, replies=[VERSION_ECHO, b"250"]),
        "rcode-flag-high-half": device_input(flag=FLAG_HIGH_HALF, replies=version_ok),
        "value-with-carriage-return": device_input(flag=FLAG_1, operations=[(GET_VALUE, 0)],
                                                   replies=version_ok + [b"PRINT:%d:speed", b"42\r\n"],
                                                   client_texts=[b"speed"]),
        "value-254-characters": device_input(flag=FLAG_1, operations=[(GET_VALUE, 0)],
                                             replies=version_ok + [b"PRINT:%d:x", b"v" * 254], client_texts=[b"x"]),
        "variable-and-command": device_input(flag=FLAG_1, operations=[(GET_VARIABLE, 0), (EXCHANGE, 1)],
                                             replies=version_ok + [b"PRINT:%d:speed\r", b"-12", b"OK"],
                                             client_texts=[b"speed", b"SAY hello"]),
        "telemetry-array": device_input(flag=FLAG_1, operations=[(DEFINE_ARRAY, 3 << 3), (READ_ARRAY, 2 << 3)],
                                        replies=version_ok, client_texts=[b"a;b;c"], lengths=[6],
                                        payload=b"\x01\x00\x02\x00\x03\x00"),
        "variable-names-54-and-55": device_input(flag=FLAG_1, operations=[(GET_VARIABLE, 0)] * 2,
                                                 replies=version_ok + [b"PRINT:%d:" + b"n" * 54, b"7"],
                                                 client_texts=[b"n" * 54, b"n" * 55]),
        "value-names-246-and-247": device_input(flag=FLAG_1, operations=[(GET_VALUE, 0)] * 2,
                                                replies=version_ok + [b"PRINT:%d:" + b"n" * 246, b"1"],
                                                client_texts=[b"n" * 246, b"n" * 247]),
        "array-names-31-and-32": device_input(flag=FLAG_1, operations=[(DEFINE_ARRAY, 2 << 3)], replies=version_ok,
                                              client_texts=[b"a" * 31 + b";" + b"b" * 32]),
        "address-texts": device_input(operations=[(PARSE_ADDRESS, 0)] * 6 + [(CONNECT_NOWHERE, 0)],
                                      client_texts=[b"10.0.0.7", b"10.0.0", b"192.168.1.300", b" 1.+2.3.4x",
                                                    b"255.0.0.256", b"1 .2.3.4"]),
        "reconnect-and-disconnect": device_input(operations=[(CONNECT, 1 | (FLAG_1 << 1)), (PURGE, 0),
                                                             (RECEIVE_NOTHING, 0), (DISCONNECT, 0), (COLOR_DATA, 0)],
                                                 replies=[VERSION_ECHO, b"300"]),
    }


def decode_seeds():
    return {
        "planes-zero": bytes(31700),
        "planes-ff": FRAME_MAGIC + bytes(16) + b"\xff" * (31700 - 20),
        "planes-grey": FRAME_MAGIC + bytes(16) + bytes([0x10, 0x42, 0x08, 0x21, 0x84]) * ((31700 - 20) // 5),
        "camera-frame": camera_frame(),
    }


def write(fuzzer, seeds):
    folder = os.path.join(HERE, "corpus", fuzzer)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("fuzz_device", device_seeds())
    write("fuzz_decode", decode_seeds())
