#!/usr/bin/env python3
"""Loopback HTTP server for the download checks. Serves the files of a folder:
  /files/NAME     with Content-Length          /nolength/NAME  without it (body to the close)
  /short/NAME     declares the whole length, sends half and closes
  /redirect/NAME  302 to /files/NAME           /slow/NAME      4 KiB every 0.2 s
anything else: its own 404 page "<HTML><HEAD><TITLE>404 ...". Every request is logged to
LOG as "METHOD PATH". Usage: http_testserver.py FOLDER PORT_FILE LOG"""
import http.server
import os
import sys
import time

folder, port_file, log_file = sys.argv[1:4]
NOT_FOUND = (b"<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD>"
             b"<BODY><H1>Not Found</H1>The requested URL was not found.</BODY></HTML>")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(log_file, "a") as log:
            log.write(f"GET {self.path}\n")
        parts = self.path.split("/", 2)
        kind, name = (parts[1], parts[2]) if len(parts) == 3 else ("", "")
        path = os.path.join(folder, os.path.basename(name))
        if kind not in ("files", "nolength", "short", "redirect", "slow") or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(NOT_FOUND)))
            self.end_headers()
            self.wfile.write(NOT_FOUND)
            return
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", "/files/" + name)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if kind != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if kind == "short":
            body = body[: len(body) // 2]
        if kind == "slow":
            for at in range(0, len(body), 4096):
                self.wfile.write(body[at:at + 4096])
                self.wfile.flush()
                time.sleep(0.2)
            return
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
