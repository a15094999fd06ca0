#!/usr/bin/env python3
"""The local HTTP(S) server of the HTTP client's and the crash report's tests.

  http-server.py start DIR    starts the server in the background on 127.0.0.1 (ports picked by the system):
                              DIR/port (plain); when openssl can make certificates, DIR/tls-port (TLS with
                              DIR/cert.pem, which a test may make the prefix trust) and DIR/untrusted-port (TLS
                              with a certificate nothing trusts); DIR/pid, DIR/server.log; received reports in
                              DIR/received/<token>
  http-server.py stop DIR     ends it (safe when it is not running)

Answers by path (the last segment names the answer, so relative redirects land on it too):
  .../length       200, Content-Length, "hello"          .../chunked    200, two chunks "hello" ", world"
  .../close        200, no length, body until the close  .../utf8       text/plain; charset=utf-8 "caf\u00e9"
  /flaky/T         500 on the first request for T, then 200 "recovered"
  /always500/T     500 every time                         /hits/T        200, how often T was asked for
  /redirect/C/F/T  C (301 or 302) with a location of form F: abs (/length), url (http://127.0.0.1:P/length),
                   rel (length: replaces the last segment)
  /loop/N          302 to /loop/N+1 for ever              /loop9/N       302 to /loop9/N+1 until N = 9, then 200
  /silent          reads the request and never answers   /reset         a promised body cut by a reset
  /echo            200 with the whole request as body     /report/T      stores the request's body as T, 200
"""
import os
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time

HITS = {}
LOCK = threading.Lock()


def hit(token):
    with LOCK:
        HITS[token] = HITS.get(token, 0) + 1
        return HITS[token]


def response(status, body=b"", headers=()):
    reason = {200: "OK", 301: "Moved Permanently", 302: "Found", 500: "Internal Server Error"}.get(status, "X")
    head = "HTTP/1.1 %d %s\r\n" % (status, reason)
    for h in headers:
        head += h + "\r\n"
    head += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
    return head.encode() + body


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            piece = self.request.recv(65536)
            if not piece:
                return None, None
            data += piece
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            piece = self.request.recv(65536)
            if not piece:
                break
            body += piece
        return head, body

    def handle(self):
        self.request.settimeout(60)
        try:
            head, body = self.read_request()
        except (OSError, ValueError):
            return
        if head is None:
            return
        path = head.split(b"\r\n")[0].split(b" ")[1].decode("latin-1")
        parts = [p for p in path.split("/") if p]
        last = parts[-1] if parts else ""
        port = self.server.server_address[1]
        with open(os.path.join(self.server.dir, "server.log"), "a") as log:
            log.write("%s %s\n" % (port, head.split(b"\r\n")[0].decode("latin-1")))
        send = self.request.sendall
        if parts[:1] == ["flaky"]:
            send(response(500) if hit(path) == 1 else response(200, b"recovered"))
        elif parts[:1] == ["always500"]:
            hit(parts[1])
            send(response(500, b"failed"))
        elif parts[:1] == ["hits"]:
            send(response(200, str(HITS.get(parts[1], 0)).encode()))
        elif parts[:1] == ["redirect"] and len(parts) == 4 and last != "length":
            location = {"abs": "/length", "url": "http://127.0.0.1:%d/length" % port, "rel": "length"}[parts[2]]
            send(response(int(parts[1]), b"", ["Location: " + location]))
        elif parts[:1] == ["loop"]:
            send(response(302, b"", ["Location: /loop/%d" % (int(parts[1]) + 1)]))
        elif parts[:1] == ["loop9"]:
            n = int(parts[1])
            send(response(302, b"", ["Location: /loop9/%d" % (n + 1)]) if n < 9 else response(200, b"nine"))
        elif parts[:1] == ["report"]:
            received = os.path.join(self.server.dir, "received")
            os.makedirs(received, exist_ok=True)
            with open(os.path.join(received, parts[1] + ".tmp"), "wb") as f:
                f.write(head + b"\r\n\r\n" + body)
            os.replace(os.path.join(received, parts[1] + ".tmp"), os.path.join(received, parts[1]))
            send(response(200, b"thanks"))
        elif last == "echo":
            send(response(200, head + b"\r\n\r\n" + body))
        elif last == "length":
            send(response(200, b"hello", ["Content-Type: text/plain"]))
        elif last == "utf8":
            send(response(200, "caf\u00e9".encode("utf-8"), ["Content-Type: text/plain; charset=UTF-8"]))
        elif last == "chunked":
            send(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            send(b"5\r\nhello\r\n")
            time.sleep(0.05)
            send(b"7\r\n, world\r\n0\r\n\r\n")
        elif last == "close":
            send(b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
            send(b"until the end")
        elif last == "silent":
            try:
                self.request.recv(1)  # until the client gives up
            except OSError:
                pass
        elif last in ("endless", "endless-header"):
            # A hostile reply: a body, or one header line, that never ends (until the client gives up).
            send(b"HTTP/1.0 200 OK\r\n\r\n" if last == "endless" else b"HTTP/1.1 200 OK\r\nX-Endless: ")
            try:
                while True:
                    send(b"x" * 65536)
            except OSError:
                pass
        elif last == "reset":
            send(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b")
            time.sleep(0.1)
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            send(response(404, b"unknown"))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class TlsServer(Server):
    def get_request(self):
        sock, address = super().get_request()
        return self.context.wrap_socket(sock, server_side=True), address


def make_certificate(directory, stem):
    """A self-signed certificate for 127.0.0.1 (openssl, when present)."""
    cert, key = os.path.join(directory, stem + "cert.pem"), os.path.join(directory, stem + "key.pem")
    try:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=DNS:127.0.0.1,IP:127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return cert, key
    except (OSError, subprocess.CalledProcessError):
        return None, None


def serve(directory):
    plain = Server(("127.0.0.1", 0), Handler)
    plain.dir = directory
    servers = [plain]
    for stem, portfile in (("", "tls-port"), ("untrusted-", "untrusted-port")):
        cert, key = make_certificate(directory, stem)
        if not cert:
            continue
        tls = TlsServer(("127.0.0.1", 0), Handler)
        tls.dir = directory
        tls.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.context.load_cert_chain(cert, key)
        servers.append(tls)
        with open(os.path.join(directory, portfile), "w") as f:
            f.write(str(tls.server_address[1]))
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    with open(os.path.join(directory, "port.tmp"), "w") as f:
        f.write(str(plain.server_address[1]))
    os.replace(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))
    plain.serve_forever()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    directory = os.path.abspath(sys.argv[2])
    pidfile = os.path.join(directory, "pid")
    if sys.argv[1] == "stop":
        try:
            os.kill(int(open(pidfile).read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        return
    os.makedirs(directory, exist_ok=True)
    for name in ("port", "tls-port", "untrusted-port", "pid"):
        if os.path.exists(os.path.join(directory, name)):
            os.remove(os.path.join(directory, name))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        serve(directory)
        os._exit(0)
    with open(pidfile, "w") as f:
        f.write(str(pid))
    for _ in range(300):  # the port file appears once the server listens
        if os.path.exists(os.path.join(directory, "port")):
            return
        time.sleep(0.05)
    sys.exit("the server did not start")


if __name__ == "__main__":
    main()
