"""vexlan: natural-language analysis from Python.

    import vexlan
    with vexlan.Engine() as engine:
        doc = engine.analyse("Dr. Smith came on Monday.")
        for token in doc:
            print(token.text, token.start, token.end, token.lemma, token.tag)
        engine.compile("rules.vex", output="rules.dom")
        domain = engine.load_domain("rules.dom")
        for concept in domain.run(doc).concepts:
            print(concept.name, concept.text, concept.attributes)

The package wraps the engine's C interface (`vexlan._vexlan`). Offsets are given both as
character offsets into the Python string (`start`, `end`: `doc.text[t.start:t.end]` is the
token's text) and as byte offsets into its UTF-8 form (`byte_start`, `byte_end`), the ends
exclusive. Everything the engine reports as a failure raises `vexlan.Error` with its message.
"""

from __future__ import annotations

import bisect
import collections
import concurrent.futures
import functools
import gc
import itertools
import json
import os
import threading
import weakref
from typing import Any, Dict, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Union

from . import _vexlan
from ._vexlan import Error

__version__ = "0.1.0"
Error.__module__ = __name__

__all__ = [
    "Engine",
    "Document",
    "Sentence",
    "Token",
    "Span",
    "Reading",
    "Concept",
    "Domain",
    "CompileResult",
    "Diagnostic",
    "RuleTest",
    "Error",
    "CompileError",
]


class CompileError(Error):
    """A compilation that failed: `.diagnostics` holds its reports, `.result` the whole
    CompileResult (with the rule tests' outcomes)."""

    def __init__(self, message: str, diagnostics: Sequence["Diagnostic"] = (), result=None):
        super().__init__(message)
        self.diagnostics = list(diagnostics)
        self.result = result


# ---- options -----------------------------------------------------------------------------


def _option_value(key: str, value: Any) -> str:
    # The engine's options are JSON objects whose values are all strings.
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return str(value)
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    if isinstance(value, str):
        return value
    raise TypeError(f"option {key!r}: a str, bool, number or path, not {type(value).__name__}")


def _options_json(options: Dict[str, Any]) -> str:
    values = {str(k): _option_value(str(k), v) for k, v in options.items() if v is not None}
    return json.dumps(values) if values else ""


def _language_name(language: str) -> str:
    """The analyzer's language name for a two-letter code ("en") or a name ("english")."""
    if not isinstance(language, str) or not language:
        raise TypeError(f"language must be a non-empty str, not {language!r}")
    return _language_name_of(language)


@functools.lru_cache(maxsize=64)
def _language_name_of(language: str) -> str:
    if len(language) == 2:
        name = _vexlan.language_longname(language.lower())
        if not name or name == "not-supported":
            raise Error(f"unknown language code: {language!r}")
        return name
    return language.lower()


def _text_of(text: Union[str, bytes]) -> str:
    if isinstance(text, str):
        return text
    if isinstance(text, (bytes, bytearray, memoryview)):
        try:
            return bytes(text).decode("utf-8")
        except UnicodeDecodeError as failure:
            raise Error(
                f"the text is not valid UTF-8 (byte {failure.start}: {failure.reason})"
            ) from None
    raise TypeError(f"a text must be str or bytes, not {type(text).__name__}")


# ---- results -----------------------------------------------------------------------------


class Reading(NamedTuple):
    """One reading of a token: its stem and part of speech, further tags, and for a compound
    the readings of its parts."""

    stem: str
    pos: str
    tags: tuple = ()
    parts: tuple = ()

    @classmethod
    def _from_json(cls, item: list) -> "Reading":
        stem = item[0] if len(item) > 0 else ""
        pos = item[1] if len(item) > 1 else ""
        tags = []
        parts: tuple = ()
        for extra in item[2:]:
            if isinstance(extra, list):
                parts = tuple(cls._from_json(p) for p in extra if isinstance(p, list))
            else:
                tags.append(extra)
        return cls(stem, pos, tuple(tags), parts)

    def to_list(self) -> list:
        out = [self.stem, self.pos, *self.tags]
        if self.parts:
            out.append([p.to_list() for p in self.parts])
        return out


