"""The money check on a small tree: floating types in code fail, the same words in comments and
strings do not."""

import pathlib
import tempfile
import unittest

import check_money


def tree(files):
    root = pathlib.Path(tempfile.mkdtemp())
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)
    return root


class MoneyCheck(unittest.TestCase):
    def test_floating_types_in_code_fail(self):
        root = tree({
            "core/domain/split_sums.cpp": "int a;\nconst double rate = 0.1;\n",
            "core/json/parse.cpp": "auto x = std::strtod(s, nullptr);\nstd::llround(v);\n",
            "core/domain/task.cpp": "double elsewhere;\n",
            "core/json/value_test.cpp": "double oracle;\n",
        })
        self.assertEqual(check_money.check(root), [
            "core/domain/split_sums.cpp:2: double",
            "core/json/parse.cpp:1: strtod",
            "core/json/parse.cpp:2: llround",
        ])

    def test_comments_strings_and_longer_names_pass(self):
        root = tree({
            "core/domain/split_body.h": (
                '// never a double\n/* float\n double */\nconst char *s = "double";\n'
                'auto r = R"x(float "double")x";\nusing T = number_float_t; int doubled;\n'
                "char q = '\"'; // \"double\"\n"),
        })
        self.assertEqual(check_money.check(root), [])


if __name__ == "__main__":
    unittest.main()
