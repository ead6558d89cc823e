"""Test support for the bridge tests: the engine driven over its C interface with ctypes, from
the package's lib folder as the binding loads it (RTLD_LOCAL), and a stand-in for the date
module while the package has none.

The bridge tests use this rather than the binding so that they look at the bridge alone: what
the engine hands a Python function and what comes back, whatever the binding adds."""

import ctypes
import datetime
import json
import os
import pathlib
import re
import sys
import types

BUILD = pathlib.Path(os.environ.get("VEXLAN_BUILD_DIR", pathlib.Path(__file__).parents[2] / "build"))
PACKAGE = BUILD / "python" / "vexlan"
LIB = PACKAGE / "lib"


def data_folder():
    full = BUILD / "trimel-english"
    return full if full.is_dir() else BUILD / "trimel"


class Error(Exception):
    def __init__(self, kind, message):
        super().__init__(f"[{kind}] {message}")
        self.kind = kind
        self.message = message


class _Exception(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("message", ctypes.c_char * 1024)]


LOG_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_ushort, ctypes.c_char_p)


class Library:
    """The engine library's C interface."""

    def __init__(self):
        self.dll = ctypes.CDLL(str(LIB / "libvexlan.so"), mode=os.RTLD_LOCAL)
        d = self.dll
        p, s, e = ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_Exception)
        for name, result, arguments in [
            ("tir_api_get_engine", p, [ctypes.c_char_p, s, e]),
            ("tir_api_get_analyzer", p, [p, ctypes.c_char_p, s, e]),
            ("tir_api_load_domain", p, [p, ctypes.c_char_p, ctypes.c_char_p, s, e]),
            ("tir_api_analyze_document", p, [p, ctypes.c_char_p, s, ctypes.c_char_p, s, e]),
            ("tir_api_domain_process", p, [p, p, e]),
            ("tir_api_get_result_json_buffer", ctypes.c_char_p, [p, ctypes.POINTER(s), e]),
            ("tir_api_get_result_json_metadata_buffer", ctypes.c_char_p,
             [p, ctypes.POINTER(s), e]),
            ("tir_api_compile_domain", ctypes.c_char_p, [ctypes.c_char_p, s, e]),
            ("tir_api_dec_ref", ctypes.c_int32, [p, e]),
            ("tir_api_add_logger", ctypes.c_bool, [ctypes.c_ushort, ctypes.c_char_p, LOG_CALLBACK]),
        ]:
            function = getattr(d, name)
            function.restype = result
            function.argtypes = arguments
        self.log_lines = []
        # Kept alive as long as the library: the engine keeps the pointer.
        self._log_callback = LOG_CALLBACK(
            lambda level, message: self.log_lines.append(message.decode("utf-8", "replace")))
        d.tir_api_add_logger(256, b"error", self._log_callback)

    def checked(self, name, *arguments):
        error = _Exception()
        result = getattr(self.dll, name)(*arguments, ctypes.byref(error))
        if error.type != 0:
            raise Error(error.type, error.message.decode("utf-8", "replace"))
        return result

    def release(self, handle):
        if handle:
            self.dll.tir_api_dec_ref(handle, ctypes.byref(_Exception()))


def _options(values):
    return json.dumps(values).encode() if values else None


class Document:
    def __init__(self, result, metadata):
        self.result = result
        self.metadata = metadata

    def concepts(self, name=None):
        """[(name, begin, end, attributes)] of the result, in order."""
        found = []

        def walk(items):
            for item in items:
                if item[0] == 2 and (name is None or item[3] == name):
                    found.append((item[3], item[1], item[2], item[4]))
                elif item[0] == 1:
                    walk(item[3])

        for sentence in self.result.get("sentences", []):
            walk([sentence])
        return found


