#!/usr/bin/env python3
"""The Debian packages that hold the QML modules the program's screens import.

    qml_packages.py --scanner QMLIMPORTSCANNER --import-path QT_QML_DIR --own PREFIX
                    [--output FILE] ROOT...

Qt's import scanner reads every QML file under the roots and follows the modules they import
through the modules those import in turn. Each module it finds installed is looked up by its
qmldir in dpkg's file lists; the owning packages are written to FILE (or printed), one a line,
sorted. Modules named PREFIX or PREFIX.* are the program's own, compiled into it.

It fails, naming the module, when the program imports a module that is not installed here or
that no Debian package holds. A module only some installed module imports, and that is not
installed itself, is that module's optional part (Qt's controls import the Shapes module for one
control the program does not use): it is reported and left out."""

import argparse
import json
import os
import re
import subprocess
import sys

IMPORT = re.compile(r"^\s*import\s+([A-Za-z_][\w.]*)", re.MULTILINE)


def qml_files(roots):
    for root in roots:
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if name.endswith(".qml"):
                    yield os.path.join(folder, name)


def direct_imports(roots):
    """{module: a file that imports it} over the program's own QML files."""
    found = {}
    for path in qml_files(roots):
        with open(path, encoding="utf-8") as f:
            for module in IMPORT.findall(f.read()):
                found.setdefault(module, path)
    return found


def scan(scanner, roots, import_paths):
    argv = [scanner]
    for root in roots:
        argv += ["-rootPath", root]
    for path in import_paths:
        argv += ["-importPath", path]
    result = subprocess.run(argv, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("qml_packages: %s failed:\n%s" % (scanner, result.stderr))
    return [entry for entry in json.loads(result.stdout) if entry.get("type") == "module"]


def owners(paths):
    """{path: package} for the paths some installed package holds."""
    if not paths:
        return {}
    result = subprocess.run(["dpkg-query", "-S"] + sorted(paths), capture_output=True, text=True)
    found = {}
    for line in result.stdout.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        names, path = line.rsplit(": ", 1)
        # "pkg:amd64, other:amd64: /path" when several hold it; any of them brings the file.
        found[path] = names.split(",")[0].strip().split(":")[0]
    return found


def is_own(module, prefixes):
    return any(module == prefix or module.startswith(prefix + ".") for prefix in prefixes)


def packages_for(modules, imported, prefixes):
    """(packages, problems, notes) for the scanner's modules."""
    foreign = [entry for entry in modules if not is_own(entry["name"], prefixes)]
    qmldirs = {entry["name"]: os.path.join(entry["path"], "qmldir") for entry in foreign if entry.get("path")}
    held = owners(set(qmldirs.values()))
    packages, problems, notes = set(), [], []
    for entry in sorted(foreign, key=lambda entry: entry["name"]):
        name = entry["name"]
        qmldir = qmldirs.get(name)
        if qmldir is None:
            if name in imported:
                problems.append("%s imports %s, which is not installed here" % (imported[name], name))
            else:
                notes.append("%s is not installed; only an installed module's optional part imports it" % name)
        elif qmldir not in held:
            problems.append("no Debian package holds %s (%s), which %s" %
                            (name, qmldir, ("%s imports" % imported[name]) if name in imported else
                             "an imported module needs"))
        else:
            packages.add(held[qmldir])
    return sorted(packages), problems, notes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scanner", required=True)
    parser.add_argument("--import-path", action="append", default=[])
    parser.add_argument("--own", action="append", default=[])
    parser.add_argument("--output")
    parser.add_argument("roots", nargs="+")
    arguments = parser.parse_args()

    imported = direct_imports(arguments.roots)
    modules = scan(arguments.scanner, arguments.roots, arguments.import_path)
    packages, problems, notes = packages_for(modules, imported, arguments.own)
    for note in notes:
        print("qml_packages: %s" % note)
    if problems:
        for problem in problems:
            print("qml_packages: %s" % problem, file=sys.stderr)
        return 1
    text = "".join(package + "\n" for package in packages)
    if arguments.output:
        # Rewritten only when it changes, so what reads it is not rebuilt for nothing.
        try:
            with open(arguments.output) as f:
                unchanged = f.read() == text
        except FileNotFoundError:
            unchanged = False
        if not unchanged:
            with open(arguments.output, "w") as f:
                f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
