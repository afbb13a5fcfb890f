#!/usr/bin/env python3
"""Writes and checks the ITE workbook descriptor that the adjustment calculation reads.

The reference workbook of adjustment tables is not available to us: this descriptor holds only what we
were given of it (the band bounds and labels of every table, a few complete rows, the stabilisation and
frequency lists in full, the turns rows we know and the counts that no wiring achieves). Every other cell
reads "à compléter": the calculation refuses to use such a cell and answers that the tables are
unavailable, so no adjustment value is ever made up. The workbook digest is provisional (64 zeros) until
the descriptor is transcribed from the real workbook.

    python3 scripts/ite_descriptor.py            # rewrites src/protocol/ite/workbook_descriptor.json
    python3 scripts/ite_descriptor.py --check F  # checks F (run by the build); prints the cells to complete
"""
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "src" / "protocol" / "ite" / "workbook_descriptor.json"
TODO = "à compléter"
NOT_FEASIBLE = "NON RÉALISABLE"
PROVISIONAL_SHA256 = "0" * 64

# name, page, annex, rows, double rail (turns in cells 2 and 3), turns list
TABLES = [
    ("Birail RE=10", 54, 19, 40, "CIT 1400CT1"),
    ("Birail RE 20", 56, 19, 30, "CIT 1400CT1"),
    ("1k5 CIT1000 ligne", 53, 19, 40, "CIT 1400CT1"),
    ("1k5 CIT1000 poste", 55, 19, 30, "CIT 1400CT1"),
    ("25kV Birail ligne", 49, 18, 40, "CIT 180-430"),
    ("25kV Birail poste", 50, 18, 30, "CIT 180-430"),
    ("Mono poste ind", 51, 18, 4, None),
    ("Mono poste commun", 51, 18, 2, None),
    ("1k5 Monorail", 57, 19, 8, None),
]

# Complete rows we were given: table -> {upper bound: cells 2 to 16}
KNOWN_ROWS = {
    "Birail RE=10": {
        50: [32, 14, 1, 57, 92, 10, 26, 53, 90, 9, 18, 8, 18, 28, 57],
        2000: [32, 131, 3, 65, 112, 14, 25, 4, 13, 0.5, 2.5, 7, 14, 19, 42],
    },
    "Mono poste commun": {
        50: ["A - C VA/ VC", "A - B VA/ VB", 1, 32, 80, 2, 7.5, 28, 66, 1.5, 7.5, 9, 23, 26, 86],
        100: ["A - C VA/ VC", "A - B VA/ VB", 1, 32, 80, 2, 7.5, 28, 66, 1.5, 7.5, 9, 23, 26, 86],
    },
}

STABILISATION_LINE = [
    [0.5, "0 à 0,5", "C+ à 4", "2 à 3", "/", "/"],
    [1.5, "0,5 à 1,5", "C+ à 6", "3 à 5", "/", "/"],
    [2.5, "1,5 à 2,5", "C+ à 4", "2 à 3", "3 à 6", "/"],
    [3.5, "2,5 à 3,5", "C+ à 3", "/", "/", "/"],
    [4.5, "3,5 à 4,5", "C+ à 5", "2 à 6", "3 à 5", "/"],
    [5.5, "4,5 à 5,5", "C+ à 2", " /", " /", "/"],
    [6.5, "5,5 à 6,5", "C+ à 6", "1 à 2", "3 à 5", "/"],
    [7.5, "6,5 à 7,5", "C+ à 3", "1 à 4", " /", "/"],
    [8.5, "7,5 à 8,5", "C+ à 6", "1 à 5", " /", "/"],
    [9.5, "8,5 à 9,5", "C+ à 5", "1 à 2", "2 à 6", "3 à 5"],
    [10.5, "9,5 à 10,5", "C+ à 1", " /", " /", " /"],
]

