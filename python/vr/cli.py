"""The `vr` command: its command tree, and how failures, interrupts and exit codes reach the
shell.

Exit codes: 0 done; 1 failed (one line `vr: <message>` on stderr); 2 usage error; 130
interrupted (Ctrl-C); 143 terminated (SIGTERM); a step run exits with the agent's code.
"""

from __future__ import annotations

import importlib
import signal
import sys
from typing import Any, NoReturn

import click

from vr.common import Failure

EXIT_FAILED = 1
EXIT_INTERRUPTED = 130
EXIT_TERMINATED = 143


class Terminated(BaseException):
    """Raised by the SIGTERM handler, so that the core ends its child like on Ctrl-C."""


# Commands are imported when used, so that starting vr stays fast: name -> (module,
# attribute, the command's short help).
COMMANDS = {
    "config": ("vr.config", "config_command", "Show the configuration and where each value comes from."),
    "directions": ("vr.steps", "directions_command", "List the directions reachable from here."),
    "doctor": ("vr.doctor", "doctor_command", "Check that vr has what it needs here."),
    "ops": ("vr.ops", "ops_group", "Workflows: commit, pr, land, next, abandon, rebase."),
    "prompt": ("vr.prompt", "prompt_command", "Print the prompt a step would send, or its sections."),
    "run": ("vr.steps", "run_command", "Run a step with an agent (same as vr STEP)."),
    "steps": ("vr.steps", "steps_command", "List the steps reachable from here."),
    "tokens": ("vr.tokens", "tokens_command", "Count cl100k_base tokens of files or standard input."),
}


class StepGroup(click.Group):
    """The root group: commands load lazily, and an unknown command name is a step
    (`vr implement` runs `vr run implement`)."""

    def list_commands(self, ctx: click.Context) -> list[str]:
        return sorted(COMMANDS)

    def get_command(self, ctx: click.Context, cmd_name: str) -> click.Command | None:
        if cmd_name not in COMMANDS:
            return None
        module, attribute, _ = COMMANDS[cmd_name]
        command: click.Command = getattr(importlib.import_module(module), attribute)
        return command

    def format_commands(self, ctx: click.Context, formatter: click.HelpFormatter) -> None:
        with formatter.section("Commands"):
            formatter.write_dl([(name, short) for name, (_, _, short) in sorted(COMMANDS.items())])

    def shell_complete(self, ctx: click.Context, incomplete: str) -> list[Any]:
        """Commands, and the steps reachable from the current directory (`vr impl<TAB>`)."""
        from click.shell_completion import CompletionItem

        from vr.steps import complete_names

        steps = complete_names("step")(ctx, self, incomplete)
        return super().shell_complete(ctx, incomplete) + [CompletionItem(name) for name in steps]

    def resolve_command(
        self, ctx: click.Context, args: list[str]
    ) -> tuple[str | None, click.Command | None, list[str]]:
        if args and args[0] not in COMMANDS and not args[0].startswith("-"):
            return "run", self.get_command(ctx, "run"), args
        return super().resolve_command(ctx, args)

    def format_usage(self, ctx: click.Context, formatter: click.HelpFormatter) -> None:
        formatter.write_usage(
            ctx.command_path, "[OPTIONS] STEP [STEP OPTIONS]\n   or: vr [OPTIONS] COMMAND [ARGS]..."
        )


@click.group(cls=StepGroup, context_settings={"help_option_names": ["-h", "--help"]})
@click.version_option(package_name="vantorel", prog_name="vr", message="%(prog)s %(version)s")
@click.option("-q", "--quiet", is_flag=True, help="No progress output (warnings and results still show).")
@click.option("--debug", is_flag=True, help="Show the Python traceback of a failure.")
def cli(quiet: bool, debug: bool) -> None:
    """Run AI coding agents over this repository in small steps, and carry their work
    through commits, pull requests and merges.

    \b
    vr STEP            run a step (implement, review, design, ...; see vr steps)
    vr prompt STEP     print the prompt that step would send
    vr ops commit      commit with an agent-written message (also pr, land, next, ...)

    Shell completion: eval "$(_VR_COMPLETE=bash_source vr)" (zsh_source, fish_source).
    """


def _terminate(signum: int, frame: Any) -> None:
    raise Terminated()


def _fail(message: str, code: int, debug: bool, reason: str | None = None) -> NoReturn:
    if debug:
        import traceback

        traceback.print_exc()
    click.echo(f"vr: {message}", err=True)
    # What the failed program (git, gh) said, under the line that says what failed.
    for line in (reason or "").splitlines():
        click.echo(f"  {line}", err=True)
    sys.exit(code)


def main(argv: list[str] | None = None) -> NoReturn:
    signal.signal(signal.SIGTERM, _terminate)
    args = sys.argv[1:] if argv is None else argv
    debug = "--debug" in args
    try:
        code = cli.main(args, prog_name="vr", standalone_mode=False)
    except click.exceptions.Exit as done:
        code = done.exit_code
    except click.ClickException as error:
        error.show()
        code = error.exit_code
    except click.exceptions.Abort as abort:  # Click turns Ctrl-C into Abort
        if isinstance(abort.__cause__, KeyboardInterrupt):
            _fail("interrupted", EXIT_INTERRUPTED, debug)
        _fail("aborted", EXIT_FAILED, debug)
    except Failure as failure:
        _fail(failure.message, failure.exit_code, debug)
    except RuntimeError as error:  # a failure reported by the core, with what git or gh said
        _fail(str(error), EXIT_FAILED, debug, getattr(error, "_reason", None))
    except KeyboardInterrupt:
        _fail("interrupted", EXIT_INTERRUPTED, debug)
    except Terminated:
        _fail("terminated", EXIT_TERMINATED, debug)
    except BrokenPipeError:
        # The reader went away (vr prompt | head): say nothing more on the closed pipe.
        sys.stdout = None  # type: ignore[assignment]
        sys.exit(EXIT_FAILED)
    sys.exit(code if isinstance(code, int) else 0)
