#!/usr/bin/env python3
"""Fails when a source that handles money names a floating-point type or a floating-point
conversion: amounts are whole đồng in 64-bit integers and divided in exact integer arithmetic,
and no amount may pass through a double on the way. Comments and string literals do not count.

  check_money.py <repository root>
"""

import pathlib
import re
import sys

import tree_check

# The split body, its sums and record, the group events that carry bills and revise their
# amounts, the JSON library every amount is read through, and the screens' amounts and bills; their tests (which may use an
# outside reader's doubles) are not the product.
MONEY_SOURCES = ["core/domain/split*.h", "core/domain/split*.cpp", "core/domain/group_event.h",
                 "core/domain/group_event.cpp", "core/json/*.h", "core/json/*.cpp", "app/src/core/money.h", "app/src/core/money.cpp",
                 "app/src/ui/splits/*.h", "app/src/ui/splits/*.cpp", "app/src/ui/splits/screens/split_draft.*"]

FLOATING = re.compile(r"\b(float|double|_Float\d+x?|__float128|strto[df]|strtold|sto[fd]|stold|atof|l?l?round[fl]?)\b")
# Comments and literals, in one pass so a quote inside a comment or a "//" inside a string is
# taken for what it is. A raw string ends at its own delimiter.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code_only(text):
    """The text with comments and literals blanked, line breaks kept."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def check(root):
    root = pathlib.Path(root)
    problems = []
    for pattern in MONEY_SOURCES:
        for file in sorted(root.glob(pattern)):
            if file.stem.endswith(("_test", "_fuzz")):
                continue
            code = code_only(file.read_text(errors="replace"))
            for number, line in enumerate(code.splitlines(), 1):
                for match in FLOATING.finditer(line):
                    problems.append(f"{file.relative_to(root).as_posix()}:{number}: {match.group(1)}")
    return problems


def main(argv):
    return tree_check.run(argv, __doc__, check, "floating-point name(s) in money code", "check_money.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
