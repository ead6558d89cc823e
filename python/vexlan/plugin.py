"""Python functions that rules call through the engine's "python" plug-in.

A rule function or analyzer option naming ``::python::vexlan.plugin::NAME`` calls ``NAME(ctx,
*arguments)`` of this module, where ``ctx`` is the bridge's context (``_vexlan_plugin.Context``:
the document's language and date options, the function concept, the rule match's capture, the
sentence's tokens, ``add_concept``; valid during the call only) and the arguments are the call's
texts. A returned ``str`` is the call's answer; ``None`` is no answer. An exception becomes the
call's error.

The analyzer's defaults name four of these functions:

``resolve_formated_attribute(ctx, format)``
    The value of an f-string attribute (``label=f"{capture.Surname.text}"``).
``set_document_date(ctx)`` and ``resolve_date(ctx)``
    The document's date, and a date expression found by a rule resolved against it.
``open_doc(ctx)``
    Told before the engine hands over a document's date options.

and the engine calls ``warmup`` when it starts. Your own functions answer under the same uris
once registered::

    import vexlan.plugin

    @vexlan.plugin.function
    def shout(ctx, *arguments):
        return ctx.function.text.upper()

A registered name takes precedence over the function of that name here, so ``register`` also
replaces one of the defaults; ``unregister`` brings it back. A function of any other module
answers ``::python::MODULE::FUNCTION`` without registering.

f-string placeholders (``{{`` and ``}}`` are braces) begin with a name and go on with steps:

- ``capture`` (or ``rule``): the rule's match; ``this``: the concept the attribute belongs to;
  ``sentence``: the sentence (``.text``, ``.tokens``). A rule's own concept is made before the
  named groups inside it, so there ``capture`` is that concept and has no groups yet; a group's
  attribute sees the match and the groups made before it (``{capture.First.text}`` on a later
  group).
- ``.NAME`` on a concept: ``text``, ``uri`` (``name``), ``tokens``, ``stem``; else the named
  group NAME inside it (the first one; ``.NAME[i]`` picks the i-th, from 0); else its attribute
  NAME. A group the match does not have is the empty text, so an optional part may be missing.
- ``.text``, ``.stem``, ``.pos``, ``.head`` of a token; ``[i]`` indexes a list (from 0, negative
  from the end; out of range is empty).
- ``.lower()``, ``.upper()``, ``.title()``, ``.capitalize()``, ``.strip()``, ``.normalize()``
  (lower case, accents removed), ``.camelize()``, ``.initial_caps()``; the last three also as a
  first name: ``{normalize.capture.text}``.

A value that comes out empty is no answer, and the engine drops the attribute.
"""

import datetime
import re
import threading
import unicodedata

__all__ = [
    "register",
    "unregister",
    "function",
    "registered",
    "resolve_fstring",
    "warmup",
    "open_doc",
    "resolve_formated_attribute",
    "set_document_date",
    "resolve_date",
]

_registry = {}
_registry_lock = threading.Lock()


def register(name, func=None):
    """Makes ``func`` answer ``::python::vexlan.plugin::name``; as ``@register("name")`` a
    decorator. Returns the function."""
    if not isinstance(name, str) or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
        raise ValueError(f"a plug-in function name is an identifier, not {name!r}")

    def add(f):
        if not callable(f):
            raise TypeError(f"{f!r} is not callable")
        with _registry_lock:
            _registry[name] = f
        return f

    return add if func is None else add(func)


def unregister(name):
    """Forgets a registered function; a default of that name answers again."""
    with _registry_lock:
        _registry.pop(name, None)


def function(func=None, *, name=None):
    """Decorator registering a function under its own name (or ``name``)."""

    def add(f):
        return register(name or f.__name__, f)

    return add if func is None else add(func)


def registered():
    """The registered names and functions."""
    with _registry_lock:
        return dict(_registry)


def __getattr__(name):
    # The bridge looks functions up as attributes of this module.
    with _registry_lock:
        found = _registry.get(name)
    if found is not None:
        return found
    builtin = _builtins.get(name)
    if builtin is not None:
        return builtin
    raise AttributeError(f"module {__name__!r} has no function {name!r}")


def __dir__():
    return sorted(set(globals()) | set(_builtins) | set(registered()))


