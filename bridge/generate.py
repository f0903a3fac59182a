#!/usr/bin/env python3
"""Reads the bridge description (api.txt) and writes the code of one side of the bridge.

    generate.py --description api.txt --side core --out DIR

The core side is the function table with ids, modes and modules, the records and
enumerations as C++ types with their WireDecode/WireEncode, the API function declarations and
the content hash. The interface layer's side (--side client, with --names client_names.txt) is
its records with their codec, CoreBridgeApi and the call wrappers, from the same model, so both
are always built from one description and one hash.

Standard library only: CMake runs it at build time.
"""

import argparse
import hashlib
import pathlib
import re
import sys
from dataclasses import dataclass, field

PRIMITIVES = ("bool", "u8", "u16", "i32", "u32", "i64", "u64", "f32", "f64", "text", "bytes")
MODES = ("async", "sync", "stream")


class DescriptionError(Exception):
    def __init__(self, message, line=None):
        super().__init__(f"line {line}: {message}" if line else message)


# --- the model --------------------------------------------------------------------------------


@dataclass(frozen=True)
class Type:
    """kind is a primitive name, "secret", "list", "optional", "sink" or "named"."""

    kind: str
    inner: "Type | None" = None
    name: str = ""

    def canonical(self):
        if self.kind == "optional":
            return self.inner.canonical() + "?"
        if self.kind in ("list", "secret", "sink"):
            return f"{self.kind}<{self.inner.canonical()}>"
        if self.kind == "named":
            return self.name
        return self.kind

    def walk(self):
        yield self
        if self.inner is not None:
            yield from self.inner.walk()


@dataclass
class Field:
    name: str
    type: Type
    line: int


@dataclass
class Enum:
    name: str
    cases: list
    line: int


@dataclass
class Record:
    name: str
    fields: list
    runtime: bool
    line: int


@dataclass
class Function:
    name: str
    module: str
    mode: str
    args: list
    result: "Type | None"
    fallible: bool
    line: int
    id: int = 0


@dataclass
class Description:
    enums: dict = field(default_factory=dict)
    records: dict = field(default_factory=dict)
    functions: list = field(default_factory=list)  # in id order once validated
    content_hash: int = 0

    def type_order(self):
        """Enumerations, then records, each record after the records it holds by value."""
        done, order = set(), []

        def visit(name, path):
            if name in done:
                return
            if name in path:
                raise DescriptionError(f"record {name} contains itself: {' > '.join(path + [name])}")
            record = self.records[name]
            for f in record.fields:
                for t in f.type.walk():
                    if t.kind == "named" and t.name in self.records:
                        visit(t.name, path + [name])
            done.add(name)
            order.append(record)

        for name in self.records:
            visit(name, [])
        return list(self.enums.values()), order


# --- parsing ----------------------------------------------------------------------------------

TOKEN = re.compile(r"\s+|#[^\n]*|(->|[{}()<>,:?@]|[A-Za-z_][A-Za-z0-9_]*)|(.)")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def tokenize(text):
    tokens, line = [], 1
    for m in TOKEN.finditer(text):
        if m.group(2):
            raise DescriptionError(f"unexpected character {m.group(2)!r}", line)
        if m.group(1):
            tokens.append((m.group(1), line))
        line += m.group(0).count("\n")
    return tokens


