"""Every function of the module called with wrong and hostile arguments: each call ends in
a clean TypeError, ValueError (UnicodeError included) or RuntimeError, or succeeds; nothing
crashes, nothing outside the test's temporary folders changes, no option reaches git."""

import contextlib
import os
import subprocess

import pytest
import vantorel
from repos import ROOT
from surface import SIGNATURES

engine, git, ops = vantorel.engine, vantorel.engine.git, vantorel.ops

ACCEPTED = (TypeError, ValueError, RuntimeError)
BOOL_PARAMETERS = {
    "vrdocs", "diff_files", "diff", "clipboard", "auto", "stream", "skip_permissions", "chrome",
    "force_with_lease", "add", "lint", "push", "create_draft_pr", "refresh", "strict", "local", "create_pr",
    "block", "rebase", "force",
}  # fmt: skip
LIST_PARAMETERS = {"directions", "flow_parents"}


def functions():
    for module in (engine, git, ops):
        for name in module.__all__:
            if name in SIGNATURES:
                yield getattr(module, name)


def parameters(function):
    text = function.__text_signature__.strip("()")
    return [part.split("=")[0].strip() for part in text.split(",")]


def hostile_values(parameter, marker, repo_file):
    if parameter in BOOL_PARAMETERS:
        return [1, None, "yes", 0.0]
    if parameter in LIST_PARAMETERS:
        return ["craft", [1], [None], ["\ud800"], ("-x", f"--upload-pack=touch {marker}"), 7]
    return [
        None,
        1,
        b"bytes",
        ["list"],
        "\ud800",
        "nul\0byte",
        "-D",
        f"--upload-pack=touch {marker}",
        f"--exec=touch {marker}",
        "A" * 5_000_000,
        "/nonexistent/vantorel/path",
        str(repo_file),
    ]


@pytest.fixture
def sandbox(repo, tmp_path, fake_agents, fake_gh, fake_bin, monkeypatch):
    fake_agents.script('printf \'{"title": "t", "body": ""}\'')
    fake_bin.add("xdg-open", "")
    monkeypatch.setenv("PATH", f"{fake_bin.path}:/usr/bin:/bin")  # only fakes, git and sh
    monkeypatch.chdir(tmp_path)
    repo.git("checkout", "-q", "-b", "feature")
    repo_file = tmp_path / "a-file"
    repo_file.write_text("not a repository")
    return repo, repo_file


def project_state():
    result = subprocess.run(["git", "status", "--porcelain"], cwd=ROOT, capture_output=True, text=True)
    return result.stdout


def valid_arguments(function, repo):
    values = {"model": "claude", "prompt": "p", "step": "implement", "text": "t", "onto": "main"}
    return [values.get(name, str(repo)) for name in parameters(function)]


@pytest.mark.parametrize("function", list(functions()), ids=lambda f: f.__name__)
def test_hostile_arguments_never_crash_or_escape(sandbox, tmp_path, function):
    repo, repo_file = sandbox
    marker = tmp_path / "pwned"
    before = project_state()
    names = parameters(function)
    for index, name in enumerate(names):
        for value in hostile_values(name, marker, repo_file):
            arguments = valid_arguments(function, repo)
            arguments[index] = value
            with contextlib.suppress(ACCEPTED):
                function(*arguments)
    assert not marker.exists()
    assert project_state() == before
    assert os.getcwd() == str(tmp_path)


def test_wrong_argument_counts_and_keywords(sandbox):
    for function in functions():
        with pytest.raises(TypeError):
            function()
        with pytest.raises(TypeError):
            function(*range(20))
        with pytest.raises(TypeError):
            function(**{"no_such_parameter": 1})
