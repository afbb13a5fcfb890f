#!/usr/bin/env python3
"""Generates the ITE maintenance workbook template and the cell binding map that fills it:

- src/ite/assets/maintenance_template.xlsx: one sheet "Fiche ITE" (our own layout, ite_maintenance_layout.py)
  holding a placeholder "@@QV_<key>@@" for every bound cell but O14, the fixed texts the writer looks for,
  and a drawing (drawing4.xml) with the fuse, shunt and logo shapes and the BET and RUTA terminal blocks;
- src/protocol/ite/maintenance_bindings.json: the 94 cells and the input or saisie columns they show.

    /usr/bin/python3 scripts/ite_workbook_template.py

Every text is written as an inline string, every part is deflated and dated 1980-01-01 00:00:00, so the
output is the same bytes at every run. Labels the system's texts do not give read "à compléter". The style
indices the writer relies on (cell formats 13, 46, 84, 236, 462 to 466 and 479; 116 fonts, 484 cell formats)
are laid out as the shipped workbook numbered them. Needs python3-pil.
"""
import io
import json
import sys
import zipfile
from pathlib import Path

from PIL import Image, ImageDraw

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ite_maintenance_layout as layout  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
XLSX = ROOT / "src" / "ite" / "assets" / "maintenance_template.xlsx"
BINDINGS = ROOT / "src" / "protocol" / "ite" / "maintenance_bindings.json"
TODO = layout.TODO

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
XDR_NS = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
LAST_COL = "AO"

# Header values: the bound key and the cell that holds its placeholder; labels from the PDF header band.
HEADER = [
    ("I4", "A8", "A7", "ZONE"), ("R4", "J8", "J7", "VOIE"), ("AE4", "P8", None, None), ("I5", "Z8", "Z7", "LIGNE"),
    ("I9", "A10", "A9", "LONGUEUR"), ("X9", "I10", "I9", "DU KM"), ("AF9", "P10", "P9", "AU KM"),
    ("N10", "X10", "X9", "TYPE D’ÉLECTRIFICATION"), ("AH10", "AG10", "AG9", "FRÉQUENCE"),
    ("R11", "A12", "A11", "ÉTALONNAGE IN 3630 – ANNEXE"), ("AA11", "M12", "M11", "PARAGRAPHE"),
    ("AB11", "T12", "T11", "TECHNOLOGIE / MONTAGE"), ("O12", "AC12", "AC11", "CENTRE OU POSTE ÉMISSION"),
]
FIXED = {  # cell -> (style, text) written as the writer expects them
    "P7": (479, "POSTE – CENTRE"),
    "AB44": (46, "Châssis"),
    "AB45": (46, "Platine(1)"),
    "F55": (13, "CHASSIS"),
    "F56": (13, "PLATINE (1)"),
}
# Cell formats of column L of the readings table, by row (the first met in byte order, L100, uses 466).
L_STYLE = {110: 462, 113: 463, 116: 464, 65: 464, 69: 464}
N_FONTS = 116
N_XFS = 484


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def text_cell(ref, style, text):
    return (f'<c r="{ref}" s="{style}" t="inlineStr"><is><t xml:space="preserve">{esc(text)}</t></is></c>')


def empty_cell(ref, style):
    return f'<c r="{ref}" s="{style}"/>'


def col_letters(index):
    out = ""
    index += 1
    while index:
        index, rem = divmod(index - 1, 26)
        out = chr(65 + rem) + out
    return out


# ---- Styles --------------------------------------------------------------------------------------------

