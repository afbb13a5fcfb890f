#!/usr/bin/env python3
"""Generates the embedded resources of the ITE maintenance PDF, which the NS1 request PDF shares:

- src/ite/assets/maintenance_template.pdf: the printed form, PDF 1.3, two A4 pages, each with its own MediaBox
  and Resources; page 0 carries the product font "TrakSans", a Type0 font (Identity-H) whose CIDFontType2
  descendant embeds LiberationSans-Regular.ttf byte for byte (CID = glyph id, with W and ToUnicode);
- src/ite/assets/maintenance_glyph_map.json: for every character of the font's Unicode map, its glyph id and
  its advance in em, read with FreeType;
- src/ite/assets/maintenance_field_map.json: where each of the 94 cells of the sheet is printed (layout in
  ite_maintenance_layout.py).

    /usr/bin/python3 scripts/ite_pdf_template.py

Needs Debian's fonts-liberation 1:1.07.4 (LiberationSans-Regular.ttf; fonts-liberation2 has other glyph ids)
and libfreetype6. The output is the same bytes at every run.
"""
import ctypes
import ctypes.util
import hashlib
import json
import struct
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ite_maintenance_layout as layout  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
ASSETS = ROOT / "src" / "ite" / "assets"
FONT = Path("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf")
# LiberationSans-Regular.ttf of fonts-liberation 1:1.07.4-11.
FONT_SHA256 = "f8ace1f892b2bd9dc1792ba7f097fa7588f84fed48321480e04de5390828221f"
TODO = layout.TODO
BLUE = "0.180392 0.458824 0.713725"
GREY = "0.42 0.47 0.52"


# ---- Font ------------------------------------------------------------------------------------------------

def ttf_tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = (offset, length)
    return tables


def font_metrics(data):
    t = ttf_tables(data)
    head = t["head"][0]
    units = struct.unpack(">H", data[head + 18:head + 20])[0]
    bbox = struct.unpack(">hhhh", data[head + 36:head + 44])
    glyphs = struct.unpack(">H", data[t["maxp"][0] + 4:t["maxp"][0] + 6])[0]
    hhea = t["hhea"][0]
    ascent, descent = struct.unpack(">hh", data[hhea + 4:hhea + 8])
    os2 = t["OS/2"][0]
    cap = struct.unpack(">h", data[os2 + 88:os2 + 90])[0] if t["OS/2"][1] >= 90 else ascent
    return units, bbox, glyphs, ascent, descent, cap


class FreeType:
    def __init__(self, path):
        self.ft = ctypes.CDLL(ctypes.util.find_library("freetype") or "libfreetype.so.6")
        self.lib = ctypes.c_void_p()
        if self.ft.FT_Init_FreeType(ctypes.byref(self.lib)):
            raise SystemExit("FreeType cannot start")
        self.face = ctypes.c_void_p()
        if self.ft.FT_New_Face(self.lib, str(path).encode(), 0, ctypes.byref(self.face)):
            raise SystemExit(f"FreeType cannot open {path}")
        self.ft.FT_Get_First_Char.restype = ctypes.c_ulong
        self.ft.FT_Get_Next_Char.restype = ctypes.c_ulong
        self.ft.FT_Get_Next_Char.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_uint)]
        self.ft.FT_Get_Advance.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int32, ctypes.POINTER(ctypes.c_long)]

    def char_map(self):
        """(code point, glyph id) of the Unicode map, in code point order."""
        out = []
        gid = ctypes.c_uint()
        code = self.ft.FT_Get_First_Char(self.face, ctypes.byref(gid))
        while gid.value != 0:
            out.append((code, gid.value))
            code = self.ft.FT_Get_Next_Char(self.face, code, ctypes.byref(gid))
        return out

    def advance(self, gid):
        """Advance in font units (FT_LOAD_NO_SCALE)."""
        adv = ctypes.c_long()
        if self.ft.FT_Get_Advance(self.face, gid, 1, ctypes.byref(adv)):
            raise SystemExit(f"no advance for glyph {gid}")
        return adv.value


def glyph_map(ft, units):
    return {chr(code): [gid, ft.advance(gid) / units] for code, gid in ft.char_map()}


def glyph_map_text(glyphs):
    return json.dumps(glyphs, ensure_ascii=False, separators=(",", ":")) + "\n"


def field_map_text(fields):
    return json.dumps(fields, ensure_ascii=False, indent=1) + "\n"


# ---- Text in the form ---------------------------------------------------------------------------------------

class Text:
    """Encodes texts for TrakSans (Identity-H: two bytes of glyph id per character)."""

    def __init__(self, glyphs):
        self.glyphs = glyphs

    def hex(self, s):
        return "".join(f"{self.glyphs[' ' if ch.isspace() else ch][0]:04X}" for ch in s)

    def width(self, s, size):
        return sum(self.glyphs[' ' if ch.isspace() else ch][1] for ch in s) * size


def num(v):
    text = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


