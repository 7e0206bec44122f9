"""A fork made while another thread is inside a long call waits for about one
item of that call, not for the whole call, and the call still answers."""
import multiprocessing
import os
import random
import threading
import time

import pytest

from vesk_nlp_core._native.algorithms import most_similar


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_a_fork_waits_for_an_item_of_a_long_call_not_for_the_call():
    rng = random.Random(5)
    query = "".join(rng.choices("abcd", k=1000))
    sample = ["".join(rng.choices("abcd", k=1000)) for _ in range(400)]
    start = time.monotonic()
    want = most_similar(query, sample, "longest-common-substring", 1)
    per_round = time.monotonic() - start
    # One call of about four seconds, over the same choices again and again.
    rounds = max(1, int(4.0 / max(per_round, 1e-4)))
    choices = sample * rounds

    started, done, answers = threading.Event(), threading.Event(), []

    def call():
        started.set()
        answers.append(most_similar(query, choices, "longest-common-substring", 1))
        done.set()

    thread = threading.Thread(target=call)
    thread.start()
    started.wait()
    time.sleep(0.3)
    took = []
    for _ in range(3):
        start = time.monotonic()
        pid = os.fork()
        if pid == 0:
            os._exit(0)
        took.append(time.monotonic() - start)
        assert os.waitpid(pid, 0)[1] == 0
    with multiprocessing.get_context("fork").Pool(2) as pool:
        assert pool.map(abs, [-1, -2]) == [1, 2]
    call_outlasted_the_forks = not done.is_set()
    thread.join()

    assert call_outlasted_the_forks, "the call ended before the forks were made: it shows nothing"
    # Waiting for the whole call would take seconds; an item takes about a millisecond.
    assert max(took) < 2.0, took
    # Equal similarities keep the order of the choices: the sample's best comes first.
    assert answers == [want]
