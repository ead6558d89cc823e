"""engine.pipe: documents in input order on many threads, domains run, the GIL released while
the engine works, and threads sharing documents without racing in the engine."""

import sys
import threading
import time

import pytest

import vexlan


def numbered_texts(count):
    return [f"Text {i}: Dr. Smith{i % 7} came on Monday." for i in range(count)]


# (n_process, batch_size, number of texts)
PIPE_SHAPES = [(1, 1, 5), (1, 4, 9), (2, 1, 17), (2, 3, 40), (4, 7, 61), (8, 2, 33), (3, 100, 5),
               (4, 5, 0)]


@pytest.mark.parametrize("n_process,batch_size,count", PIPE_SHAPES)
def test_pipe_yields_in_input_order_with_the_domains_run(engine, sample_domain, n_process,
                                                         batch_size, count):
    texts = numbered_texts(count)
    domain = engine.load_domain(sample_domain)
    docs = list(engine.pipe(iter(texts), domains=[domain], n_process=n_process,
                            batch_size=batch_size))
    assert [d.text for d in docs] == texts
    expected = [[(c.name, c.start, c.end) for c in domain.run(engine.analyse(t)).concepts]
                for t in texts]
    assert [[(c.name, c.start, c.end) for c in d.concepts] for d in docs] == expected
    assert all(d.concepts_named("Doctor") for d in docs)


def test_pipe_takes_domain_paths_and_document_options(engine, sample_domain):
    docs = list(engine.pipe(["Dr. Smith came.", "On Monday."], domains=[str(sample_domain)],
                            n_process=2, id="same"))
    assert [d.id for d in docs] == ["same", "same"]
    assert [c.name for c in docs[0].concepts_named("Doctor")] == ["Doctor"]


def test_pipe_reads_its_input_lazily_and_stops_when_left(engine):
    taken = []

    def texts():
        for i in range(10_000):
            taken.append(i)
            yield f"Sentence {i}."

    pipe = engine.pipe(texts(), n_process=2, batch_size=4)
    first = [next(pipe) for _ in range(3)]
    assert [d.text for d in first] == ["Sentence 0.", "Sentence 1.", "Sentence 2."]
    # At most 2 * n_process batches in flight, and one more taken as the first is handed out.
    assert len(taken) <= (2 * 2 + 1) * 4
    pipe.close()


def test_a_failing_text_raises_at_its_place_after_the_documents_before_it(engine):
    texts = ["one.", "two.", b"\xff", "four."]
    pipe = engine.pipe(texts, n_process=2, batch_size=1)
    assert [next(pipe).text, next(pipe).text] == ["one.", "two."]
    with pytest.raises(vexlan.Error, match="UTF-8"):
        next(pipe)


def test_the_engine_releases_the_gil_while_it_analyses(engine):
    # While one thread is inside the engine, another Python thread runs on. The other thread
    # notes the time at each turn of a loop; were the GIL held through the call, the notes would
    # leave a gap as long as the call itself.
    from vexlan import _vexlan

    analyzer = engine._analyzer("en")
    text = "The old man walked to the market on Monday. " * 20_000
    times = {}
    done = threading.Event()

    def analyse():
        times["begin"] = time.perf_counter()
        _vexlan.analyze(analyzer, text, "")
        times["end"] = time.perf_counter()
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        gaps = []
        last = time.perf_counter()
        worker = threading.Thread(target=analyse)
        worker.start()
        while not done.is_set():
            now = time.perf_counter()
            if now - last > 1e-3:
                gaps.append((last, now))
            last = now
        worker.join()
        gaps.append((last, time.perf_counter()))
    finally:
        sys.setswitchinterval(interval)
    begin, end = times["begin"], times["end"]
    longest = max(min(b, end) - max(a, begin) for a, b in gaps)
    assert longest < 0.5 * (end - begin)


def test_threads_sharing_a_document_take_turns(engine, sample_domain):
    # The engine does not lock a document; the binding must, so that Python threads that share
    # one cannot race inside the engine.
    domain = engine.load_domain(sample_domain)
    doc = engine.analyse("Dr. Smith came on Monday. " * 200)
    failures = []

    def use():
        try:
            for _ in range(20):
                domain.run(doc)
                assert doc.to_json().startswith("{")
        except Exception as failure:  # noqa: BLE001 - reported below
            failures.append(failure)

    threads = [threading.Thread(target=use) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    assert len(doc.concepts_named("Doctor")) == 200


def test_closing_the_engine_while_threads_analyse_raises_or_finishes(vexlan_module, sample_data):
    engine = vexlan_module.Engine(data=sample_data)
    outcomes = []
    start = threading.Barrier(5)

    def analyse():
        start.wait()
        for _ in range(50):
            try:
                doc = engine.analyse("Dr. Smith came on Monday.")
                outcomes.append(len(doc.tokens))
            except vexlan.Error as failure:
                outcomes.append(str(failure))

    threads = [threading.Thread(target=analyse) for _ in range(4)]
    for thread in threads:
        thread.start()
    start.wait()
    while len(outcomes) < 20:
        pass
    engine.close()
    for thread in threads:
        thread.join()
    assert len(outcomes) == 200
    assert outcomes[:20] == [6] * 20
    assert all(o == 6 or "closed" in str(o) for o in outcomes), set(map(str, outcomes))
