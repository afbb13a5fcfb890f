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

    def __init__(self, wb, title, area, widths, landscape, margins_pt, default_height=15, paper=9, font="Calibri"):
        self.font = font
        self.ws = wb.create_sheet(title)
        self.area = area
        min_col, min_row, max_col, max_row = range_boundaries(area)
        for c in range(min_col, max_col + 1):
            self.ws.column_dimensions[get_column_letter(c)].width = widths(c)
        for r in range(min_row, max_row + 1):
            self.ws.row_dimensions[r].height = default_height
        self.ws.print_area = area
        self.ws.page_setup.paperSize = paper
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
        cell.font = Font(name=self.font, size=size, bold=bold, italic=italic)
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


EARTH_BLOCK = [{"t": "Ligne de : … à : …\n", "sz": 8, "n": "Calibri"},
               {"t": "Particularités de l’installation : …", "sz": 8, "n": "Calibri"}]
EARTH_BLOCK_TEXT = "".join(r["t"] for r in EARTH_BLOCK)


def rich_cells(name, desc):
    """Cells the descriptor holds as rich text (openpyxl writes them as plain text of the same characters)."""
    if name != "terre":
        return
    for sheet in desc["sheets"]:
        if sheet["name"] != "CAI 26":
            continue
        for cell in sheet["cells"]:
            if cell[0] == 3 and cell[1] == 1 and len(cell) > 3 and cell[3] == EARTH_BLOCK_TEXT:
                cell[3] = EARTH_BLOCK


def terre():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "CAI 26", "A1:N54", lambda c: 14 if c <= 3 else 11, True, (0, 0, 0, 0))
    f.put("A1", "Réseau ou prise de terre – fiche de maintenance", size=14, bold=True, frame=False, merge="K2",
          h="center")
    f.put("A3", "0.018.6431 · MT00415 · IN00415", size=8, frame=False, merge="F3")
    f.logo("L1", 110, 40)
    # The line, the poste, its particularities and the admitted maximum of the global earth: the page builder
    # fills this block when it finds it (rich text in the descriptor, see EARTH_BLOCK).
    f.put("B4", EARTH_BLOCK_TEXT, size=8, frame=False, merge="F4")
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


# ---------------------------------------------------------------- track circuits

def letters(col):
    return get_column_letter(col)


def col_of(ref):
    return range_boundaries(ref)[0]


def row_of(ref):
    return range_boundaries(ref)[1]


def shift(ref, cols=0, rows=0):
    return f"{letters(col_of(ref) + cols)}{row_of(ref) + rows}"


A3 = 8


def cdv_um71():
    wb = Workbook()
    wb.remove(wb.active)
    narrow = lambda c: 1.15
    f = Form(wb, "Fiche de réglages", "A1:CC115", narrow, False, (18, 18, 18, 18), default_height=10, paper=A3)
    lab = lambda ref, end, text, size=6: f.label(ref, text, merge=end, size=size)
    val = lambda ref, end, size=7, **kw: f.value(ref, merge=end, size=size, h="center", **kw)
    f.logo("A1", 90, 36)
    f.put("K1", "Fiche de maintenance circuit de voie UM71 C SEI 430 – fiche de réglages", size=12, bold=True,
          frame=False, merge="BB2", h="center")
    f.put("K3", "Sy 0.018.9764", size=7, frame=False, merge="AD3")
    lab("BC1", "BI2", "Zone")
    val("BJ1", "BR2", size=9, bold=True)
    lab("BN3", "BT4", "Longueur (m)")
    val("BU3", "CC4")
    lab("A6", "D7", "Ligne")
    val("E6", "I7")
    lab("J6", "L7", "N°")
    val("M6", "Q7")
    val("S6", "AP7")
    lab("A8", "G9", "Voie")
    val("H8", "K9")
    lab("L8", "X9", "Électrification")
    val("Y8", "AK9")
    lab("AL8", "AQ9", "Centre")
    val("AR8", "BI9")
    lab("BJ8", "BT9", "Fréquence (Hz)")
    val("BU8", "CC9")
    lab("A11", "AH12", "Terminaisons", 7)
    lab("AI11", "CC11", "Liaisons extérieures", 7)
    for ref, end, text in (("AI12", "AR13", "km"), ("AS12", "BD13", "Type"), ("BE12", "BR13", "Série et numéro"),
                           ("BS12", "CC13", "Accord")):
        lab(ref, end, text)
    for r in (14, 16, 18):
        for a, b in (("AI", "AR"), ("AS", "BD"), ("BE", "BR"), ("BS", "CC")):
            val(f"{a}{r}", f"{b}{r + 1}")
    lab("A15", "E16", "Extr. 1 : km")
    val("F15", "M16")
    lab("N15", "U16", "Extr. 2 : km")
    val("V15", "AC16")
    for ref, end, text in (("A21", "C22", "Câble 1 (m)"), ("I21", "J22", "LF1"), ("P21", "S22", "Câble 2 (m)"),
                           ("Y21", "Z22", "LF2"), ("U24", "Z25", "Shunt d’essai"), ("A26", "G27", "Particularités")):
        lab(ref, end, text, 5)
    for ref, end in (("D21", "H22"), ("K21", "O22"), ("T21", "X22"), ("AA21", "AE22"), ("AA24", "AE25")):
        val(ref, end)
    val("H26", "AH27")
    lab("AI29", "AS30", "Compensation", 7)
    for ref, end, text in (("AT27", "AX28", "Nc"), ("AY27", "BI28", "Pas (m)"), ("BJ27", "BS28", "Demi-pas 1 (m)"),
                           ("BT27", "CC28", "Demi-pas 2 (m)")):
        lab(ref, end, text)
    for ref, end in (("AT29", "AX30"), ("AY29", "BI30"), ("BJ29", "BS30"), ("BT29", "CC30")):
        val(ref, end)
    lab("A32", "CC33", "Éléments constitutifs", 7)
    elements = [("I", "N", "Émetteur"), ("O", "U", "LF1"), ("V", "Z", "TAd1"), ("AA", "AF", "Bloc accord 1"),
                ("AG", "AM", "DB1"), ("AN", "AR", "Terminaison 1"), ("AS", "AX", "Terminaison 2"), ("AY", "BD", "DB2"),
                ("BE", "BJ", "Bloc accord 2"), ("BK", "BO", "TAd2"), ("BP", "BT", "LF2"), ("BU", "CC", "Récepteur")]
    lab("A34", "H35", "Élément")
    for a, b, text in elements:
        lab(f"{a}34", f"{b}35", text, 5)
        for r in (36, 38, 40):
            val(f"{a}{r}", f"{b}{r + 1}", 6)
    lab("A36", "H37", "Lettres de série", 5)
    lab("A38", "H39", "N° de fabrication", 5)
    lab("A40", "H41", "Mise en service", 5)
    lab("A43", "O44", "Réglage CEC P2", 7)
    lab("Q43", "AF44", "Réglage LF P2", 7)
    lab("BH43", "BW44", "Réglage LF P2R", 7)
    lab("BY43", "CC44", "Réglage CRR P2", 7)
    for ref, end, text in (("A47", "E48", "Fréquence"), ("F47", "J48", "Adresse"), ("K47", "O48", "KEM"),
                           ("Q47", "X48", "LF ="), ("S49", "V50", "L (mH)"), ("W49", "AF50", "Straps"),
                           ("BH47", "BI48", "LF ="), ("BH49", "BQ50", "Straps"), ("BT49", "BW50", "L (mH)"),
                           ("BY47", "CC48", "KRV")):
        lab(ref, end, text, 5)
    for ref, end in (("A49", "E50"), ("F49", "J50"), ("K49", "O50"), ("Y47", "AF48"), ("BJ47", "BQ48"),
                     ("BY49", "CC50"), ("S51", "V58"), ("BT51", "BW58")):
        val(ref, end)
    # Strap pairs: two cells joined by "à".
    pairs = [("A", "B", "C", "D", "E"), ("F", "G", "H", "I", "J"), ("K", "L", "M", "N", "O"), ("W", "X", "Y", "Z", "AA"),
             ("AB", "AC", "AD", "AE", "AF"), ("BH", "BI", "BJ", "BK", "BL"), ("BM", "BN", "BO", "BP", "BQ"),
             ("BY", "BZ", "CA", "CB", "CC")]
    for r in (51, 53, 55, 57):
        for a1, a2, sep, b1, b2 in pairs:
            val(f"{a1}{r}", f"{a2}{r + 1}", 6)
            f.put(f"{sep}{r}", "à", size=5, merge=f"{sep}{r + 1}", h="center")
            val(f"{b1}{r}", f"{b2}{r + 1}", 6)
    f.put("AH45", f"Repérage des straps sur les équipements : {TODO}", size=6, merge="BF58", h="center")
    lab("A61", "CC62", "Outil de réglage", 7)
    lab("A63", "AE64", "Référence")
    val("AF63", "AX64")
    lab("AY63", "BE64", "Version")
    val("BF63", "BJ64")
    lab("BK63", "BQ64", "Date")
    val("BR63", "BX64", fmt="dd/mm/yyyy")
    lab("A66", "CC67", "Synoptique du circuit de voie", 7)
    lab("A69", "H70", "Demi-pas ext. 1 (m)", 5)
    val("I69", "L70")
    val("O69", "S70")
    lab("T69", "Z70", "Pas (m)", 5)
    lab("BK69", "BR70", "Demi-pas ext. 2 (m)", 5)
    val("BS69", "BW70")
    rail = Side(style="medium", color="000000")
    for r in (77, 85):
        for c in range(5, 78):
            f.ws.cell(r, c).border = Border(bottom=rail)
    f.put("A79", "Extrémité 1", size=6, frame=False, merge="D83", h="center")
    f.put("BZ79", "Extrémité 2", size=6, frame=False, merge="CC83", h="center")
    f.put("Q80", f"Schéma du circuit : {TODO}", size=6, frame=False, merge="BK82", h="center")
    for ref, end, text, vref, vend in (("L91", "Q91", "L (mH)", "R91", "U91"), ("L92", "Q92", "LF", "R92", "U92"),
                                       ("AX91", "BC91", "L (mH)", "BD91", "BG91"), ("AX92", "BC92", "LF", "BD92", "BG92"),
                                       ("L100", "T101", "KRV", "U100", "V101"),
                                       ("BC104", "BJ104", "Adresse", "BK104", "BM104"),
                                       ("BC105", "BI105", "Fréquence", "BJ105", "BM105"),
                                       ("BC106", "BJ106", "KEM", "BK106", "BL106")):
        lab(ref, end, text, 5)
        val(vref, vend, 6)
    f.put("A109", f"Renvois et mentions réglementaires du formulaire : {TODO}", size=7, frame=False, merge="CC112")

    m = Form(wb, "Fiche de mesures", "A1:CD115", narrow, False, (18, 18, 18, 18), default_height=10, paper=A3)
    lab = lambda ref, end, text, size=6: m.label(ref, text, merge=end, size=size)
    val = lambda ref, end, size=7, **kw: m.value(ref, merge=end, size=size, h="center", **kw)
    lab("A1", "N3", "Zone", 7)
    val("A4", "N7", 9, bold=True)
    lab("A8", "C11", "F (Hz)", 5)
    val("D8", "N11", 8)
    m.put("O1", "Fiche de maintenance circuit de voie UM71 C SEI 430 – fiche de mesures", size=11, bold=True,
          frame=False, merge="BV2", h="center")
    lab("O3", "BV3", "Identification zone et repérage")
    blocks = [("O", "S", "T", "AC", ["Émetteur", "Fus. émetteur", "Récepteur", "Fus. récepteur"]),
              ("AD", "AH", "AI", "AR", ["Relais", "Fus. relais", "UBEM", "IBEM"]),
              ("AS", "AW", "AX", "BG", ["UEM", "IEM", "UELF", "URLF"]),
              ("BH", "BL", "BM", "BV", ["UV1V2", "UR1R2", "IBR", ""])]
    for la, lb, va, vb, names in blocks:
        for k, name in enumerate(names):
            r = 4 + 2 * k
            lab(f"{la}{r}", f"{lb}{r + 1}", name, 5)
            val(f"{va}{r}", f"{vb}{r + 1}", 6)
    lab("BW3", "CD6", "Numéro de type", 5)
    val("BW7", "CD11")
    m.put("A13", f"Consignes de mesure : {TODO}", size=7, merge="BF20", h="center")
    lab("BG13", "CD14", "Mesures de référence")
    lab("BG15", "BN16", "")
    lab("BO15", "BS16", "U0 (V~)", 5)
    lab("BT15", "CD16", "UR1R2ADJ (mV~)", 5)
    lab("BG17", "BN18", "Sens 1→2", 5)
    lab("BG19", "BN20", "Sens 2→1", 5)
    for r in (17, 19):
        val(f"BO{r}", f"BS{r + 1}")
        val(f"BT{r}", f"CD{r + 1}")
    m.put("A22", f"Schéma des points de mesure : {TODO}", size=7, merge="CD37", h="center")
    lab("Q39", "AQ40", "Sens 1→2")
    lab("AR39", "BR40", "Sens 2→1")
    columns = [("A", "D", "Date"), ("E", "G", "Météo"), ("H", "J", "UAL V="), ("K", "M", "IBEM A="), ("N", "P", "IBR A=")]
    measures = ["UEM V~", "IEM A~", "UELF V~", "UETAd V~", "UVE V~", "UVR V~", "URTAd V~", "URLF V~", "UR1R2 mV~", "ICC mA~"]
    s12 = [("Q", "S"), ("T", "U"), ("V", "X"), ("Y", "AA"), ("AB", "AC"), ("AD", "AE"), ("AF", "AH"), ("AI", "AK"),
           ("AL", "AN"), ("AO", "AQ")]
    s21 = [("AR", "AT"), ("AU", "AV"), ("AW", "AY"), ("AZ", "BB"), ("BC", "BD"), ("BE", "BF"), ("BG", "BI"),
           ("BJ", "BL"), ("BM", "BO"), ("BP", "BR")]
    columns += [(a, b, name) for (a, b), name in zip(s12, measures)] + [(a, b, name) for (a, b), name in zip(s21, measures)]
    columns += [("BS", "BT", "Shunt"), ("BU", "BV", "Conn."), ("BW", "BX", "Nature"), ("BY", "CD", "Observations – agent")]
    lab("A39", "P40", "")
    lab("BS39", "CD40", "")
    for a, b, name in columns:
        lab(f"{a}41", f"{b}42", name, 4.5)
        for i in range(24):
            r = 43 + 2 * i
            val(f"{a}{r}", f"{b}{r + 1}", 5.5)
    m.put("A92", "Natures : MP maintenance préventive – MC maintenance corrective – KT contrôle – VS visite de sécurité "
          "– ETAL étalonnage", size=7, frame=False, merge="CD93")
    m.put("A95", f"Renvois et mentions réglementaires du formulaire : {TODO}", size=7, frame=False, merge="CD98")
    return wb


