#!/usr/bin/env python3
"""Fails when one of our sources includes a header its layer must not reach.

Every file belongs to the component of the longest prefix in LAYERS that matches its path; a
component may include its own headers and those of the components LAYERS lists for it, nothing
else. Test code (tests, fuzz targets, testing/ folders) may also include what TEST_EXTRA grants
its component. Includes are read as written ("core/storage/store.h" from the repository root,
"bridge_core/..." from the generated folder, anything else beside the including file).

  check_includes.py <repository root>
"""

import pathlib
import re
import sys

# The layer order, one line a component: what it may include besides itself. The core builds
# upward from crypto (crypto <- domain <- storage <- bridge, and crypto <- domain <- world <-
# bridge: the world rules and the store stand side by side, neither including the other); the
# interface layer reaches the core only through the bridge ABI headers in bridge/ and the client
# code generated from bridge/api.txt; it reaches the host only through the host's interface
# headers.
LAYERS = {
    # The ABI both sides of the bridge include: plain C, nothing of ours.
    "bridge": [],
    "core/crypto": [],
    # Helpers with no dependency of their own, at the bottom: the poisoning locks, a channel, UTF-8.
    "core/common": [],
    # The one strict JSON library (parser events, compact writer, values held whole, typed
    # reading and writing), under everything that reads or writes JSON documents.
    "core/json": ["core/common"],
    "core/world": ["core/world/internal", "core/domain"],
    "core/world/internal": ["core/world", "core/domain"],
    "core/mls": ["core/crypto"],
    "core/domain": ["core/json", "core/common", "core/crypto"],
    "core/domain/quick_add": ["core/domain/quick_add/internal", "core/domain", "core/common", "core/crypto"],
    "core/domain/quick_add/internal": ["core/domain/quick_add", "core/domain", "core/common", "core/crypto"],
    # Sync in four rungs: the keys (the backup file's steps internal), the server's messages
    # (their reader's templates internal), the run (the first on the store, whose sync state it
    # reads and writes; the store knows nothing of sync), the account flows. Tests over all four,
    # and the format document's, sit in core/sync itself.
    "core/sync/keys": ["core/sync/keys/internal", "core/domain", "core/json", "core/common", "core/crypto"],
    "core/sync/keys/internal": ["core/sync/keys", "core/domain", "core/json", "core/common", "core/crypto"],
    "core/sync/protocol": ["core/sync/protocol/internal", "core/sync/keys", "core/domain", "core/json",
                           "core/common", "core/crypto"],
    "core/sync/protocol/internal": ["core/sync/protocol", "core/sync/keys", "core/domain", "core/json",
                                    "core/common", "core/crypto"],
    "core/sync/run": ["core/sync/protocol", "core/sync/keys", "core/storage", "core/domain", "core/common",
                      "core/crypto"],
    "core/sync/account": ["core/sync/run", "core/sync/protocol", "core/sync/keys", "core/storage", "core/domain",
                          "core/common", "core/crypto"],
    "core/sync": ["core/sync/account", "core/sync/run", "core/sync/protocol", "core/sync/keys", "core/storage",
                  "core/domain", "core/common", "core/crypto"],
    "core/storage/cipher": ["core/crypto"],
    "core/groups": ["core/mls", "core/json", "core/common", "core/crypto"],
    "core/storage": ["core/storage/internal", "core/storage/cipher", "core/domain", "core/common", "core/crypto"],
    "core/storage/internal": ["core/storage", "core/storage/cipher", "core/domain", "core/common", "core/crypto"],
    "core/bridge": ["bridge", "generated/bridge_core", "core/storage", "core/sync/account", "core/sync/run",
                    "core/sync/protocol", "core/sync/keys", "core/world",
                    "core/domain/quick_add", "core/domain", "core/common", "core/crypto"],
    "generated/bridge_core": ["bridge", "core/bridge", "core/domain"],
    "generated/bridge_client": ["app/src/bridge"],

    "host/interface": [],
    "host": ["host/interface"],

    "app/l10n": [],
    "app/src/state": [],
    "app/src/bridge": ["bridge", "generated/bridge_client", "app/src/state"],
    "app/src/ui/kit": ["app/src/state"],
    "app/src/ui/theme": ["app/src/ui/kit", "app/src/state"],
    # The services run on the app core (clock, preferences, host channels, the bridge); the
    # home-screen widget alone stands below it, since start-up's erase step clears it. The lock
    # screen sits above the shell and draws in the app's theme itself.
    "app/src/services": ["app/src/services/home_widget.h", "app/src/core", "app/l10n", "app/src/bridge",
                         "generated/bridge_client", "app/src/ui/kit", "app/src/ui/theme", "app/src/state",
                         "host/interface"],
    "app/src/services/home_widget.h": ["app/src/state"],
    # The music renderers' generator, WAV writer and loop cache: below the services, on state only.
    "app/src/services/music_cache": ["app/src/state"],
    "app/src/world": ["app/src/bridge", "generated/bridge_client", "app/src/state"],
    "app/src/world/music": ["app/src/services/music_cache"],
    "app/src/core": ["app/l10n", "app/src/state", "app/src/bridge", "generated/bridge_client",
                     "app/src/services/home_widget.h", "host/interface"],
    "app/src/ui/actions": ["app/src/core", "app/src/ui/theme", "app/src/ui/kit", "app/src/world",
                           "app/src/bridge", "generated/bridge_client", "app/src/state", "app/l10n"],
    "app/src/ui": ["app/src/core", "app/src/ui/theme", "app/src/ui/kit", "app/src/services",
                   "app/src/bridge", "generated/bridge_client", "app/src/state", "app/l10n"],
    # The shared choosers; they only collect answers (the test reads lists through the bridge).
    "app/src/ui/pickers": ["app/src/ui/actions", "app/src/core", "app/src/ui/theme", "app/src/ui/kit",
                           "app/src/bridge", "generated/bridge_client", "app/src/state", "app/l10n"],
    "app/src/ui/desktop": ["app/src/ui/actions", "app/src/ui", "app/src/core", "app/src/ui/theme", "app/src/ui/kit",
                           "app/src/services", "app/src/world", "app/src/bridge",
                           "generated/bridge_client", "app/src/state", "app/l10n", "host/interface"],
    # What the task screens use of the focus screens, until those are built.
    "app/src/ui/focus": ["app/src/ui/desktop", "app/src/ui/actions", "app/src/ui", "app/src/core",
                         "app/src/ui/theme", "app/src/ui/kit", "app/src/services", "app/src/world",
                         "app/src/bridge", "generated/bridge_client", "app/src/state", "app/l10n"],
    # The task screens: the task row, its swipe actions, the task views and the quick-add sheet,
    # the task detail page with its time block, the upcoming view (on the calendar's row, whose
    # library builds on the task row's: the libraries stay in order, app_upcoming last).
    "app/src/ui/tasks": ["app/src/ui/calendar", "app/src/ui/pickers", "app/src/ui/focus", "app/src/ui/desktop", "app/src/ui/actions", "app/src/ui",
                         "app/src/core", "app/src/ui/theme", "app/src/ui/kit", "app/src/services",
                         "app/src/world", "app/src/bridge", "generated/bridge_client", "app/src/state",
                         "app/l10n"],
    # The calendar's row that the upcoming view reuses: the task row's icons, the tick's light watch.
    "app/src/ui/calendar": ["app/src/ui/tasks", "app/src/ui/focus", "app/src/ui/desktop", "app/src/ui/actions",
                            "app/src/ui", "app/src/core", "app/src/ui/theme", "app/src/ui/kit",
                            "app/src/services", "app/src/world", "app/src/bridge", "generated/bridge_client",
                            "app/src/state", "app/l10n"],
    # The search page: task rows, opened as the task screens open them.
    "app/src/ui/search": ["app/src/ui/tasks", "app/src/ui/pickers", "app/src/ui/focus", "app/src/ui/desktop",
                          "app/src/ui/actions", "app/src/ui", "app/src/core", "app/src/ui/theme",
                          "app/src/ui/kit", "app/src/services", "app/src/world", "app/src/bridge",
                          "generated/bridge_client", "app/src/state", "app/l10n"],
    # The lists page: list rows, the pickers' prompt, and the task screens' icons and drop rule.
    "app/src/ui/lists": ["app/src/ui/tasks", "app/src/ui/pickers", "app/src/ui/desktop", "app/src/ui/actions",
                         "app/src/ui", "app/src/core", "app/src/ui/theme", "app/src/ui/kit", "app/src/services",
                         "app/src/world", "app/src/bridge", "generated/bridge_client", "app/src/state", "app/l10n"],
    "app/src/ui/shell": ["app/src/ui/lists", "app/src/ui/search", "app/src/ui/calendar", "app/src/ui/tasks", "app/src/ui/focus", "app/src/ui/desktop", "app/src/ui/actions",
                         "app/src/ui", "app/src/core", "app/src/ui/theme",
                         "app/src/ui/kit", "app/src/services", "app/src/world", "app/src/bridge",
                         "generated/bridge_client", "app/src/state", "app/l10n", "host/interface"],
    "app/src/app_entry.cpp": ["app/src/ui/shell", "app/src/ui", "app/src/core", "app/src/ui/theme",
                              "app/src/state", "host/interface"],
    "app/app_e2e_test.cpp": [],

    # Test helpers and measurements reach whatever they stand in for or measure.
    "tests/support": ["*"],
    "bench": ["*"],
}
# Whatever may include the services may include the widget that stands below them.
for _grants in LAYERS.values():
    if "app/src/services" in _grants and "app/src/services/home_widget.h" not in _grants:
        _grants.append("app/src/services/home_widget.h")

