"""Dates in English text: the document's date, and date expressions resolved against it.

Pure Python (the standard library and python-dateutil), so it is usable without the engine.
The plug-in functions "set_document_date" and "resolve_date" of `vexlan.plugin` call it; a
program may call it directly too, after `from vexlan import dates`:

    >>> import datetime
    >>> dates.resolve("next Friday", datetime.date(2024, 5, 8))
    {'date': '2024-05-10', 'begin': '2024-05-10', 'end': '2024-05-10', 'granularity': 'day'}

A resolved expression is a span of days: "date" is its ISO text at its granularity ("2024-05-10",
"2024-W19", "2024-05", "2024"), "begin" and "end" its first and last day, both included. Every
value is a `str`, ready to become a concept's attributes. A text that is no date, or names a
day that does not exist ("31 February 2024"), or lies outside years 1 to 9999, gives None; no
input makes these functions raise, except arguments of the wrong kind given by a program (a
reference that is not a date, an unknown `prefer`).
"""

import datetime as _dt
import re as _re
import unicodedata as _unicodedata

from dateutil.relativedelta import relativedelta as _relativedelta

__all__ = [
    "DATE_ORDERS",
    "DEFAULT_DATE_ORDER",
    "DocumentDates",
    "MAX_EXPRESSION_LENGTH",
    "parse_date_order",
    "parse_document_date",
    "resolve",
]

# The orders of a numeric date's fields ("05/06/2024"); a field of four digits is a year
# wherever it stands, so only the orders of day and month matter when the year comes first.
DATE_ORDERS = ("DMY", "MDY", "YMD", "YDM", "DYM", "MYD")
DEFAULT_DATE_ORDER = "DMY"
_PREFERENCES = ("nearest", "past", "future")

# A date expression is a few words; longer texts are refused before any work on them, so a rule
# that hands over a whole paragraph costs no more than a short one.
MAX_EXPRESSION_LENGTH = 200
# Counts in relative expressions ("in 12 days"): more digits than this can only leave the
# calendar, and refusing them early keeps the arithmetic on small numbers.
_MAX_COUNT_DIGITS = 7

_MONTHS = {
    "january": 1, "jan": 1, "february": 2, "feb": 2, "march": 3, "mar": 3, "april": 4, "apr": 4,
    "may": 5, "june": 6, "jun": 6, "july": 7, "jul": 7, "august": 8, "aug": 8, "september": 9,
    "sep": 9, "sept": 9, "october": 10, "oct": 10, "november": 11, "nov": 11, "december": 12,
    "dec": 12,
}
_WEEKDAYS = {
    "monday": 0, "mon": 0, "tuesday": 1, "tue": 1, "tues": 1, "wednesday": 2, "wed": 2,
    "thursday": 3, "thu": 3, "thur": 3, "thurs": 3, "friday": 4, "fri": 4, "saturday": 5,
    "sat": 5, "sunday": 6, "sun": 6,
}
_SMALL_NUMBERS = {
    "a": 1, "an": 1, "one": 1, "two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7,
    "eight": 8, "nine": 9, "ten": 10, "eleven": 11, "twelve": 12, "thirteen": 13, "fourteen": 14,
    "fifteen": 15, "sixteen": 16, "seventeen": 17, "eighteen": 18, "nineteen": 19,
    "couple": 2, "a couple": 2, "several": None, "few": None, "a few": None,
}
_TENS = {
    "twenty": 20, "thirty": 30, "forty": 40, "fifty": 50, "sixty": 60, "seventy": 70,
    "eighty": 80, "ninety": 90,
}
_UNITS = {
    "day": "day", "days": "day", "week": "week", "weeks": "week", "fortnight": "fortnight",
    "fortnights": "fortnight", "month": "month", "months": "month", "year": "year",
    "years": "year",
}
# Parts of a day that name no other day than the one they go with ("tomorrow morning").
_DAY_PARTS = ("morning", "afternoon", "evening", "night")
_NEXT_WORDS = ("next", "coming", "following")
_LAST_WORDS = ("last", "past", "previous", "preceding")

_MONTH_RE = "|".join(sorted(_MONTHS, key=len, reverse=True))
_WEEKDAY_RE = "|".join(sorted(_WEEKDAYS, key=len, reverse=True))