class Blocks:
    """Named text blocks of a worksheet: a merged area holding the form's text, where runs of dots mark the
    places of values. The UM 71 CB page builder writes into them by name."""

    def __init__(self, form):
        self.form = form
        self.names = {}

    def add(self, name, ref, end, text, size=8, bold=False, frame=True, h="left", fill=None):
        self.form.put(ref, text, size=size, bold=bold, frame=frame, merge=end if end != ref else None, h=h, fill=fill)
        self.names[name] = ref


def cdv_um71_cb():
    wb = Workbook()
    wb.remove(wb.active)
    # ---- recto: 50 columns, 46 rows of 25 pt on A3 portrait.
    f = Form(wb, "Recto", "A1:AX46", lambda c: 2.35, False, (18, 18, 18, 18), default_height=25, paper=A3,
             font="Arial")
    r = Blocks(f)
    head = lambda ref, end, text: f.label(ref, text, merge=end, size=9)
    f.logo("A1", 80, 46)
    f.put("G1", "Fiche de maintenance circuit de voie type UM 71 CB", size=15, bold=True, frame=False, merge="AR2",
          h="center")
    f.put("AS1", "IN 00657\n(NG EF 5 B 32 n° 3)", size=7, frame=False, merge="AX2", h="right")
    r.add("zone", "A3", "L3", "Zone : ...................")
    r.add("longueur", "M3", "V3", "Longueur du CdV : ............ m")
    r.add("ligne", "W3", "AX3", "Ligne de ................ à ................ · Voie ........ · ................")
    r.add("pi", "A4", "L4", "Prise d’information : avec PI – sans PI")
    f.label("M4", "Centres émission / réception", merge="P5", size=7)
    r.add("centres", "Q4", "V5", "...........", h="center")
    r.add("freq", "W4", "AX4", "Fréquence : .......... Hz · CV-SJB : .......... Hz · Rail : ..........")
    r.add("shunt", "A5", "L5", "Shunt d’essai : 0,15 Ω – 0,25 Ω")
    r.add("isolement", "W5", "AX5", "Isolement kilométrique minimal : .......... Ω·km")
    f.label("A6", "Particularités", merge="E7", size=8)
    r.add("particularites", "F6", "AX7", "")
    head("A8", "AX8", "Liaisons extérieures")
    r.add("em", "A9", "X9", "Sur JES côté émission : Oui – Non")
    r.add("rec", "Y9", "AX9", "Sur JES côté réception : Oui – Non")
    r.add("horsJes", "A10", "AX10", "Hors JES, sur : SV-PMM – CIT – Self (ancienne CI 50Hz)")
    for n in (1, 2, 3):
        row = 10 + n
        r.add(f"liaison{n}Km", f"A{row}", f"L{row}", f"Liaison {n} : km ............")
        r.add(f"liaison{n}Type", f"M{row}", f"AF{row}", "Type et numéro : ..........")
        r.add(f"liaison{n}Kca", f"AG{row}", f"AX{row}", "K_CA éventuel : ..........")
    head("A14", "AX14", "Terminaisons et synoptique")
    r.add("kmRec", "A15", "L15", "Réception : km ..........")
    r.add("synoptique", "M15", "AL15", "Réception ← trait du montage → Émission", frame=False, h="center")
    r.add("kmEm", "AM15", "AX15", "Émission : km ..........")
    r.add("tRecJes", "A16", "L17", "Réception sur JES (boucle, BRB)", h="center")
    r.add("tEmJes", "AM16", "AX17", "Émission sur JES (boucle, TAd)", h="center")
    r.add("tRecJi", "A18", "L19", "Réception sur joint isolant (récepteur)", h="center")
    r.add("tEmJi", "AM18", "AX19", "Émission sur joint isolant (CI, CIT)", h="center")
    rail = Side(style="thick", color="000000")
    for c in range(13, 39):
        f.ws.cell(20, c).border = Border(top=rail, bottom=rail)
    r.add("jesaT", "A20", "L20", "JESA en tension (TAd)", h="center")
    r.add("jesaC", "A21", "L21", "JESA en courant (BIA)", h="center")
    f.label("AM20", "Voies en antenne", merge="AX20", size=8)
    for n, row in ((1, 21), (2, 22)):
        r.add(f"ag{n}", f"AM{row}", f"AP{row}", "Ag n° ......")
        r.add(f"ag{n}Long", f"AQ{row}", f"AT{row}", "...... m")
        r.add(f"ag{n}Km", f"AU{row}", f"AX{row}", "km ......")
    r.add("compensation", "M21", "AL23", "Compensation : ...................", size=7)
    r.add("cables", "A22", "L23", "Câble émission : ........ m\nCâble réception : ........ m", size=7)
    head("A24", "AX24", "Réglages (IN 00657 annexe B2)")
    r.add("fP", "A25", "L25", "fP : faible puissance (M1 à M3)")
    r.add("FP", "M25", "X25", "FP : forte puissance (M1 à M3, M2 à M4, M4 à M5)")
    r.add("kca", "Y25", "AF25", "K_CA = ........")
    r.add("kce", "AG25", "AN25", "K_CE = ........")
    r.add("kcr", "AO25", "AX25", "K_CR = ........")
    r.add("kemBase", "A26", "L26", "KEM de base : ........")
    r.add("kemMaj", "M26", "X26", "Majoration câble : ........")
    r.add("kemTotal", "Y26", "AF26", "KEM = ........")
    r.add("kcAutre", "AG26", "AX26", "K_C (autre) = ........")
    r.add("krvBase", "A27", "L27", "KRV de base : ........")
    r.add("krvMaj", "M27", "X27", "Majorations : ........")
    r.add("krvTotal", "Y27", "AF27", "KRV = ........")
    f.put("AG27", "KRV réduit après réglage particulier : reporté dans KRV", size=7, merge="AX27")
    head("A28", "AX28", "Éléments constitutifs du CdV")
    equipment = [("emetteur", "Émetteur"), ("tadEm", "TAd"), ("svaEm", "SVa"), ("baEm", "BA"),
                 ("citEm", "CIT (émission sur JI)"), ("bia", "BIA"), ("baJi", "BA (réception sur JI)"),
                 ("svaRec", "SVa (réception)"), ("tadJi", "TAd (réception sur JI)"), ("brb", "BRB"),
                 ("recepteur", "Récepteur"), ("citRec", "CIT (réception sur JI)")]
    sjb = [("sjbBia", "BIA"), ("sjbBer", "BER"), ("sjbShr", "ShR"), ("sjbTad", "TAd"), ("sjbRk", "RK")]

    def band(top, rows, label):
        f.label(f"A{top}", label, merge=f"B{top + 2}", size=7)
        for k, (key, name) in enumerate(rows):
            c = 3 + 8 * k
            f.label(f"{letters(c)}{top}", name, merge=f"{letters(c + 7)}{top}", size=7)
            r.add(f"{key}Type", f"{letters(c)}{top + 1}", f"{letters(c + 4)}{top + 2}",
                  "Type : ........\nConstructeur : ........\nN° : ........", size=6)
            r.add(f"{key}Mes", f"{letters(c + 5)}{top + 1}", f"{letters(c + 7)}{top + 2}", "MES : ........", size=6)

    band(29, equipment[:6], "CdV")
    band(32, equipment[6:], "CdV")
    r.add("sjbLabel", "A35", "AX35", "Éléments constitutifs du CV-SJB (JESA)", size=9, bold=True, fill=GREY)
    band(36, sjb, "CV-SJB")
    f.put("A40", f"Renvois et mentions réglementaires du formulaire : {TODO}", size=8, frame=False, merge="AX42")
    f.put("A44", "Trait rouge : chemin des terminaisons retenues. LT : liaison extérieure, au km indiqué.", size=7,
          frame=False, merge="AX45")

    # ---- verso: 76 columns of 10,5 pt, 50 rows of 23 pt.
    v = Form(wb, "Verso", "A1:BX50", lambda c: 1.3, False, (18, 18, 18, 18), default_height=23, paper=A3,
             font="Arial")
    b = Blocks(v)
    head = lambda ref, end, text, size=7: v.label(ref, text, merge=end, size=size)
    b.add("zone", "A1", "P1", "Zone : ...................", size=9)
    v.put("Q1", "Circuit de voie UM 71 CB – réglages et relevés", size=12, bold=True, frame=False, merge="BX1",
          h="center")
    # Drawing columns, left to right: emitter, TAd of a JES emission, CI and CIT of an emission on joint, external
    # CIT, receiver, CIT of a reception on joint, CV-SJB, TAd of a CV-SJB in voltage.
    head("A2", "J2", "Émetteur")
    b.add("hTad", "K2", "P2", "TAd (JES)", size=7, bold=True, fill=GREY, h="center")
    b.add("hCiEm", "Q2", "AF2", "CI et CIT d’émission (sur JI)", size=7, bold=True, fill=GREY, h="center")
    b.add("hExt", "AG2", "AK2", "CIT de liaison", size=6, bold=True, fill=GREY, h="center")
    head("AL2", "AZ2", "Réception (BRB ou récepteur)")
    b.add("hCitRec", "BA2", "BE2", "CIT réc. (JI)", size=6, bold=True, fill=GREY, h="center")
    b.add("hSjb", "BF2", "BT2", "CV-SJB (JESA)", size=7, bold=True, fill=GREY, h="center")
    b.add("hSjbTad", "BU2", "BX2", "TAd CV-SJB", size=6, bold=True, fill=GREY, h="center")
    b.add("kem", "A3", "J4", "KEM = ........", size=8)
    b.add("emLiaisons", "A5", "J7", "Liaisons :\n........ à ........\n........ à ........", size=7)
    b.add("fortePuissance", "A8", "J10", "Forte puissance :\nM2 à M4\nM4 à M5", size=7)
    v.put("A11", "Puissance : M1 à M3", size=7, merge="J12")
    b.add("tadE1", "K3", "P5", "V.. à E1", size=7, h="center")
    b.add("tadE2", "K6", "P8", "V.. à E2", size=7, h="center")
    b.add("ciE1", "Q3", "X4", "Sortie : ........", size=7)
    b.add("ciE2", "Q5", "X6", "Sortie : ........", size=7)
    b.add("kce", "Y3", "AF4", "K_CE = ........", size=7)
    b.add("kca", "Y5", "AF6", "K_CA = ........", size=7)
    b.add("kceL1", "Q7", "X8", "Liaison CI : ........", size=7)
    b.add("kceL2", "Y7", "AF8", "Liaison CI : ........", size=7)
    b.add("condoTop", "Q9", "AF10", "Condensateur de la CIT : ........", size=7)
    b.add("condo", "Q11", "AF11", "C_a = 0,1 µF", size=7)
    b.add("kcaL1", "Q12", "X13", "Liaison CIT : ........", size=7)
    b.add("kcaL2", "Y12", "AF13", "Liaison CIT : ........", size=7)
    b.add("kcaL3", "Q14", "X15", "Liaison CIT : ........", size=7)
    b.add("kcaAutre", "AG3", "AK4", "K_CA : ......", size=6)
    b.add("extL", "AG5", "AK8", "Liaisons :\n3 à 5\n6 à 7", size=6)
    b.add("extCondo", "AG9", "AK10", "...... – ......", size=6)
    b.add("krv", "AL3", "AS4", "KRV\n........", size=8)
    b.add("recepteur", "AL5", "AZ9", "F1 / R1 : ........   F2 / R2 : ........\nLiaisons : ........ à ........ ; "
          "........ à ........\nRécepteur R1 : ........   R2 : ........", size=7)
    b.add("brbRec", "AL10", "AS12", "BRB :\nS1 à R1\nS2 à R2", size=7)
    b.add("tadRec", "AT10", "AZ12", "TAd :\n8 à V2 ; 9 à V3\nR1 à R2", size=7)
    b.add("kcr", "BA3", "BE4", "K_CR = ......", size=6)
    b.add("citRecL", "BA5", "BE8", "Liaison :\n........", size=6)
    b.add("citRecC", "BA9", "BE10", "Cond. :\n........", size=6)
    v.put("BF3", "SVM.S (sur BRB)", size=6, merge="BM3", h="center")
    v.put("BN3", "SDCP (émission)", size=6, merge="BT3", h="center")
    b.add("b2c1", "BF4", "BI5", "B2 – C1", size=7, h="center")
    b.add("c1c2", "BJ4", "BM5", "C1 – C2", size=7, h="center")
    b.add("s23", "BN4", "BQ5", "2 – 3", size=7, h="center")
    b.add("s34", "BR4", "BT5", "3 – 4", size=7, h="center")
    b.add("tadE", "BU3", "BX5", "TAd émission", size=6, h="center")
    b.add("tadR", "BU6", "BX8", "TAd réception", size=6, h="center")
    v.put("AT3", f"Repérage des borniers : {TODO}", size=6, merge="AZ4", h="center")
    v.put("BF7", f"Schéma du CV-SJB : {TODO}", size=6, merge="BT12", h="center")
    v.put("A16", f"Schéma de câblage du formulaire : {TODO}", size=7, merge="BX17", h="center")
    head("A18", "BX18", "Valeurs limites", 8)
    # Relevé columns: date, weather (2), 14 measures, 3 checks, observations, 4 natures, agent.
    cols = [(1, 4), (5, 6), (7, 8)] + [(9 + 3 * k, 11 + 3 * k) for k in range(14)]
    cols += [(51, 52), (53, 54), (55, 56), (57, 64), (65, 66), (67, 68), (69, 70), (71, 72), (73, 76)]
    names = ["IBE mA=", "UBE V=", "UEM V~", "UVE V~", "UVR V~", "UBIA V~", "UR1R2 V~", "IBR mA=", "UBR V=", "UBER V=",
             "IBER mA=", "IRec mA~", "UBIAE / UTAd V~", "UBIAR V~"]
    keys = ["ibe", "ube", "uem", "uve", "uvr", "ubia", "ur1r2", "ibr", "ubr", "uber", "iber", "ir", "ubiae", "ubiar"]
    span = lambda c1, c2, row: (f"{letters(c1)}{row}", f"{letters(c2)}{row}")
    head("A19", "H19", "Mesure", 6)
    for k, name in enumerate(names):
        head(*span(*cols[3 + k], 19), name, 5)
    for row, label, prefix, kind in ((20, "Intervention maxi", "li", "maxi"), (21, "Intervention mini", "li", "mini"),
                                     (22, "Étalonnage maxi", "et", "maxi"), (23, "Étalonnage mini", "et", "mini")):
        head(*span(1, 8, row), label, 6)
        for k, key in enumerate(keys):
            ref, end = span(*cols[3 + k], row)
            if prefix == "li" and key not in ("ibe", "ur1r2", "ibr", "ir"):
                v.put(ref, None, size=6, merge=end, fill=PatternFill("solid", fgColor="E6E6E6"))
                continue
            b.add(f"{prefix}_{key}_{kind}", ref, end, "......", size=6, h="center")
    b.add("u0", "AY20", "BD21", "U0 = ...... V~", size=7)
    v.put("BE20", f"Tolérances de mesure : {TODO}", size=6, merge="BX23", h="center")
    head("A25", "BX25", "Relevés (la première ligne de la fiche, étalonnage, en rouge)", 8)
    groups = [(1, 8, "Date et temps"), (9, 20, "Émission"), (21, 35, "Réception"), (36, 50, "CV-SJB"),
              (51, 56, "Contrôles"), (57, 64, "Observations"), (65, 72, "Nature"), (73, 76, "Agent")]
    for c1, c2, text in groups:
        head(*span(c1, c2, 27), text, 6)
    heads = ["Date", "C/T/F", "S/N/H"] + names + ["Shunt", "Conn.", "Surface", "Observations", "Étal.", "Maint.",
                                                  "EF 5 A 7", "VS", "Agent"]
    for (c1, c2), text in zip(cols, heads):
        v.label(f"{letters(c1)}28", text, merge=f"{letters(c2)}29", size=5)
    for row in range(30, 45):
        for c1, c2 in cols:
            v.value(f"{letters(c1)}{row}", merge=f"{letters(c2)}{row}" if c2 > c1 else None, size=7, h="center")
    v.put("A46", f"Renvois et mentions réglementaires du formulaire : {TODO}", size=7, frame=False, merge="BX48")
    ops = [[f"{letters(c1)}{row}" for c1, _ in cols] for row in range(30, 45)]
    return wb, {"Recto": r.names, "Verso": b.names}, ops


