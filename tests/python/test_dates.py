"""Date expressions and document dates, resolved without the engine."""
import datetime
import importlib.util
import pathlib
import random

import pytest

# The module is pure Python: load it from the checkout, so that these tests run whether or not
# the binding is built.
_SOURCE = pathlib.Path(__file__).resolve().parents[2] / "python" / "vexlan" / "dates.py"
_spec = importlib.util.spec_from_file_location("vexlan_dates_under_test", _SOURCE)
dates = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(dates)

D = datetime.date
WEDNESDAY = D(2024, 5, 8)


def day(iso):
    return {"date": iso, "begin": iso, "end": iso, "granularity": "day"}


def span(name, begin, end, granularity):
    return {"date": name, "begin": begin, "end": end, "granularity": granularity}


# (expression, date order, expected) against the reference WEDNESDAY, 8 May 2024.
ABSOLUTE = [
    ("5 May 2024", None, day("2024-05-05")),
    ("5th May 2024", None, day("2024-05-05")),
    ("the 5th of May, 2024", None, day("2024-05-05")),
    ("May 5, 2024", None, day("2024-05-05")),
    ("May 5th 2024", None, day("2024-05-05")),
    ("May the 5th", None, day("2024-05-05")),
    ("Sept. 21st, 1999", None, day("1999-09-21")),
    ("21 sep 1999", None, day("1999-09-21")),
    ("5-May-2024", None, day("2024-05-05")),
    ("5 May 24", None, day("2024-05-05")),
    ("5 May 69", None, day("1969-05-05")),
    ("Monday, 5 May 2024", None, day("2024-05-05")),  # the date wins over a wrong week day
    ("  5  MAY  2024. ", None, day("2024-05-05")),
    ("5\u00a0May\u00a02024", None, day("2024-05-05")),
    ("on 5 May", None, day("2024-05-05")),
    ("2024-05-05", None, day("2024-05-05")),
    ("2024-5-5", None, day("2024-05-05")),
    ("2024-05-05T10:30:00Z", None, day("2024-05-05")),
    ("2024-05-05 10:30+02:00", None, day("2024-05-05")),
    ("05/06/2024", None, day("2024-06-05")),
    ("05/06/2024", "DMY", day("2024-06-05")),
    ("05/06/2024", "MDY", day("2024-05-06")),
    ("05.06.2024", "dmy", day("2024-06-05")),
    ("5-6-24", "MDY", day("2024-05-06")),
    ("24/05/06", "YMD", day("2024-05-06")),
    ("2024/05/06", "DMY", day("2024-05-06")),  # a leading year is always followed by the month
    ("2024/05/06", "MDY", day("2024-05-06")),
    ("12/31/2024", "MDY", day("2024-12-31")),
    ("5/6", "DMY", day("2024-06-05")),
    ("5/6", "MDY", day("2024-05-06")),
    ("Sun, 05 May 2024 10:00:00 +0000", None, day("2024-05-05")),
    ("5 May 2024 10:30", None, day("2024-05-05")),
    ("5 May 2024, 10:30:15 am CET", None, day("2024-05-05")),
    ("May 5 at 3 pm", None, day("2024-05-05")),
    ("05/06/2024 23:59 +0200", "MDY", day("2024-05-06")),
    ("tomorrow at noon", None, day("2024-05-09")),
    ("(5 May 2024)", None, day("2024-05-05")),
    ("May 2024", None, span("2024-05", "2024-05-01", "2024-05-31", "month")),
    ("in May 2024", None, span("2024-05", "2024-05-01", "2024-05-31", "month")),
    ("February 2024", None, span("2024-02", "2024-02-01", "2024-02-29", "month")),
    ("February 2023", None, span("2023-02", "2023-02-01", "2023-02-28", "month")),
    ("May '24", None, span("2024-05", "2024-05-01", "2024-05-31", "month")),
    ("2024-02", None, span("2024-02", "2024-02-01", "2024-02-29", "month")),
    ("December", None, span("2024-12", "2024-12-01", "2024-12-31", "month")),
    ("2024", None, span("2024", "2024-01-01", "2024-12-31", "year")),
    ("in 1999", None, span("1999", "1999-01-01", "1999-12-31", "year")),
    ("'99", None, span("1999", "1999-01-01", "1999-12-31", "year")),
    ("2024-W19", None, span("2024-W19", "2024-05-06", "2024-05-12", "week")),
    ("2020-W53", None, span("2020-W53", "2020-12-28", "2021-01-03", "week")),
    ("29 February 2024", None, day("2024-02-29")),
    ("31 December 9999", None, day("9999-12-31")),
    ("1 January 0001", None, day("0001-01-01")),
]


