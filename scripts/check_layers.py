#!/usr/bin/env python3
"""Checks that every include of the program follows the area tables.

The program has four roots: VellumoStrings (one area), VellumoCore, VellumoUI and
Vellumo. Each of the last three keeps an areas.txt that lists its areas from the
ground up; an area may include only the areas on the lines above its own, plus what
its row names from the other roots. Every include of ours is resolved to the file it
names, whatever its spelling ("area/File.h", <area/File.h>, "../area/File.h", a bare
"File.h" beside the including file or on the include path, a QML module import), and
the edge between the two areas must be allowed.

Table lines:
    # comment
    area: allowed items              one row per area, from the ground up
    screen area: allowed items       an app folder that is a screen; a screen never
                                     includes another screen
    outside: items                   what the root may use from the other roots at all
An item is an area of the same table (above the row), another root as a whole
(`core`, `ui`, `app`, `strings`) or one area of another root (`core:store`).
A sub-folder is an area of its own when the table lists it (`inference/kernels`);
otherwise it belongs to its parent. Files directly in a root's folder form the area `.`.
A row may be continued on the lines right after it by repeating its name. An allowance
whose line carries, or follows, a comment with the word "known" is a recorded exception:
it may point upward, and it is the only way VellumoUI may use a core area other than
`foundation`.

Exit status: 0 when every include is allowed, every allowance is used and the areas
have no cycle; 1 with one line per problem otherwise; 2 on a usage error.
"""
from __future__ import annotations

import argparse
import os
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cpp", ".mm", ".qml"}
TOP = "."  # the area of files lying directly in a root's folder


@dataclass(frozen=True)
class RootSpec:
    key: str  # how tables name the root: core, ui, app, strings
    folder: str  # its folder in the repository
    has_table: bool
    # Folders whose files a bare "File.h" may name from anywhere (the public include
    # folders): the root itself, and for these roots each of their sub-folders.
    bare_name_folders: bool


ROOTS = (
    RootSpec("strings", "VellumoStrings", False, False),
    RootSpec("core", "VellumoCore", True, False),
    RootSpec("ui", "VellumoUI", True, True),
    RootSpec("app", "Vellumo", True, True),
)
ROOT_BY_KEY = {r.key: r for r in ROOTS}
ROOT_BY_FOLDER = {r.folder: r for r in ROOTS}
ROOT_TITLE = {"strings": "VellumoStrings", "core": "the core", "ui": "VellumoUI", "app": "the app"}

INCLUDE_RE = re.compile(r'^\s*#\s*(?:include|import)\s*([<"])([^>"]+)[>"]')
QML_IMPORT_RE = re.compile(r'^\s*import\s+(?:"([^"]+)"|([A-Za-z_][\w.]*))')
QML_MODULE_RE = re.compile(r"qt_add_qml_module\s*\(\s*(\S+)(.*?)\)", re.S)
ROW_RE = re.compile(r"^(screen\s+)?([A-Za-z0-9_./-]+)\s*:(.*)$")


def node_name(root: str, area: str) -> str:
    if root == "strings":
        return "strings"
    return f"{root}:{area}"


def split_node(node: str) -> tuple[str, str]:
    root, _, area = node.partition(":")
    return root, area


@dataclass
class Allowance:
    item: str  # as written
    line: int
    note: tuple[str, ...]  # the comment lines that go with the line
    used: bool = False

    @property
    def known(self) -> bool:
        return any("known" in line.lower() for line in self.note)


@dataclass
class Row:
    area: str
    line: int
    index: int
    screen: bool
    allows: list[Allowance] = field(default_factory=list)


@dataclass
class Table:
    root: RootSpec
    path: Path
    shown: str
    header: list[str] = field(default_factory=list)
    rows: dict[str, Row] = field(default_factory=dict)
    order: list[str] = field(default_factory=list)
    outside: list[Allowance] = field(default_factory=list)


