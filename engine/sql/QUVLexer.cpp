#include "QUVLexer.h"

#include <cstring>
#include <utility>

#include "CaseMapping.h"
#include "QUVDefinitions.h"
#include "QUVSQLErrors.h"

const std::array<std::string_view, QUVTokenTypeCount> QUVTokenTypeNames = {
    "tktNone",  "tktString",       "tktQuotedString", "tktBracketedString", "tktInt",
    "tktFloat", "tktReservedWord", "tktParameter",    "tktLeftParenthesis", "tktRightParenthesis",
    "tktComma", "tktDot",
};

bool IsReservedWordToken(const TToken& token, std::int32_t keywordId) {
    return token.Kind == tktReservedWord && (token.KeywordId == keywordId || keywordId == QUVAnyReservedWordId);
}

// ---- Parameters -------------------------------------------------------------

TQUVSQLParams::TQUVSQLParams() : stamp_(QUVNewStamp()) {}

TQUVSQLParam& TQUVSQLParams::AddParam(std::string name) {
    items_.push_back(std::make_unique<TQUVSQLParam>());
    items_.back()->name_ = std::move(name);
    stamp_ = QUVNewStamp();
    return *items_.back();
}

void TQUVSQLParams::ClearParams() {
    items_.clear();
    stamp_ = QUVNewStamp();
}

void TQUVSQLParams::SetName(std::int32_t index, std::string name) {
    GetItem(index).name_ = std::move(name);
    stamp_ = QUVNewStamp();
}

TQUVSQLParam* TQUVSQLParams::FindParam(std::string_view name) const {
    for (const auto& item : items_)
        if (rtl::AnsiSameText(item->name_, name)) return item.get();
    return nullptr;
}

// ---- Tokenising -------------------------------------------------------------

namespace {

// The value a marker stands for: the parameter of its name, or for "?" the
// parameter at its position; none when there is none.
const TQUVVariant* MarkerValue(const TToken& token, std::int32_t position, const TQUVSQLParams* params) {
    if (!params) return nullptr;
    if (position < 0) return params->FindParam(token.Text);
    return position < params->Count() ? &params->GetItem(position) : nullptr;
}

// The token of a parameter marker takes a copy of the value it stands for;
// 30358 when there is none.
void BindMarker(TToken& token, std::int32_t position, const TQUVSQLParams* params) {
    const TQUVVariant* value = MarkerValue(token, position, params);
    if (!value) QUVRaiseSQLError(QUVErrParameterNotFound, {token.Text});
    auto copy = std::make_shared<TQUVVariant>();
    copy->Assign(*value, true);
    token.Value = std::move(copy);
}

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One pass over the text. A token is "open" while characters may still join
// it; quoted tokens and one-character symbols are finished as soon as they
// are read.
class TTokenizer {
public:
    TTokenizer(TQUVLexer& lexer, const std::string& text, const TQUVSQLParams* params)
        : lexer_(lexer), text_(text), params_(params) {}

    void Run() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            const char next = At(pos_ + 1);
            if (c == ';') {
                EndCommand();
            } else if (c == '-' && next == '-') {
                // A comment separates tokens as white space does.
                CloseToken();
                while (pos_ < text_.size() && text_[pos_] != '\n') Step();
            } else if (c == '/' && next == '*') {
                CloseToken();
                Step();
                Step();
                while (pos_ < text_.size() && !(text_[pos_] == '*' && At(pos_ + 1) == '/')) Step();
                if (pos_ < text_.size()) Step();  // the "*"; the "/" is stepped over below
            } else {
                const bool starts = StartsToken(c);
                if (tokenOpen_ && (starts || IsWhitespace(c))) FinishToken();
                if (starts)
                    StartToken(c);
                else if (!IsWhitespace(c))
                    ContinueToken(c);
            }
            Step();
        }
        EndCommand();
    }

