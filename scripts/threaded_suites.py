#!/usr/bin/env python3
"""Prints the gtest filter of the test suites whose code runs threads, for the
build to label them: a suite may run threads when its file starts one itself, or includes a
header (of src/ or of the tests' doubles) whose code starts one or that
includes such a header.
So a new threaded suite is labelled without anyone keeping a list."""
import os
import re
import sys

THREAD = re.compile(r"std::(thread|jthread|async)\b")
INCLUDE = re.compile(r'#include "([^"]+)"')
SUITE = re.compile(r"^(?:TEST|TEST_F|TEST_P)\((\w+),|^INSTANTIATE_TEST_SUITE_P\(\w+,\s*(\w+)", re.M)


def files_under(root, endings):
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(endings):
                yield os.path.join(folder, name)


def threaded_headers(root, base):
    """Headers, named as they are included, whose header or source starts a thread;
    then, until nothing changes, the headers that include one of them."""
    texts = {os.path.relpath(p, base): open(p, encoding="utf-8").read() for p in files_under(root, (".h", ".cpp"))}
    found = set()
    for name, text in texts.items():
        if THREAD.search(text):
            found.add(os.path.splitext(name)[0] + ".h")
    grown = True
    while grown:
        grown = False
        for name, text in texts.items():
            if name.endswith(".h") and name not in found and set(INCLUDE.findall(text)) & found:
                found.add(name)
                grown = True
    return found


def main(source_dir):
    headers = threaded_headers(os.path.join(source_dir, "src"), os.path.join(source_dir, "src"))
    headers |= threaded_headers(os.path.join(source_dir, "tests", "doubles"), os.path.join(source_dir, "tests"))
    # The doubles that include a threaded header of src/.
    for path in files_under(os.path.join(source_dir, "tests", "doubles"), (".h",)):
        if set(INCLUDE.findall(open(path, encoding="utf-8").read())) & headers:
            headers.add(os.path.relpath(path, os.path.join(source_dir, "tests")))
    suites = set()
    for path in files_under(os.path.join(source_dir, "tests"), (".cpp",)):
        text = open(path, encoding="utf-8").read()
        if THREAD.search(text) or set(INCLUDE.findall(text)) & headers:
            for plain, instantiated in SUITE.findall(text):
                suites.add(plain or instantiated)
    # A parameterized suite's tests are named PREFIX/SUITE.NAME/PARAM.
    print(":".join(f"{suite}.*:*/{suite}.*" for suite in sorted(suites)), end="")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
