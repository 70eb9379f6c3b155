"""Progress on a terminal: the live status line with the elapsed time, which steps aside for
a program that writes to the terminal and comes back after it; plain lines on a dumb one."""

from repos import trust_config
from vr_cli import final_screen, on_a_terminal


def test_live_status_repaints_with_the_elapsed_time_on_a_terminal(repo, sleeping_agent):
    sleeping_agent(2.5)
    run = on_a_terminal("implement", cwd=repo.path, columns=100)
    assert run.code == 0, run
    screen = run.out
    assert "implement with claude:opus (auto)" in screen
    assert "agent claude running" in screen
    # Repainted during the agent's sleep: the elapsed seconds count up on the one line,
    # which is gone in the end.
    assert "· 1s" in screen and "· 2s" in screen, screen
    assert final_screen(screen) == ["finished"], repr(screen)


def test_a_dumb_terminal_gets_plain_stage_lines(repo, sleeping_agent):
    sleeping_agent(0.5)
    run = on_a_terminal("implement", cwd=repo.path, env={"TERM": "dumb"})
    assert run.code == 0, run
    assert run.out.replace("\r\n", "\n") == (
        "vr: implement with claude:opus (auto)\n"
        "vr: agent claude running (edits files; runs git add, git commit)\nfinished\n"
    )


def test_the_live_line_makes_way_for_a_program_that_writes_to_the_terminal(repo, fake_agents):
    # After the linter, the agent takes its time writing the message: the line is back.
    fake_agents.script("""sleep 2.5; printf '%s' '{"title": "add thing", "body": ""}'""")
    (repo.path / ".vr").mkdir()
    (repo.path / ".vr/config.yaml").write_text('lint_check: "echo LINT-SAYS-HELLO; sleep 1"\n')
    trust_config(repo.path)
    repo.write("thing.txt", "new\n")
    run = on_a_terminal(
        "ops",
        "commit",
        "--no-push",
        cwd=repo.path,
        until=lambda seen: "committed: vr commit: add thing" in seen,
    )
    assert run.code == 0, run
    before, _, after = run.out.partition("LINT-SAYS-HELLO")
    assert after, run.out
    # Nothing is redrawn over the linter's output: the line comes back below it first.
    back = after.find("ops commit")
    assert back >= 0 and all(
        after.find(code) in (-1, *range(back, len(after))) for code in ("\x1b[2K", "\x1b[1A")
    )
    assert "\x1b[2K" in after  # and it is live again, repainted with the elapsed time
    assert "agent claude running" in after and ("· 3s" in after or "· 4s" in after), repr(after)
