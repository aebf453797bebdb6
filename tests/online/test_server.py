#!/usr/bin/env python3
"""HTTP server for the online tests, on 127.0.0.1 only.

It answers GET requests from a table of routes and logs every request as it arrived.
The test drives it through stdin and stdout, one JSON object per line each way:
  {"cmd": "route", "path": "/a", "status": 200, "body": "<base64>", "headers": {...},
   "delay": seconds before answering, "stall": seconds to hold the request unanswered}
  {"cmd": "log"}   -> {"log": [{"line", "target", "path", "query", "headers"}, ...]}
  {"cmd": "clear"} -> forgets routes and log
  {"cmd": "quit"}
The first line it writes is {"port": N}. It ends when stdin closes.
"""
import base64
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

routes = {}
log = []
lock = threading.Lock()
stopping = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urlsplit(self.path)
        entry = {
            "line": self.raw_requestline.decode("latin-1").rstrip("\r\n"),
            "target": self.path,
            "path": parts.path,
            "query": [[k, v] for k, v in parse_qsl(parts.query, keep_blank_values=True)],
            "headers": [[k, v] for k, v in self.headers.items()],
        }
        with lock:
            log.append(entry)
            route = routes.get(parts.path)
        if route is None:
            route = {"status": 404, "body": ""}
        if route.get("stall"):
            stopping.wait(route["stall"])
            self.close_connection = True
            return
        if route.get("delay"):
            stopping.wait(route["delay"])
        body = base64.b64decode(route.get("body", ""))
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass


def answer(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # A short poll lets the server end quickly when the test is done with it.
    threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
    answer({"port": server.server_address[1]})
    for line in sys.stdin:
        command = json.loads(line)
        cmd = command.get("cmd")
        if cmd == "route":
            with lock:
                routes[command["path"]] = command
            answer({"ok": True})
        elif cmd == "log":
            with lock:
                answer({"log": list(log)})
        elif cmd == "clear":
            with lock:
                routes.clear()
                log.clear()
            answer({"ok": True})
        elif cmd == "quit":
            break
    stopping.set()
    server.shutdown()


if __name__ == "__main__":
    main()
