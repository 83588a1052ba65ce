#!/usr/bin/env python3
"""Plays the BMC's web update interface over HTTPS for the flash tool's tests.

Upload endpoints /torqupdate and /biosupdate (multipart, field "file") and status
endpoints /torqprogress and /biosprogress answer from a script (JSON): for each endpoint
a list of steps, taken one per request, the last one repeating. A step is
  - a number or text: the XML status reply with that Value,
  - {"value": .., "severity": .., "message": ..}: the XML status reply,
  - {"body": "..."}: that text as it stands (replies lacking parts, HTML pages),
  - {"drop": true}: the connection is closed without an answer.
A request with other credentials than --user/--password gets the information page.
Every request is logged as one JSON line.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import signal
import ssl
import sys

INFO_PAGE = (
    "<html><head><title>Corvista Remote Management Torq S3 Web Server Information</title></head>\n"
    "<body><h1>Corvista Remote Management Torq S3 Web Server Information</h1>\n"
    "<p>Unauthorized!</p></body></html>\n"
)

ENDPOINTS = ("/torqupdate", "/biosupdate", "/torqprogress", "/biosprogress")


def status_reply(value, severity="Information", message=None):
    if message is None:
        message = "Update state %s" % value
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        "<Status>\n"
        "  <Value>%s</Value>\n"
        "  <Severity>%s</Severity>\n"
        "  <Message>%s</Message>\n"
        "</Status>\n" % (value, severity, message)
    )


def multipart_file(content_type, body):
    """Name and content of the part named "file" of a multipart/form-data body."""
    marker = "boundary="
    if marker not in content_type:
        return None, None
    boundary = content_type.split(marker, 1)[1].strip().strip('"').encode()
    for part in body.split(b"--" + boundary):
        head, sep, content = part.partition(b"\r\n\r\n")
        if not sep or b'name="file"' not in head:
            continue
        name = None
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if line.lower().startswith("content-disposition") and 'filename="' in line:
                name = line.split('filename="', 1)[1].rsplit('"', 1)[0]
        if content.endswith(b"\r\n"):
            content = content[:-2]
        return name, content
    return None, None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def respond(self, code, text):
        data = text.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "text/xml" if text.startswith("<?xml") else "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def handle_request(self):
        server = self.server
        entry = {"method": self.command, "path": self.path}
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            entry["auth"] = base64.b64decode(auth[6:]).decode("utf-8", "surrogateescape")
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        if self.command == "POST":
            name, content = multipart_file(self.headers.get("Content-Type", ""), body)
            entry["file_name"] = name
            if content is not None:
                entry["file_size"] = len(content)
                entry["file_sha256"] = hashlib.sha256(content).hexdigest()
        endpoint = self.path.split("?", 1)[0]

        step = None
        if entry.get("auth") != server.credentials:
            entry["answer"] = "unauthorized"
        elif endpoint in ENDPOINTS:
            steps = server.script.get(endpoint.lstrip("/"), [])
            taken = server.taken.get(endpoint, 0)
            server.taken[endpoint] = taken + 1
            if steps:
                step = steps[min(taken, len(steps) - 1)]
            entry["answer"] = step
        else:
            entry["answer"] = "not found"
        server.log.write(json.dumps(entry) + "\n")
        server.log.flush()

        if entry["answer"] == "unauthorized":
            self.respond(401, INFO_PAGE)
        elif entry["answer"] == "not found" or step is None:
            self.respond(404, "<html><body>Not Found</body></html>\n")
        elif isinstance(step, dict) and step.get("drop"):
            self.close_connection = True
        elif isinstance(step, dict) and "body" in step:
            self.respond(200, step["body"])
        elif isinstance(step, dict):
            self.respond(200, status_reply(step.get("value", ""), step.get("severity", "Information"),
                                           step.get("message")))
        else:
            self.respond(200, status_reply(step))

    do_GET = handle_request
    do_POST = handle_request


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--addr", required=True)
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="secret")
    args = parser.parse_args()

    server = http.server.HTTPServer((args.addr, args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.script) as f:
        server.script = json.load(f)
    server.taken = {}
    server.credentials = "%s:%s" % (args.user, args.password)
    server.log = open(args.log, "a")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    try:
        server.serve_forever()
    finally:
        server.log.close()


if __name__ == "__main__":
    main()