STABILISATION_POST = [
    [2, "0 à 2", "C+ à 6", "/", "/", "/"],
    [4, "2 à 4", "C+ à 5", "/", "/", "/"],
    [5.5, "4 à 5,5", "C+ à 5", "2 à 3", "/", "/"],
    [7, "5,5 à 7", "C+ à 6", "3 à 4", "/", "/"],
    [9, "7 à 9", "C+ à 4", "/", "/", "/"],
    [10.5, "9 à 10,5", "C+ à 4", "2 à 3", "/", "/"],
    [12, "10,5 à 12", "C+ à 6", "3 à 5", "/", "/"],
    [14, "12 à 14", "C+ à 3", "/", "/", "/"],
    [16, "14 à 16", "C+ à 2", "/", "/", "/"],
    [17, "16 à 17", "C+ à 6", "1 à 2", "3 à 5", "/"],
    [19, "17 à 19", "C+ à 6", "1 à 5", "/", "/"],
    [21, "19 à 21", "C+ à 1", "/", "/", "/"],
]

FREQUENCIES = [
    ["F1", "F à F1", "/", 177, 176, 178],
    ["F2", "F à F2", "X à P1", 189, 188, 190],
    ["F3", "F à F3", "X à P2", 202, 201, 203],
    ["F4", "F à F4", "X à P1 et X à P2", 218, 217, 219],
]

# Turns lists: name -> (rows, known rows, counts no wiring achieves)
TURNS = {
    "CIT 1400CT1": (180, {
        1: ["B", "C", "Néant"],
        14: ["E", "F", "Néant"],
        32: ["I", "K", "Néant"],
        35: ["B", "K", "D à I"],
        131: ["A", "K", "C à E et F à H"],
    }, [144, 147, 151, 153, 154, 155, 158, 160, 161, 162, 165, 167, 168, 169, 172, 174, 175, 176, 179]),
    "CIT 180-430": (149, {
        71: ["B", "D", "Néant"],
        108: ["C", "M", "D à F et H à L"],
    }, [120]),
}


def band_label(n):
    return "23 < L ≤ 50" if n == 1 else f"{50 * (n - 1)} < L ≤ {50 * n}"


def table(name, page, annex, count):
    rows = []
    known = KNOWN_ROWS.get(name, {})
    for n in range(1, count + 1):
        bound = 50 * n
        rest = known.get(bound, [TODO] * 15)
        rows.append([bound, band_label(n)] + list(rest))
    return {"rows": rows, "page": page, "annex": annex}


def turns_list(name):
    count, known, infeasible = TURNS[name]
    rows = []
    for n in range(1, count + 1):
        if n in infeasible:
            rows.append([n, NOT_FEASIBLE, NOT_FEASIBLE, NOT_FEASIBLE])
        else:
            rows.append([n] + known.get(n, [TODO] * 3))
    return rows


