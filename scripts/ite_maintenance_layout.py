"""The layout of the ITE maintenance sheet, shared by the generators of its workbook template and of its PDF
template, so that the printed form and the workbook show the same cells at the same places.

The maker's form is not available: this is our own layout of the 94 cells that the cell bindings fill.
The page is the workbook's grid printed at 90 %: columns of 13.5 points from x 20.7, rows of 11.7 points
with row 4 starting 41.4 points below the top edge (page 0); the readings table (rows 65 to 119) is printed
sideways on page 1, workbook row r from 41.76 + (r - 65) x 13.92 points below the top edge, column L from
x 174.0 and the further reading columns 13.5 points apart to its right. Labels the system's texts do not give
read "à compléter".
"""

TODO = "à compléter"

COL_WIDTH = 13.5
ROW_HEIGHT = 11.7
PAGE_HEIGHT = 842.0


def col_index(letters):
    n = 0
    for ch in letters:
        n = n * 26 + (ord(ch) - 64)
    return n - 1


def split_ref(ref):
    i = 0
    while ref[i].isalpha():
        i += 1
    return ref[:i], int(ref[i:])


def col_left(letters):
    return 20.7 + col_index(letters) * COL_WIDTH


def row_top(row):
    """Top of a page-0 row, in points below the top edge."""
    return 41.4 + (row - 4) * ROW_HEIGHT


def baseline(row):
    """PDF y of the baseline of a value in a page-0 row."""
    return PAGE_HEIGHT - row_top(row) - ROW_HEIGHT + 1.8


# Page 0 cells: reference -> (columns spanned, marker size, value size, centred, kept on its middle line).
# The 13 header cells are drawn by the renderer's header band; their map entries serve the annex rule.
PAGE0 = {
    "I4": (9, 10.8, 10.8, True, False),
    "R4": (6, 10.8, 10.8, True, False),
    "AE4": (10, 10.8, 10.8, True, False),
    "I5": (16, 10.8, 10.8, True, False),
    "I9": (7, 5.4, 9.0, True, False),
    "X9": (7, 5.4, 9.0, True, False),
    "AF9": (7, 5.4, 9.0, True, False),
    "N10": (9, 5.4, 9.0, True, False),
    "AH10": (2, 5.4, 9.0, False, False),
    "R11": (11, 5.4, 9.0, True, False),
    "AA11": (6, 5.4, 9.0, True, False),
    "AB11": (9, 5.4, 9.0, True, False),
    "O12": (12, 5.4, 9.0, True, False),
    "O14": (7, 9.9, 9.9, True, False),
    "J19": (6, 9.0, 9.0, True, True),
    "V19": (6, 9.0, 9.0, True, True),
    "J20": (6, 9.0, 9.0, True, True),
    "V20": (6, 9.0, 9.0, True, True),
    "B21": (4, 7.2, 7.2, True, False),
    "J21": (6, 9.0, 9.0, True, True),
    "V21": (6, 9.0, 9.0, True, True),
    "AF21": (4, 7.2, 7.2, True, False),
    "B22": (4, 7.2, 7.2, True, False),
    "AF22": (4, 7.2, 7.2, True, False),
    "B23": (2, 7.2, 7.2, True, False),
    "D23": (3, 7.2, 7.2, True, True),
    "AF23": (2, 7.2, 7.2, True, False),
    "AH23": (3, 7.2, 7.2, True, False),
    "AK23": (4, 7.2, 7.2, False, True),
    "Q26": (5, 7.2, 7.2, False, False),
    "Q27": (5, 7.2, 7.2, False, False),
    "Q28": (5, 7.2, 7.2, False, False),
    "Q29": (5, 7.2, 7.2, False, False),
    "Q30": (5, 7.2, 7.2, False, False),
    "Q31": (5, 7.2, 7.2, False, False),
    "N34": (4, 7.2, 7.2, True, False),
    "W35": (4, 7.2, 7.2, True, False),
    "Y36": (3, 7.2, 7.2, True, False),
    "M36": (2, 9.9, 9.9, False, False),
    "AK40": (4, 7.2, 7.2, False, False),
    "AK41": (4, 7.2, 7.2, False, False),
    "AD42": (6, 7.2, 7.2, True, False),
    "AK42": (4, 7.2, 7.2, False, False),
    "AK43": (4, 7.2, 7.2, False, False),
    "AE44": (3, 7.2, 7.2, False, False),
    "AE45": (3, 7.2, 7.2, True, False),
    "A48": (4, 7.2, 7.2, True, False),
    "AC49": (6, 7.2, 7.2, True, False),
    "G53": (6, 7.2, 7.2, True, False),
    "U54": (6, 7.2, 7.2, True, False),
    "K55": (4, 7.2, 7.2, True, False),
    "K56": (4, 7.2, 7.2, True, False),
    "R59": (6, 7.2, 7.2, True, False),
    "S60": (6, 7.2, 7.2, True, False),
    "H61": (4, 7.2, 7.2, True, False),
}

