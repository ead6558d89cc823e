#!/usr/bin/python3
"""vexlan.dask on 2 and 4 local worker processes against engine.pipe over the same texts.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/dask_bench.py [--data build/trimel]

The texts are the licence texts Debian ships (/usr/share/common-licenses, in name order,
repeated to --bytes), cut into documents of about --document-bytes at paragraph ends; the domain
is compiled here from a few rules and a lexicon of words those texts use. Every road must find
the same number of concepts, or the figures mean nothing and the script fails.

Dask's figures come in three: starting the cluster, the first run (each worker builds its engine
and loads the domain) and the median of the runs after it (the engines kept).
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

RULES = r"""
lexicon:{ licence, license, software, program, warranty, copyright, source code, patent,
          distribution, modification, notice, author, holder }=Term;
rule:{ <"Copyright"> ( <"\("> <"C"> <"\)"> | <"©"> )? ( <"([0-9]){4}"> )? }=CopyrightNotice;
rule:{ <+init-cap> <"Software"> <"Foundation"> }=Organisation@(kind="foundation");
rule:{ <"version"> { <"([0-9])+"> }=Number }=Version;
rule:{ Term <"of"> <"the"> Term }=TermPair;
"""


def licence_prose(size):
    folder = "/usr/share/common-licenses"
    one = ""
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                one += f.read() + "\n\n"
    text = one * (size // len(one) + 1)
    return text[:size]


def documents(text, size):
    out, current = [], []
    length = 0
    for paragraph in text.split("\n\n"):
        current.append(paragraph)
        length += len(paragraph) + 2
        if length >= size:
            out.append("\n\n".join(current))
            current, length = [], 0
    if current:
        out.append("\n\n".join(current))
    return out


def seconds(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", help="language data folder (default: the package's own)")
    parser.add_argument("--bytes", type=int, default=3_000_000)
    parser.add_argument("--document-bytes", type=int, default=4000)
    parser.add_argument("--workers", default="2,4", help="Dask worker processes, comma-separated")
    parser.add_argument("--pipe", default="1,2,4", help="engine.pipe's n_process values")
    parser.add_argument("--partitions-per-worker", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3, help="warm runs of each road")
    arguments = parser.parse_args()

    import dask.bag as db
    from distributed import Client, LocalCluster

    import vexlan
    import vexlan.dask as vd

    texts = documents(licence_prose(arguments.bytes), arguments.document_bytes)
    megabytes = sum(len(t.encode("utf-8")) for t in texts) / 1e6
    folder = tempfile.mkdtemp(prefix="vexlan-dask-bench-")
    with open(os.path.join(folder, "rules.vex"), "w", encoding="utf-8") as f:
        f.write(RULES)
    domain = os.path.join(folder, "rules.dom")
    engine = vexlan.Engine(data=arguments.data)
    engine.compile(os.path.join(folder, "rules.vex"), output=domain)
    print("%d documents, %.2f MB, data %s" % (len(texts), megabytes, engine.data))
    print("%-28s %10s %10s %10s %9s" % ("road", "start s", "first s", "warm s", "MB/s"))

    counts = {}
    pipe_seconds = {}
    loaded = engine.load_domain(domain)
    for n in [int(v) for v in arguments.pipe.split(",") if v]:
        runs = []
        for _ in range(arguments.repeat):
            took, count = seconds(lambda: sum(
                len(d.concepts) for d in engine.pipe(texts, [loaded], n_process=n, batch_size=16)))
            runs.append(took)
        counts["pipe %d" % n] = count
        pipe_seconds[n] = statistics.median(runs)
        print("%-28s %10s %10s %10.2f %9.2f" % ("engine.pipe n_process=%d" % n, "-", "-",
                                                pipe_seconds[n], megabytes / pipe_seconds[n]))
        sys.stdout.flush()

    for n in [int(v) for v in arguments.workers.split(",") if v]:
        took_start, cluster = seconds(lambda: LocalCluster(
            n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None))
        with cluster, Client(cluster) as client:
            bag = db.from_sequence(texts, npartitions=n * arguments.partitions_per_worker)

            def settled():
                # The same graph again gets its keys from memory while the scheduler has not yet
                # released them: each run starts from an empty scheduler.
                while client.run_on_scheduler(lambda dask_scheduler: len(dask_scheduler.tasks)):
                    time.sleep(0.05)

            def run():
                settled()
                records = vd.analyse(bag, [domain], data=arguments.data, client=client).compute()
                errors = [r["error"] for r in records if r["error"]]
                if errors:
                    raise SystemExit("documents failed: %s" % errors[:3])
                return len(records)

            first, count = seconds(run)
            warm_runs = [seconds(run) for _ in range(arguments.repeat)]
            warm = statistics.median(took for took, _ in warm_runs)
            counts["dask %d" % n] = count
            counts.update(("dask %d warm %d" % (n, i), c) for i, (_, c) in enumerate(warm_runs))
            line = "%-28s %10.2f %10.2f %10.2f %9.2f" % ("vexlan.dask %d workers" % n, took_start,
                                                         first, warm, megabytes / warm)
            if n in pipe_seconds:
                line += "   pipe/dask at %d: %.2f" % (n, pipe_seconds[n] / warm)
            print(line)
            sys.stdout.flush()

    if len(set(counts.values())) != 1:
        raise SystemExit("the roads found different numbers of concepts: %s" % counts)
    print("concepts found by every road: %d" % next(iter(counts.values())))


if __name__ == "__main__":
    main()
