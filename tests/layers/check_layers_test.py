"""The layering check run on small trees: one clean tree, and the same tree with one
fault at a time, each of which the check must refuse with a line that names it."""
import contextlib
import importlib.util
import io
import re
import sys
import tempfile
import unittest
from dataclasses import dataclass
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check_layers.py"
_spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(_spec)
sys.modules["check_layers"] = check_layers
_spec.loader.exec_module(check_layers)


def lines(*text: str) -> str:
    return "\n".join(text) + "\n"


CORE_TABLE = lines(
    "# the core",
    "outside: strings",
    "foundation:",
    "low: foundation strings",
    "high: low",
)
UI_TABLE = lines(
    "outside: strings core:foundation",
    "tokens: strings core:foundation",
)
APP_TABLE = lines(
    "outside: core ui",
    "common: core:foundation",
    "screen people: common core:high ui:tokens",
    "screen live: common core:low",
    "shell: common people live core:high",
    "qml: ui:.",
)

# A clean tree that uses every allowance of its tables once, through every spelling.
CLEAN = {
    "VellumoStrings/Strings.h": "#pragma once\n#include <string>\n",
    "VellumoCore/areas.txt": CORE_TABLE,
    "VellumoCore/foundation/Base.h": "#pragma once\n#include <vector>\n",
    "VellumoCore/low/Low.h": lines("#pragma once", '#include "foundation/Base.h"', '#include "Strings.h"'),
    "VellumoCore/low/Low.cpp": lines('#include "Low.h"', "#include <low/Low.h>"),
    "VellumoCore/high/High.h": lines("#pragma once", '#include "../low/Low.h"'),
    "VellumoCore/high/High.cpp": lines('#include "high/High.h"', "#include <QObject>", '#include "moc_High.cpp"'),
    "VellumoUI/areas.txt": UI_TABLE,
    "VellumoUI/CMakeLists.txt": "qt_add_qml_module(VellumoUIQml\n  URI Vellumo.UI\n  QML_FILES Button.qml)\n",
    "VellumoUI/Button.qml": lines("import QtQuick", "Item {}"),
    "VellumoUI/tokens/Theme.h": lines('#include "foundation/Base.h"', '#include "Strings.h"'),
    "Vellumo/areas.txt": APP_TABLE,
    "Vellumo/common/Relay.h": lines('#include "foundation/Base.h"'),
    "Vellumo/people/PeopleModel.h": lines('#include "common/Relay.h"', '#include "high/High.h"'),
    "Vellumo/people/PeopleView.cpp": lines('#include "PeopleModel.h"', '#include "Theme.h"'),
    "Vellumo/live/LiveModel.h": lines('#include "Relay.h"', '#include "low/Low.h"'),
    "Vellumo/shell/Root.cpp": lines('#include "people/PeopleModel.h"', '#include "LiveModel.h"',
                                   '#include "common/Relay.h"', '#include "high/High.h"'),
    "Vellumo/qml/Main.qml": lines("import QtQuick", "import Vellumo.UI", "Item {}"),
}


@dataclass
class Result:
    returncode: int
    stdout: str
    stderr: str


def run(files: dict, *options: str) -> Result:
    """The check's command line on a tree written to a temporary folder."""
    with tempfile.TemporaryDirectory() as folder:
        base = Path(folder)
        for path, text in files.items():
            if text is None:
                continue
            (base / path).parent.mkdir(parents=True, exist_ok=True)
            (base / path).write_text(text)
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = check_layers.main(["--root", str(base), *options])
        return Result(code, out.getvalue(), err.getvalue())


def changed(**changes) -> dict:
    """The clean tree with files replaced; a key spells its path with '__' for '/' and
    '_' for the dot of its suffix (VellumoCore__low__Low_cpp)."""
    files = dict(CLEAN)
    for key, text in changes.items():
        stem, suffix = key.replace("__", "/").rsplit("_", 1)
        files[f"{stem}.{suffix}"] = text
    return files


class CleanTree(unittest.TestCase):
    def test_clean_tree_passes(self):
        result = run(CLEAN)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"every include follows the area tables")


