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


class ArgumentError(OrdolinkError):
    """-1: request message shorter than 12 characters, or a missing argument."""

    code = -1
    meaning = "request message shorter than 12 characters, or a missing argument"


class ConnectError(OrdolinkError):
    """-1010: no connection (terminal program not running or busy with another POS)."""

    code = -1010
    meaning = "no connection (terminal program not running or busy with another POS)"


class EnqNotReceived(OrdolinkError):
    """-1011: ENQ run not received."""

    code = -1011
    meaning = "ENQ run not received"


class NotEnq(OrdolinkError):
    """-1012: bytes received are no ENQ run."""

    code = -1012
    meaning = "bytes received are no ENQ run"


class SendError(OrdolinkError):
    """-1013: request not sent."""

    code = -1013
    meaning = "request not sent"


class ResponseLengthTimeout(OutcomeUnknown):
    """-1014: no response length within 180 s."""

    code = -1014
    meaning = "no response length within 180 s"


class ResponseLengthIncomplete(OutcomeUnknown):
    """-1015: response length incomplete."""

    code = -1015
    meaning = "response length incomplete"


class ResponseLengthInvalid(OutcomeUnknown):
    """-1016: response length not 1..4096."""

    code = -1016
    meaning = "response length not 1..4096"


class ResponseNotReceived(OutcomeUnknown):
    """-1017: response not received."""

    code = -1017
    meaning = "response not received"


class MalformedErrorResponse(OrdolinkError):
    """-1018: malformed error response."""

    code = -1018
    meaning = "malformed error response"


class EotNotSent(OutcomeUnknown):
    """-1019: EOT run not sent."""

    code = -1019
    meaning = "EOT run not sent"


class AckNotReceived(OutcomeUnknown):
    """-1020: no ACK run after the second EOT run."""

    code = -1020
    meaning = "no ACK run after the second EOT run"


class FrameTooLong(OrdolinkError):
    """-1030: request frame longer than 4096 bytes."""

    code = -1030
    meaning = "request frame longer than 4096 bytes"


class SetPortRefused(OrdolinkError):
    """-1031: SETPORT refused."""

    code = -1031
    meaning = "SETPORT refused"


class SetPortLinkError(OrdolinkError):
    """-1032: SETPORT link failure."""

    code = -1032
    meaning = "SETPORT link failure"


class GetSignError(OrdolinkError):
    """-1040: GETSIGN failure."""

    code = -1040
    meaning = "GETSIGN failure"


class UnknownTransactionCode(TerminalError):
    """-13: terminal program: unknown code (or too old)."""

    code = -13
    meaning = "terminal program: unknown code (or too old)"


class NoAnswerInTime(TerminalError):
    """-23: terminal program received nothing in time."""

    code = -23
    meaning = "terminal program received nothing in time"


# OrdovanGetStatus alone gives -1 this meaning.
class TerminalNotRunning(OrdolinkError):
    """-1: terminal program not running."""

    code = -1
    meaning = "terminal program not running"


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
