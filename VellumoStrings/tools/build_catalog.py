#!/usr/bin/env python3
"""Merges the string catalogue folder into one catalogue and checks it.

Each file in the catalogue folder holds the keys of one area:
  { "area.key": { "comment": "for translators", "en": "Text", "de": "Text" },
    "area.count": { "comment": "...", "en": { "one": "%lld item", "other": "%lld items" } } }

The build fails when a key appears twice (in one file or across files), an entry has
no comment or no English text, a text's placeholders are malformed or differ from the
English ones, or a key used in code through Strings::localized/format/plural is missing.
Outputs: the merged catalogue (installed beside the program) and a C++ source holding
the English texts, written only when they change so that nothing rebuilds needlessly.
"""

import argparse
import json
import os
import re
import sys

PLURAL_CATEGORIES = {"zero", "one", "two", "few", "many", "other"}
INTEGER, FLOATING, TEXT = "integer", "floating", "text"
CALL = re.compile(r'Strings::(localized|format|plural)\s*\(\s*"((?:[^"\\\n]|\\.)*)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


class CatalogueError(Exception):
    pass


def placeholders(text):
    """The kind of each argument position, mirroring StringFormat::placeholders.
    Raises ValueError for malformed placeholders."""
    kinds = {}
    positional = sequential = False
    next_position = 1
    i = 0
    while i < len(text):
        if text[i] != "%":
            i += 1
            continue
        at = i + 1
        if at >= len(text):
            raise ValueError("a lone % at the end")
        if text[at] == "%":
            i = at + 1
            continue
        m = re.match(r"(\d+)\$", text[at:])
        if m:
            if len(m.group(1)) > 3 or int(m.group(1)) < 1:
                raise ValueError("bad position")
            position = int(m.group(1))
            positional = True
            at += m.end()
        else:
            position = next_position
            next_position += 1
            sequential = True
        m = re.match(r"[-+ #0']*(\d*)(\.(\d*))?[hlqLztj]*", text[at:])
        width, precision = m.group(1), m.group(3) or ""
        if len(width) > 3 or len(precision) > 2:
            raise ValueError("width or precision too long")
        at += m.end()
        if at >= len(text):
            raise ValueError("placeholder without a conversion")
        conversion = text[at]
        if conversion in "diuxXo":
            kind = INTEGER
        elif conversion in "fFeEgG":
            kind = FLOATING
        elif conversion in "@s":
            kind = TEXT
        else:
            raise ValueError("unknown conversion %" + conversion)
        if kinds.get(position, kind) != kind:
            raise ValueError("position %d used with two kinds" % position)
        kinds[position] = kind
        i = at + 1
    if positional and sequential:
        raise ValueError("positional and sequential placeholders mixed")
    if kinds and sorted(kinds) != list(range(1, max(kinds) + 1)):
        raise ValueError("a position is never used")
    return [kinds[p] for p in sorted(kinds)]


def reject_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise CatalogueError('key "%s" appears twice' % key)
        seen[key] = value
    return seen


def load_folder(folder):
    merged, origin = {}, {}
    files = sorted(f for f in os.listdir(folder) if f.endswith(".json"))
    for name in files:
        path = os.path.join(folder, name)
        try:
            with open(path, encoding="utf-8") as f:
                document = json.load(f, object_pairs_hook=reject_duplicates)
        except CatalogueError as e:
            raise CatalogueError("%s: %s" % (path, e))
        except ValueError as e:
            raise CatalogueError("%s: not valid JSON: %s" % (path, e))
        if not isinstance(document, dict):
            raise CatalogueError("%s: not a JSON object" % path)
        for key, entry in document.items():
            if key in merged:
                raise CatalogueError('key "%s" is in both %s and %s' % (key, origin[key], path))
            merged[key] = entry
            origin[key] = path
    return merged, origin


def check_entry(key, entry, where):
    problems = []
    if not isinstance(entry, dict):
        return ['%s: "%s" is not an object' % (where, key)]
    comment = entry.get("comment")
    if not isinstance(comment, str) or not comment.strip():
        problems.append('%s: "%s" has no translator comment' % (where, key))
    english = entry.get("en")
    if english is None:
        return problems + ['%s: "%s" has no English text' % (where, key)]

    def variants(language, value):
        if isinstance(value, str):
            return [(None, value)]
        if isinstance(value, dict) and value:
            bad = [c for c in value if c not in PLURAL_CATEGORIES or not isinstance(value[c], str)]
            if bad or "other" not in value:
                raise CatalogueError('"%s" in %s has bad plural variants' % (key, language))
            return sorted(value.items())
        raise CatalogueError('"%s" has a bad value for %s' % (key, language))

    try:
        english_variants = variants("en", english)
        reference = placeholders(dict(english_variants).get("other", english_variants[0][1]))
        plural = isinstance(english, dict)
        if plural and reference not in ([], [INTEGER]):
            problems.append('%s: plural "%s" must take one integer, not %s' % (where, key, reference))
        for language, value in entry.items():
            if language == "comment":
                continue
            if isinstance(value, dict) != plural:
                problems.append('%s: "%s" is plural in one language and not in %s' % (where, key, language))
                continue
            for category, text in variants(language, value):
                try:
                    found = placeholders(text)
                except ValueError as e:
                    problems.append('%s: "%s" in %s: %s' % (where, key, language, e))
                    continue
                # A plural variant may leave the number out ("One meeting").
                if found != reference and not (plural and found == []):
                    label = language + ("/" + category if category else "")
                    problems.append('%s: "%s" in %s has placeholders %s, English has %s'
                                    % (where, key, label, found, reference))
    except ValueError as e:
        problems.append('%s: "%s" in en: %s' % (where, key, e))
    except CatalogueError as e:
        problems.append("%s: %s" % (where, e))
    return problems


def used_keys(folders):
    used = {}
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    source = f.read()
                for m in CALL.finditer(source):
                    line = source.count("\n", 0, m.start()) + 1
                    used.setdefault(m.group(2), "%s:%d" % (path, line))
    return used


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def cpp_source(english):
    text = json.dumps(english, ensure_ascii=False, sort_keys=True, indent=1)
    delimiter, counter = "vcat", 0
    while (")" + delimiter + '"') in text:
        counter += 1
        delimiter = "vcat%d" % counter
    return ('// Generated from VellumoStrings/catalog by build_catalog.py. Do not edit.\n'
            "namespace vellumo::generated {\n"
            "extern const char* const englishCatalogueJson;\n"
            'const char* const englishCatalogueJson = R"%s(%s)%s";\n'
            "} // namespace vellumo::generated\n" % (delimiter, text, delimiter))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--catalog", required=True, help="folder of <area>.json files, or one catalogue file")
    parser.add_argument("--scan", action="append", default=[], help="source folder whose Strings calls must resolve")
    parser.add_argument("--output-json")
    parser.add_argument("--output-cpp")
    parser.add_argument("--stamp")
    args = parser.parse_args()

    try:
        if os.path.isdir(args.catalog):
            merged, origin = load_folder(args.catalog)
        else:
            with open(args.catalog, encoding="utf-8") as f:
                merged = json.load(f, object_pairs_hook=reject_duplicates)
            origin = {key: args.catalog for key in merged}
    except (CatalogueError, ValueError, OSError) as e:
        print("string catalogue: %s" % e, file=sys.stderr)
        return 1

    problems = []
    for key in sorted(merged):
        problems += check_entry(key, merged[key], origin[key])
    for key, place in sorted(used_keys([f for f in args.scan if os.path.isdir(f)]).items()):
        if key not in merged:
            problems.append('%s: key "%s" is not in the string catalogue' % (place, key))
    if problems:
        for problem in problems:
            print("string catalogue: " + problem, file=sys.stderr)
        return 1

    if args.output_json:
        write_if_changed(args.output_json, json.dumps(merged, ensure_ascii=False, sort_keys=True, indent=2) + "\n")
    if args.output_cpp:
        english = {key: {"comment": entry["comment"], "en": entry["en"]} for key, entry in merged.items()}
        write_if_changed(args.output_cpp, cpp_source(english))
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