def styles():
    fonts = [
        '<font><sz val="10"/><name val="Arial"/><family val="2"/></font>',  # 0 default
        '<font><b/><sz val="10"/><color theme="1"/><name val="Arial"/><family val="2"/></font>',  # 1 values
        '<font><sz val="6"/><color rgb="FF6B7882"/><name val="Arial"/><family val="2"/></font>',  # 2 labels
        '<font><b/><sz val="14"/><name val="Arial"/><family val="2"/></font>',  # 3 title
        '<font><b/><sz val="10"/><color rgb="FFFF0000"/><name val="Arial"/><family val="2"/></font>',  # 4 readings
        '<font><sz val="8"/><color theme="1"/><name val="Arial"/><family val="2"/></font>',  # 5 support labels
        '<font><sz val="10"/><color theme="1"/><name val="Arial"/><family val="2"/></font>',  # 6 RUTA labels
    ]
    fonts += [fonts[0]] * (N_FONTS - len(fonts))
    border = ('<border><left style="thin"><color rgb="FF9AA5B1"/></left><right style="thin"><color rgb="FF9AA5B1"/>'
              '</right><top style="thin"><color rgb="FF9AA5B1"/></top><bottom style="thin"><color rgb="FF9AA5B1"/>'
              '</bottom><diagonal/></border>')
    plain = '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    xfs = [plain] * N_XFS
    centred = '<alignment horizontal="center" vertical="center" wrapText="1"/>'
    xfs[1] = f'<xf numFmtId="0" fontId="1" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" applyAlignment="1">{centred}</xf>'
    xfs[2] = '<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    xfs[3] = '<xf numFmtId="0" fontId="3" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    xfs[13] = '<xf numFmtId="0" fontId="6" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    xfs[46] = '<xf numFmtId="0" fontId="5" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    xfs[84] = '<xf numFmtId="0" fontId="5" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    xfs[236] = f'<xf numFmtId="0" fontId="1" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" applyAlignment="1">{centred}</xf>'
    for k in (462, 463, 464, 466):
        xfs[k] = (f'<xf numFmtId="0" fontId="4" fillId="0" borderId="1" xfId="0" applyFont="1" applyBorder="1" '
                  f'applyAlignment="1">{centred}</xf>')
    xfs[479] = '<xf numFmtId="0" fontId="2" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
    return (DECL + f'<styleSheet xmlns="{MAIN_NS}"><fonts count="{len(fonts)}">{"".join(fonts)}</fonts>'
            '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/>'
            f'</fill></fills><borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>{border}'
            '</borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            f'<cellXfs count="{len(xfs)}">{"".join(xfs)}</cellXfs><cellStyles count="1"><cellStyle name="Normal" '
            'xfId="0" builtinId="0"/></cellStyles></styleSheet>')


# ---- Sheet ---------------------------------------------------------------------------------------------

