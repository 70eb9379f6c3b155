"""Reading a title and body out of a large agent output full of braces.

A 1 MB output with 50,000 braces (code-like text) and the JSON payload at its very end,
read by the module's message reader (reached through the test-hooks module that
scripts/test builds). Prints the median time (target: under 50 ms).
"""

import statistics
import time

import testhooks

RUNS = 21


def agent_output():
    line = "if (ready) { run({mode: 1}); } else { wait(); }\n"  # three pairs of braces
    text = ""
    while text.count("{") < 50_000:
        text += line
    text += "plain words without any braces at all\n" * ((1_000_000 - len(text)) // 38)
    return text + '\nDone: {"title": "at the end", "body": "found"}'


def main():
    parse = testhooks.load("messages.py").parse_message_output
    output = agent_output()
    assert parse(output) == ("at the end", "found")
    samples = []
    for _ in range(RUNS):
        started = time.perf_counter()
        parse(output)
        samples.append(time.perf_counter() - started)
    print(f"output: {len(output) / 1e6:.2f} MB, {output.count('{'):,} opening braces, payload at the end")
    print(
        f"parse_message_output: {statistics.median(samples) * 1000:.2f} ms (median of {RUNS}; target < 50 ms)"
    )


if __name__ == "__main__":
    main()
