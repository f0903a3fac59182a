#!/usr/bin/env python3
"""Fails when a source of the interface layer or the host names something with a name reserved
to the compiler and its library: one that begins with an underscore and a capital letter, or
that holds a double underscore. Such a name is reserved in every scope, so a library macro of
that name would silently change our code. Comments and literals are not read; the names the
implementation itself provides (__attribute__, _Exit, …) may be used.

  check_names.py <repository root>
"""

import pathlib
import re
import sys

import tree_check

ROOTS = ["app", "host"]
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}

# Names of the implementation that our code uses, never declares.
IMPLEMENTATION = re.compile(r"^(__\w+__|_Exit|_Pragma|__func__|__cxa_\w+|__builtin_\w+|__has_\w+)$")

IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}
RESERVED = re.compile(r"^(_[A-Z]\w*|\w*__\w*)$")


def code_of(text):
    """The text with comments, string and character literals blanked (line breaks kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        elif IDENTIFIER.match(text, i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            word = IDENTIFIER.match(text, i).group(0)
            if word in RAW_PREFIXES and text.startswith('"', i + len(word)):
                open_paren = text.find("(", i)
                delimiter = text[i + len(word) + 1:open_paren]
                end = text.find(")" + delimiter + '"', open_paren)
                end = n if end < 0 else end + len(delimiter) + 2
                out.append('""' + "\n" * text.count("\n", i, end))
                i = end
                continue
            out.append(word)
            i += len(word)
        else:
            out.append(c)
            i += 1
    return "".join(out)


def reserved_names(text):
    """Each (line, name) of a reserved name the code of `text` uses, in order."""
    found = []
    for number, line in enumerate(code_of(text).splitlines(), 1):
        for word in IDENTIFIER.findall(line):
            if RESERVED.match(word) and not IMPLEMENTATION.match(word):
                found.append((number, word))
    return found


def check(root):
    """Every reserved name under root as 'file:line: message'."""
    root = pathlib.Path(root)
    problems = []
    for top in ROOTS:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            path = file.relative_to(root).as_posix()
            if path.split("/", 1)[0].startswith("build"):
                continue
            for number, word in reserved_names(file.read_text(errors="replace")):
                problems.append(f"{path}:{number}: \"{word}\" is reserved to the implementation "
                                "(a leading underscore and capital, or a double underscore)")
    return problems


def main(argv):
    return tree_check.run(argv, __doc__, check, "reserved name(s)", "check_names.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