@dataclass
class Edge:
    source: str  # node
    target: str  # node
    file: str
    line: int
    spelling: str


class Problems:
    def __init__(self) -> None:
        self.lines: list[str] = []

    def add(self, text: str) -> None:
        self.lines.append(text)


# ---------------------------------------------------------------- tables


def read_table(root: RootSpec, base: Path, problems: Problems) -> Table | None:
    path = base / root.folder / "areas.txt"
    shown = f"{root.folder}/areas.txt"
    table = Table(root, path, shown)
    if not path.exists():
        problems.add(f"{shown}: missing; every folder of {root.folder}/ needs a row in it")
        return None
    comment: list[str] = []
    last_row: str | None = None
    seen_row = False
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        text = raw.strip()
        if not text:
            if not seen_row:
                table.header.append(raw)
            comment = []
            continue
        if text.startswith("#"):
            if not seen_row:
                table.header.append(raw)
            else:
                comment.append(text)
            continue
        body, _, trailing = text.partition("#")
        note = tuple(comment + ([f"# {trailing.strip()}"] if trailing.strip() else []))
        comment = []
        match = ROW_RE.match(body.strip())
        if not match:
            problems.add(f"{shown}:{number}: cannot read the line \"{raw.strip()}\"")
            continue
        seen_row = True
        screen, name, items = bool(match.group(1)), match.group(2), match.group(3).split()
        allows = [Allowance(item, number, note) for item in items]
        if name == "outside" and not screen:
            table.outside.extend(allows)
            last_row = None
            continue
        if name in table.rows:
            if name != last_row:
                problems.add(f"{shown}:{number}: {name} is listed twice "
                             f"(a row is continued only on the lines right after it)")
                continue
            if screen != table.rows[name].screen:
                problems.add(f"{shown}:{number}: {name} is a screen on one of its lines only")
            table.rows[name].allows.extend(allows)
            continue
        table.rows[name] = Row(name, number, len(table.order), screen, allows)
        table.order.append(name)
        last_row = name
    return table


def check_table_items(tables: dict[str, Table], areas: dict[str, set[str]], problems: Problems) -> None:
    """Every item names an area that exists, local ones from above, and other roots'
    ones within the root's outside: line."""
    for table in tables.values():
        key = table.root.key
        for allowance in table.outside:
            other, _, area = allowance.item.partition(":")
            where = f"{table.shown}:{allowance.line}"
            if other == key or other not in ROOT_BY_KEY:
                problems.add(f"{where}: outside: names \"{allowance.item}\", which is not another root")
            elif area and area not in areas[other]:
                problems.add(f"{where}: outside: names {allowance.item}, but {other} has no area {area}")
            elif key == "ui" and other == "core" and area != "foundation" and not allowance.known:
                problems.add(f"{where}: VellumoUI may not include the domain ({allowance.item}); "
                             f"it uses core:foundation at most")
        for name in table.order:
            row = table.rows[name]
            if row.screen and key != "app":
                problems.add(f"{table.shown}:{row.line}: {name}: only folders of the app are screens")
            for allowance in row.allows:
                where = f"{table.shown}:{allowance.line}"
                item = allowance.item
                if ":" not in item and item in table.rows:
                    if table.rows[item].index >= row.index and not allowance.known:
                        problems.add(f"{where}: {name} may include {item}, which is not listed above it")
                    if row.screen and table.rows[item].screen:
                        problems.add(f"{where}: screen {name} may include screen {item}; "
                                     f"a screen never includes another screen")
                    continue
                other, _, area = item.partition(":")
                if other == key or other not in ROOT_BY_KEY or (area and area not in areas[other]):
                    problems.add(f"{where}: {name} may include \"{item}\", which is no area")
                    continue
                if not covered(table.outside, other, area or None):
                    problems.add(f"{where}: {name} may include {item}, but outside: does not allow "
                                 f"{table.root.folder} to use it")


