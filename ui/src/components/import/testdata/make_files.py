"""Writes the small spreadsheet and CSV files the import reader is tested on.

Each file is what a shop's own program saves: workbooks as their XML parts
(number formats, merged cells, the 1904 date system), an OpenDocument sheet
with a date cell, CSV files in the encodings and separators met in practice.
Only the standard library: python3 make_files.py rewrites them all.
"""
import unicodedata
import zipfile

CT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>
<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>
</Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WB_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>"""

# Style 0 General, 1 "000000", 2 "0000000000", 3 dd/mm/yyyy, 4 text.
STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="3"><numFmt numFmtId="164" formatCode="000000"/><numFmt numFmtId="165" formatCode="0000000000"/><numFmt numFmtId="166" formatCode="dd/mm/yyyy"/></numFmts>
<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>
<fills count="1"><fill><patternFill patternType="none"/></fill></fills>
<borders count="1"><border/></borders>
<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>
<cellXfs count="5">
<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>
<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>
<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>
<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>
<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>
</cellXfs>
</styleSheet>"""


def put(z, name, text):
    """A member with a fixed time, so that the same script writes the same bytes."""
    info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    info.compress_type = z.compression
    z.writestr(info, text)


def col(i):
    return chr(ord("A") + i)


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def xlsx(path, rows, merges=(), date1904=False):
    """rows: lists of cells; a cell is None, a str, or (number, style)."""
    out = []
    for r, row in enumerate(rows, start=1):
        cells = []
        for c, v in enumerate(row):
            ref = f"{col(c)}{r}"
            if v is None:
                continue
            if isinstance(v, str):
                cells.append(f'<c r="{ref}" t="inlineStr"><is><t>{esc(v)}</t></is></c>')
            else:
                num, style = v
                cells.append(f'<c r="{ref}" s="{style}"><v>{num}</v></c>')
        out.append(f'<row r="{r}">{"".join(cells)}</row>')
    merge_xml = ""
    if merges:
        merge_xml = f'<mergeCells count="{len(merges)}">' + "".join(f'<mergeCell ref="{m}"/>' for m in merges) + "</mergeCells>"
    sheet = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        f'<sheetData>{"".join(out)}</sheetData>{merge_xml}</worksheet>'
    )
    pr = '<workbookPr date1904="1"/>' if date1904 else "<workbookPr/>"
    wb = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        f'{pr}<sheets><sheet name="S1" sheetId="1" r:id="rId1"/></sheets></workbook>'
    )
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        put(z, "[Content_Types].xml", CT)
        put(z, "_rels/.rels", RELS)
        put(z, "xl/workbook.xml", wb)
        put(z, "xl/_rels/workbook.xml.rels", WB_RELS)
        put(z, "xl/styles.xml", STYLES)
        put(z, "xl/worksheets/sheet1.xml", sheet)


def ods(path):
    content = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">
<office:body><office:spreadsheet><table:table table:name="S1">
<table:table-row><table:table-cell office:value-type="string"><text:p>Tên KH</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ngày xác nhận</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Mã KH</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>Cửa hàng Hoa</text:p></table:table-cell><table:table-cell office:value-type="date" office:date-value="2026-06-01"><text:p>01/06/2026</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="70"><text:p>000070</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document-content>"""
    manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
</manifest:manifest>"""
    styles = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"/>"""
    with zipfile.ZipFile(path, "w") as z:
        put(z, "mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        put(z, "META-INF/manifest.xml", manifest)
        put(z, "content.xml", content)
        put(z, "styles.xml", styles)


def nfd(t):
    return unicodedata.normalize("NFD", t)


# Codes and tax codes in zero-padded number formats; a tax code typed into a
# General cell; a group cell merged over three rows and an empty one under them.
xlsx(
    "codes.xlsx",
    [
        ["Mã KH", "Tên KH", "MST", "SĐT", "Nhóm KH"],
        [(7, 1), "Cửa hàng An", (101234567, 2), (912345678, 0), "Khách sỉ"],
        [(12, 1), "Tạp hoá Bình", (312345678, 0), None, None],
        ["KH9", "Đại lý Cường", "0101234567-001", None, None],
        [None, None, None, None, None],
    ],
    merges=["E2:E5"],
)
# The same day in both date systems: 01/06/2026 is 46174 (1900) and 44712 (1904).
xlsx("dates1900.xlsx", [["Tên KH", "Ngày xác nhận"], ["An", (46174, 3)]])
xlsx("dates1904.xlsx", [["Tên KH", "Ngày xác nhận"], ["An", (44712, 3)]], date1904=True)
ods("dates.ods")

header = "Tên hàng,ĐVT,Giá bán,Nhóm hàng\r\n"
body = "Nước mắm Nam Ngư,Gói,35.000,Gia vị\r\nĐường cát,Hộp,12.500,Gia vị\r\n"
open("utf8-bom.csv", "wb").write(b"\xef\xbb\xbf" + (header + body).encode("utf-8"))
open("utf8.csv", "wb").write((header + body).encode("utf-8"))
open("semicolon.csv", "wb").write(
    (header.replace(",", ";") + '"Nước mắm; loại 1";Gói;"35.000";Gia vị\r\nĐường cát;Hộp;12,5;"Gia vị"\r\n').encode("utf-8")
)
open("mac-nfd.csv", "wb").write(nfd(header + body).encode("utf-8"))


def cp1258(text):
    """Windows-1258: the letters with circumflex, breve and horn are one byte, a tone mark follows them."""
    tones = "\u0300\u0301\u0303\u0309\u0323"
    out = b""
    for ch in unicodedata.normalize("NFC", text):
        try:
            out += ch.encode("cp1258")
        except UnicodeEncodeError:
            parts = unicodedata.normalize("NFD", ch)
            base = unicodedata.normalize("NFC", "".join(p for p in parts if p not in tones))
            out += base.encode("cp1258") + "".join(p for p in parts if p in tones).encode("cp1258")
    return out


open("cp1258.csv", "wb").write(cp1258(header + body))
# Bytes no text encoding of a shop makes (C1 control bytes under any Windows page).
open("garbled.csv", "wb").write(b"T\xe0n h\x81ng,\x8d\x90\x9d\r\nA,\x81\x8d\r\n")
