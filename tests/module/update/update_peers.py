#!/usr/bin/python3
"""The update web service and the update file server for the module update's tests.

Both listen on 127.0.0.1 on ports the system picks; the first two lines on stdout say which
("HTTP <port>", "FTP <port>"). The process ends when its stdin closes (the test went away).

Web service, by the path of the request (the query that follows decides nothing else):
  /update     answers from <root>/manifest.json: {"exe": {"version", "path"}, "dll": ...,
              "lib": ...}; a file is flagged for update when the query's version differs
  /status500  HTTP 500
  /slow       answers after 5 seconds
  /malformed  an HTML page
  /code7      result_code 7 with a file flagged
  /raw        the text of <root>/raw_answer.txt as it stands
  /big        a 200 KB answer
Every query's text is kept in <root>/last_query.txt.

File server: the folder <root>/ftp, account from --user/--password. A file whose name holds
"cut" breaks off halfway (426); one whose name holds "sizelie" is named 100 bytes larger by
SIZE than it is.

With --tls-cert and --tls-key the file server offers explicit TLS (AUTH TLS) with that
certificate and refuses every command before it, and every data connection not protected
(PROT P): a client that gets through used TLS on both. Each AUTH and PROT it was sent is
added to <root>/tls_commands.txt.
"""
import argparse
import json
import logging
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def make_http_handler(root):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body):
            data = body.encode() if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                self.wfile.write(data)
            except OSError:
                pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            with open(os.path.join(root, "last_query.txt"), "w") as f:
                f.write(url.query)
            query = urllib.parse.parse_qs(url.query)
            if url.path == "/status500":
                return self.answer(500, "internal error")
            if url.path == "/slow":
                time.sleep(5)
                return self.answer(200, '{"result_code":"0"}')
            if url.path == "/malformed":
                return self.answer(200, "<html><body>maintenance</body></html>")
            if url.path == "/code7":
                return self.answer(200, '{"result_code":7,"exe_update":1,"exe_path":"/upd/x.exe"}')
            if url.path == "/big":
                return self.answer(200, '{"result_code":"0","pad":"' + "x" * 200000 + '"}')
            if url.path == "/raw":
                with open(os.path.join(root, "raw_answer.txt"), "rb") as f:
                    return self.answer(200, f.read())
            if url.path != "/update":
                return self.answer(404, "not found")
            with open(os.path.join(root, "manifest.json")) as f:
                manifest = json.load(f)
            reply = {"result_code": "0"}
            for kind in ("exe", "dll", "lib"):
                entry = manifest.get(kind)
                asked = query.get(kind + "_version", [""])[0]
                reply[kind + "_path"] = entry["path"] if entry else ""
                reply[kind + "_update"] = "1" if entry and asked != entry["version"] else "0"
            # Lines broken as a web service would, with escaped slashes as many encoders do.
            text = json.dumps(reply).replace("/", "\\/").replace(", ", ",\r\n  ")
            return self.answer(200, text)

    return Handler


class CutProducer:
    """Sends the first half of a file, then fails: the server aborts the transfer (426)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        self.sent = False

    def more(self):
        if not self.sent:
            self.sent = True
            return self.data[: len(self.data) // 2]
        raise RuntimeError("transfer cut")


def make_ftp_handler(base, root):
    class Handler(base):
        def note_tls(self, line):
            with open(os.path.join(root, "tls_commands.txt"), "a") as f:
                f.write(line + "\n")

        def ftp_AUTH(self, line):
            self.note_tls("AUTH " + line)
            return super().ftp_AUTH(line)

        def ftp_PROT(self, line):
            self.note_tls("PROT " + line)
            return super().ftp_PROT(line)

        def ftp_RETR(self, file):
            if "cut" in os.path.basename(file):
                self.push_dtp_data(CutProducer(file), isproducer=True, cmd="RETR")
                return
            return super().ftp_RETR(file)

        def ftp_SIZE(self, path):
            if "sizelie" in os.path.basename(path) and os.path.isfile(path):
                self.respond("213 %d" % (os.path.getsize(path) + 100))
                return
            return super().ftp_SIZE(path)

    return Handler


def make_early_handshake_dtp(base):
    """A client (libcurl) opens the data connection's TLS session as soon as it connects,
    before it sends the transfer command; pyftpdlib takes input on a data connection that
    has no transfer yet for a hang-up and closes it. Input during the handshake is the
    handshake."""

    class Handler(base):
        def readable(self):
            if self._ssl_accepting:
                return True
            return super().readable()

    return Handler


def main():
    # The faults played on purpose would fill the test's output with tracebacks.
    logging.basicConfig(level=logging.CRITICAL)
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="kalo_app")
    parser.add_argument("--password", default="q3XRt#Lb%Z")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()

    ftp_root = os.path.join(args.root, "ftp")
    os.makedirs(ftp_root, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, ftp_root, perm="elr")
    if args.tls_cert:
        # Needs pyOpenSSL (Debian's python3-openssl).
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        handler = make_ftp_handler(TLS_FTPHandler, args.root)
        from OpenSSL import SSL

        # A client resumes the control connection's TLS session on each data connection;
        # without a session id context the server's library refuses that handshake.
        context = SSL.Context(SSL.TLS_SERVER_METHOD)
        context.set_session_id(b"ordo-update-test")
        context.use_certificate_chain_file(args.tls_cert)
        context.use_privatekey_file(args.tls_key)
        handler.ssl_context = context
        handler.dtp_handler = make_early_handshake_dtp(TLS_DTPHandler)
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler = make_ftp_handler(FTPHandler, args.root)
    handler.authorizer = authorizer
    handler.passive_ports = None
    ftp = FTPServer(("127.0.0.1", 0), handler)
    ftp.max_cons = 64

    http = ThreadingHTTPServer(("127.0.0.1", 0), make_http_handler(args.root))
    http.daemon_threads = True
    threading.Thread(target=http.serve_forever, daemon=True).start()

    print("HTTP %d" % http.server_address[1])
    print("FTP %d" % ftp.address[1])
    sys.stdout.flush()

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    ftp.serve_forever()


if __name__ == "__main__":
    main()