private:
    struct TPosition {
        std::uint32_t Line = 0;
        std::uint32_t Column = 0;
    };

    // The character at `i`, a blank past the end.
    char At(std::size_t i) const { return i < text_.size() ? text_[i] : ' '; }
    TPosition Here() const { return {line_, column_}; }
    TToken& OpenToken() { return lexer_.Commands.back().Tokens.back(); }

    // Moves past the character at the position, counting lines and columns.
    void Step() {
        if (pos_ >= text_.size()) return;
        const char c = text_[pos_++];
        previous_ = c;
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else if (c != '\r') {
            ++column_;
        }
    }

    bool StartsToken(char c) {
        if (IsWhitespace(c)) return false;
        if (!tokenOpen_) return true;
        const TToken& open = OpenToken();
        if (std::strchr("><=(),/*:?|", c)) return true;
        if (c == '.' && open.Kind != tktInt) return true;
        if (open.Kind == tktDot && !IsDigit(c)) return true;
        if (open.Kind == tktString && (c == '+' || c == '-')) return true;
        return open.Kind == tktInt && (c == '+' || c == '-') && previous_ != 'E' && previous_ != 'e';
    }

    void StartToken(char c) {
        if (!commandOpen_) {
            lexer_.Commands.emplace_back();
            commandOpen_ = true;
            depth_ = 0;
        }
        TToken token;
        token.Text.assign(1, c);
        token.Line = line_;
        token.Column = column_;
        lexer_.Commands.back().Tokens.push_back(std::move(token));
        tokenOpen_ = true;
        backQuoted_ = false;

        const char next = At(pos_ + 1);
        switch (c) {
        case '\'':
        case '"': return ScanQuoted(c, tktQuotedString, "");
        case '[': return ScanQuoted(']', tktBracketedString, "");
        case '`':
            backQuoted_ = true;
            return ScanQuoted('`', tktString, "");
        case ':':
            if (next == '"' || next == '\'' || next == '[') {
                Step();  // the colon; the name is quoted
                return ScanQuoted(next == '[' ? ']' : next, tktString, ":");
            }
            break;
        default: break;
        }

        TToken& open = OpenToken();
        if (c == '(') {
            open.Kind = tktLeftParenthesis;
            ++depth_;
            lastOpen_ = Here();
            return FinishToken();
        }
        if (c == ')') {
            open.Kind = tktRightParenthesis;
            --depth_;
            lastClose_ = Here();
            return FinishToken();
        }
        if (c == ',') {
            open.Kind = tktComma;
            return FinishToken();
        }
        open.Kind = c == '.' ? tktDot : IsDigit(c) ? tktInt : tktString;
        if (std::strchr("-+*/=", c)) return FinishToken();
        if ((c == '|' && next == '|') || (c == '<' && (next == '=' || next == '>')) || (c == '>' && next == '=')) {
            Step();
            open.Text += next;
        }
        if (c == '|' || c == '<' || c == '>') FinishToken();
    }

    // Reads a quoted token whose opening character stands at the position,
    // up to its closing character; a doubled closing character stands for
    // one. The position is left on the closing character.
    void ScanQuoted(char closing, TTokenType kind, const char* prefix) {
        TToken& open = OpenToken();
        open.Kind = kind;
        open.Text = prefix;
        quoteStart_ = {open.Line, open.Column};
        Step();
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == closing) {
                if (At(pos_ + 1) != closing) return FinishToken();
                open.Text += c;
                Step();
                Step();
            } else if (c == '\\' && backQuoted_) {
                Step();
                if (pos_ < text_.size()) {
                    open.Text += text_[pos_];
                    Step();
                }
            } else {
                open.Text += c;
                Step();
            }
        }
        unterminated_ = true;
    }

    void ContinueToken(char c) {
        TToken& open = OpenToken();
        if (open.Kind == tktInt && !IsDigit(c) && c != '.' && c != 'E' && c != 'e' && c != '+' && c != '-')
            QUVRaiseSQLError(QUVErrInvalidNumericSymbol,
                             {std::string(1, c), static_cast<std::int32_t>(line_), static_cast<std::int32_t>(column_)});
        if (open.Kind == tktDot && IsDigit(c)) open.Kind = tktInt;
        open.Text += c;
    }

    void FinishToken() {
        tokenOpen_ = false;
        TToken& token = OpenToken();
        if (token.Kind == tktInt) {
            if (token.Text.find_first_of(".eE") != std::string::npos) token.Kind = tktFloat;
        } else if (token.Kind == tktString && !backQuoted_) {
            if (token.Text[0] == ':' || token.Text[0] == '?') return BindParameter(token);
            const std::int32_t id = QUVReservedWordId(token.Text);
            if (id >= 0) {
                token.Kind = tktReservedWord;
                token.KeywordId = static_cast<std::int16_t>(id);
            }
        }
    }

    // A comment or the end of a command closes the open token.
    void CloseToken() {
        if (tokenOpen_) FinishToken();
    }

    void BindParameter(TToken& token) {
        TQUVLexer::TParameterMarker marker{lexer_.CommandCount() - 1,
                                           lexer_.Commands.back().Count() - 1, -1};
        if (token.Text[0] == ':') {
            token.Text.erase(0, 1);
        } else {
            marker.Position = positional_++;
            token.Text = "Param" + std::to_string(positional_);
        }
        token.Kind = tktParameter;
        BindMarker(token, marker.Position, params_);
        lexer_.ParameterMarkers.push_back(marker);
    }

    void EndCommand() {
        // An unterminated quote is reported below, not taken as a token.
        if (unterminated_)
            tokenOpen_ = false;
        else
            CloseToken();
        previous_ = ' ';
        if (!commandOpen_) return;
        commandOpen_ = false;
        if (depth_ > 0) RaiseAt(QUVErrMissingClosingParenthesis, lastOpen_);
        if (depth_ < 0) RaiseAt(QUVErrUnexpectedClosingParenthesis, lastClose_);
        if (unterminated_) RaiseAt(QUVErrUnterminatedString, quoteStart_);
    }

    [[noreturn]] static void RaiseAt(const TQUVSQLError& error, const TPosition& p) {
        QUVRaiseSQLError(error, {static_cast<std::int32_t>(p.Line), static_cast<std::int32_t>(p.Column)});
    }

    TQUVLexer& lexer_;
    const std::string& text_;
    const TQUVSQLParams* params_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
    char previous_ = ' ';
    bool tokenOpen_ = false;
    bool backQuoted_ = false;
    bool commandOpen_ = false;
    std::int32_t depth_ = 0;
    // Counts "?" markers over the whole text, across commands.
    std::int32_t positional_ = 0;
    TPosition lastOpen_;
    TPosition lastClose_;
    TPosition quoteStart_;
    bool unterminated_ = false;
};

} // namespace

