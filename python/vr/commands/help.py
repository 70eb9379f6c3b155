"""`vr help [COMMAND ...]`: the help of vr, of one of its commands, or of a step."""

from __future__ import annotations

import click
import vantorel

from vr.commands.ops import OPS_COMMANDS
from vr.common import Command, closest, root_or_directory
from vr.lookup import by_name, source_label


@click.command("help", cls=Command, short_help="Show the help of vr, a command or a step.")
@click.argument("names", nargs=-1, metavar="[COMMAND]...")
@click.pass_context
def help_command(ctx: click.Context, names: tuple[str, ...]) -> None:
    """Show the help of vr, of COMMAND (vr help ops commit), or of a step (vr help
    implement): the same text as --help."""
    context = ctx.find_root()
    command = context.command
    for position, name in enumerate(names):
        found = command.get_command(context, name) if isinstance(command, click.Group) else None
        if found is None:
            if position == 0:
                show_step(ctx, name, command.list_commands(context))  # type: ignore[attr-defined]
                return
            raise click.UsageError(
                f"{context.command_path} has no command {name!r}."
                + (closest(name, command.list_commands(context)) if isinstance(command, click.Group) else "")
            )
        context = click.Context(found, info_name=name, parent=context)
        command = found
    click.echo(command.get_help(context))


def show_step(ctx: click.Context, name: str, commands: list[str]) -> None:
    """A step's summary and where it comes from, then the switches of `vr run`."""
    steps = by_name(vantorel._list_steps(root_or_directory(".")))
    if name not in steps:
        raise click.UsageError(
            f"No such command or step {name!r}.{closest(name, [*steps, *commands])} "
            "See 'vr help' and 'vr steps'."
        )
    used = steps[name][0]
    root = ctx.find_root()
    run = root.command.get_command(root, "run")  # type: ignore[attr-defined]
    click.echo(f"Step {name} ({source_label(used)}, {used['path']}):")
    click.echo(f"  {used['summary']}\n")
    if name in OPS_COMMANDS:
        click.echo(f"'vr ops {name}' is another thing, a workflow: see 'vr help ops {name}'.\n")
    click.echo(f"Run it with 'vr {name}' (or 'vr run {name}'), which takes these switches:\n")
    click.echo(run.get_help(click.Context(run, info_name="run", parent=root)))
