"""Forks while other threads are inside parallel calls, and checks every child.

Threads of the parent run the calls that share their work out on the worker
pool (an index built from texts, the batch rankings, class-based TF-IDF) in a
loop, while the main thread forks at random moments. Each child makes the same
calls itself, compares their answers with the ones the parent computed before
any thread started, and exits: one child in two by os._exit, the others by the
interpreter's normal exit (finalization, atexit, the C++ static destructors),
so that both roads out of a child forked mid-call are walked.

A child that outlives --timeout is a hang: its stacks are printed through gdb
(when gdb is installed) and it is killed. A child exiting with another status
than 0 answered wrongly or failed. The run ends after --forks children, and
its exit status is 1 if any child hung or failed.

pytest runs a few dozen forks of it; the full run takes minutes:

    python tests/soak/fork_soak.py --forks 5000

For the extension built with AddressSanitizer, run it with libasan preloaded
into the interpreter and ASAN_OPTIONS=detect_leaks=0 (the children end with
the parent's threads missing, which the leak check would report). GCC 12's
sanitizer allocator keeps no lock across fork, so the fork's wait for the work
that calls do without the interpreter lock is what keeps its locks free in a
child; a child that hangs with a stack ending in that allocator was forked
while some thread allocated outside such work.
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time
import warnings
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
from inverted_index_state import content  # noqa: E402  (the index compared by content, not by byte order)
from vesk_nlp_core.ctfidf import class_tfidf  # noqa: E402
from vesk_nlp_core.structures import InvertedIndex  # noqa: E402
from vesk_nlp_core.tokenizer import Tokenizer  # noqa: E402

CALL_THREADS = 2  # parent threads looping over the parallel calls
IN_FLIGHT = 3  # children alive at once
EXIT_WRONG, EXIT_FAILED = 3, 4


def make_inputs(seed: int):
    rng = random.Random(seed)
    vocabulary = [
        "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)
    ]
    texts = [" ".join(rng.choice(vocabulary) for _ in range(rng.randint(20, 120))) for _ in range(300)]
    queries = [[rng.choice(vocabulary) for _ in range(rng.randint(1, 3))] for _ in range(300)]
    classes = [rng.randrange(12) for _ in texts]
    return texts, queries, classes


class Calls:
    """The parallel calls of one round, each returning a comparable answer."""

    def __init__(self, seed: int) -> None:
        self.texts, self.queries, self.classes = make_inputs(seed)
        self.ids = list(range(len(self.texts)))
        self.tokenizer = Tokenizer(lowercase=True)
        self.index = InvertedIndex.build_from_texts(self.ids, self.texts, self.tokenizer)

    def build(self):
        return content(InvertedIndex.build_from_texts(self.ids, self.texts, self.tokenizer))

    def bm25(self):
        return self.index.query_bm25_batch(self.queries, 10)

    def tf_idf(self):
        return self.index.query_tf_idf_batch(self.queries, 10)

    def ctfidf(self):
        return class_tfidf(self.texts, self.classes, 12, 1, 2, 20)

    def all(self):
        return [self.build, self.bm25, self.tf_idf, self.ctfidf]


def child(calls: Calls, expected: list, normal_exit: bool) -> None:
    try:
        status = 0
        for call, want in zip(calls.all(), expected):
            if call() != want:
                status = EXIT_WRONG
    except BaseException:
        status = EXIT_FAILED
    if not normal_exit:
        os._exit(status)
    # The interpreter's own way out: this raises SystemExit through the
    # parent's loop, which catches nothing, up to the top of the program.
    sys.exit(status)


def stacks(pid: int) -> str:
    if not shutil.which("gdb"):
        return "(no gdb to print the stacks)"
    try:
        out = subprocess.run(
            ["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt 40"],
            capture_output=True,
            text=True,
            timeout=600,
        )
    except (OSError, subprocess.SubprocessError) as e:
        return f"(gdb gave no stacks: {e})"
    return out.stdout[-20000:]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--forks", type=int, default=5000)
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds before a child counts as hung")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    # Forking with threads running is the point here.
    warnings.filterwarnings("ignore", "This process .* is multi-threaded", DeprecationWarning)

    calls = Calls(args.seed)
    expected = [call() for call in calls.all()]  # before any other thread runs
    stop = threading.Event()
    checked = [0] * CALL_THREADS
    in_call = [False] * CALL_THREADS
    parent_wrong = []

    def loop(k: int) -> None:
        order = list(zip(calls.all(), expected))
        while not stop.is_set():
            for call, want in order:
                in_call[k] = True
                try:
                    right = call() == want
                except Exception as e:  # noqa: BLE001  (counted and shown, the loop goes on)
                    right = False
                    print(f"{call.__name__} failed in the parent: {e!r}", flush=True)
                in_call[k] = False
                if not right:
                    parent_wrong.append(call.__name__)
                checked[k] += 1

    threads = [threading.Thread(target=loop, args=(k,), daemon=True) for k in range(CALL_THREADS)]
    for t in threads:
        t.start()

    rng = random.Random(args.seed)
    alive = {}  # pid -> (start time, normal exit)
    outcome = {"ok": 0, "wrong": 0, "failed": 0, "hung": 0, "signalled": 0}
    by_exit = {False: 0, True: 0}
    during_calls = 0  # forks made while a thread was inside a call
    started = time.monotonic()

    def reap(block: bool) -> None:
        while alive:
            now = time.monotonic()
            for pid, (since, normal) in list(alive.items()):
                done, status = os.waitpid(pid, os.WNOHANG)
                if done == 0:
                    if now - since > args.timeout:
                        print(f"child {pid} ({'normal exit' if normal else 'os._exit'}) hung; its stacks:")
                        print(stacks(pid), flush=True)
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                        outcome["hung"] += 1
                        del alive[pid]
                    continue
                del alive[pid]
                by_exit[normal] += 1
                if os.WIFSIGNALED(status):
                    outcome["signalled"] += 1
                    print(f"child {pid} ended by signal {os.WTERMSIG(status)}", flush=True)
                else:
                    code = os.WEXITSTATUS(status)
                    key = {0: "ok", EXIT_WRONG: "wrong"}.get(code, "failed")
                    outcome[key] += 1
                    if key != "ok":
                        print(f"child {pid} exited with {code}", flush=True)
            if not block or len(alive) < IN_FLIGHT:
                return
            time.sleep(0.001)

    parent = os.getpid()
    try:
        for n in range(args.forks):
            reap(block=True)
            time.sleep(rng.random() * 0.004)  # somewhere inside or between the calls of the threads
            normal = n % 2 == 1
            sys.stdout.flush()
            during_calls += any(in_call)
            pid = os.fork()
            if pid == 0:
                child(calls, expected, normal)
            alive[pid] = (time.monotonic(), normal)
            if (n + 1) % 500 == 0:
                print(f"{n + 1} forks, {time.monotonic() - started:.0f} s: {outcome}", flush=True)
        while alive:
            reap(block=False)
            time.sleep(0.01)
    finally:
        # Also on the way out of a failure: no child left behind, and the
        # threads out of their calls before the interpreter exits.
        if os.getpid() == parent:
            for pid in alive:
                os.kill(pid, signal.SIGKILL)
            stop.set()
            for t in threads:
                t.join()
    print(
        f"{args.forks} forks in {time.monotonic() - started:.0f} s while {CALL_THREADS} threads made parallel calls "
        f"({during_calls} forks inside a call; {sum(checked)} parent calls checked): {outcome}; "
        f"exits checked: os._exit {by_exit[False]}, "
        f"normal {by_exit[True]}; parent answers wrong: {len(parent_wrong)}"
    )
    bad = outcome["wrong"] + outcome["failed"] + outcome["hung"] + outcome["signalled"] + len(parent_wrong)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
