"""The tarv package as a host uses it, held to single Sorvane calls."""

import array
import mmap
import os
import pickle
import subprocess
import sys

import pytest

import tarv
from conftest import DEFAULT_KEY, KEY, LIBRARY, one_call

HELLO = b"Hello, World 42"
HELLO_CIPHER = b"L8Q0Y,JCF4DLWVW"
# Every kind of byte: symbols, lower-case letters, other ASCII, NUL, UTF-8.
MIXED = "Grüße aus Łódź, 東京 and 42 others!\0\t~".encode() + bytes(range(256))


@pytest.mark.parametrize(
    "make, read",
    [
        (bytes, bytes),
        (bytearray, bytes),
        (memoryview, bytes),
        (lambda data: data.decode("latin-1"), lambda text: text.encode("latin-1")),
    ],
    ids=["bytes", "bytearray", "memoryview", "str"],
)
def test_copies_give_the_known_answer_and_keep_the_input(make, read):
    text = make(HELLO)
    cipher = tarv.encrypt(text, key=KEY)
    assert type(cipher) is (str if isinstance(text, str) else bytes)
    assert read(cipher) == HELLO_CIPHER
    assert read(text) == HELLO
    assert read(tarv.decrypt(cipher, key=KEY)) == HELLO.upper()


def test_str_goes_through_utf8_and_bytes_from_0x80_pass():
    text = MIXED.decode("utf-8", errors="surrogateescape")
    plain = "Grüße aus Łódź, 東京 and 42 others! Ärger über 1000 Öfen"
    cipher = tarv.encrypt(plain, key=KEY)
    assert cipher.encode() == one_call(plain.encode(), tarv.MODE_ENCRYPT, KEY)
    assert [c for c in cipher if ord(c) >= 0x80] == [c for c in plain if ord(c) >= 0x80]
    # Deciphering gives back capitals of the ASCII letters alone.
    assert tarv.decrypt(cipher, key=KEY).encode() == plain.encode().upper()
    with pytest.raises(UnicodeEncodeError):
        tarv.encrypt(text, key=KEY)


def test_bytes_of_every_value_equal_one_call():
    for mode, function in ((tarv.MODE_ENCRYPT, tarv.encrypt), (tarv.MODE_DECRYPT, tarv.decrypt)):
        assert function(MIXED, key=KEY) == one_call(MIXED, mode, KEY)