class Parser:
    def __init__(self, text):
        self.tokens = tokenize(text)
        self.pos = 0

    def peek(self):
        return self.tokens[self.pos][0] if self.pos < len(self.tokens) else None

    def line(self):
        return self.tokens[min(self.pos, len(self.tokens) - 1)][1] if self.tokens else 1

    def take(self, expected=None):
        if self.pos >= len(self.tokens):
            raise DescriptionError(f"unexpected end of description, expected {expected or 'more'}")
        token, line = self.tokens[self.pos]
        if expected is not None and token != expected:
            raise DescriptionError(f"expected {expected!r}, found {token!r}", line)
        self.pos += 1
        return token

    def ident(self, what):
        token = self.take()
        if not IDENT.fullmatch(token):
            raise DescriptionError(f"expected {what}, found {token!r}", self.tokens[self.pos - 1][1])
        return token

    def parse(self):
        desc = Description()
        declared = {}
        while self.peek() is not None:
            line = self.line()
            keyword = self.take()
            if keyword == "enum":
                item = self.enum(line)
            elif keyword == "record":
                item = self.record(line)
            elif keyword == "module":
                self.module(desc)
                continue
            else:
                raise DescriptionError(f"expected enum, record or module, found {keyword!r}", line)
            if item.name in declared:
                raise DescriptionError(f"{item.name} is declared twice", line)
            if item.name in PRIMITIVES or item.name in ("secret", "list", "sink"):
                raise DescriptionError(f"{item.name} is a built-in type name", line)
            declared[item.name] = item
            (desc.enums if isinstance(item, Enum) else desc.records)[item.name] = item
        return desc

    def enum(self, line):
        name = self.ident("an enumeration name")
        self.take("{")
        cases = []
        while self.peek() != "}":
            case = self.ident("a case name")
            if case in cases:
                raise DescriptionError(f"{name} has the case {case} twice", self.line())
            cases.append(case)
        self.take("}")
        if not cases:
            raise DescriptionError(f"enumeration {name} has no cases", line)
        return Enum(name, cases, line)

    def record(self, line):
        name = self.ident("a record name")
        runtime = False
        if self.peek() == "@":
            self.take("@")
            self.take("runtime")
            runtime = True
        self.take("{")
        fields = []
        while self.peek() != "}":
            fields.append(self.field(fields, f"record {name}"))
        self.take("}")
        if not fields:
            raise DescriptionError(f"record {name} has no fields", line)
        return Record(name, fields, runtime, line)

    def field(self, existing, owner):
        line = self.line()
        name = self.ident("a field name")
        if any(f.name == name for f in existing):
            raise DescriptionError(f"{owner} has {name} twice", line)
        self.take(":")
        return Field(name, self.type(), line)

    def type(self):
        line = self.line()
        name = self.ident("a type")
        if name in ("list", "secret", "sink"):
            self.take("<")
            t = Type(name, self.type())
            self.take(">")
        elif name in PRIMITIVES:
            t = Type(name)
        else:
            t = Type("named", name=name)
        while self.peek() == "?":
            self.take("?")
            if t.kind == "optional":
                raise DescriptionError("an optional of an optional says nothing more", line)
            t = Type("optional", t)
        return t

    def module(self, desc):
        module = self.ident("a module name")
        self.take("{")
        while self.peek() != "}":
            line = self.line()
            mode = self.take()
            if mode not in MODES:
                raise DescriptionError(f"expected async, sync or stream, found {mode!r}", line)
            name = self.ident("a function name")
            self.take("(")
            args = []
            while self.peek() != ")":
                if args:
                    self.take(",")
                args.append(self.field(args, f"function {name}"))
            self.take(")")
            result = None
            if self.peek() == "->":
                self.take("->")
                result = self.type()
            fallible = True
            if self.peek() == "nofail":
                self.take("nofail")
                fallible = False
            desc.functions.append(Function(name, module, mode, args, result, fallible, line))
        self.take("}")


# --- checks, ids and hash ---------------------------------------------------------------------

NAME = re.compile(r"[a-z][a-z0-9_]*")


def check_type(desc, t, line, where, sink_allowed=False):
    for part in t.walk():
        if part.kind == "named":
            if part.name not in desc.enums and part.name not in desc.records:
                raise DescriptionError(f"{where}: unknown type {part.name}", line)
            record = desc.records.get(part.name)
            if record is not None and record.runtime:
                raise DescriptionError(f"{where}: {part.name} is written by hand and cannot be nested", line)
        if part.kind == "secret" and part.inner.kind not in ("text", "bytes"):
            raise DescriptionError(f"{where}: a secret holds text or bytes", line)
        if part.kind == "sink":
            if not (sink_allowed and part is t):
                raise DescriptionError(f"{where}: a sink is only the argument of a stream function", line)
            if part.inner.kind not in ("named",) or part.inner.name not in desc.records:
                raise DescriptionError(f"{where}: a stream carries records", line)


def validate(desc):
    for record in desc.records.values():
        for f in record.fields:
            check_type(desc, f.type, f.line, f"{record.name}.{f.name}")
    desc.type_order()  # refuses records that contain themselves

    names = {}
    for fn in desc.functions:
        if not NAME.fullmatch(fn.name) or not NAME.fullmatch(fn.module):
            raise DescriptionError(f"{fn.module}::{fn.name}: names are lower case ASCII with underscores", fn.line)
        if fn.name in names:
            raise DescriptionError(f"function {fn.name} is declared twice (also in module {names[fn.name]})", fn.line)
        names[fn.name] = fn.module
        where = f"function {fn.name}"
        if fn.mode == "stream":
            if len(fn.args) != 1 or fn.args[0].type.kind != "sink":
                raise DescriptionError(f"{where}: a stream function takes exactly one sink", fn.line)
            if fn.result is not None:
                raise DescriptionError(f"{where}: a stream function returns nothing; its items go to the sink", fn.line)
        for arg in fn.args:
            check_type(desc, arg.type, arg.line, where, sink_allowed=fn.mode == "stream")
        if fn.result is not None:
            check_type(desc, fn.result, fn.line, where)

    # Ids: positions of the names in byte order, from 1; the module plays no part.
    desc.functions.sort(key=lambda fn: fn.name.encode("utf-8"))
    for i, fn in enumerate(desc.functions, start=1):
        fn.id = i
    desc.content_hash = content_hash(desc)
    return desc