def covered(allowances: list[Allowance], root: str, area: str | None) -> list[Allowance]:
    """The allowances (items of other roots) that cover `root:area`; area None asks
    for the whole root."""
    found = []
    for allowance in allowances:
        other, _, allowed_area = allowance.item.partition(":")
        if other != root:
            continue
        if not allowed_area or allowed_area == area:
            found.append(allowance)
    return found


# ---------------------------------------------------------------- files and areas


@dataclass
class Tree:
    base: Path
    files: set[str]  # repository-relative paths, '/'-separated
    dirs: set[str]
    areas: dict[str, set[str]]  # root key -> areas present
    nested: dict[str, set[str]]  # root key -> areas that are sub-folders ("a/b")
    bare_dirs: list[str]
    modules: dict[str, str]  # QML module URI -> folder
    known_first: set[str]  # first path components that can only be ours


def scan_tree(base: Path, tables: dict[str, Table]) -> Tree:
    files: set[str] = set()
    dirs: set[str] = set()
    for root in ROOTS:
        top = base / root.folder
        if not top.is_dir():
            continue
        for folder, subfolders, names in os.walk(top):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
            relative = Path(folder).relative_to(base).as_posix()
            dirs.add(relative)
            for name in names:
                files.add(f"{relative}/{name}")
    areas: dict[str, set[str]] = {}
    nested: dict[str, set[str]] = {}
    for root in ROOTS:
        table = tables.get(root.key)
        listed = set(table.order) if table else set()
        nested[root.key] = {a for a in listed if "/" in a and f"{root.folder}/{a}" in dirs}
        # An area is a folder with code in it; folders of fonts or icons are not areas.
        code = [f.split("/")[1:] for f in files
                if f.startswith(root.folder + "/") and Path(f).suffix in SOURCE_SUFFIXES]
        present = {parts[0] if len(parts) > 1 else TOP for parts in code}
        areas[root.key] = present | nested[root.key] if root.has_table else {""}
    bare_dirs = []
    for root in ROOTS:
        if f"{root.folder}" in dirs:
            bare_dirs.append(root.folder)
        if root.bare_name_folders:
            bare_dirs += sorted(d for d in dirs if d.startswith(root.folder + "/"))
    known_first = {r.folder for r in ROOTS}
    for key, present in areas.items():
        known_first |= {a.split("/")[0] for a in present if a not in ("", TOP)}
    modules = {}
    for cmake in sorted(f for f in files if f.endswith("CMakeLists.txt")):
        text = (base / cmake).read_text(encoding="utf-8", errors="replace")
        folder = cmake.rsplit("/", 1)[0]
        for match in QML_MODULE_RE.finditer(text):
            words = match.group(2).split()
            if "URI" in words and words.index("URI") + 1 < len(words):
                uri = words[words.index("URI") + 1]
                if "$" in uri:
                    continue
                modules[uri] = module_folder(folder, words, files)
    # The app's screens: the Qt side of Vellumo/<folder>/qt is the module Vellumo.<Folder>.
    for d in sorted(dirs):
        parts = d.split("/")
        if len(parts) == 3 and parts[0] == "Vellumo" and parts[2] == "qt":
            modules.setdefault("Vellumo." + parts[1][:1].upper() + parts[1][1:], d)
    # A module declared at a root's top is the area "." even when its files are globbed.
    for folder in modules.values():
        root = ROOT_BY_FOLDER.get(folder.split("/")[0])
        if root is not None and root.has_table and folder == root.folder:
            areas[root.key].add(TOP)
    return Tree(base, files, dirs, areas, nested, bare_dirs, modules, known_first)


def module_folder(folder: str, words: list[str], files: set[str]) -> str:
    """Where a QML module's own QML files live: the folder of its first literal QML
    file, else the folder that declares it."""
    if "QML_FILES" in words:
        for word in words[words.index("QML_FILES") + 1:]:
            if word.isupper():
                break
            candidate = os.path.normpath(f"{folder}/{word}").replace(os.sep, "/")
            if "$" not in word and candidate in files:
                return candidate.rsplit("/", 1)[0]
    return folder


