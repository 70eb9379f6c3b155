"""The YAML reader (libfyaml) against a second parser, PyYAML's libyaml-based event parser:
which texts are YAML at all. Only acceptance is compared, never the values read. Where the
two legitimately differ, the difference is listed below with its reason."""

from pathlib import Path

import pytest
import yaml

ROOT = Path(__file__).resolve().parents[2]
CORPUS = [ROOT / "fuzz" / "seeds", ROOT / "tests" / "data" / "fuzz"]
HARNESSES = ("config", "front_matter")

# Refused by both: malformed YAML, each once accepted by the reader this one replaced or
# typical of hand-written mistakes.
MALFORMED = [
    "mode: 'unterminated\n",
    'mode: "unterminated\n',
    "'a\n",
    "- a\nb: 1\n",  # a sequence, then a mapping at the same indentation
    "a:\n  - b\n  c: d\n",
    "- a\n-b\n",
    "a:\n\t- b\n",  # tabs for indentation
    "\ta: 1\n",
    "a: |\n\tb\n",
    "a: [1, 2\n",  # flow collections left open
    "a: {b: 1\n",
    "[a]]\n",
    "[a, , b]\n",
    "a: b: c\n",
    "a: 1\n  b: 2\n",
    "a:\n  b\nc\n",
    "key: - a\n",
    "a: 'x'y\n",
    "a: &x &y 1\n",  # two anchors on one node
    "a: !x !y 1\n",
    'a: "x\\qy"\n',  # an unknown escape
    'a: "\\ud800"\n',  # a lone surrogate
    "a: |0\n x\n",
    "--- a\n... b\n",
    "%YAML 2.0\n---\na\n",
    "%YAML 1.2\na: 1\n",  # directives without "---"
    "%TAG !! tag:x:\n%TAG !! tag:y:\n---\na\n",  # a repeated directive
    "%TAG !e! tag:x:\n---\n!f!a b\n",  # an undefined tag handle
    "a: b\x00c\n",  # control characters
    "a: \x07\n",
    "# \x01\n",
    "a: \x7f\n",
    "- @a\n",
]

# Read by both.
WELL_FORMED = [
    "",
    "# only a comment\n",
    "---\n",
    "a: 1\n",
    "- a\n- b\n",
    "{a: [b, {c: d}]}\n",
    "[a, b,]\n",
    '{"a":1}\n',
    "a: &x 1\nb: *x\n",
    "a: &x 1\nb: &x 2\nc: *x\n",  # an anchor defined again (PyYAML's composer refuses it, a 1.1 rule)
    "anchors: &a [x, *a]\n",
    "? [a, b]\n: c\n",
    "- ? a\n  : b\n",
    "a: |\n  x\n",
    "a: >-\n  x\n  y\n",
    "'it''s'\n",
    '"\\x41\\u00e9\\/"\n',
    "a: 'b\n  c'\n",
    "%YAML 1.2\n---\na\n",
    "%TAG !e! tag:x:\n---\n!e!a b\n",
    "--- a\n...\n",
    "a: 1 # c\n#d\n",
    "a: b#c\n",
    "\ufeffa: 1\n",
    "a:\t1\n",
    "a: !!str\n",
    "! a\n",
    "a: \u00a0b\n",
]

# Refused only by rules of the reader that an event parser does not apply: a text must hold
# one document whose aliases resolve and whose keys are unique, within resource limits.
READER_RULES = {
    "more than one document": "a configuration file or a front matter holds one document",
    "undefined alias": "aliases are resolved when the document is built (PyYAML's composer refuses them too)",
    "duplicate entry with key": "keys of a mapping are unique in YAML 1.2; libyaml leaves that to the application",
    "nesting deeper than": "a resource limit",
    "tags expand beyond the size of the input": "a resource limit",
    "YAML text larger than": "a resource limit",
}
RULE_BREAKERS = [
    "a: 1\n---\nb: 2\n",
    "--- a\n--- b\n",
    "a\n---\n",
    "*a\n",
    "a: *x\nb: &x 1\n",
    "[*a]\n",
    "a: 1\na: 2\n",
    "{a: 1, a: 2}\n",
    "? a\n? a\n",
    "1: a\n0x1: b\n",
    "[" * 65 + "]" * 65,
]