def build():
    # Key order is part of the descriptor's form.
    return {
        "workbook": "CDV_ITE_2026_Mac.xlsm",
        "sha256": PROVISIONAL_SHA256,
        "ruleVersion": "ite-excel-2026.1",
        "tables": {name: table(name, page, annex, count) for name, page, annex, count, _ in TABLES},
        "Stabilisation R Em": STABILISATION_LINE,
        "CIT 1400CT1": turns_list("CIT 1400CT1"),
        "CIT 180-430": turns_list("CIT 180-430"),
        "Fréquence": FREQUENCIES,
        "stabilisationPoste": STABILISATION_POST,
    }


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def check(d):
    """The invariants the calculation relies on, with "à compléter" standing for any cell not given.
    Answers (problems, cells still to complete)."""
    problems = []
    todo = 0
    keys = ["workbook", "sha256", "ruleVersion", "tables", "Stabilisation R Em", "CIT 1400CT1", "CIT 180-430",
            "Fréquence", "stabilisationPoste"]
    if list(d.keys()) != keys:
        problems.append(f"top-level keys {list(d.keys())}")
    sha = d.get("sha256", "")
    if len(sha) != 64 or any(c not in "0123456789abcdef" for c in sha):
        problems.append("sha256 is not 64 lowercase hexadecimal characters")
    if d.get("ruleVersion") != "ite-excel-2026.1":
        problems.append("ruleVersion")
    turns = {}
    for name in ("CIT 1400CT1", "CIT 180-430"):
        rows = d.get(name)
        if not isinstance(rows, list):
            problems.append(f"{name} is not a list")
            continue
        for i, row in enumerate(rows, 1):
            if not (isinstance(row, list) and len(row) == 4 and row[0] == i and isinstance(row[0], int)):
                problems.append(f"{name} row {i}: {row!r}")
                continue
            for cell in row[1:]:
                if not isinstance(cell, str):
                    problems.append(f"{name} row {i}: text cell {cell!r}")
                todo += cell == TODO
            turns.setdefault(name, {})[i] = row
    expected = {name: (page, annex, count, tl) for name, page, annex, count, tl in TABLES}
    tables = d.get("tables", {})
    if list(tables.keys()) != [t[0] for t in TABLES]:
        problems.append("table names or order")
    for name, t in tables.items():
        page, annex, count, tl = expected.get(name, (None, None, None, None))
        if t.get("page") != page or t.get("annex") != annex or list(t.keys()) != ["rows", "page", "annex"]:
            problems.append(f"{name}: page, annex or keys")
        rows = t.get("rows", [])
        if len(rows) != count or not rows:
            problems.append(f"{name}: {len(rows)} rows")
        previous = None
        for n, row in enumerate(rows, 1):
            where = f"{name} row {n}"
            if not isinstance(row, list) or len(row) != 17:
                problems.append(f"{where}: not 17 cells")
                continue
            if not is_number(row[0]) or (previous is not None and row[0] <= previous):
                problems.append(f"{where}: bound {row[0]!r}")
            previous = row[0]
            if row[0] != 50 * n or row[1] != band_label(n):
                problems.append(f"{where}: band {row[0]!r} {row[1]!r}")
            for pos in range(2, 17):
                cell = row[pos]
                if cell == TODO:
                    todo += 1
                    continue
                if pos >= 5 and not is_number(cell):
                    problems.append(f"{where} cell {pos}: {cell!r} is not a number")
                if pos == 4 and not (isinstance(cell, int) and 1 <= cell <= 5):
                    problems.append(f"{where} cell 4: {cell!r}")
                if pos in (2, 3):
                    if tl is None:
                        if not isinstance(cell, str):
                            problems.append(f"{where} cell {pos}: {cell!r}")
                    elif not isinstance(cell, int) or isinstance(cell, bool):
                        problems.append(f"{where} cell {pos}: {cell!r} is not a turns count")
                    else:
                        found = turns.get(tl, {}).get(cell)
                        if found is None:
                            problems.append(f"{where} cell {pos}: {cell} absent from {tl}")
                        elif found[1] == NOT_FEASIBLE:
                            problems.append(f"{where} cell {pos}: {cell} is marked {NOT_FEASIBLE} in {tl}")
    for name, limit in (("Stabilisation R Em", 10.5), ("stabilisationPoste", 21)):
        rows = d.get(name)
        if not isinstance(rows, list) or not rows:
            problems.append(f"{name} is not a list")
            continue
        previous = None
        for row in rows:
            if not isinstance(row, list) or len(row) != 6 or not is_number(row[0]):
                problems.append(f"{name}: {row!r}")
                continue
            if previous is not None and row[0] <= previous:
                problems.append(f"{name}: bounds do not ascend at {row[0]}")
            previous = row[0]
        if rows[-1][0] != limit:
            problems.append(f"{name}: last bound {rows[-1][0]} instead of {limit}")
    if d.get("Fréquence") != FREQUENCIES:
        problems.append("Fréquence")
    return problems, todo


def render(d):
    return json.dumps(d, ensure_ascii=False, indent=2) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        path = Path(argv[2])
        d = json.loads(path.read_text(encoding="utf-8"))
        problems, todo = check(d)
        for p in problems:
            print(f"{path.name}: {p}", file=sys.stderr)
        if problems:
            return 1
        sha_note = " (workbook digest provisional)" if d["sha256"] == PROVISIONAL_SHA256 else ""
        print(f"ITE workbook descriptor: invariants hold; {todo} cells still « {TODO} »{sha_note}")
        return 0
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    d = build()
    problems, todo = check(d)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    OUT.write_text(render(d), encoding="utf-8")
    print(f"wrote {OUT.relative_to(ROOT)} ({len(render(d).encode())} bytes, {todo} cells « {TODO} »)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