def canonical_text(desc):
    """Everything both sides must agree on, one item per line; comments, layout and the order of
    declarations drop out."""
    lines = []
    for e in sorted(desc.enums.values(), key=lambda e: e.name):
        lines.append(f"enum {e.name} {' '.join(e.cases)}")
    for r in sorted(desc.records.values(), key=lambda r: r.name):
        lines.append(f"record {r.name} " + " ".join(f"{f.name}:{f.type.canonical()}" for f in r.fields))
    for fn in desc.functions:
        args = ",".join(f"{a.name}:{a.type.canonical()}" for a in fn.args)
        result = fn.result.canonical() if fn.result else "unit"
        lines.append(f"function {fn.id} {fn.module}::{fn.name} {fn.mode} ({args}) -> {result} "
                     + ("fallible" if fn.fallible else "nofail"))
    return "\n".join(lines) + "\n"


def content_hash(desc):
    digest = hashlib.sha256(canonical_text(desc).encode("utf-8")).digest()
    return int.from_bytes(digest[:4], "little", signed=True)


def load(path):
    text = pathlib.Path(path).read_text(encoding="utf-8")
    return validate(Parser(text).parse())


# --- the core side (C++) ----------------------------------------------------------------------

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq
""".split())

CPP_PRIMITIVE = {
    "bool": "bool", "u8": "std::uint8_t", "u16": "std::uint16_t", "i32": "std::int32_t",
    "u32": "std::uint32_t", "i64": "std::int64_t", "u64": "std::uint64_t", "f32": "float",
    "f64": "double", "text": "std::string", "bytes": "Bytes",
}

GENERATED_NOTE = "// Generated from bridge/api.txt by bridge/generate.py: edit those, not this file."


def cpp_name(name):
    return name + "_" if name in CPP_KEYWORDS else name


def cpp_type(t, qualify=""):
    if t.kind in CPP_PRIMITIVE:
        return qualify + CPP_PRIMITIVE[t.kind] if t.kind == "bytes" else CPP_PRIMITIVE[t.kind]
    if t.kind == "secret":
        return qualify + ("SecretText" if t.inner.kind == "text" else "SecretBytes")
    if t.kind == "list":
        return f"std::vector<{cpp_type(t.inner, qualify)}>"
    if t.kind == "optional":
        return f"std::optional<{cpp_type(t.inner, qualify)}>"
    if t.kind == "sink":
        return f"{qualify}StreamSink<{cpp_type(t.inner, qualify)}>"
    return qualify + t.name


def emit_dto_h(desc):
    enums, records = desc.type_order()
    out = [GENERATED_NOTE,
           "// The records and enumerations that cross the bridge, with their wire codec.",
           "#pragma once", "",
           "#include <cstdint>", "#include <optional>", "#include <string>", "#include <string_view>",
           "#include <vector>", "", '#include "core/bridge/wire.h"', "",
           "namespace gornbrim::bridge {", ""]
    for e in enums:
        cases = ", ".join(cpp_name(c) for c in e.cases)
        out += [f"enum class {e.name} : std::int32_t {{ {cases} }};",
                f"// The case's own name (\"{e.cases[0]}\").",
                f"std::string_view name({e.name} value);",
                f"template <> struct WireDecode<{e.name}> {{ static {e.name} decode(ArgReader &r); }};",
                f"template <> struct WireEncode<{e.name}> {{",
                f"  static void encode(ReplyWriter &w, {e.name} v) {{ w.fixed(static_cast<std::int32_t>(v)); }}",
                "};",
                f"template <> struct WireMin<{e.name}> {{ static constexpr std::size_t value = 4; }};", ""]
    for r in records:
        if r.runtime:
            continue
        out.append(f"struct {r.name} {{")
        for f in r.fields:
            out.append(f"  {cpp_type(f.type)} {cpp_name(f.name)}{{}};")
        out += [f"  bool operator==(const {r.name} &) const = default;", "};",
                f"template <> struct WireDecode<{r.name}> {{ static {r.name} decode(ArgReader &r); }};",
                f"template <> struct WireEncode<{r.name}> {{ static void encode(ReplyWriter &w, const {r.name} &v); }};",
                f"template <> struct WireMin<{r.name}> {{",
                "  static constexpr std::size_t value = "
                + " + ".join(f"WireMin<{cpp_type(f.type)}>::value" for f in r.fields) + ";",
                "};", ""]
    out += ["}  // namespace gornbrim::bridge", ""]
    return "\n".join(out)


def emit_dto_cpp(desc):
    enums, records = desc.type_order()
    out = [GENERATED_NOTE, '#include "bridge_core/dto.h"', "", "namespace gornbrim::bridge {", ""]
    for e in enums:
        out += [f"std::string_view name({e.name} value) {{", "  switch (value) {"]
        out += [f"    case {e.name}::{cpp_name(c)}: return \"{c}\";" for c in e.cases]
        out += ["  }", '  return "";', "}", "",
                f"{e.name} WireDecode<{e.name}>::decode(ArgReader &r) {{",
                f"  return r.variant<{e.name}>(\"{e.name}\", {len(e.cases)});", "}", ""]
    for r in records:
        if r.runtime:
            continue
        out.append(f"{r.name} WireDecode<{r.name}>::decode(ArgReader &r) {{")
        out.append(f"  {r.name} v;")
        for f in r.fields:
            out.append(f"  v.{cpp_name(f.name)} = wire_decode<{cpp_type(f.type)}>(r);")
        out += ["  return v;", "}", "",
                f"void WireEncode<{r.name}>::encode(ReplyWriter &w, const {r.name} &v) {{"]
        out += [f"  wire_encode(w, v.{cpp_name(f.name)});" for f in r.fields]
        out += ["}", ""]
    out += ["}  // namespace gornbrim::bridge", ""]
    return "\n".join(out)


def result_type(fn, qualify=""):
    return cpp_type(fn.result, qualify) if fn.result else "void"


def emit_functions_h(desc):
    out = [GENERATED_NOTE,
           "// The bridge's function table: for each id its name, module and mode, the argument",
           "// record its entry routine decodes, and the result type; the content hash of the description.",
           "#pragma once", "",
           "#include <array>", "#include <cstdint>", "#include <string_view>", "#include <utility>", "",
           '#include "bridge_core/dto.h"', '#include "core/bridge/stream.h"', '#include "core/bridge/wire.h"', "",
           "namespace gornbrim::bridge {", "",
           "enum class Mode : std::uint8_t { async, sync, stream };", "",
           "// Equal on both sides exactly when both were built from the same description.",
           f"inline constexpr std::int32_t content_hash = {desc.content_hash};",
           f"inline constexpr std::int32_t function_count = {len(desc.functions)};", "",
           "struct FunctionInfo {", "  std::int32_t id;", "  std::string_view name;",
           "  std::string_view module;", "  Mode mode;", "  bool fallible;", "};", "",
           "// Indexed by id - 1.",
           "extern const std::array<FunctionInfo, function_count> function_table;",
           "// The entry of an id, or nullptr for an id outside 1 .. function_count.",
           "const FunctionInfo *function_info(std::int32_t id);", "",
           "// Ids by name.", "namespace fn {"]
    out += [f"inline constexpr std::int32_t {fn.name} = {fn.id};" for fn in desc.functions]
    out += ["}  // namespace fn", "",
            "// Function<id>: name, module, mode, whether it can fail, its Result (void for nothing),",
            "// its Args in decode order, decode(reader) and apply(f, args), which calls f with the",
            "// arguments moved out in order.",
            "template <std::int32_t Id> struct Function;", ""]
    for fn in desc.functions:
        out += [f"template <> struct Function<{fn.id}> {{",
                f'  static constexpr std::string_view name = "{fn.name}";',
                f'  static constexpr std::string_view module = "{fn.module}";',
                f"  static constexpr Mode mode = Mode::{fn.mode};",
                f"  static constexpr bool fallible = {'true' if fn.fallible else 'false'};",
                f"  using Result = {result_type(fn)};"]
        if fn.args:
            out.append("  struct Args {")
            out += [f"    {cpp_type(a.type)} {cpp_name(a.name)}{{}};" for a in fn.args]
            out.append("  };")
        else:
            out.append("  struct Args {};")
        out.append("  static Args decode([[maybe_unused]] ArgReader &r) {")
        out.append("    Args a;")
        out += [f"    a.{cpp_name(x.name)} = wire_decode<{cpp_type(x.type)}>(r);" for x in fn.args]
        out += ["    return a;", "  }",
                "  template <class F> static decltype(auto) apply(F &&f, [[maybe_unused]] Args &&a) {",
                "    return std::forward<F>(f)("
                + ", ".join(f"std::move(a.{cpp_name(x.name)})" for x in fn.args) + ");",
                "  }", "};", ""]
    out += ["// Calls v.template operator()<Id>() for the function with this id; false for an unknown id.",
            "template <class Visitor> bool with_function(std::int32_t id, Visitor &&v) {",
            "  switch (id) {"]
    out += [f"    case {fn.id}: v.template operator()<{fn.id}>(); return true;" for fn in desc.functions]
    out += ["    default: return false;", "  }", "}", "", "}  // namespace gornbrim::bridge", ""]
    return "\n".join(out)


def emit_functions_cpp(desc):
    out = [GENERATED_NOTE, '#include "bridge_core/functions.h"', "", "namespace gornbrim::bridge {", "",
           "const std::array<FunctionInfo, function_count> function_table = {{"]
    for fn in desc.functions:
        out.append(f'    {{{fn.id}, "{fn.name}", "{fn.module}", Mode::{fn.mode}, '
                   f'{"true" if fn.fallible else "false"}}},')
    out += ["}};", "",
            "const FunctionInfo *function_info(std::int32_t id) {",
            "  if (id < 1 || id > function_count) return nullptr;",
            "  return &function_table[static_cast<std::size_t>(id - 1)];", "}", "",
            "}  // namespace gornbrim::bridge", ""]
    return "\n".join(out)


def emit_api_h(desc):
    out = [GENERATED_NOTE,
           "// The API functions behind the bridge, one namespace per module. Each takes its decoded",
           "// arguments by value and returns its result, or std::expected of it with an FfiError when",
           "// it can fail. Each subsystem defines its own; call_api routes an id to its function.",
           "#pragma once", "",
           "#include <expected>", "#include <optional>", "#include <string>", "#include <vector>", "",
           '#include "bridge_core/dto.h"', '#include "bridge_core/functions.h"', '#include "core/bridge/error.h"',
           '#include "core/bridge/stream.h"', '#include "core/bridge/wire.h"', ""]
    modules = {}
    for fn in desc.functions:
        modules.setdefault(fn.module, []).append(fn)
    for module in sorted(modules):
        out.append(f"namespace gornbrim::api::{module} {{")
        for fn in modules[module]:
            result = result_type(fn, "bridge::")
            if fn.fallible:
                result = f"std::expected<{result}, bridge::FfiError>"
            args = ", ".join(f"{cpp_type(a.type, 'bridge::')} {cpp_name(a.name)}" for a in fn.args)
            out.append(f"{result} {fn.name}({args});")
        out += [f"}}  // namespace gornbrim::api::{module}", ""]
    out += ["namespace gornbrim::bridge {", "",
            "// call_api<Id>(args): runs the API function of an id with its decoded arguments. Only the",
            "// functions that are called need a definition.",
            "template <std::int32_t Id> decltype(auto) call_api(typename Function<Id>::Args &&args);"]
    for fn in desc.functions:
        out.append(f"template <> inline decltype(auto) call_api<{fn.id}>(Function<{fn.id}>::Args &&args) {{ "
                   f"return Function<{fn.id}>::apply(&api::{fn.module}::{fn.name}, std::move(args)); }}")
    out += ["", "}  // namespace gornbrim::bridge", ""]
    return "\n".join(out)


def emit_samples_h(desc):
    """Test support: a distinct value of every record and enumeration for each seed."""
    enums, records = desc.type_order()
    out = [GENERATED_NOTE,
           "// Test support: sample<T>(seed) gives a value of every record and enumeration in which",
           "// optional fields come and go and lists change length with the seed; AllRecords lists them.",
           "#pragma once", "", "#include <tuple>", "", '#include "bridge_core/dto.h"',
           '#include "core/bridge/wire_samples.h"', "", "namespace gornbrim::bridge::samples {", ""]
    for e in enums:
        out += [f"template <> struct Sample<{e.name}> {{",
                f"  static {e.name} make(int seed) {{ return static_cast<{e.name}>(seed % {len(e.cases)}); }}",
                "};"]
    for r in records:
        if r.runtime:
            continue
        out += [f"template <> struct Sample<{r.name}> {{", f"  static {r.name} make(int seed) {{",
                f"    {r.name} v;"]
        for i, f in enumerate(r.fields):
            out.append(f"    v.{cpp_name(f.name)} = sample<{cpp_type(f.type)}>(seed + {i});")
        out += ["    return v;", "  }", "};"]
    out += ["", "using AllRecords = std::tuple<" + ", ".join(r.name for r in records if not r.runtime) + ">;",
            "using AllEnums = std::tuple<" + ", ".join(e.name for e in enums) + ">;",
            "", "}  // namespace gornbrim::bridge::samples", ""]
    return "\n".join(out)


def by_module(functions):
    modules = {}
    for fn in functions:
        modules.setdefault(fn.module, []).append(fn)
    return {module: modules[module] for module in sorted(modules)}


def entry_kind(fn):
    return "sync_call" if fn.mode == "sync" else "queue_call"


def emit_entries_cpp(desc):
    """The table of entry routines; each routine is instantiated in its module's file."""
    out = [GENERATED_NOTE,
           "// The entry routine of every id. Each is instantiated in entries_<module>.cpp, so the",
           "// modules compile apart and in parallel.",
           '#include "bridge_core/entries.h"', '#include "core/bridge/entry_declarations.h"', "",
           "namespace gornbrim::bridge::entries {", ""]
    out += [f"extern template {'ReplyWriter' if fn.mode == 'sync' else 'void'} {entry_kind(fn)}<{fn.id}>"
            f"({'' if fn.mode == 'sync' else 'std::int64_t, '}CallBuffer &, std::int32_t);"
            for fn in desc.functions]
    out += ["", "}  // namespace gornbrim::bridge::entries", "", "namespace gornbrim::bridge {", "",
            "const std::array<Entry, function_count> entry_table = {{"]
    for fn in desc.functions:
        if fn.mode == "sync":
            out.append(f"    {{nullptr, &entries::sync_call<{fn.id}>}},")
        else:
            out.append(f"    {{&entries::queue_call<{fn.id}>, nullptr}},")
    out += ["}};", "", "}  // namespace gornbrim::bridge", ""]
    return "\n".join(out)


