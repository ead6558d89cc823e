"""Date rules through the engine, the plug-in bridge and vexlan.plugin, from a Python host: the
document's date from its options or a dateline, and dates resolved against it."""
import pytest

RULES = r"""
lexicon:{ January, February, March, April, May, June, July, August, September, October,
          November, December }=Month;
lexicon:{ Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday }=Weekday;

namespace grammar {
  rule:{ <"([0-9]){1,2}"> }=DayNumber;
}
namespace entities {
  rule:{ ( DayNumber Month | Month DayNumber ) ( <"([0-9]){4}"> )? }=Date;
  rule:{ Month <"([0-9]){4}"> }=Date;
  rule:{ ( <"(next|last|this)"> )? Weekday }=Date;
  rule:{ <"(next|last|this)"> <"(week|month|year)"> }=Date;
  rule:{ <"in"> <"(([0-9])+|two|three)"> <"(days|weeks|months|years)"> }=Date;
  rule:{ <"([Yy]esterday|[Tt]oday|[Tt]omorrow)"> }=Date;
  rule:{ <"([0-9]){1,2}"> <"/"> <"([0-9]){1,2}"> <"/"> <"([0-9]){4}"> }=Date;
  rule:{ <"Dated"> <":"> { Date }=vex::set_document_date };
}
rule:{ Date }=vex::resolve_date;
"""


@pytest.fixture(scope="module")
def domain(engine, tmp_path_factory):
    folder = tmp_path_factory.mktemp("date-rules")
    (folder / "rules.vex").write_text(RULES, encoding="utf-8")
    engine.compile(folder / "rules.vex", output=folder / "rules.dom")
    return engine.load_domain(folder / "rules.dom")


def run(engine, domain, text, options):
    document = domain.run(engine.analyse(text, **options))
    found = [(c.text, c.attribute("date"), c.attribute("begin"), c.attribute("end"),
              c.attribute("granularity")) for c in document.concepts_named("vex::resolve_date")]
    return found, document.metadata.get("document_date")


def day(text, iso):
    return (text, iso, iso, iso, "day")


NO_VALUE = (None, None, None, None)

# (text, document options, what vex::resolve_date wrote, the metadata's document_date)
CASES = [
    # A dateline sets the document's date; the dates after it count from it.
    ("Dated: 8 May 2024\nWe met on Monday and meet again next Friday, in two weeks.", {},
     [day("8 May 2024", "2024-05-08"), day("Monday", "2024-05-06"),
      day("next Friday", "2024-05-10"), day("in two weeks", "2024-05-22")], ["2024-05-08"]),
    # A dateline relative to the options' date. Its own date is resolved after it has set the
    # document's date, and so counts from that.
    ("Dated: yesterday\nWe met on Monday.", {"initial_date": "2024-05-09"},
     [day("yesterday", "2024-05-07"), day("Monday", "2024-05-06")], ["2024-05-08"]),
    # No dateline: the document's date option, read with its format, then the initial date.
    ("We met yesterday.", {"document_date": "02.03.2021", "document_date_format": "%d.%m.%Y"},
     [day("yesterday", "2021-03-01")], None),
    ("We met yesterday.", {"document_date": "2021-03-02", "initial_date": "2020-01-01"},
     [day("yesterday", "2021-03-01")], None),
    ("We met yesterday.", {"initial_date": "2020-01-01"}, [day("yesterday", "2019-12-31")], None),
    # Numeric dates by the date order; an order that names none is the default.
    ("It was 05/06/2024.", {"date_order": "MDY"}, [day("05/06/2024", "2024-05-06")], None),
    ("It was 05/06/2024.", {"date_order": "DMY"}, [day("05/06/2024", "2024-06-05")], None),
    ("It was 05/06/2024.", {"date_order": "sideways"}, [day("05/06/2024", "2024-06-05")], None),
    # Options that cannot be read count as not given.
    ("We met yesterday.", {"document_date": "soon", "initial_date": "2020-01-01"},
     [day("yesterday", "2019-12-31")], None),
    # Periods.
    ("Sales fell last year and in May 2024.", {"initial_date": "2024-05-08"},
     [("last year", "2023", "2023-01-01", "2023-12-31", "year"),
      ("May 2024", "2024-05", "2024-05-01", "2024-05-31", "month")], None),
    ("It is busy next week.", {"initial_date": "2024-05-08"},
     [("next week", "2024-W20", "2024-05-13", "2024-05-19", "week")], None),
    # No such day, or beyond the calendar: the concept stays, without a value.
    ("It was on 31 February 2024.", {}, [("31 February 2024",) + NO_VALUE], None),
    ("It ends in 99999999999 years.", {"initial_date": "2024-05-08"},
     [("in 99999999999 years",) + NO_VALUE], None),
]


@pytest.mark.parametrize("text, options, resolved, document_date", CASES,
                         ids=[c[0][:30] for c in CASES])
def test_date_rules_resolve_through_the_engine(engine, domain, text, options, resolved,
                                              document_date):
    assert run(engine, domain, text, options) == (resolved, document_date)


def test_each_document_keeps_its_own_date(engine, domain):
    first = run(engine, domain, "Dated: 8 May 2024\nWe met yesterday.", {})
    second = run(engine, domain, "We met yesterday.", {"initial_date": "2020-01-01"})
    assert first[0][-1] == day("yesterday", "2024-05-07")
    assert second[0] == [day("yesterday", "2019-12-31")]


def test_a_dateline_that_names_a_month_leaves_the_options_date(engine, domain):
    found = run(engine, domain, "Dated: May 2024\nWe met yesterday.",
                {"initial_date": "2020-01-10"})
    assert found == ([("May 2024", "2024-05", "2024-05-01", "2024-05-31", "month"),
                      day("yesterday", "2020-01-09")], ["2020-01-10"])
