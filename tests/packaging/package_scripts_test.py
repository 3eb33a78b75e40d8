"""The build's packaging scripts: the QML modules' Debian packages (scripts/qml_packages.py) and
the release list and compressed documents made from the project's files (scripts/package_files.py).

    QML_IMPORT_SCANNER=… QT_QML_DIR=… python3 -m unittest package_scripts_test
"""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
import package_files  # noqa: E402

SCANNER = os.environ.get("QML_IMPORT_SCANNER", "/usr/lib/qt6/libexec/qmlimportscanner")
QT_QML = os.environ.get("QT_QML_DIR", "/usr/lib/x86_64-linux-gnu/qt6/qml")


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(textwrap.dedent(text))


@unittest.skipUnless(os.path.exists(SCANNER) and os.path.exists(os.path.join(QT_QML, "QtQuick", "Layouts", "qmldir")),
                     "Qt's import scanner or the Qt Quick Layouts module is not installed")
class QmlPackages(unittest.TestCase):
    def packages(self, files, extra_import_path=None):
        """(exit code, packages, messages) for a program made of these QML files."""
        with tempfile.TemporaryDirectory() as work:
            for name, body in files.items():
                write(os.path.join(work, "program", name), body)
            os.makedirs(os.path.join(work, "imports"))
            if extra_import_path:
                for name, body in extra_import_path.items():
                    write(os.path.join(work, "imports", name), body)
            output = os.path.join(work, "packages.txt")
            argv = [sys.executable, os.path.join(SCRIPTS, "qml_packages.py"), "--scanner", SCANNER,
                    "--import-path", QT_QML, "--import-path", os.path.join(work, "imports"), "--own", "Vellumo",
                    "--output", output, os.path.join(work, "program")]
            result = subprocess.run(argv, capture_output=True, text=True)
            packages = read(output).split() if os.path.exists(output) else None
            return result.returncode, packages, result.stdout + result.stderr

    def test_each_import_maps_to_the_package_that_holds_it_or_stops_the_build(self):
        layouts = "import QtQuick\nimport QtQuick.Layouts\nItem { RowLayout {} }\n"
        cases = [
            ("a module the screens import, and the modules it imports in turn",
             {"View.qml": layouts}, None, 0, {"qml6-module-qtquick-layouts", "qml6-module-qtquick"}, None),
            ("the program's own modules are compiled in",
             {"View.qml": layouts, "Other.qml": "import Vellumo.Things\nimport QtQuick\nItem {}\n"}, None, 0,
             {"qml6-module-qtquick-layouts"}, None),
            ("an import that is not installed",
             {"View.qml": layouts, "Broken.qml": "import QtQuick\nimport Qt.Nowhere\nItem {}\n"}, None, 1, None,
             "Broken.qml imports Qt.Nowhere, which is not installed here"),
            ("an installed module no package holds",
             {"View.qml": "import QtQuick\nimport Local.Widgets\nItem {}\n"},
             {"Local/Widgets/qmldir": "module Local.Widgets\n"}, 1, None, "no Debian package holds Local.Widgets"),
        ]
        for what, files, imports, code, wanted, message in cases:
            with self.subTest(what):
                returned, packages, said = self.packages(files, imports)
                self.assertEqual(returned, code, said)
                if wanted is not None:
                    self.assertTrue(wanted <= set(packages), "%s: %s" % (packages, said))
                    self.assertEqual(packages, sorted(packages))
                    self.assertFalse([p for p in packages if "vellumo" in p.lower()], packages)
                else:
                    self.assertIsNone(packages, "a failed run wrote the list")
                if message:
                    self.assertIn(message, said)


CHANGELOG = """\
vellumo (0.2.0) unstable; urgency=medium

  * Meetings & groups <faster>: the list opens at once, even with a
    thousand meetings.
  * Speakers are named "as before".

 -- Tessaloom <packages@vellumo.app>  Mon, 01 Mar 2027 09:30:00 +0100

vellumo (0.1.0) unstable; urgency=medium

  * First release.

 -- Tessaloom <packages@vellumo.app>  Tue, 15 Dec 2026 12:00:00 +0000
"""


class ReleasesFromTheChangelog(unittest.TestCase):
    def releases(self, changelog, version):
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "changelog")
            with open(source, "w") as f:
                f.write(changelog)
            output = os.path.join(work, "releases.xml")
            package_files.releases(source, version, output)
            with open(output) as f:
                return f.read()

    def test_every_entry_becomes_a_release_newest_first_with_its_date_and_changes(self):
        xml = self.releases(CHANGELOG, "0.2.0")
        newer, older = xml.index('<release version="0.2.0" date="2027-03-01">'), xml.index(
            '<release version="0.1.0" date="2026-12-15">')
        self.assertLess(newer, older)
        # Continued lines join their item; text is escaped for XML.
        self.assertIn("<li>Meetings &amp; groups &lt;faster&gt;: the list opens at once, even with a thousand "
                      "meetings.</li>", xml)
        self.assertIn('<li>Speakers are named "as before".</li>', xml)
        # A single change is a paragraph.
        self.assertIn("<p>First release.</p>", xml)

    def test_a_changelog_the_release_cannot_be_made_from_is_refused(self):
        cases = [
            ("the newest entry is not the project's version", CHANGELOG, "0.3.0", "the newest entry is 0.2.0"),
            ("a date that is not RFC 5322", CHANGELOG.replace("Mon, 01 Mar 2027 09:30:00 +0100", "2027-03-01"),
             "0.2.0", "is not an RFC 5322 date"),
            ("an entry without changes", CHANGELOG.replace("  * First release.\n", ""), "0.2.0", "lists no change"),
            ("an entry without its trailer", CHANGELOG.split("\n -- ")[0] + "\n", "0.2.0", "has no trailer line"),
            ("no entry", "\n", "0.2.0", "no entries"),
        ]
        for what, changelog, version, message in cases:
            with self.subTest(what):
                with self.assertRaises(package_files.ChangelogError) as raised:
                    self.releases(changelog, version)
                self.assertIn(message, str(raised.exception))

    def test_the_projects_own_changelog_names_the_projects_version(self):
        # The build refuses otherwise; this says so before a build is tried.
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        version = re.search(r"project\(Vellumo VERSION (\S+)", read(os.path.join(root, "CMakeLists.txt"))).group(1)
        self.assertIn('<release version="%s"' % version,
                      self.releases(read(os.path.join(root, "data", "changelog")), version))


class CompressedDocuments(unittest.TestCase):
    def test_the_same_text_gives_the_same_bytes_with_no_name_or_time_inside(self):
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "vellumo.1")
            with open(source, "w") as f:
                f.write(".TH VELLUMO 1\n" * 50)
            first, second = os.path.join(work, "a.gz"), os.path.join(work, "b.gz")
            package_files.compress(source, first)
            os.utime(source, (0, 1_000_000))
            package_files.compress(source, second)
            data = read(first, "rb")
            self.assertEqual(data, read(second, "rb"))
            self.assertEqual(data[4:8], b"\0\0\0\0", "a time in the gzip header")
            self.assertEqual(data[3] & 0x08, 0, "a file name in the gzip header")
            self.assertEqual(gzip.decompress(data), read(source, "rb"))


if __name__ == "__main__":
    unittest.main()
