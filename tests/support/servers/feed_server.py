#!/usr/bin/python3
"""A small HTTP(S) server for the promotions feed tests.

feed_server.py --root DIR --port N [--status PATH=CODE]... [--hang PATH]...
               [--redirect PATH=URL]... [--tls CERT KEY]

Serves the files of DIR on 127.0.0.1 (port 0 picks a free one). Prints
"listening N" once it accepts, then "GET PATH" for every request, flushed.
--status answers PATH with that status and a short body; --hang holds PATH's
connection open without answering; --redirect answers PATH with a 302 to URL;
--tls serves HTTPS with the certificate and key.
"""
import argparse
import os
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pairs(values):
    out = {}
    for item in values or []:
        path, _, value = item.partition("=")
        out[path] = value
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--status", action="append")
    parser.add_argument("--hang", action="append", default=[])
    parser.add_argument("--redirect", action="append")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    statuses = {path: int(code) for path, code in pairs(args.status).items()}
    redirects = pairs(args.redirect)
    hangs = set(args.hang)
    release = threading.Event()
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *a):
            pass

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            with lock:
                print("GET " + path, flush=True)
            if path in hangs:
                release.wait()
                return
            if path in redirects:
                self.send_response(302)
                self.send_header("Location", redirects[path])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path in statuses:
                body = ("status %d\n" % statuses[path]).encode()
                self.send_response(statuses[path])
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            name = urllib.parse.unquote(path)
            full = os.path.realpath(os.path.join(root, name.lstrip("/")))
            if not full.startswith(root + os.sep) or not os.path.isfile(full):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(full, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("listening %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
