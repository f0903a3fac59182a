"""The command line the tree checks share: one argument, the top of the tree; each problem on a
line of its own, then a count naming the check; exit status 1 when there were any, 2 on misuse."""
import sys


def run(argv, doc, check, what, script):
    if len(argv) != 2:
        print(doc.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    problems = check(argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} {what} (tools/layering/{script})")
        return 1
    return 0