def check_merges(wb):
    """No two merged areas of a worksheet overlap (Excel refuses such a workbook)."""
    for ws in wb.worksheets:
        seen = {}
        for m in ws.merged_cells.ranges:
            for row in range(m.min_row, m.max_row + 1):
                for col in range(m.min_col, m.max_col + 1):
                    if (row, col) in seen:
                        raise SystemExit(f"{ws.title}: {m.coord} overlaps {seen[(row, col)]}")
                    seen[(row, col)] = m.coord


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


# ---------------------------------------------------------------- other equipment

def widths_of(table):
    """A width function from a {first column: width} table (a width holds until the next entry)."""
    keys = sorted(table)
    return lambda c: table[max(k for k in keys if k <= c)]


def alimentations():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "Alimentation_LGV+", "A1:P25", widths_of({1: 4, 2: 10, 3: 8, 9: 5, 13: 11, 16: 14}), True,
             (18, 18, 18, 18), default_height=20)
    f.heights([1], 34)
    f.logo("A1", 60, 30)
    f.put("C1", "Fiche de maintenance des alimentations", size=14, bold=True, frame=False, merge="P1", h="center")
    f.label("A2", "Poste et ligne", merge="C2", size=8)
    f.value("D2", merge="K2")
    f.label("L2", "Système", merge="M2", size=8)
    f.value("N2", merge="P2")
    f.label("A3", "Alimentation n°", merge="C3", size=8)
    f.value("D3", merge="F3")
    f.label("G3", "Du module", size=8)
    f.value("H3", merge="K3")
    f.label("L3", "Armoire", merge="M3", size=8)
    f.value("N3", merge="P3")
    f.label("A5", "N°", merge="A7", size=8, h="center")
    f.label("B5", "Date", merge="B7", size=8, h="center")
    f.label("C5", "Tensions mesurées (V)", merge="H5", size=8, h="center")
    for col, name, limits in (("C", "+5 V", "4,92 à 5,25"), ("D", "+12 V", "11,4 à 12,6"), ("E", "−12 V", "−12,6 à −11,4"),
                              ("F", "24 V poste", "21,5 à 28,8"), ("G", "24 V ligne", "22,8 à 25,2"), ("H", "48 V", "45,6 à 50,4")):
        f.label(f"{col}6", name, size=8, h="center")
        f.put(f"{col}7", limits, size=7, h="center")
    f.label("I5", "Nature", merge="L5", size=8, h="center")
    for col, name in (("I", "MP"), ("J", "MC"), ("K", "Contrôle"), ("L", "Autres")):
        f.label(f"{col}6", name, merge=f"{col}7", size=7, h="center")
    f.label("M5", "Observations", merge="O7", size=8, h="center")
    f.label("P5", "Nom de l’agent", merge="P7", size=8, h="center")
    for r in range(8, 25):
        f.put(f"A{r}", r - 7, size=8, h="center")
        for col in "BCDEFGHIJKL":
            f.value(f"{col}{r}", size=9, h="center")
        f.value(f"M{r}", merge=f"O{r}", size=8)
        f.value(f"P{r}", size=8)
    f.put("A25", f"Consignes et mentions du formulaire : {TODO}", size=8, frame=False, merge="P25")
    return wb


