"""The eight exports of ``libordolink.so`` as Python functions.

Every call is synchronous, opens and closes its own connection to the terminal program
(127.0.0.1 and its ``SERVER_PORT``, 19011 unless configured otherwise) and blocks for as long
as the terminal program works, up to about three minutes for a transaction. Texts travel
as CP949: ``str`` arguments are encoded, ``bytes`` go as they are.
"""

from __future__ import annotations

import ctypes
import os
from typing import Optional, Union

from . import errors

__all__ = [
    "DEFAULT_HOST",
    "DEFAULT_PORT",
    "RESPONSE_SIZE",
    "load_library",
    "request",
    "request_kiosk",
    "request_with_devices",
    "set_port",
    "get_sign",
    "get_status",
    "stop_process",
    "operate_system",
]

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 19011
#: Size of the response buffers the exports fill (ORDOLINK_RESPONSE_SIZE).
RESPONSE_SIZE = 4096
# OrdovanGetSign writes at most half a response.
_SIGN_SIZE = 2048

Text = Union[str, bytes]

_library: Optional[ctypes.CDLL] = None


def _encode(value: Text) -> bytes:
    data = value.encode("cp949") if isinstance(value, str) else bytes(value)
    if b"\0" in data:
        # The exports take NUL-terminated texts: a NUL would silently cut the request.
        raise ValueError("a text for the client library must not contain a NUL byte")
    return data


def load_library(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads ``libordolink.so`` once and declares the exports' signatures.

    ``path``, else ``$ORDOLINK_LIBRARY``, else ``libordolink.so.0`` and ``libordolink.so`` on
    the system's library path."""
    global _library
    if _library is not None and path is None:
        return _library
    candidates = [path] if path else []
    if not candidates and os.environ.get("ORDOLINK_LIBRARY"):
        candidates.append(os.environ["ORDOLINK_LIBRARY"])
    candidates += ["libordolink.so.0", "libordolink.so"]
    last: Optional[OSError] = None
    for name in candidates:
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as e:
            last = e
    else:
        raise OSError(f"cannot load the POS client library: {last}")
    c_char_p, c_int, c_void = ctypes.c_char_p, ctypes.c_int, None
    buf = ctypes.c_char_p
    sigs = {
        "OrdovanD": ([c_char_p, c_int, c_char_p, c_int, c_char_p, c_int, c_char_p, buf], c_int),
        "OrdovanS": ([c_char_p, c_int, c_char_p, buf], c_int),
        "OrdovanK": ([c_char_p, c_int, c_char_p, buf], c_int),
        "OrdovanSetPort": ([c_char_p, c_int, c_char_p, c_int, c_char_p, c_int], c_int),
        "OrdovanGetSign": ([c_char_p, c_int, buf], c_int),
        "OrdovanGetStatus": ([c_char_p, c_int], c_int),
        "OrdovanStopProcess": ([c_int], c_void),
        "OrdovanOperateSystem": ([c_int], c_void),
    }
    for name, (args, res) in sigs.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = res
    if path is None:
        _library = lib
    return lib


def _transaction(name: str, result: int, response: ctypes.Array) -> bytes:
    if result <= 0:
        raise errors.error_for(result, name)
    return bytes(response.raw[:result])


def request(message: Text, *, host: str = DEFAULT_HOST, port: int = DEFAULT_PORT) -> bytes:
    """Sends a request message with the configured devices (``OrdovanS``).

    Returns the response frame; raises an :class:`~ordolink.errors.OrdolinkError` subclass
    for a negative result."""
    response = ctypes.create_string_buffer(RESPONSE_SIZE)
    n = load_library().OrdovanS(_encode(host), port, _encode(message), response)
    return _transaction("OrdovanS", n, response)


def request_kiosk(message: Text, *, host: str = DEFAULT_HOST, port: int = DEFAULT_PORT) -> bytes:
    """The same with the customer prompts on the terminal's screen (``OrdovanK``)."""
    response = ctypes.create_string_buffer(RESPONSE_SIZE)
    n = load_library().OrdovanK(_encode(host), port, _encode(message), response)
    return _transaction("OrdovanK", n, response)


def request_with_devices(
    message: Text,
    *,
    sign_port: Text = "",
    sign_baud: int = 0,
    reader_port: Text = "",
    reader_baud: int = 0,
    host: str = DEFAULT_HOST,
    port: int = DEFAULT_PORT,
) -> bytes:
    """The same with explicit devices (``OrdovanD``): the sign pad port ("K" for the
    on-screen prompts, empty or "0" for the configured one) and speed, the reader port and
    speed."""
    response = ctypes.create_string_buffer(RESPONSE_SIZE)
    n = load_library().OrdovanD(
        _encode(host),
        port,
        _encode(sign_port),
        sign_baud,
        _encode(reader_port),
        reader_baud,
        _encode(message),
        response,
    )
    return _transaction("OrdovanD", n, response)


def set_port(
    sign_port: Text,
    sign_baud: int,
    reader_port: Text,
    reader_baud: int,
    *,
    host: str = DEFAULT_HOST,
    port: int = DEFAULT_PORT,
) -> None:
    """Stores the device ports in the terminal program's configuration
    (``OrdovanSetPort``). Raises :class:`~ordolink.errors.SetPortRefused`,
    :class:`~ordolink.errors.SetPortLinkError` or :class:`~ordolink.errors.FrameTooLong`."""
    n = load_library().OrdovanSetPort(
        _encode(host), port, _encode(sign_port), sign_baud, _encode(reader_port), reader_baud
    )
    if n != 1:
        raise errors.error_for(n, "OrdovanSetPort")


def get_sign(*, host: str = DEFAULT_HOST, port: int = DEFAULT_PORT) -> bytes:
    """The sign data of the last signed transaction (``OrdovanGetSign``)."""
    out = ctypes.create_string_buffer(_SIGN_SIZE)
    n = load_library().OrdovanGetSign(_encode(host), port, out)
    if n < 0:
        raise errors.error_for(n, "OrdovanGetSign")
    return bytes(out.raw[:n])


def get_status(*, host: str = DEFAULT_HOST, port: int = DEFAULT_PORT) -> bool:
    """Whether the terminal program is ready (``OrdovanGetStatus``): True ready, False not
    ready or the status request failed. Raises
    :class:`~ordolink.errors.TerminalNotRunning` (-1) and
    :class:`~ordolink.errors.UnknownTransactionCode` (-13, a terminal program too old)."""
    n = load_library().OrdovanGetStatus(_encode(host), port)
    if n == 1:
        return True
    if n == 0:
        return False
    if n == -1:
        raise errors.TerminalNotRunning(n, "OrdovanGetStatus")
    raise errors.error_for(n, "OrdovanGetStatus")


def stop_process(kind: int) -> None:
    """Ends a device operation of the running terminal program (``OrdovanStopProcess``;
    kind 1 or 2, anything else is sent as 0)."""
    load_library().OrdovanStopProcess(kind)


def operate_system(kind: int) -> None:
    """Operates the running terminal program (``OrdovanOperateSystem``): 1 start the
    server, 2 stop it, 3 show the settings, 4 minimise, 5 quit. Ignored while it serves a
    transaction."""
    load_library().OrdovanOperateSystem(kind)