# --------------------------------------------------------------------------------------------
# f-strings

_FIELD = re.compile(r"\{\{|\}\}|\{([^{}]*)\}")
_STEP = re.compile(r"\s*(?:\.([A-Za-z_][A-Za-z0-9_]*)(\(\s*\))?|\[\s*(-?[0-9]+)\s*\])")
_HEAD = re.compile(r"\s*([A-Za-z_][A-Za-z0-9_]*)")


def _normalize(text):
    decomposed = unicodedata.normalize("NFKD", text)
    return "".join(c for c in decomposed if not unicodedata.combining(c)).lower()


def _words(text):
    return [w for w in re.split(r"[\W_]+", text) if w]


def _camelize(text):
    return "".join(w[:1].upper() + w[1:] for w in _words(text))


def _initial_caps(text):
    return re.sub(r"\w+", lambda m: m.group(0)[:1].upper() + m.group(0)[1:], text)


_TEXT_METHODS = {
    "lower": str.lower,
    "upper": str.upper,
    "title": str.title,
    "capitalize": str.capitalize,
    "strip": str.strip,
    "normalize": _normalize,
    "camelize": _camelize,
    "initial_caps": _initial_caps,
}


class _Missing:
    """A named group the match does not have (an optional part of the rule): text ""."""

    def __str__(self):
        return ""


_MISSING = _Missing()


class _Sentence:
    def __init__(self, ctx):
        self.ctx = ctx


def _step(value, name, called):
    """`value.name` or `value.name()` in an f-string."""
    if value is _MISSING:
        return _MISSING
    if called:
        if name in _TEXT_METHODS:
            return _TEXT_METHODS[name](_text(value))
        raise ValueError(f"no function {name}()")
    if isinstance(value, list):
        value = value[0] if value else _MISSING
        if value is _MISSING:
            return _MISSING
    if isinstance(value, _Sentence):
        if name == "text":
            return value.ctx.sentence_text
        if name == "tokens":
            return value.ctx.tokens
        if name == "language":
            return value.ctx.language
        raise ValueError(f"a sentence has no {name}")
    if isinstance(value, str):
        raise ValueError(f"a text has no {name}")
    if hasattr(value, "readings"):  # a token
        if name in ("text", "literal"):
            return value.text
        if name in ("stem", "lemma"):
            return value.stem
        if name == "pos":
            return value.pos
        if name == "head":
            return value.head
        raise ValueError(f"a token has no {name}")
    # A concept: its own fields, then its named groups, then its attributes.
    if name == "text":
        return value.text
    if name in ("uri", "name"):
        return value.uri
    if name == "tokens":
        return value.tokens
    if name in ("stem", "lemma"):
        return " ".join(t.stem or t.text for t in value.tokens)
    groups = [c for c in value.concepts if c.uri == name]
    if groups:
        return groups
    attribute = value.get_attribute(name)
    if attribute is not None:
        return attribute
    return _MISSING


def _text(value):
    if value is None or value is _MISSING:
        return ""
    if isinstance(value, str):
        return value
    if isinstance(value, list):
        return _text(value[0]) if value else ""
    if isinstance(value, _Sentence):
        return value.ctx.sentence_text
    return value.text


def _evaluate(ctx, variable):
    """The text of one placeholder, e.g. ``capture.Surname.text.upper()``."""
    match = _HEAD.match(variable)
    if not match:
        raise ValueError(f"placeholder {{{variable}}} does not begin with a name")
    head = match.group(1)
    at = match.end()
    if head in ("normalize", "camelize", "initial_caps"):
        # {normalize.capture.text}: the function over the rest.
        rest = variable[at:].lstrip()
        if not rest.startswith("."):
            raise ValueError(f"placeholder {{{variable}}}: {head} needs what it applies to")
        return _TEXT_METHODS[head](_evaluate(ctx, rest[1:]))
    if head in ("capture", "rule"):
        value = ctx.capture if ctx.capture is not None else ctx.function
    elif head == "this":
        value = ctx.function if ctx.function is not None else ctx.capture
    elif head == "sentence":
        value = _Sentence(ctx)
    else:
        raise ValueError(f"placeholder {{{variable}}}: unknown name {head}")
    if value is None:
        value = _MISSING
    while at < len(variable):
        if variable[at:].strip() == "":
            break
        match = _STEP.match(variable, at)
        if not match:
            raise ValueError(f"placeholder {{{variable}}}: cannot read {variable[at:]!r}")
        at = match.end()
        if match.group(3) is not None:
            index = int(match.group(3))
            sequence = value if isinstance(value, (list, str)) else [value]
            if value is _MISSING:
                continue
            value = sequence[index] if -len(sequence) <= index < len(sequence) else _MISSING
        else:
            value = _step(value, match.group(1), match.group(2) is not None)
    return _text(value)


