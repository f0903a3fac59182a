"""The layering check on small trees of its own: right includes pass, wrong ones fail."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).with_name("check_includes.py")


def make_tree(root, files):
    for path, text in files.items():
        file = root / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text(text)


def include(*paths):
    return "".join(f'#include "{p}"\n' for p in paths)


# A tree in which every include keeps to the layer order.
SOUND = {
    "bridge/abi.h": "#pragma once\n",
    "core/crypto/aead.h": "#pragma once\n",
    "core/domain/record.h": include("core/crypto/aead.h"),
    "core/storage/internal/rows.h": include("core/domain/record.h"),
    "core/storage/store.h": include("core/domain/record.h", "core/crypto/aead.h"),
    "core/storage/store.cpp": include("core/storage/store.h", "core/storage/internal/rows.h"),
    "core/storage/store_test.cpp": include("core/storage/store.h", "tests/support/temp_dir.h"),
    "core/bridge/api/tasks.cpp": include("core/storage/store.h", "bridge_core/api.h", "bridge/abi.h"),
    "app/src/bridge/library.h": include("bridge/abi.h", "bridge_client/dto.h"),
    "app/src/core/host_channel.h": include("host/channel_hub.h", "app/src/bridge/library.h"),
    "host/channel_hub.h": "#pragma once\n",
    "host/window.cpp": include("host/channel_hub.h", "window.h"),
    "host/window.h": "#pragma once\n",
    "host/window_test.cpp": include("host/window.h", "tests/support/temp_dir.h", "window_test.moc"),
    "tests/support/temp_dir.h": "#pragma once\n",
    "tests/support/temp_store.h": include("core/storage/store.h"),
    "core/sync/keys/keys.h": include("core/domain/record.h", "core/crypto/aead.h"),
    "core/sync/protocol/api.h": include("core/sync/keys/keys.h", "internal/wire.h"),
    "core/sync/protocol/internal/wire.h": include("core/sync/keys/keys.h"),
    "core/sync/run/engine.h": include("core/sync/protocol/api.h", "core/storage/store.h"),
    # A folder's internal/ part: seen by the folder and its tests, seeing what the folder sees.
    "app/src/ui/kit/internal/parts.h": include("app/src/state/future.h", "app/src/ui/kit/sheet.h"),
    "app/src/ui/kit/sheet.h": "#pragma once\n",
    "app/src/ui/kit/sheet.cpp": include("app/src/ui/kit/internal/parts.h"),
    "app/src/ui/kit/sheet_test.cpp": include("app/src/ui/kit/internal/parts.h"),
    "app/src/state/future.h": "#pragma once\n",
    # Rungs: a folder includes the rungs below its own.
    "app/src/ui/desktop/wide.h": include("app/src/ui/actions/actions.h", "app/src/ui/kit/sheet.h"),
    "app/src/ui/actions/actions.h": "#pragma once\n",
    "app/src/ui/calendar/upcoming_view.cpp": include("app/src/ui/calendar/occurrence_tile.h",
                                                     "app/src/ui/tasks/row/task_tile.h"),
    "app/src/ui/calendar/occurrence_tile.h": "#pragma once\n",
    "app/src/ui/tasks/row/task_tile.h": "#pragma once\n",
}

# Each wrong include, added to the sound tree alone, with the words its report must hold.
WRONG = [
    ("core/domain/record.cpp", include("core/storage/store.h"), "core/domain may not include"),
    ("core/crypto/aead.cpp", include("core/domain/record.h"), "core/crypto may not include"),
    ("core/bridge/api/rows.cpp", include("core/storage/internal/rows.h"), "core/storage/internal"),
    ("app/src/bridge/calls.cpp", include("core/bridge/entry.h"), "app/src/bridge may not include"),
    ("app/src/core/store_state.cpp", include("core/storage/store.h"), "app/src/core may not include"),
    ("host/main.cpp", include("app/src/core/host_channel.h"), "host may not include"),
    ("core/storage/task_writes.cpp", include("tests/support/temp_dir.h"), "core/storage may not include"),
    ("core/widgets/pane.cpp", "", "not in any layer"),
    # The key code stays off the store, and every rung off the ones above it.
    ("core/sync/keys/kdf.cpp", include("core/storage/store.h"), "core/sync/keys may not include"),
    ("core/sync/keys/wrap.cpp", include("core/sync/protocol/api.h"), "core/sync/keys may not include"),
    ("core/sync/protocol/bytes.cpp", include("core/storage/store.h"), "core/sync/protocol may not include"),
    ("core/sync/run/seal.cpp", include("core/sync/account/account.h"), "core/sync/run may not include"),
    ("core/bridge/api/sync.cpp", include("core/sync/protocol/internal/wire.h"), "core/sync/protocol/internal"),
    ("app/src/ui/theme/lantern.cpp", include("app/src/ui/kit/internal/parts.h"), "app/src/ui/kit/internal"),
    ("app/src/ui/pickers/pickers.cpp", include("app/src/ui/desktop/wide.h"), "app/src/ui/pickers may not include"),
    ("app/src/ui/actions/actions.cpp", include("app/src/ui/desktop/wide.h"), "app/src/ui/actions may not include"),
    ("app/src/ui/tasks/row/task_tile.cpp", include("app/src/ui/calendar/occurrence_tile.h"),
     "app/src/ui/tasks/row may not include"),
    ("app/src/ui/kit/internal/more.h", include("app/src/ui/theme/lantern.h"), "app/src/ui/kit/internal may not"),
]


class CheckIncludes(unittest.TestCase):
    def run_check(self, files):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            make_tree(root, files)
            return subprocess.run([sys.executable, "-B", str(SCRIPT), str(root)],
                                  capture_output=True, text=True)

    def test_a_tree_that_keeps_the_order_passes(self):
        done = self.run_check(SOUND)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, "")

    def test_each_wrong_include_fails_and_is_named(self):
        for path, text, words in WRONG:
            with self.subTest(path=path):
                done = self.run_check({**SOUND, path: text})
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(path, done.stdout)
                self.assertIn(words, done.stdout)


if __name__ == "__main__":
    unittest.main()