# The host's side of its contract with the interface layer: headers only, nothing to link.
COMPONENT_OF_FILE = {
    "host/app_entry.h": "host/interface",
    "host/channel_hub.h": "host/interface",
}

# Test code may also include the shared test helpers; the interface layer's tests the host's
# real channel hub, and the codec's agreement test both generated sides; the motion flag's test
# follows the flag into the kit's animations; the host's tests shoot
# the quick-add panel under the theme the interface layer gives it in the running program.
TEST_EXTRA = {
    "core": ["tests/support"],
    "app": ["tests/support", "host", "generated/bridge_core", "app/src/ui/kit"],
    "host": ["tests/support", "app/src/ui/theme"],
}

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".in"}
SOURCE_ROOTS = ["app", "bench", "bridge", "core", "host", "tests"]
GENERATED_PREFIXES = ("bridge_core/", "bridge_client/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def component_of(path):
    """The component of a repository-relative path (a str with '/'), or None."""
    if path in COMPONENT_OF_FILE:
        return COMPONENT_OF_FILE[path]
    best = None
    for name in LAYERS:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def is_test_code(path):
    """Tests, fuzz targets, their fixtures and stand-ins, and whatever sits in a testing/ folder."""
    stem = path.rsplit("/", 1)[-1].split(".", 1)[0]
    return (stem.endswith(("_test", "_fuzz", "_fixture", "_test_support")) or stem.startswith(("fake_", "test_"))
            or "/testing/" in path or "/testdata/" in path)


def allowed(source, target, test):
    if source == target:
        return True
    grants = list(LAYERS.get(source, []))
    if test:
        grants += TEST_EXTRA.get(source.split("/", 1)[0], [])
    return "*" in grants or target in grants


def resolve(root, including, written):
    """The repository-relative path an include names, or None for what is no source of ours
    (a moc output)."""
    if written.startswith(GENERATED_PREFIXES):
        return "generated/" + written
    top = written.split("/", 1)[0]
    if top in SOURCE_ROOTS and (root / written).exists():
        return written
    beside = (root / including).parent / written
    if beside.exists():
        return beside.resolve().relative_to(root.resolve()).as_posix()
    if written.endswith(".moc"):
        return None
    return written  # missing: judged by its path, so a wrong one still fails


def check(root):
    """Every wrong include under root as 'file:line: message'."""
    root = pathlib.Path(root)
    problems = []
    for top in SOURCE_ROOTS:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            path = file.relative_to(root).as_posix()
            if "/build" in "/" + path.split("/", 1)[0]:
                continue
            source = component_of(path)
            if source is None:
                problems.append(f"{path}:1: not in any layer (add its folder to LAYERS)")
                continue
            for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target_path = resolve(root, path, match.group(1))
                if target_path is None:
                    continue
                target = component_of(target_path)
                if target is None:
                    problems.append(f"{path}:{number}: includes \"{match.group(1)}\", which is in no layer")
                elif not allowed(source, target, is_test_code(path)):
                    problems.append(f"{path}:{number}: {source} may not include \"{match.group(1)}\" ({target})")
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    problems = check(argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layer order (tools/layering/check_includes.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
