"""An update server for tests: Python's http.server on a free loopback port, serving the folder
given as argument; a request for a name containing "truncated" gets the headers of the whole
file but only half of its body before the connection closes. Prints the port on the first line."""

import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if "truncated" not in self.path:
            return super().do_GET()
        path = self.translate_path(self.path)
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()
        self.close_connection = True

    def log_message(self, format, *args):
        sys.stderr.write("update server: " + (format % args) + "\n")


def main():
    handler = functools.partial(Handler, directory=os.path.abspath(sys.argv[1]))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
