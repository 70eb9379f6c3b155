"""py_count_tokens: exact cl100k_base counts through the module boundary."""

import json
from pathlib import Path

import pytest
import vantorel
from surface import SIGNATURES, python_twin

count_tokens = vantorel.engine.py_count_tokens
VECTORS = Path(__file__).resolve().parents[1] / "data" / "cl100k-vectors.jsonl"


def test_every_reference_vector_counts_exactly():
    with open(VECTORS, encoding="utf-8") as lines:
        vectors = [json.loads(line) for line in lines]
    assert len(vectors) == 400
    mismatches = [v for v in vectors if count_tokens(v["text"]) != max(1, v["tokens"])]
    assert mismatches == []


@pytest.mark.parametrize(
    ("text", "tokens"),
    [
        ("", 1),
        ("hello world", 2),
        ("<|endoftext|>", 7),  # counted as plain text, not as one special token
        ("x\u0085y", 4),
        ("\U0001f600\U0001f600!", 5),
        ("a" * 200, 25),
        ("a" * 100_000, 12_500),  # long runs, one piece each
        (" " * 4096 + "x", 34),
        ("-=" * 2001, 252),
        ("\u4e2d" * 3000, 3000),
    ],
)
def test_counts(text, tokens):
    assert count_tokens(text) == tokens
    assert count_tokens(text=text) == tokens


def test_str_subclass_counts_like_str():
    class Prompt(str):
        pass

    assert count_tokens(Prompt("hello world")) == 2


def test_text_that_is_not_utf8_encodable_is_refused():
    with pytest.raises(UnicodeEncodeError):
        count_tokens("lone \ud800 surrogate")


@pytest.mark.parametrize("value", [b"hello", None, 3, ["hello"]])
def test_non_str_is_refused(value):
    with pytest.raises(TypeError, match=r"^argument 'text': expected str, got '\w+'$"):
        count_tokens(value)


BINDING_ERRORS = [((), {}), (("a", "b"), {}), (("a",), {"text": "b"}), ((), {"txt": "a"})]


@pytest.mark.parametrize(("args", "kwargs"), BINDING_ERRORS)
def test_argument_binding_errors_match_the_interpreter(args, kwargs):
    twin = python_twin("py_count_tokens", SIGNATURES["py_count_tokens"])
    with pytest.raises(TypeError) as expected:
        twin(*args, **kwargs)
    with pytest.raises(TypeError) as actual:
        count_tokens(*args, **kwargs)
    assert str(actual.value) == str(expected.value)
