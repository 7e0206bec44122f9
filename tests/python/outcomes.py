"""Helpers shared by the tests: what a call raised or returned, and small arrays."""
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


def u32(*values):
    return np.array(values, dtype=np.uint32)


def f32(*values):
    return np.array(values, dtype=np.float32)
