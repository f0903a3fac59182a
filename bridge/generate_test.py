"""Checks of the bridge generator: how it numbers, hashes and refuses descriptions."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

import generate

HERE = pathlib.Path(__file__).parent

BASE = """
enum Color { red green }
record Point { x: i32 y: i32 }
record Shape { points: list<Point> color: Color? }
module draw {
  async snoozed_due(p: Point) -> Shape
  sync snooze_task_to(s: Shape) nofail
  stream watch(sink: sink<Point>)
}
"""


def parse(text):
    return generate.validate(generate.Parser(text).parse())


class Numbering(unittest.TestCase):
    def test_ids_follow_the_byte_order_of_the_names(self):
        desc = parse(BASE)
        self.assertEqual([(f.id, f.name) for f in desc.functions],
                         [(1, "snooze_task_to"), (2, "snoozed_due"), (3, "watch")])

    def test_the_module_plays_no_part(self):
        moved = BASE.replace("module draw {", "module a {}\nmodule draw {")
        moved = moved.replace("  stream watch(sink: sink<Point>)\n", "") + "module zz { stream watch(sink: sink<Point>) }"
        self.assertEqual([f.id for f in parse(moved).functions if f.name == "watch"], [3])

    def test_the_real_description_has_190_functions(self):
        desc = generate.load(HERE / "api.txt")
        self.assertEqual(len(desc.functions), 190)
        self.assertEqual(desc.functions[101].name, "ping")


class ContentHash(unittest.TestCase):
    def test_layout_comments_and_declaration_order_do_not_count(self):
        shuffled = """
        # the same contract, written differently
        record Shape { points: list<Point>   color: Color? }
        module draw {
          stream watch(sink: sink<Point>)
          sync snooze_task_to(s: Shape) nofail   # the order of functions is the name order anyway
          async snoozed_due(p: Point) -> Shape
        }
        record Point { x: i32 y: i32 }
        enum Color { red green }
        """
        self.assertEqual(parse(shuffled).content_hash, parse(BASE).content_hash)

    def test_every_change_to_the_contract_counts(self):
        changes = [
            ("x: i32 y: i32", "x: i32 y: i64"),      # a field's type
            ("x: i32 y: i32", "y: i32 x: i32"),      # field order
            ("x: i32 y: i32", "x: i32 z: i32"),      # a field's name
            ("{ red green }", "{ green red }"),      # case order
            ("Color?", "Color"),                     # optional or not
            (") nofail", ")"),                       # can fail or not
            ("sync snooze_task_to", "async snooze_task_to"),
            ("module draw", "module paint"),
            ("-> Shape", "-> Point"),
            ("snoozed_due", "snoozed_due2"),
        ]
        base = parse(BASE).content_hash
        for old, new in changes:
            with self.subTest(change=new):
                self.assertIn(old, BASE)
                self.assertNotEqual(parse(BASE.replace(old, new, 1)).content_hash, base)

    def test_the_hash_is_a_signed_32_bit_number(self):
        h = parse(BASE).content_hash
        self.assertTrue(-2**31 <= h < 2**31)


class Refusals(unittest.TestCase):
    def refuses(self, text, fragment):
        with self.assertRaises(generate.DescriptionError) as caught:
            parse(text)
        self.assertIn(fragment, str(caught.exception))

    def test_faults_of_the_description_are_named(self):
        cases = [
            (BASE + "module other { async snoozed_due() }", "snoozed_due is declared twice"),
            (BASE + "record Point { a: u8 }", "Point is declared twice"),
            (BASE + "record Bad { a: Missing }", "unknown type Missing"),
            (BASE + "record Bad { a: u8 a: u8 }", "has a twice"),
            (BASE + "enum Bad { a a }", "the case a twice"),
            (BASE + "record Bad { a: u8?? }", "optional of an optional"),
            (BASE + "record Bad { a: secret<i32> }", "a secret holds text or bytes"),
            (BASE + "record Bad { a: sink<Point> }", "only the argument of a stream"),
            (BASE + "module m { async f(s: sink<Point>) }", "only the argument of a stream"),
            (BASE + "module m { stream f(n: u8) }", "takes exactly one sink"),
            (BASE + "module m { stream f(s: sink<Point>) -> u8 }", "returns nothing"),
            (BASE + "module m { stream f(s: sink<Color>) }", "a stream carries records"),
            (BASE + "record A { b: B? } record B { a: list<A> }", "contains itself"),
            (BASE + "record E @runtime { a: u8 } record F { e: E }", "written by hand"),
            (BASE + "module m { async Upper() }", "lower case"),
            (BASE + "record list { a: u8 }", "built-in type name"),
            (BASE + "record text { a: u8 }", "built-in type name"),
            (BASE + "record Empty { }", "has no fields"),
            (BASE + "module m { async f(a: u8 b: u8) }", "expected ','"),
            (BASE + "record R { a: u8 } $", "unexpected character"),
        ]
        for text, fragment in cases:
            with self.subTest(fragment=fragment):
                self.refuses(text, fragment)

    def test_an_error_names_its_line(self):
        with self.assertRaises(generate.DescriptionError) as caught:
            parse("enum A { x }\n\nrecord B {\n  y: Nope\n}\n")
        self.assertIn("line 4", str(caught.exception))


class CoreOutput(unittest.TestCase):
    def test_cpp_keywords_get_a_trailing_underscore(self):
        desc = parse(BASE + "record Line { template: u8 delete: text }")
        header = generate.emit_dto_h(desc)
        self.assertIn("std::uint8_t template_{};", header)
        self.assertIn("std::string delete_{};", header)

    def test_records_come_after_the_records_they_hold(self):
        desc = parse("record Outer { inner: Inner? } record Inner { x: u8 }")
        header = generate.emit_dto_h(desc)
        self.assertLess(header.index("struct Inner {"), header.index("struct Outer {"))

    def test_the_core_side_writes_every_file_it_lists_one_entry_file_a_module(self):
        desc = generate.load(HERE / "api.txt")
        modules = sorted({fn.module for fn in desc.functions})
        with tempfile.TemporaryDirectory() as out:
            generate.emit_core(desc, pathlib.Path(out))
            names = sorted(p.name for p in pathlib.Path(out).iterdir())
            entries = "".join((pathlib.Path(out) / f"entries_{m}.cpp").read_text() for m in modules)
        self.assertEqual(names, sorted(
            ["api.h", "dto.cpp", "dto.h", "dto_samples.h", "functions.cpp", "functions.h", "entries.h", "entries.cpp"]
            + [f"entries_{m}.cpp" for m in modules]))
        self.assertEqual(names, sorted(listed("core")))
        # Each id's routine is instantiated exactly once, in its own module's file.
        for fn in desc.functions:
            self.assertEqual(entries.count(f"<{fn.id}>("), 1, fn.name)


class ClientOutput(unittest.TestCase):
    def names(self, desc, text):
        with tempfile.TemporaryDirectory() as out:
            path = pathlib.Path(out) / "names.txt"
            path.write_text(text, encoding="utf-8")
            return generate.load_client_names(desc, path)

    def test_fields_take_the_client_names_and_camel_case(self):
        desc = parse(BASE + "record Row { list_id: text core_name: u8 slots: u8 }")
        names = self.names(desc, "field Row.core_name clientName\nhandwritten snoozed_due\n")
        header = generate.emit_client_dto_h(desc, names)
        self.assertIn("QString listId{};", header)
        self.assertIn("std::uint8_t clientName{};", header)
        self.assertIn("std::uint8_t slots_{};", header)  # a Qt macro

    def test_a_handwritten_operation_keeps_its_method_only(self):
        desc = parse(BASE)
        names = self.names(desc, "handwritten snoozed_due\n")
        header = generate.emit_client_api_h(desc, names)
        self.assertIn("  state::Future<Shape> snoozedDue(const Point &p);", header)
        self.assertNotIn("\nstate::Future<Shape> snoozedDue(", header)
        self.assertIn("\nStream<Point> watch();", header)

    def test_names_that_do_not_fit_the_description_are_refused(self):
        desc = parse(BASE)
        cases = [
            ("field Point.z w\n", "no field Point.z"),
            ("field Point.x y\n", "same client name"),
            ("field Point.x a\nfield Point.x b\n", "renamed twice"),
            ("handwritten nothing\n", "no function nothing"),
            ("rename Point.x a\n", "expected"),
        ]
        for text, fragment in cases:
            with self.subTest(fragment=fragment):
                with self.assertRaises(generate.DescriptionError) as caught:
                    self.names(desc, text)
                self.assertIn(fragment, str(caught.exception))

    def test_the_real_names_fit_the_real_description(self):
        desc = generate.load(HERE / "api.txt")
        names = generate.load_client_names(desc, HERE / "client_names.txt")
        self.assertEqual(names.fields[("TaskDto", "lanternOn")], "lantern")
        modules = sorted({fn.module for fn in desc.functions})
        with tempfile.TemporaryDirectory() as out:
            generate.emit_client(desc, pathlib.Path(out), HERE / "client_names.txt")
            names = sorted(p.name for p in pathlib.Path(out).iterdir())
        self.assertEqual(names, sorted(["api.h", "dto.cpp", "dto.h"] + [f"api_{m}.cpp" for m in modules]))
        self.assertEqual(names, sorted(listed("client")))


def listed(side):
    """What the generator says it writes for a side (CMake reads this at configure time)."""
    result = subprocess.run(
        [sys.executable, "-B", str(HERE / "generate.py"), "--description", str(HERE / "api.txt"), "--side", side,
         "--out", "unused", "--names", str(HERE / "client_names.txt"), "--list"],
        check=True, capture_output=True, text=True)
    return result.stdout.split()


if __name__ == "__main__":
    unittest.main()