@pytest.mark.parametrize(
    "make, raw",
    [
        (bytearray, bytes),
        (lambda data: memoryview(bytearray(data)), bytes),
        (lambda data: array.array("I", data), lambda buffer: buffer.tobytes()),
    ],
    ids=["bytearray", "memoryview", "array of uint32"],
)
def test_in_place_changes_the_buffer_itself(make, raw):
    data = MIXED[: len(MIXED) // 4 * 4]
    buffer = make(data)
    tarv.encrypt_in_place(buffer, key=KEY)
    assert raw(buffer) == one_call(data, tarv.MODE_ENCRYPT, KEY)
    tarv.decrypt_in_place(buffer, key=KEY)
    assert raw(buffer) == data.upper()


def test_in_place_on_a_slice_writes_only_the_slice_of_its_owner():
    owner = bytearray(b"HEAD|" + HELLO + b"|TAIL")
    tarv.encrypt_in_place(memoryview(owner)[5:-5], key=KEY)
    assert owner == b"HEAD|" + HELLO_CIPHER + b"|TAIL"


def test_in_place_on_a_mapped_file(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_bytes(HELLO)
    with open(path, "r+b") as file, mmap.mmap(file.fileno(), 0) as mapped:
        tarv.encrypt_in_place(mapped, key=KEY)
    assert path.read_bytes() == HELLO_CIPHER


@pytest.mark.parametrize(
    "buffer, error",
    [
        (b"bytes are immutable", TypeError),
        (memoryview(b"read-only"), TypeError),
        ("a str is immutable", TypeError),
        (42, TypeError),
        (memoryview(bytearray(b"every other byte"))[::2], ValueError),
    ],
    ids=["bytes", "read-only memoryview", "str", "int", "strided memoryview"],
)
def test_in_place_refuses_what_it_cannot_change_where_it_lies(buffer, error):
    with pytest.raises(error):
        tarv.encrypt_in_place(buffer, key=KEY)


def test_copies_refuse_what_is_no_text():
    for text in (42, None, [1, 2]):
        with pytest.raises(TypeError):
            tarv.encrypt(text, key=KEY)


def test_default_key_is_the_installations_key_file():
    assert tarv.KEY_DEFAULT == "#DEFAULT"
    assert tarv.encrypt(MIXED) == one_call(MIXED, tarv.MODE_ENCRYPT, DEFAULT_KEY)
    buffer = bytearray(MIXED)
    tarv.encrypt_in_place(buffer)
    assert tarv.decrypt(bytes(buffer)) == MIXED.upper()


# (mode, key, error, result, words of tarv.h's meaning)
ERRORS = [
    ("#encrypt", KEY, tarv.UnknownModeError, 1, 'neither "#ENCRYPT" nor "#DECRYPT"'),
    ("ENCRYPT", tarv.KEY_DEFAULT, tarv.UnknownModeError, 1, "case-sensitively"),
    (None, KEY, tarv.NullArgumentError, 3, "null pointer"),
    (tarv.MODE_DECRYPT, None, tarv.NullArgumentError, 3, "null pointer"),
]


@pytest.mark.parametrize("mode, key, error, result, meaning", ERRORS)
@pytest.mark.parametrize("length", [0, 15, 200])
def test_results_are_errors_of_one_family_and_touch_nothing(mode, key, error, result, meaning, length):
    buffer = bytearray(MIXED[:length])
    with pytest.raises(error) as raised:
        tarv.sorvane(buffer, mode, key)
    assert isinstance(raised.value, tarv.TarvError)
    assert raised.value.result == result
    assert str(raised.value).startswith(f"Sorvane returned {result}: ")
    assert meaning in str(raised.value)
    assert buffer == MIXED[:length]
    assert pickle.loads(pickle.dumps(raised.value)).result == result


@pytest.mark.parametrize("mode, key", [(tarv.MODE_ENCRYPT, KEY + "\0"), ("#ENCRYPT\0x", KEY), (tarv.MODE_ENCRYPT, b"1")])
def test_strings_that_are_no_c_strings_are_refused(mode, key):
    with pytest.raises((ValueError, TypeError)) as raised:
        tarv.sorvane(bytearray(HELLO), mode, key)
    assert not isinstance(raised.value, tarv.TarvError)


def run_host(code, **environment):
    """A host of its own, in a process whose library has read no default key yet,
    importing the tarv these tests import."""
    package_folder = os.path.dirname(os.path.dirname(tarv.__file__))
    search_path = os.pathsep.join(filter(None, (package_folder, os.environ.get("PYTHONPATH"))))
    return subprocess.run(
        [sys.executable, "-c", code],
        env={**os.environ, "PYTHONPATH": search_path, **environment},
        capture_output=True,
        text=True,
        check=False,
    )


def test_no_default_key_raises_its_error_and_a_key_provisioned_later_is_found(tmp_path):
    key_file = tmp_path / "default.key"
    host = f"""
import os, tarv
text = bytearray(b"MEET ME AT NOON")
try:
    tarv.encrypt_in_place(text)
except tarv.NoDefaultKeyError as error:
    assert error.result == 2 and isinstance(error, tarv.TarvError), error
    assert text == b"MEET ME AT NOON"
    print(error)
fd = os.open({str(key_file)!r}, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
os.write(fd, b"{KEY}")
os.close(fd)
print(tarv.encrypt("Hello, World 42"))
"""
    done = run_host(host, TARV_DEFAULT_KEY_FILE=str(key_file))
    assert done.returncode == 0, done.stderr
    refusal, cipher = done.stdout.splitlines()
    assert refusal.startswith("Sorvane returned 2: ") and "default key" in refusal and "key-check" in refusal
    assert cipher == HELLO_CIPHER.decode()


def test_the_library_is_named_by_tarv_library_or_by_path(tmp_path):
    missing = str(tmp_path / "libmissing.so.1")
    done = run_host("import tarv; tarv.encrypt('x', key='1')", TARV_LIBRARY=missing)
    assert done.returncode != 0
    assert f"OSError: cannot load Sorvane from the Tarv library {missing} (TARV_LIBRARY" in done.stderr
    with pytest.raises(OSError, match="TARV_LIBRARY"):
        tarv.Library(missing)
    library = tarv.Library(LIBRARY)
    assert library.encrypt(HELLO, key=KEY) == HELLO_CIPHER
    assert library.decrypt(HELLO_CIPHER.decode(), key=KEY) == HELLO.decode().upper()


def test_version_is_the_projects():
    version = os.environ.get("TARV_PROJECT_VERSION")
    if not version:
        pytest.skip("TARV_PROJECT_VERSION is not set")
    assert tarv.__version__ == version


def test_long_texts_are_split_at_multiples_of_32_as_one_call_would_run(monkeypatch):
    assert tarv._PIECE_LENGTH % 32 == 0 and 2**31 - 1 - 32 < tarv._PIECE_LENGTH <= 2**31 - 1
    # Pieces of 64 bytes over a text of 1000 whose bytes differ from one
    # 32-byte period to the next: a piece starting off a multiple of 32
    # would encipher what follows under the wrong key positions.
    monkeypatch.setattr(tarv, "_PIECE_LENGTH", 64)
    data = bytes((i * 7 + i // 32) % 43 + 48 for i in range(1000))
    assert tarv.encrypt(data, key=KEY) == one_call(data, tarv.MODE_ENCRYPT, KEY)
    buffer = bytearray(data)
    tarv.decrypt_in_place(buffer, key=tarv.KEY_DEFAULT)
    assert buffer == one_call(data, tarv.MODE_DECRYPT, DEFAULT_KEY)


def available_memory():
    try:
        with open("/proc/meminfo") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


LONG_LENGTH = 2**31 + 2**20 + 7


@pytest.mark.skipif(sys.maxsize < 2**32, reason="a 32-bit process cannot hold a text of over 2 GiB")
@pytest.mark.skipif(available_memory() < 2 * LONG_LENGTH, reason="less than 4 GiB of memory available")
def test_a_text_over_2_gib_is_enciphered_as_one_call_would():
    # 32 distinct symbols repeated: one call would give the period's
    # encipherment repeated, since byte i takes key position i mod 32.
    period = b"0123456789ABCDEFGHIJKLMNOPQRSTUV"
    buffer = bytearray(LONG_LENGTH)
    buffer[:32] = period
    filled = 32
    while filled < LONG_LENGTH:
        step = min(filled, LONG_LENGTH - filled)
        buffer[filled : filled + step] = memoryview(buffer)[:step]
        filled += step
    tarv.encrypt_in_place(buffer, key=KEY)
    slice_length = 2**26
    expected = one_call(period, tarv.MODE_ENCRYPT, KEY) * (slice_length // 32)
    view = memoryview(buffer)
    for start in range(0, LONG_LENGTH, slice_length):
        piece = view[start : start + slice_length]
        assert piece == expected[: len(piece)], f"bytes from {start} differ from one call's"