class Token:
    """A token: `text` (as the document's text has it), `literal` (as the engine read it, e.g.
    normalised), `start`/`end` (characters), `byte_start`/`byte_end`, `properties`,
    `readings` (most likely first), `lemma` and `tag` (the chosen reading's stem and part of
    speech), `i` (its index in the document) and `sentence`."""

    __slots__ = ("doc", "i", "literal", "start", "end", "byte_start", "byte_end", "properties",
                 "_readings", "sentence_index")

    def __init__(self, doc, i, literal, start, end, byte_start, byte_end, properties, readings,
                 sentence_index):
        self.doc = doc
        self.i = i
        self.literal = literal
        self.start = start
        self.end = end
        self.byte_start = byte_start
        self.byte_end = byte_end
        self.properties = properties
        # The engine's lists until first asked for: most readers never look at most readings.
        self._readings = readings
        self.sentence_index = sentence_index

    @property
    def readings(self) -> List[Reading]:
        readings = self._readings
        if readings and not isinstance(readings[0], Reading):
            readings = self._readings = [Reading._from_json(r) for r in readings]
        return readings

    @property
    def text(self) -> str:
        return self.doc.text[self.start:self.end]

    @property
    def lemma(self) -> Optional[str]:
        readings = self._readings
        if not readings:
            return None
        first = readings[0]
        return first[0] if first else None

    @property
    def tag(self) -> Optional[str]:
        readings = self._readings
        if not readings:
            return None
        first = readings[0]
        return first[1] if len(first) > 1 else None

    @property
    def sentence(self) -> "Sentence":
        return self.doc.sentences[self.sentence_index]

    def has_property(self, name: str) -> bool:
        return name in self.properties

    def __len__(self) -> int:
        return self.end - self.start

    def __str__(self) -> str:
        return self.text

    def __repr__(self) -> str:
        return f"<Token {self.text!r} {self.start}-{self.end} {self.tag}>"

    def to_dict(self) -> dict:
        return {
            "i": self.i,
            "text": self.text,
            "literal": self.literal,
            "start": self.start,
            "end": self.end,
            "byte_start": self.byte_start,
            "byte_end": self.byte_end,
            "properties": list(self.properties),
            "readings": [r.to_list() for r in self.readings],
            "lemma": self.lemma,
            "tag": self.tag,
            "sentence": self.sentence_index,
        }


class Span:
    """Tokens `first` up to `last` (exclusive) of a document, sliced like a list."""

    __slots__ = ("doc", "first", "last")

    def __init__(self, doc: "Document", first: int, last: int):
        self.doc = doc
        self.first = first
        self.last = max(first, last)

    @property
    def tokens(self) -> List[Token]:
        return self.doc.tokens[self.first:self.last]

    @property
    def start(self) -> int:
        tokens = self.doc.tokens
        return tokens[self.first].start if self.first < self.last else self._edge()

    @property
    def end(self) -> int:
        tokens = self.doc.tokens
        return tokens[self.last - 1].end if self.first < self.last else self._edge()

    @property
    def byte_start(self) -> int:
        return self.doc.tokens[self.first].byte_start if self.first < self.last else 0

    @property
    def byte_end(self) -> int:
        return self.doc.tokens[self.last - 1].byte_end if self.first < self.last else 0

    def _edge(self) -> int:
        tokens = self.doc.tokens
        return tokens[self.first].start if self.first < len(tokens) else len(self.doc.text)

    @property
    def text(self) -> str:
        return self.doc.text[self.start:self.end] if self.first < self.last else ""

    @property
    def concepts(self) -> List["Concept"]:
        """The concepts that lie within the span."""
        start, end = self.start, self.end
        return [c for c in self.doc.concepts if c.start >= start and c.end <= end and
                self.first < self.last]

    def __len__(self) -> int:
        return self.last - self.first

    def __iter__(self) -> Iterator[Token]:
        return iter(self.tokens)

    def __getitem__(self, index):
        if isinstance(index, slice):
            first, last, step = index.indices(len(self))
            if step != 1:
                raise ValueError("a span is sliced with step 1 only")
            return Span(self.doc, self.first + first, self.first + last)
        return self.tokens[index]

    def __str__(self) -> str:
        return self.text

    def __repr__(self) -> str:
        return f"<Span {self.text!r}>"


