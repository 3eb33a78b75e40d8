#!/usr/bin/env python3
"""Files the package is made of that come from others in the project.

    package_files.py releases CHANGELOG VERSION OUTPUT
        the AppStream <releases> list from the Debian changelog, newest first; fails when the
        changelog's newest entry is not VERSION (the project's version), so a release cannot
        be built without its entry
    package_files.py gzip SOURCE OUTPUT
        SOURCE compressed as Debian ships documentation: gzip -9 with no name or time in the
        header, so the same source always gives the same bytes

Outputs are rewritten only when their content changes."""

import email.utils
import gzip
import io
import re
import sys
from xml.sax.saxutils import escape

HEADER = re.compile(r"^(\S+) \(([^)]+)\) [^;]+;")
TRAILER = re.compile(r"^ -- (.+?) <[^>]+>  (.+)$")
ITEM = re.compile(r"^  \* (.*)$")
CONTINUATION = re.compile(r"^    (\S.*)$")


class ChangelogError(Exception):
    pass


def parse(text):
    """[(version, date YYYY-MM-DD, [item, ...])], newest first."""
    entries = []
    current = None
    for number, line in enumerate(text.splitlines(), 1):
        header = HEADER.match(line)
        if header:
            if current is not None:
                raise ChangelogError("line %d: entry %s has no trailer line" % (number, current[0]))
            current = [header.group(2), None, []]
            continue
        if current is None:
            if line.strip():
                raise ChangelogError("line %d: text outside an entry" % number)
            continue
        item = ITEM.match(line)
        continuation = CONTINUATION.match(line)
        trailer = TRAILER.match(line)
        if item:
            current[2].append(item.group(1).strip())
        elif continuation and current[2]:
            current[2][-1] += " " + continuation.group(1).strip()
        elif trailer:
            try:
                when = email.utils.parsedate_to_datetime(trailer.group(2))
            except (TypeError, ValueError):
                when = None
            if when is None:
                raise ChangelogError("line %d: %r is not an RFC 5322 date" % (number, trailer.group(2)))
            current[1] = when.strftime("%Y-%m-%d")
            if not current[2]:
                raise ChangelogError("line %d: entry %s lists no change" % (number, current[0]))
            entries.append(tuple(current))
            current = None
        elif line.strip():
            raise ChangelogError("line %d: not a changelog line: %r" % (number, line))
    if current is not None:
        raise ChangelogError("entry %s has no trailer line" % current[0])
    if not entries:
        raise ChangelogError("no entries")
    return entries


def releases_xml(entries, indent="  "):
    lines = [indent + "<releases>"]
    for version, date, items in entries:
        lines.append(indent * 2 + '<release version="%s" date="%s">' % (escape(version, {'"': "&quot;"}), date))
        lines.append(indent * 3 + "<description>")
        if len(items) == 1:
            lines.append(indent * 4 + "<p>%s</p>" % escape(items[0]))
        else:
            lines.append(indent * 4 + "<ul>")
            lines.extend(indent * 5 + "<li>%s</li>" % escape(item) for item in items)
            lines.append(indent * 4 + "</ul>")
        lines.append(indent * 3 + "</description>")
        lines.append(indent * 2 + "</release>")
    lines.append(indent + "</releases>")
    return "\n".join(lines)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def releases(changelog, version, output):
    with open(changelog, encoding="utf-8") as f:
        entries = parse(f.read())
    if entries[0][0] != version:
        raise ChangelogError("the newest entry is %s, the project's version %s: add its entry to %s" %
                             (entries[0][0], version, changelog))
    write_if_changed(output, (releases_xml(entries) + "\n").encode("utf-8"))


def compress(source, output):
    with open(source, "rb") as f:
        data = f.read()
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=buffer, mtime=0) as packed:
        packed.write(data)
    write_if_changed(output, buffer.getvalue())


def main():
    try:
        if sys.argv[1:2] == ["releases"] and len(sys.argv) == 5:
            releases(*sys.argv[2:])
        elif sys.argv[1:2] == ["gzip"] and len(sys.argv) == 4:
            compress(*sys.argv[2:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except ChangelogError as error:
        print("package_files: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
