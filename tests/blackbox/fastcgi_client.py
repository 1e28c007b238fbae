"""A small FastCGI client (FastCGI protocol version 1) and a way to
start zendal as a FastCGI process manager would: the listening socket as
standard input.

    with FastCgiProcess(program) as process:
        answer = process.request({"SCRIPT_NAME": "/cgi-bin/zendal", "QUERY_STRING": "version"})
        answer.stdout, answer.app_status
"""
import os
import socket
import struct
import subprocess
import tempfile
import time

FCGI_VERSION_1 = 1
FCGI_BEGIN_REQUEST = 1
FCGI_ABORT_REQUEST = 2
FCGI_END_REQUEST = 3
FCGI_PARAMS = 4
FCGI_STDIN = 5
FCGI_STDOUT = 6
FCGI_STDERR = 7
FCGI_RESPONDER = 1
MAX_CONTENT = 65535


def record(kind, request_id, content=b""):
    """One record: the 8-byte header, the content, padding to 8 bytes."""
    padding = (8 - len(content) % 8) % 8
    return (struct.pack(">BBHHBB", FCGI_VERSION_1, kind, request_id, len(content), padding, 0)
            + content + b"\0" * padding)


def records(kind, request_id, content):
    """content split into records of at most 65535 bytes, then an empty one."""
    out = b""
    for at in range(0, len(content), MAX_CONTENT):
        out += record(kind, request_id, content[at:at + MAX_CONTENT])
    return out + record(kind, request_id)


def encode_length(n):
    return struct.pack(">B", n) if n < 128 else struct.pack(">I", n | 0x80000000)


def encode_params(params):
    out = b""
    for name, value in params.items():
        name = name.encode("latin-1") if isinstance(name, str) else name
        value = value.encode("latin-1") if isinstance(value, str) else value
        out += encode_length(len(name)) + encode_length(len(value)) + name + value
    return out


class FastCgiAnswer:
    def __init__(self, stdout, stderr, app_status, protocol_status):
        self.stdout = stdout
        self.stderr = stderr
        self.app_status = app_status
        self.protocol_status = protocol_status


def read_exactly(connection, n):
    data = b""
    while len(data) < n:
        piece = connection.recv(n - len(data))
        if not piece:
            raise ConnectionError("connection closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


FCGI_KEEP_CONN = 1


def request_bytes(params, request_id=1, flags=0):
    """The records of one responder request: begin, parameters, empty input."""
    return (record(FCGI_BEGIN_REQUEST, request_id, struct.pack(">HB5x", FCGI_RESPONDER, flags))
            + records(FCGI_PARAMS, request_id, encode_params(params))
            + record(FCGI_STDIN, request_id))


def read_answer(connection, stop_after=None):
    """Reads records from connection up to the end of a request and returns
    its answer. With stop_after, None is returned as soon as that many bytes
    of standard output have arrived."""
    stdout = b""
    stderr = b""
    while True:
        version, kind, rid, length, padding, _ = struct.unpack(">BBHHBB", read_exactly(connection, 8))
        content = read_exactly(connection, length + padding)[:length]
        if kind == FCGI_STDOUT:
            stdout += content
            if stop_after is not None and len(stdout) >= stop_after:
                return None
        elif kind == FCGI_STDERR:
            stderr += content
        elif kind == FCGI_END_REQUEST:
            app_status, protocol_status = struct.unpack(">IB3x", content)
            return FastCgiAnswer(stdout, stderr, app_status, protocol_status)


def connect(address, timeout=60):
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(timeout)
    connection.connect(address)
    return connection


def exchange(address, params, request_id=1, timeout=60, stop_after=None):
    """Sends one responder request to the socket at address (a path) and
    reads the whole answer. With stop_after, the connection is closed once
    that many bytes of standard output have arrived (a client that goes
    away); None is returned then."""
    with connect(address, timeout) as connection:
        connection.sendall(request_bytes(params, request_id))
        return read_answer(connection, stop_after)


class FastCgiProcess:
    """zendal started with a listening unix socket as standard input;
    popen_options (user=, group=, ...) go to subprocess.Popen."""

    def __init__(self, program, cwd=None, env=None, command=None, backlog=64, **popen_options):
        self.folder = tempfile.mkdtemp(prefix="zendal-fcgi-")
        self.address = os.path.join(self.folder, "socket")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.address)
        self.listener.listen(backlog)
        self.process = subprocess.Popen(command or [str(program)], stdin=self.listener.fileno(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        cwd=cwd, env=env, **popen_options)
        # The child holds its own copy of the socket.
        self.listener.close()

    def request(self, params, **options):
        return exchange(self.address, params, **options)

    def stop(self, timeout=30):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        out, err = self.process.communicate()
        try:
            os.unlink(self.address)
            os.rmdir(self.folder)
        except OSError:
            pass
        return self.process.returncode, out, err

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