class Sentence(Span):
    """A sentence: a span with its `attributes` (e.g. {"header": ["true"]}) and `concepts`."""

    __slots__ = ("index", "_start", "_end", "byte_start_", "byte_end_", "attributes",
                 "_concepts")

    def __init__(self, doc, index, first, last, start, end, byte_start, byte_end, attributes):
        super().__init__(doc, first, last)
        self.index = index
        self._start = start
        self._end = end
        self.byte_start_ = byte_start
        self.byte_end_ = byte_end
        self.attributes = attributes
        self._concepts: List[Concept] = []

    start = property(lambda self: self._start)  # type: ignore[assignment]
    end = property(lambda self: self._end)  # type: ignore[assignment]
    byte_start = property(lambda self: self.byte_start_)  # type: ignore[assignment]
    byte_end = property(lambda self: self.byte_end_)  # type: ignore[assignment]

    @property
    def text(self) -> str:
        return self.doc.text[self._start:self._end]

    @property
    def concepts(self) -> List["Concept"]:
        return list(self._concepts)

    def __repr__(self) -> str:
        return f"<Sentence {self.index} {self._start}-{self._end}>"

    def to_dict(self) -> dict:
        return {
            "start": self._start,
            "end": self._end,
            "byte_start": self.byte_start_,
            "byte_end": self.byte_end_,
            "first_token": self.first,
            "last_token": self.last,
            "attributes": {k: list(v) for k, v in self.attributes.items()},
        }


class Concept:
    """A concept the rules (or the lexicons) found: `name`, `start`/`end` (characters),
    `byte_start`/`byte_end`, `text`, `attributes` (name -> list of values) and `sentence`."""

    __slots__ = ("doc", "name", "start", "end", "byte_start", "byte_end", "attributes",
                 "sentence_index", "first_token")

    def __init__(self, doc, name, start, end, byte_start, byte_end, attributes, sentence_index,
                 first_token):
        self.doc = doc
        self.name = name
        self.start = start
        self.end = end
        self.byte_start = byte_start
        self.byte_end = byte_end
        self.attributes = attributes
        self.sentence_index = sentence_index
        self.first_token = first_token

    @property
    def text(self) -> str:
        return self.doc.text[self.start:self.end]

    @property
    def sentence(self) -> Sentence:
        return self.doc.sentences[self.sentence_index]

    @property
    def span(self) -> Span:
        """The tokens the concept covers."""
        starts = self.doc._token_byte_ends()
        last = bisect.bisect_left(starts, self.byte_end, lo=self.first_token)
        return Span(self.doc, self.first_token, min(last + 1, len(starts)))

    def attribute(self, name: str, default: Optional[str] = None) -> Optional[str]:
        """The first value of an attribute."""
        values = self.attributes.get(name)
        return values[0] if values else default

    def __repr__(self) -> str:
        return f"<Concept {self.name} {self.start}-{self.end} {self.text!r}>"

    def __eq__(self, other) -> bool:
        if not isinstance(other, Concept):
            return NotImplemented
        return (self.name, self.byte_start, self.byte_end, self.attributes) == (
            other.name, other.byte_start, other.byte_end, other.attributes)

    def __hash__(self) -> int:
        return hash((self.name, self.byte_start, self.byte_end))

    def to_dict(self) -> dict:
        return {
            "name": self.name,
            "start": self.start,
            "end": self.end,
            "byte_start": self.byte_start,
            "byte_end": self.byte_end,
            "text": self.text,
            "attributes": {k: list(v) for k, v in self.attributes.items()},
            "sentence": self.sentence_index,
        }


class _Parsed:
    # The sentences and concepts come first (the engine's result read in C++); the tokens only
    # when asked for, as they are most of the result.
    __slots__ = ("sentences", "concepts", "token_count", "tokens", "byte_ends")

    def __init__(self):
        self.sentences: List[Sentence] = []
        self.concepts: List[Concept] = []
        self.token_count = 0
        self.tokens: Optional[List[Token]] = None
        self.byte_ends: Optional[List[int]] = None