class Refusals(unittest.TestCase):
    CASES = [
        # (name, tree, patterns the report must contain)
        ("upward include, quoted from the root",
         changed(VellumoCore__low__Low_cpp='#include "high/High.h"\n'),
         [r'VellumoCore/low/Low\.cpp:1: "high/High\.h": core:low -> core:high: upward include: '
          r"high is above low in VellumoCore/areas\.txt"]),
        ("upward include, angle brackets",
         changed(VellumoCore__low__Low_cpp="#include <high/High.h>\n"),
         [r"VellumoCore/low/Low\.cpp:1: <high/High\.h>: core:low -> core:high: upward include"]),
        ("upward include, through the parent folder",
         changed(VellumoCore__low__Low_cpp='\n#include "../high/High.h"\n'),
         [r'VellumoCore/low/Low\.cpp:2: "\.\./high/High\.h": core:low -> core:high: upward include']),
        ("upward include, bare name relative to a nested area listed above",
         changed(VellumoCore__areas_txt=CORE_TABLE + "low/top: high\n",
                 VellumoCore__low__top__Top_h='#include "high/High.h"\n',
                 VellumoCore__low__Low_cpp='#include "top/Top.h"\n'),
         [r'VellumoCore/low/Low\.cpp:1: "top/Top\.h": core:low -> core:low/top: upward include']),
        ("upward include, bare name through a public app folder",
         changed(Vellumo__common__Relay_h='#include "foundation/Base.h"\n#include "PeopleModel.h"\n'),
         [r'Vellumo/common/Relay\.h:2: "PeopleModel\.h": app:common -> app:people: upward include']),
        ("below but not listed",
         changed(VellumoCore__high__High_cpp='#include "foundation/Base.h"\n'),
         [r"core:high -> core:foundation: VellumoCore/areas\.txt does not let high include foundation"]),
        ("screen includes a screen, by path and by bare name",
         changed(Vellumo__people__PeopleView_cpp=lines('#include "PeopleModel.h"', '#include "Theme.h"',
                                                       '#include "live/LiveModel.h"', '#include "LiveModel.h"')),
         [r'PeopleView\.cpp:3: "live/LiveModel\.h": app:people -> app:live: a screen may not include another screen',
          r'PeopleView\.cpp:4: "LiveModel\.h": app:people -> app:live: a screen may not include another screen']),
        ("the design system includes the domain",
         changed(VellumoUI__tokens__Theme_h=lines('#include "foundation/Base.h"', '#include "Strings.h"',
                                                  '#include "high/High.h"')),
         [r'VellumoUI/tokens/Theme\.h:3: "high/High\.h": ui:tokens -> core:high: '
          r"VellumoUI may not include the domain"]),
        ("the design system includes the app",
         changed(VellumoUI__tokens__Theme_h=lines('#include "foundation/Base.h"', '#include "Strings.h"',
                                                  '#include "common/Relay.h"')),
         [r"ui:tokens -> app:common: VellumoUI may use only strings core:foundation from outside itself"]),
        ("the core includes the app",
         changed(VellumoCore__high__High_cpp='#include "people/PeopleModel.h"\n'),
         [r"core:high -> app:people: VellumoCore may use only strings from outside itself"]),
        ("the string catalogue includes the core",
         changed(VellumoStrings__Strings_h='#include "foundation/Base.h"\n'),
         [r"strings -> core:foundation: VellumoStrings includes nothing of ours outside itself"]),
        ("unused allowances, in a row and on the outside line",
         changed(VellumoCore__areas_txt=CORE_TABLE.replace("high: low", "high: low foundation"),
                 Vellumo__areas_txt=APP_TABLE.replace("shell: common", "shell: core:foundation common")),
         [r"VellumoCore/areas\.txt:5: unused allowance: high may include foundation but no file does",
          r"Vellumo/areas\.txt:5: unused allowance: shell may include core:foundation but no file does"]),
        ("unused allowance of a whole root",
         changed(VellumoUI__areas_txt=UI_TABLE.replace("outside: strings", "outside: strings app")),
         [r"VellumoUI/areas\.txt:1: unused allowance: VellumoUI may use app but no file does"]),
        ("cycle between two areas",
         changed(VellumoCore__foundation__Base_h='#include "low/Low.h"\n'),
         [r"upward include: low is above foundation",
          r'include cycle: core:foundation -> core:low -> core:foundation: VellumoCore/foundation/Base\.h:1: "low/Low\.h"; '
          r'VellumoCore/low/Low\.h:2: "foundation/Base\.h"']),
        ("include of an area folder that names no file",
         changed(VellumoCore__high__High_cpp='#include "high/High.h"\n#include "low/Gone.h"\n'),
         [r'VellumoCore/high/High\.cpp:2: "low/Gone\.h": names no file of ours']),
        ("parent-folder include that names no file",
         changed(VellumoCore__high__High_cpp='#include "high/High.h"\n#include "../low/Gone.h"\n'),
         [r'"\.\./low/Gone\.h": names no file of ours, though low/ is one of our folders']),
        ("folder missing from its table",
         changed(VellumoCore__extra__Extra_h='#include "foundation/Base.h"\n'),
         [r"VellumoCore/extra/ is not in VellumoCore/areas\.txt"]),
        ("table row without a folder",
         changed(VellumoCore__areas_txt=CORE_TABLE + "gone: foundation\n"),
         [r"VellumoCore/areas\.txt:6: lists gone, but there is no folder VellumoCore/gone/"]),
        ("table allows an area listed below its own",
         changed(VellumoCore__areas_txt=CORE_TABLE.replace("foundation:", "foundation: high")),
         [r"VellumoCore/areas\.txt:3: foundation may include high, which is not listed above it"]),
        ("table lets a screen include a screen",
         changed(Vellumo__areas_txt=APP_TABLE.replace("screen live: common", "screen live: people common")),
         [r"Vellumo/areas\.txt:4: screen live may include screen people; a screen never includes another"]),
        ("table lets the design system use the domain without a recorded reason",
         changed(VellumoUI__areas_txt=UI_TABLE.replace("core:foundation\n", "core:foundation core:high\n", 1)),
         [r"VellumoUI/areas\.txt:1: VellumoUI may not include the domain \(core:high\)"]),
        ("row names another root's area beyond the outside line",
         changed(VellumoUI__areas_txt=UI_TABLE.replace("tokens: strings", "tokens: strings core:low")),
         [r"tokens may include core:low, but outside: does not allow VellumoUI to use it"]),
        ("a QML module of ours that does not exist",
         changed(Vellumo__qml__Main_qml=lines("import QtQuick", "import Vellumo.UI", "import Vellumo.Gone")),
         [r"Vellumo/qml/Main\.qml:3: import Vellumo\.Gone: no QML module of ours has this name"]),
        ("a QML import of the design system from a folder not allowed it",
         changed(Vellumo__common__Main_qml=lines("import Vellumo.UI")),
         [r"app:common -> ui:\.: Vellumo/areas\.txt does not let common include ui:\."]),
        ("a bare name that two public folders hold",
         changed(VellumoUI__tokens__Relay_h="\n",
                 Vellumo__shell__Root_cpp=CLEAN["Vellumo/shell/Root.cpp"] + '#include "Relay.h"\n'),
         [r'Vellumo/shell/Root\.cpp:5: "Relay\.h": names Vellumo/common/Relay\.h and VellumoUI/tokens/Relay\.h']),
    ]

    def test_each_fault_is_refused_with_its_place_and_rule(self):
        for name, files, patterns in self.CASES:
            with self.subTest(name):
                result = run(files)
                self.assertEqual(result.returncode, 1, f"passed:\n{result.stdout}")
                for pattern in patterns:
                    self.assertRegex(result.stderr, pattern)