class Engine:
    def __init__(self, library, **options):
        self.library = library
        options.setdefault("trimel", str(data_folder()))
        self.handle = library.checked("tir_api_get_engine", _options(options), 0)
        self.analyzers = {}

    def analyzer(self, **options):
        options.setdefault("language", "english")
        key = json.dumps(options, sort_keys=True)
        if key not in self.analyzers:
            self.analyzers[key] = self.library.checked(
                "tir_api_get_analyzer", self.handle, _options(options), 0)
        return self.analyzers[key]

    def compile(self, folder, rules, name="rules"):
        source = pathlib.Path(folder) / f"{name}.vex"
        source.write_text(rules, encoding="utf-8")
        output = pathlib.Path(folder) / f"{name}.dom"
        options = _options(
            {"force": "true", "input_files": str(source), "output_file": str(output)})
        answer = self.library.checked("tir_api_compile_domain", options, len(options))
        result = json.loads(answer.decode())
        if not result.get("return"):
            raise AssertionError(f"the rules did not compile: {result}")
        return self.library.checked("tir_api_load_domain", self.handle, str(output).encode(),
                                    _options({"annotation_filter": ".*"}), 0)

    def run(self, domain, text, analyzer_options=None, **document_options):
        error, document = self.try_run(domain, text, analyzer_options, **document_options)
        if error is not None:
            raise error
        return document

    def try_run(self, domain, text, analyzer_options=None, **document_options):
        """(the domain run's error or None, the document's result afterwards)."""
        data = text.encode("utf-8")
        analyzer = self.analyzer(**(analyzer_options or {}))
        document = self.library.checked("tir_api_analyze_document", analyzer, data, len(data),
                                        _options(document_options), 0)
        try:
            failure = None
            try:
                self.library.checked("tir_api_domain_process", domain, document)
            except Error as error:
                failure = error
            length = ctypes.c_size_t()
            result = self.library.checked("tir_api_get_result_json_buffer", document,
                                          ctypes.byref(length))
            metadata = self.library.checked("tir_api_get_result_json_metadata_buffer", document,
                                            ctypes.byref(length))
            return failure, Document(json.loads(result.decode()), json.loads(metadata.decode()))
        finally:
            self.library.release(document)

    def close(self):
        for analyzer in self.analyzers.values():
            self.library.release(analyzer)
        self.library.release(self.handle)


# --------------------------------------------------------------------------------------------
# A stand-in for vexlan.dates with its agreed interface, for as long as the package has none.

_MONTHS = {m: i + 1 for i, m in enumerate(
    "january february march april may june july august september october november december".split())}


def _parse_document_date(value, format=None, date_order=None):
    value = value.strip()
    if format:
        return datetime.datetime.strptime(value, format).date()
    return datetime.date.fromisoformat(value[:10])


def _resolve(expression, reference, date_order="DMY", **_):
    text = expression.strip().lower()
    relative = {"yesterday": -1, "today": 0, "tomorrow": 1}
    if text in relative:
        day = reference + datetime.timedelta(days=relative[text])
        return {"date": day.isoformat(), "granularity": "day"}
    match = re.fullmatch(r"(\d{1,2}) ([a-z]+) (\d{4})", text)
    if match and match.group(2) in _MONTHS:
        day = datetime.date(int(match.group(3)), _MONTHS[match.group(2)], int(match.group(1)))
        return {"date": day.isoformat(), "granularity": "day"}
    match = re.fullmatch(r"([a-z]+) (\d{4})", text)
    if match and match.group(1) in _MONTHS:
        first = datetime.date(int(match.group(2)), _MONTHS[match.group(1)], 1)
        return {"date": first.isoformat()[:7], "begin": first.isoformat(), "granularity": "month"}
    match = re.fullmatch(r"(\d{1,2})/(\d{1,2})/(\d{4})", text)
    if match:
        a, b, year = (int(g) for g in match.groups())
        day, month = (a, b) if date_order != "MDY" else (b, a)
        return {"date": datetime.date(year, month, day).isoformat(), "granularity": "day"}
    return None


def install_dates_stand_in():
    """Makes `vexlan.dates` importable: the real module when the package has one, else the
    stand-in. Returns the module."""
    try:
        from vexlan import dates
        return dates
    except ImportError:
        pass
    module = types.ModuleType("vexlan.dates")
    module.parse_document_date = _parse_document_date
    module.resolve = _resolve
    sys.modules["vexlan.dates"] = module
    import vexlan
    vexlan.dates = module
    return module
