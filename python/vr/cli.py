"""The `vr` command: its command tree, and how failures, interrupts and exit codes reach the
shell.

Exit codes: 0 done; 1 failed (one line `vr: <message>` on stderr); 2 usage error; 130
interrupted (Ctrl-C); 143 terminated (SIGTERM); a step run exits with the agent's code.
"""

from __future__ import annotations

import signal
import sys
import traceback
from typing import Any, NoReturn

import click

from vr.common import Failure
from vr.config import config_command
from vr.doctor import doctor_command
from vr.ops import ops_group
from vr.prompt import prompt_command
from vr.steps import directions_command, run_command, steps_command
from vr.tokens import tokens_command

EXIT_FAILED = 1
EXIT_INTERRUPTED = 130
EXIT_TERMINATED = 143


class Terminated(BaseException):
    """Raised by the SIGTERM handler, so that the core ends its child like on Ctrl-C."""


class StepGroup(click.Group):
    """A group where an unknown command name is a step: `vr implement` runs `vr run implement`."""

    def resolve_command(self, ctx: click.Context, args: list[str]) -> tuple[str | None, click.Command | None, list[str]]:
        if args and args[0] not in self.commands and not args[0].startswith("-"):
            return "run", self.commands["run"], args
        return super().resolve_command(ctx, args)

    def format_usage(self, ctx: click.Context, formatter: click.HelpFormatter) -> None:
        formatter.write_usage(ctx.command_path, "[OPTIONS] STEP [STEP OPTIONS]\n   or: vr [OPTIONS] COMMAND [ARGS]...")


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


cli.add_command(run_command)
cli.add_command(prompt_command)
cli.add_command(steps_command)
cli.add_command(directions_command)
cli.add_command(ops_group)
cli.add_command(tokens_command)
cli.add_command(config_command)
cli.add_command(doctor_command)


def _terminate(signum: int, frame: Any) -> None:
    raise Terminated()


def _fail(message: str, code: int, debug: bool) -> NoReturn:
    if debug:
        traceback.print_exc()
    click.echo(f"vr: {message}", err=True)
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
    except click.exceptions.Abort:
        _fail("aborted", EXIT_FAILED, debug)
    except Failure as failure:
        _fail(failure.message, failure.exit_code, debug)
    except RuntimeError as error:  # a failure reported by the core: its message says it all
        _fail(str(error), EXIT_FAILED, debug)
    except KeyboardInterrupt:
        _fail("interrupted", EXIT_INTERRUPTED, debug)
    except Terminated:
        _fail("terminated", EXIT_TERMINATED, debug)
    except BrokenPipeError:
        # The reader went away (vr prompt | head): say nothing more on the closed pipe.
        sys.stdout = None  # type: ignore[assignment]
        sys.exit(EXIT_FAILED)
    sys.exit(code if isinstance(code, int) else 0)
