#!/usr/bin/env python3
"""Holds the README's install and package tables against what is installed.

    check_install_lists.py README --stage PREFIX [--without PACKAGE...]
        every path of the install table exists under PREFIX, and every file
        and link under PREFIX is one of them or lies in a listed folder
    check_install_lists.py README --packages FOLDER [--without PACKAGE...]
        each .deb in FOLDER holds exactly its rows of the install table
        (under /usr), and its Depends and Recommends name exactly the
        packages its row of the package table names

Prints what differs and exits 1; prints what it checked and exits 0.
"""
import argparse
import re
import subprocess
import sys
from pathlib import Path

INSTALL_HEADER = "| Path under the prefix |"
PACKAGE_HEADER = "| Package | Holds | Depends on |"


def table(text: str, header: str) -> list[list[str]]:
    """The rows of the Markdown table that starts with header, as lists of cells."""
    lines = text.split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith(header)]
    if len(starts) != 1:
        raise SystemExit(f"README: expected one table starting {header!r}, found {len(starts)}")
    rows = []
    for line in lines[starts[0] + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


def names(cell: str) -> list[str]:
    return re.findall(r"`([^`]+)`", cell)


def install_rows(text: str) -> dict[str, list[str]]:
    """Package name -> the paths its rows list."""
    listed: dict[str, list[str]] = {}
    for row in table(text, INSTALL_HEADER):
        package = names(row[-1])
        if len(package) != 1:
            raise SystemExit(f"README install table: a row without one package: {row}")
        listed.setdefault(package[0], []).extend(names(row[0]))
    return listed


def covered(path: str, listed: list[str]) -> bool:
    return any(path == entry or (entry.endswith("/") and path.startswith(entry)) for entry in listed)


def compare(where: str, present: set[str], folders: set[str], listed: list[str]) -> list[str]:
    """What differs between the files present (and the folders they lie in) and the listed paths."""
    problems = []
    for entry in listed:
        there = entry.rstrip("/") in folders if entry.endswith("/") else entry in present
        if not there:
            problems.append(f"{where}: listed in the README but not installed: {entry}")
    for path in sorted(present):
        if not covered(path, listed):
            problems.append(f"{where}: installed but not in the README's install table: {path}")
    return problems


def folders_of(paths: set[str]) -> set[str]:
    """Every folder the paths lie in, "lib" and "lib/cmake" for "lib/cmake/x"."""
    return {"/".join(p.split("/")[:i]) for p in paths for i in range(1, p.count("/") + 1)}


def check_stage(text: str, prefix: Path, without: list[str]) -> list[str]:
    listed = [path for package, paths in install_rows(text).items() if package not in without for path in paths]
    present = {str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file() or p.is_symlink()}
    print(f"staged install {prefix}: {len(present)} files, {len(listed)} paths listed")
    return compare("cmake --install", present, folders_of(present), listed)


def deb_field(deb: Path, field: str) -> list[str]:
    """The package names of a relation field, each once; a name given twice is kept twice."""
    value = subprocess.run(["dpkg-deb", "-f", str(deb), field], check=True, capture_output=True, text=True).stdout
    parts = [re.sub(r"\s*\(.*\)", "", part).strip() for part in value.split(",") if part.strip()]
    once = sorted(set(parts))
    return once + sorted(p for p in once if parts.count(p) > 1)


def check_packages(text: str, folder: Path, without: list[str]) -> list[str]:
    rows = install_rows(text)
    wanted = {names(row[0])[0]: row[2] for row in table(text, PACKAGE_HEADER) if names(row[0])[0] not in without}
    problems = []
    debs = sorted(folder.glob("*.deb"))
    built = {deb.name.split("_")[0]: deb for deb in debs}
    if set(built) != set(wanted):
        problems.append(f"packages built {sorted(built)}, the README's package table names {sorted(wanted)}")
    for package, deb in built.items():
        listing = subprocess.run(["dpkg-deb", "-c", str(deb)], check=True, capture_output=True, text=True).stdout
        # "-rw-r--r-- root/root 123 2027-01-02 12:00 ./usr/bin/q77", links with " -> target"; folders left out
        files = [line.split()[5] for line in listing.splitlines() if not line.startswith("d")]
        present = {f[len("./usr/"):] for f in files if f.startswith("./usr/")}
        problems += [f"{package}: a file outside /usr: {f}" for f in files if not f.startswith("./usr/")]
        print(f"{deb.name}: {len(present)} files, {len(rows.get(package, []))} paths listed")
        problems += compare(package, present, folders_of(present), rows.get(package, []))
        if package in wanted:
            depends_cell, _, recommends_cell = wanted[package].partition("recommends")
            for field, cell in (("Depends", depends_cell), ("Recommends", recommends_cell)):
                named = sorted(set(names(cell)))
                declared = deb_field(deb, field)
                if named != declared:
                    problems.append(f"{package}: {field} is {declared}, the README's package table names {named}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("readme", type=Path)
    parser.add_argument("--stage", type=Path)
    parser.add_argument("--packages", type=Path)
    parser.add_argument("--without", nargs="*", default=[])
    args = parser.parse_args()
    text = args.readme.read_text(encoding="utf-8")
    problems = []
    if args.stage:
        problems += check_stage(text, args.stage, args.without)
    if args.packages:
        problems += check_packages(text, args.packages, args.without)
    for problem in problems:
        print(problem)
    print("install lists: " + ("match" if not problems else f"{len(problems)} differences"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
