"""The package's own build backend (PEP 517): a pure-Python wheel of ``ordolink/``.

``pip install ./python`` then needs nothing it would have to download first (setuptools,
wheel), so it works on a shop PC or a POS build machine without an index, and the same way
on every pip new enough for in-tree backends. The project's name, version, description and
Python requirement are read from ``pyproject.toml``.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile
from typing import Dict, List, Optional, Tuple

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_PACKAGE = "ordolink"
# What the wheel holds besides the modules.
_DATA = ("request_layouts.tsv", "py.typed")


def _project() -> Dict[str, str]:
    with open(os.path.join(_ROOT, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^\[project\]\n(.*?)(?=^\[|\Z)", text, re.S | re.M)
    if section is None:
        raise RuntimeError("pyproject.toml has no [project] table")
    out = dict(re.findall(r'^([A-Za-z-]+) *= *"([^"]*)"', section.group(1), re.M))
    for key in ("name", "version"):
        if key not in out:
            raise RuntimeError(f"pyproject.toml: [project] has no {key}")
    return out


def _files() -> List[Tuple[str, str]]:
    """(path in the wheel, path on disk) of every file of the package."""
    src = os.path.join(_ROOT, _PACKAGE)
    names = sorted(n for n in os.listdir(src) if n.endswith(".py") or n in _DATA)
    return [(f"{_PACKAGE}/{n}", os.path.join(src, n)) for n in names]


def _metadata(p: Dict[str, str]) -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {p['version']}"]
    if "description" in p:
        lines.append(f"Summary: {p['description']}")
    if "requires-python" in p:
        lines.append(f"Requires-Python: {p['requires-python']}")
    lines.append("License: Proprietary")
    return "\n".join(lines) + "\n"


def _dist_info(p: Dict[str, str]) -> str:
    return f"{p['name']}-{p['version']}.dist-info"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_dist_info(directory: str, p: Dict[str, str]) -> str:
    info = os.path.join(directory, _dist_info(p))
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata(p))
    return _dist_info(p)


# The hooks pip calls.


def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(
    metadata_directory: str, config_settings: Optional[dict] = None
) -> str:
    return _write_dist_info(metadata_directory, _project())


def build_wheel(
    wheel_directory: str,
    config_settings: Optional[dict] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    p = _project()
    name = f"{p['name']}-{p['version']}-py3-none-any.whl"
    info = _dist_info(p)
    entries: List[Tuple[str, bytes]] = []
    for arc, path in _files():
        with open(path, "rb") as f:
            entries.append((arc, f.read()))
    entries.append((f"{info}/METADATA", _metadata(p).encode()))
    entries.append(
        (
            f"{info}/WHEEL",
            b"Wheel-Version: 1.0\nGenerator: ordolink_build\nRoot-Is-Purelib: true\n"
            b"Tag: py3-none-any\n",
        )
    )
    entries.append((f"{info}/top_level.txt", f"{_PACKAGE}\n".encode()))
    record = "\n".join(_record_line(n, d) for n, d in entries) + f"\n{info}/RECORD,,\n"
    entries.append((f"{info}/RECORD", record.encode()))
    os.makedirs(wheel_directory, exist_ok=True)
    with zipfile.ZipFile(os.path.join(wheel_directory, name), "w", zipfile.ZIP_DEFLATED) as z:
        for arc, data in entries:
            # A fixed time stamp: the same sources give the same wheel.
            zi = zipfile.ZipInfo(arc, date_time=(2020, 1, 1, 0, 0, 0))
            zi.external_attr = 0o644 << 16
            zi.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(zi, data)
    return name


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    p = _project()
    base = f"{p['name']}-{p['version']}"
    name = f"{base}.tar.gz"
    members = ["pyproject.toml", "README.md", "_build/ordolink_build.py"]
    members += [arc for arc, _ in _files()]
    os.makedirs(sdist_directory, exist_ok=True)
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz") as t:
        for m in members:
            t.add(os.path.join(_ROOT, m), arcname=f"{base}/{m}")
        pkg_info = _metadata(p).encode()
        ti = tarfile.TarInfo(f"{base}/PKG-INFO")
        ti.size = len(pkg_info)
        t.addfile(ti, io.BytesIO(pkg_info))
    return name