_ISO_DAY = _re.compile(r"(\d{4})-(\d{1,2})-(\d{1,2})(?:[t ]\d{1,2}:\d{2}(?::\d{2}(?:\.\d+)?)?"
                       r"(?:z|[+-]\d{2}(?::?\d{2})?)?)?")
_ISO_MONTH = _re.compile(r"(\d{4})-(\d{2})")
_ISO_WEEK = _re.compile(r"(\d{4})-?w(\d{2})")
_NUMERIC = _re.compile(r"(\d{1,4})([/.-])(\d{1,4})\2(\d{1,4})")
_NUMERIC_NO_YEAR = _re.compile(r"(\d{1,2})[/.](\d{1,2})")

_TRAILING_TIME = _re.compile(
    r"(?:^|[ ,]+)(?:at )?(?:(?:[01]?\d|2[0-3]):[0-5]\d(?::[0-5]\d(?:\.\d{1,9})?)? ?(?:[ap]\.?m\.?)?"
    r"|(?:1[0-2]|0?\d) ?[ap]\.?m\.?"
    r"|noon|midnight)(?: ?(?:z|utc|gmt|[a-z]{3,4}|[+-]\d{2}:?\d{2}))?$")
_WORD = _re.compile(r"'?\d+(?:st|nd|rd|th)?|[a-z]+")


class _Day:
    """A resolved span: begin and end days and the granularity that names it."""

    __slots__ = ("begin", "end", "granularity")

    def __init__(self, begin, end, granularity):
        self.begin, self.end, self.granularity = begin, end, granularity

    def to_dict(self):
        if self.granularity == "day":
            name = self.begin.isoformat()
        elif self.granularity == "week":
            year, week, _ = self.begin.isocalendar()
            name = "%04d-W%02d" % (year, week)
        elif self.granularity == "month":
            name = "%04d-%02d" % (self.begin.year, self.begin.month)
        else:
            name = "%04d" % self.begin.year
        return {"date": name, "begin": self.begin.isoformat(), "end": self.end.isoformat(),
                "granularity": self.granularity}


def _day(year, month, day):
    try:
        d = _dt.date(year, month, day)
    except (ValueError, OverflowError):
        return None
    return _Day(d, d, "day")


def _month(year, month):
    try:
        begin = _dt.date(year, month, 1)
        end = begin + _relativedelta(months=1, days=-1)
    except (ValueError, OverflowError):
        return None
    return _Day(begin, end, "month")


def _year(year):
    try:
        return _Day(_dt.date(year, 1, 1), _dt.date(year, 12, 31), "year")
    except (ValueError, OverflowError):
        return None


def _week_of(day):
    try:
        begin = day - _dt.timedelta(days=day.weekday())
        end = begin + _dt.timedelta(days=6)
    except (ValueError, OverflowError):
        return None
    return _Day(begin, end, "week")


def _shift(day, **amount):
    try:
        return day + _relativedelta(**amount)
    except (ValueError, OverflowError):
        return None


def _two_digit_year(text):
    """A year of two digits, read as the C library's strptime reads "%y": 69-99 are the 1900s."""
    value = int(text)
    return value + (1900 if value >= 69 else 2000)


def _year_value(text):
    text = text.lstrip("'")
    if not text.isdigit():
        return None
    if len(text) == 4:
        return int(text)
    if len(text) == 2:
        return _two_digit_year(text)
    return None


def parse_date_order(value):
    """The date order named by `value` ("DMY", "mdy", "D/M/Y", ...), or None when it names none."""
    if not isinstance(value, str):
        return None
    letters = "".join(c for c in value.upper() if c.isalpha())
    return letters if letters in DATE_ORDERS else None


def _normalise(text):
    """Lower case words, one blank between them; None when the text cannot be a date."""
    if not isinstance(text, str) or len(text) > MAX_EXPRESSION_LENGTH:
        return None
    text = _unicodedata.normalize("NFKC", text).casefold()
    # Dashes and typographic apostrophes of typeset text.
    text = text.translate({0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "-",
                           0x2019: "'"})
    text = " ".join(text.split()).strip(" .,;:!?()[]\"")
    # A clock time after the day names no other day ("5 May 2024, 10:30 am CET"); the ISO forms
    # keep theirs, which their own pattern reads.
    if not _ISO_DAY.fullmatch(text):
        text = _TRAILING_TIME.sub("", text)
    return text or None


