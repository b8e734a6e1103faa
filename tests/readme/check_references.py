#!/usr/bin/env python3
"""The READMEs' pictures and samples against the scripts that make them.

Every picture the READMEs name is in docs/screenshots/ (which
scripts/screenshots.sh fills anew each time), and every picture there is
named by a README; every
"<!-- sample NAME -->" of README.md names a sample scripts/readme-samples.sh
makes, and each sample it makes has its place.

    check_references.py ROOT
"""
import re
import sys
from pathlib import Path

READMES = ["README.md", "sim/README.md", "python/README.md"]


def main(root: Path) -> int:
    problems = []
    named = set()
    for readme in READMES:
        named |= set(re.findall(r"docs/screenshots/([\w.-]+\.png)", (root / readme).read_text(encoding="utf-8")))
    there = {p.name for p in (root / "docs/screenshots").glob("*.png")}
    problems += [f"named by a README but not in docs/screenshots/: {p}" for p in sorted(named - there)]
    problems += [f"in docs/screenshots/ but named by no README: {p}" for p in sorted(there - named)]

    samples_script = (root / "scripts/readme-samples.sh").read_text()
    known = set(re.search(r"^\s+([\w|-]+)\) names\+=", samples_script, re.M).group(1).split("|"))
    marked = re.findall(r"<!-- sample ([\w-]+) -->", (root / "README.md").read_text(encoding="utf-8"))
    problems += [f"README.md: a sample the script does not make: {m}" for m in marked if m not in known]
    problems += [f"README.md: a sample marked twice: {m}" for m in sorted(set(marked)) if marked.count(m) > 1]
    problems += [f"README.md: no place for the sample {k}" for k in sorted(known - set(marked))]

    for problem in problems:
        print(problem)
    print(f"pictures {len(there)}, samples {len(marked)}: " + ("match" if not problems else f"{len(problems)} differences"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1])))