def alizet_mca():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "ALIZET_MCA_LGV+", "A1:Q23", widths_of({1: 4, 2: 8, 4: 9, 7: 12, 8: 9, 11: 9, 12: 10, 15: 9}), True,
             (18, 18, 18, 18), default_height=22)
    f.heights([1], 34)
    f.logo("A1", 60, 30)
    f.put("C1", "Fiche de maintenance ALIZET SGTE avec MCA", size=14, bold=True, frame=False, merge="O1", h="center")
    f.put("P1", "IN04066", size=8, frame=False, merge="Q1", h="right")
    f.label("A2", "Ligne", merge="D2", size=8)
    f.value("E2", merge="J2", bold=True)
    f.label("K2", "Poste", size=8)
    f.value("L2", merge="Q2")
    f.label("A3", "Localisation", merge="D3", size=8)
    f.value("E3", merge="F3")
    f.value("G3", merge="J3", size=8)
    f.label("K3", "Capacité", size=8)
    f.value("L3")
    f.value("M3", merge="Q3", size=8)
    f.label("A4", "Fiabilisation IN03994", merge="E4", size=8)
    f.value("F4", merge="J4")
    f.label("K4", "Shunt batterie", size=7)
    f.value("L4", merge="M4")
    f.label("N4", "Shunt utilisation", size=7)
    f.value("O4", merge="Q4")
    f.label("A6", "N°", merge="A8", size=8, h="center")
    f.label("B6", "Date", merge="C8", size=8, h="center")
    for col, name in (("D", "Vérification visuelle"), ("E", "MCA"), ("F", "Vérification redresseur"),
                      ("G", "Tension floating / t °C"), ("H", "Vérification alarmes"), ("I", "Vérification convertisseurs"),
                      ("J", "Vérification onduleur")):
        f.label(f"{col}6", name, merge=f"{col}8", size=7, h="center")
    f.label("K6", "", merge="K8")
    f.label("L6", "Observations", merge="N8", size=8, h="center")
    f.label("O6", "Nom de l’agent", merge="Q8", size=8, h="center")
    for r in range(9, 18):
        f.put(f"A{r}", r - 8, size=8, h="center")
        f.value(f"B{r}", merge=f"C{r}", h="center")
        for col in "DEFGHIJK":
            f.value(f"{col}{r}", h="center")
        f.value(f"L{r}", merge=f"N{r}", size=8)
        f.value(f"O{r}", merge=f"Q{r}", size=8)
    f.put("A19", "Fiche à conserver dans le local où se situe l’ALIZET.", size=8, italic=True, frame=False, merge="Q19")
    f.put("A21", f"Consignes et mentions du formulaire : {TODO}", size=8, frame=False, merge="Q22")
    return wb


def dbc():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "Table 1", "A1:P22", widths_of({1: 10, 2: 7, 14: 20, 15: 14, 16: 8}), True, (18, 18, 18, 18),
             default_height=20)
    f.heights([1], 58)
    f.heights([2], 62)
    f.put("A1", "DBC LFRP LGV  FICHE DE MAINTENANCE", size=14, bold=True, merge="N1", h="center")
    f.logo("O1", 80, 40)
    heads = ["Date", "Examen visuel et ventilations", "Contrôles optiques", "Alignement et visée capteurs",
             "Calibrage et étalonnage capteurs", "Salissure V1 CBC1", "Salissure V1 CBC2", "Salissure V2 CBC1",
             "Salissure V2 CBC2", "Chauffage capteurs", "Pédale D50", "Baie automate : contrôles optiques",
             "Essai des alarmes danger", "Nature – observations", "Agent", "Visa"]
    for c, text in enumerate(heads, start=1):
        f.label(f"{letters(c)}2", text, size=7, h="center")
        for r in range(3, 18):
            f.value(f"{letters(c)}{r}", size=9 if c < 14 else 8, h="center" if c < 14 else "left")
    f.put("A19", "Le coefficient de salissure doit être supérieur à 60 (80 à 125 pour un capteur neuf ou révisé).", size=8,
          italic=True, frame=False, merge="P19")
    f.put("A21", f"Consignes et mentions du formulaire (IN 2405) : {TODO}", size=8, frame=False, merge="P22")
    return wb


