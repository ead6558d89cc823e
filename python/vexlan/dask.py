"""Analysis and domains over Dask collections of texts.

`analyse` turns a `dask.bag.Bag` of texts, or a column of a `dask.dataframe.DataFrame`, into
records: one per concept found (``output="concepts"``) or one per document holding its result
JSON (``output="documents"``). Records are plain dicts, ready for `Bag.to_dataframe`,
`to_dataframe` here (typed columns) or JSON Lines (`bag.map(json.dumps).to_textfiles(...)`).

Each worker process builds one engine per (data folder, options) the first time a task needs
it and keeps it, with the domains it loaded, for the tasks that follow; nothing heavier than
texts and records crosses the network. Domains are shipped by default: the client reads each
.dom file once, the bytes travel to each worker once (a single graph key the tasks depend on)
and are written to the worker's local folder, so workers need no shared file system. With
``ship_domains=False`` the workers open the paths as given, for a cluster that shares one.

A document that fails (not a text, not UTF-8, refused by the engine) gives a record carrying
the error, and the rest of its partition goes on; an engine or a domain that cannot be loaded
fails the computation with the engine's message, as no document of that run could be right.
"""

import atexit
import errno
import glob
import hashlib
import os
import threading

import dask
import dask.bag as db

import vexlan

CONCEPT_COLUMNS = ("id", "concept", "start", "end", "text", "attributes", "error")
DOCUMENT_COLUMNS = ("id", "json", "error")
_OUTPUTS = {"concepts": CONCEPT_COLUMNS, "documents": DOCUMENT_COLUMNS}


class _Domain:
    """A domain as the workers get it: its bytes (shipped) or its path (shared file system).

    `name` is the path the caller gave, kept for messages: a worker's copy has a name of its own.
    """

    __slots__ = ("name", "digest", "content", "path")

    def __init__(self, name, digest, content=None, path=None):
        self.name = name
        self.digest = digest
        self.content = content
        self.path = path

    def __getstate__(self):
        return (self.name, self.digest, self.content, self.path)

    def __setstate__(self, state):
        self.name, self.digest, self.content, self.path = state

    def __dask_tokenize__(self):
        return ("vexlan-domain", self.name, self.digest, self.path)


def _domain_of(path, ship):
    if not isinstance(path, (str, os.PathLike)):
        # A loaded domain belongs to one engine in one process: the workers load their own.
        raise TypeError("domains are paths of .dom files, not %s" % type(path).__name__)
    name = os.fspath(path)
    if not ship:
        # The workers see the cluster's file system, which the client may not see: they check it.
        return _Domain(name, None, path=name)
    if not os.path.isfile(name):
        raise FileNotFoundError(errno.ENOENT, "domain file not found", name)
    with open(name, "rb") as f:
        content = f.read()
    return _Domain(name, hashlib.sha256(content).hexdigest(), content=content)


# --- the worker side: one engine per process, each domain loaded once -------------------------

_lock = threading.Lock()
_engines = {}  # engine key -> vexlan.Engine
_domains = {}  # (engine key, domain key) -> vexlan.Domain
_folder = None  # where this process writes the domains it received
_prepared = set()  # tokens of the preparations run in this process


def _engine_key(data, options):
    return (None if data is None else os.fspath(data),
            tuple(sorted((k, repr(v)) for k, v in options.items())))


def _engine(data, options):
    key = _engine_key(data, options)
    with _lock:
        engine = _engines.get(key)
        if engine is None:
            engine = vexlan.Engine(data=data, **options)
            _engines[key] = engine
    return key, engine


def _local_folder():
    global _folder
    if _folder is None:
        import tempfile

        try:
            from distributed import get_worker

            # The worker removes its local folder, and so the domains, when it closes.
            base = get_worker().local_directory
        except (ImportError, ValueError):
            base = None
        _folder = tempfile.mkdtemp(prefix="vexlan-domains-", dir=base)
    return _folder


def _domain_path(domain):
    if domain.path is not None:
        if not os.path.isfile(domain.path):
            raise FileNotFoundError(errno.ENOENT, "domain file not found on the worker",
                                    domain.path)
        return domain.path
    path = os.path.join(_local_folder(), domain.digest + ".dom")
    if not os.path.exists(path):
        partial = "%s.%d.part" % (path, threading.get_ident())
        with open(partial, "wb") as f:
            f.write(domain.content)
        os.replace(partial, path)
    return path


