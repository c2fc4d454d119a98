"""A plug-in in a child process: the child (this Python, running serve) loads the library and
answers numbered requests over pipes of its own, so that what the module prints on standard
output cannot mix with them.

Each request carries a number and its answer the same number, so an answer never goes to
another call. In the parent, two threads of the backend's own write the requests and read the
answers whole: an interrupt (Ctrl-C) reaches only the caller, which stops waiting, tells the
child not to run the call or to stop it between two blocks of a run (its number on a third
pipe, then SIGINT), and leaves its answer to be thrown away. The child runs in a session of its own, so that the terminal's Ctrl-C does not reach it.
When the child ends or does not answer in time, the caller gets ModuleCrashed or ModuleTimeout
and the child is ended."""

from __future__ import annotations

import itertools
import os
import pickle
import queue
import signal
import struct
import subprocess
import sys
import threading
import time
import weakref
from typing import Any, Optional

from . import _errors
from ._errors import ArgumentTypeError, ClosedError, ModuleCrashed, ModuleTimeout, QnError

# A message: its length and its number, then the pickled request or answer.
_HEADER = struct.Struct("<Qq")
_READY = 0  # the number of the child's first answer, which it sends unasked
_UNANSWERED = -1  # the number of a message that gets no answer
# Starting the child's Python and numpy is no part of the module's time.
_STARTUP_SECONDS = 120.0
_STEPS = {
    "load": "loading the library",
    "make": "make()",
    "find_pin": "finding a pin",
    "get": "reading the instance's state",
    "set": "changing the instance's settings",
    "start": "starting Python",
    "quit": "closing the plug-in",
}


def _frame(number: int, message: object) -> bytes:
    data = pickle.dumps(message, protocol=pickle.HIGHEST_PROTOCOL)
    return _HEADER.pack(len(data), number) + data


def _read_exactly(fd: int, size: int) -> Optional[bytes]:
    """The next `size` bytes; None when the other end closed the pipe."""
    chunks = []
    while size > 0:
        chunk = os.read(fd, min(size, 1 << 20))
        if not chunk:
            return None
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def _read_message(fd: int) -> Optional[tuple[int, bytes]]:
    """The next message's number and body; None when the other end closed the pipe."""
    header = _read_exactly(fd, _HEADER.size)
    if header is None:
        return None
    size, number = _HEADER.unpack(header)
    body = _read_exactly(fd, size)
    return None if body is None else (number, body)


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


# --- the child --------------------------------------------------------------------------------


class _Cancels:
    """The calls the parent gave up on, by number: it writes each number to the cancel pipe,
    then sends SIGINT. A call found cancelled when it starts is not run; one found cancelled
    while it runs is stopped (KeyboardInterrupt, which a run honours between two blocks). A
    SIGINT for a call that has ended, or no call, does nothing."""

    _NUMBER = struct.Struct("<q")

    def __init__(self, fd: int) -> None:
        self.fd = fd
        os.set_blocking(fd, False)
        self.numbers: set[int] = set()
        self.running: Optional[int] = None  # the call a SIGINT may stop

    def _drain(self) -> None:
        while True:
            try:
                data = os.read(self.fd, self._NUMBER.size * 64)  # whole numbers: 8-byte writes
            except BlockingIOError:
                return
            if not data:
                return
            self.numbers.update(number for (number,) in self._NUMBER.iter_unpack(data))

    def take(self, number: int) -> bool:
        """True when call `number` was cancelled; forgets it."""
        self._drain()
        if number in self.numbers:
            self.numbers.discard(number)
            return True
        return False

    def interrupt(self, signum: int, frame: object) -> None:
        if self.running is not None and self.take(self.running):
            self.running = None
            raise KeyboardInterrupt


def _answer_error(error: BaseException) -> tuple[str, str]:
    if isinstance(error, QnError):
        return type(error).__name__, str(error)
    return "QnError", f"{type(error).__name__}: {error}"


