"""The review loop: a pull request's review threads in the prompt of `vr iterate` (read with
`gh api graphql`), the replies an agent records posted back with `vr ops pr --reply`, and
`vr ops threads`. gh is the stand-in of tests/fakes/gh, answering in GitHub's schema."""

import json

import pytest
from vr_cli import vr

HUNK = "@@ -1,2 +1,2 @@\n-old\n+f"


def comment(body, author="alice", association="OWNER", minimized=False, commit=None):
    return {
        "author": {"login": author},
        "authorAssociation": association,
        "body": body,
        "isMinimized": minimized,
        "diffHunk": HUNK,
        "originalCommit": {"oid": commit} if commit else None,
    }


def thread(node_id, *comments, path="feature.txt", line=1, resolved=False, outdated=False):
    return {
        "id": node_id,
        "isResolved": resolved,
        "isOutdated": outdated,
        "path": path,
        "line": None if outdated else line,
        "originalLine": line,
        "comments": {"nodes": list(comments)},
    }


def review(body, state, at, author="carol", association="MEMBER"):
    return {
        "author": {"login": author},
        "authorAssociation": association,
        "state": state,
        "body": body,
        "submittedAt": at,
        "isMinimized": False,
    }


THREADS = [
    thread(
        "PRRT_open",
        comment("rename this flag"),
        comment("and its help", author="bob", association="COLLABORATOR"),
    ),
    thread("PRRT_resolved", comment("typo here"), resolved=True),
    thread("PRRT_outdated", comment("this loop is quadratic"), line=7, outdated=True),
    thread("PRRT_hidden", comment("spam", author="mallory", association="NONE", minimized=True)),
    thread("PRRT_outsider", comment("please add my feature", author="eve", association="CONTRIBUTOR")),
]
REVIEWS = [
    review("newer: also the docs", "COMMENTED", "2026-02-02T00:00:00Z"),
    review("older: needs tests", "CHANGES_REQUESTED", "2026-01-01T00:00:00Z"),
    review("looks good", "APPROVED", "2026-03-03T00:00:00Z"),
    review("drive-by opinion", "COMMENTED", "2026-01-05T00:00:00Z", author="eve", association="NONE"),
]


@pytest.fixture
def reviewed(workflow, fake_gh):
    """The feature branch with an open pull request under review, read two threads a page."""
    fake_gh.add_pr("feature")
    fake_gh.update(reviews={"1": {"threads": THREADS, "reviews": REVIEWS}}, page_size=2)
    return workflow


SECTION = "\n<vr:review>\n"  # the element, not the step's mention of it


def review_section(prompt):
    assert SECTION in prompt, prompt
    return prompt.split(SECTION, 1)[1].split("\n</vr:review>", 1)[0]


def test_the_prompt_holds_what_reviewers_with_write_access_asked(reviewed, fake_gh):
    run = vr("prompt", "iterate", cwd=reviewed.path)
    assert run.code == 0, run
    section = review_section(run.out)
    assert "rename this flag" in section and "and its help" in section
    assert 'path="feature.txt" line="7" outdated="true"' in section and "quadratic" in section
    assert "-old\n+f" in section  # the hunk the thread points at
    for absent in ("typo here", "spam", "please add my feature", "looks good", "drive-by opinion"):
        assert absent not in section
    assert section.index("older: needs tests") < section.index("newer: also the docs")
    assert "2 comments were left out: their authors have no write access" in section
    assert "scratch/review-replies.json" in section
    # Both pages of threads were read, the reviews once.
    assert [query.get("threads") for query in fake_gh.state["queries"]] == [None, "2", "4"]