def cmpt():
    wb = Workbook()
    wb.remove(wb.active)
    widths = widths_of({1: 9, 2: 6, 3: 5.2, 23: 3})

    def heads(f, top):
        """Heads of the five circuits: label and relay on two rows, case on the third, measure names under them."""
        for i in range(5):
            c = 3 + 4 * i
            f.label(f"{letters(c)}{top}", "CPT", merge=f"{letters(c + 1)}{top}", size=7, h="center")
            f.value(f"{letters(c + 2)}{top}", merge=f"{letters(c + 3)}{top}", size=8, h="center", bold=True)
            f.label(f"{letters(c)}{top + 1}", "Relais", merge=f"{letters(c + 1)}{top + 1}", size=7, h="center")
            f.value(f"{letters(c + 2)}{top + 1}", merge=f"{letters(c + 3)}{top + 1}", size=7, h="center")
            f.label(f"{letters(c)}{top + 2}", "Case NS1", merge=f"{letters(c + 2)}{top + 2}", size=7, h="center")
            f.value(f"{letters(c + 3)}{top + 2}", size=7, h="center")
            for k, name in enumerate(("U relais", "U +", "U −", "Obs.")):
                f.label(f"{letters(c + k)}{top + 3}", name, merge=f"{letters(c + k)}{top + 4}", size=7, h="center")
        f.label(f"A{top}", "Circuits", merge=f"B{top + 2}", size=8, h="center")
        f.label(f"A{top + 3}", "Date", merge=f"A{top + 4}", size=7, h="center")
        f.label(f"B{top + 3}", "U Bat.", merge=f"B{top + 4}", size=7, h="center")

    def data(f, first, last):
        for r in range(first, last + 1):
            for c in range(1, 23):
                f.value(f"{letters(c)}{r}", size=7, h="center")

    f = Form(wb, "Recto", "A1:W54", widths, True, (18, 18, 18, 18), default_height=10.5)
    f.heights([1], 24)
    f.logo("A1", 60, 24)
    f.put("C1", "Fiche de maintenance des circuits CmPt – vérification de la résistance du circuit", size=11, bold=True,
          frame=False, merge="S1", h="center")
    f.put("T1", "Sy 0.018.6038", size=7, frame=False, merge="W1", h="right")
    f.label("A3", "Ligne de", merge="D3", size=7)
    f.value("E3", merge="J3", size=8)
    f.label("K3", "à", size=7)
    f.value("L3", merge="R3", size=8)
    f.label("S3", "Voie", merge="T3", size=7)
    f.value("U3", merge="W3", size=8)
    f.label("A4", "Poste", merge="D4", size=7)
    f.value("E4", merge="J4", size=8)
    heads(f, 5)
    data(f, 10, 23)
    f.put("A25", "U Boucle + : mesure entre + batterie et − relais ; U Boucle − : entre − batterie et + relais. Toute baisse "
          "de U ≥ 5 % aux bornes du relais par rapport à l’étalonnage doit être analysée.", size=7, frame=False, merge="W26")
    f.put("A28", "Circuits suivants", size=8, bold=True, frame=False, merge="W29")
    heads(f, 30)
    data(f, 35, 48)
    f.put("A50", f"Mentions du formulaire (directive n° 40/EF5B 86) : {TODO}", size=7, frame=False, merge="W52")
    v = Form(wb, "Verso", "A1:W25", widths, True, (18, 18, 18, 18), default_height=20)
    v.put("A1", "Circuits CmPt – relevés suivants", size=10, bold=True, frame=False, merge="W1", h="center")
    heads(v, 2)
    data(v, 7, 20)
    v.put("A22", f"Mentions du formulaire : {TODO}", size=7, frame=False, merge="W24")
    return wb


def vcm():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "VCM", "A1:M46", widths_of({1: 13, 2: 8, 3: 13, 4: 10, 5: 7, 6: 7}), False, (18, 18, 18, 18),
             default_height=16)
    f.heights([1, 2], 20)
    f.logo("A1", 70, 34)
    f.put("C1", "Fiche de vérification des enclenchements des CM et VCM", size=13, bold=True, frame=False, merge="M2",
          h="center")
    f.label("A4", "Poste", size=8)
    f.value("B4", merge="M4")
    f.label("A6", "Installation, révision ou remplacement", merge="D9", size=8)
    f.label("E6", "Date", size=7, h="center")
    f.label("F6", "Objet", merge="H6", size=7, h="center")
    f.label("I6", "Date", merge="J6", size=7, h="center")
    f.label("K6", "Objet", merge="M6", size=7, h="center")
    for r in (7, 8, 9):
        f.value(f"E{r}", size=7, h="center")
        f.value(f"F{r}", merge=f"H{r}", size=7)
        f.value(f"I{r}", merge=f"J{r}", size=7, h="center")
        f.value(f"K{r}", merge=f"M{r}", size=7)
    f.label("A11", "Année des relevés", merge="E11", size=8)
    for col, end in (("F", "G"), ("H", "I"), ("J", "K"), ("L", "M")):
        f.value(f"{col}11", merge=f"{end}11", size=9, h="center", bold=True)
        f.label(f"{col}12", "N", merge=f"{col}13", size=7, h="center")
        f.label(f"{end}12", "R", merge=f"{end}13", size=7, h="center")
    for ref, end, text in (("A12", "A13", "Localisation"), ("B12", "B13", "Type"), ("C12", "C13", "Appellation"),
                           ("D12", "D13", "Appareil"), ("E12", "E13", "Encl.")):
        f.label(ref, text, merge=end, size=7, h="center")
    for k in range(7):
        r = 14 + 4 * k
        for col in "ABCD":
            f.value(f"{col}{r}", merge=f"{col}{r + 3}", size=8, h="center")
        for i, name in enumerate(("E", "S", "STI", "STS")):
            f.label(f"E{r + i}", name, size=7, h="center")
            for col in "FGHIJKLM":
                f.value(f"{col}{r + i}", size=8, h="center")
    f.put("A43", "Angles lus au vernier en position N et R (°). E ≥ 34° (36 ± 2°), S, STI, STS ≥ 49°.", size=7,
          frame=False, merge="M44")
    f.put("A45", f"Mentions du formulaire : {TODO}", size=7, frame=False, merge="M46")
    return wb


def annonce():
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "Recto", "A1:R139", widths_of({1: 12, 2: 6.5, 5: 9, 7: 4, 10: 6.5, 13: 9, 15: 4, 18: 2}), True,
             (18, 18, 18, 18), default_height=14.5)
    f.logo("A1", 60, 28)
    f.put("C1", "Fiche de maintenance annonce automatique", size=13, bold=True, frame=False, merge="Q1", h="center")
    f.label("A2", "Ligne de", size=8)
    f.value("B2", merge="C2")
    f.label("D2", "à", size=8)
    f.value("E2", merge="I2")
    f.label("A4", "Poste", size=8)
    f.value("B4", merge="C4")
    f.label("D4", "Annonce", merge="E4", size=8)
    f.value("F4", merge="G4", bold=True)
    f.label("H4", "Voie", size=8)
    f.value("I4", merge="J4")
    f.label("K4", "Centre", merge="L4", size=8)
    f.value("M4", merge="Q4")
    f.label("A6", "Relais", merge="B6", size=8)
    f.value("C6", merge="D6")
    f.value("E6", merge="I6")
    f.label("J6", "Fusible", size=8)
    f.value("K6", merge="Q6")

    def block(b):
        for side, (c0, obs, obs_end) in enumerate((("B", "E", "F"), ("J", "M", "N"))):
            base = col_of(f"{c0}1")
            f.label(f"{letters(base)}{b}", "Année", merge=f"{letters(base + 2)}{b}", size=8)
            f.value(f"{letters(base + 3)}{b}", merge=f"{letters(base + 7)}{b}", size=10, bold=True, h="center")
            names = ["U 24 V (V=)", "U 220 V (V~)", "Isolement (Ω)", "Observations", "", "Essai", "Kle", "M"]
            for k, name in enumerate(names):
                col = letters(base + k)
                if k == 4:
                    continue
                if k == 3:
                    f.label(f"{col}{b + 1}", name, merge=f"{letters(base + 4)}{b + 2}", size=7, h="center")
                    f.value(f"{col}{b + 3}", merge=f"{letters(base + 4)}{b + 10}", size=7)
                    continue
                f.label(f"{col}{b + 1}", name, merge=f"{col}{b + 2}", size=6, h="center")
                for r in range(b + 3, b + 11):
                    f.value(f"{col}{r}", size=8, h="center")
            f.label(f"{letters(base)}{b + 11}", "Date", size=7)
            f.value(f"{letters(base + 1)}{b + 11}", merge=f"{letters(base + 2)}{b + 11}", size=8, h="center")
            f.label(f"{letters(base + 3)}{b + 11}", "Agent", merge=f"{letters(base + 4)}{b + 11}", size=7)
            f.value(f"{letters(base + 5)}{b + 11}", merge=f"{letters(base + 7)}{b + 11}", size=8)
        f.label(f"A{b}", "Prises de courant", merge=f"A{b + 2}", size=7, h="center")
        for r in range(b + 3, b + 11):
            f.value(f"A{r}", size=8)

    for band, (head, blocks) in enumerate(((None, (9, 24)), (41, (43, 58)), (75, (77, 92)), (109, (111, 126)))):
        if head:
            f.label(f"A{head}", "Annonce", size=8)
            f.value(f"B{head}", merge=f"D{head}", bold=True)
            f.put(f"E{head}", "Fiche de maintenance annonce automatique (suite)", size=9, bold=True, frame=False,
                  merge=f"Q{head}", h="center")
        for b in blocks:
            block(b)
    for r in (38, 72, 106):
        f.ws.row_breaks.append(__import__("openpyxl").worksheet.pagebreak.Break(id=r))
    f.put("A139", f"Mentions du formulaire : {TODO}", size=7, frame=False, merge="Q139")
    return wb


DVL = {
    "Page 1": (3, [("Mâts (examen visuel)", "etat", ["État général", "Verticalité", "Visserie", "Articulations", "Support béton"]),
                   ("Anémomètres-girouettes", "etat", ["Examen visuel, état général", "État des hélices", "État des câbles",
                                                       "État du connecteur"]),
                   ("Extérieur armoire", "etat", ["État général", "Abords"]),
                   ("Intérieur armoire", "etat", ["Poussière", "Joints d’étanchéité", "Filtre à air (remplacement)"]),
                   ("Batteries", "etat", ["État des bornes", "Corrosion"]),
                   ("Matériel installé dans l’armoire", "etat", ["Câblages", "Serrage des connecteurs et borniers",
                                                                 "Alimentation", "Modems"]),
                   ("Mise à la terre et CEM", "etat", ["État des mises à la terre", "Liaisons équipotentielles", "Blindage",
                                                       "Tresse de protection"])]),
    "Page 2": (3, [("Modification de l’environnement du poste", "check", ["Construction d’ouvrage d’art",
                                                                          "Plantation de végétation", "Modification des talus",
                                                                          "Autres (préciser)"]),
                   ("Paratonnerre", "date", ["Dernière vérification"]),
                   ("Prise de terre", "etat", ["État (≤ 5 Ω)"]),
                   ("Tensions aux bornes des batteries (V)", "valeur", ["Chargeur sous tension – A", "Chargeur sous tension – B",
                                                                        "Chargeur hors tension – A", "Chargeur hors tension – B"]),
                   ("Protections 300 et 30 mA", "etat", ["Déclenchement au test"]),
                   ("Thermostats et hygrotherm", "valeur", ["Hygro. °C", "Hygro. % HR", "Temp. élevée °C", "Temp. basse °C",
                                                            "Ventilateur °C", "Chauffage °C"])]),
    "Page 3": (2, [("Module de surveillance : mode nominal", "conf", ["Contrôle"]),
                   ("Parafoudres secteur (TOR C)", "conf", ["Voie A", "Voie B"]),
                   ("Température (TOR B)", "conf", ["Voie A", "Voie B"]),
                   ("Alimentation et chargeur (TOR A)", "conf", ["Voie A", "Voie B"]),
                   ("Transmissions des 2 modems", "conf", ["Voie A", "Voie B"]),
                   ("Remplacement d’un anémomètre-girouette", "conf", ["Voie A", "Voie B"])]),
}
DVL_OPTIONS = {"etat": ["Bon", "Moyen", "Mauvais"], "conf": ["Conforme", "Non conforme"]}