// ---- TQUVLexer --------------------------------------------------------------

TQUVLexer::TQUVLexer(std::string sqlText, const TQUVSQLParams* params) : SQLText(std::move(sqlText)), Params(params) {
    Tokenize();
}

void TQUVLexer::Tokenize() {
    Commands.clear();
    ParameterMarkers.clear();
    TTokenizer(*this, SQLText, Params).Run();
    CurrentCommand = -1;
}

void TQUVLexer::BindParameters() {
    for (const TParameterMarker& marker : ParameterMarkers)
        BindMarker(Commands[static_cast<std::size_t>(marker.Command)].Tokens[static_cast<std::size_t>(marker.Token)],
                   marker.Position, Params);
    Rewind();
}

void TQUVLexer::Rewind() {
    for (TSQLCommand& command : Commands) command.Current = 0;
    CurrentCommand = -1;
}

const TQUVVariant* TQUVLexer::ParameterValue(const TParameterMarker& marker) const {
    return MarkerValue(Commands[static_cast<std::size_t>(marker.Command)].Tokens[static_cast<std::size_t>(marker.Token)],
                       marker.Position, Params);
}

const TSQLCommand* TQUVLexer::GetCurrentCommand() const {
    if (CurrentCommand < 0 || CurrentCommand >= CommandCount()) return nullptr;
    return &Commands[static_cast<std::size_t>(CurrentCommand)];
}

TSQLCommand* TQUVLexer::currentCommand() { return const_cast<TSQLCommand*>(GetCurrentCommand()); }

bool TQUVLexer::NextCommand() {
    if (CurrentCommand < CommandCount()) ++CurrentCommand;
    return CurrentCommand < CommandCount();
}

bool TQUVLexer::PeekToken(TToken& token) const {
    const TSQLCommand* command = GetCurrentCommand();
    if (!command || command->Current < 0 || command->Current >= command->Count()) {
        token.Kind = tktNone;
        return false;
    }
    token = command->Tokens[static_cast<std::size_t>(command->Current)];
    return true;
}

namespace {

// The token at `index`, or the end marker: kind none, empty text, the
// position the output held.
bool CopyTokenAt(const TSQLCommand* command, std::int32_t index, TToken& token) {
    if (command && index >= 0 && index < command->Count()) {
        token = command->Tokens[static_cast<std::size_t>(index)];
        return true;
    }
    token.Kind = tktNone;
    token.KeywordId = QUVNoKeywordId;
    token.Text.clear();
    token.Value.reset();
    return false;
}

} // namespace

bool TQUVLexer::GetNextToken(TToken& token) {
    TSQLCommand* command = currentCommand();
    if (!command) return CopyTokenAt(nullptr, 0, token);
    const bool found = CopyTokenAt(command, command->Current + 1, token);
    if (command->Current < command->Count()) ++command->Current;
    return found;
}

bool TQUVLexer::LookAheadToken(TToken& token) const {
    const TSQLCommand* command = GetCurrentCommand();
    return CopyTokenAt(command, command ? command->Current + 1 : 0, token);
}

std::int32_t TQUVLexer::GetTokenIndex() const {
    const TSQLCommand* command = GetCurrentCommand();
    return command ? command->Current : 0;
}

bool TQUVLexer::SetTokenIndex(std::int32_t index) {
    TSQLCommand* command = currentCommand();
    if (!command) return false;
    command->Current = index;
    return index < command->Count();
}

bool TQUVLexer::SeekTokenAndPeek(std::int32_t index, TToken& token) {
    SetTokenIndex(index);
    return PeekToken(token);
}

void TQUVLexer::AppendCommand() {
    Commands.emplace_back();
    CurrentCommand = CommandCount() - 1;
}

void TQUVLexer::AppendToken(const TToken& token) {
    if (!GetCurrentCommand()) AppendCommand();
    TSQLCommand& command = *currentCommand();
    command.Tokens.push_back(token);
    command.Current = command.Count() - 1;
}