def resolve_fstring(ctx, text):
    """The f-string ``text`` (with or without its ``f"..."``) filled in from the match."""
    if len(text) >= 3 and text[0] == "f" and text[1] == '"' and text[-1] == '"':
        text = text[2:-1]

    def replace(match):
        whole = match.group(0)
        if whole == "{{":
            return "{"
        if whole == "}}":
            return "}"
        return _evaluate(ctx, match.group(1))

    return _FIELD.sub(replace, text)


def _resolve_formated_attribute(ctx, text=None, *arguments):
    if text is None:
        return None
    value = resolve_fstring(ctx, text)
    # An empty value drops the attribute, as the rule language documents.
    return value if value.strip() else None


# --------------------------------------------------------------------------------------------
# Dates

_no_document_state = threading.local()


def _state(ctx):
    state = ctx.state
    if state is None:
        state = getattr(_no_document_state, "state", None)
        if state is None:
            state = _no_document_state.state = {}
    return state


def _dates():
    try:
        from vexlan import dates
    except ImportError as error:
        raise RuntimeError(f"the date functions need vexlan.dates: {error}") from error
    return dates


def _option_date(dates, properties, order):
    value = properties.get("document_date")
    if value:
        found = dates.parse_document_date(value, properties.get("document_date_format"), order)
        if found is not None:
            return found
    value = properties.get("initial_date")
    if value:
        return dates.parse_document_date(value, None, order)
    return None


def _reference(ctx, dates, order):
    state = _state(ctx)
    reference = state.get("reference")
    if reference is None:
        reference = _option_date(dates, ctx.document_properties, order)
    return reference


def _expression(ctx):
    for concept in (ctx.function, ctx.capture):
        if concept is not None:
            text = concept.text
            if text.strip():
                return text
    return ""


def _main_date(result):
    if not result:
        return None
    return result.get("date") or result.get("begin")


def _set_document_date(ctx, *arguments):
    # The day the match names, a relative one counted from the date options; else the options'
    # date. A match naming a week, a month or a year names no document date.
    dates = _dates()
    properties = ctx.document_properties
    order = properties.get("date_order") or None
    reference = _option_date(dates, properties, order)
    text = _expression(ctx)
    found = None
    if text:
        result = dates.resolve(text, reference or datetime.date.today(), order or "DMY")
        if result and result.get("granularity", "day") == "day":
            found = result.get("begin") or result.get("date")
    if found is None and reference is not None:
        found = reference.isoformat()
    if found is None:
        return None
    _state(ctx)["reference"] = datetime.date.fromisoformat(found[:10])
    return found


def _resolve_date(ctx, *arguments):
    dates = _dates()
    order = ctx.document_properties.get("date_order") or None
    reference = _reference(ctx, dates, order) or datetime.date.today()
    text = _expression(ctx)
    if not text:
        return None
    result = dates.resolve(text, reference, order or "DMY")
    if not result:
        return None
    target = ctx.function if ctx.function is not None else ctx.capture
    if target is not None:
        for key, value in result.items():
            if value is not None:
                target.add_attribute(str(key), str(value))
    return _main_date(result)


# --------------------------------------------------------------------------------------------
# Document and engine hooks


def _open_doc(ctx, *arguments):
    state = ctx.state
    if state is not None:
        state.clear()
    return None


def _warmup(ctx=None, *arguments):
    try:
        _dates()
    except RuntimeError:
        pass
    return None


_builtins = {
    "warmup": _warmup,
    "open_doc": _open_doc,
    "resolve_formated_attribute": _resolve_formated_attribute,
    "set_document_date": _set_document_date,
    "resolve_date": _resolve_date,
}