def dvl_pm():
    wb = Workbook()
    wb.remove(wb.active)
    for n, (name, (rows, headings)) in enumerate(DVL.items()):
        # Column widths as the page builder counts them to place the repère.
        widths = [12.5]
        for _title, kind, points in headings:
            if kind in DVL_OPTIONS:
                widths.append(12.5 if kind == "conf" else 8)
            for _p in points:
                widths.append(13 if kind == "date" else 3.9 if name == "Page 1" else (7 if kind == "valeur" else 6)
                              if name == "Page 2" else 7.6)
        widths.append(12)
        last = letters(len(widths))
        end_row = 5 + 5 * rows
        f = Form(wb, name, f"A1:{last}{end_row}", lambda c, w=widths: w[c - 1], True, (18, 18, 18, 18),
                 default_height=18 if rows == 3 else 24)
        f.heights([5], 70 if name == "Page 1" else 48)
        if n == 0:
            f.logo("A1", 60, 26)
        f.put("B1", f"Fiche de suivi de la maintenance préventive – Poste de mesure DVL · page {n + 1} / 3", size=11,
              bold=True, frame=False, merge=f"{last}1", h="center")
        f.label("A2", "Poste de mesure", size=7)
        f.label("A3", "Date", merge="A5", size=8, h="center")
        c = 2
        for title, kind, points in headings:
            span = len(points) + (1 if kind in DVL_OPTIONS else 0)
            f.label(f"{letters(c)}3", title, merge=f"{letters(c + span - 1)}4", size=6, h="center")
            if kind in DVL_OPTIONS:
                f.label(f"{letters(c)}5", "Choix", size=6, h="center")
                for v in range(5):
                    for k, option in enumerate(DVL_OPTIONS[kind]):
                        f.put(f"{letters(c)}{6 + v * rows + k}", option, size=6, h="center")
                c += 1
            for label in points:
                f.label(f"{letters(c)}5", label, size=5, h="center")
                for v in range(5):
                    top = 6 + v * rows
                    if kind in ("valeur", "date"):
                        f.value(f"{letters(c)}{top}", merge=f"{letters(c)}{top + rows - 1}", size=7, h="center")
                    else:
                        for k in range(rows):
                            f.value(f"{letters(c)}{top + k}", size=7, h="center")
                c += 1
        f.label(f"{last}3", "Agent", merge=f"{last}5", size=8, h="center")
        for v in range(5):
            top = 6 + v * rows
            f.value(f"A{top}", merge=f"A{top + rows - 1}", size=8, h="center")
            f.value(f"{last}{top}", merge=f"{last}{top + rows - 1}", size=7)
        # The repère cell: where the widths reach 30, on row 2.
        total, k = 0, 0
        while total < 30:
            total += widths[k]
            k += 1
        f.value(f"{letters(k + 1)}2", merge=f"{letters(min(k + 6, len(widths)))}2", size=9, bold=True)
    return wb


def lampes_form(datzd):
    wb = Workbook()
    wb.remove(wb.active)
    f = Form(wb, "Recto", "A1:O66", widths_of({1: 12, 2: 11, 15: 3}), True, (18, 18, 18, 18), default_height=16.5,
             paper=A3)
    f.logo("A1", 70, 32)
    f.value("B2", merge="N2", size=14, bold=True, h="center", frame=False)
    f.put("B3", "Fiche de remplacement de lampes", size=9, frame=False, merge="N3", h="center")
    f.label("A5", "Cadre A : identification", merge="N5", size=9)
    f.label("A6", "Ligne de", merge="B6", size=8)
    f.value("C6", merge="E6")
    f.label("F6", "à", size=8)
    f.value("G6", merge="I6")
    f.value("J6", size=9)
    f.value("K6", merge="N6")
    heads = (("C8", "D8", "Poste"), ("E8", "F8", "Signal"), ("H8" if datzd else "G8", "I8" if datzd else "H8", "PK"),
             ("N8", "N8", "Centre") if datzd else ("M8", "N8", "Centre"))
    for ref, end, text in heads:
        f.label(ref, text, merge=end if end != ref else None, size=8, h="center")
    if not datzd:
        f.label("I8", "Voie", merge="L8", size=8, h="center")
    f.label("A9", "Installation", merge="B9", size=8)
    f.value("C9", merge="D9", h="center")
    f.value("E9", merge="F9", h="center", bold=True)
    if datzd:
        f.value("H9", merge="I9", h="center")
        f.value("N9", h="center")
    else:
        f.value("G9", merge="H9", h="center")
        f.value("I9", merge="L9", h="center")
        f.value("M9", merge="N9", h="center")
    for ref, end, text in (("A16", None, "Feux"), ("B16", None, "U min"), ("C16", None, "U nominal"), ("D16", None, "U max"),
                           ("E16", "F16", "Type de lampe"), ("G16", "I16", "Périodicité"),
                           ("J16", "N16", "Itinéraire" if not datzd else "")):
        f.label(ref, text, merge=end, size=8, h="center")
    for ref, end in (("A17", "A18"), ("B17", "B18"), ("C17", "C18"), ("D17", "D18"), ("E17", "F18"), ("G17", "I18"),
                     ("J17", "N18")):
        f.value(ref, merge=end, h="center")
    f.label("A21", "Cadre B : remplacements des lampes", merge="N21", size=9)
    if datzd:
        f.label("A23", "Année", merge="B23", size=8)
        for c in (3, 6, 9, 12):
            f.value(f"{letters(c)}23", merge=f"{letters(c + 2)}23", size=9, bold=True, h="center")
            for k, t in enumerate("PEU"):
                f.label(f"{letters(c + k)}24", t, size=8, h="center")
        grey = PatternFill("solid", fgColor="BFBFBF")
        f.put("A24", "Voie", size=8, bold=True, fill=grey, h="center")
        f.put("B24", "Feu", size=8, bold=True, fill=grey, h="center")
        f.value("A25", merge="A26", h="center")
        f.value("A27", merge="A28", h="center")
        for r in range(25, 29):
            f.value(f"B{r}", h="center")
            for c in range(3, 15):
                f.value(f"{letters(c)}{r}", size=7, h="center")
        f.label("A29", "Observations", merge="B30", size=8)
        for c in (3, 6, 9, 12):
            f.value(f"{letters(c)}29", merge=f"{letters(c + 2)}30", size=7)
    else:
        f.label("A23", "Année", merge="B23", size=8)
        for r, text in ((24, "Feux"), (25, "Prévus (mois)"), (26, "Effectués (jour)"), (27, "U lampe (V)"),
                        (28, "Observations"), (29, "Visa")):
            f.label(f"A{r}", text, merge=f"B{r}", size=8)
        for c in (3, 5, 7, 9, 11, 13):
            f.value(f"{letters(c)}23", merge=f"{letters(c + 1)}23", size=9, bold=True, h="center")
            for r in range(24, 30):
                f.value(f"{letters(c)}{r}", merge=f"{letters(c + 1)}{r}", size=7, h="center")
    f.put("A32", f"Renvois et mentions du formulaire : {TODO}", size=8, frame=False, merge="N35")
    top = 39 if datzd else 38
    f.label(f"A{top}", "Cadre C : bloc BAF (tension de sortie)", merge=f"N{top + 1}", size=9)
    f.label(f"J{top + 4}", "Châssis", merge=f"K{top + 5}", size=8)
    f.value(f"L{top + 4}", merge=f"L{top + 5}", h="center")
    f.label(f"M{top + 4}", "Case", size=8)
    f.value(f"N{top + 4}", merge=f"N{top + 5}", h="center")
    head = top + 9
    for ref, end, text in (("A", "B", "Date"), ("C", "D", "U BAF (V~)"), ("E", "G", "Appareil utilisé"),
                           ("H", "J", "Observations"), ("K", "M", "Agent")):
        f.label(f"{ref}{head}", text, merge=f"{end}{head}", size=8, h="center")
        for r in range(head + 1, head + 17):
            f.value(f"{ref}{r}", merge=f"{end}{r}", size=8, h="center" if ref in "AC" else "left")
    f.put(f"A{head + 18}", "Tension de sortie du bloc BAF : U max = 133 V (139 V pour les BAF à prise 139 V).", size=8,
          italic=True, frame=False, merge=f"N{head + 18}")
    for r in ((38, 66) if datzd else (37,)):
        f.ws.row_breaks.append(__import__("openpyxl").worksheet.pagebreak.Break(id=r))
    return wb


