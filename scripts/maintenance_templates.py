#!/usr/bin/env python3
"""Generates the workbook templates of the maintenance sheets and their descriptors.

The maker's Excel forms are not available: these workbooks are our own layout of the cells that the
page builders fill (the addresses are fixed by the builders; labels and sizes are ours). Text that only
the official form could give is written "à compléter". Each descriptor is derived from the saved
workbook, so that a descriptor always matches its workbook.

    python3 scripts/maintenance_templates.py        # rewrites web/public/maintenance/ and the descriptors

Needs python3-openpyxl, python3-pil, fonts-crosextra-carlito and fonts-liberation2 (Debian).
"""
import io
from copy import copy
import json
import re
import struct
import sys
import zipfile
import zlib
import xml.etree.ElementTree as ET
from pathlib import Path

from openpyxl import Workbook, load_workbook
from openpyxl.drawing.image import Image
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.utils import get_column_letter, range_boundaries
from openpyxl.worksheet.properties import PageSetupProperties

ROOT = Path(__file__).resolve().parent.parent
XLSX_DIR = ROOT / "web" / "public" / "maintenance"
DESC_DIR = ROOT / "web" / "src" / "maintenance" / "templates"
TODO = "à compléter"

THIN = Side(style="thin", color="000000")
FRAME = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
GREY = PatternFill("solid", fgColor="D9E1F2")


