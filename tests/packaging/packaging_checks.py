#!/usr/bin/env python3
"""Checks of what the build installs and packages.

  validate <desktop file> <metainfo file>
      the desktop entry and the AppStream data pass the freedesktop validators;
  install <build dir> <app id> <version>
      `cmake --install` into a DESTDIR gives exactly the expected files, the icons have their
      sizes, the menu entry starts the installed program, which answers --help and --version
      and refuses unknown options with exit code 2;
  deb <build dir> <app id> <version>
      CPack builds a Debian package of the same files whose declared dependencies cover
      every library the program loads.

Exits 77 (skipped) when a tool the check needs is missing."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        print("skipped: missing %s" % ", ".join(missing))
        sys.exit(SKIP)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def validate(desktop_file, metainfo):
    need("desktop-file-validate", "appstreamcli")
    result = run(["desktop-file-validate", desktop_file])
    # The validator exits 0 on hints too; anything it prints is something to fix.
    check(result.returncode == 0 and not result.stdout.strip(), "desktop-file-validate:\n" + result.stdout + result.stderr)
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", "--no-color", metainfo])
    check(result.returncode == 0, "appstreamcli validate:\n" + result.stdout + result.stderr)
    # Pedantic notes are allowed; warnings and errors are not (exit 0 already rules out errors).
    problems = [line for line in result.stdout.splitlines() if line.startswith(("W:", "E:"))]
    check(not problems, "appstreamcli validate:\n" + result.stdout)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    check(header[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    return struct.unpack(">II", header[16:24])


def desktop_values(path):
    values = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                values[key] = value
    return values


def icon_names(app_id):
    """The application's icon and the Helper's, which carries its badge."""
    return [app_id, app_id + "-helper"]


def expected_files(app_id):
    files = {
        "usr/bin/vellumo",
        "usr/share/applications/%s.desktop" % app_id,
        "usr/share/metainfo/%s.metainfo.xml" % app_id,
        "usr/share/vellumo/VellumoCore_VellumoStrings.bundle/strings.json",
    }
    for icon in icon_names(app_id):
        files.add("usr/share/icons/hicolor/scalable/apps/%s.svg" % icon)
        files |= {"usr/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, icon) for s in ICON_SIZES}
    return files


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def install_tree(build, root):
    env = dict(os.environ, DESTDIR=root)
    result = run(["cmake", "--install", build, "--prefix", "/usr"], env=env)
    check(result.returncode == 0, "cmake --install failed:\n" + result.stdout + result.stderr)


def check_installed_program(root, app_id, version):
    entry = desktop_values(os.path.join(root, "usr/share/applications/%s.desktop" % app_id))
    check(entry.get("Icon") == app_id, "the menu entry's icon is %r" % entry.get("Icon"))
    # The menu starts the program by name from PATH: it must be the installed binary.
    program = os.path.join(root, "usr/bin", entry.get("Exec", "").split()[0])
    check(os.access(program, os.X_OK), "the menu entry's Exec %r is not the installed program" % entry.get("Exec"))

    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    # No display and no session bus: these must be answered before anything needs them.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env["QT_QPA_PLATFORM"] = "xcb"
    cases = [
        (["--version"], 0, "stdout", "vellumo %s\n" % version),
        (["-V"], 0, "stdout", "vellumo %s\n" % version),
        (["--help"], 0, "stdout", "Usage: vellumo [--help] [--version]"),
        (["--frobnicate"], 2, "stderr", "unknown option '--frobnicate'"),
        (["notes.txt"], 2, "stderr", "unexpected argument 'notes.txt'"),
    ]
    for arguments, code, stream, text in cases:
        result = run([program] + arguments, env=env, timeout=60)
        output = getattr(result, stream)
        check(result.returncode == code and text in output,
              "vellumo %s: exit %d, %s %r (stderr %r)" % (" ".join(arguments), result.returncode, stream, output,
                                                      result.stderr[-2000:]))


def install(build, app_id, version):
    with tempfile.TemporaryDirectory(prefix="vellumo-install-") as root:
        install_tree(build, root)
        found = files_under(root)
        expected = expected_files(app_id)
        check(found == expected, "installed files differ\n  missing: %s\n  unexpected: %s" %
              (sorted(expected - found), sorted(found - expected)))
        for icon in icon_names(app_id):
            for size in ICON_SIZES:
                path = os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, icon))
                check(png_size(path) == (size, size), "%s is %s" % (path, png_size(path)))
        # The Helper's icon is not the app's: it carries the badge.
        for size in ICON_SIZES:
            app, helper = (os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, icon))
                           for icon in icon_names(app_id))
            with open(app, "rb") as a, open(helper, "rb") as h:
                check(a.read() != h.read(), "the %d px Helper icon is the app's icon" % size)
        check_installed_program(root, app_id, version)


def library_owner(path):
    """The Debian package that holds a library file, or None."""
    real = os.path.realpath(path)
    for candidate in (path, real, real.replace("/usr/lib/", "/lib/", 1)):
        result = run(["dpkg-query", "-S", candidate])
        if result.returncode == 0:
            return result.stdout.split(":")[0]
    return None


def depends_closure(direct):
    """The packages installed with `direct`, following installed dependencies."""
    seen = set()
    todo = list(direct)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        result = run(["dpkg-query", "-W", "-f=${Depends},${Pre-Depends}", name])
        if result.returncode != 0:
            continue
        for alternative in result.stdout.split(","):
            for choice in alternative.split("|"):
                choice = choice.strip().split(" ")[0].split(":")[0]
                if choice:
                    todo.append(choice)
    return seen


def deb(build, app_id, version):
    need("cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg-query")
    with tempfile.TemporaryDirectory(prefix="vellumo-deb-") as work:
        # Uncompressed: the check reads the package, nobody downloads it.
        result = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work,
                      "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=none"], cwd=build)
        check(result.returncode == 0, "cpack failed:\n" + result.stdout + result.stderr)
        packages = [name for name in os.listdir(work) if name.endswith(".deb")]
        check(len(packages) == 1, "cpack made %s" % packages)
        package = os.path.join(work, packages[0])
        check(packages[0].startswith("vellumo_%s_" % version), "package file %s" % packages[0])

        listing = run(["dpkg-deb", "--contents", package]).stdout
        files = {line.split()[-1].lstrip("./") for line in listing.splitlines() if not line.startswith("d")}
        check(files == expected_files(app_id), "package files differ\n  missing: %s\n  unexpected: %s" %
              (sorted(expected_files(app_id) - files), sorted(files - expected_files(app_id))))

        depends = run(["dpkg-deb", "--field", package, "Depends"]).stdout
        declared = {choice.strip().split(" ")[0] for alternative in depends.split(",") for choice in alternative.split("|")}
        declared.discard("")
        # Every library the program loads is in a package the declared dependencies bring.
        root = os.path.join(work, "root")
        check(run(["dpkg-deb", "--extract", package, root]).returncode == 0, "dpkg-deb --extract failed")
        ldd = run(["ldd", os.path.join(root, "usr/bin/vellumo")]).stdout
        libraries = re.findall(r"=> (/\S+)", ldd)
        check(libraries, "ldd found no libraries:\n" + ldd)
        brought = depends_closure(declared)
        unowned = []
        for library in libraries:
            owner = library_owner(library)
            if owner is None or owner not in brought:
                unowned.append("%s (%s)" % (library, owner))
        check(not unowned, "libraries no declared dependency brings: %s\nDepends: %s" % (unowned, depends))
        # Loaded by name at run time, so only the list in the install rules can name them.
        for runtime in ("qt6-qpa-plugins", "qml6-module-qtquick-controls", "qml6-module-qtquick-templates"):
            check(runtime in declared, "%s is not a dependency: %s" % (runtime, depends))


def main():
    mode, arguments = sys.argv[1], sys.argv[2:]
    try:
        {"validate": validate, "install": install, "deb": deb}[mode](*arguments)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
