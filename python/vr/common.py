"""What every command shares: failures and their exit codes, the command classes that take
the global options anywhere, the repository option and its resolution, the configuration
and its warnings, the --json option, model texts and name suggestions."""

from __future__ import annotations

import os
import sys
from collections.abc import Callable, Iterable
from typing import Any, TypeVar

import click
import vantorel

F = TypeVar("F", bound=Callable[..., Any])


class Failure(Exception):
    """An expected failure: printed as one line `vr: <message>` on stderr, no traceback."""

    def __init__(self, message: str, exit_code: int = 1) -> None:
        super().__init__(message)
        self.message = message
        self.exit_code = exit_code


# The global switches -q/--quiet and --debug, wherever they were given on the command line
# (`vr -q implement` or `vr implement -q`). Reset by every run of the root command.
flags = {"quiet": False, "debug": False}


def _set_flag(ctx: click.Context, param: click.Parameter, value: bool) -> None:
    if value and param.name:
        flags[param.name] = True


def global_options() -> list[click.Option]:
    """-q/--quiet and --debug, taken by the root command and by every command under it."""
    return [
        click.Option(
            ["-q", "--quiet"],
            is_flag=True,
            expose_value=False,
            is_eager=True,
            callback=_set_flag,
            help="No progress output (warnings and results still show).",
        ),
        click.Option(
            ["--debug"],
            is_flag=True,
            expose_value=False,
            is_eager=True,
            callback=_set_flag,
            help="Show the Python traceback of a failure.",
        ),
    ]


GLOBAL_NAMES = {"quiet", "debug", "chdir"}

# Set in the context's meta by the root command when `vr NAME` names no command: NAME is
# then read as a step, and a mistyped command is suggested too.
IMPLICIT_STEP = "vr.implicit_step"


class GlobalOptionsMixin:
    """Takes the global options after the command's name too, and lists them apart."""

    params: list[click.Parameter]

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        super().__init__(*args, **kwargs)
        self.params.extend(global_options())

    def format_options(self, ctx: click.Context, formatter: click.HelpFormatter) -> None:
        own: list[tuple[str, str]] = []
        shared: list[tuple[str, str]] = []
        for param in self.get_params(ctx):  # type: ignore[attr-defined]
            record = param.get_help_record(ctx)
            if record is not None and not isinstance(param, click.Argument):
                (shared if param.name in GLOBAL_NAMES else own).append(record)
        if own:
            with formatter.section("Options"):
                formatter.write_dl(own)
        with formatter.section("Global options (before or after the command)"):
            formatter.write_dl(shared)


class Command(GlobalOptionsMixin, click.Command):
    """A vr command: takes -q/--quiet and --debug anywhere."""


class Group(GlobalOptionsMixin, click.Group):
    """A group of vr commands, loaded when used: `table` maps each name to (module,
    attribute, short help)."""

    command_class = Command
    table: dict[str, tuple[str, str, str]] = {}

    def list_commands(self, ctx: click.Context) -> list[str]:
        return sorted(self.table)

    def get_command(self, ctx: click.Context, cmd_name: str) -> click.Command | None:
        if cmd_name not in self.table:
            return None
        import importlib

        module, attribute, _ = self.table[cmd_name]
        command: click.Command = getattr(importlib.import_module(module), attribute)
        return command

    def resolve_command(
        self, ctx: click.Context, args: list[str]
    ) -> tuple[str | None, click.Command | None, list[str]]:
        name = args[0]
        if name not in self.table and not name.startswith("-") and not ctx.resilient_parsing:
            raise click.UsageError(f"No such command {name!r}.{closest(name, self.table)}", ctx=ctx)
        return super().resolve_command(ctx, args)

    def format_options(self, ctx: click.Context, formatter: click.HelpFormatter) -> None:
        # click's groups list their commands from format_options, which the mixin replaces.
        super().format_options(ctx, formatter)
        self.format_commands(ctx, formatter)

    def format_commands(self, ctx: click.Context, formatter: click.HelpFormatter) -> None:
        with formatter.section("Commands"):
            formatter.write_dl([(name, short) for name, (_, _, short) in sorted(self.table.items())])


def quiet() -> bool:
    return flags["quiet"]


def repository_option(function: F) -> F:
    """-C DIR: the repository to work in (default: the one around the current directory)."""
    return click.option(
        "-C",
        "directory",
        type=click.Path(exists=True, file_okay=False, dir_okay=True),
        default=".",
        show_default=False,
        help="Work in the repository containing DIR (default: the current directory's).",
        metavar="DIR",
    )(function)