def _numeric(text, reference, order, prefer):
    """All-digit forms: ISO days, months and weeks, and "05/06/2024" read by the date order."""
    m = _ISO_DAY.fullmatch(text)
    if m:
        return _day(int(m.group(1)), int(m.group(2)), int(m.group(3)))
    m = _ISO_MONTH.fullmatch(text)
    if m:
        return _month(int(m.group(1)), int(m.group(2)))
    m = _ISO_WEEK.fullmatch(text)
    if m:
        try:
            begin = _dt.date.fromisocalendar(int(m.group(1)), int(m.group(2)), 1)
        except ValueError:
            return None
        return _week_of(begin)
    m = _NUMERIC.fullmatch(text)
    if m:
        fields = [m.group(1), m.group(3), m.group(4)]
        long_fields = [i for i, f in enumerate(fields) if len(f) > 2]
        if len(long_fields) > 1 or any(len(f) == 3 for f in fields):
            return None
        if long_fields:
            # A four-digit field is the year wherever it stands. After a leading year the month
            # always comes first ("2024/05/06"); elsewhere day and month keep the order's
            # sequence.
            year_at = long_fields[0]
            rest = [f for i, f in enumerate(fields) if i != year_at]
            dm = "MD" if year_at == 0 else [c for c in order if c != "Y"]
            values = dict(zip(dm, rest))
            values["Y"] = fields[year_at]
        else:
            values = dict(zip(order, fields))
        year = _year_value(values["Y"])
        if year is None:
            return None
        return _day(year, int(values["M"]), int(values["D"]))
    m = _NUMERIC_NO_YEAR.fullmatch(text)
    if m:
        fields = dict(zip([c for c in order if c != "Y"], m.groups()))
        month, day = int(fields["M"]), int(fields["D"])
        return _day(_year_for_month(reference, month, day, prefer), month, day)
    return None


def _count(words):
    """A count written in digits or words ("3", "three", "twenty one", "a"); None otherwise."""
    text = " ".join(words)
    if text.isdigit():
        return int(text) if len(text) <= _MAX_COUNT_DIGITS else None
    if text in _SMALL_NUMBERS:
        return _SMALL_NUMBERS[text]
    if text in _TENS:
        return _TENS[text]
    if len(words) == 2 and words[0] in _TENS and words[1] in _SMALL_NUMBERS:
        unit = _SMALL_NUMBERS[words[1]]
        if unit is not None and 1 <= unit <= 9 and words[1] not in ("a", "an"):
            return _TENS[words[0]] + unit
    return None


def _offset(reference, count, unit, sign):
    """The span `count` units before (sign -1) or after (+1) the reference."""
    if count is None:
        return None
    n = sign * count
    if unit == "day":
        target = _shift(reference, days=n)
    elif unit in ("week", "fortnight"):
        target = _shift(reference, days=n * (7 if unit == "week" else 14))
    elif unit == "month":
        target = _shift(reference, months=n)
        return None if target is None else _month(target.year, target.month)
    else:
        target = _shift(reference, years=n)
        return None if target is None else _year(target.year)
    return None if target is None else _Day(target, target, "day")


def _weekday_near(reference, weekday, prefer):
    ahead = (weekday - reference.weekday()) % 7
    if prefer == "future":
        delta = ahead
    elif prefer == "past":
        delta = ahead - 7 if ahead else 0
    else:
        delta = ahead - 7 if ahead > 3 else ahead
    target = _shift(reference, days=delta)
    return None if target is None else _Day(target, target, "day")


def _year_for_month(reference, month, day, prefer):
    """The year of a month (and day) named without one: the reference's, unless `prefer` asks
    for the latest occurrence not after the reference or the first not before it."""
    year = reference.year
    if prefer == "nearest":
        return year
    key = (month, day or 0)
    ref_key = (reference.month, reference.day if day else 0)
    if prefer == "past" and key > ref_key:
        return year - 1
    if prefer == "future" and key < ref_key:
        return year + 1
    return year


