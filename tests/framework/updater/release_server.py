#!/usr/bin/python3
"""HTTPS server on 127.0.0.1 for the updater tests.

Prints its port on the first line of standard output, then serves the files of --root:
  /files/NAME      the file with its Content-Length
  /chunked/NAME    the file in chunked encoding (no length known in advance)
  /truncated/NAME  the whole Content-Length announced, half the bytes sent, then the connection closed
  /redirect?to=URL a 302 answer pointing at URL
Anything else is 404.
"""
import argparse
import http.server
import os
import ssl
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(name == "Transfer-Encoding" for name, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            return self.answer(302, [("Location", target)])
        mode, _, name = url.path.lstrip("/").partition("/")
        path = os.path.join(self.root, name)
        if mode not in ("files", "chunked", "truncated") or not name or "/" in name or not os.path.isfile(path):
            return self.answer(404, body=b"not found")
        with open(path, "rb") as f:
            data = f.read()
        if mode == "files":
            return self.answer(200, [("Content-Type", "application/octet-stream")], data)
        if mode == "truncated":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for at in range(0, len(data), 40000):
            piece = data[at : at + 40000]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that stop reading on purpose (size cap, refused certificate) are expected.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    Handler.root = args.root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
