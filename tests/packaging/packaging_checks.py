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
      every library the program loads; apt-get installs it, its menu entry starts the
      installed program, which shows its main window and its tray icon on a private X
      server with a fresh home, and apt-get purges it, leaving none of its files and the
      machine's packages as they were.

Exits 77 (skipped) when a tool the check needs is missing, and the deb check when it cannot
install the package here (not root, or the machine not in a state to take it and give it back
unchanged) after checking what it could."""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_desktop import PrivateDesktop, wait_for  # noqa: E402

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


def library_owners(paths):
    """{library file: the Debian packages that hold it} for the files some package holds,
    from one query (a library is looked up under its own path, its real path and, on a
    merged /usr, the real path under /lib)."""
    candidates = {}
    for path in paths:
        real = os.path.realpath(path)
        candidates[path] = [path, real, real.replace("/usr/lib/", "/lib/", 1)]
    listing = run(["dpkg-query", "-S"] + sorted({c for found in candidates.values() for c in found})).stdout
    holders = {}
    for line in listing.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        names, held = line.rsplit(": ", 1)
        holders[held] = {name.strip().split(":")[0] for name in names.split(",")}
    owners = {}
    for path, found in candidates.items():
        owner = next((holders[c] for c in found if c in holders), None)
        if owner:
            owners[path] = owner
    return owners


def depends_closure(direct):
    """The packages installed with `direct`, following installed dependencies."""
    listing = run(["dpkg-query", "-W", "-f=${Package}\t${Depends},${Pre-Depends}\n"]).stdout
    depends = {}
    for line in listing.splitlines():
        name, _, fields = line.partition("\t")
        depends.setdefault(name, set()).update(
            choice.strip().split(" ")[0].split(":")[0] for alternative in fields.split(",")
            for choice in alternative.split("|"))
    seen = set()
    todo = list(direct)
    while todo:
        name = todo.pop()
        if name and name not in seen:
            seen.add(name)
            todo.extend(depends.get(name, ()))
    return seen


# The Debian package check installs the package on this machine, so it runs only as root, and
# it leaves the machine as it found it: what apt brought is purged whatever happens, and while
# it is installed its names are kept in the build tree, so a run ended by force (a test
# timeout) is cleaned up by the next one.
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
PACKAGE_NAME = "vellumo"
START = time.monotonic()


class Skipped(Exception):
    pass


class Interrupted(Failure):
    pass


def step(what):
    print("%6.1f s  %s" % (time.monotonic() - START, what), flush=True)


def pack(build, work):
    """The package of this build tree, made by CPack from the install rules as the release
    package is, dependencies from dpkg-shlibdeps included. The sanitizer build's program is
    large, so the program is stripped and the package left uncompressed: it is installed from
    the disk it was written to and thrown away."""
    result = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work,
                  "-D", "CPACK_STRIP_FILES=ON", "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=none"], cwd=build, timeout=600)
    check(result.returncode == 0, "cpack failed:\n" + result.stdout + result.stderr)
    packages = [name for name in os.listdir(work) if name.endswith(".deb")]
    check(len(packages) == 1, "cpack made %s" % packages)
    # CPack's staging copy of the install is as large as the package.
    shutil.rmtree(os.path.join(work, "_CPack_Packages"), ignore_errors=True)
    return os.path.join(work, packages[0])


def package_paths(package):
    """(files, folders) the package holds, as absolute paths."""
    files, folders = set(), set()
    for line in run(["dpkg-deb", "--contents", package]).stdout.splitlines():
        name = line.split(None, 5)[5]
        if name.startswith("./"):
            name = name[2:]
        if not name.rstrip("/"):
            continue
        path = "/" + name.rstrip("/")
        (folders if line.startswith("d") else files).add(path)
    return files, folders


def check_package(package, work, app_id, version):
    """The package holds the installed files, and its declared dependencies cover every
    library the program loads."""
    check(os.path.basename(package).startswith("%s_%s_" % (PACKAGE_NAME, version)), "package file %s" % package)
    files, _ = package_paths(package)
    expected = {"/" + path for path in expected_files(app_id)}
    check(files == expected, "package files differ\n  missing: %s\n  unexpected: %s" %
          (sorted(expected - files), sorted(files - expected)))

    depends = run(["dpkg-deb", "--field", package, "Depends"]).stdout
    declared = {choice.strip().split(" ")[0] for alternative in depends.split(",") for choice in alternative.split("|")}
    declared.discard("")
    root = os.path.join(work, "root")
    check(run(["dpkg-deb", "--extract", package, root]).returncode == 0, "dpkg-deb --extract failed")
    ldd = run(["ldd", os.path.join(root, "usr/bin/vellumo")]).stdout
    shutil.rmtree(root)
    libraries = re.findall(r"=> (/\S+)", ldd)
    check(libraries, "ldd found no libraries:\n" + ldd)
    check("not found" not in ldd, "the packaged program misses libraries:\n" + ldd)
    brought = depends_closure(declared)
    owners = library_owners(libraries)
    unowned = ["%s (%s)" % (library, sorted(owners.get(library, ())) or None)
               for library in libraries if not owners.get(library, set()) & brought]
    check(not unowned, "libraries no declared dependency brings: %s\nDepends: %s" % (unowned, depends))
    # Loaded by name at run time, so only the list in the install rules can name them.
    for runtime in ("qt6-qpa-plugins", "qml6-module-qtquick-controls", "qml6-module-qtquick-templates"):
        check(runtime in declared, "%s is not a dependency: %s" % (runtime, depends))


def apt(*arguments, timeout=300):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(["apt-get", "-y", "-q", "-o", "Dpkg::Use-Pty=0"] + list(arguments), env=env, timeout=timeout)


def known_packages():
    """{package: (version, status)} of every package dpkg holds more of than a name."""
    listing = run(["dpkg-query", "-W", "-f=${binary:Package}\t${Version}\t${db:Status-Abbrev}\n"]).stdout
    found = {}
    for line in listing.splitlines():
        name, version, status = line.split("\t")
        if status[:2] not in ("un", "pn"):
            found[name] = (version, status.strip())
    return found


def purge_left_by_an_ended_run(marker):
    if not os.path.exists(marker):
        return
    with open(marker) as f:
        names = [name for name in f.read().split() if name in known_packages()]
    step("a run ended before it purged what it installed; purging %s" % names)
    if names:
        result = apt("purge", *names)
        check(result.returncode == 0, "apt-get purge %s failed:\n%s%s" % (names, result.stdout, result.stderr))
    os.remove(marker)


def why_it_cannot_install(package, files):
    """Why the package cannot be installed and purged here without changing the machine, or None."""
    if os.geteuid() != 0:
        return "not root"
    for tool in ("apt-get", "dpkg", "Xvfb", "trayer", "xwininfo", "xdotool"):
        if shutil.which(tool) is None:
            return "%s is not installed" % tool
    if PACKAGE_NAME in known_packages():
        return "a %s package is already installed" % PACKAGE_NAME
    there = sorted(path for path in files if os.path.lexists(path))
    if there:
        return "%s is already there, not from the package" % there[0]
    plan = run(["apt-get", "install", "-s", "--no-install-recommends", package],
               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if plan.returncode != 0:
        return "apt-get cannot install it:\n" + plan.stdout + plan.stderr
    changes = [line for line in plan.stdout.splitlines() if line.startswith("Remv ") or re.match(r"Inst \S+ \[", line)]
    if changes:
        return "installing it would upgrade or remove packages: %s" % changes
    return None


def run_installed(app_id, version):
    """The menu entry starts the installed program, which finds its installed files and shows
    its main window and its tray icon on a desktop of its own, with a fresh home."""
    entry = desktop_values("/usr/share/applications/%s.desktop" % app_id)
    program = shutil.which(entry.get("Exec", "").split(" ")[0], path=SYSTEM_PATH)
    check(program == "/usr/bin/vellumo", "the menu entry's Exec %r starts %s" % (entry.get("Exec"), program))
    for size in ICON_SIZES:
        icon = "/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, entry.get("Icon"))
        check(os.path.exists(icon), "the menu entry's icon %r is not installed at %d px" % (entry.get("Icon"), size))
    answer = run([program, "--version"], timeout=60,
                 env=dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"))
    check(answer.returncode == 0 and answer.stdout == "vellumo %s\n" % version,
          "vellumo --version: exit %d, %r %r" % (answer.returncode, answer.stdout, answer.stderr[-2000:]))

    with tempfile.TemporaryDirectory(prefix="vellumo-installed-") as work:
        desktop = PrivateDesktop(work, tray=True, key_repeat=False)
        try:
            app = desktop.launch(program)
            check(wait_for(desktop.docked_icon), "the tray icon did not dock in the tray host")
            check(wait_for(desktop.main_window), "the first launch did not show the main window")
            step("the installed program shows its window and its tray icon")
            said = desktop.program_output() + desktop.app_log()
            check("unable to find bundle" not in said, "the installed program did not find its installed texts")
            app.send_signal(signal.SIGTERM)
            check(app.wait(60) == 0, "SIGTERM did not end the program cleanly")
        except (AssertionError, Failure) as failure:
            raise Failure("%s\n%s\n%s\n--- vellumo.log\n%s" % (failure, desktop.tree(), desktop.program_output(),
                                                            desktop.app_log()[-6000:]))
        finally:
            desktop.close()


def install_run_purge(package, app_id, version, marker):
    files, folders = package_paths(package)
    why = why_it_cannot_install(package, files)
    if why:
        raise Skipped(why)
    before = known_packages()
    new = [path for path in files | folders if not os.path.lexists(path)]
    with open(marker, "w") as f:
        f.write(PACKAGE_NAME + "\n")
    failure = None
    try:
        result = apt("install", "--no-install-recommends", package)
        brought = sorted(set(known_packages()) - set(before))
        with open(marker, "w") as f:
            f.write("".join(name + "\n" for name in sorted(set(brought) | {PACKAGE_NAME})))
        check(result.returncode == 0, "apt-get install failed:\n" + result.stdout + result.stderr)
        step("installed with apt-get; it brought %s" % brought)
        status = run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}${Version}", PACKAGE_NAME]).stdout
        check(status == "ii %s" % version, "dpkg holds %s as %r" % (PACKAGE_NAME, status))
        listed = {path for path in run(["dpkg", "-L", PACKAGE_NAME]).stdout.splitlines() if os.path.isfile(path)}
        check(listed == files, "dpkg -L lists %s" % sorted(listed ^ files))
        run_installed(app_id, version)
    except BaseException as error:
        failure = error
    # Nothing may interrupt the purge.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, signal.SIG_IGN)
    problems = []
    installed = sorted(set(known_packages()) - set(before))
    result = apt("purge", *installed) if installed else None
    if result is not None and result.returncode != 0:
        problems.append("apt-get purge %s failed:\n%s%s" % (installed, result.stdout, result.stderr))
    step("purged %s" % installed)
    after = known_packages()
    if after != before:
        changed = sorted(name for name in set(after) | set(before) if after.get(name) != before.get(name))
        problems.append("packages not as they were: %s" %
                        ["%s %s -> %s" % (name, before.get(name), after.get(name)) for name in changed])
    left = sorted(path for path in new if os.path.lexists(path))
    if left:
        problems.append("left after the purge: %s" % left)
    if not problems:
        os.remove(marker)
    if failure is not None:
        for problem in problems:
            print("FAILED: %s" % problem)
        raise failure
    check(not problems, "\n".join(problems))


def deb(build, app_id, version):
    need("cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg-query", "ldd")

    def interrupted(number, _):
        raise Interrupted("ended by signal %d" % number)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, interrupted)
    marker = os.path.join(build, "tests", "packaging", "debian-package-installed")
    os.makedirs(os.path.dirname(marker), exist_ok=True)
    if os.geteuid() == 0 and shutil.which("apt-get"):
        purge_left_by_an_ended_run(marker)
    with tempfile.TemporaryDirectory(prefix="vellumo-deb-") as work:
        # apt reads a local package as its own unprivileged user.
        os.chmod(work, 0o755)
        package = pack(build, work)
        step("packed %s, %.1f MB" % (os.path.basename(package), os.path.getsize(package) / 1e6))
        check_package(package, work, app_id, version)
        step("files and dependencies checked")
        try:
            install_run_purge(package, app_id, version, marker)
        except Skipped as why:
            print("skipped: the package was built and checked, but not installed: %s" % why)
            sys.exit(SKIP)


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
