"""A call server on loopback for the upload tests: rdio-scanner's call-upload
API, OpenMHz's upload and Broadcastify Calls' two steps, each as documented.
It checks every request against its form's fields, answers as the script of
answers given says (200, 500 or drop: the connection is closed without an
answer; the last answer repeats), and writes each request it took as one JSON
line to the log, with what it found wrong.

    call_server.py LOG KEY SYSTEM ANSWERS [CERT KEYFILE]

prints "port N" once it listens."""
import email.parser
import email.policy
import json
import re
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG, KEY, SYSTEM, ANSWERS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].split(",")
CERT = sys.argv[5:7]
lock = threading.Lock()
taken = [0]
uploads = {}  # Broadcastify's one-time upload addresses

RDIO_REQUIRED = ["audio", "key", "talkgroup"]
RDIO_OPTIONAL = ["audioName", "audioType", "dateTime", "frequency", "patches", "system", "systemLabel",
                 "talkgroupLabel", "talkgroupTag", "source", "units", "audioFileName", "audioMime"]
OPENMHZ_REQUIRED = ["call", "freq", "start_time", "stop_time", "call_length", "talkgroup_num", "emergency",
                    "api_key", "source_list"]
BROADCASTIFY_REQUIRED = ["apiKey", "systemId", "callDuration", "ts", "tg", "src", "freq", "filename"]


def next_answer():
    with lock:
        answer = ANSWERS[min(taken[0], len(ANSWERS) - 1)]
        taken[0] += 1
        return answer


def form_of(handler, body):
    kind = handler.headers.get("Content-Type", "")
    if not kind.startswith("multipart/form-data"):
        return None
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + kind.encode() + b"\r\n\r\n" + body)
    fields = {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        data = part.get_payload(decode=True) or b""
        if part.get_filename():
            fields[name] = {"file": part.get_filename(), "bytes": len(data), "type": part.get_content_type()}
        else:
            fields[name] = data.decode("utf-8", "replace")
    return fields


def integer(text):
    return isinstance(text, str) and re.fullmatch(r"-?\d+", text) is not None


def number(text):
    return isinstance(text, str) and re.fullmatch(r"-?\d+(\.\d+)?", text) is not None


def json_array(text):
    try:
        return isinstance(json.loads(text), list)
    except (TypeError, ValueError):
        return False


def check_rdio(fields):
    wrong = [name for name in RDIO_REQUIRED if name not in fields]
    if fields.get("key") != KEY:
        wrong.append("key")
    if not isinstance(fields.get("audio"), dict) or fields["audio"]["bytes"] == 0:
        wrong.append("audio")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z", fields.get("dateTime", "")):
        wrong.append("dateTime")
    for name in ("talkgroup", "frequency", "system", "source"):
        if not integer(fields.get(name)):
            wrong.append(name)
    for name in ("patches", "units"):
        if not json_array(fields.get(name)):
            wrong.append(name)
    if fields.get("system") != SYSTEM:
        wrong.append("system")
    return wrong


def check_openmhz(fields):
    wrong = [name for name in OPENMHZ_REQUIRED if name not in fields]
    if fields.get("api_key") != KEY:
        wrong.append("api_key")
    if not isinstance(fields.get("call"), dict) or not fields["call"]["file"].endswith(".m4a"):
        wrong.append("call")
    for name in ("freq", "start_time", "stop_time", "talkgroup_num", "emergency"):
        if not integer(fields.get(name)):
            wrong.append(name)
    if not number(fields.get("call_length")):
        wrong.append("call_length")
    for name in ("source_list", "patch_list"):
        if not json_array(fields.get(name)):
            wrong.append(name)
    return wrong


def check_broadcastify(fields):
    wrong = [name for name in BROADCASTIFY_REQUIRED if name not in fields]
    if fields.get("apiKey") != KEY:
        wrong.append("apiKey")
    if fields.get("systemId") != SYSTEM:
        wrong.append("systemId")
    if not number(fields.get("callDuration")):
        wrong.append("callDuration")
    for name in ("ts", "tg", "src", "freq"):
        if not integer(fields.get(name)):
            wrong.append(name)
    if not str(fields.get("filename", "")).endswith(".m4a"):
        wrong.append("filename")
    return wrong


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def answer(self, status, text):
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def drop(self):
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def log(self, api, fields, wrong, answer):
        with lock, open(LOG, "a") as log:
            log.write(json.dumps({"api": api, "path": self.path, "fields": fields, "wrong": wrong,
                                  "answer": answer}) + "\n")

    def do_POST(self):
        body = self.body()
        fields = form_of(self, body) or {}
        if self.path == "/api/call-upload":
            api, wrong = "rdio", check_rdio(fields)
        elif self.path == "/" + SYSTEM + "/upload":
            api, wrong = "openmhz", check_openmhz(fields)
        elif self.path == "/call-upload":
            api, wrong = "broadcastify", check_broadcastify(fields)
        else:
            self.log("none", fields, ["path"], "404")
            return self.answer(404, "no such form")
        answer = next_answer()
        self.log(api, fields, wrong, answer)
        if answer == "drop":
            return self.drop()
        if wrong:
            return self.answer(400, "wrong fields: " + ",".join(wrong) + " (key " + str(fields.get("key")) + ")")
        if answer != "200":
            # A server may say the key back: the client must not repeat it.
            return self.answer(int(answer), "failed for key " + KEY)
        if api == "broadcastify":
            token = "t%d" % len(uploads)
            uploads[token] = fields["filename"]
            scheme = "https" if CERT else "http"
            return self.answer(200, "0 %s://127.0.0.1:%d/put/%s" % (scheme, self.server.server_port, token))
        self.answer(200, "Call imported successfully.")

    def do_PUT(self):
        body = self.body()
        token = self.path[len("/put/"):]
        wrong = []
        if not self.path.startswith("/put/") or uploads.pop(token, None) is None:
            wrong.append("upload address")
        if self.headers.get("Content-Type") != "audio/aac" or not body:
            wrong.append("audio")
        self.log("broadcastify-put", {"bytes": len(body)}, wrong, "200")
        self.answer(400 if wrong else 200, "")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if CERT:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT[0], CERT[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("port", server.server_port, flush=True)
server.serve_forever()