def node_of(tree: Tree, path: str) -> str | None:
    """The area a file (or folder, given as 'folder/') belongs to."""
    parts = path.split("/")
    root = ROOT_BY_FOLDER.get(parts[0])
    if root is None:
        return None
    if root.key == "strings":
        return "strings"
    inner = parts[1:-1]
    if not inner:
        return node_name(root.key, TOP)
    for depth in range(len(inner), 1, -1):
        candidate = "/".join(inner[:depth])
        if candidate in tree.nested[root.key]:
            return node_name(root.key, candidate)
    return node_name(root.key, inner[0])


# ---------------------------------------------------------------- includes


def normal(path: str) -> str | None:
    joined = os.path.normpath(path).replace(os.sep, "/")
    return None if joined.startswith("..") else joined


def looks_ours(tree: Tree, spelling: str) -> bool:
    parts = [p for p in spelling.split("/") if p not in ("", ".", "..")]
    return len(parts) > 1 and parts[0] in tree.known_first


def resolve(tree: Tree, source: str, spelling: str, quoted: bool, want_dir: bool = False) -> tuple[str, list[str]]:
    """('found', [path]) / ('ambiguous', paths) / ('missing', []) / ('foreign', [])."""
    pool = tree.dirs if want_dir else tree.files
    here = source.rsplit("/", 1)[0]
    if quoted:
        beside = normal(f"{here}/{spelling}")
        if beside in pool:
            return "found", [beside]
    if not spelling.startswith(("../", "./")):
        matches = []
        for folder in tree.bare_dirs:
            candidate = normal(f"{folder}/{spelling}")
            if candidate in pool and candidate not in matches:
                matches.append(candidate)
        if len(matches) == 1:
            return "found", matches
        if matches:
            return "ambiguous", sorted(matches)
    if looks_ours(tree, spelling):
        return "missing", []
    return "foreign", []


def read_includes(tree: Tree, source: str) -> list[tuple[int, str, str, bool]]:
    """(line, spelling as written, target spelling, is a QML import) for each include."""
    found = []
    text = (tree.base / source).read_text(encoding="utf-8", errors="replace")
    qml = source.endswith(".qml")
    for number, line in enumerate(text.splitlines(), start=1):
        if qml:
            match = QML_IMPORT_RE.match(line)
            if match and match.group(1) is not None:
                found.append((number, f'import "{match.group(1)}"', match.group(1), True))
            elif match:
                found.append((number, f"import {match.group(2)}", match.group(2), True))
        else:
            match = INCLUDE_RE.match(line)
            if match:
                bracket = match.group(1)
                shown = f'"{match.group(2)}"' if bracket == '"' else f"<{match.group(2)}>"
                found.append((number, shown, match.group(2), False))
    return found


def collect_edges(tree: Tree, problems: Problems) -> tuple[list[Edge], int, int]:
    edges: list[Edge] = []
    scanned = 0
    ours = 0
    for source in sorted(tree.files):
        if Path(source).suffix not in SOURCE_SUFFIXES:
            continue
        src_node = node_of(tree, source)
        if src_node is None:
            continue
        scanned += 1
        for number, shown, spelling, is_qml in read_includes(tree, source):
            where = f"{source}:{number}: {shown}"
            if is_qml and not shown.startswith('import "'):
                if spelling in tree.modules:
                    target = node_of(tree, tree.modules[spelling] + "/")
                elif spelling.split(".")[0] == "Vellumo":
                    problems.add(f"{where}: no QML module of ours has this name")
                    continue
                else:
                    continue
            else:
                want_dir = is_qml and not spelling.endswith(".js")
                if is_qml and (":" in spelling):
                    continue  # qrc: and other URLs name resources, not our folders
                status, paths = resolve(tree, source, spelling, quoted=shown[0] != "<", want_dir=want_dir)
                if status == "foreign":
                    continue
                if status == "missing":
                    folder = next(p for p in spelling.split("/") if p not in ("", ".", ".."))
                    problems.add(f"{where}: names no file of ours, though {folder}/ is one of our folders")
                    continue
                if status == "ambiguous":
                    problems.add(f"{where}: names {' and '.join(paths)}; spell it from its root")
                    continue
                target = node_of(tree, paths[0] + ("/" if want_dir else ""))
            if target is None:
                continue
            ours += 1
            if target != src_node:
                edges.append(Edge(src_node, target, source, number, shown))
    return edges, scanned, ours