def serve(read_fd: int, write_fd: int, cancel_fd: int) -> None:
    """The child's loop: numbered requests, each answered under its number, until the parent
    quits or goes away."""
    from ._local import LocalBackend

    cancels = _Cancels(cancel_fd)
    signal.signal(signal.SIGINT, cancels.interrupt)
    backend: Optional[LocalBackend] = None
    instances: dict[int, Any] = {}
    handles = itertools.count(1)

    def perform(operation: str, arguments: tuple[Any, ...]) -> Any:
        nonlocal backend
        if operation == "load":
            backend = LocalBackend(*arguments)
            return backend.properties
        assert backend is not None, "no plug-in loaded"
        if operation == "find_pin":
            return backend.find_pin(*arguments)
        if operation == "make":
            handle = next(handles)
            instances[handle] = backend.make(*arguments)
            return handle
        handle, name, *rest = arguments
        if operation == "get":
            return backend.get(instances[handle], name)
        if operation == "set":
            return backend.set(instances[handle], name, *rest)
        return backend.call(instances[handle], name, *rest)

    def handle(number: int, operation: str, arguments: tuple[Any, ...]) -> bytes:
        try:
            answer: tuple[str, Any] = ("ok", perform(operation, arguments))
        except Exception as error:  # every failure reaches the caller, as a QnError
            answer = ("error", _answer_error(error))
        return _frame(number, answer)

    def close_all() -> None:
        for instance in instances.values():
            try:
                instance.close()
            except Exception:
                pass  # the process ends with it all the same
        instances.clear()

    _write_all(write_fd, _frame(_READY, ("ok", None)))  # time limits count from here
    while True:
        message = _read_message(read_fd)
        if message is None:
            os._exit(0)  # the parent is gone
        number, body = message
        operation, arguments = pickle.loads(body)
        if operation == "drop":
            instance = instances.pop(arguments, None)
            if instance is not None:
                try:
                    instance.close()
                except Exception:
                    pass  # nobody is left to tell
            continue
        if operation == "quit":
            close_all()
            _write_all(write_fd, _frame(number, ("ok", None)))
            os._exit(0)
        # Only here may the parent's SIGINT stop the work; disarmed inside the try, so that
        # it cannot land outside it.
        interrupted = _frame(number, ("interrupted", None))
        if cancels.take(number):
            _write_all(write_fd, interrupted)
            continue
        cancels.running = number
        try:
            answer = handle(number, operation, arguments)
            cancels.running = None
        except KeyboardInterrupt:
            answer = interrupted
        _write_all(write_fd, answer)


# --- the parent -------------------------------------------------------------------------------


def _signal_text(number: int) -> str:
    try:
        name = signal.Signals(number).name
    except ValueError:
        name = f"signal {number}"
    description = signal.strsignal(number) or ""
    return f"signal {number} ({name}, {description})" if description else name


class _Pipes:
    """The parent's ends of the two pipes, each served by a thread of its own that holds only
    this (not the backend, which may then go, and end the child with it). A thread closes its
    pipe end when done: closed under a thread still reading, its number could go to a later
    plug-in's pipe."""

    def __init__(self, to_child: int, from_child: int, cancel: int, name: str) -> None:
        self.cancel = cancel  # where the caller writes the numbers of calls it gave up on
        self.outgoing: queue.SimpleQueue[Optional[bytes]] = queue.SimpleQueue()
        self.arrived = threading.Condition(threading.Lock())
        self.answers: dict[int, bytes] = {}  # arrived, not yet taken
        self.abandoned: set[int] = set()  # calls given up on: their answers are thrown away
        self.child_done = False  # the reader saw the pipe close
        for target, fd in ((self._write, to_child), (self._read, from_child)):
            threading.Thread(target=target, args=(fd,), daemon=True, name=name).start()

    def _write(self, fd: int) -> None:
        try:
            while (data := self.outgoing.get()) is not None:
                _write_all(fd, data)
        except OSError:
            pass  # the child is gone; the reader says so
        finally:
            os.close(fd)

    def _read(self, fd: int) -> None:
        while True:
            try:
                message = _read_message(fd)
            except OSError:
                message = None
            with self.arrived:
                if message is None:
                    self.child_done = True
                    self.arrived.notify_all()
                    os.close(fd)
                    return
                number, body = message
                if number in self.abandoned:
                    self.abandoned.discard(number)
                else:
                    self.answers[number] = body
                    self.arrived.notify_all()


def _end_child(owner: int, child: subprocess.Popen[bytes], pipes: _Pipes) -> None:
    if os.getpid() != owner:
        return  # a forked copy of this process: the child is not its to end
    pipes.outgoing.put(None)  # the writer stops
    if child.poll() is None:
        child.kill()
        child.wait()
    try:
        os.close(pipes.cancel)
    except OSError:
        pass


