#!/usr/bin/env python3
"""SQL text in window and report sources.

Every SQL text of the program lives in app/core; windows, dialogs and report
layouts ask it for data. This check reads the string literals of every C++
source under the folders given (adjacent literals joined, as the compiler
joins them; comments skipped) and reports each that holds an SQL statement:
SELECT ... FROM, INSERT INTO, UPDATE ... SET, DELETE FROM, CREATE/ALTER/DROP
TABLE, or a piece of one (a text starting "SELECT", "FROM <table> WHERE").
Keywords count in upper case anywhere, and in lower case where the text
starts with the statement; capitalised never, so that a caption such as
"Select the file from the list" is no statement.

    sql-text.py <folder>...

Exits 1 when a folder holds SQL text (or does not exist).
"""
import os
import re
import sys

SOURCES = (".h", ".hpp", ".cpp", ".cc", ".cxx")

STATEMENTS = [
    r"\bSELECT\b.*?\bFROM\s+[A-Za-z_\"\[(]",
    r"\bINSERT\s+INTO\b",
    r"\bUPDATE\s+[A-Za-z_\"\[][\w\"\].]*\s+SET\b",
    r"\bDELETE\s+FROM\b",
    r"\b(?:CREATE|ALTER|DROP)\s+TABLE\s+(?:IF\s+(?:NOT\s+)?EXISTS\s+)?[A-Za-z_\"\[]",
]


# In upper case anywhere in a text; in lower case only where the text starts
# with the statement (an English sentence may "create table" in its middle).
UPPER = [re.compile(p, re.S) for p in STATEMENTS]
LOWER = [re.compile(r"^[\s(]*" + re.sub(r"[A-Z]{2,}", lambda m: m.group(0).lower(), p), re.S) for p in STATEMENTS]
# Pieces of a statement built from parts, upper case only.
PIECES = [re.compile(p) for p in (r"^SELECT\b", r"\bFROM\s+[A-Za-z_][\w.]*\s+WHERE\b")]

PATTERNS = UPPER + LOWER + PIECES

RAW = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(')


def literals(text):
    """(line, text) of each string literal, adjacent ones joined."""
    found = []
    i, n, line = 0, len(text), 1
    joined, joined_line = None, 0

    def flush():
        nonlocal joined
        if joined is not None:
            found.append((joined_line, joined))
        joined = None

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            continue
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        raw = RAW.match(text, i)
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end
            value, start_line = text[raw.end():end], line
            line += text.count("\n", i, end)
            i = end + len(close)
        elif c == '"':
            j, value, start_line = i + 1, [], line
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    value.append(text[j:j + 2])
                    j += 2
                    continue
                if text[j] == "\n":
                    break
                value.append(text[j])
                j += 1
            value = "".join(value)
            i = j + 1
        elif c == "'":
            # A character literal (or a digit separator: skip the one character).
            j = i + 1
            if j < n and text[j] == "\\":
                j += 2
            else:
                j += 1
            i = j + 1 if j < n and text[j] == "'" else i + 1
            continue
        else:
            if not c.isspace():
                flush()
            i += 1
            continue
        # Literals with only blanks and comments between them are one text.
        if joined is not None:
            joined += value
        else:
            joined, joined_line = value, start_line
    flush()
    return found


def main(folders):
    problems = 0
    for folder in folders:
        if not os.path.isdir(folder):
            print(f"{folder}: no such folder")
            problems += 1
            continue
        for base, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for line, value in literals(text):
                    flat = " ".join(value.replace("\\n", " ").replace("\\r", " ").replace("\\t", " ").split())
                    if any(p.search(flat) for p in PATTERNS):
                        print(f'{path}:{line}: SQL text belongs in app/core: "{flat[:80]}"')
                        problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip())
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