# Entries of the field map that keep the values the system's texts give.
TELLING = {
    "I4": dict(page=0, x=150.3000030517578, y=791.5999755859375, oldSize=10.799999237060547, size=10.8,
               width=25.498794555664062, maxWidth=65.1, rotate=False, center=True, middle=False, red=False),
    "AH10": dict(page=0, x=468.0, y=720.5, oldSize=5.399999618530273, size=9.0, width=21.300262451171875,
                 maxWidth=24.6, rotate=False, center=False, middle=False, red=False),
    "J19": dict(page=0, x=168.3000030517578, y=616.0999755859375, oldSize=9.0, size=9.0, width=29.501983642578125,
                maxWidth=78.6, rotate=False, center=True, middle=True, red=False),
    "AE44": dict(page=0, x=427.5, y=322.699951171875, oldSize=7.199999809265137, size=7.2, width=27.201568603515625,
                 maxWidth=38.1, rotate=False, center=False, middle=False, red=False),
    "AE45": dict(page=0, x=432.8999938964844, y=311.0, oldSize=7.199999809265137, size=7.2, width=27.20159912109375,
                 maxWidth=38.1, rotate=False, center=True, middle=False, red=False),
    "O14": dict(page=0, x=240.29998779296875, y=673.7000122070312, oldSize=9.899999618530273, size=9.9,
                width=34.697540283203125, maxWidth=92.1, rotate=False, center=True, middle=False, red=False),
    "M36": dict(page=0, x=186.29998779296875, y=416.29998779296875, oldSize=9.899999618530273, size=9.9,
                width=22.000869750976562, maxWidth=24.6, rotate=False, center=False, middle=False, red=False),
    "A80": dict(page=1, x=46.1099853515625, y=547.0700073242188, oldSize=10.440000534057617, size=10.8,
                width=35.088836669921875, maxWidth=50.84, rotate=True, center=True, middle=True, red=False,
                cell=[30.45, 55.68, 250.56, 305.37]),
    "L74": dict(page=1, x=183.5699462890625, y=651.469970703125, oldSize=6.960000038146973, size=12.6,
                width=21.07489013671875, maxWidth=22.22, rotate=True, center=True, middle=True, red=True,
                cell=[174.0, 186.18, 167.04, 194.01]),
    "L65": dict(page=1, x=182.70001220703125, y=758.47998046875, oldSize=9.0, size=9.0, width=29.38860321044922,
                maxWidth=50.84, rotate=True, center=True, middle=True, red=True, cell=[174.0, 186.18, 41.76, 96.57]),
    "L88": dict(page=1, x=183.5699462890625, y=456.5899963378906, oldSize=6.960000038146973, size=12.6,
                width=21.07489013671875, maxWidth=22.22, rotate=True, center=True, middle=True, red=True,
                cell=[174.0, 186.18, 361.92, 388.89]),
}

