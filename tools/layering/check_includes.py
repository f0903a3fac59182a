#!/usr/bin/env python3
"""Fails when one of our sources includes a header its layer must not reach.

Every file belongs to the component of the longest prefix in LAYERS that matches its path; a
component may include its own headers and those of the components LAYERS lists for it, nothing
else. The interface layer's part of LAYERS is made from APP_RUNGS (a folder sees the rungs below
its own) and APP_EXCEPTIONS (each grant with its reason). A folder's internal/ part is a component
of its own that only the folder may include. Test code (tests, fuzz targets, testing/ folders) may also include what TEST_EXTRA grants
its component. Includes are read as written ("core/storage/store.h" from the repository root,
"bridge_core/..." from the generated folder, anything else beside the including file).

  check_includes.py <repository root>
"""

import pathlib
import re
import sys

import tree_check

# The layer order, one line a component: what it may include besides itself. The core builds
# upward from crypto (crypto <- domain <- storage <- bridge, crypto <- domain <- world <- bridge
# and crypto <- mls <- groups <- bridge: the world rules, the group engine and the store stand
# side by side, none including another); the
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
    "core/world": ["core/world/internal", "core/domain", "core/common"],
    "core/world/internal": ["core/world", "core/domain", "core/common"],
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
                    "core/sync/protocol", "core/sync/keys", "core/world", "core/groups", "core/mls",
                    "core/domain/quick_add", "core/domain", "core/common", "core/crypto"],
    "generated/bridge_core": ["bridge", "core/bridge", "core/domain"],

    "host/interface": [],
    "host": ["host/interface"],

    # Test helpers and measurements reach whatever they stand in for or measure.
    "tests/support": ["*"],
    "bench": ["*"],
}
# The interface layer in rungs, lowest first: a folder may include what the rungs below its own
# hold; the folders of one rung stand side by side and include none of each other. One folder is
# one library; a folder's internal/ part is seen by the folder alone.
APP_RUNGS = [
    # Texts; the state container with the follow helper; the contracts of the other sides: the
    # bridge's ABI and the client code generated from its description, the host's interface.
    ["app/l10n", "app/src/state", "bridge", "generated/bridge_client", "host/interface"],
    # The bridge client; the music renderers' generator, WAV writer and loop cache.
    ["app/src/bridge", "app/src/services/music_cache"],
    # Start-up, the shared providers, language and dates; the focus music (synthesiser and tracks).
    ["app/src/core", "app/src/services/focus_music"],
    # The focus audio service and the sound choices.
    ["app/src/services/focus_sound"],
    # The services: state, channels and schedules, drawing nothing; beside them the widget kit,
    # so that neither reaches the other.
    ["app/src/services", "app/src/ui/kit"],
    # The theme on the kit; the world's tunes.
    ["app/src/ui/theme", "app/src/world/music"],
    # The world's base: its backends, state, region model, statistics and celebrations.
    ["app/src/world"],
    # Shared states and pixel art; user actions; money and the splits providers; the lock gate, the
    # locked flag it publishes and the lock screen.
    ["app/src/ui", "app/src/ui/actions", "app/src/ui/splits", "app/src/ui/lock"],
    # First-run setup and the coach marks, below every screen that places a tip.
    ["app/src/ui/onboarding"],
    # The shared choosers; the desktop shell's pieces.
    ["app/src/ui/pickers", "app/src/ui/desktop"],
    # What the task screens use of the focus screens.
    ["app/src/ui/focus"],
    # The task row.
    ["app/src/ui/tasks/row"],
    # The task views with quick add (its sheet and its host view); the task detail page; the
    # splits and groups screens (on the desktop shell, actions and pickers).
    ["app/src/ui/tasks/views", "app/src/ui/tasks/detail", "app/src/ui/splits/screens"],
    # The filters page; the calendar's pieces (the occurrence row, the upcoming view); the world
    # map's art, renderer and shared pieces (its out-of-light sheet opens quick add).
    ["app/src/ui/tasks/filters", "app/src/ui/calendar", "app/src/world/map"],
    # The tasks page; the calendar page.
    ["app/src/ui/tasks/page", "app/src/ui/calendar/page"],
    # Pages made of task rows; the day plan with its time axis; the memories page.
    ["app/src/ui/search", "app/src/ui/lists", "app/src/ui/plan", "app/src/ui/memories"],
    # The account screens: the sign-in forms, the recovery key page, the sign-in guard, the
    # local-data choice and pairing with another device.
    ["app/src/ui/account"],
    # The settings page, its window sections, the backgrounds page and the about block.
    ["app/src/ui/settings"],
    # The shell that holds every page, with the root's schedulers and the hosts around the home
    # page.
    ["app/src/ui/shell"],
    ["app/src/app_entry.cpp"],
]

# The grants beyond the rungs, each with its reason; the list only shrinks.
APP_EXCEPTIONS = {
}

for _at, _rung in enumerate(APP_RUNGS):
    for _name in _rung:
        if _name in ("bridge", "generated/bridge_client", "host/interface"):
            continue
        LAYERS[_name] = [below for lower in APP_RUNGS[:_at] for below in lower] + APP_EXCEPTIONS.get(_name, [])
# The generated client code runs on the client's runtime, one rung up.
LAYERS["generated/bridge_client"] = ["app/src/bridge"]
LAYERS["app/app_e2e_test.cpp"] = []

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
    """The component of a repository-relative path (a str with '/'), or None. A folder's
    internal/ part is a component of its own, "<folder>/internal"."""
    if path in COMPONENT_OF_FILE:
        return COMPONENT_OF_FILE[path]
    if "/internal/" in path and not any(path.startswith(name + "/") for name in LAYERS if name.endswith("/internal")):
        folder = path[: path.rindex("/internal/")]
        if component_of(folder + "/x") == folder:
            return folder + "/internal"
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
    # A folder's internal/ part is seen only by the folder, and sees what the folder sees.
    if target.endswith("/internal") and target not in LAYERS:
        return source == target[: -len("/internal")]
    if source.endswith("/internal") and source not in LAYERS:
        return target == source[: -len("/internal")] or allowed(source[: -len("/internal")], target, test)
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
    return tree_check.run(argv, __doc__, check, "include(s) against the layer order", "check_includes.py")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