# ---------------------------------------------------------------- rules


def is_screen(tables: dict[str, Table], node: str) -> bool:
    root, area = split_node(node)
    table = tables.get(root)
    return bool(table and area in table.rows and table.rows[area].screen)


def check_edges(tables: dict[str, Table], tree: Tree, edges: list[Edge], problems: Problems) -> None:
    for edge in edges:
        src_root, src_area = split_node(edge.source)
        dst_root, dst_area = split_node(edge.target)
        where = f"{edge.file}:{edge.line}: {edge.spelling}: {edge.source} -> {edge.target}"
        if src_root == dst_root == "app" and is_screen(tables, edge.source) and is_screen(tables, edge.target):
            problems.add(f"{where}: a screen may not include another screen")
            continue
        table = tables.get(src_root)
        if table is None:
            problems.add(f"{where}: {ROOT_TITLE[src_root]} includes nothing of ours outside itself")
            continue
        row = table.rows.get(src_area)
        if row is None:
            continue  # reported once as a folder missing from its table
        if src_root == dst_root:
            allowed = [a for a in row.allows if a.item == dst_area]
            if allowed:
                for allowance in allowed:
                    allowance.used = True
                continue
            target_row = table.rows.get(dst_area)
            if target_row is not None and target_row.index > row.index:
                problems.add(f"{where}: upward include: {dst_area} is above {src_area} in {table.shown}")
            else:
                problems.add(f"{where}: {table.shown} does not let {src_area} include {dst_area}")
            continue
        ceiling = covered(table.outside, dst_root, dst_area)
        allowed = covered(row.allows, dst_root, dst_area)
        if not ceiling:
            if src_root == "ui" and dst_root == "core":
                problems.add(f"{where}: VellumoUI may not include the domain; it uses core:foundation at most")
            else:
                what = " ".join(a.item for a in table.outside) or "nothing"
                problems.add(f"{where}: {table.root.folder} may use only {what} from outside itself "
                             f"(outside: in {table.shown})")
            continue
        if not allowed:
            problems.add(f"{where}: {table.shown} does not let {src_area} include {dst_root}:{dst_area}")
            continue
        for allowance in ceiling + allowed:
            allowance.used = True


def check_folders(tables: dict[str, Table], tree: Tree, problems: Problems) -> None:
    for key, table in tables.items():
        for area in sorted(tree.areas[key]):
            if area == TOP and area not in table.rows:
                continue  # files at the top need a row only when they include something
            if area not in table.rows:
                problems.add(f"{table.root.folder}/{area}/ is not in {table.shown}: "
                             f"add it where its dependencies put it")
        for area in table.order:
            if area not in tree.areas[key]:
                folder = f"{table.root.folder}/{area}"
                why = f"{folder}/ holds no code" if folder in tree.dirs else f"there is no folder {folder}/"
                problems.add(f"{table.shown}:{table.rows[area].line}: lists {area}, but {why}")


def check_top_rows(tables: dict[str, Table], edges: list[Edge], problems: Problems) -> None:
    sources = {e.source for e in edges}
    for key, table in tables.items():
        if node_name(key, TOP) in sources and TOP not in table.rows:
            problems.add(f"{table.shown}: the files directly in {table.root.folder}/ include other areas; "
                         f"give them a row \"{TOP}: ...\"")