def emit_entries_h(desc):
    return "\n".join([
        GENERATED_NOTE,
        "// The entry routine of each id: the asynchronous one (async and stream functions) or the",
        "// synchronous one, whichever the function's mode calls for; the other is null.",
        "#pragma once", "", "#include <array>", "#include <cstdint>", "",
        '#include "bridge_core/functions.h"', '#include "core/bridge/reply.h"', "",
        "namespace gornbrim::bridge {", "",
        "class CallBuffer;",
        "using AsyncEntry = void (*)(std::int64_t port, CallBuffer &buffer, std::int32_t used);",
        "using SyncEntry = ReplyWriter (*)(CallBuffer &buffer, std::int32_t used);",
        "struct Entry {", "  AsyncEntry async;", "  SyncEntry sync;", "};", "",
        "// Indexed by id - 1.",
        "extern const std::array<Entry, function_count> entry_table;", "",
        "}  // namespace gornbrim::bridge", ""])


def emit_module_entries_cpp(functions):
    out = [GENERATED_NOTE, '#include "core/bridge/entry_routines.h"', "",
           "namespace gornbrim::bridge::entries {", ""]
    for fn in functions:
        if fn.mode == "sync":
            out.append(f"template ReplyWriter sync_call<{fn.id}>(CallBuffer &, std::int32_t);")
        else:
            out.append(f"template void queue_call<{fn.id}>(std::int64_t, CallBuffer &, std::int32_t);")
    out += ["", "}  // namespace gornbrim::bridge::entries", ""]
    return "\n".join(out)