def logo_png(width=180, height=60):
    """A light frame marking where the logo goes (replaced by the chosen logo on export)."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            edge = x < 2 or y < 2 or x >= width - 2 or y >= height - 2
            row += bytes((150, 150, 150) if edge else (242, 242, 242))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


class Form:
    """A worksheet being laid out: labels, value cells, merges and frames."""

    def __init__(self, wb, title, area, widths, landscape, margins_pt, default_height=15):
        self.ws = wb.create_sheet(title)
        self.area = area
        min_col, min_row, max_col, max_row = range_boundaries(area)
        for c in range(min_col, max_col + 1):
            self.ws.column_dimensions[get_column_letter(c)].width = widths(c)
        for r in range(min_row, max_row + 1):
            self.ws.row_dimensions[r].height = default_height
        self.ws.print_area = area
        self.ws.page_setup.paperSize = 9
        self.ws.page_setup.orientation = "landscape" if landscape else "portrait"
        self.ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)
        self.ws.page_setup.fitToWidth = 1
        self.ws.page_setup.fitToHeight = 0
        left, top, right, bottom = (m / 72 for m in margins_pt)
        self.ws.page_margins.left, self.ws.page_margins.top = left, top
        self.ws.page_margins.right, self.ws.page_margins.bottom = right, bottom

    def put(self, ref, value=None, size=9, bold=False, frame=True, fill=None, h="left", wrap=True, merge=None,
            fmt=None, italic=False):
        cell = self.ws[ref]
        if value is not None:
            cell.value = value
        cell.font = Font(name="Calibri", size=size, bold=bold, italic=italic)
        cell.alignment = Alignment(horizontal=h, vertical="center", wrap_text=wrap)
        if fill:
            cell.fill = fill
        if fmt:
            cell.number_format = fmt
        if merge:
            self.ws.merge_cells(f"{ref}:{merge}")
        if frame:
            min_col, min_row, max_col, max_row = range_boundaries(f"{ref}:{merge or ref}")
            for r in range(min_row, max_row + 1):
                for c in range(min_col, max_col + 1):
                    other = self.ws.cell(r, c)
                    other.border = FRAME
                    if other.coordinate != ref:
                        other.font = copy(cell.font)
                        other.alignment = copy(cell.alignment)
                        if fill:
                            other.fill = fill

    def label(self, ref, text, merge=None, size=9, **kw):
        self.put(ref, text, size=size, bold=True, fill=GREY, merge=merge, **kw)

    def value(self, ref, merge=None, size=9, h="left", **kw):
        self.put(ref, None, size=size, merge=merge, h=h, **kw)

    def logo(self, anchor, width, height):
        picture = Image(io.BytesIO(logo_png()))
        picture.width, picture.height = width, height
        self.ws.add_image(picture, anchor)

    def heights(self, rows, height):
        for r in rows:
            self.ws.row_dimensions[r].height = height


def isolement():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "Feuil1", "A1:U165", lambda c: 5.5 if c <= 9 else 6.2, False, (18, 54, 18, 54))
    f.put("A1", "Fiche de maintenance de l’isolement", size=14, bold=True, frame=False, merge="P2", h="center")
    f.put("A3", "MT00494", size=8, frame=False, merge="D3")
    f.logo("R1", 96, 40)
    f.label("A4", "Ligne :", merge="G4")
    f.value("H4", merge="M4")
    f.label("N4", "Lieu :")
    f.value("O4", merge="U4")
    f.label("A6", "Date (et heure)", merge="I7")
    f.label("A8", "Conditions météo (S – P – C – T – F)", merge="I8")
    f.label("A9", "Appareil de mesure", merge="I9")
    f.heights([6, 7], 13)
    for col in range(10, 22):
        letter = get_column_letter(col)
        f.value(f"{letter}6", merge=f"{letter}7", size=8, h="center")
        f.value(f"{letter}8", size=8, h="center")
        f.value(f"{letter}9", size=8, h="center")
        f.value(f"{letter}10", size=8, h="center")
    f.label("A10", "Circuit", merge="D10", size=8)
    f.label("E10", "Périodicité", size=7)
    f.label("F10", "Valeur minimale admissible (MΩ)", merge="G10", size=7)
    f.label("H10", "Bornes", merge="I10", size=8)
    f.ws.row_dimensions[10].height = 30
    for k in range(10):
        r = 11 + 3 * k
        f.value(f"A{r}", merge=f"D{r + 2}", size=8)
        f.value(f"E{r}", merge=f"E{r + 2}", size=8, h="center")
        f.value(f"F{r}", merge=f"G{r + 2}", size=8, h="center")
        f.value(f"H{r}", merge=f"I{r + 2}", size=8)
        for col in range(10, 22):
            letter = get_column_letter(col)
            f.value(f"{letter}{r}", merge=f"{letter}{r + 2}", size=8, h="center")
    for r, text in zip(range(41, 46), ["Protections MT08045", "Traitement raticide", "Présence de rongeurs",
                                       "Nature (M – KLE – VS – MES)", "Nom de l’agent"]):
        f.label(f"A{r}", text, merge=f"I{r}", size=8)
        for col in range(10, 22):
            f.value(f"{get_column_letter(col)}{r}", size=8, h="center")
    f.label("A47", "Observations", merge="U47")
    for r in range(48, 54):
        f.value(f"A{r}", merge=f"B{r}", size=8, h="center")
        f.value(f"C{r}", merge=f"K{r}", size=8)
        f.value(f"L{r}", merge=f"M{r}", size=8, h="center")
        f.value(f"N{r}", merge=f"U{r}", size=8)
    f.put("A55", "Rayer la mention inutile.", size=8, italic=True, frame=False, merge="U55")
    f.put("A57", f"Renvois et mentions réglementaires du formulaire : {TODO}", size=8, frame=False, merge="U60")
    f.put("A63", "Consignes de mesure de l’isolement", size=12, bold=True, frame=False, merge="U64", h="center")
    f.put("A66", f"Texte et schémas des consignes : {TODO}", size=10, frame=False, merge="U70")
    f.ws.row_breaks.append(__import__("openpyxl").worksheet.pagebreak.Break(id=62))
    return wb


def terre():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "CAI 26", "A1:N54", lambda c: 14 if c <= 3 else 11, True, (0, 0, 0, 0))
    f.put("A1", "Réseau ou prise de terre – fiche de maintenance", size=14, bold=True, frame=False, merge="K2",
          h="center")
    f.put("A3", "0.018.6431 · MT00415 · IN00415", size=8, frame=False, merge="F3")
    f.logo("L1", 110, 40)
    f.value("B4", merge="F4", frame=False)
    f.label("A4", "Installation")
    f.value("G4", merge="N4", size=8)
    f.ws.row_dimensions[4].height = 48
    f.label("A5", "Vérifications et mesures", merge="N5")
    labels = {6: "Date", 7: "Continuité CdTE", 8: "Ceinturage d’équipotentialité", 9: "Liaisons équipotentielles",
              10: "Mesures", 11: "Résistance de la prise établie", 19: "Résistance de la terre globale",
              20: "Tendance climatique (S – H – G – T)", 21: "Nature et observations", 22: "Appareil et méthode",
              23: "Nom de l’agent"}
    for r in range(6, 24):
        f.label(f"A{r}", labels.get(r, f"{TODO}" if 12 <= r <= 18 else ""), merge=f"C{r}", size=8)
        for col in range(4, 15):
            f.value(f"{get_column_letter(col)}{r}", size=8, h="center")
    f.heights([21], 30)
    f.label("A27", "Croquis d’implantation", merge="G27")
    f.label("H27", "Recommandations de vérification", merge="N27")
    f.value("A28", merge="G54")
    f.put("H28", f"Texte des recommandations : {TODO}", size=9, merge="N54")
    f.ws.row_breaks.append(__import__("openpyxl").worksheet.pagebreak.Break(id=26))
    return wb


def terre_identification():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "Feuil1", "A1:AB67", lambda c: 3.2, False, (0, 25.51, 0, 25.51))
    f.put("A1", "Réseau ou prise de terre – fiche d’identification, de vérification et de maintenance", size=13,
          bold=True, frame=False, merge="U3", h="center")
    f.put("A5", "0.018.6431 · MT00415 · IN00415", size=8, frame=False, merge="L5")
    f.logo("W1", 90, 40)
    f.label("A11", "Identification", merge="AB11")
    f.label("A13", "Ligne de :", merge="F13")
    f.value("G13", merge="M13")
    f.label("N13", "à :")
    f.value("O13", merge="AB13")
    f.label("A15", "Installation :", merge="I15")
    f.value("J15", merge="S15")
    f.label("T15", "Voie :")
    f.value("U15", merge="V15")
    f.label("W15", "PK :")
    f.value("X15", merge="AB15")
    rows = [("A17", "M17", "N17", "Repérage"),
            ("A20", "J20", "K20", "Désignation de l’installation (S – T – EE – C – S + T)"),
            ("A22", "N22", "O22", "Valeur maximale admise de la résistance"),
            ("A24", "G24", "H24", "Périodicité des vérifications"),
            ("A26", "F26", "G26", "Mise en service"),
            ("A28", "C28", "D28", "Constitution"),
            ("A29", "P29", "Q29", "Résistance initiale de la prise établie"),
            ("A31", "M31", "N31", "Résistance initiale de la prise globale (Ω)"),
            ("A33", "G33", "H33", "Modifications"),
            ("A35", "O35", "P35", "Résistance globale après modification (Ω)")]
    for start, end, cell, text in rows:
        f.label(start, text, merge=end, size=8)
        f.value(cell, merge=f"AB{cell[1:] if cell[1].isdigit() else cell[2:]}", size=9,
                fmt="dd/mm/yyyy" if cell == "G26" else None)
    f.label("A38", "Vérifications périodiques", merge="AB38")
    for first, (a, d, g, j) in ((0, ("A", "D", "G", "J")), (1, ("O", "R", "U", "X"))):
        ends = ("C", "F", "I", "N") if first == 0 else ("Q", "T", "W", "AB")
        for col, end, text in zip((a, d, g, j), ends, ("Date", "Prise établie", "Terre globale", "Agent")):
            f.label(f"{col}39", text, merge=f"{end}40", size=8, h="center")
            for r in range(41, 51):
                f.value(f"{col}{r}", merge=f"{end}{r}", size=8, h="center")
    f.put("A53", f"Prescriptions de vérification du formulaire : {TODO}", size=8, frame=False, merge="AB60")
    f.label("A64", "Croquis d’implantation :", merge="I64", size=8)
    f.value("J64", merge="AB64")
    return wb


# ---------------------------------------------------------------- descriptor

def pt_width(chars):
    # Excel column width (characters of the default font) to points, as the workbook displays it.
    return round((int(chars * 7 + 5)) * 0.75, 2)


def colour(c):
    if c is None or c.type != "rgb" or not isinstance(c.rgb, str):
        return None
    return c.rgb[-6:].upper()


def style_of(cell):
    font = cell.font
    s = {"font": {"sz": float(font.sz or 11), "n": font.name or "Calibri"}}
    if font.b:
        s["font"]["b"] = True
    if font.i:
        s["font"]["i"] = True
    if font.strike:
        s["font"]["s"] = True
    c = colour(font.color)
    if c and c != "000000":
        s["font"]["c"] = c
    if cell.fill is not None and cell.fill.fill_type == "solid":
        fc = colour(cell.fill.fgColor)
        if fc:
            s["fill"] = fc
    border = {}
    for side, key in ((cell.border.left, "l"), (cell.border.right, "r"), (cell.border.top, "t"),
                      (cell.border.bottom, "b")):
        if side is not None and side.style:
            border[key] = [side.style, colour(side.color) or "000000"]
    if border:
        s["border"] = border
    al = {}
    if cell.alignment.horizontal:
        al["h"] = cell.alignment.horizontal
    if cell.alignment.vertical:
        al["v"] = cell.alignment.vertical
    if cell.alignment.wrap_text:
        al["wrap"] = True
    if al:
        s["al"] = al
    fmt = cell.number_format
    if fmt and fmt != "General":
        s["fmt"] = fmt
        if re.search(r"[dmy]", re.sub(r'"[^"]*"', "", fmt), re.I):
            s["date"] = True
    return s


NS = {"xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
      "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}


def drawings_of(path, sheet_index, col_edges, row_edges):
    """Pictures of a worksheet, read from its drawing part: box in points from the area's corner."""
    out, media = [], {}
    with zipfile.ZipFile(path) as z:
        rels_name = f"xl/worksheets/_rels/sheet{sheet_index + 1}.xml.rels"
        if rels_name not in z.namelist():
            return out, media
        rels = ET.fromstring(z.read(rels_name))
        drawing = next((r.get("Target") for r in rels if r.get("Type", "").endswith("/drawing")), None)
        if not drawing:
            return out, media
        dpath = "xl/drawings/" + drawing.split("/")[-1]
        drels = ET.fromstring(z.read(dpath.replace("drawings/", "drawings/_rels/") + ".rels"))
        targets = {r.get("Id"): "xl/media/" + r.get("Target").split("/")[-1] for r in drels}
        root = ET.fromstring(z.read(dpath))
        for anchor in root:
            pic = anchor.find("xdr:pic", NS)
            frm = anchor.find("xdr:from", NS)
            ext = anchor.find("xdr:ext", NS)
            if pic is None or frm is None:
                continue
            col = int(frm.find("xdr:col", NS).text)
            row = int(frm.find("xdr:row", NS).text)
            x = col_edges[col] + int(frm.find("xdr:colOff", NS).text) / 12700
            y = row_edges[row] + int(frm.find("xdr:rowOff", NS).text) / 12700
            if ext is None:
                to = anchor.find("xdr:to", NS)
                w = col_edges[int(to.find("xdr:col", NS).text)] - x
                h = row_edges[int(to.find("xdr:row", NS).text)] - y
            else:
                w, h = int(ext.get("cx")) / 12700, int(ext.get("cy")) / 12700
            blip = pic.find(".//a:blip", NS)
            src = targets[blip.get("{%s}embed" % NS["r"])]
            out.append({"x": round(x, 2), "y": round(y, 2), "w": round(w, 2), "h": round(h, 2), "k": "img",
                        "src": src})
            import base64
            media[src] = "data:image/png;base64," + base64.b64encode(z.read(src)).decode()
    return out, media