def check_unused(tables: dict[str, Table], problems: Problems) -> None:
    for table in tables.values():
        for name in table.order:
            for allowance in table.rows[name].allows:
                if not allowance.used:
                    problems.add(f"{table.shown}:{allowance.line}: unused allowance: {name} may include "
                                 f"{allowance.item} but no file does")
        for allowance in table.outside:
            if not allowance.used:
                problems.add(f"{table.shown}:{allowance.line}: unused allowance: {table.root.folder} may use "
                             f"{allowance.item} but no file does")


def find_cycles(nodes: list[str], graph: dict[str, set[str]]) -> list[list[str]]:
    """Strongly connected components of more than one area (Tarjan, iterative)."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    found: list[list[str]] = []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def cycle_path(component: list[str], graph: dict[str, set[str]]) -> list[str]:
    """One closed walk through a component, from its first area back to it."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for child in sorted(graph.get(node, ())):
            if child not in members:
                continue
            if child == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return component + [start]


def is_known_edge(tables: dict[str, Table], source: str, target: str) -> bool:
    root, area = split_node(source)
    table = tables.get(root)
    if not table or area not in table.rows:
        return False
    other_root, other_area = split_node(target)
    item = other_area if other_root == root else target
    return any(a.item == item and a.known for a in table.rows[area].allows)


def check_cycles(tables: dict[str, Table], edges: list[Edge], problems: Problems) -> list[str]:
    """Fails on every cycle of areas that remains once the recorded exceptions are left
    out; returns the cycles those exceptions make, for the graph."""
    full: dict[str, set[str]] = {}
    strict: dict[str, set[str]] = {}
    for edge in edges:
        full.setdefault(edge.source, set()).add(edge.target)
        if not is_known_edge(tables, edge.source, edge.target):
            strict.setdefault(edge.source, set()).add(edge.target)
    nodes = sorted({e.source for e in edges} | {e.target for e in edges})
    for component in find_cycles(nodes, strict):
        path = cycle_path(component, strict)
        samples = []
        for a, b in zip(path, path[1:]):
            edge = next(e for e in edges if e.source == a and e.target == b)
            samples.append(f"{edge.file}:{edge.line}: {edge.spelling}")
        among = f" (among {' '.join(component)})" if len(component) > len(path) - 1 else ""
        problems.add(f"include cycle: {' -> '.join(path)}{among}: {'; '.join(samples)}")
    return [" ".join(component) for component in find_cycles(nodes, full)]


# ---------------------------------------------------------------- reports


def edge_map(edges: list[Edge]) -> dict[str, dict[str, int]]:
    result: dict[str, dict[str, int]] = {}
    for edge in edges:
        result.setdefault(edge.source, {}).setdefault(edge.target, 0)
        result[edge.source][edge.target] += 1
    return result


def floors(areas: list[str], local: dict[str, set[str]]) -> dict[str, int]:
    """Longest chain of local includes below each area (0 for the ground)."""
    level: dict[str, int] = {}
    visiting: set[str] = set()

    def depth(area: str) -> int:
        if area in level:
            return level[area]
        if area in visiting:
            return 0  # a cycle: reported elsewhere
        visiting.add(area)
        below = [depth(d) + 1 for d in local.get(area, ()) if d in areas]
        visiting.discard(area)
        level[area] = max(below, default=0)
        return level[area]

    for area in areas:
        depth(area)
    return level


def order_key(tables: dict[str, Table], node: str) -> tuple[int, int, str]:
    root, area = split_node(node)
    rank = [r.key for r in ROOTS].index(root)
    table = tables.get(root)
    position = table.rows[area].index if table and area in table.rows else 10_000
    return rank, position, area