@pytest.mark.parametrize("expression, order, expected", ABSOLUTE)
def test_absolute_dates(expression, order, expected):
    assert dates.resolve(expression, WEDNESDAY, order) == expected


# (expression, expected) against the reference WEDNESDAY, 8 May 2024.
RELATIVE = [
    ("today", day("2024-05-08")),
    ("Now", day("2024-05-08")),
    ("tonight", day("2024-05-08")),
    ("this morning", day("2024-05-08")),
    ("yesterday", day("2024-05-07")),
    ("last night", day("2024-05-07")),
    ("yesterday evening", day("2024-05-07")),
    ("tomorrow", day("2024-05-09")),
    ("tomorrow morning", day("2024-05-09")),
    ("the day after tomorrow", day("2024-05-10")),
    ("the day before yesterday", day("2024-05-06")),
    ("Monday", day("2024-05-06")),
    ("on Saturday", day("2024-05-11")),
    ("Sunday", day("2024-05-05")),  # three days back is nearer than four ahead
    ("Wednesday", day("2024-05-08")),
    ("Thursday morning", day("2024-05-09")),
    ("next Friday", day("2024-05-10")),
    ("coming Friday", day("2024-05-10")),
    ("next Wednesday", day("2024-05-15")),
    ("next Monday", day("2024-05-13")),
    ("last Friday", day("2024-05-03")),
    ("last Wednesday", day("2024-05-01")),
    ("last Tuesday", day("2024-05-07")),
    ("this Friday", day("2024-05-10")),
    ("this Monday", day("2024-05-06")),
    ("Friday next week", day("2024-05-17")),
    ("next week Monday", day("2024-05-13")),
    ("Tuesday last week", day("2024-04-30")),
    ("Monday, the 13th", day("2024-05-13")),
    ("the 31st", day("2024-05-31")),
    ("in two weeks", day("2024-05-22")),
    ("in a fortnight", day("2024-05-22")),
    ("in 3 days", day("2024-05-11")),
    ("within twenty-one days", day("2024-05-29")),
    ("three days ago", day("2024-05-05")),
    ("a week ago", day("2024-05-01")),
    ("a couple of days ago", day("2024-05-06")),
    ("two days later", day("2024-05-10")),
    ("five days earlier", day("2024-05-03")),
    ("a week from now", day("2024-05-15")),
    ("10 days from today", day("2024-05-18")),
    ("40 days ago", day("2024-03-29")),
    ("three months ago", span("2024-02", "2024-02-01", "2024-02-29", "month")),
    ("in 9 months", span("2025-02", "2025-02-01", "2025-02-28", "month")),
    ("two years ago", span("2022", "2022-01-01", "2022-12-31", "year")),
    ("in 1000 years", span("3024", "3024-01-01", "3024-12-31", "year")),
    ("this week", span("2024-W19", "2024-05-06", "2024-05-12", "week")),
    ("next week", span("2024-W20", "2024-05-13", "2024-05-19", "week")),
    ("last week", span("2024-W18", "2024-04-29", "2024-05-05", "week")),
    ("past week", span("2024-W18", "2024-04-29", "2024-05-05", "week")),
    ("this month", span("2024-05", "2024-05-01", "2024-05-31", "month")),
    ("next month", span("2024-06", "2024-06-01", "2024-06-30", "month")),
    ("last month", span("2024-04", "2024-04-01", "2024-04-30", "month")),
    ("this year", span("2024", "2024-01-01", "2024-12-31", "year")),
    ("next year", span("2025", "2025-01-01", "2025-12-31", "year")),
    ("last year", span("2023", "2023-01-01", "2023-12-31", "year")),
    ("in May", span("2024-05", "2024-05-01", "2024-05-31", "month")),
    ("this May", span("2024-05", "2024-05-01", "2024-05-31", "month")),
    ("next May", span("2025-05", "2025-05-01", "2025-05-31", "month")),
    ("next June", span("2024-06", "2024-06-01", "2024-06-30", "month")),
    ("last May", span("2023-05", "2023-05-01", "2023-05-31", "month")),
    ("last April", span("2024-04", "2024-04-01", "2024-04-30", "month")),
]