class Document:
    """An analysed text. `doc.text`, `doc.sentences`, `doc.tokens`, `doc.concepts`,
    `doc.metadata`, `doc.language`, `doc.id`; `len(doc)` tokens, `doc[i]` a token, `doc[i:j]`
    a span; `to_json()` the engine's result JSON, `to_dict()` plain Python data.

    The results are read from the engine when first asked for, and again after a domain ran.
    A document pickles as data: the copy has its results but no engine to run domains with."""

    def __init__(self, handle, text: str, engine: Optional["Engine"] = None):
        self._handle = handle
        self.text = text
        self._engine = engine
        self._lock = threading.RLock()
        self._json: Optional[bytes] = None
        self._metadata_json: Optional[bytes] = None
        self._parsed: Optional[_Parsed] = None
        self._language: Optional[str] = None
        self._id: Optional[str] = None
        self._offsets = None

    # -- what the engine holds

    def _require_handle(self):
        if self._handle is None:
            raise Error("the document has no engine document (it was unpickled or closed)")
        return self._handle

    def _raw_json(self) -> bytes:
        with self._lock:
            if self._json is None:
                self._json = _vexlan.result_json(self._require_handle())
            return self._json

    def _changed(self) -> None:
        # A domain ran: what was read before is stale.
        with self._lock:
            self._json = None
            self._metadata_json = None
            self._parsed = None

    @property
    def language(self) -> str:
        if self._language is None:
            self._language = _vexlan.result_language(self._require_handle()).decode(
                "utf-8", "replace")
        return self._language

    @property
    def id(self) -> str:
        if self._id is None:
            self._id = _vexlan.result_id(self._require_handle()).decode("utf-8", "replace")
        return self._id

    @property
    def metadata(self) -> dict:
        with self._lock:
            if self._metadata_json is None:
                self._metadata_json = _vexlan.metadata_json(self._require_handle())
            return json.loads(self._metadata_json or b"{}")

    def to_json(self) -> str:
        """The engine's result JSON (byte offsets)."""
        return self._raw_json().decode("utf-8")

    # -- offsets

    def _char_offset(self):
        if self._offsets is None:
            if self.text.isascii():
                self._offsets = lambda b: b
            else:
                table = memoryview(_vexlan.char_offsets(self.text.encode("utf-8"))).cast("I")
                limit = len(table) - 1

                def convert(b, table=table, limit=limit):
                    return table[b if b < limit else limit]

                self._offsets = convert
        return self._offsets

    # -- parsed results

    def _results(self) -> _Parsed:
        with self._lock:
            if self._parsed is None:
                self._parsed = self._outline(self._raw_json())
            return self._parsed

    def _outline(self, raw: bytes) -> _Parsed:
        out = _Parsed()
        char = self._char_offset()
        sentences, concepts, out.token_count = _vexlan.result_outline(raw)
        for index, (begin, end, first, last, attributes) in enumerate(sentences):
            out.sentences.append(Sentence(self, index, first, last, char(begin), char(end),
                                          begin, end, attributes))
        for sentence_index, begin, end, name, attributes, first in concepts:
            concept = Concept(self, name, char(begin), char(end), begin, end, attributes,
                              sentence_index, first)
            out.concepts.append(concept)
            out.sentences[sentence_index]._concepts.append(concept)
        return out

    def _tokens(self) -> List[Token]:
        parsed = self._results()
        with self._lock:
            if parsed.tokens is None:
                raw = self._raw_json()
                # The result is a tree of many small lists: without cyclic collections running
                # over them as they are made, reading it takes about half the time.
                collecting = gc.isenabled()
                gc.disable()
                try:
                    parsed.tokens = self._parse_tokens(json.loads(raw))
                finally:
                    if collecting:
                        gc.enable()
            return parsed.tokens

    def _parse_tokens(self, data: dict) -> List[Token]:
        char = self._char_offset()
        tokens: List[Token] = []
        for s_index, sentence in enumerate(data.get("sentences", ())):
            for item in sentence[3]:
                if item[0] == 3:
                    _, b, e, literal, properties, readings = item[:6]
                    tokens.append(Token(self, len(tokens), literal, char(b), char(e), b, e,
                                        properties, readings, s_index))
        return tokens

    def _token_byte_ends(self) -> List[int]:
        tokens = self._tokens()
        parsed = self._results()
        if parsed.byte_ends is None:
            parsed.byte_ends = [t.byte_end for t in tokens]
        return parsed.byte_ends

    @property
    def sentences(self) -> List[Sentence]:
        return self._results().sentences

    @property
    def tokens(self) -> List[Token]:
        return self._tokens()

    @property
    def concepts(self) -> List[Concept]:
        """The concepts in text order, the `Sentence` concept included."""
        return self._results().concepts

    def concepts_named(self, *names: str) -> List[Concept]:
        wanted = set(names)
        return [c for c in self.concepts if c.name in wanted]

    def __len__(self) -> int:
        return self._results().token_count

    def __iter__(self) -> Iterator[Token]:
        return iter(self.tokens)

    def __getitem__(self, index):
        if isinstance(index, slice):
            first, last, step = index.indices(len(self))
            if step != 1:
                raise ValueError("a document is sliced with step 1 only")
            return Span(self, first, last)
        return self.tokens[index]

    def __repr__(self) -> str:
        shown = self.text if len(self.text) <= 40 else self.text[:37] + "..."
        return f"<Document {shown!r}>"

    def to_dict(self) -> dict:
        """The document as plain Python data (for pickling, JSON Lines, data frames)."""
        parsed = self._results()
        return {
            "id": self.id,
            "language": self.language,
            "text": self.text,
            "sentences": [s.to_dict() for s in parsed.sentences],
            "tokens": [t.to_dict() for t in self._tokens()],
            "concepts": [c.to_dict() for c in parsed.concepts],
            "metadata": self.metadata,
        }

    def close(self) -> None:
        """Gives the engine's document back now (results already read stay readable)."""
        handle, self._handle = self._handle, None
        if handle is not None:
            handle.close()

    # -- pickling as data

    def __getstate__(self):
        return {
            "text": self.text,
            "json": self._raw_json(),
            "metadata": _vexlan.metadata_json(self._require_handle()) if self._metadata_json is None
            else self._metadata_json,
            "language": self.language,
            "id": self.id,
        }

    def __setstate__(self, state):
        self.__init__(None, state["text"])
        self._json = state["json"]
        self._metadata_json = state["metadata"]
        self._language = state["language"]
        self._id = state["id"]