def print_graph(tables: dict[str, Table], tree: Tree, edges: list[Edge], known_cycles: list[str]) -> None:
    """Per root: its areas by floor (the longest chain of includes below each, recorded
    exceptions left out) and each area's edges, its own areas first."""
    emap = edge_map(edges)
    for root in ROOTS:
        table = tables.get(root.key)
        present = sorted(tree.areas[root.key], key=lambda a: order_key(tables, node_name(root.key, a)))
        nodes = [node_name(root.key, a) for a in present]
        local = {split_node(n)[1]: {split_node(t)[1] for t in emap.get(n, {})
                                    if split_node(t)[0] == root.key and not is_known_edge(tables, n, t)}
                 for n in nodes}
        level = floors(present, local)
        graph = {n: {t for t in emap.get(n, {}) if split_node(t)[0] == root.key} for n in nodes}
        cycles = find_cycles(nodes, graph)
        count = sum(len(v) for n, v in emap.items() if split_node(n)[0] == root.key)
        height = max(level.values(), default=-1) + 1
        print(f"{root.folder}: {len(present)} area(s) on {height} floor(s), {count} edge(s), "
              f"{len(cycles)} cycle(s) inside")
        for floor in range(height):
            names = [("screen " if table and a in table.rows and table.rows[a].screen else "") + (a or root.key)
                     for a in present if level[a] == floor]
            print(f"  floor {floor}: {' '.join(names)}")
        for node in nodes:
            targets = sorted(emap.get(node, {}), key=lambda t: (split_node(t)[0] != root.key, order_key(tables, t)))
            if not targets:
                continue
            shown = [(split_node(t)[1] if split_node(t)[0] == root.key else t)
                     + (" (known exception)" if is_known_edge(tables, node, t) else "") for t in targets]
            print(f"  {split_node(node)[1] or root.key} -> {', '.join(shown)}")
    graph: dict[str, set[str]] = {}
    for edge in edges:
        graph.setdefault(edge.source, set()).add(edge.target)
    everything = sorted({e.source for e in edges} | {e.target for e in edges})
    cycles = find_cycles(everything, graph)
    print(f"whole program: {len(everything)} area(s) with includes, {sum(len(v) for v in emap.values())} "
          f"edge(s), {len(cycles)} group(s) of areas in a cycle")
    for members in known_cycles:
        print(f"  cycle through recorded exceptions, among: {members}")


def print_suggestion(tables: dict[str, Table], tree: Tree, edges: list[Edge]) -> None:
    """The tables as the includes would have them, keeping each table's order where the
    includes allow it and the notes of allowances that are still used."""
    emap = edge_map(edges)
    for root in ROOTS:
        table = tables.get(root.key)
        if table is None:
            continue
        present = set(tree.areas[root.key])
        sources = {split_node(n)[1] for n in emap if split_node(n)[0] == root.key}
        if TOP in present and TOP not in sources and TOP not in table.rows:
            present.discard(TOP)
        needs: dict[str, list[str]] = {}
        for area in present:
            node = node_name(root.key, area)
            needs[area] = sorted(emap.get(node, {}),
                                 key=lambda t: (split_node(t)[0] != root.key, order_key(tables, t)))
        local = {a: {split_node(t)[1] for t in needs[a] if split_node(t)[0] == root.key} for a in present}
        known_local = {a: {x.item for x in table.rows[a].allows if x.known and ":" not in x.item}
                       for a in present if a in table.rows}
        order = stable_order(table, present, local, known_local)
        print(f"==> {table.shown} <==")
        for line in table.header:
            print(line)
        outside_targets = {t for a in order for t in needs[a] if split_node(t)[0] != root.key}
        outside_items = [split_node(t) for t in sorted(outside_targets, key=lambda t: order_key(tables, t))]
        print_items("outside", table.outside, root.key, outside_items)
        for area in order:
            row = table.rows.get(area)
            label = ("screen " if row and row.screen else "") + area
            print_items(label, row.allows if row else [], root.key, [split_node(t) for t in needs[area]])
        print()


