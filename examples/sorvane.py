#!/usr/bin/env python3
"""A Python host: enciphers and deciphers a text with the tarv package.

    python3 examples/sorvane.py                  # libtarv.so.1, or the file TARV_LIBRARY names
    python3 examples/sorvane.py LIBRARY          # that library file (Tarv.dll by its full path)

The package tarv (python/ of the sources, python3-tarv on Debian, or the
wheel that `python3 -m build --no-isolation --wheel python` makes) declares
Sorvane through ctypes, picks its name on each system and raises its
results as tarv.TarvError.
"""
import sys

import tarv

KEY = "12345678912345678912345678912345"


def main():
    if len(sys.argv) > 2:
        sys.exit("usage: sorvane.py [LIBRARY]")
    library = tarv.Library(sys.argv[1] if len(sys.argv) == 2 else None)

    plain = "Hello, World 42"
    cipher = library.encrypt(plain, key=KEY)
    print("enciphered:", cipher)
    if cipher != "L8Q0Y,JCF4DLWVW":
        sys.exit("sorvane.py: enciphering gave the wrong text")

    # In place, on a buffer the host owns, as for a text read from a file.
    text = bytearray(cipher.encode())
    library.decrypt_in_place(text, key=KEY)
    print("deciphered:", text.decode())
    if text != plain.upper().encode():
        sys.exit("sorvane.py: deciphering gave the wrong text")

    try:
        library.encrypt(plain, key=tarv.KEY_DEFAULT)
        print('"#DEFAULT": the installation\'s default key is there')
    except tarv.NoDefaultKeyError as error:
        print('"#DEFAULT":', error)


if __name__ == "__main__":
    main()