def core_files(desc):
    files = {
        "dto.h": lambda: emit_dto_h(desc),
        "dto.cpp": lambda: emit_dto_cpp(desc),
        "functions.h": lambda: emit_functions_h(desc),
        "functions.cpp": lambda: emit_functions_cpp(desc),
        "api.h": lambda: emit_api_h(desc),
        "dto_samples.h": lambda: emit_samples_h(desc),
        "entries.h": lambda: emit_entries_h(desc),
        "entries.cpp": lambda: emit_entries_cpp(desc),
    }
    for module, functions in by_module(desc.functions).items():
        files[f"entries_{module}.cpp"] = lambda functions=functions: emit_module_entries_cpp(functions)
    return files


def write_files(files, out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, make in files.items():
        (out_dir / name).write_text(make(), encoding="utf-8")


def emit_core(desc, out_dir):
    write_files(core_files(desc), out_dir)


# --- the client side (C++ on Qt) -------------------------------------------------------------
#
# The interface layer's records keep the core's layout; their field names are the core's in
# lowerCamelCase unless bridge/client_names.txt gives the interface layer's own name. That file
# also names the functions whose top-level operation is written by hand (fixed or reordered
# arguments); their CoreBridgeApi method is still generated.

CLIENT_PRIMITIVE = {
    "bool": "bool", "u8": "std::uint8_t", "u16": "std::uint16_t", "i32": "std::int32_t",
    "u32": "std::uint32_t", "i64": "std::int64_t", "u64": "std::uint64_t", "f32": "float",
    "f64": "double", "text": "QString", "bytes": "QByteArray",
}

CLIENT_NOTE = "// Generated from bridge/api.txt and bridge/client_names.txt by bridge/generate.py: edit those."


@dataclass
class ClientNames:
    fields: dict = field(default_factory=dict)  # (record, core field) -> client name
    handwritten: set = field(default_factory=set)  # function names


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


def load_client_names(desc, path):
    names = ClientNames()
    if path is None:
        return names
    for number, raw in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), start=1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        where = f"{path}: line {number}"
        if line[0] == "field" and len(line) == 3 and "." in line[1]:
            record_name, field_name = line[1].split(".", 1)
            record = desc.records.get(record_name)
            if record is None or not any(f.name == field_name for f in record.fields):
                raise DescriptionError(f"{where}: no field {line[1]} in the description")
            if not IDENT.fullmatch(line[2]):
                raise DescriptionError(f"{where}: {line[2]!r} is not a name")
            if (record_name, field_name) in names.fields:
                raise DescriptionError(f"{where}: {line[1]} is renamed twice")
            names.fields[(record_name, field_name)] = line[2]
        elif line[0] == "handwritten" and len(line) == 2:
            if not any(fn.name == line[1] for fn in desc.functions):
                raise DescriptionError(f"{where}: no function {line[1]} in the description")
            names.handwritten.add(line[1])
        else:
            raise DescriptionError(f"{where}: expected 'field Record.field name' or 'handwritten function'")
    for record_name in {r for r, _ in names.fields}:
        record = desc.records[record_name]
        chosen = [client_field(names, record, f) for f in record.fields]
        if len(set(chosen)) != len(chosen):
            raise DescriptionError(f"{path}: two fields of {record_name} get the same client name")
    return names


