"""A plug-in in a child process: the child (this Python, running serve) loads the library and
answers requests over two pipes of its own, so that what the module prints on standard output
cannot mix with them. When the child ends or does not answer in time, the parent raises
ModuleCrashed or ModuleTimeout and ends it."""

import os
import pickle
import select
import signal
import struct
import subprocess
import sys
import threading
import time
import weakref

from ._host import ModuleCrashed, ModuleTimeout, describe
from ._qn import QnError

_LENGTH = struct.Struct("<Q")

# What each request is called in messages.
_STEPS = {
    "load": "loading the library",
    "make": "make()",
    "process": "process()",
    "send_status": "send_status()",
    "announced": "announced()",
    "close": "close()",
    "get": "reading the instance's state",
    "start": "starting Python",
}
# Starting the child's Python and numpy is no part of the module's time.
_STARTUP_SECONDS = 120.0


class _Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())


def _write_all(fd, data, deadline):
    view = memoryview(data)
    while view:
        if deadline is not None:
            _, ready, _ = select.select([], [fd], [], deadline.left())
            if not ready:
                raise TimeoutError
        try:
            written = os.write(fd, view)
        except BlockingIOError:
            continue
        view = view[written:]


def _read_exactly(fd, size, deadline):
    """The next `size` bytes; None when the other end closed the pipe."""
    chunks = []
    while size > 0:
        if deadline is not None:
            ready, _, _ = select.select([fd], [], [], deadline.left())
            if not ready:
                raise TimeoutError
        chunk = os.read(fd, min(size, 1 << 20))
        if not chunk:
            return None
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def _send(fd, message, deadline=None):
    data = pickle.dumps(message, protocol=pickle.HIGHEST_PROTOCOL)
    _write_all(fd, _LENGTH.pack(len(data)) + data, deadline)


def _receive(fd, deadline=None):
    header = _read_exactly(fd, _LENGTH.size, deadline)
    if header is None:
        return None
    body = _read_exactly(fd, _LENGTH.unpack(header)[0], deadline)
    return None if body is None else pickle.loads(body)


def serve(read_fd, write_fd):
    """The child's loop: one request, one answer, until the parent quits or goes away."""
    from . import _qn

    plugin = None
    instances = {}
    _send(write_fd, ("ready", None))  # the time limit counts from here, not from start-up
    while True:
        request = _receive(read_fd)
        if request is None or request[0] == "quit":
            # No plugClose for what is left open: the process ends with it.
            os._exit(0)
        operation, arguments = request
        try:
            if operation == "load":
                plugin = _qn.Plugin(*arguments)
                result = describe(plugin)
            elif operation == "make":
                handle = len(instances) + 1
                instances[handle] = _qn.Instance(plugin, *arguments)
                result = handle
            elif operation == "get":
                handle, name = arguments
                result = getattr(instances[handle], name)
            else:
                handle, *rest = arguments
                result = getattr(instances[handle], operation)(*rest)
            answer = ("ok", result)
        except QnError as error:
            answer = ("QnError", str(error))
        except (TypeError, ValueError) as error:
            answer = (type(error).__name__, str(error))
        except Exception as error:  # anything else still reaches the caller, as a QnError
            answer = ("QnError", f"{type(error).__name__}: {error}")
        _send(write_fd, answer)


def _signal_text(number):
    try:
        name = signal.Signals(number).name
    except ValueError:
        name = f"signal {number}"
    description = signal.strsignal(number) or ""
    return f"signal {number} ({name}, {description})" if description else name


def _end_child(child, *fds):
    if child.poll() is None:
        child.kill()
        child.wait()
    for fd in fds:
        try:
            os.close(fd)
        except OSError:
            pass


class ChildBackend:
    isolated = True

    def __init__(self, path, timeout):
        if not timeout > 0:
            raise ValueError("timeout must be more than 0 seconds")
        self.timeout = timeout
        self.label = path
        self.ended = None  # why the child is gone, once it is
        self.one_at_a_time = threading.Lock()  # requests and answers share the pipes
        to_child_read, to_child = os.pipe()
        from_child, from_child_write = os.pipe()
        package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        code = (
            "import sys; sys.path.insert(0, sys.argv[1]); from qn._isolated import serve; "
            "serve(int(sys.argv[2]), int(sys.argv[3]))"
        )
        self.child = subprocess.Popen(
            [sys.executable, "-c", code, package_root, str(to_child_read), str(from_child_write)],
            pass_fds=(to_child_read, from_child_write),
            stdin=subprocess.DEVNULL,
        )
        os.close(to_child_read)
        os.close(from_child_write)
        os.set_blocking(to_child, False)
        self.to_child = to_child
        self.from_child = from_child
        self._finalizer = weakref.finalize(self, _end_child, self.child, to_child, from_child)
        self._request("start", None, _STARTUP_SECONDS)
        self.properties = self._request("load", (path,))
        self.label = self.properties["label"]

    def describe(self):
        return self.properties

    def make(self, rate, block):
        return self._request("make", (rate, block))

    def call(self, handle, method, *arguments):
        return self._request(method, (handle, *arguments))

    def get(self, handle, name):
        return self._request("get", (handle, name))

    def shutdown(self):
        with self.one_at_a_time:
            if self.ended is None and self.child.poll() is None:
                try:
                    _send(self.to_child, ("quit", ()), _Deadline(self.timeout))
                    self.child.wait(self.timeout)
                except (OSError, TimeoutError, subprocess.TimeoutExpired):
                    pass
            self.ended = self.ended or "the plug-in was closed"
            self._finalizer()

    def _request(self, operation, arguments, seconds=None):
        """Sends a request and waits for its answer; "start" only waits for the child's."""
        with self.one_at_a_time:
            return self._exchange(operation, arguments, seconds)

    def _exchange(self, operation, arguments, seconds):
        if self.ended is not None:
            raise ModuleCrashed(f"{self.label}: its process has ended ({self.ended})")
        step = _STEPS.get(operation, operation)
        seconds = self.timeout if seconds is None else seconds
        deadline = _Deadline(seconds)
        try:
            if operation != "start":
                _send(self.to_child, (operation, arguments), deadline)
            answer = _receive(self.from_child, deadline)
        except TimeoutError:
            self._end(f"timed out after {seconds:g} s in {step}")
            raise ModuleTimeout(f"{self.label} {self.ended}") from None
        except BrokenPipeError:
            answer = None
        if answer is None:
            status = self.child.wait()
            if status < 0:
                self._end(f"crashed: {_signal_text(-status)} in {step}")
            else:
                self._end(f"ended with exit status {status} in {step}")
            raise ModuleCrashed(f"{self.label} {self.ended}")
        kind, value = answer
        if kind in ("ok", "ready"):
            return value
        if kind == "TypeError":
            raise TypeError(value)
        if kind == "ValueError":
            raise ValueError(value)
        raise QnError(value)

    def _end(self, why):
        self.ended = why
        self._finalizer()