class RecordedExceptions(unittest.TestCase):
    UPWARD = {"Vellumo/common/Relay.h": lines('#include "foundation/Base.h"', '#include "shell/Root.h"'),
              "Vellumo/shell/Root.h": "\n"}

    def test_known_upward_allowance_passes_and_its_cycle_shows_in_the_graph(self):
        table = APP_TABLE.replace("common: core:foundation\n", lines(
            "common: core:foundation", "# known, removed when the relay moves down", "common: shell"))
        result = run(dict(CLEAN, **self.UPWARD, **{"Vellumo/areas.txt": table}), "--graph")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("common -> shell (known exception), core:foundation", result.stdout)
        self.assertIn("cycle through recorded exceptions, among: app:common app:live app:people app:shell", result.stdout)

    def test_the_same_allowance_without_its_note_is_refused(self):
        table = APP_TABLE.replace("common: core:foundation\n", lines("common: core:foundation", "common: shell"))
        result = run(dict(CLEAN, **self.UPWARD, **{"Vellumo/areas.txt": table}))
        self.assertEqual(result.returncode, 1)
        self.assertIn("common may include shell, which is not listed above it", result.stderr)
        self.assertRegex(result.stderr, r"include cycle: app:common -> app:shell -> app:common")

    def test_a_row_repeated_away_from_its_first_line_is_refused(self):
        table = APP_TABLE + "common: shell\n"
        result = run(dict(CLEAN, **{"Vellumo/areas.txt": table}))
        self.assertEqual(result.returncode, 1)
        self.assertIn("Vellumo/areas.txt:7: common is listed twice", result.stderr)


