#!/usr/bin/env python3
"""The layer check on small trees laid out like src/, against the real layer table: a tree that keeps the
layers passes, and each kind of wrong include is reported at its file and line with the rule it breaks."""

import io
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import check_includes  # noqa: E402

TABLE = os.path.join(HERE, "layers.txt")
README = os.path.join(HERE, "..", "..", "README.md")

# Files of a tree that keeps the layers: each layer reaching down, a private folder from the one that
# names it, a single header taken alone, a module's own detail headers, and libraries where they belong.
GOOD_TREE = {
    "circuit/solver.cpp": '#include "circuit/elimination.h"\n#include <algorithm>\n',
    "model/scene.h": '#pragma once\n#include "circuit/schematic.h"\n#include <vector>\n',
    "collision/prepare_contacts.cpp": '#include "model/piece_cache.h"\n#include <atomic>\n',
    "physics/step.cpp": '#include "collision/contact.h"\n#include "physics/detail/phases.h"\n',
    "physics/frame.cpp": '#include "collision/frame_pairs.h"\n#include "model/angles.h"\n',
    "presets/builders.cpp": '#include "physics/runtime.h"\n#include "json/value_forms.h"\n',
    "services/frame_checks.cpp": '#include "collision/contact.h"\n#include <fmt/format.h>\n',
    "tasks/worker_pool.cpp": '#include "physics/task_runner.h"\n#include <thread>\n#include <mutex>\n',
    "editor/document.h": '#include "physics/runtime.h"\n#include "model/editing.h"\n',
    "gui_kit/context.cpp": "#include <imgui.h>\n#include <SDL.h>\n#include <GL/gl.h>\n#include <future>\n",
    "updater/release.cpp": '#include "json/json_text.h"\n  #  include <curl/curl.h>\n',
    "updater/https_client.cpp": "#include <sys/socket.h>\n#include <thread>\n",
    "studio/host.h": '#include "desktop/file_filter.h"\n#include "tasks/task_runners.h"\n#include <mutex>\n',
    "circuit_ui/lab_panels.cpp": '#include "editor/field_ranges.h"\n#include "gui_kit/widgets.h"\n',
    "app/frame.cpp": '#include "canvas/camera.h"\n#include "model/scene.h"\n#include <fmt/format.h>\n',
    "cli/main.cpp": '#include "app/run.h"\n#include "scene_file/scene_file.h"\n',
}

