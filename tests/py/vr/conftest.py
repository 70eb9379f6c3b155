"""Fixtures of the `vr` command's tests: repositories as its commands meet them, fakes of
the programs it looks for, and vr run in-process through Click's CliRunner."""

import os

import pytest
import vantorel
from vr_cli import Run

MESSAGE = '{"title": "add feature", "body": ""}'


@pytest.fixture
def feature(repo):
    """A repository on branch feature, with a source folder."""
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"src/app.py": "print('hi')\n", "src/README.md": "# src\n"})
    return repo


@pytest.fixture
def workflow(repo, fake_agents, fake_gh, fake_bin):
    """A repository on branch feature for the workflows: gh and the agents are fakes, and
    the agent writes the commit message "add feature"."""
    fake_bin.add("xdg-open", "")
    fake_agents.script(f"printf '%s' '{MESSAGE}'")
    repo.git("checkout", "-q", "-b", "feature")
    repo.commit("feature work", {"feature.txt": "f\n"})
    return repo


@pytest.fixture
def tools(fake_bin, fake_agents):
    """Everything doctor looks for, as fakes: gh (logged in), agents whose help lists every
    switch vr passes, a clipboard tool."""
    fake_bin.add("gh", 'case "$1" in auth) exit 0;; esac; exit 0\n')
    fake_bin.add("xclip", "")
    switches = {
        switch for backend in ("claude", "codex", "gemini") for switch in vantorel._agent_switches(backend)
    }
    fake_agents.script(f"echo 'usage: {' '.join(sorted(switches))}'")
    return fake_bin


@pytest.fixture
def sleeping_agent(repo, fake_agents, tmp_path):
    """An agent that writes its pid, then sleeps `seconds` and says it finished."""
    pid_file = tmp_path / "agent.pid"

    def script(seconds):
        fake_agents.script(f"echo $$ > {pid_file}; sleep {seconds}; echo finished")
        return pid_file

    return script


@pytest.fixture
def vr_here():
    """`vr ARGS` in this process through Click's CliRunner: the same command tree, exit
    codes and messages as the console script, with standard streams of its own (never a
    terminal) and the test's environment plus `env`. Returns a Run like vr_cli.vr."""
    from click.testing import CliRunner
    from vr.cli import cli

    def invoke(*args, cwd=None, stdin="", env=None):
        before = os.getcwd()
        if cwd is not None:
            os.chdir(cwd)
        try:
            result = CliRunner(env=env).invoke(cli, [str(arg) for arg in args], input=stdin)
        finally:
            os.chdir(before)  # vr -C DIR changes directory, as git does
        if result.exception is not None and not isinstance(result.exception, SystemExit):
            raise result.exception
        return Run(result.exit_code, result.stdout, result.stderr)

    return invoke
