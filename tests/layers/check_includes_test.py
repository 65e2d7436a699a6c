#!/usr/bin/env python3
"""The layer check on small trees laid out like src/, against the real layer table: a tree that keeps the
layers passes, and each kind of wrong include is reported at its file and line with the rule it breaks."""

import io
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import check_includes  # noqa: E402

TABLE = os.path.join(HERE, "layers.txt")

# Files of a tree that keeps the layers: each layer reaching down, a private folder from the one that
# names it, a module's own detail headers, and libraries where they belong.
GOOD_TREE = {
    "circuit/solver.cpp": '#include "circuit/solver.h"\n#include <algorithm>\n',
    "model/scene.h": '#pragma once\n#include "circuit/schematic.h"\n#include <vector>\n',
    "physics/step.cpp": '#include "collision/contact.h"\n#include "physics/detail/phases.h"\n',
    "services/frame_checks.cpp": '#include "collision/contact.h"\n#include <fmt/format.h>\n',
    "gui_kit/context.cpp": "#include <imgui.h>\n#include <SDL.h>\n#include <GL/gl.h>\n",
    "updater/release.cpp": '#include "json/json_text.h"\n  #  include <curl/curl.h>\n',
    "app/frame.cpp": '#include "canvas/camera.h"\n#include "model/scene.h"\n#include <fmt/format.h>\n',
    "cli/main.cpp": '#include "app/run.h"\n#include "scene_file/scene_file.h"\n',
}

# One wrong line each: the file, its text, and what the report says at line 2.
BAD_LINES = [
    ("model/scene.h", '#include "app/classic_app.h"', '"app/classic_app.h": model does not build on app'),
    ("circuit/solver.cpp", '#include "model/vec2.h"', "circuit does not build on model (circuit builds on"),
    ("physics/step.cpp", '#include "presets/registry.h"', "physics does not build on presets"),
    ("updater/release.cpp", '#include "scene_file/record_form.h"', "updater does not build on scene_file"),
    ("editor/history.cpp", '#include "scene_file/atomic_write.h"', "editor does not build on scene_file"),
    ("canvas/painter.cpp", '#include "app/classic_app.h"', "canvas does not build on app"),
    ("presets/builders.cpp", '#include "collision/contact.h"', "collision serves only the folders that"),
    ("app/frame.cpp", '#include "physics/detail/phases.h"', "headers under physics/detail/ belong"),
    ("model/scene.cpp", '#include "scene.h"', "quoted includes name the header from src/"),
    ("model/scene.cpp", '#include "../app/x.h"', "quoted includes name the header from src/"),
    ("model/scene.cpp", '#include "widgets/button.h"', "widgets is not a folder of the layer table"),
    ("canvas/painter.cpp", "#include <imgui.h>", "<imgui.h>: only gui_kit may include imgui* headers"),
    ("app/frame.cpp", "#include <SDL.h>", "only gui_kit may include SDL* headers"),
    ("model/scene.cpp", "#include <fmt/format.h>", "only exports and what builds on it may include fmt/"),
    ("studio/host.cpp", "#include <gtk/gtk.h>", "only desktop, webview may include gtk/ headers"),
    ("desktop/dialog.cpp", " # include <webkit2/webkit2.h>", "only webview may include webkit2/"),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
    return os.path.join(root, "src")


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

    def test_a_table_that_builds_on_a_folder_listed_later_is_refused(self):
        # Each folder names only folders above it, so the layers cannot form a cycle.
        with tempfile.TemporaryDirectory() as root:
            table = os.path.join(root, "layers.txt")
            with open(table, "w", encoding="utf-8") as out:
                out.write("[folders]\nmodel: circuit\ncircuit: model\n")
            with self.assertRaisesRegex(check_includes.TableError, "layers.txt:2: model builds on circuit"):
                check_includes.read_table(table)


if __name__ == "__main__":
    unittest.main()