# ---- compilation -------------------------------------------------------------------------


class Diagnostic(NamedTuple):
    """One report of the compiler."""

    file: str
    line: int
    column: int
    severity: str
    message: str
    code: int = 0

    def __str__(self) -> str:
        return f"{self.file}:{self.line}:{self.column}: {self.severity}: {self.message}"


class RuleTest(NamedTuple):
    """The outcome of one rule test (`@test:` in a source)."""

    file: str
    line: int
    text: str
    passed: bool
    details: tuple = ()


class CompileResult:
    """`ok`, `diagnostics` (every report), `errors`, `warnings`, `tests` (rule-test outcomes)
    and `json` (the compiler's own result)."""

    def __init__(self, raw: str):
        self.json = raw
        data = json.loads(raw) if raw else {}
        self.ok = bool(data.get("return", False))
        self.output = data.get("output_file")
        self.diagnostics: List[Diagnostic] = []
        self.tests: List[RuleTest] = []
        sink = data.get("sink") or {}
        for file, reports in sink.items():
            current = None
            for report in reports or ():
                if not isinstance(report, dict):
                    continue
                d = Diagnostic(file, int(report.get("line", 0) or 0),
                               int(report.get("column", 0) or 0), str(report.get("type", "")),
                               str(report.get("msg", "")), int(report.get("code", 0) or 0))
                self.diagnostics.append(d)
                message = d.message
                for prefix, passed in (("@test(ok): ", True), ("@test(failed): ", False)):
                    if message.startswith(prefix):
                        if current is not None:
                            self.tests.append(current)
                        current = RuleTest(file, d.line, message[len(prefix):], passed, ())
                        break
                else:
                    if current is not None and message.startswith("  ") and d.line == current.line:
                        current = current._replace(details=current.details + (message.strip(),))
                    elif current is not None:
                        self.tests.append(current)
                        current = None
            if current is not None:
                self.tests.append(current)

    @property
    def errors(self) -> List[Diagnostic]:
        return [d for d in self.diagnostics if d.severity == "error"]

    @property
    def warnings(self) -> List[Diagnostic]:
        return [d for d in self.diagnostics if d.severity == "warning"]

    def __bool__(self) -> bool:
        return self.ok

    def __repr__(self) -> str:
        return (f"<CompileResult ok={self.ok} diagnostics={len(self.diagnostics)} "
                f"tests={len(self.tests)}>")


# ---- domains and the engine --------------------------------------------------------------


