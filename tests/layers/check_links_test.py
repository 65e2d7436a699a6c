#!/usr/bin/env python3
"""The link check on small link tables laid out as tests/layers/tests.cmake writes them, against the real
layer table: targets that keep the layers pass, and each kind of wrong link is reported at its target with
the chain it comes through and the rule it breaks."""

import io
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import check_includes  # noqa: E402
import check_links  # noqa: E402

TABLE = os.path.join(HERE, "layers.txt")
ROOT = "/repo"

# target: (source folders under src/, what it links, what those that link it link with it)
GOOD = {
    "kinora_model": (["circuit", "model"], [], []),
    "kinora_json": (["json"], ["kinora_model", "nlohmann_json::nlohmann_json"], None),
    "kinora_physics": (["collision", "physics"], ["kinora_model"], None),
    "kinora_tasks": (["tasks"], ["kinora_physics", "Threads::Threads"], None),
    "kinora_core": (["presets", "scene_file"], ["kinora_physics", "kinora_json"], None),
    "kinora_lazy_link": (["lazy_link"], ["kinora_model", "dl"], None),
    "kinora_lazy_gtk": ([], ["kinora_lazy_link"], None),
    "kinora_gui_kit": (["gui_kit"], ["kinora_model", "/usr/lib/x86_64-linux-gnu/libimgui.a",
                                      "$<LINK_ONLY:Threads::Threads>"], None),
    "kinora_desktop": (["desktop"], ["kinora_model", "kinora_lazy_gtk"], None),
    "kinora_editor": (["editor"], ["kinora_physics"], None),
    "kinora_services": (["exports", "services"], ["kinora_core", "fmt::fmt"], None),
    "kinora_mcp": (["mcp"], ["kinora_core", "$<LINK_ONLY:kinora_services>"], None),
    "kinora_updater": (["updater"], ["kinora_json", "kinora_lazy_curl", "$<LINK_ONLY:Threads::Threads>"],
                       None),
    "kinora_studio": (["studio"], ["kinora_services", "kinora_editor", "kinora_updater", "kinora_tasks",
                                   "Threads::Threads"], None),
    # The Circuit Lab takes one header of the editing rules alone, and links their code for it.
    "kinora_circuit_ui": (["circuit_ui"], ["kinora_gui_kit", "kinora_services", "kinora_editor"], None),
    "kinora_cli": (["cli"], ["kinora_mcp", "kinora_gui_kit", "kinora_desktop", "kinora_editor"], None),
    "kinora-physics": (["cli"], ["kinora_cli"], []),
    "test_gui_kit": ([], ["kinora_gui_kit", "GTest::gtest_main"], []),  # tests/: not held to the table
}

