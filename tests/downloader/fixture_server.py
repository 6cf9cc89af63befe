#!/usr/bin/env python3
"""A package repository on loopback for the downloader's tests.

    fixture_server.py [--port N] [--log FILE]

Listens on 127.0.0.1 (port N, or a free one) and prints "PORT n" once it
accepts connections. Each request line, and the decoded body of a POST, is
appended to the log file. The package name in "p=" picks what the answer
does, so each test asks for the behaviour it needs:

  search     any term: a plain-text result list (fixed length)
  pull       foo, foo-VERSION: a binary package (fixed length)
             chunky: the same package in chunks of odd sizes, written so
                     that size lines and CR LF are split across reads
             missing: a 404 error page
             hostile: a 404 error page with escape sequences and a bell
             short: announces more than it sends, then closes
             longer: sends more than it announces
             reset: half the body, then a reset
             lastbyte: all but the last byte, a pause, then the last byte
                       (the connection stays open until the client goes)
             cutlastbyte: all but the last byte, a pause, then a close
             slow: the body in three parts a second and a half apart
             badchunk: a chunk-size line of more than 15 characters
             nospace: a status line without a space
             endless: a header that never ends
             stall: the header and some body, then silence (until the
                    client goes, at most 60 seconds)
             empty: 200 with an empty body
  pullsrc    any name: a zip archive (chunked)
  checkup    POST with a chunked list: answers with the lines it received

Query values are taken byte for byte (a DOS program sends its code
page's bytes, which need not be UTF-8) and echoed the same way.

Standard library only; it stops by itself after an hour.
"""

import argparse
import os
import random
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

LOG_LOCK = threading.Lock()
LOG_PATH = None


def package_bytes(name, size=300_000):
    """Deterministic bytes standing for a package, the same on every call."""
    rng = random.Random(name)
    return bytes(rng.getrandbits(8) for _ in range(size))


def log(text):
    if LOG_PATH:
        with LOG_LOCK, open(LOG_PATH, "a", encoding="latin-1") as f:
            f.write(text + "\n")