def bsp():
    wb = Workbook()
    wb.remove(wb.active)
    # The location labels (columns X to AL) print in 14 pt: wider columns and taller rows there.
    f = Form(wb, "MODELE", "A1:DA117", lambda c: 1.7 if 24 <= c <= 38 else 0.6, False, (18, 18, 18, 18),
             default_height=10, paper=A3, font="Arial")
    f.heights(range(6, 15), 15)
    f.ws.page_setup.scale = 71
    lab = lambda ref, end, text, size=6, **kw: f.label(ref, text, merge=end, size=size, **kw)
    val = lambda ref, end, size=7, **kw: f.value(ref, merge=end, size=size, h="center", **kw)
    span = lambda c1, c2, r: (f"{letters(c1)}{r}", f"{letters(c2)}{r}")

    def header(o, q, first):
        lab(f"A{2 + o}", f"G{2 + o}", "BSP")
        val(f"H{2 + o}", f"T{2 + o}", 8, bold=True)
        f.put(f"U{2 + o}", "PK", size=6, bold=True, merge=f"AA{2 + o}", h="center", frame=False)
        val(f"AB{2 + o}", f"AM{2 + o}")
        f.put(f"AN{2 + o}", "Voie", size=6, bold=True, merge=f"AT{2 + o}", h="center", frame=False)
        val(f"AU{2 + o}", f"AW{2 + o}")
        lab(f"AX{2 + o}", f"BM{2 + o}", "Poste")
        val(f"BN{2 + o}", f"CZ{2 + o}")
        for k, text in enumerate(("UA~ mini", "UA~ maxi", "UA= mini", "UA= maxi")):
            lab(f"A{42 + q + k}", f"AA{42 + q + k}", text)
            val(f"AB{42 + q + k}", f"AE{42 + q + k}")
        lab(f"AF{42 + q}", f"BU{42 + q}", "Filtres BSP (date et identification)")
        lab(f"BV{42 + q}", f"DA{42 + q}", "Messages commandés (nom et n°)")
        for k in range(3):
            val(f"AU{43 + q + k}", f"BU{43 + q + k}", 6)
            lab(f"AF{43 + q + k}", f"AT{43 + q + k}", f"Filtre {k + 1}")
            val(f"BV{43 + q + k}", f"CH{43 + q + k}", 6)
            val(f"CI{43 + q + k}", f"CK{43 + q + k}", 6)
            val(f"CL{43 + q + k}", f"CX{43 + q + k}", 6)
            val(f"CY{43 + q + k}", f"DA{43 + q + k}", 6)

    def table(head, first, count):
        lab(f"A{head}", f"H{head + 1}", "Date", 5, h="center")
        lab(f"I{head}", f"P{head}", "N° de message", 5, h="center")
        for c in (9, 11, 13, 15):
            val(*span(c, c + 1, head + 1), 6)
        cols = list(range(17, 59, 3))
        names = ["UA= SG", "UA~ SG", "UA 62,5 SG", "UA 125 SG", "UA= SD", "UA~ SD", "UA 62,5 SD", "UA 125 SD", "UB= SG",
                 "UB~ SG", "UB= SD", "UB~ SD", "UTBG~", "UTBD~"]
        for c, name in zip(cols, names):
            lab(*span(c, c + 2, head), name, 4.5, h="center")
            lab(*span(c, c + 2, head + 1), "V", 4.5, h="center")
        lab(f"BG{head}", f"CG{head + 1}", "Observations", 5, h="center")
        for c, name in ((86, "M"), (88, "VS"), (90, "K"), (92, "Ét.")):
            lab(*span(c, c + 1, head), name, 5, h="center")
            lab(*span(c, c + 1, head + 1), "", 5)
        lab(f"CP{head}", f"DA{head + 1}", "Agent", 5, h="center")
        for r in range(first, first + count):
            val(f"A{r}", f"H{r}", 6)
            for c in (9, 11, 13, 15):
                val(*span(c, c + 1, r), 6)
            for c in cols:
                val(*span(c, c + 2, r), 6)
            f.value(f"BG{r}", merge=f"CG{r}", size=6)
            for c in (86, 88, 90, 92):
                val(*span(c, c + 1, r), 6)
            f.value(f"CP{r}", merge=f"DA{r}", size=6)

    f.put("A1", "Fiche de maintenance boucle à sauts de phase (BSP) – IN04077 · IN04076", size=9, bold=True,
          frame=False, merge="CZ1", h="center")
    header(0, 0, True)
    lab("A4", "I4", "Ligne")
    val("J4", "AY4")
    f.logo("BN4", 120, 36)
    val("C7", "V8", 9)
    f.heights([7, 8], 21)
    for k, (left, right) in enumerate((("TVM :", "SEI :"), ("BES :", "BIV :"), ("PEU :", "PEP :"), ("PC :", "PIP :"))):
        r = 6 + 2 * k
        f.value(f"X{r}", merge=f"AA{r + 1}", size=7)
        val(f"AB{r}", f"AD{r + 1}")
        f.value(f"AE{r}", merge=f"AH{r + 1}", size=7)
        val(f"AI{r}", f"AL{r + 1}")
    lab("X14", "AA14", "CEP n°")
    val("AB14", "AD14")
    for ref, end, text in (("AZ6", "BI7", "CEP : série"), ("BJ6", "BT7", "TAD 125 : série"), ("AZ10", "BI11", "CEP : mise en service"),
                           ("BJ10", "BT11", "TAD 125 : mise en service"), ("BX6", "CG7", "Adresse de la CEP"),
                           ("CH6", "CQ7", "Ponts de puissance"), ("CR6", "DA7", "Ponts de phase")):
        lab(ref, end, text, 5, h="center")
    val("AZ8", "BI9")
    val("BJ8", "BT9")
    val("AZ12", "BI12")
    val("BJ12", "BT12")
    for r, end in ((8, 9), (10, 11), (12, 12)):
        for a, b in (("BX", "CG"), ("CH", "CQ"), ("CR", "DA")):
            val(f"{a}{r}", f"{b}{end}", 6)
    for k, name in enumerate(("SG+", "SG−", "SD+", "SD−")):
        r = 9 + 2 * k
        lab(f"A{r}", f"F{r + 1}", name, 6, h="center")
        val(f"G{r}", f"I{r + 1}")
        val(f"J{r}", f"T{r + 1}", 6)
    lab("BU18", "DA18", "Synoptique de la pose", 6)
    for k in range(6):
        val(f"BU{20 + 2 * k}", f"BZ{21 + 2 * k}", 6)
    val("CQ20", "CZ20", 6)
    val("CN29", "CV29", 6)
    val("CW29", "DA29", 6)
    val("CQ34", "CZ34", 6)
    val("CK39", "DA40", 7, bold=True)
    f.put("A18", f"Schéma de la BSP et points de mesure A, B, C : {TODO}", size=7, merge="BS40", h="center")
    table(47, 49, 15)
    f.put("A64", f"Renvois et mentions réglementaires du formulaire : {TODO}", size=6, frame=False, merge="DA66")
    f.ws.row_breaks.append(__import__("openpyxl").worksheet.pagebreak.Break(id=66))
    header(66, 28, False)
    table(75, 77, 37)
    f.put("A115", f"Renvois du formulaire : {TODO}", size=6, frame=False, merge="DA117")
    return wb


# ---------------------------------------------------------------- vehicle-fall detectors

def dcv_descriptor():
    """Our own vector form of the DCV sheet (MT07999 annex 4) on two A3-landscape pages: filled rectangles and texts
    to replay, and the boxes where the drawer writes values (x, y from the top-left corner, in points)."""
    W, H = 1190.52, 841.92
    recto = {"rects": [], "texts": []}
    verso = {"rects": [], "texts": []}
    boxes = {}

    def rect(page, x, y, w, h, grey=1.0):
        page["rects"].append([round(x, 2), round(y, 2), round(w, 2), round(h, 2), grey])

    def text(page, x, y, size, t, bold=False, font="s", angle=0):
        page["texts"].append([round(x, 2), round(y, 2), size, font, bold, t, angle])

    def box(name, x, y, w, h, label=None, page=recto, size=7):
        rect(page, x, y, w, h, 1.0)
        if label:
            text(page, x + 2, y - 3, size, label)
        boxes[name] = [round(x, 2), round(y, 2), round(w, 2), round(h, 2)]

    # Recto: header, line and installation, bridges of both emitters, material of both detectors.
    rect(recto, 30, 30, W - 60, 70, 0.92)
    text(recto, 130, 62, 16, "FICHE DE RÉGLAGE ET MAINTENANCE", True, "t")
    text(recto, 130, 84, 12, "DÉTECTEUR DE CHUTE DE VÉHICULE (DCV)", True, "t")
    text(recto, W - 330, 60, 8, "MT07999 V02 du 03/07/2024, annexe 4")
    box("logo", 36, 36, 80.5, 57)
    box("repere", 620, 50, 160, 30, "DCV")
    box("pk", 800, 50, 120, 30, "PK du DCV")
    box("ligneFrom", 60, 130, 300, 26, "Ligne de")
    box("ligneTo", 400, 130, 300, 26, "à")
    text(recto, 740, 148, 10, "Poste")
    text(recto, 790, 148, 10, "CAI")
    boxes["posteMention"] = [735, 136, 40, 16]
    boxes["caiMention"] = [785, 136, 40, 16]
    box("poste", 840, 130, 300, 26, "Nom du poste ou CAI")
    box("centre", 60, 180, 300, 26, "Centre")
    box("pkPoste", 400, 180, 160, 26, "PK émission et réception (poste ou centre)")
    box("filet1", 600, 180, 120, 26, "L2 · filet DCV-1 (m)")
    box("filet2", 760, 180, 120, 26, "L2 · filet DCV-2 (m)")
    for n, x0 in ((1, 60), (2, 620)):
        rect(recto, x0, 230, 510, 20, 0.85)
        text(recto, x0 + 6, 244, 9, f"Émetteur DCV-{n} : ponts de réglage (transmission = L1 + L2 / 2 + L3)", True)
        for k in range(3):
            y = 256 + k * 30
            text(recto, x0 + 4, y + 18, 9, f"{k + 1}")
            box(f"ponts{n}Date{k + 1}", x0 + 20, y, 110, 26)
            box(f"ponts{n}Val{k + 1}", x0 + 140, y, 370, 26)
    parts = (("em", "Émetteur"), ("rec", "Récepteur"), ("rel", "Relais"))
    whats = (("Constructeur", "Constructeur"), ("Serie", "Série"), ("Fab", "Fabrication"), ("Mes", "Mise en fonction"))
    for n, x0 in ((1, 60), (2, 620)):
        rect(recto, x0, 370, 510, 20, 0.85)
        text(recto, x0 + 6, 384, 9, f"Matériel DCV-{n}", True)
        for j, (_w, wl) in enumerate(whats):
            text(recto, x0 + 100 + j * 102, 404, 7, wl, True)
        for i, (p, pl) in enumerate(parts):
            y = 410 + i * 34
            text(recto, x0 + 4, y + 20, 8, pl, True)
            for j, (w, _wl) in enumerate(whats):
                box(f"dcv{n}{p}{w}", x0 + 96 + j * 102, y, 98, 30)
    text(recto, 60, 540, 8, f"Schéma d’implantation et repérage des ponts : {TODO}")
    text(recto, 60, 560, 7, "L1 = L3 = écart entre le PK d’émission et celui du DCV (câble aller et câble retour). L2 = longueur du fil du filet.")
    # Verso: one row per relevé, 18 rows.
    rect(verso, 30, 30, W - 60, 40, 0.92)
    text(verso, 40, 56, 12, "DCV – relevés de maintenance", True, "t")
    cols = [("date", 60, "Date"), ("meteoT", 26, "C/T/F"), ("meteoH", 26, "S/N/H")]
    for n in (1, 2):
        cols += [(f"ua{n}", 36, f"Ua {n}"), (f"u1{n}", 36, f"U1 {n}"), (f"u2{n}", 36, f"U2 {n}"), (f"ir{n}", 36, f"Ir {n}"),
                 (f"iso{n}", 40, f"Isol. {n}"), (f"res{n}", 44, f"Rés. {n}")]
    cols += [("coupure1", 30, "Coup. 1"), ("coupure2", 30, "Coup. 2"), ("terre1", 30, "Terre 1"), ("terre2", 30, "Terre 2"),
             ("tempo", 34, "Tempo"), ("boutons", 32, "Bout."), ("nature", 40, "Nature"), ("agent", 110, "Agent")]
    x = 30
    edges = [x]
    for key, w, label in cols:
        rect(verso, x, 90, w, 30, 0.88)
        text(verso, x + 2, 110, 6.5, label, True)
        x += w
        edges.append(round(x, 2))
    for r in range(18):
        y = 120 + r * 34
        for i in range(len(cols)):
            rect(verso, edges[i], y, edges[i + 1] - edges[i], 34, 1.0)
    text(verso, 30, 760, 7, "Natures : M maintenance, MC maintenance corrective, KLE contrôle technique, VS visite de sécurité.")
    text(verso, 30, 775, 7, f"Mentions du formulaire : {TODO}")
    return {"source": "MT07999 V02 du 03/07/2024, annexe 4", "size": [W, H], "pages": [recto, verso], "boxes": boxes,
            "table": {"columns": [c[0] for c in cols], "x": edges, "y": 120, "row": 34, "rows": 18}}


