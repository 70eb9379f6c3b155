"""Editing a message in the user's editor, as `git commit` does: the editor git would start
(core.editor, $VISUAL, $EDITOR), on the repository's COMMIT_EDITMSG file, with git's
cleanup of the result (comment lines and surrounding blank lines left out)."""

from __future__ import annotations

import shlex
import signal
import subprocess

from vr.common import Failure

INSTRUCTIONS = """
# Edit the commit message. Lines starting with '#' are left out; an empty
# message commits nothing (what you had staged stays as it was). To ask the
# agent for another draft instead: vr ops commit --again "what to change".
"""


def git_output(root: str, *args: str) -> str:
    completed = subprocess.run(["git", *args], cwd=root, capture_output=True, text=True, timeout=30)
    if completed.returncode != 0:
        raise Failure(f"git {' '.join(args)} failed: {completed.stderr.strip()}")
    return completed.stdout.strip()


def editor_command(root: str) -> list[str]:
    """The editor as git would start it. Its words are split as a shell would split them,
    and it is started directly: nothing in it is run as a shell command."""
    editor = git_output(root, "var", "GIT_EDITOR")
    try:
        words = shlex.split(editor)
    except ValueError as error:
        raise Failure(f"cannot read the editor setting {editor!r}: {error}") from None
    if not words:
        raise Failure("no editor is set: set core.editor, VISUAL or EDITOR")
    return words


def cleaned(text: str) -> str:
    lines = [line.rstrip() for line in text.splitlines() if not line.startswith("#")]
    return "\n".join(lines).strip("\n")


def edit_message(root: str, draft: str) -> str:
    """The draft as the user left it in the editor, cleaned; empty when they emptied it."""
    path = git_output(root, "rev-parse", "--path-format=absolute", "--git-path", "COMMIT_EDITMSG")
    with open(path, "w", encoding="utf-8") as file:
        file.write(draft.rstrip("\n") + "\n" + INSTRUCTIONS)
    editor = editor_command(root)
    if editor == [":"]:  # git's editor that edits nothing (GIT_EDITOR=:)
        return cleaned(draft)
    command = [*editor, path]
    # Ctrl-C belongs to the editor while it runs (as with git): vr waits on. A handler, not
    # SIG_IGN, so that the editor itself starts with the default disposition.
    previous = signal.signal(signal.SIGINT, lambda number, frame: None)
    try:
        try:
            process = subprocess.Popen(command, cwd=root)
        except OSError as error:
            raise Failure(f"cannot start the editor {command[0]}: {error.strerror}") from None
        status = process.wait()
    finally:
        signal.signal(signal.SIGINT, previous)
    if status != 0:
        raise Failure(f"the editor {command[0]} exited with status {status}; nothing committed")
    with open(path, encoding="utf-8", errors="replace") as file:
        return cleaned(file.read())
