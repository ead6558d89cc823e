"""The binding's cost over the C interface: the same documents analysed and run through the
same 1,000-rule domain from Python (engine.analyse + domain.run) and from a C host
(python_c_road, built beside the benchmarks), in alternating passes; the best pass of each.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/overhead_bench.py [--data DIR]
        [--passes N]

Rows: small documents (about 2 KiB: the per-call cost shows) and large ones (about 64 KiB),
over the licence texts; then the same with the result read (Python: doc.concepts, parsed from
the result JSON; C: the result JSON rendered)."""

import argparse
import os
import pathlib
import subprocess
import tempfile
import time

import road
import vexlan


def python_pass(engine, domain, documents, read):
    start = time.perf_counter()
    for text in documents:
        doc = domain.run(engine.analyse(text))
        if read:
            doc.concepts
    return time.perf_counter() - start


def c_passes(program, data, domain_file, documents_file, passes, read):
    command = [str(program), str(data), str(domain_file), str(documents_file), str(passes)]
    if read:
        command.append("json")
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    return [float(line) for line in done.stdout.split()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", help="language data folder (default: the sample package)")
    parser.add_argument("--passes", type=int, default=5)
    parser.add_argument("--size", type=int, default=1 << 20)
    args = parser.parse_args()
    data = pathlib.Path(args.data or road.BUILD_DIR / "trimel").resolve()
    program = road.BUILD_DIR / "bench" / "python_c_road"
    if not program.exists():
        raise SystemExit(f"no {program}: build the target python_c_road")

    text = road.licence_text(args.size)
    engine = vexlan.Engine(data=data)
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        (folder / "rules.vex").write_text(road.generated_rules(), encoding="utf-8")
        domain_file = folder / "rules.dom"
        engine.compile(folder / "rules.vex", output=domain_file)
        domain = engine.load_domain(domain_file)
        print(f"data {data}; {len(text.encode()) / 1e6:.2f} MB of licence text; best of "
              f"{args.passes} passes each")
        print(f"{'documents':<28} {'C (s)':>8} {'Python (s)':>10} {'ratio':>6}")
        for label, size in (("~2 KiB", 2 << 10), ("~64 KiB", 64 << 10)):
            documents = road.split_documents(text, size)
            documents_file = folder / "documents.txt"
            with open(documents_file, "wb") as out:
                for document in documents:
                    encoded = document.encode("utf-8")
                    out.write(f"{len(encoded)}\n".encode() + encoded)
            for read in (False, True):
                python_pass(engine, domain, documents[:8], read)  # warm
                c_best, py_best = float("inf"), float("inf")
                for _ in range(args.passes):
                    c_best = min(c_best, min(c_passes(program, data, domain_file, documents_file,
                                                      2, read)))
                    py_best = min(py_best, python_pass(engine, domain, documents, read))
                name = f"{len(documents)} x {label}" + (", result read" if read else "")
                print(f"{name:<28} {c_best:>8.3f} {py_best:>10.3f} {py_best / c_best:>6.2f}")
    engine.close()


if __name__ == "__main__":
    main()