@pytest.mark.parametrize("expression, expected", RELATIVE)
def test_relative_dates(expression, expected):
    assert dates.resolve(expression, WEDNESDAY) == expected


# Month ends and year ends, where the arithmetic has to carry.
EDGES = [
    ("next month", D(2024, 1, 31), "2024-02"),
    ("in 1 month", D(2024, 1, 31), "2024-02"),
    ("last month", D(2024, 1, 15), "2023-12"),
    ("next week", D(2024, 12, 30), "2025-W02"),
    ("tomorrow", D(2024, 12, 31), "2025-01-01"),
    ("yesterday", D(2024, 3, 1), "2024-02-29"),
    ("next Monday", D(2024, 12, 29), "2024-12-30"),
    ("a year ago", D(2024, 2, 29), "2023"),
    ("next May", D(2024, 12, 1), "2025-05"),
    ("last December", D(2024, 1, 1), "2023-12"),
]


@pytest.mark.parametrize("expression, reference, expected", EDGES)
def test_relative_dates_across_month_and_year_ends(expression, reference, expected):
    assert dates.resolve(expression, reference)["date"] == expected


WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]


@pytest.mark.parametrize("offset", range(7))
@pytest.mark.parametrize("weekday", range(7))
def test_week_days_from_every_reference(weekday, offset):
    reference = D(2024, 5, 6) + datetime.timedelta(days=offset)  # Monday 6 May onwards
    name = WEEKDAYS[weekday]

    def delta(expression, **options):
        found = dates.resolve(expression, reference, **options)
        target = D.fromisoformat(found["date"])
        assert target.weekday() == weekday, expression
        return (target - reference).days

    assert 1 <= delta("next " + name) <= 7
    assert -7 <= delta("last " + name) <= -1
    assert -3 <= delta(name) <= 3
    assert -6 <= delta(name, prefer="past") <= 0
    assert 0 <= delta(name, prefer="future") <= 6
    assert delta("this " + name) == weekday - offset
    assert delta(name + " next week") == weekday - offset + 7
    assert delta(name + " last week") == weekday - offset - 7


# A day or month named without its year, under each preference, from 8 May 2024.
PREFERENCES = [
    ("5 May", "nearest", "2024-05-05"),
    ("5 May", "past", "2024-05-05"),
    ("5 May", "future", "2025-05-05"),
    ("8 May", "past", "2024-05-08"),
    ("8 May", "future", "2024-05-08"),
    ("December 24", "past", "2023-12-24"),
    ("December 24", "future", "2024-12-24"),
    ("June", "nearest", "2024-06"),
    ("June", "past", "2023-06"),
    ("April", "future", "2025-04"),
    ("May", "past", "2024-05"),
    ("May", "future", "2024-05"),
    ("5 May 2020", "future", "2020-05-05"),
]


@pytest.mark.parametrize("expression, prefer, expected", PREFERENCES)
def test_preference_for_dates_without_a_year(expression, prefer, expected):
    assert dates.resolve(expression, WEDNESDAY, prefer=prefer)["date"] == expected


# (text, expected date or None): a match that holds more than its date.
SEARCHED = [
    ("Dated: 8 May 2024", "2024-05-08"),
    ("due in two weeks", "2024-05-22"),
    ("We met on Monday", "2024-05-06"),
    ("from 5 May 2024 to 7 May 2024", "2024-05-05"),  # the leftmost of equal lengths
    ("May 5 or next Friday", "2024-05-05"),
    ("met next Friday, not 5 May 2024", "2024-05-05"),  # the longest
    ("5 May 2024", "2024-05-05"),
    ("no date here", None),
    ("Tuesdays and Fridays", None),
    ("2024-05-05-05", None),
    ("word " * 40 + "today", None),  # too long to be a date's text
    ("word " * 30 + "today", "2024-05-08"),
]