def json_option(function: F) -> F:
    return click.option(
        "--json", "as_json", is_flag=True, help="Print the result as JSON (shape in --help)."
    )(function)


def repository_root(directory: str) -> str:
    """The top folder of the git work tree containing `directory`."""
    try:
        return vantorel.engine.git.py_git_rev_parse(os.path.abspath(directory), "--show-toplevel")
    except RuntimeError as error:
        raise Failure(f"{os.path.abspath(directory)} is not inside a git repository") from error


def root_or_directory(directory: str) -> str:
    """The repository root when `directory` is inside one, else the directory itself."""
    try:
        return repository_root(directory)
    except Failure:
        return os.path.abspath(directory)


def trust_command(root: str) -> str:
    """The command that trusts the repository file of `root`, as typed from here."""
    import shlex

    here = os.path.realpath(os.getcwd())
    inside = os.path.commonpath([here, os.path.realpath(root)]) == os.path.realpath(root)
    return "vr trust" if inside else f"vr trust -C {shlex.quote(root)}"


def trust_problems(report: dict[str, Any]) -> list[str]:
    """The repository file's keys that are ignored until the user trusts it, and a trust
    record that cannot be read."""
    trust = report["trust"]
    # A broken configuration is all defaults already, which the warning about it says.
    if trust["state"] not in ("untrusted", "changed") or report["error"]:
        return []
    path = report["files"][-1]["path"]
    root = os.path.dirname(os.path.dirname(path))
    keys = ", ".join(entry["key"] for entry in trust["keys"])
    problems = []
    if trust["record_error"]:
        problems.append(
            f"{trust['record_error']}; no repository's configuration is trusted until that is fixed"
        )
    if trust["state"] == "changed":
        problems.append(
            f"{path} changed since you trusted it; {keys} take effect only once you trust it again: "
            f"{trust_command(root)}"
        )
    else:
        problems.append(
            f"{path} sets {keys}, which take effect only once you trust this file: {trust_command(root)}"
        )
    return problems


def config_problems(report: dict[str, Any]) -> list[str]:
    """What is wrong with the configuration files: each broken file (the whole configuration
    falls back to the defaults), each key the configuration does not know, and the keys
    ignored until the repository file is trusted."""
    problems = []
    for file in report["files"]:
        error = file["error"]
        if error:
            where = "" if file["path"] in error else f"{file['path']}: "
            problems.append(
                f"the configuration is broken: {where}{error}; using defaults for every key until it is fixed"
            )
        for unknown in file.get("unknown_keys", []):
            hint = f" (did you mean {unknown['closest']}?)" if unknown["closest"] else ""
            problems.append(
                f"{file['path']}:{unknown['line']}:{unknown['column']}: "
                f"unknown key {unknown['key']}{hint}; ignored"
            )
    return problems + trust_problems(report)


def read_config(root: str) -> dict[str, Any]:
    """The configuration report of `root` (`vantorel._config_report`), after a warning on
    stderr for each of its problems."""
    report: dict[str, Any] = vantorel._config_report(root)
    for problem in config_problems(report):
        stderr_line(problem)
    return report


def check_model(model: str) -> str:
    """Refuses a model text that names no agent the core runs: the module would quietly run
    claude. The core judges it and words the refusal."""
    try:
        vantorel._agent_of(model, given=True)
    except RuntimeError as refusal:
        raise click.BadParameter(str(refusal), param_hint="'--model'") from None
    return model


def either(names: list[str]) -> str:
    """The names as a sentence lists them: "a, b or c"."""
    return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} or {names[-1]}"


def close_names(name: str, candidates: Iterable[str]) -> list[str]:
    """The names closest to `name`, closest first (at most three)."""
    import difflib

    return difflib.get_close_matches(name, sorted(set(candidates)), n=3, cutoff=0.6)


def closest(name: str, candidates: Iterable[str]) -> str:
    """' Did you mean: a, b?' for the names closest to `name`, or ''."""
    matches = close_names(name, candidates)
    return f" Did you mean: {', '.join(matches)}?" if matches else ""


def count_tokens(text: str) -> int:
    """cl100k_base tokens of `text`. The module counts at least one token: an empty text has none."""
    return vantorel.engine.py_count_tokens(text) if text else 0


def echo_json(value: Any) -> None:
    import json

    click.echo(json.dumps(value, indent=2, ensure_ascii=False))


def stderr_line(text: str) -> None:
    click.echo(f"vr: {text}", err=True)


def stdout_is_terminal() -> bool:
    return sys.stdout.isatty()


def number(count: int) -> str:
    """A count for people on a terminal (12,345), plain for programs reading a pipe (12345)."""
    return f"{count:,}" if stdout_is_terminal() else str(count)