def _relative(words, reference, prefer):
    text = " ".join(words)
    n = len(words)
    if text in ("today", "now", "tonight", "this morning", "this afternoon", "this evening",
                "right now", "at present"):
        return _Day(reference, reference, "day")
    simple = {"tomorrow": 1, "yesterday": -1, "last night": -1, "day after tomorrow": 2,
              "day before yesterday": -2}
    if text in simple:
        target = _shift(reference, days=simple[text])
        return None if target is None else _Day(target, target, "day")

    # "in two weeks", "two weeks from now", "three days ago", "a month later"
    if n >= 2 and words[0] in ("in", "within") and words[-1] in _UNITS:
        return _offset(reference, _count(words[1:-1]), _UNITS[words[-1]], +1)
    if n >= 3 and words[-1] == "ago" and words[-2] in _UNITS:
        return _offset(reference, _count(words[:-2]), _UNITS[words[-2]], -1)
    if n >= 4 and words[-2:] in (["from", "now"], ["from", "today"]) and words[-3] in _UNITS:
        return _offset(reference, _count(words[:-3]), _UNITS[words[-3]], +1)
    if n >= 3 and words[-1] in ("later", "hence") and words[-2] in _UNITS:
        return _offset(reference, _count(words[:-2]), _UNITS[words[-2]], +1)
    if n >= 3 and words[-1] in ("earlier", "before", "back") and words[-2] in _UNITS:
        return _offset(reference, _count(words[:-2]), _UNITS[words[-2]], -1)

    # "this week", "next month", "last year"
    if n == 2 and words[1] in ("week", "month", "year"):
        step = _step(words[0])
        if step is None:
            return None
        unit = words[1]
        if unit == "week":
            target = _shift(reference, weeks=step)
            return None if target is None else _week_of(target)
        if unit == "month":
            target = _shift(reference, months=step)
            return None if target is None else _month(target.year, target.month)
        return _year(reference.year + step)

    # "Friday", "next Friday", "last Friday", "this Friday", "Friday next week"
    if n == 1 and words[0] in _WEEKDAYS:
        return _weekday_near(reference, _WEEKDAYS[words[0]], prefer)
    if n == 2 and words[1] in _WEEKDAYS:
        step = _step(words[0])
        weekday = _WEEKDAYS[words[1]]
        if step is None:
            return None
        if step == 0:
            target = _shift(reference, days=weekday - reference.weekday())
        elif step > 0:
            target = _shift(reference, days=(weekday - reference.weekday()) % 7 or 7)
        else:
            target = _shift(reference, days=-((reference.weekday() - weekday) % 7 or 7))
        return None if target is None else _Day(target, target, "day")
    if n == 3 and words[0] in _WEEKDAYS and words[2] == "week" or \
            n == 3 and words[2] in _WEEKDAYS and words[1] == "week":
        weekday = _WEEKDAYS[words[0] if words[0] in _WEEKDAYS else words[2]]
        step = _step(words[1] if words[0] in _WEEKDAYS else words[0])
        if step is None:
            return None
        target = _shift(reference, days=7 * step - reference.weekday() + weekday)
        return None if target is None else _Day(target, target, "day")

    # "next May", "last December", "this June"
    if n == 2 and words[1] in _MONTHS:
        step = _step(words[0])
        month = _MONTHS[words[1]]
        if step is None:
            return None
        year = reference.year
        if step > 0 and month <= reference.month:
            year += 1
        elif step < 0 and month >= reference.month:
            year -= 1
        return _month(year, month)
    return None


def _step(word):
    if word in _NEXT_WORDS:
        return 1
    if word in _LAST_WORDS:
        return -1
    if word == "this":
        return 0
    return None


def _ordinal_day(word):
    """The day of "5", "5th", "21st"; None for anything else."""
    m = _re.fullmatch(r"(\d{1,2})(st|nd|rd|th)?", word)
    return int(m.group(1)) if m else None


def _named(words, reference, prefer):
    """Forms with a month name: "5 May 2024", "May 5th, 2024", "May 2024", "5 May", "May"."""
    year_word = None
    if words and words[-1].lstrip("'").isdigit() and (
            len(words[-1].lstrip("'")) == 4 or len(words[-1].lstrip("'")) == 2
            and (words[-1].startswith("'") or len(words) >= 3)):
        year_word = words[-1]
        words = words[:-1]
    year = None
    if year_word is not None:
        year = _year_value(year_word)
        if year is None:
            return None
    if len(words) == 2:
        first, second = words
        if first in _MONTHS and second not in _MONTHS:
            month, day = _MONTHS[first], _ordinal_day(second)
        elif second in _MONTHS and first not in _MONTHS:
            month, day = _MONTHS[second], _ordinal_day(first)
        else:
            return None
        if day is None:
            return None
        if year is None:
            year = _year_for_month(reference, month, day, prefer)
        return _day(year, month, day)
    if len(words) == 1 and words[0] in _MONTHS:
        month = _MONTHS[words[0]]
        if year is None:
            year = _year_for_month(reference, month, None, prefer)
        return _month(year, month)
    if not words and year_word is not None and (len(year_word) == 4 or year_word[0] == "'"):
        return _year(year)
    # "the 5th": a day of the reference's month; a bare number is too often no date at all.
    if len(words) == 1 and year_word is None and _re.fullmatch(r"\d{1,2}(st|nd|rd|th)", words[0]):
        return _day(reference.year, reference.month, _ordinal_day(words[0]))
    return None