# Page 1, the readings table: workbook rows and their cells.
READING_ROWS = [65, 69, 74, 76, 78, 80, 82, 84, 86, 88, 90, 94, 96, 98, 100, 102, 104, 106, 108, 110, 113, 116]
READINGS_END = 119  # the readings table ends with row 118 (print area to row 119)
SUMMARY_ROWS = {"B65": 68, "B68": 71, "B71": 80}  # reference -> the row after it
RANGE_ROWS = [80, 88, 93, 97, 101, 105, 109]  # A<row> (min) and C<row> (max), four rows each
COLUMN_X = {"A": (30.45, 55.68), "B": (30.45, 170.0), "C": (55.68, 170.0), "L": (174.0, 186.18)}
FURTHER_COLUMNS = 20
FURTHER_STEP = 13.5


def page1_row_top(row):
    return 41.76 + (row - 65) * 13.92


def page1_cell(letters, row, next_row):
    left, right = COLUMN_X[letters]
    top = page1_row_top(row)
    bottom = page1_row_top(next_row) - 0.87
    return [left, right, round(top, 2), round(bottom, 2)]


def page1_cells():
    """reference -> (cell, red)"""
    cells = {}
    for i, row in enumerate(READING_ROWS):
        nxt = READING_ROWS[i + 1] if i + 1 < len(READING_ROWS) else READINGS_END
        cells[f"L{row}"] = (page1_cell("L", row, nxt), True)
    for ref, nxt in SUMMARY_ROWS.items():
        letters, row = split_ref(ref)
        cells[ref] = (page1_cell(letters, row, nxt), False)
    for row in RANGE_ROWS:
        nxt = row + 4
        cells[f"A{row}"] = (page1_cell("A", row, nxt), False)
        cells[f"C{row}"] = (page1_cell("C", row, nxt), False)
    return cells


def field_map():
    """The 94 entries of the field map, keyed by cell reference."""
    out = {}
    for ref, (span, old, size, center, middle) in PAGE0.items():
        letters, row = split_ref(ref)
        width = span * COL_WIDTH * 0.9 - 3.6
        out[ref] = dict(page=0, x=round(col_left(letters) + 1.8, 4), y=round(baseline(row), 4), oldSize=old,
                        size=size, width=round(width, 4), maxWidth=round(width, 4), rotate=False, center=center,
                        middle=middle, red=False)
    for ref, (cell, red) in page1_cells().items():
        left, right, top, bottom = cell
        height = bottom - top
        small = height < 30
        old = 6.96 if small else 9.0
        size = 12.6 if small and red else (9.0 if red else 10.8)
        width = round(min(height - 5.9, 29.39), 4)
        out[ref] = dict(page=1, x=round(right - 2.61, 4), y=round(PAGE_HEIGHT - bottom + (height - width) / 2, 4),
                        oldSize=old, size=size, width=width, maxWidth=round(height - 4.75, 4), rotate=True,
                        center=True, middle=True, red=red, cell=cell)
    for ref, entry in TELLING.items():
        out[ref] = dict(entry)
    assert len(out) == 94, len(out)
    return dict(sorted(out.items()))