# Where the two parsers legitimately differ: (text, whether the reader accepts it, why).
# PyYAML decides the other way on each.
DIFFERENCES = [
    ("%YAML 1.3\n---\na\n", True, "YAML 1.2 reads a higher minor version with a warning; libyaml refuses it"),
    ("%FOO bar\n---\na\n", True, "unknown directives are ignored in YAML 1.2 (6.8); libyaml refuses them"),
    ("-\ta\n", True, "a tab may separate an entry's indicator from its content; libyaml allows only spaces"),
    ("...\n", True, "a document end marker with no document before it is an empty stream in YAML 1.2"),
    ("# x\n...\n", True, "the same, after a comment"),
    ("--- |\na\n", True, "a block scalar at the top level may have no indentation in YAML 1.2"),
    ("? a\n: b\n: c\n", True, "an entry may have an empty key in YAML 1.2; libyaml does not support it"),
    ("a\u2028b: c\n", True, "U+2028 is a line break in YAML 1.1, an ordinary character in 1.2"),
    ("a" * 1100 + ": b\n", True, "libfyaml does not limit implicit keys to 1024 characters (7.4.2)"),
    ("a: [\nb]\n", False, "flow content continued on a new line must be indented below its block parent"),
    ("a: {\nb: c\n}\n", False, "the same for a flow mapping (yaml-test-suite 9C9N); libyaml skips it"),
    ("- [a,\nb]\n", False, "the same inside a sequence entry"),
    ('a: "b\nc"\n', False, "the lines of a quoted scalar must be indented below its block parent (QB6E)"),
    ("a: 'b\n# c\n  d'\n", False, "the same for a single-quoted scalar"),
]


@pytest.fixture(scope="module")
def pyyaml_error():
    if not yaml.__with_libyaml__:
        pytest.skip("PyYAML was built without libyaml: its pure-Python parser is not the reference")

    def parse(text):
        try:
            for _ in yaml.parse(text, Loader=yaml.CLoader):
                pass
        except yaml.YAMLError as error:
            return str(error)
        return None

    return parse


def rule_of(error):
    return next((rule for rule in READER_RULES if error and rule in error), None)


@pytest.mark.parametrize("text", MALFORMED)
def test_malformed_texts_are_refused_by_both(hooks, pyyaml_error, text):
    assert hooks.yaml_error(text) is not None
    assert pyyaml_error(text) is not None


@pytest.mark.parametrize("text", WELL_FORMED)
def test_well_formed_texts_are_read_by_both(hooks, pyyaml_error, text):
    assert hooks.yaml_error(text) is None
    assert pyyaml_error(text) is None


@pytest.mark.parametrize("text", RULE_BREAKERS)
def test_reader_rules_refuse_what_the_event_parser_reads(hooks, pyyaml_error, text):
    assert rule_of(hooks.yaml_error(text)) is not None
    assert pyyaml_error(text) is None


@pytest.mark.parametrize(("text", "reader_accepts", "reason"), DIFFERENCES)
def test_listed_differences_hold(hooks, pyyaml_error, text, reader_accepts, reason):
    assert (hooks.yaml_error(text) is None) == reader_accepts, reason
    assert (pyyaml_error(text) is None) != reader_accepts, reason


def corpus_texts():
    """Every seed and kept finding of the YAML harnesses; for step texts also the front matter
    alone. Inputs that are not UTF-8 are left out: neither reader is given such text."""
    for folder in CORPUS:
        for harness in HARNESSES:
            for path in sorted((folder / harness).glob("*")):
                try:
                    text = path.read_bytes().decode("utf-8")
                except UnicodeDecodeError:
                    continue
                yield f"{harness}/{path.name}", text
                parts = text.split("---", 2)
                if harness == "front_matter" and text.startswith("---") and len(parts) == 3:
                    yield f"{harness}/{path.name} (front matter)", parts[1]


def test_the_fuzz_corpus_is_judged_alike(hooks, pyyaml_error):
    disagreements = []
    texts = list(corpus_texts())
    assert texts
    for name, text in texts:
        ours, theirs = hooks.yaml_error(text), pyyaml_error(text)
        if (ours is None) != (theirs is None) and not (theirs is None and rule_of(ours)):
            disagreements.append(f"{name}: reader {ours!r}, PyYAML {theirs!r}")
    assert not disagreements, "\n".join(disagreements)