# ---------------------------------------------------------------- UM 71 CB cell map

A3_WIDTH, A3_HEIGHT = 841.89, 1190.55
UNIT = 595 / A3_WIDTH  # the map's page units: the A3 form drawn at the width of an A4 page


def grid_of(sheet):
    """Column and row edges of a descriptor sheet on its A3 page, as the PDF lays it out, in page units."""
    margins = [min(m, 30) for m in sheet["page"]["margins"]]
    total_w, total_h = sum(sheet["cols"]), sum(sheet["rows"])
    scale = min((A3_WIDTH - margins[0] - margins[2]) / total_w, (A3_HEIGHT - margins[1] - margins[3]) / total_h)
    x0 = (A3_WIDTH - total_w * scale) / 2
    xs, ys = [x0], [margins[1]]
    for w in sheet["cols"]:
        xs.append(xs[-1] + w * scale)
    for h in sheet["rows"]:
        ys.append(ys[-1] + h * scale)
    return {"x": [round(x * UNIT, 2) for x in xs], "y": [round(y * UNIT, 2) for y in ys]}


def rect(grid, ref, end):
    c1, r1, c2, r2 = range_boundaries(f"{ref}:{end}")
    return grid["x"][c1 - 1], grid["y"][r1 - 1], grid["x"][c2], grid["y"][r2]


def font_widths():
    """Advance widths of Liberation Sans (metrics of Arial) in 1/1000 em, regular and bold."""
    from PIL import ImageFont
    chars = [chr(c) for c in list(range(0x20, 0x7F)) + list(range(0xA0, 0x180))] + list("–—‘’“”…•€→←↑↓≤≥Ω·µ□")
    out = {}
    for key, style in (("r", "Regular"), ("b", "Bold")):
        font = ImageFont.truetype(f"/usr/share/fonts/truetype/liberation2/LiberationSans-{style}.ttf", 1000)
        out[key] = {ch: round(font.getlength(ch)) for ch in chars}
    return out


def um71cb_cells(path, names, ops, desc):
    """The cell map of the UM 71 CB form: its text blocks read back from the saved workbook, the relevé cells,
    the page grid, the Arial widths, and the points of the drawn trace and of the crossed verso areas."""
    wb = load_workbook(path)
    out = {"ops": ops, "grid": {}}
    for sheet in desc["sheets"]:
        out["grid"][sheet["name"]] = grid_of(sheet)
    for title, key in (("Recto", "recto"), ("Verso", "verso")):
        ws = wb[title]
        blocks = {}
        for name, ref in names[title].items():
            end = ref
            for m in ws.merged_cells.ranges:
                if m.min_row == row_of(ref) and m.min_col == col_of(ref):
                    end = f"{letters(m.max_col)}{m.max_row}"
            cell = ws[ref]
            blocks[name] = {"ref": ref, "end": end, "sz": float(cell.font.sz), "text": cell.value or ""}
        out[key] = blocks
    g = out["grid"]["Recto"]
    mid = lambda box: (box[1] + box[3]) / 2
    rec_jes, rec_ji = rect(g, "A16", "L17"), rect(g, "A18", "L19")
    em_jes, em_ji = rect(g, "AM16", "AX17"), rect(g, "AM18", "AX19")
    rail = rect(g, "M20", "AL20")
    rail_y = round(mid(rail), 2)
    middle = round((rail[0] + rail[2]) / 2, 2)
    pt = lambda x, y: [round(x, 2), round(y, 2)]
    out["synoptique"] = {
        "recJi": [pt(rec_ji[0] + 4, mid(rec_ji)), pt(rec_ji[2], mid(rec_ji)), pt(rail[0], rail_y)],
        "recJes": [pt(rec_jes[0] + 4, mid(rec_jes)), pt(rec_jes[2], mid(rec_jes)), pt(rail[0], rail_y)],
        "middle": pt(middle, rail_y),
        "emJi": [pt(rail[2], rail_y), pt(em_ji[0], mid(em_ji)), pt(em_ji[2] - 4, mid(em_ji))],
        "emJes": [pt(rail[2], rail_y), pt(em_jes[0], mid(em_jes)), pt(em_jes[2] - 4, mid(em_jes))],
        "rail": {"x1": round(rail[0], 2), "x2": middle, "y": rail_y},
    }
    gv = out["grid"]["Verso"]
    inset = lambda box: [round(box[0] + 0.5, 2), round(box[1] + 0.5, 2), round(box[2] - 0.5, 2), round(box[3] - 0.5, 2)]
    out["zones"] = {
        "tadEm": inset(rect(gv, "K2", "P15")), "ciEm": inset(rect(gv, "Q2", "AF15")),
        "ext": inset(rect(gv, "AG2", "AK15")), "citRec": inset(rect(gv, "BA2", "BE15")),
        "sjbTad": inset(rect(gv, "BU2", "BX15")), "sjb": inset(rect(gv, "BF2", "BX15")),
    }
    out["widths"] = font_widths()
    return out


TEMPLATES = ("isolement", "terre", "terre-identification", "cdv-um71", "cdv-um71-cb", "alimentations", "alizet-mca", "dbc",
             "cmpt", "vcm", "annonce", "dvl-pm", "lampes", "lampes-datzd", "bsp", "dcv-mt07999")


def main():
    # Only the templates named on the command line (all by default): the others keep their bytes.
    wanted = sys.argv[1:] or list(TEMPLATES)
    # The open fonts the printed forms use (Debian fonts-crosextra-carlito and fonts-liberation2).
    fonts = ROOT / "web" / "public" / "fonts"
    fonts.mkdir(parents=True, exist_ok=True)
    for folder, name in FONTS:
        (fonts / name).write_bytes((Path(folder) / name).read_bytes())
    XLSX_DIR.mkdir(parents=True, exist_ok=True)
    DESC_DIR.mkdir(parents=True, exist_ok=True)
    builders = {"isolement": isolement, "terre": terre, "terre-identification": terre_identification,
                "cdv-um71": cdv_um71, "cdv-um71-cb": cdv_um71_cb, "alimentations": alimentations,
                "alizet-mca": alizet_mca, "dbc": dbc, "cmpt": cmpt, "vcm": vcm, "annonce": annonce, "dvl-pm": dvl_pm,
                "lampes": lambda: lampes_form(False), "lampes-datzd": lambda: lampes_form(True), "bsp": bsp}
    for name in wanted:
        if name == "dcv-mt07999":
            (DESC_DIR / "dcv-mt07999.json").write_text(
                json.dumps(dcv_descriptor(), ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")
            print("web/src/maintenance/templates/dcv-mt07999.json", file=sys.stderr)
            continue
        path = XLSX_DIR / f"{name}.xlsx"
        built = builders[name]()
        wb = built[0] if isinstance(built, tuple) else built
        check_merges(wb)
        wb.save(path)
        desc = descriptor(name, path)
        rich_cells(name, desc)
        (DESC_DIR / f"{name}.json").write_text(
            json.dumps(desc, ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")
        if name == "cdv-um71-cb":
            cells = um71cb_cells(path, built[1], built[2], desc)
            (DESC_DIR / f"{name}.cells.json").write_text(
                json.dumps(cells, ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")
        print(f"{path.relative_to(ROOT)} and its descriptor", file=sys.stderr)


if __name__ == "__main__":
    main()
