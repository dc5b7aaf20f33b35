"""What the tests share: the library under test, named by TARV_LIBRARY as a
host's environment would name it; a default key provisioned for this process
before its first "#DEFAULT" call; and Sorvane called once, directly, as tarv.h
declares it, to hold the package's results to."""

import ctypes
import os
import secrets
import sys
import tempfile

LIBRARY = os.environ.get("TARV_LIBRARY") or ("Tarv.dll" if sys.platform == "win32" else "libtarv.so.1")
KEY = "12345678912345678912345678912345"

# The library reads TARV_DEFAULT_KEY_FILE once, at the process's first
# "#DEFAULT" call, so the key is made before any test runs.
_key_folder = tempfile.mkdtemp(prefix="tarv-python-")
DEFAULT_KEY_FILE = os.path.join(_key_folder, "default.key")
DEFAULT_KEY = "".join(secrets.choice("123456789") for _ in range(32))
with open(os.open(DEFAULT_KEY_FILE, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as _file:
    _file.write(DEFAULT_KEY + "\n")
os.environ["TARV_DEFAULT_KEY_FILE"] = DEFAULT_KEY_FILE


def pytest_unconfigure(config):
    os.remove(DEFAULT_KEY_FILE)
    os.rmdir(_key_folder)


_library = ctypes.CDLL(LIBRARY)
_sorvane = getattr(_library, "_Sorvane" if sys.platform == "win32" else "Sorvane")
_sorvane.argtypes = (ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p)
_sorvane.restype = ctypes.c_int32


def one_call(data: bytes, mode: str, key: str) -> bytes:
    """Sorvane over the whole text in one call: what the package must give."""
    text = ctypes.create_string_buffer(data, len(data))
    result = _sorvane(text, len(data), mode.encode(), key.encode())
    assert result == 0
    return text.raw
