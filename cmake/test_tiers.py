#!/usr/bin/env python3
"""Sorts the test sources into the unit tier (no database) and the database
tier, by what they include, and writes the two lists as a CMake script.

  test_tiers.py SOURCE_ROOT OUT.cmake TEST_SOURCE...

A test file belongs to the database tier when it reaches, through its quoted
includes, a header that starts or serves a cluster (the cluster fixture, the
empty database, the program started in process or run as a program), or a
support header whose own .cpp does. A file with an include that resolves to nothing here (a header
not yet written, a path this scan does not know) goes to the database tier
too: in doubt, the slower tier, never a unit binary that cannot run it.

OUT.cmake sets MERVANE_UNIT_TEST_SOURCES, MERVANE_DB_TEST_SOURCES and
MERVANE_TEST_TIER_INPUTS (every file whose text decided a tier, for CMake to
classify again when one of them changes).
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Where the tests reach a cluster: the fixture that starts the binary's own,
# the empty database made on it, and the program's start-up, in process or
# as a program of its own, which starts the program's cluster.
DATABASE_ROOTS = {
    "tests/support/pg_fixture.hpp",
    "tests/support/empty_database.hpp",
    "src/server/app/start_server.hpp",
    "tests/support/program_run.hpp",
}


def main():
    root = os.path.abspath(sys.argv[1])
    out = sys.argv[2]
    tests = [os.path.relpath(os.path.abspath(p), root) for p in sys.argv[3:]]
    include_dirs = ["src/server", "src/main", "."]
    texts = {}

    def text(rel):
        if rel not in texts:
            try:
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    texts[rel] = f.read()
            except OSError:
                texts[rel] = None
        return texts[rel]

    def resolve(name, including):
        for base in [os.path.dirname(including)] + include_dirs:
            rel = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(os.path.join(root, rel)):
                return rel
        return None

    # Files that decide a tier: a header reaching a root, a file with an
    # include that resolves nowhere. Memoised; a cycle counts as no database.
    verdict = {}

    def needs_database(rel):
        if rel in DATABASE_ROOTS:
            return True
        if rel in verdict:
            return verdict[rel] is True
        verdict[rel] = "open"
        body = text(rel) or ""
        found = False
        for name in INCLUDE.findall(body):
            target = resolve(name, rel)
            if target is None or needs_database(target):
                found = True
                break
        if not found and rel.startswith("tests/support/") and rel.endswith(".hpp"):
            source = rel[: -len(".hpp")] + ".cpp"
            found = text(source) is not None and needs_database(source)
        verdict[rel] = found
        return found

    unit, db = [], []
    for t in tests:
        (db if needs_database(t) else unit).append(t)

    # What CMake must watch: the tests themselves, the support folder, and
    # every header outside it that includes from tests/ (a fixture kept
    # beside its feature).
    inputs = set(tests)
    for rel, body in texts.items():
        if body is None:
            continue
        if rel.startswith("tests/") or re.search(r'#\s*include\s*"tests/', body):
            inputs.add(rel)

    def cmake_list(name, items):
        lines = "".join(f'  "${{PROJECT_SOURCE_DIR}}/{i}"\n' for i in sorted(items))
        return f"set({name}\n{lines})\n"

    body = (
        "# Written by cmake/test_tiers.py at configure time; do not edit.\n"
        + cmake_list("MERVANE_UNIT_TEST_SOURCES", unit)
        + cmake_list("MERVANE_DB_TEST_SOURCES", db)
        + cmake_list("MERVANE_TEST_TIER_INPUTS", inputs)
    )
    old = None
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            old = f.read()
    if old != body:
        with open(out, "w", encoding="utf-8") as f:
            f.write(body)


if __name__ == "__main__":
    main()
