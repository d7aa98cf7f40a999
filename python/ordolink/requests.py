"""Request messages from keyword arguments: credit approval and cancel (S0, S1), cash
receipt issue and cancel (C0, C1) and the cancel of the last approval (Q0).

The layouts come from ``request_layouts.tsv`` beside this file, the same table a C++ test
holds against the terminal program's own readers. Every value is checked against its field
before anything is sent: a number field takes an ``int`` or a text of digits and is
right-justified and zero-filled; a text field takes ``str`` (sent as CP949) or ``bytes`` and
is left-justified and blank-filled. A value wider than its field is refused, never cut.
"""

from __future__ import annotations

from dataclasses import dataclass
from importlib import resources
from typing import Dict, List, Mapping, Optional, Union

__all__ = [
    "Field",
    "LAYOUTS",
    "build",
    "s0",
    "s1",
    "c0",
    "c1",
    "q0",
    "Response",
]

Value = Union[int, str, bytes]


@dataclass(frozen=True)
class Field:
    """One field of a request layout."""

    name: str
    offset: int
    width: int
    numeric: bool


def _load() -> Dict[str, List[Field]]:
    text = resources.files(__package__).joinpath("request_layouts.tsv").read_text("utf-8")
    out: Dict[str, List[Field]] = {}
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        family, name, offset, width, kind = line.split("\t")
        out.setdefault(family, []).append(Field(name, int(offset), int(width), kind == "num"))
    return out


#: Layouts by family letter: "S" credit, "C" cash receipt, "Q" network cancel.
LAYOUTS: Mapping[str, List[Field]] = _load()

# What each code must carry beyond the terminal ID: the terminal program refuses a cancel
# without the approval it cancels (-14). Q0 compares the fields it is given with the last
# approval, as far as the message reaches: a POS program that never saw the answer knows
# only the amount.
_REQUIRED = {
    "S0": ("amount",),
    "S1": ("amount", "approval_number", "approval_date"),
    "C0": ("amount",),
    "C1": ("amount", "approval_number", "approval_date"),
    "Q0": ("amount",),
}


def _place(f: Field, value: Value) -> bytes:
    if f.numeric:
        if isinstance(value, bool):
            raise TypeError(f"{f.name}: a number, not {value!r}")
        if isinstance(value, int):
            if value < 0:
                raise ValueError(f"{f.name}: {value} is negative")
            digits = str(value)
        else:
            digits = value.decode("ascii") if isinstance(value, bytes) else value
            if not digits.isdigit() or not digits.isascii():
                raise ValueError(f"{f.name}: {value!r} is not a number")
        if len(digits) > f.width:
            raise ValueError(f"{f.name}: {value!r} is wider than {f.width} digits")
        return digits.rjust(f.width, "0").encode("ascii")
    data = value.encode("cp949") if isinstance(value, str) else value
    if not isinstance(data, bytes):
        raise TypeError(f"{f.name}: a text, not {value!r}")
    if len(data) > f.width:
        raise ValueError(f"{f.name}: {len(data)} bytes do not fit its {f.width}")
    if b"\0" in data:
        raise ValueError(f"{f.name}: a NUL byte would cut the request")
    return data.ljust(f.width, b" ")


def build(code: str, terminal_id: Value, **fields: Value) -> bytes:
    """The request message of ``code`` (S0, S1, C0, C1 or Q0) with ``fields`` placed by
    name; fields not given are blank (text) or zero (number)."""
    if code not in _REQUIRED:
        raise ValueError(f"no builder for {code!r}")
    layout = LAYOUTS[code[0]]
    known = {f.name for f in layout} - {"code", "terminal_id"}
    unknown = set(fields) - known
    if unknown:
        raise TypeError(f"{code}: no field {', '.join(sorted(unknown))}")
    missing = [n for n in _REQUIRED[code] if n not in fields or fields[n] in ("", b"")]
    if missing:
        raise ValueError(f"{code}: {', '.join(missing)} required")
    values: Dict[str, Value] = dict(fields, code=code, terminal_id=terminal_id)
    if code == "Q0":
        # Ends after the last field given, so the fields left out are not compared.
        last = max(i for i, f in enumerate(layout) if f.name in values)
        layout = layout[: last + 1]
    out = bytearray()
    for f in layout:
        assert f.offset == len(out), f"layout of {code} is not contiguous at {f.name}"
        value = values.get(f.name, 0 if f.numeric else b"")
        out += _place(f, value)
    # A message ending in blanks would be the same request: the terminal program reads
    # positions past the end as blanks. Sent whole, it shows in the log as the POS built it.
    return bytes(out)


def s0(terminal_id: Value, **fields: Value) -> bytes:
    """Credit approval. Fields: installment, amount (required), tax, service_charge,
    entry_mode (blank: card on the reader), card_data, signature_reuse, pos_id, serial, … (see
    ``LAYOUTS["S"]``)."""
    return build("S0", terminal_id, **fields)


def s1(terminal_id: Value, **fields: Value) -> bytes:
    """Credit cancel: amount, approval_number and approval_date of the approval (required)."""
    return build("S1", terminal_id, **fields)


def c0(terminal_id: Value, **fields: Value) -> bytes:
    """Cash receipt issue. Fields: purpose (0 income deduction, 1 expense proof, 2
    self-issued), amount (required), tax, service_charge, identity_source ("I" number in
    ``identity_number``, "Y" typed on the pad, other: card read), identity_number, …"""
    return build("C0", terminal_id, **fields)


def c1(terminal_id: Value, **fields: Value) -> bytes:
    """Cash receipt cancel: amount, approval_number and approval_date (required)."""
    return build("C1", terminal_id, **fields)


def q0(terminal_id: Value, **fields: Value) -> bytes:
    """Cancel of the last approval (a network cancel on request): its amount (required),
    and approval_number and approval_date when known. The terminal program cancels it only
    when every field given matches its last approval (else -66)."""
    return build("Q0", terminal_id, **fields)


@dataclass(frozen=True)
class Response:
    """A response frame: code (2), terminal ID (10), result code (4, "0000" success),
    then the fields of its code."""

    raw: bytes

    def field(self, offset: int, width: int) -> bytes:
        """``width`` bytes from ``offset`` (fewer where the frame ends)."""
        return self.raw[offset : offset + width]

    @property
    def code(self) -> str:
        return self.field(0, 2).decode("ascii", "replace")

    @property
    def terminal_id(self) -> str:
        return self.field(2, 10).decode("ascii", "replace").rstrip()

    @property
    def result(self) -> str:
        return self.field(12, 4).decode("ascii", "replace")

    @property
    def approved(self) -> bool:
        return self.result == "0000"

    @property
    def approval_number(self) -> Optional[str]:
        """Of a credit (SA, SB) or cash receipt (CA, CB) frame; None for other codes."""
        if self.code not in ("SA", "SB", "SC", "CA", "CB"):
            return None
        return self.field(48, 12).decode("ascii", "replace").strip()

    @property
    def approval_date(self) -> Optional[str]:
        """YYMMDD of a credit or cash receipt frame; None for other codes."""
        if self.code not in ("SA", "SB", "SC", "CA", "CB"):
            return None
        return self.field(38, 6).decode("ascii", "replace")

    def text(self) -> str:
        """The whole frame as text (CP949 decoded)."""
        return self.raw.decode("cp949", "replace")