def test_configured_authors_are_taken_and_the_switches_decide(reviewed, fake_gh):
    (reviewed.path / ".vr").mkdir()
    (reviewed.path / ".vr" / "config.yaml").write_text("review:\n  authors: [eve]\n")
    home = reviewed.path.parent / "home"
    home.mkdir()
    env = {"HOME": str(home)}
    # Until the repository's file is trusted, its review.authors lets no one in.
    untrusted = vr("prompt", "iterate", cwd=reviewed.path, env=env)
    assert "please add my feature" not in review_section(untrusted.out), untrusted
    assert "sets review, which take" in untrusted.err, untrusted
    assert vr("trust", "--yes", cwd=reviewed.path, env=env).code == 0
    section = review_section(vr("prompt", "iterate", cwd=reviewed.path, env=env).out)
    assert "please add my feature" in section and "drive-by opinion" in section
    assert "left out" not in section

    run = vr("prompt", "iterate", "--no-review", cwd=reviewed.path, env=env)
    assert SECTION not in run.out and run.code == 0, run
    run = vr("prompt", "implement", "--sections", "--json", "--pr", "1", cwd=reviewed.path, env=env)
    assert "review" in [row["kind"] for row in run.json()["sections"]], run


def test_a_branch_without_a_pull_request_has_no_review_section(workflow, fake_gh):
    run = vr("prompt", "iterate", cwd=workflow.path)
    assert run.code == 0 and SECTION not in run.out, run
    assert "vr: left out the review: the branch has no open pull request" in run.err, run


@pytest.mark.parametrize(
    ("state", "said"),
    [
        (
            {"graphql_errors": ["Resource not accessible by integration"]},
            "Resource not accessible by integration",
        ),
        ({"fail": {"api graphql": {"stderr": "HTTP 502: Bad Gateway", "code": 1}}}, "HTTP 502: Bad Gateway"),
        ({"reviews": {}}, "Could not resolve to a PullRequest with the number of 1."),
    ],
)
def test_a_query_that_fails_fails_the_run_with_ghs_reason(reviewed, fake_gh, fake_agents, state, said):
    fake_gh.update(**state)
    for args in (("prompt", "iterate"), ("iterate",), ("ops", "threads")):
        run = vr(*args, cwd=reviewed.path)
        assert run.code == 1, run
        assert "could not read the review of pull request #1" in run.err and said in run.err, run
    assert fake_agents.calls() == []


def thread_ids(path):
    run = vr("ops", "threads", "--json", cwd=path)
    assert run.code == 0, run
    return {thread["first_line"]: thread["id"] for thread in run.json()["threads"]}


def test_threads_are_listed_with_short_stable_ids(reviewed):
    listed = vr("ops", "threads", "--json", cwd=reviewed.path).json()
    assert listed["number"] == 1
    rows = [
        (t["path"], t["line"], t["author"], t["state"], t["outdated"], t["first_line"])
        for t in listed["threads"]
    ]
    assert rows == [
        ("feature.txt", 1, "alice", "open", False, "rename this flag"),
        ("feature.txt", 1, "alice", "resolved", False, "typo here"),
        ("feature.txt", 7, "alice", "open", True, "this loop is quadratic"),
        ("feature.txt", 1, "mallory", "open", False, "spam"),
        ("feature.txt", 1, "eve", "open", False, "please add my feature"),
    ]
    ids = [t["id"] for t in listed["threads"]]
    assert len(set(ids)) == len(ids) and all(len(i) == 6 for i in ids)
    assert ids == [t["id"] for t in vr("ops", "threads", "--json", cwd=reviewed.path).json()["threads"]]
    section = review_section(vr("prompt", "iterate", cwd=reviewed.path).out)
    assert f'id="{ids[0]}"' in section and f'id="{ids[2]}"' in section

    table = vr("ops", "threads", cwd=reviewed.path)
    assert table.code == 0 and ids[0] in table.out and "feature.txt:7" in table.out, table