# Qt's own macros, which no name may take.
QT_MACROS = {"signals", "slots", "emit", "foreach", "forever"}


def client_name(name):
    return name + "_" if name in QT_MACROS else cpp_name(name)


def client_field(names, record, f):
    return client_name(names.fields.get((record.name, f.name), camel(f.name)))


def client_type(t):
    if t.kind in CLIENT_PRIMITIVE:
        return CLIENT_PRIMITIVE[t.kind]
    if t.kind == "secret":
        return "SecretText" if t.inner.kind == "text" else "SecretBytes"
    if t.kind == "list":
        return f"QList<{client_type(t.inner)}>"
    if t.kind == "optional":
        return f"std::optional<{client_type(t.inner)}>"
    if t.kind == "sink":
        return f"StreamSink<{client_type(t.inner)}>"
    return t.name


def client_param(t, name):
    if t.kind in CLIENT_PRIMITIVE and t.kind not in ("text", "bytes"):
        return f"{client_type(t)} {name}"
    return f"const {client_type(t)} &{name}"


def emit_client_dto_h(desc, names):
    enums, records = desc.type_order()
    out = [CLIENT_NOTE,
           "// The records and enumerations that cross the bridge, as the interface layer holds them, with",
           "// their codec (Codec<T>::encode / decode).",
           "#pragma once", "",
           "#include <QByteArray>", "#include <QList>", "#include <QString>", "",
           "#include <cstdint>", "#include <optional>", "",
           '#include "app/src/bridge/codec.h"', "",
           "namespace brimgorn::bridge {", ""]
    for e in enums:
        cases = ", ".join(client_name(c) for c in e.cases)
        out += [f"enum class {e.name} : std::int32_t {{ {cases} }};",
                f"// The case's own name (\"{e.cases[0]}\").",
                f"QString name({e.name} value);",
                f"template <> struct Codec<{e.name}> {{",
                f"  static void encode(Writer &w, {e.name} v) {{ w.i32(static_cast<std::int32_t>(v)); }}",
                f"  static {e.name} decode(Reader &r) {{ return static_cast<{e.name}>(r.enumIndex({len(e.cases)})); }}",
                "};", ""]
    for r in records:
        if r.runtime:
            continue
        out.append(f"struct {r.name} {{")
        for f in r.fields:
            out.append(f"  {client_type(f.type)} {client_field(names, r, f)}{{}};")
        out += [f"  bool operator==(const {r.name} &) const = default;", "};",
                f"template <> struct Codec<{r.name}> {{",
                f"  static void encode(Writer &w, const {r.name} &v);",
                f"  static {r.name} decode(Reader &r);", "};", ""]
    out += ["}  // namespace brimgorn::bridge", ""]
    return "\n".join(out)


