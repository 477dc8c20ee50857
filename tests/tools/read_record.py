#!/usr/bin/python3
"""Reads a saved test record with an independent reader and compares it with a table.

Usage: read_record.py READER FILE EXPECTED_JSON

READER is one of
  xlrd       the .xls or .xlsx file through python3-xlrd (any warning it logs fails)
  openpyxl   the .xlsx file through python3-openpyxl (any warning it gives fails)
  ssconvert  the .xls file converted by gnumeric's ssconvert to its own XML and read there
  csv        the .csv file: UTF-8 with a byte-order mark, CRLF line ends, RFC 4180 quoting
EXPECTED_JSON is a file holding {"sheet": name, "rows": [[header...], [cell...], ...]}.

Every cell must be text. Exit status: 0 when the file holds exactly the expected table,
1 (with the differences on standard output) when it does not, 77 when the reader is not
installed.
"""

import csv
import gzip
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ET

SKIP = 77


def texts(grid, problems):
    """A grid of (value, is_text) cells as rows of texts; a value of another kind is a problem.
    A missing value (None) is an empty cell: xlsx leaves an empty text out."""
    rows = []
    for r, cells in enumerate(grid):
        row = []
        for c, (value, is_text) in enumerate(cells):
            if value is not None and not is_text:
                problems.append("cell %d,%d is not text: %r" % (r, c, value))
            row.append("" if value is None else value if is_text else str(value))
        rows.append(row)
    return rows


def read_xlrd(path):
    try:
        import xlrd
    except ImportError:
        print("python3-xlrd is not installed")
        sys.exit(SKIP)
    log = io.StringIO()
    book = xlrd.open_workbook(path, logfile=log)
    problems = []
    if log.getvalue().strip():
        problems.append("xlrd logged: " + log.getvalue().strip())
    if book.nsheets != 1:
        problems.append("sheets: %d" % book.nsheets)
    sheet = book.sheet_by_index(0)
    grid = [[(None if cell.ctype == xlrd.XL_CELL_EMPTY else cell.value, cell.ctype == xlrd.XL_CELL_TEXT)
             for cell in (sheet.cell(r, c) for c in range(sheet.ncols))] for r in range(sheet.nrows)]
    return sheet.name, texts(grid, problems), problems


def read_openpyxl(path):
    try:
        import openpyxl
    except ImportError:
        print("python3-openpyxl is not installed")
        sys.exit(SKIP)
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        book = openpyxl.load_workbook(path)
    problems = ["openpyxl warned: %s" % w.message for w in warned]
    if len(book.worksheets) != 1:
        problems.append("sheets: %d" % len(book.worksheets))
    sheet = book.worksheets[0]
    grid = [[(cell.value, cell.data_type == "s") for cell in cells] for cells in sheet.iter_rows()]
    return sheet.title, texts(grid, problems), problems


GNM = "{http://www.gnumeric.org/v10.dtd}"
GNM_STRING = "60"


def read_ssconvert(path):
    tool = shutil.which("ssconvert")
    if not tool:
        print("ssconvert (gnumeric) is not installed")
        sys.exit(SKIP)
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "record.gnumeric")
        run = subprocess.run([tool, path, out], capture_output=True, text=True,
                             env=dict(os.environ, HOME=tmp), timeout=120)
        if run.returncode != 0 or not os.path.exists(out):
            print("ssconvert failed (%d): %s" % (run.returncode, run.stderr.strip()))
            sys.exit(1)
        if run.stderr.strip():
            problems.append("ssconvert said: " + run.stderr.strip())
        with open(out, "rb") as f:
            data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    root = ET.fromstring(data)
    sheets = root.findall(GNM + "Sheets/" + GNM + "Sheet")
    if len(sheets) != 1:
        problems.append("sheets: %d" % len(sheets))
    sheet = sheets[0]
    cells = {}
    for cell in sheet.iter(GNM + "Cell"):
        r, c = int(cell.get("Row")), int(cell.get("Col"))
        if cell.get("ValueType") != GNM_STRING:
            problems.append("cell %d,%d is not text: ValueType %s" % (r, c, cell.get("ValueType")))
        cells[(r, c)] = cell.text or ""
    nrows = max((r for r, _ in cells), default=-1) + 1
    ncols = max((c for _, c in cells), default=-1) + 1
    rows = [[cells.get((r, c), "") for c in range(ncols)] for r in range(nrows)]
    return sheet.find(GNM + "Name").text, rows, problems


def read_csv(path):
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    if not data.startswith(b"\xef\xbb\xbf"):
        problems.append("no UTF-8 byte-order mark")
    if not data.endswith(b"\r\n"):
        problems.append("the last line does not end with CRLF")
    text = data.decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    return None, rows, problems


def main():
    reader, path, expected_path = sys.argv[1:4]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    name, rows, problems = {"xlrd": read_xlrd, "openpyxl": read_openpyxl,
                            "ssconvert": read_ssconvert, "csv": read_csv}[reader](path)
    if name is not None and name != expected["sheet"]:
        problems.append("sheet name %r, expected %r" % (name, expected["sheet"]))
    want = expected["rows"]
    if len(rows) != len(want):
        problems.append("%d rows, expected %d" % (len(rows), len(want)))
    for r, (got_row, want_row) in enumerate(zip(rows, want)):
        if got_row != want_row:
            for c in range(max(len(got_row), len(want_row))):
                g = got_row[c] if c < len(got_row) else None
                w = want_row[c] if c < len(want_row) else None
                if g != w:
                    problems.append("cell %d,%d: %.60r, expected %.60r" % (r, c, g, w))
                    break
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
