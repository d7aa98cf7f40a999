"""The Python binding against the real terminal program and its simulators.

Starts ``ordovan --headless --serve --simulators`` from ORDOVAN_BIN (the build's program
folder, or an installed bin folder) in a fresh program home, with the client library from
the same place, and sends what a POS program sends: status, a credit sale and its cancel, a
sale cancelled with Q0, a cash receipt and its cancel, and the failures a POS program must
tell apart. The simulated VAN host's ledger shows what reached the host.
"""

from __future__ import annotations

import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

BIN = os.environ.get("ORDOVAN_BIN", "")
LIBRARY = os.environ.get("ORDOLINK_LIBRARY") or os.path.join(BIN, "libordolink.so")
os.environ["ORDOLINK_LIBRARY"] = LIBRARY

import ordolink  # noqa: E402
from ordolink import errors  # noqa: E402

TID = "1234567890"


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Terminal:
    """The terminal program with its simulators, as a child process."""

    def __init__(self, bin_dir: str) -> None:
        self.home = tempfile.TemporaryDirectory(prefix="ordolink-py-")
        self.port = free_port()
        self.lines: "queue.Queue[str]" = queue.Queue()
        self.seen: list = []
        env = dict(os.environ, ORDOVAN_CONTROL=os.path.join(self.home.name, "control.sock"))
        env["ORDOVAN_HOME"] = self.home.name
        # A sanitizer runtime preloaded for this interpreter would clash with the one the
        # instrumented program carries.
        env.pop("LD_PRELOAD", None)
        self.env = env
        self.proc = subprocess.Popen(
            [os.path.join(bin_dir, "ordovan"), "--home", self.home.name, "--headless",
             "--serve", "--port", str(self.port), "--simulators"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=env, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        # The binding finds the control channel the same way the terminal program does.
        os.environ["ORDOVAN_CONTROL"] = env["ORDOVAN_CONTROL"]
        os.environ["ORDOVAN_HOME"] = self.home.name

    def _read(self) -> None:
        for line in self.proc.stdout:
            self.seen.append(line)
            self.lines.put(line)

    def wait_ready(self, seconds: float = 20) -> int:
        """Waits until it serves; returns the simulated host's control port."""
        until = time.monotonic() + seconds
        control = 0
        while time.monotonic() < until and self.proc.poll() is None:
            m = re.search(r"control port (\d+)", "".join(self.seen))
            control = int(m.group(1)) if m else 0
            try:
                if control and ordolink.get_status(port=self.port):
                    return control
            except errors.OrdolinkError:
                pass
            time.sleep(0.1)
        raise AssertionError("the terminal program did not come up:\n" + "".join(self.seen))

    def devsim(self, line: str) -> None:
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.home.cleanup()


def ledger(control_port: int) -> list:
    with socket.create_connection(("127.0.0.1", control_port), timeout=5) as s:
        s.sendall(b"ledger\n")
        data = b""
        while not data.endswith(b"END\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
    return [l for l in data.decode("utf-8", "replace").splitlines() if l and l != "END"]


@unittest.skipUnless(BIN and os.path.exists(os.path.join(BIN, "ordovan")),
                     "ORDOVAN_BIN names no folder with the terminal program")
class AgainstTheTerminal(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.t = Terminal(BIN)
        try:
            cls.control = cls.t.wait_ready()
        except BaseException:
            cls.t.stop()
            raise

    @classmethod
    def tearDownClass(cls) -> None:
        cls.t.stop()

    def sale(self, amount: int) -> ordolink.Response:
        self.t.devsim("insert visa")
        time.sleep(0.3)
        frame = ordolink.request(ordolink.s0(TID, amount=amount, tax=amount // 11),
                                 port=self.t.port)
        self.t.devsim("remove")
        return ordolink.Response(frame)

    def test_an_answer_the_pos_never_confirmed_is_cancelled_by_the_terminal(self) -> None:
        # A POS program that dies after sending its sale: the link by hand, closed without
        # the EOT run once the answer is read.
        self.t.devsim("insert visa")
        time.sleep(0.3)
        message = ordolink.s0(TID, amount=27000)
        frame = b"\x02\x1c0\x1c\x1c0\x1c" + message + b"\x03"
        with socket.create_connection(("127.0.0.1", self.t.port), timeout=60) as s:
            enq = b""
            while len(enq) < 5:
                enq += s.recv(5 - len(enq))
            self.assertEqual(enq, b"\x05" * 5)
            s.sendall(b"%04d" % len(frame) + frame)
            answer = b""
            while len(answer) < 4 + 248:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        self.t.devsim("remove")
        self.assertEqual(answer[4:6] + answer[16:20], b"SA0000", answer)
        number = answer[4 + 48 : 4 + 60].decode().strip()
        # The terminal program takes the approval back on its own ...
        until = time.monotonic() + 20
        while time.monotonic() < until and f"cancel-of={number}" not in ledger(self.control)[-1]:
            time.sleep(0.2)
        self.assertIn(f"cancel-of={number}", ledger(self.control)[-1])
        # ... so the POS program's Q0 learns that nothing stands.
        with self.assertRaises(errors.TerminalError) as nothing:
            ordolink.request(ordolink.q0(TID, amount=27000), port=self.t.port)
        self.assertEqual(nothing.exception.result, -61)

    def test_status(self) -> None:
        self.assertTrue(ordolink.get_status(port=self.t.port))

    def test_the_other_exports(self) -> None:
        # Ports given as "0" leave the configuration as it is: the link's answer only.
        self.assertIsNone(ordolink.set_port("0", 0, "0", 0, port=self.t.port))
        # A sale above the no-signature limit with the configured devices named empty, then
        # the customer's signature of it.
        self.t.devsim("insert visa")
        time.sleep(0.3)
        signed = ordolink.Response(ordolink.request_with_devices(
            ordolink.s0(TID, amount=60000), sign_port="", reader_port="", port=self.t.port))
        self.t.devsim("remove")
        self.assertEqual((signed.code, signed.result), ("SA", "0000"), signed.text())
        sign = ordolink.get_sign(port=self.t.port)
        self.assertIsInstance(sign, bytes)
        self.assertGreater(len(sign), 0)
        self.assertTrue(any(sign), "the sign data is blank")
        # The control channel: the server stopped and started again; a stop of a device
        # operation while none runs changes nothing. The commands are dropped while the
        # terminal program is still finishing the sale, so they are sent until they take.
        def operated(kind: int, ready: bool) -> bool:
            ordolink.operate_system(kind)
            time.sleep(0.2)
            return ordolink.get_status(port=self.t.port) is ready

        self.assertTrue(self.until(lambda: operated(2, False)), "".join(self.t.seen[-20:]))
        self.assertTrue(self.until(lambda: operated(1, True)), "".join(self.t.seen[-20:]))
        ordolink.stop_process(1)
        self.assertTrue(ordolink.get_status(port=self.t.port))

    @staticmethod
    def until(check, seconds: float = 10) -> bool:
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if check():
                    return True
            except errors.OrdolinkError:
                pass
            time.sleep(0.1)
        return False

    def test_sale_then_cancel_reach_the_host_with_their_amount(self) -> None:
        sale = self.sale(12345)
        self.assertEqual((sale.code, sale.result, sale.terminal_id), ("SA", "0000", TID),
                         sale.text())
        self.assertEqual(len(sale.raw), 248)
        self.assertRegex(sale.approval_number, r"^\d+$")
        self.assertIn(f"amount=12345 approved no={sale.approval_number}",
                      ledger(self.control)[-1])

        self.t.devsim("insert visa")
        time.sleep(0.3)
        cancel = ordolink.Response(ordolink.request(
            ordolink.s1(TID, amount=12345, approval_number=sale.approval_number,
                        approval_date=sale.approval_date), port=self.t.port))
        self.t.devsim("remove")
        self.assertEqual((cancel.code, cancel.result), ("SB", "0000"), cancel.text())
        self.assertIn(f"cancel-of={sale.approval_number}", ledger(self.control)[-1])

    def test_q0_cancels_the_last_approval_only_when_every_field_given_matches(self) -> None:
        # The Q layout's fields are where the terminal program compares them: one wrong
        # field is refused and leaves the approval standing, all of them right cancel it.
        sale = self.sale(30000)
        self.assertTrue(sale.approved, sale.text())
        right = dict(amount=30000, approval_number=sale.approval_number,
                     approval_date=sale.approval_date)
        for field, wrong_value in (("amount", 30001), ("approval_number", "99999999"),
                                   ("approval_date", "991231")):
            with self.subTest(wrong=field):
                with self.assertRaises(errors.TerminalError) as wrong:
                    ordolink.request(ordolink.q0(TID, **dict(right, **{field: wrong_value})),
                                     port=self.t.port)
                self.assertEqual(wrong.exception.result, -66)
        done = ordolink.Response(ordolink.request(ordolink.q0(TID, **right), port=self.t.port))
        self.assertEqual((done.code, done.result, len(done.raw)), ("QA", "0000", 102),
                         done.text())
        self.assertIn(f"cancel-of={sale.approval_number}", ledger(self.control)[-1])
        # A POS program that never saw the answer knows the amount only: that is enough.
        sale = self.sale(31000)
        self.assertTrue(sale.approved, sale.text())
        done = ordolink.Response(ordolink.request(ordolink.q0(TID, amount=31000),
                                                  port=self.t.port))
        self.assertEqual((done.code, done.result), ("QA", "0000"), done.text())
        self.assertIn(f"cancel-of={sale.approval_number}", ledger(self.control)[-1])

    def test_examples_run_from_the_pip_installed_package(self) -> None:
        # What an integrator does: `pip install ./python` (here into a folder of its own,
        # from a copy so the checkout stays clean, without an index), then the examples.
        with tempfile.TemporaryDirectory(prefix="ordolink-pip-") as tmp:
            source = os.path.join(tmp, "source")
            shutil.copytree(os.path.dirname(HERE), source,
                            ignore=shutil.ignore_patterns("__pycache__", "tests"))
            target = os.path.join(tmp, "site")
            pip = subprocess.run(
                [sys.executable, "-m", "pip", "install", "--no-index", "--quiet",
                 "--disable-pip-version-check", "--target", target, source],
                capture_output=True, text=True, env=dict(os.environ, PIP_NO_INPUT="1"))
            self.assertEqual(pip.returncode, 0, pip.stdout + pip.stderr)
            env = dict(os.environ, PYTHONPATH=target)
            where = subprocess.run(
                [sys.executable, "-c",
                 "import ordolink, importlib.metadata as m;"
                 "print(ordolink.__file__, m.version('ordolink') == ordolink.__version__)"],
                capture_output=True, text=True, env=env, cwd=tmp)
            self.assertTrue(where.stdout.startswith(target), where.stdout + where.stderr)
            self.assertTrue(where.stdout.strip().endswith("True"), where.stdout)
            self.assertTrue(os.path.exists(os.path.join(target, "ordolink", "py.typed")))

            examples = os.path.join(os.path.dirname(HERE), "examples")

            def run(script: str, *args: str) -> str:
                done = subprocess.run(
                    [sys.executable, os.path.join(examples, script), "--port",
                     str(self.t.port), *args],
                    capture_output=True, text=True, env=env, cwd=tmp, timeout=120)
                self.assertEqual(done.returncode, 0, f"{script}: {done.stdout}{done.stderr}")
                return done.stdout

            self.assertIn("ready", run("status.py"))
            self.t.devsim("insert visa")
            time.sleep(0.3)
            sold = run("sale.py", "22000")
            m = re.search(r"approved: number (\d+) date (\d{6})", sold)
            self.assertIsNotNone(m, sold)
            self.assertIn(f"amount=22000 approved no={m.group(1)}", ledger(self.control)[-1])
            self.assertIn("SB result 0000", run("cancel.py", "22000", m.group(1), m.group(2)))
            self.t.devsim("remove")
            self.assertIn(f"cancel-of={m.group(1)}", ledger(self.control)[-1])
            receipt = run("cash_receipt.py", "8000", "01012345678")
            self.assertRegex(receipt, r"^CA result 0000 number \d+")
            self.assertNotIn("01012345678", receipt)
            self.assertIn("amount=8000 approved", ledger(self.control)[-1])

    def test_cash_receipt_for_a_phone_number_and_its_cancel(self) -> None:
        issued = ordolink.Response(ordolink.request(
            ordolink.c0(TID, purpose=0, amount=5000, identity_source="I",
                        identity_number="01012345678"), port=self.t.port))
        self.assertEqual((issued.code, issued.result, len(issued.raw)), ("CA", "0000", 188),
                         issued.text())
        self.assertNotIn(b"01012345678", issued.raw)  # identities come masked
        self.assertIn("amount=5000 approved", ledger(self.control)[-1])
        cancel = ordolink.Response(ordolink.request(
            ordolink.c1(TID, purpose=0, amount=5000, identity_source="I",
                        identity_number="01012345678", approval_number=issued.approval_number,
                        approval_date=issued.approval_date), port=self.t.port))
        self.assertEqual(cancel.result, "0000", cancel.text())
        # The host keeps the number without its leading zero.
        self.assertRegex(ledger(self.control)[-1],
                         rf"amount=5000 approved cancel-of=0*{issued.approval_number.lstrip('0')}\b")

    def test_negative_results_raise_their_own_exception(self) -> None:
        cases = [
            # (what is sent, exception class, code)
            (lambda: ordolink.request("S012345", port=self.t.port), errors.ArgumentError, -1),
            (lambda: ordolink.request("AB" + TID, port=self.t.port),
             errors.UnknownTransactionCode, -13),
            # The kiosk export passes its message on the same way.
            (lambda: ordolink.request_kiosk("AB" + TID, port=self.t.port),
             errors.UnknownTransactionCode, -13),
            (lambda: ordolink.request("S" + "0" * 5000, port=self.t.port),
             errors.FrameTooLong, -1030),
            (lambda: ordolink.request(ordolink.s0(TID, amount=1), port=free_port()),
             errors.ConnectError, -1010),
        ]
        for case, (send, cls, code) in enumerate(cases):
            with self.subTest(case=case, cls=cls.__name__):
                with self.assertRaises(cls) as caught:
                    send()
                self.assertEqual(caught.exception.result, code)
                self.assertIn(cls.meaning, str(caught.exception))
        # A server error code without a class of its own still carries its number.
        with self.assertRaises(errors.TerminalError) as short:
            ordolink.request("S1" + TID, port=self.t.port)
        self.assertLess(short.exception.result, 0)
        self.assertTrue(issubclass(errors.ResponseNotReceived, errors.OutcomeUnknown))


class ResultCodes(unittest.TestCase):
    def test_every_code_of_the_header_has_its_class_and_meaning(self) -> None:
        # The header is where a C integrator reads the codes: the exceptions say the same.
        header = os.path.join(os.path.dirname(os.path.dirname(HERE)), "include", "ordolink.h")
        with open(header, encoding="utf-8") as f:
            text = f.read()
        codes = [int(c) for c in re.findall(r"#define ORDOLINK_ERR_\w+ \((-\d+)\)", text)]
        self.assertGreater(len(codes), 15)
        # Meanings from the list in the opening comment and from the constants' comments.
        meanings = {int(c): m.strip() for c, m in re.findall(
            r"(?:^ \*|  )\s+(-\d+)\s+(.+?)(?=\s{2,}-\d|\s*\*/|$)", text, re.M)}
        meanings.update({int(c): m.strip() for c, m in re.findall(
            r"#define ORDOLINK_ERR_\w+ \((-\d+)\)\s*/\* (.+?) \*/", text)
            if int(c) not in meanings})
        for code in codes:
            with self.subTest(code=code):
                error = errors.error_for(code, "OrdovanS")
                self.assertEqual(error.result, code)
                self.assertIsNot(type(error), errors.TerminalError, "no class of its own")
                self.assertEqual(error.meaning, meanings[code])
                self.assertIn(meanings[code], str(error))


class Builders(unittest.TestCase):
    """The builders refuse what the terminal program would misread."""

    def test_layouts_tile_their_messages(self) -> None:
        lengths = {"S": 1207, "C": 210, "Q": 40}
        for family, layout in ordolink.LAYOUTS.items():
            at = 0
            for f in layout:
                self.assertEqual(f.offset, at, f"{family} {f.name}")
                at += f.width
            self.assertEqual(at, lengths[family], family)

    def test_fields_land_where_the_server_reads_them(self) -> None:
        r = ordolink.s0(TID, amount=10000, installment=3, entry_mode="I", card_data="4111")
        self.assertEqual(len(r), 1207)
        self.assertEqual(r[0:12], b"S0" + TID.encode())
        self.assertEqual(r[12:14], b"03")
        self.assertEqual(r[14:23], b"000010000")
        self.assertEqual(r[66:67], b"I")
        self.assertEqual(r[153:157], b"4111")
        q = ordolink.q0(TID, amount=500, approval_number="12345678", approval_date="261213")
        self.assertEqual(q, b"Q0" + TID.encode() + b"000000500" + b"12345678     " + b"261213")
        self.assertEqual(ordolink.q0(TID, amount=500), b"Q0" + TID.encode() + b"000000500")
        c = ordolink.c0(TID, amount=1, identity_source="I", identity_number="01012345678")
        self.assertEqual((c[127:128], c[192:203]), (b"I", b"01012345678"))

    def test_refusals(self) -> None:
        bad = [
            (lambda: ordolink.s0(TID, amount=1234567890), ValueError),  # 10 digits into 9
            (lambda: ordolink.s0(TID, amount=-1), ValueError),
            (lambda: ordolink.s0(TID, amount="12a"), ValueError),
            (lambda: ordolink.s0(TID, amount=True), TypeError),
            (lambda: ordolink.s0(TID), ValueError),  # amount required
            (lambda: ordolink.s0(TID, amount=1, amonut=2), TypeError),
            (lambda: ordolink.s1(TID, amount=1), ValueError),  # no approval to cancel
            (lambda: ordolink.s0("12345678901", amount=1), ValueError),
            (lambda: ordolink.c0(TID, amount=1, identity_number="가" * 10), ValueError),
            (lambda: ordolink.s0(TID, amount=1, card_data="41\x0011"), ValueError),
            (lambda: ordolink.build("Y0", TID, amount=1), ValueError),
        ]
        for make, cls in bad:
            with self.subTest(cls=cls):
                self.assertRaises(cls, make)
        # Korean text is sent as CP949: two bytes a character.
        r = ordolink.c0(TID, amount=1, van_162="가나")
        self.assertEqual(r[162:166], "가나".encode("cp949"))


if __name__ == "__main__":
    unittest.main()