# ---- Cell bindings ------------------------------------------------------------------------------------------
# Printed cell -> the saisie-row column it shows (the source workbook's formulas over its "saisie" row 6).
ONE_COLUMN = {
    "I4": "G", "R4": "H", "I5": "C", "I9": "CK", "X9": "I", "AF9": "J", "N10": "F", "AH10": "P", "R11": "U",
    "AA11": "V", "AB11": "S", "O12": "Q", "O14": "N", "J19": "W", "V19": "Z", "J20": "X", "V20": "AA", "B21": "BE",
    "J21": "Y", "V21": "AB", "AF21": "BA", "B22": "BF", "AF22": "BB", "B23": "BC", "D23": "BD", "AF23": "AY",
    "AH23": "AZ", "Q26": "BY", "Q27": "BZ", "Q28": "CA", "Q29": "CB", "Q30": "CC", "Q31": "CD", "N34": "AE",
    "W35": "AC", "Y36": "AD", "AK40": "AF", "AK41": "AG", "AD42": "BM", "AK42": "AH", "AK43": "AI", "AE44": "BN",
    "AE45": "BO", "A48": "BG", "AC49": "BI", "G53": "BP", "K55": "BQ", "K56": "BR", "R59": "BS", "S60": "BT",
    "H61": "AL", "B65": "CI", "B68": "CH", "B71": "CG", "A80": "BK", "C80": "BL", "A88": "AW", "C88": "AX",
    "A93": "AU", "C93": "AV", "A97": "AS", "C97": "AT", "A101": "AQ", "C101": "AR", "A105": "AO", "C105": "AP",
    "A109": "AM", "C109": "AN",
}
INPUT_CELLS = {
    "M36": "receptionStabilisation", "L65": "visaAgent", "L69": "notes", "L74": "checkBurntJoint",
    "L76": "checkBrokenRail", "L78": "checkRailSurface", "L80": "checkConnections", "L82": "checkShunt",
    "L84": "safetyVisitType", "L86": "controlType", "L88": "maintenanceType", "L90": "measured_cadence",
    "L94": "measured_u2", "L96": "measured_u1", "L98": "measured_uvrMinus", "L100": "measured_uvrPlus",
    "L102": "measured_uveMinus", "L104": "measured_uvePlus", "L106": "uem", "L108": "ual",
    "L110": "weatherHumidity", "L113": "weatherTemperature", "L116": "entryDate",
}


def bindings():
    """The 94 members of the cell binding map: 71 bound to saisie columns (with the source formula, which
    nothing reads) and 23 bound to an input."""
    out = {}
    for cell, col in ONE_COLUMN.items():
        out[cell] = {"columns": [col], "formula": f'IF(saisie!G6="","",IF(saisie!{col}6="","",saisie!{col}6))'}
    out["AE4"] = {"columns": ["D", "E"], "formula": 'IF(saisie!G6="","",saisie!D6&" - "&saisie!E6)'}
    out["AK23"] = {"columns": ["AJ", "O"],
                   "formula": 'IF(saisie!G6="","",IF(saisie!AJ6="","",saisie!AJ6&IF(saisie!O6="Birail"," spires","")))'}
    out["U54"] = {"columns": ["G"], "formula": 'IF(saisie!G6="","","RV "&saisie!G6)'}
    for cell, name in INPUT_CELLS.items():
        out[cell] = {"input": name}
    assert len(out) == 94 and sum("input" in v for v in out.values()) == 23
    return dict(sorted(out.items()))


# Terminal points of the BET and RUTA units on the drawing grid: (col, colOff, row, rowOff), EMU offsets.
BET_TERMINALS = {"C+": (30, 118440, 38, 0), "1": (33, 175500, 39, 100800), "2": (33, 175500, 40, 100800),
                 "3": (33, 175500, 41, 100800), "4": (33, 175500, 42, 100800), "5": (33, 175500, 43, 100800),
                 "6": (33, 175500, 44, 100800), "X": (28, 76140, 45, 185000), "P1": (30, 71280, 45, 185000),
                 "P2": (32, 93060, 45, 185000)}
RUTA_TERMINALS = {"F": (1, 172620, 50, 78660), "F1": (1, 172620, 51, 78660), "F2": (1, 172620, 52, 78660),
                  "F3": (1, 172620, 53, 78660), "F4": (1, 172620, 54, 78660), "V": (4, 173520, 57, 181450),
                  "1": (6, 75780, 57, 181450), "2": (7, 165960, 57, 181450), "3": (9, 94500, 57, 181450),
                  "4": (10, 175680, 57, 181450), "5": (12, 74700, 57, 181450), "6": (13, 169380, 57, 181450)}


def anchor_point(col, col_off, row, row_off):
    """A drawing-grid point on the PDF form (points, y upwards), as the renderer maps its connectors."""
    return (col * 13.5 + 20.7 + col_off / 12700 * 0.9, PAGE_HEIGHT - ((row - 3) * 11.7 + 41.4 + row_off / 12700 * 0.9))