def stable_order(table: Table, present: set[str], local: dict[str, set[str]],
                 known: dict[str, set[str]]) -> list[str]:
    """Areas from the ground up: each after what it includes (recorded upward exceptions
    aside), otherwise in the table's order; a new area right after its last dependency."""
    position: dict[str, float] = {}
    for area in present:
        if area in table.rows:
            position[area] = table.rows[area].index
    for area in sorted(present - set(position)):
        deps = [position.get(d, -1) for d in local[area]]
        position[area] = max(deps, default=len(table.order)) + 0.5
    waiting = {a: {d for d in local[a] if d in present and d not in known.get(a, set())} for a in present}
    done: list[str] = []
    while waiting:
        ready = [a for a, deps in waiting.items() if not deps - set(done)]
        if not ready:  # a cycle: keep the rest in their current order
            ready = list(waiting)
            print(f"# cannot order {' '.join(sorted(ready))}: they include each other", file=sys.stderr)
            done += sorted(ready, key=lambda a: position[a])
            break
        chosen = min(ready, key=lambda a: position[a])
        done.append(chosen)
        del waiting[chosen]
    return done


def print_items(label: str, current: list[Allowance], root: str, needed: list[tuple[str, str]]) -> None:
    """One row, with the allowances still used; those that carried a note keep it on a
    continuation line below."""
    plain: list[str] = []
    noted: dict[tuple[str, ...], list[str]] = {}
    for other, area in needed:
        item = area if other == root else ("strings" if other == "strings" else f"{other}:{area}")
        whole = [a for a in current if a.item == other and other != root]
        exact = [a for a in current if a.item == item]
        chosen = exact or whole
        text = chosen[0].item if chosen else item
        note = chosen[0].note if chosen else ()
        bucket = noted.setdefault(note, []) if note else plain
        if text not in bucket:
            bucket.append(text)
    if label == "outside" and not plain and not noted:
        return
    print(f"{label}: {' '.join(plain)}".rstrip())
    for note, items in noted.items():
        print("\n".join(note))
        print(f"{label}: {' '.join(items)}")


# ---------------------------------------------------------------- main


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Checks every include against the area tables.")
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent,
                        help="the repository (default: the one holding this script)")
    parser.add_argument("--graph", action="store_true", help="print the area graph: floors and edges")
    parser.add_argument("--suggest", action="store_true",
                        help="print the tables as the includes would have them")
    args = parser.parse_args(argv)
    base = args.root.resolve()
    if not (base / "VellumoCore").is_dir():
        print(f"{base}: no VellumoCore/ here", file=sys.stderr)
        return 2
    problems = Problems()
    tables = {}
    for root in ROOTS:
        if root.has_table and (base / root.folder).is_dir():
            table = read_table(root, base, problems)
            if table is None and args.suggest:
                table = Table(root, base / root.folder / "areas.txt", f"{root.folder}/areas.txt")
            if table:
                tables[root.key] = table
    tree = scan_tree(base, tables)
    edges, scanned, ours = collect_edges(tree, problems)
    if args.suggest:
        print_suggestion(tables, tree, edges)
        return 0
    check_table_items(tables, tree.areas, problems)
    check_folders(tables, tree, problems)
    check_top_rows(tables, edges, problems)
    check_edges(tables, tree, edges, problems)
    check_unused(tables, problems)
    known_cycles = check_cycles(tables, edges, problems)
    if args.graph:
        print_graph(tables, tree, edges, known_cycles)
    if problems.lines:
        print(f"{len(problems.lines)} layering problem(s):", file=sys.stderr)
        for line in problems.lines:
            print(f"  {line}", file=sys.stderr)
        return 1
    if not args.graph:
        print(f"{scanned} files, {ours} includes of ours between {len(edge_map(edges))} area(s) with includes: "
              f"every include follows the area tables")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