def _words(text):
    """The words of a text that is left once the numeric forms failed; None on a stray sign."""
    cleaned = _re.sub(r"[,/.\-]", " ", text)
    found = _WORD.findall(cleaned)
    if "".join(found) != cleaned.replace(" ", ""):
        return None
    # Filler words that name nothing: "the 5th of May", "on Monday", "in May 2024".
    words = [w for w in found if w not in ("the", "of", "on", "at", "during")]
    if len(words) > 1 and words[0] == "in" and words[-1] not in _UNITS:
        words = words[1:]
    # A part of the day goes with the day it follows or precedes.
    if len(words) > 1 and words[-1] in _DAY_PARTS and words[-2] not in ("last", "this"):
        words = words[:-1]
    # A week day before a date names no other day ("Monday, 5 May 2024").
    if len(words) > 1 and words[0] in _WEEKDAYS and words[1] not in ("next", "last", "this") \
            and words[1] not in _NEXT_WORDS + _LAST_WORDS:
        words = words[1:]
    return words


def _resolve(expression, reference, order, prefer, allow_relative=True):
    text = _normalise(expression)
    if text is None:
        return None
    found = _numeric(text, reference, order, prefer)
    if found is not None:
        return found
    words = _words(text)
    if not words:
        return None
    found = _named(words, reference, prefer)
    if found is None and allow_relative:
        found = _relative(words, reference, prefer)
    return found


# The longest date that a search looks for inside a text, in words ("the day before yesterday
# evening"): with it the search stays linear in the text.
_MAX_SEARCH_WORDS = 8


def _search(expression, reference, order, prefer):
    """The longest run of words in `expression` that names a date (the leftmost of equal ones),
    for a match that holds more than its date ("Dated: 8 May 2024", "due in two weeks")."""
    found = _resolve(expression, reference, order, prefer)
    if found is not None or not isinstance(expression, str):
        return found
    if len(expression) > MAX_EXPRESSION_LENGTH:
        return None
    words = expression.split()
    for size in range(min(len(words) - 1, _MAX_SEARCH_WORDS), 0, -1):
        for start in range(len(words) - size + 1):
            found = _resolve(" ".join(words[start:start + size]), reference, order, prefer)
            if found is not None:
                return found
    return None


def resolve(expression, reference, date_order=None, prefer="nearest", search=False):
    """The span of days that a date expression names, as a dict of texts, or None.

    `reference` (a `datetime.date`) is the day relative forms count from ("yesterday", "next
    Friday", "in two weeks", "last year"); it also gives the year of "5 May". `date_order`
    orders the fields of "05/06/2024": "DMY" (also for None or a text that names no order,
    as a document's option may be), "MDY", "YMD", ... `prefer` says which day a week day or
    a month named alone ("Monday", "5 May") stands for: "nearest" (within three days of the
    reference for a week day, the reference's year for a month), "past" (the latest one not
    after the reference) or "future" (the first one not before it). With `search`, a text that
    is not a date as a whole gives the longest date among its words ("Dated: 8 May 2024").
    """
    order = parse_date_order(date_order) or DEFAULT_DATE_ORDER
    if prefer not in _PREFERENCES:
        raise ValueError("unknown preference %r: expected one of %s"
                         % (prefer, ", ".join(_PREFERENCES)))
    if isinstance(reference, _dt.datetime):
        reference = reference.date()
    if not isinstance(reference, _dt.date):
        raise TypeError("reference must be a datetime.date, not %s" % type(reference).__name__)
    found = (_search if search else _resolve)(expression, reference, order, prefer)
    return None if found is None else found.to_dict()


