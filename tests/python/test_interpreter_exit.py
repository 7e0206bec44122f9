"""The interpreter exits while daemon threads are inside calls that release
the interpreter lock: the process ends with the main thread's status."""
import subprocess
import sys
import textwrap

import pytest

# Each case makes `work`, a call of a few milliseconds that spends nearly all
# of them without the interpreter lock, so that a thread looping on it asks
# for the lock back while the interpreter finalizes.
CASES = {
    "plain call": """
        text = "The quick brown fox jumps over the lazy dog. " * 200000
        work = lambda: v.quality.count_chars(text)
    """,
    "pool-backed call": """
        texts = ["alpha beta gamma delta epsilon %d zeta eta theta" % (i % 97) for i in range(40000)]
        work = lambda: v.ctfidf.class_tfidf(texts, [i % 8 for i in range(len(texts))], 8, 1, 2, 10)
    """,
    "pool-backed batch query": """
        tok = v.tokenizer.Tokenizer()
        docs = ["alpha beta gamma delta %d epsilon zeta" % (i % 501) for i in range(50000)]
        index = v.structures.InvertedIndex.build_from_texts(list(range(len(docs))), docs, tok)
        queries = [["alpha", "beta", str(i % 501)] for i in range(8)]
        work = lambda: index.query_bm25_batch(queries, 1)
    """,
    "call building a large result": """
        text = "The quick brown fox jumps over the lazy dog. " * 100000
        work = lambda: v.tokenizer.tokenize_words(text)
    """,
}

SCRIPT = """
import threading, time
import vesk_nlp_core as v
{setup}
inside = threading.Event()
def loop():
    work()
    while True:
        inside.set()
        work()
for _ in range(2):
    threading.Thread(target=loop, daemon=True).start()
inside.wait()
time.sleep(0.05)
print("main thread done")
"""


@pytest.mark.parametrize("case", CASES)
def test_daemon_threads_inside_calls_let_the_process_exit(case):
    script = SCRIPT.format(setup=textwrap.dedent(CASES[case]))
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, cwd="/", timeout=120)
        assert (out.returncode, out.stdout, out.stderr) == (0, "main thread done\n", "")