# One wrong line each: the file, its text, and what the report says at line 2. Grouped by what README.md's
# Layout says of the folders, a line for every rule the layer table holds it to.
BAD_LINES = [
    # Each folder builds on lower ones only.
    ("model/scene.h", '#include "app/classic_app.h"', '"app/classic_app.h": model does not build on app'),
    ("circuit/solver.cpp", '#include "model/vec2.h"', "circuit does not build on model (circuit builds on"),
    ("physics/step.cpp", '#include "presets/registry.h"', "physics does not build on presets"),
    ("canvas/painter.cpp", '#include "app/classic_app.h"', "canvas does not build on app"),
    ("mcp/server.cpp", '#include "cli/options.h"', "mcp does not build on cli"),
    # kinora_physics is on the model alone, no JSON text; so is the worker pool above it.
    ("physics/step.cpp", '#include "json/json_text.h"', "physics does not build on json"),
    ("collision/pair_grid.cpp", '#include "json/value_forms.h"', "collision does not build on json"),
    ("physics/step.cpp", "#include <nlohmann/json.hpp>", "only json and what builds on it may include"),
    ("tasks/worker_pool.cpp", '#include "json/pretty_writer.h"', "tasks does not build on json"),
    # The core has no thread dependency; nor have the services, the editing rules or the agent server.
    ("physics/step.cpp", "#include <thread>", "<thread>: only gui_kit and what builds on it, studio and"),
    ("collision/pair_grid.cpp", "#include <mutex>", "<mutex>: only "),
    ("model/scene.cpp", "#include <future>", "<future>: only "),
    ("scene_file/scene_file.cpp", "#include <condition_variable>", "<condition_variable>: only "),
    ("presets/builders.cpp", "#include <shared_mutex>", "<shared_mutex>: only "),
    ("circuit/solver.cpp", "#include <semaphore>", "<semaphore>: only "),
    ("json/json_text.cpp", "#include <latch>", "<latch>: only "),
    ("services/last_step.cpp", "#include <barrier>", "<barrier>: only "),
    ("exports/report_table.cpp", "#include <stop_token>", "<stop_token>: only "),
    ("editor/history.cpp", "#include <pthread.h>", "<pthread.h>: only "),
    ("mcp/server.cpp", "#include <threads.h>", "<threads.h>: only "),
    # Nor a network: that is the updater's.
    ("services/scene_file_read.cpp", "#include <sys/socket.h>", "only updater may include sys/socket.h"),
    ("mcp/server.cpp", "#include <netinet/in.h>", "only updater may include netinet/"),
    ("editor/history.cpp", "#include <arpa/inet.h>", "only updater may include arpa/"),
    ("studio/updates.cpp", "#include <netdb.h>", "only updater may include netdb.h"),
    # Collision serves physics and the frame check of the services alone.
    ("presets/builders.cpp", '#include "collision/contact.h"', "collision serves only the folders that"),
    ("exports/report_table.cpp", '#include "collision/contact.h"', "collision serves only the folders that"),
    ("services/frame_checks.cpp", '#include "collision/pair_grid.h"',
     "services takes only collision/contact.h of collision"),
    # The other folders include only the core's public headers.
    ("app/frame.cpp", '#include "circuit/elimination.h"', "elimination.h is circuit's own"),
    ("presets/builders.cpp", '#include "model/decomposition.h"', "decomposition.h is model's own"),
    ("services/theme.cpp", '#include "physics/contacts.h"', "contacts.h is physics's own"),
    ("mcp/records.cpp", '#include "scene_file/record_tables.h"', "record_tables.h is scene_file's own"),
    ("app/frame.cpp", '#include "physics/detail/phases.h"', "headers under physics/detail/ belong"),
    ("scene_file/scene_file.cpp", '#include "presets/detail/shapes.h"', "under presets/detail/ belong"),
    # The worker pool is handed in by the windows; the agent server hands none in.
    ("mcp/server.cpp", '#include "tasks/task_runners.h"', "mcp does not build on tasks"),
    ("editor/document.h", '#include "tasks/worker_pool.h"', "editor does not build on tasks"),
    # The editing rules include the core's circuit, model and physics only.
    ("editor/history.cpp", '#include "scene_file/atomic_write.h"', "editor does not build on scene_file"),
    ("editor/history.cpp", '#include "presets/registry.h"', "editor does not build on presets"),
    ("editor/history.cpp", '#include "json/json_text.h"', "editor does not build on json"),
    ("editor/history.cpp", '#include "collision/contact.h"', "collision serves only the folders that"),
    # What every front end shares is below every front end.
    ("services/theme.cpp", '#include "editor/document.h"', "services does not build on editor"),
    # The modules over system libraries take only the model; the updater and the webview JSON text too.
    ("gui_kit/context.cpp", '#include "json/json_text.h"', "gui_kit does not build on json"),
    ("desktop/dialog.cpp", '#include "physics/runtime.h"', "desktop does not build on physics"),
    ("updater/release.cpp", '#include "scene_file/record_form.h"', "updater does not build on scene_file"),
    ("webview/app.cpp", '#include "scene_file/scene_file.h"', "webview does not build on scene_file"),
    # The studio's command layer has no window and takes desktop's plain header of type lists alone.
    ("studio/host.h", '#include "desktop/file_dialog.h"', "studio takes only desktop/file_filter.h of"),
    ("studio/state.h", '#include "webview/app.h"', "studio does not build on webview"),
    ("studio/host.cpp", "#include <gtk/gtk.h>", "only desktop, webview may include gtk/ headers"),
    # The Circuit Lab takes the editing rules' field ranges alone.
    ("circuit_ui/lab_panels.cpp", '#include "editor/document.h"',
     "circuit_ui takes only editor/field_ranges.h of editor"),
    # Only gui_kit includes Dear ImGui, SDL and OpenGL; only desktop and webview GTK; only webview
    # WebKitGTK; only updater libcurl, OpenSSL and libarchive; fmt from the exports up.
    ("canvas/painter.cpp", "#include <imgui.h>", "<imgui.h>: only gui_kit may include imgui* headers"),
    ("app/frame.cpp", "#include <SDL.h>", "only gui_kit may include SDL* headers"),
    ("canvas/painter.cpp", "#include <GL/gl.h>", "only gui_kit may include GL/ headers"),
    ("studio/host.cpp", "#include <gdk/gdk.h>", "only desktop, webview may include gdk/ headers"),
    ("app/frame.cpp", "#include <glib.h>", "only desktop, webview may include glib.h headers"),
    ("desktop/dialog.cpp", " # include <webkit2/webkit2.h>", "only webview may include webkit2/"),
    ("desktop/dialog.cpp", "#include <jsc/jsc.h>", "only webview may include jsc/"),
    ("studio/updates.cpp", "#include <curl/curl.h>", "only updater may include curl/"),
    ("services/scene_file_read.cpp", "#include <openssl/evp.h>", "only updater may include openssl/"),
    ("scene_file/atomic_write.cpp", "#include <archive.h>", "only updater may include archive.h"),
    ("model/scene.cpp", "#include <fmt/format.h>", "only exports and what builds on it may include fmt/"),
    # Quoted includes name a folder of the table from src/.
    ("model/scene.cpp", '#include "scene.h"', "quoted includes name the header from src/"),
    ("model/scene.cpp", '#include "../app/x.h"', "quoted includes name the header from src/"),
    ("model/scene.cpp", '#include "widgets/button.h"', "widgets is not a folder of the layer table"),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
    return os.path.join(root, "src")


def readme_public_headers():
    """The headers README.md's Layout lists as the core's public ones, by folder."""
    with open(README, encoding="utf-8") as readme:
        text = " ".join(readme.read().split())
    start = text.index("The public headers, the ones the other layers include:")
    end = text.index("Headers under a `detail/` folder", start)
    listed = {}
    for item in re.split(r" - (?=`\w+/`:)", text[start:end])[1:]:
        folder = re.match(r"`(\w+)/`:", item).group(1)
        listed[folder] = set(re.findall(r"`(\w+\.h)`", item))
    return listed


def check(source_dir):
    out = io.StringIO()
    files, offences = check_includes.check_tree(check_includes.read_table(TABLE), source_dir, out)
    return files, offences, out.getvalue()


class LayerCheck(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        with tempfile.TemporaryDirectory() as root:
            files, offences, report = check(write_tree(root, GOOD_TREE))
            self.assertEqual((files, offences, report), (len(GOOD_TREE), 0, ""))

    def test_each_wrong_include_is_reported_at_its_line_with_its_rule(self):
        for path, line, expected in BAD_LINES:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                tree = dict(GOOD_TREE)
                tree[path] = "#pragma once\n" + line + "\n#include <vector>\n"
                _, offences, report = check(write_tree(root, tree))
                self.assertEqual(offences, 1, report)
                self.assertTrue(report.startswith(f"src/{path}:2: "), report)
                self.assertIn(expected, report)

    def test_a_folder_missing_from_the_table_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            tree = dict(GOOD_TREE)
            tree["widgets/button.cpp"] = '#include "model/scene.h"\n'
            _, offences, report = check(write_tree(root, tree))
            self.assertEqual(offences, 1, report)
            self.assertIn("src/widgets: not a folder of the layer table", report)

    def test_the_program_fails_on_a_wrong_include_and_passes_the_good_tree(self):
        script = os.path.join(HERE, "check_includes.py")
        with tempfile.TemporaryDirectory() as root:
            source_dir = write_tree(root, GOOD_TREE)
            good = subprocess.run([sys.executable, script, source_dir], capture_output=True, text=True)
            self.assertEqual(good.returncode, 0, good.stdout + good.stderr)
            with open(os.path.join(source_dir, "model", "scene.h"), "a", encoding="utf-8") as out:
                out.write('#include "cli/main.h"\n')
            bad = subprocess.run([sys.executable, script, source_dir], capture_output=True, text=True)
            self.assertEqual(bad.returncode, 1, bad.stdout + bad.stderr)
            self.assertIn('src/model/scene.h:4: "cli/main.h": model does not build on cli', bad.stdout)

    def test_the_public_headers_are_the_ones_the_readme_lists(self):
        # The include check on src/ holds the code to the table; this holds the README to it.
        self.maxDiff = None
        self.assertEqual(readme_public_headers(), check_includes.read_table(TABLE).public)

    def test_a_table_that_builds_on_a_folder_listed_later_is_refused(self):
        # Each folder names only folders above it, so the layers cannot form a cycle.
        with tempfile.TemporaryDirectory() as root:
            table = os.path.join(root, "layers.txt")
            with open(table, "w", encoding="utf-8") as out:
                out.write("[folders]\nmodel: circuit\ncircuit: model\n")
            with self.assertRaisesRegex(check_includes.TableError, "layers.txt:2: model builds on circuit"):
                check_includes.read_table(table)
            # So is a single header of such a folder.
            with open(table, "w", encoding="utf-8") as out:
                out.write("[folders]\nmodel: circuit/solver.h\ncircuit:\n")
            with self.assertRaisesRegex(check_includes.TableError, "layers.txt:2: model builds on circuit"):
                check_includes.read_table(table)


if __name__ == "__main__":
    unittest.main()