def parse_document_date(value, format=None, date_order=None, reference=None):
    """The day that a document date option names, as a `datetime.date`, or None.

    With `format`, the value must match it as `datetime.strptime` reads it ("%d.%m.%Y").
    Without, it is read as a date expression naming one day ("2024-05-05", "5 May 2024",
    "05/06/2024" by `date_order`, an e-mail's "Sun, 05 May 2024 10:00:00 +0000"); relative
    forms ("yesterday") only when a `reference` is given. An unknown `date_order` counts as
    the default.
    """
    if not isinstance(value, str) or len(value) > MAX_EXPRESSION_LENGTH:
        return None
    if format:
        if not isinstance(format, str) or len(format) > MAX_EXPRESSION_LENGTH:
            return None
        try:
            return _dt.datetime.strptime(value.strip(), format).date()
        except (ValueError, TypeError, OverflowError):
            return None
    order = parse_date_order(date_order) or DEFAULT_DATE_ORDER
    anchor = reference if isinstance(reference, _dt.date) else _dt.date(2000, 1, 1)
    found = _resolve(value, anchor, order, "nearest", allow_relative=reference is not None,
                     )
    if found is None or found.granularity != "day":
        return None
    # A day named without its year ("5 May") takes it from the reference; with no reference it
    # names no particular day.
    if reference is None:
        again = _resolve(value, _dt.date(2001, 6, 15), order, "nearest", allow_relative=False,
                         )
        if again is None or again.begin != found.begin:
            return None
    return found.begin


class DocumentDates:
    """The date state of one document: its options, its reference day and its own date.

    `properties` holds the document's date options as texts:
      "document_date"         the document's date ("2024-05-05", "5 May 2024", ...);
      "document_date_format"  how to read "document_date", as strptime reads it ("%d.%m.%Y");
      "date_order"            the order of a numeric date's fields: DMY (default), MDY, YMD;
      "initial_date"          the day relative expressions count from when the document has
                              no date of its own (default: today).
    Options that cannot be read count as absent, so bad options never fail a document.
    """

    def __init__(self, properties=None, today=None):
        self._properties = {}
        self._today = today
        self._own_date = None
        items = properties.items() if hasattr(properties, "items") else ()
        for name, value in items:
            self.set_property(name, value)

    def set_property(self, name, value):
        if isinstance(name, str) and isinstance(value, str):
            self._properties[name] = value

    @property
    def date_order(self):
        return parse_date_order(self._properties.get("date_order")) or DEFAULT_DATE_ORDER

    @property
    def initial_date(self):
        text = self._properties.get("initial_date")
        found = parse_document_date(text, date_order=self.date_order) if text else None
        if found is not None:
            return found
        return self._today or _dt.date.today()

    @property
    def option_date(self):
        """The day the "document_date" option names, read relative to the initial date."""
        text = self._properties.get("document_date")
        if not text:
            return None
        return parse_document_date(text, self._properties.get("document_date_format"),
                                   self.date_order, reference=self.initial_date)

    @property
    def reference(self):
        """The day relative expressions count from: the date a rule set for the document,
        else its "document_date" option, else its initial date."""
        return self._own_date or self.option_date or self.initial_date

    def set_document_date(self, text=None):
        """The document's date as an ISO day, or None: the day `text` (the rule's match) names,
        or the longest date among its words, relative expressions counted from the options'
        date; else the "document_date" option; else the "initial_date" option. The answer
        becomes the reference of later calls."""
        found = None
        if text:
            resolved = _search(text, self.option_date or self.initial_date, self.date_order,
                               "nearest")
            if resolved is not None and resolved.granularity == "day":
                found = resolved.begin
        if found is None:
            found = self.option_date
        if found is None and self._properties.get("initial_date"):
            found = parse_document_date(self._properties["initial_date"],
                                        date_order=self.date_order)
        if found is None:
            return None
        self._own_date = found
        return found.isoformat()

    def resolve(self, text, date_order=None, prefer=None):
        """`resolve` of `text` (searched: the longest date among its words when it is not one
        as a whole) against this document's reference and date order; None also for an
        unknown `date_order` or `prefer` (texts from a rule's attributes)."""
        order = parse_date_order(date_order) if date_order else self.date_order
        prefer = prefer or "nearest"
        if order is None or prefer not in _PREFERENCES:
            return None
        found = _search(text, self.reference, order, prefer)
        return None if found is None else found.to_dict()