@pytest.mark.parametrize("text, expected", SEARCHED, ids=lambda v: repr(v)[:30])
def test_a_search_finds_the_longest_date_among_the_words(text, expected):
    found = dates.resolve(text, WEDNESDAY, search=True)
    assert (found and found["date"]) == expected
    if expected is not None and text != expected:
        assert dates.resolve(text, WEDNESDAY) is None or text == "5 May 2024"


NO_DATE = [
    "",
    "   ",
    "junk",
    "the",
    "Tuesdays",
    "5",
    "twenty",
    "May May",
    "5 6 May",
    "next",
    "next decade",
    "several days ago",
    "in days",
    "1234567",
    "2024-05-05-05",
    "05/06/2024/07",
    "005/06/2024",
    "5/6/2024 12",
    "99/99/9999",
    "0000-01-01",
    "31 February 2024",
    "29 February 2023",
    "30/02/2024",
    "2024-13-01",
    "2024-00-10",
    "2024-W54",
    "0 May 2024",
    "32 May",
    "31 June",
    "in 99999999999 years",
    "in 99999999999999999999999999999 days",
    "in 9999999 years",
    "9999999 days ago",
    "in 9999999 months",
    "next year!x",
    "10:30",
    "at noon",
    "5 May 2024 25:00",
    "\x00",
    "5 May 2024\x00",
    "\ud800",
    "\u202e5 May 2024",
    "5 May 2024 " * 30,
    "x" * 10_000_000,
]


@pytest.mark.parametrize("expression", NO_DATE, ids=lambda e: repr(e)[:30])
def test_no_date_gives_none(expression):
    assert dates.resolve(expression, WEDNESDAY) is None


def test_dates_beyond_the_calendar_give_none():
    assert dates.resolve("tomorrow", D(9999, 12, 31)) is None
    assert dates.resolve("yesterday", D(1, 1, 1)) is None
    assert dates.resolve("next year", D(9999, 6, 1)) is None
    assert dates.resolve("last week", D(1, 1, 3)) is None
    assert dates.resolve("last year", D(1, 6, 1)) is None


@pytest.mark.parametrize("value", [None, 5, 5.0, b"5 May 2024", ["5 May 2024"]])
def test_texts_of_other_kinds_give_none(value):
    assert dates.resolve(value, WEDNESDAY) is None


@pytest.mark.parametrize("date_order", ["DDY", "day first", "", 7])
def test_a_date_order_that_names_none_counts_as_the_default(date_order):
    # Orders come from documents' options: a wrong one must not fail the document.
    assert dates.resolve("05/06/2024", WEDNESDAY, date_order) == day("2024-06-05")


@pytest.mark.parametrize("arguments, error", [
    ({"prefer": "soon"}, ValueError),
    ({"prefer": None}, ValueError),
    ({"reference": "2024-05-08"}, TypeError),
    ({"reference": None}, TypeError),
])
def test_wrong_arguments_from_a_program_raise(arguments, error):
    call = {"expression": "5 May 2024", "reference": WEDNESDAY}
    call.update(arguments)
    with pytest.raises(error):
        dates.resolve(**call)


def test_a_datetime_reference_counts_as_its_day():
    assert dates.resolve("tomorrow", datetime.datetime(2024, 5, 8, 23, 59)) == day("2024-05-09")


def test_every_day_of_a_leap_year_reads_back_in_each_form():
    orders = {"DMY": "%d/%m/%Y", "MDY": "%m/%d/%Y", "YMD": "%Y/%m/%d"}
    current = D(2024, 1, 1)
    while current.year == 2024:
        expected = day(current.isoformat())
        assert dates.resolve(current.isoformat(), WEDNESDAY) == expected
        assert dates.resolve(current.strftime("%d %B %Y"), WEDNESDAY) == expected
        assert dates.resolve(current.strftime("%b %d, %Y"), WEDNESDAY) == expected
        for order, layout in orders.items():
            assert dates.resolve(current.strftime(layout), WEDNESDAY, order) == expected
        current += datetime.timedelta(days=1)