def test_replies_are_posted_once_and_fixed_threads_resolved(reviewed, fake_gh):
    reviewed_at = reviewed.git("rev-parse", "HEAD").strip()
    threads = [
        thread("PRRT_a", comment("rename this flag", commit=reviewed_at)),
        thread("PRRT_b", comment("explain the constant", commit=reviewed_at), path="other.txt"),
        thread("PRRT_c", comment("drop the feature", commit=reviewed_at)),
    ]
    fake_gh.update(reviews={"1": {"threads": threads, "reviews": []}}, refuse_replies=["PRRT_b"])
    ids = thread_ids(reviewed.path)
    reviewed.commit("rename the flag", {"feature.txt": "g\n"})
    fix = reviewed.git("rev-parse", "--short", "HEAD").strip()
    replies = [
        {"thread": ids["rename this flag"], "status": "fixed", "note": "renamed it"},
        {"thread": ids["explain the constant"], "status": "fixed", "note": "commented it"},
        {"thread": ids["drop the feature"], "status": "declined", "note": "users rely on it"},
    ]
    file = reviewed.path / "scratch" / "review-replies.json"
    file.parent.mkdir()
    file.write_text(json.dumps(replies))

    run = vr("ops", "pr", "--no-lint", "--reply", cwd=reviewed.path)
    assert run.code == 1, run
    assert f"{ids['explain the constant']}: GraphQL: Could not resolve to a node" in run.err, run
    assert fake_gh.state["mutations"] == [
        {"reply": "PRRT_a", "body": f"Fixed in {fix}: renamed it"},
        {"resolve": "PRRT_a"},
        {"reply": "PRRT_c", "body": "users rely on it"},
    ]
    kept = json.loads(file.read_text())
    assert [("posted" in entry, "error" in entry) for entry in kept] == [
        (True, False),
        (False, True),
        (True, False),
    ]

    fake_gh.update(refuse_replies=[])
    run = vr("ops", "pr", "--no-lint", "--reply", "--json", cwd=reviewed.path)
    assert run.code == 0, run
    # other.txt did not change since the comment: replied with HEAD, left open.
    assert fake_gh.state["mutations"][3:] == [{"reply": "PRRT_b", "body": f"Fixed in {fix}: commented it"}]
    assert run.json()["replies"]["file_removed"] is True and not file.exists()
    # The replies were never part of the work: no commit holds them, nothing is left behind.
    assert "review-replies" not in reviewed.git("log", "--all", "--name-only", "--format=")
    assert reviewed.git("status", "--porcelain") == ""


@pytest.mark.parametrize(
    ("content", "said"),
    [
        ("{not json", "not JSON"),
        ('[{"thread": "abc", "status": "maybe", "note": "x"}]', '"status" is "fixed" or "declined"'),
        ('[{"thread": "abc", "status": "fixed", "note": ""}]', '"note" is empty'),
    ],
)
def test_a_replies_file_that_is_not_replies_is_refused(reviewed, fake_gh, content, said):
    (reviewed.path / "scratch").mkdir()
    (reviewed.path / "scratch" / "review-replies.json").write_text(content)
    run = vr("ops", "commit", "--no-lint", "--push", "--reply", cwd=reviewed.path)
    assert run.code == 1 and said in run.err, run
    assert "mutations" not in fake_gh.state


def test_reply_needs_a_push(reviewed):
    run = vr("ops", "commit", "--no-push", "--reply", cwd=reviewed.path)
    assert run.code == 2 and "add --push" in run.err, run


def test_replies_behind_a_linked_scratch_are_never_read(reviewed, fake_gh, tmp_path):
    # What the file says goes to GitHub: a scratch linked elsewhere is not the agent's.
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "review-replies.json").write_text('[{"thread": "abc", "status": "declined", "note": "x"}]')
    (reviewed.path / "scratch").symlink_to(outside)
    run = vr("ops", "pr", "--no-lint", "--reply", cwd=reviewed.path)
    assert run.code == 1 and "scratch/review-replies.json is not a regular file" in run.err, run
    assert "mutations" not in fake_gh.state
