"""engine.pipe over about 3 MB of licence text at n_process 1, 2, 4 and 8: documents per
second and the speed-up against one thread, without and with a 1,000-rule domain.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/pipe_bench.py [--data DIR]
        [--size BYTES] [--document BYTES] [--repeats N] [--processes 1,2,4,8]

Each setting runs `--repeats` times and the best time counts (the machine's other load only
ever slows a run down). Beside each row, the C host (python_c_road) over the same documents on
as many threads sharing one engine: the scaling the engine itself reaches on this machine."""

import argparse
import os
import resource
import subprocess
import tempfile
import time

import road  # noqa: F401 - puts the build tree's package on the path
import vexlan


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def run(engine, documents, domains, n_process, batch_size, read_concepts):
    """(wall seconds, CPU seconds of the process) of one pass."""
    start, cpu = time.perf_counter(), cpu_seconds()
    for doc in engine.pipe(documents, domains=domains, n_process=n_process,
                           batch_size=batch_size):
        if read_concepts:
            for concept in doc.concepts:
                concept.attributes
    return time.perf_counter() - start, cpu_seconds() - cpu


def c_road(program, data, domain_file, documents_file, threads, read):
    """The best of two passes of the C host over the same documents on `threads` threads."""
    command = [str(program), data, domain_file, str(documents_file), "2", f"threads={threads}"]
    if read:
        command.append("json")
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    return min(float(line) for line in done.stdout.split())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", help="language data folder (default: the package's)")
    parser.add_argument("--size", type=int, default=3 << 20)
    parser.add_argument("--document", type=int, default=16 << 10)
    parser.add_argument("--batch-size", type=int, default=4)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--processes", default="1,2,4,8")
    args = parser.parse_args()

    text = road.licence_text(args.size)
    documents = road.split_documents(text, args.document)
    engine = vexlan.Engine(data=args.data) if args.data else vexlan.Engine()
    data = engine.data
    program = road.BUILD_DIR / "bench" / "python_c_road"
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "rules.vex")
        with open(source, "w", encoding="utf-8") as out:
            out.write(road.generated_rules())
        domain_file = os.path.join(folder, "rules.dom")
        engine.compile(source, output=domain_file)
        domain = engine.load_domain(domain_file)
        documents_file = os.path.join(folder, "documents.txt")
        with open(documents_file, "wb") as out:
            for document in documents:
                encoded = document.encode("utf-8")
                out.write(f"{len(encoded)}\n".encode() + encoded)

        print(f"data {data}; {len(text.encode()) / 1e6:.2f} MB in {len(documents)} documents of "
              f"~{args.document // 1024} KiB; batch_size {args.batch_size}; {os.cpu_count()} "
              f"CPUs; best of {args.repeats} (C host: best of 2); load average at the start "
              f"{os.getloadavg()}")
        # Warm the engine's caches (lexicons, the domain) before any timing.
        list(engine.pipe(documents[:4], domains=[domain]))
        # pipe reads each document's result (its sentences and concepts) on its workers; the C
        # host renders the result JSON of each.
        modes = (("analysis", [], False, "-"),
                 ("analysis + 1,000-rule domain", [domain], False, domain_file),
                 ("analysis + 1,000-rule domain, every concept's attributes read", [domain], True,
                  domain_file))
        for label, domains, read, c_domain in modes:
            print(f"\n{label}")
            # CPU/wall: how many cores the process kept busy on average, which shows what the
            # machine's other load left it.
            print(f"{'n_process':>9} {'seconds':>8} {'docs/s':>8} {'MB/s':>6} {'speed-up':>8} "
                  f"{'CPU/wall':>8} | {'C threads s':>11} {'C speed-up':>10}")
            base = c_base = None
            for n in [int(p) for p in args.processes.split(",")]:
                best, cpu = min(run(engine, documents, domains, n, args.batch_size, read)
                                for _ in range(args.repeats))
                c_best = c_road(program, data, c_domain, documents_file, n, True) \
                    if program.exists() else float("nan")
                base = base or best
                c_base = c_base or c_best
                print(f"{n:>9} {best:>8.3f} {len(documents) / best:>8.1f} "
                      f"{len(text.encode()) / best / 1e6:>6.2f} {base / best:>8.2f} "
                      f"{cpu / best:>8.2f} | {c_best:>11.3f} {c_base / c_best:>10.2f}")
    print(f"\nload average at the end: {os.getloadavg()}")
    engine.close()


if __name__ == "__main__":
    main()
