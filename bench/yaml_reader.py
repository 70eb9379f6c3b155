"""Reading YAML: the module's reader (libfyaml events into a shared-node tree, reached
through the test-hooks module that scripts/test builds) against PyYAML's libyaml-based
composer (yaml.compose with CSafeLoader, which also builds a node tree).

Texts: the largest configuration the reader accepts (just under 1 MiB, a long list), the
same size of hostile text (one flow collection at the start of a line, which libfyaml
reads to its end before reporting anything), and a 39 MB configuration, which the reader
refuses by its size. Prints median times and the ratio to PyYAML.
"""

import contextlib
import statistics
import sys
import time

import testhooks
import yaml

RUNS = 11
MIB = 1 << 20


def long_list(size):
    item = "  - an item of a very long list of context entries\n"
    return "context:\n" + item * ((size - 10) // len(item))


def median_seconds(function, text, runs):
    samples = []
    for _ in range(runs):
        started = time.perf_counter()
        function(text)
        samples.append(time.perf_counter() - started)
    return statistics.median(samples)


def pyyaml_compose(text):
    with contextlib.suppress(yaml.YAMLError):
        yaml.compose(text, Loader=yaml.CSafeLoader)


def main():
    if not yaml.__with_libyaml__:
        sys.exit("bench/yaml_reader.py: PyYAML without libyaml is no fair peer")
    reader = testhooks.load("yaml_reader.py").yaml_error
    texts = {
        "largest accepted configuration": long_list(MIB - 64),
        "1 MiB flow collection at a line start": "[" + "a, " * ((MIB - 2) // 3) + "]",
        "39 MB configuration": long_list(39_000_000),
    }
    assert reader(texts["largest accepted configuration"]) is None
    assert reader(texts["39 MB configuration"]) == "YAML text larger than 1 MiB"
    for name, text in texts.items():
        runs = RUNS if len(text) <= MIB else 3  # PyYAML takes seconds on 39 MB
        ours = median_seconds(reader, text, runs)
        theirs = median_seconds(pyyaml_compose, text, runs)
        print(
            f"{name} ({len(text) / 1e6:.2f} MB): vantorel {ours * 1000:.2f} ms, "
            f"PyYAML {theirs * 1000:.2f} ms, ratio {ours / theirs:.3f} (median of {runs})"
        )


if __name__ == "__main__":
    main()