class Domain:
    """A loaded domain; `domain.run(doc)` (or `domain(doc)`) runs its rules over a document and
    returns it."""

    def __init__(self, engine: "Engine", handle, path: str):
        self._engine = engine
        self._handle = handle
        self.path = path

    def run(self, document: Document) -> Document:
        if not isinstance(document, Document):
            raise TypeError(f"a domain runs over a vexlan.Document, not {type(document).__name__}")
        _vexlan.domain_process(self._require(), document._require_handle())
        document._changed()
        return document

    __call__ = run

    def _require(self):
        if self._handle is None:
            raise Error("the domain is closed")
        return self._handle

    @property
    def info(self) -> dict:
        return json.loads(_vexlan.domain_info(self._require()) or b"{}")

    @property
    def closed(self) -> bool:
        return self._handle is None or self._handle.closed

    def close(self) -> None:
        handle, self._handle = self._handle, None
        if handle is not None:
            handle.close()

    def __repr__(self) -> str:
        return f"<Domain {self.path!r}{' closed' if self.closed else ''}>"


def _paths_text(sources) -> str:
    if isinstance(sources, (str, os.PathLike)):
        sources = [sources]
    paths = []
    for source in sources:
        path = os.fspath(source)
        if not isinstance(path, str):
            raise TypeError("source paths must be str or os.PathLike")
        if "," in path:
            raise Error(f"a source path cannot hold a ',': {path!r}")
        paths.append(path)
    if not paths:
        raise Error("no sources to compile")
    return ",".join(paths)