def emit_client_dto_cpp(desc, names):
    enums, records = desc.type_order()
    out = [CLIENT_NOTE, '#include "bridge_client/dto.h"', "", "namespace brimgorn::bridge {", ""]
    for e in enums:
        out += [f"QString name({e.name} value) {{", "  switch (value) {"]
        out += [f"    case {e.name}::{client_name(c)}: return QStringLiteral(\"{c}\");" for c in e.cases]
        out += ["  }", "  return {};", "}", ""]
    for r in records:
        if r.runtime:
            continue
        out.append(f"void Codec<{r.name}>::encode(Writer &w, const {r.name} &v) {{")
        out += [f"  Codec<{client_type(f.type)}>::encode(w, v.{client_field(names, r, f)});" for f in r.fields]
        out += ["}", "", f"{r.name} Codec<{r.name}>::decode(Reader &r) {{", f"  {r.name} v;"]
        out += [f"  v.{client_field(names, r, f)} = Codec<{client_type(f.type)}>::decode(r);" for f in r.fields]
        out += ["  return v;", "}", ""]
    out += ["}  // namespace brimgorn::bridge", ""]
    return "\n".join(out)


def client_result(fn):
    return client_type(fn.result) if fn.result else "void"


def client_signature(fn, qualify=""):
    if fn.mode == "stream":
        item = client_type(fn.args[0].type.inner)
        return f"Stream<{item}> {qualify}{camel(fn.name)}()"
    args = ", ".join(client_param(a.type, client_name(camel(a.name))) for a in fn.args)
    result = client_result(fn)
    if fn.mode == "async":
        result = f"state::Future<{result}>"
    return f"{result} {qualify}{camel(fn.name)}({args})"