def test_random_texts_never_raise():
    # Date words, numbers and signs thrown together: whatever the mixture, an answer or None.
    pieces = ["5", "05", "2024", "31", "99999999999", "0", "May", "feb", "Monday", "next",
              "last", "this", "in", "ago", "days", "weeks", "months", "years", "the", "of",
              "st", "th", "/", "-", ".", ",", ":", "+", "'", "tomorrow", "a", "twenty", "one",
              "W53", "T", "Z", "\u00e9", "\u2013", " "]
    generator = random.Random(58)
    for _ in range(3000):
        text = "".join(generator.choice(pieces) + generator.choice(["", " "])
                       for _ in range(generator.randint(1, 8)))
        found = dates.resolve(text, WEDNESDAY, generator.choice(["DMY", "MDY", "YMD"]),
                              prefer=generator.choice(["nearest", "past", "future"]))
        if found is not None:
            begin, end = D.fromisoformat(found["begin"]), D.fromisoformat(found["end"])
            assert begin <= end, text
            assert found["granularity"] in ("day", "week", "month", "year"), text


DATE_ORDERS = [
    ("DMY", "DMY"),
    ("mdy", "MDY"),
    ("Y-M-D", "YMD"),
    ("D/M/Y", "DMY"),
    ("", None),
    ("DM", None),
    ("DMYY", None),
    ("day month year", None),
    (None, None),
    (3, None),
]


@pytest.mark.parametrize("value, expected", DATE_ORDERS)
def test_date_order_names(value, expected):
    assert dates.parse_date_order(value) == expected


# (value, format, date order, reference, expected day or None)
DOCUMENT_DATES = [
    ("2024-05-05", None, None, None, D(2024, 5, 5)),
    ("2024-05-05T08:00:00Z", None, None, None, D(2024, 5, 5)),
    ("5 May 2024", None, None, None, D(2024, 5, 5)),
    ("05/06/2024", None, "DMY", None, D(2024, 6, 5)),
    ("05/06/2024", None, "MDY", None, D(2024, 5, 6)),
    ("05/06/2024", None, "nonsense", None, D(2024, 6, 5)),
    ("Sun, 05 May 2024 10:00:00 +0000", None, None, None, D(2024, 5, 5)),
    ("1.5.2020", "%d.%m.%Y", None, None, D(2020, 5, 1)),
    (" 1.5.2020 ", "%d.%m.%Y", None, None, D(2020, 5, 1)),
    ("20200501", "%Y%m%d", None, None, D(2020, 5, 1)),
    ("2020-05-01", "%d.%m.%Y", None, None, None),  # a format is followed strictly
    ("31.2.2020", "%d.%m.%Y", None, None, None),
    ("1.5.2020", "%Q", None, None, None),
    ("1.5.2020", "%d.%m.%Y" * 100, None, None, None),
    ("yesterday", None, None, None, None),
    ("yesterday", None, None, D(2024, 5, 8), D(2024, 5, 7)),
    ("5 May", None, None, None, None),
    ("5 May", None, None, D(2023, 1, 1), D(2023, 5, 5)),
    ("May 2024", None, None, None, None),  # not one day
    ("2024", None, None, None, None),
    ("next week", None, None, D(2024, 5, 8), None),
    ("31 February 2024", None, None, None, None),
    ("", None, None, None, None),
    ("not a date", None, None, None, None),
    ("9" * 100_000, None, None, None, None),
    (None, None, None, None, None),
    (20240505, None, None, None, None),
]


@pytest.mark.parametrize("value, layout, order, reference, expected", DOCUMENT_DATES,
                         ids=lambda v: repr(v)[:25])
def test_document_date_options(value, layout, order, reference, expected):
    assert dates.parse_document_date(value, layout, order, reference) == expected


TODAY = D(2024, 5, 8)

