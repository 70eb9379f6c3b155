"""A scripted model server for driving the real `claude` and `codex` programs offline.

It speaks just enough of the Anthropic Messages API (POST /v1/messages) and of the OpenAI
Responses API (POST /v1/responses), streamed as server-sent events, for the agents to run a
whole session against it. A test queues the replies, one turn per model request:

    server.script(
        anthropic=[ToolCall("Write", {"file_path": path, "content": "hi\\n"}), Text("done")],
        openai=[ToolCall("exec_command", {"cmd": "echo hi > f"}), Text("ok")],
    )

A turn is a `Text`, a `ToolCall`, a list of them (one reply holding several blocks, e.g. two
tool calls), an `HttpError` (the request is answered with that status and JSON body), a
`Stall` (the request is held unanswered, as by a model that hangs) or a `Drop` (the reply's
stream starts and breaks off). The agent carries a tool call out and sends its result in the
next request, which takes the next turn. Once a queue is empty every request gets
`Text(final_text)`.

Every request is recorded (`server.requests`), so a test can check what reached the model:
the whole prompt, the `model` field, the tools offered, the tool results sent back.

The server listens on 127.0.0.1 on an ephemeral port, serves from a daemon thread and shuts
itself down after `lifetime` seconds even if nobody closes it.
"""

import gzip
import itertools
import json
import threading
import time
import zlib
from collections import deque
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

__all__ = ["Drop", "HttpError", "ModelServer", "Request", "Stall", "Text", "ToolCall"]


@dataclass(frozen=True)
class Text:
    """An assistant text reply (the last turn of an agent's run, usually)."""

    text: str


@dataclass(frozen=True)
class ToolCall:
    """A request to run one of the agent's tools. `input` is the tool's argument object; for
    a freeform tool of codex (type "custom", e.g. apply_patch) it is the raw text instead."""

    name: str
    input: dict | str = field(default_factory=dict)


@dataclass(frozen=True)
class HttpError:
    """Answer the request with this HTTP status and JSON body instead of a reply."""

    status: int
    body: dict

    @staticmethod
    def anthropic(status, kind, message):
        return HttpError(status, {"type": "error", "error": {"type": kind, "message": message}})

    @staticmethod
    def openai(status, code, message, kind="invalid_request_error"):
        return HttpError(status, {"error": {"message": message, "type": kind, "param": None, "code": code}})


@dataclass(frozen=True)
class Stall:
    """Hold the request for `seconds` without a byte of answer, then drop the connection: a
    model that hangs. The server's closing ends the wait sooner."""

    seconds: float


@dataclass(frozen=True)
class Drop:
    """Start the reply's event stream, then drop the connection before the reply is whole."""


@dataclass
class Request:
    method: str
    path: str
    headers: dict
    body: object  # the parsed JSON body, or None
    raw: bytes

    @property
    def text(self):
        """The body as one string (to look for a prompt in, whatever the API's shape)."""
        return self.raw.decode("utf-8", "replace")


class ModelServer:
    def __init__(self, lifetime=300.0, final_text="Done."):
        self.final_text = final_text
        self._lock = threading.Lock()
        self._queues = {"anthropic": deque(), "openai": deque()}
        self._requests = []
        self._ids = itertools.count(1)
        self._httpd = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.model = self
        self.port = self._httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._closed = False
        self._closing = threading.Event()  # ends the wait of stalled requests
        self._thread = threading.Thread(target=self._httpd.serve_forever, name="model-server", daemon=True)
        self._thread.start()
        # A forgotten server must not outlive its test run by much.
        self._timer = threading.Timer(lifetime, self.close)
        self._timer.daemon = True
        self._timer.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        with self._lock:
            if self._closed:
                return
            self._closed = True
        self._closing.set()
        self._timer.cancel()
        self._httpd.shutdown()
        self._httpd.server_close()

    def script(self, anthropic=(), openai=()):
        """Append turns to each API's queue."""
        with self._lock:
            self._queues["anthropic"].extend(anthropic)
            self._queues["openai"].extend(openai)

    def pending(self, api):
        with self._lock:
            return list(self._queues[api])

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    def model_requests(self, api=None):
        """The requests that asked a model for a reply (those that take a turn)."""
        paths = {"anthropic": ("/v1/messages",), "openai": ("/v1/responses",)}
        wanted = paths[api] if api else paths["anthropic"] + paths["openai"]
        return [r for r in self.requests if r.method == "POST" and r.path.split("?")[0] in wanted]

    def _record(self, request):
        with self._lock:
            self._requests.append(request)

    def _next_turn(self, api):
        with self._lock:
            queue = self._queues[api]
            return queue.popleft() if queue else Text(self.final_text)

    def _id(self, prefix):
        return f"{prefix}_{next(self._ids):06d}{int(time.time() * 1000) % 10**8:08d}"