class Content:
    def __init__(self, text):
        self.text = text
        self.lines = []

    def add(self, line):
        self.lines.append(line)

    def show(self, s, size, x, y, colour="0 0 0", rotated=False, font="TrakSans"):
        matrix = "0 1 -1 0" if rotated else "1 0 0 1"
        self.add(f"q {colour} rg BT /{font} {num(size)} Tf {matrix} {num(x)} {num(y)} Tm <{self.text.hex(s)}> Tj ET Q")

    def show_centred(self, s, size, x1, x2, y, colour="0 0 0"):
        w = self.text.width(s, size)
        self.show(s, size, (x1 + x2 - w) / 2, y, colour)

    def rect(self, x, y, w, h, stroke="0 0 0", width=0.5, fill=None):
        if fill:
            self.add(f"q {fill} rg {num(x)} {num(y)} {num(w)} {num(h)} re f Q")
        self.add(f"q {stroke} RG {num(width)} w {num(x)} {num(y)} {num(w)} {num(h)} re S Q")

    def circle(self, x, y, r, stroke):
        k = 0.5523 * r
        self.add(f"q {stroke} RG 0.6 w {num(x + r)} {num(y)} m {num(x + r)} {num(y + k)} {num(x + k)} {num(y + r)} "
                 f"{num(x)} {num(y + r)} c {num(x - k)} {num(y + r)} {num(x - r)} {num(y + k)} {num(x - r)} {num(y)} c "
                 f"{num(x - r)} {num(y - k)} {num(x - k)} {num(y - r)} {num(x)} {num(y - r)} c {num(x + k)} {num(y - r)} "
                 f"{num(x + r)} {num(y - k)} {num(x + r)} {num(y)} c S Q")

    def line(self, x1, y1, x2, y2, stroke="0 0 0", width=0.5):
        self.add(f"q {stroke} RG {num(width)} w {num(x1)} {num(y1)} m {num(x2)} {num(y2)} l S Q")

    def bytes(self):
        return ("\n".join(self.lines) + "\n").encode("latin-1")


def page0(text, fields):
    c = Content(text)
    # The form's own logo drawing (x 34.9 to 92.9, y 747.6 to 774.6) and its title block (x 152.8 to 406.9,
    # y 744.7 to 774.6): the header band of the renderer copies both into its own band.
    c.rect(36, 749, 55, 24, stroke=BLUE, width=1.2)
    c.add(f"q {BLUE} rg 40 753 12 16 re f Q")
    c.show("ITE", 11, 56, 756, BLUE)
    c.rect(154, 746, 251.5, 27.5, stroke="0 0 0", width=0.8)
    c.show_centred("FICHE DE MAINTENANCE ITE", 11, 154, 405.5, 761.5)
    c.show_centred(f"Référence du formulaire : {TODO}", 6.5, 154, 405.5, 750.5, GREY)
    # The cells of the sheet: a frame for each value, its label above it when the system's texts give one.
    labels = {"M36": "Stabilisée à :", "AE4": "POSTE – CENTRE"}
    for ref, f in fields.items():
        if f["page"] != 0 or ref in ("I4", "R4", "AE4", "I5", "I9", "X9", "AF9", "N10", "AH10", "R11", "AA11", "AB11",
                                     "O12", "O14"):
            continue
        letters, row = layout.split_ref(ref)
        x = layout.col_left(letters)
        top = layout.PAGE_HEIGHT - layout.row_top(row)
        span = layout.PAGE0[ref][0] * layout.COL_WIDTH * 0.9
        c.rect(x, top - layout.ROW_HEIGHT, span, layout.ROW_HEIGHT, stroke=GREY, width=0.4)
        label = labels.get(ref, TODO)
        c.show(label, 4.2, x + 1, top + 1.2, GREY)
    # The terminals of the BET and RUTA units, where the renderer draws the bridges between them.
    for unit, terminals, dx in (("BET", layout.BET_TERMINALS, 6), ("RUTA", layout.RUTA_TERMINALS, -10)):
        for key, point in terminals.items():
            x, y = layout.anchor_point(*point)
            c.circle(x, y, 2.2, BLUE)
            c.show(key, 4.5, x + (3 if dx > 0 else -3 - c.text.width(key, 4.5)), y - 1.5, GREY)
    # The shunt box, the fuse and the strike places are drawn by the renderer.
    c.show(f"Schéma de câblage : {TODO}", 6, 30, 150, GREY)
    return c.bytes()


def page1(text, fields):
    c = Content(text)
    c.add("q 0 0 0 RG 0.6 w 20 20 555 802 re S Q")
    # Column L and the further reading columns, 13.5 points apart.
    top = layout.PAGE_HEIGHT - layout.page1_row_top(65)
    bottom = layout.PAGE_HEIGHT - layout.page1_row_top(layout.READINGS_END)
    for k in range(layout.FURTHER_COLUMNS + 1):
        x = 174.0 + layout.FURTHER_STEP * k
        c.rect(x, bottom, 12.18, top - bottom, stroke=GREY, width=0.3)
    for ref, f in fields.items():
        if f["page"] != 1:
            continue
        left, right, t, b = f["cell"]
        c.rect(left, layout.PAGE_HEIGHT - b, right - left, b - t, stroke=GREY, width=0.4)
        if not ref.startswith("L"):
            continue
        # The row's label, sideways, in the free band left of column L.
        c.show(TODO, 5, 168, layout.PAGE_HEIGHT - b + 2, GREY, rotated=True)
    c.show(f"Relevés : {TODO}", 8, 520, 60, GREY, rotated=True)
    return c.bytes()