def emit_client_api_h(desc, names):
    out = [CLIENT_NOTE,
           "// The bridge's functions on the interface side: their ids, the content hash, CoreBridgeApi with",
           "// one method per function (arguments in the core's order), and the top-level operations by",
           "// module, which first check that the bridge is started.",
           "#pragma once", "",
           "#include <cstdint>", "",
           '#include "app/src/bridge/calls.h"', '#include "app/src/state/future.h"', '#include "bridge_client/dto.h"', "",
           "namespace brimgorn::bridge {", "",
           "// Equal to the core's core_content_hash exactly when both were built from the same description.",
           f"inline constexpr std::int32_t content_hash = {desc.content_hash};",
           f"inline constexpr std::int32_t function_count = {len(desc.functions)};", "",
           "// Ids by name.", "namespace fn {"]
    out += [f"inline constexpr std::int32_t {fn.name} = {fn.id};" for fn in desc.functions]
    out += ["}  // namespace fn", "",
            "// Asynchronous methods give a future of the result, synchronous ones the result itself (or",
            "// throw), stream methods the stream of items. Errors: FfiError, CorePanic, WireError.",
            "class CoreBridgeApi {", " public:",
            "  explicit CoreBridgeApi(CallHandler &calls) : _calls(calls) {}", ""]
    out += [f"  {client_signature(fn)};" for fn in desc.functions]
    out += ["", " private:", "  CallHandler &_calls;", "};", "", "}  // namespace brimgorn::bridge", ""]
    modules = {}
    for fn in desc.functions:
        if fn.name not in names.handwritten:
            modules.setdefault(fn.module, []).append(fn)
    for module in sorted(modules):
        out.append(f"namespace brimgorn::bridge::{module} {{")
        out += [f"{client_signature(fn)};" for fn in modules[module]]
        out += [f"}}  // namespace brimgorn::bridge::{module}", ""]
    return "\n".join(out)


def emit_client_module_cpp(module, functions, names):
    """CoreBridgeApi's methods for one module's functions and the module's top-level operations."""
    out = [CLIENT_NOTE, '#include "bridge_client/api.h"', "", '#include "app/src/bridge/core_bridge.h"', "",
           "namespace brimgorn::bridge {", ""]
    for fn in functions:
        fallible = "true" if fn.fallible else "false"
        out.append(client_signature(fn, "CoreBridgeApi::") + " {")
        if fn.mode == "stream":
            item = client_type(fn.args[0].type.inner)
            out.append(f"  return _calls.stream<{item}>(fn::{fn.name});")
        else:
            if fn.args:
                body = " ".join(f"encode(w, {client_name(camel(a.name))});" for a in fn.args)
                write = f"[&](Writer &w) {{ {body} }}"
            else:
                write = "[](Writer &) {}"
            out.append(f"  return _calls.{fn.mode}<{client_result(fn)}>(fn::{fn.name}, {fallible}, {write});")
        out += ["}", ""]
    out += ["}  // namespace brimgorn::bridge", ""]
    operations = [fn for fn in functions if fn.name not in names.handwritten]
    if operations:
        out += [f"namespace brimgorn::bridge::{module} {{", ""]
        for fn in operations:
            args = ", ".join(client_name(camel(a.name)) for a in fn.args) if fn.mode != "stream" else ""
            out += [client_signature(fn) + " {",
                    f"  return CoreBridge::shared().api().{camel(fn.name)}({args});", "}", ""]
        out += [f"}}  // namespace brimgorn::bridge::{module}", ""]
    return "\n".join(out)


def client_files(desc, names):
    files = {
        "dto.h": lambda: emit_client_dto_h(desc, names),
        "dto.cpp": lambda: emit_client_dto_cpp(desc, names),
        "api.h": lambda: emit_client_api_h(desc, names),
    }
    for module, functions in by_module(desc.functions).items():
        files[f"api_{module}.cpp"] = lambda module=module, functions=functions: emit_client_module_cpp(
            module, functions, names)
    return files


def emit_client(desc, out_dir, names_path=None):
    write_files(client_files(desc, load_client_names(desc, names_path)), out_dir)


SIDES = ("core", "client")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--description", required=True)
    parser.add_argument("--side", required=True, choices=SIDES)
    parser.add_argument("--out", required=True)
    parser.add_argument("--names", help="the client side's own names (bridge/client_names.txt)")
    parser.add_argument("--print-hash", action="store_true", help="also print the content hash")
    parser.add_argument("--list", action="store_true",
                        help="print the names of the files this side writes, one a line, and write nothing")
    args = parser.parse_args(argv)
    try:
        desc = load(args.description)
        if args.side == "client":
            files = client_files(desc, load_client_names(desc, args.names))
        else:
            files = core_files(desc)
        if args.list:
            print("\n".join(files))
            return 0
        write_files(files, pathlib.Path(args.out))
    except DescriptionError as e:
        print(f"{args.description}: {e}", file=sys.stderr)
        return 1
    if args.print_hash:
        print(desc.content_hash)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