def _blocks(turn):
    return list(turn) if isinstance(turn, list | tuple) else [turn]


def _sse(events):
    return b"".join(f"event: {event['type']}\ndata: {json.dumps(event)}\n\n".encode() for event in events)


def _tokens(text):
    return max(1, len(text) // 4)


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "model-server/1"
    # An idle keep-alive connection ends its thread after this many seconds.
    timeout = 60

    def log_message(self, format, *args):
        pass  # the requests are recorded; stderr stays quiet

    # Any method: record it, then route.
    def do_GET(self):
        self._handle()

    def do_POST(self):
        self._handle()

    def do_HEAD(self):
        self._handle()

    def do_PUT(self):
        self._handle()

    def do_DELETE(self):
        self._handle()

    def do_OPTIONS(self):
        self._handle()

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                data += self.rfile.read(size)
                self.rfile.readline()
        else:
            data = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        encoding = self.headers.get("Content-Encoding", "").lower()
        if encoding == "gzip":
            data = gzip.decompress(data)
        elif encoding == "deflate":
            data = zlib.decompress(data)
        return data

    def _handle(self):
        model = self.server.model
        raw = self._read_body() if self.command in ("POST", "PUT") else b""
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = None
        path = self.path.split("?")[0]
        model._record(Request(self.command, self.path, dict(self.headers), body, raw))
        if self.command == "POST" and path == "/v1/messages":
            self._anthropic(model, body or {})
        elif self.command == "POST" and path == "/v1/messages/count_tokens":
            self._json(200, {"input_tokens": _tokens(raw.decode("utf-8", "replace"))})
        elif self.command == "POST" and path == "/v1/responses":
            self._openai(model, body or {})
        elif self.command == "HEAD":
            # A reachability probe (claude sends HEAD /api/hello unless nonessential traffic is off).
            self._send(200, "text/plain", b"")
        else:
            self._json(404, {"error": {"message": f"no route {self.command} {path}", "type": "not_found"}})

    def _send(self, status, content_type, data, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _stall(self, model, turn):
        model._closing.wait(turn.seconds)
        self.close_connection = True

    def _drop(self, first_event):
        """The stream's first event, then the end of the connection."""
        self.close_connection = True
        self._send(200, "text/event-stream", _sse([first_event]))

    def _json(self, status, payload, headers=()):
        self._send(status, "application/json", json.dumps(payload).encode(), headers)

    # --- Anthropic Messages -------------------------------------------------------------

    def _anthropic(self, model, body):
        turn = model._next_turn("anthropic")
        request_id = ("request-id", model._id("req"))
        if isinstance(turn, Stall):
            self._stall(model, turn)
            return
        if isinstance(turn, HttpError):
            self._json(turn.status, turn.body, [request_id])
            return
        if isinstance(turn, Drop):
            self._drop(
                {
                    "type": "message_start",
                    "message": {
                        "id": model._id("msg"),
                        "type": "message",
                        "role": "assistant",
                        "model": body.get("model", "unknown"),
                        "content": [],
                        "stop_reason": None,
                        "usage": {"input_tokens": 1, "output_tokens": 1},
                    },
                }
            )
            return
        content = []
        for block in _blocks(turn):
            if isinstance(block, Text):
                content.append({"type": "text", "text": block.text})
            else:
                content.append(
                    {"type": "tool_use", "id": model._id("toolu"), "name": block.name, "input": block.input}
                )
        stop = "tool_use" if any(b["type"] == "tool_use" for b in content) else "end_turn"
        usage = {
            "input_tokens": _tokens(json.dumps(body.get("messages", ""))),
            "output_tokens": _tokens(json.dumps(content)),
            "cache_creation_input_tokens": 0,
            "cache_read_input_tokens": 0,
        }
        message = {
            "id": model._id("msg"),
            "type": "message",
            "role": "assistant",
            "model": body.get("model", "unknown"),
            "content": content,
            "stop_reason": stop,
            "stop_sequence": None,
            "usage": usage,
        }
        if not body.get("stream"):
            self._json(200, message, [request_id])
            return
        start = dict(message, content=[], stop_reason=None, usage=dict(usage, output_tokens=1))
        events = [{"type": "message_start", "message": start}, {"type": "ping"}]
        for index, block in enumerate(content):
            if block["type"] == "text":
                events.append(
                    {
                        "type": "content_block_start",
                        "index": index,
                        "content_block": {"type": "text", "text": ""},
                    }
                )
                delta = {"type": "text_delta", "text": block["text"]}
            else:
                events.append(
                    {"type": "content_block_start", "index": index, "content_block": dict(block, input={})}
                )
                delta = {"type": "input_json_delta", "partial_json": json.dumps(block["input"])}
            events.append({"type": "content_block_delta", "index": index, "delta": delta})
            events.append({"type": "content_block_stop", "index": index})
        events.append(
            {
                "type": "message_delta",
                "delta": {"stop_reason": stop, "stop_sequence": None},
                "usage": {"output_tokens": usage["output_tokens"]},
            }
        )
        events.append({"type": "message_stop"})
        self._send(200, "text/event-stream", _sse(events), [request_id, ("Cache-Control", "no-cache")])

    # --- OpenAI Responses ---------------------------------------------------------------

    def _openai(self, model, body):
        turn = model._next_turn("openai")
        if isinstance(turn, Stall):
            self._stall(model, turn)
            return
        if isinstance(turn, HttpError):
            self._json(turn.status, turn.body, [("x-request-id", model._id("req"))])
            return
        if isinstance(turn, Drop):
            response = {"id": model._id("resp"), "object": "response", "status": "in_progress", "output": []}
            self._drop({"type": "response.created", "sequence_number": 0, "response": response})
            return
        # A tool offered as type "custom" (freeform text input) is called with a
        # custom_tool_call item, every other one with a function_call item.
        custom = {t.get("name") for t in body.get("tools") or [] if t.get("type") == "custom"}
        items = []
        for block in _blocks(turn):
            if isinstance(block, Text):
                items.append(
                    {
                        "id": model._id("msg"),
                        "type": "message",
                        "status": "completed",
                        "role": "assistant",
                        "content": [{"type": "output_text", "text": block.text, "annotations": []}],
                    }
                )
            elif block.name in custom or isinstance(block.input, str):
                items.append(
                    {
                        "id": model._id("ctc"),
                        "type": "custom_tool_call",
                        "status": "completed",
                        "call_id": model._id("call"),
                        "name": block.name,
                        "input": block.input if isinstance(block.input, str) else json.dumps(block.input),
                    }
                )
            else:
                items.append(
                    {
                        "id": model._id("fc"),
                        "type": "function_call",
                        "status": "completed",
                        "call_id": model._id("call"),
                        "name": block.name,
                        "arguments": json.dumps(block.input),
                    }
                )
        input_tokens = _tokens(json.dumps(body.get("input", "")))
        output_tokens = _tokens(json.dumps(items))
        response = {
            "id": model._id("resp"),
            "object": "response",
            "created_at": int(time.time()),
            "status": "in_progress",
            "model": body.get("model", "unknown"),
            "output": [],
            "usage": None,
        }
        seq = itertools.count()
        events = [
            {"type": "response.created", "sequence_number": next(seq), "response": response},
            {"type": "response.in_progress", "sequence_number": next(seq), "response": response},
        ]
        for index, item in enumerate(items):
            added = dict(item, status="in_progress")
            if item["type"] == "message":
                added["content"] = []
            elif item["type"] == "function_call":
                added["arguments"] = ""
            else:
                added["input"] = ""
            events.append(
                {
                    "type": "response.output_item.added",
                    "sequence_number": next(seq),
                    "output_index": index,
                    "item": added,
                }
            )
            where = {"item_id": item["id"], "output_index": index}
            if item["type"] == "message":
                text = item["content"][0]["text"]
                part = {"type": "output_text", "text": "", "annotations": []}
                events += [
                    {"type": "response.content_part.added", **where, "content_index": 0, "part": part},
                    {"type": "response.output_text.delta", **where, "content_index": 0, "delta": text},
                    {"type": "response.output_text.done", **where, "content_index": 0, "text": text},
                    {
                        "type": "response.content_part.done",
                        **where,
                        "content_index": 0,
                        "part": dict(part, text=text),
                    },
                ]
            elif item["type"] == "function_call":
                events += [
                    {"type": "response.function_call_arguments.delta", **where, "delta": item["arguments"]},
                    {
                        "type": "response.function_call_arguments.done",
                        **where,
                        "arguments": item["arguments"],
                    },
                ]
            else:
                events += [
                    {"type": "response.custom_tool_call_input.delta", **where, "delta": item["input"]},
                    {"type": "response.custom_tool_call_input.done", **where, "input": item["input"]},
                ]
            events.append(
                {
                    "type": "response.output_item.done",
                    "sequence_number": next(seq),
                    "output_index": index,
                    "item": item,
                }
            )
        usage = {
            "input_tokens": input_tokens,
            "input_tokens_details": {"cached_tokens": 0},
            "output_tokens": output_tokens,
            "output_tokens_details": {"reasoning_tokens": 0},
            "total_tokens": input_tokens + output_tokens,
        }
        done = dict(response, status="completed", output=items, usage=usage)
        events.append({"type": "response.completed", "sequence_number": next(seq), "response": done})
        self._send(200, "text/event-stream", _sse(events), [("Cache-Control", "no-cache")])