# ---- PDF -----------------------------------------------------------------------------------------------------

def pdf_string(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def widths_array(ft, glyph_count, units):
    ws = [round(ft.advance(g) * 1000 / units) for g in range(glyph_count)]
    parts = []
    for start in range(0, glyph_count, 16):
        parts.append(f"{start} [{' '.join(str(w) for w in ws[start:start + 16])}]")
    return "[" + "\n".join(parts) + "]"


def to_unicode(ft):
    first = {}
    for code, gid in ft.char_map():
        first.setdefault(gid, code)
    entries = sorted(first.items())
    lines = ["/CIDInit /ProcSet findresource begin", "12 dict begin", "begincmap",
             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def",
             "/CMapName /Adobe-Identity-UCS def", "/CMapType 2 def", "1 begincodespacerange", "<0000> <FFFF>",
             "endcodespacerange"]
    for start in range(0, len(entries), 100):
        chunk = entries[start:start + 100]
        lines.append(f"{len(chunk)} beginbfchar")
        for gid, code in chunk:
            utf16 = chr(code).encode("utf-16-be").hex().upper()
            lines.append(f"<{gid:04X}> <{utf16}>")
        lines.append("endbfchar")
    lines += ["endcmap", "CMapName currentdict /CMap defineresource pop", "end", "end"]
    return ("\n".join(lines) + "\n").encode("ascii")


def stream(dictionary, data, compress=True):
    if compress:
        data = zlib.compress(data, 9)
        dictionary = dictionary + " /Filter /FlateDecode"
    return f"<< {dictionary} /Length {len(data)} >>\nstream\n".encode("latin-1") + data + b"\nendstream"


def build_pdf(font, ft, glyphs, fields):
    units, bbox, glyph_count, ascent, descent, cap = font_metrics(font)
    text = Text(glyphs)
    k = 1000 / units
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /TrakSans 5 0 R >> "
           b"/ProcSet [/PDF /Text] >> /Contents 6 0 R >>",
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 9 0 R /Contents 7 0 R >>",
        5: b"<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
           b"/DescendantFonts [8 0 R] /ToUnicode 10 0 R >>",
        6: stream("", page0(text, fields)),
        7: stream("", page1(text, fields)),
        8: (f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry (Adobe) "
            f"/Ordering (Identity) /Supplement 0 >> /FontDescriptor 11 0 R /CIDToGIDMap /Identity /DW 1000 /W "
            f"{widths_array(ft, glyph_count, units)} >>").encode("latin-1"),
        9: b"<< /Font << /TrakSans 5 0 R >> /ProcSet [/PDF /Text] >>",
        10: stream("", to_unicode(ft)),
        11: (f"<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [{round(bbox[0] * k)} "
             f"{round(bbox[1] * k)} {round(bbox[2] * k)} {round(bbox[3] * k)}] /ItalicAngle 0 /Ascent "
             f"{round(ascent * k)} /Descent {round(descent * k)} /CapHeight {round(cap * k)} /StemV 80 "
             f"/FontFile2 12 0 R >>").encode("latin-1"),
        12: stream(f"/Length1 {len(font)}", font),
        13: (f"<< /Title {pdf_string('Fiche de maintenance ITE')} /Producer {pdf_string('Quentrovia Studio')} >>")
        .encode("latin-1"),
    }
    out = bytearray(b"%PDF-1.3\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += f"{number} 0 obj\n".encode() + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for number in sorted(objects):
        out += f"{offsets[number]:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R /Info 13 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def main():
    if not FONT.exists():
        raise SystemExit(f"{FONT} is missing: apt-get install fonts-liberation")
    font = FONT.read_bytes()
    if hashlib.sha256(font).hexdigest() != FONT_SHA256:
        raise SystemExit(f"{FONT} is not the font of fonts-liberation 1:1.07.4-11")
    ft = FreeType(FONT)
    units = font_metrics(font)[0]
    glyphs = glyph_map(ft, units)
    if len(glyphs) != 668 or glyphs["A"] != [36, 0.6669921875] or "\u2713" in glyphs:
        raise SystemExit("this LiberationSans-Regular.ttf is not the one of fonts-liberation 1:1.07.4")
    fields = layout.field_map()
    ASSETS.mkdir(parents=True, exist_ok=True)
    outputs = {
        "maintenance_template.pdf": build_pdf(font, ft, glyphs, fields),
        "maintenance_field_map.json": field_map_text(fields).encode("utf-8"),
        "maintenance_glyph_map.json": glyph_map_text(glyphs).encode("utf-8"),
    }
    for name, data in outputs.items():
        (ASSETS / name).write_bytes(data)
        print(f"wrote src/ite/assets/{name} ({len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:16]}…)")


if __name__ == "__main__":
    main()