def descriptor(name, path):
    wb = load_workbook(path)
    styles, index = [], {}
    sheets, media = [], {}
    for sheet_index, ws in enumerate(wb.worksheets):
        area = ws.print_area[0] if isinstance(ws.print_area, list) else ws.print_area
        area = area.split("!")[-1].replace("$", "")
        min_col, min_row, max_col, max_row = range_boundaries(area)
        cols = [pt_width(ws.column_dimensions[get_column_letter(c)].width or 8.43)
                for c in range(min_col, max_col + 1)]
        rows = [float(ws.row_dimensions[r].height or 15) for r in range(min_row, max_row + 1)]
        merges = [[m.min_row - 1, m.min_col - 1, m.max_row - 1, m.max_col - 1] for m in ws.merged_cells.ranges]
        cells = []
        for row in ws.iter_rows(min_row=min_row, max_row=max_row, min_col=min_col, max_col=max_col):
            for cell in row:
                if not cell.has_style and cell.value is None:
                    continue
                key = json.dumps(style_of(cell), sort_keys=True, ensure_ascii=False)
                if key not in index:
                    index[key] = len(styles)
                    styles.append(json.loads(key))
                entry = [cell.row - 1, cell.column - 1, index[key]]
                if cell.value is not None:
                    entry.append(cell.value)
                cells.append(entry)
        # Column and row edges from column 0 / row 0, for the drawings' anchors.
        col_edges = [0.0] * (max_col + 2)
        for c in range(min_col, max_col + 1):
            col_edges[c] = col_edges[c - 1] + cols[c - min_col]
        row_edges = [0.0] * (max_row + 2)
        for r in range(min_row, max_row + 1):
            row_edges[r] = row_edges[r - 1] + rows[r - min_row]
        drawings, pictures = drawings_of(path, sheet_index, col_edges, row_edges)
        media.update(pictures)
        m = ws.page_margins
        sheets.append({
            "name": ws.title,
            "area": [min_row, min_col, max_row, max_col],
            "cols": cols,
            "rows": rows,
            "merges": merges,
            "cells": cells,
            "breaks": [b.id for b in ws.row_breaks.brk],
            "page": {"orientation": ws.page_setup.orientation or "portrait",
                     "paper": int(ws.page_setup.paperSize or 9), "scale": 100,
                     "margins": [round(v * 72, 2) for v in (m.left, m.top, m.right, m.bottom)]},
            "drawings": drawings,
        })
    return {"source": f"{name}.xlsx", "sheets": sheets, "media": media, "styles": styles}


FONTS = [("/usr/share/fonts/truetype/crosextra", f"Carlito-{s}.ttf") for s in ("Regular", "Bold", "Italic", "BoldItalic")] + [
    ("/usr/share/fonts/truetype/liberation2", f"LiberationSans-{s}.ttf") for s in ("Regular", "Bold", "Italic", "BoldItalic")]


def main():
    # The open fonts the printed forms use (Debian fonts-crosextra-carlito and fonts-liberation2).
    fonts = ROOT / "web" / "public" / "fonts"
    fonts.mkdir(parents=True, exist_ok=True)
    for folder, name in FONTS:
        (fonts / name).write_bytes((Path(folder) / name).read_bytes())
    XLSX_DIR.mkdir(parents=True, exist_ok=True)
    DESC_DIR.mkdir(parents=True, exist_ok=True)
    for name, build in (("isolement", isolement), ("terre", terre), ("terre-identification", terre_identification)):
        path = XLSX_DIR / f"{name}.xlsx"
        build().save(path)
        (DESC_DIR / f"{name}.json").write_text(
            json.dumps(descriptor(name, path), ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")
        print(f"{path.relative_to(ROOT)} and its descriptor", file=sys.stderr)


if __name__ == "__main__":
    main()