def sheet():
    cells = {}  # (row, col index) -> xml

    def put(ref, xml):
        letters, row = layout.split_ref(ref)
        cells[(row, layout.col_index(letters))] = xml

    put("A3", text_cell("A3", 3, "FICHE DE MAINTENANCE ITE"))
    put("A5", text_cell("A5", 2, f"Référence du formulaire : {TODO}"))
    for key, host, label_cell, label in HEADER:
        put(host, text_cell(host, 1, f"@@QV_{key}@@"))
        if label_cell:
            put(label_cell, text_cell(label_cell, 2, label))
    header_keys = {h[0] for h in HEADER}
    bindings = layout.bindings()
    for key in bindings:
        if key in header_keys or key == "O14":
            continue
        letters, row = layout.split_ref(key)
        if row >= 65 and letters == "L":
            put(key, text_cell(key, L_STYLE.get(row, 466), f"@@QV_{key}@@"))
        else:
            put(key, text_cell(key, 236 if row >= 65 else 1, f"@@QV_{key}@@"))
    put("O14", empty_cell("O14", 1))
    for ref, (style, text) in FIXED.items():
        put(ref, text_cell(ref, style, text))
    put("H36", '<c r="H36" s="84" t="inlineStr"><is><t xml:space="preserve">Stabilisée à :</t></is></c>')
    # A label above every bound cell of the form where the cell above is free.
    for key in bindings:
        letters, row = layout.split_ref(key)
        if key in header_keys or row >= 65 or row <= 13:
            continue
        above = (row - 1, layout.col_index(letters))
        if above not in cells:
            ref = f"{letters}{row - 1}"
            cells[above] = text_cell(ref, 2, TODO)
    # The readings table: row labels, then the empty cells of the further reading columns.
    for row in layout.READING_ROWS:
        ref = f"D{row}"
        if (row, layout.col_index("D")) not in cells:
            cells[(row, layout.col_index("D"))] = text_cell(ref, 2, TODO)
        for set_index in range(1, layout.FURTHER_COLUMNS + 1):
            letters = col_letters(layout.col_index("L") + set_index)
            cells[(row, layout.col_index(letters))] = empty_cell(f"{letters}{row}", 236)
    put("A64", text_cell("A64", 2, f"Relevés : {TODO}"))

    rows = {}
    for (row, col), xml in cells.items():
        rows.setdefault(row, []).append((col, xml))
    data = []
    for row in range(1, 120):
        height = '13'
        content = "".join(xml for _, xml in sorted(rows.get(row, [])))
        data.append(f'<row r="{row}" ht="{height}" customHeight="1">{content}</row>')
    merges = []
    return (DECL + f'<worksheet xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheetPr><pageSetUpPr fitToPage="1"/>'
            f'</sheetPr><dimension ref="A1:{LAST_COL}119"/><sheetViews><sheetView showGridLines="0" '
            'workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="13"/><cols><col min="1" max="41" '
            f'width="2.140625" customWidth="1"/></cols><sheetData>{"".join(data)}</sheetData>'
            + (f'<mergeCells count="{len(merges)}">{"".join(merges)}</mergeCells>' if merges else "")
            + '<pageMargins left="0.3" right="0.3" top="0.4" bottom="0.4" header="0.2" footer="0.2"/>'
            '<pageSetup paperSize="9" scale="90" orientation="portrait"/><rowBreaks count="1" manualBreakCount="1">'
            '<brk id="64" max="40" man="1"/></rowBreaks><drawing r:id="rId1"/></worksheet>')


# ---- Drawing -------------------------------------------------------------------------------------------

BET = layout.BET_TERMINALS
RUTA = layout.RUTA_TERMINALS
COL_EMU = 190500   # 15 points
ROW_EMU = 165100   # 13 points


def anchor(col, col_off, row, row_off):
    while col_off < 0:
        col, col_off = col - 1, col_off + COL_EMU
    while col_off >= COL_EMU:
        col, col_off = col + 1, col_off - COL_EMU
    while row_off < 0:
        row, row_off = row - 1, row_off + ROW_EMU
    while row_off >= ROW_EMU:
        row, row_off = row + 1, row_off - ROW_EMU
    return (f"<xdr:col>{col}</xdr:col><xdr:colOff>{col_off}</xdr:colOff><xdr:row>{row}</xdr:row>"
            f"<xdr:rowOff>{row_off}</xdr:rowOff>")


def shape(shape_id, name, frm, to, geometry="rect", line="000000", text=None, body=None):
    tx = ""
    if text is not None:
        tx = (f'<xdr:txBody>{body}<a:lstStyle/><a:p><a:pPr></a:pPr><a:r><a:rPr lang="fr-FR" sz="700"><a:solidFill>'
              f'<a:srgbClr val="000000"/></a:solidFill><a:latin typeface="Arial"/></a:rPr><a:t>{esc(text)}</a:t>'
              '</a:r></a:p></xdr:txBody>')
    return (f'<xdr:twoCellAnchor editAs="oneCell"><xdr:from>{anchor(*frm)}</xdr:from><xdr:to>{anchor(*to)}</xdr:to>'
            f'<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="{shape_id}" name="{name}"/><xdr:cNvSpPr/>'
            f'</xdr:nvSpPr><xdr:spPr><a:prstGeom prst="{geometry}"><a:avLst/></a:prstGeom><a:noFill/><a:ln w="6350">'
            f'<a:solidFill><a:srgbClr val="{line}"/></a:solidFill></a:ln></xdr:spPr>{tx}</xdr:sp>'
            '<xdr:clientData/></xdr:twoCellAnchor>')


