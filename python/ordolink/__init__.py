"""Python binding of the Ordovan POS client library (``libordolink.so``).

>>> import ordolink
>>> ordolink.get_status(port=19011)
True
>>> frame = ordolink.request(ordolink.s0("1234567890", amount=10000), port=19011)
>>> ordolink.Response(frame).approved
True
"""

from .client import (
    DEFAULT_HOST,
    DEFAULT_PORT,
    RESPONSE_SIZE,
    get_sign,
    get_status,
    load_library,
    operate_system,
    request,
    request_kiosk,
    request_with_devices,
    set_port,
    stop_process,
)
from .errors import *  # noqa: F401,F403
from .errors import __all__ as _errors_all
from .requests import LAYOUTS, Field, Response, build, c0, c1, q0, s0, s1

__version__ = "0.1.0"
__all__ = [
    "DEFAULT_HOST",
    "DEFAULT_PORT",
    "RESPONSE_SIZE",
    "get_sign",
    "get_status",
    "load_library",
    "operate_system",
    "request",
    "request_kiosk",
    "request_with_devices",
    "set_port",
    "stop_process",
    "LAYOUTS",
    "Field",
    "Response",
    "build",
    "s0",
    "s1",
    "c0",
    "c1",
    "q0",
    *_errors_all,
]
