import subprocess
import sys
import types

import pytest
import vantorel
from surface import CLASS_ATTRIBUTES, ENGINE_ALL, GIT_ALL, OPS_ALL, SIGNATURES, python_twin

MODULES = {
    "engine": (lambda: vantorel.engine, ENGINE_ALL),
    "git": (lambda: vantorel.engine.git, GIT_ALL),
    "ops": (lambda: vantorel.ops, OPS_ALL),
}


def test_module_tree():
    assert vantorel.__all__ == ["engine", "ops"]
    assert vantorel.__doc__ == ""
    assert isinstance(vantorel.engine, types.ModuleType)
    assert isinstance(vantorel.engine.git, types.ModuleType)
    assert isinstance(vantorel.ops, types.ModuleType)
    assert (vantorel.engine.__name__, vantorel.engine.git.__name__, vantorel.ops.__name__) == (
        "engine",
        "git",
        "ops",
    )
    assert not hasattr(vantorel, "git")


@pytest.mark.parametrize("dotted", ["vantorel.engine", "vantorel.ops", "vantorel.engine.git"])
def test_submodules_cannot_be_imported_by_dotted_name(dotted):
    with pytest.raises(ImportError):
        __import__(dotted)


@pytest.mark.parametrize("name", MODULES)
def test_all_lists_every_name_in_its_fixed_order(name):
    get_module, expected = MODULES[name]
    module = get_module()
    assert module.__all__ == expected
    assert all(hasattr(module, entry) for entry in expected)


def registered_functions():
    for get_module, _ in MODULES.values():
        module = get_module()
        for name in getattr(module, "__all__", []):
            if name in SIGNATURES:
                yield getattr(module, name)


def test_functions_carry_exact_text_signatures_and_no_doc():
    functions = list(registered_functions())
    assert sorted(function.__name__ for function in functions) == sorted(SIGNATURES)
    for function in functions:
        assert function.__text_signature__ == SIGNATURES[function.__name__]
        assert function.__doc__ is None


def test_engine_and_ops_result_classes_are_distinct():
    assert vantorel.engine.PyLandResult is not vantorel.ops.PyLandResult
    assert vantorel.engine.PyRebaseResult is not vantorel.ops.PyRebaseResult
    assert vantorel.engine.PyLandResult.__name__ == vantorel.ops.PyLandResult.__name__ == "PyLandResult"
    assert repr(vantorel.engine.PyLandResult) == repr(vantorel.ops.PyLandResult)


@pytest.mark.parametrize(("module", "name"), list(CLASS_ATTRIBUTES))
def test_result_classes_have_no_constructor_and_only_their_attributes(module, name):
    cls = getattr(getattr(vantorel, module), name)
    assert cls.__name__ == name
    assert cls.__doc__ is None
    with pytest.raises(TypeError, match="^No constructor defined$"):
        cls()
    own = [key for key in vars(cls) if not key.startswith("__")]
    assert own == CLASS_ATTRIBUTES[(module, name)]
    with pytest.raises(TypeError):
        cls.extra = 1


def test_second_initialisation_raises_import_error():
    script = (
        "import sys, vantorel\n"
        "del sys.modules['vantorel']\n"
        "try:\n"
        "    import vantorel\n"
        "except ImportError as error:\n"
        "    print('ImportError:', error)\n"
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert result.stdout.startswith("ImportError: vantorel can be initialised only once per process")


PARSE_MODEL_CALLS = [
    ((), {}),
    (("a", "b"), {}),
    (("a",), {"model": "b"}),
    ((), {"model": "a", "extra": 1}),
    ((), {"modle": "a"}),
]


@pytest.mark.parametrize(("args", "kwargs"), PARSE_MODEL_CALLS)
def test_argument_binding_errors_match_the_interpreter(args, kwargs):
    twin = python_twin("py_parse_model", SIGNATURES["py_parse_model"])
    with pytest.raises(TypeError) as expected:
        twin(*args, **kwargs)
    with pytest.raises(TypeError) as actual:
        vantorel.engine.py_parse_model(*args, **kwargs)
    assert str(actual.value) == str(expected.value)


@pytest.mark.parametrize(
    ("model", "expected"),
    [
        ("gemini", ("gemini", "2.5-pro")),
        ("claude", ("claude", "opus")),
        ("claude:", ("claude", "")),
        ("codex", ("codex", None)),
        ("", ("", None)),
        ("gemini:flash:lite", ("gemini", "flash:lite")),
        (" claude", (" claude", None)),
    ],
)
def test_parse_model(model, expected):
    assert vantorel.engine.py_parse_model(model) == expected
    assert vantorel.engine.py_parse_model(model=model) == expected


@pytest.mark.parametrize("value", [b"gemini", None, 3, ["gemini"]])
def test_parse_model_refuses_non_str(value):
    with pytest.raises(TypeError, match=r"^argument 'model': expected str, got '\w+'$"):
        vantorel.engine.py_parse_model(value)


def test_parse_model_accepts_str_subclass():
    class Name(str):
        pass

    assert vantorel.engine.py_parse_model(Name("codex")) == ("codex", None)