def terminal(shape_id, unit, key, point):
    col, col_off, row, row_off = point
    r = 40000
    return shape(shape_id, f"Borne {unit} {key}", (col, col_off - r, row, row_off - r),
                 (col, col_off + r, row, row_off + r), geometry="ellipse", line="2E75B6")


def picture(pic_id, name, rel, frm, cx, cy):
    return (f'<xdr:oneCellAnchor><xdr:from>{anchor(*frm)}</xdr:from><xdr:ext cx="{cx}" cy="{cy}"/><xdr:pic>'
            f'<xdr:nvPicPr><xdr:cNvPr id="{pic_id}" name="{name}"/><xdr:cNvPicPr><a:picLocks noChangeAspect="1"/>'
            f'</xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed="{rel}"/><a:stretch><a:fillRect/>'
            '</a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>'
            '</xdr:pic><xdr:clientData/></xdr:oneCellAnchor>')


def drawing():
    parts = []
    parts.append(picture(2, "Quentrovia logo", "rIdLogo", (0, 20000, 0, 20000), 1219200, 457200))
    parts.append(picture(3, "Schéma BET", "rId1", (26, 0, 36, 0), 952500, 1143000))
    parts.append(picture(4, "Schéma RUTA", "rId2", (0, 0, 47, 0), 571500, 1143000))
    parts.append(picture(5, "Schéma CIT", "rId3", (16, 0, 16, 0), 952500, 571500))
    inset = 'vertOverflow="clip" horzOverflow="clip" wrap="square" lIns="90000" tIns="45000" rIns="90000" bIns="45000" anchor="t"'
    parts.append(shape(165, "Rectangle 164", (21, 0, 44, 0), (24, 0, 45, 0), text="10A", body=f"<a:bodyPr {inset}/>"))
    parts.append(shape(167, "Rectangle 166", (17, 0, 44, 0), (19, 0, 45, 0)))
    parts.append(shape(168, "Rectangle 167", (17, 0, 45, 0), (19, 0, 46, 0)))
    parts.append(shape(12, "Rectangle 11", (14, 0, 11, 0), (22, 0, 14, 0)))
    shape_id = 100
    for key, point in BET.items():
        parts.append(terminal(shape_id, "BET", key, point))
        shape_id += 1
    for key, point in RUTA.items():
        parts.append(terminal(shape_id, "RUTA", key, point))
        shape_id += 1
    return (DECL + f'<xdr:wsDr xmlns:xdr="{XDR_NS}" xmlns:a="{A_NS}" xmlns:r="{REL_NS}">' + "".join(parts)
            + "</xdr:wsDr>")


