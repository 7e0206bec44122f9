"""Helpers shared by the tests: what a call raised or returned, borrow
conflicts between threads, and small arrays."""
import threading
import time

import numpy as np
import pytest


def raised(fn, *args, **kwargs):
    """(exception type, message, notes) of what the call raises; it must raise."""
    with pytest.raises(BaseException) as info:
        fn(*args, **kwargs)
    e = info.value
    return type(e), str(e), getattr(e, "__notes__", [])


def raised_named(fn, *args, **kwargs):
    """As raised, with the exception type given by its name."""
    kind, message, notes = raised(fn, *args, **kwargs)
    return kind.__name__, message, notes


def outcome(fn, *args, **kwargs):
    """The result, or (exception type name, message, notes) for whatever the call raised."""
    try:
        return fn(*args, **kwargs)
    except BaseException as e:  # the internal-fault exception derives from BaseException
        return (type(e).__name__, str(e), getattr(e, "__notes__", []))


def outcome_as(convert, fn, *args, **kwargs):
    """As outcome, with `convert` applied to a result; a fault in `convert` is not swallowed."""
    try:
        r = fn(*args, **kwargs)
    except BaseException as e:
        return (type(e).__name__, str(e), getattr(e, "__notes__", []))
    return convert(r)


def borrow_conflict(long_call, other_call, *, beside=None, pause=0.0, seconds=10.0):
    """Runs long_call over and over in a thread and other_call on this one
    until other_call raises RuntimeError: that error's text, or None when no
    conflict was seen in time. `beside`, when given, runs before each attempt
    while the long call may be running (a reader that must share the object);
    `pause` seconds pass between attempts."""
    stop = threading.Event()

    def worker():
        while not stop.is_set():
            long_call()

    thread = threading.Thread(target=worker)
    thread.start()
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            time.sleep(pause)
            if beside is not None:
                assert beside(), "a call that shares the object was refused"
            try:
                other_call()
            except RuntimeError as e:
                return str(e)
    finally:
        stop.set()
        thread.join()
    return None


def while_set_held(fst_set, fn, *args, **kwargs):
    """The outcome of a call made while FstSet.__setstate__ holds `fst_set`
    exclusively: it reads its state argument, a sequence, in the meantime.
    The state read is one zero byte, which is no image."""
    seen = []

    class State:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i:
                raise IndexError
            seen.append(outcome(fn, *args, **kwargs))
            return 0

    assert outcome(fst_set.__setstate__, State())[:2] == ("ValueError", "FST load error: FST error")
    return seen[0]


def u32(*values):
    return np.array(values, dtype=np.uint32)


def f32(*values):
    return np.array(values, dtype=np.float32)