def _loaded(engine_key, engine, domain):
    if domain.path is not None:
        # A shared file may change between runs; its state is part of the key.
        status = os.stat(domain.path) if os.path.isfile(domain.path) else None
        domain_key = (domain.path, status and (status.st_mtime_ns, status.st_size))
    else:
        domain_key = domain.digest
    with _lock:
        loaded = _domains.get((engine_key, domain_key))
        if loaded is None:
            path = _domain_path(domain)
            try:
                loaded = engine.load_domain(path)
            except vexlan.Error as e:
                # The worker's copy has a name the caller never saw: the message names theirs.
                message = str(e).replace(path, domain.name)
                raise vexlan.Error("cannot load the domain %s: %s" % (domain.name, message)) from None
            _domains[(engine_key, domain_key)] = loaded
    return loaded


def forget(client=None):
    """Drops the engines and domains the workers keep (and this process's own)."""
    if client is not None:
        client.run(_forget_here)
    _forget_here()


def _forget_here():
    with _lock:
        _domains.clear()
        for engine in _engines.values():
            close = getattr(engine, "close", None)
            if close is not None:
                close()
        _engines.clear()


def _text_of(text):
    """The text to analyse, or the message of why the element is not one."""
    if isinstance(text, str):
        return text, None
    if isinstance(text, (bytes, bytearray, memoryview)):
        try:
            return bytes(text).decode("utf-8"), None
        except UnicodeDecodeError as e:
            return None, "not UTF-8: %s" % e
    if isinstance(text, BaseException):
        return None, _message(text)
    return None, "not a text: %s" % type(text).__name__


def _message(error):
    if isinstance(error, vexlan.Error):
        return str(error)
    return "%s: %s" % (type(error).__name__, error)


def _split(element, partition, index):
    """(id, text) of an element: a text, or an (id, text) pair."""
    if isinstance(element, (tuple, list)) and len(element) == 2:
        identifier, text = element
        if type(identifier).__module__ == "numpy":
            identifier = identifier.item()  # a dataframe's index: plain for JSON and pickle
        return identifier, text
    return (partition, index), element


def _concept_records(identifier, document):
    return [{"id": identifier, "concept": c.name, "start": c.start, "end": c.end, "text": c.text,
             "attributes": {k: list(v) for k, v in c.attributes.items()}, "error": None}
            for c in document.concepts]


def _error_record(identifier, output, message):
    record = dict.fromkeys(_OUTPUTS[output])
    record["id"] = identifier
    record["error"] = message
    return record


def _prepare(key, prepare):
    """Runs the caller's preparation once in this process, before any engine is made with it."""
    with _lock:
        if key in _prepared:
            return
        prepare()
        _prepared.add(key)


def _run_partition(elements, partition, setup, *domains):
    data, options, language, document_options, output, prepare = setup
    if prepare is not None:
        _prepare(*prepare)
    engine_key, engine = _engine(data, options)
    loaded = [_loaded(engine_key, engine, d) for d in domains]
    records = []
    for index, element in enumerate(elements):
        identifier, text = _split(element, partition, index)
        text, problem = _text_of(text)
        if problem is not None:
            records.append(_error_record(identifier, output, problem))
            continue
        document = None
        try:
            document = engine.analyse(text, language=language, **document_options)
            for domain in loaded:
                document = domain.run(document) or document
            if output == "concepts":
                records.extend(_concept_records(identifier, document))
            else:
                records.append({"id": identifier, "json": document.to_json(), "error": None})
        except Exception as e:  # one bad document must not lose its partition
            records.append(_error_record(identifier, output, _message(e)))
        finally:
            # The engine's side of a document is large; the records hold what is needed.
            close = getattr(document, "close", None)
            if close is not None:
                close()
    return records


# --- the client side ---------------------------------------------------------------------------

_own_client = None


def ensure_client(n_workers=None, **cluster_options):
    """The Dask client in use, else a new one on a `LocalCluster` of worker processes.

    The cluster this starts has one thread per worker (the engine's work is in the worker's
    process, so processes, not threads, share the machine out) and no dashboard unless asked
    for; it closes when the interpreter exits.
    """
    global _own_client
    from distributed import Client, LocalCluster, default_client

    try:
        return default_client()
    except ValueError:
        pass
    cluster_options.setdefault("threads_per_worker", 1)
    cluster_options.setdefault("processes", True)
    cluster_options.setdefault("dashboard_address", None)
    cluster = LocalCluster(n_workers=n_workers, **cluster_options)
    _own_client = Client(cluster)
    # Closed before the interpreter tears down, so that the workers stop rather than are killed.
    atexit.register(_close_own_client)
    return _own_client


def _close_own_client():
    global _own_client
    made, _own_client = _own_client, None
    if made is not None:
        cluster = made.cluster
        made.close()
        cluster.close()


