// What the RTF reader's parser makes of a document before it becomes
// QTextDocuments: paragraphs with their states, tables (rows of cells that may
// hold tables of their own), lists, fonts and colours. Private to the reader
// (RtfReader.cpp parses, RtfReaderBuild.cpp builds).
#pragma once

#include "WPDocument.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QTextFormat>
#include <QTextOption>

#include <algorithm>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ui::rtf {

constexpr int kMaxEdge = 31680;      // table edges and indents, twips either way
constexpr int kMaxTableDepth = 16;   // tables inside cells inside tables

struct CharState {
    int Font = -1; // -1: the default font
    int HalfPoints = 24;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    bool Caps = false, SmallCaps = false, Hidden = false;
    int Foreground = 0, Background = 0; // colour table entries, 0 automatic
    int VPos = 0;                       // 1 superscript, 2 subscript
    QString FieldName;
    int FieldId = 0;
    int PageField = 0;
    bool FieldMarker = false; // the character that holds an empty field's place
    bool operator==(const CharState&) const = default;
};

// A border as RTF gives it, in twips.
struct BorderTw {
    ParagraphBorder::Style Style = ParagraphBorder::None;
    int Width = 0, Color = 0, Space = 0;
    bool operator==(const BorderTw&) const = default;
};

struct ParaState {
    int Align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int Left = 0, Right = 0, First = 0, Before = 0, After = 0, Line = 0;
    bool LineMultiple = false;
    int Shading = 0;
    bool InTable = false;
    int Itap = 0;             // table depth as \itap gives it
    int List = -1, Level = 0; // \ls and \ilvl
    int PnKind = -1;          // old-style numbering: a level format, see NfcStyle
    int PnStart = 1;
    QString PnPrefix, PnSuffix;
    std::vector<QTextOption::Tab> Tabs; // positions in twips
    QTextOption::TabType NextTab = QTextOption::LeftTab;
    std::array<BorderTw, 4> Borders{};
    bool PageBreakBefore = false;

    // How deep in tables the paragraph stands: 0 outside, 1 in a table of the
    // text, 2 in a table inside a cell, ...
    int Depth() const { return InTable ? std::max(1, Itap) : 0; }
};

struct Inline {
    bool IsImage = false;
    QString Text;
    CharState Chr;
    QTextImageFormat Image;
    QImage Picture;
};

struct Para {
    ParaState State;
    CharState Mark;
    std::vector<Inline> Inlines;
    bool BreakBefore = false; // a \page or \sect came before it
    QString ListText;         // the number or bullet \listtext or \pntext shows
};

struct CellDef {
    int Right = 0;
    std::array<BorderTw, 4> Borders{};
    int Shading = 0;
    int VAlign = 0; // 0 top, 1 centre, 2 bottom
    bool VMergeFirst = false, VMerge = false, HMergeFirst = false, HMerge = false;
};

struct RowDef {
    int Left = 0, Gap = 108, Align = 0;
    bool Header = false;
    std::vector<CellDef> Cells;
    CellDef Pending;
    std::array<BorderTw, 6> RowBorders{}; // top, left, bottom, right, inner h, inner v
};

struct Table;
using Item = std::variant<Para, std::unique_ptr<Table>>;

struct Cell {
    std::vector<Item> Items;
};

struct Row {
    RowDef Def;
    std::vector<Cell> Cells;
};

struct Table {
    std::vector<Row> Rows;
};

// A table being read at one depth: the cell, the row and the rows so far.
struct TableLevel {
    std::vector<Item> CellItems;
    std::vector<Cell> RowCells;
    Table Pending;
};

struct Part {
    HeaderFooterKind Kind = HeaderFooterKind::Header;
    HeaderFooterPages Pages = HeaderFooterPages::All;
    bool Note = false;  // a footnote or endnote, kept at the end of the body
    int NoteNumber = 0; // the number its reference mark showed
    std::vector<Item> Items;
    Para Current;
    std::vector<TableLevel> Levels; // Levels[d - 1]: the table at depth d
    bool Closed = false;
};

struct FontDef {
    QString Name;
    int CodePage = 0; // 0: the document's
};

// One level of a list as the list table gives it.
struct LevelDef {
    int Nfc = 0;
    int Start = 1;
    bool HasText = false; // the level text said what stands around the number
    QString Prefix, Suffix;
};

struct ListDef {
    std::vector<LevelDef> Levels;
};

struct ListOverride {
    int ListId = 0;
    std::map<int, int> Starts; // level -> start number
};

// All the parser read.
struct Parsed {
    PageSettings Page;
    std::vector<Part> Parts{1}; // the body, then headers, footers and notes
    std::map<int, FontDef> Fonts;
    int DefaultFont = 0;
    std::vector<std::optional<QColor>> Colors;
    std::map<int, ListDef> Lists;          // by \listid
    std::map<int, ListOverride> Overrides; // by \ls
};

// Builds the texts of `doc` from what was read.
void Build(const Parsed& parsed, WPDocument& doc);

} // namespace ui::rtf
