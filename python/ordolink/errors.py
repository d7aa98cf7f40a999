"""Exceptions for the negative results of the POS client library.

Every negative result code of ``include/ordolink.h`` has its own exception class, carrying
the code and its meaning. Codes the terminal program itself answered with (an error
response, e.g. -13 for an unknown transaction code) that have no class of their own raise
:class:`TerminalError`.

Some link failures happen after the request went out: the terminal program may have
approved the transaction without the POS program learning of it. Those classes derive from
:class:`OutcomeUnknown`; the terminal program, missing the POS side's confirmation, cancels
such an approval with the VAN host on its own (a network cancel), and a POS program that
is unsure can ask for the cancel itself with a Q0 request.
"""

from __future__ import annotations

from typing import Dict, Optional, Type

__all__ = [
    "OrdolinkError",
    "OutcomeUnknown",
    "TerminalError",
    "ArgumentError",
    "ConnectError",
    "EnqNotReceived",
    "NotEnq",
    "SendError",
    "ResponseLengthTimeout",
    "ResponseLengthIncomplete",
    "ResponseLengthInvalid",
    "ResponseNotReceived",
    "MalformedErrorResponse",
    "EotNotSent",
    "AckNotReceived",
    "FrameTooLong",
    "SetPortRefused",
    "SetPortLinkError",
    "GetSignError",
    "UnknownTransactionCode",
    "NoAnswerInTime",
    "TerminalNotRunning",
    "error_for",
]


class OrdolinkError(Exception):
    """A negative result of the client library or of the terminal program."""

    #: The result code this class stands for (``None`` on the generic classes).
    code: Optional[int] = None
    #: What the code means, as ``ordolink.h`` describes it.
    meaning: str = "failure"

    def __init__(self, code: Optional[int] = None, function: str = "") -> None:
        if code is None:
            code = self.code if self.code is not None else 0
        self.result = code
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{code} {self.meaning}")


class OutcomeUnknown(OrdolinkError):
    """The request was sent but its answer did not arrive whole: an approval may have been
    made. The terminal program cancels an approval whose answer it could not deliver."""


class TerminalError(OrdolinkError):
    """An error response of the terminal program without a class of its own."""

    meaning = "error response of the terminal program"


def _define(name: str, code: int, meaning: str, base: Type[OrdolinkError] = OrdolinkError):
    cls = type(name, (base,), {"code": code, "meaning": meaning, "__doc__": f"{code}: {meaning}."})
    cls.__module__ = __name__
    return cls


ArgumentError = _define(
    "ArgumentError", -1, "request shorter than 12 characters, or a missing argument"
)
ConnectError = _define(
    "ConnectError", -1010, "no connection (terminal program not running or busy with another POS)"
)
EnqNotReceived = _define("EnqNotReceived", -1011, "ENQ run not received")
NotEnq = _define("NotEnq", -1012, "bytes received are no ENQ run")
SendError = _define("SendError", -1013, "request not sent")
ResponseLengthTimeout = _define(
    "ResponseLengthTimeout", -1014, "no response length within 180 s", OutcomeUnknown
)
ResponseLengthIncomplete = _define(
    "ResponseLengthIncomplete", -1015, "response length incomplete", OutcomeUnknown
)
ResponseLengthInvalid = _define(
    "ResponseLengthInvalid", -1016, "response length not 1..4096", OutcomeUnknown
)
ResponseNotReceived = _define(
    "ResponseNotReceived", -1017, "response not received", OutcomeUnknown
)
MalformedErrorResponse = _define("MalformedErrorResponse", -1018, "malformed error response")
EotNotSent = _define("EotNotSent", -1019, "EOT run not sent", OutcomeUnknown)
AckNotReceived = _define(
    "AckNotReceived", -1020, "no ACK run after the second EOT run", OutcomeUnknown
)
FrameTooLong = _define("FrameTooLong", -1030, "request frame longer than 4096 bytes")
SetPortRefused = _define("SetPortRefused", -1031, "SETPORT refused")
SetPortLinkError = _define("SetPortLinkError", -1032, "SETPORT link failure")
GetSignError = _define("GetSignError", -1040, "GETSIGN failure")
UnknownTransactionCode = _define(
    "UnknownTransactionCode", -13, "terminal program: unknown code (or too old)", TerminalError
)
NoAnswerInTime = _define(
    "NoAnswerInTime", -23, "terminal program received nothing in time", TerminalError
)
# OrdovanGetStatus alone gives -1 this meaning.
TerminalNotRunning = _define("TerminalNotRunning", -1, "terminal program not running")

_BY_CODE: Dict[int, Type[OrdolinkError]] = {
    cls.code: cls
    for cls in (
        ArgumentError,
        ConnectError,
        EnqNotReceived,
        NotEnq,
        SendError,
        ResponseLengthTimeout,
        ResponseLengthIncomplete,
        ResponseLengthInvalid,
        ResponseNotReceived,
        MalformedErrorResponse,
        EotNotSent,
        AckNotReceived,
        FrameTooLong,
        SetPortRefused,
        SetPortLinkError,
        GetSignError,
        UnknownTransactionCode,
        NoAnswerInTime,
    )
}


def error_for(code: int, function: str = "") -> OrdolinkError:
    """The exception for a negative result ``code`` of ``function``."""
    cls = _BY_CODE.get(code)
    if cls is None:
        return TerminalError(code, function)
    return cls(code, function)