# (options, the rule's match or None, the answer of set_document_date, then what
# "yesterday" resolves to)
DOCUMENTS = [
    ({}, None, None, "2024-05-07"),
    ({}, "5 May 2024", "2024-05-05", "2024-05-04"),
    ({}, "junk", None, "2024-05-07"),
    ({}, "Dated: 5 May 2024", "2024-05-05", "2024-05-04"),
    ({}, "Dated: May 2024", None, "2024-05-07"),  # not one day
    ({"initial_date": "2020-01-10"}, None, "2020-01-10", "2020-01-09"),
    ({"initial_date": "2020-01-10"}, "yesterday", "2020-01-09", "2020-01-08"),
    ({"initial_date": "2020-01-10"}, "next month", "2020-01-10", "2020-01-09"),
    ({"initial_date": "10 January 2020"}, None, "2020-01-10", "2020-01-09"),
    ({"initial_date": "not a date"}, None, None, "2024-05-07"),
    ({"document_date": "2021-03-04"}, None, "2021-03-04", "2021-03-03"),
    ({"document_date": "2021-03-04"}, "5 May 2024", "2024-05-05", "2024-05-04"),
    ({"document_date": "2021-03-04"}, "two days ago", "2021-03-02", "2021-03-01"),
    ({"document_date": "2021-03-04", "initial_date": "2020-01-10"}, None, "2021-03-04",
     "2021-03-03"),
    ({"document_date": "04/03/2021", "date_order": "MDY"}, None, "2021-04-03", "2021-04-02"),
    ({"document_date": "1.5.2020", "document_date_format": "%d.%m.%Y"}, None, "2020-05-01",
     "2020-04-30"),
    ({"document_date": "2020-05-01", "document_date_format": "%d.%m.%Y"}, None, None,
     "2024-05-07"),
    ({"document_date": "yesterday", "initial_date": "2020-01-10"}, None, "2020-01-09",
     "2020-01-08"),
    ({"document_date": "nonsense", "initial_date": "2020-01-10"}, None, "2020-01-10",
     "2020-01-09"),
    ({"date_order": "bad", "document_date": "05/06/2024"}, None, "2024-06-05", "2024-06-04"),
    ({"document_date": 5, None: "x"}, None, None, "2024-05-07"),
]


@pytest.mark.parametrize("options, match, answer, yesterday", DOCUMENTS, ids=lambda v: repr(v)[:30])
def test_document_date_and_the_reference_it_gives(options, match, answer, yesterday):
    document = dates.DocumentDates(options, today=TODAY)
    assert document.set_document_date(match) == answer
    assert document.resolve("yesterday")["date"] == yesterday


@pytest.mark.parametrize("properties", [None, [], ["document_date"], "2024-05-05", 5])
def test_properties_of_another_kind_count_as_none(properties):
    document = dates.DocumentDates(properties, today=TODAY)
    assert document.reference == TODAY
    assert document.set_document_date() is None


def test_the_reference_before_any_document_date_comes_from_the_options():
    assert dates.DocumentDates({}, today=TODAY).reference == TODAY
    assert dates.DocumentDates({"initial_date": "2020-01-10"}, today=TODAY).reference == \
        D(2020, 1, 10)
    assert dates.DocumentDates({"document_date": "2021-03-04", "initial_date": "2020-01-10"},
                               today=TODAY).reference == D(2021, 3, 4)


def test_the_latest_document_date_is_the_reference():
    document = dates.DocumentDates({}, today=TODAY)
    assert document.set_document_date("1 March 2020") == "2020-03-01"
    assert document.set_document_date("2 March 2021") == "2021-03-02"
    assert document.resolve("tomorrow")["date"] == "2021-03-03"
    # A match that names no day keeps the date the document has.
    assert document.set_document_date("March 2022") is None
    assert document.reference == D(2021, 3, 2)


def test_options_handed_over_one_by_one_count_like_options_given_at_once():
    document = dates.DocumentDates(today=TODAY)
    document.set_property("date_order", "MDY")
    document.set_property("document_date", "04/03/2021")
    document.set_property("initial_date", 20200101)  # not a text: ignored
    assert document.date_order == "MDY"
    assert document.set_document_date() == "2021-04-03"
    assert document.resolve("05/06/2024")["date"] == "2024-05-06"


@pytest.mark.parametrize("date_order, prefer, expected", [
    (None, None, "2024-06-05"),
    ("MDY", None, "2024-05-06"),
    ("DMY", "past", "2024-06-05"),
    ("nonsense", None, None),
    (None, "soon", None),
])
def test_a_rule_may_ask_for_another_order_or_preference(date_order, prefer, expected):
    document = dates.DocumentDates({}, today=TODAY)
    found = document.resolve("05/06/2024", date_order=date_order, prefer=prefer)
    assert (found and found["date"]) == expected


def test_the_module_documentation_example_holds():
    import doctest

    found = doctest.testmod(dates, extraglobs={"dates": dates}, report=False)
    assert found.failed == 0
