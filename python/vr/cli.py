"""The `vr` command: its command tree, the global options, and how failures, interrupts and
exit codes reach the shell.

Exit codes: 0 done; 1 failed (one line `vr: <message>` on stderr); 2 usage error; 130
interrupted (Ctrl-C); 143 terminated (SIGTERM); a step run exits with the agent's code.
"""

from __future__ import annotations

import os
import signal
import sys
from typing import Any, NoReturn

import click

from vr.common import IMPLICIT_STEP, Failure, Group, flags

EXIT_FAILED = 1
EXIT_INTERRUPTED = 130
EXIT_TERMINATED = 143


class Terminated(BaseException):
    """Raised by the SIGTERM handler, so that the core ends its child like on Ctrl-C."""


# Commands are imported when used, so that starting vr stays fast: name -> (module,
# attribute, the command's short help).
COMMANDS = {
    "config": ("vr.commands.config", "config_command", "Show the configuration and where each value comes from."),
    "directions": ("vr.commands.listing", "directions_command", "List the directions reachable from here."),
    "doctor": ("vr.commands.doctor", "doctor_command", "Check that vr has what it needs here."),
    "help": ("vr.commands.help", "help_command", "Show the help of vr, a command or a step."),
    "ops": ("vr.commands.ops", "ops_group", "Workflows: commit, pr, land, next, abandon, rebase, threads."),
    "prompt": ("vr.commands.prompt", "prompt_command", "Print the prompt a step would send, or its sections."),
    "run": ("vr.commands.run", "run_command", "Run a step with an agent (same as vr STEP)."),
    "steps": ("vr.commands.listing", "steps_command", "List the steps reachable from here."),
    "tokens": ("vr.commands.tokens", "tokens_command", "Count cl100k_base tokens of files or standard input."),
    "trust": ("vr.commands.trust", "trust_command", "Let this repository's configuration run commands."),
}  # fmt: skip


class StepGroup(Group):
    """The root group: commands load lazily, and a name that is no command is a step (`vr
    implement` runs `vr run implement`). Its `main` turns failures into exit codes."""

    table = COMMANDS

    def shell_complete(self, ctx: click.Context, incomplete: str) -> list[Any]:
        """Commands, and the steps reachable from the current directory (`vr impl<TAB>`)."""
        from click.shell_completion import CompletionItem

        from vr.lookup import complete_names

        steps = complete_names("step")(ctx, self, incomplete)
        return super().shell_complete(ctx, incomplete) + [CompletionItem(name) for name in steps]

    def resolve_command(
        self, ctx: click.Context, args: list[str]
    ) -> tuple[str | None, click.Command | None, list[str]]:
        if args and args[0] not in COMMANDS and not args[0].startswith("-"):
            ctx.meta[IMPLICIT_STEP] = True
            return "run", self.get_command(ctx, "run"), args
        return super().resolve_command(ctx, args)

    def format_usage(self, ctx: click.Context, formatter: click.HelpFormatter) -> None:
        formatter.write_usage(
            ctx.command_path, "[OPTIONS] STEP [STEP OPTIONS]\n   or: vr [OPTIONS] COMMAND [ARGS]..."
        )

    def main(  # type: ignore[override]
        self, args: Any = None, prog_name: str | None = None, standalone_mode: bool = True, **extra: Any
    ) -> NoReturn:
        """Runs vr and exits with its code, whatever happened (also for Click's CliRunner)."""
        flags.update(quiet=False, debug=False)
        arguments = sys.argv[1:] if args is None else list(args)
        try:
            code = super().main(arguments, prog_name="vr", standalone_mode=False, **extra)
        except click.exceptions.Exit as done:
            code = done.exit_code
        except click.ClickException as error:
            error.show()
            code = error.exit_code
        except click.exceptions.Abort as abort:
            # Click turns Ctrl-C into Abort: raised from it (having ended the line), or, at a
            # prompt, while handling it, the cursor still after the question: what vr says
            # next starts a line of its own.
            if abort.__cause__ is None:
                click.echo(err=True)
            if isinstance(abort.__cause__ or abort.__context__, KeyboardInterrupt):
                _fail("interrupted", EXIT_INTERRUPTED)
            _fail("aborted", EXIT_FAILED)
        except Failure as failure:
            _fail(failure.message, failure.exit_code)
        except RuntimeError as error:  # a failure reported by the core, with what git or gh said
            _fail(str(error), EXIT_FAILED, getattr(error, "_reason", None))
        except KeyboardInterrupt:
            _fail("interrupted", EXIT_INTERRUPTED)
        except Terminated:
            _fail("terminated", EXIT_TERMINATED)
        except BrokenPipeError:
            # The reader went away (vr prompt | head): say nothing more on the closed pipe.
            sys.stdout = None  # type: ignore[assignment]
            sys.exit(EXIT_FAILED)
        sys.exit(code if isinstance(code, int) else 0)


def installed_version() -> str:
    """vantorel's version, from the name of its dist-info folder beside this package: what
    importlib.metadata says, without the 30 ms it takes to import."""
    site = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    try:
        for entry in os.listdir(site):
            if entry.startswith("vantorel-") and entry.endswith(".dist-info"):
                return entry[len("vantorel-") : -len(".dist-info")]
    except OSError:
        pass
    from importlib.metadata import version

    return version("vantorel")


def show_version(ctx: click.Context, param: click.Parameter, value: bool) -> None:
    if value and not ctx.resilient_parsing:
        click.echo(f"vr {installed_version()}")
        ctx.exit()


def change_directory(ctx: click.Context, param: click.Parameter, value: str | None) -> None:
    """`vr -C DIR ...` runs as if started in DIR, as git does."""
    if value is not None:
        os.chdir(value)


@click.group(cls=StepGroup, context_settings={"help_option_names": ["-h", "--help"]})
@click.option(
    "--version",
    is_flag=True,
    expose_value=False,
    is_eager=True,
    callback=show_version,
    help="Show the version and exit.",
)
@click.option(
    "-C",
    "chdir",
    type=click.Path(exists=True, file_okay=False, dir_okay=True),
    expose_value=False,
    callback=change_directory,
    metavar="DIR",
    help="Run as if vr was started in DIR (commands that work in a repository also take -C after their name).",
)
def cli() -> None:
    """Run AI coding agents over this repository in small steps, and carry their work
    through commits, pull requests and merges.

    \b
    vr STEP            run a step (implement, review, design, ...; see vr steps)
    vr prompt STEP     print the prompt that step would send
    vr ops commit      commit with an agent-written message (also pr, land, next, ...)
    vr help COMMAND    the help of a command (or of a step)

    Shell completion: eval "$(_VR_COMPLETE=bash_source vr)" (zsh_source, fish_source).
    """


def _terminate(signum: int, frame: Any) -> None:
    raise Terminated()


def _fail(message: str, code: int, reason: str | None = None) -> NoReturn:
    if flags["debug"]:
        import traceback

        traceback.print_exc()
    click.echo(f"vr: {message}", err=True)
    # What the failed program (git, gh) said, under the line that says what failed.
    for line in (reason or "").splitlines():
        click.echo(f"  {line}", err=True)
    sys.exit(code)


def main(argv: list[str] | None = None) -> NoReturn:
    signal.signal(signal.SIGTERM, _terminate)
    cli.main(argv)