def read_request(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = sock.recv(4096)
        if not piece:
            return None, None, b""
        data += piece
        if len(data) > 65536:
            return None, None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    return lines[0], lines[1:], rest


def read_chunked(sock, rest):
    """Decodes a chunked request body."""
    data = rest
    body = b""
    while True:
        while b"\r\n" not in data:
            piece = sock.recv(4096)
            if not piece:
                return body
            data += piece
        size_line, data = data.split(b"\r\n", 1)
        size = int(size_line.split(b";")[0], 16)
        while len(data) < size + 2:
            piece = sock.recv(4096)
            if not piece:
                return body
            data += piece
        body += data[:size]
        data = data[size + 2:]
        if size == 0:
            return body


def header(status, fields):
    text = "HTTP/1.1 %s\r\n" % status
    for name, value in fields:
        text += "%s: %s\r\n" % (name, value)
    return (text + "Connection: close\r\n\r\n").encode("latin-1")


def fixed(sock, status, body, content_type="application/octet-stream"):
    sock.sendall(header(status, [("Content-Type", content_type),
                                 ("Content-Length", str(len(body)))]) + body)


def chunked(sock, body, sizes):
    """Sends body in chunks of the given sizes (cycled), each piece of the
    framing in a write of its own so the client sees them split."""
    sock.sendall(header("200 OK", [("Transfer-Encoding", "chunked")]))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    at = 0
    i = 0
    while at < len(body):
        n = min(sizes[i % len(sizes)], len(body) - at)
        i += 1
        line = b"%x\r\n" % n
        for j in range(len(line)):
            sock.sendall(line[j:j + 1])
            if i < 8:
                time.sleep(0.002)
        sock.sendall(body[at:at + n])
        sock.sendall(b"\r")
        if i < 8:
            time.sleep(0.002)
        sock.sendall(b"\n")
        at += n
    sock.sendall(b"0\r\n\r\n")


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def wait_for_client_to_go(sock, longest=60):
    sock.settimeout(1)
    end = time.time() + longest
    while time.time() < end:
        try:
            if not sock.recv(4096):
                return
        except socket.timeout:
            continue
        except OSError:
            return


class handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        request_line, fields, rest = read_request(sock)
        if request_line is None:
            return
        log("REQUEST " + request_line)
        for f in fields:
            log("FIELD " + f)
        parts = request_line.split(" ")
        method, target = parts[0], parts[1] if len(parts) > 1 else "/"
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query,
                                      keep_blank_values=True, encoding="latin-1")
        action = query.get("a", [""])[0]
        name = query.get("p", [""])[0]
        lang = query.get("lang", [""])[0]

        if action == "search":
            text = ("Results for '%s' (lang=%s):\r\nfoo-1.2   the foo package\r\n"
                    "foobar-3  bar for foo\r\n" % (name, lang)).encode("latin-1")
            fixed(sock, "200 OK", text, "text/plain")
        elif action == "checkup" and method == "POST":
            body = read_chunked(sock, rest)
            for line in body.decode("latin-1").splitlines():
                log("LIST " + line)
            lines = body.decode("latin-1").splitlines()
            text = "Updates for %d packages:\r\n" % len(lines)
            for line in lines:
                text += "  " + line.replace("\t", " ") + " -> latest\r\n"
            sock.sendall(header("200 OK", [("Transfer-Encoding", "chunked")]))
            payload = text.encode("latin-1")
            sock.sendall(b"%X\r\n" % len(payload) + payload + b"\r\n0\r\n\r\n")
        elif action == "pullsrc":
            chunked(sock, package_bytes("src:" + name, 70_000), [4096, 3, 10000])
        elif action == "pull":
            self.pull(sock, name)
        else:
            fixed(sock, "400 Bad Request", b"unknown action\r\n", "text/plain")

    def pull(self, sock, name):
        body = package_bytes(name.split("-")[0])
        if name == "missing":
            fixed(sock, "404 Not Found", b"<html><body>404: no package 'missing'</body></html>\r\n",
                  "text/html")
        elif name == "hostile":
            fixed(sock, "404 Not Found",
                  b"<html>\x1b]0;owned\x07\x1b[2Jno package\x08\x08</html>\r\n", "text/html")
        elif name == "chunky":
            chunked(sock, package_bytes("foo"), [1, 4979, 17, 65536, 2, 1000])
        elif name == "short":
            sock.sendall(header("200 OK", [("Content-Length", str(len(body)))]) + body[:1000])
        elif name == "longer":
            sock.sendall(header("200 OK", [("Content-Length", "1000")]) + body[:3000])
        elif name == "reset":
            sock.sendall(header("200 OK", [("Content-Length", str(len(body)))]))
            sock.sendall(body[:len(body) // 2])
            time.sleep(0.2)
            reset(sock)
        elif name == "badchunk":
            sock.sendall(header("200 OK", [("Transfer-Encoding", "chunked")]) +
                         b"0000000000000000005\r\nabcde\r\n0\r\n\r\n")
        elif name == "nospace":
            sock.sendall(b"HTTP/1.1-200-OK\r\nContent-Length: 2\r\n\r\nok")
        elif name == "endless":
            sock.sendall(b"HTTP/1.1 200 OK\r\n")
            try:
                for i in range(1000):
                    sock.sendall(b"X-Filler-%d: %s\r\n" % (i, b"y" * 60))
            except OSError:
                pass
            wait_for_client_to_go(sock)
        elif name in ("lastbyte", "cutlastbyte"):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.sendall(header("200 OK", [("Content-Length", str(len(body)))]) + body[:-1])
            time.sleep(1)
            if name == "lastbyte":
                sock.sendall(body[-1:])
                wait_for_client_to_go(sock)
        elif name == "slow":
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            sock.sendall(header("200 OK", [("Content-Length", str(len(body)))]))
            third = len(body) // 3
            for at in (0, third, 2 * third):
                sock.sendall(body[at:at + third] if at < 2 * third else body[at:])
                if at < 2 * third:
                    time.sleep(1.5)
        elif name == "stall":
            sock.sendall(header("200 OK", [("Content-Length", str(len(body)))]) + body[:5000])
            wait_for_client_to_go(sock)
        elif name == "empty":
            fixed(sock, "200 OK", b"")
        else:
            fixed(sock, "200 OK", body)


class server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    global LOG_PATH
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    LOG_PATH = args.log
    with server(("127.0.0.1", args.port), handler) as s:
        print("PORT %d" % s.server_address[1], flush=True)
        threading.Timer(3600, lambda: os._exit(0)).start()
        s.serve_forever()


if __name__ == "__main__":
    main()
