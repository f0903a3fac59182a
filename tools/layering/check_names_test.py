"""The names check on small trees of its own: plain names pass; a planted reserved name fails,
wherever it is declared, and only code counts, not comments or literals."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

import check_names

SCRIPT = pathlib.Path(__file__).with_name("check_names.py")

# Names that look reserved but sit in comments and literals, or that the implementation gives.
SOUND = r'''#pragma once
// _Detail was the old name; __so__ is a comment.
/* class _Foo {}; */
namespace brimgorn {
class Detail { int _count = 0; };
inline const char *kAtom = "_NET_WM_STATE";
inline const char *kRaw = R"x(a "_Foo" here)x";
inline const char kQuote = '"';
inline int kMany = 10'000;
[[noreturn]] inline void stop() { _Exit(1); }
inline const char *where() { return __func__; }
}  // namespace brimgorn
'''


def run(root):
    return subprocess.run([sys.executable, "-B", str(SCRIPT), str(root)], capture_output=True, text=True)


class CheckNames(unittest.TestCase):
    def tree(self, files):
        root = pathlib.Path(self.enterContext(tempfile.TemporaryDirectory()))
        for path, text in files.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        return root

    def test_plain_names_pass(self):
        root = self.tree({"app/src/ui/x/page.h": SOUND, "host/main.cpp": "int main() { return 0; }\n"})
        self.assertEqual(check_names.check(root), [])

    def test_a_planted_reserved_name_fails_with_its_place(self):
        cases = {
            "a class": ("app/src/ui/x/page.h", "class _Foo {};\n", "_Foo"),
            "a function in the host": ("host/window.cpp", "\n\nvoid _Open();\n", "_Open"),
            "a double underscore": ("app/src/core/keys.cpp", "int my__count = 0;\n", "my__count"),
            "after a literal on the line": ("app/l10n/texts.h", 'auto t = "a"; struct _Bar;\n', "_Bar"),
        }
        for what, (path, text, name) in cases.items():
            with self.subTest(what):
                problems = check_names.check(self.tree({"app/src/ui/x/ok.h": SOUND, path: text}))
                line = text[: text.index(name)].count("\n") + 1
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(f"{path}:{line}: \"{name}\""), problems)

    def test_the_tree_passes_and_the_program_says_why_it_fails(self):
        result = run(SCRIPT.parents[2])
        self.assertEqual(result.returncode, 0, result.stdout)
        planted = self.tree({"app/src/ui/x/page.h": "class _Foo {};\n"})
        result = run(planted)
        self.assertEqual(result.returncode, 1)
        self.assertIn('app/src/ui/x/page.h:1: "_Foo" is reserved', result.stdout)


if __name__ == "__main__":
    unittest.main()