# One changed target each: its folders and links, and what the report says of it. Grouped by what README.md's
# Layout says each library links.
BAD = [
    ("kinora_gui_kit", (["gui_kit"], ["kinora_physics"], None),
     "kinora_gui_kit: links kinora_physics, whose collision, physics it does not build on"),
    ("kinora_editor", (["editor"], ["kinora_core"], None),
     "kinora_editor: links kinora_core, whose presets, scene_file it does not build on"),
    ("kinora_desktop", (["desktop"], ["kinora_json"], None),
     "kinora_desktop: links kinora_json, whose json it does not build on (desktop builds on lazy_link)"),
    ("kinora_desktop", (["desktop"], ["kinora_model", "kinora_lazy_webkit2gtk"], None),
     "kinora_desktop: links kinora_lazy_webkit2gtk, which only webview and what builds on it may link"),
    ("kinora_desktop", (["desktop"], ["kinora_model", "kinora_editor"], None),
     "kinora_desktop: links kinora_physics (through kinora_editor), whose collision, physics it does not"),
    # The core starts no thread: the worker pool is a library of its own above it.
    ("kinora_physics", (["collision", "physics"], ["kinora_model", "Threads::Threads"], None),
     "kinora_physics: links Threads::Threads, which only "),
    ("kinora_core", (["presets", "scene_file"], ["kinora_physics", "kinora_json", "kinora_tasks"], None),
     "kinora_core: links kinora_tasks, whose tasks it does not build on"),
    # kinora_physics is on the model alone: no JSON text.
    ("kinora_physics", (["collision", "physics"], ["kinora_model", "kinora_json"], None),
     "kinora_physics: links kinora_json, whose json it does not build on"),
    ("kinora_physics", (["collision", "physics"], ["kinora_model", "nlohmann_json::nlohmann_json"], None),
     "kinora_physics: links nlohmann_json::nlohmann_json, which only json and what builds on it may link"),
    # The editing rules link kinora_physics, but no threads, JSON text, presets or scene files.
    ("kinora_editor", (["editor"], ["kinora_tasks"], None),
     "kinora_editor: links kinora_tasks, whose tasks it does not build on"),
    ("kinora_editor", (["editor"], ["kinora_physics", "Threads::Threads"], None),
     "kinora_editor: links Threads::Threads, which only "),
    ("kinora_editor", (["editor"], ["kinora_physics", "kinora_json"], None),
     "kinora_editor: links kinora_json, whose json it does not build on"),
    # The services: the core and fmt only; never the updater, the editing rules or a thread.
    ("kinora_services", (["exports", "services"], ["kinora_core", "fmt::fmt", "Threads::Threads"], None),
     "kinora_services: links Threads::Threads, which only "),
    ("kinora_services", (["exports", "services"], ["kinora_core", "kinora_updater"], None),
     "kinora_services: links kinora_updater, whose updater it does not build on"),
    ("kinora_services", (["exports", "services"], ["kinora_core", "kinora_editor"], None),
     "kinora_services: links kinora_editor, whose editor it does not build on"),
    ("kinora_core", (["presets", "scene_file"], ["kinora_physics", "kinora_json", "kinora_lazy_curl"], None),
     "kinora_core: links kinora_lazy_curl, which only updater and what builds on it may link"),
    # The agent server hands no worker pool in.
    ("kinora_mcp", (["mcp"], ["kinora_core", "kinora_tasks"], None),
     "kinora_mcp: links kinora_tasks, whose tasks it does not build on"),
    # The studio's command layer has no window: desktop's plain header needs none of its code.
    ("kinora_studio", (["studio"], ["kinora_services", "kinora_desktop"], None),
     "kinora_studio: links kinora_desktop, whose desktop it does not build on"),
    ("kinora_lazy_link", (["lazy_link"], ["kinora_model", "PkgConfig::SOMETHING"], None),
     "kinora_lazy_link: links PkgConfig::SOMETHING, which the layer table's [libraries] does not name"),
    ("kinora_mcp", (["mcp"], ["kinora_cli"], None),
     "kinora_mcp: links kinora_cli, whose cli it does not build on (mcp builds on services, editor)"),
    ("kinora_model", (["circuit", "model"], ["kinora_json"], []),
     "kinora_model: links kinora_json, whose json it does not build on"),
    ("kinora_canvas", (["canvas", "widgets"], [], None),
     "kinora_canvas: its sources in widgets are not of a folder of the layer table"),
]


def write_table(root, targets):
    lines = ["# test table"]
    for name, (folders, links, interface) in targets.items():
        lines.append(f"{name}\tsource_dir\t{ROOT}")
        for folder in folders:
            lines.append(f"{name}\tSOURCES\t{ROOT}/src/{folder}/a.cpp")
        if not folders:
            lines.append(f"{name}\tSOURCES\t{ROOT}/tests/{name}.cpp")
        for link in links:
            lines.append(f"{name}\tLINK_LIBRARIES\t{link}")
        # A static library passes on what it links; a private link as $<LINK_ONLY:...>, which stays so.
        for link in links if interface is None else interface:
            lines.append(f"{name}\tINTERFACE_LINK_LIBRARIES\t{link}")
    path = os.path.join(root, "link_libraries.txt")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return path


def check(targets):
    with tempfile.TemporaryDirectory() as root:
        table = check_links.read_link_table(write_table(root, targets))
    out = io.StringIO()
    checked, offences = check_links.check_targets(check_includes.read_table(TABLE), table, ROOT + "/src", out)
    return checked, offences, out.getvalue()


class LinkCheck(unittest.TestCase):
    def test_targets_that_keep_the_layers_pass(self):
        self.assertEqual(check(GOOD), (len(GOOD) - 2, 0, ""))  # neither the test nor the stubs are held

    def test_each_wrong_link_is_reported_at_its_target_with_its_rule(self):
        for name, target, expected in BAD:
            with self.subTest(name=name, expected=expected):
                targets = dict(GOOD)
                targets[name] = target
                _, offences, report = check(targets)
                self.assertIn(expected, report)
                self.assertEqual(offences, report.count("\n"), report)
                self.assertGreaterEqual(offences, 1)

    def test_library_files_are_named_as_the_table_names_them(self):
        for item, name in [("/usr/lib/x86_64-linux-gnu/libimgui.a", "imgui"), ("/usr/lib/libstb.so", "stb"),
                           ("/usr/lib/libcurl.so.4.8.0", "curl"), ("$<LINK_ONLY:fmt::fmt>", "fmt::fmt"),
                           ("dl", "dl")]:
            self.assertEqual(check_links.plain_name(item), name)


if __name__ == "__main__":
    unittest.main()
