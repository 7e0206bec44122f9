"""How long a fork waits while another thread is inside a long call.

For each of four long calls (ranking long choices by their longest common
substring, an index built from millions of texts, class-based TF-IDF over
hundreds of thousands of texts, a batch of millions of BM25 queries), a thread
runs the call over and over while the main thread forks at random moments
(so that forks meet every phase of the call) and measures: the time os.fork()
takes (and of it the fork itself: from the interpreter's start of the fork
to the child's first line), the time a fork-context multiprocessing.Pool(4) takes to start and
answer, and the longest pause of a pure-Python thread that ticks every
millisecond meanwhile. Prints the longest of each per call and exits with
status 1 when one passes its limit (--fork-limit, --pool-limit,
--pause-limit).

    taskset -c 0-2 python tests/soak/fork_latency.py

--scale shrinks every input (0.1 builds in seconds, for a quick look).
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import random
import struct
import sys
import threading
import time
import warnings

from vesk_nlp_core.algorithms import most_similar
from vesk_nlp_core.ctfidf import class_tfidf
from vesk_nlp_core.structures import InvertedIndex
from vesk_nlp_core.tokenizer import Tokenizer


def words(rng: random.Random, count: int) -> list[str]:
    return ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(count)]


def make_calls(scale: float):
    rng = random.Random(7)
    vocabulary = words(rng, 20000)

    def n(count: int) -> int:
        return max(1, int(count * scale))

    def text(length: int) -> str:
        return " ".join(rng.choices(vocabulary, k=length))

    query = "".join(rng.choices("abcd", k=2000))
    choices = ["".join(rng.choices("abcd", k=2000)) for _ in range(n(60000))]
    short_texts = [text(rng.randint(5, 15)) for _ in range(n(1_500_000))]
    ids = list(range(len(short_texts)))
    long_texts = [text(150) for _ in range(n(360_000))]
    classes = [rng.randrange(50) for _ in long_texts]
    tokenizer = Tokenizer(lowercase=True)
    index = InvertedIndex.build_from_texts(ids[: n(200_000)], short_texts[: n(200_000)], tokenizer)
    queries = [rng.choices(vocabulary, k=3) for _ in range(n(3_000_000))]
    return {
        "most_similar, longest-common-substring": lambda: most_similar(query, choices, "longest-common-substring", 5),
        "InvertedIndex.build_from_texts": lambda: InvertedIndex.build_from_texts(ids, short_texts, tokenizer),
        "class_tfidf, n-grams 1-3": lambda: class_tfidf(long_texts, classes, 50, 1, 3, 10),
        "InvertedIndex.query_bm25_batch": lambda: index.query_bm25_batch(queries, 10),
    }


def answer(x: int) -> int:
    return x * x


class Loop:
    """Runs `call` over and over on a thread of its own until stopped."""

    def __init__(self, call) -> None:
        self.calls = 0
        self.running = threading.Event()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, args=(call,), daemon=True)
        self.thread.start()

    def _run(self, call) -> None:
        while not self.stopping:
            self.running.set()
            call()
            self.calls += 1

    def stop(self) -> None:
        self.stopping = True
        self.thread.join()


class Heartbeat:
    """A pure-Python thread ticking every millisecond; keeps its longest gap."""

    def __init__(self) -> None:
        self.longest = 0.0
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self) -> None:
        last = time.monotonic()
        while not self.stopping:
            time.sleep(0.001)
            now = time.monotonic()
            self.longest = max(self.longest, now - last)
            last = now

    def stop(self) -> float:
        self.stopping = True
        self.thread.join()
        return self.longest


# When the interpreter starts a fork: from there to the child's first line is
# what the fork itself takes, apart from the waits for the interpreter lock
# before and after it, which a call holding the lock to read its arguments or
# build its results causes with or without a fork.
_fork_started = [0.0]
os.register_at_fork(before=lambda: _fork_started.__setitem__(0, time.monotonic()))


def timed_fork() -> tuple[float, float]:
    """os.fork() as a whole, and the fork itself."""
    read, write = os.pipe()
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.write(write, struct.pack("d", time.monotonic()))
        os._exit(0)
    took = time.monotonic() - start
    os.close(write)
    (child_runs,) = struct.unpack("d", os.read(read, 8))
    os.close(read)
    os.waitpid(pid, 0)
    return took, child_runs - _fork_started[0]


def timed_pool() -> float:
    start = time.monotonic()
    with multiprocessing.get_context("fork").Pool(4) as pool:
        assert pool.map(answer, range(8)) == [answer(x) for x in range(8)]
    return time.monotonic() - start


def measure(call, seconds: float, rng: random.Random) -> dict:
    """Forks at random moments for `seconds` while `call` runs over and over,
    so that the forks meet every phase of the call; a pool starts after every
    fifth fork."""
    loop = Loop(call)
    loop.running.wait()
    beat = Heartbeat()
    forks, inside, pools = [], [], []
    end = time.monotonic() + seconds
    while time.monotonic() < end or not forks:
        time.sleep(rng.uniform(0.05, 0.5))
        whole, itself = timed_fork()
        forks.append(whole)
        inside.append(itself)
        if len(forks) % 5 == 1:
            pools.append(timed_pool())
    pause = beat.stop()
    calls = loop.calls
    loop.stop()
    return {"forks": len(forks), "fork": max(forks), "itself": max(inside), "pool": max(pools), "pause": pause,
            "calls": calls}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--seconds", type=float, default=20.0, help="how long to fork during each call")
    parser.add_argument("--fork-limit", type=float, default=0.5)
    parser.add_argument("--pool-limit", type=float, default=2.0)
    parser.add_argument("--pause-limit", type=float, default=0.5)
    args = parser.parse_args()
    warnings.filterwarnings("ignore", "This process .* is multi-threaded", DeprecationWarning)
    calls = make_calls(args.scale)
    rng = random.Random(11)
    failed = False
    print(f"{'call':42} {'forks':>6} {'longest os.fork()':>18} {'of it the fork':>15} {'longest Pool(4)':>16} "
          f"{'longest pause':>14} {'calls done':>11}")
    for name, call in calls.items():
        m = measure(call, args.seconds, rng)
        over = m["fork"] > args.fork_limit or m["pool"] > args.pool_limit or m["pause"] > args.pause_limit
        failed |= over
        print(f"{name:42} {m['forks']:6} {m['fork']:17.3f}s {m['itself']:14.3f}s {m['pool']:15.3f}s "
              f"{m['pause']:13.3f}s {m['calls']:11}"
              f"{'  OVER A LIMIT' if over else ''}", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