class Engine:
    """The engine over a language data folder (`data`, else the package's own), with further
    engine options as keywords. Thread-safe: many threads may analyse with one engine."""

    def __init__(self, data: Union[None, str, os.PathLike, Sequence] = None, **options):
        if data is not None:
            if isinstance(data, (str, os.PathLike)):
                data = [data]
            options["trimel"] = ":".join(os.fspath(d) for d in data)
        self._lock = threading.Lock()
        self._analyzers: Dict[str, Any] = {}
        self._domains: "weakref.WeakSet[Domain]" = weakref.WeakSet()
        self._handle = None
        self._handle = _vexlan.get_engine(_options_json(options))

    # -- lifetime

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Gives the engine back. Documents made before stay readable; analysing, loading or
        running a domain afterwards raises vexlan.Error."""
        with self._lock:
            handle, self._handle = self._handle, None
            analyzers, self._analyzers = list(self._analyzers.values()), {}
            domains = list(self._domains)
        for domain in domains:
            domain.close()
        for analyzer in analyzers:
            analyzer.close()
        if handle is not None:
            handle.close()

    def __enter__(self) -> "Engine":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def _require(self):
        handle = self._handle
        if handle is None:
            raise Error("the engine is closed")
        return handle

    # -- queries

    @property
    def data(self) -> str:
        """The language data folder(s) the engine uses, ':'-separated."""
        # The engine lists folders it would search besides, which need not exist.
        folders = _vexlan.engine_property(self._require(), "trimel").split(":")
        return ":".join(f for f in folders if f and os.path.isdir(f))

    @property
    def root(self) -> str:
        return _vexlan.engine_property(self._require(), "root_path")

    @property
    def info(self) -> dict:
        return json.loads(_vexlan.engine_info(self._require()) or b"{}")

    # -- analysis

    def _analyzer(self, language: str):
        name = _language_name(language)
        analyzer = self._analyzers.get(name)
        if analyzer is not None and not analyzer.closed:
            return analyzer
        handle = self._require()
        made = _vexlan.get_analyzer(handle, json.dumps({"language": name}))
        with self._lock:
            if self._handle is None:
                made.close()
                raise Error("the engine is closed")
            return self._analyzers.setdefault(name, made)

    def _analyse_one(self, analyzer, text, document_options: str) -> Document:
        text = _text_of(text)
        return Document(_vexlan.analyze(analyzer, text, document_options), text, self)

    def analyse(self, text: Union[str, bytes, Iterable[Union[str, bytes]]], language: str = "en",
                **document_options):
        """A Document for a text (str, or UTF-8 bytes), or a list of them for a list of texts.
        Keywords are document options (`id`, `annotation_filter`, ...)."""
        if "unicode_offset" in document_options:
            raise Error("unicode_offset is not an option here: documents give both offsets")
        analyzer = self._analyzer(language)
        options = _options_json(document_options)
        if isinstance(text, (str, bytes, bytearray, memoryview)):
            return self._analyse_one(analyzer, text, options)
        if text is None:
            raise TypeError("a text must be str or bytes, not None")
        return [self._analyse_one(analyzer, t, options) for t in text]

    analyze = analyse

    def load_domain(self, path: Union[str, os.PathLike], **options) -> Domain:
        """The domain of a .dom file (or a name the engine resolves). Option `annotation_filter`
        chooses the concepts it shows; by default all its concepts (".*"), as `vexlan run`."""
        options.setdefault("annotation_filter", ".*")
        path = os.fspath(path)
        if not isinstance(path, str):
            raise TypeError("a domain path must be str or os.PathLike")
        domain = Domain(self, _vexlan.load_domain(self._require(), path, _options_json(options)),
                        path)
        with self._lock:
            if self._handle is None:
                domain.close()
                raise Error("the engine is closed")
            self._domains.add(domain)
        return domain

    def compile(self, sources, output: Union[None, str, os.PathLike] = None, *,
                check: bool = True, tests: bool = False, language: str = "en",
                **options) -> CompileResult:
        """Compiles rule sources (a path or a list) into the domain file `output`. With
        `tests=True` their rule tests run too, in `language` over the engine's data. Raises
        CompileError (with the diagnostics) when the build fails unless `check=False`."""
        settings: Dict[str, Any] = {"input_files": _paths_text(sources)}
        if output is not None:
            settings["output_file"] = os.fspath(output)
        if tests:
            settings["unit_test"] = True
            settings["language"] = _language_name(language)
            settings["trimel"] = self.data
            settings["root_path"] = self.root
        settings.update(options)
        result = CompileResult(_vexlan.compile_domain(_options_json(settings)).decode(
            "utf-8", "replace"))
        if check and not result.ok:
            shown = result.errors or result.diagnostics
            message = "compilation failed"
            if shown:
                message += ": " + "; ".join(str(d) for d in shown[:5])
            raise CompileError(message, result.diagnostics, result)
        return result

    # -- many documents

    def pipe(self, texts: Iterable[Union[str, bytes]], domains: Sequence = (), n_process: int = 1,
             batch_size: int = 16, language: str = "en", **document_options) -> Iterator[Document]:
        """Analyses the texts and runs the domains (Domain objects or paths) over each, on
        `n_process` threads sharing this engine (-1: one per CPU), and yields the documents in
        input order, their sentences and concepts already read. The engine works without the
        GIL, so the threads run side by side; at most 2 * n_process batches of `batch_size`
        texts are in flight."""
        if isinstance(n_process, bool) or not isinstance(n_process, int):
            raise TypeError("n_process must be an int")
        if n_process == -1:
            n_process = os.cpu_count() or 1
        if n_process < 1:
            raise ValueError("n_process must be at least 1 (or -1 for one per CPU)")
        if isinstance(batch_size, bool) or not isinstance(batch_size, int) or batch_size < 1:
            raise ValueError("batch_size must be an int of at least 1")
        if isinstance(texts, (str, bytes)):
            texts = [texts]
        if isinstance(domains, (Domain, str, os.PathLike)):
            domains = [domains]
        loaded = [d if isinstance(d, Domain) else self.load_domain(d) for d in domains]
        analyzer = self._analyzer(language)
        options = _options_json(document_options)
        return self._pipe(iter(texts), loaded, n_process, batch_size, analyzer, options)

    def _pipe(self, texts, domains, n_process, batch_size, analyzer, options):
        def work(batch):
            out = []
            for text in batch:
                doc = self._analyse_one(analyzer, text, options)
                for domain in domains:
                    domain.run(doc)
                # The result and its sentences and concepts are read here, on the worker and
                # mostly without the GIL, not one document after another by the consumer.
                doc._results()
                out.append(doc)
            return out

        def batches():
            while True:
                batch = list(itertools.islice(texts, batch_size))
                if not batch:
                    return
                yield batch

        if n_process == 1:
            for batch in batches():
                yield from work(batch)
            return
        pending: "collections.deque[concurrent.futures.Future]" = collections.deque()
        source = batches()
        executor = concurrent.futures.ThreadPoolExecutor(n_process, "vexlan-pipe")
        try:
            for batch in itertools.islice(source, 2 * n_process):
                pending.append(executor.submit(work, batch))
            while pending:
                done = pending.popleft().result()
                for batch in itertools.islice(source, 1):
                    pending.append(executor.submit(work, batch))
                yield from done
        finally:
            for future in pending:
                future.cancel()
            executor.shutdown(wait=True)

    def __repr__(self) -> str:
        return "<vexlan.Engine closed>" if self.closed else f"<vexlan.Engine {self.data!r}>"