class Graph(unittest.TestCase):
    def test_floors_and_edges_of_each_root(self):
        result = run(CLEAN, "--graph")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout
        self.assertIn("VellumoCore: 3 area(s) on 3 floor(s), 3 edge(s), 0 cycle(s) inside", out)
        self.assertIn("  floor 0: foundation\n  floor 1: low\n  floor 2: high\n", out)
        self.assertIn("  low -> foundation, strings\n", out)
        self.assertIn("  floor 0: common qml\n  floor 1: screen people screen live\n  floor 2: shell\n", out)
        self.assertIn("  qml -> ui:.\n", out)
        self.assertIn("whole program:", out)
        self.assertIn("0 group(s) of areas in a cycle", out)


class Suggest(unittest.TestCase):
    def test_suggested_tables_pass_after_code_moved(self):
        # A new area between low and high, an allowance no longer used, a recorded exception
        # that is still used, and a folder that starts using the string catalogue.
        files = changed(
            VellumoCore__mid__Mid_h='#include "low/Low.h"\n',
            VellumoCore__high__High_h='#include "mid/Mid.h"\n',
            VellumoCore__foundation__Base_h='#include "Strings.h"\n',
            Vellumo__areas_txt=APP_TABLE.replace("common: core:foundation\n", lines(
                "common: core:foundation", "# known, removed when the relay moves down", "common: shell")),
            Vellumo__common__Relay_h=lines('#include "foundation/Base.h"', '#include "shell/Root.h"'),
            Vellumo__shell__Root_h="\n",
            Vellumo__live__LiveModel_h='#include "Relay.h"\n')  # no longer uses core:low
        self.assertEqual(run(files).returncode, 1)
        suggestion = run(files, "--suggest")
        self.assertEqual(suggestion.returncode, 0, suggestion.stderr)
        tables = dict(re.findall(r"==> (\S+) <==\n(.*?)(?=\n==> |\Z)", suggestion.stdout, re.S))
        self.assertEqual(set(tables), {"VellumoCore/areas.txt", "VellumoUI/areas.txt", "Vellumo/areas.txt"})
        core = tables["VellumoCore/areas.txt"]
        self.assertIn(lines("# the core", "outside: strings", "foundation: strings", "low: foundation strings", "mid: low",
                            "high: mid"), core)
        app = tables["Vellumo/areas.txt"]
        self.assertIn(lines("common: core:foundation", "# known, removed when the relay moves down", "common: shell"), app)
        self.assertIn("screen live: common\n", app)
        files.update({path: text.rstrip("\n") + "\n" for path, text in tables.items()})
        result = run(files)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_missing_table_is_refused_and_suggested_from_scratch(self):
        files = changed(VellumoUI__areas_txt=None)
        result = run(files)
        self.assertEqual(result.returncode, 1)
        self.assertIn("VellumoUI/areas.txt: missing", result.stderr)
        suggestion = run(files, "--suggest")
        self.assertIn("==> VellumoUI/areas.txt <==\noutside: strings core:foundation\n"
                      "tokens: strings core:foundation\n", suggestion.stdout)


if __name__ == "__main__":
    unittest.main()
