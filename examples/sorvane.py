#!/usr/bin/env python3
"""A Python host: Sorvane through ctypes, enciphering and deciphering a text.

    python3 examples/sorvane.py build/linux/src/libtarv.so.1
    python examples\\sorvane.py Tarv.dll       (32-bit Python on Windows)

The declaration is the one tarv.h shows: CDLL, because Sorvane is cdecl
(WinDLL would be stdcall), and a mutable buffer for the text, because
Sorvane rewrites it in place (a bytes object must never change).
"""
import ctypes
import sys

KEY = b"12345678912345678912345678912345"


def load_sorvane(library):
    tarv = ctypes.CDLL(library)
    # Tarv.dll exports _Sorvane; libtarv.so exports Sorvane.
    sorvane = getattr(tarv, "_Sorvane" if sys.platform == "win32" else "Sorvane")
    sorvane.argtypes = (ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p)
    sorvane.restype = ctypes.c_int32
    return sorvane


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sorvane.py LIBRARY")
    sorvane = load_sorvane(sys.argv[1])

    plain = b"Hello, World 42"
    text = ctypes.create_string_buffer(plain, len(plain))
    result = sorvane(text, len(text), b"#ENCRYPT", KEY)
    print("enciphered:", result, text.raw.decode("ascii"))
    if result != 0 or text.raw != b"L8Q0Y,JCF4DLWVW":
        sys.exit("sorvane.py: enciphering gave the wrong result")

    result = sorvane(text, len(text), b"#DECRYPT", KEY)
    print("deciphered:", result, text.raw.decode("ascii"))
    if result != 0 or text.raw != plain.upper():
        sys.exit("sorvane.py: deciphering gave the wrong result")


if __name__ == "__main__":
    main()