def image(size, caption, fmt):
    img = Image.new("RGB", size, (255, 255, 255))
    d = ImageDraw.Draw(img)
    d.rectangle([1, 1, size[0] - 2, size[1] - 2], outline=(46, 117, 182), width=2)
    d.text((6, size[1] // 2 - 6), caption, fill=(107, 120, 130))
    out = io.BytesIO()
    if fmt == "JPEG":
        img.save(out, fmt, quality=85, optimize=False, progressive=False)
    else:
        img.save(out, fmt, optimize=False)
    return out.getvalue()


def parts():
    content_types = (f'<Types xmlns="{CT_NS}"><Default Extension="rels" ContentType="application/vnd.openxmlformats-'
                     'package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default '
                     'Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>'
                     '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" '
                     'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                     '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                     'spreadsheetml.styles+xml"/><Override PartName="/xl/theme/theme1.xml" ContentType="application/'
                     'vnd.openxmlformats-officedocument.theme+xml"/><Override PartName="/xl/drawings/drawing4.xml" '
                     'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/></Types>')
    rels = (f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" Type="{REL_NS}/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>')
    workbook = (DECL + f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><bookViews><workbookView activeTab="0"/>'
                '</bookViews><sheets><sheet name="Fiche ITE" sheetId="1" r:id="rId1"/></sheets><definedNames>'
                '<definedName name="_xlnm.Print_Area" localSheetId="0">\'Fiche ITE\'!$A$3:$AO$63,\'Fiche ITE\'!'
                '$A$65:$AO$119</definedName></definedNames></workbook>')
    workbook_rels = (f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" Type="{REL_NS}/worksheet" '
                     f'Target="worksheets/sheet1.xml"/><Relationship Id="rIdStyles" Type="{REL_NS}/styles" '
                     f'Target="styles.xml"/><Relationship Id="rIdTheme" Type="{REL_NS}/theme" '
                     'Target="theme/theme1.xml"/></Relationships>')
    sheet_rels = (f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" Type="{REL_NS}/drawing" '
                  'Target="../drawings/drawing4.xml"/></Relationships>')
    drawing_rels = (f'<Relationships xmlns="{PKG_REL_NS}"><Relationship Id="rId1" Type="{REL_NS}/image" '
                    f'Target="../media/image1.jpeg"/><Relationship Id="rId2" Type="{REL_NS}/image" '
                    f'Target="../media/image4.png"/><Relationship Id="rId3" Type="{REL_NS}/image" '
                    f'Target="../media/image5.png"/><Relationship Id="rIdLogo" Type="{REL_NS}/image" '
                    'Target="../media/logo.png"/></Relationships>')
    theme = (DECL + f'<a:theme xmlns:a="{A_NS}" name="Quentrovia"><a:themeElements><a:clrScheme name="Quentrovia">'
             '<a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:dk2><a:srgbClr '
             'val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="2E75B6"/>'
             '</a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2><a:accent3><a:srgbClr val="A5A5A5"/>'
             '</a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4><a:accent5><a:srgbClr val="5B9BD5"/>'
             '</a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/>'
             '</a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme><a:fontScheme '
             'name="Quentrovia"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>'
             '</a:majorFont><a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>'
             '</a:minorFont></a:fontScheme><a:fmtScheme name="Quentrovia"><a:fillStyleLst><a:solidFill><a:schemeClr '
             'val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill>'
             '<a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="6350"><a:solidFill>'
             '<a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="12700"><a:solidFill><a:schemeClr val="phClr"/>'
             '</a:solidFill></a:ln><a:ln w="19050"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
             '</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle>'
             '<a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>'
             '<a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr '
             'val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst>'
             '</a:fmtScheme></a:themeElements></a:theme>')
    return [
        ("[Content_Types].xml", content_types.encode()),
        ("_rels/.rels", rels.encode()),
        ("xl/workbook.xml", workbook.encode()),
        ("xl/_rels/workbook.xml.rels", workbook_rels.encode()),
        ("xl/worksheets/sheet1.xml", sheet().encode()),
        ("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels.encode()),
        ("xl/styles.xml", styles().encode()),
        ("xl/theme/theme1.xml", theme.encode()),
        ("xl/drawings/drawing4.xml", drawing().encode()),
        ("xl/drawings/_rels/drawing4.xml.rels", drawing_rels.encode()),
        ("xl/media/image1.jpeg", image((100, 120), f"BET : {TODO}", "JPEG")),
        ("xl/media/image4.png", image((60, 120), f"RUTA : {TODO}", "PNG")),
        ("xl/media/image5.png", image((100, 60), f"CIT : {TODO}", "PNG")),
        ("xl/media/logo.png", image((128, 48), "Logo", "PNG")),
    ]


def main():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in parts():
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            info.external_attr = 0
            z.writestr(info, data)
    XLSX.parent.mkdir(parents=True, exist_ok=True)
    XLSX.write_bytes(out.getvalue())
    BINDINGS.write_text(json.dumps(layout.bindings(), ensure_ascii=False, indent=2) + "\n", encoding="utf-8")
    print(f"wrote {XLSX.relative_to(ROOT)} ({len(out.getvalue())} bytes) and {BINDINGS.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
