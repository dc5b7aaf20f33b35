"""Sorvane, the Tarv text cipher, for Python hosts.

The package loads the Tarv library as any host does, through ctypes:
``libtarv.so.1`` on Linux (found as the dynamic loader finds libraries),
``Tarv.dll`` on Windows, whose export is ``_Sorvane``. The environment
variable ``TARV_LIBRARY`` names another library file, read when the
module's functions first need the library; ``Library(path)`` loads one of
its own.

    import tarv
    cipher = tarv.encrypt("Meet me at the old mill", key="12345678912345678912345678912345")
    print(tarv.decrypt(cipher, key="12345678912345678912345678912345"))   # MEET ME AT THE OLD MILL, 11 PM.

Only the digits, the capital letters and the space are substituted
(lower-case ASCII letters are folded to capitals first); every other byte
passes through, so a ``str`` keeps its length in UTF-8 bytes and stays
valid UTF-8. The key is a string whose first 32 bytes (in UTF-8) count, a
character "1" to "9" selecting a cipher alphabet for its position and any
other one leaving that position's bytes unchanged; ``KEY_DEFAULT``, the
default for every function, selects the installation's default key (its
rules are those of tarv.h). The library's results other than 0 are raised
as ``TarvError``, one subclass for each.

Sorvane takes at most 2**31 - 1 bytes a call and starts every call at key
position 0, so longer texts are processed in pieces of a multiple of 32
bytes: the result is the one a single call over the whole text would give.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Optional, Union, overload

__version__ = "1.1.0"

__all__ = [
    "KEY_DEFAULT",
    "MODE_DECRYPT",
    "MODE_ENCRYPT",
    "Library",
    "NoDefaultKeyError",
    "NullArgumentError",
    "TarvError",
    "UnknownModeError",
    "decrypt",
    "decrypt_in_place",
    "encrypt",
    "encrypt_in_place",
    "sorvane",
]

MODE_ENCRYPT = "#ENCRYPT"
MODE_DECRYPT = "#DECRYPT"
KEY_DEFAULT = "#DEFAULT"

BytesLike = Union[bytes, bytearray, memoryview]
PathLike = Union[str, "os.PathLike[str]"]

# The longest piece one call is given: the largest multiple of the key's 32
# positions that an int32_t length holds.
_PIECE_LENGTH = (2**31 - 1) // 32 * 32


class TarvError(Exception):
    """A result of Sorvane other than 0 (TARV_OK); ``result`` holds it.

    The buffer is untouched: the library checks its arguments before it
    changes a byte.
    """

    result: int = -1
    meaning: str = "an unknown result"

    def __init__(self, result: Optional[int] = None) -> None:
        if result is not None:
            self.result = result
        super().__init__(f"Sorvane returned {self.result}: {self.meaning}")

    def __reduce__(self) -> tuple[type[TarvError], tuple[int]]:
        return type(self), (self.result,)


class UnknownModeError(TarvError, ValueError):
    """Result 1, TARV_UNKNOWN_MODE."""

    result = 1
    meaning = 'the mode is neither "#ENCRYPT" nor "#DECRYPT" (compared whole and case-sensitively)'


class NoDefaultKeyError(TarvError):
    """Result 2, TARV_NO_DEFAULT_KEY; ``tarv key-check`` says why."""

    result = 2
    meaning = (
        'the key is "#DEFAULT" but the installation\'s default key is missing, unreadable, '
        "refused for its permissions or malformed (tarv key-check says which); "
        "there is no built-in key"
    )


class NullArgumentError(TarvError, TypeError):
    """Result 3, TARV_NULL_ARGUMENT: the mode or the key was None."""

    result = 3
    meaning = "the mode or the key is a null pointer (None)"


_ERRORS = {error.result: error for error in (UnknownModeError, NoDefaultKeyError, NullArgumentError)}


def _c_string(value: Optional[str], name: str) -> Optional[bytes]:
    """A mode or key as the NUL-terminated string Sorvane reads; None stays a null pointer."""
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError(f"the {name} must be a str, not {type(value).__name__}")
    encoded = value.encode("utf-8")
    if b"\0" in encoded:
        # Sorvane would read the string only up to it.
        raise ValueError(f"the {name} holds a NUL character")
    return encoded


def _writable_bytes(buffer: object) -> memoryview:
    """The bytes of a writable, contiguous buffer, without a copy."""
    try:
        view = memoryview(buffer)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"a writable buffer is needed, not {type(buffer).__name__}") from None
    if view.readonly:
        view.release()
        raise TypeError(f"the buffer ({type(buffer).__name__}) is read-only; copy it into a bytearray")
    if not view.c_contiguous:
        view.release()
        raise ValueError("the buffer is not contiguous")
    return view.cast("B")


def _default_library_name() -> str:
    return "Tarv.dll" if sys.platform == "win32" else "libtarv.so.1"


class Library:
    """One loaded Tarv library and its Sorvane.

    ``path`` names the library file; without it, ``TARV_LIBRARY`` when set
    and not empty, else ``libtarv.so.1`` (``Tarv.dll`` on Windows, where
    Python looks for DLLs beside the interpreter and in the folders given to
    ``os.add_dll_directory``, not on PATH: name the DLL by its full path).
    The key the library keeps for ``KEY_DEFAULT`` is the process's, shared
    by every ``Library`` of the same file.
    """

    def __init__(self, path: Optional[PathLike] = None) -> None:
        if path is None:
            path = os.environ.get("TARV_LIBRARY") or _default_library_name()
        self.path = os.fspath(path)
        # Sorvane is cdecl in both DLLs, so CDLL, not WinDLL; the DLL exports it as _Sorvane.
        name = "_Sorvane" if sys.platform == "win32" else "Sorvane"
        try:
            library = ctypes.CDLL(self.path)
            function = getattr(library, name)
        except (OSError, AttributeError) as error:
            raise OSError(
                f"cannot load Sorvane from the Tarv library {self.path} (TARV_LIBRARY names another file): {error}"
            ) from error
        function.argtypes = (ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p)
        function.restype = ctypes.c_int32
        self._library = library
        self._sorvane = function

    def __repr__(self) -> str:
        return f"tarv.Library({self.path!r})"

    def sorvane(self, buffer: object, mode: Optional[str], key: Optional[str]) -> None:
        """Sorvane over a writable buffer, in place, with mode and key as tarv.h takes them.

        ``buffer`` is any writable contiguous buffer (``bytearray``, a
        ``memoryview`` of one or a slice of it, ``array.array``, ``mmap``);
        its bytes are changed where they lie, without a copy. ``mode`` is
        ``MODE_ENCRYPT`` or ``MODE_DECRYPT``; None for the mode or the key
        passes a null pointer. A result other than 0 raises its
        ``TarvError``, with the buffer untouched.
        """
        mode_string = _c_string(mode, "mode")
        key_string = _c_string(key, "key")
        with _writable_bytes(buffer) as view:
            length = len(view)
            if length == 0:
                # One call all the same: an empty text is refused for what a longer one would be.
                self._check(self._sorvane(None, 0, mode_string, key_string))
                return
            text = (ctypes.c_char * length).from_buffer(view)
            try:
                start = ctypes.addressof(text)
                for offset in range(0, length, _PIECE_LENGTH):
                    piece = min(_PIECE_LENGTH, length - offset)
                    self._check(self._sorvane(start + offset, piece, mode_string, key_string))
            finally:
                del text

    @staticmethod
    def _check(result: int) -> None:
        if result != 0:
            raise _ERRORS.get(result, TarvError)(result)

    def encrypt_in_place(self, buffer: object, key: str = KEY_DEFAULT) -> None:
        """Encipher a writable buffer where it lies (see ``sorvane``)."""
        self.sorvane(buffer, MODE_ENCRYPT, key)

    def decrypt_in_place(self, buffer: object, key: str = KEY_DEFAULT) -> None:
        """Decipher a writable buffer where it lies (see ``sorvane``)."""
        self.sorvane(buffer, MODE_DECRYPT, key)

    @overload
    def encrypt(self, text: str, key: str = KEY_DEFAULT) -> str: ...
    @overload
    def encrypt(self, text: BytesLike, key: str = KEY_DEFAULT) -> bytes: ...
    def encrypt(self, text: Union[str, BytesLike], key: str = KEY_DEFAULT) -> Union[str, bytes]:
        """The encipherment of a str (through UTF-8) or of bytes, as a new object of that kind."""
        return self._copy(text, MODE_ENCRYPT, key)

    @overload
    def decrypt(self, text: str, key: str = KEY_DEFAULT) -> str: ...
    @overload
    def decrypt(self, text: BytesLike, key: str = KEY_DEFAULT) -> bytes: ...
    def decrypt(self, text: Union[str, BytesLike], key: str = KEY_DEFAULT) -> Union[str, bytes]:
        """The decipherment of a str (through UTF-8) or of bytes; letters come back as capitals."""
        return self._copy(text, MODE_DECRYPT, key)

    def _copy(self, text: Union[str, BytesLike], mode: str, key: str) -> Union[str, bytes]:
        if isinstance(text, str):
            buffer = bytearray(text.encode("utf-8"))
            self.sorvane(buffer, mode, key)
            return buffer.decode("utf-8")
        # Through a memoryview, since bytearray(5) would be five zero bytes.
        buffer = bytearray(memoryview(text))
        self.sorvane(buffer, mode, key)
        return bytes(buffer)


_default: Optional[Library] = None
_default_lock = threading.Lock()


def _library() -> Library:
    global _default
    with _default_lock:
        if _default is None:
            _default = Library()
        return _default


def sorvane(buffer: object, mode: Optional[str], key: Optional[str]) -> None:
    """``Library.sorvane`` of the default library (``TARV_LIBRARY`` or libtarv.so.1 / Tarv.dll)."""
    _library().sorvane(buffer, mode, key)


def encrypt_in_place(buffer: object, key: str = KEY_DEFAULT) -> None:
    """Encipher a writable buffer (bytearray, memoryview, ...) where it lies, without a copy."""
    _library().sorvane(buffer, MODE_ENCRYPT, key)


def decrypt_in_place(buffer: object, key: str = KEY_DEFAULT) -> None:
    """Decipher a writable buffer (bytearray, memoryview, ...) where it lies, without a copy."""
    _library().sorvane(buffer, MODE_DECRYPT, key)


@overload
def encrypt(text: str, key: str = KEY_DEFAULT) -> str: ...
@overload
def encrypt(text: BytesLike, key: str = KEY_DEFAULT) -> bytes: ...
def encrypt(text: Union[str, BytesLike], key: str = KEY_DEFAULT) -> Union[str, bytes]:
    """The encipherment of a str (through UTF-8: bytes from 0x80 up pass through) or of bytes."""
    return _library().encrypt(text, key)


@overload
def decrypt(text: str, key: str = KEY_DEFAULT) -> str: ...
@overload
def decrypt(text: BytesLike, key: str = KEY_DEFAULT) -> bytes: ...
def decrypt(text: Union[str, BytesLike], key: str = KEY_DEFAULT) -> Union[str, bytes]:
    """The decipherment of a str or of bytes; letters come back as capitals."""
    return _library().decrypt(text, key)