def analyse(texts, domains=(), *, output="concepts", language="en", data=None, column="text",
            document_options=None, ship_domains=True, setup=None, client=None, **options):
    """Analyses every text of `texts` and runs `domains` (paths of .dom files) over it.

    `texts` is a bag whose elements are texts (str, or UTF-8 bytes) or (id, text) pairs, or a
    dataframe (its column `column`) or a series, whose index gives the ids. A plain text's id
    is (partition number, position in the partition). `data` and `options` make the engine as
    `vexlan.Engine(data, **options)` does, `language` and `document_options` each document as
    `engine.analyse` does. `setup`, a function of no arguments, runs once in each worker process
    before its first document: where the plug-in functions that the rules call are registered.

    Returns a bag of records for a bag, a dataframe of records (`to_dataframe`) for a dataframe
    or a series; nothing runs until it is computed. `client` is the client that will compute it;
    with none given and none in use, a `LocalCluster` is started (see `ensure_client`), and with
    ``client=False`` none is (the result is then computed with whatever scheduler dask picks).
    """
    if output not in _OUTPUTS:
        raise ValueError("output must be one of %s, not %r" % (", ".join(_OUTPUTS), output))
    if isinstance(domains, (str, bytes, os.PathLike)):
        domains = [domains]
    shipped = [_domain_of(d, ship_domains) for d in domains]
    frame = False
    if not isinstance(texts, db.Bag):
        import dask.dataframe as dd

        if isinstance(texts, dd.DataFrame):
            if column not in texts.columns:
                raise KeyError("the dataframe has no column %r" % column)
            texts = texts[column]
        if not isinstance(texts, dd.Series):
            raise TypeError("analyse takes a dask bag, dataframe or series, not %s"
                            % type(texts).__name__)
        texts = texts.to_bag(index=True)
        frame = True
    if setup is not None and not callable(setup):
        raise TypeError("setup must be a function of no arguments")
    if client is None:
        ensure_client()  # only once the arguments hold: a refused call starts no cluster
    # Keyed on the client: a function unpickled in each task is a new object every time.
    prepare = None if setup is None else (dask.base.tokenize(setup), setup)
    setup = (data, dict(options), language, dict(document_options or {}), output, prepare)
    # Each domain is one key of the graph: the scheduler sends its bytes to a worker once.
    domain_keys = [dask.delayed(d, pure=True) for d in shipped]
    run = dask.delayed(_run_partition, pure=True)
    parts = [run(p, i, setup, *domain_keys) for i, p in enumerate(texts.to_delayed())]
    records = db.from_delayed(parts)
    return to_dataframe(records, output) if frame else records


def to_dataframe(records, output="concepts"):
    """A bag of records as a dask dataframe with the same columns and types in every partition
    (start and end as nullable integers: an error record has none)."""
    import dask.dataframe as dd

    if output not in _OUTPUTS:
        raise ValueError("output must be one of %s, not %r" % (", ".join(_OUTPUTS), output))
    frame = dask.delayed(_frame, pure=True)
    return dd.from_delayed([frame(p, output) for p in records.to_delayed()],
                           meta=_frame([], output), verify_meta=False)


def _frame(records, output):
    import pandas as pd

    columns = _OUTPUTS[output]
    result = pd.DataFrame.from_records(list(records), columns=list(columns))
    result = result.astype({c: object for c in columns})
    if output == "concepts":
        result = result.astype({"start": "Int64", "end": "Int64"})
    return result


def read_files(paths, pattern="*.txt", *, recursive=False, npartitions=None, encoding="utf-8"):
    """A bag of (path, text) pairs, one per file, read by the workers.

    `paths` is a folder (its files matching `pattern`, in name order), a glob pattern, or a list
    of paths. The workers read the files, so they must see these paths. A file that cannot be
    read or decoded gives its error in place of the text, and `analyse` makes it an error
    record.
    """
    if isinstance(paths, (str, os.PathLike)):
        name = os.fspath(paths)
        if os.path.isdir(name):
            where = os.path.join(name, "**", pattern) if recursive else os.path.join(name, pattern)
            files = sorted(p for p in glob.glob(where, recursive=recursive) if os.path.isfile(p))
        else:
            files = sorted(glob.glob(name, recursive=recursive))
            if not files and not glob.has_magic(name):
                raise FileNotFoundError(errno.ENOENT, "no such file or folder", name)
    else:
        files = [os.fspath(p) for p in paths]
    if not files:
        return db.from_sequence([], npartitions=1)
    return db.from_sequence(files, npartitions=npartitions).map(_read, encoding)


def _read(path, encoding):
    try:
        with open(path, encoding=encoding) as f:
            return path, f.read()
    except (OSError, UnicodeDecodeError) as e:
        return path, e
