#!/usr/bin/python3
"""Reads a spreadsheet back for the tests with readers this project did not
write: openpyxl for XLSX, Python's csv module for CSV. Prints JSON on stdout."""
import csv
import io
import json
import sys


def read_xlsx(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = []
    for row in sheet.iter_rows():
        cells = []
        for cell in row:
            value = cell.value
            entry = {"format": cell.number_format, "bold": bool(cell.font and cell.font.b)}
            if value is None:
                entry["type"] = "empty"
            elif cell.is_date:
                entry["type"] = "date"
                entry["value"] = value.date().isoformat()
            elif isinstance(value, bool):
                entry["type"] = "bool"
                entry["value"] = value
            elif isinstance(value, (int, float)):
                entry["type"] = "number"
                entry["value"] = value
            else:
                entry["type"] = "text"
                entry["value"] = str(value)
            cells.append(entry)
        rows.append(cells)
    widths = {}
    for letter, dim in sheet.column_dimensions.items():
        widths[letter] = dim.width
    props = book.properties
    return {
        "kind": "xlsx",
        "sheets": [s.title for s in book.worksheets],
        "freeze": sheet.freeze_panes,
        "title": props.title,
        "created": props.created.isoformat() if props.created else None,
        "widths": widths,
        "rows": rows,
    }


def read_csv(path):
    with open(path, "rb") as f:
        data = f.read()
    bom = data.startswith(b"\xef\xbb\xbf")
    text = data.decode("utf-8-sig")
    rows = [row for row in csv.reader(io.StringIO(text, newline=""), delimiter=";")]
    return {"kind": "csv", "bom": bom, "rows": rows}


def main():
    path = sys.argv[1]
    result = read_xlsx(path) if path.lower().endswith(".xlsx") else read_csv(path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
