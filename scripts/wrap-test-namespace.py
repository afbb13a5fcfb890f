#!/usr/bin/env python3
"""Gives each test source its own named namespace, so that several test files can be compiled as one unit
(QV_UNITY, CMake's unity build) although their anonymous namespaces hold helpers of the same names.

    scripts/wrap-test-namespace.py [--check] [file.cpp…]     (default: every tests/unit/**/*.cpp)

What the file declares at file scope goes into `namespace unit_<folder>_<file> { … }`; the includes and
conditional directives stay outside (the namespace is closed before them and opened again after), and so does a declaration of a global (`extern …;`). A block of
a named namespace of the project (`namespace qv::database { … }`) stays where it is and holds the file's
namespace inside it, which sees the file's outer declarations (`using namespace ::unit_…;`). A macro the file
defines is undefined at its end. A file already wrapped is left alone; --check lists the files that are not.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNIT = os.path.join(ROOT, "tests", "unit")
OUTSIDE_DIRECTIVES = {"include", "if", "ifdef", "ifndef", "elif", "else", "endif"}


def namespace_name(path):
    rel = os.path.relpath(path, UNIT)
    stem = re.sub(r"_test$", "", os.path.splitext(rel)[0])
    return "unit_" + re.sub(r"[^A-Za-z0-9]", "_", stem)


def scan(text):
    """Yields (offset, kind) for the code outside comments, strings and character literals: kind is '{', '}',
    '#' (a directive at the start of a line; its end offset follows as '#end'), or 'code' for the first
    character of every other token run on a line."""
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if line_start and c == "#":
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            yield i, "#"
            yield k, "#end"
            i = k
            continue
        line_start = False
        if c == '"':
            m = re.search(r'(?:^|[^A-Za-z0-9_])(?:u8|u|U|L)?R$', text[max(0, i - 4):i])
            if m:
                d = re.match(r'"([^()\\ ]{0,16})\(', text[i:])
                if d:
                    end = text.find(")" + d.group(1) + '"', i + d.end())
                    yield i, "code"
                    i = n if end < 0 else end + len(d.group(1)) + 2
                    continue
        if c == '"' or (c == "'" and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_"))):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            yield i, "code"
            i = j + 1
            continue
        if c in "{}":
            yield i, c
            i += 1
            continue
        yield i, "code"
        i += 1
        while i < n and not (text[i] in "{}\"'/" or text[i].isspace()):
            i += 1


def wrap(text, name):
    inserts = []  # (offset, text)
    open_outer = False
    depth = 0
    block_depth = None  # depth of the project namespace block being inside, when at its top
    declared = False  # the file's outer namespace has been opened
    directive = None
    defines = []
    events = list(scan(text))
    ns_head = re.compile(r"namespace\s+([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)\s*$")

    def line_begin(off):
        return text.rfind("\n", 0, off) + 1

    idx = 0
    while idx < len(events):
        off, kind = events[idx]
        if kind == "#":
            end = events[idx + 1][0]
            body = text[off + 1:end].strip()
            word = re.match(r"\s*([a-z]+)", body)
            word = word.group(1) if word else ""
            if word == "define":
                defines.append(re.match(r"define\s+([A-Za-z_][A-Za-z0-9_]*)", body).group(1))
            if depth == 0 and word in OUTSIDE_DIRECTIVES and open_outer:
                inserts.append((off, "}  // namespace " + name + "\n"))
                open_outer = False
            idx += 2
            continue
        if kind == "{":
            if depth == 0:
                head = text[line_begin(off):off]
                # The head may span the previous token run on the same line only.
                m = ns_head.search(head.strip()) if head.strip().startswith("namespace") else None
                if m:
                    if open_outer:
                        inserts.append((line_begin(off), "}  // namespace " + name + "\n"))
                        open_outer = False
                    see_outer = "using namespace ::" + name + ";\n" if declared else ""
                    inserts.append((off + 1, "\nnamespace " + name + " {\n" + see_outer))
                    block_depth = 1
                elif not open_outer:
                    inserts.append((line_begin(off), "namespace " + name + " {\n"))
                    open_outer = declared = True
            depth += 1
            idx += 1
            continue
        if kind == "}":
            depth -= 1
            if depth == 0 and block_depth == 1:
                inserts.append((off, "}  // namespace " + name + "\n"))
                block_depth = None
            idx += 1
            continue
        # code
        if depth == 0:
            eol = text.find("\n", off)
            line = text[line_begin(off):len(text) if eol < 0 else eol]
            if re.match(r"\s*extern\b[^{]*;\s*(//.*)?$", line):
                # A declaration of a global (extern char** environ;) stays global.
                if open_outer:
                    inserts.append((line_begin(off), "}  // namespace " + name + "\n"))
                    open_outer = False
                idx += 1
                continue
        if depth == 0 and not open_outer:
            # A namespace head: decided at its brace.
            eol = text.find("\n", off)
            line = text[line_begin(off):len(text) if eol < 0 else eol]
            if not re.match(r"\s*namespace\s+[A-Za-z_][A-Za-z0-9_:]*\s*\{", line):
                inserts.append((line_begin(off), "namespace " + name + " {\n"))
                open_outer = declared = True
        idx += 1
    tail = ""
    if open_outer:
        tail += "\n}  // namespace " + name + "\n"
    for d in dict.fromkeys(defines):
        tail += "#undef " + d + "\n"
    out = []
    last = 0
    for off, s in sorted(inserts, key=lambda x: x[0]):
        out.append(text[last:off])
        out.append(s)
        last = off
    out.append(text[last:])
    result = "".join(out)
    if tail:
        result = result.rstrip("\n") + "\n" + tail
    return result


def main(argv):
    check = "--check" in argv
    files = [a for a in argv if a != "--check"]
    if not files:
        for d, _, names in os.walk(UNIT):
            files += [os.path.join(d, f) for f in names if f.endswith(".cpp")]
    missing = []
    for path in sorted(files):
        name = namespace_name(os.path.abspath(path))
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if re.search(r"\bnamespace " + name + r"\b", text):
            continue
        if check:
            missing.append(path)
            continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(wrap(text, name))
    for path in missing:
        print(path + ": no namespace of its own (run scripts/wrap-test-namespace.py " + path + ")")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
