"""The binding layer's converters, result classes and panic boundary, driven through the
test-hooks module, which links the same binding code as vantorel."""

import pathlib

import numpy
import pytest
from surface import python_twin

SAMPLE_SIGNATURE = '(text, flag=True, maybe=None, items=None, where="main", place=None)'


def test_sample_carries_its_text_signature(hooks):
    assert hooks.sample.__text_signature__ == SAMPLE_SIGNATURE
    assert hooks.sample.__doc__ is None


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((), {}),
        ((), {"flag": True}),
        (("t", True, None, None, "w", None, "extra"), {}),
        (("t",), {"text": "u"}),
        (("t", False), {"flag": True}),
        (("t",), {"nope": 1}),
        (("t", "x", "y", "z", "u", "v", "w", "q"), {"zzz": 1}),
    ],
)
def test_binding_errors_match_a_python_function(hooks, args, kwargs):
    twin = python_twin("sample", SAMPLE_SIGNATURE)
    with pytest.raises(TypeError) as expected:
        twin(*args, **kwargs)
    with pytest.raises(TypeError) as actual:
        hooks.sample(*args, **kwargs)
    assert str(actual.value) == str(expected.value)


def test_defaults_and_conversions(hooks):
    assert hooks.sample("t") == ("t", True, None, [], "main", None)
    assert hooks.sample("t", False, "m", ("a", "b"), "w", "/p") == ("t", False, "m", ["a", "b"], "w", "/p")
    assert hooks.sample(text="t", items=["x"], maybe=None, place=None) == (
        "t",
        True,
        None,
        ["x"],
        "main",
        None,
    )
    assert hooks.sample("t", numpy.bool_(False))[1] is False
    assert hooks.sample("t", numpy.True_)[1] is True
    assert hooks.sample("caf\u00e9 \U0001f600\x00")[0] == "caf\u00e9 \U0001f600\x00"


@pytest.mark.parametrize(
    ("kwargs", "message"),
    [
        ({"text": b"t"}, "argument 'text': expected str, got 'bytes'"),
        ({"text": pathlib.Path("t")}, "argument 'text': expected str, got 'PosixPath'"),
        ({"text": "t", "flag": 1}, "argument 'flag': expected bool, got 'int'"),
        ({"text": "t", "flag": None}, "argument 'flag': expected bool, got 'NoneType'"),
        ({"text": "t", "flag": numpy.int64(1)}, "argument 'flag': expected bool, got 'numpy.int64'"),
        ({"text": "t", "where": None}, "argument 'where': expected str, got 'NoneType'"),
        ({"text": "t", "maybe": 5}, "argument 'maybe': expected str, got 'int'"),
        ({"text": "t", "items": "abc"}, "argument 'items': expected a sequence of str, got 'str'"),
        ({"text": "t", "items": 5}, "argument 'items': expected a sequence of str, got 'int'"),
        ({"text": "t", "items": {"a": 1}}, "argument 'items': expected a sequence of str, got 'dict'"),
        ({"text": "t", "items": ["a", 1]}, "argument 'items': item 1: expected str, got 'int'"),
        ({"text": "t", "items": [b"a"]}, "argument 'items': item 0: expected str, got 'bytes'"),
        ({"text": 1, "flag": 2}, "argument 'text': expected str, got 'int'"),
    ],
)
def test_converters_refuse_wrong_types_in_parameter_order(hooks, kwargs, message):
    with pytest.raises(TypeError) as error:
        hooks.sample(**kwargs)
    assert str(error.value) == message


def test_text_that_is_not_utf8_encodable_is_refused(hooks):
    with pytest.raises(UnicodeEncodeError):
        hooks.sample("\ud800")
    with pytest.raises(UnicodeEncodeError):
        hooks.sample("t", items=["ok", "\udfff"])


def test_a_nul_character_in_a_path_is_refused(hooks):
    with pytest.raises(ValueError, match="^argument 'place': embedded null character in path$"):
        hooks.sample("t", place="/tmp\x00/evil")


def test_core_errors_are_runtime_errors_with_the_display_text(hooks):
    text = "git command failed: git rev-parse nope"
    with pytest.raises(RuntimeError) as error:
        hooks.core_error(text)
    assert type(error.value) is RuntimeError
    assert error.value.args == (text,)
    assert error.value.__cause__ is None and error.value.__context__ is None


@pytest.mark.parametrize(
    ("hook", "message"),
    [
        ("break_invariant", r"^invariant failed: 1 \+ 1 == 3 \(.*testhooks\.cpp:\d+\)$"),
        ("exhaust_memory", "^std::bad_alloc$"),
        ("throw_non_exception", "^an internal error escaped the vantorel core$"),
    ],
)
def test_anything_escaping_the_core_is_a_panic_not_a_crash(hooks, hook, message):
    with pytest.raises(BaseException, match=message) as error:
        getattr(hooks, hook)()
    assert type(error.value).__name__ == "PanicException"
    assert not isinstance(error.value, Exception)


EXPECTED_VALUES = {
    "launch": {"exit_code": 3, "stdout": "out", "stderr": "err"},
    "branch": {"old_branch": "main", "old_head": "abc123", "new_branch": "feature"},
    "git_land": {"merged_commit": "def456", "branch_deleted": False},
    "git_rebase": {"success": False, "conflicts": ["a.txt", "b/c.txt"], "new_head": None},
    "pr": {"url": "https://example.test/pr/1", "created": True, "updated": False},
    "land": {"merged": True},
    "next": {"new_branch": "dev.next"},
    "rebase": {"success": True},
}


@pytest.mark.parametrize("key", EXPECTED_VALUES)
def test_result_objects_are_read_only_records(hooks, key):
    result = hooks.results()[key]
    expected = EXPECTED_VALUES[key]
    assert [name for name in vars(type(result)) if not name.startswith("__")] == list(expected)
    for name, value in expected.items():
        assert getattr(result, name) == value
        with pytest.raises(AttributeError):
            setattr(result, name, value)
        with pytest.raises(AttributeError):
            delattr(result, name)
    with pytest.raises(AttributeError):
        result.other = 1


def test_each_read_makes_a_fresh_object(hooks):
    rebase = hooks.results()["git_rebase"]
    conflicts = rebase.conflicts
    conflicts.append("c.txt")
    assert rebase.conflicts == ["a.txt", "b/c.txt"]
    assert rebase.conflicts is not rebase.conflicts


def test_getters_check_their_receiver(hooks):
    launch = hooks.results()["launch"]
    getter = type(launch).__dict__["exit_code"]
    with pytest.raises(TypeError):
        getter.__get__(object())