class ChildBackend:
    """The plug-in in a child process; an instance's handle is a number the child gave it."""

    isolated = True

    def __init__(self, path: str, timeout: Optional[float]) -> None:
        self.timeout = timeout
        self.label = path
        self._owner = os.getpid()
        self._ended: Optional[str] = None  # why the child is gone, once it is
        self._closed = False
        self._numbers = itertools.count(_READY + 1)
        to_child_read, to_child = os.pipe()
        from_child, from_child_write = os.pipe()
        cancel_read, cancel = os.pipe()
        child_ends = (to_child_read, from_child_write, cancel_read)
        package_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        code = (
            "import sys; sys.path.insert(0, sys.argv[1]); from qn._isolated import serve; "
            "serve(*map(int, sys.argv[2:]))"
        )
        self.child = subprocess.Popen(
            [sys.executable, "-c", code, package_root, *map(str, child_ends)],
            pass_fds=child_ends,
            stdin=subprocess.DEVNULL,
            start_new_session=True,  # the terminal's Ctrl-C is for the parent, not for it
        )
        for fd in child_ends:
            os.close(fd)
        self._pipes = _Pipes(to_child, from_child, cancel,
                             f"qn isolated {os.path.basename(path)}")
        self._finalizer = weakref.finalize(self, _end_child, self._owner, self.child,
                                           self._pipes)
        self._await(_READY, _STEPS["start"], time.monotonic() + _STARTUP_SECONDS)
        self.properties: dict[str, Any] = self._request("load", (path,))
        self.label = self.properties["label"]

    # The backend's operations, as LocalBackend has them.

    @property
    def running(self) -> bool:
        """True while the child serves: not ended, not shut down."""
        return self._ended is None and not self._closed

    def find_pin(self, name: str) -> int:
        result: int = self._request("find_pin", (name,))
        return result

    def make(self, rate: object, block: object, max_block: object) -> int:
        result: int = self._request("make", (rate, block, max_block))
        return result

    def call(self, handle: int, method: str, *arguments: object) -> Any:
        return self._request("call", (handle, method, *arguments), f"{method}()")

    def get(self, handle: int, name: str) -> Any:
        return self._request("get", (handle, name))

    def set(self, handle: int, name: str, value: object) -> None:
        self._request("set", (handle, name, value))

    def drop(self, handle: int) -> None:
        """The caller let go of the instance: the child closes it. Called from finalizers, so it
        only queues a message that has no answer."""
        if os.getpid() == self._owner and self.running:
            self._pipes.outgoing.put(_frame(_UNANSWERED, ("drop", handle)))

    def shutdown(self) -> None:
        """Closes every instance in the child and ends it."""
        if self._closed or os.getpid() != self._owner:
            return
        if self._ended is None:
            try:
                self._request("quit", ())
            except QnError:
                pass  # it ended, or hung in plugClose: ended below all the same
        self._closed = True
        self._finalizer()

    # Requests and answers.

    def _usable(self) -> None:
        if os.getpid() != self._owner:
            raise QnError(f"{self.label}: this isolated plug-in belongs to process {self._owner};"
                          " a process made by fork loads its own (qn.load)")
        if self._closed:
            raise ClosedError(f"{self.label}: the plug-in is closed")
        if self._ended is not None:
            raise ModuleCrashed(f"{self.label}: its process has ended ({self._ended})")

    def _request(self, operation: str, arguments: tuple[Any, ...],
                 step: Optional[str] = None) -> Any:
        self._usable()
        named: str = _STEPS.get(operation, operation) if step is None else step
        number = next(self._numbers)
        try:
            data = _frame(number, (operation, arguments))
        except Exception as error:
            raise ArgumentTypeError(f"{named}: an argument cannot go to the isolated plug-in "
                                    f"({type(error).__name__}: {error})") from None
        deadline = None if self.timeout is None else time.monotonic() + self.timeout
        self._pipes.outgoing.put(data)
        try:
            return self._await(number, named, deadline)
        except QnError:
            raise
        except BaseException as stopped:  # Ctrl-C, most often
            self._abandon(number, isinstance(stopped, KeyboardInterrupt))
            raise

    def _await(self, number: int, step: str, deadline: Optional[float]) -> Any:
        pipes = self._pipes
        with pipes.arrived:
            while number not in pipes.answers and not pipes.child_done:
                left = None if deadline is None else deadline - time.monotonic()
                if left is not None and left <= 0:
                    break
                pipes.arrived.wait(left)
            message = pipes.answers.pop(number, None)
            behind = bool(pipes.abandoned)
        if message is None:
            if not pipes.child_done:
                seconds = _STARTUP_SECONDS if step == _STEPS["start"] else self.timeout
                note = " (behind an interrupted call that had not ended)" if behind else ""
                self._end(f"timed out after {seconds:g} s in {step}{note}")
                raise ModuleTimeout(f"{self.label} {self._ended}")
            status = self.child.wait()
            if status < 0:
                self._end(f"crashed: {_signal_text(-status)} in {step}")
            else:
                self._end(f"ended with exit status {status} in {step}")
            raise ModuleCrashed(f"{self.label} {self._ended}")
        kind, value = pickle.loads(message)
        if kind == "ok":
            return value
        if kind == "interrupted":
            raise QnError(f"{self.label}: {step} was interrupted in the child")
        name, text = value
        error_class = getattr(_errors, name, QnError)
        raise error_class(text)

    def _abandon(self, number: int, interrupted: bool) -> None:
        """Gives up waiting for call `number`: its answer is thrown away when it comes, and on
        an interrupt the child is asked not to run the call, or to stop it between two blocks."""
        with self._pipes.arrived:
            if self._pipes.answers.pop(number, None) is None:
                self._pipes.abandoned.add(number)
        if interrupted and self.child.poll() is None:
            try:
                os.write(self._pipes.cancel, _Cancels._NUMBER.pack(number))
                os.kill(self.child.pid, signal.SIGINT)
            except OSError:
                pass

    def _end(self, why: str) -> None:
        self._ended = why
        self._finalizer()

